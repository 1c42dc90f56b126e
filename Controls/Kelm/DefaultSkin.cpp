#include "Controls/Kelm/DefaultSkin.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include "Controls/Kelm/KelmGaussianBlur.h"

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

// The columns [Left, Right) of row Y whose pixels Cover gives 1 at inset 0 and at inset 1: one pixel
// or more inside the edge and clear of the rounded corners. The centre of such a pixel lies within the
// straight part of both edges, at least half a pixel inside the inner one, and every coordinate in the
// comparison is a whole or half number, so the doubles give exactly 1 there. Empty (Left == Right)
// on rows that have no such pixel.
struct TSpan {
    int Left, Right;
};
TSpan SolidSpan(const RECT& r, int radius, int y)
{
    const int rad = std::max(0, radius - 1);
    const int left = r.left + 1 + rad, right = r.right - 1 - rad;
    if (y < r.top + 1 || y > r.bottom - 2 || left >= right) return TSpan{left, left};
    return TSpan{left, right};
}

// How row Y of a rounded rectangle (Radius limited to half its sides) splits: the columns before
// OutLeft and from OutRight on have no cover; [SolidLeft, SolidRight) Cover gives 1 at inset 0 and at
// inset 1 (the fill itself); the columns between need the sums.
struct TRowSplit {
    int OutLeft, SolidLeft, SolidRight, OutRight;
};
TRowSplit SplitRow(const RECT& r, int radius, int y)
{
    if (radius < 1) {
        const TSpan solid = SolidSpan(r, radius, y);
        return TRowSplit{static_cast<int>(r.left), solid.Left, solid.Right, static_cast<int>(r.right)};
    }
    // With a radius of one or more both insets share the corner centres (Left + Radius, Top + Radius
    // and so on) and the straight parts between them; at a corner the insets' radii are Radius and
    // Radius - 1 about the same centre. Between the corners' rows the pixels inside the side borders
    // are wholly covered.
    const int cl = r.left + radius, cr = r.right - radius;
    const double py = y + 0.5;
    const double dy = y < r.top + radius ? r.top + radius - py : y >= r.bottom - radius ? py - (r.bottom - radius) : -1.0;
    if (dy < 0) return TRowSplit{static_cast<int>(r.left), static_cast<int>(r.left) + 1, static_cast<int>(r.right) - 1, static_cast<int>(r.right)};
    // In a corner's row the pixels a hair farther than Radius + 0.5 from the centre have no cover, and
    // those a hair nearer than Radius - 1.5 are wholly covered at both insets: the hair keeps the
    // rounding of the square roots (and of the distance the sums take) on the safe side.
    const double hair = 1e-6;
    const double outer = std::sqrt((radius + 0.5 + hair) * (radius + 0.5 + hair) - dy * dy);
    TRowSplit s{static_cast<int>(std::floor(cl - outer - 0.5)) + 1, cl, cr, static_cast<int>(std::ceil(cr + outer - 0.5))};
    const double in = radius - 1.5 - hair;
    if (y == r.top || y == r.bottom - 1) {
        s.SolidLeft = s.SolidRight = cl;  // the straight part of the first and last rows is rim
    } else if (in > dy) {
        const double solid = std::sqrt(in * in - dy * dy);
        s.SolidLeft = std::min(cl, static_cast<int>(std::ceil(cl - solid - 0.5)));
        s.SolidRight = std::max(cr, static_cast<int>(std::floor(cr + solid - 0.5)) + 1);
    }
    s.OutLeft = std::min(s.OutLeft, s.SolidLeft);
    s.OutRight = std::max(s.OutRight, s.SolidRight);
    return s;
}

// Row Y (from 0) of a vertical gradient of H rows from Top to Bottom.
TColor32 GradientRow(TColor32 top, TColor32 bottom, int y, int h)
{
    double t = h > 1 ? static_cast<double>(y) / (h - 1) : 0;
    return Mix(top, bottom, t);
}

// Rows [Top, Top + Rows) of a caption band inside the rounded box, between its side borders: row I a
// vertical gradient's row I of GradRows rows from From to To, kept to the inside of the box's border
// (its cover at inset 1) and merged over what Img holds.
void RoundedBand(TBitmap32& img, const RECT& box, int radius, int top, int rows, int gradRows, TColor32 from, TColor32 to)
{
    const int x0 = box.left + 1, x1 = box.right - 1;
    if (x0 >= x1) return;
    for (int i = 0; i < rows; ++i) {
        const int y = top + i;
        TColor32* row = img.ScanLine(y);
        const TColor32 colour = GradientRow(from, to, i, gradRows);
        auto edge = [&](int x) {
            double c = Cover(box, radius, x, y, 1);
            if (c > 0) row[x] = classlib::MergePixel(WithAlpha(colour, c), row[x]);
        };
        const TSpan solid = SolidSpan(box, radius, y);
        const int a = std::clamp(solid.Left, x0, x1), b = std::clamp(solid.Right, a, x1);
        for (int x = x0; x < a; ++x) edge(x);
        for (int x = a; x < b; ++x) row[x] = classlib::MergePixel(colour, row[x]);
        for (int x = b; x < x1; ++x) edge(x);
    }
}
}  // namespace

