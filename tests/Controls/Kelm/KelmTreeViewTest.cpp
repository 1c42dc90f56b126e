// Tree view: check states spreading down and up after a click, the expand veto, rows below an
// expanded node moving, content height of visible rows only, and the references a removed node
// leaves behind, caption editing in place, captions measured again after a change between
// redraws, and the picture's blending into the frame's buffer.
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>
#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

class THost : public TKelmTestHost {
public:
    THost() : TKelmTestHost(420, 400)
    {
        tree = Add<TKelmTreeView>(10, 10, 300, 360);
        vs = new TKelmScrollStyle(this);
        ApplyDefaultSkin(*tree, vs);
        tree->ShowCheckBox = true;
    }
    // Draws the tree into the frame's buffer (lays out every shown row).
    void Paint() { tree->Draw(*frame->BackBuffer); }
    // A full click on the node's check box, as the mouse gives it.
    void ClickCheck(TKelmTVItem* n)
    {
        Paint();
        const POINT p{n->CheckRect.left + 3, n->CheckRect.top + 3};
        tree->MouseMove(0, p.x, p.y);
        tree->MouseDown(TMouseButton::mbLeft, ssLeft, p.x, p.y);
        tree->MouseUp(TMouseButton::mbLeft, 0, p.x, p.y);
    }
    void ClickButton(TKelmTVItem* n)
    {
        Paint();
        const POINT p{n->ButtonRect.left + 3, n->ButtonRect.top + 3};
        tree->MouseMove(0, p.x, p.y);
        tree->MouseDown(TMouseButton::mbLeft, ssLeft, p.x, p.y);
        tree->MouseUp(TMouseButton::mbLeft, 0, p.x, p.y);
    }
    TKelmTreeView* tree;
    TKelmScrollStyle* vs;
};

// P { C1, C2 { G1, G2 } }, all expanded.
struct TFamily {
    TKelmTVItem *P, *C1, *C2, *G1, *G2;
    std::map<TKelmTVItem*, std::string> names;
    explicit TFamily(TKelmTreeView& t)
    {
        t.BeginUpdate();
        P = t.AddItem();
        C1 = new TKelmTVItem();
        C2 = new TKelmTVItem();
        G1 = new TKelmTVItem();
        G2 = new TKelmTVItem();
        P->AddChild(C1);
        P->AddChild(C2);
        C2->AddChild(G1);
        C2->AddChild(G2);
        names = {{P, "P"}, {C1, "C1"}, {C2, "C2"}, {G1, "G1"}, {G2, "G2"}};
        for (auto& [n, name] : names) n->Caption = std::wstring(name.begin(), name.end());
        P->Expanded = C2->Expanded = true;
        t.EndUpdate();
    }
    std::string States() const
    {
        std::string s;
        for (TKelmTVItem* n : {P, C1, C2, G1, G2}) s += "012"[n->CheckState];
        return s;
    }
    void Set(const std::string& s)
    {
        TKelmTVItem* all[5] = {P, C1, C2, G1, G2};
        for (int i = 0; i < 5; ++i) all[i]->CheckState = s[static_cast<size_t>(i)] - '0';
    }
};

// A short caption above one too long for its row; the tree keeps a hint of its own.
std::pair<TKelmTVItem*, TKelmTVItem*> ShortAndCutRows(THost& h)
{
    h.tree->Hint = L"own hint";
    h.tree->BeginUpdate();
    TKelmTVItem* s = h.tree->AddItem();
    s->Caption = L"Short";
    TKelmTVItem* l = h.tree->AddItem();
    l->Caption = L"C:\\Users\\Someone\\AppData\\Local\\Temporary Internet Files\\Content\\cache.dat";
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    return {s, l};
}

}  // namespace

