/*
 * Draws a skinned track bar and turns pointer, wheel and key input into a position. UpdateCells
 * has to cut the slider strip first, because a cell width of zero switches off both slider drawing
 * and pointer input. Layout derives the track, the filled parts and the slider from the current
 * values; Draw and the mouse handlers each call it, so they work on the same rectangles in root
 * coordinates. OnChange reports position updates from code and user alike, while OnUserChange is
 * raised by mouse presses, releases and keys.
 */
#include "Controls/Kelm/KelmTrackBar.h"
#include <algorithm>
#include <cmath>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmPanel.h"

namespace kelm {

namespace {
// Half-open bounds: a rectangle of zero width or height contains no point.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }
}  // namespace

TKelmTrackBar::TKelmTrackBar(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 150, 22);
    TabStop = true;
    ControlStyle &= ~classlib::csAcceptsControls;
    // Passing an empty bitmap through SetImage sets the blend modes before any picture is loaded.
    for (TBitmap32* b : {&ImgBack, &ImgFront, &ImgLoad, &ImgSlider, &ImgRate, &ImgThumb}) SetImage(*b, TBitmap32());
}

// The modes are set after Assign, so the copy is blended whatever the source's modes were.
void TKelmTrackBar::SetImage(TBitmap32& dst, const TBitmap32& src)
{
    dst.Assign(src);
    dst.DrawMode = classlib::TDrawMode::dmBlend;
    dst.CombineMode = classlib::TCombineMode::cmMerge;
}

// Properties can change before the root has a back buffer. The value is stored anyway, and the
// next Draw picks it up.
void TKelmTrackBar::Redraw()
{
    if (Root && Root->BackBuffer && !Root->BackBuffer->Empty()) TKelmParentControl::Redraw();
}

void TKelmTrackBar::SetMin(int v)
{
    if (v == min_) return;
    min_ = v;
    Redraw();
}

void TKelmTrackBar::SetMax(int v)
{
    if (v == max_) return;
    max_ = v;
    Redraw();
}

void TKelmTrackBar::SetPosition(int v)
{
    // std::clamp needs its lower bound first, so the bounds are sorted to allow a range with Min
    // above Max.
    v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    if (v == position_) return;
    position_ = v;
    if (OnChange) OnChange(this);
    Redraw();
}

void TKelmTrackBar::SetLoadPosition(int v)
{
    v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    if (v == loadPosition_) return;
    loadPosition_ = v;
    Redraw();
}

// The early return leaves the setter that the macro expands in, so it has to be the setter's whole
// body.
#define KELM_STORE_REDRAW(field, v) \
    if ((v) == (field)) return;     \
    (field) = (v);                  \
    Redraw();

void TKelmTrackBar::SetKind(TKelmTrackBarKind k) { KELM_STORE_REDRAW(kind_, k) }
void TKelmTrackBar::SetAutoHideButton(bool v) { KELM_STORE_REDRAW(autoHide_, v) }
void TKelmTrackBar::SetShowLoadProgress(bool v) { KELM_STORE_REDRAW(showLoad_, v) }
void TKelmTrackBar::SetShowRate(bool v) { KELM_STORE_REDRAW(showRate_, v) }
void TKelmTrackBar::SetThumbCount(int v) { KELM_STORE_REDRAW(thumbCount_, v) }
void TKelmTrackBar::SetOffSetY(int v) { KELM_STORE_REDRAW(offSetY_, v) }
#undef KELM_STORE_REDRAW

void TKelmTrackBar::SetShowThumb(bool v)
{
    if (v == showThumb_) return;
    showThumb_ = v;
    UpdateHeightForMarks();
    Redraw();
}

// The marks hang below the track: the bar grows once by their height (not on every drawing) and
// gives it back when they are switched off.
void TKelmTrackBar::UpdateHeightForMarks()
{
    // The base height is measured once and later calls start from it. With a base of 22 and a mark
    // picture 8 high the bar becomes 28, as the marks overlap the base by 2 pixels.
    if (baseHeight_ < 0) baseHeight_ = Height();
    const int want = showThumb_ && !ImgThumb.Empty() ? baseHeight_ + ImgThumb.Height() - 2 : baseHeight_;
    if (want != Height()) SetBounds(Left(), Top(), Width(), want);
}

