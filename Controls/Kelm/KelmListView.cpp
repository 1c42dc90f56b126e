// Data model, update lock and sorting of the list view; drawing and input are in
// KelmListViewDraw.cpp and KelmListViewInput.cpp.
#include "Controls/Kelm/KelmListView.h"
#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPopupMenu.h"

namespace kelm {

namespace {
// Every skin setter goes through this copy, so a list's images stay independent objects that the
// destructor frees with the list.
void SkinImage(TBitmap32& dst, const TBitmap32& src)
{
    // A caller may pass the list's own public bitmap back in; there is then nothing to copy.
    if (&dst == &src) return;
    dst.Assign(src);
    // The modes are set after the copy, so the skin ends up blending and merging however the
    // source was set.
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}
}  // namespace

// A rectangle that was never laid out needs no test of its own: with all sides at -1, right <=
// left already holds.
bool LvRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

int StripCellWidth(const TBitmap32& img, int count, int lo, int hi)
{
    // The range test stands before the modulo, so with lo at 1 or more a count of 0 never reaches
    // the division. A strip 88 wide with 4 cells gives 22; one 90 wide leaves a remainder of 2 and
    // gives 0.
    if (img.Empty() || count < lo || count > hi || img.Width() % count != 0) return 0;
    return img.Width() / count;
}

// ---- sub-items and items ----

void TKelmLvSubitem::SetCaption(const std::wstring& v)
{
    if (v == Caption) return;
    Caption = v;
    // A sub-item can be filled before it is added to an item, and an item before it joins a list;
    // until both links exist there is nothing to redraw.
    if (Item && Item->ListView) Item->ListView->Redraw();
}

TKelmLvItem::~TKelmLvItem()
{
    for (size_t i = SubItems.size(); i-- > 0;) delete SubItems[i];
    SubItems.clear();
}

void TKelmLvItem::SetCaption(const std::wstring& v)
{
    if (v == Caption) return;
    Caption = v;
    if (ListView) ListView->Redraw();
}

void TKelmLvItem::SetChecked(bool v)
{
    if (v == Checked) return;
    Checked = v;
    if (ListView) ListView->Redraw();
}

void TKelmLvItem::SetSelected(bool v)
{
    if (v == Selected) return;
    Selected = v;
    if (ListView) ListView->Redraw();
}

void TKelmLvItem::SetImageIndex(int v)
{
    if (v == ImageIndex) return;
    ImageIndex = v;
    if (ListView) ListView->Redraw();
}

void TKelmLvItem::SetVisible(bool v)
{
    if (v == Visible) return;
    Visible = v;
    if (ListView) {
        // Hiding or showing an item changes the row layout. BeginUpdate clears this flag, and
        // EndUpdate scrolls back to the top when it finds it set.
        ListView->relayout_ = true;
        ListView->Redraw();
    }
}

void TKelmLvItem::AddSubItem(TKelmLvSubitem* s)
{
    if (!s) return;
    // The item's destructor deletes what is added here, so a sub-item must be added once and to
    // one item only.
    s->Item = this;
    SubItems.push_back(s);
    if (ListView) ListView->Redraw();
}

TKelmLvSubitem* TKelmLvItem::GetSubItem(int i) const
{
    return i >= 0 && i < GetSubItemCount() ? SubItems[static_cast<size_t>(i)] : nullptr;
}

// ---- list view ----

TKelmListView::TKelmListView(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 200, 150);
    SetParentColor(false);
    SetColor(classlib::clWhite);
    TabStop = true;
    SupportMouseOverDown = false;
    for (TBitmap32* b : {&ImgBack, &Imgitem, &ImgCheck, &ImgSelBox, &ImgHeader, &ImgHeaderSplit, &ImgHeaderArrow}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
    surface_.DrawMode = classlib::TDrawMode::dmBlend;
    surface_.CombineMode = classlib::TCombineMode::cmMerge;
    backCache_.DrawMode = classlib::TDrawMode::dmBlend;
    backCache_.CombineMode = classlib::TCombineMode::cmMerge;
    // Only the factory is stored here; no editor exists until it is called, so a page can replace
    // it first.
    CreateEditor = [](TKelmListView& lv) -> TKelmLvEditor* { return new TKelmLvEdit(&lv); };
    ComputeHeaderRect();
}

TKelmListView::~TKelmListView()
{
    // The editor's focus callback is cut first, so that losing focus during the teardown cannot
    // call back into a half-destroyed list.
    if (editor_) editor_->OnLostFocus = nullptr;
    edited_ = nullptr;
    // Clear still runs OnItemDataDelete for each item, so data attached to items can be released
    // when the control is destroyed.
    Clear();
    ClearColumns();
}

void TKelmListView::SetPopupMenu(TKelmPopupMenu* m) { popupMenu_.Set(m); }

void TKelmListView::SetImgBack(const TBitmap32& b) { SkinImage(ImgBack, b); backCache_.SetSize(0, 0); }
void TKelmListView::SetImgitem(const TBitmap32& b) { SkinImage(Imgitem, b); }
void TKelmListView::SetImgCheck(const TBitmap32& b) { SkinImage(ImgCheck, b); }
void TKelmListView::SetImgSelBox(const TBitmap32& b) { SkinImage(ImgSelBox, b); }
void TKelmListView::SetImgHeader(const TBitmap32& b) { SkinImage(ImgHeader, b); }
void TKelmListView::SetImgHeaderSplit(const TBitmap32& b) { SkinImage(ImgHeaderSplit, b); }
void TKelmListView::SetImgHeaderArrow(const TBitmap32& b) { SkinImage(ImgHeaderArrow, b); }

void TKelmListView::SetHeaderStateCount(int v)
{
    headerStateCount_ = v;
    // The cell width depends on the count, so it is renewed before the redraw. A count outside 1
    // to 4, or one that does not divide the strip, gives 0.
    headCell_ = StripCellWidth(ImgHeader, headerStateCount_);
    Redraw();
}

void TKelmListView::SetHeaderSplitStateCount(int v)
{
    headerSplitStateCount_ = v;
    splitCell_ = StripCellWidth(ImgHeaderSplit, headerSplitStateCount_);
    Redraw();
}

void TKelmListView::SetBorderColor(TColor c)
{
    if (c == borderColor_) return;
    borderColor_ = c;
    // Switching to or from clNone changes the inset between 1 and 0, which moves the header.
    ComputeHeaderRect();
    Redraw();
}

void TKelmListView::SetFontStyle(TKelmFontStyle* s)
{
    fontStyle_.Set(s);
    Redraw();
}

void TKelmListView::SetViewStyle(TKelmListViewStyle v)
{
    if (v == viewStyle_) return;
    viewStyle_ = v;
    usableWidth_ = 0;
    // The header rectangle comes first because ComputePageHeight reads its bottom edge.
    ComputeHeaderRect();
    ComputeContentHeight();
    ComputePageHeight();
    Redraw();
}

void TKelmListView::SetItemheight(int v)
{
    if (v < 1 || v == itemHeight_) return;
    itemHeight_ = v;
    ComputeHeaderRect();
    Redraw();
}

void TKelmListView::SetItemWidth(int v)
{
    // Widths below 1 are refused because the icon layout divides by the item width plus
    // MarginItem.
    if (v < 1 || v == itemWidth_) return;
    itemWidth_ = v;
    usableWidth_ = 0;
    Redraw();
}

void TKelmListView::SetHeaderHeight(int v)
{
    if (v == headerHeight_) return;
    headerHeight_ = v;
    ComputeHeaderRect();
    Redraw();
}

void TKelmListView::SetShowCheckBox(bool v)
{
    if (v == showCheckBox_) return;
    showCheckBox_ = v;
    Redraw();
}

void TKelmListView::SetTransparent(bool v)
{
    if (v == transparent_) return;
    transparent_ = v;
    Redraw();
}

void TKelmListView::SetStdImageList(classlib::TImageList* l)
{
    stdImageList_.Set(l);
    Redraw();
}

void TKelmListView::SetImagelist(TKelmImgList* l)
{
    imageList_.Set(l);
    Redraw();
}

void TKelmListView::SetHeadImglist(TKelmImgList* l)
{
    headImageList_.Set(l);
    Redraw();
}

void TKelmListView::SetVerScrollStyle(TKelmScrollStyle* s)
{
    verStyle_.Set(s);
    Redraw();
}

void TKelmListView::SetHorScrollStyle(TKelmScrollStyle* s)
{
    horStyle_.Set(s);
    Redraw();
}

void TKelmListView::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    // The comparison has to precede the Removed calls, which act on the same references.
    bool hit = c == fontStyle_.Get() || c == imageList_.Get() || c == headImageList_.Get() || c == verStyle_.Get() ||
               c == horStyle_.Get() || c == popupMenu_.Get();
    fontStyle_.Removed(c);
    imageList_.Removed(c);
    headImageList_.Removed(c);
    stdImageList_.Removed(c);
    verStyle_.Removed(c);
    horStyle_.Removed(c);
    popupMenu_.Removed(c);
    // The bar is already being removed by whoever deletes it, so only the pointer is dropped here.
    if (c == vbar_) vbar_ = nullptr;
    if (c == hbar_) hbar_ = nullptr;
    if (editor_ && c == editor_->Control()) editor_ = nullptr;
    if (hit && !IsDestroying()) Redraw();
}

