// Plays a PNG frame strip on a timer (the busy indicator of progress dialogs) and, outside the
// running state, shows one of its still pictures chosen by a status.
#pragma once
#include <functional>
#include <vector>
#include "Controls/Vusk/VuskGraphicControl.h"
#include "classlib/Timer.h"

namespace vusk {

enum class TVuskAniState { WaNone, WaStart, WaRuning, WaComplete, WaManual, Wainfo, WaWarning };
using TVuskAnimateLoopEvent = std::function<void(int curFrame, int& drawInterval)>;

class TVuskAnimator : public TVuskGraphicControl {
public:
    explicit TVuskAnimator(TComponent* owner);

    TPngImage ImgAni, ImgStart, ImgComplete, Imginfo, ImgWarning;
    int FrameCount = 4;
    int DrawInterval = 33;
    bool Loop = true;
    bool OverStart = false;
    int ManualIndex = -1;
    TVuskAnimateLoopEvent OnAnimate;

    TVuskAniState Status() const { return status_; }
    void SetStatus(TVuskAniState v);
    int FrameIndex() const { return frameIndex_; }
    const TPngImage* Frame(int i) const;
    classlib::TTimer* Timer() const { return timer_; }
    // One frame step, as the timer runs it.
    void Tick();
    void BuildFrames();

protected:
    void Loaded() override;
    void Paint() override;

private:
    void UpdateTimer();
    TVuskAniState status_ = TVuskAniState::WaStart;
    classlib::TTimer* timer_ = nullptr;
    int frameIndex_ = 0;
    std::vector<TPngPtr> frames_;
};

}  // namespace vusk