TEST(KelmTreeView, ACheckClickSpreadsToChildrenAndRecomputesTheParents)
{
    // States in the order P C1 C2 G1 G2: 0 checked, 1 mixed, 2 unchecked.
    struct Case {
        const char* before;
        const char* clicked;
        const char* after;
        const char* events;
    };
    const Case cases[] = {
        {"22222", "C1", "10222", "C1 P"},           // one checked, one unchecked: the parent is mixed
        {"10222", "P", "00000", "P C1 C2 G1 G2"},   // the mixed parent checks its whole subtree
        {"00000", "G1", "10120", "G1 C2 P"},        // checked beside mixed makes the top mixed
        {"10102", "G2", "00000", "G2 C2 P"},        // the last unchecked grandchild completes both
        {"00000", "C2", "10222", "C2 G1 G2 P"},     // unchecking a middle node clears its subtree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " click " + c.clicked);
        THost h;
        TFamily f(*h.tree);
        h.FinishLoading();
        f.Set(c.before);
        std::string events;
        h.tree->OnItemCheck = [&](TObject*, TKelmTVItem* n) { events += (events.empty() ? "" : " ") + f.names[n]; };
        TKelmTVItem* target = nullptr;
        for (auto& [n, name] : f.names)
            if (name == c.clicked) target = n;
        h.ClickCheck(target);
        EXPECT_EQ(f.States(), c.after);
        EXPECT_EQ(events, c.events);
    }
}

TEST(KelmTreeView, ASingleChildPassesItsStateAndAPressReleasedElsewhereChangesNothing)
{
    THost h;
    h.tree->BeginUpdate();
    TKelmTVItem* s = h.tree->AddItem();
    auto* only = new TKelmTVItem();
    s->AddChild(only);
    s->Expanded = true;
    s->Caption = L"Parent";
    only->Caption = L"Only child";
    h.tree->EndUpdate();
    h.FinishLoading();
    h.ClickCheck(only);
    EXPECT_EQ(only->CheckState, csChecked);
    EXPECT_EQ(s->CheckState, csChecked);
    // Press on the box, release elsewhere: the state stays.
    h.Paint();
    h.tree->MouseMove(0, only->CheckRect.left + 3, only->CheckRect.top + 3);
    h.tree->MouseDown(TMouseButton::mbLeft, ssLeft, only->CheckRect.left + 3, only->CheckRect.top + 3);
    h.tree->MouseMove(0, 250, 300);
    h.tree->MouseUp(TMouseButton::mbLeft, 0, 250, 300);
    EXPECT_EQ(only->CheckState, csChecked);
    // A node adding itself is ignored.
    only->AddChild(only);
    EXPECT_EQ(only->GetCount(), 0);
}

TEST(KelmTreeView, TheExpandVetoHoldsAndExpandingMovesTheRowsBelow)
{
    THost h;
    h.tree->BeginUpdate();
    TKelmTVItem* a = h.tree->AddItem();
    a->Caption = L"Registry";
    for (int i = 0; i < 3; ++i) {
        auto* c = new TKelmTVItem();
        c->Caption = L"Entry " + std::to_wstring(i);
        a->AddChild(c);
    }
    TKelmTVItem* b = h.tree->AddItem();
    b->Caption = L"Files";
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    const int rowPitch = h.tree->Itemheight() + h.tree->ItemMargin();
    const int bTop = b->ItemRect.top;
    ASSERT_GT(a->ButtonRect.right, a->ButtonRect.left);  // the skin gives the button column

    // Vetoed, and a failing handler: nothing changes and no relayout is asked for.
    int asked = 0;
    for (bool raise : {false, true}) {
        h.tree->OnItemExpanding = [&](TObject*, TKelmTVItem*, bool& allow) {
            ++asked;
            if (raise) throw std::runtime_error("handler failed");
            allow = false;
        };
        h.ClickButton(a);
        EXPECT_FALSE(a->Expanded);
        EXPECT_FALSE(h.tree->NeedsRelayout());
        EXPECT_EQ(b->ItemRect.top, bTop);
    }
    EXPECT_EQ(asked, 2);

    // Allowed: expanding moves the next root down by the three child rows, collapsing back.
    h.tree->OnItemExpanding = nullptr;
    int expandEvents = 0;
    h.tree->OnItemExpand = [&](TObject*, TKelmTVItem* n) { expandEvents += n == a; };
    h.ClickButton(a);
    EXPECT_TRUE(a->Expanded);
    EXPECT_EQ(h.tree->LastExpanded(), a);
    h.Paint();
    EXPECT_EQ(b->ItemRect.top, bTop + 3 * rowPitch);
    EXPECT_EQ(a->GetItem(0)->ItemRect.top, a->ItemRect.bottom + h.tree->ItemMargin());
    // Children are indented past the parent's button.
    EXPECT_EQ(a->GetItem(0)->ContentLeft, a->ButtonRect.right + 2);
    h.ClickButton(a);
    EXPECT_FALSE(a->Expanded);
    h.Paint();
    EXPECT_EQ(b->ItemRect.top, bTop);
    EXPECT_EQ(a->GetItem(0)->ItemRect.top, -1);
    EXPECT_EQ(expandEvents, 2);
}

