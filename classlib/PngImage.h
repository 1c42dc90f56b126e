// PNG images: loading through the system's imaging component (sizes capped, since skin files come
// from downloaded packages), storing through our own encoder. The picture is kept as a colour plane
// (blue, green, red per pixel) and an optional alpha plane, with the file's colour type and depth.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace classlib {

class TBitmap32;

// Largest decoded image accepted: each side and the whole pixel count.
inline constexpr int kMaxImageSide = 8192;
inline constexpr long long kMaxImagePixels = 16LL * 1024 * 1024;

// PNG colour types.
inline constexpr int COLOR_GRAYSCALE = 0, COLOR_RGB = 2, COLOR_PALETTE = 3, COLOR_GRAYSCALEALPHA = 4,
                     COLOR_RGBALPHA = 6;

class TPngImage {
public:
    TPngImage() = default;
    // A blank image: colour 0 and, for colour types 4 and 6, an alpha plane of 0.
    void CreateBlank(int colorType, int bitDepth, int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ <= 0 || height_ <= 0; }
    int ColorType() const { return colorType_; }
    int BitDepth() const { return bitDepth_; }
    bool HasAlpha() const { return !alpha_.empty(); }
    // Gives the image an alpha plane (fully opaque) and makes it colour type 6.
    void CreateAlpha();
    // Colour scan line: 3 bytes per pixel, blue, green, red.
    std::uint8_t* Scanline(int y) { return color_.data() + static_cast<size_t>(y) * width_ * 3; }
    const std::uint8_t* Scanline(int y) const { return color_.data() + static_cast<size_t>(y) * width_ * 3; }
    // Alpha scan line, or null without an alpha plane.
    std::uint8_t* AlphaScanline(int y) { return alpha_.empty() ? nullptr : alpha_.data() + static_cast<size_t>(y) * width_; }
    const std::uint8_t* AlphaScanline(int y) const { return alpha_.empty() ? nullptr : alpha_.data() + static_cast<size_t>(y) * width_; }
    // Pixel as $AARRGGBB (alpha 255 without an alpha plane).
    std::uint32_t Pixel(int x, int y) const;
    void SetPixel(int x, int y, std::uint32_t argb);

    // Returns false (and leaves the image empty) for bytes that are not a PNG, or that decode
    // larger than the cap.
    bool LoadFromBytes(const std::string& bytes);
    bool LoadFromFile(const std::wstring& fileName);
    std::string SaveToBytes() const;            // RGB (type 2) or RGBA (type 6), 8 bits
    bool SaveToFile(const std::wstring& fileName) const;

    // Straight-alpha copies to and from a 32-bit bitmap.
    void AssignTo(TBitmap32& dst) const;
    void AssignFrom(const TBitmap32& src);
    // Draws onto a device context with per-pixel alpha, scaled into the rectangle.
    void Draw(HDC dc, const RECT& r) const;

private:
    int width_ = 0, height_ = 0;
    int colorType_ = COLOR_RGB, bitDepth_ = 8;
    std::vector<std::uint8_t> color_;
    std::vector<std::uint8_t> alpha_;
};

}  // namespace classlib
