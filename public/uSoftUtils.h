// Running processes and the small process and system readings the monitor pages use: the process
// list with names, paths, owners and version texts, one process's processor share and private
// memory, the machine's processor and memory load, file version texts, device <-> drive paths, the
// text form of byte counts, and ending a process.
//
// Every routine swallows failures into its neutral result (empty text, 0, nullptr, false).
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "classlib/Classes.h"

namespace uSoftUtils {

// Processor-time sample of one process.
struct TCpuSample {
    uint64_t LastUserTime = 0;     // 100-ns units
    uint64_t LastKernelTime = 0;
    DWORD LastTick = 0;            // GetTickCount milliseconds
    float LastUsage = 0;
    bool HasTime = false;          // LastUserTime/LastKernelTime hold a reading of the process's own times
};

// One running process. Items are shared: the list holds one reference, and a page that shows a
// row may hold another, so a row never points at a freed item. An item that leaves the list has
// its handle closed (CloseHandleNow) but stays readable for whoever still holds it.
class TProcessItem {
public:
    TProcessItem() = default;
    ~TProcessItem();
    TProcessItem(const TProcessItem&) = delete;
    TProcessItem& operator=(const TProcessItem&) = delete;

    float CpuUsage = 0;             // percent of all processors, last round; negative: no reading
    uint64_t PrivateBytes = 0;      // private memory in bytes
    bool MemoryKnown = true;        // false: the system gave no memory figure for the process
    DWORD ProcessId = 0;
    DWORD ParentProcessId = 0;
    int64_t LastRecv = -1;          // running totals from the traffic driver, -1 = none
    int64_t LastSent = -1;
    int64_t RecvPerRound = -1;      // bytes since the previous round, -1 = none
    int64_t SentPerRound = -1;
    std::wstring ImagePath;
    std::wstring ProductName;
    std::wstring Owner;
    std::wstring Description;
    std::wstring ExeName;
    bool IsSystem = false;
    bool RuleFlag = false;
    HANDLE Handle = nullptr;        // open for timing and memory readings; nullptr when none
    TCpuSample CpuSample;