TEST(KelmTreeView, ContentHeightCountsVisibleRowsOnly)
{
    THost h;
    h.tree->BeginUpdate();
    TKelmTVItem* a = h.tree->AddItem();
    for (int i = 0; i < 4; ++i) a->AddChild(new TKelmTVItem());
    a->GetItem(1)->Visible = false;
    a->Expanded = true;
    TKelmTVItem* hidden = h.tree->AddItem();
    hidden->Visible = false;
    h.tree->AddItem();
    h.tree->EndUpdate();
    h.FinishLoading();
    const int pitch = h.tree->Itemheight() + h.tree->ItemMargin();
    // Two visible roots and three visible children.
    EXPECT_EQ(h.tree->ContentHeight(), h.tree->ItemMargin() + 5 * pitch);
    h.Paint();
    // The last drawn row ends exactly where the content height says.
    const TKelmTVItem* last = h.tree->GetItem(2);
    EXPECT_EQ(last->ItemRect.bottom + h.tree->ItemMargin(), h.tree->ContentHeight());
}

TEST(KelmTreeView, ALongTreeScrollsWithItsOwnBarAndTheWheel)
{
    THost h;
    h.tree->BeginUpdate();
    for (int i = 0; i < 40; ++i) h.tree->AddItem()->Caption = L"Row " + std::to_wstring(i);
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    ASSERT_NE(h.tree->VerScrollBar(), nullptr);
    EXPECT_TRUE(h.tree->VerScrollBar()->Visible());
    EXPECT_EQ(h.tree->VerScrollBar()->Max(), h.tree->ContentHeight());
    EXPECT_EQ(h.tree->VerScrollBar()->PageSize(), 360);
    // Rows stop short of the bar.
    EXPECT_EQ(h.tree->GetItem(0)->ItemRect.right, 300 - h.tree->ItemMargin() - h.tree->VerScrollBar()->Width());
    // The wheel does nothing without the focus.
    h.tree->DoMouseWheel(0, -120, POINT{0, 0});
    EXPECT_EQ(h.tree->VOffset(), 0);
    int pos = 50;
    h.tree->VerScrollBar()->OnScroll(h.tree->VerScrollBar(), pos);
    h.Paint();
    EXPECT_EQ(h.tree->VOffset(), -50);
    EXPECT_EQ(h.tree->GetItem(0)->ItemRect.top, -50 + h.tree->ItemMargin());
}

// A tree that fitted its view and is made smaller (a window restored from maximised) shows its bar
// with the first drawing at the new size, the rows laid out beside it: the bar was missing until
// something drew the tree a second time (the wheel).
TEST(KelmTreeView, ABarTheTreeComesToNeedIsDrawnWithTheRows)
{
    THost h;
    h.tree->BeginUpdate();
    for (int i = 0; i < 8; ++i) h.tree->AddItem()->Caption = L"Row " + std::to_wstring(i);
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    ASSERT_TRUE(!h.tree->VerScrollBar() || !h.tree->VerScrollBar()->Visible()) << "precondition: the rows fit";
    const classlib::TColor32 empty = h.frame->BackBuffer->Pixel(10 + 300 - 6, 10 + 40);
    h.tree->SetBounds(10, 10, 300, 80);
    ASSERT_LT(80, h.tree->ContentHeight());
    h.Paint();
    ASSERT_NE(h.tree->VerScrollBar(), nullptr);
    EXPECT_TRUE(h.tree->VerScrollBar()->Visible());
    const int bar = h.tree->VerScrollBar()->Width();
    EXPECT_EQ(h.tree->GetItem(0)->ItemRect.right, 300 - h.tree->ItemMargin() - bar) << "rows laid out beside the bar";
    int drawn = 0;
    for (int y = 12; y < 88; ++y) drawn += h.frame->BackBuffer->Pixel(10 + 300 - bar / 2 - 1, y) != empty;
    EXPECT_GT(drawn, 20) << "the bar's column shows the tree's background";
}

