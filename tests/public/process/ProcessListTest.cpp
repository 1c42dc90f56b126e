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
    EXPECT_EQ(item->PrivateBytes > 0, PlatformReportsPrivateUsage());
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
