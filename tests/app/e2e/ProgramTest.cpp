// The real Corvane.exe under Wine: started from a program folder the test makes, driven by the
// stand-in for the tray and notice programs, and judged by its window, config.ini, the registry and
// its exit codes. The program is its test build (tests/hooks): dialogs are answered and logged
// through CORVANE_DIALOG_LOG, which the shipped program does not read.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/ProgramKeys.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

std::wstring TestsFolder() { return GetModuleFolder(); }

HANDLE Start(const std::wstring& exe, const std::wstring& args) {
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

DWORD WaitExit(HANDLE p, DWORD ms) {
    if (WaitForSingleObject(p, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = 0;
    GetExitCodeProcess(p, &code);
    return code;
}

HWND WaitWindow(const wchar_t* cls, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        if (HWND w = FindWindowW(cls, nullptr)) return w;
        Sleep(100);
    }
    return nullptr;
}

// Polls until done holds or the time is up.
bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (!done()) {
        if (GetTickCount() >= end) return false;
        Sleep(100);
    }
    return true;
}

std::wstring RegString(HKEY root, const std::wstring& path, const wchar_t* name, DWORD flags = 0) {
    wchar_t buf[2048] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ | flags, nullptr, buf, &size) != ERROR_SUCCESS) return {};
    return buf;
}

std::wstring ServiceBinary(const wchar_t* name) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return {};
    std::wstring out;
    if (SC_HANDLE s = OpenServiceW(scm, name, SERVICE_QUERY_CONFIG)) {
        std::vector<BYTE> buf(8192);
        DWORD need = 0;
        if (QueryServiceConfigW(s, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()), 8192, &need))
            out = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data())->lpBinaryPathName;
        CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
    return out;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        keyWasThere = testsupport::ProgramKeysPresent();
        const std::wstring bin = TestsFolder() + L"bin\\";
        ASSERT_TRUE(FileExists(bin + L"Corvane.exe")) << "the programs are copied beside the tests";
        prog = dir.Path() + L"\\Corvane Helmstrand\\";
        ForceDirectories(prog + L"Languages");
        for (const wchar_t* f : {L"BootTime.exe", L"Languages\\English.ini"})
            ASSERT_TRUE(CopyFileW((bin + f).c_str(), (prog + f).c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((TestsFolder() + L"hooked\\Corvane.exe").c_str(), (prog + L"Corvane.exe").c_str(), FALSE));
        exe = prog + L"Corvane.exe";
        peer = TestsFolder() + L"ProtocolPeer.exe";
        dialogLog = dir.File(L"dialogs.log");
        SetEnvironmentVariableW(L"CORVANE_DIALOG_LOG", dialogLog.c_str());
        // An installed copy: Wine keeps no access lists, so the test build is told that the program
        // folder is one only administrators can write.
        SetEnvironmentVariableW(L"CORVANE_ADMIN_ONLY_FOLDER", prog.c_str());
    }
    void TearDown() override {
        if (HWND w = FindWindowW(L"TFrmKQMain", nullptr)) PostMessageW(w, WM_CLOSE, 0, 0);
        for (HANDLE h : processes) {
            if (WaitExit(h, 10000) == STILL_ACTIVE) TerminateProcess(h, 1);
            CloseHandle(h);
        }
        testsupport::RemoveService(L"VuskBootAssistant");
        SetEnvironmentVariableW(L"CORVANE_DIALOG_LOG", nullptr);
        SetEnvironmentVariableW(L"CORVANE_ADMIN_ONLY_FOLDER", nullptr);
        testsupport::RemoveProgramKeysAddedSince(keyWasThere);
        // The stopped service's program may take a moment to let go of its file.
        const std::wstring boot = prog + L"BootTime.exe";
        for (int i = 0; i < 100 && FileExists(boot) && !DeleteFileW(boot.c_str()); ++i) Sleep(100);
    }
    HANDLE Run(const std::wstring& args) {
        HANDLE h = Start(exe, args);
        if (h) processes.push_back(h);
        return h;
    }
    int Peer(const std::wstring& args) { return testsupport::RunProcess(L"\"" + peer + L"\" " + args, 90000); }

    testsupport::TempDir dir;
    std::wstring prog, exe, peer, dialogLog;
    std::vector<HANDLE> processes;
    std::vector<bool> keyWasThere;
};

