// Pixel tests of the 32-bit bitmap layer and the Kelm bitmap helpers.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPresent.h"
#include "classlib/Bitmap32.h"
#include "classlib/PngImage.h"
#include "KelmTestKit.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelm;

namespace {
TBitmap32 Filled(int w, int h, TColor32 c)
{
    TBitmap32 b(w, h);
    b.Clear(c);
    return b;
}
}  // namespace

TEST(Bitmap32, BlendAndMergeFormulas)
{
    struct Case { TColor32 f, b, blend, merge; } cases[] = {
        // fully transparent foreground leaves the background
        {0x00FF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00},
        // opaque foreground replaces the colour; blend keeps the background alpha
        {0xFFFF0000, 0x8000FF00, 0x80FF0000, 0xFFFF0000},
        // half red over opaque green
        {0x80FF0000, 0xFF00FF00, 0xFF807F00, 0xFF807F00},
        // half red over transparent: merge takes the foreground as it is
        {0x80FF0000, 0x00000000, 0x00800000, 0x80FF0000},
        // two half layers: alpha 128 + 128 * 127 / 255 = 192, colour weighted 128 : 64
        {0x80FF0000, 0x800000FF, 0x8080007F, 0xC0AA0055},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BlendPixel(c.f, c.b), c.blend) << std::hex << c.f << " over " << c.b;
        EXPECT_EQ(MergePixel(c.f, c.b), c.merge) << std::hex << c.f << " over " << c.b;
    }
}

TEST(Bitmap32, DrawModesOpaqueBlendMerge)
{
    TBitmap32 src = Filled(2, 2, 0x80FF0000);
    TBitmap32 dst = Filled(4, 4, 0xFF00FF00);
    src.DrawMode = TDrawMode::dmOpaque;
    dst.Draw(0, 0, src);
    EXPECT_EQ(dst.Pixel(1, 1), 0x80FF0000u);  // copied as it is
    EXPECT_EQ(dst.Pixel(2, 2), 0xFF00FF00u);  // outside untouched
    src.DrawMode = TDrawMode::dmBlend;
    src.CombineMode = TCombineMode::cmMerge;
    dst.Clear(0xFF00FF00);
    dst.Draw(2, 2, src);
    EXPECT_EQ(dst.Pixel(3, 3), 0xFF807F00u);
    EXPECT_EQ(dst.Pixel(1, 1), 0xFF00FF00u);
}

TEST(Bitmap32, MergeOverAnOpaqueBackgroundIsTheGeneralFormula)
{
    // The general "over" sums, weights scaled by 255, for every foreground alpha over opaque pixels.
    auto general = [](TColor32 f, TColor32 b) {
        const unsigned fa = AlphaOf(f), ba = AlphaOf(b), fw = fa * 255, bw = ba * (255 - fa), ra255 = fw + bw;
        auto ch = [&](unsigned fc, unsigned bc) { return (fc * fw + bc * bw + ra255 / 2) / ra255; };
        return Color32Of(ch(RedOf(f), RedOf(b)), ch(GreenOf(f), GreenOf(b)), ch(BlueOf(f), BlueOf(b)), (ra255 + 127) / 255);
    };
    for (TColor32 rgb : {0x00FF0000u, 0x00123456u, 0x00FFFFFFu, 0x00000000u})
        for (TColor32 back : {0xFF00FF00u, 0xFFF4F6F9u, 0xFF000000u})
            for (unsigned a = 1; a < 255; ++a)
                ASSERT_EQ(MergePixel(rgb | a << 24, back), general(rgb | a << 24, back)) << std::hex << (rgb | a << 24) << " over " << back;
}

