// The tray program's main form in this process: its menu, its messages to and from the main window
// (the stand-in peer program plays the main window), protection, the floating window and the popup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <atomic>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/uSoftUtils.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/FakeUserRights.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ListeningPeer.h"
#include "tests/support/ProgramStarts.h"
#include "tests/support/TestSupport.h"
#include "tray/TrayArt.h"
#include "tray/TrayConfig.h"
#include "tray/TrayMemory.h"
#include "tray/UTrayMain.h"

using namespace classlib;
using UTrayMain::TFrmTrayMain;

namespace {

std::wstring TestsFolder() { return GetModuleFolder(); }

HANDLE StartPeer(const std::wstring& args)
{
    const std::wstring exe = TestsFolder() + L"ProtocolPeer.exe";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

std::string ReadLog(const std::wstring& f) { return testsupport::ReadBytes(f); }

class TrayMain : public ::testing::Test {
protected:
    void SetUp() override
    {
        TrayConfig::Config() = TrayConfig::TConfig{};
        prog = dir.Path() + L"\\";
        dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\n");
        env.ExeFolder = prog;
        env.DataFolder = prog;
        env.TaskbarWaitMs = 0;
        env.ShellNotify = [this](DWORD m, NOTIFYICONDATAW&) {
            shellCalls.push_back(m);
            return true;
        };
        env.StartProgram = [this](const std::wstring& exe, const std::wstring& params) { started.push_back(exe + L"|" + params); };
        env.StartRegFilter = [this] {
            ++filterStarts;
            return true;
        };
        env.FreeRegFilter = [this] { ++filterFrees; };
        env.StopProtectService = [this] { ++serviceStops; };
        env.ProtectionSwitch = [this] { return storeSwitch; };
        env.Terminate = [this] { terminated = true; };
        env.AdjustFloatHost = [this](uTrayFloat::TFloatHost& h) {
            h.MemoryLoad = [this] { return load; };
            h.FreeMemory = [this] {
                ++frees;
                return freed;
            };
            h.StartTemperature = [](int) { return true; };
            h.Temperature = [](int, double& v) {
                v = 57;
                return true;
            };
            h.CpuVendor = [] { return 1; };
            h.StartSampler = [] {};
            h.CpuRecord = [this]() -> const uSoftware::TCpuRecord* { return &cpu; };
        };
        for (int i = 0; i < 19; ++i) cpu.AddSample(static_cast<BYTE>((i * 37) % 90 + 5));
        SetCursorPos(500, 400);
    }
    void TearDown() override
    {
        delete form;
        form = nullptr;
        mainStandIn.reset();
        PublicFuns::SetLanguageFile(L"");
        PublicFuns::ReloadTranslationFile();
    }
    // The stand-in main window: the stand-in program copied into the tray's folder under the main
    // program's name, so that it is the main program of that folder.
    void StartMainStandIn()
    {
        mainStandIn = std::make_unique<testsupport::ListeningPeer>(L"TFrmKQMain", dir.File(L"peer.log"), prog + L"Corvane.exe");
        ASSERT_NE(mainStandIn->Window(), nullptr);
    }
    bool PeerGot(const std::string& line) { return mainStandIn->Got(line); }
    void Make() { form = new TFrmTrayMain(env); }
    void PostIcon(UINT mouse)
    {
        PostMessageW(form->TrayIcon1->Handle(), VuskTrayIcon::kCallbackMessage, 0, mouse);
        kelmtest::Pump(50);
    }
    // The icon's menu opened by a right click and the item with Caption picked.
    void PickTrayMenu(const std::wstring& caption)
    {
        PostIcon(WM_RBUTTONDOWN);
        PostIcon(WM_RBUTTONUP);
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return form->dpmn->Shown(); }, 30000)) << "a right release opens the menu";
        ASSERT_TRUE(testinput::ClickMenuItem(*form->dpmn, caption));
    }
    RECT FloatRect() const
    {
        RECT r{};
        GetWindowRect(form->FloatWindow()->Handle(), &r);
        return r;
    }

    testsupport::TempDir dir;
    std::wstring prog;
    std::unique_ptr<testsupport::ListeningPeer> mainStandIn;
    UTrayMain::TTrayEnv env;
    TFrmTrayMain* form = nullptr;
    std::vector<DWORD> shellCalls;
    std::vector<std::wstring> started;
    int filterStarts = 0, filterFrees = 0, serviceStops = 0;
    // The switch as the protection store holds it (nullopt: the store cannot be used).
    std::optional<bool> storeSwitch = false;
    bool terminated = false;
    int load = 63;
    int frees = 0;
    std::int64_t freed = std::int64_t{300} * 1024 * 1024;   // what the next trim frees
    uSoftware::TCpuRecord cpu;
};

TEST_F(TrayMain, TheFormIsFoundByItsClassAndShowsItsIcon) {
    Make();
    EXPECT_EQ(FindWindowW(L"TFrmTrayMain", nullptr), form->Handle());
    ASSERT_FALSE(shellCalls.empty());
    EXPECT_EQ(shellCalls[0], static_cast<DWORD>(NIM_ADD));
    EXPECT_TRUE(form->TrayIcon1->Active());
    EXPECT_EQ(form->TrayIcon1->Data().uCallbackMessage, VuskTrayIcon::kCallbackMessage);
    EXPECT_STREQ(form->TrayIcon1->Data().szTip, L"Corvane Helmstrand Tray");
    // The taskbar made again (Explorer restarted): the icon is added anew.
    shellCalls.clear();
    SendMessageW(form->TrayIcon1->Handle(), VuskTrayIcon::TaskbarCreatedMessage(), 0, 0);
    EXPECT_EQ(shellCalls, (std::vector<DWORD>{NIM_DELETE, NIM_ADD}));
    // The menu in its order.
    ASSERT_EQ(form->dpmn->GetCount(), 5);
    const wchar_t* captions[] = {L"Open Main Program", L"Show Float Window", L"-", L"Settings", L"Exit"};
    const int tags[] = {1, 2, 0, 20, 30};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(form->dpmn->GetItem(i)->Caption(), captions[i]);
        EXPECT_EQ(form->dpmn->GetItem(i)->Tag, tags[i]);
    }
}

TEST_F(TrayMain, ARefusedIconIsRetriedEverySecondUntilTheTaskbarTakesIt) {
    bool accept = false;
    env.ShellNotify = [&](DWORD, NOTIFYICONDATAW&) { return accept; };
    Make();
    EXPECT_FALSE(form->TrayIcon1->Active());
    EXPECT_TRUE(form->tmr1->Enabled());
    form->tmr1->Fire();
    EXPECT_TRUE(form->tmr1->Enabled());
    accept = true;
    form->tmr1->Fire();
    EXPECT_TRUE(form->TrayIcon1->Active());
    EXPECT_FALSE(form->tmr1->Enabled());
}

TEST_F(TrayMain, IconClickSettingsAndExitReachTheMainWindow) {
    StartMainStandIn();
    Make();
    PostIcon(WM_LBUTTONDOWN);
    PostIcon(WM_LBUTTONUP);
    EXPECT_TRUE(PeerGot("2026 0 0"));
    PickTrayMenu(L"Settings");
    EXPECT_TRUE(PeerGot("2041 0 0"));
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(terminated);
    PickTrayMenu(L"Exit");
    EXPECT_TRUE(PeerGot("2028 0 0"));
    EXPECT_TRUE(terminated);
}

TEST_F(TrayMain, WithoutTheMainWindowTheProgramIsStarted) {
    ASSERT_EQ(FindWindowW(L"TFrmKQMain", nullptr), nullptr);
    Make();
    PostIcon(WM_LBUTTONDOWN);
    PostIcon(WM_LBUTTONUP);
    PickTrayMenu(L"Settings");
    EXPECT_EQ(started, (std::vector<std::wstring>{prog + L"Corvane.exe|", prog + L"Corvane.exe|-Settings"}));
    // A middle click does nothing; a right release opens the menu.
    PostIcon(WM_MBUTTONUP);
    EXPECT_EQ(started.size(), 2u);
    PickTrayMenu(L"Open Main Program");
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started.back(), prog + L"Corvane.exe|");
}

