/*
 * Draws and runs a combo box and its drop-down list. ComputeCells measures the strips,
 * ComputeGeometry places the buttons from those widths, and Draw adds the icon and text rectangles
 * that the mouse code and the inner edit rely on. The list is a separate window made on the first
 * DropDown; Present composes it through DrawList, which also stores the item rectangles used for
 * hit tests. Choices by mouse and by keyboard both end in Choose, which sets text and selection,
 * fires the events and closes the list.
 */
#include "Controls/Kelm/KelmCombobox.h"
#include <algorithm>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopup.h"
#include "Controls/Kelm/KelmPopupMenu.h"

namespace kelm {

namespace {
// Stands for an absent part. Callers test left >= 0 for presence, and since left equals right no
// point lies inside it either.
constexpr RECT kNoRect{-1, -1, -1, -1};
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
}  // namespace

// ---- list window ----

TKelmListForm::TKelmListForm(classlib::TComponent* owner, HWND ownerWindow, bool layered)
    : TForm(owner, L"TKelmListForm"), layered_(layered)
{
    BorderStyle = classlib::TBorderStyle::bsNone;
    Position = classlib::TPosition::poDesigned;
    StayOnTop = true;
    OwnerWindow = ownerWindow;
    SetBounds(0, 0, 10, 10);
}

DWORD TKelmListForm::WindowExStyle() const
{
    // WS_EX_TOOLWINDOW keeps the list out of the taskbar and the Alt+Tab window list.
    return TForm::WindowExStyle() | WS_EX_TOOLWINDOW | (layered_ ? WS_EX_LAYERED : 0);
}

void TKelmListForm::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    // The click is still delivered, but it does not change which window is active.
    case WM_MOUSEACTIVATE:
        m.Result = MA_NOACTIVATE;
        return;
    case WM_ACTIVATE:
        // While the list is the active window its owner would draw an inactive title bar. Passing
        // the state on keeps the owner's caption looking active for as long as the list is.
        if (OwnerWindow) SendMessageW(OwnerWindow, WM_NCACTIVATE, LOWORD(m.WParam) != WA_INACTIVE, 0);
        TForm::WndProc(m);
        return;
    case WM_ACTIVATEAPP:
        TForm::WndProc(m);
        // A zero WParam means another application takes over. The list is topmost, so it would
        // stay above that application's windows if it were not hidden.
        if (m.WParam == 0 && HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
        return;
    default:
        TForm::WndProc(m);
    }
}

bool TKelmListForm::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    TKelmScrollBar* bar = ScrollBar;
    if (bar && bar->Visible()) {
        if (bar->HandleAllocated() && !bar->Focused()) bar->SetFocus();
        // Here the bar is moved by hand, one SmallChange per wheel message whatever the size of
        // delta. In the other cases the message goes on to the form.
        if (IsWindows10() && bar->Focused()) {
            int p = bar->Position();
            if (delta < 0) {
                p += bar->SmallChange;
                // The last useful position is Max - PageSize + 1. With 20 items and 8 rows
                // DropDown sets Max 19 and PageSize 8, so 11 or more snaps to 12, which is also
                // the highest position ListScroll accepts.
                if (p >= bar->Max() - bar->PageSize()) p = bar->Max() - bar->PageSize() + 1;
            } else {
                p = bar->SmallChange < p ? p - bar->SmallChange : 0;
            }
            if (p != bar->Position()) {
                bar->SetPosition(p);
                // OnScroll takes the position by reference, so it gets a local variable, read back
                // from the bar after SetPosition.
                int reported = bar->Position();
                if (bar->OnScroll) bar->OnScroll(bar, reported);
            }
            return true;
        }
    }
    return TForm::DoMouseWheel(s, delta, pos);
}

// ---- combo box ----

TKelmCombobox::TKelmCombobox(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(Left(), Top(), 150, 25);
    SetColor(classlib::clWhite);
    TabStop = true;
    ImgExtraBtn.DrawMode = classlib::TDrawMode::dmBlend;
    ImgExtraBtn.CombineMode = classlib::TCombineMode::cmMerge;
    surface_.DrawMode = classlib::TDrawMode::dmBlend;
    surface_.CombineMode = classlib::TCombineMode::cmMerge;
}

TKelmCombobox::~TKelmCombobox()
{
    // The box owns its items, including those handed to AppendItem. The pointers into the list are
    // dropped first so that none refers to a freed item.
    selected_ = top_ = hot_ = pressed_ = hotCheck_ = pressedCheck_ = nullptr;
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) delete *it;
    items_.clear();
    delete list_;  // frees the bar with it
}

void TKelmCombobox::SetComboBoxStyle(TKelmComboBoxStyle* s)
{
    // There is no early return for an unchanged style: the cell widths are cached, so assigning
    // the same style again is a way to measure its strips anew after they were replaced.
    style_.Set(s);
    if (!IsDesigning()) {
        ComputeCells();
        ComputeGeometry();
    }
    Redraw();
}