TEST(KelmTreeView, RemovedNodesLeaveNoReferencesBehind)
{
    THost h;
    h.tree->BeginUpdate();
    TKelmTVItem* a = h.tree->AddItem();
    a->Caption = L"Parent";
    auto* c = new TKelmTVItem();
    c->Caption = L"Child";
    auto* g = new TKelmTVItem();
    g->Caption = L"Grandchild";
    a->AddChild(c);
    c->AddChild(g);
    a->Expanded = c->Expanded = true;
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    // Hover and press the grandchild: it becomes hot, focused and pressed.
    const POINT p{g->TextRect.left + 2, g->TextRect.top + 2};
    h.tree->MouseMove(0, p.x, p.y);
    h.tree->MouseDown(TMouseButton::mbLeft, ssLeft, p.x, p.y);
    ASSERT_EQ(h.tree->HotItem(), g);
    ASSERT_EQ(h.tree->FocusedItem(), g);
    a->DeleteChild(c);  // frees c and g
    EXPECT_EQ(h.tree->HotItem(), nullptr);
    EXPECT_EQ(h.tree->FocusedItem(), nullptr);
    EXPECT_EQ(h.tree->PressedItem(), nullptr);
    h.tree->MouseUp(TMouseButton::mbLeft, 0, p.x, p.y);  // nothing left to touch
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_EQ(h.tree->GetItem(5), nullptr);
    EXPECT_THROW(a->GetItem(-1), std::out_of_range);
}

TEST(KelmTreeView, CheckCellsByStateCountHoverAndEnabling)
{
    THost h;
    TKelmTVItem* n = h.tree->AddItem();
    h.FinishLoading();
    struct Case {
        int count, state;
        bool disabled;
        int want;
    };
    // Hover is not part of the table's input here (no hot box): the plain and disabled rows.
    const Case cases[] = {{9, csUnchecked, false, 0}, {9, csChecked, false, 1}, {9, csMixed, false, 2},
                          {9, csMixed, true, 8},      {6, csChecked, true, 1},  {12, csUnchecked, true, 6},
                          {4, 3, false, -1}};
    for (const Case& c : cases) {
        h.tree->CheckStateCount = c.count;
        n->CheckState = c.state;
        n->Enabled = !c.disabled;
        EXPECT_EQ(h.tree->CheckCell(n), c.want) << c.count << "/" << c.state;
    }
}

TEST(KelmTreeView, ShiftSelectsARangeOfRootsAndEmptySpaceClearsTheMarks)
{
    THost h;
    h.tree->MultiSelect = true;
    h.tree->BeginUpdate();
    for (int i = 0; i < 5; ++i) h.tree->AddItem()->Caption = L"Root " + std::to_wstring(i);
    h.tree->EndUpdate();
    h.FinishLoading();
    // Each click jumps straight from the last row to the next in one move: the new row is hot at once.
    auto click = [&](int i, TShiftState s) {
        h.Paint();
        const RECT r = h.tree->GetItem(i)->TextRect;
        h.tree->MouseMove(0, r.left + 2, r.top + 2);
        h.tree->MouseDown(TMouseButton::mbLeft, s | ssLeft, r.left + 2, r.top + 2);
        h.tree->MouseUp(TMouseButton::mbLeft, s, r.left + 2, r.top + 2);
    };
    auto marks = [&] {
        std::string s;
        for (int i = 0; i < 5; ++i) s += h.tree->GetItem(i)->Selected ? '1' : '0';
        return s;
    };
    click(1, 0);
    click(3, ssShift);
    EXPECT_EQ(marks(), "01110");
    click(4, ssShift);  // anchor and end both set: the range restarts at the new node
    EXPECT_EQ(marks(), "00001");
    click(0, ssCtrl);
    EXPECT_EQ(marks(), "10001");
    h.tree->MouseMove(0, 150, 350);
    h.tree->MouseDown(TMouseButton::mbLeft, ssLeft, 150, 350);
    h.tree->MouseUp(TMouseButton::mbLeft, 0, 150, 350);
    EXPECT_EQ(marks(), "00000");
}

