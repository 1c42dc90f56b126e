/*
 * Draws text on 32-bit bitmaps, changes colours and alpha, blurs, and cuts, joins and tiles PNG
 * images. Text goes through one work surface per thread: GDI paints white glyphs on black there,
 * their brightness is read back as coverage, and the font colour is merged over the target with
 * it. The glow path blurs that coverage into a halo and then draws the text over it. The surface,
 * the font selected into it and the record of its inked area depend on each other and must be kept
 * in step. PNG images are first cut into parts, which are then composed into a new PNG or drawn
 * onto a bitmap.
 */
#include "Controls/Kelm/KelmGaussianBlur.h"
#include <algorithm>
#include <cmath>
#include <cwchar>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelm {

using classlib::AlphaOf;
using classlib::BlueOf;
using classlib::Color32Of;
using classlib::GreenOf;
using classlib::RedOf;
using classlib::TColor32;

// BlendTable[a][v] is a * v / 255 rounded down, so BlendTable[128][100] is 12800 / 255 = 50.
// Premultiplying picks the row by alpha once and looks up the three colours in it.
std::uint8_t BlendTable[256][256];

void BuildBlendTable()
{
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) BlendTable[i][j] = static_cast<std::uint8_t>(i * j / 255);
}

namespace {
// Fills the table during static initialisation, so callers that premultiply need not build it
// first.
struct TableInit {
    TableInit() { BuildBlendTable(); }
} g_tableInit;

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
// The colour formulas below depend on this for their exact results.
inline int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// What of the work surface may hold ink: everything else is opaque black (per thread, like the
// surface itself).
thread_local RECT g_workInk{0, 0, 0, 0};

// The fonts of the text routines, made from the callers' font descriptions and kept per thread.
// Selecting a font into a device context is costly on some systems, so the work surface keeps the
// last one selected; only fonts made here are ever left selected, and a font is deleted only after
// it has been taken out of the work surface.
class TTextFonts {
public:
    ~TTextFonts()
    {
        // The device context gets its own font back first, because a GDI font must not be deleted
        // while it is selected.
        Release();
        for (const Entry& e : fonts_) DeleteObject(e.font);
    }
    // Selects the font described by Font into the work surface's device context.
    void Select(HDC dc, const TFont& font)
    {
        // Looks the font up by its description, makes it when it is new, moves it to the back of
        // the list and selects it. The steps that drop a font come before the new one is added, so
        // the list never exceeds kKept.
        const LOGFONTW lf = font.LogFont();
        auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const Entry& e) { return SameFont(e.lf, lf); });
        if (it == fonts_.end()) {
            if (fonts_.size() >= kKept) {
                // The oldest one goes; it may be the one selected just now.
                if (GetCurrentObject(dc, OBJ_FONT) == fonts_.front().font) Release();
                DeleteObject(fonts_.front().font);
                fonts_.erase(fonts_.begin());
            }
            // A font that could not be created is kept as a null entry, so it is not tried again
            // on each draw; the text then uses the font that is already selected.
            fonts_.push_back(Entry{lf, CreateFontIndirectW(&lf)});
            it = fonts_.end() - 1;
        } else if (it != fonts_.end() - 1) {
            std::rotate(it, it + 1, fonts_.end());  // most recently used last
            it = fonts_.end() - 1;
        }
        if (!it->font) return;
        // Moving to another device context first restores the old one. Release also clears
        // original_, so the next SelectObject records the font of the new context.
        if (dc_ != dc) {
            Release();
            dc_ = dc;
        }
        // The device context is asked, not a remembered value, since measuring goes through the
        // canvas of the same surface and may select a font of its own there.
        if (GetCurrentObject(dc, OBJ_FONT) == it->font) return;
        const HGDIOBJ before = SelectObject(dc, it->font);
        // Only the first font replaced is remembered. Later ones can come from this cache and may
        // be deleted, so they must not be restored.
        if (!original_ && before) original_ = before;
    }
    // Puts the device context's own font back (before the surface or a font goes away).
    void Release()
    {
        if (dc_ && original_) SelectObject(dc_, original_);
        dc_ = nullptr;
        original_ = nullptr;
    }
private:
    struct Entry {
        LOGFONTW lf;
        HFONT font;
    };
    // Descriptions that agree in these fields share one font, so a LOGFONTW field that TFont lets
    // vary has to be compared here as well.
    static bool SameFont(const LOGFONTW& a, const LOGFONTW& b)
    {
        return a.lfHeight == b.lfHeight && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
               a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
               a.lfQuality == b.lfQuality && std::wcsncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
    }
    static constexpr size_t kKept = 8;
    // Ordered from least to most recently used: the front is evicted first and the back is the
    // font asked for last.
    std::vector<Entry> fonts_;
    HDC dc_ = nullptr;
    HGDIOBJ original_ = nullptr;
};

