/*
 * Paints each picture into a cleared 32-bit bitmap, with alpha in the top byte, and returns it by
 * value. Round shapes come from Disc, which blends over what is already there, so layers must be
 * painted from back to front. Strip cells with a face are painted in a 64 x 64 bitmap of their own
 * and then drawn into place, because Disc shades over the height of the bitmap it is given and
 * takes its centre in that bitmap's coordinates.
 */
#include "tray/TrayArt.h"

#include <algorithm>
#include <cmath>

#include "Controls/Kelm/DefaultSkin.h"

using classlib::TBitmap32;
using classlib::TColor32;

namespace TrayArt {

namespace {
// Channels must lie in 0 to 255; a larger value would spill into the channel above it.
TColor32 Argb(unsigned a, unsigned r, unsigned g, unsigned b) { return a << 24 | r << 16 | g << 8 | b; }

struct TRgb {
    unsigned r, g, b;
};
// Both tables are indexed by the same load state, which callers clamp to 0..2 first.
const TRgb kStateTop[3] = {{62, 176, 92}, {240, 160, 40}, {226, 72, 58}};
const TRgb kStateBottom[3] = {{34, 130, 60}, {206, 118, 12}, {176, 36, 28}};

// A disc of radius r centred in a Size x Size picture, anti-aliased at its edge.
void Disc(TBitmap32& b, double cx, double cy, double r, TColor32 top, TColor32 bottom)
{
    const int h = b.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Coverage falls from 1 to 0 across one pixel at the rim: with r = 27, a distance of
            // 26.5 gives 1, 27 gives 0.5 and 27.5 gives 0.
            const double cover = std::clamp(r - d + 0.5, 0.0, 1.0);
            if (cover <= 0) continue;
            // The gradient follows the bitmap's rows, not the disc's, so a small disc shows only a
            // slice of it. The max keeps a one-row bitmap from dividing by zero.
            const double t = static_cast<double>(y) / std::max(1, h - 1);
            auto mix = [&](int shift) {
                // The difference is taken as signed because a channel may get darker downwards, as
                // from 62 to 34.
                const unsigned a = (top >> shift) & 0xFF, c = (bottom >> shift) & 0xFF;
                return static_cast<unsigned>(a + (static_cast<int>(c) - static_cast<int>(a)) * t);
            };
            // Only coverage sets the alpha; the alpha bytes of top and bottom are ignored.
            const unsigned alpha = static_cast<unsigned>(255 * cover);
            const TColor32 under = b.Pixel(x, y);
            const unsigned ua = under >> 24;
            // Over an empty pixel the colour is stored unblended, otherwise the cleared black
            // would darken the rim.
            if (ua == 0 || alpha == 255) {
                b.SetPixel(x, y, Argb(alpha, mix(16), mix(8), mix(0)));
            } else {
                auto blend = [&](unsigned over, unsigned u) { return (over * alpha + u * (255 - alpha)) / 255; };
                // Taking the larger alpha keeps an opaque layer opaque under the soft rim of a
                // disc painted over it.
                b.SetPixel(x, y, Argb(std::max(ua, alpha), blend(mix(16), (under >> 16) & 0xFF),
                                      blend(mix(8), (under >> 8) & 0xFF), blend(mix(0), under & 0xFF)));
            }
        }
}
}  // namespace

TBitmap32 Card(int state)
{
    state = std::clamp(state, 0, 2);
    TBitmap32 b(94, 54);
    b.Clear(0);
    const TRgb& t = kStateTop[state];
    const TRgb& m = kStateBottom[state];
    kelm::defaultskin::FillRoundRect(b, RECT{0, 0, 94, 54}, 8, Argb(240, t.r, t.g, t.b), Argb(255, m.r, m.g, m.b));
    // A lighter band over the top half.
    for (int y = 2; y < 26; ++y)
        for (int x = 3; x < 91; ++x) {
            const TColor32 p = b.Pixel(x, y);
            if ((p >> 24) < 200) continue;
            // Capped so that a channel of 240, raised to 258, stops at 255 instead of carrying
            // into its neighbour.
            auto up = [&](int s) { return std::min(255u, ((p >> s) & 0xFF) + 18u); };
            b.SetPixel(x, y, Argb(p >> 24, up(16), up(8), up(0)));
        }
    return b;
}

TBitmap32 BarBack()
{
    TBitmap32 b(64, 64);
    b.Clear(0);
    Disc(b, 32, 32, 31, Argb(255, 250, 250, 250), Argb(255, 222, 226, 232));
    // The smaller disc leaves a light rim about 4 pixels wide. BarLevel uses the same centre and
    // radius 27, so the level covers exactly this dark face; change them together.
    Disc(b, 32, 32, 27, Argb(255, 70, 78, 90), Argb(255, 46, 52, 62));
    return b;
}

TBitmap32 BarLevel(int state)
{
    state = std::clamp(state, 0, 2);
    TBitmap32 b(64, 64);
    b.Clear(0);
    const TRgb& t = kStateTop[state];
    const TRgb& m = kStateBottom[state];
    Disc(b, 32, 32, 27, Argb(255, t.r, t.g, t.b), Argb(255, m.r, m.g, m.b));
    return b;
}

