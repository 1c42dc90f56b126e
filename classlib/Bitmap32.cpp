/*
 * Keeps an image as 32-bit pixels and fills, combines, stretches, loads and saves it. The pixels
 * live either in a heap block or in a DIB section selected into a memory device context, and bits_
 * points at whichever is in use, so the drawing code works on both alike. Size changes go through
 * Resize; MakeDib moves the pixels from the heap into a DIB section when a handle or canvas is
 * first asked for. Pointers taken from Bits or ScanLine before such a move or a size change are
 * dead afterwards. Checked access, rectangle fills and Draw rely on clip_ lying within the bounds,
 * so cutting to it also keeps the indexes valid.
 */
#include "classlib/Bitmap32.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include "classlib/PngImage.h"

namespace classlib {

namespace {

RECT Intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// A 32-bit top-down device-independent layout of the given size (the layout of the pixel buffer).
BITMAPINFO TopDownInfo(int width, int height)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    // A negative height tells GDI that the first row in memory is the top one; a positive one
    // would turn the picture upside down.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}
}  // namespace

namespace {
// One row of an unscaled draw: opaque runs of the source are copied whole, the rest combined.
template <TColor32 (*Combine)(TColor32, TColor32)>
void CombineRow(TColor32* d, const TColor32* s, int n)
{
    // Each turn handles either a run of opaque pixels or one other pixel. With source alphas 255,
    // 255, 128, 0 the first turn copies two pixels and the next two combine one each. The rows
    // must not overlap, because of the memcpy.
    int x = 0;
    while (x < n) {
        int run = x;
        while (run < n && AlphaOf(s[run]) == 255) ++run;
        if (run > x) {
            // Merging an opaque pixel yields that pixel unchanged, so the run can be copied;
            // blending keeps the background's alpha, so there only the colour bits are taken over.
            if (Combine == MergePixel) {
                std::memcpy(d + x, s + x, static_cast<size_t>(run - x) * 4);
            } else {
                for (int i = x; i < run; ++i) d[i] = (s[i] & 0x00FFFFFF) | (d[i] & 0xFF000000);
            }
            x = run;
            continue;
        }
        d[x] = Combine(s[x], d[x]);
        ++x;
    }
}
}  // namespace

TBitmap32::~TBitmap32() { Release(); }

// Frees the canvas, the context and either kind of pixel storage, but leaves width_ and height_
// alone: the caller has to set them or be the destructor.
void TBitmap32::Release()
{
    canvas_.reset();
    if (dc_) {
        // GDI does not delete a bitmap that is still selected into a context, so the former one
        // goes back in before both are deleted.
        SelectObject(dc_, oldBmp_);
        DeleteDC(dc_);
        dc_ = nullptr;
    }
    if (dib_) {
        DeleteObject(dib_);
        dib_ = nullptr;
    }
    store_.reset();
    bits_ = nullptr;
}

// Copies the pixels into this bitmap's own storage; a device context is neither copied nor shared,
// and one this bitmap already has stays in use or is remade by SetSize.
void TBitmap32::Assign(const TBitmap32& o)
{
    if (this == &o) return;
    SetSize(o.width_, o.height_);
    if (!Empty()) std::memcpy(bits_, o.bits_, static_cast<size_t>(width_) * height_ * 4);
    DrawMode = o.DrawMode;
    CombineMode = o.CombineMode;
    Resampler = o.Resampler;
    OuterColor = o.OuterColor;
    // Comes after SetSize, which may set the clip to the bounds; the sizes are equal by now, so
    // the source's clip fits here too.
    clip_ = o.clip_;
}

void TBitmap32::SetSize(int w, int h) { Resize(w, h, dc_ != nullptr); }

void TBitmap32::SetSizeWithDib(int w, int h) { Resize(w, h, true); }

// Negative sides count as 0. An unchanged size keeps the pixels and at most moves them into a DIB
// section; otherwise the old storage is released before the new is made, so the old pixels are
// gone even if the allocation fails.
void TBitmap32::Resize(int w, int h, bool withDib)
{
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (w == width_ && h == height_ && (bits_ || w == 0 || h == 0)) {
        if (withDib) EnsureDib();
        return;
    }
    // Release destroys the canvas, so its font is carried over to the canvas made at the end.
    TFont keepFont;
    bool hadCanvas = static_cast<bool>(canvas_);
    if (hadCanvas) keepFont = canvas_->Font;
    Release();
    // MakeDib reads the size from these fields, so they are set before it is called.
    width_ = w;
    height_ = h;
    // A new DIB section comes zeroed from the system, as the allocator's block does.
    if (w > 0 && h > 0 && !(withDib && MakeDib(false))) {
        // Reached when no DIB section is wanted or when making one failed: the bitmap then still
        // works from the heap, without a context.
        store_.reset(static_cast<TColor32*>(std::calloc(static_cast<size_t>(w) * h, sizeof(TColor32))));
        if (!store_) {
            // Leaves a consistent empty bitmap behind before throwing, as the old pixels are
            // already released.
            width_ = height_ = 0;
            clip_ = BoundsRect();
            throw std::bad_alloc();
        }
        bits_ = store_.get();
    }
    clip_ = BoundsRect();
    if (hadCanvas) Canvas().Font = keepFont;
}

// Fills the whole bitmap, regardless of the clip rectangle.
void TBitmap32::Clear(TColor32 c)
{
    if (!Empty()) std::fill(bits_, bits_ + static_cast<size_t>(width_) * height_, c);
}

TColor32 TBitmap32::PixelS(int x, int y) const
{
    if (x < clip_.left || y < clip_.top || x >= clip_.right || y >= clip_.bottom) return OuterColor;
    return Pixel(x, y);
}

void TBitmap32::SetPixelS(int x, int y, TColor32 c)
{
    if (x < clip_.left || y < clip_.top || x >= clip_.right || y >= clip_.bottom) return;
    SetPixel(x, y, c);
}

void TBitmap32::SetClipRect(const RECT& r) { clip_ = Intersect(r, BoundsRect()); }

std::wstring TBitmap32::ResamplerClassName() const
{
    return Resampler == TResampler::rsLinear ? L"TLinearResampler" : L"TNearestResampler";
}

void TBitmap32::SetResamplerClassName(const std::wstring& name)
{
    // Any name other than the linear one, an unknown one included, selects nearest.
    Resampler = name == L"TLinearResampler" ? TResampler::rsLinear : TResampler::rsNearest;
}

void TBitmap32::FillRectS(const RECT& r, TColor32 c)
{
    RECT d = Intersect(r, clip_);
    for (int y = d.top; y < d.bottom; ++y) std::fill(ScanLine(y) + d.left, ScanLine(y) + d.right, c);
}

// The colour is the foreground and this bitmap's own CombineMode decides, unlike Draw, which goes
// by the source's modes.
void TBitmap32::FillRectTS(const RECT& r, TColor32 c)
{
    RECT d = Intersect(r, clip_);
    for (int y = d.top; y < d.bottom; ++y) {
        TColor32* p = ScanLine(y);
        for (int x = d.left; x < d.right; ++x)
            p[x] = CombineMode == TCombineMode::cmMerge ? MergePixel(c, p[x]) : BlendPixel(c, p[x]);
    }
}

// Draws a frame one pixel thick inside r: for 0,0,10,5 these are rows 0 and 4 and columns 0 and 9.
// Each edge is clipped by itself, so an edge outside the clip is missing rather than moved to its
// border. Corners are written twice, which is harmless since the pixels are replaced.
void TBitmap32::FrameRectS(const RECT& r, TColor32 c)
{
    if (r.right <= r.left || r.bottom <= r.top) return;
    FillRectS(RECT{r.left, r.top, r.right, r.top + 1}, c);
    FillRectS(RECT{r.left, r.bottom - 1, r.right, r.bottom}, c);
    FillRectS(RECT{r.left, r.top, r.left + 1, r.bottom}, c);
    FillRectS(RECT{r.right - 1, r.top, r.right, r.bottom}, c);
}

void TBitmap32::Draw(int x, int y, const TBitmap32& src)
{
    Draw(RECT{x, y, x + src.Width(), y + src.Height()}, src.BoundsRect(), src);
}

namespace {
// Bilinear sample of src at (fx, fy) restricted to rectangle s; weights applied to premultiplied
// colours so transparent neighbours do not bleed their colour.
TColor32 SampleLinear(const TBitmap32& src, const RECT& s, double fx, double fy)
{
    // Whole coordinates are pixel centres here. The rectangle must not be empty, or the clamp
    // limits would cross; Draw returns early in that case.
    fx = std::clamp(fx, static_cast<double>(s.left), static_cast<double>(s.right - 1));
    fy = std::clamp(fy, static_cast<double>(s.top), static_cast<double>(s.bottom - 1));
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    int x1 = std::min(x0 + 1, static_cast<int>(s.right - 1)), y1 = std::min(y0 + 1, static_cast<int>(s.bottom - 1));
    double wx = fx - x0, wy = fy - y0;
    double acc[4] = {0, 0, 0, 0};
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
    const double wxs[2] = {1 - wx, wx}, wys[2] = {1 - wy, wy};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            double w = wxs[i] * wys[j];
            if (w == 0) continue;
            TColor32 p = src.Pixel(xs[i], ys[j]);
            // Weighting colour by alpha: halfway between opaque red and a fully transparent pixel
            // the alpha sum is 127.5 and the red sum 255 * 127.5, which gives full red with alpha
            // 128.
            double a = AlphaOf(p) * w;
            acc[0] += a;
            acc[1] += RedOf(p) * a;
            acc[2] += GreenOf(p) * a;
            acc[3] += BlueOf(p) * a;
        }
    // With no alpha at all there is no colour to recover, and the division below would be by zero.
    if (acc[0] <= 0) return 0;
    auto c = [&](double v) { return static_cast<unsigned>(std::clamp(std::lround(v / acc[0]), 0L, 255L)); };
    return Color32Of(c(acc[1]), c(acc[2]), c(acc[3]), static_cast<unsigned>(std::clamp(std::lround(acc[0]), 0L, 255L)));
}
}  // namespace

