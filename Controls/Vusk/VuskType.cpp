/*
 * Pixel work for the skinned controls: cutting, tinting, stretching, tiling and blending of PNG
 * images and 32-bit bitmaps. Slicing goes through CutPart, which always yields a new image with
 * alpha, and scaled drawing goes through DrawPng or DrawBitmapAlpha, which blend pixel by pixel.
 * Blending weights colours by the source alpha alone, so anything drawn onto transparent black
 * comes out premultiplied. AlphaBlendPremultiplied and UnpremultiplyInto take such pixels, the
 * other blenders straight ones. Bad arguments give null, false or no drawing rather than an
 * exception, though several functions add an alpha plane to the image passed in.
 */
#include "Controls/Vusk/VuskType.h"
#include <algorithm>
#include <cmath>

namespace vusk {

using classlib::AlphaOf;
using classlib::BlueOf;
using classlib::Color32Of;
using classlib::GreenOf;
using classlib::RedOf;
using classlib::TColor32;

namespace {

std::uint8_t RoundByte(double v)
{
    // So 2.5 gives 2 and 3.5 gives 4, and values outside a byte are clamped, not wrapped.
    double r = std::nearbyint(v);  // the default rounding mode: to nearest, halves to even
    return static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
}

// A tint colour converted once: hue and saturation, or no tint at all.
struct TTint {
    bool on = false;
    double h = 0, s = 0;
    // With clNone the object stays off and Apply changes nothing, so callers need no separate path
    // for untinted work.
    explicit TTint(TColor c)
    {
        if (c == clNone) return;
        double l;
        RgbToHsl(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16), h,
                 s, l);
        on = true;
    }
    // Takes hue and saturation from the tint but keeps the pixel's own lightness, so shading
    // survives: black stays black and white stays white.
    void Apply(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) const
    {
        if (!on) return;
        double ph, ps, pl;
        RgbToHsl(r, g, b, ph, ps, pl);
        HslToRgb(h, s, pl, r, g, b);
    }
};

// Rounds down: 200 scaled by 128 is 25600 / 255, which gives 100.
std::uint8_t ScaleAlpha(std::uint8_t a, int alpha) { return alpha == 255 ? a : static_cast<std::uint8_t>(a * alpha / 255); }

// Callers write the alpha rows without a null test, so the image has to be created with an alpha
// plane.
TPngPtr NewRgba(int w, int h)
{
    auto p = std::make_unique<TPngImage>();
    p->CreateBlank(classlib::COLOR_RGBALPHA, 16, w, h);
    return p;
}

// Right and bottom are exclusive, so the full image passes, while an empty or reversed rectangle
// does not.
bool InsideImage(const TPngImage& png, const RECT& r)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= png.Width() &&
           r.bottom <= png.Height();
}

// A new RGBA image of the rectangle (which must lie inside), tinted and with its alpha scaled.
TPngPtr CutPart(const TPngImage& src, const RECT& r, const TTint& tint, int alpha)
{
    // The 0L matches the LONG fields of RECT, since std::max needs both arguments of one type.
    int w = std::max(0L, r.right - r.left), h = std::max(0L, r.bottom - r.top);
    TPngPtr out = NewRgba(w, h);
    for (int y = 0; y < h; ++y) {
        // Colour rows hold three bytes per pixel, blue first. Alpha lives in rows of its own, one
        // byte per pixel.
        const std::uint8_t* sc = src.Scanline(r.top + y) + r.left * 3;
        const std::uint8_t* sa = src.AlphaScanline(r.top + y);
        std::uint8_t* dc = out->Scanline(y);
        std::uint8_t* da = out->AlphaScanline(y);
        for (int x = 0; x < w; ++x) {
            std::uint8_t b = sc[x * 3], g = sc[x * 3 + 1], rr = sc[x * 3 + 2];
            tint.Apply(rr, g, b);
            dc[x * 3] = b;
            dc[x * 3 + 1] = g;
            dc[x * 3 + 2] = rr;
            // A source without an alpha plane counts as opaque before the scaling.
            da[x] = ScaleAlpha(sa ? sa[r.left + x] : 255, alpha);
        }
    }
    return out;
}

// Copies pixel (sx, sy) of Src to (dx, dy) of Dst (an RGBA image), colour and alpha unchanged.
inline void CopyPixel(TPngImage& dst, int dx, int dy, const TPngImage& src, int sx, int sy)
{
    // The target must have an alpha plane, while the source may lack one and then gives 255.
    const std::uint8_t* s = src.Scanline(sy) + sx * 3;
    std::uint8_t* d = dst.Scanline(dy) + dx * 3;
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    const std::uint8_t* sa = src.AlphaScanline(sy);
    dst.AlphaScanline(dy)[dx] = sa ? sa[sx] : 255;
}

// A weighted mean rounded to nearest by the 127. Weight 0 returns t exactly and weight 255 returns
// s; 255 over 0 at weight 128 gives 128.
inline std::uint8_t Over(unsigned a, unsigned s, unsigned t) { return static_cast<std::uint8_t>((a * s + (255 - a) * t + 127) / 255); }

