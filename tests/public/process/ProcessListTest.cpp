#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>

#include "classlib/SysUtils.h"
#include "public/uSoftUtils.h"
#include "tests/public/process/ChildProcess.h"

namespace {

using namespace uSoftUtils;
using processtest::ChildProcess;

TProcessItemPtr FindItem(const TProcessList& list, DWORD pid) {
    for (const auto& item : list)
        if (item->ProcessId == pid) return item;
    return nullptr;
}

std::wstring CurrentUser() {
    wchar_t buf[257] = {};
    DWORD n = 257;
    return GetUserNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

// Whether this platform fills the private-usage counter at all (Wine leaves it 0).
bool PlatformReportsPrivateUsage() {
    PROCESS_MEMORY_COUNTERS_EX c{};
    c.cb = sizeof(c);
    return GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof(c)) &&
           c.PrivateUsage > 0;
}

// Works until this process's own processor time (which every platform reports right for the
// process itself) grew by Amount (100-ns units); a long wait only as a safety net.
void BurnProcessorTime(uint64_t amount) {
    auto own = [] {
        FILETIME c, e, k, u;
        GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
        return (uint64_t(k.dwHighDateTime) << 32 | k.dwLowDateTime) + (uint64_t(u.dwHighDateTime) << 32 | u.dwLowDateTime);
    };
    const uint64_t start = own();
    const DWORD began = GetTickCount();
    volatile double x = 0;
    while (own() - start < amount && GetTickCount() - began < 60000)
        for (int i = 0; i < 100000; ++i) x = x + i * 0.5;
}

// Kept alive by the child process test below: sleeps until its parent ends it.
TEST(ProcessChild, DISABLED_SleepForParent) { Sleep(120000); }

TEST(ProcessList, ChildAppearsWithPathOwnerAndDescription) {
    ChildProcess child;
    ASSERT_TRUE(child.Started());
    TProcessList list;
    ListProcesses(list, nullptr);
    TProcessItemPtr item = FindItem(list, child.Pid());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(classlib::SameText(item->ImagePath, ChildProcess::ProgramPath())) << item->ImagePath;
    EXPECT_TRUE(classlib::SameText(item->ExeName, classlib::ExtractFileName(ChildProcess::ProgramPath())));
    EXPECT_EQ(item->ParentProcessId, GetCurrentProcessId());
    EXPECT_EQ(item->Owner, CurrentUser());
    EXPECT_EQ(item->Description, L"Process list test program");
    EXPECT_EQ(item->ProductName, L"CorvaneTest Processes");
    EXPECT_NE(item->Handle, nullptr);
    // The commit charge: PrivateUsage, or the PagefileUsage that reports the same (Wine fills only that).
    EXPECT_GT(item->PrivateBytes, 0u);
    EXPECT_TRUE(item->MemoryKnown);
    EXPECT_EQ(item->PrivateBytes > 0, PlatformReportsPrivateUsage() || GetPrivateCommit(item->Handle) > 0);
}

TEST(ProcessList, KnownListGivesOnlyNewProcessesAndIsReplacedByTheRunningOnes) {
    TProcessList list;
    std::vector<DWORD> known;
    ListProcesses(list, &known);
    ASSERT_FALSE(list.empty());
    ASSERT_EQ(known.size(), list.size());
    ChildProcess child;
    ASSERT_TRUE(child.Started());
    const std::vector<DWORD> before = known;
    TProcessList added;
    ListProcesses(added, &known);
    // The child is new; nothing that was known comes again (other processes may start meanwhile).
    EXPECT_NE(FindItem(added, child.Pid()), nullptr);
    for (const auto& item : added)
        EXPECT_EQ(std::find(before.begin(), before.end(), item->ProcessId), before.end()) << item->ProcessId;
    EXPECT_NE(std::find(known.begin(), known.end(), child.Pid()), known.end());
    EXPECT_EQ(GetProcessItem(list, -1), nullptr);
    EXPECT_EQ(GetProcessItem(list, static_cast<int>(list.size())), nullptr);
    EXPECT_EQ(GetProcessItem(list, 0), list[0]);
}

TEST(EndProcess, EndsTheChildAndAnswersTrueOnlyOnceItIsGone) {
    ChildProcess child;
    ASSERT_TRUE(child.Started());
    TProcessList list;
    ListProcesses(list, nullptr);
    TProcessItemPtr item = FindItem(list, child.Pid());
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(EndProcessItem(item.get()));
    // Gone at the moment of the answer, not some time later.
    EXPECT_EQ(WaitForSingleObject(child.Handle(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(item->Handle, nullptr);
    // An item whose process has ended already counts as ended; so does an identifier no process has.
    EXPECT_TRUE(EndProcessItem(item.get()));
}

TEST(EndProcess, ProtectedNamesAreRefusedWhateverTheirCase) {
    for (const wchar_t* name : {L"explorer.exe", L"Explorer.EXE", L"SVCHOST.exe", L"csrss.exe", L"System",
                                L"[System Process]", L"wmipreprvse.exe"}) {
        TProcessItem item;
        item.ProcessId = GetCurrentProcessId();   // would end this very test program if not refused
        item.ExeName = name;
        EXPECT_TRUE(IsProtectedProcess(name)) << name;
        EXPECT_FALSE(EndProcessItem(&item)) << name;
    }
    EXPECT_FALSE(IsProtectedProcess(L"notepad.exe"));
    EXPECT_FALSE(EndProcessItem(nullptr));
}

TEST(ProcessFigures, FormatMemorySizeTable) {
    struct Case { int64_t size; const wchar_t* text; };
    const Case cases[] = {
        {-1, L"-"},
        {0, L"0.00 KB"},
        {1023, L"1.00 KB"},
        {102400, L"100.0 KB"},
        {1000000, L"976.6 KB"},
        {1048000, L"1.00 MB"},          // above 1000 KB it moves to the next unit
        {5LL * 1024 * 1024, L"5.00 MB"},
        {150LL * 1024 * 1024 * 1024, L"150.0 GB"},
        {1LL << 50, L"1024.0 TB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMemorySize(c.size), c.text) << c.size;
}

TEST(ProcessFigures, WorkingSetBufferGrowsForLargeWorkingSets) {
    // 200,000 pages do not fit the first 512 KB buffer; the query says how many there are.
    constexpr ULONG_PTR kPages = 200000;
    int calls = 0;
    std::vector<DWORD> sizes;
    auto query = [&](HANDLE, void* buffer, DWORD size) {
        ++calls;
        sizes.push_back(size);
        ULONG_PTR* entries = static_cast<ULONG_PTR*>(buffer);
        entries[0] = kPages;
        if (size < (kPages + 1) * sizeof(ULONG_PTR)) {
            SetLastError(ERROR_BAD_LENGTH);
            return false;
        }
        for (ULONG_PTR i = 1; i <= kPages; ++i) {
            const ULONG_PTR page = (0x10000000ull + i) << 12;
            // Every fourth page is shared outside the system range; one shared page inside it.
            entries[i] = page | (i % 4 == 0 ? 0x100 : 0);
        }
        entries[1] = 0xC0001000 | 0x100;
        return true;
    };
    const uint64_t expected = 4096ull * (kPages - kPages / 4);
    EXPECT_EQ(GetPrivateWorkingSetWith(reinterpret_cast<HANDLE>(1), query), expected);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sizes[0], 0x80000u);
    // A failing query and no handle give 0.
    EXPECT_EQ(GetPrivateWorkingSetWith(reinterpret_cast<HANDLE>(1),
                                       [](HANDLE, void*, DWORD) { SetLastError(ERROR_ACCESS_DENIED); return false; }),
              0u);
    EXPECT_EQ(GetPrivateWorkingSet(nullptr), 0u);
}

TEST(ProcessFigures, OwnWorkingSetAndMemoryReadings) {
    HANDLE self = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    PROCESS_MEMORY_COUNTERS pmc{};
    const bool platformHasWorkingSets = QueryWorkingSet(self, &pmc, sizeof(pmc)) || GetLastError() == ERROR_BAD_LENGTH;
    if (platformHasWorkingSets) {
        EXPECT_GT(GetPrivateWorkingSet(self), 0u);
    }
    CloseHandle(self);
    EXPECT_EQ(GetPrivateBytes(GetCurrentProcessId()) > 0, PlatformReportsPrivateUsage());
    EXPECT_LE(GetMemoryLoad(), 100u);
    EXPECT_GE(GetProcessorCount(), 1u);
    EXPECT_LE(GetCpuLoad(), 100u);
    if (!platformHasWorkingSets) GTEST_SKIP() << "this platform answers no working-set query";
}

// The processor share between two times of one sample: none before the first time, the share of
// all processors after it, the previous share while too little time passed.
TEST(ProcessFigures, CpuShareBetweenTwoTimes) {
    TCpuSample s;
    EXPECT_EQ(CpuShareSince(s, 5000000, 1000, 8), -1.0f);
    EXPECT_TRUE(s.HasTime);
    // 80 ms of processor time in 1000 ms on 8 processors: 1 %.
    EXPECT_FLOAT_EQ(CpuShareSince(s, 5000000 + 800000, 2000, 8), 1.0f);
    // 20 ms of wall time on 8 processors is 160 ms of processor time: too little, the last share.
    EXPECT_FLOAT_EQ(CpuShareSince(s, 9000000, 2020, 8), 1.0f);
    // An idle second.
    EXPECT_FLOAT_EQ(CpuShareSince(s, 5800000, 3000, 8), 0.0f);
    // A whole processor of 4 for half a second.
    EXPECT_FLOAT_EQ(CpuShareSince(s, 5800000 + 5000000, 3500, 4), 25.0f);
    TCpuSample fresh;
    EXPECT_EQ(CpuShareSince(fresh, 0, 100, 1), -1.0f);
    EXPECT_EQ(CpuShareSince(fresh, 0, 110, 1), -1.0f) << "no share yet: still none";
}

// The system's process list holds each process's own processor time: this process's time grows with
// the work it does, while some other process's time does not follow it (a process handle's times
// under Wine are the caller's own for every process, which made every idle process look busy).
TEST(ProcessFigures, ProcessTimesAreEachProcesssOwn) {
    TProcessTimes before, after;
    ASSERT_TRUE(ReadProcessTimes(before));
    ASSERT_GE(before.size(), 2u);
    EXPECT_TRUE(std::is_sorted(before.begin(), before.end()));
    BurnProcessorTime(3000000);
    ASSERT_TRUE(ReadProcessTimes(after));
    uint64_t mine0 = 0, mine1 = 0;
    ASSERT_TRUE(FindProcessTime(before, GetCurrentProcessId(), mine0));
    ASSERT_TRUE(FindProcessTime(after, GetCurrentProcessId(), mine1));
    EXPECT_GE(mine1 - mine0, 2000000u) << "at least 200 ms of this process's work";
    uint64_t least = UINT64_MAX;
    for (const auto& [pid, t] : before) {
        uint64_t later = 0;
        if (pid == GetCurrentProcessId() || pid == 0 || !FindProcessTime(after, pid, later) || later < t) continue;
        least = std::min(least, later - t);
    }
    ASSERT_NE(least, UINT64_MAX) << "another process is listed in both readings";
    EXPECT_LT(least, (mine1 - mine0) / 2);
    uint64_t none = 0;
    EXPECT_FALSE(FindProcessTime(after, 0xFFFFFFF0u, none));
    // This process's memory: a real figure (the private working set, or the commit charge).
    uint64_t bytes = 0;
    EXPECT_TRUE(ReadProcessMemoryFigure(GetCurrentProcess(), bytes));
    EXPECT_GT(bytes, 1024u * 1024u);
    EXPECT_FALSE(ReadProcessMemoryFigure(nullptr, bytes));
    EXPECT_EQ(bytes, 0u);
}

TEST(ProcessFigures, VersionRecordOfTheTestProgram) {
    TFileVersionInfo info;
    GetFileVersionInfoRecord(ChildProcess::ProgramPath(), info);
    EXPECT_EQ(info.CompanyName, L"CorvaneTest Fixture Works");
    EXPECT_EQ(info.FileVersion, L"2.7.1.8");
    EXPECT_EQ(info.LegalCopyright, L"none");
    EXPECT_EQ(info.FileType, L"Application");
    EXPECT_TRUE(info.Prerelease);
    EXPECT_FALSE(info.Debug);
    EXPECT_EQ(GetFileDescription(ChildProcess::ProgramPath()), L"Process list test program");

    TFileVersionInfo none;
    GetFileVersionInfoRecord(L"C:\\no such folder\\none.exe", none);
    EXPECT_EQ(none.FileType, L"Unknown");
    EXPECT_TRUE(none.CompanyName.empty());

    struct Case { DWORD type, sub; const wchar_t* text; };
    const Case cases[] = {{2, 0, L"DLL"}, {3, 6, L"Network Driver"}, {3, 11, L"Unknown"}, {4, 3, L"Truetype Font"},
                          {5, 0x1234, L"Virtual Defice Identifier = 00001234"}, {7, 0, L"Static-link Library"},
                          {9, 0, L"Unknown"}};
    for (const Case& c : cases) EXPECT_EQ(FileTypeText(c.type, c.sub), c.text);
}

TEST(ProcessFigures, DevicePathsAndEnvironment) {
    wchar_t win[MAX_PATH] = {};
    GetWindowsDirectoryW(win, MAX_PATH);
    const std::wstring device = DosPathToDevicePath(win);
    ASSERT_FALSE(device.empty());
    EXPECT_EQ(device[0], L'\\');
    EXPECT_TRUE(classlib::SameText(DevicePathToDosPath(device), win));
    EXPECT_EQ(DevicePathToDosPath(L"\\Device\\NoSuchDevice77\\x"), L"");
    EXPECT_EQ(DosPathToDevicePath(L"no drive here"), L"");

    classlib::TStringList env;
    GetEnvironmentList(env);
    EXPECT_GE(env.IndexOfName(L"windir"), 0);
    EXPECT_TRUE(classlib::SameText(ExpandProcessEnv(L"%WINDIR%\\system32", false), std::wstring(win) + L"\\system32"));
    EXPECT_TRUE(classlib::SameText(ExpandProcessEnv(L"\\windir\\x", true), std::wstring(win) + L"\\x"));
    EXPECT_EQ(ExpandProcessEnv(L"\\windir\\x", false), L"\\windir\\x");
    // A folder named like a variable inside a path is not a macro.
    EXPECT_EQ(ExpandProcessEnv(L"C:\\Users\\me\\Temp\\windir\\a.exe", true), L"C:\\Users\\me\\Temp\\windir\\a.exe");
    EXPECT_EQ(ExpandProcessEnv(L"\\windirx\\a", true), L"\\windirx\\a");
}

}  // namespace
