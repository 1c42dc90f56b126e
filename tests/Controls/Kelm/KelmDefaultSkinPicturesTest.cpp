// The default look's pictures, pixel for pixel: every picture of the set is compared with a digest of
// its size and pixels as the look was last drawn and looked at. The drawing code may be reworked
// (faster spans, direct pixel access) only so long as not one byte of a picture moves.
//
// The table changes only when the look is changed on purpose, with the new pictures looked at: a
// mismatch prints the row to put in its place.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include "Controls/Kelm/DefaultSkin.h"

using namespace classlib;
using namespace kelm;

namespace {
// FNV-1a over the width, the height and each pixel as $AARRGGBB, rows top to bottom.
struct TDigest {
    std::uint64_t h = 0xCBF29CE484222325ull;
    void Add(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
};

template <typename TPicture>
std::uint64_t DigestOf(const TPicture& p)
{
    TDigest d;
    d.Add(static_cast<std::uint32_t>(p.Width()));
    d.Add(static_cast<std::uint32_t>(p.Height()));
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) d.Add(p.Pixel(x, y));
    return d.h;
}

struct TPictureRow {
    const char* name;
    std::uint64_t digest;
    std::uint64_t expected;
};
}  // namespace

TEST(KelmDefaultSkin, EveryPictureIsTheOneLastLookedAt)
{
    const defaultskin::TKelmSkinSet& k = defaultskin::Skin();
#define PICTURE(field, expected) TPictureRow{#field, DigestOf(k.field), expected}
    const TPictureRow rows[] = {
        PICTURE(FormImage, 0x4922E102E3258C4Dull),
        PICTURE(BtnMin, 0x63EFB11F97DA9895ull),
        PICTURE(BtnMax, 0x606BD4743A3F45ADull),
        PICTURE(BtnRestore, 0xC8023C4B60357248ull),
        PICTURE(BtnClose, 0x0CF4F2A008116AB5ull),
        PICTURE(BtnMenu, 0x5183D40D00259DF5ull),
        PICTURE(BtnSkin, 0x124698F4B02F8575ull),
        PICTURE(BtnSingleClose, 0x0CF4F2A008116AB5ull),
        PICTURE(BtnSingleMin, 0x63EFB11F97DA9895ull),
        PICTURE(Button, 0x1C93BE4F3A1C7121ull),
        PICTURE(CheckBox, 0xE23B1C3439117DDEull),
        PICTURE(RadioBox, 0x50281F4C977E51F5ull),
        PICTURE(SwitchOn, 0x100040D58F164685ull),
        PICTURE(SwitchOff, 0x24208BE170D62CCDull),
        PICTURE(SwitchAniOn, 0x91E7E64C2736904Eull),
        PICTURE(SwitchAniOff, 0x2BD77337DC1E1B5Eull),
        PICTURE(PanelBack, 0x389015951C592D39ull),
        PICTURE(MsgForm, 0xFBB7F5E1B94C2319ull),
        PICTURE(MsgBtn, 0xBE190C33882EB978ull),
        PICTURE(MsgClose, 0x0CF4F2A008116AB5ull),
        PICTURE(MsgIcons, 0x361E6B6FD72BB69Cull),
        PICTURE(MsgLogo, 0x424D7F802216A315ull),
        PICTURE(ProgressBack, 0x67D4235CE2EF0F5Dull),
        PICTURE(ProgressFront, 0x8FBD15436F530B41ull),
        PICTURE(AniFrames, 0x9687C9A1DA926E3Aull),
        PICTURE(AniStatus, 0xE1D4FD532FF88C98ull),
        PICTURE(HintBack, 0x4F38A188860E0B23ull),
        PICTURE(HintIcons, 0x838BCEB154A9F29Cull),
        PICTURE(HintClose, 0x76626B6E4FBFC7EDull),
        PICTURE(Blocks, 0x4C739695C66867E1ull),
        PICTURE(WaitForm, 0xC2BC501E2C4193BAull),
        PICTURE(WaitAni, 0xE8187C5F81516689ull),
        PICTURE(ScrollBack, 0x6FD65C74BD17D865ull),
        PICTURE(ScrollThumb, 0x0C8411BDBB7D7E35ull),
        PICTURE(ScrollUp, 0x5F0A959BEB7598C7ull),
        PICTURE(ScrollDown, 0x7E31EF0C92861253ull),
        PICTURE(ScrollBackH, 0xFDBACA80B667EC99ull),
        PICTURE(ScrollThumbH, 0x5CBD6E08F82B0B81ull),
        PICTURE(ScrollLeft, 0x23AA9719E79B0BB9ull),
        PICTURE(ScrollRight, 0xEDBCE8FE4B348519ull),
        PICTURE(UpDownBox, 0x8E74E2F5777C8904ull),
        PICTURE(UpDownUp, 0xD5FBE8E0E2DA2C16ull),
        PICTURE(UpDownDown, 0x74CCE339B8BD0B66ull),
        PICTURE(TrackBack, 0xA6C44845048CEAC7ull),
        PICTURE(TrackFront, 0x4A1000B5C5E2CAD7ull),
        PICTURE(TrackSlider, 0x5DD064D372DB5F65ull),
        PICTURE(TreeCheck, 0x5A122A1C7110CAA5ull),
        PICTURE(TreeButton, 0xB33F52FEDFCACEBDull),
        PICTURE(RowHighlight, 0xBF146E54B8E14643ull),
        PICTURE(TileHighlight, 0xFE3F157635F99B75ull),
        PICTURE(SelBox, 0x525968B7C803F8ADull),
    };
#undef PICTURE
    for (const TPictureRow& r : rows) {
        char row[96];
        std::snprintf(row, sizeof row, "PICTURE(%s, 0x%016llXull),", r.name, static_cast<unsigned long long>(r.digest));
        EXPECT_EQ(r.digest, r.expected) << "the picture " << r.name << " changed; its row now: " << row;
    }
}