// Any process of the desktop may show a window of the main window's class: the tray tells only the
// main program of its own folder. Another program's window of that class gets nothing: without the
// main program the tray starts it, and once it runs, the clicks reach it alone.
TEST_F(TrayMain, AnotherProgramsWindowOfTheMainWindowsClassGetsNothing) {
    testsupport::ListeningPeer foreign(L"TFrmKQMain", dir.File(L"foreign.log"));
    ASSERT_NE(foreign.Window(), nullptr);
    Make();
    PostIcon(WM_LBUTTONDOWN);
    PostIcon(WM_LBUTTONUP);
    PickTrayMenu(L"Settings");
    EXPECT_EQ(started, (std::vector<std::wstring>{prog + L"Corvane.exe|", prog + L"Corvane.exe|-Settings"}));

    StartMainStandIn();
    PostIcon(WM_LBUTTONDOWN);
    PostIcon(WM_LBUTTONUP);
    EXPECT_TRUE(PeerGot("2026 0 0"));
    PickTrayMenu(L"Settings");
    EXPECT_TRUE(PeerGot("2041 0 0"));
    PickTrayMenu(L"Exit");
    EXPECT_TRUE(PeerGot("2028 0 0"));
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(foreign.Settled(), "") << "the other program's window was told nothing";
}

// The tray's own way of starting the main program: CreateProcess on its full path, the argument
// quoted; a handler the user planted for program files is never reached.
TEST_F(TrayMain, TheMainProgramIsStartedByItsFullPathNotThroughTheUsersClasses) {
    ASSERT_EQ(FindWindowW(L"TFrmKQMain", nullptr), nullptr);
    testsupport::RecordedProgramStarts starts;
    ASSERT_TRUE(starts.Planted()) << "a handler for program files was there already";
    env.StartProgram = UTrayMain::DefaultEnv().StartProgram;
    Make();
    PickTrayMenu(L"Settings");
    const auto made = starts.Starts();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Program, prog + L"Corvane.exe");
    EXPECT_EQ(made[0].CommandLine, L"\"" + prog + L"Corvane.exe\" \"-Settings\"");
}

TEST_F(TrayMain, ProtectionFollowsTheSwitchInTheStoreNotTheMessageNorTheFile) {
    storeSwitch = true;
    Make();
    EXPECT_TRUE(form->RegFilterActive());
    EXPECT_EQ(filterStarts, 1);
    // Any process can post "off": with the file saying on, protection stays.
    SendMessageW(form->Handle(), 2044, 0, 0);
    EXPECT_TRUE(form->RegFilterActive());
    EXPECT_EQ(serviceStops, 0);
    EXPECT_EQ(filterFrees, 0);
    // "On" twice: one filter.
    SendMessageW(form->Handle(), 2044, 1, 0);
    SendMessageW(form->Handle(), 2044, 1, 0);
    EXPECT_EQ(filterStarts, 1);
    // "Off" in the file the user can write changes nothing either.
    dir.WriteBytes(L"config.ini", "[General]\r\nSysProtect=0\r\n");
    SendMessageW(form->Handle(), 2044, 0, 0);
    EXPECT_TRUE(form->RegFilterActive());
    // The main program switched it off in the store and tells the tray: the filter goes and the
    // service is stopped.
    storeSwitch = false;
    SendMessageW(form->Handle(), 2044, 0, 0);
    EXPECT_FALSE(form->RegFilterActive());
    EXPECT_EQ(filterFrees, 1);
    EXPECT_EQ(serviceStops, 1);
    // Off with no filter still stops the service.
    SendMessageW(form->Handle(), 2044, 0, 0);
    EXPECT_EQ(serviceStops, 2);
    EXPECT_EQ(filterFrees, 1);
}

TEST_F(TrayMain, WithoutADeviceProtectionShowsAsUnavailableNotOn) {
    // The filter cannot listen (no device): switched on, the icon says protection is unavailable.
    env.StartRegFilter = [this] {
        ++filterStarts;
        return false;
    };
    storeSwitch = true;
    Make();
    EXPECT_FALSE(form->RegFilterActive());
    EXPECT_EQ(form->ProtectionStatus(), TFrmTrayMain::TProtection::Unavailable);
    EXPECT_STREQ(form->TrayIcon1->Data().szTip, L"Corvane Helmstrand Tray\nSystem protection unavailable");
    // A later "on" tries again; with a device now, protection is on.
    env.StartRegFilter = nullptr;
    delete form;
    form = nullptr;
    env.StartRegFilter = [] { return true; };
    Make();
    EXPECT_EQ(form->ProtectionStatus(), TFrmTrayMain::TProtection::On);
    EXPECT_STREQ(form->TrayIcon1->Data().szTip, L"Corvane Helmstrand Tray\nSystem protecting");
    storeSwitch = false;
    SendMessageW(form->Handle(), 2044, 0, 0);
    EXPECT_EQ(form->ProtectionStatus(), TFrmTrayMain::TProtection::Off);
    EXPECT_STREQ(form->TrayIcon1->Data().szTip, L"Corvane Helmstrand Tray");
}

TEST_F(TrayMain, AStoreThatCannotBeUsedLeavesProtectionOffAndSaysSo) {
    // The store failed its owner or access-list check (or cannot be read): a file saying "on" and an
    // "on" message do not start the filter, and the icon tells that protection is unavailable.
    storeSwitch = std::nullopt;
    dir.WriteBytes(L"config.ini", "[General]\r\nSysProtect=1\r\n");
    Make();
    EXPECT_STREQ(form->TrayIcon1->Data().szTip, L"Corvane Helmstrand Tray\nSystem protection unavailable");
    SendMessageW(form->Handle(), 2044, 1, 0);
    EXPECT_EQ(filterStarts, 0);
    EXPECT_FALSE(form->RegFilterActive());
    EXPECT_EQ(form->ProtectionStatus(), TFrmTrayMain::TProtection::Unavailable);
    EXPECT_STREQ(form->TrayIcon1->Data().szTip, L"Corvane Helmstrand Tray\nSystem protection unavailable");
}

TEST_F(TrayMain, MessagesWithoutSenderDoNothingAndQuitIsIgnored) {
    Make();
    for (UINT m : {2027u, 2042u}) SendMessageW(form->Handle(), m, 0, 0);
    kelmtest::Pump(100);
    EXPECT_FALSE(terminated);
    EXPECT_TRUE(IsWindow(form->Handle()));
    EXPECT_TRUE(started.empty());
}

