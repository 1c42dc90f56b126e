// The test input driver against real controls: a press reaches the row, the button or the window on
// top at that point; a double click reports the row; the keyboard reaches the window with the focus
// and the message loop makes the character of Enter; a drag keeps going to the window that holds the
// capture; a window disabled by a modal dialog takes nothing; a dialog's own loop is driven.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;
namespace ti = testinput;

namespace {

class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(640, 480)
    {
        ver = new TKelmScrollStyle(this);
        hor = new TKelmScrollStyle(this);
        lv = Add<TKelmListView>(20, 20, 400, 200);
        ApplyDefaultSkin(*lv, *ver, *hor);
        lv->SetViewStyle(WvsReport);
        lv->SetItemheight(22);
        TKelmLvHeadItem* col = lv->AddColumn();
        col->Caption = L"Name";
        col->Width = 300;
        lv->BeginUpdate();
        for (int i = 0; i < 30; ++i) lv->AddItem()->Caption = L"Row " + std::to_wstring(i);
        lv->EndUpdate();
        button = Add<TKelmButton>(440, 20, 90, 24);
        ApplyDefaultSkin(*button);
        button->SetCaption(L"Go");
        auto* editStyle = new TKelmEditStyle(this);
        ApplyDefaultSkin(*editStyle);
        edit = Add<TKelmEdit>(20, 240, 200, 25);
        edit->SetEditStyle(editStyle);
        // A windowed panel over the lower half of the button's column.
        cover = Add<TKelmPanel>(440, 300, 120, 100);
        under = Add<TKelmButton>(450, 310, 90, 24);  // on the frame, beneath the panel's window
        FinishLoading();
        Show();
        Pump(50);
    }
    TKelmScrollStyle *ver, *hor;
    TKelmListView* lv;
    TKelmButton *button, *under;
    TKelmEdit* edit;
    TKelmPanel* cover;
};

}  // namespace

TEST(InputDriver, PressesReachWhatTheControlsOwnHitTestingFinds)
{
    THost h;
    int clicks = 0, underClicks = 0;
    std::vector<int> rows, doubles;
    h.button->OnClick = [&](TObject*) { ++clicks; };
    h.under->OnClick = [&](TObject*) { ++underClicks; };
    h.lv->OnItemClick = [&](TObject*, TKelmLvItem* it) { rows.push_back(h.lv->IndexOf(it)); };
    h.lv->OnItemDbClick = [&](TObject*, TKelmLvItem* it) { doubles.push_back(h.lv->IndexOf(it)); };

    ti::Click(*h.lv, ti::RowPoint(*h.lv, 3));
    EXPECT_EQ(rows, std::vector<int>{3});
    EXPECT_TRUE(h.lv->Focused());
    ti::Click(*h.button);
    EXPECT_EQ(clicks, 1);
    // The panel lies over the second button: the press goes to the panel.
    ti::Click(*h.under);
    EXPECT_EQ(underClicks, 0);

    rows.clear();
    ti::DoubleClick(*h.lv, ti::RowPoint(*h.lv, 5));
    EXPECT_EQ(doubles, std::vector<int>{5});
    EXPECT_EQ(rows, (std::vector<int>{5, 5}));  // each of the two clicks

    // A window disabled (as under a modal dialog) takes no press.
    EnableWindow(h.Handle(), FALSE);
    ti::Click(*h.button);
    EnableWindow(h.Handle(), TRUE);
    EXPECT_EQ(clicks, 1);
    SaveResult(GrabScreen(RECT{40, 40, 680, 520}), L"InputDriver.png");
}

TEST(InputDriver, KeysReachTheFocusedWindowAndTheLoopMakesTheirCharacters)
{
    THost h;
    std::vector<WORD> downs;
    std::wstring chars;
    h.edit->OnKeyDown = [&](TObject*, WORD& k, TShiftState) { downs.push_back(k); };
    h.edit->OnKeyPress = [&](TObject*, wchar_t& c) { chars += c; };
    ti::Click(*h.edit, ti::Center(*h.edit));
    ASSERT_TRUE(h.edit->Focused());
    ti::Type(L"Ab1");
    EXPECT_EQ(h.edit->Text(), L"Ab1");
    chars.clear();
    ti::Key(VK_RETURN);
    ti::Key(VK_ESCAPE);
    EXPECT_EQ(downs, (std::vector<WORD>{VK_RETURN, VK_ESCAPE}));
    EXPECT_EQ(chars, std::wstring(L"\r\x1b"));
    // Shift held: the control reads it from the key state.
    TShiftState seen = 0;
    h.edit->OnKeyDown = [&](TObject*, WORD&, TShiftState s) { seen = s; };
    ti::Key(VK_HOME, ti::kShift);
    EXPECT_TRUE(seen & ssShift);
    EXPECT_FALSE(KeyboardShiftState() & ssShift);  // and lets it go afterwards
}