// The highlight of a hovered or selected row is one even fill from end to end in the default look:
// its thin rim, stretched with the rest of the small picture over a wide row, became a band some
// twenty pixels wide at each end (the checkup's results and the cleaner's list showed their rows in
// two shades).
TEST(KelmTreeView, ARowsHighlightIsOneFillToItsEnds)
{
    THost h;
    h.tree->BeginUpdate();
    for (int i = 0; i < 3; ++i) h.tree->AddItem()->Caption = L"Root " + std::to_wstring(i);
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Show();
    Pump(20);
    TKelmTVItem* row = h.tree->GetItem(1);
    const RECT at = h.tree->GetRootRect();
    auto pixel = [&](int x, int y) { return h.Buf().Pixel(at.left + x, at.top + y) & 0xFFFFFF; };
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "hot");
        const POINT p = testinput::NodePoint(*h.tree, row);
        if (selected) testinput::Click(*h.tree, p);
        else testinput::MoveTo(*h.tree, p);
        Pump(20);
        const RECT r = row->ItemRect;
        const int y = (r.top + r.bottom) / 2;
        const int width = r.right - r.left;
        ASSERT_GT(width, 200) << "precondition: the row is far wider than the highlight's picture";
        const auto middle = pixel(r.left + width / 2 + 20, y);
        EXPECT_NE(middle, 0xFFFFFFu) << "the row is highlighted";
        for (int x : {r.right - 4, r.right - 10})
            EXPECT_EQ(pixel(x, y), middle) << std::hex << "at " << std::dec << x - r.left << " of " << width;
    }
}

TEST(KelmTreeView, WithoutAButtonPictureChildrenIndentTwoPixelsAndDisabledSubtreesNeverGetHot)
{
    THost h;
    h.tree->SetImgBtnPlus(TBitmap32());
    h.tree->BeginUpdate();
    TKelmTVItem* a = h.tree->AddItem();
    a->Caption = L"Disabled parent";
    auto* c = new TKelmTVItem();
    c->Caption = L"Child";
    a->AddChild(c);
    a->Expanded = true;
    h.tree->EndUpdate();
    h.FinishLoading();
    EXPECT_EQ(h.tree->ButtonCellWidth(), 0);
    h.Paint();
    EXPECT_EQ(c->ContentLeft, a->ItemRect.left + 2);
    a->Enabled = false;
    h.tree->MouseMove(0, c->TextRect.left + 2, c->TextRect.top + 2);
    EXPECT_EQ(h.tree->HotItem(), nullptr);
}

TEST(KelmTreeView, ACutCaptionShowsAsAHintAndLeavingGivesTheOwnHintBack)
{
    THost h;
    auto [s, l] = ShortAndCutRows(h);
    h.tree->MouseMove(0, s->TextRect.left + 2, s->TextRect.top + 2);
    EXPECT_FALSE(h.tree->ItemHintShown());
    h.tree->MouseMove(0, l->TextRect.left + 2, l->TextRect.top + 2);
    EXPECT_TRUE(h.tree->ItemHintShown());
    EXPECT_EQ(h.tree->Hint, l->Caption);
    h.tree->MouseLeave();
    EXPECT_FALSE(h.tree->ItemHintShown());
    EXPECT_EQ(h.tree->Hint, L"own hint");
}

TEST(KelmTreeView, TheHintOfACutCaptionGoesWhenThePointerMovesToARowAboveIt)
{
    THost h;
    auto [s, l] = ShortAndCutRows(h);
    h.tree->MouseMove(0, l->TextRect.left + 2, l->TextRect.top + 2);
    ASSERT_TRUE(h.tree->ItemHintShown());
    h.tree->MouseMove(0, s->TextRect.left + 2, s->TextRect.top + 2);  // the walk meets the short row first
    EXPECT_EQ(h.tree->HotItem(), s);
    EXPECT_FALSE(h.tree->ItemHintShown());
    EXPECT_EQ(h.tree->Hint, L"own hint");
}

