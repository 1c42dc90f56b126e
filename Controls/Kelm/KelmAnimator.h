// A looping frame animation cut from one strip (the "working" spinner of a scan), or one of four
// fixed status pictures (start, info, warning, complete).
#pragma once
#include "Controls/Kelm/KelmCore.h"
#include "classlib/Timer.h"

namespace kelm {

enum TKelmAniState { WaStart, WaRuning, WaComplete, WaManual, Wainfo, WaWarning };
using TDPAnimateLoopEvent = std::function<void(int curFrame, int& drawInterval)>;

class TKelmAnimator : public TKelmGraphicControl {
public:
    explicit TKelmAnimator(TComponent* owner);
    TBitmap32 ImgAni, ImgStatus;
    void SetImgAni(const TBitmap32& b);
    void SetImgStatus(const TBitmap32& b);
    int FrameCount = 4;
    int StatusCount = 0;
    int DrawInterval = 33;
    bool Loop = true;
    bool AutoSize = true;
    int ManualFrame = -1;
    TKelmAniState Status() const { return status_; }
    void SetStatus(TKelmAniState s);
    TDPAnimateLoopEvent OnAnimate;

    // Takes the cell widths (done when loading ends; call after setting the strips in code).
    void UpdateCells();
    int CurrentFrame() const { return frame_; }
    int FrameCellWidth() const { return frameW_; }
    classlib::TTimer* Timer() const { return timer_; }
    void Tick();
    void Draw(TBitmap32& buf) override;

protected:
    void Loaded() override;

private:
    void StartStop();
    TKelmAniState status_ = WaStart;
    int frame_ = 0, frameW_ = 0, statusW_ = 0;
    classlib::TTimer* timer_ = nullptr;
};

}  // namespace kelm
