// Mouse, wheel and keyboard input of the list view: hot tracking, clicks and selection with Ctrl,
// Shift and the rubber band, header clicks with the sort-arrow cycle and column resizing, hints
// for cut-off texts, drag reordering and in-place caption editing.
#include <algorithm>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPopupMenu.h"

namespace kelm {

namespace {
bool In(const RECT& r, int x, int y) { return !LvRectEmpty(r) && x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

TKelmLvItem* TKelmListView::ItemAt(int x, int y) const
{
    if (firstIndex_ < 0) return nullptr;
    for (int i = firstIndex_; i <= lastIndex_ && i < GetItemCount(); ++i) {
        TKelmLvItem* it = items_[static_cast<size_t>(i)];
        if (it->Visible && it->Enabled && In(it->ItemRect, x, y)) return it;
    }
    return nullptr;
}

void TKelmListView::HotFromPoint(int x, int y)
{
    // Rows rebuilt since the pointer last moved (a click's handler refilled the list) leave no hot
    // row; a press still means the row under the pointer.
    if (hot_ || (Report() && In(headerRect_, x, y))) return;
    hot_ = ItemAt(x, y);
    if (hot_ && showCheckBox_ && In(hot_->CheckRect, x, y)) hotCheck_ = hot_;
}

// ---- hints ----

void TKelmListView::ShowHintAt(const std::wstring& text, POINT point)
{
    if (text == Hint) return;
    if (!pageHintShown_ && !autoHintShown_) {
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
    }
    pageHintShown_ = true;
    Hint = text;
    ShowHint = true;
    classlib::Application().ActivateHint(ClientToScreen(point), text);
}

void TKelmListView::RestoreHint()
{
    if (!pageHintShown_) return;
    pageHintShown_ = false;
    if (!autoHintShown_) {
        Hint = savedHint_;
        ShowHint = savedShowHint_;
    }
    classlib::Application().CancelHint();
}

void TKelmListView::CancelTextHint()
{
    if (!autoHintShown_) return;
    autoHintShown_ = false;
    if (!pageHintShown_) {
        Hint = savedHint_;
        ShowHint = savedShowHint_;
    }
    classlib::Application().CancelHint();
}

void TKelmListView::ShowAutoHint(const std::wstring& text, int x, int y)
{
    if (autoHintShown_ && Hint == text) return;
    if (!autoHintShown_ && !pageHintShown_) {
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
    }
    autoHintShown_ = true;
    Hint = text;
    ShowHint = true;
    classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), text);
}

void TKelmListView::AutoTextHint(TKelmLvItem* it, int x, int y)
{
    if (!ShowHint && !autoHintShown_) return;
    const TFont& f = ItemFont(it);
    if (!Report()) {
        if (In(it->ItemRect, x, y)) {
            const int rowW = it->ItemRect.right - it->ItemRect.left;
            if (TextExtentOf(&f, it->Caption).cx > rowW) ShowAutoHint(it->Caption, x, y);
            else CancelTextHint();
        } else if (Hint == it->Caption) {
            CancelTextHint();
        }
        return;
    }
    if (In(it->TextRect, x, y)) {
        const int w = it->TextRect.right - it->TextRect.left;
        if (TextExtentOf(&f, it->Caption).cx > w) {
            ShowAutoHint(it->Caption, x, y);
            return;
        }
    }
    for (TKelmLvSubitem* s : it->SubItems) {
        if (s->Truncated && In(s->SubRect, x, y)) {
            ShowAutoHint(s->Caption, x, y);
            return;
        }
    }
    if (autoHintShown_) CancelTextHint();
}

void TKelmListView::FocusScrollBar()
{
    if (vbar_ && vbar_->Visible() && !vbar_->Focused() && Enabled()) vbar_->SetFocus();
}

// ---- selection ----

void TKelmListView::SelectChange(TKelmLvItem* it)
{
    selChanged_ = true;
    if (OnItemSelectChange) OnItemSelectChange(this, it);
}

void TKelmListView::DeselectAll(bool events)
{
    for (TKelmLvItem* it : items_) {
        if (!it->Selected) continue;
        it->Selected = false;
        if (events) SelectChange(it);
        else selChanged_ = true;
    }
}

void TKelmListView::ClickSelect(TKelmLvItem* it, TShiftState s)
{
    auto select = [&](TKelmLvItem* x) {
        if (x->Selected) return;
        x->Selected = true;
        SelectChange(x);
    };
    if (!MultiSelect) {
        for (TKelmLvItem* o : items_)
            if (o != it && o->Selected) {
                o->Selected = false;
                SelectChange(o);
            }
        select(it);
        return;
    }
    if (s & classlib::ssCtrl) {
        if (!it->Selected) selChanged_ = true;
        it->Selected = true;
        return;
    }
    if (s & classlib::ssShift) {
        if (!anchor_) {
            anchor_ = focused_ ? focused_ : nullptr;
            if (!anchor_)
                for (TKelmLvItem* o : items_)
                    if (o->Selected) {
                        anchor_ = o;
                        break;
                    }
        }
        if (!anchor_) {
            anchor_ = it;
            select(it);
            return;
        }
        if (it == anchor_) {
            DeselectAll(true);
            anchor_ = it;
            select(it);
            rangeEnd_ = nullptr;
            return;
        }
        rangeEnd_ = it;
        select(it);
        int a = IndexOf(anchor_), b = IndexOf(it);
        if (a > b) std::swap(a, b);
        BeginUpdate();
        for (int i = 0; i < GetItemCount(); ++i) {
            TKelmLvItem* o = items_[static_cast<size_t>(i)];
            const bool want = i >= a && i <= b;
            if (o->Selected == want) continue;
            o->Selected = want;
            SelectChange(o);
        }
        EndUpdate();
        return;
    }
    for (TKelmLvItem* o : items_)
        if (o != it && o->Selected) {
            o->Selected = false;
            SelectChange(o);
        }
    select(it);
    anchor_ = it;
}

// ---- header ----

bool TKelmListView::HeaderHover(int x, int y)
{
    bool taken = false, changed = false;
    for (TKelmLvHeadItem* c : columns_) {
        if (!c->Visible || !c->Enabled) continue;
        if (In(c->HeadRect, x, y)) {
            taken = true;
            if (c != hotCol_) {
                hotCol_ = c;
                hotHeadCheck_ = nullptr;
                changed = true;
                break;
            }
            TKelmLvHeadItem* hc = In(c->CheckRect, x, y) ? c : nullptr;
            if (hc != hotHeadCheck_) {
                hotHeadCheck_ = hc;
                changed = true;
            }
        } else if (c == hotCol_) {
            hotCol_ = nullptr;
            hotHeadCheck_ = nullptr;
            changed = true;
        }
        if (In(c->SplitRect, x, y)) {
            taken = true;
            if (hotSplit_ != c) {
                hotSplit_ = c;
                changed = true;
            }
        } else if (hotSplit_ == c) {
            hotSplit_ = nullptr;
            changed = true;
        }
    }
    // The header hides the rows beneath it: no row stays hot under the header.
    if (taken && hot_) {
        TKelmLvItem* o = hot_;
        hot_ = nullptr;
        hotCheck_ = nullptr;
        RedrawItem(o, true);
    }
    const classlib::TCursor want = hotSplit_ ? classlib::crSizeWE : classlib::crDefault;
    if (Cursor != want) {
        Cursor = want;
        SetCursor(classlib::CursorHandle(want));
    }
    if (changed) Redraw();
    return taken;
}

// ---- mouse ----

void TKelmListView::MouseMove(TShiftState s, int x, int y)
{
    if (s & classlib::ssLeft) {
        if (resizeCol_) {
            if (resizeCol_->CanResize && x >= 10 && x <= Width() - 20) {
                const int nw = x + resizeWidth_ - resizeX_;
                if (nw >= 30 && nw != resizeCol_->Width) {
                    resizeCol_->Width = nw;
                    Redraw();
                }
            }
            return;
        }
        if (dragPending_ && CanDrag) {
            if (!DragShown()) {
                if (std::abs(x - dragPress_.x) > 5 || std::abs(y - dragPress_.y) > 5) StartDrag();
                else return;
            }
            DragMove(x, y);
            return;
        }
        if (MultiSelect && bandStart_.x != -1 && std::abs(y - bandStart_.y) > 10) {
            bandEnd_ = POINT{x, y};
            Redraw();
            return;
        }
    } else if (Report() && HeaderHover(x, y)) {
        return;
    }
    if (!items_.empty() && firstIndex_ >= 0 && x >= 0 && y >= 0 && x < Width() && y < Height()) {
        for (int i = firstIndex_; i <= lastIndex_ && i < GetItemCount(); ++i) {
            TKelmLvItem* it = items_[static_cast<size_t>(i)];
            if (!it->Visible) continue;
            if (it->ItemRect.top > Height()) break;
            if (!it->Enabled) continue;
            if (In(it->ItemRect, x, y)) {
                if (it != hot_) {
                    if (TKelmLvItem* o = hot_) {
                        hot_ = nullptr;
                        if (hotCheck_ == o) hotCheck_ = nullptr;
                        RedrawItem(o, true);
                    }
                    CancelTextHint();
                    RestoreHint();
                    hot_ = it;
                    RedrawItem(it, true);
                }
                if (showCheckBox_) {
                    TKelmLvItem* hc = In(it->CheckRect, x, y) ? it : nullptr;
                    if (hc != hotCheck_) {
                        hotCheck_ = hc;
                        RedrawItem(it, true);
                    }
                }
                if (OnItemMouseMove) OnItemMouseMove(this, it, s, x, y);
                AutoTextHint(it, x, y);
                break;
            }
            if (it == hot_) {
                hot_ = nullptr;
                if (hotCheck_ == it) hotCheck_ = nullptr;
                RedrawItem(it, true);
                CancelTextHint();
                RestoreHint();
            }
        }
    }
    TKelmParentControl::MouseMove(s, x, y);
}

void TKelmListView::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    // A press ends the hint shown over the list: what it opens may take the list off the screen,
    // and no leave would take the hint away then.
    RestoreHint();
    CancelTextHint();
    lastDown_ = POINT{x, y};
    const bool left = b == TMouseButton::mbLeft;
    if (left && Report()) {
        bool applied = true;
        if (hotHeadCheck_) pressedHeadCheck_ = hotHeadCheck_;
        else if (hotCol_) pressedCol_ = hotCol_;
        else if (hotSplit_) {
            resizeCol_ = hotSplit_;
            resizeX_ = x;
            resizeWidth_ = resizeCol_->Width;
        } else applied = false;
        if (applied) {
            if (editor_ && editor_->Control()->Visible()) {
                dragPending_ = false;
                if (CanFocus()) SetFocus();
            }
            Redraw();
            return;
        }
    }
    if (editor_ && editor_->Control()->Visible()) {
        dragPending_ = false;
        if (CanFocus()) SetFocus();
    }
    HotFromPoint(x, y);
    if (CanDrag && hot_ && left) {
        dragPress_ = POINT{x, y};
        if (TKelmLvItem* under = ItemAt(x, y)) {
            if (!MultiSelect || (viewStyle_ != WvsIcon && In(under->TextRect, x, y)) || In(under->ImageRect, x, y)) {
                dragPending_ = true;
                dragged_ = under;
            }
        }
    }
    if (MultiSelect && left) {
        bandStart_ = POINT{x, y};
        bandEnd_ = POINT{-1, -1};
    }
    if (b == TMouseButton::mbRight && !SupportRightSelect) return;
    if (hotCheck_) {
        pressedCheck_ = hotCheck_;
        RedrawItem(pressedCheck_, true);
    } else if (hot_) {
        TKelmLvItem* old = focused_;
        focused_ = hot_;
        // A right press with right-button selection selects the row alone unless Shift or Ctrl
        // extends the selection.
        if (SupportRightSelect && GetSelCount() > 0 && !(s & (classlib::ssShift | classlib::ssCtrl))) {
            selChanged_ = false;
            DeselectAll(true);
            hot_->Selected = true;
            if (selChanged_) Redraw();
        }
        if (old && old != focused_) RedrawItem(old, true);
        pressed_ = hot_;
        RedrawItem(pressed_, true);
        if (OnItemMouseDown) OnItemMouseDown(this, pressed_, s, x, y);
    } else {
        focused_ = nullptr;
        hot_ = nullptr;
        hotCheck_ = nullptr;
        selChanged_ = false;
        DeselectAll(true);
        if (selChanged_) Redraw();
    }
    if (!Focused() && CanFocus()) SetFocus();
    TKelmParentControl::MouseDown(b, s, x, y);
}

