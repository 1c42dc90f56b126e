// List view: the data model (references forgotten before items are freed, the update lock, the
// unstable sort), row cells and captions, a report of 10,000 rows scrolled by wheel, bar and keys,
// selection with Ctrl, Shift and the band, check boxes presenting only their row, the header's
// sort-arrow cycle, column resizing, drag reordering, in-place editing and the popup menu.
#include <gtest/gtest.h>
#include <map>
#include <algorithm>
#include <set>
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmPresent.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;

namespace {

constexpr int kRowH = 22, kStep = kRowH + 2;  // row height and MarginItem

// Cell i of the probe strip is opaque with red 40 * (i + 1).
TBitmap32 Probe(int cellW, int h, int cells)
{
    TBitmap32 s(cellW * cells, h);
    for (int x = 0; x < s.Width(); ++x)
        for (int y = 0; y < h; ++y) s.SetPixel(x, y, Color32Of(40 * (x / cellW + 1), 0, 0));
    return s;
}

class THost : public TKelmTestHost {
public:
    explicit THost(int rows = 40) : TKelmTestHost(640, 480)
    {
        ver = new TKelmScrollStyle(this);
        hor = new TKelmScrollStyle(this);
        lv = Add<TKelmListView>(20, 20, 520, 400);
        ApplyDefaultSkin(*lv, *ver, *hor);
        lv->SetViewStyle(WvsReport);
        lv->SetItemheight(kRowH);
        lv->SetShowCheckBox(true);
        const wchar_t* names[3] = {L"Name", L"Size", L"Kind"};
        for (int c = 0; c < 3; ++c) {
            TKelmLvHeadItem* col = lv->AddColumn();
            col->Caption = names[c];
            col->Width = c == 0 ? 200 : 120;
            col->CanSort = true;
        }
        Fill(rows);
        FinishLoading();
        Show();
        Pump(50);
    }
    void Fill(int rows)
    {
        lv->BeginUpdate();
        for (int i = 0; i < rows; ++i) {
            TKelmLvItem* it = lv->AddItem();
            it->Caption = L"Item " + std::to_wstring(i);
            auto* s = new TKelmLvSubitem();
            s->Caption = std::to_wstring((i * 7919) % 10007);
            it->AddSubItem(s);
            it->Data = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        }
        lv->EndUpdate();
    }
    int Id(int index) const { return static_cast<int>(reinterpret_cast<intptr_t>(lv->GetItem(index)->Data)); }
    POINT Mid(int index) const
    {
        const RECT& r = lv->GetItem(index)->ItemRect;
        return POINT{(r.left + r.right) / 2 + 60, (r.top + r.bottom) / 2};
    }
    void Click(int index, TShiftState extra = 0)
    {
        const POINT p = Mid(index);
        lv->MouseMove(0, p.x, p.y);
        lv->MouseDown(TMouseButton::mbLeft, ssLeft | extra, p.x, p.y);
        lv->MouseUp(TMouseButton::mbLeft, extra, p.x, p.y);
    }
    TKelmScrollStyle *ver, *hor;
    TKelmListView* lv;
};

struct TPresentLog {
    std::vector<TPresentRecord> records;
    TPresentLog() { SetPresentSpy([this](const TPresentRecord& r) { records.push_back(r); }); }
    ~TPresentLog() { SetPresentSpy(nullptr); }
};

std::vector<int> SelectedRows(const TKelmListView& lv)
{
    std::vector<int> out;
    for (int i = 0; i < lv.GetItemCount(); ++i)
        if (lv.GetItem(i)->Selected) out.push_back(i);
    return out;
}

}  // namespace

// ---- data model ----

TEST(KelmListView, ClearAndDeleteNeverLetAHandlerSeeAFreedItem)
{
    THost h(12);
    TKelmListView& lv = *h.lv;
    std::set<const TKelmLvItem*> freed;
    int calls = 0;
    lv.OnItemDataDelete = [&](TObject*, TKelmLvItem* it) {
        ++calls;
        for (const TKelmLvItem* ref : {lv.GetSelected(), lv.MouseItemOver(), lv.FocusedItem(), lv.PressedItem()})
            EXPECT_EQ(freed.count(ref), 0u) << "a handler met a freed item";
        freed.insert(it);
    };
    // Focus the last item (arrow down without a focus) and hover the first.
    auto focusLastHoverFirst = [&] {
        lv.SetFocus();
        lv.Perform(WM_KEYDOWN, VK_DOWN, 0);
        ASSERT_EQ(lv.FocusedItem(), lv.GetItem(lv.GetItemCount() - 1));
        const POINT p = h.Mid(0);
        lv.MouseMove(0, p.x, p.y);
        ASSERT_EQ(lv.MouseItemOver(), lv.GetItem(0));
    };
    focusLastHoverFirst();
    // DeleteItem forgets the focus: GetSelected falls back to the first selected item.
    lv.GetItem(3)->Selected = true;
    EXPECT_EQ(lv.GetSelected(), lv.GetItem(11));
    lv.DeleteItem(lv.GetItem(11));
    EXPECT_EQ(lv.GetSelected(), lv.GetItem(3));
    EXPECT_EQ(lv.MouseItemOver(), nullptr);
    EXPECT_EQ(lv.GetItemCount(), 11);
    lv.DeleteItem(nullptr);  // not in the list: nothing
    EXPECT_EQ(calls, 1);
    // Clear frees the last item first, which is the focused one.
    focusLastHoverFirst();
    lv.Clear();
    EXPECT_EQ(calls, 12);
    EXPECT_EQ(lv.GetItemCount(), 0);
    EXPECT_EQ(lv.GetSelected(), nullptr);
    EXPECT_EQ(lv.VerOffset(), 0);
    EXPECT_EQ(lv.GetItem(0), nullptr);
    EXPECT_EQ(lv.GetColumn(7), nullptr);
}

