// Scroll bar: the shared key-repeat timing, the bar's geometry and range rules, paging until the
// thumb reaches the pointer, dragging from any point of the thumb, and the cell each part draws.
#include <gtest/gtest.h>
#include <stdexcept>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmScrollBar.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// Cell i of the probe strip has red 10 * (i + 1) and the given green.
TBitmap32 Probe(int cellW, int h, int cells, int green)
{
    TBitmap32 s = ProbeStrip(cellW, h, cells, green);
    s.DrawMode = TDrawMode::dmOpaque;
    return s;
}

// Keyboard settings chosen by the test while it runs.
class TFakeKeyboard {
public:
    TFakeKeyboard(int delay, int speed)
    {
        SetKeyboardSettingsSource([=] { return TKeyboardRepeatSettings{delay, speed}; });
    }
    ~TFakeKeyboard() { SetKeyboardSettingsSource(nullptr); }
};

class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(500, 460)
    {
        style = new TKelmScrollStyle(this);
        // A track of one 10 x 13 cell and a four-cell 10 x 13 thumb; no arrows.
        style->SetImgBack(Probe(10, 13, 1, 100));
        style->BackStateCount = 1;
        style->SetImgSlider(Probe(10, 13, 4, 200));
        bar = Add<TKelmScrollBar>(20, 20, 15, 400);
        bar->SetScrollStyle(style);
        bar->UpdateCells();
    }
    TKelmScrollStyle* style;
    TKelmScrollBar* bar;
};

}  // namespace

TEST(KelmKeyRepeat, TimingFollowsTheKeyboardSettings)
{
    struct Case {
        int delay, speed, wantDelay, wantInterval;
    };
    for (const Case& c : {Case{0, 0, 200, 435}, Case{1, 31, 400, 14}, Case{3, 15, 800, 27}, Case{2, 9, 600, 43}}) {
        TFakeKeyboard kb(c.delay, c.speed);
        EXPECT_EQ(GetKeyRepeatDelay(), c.wantDelay) << c.delay;
        EXPECT_EQ(GetKeyRepeatInterval(), c.wantInterval) << c.speed;
    }
    // Without a fake the system's own settings are read: within the documented ranges.
    EXPECT_GE(GetKeyRepeatDelay(), 200);
    EXPECT_LE(GetKeyRepeatDelay(), 800);
    EXPECT_GE(GetKeyRepeatInterval(), 14);
    EXPECT_LE(GetKeyRepeatInterval(), 435);
}

TEST(KelmKeyRepeat, OneStepAtOnceThenDelayThenInterval)
{
    TFakeKeyboard kb(2, 0);
    TComponent owner(nullptr);
    TKelmKeyRepeater rep(&owner);
    int steps = 0;
    rep.Step = [&] { ++steps; };
    rep.Start();
    EXPECT_EQ(steps, 1);
    ASSERT_NE(rep.Timer(), nullptr);
    EXPECT_TRUE(rep.Running());
    EXPECT_EQ(rep.Timer()->Interval(), 600u);
    rep.Timer()->Fire();
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(rep.Timer()->Interval(), 435u);
    rep.Timer()->Fire();
    EXPECT_EQ(steps, 3);
    rep.Stop();
    rep.Timer()->Fire();
    EXPECT_EQ(steps, 3);
    // A failing step stops the repeat.
    rep.Step = [&] {
        if (++steps > 4) throw std::runtime_error("step failed");
    };
    rep.Start();
    EXPECT_TRUE(rep.Running());
    rep.Timer()->Fire();
    EXPECT_FALSE(rep.Running());
}

TEST(KelmScrollBar, CellSizesSetTheThicknessAndTheThumbSpansTheBar)
{
    THost h;
    TKelmScrollBar& b = *h.bar;
    EXPECT_EQ(b.Width(), 10);
    b.Layout();
    EXPECT_EQ(b.TrackRect().top, 0);
    EXPECT_EQ(b.TrackRect().bottom, 400);
    EXPECT_EQ(b.PartRect(TKelmScrollBar::spThumb).right - b.PartRect(TKelmScrollBar::spThumb).left, 10);
    EXPECT_EQ(b.PartRect(TKelmScrollBar::spBtnLT).left, -1);  // no arrow images
    // A count that does not divide the image leaves that part undrawn (cell 0 wide).
    h.style->SliderStateCount = 3;
    b.UpdateCells();
    EXPECT_EQ(b.CellOf(TKelmScrollBar::spThumb).W, 0);
}

