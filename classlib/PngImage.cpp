/*
 * Reads PNG bytes into a colour plane and an optional alpha plane, and writes them back as an
 * 8-bit PNG. Loading checks the header itself, lets the imaging component decode to BGRA and then
 * splits the result into the planes. Saving builds the chunks by hand and uses zlib for
 * compression and checksums. Whether alpha_ is empty decides how pixels are read, written and
 * stored, so its size must stay in step with width_ and height_.
 */
#include "classlib/PngImage.h"
#include <wincodec.h>
#include <zlib.h>
#include <cstring>
#include "classlib/Bitmap32.h"
#include "classlib/SysUtils.h"

namespace classlib {

void TPngImage::CreateBlank(int colorType, int bitDepth, int width, int height)
{
    // A negative or too large side makes the whole image empty instead of failing, so callers have
    // to check Empty().
    if (width < 0 || height < 0 || width > kMaxImageSide || height > kMaxImageSide) width = height = 0;
    width_ = width;
    height_ = height;
    colorType_ = colorType;
    bitDepth_ = bitDepth;
    color_.assign(static_cast<size_t>(width) * height * 3, 0);
    if (colorType == COLOR_RGBALPHA || colorType == COLOR_GRAYSCALEALPHA)
        alpha_.assign(static_cast<size_t>(width) * height, 0);
    else
        alpha_.clear();
}

void TPngImage::CreateAlpha()
{
    // An existing alpha plane is kept as it is, along with the colour type.
    if (!alpha_.empty()) return;
    alpha_.assign(static_cast<size_t>(width_) * height_, 255);
    colorType_ = COLOR_RGBALPHA;
}

std::uint32_t TPngImage::Pixel(int x, int y) const
{
    // Bytes lie as blue, green, red, so 10, 20, 30 (hex) without an alpha plane gives 0xFF302010.
    // Coordinates are not checked and must lie inside the image.
    const std::uint8_t* c = Scanline(y) + x * 3;
    std::uint32_t a = alpha_.empty() ? 255 : AlphaScanline(y)[x];
    return a << 24 | std::uint32_t(c[2]) << 16 | std::uint32_t(c[1]) << 8 | c[0];
}

void TPngImage::SetPixel(int x, int y, std::uint32_t argb)
{
    std::uint8_t* c = Scanline(y) + x * 3;
    c[0] = static_cast<std::uint8_t>(argb);
    c[1] = static_cast<std::uint8_t>(argb >> 8);
    c[2] = static_cast<std::uint8_t>(argb >> 16);
    // Without an alpha plane the top byte of argb is dropped; call CreateAlpha first to keep it.
    if (!alpha_.empty()) AlphaScanline(y)[x] = static_cast<std::uint8_t>(argb >> 24);
}

namespace {
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() { if (p) p->Release(); }
    // Gives the address of the inner pointer, so the object can be passed straight to calls that
    // return an interface. It does not release a pointer already held, so each object should be
    // filled once.
    T** operator&() { return &p; }
    T* operator->() { return p; }
};

std::uint32_t ReadBE32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
}  // namespace

bool TPngImage::LoadFromBytes(const std::string& bytes)
{
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The image is emptied first, so each failure below leaves it empty rather than half changed.
    width_ = height_ = 0;
    color_.clear();
    alpha_.clear();
    // 33 bytes are the 8-byte signature plus a whole IHDR chunk: 4 for the length, 4 for the type,
    // 13 of data and 4 for the checksum. The type therefore starts at offset 12 and the data at
    // 16.
    if (bytes.size() < 33 || std::memcmp(bytes.data(), sig, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return false;
    const auto* ihdr = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
    std::uint32_t w = ReadBE32(ihdr), h = ReadBE32(ihdr + 4);
    int depth = ihdr[8], type = ihdr[9];
    // The cap is checked on the header before anything is decoded.
    if (w == 0 || h == 0 || w > static_cast<std::uint32_t>(kMaxImageSide) ||
        h > static_cast<std::uint32_t>(kMaxImageSide) || static_cast<long long>(w) * h > kMaxImagePixels)
        return false;

    // Failure here can mean that the thread already uses another COM mode, in which decoding still
    // works; the matching CoUninitialize is then left out.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    {
        // Declared in an inner block so that the interfaces are released before COM is shut down.
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapDecoder> decoder;
        ComPtr<IWICBitmapFrameDecode> frame;
        ComPtr<IWICFormatConverter> conv;
        UINT fw = 0, fh = 0;
        std::vector<std::uint8_t> bgra;
        // The decoded frame must have the same size as the header announced, because the cap was
        // checked on the header and the buffers are sized from it.
        if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromMemory(
                reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()))) &&
            SUCCEEDED(factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
            SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&fw, &fh)) && fw == w && fh == h &&
            SUCCEEDED(factory->CreateFormatConverter(&conv)) &&
            SUCCEEDED(conv->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom))) {
            bgra.resize(static_cast<size_t>(w) * h * 4);
            if (SUCCEEDED(conv->CopyPixels(nullptr, w * 4, static_cast<UINT>(bgra.size()), bgra.data()))) {
                // The members are set once the pixels have arrived, so a failed copy leaves the
                // image empty.
                width_ = static_cast<int>(w);
                height_ = static_cast<int>(h);
                // Type and depth are those of the file, while the planes hold 8 bits per channel
                // whatever they say; a palette image keeps type 3 here.
                colorType_ = type;
                bitDepth_ = depth;
                color_.resize(static_cast<size_t>(w) * h * 3);
                bool alphaPlane = type == COLOR_RGBALPHA || type == COLOR_GRAYSCALEALPHA;
                // Palette and plain images with transparency entries keep their alpha as a plane too.
                if (!alphaPlane)
                    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
                        if (bgra[i * 4 + 3] != 255) { alphaPlane = true; break; }
                if (alphaPlane) alpha_.resize(static_cast<size_t>(w) * h);
                // Splits the 4-byte pixels into 3 colour bytes and, if kept, 1 alpha byte; pixel 2
                // is read from offset 8 and goes to colour offset 6 and alpha offset 2.
                for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
                    color_[i * 3] = bgra[i * 4];
                    color_[i * 3 + 1] = bgra[i * 4 + 1];
                    color_[i * 3 + 2] = bgra[i * 4 + 2];
                    if (alphaPlane) alpha_[i] = bgra[i * 4 + 3];
                }
                ok = true;
            }
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