void TKelmListView::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    const bool left = b == TMouseButton::mbLeft;
    if (Report() && (pressedHeadCheck_ || pressedCol_ || resizeCol_)) {
        if (TKelmLvHeadItem* c = pressedHeadCheck_) {
            pressedHeadCheck_ = nullptr;
            if (In(c->CheckRect, x, y)) {
                c->Checked = !c->Checked;
                if (OnHeadCheckedEvent)
                    OnHeadCheckedEvent(this, c, static_cast<int>(std::find(columns_.begin(), columns_.end(), c) - columns_.begin()));
            }
        }
        if (TKelmLvHeadItem* c = pressedCol_) {
            pressedCol_ = nullptr;
            if (In(c->HeadRect, x, y)) {
                // The page sees the old arrow and sorts; the arrow turns afterwards.
                if (OnHeadClickEvent)
                    OnHeadClickEvent(this, c, static_cast<int>(std::find(columns_.begin(), columns_.end(), c) - columns_.begin()));
                if (c->CanSort) {
                    if (c->SortArrow == 0) {
                        for (TKelmLvHeadItem* o : columns_) o->SortArrow = 0;
                        c->SortArrow = 1;
                    } else {
                        c->SortArrow = c->SortArrow == 1 ? 2 : 1;
                    }
                }
            }
        }
        resizeCol_ = nullptr;
        MousePressed = false;
        Redraw();
        return;
    }
    if (left && dragPending_) {
        if (DragShown()) {
            dragPending_ = false;
            dragImage_.reset();
            dragPos_ = POINT{-1, -1};
            dragPress_ = POINT{-1, -1};
            Drop();
            classlib::Screen().Cursor = classlib::crDefault;
            SetCursor(classlib::CursorHandle(classlib::crDefault));
            MousePressed = false;
            bandStart_ = bandEnd_ = POINT{-1, -1};
            bandDrawn_ = false;
            Redraw();
            return;
        }
        dragPending_ = false;
        dragged_ = nullptr;
    }
    if (MultiSelect) {
        const bool drawn = bandDrawn_;
        bandStart_ = bandEnd_ = POINT{-1, -1};
        bandDrawn_ = false;
        if (drawn) {
            MousePressed = false;
            Redraw();
            return;
        }
    }
    s |= b == TMouseButton::mbRight ? classlib::ssRight : classlib::ssLeft;
    // A handler may remove the row it is called for (a page that rebuilds its list): released_ is
    // forgotten with the row, and a row that went is neither handed on nor drawn again.
    if (TKelmLvItem* it = pressedCheck_) {
        pressedCheck_ = nullptr;
        released_ = it;
        if (it == hotCheck_) {
            bool allow = true;
            if (OnItemChecking) OnItemChecking(this, it, allow);
            if (released_ == it) {
                if (allow) it->Checked = !it->Checked;
                if (OnItemCheck) OnItemCheck(this, it);
            }
        }
        if (released_ == it) RedrawItem(it, true);
        else Redraw();
        released_ = nullptr;
    } else if (TKelmLvItem* it = pressed_) {
        released_ = it;
        if (OnItemMouseUP) OnItemMouseUP(this, it, s, x, y);
        selChanged_ = false;
        if (released_ == it && it == hot_) {
            if (left) ClickSelect(it, s);
            if (OnItemClick) OnItemClick(this, it);
        }
        pressed_ = nullptr;
        if (selChanged_ || released_ != it) Redraw();
        else RedrawItem(it, true);
        released_ = nullptr;
    }
    if (b == TMouseButton::mbRight && popupMenu_) {
        POINT p{0, 0};
        GetCursorPos(&p);
        popupMenu_->Popup(p.x, p.y, true);
    }
    TKelmParentControl::MouseUp(b, s, x, y);
}