void TKelmTrackBar::Loaded()
{
    TKelmParentControl::Loaded();
    if (!IsDesigning()) UpdateCells();
}

void TKelmTrackBar::UpdateCells()
{
    const int n = SliderStateCount;
    sw_ = sh_ = 0;
    // The strip must divide evenly into one to four cells: 60 pixels with 4 states gives a cell
    // width of 15. Otherwise sw_ stays 0 and the slider is neither drawn nor hit.
    if (!ImgSlider.Empty() && n >= 1 && n <= 4 && ImgSlider.Width() % n == 0) {
        sw_ = ImgSlider.Width() / n;
        sh_ = ImgSlider.Height();
    }
    rateW_ = !ImgRate.Empty() && ImgRate.Width() % 2 == 0 ? ImgRate.Width() / 2 : 0;
    // A base of -1 makes the next call measure the current height again.
    baseHeight_ = -1;
    UpdateHeightForMarks();
}

// Gives the whole percentage of the range below value, cut off and not rounded: 3 in a range of 0
// to 7 is 42.8 and gives 42. A reversed range works too, because both differences change sign.
int TKelmTrackBar::PercentOf(int value) const
{
    // An empty range (Min = Max) fills nothing rather than dividing by zero.
    if (max_ == min_) return 0;
    const int p = static_cast<int>(std::trunc((value - min_) / static_cast<double>(max_ - min_) * 100.0));
    // A position outside the range, as CanOverMax permits, still draws as an empty or a full bar.
    return std::clamp(p, 0, 100);
}

// Returns the filled part of the track for value, growing from the left, or from the bottom when
// vertical. A track 150 wide at 42 percent is filled for 63 pixels. Across a horizontal bar a
// nonzero offSetY_ replaces the centring.
RECT TKelmTrackBar::PartRect(int value, const TBitmap32& img) const
{
    const int p = PercentOf(value);
    const int tw = track_.right - track_.left, th = track_.bottom - track_.top;
    RECT r;
    if (!Vertical()) {
        const int fh = img.Empty() ? th : img.Height();
        r.top = track_.top + (offSetY_ != 0 ? offSetY_ : (th - fh) / 2);
        r.bottom = r.top + fh;
        r.left = track_.left;
        r.right = track_.left + p * tw / 100;
    } else {
        const int fw = img.Empty() ? tw : img.Width();
        r.left = track_.left + (tw - fw) / 2;
        r.right = r.left + fw;
        r.bottom = track_.bottom;
        r.top = track_.bottom - p * th / 100;
    }
    return r;
}

// The order matters: PartRect reads track_, and the slider is placed from front_.
void TKelmTrackBar::Layout()
{
    const RECT R = GetRootRect();
    const int H = Height();
    track_ = RECT{R.left, R.top, R.right, R.top + H};
    if (showRate_ && !ImgRate.Empty()) {
        // Half the rate strip is one button; the 2 pixels are the gap between button and track.
        track_.left += ImgRate.Width() / 2 + 2;
        track_.right -= ImgRate.Width() / 2 + 2;
    }
    front_ = PartRect(position_, ImgFront);
    load_ = PartRect(loadPosition_, ImgLoad);
    if (!Vertical()) {
        slider_.top = track_.top + (offSetY_ != 0 ? offSetY_ : (H - sh_) / 2);
        // A track no wider than the slider keeps the slider at the track's left.
        slider_.left = std::max<int>(track_.left, std::min<int>(front_.right - sw_, track_.right - sw_));
        if (showRate_ && !ImgThumb.Empty()) slider_.left += ImgThumb.Width();
    } else {
        slider_.left = track_.left + (track_.right - track_.left - sw_) / 2;
        slider_.top = std::max<int>(track_.top, std::min<int>(front_.top - sh_, track_.bottom - sh_));
        if (showRate_ && !ImgThumb.Empty()) slider_.top += ImgThumb.Height();
    }
    slider_.right = slider_.left + sw_;
    slider_.bottom = slider_.top + sh_;
}