TEST(KelmScrollBar, ThumbSizeAndPlaceTable)
{
    THost h;
    TKelmScrollBar& b = *h.bar;
    const int metric = GetSystemMetrics(SM_CYVTHUMB);
    struct Case {
        int min, max, page, pos, wantLen, wantStart;
    };
    const Case cases[] = {
        {0, 99, 25, 0, 100, 0},        // a quarter of the range, at the start
        {0, 99, 25, 30, 100, 120},     // R = 75, (T - L) = 300: 4 pixels a step
        {0, 99, 25, 75, 100, 300},     // the last position ends at the track end
        {0, 99, 50, 25, 200, 100},
        {0, 99, 100, 0, 0, 0},         // as long as the track: not drawn
        {10, 10, 1, 10, 0, 0},         // Min = Max: one position, the thumb would fill the track
        {0, 999, 1, 0, (3 * metric) / 2, 0},  // a tiny page is raised to 1.5 thumb metrics
        {0, 99, 0, 0, metric, 0},      // no page: the system's thumb height
    };
    for (const Case& c : cases) {
        b.SetMin(-100000);
        b.SetMax(c.max);
        b.SetMin(c.min);
        b.SetPageSize(c.page);
        b.SetPosition(c.min == 0 && c.pos == 0 ? 1 : 0);
        b.SetPosition(c.pos);
        b.Layout();
        const RECT th = b.PartRect(TKelmScrollBar::spThumb);
        EXPECT_EQ(b.ThumbLength(), c.wantLen) << c.max << "/" << c.page << "/" << c.pos;
        EXPECT_EQ(th.top, c.wantStart) << c.max << "/" << c.page << "/" << c.pos;
        EXPECT_EQ(b.PartRect(TKelmScrollBar::spPageBefore).bottom, th.top);
        EXPECT_EQ(b.PartRect(TKelmScrollBar::spPageAfter).top, th.top + b.ThumbLength());
    }
}

TEST(KelmScrollBar, RangeSettersClamp)
{
    THost h;
    TKelmScrollBar& b = *h.bar;
    b.SetPageSize(10);
    b.SetPosition(500);
    EXPECT_EQ(b.Position(), 91);  // Max - PageSize + 1
    b.SetPosition(-5);
    EXPECT_EQ(b.Position(), 0);
    b.SetMin(150);
    EXPECT_EQ(b.Min(), 100);  // above Max: taken as Max
    EXPECT_EQ(b.Position(), 100);
    EXPECT_EQ(b.PageSize(), 1);  // cut to the range
    b.SetPageSize(-3);
    EXPECT_EQ(b.PageSize(), 1);  // negative ignored
    b.SetMin(0);
    b.SetMax(-20);
    EXPECT_EQ(b.Max(), 0);
    EXPECT_EQ(b.Position(), 0);
}

TEST(KelmScrollBar, PagingStopsWhenTheThumbReachesThePointer)
{
    TFakeKeyboard kb(0, 0);
    THost h;
    TKelmScrollBar& b = *h.bar;
    b.SetMax(99);
    b.SetPageSize(25);  // thumb 100 long, 4 pixels a step, page 25 positions
    struct Case {
        int startPos, y, wantFirst, wantFinal;
    };
    for (const Case& c : {Case{0, 390, 25, 75}, Case{0, 250, 25, 50}, Case{75, 50, 50, 0}, Case{75, 150, 50, 25},
                          Case{0, 60, 0, 0}}) {  // pressed on the thumb itself: no paging
        b.SetPosition(c.startPos);
        int reported = -1;
        b.OnScroll = [&](TObject*, int& p) { reported = p; };
        b.MouseMove(0, 5, c.y);
        b.MouseDown(TMouseButton::mbLeft, ssLeft, 5, c.y);
        EXPECT_EQ(b.Position(), c.wantFirst) << c.y;  // one page at once
        for (int i = 0; i < 6; ++i)
            if (b.Repeater().Timer()) b.Repeater().Timer()->Fire();
        EXPECT_EQ(b.Position(), c.wantFinal) << c.y;
        b.OnScroll = [&](TObject*, int& p) { reported = p; };
        b.MouseUp(TMouseButton::mbLeft, 0, 5, c.y);
        EXPECT_EQ(reported, c.wantFinal);  // the release reports the position
        EXPECT_FALSE(b.Repeater().Running());
        EXPECT_EQ(b.GrabOffset(), -1);
    }
}

TEST(KelmScrollBar, DragFromAnyPointOfTheThumb)
{
    THost h;
    TKelmScrollBar& b = *h.bar;
    b.SetMax(99);
    b.SetPageSize(25);  // thumb 100 long, 4 pixels a position
    std::vector<int> reports;  // outlives the handler, which later releases still call
    for (int grab : {0, 1, 50, 99}) {  // the leading edge, inside, the last pixel
        b.SetPosition(0);
        reports.clear();
        b.OnScroll = [&](TObject*, int& p) { reports.push_back(p); };
        b.MouseMove(0, 5, grab);
        b.MouseDown(TMouseButton::mbLeft, ssLeft, 5, grab);
        EXPECT_TRUE(b.Dragging()) << grab;
        EXPECT_EQ(b.GrabOffset(), grab);
        b.MouseMove(ssLeft, 5, grab + 40);  // 40 pixels = 10 positions
        EXPECT_EQ(b.Position(), 10) << grab;
        b.MouseMove(ssLeft, 5, grab + 1000);  // clamped to the track end
        EXPECT_EQ(b.Position(), 75) << grab;
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0], 10);
        b.MouseUp(TMouseButton::mbLeft, 0, 5, grab + 1000);
        EXPECT_FALSE(b.Dragging());
    }
    // A press beside the thumb and a move with the button held does not drag.
    b.SetPosition(0);
    b.MouseDown(TMouseButton::mbLeft, ssLeft, 5, 399);
    const int paged = b.Position();
    b.MouseMove(ssLeft, 5, 10);
    EXPECT_EQ(b.Position(), paged);
    b.MouseUp(TMouseButton::mbLeft, 0, 5, 10);
    // A release changes the position to what OnScroll leaves, also with nothing pressed.
    b.OnScroll = [](TObject*, int& p) { p = 33; };
    b.MouseUp(TMouseButton::mbLeft, 0, 300, 300);
    EXPECT_EQ(b.Position(), 33);
}

