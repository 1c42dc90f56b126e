// The usage record: which buttons and pages were used, how long the program ran and on which
// Windows version, posted once when the main window closes. Written and posted on the main thread.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace uUserActionTJ {

struct TActionTJ {
    std::wstring actions;      // "3,3,12"
    DWORD StartTick = 0;
    std::wstring version;
    std::wstring system;       // "major.minor.build"
    std::wstring product_id;
    std::wstring guid;
};

// The process-wide record (a copy, for display and tests).
TActionTJ CurrentUsageRecord();

void BeginUsageStats(const std::wstring& version, const std::wstring& productId, const std::wstring& guid);
void AddUsageAction(int actionId);
// Posts actions, version, system, product_id, guid and duration (whole seconds since the start,
// rounded; the tick difference taken modulo 2^32) to the usage address, synchronously, within the
// statistics time-outs. Nothing is sent when no action was recorded. Errors are swallowed.
// Answers whether a post was made and the server took it.
bool PostUsageStats();
// The fields PostUsageStats sends for the record at the given tick, in order.
std::vector<std::pair<std::wstring, std::wstring>> UsageFields(const TActionTJ& record, DWORD nowTick);

// The tick counter the record reads; nullptr restores GetTickCount. Tests only.
void SetUsageTickSource(std::function<DWORD()> source);
// Empties the record (tests).
void ResetUsageStats();

}  // namespace uUserActionTJ
