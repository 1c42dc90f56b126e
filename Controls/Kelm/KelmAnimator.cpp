/*
 * Paints one strip cell over the whole control: the running frame, a frame picked by hand or a
 * status picture. SetStatus starts or stops the timer, the timer calls Tick, and Tick moves frame_
 * and asks for a redraw. UpdateCells has to run after a strip or a count changes, because Draw
 * takes its cell widths from there.
 */
#include "Controls/Kelm/KelmAnimator.h"

namespace kelm {

TKelmAnimator::TKelmAnimator(TComponent* owner) : TKelmGraphicControl(owner)
{
    SetBounds(0, 0, 100, 100);
    // No hover look: a mouse-state redraw would restore the snapshot and draw nothing.
    SupportMouseOverDown = false;
    for (TBitmap32* b : {&ImgAni, &ImgStatus}) {
        b->DrawMode = classlib::TDrawMode::dmBlend;
        b->CombineMode = classlib::TCombineMode::cmMerge;
    }
    if (!IsDesigning()) {
        timer_ = new classlib::TTimer(this);
        timer_->SetEnabled(false);
        timer_->SetInterval(static_cast<unsigned>(DrawInterval));
        timer_->OnTimer = [this](classlib::TObject*) { Tick(); };
    }
}

void TKelmAnimator::SetImgAni(const TBitmap32& b)
{
    ImgAni.Assign(b);
    ImgAni.DrawMode = classlib::TDrawMode::dmBlend;
    ImgAni.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmAnimator::SetImgStatus(const TBitmap32& b)
{
    ImgStatus.Assign(b);
    ImgStatus.DrawMode = classlib::TDrawMode::dmBlend;
    ImgStatus.CombineMode = classlib::TCombineMode::cmMerge;
}

void TKelmAnimator::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning()) UpdateCells();
}

// A width of 0 marks a strip that can't be cut evenly, and Draw then skips its cells: 128 pixels
// with 8 frames give 16, 100 pixels with 3 frames give 0.
void TKelmAnimator::UpdateCells()
{
    frameW_ = FrameCount > 0 && !ImgAni.Empty() && ImgAni.Width() % FrameCount == 0 ? ImgAni.Width() / FrameCount : 0;
    statusW_ = StatusCount >= 1 && StatusCount <= 4 && !ImgStatus.Empty() && ImgStatus.Width() % StatusCount == 0
                   ? ImgStatus.Width() / StatusCount
                   : 0;
}

void TKelmAnimator::SetStatus(TKelmAniState s)
{
    if (s == status_) return;
    status_ = s;
    if (IsDesigning()) return;
    StartStop();
    Redraw();
}

void TKelmAnimator::StartStop()
{
    if (!timer_) return;
    if (status_ == WaRuning) {
        // OnAnimate may have changed the interval in an earlier run, so a new run goes back to
        // DrawInterval.
        timer_->SetInterval(static_cast<unsigned>(DrawInterval));
        timer_->SetEnabled(true);
        frame_ = 0;
    } else if (timer_->Enabled()) {
        timer_->SetEnabled(false);
    }
}

void TKelmAnimator::Tick()
{
    // OnAnimate gets v by reference and may set the delay before the next tick; it holds for one
    // tick, as v starts from DrawInterval again.
    int v = DrawInterval;
    if (frame_ < FrameCount - 1) {
        ++frame_;
        if (OnAnimate) OnAnimate(frame_, v);
    } else if (Loop) {
        frame_ = 0;
        if (OnAnimate) OnAnimate(0, v);
    } else {
        status_ = WaComplete;
        if (timer_) timer_->SetEnabled(false);
        Redraw();
        return;
    }
    // Kept at 1 or more, since a negative delay would turn into a huge unsigned interval.
    if (timer_) timer_->SetInterval(static_cast<unsigned>(std::max(v, 1)));
    Redraw();
}

void TKelmAnimator::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    auto frame = [&](int i) {
        if (frameW_ > 0 && i >= 0 && i < FrameCount) buf.Draw(R, RECT{i * frameW_, 0, (i + 1) * frameW_, ImgAni.Height()}, ImgAni);
    };
    auto status = [&](int i) {
        buf.Draw(R, RECT{i * statusW_, 0, (i + 1) * statusW_, ImgStatus.Height()}, ImgStatus);
    };
    // A status cell beyond the strip's cell count is not drawn.
    auto statusOr = [&](int i, int fallbackFrame) {
        // The fallback frame stands in only when no status strip is usable: with StatusCount 2,
        // WaComplete asks for cell 3 and draws nothing.
        if (statusW_ > 0) {
            if (i < StatusCount) status(i);
        } else {
            frame(fallbackFrame);
        }
    };
    switch (status_) {
    case WaStart: statusOr(0, 0); break;
    case WaRuning: frame(frame_); break;
    case WaComplete: statusOr(3, FrameCount - 1); break;
    case WaManual: frame(ManualFrame); break;
    case Wainfo: statusOr(1, 0); break;
    case WaWarning: statusOr(2, 0); break;
    }
}

}  // namespace kelm
