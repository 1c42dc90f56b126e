#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

void DrawThreeSlice(TBitmap32& dst, const TBitmap32& src, const RECT& s, int a, int b, const RECT& d, bool horizontal)
{
    if (horizontal) {
        const int sw = s.right - s.left, tail = sw - b;
        dst.Draw(RECT{d.left, d.top, d.left + a, d.bottom}, RECT{s.left, s.top, s.left + a, s.bottom}, src);
        dst.Draw(RECT{d.left + a, d.top, d.right - tail, d.bottom}, RECT{s.left + a, s.top, s.left + b, s.bottom}, src);
        dst.Draw(RECT{d.right - tail, d.top, d.right, d.bottom}, RECT{s.left + b, s.top, s.right, s.bottom}, src);
    } else {
        const int sh = s.bottom - s.top, tail = sh - b;
        dst.Draw(RECT{d.left, d.top, d.right, d.top + a}, RECT{s.left, s.top, s.right, s.top + a}, src);
        dst.Draw(RECT{d.left, d.top + a, d.right, d.bottom - tail}, RECT{s.left, s.top + a, s.right, s.top + b}, src);
        dst.Draw(RECT{d.left, d.bottom - tail, d.right, d.bottom}, RECT{s.left, s.top + b, s.right, s.bottom}, src);
    }
}

TKelmPanel::TKelmPanel(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 300, 200);
    SetParentColor(false);
    SupportMouseOverDown = false;
    ImgBack.DrawMode = classlib::TDrawMode::dmBlend;
    ImgBack.CombineMode = classlib::TCombineMode::cmMerge;
    surface_.DrawMode = classlib::TDrawMode::dmBlend;
    surface_.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmPanel::SetImgBack(const TBitmap32& b)
{
    ImgBack.Assign(b);
    ImgBack.DrawMode = classlib::TDrawMode::dmBlend;
    ImgBack.CombineMode = classlib::TCombineMode::cmMerge;
    Redraw();
}

void TKelmPanel::SetSurfaceColor(classlib::TColor c)
{
    if (c == surfaceColor_) return;
    surfaceColor_ = c;
    Redraw();
}

void TKelmPanel::VisibleChanged()
{
    TKelmParentControl::VisibleChanged();
    Redraw();
}

void TKelmPanel::RebuildSurface()
{
    if (!ImgBack.Empty()) return;
    surface_.SetSize(Width(), Height());
    surface_.Clear(classlib::Color32(surfaceColor_));
    if (Alpha() != 255) FadeRect(surface_, surface_.BoundsRect(), Alpha());
}

void TKelmPanel::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    if (!ImgBack.Empty()) {
        const int cl = ImgSplit.Left, ct = ImgSplit.Top, cr = ImgSplit.Right, cb = ImgSplit.Bottom;
        if (cl != cr) DrawThreeSlice(buf, ImgBack, ImgBack.BoundsRect(), cl, cr, R, true);
        else if (ct == cb) buf.Draw(R, ImgBack.BoundsRect(), ImgBack);
        else DrawThreeSlice(buf, ImgBack, ImgBack.BoundsRect(), ct, cb, R, false);
    } else if (Alpha() != 0) {
        RebuildSurface();
        buf.Draw(R.left, R.top, surface_);
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

}  // namespace kelm