void TKelmListView::MouseLeave()
{
    RestoreHint();
    CancelTextHint();
    if (hot_ || hotCol_ || hotCheck_ || hotSplit_) {
        hot_ = nullptr;
        hotCheck_ = nullptr;
        hotCol_ = nullptr;
        hotHeadCheck_ = nullptr;
        hotSplit_ = nullptr;
        Redraw();
    }
    TKelmParentControl::MouseLeave();
}

void TKelmListView::DblClick()
{
    TKelmParentControl::DblClick();
    if (!hot_ || hotCol_) return;
    if (CanEditItem && In(hot_->TextRect, lastDown_.x, lastDown_.y)) EditItem(hot_);
    else if (OnItemDbClick) OnItemDbClick(this, hot_);
}

bool TKelmListView::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    if (vbar_ && vbar_->Visible() && (Focused() || vbar_->Focused())) {
        const int p = vbar_->Position();
        const int top = vbar_->Max() - vbar_->PageSize() + 1;
        int np;
        if (delta < 0) {
            np = p + vbar_->SmallChange;
            if (np >= vbar_->Max() - vbar_->PageSize()) np = top;
        } else {
            np = std::max(0, p - vbar_->SmallChange);
        }
        if (np != p) OnBarScroll(vbar_, np);
        TKelmParentControl::DoMouseWheel(s, delta, pos);
        return true;
    }
    return TKelmParentControl::DoMouseWheel(s, delta, pos);
}

