// The PNG helpers: cells, nine- and three-slice cuts, composing, tiling, tinting and the colour
// rule, paddings, masks and alpha repair, and a PNG that survives decode, slice, compose, encode.
#include <gtest/gtest.h>
#include "Controls/Vusk/VuskType.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using classlib::TColor32;
using vusktest::Argb;
using vusktest::Solid;

namespace {

// An image whose every pixel tells its own position: red = x, green = y, blue = 7, alpha = 200.
TPngImage Numbered(int w, int h)
{
    TPngImage p = Solid(w, h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.SetPixel(x, y, Argb(200, x, y, 7));
    return p;
}

}  // namespace

TEST(VuskType, HslRuleTable)
{
    struct Case { double h, s, l; int r, g, b; };
    const Case cases[] = {
        {0, 100, 50, 255, 0, 0},      // pure red
        {120, 100, 50, 0, 255, 0},    // pure green
        {240, 100, 50, 0, 0, 255},    // pure blue
        {30, 100, 50, 255, 128, 0},   // k*30 = 127.5 rounds to even 128
        {0, 0, 50, 128, 128, 128},    // no saturation: every channel at 128
        {0, 100, 100, 255, 255, 255}, // full lightness
        {0, 100, 0, 0, 0, 0},         // no lightness
        {360, 100, 50, 0, 0, 0},      // hue out of range: black
        {10, 101, 50, 0, 0, 0},       // saturation out of range: black
    };
    for (const Case& c : cases) {
        std::uint8_t r, g, b;
        HslToRgb(c.h, c.s, c.l, r, g, b);
        EXPECT_EQ(r, c.r) << c.h << "," << c.s << "," << c.l;
        EXPECT_EQ(g, c.g) << c.h << "," << c.s << "," << c.l;
        EXPECT_EQ(b, c.b) << c.h << "," << c.s << "," << c.l;
    }
    struct Back { int r, g, b; double h, s, l; };
    const Back backs[] = {{255, 0, 0, 0, 100, 50}, {0, 0, 255, 240, 100, 50}, {255, 255, 255, 0, 0, 100},
                          {0, 128, 0, 120, 100, 128 / 5.1}};
    for (const Back& c : backs) {
        double h, s, l;
        RgbToHsl(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b), h, s, l);
        EXPECT_NEAR(h, c.h, 1e-9);
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(l, c.l, 1e-9);
    }
}

TEST(VuskType, TintKeepsLightnessAndAlpha)
{
    struct Case { TColor tint; std::uint32_t in, out; };
    const Case cases[] = {
        {clNone, 0x80123456, 0x80123456},     // no tint: unchanged
        {0x0000FF, 0xFFFFFFFF, 0xFFFFFFFF},   // white stays white whatever the tint
        {0x0000FF, 0x40000000, 0x40000000},   // black stays black; alpha untouched
        {0xFF0000, 0xFF808080, 0xFF0101FF},   // blue tint of mid grey: lightness 50.2 -> almost pure blue
    };
    for (const Case& c : cases) {
        TPngImage p = Solid(2, 1, c.in);
        TPngPtr t = TintPng(p, c.tint, 255);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->Pixel(1, 0), c.out) << std::hex << c.in << " tint " << c.tint;
    }
    // The alpha argument scales every alpha value (truncating) in the same pass.
    TPngImage p = Solid(1, 1, 0xC8FFFFFF);
    EXPECT_EQ(TintPng(p, clNone, 128)->Pixel(0, 0) >> 24, 200u * 128 / 255);
}