// The boot-time check: the main program of the tray's folder, known by its window's text, is told
// with 2035; without it (no window, another program's window of the class, or a window of the main
// program that does not carry its text) the main program is started with "-BootStartup".
TEST_F(TrayMain, TheBootCheckTellsTheRunningMainProgramElseStartsIt) {
    const std::wstring title = L"Corvane Helmstrand";
    testsupport::ListeningPeer foreign(L"TFrmKQMain", dir.File(L"foreign.log"));
    ASSERT_NE(foreign.Window(), nullptr);
    SetWindowTextW(foreign.Window(), title.c_str());
    Make();
    struct Case {
        const char* what;
        bool standIn;                // the main program of the tray's folder runs
        const wchar_t* itsText;      // the text of its window
        bool told;                   // 2035 reaches it; else the program is started
    };
    const Case cases[] = {
        {"only another program's window of the class", false, L"", false},
        {"the main program's window without its text", true, L"peer", false},
        {"the main program's window", true, L"Corvane Helmstrand", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        started.clear();
        if (c.standIn) {
            if (!mainStandIn) StartMainStandIn();
            ASSERT_TRUE(SetWindowTextW(mainStandIn->Window(), c.itsText));
        }
        SendMessageW(form->Handle(), 2040, 0, 0);
        kelmtest::Pump(50);
        if (c.told) {
            EXPECT_TRUE(PeerGot("2035 0 0"));
            EXPECT_TRUE(started.empty());
        } else {
            EXPECT_EQ(started, (std::vector<std::wstring>{prog + L"Corvane.exe|-BootStartup"}));
            if (mainStandIn) {
                EXPECT_EQ(mainStandIn->Settled(), "");
            }
        }
    }
    EXPECT_EQ(foreign.Settled(), "") << "the other program's window was told nothing";
}

TEST_F(TrayMain, LanguageChangeReloadsTextsAndSettingsChangeReloadsTheFloatWindow) {
    ForceDirectories(prog + L"Languages");
    dir.WriteBytes(L"Languages\\German.ini",
                   "[VuskTray]\r\nFrmTrayMain.btnExit.caption=Beenden\r\nfrmVuskFloatWnd.ppmHide=Verbergen\r\n");
    Make();
    ASSERT_NE(form->FloatWindow(), nullptr);
    EXPECT_TRUE(form->FloatWindow()->Visible());
    dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=German\r\n");
    SendMessageW(form->Handle(), 2038, 0, 0);
    EXPECT_EQ(form->dpmn->GetItem(4)->Caption(), L"Beenden");
    EXPECT_EQ(form->FloatWindow()->dpmn->GetItem(1)->Caption(), L"Verbergen");
    EXPECT_EQ(TrayConfig::Config().Language, L"German");

    // The tray page wrote its keys and posts 2041: the window hides at once.
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nShowFloatWnd=0\r\n");
    PostMessageW(form->Handle(), 2041, 0, 0);
    kelmtest::Pump(200);
    EXPECT_FALSE(form->FloatWindow()->Visible());
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nShowFloatWnd=1\r\nShowTipS=32\r\n");
    PostMessageW(form->Handle(), 2041, 0, 0);
    kelmtest::Pump(200);
    EXPECT_TRUE(form->FloatWindow()->Visible());
    EXPECT_EQ(TrayConfig::Config().ShowTipS, 32);
}

TEST_F(TrayMain, TheFloatWindowItemMirrorsTheWindowAndIsSaved) {
    Make();
    form->UpdateMenuTicks();
    EXPECT_TRUE(form->dpmn->GetItem(1)->Checked);
    PickTrayMenu(L"Show Float Window");
    EXPECT_FALSE(form->FloatWindow()->Visible());
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"ShowFloatWnd", L""), L"0");
    form->FloatWindow()->Show();   // shown another way: the tick follows when the menu opens
    form->UpdateMenuTicks();
    EXPECT_TRUE(form->dpmn->GetItem(1)->Checked);
    // The window's own "Hide", from the menu of a right press on the window.
    // The menu opens on the press; the release goes to the window that took the mouse with the press.
    const POINT at{20, form->FloatWindow()->Height() / 2};
    testinput::Press(*form->FloatWindow(), at, testinput::TButton::Right);
    testinput::Release(*form->FloatWindow(), at, testinput::TButton::Right);
    ASSERT_TRUE(form->FloatWindow()->dpmn->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*form->FloatWindow()->dpmn, L"Hide"));
    EXPECT_FALSE(form->FloatWindow()->Visible());
    form->UpdateMenuTicks();
    EXPECT_FALSE(form->dpmn->GetItem(1)->Checked);
    PickTrayMenu(L"Show Float Window");
    EXPECT_TRUE(form->FloatWindow()->Visible());
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"ShowFloatWnd", L""), L"1");
}

// The floating window's own menu opens on a right press on the window or on its bar; its items
// reach what they say.
TEST_F(TrayMain, TheFloatWindowsMenuFromTheWindowAndFromTheBar) {
    ASSERT_EQ(FindWindowW(L"TFrmKQMain", nullptr), nullptr);
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->Visible());
    const auto saved = [&](const wchar_t* key) { return TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", key, L""); };
    // The window's own topmost style is not judged: once a popup menu was shown, this Wine leaves a
    // window's WS_EX_TOPMOST unset after a SetWindowPos to HWND_TOPMOST that reports success.
    struct Case {
        bool onBar;
        const wchar_t* item;
        std::function<void()> check;
    };
    const Case cases[] = {
        {false, L"Stay on top", [&] {
             EXPECT_TRUE(f->dpmn->GetItem(0)->Checked);
             EXPECT_EQ(saved(L"StayOnTop"), L"1");
         }},
        {true, L"Stay on top", [&] {
             EXPECT_FALSE(f->dpmn->GetItem(0)->Checked);
             EXPECT_EQ(saved(L"StayOnTop"), L"0");
         }},
        {true, L"Settings", [&] { EXPECT_EQ(started, (std::vector<std::wstring>{prog + L"Corvane.exe|-Settings"})); }},
    };
    for (const Case& c : cases) {
        classlib::TControl& target = c.onBar ? static_cast<classlib::TControl&>(*f->dprgrsxp1) : *f;
        const POINT at = c.onBar ? testinput::Center(*f->dprgrsxp1) : POINT{20, f->Height() / 2};
        testinput::Press(target, at, testinput::TButton::Right);
        testinput::Release(target, at, testinput::TButton::Right);
        ASSERT_TRUE(f->dpmn->Shown()) << (c.onBar ? "bar " : "window ");
        ASSERT_TRUE(testinput::ClickMenuItem(*f->dpmn, c.item));
        c.check();
        EXPECT_TRUE(f->Visible());
    }
    EXPECT_EQ(f->FreedText(), L"") << "a right press on the bar frees nothing";
}

TEST_F(TrayMain, TheIconMenuScreenshot) {
    Make();
    SetCursorPos(600, 420);
    PostIcon(WM_RBUTTONDOWN);
    PostIcon(WM_RBUTTONUP);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return form->dpmn->Shown(); }, 30000));
    kelmtest::Pump(300);
    const auto& lv = form->dpmn->Level(0);
    ASSERT_NE(lv.Form, nullptr);
    RECT r{};
    GetWindowRect(lv.Form->Handle(), &r);
    EXPECT_GE(r.right - r.left, 50);
    EXPECT_TRUE(form->dpmn->GetItem(1)->Checked);   // the float window shows
    const RECT shot{r.left - 20, r.top - 20, r.right + 20, r.bottom + 20};
    const TBitmap32 img = kelmtest::GrabScreen(shot);
    EXPECT_TRUE(kelmtest::HasContent(img));
    EXPECT_FALSE(kelmtest::SaveResult(img, L"tray_icon_menu.png").empty());
    form->dpmn->CloseMenu(true);
}

// A damaged English.ini with a megabyte-long Exit caption: the icon's menu opens at once within the
// screen, the caption cut with an ellipsis, and the program keeps answering.
TEST_F(TrayMain, AMegabyteCaptionInTheLanguageFileOpensTheMenuWithinTheScreen) {
    CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
    std::wstring text = L"[VuskTray]\r\nFrmTrayMain.btnExit.caption=" + std::wstring(1 << 20, L'E') + L"\r\n";
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    dir.WriteBytes(L"Languages\\English.ini", bytes);
    Make();
    SetCursorPos(600, 420);
    PostIcon(WM_RBUTTONDOWN);
    PostIcon(WM_RBUTTONUP);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return form->dpmn->Shown(); }, 10000));
    kelmtest::Pump(100);
    kelm::TKelmMenuItem* exitItem = nullptr;
    for (int i = 0; i < form->dpmn->GetCount(); ++i)
        if (form->dpmn->GetItem(i)->Tag == 30) exitItem = form->dpmn->GetItem(i);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_EQ(exitItem->Caption().size(), LanguageTexts::kMaxTextLength);
    const auto& lv = form->dpmn->Level(0);
    ASSERT_NE(lv.Form, nullptr);
    RECT r{};
    GetWindowRect(lv.Form->Handle(), &r);
    const RECT wa = kelm::MenuWorkArea();
    const kelm::TKelmPadding& o = form->dpmn->MenuStyle()->OutAlphaBox;
    EXPECT_LE(r.right - r.left, wa.right - wa.left);
    EXPECT_GE(r.left + o.Left, wa.left);
    EXPECT_LE(r.right - o.Right, wa.right);
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(form->Handle(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"tray_icon_menu_long_caption.png").empty());
    form->dpmn->CloseMenu(true);
}