void TKelmListView::ComputeCells()
{
    itemCell_ = StripCellWidth(Imgitem, ItemStateCount);
    checkCell_ = StripCellWidth(ImgCheck, CheckStateCount);
    headCell_ = StripCellWidth(ImgHeader, headerStateCount_);
    splitCell_ = StripCellWidth(ImgHeaderSplit, headerSplitStateCount_);
    // The arrow strip has exactly two cells, matching SortArrow values 1 and 2: a width of 16
    // gives 8, an odd width gives 0.
    arrowCell_ = ImgHeaderArrow.Empty() || ImgHeaderArrow.Width() % 2 != 0 ? 0 : ImgHeaderArrow.Width() / 2;
}

void TKelmListView::Loaded()
{
    if (!IsDesigning()) {
        surface_.SetSize(Width(), Height());
        ComputeCells();
        ComputeHeaderRect();
        ComputeContentHeight();
        ComputePageHeight();
    }
    TKelmParentControl::Loaded();
}

void TKelmListView::ComputeHeaderRect()
{
    // With a border, a control 200 wide and a header of 22, this gives left 1, top 1, right 199,
    // bottom 23.
    const int b = Inset();
    if (viewStyle_ == WvsReport) headerRect_ = RECT{b, b, Width() - b, b + headerHeight_};
    else headerRect_ = RECT{0, 0, 0, 0};
}

