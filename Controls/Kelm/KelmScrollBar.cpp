/*
 * Implements a skinned scroll bar: geometry, painting, dragging and auto-repeat. UpdateCells
 * measures the style's pictures; Layout turns those sizes, the range and the position into part
 * rectangles, which both painting and hit testing read, so Layout has to run before either. A
 * press marks one part: the thumb is then dragged through PositionAt, while the other parts scroll
 * through the repeater and RepeatStep. User input raises OnScroll before SetPosition stores the
 * value. A hosted bar does not paint itself: its picture leaves through DrawTo, and Repaint asks
 * the host through OnNeedRepaint.
 */
#include "Controls/Kelm/KelmScrollBar.h"
#include <cmath>
#include "Controls/Kelm/KelmCells.h"
#include "Controls/Kelm/KelmPanel.h"

namespace kelm {

namespace {
// An empty rectangle, so Inside is false for it at every point, negative ones included.
constexpr RECT kAbsent{-1, -1, -1, -1};

// Right and bottom edges are excluded, so two parts that touch never both claim the pixel between
// them.
bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Round to nearest, halves to even.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// A zero size means the part has no usable picture, and callers test W for that. A 60 pixel strip
// of 4 states gives cells 15 wide. The lower bound, 1 in each call, also keeps the remainder from
// dividing by zero.
TKelmScrollBar::TCellSize StripCell(const TKelmScrollStyle* st, const TBitmap32& img, int count, int lo, int hi)
{
    if (!st || img.Empty() || count < lo || count > hi || img.Width() % count != 0) return {};
    return {img.Width() / count, img.Height()};
}
}  // namespace

TKelmScrollBar::TKelmScrollBar(TComponent* owner) : TKelmParentControl(owner)
{
    SetBounds(0, 0, 15, 200);
    surface_.DrawMode = classlib::TDrawMode::dmBlend;
    surface_.CombineMode = classlib::TCombineMode::cmMerge;
    for (RECT& r : parts_) r = kAbsent;
    repeater_.Step = [this] { RepeatStep(); };
}

void TKelmScrollBar::SetScrollStyle(TKelmScrollStyle* s)
{
    if (s == style_) return;
    // The free notification is what lets Notification drop the pointer when the style is destroyed
    // before the bar.
    if (style_) RemoveFreeNotification(style_);
    style_ = s;
    if (s) FreeNotification(s);
    Redraw();
}

void TKelmScrollBar::Notification(TComponent* c, classlib::TOperation op)
{
    TKelmParentControl::Notification(c, op);
    if (op != classlib::TOperation::opRemove || c != style_) return;
    // Cleared before UpdateCells, which then resets each cell size to zero, so that nothing is
    // measured or drawn from the dying style.
    style_ = nullptr;
    UpdateCells();
    if (!IsDesigning()) Redraw();
}

int TKelmScrollBar::Clamp(int v) const
{
    // The last position is the one that shows the final page: with 0..100 and a page of 10, 95
    // becomes 91.
    if (v > max_ - pageSize_ + 1) v = max_ - pageSize_ + 1;
    if (v < min_) v = min_;
    return v;
}

void TKelmScrollBar::SetMin(int v)
{
    // Capping at Max keeps at least one value in the range, so Layout never divides by zero. The
    // page is then cut to the new range.
    if (v > max_) v = max_;
    min_ = v;
    if (position_ < min_) position_ = min_;
    if (max_ - min_ + 1 < pageSize_) pageSize_ = max_ - min_ + 1;
    Redraw();
}

void TKelmScrollBar::SetMax(int v)
{
    if (v < min_) v = min_;
    max_ = v;
    // Position is held to Max here, not to the last page start; Layout copes with a position
    // beyond that.
    if (position_ > max_) position_ = max_;
    if (max_ - min_ + 1 < pageSize_) pageSize_ = max_ - min_ + 1;
    Redraw();
}

void TKelmScrollBar::SetPageSize(int v)
{
    if (v == pageSize_ || v < 0) return;
    pageSize_ = std::min(v, max_ - min_ + 1);
    Redraw();
}

void TKelmScrollBar::SetPosition(int v)
{
    // Does not raise OnScroll; the input methods do that themselves before they call this.
    if (v == position_) return;
    position_ = Clamp(v);
    Redraw();
}

void TKelmScrollBar::SetKind(TKelmScrollkind k)
{
    kind_ = k;
    if (IsDesigning()) SetBounds(Left(), Top(), k == skVer ? 15 : 200, k == skVer ? 200 : 15);
    Redraw();
}

void TKelmScrollBar::SetTransparent(bool v)
{
    transparent_ = v;
    Redraw();
}

void TKelmScrollBar::Loaded()
{
    TKelmParentControl::Loaded();
    if (!IsDesigning()) UpdateCells();
}

void TKelmScrollBar::UpdateCells()
{
    // Without a style all cells become zero. With one, only the thickness of the bar is changed,
    // never its length, and a missing track and thumb leave the bounds alone.
    const TKelmScrollStyle* st = style_;
    ltCell_ = st ? StripCell(st, st->ImgBtnLT, st->BtnStateCount, 1, 4) : TCellSize{};
    rbCell_ = st ? StripCell(st, st->ImgBtnRB, st->BtnStateCount, 1, 4) : TCellSize{};
    backCell_ = st ? StripCell(st, st->ImgBack, st->BackStateCount, 1, 3) : TCellSize{};
    thumbCell_ = st ? StripCell(st, st->ImgSlider, st->SliderStateCount, 1, 4) : TCellSize{};
    if (st) {
        // The bar takes the thickness of its track, or of its thumb when there is no track.
        if (Vertical()) {
            const int w = backCell_.W != 0 ? backCell_.W : thumbCell_.W;
            if (w > 0) SetBounds(Left(), Top(), w, Height());
        } else {
            const int h = backCell_.H != 0 ? backCell_.H : thumbCell_.H;
            if (h > 0) SetBounds(Left(), Top(), Width(), h);
        }
    }
    centerCell_ = st ? StripCell(st, st->ImgCenter, st->CenterStateCount, 1, 1 << 30) : TCellSize{};
}

TKelmScrollBar::TCellSize TKelmScrollBar::CellOf(TPart p) const
{
    switch (p) {
    case spBtnLT: return ltCell_;
    case spBtnRB: return rbCell_;
    case spThumb: return thumbCell_;
    default: return backCell_;
    }
}

// Number of steps between the first and the last position: 0..100 with a page of 10 gives 91. It
// is 0 when the page fills the range, so callers test it before dividing.
int TKelmScrollBar::RangeSteps() const { return max_ - min_ - pageSize_ + (pageSize_ != 0 ? 1 : 0); }

void TKelmScrollBar::Layout()
{
    // Works in the bar's own coordinates and writes the part rectangles, the track and the thumb
    // length. Hit tests and PositionAt use the results, so input handlers call this first.
    const int W = Width(), H = Height();
    const bool vert = Vertical();
    const bool join = style_ && style_->JoinButton;
    const int off = style_ ? style_->BtnoffSet : 0;
    // Arrows.
    RECT& lt = parts_[spBtnLT];
    RECT& rb = parts_[spBtnRB];
    lt = kAbsent;
    rb = kAbsent;
    if (ltCell_.W != 0) {
        lt = RECT{0, 0, ltCell_.W, ltCell_.H};
        // Joined arrows sit together at the bottom: with a height of 200 and two 15 pixel arrows,
        // the first takes 170..185 and the second 185..200. Horizontal bars ignore the setting.
        if (vert && join) {
            lt.top = H - ltCell_.H - rbCell_.H;
            lt.bottom = lt.top + ltCell_.H;
        }
    }
    if (rbCell_.W != 0) rb = vert ? RECT{0, H - rbCell_.H, rbCell_.W, H} : RECT{W - rbCell_.W, 0, W, rbCell_.H};
    // Track.
    track_ = RECT{0, 0, W, H};
    // The offset lets the track reach under the arrows: height 200, arrows of 15 and an offset of
    // 2 give a track of 13..187. Without a track picture the whole bar is the track.
    if (style_ && style_->ShowButton && backCell_.W != 0) {
        if (vert && join) {
            track_.top = 0;
            track_.bottom = H + off - ltCell_.H - rbCell_.H;
        } else if (vert) {
            track_.top = ltCell_.H - off;
            track_.bottom = H + off - ltCell_.H;
        } else {
            track_.left = ltCell_.W - off;
            track_.right = W + off - ltCell_.W;
        }
    }
    // Thumb length and start.
    const int T = TrackEnd() - TrackStart();
    const int metric = GetSystemMetrics(SM_CYVTHUMB);
    int L;
    if (pageSize_ > 0) {
        // The thumb takes the page's share of the track: 174 pixels, a page of 10 and 101 values
        // give 17. The floor of one and a half times the system thumb size then applies, 25 when
        // that size is 17.
        L = RoundEven(static_cast<double>(T) * pageSize_ / (max_ - min_ + 1));
        L = std::max(L, (3 * metric) / 2);
    } else {
        L = metric;
    }
    // A thumb that does not fit is dropped; painting skips length 0 and the two page areas meet at
    // its start.
    if (L >= T) L = 0;
    thumbLen_ = L;
    const int R = RangeSteps();
    int start = TrackStart();
    if (max_ - min_ - pageSize_ >= 0 && R > 0) {
        // SetMax and SetPageSize can leave the position beyond the last page start; the thumb is
        // then pinned to the end of the track.
        if (position_ > max_ - pageSize_ + 1) start = TrackEnd() - L;
        else start = TrackStart() + RoundEven(static_cast<double>(position_ - min_) * (T - L) / R);
    }
    RECT& th = parts_[spThumb];
    RECT& before = parts_[spPageBefore];
    RECT& after = parts_[spPageAfter];
    if (vert) {
        // The picture's own size decides the thumb's thickness, centred across the bar; the page
        // areas keep the full width of the track.
        th = RECT{track_.left, start, track_.right, start + L};
        if (thumbCell_.W > 0) {
            th.left = (W - thumbCell_.W) / 2 + track_.left;
            th.right = th.left + thumbCell_.W;
        }
        before = RECT{track_.left, track_.top, track_.right, start};
        after = RECT{track_.left, start + L, track_.right, track_.bottom};
    } else {
        th = RECT{start, track_.top, start + L, track_.bottom};
        if (thumbCell_.W > 0) {
            th.top = (H - thumbCell_.H) / 2 + track_.top;
            th.bottom = th.top + thumbCell_.H;
        }
        before = RECT{track_.left, track_.top, start, track_.bottom};
        after = RECT{start + L, track_.top, track_.right, track_.bottom};
    }
}

int TKelmScrollBar::PositionAt(int c) const
{
    const int T = TrackEnd() - TrackStart();
    const int R = RangeSteps();
    int v = 0;
    // The inverse of the thumb placement in Layout, where c is the thumb's leading edge: 87 on
    // that track is 74 pixels in, and 91 * 74 / 149 rounds to 45. The test avoids dividing by zero
    // when no free track is left.
    if (T != thumbLen_ && R > 0) v = RoundEven(static_cast<double>(R) * (c - TrackStart()) / (T - thumbLen_) + min_);
    return Clamp(v);
}

// ---- painting ----

int TKelmScrollBar::TrackStateCell() const
{
    const int n = style_ ? style_->BackStateCount : 0;
    if (!Enabled() && n == 3) return 2;
    if ((MousePressed || MouseInControl) && n >= 2) return 1;
    return 0;
}

int TKelmScrollBar::ArrowStateCell(TPart p) const
{
    const int n = style_ ? style_->BtnStateCount : 0;
    // The states are tried from strongest to weakest, and a strip with too few cells falls through
    // to the next: with 2 cells, a pressed arrow shows the hover cell while it is hovered.
    if (!Enabled() && n == 4) return 3;
    if (pressed_[p] && n >= 3) return 2;
    if (hover_[p] && n >= 2) return 1;
    return 0;
}

int TKelmScrollBar::ThumbStateCell() const
{
    const int n = style_ ? style_->SliderStateCount : 0;
    if (!Enabled() && n == 4) return 3;
    if (pressed_[spThumb] && n >= 3) return 2;
    if (hover_[spThumb] && n >= (Vertical() ? 3 : 2)) return 1;
    return 0;
}

void TKelmScrollBar::PaintSurface()
{
    Layout();
    surface_.SetSize(Width(), Height());
    surface_.Clear(0);
    if (transparent_ && HasBackground()) {
        // The background becomes the base layer. The modes are set again after the copy, so the
        // surface ends with those the constructor gave it.
        surface_.Assign(*Background);
        surface_.DrawMode = classlib::TDrawMode::dmBlend;
        surface_.CombineMode = classlib::TCombineMode::cmMerge;
    }
    if (!style_) return;
    const bool vert = Vertical();
    // Track.
    if (backCell_.W != 0) {
        const int k = TrackStateCell();
        const RECT cell{k * backCell_.W, 0, (k + 1) * backCell_.W, backCell_.H};
        const TKelmPadding& sp = style_->BackSplit;
        // Slicing runs along the length of the bar, and only when the two cuts are in order;
        // otherwise the whole cell is stretched over the track.
        if (vert && sp.Top < sp.Bottom) DrawThreeSlice(surface_, style_->ImgBack, cell, sp.Top, sp.Bottom, track_, false);
        else if (!vert && sp.Left < sp.Right) DrawThreeSlice(surface_, style_->ImgBack, cell, sp.Left, sp.Right, track_, true);
        else surface_.Draw(track_, cell, style_->ImgBack);
    }
    // Arrows.
    if (style_->ShowButton) {
        if (ltCell_.W != 0) DrawStripCell(surface_, style_->ImgBtnLT, style_->BtnStateCount, ArrowStateCell(spBtnLT), parts_[spBtnLT]);
        if (rbCell_.W != 0) DrawStripCell(surface_, style_->ImgBtnRB, style_->BtnStateCount, ArrowStateCell(spBtnRB), parts_[spBtnRB]);
    }
    // Thumb.
    if (thumbCell_.W != 0 && thumbLen_ > 0) {
        const int k = ThumbStateCell();
        const RECT cell{k * thumbCell_.W, 0, (k + 1) * thumbCell_.W, thumbCell_.H};
        const TKelmPadding& sp = style_->SliderSplit;
        const RECT& th = parts_[spThumb];
        if (vert && sp.Top < sp.Bottom) DrawThreeSlice(surface_, style_->ImgSlider, cell, sp.Top, sp.Bottom, th, false);
        else if (!vert && sp.Left < sp.Right) DrawThreeSlice(surface_, style_->ImgSlider, cell, sp.Left, sp.Right, th, true);
        else surface_.Draw(th, cell, style_->ImgSlider);
    }
}

void TKelmScrollBar::DrawTo(TBitmap32& target)
{
    // The way out for a hosted bar's picture, since Draw returns at once for it. The target must
    // use the coordinate system of Left and Top.
    PaintSurface();
    target.Draw(Left(), Top(), surface_);
}

void TKelmScrollBar::Draw(TBitmap32& buf)
{
    if (Hosted || buf.Empty()) return;
    PaintSurface();
    const RECT r = GetRootRect();
    buf.Draw(r.left, r.top, surface_);
}

void TKelmScrollBar::Redraw()
{
    // Setters on a hosted bar therefore stay silent; the host has to draw it again after changing
    // a value.
    if (!Hosted) TKelmParentControl::Redraw();
}

void TKelmScrollBar::Repaint()
{
    if (Hosted) {
        if (OnNeedRepaint) OnNeedRepaint(this);
    } else {
        Redraw();
    }
}

// ---- input ----

void TKelmScrollBar::UpdateHover(int x, int y, bool thumbAndPagesOnly)
{
    bool changed = false;
    for (int p = 0; p < spCount; ++p) {
        if (thumbAndPagesOnly && (p == spBtnLT || p == spBtnRB)) continue;
        const bool h = Inside(parts_[p], x, y);
        // Only a changed flag causes a repaint, so moving within one part costs nothing.
        changed |= h != hover_[p];
        hover_[p] = h;
    }
    if (changed) Repaint();
}

void TKelmScrollBar::MouseMove(TShiftState s, int x, int y)
{
    TKelmParentControl::MouseMove(s, x, y);
    point_ = POINT{x, y};
    if (s & classlib::ssLeft) {
        // A drag runs from a press on the thumb (anywhere on it, its leading edge included).
        if (!pressed_[spThumb]) return;
        Layout();
        // Taking off the grab offset gives the thumb's leading edge, so the thumb does not jump to
        // the pointer: grabbed 5 pixels in, a pointer at 92 means an edge at 87.
        const int c = std::clamp(Along(x, y) - grab_, TrackStart(), TrackEnd());
        int v = PositionAt(c);
        if (OnScroll) {
            // The handler gets a copy, so whatever it does with it, the drag still goes to v.
            int reported = v;
            OnScroll(this, reported);
        }
        SetPosition(v);
        return;
    }
    Layout();
    UpdateHover(x, y, false);
}

void TKelmScrollBar::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    if (b != TMouseButton::mbLeft) return;
    // Holding the focus is what later makes WndProc report its loss through OnLostFocus.
    if (HandleAllocated() && !Focused() && CanFocus()) SetFocus();
    // The press point is where the pointer is, also when no move reached the bar before it.
    point_ = POINT{x, y};
    Layout();
    for (int p = 0; p < spCount; ++p) hover_[p] = Inside(parts_[p], x, y);
    for (int p = 0; p < spCount; ++p) {
        if (!hover_[p]) continue;
        // The loop stops at the first part hit, so one press marks at most one part; MouseUp
        // relies on that.
        pressed_[p] = true;
        if (p == spThumb) {
            grab_ = Along(x, y) - (Vertical() ? parts_[spThumb].top : parts_[spThumb].left);
        } else {
            // Shows the pressed look before the repeater starts. The scrolling itself is done in
            // RepeatStep, not here.
            Repaint();
            repeater_.Start();
        }
        break;
    }
    TKelmParentControl::MouseDown(b, s, x, y);
}