TEST(VuskType, CellsOfStrips)
{
    struct Case { int w, h, count, index; bool vertical; int cellW, cellH; };
    const Case cases[] = {
        {90, 10, 3, 2, false, 30, 10},  // 90 / 3 = 30-pixel cells
        {90, 10, 4, 0, false, 0, 0},    // 90 does not divide by 4: no cell
        {90, 10, 3, 3, false, 0, 0},    // index outside the strip
        {90, 10, 0, 0, false, 0, 0},    // a count below 1 means no cells, never a division by zero
        {90, 10, -2, 0, false, 0, 0},
        {10, 60, 3, 1, true, 10, 20},   // vertical strip
        {10, 61, 3, 1, true, 0, 0},
    };
    for (const Case& c : cases) {
        TPngImage p = Numbered(c.w, c.h);
        TPngPtr cell = c.vertical ? SplitPngFrameV(p, c.count, c.index) : SplitPngFrame(p, c.count, c.index);
        if (c.cellW == 0) {
            EXPECT_FALSE(cell) << c.w << "/" << c.count << "#" << c.index;
            continue;
        }
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->Width(), c.cellW);
        EXPECT_EQ(cell->Height(), c.cellH);
        int ox = c.vertical ? 0 : c.cellW * c.index, oy = c.vertical ? c.cellH * c.index : 0;
        EXPECT_EQ(cell->Pixel(1, 1), Argb(200, ox + 1, oy + 1, 7));
    }
    // A source without any transparency gets an opaque alpha plane first.
    TPngImage opaque = Solid(6, 2, 0xFF102030, false);
    ASSERT_FALSE(opaque.HasAlpha());
    TPngPtr cell = SplitPngFrame(opaque, 2, 1);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(opaque.HasAlpha());
    EXPECT_EQ(cell->Pixel(0, 0), 0xFF102030u);
}

TEST(VuskType, NineSliceTable)
{
    struct Case { int size; TVuskPadding pad; bool ok; };
    const Case cases[] = {
        {104, {27, 27, 77, 77}, true},
        {104, {27, 27, 104, 77}, false},  // x = 104 is not inside a 104-pixel image
        {104, {50, 27, 50, 77}, false},   // x1 = x2
        {104, {27, 80, 77, 77}, false},   // y1 > y2
        {104, {-1, 27, 77, 77}, false},
        {0, {0, 0, 1, 1}, false},          // empty image
    };
    for (const Case& c : cases) {
        TPngImage p = Numbered(c.size, c.size);
        TNinePieces pieces;
        bool ok = SlicePngNinePatch(p, POINT{c.pad.Left, c.pad.Top}, POINT{c.pad.Right, c.pad.Bottom}, clNone, 255, pieces);
        EXPECT_EQ(ok, c.ok) << c.pad.Left << "," << c.pad.Top << "," << c.pad.Right << "," << c.pad.Bottom;
        if (!ok) {
            for (auto& piece : pieces) EXPECT_FALSE(piece);
            continue;
        }
        const int sizes[9][2] = {{27, 27}, {50, 27}, {27, 27}, {27, 50}, {50, 50}, {27, 50}, {27, 27}, {50, 27}, {27, 27}};
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(pieces[static_cast<size_t>(i)]->Width(), sizes[i][0]) << i;
            EXPECT_EQ(pieces[static_cast<size_t>(i)]->Height(), sizes[i][1]) << i;
        }
        EXPECT_EQ(pieces[npC]->Pixel(0, 0), Argb(200, 27, 27, 7));
        EXPECT_EQ(pieces[npBR]->Pixel(26, 26), Argb(200, 103, 103, 7));
    }
    // Alpha outside 0..255 fails; alpha 100 scales.
    TPngImage p = Numbered(10, 10);
    TNinePieces pieces;
    EXPECT_FALSE(SlicePngNinePatch(p, POINT{2, 2}, POINT{8, 8}, clNone, 256, pieces));
    ASSERT_TRUE(SlicePngNinePatch(p, POINT{2, 2}, POINT{8, 8}, clNone, 100, pieces));
    EXPECT_EQ(pieces[npTL]->Pixel(0, 0) >> 24, 200u * 100 / 255);
}

