/*
 * Paints a button from a state strip, a glyph and a caption, and keeps one tab selected among
 * siblings of the same group. Mouse and key handlers change the selection, while Draw works out
 * the other states from the enabled and mouse flags on each pass. The glyph and caption steps
 * share glyphRight_, and the caption step also finds out whether the text was cut, which drives
 * the automatic hint. After ImgBtn or BtnStateCount changes, ImageChanged must run, or Draw keeps
 * cutting cells at the old width.
 */
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmPanel.h"

namespace kelm {

namespace {
void BlendModes(TBitmap32& b)
{
    b.DrawMode = classlib::TDrawMode::dmBlend;
    b.CombineMode = classlib::TCombineMode::cmMerge;
}
}  // namespace

TKelmButton::TKelmButton(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 100, 25);
    SetParentFont(false);
    BlendModes(ImgBtn);
    BlendModes(Graph);
}

// Clears the pointers to a component that is being destroyed, so that a later Draw doesn't follow
// them. One list may fill both roles, hence two separate tests.
void TKelmButton::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmGraphicControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove) return;
    fontStyle_.Removed(c);
    if (c == imagelist_) imagelist_ = nullptr;
    if (c == backList_) backList_ = nullptr;
}

void TKelmButton::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning()) UpdateCellWidth();
}

void TKelmButton::SetImgBtn(const TBitmap32& b)
{
    ImgBtn.Assign(b);
    BlendModes(ImgBtn);
}

void TKelmButton::SetGraph(const TBitmap32& b)
{
    Graph.Assign(b);
    BlendModes(Graph);
}

void TKelmButton::SetImagelist(TKelmImgList* l)
{
    if (imagelist_) RemoveFreeNotification(imagelist_);
    imagelist_ = l;
    if (l) FreeNotification(l);
}

void TKelmButton::SetImgBtnBackList(TKelmImgList* l)
{
    if (backList_) RemoveFreeNotification(backList_);
    backList_ = l;
    if (l) FreeNotification(l);
}

void TKelmButton::SetImgindex(int i)
{
    if (i == imgindex_) return;
    imgindex_ = i;
    Redraw();
}

void TKelmButton::ImageChanged()
{
    UpdateCellWidth();
    Redraw();
}

// Leaves 0 when the strip can't be cut evenly, and Draw then paints no background: 400 pixels with
// 4 states give 100, with 3 states 0. AutoSize takes over the height only, as the cell is
// stretched to the button's width.
void TKelmButton::UpdateCellWidth()
{
    cellWidth_ = 0;
    if (ImgBtn.Empty() || BtnStateCount < 1 || BtnStateCount > 5 || ImgBtn.Width() % BtnStateCount != 0) return;
    cellWidth_ = ImgBtn.Width() / BtnStateCount;
    if (AutoSize) SetBounds(Left(), Top(), Width(), ImgBtn.Height());
}

void TKelmButton::SetCaption(const std::wstring& c)
{
    if (c == caption_) return;
    caption_ = c;
    // A caption change empties the designed hint (or brings back the saved one).
    Hint = hint_.Held ? hint_.SavedHint : L"";
    ShowHint = hint_.Held ? hint_.SavedShowHint : false;
    // With Held off, the hint update in the next DrawCaption starts afresh for the new text.
    hint_.Held = false;
    hint_.SavedHint.clear();
    Redraw();
}

void TKelmButton::SetBtnStatus(TKelmBtnStatus s)
{
    if (s == status_) return;
    status_ = s;
    // Other states set here raise no event and ask for no redraw; the next Draw replaces them with
    // what the enabled and mouse flags say. Only bsSelect lasts while the button is enabled.
    if (s != bsSelect || IsDesigning()) return;
    UnselectGroup();
    if (OnSelect) OnSelect(this);
    Redraw();
}

void TKelmButton::UnselectGroup()
{
    if (!Parent()) return;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        auto* b = dynamic_cast<TKelmButton*>(Parent()->Controls(i));
        // GroupIndex -1 is a group like the others, so tabs left at the default exclude each
        // other.
        if (!b || b == this || !b->ButtonTab || b->GroupIndex != GroupIndex || b->status_ != bsSelect) continue;
        b->status_ = bsNormal;
        if (b->Root) b->Root->ChildChanged(b);
    }
}