void TKelmCombobox::SetImagelist(TKelmImgList* l)
{
    if (l == imageList_) return;
    // The notification registration moves along with the pointer, so Notification can clear
    // imageList_ when the list is destroyed.
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = l;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TKelmCombobox::SetImgIndex(int v)
{
    if (v == imgIndex_) return;
    imgIndex_ = v;
    Redraw();
    FitEdit();
}

// Realigns a visible inner edit after the icon or the extra button changed. A hidden edit needs
// nothing, because StartInput places it on opening. textRect_ is in root coordinates, so R.left is
// taken off; a text start 26 pixels into the box puts the edit at 24. Only left and width change.
void TKelmCombobox::FitEdit()
{
    if (IsDesigning() || !edit_ || !edit_->Visible() || !Root || !Root->BackBuffer) return;
    Draw(*Root->BackBuffer);  // lays the text rectangle out for the new icon and buttons
    const RECT R = GetRootRect();
    edit_->SetBounds(textRect_.left - R.left - 2, edit_->Top(), textRect_.right - textRect_.left, edit_->Height());
    Redraw();
}

void TKelmCombobox::SetImgExtraBtn(const TBitmap32& b)
{
    // The strip is copied but not measured here. Set it before SetExtraBtn or loading, which run
    // ComputeCells.
    ImgExtraBtn.Assign(b);
    ImgExtraBtn.DrawMode = classlib::TDrawMode::dmBlend;
    ImgExtraBtn.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmCombobox::SetExtraBtn(bool v)
{
    if (v == extraBtn_) return;
    extraBtn_ = v;
    ComputeCells();
    ComputeGeometry();
    Redraw();
    FitEdit();
}

void TKelmCombobox::SetExtraBtnLeft(bool v)
{
    if (v == extraLeft_) return;
    extraLeft_ = v;
    ComputeGeometry();
    Redraw();
}

void TKelmCombobox::SetEditMenu(TKelmPopupMenu* m)
{
    // Kept in the box as well, because the edit may not exist yet; StartInput hands the stored
    // value over when it creates it.
    editMenu_ = m;
    if (edit_) edit_->PopupMenu = m;
}

void TKelmCombobox::SetEditMenuHandle(int h)
{
    editMenuHandle_ = h;
    if (edit_) edit_->MenuHandle = h;
}

void TKelmCombobox::Redraw()
{
    if (CanRedraw()) TKelmParentControl::Redraw();
}

void TKelmCombobox::Loaded()
{
    TKelmParentControl::Loaded();
    if (IsDesigning()) return;
    ComputeCells();
    ComputeGeometry();
}

void TKelmCombobox::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    if (c == imageList_) {
        imageList_ = nullptr;
        if (!IsDesigning()) Redraw();
    }
    // Going through SetEditMenu clears the pointer in the inner edit too, not just the one held
    // here.
    if (editMenu_ && c == static_cast<TComponent*>(editMenu_)) SetEditMenu(nullptr);
    style_.Removed(c);
    fontStyle_.Removed(c);
    scrollStyle_.Removed(c);
}

void TKelmCombobox::SetBounds(int left, int top, int width, int height)
{
    TKelmParentControl::SetBounds(left, top, width, height);
    // The right-hand buttons hang on the right edge and all buttons are centred vertically, so
    // each change of size moves them.
    if (!IsDesigning()) ComputeGeometry();
}

void TKelmCombobox::ComputeCells()
{
    // Starting from zero means that without a style the box, button, row and check pictures count
    // as absent, and Draw falls back to a plain frame. The extra button's strip belongs to the box
    // itself and is measured either way.
    boxCw_ = btnCw_ = formCw_ = itemCw_ = checkCw_ = 0;
    extraCw_ = StripCellWidth(ImgExtraBtn, BtnExtraStateCount, 4);
    if (!style_) return;
    boxCw_ = StripCellWidth(style_->ImgBox, style_->BoxStateCount, 4);
    btnCw_ = StripCellWidth(style_->ImgBtn, style_->BtnStateCount, 4);
    itemCw_ = StripCellWidth(style_->Imgitem, style_->ItemStateCount, 3);
    checkCw_ = StripCellWidth(style_->ImgCheck, style_->CheckStateCount, 6);
}

// Works in the box's own coordinates and needs current widths from ComputeCells. For a box of 150
// by 25 with no offset and a button cell of 20 by 15, the button spans x 129 to 149 and y 5 to 20.
void TKelmCombobox::ComputeGeometry()
{
    const int W = Width(), H = Height();
    const int off = style_ ? style_->BtnOffSet : 0;
    btnRect_ = kNoRect;
    if (btnCw_ > 0) {
        const int ih = style_->ImgBtn.Height();
        btnRect_.right = W - off - 1;
        btnRect_.left = btnRect_.right - btnCw_;
        btnRect_.top = (H - ih) / 2;
        btnRect_.bottom = btnRect_.top + ih;
    }
    extraRect_ = kNoRect;
    if (extraBtn_ && extraCw_ > 0) {
        const int ih = ImgExtraBtn.Height();
        extraRect_.top = (H - ih) / 2;
        extraRect_.bottom = extraRect_.top + ih;
        if (extraLeft_) {
            extraRect_.left = off + 2;
            extraRect_.right = extraRect_.left + extraCw_;
        } else {
            // On the right the extra button sits 2 pixels before the drop-down button, or at the
            // edge if there is none. With the button starting at 129 and a cell of 16 it spans 111
            // to 127.
            extraRect_.right = (btnCw_ > 0 ? btnRect_.left : W - off - 1) - 2;
            extraRect_.left = extraRect_.right - extraCw_;
        }
    }
}

// ---- items ----

TKelmCboxItem* TKelmCombobox::AddItem()
{
    auto* it = new TKelmCboxItem();
    it->Owner = this;
    items_.push_back(it);
    return it;
}

int TKelmCombobox::AppendItem(TKelmCboxItem* item)
{
    // Ownership passes to the box, which deletes the item in Clear or in its destructor.
    item->Owner = this;
    items_.push_back(item);
    return static_cast<int>(items_.size()) - 1;
}

TKelmCboxItem* TKelmCombobox::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : nullptr;
}

