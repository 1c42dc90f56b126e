// End to end: the real CorvaneTray.exe with the driver-manager library beside it and protection on
// (switched on in the protection store).
// A Run value the test writes (a unique name under the user's Run key, removed afterwards) brings up
// the notice; the left part of "Allow" keeps the value, "Forbid" of its menu removes it again, and
// a notice left alone allows the change when its countdown runs out (shortened for the test). Each
// answer is a line of the dated log in the data folder, naming the program and the key with value.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// ms per countdown second: the notice's 30 seconds, long enough for the clicks on a loaded machine
// (the countdown case waits for the whole count).
constexpr const wchar_t* kTick = L"1000";

std::wstring TestsFolder() { return GetModuleFolder(); }

bool RunValue(const std::wstring& name) {
    return RegGetValueW(HKEY_CURRENT_USER, kRun, name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

HWND NoticeOf(DWORD pid) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, L"TfrmRegFilterNotify", nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

HWND WaitNotice(DWORD pid, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    do {
        if (HWND w = NoticeOf(pid)) return w;
        Sleep(30);
    } while (GetTickCount() < end);
    return nullptr;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    do {
        if (done()) return true;
        Sleep(50);
    } while (GetTickCount() < end);
    return done();
}

// Posts a click at a point of the notice's client area to the child window under it.
void ClickNotice(HWND notice, POINT client) {
    HWND child = ChildWindowFromPointEx(notice, client, CWP_SKIPINVISIBLE);
    if (!child) child = notice;
    POINT p = client;
    MapWindowPoints(notice, child, &p, 1);
    const LPARAM at = MAKELPARAM(p.x, p.y);
    PostMessageW(child, WM_MOUSEMOVE, 0, at);
    Sleep(50);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Sleep(50);
    PostMessageW(child, WM_LBUTTONUP, 0, at);
}

class RegProtectProgram : public ::testing::Test {
protected:
    void SetUp() override {
        const std::wstring bin = TestsFolder() + L"bin\\";
        ASSERT_TRUE(FileExists(bin + L"CorvaneTray.exe"));
        ASSERT_EQ(FindWindowW(L"TFrmTrayMain", nullptr), nullptr) << "no tray program runs before the test";
        prog = dir.Path() + L"\\Corvane Helmstrand\\";
        ForceDirectories(prog + L"Languages");
        for (const wchar_t* f : {L"Kestrune.dll", L"Languages\\English.ini"})
            ASSERT_TRUE(CopyFileW((bin + f).c_str(), (prog + f).c_str(), FALSE)) << f;
        // The tray's test build: its notice counts down with the tick of CORVANE_NOTICE_TICK_MS.
        ASSERT_TRUE(CopyFileW((TestsFolder() + L"hooked\\CorvaneTray.exe").c_str(), (prog + L"CorvaneTray.exe").c_str(), FALSE));
        dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "[General]\r\nLanguage=English\r\n");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
        // Protection is switched on where its rules live, as the main program stores it.
        const DWORD on = 1;
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\RegNotify", L"Protection", REG_DWORD, &on,
                                  sizeof on),
                  ERROR_SUCCESS);
        base = L"CorvaneE2E" + std::to_wstring(GetCurrentProcessId()) + L"_";
        SetEnvironmentVariableW(L"CORVANE_NOTICE_TICK_MS", kTick);
        STARTUPINFOW si{sizeof si};
        PROCESS_INFORMATION pi{};
        const std::wstring exe = prog + L"CorvaneTray.exe";
        std::wstring cmd = L"\"" + exe + L"\"";
        ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, prog.c_str(), &si, &pi));
        SetEnvironmentVariableW(L"CORVANE_NOTICE_TICK_MS", nullptr);
        CloseHandle(pi.hThread);
        process = pi.hProcess;
        pid = pi.dwProcessId;
        // Listening once the rule set is stored and the program registered (shortly after).
        ASSERT_TRUE(WaitFor([] {
            return RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\RegNotify", L"RuleSet", RRF_RT_REG_BINARY,
                                nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        }, 15000));
        Sleep(1500);
    }
    void TearDown() override {
        if (process) {
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        for (int i = 0; i < 4; ++i) RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, Name(i).c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    }
    std::wstring Name(int i) const { return base + std::to_wstring(i); }
    void Write(int i) {
        const std::wstring data = L"\"C:\\windows\\notepad.exe\" /e2e" + std::to_wstring(i);
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRun, Name(i).c_str(), REG_SZ, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    // The answer lines of the dated logs in the data folder.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((prog + L"*.log").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return lines;
        do {
            std::ifstream f(WideToUtf8(prog + fd.cFileName), std::ios::binary);
            std::string line;
            while (std::getline(f, line))
                if (line.find("Registry protection: ") != std::string::npos) lines.push_back(line);
        } while (FindNextFileW(h, &fd));
        FindClose(h);
        return lines;
    }
    bool Logged(const std::string& word, int i) const {
        const std::string key = "\\REGISTRY\\USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN[" + WideToUtf8(Name(i)) + "]";
        for (const auto& l : LogLines())
            if (l.find("Registry protection: " + word + ": ") != std::string::npos && l.find(key) != std::string::npos &&
                (l.find("notepad.exe") != std::string::npos))
                return true;
        return false;
    }
    POINT AllowPoint(HWND notice, bool menuPart) const {
        RECT c{};
        GetClientRect(notice, &c);
        // The split button: 150 wide, 16 from the right of the lower band (48 high), split at 124.
        const int left = c.right - 16 - 150;
        return POINT{left + (menuPart ? 137 : 50), c.bottom - 48 + 24};
    }

    testsupport::TempDir dir;
    std::wstring prog, base;
    HANDLE process = nullptr;
    DWORD pid = 0;
};

}  // namespace

