/*
 * Lays out check or radio items in columns, paints them into a private buffer and turns mouse
 * input into hover, selection and check changes. Draw fills buffer_, runs LayoutAndDraw and then
 * the scroll bar, and copies the result to the target. The rectangles stored in the items during
 * that layout are what MouseMove and MouseUp test, so hits follow the last drawing. MouseMove sets
 * hot_, MouseDown copies it to pressed_, and MouseUp acts only when both still name the same item.
 * The mark size and the row count are cached and must be up to date before a layout.
 */
#include "Controls/Kelm/KelmCheckRadioGroup.h"
#include <algorithm>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmHostedParts.h"
#include "classlib/Forms.h"

namespace kelm {

namespace {
// Right and bottom edges are outside, so neighbouring cells never share a point and kNoRect, whose
// edges are all equal, contains none.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
constexpr RECT kNoRect{-1, -1, -1, -1};
}  // namespace

TKelmCheckRadioGroup::TKelmCheckRadioGroup(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 300, 120);
    ControlStyle &= ~classlib::csAcceptsControls;
    buffer_.DrawMode = classlib::TDrawMode::dmBlend;
    for (TBitmap32* b : {&ImgCheckBox, &ImgRadioBox, &ImgSelBox}) CopyImage(*b, TBitmap32());
}

TKelmCheckRadioGroup::~TKelmCheckRadioGroup() { Clear(); }

