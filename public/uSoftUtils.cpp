/*
 * Lists the running processes with their path, owner, memory and processor use, measures system
 * load and memory, reads version texts, converts paths and ends processes. ListProcesses fills one
 * item per process and, where the owner is readable, leaves an open handle and a first processor
 * sample in it; GetProcessCpuUsage and EndProcessItem later work on that handle. Processor figures
 * are differences between two readings, so a first reading only sets the baseline.
 * ReadProcessTimes and FindProcessTime give the same times from one system-wide query, without a
 * handle per process. Failures mostly come back as 0, an empty text or false, not as an exception.
 */
#include "public/uSoftUtils.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/uPubFuns.h"

namespace uSoftUtils {

namespace {

// Entries must be lower case: IsProtectedProcess lowers the name it is given and then compares
// exactly. Only the file name counts, not the folder it runs from.
constexpr const wchar_t* kProtectedNames[] = {
    L"audiodg.exe", L"dwm.exe",     L"svchost.exe",  L"taskhost.exe",     L"wuauclt.exe",  L"taskeng.exe",
    L"system",      L"[system process]", L"wininit.exe", L"winlogon.exe", L"lsm.exe",      L"lsass.exe",
    L"csrss.exe",   L"smss.exe",    L"spoolsv.exe",  L"services.exe",     L"explorer.exe", L"wmipreprvse.exe",
};

// Joins the two halves into one count of 100-nanosecond units, the unit the processor shares below
// are computed from.
uint64_t FileTimeValue(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// An empty result on failure matters to IsSystemProcess: no owner equals it, so on version 5 each
// process then counts as a system process.
std::wstring CurrentUserName() {
    wchar_t buf[257] = {};
    DWORD n = 257;
    return GetUserNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

// The Windows 6.x process-time access that still works on protected processes, else the old one.
HANDLE OpenForQuery(DWORD pid, DWORD extra) {
    // PROCESS_VM_READ is needed to read the module list. Where it is refused, the handle without
    // it still serves for the image name, the token and the times. The caller closes the result,
    // which is null when both attempts fail.
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | extra, FALSE, pid);
    if (!h) h = OpenProcess(PROCESS_QUERY_INFORMATION | extra, FALSE, pid);
    return h;
}

}  // namespace

// --- TProcessItem -----------------------------------------------------------------------------

TProcessItem::~TProcessItem() { CloseHandleNow(); }

// May be called repeatedly: the handle is cleared after closing, so the destructor does nothing
// more once EndProcessItem has closed it.
void TProcessItem::CloseHandleNow() {
    if (Handle) {
        CloseHandle(Handle);
        Handle = nullptr;
    }
}

// On version 5 a logged-on user can share session 0 with the services, so the owner decides there.
// Later versions keep session 0 for services, and the session number is enough. A process that
// cannot be asked counts as a system process.
bool TProcessItem::IsSystemProcess() const {
    if (classlib::OsFacts().RealVersion().Major == 5)
        return Owner.empty() || !classlib::SameText(Owner, CurrentUserName());
    DWORD session = 0;
    if (!ProcessIdToSessionId(ProcessId, &session)) return true;
    return session == 0;
}

// --- Listing ----------------------------------------------------------------------------------

void ListProcesses(TProcessList& list, std::vector<DWORD>* known) {
    // New items are appended and the list is not cleared first. When the snapshot fails, both the
    // list and the known identifiers stay as they were.
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    std::vector<DWORD> seen;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry)) {
        // Identifiers are collected before the known ones are skipped, so the set handed back
        // holds each process of this snapshot. One that has ended drops out, and its identifier
        // counts as new if it turns up in a later listing.
        seen.push_back(entry.th32ProcessID);
        if (known && std::find(known->begin(), known->end(), entry.th32ProcessID) != known->end()) {
            entry = PROCESSENTRY32W{};
            entry.dwSize = sizeof(entry);
            continue;
        }
        auto item = std::make_shared<TProcessItem>();
        item->ProcessId = entry.th32ProcessID;
        item->ParentProcessId = entry.th32ParentProcessID;
        // Guarantees a terminator before the array is read as a text.
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        item->ExeName = entry.szExeFile;
        if (item->ProcessId == 0 && item->ExeName.empty()) item->ExeName = L"[System Idle Process]";

        if (HANDLE h = OpenForQuery(item->ProcessId, 0)) {
            item->ImagePath = GetProcessImagePath(h);
            if (!item->ImagePath.empty()) {
                item->ProductName = GetProductName(item->ImagePath);
                item->Description = GetFileDescription(item->ImagePath);
            }
            item->Owner = GetProcessOwner(h);
            // Memory, the lasting handle and the processor sample depend on a readable owner;
            // without one the item keeps only its names and path.
            item->MemoryKnown = false;
            if (!item->Owner.empty()) {
                item->PrivateBytes = GetPrivateCommit(h);
                item->MemoryKnown = item->PrivateBytes > 0;
                // SYNCHRONIZE as well: ending the process tests this very handle for its end.
                item->Handle = OpenForQuery(item->ProcessId, SYNCHRONIZE);
                // Sets the baseline now, so the first GetProcessCpuUsage measures from this
                // listing on, not from the start of the process.
                if (item->Handle) InitCpuSample(item->CpuSample, item->Handle);
            }
            CloseHandle(h);
        } else {
            item->MemoryKnown = false;
        }
        // Must come after the owner has been filled in, because IsSystemProcess reads it on
        // version 5.
        item->IsSystem = item->IsSystemProcess();
        list.push_back(std::move(item));
        entry = PROCESSENTRY32W{};
        entry.dwSize = sizeof(entry);
    }
    CloseHandle(snap);
    // Replaced only after the whole walk, since the loop still searches the old set.
    if (known) *known = std::move(seen);
}

