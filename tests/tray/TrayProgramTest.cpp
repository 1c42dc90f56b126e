// The real CorvaneTray.exe under Wine, started from a program folder the test makes: one instance,
// the logon gate, the icon's click reaching the main window (the stand-in peer program), and the
// main program's first exit with the tray program beside it.
#include <gtest/gtest.h>

#include <cstdint>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/ProgramKeys.h"
#include "tests/support/TestSupport.h"
#include "app/SystemWork.h"
#include "public/ProductNames.h"
#include "tray/TrayInstance.h"
#include "tray/VuskTrayIcon.h"

using namespace classlib;

namespace {

std::wstring TestsFolder() { return GetModuleFolder(); }

HANDLE Start(const std::wstring& exe, const std::wstring& args)
{
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD WaitExit(HANDLE p, DWORD ms)
{
    if (WaitForSingleObject(p, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    return code;
}

// The top-level window of a class that belongs to a process.
HWND WindowOf(DWORD pid, const wchar_t* cls, DWORD ms)
{
    const DWORD end = GetTickCount() + ms;
    do {
        HWND w = nullptr;
        while ((w = FindWindowExW(nullptr, w, cls, nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == pid) return w;
        }
        Sleep(100);
    } while (GetTickCount() < end);
    return nullptr;
}

class TrayProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring bin = TestsFolder() + L"bin\\";
        ASSERT_TRUE(FileExists(bin + L"CorvaneTray.exe")) << "the programs are copied beside the tests";
        prog = dir.Path() + L"\\Corvane Helmstrand\\";
        ForceDirectories(prog + L"Languages");
        for (const wchar_t* f : {L"CorvaneTray.exe", L"Languages\\English.ini"})
            ASSERT_TRUE(CopyFileW((bin + f).c_str(), (prog + f).c_str(), FALSE));
        tray = prog + L"CorvaneTray.exe";
        peer = TestsFolder() + L"ProtocolPeer.exe";
        ASSERT_EQ(FindWindowW(L"TFrmTrayMain", nullptr), nullptr) << "no tray program runs before the test";
    }
    void TearDown() override
    {
        for (HANDLE h : processes) {
            if (WaitExit(h, 100) == STILL_ACTIVE) TerminateProcess(h, 1);
            WaitForSingleObject(h, 10000);
            CloseHandle(h);
        }
    }
    HANDLE Run(const std::wstring& exe, const std::wstring& args)
    {
        HANDLE h = Start(exe, args);
        if (h) processes.push_back(h);
        return h;
    }

    testsupport::TempDir dir;
    std::wstring prog, tray, peer;
    std::vector<HANDLE> processes;
};

TEST_F(TrayProgram, TheLogonStartEndsWhenStartAtLogonIsOff) {
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "[General]\r\nBootStartup=0\r\n");
    HANDLE p = Run(tray, L"-StartTray");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(WaitExit(p, 30000), 0u);
    EXPECT_EQ(FindWindowW(L"TFrmTrayMain", nullptr), nullptr);
}

// Any process of the desktop can make the single-instance slot first, with a window of its own in it
// (here this test's): the tray does not take that for a running tray, it starts, and takes the slot.
TEST_F(TrayProgram, ASlotMadeFirstByAnotherProgramDoesNotKeepTheTrayAway) {
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "[General]\r\nBootStartup=1\r\n");
    HWND mine = CreateWindowExW(0, L"STATIC", L"not the tray", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, TrayInstance::kMappingName);
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "no tray holds the slot before the test";
    auto* slot = static_cast<volatile LONG*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    ASSERT_NE(slot, nullptr);
    *slot = static_cast<LONG>(reinterpret_cast<std::uintptr_t>(mine));

    HANDLE p = Run(tray, L"-StartTray");
    ASSERT_NE(p, nullptr);
    HWND form = WindowOf(GetProcessId(p), L"TFrmTrayMain", 30000);
    EXPECT_NE(form, nullptr) << "the tray started";
    EXPECT_EQ(WaitExit(p, 0), static_cast<DWORD>(STILL_ACTIVE));
    // The slot is the tray's now: a second start of the tray ends and leaves the first.
    EXPECT_NE(*slot, static_cast<LONG>(reinterpret_cast<std::uintptr_t>(mine)));
    HANDLE second = Run(tray, L"-StartTray");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitExit(second, 30000), 0u);
    EXPECT_EQ(WaitExit(p, 0), static_cast<DWORD>(STILL_ACTIVE));
    if (form) PostMessageW(form, WM_CLOSE, 0, 0);
    UnmapViewOfFile(const_cast<LONG*>(slot));
    CloseHandle(mapping);
    DestroyWindow(mine);
}