inline TColor32 CompositePixel(TColor32 t, unsigned r, unsigned g, unsigned b, unsigned a)
{
    // Transparencies multiply: two layers of alpha 128 leave 127 * 127 / 255, about 63, so the
    // result is 192. The target's alpha plays no part in the colours, and that is why drawing on
    // transparent black gives premultiplied values.
    unsigned ta = AlphaOf(t);
    unsigned na = 255 - ((255 - ta) * (255 - a) + 127) / 255;
    return Color32Of(Over(a, r, RedOf(t)), Over(a, g, GreenOf(t)), Over(a, b, BlueOf(t)), na);
}

RECT Clipped(const TBitmap32& bmp, const RECT& r)
{
    RECT c = bmp.ClipRect(), out;
    // When nothing overlaps, the zero rectangle makes the callers' row loops end at once.
    if (!IntersectRect(&out, &c, &r)) return RECT{0, 0, 0, 0};
    return out;
}

}  // namespace

// ---- colour conversions ----

void RgbToHsl(std::uint8_t R, std::uint8_t G, std::uint8_t B, double& H, double& S, double& L)
{
    // Hue comes out in degrees from 0 to below 360, saturation and lightness from 0 to 100. Pure
    // red gives 0, 100, 50.
    double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double l = (mx + mn) / 2, h = 0, s = 0;
    // Greys skip this block and keep hue and saturation at 0, which also avoids dividing by a zero
    // difference.
    if (mx != mn) {
        double d = mx - mn;
        // Neither divisor can be zero here: that would need both extremes at 0 or both at 1, and
        // they differ.
        s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
        // Hue is counted in sixths of the circle, starting from the strongest channel. For (255,
        // 0, 255) red is tested first and gives -1, which after the division and the wrap below
        // becomes 5/6, or 300 degrees.
        if (r == mx) h = (g - b) / d;
        else if (g == mx) h = 2 + (b - r) / d;
        else h = 4 + (r - g) / d;
        h /= 6;
        if (h < 0) h += 1;
    }
    H = h * 360;
    S = s * 100;
    L = l * 100;
}

void HslToRgb(double H, double S, double L, std::uint8_t& R, std::uint8_t& G, std::uint8_t& B)
{
    R = G = B = 0;
    // Written as negated range tests so that NaN fails too. Out-of-range input leaves the black
    // set above; a hue of exactly 360 is out of range.
    if (!(H >= 0 && H < 360) || !(S >= 0 && S <= 100) || !(L >= 0 && L <= 100)) return;
    // This is 255 / 60, the change of a channel per degree within a sixth. Hue 30 gives (255, 128,
    // 0), as 127.5 rounds to the even 128.
    const double k = 4.25;
    double c[3];
    if (H <= 60) { c[0] = 255; c[1] = std::nearbyint(k * H); c[2] = 0; }
    else if (H <= 120) { c[0] = std::nearbyint(255 - k * (H - 60)); c[1] = 255; c[2] = 0; }
    else if (H <= 180) { c[0] = 0; c[1] = 255; c[2] = std::nearbyint(k * (H - 120)); }
    else if (H <= 240) { c[0] = 0; c[1] = std::nearbyint(255 - k * (H - 180)); c[2] = 255; }
    else if (H <= 300) { c[0] = std::nearbyint(k * (H - 240)); c[1] = 0; c[2] = 255; }
    else { c[0] = 255; c[1] = 0; c[2] = std::nearbyint(255 - k * (H - 300)); }
    // The missing saturation: 0 at full saturation, 1 for a grey.
    double f = std::fabs(S - 100) / 100;
    double l = (L - 50) / 50;
    for (double& v : c) {
        // Pulls each channel towards the middle value 128 by the missing saturation: at S = 50,
        // 255 becomes 192 and 0 becomes 64.
        v = std::nearbyint(v - (v - 128) * f);
        // Lightness above 50 moves the channel towards 255, below 50 towards 0: at L = 25, l is
        // -0.5 and 255 drops to 128.
        if (l > 0) v = std::nearbyint(v + (255 - v) * l);
        else if (l < 0) v = std::nearbyint(v + v * l);
    }
    R = RoundByte(c[0]);
    G = RoundByte(c[1]);
    B = RoundByte(c[2]);
}

// Converts the tint anew on every call. Loops over many pixels build one TTint and reuse it
// instead.
void TintRgbPixel(TColor tint, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b) { TTint(tint).Apply(r, g, b); }

// ---- alpha and solid images ----

void EnsurePngAlpha(TPngImage& png)
{
    // Changes the image in place, which is why functions that only seem to read a picture take it
    // as non-const.
    if (!png.Empty() && !png.HasAlpha()) png.CreateAlpha();
}