int TKelmListView::RowHeight(TKelmLvItem* item, int index)
{
    // The handler receives the common height and may overwrite it; without a handler the common
    // height stands.
    int h = itemHeight_;
    if (OnMeasureItem) OnMeasureItem(this, item, index, h);
    return h;
}

void TKelmListView::ComputeContentHeight()
{
    if (items_.empty()) {
        contentHeight_ = 0;
        return;
    }
    if (viewStyle_ == WvsIcon) {
        int aleft = 0, atop = 0;
        if (OnItemsDrawOffSet) OnItemsDrawOffSet(this, aleft, atop);
        // With width 200, margin 2, no offset and no scroll style, 198 is usable. Cells of 32 plus
        // 2 fit 5 times, so 12 items take (12 + 4) / 5 = 3 rows and the content is 3 * 34 = 102
        // high.
        usableWidth_ = Width() - MarginItem - aleft;
        // The vertical bar's width is set aside whenever a style is assigned, whether or not the
        // bar shows, so the column count does not change when it appears.
        if (TKelmScrollStyle* st = verStyle_.Get()) usableWidth_ -= StripCellWidth(st->ImgBack, st->BackStateCount, 1, 3);
        // At least one column is kept, so a control narrower than a cell does not cause a division
        // by zero below.
        const int cols = std::max(1, usableWidth_ / (itemWidth_ + MarginItem));
        const int rows = (GetItemCount() + cols - 1) / cols;
        contentHeight_ = rows * (MarginItem + itemHeight_);
        return;
    }
    int h = aTop_;
    if (!OnMeasureItem) {
        // Every row has the same height: only the visible ones are counted (every paint does this).
        int visible = 0;
        for (const TKelmLvItem* it : items_) visible += it->Visible ? 1 : 0;
        h += visible * (itemHeight_ + MarginItem);
    } else {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->Visible) h += RowHeight(items_[i], static_cast<int>(i)) + MarginItem;
    }
    if (hbar_ && hbar_->Visible()) h += hbar_->Height();
    contentHeight_ = h;
}

