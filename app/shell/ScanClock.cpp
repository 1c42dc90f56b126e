/*
 * Gives scans their elapsed time and time of day, from replaceable clocks or else from the system,
 * and turns both into text for the user. The clocks are shared by all threads under one lock.
 */
#include "app/shell/ScanClock.h"

#include <algorithm>
#include <cwchar>
#include <mutex>

namespace ScanClock {
namespace {
std::mutex g_lock;
std::function<std::int64_t()> g_ms;
std::function<SYSTEMTIME()> g_local;
}  // namespace

std::int64_t NowMs() {
    std::function<std::int64_t()> f;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Copied under the lock but called outside it, so a clock that itself calls SetClocks does
        // not deadlock.
        f = g_ms;
    }
    return f ? f() : static_cast<std::int64_t>(GetTickCount64());
}

SYSTEMTIME LocalTime() {
    std::function<SYSTEMTIME()> f;
    {
        std::lock_guard<std::mutex> g(g_lock);
        f = g_local;
    }
    if (f) return f();
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return t;
}

// An empty function brings the system's clock back.
void SetClocks(std::function<std::int64_t()> ms, std::function<SYSTEMTIME()> local) {
    std::lock_guard<std::mutex> g(g_lock);
    g_ms = std::move(ms);
    g_local = std::move(local);
}

std::wstring SecondsText(std::int64_t ms) {
    if (ms < 0) ms = 0;
    // 9949 still gives 9.9, while 9950 would round to 10.0 and is shown as 10.
    if (ms >= 9950) return std::to_wstring((ms + 500) / 1000);
    // Any time above zero shows at least 0.1.
    const std::int64_t tenths = ms > 0 ? std::max<std::int64_t>(1, (ms + 50) / 100) : 0;
    wchar_t decimal[8] = L".";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
    return std::to_wstring(tenths / 10) + decimal + std::to_wstring(tenths % 10);
}

std::wstring TimeOfDayText(const SYSTEMTIME& time) {
    wchar_t text[64] = {};
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 64) > 0) return text;
    wchar_t plain[16];
    swprintf(plain, 16, L"%02u:%02u:%02u", time.wHour, time.wMinute, time.wSecond);
    return plain;
}

}  // namespace ScanClock