TEST(KelmListView, UpdateLockIsAFlagAndVisibilityChangesScrollToTheTop)
{
    THost h(300);
    TKelmListView& lv = *h.lv;
    ASSERT_NE(lv.VerScrollBar(), nullptr);
    int pos = 240;
    lv.VerScrollBar()->OnScroll(lv.VerScrollBar(), pos);
    ASSERT_EQ(lv.VerOffset(), -240);
    // Adding and deleting inside an update keep the offset.
    lv.BeginUpdate();
    lv.BeginUpdate();
    lv.AddItem()->Caption = L"late";
    lv.EndUpdate();  // the first EndUpdate ends both
    EXPECT_FALSE(lv.Updating());
    EXPECT_EQ(lv.VerOffset(), -240);
    // A visibility change during an update goes back to the top at EndUpdate.
    lv.BeginUpdate();
    lv.GetItem(5)->SetVisible(false);
    lv.EndUpdate();
    EXPECT_EQ(lv.VerOffset(), 0);
    EXPECT_EQ(lv.VerScrollBar()->Position(), 0);
    EXPECT_EQ(lv.ContentHeight(), 300 * kStep);
    // Clear inside an update, new items: shown from the top with a new bar.
    lv.VerScrollBar()->OnScroll(lv.VerScrollBar(), pos);
    lv.BeginUpdate();
    lv.Clear();
    EXPECT_EQ(lv.VerScrollBar(), nullptr);
    for (int i = 0; i < 100; ++i) lv.AddItem()->Caption = L"New " + std::to_wstring(i);
    lv.EndUpdate();
    EXPECT_EQ(lv.VerOffset(), 0);
    ASSERT_NE(lv.VerScrollBar(), nullptr);
    EXPECT_TRUE(lv.VerScrollBar()->Visible());
    EXPECT_EQ(lv.VerScrollBar()->Max(), 100 * kStep);
    EXPECT_EQ(lv.GetItem(0)->ItemRect.top, lv.HeaderRect().bottom + 1);
}

TEST(KelmListView, SortKeepsFlagsAndASingleItemIsLeftAlone)
{
    THost h(50);
    TKelmListView& lv = *h.lv;
    lv.GetItem(10)->Checked = true;
    lv.GetItem(20)->Selected = true;
    TKelmLvItem* checked = lv.GetItem(10);
    TKelmLvItem* selected = lv.GetItem(20);
    auto bySub = [](TKelmLvItem* a, TKelmLvItem* b) {
        return std::stoi(a->SubItems[0]->Caption) - std::stoi(b->SubItems[0]->Caption);
    };
    lv.Sort(bySub);
    for (int i = 1; i < lv.GetItemCount(); ++i) EXPECT_LE(bySub(lv.GetItem(i - 1), lv.GetItem(i)), 0);
    EXPECT_TRUE(checked->Checked);
    EXPECT_TRUE(selected->Selected);
    // Everything equal: the quicksort may still swap items.
    THost one(1);
    int compares = 0;
    one.lv->Sort([&](TKelmLvItem*, TKelmLvItem*) { return ++compares, 0; });
    EXPECT_EQ(compares, 0);
    THost three(3);
    three.lv->Sort([](TKelmLvItem*, TKelmLvItem*) { return 0; });
    EXPECT_EQ(three.Id(0), 2);
    EXPECT_EQ(three.Id(2), 0);
}

// ---- drawing ----

TEST(KelmListView, RowCellsByStateAndCaptionCutAtTheFirstColumn)
{
    THost h(10);
    TKelmListView& lv = *h.lv;
    lv.SetImgitem(Probe(10, kRowH, 2));
    lv.itemsplit = TKelmPadding{};
    lv.Loaded();
    lv.GetItem(1)->Caption = L"A caption far too long for the first column of this report, cut with an ellipsis";
    lv.GetItem(2)->Selected = true;
    const POINT p = h.Mid(3);
    lv.MouseMove(0, p.x, p.y);  // row 3 hot
    lv.Redraw();
    auto redAt = [&](int row) {
        const RECT& r = lv.GetItem(row)->ItemRect;
        return static_cast<int>(RedOf(lv.Surface().Pixel(r.right - 3, (r.top + r.bottom) / 2)));
    };
    EXPECT_EQ(redAt(0), RedOf(Color32(clWhite))) << "normal rows have no cell with two cells";
    EXPECT_EQ(redAt(3), 40) << "hot: cell 0";
    EXPECT_EQ(redAt(2), 80) << "selected: cell 1";
    EXPECT_EQ(lv.GetItem(1)->TextRect.right, lv.GetColumn(0)->HeadRect.right);
    // No dark text pixel between the first column's end and the sub-item's text.
    const RECT& r1 = lv.GetItem(1)->ItemRect;
    bool dark = false, textBefore = false;
    for (int y = r1.top; y < r1.bottom; ++y) {
        for (int x = lv.GetColumn(0)->HeadRect.right; x < lv.GetColumn(1)->HeadRect.left + 2; ++x)
            dark |= RedOf(lv.Surface().Pixel(x, y)) < 120;
        for (int x = lv.GetColumn(0)->HeadRect.right - 12; x < lv.GetColumn(0)->HeadRect.right; ++x)
            textBefore |= RedOf(lv.Surface().Pixel(x, y)) < 120;
    }
    EXPECT_FALSE(dark);
    EXPECT_TRUE(textBefore) << "the cut caption reaches the column's end";
}

TEST(KelmListView, AlphaIsAFlatReplacementOverEveryPixel)
{
    THost h(5);
    h.lv->SetAlpha(128);
    h.lv->Redraw();
    const TBitmap32& s = h.lv->Surface();
    for (int y = 0; y < s.Height(); y += 7)
        for (int x = 0; x < s.Width(); x += 7) ASSERT_EQ(AlphaOf(s.Pixel(x, y)), 128) << x << "," << y;
}