TEST(Bitmap32, UnscaledDrawsEqualPixelByPixelCombining)
{
    // Sources with opaque runs, translucent and transparent pixels; destinations with mixed alpha.
    TBitmap32 src(9, 7), dst0(12, 10);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const unsigned a = (x + y) % 4 == 0 ? 0x40 : (x * 7 + y) % 5 == 0 ? 0 : 0xFF;
            src.SetPixel(x, y, Color32Of(30 * x, 35 * y, 200 - 9 * x, a));
        }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) dst0.SetPixel(x, y, Color32Of(5 * x, 250 - 7 * y, 90, (x * 31 + y * 17) % 256));
    struct Case {
        TDrawMode mode;
        TCombineMode combine;
        RECT dst, srcRect, clip;
    } cases[] = {
        {TDrawMode::dmOpaque, TCombineMode::cmBlend, {2, 1, 11, 8}, {0, 0, 9, 7}, {0, 0, 12, 10}},
        {TDrawMode::dmBlend, TCombineMode::cmBlend, {2, 1, 11, 8}, {0, 0, 9, 7}, {0, 0, 12, 10}},
        {TDrawMode::dmBlend, TCombineMode::cmMerge, {2, 1, 11, 8}, {0, 0, 9, 7}, {0, 0, 12, 10}},
        // partly off the destination, a clip rectangle, a source part
        {TDrawMode::dmBlend, TCombineMode::cmMerge, {-3, -2, 6, 5}, {0, 0, 9, 7}, {0, 0, 12, 10}},
        {TDrawMode::dmBlend, TCombineMode::cmMerge, {5, 4, 14, 11}, {0, 0, 9, 7}, {3, 2, 9, 8}},
        {TDrawMode::dmBlend, TCombineMode::cmBlend, {1, 1, 6, 5}, {3, 2, 8, 6}, {0, 0, 12, 10}},
        // a source rectangle reaching past the source: only its real pixels are drawn
        {TDrawMode::dmOpaque, TCombineMode::cmBlend, {0, 0, 6, 6}, {5, 3, 11, 9}, {0, 0, 12, 10}},
        {TDrawMode::dmBlend, TCombineMode::cmMerge, {4, 4, 10, 10}, {-2, -1, 4, 5}, {0, 0, 12, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dst.left << "," << c.dst.top << " src " << c.srcRect.left << ","
                                        << c.srcRect.top << " mode " << static_cast<int>(c.mode) << static_cast<int>(c.combine));
        src.DrawMode = c.mode;
        src.CombineMode = c.combine;
        TBitmap32 dst(dst0);
        dst.SetClipRect(c.clip);
        dst.Draw(c.dst, c.srcRect, src);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 12; ++x) {
                const int sx = c.srcRect.left + x - c.dst.left, sy = c.srcRect.top + y - c.dst.top;
                const bool inside = x >= c.dst.left && x < c.dst.right && y >= c.dst.top && y < c.dst.bottom &&
                                    x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom &&
                                    sx >= 0 && sx < 9 && sy >= 0 && sy < 7;
                TColor32 want = dst0.Pixel(x, y);
                if (inside) {
                    const TColor32 p = src.Pixel(sx, sy);
                    want = c.mode == TDrawMode::dmOpaque ? p
                           : c.combine == TCombineMode::cmMerge ? MergePixel(p, want)
                                                               : BlendPixel(p, want);
                }
                ASSERT_EQ(dst.Pixel(x, y), want) << "at " << x << "," << y;
            }
    }
}

TEST(Bitmap32, ClippingDropsWritesOutsideTheClipRect)
{
    TBitmap32 dst = Filled(10, 10, 0);
    dst.SetClipRect(RECT{2, 2, 6, 6});
    TBitmap32 src = Filled(10, 10, 0xFFFFFFFF);
    dst.Draw(-3, -3, src);  // partly outside the bitmap too
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(dst.Pixel(x, y), inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
        }
    dst.FillRectS(RECT{0, 0, 10, 10}, 0xFF123456);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFFFFFFFFu - 0xFFFFFFFFu);
    EXPECT_EQ(dst.Pixel(5, 5), 0xFF123456u);
    EXPECT_EQ(dst.PixelS(0, 0), dst.OuterColor);
}

TEST(Bitmap32, NearestStretchRepeatsAndSkipsSourcePixels)
{
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, 0xFFFF0000);
    src.SetPixel(1, 0, 0xFF0000FF);
    TBitmap32 dst(4, 2);
    dst.Draw(RECT{0, 0, 4, 2}, src.BoundsRect(), src);
    const TColor32 want[4] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Pixel(x, y), want[x]);
    // Shrinking 4 -> 2 takes every second column.
    TBitmap32 wide(4, 1);
    for (int x = 0; x < 4; ++x) wide.SetPixel(x, 0, 0xFF000000u | static_cast<unsigned>(x));
    TBitmap32 narrow(2, 1);
    narrow.Draw(narrow.BoundsRect(), wide.BoundsRect(), wide);
    EXPECT_EQ(narrow.Pixel(0, 0), 0xFF000001u);
    EXPECT_EQ(narrow.Pixel(1, 0), 0xFF000003u);
}

TEST(Bitmap32, LinearStretchInterpolatesWithoutColourBleedFromTransparentPixels)
{
    TBitmap32 src(2, 1);
    src.SetPixel(0, 0, 0xFF0000FF);  // opaque blue
    src.SetPixel(1, 0, 0x00FF0000);  // transparent red
    src.Resampler = TResampler::rsLinear;
    TBitmap32 dst(4, 1);
    dst.Draw(dst.BoundsRect(), src.BoundsRect(), src);
    EXPECT_EQ(dst.Pixel(0, 0), 0xFF0000FFu);
    for (int x = 1; x < 3; ++x) {
        TColor32 p = dst.Pixel(x, 0);
        EXPECT_GT(AlphaOf(p), 0u);
        EXPECT_LT(AlphaOf(p), 255u);
        EXPECT_EQ(RedOf(p), 0u) << "colour of a transparent pixel leaked in";
        EXPECT_EQ(BlueOf(p), 255u);
    }
    EXPECT_EQ(AlphaOf(dst.Pixel(3, 0)), 0u);
}