TEST_F(TrayMain, TheFloatWindowFreeDockedAndWithItsBalloon) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\n");
    load = 63;
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    f->Tick();
    kelmtest::Pump(200);
    RECT r = FloatRect();
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 300);
    EXPECT_EQ(f->DockSide(), 0);
    EXPECT_EQ(f->dprgrsxp1->Position(), 63);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}), L"tray_float_free.png");

    // The warning and danger cards.
    load = 80;
    f->Tick();
    EXPECT_EQ(f->dprgrsxp1->CurStatus(), kelm::wpWaring);
    load = 92;
    f->Tick();
    EXPECT_EQ(f->dprgrsxp1->CurStatus(), kelm::wpDanger);
    kelmtest::Pump(100);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}), L"tray_float_danger.png");
    load = 63;
    f->Tick();

    // A click on the bar frees memory: the balloon with the freed amount.
    testinput::Click(*f->dprgrsxp1);
    EXPECT_EQ(f->FreedText(), L"300.0 MB");
    EXPECT_TRUE(f->tmr2->Enabled());
    f->tmr2->SetEnabled(false);
    for (int i = 0; i < 40; ++i) f->BalloonTick();
    EXPECT_GT(f->MsgWidth(), 0);
    EXPECT_FALSE(f->dprgrsxp1->AniActive());
    kelmtest::Pump(150);
    r = FloatRect();
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}), L"tray_float_balloon.png");
    // A second click while the balloon shows does nothing (its timer may tick meanwhile).
    EXPECT_EQ(frees, 1);
    f->tmr2->SetEnabled(true);
    testinput::Click(*f->dprgrsxp1);
    EXPECT_EQ(frees, 1);
    f->tmr2->SetEnabled(false);
    while (f->MsgWidth() > 0 || f->StepCount() < f->BarLeft() / 30 + 109) f->BalloonTick();
    EXPECT_EQ(FloatRect().left, 300);
    EXPECT_EQ(f->Width(), f->BaseWidth());
    // Less memory free after the trim than before (others took more meanwhile): nothing was freed,
    // and the balloon never shows the size of the drop as freed.
    freed = -std::int64_t{300} * 1024 * 1024;
    testinput::Click(*f->dprgrsxp1);
    EXPECT_EQ(frees, 2);
    EXPECT_TRUE(f->FreedText().empty()) << "no amount is shown for nothing freed";
    f->tmr2->SetEnabled(false);
    for (int i = 0; i < 40; ++i) f->BalloonTick();
    kelmtest::Pump(150);
    r = FloatRect();
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}),
                         L"tray_float_balloon_nothing_freed.png");
    while (f->MsgWidth() > 0 || f->StepCount() < f->BarLeft() / 30 + 109) f->BalloonTick();
    EXPECT_EQ(f->Width(), f->BaseWidth());

    // Docked at the top edge: it tucks away to -60 and comes back to -5 when the mouse enters.
    f->SetBounds(300, 0, f->Width(), f->Height());
    f->DockTest(3);
    EXPECT_EQ(f->DockSide(), 1);
    EXPECT_TRUE(f->tmr3->Enabled());
    f->tmr3->SetEnabled(false);
    for (int i = 0; i < 10; ++i) f->TuckTick();
    EXPECT_EQ(FloatRect().top, -60);
    kelmtest::Pump(150);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{250, 0, 650, 60}), L"tray_float_docked_top.png");
    // The pointer reaches the strip left on the screen (and leaves the window again).
    testinput::MoveTo(*f, POINT{20, f->Height() - 8});
    EXPECT_EQ(FloatRect().top, -5);
    testinput::MoveOff(*f, POINT{-40, -40});
    EXPECT_EQ(f->DockSide(), 0);

    // Docked at the right edge.
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    f->SetBounds(sw - f->Width(), 300, f->Width(), f->Height());
    f->DockTest(3);
    EXPECT_EQ(f->DockSide(), 2);
    f->tmr3->SetEnabled(false);
    for (int i = 0; i < 10; ++i) f->TuckTick();
    EXPECT_EQ(FloatRect().left, sw - f->Width() + 88);
    kelmtest::Pump(150);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{sw - 300, 280, sw, 400}), L"tray_float_docked_right.png");
    testinput::MoveTo(*f, POINT{8, f->Height() / 2});
    EXPECT_EQ(FloatRect().left, sw - f->Width() + 3);

    // Closing (Alt+F4) remembers the place.
    f->SetBounds(320, 310, f->Width(), f->Height());
    testinput::MoveOff(*f, POINT{-50, -50});
    testinput::Focus(*f);
    testinput::Key(VK_F4, testinput::kAlt);
    EXPECT_FALSE(f->Visible());
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"FloatX", L""), L"320");
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"FloatY", L""), L"310");
}

// The floating window's figures say what they are: the big percent on the bar is the memory load,
// named so under it (beside the processor's graph and its word "CPU" it read as the processor's
// load), and a click that freed nothing says so in the balloon instead of an amount of nothing in the
// colour of success.
TEST_F(TrayMain, TheFloatWindowsFiguresSayWhatTheyAre) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\nShowTipS=128\r\n");
    load = 4;
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    f->Tick();
    kelmtest::Pump(200);
    RECT r = FloatRect();
    // White ink in the lower half of the bar's circle, below its percent.
    auto inkBelowPercent = [&] {
        const POINT tl = testinput::ScreenPoint(*f->dprgrsxp1, POINT{8, f->dprgrsxp1->Height() / 2 + 8});
        const classlib::TBitmap32 shot =
            kelmtest::GrabScreen(RECT{tl.x, tl.y, tl.x + f->dprgrsxp1->Width() - 16, tl.y + 12});
        int white = 0;
        for (int y = 0; y < shot.Height(); ++y)
            for (int x = 0; x < shot.Width(); ++x) {
                const classlib::TColor32 c = shot.Pixel(x, y);
                if (((c >> 16) & 0xFF) > 225 && ((c >> 8) & 0xFF) > 225 && (c & 0xFF) > 225) ++white;
            }
        return white;
    };
    EXPECT_GT(inkBelowPercent(), 12) << "the bar's figure is not named";
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}),
                         L"tray_float_memory_named.png");

    // A click on the bar that freed nothing.
    freed = 0;
    testinput::Click(*f->dprgrsxp1);
    EXPECT_EQ(frees, 1);
    EXPECT_TRUE(f->FreedText().empty());
    f->tmr2->SetEnabled(false);
    for (int i = 0; i < 40; ++i) f->BalloonTick();
    kelmtest::Pump(150);
    r = FloatRect();
    const classlib::TBitmap32 balloon = kelmtest::GrabScreen(RECT{r.left, r.top, r.left + f->BarLeft(), r.bottom});
    kelmtest::SaveResult(balloon, L"tray_float_nothing_freed_said.png");
    int green = 0, white = 0;
    for (int y = 0; y < balloon.Height(); ++y)
        for (int x = 0; x < balloon.Width(); ++x) {
            const classlib::TColor32 c = balloon.Pixel(x, y);
            const int rr = (c >> 16) & 0xFF, gg = (c >> 8) & 0xFF, bb = c & 0xFF;
            if (gg > 150 && gg > rr + 60 && gg > bb + 60) ++green;
            if (rr > 225 && gg > 225 && bb > 225) ++white;
        }
    EXPECT_EQ(green, 0) << "nothing freed is shown in the colour of success";
    EXPECT_GT(white, 30) << "the balloon says nothing";
    while (f->MsgWidth() > 0 || f->StepCount() < f->BarLeft() / 30 + 109) f->BalloonTick();
    EXPECT_EQ(f->Width(), f->BaseWidth());
}

// The float's picture is drawn again each second only when what it shows changed: the memory bar's
// level, or the processor graph as drawn (a new sample that draws the same columns leaves it as it
// is).
TEST_F(TrayMain, TheFloatIsDrawnAgainOnlyWhenItsReadingsChange) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\nShowTipS=128\r\n");
    load = 40;
    cpu = uSoftware::TCpuRecord{};
    for (int i = 0; i < 19; ++i) cpu.AddSample(1);
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    f->Tick();
    int drawn = 0;
    f->dfrm1->OnKelmSkinChange = [&](classlib::TObject*) { ++drawn; };
    struct Step { const char* what; std::function<void()> change; bool drawsAgain; };
    const Step steps[] = {
        {"nothing changed", [] {}, false},
        {"an idle sample: the graph draws the same columns", [&] { cpu.AddSample(2); }, false},
        {"the memory load rose", [&] { load = 41; }, true},
        {"a busy sample", [&] { cpu.AddSample(60); }, true},
        {"the busy sample moved one column on", [&] { cpu.AddSample(1); }, true},
        {"nothing changed again", [] {}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        drawn = 0;
        f->Tick();
        EXPECT_EQ(drawn, step.drawsAgain ? 1 : 0);
    }
    EXPECT_EQ(f->dprgrsxp1->Position(), 41);
}