TBitmap32 BarButton()
{
    // Cell 0 lies over the level at rest: only a thin light ring. Cells 1 and 2 (mouse over, pressed)
    // replace the level with the "free memory" face.
    TBitmap32 b(192, 64);
    b.Clear(0);
    TBitmap32 ring(64, 64);
    ring.Clear(0);
    Disc(ring, 32, 32, 28, Argb(255, 255, 255, 255), Argb(255, 255, 255, 255));
    // Clears the middle so the level shows through, and scales the remaining alpha by 110/255, so
    // a full 255 becomes 110.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (std::hypot(x + 0.5 - 32, y + 0.5 - 32) < 26.5) ring.SetPixel(x, y, 0);
            else ring.SetPixel(x, y, (((ring.Pixel(x, y) >> 24) * 110 / 255) << 24) | (ring.Pixel(x, y) & 0xFFFFFF));
    b.Draw(0, 0, ring);
    const TColor32 faces[2][2] = {{Argb(255, 100, 170, 245), Argb(255, 40, 120, 220)},
                                   {Argb(255, 30, 100, 200), Argb(255, 20, 70, 160)}};
    for (int c = 1; c < 3; ++c) {
        TBitmap32 cell(64, 64);
        cell.Clear(0);
        Disc(cell, 32, 32, 27, faces[c - 1][0], faces[c - 1][1]);
        // A white lightning mark.
        const POINT pts[] = {{35, 14}, {22, 35}, {31, 35}, {27, 50}, {42, 27}, {33, 27}};
        for (int y = 14; y <= 50; ++y)
            for (int x = 20; x <= 44; ++x) {
                bool in = false;
                // Even-odd test: each edge that crosses row y to the right of x flips the flag. j
                // trails i and starts at 5 to close the outline. Level edges fail the first
                // condition, so the division never meets zero. In row 20 the crossings are near
                // 31.3 and 34.1, which fills x = 32 to 34.
                for (size_t i = 0, j = 5; i < 6; j = i++) {
                    if ((pts[i].y > y) != (pts[j].y > y) &&
                        x < (pts[j].x - pts[i].x) * (y - pts[i].y) / double(pts[j].y - pts[i].y) + pts[i].x)
                        in = !in;
                }
                if (in) cell.SetPixel(x, y, Argb(255, 255, 255, 255));
            }
        b.Draw(c * 64, 0, cell);
    }
    return b;
}

TBitmap32 BarAnimation()
{
    TBitmap32 b(64 * kBarFrames, 64);
    b.Clear(0);
    for (int f = 0; f < kBarFrames; ++f) {
        TBitmap32 cell(64, 64);
        cell.Clear(0);
        Disc(cell, 32, 32, 27, Argb(255, 80, 150, 230), Argb(255, 30, 100, 200));
        // A bright dot running round the disc.
        const double a = 2 * 3.14159265358979 * f / kBarFrames;
        Disc(cell, 32 + 18 * std::sin(a), 32 - 18 * std::cos(a), 5, Argb(255, 255, 255, 255), Argb(255, 220, 235, 255));
        b.Draw(f * 64, 0, cell);
    }
    return b;
}

TBitmap32 Thermometer()
{
    TBitmap32 b(11, 17);
    b.Clear(0);
    kelm::defaultskin::FillRoundRect(b, RECT{3, 0, 8, 13}, 2, Argb(255, 255, 255, 255), Argb(255, 120, 120, 120));
    Disc(b, 5.5, 12.5, 4.5, Argb(255, 120, 120, 120), Argb(255, 120, 120, 120));
    // The white disc, one pixel smaller, leaves a grey outline; ThermometerFill's radius of 3 fits
    // inside it.
    Disc(b, 5.5, 12.5, 3.5, Argb(255, 255, 255, 255), Argb(255, 255, 255, 255));
    return b;
}

TBitmap32 ThermometerFill(int level)
{
    static const TColor32 colours[3] = {Argb(255, 83, 213, 92), Argb(255, 255, 186, 0), Argb(255, 238, 62, 62)};
    // The level picks only the colour; the column has the same height at every level.
    const TColor32 c = colours[std::clamp(level, 0, 2)];
    TBitmap32 b(11, 17);
    b.Clear(0);
    b.FillRectS(RECT{4, 1, 7, 13}, c);
    Disc(b, 5.5, 12.5, 3, c, c);
    return b;
}

TBitmap32 Balloon(int width)
{
    // The body's rounded ends lie within the first and last kBalloonCutLeft and width - kBalloonCutRight
    // columns: every column between is the same, so the picture widens by repeating them.
    width = std::max(width, kBalloonCutLeft + (42 - kBalloonCutRight));
    // Width is now at least 20 + (42 - 30) = 32, the two uncut ends side by side.
    TBitmap32 b(width, 40);
    b.Clear(0);
    const TColor32 fill = Argb(230, 40, 46, 56);
    kelm::defaultskin::FillRoundRect(b, RECT{0, 4, width - 6, 36}, 5, fill, Argb(240, 30, 34, 42));
    // The tip, pointing at the bar.
    for (int y = 14; y <= 26; ++y) {
        // Integer arithmetic shapes the tip: 7 pixels at row 20, 4 at row 17 and none at rows 14
        // and 26. It starts on the body's last column, so no gap shows.
        const int len = 7 - std::abs(y - 20) * 7 / 6;
        for (int x = width - 7; x < width - 7 + len && x < width; ++x) b.SetPixel(x, y, fill);
    }
    return b;
}

}  // namespace TrayArt
