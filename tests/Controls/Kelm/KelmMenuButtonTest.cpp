// Menu button: the two halves' cells by state, clicks only on release over the pressed part, the
// right part opening its menu under the button after its event, the cut caption as hint, and a
// split outside the strip.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmMenuButton.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
// Fixture with one skinned 140 x 28 button whose two click events write to a shared list, so a
// test can check which part fired, how often and in what order.
class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(300, 120)
    {
        button = Add<TKelmMenuButton>(20, 20, 140, 28);
        ApplyDefaultSkin(*button);
        button->SetCaption(L"Defragment");
        button->OnLeftBtnClick = [this](TObject*) { events.push_back(L"left"); };
        button->OnRightBtnClick = [this](TObject*) {
            // The text records whether the menu was already up when the event came, which makes
            // the order of event and menu testable. The menu pointer stays null in tests that set
            // none.
            events.push_back(menu && menu->Shown() ? L"right after menu" : L"right");
        };
        FinishLoading();
        Show();
        Pump(30);
    }
    // Moves to the point before pressing it, in the button's own coordinates. The release is left
    // to the caller, who can look at the pressed state or let go elsewhere.
    void Press(int x, int y)
    {
        button->MouseMove(0, x, y);
        button->MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
    }
    TKelmMenuButton* button;
    TKelmPopupMenu* menu = nullptr;
    std::vector<std::wstring> events;
};
}  // namespace

TEST(KelmMenuButton, HalvesShowTheirOwnCells)
{
    THost h;
    TKelmMenuButton& b = *h.button;
    b.BtnStateCount = 3;  // a three-cell strip has no disabled cell
    b.SetEnabled(false);
    // With no fourth cell to show, both disabled halves fall back to cell 0.
    EXPECT_EQ(b.LeftCell(), 0);
    EXPECT_EQ(b.RightCell(), 0);
    b.SetEnabled(true);
    const RECT r = b.RightPart();
    h.Press(r.left + 5, 5);
    EXPECT_EQ(b.RightCell(), 2);
    EXPECT_EQ(b.LeftCell(), 0);
    // The right part is still held here: the left half changes from cell 0 to 1 through this mode
    // alone, with no mouse event in between.
    b.WholeBtnMode = true;
    EXPECT_EQ(b.LeftCell(), 1);
    // Ends the press, so that the next check sees only the disabled state.
    b.MouseUp(TMouseButton::mbLeft, 0, r.left + 5, 5);
    b.BtnStateCount = 4;
    b.SetEnabled(false);
    EXPECT_EQ(b.LeftCell(), 3);
    b.SetEnabled(true);
}

TEST(KelmMenuButton, ClicksNeedTheReleaseOverThePressedPart)
{
    THost h;
    TKelmMenuButton& b = *h.button;
    h.Press(10, 10);
    // x = 200 lies beyond the button's width of 140.
    b.MouseMove(ssLeft, 200, 10);  // moved out before the release
    b.MouseUp(TMouseButton::mbLeft, 0, 200, 10);
    EXPECT_TRUE(h.events.empty());
    EXPECT_FALSE(b.LeftPressed());
    h.Press(10, 10);
    b.MouseUp(TMouseButton::mbLeft, 0, 10, 10);
    // Comparing the whole list also fails on a doubled click or a stray event from the right part.
    EXPECT_EQ(h.events, std::vector<std::wstring>{L"left"});
    // Without a menu the right part only fires its event.
    h.events.clear();
    const RECT r = b.RightPart();
    h.Press(r.left + 5, 10);
    b.MouseUp(TMouseButton::mbLeft, 0, r.left + 5, 10);
    EXPECT_EQ(h.events, std::vector<std::wstring>{L"right"});
}

TEST(KelmMenuButton, RightPartOpensTheMenuUnderTheButtonAfterItsEvent)
{
    THost h;
    auto* style = new TKelmPopupMenuStyle(&h);
    auto* fonts = new TKelmFontStyle(&h);
    h.menu = new TKelmPopupMenu(&h);
    ApplyDefaultSkin(*h.menu, *style, *fonts);
    for (const wchar_t* c : {L"Quick", L"Full", L"Free space"}) {
        auto* it = new TKelmMenuItem();
        it->SetCaption(c);
        h.menu->Add(it);
    }
    TKelmMenuButton& b = *h.button;
    b.BtnMenu = h.menu;
    const RECT r = b.RightPart();
    h.Press(r.left + 5, 10);
    b.MouseUp(TMouseButton::mbLeft, 0, r.left + 5, 10);
    // If the menu had opened first, the entry would read "right after menu".
    EXPECT_EQ(h.events, std::vector<std::wstring>{L"right"});
    ASSERT_TRUE(h.menu->Shown());
    Pump(30);
    RECT m;
    GetWindowRect(h.menu->Level(0).Form->Handle(), &m);
    const POINT corner = b.ClientToScreen(POINT{0, b.Height()});
    // The menu's window starts before the button's lower left corner by the style's outer margins:
    // with a corner at x = 120 and a margin of 5, its left edge is at 115.
    EXPECT_EQ(m.left, corner.x - style->OutAlphaBox.Left);
    EXPECT_EQ(m.top, corner.y - style->OutAlphaBox.Top);
    RECT shot{};
    GetWindowRect(h.Handle(), &shot);
    // The menu can reach past the form, so the screenshot covers both rectangles.
    UnionRect(&shot, &shot, &m);
    SaveResult(GrabScreen(shot), L"kelm_menu_button_open_screen.png");
    h.menu->CloseMenu(true);
}

TEST(KelmMenuButton, CutCaptionBecomesTheLeftHint)
{
    THost h;
    TKelmMenuButton& b = *h.button;
    b.SetCaption(L"Defragment and optimise every drive");
    TBitmap32 buf(300, 120);
    // The caption is drawn before the test asks whether it was cut.
    b.Draw(buf);
    EXPECT_TRUE(b.CaptionCut());
    b.MouseMove(0, 10, 10);
    EXPECT_EQ(b.Hint, L"Defragment and optimise every drive");
    EXPECT_TRUE(b.ShowHint);
    b.MouseLeave();
    EXPECT_EQ(b.Hint, L"");
    EXPECT_FALSE(b.ShowHint);
    // A hint set for the left part wins over the cut caption.
    b.LeftHint = L"Start";
    b.MouseMove(0, 10, 10);
    EXPECT_EQ(b.Hint, L"Start");
    b.MouseLeave();
}

TEST(KelmMenuButton, SplitOutsideTheStripLeavesNoParts)
{
    // Has no owner, so the test deletes it itself.
    auto* b = new TKelmMenuButton(nullptr);
    TBitmap32 strip(90, 20);
    b->SetImgButton(strip);
    // The strip is only 90 pixels wide, so a split at 200 cannot divide it.
    b->ButtonSplitX = 200;
    b->Prepare();
    // A left edge of -1 marks a part that does not exist.
    EXPECT_EQ(b->LeftPart().left, -1);
    EXPECT_EQ(b->CellWidth(), 0);
    int clicks = 0;
    // Both events share one counter, so a click from either part would show.
    b->OnLeftBtnClick = b->OnRightBtnClick = [&](TObject*) { ++clicks; };
    b->MouseMove(0, 5, 5);
    b->MouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
    b->MouseUp(TMouseButton::mbLeft, 0, 5, 5);
    EXPECT_EQ(clicks, 0);
    delete b;
}
