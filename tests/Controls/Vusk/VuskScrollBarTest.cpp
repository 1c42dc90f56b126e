// The PNG scroll bar: thumb size and place from range, page and position, dragging with clamping,
// auto-repeat of held buttons and pages through the shared keyboard repeater, a shared look, and
// what it draws.
#include <gtest/gtest.h>
#include <vector>
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPngScrollBar.h"
#include "Controls/Vusk/VuskScrollBarRes.h"
#include "classlib/Forms.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"

using namespace vusk;
using namespace classlib;

namespace {

// The expected coordinates below are worked out from these two: the default bar of 230 is a track
// of 200 between two buttons of 15.
constexpr int Thick = 15, Btn = 15;

// The form is the owner given to panel and bar, so neither is deleted here. OnScroll captures
// this, so a Bar must stay where it was built and not be copied.
struct Bar {
    TForm form{nullptr};
    TVuskPanel* panel;
    TVuskPngScrollBar* bar;
    std::vector<int> scrolls;
    explicit Bar(bool buttons = true, int length = 230)
    {
        form.BorderStyle = TBorderStyle::bsNone;
        form.SetBounds(40, 40, 120, 260);
        panel = new TVuskPanel(&form);
        panel->SetBounds(0, 0, 120, 260);
        panel->SetParent(&form);
        panel->SetPicture(TVuskPanelState::WpsNormal, vusktest::Solid(120, 260, 0xFFFFFFFF));
        bar = new TVuskPngScrollBar(&form);
        bar->SetParent(panel);
        bar->SetBounds(10, 10, Thick, length);
        bar->BeginLoading();
        // Two cells of 15 by 20 in the same colour, so the drawing test can expect one track
        // colour.
        bar->ImgBack = vusktest::Solid(Thick * 2, 20, 0xFFE0E4EC);
        if (buttons) {
            bar->ImgBtnLT = vusktest::ButtonStrip(Btn, Btn, 4);
            bar->ImgBtnRB = vusktest::ButtonStrip(Btn, Btn, 4);
        }
        bar->ImgSlider = vusktest::ButtonStrip(Thick, 20, 4);
        bar->SliderSplit = TVuskPadding{0, 5, 0, 15};
        bar->ImgCenter = vusktest::Solid(6 * 4, 4, 0xFFFFFFFF);
        // The position comes by reference; the handler only records it and leaves the bar's value
        // as it is.
        bar->OnScroll = [this](TObject*, int& pos) { scrolls.push_back(pos); };
        bar->FinishLoading();
    }
    // Coordinates are relative to the bar. Pass left as true to move with the button held, as a
    // drag or a held button needs.
    void Move(int x, int y, bool left = false) { bar->MouseMove(left ? ssLeft : 0, x, y); }
    void Down(int x, int y) { bar->MouseDown(TMouseButton::mbLeft, ssLeft, x, y); }
    // The shift state is 0 because the left button is no longer down when its release is reported.
    void Up(int x, int y) { bar->MouseUp(TMouseButton::mbLeft, 0, x, y); }
};

int ThumbLen(const RECT& r) { return r.bottom - r.top; }

}  // namespace

