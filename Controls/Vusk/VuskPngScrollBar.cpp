/*
 * Drives a skinned scroll bar: Loaded cuts image strips into state cells, CalcGeometry derives the
 * button, track, thumb and page rectangles from the size and range, and Paint draws the cells that
 * match the current state. Mouse handling goes through UpdateHover, which refreshes that geometry
 * before testing the pointer, so clicks and repeats act on up-to-date rectangles. User changes of
 * position pass through Apply, which tells OnScroll first and lets it alter the value, while
 * SetPosition called from code notifies nobody. Thumb images are cached by size and rebuilt during
 * painting when the thumb changes.
 */
#include "Controls/Vusk/VuskPngScrollBar.h"
#include <algorithm>
#include <cmath>
#include "Controls/Vusk/VuskScrollBarRes.h"

namespace vusk {

using namespace classlib;

namespace {

// Marks a button without a place. In never matches it, because left equals right, and Paint skips
// a rectangle whose left is -1.
const RECT None{-1, -1, -1, -1};
// The right and bottom edges are exclusive, so two parts that share an edge never both claim the
// same pixel.
bool In(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }
// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

TVuskPngScrollBar::TVuskPngScrollBar(TComponent* owner) : TVuskGraphicControl(owner)
{
    ControlStyle |= csOpaque;
    SetBounds(0, 0, 15, 200);
    repeat_.Step = [this] { RepeatStep(); };
}

// The step callback captures this, so repeating has to end before the members it uses are
// destroyed.
TVuskPngScrollBar::~TVuskPngScrollBar() { repeat_.Stop(); }

void TVuskPngScrollBar::SetScrollRes(TVuskScrollBarRes* res)
{
    // Setting the same resource again does not take over its values a second time.
    if (res == scrollRes_) return;
    if (scrollRes_) RemoveFreeNotification(scrollRes_);
    scrollRes_ = res;
    // Clearing the resource leaves the images and counts taken from it in place.
    if (!res) return;
    FreeNotification(res);
    ImgBack = res->ImgBack;
    ImgBtnLT = res->ImgBtnLT;
    ImgBtnRB = res->ImgBtnRB;
    ImgSlider = res->ImgSlider;
    ImgCenter = res->ImgCenter;
    BackStateCount = res->BackStateCount;
    BtnStateCount = res->BtnStateCount;
    SliderStateCount = res->SliderStateCount;
    SliderSplit = res->SliderSplit;
    CenterStateCount = res->CenterStateCount;
    BtnoffSet = res->BtnoffSet;
    showButton_ = res->ShowButton;
    joinButton_ = res->JoinButton;
    BackUseThree = res->BackUseThree;
    Loaded();
}

// Painting uses this control's own members, so when the resource goes away only the pointer has to
// be dropped.
void TVuskPngScrollBar::Notification(TComponent* c, TOperation op)
{
    TVuskGraphicControl::Notification(c, op);
    if (op == TOperation::opRemove && c == scrollRes_) {
        scrollRes_ = nullptr;
        if (!IsDesigning()) Redraw();
    }
}

void TVuskPngScrollBar::Loaded()
{
    TVuskGraphicControl::Loaded();
    // Once the first cell of both buttons exists, later calls leave the cut cells as they are.
    if (IsDesigning() || btnsReady_) return;
    for (int i = 0; i < 4; ++i) {
        // States beyond the strip's count get a null cell, which Paint tests before drawing.
        ltCells_[size_t(i)] = i < BtnStateCount ? SplitPngFrame(ImgBtnLT, BtnStateCount, i) : nullptr;
        rbCells_[size_t(i)] = i < BtnStateCount ? SplitPngFrame(ImgBtnRB, BtnStateCount, i) : nullptr;
        gripCells_[size_t(i)] = i < CenterStateCount ? SplitPngFrame(ImgCenter, CenterStateCount, i) : nullptr;
    }
    if (const TPngImage* lt = ltCells_[0].get()) {
        // The first button cell dictates the thickness: the width of a vertical bar, the height of
        // a horizontal one. The length is kept.
        if (kind_ == TVuskScrollkind::skVer) SetBounds(Left(), Top(), lt->Width(), Height());
        else SetBounds(Left(), Top(), Width(), lt->Height());
    }
    btnsReady_ = ltCells_[0] && !ltCells_[0]->Empty() && rbCells_[0] && !rbCells_[0]->Empty();
    PrepareBack();
    // No real thumb has this size, so the next Paint is bound to rebuild the thumb images from the
    // current slider and grip.
    thumbSize_ = SIZE{-1, -1};
}

// With two or more states, cell 0 is the normal track and cell 1 the disabled one. A single image
// is either stretched to the bar's length with its split ends kept apart, or used whole and scaled
// when drawn.
void TVuskPngScrollBar::PrepareBack()
{
    for (auto& b : backCells_) b.reset();
    backReady_ = false;
    if (ImgBack.Empty() || BackStateCount < 1) return;
    if (BackStateCount >= 2) {
        backCells_[0] = SplitPngFrame(ImgBack, BackStateCount, 0);
        backCells_[1] = SplitPngFrame(ImgBack, BackStateCount, 1);
    } else if (BackUseThree) {
        backCells_[0] = kind_ == TVuskScrollkind::skVer
                            ? StretchPngV(ImgBack, SliderSplit.Top, SliderSplit.Bottom, Height(), clNone, 255)
                            : StretchPngH(ImgBack, SliderSplit.Left, SliderSplit.Right, Width(), clNone, 255);
    } else {
        backCells_[0] = ClonePng(&ImgBack);
    }
    backReady_ = backCells_[0] != nullptr;
}

void TVuskPngScrollBar::Resize()
{
    TVuskGraphicControl::Resize();
    // Only the stretched single image depends on the bar's length; cells cut from a strip do not
    // change with it.
    if (!IsDesigning() && !IsLoading() && BackStateCount == 1) PrepareBack();
}

// Limits user scrolling to the last position that still shows a full page. With a range of 0 to
// 100 and a page of 10 that is 91, since positions 91 to 100 are ten lines.
int TVuskPngScrollBar::Clamp(int v) const
{
    // Without a page size the last position is Max itself.
    const int upper = pageSize_ > 0 ? max_ - pageSize_ + 1 : max_;
    return std::max(min_, std::min(v, std::max(upper, min_)));
}

void TVuskPngScrollBar::SetMin(int v)
{
    if (v == min_) return;
    // A minimum above max_ is cut to max_, so the range never inverts. The position and page size
    // are then fitted into the new range; max_ - min_ + 1 is the number of positions, and so the
    // largest page.
    min_ = std::min(v, max_);
    if (position_ < min_) position_ = min_;
    pageSize_ = std::min(pageSize_, max_ - min_ + 1);
    Redraw();
}

void TVuskPngScrollBar::SetMax(int v)
{
    if (v == max_) return;
    max_ = std::max(v, min_);
    if (position_ > max_) position_ = max_;
    pageSize_ = std::min(pageSize_, max_ - min_ + 1);
    Redraw();
}

void TVuskPngScrollBar::SetPageSize(int v)
{
    if (v < 0 || v == pageSize_) return;
    pageSize_ = std::min(v, max_ - min_ + 1);
    Redraw();
}

void TVuskPngScrollBar::SetPosition(int v)
{
    if (v == position_) return;
    // Limited by max_ and not by the page as in Clamp, so with a page of 10 and a maximum of 100
    // the value 95 is accepted here. CalcGeometry then puts the thumb at the end of the track.
    position_ = std::max(min_, std::min(v, max_));
    Redraw();
}

void TVuskPngScrollBar::SetKind(TVuskScrollkind k)
{
    kind_ = k;
    Redraw();
}

void TVuskPngScrollBar::SetShowButton(bool v)
{
    showButton_ = v;
    Redraw();
}

void TVuskPngScrollBar::SetJoinButton(bool v)
{
    joinButton_ = v;
    Redraw();
}

// Recomputes each rectangle from the current size, range and position. PositionFromPixel and the
// drag code read track_ and thumb_ from here, so it must have run before they do.
void TVuskPngScrollBar::CalcGeometry()
{
    const int w = Width(), h = Height();
    const bool ver = kind_ == TVuskScrollkind::skVer;
    const TPngImage* lt = ltCells_[0].get();
    const TPngImage* rb = rbCells_[0].get();
    btnLT_ = btnRB_ = None;
    if (lt && rb) {
        btnLT_ = RECT{0, 0, lt->Width(), lt->Height()};
        if (ver && joinButton_) {
            // Joined buttons both sit at the bottom. With a height of 200 and buttons 15 high, the
            // first takes 170 to 185 and the second 185 to 200.
            const int top = h - lt->Height() - rb->Height();
            btnLT_ = RECT{0, top, lt->Width(), top + lt->Height()};
        }
    }
    if (rb) btnRB_ = ver ? RECT{0, h - rb->Height(), rb->Width(), h} : RECT{w - rb->Width(), 0, w, rb->Height()};
    track_ = RECT{0, 0, w, h};
    if (showButton_ && lt && !lt->Empty()) {
        // A positive BtnoffSet lets the track reach that many pixels under each button.
        const int lw = lt->Width(), lh = lt->Height(), off = BtnoffSet;
        if (!ver) {
            track_.left += lw - off;
            track_.right += off - lw;
        } else if (joinButton_) {
            track_.top = 0;
            // Both buttons are below the track here, so the button height is taken off twice at
            // this end and nothing at the top.
            track_.bottom = h + off - lh - lh;
        } else {
            track_.top += lh - off;
            track_.bottom += off - lh;
        }
    }
    const int start = ver ? track_.top : track_.left, end = ver ? track_.bottom : track_.right;
    const int L = end - start;
    int T;
    if (pageSize_ > 0) {
        // The thumb's share of the track equals the page's share of the range. A track of 170 with
        // a page of 10 in 0 to 100 gives 170 * 10 / 101, rounded to 17; the next line enforces a
        // minimum of one and a half system thumb heights.
        T = RoundEven(double(L) * pageSize_ / (max_ - min_ + 1));
        T = std::max(T, (3 * GetSystemMetrics(SM_CYVTHUMB)) / 2);
    } else {
        T = GetSystemMetrics(SM_CYVTHUMB);
    }
    // A track too short for the thumb shows none; the length 0 also keeps Paint from drawing it.
    if (T >= L) T = 0;
    // The number of steps between the first and last page position: 100 - 0 - 10 + 1 = 91, or
    // plain max_ - min_ without a page.
    const int a = max_ - min_ - pageSize_ + (pageSize_ != 0 ? 1 : 0);
    int s = start;
    if (max_ - min_ - pageSize_ >= 0 && a > 0) {
        // For a track from 15 to 185, a thumb of 25 and 91 steps, position 45 gives 45 * 145 / 91,
        // rounded to 72, plus 15, so the thumb starts at 87.
        if (position_ > max_ - pageSize_ + 1) s = end - T;
        else s = RoundEven(double(position_ - min_) * (end - start - T) / a) + start;
    }
    if (ver) {
        thumb_ = RECT{track_.left, s, track_.right, s + T};
        pageBefore_ = RECT{track_.left, start, track_.right, s};
        pageAfter_ = RECT{track_.left, s + T, track_.right, end};
    } else {
        thumb_ = RECT{s, track_.top, s + T, track_.bottom};
        pageBefore_ = RECT{start, track_.top, s, track_.bottom};
        pageAfter_ = RECT{s + T, track_.top, end, track_.bottom};
    }
}

// Inverts the thumb formula of CalcGeometry; p is the wanted start of the thumb, not the pointer.
// With the same track, pixel 87 gives 91 * 72 / 145, rounded to 45. When there is no room or
// nothing to scroll, 0 is clamped into the range.
int TVuskPngScrollBar::PositionFromPixel(int p) const
{
    const bool ver = kind_ == TVuskScrollkind::skVer;
    const int start = ver ? track_.top : track_.left, end = ver ? track_.bottom : track_.right;
    const int T = ver ? thumb_.bottom - thumb_.top : thumb_.right - thumb_.left;
    const int L = end - start;
    const int a = max_ - min_ - pageSize_ + (pageSize_ != 0 ? 1 : 0);
    int pos = 0;
    if (L != T && a > 0) pos = RoundEven(double(a) * (p - start) / (L - T) + min_);
    return Clamp(pos);
}

void TVuskPngScrollBar::Apply(int pos)
{
    // OnScroll takes pos by reference, so what the handler leaves there is what gets set.
    if (OnScroll) OnScroll(this, pos);
    SetPosition(pos);
}

// The page keys move by the page size, or by LargeChange when there is no page. VK_END aims at
// max_, and Clamp brings it back to the last full page.
void TVuskPngScrollBar::ScrollStep(WORD code)
{
    int pos = position_;
    switch (code) {
    case VK_PRIOR: pos -= pageSize_ < 1 ? LargeChange : pageSize_; break;
    case VK_NEXT: pos += pageSize_ < 1 ? LargeChange : pageSize_; break;
    case VK_END: pos = max_; break;
    case VK_HOME: pos = min_; break;
    case VK_RIGHT:
    case VK_DOWN: pos += SmallChange; break;
    case VK_LEFT:
    case VK_UP: pos -= SmallChange; break;
    default: return;
    }
    Apply(Clamp(pos));
}

// Returns whether a flag changed, so callers redraw only when the look differs. Hidden buttons
// keep their rectangles but are never hot.
bool TVuskPngScrollBar::UpdateHover(int x, int y)
{
    CalcGeometry();
    const std::array<bool, pCount> now{In(btnLT_, x, y) && showButton_, In(btnRB_, x, y) && showButton_,
                                       In(thumb_, x, y), In(pageBefore_, x, y), In(pageAfter_, x, y)};
    const bool changed = now != hot_;
    hot_ = now;
    return changed;
}

void TVuskPngScrollBar::MouseMove(TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseMove(s, x, y);
    // Stored before the early returns, so RepeatStep tests the latest pointer place while a button
    // is held.
    last_ = POINT{x, y};
    if (s & ssLeft) {
        if (!dragging_) return;
        const bool ver = kind_ == TVuskScrollkind::skVer;
        const int start = ver ? track_.top : track_.left, end = ver ? track_.bottom : track_.right;
        const int T = ver ? thumb_.bottom - thumb_.top : thumb_.right - thumb_.left;
        // Removing grab_ keeps the thumb at the same point under the pointer. The inner max keeps
        // the upper limit from falling below start, which std::clamp requires.
        const int p = std::clamp((ver ? y : x) - grab_, start, std::max(start, end - T));
        Apply(PositionFromPixel(p));
        return;
    }
    if (UpdateHover(x, y)) Redraw();
}

void TVuskPngScrollBar::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseDown(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    last_ = POINT{x, y};
    UpdateHover(x, y);
    const bool ver = kind_ == TVuskScrollkind::skVer;
    int part = -1;
    // The first hot part in enum order wins, so a button takes the click where the track reaches
    // under it.
    for (int p = 0; p < pCount; ++p)
        if (hot_[size_t(p)]) {
            part = p;
            break;
        }
    if (part < 0) return;
    if (part == pThumb) {
        dragging_ = true;
        grab_ = (ver ? y : x) - (ver ? thumb_.top : thumb_.left);
        Redraw();
        return;
    }
    pressed_[size_t(part)] = true;
    Redraw();
    repeat_.Start();
}

void TVuskPngScrollBar::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TVuskGraphicControl::MouseUp(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    bool cleared = true;
    if (pressed_[pLT]) pressed_[pLT] = false;
    else if (pressed_[pRB]) pressed_[pRB] = false;
    else if (dragging_) dragging_ = false;
    else if (pressed_[pAfter]) pressed_[pAfter] = false;
    else if (pressed_[pBefore]) pressed_[pBefore] = false;
    else cleared = false;
    repeat_.Stop();
    // Reports the resting position once more on release, even if it did not change, so a handler
    // can treat it as the final value.
    Apply(position_);
    grab_ = -1;
    if (cleared) Redraw();
}

void TVuskPngScrollBar::DoMouseLeave()
{
    TVuskGraphicControl::DoMouseLeave();
    const bool any = std::any_of(hot_.begin(), hot_.end(), [](bool v) { return v; });
    // Pressed and dragging flags stay set, so a held part resumes when the pointer comes back.
    hot_.fill(false);
    if (any) Redraw();
}

void TVuskPngScrollBar::RepeatStep()
{
    // The held part acts only while the pointer is over it; paging stops when the thumb reaches it.
    if (UpdateHover(last_.x, last_.y)) Redraw();
    // ScrollStep treats left as up and right as down, so one pair of codes serves both
    // orientations.
    if (pressed_[pLT] && hot_[pLT]) ScrollStep(VK_LEFT);
    else if (pressed_[pRB] && hot_[pRB]) ScrollStep(VK_RIGHT);
    else if (pressed_[pBefore] && hot_[pBefore]) ScrollStep(VK_PRIOR);
    else if (pressed_[pAfter] && hot_[pAfter]) ScrollStep(VK_NEXT);
}

void TVuskPngScrollBar::BuildThumbs(int w, int h)
{
    for (auto& t : thumbs_) t.reset();
    // Recorded before the early return, so a size that yields no images is not tried again at each
    // paint.
    thumbSize_ = SIZE{w, h};
    if (ImgSlider.Empty() || SliderStateCount < 1 || w < 1 || h < 1) return;
    const bool ver = kind_ == TVuskScrollkind::skVer;
    for (int i = 0; i < 4 && i < SliderStateCount; ++i) {
        TPngPtr cell = SplitPngFrame(ImgSlider, SliderStateCount, i);
        if (!cell) continue;
        // Only the part between the split margins stretches along the bar; the end caps keep their
        // shape.
        TPngPtr t = ver ? StretchPngV(*cell, SliderSplit.Top, SliderSplit.Bottom, h, clNone, 255)
                        : StretchPngH(*cell, SliderSplit.Left, SliderSplit.Right, w, clNone, 255);
        if (!t) t = std::move(cell);  // no usable cut: the cell is stretched as a whole
        if (const TPngImage* grip = gripCells_[size_t(i)].get()) {
            TBitmap32 canvas(w, h);
            ClearBitmap(canvas, 0);
            DrawPng(canvas, RECT{0, 0, w, h}, *t);
            // The grip is centred at its own size: 9 pixels high in a thumb of 25 starts at 8.
            const int gx = (w - grip->Width()) / 2, gy = (h - grip->Height()) / 2;
            DrawPng(canvas, RECT{gx, gy, gx + grip->Width(), gy + grip->Height()}, *grip);
            TBitmap32 straight;
            UnpremultiplyInto(straight, canvas);
            t = std::make_unique<TPngImage>();
            t->AssignFrom(straight);
        }
        thumbs_[size_t(i)] = std::move(t);
    }
}

void TVuskPngScrollBar::Paint()
{
    if (!Visible()) return;
    if (IsDesigning()) {
        PrepareBuffer();
        Buffer().FillRectS(RECT{0, 0, Width(), Height()}, Color32Of(255, 0, 0));
        TVuskGraphicControl::Paint();
        return;
    }
    if (!ImgBack.Empty() && BackStateCount > 0) {
        const bool ver = kind_ == TVuskScrollkind::skVer;
        // The thickness follows one track cell, so a strip 30 wide with two states makes a
        // vertical bar 15 wide. It must be settled before CalcGeometry reads the size.
        const int side = ver ? ImgBack.Width() / BackStateCount : ImgBack.Height() / BackStateCount;
        if (ver && Width() != side) width_ = side;
        if (!ver && Height() != side) height_ = side;
    }
    CalcGeometry();
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    const bool enabled = Enabled();
    if (backReady_) {
        const TPngImage* back = !enabled && backCells_[1] && !backCells_[1]->Empty() ? backCells_[1].get() : backCells_[0].get();
        if (back) DrawPng(buf, track_, *back);
    }
    if (showButton_) {
        auto drawBtn = [&](const std::array<TPngPtr, 4>& cells, const RECT& r, int part) {
            // Cell order is normal, hot, pressed, disabled, and disabled overrides the rest.
            const int state = !enabled ? 3 : pressed_[size_t(part)] ? 2 : hot_[size_t(part)] ? 1 : 0;
            if (r.left != -1 && cells[size_t(state)]) DrawPng(buf, r, *cells[size_t(state)]);
        };
        drawBtn(ltCells_, btnLT_, pLT);
        drawBtn(rbCells_, btnRB_, pRB);
    }
    const int tw = thumb_.right - thumb_.left, th = thumb_.bottom - thumb_.top;
    if (tw != thumbSize_.cx || th != thumbSize_.cy) BuildThumbs(tw, th);
    const int state = !enabled ? 3 : dragging_ ? 2 : hot_[pThumb] ? 1 : 0;
    if (tw >= 1 && th >= 1 && thumbs_[size_t(state)]) DrawPng(buf, thumb_, *thumbs_[size_t(state)]);
    TVuskGraphicControl::Paint();
}

}  // namespace vusk