// Paints img into r by one of three ways: cropped, stretched whole, or cut into three slices.
// ImgSplit.Left and Right decide on slicing for both directions, though a vertical bar is cut at
// Top and Bottom.
void TKelmTrackBar::DrawSliced(TBitmap32& buf, const TBitmap32& img, const RECT& r, bool crop)
{
    if (img.Empty() || r.right <= r.left || r.bottom <= r.top) return;
    if (ImgSplit.Left >= ImgSplit.Right) {
        // Cropping shows the picture's left part at its own scale, so a growing bar uncovers the
        // picture without squeezing it.
        if (crop && !Vertical() && r.right - r.left < img.Width())
            buf.Draw(r, RECT{0, 0, r.right - r.left, img.Height()}, img);
        else
            buf.Draw(r, img.BoundsRect(), img);
    } else if (!Vertical()) {
        DrawThreeSlice(buf, img, img.BoundsRect(), ImgSplit.Left, ImgSplit.Right, r, true);
    } else {
        DrawThreeSlice(buf, img, img.BoundsRect(), ImgSplit.Top, ImgSplit.Bottom, r, false);
    }
}

// Disabled wins over dragging, and dragging over hover. A state the strip has no cell for uses
// cell 0: with three cells a disabled slider looks normal.
int TKelmTrackBar::SliderStateCell() const
{
    const int n = SliderStateCount;
    if (!Enabled()) return n == 4 ? 3 : 0;
    if (dragging_) return n > 2 ? 2 : 0;
    if (overSlider_) return n > 1 ? 1 : 0;
    return 0;
}