TProcessItemPtr GetProcessItem(const TProcessList& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(index)];
}

// The first module of a process is its executable, so room for one module handle is enough. When
// the module list cannot be read, the image name in device form is converted to a drive path,
// which gives an empty text if no drive matches.
std::wstring GetProcessImagePath(HANDLE process) {
    if (!process) return {};
    HMODULE mod = nullptr;
    DWORD needed = 0;
    wchar_t buf[MAX_PATH + 1] = {};
    if (EnumProcessModules(process, &mod, sizeof(mod), &needed) && needed >= sizeof(mod)) {
        DWORD n = GetModuleFileNameExW(process, mod, buf, MAX_PATH);
        if (n > 0) return std::wstring(buf, n);
    }
    DWORD n = GetProcessImageFileNameW(process, buf, MAX_PATH);
    if (n == 0) return {};
    return DevicePathToDosPath(std::wstring(buf, n));
}

// Gives the account name without its domain, the same form CurrentUserName returns, so that the
// two can be compared.
std::wstring GetProcessOwner(HANDLE process) {
    if (!process) return {};
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    std::vector<BYTE> buf(64);
    DWORD needed = 0;
    bool ok = false;
    for (int tries = 0; tries < 8; ++tries) {
        if (GetTokenInformation(token, TokenUser, buf.data(), static_cast<DWORD>(buf.size()), &needed)) {
            ok = true;
            break;
        }
        // Goes on only if more room is really asked for; any other error, or a size that already
        // fits, would just repeat the same failure.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buf.size()) break;
        buf.resize(needed);
    }
    CloseHandle(token);
    if (!ok) return {};
    // The identifier lies inside buf, so buf must stay alive and unchanged until both lookups are
    // done.
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    DWORD nameLen = 0, domainLen = 0;
    SID_NAME_USE use;
    // This call is expected to fail: it only reports the lengths, terminators included. The second
    // call fills the texts, and the name is then cut at its terminator.
    LookupAccountSidW(nullptr, sid, nullptr, &nameLen, nullptr, &domainLen, &use);
    if (nameLen == 0) return {};
    std::wstring name(nameLen, L'\0'), domain(domainLen ? domainLen : 1, L'\0');
    if (!LookupAccountSidW(nullptr, sid, name.data(), &nameLen, domain.data(), &domainLen, &use)) return {};
    name.resize(wcslen(name.c_str()));
    return name;
}

// Opens and closes its own handle, so it needs only the identifier; 0 means the process could not
// be opened or asked.
uint64_t GetPrivateBytes(DWORD processId) {
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    if (!h) return 0;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    uint64_t result = 0;
    if (GetProcessMemoryInfo(h, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters)))
        result = counters.PrivateUsage;
    CloseHandle(h);
    return result;
}