TEST(KelmTreeView, TheRubberBandSelectsTheRootsItCrossesFromTenPixelsOn)
{
    THost h;
    h.tree->MultiSelect = true;
    h.tree->BeginUpdate();
    for (int i = 0; i < 6; ++i) h.tree->AddItem()->Caption = L"Root " + std::to_wstring(i);
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    auto marks = [&] {
        std::string s;
        for (int i = 0; i < 6; ++i) s += h.tree->GetItem(i)->Selected ? '1' : '0';
        return s;
    };
    // A press that no move made hot starts a band; below 10 pixels nothing is banded.
    const int x = 250, y0 = h.tree->GetItem(1)->ItemRect.top + 3;
    h.tree->MouseMove(0, 299, 359);
    h.tree->MouseDown(TMouseButton::mbLeft, ssLeft, x, y0);
    h.tree->MouseMove(ssLeft, x + 6, y0 + 8);
    h.Paint();
    EXPECT_EQ(marks(), "000000");
    h.tree->MouseMove(ssLeft, x + 6, h.tree->GetItem(3)->ItemRect.top + 3);
    h.Paint();
    EXPECT_EQ(marks(), "011100");
    h.tree->MouseUp(TMouseButton::mbLeft, 0, x + 6, h.tree->GetItem(3)->ItemRect.top + 3);
    h.Paint();
    EXPECT_EQ(marks(), "011100");  // the release ends the band and keeps what it selected
}

// ---- caption editing ----

namespace {
// A double click on Point of the tree, as the mouse gives it.
void DoubleClick(TKelmTreeView& tree, POINT p)
{
    const LPARAM at = MAKELPARAM(p.x, p.y);
    SendMessageW(tree.Handle(), WM_MOUSEMOVE, 0, at);
    SendMessageW(tree.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tree.Handle(), WM_LBUTTONUP, 0, at);
    SendMessageW(tree.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(tree.Handle(), WM_LBUTTONUP, 0, at);
}
}  // namespace

TEST(KelmTreeView, ADoubleClickEditsAnEditableCaptionAndFocusLossStoresWhatTheEventGives)
{
    THost h;
    TKelmTreeView& tree = *h.tree;
    tree.BeginUpdate();
    TKelmTVItem* fixed = tree.AddItem();
    fixed->Caption = L"Fixed";
    TKelmTVItem* node = tree.AddItem();
    node->Caption = L"Old name";
    node->Editable = true;
    tree.EndUpdate();
    std::vector<std::wstring> edits;
    tree.OnItemCaptionEdit = [&](TObject*, TKelmTVItem* t, std::wstring& text) {
        EXPECT_EQ(t, node);
        edits.push_back(text);
        text += L"!";
    };
    int dbl = 0;
    tree.OnItemDbClick = [&](TObject*, TKelmTVItem*) { ++dbl; };
    h.FinishLoading();
    h.Show();
    Pump(50);
    h.Paint();

    // Not editable: a plain double click.
    DoubleClick(tree, POINT{fixed->TextRect.left + 3, fixed->TextRect.top + 3});
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(tree.EditedItem(), nullptr);

    const RECT tr = node->TextRect, ir = node->ItemRect;
    DoubleClick(tree, POINT{tr.left + 3, tr.top + 3});
    EXPECT_EQ(dbl, 1) << "starting an edit is not a double-click event";
    ASSERT_EQ(tree.EditedItem(), node);
    TKelmEdit* ed = tree.Editor();
    ASSERT_NE(ed, nullptr);
    EXPECT_TRUE(ed->Visible());
    EXPECT_TRUE(ed->Focused());
    EXPECT_EQ(ed->Left(), tr.left);
    EXPECT_EQ(ed->Top(), ir.top + 1);
    EXPECT_EQ(ed->Height(), tree.Itemheight() - 2);
    EXPECT_EQ(ed->Width(), TextExtentOf(&ed->Font(), L"Old name").cx);
    EXPECT_EQ(ed->Text(), L"Old name");
    EXPECT_EQ(ed->SelColor, tree.EditSelColor);
    EXPECT_EQ(ed->FontSelectColor(), tree.EditFontSelColor);
    EXPECT_EQ(ed->BorderColor(), clNone);
    // The whole caption is selected: typing replaces it.
    for (wchar_t ch : std::wstring(L"New")) SendMessageW(ed->Handle(), WM_CHAR, ch, 1);
    EXPECT_EQ(ed->Text(), L"New");
    Pump(30);
    SaveResult(*h.frame->BackBuffer, L"kelm_treeview_editing.png");
    tree.SetFocus();  // focus loss ends the edit
    EXPECT_FALSE(ed->Visible());
    EXPECT_EQ(edits, std::vector<std::wstring>{L"New"});
    EXPECT_EQ(node->Caption, L"New!") << "the caption is what the event handed back";
    EXPECT_EQ(tree.EditedItem(), nullptr);
    EXPECT_EQ(ed->Text(), L"");

    // An edit that changes nothing fires no event.
    h.Paint();
    DoubleClick(tree, POINT{node->TextRect.left + 3, node->TextRect.top + 3});
    ASSERT_EQ(tree.EditedItem(), node);
    tree.SetFocus();
    EXPECT_EQ(edits.size(), 1u);
    EXPECT_EQ(node->Caption, L"New!");
}

TEST(KelmTreeView, ANodeDeletedWhileItsCaptionIsEditedIsNotWrittenTo)
{
    THost h;
    TKelmTreeView& tree = *h.tree;
    TKelmTVItem* keep = tree.AddItem();
    keep->Caption = L"Keep";
    TKelmTVItem* gone = tree.AddItem();
    gone->Caption = L"Gone";
    int events = 0;
    tree.OnItemCaptionEdit = [&](TObject*, TKelmTVItem*, std::wstring&) { ++events; };
    h.FinishLoading();
    h.Show();
    Pump(50);
    h.Paint();
    tree.BeginEdit(gone);
    ASSERT_EQ(tree.EditedItem(), gone);
    SendMessageW(tree.Editor()->Handle(), WM_CHAR, L'x', 1);
    tree.DeleteItem(gone);
    EXPECT_EQ(tree.EditedItem(), nullptr);
    tree.SetFocus();
    EXPECT_FALSE(tree.Editor()->Visible());
    EXPECT_EQ(events, 0);
    EXPECT_EQ(keep->Caption, L"Keep");
}

namespace {
// Pixels of a plain green picture inside R of Buf.
int GreenPixels(const TBitmap32& buf, const RECT& r)
{
    int n = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, buf.Height()); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, buf.Width()); ++x) {
            const TColor32 p = buf.Pixel(x, y);
            n += GreenOf(p) > 200 && RedOf(p) < 40 && BlueOf(p) < 40;
        }
    return n;
}
TBitmap32 GreenSquare(int size)
{
    TBitmap32 b(size, size);
    b.Clear(0xFF00E000);
    return b;
}
}  // namespace

