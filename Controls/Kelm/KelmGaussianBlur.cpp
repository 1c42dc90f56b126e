#include "Controls/Kelm/KelmGaussianBlur.h"
#include <algorithm>
#include <cmath>

namespace kelm {

using classlib::AlphaOf;
using classlib::BlueOf;
using classlib::Color32Of;
using classlib::GreenOf;
using classlib::RedOf;
using classlib::TColor32;

std::uint8_t BlendTable[256][256];

void BuildBlendTable()
{
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) BlendTable[i][j] = static_cast<std::uint8_t>(i * j / 255);
}

namespace {
struct TableInit {
    TableInit() { BuildBlendTable(); }
} g_tableInit;

inline int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Glyph coverage of the text: white text on an opaque black work bitmap the size of the visible
// part of Rect, laid out as if the whole Rect were there.
bool TextCoverage(const TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text,
                  unsigned format, TBitmap32& mask, RECT& vis)
{
    if (GetRectWidth(rect) <= 0 || GetRectHeight(rect) <= 0 || text.empty()) return false;
    vis = Intersect(rect, dst.ClipRect());
    if (vis.right <= vis.left || vis.bottom <= vis.top) return false;
    mask.SetSize(vis.right - vis.left, vis.bottom - vis.top);
    mask.Clear(0xFF000000);
    classlib::TCanvas& c = mask.Canvas();
    if (!c.Handle()) return false;
    if (font) c.Font = *font;
    c.Font.SetColor(classlib::clWhite);
    c.Brush.Style = classlib::TBrushStyle::bsClear;
    RECT tr{rect.left - vis.left, rect.top - vis.top, rect.right - vis.left, rect.bottom - vis.top};
    std::wstring copy = text;  // a modifying format changes only this copy
    c.DrawText(copy, tr, TextFormatToFlags(format));
    GdiFlush();
    return true;
}

inline unsigned Coverage(TColor32 m) { return std::max({RedOf(m), GreenOf(m), BlueOf(m)}); }
}  // namespace

UINT TextFormatToFlags(unsigned format)
{
    static const UINT flags[18] = {DT_BOTTOM,       DT_CALCRECT,     DT_CENTER,  DT_EDITCONTROL,      DT_END_ELLIPSIS,
                                   DT_PATH_ELLIPSIS, DT_EXPANDTABS,  DT_EXTERNALLEADING, DT_LEFT,  DT_MODIFYSTRING,
                                   DT_NOCLIP,       DT_NOPREFIX,     DT_RIGHT,   DT_RTLREADING,       DT_SINGLELINE,
                                   DT_TOP,          DT_VCENTER,      DT_WORDBREAK};
    UINT out = 0;
    for (int i = 0; i < 18; ++i)
        if (format & (1u << i)) out |= flags[i];
    return out;
}

void DrawTextOnBmp32(TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text, unsigned format)
{
    TBitmap32 mask;
    RECT vis;
    if (!TextCoverage(dst, font, rect, text, format, mask, vis)) return;
    TColor32 rgb = classlib::Color32(font ? font->Color() : TFont().Color()) & 0x00FFFFFF;
    for (int y = 0; y < mask.Height(); ++y) {
        const TColor32* m = mask.ScanLine(y);
        TColor32* d = dst.ScanLine(vis.top + y) + vis.left;
        for (int x = 0; x < mask.Width(); ++x) {
            unsigned cov = Coverage(m[x]);
            if (cov) d[x] = classlib::MergePixel(rgb | (cov << 24), d[x]);
        }
    }
}

void DrawGlowTextOnBmp32(TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text,
                         unsigned format, TColor glowColor, int radius)
{
    TBitmap32 mask;
    RECT vis;
    if (!TextCoverage(dst, font, rect, text, format, mask, vis)) return;
    // The halo: the glyph coverage as alpha of the glow colour, blurred with clamped edges.
    TBitmap32 glow(mask.Width(), mask.Height()), halo(mask.Width(), mask.Height());
    TColor32 g = classlib::Color32(glowColor) & 0x00FFFFFF;
    for (int y = 0; y < mask.Height(); ++y)
        for (int x = 0; x < mask.Width(); ++x) glow.SetPixel(x, y, g | (Coverage(mask.Pixel(x, y)) << 24));
    TKelmGaussianFilter filter(static_cast<float>(std::max(radius, 1)));
    filter.EdgeMode = 1;
    filter.Apply(&glow, &halo);
    for (int y = 0; y < halo.Height(); ++y) {
        TColor32* d = dst.ScanLine(vis.top + y) + vis.left;
        for (int x = 0; x < halo.Width(); ++x) {
            TColor32 p = (halo.Pixel(x, y) & 0xFF000000) | g;
            if (AlphaOf(p)) d[x] = classlib::MergePixel(p, d[x]);
        }
    }
    DrawTextOnBmp32(dst, font, rect, text, format);
}