void FillRoundRect(TBitmap32& dst, const RECT& r, int radius, TColor32 fill, TColor32 border)
{
    radius = std::max(0, std::min({radius, static_cast<int>(r.right - r.left) / 2, static_cast<int>(r.bottom - r.top) / 2}));
    const int x0 = std::max<int>(r.left, 0), x1 = std::min<int>(r.right, dst.Width());
    // A rim pixel's colour from its cover by the shape and by the inside of the border; false where
    // the shape does not cover it.
    auto rimColour = [&](int x, int y, TColor32& c) {
        const double outer = Cover(r, radius, x, y, 0);
        if (outer <= 0) return false;
        const double inner = Cover(r, radius, x, y, 1);
        c = outer >= 1 && inner >= 1 ? fill
            : border == 0            ? WithAlpha(fill, outer)
                                     : Mix(WithAlpha(border, outer), WithAlpha(fill, outer), inner);
        return true;
    };
    auto rim = [&](TColor32* row, int x, int y) {
        TColor32 c;
        if (rimColour(x, y, c)) row[x] = classlib::MergePixel(c, row[x]);
    };
    if (x1 <= x0) return;
    if (radius >= 1 && r.left >= 0 && r.top >= 0 && r.right <= dst.Width() && r.bottom <= dst.Height()) {
        // A shape wholly inside the picture: it is symmetric about its centre lines, and so are the
        // sums (every coordinate in them a whole or half number, mirrored exactly; the distance to a
        // corner centre the same either side), so each pixel of the top left quarter is worked out
        // once and merged at its mirror images as well.
        const int w = r.right - r.left, h = r.bottom - r.top, midX = r.left + (w + 1) / 2;
        for (int y = r.top; y < r.top + (h + 1) / 2; ++y) {
            const int ym = r.top + r.bottom - 1 - y;
            TColor32* row = dst.ScanLine(y);
            TColor32* mirror = dst.ScanLine(ym);
            auto put = [&](int x, TColor32 c) {
                const int xm = r.left + r.right - 1 - x;
                row[x] = classlib::MergePixel(c, row[x]);
                if (xm != x) row[xm] = classlib::MergePixel(c, row[xm]);
                if (ym == y) return;
                mirror[x] = classlib::MergePixel(c, mirror[x]);
                if (xm != x) mirror[xm] = classlib::MergePixel(c, mirror[xm]);
            };
            auto rimAt = [&](int x) {
                TColor32 c;
                if (rimColour(x, y, c)) put(x, c);
            };
            const TRowSplit split = SplitRow(r, radius, y);
            const int outL = std::clamp(split.OutLeft, x0, midX), a = std::clamp(split.SolidLeft, outL, midX);
            const int b = std::clamp(split.SolidRight, a, midX), outR = std::clamp(split.OutRight, b, midX);
            for (int x = outL; x < a; ++x) rimAt(x);
            for (int x = a; x < b; ++x) put(x, fill);
            for (int x = b; x < outR; ++x) rimAt(x);
        }
        return;
    }
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, dst.Height()); ++y) {
        TColor32* row = dst.ScanLine(y);
        // A pixel wholly inside the border is the fill itself (the blends of the rim give it
        // exactly); only the rim needs them, and the corners' outside nothing.
        const TRowSplit split = SplitRow(r, radius, y);
        const int outL = std::clamp(split.OutLeft, x0, x1), a = std::clamp(split.SolidLeft, outL, x1);
        const int b = std::clamp(split.SolidRight, a, x1), outR = std::clamp(split.OutRight, b, x1);
        for (int x = outL; x < a; ++x) rim(row, x, y);
        for (int x = a; x < b; ++x) row[x] = classlib::MergePixel(fill, row[x]);
        for (int x = b; x < outR; ++x) rim(row, x, y);
    }
}

void VerticalGradient(TBitmap32& dst, const RECT& r, TColor32 top, TColor32 bottom)
{
    int h = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y) dst.FillRectS(RECT{r.left, y, r.right, y + 1}, GradientRow(top, bottom, y - r.top, h));
}

namespace {
// The button strip drawn straight into Strip (a new picture: its pixels start clear). Each cell's
// shape lies wholly inside the cell, so the cells are drawn in place.
void ButtonCells(TBitmap32& strip, int w, int h, int cells)
{
    strip.SetSize(w * cells, h);
    const TColor32 fills[5] = {kFace, 0xFFE4EEFB, 0xFFC9DCF5, kDisabled, 0xFFD8E6F8};
    const TColor32 borders[5] = {kBorder, kAccent, kAccentDark, kBorder, kAccent};
    for (int i = 0; i < cells; ++i)
        FillRoundRect(strip, RECT{i * w, 0, (i + 1) * w, h}, std::min(4, h / 2), fills[i % 5], borders[i % 5]);
    strip.DrawMode = classlib::TDrawMode::dmBlend;
    strip.CombineMode = classlib::TCombineMode::cmMerge;
}
}  // namespace

TBitmap32 ButtonStrip(int w, int h, int cells)
{
    TBitmap32 strip;
    ButtonCells(strip, w, h, cells);
    return strip;
}