void TKelmCombobox::Clear()
{
    // Drop every pointer into the list before the items go. The shown text is left as it is.
    selected_ = top_ = hot_ = pressed_ = hotCheck_ = pressedCheck_ = nullptr;
    while (!items_.empty()) {
        delete items_.back();
        items_.pop_back();
    }
}

int TKelmCombobox::Getindex() const
{
    // With nothing selected the search for nullptr runs to the end and gives -1.
    const auto it = std::find(items_.begin(), items_.end(), selected_);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TKelmCombobox::Setindex(int v)
{
    // -1 only removes the selection: the text stays, and neither a redraw nor OnChange follows.
    if (v == -1) {
        selected_ = nullptr;
        return;
    }
    TKelmCboxItem* it = GetItem(v);
    // An index out of range, or the item already selected, is ignored, so OnChange fires on real
    // changes only.
    if (!it || it == selected_) return;
    selected_ = it;
    text_ = it->Caption;
    Redraw();
    if (OnChange) OnChange(this);
}

void TKelmCombobox::SetText(const std::wstring& v)
{
    // Changes the text alone. The selection stays and OnChange is not fired, so the inner edit can
    // report each keystroke through here.
    if (v == text_) return;
    text_ = v;
    Redraw();
}

// ---- drawing ----

void TKelmCombobox::DrawSliced(TBitmap32& dst, const TBitmap32& img, int cell, int cw, const TKelmPadding& cuts,
                               const RECT& r)
{
    // Cells lie side by side: cell 2 of a strip with 30 pixel cells is taken from x 60 to 90.
    const RECT src{cell * cw, 0, cell * cw + cw, img.Height()};
    // Equal cuts leave no middle part to stretch, so the whole cell is scaled instead.
    if (cuts.Left == cuts.Right) dst.Draw(r, src, img);
    else DrawThreeSlice(dst, img, src, cuts.Left, cuts.Right, r, true);
}

// Paints the box at its place in the shared buffer and, on the way, recomputes iconRect_ and
// textRect_. MouseDown, StartInput and FitEdit use the values of the latest call, so layout
// changes reach them only after a draw.
void TKelmCombobox::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int H = Height();
    if (OnBeforeDraw) OnBeforeDraw(this, buf, R);
    const bool editFocused = edit_ && edit_->Visible() && edit_->Focused();
    if (boxCw_ == 0) {
        buf.FillRectS(R, 0xFFFFFFFF);
        buf.FrameRectS(R, classlib::Color32(Focused() ? classlib::clHighlight : 0x00C0C0C0));
    } else {
        const int n = style_->BoxStateCount;
        int cell = 0;
        // Disabled wins over focus and focus over hover, each only if the strip has that cell.
        // With 3 cells a disabled box has no picture of its own and goes on to the later tests.
        // Focus in the inner edit counts as focus of the box.
        if (!Enabled() && n == 4) cell = 3;
        else if (n > 2 && (Focused() || editFocused)) cell = 2;
        else if (n > 1 && MouseInControl) cell = 1;
        DrawSliced(buf, style_->ImgBox, cell, boxCw_, style_->Boxsplit, R);
    }
    // Picks the cell for both buttons: 3 disabled, 2 pressed, 1 hovered, 0 otherwise. A state the
    // strip lacks falls through, so a pressed and hovered button with 2 cells shows cell 1.
    auto stateCell = [this](int n, bool pressed, bool hot) {
        if (!Enabled() && n == 4) return 3;
        if (pressed && n > 2) return 2;
        if (hot && n >= 2) return 1;
        return 0;
    };
    if (extraRect_.left >= 0 && extraCw_ > 0) {
        const int c = stateCell(BtnExtraStateCount, extraPressed_, extraHot_);
        buf.Draw(RECT{R.left + extraRect_.left, R.top + extraRect_.top, R.left + extraRect_.right, R.top + extraRect_.bottom},
                 RECT{c * extraCw_, 0, c * extraCw_ + extraCw_, ImgExtraBtn.Height()}, ImgExtraBtn);
    }
    if (btnCw_ > 0) {
        const int c = stateCell(style_->BtnStateCount, btnPressed_, btnHot_);
        buf.Draw(RECT{R.left + btnRect_.left, R.top + btnRect_.top, R.left + btnRect_.right, R.top + btnRect_.bottom},
                 RECT{c * btnCw_, 0, c * btnCw_ + btnCw_, style_->ImgBtn.Height()}, style_->ImgBtn);
    }
    // a is the running left edge of the content, in box coordinates. With no offset it starts at
    // 6; an icon 16 wide then takes 6 to 22 and the text starts at 26.
    int a = (style_ ? style_->BtnOffSet : 0) + 6;
    if (extraLeft_ && extraRect_.left >= 0) a = extraRect_.right + 2;
    // A fixed icon index overrides the image of the selected item.
    const int idx = imgIndex_ != -1 ? imgIndex_ : selected_ ? selected_->ImageIndex : -1;
    iconRect_ = kNoRect;
    if (imageList_ && idx >= 0 && idx < imageList_->GetCount()) {
        const int top = (H - imageList_->ImgHeight) / 2;
        imageList_->DrawTo(buf, R.left + a, R.top + top, idx, true);
        iconRect_ = RECT{a, top, a + imageList_->ImgWidth, top + imageList_->ImgHeight};
        a += imageList_->ImgWidth + 4;
    }
    int right = btnCw_ > 0 ? btnRect_.left - 2 : Width() - 2;
    if (extraRect_.left >= 0 && !extraLeft_) right = extraRect_.left - 2;
    // Unlike the button and icon rectangles, this one is in root coordinates, which is why the
    // edit code subtracts R.left.
    textRect_ = RECT{R.left + a, R.top, R.left + right, R.bottom};
    if (edit_ && edit_->Visible()) {
        edit_->Draw(buf);
    } else if (!text_.empty()) {
        const TFont* font = &Font();
        if (fontStyle_) {
            font = !Enabled() ? &fontStyle_->FontDisable
                   : MousePressed ? &fontStyle_->FontDown
                   : MouseInControl ? &fontStyle_->FontOver
                                    : &fontStyle_->FontNormal;
        }
        const int th = TextExtentOf(font, text_).cy;
        // Narrowing the rectangle to the text height centres the line. The edit code reads only
        // left and right, so it is not affected.
        textRect_.top = R.top + (H - th) / 2;
        textRect_.bottom = textRect_.top + th;
        DrawTextOnBmp32(buf, font, textRect_, text_, tfEndEllipsis | tfLeft | tfNoPrefix);
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

// ---- mouse on the box ----

void TKelmCombobox::MouseMove(TShiftState s, int x, int y)
{
    if (!Enabled()) return;
    bool changed = false;
    const bool bh = Inside(btnRect_, x, y);
    if (bh != btnHot_) {
        btnHot_ = bh;
        changed = true;
    }
    const bool eh = extraRect_.left >= 0 && Inside(extraRect_, x, y);
    if (eh != extraHot_) {
        extraHot_ = eh;
        changed = true;
        if (eh && !ExtraBtnHint.empty() && ShowHint) {
            // The box's own hint is put aside while the extra button's is shown. hintShown_ marks
            // that it must be restored, either on leaving the button or in MouseLeave.
            savedHint_ = Hint;
            hintShown_ = true;
            Hint = ExtraBtnHint;
            classlib::Application().ActivateHint(ClientToScreen(POINT{x, y}), Hint);
        } else if (!eh && hintShown_) {
            classlib::Application().CancelHint();
            Hint = savedHint_;
            hintShown_ = false;
        }
    }
    if (changed) Redraw();
    TKelmParentControl::MouseMove(s, x, y);
}

void TKelmCombobox::MouseLeave()
{
    if (hintShown_) {
        classlib::Application().CancelHint();
        Hint = savedHint_;
        hintShown_ = false;
    }
    if (ListShowing()) btnHot_ = false;
    if (Enabled() && MouseInControl) {
        btnHot_ = extraHot_ = false;
        Redraw();
    }
    TKelmParentControl::MouseLeave();
}

void TKelmCombobox::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    if (!Enabled()) return;
    // Only one part takes the press: the icon is tested first, then the extra button, the
    // drop-down button and finally the rest of the box, where editing starts. The flag set here
    // tells MouseUp which part to finish.
    iconPressed_ = false;
    const bool overExtra = extraRect_.left >= 0 && Inside(extraRect_, x, y);
    if (iconRect_.left >= 0 && Inside(iconRect_, x, y)) {
        iconPressed_ = true;
    } else if (!overExtra) {
        if (Inside(btnRect_, x, y)) {
            btnPressed_ = true;
            Redraw();
        } else if (MouseInControl) {
            if (HandleAllocated() && CanFocus() && !Focused()) SetFocus();
            if (!MousePressed) StartInput();
        }
    } else {
        extraPressed_ = true;
        Redraw();
    }
    TKelmParentControl::MouseDown(b, s, x, y);
}

void TKelmCombobox::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    if (!Enabled()) return;
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    // The icon and the extra button fire only if the release is still over them, so dragging off
    // cancels the click.
    if (iconPressed_) {
        iconPressed_ = false;
        if (Inside(iconRect_, x, y) && OnImglistClick) OnImglistClick(this);
    } else if (extraPressed_) {
        extraPressed_ = false;
        if (Inside(extraRect_, x, y) && OnExtraBtnClick) OnExtraBtnClick(this);
        Redraw();
    } else if (btnPressed_ || (MousePressed && !CanInput && imgIndex_ < 0)) {
        btnPressed_ = false;
        if (Inside(btnRect_, x, y) || MouseInControl) {
            if (OnbtnClick) OnbtnClick(this);
            DropDown();
        }
        Redraw();
    } else {
        if (!CanInput && b == TMouseButton::mbLeft) DropDown();
        if (b == TMouseButton::mbLeft && inside && OnClick) OnClick(this);
    }
    // Every release ends the press, whichever part it was on.
    TKelmParentControl::MouseUp(b, s, x, y);
}

