/*
 * Draws a button from pictures cut in advance and moves it between states as the mouse, keyboard
 * or program acts on it. BuildStateImages must run after the strip and ImgSplit are set, since
 * painting only looks up the finished cells. The status ties the rest together: event handlers
 * change it and redraw, and Paint takes the background, the caption font and the glyph's shift
 * from it. Paint also records whether the caption was cut, which the next mouse entry uses to
 * decide on a hint. Selecting one tab button clears the others in its group.
 */
#include "Controls/Vusk/VuskPngButton.h"
#include "Controls/Vusk/VuskImageList.h"
#include <climits>
#include "classlib/Forms.h"

namespace vusk {

using S = TVuskBtnStatus;

TVuskPngButton::TVuskPngButton(TComponent* owner) : TVuskGraphicControl(owner)
{
    ControlStyle |= classlib::csOpaque;
    SetTransparent(true);
    SetBounds(0, 0, 75, 25);
}

void TVuskPngButton::SetImgButton(const TPngImage& v)
{
    if (&v == &imgButton_) return;
    imgButton_ = v;
    Redraw();
}

void TVuskPngButton::SetImgChange(const TPngImage& v)
{
    if (&v == &imgChange_) return;
    imgChange_ = v;
    BuildStateImages();
    Redraw();
}

void TVuskPngButton::SetGraph(const TPngImage& v)
{
    if (&v == &graph_) return;
    graph_ = v;
    Redraw();
}

void TVuskPngButton::SetButtonStateCount(int v)
{
    if (v == stateCount_) return;
    stateCount_ = v;
    Redraw();
}

void TVuskPngButton::SetChangedState(bool v)
{
    if (v == changedState_) return;
    changedState_ = v;
    BuildStateImages();
    Redraw();
}

void TVuskPngButton::SetCaption(const std::wstring& v)
{
    if (v == caption_) return;
    caption_ = v;
    Redraw();
}

void TVuskPngButton::SetLayout(TVuskLayout v)
{
    if (v == layout_) return;
    layout_ = v;
    Redraw();
}

void TVuskPngButton::SetOffsets(int graphTop, int graphLeft, int captionTop, int captionLeft)
{
    if (graphTop == GraphTopFix && graphLeft == GraphLeftFix && captionTop == CaptionTopFix && captionLeft == CaptionLeftFix)
        return;
    GraphTopFix = graphTop;
    GraphLeftFix = graphLeft;
    CaptionTopFix = captionTop;
    CaptionLeftFix = captionLeft;
    Redraw();
}

void TVuskPngButton::SetImgList(TVuskImageList* v)
{
    if (v == imgList_) return;
    imgList_ = v;
    // The list is not owned here. This registration brings the opRemove notice that lets
    // Notification clear the pointer before it dangles.
    if (v) FreeNotification(static_cast<TComponent*>(v));
    Redraw();
}

void TVuskPngButton::Notification(TComponent* c, classlib::TOperation op)
{
    TVuskGraphicControl::Notification(c, op);
    if (op == classlib::TOperation::opRemove && imgList_ && c == static_cast<TComponent*>(imgList_)) {
        imgList_ = nullptr;
        Redraw();
    }
}

void TVuskPngButton::SetBtnStatus(TVuskBtnStatus v)
{
    if (v == status_) return;
    status_ = v;
    // In the designer the status is only stored, so OnSelect does not fire and sibling tabs keep
    // their state.
    if (Designing()) return;
    if (v == S::bsSelect) SelectButton();
    Redraw();
}

void TVuskPngButton::Loaded()
{
    TVuskGraphicControl::Loaded();
    if (!Designing()) BuildStateImages();
}

// Rebuilds every state picture at the control's present size, then may resize the control to fit.
// With an empty main strip nothing is built, even if the changed strip has a picture.
void TVuskPngButton::BuildStateImages()
{
    for (auto& p : stateImages_) p.reset();
    // A count below 1 means no cells (never a division by zero).
    if (imgButton_.Empty() || stateCount_ < 1) return;
    TPngImage& strip = changedState_ && !imgChange_.Empty() ? imgChange_ : imgButton_;
    // The strip is still divided by the full count, but only six cells have a slot: a count of 8
    // cuts eighths and keeps the first six.
    const int n = std::min(stateCount_, 6);
    const TVuskPadding& sp = ImgSplit;
    for (int i = 0; i < n; ++i) {
        TPngPtr cell = SplitPngFrame(strip, stateCount_, i);
        if (!cell) continue;
        TPngPtr img;
        // ImgSplit holds cut positions, not margins, so each pair must ascend. Both pairs
        // ascending gives nine slices, only Left below Right gives three, and anything else uses
        // the cell as it is.
        if (sp.Top < sp.Bottom && sp.Left < sp.Right) {
            TNinePieces pieces;
            if (SlicePngNinePatch(*cell, POINT{sp.Left, sp.Top}, POINT{sp.Right, sp.Bottom}, clNone, 255, pieces))
                img = ComposePngNinePatch(Width(), Height(), pieces);
        } else if (sp.Left < sp.Right) {
            img = StretchPngH(*cell, sp.Left, sp.Right, Width(), clNone, 255);
        } else {
            img = std::move(cell);
        }
        // The cell number is the numeric value of the status. A cell that could not be sliced
        // leaves null here, and BackgroundFor finds a substitute.
        stateImages_[static_cast<size_t>(i)] = std::move(img);
    }
    const TPngImage* first = stateImages_[0].get();
    if (!first) return;
    // Nine slices fill whatever size the control has, so it is kept. Three slices stretch in width
    // only, so the height follows the picture; an uncut cell dictates both.
    if (sp.Top < sp.Bottom && sp.Left < sp.Right) return;
    if (sp.Left < sp.Right) SetBounds(Left(), Top(), Width(), first->Height());
    else SetBounds(Left(), Top(), first->Width(), first->Height());
}

// Falls back when a state has no cell of its own: bsSelect tries bsDown and bsFocus tries bsOver,
// and those end at bsNormal. The result is null when that is missing too, and no background is
// drawn.
const TPngImage* TVuskPngButton::BackgroundFor(TVuskBtnStatus s) const
{
    const TPngImage* img = StateImage(s);
    if (img) return img;
    switch (s) {
    case S::bsOver:
    case S::bsDown:
    case S::bsDisable: return StateImage(S::bsNormal);
    case S::bsSelect: return BackgroundFor(S::bsDown);
    case S::bsFocus: return BackgroundFor(S::bsOver);
    default: return nullptr;
    }
}

const TFont& TVuskPngButton::FontFor(TVuskBtnStatus s) const
{
    switch (s) {
    case S::bsOver: return FontOver;
    case S::bsDown: return FontDown;
    case S::bsDisable: return FontDisable;
    case S::bsSelect: return FontSelect;
    case S::bsFocus: return FontFocus;
    default: return FontNormal;
    }
}

void TVuskPngButton::Paint()
{
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    if (OnBeforeDraw) OnBeforeDraw(this, buf);
    const int W = Width(), H = Height();
    if (const TPngImage* bg = BackgroundFor(status_)) DrawPng(buf, RECT{0, 0, W, H}, *bg);

    // Glyph.
    int glyphRight = INT_MIN;
    const bool pressed = status_ == S::bsDown;
    // The image list serves only the left layout and only when no Graph is set; a Graph takes
    // precedence.
    if (graph_.Empty() && imgList_ && ImgIndex != -1 && layout_ == TVuskLayout::wlGlphyLeft) {
        if (auto* item = imgList_->GetItem(ImgIndex)) {
            int x = GraphLeftFix + 2;
            int y = (H - item->Png.Height()) / 2 + GraphTopFix + (ButtonTab && pressed ? 1 : 0);
            imgList_->Draw(buf, x, y, ImgIndex);
            glyphRight = x + item->Png.Width();
        }
    } else if (!graph_.Empty()) {
        const int w = graph_.Width(), h = graph_.Height();
        int x = 0, y = 0;
        switch (layout_) {
        case TVuskLayout::wlGlphyLeft:
            x = GraphLeftFix + 2;
            y = (H - h) / 2 + GraphTopFix + (ButtonTab && pressed ? 1 : 0);
            break;
        case TVuskLayout::wlGlphyTop:
            x = (W - w) / 2 + GraphLeftFix;
            y = GraphTopFix + 2 + (pressed ? 1 : 0);
            break;
        case TVuskLayout::wlGlphyRight:
            x = W + GraphLeftFix - 2 - w;
            y = (H - h) / 2 + GraphTopFix + (pressed ? 1 : 0);
            break;
        case TVuskLayout::wlGlphyBottom:
            x = (W - w) / 2 + GraphLeftFix;
            y = H + GraphTopFix - 2 - h + (pressed ? 1 : 0);
            break;
        }
        DrawPng(buf, RECT{x, y, x + w, y + h}, graph_);
        glyphRight = x + w;
    }

    // Caption.
    if (!caption_.empty()) {
        classlib::TCanvas& cv = GetBufferCanvas();
        cv.Brush.Style = classlib::TBrushStyle::bsClear;
        cv.Font = FontFor(status_);
        SIZE ext = cv.TextExtent(caption_);
        // Centres the caption, then pushes it clear of a left glyph. With W 75, a 40 wide text and
        // a 16 wide glyph at x 2, the centre gives 17, but the glyph ends at 18, so the text
        // starts at 20.
        int left = OnlyUseCaptionLeftFix ? CaptionLeftFix : (W - ext.cx) / 2 + CaptionLeftFix;
        if (layout_ == TVuskLayout::wlGlphyLeft && !OnlyUseCaptionLeftFix && glyphRight != INT_MIN && glyphRight + 2 >= left)
            left = glyphRight + 2;
        clipped_ = false;
        // A caption wider than the button gets a negative start: 90 in 75 gives -7. It then starts
        // at 6, ends at 73, and counts as clipped so that the hint can show it whole.
        if (left <= 0) {
            left = 6;
            clipped_ = true;
        }
        int right = left + ext.cx;
        if (right > W - 2) {
            right = W - 2;
            clipped_ = true;
        }
        int top = (H - ext.cy) / 2 + CaptionTopFix;
        int bottom = std::min(top + static_cast<int>(ext.cy), H - 2);
        RECT r{left, top, right, bottom};
        std::wstring text = caption_;
        cv.DrawText(text, r, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | (NoPrefix ? DT_NOPREFIX : 0u));
    } else {
        clipped_ = false;
    }
    if (OnAfterDraw) OnAfterDraw(this, buf);
    TVuskGraphicControl::Paint();
}

void TVuskPngButton::EnabledChanged()
{
    // A selection does not survive disabling: enabling the button again gives bsNormal.
    status_ = Enabled() ? S::bsNormal : S::bsDisable;
    Redraw();
}

void TVuskPngButton::ShowClippedCaption()
{
    // The hintSwapped_ test keeps a second entry from saving the caption as if it were the
    // program's own hint, which DoMouseLeave puts back.
    if (!clipped_ || hintSwapped_) return;
    savedShowHint_ = ShowHint;
    savedHint_ = Hint;
    ShowHint = true;
    Hint = caption_;
    hintSwapped_ = true;
    POINT p;
    GetCursorPos(&p);
    classlib::Application().ActivateHint(p, Hint);
}

void TVuskPngButton::DoMouseEnter()
{
    if (Enabled()) {
        ShowClippedCaption();
        // Hovering leaves a selected button alone; otherwise a tab would lose its selection as
        // soon as the pointer crossed it.
        if (status_ != S::bsSelect) {
            status_ = S::bsOver;
            Redraw();
        }
    }
    TVuskGraphicControl::DoMouseEnter();
}

void TVuskPngButton::DoMouseLeave()
{
    if (Enabled()) {
        if (hintSwapped_) {
            Hint = savedHint_;
            ShowHint = savedShowHint_;
            hintSwapped_ = false;
            classlib::Application().CancelHint();
        }
        if (status_ != S::bsSelect) {
            status_ = S::bsNormal;
            Redraw();
        }
    }
    TVuskGraphicControl::DoMouseLeave();
}

void TVuskPngButton::MouseMove(classlib::TShiftState s, int x, int y)
{
    // A release can leave bsNormal with the pointer still inside and no new entry to follow.
    // Moving restores bsOver, the only status from which MouseDown starts a press.
    if (Enabled() && status_ == S::bsNormal) {
        status_ = S::bsOver;
        Redraw();
    }
    TVuskGraphicControl::MouseMove(s, x, y);
}

void TVuskPngButton::MouseDown(classlib::TMouseButton b, classlib::TShiftState s, int x, int y)
{
    if (Enabled() && status_ == S::bsOver) {
        status_ = S::bsDown;
        // Siblings are deselected at the press, while this button is still bsDown; it becomes
        // bsSelect in MouseUp.
        if (CanSelect) SelectButton();
        Redraw();
    }
    TVuskGraphicControl::MouseDown(b, s, x, y);
}

void TVuskPngButton::MouseUp(classlib::TMouseButton b, classlib::TShiftState s, int x, int y)
{
    if (Enabled() && status_ == S::bsDown) {
        // CanSelect wins over CanFocus when both are set. If the pointer left meanwhile, the
        // status is no longer bsDown and the release changes nothing.
        status_ = CanSelect ? S::bsSelect : CanFocus ? S::bsFocus : S::bsNormal;
        Redraw();
    }
    TVuskGraphicControl::MouseUp(b, s, x, y);
}

void TVuskPngButton::KeyActivate()
{
    if (!Enabled()) return;
    // An already selected button skips the selection step, so OnSelect is not repeated, but the
    // click still goes through.
    if (CanSelect && status_ != S::bsSelect) {
        status_ = S::bsSelect;
        SelectButton();
        Redraw();
    }
    Click();
}

// Fires OnSelect, then, for a tab button with a parent, clears the selected siblings of the same
// GroupIndex. Only direct children of the same parent are searched.
void TVuskPngButton::SelectButton()
{
    if (OnSelect) OnSelect(this);
    if (!ButtonTab || !Parent()) return;
    TWinControl* p = Parent();
    for (int i = 0; i < p->ControlCount(); ++i) {
        auto* other = dynamic_cast<TVuskPngButton*>(p->Controls(i));
        // Buttons with the same Name are passed over, so tabs in one group need distinct names to
        // exclude each other.
        if (!other || other == this || !other->CanSelect || other->Name == Name || other->status_ != S::bsSelect ||
            other->GroupIndex != GroupIndex)
            continue;
        // The handler runs before the status changes, so it still sees the sibling as selected.
        if (other->OnSelectChange) other->OnSelectChange(other);
        other->status_ = S::bsNormal;
        other->Invalidate();
    }
}

}  // namespace vusk