// --- Working set --------------------------------------------------------------------------------

uint64_t GetPrivateWorkingSet(HANDLE process) {
    return GetPrivateWorkingSetWith(process, [](HANDLE h, void* buf, DWORD size) {
        return QueryWorkingSet(h, buf, size) != FALSE;
    });
}

uint64_t GetPrivateWorkingSetWith(HANDLE process, const WorkingSetQuery& query) {
    // Counts the resident pages that are not shared and gives their size in bytes. The query is
    // passed in, so the counting can run on made-up page lists. 0 stands for any failure.
    if (!process || !query) return 0;
    constexpr size_t kEntry = sizeof(ULONG_PTR);
    size_t size = 0x80000;
    std::vector<ULONG_PTR> buf;
    // The working set may grow between the size answer and the next call: a few rounds, each with
    // room for what was asked plus some.
    for (int round = 0; round < 6; ++round) {
        buf.assign(size / kEntry, 0);
        SetLastError(0);
        if (query(process, buf.data(), static_cast<DWORD>(buf.size() * kEntry))) {
            const ULONG_PTR count = buf[0];
            // The first element is the number of entries that follow. A count larger than the
            // buffer would send the loop past its end.
            if (count > buf.size() - 1) return 0;
            uint64_t shared = 0;
            for (ULONG_PTR i = 1; i <= count; ++i) {
                const ULONG_PTR info = buf[i];
                const bool isShared = (info & 0x100) != 0;   // bit 8 of the entry
                const uint64_t page = static_cast<uint64_t>(info) & ~static_cast<uint64_t>(0xFFF);
                // A shared page with an address from 0xC0000000 to 0xE0000FFF is not added here,
                // so it counts as private.
                if (isShared && (page < 0xC0000000ull || page > 0xE0000FFFull)) ++shared;
            }
            return 4096ull * (count - shared);
        }
        if (GetLastError() != ERROR_BAD_LENGTH) return 0;
        const ULONG_PTR wanted = buf[0];
        // Room for the count, the entries, an eighth more and 64 spare. With 8-byte entries and
        // 100000 wanted this is 112565 * 8 = 900520 bytes, but doubling the first 524288 gives
        // 1048576, which wins. Doubling also ensures growth when the reported count is small or 0.
        const size_t next = (static_cast<size_t>(wanted) + 1 + wanted / 8 + 64) * kEntry;
        size = std::max(next, size * 2);
        // Keeps the byte size within the DWORD passed to the query.
        if (size > (size_t{1} << 31)) return 0;
    }
    return 0;
}

uint64_t GetPrivateCommit(HANDLE process) {
    if (!process) return 0;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters)))
        return 0;
    // Falls back to the page-file figure where the private one is reported as 0.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

// Prefers the private resident pages and takes the committed bytes when that count fails, so two
// processes in one list may show different kinds of figure. False means neither was available.
bool ReadProcessMemoryFigure(HANDLE process, uint64_t& bytes) {
    bytes = GetPrivateWorkingSet(process);
    if (bytes == 0) bytes = GetPrivateCommit(process);
    return bytes > 0;
}

// --- Processor --------------------------------------------------------------------------------

namespace {
// The head of the system's process record (SystemProcessInformation), as every build lays it out.
struct SysProcessHead {
    // The order and types of the fields fix the offsets. Only the entry offset, the three times
    // and the identifier are read; the others must stay to keep those in place.
    ULONG NextEntryOffset, NumberOfThreads;
    LARGE_INTEGER WorkingSetPrivateSize;
    ULONG HardFaultCount, NumberOfThreadsHighWatermark;
    ULONGLONG CycleTime;
    LARGE_INTEGER CreateTime, UserTime, KernelTime;
    struct {
        USHORT Length, MaximumLength;
        PWSTR Buffer;
    } ImageName;
    LONG BasePriority;
    HANDLE UniqueProcessId;
};
}  // namespace