void TBitmap32::Draw(const RECT& dst, const RECT& srcRectIn, const TBitmap32& src)
{
    if (Empty() || src.Empty()) return;
    // Only the set of readable pixels is cut here; the scale below comes from the uncut
    // rectangles, so clipping never shifts or stretches the picture.
    RECT s = Intersect(srcRectIn, src.ClipRect());
    int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    int sw = srcRectIn.right - srcRectIn.left, sh = srcRectIn.bottom - srcRectIn.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || s.right <= s.left || s.bottom <= s.top) return;
    RECT d = Intersect(dst, clip_);
    if (d.right <= d.left || d.bottom <= d.top) return;
    const bool same = dw == sw && dh == sh;
    const bool opaque = src.DrawMode == TDrawMode::dmOpaque;
    const bool merge = src.CombineMode == TCombineMode::cmMerge;
    // A bitmap drawn onto itself takes the pixel loop below, as memcpy must not be given
    // overlapping ranges.
    if (same && &src != this) {
        // Unscaled: whole rows of the part that lies inside both the source and the clip.
        const int x0 = std::max<int>(d.left, dst.left + (s.left - srcRectIn.left));
        const int x1 = std::min<int>(d.right, dst.left + (s.right - srcRectIn.left));
        const int y0 = std::max<int>(d.top, dst.top + (s.top - srcRectIn.top));
        const int y1 = std::min<int>(d.bottom, dst.top + (s.bottom - srcRectIn.top));
        if (x1 <= x0 || y1 <= y0) return;
        const int n = x1 - x0;
        // Columns cut off at the left are skipped in the source as well: with dst.left -3, a clip
        // from 0 and a source from 0, x0 is 0 and sx is 3.
        const int sx = srcRectIn.left + (x0 - dst.left);
        for (int y = y0; y < y1; ++y) {
            TColor32* line = ScanLine(y) + x0;
            const TColor32* from = src.ScanLine(srcRectIn.top + (y - dst.top)) + sx;
            if (opaque) std::memcpy(line, from, static_cast<size_t>(n) * 4);
            else if (merge) CombineRow<MergePixel>(line, from, n);
            else CombineRow<BlendPixel>(line, from, n);
        }
        return;
    }
    // Source column for each destination column (nearest and 1:1).
    std::vector<int> colMap(static_cast<size_t>(d.right - d.left));
    for (int x = d.left; x < d.right; ++x) {
        long long rel = x - dst.left;
        // Takes the source pixel under the centre of the destination pixel, in 64-bit integers to
        // avoid overflow. Shrinking 4 columns to 2 picks 1 and 3; stretching 2 to 4 picks 0, 0, 1,
        // 1.
        colMap[x - d.left] = static_cast<int>(srcRectIn.left + (same ? rel : ((2 * rel + 1) * sw) / (2LL * dw)));
    }
    for (int y = d.top; y < d.bottom; ++y) {
        long long rely = y - dst.top;
        int sy = static_cast<int>(srcRectIn.top + (same ? rely : ((2 * rely + 1) * sh) / (2LL * dh)));
        // Destination pixels whose source lies outside the readable part stay as they are.
        if (sy < s.top || sy >= s.bottom) continue;
        TColor32* line = ScanLine(y);
        for (int x = d.left; x < d.right; ++x) {
            int sx = colMap[x - d.left];
            if (sx < s.left || sx >= s.right) continue;
            TColor32 p;
            if (same || src.Resampler == TResampler::rsNearest) {
                p = src.Pixel(sx, sy);
            } else {
                // The halves convert between pixel edges and centres: stretching 2 columns to 4,
                // destination column 1 gives 1.5 * 2 / 4 - 0.5 = 0.25, so three quarters of pixel
                // 0 and one quarter of pixel 1.
                double fx = srcRectIn.left + (x - dst.left + 0.5) * sw / dw - 0.5;
                double fy = srcRectIn.top + (y - dst.top + 0.5) * sh / dh - 0.5;
                p = SampleLinear(src, s, fx, fy);
            }
            if (opaque) line[x] = p;
            else line[x] = merge ? MergePixel(p, line[x]) : BlendPixel(p, line[x]);
        }
    }
}