namespace {
// The toggle strip drawn straight into Strip (a new picture: its pixels start clear).
void TogglePairs(TBitmap32& strip, int size, bool round)
{
    strip.SetSize(size * 8, size);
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
}
}  // namespace

TBitmap32 CheckBoxStrip(int size)
{
    TBitmap32 strip;
    TogglePairs(strip, size, false);
    return strip;
}

TBitmap32 RadioStrip(int size)
{
    TBitmap32 strip;
    TogglePairs(strip, size, true);
    return strip;
}

TBitmap32 FrameImage(int w, int h, TKelmPadding& cuts)
{
    TBitmap32 img(w, h);
    const int radius = 6, caption = std::min(30, h / 3);
    FillRoundRect(img, RECT{0, 0, w, h}, radius, kFace, kBorder);
    // The band keeps the frame's rounded top corners: drawn only where the frame is inside.
    RoundedBand(img, RECT{0, 0, w, h}, radius, 1, caption - 1, caption - 1, kAccent, kAccentDark);
    cuts.Left = radius + 2;
    cuts.Top = caption + 2;
    cuts.Right = w - radius - 2;
    cuts.Bottom = h - radius - 2;
    img.DrawMode = classlib::TDrawMode::dmBlend;
    img.CombineMode = classlib::TCombineMode::cmMerge;
    return img;
}

}  // namespace kelm::defaultskin

// ---- the whole default look ----

