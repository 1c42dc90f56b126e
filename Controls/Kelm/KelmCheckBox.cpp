/*
 * Draws a check or radio mark with a caption beside it and changes its checked state on a mouse
 * press or a key. Both inputs first ask OnKelmRadioChange, and a refusal leaves the state alone;
 * otherwise Toggle makes the change and OnAfterChange follows. For a radio item UncheckSiblings
 * then clears the others under the same parent. Draw picks the strip cell from the checked,
 * enabled, pressed and hover state and tells the hint whether the caption was cut.
 */
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

TKelmCheckBox::TKelmCheckBox(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 80, 20);
    SetParentFont(false);
}

void TKelmCheckBox::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmGraphicControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    ctrlStyle_.Removed(c);
    fontStyle_.Removed(c);
}

void TKelmCheckBox::SetCaption(const std::wstring& c)
{
    if (c == caption_) return;
    caption_ = c;
    if (Root && CanRedraw()) Root->ChildChanged(this);
}

void TKelmCheckBox::SetChecked(bool v)
{
    if (v == checked_) return;
    checked_ = v;
    if (RadioItem) UncheckSiblings();
    Redraw();
}

// A radio group is every TKelmCheckBox under the same parent with RadioItem set, so two groups
// need two parents. Siblings are cleared through checked_ itself: SetChecked(false) on one would
// run this method from that sibling and clear the box just checked.
void TKelmCheckBox::UncheckSiblings()
{
    if (!Parent()) return;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        auto* c = dynamic_cast<TKelmCheckBox*>(Parent()->Controls(i));
        if (!c || c == this || !c->RadioItem || !c->checked_) continue;
        c->checked_ = false;
        if (c->Root && c->CanRedraw()) c->Root->ChildChanged(c);
    }
}

void TKelmCheckBox::Toggle()
{
    // A checked radio item stays checked when toggled; it is cleared only through a sibling or
    // SetChecked.
    if (!Enabled() || (RadioItem && checked_)) return;
    checked_ = !checked_;
    if (RadioItem) UncheckSiblings();
}

void TKelmCheckBox::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    bool dochange = true;
    if (OnKelmRadioChange) OnKelmRadioChange(this, dochange);
    // Kept until the release, so that MouseUp swallows the release of a refused press as well; the
    // base class then sees neither half.
    pressRefused_ = !dochange;
    if (pressRefused_) return;  // no change and no pressed look
    if (Enabled() && MouseInControl && !MousePressed) {
        Toggle();
        if (OnAfterChange) OnAfterChange(this);
    }
    TKelmGraphicControl::MouseDown(b, s, x, y);
}

void TKelmCheckBox::KeyActivate()
{
    bool dochange = true;
    if (OnKelmRadioChange) OnKelmRadioChange(this, dochange);
    if (!dochange) return;
    Toggle();
    if (OnAfterChange) OnAfterChange(this);
    Redraw();
    Click();
}

void TKelmCheckBox::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    if (pressRefused_) {
        pressRefused_ = false;
        return;
    }
    TKelmGraphicControl::MouseUp(b, s, x, y);
}

void TKelmCheckBox::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    const int H = Height(), W = Width();
    int a = 0;
    bool usable = false;
    TKelmCommonCtrlStyle* st = ctrlStyle_.Get();
    if (st) {
        const TBitmap32& strip = RadioItem ? st->ImgRadioBox : st->ImgCheckBox;
        const int n = st->CheckStateCount;
        usable = !strip.Empty() && n >= 1 && strip.Width() % n == 0;
        if (usable) {
            a = strip.Width() / n;
            const int cell = CheckStateCell(n, checked_, Enabled(), MousePressed, MouseInControl);
            const int top = R.top + (H - strip.Height()) / 2;
            if (cell >= 0) DrawStripCell(buf, strip, n, cell, RECT{R.left, top, R.left + a, top + strip.Height()});
        }
    }
    bool truncated = false;
    if (!caption_.empty()) {
        const TFont& font = StateFont(fontStyle_.Get(), *this, MousePressed, MouseInControl);
        const SIZE ext = TextExtentOf(&font, caption_);
        // A strip 128 wide with 8 cells gives a = 16, so the caption starts at 18 + TextOffset.
        // With no offset and a control 80 wide, a text of 70 would end at 88 and is cut at 78.
        const int x = (usable ? a + 2 : 2) + TextOffset;
        int right = x + ext.cx;
        if (right > W - 2) {
            right = W - 2;
            truncated = true;
        }
        int top = (H - ext.cy) / 2;
        if (top < 0) top = 0;
        const int bottom = std::min<int>(top + ext.cy, H);
        DrawTextOnBmp32(buf, &font, RECT{R.left + x, R.top + top, R.left + right, R.top + bottom}, caption_,
                        tfLeft | tfEndEllipsis);
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
    hint_.Update(*this, truncated, caption_, false);
}

}  // namespace kelm