TEST_F(TrayMain, TheTemperatureReadingAndItsFallback) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\nShowTipS=32\r\n");
    Make();
    auto* f = form->FloatWindow();
    f->Tick();
    kelmtest::Pump(150);
    EXPECT_EQ(TrayConfig::Config().ShowTipS, 32);
    RECT r = FloatRect();
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}), L"tray_float_temperature.png");
    delete form;
    form = nullptr;
    // A sensor without a temperature falls back to the processor graph, and that is saved.
    TrayConfig::Config() = TrayConfig::TConfig{};
    auto adjust = env.AdjustFloatHost;
    env.AdjustFloatHost = [adjust](uTrayFloat::TFloatHost& h) {
        adjust(h);
        h.StartTemperature = [](int) { return false; };
    };
    Make();
    EXPECT_EQ(TrayConfig::Config().ShowTipS, 128);
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"ShowTipS", L""), L"128");
}

// The window is dragged by any spot, the bar too, in the system's own move loop that follows the
// pointer; the drag is no click (nothing freed, no popup), and closing remembers the new place.
TEST_F(TrayMain, TheFloatWindowIsDraggedByTheWindowAndByTheBar) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\n");
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    struct Case { const char* what; bool onBar; POINT by; };
    const Case cases[] = {{"by the window", false, {-150, -100}}, {"by the bar", true, {40, 60}}};
    for (const Case& k : cases) {
        const RECT before = FloatRect();
        classlib::TControl& target = k.onBar ? static_cast<classlib::TControl&>(*f->dprgrsxp1) : *f;
        const POINT from = k.onBar ? testinput::Center(*f->dprgrsxp1) : POINT{20, f->Height() / 2};
        const POINT start = testinput::ScreenPoint(target, POINT{from.x + 3, from.y});
        ASSERT_TRUE(testinput::DragInMoveLoop(target, from, POINT{start.x + k.by.x, start.y + k.by.y})) << k.what;
        const RECT after = FloatRect();
        EXPECT_EQ(after.left, before.left + k.by.x) << k.what;
        EXPECT_EQ(after.top, before.top + k.by.y) << k.what;
        EXPECT_EQ(frees, 0) << k.what << ": a drag frees nothing";
        EXPECT_TRUE(form->Popup() == nullptr || !form->Popup()->Visible()) << k.what << ": a drag opens no popup";
    }
    kelmtest::Pump(100);
    const RECT r = FloatRect();
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}), L"tray_float_dragged.png");
    testinput::Focus(*f);
    testinput::Key(VK_F4, testinput::kAlt);
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"FloatX", L""), std::to_wstring(300 - 150 + 40));
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"FloatY", L""), std::to_wstring(300 - 100 + 60));
}

// The menu key does nothing on the floating window: Alt alone and Alt+Space reach it as the
// system's menu command, which it swallows, so no menu mode starts and the keys after it go on
// reaching the window.
namespace {
struct TCommandSeen {
    UINT Msg;
    WPARAM W;
    LRESULT Result;
};
HWND g_watched = nullptr;
std::vector<TCommandSeen>* g_seen = nullptr;
LRESULT CALLBACK WatchReturns(int code, WPARAM w, LPARAM l)
{
    const auto* c = reinterpret_cast<const CWPRETSTRUCT*>(l);
    if (code == HC_ACTION && g_seen && c->hwnd == g_watched &&
        (c->message == WM_SYSCOMMAND || c->message == WM_ENTERMENULOOP || c->message == WM_INITMENU))
        g_seen->push_back({c->message, c->wParam, c->lResult});
    return CallNextHookEx(nullptr, code, w, l);
}
}  // namespace

TEST_F(TrayMain, TheFloatWindowSwallowsTheMenuKey) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\n");
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    testinput::Focus(*f);
    ASSERT_EQ(GetActiveWindow(), f->Handle());
    std::vector<TCommandSeen> seen;
    g_watched = f->Handle();
    g_seen = &seen;
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, WatchReturns, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    struct Case { const char* what; WORD key; };
    const Case cases[] = {{"Alt alone", VK_MENU}, {"Alt+Space", VK_SPACE}};
    for (const Case& k : cases) {
        seen.clear();
        testinput::Key(k.key, testinput::kAlt);
        ASSERT_EQ(seen.size(), 1u) << k.what << ": the key reached the window as one menu command and nothing else";
        EXPECT_EQ(seen[0].Msg, static_cast<UINT>(WM_SYSCOMMAND)) << k.what;
        EXPECT_EQ(seen[0].W & 0xFFF0, static_cast<WPARAM>(SC_KEYMENU)) << k.what;
        EXPECT_EQ(seen[0].Result, -1) << k.what << ": swallowed";
        EXPECT_FALSE(testinput::SystemMenuShown()) << k.what;
    }
    // The window still has the keyboard: Alt+F4 reaches it and closes it.
    testinput::Key(VK_F4, testinput::kAlt);
    UnhookWindowsHookEx(hook);
    g_seen = nullptr;
    EXPECT_FALSE(f->Visible());
}

// The popup's panels on readings the test gives.
class TrayPopup : public TrayMain {
protected:
    void SetUp() override
    {
        TrayMain::SetUp();
        env.AdjustPopupSources = [this](uMonitorPopup::TPopupSources& s) {
            s.Processes = [this](uSoftUtils::TProcessList& out) {
                out = procs;
                return true;
            };
            s.Memory = [](uSoftUtils::TProcessItem& p) { return p.PrivateBytes; };
            s.MemoryLoad = [this] { return memLoad; };
            s.CpuLoad = [this] { return cpuLoad; };
            s.WatchProcesses = [this](bool watch) { watchingProcesses = watch; };
            // Freeing lowers the load.
            s.FreeMemory = [this] {
                memLoad = 40;
                return std::int64_t{3} * 1024 * 1024;
            };
            s.HardwarePresent = [] { return true; };
            s.RefreshHardware = [] {};
            s.Temperature = [](int kind, double& v) {
                switch (kind) {
                case 32: v = 48; return true;
                case 16: v = 36; return true;
                case 8: v = 0; return false;   // no disk temperature
                case 64: v = 74; return true;
                default: return false;
                }
            };
        };
    }
    std::shared_ptr<uSoftUtils::TProcessItem> Item(DWORD pid, const std::wstring& name, std::uint64_t bytes, float cpu)
    {
        auto p = std::make_shared<uSoftUtils::TProcessItem>();
        p->ProcessId = pid;
        p->ExeName = name;
        p->PrivateBytes = bytes;
        p->CpuUsage = cpu;
        return p;
    }
    // The popup's client area on screen.
    static TBitmap32 GrabPopup(uMonitorPopup::TfrmMonitorPopup* popup)
    {
        RECT r{};
        GetClientRect(popup->Handle(), &r);
        MapWindowPoints(popup->Handle(), nullptr, reinterpret_cast<POINT*>(&r), 2);
        return kelmtest::GrabScreen(r);
    }
    // The share of the Speedup button's place in the popup that shows its light face (the band
    // beneath it is blue).
    static double SpeedupFaceShown(uMonitorPopup::TfrmMonitorPopup* popup)
    {
        const TBitmap32 img = GrabPopup(popup);
        const RECT b = popup->MemoryPanel()->btnSpeedup->GetRootRect();
        int light = 0, all = 0;
        for (int y = b.top + 3; y < b.bottom - 3; ++y)
            for (int x = b.left + 3; x < b.right - 3; ++x, ++all) {
                const TColor32 c = img.Pixel(x, y);
                if (((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0) ++light;
            }
        return all ? static_cast<double>(light) / all : 0;
    }
    // Which of Texts the popup shows in Box (white Tahoma of Size over the band): each is drawn over
    // the band's own colours (taken row by row just left of Box) and compared with the screen; the
    // index of the one with the fewest differing pixels.
    static size_t TextShown(const TBitmap32& img, const RECT& box, int size, unsigned style, unsigned format,
                            const std::vector<std::wstring>& texts)
    {
        TFont f;
        f.SetName(L"Tahoma");
        f.SetSize(size);
        f.SetColor(clWhite);
        f.SetStyle(style);
        const int w = box.right - box.left, h = box.bottom - box.top;
        size_t best = texts.size();
        int bestDiff = 0;
        for (size_t i = 0; i < texts.size(); ++i) {
            TBitmap32 pic(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) pic.SetPixel(x, y, img.Pixel(box.left - 2, box.top + y) | 0xFF000000u);
            kelm::DrawTextOnBmp32(pic, &f, RECT{0, 0, w, h}, texts[i], format);
            int diff = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const TColor32 a = pic.Pixel(x, y), b = img.Pixel(box.left + x, box.top + y);
                    for (int sh : {0, 8, 16})
                        if (std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)) > 40) {
                            ++diff;
                            break;
                        }
                }
            if (best == texts.size() || diff < bestDiff) {
                best = i;
                bestDiff = diff;
            }
        }
        return best;
    }
    // The band's title and figure as the screen shows them: the indexes of the matching texts
    // among {"CPU Usage", "Memory usage"} and {cpu load, memory load}.
    std::pair<size_t, size_t> BandShown(uMonitorPopup::TfrmMonitorPopup* popup) const
    {
        const TBitmap32 img = GrabPopup(popup);
        const RECT R = popup->MemoryPanel()->GetRootRect();
        const int m = uMonitorPopup::TfrmMemoryProcList::kBandHeight / 2;
        const size_t title = TextShown(img, RECT{R.left + 14, R.top + 8, R.right - 10, R.top + 26}, 9, fsBold,
                                       kelm::tfLeft | kelm::tfSingleLine | kelm::tfEndEllipsis, {L"CPU Usage", L"Memory usage"});
        const size_t figure = TextShown(img, RECT{R.left + 30, R.top + m - 35, R.left + 90, R.top + m + 25}, 33, 0,
                                        kelm::tfRight | kelm::tfVCenter | kelm::tfSingleLine,
                                        {std::to_wstring(cpuLoad), std::to_wstring(memLoad)});
        return {title, figure};
    }
    uSoftUtils::TProcessList procs;
    int memLoad = 60;
    int cpuLoad = 23;
    bool watchingProcesses = false;   // what the popup last asked of the sampler
};

