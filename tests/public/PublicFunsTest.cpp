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

    // A variable of this process (its starter's to set) is no place of the system: left as written.
    SetEnvironmentVariableW(L"CORVANETEST_X", L"value");
    EXPECT_EQ(PublicFuns::ExpandEnvStr(L"%CORVANETEST_X%\\a"), L"%CORVANETEST_X%\\a");
    EXPECT_EQ(PublicFuns::ExpandEnvStr(L"plain"), L"plain");
    SetEnvironmentVariableW(L"CORVANETEST_X", nullptr);
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    EXPECT_TRUE(classlib::SameText(PublicFuns::ExpandEnvStr(L"%windir%\\a"), std::wstring(windows) + L"\\a"));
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
