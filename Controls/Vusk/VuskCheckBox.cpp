/*
 * Draws a check box or radio item from a strip of state cells and handles its mouse input.
 * CutCells splits the strip in use, CurrentCell picks a cell from the check, enabled, pressed and
 * hover flags, and Paint draws it with the caption beside it. The mouse handlers change those
 * flags and ask for a redraw, and a press goes through Toggle, which also keeps one radio item
 * ticked among its siblings.
 */
#include "Controls/Vusk/VuskCheckBox.h"

#include "Controls/Kelm/KelmCells.h"
#include "classlib/Forms.h"

namespace vusk {

TVuskCheckBox::TVuskCheckBox(TComponent* owner) : TVuskGraphicControl(owner)
{
    SetBounds(0, 0, 80, 20);
    SetParentFont(false);
    savedShowHint_ = ShowHint;
}

void TVuskCheckBox::SetImgCheckBox(const TPngImage& v)
{
    imgCheck_ = v;
    Redraw();
}

void TVuskCheckBox::SetImgRadioBox(const TPngImage& v)
{
    imgRadio_ = v;
    Redraw();
}

void TVuskCheckBox::SetRadioItem(bool v)
{
    radio_ = v;
    // The two modes have separate strips, so the cells must be cut again before the redraw.
    CutCells();
    Redraw();
}

void TVuskCheckBox::SetCaption(const std::wstring& v)
{
    if (v == caption_) return;
    caption_ = v;
    Redraw();
}

void TVuskCheckBox::SetTextOffset(int v)
{
    if (v == textOffset_) return;
    textOffset_ = v;
    Redraw();
}

void TVuskCheckBox::Loaded()
{
    TVuskGraphicControl::Loaded();
    CutCells();
}

void TVuskCheckBox::CutCells()
{
    cells_.clear();
    TPngImage& strip = radio_ ? imgRadio_ : imgCheck_;
    if (CheckStateCount <= 0 || strip.Empty()) return;
    // At most eight cells are kept, but the split below still uses the full CheckStateCount so the
    // cell width stays right: of ten cells, the first eight are taken, each a tenth of the strip.
    const int n = CheckStateCount < 8 ? CheckStateCount : 8;
    for (int i = 0; i < n; ++i) {
        TPngPtr cell = SplitPngFrame(strip, CheckStateCount, i);
        // Stopping at the first failure keeps null entries out of the list, so Paint can
        // dereference any index CurrentCell returns.
        if (!cell) break;
        cells_.push_back(std::move(cell));
    }
    if (!cells_.empty() && !cells_[0]->Empty()) SetBounds(Left(), Top(), Width(), cells_[0]->Height());
}

int TVuskCheckBox::CurrentCell() const
{
    if (cells_.empty() || cells_[0]->Empty()) return -1;
    // The same state rule as the Kelm check box: disabled, pressed, hover, normal; even clear, odd ticked.
    const int cell = kelm::CheckStateCell(CellCount(), Checked, Enabled(), pressed_, hover_);
    // A strip with too few cells for the state gives -1, and Paint then draws the caption alone.
    return cell < static_cast<int>(cells_.size()) ? cell : -1;
}

void TVuskCheckBox::Paint()
{
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    classlib::TCanvas& cv = buf.Canvas();
    cv.Font = Font();
    cv.Brush.Style = classlib::TBrushStyle::bsClear;
    int b = 0;
    const int cell = CurrentCell();
    if (cell >= 0) {
        const TPngImage& c = *cells_[static_cast<size_t>(cell)];
        const int top = (Height() - c.Height()) / 2;
        DrawPng(buf, RECT{2, top, 2 + c.Width(), top + c.Height()}, c);
        b = c.Width() + 2;
        cv.Font.SetColor(!Enabled() ? FontColorDisable : pressed_ ? FontColorDown : hover_ ? FontColorOver : FontColorNormal);
    }
    if (!caption_.empty()) {
        const SIZE ext = cv.TextExtent(caption_);
        // With a 16-pixel cell b is 18, so at offset 0 the text starts at 20 and has 60 of the
        // default 80 pixels before the ellipsis. Without a box b is 0.
        const int left = b + textOffset_ + 2;
        const int top = (Height() - ext.cy) / 2;
        RECT r{left, top, Width(), top + ext.cy};
        cv.DrawText(caption_, r, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (Width() - b - textOffset_ - 2 < ext.cx) captionCut_ = true;
    }
    // GDI may batch the text output; flushing completes it before the buffer's pixels are used
    // further.
    GdiFlush();
    TVuskGraphicControl::Paint();
}

void TVuskCheckBox::Toggle()
{
    // A ticked radio item cannot be cleared by pressing it, only by ticking another one.
    if (!Enabled() || (radio_ && Checked)) return;
    Checked = !Checked;
    if (radio_ && Parent()) {
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* other = dynamic_cast<TVuskCheckBox*>(Parent()->Controls(i));
            if (!other || other == this || !other->radio_ || !other->Checked) continue;
            // Written directly, so the sibling losing its tick does not fire its own OnCheck.
            other->Checked = false;
            other->Redraw();
        }
    }
    // Fires after the siblings are cleared, so the handler sees the group in its final state.
    if (OnCheck) OnCheck(this);
    Redraw();
}

void TVuskCheckBox::DoMouseEnter()
{
    TVuskGraphicControl::DoMouseEnter();
    if (!Enabled() || hover_) return;
    hover_ = true;
    Redraw();
    if (AutoShowHint && captionCut_) {
        // The control's own hint is put aside while the full caption replaces it; hintSaved_ tells
        // DoMouseLeave that there is something to restore.
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
        hintSaved_ = true;
        Hint = caption_;
        ShowHint = true;
        POINT p{};
        GetCursorPos(&p);
        classlib::Application().ActivateHint(p, caption_);
    }
}

void TVuskCheckBox::DoMouseLeave()
{
    TVuskGraphicControl::DoMouseLeave();
    if (!Enabled() || !hover_) return;
    hover_ = false;
    Redraw();
    if (hintSaved_) {
        Hint = savedHint_;
        ShowHint = savedShowHint_;
        hintSaved_ = false;
        classlib::Application().CancelHint();
    }
}

void TVuskCheckBox::MouseMove(classlib::TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseMove(s, x, y);
    // Catches the case where the control was disabled when the mouse entered and was enabled
    // later: the next move sets the hover state.
    if (!Enabled() || hover_) return;
    hover_ = true;
    Redraw();
}

void TVuskCheckBox::MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseDown(b, s, x, y);
    // The state changes at the press; the right button changes nothing.
    if (!Enabled() || b == classlib::TMouseButton::mbRight || !hover_ || pressed_) return;
    pressed_ = true;
    Toggle();
    Redraw();
}

void TVuskCheckBox::MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseUp(b, s, x, y);
    if (!Enabled() || !pressed_) return;
    // The release only ends the pressed look, since the tick already changed at the press.
    pressed_ = false;
    Redraw();
}

}  // namespace vusk