TPngPtr CreateSolidPng(int width, int height, TColor colour, int alpha)
{
    if (width <= 0 || height <= 0) return nullptr;
    TPngPtr p = NewRgba(width, height);
    // Resolves system colours to real ones before the bytes are taken apart.
    TColor rgb = classlib::ColorToRGB(colour);
    // An alpha outside 0 to 254 means opaque, so -1 can be passed for none.
    std::uint8_t a = alpha >= 0 && alpha < 255 ? static_cast<std::uint8_t>(alpha) : 255;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* c = p->Scanline(y);
        std::uint8_t* al = p->AlphaScanline(y);
        for (int x = 0; x < width; ++x) {
            // TColor keeps red in its low byte while the row stores blue first, hence the falling
            // shifts.
            c[x * 3] = static_cast<std::uint8_t>(rgb >> 16);
            c[x * 3 + 1] = static_cast<std::uint8_t>(rgb >> 8);
            c[x * 3 + 2] = static_cast<std::uint8_t>(rgb);
            al[x] = a;
        }
    }
    return p;
}

void SetPngAlpha(TPngImage& png, std::uint8_t alpha)
{
    if (png.Empty()) return;
    // Without this the alpha rows written below might not exist.
    EnsurePngAlpha(png);
    for (int y = 0; y < png.Height(); ++y) std::fill_n(png.AlphaScanline(y), png.Width(), alpha);
}

void ScalePngAlpha(TPngImage& png, int alpha)
{
    if (png.Empty()) return;
    EnsurePngAlpha(png);
    // The alpha plane has already been added at this point, so even a call that scales nothing
    // leaves the image with one.
    if (alpha < 0 || alpha >= 255) return;
    for (int y = 0; y < png.Height(); ++y) {
        std::uint8_t* a = png.AlphaScanline(y);
        for (int x = 0; x < png.Width(); ++x) a[x] = ScaleAlpha(a[x], alpha);
    }
}

TPngPtr TintPng(TPngImage& png, TColor colour, int alpha)
{
    if (png.Empty()) return nullptr;
    EnsurePngAlpha(png);
    // Out-of-range alpha falls back to unscaled. The tinted copy is returned, and the source's
    // colours stay as they were.
    int a = alpha >= 0 && alpha <= 255 ? alpha : 255;
    return CutPart(png, RECT{0, 0, png.Width(), png.Height()}, TTint(colour), a);
}

void TintBitmap(TBitmap32& bmp, TColor colour, int alpha)
{
    if (bmp.Empty()) return;
    TTint tint(colour);
    for (int y = 0; y < bmp.Height(); ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x) {
            std::uint8_t r = RedOf(p[x]), g = GreenOf(p[x]), b = BlueOf(p[x]), a = AlphaOf(p[x]);
            tint.Apply(r, g, b);
            // Only the alpha byte is scaled. The colours are not multiplied to match, so this
            // suits straight pixels.
            if (alpha >= 0 && alpha < 255) a = ScaleAlpha(a, alpha);
            p[x] = Color32Of(r, g, b, a);
        }
    }
}

// The colour is black at every alpha. With 0 it gives the empty surface that DrawPngNinePatch
// starts from.
void ClearBitmap(TBitmap32& bmp, std::uint8_t alpha) { bmp.Clear(Color32Of(0, 0, 0, alpha)); }

void GreyBitmap(TBitmap32& bmp, int inset)
{
    // A border of inset pixels keeps its colours and alpha. An inset of half the size or more
    // leaves nothing to do.
    for (int y = inset; y < bmp.Height() - inset; ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = inset; x < bmp.Width() - inset; ++x) {
            // Weighted by the eye's sensitivity and cut to a whole number: (200, 100, 50) is 60 +
            // 59 + 5.5 and gives 124.
            auto g = static_cast<unsigned>(0.3 * RedOf(p[x]) + 0.59 * GreenOf(p[x]) + 0.11 * BlueOf(p[x]));
            p[x] = Color32Of(g, g, g, 255);
        }
    }
}

// ---- cells and slices ----

TPngPtr SplitPngFrame(TPngImage& png, int count, int index)
{
    // The width must divide evenly: 120 pixels in 4 cells gives 60 to 90 for index 2, while 100
    // pixels in 3 cells gives null.
    if (png.Empty() || count < 1 || index < 0 || index >= count || png.Width() % count != 0) return nullptr;
    EnsurePngAlpha(png);
    int cw = png.Width() / count;
    return CutPart(png, RECT{cw * index, 0, cw * (index + 1), png.Height()}, TTint(clNone), 255);
}

TPngPtr SplitPngFrameV(TPngImage& png, int count, int index)
{
    if (png.Empty() || count < 1 || index < 0 || index >= count || png.Height() % count != 0) return nullptr;
    EnsurePngAlpha(png);
    // The same cut as SplitPngFrame, but for cells stacked from top to bottom.
    int ch = png.Height() / count;
    return CutPart(png, RECT{0, ch * index, png.Width(), ch * (index + 1)}, TTint(clNone), 255);
}