TEST_F(TrayPopup, SpeedupEndsATickedDummyAndNeverTheTray) {
    const std::wstring log = dir.File(L"victim.log");
    HANDLE victim = StartPeer(L"listen TFrmTrayTestVictim \"" + log + L"\" 120");
    ASSERT_NE(victim, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return ReadLog(log).find("ready") != std::string::npos; }, 20000));
    auto own = Item(GetCurrentProcessId(), L"test_tray.exe", 900u << 20, 9);
    auto dummy = Item(GetProcessId(victim), L"ProtocolPeer.exe", 5u << 20, 1);
    dummy->Handle = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, dummy->ProcessId);
    procs = {own, dummy, Item(4242, L"explorer.exe", 40u << 20, 2), Item(4343, L"notepad.exe", 2u << 20, 0)};
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    procs[2]->ImagePath = std::wstring(windows) + L"\\explorer.exe";
    procs[3]->ImagePath = std::wstring(windows) + L"\\notepad.exe";
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=200\r\nShowTipS=4\r\n");
    Make();
    testinput::Click(*form->FloatWindow(), POINT{20, form->FloatWindow()->Height() / 2});
    auto* popup = form->Popup();
    ASSERT_NE(popup, nullptr);
    // The popup's once-a-second rebuild is held, so what the screen shows is what opening and the
    // click drew.
    popup->tmr1->SetEnabled(false);
    auto* panel = popup->MemoryPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->Rows.size(), 3u);
    kelmtest::Pump(150);
    EXPECT_GT(SpeedupFaceShown(popup), 0.6) << "the Speedup button shows as soon as the popup opens";
    EXPECT_EQ(BandShown(popup), (std::pair<size_t, size_t>{1, 1})) << "the memory list is titled and counted by memory";
    EXPECT_EQ(panel->Rows[0].Name, L"explorer.exe");
    for (auto& r : panel->Rows) EXPECT_NE(r.Item->ProcessId, GetCurrentProcessId());
    RECT pr{};
    GetWindowRect(popup->Handle(), &pr);
    EXPECT_EQ(pr.right - pr.left, 250);
    EXPECT_EQ(pr.bottom - pr.top, (3 + 1) * 25 + 133 + 12);
    int row = -1;
    for (size_t i = 0; i < panel->Rows.size(); ++i)
        if (panel->Rows[i].Item == dummy) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    // A click inside the row's tick box ticks it.
    const RECT box = panel->TickBox(row);
    testinput::Click(*panel, POINT{box.left + 4, box.top + 4});
    EXPECT_TRUE(panel->Rows[static_cast<size_t>(row)].Ticked);
    kelmtest::Pump(150);
    EXPECT_GT(SpeedupFaceShown(popup), 0.6) << "ticking a row keeps the Speedup button on screen";
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{pr.left - 10, pr.top - 10, pr.right + 10, pr.bottom + 10}), L"tray_popup_memory.png");

    testinput::Click(*panel->btnSpeedup);
    EXPECT_EQ(WaitForSingleObject(victim, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(panel->tmrSpeedup->Interval(), 15u);   // 1500 / (60 + 40)
    EXPECT_EQ(panel->Released, (std::int64_t{5} << 20) + (std::int64_t{3} << 20));
    EXPECT_FALSE(panel->btnSpeedup->Enabled());
    // The count goes 60 ... 0 ... 40, then the message with the released amount.
    // The timer runs from the click on: the ticks it made before it is held count too.
    panel->tmrSpeedup->SetEnabled(false);
    int ticks = 60 - panel->AniValue;
    ASSERT_GE(ticks, 0);
    panel->tmrSpeedup->SetEnabled(true);
    while (panel->tmrSpeedup->Enabled() && ticks < 200) {
        panel->SpeedupTick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 100);
    EXPECT_TRUE(panel->tmrShowMsg->Enabled());
    EXPECT_TRUE(panel->btnSpeedup->Enabled());
    popup->Show();
    kelmtest::Pump(150);
    GetWindowRect(popup->Handle(), &pr);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{pr.left - 10, pr.top - 10, pr.right + 10, pr.bottom + 10}), L"tray_popup_released.png");
    CloseHandle(victim);
    // The tray itself is still here.
    EXPECT_TRUE(IsWindow(form->Handle()));
}

