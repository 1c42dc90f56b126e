// The process monitor: one process-wide TSoftware samples, once per round on its own thread, the
// machine's memory and processor load and network traffic, and every running process's processor
// share, memory and traffic. Pages read the process list between LockProcessList and
// UnlockProcessList, or take a snapshot of shared item references that stays valid after the
// lock is left.
//
// Traffic comes from the traffic driver through TrafficDriverSeam; without the driver the monitor
// is "not ready" (DriverReady false) and every traffic value stays at the -1 marker, shown as "-".
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "public/TrafficDriverSeam.h"
#include "public/uOperatingSystem.h"
#include "public/uSoftUtils.h"

namespace uSoftware {

using uSoftUtils::TProcessItem;
using uSoftUtils::TProcessItemPtr;
using uSoftUtils::TProcessList;

inline constexpr UINT WM_SOFTWARE_UPDATED = 3129;   // wParam: the TSoftware, lParam 0
inline constexpr int kHistoryLength = 19;

// Processor load history: 255 = no value.
struct TCpuRecord {
    BYTE Loads[kHistoryLength];
    BYTE Pos = 0;
    TCpuRecord();
    void AddSample(BYTE percent);
};

// Machine traffic history in bytes per round; -1 = no value.
struct TTdiRecord {
    int64_t MaxRecv = 0, MaxSent = 0;
    int64_t RecvHistory[kHistoryLength];
    int64_t SentHistory[kHistoryLength];
    BYTE Pos = 0;
    int64_t LastTotalRecv = -1, LastTotalSent = -1;
    TTdiRecord();
    // A negative value is written to the debugger output and nothing is stored.
    void AddSample(int64_t received, int64_t sent);
};

// The bytes counted between two readings of a running total. 64-bit arithmetic; a total that went
// back while both readings fit in 32 bits is a wrapped 32-bit driver counter and counts across the
// wrap. False when there is no previous reading (-1) or the total went back otherwise.
bool TrafficDelta(int64_t last, uint64_t now, int64_t& delta);

class TUpdateThread;

class TSoftware {
public:
    // Refreshes the operating-system facts, lists the processes and opens the driver client.
    explicit TSoftware(std::unique_ptr<TrafficDriverSeam::ITrafficDriver> driver = TrafficDriverSeam::CreateTrafficDriver());
    // Stops and joins the update thread.
    ~TSoftware();
    TSoftware(const TSoftware&) = delete;
    TSoftware& operator=(const TSoftware&) = delete;

    // Enters the lock and answers the list; every caller calls UnlockProcessList after reading.
    TProcessList& LockProcessList();
    void UnlockProcessList();
    // The list's item references, taken under the lock.
    TProcessList SnapshotProcesses();

    bool SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag);
    // Starts the update thread unless one runs; a window receives WM_SOFTWARE_UPDATED after each round.
    void StartUpdate(DWORD intervalMs, HWND window);
    void StopUpdate();
    bool Updating() const;

    // One round: machine readings, then the processes while they are watched.
    void Update();
    void UpdateTotals();
    void UpdateNetTotals();
    void UpdateProcesses();
    // Each listed process's processor share (the share over its life so far at its first reading).
    void ReadCpuFigures();
    // The driver client exists and is open.
    bool DriverReady() const;

    std::atomic<DWORD> MemoryLoad{0};
    TCpuRecord CpuHistory;
    TTdiRecord TrafficHistory;
    uOperatingSystem::TOperatingSystem OperatingSystem;
    std::atomic<bool> ShowDetails{false};
    // Whether the rounds list the processes and their figures; a monitor whose program shows only
    // the machine's readings for a while (the tray with its popup closed) leaves them out meanwhile.
    std::atomic<bool> WatchProcesses{true};

private:
    TProcessList processes_;
    std::recursive_mutex lock_;
    std::unique_ptr<TrafficDriverSeam::ITrafficDriver> driver_;
    std::unique_ptr<TUpdateThread> thread_;
    mutable std::mutex threadLock_;
};

// The process-wide monitor: created on the first call with a 1000 ms round and no window, watching
// the processes as asked (a later call changes nothing).
void StartSoftwareMonitor(bool watchProcesses = true);
// The process-wide monitor, nullptr before StartSoftwareMonitor.
TSoftware* SoftwareMonitor();

// One row of the process monitor as the page shows it; "-" for every value without a reading.
struct TProcessRow {
    std::wstring Name, ProcessId, Cpu, Memory, RecvSpeed, SentSpeed, TotalRecv, TotalSent, Owner, Description;
};
TProcessRow FormatProcessRow(const TProcessItem& item);
// A process's processor share ("2.5%"), "-" when the system gave no figure (negative).
std::wstring FormatCpuShare(float percent);
// A process's memory ("1.20 MB"), "-" when the system gave no figure.
std::wstring FormatProcessMemory(const TProcessItem& item);
// The text of a byte count per round ("12.00 KB/s"), "-" for -1.
std::wstring FormatSpeed(int64_t bytesPerRound);

}  // namespace uSoftware
