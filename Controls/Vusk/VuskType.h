// The base of the Vusk controls: the padding that describes a nine-slice cut, the enumerations
// several controls share, and the free functions that cut, tile, tint, crop and blend PNG images and
// 32-bit bitmaps. Nothing here holds state or touches a window.
//
// Image model: a PNG is a colour plane (blue, green, red) with a separate alpha plane; a "canvas" or
// 32-bit bitmap is a TBitmap32 whose four bytes per pixel are blue, green, red, alpha. Drawing a PNG
// onto a bitmap composites with the PNG's alpha (see DrawPng), so drawing onto a bitmap cleared to
// transparent black leaves premultiplied colour, which is what layered windows take.
#pragma once
#include <windows.h>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include "classlib/Bitmap32.h"
#include "classlib/Graphics.h"
#include "classlib/PngImage.h"

namespace vusk {

using classlib::TBitmap32;
using classlib::TColor;
using classlib::TFont;
using classlib::TPngImage;
using classlib::clNone;

// A new image or bitmap that belongs to the caller; null means nothing was created.
using TPngPtr = std::unique_ptr<TPngImage>;
using TBitmapPtr = std::unique_ptr<TBitmap32>;

// Four integers stored in forms. Every Vusk user reads them as two cut points inside an image:
// (Left, Top) and (Right, Bottom), both measured from the image's top-left corner.
struct TVuskPadding {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    void Assign(const TVuskPadding& o) { *this = o; }
    bool IsZero() const { return Left == 0 && Top == 0 && Right == 0 && Bottom == 0; }
    bool operator==(const TVuskPadding& o) const = default;
};

enum class TVuskFormBtn { WbiMenu, WbiSkin, WbiMinimize, WbiMaximize, WbiClose };
using TVuskFormBtns = unsigned;  // bit (1 << TVuskFormBtn)
inline constexpr TVuskFormBtns FormBtn(TVuskFormBtn b) { return 1u << static_cast<unsigned>(b); }
enum class TVuskFormState { WisNormal, WisMax };
enum class TVuskBtnStatus { bsNormal, bsOver, bsDown, bsDisable, bsSelect, bsFocus };
enum class TVuskLayout { wlGlphyLeft, wlGlphyTop, wlGlphyRight, wlGlphyBottom };
enum class TVuskProgressKind { WpVer, WpHor };
enum class TVuskScrollkind { skHor, skVer };

// The nine pieces of a nine-slice cut: TL, T, TR, L, C, R, BL, B, BR.
using TNinePieces = std::array<TPngPtr, 9>;
enum TNinePiece { npTL, npT, npTR, npL, npC, npR, npBL, npB, npBR };

// Colour conversions used by every tinting function. Hue in degrees, saturation and lightness in
// percent. HslToRgb is this control set's own rule (pure hue by sextant, then saturation pulls
// towards 128, then lightness), not the textbook inverse; out-of-range input gives black.
void RgbToHsl(std::uint8_t r, std::uint8_t g, std::uint8_t b, double& h, double& s, double& l);
void HslToRgb(double h, double s, double l, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);
// The pixel keeps its lightness and takes hue and saturation from Tint (an RGB value); clNone
// leaves the pixel as it is.
void TintRgbPixel(TColor tint, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b);

// Gives the image an opaque alpha plane when it carries no transparency information at all.
void EnsurePngAlpha(TPngImage& png);

TPngPtr CreateSolidPng(int width, int height, TColor colour, int alpha);
void SetPngAlpha(TPngImage& png, std::uint8_t alpha);
void ScalePngAlpha(TPngImage& png, int alpha);
TPngPtr TintPng(TPngImage& png, TColor colour, int alpha);
void TintBitmap(TBitmap32& bmp, TColor colour, int alpha);
void ClearBitmap(TBitmap32& bmp, std::uint8_t alpha);
void GreyBitmap(TBitmap32& bmp, int inset);

TPngPtr SplitPngFrame(TPngImage& png, int count, int index);
TPngPtr SplitPngFrameV(TPngImage& png, int count, int index);

bool SlicePngNinePatch(TPngImage& png, POINT p1, POINT p2, TColor colour, int alpha, TNinePieces& out);
// Copies (does not blend) the pieces into a new image of the given size, or null when the size is
// not larger than the corners.
TPngPtr ComposePngNinePatch(int width, int height, TNinePieces& pieces);
void DrawPngNinePatch(TBitmap32& bmp, int width, int height, const TNinePieces& pieces);
// Draws the nine pieces onto a bitmap of its current size (no clearing, no resizing).
void DrawNinePieces(TBitmap32& bmp, const TNinePieces& pieces);

bool SlicePngH(TPngImage& png, int cut1, int cut2, TColor colour, int alpha, TPngPtr& left, TPngPtr& middle,
               TPngPtr& right);
bool SlicePngV(TPngImage& png, int cut1, int cut2, TColor colour, int alpha, TPngPtr& top, TPngPtr& middle,
               TPngPtr& bottom);
TPngPtr StretchPngH(TPngImage& png, int cut1, int cut2, int width, TColor colour, int alpha);
TPngPtr StretchPngV(TPngImage& png, int cut1, int cut2, int height, TColor colour, int alpha);

void TilePngH(TBitmap32& bmp, const TPngImage& png, const RECT& r);
void TilePngV(TBitmap32& bmp, const TPngImage& png, const RECT& r);
void TilePngHV(TBitmap32& bmp, const TPngImage& png, const RECT& r);

TPngPtr CropPng(TPngImage& png, const RECT& r);
TPngPtr CropBitmapToPng(const TBitmap32& bmp, const RECT& r);
TBitmapPtr CropBitmap(const TBitmap32& bmp, const RECT& r);
void CopyPngToBitmap(TBitmap32& bmp, const RECT& r, TPngImage* png);

// Draws the image stretched into R (each target pixel takes the source pixel at its truncated
// scaled position) and composites it with its own alpha, clipped to the bitmap.
void DrawPng(TBitmap32& canvas, const RECT& r, const TPngImage& png);
// The same for a straight-alpha 32-bit bitmap as the source.
void DrawBitmapAlpha(TBitmap32& canvas, const RECT& r, const TBitmap32& src);
// A PNG at least as large as R has its top-left part blended into R unscaled; a smaller one is
// drawn stretched.
void DrawPngAt(const TPngImage& png, TBitmap32& canvas, const RECT& r);
// Blends a premultiplied source bitmap of exactly R's size into R with a constant alpha.
void BlendBitmapConst(const TBitmap32& src, TBitmap32& target, const RECT& r, std::uint8_t alpha);
void BlendBitmapToCanvas(const TBitmap32& src, TBitmap32& canvas, const RECT& r);
// Source-over of a premultiplied bitmap with per-pixel alpha (what AlphaBlend with AC_SRC_ALPHA does).
void AlphaBlendPremultiplied(TBitmap32& target, int x, int y, const TBitmap32& src);

void RepairBitmapAlpha(TBitmap32& target, const TBitmap32& before);
void MaskPngByDifference(TPngImage& png, const TPngImage& before);
TPngPtr TextToPng(const TBitmap32& bmp, const std::wstring& text, const TFont& font, const RECT& r);

// A copy of a PNG (null for null).
TPngPtr ClonePng(const TPngImage* png);
// Premultiplied pixels back to straight alpha (for handing to the shared layered presenter).
void UnpremultiplyInto(TBitmap32& dst, const TBitmap32& src);

}  // namespace vusk
