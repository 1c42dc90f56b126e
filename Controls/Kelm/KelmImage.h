// The image control: a picture (or an item of an image storage) drawn over the control's snapshot,
// centred, stretched or at the top-left, with a constant alpha; pages also paint into it through
// its draw events.
#pragma once
#include "Controls/Kelm/KelmCore.h"
#include "Controls/Kelm/KelmImageList.h"
#include "classlib/Picture.h"

namespace kelm {

using TKelmImagePaintEvent =
    std::function<void(classlib::TObject* sender, TBitmap32& dstBmp, const RECT& arect, RECT& reSetAlphaRect)>;

class TKelmImage : public TKelmGraphicControl {
public:
    explicit TKelmImage(TComponent* owner);
    const classlib::TPicture& Picture() const { return picture_; }
    void SetPicture(const classlib::TPicture& p);
    TKelmImageStorage* ImgStorage() const { return storage_; }
    void SetImgStorage(TKelmImageStorage* s);
    int imageindex() const { return index_; }
    void SetImageIndex(int i);
    int Alpha() const { return alpha_; }
    void SetAlpha(int a);
    bool AutoImageSize() const { return autoSize_; }
    void SetAutoImageSize(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    TKelmImagePaintEvent OnBufferBeforeDraw, OnAfterDrawPaint;

    void Draw(TBitmap32& buf) override;
    void Notification(TComponent* c, classlib::TOperation op) override;

private:
    classlib::TPicture picture_;
    TKelmImageStorage* storage_ = nullptr;
    int index_ = -1, alpha_ = 255;
    bool autoSize_ = false, center_ = false, stretch_ = false;
    TBitmap32 work_;
};

}  // namespace kelm