// ---- inner edit ----

void TKelmCombobox::StartInput()
{
    if (!CanInput) return;
    const TKelmPadding o = style_ ? style_->OutAlpha : TKelmPadding{};
    // The edit is made on first use and then only shown and hidden. Its width of 10 is
    // provisional, as the bounds are set from textRect_ below. With no margins a box 25 high gives
    // an edit at y 1 that is 23 high.
    if (!edit_) {
        edit_ = new TKelmEdit(this);
        edit_->Hosted = true;
        edit_->TabStop = false;
        edit_->SetVisible(false);
        TFont f = Font();
        if (fontStyle_) f.SetColor(fontStyle_->FontNormal.Color());
        edit_->SetFont(f);
        edit_->SetParentFont(false);
        if (style_) {
            edit_->SelColor = style_->EditSelColor;
            edit_->SetFontSelectColor(style_->EditFontSelColor);
        }
        edit_->SetBounds(0, o.Top + 1, 10, Height() - o.Top - o.Bottom - 2);
        edit_->SetBorderColor(classlib::clNone);
        edit_->SetColor(classlib::clNone);
        edit_->PopupMenu = editMenu_;
        edit_->MenuHandle = editMenuHandle_;
        edit_->SetParent(this);
        edit_->OnNeedRepaint = [this](classlib::TObject*) { Redraw(); };
        // SetText does not write back to the edit, so this does not loop.
        edit_->OnChange = [this](classlib::TObject*) { SetText(edit_->Text()); };
        edit_->OnKeyDown = [this](classlib::TObject*, WORD& k, TShiftState s) {
            if (OnEditkeyDown) OnEditkeyDown(this, k, s);
        };
        edit_->OnKeyUp = [this](classlib::TObject*, WORD& k, TShiftState s) {
            if (OnEditkeyUp) OnEditkeyUp(this, k, s);
        };
        edit_->OnKeyPress = [this](classlib::TObject* sender, wchar_t& k) {
            if (OnEditKeyPress) OnEditKeyPress(sender, k);
        };
        edit_->OnLostFocus = [this](classlib::TObject*) { EditLostFocus(); };
    }
    // Makes the box's next WM_SETFOCUS silent, so focus moving between the box and its edit does
    // not fire OnGetFocus again.
    suppressGetFocus_ = true;
    const RECT R = GetRootRect();
    edit_->SetBounds(textRect_.left - R.left - 2, edit_->Top(), textRect_.right - textRect_.left, edit_->Height());
    edit_->SetText(text_);
    // The edit must be visible before it takes the focus: the box's WM_KILLFOCUS checks this and
    // then leaves OnLostFocus to EditLostFocus.
    edit_->SetVisible(true);
    if (edit_->HandleAllocated() || HandleAllocated())
        if (!edit_->Focused()) edit_->SetFocus();
    Redraw();
}