bool SlicePngNinePatch(TPngImage& png, POINT p1, POINT p2, TColor colour, int alpha, TNinePieces& out)
{
    auto inside = [&](POINT p) { return p.x >= 0 && p.y >= 0 && p.x < png.Width() && p.y < png.Height(); };
    // All checks come before the first cut, so a false result leaves the image and the pieces
    // untouched. Since p2 must be a pixel inside, the last row and column are at least one pixel
    // wide.
    if (png.Empty() || alpha < 0 || alpha > 255 || p1.x >= p2.x || p1.y >= p2.y || !inside(p1) || !inside(p2))
        return false;
    EnsurePngAlpha(png);
    TTint tint(colour);
    // Four edges bound three columns, and ys does the same for the rows. A 30 pixel image cut at
    // 10 and 20 gives 0, 10, 20, 30.
    const int xs[4] = {0, static_cast<int>(p1.x), static_cast<int>(p2.x), png.Width()};
    const int ys[4] = {0, static_cast<int>(p1.y), static_cast<int>(p2.y), png.Height()};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out[static_cast<size_t>(row * 3 + col)] =
                CutPart(png, RECT{xs[col], ys[row], xs[col + 1], ys[row + 1]}, tint, alpha);
    return true;
}

TPngPtr ComposePngNinePatch(int W, int H, TNinePieces& p)
{
    // A single missing piece rejects the set, since all nine are dereferenced below.
    for (auto& piece : p)
        if (!piece) return nullptr;
    // Only the first piece is tested: pieces cut together are alike in this.
    if (!p[npTL]->HasAlpha())
        for (auto& piece : p) EnsurePngAlpha(*piece);
    const TPngImage &TL = *p[npTL], &T = *p[npT], &TR = *p[npTR], &L = *p[npL], &C = *p[npC], &R = *p[npR],
                    &BL = *p[npBL], &B = *p[npB], &BR = *p[npBR];
    // The corners keep their size, and at least one pixel must remain between them in each
    // direction.
    if (W < TL.Width() + TR.Width() + 1 || H < TL.Height() + BL.Height() + 1) return nullptr;
    TPngPtr out = NewRgba(W, H);
    TPngImage& o = *out;
    auto put = [&](int dx, int dy, const TPngImage& src, int sx, int sy) {
        // Copies outside the output or beyond the source's right and bottom edges are dropped, so
        // the helpers below may run past them.
        if (dx >= 0 && dy >= 0 && dx < W && dy < H && sx < src.Width() && sy < src.Height()) CopyPixel(o, dx, dy, src, sx, sy);
    };
    auto corner = [&](const TPngImage& src, int x0, int y0) {
        for (int y = 0; y < src.Height(); ++y)
            for (int x = 0; x < src.Width(); ++x) put(x0 + x, y0 + y, src, x, y);
    };
    corner(TL, 0, 0);
    corner(TR, W - TR.Width(), 0);
    corner(BL, 0, H - BL.Height());
    corner(BR, W - BR.Width(), H - BL.Height());
    // Edges repeat along their span; the centre repeats both ways.
    auto rowSpan = [&](const TPngImage& src, int x0, int x1, int y0) {
        // Also guards the modulo below, which would divide by zero.
        if (src.Width() <= 0) return;
        for (int y = 0; y < src.Height(); ++y)
            for (int i = 0; x0 + i < x1; ++i) put(x0 + i, y0 + y, src, i % src.Width(), y);
    };
    // The counterpart of rowSpan for the left and right edges, repeating the source downwards.
    auto colSpan = [&](const TPngImage& src, int y0, int y1, int x0) {
        if (src.Height() <= 0) return;
        for (int j = 0; y0 + j < y1; ++j)
            for (int x = 0; x < src.Width(); ++x) put(x0 + x, y0 + j, src, x, j % src.Height());
    };
    rowSpan(T, TL.Width(), W - TR.Width(), 0);
    rowSpan(B, BL.Width(), W - BR.Width(), H - B.Height());
    colSpan(L, TL.Height(), H - BL.Height(), 0);
    colSpan(R, TR.Height(), H - BR.Height(), W - R.Width());
    if (C.Width() > 0 && C.Height() > 0)
        for (int j = 0; TR.Height() + j < H - BL.Height(); ++j)
            for (int i = 0; L.Width() + i < W - R.Width(); ++i)
                put(L.Width() + i, TR.Height() + j, C, i % C.Width(), j % C.Height());
    return out;
}

