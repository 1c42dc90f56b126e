// A 32-bit bitmap with straight (not premultiplied) alpha: pixel $AARRGGBB, rows top to bottom.
// Draw modes opaque (copy) and blend; combine modes blend and merge; a clip rectangle; nearest or
// linear stretching; a device context for GDI text and for handing the pixels to the system.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "classlib/Graphics.h"

namespace classlib {

using TColor32 = std::uint32_t;

inline constexpr std::uint8_t AlphaOf(TColor32 c) { return static_cast<std::uint8_t>(c >> 24); }
inline constexpr std::uint8_t RedOf(TColor32 c) { return static_cast<std::uint8_t>(c >> 16); }
inline constexpr std::uint8_t GreenOf(TColor32 c) { return static_cast<std::uint8_t>(c >> 8); }
inline constexpr std::uint8_t BlueOf(TColor32 c) { return static_cast<std::uint8_t>(c); }
inline constexpr TColor32 Color32Of(unsigned r, unsigned g, unsigned b, unsigned a = 255)
{
    return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

enum class TDrawMode { dmOpaque, dmBlend };
enum class TCombineMode { cmBlend, cmMerge };
enum class TResampler { rsNearest, rsLinear };

// Combining one foreground pixel over a background pixel.
//  cmBlend: colour := B + (F - B) * Fa / 255; the background's alpha is kept.
//  cmMerge: the two translucent layers merged ("over"): Ra := Fa + Ba * (255 - Fa) / 255,
//           colour := (F * Fa + B * Ba * (255 - Fa) / 255) / Ra.
// (Inline: text and bitmap drawing combine whole areas pixel by pixel.)
inline constexpr unsigned Div255(unsigned v) { return (v + 127) / 255; }  // rounded v / 255 for v <= 255*255
inline TColor32 BlendPixel(TColor32 f, TColor32 b)
{
    unsigned fa = AlphaOf(f);
    if (fa == 0) return b;
    if (fa == 255) return (f & 0x00FFFFFF) | (b & 0xFF000000);
    unsigned ia = 255 - fa;
    unsigned r = Div255(RedOf(f) * fa + RedOf(b) * ia);
    unsigned g = Div255(GreenOf(f) * fa + GreenOf(b) * ia);
    unsigned bl = Div255(BlueOf(f) * fa + BlueOf(b) * ia);
    return Color32Of(r, g, bl, AlphaOf(b));
}
inline TColor32 MergePixel(TColor32 f, TColor32 b)
{
    unsigned fa = AlphaOf(f);
    if (fa == 255 || AlphaOf(b) == 0) return f;
    if (fa == 0) return b;
    unsigned ba = AlphaOf(b);
    if (ba == 255) {
        // The same sums over an opaque background, whose weights total 255 * 255: a constant divisor.
        const unsigned fw = fa * 255, bw = 255 * (255 - fa);
        auto ch = [&](unsigned fc, unsigned bc) { return (fc * fw + bc * bw + 65025u / 2) / 65025u; };
        return Color32Of(ch(RedOf(f), RedOf(b)), ch(GreenOf(f), GreenOf(b)), ch(BlueOf(f), BlueOf(b)), 255);
    }
    unsigned bw = ba * (255 - fa);             // background weight, scaled by 255
    unsigned fw = fa * 255;                    // foreground weight, scaled by 255
    unsigned ra255 = fw + bw;                  // result alpha scaled by 255
    unsigned ra = Div255(ra255);
    auto ch = [&](unsigned fc, unsigned bc) { return (fc * fw + bc * bw + ra255 / 2) / ra255; };
    return Color32Of(ch(RedOf(f), RedOf(b)), ch(GreenOf(f), GreenOf(b)), ch(BlueOf(f), BlueOf(b)), ra);
}

class TBitmap32 {
public:
    TBitmap32() = default;
    TBitmap32(int w, int h) { SetSize(w, h); }
    TBitmap32(const TBitmap32& other) { Assign(other); }
    TBitmap32& operator=(const TBitmap32& other) { Assign(other); return *this; }
    ~TBitmap32();

    // Copies size, pixels, modes and resampler.
    void Assign(const TBitmap32& other);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    RECT BoundsRect() const { return RECT{0, 0, width_, height_}; }
    // New size: pixels cleared to 0 when the size changes; the clip rectangle becomes the bounds.
    // A bitmap that has its device context gets the new pixels as a DIB section at once.
    void SetSize(int w, int h);
    // The same, the pixels made as a DIB section with its device context from the start: for a
    // bitmap that is handed to the system, whose pixels would otherwise be taken from the allocator
    // first and copied into the DIB section (every page touched twice) when its context is made.
    void SetSizeWithDib(int w, int h);
    void Clear(TColor32 c = 0);

    TColor32* Bits() { return bits_; }
    const TColor32* Bits() const { return bits_; }
    TColor32* ScanLine(int y) { return bits_ + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    const TColor32* ScanLine(int y) const { return bits_ + static_cast<size_t>(y) * static_cast<size_t>(width_); }
    TColor32 Pixel(int x, int y) const { return bits_[static_cast<size_t>(y) * width_ + x]; }
    void SetPixel(int x, int y, TColor32 c) { bits_[static_cast<size_t>(y) * width_ + x] = c; }
    // Checked access: outside the clip rectangle reads give OuterColor and writes are dropped.
    TColor32 PixelS(int x, int y) const;
    void SetPixelS(int x, int y, TColor32 c);

    TDrawMode DrawMode = TDrawMode::dmOpaque;
    TCombineMode CombineMode = TCombineMode::cmBlend;
    TResampler Resampler = TResampler::rsNearest;
    TColor32 OuterColor = 0;
    const RECT& ClipRect() const { return clip_; }
    void SetClipRect(const RECT& r);      // intersected with the bounds
    void ResetClipRect() { clip_ = BoundsRect(); }
    // Name of the resampler as stored forms write it ("TNearestResampler", "TLinearResampler").
    std::wstring ResamplerClassName() const;
    void SetResamplerClassName(const std::wstring& name);

    // Fills or frames a rectangle (clipped). FillRectS replaces pixels; FillRectTS combines the
    // colour by this bitmap's combine mode.
    void FillRectS(const RECT& r, TColor32 c);
    void FillRectTS(const RECT& r, TColor32 c);
    void FrameRectS(const RECT& r, TColor32 c);

    // Draws all of src with src's draw and combine modes, stretched into dst when sizes differ.
    void Draw(int x, int y, const TBitmap32& src);
    void Draw(const RECT& dst, const RECT& srcRect, const TBitmap32& src);
    void DrawTo(TBitmap32& dst, int x, int y) const { dst.Draw(x, y, *this); }
    void DrawTo(TBitmap32& dst, const RECT& dstRect) const { dst.Draw(dstRect, BoundsRect(), *this); }
    // Copies the pixels onto a device context (no alpha blending).
    void DrawTo(HDC dc, int x, int y) const;
    void DrawTo(HDC dc, const RECT& dst) const;

    // A memory device context with a DIB section holding the pixels (made on first use).
    HDC Handle();
    // The device context when one has been made, else null (never makes one).
    HDC HandleIfMade() const { return dc_; }
    HBITMAP BitmapHandle();
    TCanvas& Canvas();
    TFont& Font() { return Canvas().Font; }

    // Serialised pixels: width, height (32-bit little-endian), then B, G, R, A per pixel, rows top
    // to bottom. An empty bitmap gives an empty string.
    std::string SaveToData() const;
    bool LoadFromData(const std::string& data);
    // PNG through the PNG image class, anything else through the system's bitmap loader.
    bool LoadFromFile(const std::wstring& fileName);

private:
    void Release();
    void EnsureDib();
    void Resize(int w, int h, bool withDib);
    bool MakeDib(bool copyPixels);
    int width_ = 0, height_ = 0;
    // Pixels before a device context exists. Taken zeroed from the allocator (large blocks come
    // zeroed from the system) rather than allocated and then filled with zeros.
    struct TFreePixels {
        void operator()(TColor32* p) const { std::free(p); }
    };
    std::unique_ptr<TColor32[], TFreePixels> store_;
    TColor32* bits_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP dib_ = nullptr;
    HGDIOBJ oldBmp_ = nullptr;
    std::unique_ptr<TCanvas> canvas_;
    RECT clip_{0, 0, 0, 0};
};

}  // namespace classlib