TEST(KelmListView, ATranslucentListIsDrawnOverItsSnapshotAndNothingBuildsUp)
{
    THost h(60);
    h.lv->SetAlpha(128);
    h.lv->Redraw();
    const TBitmap32 once = h.Buf();
    const RECT r = h.lv->GetRootRect();
    ASSERT_TRUE(h.lv->HasBackground());
    // Each pixel of the list in the window's buffer: its surface merged over what lies beneath it.
    const TBitmap32& s = h.lv->Surface();
    for (int y = 0; y < s.Height(); y += 5)
        for (int x = 0; x < s.Width(); x += 5)
            ASSERT_EQ(once.Pixel(r.left + x, r.top + y), MergePixel(s.Pixel(x, y), h.lv->Background->Pixel(x, y)))
                << x << "," << y;
    // Redrawn, scrolled away and back: the same picture again.
    h.lv->Redraw();
    h.lv->Redraw();
    TKelmScrollBar* bar = h.lv->VerScrollBar();
    ASSERT_NE(bar, nullptr);
    for (int pos : {300, 0}) bar->OnScroll(bar, pos);
    ASSERT_EQ(h.Buf().Width(), once.Width());
    EXPECT_EQ(0, memcmp(h.Buf().Bits(), once.Bits(), static_cast<size_t>(once.Width()) * once.Height() * 4));
}

// ---- 10,000 rows: scrolling ----