void TKelmCombobox::EditLostFocus()
{
    // While the edit's own menu is up the focus loss is not the end of the input, so the edit
    // stays open.
    if (!edit_ || edit_->MenuShown()) return;
    edit_->SetVisible(false);
    text_ = edit_->Text();
    suppressGetFocus_ = true;
    if (OnLostFocus) OnLostFocus(this);
    Redraw();
}

void TKelmCombobox::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    case WM_SETFOCUS:
        TKelmParentControl::WndProc(m);
        if (suppressGetFocus_) {
            suppressGetFocus_ = false;
        } else {
            if (OnGetFocus) OnGetFocus(this);
            Redraw();
        }
        return;
    case WM_KILLFOCUS:
        TKelmParentControl::WndProc(m);
        // If the edit is visible the focus has only moved inside the control, and EditLostFocus
        // reports the loss later.
        if (!(edit_ && edit_->Visible()) && OnLostFocus) OnLostFocus(this);
        Redraw();
        return;
    default:
        TKelmParentControl::WndProc(m);
    }
}

// ---- list ----

bool TKelmCombobox::ListShowing() const { return list_ && list_->HandleAllocated() && IsWindowVisible(list_->Handle()); }

// Each row takes 24 pixels, up to ShowitemCount rows. Eight rows give 196 without a form picture,
// and 204 with one whose top and bottom margins are 5 each.
int TKelmCombobox::ListHeight() const
{
    const int r = std::min(GetCount(), ShowitemCount);
    if (style_ && !style_->ImgForm.Empty()) return style_->OutAlpha.Top + r * 24 + style_->OutAlpha.Bottom + 2;
    return r * 24 + 4;
}

void TKelmCombobox::CloseList()
{
    // The window is hidden and kept for the next opening. top_ is left alone, so the scroll
    // position survives.
    if (list_ && list_->HandleAllocated()) ShowWindow(list_->Handle(), SW_HIDE);
    hot_ = pressed_ = hotCheck_ = pressedCheck_ = nullptr;
}