// The floating window, its menu and the monitor popup over a light and over a dark desktop: a
// window covering the screen in that colour stands behind them; the pictures go to the results,
// and the pixels just outside each window show the desktop's colour (no dark fringe on a light
// desktop, no light one on a dark desktop).
TEST_F(TrayPopup, TheFloatWindowAndThePopupsOverALightAndADarkDesktop) {
    procs = {Item(100, L"busy.exe", 1u << 20, 35.4f), Item(101, L"idle.exe", 9u << 20, 0.2f)};
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=200\r\nShowTipS=128\r\n");
    Make();
    struct Desk { const wchar_t* name; TColor colour; };
    for (const Desk& d : {Desk{L"light", TColor(0xF0F0F0)}, Desk{L"dark", TColor(0x202020)}}) {
        // A plain window painted by its class brush in the desktop's colour, below every other.
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(d.colour));
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = brush;
        const std::wstring cls = std::wstring(L"TCorvaneTestDesktop") + d.name;
        wc.lpszClassName = cls.c_str();
        RegisterClassW(&wc);
        HWND desk = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, cls.c_str(), L"", WS_POPUP | WS_VISIBLE, 0, 0,
                                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(desk, nullptr);
        SetWindowPos(desk, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        UpdateWindow(desk);
        auto* f = form->FloatWindow();
        f->SetBounds(300, 200, f->Width(), f->Height());
        // The floating window stays above ordinary windows, as over the user's desktop; it was shown
        // before the backdrop came, so it is put back on top of it as staying on top does.
        SetWindowPos(f->Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        f->Tick();
        kelmtest::Pump(300);
        const std::wstring tag = d.name;
        auto shot = [&](HWND w, const std::wstring& name) {
            RECT r{};
            GetWindowRect(w, &r);
            const TBitmap32 img = kelmtest::GrabScreen(RECT{r.left - 12, r.top - 12, r.right + 12, r.bottom + 12});
            kelmtest::SaveResult(img, name);
            // The window is above the backdrop: the point at its centre is its own, and the screen
            // shows something else than the desktop's colour over a good part of its middle row (the
            // floating window's balloon area, left of its bar, is empty until a balloon shows).
            const POINT mid{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            EXPECT_EQ(GetAncestor(WindowFromPoint(mid), GA_ROOT), w) << classlib::WideToUtf8(name);
            int own = 0;
            for (int x = 12; x < img.Width() - 12; ++x)
                if ((img.Pixel(x, img.Height() / 2) | 0xFF000000u) != (classlib::Color32(d.colour) | 0xFF000000u)) ++own;
            EXPECT_GT(own, (img.Width() - 24) / 4) << classlib::WideToUtf8(name) << ": the window shows over the backdrop";
            // The desktop shows around the window.
            const TColor32 want = classlib::Color32(d.colour) | 0xFF000000u;
            EXPECT_EQ(img.Pixel(2, 2) | 0xFF000000u, want) << classlib::WideToUtf8(name);
            EXPECT_EQ(img.Pixel(img.Width() - 3, img.Height() - 3) | 0xFF000000u, want) << classlib::WideToUtf8(name);
        };
        shot(f->Handle(), L"tray_float_on_" + tag + L"_desktop.png");
        testinput::Click(*f, POINT{20, f->Height() / 2});
        auto* popup = form->Popup();
        ASSERT_NE(popup, nullptr);
        kelmtest::Pump(200);
        shot(popup->Handle(), L"tray_popup_on_" + tag + L"_desktop.png");
        popup->Close();
        kelmtest::Pump(50);
        SetCursorPos(600, 420);
        PostIcon(WM_RBUTTONDOWN);
        PostIcon(WM_RBUTTONUP);
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return form->dpmn->Shown(); }, 30000));
        kelmtest::Pump(200);
        shot(form->dpmn->Level(0).Form->Handle(), L"tray_icon_menu_on_" + tag + L"_desktop.png");
        form->dpmn->CloseMenu(true);
        kelmtest::Pump(50);
        DestroyWindow(desk);
        UnregisterClassW(cls.c_str(), GetModuleHandleW(nullptr));
        DeleteObject(brush);
    }
}

TEST_F(TrayPopup, TheCpuAndTemperaturePanels) {
    procs = {Item(100, L"busy.exe", 1u << 20, 35.4f), Item(101, L"idle.exe", 9u << 20, 0.2f)};
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=200\r\nShowTipS=128\r\n");
    Make();
    testinput::Click(*form->FloatWindow(), POINT{20, form->FloatWindow()->Height() / 2});
    auto* popup = form->Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->DockedKind(), 128);
    ASSERT_EQ(popup->MemoryPanel()->Rows.size(), 2u);
    EXPECT_EQ(popup->MemoryPanel()->Rows[0].Value, L"35.4%");
    EXPECT_FALSE(popup->MemoryPanel()->btnSpeedup->Visible());
    popup->tmr1->SetEnabled(false);
    RECT pr{};
    GetWindowRect(popup->Handle(), &pr);
    kelmtest::Pump(150);
    // The processor list is titled by the processor usage and shows the processor load.
    EXPECT_EQ(BandShown(popup), (std::pair<size_t, size_t>{0, 0}));
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{pr.left - 10, pr.top - 10, pr.right + 10, pr.bottom + 10}), L"tray_popup_cpu.png");
    // Before the sampler's first round there is no processor load: a dash, not a made-up 0.
    cpuLoad = -1;
    popup->Rebuild();
    kelmtest::Pump(100);
    {
        const RECT R = popup->MemoryPanel()->GetRootRect();
        const int m = uMonitorPopup::TfrmMemoryProcList::kBandHeight / 2;
        EXPECT_EQ(TextShown(GrabPopup(popup), RECT{R.left + 30, R.top + m - 35, R.left + 90, R.top + m + 25}, 33, 0,
                            kelm::tfRight | kelm::tfVCenter | kelm::tfSingleLine, {L"-", L"0", L"-1"}),
                  0u);
    }
    popup->Close();

    // The temperature panel (the floating window shows the CPU temperature): CPU, board and
    // graphics listed, no disk; the CPU box ticked.
    TrayConfig::Config().ShowTipS = 32;
    testinput::Click(*form->FloatWindow(), POINT{20, form->FloatWindow()->Height() / 2});
    ASSERT_TRUE(popup->Visible());
    EXPECT_EQ(popup->DockedKind(), 32);
    auto* temp = popup->TempPanel();
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->Kinds, (std::vector<int>{32, 16, 64}));
    EXPECT_TRUE(temp->ckbxCPU->Checked());
    EXPECT_FALSE(temp->ckbxHd->Visible());
    EXPECT_FALSE(popup->MemoryPanel()->Visible());
    GetWindowRect(popup->Handle(), &pr);
    EXPECT_EQ(pr.bottom - pr.top, 50 * 3 + 41 + 10 + 12);
    kelmtest::Pump(150);
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{pr.left - 10, pr.top - 10, pr.right + 10, pr.bottom + 10}), L"tray_popup_temperature.png");
    // Picking the graphics card makes it the floating window's reading, saved.
    testinput::Click(*temp->ckbxGPU, POINT{4, 4});
    EXPECT_EQ(TrayConfig::Config().ShowTipS, 64);
    EXPECT_FALSE(temp->ckbxCPU->Checked());
    EXPECT_EQ(TMemIniFile(dir.File(L"config_tray.ini")).ReadString(L"General", L"ShowTipS", L""), L"64");
    // A kind without a panel shows nothing.
    EXPECT_EQ(popup->ShowPanel(5), -1);
}

// The popup opened by a click on the floating window has the keyboard and goes with Esc as it goes
// when another window takes the front (Esc did nothing: only a click on another window closed it).
TEST_F(TrayPopup, ThePopupClosesWithEsc) {
    procs = {Item(100, L"busy.exe", 1u << 20, 35.4f)};
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=200\r\nShowTipS=128\r\n");
    Make();
    auto* f = form->FloatWindow();
    for (int round = 0; round < 2; ++round) {
        testinput::Click(*f, POINT{20, f->Height() / 2});
        auto* popup = form->Popup();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Visible()) << round;
        HWND focus = GetFocus();
        ASSERT_TRUE(focus == popup->Handle() || IsChild(popup->Handle(), focus)) << round << ": the popup has the keyboard";
        if (round == 0) {
            RECT r{};
            GetWindowRect(popup->Handle(), &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), L"tray_popup_before_esc.png");
        }
        EXPECT_TRUE(watchingProcesses) << round << ": the sampler lists the processes while the popup shows them";
        testinput::Key(VK_ESCAPE);
        EXPECT_FALSE(popup->Visible()) << round << ": Esc closes the popup";
        EXPECT_FALSE(popup->tmr1->Enabled()) << round;
        EXPECT_FALSE(watchingProcesses) << round << ": and no longer once it is closed";
    }
}

