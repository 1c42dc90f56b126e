// Track bar: clamping, an empty range and a track no wider than the slider, pointer positions
// with a page size, jumps, wheel steps at a bound, and marks that grow the bar only once.
#include <gtest/gtest.h>
#include <vector>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmTrackBar.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(400, 200)
    {
        bar = Add<TKelmTrackBar>(20, 20, 216, 22);
        ApplyDefaultSkin(*bar);  // slider 16 wide: 200 pixels of travel
        bar->OnChange = [this](TObject*) { ++changes; };
        bar->OnUserChange = [this](TObject*) { ++userChanges; };
    }
    TKelmTrackBar* bar;
    int changes = 0, userChanges = 0;
};
}  // namespace

TEST(KelmTrackBar, PositionClampsAndTheFrontFollows)
{
    THost h;
    TKelmTrackBar& b = *h.bar;
    b.SetMin(20);
    b.SetPosition(5);
    EXPECT_EQ(b.Position(), 20);
    b.Layout();
    EXPECT_EQ(b.FrontRect().right, b.FrontRect().left);  // empty front at Min
    b.SetPosition(60);  // half of 20..100
    b.Layout();
    EXPECT_EQ(b.FrontRect().right - b.FrontRect().left, 108);
    b.SetPosition(500);
    EXPECT_EQ(b.Position(), 100);
}

TEST(KelmTrackBar, EmptyRangeAndNarrowTrackAreGuarded)
{
    THost h;
    TKelmTrackBar& b = *h.bar;
    b.SetMin(50);
    b.SetMax(50);
    b.SetPosition(50);
    EXPECT_EQ(b.PercentOf(50), 0);
    TBitmap32 buf(400, 200);
    b.Draw(buf);  // no division by zero
    b.SetFromPointer(100, 5);
    EXPECT_EQ(b.Position(), 50);
    // A track as wide as the slider: the pointer gives Min, whatever it points at.
    b.SetMax(100);
    b.SetBounds(20, 20, 16, 22);
    b.SetFromPointer(10, 5);
    EXPECT_EQ(b.Position(), 50);
    b.Layout();
    EXPECT_EQ(b.SliderRect().left, b.TrackRect().left);
}

TEST(KelmTrackBar, PointerPositionsRoundDownToThePage)
{
    THost h;
    TKelmTrackBar& b = *h.bar;
    struct Case {
        int page, x, want;
    };
    // Travel 200 pixels over 0..100: two pixels a position (after the jump's -1 offset).
    for (const Case& c : {Case{1, 45, 23}, Case{5, 45, 20}, Case{10, 45, 20}, Case{1, -30, 0}, Case{1, 400, 100}}) {
        b.PageSize = c.page;
        b.CanJump = true;
        b.SetPosition(c.x < 150 ? 100 : 0);  // the slider away from the pointer: a jump, not a drag
        b.MouseDown(TMouseButton::mbLeft, ssLeft, c.x, 5);
        b.MouseUp(TMouseButton::mbLeft, 0, c.x, 5);
        EXPECT_EQ(b.Position(), c.want) << c.page << " " << c.x;
    }
}

TEST(KelmTrackBar, JumpFiresBothEventsAtOnceAndTheReleaseNothingMore)
{
    THost h;
    TKelmTrackBar& b = *h.bar;
    b.MouseDown(TMouseButton::mbLeft, ssLeft, 150, 5);  // CanJump off: nothing
    b.MouseUp(TMouseButton::mbLeft, 0, 150, 5);
    EXPECT_EQ(b.Position(), 0);
    EXPECT_EQ(h.changes + h.userChanges, 0);
    b.CanJump = true;
    b.MouseDown(TMouseButton::mbLeft, ssLeft, 150, 5);
    EXPECT_GT(b.Position(), 0);
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.userChanges, 1);
    b.MouseUp(TMouseButton::mbLeft, 0, 150, 5);
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(h.userChanges, 1);
    // A drag of the slider ends with one user change at the release.
    b.Layout();
    const RECT s = b.SliderRect(), t = b.TrackRect();
    const int sx = (s.left + s.right) / 2 - (t.left - 20) - 20;
    b.MouseDown(TMouseButton::mbLeft, ssLeft, sx, 10);
    EXPECT_TRUE(b.Dragging());
    b.MouseMove(ssLeft, sx + 40, 10);
    EXPECT_EQ(h.userChanges, 1);
    b.MouseUp(TMouseButton::mbLeft, 0, sx + 40, 10);
    EXPECT_EQ(h.userChanges, 2);
}

