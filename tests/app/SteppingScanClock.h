// A scan clock for page tests: each reading returns the time and moves it on by Step, so a scan that
// reads the clock at its click and at its end lasts exactly Step milliseconds. The system's clocks
// come back when it goes.
#pragma once

#include <cstdint>

#include "app/shell/ScanClock.h"

namespace apptest {

struct TSteppingScanClock {
    std::int64_t Now = 50000, Step = 0;
    TSteppingScanClock() {
        ScanClock::SetClocks([this] {
            const std::int64_t at = Now;
            Now += Step;
            return at;
        }, nullptr);
    }
    ~TSteppingScanClock() { ScanClock::SetClocks(nullptr, nullptr); }
    TSteppingScanClock(const TSteppingScanClock&) = delete;
    TSteppingScanClock& operator=(const TSteppingScanClock&) = delete;
};

}  // namespace apptest
