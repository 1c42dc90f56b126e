// The popup menu driven through its level windows' own messages: where it pops, submenus on hover,
// clicks after closing, radio groups, scrolling a tall level by wheel and held buttons, and closing
// on deactivation while the level window's own message is still running.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmKeyRepeat.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "tests/Controls/Vusk/VuskTestSkins.h"
#include "tests/support/InputDriver.h"

using namespace vusk;
using namespace classlib;

namespace {

// A work area that does not start at the screen's corner.
constexpr RECT Area{100, 50, 900, 650};
constexpr int Aw = 8, BtnH = 10;

class TestMenu : public TVuskPopupMenu {
public:
    using TVuskPopupMenu::TVuskPopupMenu;
    RECT WorkArea() const override { return Area; }
};

TVuskMenuItem* Item(const wchar_t* caption, TVuskMenuItem* parent = nullptr)
{
    auto* i = new TVuskMenuItem;
    i->Caption = caption;
    i->Name = caption;
    if (parent) parent->Add(i);
    return i;
}

struct Menu {
    TForm owner{nullptr};
    TestMenu* menu;
    Menu()
    {
        owner.BorderStyle = TBorderStyle::bsNone;
        owner.SetBounds(150, 100, 300, 200);
        owner.Show();
        menu = new TestMenu(&owner);
        menu->ImgBack = vusktest::AlphaFrame(40, 8, 0, 0xFFF4F6FA);
        menu->ImgSplit = TVuskPadding{12, 12, 28, 28};
        menu->ImgItem = vusktest::ButtonStrip(40, 22, 4);
        menu->ItemSplit = TVuskPadding{6, 0, 34, 0};
        menu->ImgSubArrow = vusktest::Solid(8 * 3, 8, 0xFF2C64B4);
        menu->ImgBtnUpDown = vusktest::Solid(16 * 6, BtnH, 0xFF808080);
        menu->ImgLine = vusktest::Solid(10, 2, 0xFFC0C0C0);
        menu->ImgCheck = vusktest::Solid(12 * 2, 12, 0xFF30A060);
        menu->ImgRadio = vusktest::Solid(12 * 2, 12, 0xFFA03060);
        menu->FontSelect.SetStyle(fsBold);
        menu->BeginLoading();
        menu->FinishLoading();
    }
    ~Menu() { vusktest::Pump(2); }
    HWND Level(int l) { return menu->LevelForm(l) ? menu->LevelForm(l)->Handle() : nullptr; }
    RECT Window(int l)
    {
        RECT r{};
        GetWindowRect(Level(l), &r);
        return r;
    }
    void Move(int level, POINT p) { SendMessageW(Level(level), WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y)); }
    void Click(int level, POINT p)
    {
        HWND w = Level(level);
        SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        if (IsWindow(w)) SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    static POINT Centre(const TVuskMenuItem* i)
    {
        return POINT{(i->ItemRect.left + i->ItemRect.right) / 2, (i->ItemRect.top + i->ItemRect.bottom) / 2};
    }
};

}  // namespace

