// Pixel routines of the Kelm toolkit: text drawn into 32-bit bitmaps with alpha, glowing text,
// fills and alpha operations on rectangles, premultiplication, tiling, grey and tinted copies, PNG
// cells, and the Gaussian blur behind the glow.
#pragma once
#include <windows.h>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include "classlib/Bitmap32.h"
#include "classlib/Graphics.h"
#include "classlib/PngImage.h"

namespace kelm {

using classlib::TBitmap32;
using classlib::TColor;
using classlib::TFont;
using classlib::TPngImage;

// T[i][j] = i * j div 255.
extern std::uint8_t BlendTable[256][256];
void BuildBlendTable();

inline int GetRectWidth(const RECT& r) { return r.right - r.left; }
inline int GetRectHeight(const RECT& r) { return r.bottom - r.top; }

// Text-format set: bit i selects the i-th flag of the system's text drawing (bottom, calc-rect,
// centre, edit-control, end-ellipsis, path-ellipsis, expand-tabs, external-leading, left,
// modify-string, no-clip, no-prefix, right, RTL-reading, single-line, top, vertical-centre,
// word-break). Higher bits are ignored.
UINT TextFormatToFlags(unsigned format);
// Bits of the text-format set that the controls combine.
inline constexpr unsigned tfBottom = 1, tfCenter = 4, tfEditControl = 8, tfEndEllipsis = 16, tfPathEllipsis = 32,
                          tfLeft = 256, tfNoPrefix = 2048, tfRight = 4096, tfSingleLine = 16384, tfVCenter = 65536,
                          tfWordBreak = 131072;
// Width and height of Text in Font (the default font when null), measured on the text work surface.
SIZE TextExtentOf(const TFont* font, const std::wstring& text);
// Height of Text in Font broken into lines of at most Width pixels, as word-broken drawing lays it out.
int WrappedTextHeight(const TFont* font, const std::wstring& text, int width);
// A caption that a window or menu sizes itself to is laid out from at most this many characters:
// no screen shows more on one line, and measuring and drawing a longer text (a damaged language
// file, a huge name) would take the program minutes.
inline constexpr size_t kMaxLaidOutChars = 1024;
// Text itself when it is no longer than MaxChars, else its first MaxChars characters (never half a
// surrogate pair) followed by an ellipsis.
std::wstring BoundedCaption(const std::wstring& text, size_t maxChars = kMaxLaidOutChars);
// The widest caption column a popup menu gives its items in a work area of WorkAreaWidth pixels: half
// of it, at most 600 pixels and at least 120. Longer captions end with an ellipsis.
int MaxMenuCaptionWidth(int workAreaWidth);
// The one work bitmap (and font) of the text routines, kept per thread and grown as needed.
TBitmap32& TextWorkSurface();

// Draws Text into Rect of Dst: glyph pixels are composited in the font colour with the coverage
// the system's text drawing gives them, so text on transparent areas becomes visible and opaque
// where the glyphs are solid; pixels outside the glyphs keep their exact values. The part of Rect
// outside Dst's clip rectangle is not touched. A modifying format works on a private copy.
// Called with every text the two routines below are asked to draw (its font, rectangle and format),
// before it is drawn; none by default. The layout check of the window tests watches texts with it.
using TTextDrawWatcher = void (*)(const TFont* font, const RECT& rect, const std::wstring& text, unsigned format);
void SetTextDrawWatcher(TTextDrawWatcher watcher);
void DrawTextOnBmp32(TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text, unsigned format);
void DrawGlowTextOnBmp32(TBitmap32& dst, const TFont* font, const RECT& rect, const std::wstring& text,
                         unsigned format, TColor glowColor, int radius);
// The same onto a canvas: the pixels under Rect are read from the canvas, the glowing text is drawn
// over them and the result goes back to the canvas at Rect's top-left corner as an opaque copy.
// Nothing happens without a device context or with an empty Rect.
void DrawGlowTextOnCanvas(classlib::TCanvas& canvas, const TFont* font, const RECT& rect, const std::wstring& text,
                          unsigned format, TColor glowColor, int radius);

// Every pixel of Work whose value differs from Before's gets alpha 255 (colour kept).
void OpaqueChangedPixels(TBitmap32& work, const TBitmap32& before);
// Src drawn whole into Rect of Dst with Src's own draw mode, stretched when sizes differ.
void DrawBitmapToRect(TBitmap32& dst, const TBitmap32& src, const RECT& rect);
// Dst(i, j) := Src(Rect.Left + i, Rect.Top + j); reads outside Src's clip rectangle give its outer
// colour, writes outside Dst's clip rectangle are dropped.
void CopyRectToOrigin(TBitmap32& dst, const TBitmap32& src, const RECT& rect);
// Colour := round(Alpha * c / 255), alpha := Alpha * a div 255, inside Rect (clipped to the bitmap).
void FadeRect(TBitmap32& bmp, const RECT& rect, int alpha);
void SetAlphaRect(TBitmap32& bmp, const RECT& rect, int alpha);
void PremultiplyAlpha(TBitmap32& bmp);
void PremultiplyAlphaRect(TBitmap32& bmp, const RECT& rect);
// Src repeated over Rect; tiles cut by the right or bottom edge are squeezed copies.
void TileBitmap32(TBitmap32& dst, const TBitmap32& src, const RECT& rect);
// Red, green, blue := round(0.3 R + 0.59 G + 0.11 B) for every pixel with alpha above 0.
void GreyBitmap32(TBitmap32& bmp);
int Luminance(int r, int g, int b);

void RGBToHSL(int r, int g, int b, double& h, double& s, double& l);
void HSLToRGB(int& r, int& g, int& b, double h, double s, double l);
// Pixel Index of a 24-bit scan line (blue, green, red) takes hue and saturation of Color ($00BBGGRR).
void TintPixel(std::uint8_t* pixels, int index, TColor color);

void DesaturatePng(TPngImage& png, int amount);
// New image holding cell Index of Count equal cells side by side; null when the width is not a
// multiple of Count or the arguments are out of range.
std::unique_ptr<TPngImage> ExtractPngCell(TPngImage& png, int count, int index);
std::unique_ptr<TPngImage> RecolorPng(const TPngImage& png, TColor color, int alpha);

// Three-slice of a PNG to NewWidth: columns [0, CutLeft) at the left, [CutRight, width) ending at
// NewWidth, the middle repeated between; each pixel tinted by Color (unless clNone) and its alpha
// scaled by Alpha. Null for arguments that do not make such a picture.
std::unique_ptr<TPngImage> SlicePngToWidth(TPngImage& png, int cutLeft, int cutRight, int newWidth, TColor color,
                                           int alpha);
// The nine parts of a PNG in reading order (top-left, top, top-right, left, centre, right,
// bottom-left, bottom, bottom-right).
using TPngParts = std::array<std::unique_ptr<TPngImage>, 9>;
// Cuts at (x1, y1) and (x2, y2) (x1 < x2, y1 < y2, both inside the image); false for bad input.
bool CutPngNineParts(TPngImage& png, POINT cut1, POINT cut2, TColor color, int alpha, TPngParts& parts);
// A Width x Height picture from nine parts: corners at their size, edges and centre repeated.
// Null when the size cannot hold the corners and one pixel between them.
std::unique_ptr<TPngImage> JoinPngNineParts(int width, int height, const TPngParts& parts);
// Sizes Bmp to Width x Height, clears its alpha and draws the parts, edges and centre tiled.
void DrawPngNineParts(TBitmap32& bmp, int width, int height, const TPngParts& parts);
// The PNG drawn repeatedly across, down, or both over Rect; each copy is scaled into its tile (the
// last one squeezed) and the other direction stretched to the rectangle.
void TilePngHorz(TBitmap32& bmp, const TPngImage& png, const RECT& rect);
void TilePngVert(TBitmap32& bmp, const TPngImage& png, const RECT& rect);
void TilePng(TBitmap32& bmp, const TPngImage& png, const RECT& rect);

class EKernelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TKelmKernel {
public:
    TKelmKernel(int width, int height, const std::vector<float>& data) { SetData(width, height, data); }
    void SetData(int width, int height, const std::vector<float>& data);
    float GetValue(int index) const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Size() const { return width_ * height_; }
    const std::vector<float>& Data() const { return data_; }
private:
    int width_ = 0, height_ = 0;
    std::vector<float> data_;
};

class TKelmGaussianFilter {
public:
    explicit TKelmGaussianFilter(float radius) { SetRadius(radius); }
    bool UseAlpha = true;
    int EdgeMode = 2;  // 1 clamp, 2 wrap
    void SetRadius(float radius);
    float Radius() const { return radius_; }
    const TKelmKernel& Kernel() const { return *kernel_; }
    static std::unique_ptr<TKelmKernel> BuildKernel(float radius);
    // Blurs Src into Dst (Dst must have Src's size).
    void Apply(const TBitmap32* src, TBitmap32* dst) const;
private:
    void ConvolveRows(const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>& out, int rowLen,
                      int rows) const;
    float radius_ = 0;
    std::unique_ptr<TKelmKernel> kernel_;
};

}  // namespace kelm
