// The PNG slicing helpers (three-slice to a width, nine parts cut, joined and drawn) and JPEG
// pictures decoded through the system's imaging component.
#include <gtest/gtest.h>
#include <wincodec.h>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/Picture.h"
#include "KelmTestKit.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelm;

namespace {

// Pixel (x, y) has red x * 10 and green y * 10, fully opaque.
TPngImage Ramp(int w, int h)
{
    TPngImage p;
    p.CreateBlank(COLOR_RGBALPHA, 8, w, h);
    // Red and green each fit a byte only while x and y stay at 25 or below. Within that range the
    // tests get a pixel's source column or row back by dividing by 10.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.SetPixel(x, y, Color32Of(x * 10, y * 10, 0, 255));
    return p;
}

}  // namespace

TEST(KelmPngSlice, SliceToWidthRepeatsTheMiddle)
{
    TPngImage src = Ramp(10, 2);
    auto out = SlicePngToWidth(src, 3, 7, 16, clNone, 255);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->Width(), 16);
    std::vector<int> cols;
    for (int x = 0; x < 16; ++x) cols.push_back(RedOf(out->Pixel(x, 0)) / 10);
    // The outer parts take 3 + 3 of the 16 columns. The remaining 10 are filled from the 4-column
    // middle (3 to 6): two whole copies and then a cut one of 2 columns.
    EXPECT_EQ(cols, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 3, 4, 5, 6, 3, 4, 7, 8, 9}));
    // Exactly the two outer parts side by side.
    auto tight = SlicePngToWidth(src, 3, 7, 6, clNone, 255);
    ASSERT_TRUE(tight);
    // Width 6 leaves no room for the middle, so output column 3 is already source column 7, the
    // first of the right part.
    EXPECT_EQ(RedOf(tight->Pixel(3, 0)) / 10, 7u);
    // Half alpha halves every pixel's alpha.
    auto faded = SlicePngToWidth(src, 3, 7, 12, clNone, 128);
    ASSERT_TRUE(faded);
    EXPECT_EQ(AlphaOf(faded->Pixel(5, 1)), 128u);
    // Bad arguments give no picture.
    struct Bad {
        int l, r, w, a;
    };
    // In order: no left part, cuts in the wrong order, right cut past the 10 columns, a width
    // below the 6 outer columns, an empty middle, and an alpha above 255.
    for (const Bad& b : {Bad{0, 7, 16, 255}, Bad{7, 3, 16, 255}, Bad{3, 11, 16, 255}, Bad{3, 7, 5, 255},
                         Bad{3, 3, 12, 255}, Bad{3, 7, 16, 256}})
        EXPECT_FALSE(SlicePngToWidth(src, b.l, b.r, b.w, clNone, b.a)) << b.l << " " << b.r << " " << b.w << " " << b.a;
}

TEST(KelmPngSlice, NinePartsCutJoinedAndDrawn)
{
    TPngImage src = Ramp(9, 9);
    TPngParts parts;
    EXPECT_FALSE(CutPngNineParts(src, POINT{5, 2}, POINT{3, 6}, clNone, 255, parts));
    EXPECT_FALSE(CutPngNineParts(src, POINT{2, 2}, POINT{9, 6}, clNone, 255, parts)) << "the right edge is outside";
    // The second point is exclusive: columns split 2, 4, 3 and rows 3, 4, 2. Parts are numbered
    // row by row, so 0 is the top left corner, 4 the centre and 8 the bottom right corner.
    ASSERT_TRUE(CutPngNineParts(src, POINT{2, 3}, POINT{6, 7}, clNone, 255, parts));
    EXPECT_EQ(parts[0]->Width(), 2);
    EXPECT_EQ(parts[0]->Height(), 3);
    EXPECT_EQ(parts[8]->Width(), 3);
    EXPECT_EQ(parts[8]->Height(), 2);
    EXPECT_EQ(RedOf(parts[4]->Pixel(0, 0)) / 10, 2u);
    // The corners alone need 2 + 3 = 5 columns. Unlike the three-slice, which accepts exactly its
    // outer parts, the join wants something left between them.
    EXPECT_FALSE(JoinPngNineParts(5, 20, parts)) << "no room between the corners";
    auto joined = JoinPngNineParts(20, 15, parts);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->Pixel(0, 0), src.Pixel(0, 0));
    EXPECT_EQ(joined->Pixel(19, 14), src.Pixel(8, 8));
    // One whole 4-pixel tile past the corner, the pattern must start over at source column 2; a
    // stretched edge would show another value here.
    EXPECT_EQ(RedOf(joined->Pixel(2 + 4, 0)) / 10, 2u) << "the top edge repeats from its first column";
    EXPECT_EQ(GreenOf(joined->Pixel(0, 3 + 4)) / 10, 3u) << "the left edge repeats from its first row";
    TBitmap32 drawn;
    // The bitmap starts out empty, and the call gives it its size.
    DrawPngNineParts(drawn, 20, 15, parts);
    ASSERT_EQ(drawn.Width(), 20);
    EXPECT_EQ(drawn.Pixel(0, 0), src.Pixel(0, 0));
    EXPECT_EQ(drawn.Pixel(19, 14), src.Pixel(8, 8));
    EXPECT_EQ(AlphaOf(drawn.Pixel(10, 7)), 255u);
}