void TKelmScrollBar::ScrollTo(int v)
{
    v = Clamp(v);
    // Raised before the value is stored, so Position still returns the old one inside the handler.
    // It is also raised when the bar is already at its end.
    if (OnScroll) OnScroll(this, v);
    SetPosition(v);
}

void TKelmScrollBar::RepeatStep()
{
    const int page = pageSize_ < 1 ? LargeChange : pageSize_;
    // An arrow scrolls only while it is both pressed and hovered, so clearing its hover flag
    // pauses it without ending the press.
    if (pressed_[spBtnLT] && hover_[spBtnLT]) {
        ScrollTo(position_ - SmallChange);
        return;
    }
    if (pressed_[spBtnRB] && hover_[spBtnRB]) {
        ScrollTo(position_ + SmallChange);
        return;
    }
    // The page areas are hit-tested again at the pointer: paging stops once the thumb reaches it.
    Layout();
    const bool oldBefore = hover_[spPageBefore], oldAfter = hover_[spPageAfter];
    hover_[spPageBefore] = Inside(parts_[spPageBefore], point_.x, point_.y);
    if (pressed_[spPageBefore] && hover_[spPageBefore]) {
        ScrollTo(position_ - page);
    } else {
        hover_[spPageAfter] = Inside(parts_[spPageAfter], point_.x, point_.y);
        // With the thumb at 87..112 and the pointer at 130, paging by 10 from position 45 moves
        // the thumb to 103..128, then to 119..144. The pointer is now on the thumb, so the next
        // step does nothing.
        if (pressed_[spPageAfter] && hover_[spPageAfter]) ScrollTo(position_ + page);
    }
    if (oldBefore != hover_[spPageBefore] || oldAfter != hover_[spPageAfter]) Repaint();
}