namespace kelm::defaultskin {

namespace {
using classlib::TColor32;

void Modes(TBitmap32& b)
{
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
}

double SegmentDistance(double px, double py, double x0, double y0, double x1, double y1)
{
    double dx = x1 - x0, dy = y1 - y0, len = dx * dx + dy * dy;
    double t = len > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len, 0.0, 1.0) : 0;
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// A soft shadow around the box (l, t, r, b): alpha falls off over Band pixels.
void Shadow(TBitmap32& img, const RECT& box, int band, int radius)
{
    // Inside the box's straight parts (the rows between its rounded corners across the whole box,
    // the columns between them down the whole box) the nearest corner centre lies straight across,
    // less than Radius away: no shadow there, and nothing to compute.
    const bool straight = box.left + radius <= box.right - radius && box.top + radius <= box.bottom - radius;
    for (int y = 0; y < img.Height(); ++y) {
        TColor32* row = img.ScanLine(y);
        int skipFrom = 0, skipTo = 0;
        if (straight && y >= box.top + radius && y < box.bottom - radius) skipFrom = box.left, skipTo = box.right;
        else if (straight && y >= box.top && y < box.bottom) skipFrom = box.left + radius, skipTo = box.right - radius;
        for (int x = 0; x < img.Width(); ++x) {
            if (x >= skipFrom && x < skipTo) {
                x = skipTo - 1;
                continue;
            }
            double px = x + 0.5, py = y + 0.5;
            double cx = std::clamp(px, box.left + radius + 0.0, box.right - radius + 0.0);
            double cy = std::clamp(py, box.top + radius + 0.0, box.bottom - radius + 0.0);
            double d = std::hypot(px - cx, py - cy) - radius;
            if (d <= 0 || d >= band) continue;
            double f = 1 - d / band;
            row[x] = Color32Of(0, 0, 0, static_cast<unsigned>(std::lround(70 * f * f)));
        }
    }
}

// A strip of Cells cells of Cw x Ch drawn into S, a new picture (its pixels start clear). Each
// picture of the set is drawn in its own place rather than copied there: a copy is one more block of
// fresh memory touched, page by page.
void Strip(TBitmap32& s, int cw, int ch, int cells, const std::function<void(TBitmap32&, int, const RECT&)>& cell)
{
    s.SetSize(cw * cells, ch);
    for (int i = 0; i < cells; ++i) cell(s, i, RECT{i * cw, 0, (i + 1) * cw, ch});
    Modes(s);
}

TBitmap32 Strip(int cw, int ch, int cells, const std::function<void(TBitmap32&, int, const RECT&)>& cell)
{
    TBitmap32 s;
    Strip(s, cw, ch, cells, cell);
    return s;
}

TPngImage ToPng(const TBitmap32& b)
{
    TPngImage p;
    p.AssignFrom(b);
    return p;
}

// A caption button: a translucent plate by state and a white glyph.
void CaptionButton(TBitmap32& into, bool danger, const std::function<void(TBitmap32&, double, double)>& glyph)
{
    const int w = 30, h = 26;
    Strip(into, w, h, 3, [&](TBitmap32& s, int i, const RECT& r) {
        if (i == 1) FillRoundRect(s, RECT{r.left + 1, r.top + 2, r.right - 1, r.bottom - 2}, 3,
                                  danger ? 0xFFE04848 : 0x40FFFFFF, 0);
        if (i == 2) FillRoundRect(s, RECT{r.left + 1, r.top + 2, r.right - 1, r.bottom - 2}, 3,
                                  danger ? 0xFFB02A2A : 0x30000000, 0);
        glyph(s, r.left + w / 2.0, h / 2.0);
    });
}

// The font of the signs on the icons, made once for the whole set (its handle is kept between signs
// of the same size).
class TGlyphFont {
public:
    TGlyphFont()
    {
        font_.SetName(L"Tahoma");
        font_.SetStyle(classlib::fsBold);
    }
    // Bold Tahoma of Points points in Color.
    const classlib::TFont& Of(int points, TColor32 color)
    {
        font_.SetSize(points);
        font_.SetColor(static_cast<classlib::TColor>(classlib::RedOf(color) | classlib::GreenOf(color) << 8 |
                                                     classlib::BlueOf(color) << 16));
        return font_;
    }

private:
    classlib::TFont font_;
};

void TextGlyph(TGlyphFont& fonts, TBitmap32& dst, const RECT& r, const wchar_t* text, int size, TColor32 color)
{
    DrawTextOnBmp32(dst, &fonts.Of(size, color), r, text, 81940);  // centred on one line
}

// One round status or message icon of Size in a cell at (X, Y): a disc or triangle and a sign.
void Icon(TGlyphFont& fonts, TBitmap32& s, int x, int y, int size, int kind)
{
    const TColor32 colours[5] = {0xFFE8A317, 0xFFD93B3B, 0xFF2D7FD9, 0xFF2D7FD9, 0xFF2E9E5B};
    RECT box{x + 1, y + 1, x + size - 1, y + size - 1};
    if (kind == 0) {
        // Warning: a rounded triangle.
        double cx = x + size / 2.0, top = y + 2.0, bot = y + size - 3.0;
        for (double t = 0; t <= 1.0; t += 1.0 / size)
            DrawLine(s, cx, top, x + 2.0 + (size - 4) * t, bot, 2.0, colours[0]);
        DrawLine(s, x + 2.0, bot, x + size - 2.0, bot, 2.0, colours[0]);
        TextGlyph(fonts, s, RECT{x, y + size / 5, x + size, y + size}, L"!", std::max(7, size / 3), 0xFFFFFFFF);
        return;
    }
    FillRoundRect(s, box, size / 2, colours[kind], 0);
    if (kind == 1) {
        double m = size * 0.3;
        DrawLine(s, x + m, y + m, x + size - m, y + size - m, size / 9.0, 0xFFFFFFFF);
        DrawLine(s, x + size - m, y + m, x + m, y + size - m, size / 9.0, 0xFFFFFFFF);
    } else if (kind == 4) {
        DrawLine(s, x + size * 0.28, y + size * 0.52, x + size * 0.44, y + size * 0.68, size / 9.0, 0xFFFFFFFF);
        DrawLine(s, x + size * 0.44, y + size * 0.68, x + size * 0.74, y + size * 0.34, size / 9.0, 0xFFFFFFFF);
    } else {
        TextGlyph(fonts, s, box, kind == 2 ? L"i" : L"?", std::max(7, size / 3), 0xFFFFFFFF);
    }
}

// A spinner frame: Dots dots around a circle, the one at Frame brightest.
void Spinner(TBitmap32& s, const RECT& r, int frame, int frames, TColor32 color)
{
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double rad = (r.right - r.left) * 0.36, dot = (r.right - r.left) / 14.0 + 1;
    for (int i = 0; i < frames; ++i) {
        double a = 2 * 3.14159265358979 * i / frames;
        int age = (frame - i + frames) % frames;
        unsigned alpha = static_cast<unsigned>(255 - age * (200 / frames));
        double x = cx + rad * std::sin(a), y = cy - rad * std::cos(a);
        RECT d{static_cast<LONG>(std::lround(x - dot)), static_cast<LONG>(std::lround(y - dot)),
               static_cast<LONG>(std::lround(x + dot)), static_cast<LONG>(std::lround(y + dot))};
        FillRoundRect(s, d, static_cast<int>(dot), (color & 0x00FFFFFF) | alpha << 24, 0);
    }
}

// A switch cell: a rounded track and a knob at position T (0 left .. 1 right).
void SwitchCell(TBitmap32& s, const RECT& r, double t, int state, bool on)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    TColor32 track = on ? (state == 3 ? 0xFF9DBCE6 : state == 1 ? 0xFF2F7DE6 : kAccent)
                        : (state == 3 ? 0xFFE3E6EA : state == 1 ? 0xFFB0B8C4 : 0xFFC2C8D0);
    if (state == 2) track = on ? kAccentDark : 0xFF9AA3AF;
    FillRoundRect(s, RECT{r.left + 1, r.top + 2, r.right - 1, r.bottom - 2}, (h - 4) / 2, track, 0);
    int k = h - 6, x = r.left + 3 + static_cast<int>(std::lround(t * (w - 6 - k)));
    FillRoundRect(s, RECT{x, r.top + 3, x + k, r.top + 3 + k}, k / 2, 0xFFFFFFFF, 0x30000000);
}

// The strip with every cell mirrored across its diagonal (cells stay side by side).
void Transposed(TBitmap32& t, const TBitmap32& strip, int cells)
{
    const int cw = strip.Width() / cells, ch = strip.Height();
    t.SetSize(ch * cells, cw);
    for (int i = 0; i < cells; ++i)
        for (int y = 0; y < ch; ++y) {
            const TColor32* from = strip.ScanLine(y) + i * cw;
            for (int x = 0; x < cw; ++x) t.SetPixel(i * ch + y, x, from[x]);
        }
    Modes(t);
}

// A small filled triangle pointing up (Up) or down, centred at (Cx, Cy).
void Arrow(TBitmap32& s, double cx, double cy, bool up, TColor32 color)
{
    const double h = 3.0, w = 4.0, tip = up ? cy - h / 2 - 0.5 : cy + h / 2 + 0.5, base = up ? cy + h / 2 : cy - h / 2;
    for (double t = 0; t <= 1.0; t += 0.125) DrawLine(s, cx, tip, cx - w + 2 * w * t, base, 1.2, color);
}

void BuildScrollBar(TKelmSkinSet& k)
{
    const int w = 12, trackH = 24, thumbH = 24, btnH = 14;
    const TColor32 thumbs[4] = {0xFFB8C2CF, 0xFF97A4B5, kAccent, 0xFFE1E5EA};
    Strip(k.ScrollBack, w, trackH, k.ScrollBackCells, [&](TBitmap32& s, int i, const RECT& r) {
        s.FillRectS(r, i == 0 ? 0xFFEEF1F5 : 0xFFE6EAF0);
        s.FillRectS(RECT{r.left, 0, r.left + 1, trackH}, 0xFFDCE1E8);
    });
    Strip(k.ScrollThumb, w, thumbH, k.ScrollThumbCells, [&](TBitmap32& s, int i, const RECT& r) {
        FillRoundRect(s, RECT{r.left + 2, 1, r.right - 2, thumbH - 1}, 4, thumbs[i], 0);
    });
    k.ScrollThumbSplit = TKelmPadding{0, 6, 0, thumbH - 6};
    auto arrows = [&](TBitmap32& into, bool up) {
        Strip(into, w, btnH, k.ScrollBtnCells, [&](TBitmap32& s, int i, const RECT& r) {
            if (i == 1 || i == 2) FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, btnH - 1}, 3, i == 1 ? 0xFFDCE3EC : 0xFFC9DCF5, 0);
            const TColor32 c = i == 3 ? 0xFFC2C8D0 : i == 2 ? kAccentDark : 0xFF6B7685;
            Arrow(s, r.left + w / 2.0, btnH / 2.0, up, c);
        });
    };
    arrows(k.ScrollUp, true);
    arrows(k.ScrollDown, false);
    Transposed(k.ScrollBackH, k.ScrollBack, k.ScrollBackCells);
    Transposed(k.ScrollThumbH, k.ScrollThumb, k.ScrollThumbCells);
    k.ScrollThumbSplitH = TKelmPadding{6, 0, thumbH - 6, 0};
    Transposed(k.ScrollLeft, k.ScrollUp, k.ScrollBtnCells);
    Transposed(k.ScrollRight, k.ScrollDown, k.ScrollBtnCells);
}

