// The picture level bar of the floating window.
#include <gtest/gtest.h>

#include "Controls/Kelm/KelmProgressEx.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace kelm;
using classlib::TBitmap32;

namespace {

TBitmap32 Solid(int w, int h, classlib::TColor32 c)
{
    TBitmap32 b(w, h);
    b.Clear(c);
    return b;
}

struct Bar {
    kelmtest::TKelmTestHost* host = new kelmtest::TKelmTestHost(120, 120);
    TKelmProgressEX* bar;
    Bar()
    {
        bar = host->Add<TKelmProgressEX>(10, 10, 40, 40);
        bar->SetImg(bar->ImgFront, Solid(20, 20, 0xFF00FF00));
        bar->SetImg(bar->ImgWaring, Solid(20, 20, 0xFFFFFF00));
        bar->SetImg(bar->ImgDanger, Solid(20, 20, 0xFFFF0000));
        bar->SetImg(bar->ImgBtn, kelmtest::ProbeStrip(10, 10, 3));
        host->FinishLoading();
    }
    ~Bar() { delete host; }
    classlib::TColor32 At(int x, int y) const { return host->Buf().Pixel(x, y); }
};

TEST(KelmProgressEX, TheLevelFillsFromTheBottomInTheStatusPicture) {
    Bar b;
    b.bar->SetPosition(50);
    b.bar->Redraw();
    // The picture lies centred: x 20..40, y 20..40; half of it, the bottom rows 30..40.
    EXPECT_EQ(b.At(25, 35), 0xFF00FF00u);
    EXPECT_EQ(b.At(25, 39), 0xFF00FF00u);
    EXPECT_EQ(b.At(21, 29), kelmtest::kHostFill);
    b.bar->SetCurStatus(wpDanger);
    b.bar->Redraw();
    EXPECT_EQ(b.At(25, 35), 0xFFFF0000u);
    b.bar->SetPosition(0);
    b.bar->Redraw();
    EXPECT_EQ(b.At(25, 39), kelmtest::kHostFill);   // no level at 0
    b.bar->SetPosition(250);
    EXPECT_EQ(b.bar->Position(), 100);
    EXPECT_EQ(b.bar->LevelPercent(), 100);
}

TEST(KelmProgressEX, HoverShowsTheButtonCellsInPlaceOfTheLevel) {
    Bar b;
    b.bar->SetPosition(100);
    b.bar->Redraw();
    // Cell 0 of the button strip, centred: x 25..35, y 25..35.
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 0);
    EXPECT_EQ(b.At(21, 21), 0xFF00FF00u);
    // The pointer comes over the bar, presses, lets go and leaves.
    const POINT over{20, 20};
    testinput::MoveTo(*b.bar, over);
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 1);
    EXPECT_EQ(b.At(21, 21), kelmtest::kHostFill);   // the level is hidden while hovering
    testinput::Press(*b.bar, over);
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 2);
    testinput::Release(*b.bar, over);
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 1);
    testinput::MoveOff(*b.bar, POINT{-40, -40});
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 0);
    EXPECT_EQ(b.At(21, 21), 0xFF00FF00u);
    // A strip that does not divide by 3 gives no button.
    b.bar->SetImg(b.bar->ImgBtn, Solid(31, 10, 0xFF123456));
    b.bar->Prepare();
    EXPECT_EQ(b.bar->ButtonCell(), -1);
}

TEST(KelmProgressEX, DigitPicturesAndTheAnimation) {
    EXPECT_EQ(TKelmProgressEX::DigitCells(100), (std::vector<int>{1, 0, 0, 10}));
    EXPECT_EQ(TKelmProgressEX::DigitCells(7), (std::vector<int>{7, 10}));
    EXPECT_EQ(TKelmProgressEX::DigitCells(42), (std::vector<int>{4, 2, 10}));
    EXPECT_EQ(TKelmProgressEX::DigitCells(0), (std::vector<int>{0, 10}));
    Bar b;
    b.bar->SetImg(b.bar->ImgAni, kelmtest::ProbeStrip(10, 10, 4));
    b.bar->AniFrameCount = 4;
    b.bar->Prepare();
    EXPECT_EQ(b.bar->AniFrameWidth(), 10);
    b.bar->SetPosition(100);
    b.bar->SetAniActive(true);
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 0);
    EXPECT_EQ(b.At(21, 21), kelmtest::kHostFill);   // only the frame while busy
    b.bar->AniStep();
    EXPECT_EQ(kelmtest::ProbeCellAt(b.host->Buf(), 30, 30), 1);
    for (int i = 0; i < 3; ++i) b.bar->AniStep();
    EXPECT_EQ(b.bar->AniFrame(), 0);
    b.bar->SetAniActive(false);
    b.bar->AniFrameCount = 3;   // 40 does not divide by 3: no frames
    b.bar->Prepare();
    EXPECT_EQ(b.bar->AniFrameWidth(), 0);
}

}  // namespace