TTextFonts& TextFonts()
{
    static thread_local TTextFonts fonts;
    return fonts;
}

// Glyph coverage of the text: white text on opaque black in the top-left part of the shared work
// surface, the size of the visible part of Rect, laid out as if the whole Rect were there. The work
// surface and its font are kept between calls (it only grows), so a text draw makes no new DIB.
// Only the part the previous text inked is blackened again, and Ink receives the part of the
// visible area this text can have inked (the system's bounds of the drawing, or the whole area
// when the system does not report them); outside Ink the area is black.
bool TextCoverage(const TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text,
                  unsigned format, RECT& vis, RECT& ink)
{
    // Vis and Ink mean something only when the result is true. Vis is in the coordinates of Dst,
    // while Ink counts from the top-left corner of Vis, which is the origin of the work surface.
    if (GetRectWidth(rect) <= 0 || GetRectHeight(rect) <= 0 || text.empty()) return false;
    vis = Intersect(rect, dst.ClipRect());
    if (vis.right <= vis.left || vis.bottom <= vis.top) return false;
    TBitmap32& work = TextWorkSurface();
    const int w = vis.right - vis.left, h = vis.bottom - vis.top;
    if (work.Width() < w || work.Height() < h) {
        TextFonts().Release();  // the surface's device context goes with the old size
        // Each side grows on its own: a surface of 100 x 20 asked for 50 x 40 becomes 100 x 40.
        work.SetSize(std::max(w, work.Width()), std::max(h, work.Height()));
        work.ResetClipRect();
        // Nothing is assumed about the pixels after a resize, so the whole surface counts as inked
        // and is blackened just below.
        g_workInk = work.BoundsRect();
    }
    const RECT area{0, 0, w, h};
    if (g_workInk.right > g_workInk.left && g_workInk.bottom > g_workInk.top) {
        work.FillRectS(g_workInk, 0xFF000000);
        g_workInk = RECT{0, 0, 0, 0};
    }
    HDC dc = work.Handle();
    if (!dc) return false;
    static thread_local const TFont defaultFont;
    TextFonts().Select(dc, font ? *font : defaultFont);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    // The rectangle is shifted, not cropped, so alignment and wrapping follow its full size. With
    // Rect at 10..110 and the clip starting at 30, the text is laid out from -20 to 80 and its
    // first 20 pixels fall outside the surface.
    RECT tr{rect.left - vis.left, rect.top - vis.top, rect.right - vis.left, rect.bottom - vis.top};
    // A modifying format changes only this copy (with room for the ellipsis).
    static thread_local std::wstring copy;
    copy.assign(text);
    copy.resize(text.size() + 8, L'\0');
    // The text may ink the surface outside the area (it is laid out in the whole Rect): the bounds
    // the system accumulates say where, and only the area is read.
    SetBoundsRect(dc, nullptr, DCB_RESET | DCB_ENABLE);
    DrawTextExW(dc, copy.data(), static_cast<int>(text.size()), &tr, TextFormatToFlags(format), nullptr);
    // GDI may batch its calls; the flush makes sure the glyphs are in the bitmap before its pixels
    // are read directly.
    GdiFlush();
    RECT b{0, 0, 0, 0};
    // DCB_SET is made of two bits, one of which is DCB_RESET, so the outcome is told by comparing
    // the masked value and not by testing a single bit.
    const UINT got = GetBoundsRect(dc, &b, DCB_RESET) & DCB_SET;
    SetBoundsRect(dc, nullptr, DCB_DISABLE);
    if (got == DCB_SET) {
        // The record covers ink on the entire surface, also outside the area, because a later and
        // larger text could otherwise pick up leftovers. Ink is cut to the area the caller may
        // read.
        g_workInk = Intersect(b, work.BoundsRect());
        ink = Intersect(b, area);
    } else if (got == DCB_RESET) {
        ink = RECT{0, 0, 0, 0};  // nothing was drawn
    } else {
        g_workInk = work.BoundsRect();  // no bounds from the system: the whole surface may be inked
        ink = area;
    }
    return true;
}

// Smoothed glyphs can have different values per channel, so the strongest one counts: red 64,
// green 128 and blue 192 give 192. The alpha of the mask is ignored, as GDI text output does not
// maintain it.
inline unsigned Coverage(TColor32 m)
{
    const unsigned r = RedOf(m), g = GreenOf(m), b = BlueOf(m);
    const unsigned rg = r > g ? r : g;
    return rg > b ? rg : b;
}

// One pixel of a text draw: the font colour Rgb merged over D with the coverage of mask pixel M.
inline void MergeCoverage(TColor32& d, TColor32 m, TColor32 rgb)
{
    const unsigned cov = Coverage(m);
    // The coverage is put in with OR, so Rgb must arrive with its alpha byte at zero.
    if (cov) d = classlib::MergePixel(rgb | (cov << 24), d);
}