void BuildUpDown(TKelmSkinSet& k)
{
    const int bw = 40, bh = 25, aw = 16, ah = 10;
    const TColor32 borders[4] = {kBorder, kAccent, kAccentDark, kDisabled};
    k.UpDownBox = ToPng(Strip(bw, bh, k.UpDownCells, [&](TBitmap32& s, int i, const RECT& r) {
        FillRoundRect(s, RECT{r.left, 0, r.right, bh}, 3, i == 3 ? 0xFFF0F1F3 : 0xFFFFFFFF, borders[i]);
    }));
    k.UpDownSplit = TKelmPadding{6, 0, bw - 6, 0};
    auto arrows = [&](bool up) {
        return ToPng(Strip(aw, ah, k.UpDownCells, [&](TBitmap32& s, int i, const RECT& r) {
            const TColor32 plates[4] = {0xFFEEF1F5, 0xFFDCE8F8, 0xFFC9DCF5, 0xFFF0F1F3};
            FillRoundRect(s, RECT{r.left, 0, r.right, ah}, 2, plates[i], 0);
            Arrow(s, r.left + aw / 2.0, ah / 2.0, up, i == 3 ? 0xFFC2C8D0 : i == 2 ? kAccentDark : 0xFF4A5563);
        }));
    };
    k.UpDownUp = arrows(true);
    k.UpDownDown = arrows(false);
}