void TKelmTrackBar::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    const int H = Height();
    if (OnBeforeDraw) OnBeforeDraw(this, buf, R);
    // Runs after OnBeforeDraw, so changes made by that handler are already in the rectangles used
    // below.
    Layout();
    // Back.
    if (!ImgBack.Empty()) {
        if (ImgSplit.Left >= ImgSplit.Right) {
            if (!Vertical()) {
                const int top = track_.top + (offSetY_ != 0 ? offSetY_ : (H - ImgBack.Height()) / 2);
                buf.Draw(RECT{track_.left, top, track_.right, top + ImgBack.Height()}, ImgBack.BoundsRect(), ImgBack);
            } else {
                buf.Draw(track_, ImgBack.BoundsRect(), ImgBack);
            }
        } else if (!Vertical()) {
            const int dy = offSetY_ != 0 ? offSetY_ : (H - ImgBack.Height()) / 2;
            DrawThreeSlice(buf, ImgBack, ImgBack.BoundsRect(), ImgSplit.Left, ImgSplit.Right,
                           RECT{track_.left, track_.top + dy, track_.right, track_.top + dy + ImgBack.Height()}, true);
        } else {
            DrawThreeSlice(buf, ImgBack, ImgBack.BoundsRect(), ImgSplit.Top, ImgSplit.Bottom, track_, false);
        }
    }
    // Rate buttons.
    if (showRate_ && rateW_ > 0) {
        const int y = track_.top + (offSetY_ != 0 ? offSetY_ : (track_.bottom - track_.top - ImgRate.Height()) / 2);
        // The button rectangles are set only while drawing, and MouseMove tests the pointer
        // against those of the last drawing.
        rateL_ = RECT{R.left, y, R.left + rateW_, y + ImgRate.Height()};
        rateR_ = RECT{track_.right + 2, y, track_.right + 2 + rateW_, y + ImgRate.Height()};
        buf.Draw(rateL_, RECT{0, 0, rateW_, ImgRate.Height()}, ImgRate);
        buf.Draw(rateR_, RECT{rateW_, 0, 2 * rateW_, ImgRate.Height()}, ImgRate);
    }
    // Marks below the track.
    if (showThumb_ && !ImgThumb.Empty() && thumbCount_ > 0) {
        const int tw = track_.right - track_.left;
        for (int i = 0; i < thumbCount_; ++i) {
            const int x = track_.left + i * (ImgThumb.Width() + tw / thumbCount_);
            // Starts 2 pixels above the base height, which matches the growth in
            // UpdateHeightForMarks and keeps the marks unscaled.
            buf.Draw(RECT{x, R.top + baseHeight_ - 2, x + ImgThumb.Width(), R.bottom}, ImgThumb.BoundsRect(), ImgThumb);
        }
    }
    // Load part, then the front.
    if (showLoad_ && loadPosition_ > 0 && !ImgLoad.Empty()) DrawSliced(buf, ImgLoad, load_, true);
    if (position_ > 0 && !ImgFront.Empty()) {
        RECT f = front_;
        if (!Vertical()) {
            f.left = std::max(f.left, track_.left);
            // Ends the front under the slider's middle, so it does not show through beyond it: 75
            // becomes 70 for a slider 10 wide. A very short front is left as it is.
            if (f.right - sw_ / 2 > f.left) f.right -= sw_ / 2;
        }
        DrawSliced(buf, ImgFront, f, true);
    }
    // Slider.
    if (sw_ > 0 && (!autoHide_ || overBar_)) {
        // The handler replaces the slider picture while it is hovered or dragged, so it has to
        // paint the slider itself.
        const bool custom = Enabled() && (dragging_ || overSlider_) && OnSliderMouseOverDown;
        if (custom) {
            OnSliderMouseOverDown(this, buf, slider_);
        } else {
            const int k = SliderStateCell();
            buf.Draw(slider_, RECT{k * sw_, 0, (k + 1) * sw_, sh_}, ImgSlider);
        }
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

// Converts a pointer coordinate to a position, with the slider's travel as the scale. On a track
// of 150 with a 10 pixel slider the span is 140, so 70 after the offset gives 50 in a range of 0
// to 100. A vertical bar counts down from Max, as its top is the high end.
void TKelmTrackBar::SetFromPointer(int x, int y)
{
    if (sw_ == 0 || sh_ == 0) return;
    Layout();
    int v;
    if (!Vertical()) {
        const int span = (track_.right - track_.left) - sw_;
        // A track no wider than the slider has one place only: Min.
        v = span <= 0 ? min_ : min_ + RoundEven(static_cast<double>(x - dragOffset_) * (max_ - min_) / span);
    } else {
        const int span = (track_.bottom - track_.top) - sh_;
        v = span <= 0 ? min_ : max_ - RoundEven(static_cast<double>(y - dragOffset_) * (max_ - min_) / span);
    }
    // Integer division snaps to multiples of PageSize counted from zero: 48 with a page of 5
    // becomes 45. Clamping comes last because a multiple can fall outside the range.
    if (PageSize != 1 && PageSize != 0) v = PageSize * (v / PageSize);
    v = std::clamp(v, std::min(min_, max_), std::max(min_, max_));
    position_ = v;
    if (OnChange) OnChange(this);
    Redraw();
}

void TKelmTrackBar::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseDown(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    Layout();
    const RECT R = GetRootRect();
    // The mouse coordinates are relative to the bar and slider_ is in root coordinates, hence the
    // added origin.
    if (sw_ > 0 && Inside(slider_, x + R.left, y + R.top)) {
        dragging_ = true;
        dragOffset_ = Vertical() ? y + track_.top + sh_ / 2 - slider_.top : x + track_.left - slider_.left - sw_ / 2;
    } else if (CanJump) {
        // The value -1 means no slider grab, so the release after a jump does not raise
        // OnUserChange again.
        dragOffset_ = -1;
        SetFromPointer(x, y);
        if (OnUserChange) OnUserChange(this);
    }
    Redraw();
}

void TKelmTrackBar::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    // A drag skips the hover and hint work below, so the slider keeps its dragged look even when
    // the pointer runs off it.
    if ((s & classlib::ssLeft) && dragging_) {
        SetFromPointer(x, y);
        return;
    }
    Layout();
    const RECT R = GetRootRect();
    const int px = x + R.left, py = y + R.top;
    const bool over = sw_ > 0 && Inside(slider_, px, py);
    if (over != overSlider_) {
        overSlider_ = over;
        Redraw();
    }
    const std::wstring* rateHint = Inside(rateL_, px, py) ? &RateLeftHint : Inside(rateR_, px, py) ? &RateRightHint : nullptr;
    if (rateHint && !rateHint->empty()) {
        // Once the text is in Hint, further moves over the same button do not activate it again.
        if (*rateHint != Hint) ShowHintText(*rateHint, px, py);
        return;
    }
    if (over) {
        if (OnTrackBarHint) OnTrackBarHint(this, lastHintStr_);
        if (!lastHintStr_.empty() && lastHintStr_ != Hint) ShowHintText(lastHintStr_, px, py);
        return;
    }
    if (hintHeld_) RestoreHint();
}

