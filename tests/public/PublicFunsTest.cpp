// File, process, power and string helpers of the program-wide unit.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/PowerSeam.h"
#include "public/PublicFuns.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

namespace {

// "null" for a present but empty access list, else the descriptor's access list as SDDL.
std::wstring DescribeDacl(PSECURITY_DESCRIPTOR sd)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted)) return L"?";
    if (present && !acl) return L"null";
    LPWSTR text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                              nullptr))
        return L"?";
    std::wstring s = text;
    LocalFree(text);
    return s;
}

// Access lists kept in memory (this Wine does not keep file access lists), with a log of writes.
struct FakeDacls {
    std::vector<BYTE> stored;
    std::vector<std::wstring> writes;
    explicit FakeDacls(const wchar_t* sddl)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        ULONG size = 0;
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &size);
        stored.assign(static_cast<BYTE*>(sd), static_cast<BYTE*>(sd) + size);
        LocalFree(sd);
        PublicFuns::SetFileDaclAccess(
            {[this](HANDLE, std::vector<BYTE>& out) {
                 out = stored;
                 return true;
             },
             [this](HANDLE, PSECURITY_DESCRIPTOR sd) {
                 writes.push_back(DescribeDacl(sd));
                 return true;
             }});
    }
    ~FakeDacls() { PublicFuns::SetFileDaclAccess({}); }
    std::wstring Original() { return DescribeDacl(stored.data()); }
};

// Holds a file open for reading and writing, but does not share deletion.
struct HeldOpen {
    HANDLE h;
    explicit HeldOpen(const std::wstring& path)
        : h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr)) {}
    ~HeldOpen() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};

}  // namespace

TEST(PublicFuns, LastPosTable)
{
    struct Case { const wchar_t* sub; const wchar_t* s; int expected; };
    const Case cases[] = {
        {L"\\", L"Software\\Vendor\\Product", 15},
        {L"\\", L"abcdefghijklmnop\\q", 16},  // last "\" is the 17th character
        {L"\\", L"abc", 3},
        {L"\\", L"\\", 0},
        {L"\\", L"", 0},
        {L"/", L"a/b/c", 3},
    };
    for (const Case& c : cases) EXPECT_EQ(PublicFuns::LastPos(c.sub, c.s), c.expected) << testing::PrintToString(std::wstring(c.s));
}

TEST(PublicFuns, AddBackslashTable)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""}, {L"C:", L"C:\\"}, {L"C:\\", L"C:\\"}, {L"C:\\Data\\", L"C:\\Data\\"}, {L"C:\\Data", L"C:\\Data\\"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(PublicFuns::AddBackslash(in), out);
}

TEST(PublicFuns, ForceDeleteFileNt)
{
    TempDir dir;
    EXPECT_TRUE(PublicFuns::ForceDeleteFileNt(dir.File(L"missing.bin")));

    const std::wstring ro = dir.WriteFile(L"readonly.bin", 100);
    SetFileAttributesW(ro.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(PublicFuns::ForceDeleteFileNt(ro));
    EXPECT_FALSE(classlib::FileExists(ro));

    const std::wstring held = dir.WriteFile(L"held.bin", 100);
    {
        HeldOpen open(held);
        ASSERT_NE(open.h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(PublicFuns::ForceDeleteFileNt(held));
        EXPECT_TRUE(classlib::FileExists(held));
    }
}

TEST(PublicFuns, DeleteFileWithNullDaclRestoresDescriptorWhenDeleteFails)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"guarded.bin", 64);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    FakeDacls dacls(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)");
    const std::wstring original = dacls.Original();
    ASSERT_NE(original, L"?");

    std::vector<std::pair<std::wstring, bool>> switched;
    auto recorder = [&](const std::wstring& name, bool enable) {
        switched.emplace_back(name, enable);
        return true;
    };
    {
        HeldOpen open(file);  // the delete fails while this is open: it is merely delayed
        ASSERT_NE(open.h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(PublicFuns::DeleteFileWithNullDacl(file, recorder));
    }
    EXPECT_TRUE(classlib::FileExists(file));
    EXPECT_TRUE(dacls.writes.empty()) << "an open file keeps its access list untouched";
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    const std::vector<std::pair<std::wstring, bool>> expected = {
        {L"SeBackupPrivilege", true}, {L"SeRestorePrivilege", true},
        {L"SeBackupPrivilege", false}, {L"SeRestorePrivilege", false}};
    EXPECT_EQ(switched, expected);

    // A folder is no file: nothing of it is changed.
    const std::wstring folder = dir.File(L"folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(PublicFuns::DeleteFileWithNullDacl(folder, recorder));
    EXPECT_TRUE(testsupport::PathExists(folder));
    EXPECT_TRUE(dacls.writes.empty());

    // A delete that fails after the null access list was set (here the deleting handle is refused):
    // the original list and attributes are put back.
    int asked = 0;
    EXPECT_FALSE(PublicFuns::DeleteFileWithNullDaclIf(file, [&](HANDLE) { return ++asked == 1; }, recorder));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(classlib::FileExists(file));
    EXPECT_EQ(dacls.writes, (std::vector<std::wstring>{L"null", original}));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));

    // Not held: the null access list is set and the file goes.
    dacls.writes.clear();
    EXPECT_TRUE(PublicFuns::DeleteFileWithNullDacl(file, recorder));
    EXPECT_FALSE(classlib::FileExists(file));
    EXPECT_EQ(dacls.writes, (std::vector<std::wstring>{L"null"}));
}

