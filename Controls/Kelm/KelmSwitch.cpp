/*
 * Runs a click-driven switch: Prepare cuts four PNG strips into cells, the mouse handlers move a
 * small state number, and a release after a press starts the timer. TimerTick counts frames in the
 * timer's Tag and flips isOn_ only after the last one. Draw reads isOn_, the state number and Tag
 * to choose one picture, so the strips must be cut before a picture can appear.
 */
#include "Controls/Kelm/KelmSwitch.h"
#include "Controls/Kelm/KelmGaussianBlur.h"

namespace kelm {

TKelmSwitch::TKelmSwitch(TComponent* owner) : TKelmGraphicControl(owner)
{
    // In design mode timer_ stays null: Animating is then false and Draw shows a state cell.
    if (!IsDesigning()) {
        timer_ = new classlib::TTimer(this);
        timer_->SetEnabled(false);
        timer_->SetInterval(100);
        timer_->OnTimer = [this](classlib::TObject*) { TimerTick(); };
    }
}

TKelmSwitch::~TKelmSwitch() = default;

void TKelmSwitch::Loaded()
{
    TKelmGraphicControl::Loaded();
    if (!IsDesigning() && !prepared_) Prepare();
}

void TKelmSwitch::SetCounts(int onStates, int offStates, int onFrames, int offFrames)
{
    SwitchOnStateCount = onStates;
    SwitchOffStateCount = offStates;
    AnimateOnCount = onFrames;
    AnimateOffCount = offFrames;
    PrepareIfNeeded();
}

// Fills out with the first cells of a strip, or leaves it empty when one of them cannot be
// extracted. The strip is divided by count, and keep only limits what is stored: count 6 with keep
// 4 stores the first four sixths.
void TKelmSwitch::Cut(classlib::TPngImage& png, int count, size_t keep, Cells& out)
{
    out.clear();
    if (png.Empty() || count < 1) return;
    for (int i = 0; i < count && out.size() < keep; ++i) {
        auto cell = ExtractPngCell(png, count, i);
        if (!cell) {
            out.clear();
            return;
        }
        out.push_back(std::move(cell));
    }
}

void TKelmSwitch::Prepare()
{
    Cut(ImgSwitchOn, SwitchOnStateCount, 4, onCells_);
    if (!onCells_.empty()) SetBounds(Left(), Top(), onCells_[0]->Width(), onCells_[0]->Height());
    Cut(ImgSwitchOff, SwitchOffStateCount, 4, offCells_);
    Cut(ImgAnimateListOn, AnimateOnCount, static_cast<size_t>(std::max(AnimateOnCount, 0)), onFrames_);
    Cut(ImgAnimateListOff, AnimateOffCount, static_cast<size_t>(std::max(AnimateOffCount, 0)), offFrames_);
    // All four sets are needed; until then each image setter tries the cutting again.
    prepared_ = !onCells_.empty() && !offCells_.empty() && !onFrames_.empty() && !offFrames_.empty();
}

void TKelmSwitch::SetIsOn(bool v)
{
    if (v == isOn_) return;
    isOn_ = v;
    Redraw();
}

void TKelmSwitch::MouseEnter()
{
    TKelmGraphicControl::MouseEnter();
    if (Enabled()) mouseState_ = 1;
}

void TKelmSwitch::MouseLeave()
{
    if (Enabled()) mouseState_ = 0;
    TKelmGraphicControl::MouseLeave();
}

void TKelmSwitch::MouseMove(TShiftState s, int x, int y)
{
    if (Enabled() && mouseState_ == 0) mouseState_ = 1;
    TKelmGraphicControl::MouseMove(s, x, y);
}

void TKelmSwitch::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    if (Enabled() && mouseState_ == 1) mouseState_ = 2;
    TKelmGraphicControl::MouseDown(b, s, x, y);
}

void TKelmSwitch::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    // State 2 is reached only by a press on the hovered, enabled switch. The release starts the
    // animation from frame 0 and leaves isOn_ alone.
    if (Enabled() && mouseState_ == 2) {
        mouseState_ = 0;
        if (timer_) {
            timer_->Tag = 0;
            timer_->SetInterval(static_cast<unsigned>(DrawInterval));
            timer_->SetEnabled(true);
        }
    }
    TKelmGraphicControl::MouseUp(b, s, x, y);
}

void TKelmSwitch::EnabledChanged()
{
    mouseState_ = Enabled() ? 0 : 3;
    TKelmGraphicControl::EnabledChanged();
}

void TKelmSwitch::TimerTick()
{
    if (!timer_) return;
    const int c = isOn_ ? AnimateOnCount : AnimateOffCount;
    // With 7 frames, six ticks raise Tag from 0 to 6 and the seventh ends the run. The timer stops
    // before Redraw so that Draw goes back to the state cells, and OnStateChange already sees the
    // new isOn_.
    if (timer_->Tag >= c - 1) {
        timer_->SetEnabled(false);
        isOn_ = !isOn_;
        Redraw();
        if (OnStateChange) OnStateChange(this);
    } else {
        ++timer_->Tag;
        Redraw();
    }
}

void TKelmSwitch::DrawPng(TBitmap32& buf, const classlib::TPngImage& png, const RECT& r)
{
    TBitmap32 pic;
    png.AssignTo(pic);
    pic.DrawMode = classlib::TDrawMode::dmBlend;
    pic.CombineMode = classlib::TCombineMode::cmMerge;
    buf.Draw(RECT{r.left, r.top, r.left + pic.Width(), r.top + pic.Height()}, pic.BoundsRect(), pic);
}

void TKelmSwitch::Draw(TBitmap32& buf)
{
    if (buf.Empty()) return;
    const RECT R = GetRootRect();
    if (Animating()) {
        const Cells& frames = isOn_ ? onFrames_ : offFrames_;
        const auto f = static_cast<size_t>(timer_->Tag);
        if (f < frames.size()) DrawPng(buf, *frames[f], R);
    } else {
        const Cells& cells = isOn_ ? onCells_ : offCells_;
        size_t k = static_cast<size_t>(mouseState_);
        // A strip with fewer cells than states falls back to the first: with two cells, pressed
        // (2) and disabled (3) both draw cell 0.
        if (k >= cells.size()) k = 0;
        if (!cells.empty()) DrawPng(buf, *cells[k], R);
    }
    if (OnAfterDraw) OnAfterDraw(this, buf, R);
}

}  // namespace kelm