TEST(InputDriver, ADragStaysWithTheWindowHoldingTheCaptureAndTheWheelGoesToTheFocus)
{
    THost h;
    std::vector<POINT> moves;
    h.lv->OnMouseMove = [&](TObject*, TShiftState s, int x, int y) {
        if (s & ssLeft) moves.push_back(POINT{x, y});
    };
    int upsOnList = 0;
    h.lv->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { ++upsOnList; };
    // From a row out over the edit: the list holds the capture and sees every move and the release.
    ti::Drag(*h.lv, ti::RowPoint(*h.lv, 1), *h.edit, ti::Center(*h.edit), 3);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_GT(moves.back().y, h.lv->Height());  // outside the list, in its coordinates
    EXPECT_EQ(upsOnList, 1);

    ASSERT_TRUE(h.lv->VerScrollBar() && h.lv->VerScrollBar()->Visible());
    ti::Click(*h.lv, ti::RowPoint(*h.lv, 0));
    const int before = h.lv->VerOffset();
    ti::Wheel(*h.lv, ti::Center(*h.lv), -2);
    EXPECT_NE(h.lv->VerOffset(), before);  // the focused list scrolled
}

TEST(InputDriver, MenuItemsAreClickedOnTheirLevelWindow)
{
    THost h;
    TKelmPopupMenu* menu = MakeTestMenu(&h, L"Open");
    int opened = 0;
    menu->GetItem(0)->OnClick = [&](TObject*) { ++opened; };
    h.lv->SetPopupMenu(menu);
    h.lv->SupportRightSelect = true;
    ti::RightClick(*h.lv, ti::RowPoint(*h.lv, 2));
    ASSERT_TRUE(menu->Shown());
    EXPECT_TRUE(ti::ClickMenuItem(*menu, L"Open"));
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(menu->Shown());
}

TEST(InputDriver, AModalDialogsOwnLoopIsDriven)
{
    THost h;
    auto* dlg = new TKelmTestHost(300, 120);
    auto* ok = dlg->Add<TKelmButton>(100, 40, 90, 24);
    ApplyDefaultSkin(*ok);
    ok->SetCaption(L"OK");
    ok->OnClick = [&](TObject*) { dlg->SetModalResult(mrOk); };
    dlg->FinishLoading();
    int clicks = 0;
    h.button->OnClick = [&](TObject*) { ++clicks; };
    // While the dialog is up its owner takes no press; the dialog's button closes it.
    ti::WhenReady([&] { return IsWindowVisible(dlg->Handle()) != FALSE; }, [&] {
        ti::Click(*h.button);
        ti::Click(*ok);
        if (dlg->ModalResult() == mrNone) dlg->SetModalResult(mrAbort);  // never wait for ever
    });
    EXPECT_EQ(dlg->ShowModal(), mrOk);
    EXPECT_FALSE(ti::ActionPending());
    EXPECT_EQ(clicks, 0);
    delete dlg;
}

TEST(InputDriver, AColumnHeaderAndASystemMenusItemAreClicked)
{
    THost h;
    int column = -1;
    h.lv->OnHeadClickEvent = [&](TObject*, TKelmLvHeadItem*, int index) { column = index; };
    ti::Click(*h.lv, ti::ColumnHeadPoint(*h.lv, 0));
    EXPECT_EQ(column, 0);
    // A menu that TrackPopupMenu runs in its own loop, opened by a click; a disabled item is passed over.
    UINT chosen = 0;
    h.button->OnClick = [&](TObject*) {
        HMENU m = CreatePopupMenu();
        AppendMenuW(m, MF_STRING, 1, L"First");
        AppendMenuW(m, MF_STRING | MF_GRAYED, 2, L"Off");
        AppendMenuW(m, MF_STRING, 3, L"Third");
        const POINT p = ti::ScreenPoint(*h.button, POINT{0, 0});
        chosen = TrackPopupMenu(m, TPM_RETURNCMD, p.x, p.y, 0, h.Handle(), nullptr);
        DestroyMenu(m);
    };
    ti::WhenReady(&ti::SystemMenuShown, [] { ti::ClickSystemMenuItem(L"Third"); });
    ti::Click(*h.button);
    EXPECT_FALSE(ti::ActionPending());
    EXPECT_EQ(chosen, 3u);
    EXPECT_FALSE(ti::SystemMenuShown());
}