void TKelmCheckRadioGroup::CopyImage(TBitmap32& dst, const TBitmap32& src)
{
    dst.Assign(src);
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmCheckRadioGroup::SetImgCheckBox(const TBitmap32& b)
{
    CopyImage(ImgCheckBox, b);
    Redraw();
}

void TKelmCheckRadioGroup::SetImgRadioBox(const TBitmap32& b) { CopyImage(ImgRadioBox, b); }
void TKelmCheckRadioGroup::SetImgSelBox(const TBitmap32& b) { CopyImage(ImgSelBox, b); }

void TKelmCheckRadioGroup::SetCheckStateCount(int v)
{
    if (v >= 1 && v <= 8) checkStateCount_ = v;
}

void TKelmCheckRadioGroup::SetRadioItem(bool v)
{
    radioItem_ = v;
    UpdateCellSize();
    Redraw();
}

void TKelmCheckRadioGroup::SetItemWidth(int v)
{
    if (v == 0 || v == itemWidth_) return;
    itemWidth_ = v;
    Redraw();
}

void TKelmCheckRadioGroup::SetItemHeight(int v)
{
    if (v == 0 || v == itemHeight_) return;
    itemHeight_ = v;
    UpdateRows();
    Redraw();
}

#define KELM_STORE_REDRAW(field, v) \
    if ((v) == (field)) return;     \
    (field) = (v);                  \
    Redraw();
void TKelmCheckRadioGroup::SetItemOffSetX(int v) { KELM_STORE_REDRAW(offX_, v) }
void TKelmCheckRadioGroup::SetItemOffSety(int v) { KELM_STORE_REDRAW(offY_, v) }
void TKelmCheckRadioGroup::SetTextMargin(int v) { KELM_STORE_REDRAW(textMargin_, v) }
void TKelmCheckRadioGroup::SetBorderColor(TColor v) { KELM_STORE_REDRAW(borderColor_, v) }
void TKelmCheckRadioGroup::SetTransparent(bool v) { KELM_STORE_REDRAW(transparent_, v) }
#undef KELM_STORE_REDRAW

void TKelmCheckRadioGroup::SetItemMargin(int v)
{
    if (v == itemMargin_) return;
    itemMargin_ = v;
    UpdateRows();
    Redraw();
}

void TKelmCheckRadioGroup::SetImagelist(TKelmImgList* v)
{
    if (v == imageList_) return;
    // The list is a plain pointer, not a TStyleRef, so the free notification is moved by hand from
    // the old list to the new; Notification clears the pointer when the list is destroyed.
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = v;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TKelmCheckRadioGroup::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    fontStyle_.Removed(c);
    horStyle_.Removed(c);
    if (c == imageList_) imageList_ = nullptr;
}

TKelmCRItem* TKelmCheckRadioGroup::AddItem()
{
    auto* item = new TKelmCRItem();
    item->Group = this;
    items_.emplace_back(item);
    return item;
}

void TKelmCheckRadioGroup::Clear()
{
    while (!items_.empty()) items_.pop_back();
    hot_ = pressed_ = hotMark_ = nullptr;
}

void TKelmCheckRadioGroup::DeleteSelected()
{
    bool any = false;
    // Running from the back keeps the indexes still to be visited valid after an erase. The three
    // tracking pointers are compared before the erase, which frees the item they may point to.
    for (size_t i = items_.size(); i-- > 0;) {
        TKelmCRItem* it = items_[i].get();
        if (!it->Selected) continue;
        if (it == hot_) hot_ = nullptr;
        if (it == pressed_) pressed_ = nullptr;
        if (it == hotMark_) hotMark_ = nullptr;
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        any = true;
    }
    if (any) Redraw();
}

TKelmCRItem* TKelmCheckRadioGroup::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

void TKelmCheckRadioGroup::EndUpdate()
{
    updating_ = false;
    Redraw();
}

void TKelmCheckRadioGroup::Redraw()
{
    if (CanRedraw() && Root && !updating_) Root->ChildChanged(this);
}

// The check strip decides the size when it is set, else the radio strip. A strip 128 wide with 8
// states gives cells of 16; one 130 wide leaves both sizes 0, and DrawItem then draws no mark and
// leaves MarkRect empty.
void TKelmCheckRadioGroup::UpdateCellSize()
{
    cellW_ = cellH_ = 0;
    const int n = checkStateCount_;
    if ((ImgCheckBox.Empty() && ImgRadioBox.Empty()) || n < 1 || n > 8) return;
    const TBitmap32& strip = ImgCheckBox.Empty() ? ImgRadioBox : ImgCheckBox;
    if (strip.Width() % n != 0) return;
    cellW_ = strip.Width() / n;
    cellH_ = strip.Height();
}

// A control lower than one row still has one row per column: the items then run left to right
// (and no column count divides by zero).
void TKelmCheckRadioGroup::UpdateRows()
{
    const int pitch = itemHeight_ + itemMargin_;
    // With the default sizes the pitch is 22 + 2 = 24, so a height of 120 gives 5 rows. The result
    // is at least 1 because ColumnCount and LayoutAndDraw divide by it.
    rows_ = pitch > 0 ? std::max(1, Height() / pitch) : 1;
}

void TKelmCheckRadioGroup::Loaded()
{
    TKelmParentControl::Loaded();
    UpdateCellSize();
    UpdateRows();
}

void TKelmCheckRadioGroup::Resize()
{
    TKelmParentControl::Resize();
    buffer_.SetSize(Width(), Height());
    UpdateRows();
}

int TKelmCheckRadioGroup::ColumnCount() const
{
    int visible = 0;
    for (auto& it : items_) visible += it->Visible;
    // Rounds up: 11 visible items in 5 rows take 2 full columns and a third for the last one.
    return visible / rows_ + (visible % rows_ != 0 ? 1 : 0);
}

// Cells come in (unchecked, checked) pairs, and a state the strip is too short for falls through
// to the next test. With 4 cells an enabled, checked item that is pressed and hot skips pair 4 and
// shows pair 2, cell 3; with 8 cells it shows cell 5.
int TKelmCheckRadioGroup::MarkCell(const TKelmCRItem* it) const
{
    const int n = checkStateCount_;
    int pair;
    if (!it->Enabled && n == 8) pair = 6;
    else if (it == pressed_ && MousePressed && n > 5) pair = 4;
    else if (it == hot_ && MouseInControl && n > 3) pair = 2;
    else if (n > 1) pair = 0;
    else return -1;
    return pair + (it->Checked ? 1 : 0);
}

void TKelmCheckRadioGroup::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    if (buffer_.Width() != Width() || buffer_.Height() != Height()) buffer_.SetSize(Width(), Height());
    if (buffer_.Empty()) return;
    if (transparent_ && HasBackground()) {
        CopyPixels(buffer_, *Background, buffer_.BoundsRect());
    } else {
        buffer_.Clear(classlib::Color32(Color()));
    }
    // Items go first, the bar over them and the border last; UpdateScrollBar may also lay the
    // items out again, so it has to follow the first layout.
    LayoutAndDraw();
    UpdateScrollBar();
    if (borderColor_ != classlib::clNone) {
        TColor c = borderColor_;
        if (!Enabled() && fontStyle_.Get()) c = fontStyle_->FontDisable.Color();
        buffer_.FrameRectS(buffer_.BoundsRect(), classlib::Color32(c));
    }
    SetAlphaRect(buffer_, buffer_.BoundsRect(), Alpha());
    const RECT R = GetRootRect();
    buf.Draw(R.left, R.top, buffer_);
}