// Fills identifier and time pairs (user plus kernel) and, if asked, the creation times, each list
// sorted by identifier as FindProcessTime requires. Use the lists only after true: a failure
// during the walk leaves them partial and unsorted.
bool ReadProcessTimes(TProcessTimes& times, TProcessTimes* starts) {
    times.clear();
    if (starts) starts->clear();
    using QueryFn = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return false;
    // ULONGLONG elements give the records the 8-byte alignment their 64-bit fields need.
    std::vector<ULONGLONG> buf(256 * 1024 / sizeof(ULONGLONG));
    for (int round = 0; round < 6; ++round) {
        ULONG needed = 0;
        const ULONG size = static_cast<ULONG>(buf.size() * sizeof(ULONGLONG));
        const LONG status = query(5, buf.data(), size, &needed);
        if (status == static_cast<LONG>(0xC0000004L)) {  // the list grew: room for what was asked plus some
            const size_t want = std::max<size_t>(size_t{needed} + 64 * 1024, buf.size() * sizeof(ULONGLONG) * 2);
            if (want > (size_t{64} << 20)) return false;
            buf.assign(want / sizeof(ULONGLONG) + 1, 0);
            continue;
        }
        if (status < 0) return false;
        const BYTE* base = reinterpret_cast<const BYTE*>(buf.data());
        size_t offset = 0;
        for (;;) {
            // Checked before each record is read, so an offset leading beyond the buffer ends the
            // walk with false.
            if (offset + sizeof(SysProcessHead) > size) return false;
            const auto* head = reinterpret_cast<const SysProcessHead*>(base + offset);
            const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(head->UniqueProcessId));
            times.emplace_back(id, static_cast<uint64_t>(head->UserTime.QuadPart) + static_cast<uint64_t>(head->KernelTime.QuadPart));
            if (starts) starts->emplace_back(id, static_cast<uint64_t>(head->CreateTime.QuadPart));
            if (head->NextEntryOffset == 0) break;
            offset += head->NextEntryOffset;
        }
        std::sort(times.begin(), times.end());
        if (starts) std::sort(starts->begin(), starts->end());
        return true;
    }
    return false;
}

bool FindProcessTime(const TProcessTimes& times, DWORD processId, uint64_t& time) {
    // Zero is the smallest possible time, so the search lands on the first pair with this
    // identifier, or on the next higher one, which the check below rejects.
    auto it = std::lower_bound(times.begin(), times.end(), std::make_pair(processId, uint64_t{0}));
    if (it == times.end() || it->first != processId) return false;
    time = it->second;
    return true;
}

// Average share over the whole life, with all three times in the same unit. On 2 processors, 50
// seconds of work in a life of 100 seconds gives 50 / 200 = 25 percent. -1 means unknown: no
// creation time, or one not before now.
float CpuShareSinceStart(uint64_t time, uint64_t created, uint64_t now, DWORD processors) {
    if (created == 0 || now <= created) return -1;
    const double life = static_cast<double>(now - created) * std::max<DWORD>(processors, 1);
    return static_cast<float>(std::min(100.0, static_cast<double>(time) / life * 100.0));
}

// Share since the previous sample, from a time the caller has already read. The first call only
// stores the baseline and gives -1 for unknown.
float CpuShareSince(TCpuSample& sample, uint64_t time, DWORD now, DWORD processors) {
    if (!sample.HasTime) {
        sample.HasTime = true;
        sample.LastUserTime = time;
        sample.LastKernelTime = 0;
        sample.LastTick = now;
        sample.LastUsage = -1;
        return -1;
    }
    // Milliseconds times processors. The unsigned subtraction stays right when the tick count
    // wraps to 0 between two samples.
    const DWORD elapsed = std::max<DWORD>(processors, 1) * (now - sample.LastTick);
    // Too short a span gives jumpy figures, so the last result is repeated and the sample left
    // alone, letting the span grow. On 4 processors 250 is reached after 63 ms.
    if (elapsed < 250) return sample.LastUsage;
    const uint64_t before = sample.LastUserTime + sample.LastKernelTime;
    // A millisecond has 10000 units of 100 ns, so dividing by 100 gives percent directly. On 4
    // processors, 10000000 units (one second) within 1000 ms gives 10000000 / 4000 / 100 = 25.
    const float result = time >= before ? static_cast<float>(static_cast<double>(time - before) / elapsed / 100.0) : 0.0f;
    sample.LastUserTime = time;
    // The time passed in is already user plus kernel. It is kept whole in the user field, and
    // since only the sum is compared, the kernel field must be 0.
    sample.LastKernelTime = 0;
    sample.LastTick = now;
    sample.LastUsage = result;
    return result;
}