void TKelmButton::SetAutoHint(bool v)
{
    if (v == autoHint_) return;
    autoHint_ = v;
    // truncated_ comes from the last DrawCaption. The designed hint is saved before the full
    // caption takes its place.
    if (v && truncated_ && !hint_.Held) {
        hint_.SavedHint = Hint;
        hint_.SavedShowHint = ShowHint;
        hint_.Held = true;
        Hint = caption_;
        ShowHint = true;
    } else if (!v && !truncated_ && hint_.Held) {
        Hint.clear();
        ShowHint = hint_.SavedShowHint;
        hint_.Held = false;
        hint_.SavedHint.clear();
    }
}

void TKelmButton::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    ignorePress_ = false;
    if (ButtonTab && status_ == bsSelect) {
        // A selected tab ignores presses; the release still clicks.
        ignorePress_ = true;
        return;
    }
    if (ButtonTab && !MousePressed) {
        // The handler runs before status_ changes and still sees the old state here, whereas
        // SetBtnStatus calls it after the group has been updated.
        if (OnSelect) OnSelect(this);
        status_ = bsSelect;
        UnselectGroup();
        if (Root) Root->ChildChanged(this);
    }
    TKelmGraphicControl::MouseDown(b, s, x, y);
}

void TKelmButton::KeyActivate()
{
    // A tab is chosen as a press on it chooses it; then the click, as the release gives it.
    if (ButtonTab && status_ != bsSelect) {
        if (OnSelect) OnSelect(this);
        status_ = bsSelect;
        UnselectGroup();
        if (Root) Root->ChildChanged(this);
    }
    Click();
}

void TKelmButton::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    ignorePress_ = false;
    TKelmGraphicControl::MouseUp(b, s, x, y);
}

