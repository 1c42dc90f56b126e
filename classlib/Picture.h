// A picture holding one graphic: a bitmap, a PNG, a JPEG or an icon, kept as 32-bit pixels with the
// graphic's kind.
#pragma once
#include <memory>
#include <string>
#include "classlib/Bitmap32.h"
#include "classlib/PngImage.h"

namespace classlib {

enum class TGraphicKind { None, Bitmap, Png, Jpeg, Icon, Other };

class TPicture {
public:
    TGraphicKind Kind() const { return kind_; }
    bool HasGraphic() const { return kind_ != TGraphicKind::None; }
    int Width() const { return pixels_.Width(); }
    int Height() const { return pixels_.Height(); }
    bool Empty() const { return pixels_.Empty(); }
    const TBitmap32& Pixels() const { return pixels_; }
    void Assign(const TPicture& o) { kind_ = o.kind_; pixels_.Assign(o.pixels_); }
    void SetGraphic(TGraphicKind kind, const TBitmap32& pixels) { kind_ = kind; pixels_.Assign(pixels); }
    void SetPng(const TPngImage& png);
    void Clear() { kind_ = TGraphicKind::None; pixels_.SetSize(0, 0); }
    // By extension: .png, .bmp, .ico; false when the file cannot be read.
    bool LoadFromFile(const std::wstring& fileName);
private:
    TGraphicKind kind_ = TGraphicKind::None;
    TBitmap32 pixels_;
};

}  // namespace classlib
