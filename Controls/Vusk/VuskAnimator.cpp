/*
 * Cuts a PNG strip into frames and steps through them on a timer, while the status decides what is
 * painted. BuildFrames fills the frame list, UpdateTimer starts or stops the timer to match the
 * status, Tick moves the frame index, and Paint reads both. ImgAni and FrameCount are plain
 * fields, so BuildFrames has to be called again after they change.
 */
#include "Controls/Vusk/VuskAnimator.h"

namespace vusk {

using A = TVuskAniState;

TVuskAnimator::TVuskAnimator(TComponent* owner) : TVuskGraphicControl(owner)
{
    ControlStyle |= classlib::csOpaque;
    SetBounds(0, 0, 100, 100);
    if (!IsDesigning()) {
        // There is no timer at design time, which is why the other methods test timer_ before
        // using it.
        timer_ = new classlib::TTimer(this);
        timer_->SetEnabled(false);
        timer_->OnTimer = [this](TObject*) { Tick(); };
    }
}

void TVuskAnimator::Loaded()
{
    TVuskGraphicControl::Loaded();
    if (IsDesigning()) return;
    BuildFrames();
    UpdateTimer();  // a stored running status starts at once
}

void TVuskAnimator::BuildFrames()
{
    frames_.clear();
    // A frame count below 1 means no frames.
    if (ImgAni.Empty() || FrameCount < 1) return;
    // A cell that could not be cut still takes its place, so list positions stay equal to frame
    // numbers; Frame() turns such entries into nullptr.
    for (int i = 0; i < FrameCount; ++i) frames_.push_back(SplitPngFrame(ImgAni, FrameCount, i));
    if (autoSize_ && frames_[0]) SetBounds(Left(), Top(), frames_[0]->Width(), frames_[0]->Height());
}

const TPngImage* TVuskAnimator::Frame(int i) const
{
    if (i < 0 || i >= static_cast<int>(frames_.size())) return nullptr;
    const TPngImage* f = frames_[static_cast<size_t>(i)].get();
    return f && !f->Empty() ? f : nullptr;
}

void TVuskAnimator::SetStatus(TVuskAniState v)
{
    if (v == status_) return;
    status_ = v;
    // While loading, the status is only stored; Loaded starts the timer once the frames exist.
    if (IsDesigning() || IsLoading()) return;
    UpdateTimer();
    Redraw();
}

void TVuskAnimator::UpdateTimer()
{
    if (!timer_) return;
    if (status_ == A::WaRuning) {
        timer_->SetInterval(static_cast<unsigned>(std::max(1, DrawInterval)));
        timer_->SetEnabled(true);
        // Each start of the running state begins again at the first frame.
        frameIndex_ = 0;
    } else if (timer_->Enabled()) {
        timer_->SetEnabled(false);
    }
}

void TVuskAnimator::Tick()
{
    // The handler gets this copy by reference, so it can lengthen or shorten the wait before the
    // next step while DrawInterval stays as set. With four frames the index runs 0, 1, 2, 3 and
    // then returns to 0 or stops, depending on Loop.
    int interval = DrawInterval;
    if (frameIndex_ < FrameCount - 1) {
        ++frameIndex_;
        if (OnAnimate) OnAnimate(frameIndex_, interval);
        if (timer_) timer_->SetInterval(static_cast<unsigned>(std::max(1, interval)));
    } else if (Loop) {
        frameIndex_ = 0;
        if (OnAnimate) OnAnimate(0, interval);
        if (timer_) timer_->SetInterval(static_cast<unsigned>(std::max(1, interval)));
    } else {
        if (timer_) timer_->SetEnabled(false);
        // The timer is already off here, so the status is written directly, and OnAnimate is not
        // called for this last step.
        status_ = A::WaComplete;
    }
    Redraw();
}

void TVuskAnimator::Paint()
{
    PrepareBuffer();
    TBitmap32& buf = Buffer();
    const RECT r{0, 0, Width(), Height()};
    auto draw = [&](const TPngImage* p) {
        if (p && !p->Empty()) DrawPng(buf, r, *p);
    };
    // The still picture wins; without one, the given frame of the strip stands in.
    auto either = [&](const TPngImage& still, int frame) { draw(!still.Empty() ? &still : Frame(frame)); };
    switch (status_) {
    case A::WaNone: break;
    case A::WaStart: either(ImgStart, 0); break;
    case A::WaRuning:
        if (OverStart) draw(&ImgStart);
        draw(Frame(frameIndex_));
        break;
    case A::WaComplete: either(ImgComplete, FrameCount - 1); break;
    case A::WaManual:
        if (ManualIndex >= 0 && ManualIndex <= FrameCount - 1) draw(Frame(ManualIndex));
        break;
    case A::Wainfo: either(Imginfo, 0); break;
    case A::WaWarning: either(ImgWarning, 0); break;
    }
    TVuskGraphicControl::Paint();
}

}  // namespace vusk