TEST(PublicFuns, DeleteFileWithNullDaclIfChangesNothingOfAnObjectItRefuses)
{
    // The object is judged before its attributes or access list are touched: a name that now leads
    // somewhere else (a parent swapped for a link) must not have that other file opened up, even for
    // a moment.
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"elsewhere.bin", 64);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    FakeDacls dacls(L"D:P(A;;FA;;;BA)");
    int asked = 0;
    EXPECT_FALSE(PublicFuns::DeleteFileWithNullDaclIf(file, [&](HANDLE) { ++asked; return false; },
                                                      [](const std::wstring&, bool) { return true; }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(classlib::FileExists(file));
    EXPECT_TRUE(dacls.writes.empty()) << "no access list was written";
    EXPECT_EQ(GetFileAttributesW(file.c_str()), attributes);
}

TEST(PublicFuns, DeleteFileWithNullDaclIfDeletesOnlyTheObjectItJudged)
{
    // The name is swapped for another file after the judged object was opened up: the other file
    // stays, and the judged one gets its access list and attributes back.
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"listed.bin", 64);
    const std::wstring moved = dir.File(L"moved.bin");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD attributes = GetFileAttributesW(file.c_str());
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);
    FakeDacls dacls(L"D:P(A;;FA;;;BA)");
    const std::wstring original = dacls.Original();
    bool swapped = false;
    const bool deleted = PublicFuns::DeleteFileWithNullDaclIf(
        file,
        [&](HANDLE) {
            if (!swapped) {
                swapped = MoveFileW(file.c_str(), moved.c_str()) != FALSE;
                if (swapped) dir.WriteFile(L"listed.bin", 32);
            }
            return true;
        },
        [](const std::wstring&, bool) { return true; });
    ASSERT_TRUE(swapped) << "precondition: the name was swapped while the judged object was open";
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(classlib::FileExists(file)) << "the file now under the name stays";
    EXPECT_TRUE(classlib::FileExists(moved));
    EXPECT_EQ(dacls.writes, (std::vector<std::wstring>{L"null", original}));
    EXPECT_EQ(GetFileAttributesW(moved.c_str()), attributes);
}

TEST(PublicFuns, DeleteFileWithNullDaclNeverOpensUpSharedData)
{
    // The other hard link shares the access list: it must not be left open to everyone.
    TempDir dir;
    const std::wstring data = dir.WriteFile(L"data.bin", 64);
    const std::wstring junk = dir.File(L"junk.bin");
    ASSERT_TRUE(CreateHardLinkW(junk.c_str(), data.c_str(), nullptr));
    ASSERT_TRUE(classlib::FileExists(junk)) << "precondition: the hard link exists";
    FakeDacls dacls(L"D:P(A;;FA;;;BA)");
    EXPECT_TRUE(PublicFuns::DeleteFileWithNullDacl(junk, [](const std::wstring&, bool) { return true; }));
    EXPECT_FALSE(classlib::FileExists(junk));
    EXPECT_TRUE(classlib::FileExists(data));
    EXPECT_TRUE(dacls.writes.empty()) << "no access list was written";
}

TEST(PublicFuns, DeleteFileWithNullDaclOnRealFiles)
{
    TempDir dir;
    const std::wstring file = dir.WriteFile(L"plain.bin", 64);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(PublicFuns::DeleteFileWithNullDacl(file));
    EXPECT_FALSE(classlib::FileExists(file));
}