void TKelmTrackBar::ShowHintText(const std::wstring& text, int x, int y)
{
    // Saved only on the first replacement. Moving straight from one part's hint to another's would
    // otherwise store the part's text as the bar's own hint.
    if (!hintHeld_) {
        savedHint_ = Hint;
        savedShowHint_ = ShowHint;
        hintHeld_ = true;
    }
    Hint = text;
    ShowHint = true;
    if (HandleAllocated()) {
        POINT p{x, y};
        // The point arrives in root coordinates, so the root's window converts it to the screen.
        if (Root && Root->HandleAllocated()) ::ClientToScreen(Root->Handle(), &p);
        classlib::Application().ActivateHint(p, text);
    }
}

void TKelmTrackBar::RestoreHint()
{
    Hint = savedHint_;
    ShowHint = savedShowHint_;
    hintHeld_ = false;
    classlib::Application().CancelHint();
}

void TKelmTrackBar::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    // Read before the flag is cleared, so that a release without a drag causes no redraw here.
    const bool wasDragging = dragging_;
    if (dragOffset_ != -1) {
        dragOffset_ = -1;
        if (OnUserChange) OnUserChange(this);
    }
    dragging_ = false;
    if (wasDragging) Redraw();
}

void TKelmTrackBar::MouseEnter()
{
    TKelmParentControl::MouseEnter();
    overBar_ = true;
    Redraw();
}

void TKelmTrackBar::MouseLeave()
{
    TKelmParentControl::MouseLeave();
    overBar_ = overSlider_ = false;
    Redraw();
}

bool TKelmTrackBar::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    // Only a focused bar steps, but the base class gets the wheel message in either case.
    if (SupportMouseWheel && HandleAllocated() && Focused()) WheelStep(delta);
    return TKelmParentControl::DoMouseWheel(s, delta, pos);
}

void TKelmTrackBar::KeyDown(WORD& key, TShiftState shift)
{
    const int lo = std::min(min_, max_), hi = std::max(min_, max_);
    int to = position_;
    switch (key) {
    case VK_LEFT:
    case VK_DOWN: to = position_ - 1; break;
    case VK_RIGHT:
    case VK_UP: to = position_ + 1; break;
    case VK_HOME: to = lo; break;
    case VK_END: to = hi; break;
    default: TKelmParentControl::KeyDown(key, shift); return;
    }
    // Marks the key as handled, also at the end of the range where the position does not move.
    key = 0;
    to = std::clamp(to, lo, hi);
    if (to == position_) return;
    // SetPosition raises OnChange first, so OnUserChange comes after it with the new position in
    // place.
    SetPosition(to);
    if (OnUserChange) OnUserChange(this);
}

// Moves one step by the sign of delta, however large it is. At a Max of 100 an upward step stays
// at 100, or goes to 101 with CanOverMax.
void TKelmTrackBar::WheelStep(int delta)
{
    if (delta > 0) position_ = (position_ <= max_ - 1 || CanOverMax) ? position_ + 1 : max_;
    else position_ = position_ > min_ ? position_ - 1 : min_;
    if (OnChange) OnChange(this);
    Redraw();
}

}  // namespace kelm