TKelmSkinSet Build()
{
    TKelmSkinSet k;
    TGlyphFont glyphs;
    // Window frame.
    {
        const int band = 8, w = 2 * band + 64, h = 2 * band + 32 + 40, radius = 6;
        TBitmap32& img = k.FormImage;
        img.SetSize(w, h);
        RECT box{band, band, w - band, h - band};
        Shadow(img, box, band, radius);
        FillRoundRect(img, box, radius, kFace, 0xFF8E9AAB);
        RoundedBand(img, box, radius, band + 1, k.CaptionHeight - 1, k.CaptionHeight, kAccent, kAccentDark);
        k.OutAlphaBox = TKelmPadding{band, band, band, band};
        k.FormSplit = TKelmPadding{band + 10, band + k.CaptionHeight + 2, w - band - 10, h - band - 10};
        Modes(img);
    }
    const TColor32 white = 0xFFFFFFFF;
    CaptionButton(k.BtnMin, false, [&](TBitmap32& s, double cx, double cy) { DrawLine(s, cx - 5, cy + 3, cx + 5, cy + 3, 1.6, white); });
    k.BtnSingleMin = k.BtnMin;
    CaptionButton(k.BtnMax, false, [&](TBitmap32& s, double cx, double cy) {
        DrawLine(s, cx - 5, cy - 4, cx + 5, cy - 4, 2.0, white);
        DrawLine(s, cx - 5, cy - 4, cx - 5, cy + 5, 1.3, white);
        DrawLine(s, cx + 5, cy - 4, cx + 5, cy + 5, 1.3, white);
        DrawLine(s, cx - 5, cy + 5, cx + 5, cy + 5, 1.3, white);
    });
    CaptionButton(k.BtnRestore, false, [&](TBitmap32& s, double cx, double cy) {
        DrawLine(s, cx - 5, cy - 1, cx + 3, cy - 1, 1.6, white);
        DrawLine(s, cx - 5, cy - 1, cx - 5, cy + 5, 1.3, white);
        DrawLine(s, cx + 3, cy - 1, cx + 3, cy + 5, 1.3, white);
        DrawLine(s, cx - 5, cy + 5, cx + 3, cy + 5, 1.3, white);
        DrawLine(s, cx - 2, cy - 4, cx + 6, cy - 4, 1.3, white);
        DrawLine(s, cx + 6, cy - 4, cx + 6, cy + 2, 1.3, white);
    });
    CaptionButton(k.BtnClose, true, [&](TBitmap32& s, double cx, double cy) {
        DrawLine(s, cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 1.6, white);
        DrawLine(s, cx + 4.5, cy - 4.5, cx - 4.5, cy + 4.5, 1.6, white);
    });
    k.BtnSingleClose = k.BtnClose;
    CaptionButton(k.BtnMenu, false, [&](TBitmap32& s, double cx, double cy) {
        for (int i = -1; i <= 1; ++i) DrawLine(s, cx - 5, cy + 4 * i, cx + 5, cy + 4 * i, 1.4, white);
    });
    CaptionButton(k.BtnSkin, false, [&](TBitmap32& s, double cx, double cy) {
        FillRoundRect(s, RECT{static_cast<LONG>(cx - 6), static_cast<LONG>(cy - 6), static_cast<LONG>(cx + 6),
                              static_cast<LONG>(cy + 6)}, 6, 0x00000000, white);
        FillRoundRect(s, RECT{static_cast<LONG>(cx - 2), static_cast<LONG>(cy - 4), static_cast<LONG>(cx + 2),
                              static_cast<LONG>(cy)}, 2, white, 0);
    });
    // Push button, check and radio.
    ButtonCells(k.Button, 40, 28, 5);
    k.ButtonSplit = TKelmPadding{6, 0, 34, 0};
    Strip(k.CheckBox, 16, 16, 8, [&](TBitmap32& s, int i, const RECT& r) {
        const TColor32 borders[4] = {kBorder, kAccent, kAccentDark, kDisabled};
        int st = i / 2;
        FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, 15}, 3, st == 3 ? 0xFFF0F1F3 : white, borders[st]);
        if (i % 2) {
            TColor32 m = st == 3 ? 0xFFA0A6AD : st == 2 ? kAccentDark : kAccent;
            FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, 15}, 3, m, 0);
            DrawLine(s, r.left + 4.2, 8.2, r.left + 7, 11, 1.8, white);
            DrawLine(s, r.left + 7, 11, r.left + 12, 5, 1.8, white);
        }
    });
    TogglePairs(k.RadioBox, 16, true);
    // Switch.
    {
        const int w = 44, h = 24;
        auto states = [&](bool on) {
            return ToPng(Strip(w, h, 4, [&](TBitmap32& s, int i, const RECT& r) { SwitchCell(s, r, on ? 1 : 0, i, on); }));
        };
        k.SwitchOn = states(true);
        k.SwitchOff = states(false);
        auto ani = [&](bool fromOn) {
            return ToPng(Strip(w, h, k.SwitchFrames, [&](TBitmap32& s, int i, const RECT& r) {
                double t = (i + 1.0) / k.SwitchFrames;
                SwitchCell(s, r, fromOn ? 1 - t : t, 0, fromOn ? t < 0.5 : t >= 0.5);
            }));
        };
        k.SwitchAniOn = ani(true);
        k.SwitchAniOff = ani(false);
    }
    // Panel: a soft vertical gradient between one-pixel side lines; it stretches in both directions.
    k.PanelBack.SetSize(40, 40);
    VerticalGradient(k.PanelBack, RECT{0, 0, 40, 40}, white, 0xFFEEF2F7);
    k.PanelBack.FillRectS(RECT{0, 0, 1, 40}, 0xFFD3D9E1);
    k.PanelBack.FillRectS(RECT{39, 0, 40, 40}, 0xFFD3D9E1);
    Modes(k.PanelBack);
    k.PanelSplit = TKelmPadding{1, 0, 39, 0};
    // Message box.
    {
        const int aw = k.MsgAlphaWidth, w = 120, h = 120;
        TBitmap32 img(w, h);
        RECT box{aw, aw, w - aw, h - aw};
        Shadow(img, box, aw, 6);
        FillRoundRect(img, box, 6, white, 0xFF8E9AAB);
        RoundedBand(img, box, 6, aw + 1, k.MsgCaptionHeight, k.MsgCaptionHeight, kAccent, kAccentDark);
        k.MsgForm = ToPng(img);
        k.MsgSplit = TKelmPadding{20, aw + k.MsgCaptionHeight + 4, 100, 100};
        k.MsgBtn = ToPng(Strip(86, 26, 4, [&](TBitmap32& s, int i, const RECT& r) {
            const TColor32 fills[4] = {kFace, 0xFFE4EEFB, 0xFFC9DCF5, kFace};
            const TColor32 borders[4] = {kBorder, kAccent, kAccentDark, kAccent};
            FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, 25}, 4, fills[i], borders[i]);
            if (i == 3) FillRoundRect(s, RECT{r.left + 2, 2, r.right - 2, 24}, 3, 0, kAccent);
        }));
        TBitmap32 close;
        CaptionButton(close, true, [&](TBitmap32& s, double cx, double cy) {
            DrawLine(s, cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 1.6, white);
            DrawLine(s, cx + 4.5, cy - 4.5, cx - 4.5, cy + 4.5, 1.6, white);
        });
        k.MsgClose = ToPng(close);
        // Each icon stands at the top of a cell 12 pixels taller than itself: the box, as tall as its
        // icon cell and three rows of text, then leaves room between the third row and the buttons.
        TBitmap32 icons = Strip(40, 52, 4, [&](TBitmap32& s, int i, const RECT& r) { Icon(glyphs, s, r.left, 0, 40, i); });
        k.MsgIcons = ToPng(icons);
        TBitmap32 logo(18, 18);
        FillRoundRect(logo, RECT{0, 0, 18, 18}, 4, white, 0);
        FillRoundRect(logo, RECT{4, 4, 14, 14}, 5, kAccent, 0);
        k.MsgLogo = ToPng(logo);
    }
    // Progress bar.
    k.ProgressBack.SetSize(20, 12);
    FillRoundRect(k.ProgressBack, RECT{0, 0, 20, 12}, 6, 0xFFE3E8EE, 0xFFC5CDD8);
    Modes(k.ProgressBack);
    Strip(k.ProgressFront, 20, 12, 2, [&](TBitmap32& s, int i, const RECT& r) {
        FillRoundRect(s, RECT{r.left, 0, r.right, 12}, 6, i == 0 ? kAccent : 0xFF9CC3F2, 0);
    });
    k.ProgressSplit = TKelmPadding{6, 6, 14, 6};
    // Animator.
    Strip(k.AniFrames, 32, 32, k.AniFrameCount, [&](TBitmap32& s, int i, const RECT& r) { Spinner(s, r, i, k.AniFrameCount, kAccent); });
    Strip(k.AniStatus, 32, 32, 4, [&](TBitmap32& s, int i, const RECT& r) {
        if (i == 0) {
            FillRoundRect(s, RECT{r.left + 2, 2, r.right - 2, 30}, 14, 0xFFB8C2CF, 0);
            DrawLine(s, r.left + 12.5, 10, r.left + 12.5, 22, 2.5, white);
            DrawLine(s, r.left + 12.5, 10, r.left + 22, 16, 2.5, white);
            DrawLine(s, r.left + 12.5, 22, r.left + 22, 16, 2.5, white);
        } else {
            Icon(glyphs, s, r.left, 0, 32, i == 1 ? 2 : i == 2 ? 0 : 4);
        }
    });
    // Panel hint.
    Strip(k.HintBack, 40, 30, 3, [&](TBitmap32& s, int i, const RECT& r) {
        const TColor32 fills[3] = {0xFFFFF4D6, 0xFFE3F4E8, 0xFFFBE1E1};
        const TColor32 borders[3] = {0xFFF0D48A, 0xFFA9D8B7, 0xFFEBA9A9};
        // Stretched over the whole strip: a flat fill with a line above and below, nothing at the sides.
        s.FillRectS(RECT{r.left, 0, r.right, 30}, fills[i]);
        s.FillRectS(RECT{r.left, 0, r.right, 1}, borders[i]);
        s.FillRectS(RECT{r.left, 29, r.right, 30}, borders[i]);
    });
    Strip(k.HintIcons, 18, 18, 3, [&](TBitmap32& s, int i, const RECT& r) { Icon(glyphs, s, r.left, 0, 18, i == 0 ? 0 : i == 1 ? 2 : 1); });
    Strip(k.HintClose, 16, 16, 3, [&](TBitmap32& s, int i, const RECT& r) {
        if (i > 0) FillRoundRect(s, RECT{r.left, 0, r.right, 16}, 8, i == 1 ? 0x30000000 : 0xFFD93B3B, 0);
        TColor32 c = i == 2 ? white : 0xFF5A6270;
        DrawLine(s, r.left + 4.5, 4.5, r.left + 11.5, 11.5, 1.5, c);
        DrawLine(s, r.left + 11.5, 4.5, r.left + 4.5, 11.5, 1.5, c);
    });
    // Disk map blocks.
    Strip(k.Blocks, 8, 8, k.BlockCells, [&](TBitmap32& s, int i, const RECT& r) {
        const TColor32 c[8] = {0xFFF2F4F7, 0xFF2D7FD9, 0xFFD93B3B, 0xFF2E9E5B, 0xFFE8A317, 0xFF8E5BD9, 0xFF9AA3AF, 0xFF5A6270};
        s.FillRectS(RECT{r.left, 0, r.right - 1, 7}, c[i]);
        s.FillRectS(RECT{r.right - 1, 0, r.right, 8}, 0);
        s.FillRectS(RECT{r.left, 7, r.right, 8}, 0);
    });
    // Window hint.
    {
        TBitmap32 form(280, 64);
        Shadow(form, RECT{6, 6, 274, 58}, 6, 8);
        FillRoundRect(form, RECT{6, 6, 274, 58}, 8, white, 0xFFB8C2CF);
        k.WaitForm = ToPng(form);
        k.WaitAni = ToPng(Strip(28, 28, k.WaitFrames, [&](TBitmap32& s, int i, const RECT& r) { Spinner(s, r, i, k.WaitFrames, kAccent); }));
    }
    BuildScrollBar(k);
    BuildUpDown(k);
    BuildDataControls(k);
    k.TrackBack.SetSize(20, 6);
    FillRoundRect(k.TrackBack, RECT{0, 0, 20, 6}, 3, 0xFFDCE1E8, 0);
    Modes(k.TrackBack);
    k.TrackFront.SetSize(20, 6);
    FillRoundRect(k.TrackFront, RECT{0, 0, 20, 6}, 3, kAccent, 0);
    Modes(k.TrackFront);
    k.TrackSplit = TKelmPadding{4, 0, 16, 0};
    Strip(k.TrackSlider, 16, 16, k.TrackSliderCells, [&](TBitmap32& s, int i, const RECT& r) {
        const TColor32 rims[4] = {kAccent, 0xFF2F7DE6, kAccentDark, 0xFFC2C8D0};
        FillRoundRect(s, RECT{r.left + 1, 1, r.right - 1, 15}, 7, white, rims[i]);
        FillRoundRect(s, RECT{r.left + 5, 5, r.right - 5, 11}, 3, i == 3 ? 0xFFC2C8D0 : rims[i], 0);
    });
    return k;
}
}  // namespace