TEST(KelmListView, TenThousandRowsScrollByWheelBarAndKeys)
{
    THost h(10000);
    TKelmListView& lv = *h.lv;
    TKelmScrollBar* bar = lv.VerScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->Visible());
    EXPECT_EQ(bar->Max(), 10000 * kStep);
    EXPECT_EQ(bar->SmallChange, lv.ScrollSmallChange);
    EXPECT_LT(lv.LastIndex(), 30) << "layout stops at the first row below the control";
    // Wheel: only while the list (or its bar) holds the focus; one step per message.
    h.frame->SetFocus();
    SendMessageW(lv.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(lv.VerOffset(), 0);
    lv.SetFocus();
    SendMessageW(lv.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -360), 0);
    EXPECT_EQ(lv.VerOffset(), -10);
    SendMessageW(lv.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    SendMessageW(lv.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(lv.VerOffset(), 0);
    // Bar: a press below the thumb pages down once at once; the rows follow and the thumb moves.
    bar->Layout();
    const RECT after = bar->PartRect(TKelmScrollBar::spPageAfter);
    const int thumbTop = bar->PartRect(TKelmScrollBar::spThumb).top;
    SendMessageW(bar->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(after.left + 2, after.bottom - 5));
    SendMessageW(bar->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(after.left + 2, after.bottom - 5));
    EXPECT_EQ(lv.VerOffset(), -bar->PageSize());
    EXPECT_EQ(bar->Position(), bar->PageSize());
    bar->Layout();
    EXPECT_GE(bar->PartRect(TKelmScrollBar::spThumb).top, thumbTop);
    const int firstShown = lv.FirstIndex();
    EXPECT_GT(firstShown, 10);
    // Keys: Down from a clicked row past the last laid-out row scrolls by the row height. The
    // click takes the focus back from the bar and keeps the row it focused.
    const int clicked = lv.LastIndex() - 1;
    h.Click(clicked);
    ASSERT_TRUE(lv.Focused());
    ASSERT_EQ(lv.FocusedItem(), lv.GetItem(clicked));
    const int before = lv.VerOffset();
    lv.SetFocus();
    for (int i = 0; i < 3; ++i) lv.Perform(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_LT(lv.VerOffset(), before);
    EXPECT_TRUE(lv.FocusedItem()->Selected);
    EXPECT_EQ(lv.GetSelCount(), 1);
    // Up to the first row goes back to the very top.
    h.Click(lv.FirstIndex() + 1);
    for (int i = 0; i < 200 && lv.IndexOf(lv.FocusedItem()) > 0; ++i) lv.Perform(WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(lv.IndexOf(lv.FocusedItem()), 0);
    EXPECT_EQ(lv.VerOffset(), 0);
    // The wheel stops at the end of the range.
    int end = bar->Max();
    bar->OnScroll(bar, end);
    EXPECT_EQ(lv.VerOffset(), -(bar->Max() - bar->PageSize() + 1));
    EXPECT_EQ(lv.GetItem(9999)->ItemRect.bottom <= lv.Height(), true);
}

TEST(KelmListView, TheHorizontalBarReachesTheLastColumnWhole)
{
    // Six columns wider than the list: scrolled to the end of the bar, the last column's right
    // edge lies inside the list, separators between the columns included.
    THost h(5);
    TKelmListView& lv = *h.lv;
    for (int c = 0; c < 3; ++c) lv.AddColumn()->Width = 120;
    lv.Redraw();
    TKelmScrollBar* bar = lv.HorScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->Visible()) << "precondition: the columns are wider than the list";
    // The thumb dragged past the track's right end, as a user scrolls to the end.
    bar->Layout();
    const RECT thumb = bar->PartRect(TKelmScrollBar::spThumb), track = bar->TrackRect();
    const POINT from{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    testinput::Drag(*bar, from, POINT{track.right + 30, from.y});
    Pump(20);
    ASSERT_EQ(lv.HorOffset(), -(bar->Max() - bar->PageSize() + 1)) << "the bar reached its end";
    const RECT last = lv.GetColumn(5)->HeadRect;
    const int right = lv.Width() - 1 - (lv.VerScrollBar() && lv.VerScrollBar()->Visible() ? lv.VerScrollBar()->Width() : 0);
    EXPECT_LE(lv.GetColumn(5)->HeadRect.left + lv.GetColumn(5)->Width, right + 1)
        << "the last column ends at " << last.left + lv.GetColumn(5)->Width << ", the list's view at " << right;
}

// A click on an arrow of the horizontal bar moves the columns as far as one on the vertical bar
// moves the rows (it moved them one pixel: the process list's last columns took some three hundred
// clicks to reach); the page part of the track moves them by the view's width.
TEST(KelmListView, TheHorizontalBarsArrowsMoveTheColumnsAStep)
{
    THost h(5);
    TKelmListView& lv = *h.lv;
    for (int c = 0; c < 3; ++c) lv.AddColumn()->Width = 120;
    lv.Redraw();
    TKelmScrollBar* bar = lv.HorScrollBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->Visible()) << "precondition: the columns are wider than the list";
    bar->Layout();
    auto middle = [](const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; };
    testinput::Click(*bar, middle(bar->PartRect(TKelmScrollBar::spBtnRB)));
    Pump(20);
    EXPECT_EQ(lv.HorOffset(), -lv.ScrollSmallChange) << "the right arrow";
    testinput::Click(*bar, middle(bar->PartRect(TKelmScrollBar::spBtnRB)));
    testinput::Click(*bar, middle(bar->PartRect(TKelmScrollBar::spBtnLT)));
    Pump(20);
    EXPECT_EQ(lv.HorOffset(), -lv.ScrollSmallChange) << "the left arrow";
    bar->Layout();
    testinput::Click(*bar, middle(bar->PartRect(TKelmScrollBar::spPageAfter)));
    Pump(20);
    EXPECT_EQ(lv.HorOffset(), -std::min(lv.ScrollSmallChange + bar->PageSize(), bar->Max() - bar->PageSize() + 1))
        << "the track beyond the thumb";
}

// A row that runs under the horizontal bar does not show through the bar: its arrow cells, clear
// but for the arrow, showed the text of the last row half in view (the process list's names over the
// left arrow once the columns were scrolled).
TEST(KelmListView, ARowUnderTheHorizontalBarDoesNotShowThroughIt)
{
    THost h(40);
    TKelmListView& lv = *h.lv;
    for (int c = 0; c < 3; ++c) lv.AddColumn()->Width = 120;
    const TColor32 red = 0xFFFF0000;
    lv.OnAfterItemDraw = [&](TObject*, TBitmap32& dst, int, TKelmLvItem* it, bool&) { dst.FillRectS(it->ItemRect, red); };
    // A height at which the last row in view reaches under the bar.
    TKelmLvItem* under = nullptr;
    for (int height = 400; height < 400 + kStep && !under; ++height) {
        lv.SetBounds(lv.Left(), lv.Top(), lv.Width(), height);
        lv.Redraw();
        Pump(10);
        TKelmScrollBar* bar = lv.HorScrollBar();
        ASSERT_TRUE(bar && bar->Visible()) << "precondition: the columns are wider than the list";
        for (int i = 0; i < lv.GetItemCount() && !under; ++i) {
            const RECT r = lv.GetItem(i)->ItemRect;
            if (r.top < bar->Top() + 2 && r.bottom > bar->Top() + bar->Height() - 2) under = lv.GetItem(i);
        }
    }
    ASSERT_NE(under, nullptr) << "precondition: a row lies under the bar";
    TKelmScrollBar* bar = lv.HorScrollBar();
    const RECT at = lv.GetRootRect();
    int shown = 0;
    for (int y = bar->Top(); y < bar->Top() + bar->Height(); ++y)
        for (int x = bar->Left(); x < bar->Left() + bar->Width(); ++x)
            shown += (h.Buf().Pixel(at.left + x, at.top + y) & 0xFFFFFF) == 0xFF0000 ? 1 : 0;
    EXPECT_EQ(shown, 0) << "the row beneath shows through the bar";
    // A row drawn again by itself (as a hover redraws it) leaves the bar whole too.
    lv.RedrawItem(under, true);
    Pump(10);
    shown = 0;
    for (int y = bar->Top(); y < bar->Top() + bar->Height(); ++y)
        for (int x = bar->Left(); x < bar->Left() + bar->Width(); ++x)
            shown += (h.Buf().Pixel(at.left + x, at.top + y) & 0xFFFFFF) == 0xFF0000 ? 1 : 0;
    EXPECT_EQ(shown, 0) << "the row drawn again shows through the bar";
}

TEST(KelmListView, ColumnsSizedToTheirRoomShowNoHorizontalBar)
{
    // Columns as wide as the room the list gives them fit beside the vertical bar (or without it);
    // one pixel more brings the horizontal bar.
    for (const int rows : {40, 3}) {
        SCOPED_TRACE(rows);
        THost h(rows);
        TKelmListView& lv = *h.lv;
        const bool tall = rows == 40;
        ASSERT_EQ(lv.VerScrollBar() && lv.VerScrollBar()->Visible(), tall) << "precondition";
        const int others = lv.GetColumn(1)->Width + lv.GetColumn(2)->Width;
        for (const int extra : {0, 1}) {
            lv.GetColumn(0)->Width = lv.ColumnsRoom(tall) - others + extra;
            lv.Redraw();
            const bool bar = lv.HorScrollBar() && lv.HorScrollBar()->Visible();
            EXPECT_EQ(bar, extra == 1) << "first column " << lv.GetColumn(0)->Width << " px";
        }
    }
}

TEST(KelmListView, ABarThatComesWithAFillIsDrawnWithTheRowsOnce)
{
    // A short list filled with more rows than it shows: its vertical bar comes with that drawing,
    // and each row in view is drawn once (not once before the bar and once after it).
    THost h(3);
    TKelmListView& lv = *h.lv;
    ASSERT_FALSE(lv.VerScrollBar() && lv.VerScrollBar()->Visible()) << "precondition: no bar yet";
    std::map<int, int> draws;
    lv.OnAfterItemDraw = [&](TObject*, TBitmap32&, int index, TKelmLvItem*, bool&) { ++draws[index]; };
    h.Fill(60);
    ASSERT_TRUE(lv.VerScrollBar() && lv.VerScrollBar()->Visible());
    ASSERT_FALSE(draws.empty());
    for (const auto& [index, count] : draws) EXPECT_EQ(count, 1) << "row " << index;
    // The rows leave room for the bar.
    const RECT bar = lv.VerScrollBar()->BoundsRect();
    EXPECT_LE(lv.GetItem(0)->ItemRect.right, bar.left);
}

TEST(KelmListView, HeaderClickSortsThroughTheArrowCycle)
{
    THost h(10000);
    TKelmListView& lv = *h.lv;
    std::vector<int> seenArrows;
    lv.OnHeadClickEvent = [&](TObject*, TKelmLvHeadItem* col, int index) {
        seenArrows.push_back(col->SortArrow);
        // The page sorts by the arrow the click is about to show.
        const bool down = col->SortArrow == 1;
        lv.Sort([index, down](TKelmLvItem* a, TKelmLvItem* b) {
            const int d = index == 0 ? a->Caption.compare(b->Caption)
                                     : std::stoi(a->SubItems[0]->Caption) - std::stoi(b->SubItems[0]->Caption);
            return down ? -d : d;
        });
    };
    const RECT hr = lv.GetColumn(1)->HeadRect;
    auto clickHeader = [&](const RECT& r) {
        const int x = r.left + 20, y = (r.top + r.bottom) / 2;
        lv.MouseMove(0, x, y);
        lv.MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
        lv.MouseUp(TMouseButton::mbLeft, 0, x, y);
    };
    auto sizeAt = [&](int i) { return std::stoi(lv.GetItem(i)->SubItems[0]->Caption); };
    clickHeader(hr);
    EXPECT_EQ(lv.GetColumn(1)->SortArrow, 1);
    EXPECT_LE(sizeAt(0), sizeAt(1));
    EXPECT_LE(sizeAt(5000), sizeAt(9999));
    clickHeader(hr);
    EXPECT_EQ(lv.GetColumn(1)->SortArrow, 2);
    EXPECT_GE(sizeAt(0), sizeAt(9999));
    clickHeader(hr);
    EXPECT_EQ(lv.GetColumn(1)->SortArrow, 1);
    EXPECT_EQ(seenArrows, (std::vector<int>{0, 1, 2}));
    // Another column takes the arrow; the first loses it.
    clickHeader(lv.GetColumn(0)->HeadRect);
    EXPECT_EQ(lv.GetColumn(0)->SortArrow, 1);
    EXPECT_EQ(lv.GetColumn(1)->SortArrow, 0);
    // A press on the header, released elsewhere, is no click.
    const int x = hr.left + 20, y = (hr.top + hr.bottom) / 2;
    lv.MouseMove(0, x, y);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, x, y);
    lv.MouseUp(TMouseButton::mbLeft, 0, x, 300);
    EXPECT_EQ(seenArrows.size(), 4u);
}

TEST(KelmListView, ColumnResizeKeepsThirtyPixelsAndStopsNearTheRightEdge)
{
    THost h(5);
    TKelmListView& lv = *h.lv;
    TKelmLvHeadItem* c = lv.GetColumn(0);
    const RECT s = c->SplitRect;
    ASSERT_FALSE(LvRectEmpty(s));
    lv.MouseMove(0, s.left, 10);
    ASSERT_EQ(lv.HotSplit(), c);
    EXPECT_EQ(lv.Cursor, crSizeWE);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, s.left, 10);
    lv.MouseMove(ssLeft, s.left - 100, 10);
    EXPECT_EQ(c->Width, 100);
    lv.MouseMove(ssLeft, s.left - 185, 10);  // 15 wide: refused
    EXPECT_EQ(c->Width, 100);
    lv.MouseMove(ssLeft, s.left - 170, 10);
    EXPECT_EQ(c->Width, 30);
    lv.MouseMove(ssLeft, lv.Width() - 10, 10);  // within 20 pixels of the right edge
    EXPECT_EQ(c->Width, 30);
    lv.MouseUp(TMouseButton::mbLeft, 0, lv.Width() - 10, 10);
    EXPECT_EQ(lv.GetColumn(1)->HeadRect.left, c->HeadRect.right + 2);
}