void TKelmButton::Draw(TBitmap32& buf)
{
    if (!Root) return;
    const RECT R = GetRootRect();
    if (OnBeforeDraw) OnBeforeDraw(this, buf, R);
    // Disabled wins over selected, selected over pressed, and pressed over hover.
    if (!Enabled()) status_ = bsDisable;
    else if (status_ != bsSelect) status_ = MousePressed ? bsDown : MouseInControl ? bsOver : bsNormal;
    if (cellWidth_ != 0) {
        const int k = ButtonStateCell(BtnStateCount, status_ != bsDisable, status_ == bsSelect, status_ == bsDown,
                                      status_ == bsOver);
        // A strip without a cell for the state gives -1, for example a pressed button with 2
        // cells; the background is then left out, but glyph and caption are still drawn.
        if (k >= 0) {
            const int a = cellWidth_;
            const RECT cell{k * a, 0, (k + 1) * a, ImgBtn.Height()};
            if (BtnSplit.Left < BtnSplit.Right) DrawThreeSlice(buf, ImgBtn, cell, BtnSplit.Left, BtnSplit.Right, R, true);
            else buf.Draw(R, cell, ImgBtn);
        }
    }
    // The glyph goes first here because DrawCaption places the text after glyphRight_. A
    // right-justified glyph is placed from the measured caption instead and doesn't need that
    // order.
    if (!RightJustify) {
        DrawGlyph(buf, R);
        DrawCaption(buf, R);
    } else {
        DrawCaption(buf, R);
        DrawGlyph(buf, R);
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

void TKelmButton::DrawGlyph(TBitmap32& buf, const RECT& R)
{
    glyphRight_ = -1;
    const int W = Width(), H = Height();
    if (backList_) {
        int s = status_ == bsOver ? 1 : (status_ == bsDown || status_ == bsSelect || status_ == bsFocus) ? 2
                : status_ == bsDisable ? 3 : 0;
        if (s <= backList_->GetCount() - 1) backList_->DrawTo(buf, R.left, R.top, s, true);
    }
    // A picture from the list takes the place of Graph. glyphRight_ stays -1 on this path, so the
    // caption isn't moved aside for it.
    if (imagelist_ && imgindex_ >= 0 && imgindex_ <= imagelist_->GetCount() - 1) {
        int top = R.top + (H - imagelist_->ImgHeight) / 2 + GraphTopFix;
        int left = R.left + GraphLeftFix + 2, index = imgindex_;
        if (JustUseImgList) {
            left = R.left + GraphLeftFix;
            // imgindex_ is the first of four pictures in a row: with 4, hover shows 5, down or
            // selected 6 and disabled 7.
            index += status_ == bsOver ? 1 : (status_ == bsDown || status_ == bsSelect) ? 2 : status_ == bsDisable ? 3 : 0;
        }
        imagelist_->DrawTo(buf, left, top, index, true);
        return;
    }
    if (Graph.Empty()) return;
    const int gw = Graph.Width(), gh = Graph.Height();
    int left = 0, top = 0;
    switch (Layout) {
    case wlGlphyLeft:
        top = R.top + (H - gh) / 2 + GraphTopFix + (MousePressed && RightLimite == 0 ? 1 : 0);
        // With W 100, a caption measuring 40 and a 16-pixel glyph, the right-justified glyph
        // starts at 40 and ends at 56, two pixels before the caption at 58.
        left = RightJustify ? R.left + (W - TextExtentOf(nullptr, caption_).cx - 2) - gw - 2 : R.left + GraphLeftFix + 2;
        break;
    case wlGlphyTop:
        left = R.left + (W - gw) / 2 + GraphLeftFix;
        // Keeps 20 pixels free below the glyph for the caption: H 72 and a glyph 32 high give an
        // offset of 10.
        top = R.top + (H - gh - 20) / 2 + GraphTopFix;
        if (top < R.top - GraphTopFix - 2) top = R.top + GraphTopFix + 2;
        if (MousePressed) ++top;
        break;
    case wlGlphyRight: {
        const int right = R.left + W + GraphLeftFix - 2;
        left = right - gw;
        top = R.top + GraphTopFix + (H - gh) / 2 + (status_ == bsDown ? 1 : 0);
        break;
    }
    case wlGlphyBottom:
        left = R.left + (W - gw) / 2 + GraphLeftFix;
        top = R.top + H + GraphTopFix - 2 - gh + (status_ == bsDown ? 1 : 0);
        break;
    }
    buf.Draw(left, top, Graph);
    glyphRight_ = left + gw;
}

void TKelmButton::DrawCaption(TBitmap32& buf, const RECT& R)
{
    if (!Root || !Root->BackBuffer || Root->BackBuffer->Empty()) return;
    const int W = Width(), H = Height();
    truncated_ = false;
    if (!caption_.empty()) {
        const TFont& font = fontStyle_.Get() ? fontStyle_->FontFor(status_) : Font();
        const SIZE ext = TextExtentOf(&font, caption_);
        int x;
        if (RightJustify) x = W - ext.cx - 2;
        else if (JustCaptionLeft || CenterJustify) x = CaptionLeftFix;
        else x = ((RightLimite != 0 ? RightLimite : W) - ext.cx) / 2 + CaptionLeftFix;
        // Replaces the position found above, centred or not. glyphRight_ is in buffer coordinates
        // and x counts from the button's left edge, hence the subtraction.
        if (Layout == wlGlphyLeft && glyphRight_ != -1 && !RightJustify) x = (glyphRight_ - R.left) + CaptionLeftFix + 2;
        // Text too wide to centre gives a negative x: W 60 and a text of 80 give -10, so it starts
        // at 6, is cut at 58 and ends in an ellipsis.
        if (x < 0 || (x == 0 && !JustCaptionLeft && !CenterJustify)) {
            x = 6;
            truncated_ = true;
        }
        int right = CenterJustify ? W - 2 : x + ext.cx;
        if (right > W - 2) {
            right = W - 2;
            truncated_ = true;
        }
        const int top = (H - ext.cy) / 2 + CaptionTopFix;
        const int bottom = std::min<int>(top + ext.cy, H - 2);
        unsigned fmt = (CenterJustify ? tfCenter : tfLeft) | tfEndEllipsis;
        if (ShowAccelChar) fmt |= tfNoPrefix;
        DrawTextOnBmp32(buf, &font, RECT{R.left + x, R.top + top, R.left + right, R.top + bottom}, caption_, fmt);
    }
    // Done while drawing, because only the measuring above tells whether the caption fits.
    if (autoHint_) hint_.Update(*this, truncated_, caption_, false);
}

}  // namespace kelm
