// Combo box: selection and its event, the list opening below or above by room, scrolling a long
// list, choosing by click, check boxes that toggle without closing, presses ended by every
// release, typing into the inner edit, and closing when the list loses the activation.
#include <gtest/gtest.h>
#include <vector>
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {
class THost : public TKelmTestHost {
public:
    explicit THost(int items = 5) : TKelmTestHost(320, 200)
    {
        style = new TKelmComboBoxStyle(this);
        ApplyDefaultSkin(*style);
        fonts = new TKelmFontStyle(this);
        ApplyDefaultMenuFonts(*fonts);
        scroll = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*scroll, skVer);
        box = Add<TKelmCombobox>(20, 20, 180, 25);
        box->SetComboBoxStyle(style);
        box->SetFontStyle(fonts);
        box->SetVerScrollStyle(scroll);
        for (int i = 0; i < items; ++i) box->AddItem()->Caption = L"Choice " + std::to_wstring(i);
        box->OnChange = [this](TObject* s) {
            senders.push_back(s);
        };
        FinishLoading();
        Show();
        Pump(30);
    }
    ~THost() override { SetMenuWorkAreaSource(nullptr); }
    HWND List() const { return box->ListForm() ? box->ListForm()->Handle() : nullptr; }
    bool ListVisible() const { return List() && IsWindowVisible(List()); }
    RECT ScreenRect() const
    {
        RECT r{};
        GetWindowRect(box->Handle(), &r);
        return r;
    }
    RECT ListRect() const
    {
        RECT r{};
        GetWindowRect(List(), &r);
        return r;
    }
    void Release(TMouseButton b, int x, int y) { box->MouseUp(b, 0, x, y); }
    void ClickBox(int x, int y)
    {
        box->MouseMove(0, x, y);
        box->MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
        box->MouseUp(TMouseButton::mbLeft, 0, x, y);
    }
    TKelmComboBoxStyle* style;
    TKelmFontStyle* fonts;
    TKelmScrollStyle* scroll;
    TKelmCombobox* box;
    std::vector<TObject*> senders;
};
}  // namespace

TEST(KelmCombobox, IndexSelectsAndOnChangeGetsTheComboBox)
{
    THost h;
    TKelmCombobox& b = *h.box;
    b.Setindex(2);
    EXPECT_EQ(b.Getindex(), 2);
    EXPECT_EQ(b.Text(), L"Choice 2");
    ASSERT_EQ(h.senders.size(), 1u);
    EXPECT_EQ(h.senders[0], &b);
    EXPECT_EQ(b.SelectedItem(), b.GetItem(2));
    b.Setindex(2);  // already selected
    b.Setindex(9);  // out of range
    EXPECT_EQ(h.senders.size(), 1u);
    b.Setindex(-1);  // forgets the selection, keeps the text
    EXPECT_EQ(b.Getindex(), -1);
    EXPECT_EQ(b.Text(), L"Choice 2");
    b.Setindex(1);
    b.Clear();
    EXPECT_EQ(b.Getindex(), -1);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(b.Text(), L"Choice 1");
    b.DropDown();  // an empty list is not opened
    EXPECT_FALSE(h.ListVisible());
}

TEST(KelmCombobox, ListOpensBelowOrAboveByRoom)
{
    THost h;
    TKelmCombobox& b = *h.box;
    const RECT box = h.ScreenRect();
    b.DropDown();
    Pump(30);
    ASSERT_TRUE(h.ListVisible());
    RECT l = h.ListRect();
    EXPECT_EQ(l.top, box.bottom);
    EXPECT_EQ(l.left, box.left);
    EXPECT_EQ(l.bottom - l.top, 5 * 24 + 2);  // five rows, no outer margins
    SaveResult(GrabScreen(RECT{box.left - 4, box.top - 4, l.right + 4, l.bottom + 4}), L"kelm_combobox_open_screen.png");
    SaveResult(b.ListSurface(), L"kelm_combobox_list.png");
    EXPECT_TRUE(HasContent(b.ListSurface(), 0.05));
    b.DropDown();  // toggles closed
    EXPECT_FALSE(h.ListVisible());
    // No room below: the list ends at the box's top.
    SetMenuWorkAreaSource([box] { return RECT{0, 0, 1000, box.bottom + 40}; });
    b.DropDown();
    Pump(20);
    l = h.ListRect();
    EXPECT_EQ(l.bottom, box.top);
    b.DropDown();
}