// ---- selection ----

TEST(KelmListView, CtrlShiftAndBandSelection)
{
    THost h(14);
    TKelmListView& lv = *h.lv;
    lv.MultiSelect = true;
    int events = 0;
    lv.OnItemSelectChange = [&](TObject*, TKelmLvItem*) { ++events; };
    h.Click(2);
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{2}));
    EXPECT_EQ(lv.RangeAnchor(), lv.GetItem(2));
    h.Click(5, ssCtrl);
    h.Click(5, ssCtrl);  // Ctrl never deselects
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{2, 5}));
    h.Click(7, ssShift);  // from the anchor: exactly 2..7
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(lv.RangeEnd(), lv.GetItem(7));
    h.Click(1, ssShift);  // the anchor stays: 1..2
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{1, 2}));
    h.Click(2, ssShift);  // the anchor itself: it alone
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{2}));
    EXPECT_GT(events, 0);
    // Press on empty space clears.
    lv.MouseMove(0, 30, lv.Height() - 5);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, 30, lv.Height() - 5);
    lv.MouseUp(TMouseButton::mbLeft, 0, 30, lv.Height() - 5);
    EXPECT_TRUE(SelectedRows(lv).empty());
    // A band from row 3 to row 6 selects the rows it touches; a small one selects nothing.
    const POINT a = h.Mid(3), b = h.Mid(6);
    lv.MouseMove(0, a.x, a.y);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, a.x, a.y);
    lv.MouseMove(ssLeft, b.x + 30, b.y);
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{3, 4, 5, 6}));
    lv.MouseUp(TMouseButton::mbLeft, 0, b.x + 30, b.y);
    h.Click(10);
    const POINT c = h.Mid(12);
    lv.MouseMove(0, c.x, c.y);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, c.x, c.y);
    lv.MouseMove(ssLeft, c.x + 5, c.y + 5);
    lv.MouseUp(TMouseButton::mbLeft, 0, c.x + 5, c.y + 5);
    EXPECT_EQ(SelectedRows(lv), (std::vector<int>{12}));
}

// ---- check boxes ----

