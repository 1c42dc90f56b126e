// Page view: pages from the tile grid, the slide animation's ticks, a short page drag going back, an
// item dragged to the edge turning the page, the selection rules and the popup menu.
#include <gtest/gtest.h>
#include <string>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmPageView.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

// The shipped toolbox grid: 520 x 230, 65 x 75 tiles, a top inset of 5: 8 x 3 = 24 tiles a page.
class THost : public TKelmTestHost {
public:
    explicit THost(int items, int viewWidth = 520) : TKelmTestHost(560, 280)
    {
        view = Add<TKelmPageView>(10, 10, viewWidth, 230);
        ApplyDefaultSkin(*view);
        view->SetPageItemWidth(65);
        view->SetPageItemHeight(75);
        TKelmPadding box;
        box.Top = 5;
        view->SetPageWorkBox(box);
        view->BeginUpdate();
        for (int i = 0; i < items; ++i) view->AddItem()->Caption = L"Tool " + std::to_wstring(i);
        view->EndUpdate();
    }
    void Paint() { view->Draw(*frame->BackBuffer); }
    int RunSlide()
    {
        int ticks = 0;
        while (view->Timer()->Enabled() && ticks < 1000) {
            view->Timer()->Fire();
            ++ticks;
        }
        return ticks;
    }
    TKelmPageView* view;
};

}  // namespace

TEST(KelmPageView, PagesFromTheTileGrid)
{
    struct Case {
        int items, pages;
    };
    for (const Case& c : {Case{0, 1}, Case{24, 1}, Case{25, 2}, Case{49, 3}}) {
        THost h(c.items);
        h.FinishLoading();
        EXPECT_EQ(h.view->ItemsPerPage(), 24);
        EXPECT_EQ(h.view->PageCount(), c.pages) << c.items;
    }
    // Tiles run 8 across and wrap; the ninth starts the second row.
    THost h(25);
    h.FinishLoading();
    h.Paint();
    EXPECT_EQ(h.view->GetItem(7)->ItemRect.left, 7 * 65);
    EXPECT_EQ(h.view->GetItem(8)->ItemRect.left, 0);
    EXPECT_EQ(h.view->GetItem(8)->ItemRect.top, 5 + 75);
    EXPECT_EQ(h.view->GetItem(24)->ItemRect.left, -1);  // on page 2
    // A work box that holds no tile gives one page and no division by zero.
    TKelmPadding none;
    none.Left = 600;
    h.view->SetPageWorkBox(none);
    EXPECT_EQ(h.view->ItemsPerPage(), 0);
    EXPECT_EQ(h.view->PageCount(), 1);
}

TEST(KelmPageView, ThePageSlidesInAboutTwentyTicksAndEnds)
{
    for (int width : {520, 12}) {  // also a view narrower than 20 pixels
        SCOPED_TRACE(width);
        THost h(30, width);
        h.FinishLoading();
        h.Paint();
        h.view->SetPageIndex(1);
        if (width < 65) {
            EXPECT_EQ(h.view->PageIndex(), 0);  // one column of nothing: a single page
            continue;
        }
        EXPECT_EQ(h.view->PageIndex(), 1);
        EXPECT_TRUE(h.view->Timer()->Enabled());
        EXPECT_EQ(h.view->Timer()->Interval(), 33u);
        const int ticks = h.RunSlide();
        EXPECT_GE(ticks, 20);
        EXPECT_LE(ticks, 25);
        EXPECT_FALSE(h.view->Sliding());
        h.view->SetPageIndex(5);  // outside: ignored
        EXPECT_EQ(h.view->PageIndex(), 1);
    }
    // The narrow view's slide still ends (every tick moves at least a pixel).
    THost n(30, 12);
    n.view->SetPageItemWidth(6);
    n.view->SetPageItemHeight(100);  // 2 x 2 tiles a page
    n.FinishLoading();
    ASSERT_GE(n.view->PageCount(), 2);
    n.Paint();
    n.view->SetPageIndex(1);
    EXPECT_LT(n.RunSlide(), 1000);
    EXPECT_FALSE(n.view->Sliding());
}

