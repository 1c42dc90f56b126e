/*
 * Draws and runs a button whose two halves react separately. Prepare cuts the state strip into
 * cellW_ and the two rectangles of parts_; the skin is not drawn until that has worked. The mouse
 * handlers feed parts_, which tracks what is hovered and pressed, and redraw when its state
 * changes; Draw then asks LeftCell and RightCell which cell to show for each half. Clicks are
 * raised per half from MouseUp, and hovering swaps the control's Hint for the text of that half.
 */
#include "Controls/Kelm/KelmMenuButton.h"
#include <algorithm>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPopupMenu.h"

namespace kelm {

TKelmMenuButton::TKelmMenuButton(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 100, 25);
    ImgButton.DrawMode = classlib::TDrawMode::dmBlend;
    ImgButton.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmMenuButton::SetImgButton(const TBitmap32& b)
{
    ImgButton.Assign(b);
    // Blending is set again after the copy, whatever modes the source had. cellW_ and parts_ still
    // describe the old strip until Prepare runs.
    ImgButton.DrawMode = classlib::TDrawMode::dmBlend;
    ImgButton.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmMenuButton::SetCaption(const std::wstring& c)
{
    if (c == caption_) return;
    caption_ = c;
    Redraw();
}

void TKelmMenuButton::SetImageList(TKelmImgList* l)
{
    if (l == imageList_) return;
    // The free notification moves with the list, so that Notification can clear imageList_ before
    // it dangles.
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = l;
    if (imageList_) FreeNotification(imageList_);
    Redraw();
}

void TKelmMenuButton::SetImgindex(int v)
{
    if (v == imgIndex_) return;
    imgIndex_ = v;
    Redraw();
}

void TKelmMenuButton::SetMarginImagelist(int v)
{
    if (v == marginImg_) return;
    marginImg_ = v;
    Redraw();
}

void TKelmMenuButton::SetMarginText(int v)
{
    if (v == marginText_) return;
    marginText_ = v;
    Redraw();
}

void TKelmMenuButton::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmGraphicControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    if (c == imageList_) imageList_ = nullptr;
    if (BtnMenu && c == static_cast<TComponent*>(BtnMenu)) BtnMenu = nullptr;
}

void TKelmMenuButton::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning()) Prepare();
}

void TKelmMenuButton::Prepare()
{
    const int w = ImgButton.Width();
    // A strip that does not divide evenly into its states is refused and leaves cellW_ as it was;
    // while that is 0, Draw leaves out the skin.
    if (ImgButton.Empty() || BtnStateCount < 1 || w % BtnStateCount != 0 || ButtonSplitX < 0 || ButtonSplitX > w) return;
    // A strip of 300 pixels with 3 states and a split at 75 gives cells of 100, a left part from 0
    // to 75 and a right part from 75 to 100.
    cellW_ = w / BtnStateCount;
    parts_.Left = RECT{0, 0, ButtonSplitX, ImgButton.Height()};
    parts_.Right = RECT{ButtonSplitX, 0, cellW_, ImgButton.Height()};
}

int TKelmMenuButton::LeftCell() const
{
    // In WholeBtnMode this half also looks hovered while the pointer is over or pressing the other
    // one; the pressed look stays with the half that was pressed.
    return MenuButtonStateCell(BtnStateCount, Enabled(), parts_.LeftPressed,
                               parts_.LeftOver || (WholeBtnMode && (parts_.RightOver || parts_.RightPressed)));
}

int TKelmMenuButton::RightCell() const
{
    return MenuButtonStateCell(BtnStateCount, Enabled(), parts_.RightPressed,
                               parts_.RightOver || (WholeBtnMode && (parts_.LeftOver || parts_.LeftPressed)));
}

