#include "public/ProductPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/Picture.h"

using classlib::TBitmap32;
using classlib::TColor32;

namespace ProductPicture {

namespace {

constexpr WORD kIconId = 1;

#pragma pack(push, 2)
struct TGroupEntry {
    BYTE Width, Height, Colours, Reserved;
    WORD Planes, BitCount;
    DWORD BytesInRes;
    WORD Id;
};
struct TGroupHeader {
    WORD Reserved, Type, Count;
};
#pragma pack(pop)

std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC r = FindResourceW(module, name, type);
    if (!r) return {};
    HGLOBAL g = LoadResource(module, r);
    const DWORD size = SizeofResource(module, r);
    const void* p = g ? LockResource(g) : nullptr;
    if (!p || size == 0) return {};
    return std::string(static_cast<const char*>(p), size);
}

// One image of the icon: a PNG, or a 32-bit device-independent bitmap (twice as high, with the
// mask after the colour rows, which the alpha makes needless).
bool DecodeIconImage(const std::string& bytes, TBitmap32& out) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG", 4) == 0) return classlib::DecodeImageBytes(bytes, out);
    if (bytes.size() < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes.data(), sizeof h);
    const int w = h.biWidth, rows = h.biHeight / 2;
    if (h.biBitCount != 32 || w <= 0 || rows <= 0 || w > 1024 || rows > 1024) return false;
    const size_t need = h.biSize + static_cast<size_t>(w) * rows * 4;
    if (bytes.size() < need) return false;
    out.SetSize(w, rows);
    const auto* px = reinterpret_cast<const unsigned char*>(bytes.data() + h.biSize);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = px + (static_cast<size_t>(rows - 1 - y) * w + x) * 4;
            out.SetPixel(x, y, static_cast<TColor32>(p[3]) << 24 | static_cast<TColor32>(p[2]) << 16 |
                                   static_cast<TColor32>(p[1]) << 8 | p[0]);
        }
    return true;
}

// Area-weighted scaling with premultiplied colour, so the edges keep their smoothing.
TBitmap32 Scale(const TBitmap32& src, int size) {
    if (src.Width() == size && src.Height() == size) return src;
    TBitmap32 out(size, size);
    const double fx = static_cast<double>(src.Width()) / size, fy = static_cast<double>(src.Height()) / size;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double x0 = x * fx, x1 = (x + 1) * fx, y0 = y * fy, y1 = (y + 1) * fy;
            double a = 0, r = 0, g = 0, b = 0, area = 0;
            for (int sy = static_cast<int>(y0); sy < std::min<int>(src.Height(), static_cast<int>(std::ceil(y1))); ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                for (int sx = static_cast<int>(x0); sx < std::min<int>(src.Width(), static_cast<int>(std::ceil(x1))); ++sx) {
                    const double wgt = wy * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
                    if (wgt <= 0) continue;
                    const TColor32 c = src.Pixel(sx, sy);
                    const double al = (c >> 24) / 255.0;
                    a += wgt * al;
                    r += wgt * al * ((c >> 16) & 0xFF);
                    g += wgt * al * ((c >> 8) & 0xFF);
                    b += wgt * al * (c & 0xFF);
                    area += wgt;
                }
            }
            if (area <= 0 || a <= 0) {
                out.SetPixel(x, y, 0);
                continue;
            }
            const auto ch = [&](double v) { return static_cast<TColor32>(std::clamp(v / a + 0.5, 0.0, 255.0)); };
            const TColor32 alpha = static_cast<TColor32>(std::clamp(a / area * 255 + 0.5, 0.0, 255.0));
            out.SetPixel(x, y, alpha << 24 | ch(r) << 16 | ch(g) << 8 | ch(b));
        }
    return out;
}

// The icon drawn without its glyph, as the build draws it without the icon set.
TBitmap32 Drawn(int size) {
    TBitmap32 out(size, size);
    const double radius = size * 0.2, ringOut = size * 0.33, ringIn = size * 0.2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            int square = 0, ring = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                    const double dx = std::max({radius - px, 0.0, px - (size - radius)});
                    const double dy = std::max({radius - py, 0.0, py - (size - radius)});
                    if (dx * dx + dy * dy > radius * radius) continue;
                    ++square;
                    const double d = std::hypot(px - size / 2.0, py - size / 2.0);
                    if (d >= ringIn && d <= ringOut) ++ring;
                }
            if (!square) {
                out.SetPixel(x, y, 0);
                continue;
            }
            const double w = static_cast<double>(ring) / square;
            const auto mix = [&](int c) { return static_cast<TColor32>(std::lround(c * (1 - w) + 255 * w)); };
            out.SetPixel(x, y, static_cast<TColor32>(square * 255 / 16) << 24 | mix(0x1E) << 16 | mix(0x6F) << 8 | mix(0xD9));
        }
    return out;
}

}  // namespace

bool HasIconResource(HMODULE module) {
    if (!module) module = GetModuleHandleW(nullptr);
    return FindResourceW(module, MAKEINTRESOURCEW(kIconId), RT_GROUP_ICON) != nullptr;
}

TBitmap32 Picture(int size, HMODULE module) {
    if (size <= 0) return TBitmap32();
    if (!module) module = GetModuleHandleW(nullptr);
    const std::string group = ResourceBytes(module, MAKEINTRESOURCEW(kIconId), RT_GROUP_ICON);
    if (group.size() < sizeof(TGroupHeader)) return Drawn(size);
    TGroupHeader h;
    std::memcpy(&h, group.data(), sizeof h);
    // The exact size, else the smallest larger one, else the largest.
    int best = -1, bestSize = 0;
    for (int i = 0; i < h.Count && sizeof h + (i + 1) * sizeof(TGroupEntry) <= group.size(); ++i) {
        TGroupEntry e;
        std::memcpy(&e, group.data() + sizeof h + i * sizeof(TGroupEntry), sizeof e);
        const int s = e.Width ? e.Width : 256;
        const bool better = best < 0 || (bestSize < size ? s > bestSize : (s >= size && s < bestSize));
        if (better) {
            best = e.Id;
            bestSize = s;
        }
    }
    TBitmap32 image;
    if (best < 0 || !DecodeIconImage(ResourceBytes(module, MAKEINTRESOURCEW(best), RT_ICON), image) || image.Empty())
        return Drawn(size);
    return Scale(image, size);
}

}  // namespace ProductPicture
