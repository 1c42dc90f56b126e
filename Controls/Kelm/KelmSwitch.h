// The animated on/off switch: PNG state strips for on and off and a frame animation per direction;
// a click plays the animation, after which the switch changes its state and reports it.
#pragma once
#include <memory>
#include <vector>
#include "Controls/Kelm/KelmButton.h"
#include "classlib/PngImage.h"
#include "classlib/Timer.h"

namespace kelm {

// A switch whose isOn_ selects the picture set both at rest and while animating. Since isOn_ flips
// at the end of the run, the frames played are those of the state being left.
class TKelmSwitch : public TKelmGraphicControl {
public:
    explicit TKelmSwitch(TComponent* owner);
    ~TKelmSwitch() override;
    classlib::TPngImage ImgSwitchOn, ImgSwitchOff, ImgAnimateListOn, ImgAnimateListOff;
    int SwitchOnStateCount = 2, SwitchOffStateCount = 2, AnimateOnCount = 7, AnimateOffCount = 7;
    void SetImgSwitchOn(const classlib::TPngImage& p) { ImgSwitchOn = p; PrepareIfNeeded(); }
    void SetImgSwitchOff(const classlib::TPngImage& p) { ImgSwitchOff = p; PrepareIfNeeded(); }
    void SetImgAnimateListOn(const classlib::TPngImage& p) { ImgAnimateListOn = p; PrepareIfNeeded(); }
    void SetImgAnimateListOff(const classlib::TPngImage& p) { ImgAnimateListOff = p; PrepareIfNeeded(); }
    // Stores all four counts before cutting, so no strip is divided by a mix of old and new
    // counts.
    void SetCounts(int onStates, int offStates, int onFrames, int offFrames);
    // Handed to the timer when a click starts the animation, so a change made during a run applies
    // from the next click.
    int DrawInterval = 100;
    bool IsOn() const { return isOn_; }
    // Changes the state at once, without animation or OnStateChange.
    void SetIsOn(bool v);
    TNotifyEvent OnStateChange;
    TKelmBtnDraw OnAfterDraw;

    void Prepare();
    bool Prepared() const { return prepared_; }
    int MouseState() const { return mouseState_; }
    bool Animating() const { return timer_ && timer_->Enabled(); }
    // Keeps the last frame number after a run ends, until the next click resets it.
    int Frame() const { return timer_ ? static_cast<int>(timer_->Tag) : 0; }
    classlib::TTimer* Timer() const { return timer_; }
    void TimerTick();

    void Draw(TBitmap32& buf) override;
    void DrawMouseState(TBitmap32& buf) override { Draw(buf); }
    void MouseDown(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseUp(TMouseButton b, TShiftState s, int x, int y) override;
    void MouseMove(TShiftState s, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;

protected:
    void Loaded() override;
    void EnabledChanged() override;

private:
    void PrepareIfNeeded()
    {
        if (!prepared_ && !IsLoading()) Prepare();
    }
    using Cells = std::vector<std::unique_ptr<classlib::TPngImage>>;
    // Static: its result depends only on the strip and counts passed in.
    static void Cut(classlib::TPngImage& png, int count, size_t keep, Cells& out);
    void DrawPng(TBitmap32& buf, const classlib::TPngImage& png, const RECT& r);
    Cells onCells_, offCells_, onFrames_, offFrames_;
    bool prepared_ = false;
    bool isOn_ = false;
    // 0 at rest, 1 hovered, 2 pressed, 3 disabled; Draw uses it directly as the cell index.
    int mouseState_ = 0;
    classlib::TTimer* timer_ = nullptr;
};

}  // namespace kelm
