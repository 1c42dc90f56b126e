// Up-down: number steps stop at the bounds without an event, time parts wrap without carrying,
// part focus by pointer, the shared repeat, and the laid-out parts.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmUpDown.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
// Each test builds its own host, so position, focus and the change count start fresh. Setup calls
// may raise events too, which is why tests set the count back to 0 before the steps they measure.
class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(300, 200)
    {
        // The width of 120 is what the right-edge check counts from. The height ends up as the
        // skin's box height, whatever is asked for here.
        ud = Add<TKelmUpDown>(20, 20, 120, 25);
        ApplyDefaultSkin(*ud);
        ud->OnChange = [this](TObject* s) {
            EXPECT_EQ(s, ud);
            ++changes;
        };
    }
    TKelmUpDown* ud;
    int changes = 0;
};

// Presses two pixels inside the up button and leaves it held. The caller has to send MouseUp to
// end the press.
void PressUp(TKelmUpDown& u)
{
    const RECT r = u.UpRect();
    u.MouseDown(TMouseButton::mbLeft, ssLeft, r.left + 2, r.top + 2);
}
}  // namespace

TEST(KelmUpDown, ButtonsStackAtTheRightEnd)
{
    THost h;
    const RECT up = h.ud->UpRect(), down = h.ud->DownRect();
    EXPECT_EQ(up.right, 120 - 2);
    EXPECT_EQ(up.top, 2);
    // RECT bottoms are exclusive, so bottom + 1 leaves one free row of pixels between the two
    // buttons.
    EXPECT_EQ(down.top, up.bottom + 1);
    EXPECT_EQ(down.left, up.left);
    EXPECT_EQ(h.ud->Height(), defaultskin::Skin().UpDownBox.Height());
}

TEST(KelmUpDown, NumberStepsStopAtTheBounds)
{
    THost h;
    TKelmUpDown& u = *h.ud;
    u.SetMax(30);
    u.SetMin(4);
    EXPECT_EQ(u.Position(), 4);
    h.changes = 0;
    u.StepDown();  // at Min: nothing, no event
    EXPECT_EQ(u.Position(), 4);
    EXPECT_EQ(h.changes, 0);
    u.StepUp();
    EXPECT_EQ(u.Position(), 5);
    EXPECT_EQ(u.Text(), L"5");
    EXPECT_EQ(h.changes, 1);
    u.SetMin(10);  // moves the position without an event
    EXPECT_EQ(u.Position(), 10);
    EXPECT_EQ(h.changes, 1);
    // With Min at 10 the range becomes 10..10, so Max can't drop under Min.
    u.SetMax(5);  // below Min: taken as Min
    EXPECT_EQ(u.Max(), 10);
}

TEST(KelmUpDown, HeldArrowRepeatsAndStopsAtMax)
{
    // Fixed settings keep the expected intervals of 200 and 435 independent of the machine's own
    // keyboard setup.
    SetKeyboardSettingsSource([] { return TKeyboardRepeatSettings{0, 0}; });
    THost h;
    TKelmUpDown& u = *h.ud;
    u.SetMax(3);
    h.changes = 0;
    PressUp(u);
    EXPECT_EQ(u.Position(), 1);  // one step at once
    ASSERT_TRUE(u.Repeater().Running());
    EXPECT_EQ(u.Repeater().Timer()->Interval(), 200u);
    // Firing the timer by hand takes the steps 1 -> 2 and 2 -> 3 without waiting in real time.
    u.Repeater().Timer()->Fire();
    EXPECT_EQ(u.Repeater().Timer()->Interval(), 435u);
    u.Repeater().Timer()->Fire();
    EXPECT_EQ(u.Position(), 3);
    // Reaching Max doesn't end the repeat by itself; the next step, which can't move, does.
    EXPECT_TRUE(u.Repeater().Running());
    u.Repeater().Timer()->Fire();  // at Max: the repeat ends, no event
    EXPECT_FALSE(u.Repeater().Running());
    EXPECT_EQ(h.changes, 3);  // 0 -> 1 -> 2 -> 3, nothing at the bound
    // The release at 0, 0 is away from the button and must still clear the pressed state.
    u.MouseUp(TMouseButton::mbLeft, 0, 0, 0);
    EXPECT_FALSE(u.UpPressed());
    // A press at Max does not start a repeat at all.
    PressUp(u);
    EXPECT_FALSE(u.Repeater().Running());
    u.MouseUp(TMouseButton::mbLeft, 0, 0, 0);
    // The source is set globally, not on the host, so it has to be taken back before other tests
    // run.
    SetKeyboardSettingsSource(nullptr);
}