// The shapes the pages draw with the same helpers, against the plain per-pixel drawing they must
// equal byte for byte: every pixel of the bounding box computed and merged, whatever lies under it.
namespace {
double CoverOf(const RECT& r, int radius, int x, int y, double inset)
{
    double px = x + 0.5, py = y + 0.5;
    double l = r.left + inset, t = r.top + inset, rr = r.right - inset, b = r.bottom - inset;
    double rad = std::max(0.0, radius - inset);
    double cx = std::clamp(px, l + rad, rr - rad), cy = std::clamp(py, t + rad, b - rad);
    double d;
    if (px >= l + rad && px <= rr - rad) d = std::max(t - py, py - b);
    else if (py >= t + rad && py <= b - rad) d = std::max(l - px, px - rr);
    else d = std::hypot(px - cx, py - cy) - rad;
    return std::clamp(0.5 - d, 0.0, 1.0);
}

TColor32 WithCover(TColor32 c, double cover)
{
    unsigned a = static_cast<unsigned>(std::lround(AlphaOf(c) * std::clamp(cover, 0.0, 1.0)));
    return (c & 0x00FFFFFF) | (a << 24);
}

TColor32 Between(TColor32 a, TColor32 b, double t)
{
    auto ch = [&](int s) {
        return static_cast<unsigned>(std::lround(((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t));
    };
    return ch(24) << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
}

void PlainRoundRect(TBitmap32& dst, const RECT& r, int radius, TColor32 fill, TColor32 border)
{
    radius = std::max(0, std::min({radius, static_cast<int>(r.right - r.left) / 2, static_cast<int>(r.bottom - r.top) / 2}));
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, dst.Height()); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, dst.Width()); ++x) {
            double outer = CoverOf(r, radius, x, y, 0), inner = CoverOf(r, radius, x, y, 1);
            if (outer <= 0) continue;
            TColor32 c = outer >= 1 && inner >= 1 ? fill
                         : border == 0            ? WithCover(fill, outer)
                                                  : Between(WithCover(border, outer), WithCover(fill, outer), inner);
            dst.SetPixel(x, y, MergePixel(c, dst.Pixel(x, y)));
        }
}

void PlainLine(TBitmap32& dst, double x0, double y0, double x1, double y1, double width, TColor32 color)
{
    const double half = width / 2;
    int l = static_cast<int>(std::floor(std::min(x0, x1) - half - 1)), r = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1));
    int t = static_cast<int>(std::floor(std::min(y0, y1) - half - 1)), b = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1));
    for (int y = std::max(t, 0); y < std::min(b, dst.Height()); ++y)
        for (int x = std::max(l, 0); x < std::min(r, dst.Width()); ++x) {
            double px = x + 0.5, py = y + 0.5, dx = x1 - x0, dy = y1 - y0, len = dx * dx + dy * dy;
            double s = len > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len, 0.0, 1.0) : 0;
            double dist = std::hypot(px - (x0 + s * dx), py - (y0 + s * dy));
            double cover = std::clamp(half + 0.5 - dist, 0.0, 1.0);
            if (cover > 0) dst.SetPixel(x, y, MergePixel(WithCover(color, cover), dst.Pixel(x, y)));
        }
}

// A 40 x 30 ground of every kind of pixel a shape may land on: clear, opaque, and translucent of
// varying alpha.
TBitmap32 Ground()
{
    TBitmap32 g(40, 30);
    const unsigned alphas[] = {0, 255, 128, 7, 255, 200};
    for (int y = 0; y < g.Height(); ++y)
        for (int x = 0; x < g.Width(); ++x)
            g.SetPixel(x, y, Color32Of(x * 37, y * 53, (x + y) * 11, alphas[(x * 3 + y) % 6]));
    return g;
}