TEST_F(Program, StartsIntoItsWindowAndASecondStartRaisesItAndEnds) {
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "");   // a portable installation, first run
    HANDLE first = Run(L"");
    ASSERT_NE(first, nullptr);
    HWND main = WaitWindow(L"TFrmKQMain", 30000);
    ASSERT_NE(main, nullptr);
    kelmtest::Pump(1500);
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.right - r.left, 892);
    EXPECT_EQ(r.bottom - r.top, 602);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"program_main_home.png").empty());
    wchar_t title[128] = {};
    GetWindowTextW(main, title, 128);
    EXPECT_STREQ(title, L"Corvane Helmstrand");

    // First run: the defaults in config.ini of the data folder, the folders in the product key and
    // the shred verb with its program and path quoted.
    TMemIniFile ini(prog + L"config.ini");
    EXPECT_EQ(ini.ReadString(L"General", L"Language", L""), L"English");
    EXPECT_EQ(ini.ReadString(L"GUI", L"FormHeight", L""), L"602");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillomarsh\\VuskOrbix", L"path", RRF_SUBKEY_WOW6432KEY), prog);
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillomarsh\\VuskOrbix", L"ConfigPath", RRF_SUBKEY_WOW6432KEY), prog);
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, L"*\\shell\\VShredFile\\Command", nullptr), L"\"" + exe + L"\" -shred \"%1\"");
    EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, L"folder\\shell\\VShredFile", nullptr), L"Shred file/folder");
    // The boot-time service: our stand-in, by quoted path (made when the start's settings are saved,
    // which a loaded machine reaches later than the window).
    const std::wstring bootBinary = L"\"" + prog + L"BootTime.exe\"";
    EXPECT_TRUE(kelmtest::PumpUntil([&] { return ServiceBinary(L"VuskBootAssistant") == bootBinary; }))
        << "the service's program is " << ServiceBinary(L"VuskBootAssistant");

    // A second start with a shred argument hands it over, raises the first and ends with 0.
    const std::wstring victim = dir.WriteBytes(L"shred me.txt", "x");
    HANDLE second = Run(L"-shred \"" + victim + L"\"");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WaitExit(second, 30000), 0u);
    kelmtest::Pump(800);
    EXPECT_EQ(FindWindowW(L"TFrmKQMain", nullptr), main);
    GetWindowRect(main, &r);
    kelmtest::SaveResult(kelmtest::GrabScreen(r), L"program_after_shred_handover.png");

    // The tray program's exit message closes the window: saved, exit code 0. The tray program is
    // missing, so its logon task is not made, BootStartup is switched off and the warning shown once.
    EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
    EXPECT_EQ(WaitExit(first, 30000), 0u);
    TMemIniFile after(prog + L"config.ini");
    EXPECT_EQ(after.ReadString(L"General", L"BootStartup", L""), L"0");
    EXPECT_EQ(after.ReadString(L"GUI", L"FormState", L""), L"0");
    const std::string dialogs = testsupport::ReadBytes(dialogLog);
    EXPECT_NE(dialogs.find("please reinstall Corvane Helmstrand Solen"), std::string::npos) << dialogs;
    // A later start reads them back: nothing asked again.
    HANDLE third = Run(L"");
    ASSERT_NE(WaitWindow(L"TFrmKQMain", 30000), nullptr);
    EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
    EXPECT_EQ(WaitExit(third, 30000), 0u);
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"BootStartup", L""), L"0");
}