void OpaqueChangedPixels(TBitmap32& work, const TBitmap32& before)
{
    if (work.Width() != before.Width() || work.Height() != before.Height()) return;
    for (int y = 0; y < work.Height(); ++y) {
        TColor32* w = work.ScanLine(y);
        const TColor32* b = before.ScanLine(y);
        for (int x = 0; x < work.Width(); ++x)
            if (w[x] != b[x]) w[x] |= 0xFF000000;
    }
}

void DrawBitmapToRect(TBitmap32& dst, const TBitmap32& src, const RECT& rect)
{
    dst.Draw(rect, src.BoundsRect(), src);
}

void CopyRectToOrigin(TBitmap32& dst, const TBitmap32& src, const RECT& rect)
{
    int w = GetRectWidth(rect), h = GetRectHeight(rect);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) dst.SetPixelS(i, j, src.PixelS(rect.left + i, rect.top + j));
}

void FadeRect(TBitmap32& bmp, const RECT& rect, int alpha)
{
    alpha = std::clamp(alpha, 0, 255);
    RECT r = Intersect(rect, bmp.BoundsRect());
    for (int y = r.top; y < r.bottom; ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = r.left; x < r.right; ++x) {
            TColor32 c = p[x];
            auto f = [&](unsigned v) { return static_cast<unsigned>(RoundEven(alpha * static_cast<double>(v) / 255.0)); };
            p[x] = Color32Of(f(RedOf(c)), f(GreenOf(c)), f(BlueOf(c)), alpha * AlphaOf(c) / 255);
        }
    }
}

void SetAlphaRect(TBitmap32& bmp, const RECT& rect, int alpha)
{
    unsigned a = static_cast<unsigned>(std::clamp(alpha, 0, 255));
    RECT r = Intersect(rect, bmp.ClipRect());
    for (int y = r.top; y < r.bottom; ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = r.left; x < r.right; ++x) p[x] = (p[x] & 0x00FFFFFF) | (a << 24);
    }
}

namespace {
inline TColor32 Premul(TColor32 c)
{
    unsigned a = AlphaOf(c);
    if (a == 255) return c;
    const std::uint8_t* t = BlendTable[a];
    return Color32Of(t[RedOf(c)], t[GreenOf(c)], t[BlueOf(c)], a);
}
}  // namespace

void PremultiplyAlpha(TBitmap32& bmp)
{
    if (bmp.Empty()) return;
    TColor32* p = bmp.Bits();
    const size_t n = static_cast<size_t>(bmp.Width()) * bmp.Height();
    for (size_t i = 0; i < n; ++i) p[i] = Premul(p[i]);
}

void PremultiplyAlphaRect(TBitmap32& bmp, const RECT& rect)
{
    if (GetRectWidth(rect) <= 0 || GetRectHeight(rect) <= 0 || GetRectWidth(rect) > bmp.Width() ||
        GetRectHeight(rect) > bmp.Height())
        return;
    RECT r = Intersect(rect, bmp.BoundsRect());
    for (int y = r.top; y < r.bottom; ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = r.left; x < r.right; ++x) p[x] = Premul(p[x]);
    }
}

void TileBitmap32(TBitmap32& dst, const TBitmap32& src, const RECT& rect)
{
    if (src.Empty() || GetRectWidth(rect) <= 0 || GetRectHeight(rect) <= 0) return;
    int sw = src.Width(), sh = src.Height();
    for (int r = 0; r <= GetRectHeight(rect) / sh; ++r)
        for (int c = 0; c <= GetRectWidth(rect) / sw; ++c) {
            RECT t{rect.left + c * sw, rect.top + r * sh, rect.left + (c + 1) * sw, rect.top + (r + 1) * sh};
            t.right = std::min(t.right, rect.right);
            t.bottom = std::min(t.bottom, rect.bottom);
            if (t.right <= t.left || t.bottom <= t.top) continue;
            dst.Draw(t, src.BoundsRect(), src);
        }
}

int Luminance(int r, int g, int b) { return RoundEven(0.3 * r + 0.59 * g + 0.11 * b); }

