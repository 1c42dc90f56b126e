// The push button of every page: a state strip cut into three slices so it stretches to any width,
// an optional glyph and a caption; with ButtonTab on it is a tab of a group of its siblings and
// stays drawn in its selected cell.
#pragma once
#include "Controls/Kelm/KelmLabel.h"

namespace kelm {

using TKelmBtnDraw = std::function<void(classlib::TObject* sender, TBitmap32& dstBmp, const RECT& dstRect)>;

class TKelmButton : public TKelmGraphicControl {
public:
    explicit TKelmButton(TComponent* owner);
    TBitmap32 ImgBtn;  // copy only; call ImageChanged afterwards
    void SetImgBtn(const TBitmap32& b);
    int BtnStateCount = 4;
    TKelmPadding BtnSplit;
    void SetBtnSplit(const TKelmPadding& p) { BtnSplit.Assign(p); }
    TKelmBtnStatus BtnStatus() const { return status_; }
    void SetBtnStatus(TKelmBtnStatus s);
    const std::wstring& Caption() const { return caption_; }
    void SetCaption(const std::wstring& c);
    TKelmFontStyle* FontStyle() const { return fontStyle_.Get(); }
    void SetFontStyle(TKelmFontStyle* s) { fontStyle_.Set(s); }
    TBitmap32 Graph;
    void SetGraph(const TBitmap32& b);
    TKelmLayout Layout = wlGlphyLeft;
    TKelmImgList* Imagelist() const { return imagelist_; }
    void SetImagelist(TKelmImgList* l);
    int Imgindex() const { return imgindex_; }
    void SetImgindex(int i);
    bool JustUseImgList = false;
    TKelmImgList* ImgBtnBackList() const { return backList_; }
    void SetImgBtnBackList(TKelmImgList* l);
    int GraphLeftFix = 0, GraphTopFix = 0, CaptionLeftFix = 0, CaptionTopFix = 0, RightLimite = 0;
    bool JustCaptionLeft = false, CenterJustify = false, RightJustify = false;
    bool ButtonTab = false;
    int GroupIndex = -1;
    bool ShowAccelChar = true;
    bool AutoHint() const { return autoHint_; }
    void SetAutoHint(bool v);
    bool AutoSize = true;
    TNotifyEvent OnSelect;
    TKelmBtnDraw OnBeforeDraw, OnAfterDraw;

    void ImageChanged();
    void UpdateCellWidth();
    int CellWidth() const { return cellWidth_; }
    void UnselectGroup();
    bool Truncated() const { return truncated_; }

    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    // Tab stops at a shown, enabled button; Enter or Space there presses it.
    bool TakesKeyFocus() const override { return Root && ShowingAndEnabled(); }
    void KeyActivate() override;
    void Notification(TComponent* c, classlib::TOperation op) override;

protected:
    void Loaded() override;

private:
    void DrawGlyph(TBitmap32& buf, const RECT& r);
    void DrawCaption(TBitmap32& buf, const RECT& r);
    TKelmBtnStatus status_ = bsNormal;
    std::wstring caption_;
    TStyleRef<TKelmFontStyle> fontStyle_{this};
    TKelmImgList* imagelist_ = nullptr;
    TKelmImgList* backList_ = nullptr;
    int imgindex_ = -1;
    bool autoHint_ = true;
    int cellWidth_ = 0;
    int glyphRight_ = -1;
    bool truncated_ = false;
    bool ignorePress_ = false;
    TAutoHint hint_;
};

}  // namespace kelm