TEST(KelmCombobox, LongListScrollsAndClickChooses)
{
    THost h(12);
    TKelmCombobox& b = *h.box;
    int itemClicks = 0;
    b.OnItemClick = [&](TObject* s, TKelmCboxItem* it) {
        EXPECT_EQ(s, &b);
        EXPECT_EQ(it, b.GetItem(6));
        ++itemClicks;
    };
    b.DropDown();
    Pump(30);
    ASSERT_TRUE(h.ListVisible());
    ASSERT_NE(b.ListScrollBar(), nullptr);
    EXPECT_TRUE(b.ListScrollBar()->Visible());
    EXPECT_EQ(b.ListScrollBar()->Max(), 11);
    EXPECT_EQ(b.ListScrollBar()->PageSize(), 8);
    EXPECT_EQ(b.GetItem(7)->ItemRect.top, 2 + 7 * 24);
    b.ListScroll(5);  // beyond count - rows: ignored
    EXPECT_EQ(b.TopItem(), nullptr);
    b.ListScroll(4);
    EXPECT_EQ(b.TopItem(), b.GetItem(4));
    EXPECT_EQ(b.GetItem(4)->ItemRect.top, 2);
    SaveResult(b.ListSurface(), L"kelm_combobox_scrolled_list.png");
    // Row 2 of the scrolled list is item 6: hover, press and release choose it.
    const RECT r = b.GetItem(6)->ItemRect;
    PostClick(h.List(), r.left + 20, (r.top + r.bottom) / 2);
    Pump(20);
    EXPECT_EQ(b.Getindex(), 6);
    EXPECT_EQ(b.Text(), L"Choice 6");
    EXPECT_EQ(itemClicks, 1);
    ASSERT_EQ(h.senders.size(), 1u);
    EXPECT_EQ(h.senders[0], &b);
    EXPECT_FALSE(h.ListVisible());
}

TEST(KelmCombobox, CheckBoxesToggleWithoutClosing)
{
    THost h;
    TKelmCombobox& b = *h.box;
    b.ShowCheckBox = true;
    std::vector<TKelmCboxItem*> checked;
    b.OnItemCheck = [&](TObject*, TKelmCboxItem* it) { checked.push_back(it); };
    b.DropDown();
    Pump(20);
    TKelmCboxItem* it = b.GetItem(1);
    const RECT c = it->CheckRect;
    ASSERT_GE(c.left, 0);
    b.ListMouseMove(0, c.left + 4, c.top + 4);
    EXPECT_EQ(b.HotCheckItem(), it);
    b.ListMouseDown(TMouseButton::mbLeft, ssLeft, c.left + 4, c.top + 4);
    b.ListMouseUp(TMouseButton::mbLeft, 0, c.left + 4, c.top + 4);
    EXPECT_TRUE(it->Checked);
    EXPECT_EQ(checked, std::vector<TKelmCboxItem*>{it});
    EXPECT_TRUE(h.ListVisible());
    EXPECT_EQ(b.Getindex(), -1);
    SaveResult(b.ListSurface(), L"kelm_combobox_checks.png");
    // Pressed on the box, released off it: nothing changes.
    b.ListMouseDown(TMouseButton::mbLeft, ssLeft, c.left + 4, c.top + 4);
    b.ListMouseMove(ssLeft, c.right + 40, c.top + 4);
    b.ListMouseUp(TMouseButton::mbLeft, 0, c.right + 40, c.top + 4);
    EXPECT_TRUE(it->Checked);
    EXPECT_EQ(checked.size(), 1u);
    b.DropDown();
}

