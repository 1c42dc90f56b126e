/*
 * Samples machine load, driver traffic and per-process figures in timed rounds, and turns them
 * into the texts of a process row. The worker thread waits out the interval and calls Update,
 * which takes the machine readings first and then, while WatchProcesses is set, refreshes the
 * process list. The driver reports running totals, so TrafficDelta turns two successive totals
 * into bytes per round, with -1 standing for no value. lock_ guards the process list and is
 * recursive because UpdateProcesses calls ReadCpuFigures while holding it; threadLock_ guards only
 * the thread pointer.
 */
#include "public/uSoftware.h"

#include <algorithm>

#include "classlib/Thread.h"
#include "public/PublicFuns.h"

namespace uSoftware {

using TrafficDriverSeam::ReadU64;

// --- Histories ----------------------------------------------------------------------------------

TCpuRecord::TCpuRecord() { std::fill(std::begin(Loads), std::end(Loads), BYTE{255}); }

// Loads is a ring and Pos marks the newest entry. Pos starts at 0 and is advanced before the
// write, so the first sample lands in slot 1 and the nineteenth wraps from 18 to slot 0.
void TCpuRecord::AddSample(BYTE percent) {
    Pos = static_cast<BYTE>(Pos >= kHistoryLength - 1 ? 0 : Pos + 1);
    Loads[Pos] = percent;
}

TTdiRecord::TTdiRecord() {
    std::fill(std::begin(RecvHistory), std::end(RecvHistory), int64_t{-1});
    std::fill(std::begin(SentHistory), std::end(SentHistory), int64_t{-1});
}

void TTdiRecord::AddSample(int64_t received, int64_t sent) {
    if (received < 0 || sent < 0) {
        PublicFuns::DebugPrint(L"---------(%d)   (%d)---------", {received, sent});
        return;
    }
    // Both directions share one Pos, so the same slot of RecvHistory and SentHistory belongs to
    // the same round.
    Pos = static_cast<BYTE>(Pos >= kHistoryLength - 1 ? 0 : Pos + 1);
    RecvHistory[Pos] = received;
    SentHistory[Pos] = sent;
    // The maxima cover every sample ever added, not just the ones still in the ring, so they never
    // go down.
    MaxRecv = std::max(MaxRecv, received);
    MaxSent = std::max(MaxSent, sent);
}

bool TrafficDelta(int64_t last, uint64_t now, int64_t& delta) {
    if (last < 0) return false;
    const uint64_t before = static_cast<uint64_t>(last);
    if (now >= before) {
        delta = static_cast<int64_t>(now - before);
        return true;
    }
    // A 32-bit counter that wrapped: with last 4294967290 and now 10, the result is 10 +
    // 4294967296 - 4294967290 = 16 bytes.
    if (before <= 0xFFFFFFFFull && now <= 0xFFFFFFFFull) {
        delta = static_cast<int64_t>(now + 0x100000000ull - before);
        return true;
    }
    return false;
}

// --- Update thread ----------------------------------------------------------------------------

class TUpdateThread : public classlib::TThread {
public:
    TUpdateThread(TSoftware* software, DWORD interval, HWND window)
        : software_(software), interval_(interval), window_(window) {}
    // Halt must come before CloseHandle because Execute waits on this event. After StopUpdate it
    // is the second Halt on the same object.
    ~TUpdateThread() override {
        Halt();
        CloseHandle(wake_);
    }
    // Terminate goes first so that the thread, once woken by the event, finds Terminated set and
    // leaves instead of running another round.
    void Halt() {
        Terminate();
        SetEvent(wake_);
        Stop();
    }

protected:
    void Execute() override {
        if (!software_ || interval_ == 0) return;
        for (;;) {
            // The wait comes before the work, so the first round runs one interval after the
            // start. A timeout and a wake-up are not told apart here; the Terminated check below
            // decides.
            WaitForSingleObject(wake_, interval_);
            if (Terminated()) return;
            software_->Update();
            // SendMessageW returns only after the window has handled the message, so the next
            // interval starts counting after that.
            if (window_) SendMessageW(window_, WM_SOFTWARE_UPDATED, reinterpret_cast<WPARAM>(software_), 0);
        }
    }

private:
    TSoftware* software_;
    DWORD interval_;
    HWND window_;
    // Manual-reset: once set it stays set, so a Halt that arrives in the middle of a round still
    // ends the next wait at once.
    HANDLE wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// --- Monitor ----------------------------------------------------------------------------------

TSoftware::TSoftware(std::unique_ptr<TrafficDriverSeam::ITrafficDriver> driver) : driver_(std::move(driver)) {
    OperatingSystem.Refresh();
    uSoftUtils::ListProcesses(processes_, nullptr);
    // The first processor reading at once: every process has a figure before the first round ends.
    ReadCpuFigures();
}

// All items are measured against one set of times and one clock reading, so their shares are
// comparable. A first reading falls back to the life share: 2 s of processor time in a 100 s life
// on 4 processors gives 0.5 percent.
void TSoftware::ReadCpuFigures() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    uSoftUtils::TProcessTimes times, starts;
    const bool timed = uSoftUtils::ReadProcessTimes(times, &starts);
    const DWORD now = GetTickCount();
    FILETIME clock{};
    GetSystemTimeAsFileTime(&clock);
    const uint64_t nowFileTime = (static_cast<uint64_t>(clock.dwHighDateTime) << 32) | clock.dwLowDateTime;
    const DWORD processors = uSoftUtils::GetProcessorCount();
    for (const auto& p : processes_) {
        TProcessItem& item = *p;
        // Each process's own processor time comes from the system's process list; a process that
        // list does not hold has no figure.
        uint64_t time = 0;
        if (!timed || !uSoftUtils::FindProcessTime(times, item.ProcessId, time)) {
            item.CpuUsage = -1;
            continue;
        }
        item.CpuUsage = uSoftUtils::CpuShareSince(item.CpuSample, time, now, processors);
        // The first reading has no earlier one to compare with: the share over the process's life
        // so far stands until the next reading gives the share since this one.
        uint64_t created = 0;
        if (item.CpuUsage < 0 && uSoftUtils::FindProcessTime(starts, item.ProcessId, created)) {
            item.CpuUsage = uSoftUtils::CpuShareSinceStart(time, created, nowFileTime, processors);
            // CpuShareSince answers the previous share when it is asked again too soon, so the
            // life share is kept in the sample for that case.
            item.CpuSample.LastUsage = item.CpuUsage;
        }
    }
}

// The rounds use the list, its lock and the driver, so the thread has to end before those members
// are destroyed.
TSoftware::~TSoftware() { StopUpdate(); }

// The lock stays held after the return and a round's process update waits for it, so keep the span
// short and unlock on the same thread, once per call.
TProcessList& TSoftware::LockProcessList() {
    lock_.lock();
    return processes_;
}

void TSoftware::UnlockProcessList() { lock_.unlock(); }

TProcessList TSoftware::SnapshotProcesses() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return processes_;
}