// Merges the font colour Rgb over D[0..N) by the coverage of M[0..N).
void MergeCoverageRow(TColor32* d, const TColor32* m, int n, TColor32 rgb)
{
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time where all four lie on opaque pixels (a row of a list nearly always
    // does). There the merge is, per channel, (f * c + b * (255 - c) + 127) / 255 with coverage c
    // (the same value the merge over an opaque pixel gives; c = 0 leaves the pixel as it was and
    // c = 255 gives the font colour), and the division by 255 of v <= 65407 is
    // (v + 1 + (v >> 8)) >> 8. Four pixels without any coverage are left alone.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(static_cast<int>(0x00FFFFFFu));
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i full = _mm_set1_epi16(255), half = _mm_set1_epi16(127), one = _mm_set1_epi16(1);
    // The font colour gets alpha 255 here. Since the target pixels are opaque too, the alpha
    // channel runs through the same formula and comes out as 255.
    const __m128i f = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(rgb | 0xFF000000u)), zero);
    for (; x + 4 <= n; x += 4) {
        const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
        // The mask's alpha byte is left out of the test, because the black background is opaque
        // and would never compare as zero.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(mv, colour), zero)) == 0xFFFF) continue;
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        // One pixel that is not opaque sends the whole group of four through the scalar merge,
        // which handles any target alpha.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(dv, alpha), alpha)) != 0xFFFF) {
            for (int k = x; k < x + 4; ++k) MergeCoverage(d[k], m[k], rgb);
            continue;
        }
        // Coverage: the largest of blue, green and red, in the low byte of each pixel, then
        // copied into all four bytes.
        __m128i c = _mm_max_epu8(_mm_max_epu8(mv, _mm_srli_epi32(mv, 8)), _mm_srli_epi32(mv, 16));
        // The shifts also moved neighbouring channels into the higher bytes; only the low byte
        // holds the maximum of the three colours.
        c = _mm_and_si128(c, low);
        c = _mm_or_si128(c, _mm_slli_epi32(c, 8));
        c = _mm_or_si128(c, _mm_slli_epi32(c, 16));
        auto merge = [&](__m128i b, __m128i cov) {
            // The sum is at most 255 * 255 + 127 = 65152, so it fits an unsigned 16-bit lane. With
            // f = 200, b = 100 and c = 128 it is 25600 + 12700 + 127 = 38427, and (38427 + 1 +
            // 150) >> 8 gives 150, the same as 38427 / 255 rounded down.
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(f, cov), _mm_mullo_epi16(b, _mm_sub_epi16(full, cov))), half);
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sum, one), _mm_srli_epi16(sum, 8)), 8);
        };
        const __m128i lo = merge(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi = merge(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(c, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
#endif
    // Takes the up to three pixels left over, or the whole row when SSE2 is not compiled in.
    for (; x < n; ++x) MergeCoverage(d[x], m[x], rgb);
}
}  // namespace

// One surface per thread, shared by drawing and measuring, so its pixels last only until the next
// text call. Whoever resizes it must first call TextFonts().Release() and then mark the whole
// surface in g_workInk.
TBitmap32& TextWorkSurface()
{
    static thread_local TBitmap32 work;
    return work;
}

SIZE TextExtentOf(const TFont* font, const std::wstring& text)
{
    TBitmap32& work = TextWorkSurface();
    // Measuring needs a device context, which an empty bitmap cannot provide, so a small surface
    // is made. A later draw enlarges it if necessary.
    if (work.Empty()) {
        TextFonts().Release();
        work.SetSize(64, 32);
        g_workInk = work.BoundsRect();
    }
    classlib::TCanvas& c = work.Canvas();
    // The canvas keeps its font between calls, so a null Font must set the default explicitly;
    // otherwise the font measured before would still apply.
    if (font) c.Font = *font;
    else c.Font = TFont();
    return c.TextExtent(text);
}

int WrappedTextHeight(const TFont* font, const std::wstring& text, int width)
{
    // Called for its side effects alone: it makes the surface if there is none and puts the font
    // into the canvas.
    TextExtentOf(font, L"");   // the work surface and its font, as for one line
    classlib::TCanvas& c = TextWorkSurface().Canvas();
    std::wstring t = text;
    // DT_CALCRECT draws nothing and yields the height of the wrapped lines. A width below 1 is
    // raised to 1, so the layout always has a usable width.
    RECT r{0, 0, std::max(width, 1), 0};
    return c.DrawText(t, r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_LEFT);
}

// The limit counts UTF-16 units and leaves out the ellipsis: "ABCDE" with a limit of 3 becomes
// "ABC" plus the ellipsis, four units in all. Cutting through a surrogate pair drops its first
// half too, so no broken character remains.
std::wstring BoundedCaption(const std::wstring& text, size_t maxChars)
{
    if (text.size() <= maxChars) return text;
    size_t n = maxChars;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;  // a high surrogate without its pair
    return text.substr(0, n) + L"\x2026";
}

// Half the work area, held between 120 and 600: 1000 gives 500, 1920 gives 600 and 200 gives 120.
int MaxMenuCaptionWidth(int workAreaWidth) { return std::max(120, std::min(600, workAreaWidth / 2)); }

UINT TextFormatToFlags(unsigned format)
{
    // The position in this table is the bit number in Format, so the order must not change. Bits 2
    // and 14, for example, give DT_CENTER and DT_SINGLELINE. DT_LEFT and DT_TOP are zero and add
    // nothing.
    static const UINT flags[18] = {DT_BOTTOM,       DT_CALCRECT,     DT_CENTER,  DT_EDITCONTROL,      DT_END_ELLIPSIS,
                                   DT_PATH_ELLIPSIS, DT_EXPANDTABS,  DT_EXTERNALLEADING, DT_LEFT,  DT_MODIFYSTRING,
                                   DT_NOCLIP,       DT_NOPREFIX,     DT_RIGHT,   DT_RTLREADING,       DT_SINGLELINE,
                                   DT_TOP,          DT_VCENTER,      DT_WORDBREAK};
    UINT out = 0;
    for (int i = 0; i < 18; ++i)
        if (format & (1u << i)) out |= flags[i];
    return out;
}

namespace {
// Shared by all threads and called before any clipping, so it also hears of text that ends up
// invisible. A visible glow text is reported twice, since its last step is an ordinary text draw.
TTextDrawWatcher gTextDrawWatcher = nullptr;
}

void SetTextDrawWatcher(TTextDrawWatcher watcher) { gTextDrawWatcher = watcher; }

void DrawTextOnBmp32(TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text, unsigned format)
{
    if (gTextDrawWatcher) gTextDrawWatcher(font, rect, text, format);
    RECT vis, ink;
    if (!TextCoverage(dst, font, rect, text, format, vis, ink)) return;
    const TBitmap32& mask = TextWorkSurface();
    // The alpha byte is cleared because the merge puts the coverage there.
    TColor32 rgb = classlib::Color32(font ? font->Color() : TFont().Color()) & 0x00FFFFFF;
    // Ink counts from the corner of Vis, so the target adds vis.left and vis.top while the mask is
    // read without them. Rows and columns outside Ink are black and need no visit.
    for (int y = ink.top; y < ink.bottom; ++y)
        MergeCoverageRow(dst.ScanLine(vis.top + y) + vis.left + ink.left, mask.ScanLine(y) + ink.left, ink.right - ink.left, rgb);
}

void DrawGlowTextOnBmp32(TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text,
                         unsigned format, TColor glowColor, int radius)
{
    if (gTextDrawWatcher) gTextDrawWatcher(font, rect, text, format);
    RECT vis, ink;
    if (!TextCoverage(dst, font, rect, text, format, vis, ink)) return;
    const TBitmap32& mask = TextWorkSurface();
    const int w = vis.right - vis.left, h = vis.bottom - vis.top;
    // The halo: the glyph coverage as alpha of the glow colour, blurred with clamped edges.
    TBitmap32 glow(w, h), halo(w, h);
    TColor32 g = classlib::Color32(glowColor) & 0x00FFFFFF;
    // The glow bitmaps are as large as the visible part of Rect, so the halo ends at its edges. A
    // caller who wants the full halo has to leave room around the text.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) glow.SetPixel(x, y, g | (Coverage(mask.Pixel(x, y)) << 24));
    TKelmGaussianFilter filter(static_cast<float>(std::max(radius, 1)));
    // Clamping keeps ink at one edge from reappearing at the opposite one, as it would with
    // wrapping.
    filter.EdgeMode = 1;
    filter.Apply(&glow, &halo);
    for (int y = 0; y < halo.Height(); ++y) {
        TColor32* d = dst.ScanLine(vis.top + y) + vis.left;
        for (int x = 0; x < halo.Width(); ++x) {
            // Only the blurred alpha is used; the colour is put back exactly, so rounding in the
            // blur cannot shift it.
            TColor32 p = (halo.Pixel(x, y) & 0xFF000000) | g;
            if (AlphaOf(p)) d[x] = classlib::MergePixel(p, d[x]);
        }
    }
    // The text comes last so that it lies on top of its halo. This call blackens and refills the
    // work surface that Mask refers to.
    DrawTextOnBmp32(dst, font, rect, text, format);
}

void DrawGlowTextOnCanvas(classlib::TCanvas& canvas, const TFont* font, const RECT& rect, const std::wstring& text,
                          unsigned format, TColor glowColor, int radius)
{
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    HDC dc = canvas.Handle();
    if (!dc || w <= 0 || h <= 0) return;
    // A device context carries no alpha: the pixels read back are taken as opaque.
    TBitmap32 work(w, h);
    // The background is read first because the glow has to be merged over it. If it cannot be
    // read, the canvas stays as it was.
    if (!BitBlt(work.Handle(), 0, 0, w, h, dc, rect.left, rect.top, SRCCOPY)) return;
    GdiFlush();
    for (int y = 0; y < h; ++y) {
        TColor32* p = work.ScanLine(y);
        for (int x = 0; x < w; ++x) p[x] |= 0xFF000000;
    }
    DrawGlowTextOnBmp32(work, font, RECT{0, 0, w, h}, text, format, glowColor, radius);
    GdiFlush();
    BitBlt(dc, rect.left, rect.top, w, h, work.Handle(), 0, 0, SRCCOPY);
}

// GDI painting does not maintain alpha, so a copy taken before it shows what was painted: a pixel
// that differs becomes opaque. A pixel painted in exactly its old value keeps its old alpha, and
// bitmaps of different sizes are left alone.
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

// Scales colour and alpha together, which suits premultiplied pixels. Colours round to the nearest
// and alpha rounds down: with Alpha 128 a colour of 101 becomes 51, but an alpha of 101 becomes
// 50.
void FadeRect(TBitmap32& bmp, const RECT& rect, int alpha)
{
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == 255) return;   // every pixel stays as it is
    RECT r = Intersect(rect, bmp.BoundsRect());
    const unsigned a = static_cast<unsigned>(alpha);
    for (int y = r.top; y < r.bottom; ++y) {
        TColor32* p = bmp.ScanLine(y);
        for (int x = r.left; x < r.right; ++x) {
            TColor32 c = p[x];
            // alpha x v / 255 rounded to the nearest: it never lies half-way (2 x alpha x v is even,
            // 255 x an odd number odd), so rounding half up in whole numbers gives the same.
            auto f = [a](unsigned v) { return (2 * a * v + 255) / 510; };
            p[x] = Color32Of(f(RedOf(c)), f(GreenOf(c)), f(BlueOf(c)), a * AlphaOf(c) / 255);
        }
    }
}