TEST(KelmListView, CheckClickPresentsOnlyItsRow)
{
    THost h(30);
    TKelmListView& lv = *h.lv;
    int checks = 0;
    lv.OnItemCheck = [&](TObject*, TKelmLvItem*) { ++checks; };
    TKelmLvItem* it = lv.GetItem(4);
    const RECT cr = it->CheckRect;
    ASSERT_FALSE(LvRectEmpty(cr));
    lv.MouseMove(0, cr.left + 3, cr.top + 3);
    ASSERT_EQ(lv.HotCheckItem(), it);
    const RECT root = lv.GetRootRect();
    RECT want = it->ItemRect;
    OffsetRect(&want, root.left, root.top);
    {
        TPresentLog log;
        lv.MouseDown(TMouseButton::mbLeft, ssLeft, cr.left + 3, cr.top + 3);
        lv.MouseUp(TMouseButton::mbLeft, 0, cr.left + 3, cr.top + 3);
        EXPECT_TRUE(it->Checked);
        EXPECT_EQ(checks, 1);
        ASSERT_FALSE(log.records.empty());
        if (UseVistaPresent())
            for (const TPresentRecord& r : log.records) {
                EXPECT_TRUE(r.Partial);
                EXPECT_TRUE(EqualRect(&r.Dirty, &want)) << r.Dirty.left << "," << r.Dirty.top << "," << r.Dirty.right
                                                       << "," << r.Dirty.bottom;
            }
    }
    // The buffer shows the checked cell at the box.
    const TBitmap32& buf = *h.frame->BackBuffer;
    const TBitmap32& strip = lv.ImgCheck;
    const int cw = lv.CheckCellWidth();
    bool same = true;
    for (int y = 0; y < strip.Height(); ++y)
        for (int x = 0; x < cw; ++x) {
            const TColor32 s = strip.Pixel(3 * cw + x, y);  // hot and checked
            if (AlphaOf(s) == 255 && buf.Pixel(root.left + cr.left + x, root.top + cr.top + y) != s) same = false;
        }
    EXPECT_TRUE(same);
    // Press on a box, release over another row: nothing toggles; the next click works.
    lv.MouseMove(0, cr.left + 3, cr.top + 3);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, cr.left + 3, cr.top + 3);
    const POINT other = h.Mid(9);
    lv.MouseMove(ssLeft, other.x, other.y);
    lv.MouseUp(TMouseButton::mbLeft, 0, other.x, other.y);
    EXPECT_TRUE(it->Checked);
    EXPECT_EQ(checks, 1);
    // A refused change still reports the click.
    lv.OnItemChecking = [](TObject*, TKelmLvItem*, bool& allow) { allow = false; };
    lv.MouseMove(0, cr.left + 3, cr.top + 3);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, cr.left + 3, cr.top + 3);
    lv.MouseUp(TMouseButton::mbLeft, 0, cr.left + 3, cr.top + 3);
    EXPECT_TRUE(it->Checked);
    EXPECT_EQ(checks, 2);
}

// ---- drag reordering ----

TEST(KelmListView, DragMovesTheSelectionBeforeTheDropTarget)
{
    THost h(20);
    TKelmListView& lv = *h.lv;
    lv.CanDrag = true;
    lv.MultiSelect = true;
    h.Click(2);
    h.Click(3, ssCtrl);
    auto pressOnText = [&](int row) {
        const RECT t = lv.GetItem(row)->TextRect;
        lv.MouseMove(0, t.left + 5, t.top + 5);
        lv.MouseDown(TMouseButton::mbLeft, ssLeft, t.left + 5, t.top + 5);
        return POINT{t.left + 5, t.top + 5};
    };
    int began = 0;
    lv.OnDragBeging = [&](TObject*) { ++began; };
    const POINT p = pressOnText(3);
    ASSERT_TRUE(lv.DragPending());
    lv.MouseMove(ssLeft, p.x + 3, p.y + 3);  // within 5 pixels: not yet
    EXPECT_FALSE(lv.DragShown());
    const POINT t = h.Mid(8);
    lv.MouseMove(ssLeft, t.x, t.y);
    ASSERT_TRUE(lv.DragShown());
    EXPECT_EQ(began, 1);
    EXPECT_EQ(lv.DropTarget(), lv.GetItem(8));
    EXPECT_EQ(Screen().Cursor, crMultiDrag);
    ASSERT_NE(lv.DragImage(), nullptr);
    EXPECT_EQ(lv.DragImage()->Height(), kRowH + kRowH / 3);
    EXPECT_EQ(AlphaOf(lv.DragImage()->Pixel(5, 5)), 128);
    lv.MouseUp(TMouseButton::mbLeft, 0, t.x, t.y);
    EXPECT_EQ(Screen().Cursor, crDefault);
    std::vector<int> order;
    for (int i = 0; i < 10; ++i) order.push_back(h.Id(i));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 4, 5, 6, 7, 2, 3, 8, 9}));
    EXPECT_EQ(lv.GetSelCount(), 0);
    // Dropping on a moved (selected) row moves nothing.
    h.Click(0);
    const POINT q = pressOnText(0);
    lv.MouseMove(ssLeft, q.x, q.y + 10);
    lv.MouseUp(TMouseButton::mbLeft, 0, q.x, q.y + 10);
    EXPECT_EQ(h.Id(0), 0);
}