void TKelmListView::WndProc(classlib::TMessage& m)
{
    if (m.Msg == WM_RBUTTONDOWN && !SupportRightSelect) {
        // A right press without right-button selection leaves the focus where it is.
        const bool tabStop = TabStop;
        TabStop = false;
        TKelmParentControl::WndProc(m);
        TabStop = tabStop;
        return;
    }
    TKelmParentControl::WndProc(m);
    if (m.Msg != WM_KILLFOCUS) return;
    const HWND to = reinterpret_cast<HWND>(m.WParam);
    const bool toBar = (vbar_ && vbar_->HandleAllocated() && to == vbar_->Handle()) ||
                       (hbar_ && hbar_->HandleAllocated() && to == hbar_->Handle());
    if (TabStop && focused_ && !toBar) {
        focused_ = nullptr;
        hot_ = nullptr;
        Redraw();
    }
}

// ---- keyboard ----

void TKelmListView::KeyDown(WORD& key, TShiftState shift)
{
    TKelmParentControl::KeyDown(key, shift);
    const bool up = key == VK_LEFT || key == VK_UP, down = key == VK_RIGHT || key == VK_DOWN;
    if ((!up && !down) || items_.empty()) return;
    TKelmLvItem* next = nullptr;
    const bool barOn = vbar_ && vbar_->Visible();
    if (!focused_) {
        next = up ? items_.front() : items_.back();
        if (down && barOn) SetVerPosition(vbar_->Max());
    } else {
        const int i = IndexOf(focused_);
        const int step = LvRectEmpty(focused_->ItemRect) ? itemHeight_ + MarginItem
                                                          : focused_->ItemRect.bottom - focused_->ItemRect.top + MarginItem;
        if (up && i > 0) {
            focused_->Selected = false;
            if (i - 1 <= firstIndex_ && barOn && vbar_->Position() > 0) SetVerPosition(vbar_->Position() - step);
            if (i - 1 == 0 && vbar_) {
                vbar_->SetPosition(0);
                vOffset_ = 0;
            }
            next = items_[static_cast<size_t>(i - 1)];
        } else if (down && i >= 0 && i < GetItemCount() - 1) {
            focused_->Selected = false;
            if (i + 1 >= lastIndex_ && barOn) SetVerPosition(vbar_->Position() + step);
            next = items_[static_cast<size_t>(i + 1)];
        }
    }
    if (next) {
        next->Selected = true;
        focused_ = next;
        if (OnItemSelectChange) OnItemSelectChange(this, next);
    }
    key = 0;
    Redraw();
}