// Blends the pieces over what the bitmap already holds, whereas ComposePngNinePatch copies them,
// alpha included, into a new image.
void DrawNinePieces(TBitmap32& bmp, const TNinePieces& p)
{
    for (auto& piece : p)
        if (!piece) return;
    const int W = bmp.Width(), H = bmp.Height();
    const TPngImage &TL = *p[npTL], &T = *p[npT], &TR = *p[npTR], &L = *p[npL], &C = *p[npC], &R = *p[npR],
                    &BL = *p[npBL], &B = *p[npB], &BR = *p[npBR];
    DrawPng(bmp, RECT{0, 0, TL.Width(), TL.Height()}, TL);
    DrawPng(bmp, RECT{0, H - BL.Height(), BL.Width(), H}, BL);
    DrawPng(bmp, RECT{W - TR.Width(), 0, W, TR.Height()}, TR);
    DrawPng(bmp, RECT{W - BR.Width(), H - BR.Height(), W, H}, BR);
    TilePngH(bmp, T, RECT{TL.Width(), 0, W - TR.Width(), T.Height()});
    TilePngH(bmp, B, RECT{BL.Width(), H - B.Height(), W - BR.Width(), H});
    TilePngV(bmp, L, RECT{0, TL.Height(), L.Width(), H - BL.Height()});
    TilePngV(bmp, R, RECT{W - R.Width(), TR.Height(), W, H - BR.Height()});
    TilePngHV(bmp, C, RECT{L.Width(), T.Height(), W - R.Width(), H - B.Height()});
}

void DrawPngNinePatch(TBitmap32& bmp, int width, int height, const TNinePieces& pieces)
{
    bmp.SetSize(width, height);
    // The pieces blend onto transparent black, so the bitmap ends up with premultiplied colours.
    ClearBitmap(bmp, 0);
    DrawNinePieces(bmp, pieces);
}

namespace {
bool SliceThree(TPngImage& png, int cut1, int cut2, TColor colour, int alpha, bool across, TPngPtr& a, TPngPtr& b,
                TPngPtr& c)
{
    int extent = across ? png.Width() : png.Height();
    // The first two parts have at least one pixel along the cut direction. Nothing is written to
    // the outputs when a check fails.
    if (png.Empty() || alpha < 0 || alpha > 255 || !(0 < cut1 && cut1 < cut2 && cut2 <= extent)) return false;
    EnsurePngAlpha(png);
    TTint tint(colour);
    const int cuts[4] = {0, cut1, cut2, extent};
    TPngPtr* outs[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        // Only the cut direction differs: the parts span the full height when cutting across, the
        // full width otherwise.
        RECT r = across ? RECT{cuts[i], 0, cuts[i + 1], png.Height()} : RECT{0, cuts[i], png.Width(), cuts[i + 1]};
        *outs[i] = CutPart(png, r, tint, alpha);
    }
    return true;
}
}  // namespace

bool SlicePngH(TPngImage& png, int cut1, int cut2, TColor colour, int alpha, TPngPtr& left, TPngPtr& middle,
               TPngPtr& right)
{
    return SliceThree(png, cut1, cut2, colour, alpha, true, left, middle, right);
}

bool SlicePngV(TPngImage& png, int cut1, int cut2, TColor colour, int alpha, TPngPtr& top, TPngPtr& middle,
               TPngPtr& bottom)
{
    return SliceThree(png, cut1, cut2, colour, alpha, false, top, middle, bottom);
}

TPngPtr StretchPngH(TPngImage& png, int cut1, int cut2, int width, TColor colour, int alpha)
{
    if (!png.Empty()) EnsurePngAlpha(png);
    TPngPtr l, m, r;
    // The two ends must fit without overlapping. SlicePngH stands last in the chain, so it cuts
    // only once the size is known to be possible.
    if (png.Empty() || width < cut1 + (png.Width() - cut2) || !SlicePngH(png, cut1, cut2, colour, alpha, l, m, r))
        return nullptr;
    TPngPtr out = NewRgba(width, png.Height());
    for (int y = 0; y < png.Height(); ++y) {
        for (int x = 0; x < l->Width(); ++x) CopyPixel(*out, x, y, *l, x, y);
        for (int x = 0; x < r->Width(); ++x) CopyPixel(*out, width - r->Width() + x, y, *r, x, y);
        // The middle repeats, it is not scaled. A 30 pixel image cut at 10 and 20 and widened to
        // 50 fills 10 to 39 with three copies. The modulo is defined because the cuts leave at
        // least one middle pixel.
        for (int i = 0; l->Width() + i < width - r->Width(); ++i) CopyPixel(*out, l->Width() + i, y, *m, i % m->Width(), y);
    }
    return out;
}

TPngPtr StretchPngV(TPngImage& png, int cut1, int cut2, int height, TColor colour, int alpha)
{
    // The source must already carry an alpha plane: this one does not add it.
    if (png.Empty() || !png.HasAlpha()) return nullptr;
    TPngPtr t, m, b;
    if (height < cut1 + (png.Height() - cut2) || !SlicePngV(png, cut1, cut2, colour, alpha, t, m, b)) return nullptr;
    TPngPtr out = NewRgba(png.Width(), height);
    for (int x = 0; x < png.Width(); ++x) {
        // The ends keep their height at the top and bottom, and the middle repeats between them.
        for (int y = 0; y < t->Height(); ++y) CopyPixel(*out, x, y, *t, x, y);
        for (int y = 0; y < b->Height(); ++y) CopyPixel(*out, x, height - b->Height() + y, *b, x, y);
        for (int j = 0; t->Height() + j < height - b->Height(); ++j)
            CopyPixel(*out, x, t->Height() + j, *m, x, j % m->Height());
    }
    return out;
}