void DrawLine(TBitmap32& dst, double x0, double y0, double x1, double y1, double width, TColor32 color)
{
    const double half = width / 2;
    int l = static_cast<int>(std::floor(std::min(x0, x1) - half - 1)), r = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1));
    int t = static_cast<int>(std::floor(std::min(y0, y1) - half - 1)), b = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1));
    // A pixel is covered when its centre lies less than Reach from the segment, so within Reach of a
    // point of it across and down. On each row only the columns within Reach of the part of the
    // segment that lies within Reach of the row can be: the others are left out, the rest computed as
    // ever. A hair on every bound keeps the rounding of the bounds (and of the distance the sums
    // take, far smaller) on the safe side.
    const double reach = half + 0.5, dx = x1 - x0, dy = y1 - y0, hair = 1e-6;
    for (int y = std::max(t, 0); y < std::min(b, dst.Height()); ++y) {
        const double py = y + 0.5;
        double lo, hi;
        if (dy == 0) {
            if (std::fabs(py - y0) >= reach + hair) continue;
            lo = std::min(x0, x1);
            hi = std::max(x0, x1);
        } else {
            double ta = (py - reach - hair - y0) / dy, tb = (py + reach + hair - y0) / dy;
            if (ta > tb) std::swap(ta, tb);
            ta = std::max(ta, 0.0);
            tb = std::min(tb, 1.0);
            if (ta > tb) continue;
            lo = std::min(x0 + ta * dx, x0 + tb * dx);
            hi = std::max(x0 + ta * dx, x0 + tb * dx);
        }
        // Pixel X's centre is X + 0.5: within Reach of [Lo, Hi] when X > Lo - Reach - 0.5 and X < Hi + Reach - 0.5.
        const int from = std::max({l, 0, static_cast<int>(std::floor(lo - reach - 0.5 - hair))});
        const int to = std::min({r, dst.Width(), static_cast<int>(std::floor(hi + reach - 0.5 + hair)) + 1});
        TColor32* row = dst.ScanLine(y);
        for (int x = from; x < to; ++x) {
            double cover = std::clamp(half + 0.5 - SegmentDistance(x + 0.5, y + 0.5, x0, y0, x1, y1), 0.0, 1.0);
            if (cover > 0) row[x] = classlib::MergePixel(WithAlpha(color, cover), row[x]);
        }
    }
}

const TKelmSkinSet& Skin()
{
    static const TKelmSkinSet skin = Build();
    return skin;
}

}  // namespace kelm::defaultskin
