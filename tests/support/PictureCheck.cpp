#include "tests/support/PictureCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace testsupport {

namespace {
bool Near(classlib::TColor32 a, classlib::TColor32 b, int tolerance) {
    using namespace classlib;
    return std::abs(RedOf(a) - RedOf(b)) <= tolerance && std::abs(GreenOf(a) - GreenOf(b)) <= tolerance &&
           std::abs(BlueOf(a) - BlueOf(b)) <= tolerance;
}
}  // namespace

TPictureFound FindPicture(const classlib::TBitmap32& screen, const RECT& area, const classlib::TBitmap32& picture,
                          int tolerance) {
    TPictureFound best;
    int opaque = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) opaque += classlib::AlphaOf(picture.Pixel(x, y)) == 255;
    if (opaque == 0) return best;
    for (int top = area.top; top < area.bottom; ++top)
        for (int left = area.left; left < area.right; ++left) {
            if (left < 0 || top < 0 || left + picture.Width() > screen.Width() ||
                top + picture.Height() > screen.Height())
                continue;
            int shown = 0;
            for (int y = 0; y < picture.Height(); ++y)
                for (int x = 0; x < picture.Width(); ++x) {
                    const classlib::TColor32 p = picture.Pixel(x, y);
                    if (classlib::AlphaOf(p) == 255 && Near(screen.Pixel(left + x, top + y), p, tolerance)) ++shown;
                }
            const double share = static_cast<double>(shown) / opaque;
            if (share > best.Share) best = {share, POINT{left, top}};
        }
    return best;
}

TPictureMake PictureMake(const classlib::TBitmap32& picture) {
    std::set<classlib::TColor32> colours;
    int opaque = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const classlib::TColor32 p = picture.Pixel(x, y);
            if (classlib::AlphaOf(p) == 0) continue;
            colours.insert(p | 0xFF000000u);
            opaque += classlib::AlphaOf(p) == 255;
        }
    const int all = picture.Width() * picture.Height();
    return {static_cast<int>(colours.size()), all ? static_cast<double>(opaque) / all : 0};
}

THueCount HuesIn(const classlib::TBitmap32& picture, const RECT& part, bool opaqueOnly) {
    THueCount h;
    for (int y = std::max<int>(0, part.top); y < std::min<int>(picture.Height(), part.bottom); ++y)
        for (int x = std::max<int>(0, part.left); x < std::min<int>(picture.Width(), part.right); ++x) {
            const classlib::TColor32 c = picture.Pixel(x, y);
            if (opaqueOnly && (c >> 24) < 128) continue;
            const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
            const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
            if (hi <= 0 || d / hi < 0.06 || d < 0.03) continue;
            double hue = hi == r ? std::fmod((g - b) / d, 6.0) : hi == g ? (b - r) / d + 2 : (r - g) / d + 4;
            hue *= 60;
            if (hue < 0) hue += 360;
            if (hue >= 185 && hue <= 250) ++h.Blue;
            if (hue >= 80 && hue <= 160) ++h.Green;
        }
    return h;
}

}  // namespace testsupport