// Replaces the alpha without touching the colours, so the pixels come out with straight alpha. It
// is limited by the clip rectangle, whereas FadeRect goes by the bounds.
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
// Opaque pixels are returned as they are, and pixels with alpha 0 become zero in all channels.
inline TColor32 Premul(TColor32 c)
{
    unsigned a = AlphaOf(c);
    if (a == 255) return c;
    const std::uint8_t* t = BlendTable[a];
    return Color32Of(t[RedOf(c)], t[GreenOf(c)], t[BlueOf(c)], a);
}
}  // namespace

// Expects straight alpha and must run once per picture: a second pass would multiply the colours
// by alpha again and darken translucent pixels.
void PremultiplyAlpha(TBitmap32& bmp)
{
    if (bmp.Empty()) return;
    TColor32* p = bmp.Bits();
    const size_t n = static_cast<size_t>(bmp.Width()) * bmp.Height();
    for (size_t i = 0; i < n; ++i) p[i] = Premul(p[i]);
}

void PremultiplyAlphaRect(TBitmap32& bmp, const RECT& rect)
{
    // A rectangle wider or higher than the bitmap is refused as a whole. One that fits in size but
    // sticks out over an edge is cut to the bitmap and processed.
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
    // The loops go one cell past the whole tiles to cover a remainder: a source 10 wide in a
    // rectangle 25 wide gives cells of 10, 10 and 5. When the size divides evenly, the extra cell
    // is empty and skipped.
    for (int r = 0; r <= GetRectHeight(rect) / sh; ++r)
        for (int c = 0; c <= GetRectWidth(rect) / sw; ++c) {
            RECT t{rect.left + c * sw, rect.top + r * sh, rect.left + (c + 1) * sw, rect.top + (r + 1) * sh};
            t.right = std::min(t.right, rect.right);
            t.bottom = std::min(t.bottom, rect.bottom);
            if (t.right <= t.left || t.bottom <= t.top) continue;
            // The entire source is drawn into each cell, so a shortened last cell shows it
            // squeezed and not cropped.
            dst.Draw(t, src.BoundsRect(), src);
        }
}

