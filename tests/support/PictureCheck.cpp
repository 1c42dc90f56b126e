#include "tests/support/PictureCheck.h"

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

}  // namespace testsupport