TEST(VuskType, ComposeRepeatsEdgesAndCentre)
{
    TPngImage p = Numbered(10, 10);
    TNinePieces pieces;
    ASSERT_TRUE(SlicePngNinePatch(p, POINT{3, 3}, POINT{7, 7}, clNone, 255, pieces));
    struct Case { int w, h; bool made; };
    const Case cases[] = {{6, 20, false}, {7, 20, true}, {20, 6, false}, {23, 17, true}};  // TL.w + TR.w = 6
    for (const Case& c : cases) {
        TPngPtr out = ComposePngNinePatch(c.w, c.h, pieces);
        EXPECT_EQ(static_cast<bool>(out), c.made) << c.w << "x" << c.h;
    }
    TPngPtr out = ComposePngNinePatch(23, 17, pieces);
    ASSERT_TRUE(out);
    // Corners kept; right corners at the far edge.
    EXPECT_EQ(out->Pixel(0, 0), Argb(200, 0, 0, 7));
    EXPECT_EQ(out->Pixel(22, 16), Argb(200, 9, 9, 7));
    EXPECT_EQ(out->Pixel(20, 0), Argb(200, 7, 0, 7));
    // Top edge repeats source columns 3..6; centre repeats both ways.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out->Pixel(3 + i, 1), Argb(200, 3 + i % 4, 1, 7)) << i;
    EXPECT_EQ(out->Pixel(3 + 5, 3 + 6), Argb(200, 3 + 5 % 4, 3 + 6 % 4, 7));
    // Copied, not blended: alpha kept as it was.
    EXPECT_EQ(out->Pixel(11, 8) >> 24, 200u);
}

TEST(VuskType, ThreeSliceAndStretch)
{
    TPngImage p = Numbered(84, 5);
    TPngPtr l, m, r;
    EXPECT_FALSE(SlicePngH(p, 0, 74, clNone, 255, l, m, r));    // first cut must be above 0
    EXPECT_FALSE(SlicePngH(p, 10, 85, clNone, 255, l, m, r));   // second cut beyond the width
    ASSERT_TRUE(SlicePngH(p, 10, 74, clNone, 255, l, m, r));
    EXPECT_EQ(l->Width(), 10);
    EXPECT_EQ(m->Width(), 64);
    EXPECT_EQ(r->Width(), 10);
    TPngPtr wide = StretchPngH(p, 10, 74, 120, clNone, 255);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->Width(), 120);
    EXPECT_EQ(wide->Height(), 5);
    for (int x : {0, 9}) EXPECT_EQ(wide->Pixel(x, 2), Argb(200, x, 2, 7));
    for (int x : {110, 119}) EXPECT_EQ(wide->Pixel(x, 2), Argb(200, x - 36, 2, 7));
    EXPECT_EQ(wide->Pixel(10 + 70, 2), Argb(200, 10 + 70 % 64, 2, 7));
    EXPECT_FALSE(StretchPngH(p, 10, 74, 19, clNone, 255));       // narrower than the two ends
    TPngImage v = Numbered(4, 30);
    TPngPtr tall = StretchPngV(v, 5, 25, 50, clNone, 255);
    ASSERT_TRUE(tall);
    EXPECT_EQ(tall->Height(), 50);
    EXPECT_EQ(tall->Pixel(1, 49), Argb(200, 1, 29, 7));
}

TEST(VuskType, TilingDrawsWholeImageIntoEachTile)
{
    // A 50-pixel image whose last ten columns are a white marker, tiled over 120 pixels: tiles of
    // 50, 50 and 20, the last showing the whole image compressed (marker from x = 116 on).
    TPngImage p = Solid(50, 4, 0xFF000000);
    for (int y = 0; y < 4; ++y)
        for (int x = 40; x < 50; ++x) p.SetPixel(x, y, 0xFFFFFFFF);
    TBitmap32 bmp(130, 4);
    bmp.Clear(0xFF0000FF);
    TilePngH(bmp, p, RECT{0, 0, 120, 4});
    for (int x : {40, 49, 90, 99, 116, 119}) EXPECT_EQ(bmp.Pixel(x, 1), 0xFFFFFFFFu) << x;
    for (int x : {0, 39, 50, 89, 100, 115}) EXPECT_EQ(bmp.Pixel(x, 1), 0xFF000000u) << x;
    EXPECT_EQ(bmp.Pixel(120, 1), 0xFF0000FFu);  // nothing beyond the span
    TBitmap32 both(10, 10);
    TPngImage dot = Solid(4, 4, 0xFF00FF00);
    TilePngHV(both, dot, RECT{1, 1, 9, 9});
    EXPECT_EQ(both.Pixel(8, 8), 0xFF00FF00u);
    EXPECT_EQ(both.Pixel(0, 0), 0u);
    EXPECT_EQ(both.Pixel(9, 9), 0u);
}