    // A system process: on Windows 5.x when Owner is empty or not the current user; on other
    // versions when its session cannot be read or is session 0.
    bool IsSystemProcess() const;
    void CloseHandleNow();
};

using TProcessItemPtr = std::shared_ptr<TProcessItem>;
using TProcessList = std::vector<TProcessItemPtr>;

// Walks the process snapshot and appends an item for every process not in known (all when known is
// nullptr). When known is given it is replaced by the identifiers running now.
void ListProcesses(TProcessList& list, std::vector<DWORD>* known);
// The item at index; nullptr outside 0..size-1.
TProcessItemPtr GetProcessItem(const TProcessList& list, int index);

std::wstring GetProcessImagePath(HANDLE process);
std::wstring GetProcessOwner(HANDLE process);
// PrivateUsage of the extended memory counters; 0 on failure.
uint64_t GetPrivateBytes(DWORD processId);

// The working-set query (QueryWorkingSet's shape), replaceable for tests.
using WorkingSetQuery = std::function<bool(HANDLE process, void* buffer, DWORD size)>;
// 4096 x (entries - shared entries whose page lies outside 0xC0000000..0xE0000FFF). The buffer
// starts at 512 KB and grows to what the query asks for, so a large working set is measured too.
// 0 for a nullptr handle or when the query fails.
uint64_t GetPrivateWorkingSet(HANDLE process);
uint64_t GetPrivateWorkingSetWith(HANDLE process, const WorkingSetQuery& query);

// Commit charge (private bytes) of the process: the extended counters' PrivateUsage, else the
// PagefileUsage they report for the same figure; 0 when the system gives neither.
uint64_t GetPrivateCommit(HANDLE process);
// The process's private memory as the monitor shows it: the private working set, else the commit
// charge. False (and 0) when the system gives neither.
bool ReadProcessMemoryFigure(HANDLE process, uint64_t& bytes);

// Kernel plus user time (100-ns units) of every running process by identifier, from the system's
// process list in one call. Other processes' times through a process handle are not always their
// own (Wine answers the caller's times for every handle); this list holds each process's own.
using TProcessTimes = std::vector<std::pair<DWORD, uint64_t>>;   // sorted by identifier
// With Starts, each process's creation time (FILETIME units) is listed there as well.
bool ReadProcessTimes(TProcessTimes& times, TProcessTimes* starts = nullptr);
// The share of all processors (percent) that Time (kernel + user) takes of the process's life from
// Created to Now (both FILETIME units) on Processors processors: the figure a process has before a
// second reading gives the share since the last one. -1 when the life is not known.
float CpuShareSinceStart(uint64_t time, uint64_t created, uint64_t now, DWORD processors);
// The share of all processors (percent) that Time (kernel + user) grew since the sample's previous
// time, at Now (GetTickCount) with Processors processors; the sample then holds Time and Now. -1
// when the sample had no time yet; the previous share while less than 250 ms of processor time
// passed (-1 when there is none).
float CpuShareSince(TCpuSample& sample, uint64_t time, DWORD now, DWORD processors);
// The process's time in Times; false when it is not listed.
bool FindProcessTime(const TProcessTimes& times, DWORD processId, uint64_t& time);

void InitCpuSample(TCpuSample& sample, HANDLE process);
// Share of all processors since the last sample, in percent; 0 below 250 ms of elapsed time.
float GetProcessCpuUsage(TProcessItem* item);
// Processor count by the thread-affinity walk; cached after the first call.
DWORD GetProcessorCount();
// Machine processor load in percent since the previous call; the first call answers 0.
DWORD GetCpuLoad();
// Forgets the sample the previous call kept: the next call is a first call again (tests).
void ForgetCpuLoadSample();
// GlobalMemoryStatusEx; dwLength is 0 on failure.
void GetMemoryStatus(MEMORYSTATUSEX& status);
DWORD GetMemoryLoad();

struct TFileVersionInfo {
    std::wstring CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTrademarks,
        OriginalFileName, ProductName, ProductVersion, Comments, SpecialBuild, PrivateBuild, FileType;
    bool Debug = false, Prerelease = false, SpecialBuildFlag = false, PrivateBuildFlag = false, Patched = false,
         InfoInferred = false;
};
void GetFileVersionInfoRecord(const std::wstring& fileName, TFileVersionInfo& info);
// The file-type text of the fixed version information.
std::wstring FileTypeText(DWORD fileType, DWORD fileSubtype);
std::wstring GetFileDescription(const std::wstring& fileName);
std::wstring GetProductName(const std::wstring& fileName);

// The process's environment as NAME=VALUE lines (at most 4096 characters of the block).
void GetEnvironmentList(classlib::TStringList& list);
// Replaces the first "%NAME%" (any case) by its value for every variable; with alsoBackslash also a
// leading "\NAME" element ("\SystemRoot\system32" but not "C:\Users\me\Temp").
std::wstring ExpandProcessEnv(const std::wstring& text, bool alsoBackslash);

// "-" for a negative size; else KB, MB, GB or TB with two decimals below 100, else one.
std::wstring FormatMemorySize(int64_t size);

std::wstring DevicePathToDosPath(const std::wstring& devicePath);
std::wstring DosPathToDevicePath(const std::wstring& path);

bool IsProtectedProcess(const std::wstring& exeName);
// Asks the process's top-level windows to close, then terminates it. True only when the process is
// gone afterwards (it ended within the wait, or no longer exists); protected processes are refused.
bool EndProcessItem(TProcessItem* item);
// How long EndProcessItem waits for a terminated process to be gone.
inline constexpr DWORD kEndProcessWaitMs = 5000;

}  // namespace uSoftUtils