// The weights add up to 1, so a grey keeps its value, while full green gives 0.59 * 255 = 150.45,
// rounded to 150.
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

// Gives the hue in degrees from 0 up to but not including 360, and saturation and lightness in
// percent. Pure blue gives 240, 100 and 50. A grey has no hue, and reports 0 for both hue and
// saturation.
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
        // A red maximum with more blue than green gives a negative hue, which is brought round the
        // circle: (255, 0, 128) ends near 330 degrees.
        if (h < 0) h += 1;
    }
    h *= 360;
    s *= 100;
    l *= 100;
}

// Starts from the pure hue, pulls it towards the middle grey 128 as saturation falls, then towards
// white or black by lightness. Hue 0, saturation 50, lightness 50 gives (192, 64, 64); lightness
// 75 turns that into (224, 160, 160). The results are rounded after each stage, so joining the
// stages would change some colours.
void HSLToRGB(int& r, int& g, int& b, double h, double s, double l)
{
    r = g = b = 0;
    // Values out of range give black. Written as a negated test, it catches NaN as well, since
    // comparisons with NaN are false.
    if (!(h >= 0 && h < 360 && s >= 0 && s <= 100 && l >= 0 && l <= 100)) return;
    double R, G, B;
    // Each sixth of the circle moves one channel between 0 and 255, and 4.25 is 255 / 60.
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

// Takes hue and saturation from Color and lightness from the pixel, so black stays black and white
// stays white. The pixels are three bytes each in the order blue, green, red, while a TColor has
// red in its lowest byte.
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
            // The luminance is taken before the loop below overwrites the channels it is computed
            // from.
            int Y = Luminance(p[2], p[1], p[0]);
            // The two weights, 255 - Amount and Amount + 1, add up to 256. With Amount 127, a
            // channel of 200 and luminance 100 give 100 + 50 = 150; with Amount 255 only the
            // luminance remains.
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(
                    std::clamp(RoundEven(p[k] / 256.0 * (255 - amount)) + RoundEven(Y / 256.0 * (amount + 1)), 0, 255));
        }
    }
}