TEST(VuskType, CompositingAndPremultipliedResult)
{
    struct Case { std::uint32_t target, src, expect; };
    const Case cases[] = {
        {0x00000000, 0x80FF0000, 0x80800000},  // onto transparent black: premultiplied colour
        {0xFF0000FF, 0xFF00FF00, 0xFF00FF00},  // opaque source replaces
        {0xFF0000FF, 0x00FFFFFF, 0xFF0000FF},  // transparent source leaves the target
        {0x80000000, 0x80FFFFFF, 0xC0808080},  // alpha: 255 - (127 * 127 + 127) / 255 = 192
    };
    for (const Case& c : cases) {
        TBitmap32 bmp(1, 1);
        bmp.SetPixel(0, 0, c.target);
        DrawPng(bmp, RECT{0, 0, 1, 1}, Solid(1, 1, c.src));
        EXPECT_EQ(bmp.Pixel(0, 0), c.expect) << std::hex << c.src << " over " << c.target;
    }
}

TEST(VuskType, CropCopyAndBlendGuards)
{
    TPngImage p = Numbered(10, 8);
    EXPECT_FALSE(CropPng(p, RECT{5, 5, 11, 8}));
    TPngPtr crop = CropPng(p, RECT{2, 3, 6, 8});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->Pixel(0, 0), Argb(200, 2, 3, 7));
    TBitmap32 bmp(6, 6);
    CopyPngToBitmap(bmp, RECT{1, 1, 7, 6}, &p);  // right edge outside: nothing
    EXPECT_EQ(bmp.Pixel(1, 1), 0u);
    CopyPngToBitmap(bmp, RECT{1, 1, 4, 3}, &p);  // clipped to the rectangle, copied not blended
    EXPECT_EQ(bmp.Pixel(1, 1), Argb(200, 0, 0, 7));
    EXPECT_EQ(bmp.Pixel(3, 2), Argb(200, 2, 1, 7));
    EXPECT_EQ(bmp.Pixel(4, 2), 0u);
    EXPECT_FALSE(CropBitmap(bmp, RECT{0, 0, 7, 1}));
    auto back = CropBitmapToPng(bmp, RECT{1, 1, 3, 3});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Pixel(1, 1), Argb(200, 1, 1, 7));
    TBitmap32 target(2, 2);
    target.Clear(0xFF000000);
    TBitmap32 src(2, 2);
    src.Clear(0xFFFFFFFF);
    BlendBitmapConst(src, target, RECT{0, 0, 3, 2}, 128);  // size differs: nothing
    EXPECT_EQ(target.Pixel(0, 0), 0xFF000000u);
    BlendBitmapConst(src, target, RECT{0, 0, 2, 2}, 128);
    EXPECT_EQ(target.Pixel(1, 1), 0xFF808080u);
}