TEST(KelmTrackBar, WheelStepsStopAtTheBoundsAndStillReport)
{
    THost h;
    TKelmTrackBar& b = *h.bar;
    b.SetMin(20);
    b.SetMax(99);
    h.changes = 0;
    b.WheelStep(-120);
    EXPECT_EQ(b.Position(), 20);
    EXPECT_EQ(h.changes, 1);
    b.SetPosition(99);
    b.WheelStep(120);
    EXPECT_EQ(b.Position(), 99);
    b.CanOverMax = true;
    b.WheelStep(120);
    EXPECT_EQ(b.Position(), 100);
}

TEST(KelmTrackBar, MarksGrowTheBarOnceNotOnEveryDraw)
{
    THost h;
    TKelmTrackBar& b = *h.bar;
    TKelmTrackBar::SetImage(b.ImgThumb, TBitmap32(2, 8));
    b.SetShowThumb(true);
    EXPECT_EQ(b.Height(), 22 + 8 - 2);
    TBitmap32 buf(400, 200);
    for (int i = 0; i < 3; ++i) b.Draw(buf);
    EXPECT_EQ(b.Height(), 28);
    b.SetShowThumb(false);
    EXPECT_EQ(b.Height(), 22);
}

// The input driver drags the thumb to a position by the bar's own geometry: the thumb follows the
// pointer, and the release reports the user's change once.
TEST(KelmTrackBar, TheDriverDragsTheThumbToAPosition)
{
    struct TCase {
        int min, max, start, target;
    };
    for (const TCase& c : {TCase{0, 30, 0, 30}, TCase{0, 30, 30, 7}, TCase{20, 99, 20, 60}, TCase{20, 99, 60, 20},
                           TCase{0, 100, 50, 99}}) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max) + " to " + std::to_string(c.target));
        THost h;
        TKelmTrackBar& b = *h.bar;
        b.SetMin(c.min);
        b.SetMax(c.max);
        b.SetPosition(c.start);
        h.FinishLoading();
        h.Show();
        Pump(20);
        h.userChanges = 0;
        ASSERT_TRUE(testinput::DragTrackBarThumb(b, c.target));
        EXPECT_EQ(b.Position(), c.target);
        EXPECT_EQ(h.userChanges, 1);
        EXPECT_FALSE(b.Dragging());
    }
}

// With the focus (a Tab or a click gives it), the keyboard moves the slider: the arrows by one step,
// Home and End to the ends, never past them; each move reports a change by the user, a key at a
// bound reports nothing (the bar took the focus mark, but no key moved it).
TEST(KelmTrackBar, TheKeyboardMovesTheSliderWithinTheRange)
{
    struct TCase {
        const char* name;
        int start;
        std::vector<WORD> keys;
        int end, userChanges;
    };
    const TCase cases[] = {
        {"right twice, left once", 75, {VK_RIGHT, VK_RIGHT, VK_LEFT}, 76, 3},
        {"up and down", 50, {VK_UP, VK_UP, VK_DOWN}, 51, 3},
        {"end, then right at the end", 75, {VK_END, VK_RIGHT}, 99, 1},
        {"home, then left at the start", 75, {VK_HOME, VK_LEFT}, 20, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THost h;
        TKelmTrackBar& b = *h.bar;
        b.SetMin(20);
        b.SetMax(99);
        b.SetPosition(c.start);
        h.FinishLoading();
        h.Show();
        Pump(20);
        testinput::Focus(b);
        ASSERT_TRUE(b.Focused());
        h.changes = h.userChanges = 0;
        for (WORD k : c.keys) testinput::Key(k);
        EXPECT_EQ(b.Position(), c.end);
        EXPECT_EQ(h.userChanges, c.userChanges);
        EXPECT_EQ(h.changes, c.userChanges);
    }
}