TEST_F(TrayProgram, OneInstanceAndTheIconClickReachesTheMainWindow) {
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "[General]\r\nBootStartup=1\r\n");
    const std::wstring log = dir.File(L"peer.log");
    // The stand-in main window, as the main program of the tray's folder.
    ASSERT_TRUE(CopyFileW(peer.c_str(), (prog + L"Corvane.exe").c_str(), FALSE));
    HANDLE main = Run(prog + L"Corvane.exe", L"listen TFrmKQMain \"" + log + L"\" 120");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return testsupport::ReadBytes(log).find("ready") != std::string::npos; }, 20000));

    HANDLE first = Run(tray, L"-StartTray");
    ASSERT_NE(first, nullptr);
    const DWORD pid = GetProcessId(first);
    HWND form = WindowOf(pid, L"TFrmTrayMain", 30000);
    ASSERT_NE(form, nullptr);
    // The floating window shows on a fresh data folder.
    HWND floatWnd = WindowOf(pid, L"TfrmTrayFloat", 10000);
    ASSERT_NE(floatWnd, nullptr);
    EXPECT_TRUE(IsWindowVisible(floatWnd));

    // A second start, with or without the switch, ends at once and leaves the first.
    for (const wchar_t* args : {L"", L"-StartTray"}) {
        HANDLE second = Run(tray, args);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(WaitExit(second, 30000), 0u) << args;
        EXPECT_EQ(WindowOf(GetProcessId(second), L"TFrmTrayMain", 0), nullptr);
    }
    EXPECT_EQ(WaitExit(first, 0), static_cast<DWORD>(STILL_ACTIVE));

    // The icon: a left click posted as the shell would reaches the main window as 2026.
    HWND icon = WindowOf(pid, VuskTrayIcon::kIconWindowClass, 5000);
    ASSERT_NE(icon, nullptr);
    PostMessageW(icon, VuskTrayIcon::kCallbackMessage, 0, WM_LBUTTONDOWN);
    PostMessageW(icon, VuskTrayIcon::kCallbackMessage, 0, WM_LBUTTONUP);
    EXPECT_TRUE(kelmtest::PumpUntil([&] { return testsupport::ReadBytes(log).find("2026 0 0") != std::string::npos; }, 10000))
        << testsupport::ReadBytes(log);

    // Any process can post 2042: the tray stays.
    PostMessageW(form, 2042, 0, 0);
    Sleep(1000);
    EXPECT_EQ(WaitExit(first, 0), static_cast<DWORD>(STILL_ACTIVE));
    RECT r{};
    GetWindowRect(floatWnd, &r);
    Sleep(1500);   // the first readings drawn
    // Its first place: the bottom right of the work area, inside the screen.
    const RECT shotRect{std::max(0L, r.left - 10), std::max(0L, r.top - 10), std::min<LONG>(GetSystemMetrics(SM_CXSCREEN), r.right + 10),
                        std::min<LONG>(GetSystemMetrics(SM_CYSCREEN), r.bottom)};
    const TBitmap32 shot = kelmtest::GrabScreen(shotRect);
    kelmtest::SaveResult(shot, L"tray_program_float.png");
    EXPECT_TRUE(kelmtest::HasContent(shot)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;

    // The main program's end of session for the tray: it saves and ends.
    DWORD_PTR res = 0;
    SendMessageTimeoutW(form, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &res);
    EXPECT_EQ(WaitExit(first, 20000), 0u);
}

}  // namespace