// The image is a strip of Count equally wide cells: at 96 pixels and three cells, index 1 copies
// columns 32 to 63. A width that does not divide evenly gives null. An image without an alpha
// channel receives one in place, so the caller's picture is changed.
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
            // The given alpha scales the pixel's own and does not replace it: 128 on 200 gives
            // 100. The pixel must be stored before the tint, which reads its lightness from the
            // scan line.
            out->SetPixel(x, y, (p & 0x00FFFFFF) | (static_cast<TColor32>(alpha * AlphaOf(p) / 255) << 24));
            if (color != classlib::clNone) TintPixel(out->Scanline(y), x, color);
        }
    return out;
}

// ---- kernel and blur ----

void TKelmKernel::SetData(int width, int height, const std::vector<float>& data)
{
    // The checks come before any member is changed, so a kernel that throws here keeps its former
    // data. Surplus values in Data are not copied.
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

// Builds one row of weights that serves both directions, because a Gaussian can be applied along
// rows and then along columns. Radius 2.5 gives seven weights, the outer two zero as they lie
// beyond the radius. Radius 0 gives the single weight 1, which leaves colours unchanged.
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
    // Dividing by the sum makes the weights add up to 1, so an even area keeps its brightness; any
    // constant factor in the weights cancels out here.
    for (float& v : w) v = static_cast<float>(v / sum);
    return std::make_unique<TKelmKernel>(n, 1, w);
}

void TKelmGaussianFilter::SetRadius(float radius)
{
    radius_ = radius;
    // Blurring reads the kernel and not the radius, so the two have to change together.
    kernel_ = BuildKernel(radius);
}

// Filters each row and writes it out as a column. In and Out must be different buffers, with Out
// already as large as In, since results are written while the source is still being read.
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
                // Position -2 in a row of 10 reads pixel 0 when clamped and pixel 8 when wrapped.
                // The loops step repeatedly because the kernel may be wider than several rows
                // together.
                if (EdgeMode == 1) i = std::clamp(i, 0, rowLen - 1);
                else {
                    while (i < 0) i += rowLen;
                    while (i >= rowLen) i -= rowLen;
                }
                std::uint32_t p = src[i];
                // Each channel is averaged separately, without weighting colours by alpha, so the
                // colour stored in transparent pixels also counts.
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

// Each pass transposes, so the second one, with width and height swapped, brings the picture
// upright again. The source is copied beforehand and the target written at the end, so both may be
// the same bitmap. Bitmaps of different sizes are ignored without an error.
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

// ---- PNG slicing ----