// The range is 0 to 100, which is 101 positions. A page of 50 gives 200 * 50 / 101 = 99 pixels; at
// position 25 the thumb starts 25 * 200 / 101 = 49.5, rounded to 50, below the track's start.
TEST(VuskPngScrollBar, ThumbSizeAndPlace)
{
    Bar b(true, 200 + 2 * Btn);  // a 200-pixel track between the buttons
    b.bar->CalcGeometry();
    ASSERT_EQ(b.bar->TrackRect().top, Btn);
    ASSERT_EQ(b.bar->TrackRect().bottom, 200 + Btn);
    // The lower limit for a thumb with a page is one and a half system thumbs: a metric of 17
    // gives 51 / 2 = 25, which then wins over the computed 20. The limit is read at run time
    // because it depends on the display settings.
    const int sysMin = (3 * GetSystemMetrics(SM_CYVTHUMB)) / 2;
    struct Case {
        const char* name;
        int page, pos, len, start;
    } cases[] = {
        {"no page: system thumb at the start", 0, 0, GetSystemMetrics(SM_CYVTHUMB), Btn},
        {"page 10 of 101", 10, 0, std::max(20, sysMin), Btn},
        {"position past the last page sits at the end", 10, 95, std::max(20, sysMin), 200 + Btn - std::max(20, sysMin)},
        {"page 50 in the middle", 50, 25, 99, Btn + 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.bar->SetPageSize(c.page);
        b.bar->SetPosition(c.pos);
        b.bar->CalcGeometry();
        EXPECT_EQ(ThumbLen(b.bar->ThumbRect()), c.len);
        EXPECT_EQ(b.bar->ThumbRect().top, c.start);
        // Back to 0, so that no case starts with the position of the one before.
        b.bar->SetPosition(0);
    }
    // Setters keep the range whole.
    b.bar->SetPageSize(500);
    // The largest page is the whole range, 100 - 0 + 1.
    EXPECT_EQ(b.bar->PageSize(), 101);
    // A negative page is ignored and the old one stays.
    b.bar->SetPageSize(-3);
    EXPECT_EQ(b.bar->PageSize(), 101);
    b.bar->SetPosition(500);
    // The limit here is Max and not the last page, which is why the case above could set 95 with a
    // page of 10.
    EXPECT_EQ(b.bar->Position(), 100);
    // Lowering Max pulls both values along: position 100 becomes 40 and page 101 becomes 40 - 0 +
    // 1 = 41.
    b.bar->SetMax(40);
    EXPECT_EQ(b.bar->Position(), 40);
    EXPECT_EQ(b.bar->PageSize(), 41);
    // A minimum above Max stops at Max, so the range never turns round.
    b.bar->SetMin(60);
    EXPECT_EQ(b.bar->Min(), 40);
}

TEST(VuskPngScrollBar, DraggingClampsToTheTrackAndReportsPositions)
{
    Bar b;
    b.bar->SetPageSize(10);
    b.bar->CalcGeometry();
    const RECT t = b.bar->ThumbRect();
    // The thumb is grabbed 3 pixels below its top; the later moves are measured from this point.
    b.Move(7, t.top + 3);
    b.Down(7, t.top + 3);
    ASSERT_TRUE(b.bar->Dragging());
    b.Move(7, 10000, true);  // far past the end
    // The last position with a page is 91, where positions 91 to 100 fill the page exactly.
    EXPECT_EQ(b.bar->Position(), 100 - 10 + 1);
    b.Move(7, -500, true);   // far past the start
    EXPECT_EQ(b.bar->Position(), 0);
    // 50 pixels below the grab point. Only bounds are checked, since the thumb's length, and with
    // it the travel per position, depends on the system metric.
    b.Move(7, t.top + 3 + 50, true);
    EXPECT_GT(b.bar->Position(), 0);
    EXPECT_LT(b.bar->Position(), 91);
    const int dragged = b.bar->Position();
    // Emptied so that the list holds nothing but the report made by the release.
    b.scrolls.clear();
    b.Up(7, 0);
    EXPECT_FALSE(b.bar->Dragging());
    // The release at y 0 reports the dragged position, so its own coordinates do not move the
    // thumb. The braces make a list of one value, not a vector of that length.
    EXPECT_EQ(b.scrolls, std::vector<int>{dragged});
    // Every release reports once, also without a press; without a page the last position is Max.
    b.Up(7, 5);
    EXPECT_EQ(b.scrolls.size(), 2u);
    b.bar->SetPageSize(0);
    b.bar->SetPosition(100);
    b.bar->ScrollStep(VK_DOWN);
    // A step down from Max stays at Max. The dragged value was below 91, so this 100 was reported
    // after the page was removed.
    EXPECT_EQ(b.scrolls.back(), 100);
    b.bar->ScrollStep(VK_HOME);
    EXPECT_EQ(b.bar->Position(), 0);
    b.bar->ScrollStep(VK_END);
    EXPECT_EQ(b.bar->Position(), 100);
}

TEST(VuskPngScrollBar, HeldButtonsAndPagesRepeatThroughTheSharedRepeater)
{
    // Fixed settings make the expected delay and interval independent of the keyboard settings of
    // the machine.
    kelm::SetKeyboardSettingsSource([] { return kelm::TKeyboardRepeatSettings{2, 10}; });
    Bar b;
    b.bar->SetPageSize(10);
    // Steps of 3 let the position count the repeats: 3, 6, 9.
    b.bar->SmallChange = 3;
    b.bar->CalcGeometry();
    const RECT down = b.bar->BtnRBRect();
    const int dx = 7, dy = (down.top + down.bottom) / 2;
    b.Move(dx, dy);
    b.Down(dx, dy);
    EXPECT_EQ(b.bar->Position(), 3);  // one step at once
    // Asserted, because the next line goes through the timer.
    ASSERT_TRUE(b.bar->Repeater().Running());
    EXPECT_EQ(b.bar->Repeater().Timer()->Interval(), unsigned(kelm::KeyRepeatDelayFor(2)));
    // Ticks are called by hand, so the test does not wait for real time. The first one also
    // switches the timer from the delay to the shorter-term repeat interval.
    b.bar->Repeater().Tick();
    EXPECT_EQ(b.bar->Position(), 6);
    EXPECT_EQ(b.bar->Repeater().Timer()->Interval(), unsigned(kelm::KeyRepeatIntervalFor(10)));
    // Off the button the repeat pauses; back on, it goes on.
    b.Move(dx, 5, true);
    // The pointer is now at y 5, over the other button. The held button must not step, and the
    // other one must not take over.
    b.bar->Repeater().Tick();
    EXPECT_EQ(b.bar->Position(), 6);
    b.Move(dx, dy, true);
    b.bar->Repeater().Tick();
    EXPECT_EQ(b.bar->Position(), 9);
    b.Up(dx, dy);
    EXPECT_FALSE(b.bar->Repeater().Running());
    // Paging after the thumb stops once the thumb reaches the pointer.
    b.bar->SetPosition(0);
    b.bar->CalcGeometry();
    // With the position at 0 this point, 120 pixels into the track, lies below the thumb, so the
    // press pages downwards.
    const int py = b.bar->TrackRect().top + 120;
    b.Move(dx, py);
    b.Down(dx, py);
    // More ticks than the way to the pointer should take, so that the stop and not the end of the
    // loop decides the final position.
    for (int i = 0; i < 20; ++i) b.bar->Repeater().Tick();
    b.bar->CalcGeometry();
    // The thumb's top may not pass the pointer, and its bottom may fall short of it by 10 pixels
    // at most.
    EXPECT_LE(b.bar->ThumbRect().top, py);
    EXPECT_GE(b.bar->ThumbRect().bottom, py - 10);
    const int stopped = b.bar->Position();
    b.bar->Repeater().Tick();
    EXPECT_EQ(b.bar->Position(), stopped);
    b.Up(dx, py);
    // The source outlives this test, so the fixed settings are taken out again for the tests that
    // follow.
    kelm::SetKeyboardSettingsSource(nullptr);
}

TEST(VuskPngScrollBar, JoinedButtonsSharedLookAndPicture)
{
    // Declared before the bar, so the bar is destroyed first, while the look it refers to still
    // exists.
    TVuskScrollBarRes res(nullptr);
    res.ImgBack = vusktest::Solid(Thick * 2, 20, 0xFFE0E4EC);
    res.ImgBtnLT = vusktest::ButtonStrip(Btn, Btn, 4);
    res.ImgBtnRB = vusktest::ButtonStrip(Btn, Btn, 4);
    res.ImgSlider = vusktest::ButtonStrip(Thick, 20, 4);
    res.SliderSplit = TVuskPadding{0, 5, 0, 15};
    res.JoinButton = true;
    // Built without button pictures of its own, so the joined buttons must come from the look.
    Bar b(false);
    b.bar->SetScrollRes(&res);
    EXPECT_TRUE(b.bar->JoinButton());
    b.bar->CalcGeometry();
    const int h = b.bar->Height();
    // Both buttons stand at the lower end. For a height of 230 the track is 0 to 200, then come
    // the two buttons, 200 to 215 and 215 to 230.
    EXPECT_EQ(b.bar->BtnRBRect().bottom, h);
    EXPECT_EQ(b.bar->BtnLTRect().bottom, h - Btn);
    EXPECT_EQ(b.bar->TrackRect().top, 0);
    EXPECT_EQ(b.bar->TrackRect().bottom, h - 2 * Btn);
    // Freeing a look in use clears the reference; the bar keeps its copy.
    {
        Bar other(false);
        auto* temp = new TVuskScrollBarRes(nullptr);
        temp->ImgSlider = vusktest::ButtonStrip(Thick, 20, 4);
        other.bar->SetScrollRes(temp);
        delete temp;
        EXPECT_EQ(other.bar->ScrollRes(), nullptr);
        EXPECT_FALSE(other.bar->ImgSlider.Empty());
    }
    // The picture: track colour above and below the thumb, the thumb's own colour on it.
    b.bar->SetJoinButton(false);
    // Page 30 at position 40 gives a thumb of about 59 pixels starting about 79 into the track,
    // which leaves room for sample points on both sides.
    b.bar->SetPageSize(30);
    b.bar->SetPosition(40);
    TBitmap32 shot;
    RenderControl(b.panel, shot);
    b.bar->CalcGeometry();
    const RECT t = b.bar->ThumbRect();
    // The panel is drawn, not the bar alone, so the bar's place at 10, 10 is added to its own
    // coordinates.
    const int x = 10 + Thick / 2;
    EXPECT_EQ(shot.Pixel(x, 10 + t.top - 4) & 0xFFFFFF, 0xE0E4ECu);
    // The face colour of the strip's first cell; 8 pixels down is clear of the dark border row.
    EXPECT_EQ(shot.Pixel(x, 10 + t.top + 8) & 0xFFFFFF, 0x3A78C8u);
    EXPECT_EQ(shot.Pixel(x, 10 + t.bottom + 4) & 0xFFFFFF, 0xE0E4ECu);
    EXPECT_TRUE(vusktest::SaveOpaque(shot, L"vusk_scrollbar.png"));
}