// Another process of the session made the single-instance mutex first, showing a window of the main
// window's class or none at all: no copy of this program holds it, so a start neither hands its
// command line to that window nor ends, it runs.
TEST_F(Program, AMutexSquattedByAnotherProcessDoesNotStopTheStart) {
    dir.WriteBytes(L"Corvane Helmstrand\config.ini", "[General]\r\nLanguage=English\r\n");
    for (const bool withWindow : {true, false}) {
        SCOPED_TRACE(withWindow ? "a foreign window of the class" : "no window");
        // The squat: the mutex made here, and (with a window) one of the class shown by the stand-in.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, L"VuskOrbixMutex2012");
        ASSERT_NE(mutex, nullptr);
        ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a main program still runs";
        struct Release {
            HANDLE h;
            ~Release() { CloseHandle(h); }
        } release{mutex};
        HANDLE squatter = nullptr;
        HWND squat = nullptr;
        if (withWindow) {
            const std::wstring peerLog = dir.File(L"squat.log");
            squatter = Start(peer, L"listen TFrmKQMain \"" + peerLog + L"\" 120");
            ASSERT_NE(squatter, nullptr);
            processes.push_back(squatter);
            ASSERT_TRUE(WaitFor([&] { return testsupport::ReadBytes(peerLog).find("ready") != std::string::npos; }, 30000));
            squat = FindWindowW(L"TFrmKQMain", nullptr);
            ASSERT_NE(squat, nullptr);
        }

        HANDLE p = Run(L"");
        ASSERT_NE(p, nullptr);
        const DWORD pid = GetProcessId(p);
        // The program's own window, shown by the started process.
        HWND own = nullptr;
        EXPECT_TRUE(WaitFor(
            [&] {
                for (HWND w = FindWindowExW(nullptr, nullptr, L"TFrmKQMain", nullptr); w && !own;
                     w = FindWindowExW(nullptr, w, L"TFrmKQMain", nullptr)) {
                    DWORD owner = 0;
                    GetWindowThreadProcessId(w, &owner);
                    if (owner == pid) own = w;
                }
                return own != nullptr || WaitForSingleObject(p, 0) == WAIT_OBJECT_0;
            },
            30000));
        EXPECT_NE(own, nullptr) << "the start ended instead of running";
        if (squat) {
            PostMessageW(squat, WM_CLOSE, 0, 0);
            EXPECT_EQ(WaitExit(squatter, 30000), 0u);
        }
        if (own) {
            EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
            EXPECT_EQ(WaitExit(p, 30000), 0u);
        }
    }
}

// A copy in a folder its user may write (here: any folder, as Wine keeps no access lists), or in an
// administrators-only folder below one its user owns (which the user may rename away and replace),
// runs and saves its settings, but makes neither the shred verb nor the boot-time service, which
// would run what lies in that folder with high rights.
TEST_F(Program, ACopyInAFolderUsersCanWriteMakesNoMachineWideEntries) {
    struct Case {
        const char* what;
        bool programFolderAdminOnly;
        std::wstring usersFolderAbove;
    } cases[] = {
        {"the program folder its user may write", false, L""},
        {"below a folder its user owns", true, dir.Path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetEnvironmentVariableW(L"CORVANE_ADMIN_ONLY_FOLDER", c.programFolderAdminOnly ? prog.c_str() : nullptr);
        SetEnvironmentVariableW(L"CORVANE_USERS_FOLDER",
                                c.usersFolderAbove.empty() ? nullptr : c.usersFolderAbove.c_str());
        ASSERT_EQ(RegString(HKEY_CLASSES_ROOT, L"*\\shell\\VShredFile\\Command", nullptr), L"") << "left by another test";
        ASSERT_EQ(ServiceBinary(L"VuskBootAssistant"), L"") << "left by another test";
        dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "[General]\r\nStartBooster=1\r\nContextMenuFileShred=1\r\n");
        DeleteFileW(dialogLog.c_str());
        HANDLE p = Run(L"");
        ASSERT_NE(p, nullptr);
        ASSERT_NE(WaitWindow(L"TFrmKQMain", 30000), nullptr);
        EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
        EXPECT_EQ(WaitExit(p, 30000), 0u);
        EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"Language", L""), L"English");
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, L"*\\shell\\VShredFile\\Command", nullptr), L"");
        EXPECT_EQ(RegString(HKEY_CLASSES_ROOT, L"folder\\shell\\VShredFile", nullptr), L"");
        EXPECT_EQ(ServiceBinary(L"VuskBootAssistant"), L"");
        // Nothing was tried: no warning about the missing tray program either.
        EXPECT_EQ(testsupport::ReadBytes(dialogLog).find("reinstall"), std::string::npos);
        testsupport::RemoveService(L"VuskBootAssistant");
        testsupport::RemoveProgramKeysAddedSince(keyWasThere);
    }
    SetEnvironmentVariableW(L"CORVANE_USERS_FOLDER", nullptr);
}