void InitCpuSample(TCpuSample& sample, HANDLE process) {
    sample.LastTick = GetTickCount();
    sample.LastUsage = 0;
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        sample.LastUserTime = FileTimeValue(user);
        sample.LastKernelTime = FileTimeValue(kernel);
    }
}

// Like CpuShareSince, but reads the times through the item's own handle and relies on
// InitCpuSample for the baseline. It gives 0, not the last result, when the span is still too
// short or the times cannot be read.
float GetProcessCpuUsage(TProcessItem* item) {
    if (!item || item->ProcessId == 0 || !item->Handle) return 0;
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(item->Handle, &created, &exited, &kernel, &user)) return 0;
    const uint64_t u = FileTimeValue(user), k = FileTimeValue(kernel);
    const DWORD now = GetTickCount();
    const DWORD elapsed = GetProcessorCount() * (now - item->CpuSample.LastTick);
    if (elapsed < 250) return 0;
    const uint64_t before = item->CpuSample.LastUserTime + item->CpuSample.LastKernelTime;
    const uint64_t after = u + k;
    const float result = after >= before ? static_cast<float>(static_cast<double>(after - before) / elapsed / 100.0) : 0.0f;
    item->CpuSample.LastUserTime = u;
    item->CpuSample.LastKernelTime = k;
    item->CpuSample.LastTick = now;
    item->CpuSample.LastUsage = result;
    return result;
}

// Counts by moving the calling thread to one processor after another until a move is refused. A
// process limited to some processors therefore gets the count of the unbroken run it may use from
// the first one on. With 8 usable, bits 1 to 7 succeed, bit 8 is refused and the result is 8.
DWORD GetProcessorCount() {
    static DWORD cached = 0;
    if (cached) return cached;
    HANDLE thread = GetCurrentThread();
    DWORD_PTR old = SetThreadAffinityMask(thread, 1);
    DWORD count = 1;
    if (old) {
        for (unsigned bit = 1; bit < sizeof(DWORD_PTR) * 8; ++bit) {
            if (!SetThreadAffinityMask(thread, DWORD_PTR{1} << bit)) break;
            ++count;
        }
        // Without this the calling thread would stay tied to the last processor tried.
        SetThreadAffinityMask(thread, old);
    }
    cached = count;
    return cached;
}

namespace {

// The native records in the layout of the running build (pointer-sized members).
struct SysBasicInfo {
    // Passed with its full size, so all fields are needed although only the processor count is
    // used.
    ULONG Reserved, TimerResolution, PageSize, NumberOfPhysicalPages, LowestPhysicalPageNumber,
        HighestPhysicalPageNumber, AllocationGranularity;
    ULONG_PTR MinimumUserModeAddress, MaximumUserModeAddress, ActiveProcessorsAffinityMask;
    CCHAR NumberOfProcessors;
};
struct SysTimeOfDay {
    LARGE_INTEGER BootTime, CurrentTime, TimeZoneBias;
    ULONG TimeZoneId, Reserved;
    ULONGLONG BootTimeBias, SleepTimeBias;
};

using NtQuerySysInfoFn = LONG(WINAPI*)(int, PVOID, ULONG, PULONG);

// The previous sample of GetCpuLoad, one for the whole program: with several callers, each gets
// the load since whichever of them asked last.
bool g_loadHasIdle = false;
int64_t g_lastIdle = 0, g_lastTime = 0;

}  // namespace