TEST(KelmListView, DragImageOfManyRowsShowsTenAndTheCount)
{
    THost h(30);
    TKelmListView& lv = *h.lv;
    lv.CanDrag = true;
    lv.MultiSelect = true;
    for (int i = 0; i < 12; ++i) lv.GetItem(i)->Selected = true;
    lv.Redraw();
    const RECT t = lv.GetItem(1)->TextRect;
    lv.MouseMove(0, t.left + 5, t.top + 5);
    lv.MouseDown(TMouseButton::mbLeft, ssLeft | ssCtrl, t.left + 5, t.top + 5);
    lv.MouseMove(ssLeft, t.left + 5, t.top + 40);
    ASSERT_NE(lv.DragImage(), nullptr);
    EXPECT_EQ(lv.DragImage()->Height(), kRowH + 9 * (kRowH / 3));
    EXPECT_EQ(lv.DragImage()->Width(), lv.Width() / 2);
    // The count is drawn in red at the top left.
    bool red = false;
    for (int y = 2; y < 20 && !red; ++y)
        for (int x = 2; x < 30 && !red; ++x) {
            const TColor32 c = lv.DragImage()->Pixel(x, y);
            red = RedOf(c) > 200 && GreenOf(c) < 80 && BlueOf(c) < 80;
        }
    EXPECT_TRUE(red);
    lv.MouseUp(TMouseButton::mbLeft, 0, t.left + 5, t.top + 40);
    EXPECT_EQ(Screen().Cursor, crDefault);
}

// ---- in-place editing ----