TEST(Bitmap32, DataBlobRoundTripAndRejectsBadSizes)
{
    TBitmap32 b(3, 2);
    b.SetPixel(2, 1, 0x80112233);
    std::string data = b.SaveToData();
    ASSERT_EQ(data.size(), 8u + 3 * 2 * 4);
    EXPECT_EQ(static_cast<unsigned char>(data[8 + (1 * 3 + 2) * 4 + 0]), 0x33);  // blue first
    EXPECT_EQ(static_cast<unsigned char>(data[8 + (1 * 3 + 2) * 4 + 3]), 0x80);  // alpha last
    TBitmap32 c;
    ASSERT_TRUE(c.LoadFromData(data));
    EXPECT_EQ(c.Pixel(2, 1), 0x80112233u);
    EXPECT_FALSE(c.LoadFromData(data.substr(0, data.size() - 1)));
    std::string huge = data;
    huge[0] = '\xFF'; huge[1] = '\xFF'; huge[2] = '\xFF'; huge[3] = '\x7F';
    EXPECT_FALSE(c.LoadFromData(huge));
}

TEST(Bitmap32, ADibSectionFromTheStartIsTheBitmapsOwnMemoryAndKeptAcrossSizes)
{
    TBitmap32 b;
    b.SetSizeWithDib(7, 5);
    ASSERT_NE(b.HandleIfMade(), nullptr);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(b.Pixel(x, y), 0u) << x << "," << y;
    // What is written into the pixels is what the system reads through the context, and the
    // reverse: the pixels are the DIB section itself, not a copy taken when the context was made.
    b.SetPixel(3, 2, 0xFF102030);
    EXPECT_EQ(GetPixel(b.HandleIfMade(), 3, 2), RGB(0x10, 0x20, 0x30));
    SetPixel(b.Handle(), 5, 4, RGB(0x40, 0x50, 0x60));
    GdiFlush();
    EXPECT_EQ(b.Pixel(5, 4) & 0x00FFFFFFu, 0x00405060u);
    // A bitmap with a context gets its next size as a DIB section too, cleared; one without gets
    // none until it is asked for, and keeps its pixels when it is.
    b.SetSize(9, 3);
    ASSERT_NE(b.HandleIfMade(), nullptr);
    EXPECT_EQ(b.Pixel(3, 2), 0u);
    EXPECT_EQ(GetPixel(b.HandleIfMade(), 3, 2), RGB(0, 0, 0));
    TBitmap32 plain(4, 4);
    EXPECT_EQ(plain.HandleIfMade(), nullptr);
    plain.SetPixel(1, 1, 0xFFA0B0C0);
    plain.SetSizeWithDib(4, 4);
    ASSERT_NE(plain.HandleIfMade(), nullptr);
    EXPECT_EQ(plain.Pixel(1, 1), 0xFFA0B0C0u);
    EXPECT_EQ(GetPixel(plain.HandleIfMade(), 1, 1), RGB(0xA0, 0xB0, 0xC0));
}

TEST(PngImage, SavesAndLoadsColourAndAlphaPlanes)
{
    TBitmap32 b(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) b.SetPixel(x, y, Color32Of(x * 50, y * 100, 7, x * 60));
    TPngImage png;
    png.AssignFrom(b);
    std::string bytes = png.SaveToBytes();
    TPngImage back;
    ASSERT_TRUE(back.LoadFromBytes(bytes));
    EXPECT_EQ(back.ColorType(), COLOR_RGBALPHA);
    EXPECT_TRUE(back.HasAlpha());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back.Pixel(x, y), b.Pixel(x, y)) << x << "," << y;
    TPngImage rgb;
    rgb.CreateBlank(COLOR_RGB, 8, 2, 2);
    rgb.SetPixel(1, 1, 0xFFABCDEF);
    ASSERT_TRUE(back.LoadFromBytes(rgb.SaveToBytes()));
    EXPECT_EQ(back.ColorType(), COLOR_RGB);
    EXPECT_FALSE(back.HasAlpha());
    EXPECT_EQ(back.Pixel(1, 1), 0xFFABCDEFu);
}