// ---- drag reordering ----

void TKelmListView::StartDrag()
{
    BuildDragImage();
    if (classlib::Screen().Cursor == classlib::crDefault) {
        classlib::Screen().Cursor = GetSelCount() < 2 ? crDrag : crMultiDrag;
        SetCursor(classlib::CursorHandle(classlib::Screen().Cursor));
    }
    if (OnDragBeging) OnDragBeging(this);
}

void TKelmListView::BuildDragImage()
{
    std::vector<TKelmLvItem*> rows;
    for (TKelmLvItem* it : items_)
        if (it->Selected && rows.size() < 10) rows.push_back(it);
    const int selCount = GetSelCount();
    if (rows.empty() && dragged_) rows.push_back(dragged_);
    if (rows.empty()) return;
    const int h = LvRectEmpty(rows[0]->ItemRect) ? itemHeight_ : rows[0]->ItemRect.bottom - rows[0]->ItemRect.top;
    const int step = h / 3;
    const int count = static_cast<int>(rows.size());
    const int w = viewStyle_ == WvsIcon ? itemWidth_ : Width() / 2;
    dragImage_ = std::make_unique<TBitmap32>(w, h + (count - 1) * step);
    dragImage_->Clear(0);
    dragImage_->DrawMode = classlib::TDrawMode::dmBlend;
    dragImage_->CombineMode = classlib::TCombineMode::cmMerge;
    for (int k = 0; k < count; ++k) {
        const RECT& r = rows[static_cast<size_t>(k)]->ItemRect;
        if (LvRectEmpty(r)) continue;
        const RECT src{r.left, r.top, r.left + w, r.top + h};
        const int top = k * step;
        dragImage_->Draw(RECT{0, top, w, top + h}, src, surface_);
    }
    if (selCount > 10) {
        TFont f = Font();
        f.SetColor(classlib::clRed);
        f.SetStyle(classlib::fsBold);
        f.SetSize(12);
        DrawTextOnBmp32(*dragImage_, &f, RECT{2, 2, w, dragImage_->Height()}, std::to_wstring(selCount),
                        tfLeft | tfNoPrefix | tfSingleLine);
    }
    SetAlphaRect(*dragImage_, dragImage_->BoundsRect(), 128);
}