void TKelmCheckRadioGroup::LayoutAndDraw()
{
    if (items_.empty() || FirstIndex() > GetCount() - 1) return;
    int k = 0;
    for (int i = FirstIndex(); i < GetCount(); ++i) {
        TKelmCRItem* it = items_[static_cast<size_t>(i)].get();
        it->ItemRect = it->MarkRect = kNoRect;
        if (!it->Visible) continue;
        // k counts the visible items placed so far, so a hidden one leaves no gap. With 5 rows and
        // the defaults, k = 7 is column 1, row 2: left 2 + 60 = 62, top 2 * 22 + 2 = 46.
        const int left = GobleItemLeft + (k / rows_) * itemWidth_;
        if (left >= Width()) break;
        const int top = (k % rows_) * itemHeight_ + itemMargin_;
        it->ItemRect = RECT{left, top, left + itemWidth_, top + itemHeight_};
        ++k;
        if (left >= GobleItemLeft && left < Width() - 2) DrawItem(it);
    }
}

void TKelmCheckRadioGroup::DrawItem(TKelmCRItem* it)
{
    const RECT R = it->ItemRect;
    const int h = R.bottom - R.top;
    buffer_.Canvas().Font = Font();
    if (OnBeforeDrawItem) OnBeforeDrawItem(this, buffer_, it);
    if (it->Selected && SelectColor != classlib::clNone) buffer_.FillRectS(R, classlib::Color32(SelectColor));
    int x = R.left;
    const TFont* font = &Font();
    if (cellW_ != 0) {
        const int top = R.top + (h - cellH_) / 2 + offY_;
        it->MarkRect = RECT{R.left + offX_ + 2, top, R.left + offX_ + 2 + cellW_, top + cellH_};
        const int cell = MarkCell(it);
        if (TKelmFontStyle* fs = fontStyle_.Get()) {
            // Rounds the cell down to its pair, so the font follows the same state as the mark:
            // cell 5 gives pair 4 and FontDown; no cell gives FontNormal.
            const int pair = cell < 0 ? 0 : cell / 2 * 2;
            font = pair == 6 ? &fs->FontDisable : pair == 4 ? &fs->FontDown : pair == 2 ? &fs->FontOver : &fs->FontNormal;
        }
        if (cell >= 0) {
            DrawStripCell(buffer_, ImgCheckBox, checkStateCount_, cell, it->MarkRect);
            x = it->MarkRect.right;
        }
    }
    if (imageList_ && it->ImageIndex >= 0 && it->ImageIndex < imageList_->GetCount()) {
        imageList_->DrawTo(buffer_, x + 2, R.top + (h - imageList_->ImgHeight) / 2, it->ImageIndex, it->Enabled);
        // x is the running left edge. For an item at 62 with a 16 wide mark it is 80; a picture 16
        // wide is drawn at 82 and moves it to 98, and the caption starts at 100.
        x += 2 + imageList_->ImgWidth;
    }
    if (!it->Caption.empty()) {
        const SIZE ext = TextExtentOf(font, it->Caption);
        const int top = R.top + (h - ext.cy) / 2 + offY_;
        DrawTextOnBmp32(buffer_, font, RECT{x + textMargin_, top, R.right, top + ext.cy}, it->Caption,
                        tfLeft | tfEndEllipsis);
    }
    if (OnAfterDrawItem) OnAfterDrawItem(this, buffer_, it);
}

void TKelmCheckRadioGroup::UpdateScrollBar()
{
    const int columns = items_.empty() ? 0 : ColumnCount();
    const int page = (Width() - 4) / std::max(1, itemWidth_ + itemMargin_);
    if (!items_.empty() && page < columns) {
        if (!bar_) {
            if (!horStyle_.Get()) return;
            bar_ = CreateHostedBar(*this, *horStyle_.Get(), skHor, [this](int pos) {
                firstColumn_ = std::max(0, pos);
                Redraw();
            }, [this] { Redraw(); });
        }
        const int b = borderColor_ != classlib::clNone ? 1 : 0;
        bar_->SetBounds(b, Height() - bar_->Height() - b, Width() - 2 * b, bar_->Height());
        bar_->SetVisible(true);
        bar_->SetMin(0);
        bar_->SetMax(columns - 1);
        bar_->SetPageSize(page);
        bar_->DrawTo(buffer_);
    } else if (bar_ && bar_->Visible()) {
        bar_->SetVisible(false);
        bar_->SetPosition(0);
        // The items were already laid out from the old first column in this Draw, so the buffer is
        // cleared and filled again from column 0.
        if (firstColumn_ != 0) {
            firstColumn_ = 0;
            buffer_.Clear(classlib::Color32(Color()));
            LayoutAndDraw();
        }
    }
}

