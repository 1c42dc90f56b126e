/*
 * Composes a picture, or the chosen item of a linked storage, for painting. Most setters record a
 * value and ask for a redraw; Draw then builds the image in work_, starting from the background
 * snapshot when there is one, and lays it into the buffer. Two events let handlers paint over the
 * composed image and then over the buffer. The storage is only linked, and a free notification
 * clears the link.
 */
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

TKelmImage::TKelmImage(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 100, 100);
    SupportMouseOverDown = false;
}

void TKelmImage::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmGraphicControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && c == storage_) {
        storage_ = nullptr;
        Redraw();
    }
}

void TKelmImage::SetPicture(const classlib::TPicture& p)
{
    picture_.Assign(p);
    if (picture_.HasGraphic() && autoSize_) {
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
        Redraw();
    }
}

void TKelmImage::SetImgStorage(TKelmImageStorage* s)
{
    if (s == storage_) return;
    // The old storage is unregistered before the new one is registered, so Notification hears of
    // the one in use and can drop the pointer when it goes away.
    if (storage_) RemoveFreeNotification(storage_);
    storage_ = s;
    if (storage_) FreeNotification(storage_);
    Redraw();
}

void TKelmImage::SetImageIndex(int i)
{
    if (i == index_) return;
    // The index is kept even without a storage or beyond its count; Draw tests the range again
    // before using it.
    index_ = i;
    if (!storage_ || i > storage_->Images.Count() - 1) return;
    if (autoSize_ && i >= 0) {
        const TKlImageItem& item = *storage_->Images.GetItem(i);
        if (item.Picture().HasGraphic()) SetBounds(Left(), Top(), item.Width(), item.Height());
    }
    Redraw();
}

void TKelmImage::SetAlpha(int a) { if (a != alpha_) { alpha_ = a; Redraw(); } }
void TKelmImage::SetAutoImageSize(bool v) { if (v != autoSize_) { autoSize_ = v; Redraw(); } }
void TKelmImage::SetCenter(bool v) { if (v != center_) { center_ = v; Redraw(); } }
void TKelmImage::SetStretch(bool v) { if (v != stretch_) { stretch_ = v; Redraw(); } }

void TKelmImage::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    const classlib::TPicture* src = nullptr;
    if (picture_.HasGraphic() && !picture_.Empty()) src = &picture_;
    else if (storage_ && index_ >= 0 && index_ <= storage_->Images.Count() - 1 &&
             storage_->Images.GetItem(index_)->Picture().HasGraphic())
        src = &storage_->Images.GetItem(index_)->Picture();
    // An empty rectangle means no alpha reset; a handler asks for one by giving it a positive
    // width and height.
    RECT resetAlpha{-1, -1, -1, -1};
    if (src) {
        if (Background) work_.Assign(*Background);
        else work_.SetSize(Width(), Height());
        work_.DrawMode = classlib::TDrawMode::dmOpaque;
        TBitmap32 g;
        // Drawn from a private copy, since the modes set below must not reach the shared picture.
        g.Assign(src->Pixels());
        // A PNG with an alpha channel carries its own alpha and blends; other graphics are copied.
        bool ownAlpha = false;
        if (src->Kind() == classlib::TGraphicKind::Png)
            for (int y = 0; y < g.Height() && !ownAlpha; ++y)
                for (int x = 0; x < g.Width(); ++x)
                    if (classlib::AlphaOf(g.Pixel(x, y)) != 255) {
                        ownAlpha = true;
                        break;
                    }
        g.DrawMode = ownAlpha ? classlib::TDrawMode::dmBlend : classlib::TDrawMode::dmOpaque;
        g.CombineMode = classlib::TCombineMode::cmMerge;
        const bool needAlpha = !ownAlpha;
        const RECT all = work_.BoundsRect();
        if (center_) {
            // A picture 40 pixels wide on a work bitmap of 100 runs from 30 to 70; one of 140
            // starts at -20 and overhangs both sides equally.
            const RECT c{(work_.Width() - g.Width()) / 2, (work_.Height() - g.Height()) / 2, 0, 0};
            const RECT pr{c.left, c.top, c.left + g.Width(), c.top + g.Height()};
            work_.Draw(pr, g.BoundsRect(), g);
            if (needAlpha) SetAlphaRect(work_, pr, alpha_);
        } else if (stretch_) {
            work_.Draw(all, g.BoundsRect(), g);
            if (needAlpha) SetAlphaRect(work_, all, alpha_);
        } else {
            work_.Draw(0, 0, g);
            if (needAlpha) SetAlphaRect(work_, all, alpha_);
        }
        if (OnBufferBeforeDraw) {
            OnBufferBeforeDraw(this, work_, all, resetAlpha);
            if (resetAlpha.right > resetAlpha.left && resetAlpha.bottom > resetAlpha.top)
                SetAlphaRect(work_, resetAlpha, alpha_);
        }
        buf.Draw(R.left, R.top, work_);
    }
    // Emptied again because the first handler may have left a rectangle in work_ coordinates. The
    // event below runs even when there is no picture.
    resetAlpha = RECT{-1, -1, -1, -1};
    if (OnAfterDrawPaint) {
        OnAfterDrawPaint(this, buf, R, resetAlpha);
        if (resetAlpha.right > resetAlpha.left && resetAlpha.bottom > resetAlpha.top) SetAlphaRect(buf, resetAlpha, alpha_);
    }
}

}  // namespace kelm