void GreyBitmap32(TBitmap32& bmp)
{
    for (int y = 0; y < bmp.Height(); ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = 0; x < bmp.Width(); ++x) {
            if (!AlphaOf(p[x])) continue;
            unsigned l = static_cast<unsigned>(std::clamp(Luminance(RedOf(p[x]), GreenOf(p[x]), BlueOf(p[x])), 0, 255));
            p[x] = Color32Of(l, l, l, AlphaOf(p[x]));
        }
    }
}

void RGBToHSL(int R, int G, int B, double& h, double& s, double& l)
{
    double r = R / 255.0, g = G / 255.0, b = B / 255.0;
    double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    if (mx == mn) {
        s = 0;
        h = 0;
    } else {
        s = l >= 0.5 ? (mx - mn) / (2 - mx - mn) : (mx - mn) / (mx + mn);
        if (r == mx) h = (g - b) / (mx - mn);
        else if (g == mx) h = (b - r) / (mx - mn) + 2;
        else h = (r - g) / (mx - mn) + 4;
        h /= 6;
        if (h < 0) h += 1;
    }
    h *= 360;
    s *= 100;
    l *= 100;
}

void HSLToRGB(int& r, int& g, int& b, double h, double s, double l)
{
    r = g = b = 0;
    if (!(h >= 0 && h < 360 && s >= 0 && s <= 100 && l >= 0 && l <= 100)) return;
    double R, G, B;
    if (h <= 60) { R = 255; G = 4.25 * h; B = 0; }
    else if (h <= 120) { R = 255 - 4.25 * (h - 60); G = 255; B = 0; }
    else if (h <= 180) { R = 0; G = 255; B = 4.25 * (h - 120); }
    else if (h <= 240) { R = 0; G = 255 - 4.25 * (h - 180); B = 255; }
    else if (h <= 300) { R = 4.25 * (h - 240); G = 0; B = 255; }
    else { R = 255; G = 0; B = 255 - 4.25 * (h - 300); }
    int c[3] = {RoundEven(R), RoundEven(G), RoundEven(B)};
    double e = std::fabs(s - 100) / 100;
    for (int& v : c) v = RoundEven(v - (v - 128) * e);
    double f = (l - 50) / 50;
    for (int& v : c) {
        if (f > 0) v = RoundEven(v + f * (255 - v));
        else if (f < 0) v = RoundEven(v + f * v);
        v = std::clamp(v, 0, 255);
    }
    r = c[0];
    g = c[1];
    b = c[2];
}

void TintPixel(std::uint8_t* pixels, int index, TColor color)
{
    int cr = color & 0xFF, cg = (color >> 8) & 0xFF, cb = (color >> 16) & 0xFF;
    double h, s, l, ph, ps, pl;
    RGBToHSL(cr, cg, cb, h, s, l);
    std::uint8_t* p = pixels + index * 3;
    RGBToHSL(p[2], p[1], p[0], ph, ps, pl);
    int r, g, b;
    HSLToRGB(r, g, b, h, s, pl);
    p[0] = static_cast<std::uint8_t>(b);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(r);
}

void DesaturatePng(TPngImage& png, int amount)
{
    if (png.Empty() || png.ColorType() == classlib::COLOR_GRAYSCALE ||
        png.ColorType() == classlib::COLOR_GRAYSCALEALPHA)
        return;
    amount = std::clamp(amount, 0, 255);
    for (int y = 0; y < png.Height(); ++y) {
        std::uint8_t* p = png.Scanline(y);
        for (int x = 0; x < png.Width(); ++x, p += 3) {
            int Y = Luminance(p[2], p[1], p[0]);
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(
                    std::clamp(RoundEven(p[k] / 256.0 * (255 - amount)) + RoundEven(Y / 256.0 * (amount + 1)), 0, 255));
        }
    }
}

std::unique_ptr<TPngImage> ExtractPngCell(TPngImage& png, int count, int index)
{
    if (png.Empty() || count < 1 || index < 0 || index >= count || png.Width() % count != 0) return nullptr;
    if (png.ColorType() != classlib::COLOR_GRAYSCALEALPHA && png.ColorType() != classlib::COLOR_RGBALPHA) png.CreateAlpha();
    int cw = png.Width() / count;
    auto out = std::make_unique<TPngImage>();
    out->CreateBlank(classlib::COLOR_RGBALPHA, 16, cw, png.Height());
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < cw; ++x) out->SetPixel(x, y, png.Pixel(index * cw + x, y));
    return out;
}

