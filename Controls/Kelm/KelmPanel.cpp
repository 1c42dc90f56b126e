#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

#include <algorithm>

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
    // Every pixel of the fill is the same: the colour is kept as one pixel, faded as a whole
    // surface would be, instead of a surface the size of the panel.
    TBitmap32 one(1, 1);
    one.Clear(classlib::Color32(surfaceColor_));
    if (Alpha() != 255) FadeRect(one, one.BoundsRect(), Alpha());
    surfacePixel_ = one.Pixel(0, 0);
}

bool TKelmPanel::CoversOwnRect() const
{
    return ImgBack.Empty() && Alpha() == 255;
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
        // The fill merged over the panel's rectangle (an opaque one simply replaces it).
        const RECT& clip = buf.ClipRect();
        const int l = std::max<int>(R.left, clip.left), t = std::max<int>(R.top, clip.top);
        const int r = std::min<int>(R.left + Width(), clip.right), b = std::min<int>(R.top + Height(), clip.bottom);
        const classlib::TColor32 c = surfacePixel_;
        for (int y = t; y < b && l < r; ++y) {
            classlib::TColor32* line = buf.ScanLine(y);
            if (classlib::AlphaOf(c) == 255) std::fill(line + l, line + r, c);
            else
                for (int x = l; x < r; ++x) line[x] = classlib::MergePixel(c, line[x]);
        }
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

}  // namespace kelm