TEST(VuskPopupMenu, PopsAtThePointAndKeepsInsideTheWorkArea)
{
    Menu m;
    for (const wchar_t* c : {L"Open", L"Clean now", L"Settings"}) m.menu->AddItem(Item(c), -1);
    const SIZE size = [&] {
        m.menu->Popup(200, 100);
        return m.menu->LevelSize(0);
    }();
    ASSERT_TRUE(m.menu->IsOpen());
    EXPECT_GT(size.cx, 2 * Aw);
    EXPECT_EQ(size.cy, 3 * (22 + 2) + 2 * Aw + 4);
    EXPECT_EQ(m.Window(0).left, 200);
    EXPECT_EQ(m.Window(0).top, 100);
    EXPECT_TRUE(GetWindowLongW(m.Level(0), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(IsWindowVisible(m.Level(0)));
    // Rows are drawn: the hot row's background cell appears after a hover.
    m.Move(0, Menu::Centre(m.menu->Items(1)));
    EXPECT_EQ(m.menu->HotItem(), m.menu->Items(1));
    EXPECT_TRUE(vusktest::SaveOverGrey(m.menu->LevelBitmap(0), L"vusk_popupmenu_level1.png"));
    // Near the bottom-right corner: above the work area's bottom and to the left of the point.
    m.menu->Popup(890, 640);
    EXPECT_EQ(m.Window(0).left, 890 - size.cx);
    EXPECT_EQ(m.Window(0).top, Area.bottom - size.cy);
    m.menu->CloseMenu();
    EXPECT_FALSE(m.menu->IsOpen());
}

TEST(VuskPopupMenu, NothingShowsWithoutItemsOrWhenTheCallerSaysNo)
{
    Menu m;
    int popups = 0;
    m.menu->OnPopup = [&](TObject*) { ++popups; };
    m.menu->Popup(200, 100);
    EXPECT_FALSE(m.menu->IsOpen());
    EXPECT_EQ(m.menu->LevelForm(0), nullptr);
    m.menu->AddItem(Item(L"Open"), -1);
    m.menu->OnBeforPopup = [](TObject*, bool& canShow) { canShow = false; };
    m.menu->Popup(200, 100);
    EXPECT_FALSE(m.menu->IsOpen());
    EXPECT_EQ(popups, 1);  // fired for the empty menu, not for the refused one
}

TEST(VuskPopupMenu, LayoutOfSeparatorsHiddenItemsAndMinimumWidth)
{
    Menu m;
    m.menu->MinWidth = 160;
    auto* sub = Item(L"More");
    Item(L"x", sub);
    m.menu->AddItem(Item(L"A"), -1);
    m.menu->AddItem(Item(L"-"), -1);
    auto* hidden = Item(L"Hidden");
    hidden->Visible = false;
    m.menu->AddItem(hidden, -1);
    m.menu->AddItem(sub, -1);
    m.menu->AddItem(Item(L"B"), 0);  // inserted first
    EXPECT_EQ(m.menu->Items(0)->Caption, L"B");
    m.menu->Popup(200, 100);
    EXPECT_EQ(m.menu->LevelSize(0).cx, 160);
    EXPECT_EQ(m.menu->LevelSize(0).cy, 3 * (22 + 2) + (2 + 2) + 2 * Aw + 4);
    EXPECT_EQ(hidden->ItemRect.left, -1);
    // The submenu ignores the minimum width.
    m.Move(0, Menu::Centre(sub));
    ASSERT_NE(m.menu->LevelForm(1), nullptr);
    EXPECT_LT(m.menu->LevelSize(1).cx, 160);
    EXPECT_EQ(m.menu->LevelSize(1).cy, (22 + 2) + 2 * Aw + 2);
}

// The first column of a row's dark caption ink in a level bitmap (-1 when the row has none).
int FirstInkColumn(const TBitmap32& b, const RECT& r)
{
    for (int x = r.left; x < r.right; ++x)
        for (int y = r.top; y < r.bottom; ++y) {
            const TColor32 p = b.Pixel(x, y);
            if (AlphaOf(p) > 0x80 && RedOf(p) + GreenOf(p) + BlueOf(p) < 3 * 0x60) return x;
        }
    return -1;
}

// The last column of a row's dark caption ink (-1 when the row has none).
int LastInkColumn(const TBitmap32& b, const RECT& r)
{
    for (int x = r.right - 1; x >= r.left; --x)
        for (int y = r.top; y < r.bottom; ++y) {
            const TColor32 p = b.Pixel(x, y);
            if (AlphaOf(p) > 0x80 && RedOf(p) + GreenOf(p) + BlueOf(p) < 3 * 0x60) return x;
        }
    return -1;
}

// A megabyte-long caption (a damaged language file) opens the menu at once within the work area:
// the caption column is cut to half the work area and the caption drawn up to there.
TEST(VuskPopupMenu, AHugeCaptionIsCutToTheCaptionColumn)
{
    Menu m;
    m.menu->AddItem(Item(L"Exit"), -1);
    auto* huge = new TVuskMenuItem;
    huge->Caption = std::wstring(1 << 20, L'W');
    m.menu->AddItem(huge, -1);
    m.menu->Popup(200, 100);
    ASSERT_TRUE(m.menu->IsOpen());
    const int areaW = Area.right - Area.left;
    EXPECT_EQ(huge->CaptionSize.cx, kelm::MaxMenuCaptionWidth(areaW));
    EXPECT_LE(m.menu->LevelSize(0).cx, areaW);
    EXPECT_GE(m.Window(0).left, Area.left);
    EXPECT_LE(m.Window(0).right, Area.right);
    const int first = FirstInkColumn(m.menu->LevelBitmap(0), huge->ItemRect);
    const int last = LastInkColumn(m.menu->LevelBitmap(0), huge->ItemRect);
    ASSERT_GE(first, 0);
    EXPECT_GT(last - first, huge->CaptionSize.cx - 30);
    EXPECT_TRUE(vusktest::SaveOverGrey(m.menu->LevelBitmap(0), L"vusk_popupmenu_huge_caption.png"));
    m.menu->CloseMenu();
}

TEST(VuskPopupMenu, CaptionsOfCheckedAndPlainRowsLineUp)
{
    Menu m;
    m.menu->ImgCheck = vusktest::Solid(12 * 2, 12, 0xFFC0F0C0);  // a light mark: only the caption is dark
    m.menu->BeginLoading();
    m.menu->FinishLoading();
    auto* plain = Item(L"Open");
    auto* checked = Item(L"Open");
    checked->Checked = true;
    m.menu->AddItem(plain, -1);
    m.menu->AddItem(checked, -1);
    m.menu->Popup(200, 100);
    ASSERT_TRUE(m.menu->IsOpen());
    const int a = FirstInkColumn(m.menu->LevelBitmap(0), plain->ItemRect);
    const int b = FirstInkColumn(m.menu->LevelBitmap(0), checked->ItemRect);
    ASSERT_GT(a, plain->ItemRect.left + 2 + 12);  // right of the mark column
    EXPECT_EQ(a, b);
    m.menu->CloseMenu();
}

TEST(VuskPopupMenu, HoverOpensSubmenusAndAClickFiresAfterClosing)
{
    Menu m;
    auto* file = Item(L"Cleaners");
    auto* deep = Item(L"Registry", file);
    auto* leaf = Item(L"Scan now", deep);
    Item(L"Disk", file);
    auto* about = Item(L"About");
    auto* off = Item(L"Disabled");
    off->Enabled = false;
    m.menu->AddItem(file, -1);
    m.menu->AddItem(Item(L"-"), -1);
    m.menu->AddItem(off, -1);
    m.menu->AddItem(about, -1);
    int closes = 0;
    m.menu->OnMenuClose = [&](TObject*) { ++closes; };
    std::vector<std::wstring> clicked;
    bool openWhenClicked = true;
    for (TVuskMenuItem* i : {about, leaf})
        i->OnClick = [&](TObject* s) {
            clicked.push_back(static_cast<TVuskMenuItem*>(s)->Caption);
            openWhenClicked = m.menu->IsOpen();
        };
    m.menu->Popup(200, 100);
    // Hover: level 2 opens beside level 1, overlapping it by the margin.
    m.Move(0, Menu::Centre(file));
    ASSERT_NE(m.menu->LevelForm(1), nullptr);
    EXPECT_EQ(m.menu->OpenParent(1), file);
    EXPECT_EQ(m.Window(1).left, m.Window(0).right - Aw);
    EXPECT_EQ(m.Window(1).top, m.Window(0).top + file->ItemRect.top);
    // ...and level 3 beside level 2.
    m.Move(1, Menu::Centre(deep));
    ASSERT_NE(m.menu->LevelForm(2), nullptr);
    EXPECT_EQ(m.menu->OpenParent(2), deep);
    EXPECT_TRUE(vusktest::SaveOverGrey(m.menu->LevelBitmap(1), L"vusk_popupmenu_level2.png"));
    // A separator or a disabled row only clears the hot item; the submenus stay.
    m.Move(0, Menu::Centre(off));
    EXPECT_EQ(m.menu->HotItem(), nullptr);
    EXPECT_NE(m.menu->LevelForm(1), nullptr);
    // Another level-1 item closes levels 2 and 3.
    m.Move(0, Menu::Centre(about));
    EXPECT_EQ(m.menu->LevelForm(1), nullptr);
    EXPECT_EQ(m.menu->LevelForm(2), nullptr);
    EXPECT_EQ(m.menu->OpenParent(1), nullptr);
    // A click on an item with sub-items does nothing; a click on a leaf closes, then fires.
    m.Move(0, Menu::Centre(file));
    m.Click(0, Menu::Centre(file));
    EXPECT_TRUE(m.menu->IsOpen());
    m.Move(1, Menu::Centre(deep));
    m.Click(2, Menu::Centre(leaf));
    EXPECT_EQ(clicked, std::vector<std::wstring>{L"Scan now"});
    EXPECT_FALSE(openWhenClicked);
    EXPECT_FALSE(m.menu->IsOpen());
    EXPECT_EQ(closes, 1);
    for (int l = 0; l < 3; ++l) EXPECT_EQ(m.menu->LevelForm(l), nullptr);
    vusktest::Pump(3);
    EXPECT_EQ(m.menu->PendingFrees(), 0);
}

TEST(VuskPopupMenu, SubmenuOpensLeftWhenNoRoomAndRadioGroupsFollowTheClick)
{
    Menu m;
    auto* view = Item(L"View");
    TVuskMenuItem* radios[3];
    for (int i = 0; i < 3; ++i) {
        radios[i] = Item(i == 0 ? L"Small" : i == 1 ? L"Medium" : L"Large", view);
        radios[i]->RadioItem = radios[i]->AutoCheck = true;
        radios[i]->GroupIndex = 1;
    }
    radios[0]->Checked = true;
    m.menu->AddItem(view, -1);
    const int x = Area.right - 60;  // level 1 fits, level 2 does not fit to its right
    m.menu->Popup(x - 100, 120);
    const RECT l1 = m.Window(0);
    ASSERT_LE(l1.right, Area.right);
    m.Move(0, Menu::Centre(view));
    ASSERT_NE(m.menu->LevelForm(1), nullptr);
    if (l1.right - Aw + m.menu->LevelSize(1).cx > Area.right) {
        EXPECT_EQ(m.Window(1).left, l1.left + Aw - m.menu->LevelSize(1).cx);
    }
    m.Click(1, Menu::Centre(radios[2]));
    EXPECT_FALSE(radios[0]->Checked);
    EXPECT_FALSE(radios[1]->Checked);
    EXPECT_TRUE(radios[2]->Checked);
}

TEST(VuskPopupMenu, TallLevelScrollsByWheelAndHeldButtons)
{
    kelm::SetKeyboardSettingsSource([] { return kelm::TKeyboardRepeatSettings{1, 31}; });
    Menu m;
    constexpr int Count = 60;
    for (int i = 0; i < Count; ++i) m.menu->AddItem(Item((L"Entry " + std::to_wstring(i)).c_str()), -1);
    m.menu->Popup(200, 60);
    ASSERT_TRUE(m.menu->LevelHasButtons(0));
    EXPECT_EQ(m.menu->LevelSize(0).cy, (Area.bottom - Area.top) - 20 + 2 * BtnH);
    const int w = m.menu->LevelSize(0).cx;
    EXPECT_EQ(m.menu->UpButton(0).left, (w - 16) / 2);
    EXPECT_EQ(m.menu->UpButton(0).top, Aw + 2);
    EXPECT_EQ(m.menu->DownButton(0).bottom, m.menu->LevelSize(0).cy - Aw - 2);
    const int drawn = m.menu->RowsDrawn(0);
    EXPECT_GT(drawn, 10);
    EXPECT_LT(drawn, Count);
    EXPECT_TRUE(vusktest::SaveOverGrey(m.menu->LevelBitmap(0), L"vusk_popupmenu_tall.png"));
    // The wheel: down one row, up one row, never above the first.
    auto wheel = [&](int delta) {
        RECT r = m.Window(0);
        SendMessageW(m.Level(0), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(r.left + 20, r.top + 40));
    };
    wheel(-WHEEL_DELTA);
    EXPECT_EQ(m.menu->ScrollPos(0), 1);
    wheel(WHEEL_DELTA);
    wheel(WHEEL_DELTA);
    EXPECT_EQ(m.menu->ScrollPos(0), 0);
    for (int i = 0; i < Count + 5; ++i) wheel(-WHEEL_DELTA);
    EXPECT_EQ(m.menu->ScrollPos(0), Count - m.menu->RowsDrawn(0));
    EXPECT_GE(m.menu->Items(Count - 1)->ItemRect.top, 0);  // the last row is on screen
    EXPECT_EQ(m.menu->Items(0)->ItemRect.top, -1);         // the first is not
    // A held up button: one step at once, the next after the keyboard delay, then at the repeat rate.
    const int before = m.menu->ScrollPos(0);
    const RECT up = m.menu->UpButton(0);
    const POINT at{(up.left + up.right) / 2, (up.top + up.bottom) / 2};
    m.Move(0, at);
    SendMessageW(m.Level(0), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    EXPECT_EQ(m.menu->ScrollPos(0), before - 1);
    ASSERT_TRUE(m.menu->Repeater().Running());
    EXPECT_EQ(m.menu->Repeater().Timer()->Interval(), unsigned(kelm::KeyRepeatDelayFor(1)));
    m.menu->Repeater().Timer()->Fire();
    EXPECT_EQ(m.menu->ScrollPos(0), before - 2);
    EXPECT_EQ(m.menu->Repeater().Timer()->Interval(), unsigned(kelm::KeyRepeatIntervalFor(31)));
    SendMessageW(m.Level(0), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    EXPECT_FALSE(m.menu->Repeater().Running());
    EXPECT_EQ(m.menu->ScrollPos(0), before - 2);
    kelm::SetKeyboardSettingsSource(nullptr);
}

TEST(VuskPopupMenu, DeactivationClosesInsideTheWindowsOwnMessageWithoutUseAfterFree)
{
    Menu m;
    m.menu->AddItem(Item(L"Open"), -1);
    auto* sub = Item(L"More");
    Item(L"Inner", sub);
    m.menu->AddItem(sub, -1);
    m.menu->Popup(200, 100);
    m.Move(0, Menu::Centre(sub));
    HWND level1 = m.Level(0), level2 = m.Level(1);
    ASSERT_NE(level2, nullptr);
    // The deactivation runs the close from inside the level-1 window's own message. A window freed
    // there would have its memory overwritten with the freed pattern, and the rest of that message
    // (a virtual call on the window object) would crash.
    SendMessageW(level1, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(m.menu->IsOpen());
    EXPECT_EQ(m.menu->LevelForm(0), nullptr);
    EXPECT_EQ(m.menu->LevelForm(1), nullptr);
    EXPECT_FALSE(IsWindowVisible(level1));
    EXPECT_EQ(m.menu->PendingFrees(), 2);
    vusktest::Pump(4);
    EXPECT_EQ(m.menu->PendingFrees(), 0);
    EXPECT_FALSE(IsWindow(level1));
    EXPECT_FALSE(IsWindow(level2));
    // Losing the application's activation closes it as well; popping again while open closes first.
    m.menu->Popup(200, 100);
    SendMessageW(m.Level(0), WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(m.menu->IsOpen());
    m.menu->Popup(200, 100);
    m.menu->Popup(260, 120);
    EXPECT_TRUE(m.menu->IsOpen());
    EXPECT_EQ(m.Window(0).left, 260);
    // An item whose click pops the menu again, from inside the level window's release message.
    auto* again = m.menu->Items(0);
    again->OnClick = [&](TObject*) { m.menu->Popup(300, 150); };
    m.Click(0, Menu::Centre(again));
    EXPECT_TRUE(m.menu->IsOpen());
    EXPECT_EQ(m.Window(0).left, 300);
    m.menu->CloseMenu();
}

TEST(VuskPopupMenu, ItemsAreFreedDepthFirstLastToFirst)
{
    static std::vector<std::wstring> freed;
    struct Counted : TVuskMenuItem {
        ~Counted() override { freed.push_back(Caption); }
    };
    auto make = [](const wchar_t* c, TVuskMenuItem* parent) {
        auto* i = new Counted;
        i->Caption = c;
        if (parent) parent->Add(i);
        return i;
    };
    freed.clear();
    {
        TestMenu menu(nullptr);
        auto* a = make(L"a", nullptr);
        auto* a1 = make(L"a1", a);
        make(L"a1x", a1);
        make(L"a2", a);
        menu.AddItem(a, -1);
        menu.AddItem(make(L"b", nullptr), -1);
        EXPECT_EQ(a1->Parent, a);
        EXPECT_EQ(a->Count(), 2);
    }
    // Each list goes from its last item to its first; an item's own record comes just before its
    // sub-items are freed.
    EXPECT_EQ(freed, (std::vector<std::wstring>{L"b", L"a", L"a2", L"a1", L"a1x"}));
}

// The input driver clicks an item where its level's window shows it: a first-level item, and a
// second-level one once the pointer over its parent opened that level.
TEST(VuskPopupMenu, TheDriverClicksItemsOnTheirLevelsWindow)
{
    Menu m;
    TVuskMenuItem* file = Item(L"File");
    TVuskMenuItem* leaf = Item(L"Leaf", file);
    TVuskMenuItem* settings = Item(L"Settings");
    m.menu->AddItem(Item(L"Open"), -1);
    m.menu->AddItem(file, -1);
    m.menu->AddItem(settings, -1);
    std::vector<std::wstring> clicked;
    for (TVuskMenuItem* i : {leaf, settings})
        i->OnClick = [&](TObject* s) { clicked.push_back(static_cast<TVuskMenuItem*>(s)->Caption); };
    m.menu->Popup(200, 100);
    ASSERT_TRUE(testinput::ClickMenuItem(*m.menu, settings));
    EXPECT_FALSE(m.menu->IsOpen());
    m.menu->Popup(200, 100);
    testinput::MoveTo(*m.menu->LevelForm(0), Menu::Centre(file));
    ASSERT_EQ(m.menu->OpenParent(1), file);
    ASSERT_TRUE(testinput::ClickMenuItem(*m.menu, leaf));
    EXPECT_FALSE(m.menu->IsOpen());
    EXPECT_EQ(clicked, (std::vector<std::wstring>{L"Settings", L"Leaf"}));
}
