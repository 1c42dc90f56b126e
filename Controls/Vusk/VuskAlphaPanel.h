// A windowed container that looks translucent on a skinned form: it copies the part of the form's
// rendered background under itself and blends a nine-sliced card picture over it, so its children
// sit on a see-through card.
#pragma once
#include "Controls/Vusk/VuskGraphicControl.h"

namespace vusk {

class TVuskForm;

class TVuskAlphaPanel : public classlib::TCustomControl, public IVuskPaintHost {
public:
    explicit TVuskAlphaPanel(TComponent* owner);
    int Alpha() const { return alpha_; }
    void SetAlpha(int v);
    const TPngImage& ImgBack() const { return imgBack_; }
    void SetImgBack(const TPngImage& v);
    const TVuskPadding& ImgSplit() const { return split_; }
    void SetImgSplit(const TVuskPadding& v);
    // The skinned form whose background is used when the panel is not inside one; forgotten when
    // that form is freed.
    TVuskForm* DstVuskForm() const { return dst_; }
    void SetDstVuskForm(TVuskForm* f);

    void PaintHostBackground(TBitmap32& target, POINT origin) override;
    void Notification(TComponent* c, classlib::TOperation op) override;

protected:
    void PaintWindow(HDC dc) override;

private:
    TVuskForm* SkinForm(POINT& at) const;
    void CaptureBackground();
    void BuildPicture();

    int alpha_ = 255;
    TPngImage imgBack_;
    TVuskPadding split_;
    TVuskForm* dst_ = nullptr;
    TBitmap32 snap_[2], picture_[2];
    TNinePieces pieces_;
    bool piecesCut_ = false;
    int stateIndex_ = 0;
};

}  // namespace vusk