// The window comes back in the state it was closed in: at its saved bounds when closed normal,
// maximised when closed maximised, centred at its designed size when closed minimised. Each state is
// made by the system command the frame's caption buttons send, then the program is closed by the
// tray's exit message and started again.
TEST_F(Program, TheWindowComesBackInTheStateItWasClosedIn) {
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini",
                   "[General]\r\nLanguage=English\r\nBootStartup=0\r\n"
                   "[GUI]\r\nFormState=0\r\nFormLeft=60\r\nFormTop=40\r\nFormWidth=900\r\nFormHeight=610\r\n");
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    auto state = [&] { return TMemIniFile(prog + L"config.ini").ReadString(L"GUI", L"FormState", L""); };
    auto close = [&](HANDLE p) {
        EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
        EXPECT_EQ(WaitExit(p, 60000), 0u);
    };
    struct Round {
        const char* closedAs;   // how the window was closed before this start
        RECT expect;            // its bounds at the start; empty: maximised
        WPARAM command;         // what the user does before closing: SC_MAXIMIZE, SC_MINIMIZE or 0
        const wchar_t* saved;   // FormState written at the close
    };
    const int left = work.left + (work.right - work.left - 892) / 2, top = work.top + (work.bottom - work.top - 602) / 2;
    const Round rounds[] = {
        {"normal, at its own bounds", RECT{60, 40, 960, 650}, SC_MAXIMIZE, L"2"},
        {"maximised", RECT{}, SC_MINIMIZE, L"1"},
        {"minimised", RECT{left, top, left + 892, top + 602}, 0, L"0"},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.closedAs);
        HANDLE p = Run(L"");
        ASSERT_NE(p, nullptr);
        HWND main = WaitWindow(L"TFrmKQMain", 30000);
        ASSERT_NE(main, nullptr);
        kelmtest::Pump(1500);
        RECT at{};
        GetWindowRect(main, &at);
        EXPECT_FALSE(IsIconic(main));
        if (IsRectEmpty(&r.expect)) {
            EXPECT_TRUE(IsZoomed(main)) << "comes up maximised";
            EXPECT_GT(at.right - at.left, 892);
            // The maximised frame reaches past the screen's edges: the picture is of the screen's part.
            RECT seen{std::max<LONG>(at.left, 0), std::max<LONG>(at.top, 0),
                      std::min<LONG>(at.right, GetSystemMetrics(SM_CXSCREEN)), std::min<LONG>(at.bottom, GetSystemMetrics(SM_CYSCREEN))};
            const auto shot = kelmtest::GrabScreen(seen);
            EXPECT_TRUE(kelmtest::HasContent(shot, 0.2));
            EXPECT_FALSE(kelmtest::SaveResult(shot, L"program_started_maximised.png").empty());
        } else {
            EXPECT_FALSE(IsZoomed(main));
            EXPECT_EQ(at.left, r.expect.left);
            EXPECT_EQ(at.top, r.expect.top);
            EXPECT_EQ(at.right, r.expect.right);
            EXPECT_EQ(at.bottom, r.expect.bottom);
        }
        if (r.command) {
            PostMessageW(main, WM_SYSCOMMAND, r.command, 0);
            EXPECT_TRUE(WaitFor([&] { return r.command == SC_MAXIMIZE ? IsZoomed(main) != FALSE : IsIconic(main) != FALSE; },
                                10000));
        }
        close(p);
        EXPECT_EQ(state(), r.saved);
    }
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadInteger(L"GUI", L"FormLeft", 0), left) << "closed where it came up";
}

TEST_F(Program, WithoutConfigBesideItTheDataFolderIsBelowAppData) {
    wchar_t appData[MAX_PATH] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH));
    const std::wstring data = std::wstring(appData) + L"\\Corvane Helmstrand Solen\\";
    // Only a folder this test makes is judged (and removed).
    if (DirectoryExists(data)) GTEST_SKIP() << "the data folder exists already in this prefix";
    HANDLE p = Run(L"");
    ASSERT_NE(WaitWindow(L"TFrmKQMain", 30000), nullptr);
    // The first run's settings are written right after the window shows.
    EXPECT_TRUE(WaitFor([&] { return FileExists(data + L"config.ini"); }, 30000));
    EXPECT_FALSE(FileExists(prog + L"config.ini"));
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quillomarsh\\VuskOrbix", L"ConfigPath", RRF_SUBKEY_WOW6432KEY), data);
    EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
    EXPECT_EQ(WaitExit(p, 120000), 0u);
    DeleteFileW((data + L"config.ini").c_str());
    DeleteFileW((data + L"exclusions.dat").c_str());
    RemoveDirectoryW(data.c_str());
}