namespace {

TEST_F(TrayProgram, TheMainProgramsFirstExitWithTheTrayBesideItWarnsOfNothing) {
    const std::vector<bool> keyWasThere = testsupport::ProgramKeysPresent();
    const std::wstring bin = TestsFolder() + L"bin\\";
    ASSERT_TRUE(CopyFileW((bin + L"BootTime.exe").c_str(), (prog + L"BootTime.exe").c_str(), FALSE));
    // The main program's test build: it answers its dialogs and logs them (CORVANE_DIALOG_LOG).
    ASSERT_TRUE(CopyFileW((TestsFolder() + L"hooked\\Corvane.exe").c_str(), (prog + L"Corvane.exe").c_str(), FALSE));
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "");   // a portable installation, first run
    const std::wstring dialogLog = dir.File(L"dialogs.log");
    SetEnvironmentVariableW(L"CORVANE_DIALOG_LOG", dialogLog.c_str());
    // An installed copy, which makes the logon task (Wine keeps no access lists: the test build is told).
    SetEnvironmentVariableW(L"CORVANE_ADMIN_ONLY_FOLDER", prog.c_str());
    HANDLE main = Run(prog + L"Corvane.exe", L"");
    ASSERT_NE(main, nullptr);
    HWND mainWnd = WindowOf(GetProcessId(main), L"TFrmKQMain", 30000);
    ASSERT_NE(mainWnd, nullptr);
    // The main program starts the tray program beside it.
    const DWORD end = GetTickCount() + 30000;
    HWND trayWnd = nullptr;
    while (!trayWnd && GetTickCount() < end) {
        trayWnd = FindWindowW(L"TFrmTrayMain", nullptr);
        if (!trayWnd) Sleep(100);
    }
    ASSERT_NE(trayWnd, nullptr);
    DWORD trayPid = 0;
    GetWindowThreadProcessId(trayWnd, &trayPid);
    HANDLE trayProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, trayPid);

    EXPECT_EQ(testsupport::RunProcess(L"\"" + peer + L"\" send TFrmKQMain 2028 0", 90000), 0);
    EXPECT_EQ(WaitExit(main, 30000), 0u);
    const std::string dialogs = testsupport::ReadBytes(dialogLog);
    EXPECT_EQ(dialogs.find("Can not find"), std::string::npos) << dialogs;
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"BootStartup", L""), L"1");
    // The logon task points at the tray program with "-StartTray". Wine's scheduler cannot read a
    // work item back, so the work item's file is read (Task Scheduler 1.0) or the 2.0 task is asked.
    const std::wstring job = ProductNames::Names().TrayTaskJob;
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring jobFile = std::wstring(windows) + L"\\Tasks\\" + job;
    std::wstring app;
    if (FileExists(jobFile)) {
        const std::string bytes = testsupport::ReadBytes(jobFile);
        const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
        EXPECT_NE(text.find(prog + L"CorvaneTray.exe"), std::wstring::npos);
        EXPECT_NE(text.find(L"-StartTray"), std::wstring::npos);
        SystemWork::Api().DeleteLegacyTask(job);
        DeleteFileW(jobFile.c_str());
    } else {
        ASSERT_TRUE(SystemWork::Api().TaskApplication(job, app)) << "the logon task exists";
        if (!app.empty()) {
            EXPECT_TRUE(SameText(app, prog + L"CorvaneTray.exe"));
        }
        SystemWork::Api().DeleteTask(job);
    }

    // The tray program ends with the session's end message.
    DWORD_PTR res = 0;
    SendMessageTimeoutW(trayWnd, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 10000, &res);
    if (trayProcess) {
        if (WaitForSingleObject(trayProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(trayProcess, 1);
        CloseHandle(trayProcess);
    }
    SetEnvironmentVariableW(L"CORVANE_DIALOG_LOG", nullptr);
    SetEnvironmentVariableW(L"CORVANE_ADMIN_ONLY_FOLDER", nullptr);
    testsupport::RemoveService(L"VuskBootAssistant");
    testsupport::RemoveProgramKeysAddedSince(keyWasThere);
    const std::wstring boot = prog + L"BootTime.exe";
    for (int i = 0; i < 100 && FileExists(boot) && !DeleteFileW(boot.c_str()); ++i) Sleep(100);
}

}  // namespace
