/*
 * Shows a picture in a windowless control, blended with its alpha and fitted to the bounds in
 * proportion. A setter that changes something ends in PictureChanged, which may resize the control
 * and asks for a repaint. Paint then takes the target rectangle from GetDestRect and draws between
 * the two hooks.
 */
#include "Controls/Vusk/VuskImage.h"

namespace vusk {

TVuskImage::TVuskImage(TComponent* owner) : TVuskGraphicControl(owner)
{
    ControlStyle |= classlib::csOpaque;
    SetBounds(0, 0, 105, 105);
}

void TVuskImage::SetPicture(const classlib::TPicture& p)
{
    // Picture() hands out a reference to this very member, so passing it back would copy the
    // object onto itself.
    if (&p == &picture_) return;
    picture_.Assign(p);
    PictureChanged();
}

void TVuskImage::SetPng(const TPngImage& png)
{
    picture_.SetPng(png);
    PictureChanged();
}

void TVuskImage::SetStretch(bool v)
{
    if (v == stretch_) return;
    stretch_ = v;
    PictureChanged();
}

void TVuskImage::SetCenter(bool v)
{
    if (v == center_) return;
    center_ = v;
    PictureChanged();
}

void TVuskImage::PictureChanged()
{
    // A picture without a size leaves the bounds as they are.
    if (autoSize_ && picture_.Width() > 0 && picture_.Height() > 0)
        SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
    if (picture_.HasGraphic()) Redraw();
}

RECT TVuskImage::GetDestRect() const
{
    const int w = picture_.Width(), h = picture_.Height(), cw = Width(), ch = Height();
    int rw = w, rh = h;
    // Without Stretch a picture that is too large is still shrunk, but a smaller one keeps its
    // size. A 200 x 100 picture in 105 x 105 has x = 2, so rw = 105 and rh = 52; Center then moves
    // it down by (105 - 52) / 2 = 26.
    if (stretch_ || cw < w || ch < h) {
        if (w <= 0 || h <= 0) {
            rw = cw;
            rh = ch;
        } else {
            const double x = static_cast<double>(w) / h;
            if (h < w) {
                rw = cw;
                rh = static_cast<int>(cw / x);
                if (rh > ch) {
                    rw = static_cast<int>(x * ch);
                    rh = ch;
                }
            } else {
                rw = static_cast<int>(x * ch);
                rh = ch;
                if (rw > cw) {
                    rw = cw;
                    rh = static_cast<int>(cw / x);
                }
            }
        }
    }
    RECT r{0, 0, rw, rh};
    if (center_) OffsetRect(&r, (cw - rw) / 2, (ch - rh) / 2);
    return r;
}

void TVuskImage::Paint()
{
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    if (OnBeforePaint) OnBeforePaint(this, buf);
    if (picture_.HasGraphic() && !picture_.Empty()) DrawBitmapAlpha(buf, GetDestRect(), picture_.Pixels());
    if (OnAfterPaint) OnAfterPaint(this, buf);
    TVuskGraphicControl::Paint();
}

}  // namespace vusk