void TKelmListView::ComputePageHeight()
{
    int h = Height() - Inset();
    if (viewStyle_ == WvsReport) {
        // The header's bottom already includes the top inset. With height 150, a border and a
        // header of 22, the page is 150 - 1 - 23 = 126.
        h -= headerRect_.bottom;
        if (hbar_ && hbar_->Visible()) h -= hbar_->Height();
    }
    pageHeight_ = h;
}

// ---- items and columns ----

TKelmLvItem* TKelmListView::AddItem()
{
    // Unlike AppendItem, this does not redraw; the new item is still blank and its setters ask for
    // a redraw as the caller fills it.
    auto* it = new TKelmLvItem();
    it->ListView = this;
    items_.push_back(it);
    return it;
}

void TKelmListView::AppendItem(TKelmLvItem* item)
{
    if (!item) return;
    // The list owns the item from here on and deletes it in DeleteItem or Clear, so it must not be
    // in a list already.
    item->ListView = this;
    items_.push_back(item);
    Redraw();
}

TKelmLvHeadItem* TKelmListView::AddColumn()
{
    auto* c = new TKelmLvHeadItem();
    c->ListView = this;
    columns_.push_back(c);
    return c;
}

void TKelmListView::AppendColumn(TKelmLvHeadItem* column)
{
    if (!column) return;
    column->ListView = this;
    columns_.push_back(column);
    Redraw();
}

int TKelmListView::IndexOf(const TKelmLvItem* item) const
{
    if (!item) return -1;
    // The pointer is only compared, never read, and the search is linear in the number of items.
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TKelmListView::ForgetItem(const TKelmLvItem* item)
{
    for (TKelmLvItem** ref : {&focused_, &hot_, &pressed_, &hotCheck_, &pressedCheck_, &edited_, &anchor_, &rangeEnd_,
                              &dropTarget_, &dragged_, &released_})
        if (*ref == item) *ref = nullptr;
}

void TKelmListView::ForgetAllItems()
{
    // This list must match the one in ForgetItem: an item reference added to the class but left
    // out here would dangle after a delete.
    for (TKelmLvItem** ref : {&focused_, &hot_, &pressed_, &hotCheck_, &pressedCheck_, &edited_, &anchor_, &rangeEnd_,
                              &dropTarget_, &dragged_, &released_})
        *ref = nullptr;
}

void TKelmListView::ForgetColumns()
{
    hotCol_ = pressedCol_ = hotSplit_ = resizeCol_ = hotHeadCheck_ = pressedHeadCheck_ = nullptr;
}

void TKelmListView::DeleteItem(TKelmLvItem* item)
{
    const int i = IndexOf(item);
    // An item that is null or not in this list is left alone, neither deleted nor reported.
    if (i < 0) return;
    // Every reference to the item goes before any handler runs, so no handler reaches a freed item.
    // The whole set of item references is dropped as well: the focus moves to the selection.
    ForgetAllItems();
    // The item leaves the list before the handler runs but is freed after it, so the handler can
    // still read the item while the count already excludes it.
    items_.erase(items_.begin() + i);
    if (OnItemDataDelete) OnItemDataDelete(this, item);
    delete item;
    // During an update the height is left to EndUpdate, which saves a pass over the items for each
    // deletion.
    if (!updating_) ComputeContentHeight();
    Redraw();
}

void TKelmListView::FreeBars()
{
    delete vbar_;
    vbar_ = nullptr;
    delete hbar_;
    hbar_ = nullptr;
}

void TKelmListView::Clear()
{
    // The references are forgotten first, so a data-delete handler never meets a freed item
    // through the hot, focused or pressed item while the list is emptied.
    ForgetAllItems();
    while (!items_.empty()) {
        TKelmLvItem* it = items_.back();
        // Here, unlike in DeleteItem, the item is still the last one in the list while its handler
        // runs.
        if (OnItemDataDelete) OnItemDataDelete(this, it);
        items_.pop_back();
        delete it;
    }
    // The bars go along with the items and the offsets return to 0, so the next fill starts
    // unscrolled.
    FreeBars();
    vOffset_ = 0;
    hOffset_ = 0;
    contentHeight_ = 0;
    firstIndex_ = -1;
    lastIndex_ = -1;
}

void TKelmListView::ClearColumns()
{
    // Hover, press and resize references point into the columns, so they are dropped before the
    // columns are freed.
    ForgetColumns();
    for (size_t i = columns_.size(); i-- > 0;) delete columns_[i];
    columns_.clear();
}

TKelmLvItem* TKelmListView::GetItem(int i) const
{
    return i >= 0 && i < GetItemCount() ? items_[static_cast<size_t>(i)] : nullptr;
}

TKelmLvHeadItem* TKelmListView::GetColumn(int i) const
{
    return i >= 0 && i < GetColumnCount() ? columns_[static_cast<size_t>(i)] : nullptr;
}

TKelmLvItem* TKelmListView::GetSelected() const
{
    // The focused item wins without a look at its Selected flag; only when nothing has focus does
    // the first selected item count.
    if (focused_) return focused_;
    for (TKelmLvItem* it : items_)
        if (it->Selected) return it;
    return nullptr;
}

int TKelmListView::GetSelCount() const
{
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [](const TKelmLvItem* it) { return it->Selected; }));
}