TEST(KelmListView, DoubleClickOnTheCaptionEditsItAndFocusLossCommits)
{
    THost h(10);
    TKelmListView& lv = *h.lv;
    lv.CanEditItem = true;
    int dbl = 0;
    lv.OnItemDbClick = [&](TObject*, TKelmLvItem*) { ++dbl; };
    TKelmLvItem* it = lv.GetItem(2);
    const RECT t = it->TextRect;
    const int x = t.left + 4, y = (t.top + t.bottom) / 2;
    SendMessageW(lv.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(lv.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(lv.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    SendMessageW(lv.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(lv.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    ASSERT_NE(lv.Editor(), nullptr);
    EXPECT_EQ(dbl, 0);
    EXPECT_EQ(lv.EditedItem(), it);
    TKelmParentControl* ed = lv.Editor()->Control();
    EXPECT_TRUE(ed->Visible());
    EXPECT_TRUE(ed->Focused());
    EXPECT_EQ(ed->Left(), t.left);
    EXPECT_EQ(ed->Width(), t.right - t.left);
    EXPECT_EQ(lv.Editor()->Text(), L"Item 2");
    // The editor is the toolkit's edit, with the list's selection colours and no border.
    auto* edit = dynamic_cast<TKelmEdit*>(ed);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->SelColor, lv.EditSelColor);
    EXPECT_EQ(edit->FontSelectColor(), lv.EditFontSelColor);
    EXPECT_EQ(edit->BorderColor(), clNone);
    EXPECT_FALSE(edit->TabStop);
    // Typing replaces the whole caption (all of it is selected at the start).
    for (wchar_t ch : std::wstring(L"Renamed"))
        SendMessageW(ed->Handle(), WM_CHAR, ch, 1);
    SendMessageW(ed->Handle(), WM_CHAR, L'\b', 1);
    SendMessageW(ed->Handle(), WM_CHAR, L'!', 1);
    EXPECT_EQ(lv.Editor()->Text(), L"Rename!");
    SaveResult(*h.frame->BackBuffer, L"kelm_listview_editing.png");
    lv.SetFocus();  // any focus loss commits
    EXPECT_FALSE(ed->Visible());
    EXPECT_EQ(it->Caption, L"Rename!");
    EXPECT_EQ(lv.EditedItem(), nullptr);
    EXPECT_EQ(lv.Editor()->Text(), L"");
    // A double click outside the caption is a plain double click.
    const RECT& r = lv.GetItem(4)->ItemRect;
    const int x2 = r.right - 20, y2 = (r.top + r.bottom) / 2;
    SendMessageW(lv.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x2, y2));
    SendMessageW(lv.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(x2, y2));
    SendMessageW(lv.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x2, y2));
    EXPECT_EQ(dbl, 1);
    EXPECT_FALSE(ed->Visible());
}

TEST(KelmListView, AnEditorOfThePagesOwnIsUsedThroughTheInterface)
{
    THost h(5);
    TKelmListView& lv = *h.lv;
    int made = 0;
    lv.CreateEditor = [&](TKelmListView& owner) -> TKelmLvEditor* {
        ++made;
        return new TKelmLvEdit(&owner);
    };
    lv.EditItem(lv.GetItem(1));
    lv.EditItem(lv.GetItem(1));  // already edited: nothing
    ASSERT_EQ(made, 1);
    lv.Editor()->SetText(L"Other");
    h.frame->SetFocus();
    EXPECT_EQ(lv.GetItem(1)->Caption, L"Other");
    lv.EditItem(lv.GetItem(3));
    EXPECT_EQ(made, 1) << "the editor is made once";
    h.frame->SetFocus();
}

TEST(KelmListView, ARightReleaseOpensThePopupMenuWithoutFocusingTheList)
{
    THost h(5);
    TKelmListView& lv = *h.lv;
    TKelmPopupMenu* menu = MakeTestMenu(&h);
    lv.SetPopupMenu(menu);
    h.frame->SetFocus();
    const RECT r = lv.GetItem(1)->ItemRect;
    const int x = r.left + 40, y = (r.top + r.bottom) / 2;
    SendMessageW(lv.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(lv.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    EXPECT_FALSE(lv.Focused()) << "a right press without right-button selection leaves the focus";
    EXPECT_FALSE(menu->Shown()) << "the menu waits for the release";
    SendMessageW(lv.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(x, y));
    EXPECT_TRUE(menu->Shown());
    EXPECT_FALSE(lv.GetItem(1)->Selected);
    menu->CloseMenu(true);
    // A freed menu leaves no link behind; the next right release shows nothing and does not crash.
    delete menu;
    EXPECT_EQ(lv.PopupMenu(), nullptr);
    SendMessageW(lv.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(x, y));
    SendMessageW(lv.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(x, y));
}

// ---- icon view and hints ----

TEST(KelmListView, IconViewWrapsCellsAndANarrowViewGivesEachItemItsOwnRow)
{
    THost h(6);
    TKelmListView& lv = *h.lv;
    lv.SetViewStyle(WvsIcon);
    lv.SetItemWidth(64);
    lv.SetItemheight(48);
    lv.Redraw();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lv.GetItem(i)->ItemRect.left, 2 + 66 * i) << i;
        EXPECT_EQ(lv.GetItem(i)->ItemRect.top, 2) << i;
    }
    EXPECT_EQ(lv.GetItem(0)->TextRect.left, 2 + lv.MarginText);
    lv.SetBounds(20, 20, 60, 400);
    lv.Redraw();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(lv.GetItem(i)->ItemRect.left, 2) << i;
        EXPECT_EQ(lv.GetItem(i)->ItemRect.top, 2 + 50 * i) << i;
    }
}

TEST(KelmListView, ACutSubItemShowsItsTextAsHintAndLeavingRestoresTheHint)
{
    THost h(5);
    TKelmListView& lv = *h.lv;
    lv.Hint = L"page hint";
    lv.ShowHint = true;
    lv.GetColumn(1)->Width = 40;
    lv.GetItem(1)->SubItems[0]->Caption = L"A size text much wider than forty pixels";
    lv.Redraw();
    TKelmLvSubitem* s = lv.GetItem(1)->SubItems[0];
    ASSERT_TRUE(s->Truncated);
    EXPECT_FALSE(lv.GetItem(2)->SubItems[0]->Truncated);
    lv.MouseMove(0, s->SubRect.left + 5, s->SubRect.top + 5);
    EXPECT_EQ(lv.Hint, s->Caption);
    const POINT other = h.Mid(3);
    lv.MouseMove(0, other.x, other.y);
    EXPECT_EQ(lv.Hint, L"page hint");
    // A page hint shown over a row goes back on leave.
    lv.ShowHintAt(L"from the page", POINT{10, 10});
    EXPECT_EQ(lv.Hint, L"from the page");
    lv.MouseLeave();
    EXPECT_EQ(lv.Hint, L"page hint");
    EXPECT_TRUE(lv.ShowHint);
}

// A click on a row that shows a hint of the page's ends the hint: the click may open a page that
// hides the list, and the hint would stay on the screen until the mouse moved again.
TEST(KelmListView, APressEndsTheHintShownOverTheList)
{
    THost h(5);
    TKelmListView& lv = *h.lv;
    lv.Hint = L"page hint";
    lv.OnItemMouseMove = [&](classlib::TObject*, TKelmLvItem* item, TShiftState, int x, int y) {
        if (item) lv.ShowHintAt(L"Opens the tool.", POINT{x + 12, y + 16});
    };
    const POINT p = h.Mid(2);
    testinput::MoveTo(lv, p);
    HWND hint = Application().HintWindow().Handle();
    ASSERT_TRUE(hint && IsWindowVisible(hint)) << "precondition: the hint is up over the row";
    bool clicked = false;
    lv.OnItemClick = [&](classlib::TObject*, TKelmLvItem*) {
        clicked = true;
        lv.SetVisible(false);   // the tool's page takes the list's place
    };
    testinput::Click(lv, p);
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(IsWindowVisible(hint)) << "the hint stayed on the screen";
    EXPECT_EQ(lv.Hint, L"page hint");
}

TEST(KelmListView, RightPressFocusesOnlyWithRightSelectAndHeaderCheckBoxesToggle)
{
    THost h(8);
    TKelmListView& lv = *h.lv;
    const POINT p = h.Mid(2);
    h.frame->SetFocus();
    SendMessageW(lv.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    SendMessageW(lv.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageW(lv.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_FALSE(lv.Focused());
    EXPECT_EQ(lv.GetSelCount(), 0);
    lv.SupportRightSelect = true;
    SendMessageW(lv.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    SendMessageW(lv.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_TRUE(lv.Focused());
    EXPECT_EQ(lv.FocusedItem(), lv.GetItem(2));
    // A header check box toggles on a release over it and reports the column.
    TKelmLvHeadItem* col = lv.GetColumn(0);
    col->ShowCheckBox = true;
    lv.Redraw();
    const RECT cr = col->CheckRect;
    ASSERT_FALSE(LvRectEmpty(cr));
    int reported = -1;
    lv.OnHeadCheckedEvent = [&](TObject*, TKelmLvHeadItem* c, int index) {
        EXPECT_EQ(c, col);
        reported = index;
    };
    lv.MouseMove(0, cr.left + 2, cr.top + 2);  // the column becomes hot
    lv.MouseMove(0, cr.left + 3, cr.top + 3);  // then its box
    lv.MouseDown(TMouseButton::mbLeft, ssLeft, cr.left + 3, cr.top + 3);
    lv.MouseUp(TMouseButton::mbLeft, 0, cr.left + 3, cr.top + 3);
    EXPECT_TRUE(col->Checked);
    EXPECT_EQ(reported, 0);
    EXPECT_EQ(col->SortArrow, 0) << "a check-box click is no header click";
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

TEST(KelmListView, PlainImageListDrawsItemImagesWithoutAnImagelist)
{
    THost h(3);
    auto* plain = new TImageList(&h, 16, 16);
    plain->Add(GreenSquare(16));
    h.lv->SetStdImageList(plain);
    h.lv->GetItem(0)->ImageIndex = 0;
    h.lv->Redraw();
    Pump();
    TKelmLvItem* it = h.lv->GetItem(0);
    EXPECT_EQ(it->ImageRect.right - it->ImageRect.left, 16);
    EXPECT_GE(GreenPixels(h.lv->Surface(), it->ItemRect), 16 * 16 - 8);
    EXPECT_EQ(GreenPixels(h.lv->Surface(), h.lv->GetItem(1)->ItemRect), 0);
    EXPECT_EQ(it->TextRect.left, h.lv->GetItem(1)->TextRect.left) << "every row keeps the image's room";
    const int withList = it->TextRect.left;
    h.lv->SetStdImageList(nullptr);
    h.lv->Redraw();
    Pump();
    EXPECT_EQ(withList, h.lv->GetItem(0)->TextRect.left + 16);
    h.lv->SetStdImageList(plain);
    delete plain;
    EXPECT_EQ(h.lv->StdImageList(), nullptr);
}