namespace kelm {

namespace {
// A new colour-and-alpha image holding Rect of Src, tinted and with scaled alpha.
std::unique_ptr<TPngImage> PngPart(const TPngImage& src, const RECT& r, TColor color, int alpha)
{
    auto out = std::make_unique<TPngImage>();
    const int w = std::max(0, static_cast<int>(r.right - r.left)), h = std::max(0, static_cast<int>(r.bottom - r.top));
    out->CreateBlank(classlib::COLOR_RGBALPHA, 16, w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* line = out->Scanline(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = src.Pixel(r.left + x, r.top + y);
            // Scaling the existing alpha keeps transparent pixels transparent; 255 would change
            // nothing and is skipped.
            if (alpha != 255) p = (p & 0x00FFFFFF) | static_cast<std::uint32_t>(alpha * (p >> 24) / 255) << 24;
            out->SetPixel(x, y, p);
            if (color != classlib::clNone) TintPixel(line, x, color);
        }
    }
    return out;
}

bool HasSize(const std::unique_ptr<TPngImage>& p) { return p && p->Width() > 0 && p->Height() > 0; }

// Fills Rect of Out with Part repeated (source column and row taken modulo the part's size).
void RepeatInto(TPngImage& out, const std::unique_ptr<TPngImage>& part, int l, int t, int r, int b)
{
    // A missing or zero-size part is skipped, which also keeps the modulo below from dividing by
    // zero. The pattern starts at l and t, not at the image's origin: with l = 10 and a part 4
    // wide, column 15 shows source column 1. Pixels are copied with their alpha, not blended.
    if (!HasSize(part)) return;
    for (int y = std::max(t, 0); y < std::min(b, out.Height()); ++y)
        for (int x = std::max(l, 0); x < std::min(r, out.Width()); ++x)
            out.SetPixel(x, y, part->Pixel((x - l) % part->Width(), (y - t) % part->Height()));
}

TBitmap32 PngToBlendBitmap(const TPngImage& png)
{
    TBitmap32 b;
    png.AssignTo(b);
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
    return b;
}
}  // namespace

// Keeps both end pieces at their width and repeats the middle between them. An image 30 wide with
// cuts 10 and 20, brought to 55, has its middle piece of 10 fill columns 10 to 45, three and a
// half times.
std::unique_ptr<TPngImage> SlicePngToWidth(TPngImage& png, int cutLeft, int cutRight, int newWidth, TColor color,
                                           int alpha)
{
    const int w = png.Width();
    // The new width must hold both end pieces. Equal cuts leave no middle to repeat, so they are
    // accepted only when the new width is exactly that of the two ends.
    if (png.Empty() || alpha < 0 || alpha > 255 || cutLeft == 0 || cutRight == 0 || cutRight < cutLeft ||
        cutRight > w || newWidth < cutLeft + (w - cutRight) ||
        (cutLeft == cutRight && newWidth > cutLeft + (w - cutRight)))
        return nullptr;
    if (!png.HasAlpha()) png.CreateAlpha();
    const int h = png.Height();
    auto left = PngPart(png, RECT{0, 0, cutLeft, h}, color, alpha);
    auto mid = PngPart(png, RECT{cutLeft, 0, cutRight, h}, color, alpha);
    auto right = PngPart(png, RECT{cutRight, 0, w, h}, color, alpha);
    auto out = std::make_unique<TPngImage>();
    out->CreateBlank(classlib::COLOR_RGBALPHA, 16, newWidth, h);
    RepeatInto(*out, left, 0, 0, cutLeft, h);
    RepeatInto(*out, mid, cutLeft, 0, newWidth - (w - cutRight), h);
    RepeatInto(*out, right, newWidth - (w - cutRight), 0, newWidth, h);
    return out;
}

bool CutPngNineParts(TPngImage& png, POINT c1, POINT c2, TColor color, int alpha, TPngParts& parts)
{
    const int w = png.Width(), h = png.Height();
    // The second cut must lie strictly inside the image, so the right column and bottom row have
    // at least one pixel. The first may be 0, which leaves the left column or top row empty. Parts
    // is untouched on refusal.
    if (png.Empty() || alpha < 0 || alpha > 255 ||
        !(c1.x < c2.x && c1.y < c2.y && c1.x >= 0 && c1.y >= 0 && c2.x < w && c2.y < h))
        return false;
    if (!png.HasAlpha()) png.CreateAlpha();
    const int xs[4] = {0, static_cast<int>(c1.x), static_cast<int>(c2.x), w};
    const int ys[4] = {0, static_cast<int>(c1.y), static_cast<int>(c2.y), h};
    // The parts are numbered row by row: 0, 2, 6 and 8 are the corners, 1, 3, 5 and 7 the edges,
    // and 4 the centre. The joining and drawing functions rely on this order.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            parts[static_cast<size_t>(row * 3 + col)] =
                PngPart(png, RECT{xs[col], ys[row], xs[col + 1], ys[row + 1]}, color, alpha);
    return true;
}

std::unique_ptr<TPngImage> JoinPngNineParts(int W, int H, const TPngParts& p)
{
    for (const auto& part : p)
        if (!part) return nullptr;
    const int tlw = p[0]->Width(), tlh = p[0]->Height(), trw = p[2]->Width(), blh = p[6]->Height();
    // At least one pixel must remain between the corners: with corners 10 wide on both sides, W
    // has to be 21 or more.
    if (W < tlw + trw + 1 || H < tlh + blh + 1) return nullptr;
    auto out = std::make_unique<TPngImage>();
    out->CreateBlank(classlib::COLOR_RGBALPHA, 16, W, H);
    const int rx = W - trw, by = H - blh;
    RepeatInto(*out, p[0], 0, 0, tlw, tlh);
    RepeatInto(*out, p[2], rx, 0, W, p[2]->Height());
    RepeatInto(*out, p[6], 0, by, p[6]->Width(), H);
    RepeatInto(*out, p[8], W - p[8]->Width(), H - p[8]->Height(), W, H);
    // Edges and centre are placed by the sizes of their neighbouring parts and repeated, not
    // stretched.
    RepeatInto(*out, p[1], tlw, 0, rx, p[1]->Height());
    RepeatInto(*out, p[7], p[6]->Width(), H - p[7]->Height(), W - p[8]->Width(), H);
    RepeatInto(*out, p[3], 0, tlh, p[3]->Width(), by);
    RepeatInto(*out, p[5], W - p[5]->Width(), p[2]->Height(), W, H - p[8]->Height());
    RepeatInto(*out, p[4], p[3]->Width(), p[1]->Height(), W - p[5]->Width(), H - p[7]->Height());
    return out;
}

void TilePngHorz(TBitmap32& bmp, const TPngImage& png, const RECT& r)
{
    if (png.Empty()) return;
    // Converted once before the loop, since the same bitmap is drawn for each tile.
    const TBitmap32 pic = PngToBlendBitmap(png);
    // Tiles are stretched to the full height of the rectangle, and the last one is squeezed into
    // the width that remains: a 10 wide image over 25 pixels is drawn at widths 10, 10 and 5.
    for (int x = r.left; x < r.right; x += png.Width())
        bmp.Draw(RECT{x, r.top, std::min<int>(x + png.Width(), r.right), r.bottom}, pic.BoundsRect(), pic);
}

void TilePngVert(TBitmap32& bmp, const TPngImage& png, const RECT& r)
{
    if (png.Empty()) return;
    const TBitmap32 pic = PngToBlendBitmap(png);
    for (int y = r.top; y < r.bottom; y += png.Height())
        bmp.Draw(RECT{r.left, y, r.right, std::min<int>(y + png.Height(), r.bottom)}, pic.BoundsRect(), pic);
}

void TilePng(TBitmap32& bmp, const TPngImage& png, const RECT& r)
{
    if (png.Empty()) return;
    // Works column by column; a narrower last column passes its reduced width on, so its tiles are
    // squeezed sideways.
    for (int x = r.left; x < r.right; x += png.Width())
        TilePngVert(bmp, png, RECT{x, r.top, std::min<int>(x + png.Width(), r.right), r.bottom});
}

void DrawPngNineParts(TBitmap32& bmp, int W, int H, const TPngParts& p)
{
    bmp.SetSize(W, H);
    // Clears the alpha so that the parts merge over a transparent ground. It happens before the
    // parts are checked, so a missing one leaves a resized, transparent bitmap.
    for (int y = 0; y < bmp.Height(); ++y)
        for (int x = 0; x < bmp.Width(); ++x) bmp.SetPixel(x, y, bmp.Pixel(x, y) & 0x00FFFFFF);
    for (const auto& part : p)
        if (!part) return;
    auto at = [&](const TPngImage& png, int x, int y) {
        const TBitmap32 pic = PngToBlendBitmap(png);
        bmp.Draw(x, y, pic);
    };
    // Corners are drawn at their own size, then the edges and the centre fill the space between
    // them. Unlike in JoinPngNineParts, the parts are blended onto the bitmap and there is no
    // minimum size.
    at(*p[0], 0, 0);
    at(*p[6], 0, H - p[6]->Height());
    at(*p[2], W - p[2]->Width(), 0);
    at(*p[8], W - p[8]->Width(), H - p[8]->Height());
    TilePngHorz(bmp, *p[1], RECT{p[0]->Width(), 0, W - p[2]->Width(), p[1]->Height()});
    TilePngVert(bmp, *p[3], RECT{0, p[0]->Height(), p[3]->Width(), H - p[6]->Height()});
    TilePngVert(bmp, *p[5], RECT{W - p[5]->Width(), p[2]->Height(), W, H - p[8]->Height()});
    TilePngHorz(bmp, *p[7], RECT{p[6]->Width(), H - p[7]->Height(), W - p[8]->Width(), H});
    TilePng(bmp, *p[4], RECT{p[3]->Width(), p[1]->Height(), W - p[5]->Width(), H - p[7]->Height()});
}

}  // namespace kelm
