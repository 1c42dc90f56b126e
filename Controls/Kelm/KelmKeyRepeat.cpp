/*
 * Turns the keyboard settings into milliseconds and drives a held button with one timer. Start
 * runs the first step itself and arms the timer with the delay; Tick then switches to the shorter
 * interval. The settings are read anew for each press and tick.
 */
#include "Controls/Kelm/KelmKeyRepeat.h"
#include <windows.h>
#include <cfenv>
#include <cmath>

namespace kelm {

namespace {
TKeyboardSettingsSource& Source()
{
    // An empty function here means the system's settings.
    static TKeyboardSettingsSource s;
    return s;
}

TKeyboardRepeatSettings SystemSettings()
{
    // A failed query leaves the struct's default for that field.
    TKeyboardRepeatSettings k;
    UINT v = 0;
    if (SystemParametersInfoW(SPI_GETKEYBOARDDELAY, 0, &v, 0)) k.Delay = static_cast<int>(v);
    v = 0;
    if (SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &v, 0)) k.Speed = static_cast<int>(v);
    return k;
}

TKeyboardRepeatSettings Current() { return Source() ? Source()() : SystemSettings(); }
}  // namespace

void SetKeyboardSettingsSource(TKeyboardSettingsSource source) { Source() = std::move(source); }

int KeyRepeatDelayFor(int delaySetting) { return (delaySetting + 1) * 200; }

int KeyRepeatIntervalFor(int speedSetting)
{
    // Speed 31 gives 1000 / 73.6 = 13.59, so 14 ms; speed 0 gives 435 ms.
    const long double v = 1000.0L / ((speedSetting + 1) * 2.3L);
    const int old = std::fegetround();
    std::fesetround(FE_TONEAREST);  // halves to even
    const long double r = std::nearbyint(v);
    std::fesetround(old);
    return static_cast<int>(r);
}

int GetKeyRepeatDelay() { return KeyRepeatDelayFor(Current().Delay); }
int GetKeyRepeatInterval() { return KeyRepeatIntervalFor(Current().Speed); }

void TKelmKeyRepeater::Start()
{
    if (!timer_) {
        timer_ = new classlib::TTimer(owner_);
        timer_->SetEnabled(false);
        timer_->OnTimer = [this](classlib::TObject*) { Tick(); };
    }
    timer_->SetEnabled(false);
    stopped_ = false;
    try {
        if (Step) Step();
    } catch (...) {
        return;
    }
    // Step may have called Stop before the timer was armed; without this test the repeat would
    // start anyway.
    if (stopped_) return;
    timer_->SetInterval(static_cast<unsigned>(GetKeyRepeatDelay()));
    timer_->SetEnabled(true);
}

void TKelmKeyRepeater::Stop()
{
    stopped_ = true;
    if (timer_) timer_->SetEnabled(false);
}

void TKelmKeyRepeater::Tick()
{
    if (!timer_) return;
    timer_->SetInterval(static_cast<unsigned>(GetKeyRepeatInterval()));
    try {
        if (Step) Step();
    } catch (...) {
        timer_->SetEnabled(false);
    }
}

}  // namespace kelm