void TKelmMenuButton::Draw(TBitmap32& buf)
{
    if (!CanRedraw() || buf.Empty()) return;
    const RECT R = GetRootRect();
    const int a = cellW_, S = ButtonSplitX;
    if (!ImgButton.Empty() && a > 0) {
        const int kl = std::max(0, LeftCell()), kr = std::max(0, RightCell());
        const int h = ImgButton.Height();
        // With a = 100 and S = 75, left cell 1 is read from columns 100 to 175 and right cell 2
        // from 275 to 300, so the halves can show different states.
        buf.Draw(RECT{R.left + parts_.Left.left, R.top + parts_.Left.top, R.left + parts_.Left.right, R.top + parts_.Left.bottom},
                 RECT{kl * a, 0, kl * a + S, h}, ImgButton);
        buf.Draw(RECT{R.left + parts_.Right.left, R.top + parts_.Right.top, R.left + parts_.Right.right, R.top + parts_.Right.bottom},
                 RECT{kr * a + S, 0, (kr + 1) * a, h}, ImgButton);
    }
    int b = 0;
    if (imgIndex_ != -1 && imageList_ && imgIndex_ < imageList_->GetCount()) {
        imageList_->DrawTo(buf, R.left + marginImg_, R.top + (Height() - imageList_->ImgHeight) / 2, imgIndex_, true);
        b = marginImg_ + imageList_->ImgWidth;
    }
    if (caption_.empty()) return;
    const SIZE ext = TextExtentOf(&Font(), caption_);
    // The caption runs from the glyph to 2 pixels before the split. With margins of 2, a 16-pixel
    // glyph and a split at 75 that is 20 to 73; a text 60 wide would end at 80, so it counts as
    // cut and ShowPartHint offers it in full.
    const int l = b + marginText_, r = parts_.Left.right - 2;
    captionCut_ = r < l + ext.cx;
    const int top = std::max(0, (Height() - static_cast<int>(ext.cy)) / 2);
    const int bottom = std::min(Height(), top + static_cast<int>(ext.cy));
    DrawTextOnBmp32(buf, &Font(), RECT{R.left + l, R.top + top, R.left + r, R.top + bottom}, caption_,
                    tfCenter | tfEndEllipsis);
}

void TKelmMenuButton::ShowPartHint(bool leftPart)
{
    std::wstring text;
    if (leftPart) text = !LeftHint.empty() ? LeftHint : captionCut_ ? caption_ : std::wstring();
    else text = RightHint;
    if (text.empty()) return;
    savedHint_ = Hint;
    savedShowHint_ = ShowHint;
    Hint = text;
    ShowHint = true;
    POINT p{0, 0};
    GetCursorPos(&p);
    classlib::Application().ActivateHint(p, Hint);
}

void TKelmMenuButton::RestoreHint()
{
    // Equal texts mean there is nothing to put back, so a call after the hint was already restored
    // cancels nothing.
    if (Hint == savedHint_) return;
    Hint = savedHint_;
    ShowHint = savedShowHint_;
    classlib::Application().CancelHint();
}

void TKelmMenuButton::MouseMove(TShiftState s, int x, int y)
{
    // The flags from before the move decide at the end whether to redraw; moving about inside one
    // half changes neither.
    const bool lo = parts_.LeftOver, ro = parts_.RightOver;
    const unsigned ev = parts_.Move(x, y);
    if (ev & TSplitParts::kEnterLeft) ShowPartHint(true);
    if (ev & TSplitParts::kLeaveLeft) RestoreHint();
    if (ev & TSplitParts::kEnterRight) ShowPartHint(false);
    if (ev & TSplitParts::kLeaveRight) RestoreHint();
    TKelmGraphicControl::MouseMove(s, x, y);
    if (lo != parts_.LeftOver || ro != parts_.RightOver) Redraw();
}

void TKelmMenuButton::MouseLeave()
{
    TKelmGraphicControl::MouseLeave();
    RestoreHint();
    if (parts_.Leave()) Redraw();
}

void TKelmMenuButton::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmGraphicControl::MouseDown(b, s, x, y);
    if (parts_.Press()) Redraw();
}

void TKelmMenuButton::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmGraphicControl::MouseUp(b, s, x, y);
    const TSplitParts::TRelease r = parts_.Release();
    if (r == TSplitParts::rlNone) return;
    if (r == TSplitParts::rlLeftClick && OnLeftBtnClick) OnLeftBtnClick(this);
    if (r == TSplitParts::rlRightClick) {
        if (OnRightBtnClick) OnRightBtnClick(this);
        // Tested after the handler has run, so a menu assigned there opens with the same click. It
        // hangs from the button's lower left corner.
        if (BtnMenu) {
            const POINT p = ClientToScreen(POINT{parts_.Left.left, Height()});
            // Without room below the button, the menu opens above it.
            BtnMenu->Popup(p.x, p.y, true, ClientToScreen(POINT{0, 0}).y);
        }
    }
    Redraw();
}

}  // namespace kelm