// The popup goes away as soon as it or the program loses activation: a real click on another
// window of the program, or on another program's window, closes it; a click inside it does not.
TEST_F(TrayPopup, ThePopupClosesWhenTheUserClicksAnotherWindow) {
    procs = {Item(100, L"busy.exe", 1u << 20, 35.4f)};
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=200\r\nShowTipS=128\r\n");
    Make();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = L"TCorvaneTestOtherWindow";
    RegisterClassW(&wc);
    HWND own = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 20, 20, 160, 90, nullptr, nullptr,
                               wc.hInstance, nullptr);
    ASSERT_NE(own, nullptr);
    // Another program's window below it.
    const std::wstring log = dir.File(L"other.log");
    HANDLE peer = StartPeer(L"listen TCorvaneTestOtherProgram \"" + log + L"\" 120 20 200 160 90");
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return ReadLog(log).find("ready") != std::string::npos; }, 20000));
    HWND foreign = FindWindowW(L"TCorvaneTestOtherProgram", nullptr);
    ASSERT_NE(foreign, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return IsWindowVisible(foreign) != 0; }, 20000));
    struct Case { const char* what; HWND window; POINT at; };
    const Case cases[] = {{"a window of the program", own, {100, 60}}, {"another program's window", foreign, {100, 240}}};
    auto* f = form->FloatWindow();
    for (const Case& k : cases) {
        testinput::Click(*f, POINT{20, f->Height() / 2});
        auto* popup = form->Popup();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(popup->Visible()) << k.what;
        ASSERT_EQ(GetForegroundWindow(), popup->Handle()) << k.what << ": the popup is active once shown";
        ASSERT_EQ(GetAncestor(WindowFromPoint(k.at), GA_ROOT), k.window) << k.what << " is in sight where it is clicked";
        RECT pr{};
        GetWindowRect(popup->Handle(), &pr);
        testinput::SystemClick(POINT{(pr.left + pr.right) / 2, pr.bottom - 6});
        EXPECT_TRUE(popup->Visible()) << k.what << ": a click inside keeps it";

        testinput::SystemClick(k.at);
        // This thread's active window, or for another program's window the system's foreground one,
        // whose change reaches this program through the system: waited for.
        auto activated = [&] { return (k.window == own ? GetActiveWindow() : GetForegroundWindow()) == k.window; };
        EXPECT_TRUE(kelmtest::PumpUntil(activated, 20000)) << k.what << ": the click activated it";
        EXPECT_TRUE(kelmtest::PumpUntil([&] { return !popup->Visible(); }, 20000)) << k.what << ": the popup closed";
        EXPECT_FALSE(popup->tmr1->Enabled()) << k.what;
    }
    PostMessageW(foreign, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(peer, 20000), WAIT_OBJECT_0);
    CloseHandle(peer);
    DestroyWindow(own);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace

// The automatic freeing's switch and threshold lie in the data folder, which any process of the user
// writes: its trim runs only with the user's own rights, and not at all where those cannot be had (the
// memory readings around the trim show whether it ran).
TEST_F(TrayMain, TheAutomaticFreeingRunsOnlyWithTheUsersRights) {
    Make();
    TrayConfig::Config().AutoOp = true;
    TrayConfig::Config().MemValue = 0;
    ASSERT_GT(uSoftUtils::GetMemoryLoad(), 0u) << "precondition: some memory is in use";
    int readings = 0;
    TrayMemory::SetAvailReader([&readings] {
        ++readings;
        return std::uint64_t{1} << 30;
    });
    struct Reset {
        ~Reset() { TrayMemory::SetAvailReader(nullptr); }
    } reset;
    for (const bool userRights : {false, true}) {
        SCOPED_TRACE(userRights ? "the user's rights had" : "the user's rights not had");
        readings = 0;
        testsupport::ScopedUserRights user(userRights);
        form->tmr5->Fire();
        EXPECT_EQ(user.Asked, 1);
        EXPECT_EQ(readings, userRights ? 2 : 0);
    }
}

// The floating window keeps its eight pictures as PNG pictures in its image storage, each as it was
// made, and draws its card from there: a picture put into the storage is the one drawn.
TEST_F(TrayMain, TheFloatWindowsPicturesComeFromItsImageStorage) {
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    const classlib::TBitmap32 made[8] = {TrayArt::Card(0),           TrayArt::Balloon(42),       TrayArt::Thermometer(),
                                         TrayArt::ThermometerFill(0), TrayArt::ThermometerFill(1), TrayArt::ThermometerFill(2),
                                         TrayArt::Card(1),           TrayArt::Card(2)};
    ASSERT_EQ(f->is1->Images.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const kelm::TKlImageItem& item = *f->is1->Images.GetItem(i);
        EXPECT_EQ(item.Format(), kelm::KelPNG);
        ASSERT_EQ(item.Width(), made[i].Width());
        ASSERT_EQ(item.Height(), made[i].Height());
        int differing = 0;
        for (int y = 0; y < made[i].Height(); ++y)
            for (int x = 0; x < made[i].Width(); ++x)
                if (item.Picture().Pixels().Pixel(x, y) != made[i].Pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << "the stored picture is the one made";
    }
    load = 30;
    f->Tick();
    kelmtest::Pump(100);
    const classlib::TBitmap32& buf = *f->dfrm1->BackBuffer;
    const POINT cardPoint{buf.Width() - 6, buf.Height() / 2};
    const classlib::TColor32 drawn = buf.Pixel(cardPoint.x, cardPoint.y);
    // Another picture in the card's place of the storage is drawn instead.
    classlib::TBitmap32 solid(94, 54);
    solid.Clear(0xFFFF00FFu);
    classlib::TPngImage png;
    png.AssignFrom(solid);
    classlib::TPicture picture;
    picture.SetPng(png);
    f->is1->Images.GetItem(0)->SetPicture(picture);
    // The float draws again when a reading changes.
    load = 31;
    f->Tick();
    kelmtest::Pump(100);
    EXPECT_EQ(f->dfrm1->BackBuffer->Pixel(cardPoint.x, cardPoint.y) & 0xFFFFFFu, 0xFF00FFu);
    EXPECT_NE(drawn & 0xFFFFFFu, 0xFF00FFu);
}

// The freed-memory balloon is the balloon picture of the storage widened to its width: its left
// twenty columns at the left end, its ten middle columns repeated in their order up to its right
// part, which ends the balloon under the bar. A picture put into the storage is the one drawn.
TEST_F(TrayMain, TheFreedMemoryBalloonIsTheStoredBalloonWidened) {
    dir.WriteBytes(L"config_tray.ini", "[General]\r\nFloatX=300\r\nFloatY=300\r\n");
    Make();
    auto* f = form->FloatWindow();
    ASSERT_NE(f, nullptr);
    auto colourOf = [](int column) -> classlib::TColor32 {
        if (column < 20) return 0xFFC00000u;
        if (column < 30) return 0xFF000000u | static_cast<classlib::TColor32>(100 + (column - 20) * 15) << 8;
        return 0xFF0000C0u;
    };
    classlib::TBitmap32 marked(42, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 42; ++x) marked.SetPixel(x, y, colourOf(x));
    classlib::TPngImage png;
    png.AssignFrom(marked);
    classlib::TPicture picture;
    picture.SetPng(png);
    f->is1->Images.GetItem(1)->SetPicture(picture);
    load = 30;
    f->Tick();
    testinput::Click(*f->dprgrsxp1);
    ASSERT_TRUE(f->tmr2->Enabled()) << "the click on the bar freed memory";
    f->tmr2->SetEnabled(false);
    for (int i = 0; i < 40; ++i) f->BalloonTick();
    const int msg = f->MsgWidth(), barLeft = f->BarLeft();
    ASSERT_GT(msg, 30);
    // Left of the bar, on a row above the words: column c of the balloon shows the left part, then
    // the middle columns one after the other.
    const classlib::TBitmap32& buf = *f->dfrm1->BackBuffer;
    const int left = barLeft - msg;
    int differing = 0;
    for (int x = left; x < barLeft; ++x) {
        const int c = x - left;
        const classlib::TColor32 want = colourOf(c < 20 ? c : 20 + (c - 20) % 10);
        if ((buf.Pixel(x, 21) & 0xFFFFFFu) != (want & 0xFFFFFFu)) ++differing;
    }
    EXPECT_EQ(differing, 0) << "of " << msg << " columns";
    // Its right part, under the bar, ends it.
    const classlib::TBitmap32 wide = f->WidenedBalloon(msg + 28);
    ASSERT_EQ(wide.Width(), msg + 28);
    for (int x = msg + 28 - 12; x < msg + 28; ++x) EXPECT_EQ(wide.Pixel(x, 21), 0xFF0000C0u) << x;
    kelmtest::Pump(100);
    const RECT r = FloatRect();
    kelmtest::SaveResult(kelmtest::GrabScreen(RECT{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10}),
                         L"tray_float_balloon_stored.png");
    while (f->MsgWidth() > 0 || f->StepCount() < f->BarLeft() / 30 + 109) f->BalloonTick();
}