void TKelmListView::DragMove(int x, int y)
{
    TKelmLvItem* under = ItemAt(x, y);
    dropTarget_ = under && !under->Selected ? under : nullptr;
    if (vbar_ && vbar_->Visible()) {
        if (y >= Height() - 4 && vbar_->Position() < vbar_->Max() - vbar_->PageSize() + 1)
            SetVerPosition(vbar_->Position() + vbar_->SmallChange);
        else if (y <= headerRect_.bottom + 4 && vbar_->Position() > 0)
            SetVerPosition(vbar_->Position() - vbar_->SmallChange);
    }
    dragPos_ = POINT{x, y};
    Redraw();
}

void TKelmListView::Drop()
{
    std::vector<TKelmLvItem*> moved;
    for (TKelmLvItem* it : items_)
        if (it->Selected || it == dragged_) moved.push_back(it);
    const bool targetMoved = std::find(moved.begin(), moved.end(), dropTarget_) != moved.end();
    if (dropTarget_ && !targetMoved && !moved.empty()) {
        for (TKelmLvItem* it : moved) {
            it->Selected = false;
            items_.erase(std::find(items_.begin(), items_.end(), it));
        }
        auto at = std::find(items_.begin(), items_.end(), dropTarget_);
        items_.insert(at, moved.begin(), moved.end());
        pressed_ = nullptr;
    } else if (dragged_ && dragged_->Selected) {
        dragged_->Selected = false;
    }
    dragged_ = nullptr;
    dropTarget_ = nullptr;
}

// ---- in-place editing ----

void TKelmListView::EditItem(TKelmLvItem* it)
{
    if (!it || it == edited_ || IndexOf(it) < 0 || LvRectEmpty(it->TextRect)) return;
    edited_ = it;
    if (!editor_) {
        editor_ = CreateEditor ? CreateEditor(*this) : nullptr;
        if (!editor_) {
            edited_ = nullptr;
            return;
        }
        editor_->Control()->SetParent(this);
        editor_->OnLostFocus = [this](classlib::TObject*) { EndEdit(); };
    }
    TKelmParentControl* c = editor_->Control();
    const RECT& r = it->TextRect;
    c->SetFont(ItemFont(it));
    c->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
    c->UpdateBackground(false);
    editor_->SetText(it->Caption);
    editor_->SetSelColor(EditSelColor);
    editor_->SetFontSelectColor(EditFontSelColor);
    editor_->SetBorderColor(classlib::clNone);
    c->TabStop = false;
    if (!c->Visible()) c->Show();
    c->SetFocus();
    c->Redraw();
}

void TKelmListView::EndEdit()
{
    if (ending_ || !editor_) return;
    ending_ = true;
    TKelmLvItem* it = edited_;
    edited_ = nullptr;
    editor_->Control()->Hide();
    if (it && IndexOf(it) >= 0) it->SetCaption(editor_->Text());
    editor_->SetText(L"");
    Redraw();
    ending_ = false;
}

}  // namespace kelm