TEST(KelmCombobox, EveryReleaseEndsThePress)
{
    THost h;
    TKelmCombobox& b = *h.box;
    const RECT btn = b.BtnRect();
    ASSERT_GE(btn.left, 0);
    int btnClicks = 0;
    b.OnbtnClick = [&](TObject*) { ++btnClicks; };
    // The button: press, release, the list opens; again, it closes.
    h.ClickBox(btn.left + 3, btn.top + 3);
    EXPECT_TRUE(h.ListVisible());
    EXPECT_FALSE(b.MousePressed);
    EXPECT_FALSE(b.BtnPressed());
    h.ClickBox(btn.left + 3, btn.top + 3);
    EXPECT_FALSE(h.ListVisible());
    EXPECT_EQ(btnClicks, 2);
    // A non-editable box opens on a click anywhere on it.
    h.ClickBox(30, 10);
    EXPECT_TRUE(h.ListVisible());
    EXPECT_FALSE(b.MousePressed);
    h.ClickBox(30, 10);
    EXPECT_FALSE(h.ListVisible());
    // A press on the button released off it still ends the press and draws the normal cell.
    b.MouseMove(0, btn.left + 3, btn.top + 3);
    b.MouseDown(TMouseButton::mbLeft, ssLeft, btn.left + 3, btn.top + 3);
    b.MouseMove(ssLeft, 400, 100);
    h.Release(TMouseButton::mbLeft, 400, 100);
    EXPECT_FALSE(b.MousePressed);
    EXPECT_FALSE(b.BtnPressed());
    b.MouseLeave();
    if (h.ListVisible()) b.DropDown();
}

TEST(KelmCombobox, InputEditTypesIntoTheText)
{
    THost h;
    TKelmCombobox& b = *h.box;
    b.CanInput = true;
    b.Setindex(0);
    TBitmap32& buf = *h.frame->BackBuffer;
    b.Draw(buf);
    h.ClickBox(40, 12);
    Pump(20);
    ASSERT_NE(b.InnerEdit(), nullptr);
    EXPECT_TRUE(b.InnerEdit()->Visible());
    EXPECT_TRUE(b.InnerEdit()->Focused());
    EXPECT_FALSE(h.ListVisible());
    b.InnerEdit()->KeyPressChar(1, ssCtrl);
    for (wchar_t c : std::wstring(L"Mine")) b.InnerEdit()->KeyPressChar(c, 0);
    EXPECT_EQ(b.Text(), L"Mine");
    EXPECT_EQ(b.Getindex(), 0);  // typing never changes the selection
    b.Draw(buf);
    SaveResult(buf, L"kelm_combobox_input.png");
    // An extra button shown while typing narrows the edit to the new text rectangle.
    const int before = b.InnerEdit()->Width();
    TBitmap32 extra(3 * 16, 16);
    extra.Clear(0xFF808080);
    b.SetImgExtraBtn(extra);
    b.SetExtraBtn(true);
    EXPECT_EQ(b.InnerEdit()->Width(), before - 16 - 2);
    int lost = 0;
    b.OnLostFocus = [&](TObject*) { ++lost; };
    h.frame->SetFocus();
    Pump(20);
    EXPECT_FALSE(b.InnerEdit()->Visible());
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(b.Text(), L"Mine");
}

TEST(KelmCombobox, ListClosesWhenItLosesTheActivation)
{
    THost h;
    TKelmCombobox& b = *h.box;
    b.DropDown();
    Pump(20);
    ASSERT_TRUE(h.ListVisible());
    b.MouseLeave();  // the pointer is not on the box
    SetForegroundWindow(h.Handle());
    SetActiveWindow(h.Handle());
    EXPECT_TRUE(PumpUntil([&] { return !h.ListVisible(); }, 30000));
}

// The input driver picks a row of the drop-down list as a user does: a click on the button opens it,
// the scroll bar's arrows bring a row that is out of view into it, a click on the row chooses it.
TEST(KelmCombobox, TheDriverPicksARowByClicksOnTheButtonTheArrowsAndTheRow)
{
    struct TCase {
        int items, first, second;
    };
    for (const TCase& c : {TCase{5, 3, 0}, TCase{12, 10, 1}, TCase{31, 29, 2}}) {
        SCOPED_TRACE(c.items);
        THost h(c.items);
        TKelmCombobox& b = *h.box;
        ASSERT_TRUE(testinput::PickComboRow(b, c.first));
        EXPECT_EQ(b.Getindex(), c.first);
        EXPECT_EQ(b.Text(), L"Choice " + std::to_wstring(c.first));
        EXPECT_FALSE(h.ListVisible());
        // Opened again, the list keeps its scrolled rows; the up arrow steps back to a row above them.
        ASSERT_TRUE(testinput::PickComboRow(b, c.second));
        EXPECT_EQ(b.Getindex(), c.second);
        EXPECT_EQ(h.senders.size(), 2u);
        EXPECT_FALSE(h.ListVisible());
    }
}