TEST(KelmPageView, AShortPageDragReturnsAndALongOneTurns)
{
    THost h(30);
    h.view->CanMove = true;
    h.view->PageShowAnimate = false;
    h.FinishLoading();
    h.view->SetPageIndex(1);  // six tiles in the first row: the rest of the page is empty
    h.view->PageShowAnimate = true;
    h.Paint();
    const int y = 200;
    h.view->MouseDown(TMouseButton::mbLeft, ssLeft, 300, y);
    h.view->MouseMove(ssLeft, 340, y);  // 40 pixels to the right: back to page 1, less than a tile
    EXPECT_EQ(h.view->SlideOffset(), 40);
    EXPECT_EQ(h.view->PageIndex(), 0);  // the previous page is composed while dragging
    h.view->MouseUp(TMouseButton::mbLeft, 0, 340, y);
    EXPECT_EQ(h.view->PageIndex(), 1);
    EXPECT_EQ(h.view->SlideOffset(), 0);
    EXPECT_FALSE(h.view->Timer()->Enabled());
    // A drag longer than a tile finishes the slide.
    h.view->MouseDown(TMouseButton::mbLeft, ssLeft, 300, y);
    h.view->MouseMove(ssLeft, 400, y);
    h.view->MouseUp(TMouseButton::mbLeft, 0, 400, y);
    EXPECT_TRUE(h.view->Timer()->Enabled());
    h.RunSlide();
    EXPECT_EQ(h.view->PageIndex(), 0);
    EXPECT_FALSE(h.view->Sliding());
}

TEST(KelmPageView, ATileDraggedToTheRightEdgeTurnsThePage)
{
    THost h(30);
    h.view->CanDrag = true;
    h.FinishLoading();
    h.Paint();
    TKelmPvItem* last = h.view->GetItem(23);
    const RECT r = last->ItemRect;
    h.view->MouseMove(0, r.left + 10, r.top + 10);
    ASSERT_EQ(h.view->HotItem(), last);
    h.view->MouseDown(TMouseButton::mbLeft, ssLeft, r.left + 10, r.top + 10);
    h.view->MouseMove(ssLeft, r.left + 20, r.top + 10);
    EXPECT_EQ(h.view->DraggedItem(), last);
    h.view->MouseMove(ssLeft, 515, r.top + 10);
    EXPECT_EQ(h.view->PageIndex(), 1);
    EXPECT_TRUE(h.view->Timer()->Enabled());  // the page slides in
    h.RunSlide();
    EXPECT_EQ(h.view->DraggedItem(), last);  // still dragging on the new page
    h.Paint();
    // Dropped over the second tile of page 2: it takes that place in the list.
    const RECT second = h.view->GetItem(25)->ItemRect;
    h.view->MouseMove(ssLeft, second.left + 10, second.top + 10);
    h.view->MouseUp(TMouseButton::mbLeft, 0, second.left + 10, second.top + 10);
    EXPECT_EQ(h.view->IndexOf(last), 25);
    EXPECT_EQ(h.view->DraggedItem(), nullptr);
}

TEST(KelmPageView, SelectionRulesAndEmptySpace)
{
    THost h(10);
    h.view->MultiSelect = true;
    h.FinishLoading();
    h.Paint();
    auto click = [&](int i, TShiftState s) {
        const RECT r = h.view->GetItem(i)->ItemRect;
        h.view->MouseMove(0, r.left + 5, r.top + 5);
        h.view->MouseDown(TMouseButton::mbLeft, s | ssLeft, r.left + 5, r.top + 5);
        h.view->MouseUp(TMouseButton::mbLeft, s, r.left + 5, r.top + 5);
    };
    auto marks = [&] {
        std::string s;
        for (int i = 0; i < 6; ++i) s += h.view->GetItem(i)->Selected ? '1' : '0';
        return s;
    };
    int clicks = 0;
    h.view->OnItemClick = [&](TObject*, TKelmPvItem*) { ++clicks; };
    click(1, 0);
    click(4, ssShift);
    EXPECT_EQ(marks(), "011110");
    click(2, ssShift);  // after a range: restart at the new item
    EXPECT_EQ(marks(), "001000");
    click(5, ssCtrl);
    EXPECT_EQ(marks(), "001001");
    EXPECT_EQ(clicks, 4);
    h.view->MouseMove(0, 500, 200);
    h.view->MouseDown(TMouseButton::mbLeft, ssLeft, 500, 200);
    h.view->MouseUp(TMouseButton::mbLeft, 0, 500, 200);
    EXPECT_EQ(marks(), "000000");
}