TEST(PngImage, RefusesGarbageAndOversizedHeaders)
{
    TPngImage png;
    EXPECT_FALSE(png.LoadFromBytes("not a png at all, certainly not"));
    TPngImage small;
    small.CreateBlank(COLOR_RGB, 8, 1, 1);
    std::string bytes = small.SaveToBytes();
    // Claim 60000 x 60000 in the header: refused before any decoding.
    bytes[16] = 0; bytes[17] = 0; bytes[18] = '\xEA'; bytes[19] = '\x60';
    bytes[20] = 0; bytes[21] = 0; bytes[22] = '\xEA'; bytes[23] = '\x60';
    EXPECT_FALSE(png.LoadFromBytes(bytes));
    EXPECT_TRUE(png.Empty());
}

TEST(KelmHelpers, TextOnTransparentAreaHasOpaqueGlyphsAndNoHoles)
{
    TBitmap32 bmp(120, 30);  // fully transparent black
    TFont font;
    font.SetColor(clBlack);  // black text on transparent black: the glyphs must still appear
    font.SetHeight(-16);
    font.SetStyle(fsBold);
    DrawTextOnBmp32(bmp, &font, RECT{0, 0, 120, 30}, L"HHHH", 81920);
    int opaque = 0, partial = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            unsigned a = AlphaOf(bmp.Pixel(x, y));
            if (a == 255) ++opaque;
            else if (a) ++partial;
        }
    EXPECT_GT(opaque, 50) << "glyph pixels left transparent";
    // The rows above and below the single vertically centred line stay exactly as they were.
    for (int x = 0; x < 120; ++x) {
        EXPECT_EQ(bmp.Pixel(x, 0), 0u);
        EXPECT_EQ(bmp.Pixel(x, 29), 0u);
    }
}

TEST(KelmHelpers, TextKeepsPixelsBetweenGlyphsAndHonoursClipping)
{
    TBitmap32 bmp(60, 20);
    bmp.Clear(0x40102030);
    bmp.SetClipRect(RECT{0, 0, 30, 20});
    TFont font;
    font.SetColor(clWhite);
    font.SetHeight(-14);
    DrawTextOnBmp32(bmp, &font, RECT{0, 0, 60, 20}, L"IIIIIIIIIIIIII", 81920);
    int changed = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            TColor32 p = bmp.Pixel(x, y);
            if (x >= 30) EXPECT_EQ(p, 0x40102030u) << "written outside the clip rectangle at " << x;
            else if (p != 0x40102030u) ++changed;
        }
    EXPECT_GT(changed, 0);
    // Empty text or rectangle changes nothing; a modifying format leaves the caller's text alone.
    TBitmap32 before = bmp;
    DrawTextOnBmp32(bmp, &font, RECT{5, 5, 5, 15}, L"X", 0);
    DrawTextOnBmp32(bmp, &font, RECT{0, 0, 30, 20}, L"", 0);
    EXPECT_EQ(0, memcmp(before.Bits(), bmp.Bits(), 60 * 20 * 4));
    const std::wstring text = L"a rather long text that cannot fit";
    std::wstring copy = text;
    DrawTextOnBmp32(bmp, &font, RECT{0, 0, 30, 20}, copy, 512 | 16 | 16384);
    EXPECT_EQ(copy, text);
}

namespace {
// What a text draw must give: the coverage of the system's own drawing of the text (white on black,
// on a fresh surface the size of the visible part of the rectangle), merged in the font colour.
TBitmap32 ReferenceText(const TBitmap32& dst, const TFont& font, const RECT& rect, const std::wstring& text,
                        unsigned format)
{
    TBitmap32 out(dst);
    RECT vis;
    const RECT clip = dst.ClipRect();
    if (!IntersectRect(&vis, &rect, &clip) || text.empty()) return out;
    const int w = vis.right - vis.left, h = vis.bottom - vis.top;
    TBitmap32 work(w, h);
    work.Clear(0xFF000000);
    HDC dc = work.Handle();
    const LOGFONTW lf = font.LogFont();
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT tr{rect.left - vis.left, rect.top - vis.top, rect.right - vis.left, rect.bottom - vis.top};
    std::wstring copy = text;
    copy.resize(text.size() + 8, L'\0');
    DrawTextExW(dc, copy.data(), static_cast<int>(text.size()), &tr, TextFormatToFlags(format), nullptr);
    GdiFlush();
    SelectObject(dc, old);
    DeleteObject(f);
    const TColor32 rgb = Color32(font.Color()) & 0x00FFFFFF;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor32 m = work.Pixel(x, y);
            const unsigned cov = std::max({RedOf(m), GreenOf(m), BlueOf(m)});
            if (cov) out.SetPixel(vis.left + x, vis.top + y, MergePixel(rgb | cov << 24, out.Pixel(vis.left + x, vis.top + y)));
        }
    return out;
}
}  // namespace