// ---- drawing ----

void DrawPng(TBitmap32& canvas, const RECT& r, const TPngImage& png)
{
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    if (png.Empty() || rw <= 0 || rh <= 0 || canvas.Empty()) return;
    // Only the visible part is walked, but the source position below is still measured from r, so
    // a partly hidden picture is cut off, not squeezed.
    RECT c = Clipped(canvas, r);
    for (int ty = c.top; ty < c.bottom; ++ty) {
        // Nearest source row for the target row, with no smoothing. The wide type keeps the
        // product from overflowing.
        int sy = static_cast<int>(static_cast<long long>(ty - r.top) * png.Height() / rh);
        const std::uint8_t* sc = png.Scanline(sy);
        const std::uint8_t* sa = png.AlphaScanline(sy);
        TColor32* d = canvas.ScanLine(ty);
        for (int tx = c.left; tx < c.right; ++tx) {
            // A 10 pixel picture drawn 30 wide takes its column 5 for the offset 17, from 170 /
            // 30.
            int sx = static_cast<int>(static_cast<long long>(tx - r.left) * png.Width() / rw);
            unsigned a = sa ? sa[sx] : 255;
            if (a == 0) continue;
            d[tx] = CompositePixel(d[tx], sc[sx * 3 + 2], sc[sx * 3 + 1], sc[sx * 3], a);
        }
    }
}

void DrawBitmapAlpha(TBitmap32& canvas, const RECT& r, const TBitmap32& src)
{
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    // The same scaling and blending as DrawPng, for a bitmap source, whose pixels are read as
    // straight alpha.
    if (src.Empty() || rw <= 0 || rh <= 0 || canvas.Empty()) return;
    RECT c = Clipped(canvas, r);
    for (int ty = c.top; ty < c.bottom; ++ty) {
        int sy = static_cast<int>(static_cast<long long>(ty - r.top) * src.Height() / rh);
        const TColor32* s = src.ScanLine(sy);
        TColor32* d = canvas.ScanLine(ty);
        for (int tx = c.left; tx < c.right; ++tx) {
            TColor32 p = s[static_cast<long long>(tx - r.left) * src.Width() / rw];
            if (AlphaOf(p) == 0) continue;
            d[tx] = CompositePixel(d[tx], RedOf(p), GreenOf(p), BlueOf(p), AlphaOf(p));
        }
    }
}

void TilePngH(TBitmap32& bmp, const TPngImage& png, const RECT& r)
{
    // Also ensures a step above zero, without which the loop would not end.
    if (png.Empty()) return;
    // DrawPng scales, so the last tile is squeezed to fit, not cut off: a 20 pixel picture over 50
    // pixels gives 20, 20 and a whole picture shrunk to 10. Across the other direction each tile
    // is stretched to the height of r.
    for (int x = r.left; x < r.right; x += png.Width())
        DrawPng(bmp, RECT{x, r.top, std::min<int>(x + png.Width(), r.right), r.bottom}, png);
}

void TilePngV(TBitmap32& bmp, const TPngImage& png, const RECT& r)
{
    if (png.Empty()) return;
    for (int y = r.top; y < r.bottom; y += png.Height())
        DrawPng(bmp, RECT{r.left, y, r.right, std::min<int>(y + png.Height(), r.bottom)}, png);
}

void TilePngHV(TBitmap32& bmp, const TPngImage& png, const RECT& r)
{
    if (png.Empty()) return;
    // Both directions are shortened on their own, so the tile in the last corner may shrink in
    // width and height.
    for (int x = r.left; x < r.right; x += png.Width())
        for (int y = r.top; y < r.bottom; y += png.Height())
            DrawPng(bmp, RECT{x, y, std::min<int>(x + png.Width(), r.right), std::min<int>(y + png.Height(), r.bottom)}, png);
}

TPngPtr CropPng(TPngImage& png, const RECT& r)
{
    if (png.Empty()) return nullptr;
    EnsurePngAlpha(png);
    // The rectangle is not clipped: one that reaches outside gives null.
    if (!InsideImage(png, r)) return nullptr;
    return CutPart(png, r, TTint(clNone), 255);
}

namespace {
bool InsideBitmap(const TBitmap32& bmp, const RECT& r)
{
    // The bitmap twin of InsideImage. It rejects empty rectangles, so the crops below have at
    // least one pixel.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= bmp.Width() &&
           r.bottom <= bmp.Height();
}
}  // namespace