// System load in percent since the previous call; the first call has nothing to compare with,
// stores its sample and gives 0.
DWORD GetCpuLoad() {
    static const auto query = reinterpret_cast<NtQuerySysInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return 0;
    SysBasicInfo basic{};
    SysTimeOfDay tod{};
    alignas(8) BYTE perf[512] = {};
    if (query(0, &basic, sizeof(basic), nullptr) < 0) return 0;
    if (query(3, &tod, sizeof(tod), nullptr) < 0) return 0;
    ULONG got = 0;
    if (query(2, perf, sizeof(perf), &got) < 0) {
        // Some systems want the record's exact size.
        if (got == 0 || got > sizeof(perf) || query(2, perf, got, &got) < 0) return 0;
    }
    int64_t idle = 0;
    // The idle time is the first 8 bytes of the performance record; the rest is not used.
    memcpy(&idle, perf, sizeof(idle));
    const int64_t now = tod.CurrentTime.QuadPart;
    double load = 0;
    if (g_loadHasIdle) {
        const int64_t dIdle = idle - g_lastIdle, dTime = now - g_lastTime;
        if (dTime == 0 || basic.NumberOfProcessors == 0) return 0;
        // Idle time is summed over all processors, hence the division by their number; 0.5 rounds
        // the later cut to a whole number. With 4 processors, 1 second passed and 3 seconds idle:
        // 100 - 300 / 4 + 0.5 = 25.5, which gives 25.
        load = 100.0 - (static_cast<double>(dIdle) / static_cast<double>(dTime)) * 100.0 / basic.NumberOfProcessors + 0.5;
    }
    g_lastIdle = idle;
    g_lastTime = now;
    g_loadHasIdle = true;
    if (load < 0) load = 0;
    if (load > 100) load = 100;
    return static_cast<DWORD>(load);
}

// The next GetCpuLoad gives 0 and starts a new span, so a long pause is not averaged into the
// load.
void ForgetCpuLoadSample() { g_loadHasIdle = false; }

// --- Memory -----------------------------------------------------------------------------------

void GetMemoryStatus(MEMORYSTATUSEX& status) {
    status = MEMORYSTATUSEX{};
    status.dwLength = sizeof(status);
    // A length of 0 marks the failure; GetMemoryLoad tests it before using the figures.
    if (!GlobalMemoryStatusEx(&status)) status.dwLength = 0;
}

DWORD GetMemoryLoad() {
    MEMORYSTATUSEX st;
    GetMemoryStatus(st);
    return st.dwLength ? st.dwMemoryLoad : 0;
}

// --- Version texts ------------------------------------------------------------------------------

std::wstring FileTypeText(DWORD fileType, DWORD sub) {
    // Both tables are indexed by the subtype, so their order is fixed and the limits 10 and 3
    // below must match their last entries.
    static const wchar_t* drivers[] = {L"Unknown Driver",  L"Printer Driver", L"Keyboard Driver", L"Language Driver",
                                       L"Display Driver",  L"Mouse Driver",   L"Network Driver",  L"System Driver",
                                       L"InstallableDriver", L"Sound Driver", L"Communications Driver"};
    static const wchar_t* fonts[] = {L"Unknown Font", L"Raster Font", L"Vector Font", L"Truetype Font"};
    switch (fileType) {
    case 1: return L"Application";
    case 2: return L"DLL";
    case 3: return sub <= 10 ? drivers[sub] : L"Unknown";
    case 4: return sub <= 3 ? fonts[sub] : L"Unknown";
    case 5: return L"Virtual Defice Identifier = " + classlib::IntToHex(sub, 8);
    case 7: return L"Static-link Library";
    default: return L"Unknown";
    }
}