TEST(KelmPngSlice, JpegPicturesLoadThroughTheImagingComponent)
{
    // A JPEG written with the system's own encoder: a grey left half and a white right half.
    testsupport::TempDir dir;
    const std::wstring path = dir.File(L"picture.jpg");
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* f = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IWICImagingFactory, reinterpret_cast<void**>(&f))));
    IWICStream* s = nullptr;
    IWICBitmapEncoder* enc = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    ASSERT_TRUE(SUCCEEDED(f->CreateStream(&s)));
    ASSERT_TRUE(SUCCEEDED(s->InitializeFromFilename(path.c_str(), GENERIC_WRITE)));
    ASSERT_TRUE(SUCCEEDED(f->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, &enc)));
    ASSERT_TRUE(SUCCEEDED(enc->Initialize(s, WICBitmapEncoderNoCache)));
    ASSERT_TRUE(SUCCEEDED(enc->CreateNewFrame(&frame, nullptr)));
    ASSERT_TRUE(SUCCEEDED(frame->Initialize(nullptr)));
    ASSERT_TRUE(SUCCEEDED(frame->SetSize(32, 16)));
    WICPixelFormatGUID fmt = GUID_WICPixelFormat24bppBGR;
    ASSERT_TRUE(SUCCEEDED(frame->SetPixelFormat(&fmt)));
    // A row is 32 * 3 = 96 bytes, already a multiple of four, so the rows need no padding.
    std::vector<BYTE> px(32 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) px[(y * 32 + x) * 3 + c] = x < 16 ? 0x60 : 0xFF;
    ASSERT_TRUE(SUCCEEDED(frame->WritePixels(16, 32 * 3, static_cast<UINT>(px.size()), px.data())));
    // The frame has to be committed before the encoder that contains it.
    ASSERT_TRUE(SUCCEEDED(frame->Commit()));
    ASSERT_TRUE(SUCCEEDED(enc->Commit()));
    // The stream holds the file open for writing, so it must go before the picture is loaded; all
    // interfaces must also be released before COM is shut down.
    frame->Release();
    enc->Release();
    s->Release();
    f->Release();
    // Only a successful initialization, which includes "already initialized", is balanced by an
    // uninitialize.
    if (SUCCEEDED(init)) CoUninitialize();

    TPicture pic;
    ASSERT_TRUE(pic.LoadFromFile(path));
    EXPECT_EQ(pic.Kind(), TGraphicKind::Jpeg);
    ASSERT_EQ(pic.Width(), 32);
    ASSERT_EQ(pic.Height(), 16);
    // JPEG is lossy, hence the tolerance of 12; both sample points lie well away from the edge at
    // column 16.
    EXPECT_NEAR(RedOf(pic.Pixels().Pixel(4, 8)), 0x60, 12);
    EXPECT_NEAR(RedOf(pic.Pixels().Pixel(28, 8)), 0xFF, 12);
    EXPECT_EQ(AlphaOf(pic.Pixels().Pixel(4, 8)), 255u);
    // A file that is not an image is refused.
    TPicture bad;
    // The name ends in .jpg, so the refusal has to come from the content and not the extension.
    EXPECT_FALSE(bad.LoadFromFile(dir.WriteFile(L"broken.jpg", 100)));
}