TPngPtr CropBitmapToPng(const TBitmap32& bmp, const RECT& r)
{
    if (bmp.Empty() || !InsideBitmap(bmp, r)) return nullptr;
    TPngPtr out = NewRgba(r.right - r.left, r.bottom - r.top);
    // Bitmap coordinates are moved so that the rectangle's corner becomes pixel (0, 0).
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out->SetPixel(x - r.left, y - r.top, bmp.Pixel(x, y));
    return out;
}

TBitmapPtr CropBitmap(const TBitmap32& bmp, const RECT& r)
{
    if (bmp.Empty() || !InsideBitmap(bmp, r)) return nullptr;
    auto out = std::make_unique<TBitmap32>(r.right - r.left, r.bottom - r.top);
    for (int y = r.top; y < r.bottom; ++y)
        std::copy_n(bmp.ScanLine(y) + r.left, r.right - r.left, out->ScanLine(y - r.top));
    return out;
}

void CopyPngToBitmap(TBitmap32& bmp, const RECT& r, TPngImage* png)
{
    // A rectangle reaching outside the bitmap is refused whole, not clipped, because the pixels
    // below are written without a further check.
    if (!png || png->Empty() || r.right > bmp.Width() || r.bottom > bmp.Height() || r.left < 0 || r.top < 0) return;
    EnsurePngAlpha(*png);
    // No scaling: the smaller of rectangle and picture decides. Pixels replace the old ones,
    // transparent ones included.
    int w = std::min<int>(r.right - r.left, png->Width()), h = std::min<int>(r.bottom - r.top, png->Height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp.SetPixel(r.left + x, r.top + y, png->Pixel(x, y));
}

void AlphaBlendPremultiplied(TBitmap32& target, int x0, int y0, const TBitmap32& src)
{
    // Source rows and columns are taken relative to x0 and y0, so a bitmap placed partly off the
    // target still lines up.
    RECT c = Clipped(target, RECT{x0, y0, x0 + src.Width(), y0 + src.Height()});
    for (int y = c.top; y < c.bottom; ++y) {
        const TColor32* s = src.ScanLine(y - y0);
        TColor32* d = target.ScanLine(y);
        for (int x = c.left; x < c.right; ++x) {
            TColor32 p = s[x - x0], q = d[x];
            unsigned inv = 255 - AlphaOf(p);
            // The source is added as it stands, since its alpha is already in its colours, and
            // only the target is weakened. With source 100, alpha 128 and target 200 the sum is
            // 100 + 100 = 200. The cap stops a source brighter than its alpha from wrapping round.
            auto ch = [&](unsigned sv, unsigned dv) { return std::min(255u, sv + (dv * inv + 127) / 255); };
            d[x] = Color32Of(ch(RedOf(p), RedOf(q)), ch(GreenOf(p), GreenOf(q)), ch(BlueOf(p), BlueOf(q)),
                             ch(AlphaOf(p), AlphaOf(q)));
        }
    }
}

void DrawPngAt(const TPngImage& png, TBitmap32& canvas, const RECT& r)
{
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w < 0 || h < 0 || png.Empty()) return;
    // A picture at least as large as the rectangle is shown unscaled, cut to its top left part.
    // One smaller in either direction is stretched by DrawPng.
    if (png.Width() >= w && png.Height() >= h) {
        TBitmap32 pre(png.Width(), png.Height());
        DrawPng(pre, pre.BoundsRect(), png);  // onto transparent black: premultiplied
        TBitmap32 part(w, h);
        for (int y = 0; y < h; ++y) std::copy_n(pre.ScanLine(y), w, part.ScanLine(y));
        AlphaBlendPremultiplied(canvas, r.left, r.top, part);
    } else {
        DrawPng(canvas, r, png);
    }
}

void BlendBitmapConst(const TBitmap32& src, TBitmap32& target, const RECT& r, std::uint8_t alpha)
{
    // No scaling here: the source must be exactly as large as the rectangle, or nothing is drawn.
    if (src.Empty() || src.Width() != r.right - r.left || src.Height() != r.bottom - r.top) return;
    RECT c = Clipped(target, r);
    unsigned ca = alpha;
    for (int y = c.top; y < c.bottom; ++y) {
        const TColor32* s = src.ScanLine(y - r.top);
        TColor32* d = target.ScanLine(y);
        for (int x = c.left; x < c.right; ++x) {
            TColor32 p = s[x - r.left], q = d[x];
            // One weight serves the whole picture. The source's alpha does not steer the mix but
            // is mixed like a fourth channel.
            d[x] = Color32Of(Over(ca, RedOf(p), RedOf(q)), Over(ca, GreenOf(p), GreenOf(q)),
                             Over(ca, BlueOf(p), BlueOf(q)), Over(ca, AlphaOf(p), AlphaOf(q)));
        }
    }
}

// At weight 255 each pixel replaces the target's, alpha included.
void BlendBitmapToCanvas(const TBitmap32& src, TBitmap32& canvas, const RECT& r) { BlendBitmapConst(src, canvas, r, 255); }

