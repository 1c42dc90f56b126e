// Auto-repeat of every held button of the toolkit (scroll-bar arrows and pages, up-down buttons,
// menu scroll buttons): one step at once, the first repeat after the keyboard delay setting, then
// one step per keyboard-speed interval until release. The settings are read through a replaceable
// source so that tests choose them.
#pragma once
#include <functional>
#include "classlib/Timer.h"

namespace kelm {

// The two keyboard settings as the system keeps them: delay 0..3, speed 0..31.
struct TKeyboardRepeatSettings {
    int Delay = 1;
    int Speed = 31;
};
using TKeyboardSettingsSource = std::function<TKeyboardRepeatSettings()>;
// Replaces the source (an empty function puts the system's settings back).
void SetKeyboardSettingsSource(TKeyboardSettingsSource source);

// (delay + 1) * 200 ms.
int KeyRepeatDelayFor(int delaySetting);
// 1000 / ((speed + 1) * 2.3) ms, rounded to nearest with halves to even.
int KeyRepeatIntervalFor(int speedSetting);
int GetKeyRepeatDelay();
int GetKeyRepeatInterval();

// One repeating press. Start runs Step once, then arms the timer for the delay; each tick sets the
// interval and runs Step again. A step may end the repeat with Stop (a bound reached); an
// exception from Step ends it too. The timer is made on the first Start, owned by Owner.
class TKelmKeyRepeater {
public:
    explicit TKelmKeyRepeater(classlib::TComponent* owner) : owner_(owner) {}
    std::function<void()> Step;
    void Start();
    void Stop();
    bool Running() const { return timer_ && timer_->Enabled(); }
    classlib::TTimer* Timer() const { return timer_; }  // null before the first Start
    // What a tick does: the interval becomes the repeat interval, then one step.
    void Tick();

private:
    classlib::TComponent* owner_;
    classlib::TTimer* timer_ = nullptr;
    bool stopped_ = false;
};

}  // namespace kelm