TEST(KelmScrollBar, ArrowsStepAndRepeat)
{
    TFakeKeyboard kb(1, 31);
    THost h;
    h.style->SetImgBtnLT(Probe(10, 15, 4, 50));
    h.style->SetImgBtnRB(Probe(10, 15, 4, 60));
    TKelmScrollBar& b = *h.bar;
    b.UpdateCells();
    b.SmallChange = 3;
    b.Layout();
    EXPECT_EQ(b.TrackRect().top, 15);
    EXPECT_EQ(b.TrackRect().bottom, 385);
    b.MouseMove(0, 5, 395);
    b.MouseDown(TMouseButton::mbLeft, ssLeft, 5, 395);
    EXPECT_EQ(b.Position(), 3);
    EXPECT_EQ(b.Repeater().Timer()->Interval(), 400u);
    b.Repeater().Timer()->Fire();
    EXPECT_EQ(b.Repeater().Timer()->Interval(), 14u);
    EXPECT_EQ(b.Position(), 6);
    EXPECT_EQ(b.ArrowStateCell(TKelmScrollBar::spBtnRB), 2);
    // Leaving the arrow pauses the steps (pressed but not hovered).
    b.MouseLeave();
    b.Repeater().Timer()->Fire();
    EXPECT_EQ(b.Position(), 6);
    b.MouseUp(TMouseButton::mbLeft, 0, 5, 395);
    EXPECT_FALSE(b.Pressed(TKelmScrollBar::spBtnRB));
}

TEST(KelmScrollBar, StateCellsByCount)
{
    THost h;
    TKelmScrollBar& b = *h.bar;
    h.style->SetImgBtnRB(Probe(10, 15, 2, 60));
    h.style->BtnStateCount = 2;
    h.style->SliderStateCount = 2;
    h.style->SetImgSlider(Probe(10, 13, 2, 200));
    b.UpdateCells();
    b.SetPageSize(25);
    b.MouseMove(0, 5, 395);
    b.MouseDown(TMouseButton::mbLeft, ssLeft, 5, 395);
    EXPECT_EQ(b.ArrowStateCell(TKelmScrollBar::spBtnRB), 1);  // two cells: pressed shows hover
    b.MouseUp(TMouseButton::mbLeft, 0, 5, 395);
    b.MouseMove(0, 5, 30);
    ASSERT_TRUE(b.Hovered(TKelmScrollBar::spThumb));
    EXPECT_EQ(b.ThumbStateCell(), 0);  // vertical: hover needs three cells
    b.SetKind(skHor);
    b.SetBounds(20, 20, 400, 10);
    b.UpdateCells();
    b.MouseMove(0, 30, 5);
    ASSERT_TRUE(b.Hovered(TKelmScrollBar::spThumb));
    EXPECT_EQ(b.ThumbStateCell(), 1);  // horizontal: two cells are enough
}

TEST(KelmScrollBar, DrawsTrackAndThumbIntoTheRootAndHostedBarsAskTheirHost)
{
    THost h;
    h.FinishLoading();
    h.Show();
    Pump(100);
    TKelmScrollBar& b = *h.bar;
    b.SetPageSize(25);
    b.SetPosition(30);  // thumb 120 .. 220
    Pump(50);
    const TBitmap32& buf = *h.frame->BackBuffer;
    EXPECT_EQ(GreenOf(buf.Pixel(25, 20 + 50)), 100);   // track
    EXPECT_EQ(GreenOf(buf.Pixel(25, 20 + 150)), 200);  // thumb, cell 0
    EXPECT_EQ(RedOf(buf.Pixel(25, 20 + 150)), 10);
    // Hosted: the bar leaves the root alone and asks its host to paint it.
    b.Hosted = true;
    int repaints = 0;
    b.OnNeedRepaint = [&](TObject*) { ++repaints; };
    b.MouseMove(0, 5, 150);
    EXPECT_EQ(repaints, 1);
    TBitmap32 target(100, 450);
    target.Clear(0);
    b.DrawTo(target);
    EXPECT_EQ(RedOf(target.Pixel(25, 20 + 150)), 20);  // the hovered thumb: cell 1
}