void TKelmCheckRadioGroup::HideHint()
{
    Hint.clear();
    ShowHint = false;
    classlib::Application().CancelHint();
}

void TKelmCheckRadioGroup::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    if (items_.empty() || FirstIndex() > GetCount() - 1) return;
    TKelmCRItem* found = nullptr;
    for (int i = FirstIndex(); i < GetCount(); ++i) {
        TKelmCRItem* it = items_[static_cast<size_t>(i)].get();
        if (!it->Visible) continue;
        if (it->ItemRect.left >= Width()) break;
        if (it->Enabled) {
            const bool onMark = Inside(it->MarkRect, x, y);
            if (onMark) hotMark_ = it;
            else if (hotMark_ == it) hotMark_ = nullptr;
        }
        if (Inside(it->ItemRect, x, y)) {
            found = it;
            break;
        }
        // Items passed on the way to the pointer's item lose hot_ here; if the search stops before
        // the old hot item, the found one replaces it below.
        if (it == hot_) {
            hot_ = nullptr;
            HideHint();
            Redraw();
        }
    }
    if (!found) return;
    if (found != hot_) {
        hot_ = found;
        if (ShowItemHint && !found->HintText.empty()) {
            Hint = found->HintText;
            ShowHint = true;
            if (HandleAllocated()) classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), Hint);
        }
        Redraw();
        if (OnItemEnter) OnItemEnter(this, found);
    }
    bool handled = false;
    if (OnItemMouseMove) OnItemMouseMove(this, buffer_, found, x, y, handled);
}

bool TKelmCheckRadioGroup::ClearSelection()
{
    bool any = false;
    for (auto& it : items_) {
        any |= it->Selected;
        it->Selected = false;
    }
    return any;
}

void TKelmCheckRadioGroup::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseDown(b, s, x, y);
    // The press goes to the item MouseMove last marked hot, not to one searched for at x, y; with
    // none, the selection is dropped and OnItemSelect gets nullptr.
    if (!hot_) {
        if (ClearSelection()) Redraw();
        if (OnItemSelect) OnItemSelect(this, nullptr);
        return;
    }
    pressed_ = hot_;
    bool handled = false;
    if (OnItemMouseDown) OnItemMouseDown(this, buffer_, pressed_, x, y, handled);
    // A handler that sets handled keeps the selection as it was, but pressed_ stays set and
    // MouseUp still runs for the item.
    if (!handled) {
        if (!(MultiSelect && (s & classlib::ssCtrl))) ClearSelection();
        pressed_->Selected = true;
        if (OnItemSelect) OnItemSelect(this, pressed_);
    }
    Redraw();
}

void TKelmCheckRadioGroup::ToggleCheck(TKelmCRItem* it)
{
    if (!radioItem_) {
        it->Checked = !it->Checked;
        return;
    }
    // A checked radio item ignores the click, so clicking can't leave the group without a check;
    // otherwise all items, hidden ones too, are cleared before this one is set.
    if (it->Checked) return;
    for (auto& o : items_) o->Checked = false;
    it->Checked = true;
}

void TKelmCheckRadioGroup::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (!pressed_) return;
    TKelmCRItem* it = pressed_;
    if (it == hot_) {
        bool handled = false;
        if (OnItemMouseUP) OnItemMouseUP(this, buffer_, it, x, y, handled);
        if (!handled) {
            // The mark changes the check, the rest of the item raises OnItemClick; the left and
            // right button events follow in both cases.
            if (Inside(it->MarkRect, x, y)) ToggleCheck(it);
            else if (OnItemClick) OnItemClick(this, it);
            if (b == TMouseButton::mbLeft && OnItemLeftClick) OnItemLeftClick(this, it);
            if (b == TMouseButton::mbRight && OnItemRightClick) OnItemRightClick(this, it);
        }
    }
    pressed_ = nullptr;
    Redraw();
}

void TKelmCheckRadioGroup::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    if (hot_) {
        // pressed_ is kept, so a press still counts if MouseMove makes the same item hot again
        // before the release.
        hot_ = hotMark_ = nullptr;
        Redraw();
    }
    HideHint();
}

}  // namespace kelm