void TBitmap32::DrawTo(HDC dc, int x, int y) const
{
    DrawTo(dc, RECT{x, y, x + width_, y + height_});
}

void TBitmap32::DrawTo(HDC dc, const RECT& r) const
{
    if (Empty() || !dc) return;
    BITMAPINFO bi = TopDownInfo(width_, height_);
    StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, width_, height_, bits_, &bi,
                  DIB_RGB_COLORS, SRCCOPY);
}

void TBitmap32::EnsureDib()
{
    if (dc_ || Empty()) return;
    MakeDib(true);
}

// The fields change only once both the DIB section and the context exist, so a failure leaves the
// bitmap as it was.
bool TBitmap32::MakeDib(bool copyPixels)
{
    BITMAPINFO bi = TopDownInfo(width_, height_);
    void* p = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (!dib || !p) {
        if (dib) DeleteObject(dib);
        return false;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(dib);
        return false;
    }
    // Must precede the reset of store_ below, which frees the block bits_ still points to.
    if (copyPixels && bits_) std::memcpy(p, bits_, static_cast<size_t>(width_) * height_ * 4);
    dib_ = dib;
    dc_ = dc;
    oldBmp_ = SelectObject(dc_, dib_);
    bits_ = static_cast<TColor32*>(p);
    store_.reset();
    return true;
}