TEST(KelmUpDown, TimePartsWrapWithoutCarrying)
{
    // The wanted text covers the whole time, so a carry would show in the neighbouring part:
    // minute up from 23:59:59 must leave the hour at 23.
    struct Case {
        int part;
        bool up;
        int h, m, s;
        const wchar_t* want;
    };
    const Case cases[] = {
        {WtsHour, true, 23, 59, 59, L"00 : 59 : 59"},
        {WtsMinute, true, 23, 59, 59, L"23 : 00 : 59"},
        {WtsSecond, true, 23, 59, 59, L"23 : 59 : 00"},
        {WtsHour, false, 0, 0, 0, L"23 : 00 : 00"},
        {WtsMinute, false, 0, 0, 0, L"00 : 59 : 00"},
        {WtsSecond, false, 8, 30, 1, L"08 : 30 : 00"},
    };
    for (const Case& c : cases) {
        THost h;
        TKelmUpDown& u = *h.ud;
        u.SetUseTimeFormat(true);
        u.SetHour(c.h);
        u.SetMinute(c.m);
        u.SetSecond(c.s);
        const RECT p = u.PartRect(static_cast<TKelmTimeSetting>(c.part));
        // A step acts on the focused part, so a full click, press and release, chooses it first.
        u.MouseDown(TMouseButton::mbLeft, ssLeft, p.left + 1, p.top + 1);
        u.MouseUp(TMouseButton::mbLeft, 0, p.left + 1, p.top + 1);
        // Stops the test here, since a step on another part would make the checks below
        // meaningless.
        ASSERT_EQ(u.FocusedPart(), c.part);
        h.changes = 0;
        c.up ? u.StepUp() : u.StepDown();
        EXPECT_EQ(u.TimeText(), c.want);
        // A wrap counts as one change, unlike a number step at its bound, which raises none.
        EXPECT_EQ(h.changes, 1);
        unsigned hh, mm, ss, ms;
        DecodeTime(u.TimeValue(), hh, mm, ss, ms);
        EXPECT_EQ(static_cast<int>(hh), u.Hour());
        EXPECT_EQ(static_cast<int>(mm), u.Minute());
    }
}

TEST(KelmUpDown, PressOutsidePartsClearsTheFocusAndTheNextStepTakesTheFirstPart)
{
    THost h;
    TKelmUpDown& u = *h.ud;
    u.SetUseTimeFormat(true);
    // One bit per part; the hour's bit is left out, so its rectangle reads -1 and the minute comes
    // first.
    u.SetTimeSetting((1u << WtsMinute) | (1u << WtsSecond));
    u.FontChanged();  // lays the parts out again
    EXPECT_EQ(u.PartRect(WtsHour).left, -1);
    EXPECT_EQ(u.PartRect(WtsMinute).left, 6);
    EXPECT_GT(u.PartRect(WtsSecond).left, u.PartRect(WtsMinute).right);
    const RECT s = u.PartRect(WtsSecond);
    u.MouseDown(TMouseButton::mbLeft, ssLeft, s.left + 1, s.top + 1);
    u.MouseUp(TMouseButton::mbLeft, 0, s.left + 1, s.top + 1);
    EXPECT_EQ(u.FocusedPart(), WtsSecond);
    u.MouseDown(TMouseButton::mbLeft, ssLeft, s.right + 4, 1);  // the box, outside every part
    u.MouseUp(TMouseButton::mbLeft, 0, s.right + 4, 1);
    EXPECT_EQ(u.FocusedPart(), -1);
    // With no part focused, the step both focuses the first shown part and moves it: minute 0 ->
    // 1, seconds untouched.
    u.StepUp();
    EXPECT_EQ(u.FocusedPart(), WtsMinute);
    EXPECT_EQ(u.Minute(), 1);
    EXPECT_EQ(u.Second(), 0);
}