void ExpectSamePixels(const TBitmap32& got, const TBitmap32& want)
{
    ASSERT_EQ(got.Width(), want.Width());
    ASSERT_EQ(got.Height(), want.Height());
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < want.Height(); ++y)
        for (int x = 0; x < want.Width(); ++x)
            if (got.Pixel(x, y) != want.Pixel(x, y) && differ++ == 0) firstX = x, firstY = y;
    EXPECT_EQ(differ, 0) << "first at " << firstX << "," << firstY;
}
}  // namespace

TEST(KelmDefaultSkin, RoundRectsAndLinesEqualThePlainPerPixelDrawing)
{
    struct TRectCase {
        RECT r;
        int radius;
        TColor32 fill, border;
    };
    const TRectCase rects[] = {
        {{2, 2, 30, 20}, 4, 0xFFF4F6F9, 0xFFB8C2CF},     // a button face with its rim
        {{5, 3, 17, 15}, 6, 0xFF1E6FD9, 0},              // a disc: radius half the side
        {{1, 1, 39, 29}, 40, 0x80FFFFFF, 0xFF000000},    // radius beyond half the sides, translucent fill
        {{-6, -4, 12, 10}, 5, 0xFFE04848, 0x30000000},   // cut by the top left corner
        {{30, 22, 52, 41}, 3, 0xFF2E9E5B, 0xFF1553A6},   // cut by the bottom right corner
        {{4, 4, 36, 26}, 0, 0x40FFFFFF, 0xFF8E9AAB},     // square corners
        {{8, 6, 20, 24}, 6, 0x00000000, 0xFFFFFFFF},     // a ring: clear fill, white rim
        {{10, 10, 11, 25}, 2, 0xFF000000, 0xFFFF0000},   // one pixel wide
        {{10, 10, 12, 12}, 1, 0xFF000000, 0xFFFF0000},   // two by two
        {{15, 5, 15, 20}, 3, 0xFF000000, 0},             // empty
        {{20, 8, 10, 18}, 3, 0xFF000000, 0},             // turned inside out
        {{3, 2, 37, 28}, -2, 0xFFC9DCF5, 0xFF1E6FD9},    // a negative radius
        {{3, 1, 31, 29}, 14, 0xFFFFFFFF, 0xFF1E6FD9},    // a large circle: wide solid corners
        {{5, 5, 20, 20}, 7, 0xC0FFFFFF, 0x30000000},     // an odd circle: one straight column
    };
    for (const TRectCase& c : rects) {
        SCOPED_TRACE(testing::Message() << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom << " r" << c.radius);
        TBitmap32 got = Ground(), want = Ground();
        defaultskin::FillRoundRect(got, c.r, c.radius, c.fill, c.border);
        PlainRoundRect(want, c.r, c.radius, c.fill, c.border);
        ExpectSamePixels(got, want);
    }
    struct TLineCase {
        double x0, y0, x1, y1, width;
        TColor32 color;
    };
    const TLineCase lines[] = {
        {4.5, 4.5, 11.5, 11.5, 1.5, 0xFF5A6270},        // a diagonal of a close cross
        {25, 5, 5, 24, 1.6, 0x80FFFFFF},                // the other diagonal, translucent
        {3, 15, 37, 15, 2.0, 0xFF1E6FD9},               // level
        {20, 2, 20, 28, 1.3, 0xFFFFFFFF},               // upright
        {20, 2.0, 2.0, 27.0, 2.0, 0xFFE8A317},          // one stroke of the warning triangle
        {20, 2.0, 20.3, 27.0, 2.0, 0xFFE8A317},         // nearly upright
        {2, 10, 38, 10.2, 1.2, 0xFF4A5563},             // nearly level
        {12.5, 10, 12.5, 10, 2.5, 0xFFFFFFFF},          // a point
        {-8, -5, 14, 12, 3.0, 0xFF2D7FD9},              // from beyond the top left
        {30, 20, 55, 44, 4.5, 0xC0D93B3B},              // to beyond the bottom right
        {-10, 40, 50, -12, 0.4, 0xFF000000},            // across everything, hairline
        {60, 5, 80, 25, 2.0, 0xFF000000},               // wholly outside
        {4.2, 8.2, 7, 11, 1.8, 0xFFFFFFFF},             // the check mark's short stroke
        {5.5, 12.5, 30.5, 12.5, 1.0, 0xFF1553A6},       // level, from pixel centre to pixel centre
    };
    for (const TLineCase& c : lines) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " w" << c.width);
        TBitmap32 got = Ground(), want = Ground();
        defaultskin::DrawLine(got, c.x0, c.y0, c.x1, c.y1, c.width, c.color);
        PlainLine(want, c.x0, c.y0, c.x1, c.y1, c.width, c.color);
        ExpectSamePixels(got, want);
    }
}