bool TPngImage::LoadFromFile(const std::wstring& fileName)
{
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) return false;
    return LoadFromBytes(bytes);
}

namespace {
// PNG stores numbers with the highest byte first, so 258 is written as 0, 0, 1, 2.
void PutBE32(std::string& s, std::uint32_t v)
{
    s.push_back(static_cast<char>(v >> 24));
    s.push_back(static_cast<char>(v >> 16));
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

void PutChunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum covers the type and the data but not
    // the length.
    PutBE32(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    PutBE32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
}
}  // namespace

// Returns an empty string for an empty image or when compression fails. The stored type follows
// the alpha plane and not colorType_, so a grayscale or palette image is written as RGB or RGBA.
std::string TPngImage::SaveToBytes() const
{
    if (Empty()) return {};
    const bool withAlpha = !alpha_.empty();
    const size_t bpp = withAlpha ? 4 : 3;
    std::string raw;
    // Each row takes one filter byte plus its pixels: a row 10 wide with alpha takes 41 bytes.
    raw.reserve((static_cast<size_t>(width_) * bpp + 1) * height_);
    for (int y = 0; y < height_; ++y) {
        raw.push_back('\0');  // no filter
        const std::uint8_t* c = Scanline(y);
        const std::uint8_t* a = AlphaScanline(y);
        for (int x = 0; x < width_; ++x) {
            // The plane holds blue first and PNG wants red first, so the three bytes are written
            // in reverse.
            raw.push_back(static_cast<char>(c[x * 3 + 2]));
            raw.push_back(static_cast<char>(c[x * 3 + 1]));
            raw.push_back(static_cast<char>(c[x * 3]));
            if (withAlpha) raw.push_back(static_cast<char>(a[x]));
        }
    }
    // compressBound gives the largest size the output can need; compress2 then sets zlen to the
    // real size, and z is cut to it.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::string z(zlen, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&z[0]), &zlen, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        return {};
    z.resize(zlen);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    PutBE32(ihdr, static_cast<std::uint32_t>(width_));
    PutBE32(ihdr, static_cast<std::uint32_t>(height_));
    // Bit depth 8, then the colour type; the three zero bytes that follow are the standard
    // compression method, the standard filter method and no interlacing.
    ihdr.push_back(8);
    ihdr.push_back(withAlpha ? 6 : 2);
    ihdr.append(3, '\0');
    PutChunk(out, "IHDR", ihdr);
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
    return out;
}

bool TPngImage::SaveToFile(const std::wstring& fileName) const
{
    std::string bytes = SaveToBytes();
    // An image that gives no bytes returns false before the file is touched.
    return !bytes.empty() && WriteFileBytes(fileName, bytes);
}

void TPngImage::AssignTo(TBitmap32& dst) const
{
    dst.SetSize(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) dst.SetPixel(x, y, Pixel(x, y));
}

void TPngImage::AssignFrom(const TBitmap32& src)
{
    // This sets the size and allocates both planes. A source with a side over kMaxImageSide leaves
    // the image empty, so the loops do not run.
    CreateBlank(COLOR_RGBALPHA, 8, src.Width(), src.Height());
    // A row at a time: blue, green and red into the colour plane, the alpha into its own.
    for (int y = 0; y < height_; ++y) {
        const TColor32* from = src.ScanLine(y);
        std::uint8_t* colour = Scanline(y);
        std::uint8_t* alpha = AlphaScanline(y);
        for (int x = 0; x < width_; ++x) {
            colour[3 * x] = static_cast<std::uint8_t>(from[x]);
            colour[3 * x + 1] = static_cast<std::uint8_t>(from[x] >> 8);
            colour[3 * x + 2] = static_cast<std::uint8_t>(from[x] >> 16);
            alpha[x] = static_cast<std::uint8_t>(from[x] >> 24);
        }
    }
}

void TPngImage::Draw(HDC dc, const RECT& r) const
{
    if (Empty() || !dc) return;
    // The multiplying is done in a temporary copy, so the image keeps its straight alpha and can
    // be drawn or saved again.
    TBitmap32 tmp;
    AssignTo(tmp);
    // AlphaBlend takes premultiplied pixels.
    for (int y = 0; y < height_; ++y) {
        TColor32* p = tmp.ScanLine(y);
        for (int x = 0; x < width_; ++x) {
            unsigned a = AlphaOf(p[x]);
            // Adding 127 rounds to the nearest value when dividing by 255: a channel of 200 at
            // alpha 128 gives 25727 / 255 = 100.
            p[x] = Color32Of((RedOf(p[x]) * a + 127) / 255, (GreenOf(p[x]) * a + 127) / 255,
                             (BlueOf(p[x]) * a + 127) / 255, a);
        }
    }
    // A constant alpha of 255 leaves the blending to the alpha of each pixel.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, tmp.Handle(), 0, 0, width_, height_, bf);
}

}  // namespace classlib