void TKelmScrollBar::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TKelmParentControl::MouseUp(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    bool had = false;
    for (TPart p : {spBtnLT, spBtnRB, spThumb, spPageAfter, spPageBefore}) {
        if (!pressed_[p]) continue;
        pressed_[p] = false;
        had = true;
        break;
    }
    // The repeater stops before the handler runs, and OnScroll then reports the resting position
    // once more, even if no part was pressed.
    repeater_.Stop();
    int v = position_;
    if (OnScroll) OnScroll(this, v);
    SetPosition(v);
    grab_ = -1;
    if (had) Repaint();
}

void TKelmScrollBar::MouseLeave()
{
    bool any = false;
    // The pressed flags stay. A held arrow stops scrolling because its hover flag is gone, while
    // RepeatStep tests the page areas afresh at the last stored point.
    for (bool& h : hover_) {
        any |= h;
        h = false;
    }
    if (any) Repaint();
    TKelmParentControl::MouseLeave();
}

void TKelmScrollBar::WndProc(classlib::TMessage& m)
{
    // The base class handles the message first, so Focused is asked after that handling, and the
    // event is raised only if the focus is really gone.
    TKelmParentControl::WndProc(m);
    if (m.Msg == WM_KILLFOCUS && !Focused() && OnLostFocus) OnLostFocus(this);
}

}  // namespace kelm