TEST_F(RegProtectProgram, AllowKeepsForbidRemovesAndTheCountdownAllows) {
    // Allow.
    Write(0);
    HWND notice = WaitNotice(pid, 60000);
    ASSERT_NE(notice, nullptr) << "a notice for the new Run value";
    RECT wr{};
    GetWindowRect(notice, &wr);
    EXPECT_EQ(wr.right - wr.left, 497);
    Sleep(300);
    kelmtest::SaveResult(kelmtest::GrabScreen(wr), L"regprotect_e2e_notice.png");
    ClickNotice(notice, AllowPoint(notice, false));
    ASSERT_TRUE(WaitFor([&] { return !NoticeOf(pid); }, 30000)) << "Allow closes the notice";
    ASSERT_TRUE(WaitFor([&] { return Logged("Allow", 0); }, 30000));
    EXPECT_TRUE(RunValue(Name(0))) << "Allow keeps the value";

    // Forbid through the button's menu.
    Write(1);
    notice = WaitNotice(pid, 60000);
    ASSERT_NE(notice, nullptr);
    HWND menu = nullptr;
    auto menuShown = [&] {
        menu = nullptr;
        while ((menu = FindWindowExW(nullptr, menu, L"TCorvaneVuskMenuForm", nullptr)) != nullptr) {
            DWORD owner = 0;
            GetWindowThreadProcessId(menu, &owner);
            if (owner == pid && IsWindowVisible(menu)) return true;
        }
        return false;
    };
    // A notice that has just appeared may not take the click yet on a loaded machine: click again
    // while no menu has come.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        Sleep(300);
        ClickNotice(notice, AllowPoint(notice, true));
        opened = WaitFor(menuShown, 10000);
    }
    ASSERT_TRUE(opened) << "the menu of the Allow button opens";
    RECT mr{};
    GetWindowRect(menu, &mr);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{wr.left, wr.top, std::max(wr.right, mr.right), std::max(wr.bottom, mr.bottom)}),
                         L"regprotect_e2e_menu.png");
    RECT mc{};
    GetClientRect(menu, &mc);
    // The first item ("Forbid"), 25 high below the frame's margin.
    const LPARAM at = MAKELPARAM(mc.right / 2, 14);
    PostMessageW(menu, WM_MOUSEMOVE, 0, at);
    Sleep(80);
    PostMessageW(menu, WM_LBUTTONDOWN, MK_LBUTTON, at);
    Sleep(80);
    PostMessageW(menu, WM_LBUTTONUP, 0, at);
    ASSERT_TRUE(WaitFor([&] { return Logged("Forbid", 1); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return !RunValue(Name(1)); }, 30000)) << "Forbid removes the added value";
    EXPECT_TRUE(WaitFor([&] { return !NoticeOf(pid); }, 30000));

    // No answer: the countdown allows.
    Write(2);
    notice = WaitNotice(pid, 60000);
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(WaitFor([&] { return !NoticeOf(pid); }, 90000)) << "the countdown closes the notice";
    ASSERT_TRUE(WaitFor([&] { return Logged("Countdown allow", 2); }, 30000));
    EXPECT_TRUE(RunValue(Name(2)));
    // Exactly one answer per change.
    EXPECT_EQ(LogLines().size(), 3u);
    EXPECT_TRUE(RunValue(Name(0)));
}