TEST(PublicFuns, FileTestsAndSizes)
{
    TempDir dir;
    const std::wstring f = dir.WriteFile(L"five.bin", 5000);
    EXPECT_EQ(PublicFuns::GetFileSize64(f), 5000);
    EXPECT_EQ(PublicFuns::GetFileSize64(dir.File(L"none.bin")), -1);
    EXPECT_FALSE(PublicFuns::IsFileLocked(f));
    EXPECT_FALSE(PublicFuns::IsFileLocked(dir.File(L"none.bin")));
    {
        HeldOpen open(f);
        EXPECT_TRUE(PublicFuns::IsFileLocked(f));
    }

    // A sparse file beyond 4 GB: the size keeps its high half.
    const std::wstring big = dir.File(L"big.bin");
    HANDLE h = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ret = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
    LARGE_INTEGER pos;
    pos.QuadPart = 5LL * 1024 * 1024 * 1024 + 3;
    const bool grown = SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    CloseHandle(h);
    if (grown) {
        EXPECT_EQ(PublicFuns::GetFileSize64(big), pos.QuadPart);
    }
}

TEST(PublicFuns, KillProcessByNameEndsEveryMatchingProcess)
{
    TempDir dir;
    const std::wstring name = testsupport::UniqueName() + L".exe";
    const std::wstring exe = dir.File(name);
    ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\notepad.exe", exe.c_str(), TRUE));
    EXPECT_FALSE(PublicFuns::IsProcessRunning(name));
    EXPECT_FALSE(PublicFuns::KillProcessByName(name));

    std::vector<HANDLE> procs;
    for (int i = 0; i < 2; ++i) {
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION pi{};
        std::wstring cmd = L"\"" + exe + L"\"";
        ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.Path().c_str(),
                                   &si, &pi));
        CloseHandle(pi.hThread);
        procs.push_back(pi.hProcess);
    }
    EXPECT_TRUE(PublicFuns::IsProcessRunning(classlib::UpperCase(name)));  // any case
    EXPECT_TRUE(PublicFuns::KillProcessByName(name));
    for (HANDLE p : procs) {
        EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(p, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(p);
    }
    EXPECT_FALSE(PublicFuns::IsProcessRunning(name));
}

namespace {
class FakePower : public PowerSeam::IPowerActions {
public:
    bool exitResult = false, initiateResult = true;
    std::vector<std::pair<UINT, DWORD>> exits;
    int initiates = 0;
    bool lastForce = true, lastReboot = true;
    bool ExitSession(UINT flags, DWORD reason) override
    {
        exits.emplace_back(flags, reason);
        return exitResult;
    }
    bool InitiateShutdown(bool force, bool reboot) override
    {
        ++initiates;
        lastForce = force;
        lastReboot = reboot;
        return initiateResult;
    }
    std::vector<EXECUTION_STATE> states;
    EXECUTION_STATE SetExecutionState(EXECUTION_STATE state) override
    {
        states.push_back(state);
        return ES_CONTINUOUS;
    }
};
}  // namespace

// A long job keeps the machine awake while it runs and gives the request back when it ends, also
// when the keeper goes without being switched off; a second switch to the same state asks nothing.
TEST(PublicFuns, SystemCriticalKeepsTheMachineAwakeOnlyWhileActive)
{
    auto fake = std::make_shared<FakePower>();
    PowerSeam::SetPowerActions(fake);
    {
        PowerSeam::TSystemCritical keep;
        keep.SetActive(true);
        keep.SetActive(true);
        EXPECT_TRUE(keep.Active());
        keep.SetActive(false);
        keep.SetActive(true);
    }
    PowerSeam::SetPowerActions(nullptr);
    const std::vector<EXECUTION_STATE> expected = {ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS,
                                                   ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS};
    EXPECT_EQ(fake->states, expected);
}

TEST(PublicFuns, RebootWindowsAsksForAPlainRestartThroughThePowerSeam)
{
    auto fake = std::make_shared<FakePower>();
    fake->exitResult = true;
    PowerSeam::SetPowerActions(fake);
    EXPECT_TRUE(RegScanDefine::RebootWindows());
    PowerSeam::SetPowerActions(nullptr);
    ASSERT_EQ(fake->exits.size(), 1u);
    EXPECT_EQ(fake->exits[0].first, static_cast<UINT>(EWX_REBOOT));   // not forced
    EXPECT_EQ(fake->initiates, 0);
}