TEST(KelmTreeView, PlainImageListDrawsNodeIconsWithoutAnImagelist)
{
    THost h;
    h.tree->ShowCheckBox = false;
    auto* plain = new TImageList(&h, 16, 16);
    plain->Add(GreenSquare(16));
    h.tree->SetStdImageList(plain);
    h.tree->BeginUpdate();
    TKelmTVItem* a = h.tree->AddItem();
    a->Caption = L"With icon";
    a->ImageIndex = 0;
    TKelmTVItem* b = h.tree->AddItem();
    b->Caption = L"Without";
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    EXPECT_GE(GreenPixels(h.tree->Buffer(), a->ItemRect), 16 * 16 - 8);
    EXPECT_EQ(GreenPixels(h.tree->Buffer(), b->ItemRect), 0);
    EXPECT_EQ(a->TextRect.left, b->TextRect.left + 16 + h.tree->MarginImageList);
    delete plain;
    EXPECT_EQ(h.tree->StdImageList(), nullptr);
}

// A redraw measures a caption again only when it changed: a caption written straight into the
// row and a font changed between two redraws must both show in the next layout.
TEST(KelmTreeView, ACaptionOrFontChangedBetweenRedrawsIsMeasuredAgain)
{
    THost h;
    h.tree->SetFontStyle(nullptr);  // the rows are drawn in the tree's own font
    auto* hs = new TKelmScrollStyle(&h);
    ApplyDefaultSkin(*h.tree, h.vs, hs);
    h.tree->BeginUpdate();
    TKelmTVItem* row = h.tree->AddItem();
    row->Caption = L"Short";
    h.tree->EndUpdate();
    h.FinishLoading();
    h.Paint();
    ASSERT_TRUE(h.tree->HorScrollBar() == nullptr || !h.tree->HorScrollBar()->Visible());
    const int plainHeight = row->TextRect.bottom - row->TextRect.top;
    ASSERT_GT(plainHeight, 0);

    // Wider than the tree: the horizontal bar comes.
    row->Caption = std::wstring(120, L'W');
    h.Paint();
    ASSERT_NE(h.tree->HorScrollBar(), nullptr);
    EXPECT_TRUE(h.tree->HorScrollBar()->Visible());
    // Short again: it goes.
    row->Caption = L"Short";
    h.Paint();
    h.Paint();
    EXPECT_FALSE(h.tree->HorScrollBar()->Visible());

    // A taller font: the caption's line is as tall as the new font's.
    TFont big(h.tree->Font());
    big.SetHeight(h.tree->Font().Height() * 3);
    h.tree->SetFont(big);
    h.Paint();
    EXPECT_EQ(row->TextRect.bottom - row->TextRect.top, TextExtentOf(&big, row->Caption).cy);
    EXPECT_GT(row->TextRect.bottom - row->TextRect.top, plainHeight);
}