TEST(KelmHelpers, TextEqualsTheSystemsDrawingThroughFontChangesAndReusedSurface)
{
    // More fonts than the text routines keep, used twice over, with large texts before small ones
    // (what one text inks outside its own area must never show in the next).
    std::vector<TFont> fonts(10);
    for (size_t i = 0; i < fonts.size(); ++i) {
        fonts[i].SetHeight(-(9 + static_cast<int>(i) * 2));
        fonts[i].SetStyle(i % 3 == 1 ? fsBold : i % 3 == 2 ? (fsItalic | fsUnderline) : 0);
        if (i % 4 == 3) fonts[i].SetName(L"Arial");
        fonts[i].SetColor(i % 2 ? clBlack : TColor(0x3060C0));
    }
    const unsigned row = tfLeft | tfEndEllipsis | tfNoPrefix | tfSingleLine;
    struct Case {
        RECT rect;
        const wchar_t* text;
        unsigned format;
        TColor32 back;
        bool striped = false;  // every other pair of columns half see-through
    } cases[] = {
        {{4, 3, 150, 19}, L"Startup entry 4711", row, 0xFFF4F6F9},
        {{-20, -6, 60, 14}, L"fjWy cut at the top left corner", row, 0xFFF4F6F9},
        {{100, 30, 260, 70}, L"Clipped by the destination's clip rectangle", row, 0x80C0D0E0},
        {{0, 0, 90, 80}, L"A word-broken text over several lines", tfWordBreak, 0},
        {{10, 10, 200, 60}, L"Centred", tfCenter | tfVCenter | tfSingleLine, 0x40102030},
        {{10, 40, 120, 60}, L"&Prefix and right", tfRight | tfSingleLine, 0xFF000000},
        {{30, 20, 40, 30}, L"No clip: spills out of its small rectangle", 1024u /* no clip */ | tfSingleLine, 0xFFFFFFFF},
        {{5, 5, 25, 15}, L"W", row, 0xFFF4F6F9},
        // Glyphs over opaque and see-through pixels side by side (each is merged by its own alpha).
        {{3, 2, 233, 40}, L"Mixed ground: opaque and see-through", row, 0xFFF4F6F9, true},
    };
    int n = 0;
    for (int round = 0; round < 2; ++round)
        for (size_t fi = 0; fi < fonts.size(); ++fi)
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "font " << fi << " text " << c.text << " round " << round);
                TBitmap32 dst(240, 90);
                dst.Clear(c.back);
                if (c.striped)
                    for (int y = 0; y < dst.Height(); ++y)
                        for (int x = 2; x < dst.Width(); x += 4) {
                            dst.SetPixel(x, y, 0x80F4F6F9);
                            dst.SetPixel(x + 1, y, 0x30F4F6F9);
                        }
                if (c.back == 0x80C0D0E0) dst.SetClipRect(RECT{20, 5, 200, 60});
                const TBitmap32 want = ReferenceText(dst, fonts[fi], c.rect, c.text, c.format);
                DrawTextOnBmp32(dst, &fonts[fi], c.rect, c.text, c.format);
                ASSERT_EQ(0, memcmp(dst.Bits(), want.Bits(), 240 * 90 * 4));
                ++n;
            }
    EXPECT_EQ(n, 180);
}

TEST(KelmHelpers, TextDrawsLeaveNoCallersFontSelected)
{
    // Precondition: a font that is selected nowhere is gone as soon as it is deleted.
    TFont probe;
    HFONT h = probe.Handle();
    ASSERT_EQ(GetObjectType(h), static_cast<DWORD>(OBJ_FONT));
    probe.SetHeight(-21);  // drops (deletes) the handle
    ASSERT_EQ(GetObjectType(h), 0u);
    TBitmap32 dst(100, 30);
    HFONT used = nullptr;
    {
        TFont font;
        font.SetHeight(-15);
        font.SetStyle(fsBold);
        used = font.Handle();
        DrawTextOnBmp32(dst, &font, RECT{0, 0, 100, 30}, L"Bold text", 0);
        EXPECT_NE(GetCurrentObject(TextWorkSurface().Handle(), OBJ_FONT), static_cast<HGDIOBJ>(used));
    }
    EXPECT_EQ(GetObjectType(used), 0u) << "the caller's font outlived its owner";
}