TEST(PublicFuns, ShutdownComputerGoesThroughThePowerSeam)
{
    struct Case { bool force, exitOk, initiateOk; UINT flags; int initiates; bool result; };
    const Case cases[] = {
        {false, true, true, EWX_POWEROFF, 0, true},
        {false, false, true, EWX_POWEROFF, 0, false},               // failure is reported
        {true, true, true, EWX_POWEROFF | EWX_FORCE, 0, true},
        {true, false, true, EWX_POWEROFF | EWX_FORCE, 1, true},     // forced: falls back
        {true, false, false, EWX_POWEROFF | EWX_FORCE, 1, false},
    };
    for (const Case& c : cases) {
        auto fake = std::make_shared<FakePower>();
        fake->exitResult = c.exitOk;
        fake->initiateResult = c.initiateOk;
        PowerSeam::SetPowerActions(fake);
        EXPECT_EQ(PublicFuns::ShutdownComputer(c.force), c.result);
        PowerSeam::SetPowerActions(nullptr);
        ASSERT_EQ(fake->exits.size(), 1u);
        EXPECT_EQ(fake->exits[0].first, c.flags);
        EXPECT_EQ(fake->exits[0].second, 0x80020000u);
        EXPECT_EQ(fake->initiates, c.initiates);
        if (c.initiates) {
            EXPECT_FALSE(fake->lastForce);
            EXPECT_FALSE(fake->lastReboot);
        }
    }
}

TEST(PublicFuns, VersionFacts)
{
    struct Case { unsigned major, minor; bool win8, win10; };
    const Case cases[] = {{6, 1, false, false}, {6, 2, true, false}, {6, 3, true, false}, {10, 0, false, true}, {5, 1, false, false}};
    for (const Case& c : cases) {
        classlib::ScopedOsFacts facts(c.major, c.minor, false);
        EXPECT_EQ(PublicFuns::IsWindows8Family(), c.win8) << c.major << "." << c.minor;
        EXPECT_EQ(PublicFuns::IsWindows10(), c.win10) << c.major << "." << c.minor;
        EXPECT_TRUE(PublicFuns::IsWindowsNT());
    }
    RTL_OSVERSIONINFOEXW info{};
    EXPECT_TRUE(PublicFuns::GetRtlVersion(info));
    EXPECT_GT(info.dwMajorVersion, 4u);
    const std::wstring win = PublicFuns::GetWindowsFolder();
    EXPECT_TRUE(classlib::SameText(win, L"C:\\windows")) << testing::PrintToString(win);
    EXPECT_TRUE(PublicFuns::PreventSleep());
    EXPECT_TRUE(PublicFuns::AllowSleep());
}

TEST(PublicFuns, RegExMatchTable)
{
    struct Case { const wchar_t* pattern; const wchar_t* text; bool expected; };
    const Case cases[] = {
        {L"^abc", L"ABCdef", true},                   // case ignored
        {L"\\d{3}", L"ab12", false},
        {L"temp\\\\.*?\\.tmp$", L"C:\\TEMP\\x\\y.TMP", true},
        {L"(", L"(", false},                          // bad pattern
        {L"[a-", L"a", false},
        {L"", L"anything", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PublicFuns::RegExMatch(c.pattern, c.text), c.expected) << testing::PrintToString(std::wstring(c.pattern));
}

TEST(PublicFuns, RandomLettersAndExpandEnvStr)
{
    EXPECT_EQ(PublicFuns::RandomLetters(0), L"");
    EXPECT_EQ(PublicFuns::RandomLetters(-3), L"");
    const std::wstring a = PublicFuns::RandomLetters(8), b = PublicFuns::RandomLetters(8);
    EXPECT_EQ(a.size(), 8u);
    EXPECT_EQ(a.find_first_not_of(L"abcdefghijklmnopqrstuvwxyz"), std::wstring::npos);
    EXPECT_NE(a, b);  // drawn in the same instant, still different

    SetEnvironmentVariableW(L"CORVANETEST_X", L"value");
    EXPECT_EQ(PublicFuns::ExpandEnvStr(L"%CORVANETEST_X%\\a"), L"value\\a");
    EXPECT_EQ(PublicFuns::ExpandEnvStr(L"plain"), L"plain");
    const std::wstring longValue(400, L'v');
    SetEnvironmentVariableW(L"CORVANETEST_X", longValue.c_str());
    EXPECT_EQ(PublicFuns::ExpandEnvStr(L"%CORVANETEST_X%"), longValue);
    SetEnvironmentVariableW(L"CORVANETEST_X", nullptr);
}

TEST(PublicFuns, FormatDebugText)
{
    using PublicFuns::DebugArg;
    EXPECT_EQ(PublicFuns::FormatDebugText(L"100% done %s %d", {}), L"100% done %s %d");
    EXPECT_EQ(PublicFuns::FormatDebugText(L"%s has %d items, 50%%", {DebugArg(std::wstring(L"list")), DebugArg(3LL)}),
              L"list has 3 items, 50%");
    // A placeholder whose argument is of another kind stays as it is.
    EXPECT_EQ(PublicFuns::FormatDebugText(L"%d %s", {DebugArg(std::wstring(L"x"))}), L"%d x");
    PublicFuns::DebugPrint(L"100% %s");  // passes straight to the debugger; must not touch the "%s"
}