bool TSoftware::SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag) {
    return DriverReady() && driver_->SetProcessRule(processId, ruleA, ruleB, flag);
}

void TSoftware::StartUpdate(DWORD intervalMs, HWND window) {
    std::lock_guard<std::mutex> g(threadLock_);
    if (thread_) return;
    thread_ = std::make_unique<TUpdateThread>(this, intervalMs, window);
    thread_->Start();
}

void TSoftware::StopUpdate() {
    std::unique_ptr<TUpdateThread> thread;
    {
        // The pointer is moved out under the lock and the thread halted outside it, so Updating
        // and StartUpdate need not wait for a running round to end.
        std::lock_guard<std::mutex> g(threadLock_);
        thread = std::move(thread_);
    }
    if (thread) thread->Halt();
}

bool TSoftware::Updating() const {
    std::lock_guard<std::mutex> g(threadLock_);
    return thread_ != nullptr;
}

bool TSoftware::DriverReady() const { return driver_ && driver_->IsOpen(); }

void TSoftware::Update() {
    UpdateTotals();
    if (WatchProcesses.load()) UpdateProcesses();
}

void TSoftware::UpdateTotals() {
    MemoryLoad = uSoftUtils::GetMemoryLoad();
    // The cap at 100 makes the value fit a BYTE and keeps it clear of 255, the marker for an empty
    // slot.
    CpuHistory.AddSample(static_cast<BYTE>(std::min<DWORD>(uSoftUtils::GetCpuLoad(), 100)));
    UpdateNetTotals();
}

// The first answer only sets the base totals; samples begin with the second. A failed query leaves
// the base alone, so the next sample covers the skipped round too.
void TSoftware::UpdateNetTotals() {
    if (!DriverReady()) return;
    BYTE answer[TrafficDriverSeam::kTotalsAnswerSize] = {};
    answer[0] = TrafficDriverSeam::kTotalsAnswerSize;
    if (driver_->QueryTraffic(0, answer, sizeof(answer)) == 0) return;
    const uint64_t sent = ReadU64(answer + 1), recv = ReadU64(answer + 9);
    TTdiRecord& h = TrafficHistory;
    if (h.LastTotalRecv != -1) {
        int64_t dRecv = -1, dSent = -1;
        const bool okRecv = TrafficDelta(h.LastTotalRecv, recv, dRecv);
        const bool okSent = TrafficDelta(h.LastTotalSent, sent, dSent);
        if (okRecv && okSent) {
            h.AddSample(dRecv, dSent);
        } else {
            PublicFuns::DebugPrint(L"bytes_in: %d   bytes_out: %d; bytes_in: %d   bytes_out: %d ",
                                   {static_cast<long long>(recv), static_cast<long long>(sent),
                                    static_cast<long long>(h.LastTotalRecv), static_cast<long long>(h.LastTotalSent)});
        }
    }
    // The base moves on even when no difference could be formed, so counting resumes from the new
    // totals next round.
    h.LastTotalRecv = static_cast<int64_t>(recv);
    h.LastTotalSent = static_cast<int64_t>(sent);
}