HDC TBitmap32::Handle()
{
    EnsureDib();
    // GDI may hold back drawing calls in a batch; flushing completes them, so the pixels in memory
    // are up to date.
    if (dc_) GdiFlush();
    return dc_;
}

HBITMAP TBitmap32::BitmapHandle()
{
    EnsureDib();
    return dib_;
}

TCanvas& TBitmap32::Canvas()
{
    if (!canvas_) canvas_ = std::make_unique<TCanvas>();
    // Set on every call, because the context may have been made since the last one. The returned
    // reference lasts until the size changes, as Release destroys the canvas.
    canvas_->SetHandle(Handle());
    return *canvas_;
}

std::string TBitmap32::SaveToData() const
{
    if (Empty()) return {};
    std::string out(8 + static_cast<size_t>(width_) * height_ * 4, '\0');
    std::int32_t w = width_, h = height_;
    std::memcpy(&out[0], &w, 4);
    std::memcpy(&out[4], &h, 4);
    std::memcpy(&out[8], bits_, static_cast<size_t>(width_) * height_ * 4);  // B G R A in memory
    return out;
}

// All checks come before SetSize, so refused data leaves the bitmap untouched. The length must
// match exactly: a 2 by 1 picture takes 8 + 8 = 16 bytes.
bool TBitmap32::LoadFromData(const std::string& data)
{
    if (data.size() < 8) return false;
    std::int32_t w, h;
    std::memcpy(&w, data.data(), 4);
    std::memcpy(&h, data.data() + 4, 4);
    if (w < 0 || h < 0 || (w > 0 && h > kMaxImageSide) || w > kMaxImageSide ||
        data.size() != 8 + static_cast<size_t>(w) * static_cast<size_t>(h) * 4)
        return false;
    SetSize(w, h);
    if (!Empty()) std::memcpy(bits_, data.data() + 8, static_cast<size_t>(w) * h * 4);
    return true;
}