TEST(VuskType, MasksAndAlphaRepair)
{
    // Mask by difference: equal colour -> 0, all three differ -> 255, else unchanged.
    TPngImage before = Solid(3, 1, 0x80102030), after = Solid(3, 1, 0x80102030);
    after.SetPixel(1, 0, 0x80FFFFFF);
    after.SetPixel(2, 0, 0x80102099);
    MaskPngByDifference(after, before);
    EXPECT_EQ(after.Pixel(0, 0) >> 24, 0u);
    EXPECT_EQ(after.Pixel(1, 0) >> 24, 255u);
    EXPECT_EQ(after.Pixel(2, 0) >> 24, 0x80u);
    // Alpha repair: a text pixel becomes opaque; an untouched colour whose alpha the text pass set
    // to 0 while Before had 128 gets colour unchanged and alpha round(128 * 128 / 255) = 64.
    TBitmap32 b(2, 1), t(2, 1);
    b.SetPixel(0, 0, 0x80404040);
    t.SetPixel(0, 0, 0x00FFFFFF);
    b.SetPixel(1, 0, 0x80404040);
    t.SetPixel(1, 0, 0x00404040);
    RepairBitmapAlpha(t, b);
    EXPECT_EQ(t.Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(t.Pixel(1, 0), 0x40404040u);
}

TEST(VuskType, PaddingValues)
{
    TVuskPadding a;
    EXPECT_TRUE(a.IsZero());
    TVuskPadding b{27, 27, 77, 77};
    EXPECT_FALSE(b.IsZero());
    a.Assign(b);
    EXPECT_EQ(a, b);
    // Read as two cut points (not margins): the centre of a 104-pixel image cut at 27/77 is 50 wide.
    TPngImage p = Numbered(104, 104);
    TNinePieces pieces;
    ASSERT_TRUE(SlicePngNinePatch(p, POINT{a.Left, a.Top}, POINT{a.Right, a.Bottom}, clNone, 255, pieces));
    EXPECT_EQ(pieces[npC]->Width(), a.Right - a.Left);
}

TEST(VuskType, GreyAndSolid)
{
    TBitmap32 bmp(5, 5);
    bmp.Clear(0x800000FF);
    GreyBitmap(bmp, 1);
    EXPECT_EQ(bmp.Pixel(0, 0), 0x800000FFu);          // inside the inset: untouched
    EXPECT_EQ(bmp.Pixel(2, 2), 0xFF1C1C1Cu);          // trunc(0.11 * 255) = 28
    TPngPtr s = CreateSolidPng(3, 2, 0x0000FF, 100);  // red, alpha 100
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Pixel(2, 1), 0x64FF0000u);
    EXPECT_EQ(CreateSolidPng(3, 2, 0x00FF00, 255)->Pixel(0, 0), 0xFF00FF00u);
}

TEST(VuskType, PngRoundTripThroughSliceAndCompose)
{
    // A picture of our own, encoded, decoded through the system decoder, sliced and composed at
    // its own size, encoded again and decoded: equal to the original pixel for pixel.
    TPngImage original = vusktest::AlphaFrame(64, 10, 20);
    std::string bytes = original.SaveToBytes();
    TPngImage decoded;
    ASSERT_TRUE(decoded.LoadFromBytes(bytes));
    ASSERT_EQ(decoded.Width(), 64);
    TNinePieces pieces;
    ASSERT_TRUE(SlicePngNinePatch(decoded, POINT{16, 24}, POINT{48, 40}, clNone, 255, pieces));
    TPngPtr composed = ComposePngNinePatch(64, 64, pieces);
    ASSERT_TRUE(composed);
    TPngImage again;
    ASSERT_TRUE(again.LoadFromBytes(composed->SaveToBytes()));
    ASSERT_EQ(again.Width(), original.Width());
    ASSERT_EQ(again.Height(), original.Height());
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(again.Pixel(x, y), original.Pixel(x, y)) << x << "," << y;
    // Images over the size cap are refused before decoding.
    TPngImage huge;
    std::string big = bytes;
    big[16] = 0; big[17] = 0; big[18] = 0x30; big[19] = 0;  // width 12288 in the header
    EXPECT_FALSE(huge.LoadFromBytes(big));
}

TEST(VuskType, TextToPngMasksUntouchedPixels)
{
    TBitmap32 bmp(80, 20);
    bmp.Clear(0xFF2060A0);
    TFont font;
    font.SetColor(classlib::clWhite);
    EXPECT_FALSE(TextToPng(bmp, L"Hi", font, RECT{70, 0, 90, 20}));
    TPngPtr p = TextToPng(bmp, L"Hi", font, RECT{0, 0, 60, 20});
    ASSERT_TRUE(p);
    int opaque = 0, clear = 0;
    for (int y = 0; y < p->Height(); ++y)
        for (int x = 0; x < p->Width(); ++x) {
            unsigned a = p->Pixel(x, y) >> 24;
            if (a == 255) ++opaque;
            if (a == 0) ++clear;
        }
    EXPECT_GT(opaque, 5);                 // the strokes
    EXPECT_GT(clear, 60 * 20 / 2);        // the untouched background
}