TEST(KelmCombobox, TheDriverTicksARowsCheckBoxAndTheListStaysOpen)
{
    THost h(12);
    TKelmCombobox& b = *h.box;
    b.ShowCheckBox = true;
    std::vector<TKelmCboxItem*> checked;
    b.OnItemCheck = [&](TObject*, TKelmCboxItem* it) { checked.push_back(it); };
    ASSERT_TRUE(testinput::ClickComboRowCheck(b, 9));
    EXPECT_TRUE(b.GetItem(9)->Checked);
    EXPECT_EQ(checked, std::vector<TKelmCboxItem*>{b.GetItem(9)});
    EXPECT_TRUE(h.ListVisible());
    EXPECT_EQ(b.Getindex(), -1);
    testinput::CloseComboList(b);
    EXPECT_FALSE(h.ListVisible());
}

// A row ticked with the mouse shows a tick in a filled box, as every other check box does (the drop
// list drew a small filled square in a white box, the look of a tree's group that is only partly
// chosen); the rows left unticked keep an empty white box.
TEST(KelmCombobox, ATickedRowShowsATickInAFilledBox)
{
    THost h(4);
    TKelmCombobox& b = *h.box;
    b.ShowCheckBox = true;
    ASSERT_TRUE(testinput::ClickComboRowCheck(b, 1));
    ASSERT_TRUE(b.GetItem(1)->Checked);
    Pump(20);
    const TBitmap32& list = b.ListSurface();
    SaveResult(list, L"kelm_combobox_ticked_row.png");
    auto inside = [&](int row) {   // a pixel inside the box's border, away from the mark's middle
        const RECT c = b.GetItem(row)->CheckRect;
        EXPECT_GT(c.right - c.left, 8) << row;
        return list.Pixel(c.left + 3, c.top + 3) & 0x00FFFFFF;
    };
    auto white = [](TColor32 c) { return ((c >> 16) & 0xFF) > 235 && ((c >> 8) & 0xFF) > 235 && (c & 0xFF) > 235; };
    EXPECT_FALSE(white(inside(1))) << std::hex << inside(1) << ": the ticked box is filled";
    EXPECT_TRUE(white(inside(0))) << std::hex << inside(0) << ": an unticked box stays white";
    // The tick is white on the fill: the middle of the box holds white pixels.
    const RECT c = b.GetItem(1)->CheckRect;
    int light = 0;
    for (int y = c.top + 4; y < c.bottom - 4; ++y)
        for (int x = c.left + 4; x < c.right - 4; ++x) light += white(list.Pixel(x, y) & 0x00FFFFFF) ? 1 : 0;
    EXPECT_GT(light, 3) << "a white tick in the box";
    testinput::CloseComboList(b);
}

// With the focus (a Tab gives it), the keyboard chooses as a click in the list does: the arrows the
// next or the one before, skipping an item that cannot be chosen, Home and End the ends; nothing
// past an end and no report for a key that chose nothing (the box took the Tab focus mark, but no
// key changed it).
TEST(KelmCombobox, TheKeyboardChoosesWithinTheItems)
{
    struct TCase {
        const char* name;
        int start;
        std::vector<WORD> keys;
        int end;
        size_t reports;
    };
    const TCase cases[] = {
        {"down twice, past the disabled one", 0, {VK_DOWN, VK_DOWN}, 3, 2},
        {"up at the start", 0, {VK_UP, VK_LEFT}, 0, 0},
        {"end, then down at the end", 1, {VK_END, VK_DOWN, VK_RIGHT}, 4, 1},
        {"home", 3, {VK_HOME}, 0, 1},
        {"down with nothing chosen", -1, {VK_DOWN}, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THost h;
        h.box->GetItem(2)->Enabled = false;
        h.box->Setindex(c.start);
        testinput::Focus(*h.box);
        ASSERT_TRUE(h.box->Focused());
        h.senders.clear();
        int clicks = 0;
        h.box->OnItemClick = [&](TObject*, TKelmCboxItem*) { ++clicks; };
        for (WORD k : c.keys) testinput::Key(k);
        EXPECT_EQ(h.box->Getindex(), c.end);
        EXPECT_EQ(h.senders.size(), c.reports);
        EXPECT_EQ(clicks, static_cast<int>(c.reports));
        if (c.end >= 0) EXPECT_EQ(h.box->Text(), L"Choice " + std::to_wstring(c.end));
        EXPECT_FALSE(h.ListVisible());
    }
}
