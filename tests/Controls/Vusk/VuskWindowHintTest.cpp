// The waiting window: its layout beside the animation, the percentage over a range, the frame loop,
// and the close protocol (main-thread CloseHint, a worker's result, stray close messages dropped).
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include "Controls/Vusk/VuskWindowHint.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using namespace classlib;

namespace {

constexpr int FormW = 280, FormH = 52, AniSize = 28, Frames = 12;

using vusktest::Pump;

struct Hint {
    TForm owner{nullptr};
    TVuskWindowHint hint{&owner};
    int closes = 0;
    Hint()
    {
        owner.BorderStyle = TBorderStyle::bsNone;
        owner.SetBounds(100, 100, 500, 300);
        // A wide rounded card with a soft rim.
        TPngImage wide = vusktest::Solid(FormW, FormH, 0);
        for (int y = 0; y < FormH; ++y)
            for (int x = 0; x < FormW; ++x)
                if (vusktest::InRounded(x, y, FormW, FormH, 8))
                    wide.SetPixel(x, y, x < 3 || y < 3 || x >= FormW - 3 || y >= FormH - 3 ? 0x80203040 : 0xFFF4F6FA);
        hint.SetImgForm(wide);
        hint.SetImgAni(vusktest::SpinnerStrip(AniSize, Frames));
        hint.FrameCount = Frames;
        hint.OnClose = [this](TObject* s) {
            EXPECT_EQ(s, &hint);
            ++closes;
        };
        hint.BeginLoading();  // as a stored form loads it
        hint.FinishLoading();
    }
};

// A failing test must not hang: the main thread closes the window after a while.
TVuskWindowHint* g_stuckHint = nullptr;
void CALLBACK CloseStuckHint(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    g_stuckHint->CloseHint();
}

}  // namespace

TEST(VuskWindowHint, PlacesAnimationAndTextAsOneGroupOrCutsALongText)
{
    struct Case {
        const wchar_t* text;
        bool fits;
    } cases[] = {{L"Starting the service...", true},
                 {L"Creating a restore point of the whole system before the selected changes are made", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fits ? "fits" : "too long");
        Hint h;
        h.hint.NewHint = c.text;
        h.hint.ShowAt(true, 40, 40, false);
        Pump();
        const RECT a = h.hint.AniRect(), t = h.hint.TextRect();
        EXPECT_EQ(a.right - a.left, AniSize);
        EXPECT_EQ(a.top, (FormH - AniSize) / 2);
        if (c.fits) {
            // Animation and text, 10 pixels apart, centred together in the picture.
            EXPECT_EQ(t.left, a.right + 10);
            EXPECT_NEAR(a.left, FormW - t.right, 2 * h.hint.AlphaWidth + 5);
            EXPECT_GT(a.left, h.hint.AlphaWidth + 2);
        } else {
            EXPECT_EQ(a.left, h.hint.AlphaWidth + 2);
            EXPECT_EQ(t.right, FormW - h.hint.AlphaWidth - 2);
        }
        // Text pixels reached the base frame inside the text rectangle only, opaque.
        const TBitmap32& base = h.hint.BaseFrame();
        int dark = 0;
        for (int y = 0; y < FormH; ++y)
            for (int x = 0; x < FormW; ++x)
                if (RedOf(base.Pixel(x, y)) < 120 && AlphaOf(base.Pixel(x, y)) == 255) {
                    ++dark;
                    EXPECT_TRUE(x >= t.left && x < t.right && y >= t.top && y < t.bottom) << x << "," << y;
                }
        EXPECT_GT(dark, 20);
        EXPECT_TRUE(vusktest::SaveOverGrey(h.hint.WorkFrame(), c.fits ? L"vusk_windowhint_fits.png" : L"vusk_windowhint_cut.png"));
        h.hint.CloseHint();
    }
}

TEST(VuskWindowHint, PercentageIsTakenOverTheRange)
{
    struct Case {
        int precent, min, max;
        const wchar_t* text;
    } cases[] = {
        {42, 0, 100, L"42%"}, {0, 0, 100, L"0%"},  {5, 0, 100, L"05%"},   {100, 0, 100, L"100%"},
        {30, 20, 70, L"20%"}, {3, 0, 12, L"25%"},  {5, 50, 50, L"0%"},    {5, 60, 50, L"0%"},
    };
    for (const Case& c : cases) {
        Hint h;
        h.hint.Precent = c.precent;
        h.hint.Min = c.min;
        h.hint.Max = c.max;
        EXPECT_EQ(h.hint.PercentText(), c.text) << c.precent << " of " << c.min << ".." << c.max;
    }
}