void TSoftware::UpdateProcesses() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<DWORD> known;
    known.reserve(processes_.size());
    for (const auto& item : processes_) known.push_back(item->ProcessId);
    // On entry known holds the listed identifiers, so only new processes are appended; on return
    // it holds those running now, which the loop uses to drop ended ones.
    uSoftUtils::ListProcesses(processes_, &known);

    const bool ready = DriverReady();
    const bool details = ShowDetails.load();
    auto it = processes_.begin();
    while (it != processes_.end()) {
        TProcessItem& item = **it;
        if (std::find(known.begin(), known.end(), item.ProcessId) == known.end()) {
            // Whoever still holds the item keeps a valid object; its process handle goes now.
            item.CloseHandleNow();
            it = processes_.erase(it);
            continue;
        }
        // Without details the memory figure is not refreshed and the item keeps its last one.
        if (details) item.MemoryKnown = uSoftUtils::ReadProcessMemoryFigure(item.Handle, item.PrivateBytes);
        if (ready) {
            BYTE answer[TrafficDriverSeam::kProcessAnswerSize] = {};
            answer[0] = TrafficDriverSeam::kProcessAnswerSize;
            if (driver_->QueryTraffic(item.ProcessId, answer, sizeof(answer)) > 0) {
                const uint64_t sent = ReadU64(answer + 6), recv = ReadU64(answer + 14);
                // A nonzero byte here suppresses this round's speeds, yet the totals below are
                // still stored as the base for the next round.
                if (answer[5] != 0) {
                    item.RecvPerRound = item.SentPerRound = -1;
                } else {
                    int64_t d = -1;
                    item.RecvPerRound = TrafficDelta(item.LastRecv, recv, d) ? d : -1;
                    d = -1;
                    item.SentPerRound = TrafficDelta(item.LastSent, sent, d) ? d : -1;
                }
                item.LastRecv = static_cast<int64_t>(recv);
                item.LastSent = static_cast<int64_t>(sent);
            } else {
                // The last totals stay, so the next good answer counts everything since then as
                // one round.
                item.RecvPerRound = item.SentPerRound = -1;
            }
            BYTE rule[TrafficDriverSeam::kRuleRecordSize] = {};
            rule[0] = TrafficDriverSeam::kRuleRecordSize;
            if (driver_->GetProcessRule(item.ProcessId, rule, sizeof(rule)))
                item.RuleFlag = (rule[0] | (rule[1] << 8)) == 1;
        } else {
            // Clearing the totals as well means the first round with the driver back shows no
            // speed, rather than the traffic of the whole gap.
            item.LastRecv = item.LastSent = -1;
            item.RecvPerRound = item.SentPerRound = -1;
        }
        ++it;
    }
    // Runs last so that items appended this round get a figure and removed ones are not measured.
    ReadCpuFigures();
}

// --- Process-wide monitor -----------------------------------------------------------------------

namespace {
std::mutex g_monitorLock;
TSoftware* g_monitor = nullptr;   // lives until the program ends
}  // namespace

void StartSoftwareMonitor(bool watchProcesses) {
    std::lock_guard<std::mutex> g(g_monitorLock);
    if (g_monitor) return;
    g_monitor = new TSoftware();
    // Set before the thread starts, so the first round already follows the caller's choice.
    g_monitor->WatchProcesses = watchProcesses;
    g_monitor->StartUpdate(1000, nullptr);
}

TSoftware* SoftwareMonitor() {
    std::lock_guard<std::mutex> g(g_monitorLock);
    return g_monitor;
}

// --- Rows ---------------------------------------------------------------------------------------

std::wstring FormatCpuShare(float percent) {
    if (percent < 0) return L"-";
    wchar_t cpu[32];
    swprintf(cpu, 32, L"%.1f%%", static_cast<double>(percent));
    return cpu;
}

std::wstring FormatProcessMemory(const TProcessItem& item) {
    return item.MemoryKnown ? uSoftUtils::FormatMemorySize(static_cast<int64_t>(item.PrivateBytes)) : L"-";
}

// The sign is tested here because FormatMemorySize answers "-" for a negative size, which would
// otherwise become "-/s".
std::wstring FormatSpeed(int64_t bytesPerRound) {
    return bytesPerRound < 0 ? L"-" : uSoftUtils::FormatMemorySize(bytesPerRound) + L"/s";
}

TProcessRow FormatProcessRow(const TProcessItem& item) {
    TProcessRow row;
    row.Name = item.ExeName;
    row.ProcessId = std::to_wstring(item.ProcessId);
    row.Cpu = FormatCpuShare(item.CpuUsage);
    row.Memory = FormatProcessMemory(item);
    row.RecvSpeed = FormatSpeed(item.RecvPerRound);
    row.SentSpeed = FormatSpeed(item.SentPerRound);
    row.TotalRecv = uSoftUtils::FormatMemorySize(item.LastRecv);
    row.TotalSent = uSoftUtils::FormatMemorySize(item.LastSent);
    row.Owner = item.Owner;
    row.Description = item.Description;
    return row;
}

}  // namespace uSoftware