void GetFileVersionInfoRecord(const std::wstring& fileName, TFileVersionInfo& info) {
    // Reset first, so a file without version data leaves empty texts and the type "Unknown", and
    // nothing of an earlier file remains.
    info = TFileVersionInfo{};
    info.FileType = L"Unknown";
    DWORD dummy = 0;
    DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &dummy);
    if (size == 0) return;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(fileName.c_str(), 0, size, block.data())) return;
    struct Translation { WORD Language, CodePage; };
    Translation* tr = nullptr;
    UINT len = 0;
    if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) &&
        tr && len >= sizeof(Translation)) {
        wchar_t prefix[64];
        // Only the first translation is used. Language 0x0409 with code page 0x04B0 gives
        // "\StringFileInfo\040904b0\", to which each key name is added.
        swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", tr->Language, tr->CodePage);
        struct Key { const wchar_t* name; std::wstring TFileVersionInfo::*field; };
        static const Key keys[] = {
            {L"CompanyName", &TFileVersionInfo::CompanyName},     {L"FileDescription", &TFileVersionInfo::FileDescription},
            {L"FileVersion", &TFileVersionInfo::FileVersion},     {L"InternalName", &TFileVersionInfo::InternalName},
            {L"LegalCopyRight", &TFileVersionInfo::LegalCopyright}, {L"LegalTradeMarks", &TFileVersionInfo::LegalTrademarks},
            {L"OriginalFileName", &TFileVersionInfo::OriginalFileName}, {L"ProductName", &TFileVersionInfo::ProductName},
            {L"ProductVersion", &TFileVersionInfo::ProductVersion}, {L"Comments", &TFileVersionInfo::Comments},
            {L"SpecialBuild", &TFileVersionInfo::SpecialBuild},   {L"PrivateBuild", &TFileVersionInfo::PrivateBuild},
        };
        for (const Key& k : keys) {
            wchar_t* value = nullptr;
            UINT chars = 0;
            std::wstring path = std::wstring(prefix) + k.name;
            // The value points into the block, so it is copied, ending at its terminator or at the
            // reported length, whichever comes first.
            if (VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &chars) && value && chars)
                info.*k.field = std::wstring(value, wcsnlen(value, chars));
        }
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed && len >= sizeof(*fixed)) {
        // The mask tells which flag bits are valid; the others are ignored.
        const DWORD flags = fixed->dwFileFlags & fixed->dwFileFlagsMask;
        info.Debug = flags & 1;
        info.Prerelease = flags & 2;
        info.Patched = flags & 4;
        info.PrivateBuildFlag = flags & 8;
        info.InfoInferred = flags & 16;
        info.SpecialBuildFlag = flags & 32;
        info.FileType = FileTypeText(fixed->dwFileType, fixed->dwFileSubtype);
    }
}

// Falls back to the product name, so a list has something to show for a file without a
// description.
std::wstring GetFileDescription(const std::wstring& fileName) {
    TFileVersionInfo info;
    GetFileVersionInfoRecord(fileName, info);
    return info.FileDescription.empty() ? info.ProductName : info.FileDescription;
}

std::wstring GetProductName(const std::wstring& fileName) {
    TFileVersionInfo info;
    GetFileVersionInfoRecord(fileName, info);
    return info.ProductName;
}

// --- Environment ------------------------------------------------------------------------------

void GetEnvironmentList(classlib::TStringList& list) {
    list.Clear();
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return;
    // Counted in characters over the whole block. Variables that end beyond it are not listed, and
    // ExpandProcessEnv does not know them either.
    constexpr size_t kLimit = 4096;
    size_t pos = 0;
    // The block is a row of terminated texts, and an empty one marks its end.
    while (pos < kLimit && block[pos]) {
        size_t len = wcslen(block + pos);
        if (pos + len > kLimit) break;   // an entry cut by the limit is left out, not shown halved
        list.Add(std::wstring(block + pos, len));
        pos += len + 1;
    }
    FreeEnvironmentStringsW(block);
}

std::wstring ExpandProcessEnv(const std::wstring& text, bool alsoBackslash) {
    classlib::TStringList env;
    GetEnvironmentList(env);
    std::wstring result = text;
    for (int i = 0; i < env.Count(); ++i) {
        const std::wstring name = env.Names(i);
        // An empty name would make the pattern "%%" and the backslash form a lone "\", which would
        // match the start of a network path.
        if (classlib::Trim(name).empty()) continue;
        const std::wstring value = env.ValueFromIndex(i);
        int p = classlib::PosText(L"%" + name + L"%", result);
        size_t len = name.size() + 2;
        if (p == 0 && alsoBackslash) {
            // The backslash form ("\SystemRoot\system32\...") only as the text's first element: a
            // folder of that name further inside a path ("C:\Users\me\Temp\x") is not a macro.
            const std::wstring head = L"\\" + name;
            if (classlib::StartsText(head, result) && (result.size() == head.size() || result[head.size()] == L'\\')) {
                p = 1;
                len = head.size();
            }
        }
        // Positions count from 1, with 0 for not found. One occurrence per variable is replaced:
        // with SystemRoot set to C:\Windows, "\SystemRoot\system32" becomes "C:\Windows\system32".
        // An inserted value is searched again for the variables that follow in the list.
        if (p > 0) result.replace(static_cast<size_t>(p - 1), len, value);
    }
    return result;
}

// --- Sizes and paths ----------------------------------------------------------------------------