TEST_F(Program, PageMessagesFromTheStandInOpenTheirSections) {
    dir.WriteBytes(L"Corvane Helmstrand\\config.ini", "[General]\r\nLanguage=English\r\n");
    HANDLE p = Run(L"");
    HWND main = WaitWindow(L"TFrmKQMain", 30000);
    ASSERT_NE(main, nullptr);
    kelmtest::Pump(800);
    struct Shot {
        const wchar_t* message;
        const wchar_t* file;
    } shots[] = {
        {L"post TFrmKQMain 3025 4026", L"program_cleaner_common.png"},
        {L"post TFrmKQMain 3025 5028", L"program_tuneup_startup.png"},
        {L"post TFrmKQMain 2029 0", L"program_checkup_started.png"},
    };
    for (const auto& s : shots) {
        EXPECT_EQ(Peer(s.message), 0) << s.file;
        kelmtest::Pump(800);
        RECT r;
        GetWindowRect(main, &r);
        const auto shot = kelmtest::GrabScreen(r);
        EXPECT_TRUE(kelmtest::HasContent(shot, 0.2)) << s.file;
        kelmtest::SaveResult(shot, s.file);
    }
    EXPECT_EQ(Peer(L"send TFrmKQMain 2028 0"), 0);
    EXPECT_EQ(WaitExit(p, 120000), 0u);
}

// The pixels of an icon at its own size, straight from its colour bitmap (alpha as the icon has it).
classlib::TBitmap32 IconPixels(HICON icon, int size) {
    classlib::TBitmap32 out;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && bits) {
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT all{0, 0, size, size};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
        GdiFlush();
        out.SetSize(size, size);
        const auto* p = static_cast<const classlib::TColor32*>(bits);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) out.SetPixel(x, y, p[y * size + x] | 0xFF000000u);
        SelectObject(dc, old);
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
}

// The share of pixels of the product's blue (a blue clearly above red and green).
double BlueShare(const classlib::TBitmap32& b) {
    if (b.Empty()) return 0;
    int n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const auto c = b.Pixel(x, y);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
            if (bl > 160 && bl > r + 80 && bl > g + 40) ++n;
        }
    return static_cast<double>(n) / (b.Width() * b.Height());
}

// The three programs carry the product icon as their first icon: the small one the tray icon takes
// (the first small icon of the program, as the shell reads it) and the large one the shell shows are
// the product's blue square, not the system's blank one.
TEST_F(Program, TheProgramsCarryTheProductIcon) {
    const std::wstring bin = TestsFolder() + L"bin\\";
    for (const std::wstring& file : {bin + L"Corvane.exe", bin + L"CorvaneTray.exe", bin + L"VuskBrisa.exe",
                                     TestsFolder() + L"hooked\\CorvaneTray.exe", exe}) {
        const std::string name = WideToUtf8(file);
        EXPECT_GE(ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0), 1u) << name << " has no icon";
        HICON large = nullptr, small = nullptr;
        ASSERT_GT(ExtractIconExW(file.c_str(), 0, &large, &small, 1), 0u) << name;
        for (auto [icon, size] : {std::pair{small, GetSystemMetrics(SM_CXSMICON)}, std::pair{large, GetSystemMetrics(SM_CXICON)}}) {
            ASSERT_NE(icon, nullptr) << name;
            const classlib::TBitmap32 pixels = IconPixels(icon, size);
            EXPECT_GT(BlueShare(pixels), 0.4) << name << " at " << size;
            if (file == exe && size == GetSystemMetrics(SM_CXICON))
                kelmtest::SaveResult(pixels, L"program_icon_large.png");
            DestroyIcon(icon);
        }
    }
}

}  // namespace
