#include "Controls/Kelm/DefaultSkin.h"
#include <algorithm>
#include <cmath>

namespace kelm::defaultskin {

using classlib::AlphaOf;
using classlib::Color32Of;
using classlib::TColor32;

namespace {
TColor32 WithAlpha(TColor32 c, double cover)
{
    unsigned a = static_cast<unsigned>(std::lround(AlphaOf(c) * std::clamp(cover, 0.0, 1.0)));
    return (c & 0x00FFFFFF) | (a << 24);
}

TColor32 Mix(TColor32 a, TColor32 b, double t)
{
    auto ch = [&](int s) {
        return static_cast<unsigned>(std::lround(((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t));
    };
    return ch(24) << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

// Coverage of pixel (x, y) by a rounded rectangle, by the distance to the nearest corner centre.
double Cover(const RECT& r, int radius, int x, int y, double inset)
{
    double px = x + 0.5, py = y + 0.5;
    double l = r.left + inset, t = r.top + inset, rr = r.right - inset, b = r.bottom - inset;
    double rad = std::max(0.0, radius - inset);
    double cx = std::clamp(px, l + rad, rr - rad), cy = std::clamp(py, t + rad, b - rad);
    double d;
    if (px >= l + rad && px <= rr - rad) d = std::max(t - py, py - b);
    else if (py >= t + rad && py <= b - rad) d = std::max(l - px, px - rr);
    else d = std::hypot(px - cx, py - cy) - rad;
    return std::clamp(0.5 - d, 0.0, 1.0);
}
}  // namespace

void FillRoundRect(TBitmap32& dst, const RECT& r, int radius, TColor32 fill, TColor32 border)
{
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, dst.Height()); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, dst.Width()); ++x) {
            double outer = Cover(r, radius, x, y, 0), inner = Cover(r, radius, x, y, 1);
            if (outer <= 0) continue;
            TColor32 c = border == 0 ? WithAlpha(fill, outer)
                                     : Mix(WithAlpha(border, outer), WithAlpha(fill, outer), inner);
            dst.SetPixel(x, y, classlib::MergePixel(c, dst.Pixel(x, y)));
        }
}

void VerticalGradient(TBitmap32& dst, const RECT& r, TColor32 top, TColor32 bottom)
{
    int h = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y) {
        double t = h > 1 ? static_cast<double>(y - r.top) / (h - 1) : 0;
        dst.FillRectS(RECT{r.left, y, r.right, y + 1}, Mix(top, bottom, t));
    }
}

TBitmap32 ButtonStrip(int w, int h, int cells)
{
    TBitmap32 strip(w * cells, h);
    const TColor32 fills[5] = {kFace, 0xFFE4EEFB, 0xFFC9DCF5, kDisabled, 0xFFD8E6F8};
    const TColor32 borders[5] = {kBorder, kAccent, kAccentDark, kBorder, kAccent};
    for (int i = 0; i < cells; ++i) {
        TBitmap32 cell(w, h);
        FillRoundRect(cell, RECT{0, 0, w, h}, std::min(4, h / 2), fills[i % 5], borders[i % 5]);
        cell.DrawMode = classlib::TDrawMode::dmOpaque;
        strip.Draw(i * w, 0, cell);
    }
    strip.DrawMode = classlib::TDrawMode::dmBlend;
    strip.CombineMode = classlib::TCombineMode::cmMerge;
    return strip;
}

namespace {
TBitmap32 TogglePairs(int size, bool round)
{
    TBitmap32 strip(size * 8, size);
    const TColor32 borders[4] = {kBorder, kAccent, kAccentDark, kDisabled};
    for (int s = 0; s < 4; ++s)
        for (int checked = 0; checked < 2; ++checked) {
            int x0 = (2 * s + checked) * size;
            RECT box{x0 + 1, 1, x0 + size - 1, size - 1};
            TColor32 mark = s == 3 ? 0xFFA0A6AD : kAccent;
            FillRoundRect(strip, box, round ? size / 2 : 2, 0xFFFFFFFF, borders[s]);
            if (checked) {
                int in = size / 4 + 1;
                RECT dot{x0 + in, in, x0 + size - in, size - in};
                FillRoundRect(strip, dot, round ? size / 2 : 1, mark, 0);
            }
        }
    strip.DrawMode = classlib::TDrawMode::dmBlend;
    strip.CombineMode = classlib::TCombineMode::cmMerge;
    return strip;
}
}  // namespace

TBitmap32 CheckBoxStrip(int size) { return TogglePairs(size, false); }
TBitmap32 RadioStrip(int size) { return TogglePairs(size, true); }

TBitmap32 FrameImage(int w, int h, TKelmPadding& cuts)
{
    TBitmap32 img(w, h);
    const int radius = 6, caption = std::min(30, h / 3);
    FillRoundRect(img, RECT{0, 0, w, h}, radius, kFace, kBorder);
    TBitmap32 band(w - 2, caption - 1);
    VerticalGradient(band, band.BoundsRect(), kAccent, kAccentDark);
    // The band keeps the frame's rounded top corners: drawn only where the frame is inside.
    for (int y = 0; y < band.Height(); ++y)
        for (int x = 0; x < band.Width(); ++x) {
            double c = Cover(RECT{0, 0, w, h}, radius, x + 1, y + 1, 1);
            if (c > 0) img.SetPixel(x + 1, y + 1, classlib::MergePixel(WithAlpha(band.Pixel(x, y), c), img.Pixel(x + 1, y + 1)));
        }
    cuts.Left = radius + 2;
    cuts.Top = caption + 2;
    cuts.Right = w - radius - 2;
    cuts.Bottom = h - radius - 2;
    img.DrawMode = classlib::TDrawMode::dmBlend;
    img.CombineMode = classlib::TCombineMode::cmMerge;
    return img;
}

}  // namespace kelm::defaultskin