TEST(KelmHelpers, GlowTextOnACanvasStaysInsideItsRectangle)
{
    // A plain device context with a blue picture: the canvas holds no alpha of its own.
    TBitmap32 target(120, 40);
    target.Clear(0xFF0000C0);
    TCanvas canvas(target.Handle());
    TFont font;
    font.SetColor(clWhite);
    font.SetHeight(-16);
    const RECT r{20, 5, 110, 35};
    DrawGlowTextOnCanvas(canvas, &font, r, L"Glow", 81924, 0x0000FF, 3);
    GdiFlush();
    int white = 0, halo = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const TColor32 p = target.Pixel(x, y) & 0x00FFFFFF;
            const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            if (!inside) {
                EXPECT_EQ(p, 0x0000C0u) << "changed outside the rectangle at " << x << "," << y;
                continue;
            }
            white += RedOf(p) > 200 && GreenOf(p) > 200 && BlueOf(p) > 200;
            // The red halo around the glyphs mixes with the blue picture.
            halo += RedOf(p) > 40 && GreenOf(p) < 40;
        }
    EXPECT_GT(white, 10) << "sharp text in the font colour";
    EXPECT_GT(halo, 10) << "a halo in the glow colour";
    // An empty rectangle or a canvas without a device context draws nothing.
    const TBitmap32 before = target;
    DrawGlowTextOnCanvas(canvas, &font, RECT{30, 10, 30, 30}, L"X", 0, 0x0000FF, 3);
    TCanvas none;
    DrawGlowTextOnCanvas(none, &font, r, L"X", 0, 0x0000FF, 3);
    GdiFlush();
    EXPECT_EQ(0, memcmp(before.Bits(), target.Bits(), 120 * 40 * 4));
}

TEST(KelmHelpers, FadeSetAlphaPremultiplyGreyAndTile)
{
    TBitmap32 b(2, 1);
    b.SetPixel(0, 0, 0x80FF8040);
    b.SetPixel(1, 0, 0xFF102030);
    TBitmap32 f = b;
    FadeRect(f, f.BoundsRect(), 255);
    EXPECT_EQ(f.Pixel(0, 0), b.Pixel(0, 0));
    FadeRect(f, f.BoundsRect(), 0);
    EXPECT_EQ(f.Pixel(0, 0), 0u);
    TBitmap32 p = b;
    PremultiplyAlpha(p);
    EXPECT_EQ(p.Pixel(0, 0), Color32Of(255 * 128 / 255, 128 * 128 / 255, 64 * 128 / 255, 128));
    EXPECT_EQ(p.Pixel(1, 0), 0xFF102030u);
    TBitmap32 s = b;
    SetAlphaRect(s, RECT{1, 0, 5, 1}, 300);
    EXPECT_EQ(s.Pixel(1, 0), 0xFF102030u);
    EXPECT_EQ(s.Pixel(0, 0), 0x80FF8040u);
    TBitmap32 g(2, 1);
    g.SetPixel(0, 0, 0x00FF0000);  // transparent: left alone
    g.SetPixel(1, 0, 0x80FF0000);
    GreyBitmap32(g);
    EXPECT_EQ(g.Pixel(0, 0), 0x00FF0000u);
    EXPECT_EQ(g.Pixel(1, 0), 0x804C4C4Cu);  // round(0.3 * 255) = 76
    // A 10 px tile over 25 px: two full tiles and one squeezed into 5 px.
    TBitmap32 tile(10, 1);
    for (int x = 0; x < 10; ++x) tile.SetPixel(x, 0, 0xFF000000u | static_cast<unsigned>(x));
    tile.DrawMode = TDrawMode::dmOpaque;
    TBitmap32 out(30, 1);
    TileBitmap32(out, tile, RECT{0, 0, 25, 1});
    EXPECT_EQ(out.Pixel(9, 0), 0xFF000009u);
    EXPECT_EQ(out.Pixel(10, 0), 0xFF000000u);
    EXPECT_EQ(out.Pixel(20, 0), 0xFF000001u);  // squeezed: every second column
    EXPECT_EQ(out.Pixel(24, 0), 0xFF000009u);
    EXPECT_EQ(out.Pixel(25, 0), 0u);
}

TEST(KelmHelpers, HslRampAndKernel)
{
    int r, g, b;
    HSLToRGB(r, g, b, 360, 100, 50);
    EXPECT_EQ(r + g + b, 0);
    HSLToRGB(r, g, b, 120, 100, 50);
    EXPECT_EQ(r, 0); EXPECT_EQ(g, 255); EXPECT_EQ(b, 0);
    double h, s, l;
    RGBToHSL(0, 0, 255, h, s, l);
    EXPECT_DOUBLE_EQ(h, 240);
    EXPECT_DOUBLE_EQ(s, 100);
    EXPECT_DOUBLE_EQ(l, 50);
    EXPECT_EQ(TKelmGaussianFilter::BuildKernel(1)->Width(), 3);
    auto k = TKelmGaussianFilter::BuildKernel(2.5f);
    ASSERT_EQ(k->Width(), 7);
    EXPECT_EQ(k->GetValue(0), 0.0f);
    EXPECT_EQ(k->GetValue(6), 0.0f);
    EXPECT_THROW(k->GetValue(7), EKernelError);
    EXPECT_THROW(TKelmKernel(0, 1, {1.0f}), EKernelError);
    EXPECT_THROW(TKelmKernel(2, 1, {1.0f}), EKernelError);
}