std::unique_ptr<TPngImage> RecolorPng(const TPngImage& png, TColor color, int alpha)
{
    if (png.Empty()) return nullptr;
    alpha = std::clamp(alpha, 0, 255);
    auto out = std::make_unique<TPngImage>();
    out->CreateBlank(classlib::COLOR_RGBALPHA, 16, png.Width(), png.Height());
    for (int y = 0; y < png.Height(); ++y)
        for (int x = 0; x < png.Width(); ++x) {
            TColor32 p = png.Pixel(x, y);
            out->SetPixel(x, y, (p & 0x00FFFFFF) | (static_cast<TColor32>(alpha * AlphaOf(p) / 255) << 24));
            if (color != classlib::clNone) TintPixel(out->Scanline(y), x, color);
        }
    return out;
}

// ---- kernel and blur ----

void TKelmKernel::SetData(int width, int height, const std::vector<float>& data)
{
    if (width <= 0) throw EKernelError("Kenel width is less than or equal to zero.");
    if (height <= 0) throw EKernelError("Kernel height is less than or equal to zero.");
    if (data.size() < static_cast<size_t>(width) * height)
        throw EKernelError("The length of the data array is less than the kernel size.");
    width_ = width;
    height_ = height;
    data_.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(width) * height);
}

float TKelmKernel::GetValue(int index) const
{
    if (index < 0 || index >= Size()) throw EKernelError("The index is out of the range");
    return data_[static_cast<size_t>(index)];
}

std::unique_ptr<TKelmKernel> TKelmGaussianFilter::BuildKernel(float r)
{
    int b = static_cast<int>(std::ceil(r));
    int n = 2 * b + 1;
    double sigma = r / 3.0;
    std::vector<float> w(static_cast<size_t>(n));
    double sum = 0;
    for (int f = -b; f <= b; ++f) {
        double v = (static_cast<double>(f) * f > static_cast<double>(r) * r || sigma <= 0)
                       ? (f == 0 ? 1.0 : 0.0)
                       : std::exp(-static_cast<double>(f) * f / (2 * sigma * sigma)) / std::sqrt(2 * 3.14159265358979323846 * sigma);
        w[static_cast<size_t>(f + b)] = static_cast<float>(v);
        sum += v;
    }
    for (float& v : w) v = static_cast<float>(v / sum);
    return std::make_unique<TKelmKernel>(n, 1, w);
}

void TKelmGaussianFilter::SetRadius(float radius)
{
    radius_ = radius;
    kernel_ = BuildKernel(radius);
}

void TKelmGaussianFilter::ConvolveRows(const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>& out,
                                       int rowLen, int rows) const
{
    const int n = kernel_->Width(), half = n / 2;
    const auto& k = kernel_->Data();
    for (int row = 0; row < rows; ++row) {
        const std::uint32_t* src = in.data() + static_cast<size_t>(row) * rowLen;
        for (int x = 0; x < rowLen; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (int j = -half; j <= half; ++j) {
                float wgt = k[static_cast<size_t>(j + half)];
                if (wgt == 0) continue;
                int i = x + j;
                if (EdgeMode == 1) i = std::clamp(i, 0, rowLen - 1);
                else {
                    while (i < 0) i += rowLen;
                    while (i >= rowLen) i -= rowLen;
                }
                std::uint32_t p = src[i];
                acc[0] += wgt * BlueOf(p);
                acc[1] += wgt * GreenOf(p);
                acc[2] += wgt * RedOf(p);
                acc[3] += wgt * AlphaOf(p);
            }
            auto c = [](double v) { return static_cast<unsigned>(std::clamp(RoundEven(v), 0, 255)); };
            unsigned a = UseAlpha ? c(acc[3]) : 255;
            // Written transposed: the next pass convolves the columns as rows.
            out[static_cast<size_t>(x) * rows + row] = Color32Of(c(acc[2]), c(acc[1]), c(acc[0]), a);
        }
    }
}

void TKelmGaussianFilter::Apply(const TBitmap32* src, TBitmap32* dst) const
{
    if (!src || !dst || src->Empty() || dst->Width() != src->Width() || dst->Height() != src->Height()) return;
    int w = src->Width(), h = src->Height();
    std::vector<std::uint32_t> a(src->Bits(), src->Bits() + static_cast<size_t>(w) * h), b(a.size());
    ConvolveRows(a, b, w, h);
    ConvolveRows(b, a, h, w);
    std::copy(a.begin(), a.end(), dst->Bits());
}

}  // namespace kelm
