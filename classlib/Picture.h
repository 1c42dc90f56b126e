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
    // By extension: .png, .bmp, .ico, .jpg/.jpeg and .gif (the last two through the system's
    // imaging component); false when the file cannot be read or decodes larger than the cap.
    bool LoadFromFile(const std::wstring& fileName);
private:
    TGraphicKind kind_ = TGraphicKind::None;
    TBitmap32 pixels_;
};

// Decodes an image file of any format the system's imaging component knows into 32-bit pixels
// (straight alpha); false when it cannot, or when it is larger than the image cap.
bool DecodeImageFile(const std::wstring& fileName, TBitmap32& out);
// The same for an image held in memory (read from memory, no file is made).
bool DecodeImageBytes(const std::string& bytes, TBitmap32& out);

}  // namespace classlib
