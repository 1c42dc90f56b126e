// A release whose handler removes the row or node it was made on (a page that rebuilds its list, a
// delete mark): the control never touches the removed row again. The list's rows here live on pages
// of their own that become unreadable the moment a row is freed, so a read of a freed row stops the
// program. And a press after a handler rebuilt the rows still means the row under the pointer.
#include <gtest/gtest.h>
#include "Controls/Kelm/KelmListLook.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "KelmTestKit.h"
#include "tests/support/InputDriver.h"

using namespace classlib;
using namespace kelm;
using namespace kelmtest;
namespace ti = testinput;

namespace {

// A list row on a page of its own; freeing it makes the page unreadable instead of returning it.
class TGuardedRow : public TKelmLvItem {
public:
    static void* operator new(size_t size)
    {
        void* p = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void operator delete(void* p)
    {
        DWORD old = 0;
        VirtualProtect(p, sizeof(TGuardedRow), PAGE_NOACCESS, &old);
        ++freed;
    }
    static int freed;
};
int TGuardedRow::freed = 0;

class TListHost : public TKelmTestHost {
public:
    TListHost() : TKelmTestHost(500, 300)
    {
        lv = Add<TKelmListView>(10, 10, 460, 260);
        ApplyDefaultSkin(*lv, *new TKelmScrollStyle(this), *new TKelmScrollStyle(this));
        lv->SetViewStyle(WvsReport);
        lv->SetItemheight(22);
        lv->SetShowCheckBox(true);
        lv->AddColumn()->Width = 300;
        Refill(6);
        FinishLoading();
        Show();
        Pump(50);
    }
    void Refill(int rows)
    {
        lv->BeginUpdate();
        lv->Clear();
        for (int i = 0; i < rows; ++i) {
            auto* row = new TGuardedRow();
            row->Caption = L"Row " + std::to_wstring(i);
            lv->AppendItem(row);
        }
        lv->EndUpdate();
    }
    TKelmListView* lv;
};

}  // namespace

// Each way a release reaches a page: the handler rebuilds the list. The control neither hands the
// freed row on nor draws it; the rebuilt list is drawn.
TEST(KelmRelease, AListRowRemovedByTheReleaseHandlerIsNeverReadAgain)
{
    enum TWay { click, rightClick, checkBox, mouseUpOnly };
    for (TWay way : {click, rightClick, checkBox, mouseUpOnly}) {
        TListHost h;
        h.lv->SupportRightSelect = true;
        int handed = 0;
        auto rebuild = [&](TObject*, TKelmLvItem*) {
            ++handed;
            h.Refill(5);
        };
        if (way == checkBox) h.lv->OnItemCheck = rebuild;
        else if (way == mouseUpOnly)
            h.lv->OnItemMouseUP = [&](TObject*, TKelmLvItem* it, TShiftState, int, int) { rebuild(nullptr, it); };
        else h.lv->OnItemClick = rebuild;
        // After the row went, nothing more may be handed on for it.
        if (way == mouseUpOnly) h.lv->OnItemClick = [&](TObject*, TKelmLvItem*) { ++handed; };
        const int before = TGuardedRow::freed;
        if (way == checkBox) ti::Click(*h.lv, ti::RowCheckPoint(*h.lv, 2));
        else if (way == rightClick) ti::RightClick(*h.lv, ti::RowPoint(*h.lv, 2));
        else ti::Click(*h.lv, ti::RowPoint(*h.lv, 2));
        EXPECT_EQ(handed, 1) << way;
        EXPECT_EQ(TGuardedRow::freed - before, 6) << way;
        EXPECT_EQ(h.lv->GetItemCount(), 5) << way;
        // The list shows the rebuilt rows: five laid out.
        EXPECT_FALSE(LvRectEmpty(h.lv->GetItem(4)->ItemRect)) << way;
    }
}

// The first click of a double click rebuilds the list (as the registry page opens a row): the
// second press still finds the row under the pointer, and the double click reports it.
TEST(KelmRelease, ADoubleClickAfterTheFirstClickRebuiltTheListReportsTheRowUnderThePointer)
{
    TListHost h;
    std::vector<std::wstring> doubles;
    h.lv->OnItemClick = [&](TObject*, TKelmLvItem*) { h.Refill(6); };
    h.lv->OnItemDbClick = [&](TObject*, TKelmLvItem* it) { doubles.push_back(it->Caption); };
    ti::DoubleClick(*h.lv, ti::RowPoint(*h.lv, 3));
    EXPECT_EQ(doubles, std::vector<std::wstring>{L"Row 3"});
}

// The tree: a node's release handler that deletes it (the delete marks of the exclusion lists) and
// one that clears the tree. The tree draws itself anew and stays usable.
TEST(KelmRelease, ATreeNodeDeletedByTheReleaseHandlerIsNotDrawnAgain)
{
    for (bool clearAll : {false, true}) {
        TKelmTestHost host(400, 300);
        auto* tv = host.Add<TKelmTreeView>(10, 10, 360, 260);
        for (int i = 0; i < 4; ++i) tv->AddItem()->SetCaption(L"Node " + std::to_wstring(i));
        host.FinishLoading();
        host.Show();
        Pump(50);
        int ups = 0, clicks = 0;
        tv->OnItemMouseUp = [&](TObject*, TKelmTVItem* n, TMouseButton, TShiftState, int, int) {
            ++ups;
            if (clearAll) tv->Clear();
            else tv->DeleteItem(n);
        };
        tv->OnItemClick = [&](TObject*, TKelmTVItem*) { ++clicks; };
        ti::Click(*tv, ti::NodePoint(*tv, tv->GetItem(1)));
        EXPECT_EQ(ups, 1);
        EXPECT_EQ(clicks, 0) << "a deleted node is not handed on";
        EXPECT_EQ(tv->GetCount(), clearAll ? 0 : 3);
        if (!clearAll) {
            ti::Click(*tv, ti::NodePoint(*tv, tv->GetItem(1)));
            EXPECT_EQ(ups, 2);
        }
    }
}

// A right click on a node reports the right button to the handlers; OnItemClick fires for either
// button, so the settings trees ask which one it was.
TEST(KelmRelease, TheTreeTellsWhichButtonMadeTheRelease)
{
    TKelmTestHost host(400, 300);
    auto* tv = host.Add<TKelmTreeView>(10, 10, 360, 260);
    tv->AddItem()->SetCaption(L"Root");
    host.FinishLoading();
    host.Show();
    Pump(50);
    std::vector<TMouseButton> seen;
    tv->OnItemClick = [&](TObject*, TKelmTVItem*) { seen.push_back(tv->ReleasedButton()); };
    ti::RightClick(*tv, ti::NodePoint(*tv, tv->GetItem(0)));
    ti::Click(*tv, ti::NodePoint(*tv, tv->GetItem(0)));
    EXPECT_EQ(seen, (std::vector<TMouseButton>{TMouseButton::mbRight, TMouseButton::mbLeft}));
}