void TKelmCombobox::DropDown()
{
    if (items_.empty()) return;
    // A second call closes the list, which makes the button a toggle; ListDeactivate counts on
    // this.
    if (ListShowing()) {
        CloseList();
        return;
    }
    const TKelmPadding o = style_ ? style_->OutAlpha : TKelmPadding{};
    const int w = o.Left + Width() + o.Right, h = ListHeight();
    // Without an owner component the form is not freed by anyone else, so the destructor deletes
    // it.
    if (!list_) {
        classlib::TCustomForm* ownerForm = PopupOwnerForm(this);
        // Always layered: a list without a skin picture is composed on a plain white box.
        list_ = new TKelmListForm(nullptr, ownerForm ? ownerForm->Handle() : nullptr, true);
        list_->OnMouseMove = [this](classlib::TObject*, TShiftState s, int x, int y) { ListMouseMove(s, x, y); };
        list_->OnMouseLeave = [this](classlib::TObject*) { ListMouseLeave(); };
        list_->OnMouseDown = [this](classlib::TObject*, TMouseButton b, TShiftState s, int x, int y) {
            ListMouseDown(b, s, x, y);
        };
        list_->OnMouseUp = [this](classlib::TObject*, TMouseButton b, TShiftState s, int x, int y) {
            ListMouseUp(b, s, x, y);
        };
        list_->OnDeactivate = [this](classlib::TObject*) { ListDeactivate(); };
        list_->SetBounds(0, 0, w, h);
    }
    const bool needBar = GetCount() > ShowitemCount;
    // The bar is created the first time there are more items than rows, and only with a scroll
    // style; without one the list simply has no bar. Later openings reuse it and only show, hide
    // and resize it.
    if (needBar && !bar_ && scrollStyle_) {
        bar_ = new TKelmScrollBar(list_);
        bar_->Hosted = true;
        bar_->SetScrollStyle(scrollStyle_.Get());
        bar_->SetVisible(false);
        bar_->SetParent(list_);
        const TKelmScrollStyle& ss = *scrollStyle_;
        // One cell of the background strip sets the width: 64 pixels with 4 states give 16.
        // Without a usable strip it is 12.
        const int bw = ss.BackStateCount > 0 && !ss.ImgBack.Empty() ? ss.ImgBack.Width() / ss.BackStateCount : 12;
        bar_->SetBounds(w - bw - o.Right - 1, o.Top + 1, bw, h - o.Top - o.Bottom - 2);
        bar_->UpdateCells();
        bar_->OnScroll = [this](classlib::TObject*, int& pos) { ListScroll(pos); };
        bar_->OnNeedRepaint = [this](classlib::TObject* s) {
            if (s == bar_) Present();
        };
        list_->ScrollBar = bar_;
    }
    list_->SetBounds(list_->Left(), list_->Top(), w, h);
    if (bar_) {
        if (needBar) {
            bar_->SetMin(0);
            bar_->SetMax(GetCount() - 1);
            bar_->SetPageSize(ShowitemCount);
            bar_->SetBounds(w - bar_->Width() - o.Right - 1, o.Top + 1, bar_->Width(), h - o.Top - o.Bottom - 2);
            bar_->SetVisible(true);
        } else {
            bar_->SetVisible(false);
        }
    }
    // Below the box, or above it when the work area has no room below.
    const POINT p = ClientToScreen(POINT{0, Height()});
    const RECT wa = MenuWorkArea();
    // p.y is the lower edge of the box. With p.y 1000, a list 196 high, a box 25 high and a work
    // area ending at 1040, the list would reach 1196, so it goes to 779 and ends at 975, the top
    // of the box.
    const int top = p.y + h > wa.bottom ? p.y - h - Height() : p.y;
    // Shifting by the left margin lines the body of the picture up with the box, while the margins
    // stick out at the sides.
    const int left = p.x - o.Left;
    list_->SetBounds(left, top, w, h);
    HWND wnd = list_->Handle();
    SetWindowPos(wnd, HWND_TOPMOST, left, top, w, h, SWP_NOACTIVATE);
    // Compose the contents before the window is shown, so that it does not appear with an old
    // picture.
    UpdateDropDown(false);
    ShowWindow(wnd, SW_SHOW);
    // The list has to be active for OnDeactivate to come when the user turns to something else.
    SetForegroundWindow(wnd);
    SetActiveWindow(wnd);
}

void TKelmCombobox::UpdateDropDown(bool resize)
{
    if (!list_) return;
    if (resize) list_->SetBounds(list_->Left(), list_->Top(), list_->Width(), ListHeight());
    Present();
}

void TKelmCombobox::Present()
{
    if (!list_ || !list_->HandleAllocated()) return;
    DrawList();
    if (surface_.Empty()) return;
    RECT wr;
    // The window's present position is passed along, so a repaint does not move it.
    GetWindowRect(list_->Handle(), &wr);
    // Only the low byte counts: 255 is opaque, and 256 would wrap to 0.
    presenter_.Present(list_->Handle(), POINT{wr.left, wr.top}, surface_, static_cast<BYTE>(ListAlpha & 0xFF));
}

int TKelmCombobox::VisibleRows() const { return std::min(GetCount(), ShowitemCount); }