void TKelmListView::ClearSelection()
{
    for (TKelmLvItem* it : items_) {
        if (!it->Selected) continue;
        // The field is written directly because SetSelected would ask for a redraw of the whole
        // list; this repaints just the rows that change. No selection event is raised here.
        it->Selected = false;
        RedrawItem(it, true);
    }
}

void TKelmListView::Sort(const TKelmLvCompare& compare)
{
    if (items_.size() < 2 || !compare) return;
    std::vector<TKelmLvItem*>& a = items_;
    // Hoare partitioning round the middle item; not stable.
    std::function<void(int, int)> qs = [&](int l, int r) {
        // Declared outside the loop body because the outer loop's condition reads it.
        int i;
        do {
            i = l;
            int j = r;
            // The pivot is held as a pointer, so it stays the same item when swaps move it. For 3,
            // 1, 2 the pivot is 1: the first pass swaps to 1, 3, 2, and the second pass, over the
            // last two with pivot 3, gives 1, 2, 3.
            TKelmLvItem* p = a[static_cast<size_t>((l + r) / 2)];
            do {
                while (compare(a[static_cast<size_t>(i)], p) < 0) ++i;
                while (compare(a[static_cast<size_t>(j)], p) > 0) --j;
                // The scans stop on items equal to the pivot, which keeps them inside the range.
                // This relies on the comparison returning 0 for an item against itself and being
                // consistent in its order.
                if (i <= j) {
                    if (i != j) std::swap(a[static_cast<size_t>(i)], a[static_cast<size_t>(j)]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            // The left part is sorted by recursion, while the right part is handled by moving l up
            // and looping again with the same r.
            if (l < j) qs(l, j);
            l = i;
        } while (i < r);
    };
    // Both bounds are inclusive. Item references such as the focus are pointers, so they still
    // name the same items after the sort.
    qs(0, static_cast<int>(a.size()) - 1);
    Redraw();
}

void TKelmListView::BeginUpdate()
{
    // This is a flag, not a counter: with nested pairs, the first EndUpdate already ends the
    // update.
    updating_ = true;
    relayout_ = false;
}

void TKelmListView::EndUpdate()
{
    // Cleared first, because Redraw does nothing while it is set.
    updating_ = false;
    ComputeContentHeight();
    if (relayout_) {
        relayout_ = false;
        // The offset and the bar's position are reset together so that they agree.
        vOffset_ = 0;
        if (vbar_) vbar_->SetPosition(0);
    }
    // A bar that shows during the drawing is laid out and painted with the rows in that same
    // drawing (Draw paints once more with the new layout): nothing to draw again here.
    Redraw();
}

void TKelmListView::Redraw()
{
    // Setters may call this freely: before the control has a root, or during an update, the
    // request is simply dropped, and EndUpdate makes one of its own.
    if (!CanRedraw() || updating_ || !Root) return;
    Root->ChildChanged(this);
}

}  // namespace kelm
