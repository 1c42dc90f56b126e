// The clock the pages time their scans and searches with, and the way a duration is written: a
// steady millisecond count and the local time of day, both the system's unless a test set its own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ScanClock {

// Milliseconds of a steady clock (the system's tick count).
std::int64_t NowMs();
// The local time now.
SYSTEMTIME LocalTime();
// Tests: replace the clocks (null: the system's again).
void SetClocks(std::function<std::int64_t()> ms, std::function<SYSTEMTIME()> local);

// A duration in seconds as a user reads it: one decimal below ten seconds ("0.4", "3.8"), whole
// seconds above ("12"); never 0 for work that took time (at least "0.1").
std::wstring SecondsText(std::int64_t ms);
// The time of day of Time in the user's format, with seconds.
std::wstring TimeOfDayText(const SYSTEMTIME& time);

}  // namespace ScanClock