TEST(VuskWindowHint, DrawsThePercentageOverTheAnimationAndLoopsItsFrames)
{
    Hint h;
    h.hint.ShowPrecent = true;
    h.hint.Precent = 42;
    h.hint.ShowAt(false, 0, 0, false);
    Pump();
    // Centred on the owner form.
    EXPECT_EQ(h.hint.HintForm()->Left(), 100 + (500 - FormW) / 2);
    EXPECT_EQ(h.hint.HintForm()->Top(), 100 + (300 - FormH) / 2);
    EXPECT_TRUE(GetWindowLongPtrW(h.hint.HintHandle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(IsWindowVisible(h.hint.HintHandle()));
    EXPECT_EQ(h.hint.HintForm()->Cursor, crHourGlass);
    // Green text pixels inside the animation rectangle.
    const int first = h.hint.FrameIndex();
    h.hint.FrameTimer()->Fire();
    const RECT a = h.hint.AniRect();
    int green = 0;
    for (int y = a.top; y < a.bottom; ++y)
        for (int x = a.left; x < a.right; ++x) {
            TColor32 p = h.hint.WorkFrame().Pixel(x, y);
            if (GreenOf(p) > 90 && RedOf(p) < 60 && BlueOf(p) < 60 && AlphaOf(p) == 255) ++green;
        }
    EXPECT_GT(green, 10);
    EXPECT_TRUE(vusktest::SaveOverGrey(h.hint.WorkFrame(), L"vusk_windowhint_percent.png"));
    // Twelve frames: twelve ticks come back to the same frame.
    EXPECT_EQ(h.hint.FrameIndex(), (first + 1) % Frames);
    for (int i = 0; i < Frames; ++i) h.hint.FrameTimer()->Fire();
    EXPECT_EQ(h.hint.FrameIndex(), (first + 1) % Frames);
    EXPECT_TRUE(h.hint.FrameTimer()->Enabled());
    EXPECT_EQ(h.hint.FrameTimer()->Interval(), 33u);
    // A point other than 0, 0 is used as given.
    h.hint.ShowAt(false, 300, 200, false);
    EXPECT_EQ(h.hint.HintForm()->Left(), 300);
    EXPECT_EQ(h.hint.HintForm()->Top(), 200);
}

TEST(VuskWindowHint, CloseHintClosesFromTheMainThread)
{
    Hint h;
    h.hint.ShowAt(true, 50, 50, false);
    Pump();
    ASSERT_TRUE(IsWindowVisible(h.hint.HintHandle()));
    h.hint.CloseHint();
    Pump();
    EXPECT_FALSE(IsWindowVisible(h.hint.HintHandle()));
    EXPECT_TRUE(h.hint.CloseRequested());
    EXPECT_EQ(h.closes, 1);
    EXPECT_EQ(h.hint.HintForm()->Cursor, crDefault);
    EXPECT_EQ(h.hint.HintForm()->ErrorCode(), 0);
    EXPECT_EQ(h.hint.HintForm()->CloseCode(), 0);
}

TEST(VuskWindowHint, AWorkerEndsAModalShowAndStrayClosesAreDropped)
{
    Hint h;
    // The window exists before the worker starts, as a page hands its handle over.
    h.hint.ShowAt(true, 50, 50, false);
    h.hint.CloseHint();
    Pump();
    h.closes = 0;
    const HWND wnd = h.hint.HintHandle();
    ASSERT_NE(wnd, nullptr);
    std::atomic<bool> upAfterStrays{false};
    std::thread worker([&] {
        while (!IsWindowVisible(wnd)) Sleep(5);
        // A close sent from another thread, and one posted with no result announced: both dropped.
        SendMessageW(wnd, WM_CLOSE, 5, 7);
        PostMessageW(wnd, WM_CLOSE, 5, 7);
        Sleep(150);
        upAfterStrays = IsWindowVisible(wnd) != FALSE;
        h.hint.PostWorkerResult(5, 7);
    });
    g_stuckHint = &h.hint;
    UINT_PTR guard = SetTimer(nullptr, 0, 5000, CloseStuckHint);
    h.hint.ShowAt(true, 50, 50, true);
    KillTimer(nullptr, guard);
    worker.join();
    EXPECT_TRUE(upAfterStrays);
    EXPECT_FALSE(h.hint.CloseRequested());
    EXPECT_EQ(h.hint.HintForm()->ErrorCode(), 5);
    EXPECT_EQ(h.hint.HintForm()->CloseCode(), 7);
    EXPECT_EQ(h.closes, 1);
    EXPECT_FALSE(IsWindowVisible(wnd));
}