void RepairBitmapAlpha(TBitmap32& target, const TBitmap32& before)
{
    if (target.Width() != before.Width() || target.Height() != before.Height()) return;
    for (int y = 0; y < target.Height(); ++y) {
        TColor32* t = target.ScanLine(y);
        const TColor32* b = before.ScanLine(y);
        for (int x = 0; x < target.Width(); ++x) {
            // A colour that differs from the earlier picture means something was drawn there, so
            // the pixel becomes opaque.
            if ((t[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF)) {
                t[x] = (t[x] & 0xFFFFFF) | 0xFF000000u;
            } else if (AlphaOf(t[x]) != AlphaOf(b[x])) {
                // Here the colours agree and only the alpha changed, so the mix moves just the
                // alpha. If 255 was overwritten by 0, w is 1 and the earlier 255 comes back.
                double w = 1 - (1 - AlphaOf(t[x]) / 255.0) * (1 - AlphaOf(b[x]) / 255.0);
                auto mix = [&](unsigned bv, unsigned tv) { return RoundByte(w * bv + (1 - w) * tv); };
                t[x] = Color32Of(mix(RedOf(b[x]), RedOf(t[x])), mix(GreenOf(b[x]), GreenOf(t[x])),
                                 mix(BlueOf(b[x]), BlueOf(t[x])), mix(AlphaOf(b[x]), AlphaOf(t[x])));
            }
        }
    }
}

void MaskPngByDifference(TPngImage& png, const TPngImage& before)
{
    if (png.Empty() || png.Width() != before.Width() || png.Height() != before.Height()) return;
    EnsurePngAlpha(png);
    for (int y = 0; y < png.Height(); ++y) {
        const std::uint8_t* c = png.Scanline(y);
        const std::uint8_t* b = before.Scanline(y);
        std::uint8_t* a = png.AlphaScanline(y);
        for (int x = 0; x < png.Width(); ++x) {
            // Counts how many of the three channels are unchanged.
            int same = (c[x * 3] == b[x * 3]) + (c[x * 3 + 1] == b[x * 3 + 1]) + (c[x * 3 + 2] == b[x * 3 + 2]);
            // Fully unchanged pixels become transparent and fully changed ones opaque. With one or
            // two equal channels the pixel keeps the alpha it had.
            if (same == 3) a[x] = 0;
            else if (same == 0) a[x] = 255;
        }
    }
}

TPngPtr TextToPng(const TBitmap32& bmp, const std::wstring& text, const TFont& font, const RECT& r)
{
    if (bmp.Empty() || !InsideBitmap(bmp, r)) return nullptr;
    TPngPtr png = CropBitmapToPng(bmp, r);
    // Taken before the colours are overwritten, as the baseline for the comparison at the end.
    TPngImage copy = *png;
    // The text is drawn by the system on a surface holding the cropped colours.
    TBitmapPtr surface = CropBitmap(bmp, r);
    classlib::TCanvas& cv = surface->Canvas();
    cv.Font = font;
    cv.Brush.Style = classlib::TBrushStyle::bsClear;
    std::wstring t = text;
    RECT tr{0, 0, surface->Width(), surface->Height()};
    cv.DrawText(t, tr, DT_LEFT | DT_END_ELLIPSIS | DT_NOPREFIX);
    // The text must have reached the surface before its pixels are read back.
    GdiFlush();
    for (int y = 0; y < png->Height(); ++y) {
        std::uint8_t* c = png->Scanline(y);
        for (int x = 0; x < png->Width(); ++x) {
            TColor32 p = surface->Pixel(x, y);
            // Only the colours are taken over. The alpha is worked out from the difference below,
            // not read from the surface the system drew on.
            c[x * 3] = BlueOf(p);
            c[x * 3 + 1] = GreenOf(p);
            c[x * 3 + 2] = RedOf(p);
        }
    }
    MaskPngByDifference(*png, copy);
    return png;
}

// Null in gives null out, so optional pictures can be cloned without a test.
TPngPtr ClonePng(const TPngImage* png) { return png ? std::make_unique<TPngImage>(*png) : nullptr; }

void UnpremultiplyInto(TBitmap32& dst, const TBitmap32& src)
{
    dst.SetSize(src.Width(), src.Height());
    for (int y = 0; y < src.Height(); ++y) {
        const TColor32* s = src.ScanLine(y);
        TColor32* d = dst.ScanLine(y);
        for (int x = 0; x < src.Width(); ++x) {
            unsigned a = AlphaOf(s[x]);
            // Fully transparent pixels have no colour to recover, and the division below would
            // fail on them.
            if (a == 0) { d[x] = 0; continue; }
            // Reverses the multiplication, rounding to nearest: 64 at alpha 128 returns 128. The
            // cap catches a colour larger than its alpha.
            auto un = [&](unsigned v) { return std::min(255u, (v * 255 + a / 2) / a); };
            d[x] = Color32Of(un(RedOf(s[x])), un(GreenOf(s[x])), un(BlueOf(s[x])), a);
        }
    }
}

}  // namespace vusk