std::wstring FormatMemorySize(int64_t size) {
    if (size < 0) return L"-";
    static const wchar_t* units[] = {L"KB", L"MB", L"GB", L"TB"};
    double v = static_cast<double>(size) / 1024.0;
    int index = 0;
    while (index < 3 && v >= 1024.0) {
        v /= 1024.0;
        ++index;
    }
    // Moves values between 1000 and 1024 up a unit, to avoid four digits before the point: 1030000
    // bytes are 1005.86 KB and show as "0.98 MB".
    if (v > 1000.0 && index < 3) {
        v /= 1024.0;
        ++index;
    }
    wchar_t buf[64];
    swprintf(buf, 64, v < 100.0 ? L"%.2f %ls" : L"%.1f %ls", v, units[index]);
    return buf;
}

std::wstring DevicePathToDosPath(const std::wstring& devicePath) {
    // Only a text starting with a backslash can be a device path. An empty result says there is no
    // drive form, and an unchanged answer from the helper is taken to mean the same.
    if (devicePath.empty() || devicePath[0] != L'\\') return {};
    std::wstring result = uPubFuns::DevicePathToDrivePath(devicePath);
    return result == devicePath ? std::wstring() : result;
}

std::wstring DosPathToDevicePath(const std::wstring& path) {
    size_t colon = path.find(L':');
    if (colon == std::wstring::npos) return {};
    // The drive includes its colon, so "C:\a.txt" keeps "\a.txt" behind the device name that
    // replaces "C:". A path without a colon, or a drive without a device, gives an empty text.
    std::wstring drive = path.substr(0, colon + 1);
    std::wstring target = uPubFuns::QueryDosDeviceText(drive);
    if (target.empty()) return {};
    return classlib::StringReplace(path, drive, target, true, true);
}

// --- Ending a process ---------------------------------------------------------------------------

bool IsProtectedProcess(const std::wstring& exeName) {
    const std::wstring lower = classlib::LowerCase(exeName);
    for (const wchar_t* name : kProtectedNames)
        if (lower == name) return true;
    return false;
}

namespace {

// Asks each top-level window of the process (lParam points at its identifier) to close.
BOOL CALLBACK CloseTopLevelWindow(HWND wnd, LPARAM lp) {
    const DWORD pid = *reinterpret_cast<const DWORD*>(lp);
    DWORD owner = 0;
    GetWindowThreadProcessId(wnd, &owner);
    // GetParent also returns the owner of a popup, so owned dialogs are passed over and only the
    // main windows are asked.
    if (owner == pid && !GetParent(wnd)) {
        // Posted, not sent, so a window that does not respond cannot block the caller. The repeats
        // stop as soon as the window is gone.
        for (int i = 0; i < 10 && IsWindow(wnd); ++i) PostMessageW(wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    // TRUE keeps the enumeration going, as a process may have several such windows.
    return TRUE;
}

}  // namespace

// Asks the windows to close, then terminates the process if it is still there. True means it has
// ended, and the item's handle is closed only then; after false the item keeps its handle and can
// be tried again.
bool EndProcessItem(TProcessItem* item) {
    if (!item || IsProtectedProcess(item->ExeName)) return false;
    DWORD pid = item->ProcessId;
    EnumWindows(CloseTopLevelWindow, reinterpret_cast<LPARAM>(&pid));

    // The item's own handle says whether this very process has ended (its identifier may already
    // name another process).
    if (item->Handle && WaitForSingleObject(item->Handle, 0) == WAIT_OBJECT_0) {
        item->CloseHandleNow();
        return true;
    }
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, item->ProcessId);
    if (!h) {
        // Only a process that no longer exists counts as ended; access denied is a failure.
        if (GetLastError() != ERROR_INVALID_PARAMETER) return false;
        item->CloseHandleNow();
        return true;
    }
    bool gone = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    // Termination is only started by the call, so the end is awaited for a limited time; running
    // out of it counts as failure.
    if (!gone && TerminateProcess(h, 0)) gone = WaitForSingleObject(h, kEndProcessWaitMs) == WAIT_OBJECT_0;
    CloseHandle(h);
    if (gone) item->CloseHandleNow();
    return gone;
}

}  // namespace uSoftUtils