TEST(KelmHelpers, ExtractPngCellNeedsAnExactMultiple)
{
    TPngImage strip;
    strip.CreateBlank(COLOR_RGB, 8, 90, 2);
    strip.SetPixel(60, 0, 0xFF010203);
    EXPECT_EQ(ExtractPngCell(strip, 4, 0), nullptr);
    auto cell = ExtractPngCell(strip, 3, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Width(), 30);
    EXPECT_EQ(cell->Pixel(0, 0), 0xFF010203u);
}

TEST(LayeredPresent, PremultipliedCopyFollowsEachPixelsAlphaInsideTheRectangleOnly)
{
    // Mostly opaque, with see-through and transparent pixels scattered so that they fall at every
    // place of a run and alone among opaque ones.
    TBitmap32 src(23, 6);
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            const unsigned a = (x * 7 + y * 3) % 11 == 0 ? 0 : (x + y) % 5 == 0 ? 1 + (x * 37 + y * 11) % 254 : 255;
            src.SetPixel(x, y, Color32Of(200 + x, 100 + 20 * y, 255 - 9 * x, a));
        }
    TBitmap32 dst(23, 6);
    dst.Clear(0x12345678);
    const RECT rect{1, 1, 22, 5};
    PremultiplyInto(dst, src, rect);
    for (int y = 0; y < src.Height(); ++y)
        for (int x = 0; x < src.Width(); ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const TColor32 c = src.Pixel(x, y);
            const unsigned a = AlphaOf(c);
            const bool inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            EXPECT_EQ(dst.Pixel(x, y), inside ? Color32Of(RedOf(c) * a / 255, GreenOf(c) * a / 255, BlueOf(c) * a / 255, a)
                                              : 0x12345678u);
        }
}

TEST(LayeredPresent, ScratchIsPremultipliedAndTheBufferIsNot)
{
    TBitmap32 buf(4, 4);
    buf.Clear(0x80FF0000);
    std::vector<TPresentRecord> seen;
    std::vector<TColor32> handed;
    SetPresentSpy([&](const TPresentRecord& r) {
        seen.push_back(r);
        handed.push_back(r.Pixels->Pixel(0, 0));
    });
    TLayeredPresenter p;
    p.Present(nullptr, POINT{0, 0}, buf, 255);
    p.Present(nullptr, POINT{0, 0}, buf, 255);
    SetPresentSpy(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(handed[0], 0x80800000u);
    EXPECT_EQ(handed[1], 0x80800000u) << "presenting twice darkened the picture";
    EXPECT_EQ(buf.Pixel(0, 0), 0x80FF0000u);
}

namespace {
// A buffer of 23 x 6 (runs of four and the odd pixels after them): opaque colours throughout, with
// Odd at (x, y) when it is not 0.
TBitmap32 OpaqueWith(bool dib, int x, int y, TColor32 odd)
{
    TBitmap32 b;
    if (dib) b.SetSizeWithDib(23, 6);
    else b.SetSize(23, 6);
    for (int j = 0; j < b.Height(); ++j)
        for (int i = 0; i < b.Width(); ++i) b.SetPixel(i, j, Color32Of(10 * i, 40 * j, 255 - 11 * i, 255));
    b.SetPixel(0, 0, 0);  // a cut corner: wholly clear
    if (odd) b.SetPixel(x, y, odd);
    return b;
}
}  // namespace

TEST(LayeredPresent, ABufferWithItsOwnDibIsHandedItselfOnlyWhenPremultiplyingChangesNoPixel)
{
    struct Case {
        const char* what;
        bool dib;
        int x, y;
        TColor32 odd;
        bool itself;
    } cases[] = {
        {"opaque and clear pixels, own DIB section", true, 0, 0, 0, true},
        {"a see-through black pixel (a shadow's)", true, 9, 1, 0x01000000, true},
        {"a see-through pixel of the least colour", true, 13, 2, 0xFE000001, false},
        {"the same pixels without a DIB section", false, 0, 0, 0, false},
        {"one see-through pixel inside a run of four", true, 5, 3, 0x80FF8040, false},
        {"one see-through pixel after the last run", true, 22, 5, 0xFEFFFFFF, false},
        {"a clear pixel that keeps a colour", true, 21, 1, 0x00FF0000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TBitmap32 buf = OpaqueWith(c.dib, c.x, c.y, c.odd);
        TBitmap32 want(23, 6);
        PremultiplyInto(want, buf, buf.BoundsRect());
        EXPECT_EQ(PremultipliedAlready(buf, buf.BoundsRect()), c.itself || !c.dib);
        std::vector<TColor32> handed;
        const TBitmap32* pixels = nullptr;
        SetPresentSpy([&](const TPresentRecord& r) {
            pixels = r.Pixels;
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 23; ++x) handed.push_back(r.Pixels->Pixel(x, y));
        });
        TLayeredPresenter p;
        p.Present(nullptr, POINT{0, 0}, buf, 255);
        SetPresentSpy(nullptr);
        ASSERT_EQ(handed.size(), 23u * 6u);
        EXPECT_EQ(pixels == &buf, c.itself);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 23; ++x) ASSERT_EQ(handed[y * 23 + x], want.Pixel(x, y)) << x << "," << y;
    }
}