TEST(KelmPageView, ACaptionWiderThanItsTileShowsAsAHintWhileHovered)
{
    THost h(3);
    h.view->GetItem(1)->Caption = L"A caption far wider than the tile";
    h.view->Hint = L"own hint";
    h.FinishLoading();
    h.Paint();
    const RECT wide = h.view->GetItem(1)->ItemRect, narrow = h.view->GetItem(0)->ItemRect;
    h.view->MouseMove(0, narrow.left + 5, narrow.top + 5);
    EXPECT_EQ(h.view->Hint, L"own hint");
    h.view->MouseMove(0, wide.left + 5, wide.top + 5);
    EXPECT_EQ(h.view->Hint, h.view->GetItem(1)->Caption);
    EXPECT_TRUE(h.view->ShowHint);
    h.view->MouseMove(0, narrow.left + 5, narrow.top + 5);  // leaving the tile gives the hint back
    EXPECT_EQ(h.view->Hint, L"own hint");
}

// A tile's hint goes when the tile is pressed (the press may open a page that hides the view, as
// a tool of the utilities popup does) and when the pointer leaves the view: it stayed on the screen,
// behind the window that came to the front, until another hint took its place.
TEST(KelmPageView, APressOrALeaveEndsTheHintShownOverATile)
{
    for (const bool press : {true, false}) {
        SCOPED_TRACE(press ? "press" : "leave");
        THost h(3);
        h.view->Hint = L"own hint";
        h.view->OnItemMouseMove = [&](TObject*, TCanvas&, TKelmPvItem*, int x, int y) {
            h.view->ShowItemHint(L"Opens the tool.", POINT{x, y});
        };
        h.FinishLoading();
        h.Paint();
        const RECT tile = h.view->GetItem(1)->ItemRect;
        const POINT p{(tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2};
        testinput::MoveTo(*h.view, p);
        HWND hint = Application().HintWindow().Handle();
        ASSERT_TRUE(hint && IsWindowVisible(hint)) << "precondition: the hint is up over the tile";
        bool clicked = false;
        h.view->OnItemClick = [&](TObject*, TKelmPvItem*) {
            clicked = true;
            h.view->SetVisible(false);   // the tool's page takes the popup's place
        };
        if (press)
            testinput::Click(*h.view, p);
        else
            testinput::MoveOff(*h.view, POINT{-20, -20});
        EXPECT_EQ(clicked, press);
        EXPECT_FALSE(IsWindowVisible(hint)) << "the hint stayed on the screen";
        EXPECT_EQ(h.view->Hint, L"own hint");
    }
}

TEST(KelmPageView, TheRubberBandSelectsTheTilesItOverlaps)
{
    THost h(10);  // eight tiles in the first row, two in the second
    h.view->MultiSelect = true;
    h.FinishLoading();
    h.Paint();
    auto selected = [&] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += h.view->GetItem(i)->Selected ? '1' : '0';
        return s;
    };
    h.view->MouseDown(TMouseButton::mbLeft, ssLeft, 500, 200);  // empty space
    h.view->MouseMove(ssLeft, 495, 194);                          // under 10 pixels: no band
    h.Paint();
    EXPECT_EQ(selected(), "0000000000");
    h.view->MouseMove(ssLeft, 100, 100);  // from the second row's second tile to the right
    h.Paint();
    EXPECT_EQ(selected(), "0000000001");
    h.view->MouseUp(TMouseButton::mbLeft, 0, 100, 100);
    EXPECT_EQ(selected(), "0000000001");
    EXPECT_EQ(h.view->PressedItem(), nullptr);
}

TEST(KelmPageView, ARightReleaseOpensThePopupMenuInsteadOfTheOrdinaryRelease)
{
    THost h(10);
    h.FinishLoading();
    h.Show();
    Pump(50);
    int ups = 0;
    h.view->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ups; };
    const LPARAM at = MAKELPARAM(30, 30);
    // Without a menu the release is handled as usual.
    SendMessageW(h.view->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, at);
    SendMessageW(h.view->Handle(), WM_RBUTTONUP, 0, at);
    EXPECT_EQ(ups, 1);
    TKelmPopupMenu* menu = MakeTestMenu(&h);
    h.view->SetPopupMenu(menu);
    SendMessageW(h.view->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, at);
    SendMessageW(h.view->Handle(), WM_RBUTTONUP, 0, at);
    EXPECT_TRUE(menu->Shown());
    EXPECT_EQ(ups, 1) << "the menu takes the release";
    menu->CloseMenu(true);
    delete menu;
    EXPECT_EQ(h.view->PopupMenu(), nullptr);
    SendMessageW(h.view->Handle(), WM_RBUTTONUP, 0, at);
    EXPECT_EQ(ups, 2);
}