bool TBitmap32::LoadFromFile(const std::wstring& fileName)
{
    size_t dot = fileName.find_last_of(L'.');
    std::wstring ext = dot == std::wstring::npos ? L"" : fileName.substr(dot);
    for (auto& ch : ext) ch = static_cast<wchar_t>(towlower(ch));
    if (ext == L".png") {
        TPngImage png;
        if (!png.LoadFromFile(fileName)) return false;
        png.AssignTo(*this);
        return true;
    }
    HBITMAP hb = static_cast<HBITMAP>(LoadImageW(nullptr, fileName.c_str(), IMAGE_BITMAP, 0, 0,
                                                 LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!hb) return false;
    BITMAP bm{};
    GetObjectW(hb, sizeof(bm), &bm);
    bool ok = false;
    if (bm.bmWidth > 0 && bm.bmHeight > 0 && bm.bmWidth <= kMaxImageSide && bm.bmHeight <= kMaxImageSide) {
        SetSize(bm.bmWidth, bm.bmHeight);
        // Asking for this layout makes GetDIBits convert any colour depth and row order straight
        // into bits_, which SetSize has just given the matching size.
        BITMAPINFO bi = TopDownInfo(width_, height_);
        HDC sdc = GetDC(nullptr);
        ok = GetDIBits(sdc, hb, 0, static_cast<UINT>(height_), bits_, &bi, DIB_RGB_COLORS) != 0;
        ReleaseDC(nullptr, sdc);
        // Bitmaps without alpha come back with alpha 0: such pictures are opaque.
        if (ok && bm.bmBitsPixel != 32)
            for (size_t i = 0; i < static_cast<size_t>(width_) * height_; ++i) bits_[i] |= 0xFF000000;
    }
    DeleteObject(hb);
    return ok;
}

}  // namespace classlib
