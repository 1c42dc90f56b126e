/*
 * Keeps one process-wide usage record and sends it as a web form. BeginUsageStats stamps the start
 * tick and the identifying fields, AddUsageAction appends to the action list, and PostUsageStats
 * works on a copy of the record, so no lock is held while the network call runs. The duration is
 * counted from the stamped tick, so BeginUsageStats has to run before the post.
 */
#include "public/uUserActionTJ.h"

#include <cstdio>
#include <mutex>

#include "public/HttpClient.h"
#include "public/PublicFuns.h"
#include "public/uStatThread.h"

namespace uUserActionTJ {

namespace {

std::mutex g_lock;   // the record belongs to the main thread; the lock only keeps copies whole
TActionTJ g_record;
std::function<DWORD()> g_ticks;

// The source is copied under the lock and called after its release, so it may itself call into
// this unit without locking g_lock twice.
DWORD Ticks() {
    std::function<DWORD()> f;
    {
        std::lock_guard<std::mutex> g(g_lock);
        f = g_ticks;
    }
    return f ? f() : GetTickCount();
}

std::wstring WindowsVersionText() {
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    // On failure the text stays empty and the record is still posted, with an empty system field.
    if (!PublicFuns::GetRtlVersion(info)) return {};
    wchar_t buf[64];
    swprintf(buf, 64, L"%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    return buf;
}

}  // namespace

TActionTJ CurrentUsageRecord() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_record;
}

void BeginUsageStats(const std::wstring& version, const std::wstring& productId, const std::wstring& guid) {
    // Both values are fetched before the lock is taken: Ticks locks g_lock itself, and a
    // std::mutex must not be locked twice by one thread. Actions recorded earlier are kept.
    const DWORD now = Ticks();
    const std::wstring system = WindowsVersionText();
    std::lock_guard<std::mutex> g(g_lock);
    g_record.version = version;
    g_record.product_id = productId;
    g_record.guid = guid;
    g_record.StartTick = now;
    g_record.system = system;
}

void AddUsageAction(int actionId) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_record.actions.empty()) g_record.actions += L",";
    g_record.actions += std::to_wstring(actionId);
}

std::vector<std::pair<std::wstring, std::wstring>> UsageFields(const TActionTJ& r, DWORD nowTick) {
    const DWORD elapsed = nowTick - r.StartTick;   // modulo 2^32: a wrap during the run still counts right
    // Adding 500 rounds to the nearest second: 1499 ms gives 1, 1500 ms gives 2. With a start of
    // 0xFFFFFF00 and a current tick of 0x100, elapsed is 512 ms and the result is 1.
    const DWORD seconds = (elapsed + 500) / 1000;
    return {
        {L"actions", r.actions}, {L"version", r.version},   {L"system", r.system},
        {L"product_id", r.product_id}, {L"guid", r.guid}, {L"duration", std::to_wstring(seconds)},
    };
}

bool PostUsageStats() {
    const TActionTJ record = CurrentUsageRecord();
    // The answer is false here too, so a caller cannot tell an empty record from a failed post.
    if (record.actions.empty()) return false;
    const HttpClient::THttpResponse r =
        HttpClient::PostForm(uStatThread::StatsUrl(uStatThread::TStatsEndpoint::Usage), UsageFields(record, Ticks()),
                             uStatThread::StatsHttpOptions(), uStatThread::kStatsContentType);
    return r.Ok;
}

void SetUsageTickSource(std::function<DWORD()> source) {
    std::lock_guard<std::mutex> g(g_lock);
    g_ticks = std::move(source);
}

void ResetUsageStats() {
    std::lock_guard<std::mutex> g(g_lock);
    // The tick source is not part of the record and stays set.
    g_record = TActionTJ{};
}

}  // namespace uUserActionTJ
