// Check and radio group: the column layout (also on a control lower than one row), hidden items,
// mark toggling against item clicks, radio marks, and a click on empty space.
#include <gtest/gtest.h>
#include <string>
#include "Controls/Kelm/KelmCheckRadioGroup.h"
#include "Controls/Kelm/KelmDefaultLook.h"
#include "KelmTestKit.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

class THost : public TKelmTestHost {
public:
    explicit THost(int groupHeight = 215) : TKelmTestHost(420, 300)
    {
        group = Add<TKelmCheckRadioGroup>(10, 10, 400, groupHeight);
        ApplyDefaultSkin(*group);
        group->SetItemWidth(90);
    }
    void Fill(int n)
    {
        group->BeginUpdate();
        for (int i = 0; i < n; ++i) group->AddItem()->Caption = L"Type " + std::to_wstring(i);
        group->EndUpdate();
    }
    void Paint() { group->Draw(*frame->BackBuffer); }
    void Click(int x, int y, TShiftState s = 0)
    {
        group->MouseMove(0, x, y);
        group->MouseDown(TMouseButton::mbLeft, s | ssLeft, x, y);
        group->MouseUp(TMouseButton::mbLeft, s, x, y);
    }
    TKelmCheckRadioGroup* group;
};

}  // namespace

TEST(KelmCheckRadioGroup, ColumnsFillTopToBottomThenLeftToRight)
{
    struct Case {
        int height, rows;
        int item;             // the item whose cell is checked
        int wantLeft, wantTop;
    };
    const Case cases[] = {
        {215, 8, 0, 2, 2},      // 215 div 24 = 8 rows, the first at y = 2
        {215, 8, 7, 2, 156},    // rows 22 apart
        {215, 8, 8, 92, 2},     // the ninth item starts the second column
        {23, 1, 2, 182, 2},     // lower than one row: still one row per column
        {5, 1, 1, 92, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        THost h(c.height);
        h.Fill(12);
        h.FinishLoading();
        EXPECT_EQ(h.group->RowsPerColumn(), c.rows);
        h.Paint();
        const RECT r = h.group->GetItem(c.item)->ItemRect;
        EXPECT_EQ(r.left, c.wantLeft);
        EXPECT_EQ(r.top, c.wantTop);
        EXPECT_EQ(r.bottom - r.top, 22);
        EXPECT_GE(h.group->ColumnCount(), 1);
    }
}

TEST(KelmCheckRadioGroup, HiddenItemsTakeNoCell)
{
    THost h;
    h.Fill(10);
    h.group->GetItem(1)->Visible = false;
    h.FinishLoading();
    h.Paint();
    EXPECT_EQ(h.group->GetItem(1)->ItemRect.left, -1);
    EXPECT_EQ(h.group->GetItem(2)->ItemRect.top, 2 + 22);   // closes up to the second row
    EXPECT_EQ(h.group->GetItem(9)->ItemRect.left, 2 + 90);  // 9 visible: the ninth opens column 2
    EXPECT_EQ(h.group->ColumnCount(), 2);
}

TEST(KelmCheckRadioGroup, TheMarkTogglesAndTheCaptionClicks)
{
    THost h;
    h.Fill(3);
    h.FinishLoading();
    h.Paint();
    int clicks = 0, selects = 0;
    TKelmCRItem* selected = reinterpret_cast<TKelmCRItem*>(1);
    h.group->OnItemClick = [&](TObject*, TKelmCRItem*) { ++clicks; };
    h.group->OnItemSelect = [&](TObject*, TKelmCRItem* it) {
        ++selects;
        selected = it;
    };
    TKelmCRItem* a = h.group->GetItem(0);
    ASSERT_GT(a->MarkRect.right, a->MarkRect.left);
    h.Click(a->MarkRect.left + 3, a->MarkRect.top + 3);
    EXPECT_TRUE(a->Checked);
    EXPECT_EQ(clicks, 0);  // toggling fires no click
    EXPECT_TRUE(a->Selected);
    h.Click(a->ItemRect.right - 5, a->ItemRect.top + 5);
    EXPECT_TRUE(a->Checked);
    EXPECT_EQ(clicks, 1);
    // Empty space clears the selection and reports nil.
    h.Click(380, 200);
    EXPECT_FALSE(a->Selected);
    EXPECT_EQ(selected, nullptr);
    EXPECT_EQ(selects, 3);

    // Radio marks: the checked one stays, another takes the check from it.
    h.group->SetRadioItem(true);
    TKelmCRItem* b = h.group->GetItem(1);
    h.Paint();
    h.Click(a->MarkRect.left + 3, a->MarkRect.top + 3);
    EXPECT_TRUE(a->Checked);
    h.Click(b->MarkRect.left + 3, b->MarkRect.top + 3);
    EXPECT_TRUE(b->Checked);
    EXPECT_FALSE(a->Checked);
}

TEST(KelmCheckRadioGroup, MarkCellsByStateCount)
{
    THost h;
    h.Fill(1);
    h.FinishLoading();
    TKelmCRItem* it = h.group->GetItem(0);
    struct Case {
        int count;
        bool checked, enabled;
        int want;
    };
    for (const Case& c : {Case{8, false, true, 0}, Case{8, true, true, 1}, Case{8, true, false, 7},
                          Case{6, true, false, 1}, Case{1, true, true, -1}}) {
        h.group->SetCheckStateCount(c.count);
        it->Checked = c.checked;
        it->Enabled = c.enabled;
        EXPECT_EQ(h.group->MarkCell(it), c.want) << c.count;
    }
}

TEST(KelmCheckRadioGroup, ColumnsBeyondTheWidthScrollByWholeColumns)
{
    THost h(48);  // two rows
    auto* hs = new TKelmScrollStyle(&h);
    ApplyDefaultSkin(*h.group, hs);
    h.Fill(20);  // ten columns, four fit: (400 - 4) div (90 + 2)
    h.FinishLoading();
    h.Paint();
    TKelmScrollBar* bar = h.group->HorScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Max(), 9);
    EXPECT_EQ(bar->PageSize(), 4);
    EXPECT_EQ(bar->Top() + bar->Height(), 48 - 1);  // inside the frame line
    int pos = 3;
    bar->OnScroll(bar, pos);
    h.Paint();
    EXPECT_EQ(h.group->FirstColumn(), 3);
    EXPECT_EQ(h.group->GetItem(6)->ItemRect.left, 2);  // column 3 is now the first shown
    EXPECT_EQ(h.group->GetItem(7)->ItemRect.top, 2 + 22);
    // Everything fits again: the bar goes and the first column comes back.
    h.group->BeginUpdate();
    h.group->Clear();
    h.group->EndUpdate();
    h.Fill(4);
    h.Paint();
    EXPECT_FALSE(bar->Visible());
    EXPECT_EQ(h.group->FirstColumn(), 0);
    EXPECT_EQ(h.group->GetItem(0)->ItemRect.left, 2);
}