void TKelmCombobox::DrawList()
{
    if (items_.empty() || !list_) return;
    // top_ is compared by address and not read, so a pointer that is no longer in the list ends
    // the drawing here.
    if (top_ && std::find(items_.begin(), items_.end(), top_) == items_.end()) return;
    surface_.SetSize(list_->Width(), list_->Height());
    surface_.Clear(0);
    const TKelmPadding o = style_ ? style_->OutAlpha : TKelmPadding{};
    const RECT all{0, 0, surface_.Width(), surface_.Height()};
    if (style_ && !style_->ImgForm.Empty()) {
        const TKelmPadding& c = style_->Formsplit;
        // Cuts that leave no middle, or a refusal by DrawNineSlice, lead to stretching the whole
        // picture.
        if (c.Left >= c.Right || c.Top >= c.Bottom || !DrawNineSlice(surface_, style_->ImgForm, c, all))
            surface_.Draw(all, style_->ImgForm.BoundsRect(), style_->ImgForm);
    } else {
        surface_.FillRectS(all, 0xFFFFFFFF);
        surface_.FrameRectS(all, 0xFFC0C0C0);
    }
    const bool barShown = bar_ && bar_->Visible() && GetCount() > ShowitemCount;
    const int reserve = barShown ? o.Right + bar_->Width() + 1 : 2;
    const size_t first = top_ ? static_cast<size_t>(std::find(items_.begin(), items_.end(), top_) - items_.begin()) : 0;
    int y = o.Top + 2, rows = 0;
    for (size_t i = first; i < items_.size() && rows < ShowitemCount; ++i) {
        TKelmCboxItem* it = items_[i];
        // Invisible items take no row, so the loop may pass more than ShowitemCount items.
        if (!it->Visible) continue;
        ++rows;
        int x = (style_ ? style_->BtnOffSet : 0) + 6;
        // Stored in window coordinates for ListMouseMove. The rows advance by 24 whatever
        // ItemHeight is.
        it->ItemRect = RECT{o.Left + 2, y, surface_.Width() - o.Right - reserve, y + ItemHeight};
        const RECT r = it->ItemRect;
        y += 24;
        if (OnItemDrawBefore) OnItemDrawBefore(surface_, it);
        if (itemCw_ > 0) {
            const int n = style_->ItemStateCount;
            // The row strip has no normal cell, so -1 leaves the row bare. With 2 or 3 cells, 0 is
            // hover and 1 is pressed or selected, and the third is for disabled rows. A single
            // cell serves hover and selection alike.
            int cell = -1;
            if (!it->Enabled && n == 3) cell = 2;
            else if (n >= 2) cell = (it == pressed_ || it == selected_) ? 1 : it == hot_ ? 0 : -1;
            else cell = (it == hot_ || it == selected_) ? 0 : -1;
            if (cell >= 0) DrawSliced(surface_, style_->Imgitem, cell, itemCw_, style_->itemsplit, r);
        }
        if (it->OnDraw) {
            it->OnDraw(surface_, it);
        } else {
            if (ShowCheckBox && checkCw_ > 0) {
                const TBitmap32& img = style_->ImgCheck;
                const int n = style_->CheckStateCount;
                const int top = r.top + (ItemHeight - img.Height()) / 2;
                it->CheckRect = RECT{x, top, x + checkCw_, top + img.Height()};
                x = it->CheckRect.right + 2;
                // Unchecked and checked come in pairs: 0 and 1 normal, 2 and 3 hovered, 4 and 5
                // disabled. A checked box under the pointer uses cell 3, and a checked disabled
                // one cell 5 if the strip has six.
                int cell = it->Checked ? 1 : 0;
                if (!it->Enabled && n == 6) cell += 4;
                else if (it == hotCheck_ && n >= 4) cell += 2;
                if (cell < n)
                    surface_.Draw(it->CheckRect, RECT{cell * checkCw_, 0, cell * checkCw_ + checkCw_, img.Height()}, img);
            }
            if (imageList_) {
                if (it->ImageIndex >= 0 && it->ImageIndex < imageList_->GetCount())
                    imageList_->DrawTo(surface_, x, r.top + (ItemHeight - imageList_->ImgHeight) / 2, it->ImageIndex, true);
                // The space is reserved even for items without an image, so the captions stay
                // aligned.
                x += imageList_->ImgWidth + 4;
            }
            if (!it->Caption.empty()) {
                TFont f = Font();
                if (fontStyle_) {
                    const TKelmFontStyle& fs = *fontStyle_;
                    f.SetColor(!it->Enabled                          ? fs.FontDisable.Color()
                               : (it == pressed_ || it == selected_) ? fs.FontDown.Color()
                               : it == hot_                          ? fs.FontOver.Color()
                                                                     : fs.FontNormal.Color());
                }
                const int th = TextExtentOf(&f, it->Caption).cy;
                const int top = r.top + (ItemHeight - th) / 2;
                DrawTextOnBmp32(surface_, &f, RECT{x, top, r.right - 2, top + th}, it->Caption, tfEndEllipsis | tfLeft);
            }
        }
        if (OnItemDrawAfter) OnItemDrawAfter(surface_, it);
    }
    if (barShown) bar_->DrawTo(surface_);
}

void TKelmCombobox::ListMouseMove(TShiftState s, int x, int y)
{
    if (bar_ && bar_->Visible() && bar_->HandleAllocated() && !bar_->Focused()) bar_->SetFocus();
    if (items_.empty()) return;
    if (top_ && std::find(items_.begin(), items_.end(), top_) == items_.end()) return;
    bool changed = false;
    // Walks the same rows as DrawList. Items scrolled out of view keep their old ItemRect, so
    // testing all of them could hit a row that is not on screen.
    const size_t first = top_ ? static_cast<size_t>(std::find(items_.begin(), items_.end(), top_) - items_.begin()) : 0;
    int rows = 0;
    for (size_t i = first; i < items_.size() && rows < ShowitemCount; ++i) {
        TKelmCboxItem* it = items_[i];
        if (!it->Visible) continue;
        ++rows;
        // A disabled row never becomes hot, and the search goes on so that a hot row further down
        // is still cleared.
        if (!it->Enabled) continue;
        if (Inside(it->ItemRect, x, y)) {
            if (hot_ != it) {
                hot_ = it;
                changed = true;
            }
            bool handled = false;
            if (OnListItemMouseMove) OnListItemMouseMove(this, it, TMouseButton::mbLeft, s, x, y, handled);
            if (!handled && ShowCheckBox) {
                TKelmCboxItem* hc = Inside(it->CheckRect, x, y) ? it : nullptr;
                if (hc != hotCheck_) {
                    hotCheck_ = hc;
                    changed = true;
                }
            }
            break;
        }
        if (it == hot_) {
            hot_ = nullptr;
            hotCheck_ = nullptr;
            changed = true;
        }
    }
    // Composing the whole list is costly, so it is done only when the highlight really changed.
    if (changed) Present();
}