// The tree's picture reaches the frame's buffer exactly as the bitmap's own blended draw would put
// it there: opaque pixels keep the colour beneath's alpha, translucent ones (single ones, and whole
// runs) are blended, and the part outside the buffer's clip is left alone.
TEST(KelmTreeView, ItsPictureBlendsIntoTheBufferAsTheBitmapDrawDoes)
{
    THost h;
    h.tree->BeginUpdate();
    for (const wchar_t* c : {L"One", L"Two", L"Three"}) h.tree->AddItem()->Caption = c;
    h.tree->EndUpdate();
    h.FinishLoading();
    // Translucent pixels: every seventh one of the rows in the top half, and a run of nine in each
    // row of the bottom half.
    h.tree->OnAfterDraw = [](TBitmap32& b, const RECT&) {
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x) {
                const bool single = y < b.Height() / 2 && (x + y) % 7 == 0;
                const bool run = y >= b.Height() / 2 && x % 40 >= 3 && x % 40 < 12;
                if (single || run) b.SetPixel(x, y, (b.Pixel(x, y) & 0x00FFFFFF) | (static_cast<TColor32>(40 + x % 200) << 24));
            }
    };
    TBitmap32& buf = *h.frame->BackBuffer;
    // Beneath: colours and alphas that vary, so that a copied alpha or colour shows.
    for (int y = 0; y < buf.Height(); ++y)
        for (int x = 0; x < buf.Width(); ++x)
            buf.SetPixel(x, y, Color32Of(x % 256, y % 256, (x * y) % 256, 100 + (x + 2 * y) % 156));
    const RECT clip{0, 0, 200, 300};  // cuts the tree's right part and its bottom rows off
    buf.SetClipRect(clip);
    TBitmap32 want(buf.Width(), buf.Height());
    for (int y = 0; y < buf.Height(); ++y)
        for (int x = 0; x < buf.Width(); ++x) want.SetPixel(x, y, buf.Pixel(x, y));
    want.SetClipRect(clip);
    h.Paint();
    const RECT r = h.tree->GetRootRect();
    want.Draw(r.left, r.top, h.tree->Buffer());
    buf.ResetClipRect();
    int wrong = 0;
    for (int y = 0; y < buf.Height(); ++y)
        for (int x = 0; x < buf.Width(); ++x) wrong += buf.Pixel(x, y) != want.Pixel(x, y);
    EXPECT_EQ(wrong, 0);
    // The test means something: translucent pixels were drawn, and opaque ones over translucent ones.
    int translucent = 0;
    for (int y = 0; y < h.tree->Buffer().Height(); ++y)
        for (int x = 0; x < h.tree->Buffer().Width(); ++x) translucent += AlphaOf(h.tree->Buffer().Pixel(x, y)) < 255;
    EXPECT_GT(translucent, 1000);
}