TEST(LayeredPresent, ADirtyRectangleIsJudgedAndPreparedByItself)
{
    if (!UseVistaPresent()) GTEST_SKIP() << "the system offers no dirty-rectangle present";
    TBitmap32 buf = OpaqueWith(true, 0, 0, 0);
    std::vector<TPresentRecord> seen;
    SetPresentSpy([&](const TPresentRecord& r) { seen.push_back(r); });
    TLayeredPresenter p;
    p.Present(nullptr, POINT{0, 0}, buf, 255);  // whole, the buffer itself
    // A see-through pixel inside the dirty rectangle: that rectangle comes premultiplied from the
    // scratch; one outside it leaves the buffer handed as it is.
    buf.SetPixel(6, 2, 0x80FF0000);
    const RECT dirty{4, 1, 9, 4};
    p.Present(nullptr, POINT{0, 0}, buf, 255, &dirty);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].Partial);
    ASSERT_NE(seen[1].Pixels, &buf);
    EXPECT_EQ(seen[1].Pixels->Pixel(6, 2), 0x80800000u);
    EXPECT_EQ(seen[1].Pixels->Pixel(4, 1), buf.Pixel(4, 1));
    const RECT away{12, 1, 20, 4};
    p.Present(nullptr, POINT{0, 0}, buf, 255, &away);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2].Partial);
    EXPECT_EQ(seen[2].Pixels, &buf);
    // A new size is presented whole again, here through the scratch (the pixel is still there).
    buf.SetSize(30, 6);
    buf.Clear(0xFF000000);
    buf.SetPixel(29, 5, 0x80FF0000);
    p.Present(nullptr, POINT{0, 0}, buf, 255, &dirty);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[3].Partial);
    EXPECT_EQ(seen[3].Pixels->Pixel(29, 5), 0x80800000u);
    EXPECT_EQ(seen[3].Pixels->Pixel(0, 0), 0xFF000000u);
    SetPresentSpy(nullptr);
}

TEST(LayeredPresent, TheBufferHandedItselfShowsTheSameAsItsPremultipliedCopy)
{
    // Two layered windows side by side with the same opaque picture: one handed its buffer as it
    // is, one a buffer without a DIB section (premultiplied into the scratch). The screen shows
    // the same pixels in both.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneLayeredPresentProbe";
    RegisterClassExW(&wc);
    const int W = 90, H = 60;
    HWND wnd[2];
    for (int i = 0; i < 2; ++i) {
        wnd[i] = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP,
                                 60 + i * 120, 60, W, H, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(wnd[i], nullptr);
    }
    TBitmap32 own, plain(W, H);
    own.SetSizeWithDib(W, H);
    for (TBitmap32* b : {&own, &plain})
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) b->SetPixel(x, y, Color32Of(x * 2, y * 4, (x * y) & 255, 255));
    std::vector<const TBitmap32*> handed;
    SetPresentSpy([&](const TPresentRecord& r) { handed.push_back(r.Pixels); });
    TLayeredPresenter pa, pb;
    EXPECT_TRUE(pa.Present(wnd[0], POINT{60, 60}, own, 255));
    EXPECT_TRUE(pb.Present(wnd[1], POINT{180, 60}, plain, 255));
    SetPresentSpy(nullptr);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[0], &own);
    EXPECT_NE(handed[1], &plain);
    for (HWND w : wnd) ShowWindow(w, SW_SHOWNOACTIVATE);
    kelmtest::Pump(100);
    const TBitmap32 a = kelmtest::GrabScreen(RECT{60, 60, 60 + W, 60 + H});
    const TBitmap32 b = kelmtest::GrabScreen(RECT{180, 60, 180 + W, 60 + H});
    int differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) differ += a.Pixel(x, y) != b.Pixel(x, y);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(a.Pixel(40, 30), own.Pixel(40, 30));  // the picture itself, not an empty screen
    for (HWND w : wnd) DestroyWindow(w);
}