void TKelmCombobox::ListMouseLeave()
{
    if (hot_) {
        hot_ = nullptr;
        hotCheck_ = nullptr;
    }
    Present();
}

void TKelmCombobox::ListMouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    // The check box takes precedence over its row: a press on it does not mark the row as pressed
    // and does not fire OnListItemMouseDown.
    if (hotCheck_) {
        pressedCheck_ = hotCheck_;
    } else if (hot_) {
        pressed_ = hot_;
        bool handled = false;
        if (OnListItemMouseDown) OnListItemMouseDown(this, pressed_, b, s, x, y, handled);
    }
    Present();
}

void TKelmCombobox::ListMouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    if (pressedCheck_) {
        // The mark flips only if the release is over the same check box as the press. The list
        // stays open, so several items can be ticked in a row.
        if (pressedCheck_ == hotCheck_) {
            TKelmCboxItem* it = pressedCheck_;
            it->Checked = !it->Checked;
            pressedCheck_ = nullptr;
            if (OnItemCheck) OnItemCheck(this, it);
        }
        pressedCheck_ = nullptr;  // a release elsewhere ends the press too
        Present();
        return;
    }
    if (pressed_ && hot_) {
        bool handled = false;
        if (OnListItemMouseUp) OnListItemMouseUp(this, pressed_, b, s, x, y, handled);
        // A handler that sets handled prevents the choice and keeps the list open.
        if (handled) {
            pressed_ = nullptr;
            Present();
            return;
        }
    }
    // The row under the release is chosen, even if the press began on another one.
    if (hot_) {
        ChooseHot();
        return;
    }
    pressed_ = nullptr;
    Present();
}

void TKelmCombobox::ChooseHot() { Choose(hot_); }

// Moves the selection without wrapping round, skipping disabled and invisible items. With item 1
// selected and item 2 disabled, Down goes to 3. With nothing selected, Down and Home take the
// first choosable item, Up and End the last. Combinations with Alt or Ctrl go to the base class.
void TKelmCombobox::KeyDown(WORD& key, TShiftState shift)
{
    const bool next = key == VK_DOWN || key == VK_RIGHT, before = key == VK_UP || key == VK_LEFT;
    if (!Enabled() || (shift & (classlib::ssAlt | classlib::ssCtrl)) ||
        !(next || before || key == VK_HOME || key == VK_END)) {
        TKelmParentControl::KeyDown(key, shift);
        return;
    }
    const bool last = key == VK_END;
    // The key counts as used even if there is nowhere to move. last was read before, as the value
    // is lost here.
    key = 0;
    const int count = GetCount(), now = Getindex();
    auto choosable = [this](int i) {
        const TKelmCboxItem* it = GetItem(i);
        return it && it->Enabled && it->Visible;
    };
    int to = -1;
    if (next && now >= 0) {
        for (int i = now + 1; i < count && to < 0; ++i)
            if (choosable(i)) to = i;
    } else if (before && now >= 0) {
        for (int i = now - 1; i >= 0 && to < 0; --i)
            if (choosable(i)) to = i;
    } else if (last || (before && now < 0)) {
        for (int i = count - 1; i >= 0 && to < 0; --i)
            if (choosable(i)) to = i;
    } else {
        for (int i = 0; i < count && to < 0; ++i)
            if (choosable(i)) to = i;
    }
    if (to < 0 || to == now) return;
    Choose(GetItem(to));
}

void TKelmCombobox::Choose(TKelmCboxItem* it)
{
    text_ = it->Caption;
    if (MouseInControl) btnHot_ = false;
    Redraw();
    // Comes for each choice, also of the item already selected, and while Getindex still gives the
    // old one. OnChange follows only if the selection differs.
    if (OnItemClick) OnItemClick(this, it);
    if (it != selected_) {
        selected_ = it;
        if (OnChange) OnChange(this);
    }
    if (it->OnClick) it->OnClick(it);
    pressed_ = nullptr;
    CloseList();
}

void TKelmCombobox::ListDeactivate()
{
    POINT p{0, 0};
    GetCursorPos(&p);
    if (HandleAllocated()) p = ScreenToClient(p);
    // If the pointer is on the button, or on a box without typing, the coming release calls
    // DropDown, which closes the list. Hiding it here would make that same click open it again.
    if (Inside(btnRect_, p.x, p.y) || (!CanInput && MouseInControl)) return;
    if (ListShowing()) CloseList();
    if (MouseInControl) {
        btnHot_ = false;
        Redraw();
    }
}

void TKelmCombobox::ListScroll(int position)
{
    // The first row can be at most GetCount() - ShowitemCount, which is 12 for 20 items and 8
    // rows. With fewer items than rows the limit is negative and every position is refused, so the
    // index below stays in range.
    if (position < 0 || position > GetCount() - ShowitemCount) return;
    TKelmCboxItem* it = items_[static_cast<size_t>(position)];
    if (it == top_) return;
    top_ = it;
    Present();
}

}  // namespace kelm
