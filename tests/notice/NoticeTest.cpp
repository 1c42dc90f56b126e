// The daily cleanup notice: its scan over planted junk and traces with the user's exclusions, the
// totals it shows, the hand-over to the main program both ways, "Never Show Again" and the next
// start, the idle and full-screen waits (through injected load and screen tests, so nothing waits
// minutes), the single instance, and the real program ending at once when the check is off.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/MainSettings.h"
#include "app/SystemWork.h"
#include "app/home/uHome.h"
#include "app/home/uPCExam.h"
#include "app/shell/PageFrame.h"
#include "classlib/DateUtils.h"
#include "classlib/OsFacts.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/ExamHelper.h"
#include "engines/OptUtility.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "notice/RunOnce.h"
#include "notice/UBrisaMain.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "public/ProductPicture.h"
#include "system/uChangeRecords.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/support/ProgramStarts.h"
#include "tests/support/AdminOnlyFolder.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ListeningPeer.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace UBrisaMain;
using testsupport::TempDir;

namespace {

std::wstring TestsFolder() { return GetModuleFolder(); }

// A rule text of three roots: junk (*.tmp below junk\), traces (*.txt below trace\) and cookies
// (*.ck below cookie\, which never counts).
std::wstring RuleText(const TempDir& dir) {
    std::wstring t;
    t += L"[Root0]\nName=J\nType=Trash\n[J0]\nTranName=JunkTmp\nDefaultName=JunkTmp\nItem0=File|" + dir.File(L"junk") +
         L"|(Filter=*.tmp)(FindInSubFolder=1)\n";
    t += L"[Root1]\nName=T\nType=Trace\n[T0]\nTranName=TraceTxt\nDefaultName=TraceTxt\nItem0=File|" + dir.File(L"trace") +
         L"|(Filter=*.txt)\n";
    t += L"[Root2]\nName=C\nType=Cookies\n[C0]\nTranName=Ck\nDefaultName=Ck\nItem0=File|" + dir.File(L"cookie") +
         L"|(Filter=*.ck)\n";
    return t;
}

class Notice : public ::testing::Test {
protected:
    void SetUp() override {
        prog = dir.Path() + L"\\prog\\";
        appData = dir.File(L"appdata");
        ForceDirectories(prog + L"Languages");
        ForceDirectories(appData);
        for (const wchar_t* f : {L"junk", L"junk\\sub", L"trace", L"cookie"}) ForceDirectories(dir.File(f));
        ASSERT_TRUE(CopyFileW((TestsFolder() + L"bin\\Languages\\English.ini").c_str(),
                              (prog + L"Languages\\English.ini").c_str(), FALSE))
            << "the programs and their language files are copied beside the tests";
        WriteConfig("[General]\r\nLanguage=English\r\nBootStartup=1\r\n");
    }
    void TearDown() override { delete form; }

    void WriteConfig(const std::string& text) {
        HANDLE h = CreateFileW((prog + L"config.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
        CloseHandle(h);
    }

    TNoticeEnv Env() {
        TNoticeEnv env;
        env.ExeFolder = prog;
        env.AppDataFolder = appData;
        env.RuleText = [this] { return RuleText(dir); };
        env.CpuLoad = [this] { return load; };
        env.FullScreen = [this] { return fullScreen; };
        env.Launch = [this](const std::wstring& exe, const std::wstring& params) {
            launched.push_back(exe + L"|" + params);
            return true;
        };
        env.End = [this] { ++ends; };
        env.SlideInterval = 10;
        // Default: the notice's own finding of the main program of its folder.
        if (findMain) env.FindMainWindow = findMain;
        return env;
    }

    // Junk: 1000 + 2500 bytes counted; a file and a folder the user excluded, and a .log, not.
    void PlantJunk() {
        dir.WriteFile(L"junk\\a.tmp", 1000);
        dir.WriteFile(L"junk\\b.tmp", 2500);
        dir.WriteFile(L"junk\\c.log", 4000);
        dir.WriteFile(L"junk\\keep.tmp", 700);
        dir.WriteFile(L"junk\\sub\\kept.tmp", 900);
        for (int i = 0; i < 3; ++i) dir.WriteFile(L"trace\\t" + std::to_wstring(i) + L".txt", 10);
        dir.WriteFile(L"cookie\\x.ck", 5000);
        // Far more than 500 exclusions: the ones that matter come last.
        TStringList lines;
        for (int i = 0; i < 600; ++i) lines.Add(L"Type=*.unused" + std::to_wstring(i));
        lines.Add(L"File=" + dir.File(L"junk\\keep.tmp"));
        lines.Add(L"Folder=" + dir.File(L"junk\\sub") + L"\\");
        lines.Add(L"Cookie=example.org");
        ASSERT_TRUE(lines.SaveToFile(prog + L"exclusions.dat", true));
    }

    TFrmCleanupHint* Run() {
        form = new TFrmCleanupHint(Env());
        form->Start();
        return form;
    }
    bool WaitShown() {
        return kelmtest::PumpUntil([this] { return form->State() == TFrmCleanupHint::TState::Shown; }, 10000);
    }
    static POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // "Clean Now": the left part of the split button.
    void ClickCleanNow() { testinput::Click(*form->btnclean, Middle(form->btnclean->LeftPart())); }
    // An item of the menu that the button's arrow part opens.
    void PickButtonMenu(const std::wstring& name) {
        testinput::Click(*form->btnclean, Middle(form->btnclean->RightPart()));
        ASSERT_TRUE(form->pmbtn->Shown()) << "the arrow part opens the menu";
        ASSERT_TRUE(testinput::ClickMenuItem(*form->pmbtn, name));
    }

    TempDir dir;
    std::wstring prog, appData;
    // The main window as a test gives it, in place of the notice's own finding.
    std::function<HWND()> findMain;
    int load = 0;
    bool fullScreen = false;
    int ends = 0;
    std::vector<std::wstring> launched;
    TFrmCleanupHint* form = nullptr;
};

TEST_F(Notice, PlantedJunkSlidesInTheNoticeWithTheTotalsTheExclusionsLeave) {
    PlantJunk();
    Run();
    EXPECT_GE(form->Exclusions().Count(), 602) << "every exclusion of the file is handed to the engine";
    EXPECT_TRUE(form->KeptCookies().IndexOf(L"example.org") >= 0);
    EXPECT_EQ(form->Totals().TrashBytes, 3500);
    EXPECT_EQ(form->Totals().TraceCount, 3);
    EXPECT_EQ(form->TrashLine(), L" " + FormatByteSize(3500) + L" trash files have been found.");
    EXPECT_EQ(form->TraceLine(), L" 3 items of traces have been found.");
    ASSERT_TRUE(WaitShown());
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    RECT r{};
    GetWindowRect(form->Handle(), &r);
    const RECT rest = form->RestingBounds();
    EXPECT_EQ(r.left, rest.left);
    EXPECT_EQ(r.top, rest.top);
    EXPECT_EQ(r.right - r.left, TFrmCleanupHint::kWidth);
    EXPECT_EQ(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_APPWINDOW, 0) << "no taskbar button";
    EXPECT_EQ(ends, 0);
    kelmtest::Pump(300);
    const TBitmap32 shot = kelmtest::GrabScreen(r);
    EXPECT_TRUE(kelmtest::HasContent(shot));
    EXPECT_FALSE(kelmtest::SaveResult(shot, L"notice_screen.png").empty());
    kelmtest::SaveResult(*form->KelmForm1->BackBuffer, L"notice_buffer.png");
    // The menu: Remind Later (ticked) and Never Show Again.
    ASSERT_EQ(form->pmbtn->GetCount(), 2);
    EXPECT_EQ(form->pmbtn->GetItem(0)->Caption(), L"Remind Later");
    EXPECT_TRUE(form->pmbtn->GetItem(0)->Checked);
    EXPECT_EQ(form->pmbtn->GetItem(1)->Caption(), L"Never Show Again");
    EXPECT_EQ(form->btnclean->Caption(), L"Clean Now");
    // Nothing was removed by the scan.
    EXPECT_TRUE(FileExists(dir.File(L"junk\\a.tmp")));
}

// The notice slides in after every scan, whatever was found: nothing at all reads "0 Bytes" and 0,
// under a headline that says nothing was found (not that the computer makes junk).
// The thresholds the settings page shows ([Brisa] of config.ini) change nothing, however high.
TEST_F(Notice, TheNoticeShowsWhateverWasFound) {
    const std::wstring junk = L"Your computer hard working to create many of junk files for you.";
    const std::wstring none = L"No junk files or traces were found on your computer.";
    struct Case {
        const char* name;
        const char* brisa;         // the [Brisa] lines
        int junkBytes, traces;     // planted
        const std::wstring& headline;
        const wchar_t* shot;
    };
    const Case cases[] = {
        {"nothing found", "", 0, 0, none, L"notice_nothing_found.png"},
        {"junk only, below a threshold of 500 MB", "TrashSize=500\r\nTraceSize=1000\r\n", 3500, 0, junk,
         L"notice_junk_found.png"},
        {"traces only", "TrashSize=0\r\nTraceSize=0\r\n", 0, 3, junk, nullptr},
        {"one trace", "TrashSize=0\r\nTraceSize=0\r\n", 0, 1, junk, nullptr},
        {"both, thresholds unreadable", "TrashSize=lots\r\nTraceSize=-4\r\n", 1100000, 3, junk, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const wchar_t* f : {L"junk\\a.tmp", L"trace\\t0.txt", L"trace\\t1.txt", L"trace\\t2.txt"})
            DeleteFileW(dir.File(f).c_str());
        dir.WriteFile(L"junk\\c.log", 4000);   // nothing the rules take
        dir.WriteFile(L"cookie\\x.ck", 5000);  // cookies do not count
        if (c.junkBytes) dir.WriteFile(L"junk\\a.tmp", c.junkBytes);
        for (int i = 0; i < c.traces; ++i) dir.WriteFile(L"trace\\t" + std::to_wstring(i) + L".txt", 10);
        WriteConfig(std::string("[General]\r\nLanguage=English\r\nBootStartup=1\r\n") +
                    (*c.brisa ? std::string("[Brisa]\r\n") + c.brisa : std::string()));
        delete form;
        form = nullptr;
        ends = 0;
        Run();
        EXPECT_EQ(form->Totals().TrashBytes, c.junkBytes);
        EXPECT_EQ(form->Totals().TraceCount, c.traces);
        EXPECT_EQ(form->TrashLine(), L" " + FormatByteSize(c.junkBytes) + L" trash files have been found.");
        EXPECT_EQ(form->TraceLine(), c.traces == 1 ? L" 1 item of traces has been found."
                                                   : L" " + std::to_wstring(c.traces) + L" items of traces have been found.");
        EXPECT_EQ(form->lblinfo->Caption(), c.headline);
        ASSERT_TRUE(WaitShown());
        EXPECT_TRUE(IsWindowVisible(form->Handle()));
        EXPECT_EQ(ends, 0);
        if (c.shot) {
            kelmtest::Pump(300);
            RECT r{};
            GetWindowRect(form->Handle(), &r);
            const TBitmap32 shot = kelmtest::GrabScreen(r);
            EXPECT_TRUE(kelmtest::HasContent(shot));
            EXPECT_FALSE(kelmtest::SaveResult(shot, c.shot).empty());
        }
        form->RemindLater();
    }
    EXPECT_EQ(FormatByteSize(0), L"0 Bytes");
    // The end writes the daily check and leaves the settings page's values as they are.
    delete form;
    form = nullptr;
    const TMemIniFile ini(prog + L"config.ini");
    EXPECT_EQ(ini.ReadString(L"Brisa", L"TrashSize", L""), L"lots");
    EXPECT_EQ(ini.ReadString(L"General", L"BrisaCheck", L""), L"1");
}

// The checkup goes to the main program of the notice's folder (the stand-in copied there under the
// main program's name, in another process); another program's window of the main window's class,
// which any process of the desktop may show, is told nothing.
TEST_F(Notice, CleanNowPostsTheCheckupToTheRunningMainWindow) {
    PlantJunk();
    testsupport::ListeningPeer foreign(msg::kMainWindowClass, dir.File(L"foreign.log"));
    testsupport::ListeningPeer main(msg::kMainWindowClass, dir.File(L"peer.log"), prog + L"Corvane.exe");
    ASSERT_NE(foreign.Window(), nullptr);
    ASSERT_NE(main.Window(), nullptr);
    Run();
    ASSERT_TRUE(WaitShown());
    ClickCleanNow();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::Ended);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(launched.empty()) << "the running main program is not started again";
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    EXPECT_EQ(main.Settled(), "2029 0 0\n");
    EXPECT_EQ(foreign.Settled(), "") << "the other program's window was told nothing";
}

// Another program's window of the main window's class alone: the main program is started.
TEST_F(Notice, AnotherProgramsWindowOfTheMainWindowsClassIsNotTheMainProgram) {
    PlantJunk();
    testsupport::ListeningPeer foreign(msg::kMainWindowClass, dir.File(L"foreign.log"));
    ASSERT_NE(foreign.Window(), nullptr);
    Run();
    ASSERT_TRUE(WaitShown());
    ClickCleanNow();
    EXPECT_EQ(launched, std::vector<std::wstring>{prog + L"Corvane.exe|-c"});
    EXPECT_EQ(foreign.Settled(), "");
}

TEST_F(Notice, CleanNowStartsTheMainProgramWhenItDoesNotRun) {
    ASSERT_EQ(FindWindowW(msg::kMainWindowClass, nullptr), nullptr);
    PlantJunk();
    Run();
    ASSERT_TRUE(WaitShown());
    ClickCleanNow();
    EXPECT_EQ(launched, std::vector<std::wstring>{prog + L"Corvane.exe|-c"});
    EXPECT_EQ(ends, 1);
}

// The notice's own way of starting the main program: CreateProcess on its full path, the argument
// quoted; a handler the user planted for program files is never reached.
TEST_F(Notice, TheMainProgramIsStartedByItsFullPathNotThroughTheUsersClasses) {
    ASSERT_EQ(FindWindowW(msg::kMainWindowClass, nullptr), nullptr);
    testsupport::RecordedProgramStarts starts;
    ASSERT_TRUE(starts.Planted()) << "a handler for program files was there already";
    PlantJunk();
    TNoticeEnv env = Env();
    env.Launch = UBrisaMain::DefaultEnvironment().Launch;
    form = new TFrmCleanupHint(env);
    form->Start();
    ASSERT_TRUE(WaitShown());
    ClickCleanNow();
    const auto made = starts.Starts();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Program, prog + L"Corvane.exe");
    EXPECT_EQ(made[0].CommandLine, L"\"" + prog + L"Corvane.exe\" \"-c\"");
}

TEST_F(Notice, NeverShowAgainSwitchesTheCheckOffAndTheNextStartQuits) {
    PlantJunk();
    Run();
    ASSERT_TRUE(WaitShown());
    // The main program writes its own keys meanwhile; they stay.
    {
        TMemIniFile ini(prog + L"config.ini");
        ini.WriteString(L"General", L"Language", L"English");
        ini.WriteInteger(L"GUI", L"Alpha", 200);
        ASSERT_TRUE(ini.UpdateFile());
    }
    PickButtonMenu(L"PmNever");
    EXPECT_EQ(ends, 1);
    {
        const TMemIniFile ini(prog + L"config.ini");
        EXPECT_EQ(ini.ReadString(L"General", L"BrisaCheck", L""), L"0");
        EXPECT_EQ(ini.ReadInteger(L"GUI", L"Alpha", 0), 200);
        EXPECT_EQ(ini.ReadString(L"General", L"BootStartup", L""), L"1");
        // Where the main program reads it.
        MainSettings::TMainSettings s;
        MainSettings::TLoadContext ctx;
        ctx.ProgramFolder = prog;
        TMemIniFile copy(prog + L"config.ini");
        MainSettings::LoadMainSettings(copy, ctx, s);
        EXPECT_FALSE(s.BrisaCheck);
    }
    delete form;
    form = nullptr;
    ends = 0;
    Run();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::Ended);
    EXPECT_EQ(form->Engine(), nullptr) << "no scan once the check is off";
    EXPECT_EQ(ends, 1);
}

// Remind Later (and the frame's close button) end the notice; the end writes the daily check's
// state and changes no other key.
// The notice rests at the bottom of the work area, where the button's menu has no room below the
// button: it opens upward over the button, its window wholly inside the work area (it was pinned to
// the work area's bottom, its window running past it over the button).
TEST_F(Notice, TheButtonsMenuOpensUpInsideTheWorkArea) {
    PlantJunk();
    Run();
    ASSERT_TRUE(WaitShown());
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    const POINT buttonTop = testinput::ScreenPoint(*form->btnclean, POINT{0, 0});
    const int buttonBottom = buttonTop.y + form->btnclean->Height();
    testinput::Click(*form->btnclean, Middle(form->btnclean->RightPart()));
    ASSERT_TRUE(form->pmbtn->Shown()) << "the arrow part opens the menu";
    const auto& level = form->pmbtn->Level(kelm::TKelmPopupMenu::lvMain);
    ASSERT_NE(level.Form, nullptr);
    ASSERT_GT(buttonBottom + level.Height, work.bottom) << "the menu has no room below the button";
    RECT menu{};
    GetWindowRect(level.Form->Handle(), &menu);
    EXPECT_GE(menu.top, work.top);
    EXPECT_LE(menu.bottom, work.bottom) << "the menu's window runs " << menu.bottom - work.bottom
                                        << " pixels past the work area";
    // Its picture (inside the clear band of its window) ends above the button.
    EXPECT_LE(menu.bottom - form->pmstyle->OutAlphaBox.Bottom, buttonTop.y);
    RECT shown{};
    GetWindowRect(form->Handle(), &shown);
    UnionRect(&shown, &shown, &menu);
    kelmtest::SaveResult(kelmtest::GrabScreen(shown), L"notice_menu_opened_up.png");
    ASSERT_TRUE(testinput::ClickMenuItem(*form->pmbtn, L"PmActive"));
    EXPECT_EQ(ends, 1) << "the menu's item works where it is";
}

TEST_F(Notice, RemindLaterEndsAndWritesOnlyTheDailyCheck) {
    PlantJunk();
    const std::string before = testsupport::ReadBytes(prog + L"config.ini");
    Run();
    ASSERT_TRUE(WaitShown());
    PickButtonMenu(L"PmActive");
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(launched.empty());
    auto checkWritten = [&] {
        const TMemIniFile ini(prog + L"config.ini");
        EXPECT_EQ(ini.ReadString(L"General", L"BrisaCheck", L""), L"1");
        EXPECT_EQ(ini.ReadString(L"General", L"BootStartup", L""), L"1");
        EXPECT_EQ(ini.ReadString(L"General", L"Language", L""), L"English");
    };
    delete form;
    form = nullptr;
    checkWritten();
    // The frame's close button does the same.
    WriteConfig(before);
    ends = 0;
    Run();
    ASSERT_TRUE(WaitShown());
    ASSERT_NE(form->KelmForm1->BtnClose, nullptr);
    EXPECT_EQ(form->KelmForm1->BtnClose->Hint, L"Close");
    testinput::Click(*form->KelmForm1->BtnClose);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::Ended);
    EXPECT_TRUE(launched.empty());
    delete form;
    form = nullptr;
    checkWritten();
}

// Without config.ini anywhere the defaults hold, and the end makes the file in the data folder.
TEST_F(Notice, AMissingConfigIsMadeAtTheEnd) {
    DeleteFileW((prog + L"config.ini").c_str());
    PlantJunk();
    Run();
    const std::wstring config = form->ConfigPath();
    EXPECT_EQ(config, ResolveNoticeDataFolder(prog, appData) + L"config.ini");
    EXPECT_FALSE(FileExists(config));
    ASSERT_TRUE(WaitShown());
    form->RemindLater();
    EXPECT_EQ(ends, 1);
    delete form;
    form = nullptr;
    ASSERT_TRUE(FileExists(config));
    EXPECT_EQ(TMemIniFile(config).ReadString(L"General", L"BrisaCheck", L""), L"1");
}

// The frame shows the third logo picture at its caption's left: the product icon's picture, as the
// notice program carries it (it drew a star of its own beside the icon the taskbar shows).
TEST_F(Notice, TheFrameShowsItsLogo) {
    PlantJunk();
    Run();
    ASSERT_TRUE(WaitShown());
    ASSERT_EQ(form->logs->Images.Count(), 3);
    ASSERT_NE(form->KelmForm1->ImgLogo, nullptr);
    const TBitmap32& logo = *form->KelmForm1->ImgLogo;
    ASSERT_EQ(logo.Width(), TFrmCleanupHint::kLogoSize);
    EXPECT_EQ(logo.Pixel(10, 10), form->logs->Images.GetItem(2)->Bmp.Pixel(10, 10));
    EXPECT_NE(logo.Pixel(10, 3), form->logs->Images.GetItem(0)->Bmp.Pixel(10, 3)) << "the brandings differ";
    EXPECT_EQ(AlphaOf(logo.Pixel(0, 0)), 0) << "rounded corners";
    const RECT lr = form->KelmForm1->LogoRect();
    ASSERT_NE(lr.left, -1);
    const TBitmap32& frame = *form->KelmForm1->BackBuffer;
    // The logo's opaque middle shows on the frame as it is.
    EXPECT_EQ(frame.Pixel(lr.left + 10, lr.top + 3) | 0xFF000000u, logo.Pixel(10, 3) | 0xFF000000u);
    EXPECT_EQ(AlphaOf(logo.Pixel(10, 3)), 255);
    kelmtest::SaveResult(logo, L"notice_logo.png");
    const std::wstring exe = TestsFolder() + L"bin\\VuskBrisa.exe";
    HMODULE program = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << "the notice program lies beside the tests";
    const TBitmap32 icon = ProductPicture::Picture(TFrmCleanupHint::kLogoSize, program);
    FreeLibrary(program);
    int differ = 0;
    for (int y = 0; y < logo.Height(); ++y)
        for (int x = 0; x < logo.Width(); ++x)
            if (logo.Pixel(x, y) != icon.Pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0) << "the logo is not the program's icon";
    RECT wr{};
    GetWindowRect(form->Handle(), &wr);
    kelmtest::SaveResult(kelmtest::GrabScreen(wr), L"notice_with_product_logo.png");
}

TEST_F(Notice, WaitsForAnIdleProcessorAndForNoFullScreenProgram) {
    PlantJunk();
    load = 60;
    Run();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::WaitingIdle);
    EXPECT_TRUE(form->tmr1->Enabled());
    EXPECT_EQ(form->Totals().TrashBytes, 0) << "no scan while the processor is busy";
    form->tmr1->Fire();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::WaitingIdle);
    // Idle, but a full-screen program is up: still waiting.
    load = 5;
    fullScreen = true;
    form->tmr1->Fire();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::WaitingIdle);
    // Idle and the screen is free: scans; the notice then waits for the screen again.
    fullScreen = false;
    form->tmr1->Fire();
    EXPECT_FALSE(form->tmr1->Enabled());
    EXPECT_EQ(form->Totals().TrashBytes, 3500);
    ASSERT_TRUE(WaitShown());
    delete form;
    form = nullptr;
    fullScreen = true;
    Run();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::WaitingScreen);
    EXPECT_FALSE(IsWindowVisible(form->Handle()));
    form->Timer2->Fire();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::WaitingScreen);
    fullScreen = false;
    form->Timer2->Fire();
    EXPECT_FALSE(form->Timer2->Enabled());
    ASSERT_TRUE(WaitShown());
}

TEST_F(Notice, UsesTheMainProgramsDataFolder) {
    // No config.ini beside the program: the data folder below AppData, the main program's one.
    DeleteFileW((prog + L"config.ini").c_str());
    const std::wstring data = ResolveNoticeDataFolder(prog, appData);
    EXPECT_EQ(data, MainSettings::ChooseDataFolder(prog, appData));
    EXPECT_EQ(data, IncludeTrailingBackslash(appData) + L"Corvane Helmstrand Solen\\");
    // The check switched off there is seen.
    {
        TMemIniFile ini(data + L"config.ini");
        ini.WriteBool(L"General", L"BrisaCheck", false);
        ASSERT_TRUE(ini.UpdateFile());
    }
    Run();
    EXPECT_EQ(form->ConfigPath(), data + L"config.ini");
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::Ended);
    // With config.ini beside the program, that one.
    EXPECT_EQ(ResolveNoticeDataFolder(prog, appData), data);
    WriteConfig("[General]\r\n");
    EXPECT_EQ(ResolveNoticeDataFolder(prog, appData), prog);
}

TEST_F(Notice, NoLanguageFileEndsWithItsMessage) {
    DeleteFileW((prog + L"Languages\\English.ini").c_str());
    std::vector<std::wstring> messages;
    TNoticeEnv env = Env();
    env.FatalMessage = [&](const std::wstring& t) { messages.push_back(t); };
    form = new TFrmCleanupHint(env);
    EXPECT_FALSE(form->Start());
    EXPECT_EQ(messages, std::vector<std::wstring>{
                            L"Can not load language file, please re-install the program to fix the issue."});
    EXPECT_EQ(form->Engine(), nullptr);
    // This end writes nothing.
    const std::string before = testsupport::ReadBytes(prog + L"config.ini");
    delete form;
    form = nullptr;
    EXPECT_EQ(testsupport::ReadBytes(prog + L"config.ini"), before);
}

TEST(NoticeParts, PlaceholderSplitsAndTotals) {
    struct Case {
        const wchar_t *text, *mark, *before, *after;
        bool found;
    } cases[] = {
        {L"%s trash files have been found.", L"%s", L"", L" trash files have been found.", true},
        {L"Found %d items.", L"%d", L"Found ", L" items.", true},
        {L"Found %ss here", L"%s", L"Found ", L" here", true},
        {L"No placeholder", L"%s", L"", L"", false},
    };
    for (const Case& c : cases) {
        std::wstring b, a;
        EXPECT_EQ(SplitAtPlaceholder(c.text, c.mark, b, a), c.found) << c.text;
        if (!c.found) continue;
        EXPECT_EQ(b, c.before);
        EXPECT_EQ(a, c.after);
    }
}

// The notice's own rules: the four roots with the checkup's junk categories (of its junk rules) and
// trace categories (of its trace rules), each category line for line as the checkup has it, so what
// the notice counts is what the checkup's areas clean; the applications root never counts.
TEST(NoticeParts, BuiltInRulesAreTheCheckupsJunkAndTraceCategories) {
    TMemIniFile notice, trash, trace;
    notice.SetText(OptUtility::LoadRulesResource(L"NOTICECFG"));
    trash.SetText(OptUtility::LoadRulesResource(L"TRASHCFG"));
    trace.SetText(OptUtility::LoadRulesResource(L"TRACECFG"));
    const struct {
        const wchar_t *name, *type;
        int categories;
        const TMemIniFile* checkup;
    } roots[] = {{L"SystemClean", L"Trash", 17, &trash},
                 {L"InternetClean", L"Trash", 11, &trash},
                 {L"SystemTrace", L"Trace", 4, &trace},
                 {L"OtherApps", L"applications", 0, nullptr}};
    for (int i = 0; i < 4; ++i) {
        const auto& r = roots[i];
        const std::wstring root = L"Root" + std::to_wstring(i);
        EXPECT_EQ(notice.ReadString(root, L"Name", L""), r.name);
        EXPECT_EQ(notice.ReadString(root, L"Type", L""), r.type);
        if (!r.checkup) continue;
        int n = 0;
        while (notice.SectionExists(r.name + std::to_wstring(n))) ++n;
        EXPECT_EQ(n, r.categories) << WideToUtf8(r.name);
        for (int j = 0; j < n; ++j) {
            const std::wstring section = r.name + std::to_wstring(j);
            TStringList mine, theirs;
            notice.ReadSectionValues(section, mine);
            r.checkup->ReadSectionValues(section, theirs);
            EXPECT_FALSE(mine.Count() == 0);
            EXPECT_EQ(mine.Text(), theirs.Text()) << WideToUtf8(section);
        }
    }
    EXPECT_FALSE(notice.SectionExists(L"Root4"));
    // Loaded (the categories of programs this computer lacks are left out) and ticked as the checkup
    // ticks them: junk and traces only, never an application.
    TTrashHelper engine(&notice, TFileFilter{}, nullptr, nullptr);
    engine.LoadRules();
    TickAsTheCheckup(engine, L"");
    int junk = 0, traces = 0, others = 0;
    for (int i = 0; i < engine.GetCount(); ++i) {
        const TBaseItem& item = *engine.GetItem(i);
        if (!item.Checked) continue;
        if (item.RuleType == TrashRules::kRuleTrash) ++junk;
        else if (item.RuleType == TrashRules::kRuleTrace) ++traces;
        else ++others;
    }
    EXPECT_GT(junk, 0);
    EXPECT_EQ(traces, 4);
    EXPECT_EQ(others, 0);
}

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND MakeWindow(const wchar_t* cls, HWND parent = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    return CreateWindowExW(0, cls, L"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10, parent, nullptr, wc.hInstance, nullptr);
}

TEST(NoticeParts, FullScreenTestIgnoresTheDesktopAndShellWindows) {
    HWND app = MakeWindow(L"CorvaneTestFullScreen");
    HWND other = MakeWindow(L"CorvaneTestOther");
    HWND child = MakeWindow(L"CorvaneTestChild", app);
    HWND progman = MakeWindow(L"Progman");
    HWND worker = MakeWindow(L"WorkerW");
    ASSERT_TRUE(app && other && child && progman && worker);
    struct Case {
        const char* name;
        std::vector<HWND> corners;
        bool fullScreen;
    } cases[] = {
        {"one program at every corner", {app, app, app, app}, true},
        {"its child controls count as the program", {child, app, child, app}, true},
        {"two programs", {app, app, other, app}, false},
        {"a corner without a window", {app, nullptr, app, app}, false},
        {"the desktop", {GetDesktopWindow(), GetDesktopWindow(), GetDesktopWindow(), GetDesktopWindow()}, false},
        {"Progman", {progman, progman, progman, progman}, false},
        {"WorkerW", {worker, worker, worker, worker}, false},
    };
    for (const Case& c : cases) {
        int i = 0;
        EXPECT_EQ(FullScreenAppActive([&](POINT) { return c.corners[i++]; }, 800, 600), c.fullScreen) << c.name;
    }
    if (HWND shell = GetShellWindow()) {
        EXPECT_FALSE(FullScreenAppActive([&](POINT) { return shell; }, 800, 600)) << "the shell window";
    }
    // Under this display no program covers the screen.
    EXPECT_FALSE(FullScreenAppActive());
    for (HWND w : {child, app, other, progman, worker}) DestroyWindow(w);
}

TEST(NoticeParts, CpuSamplerGivesZeroFirstThenAPercentage) {
    TCpuSampler sampler;
    EXPECT_EQ(sampler.Load(), 0) << "no earlier reading";
    volatile unsigned spin = 0;
    for (unsigned i = 0; i < 20000000u; ++i) spin = spin + i;
    const int load = sampler.Load();
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
}

TEST(NoticeParts, OneInstanceOnly) {
    const std::wstring name = L"CorvaneTestNotice" + std::to_wstring(GetCurrentProcessId());
    HWND w = CreateWindowExW(0, L"STATIC", L"first notice", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RunOnce::TInstanceBlock first(name);
    ASSERT_TRUE(first.Opened());
    EXPECT_FALSE(first.CheckPrevInstance(w));
    RunOnce::TInstanceBlock second(name);
    ASSERT_TRUE(second.Opened());
    EXPECT_TRUE(second.CheckPrevInstance(w)) << "a later start finds the first one's window";
    DestroyWindow(w);
}

// Any process of the desktop can make the block first and write its slot: a value that is no window,
// a window that is gone or one of another program keeps the notice from nothing; the start takes the
// slot, and a later start then finds the notice's own window there.
TEST(NoticeParts, ASlotFilledByAnotherProcessKeepsNoNoticeAway) {
    HWND gone = CreateWindowExW(0, L"STATIC", L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(gone, nullptr);
    DestroyWindow(gone);
    HWND foreign = GetDesktopWindow();   // a window of the system, not of this program
    ASSERT_TRUE(IsWindow(foreign));
    const struct {
        const char* what;
        std::uint32_t value;
    } cases[] = {
        {"no window", 0x1234u},
        {"a window that is gone", static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(gone))},
        {"a window of another program", static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(foreign))},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = L"CorvaneTestNoticeSquat" + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++n);
        HANDLE squat = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name.c_str());
        ASSERT_NE(squat, nullptr);
        auto* view = static_cast<volatile std::uint32_t*>(MapViewOfFile(squat, FILE_MAP_ALL_ACCESS, 0, 0, 8));
        ASSERT_NE(view, nullptr);
        view[0] = c.value;
        HWND mine = CreateWindowExW(0, L"STATIC", L"notice", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(mine, nullptr);
        {
            RunOnce::TInstanceBlock block(name);
            ASSERT_TRUE(block.Opened());
            EXPECT_FALSE(block.CheckPrevInstance(mine)) << "the notice runs";
            EXPECT_EQ(view[0], static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mine))) << "and holds the slot";
            RunOnce::TInstanceBlock later(name);
            EXPECT_TRUE(later.CheckPrevInstance(mine)) << "a later start finds the notice";
        }
        DestroyWindow(mine);
        UnmapViewOfFile(const_cast<std::uint32_t*>(view));
        CloseHandle(squat);
    }
}

// Records the scheduled tasks the main program makes instead of making them.
struct TaskRecorder : SystemWork::ISystemApi {
    std::vector<std::wstring> log;
    bool FileExists(const std::wstring& p) override { return classlib::FileExists(p); }
    void RegisterVerb(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
    void RemoveVerb(const std::wstring&) override {}
    bool LegacyTaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteLegacyTask(const std::wstring&) override {}
    bool CreateLegacyTask(const SystemWork::TLegacyTaskSpec& s) override {
        log.push_back(L"1.0 " + s.Name + L"|" + s.Application + L"|" + std::to_wstring(s.TriggerType));
        return true;
    }
    bool TaskApplication(const std::wstring&, std::wstring&) override { return false; }
    void DeleteTask(const std::wstring&) override {}
    bool CreateTask(const std::wstring& n, const std::wstring&, const std::wstring& exe, const std::wstring&,
                    int trigger) override {
        log.push_back(L"2.0 " + n + L"|" + exe + L"|" + std::to_wstring(trigger));
        return true;
    }
    std::wstring ServiceProgram(const std::wstring&) override { return {}; }
    int ServiceStartType(const std::wstring&) override { return 0; }
    void DeleteService(const std::wstring&) override {}
    void InstallService(const std::wstring&, const std::wstring&, const std::wstring&, DWORD) override {}
    void ChangeStartType(const std::wstring&, int, const std::wstring&) override {}
    void SetServiceRunning(const std::wstring&, bool) override {}
    void WriteBoosterRun(bool) override {}
    void WriteSetupGuidCopy(const std::wstring&) override {}
    void RegisterSkinFileType(const std::wstring&, const std::wstring&) override {}
};

TEST(NoticeProgram, TheMainProgramsExitMakesItsDailyTaskOnBothSchedulerPaths) {
    testsupport::TestRegKey key;
    ProductInfo::TProductKeyLocation loc;
    loc.Root = key.Root();
    loc.Path = key.Path();
    loc.View = key.View();
    ProductInfo::SetProductKeyLocation(loc);
    DialogSeam::SetHandler([](const DialogSeam::TDialogRequest&, DialogSeam::TDialogAnswer& a) {
        a.Result = 1;
        return true;
    });
    const std::wstring bin = TestsFolder() + L"bin\\";
    struct Case {
        unsigned major, minor;
        const wchar_t* task;
    } cases[] = {{6, 1, L"1.0 Vusk Brisa Checker|"}, {10, 0, L"2.0 Vusk Brisa Checker.job|"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.major);
        TempDir dir;
        const std::wstring prog = dir.Path() + L"\\";
        ForceDirectories(prog + L"Languages");
        ASSERT_TRUE(CopyFileW((bin + L"Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((bin + L"VuskBrisa.exe").c_str(), (prog + L"VuskBrisa.exe").c_str(), FALSE));
        dir.WriteBytes(L"config.ini", "[General]\r\nLanguage=English\r\nBootStartup=0\r\nBrisaCheck=1\r\n");
        auto api = std::make_shared<TaskRecorder>();
        SystemWork::SetApi(api);
        ScopedOsFacts os(c.major, c.minor, false);
        // Tasks are made only for an installed copy: its folder counts as the administrators' own.
        testsupport::ScopedAdminOnlyFolder installed(prog);
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        auto* main = new TFrmKQMain(start);
        main->Show();
        kelmtest::Pump(200);
        main->Shutdown();
        delete main;
        SystemWork::SetApi(nullptr);
        // A daily trigger: TASK_TIME_TRIGGER_DAILY (1) of 1.0, TASK_TRIGGER_DAILY (2) of 2.0.
        const std::wstring daily = c.major == 10 ? L"2" : L"1";
        EXPECT_EQ(api->log, std::vector<std::wstring>{c.task + prog + L"VuskBrisa.exe|" + daily});
    }
    DialogSeam::SetHandler(nullptr);
    ProductInfo::ResetProductKeyLocation();
}

TEST(NoticeProgram, EndsAtOnceWhenTheDailyCheckIsOff) {
    TempDir dir;
    const std::wstring bin = TestsFolder() + L"bin\\";
    ASSERT_TRUE(FileExists(bin + L"VuskBrisa.exe")) << "the notice program is built beside the main program";
    const std::wstring prog = dir.Path() + L"\\prog\\";
    ForceDirectories(prog + L"Languages");
    ASSERT_TRUE(CopyFileW((bin + L"VuskBrisa.exe").c_str(), (prog + L"VuskBrisa.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((bin + L"Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(), FALSE));
    dir.WriteBytes(L"prog\\config.ini", "[General]\r\nLanguage=English\r\nBrisaCheck=0\r\n");
    const DWORD start = GetTickCount();
    EXPECT_EQ(testsupport::RunProcess(L"\"" + prog + L"VuskBrisa.exe\"", 30000), 0);
    EXPECT_LT(GetTickCount() - start, 20000u);
    EXPECT_EQ(FindWindowW(L"TFrmCleanupHint", nullptr), nullptr);
    EXPECT_EQ(testsupport::ReadBytes(prog + L"config.ini"), "[General]\r\nLanguage=English\r\nBrisaCheck=0\r\n");
}

// The notice's "Clean Now" moments after a checkup fix (within the hour in which a checkup records
// no junk again): the main window's checkup must still clean the junk the notice counted. The real
// notice window in this process, its Clean Now clicked, hands over to the real main window, whose
// checkup scans and fixes; its registry area, fixed moments ago, says when it was checked.
TEST_F(Notice, CleanNowRightAfterAFixCleansWhatTheNoticeFound) {
    dir.WriteFile(L"junk\\a.tmp", 1000);
    dir.WriteFile(L"junk\\sub\\b.tmp", 2500);
    const double lastFix = Now() - 0.01;   // 14 minutes ago
    wchar_t moment[64];
    swprintf(moment, 64, L"%.10f", lastFix);
    WriteConfig("[General]\r\nLanguage=English\r\nBootStartup=0\r\nBrisaCheck=1\r\n[Brisa]\r\nTrashSize=0\r\n[PCExam]\r\nLastFixTime=" +
                WideToUtf8(moment) + "\r\n");
    testsupport::TestRegKey key;
    ProductInfo::TProductKeyLocation loc;
    loc.Root = key.Root();
    loc.Path = key.Path();
    loc.View = key.View();
    ProductInfo::SetProductKeyLocation(loc);
    std::vector<std::wstring> boxes;
    DialogSeam::SetHandler([&](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
        boxes.push_back(r.Text);
        a.Result = 7;
        return true;
    });
    SystemWork::SetApi(std::make_shared<TaskRecorder>());
    // The checkup's junk rules name the folder the notice scans; its other areas look at nothing of
    // this computer (empty folders, no tune-up item, no security check).
    const std::wstring junkRules = RuleText(dir);
    TFrmExam::RuleSource() = [&](const std::wstring& name) -> std::wstring {
        if (name == L"trashcfg") return junkRules;
        if (name == L"tuneupcfg") return L"";
        return L"[Root0]\nName=E\nType=Trace\n[E0]\nTranName=Empty\nDefaultName=Empty\nItem0=File|" +
               dir.File(L"trace") + L"|(Filter=*.none)\n";
    };
    struct Back {
        ~Back() {
            TFrmExam::RuleSource() = nullptr;
            SystemWork::SetApi(nullptr);
            DialogSeam::SetHandler(nullptr);
            ProductInfo::ResetProductKeyLocation();
        }
    } back;
    TStartInfo start;
    start.ProgramFolder = prog;
    start.ExePath = prog + L"Corvane.exe";
    std::unique_ptr<TFrmKQMain> main(new TFrmKQMain(start));
    main->Show();
    kelmtest::Pump(200);
    ASSERT_NEAR(main->Settings.LastFixTime, lastFix, 1e-6);
    const double loadedFix = main->Settings.LastFixTime;   // the fix of this run moves it to its own time
    TFrmHome* home = main->Home;
    ASSERT_NE(home, nullptr);
    EnsurePage(home->Exam, home, home->pnlwork, home->Host());
    home->Exam->FormShow();
    TFrmExam* page = home->Exam;
    ASSERT_NE(page->Engine(), nullptr);
    page->Engine()->FindArea(uExamBase::kAreaTuneup)->Tuneup->Items.clear();
    page->Engine()->FindArea(uExamBase::kAreaSecurity)->Security->Checks.clear();

    // The main window of this process stands in for the main program's.
    findMain = [&main] { return main->Handle(); };
    Run();
    ASSERT_TRUE(WaitShown());
    EXPECT_NE(form->lbltrash->GetText().find(L"3.4 KB"), std::wstring::npos) << WideToUtf8(form->lbltrash->GetText());
    ClickCleanNow();
    EXPECT_EQ(form->State(), TFrmCleanupHint::TState::Ended);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 2 && !page->Engine()->Running; }, 60000))
        << "the checkup scanned and fixed";
    EXPECT_FALSE(FileExists(dir.File(L"junk\\a.tmp")));
    EXPECT_FALSE(FileExists(dir.File(L"junk\\sub\\b.tmp")));
    EXPECT_EQ(page->FoundProblems(), 2);
    EXPECT_EQ(page->FixedTotal(), 2);
    EXPECT_EQ(page->LeftProblems(), 0);
    // The number stands between blanks of its own, as the summary draws it apart.
    EXPECT_EQ(page->SummaryText(), L"Congratulations!  2  Problems which need to be fixed have been fixed.");
    // The registry, fixed 14 minutes ago, was walked without recording and says so.
    EXPECT_EQ(page->SkippedAt(uExamBase::kAreaJunk), 0.0);
    EXPECT_EQ(page->SkippedAt(uExamBase::kAreaRegistry), loadedFix);
    EXPECT_EQ(page->AreaResultText(uExamBase::kAreaRegistry), TFrmExam::NotScannedAgainText(uExamBase::kAreaRegistry, loadedFix));
    EXPECT_TRUE(boxes.empty()) << "no question in this run";
    kelmtest::Pump(300);
    RECT r;
    GetWindowRect(main->Handle(), &r);
    kelmtest::SaveResult(kelmtest::GrabScreen(r), L"notice_clean_now_checkup_fixed.png");
    main->Shutdown();
}

void NoRegistryFinding(RegScanner::TRegScanner&) {}

// The totals the notice shows are what the checkup's junk and trace areas clean after its "Clean
// Now": the notice ticks the categories as the checkup does, the recommended ones and those off by
// default that the administrators' store holds as chosen, less the ones the checkup's ignore list in
// the data folder names (a list there never ticks anything). The real checkup engine scans and fixes
// the same planted files by the same categories after each notice.
TEST_F(Notice, TheTotalsAreWhatTheCheckupsJunkAndTraceAreasClean) {
    auto category = [&](const wchar_t* root, int i, const wchar_t* name, bool recommended, const wchar_t* folder,
                        const wchar_t* filter) {
        return L"[" + std::wstring(root) + std::to_wstring(i) + L"]\nTranName=" + name + L"\nDefaultName=" + name +
               L"\nRecommended=" + (recommended ? L"1" : L"0") + L"\nItem0=File|" + dir.File(folder) + L"|(Filter=" +
               filter + L")\n";
    };
    const std::wstring junk = category(L"J", 0, L"JunkTmp", true, L"junk", L"*.tmp") +
                              category(L"J", 1, L"JunkBak", false, L"junk", L"*.bak");
    const std::wstring traces = category(L"T", 0, L"TraceTxt", true, L"trace", L"*.txt") +
                                category(L"T", 1, L"TraceLog", false, L"trace", L"*.log");
    const std::wstring noticeRules =
        L"[Root0]\nName=J\nType=Trash\n[Root1]\nName=T\nType=Trace\n[Root2]\nName=A\nType=applications\n" + junk +
        traces + category(L"A", 0, L"SomeApp", true, L"junk", L"*.*");
    TStringList checkupJunk, checkupTraces, none;
    checkupJunk.SetText(L"[Root0]\nName=J\nType=Trash\n" + junk);
    checkupTraces.SetText(L"[Root0]\nName=T\nType=Trace\n" + traces);
    // The checkup's registry area finds nothing in this test.
    std::vector<std::unique_ptr<RegScanDispatch::ScopedCategoryPlan>> plans;
    for (int t = 0; t < kScanTypeCount; ++t) {
        RegScanDispatch::TCategoryPlan plan;
        plan.Run = &NoRegistryFinding;
        plans.push_back(std::make_unique<RegScanDispatch::ScopedCategoryPlan>(static_cast<TScanType>(t), plan));
    }
    const std::wstring ignoreFile = prog + L"CheckupExclude.lst";
    // The administrators-only store, a key of this test's own.
    testsupport::TestRegKey guarded;
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, guarded.Sub(L"Records"));
    struct StoreBack {
        ~StoreBack() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } storeBack;
    const struct {
        const char* name;
        const char* ignoreList;   // null: no list
        std::vector<std::wstring> chosen;   // the administrators' choice of what is off by default
        std::int64_t junkBytes, traces;
    } cases[] = {
        {"no ignore list: the recommended categories", nullptr, {}, 1000, 3},
        {"a list without entries: the same", "[TrashType]\r\n", {}, 1000, 3},
        {"the recommended junk ignored: nothing else ticked", "[TrashType]\r\nJunkTmp=\r\n", {}, 0, 3},
        {"only a registry category listed: still the recommended ones", "[RegType]\r\n3=\r\n", {}, 1000, 3},
        {"one unrelated junk entry: the same", "[TrashType]\r\nNoSuchCategory=\r\n", {}, 1000, 3},
        {"a trace category ignored", "[TraceType]\r\nTraceTxt=\r\n", {}, 1000, 0},
        {"the other junk and traces chosen", "[RegType]\r\n20=\r\n", {L"TrashType=JunkBak", L"TraceType=TraceLog"},
         3500, 5},
        {"chosen without a list", nullptr, {L"TraceType=TraceLog"}, 1000, 5},
        {"chosen but ignored", "[TrashType]\r\nJunkBak=\r\n", {L"TrashType=JunkBak"}, 1000, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(uChangeRecords::SetGuardedList(uExamBase::kChosenListName, c.chosen));
        dir.WriteFile(L"junk\\a.tmp", 1000);
        dir.WriteFile(L"junk\\b.bak", 2500);
        for (int i = 0; i < 3; ++i) dir.WriteFile(L"trace\\t" + std::to_wstring(i) + L".txt", 10);
        for (int i = 0; i < 2; ++i) dir.WriteFile(L"trace\\l" + std::to_wstring(i) + L".log", 10);
        DeleteFileW(ignoreFile.c_str());
        if (c.ignoreList) dir.WriteBytes(L"prog\\CheckupExclude.lst", c.ignoreList);

        delete form;
        TNoticeEnv env = Env();
        env.RuleText = [&] { return noticeRules; };
        form = new TFrmCleanupHint(env);
        form->Start();
        ASSERT_TRUE(WaitShown());
        EXPECT_EQ(form->Totals().TrashBytes, c.junkBytes);
        EXPECT_EQ(form->Totals().TraceCount, c.traces);
        form->RemindLater();

        // The checkup as its page runs it: its ignore list read from the data folder, scan, fix.
        uExamBase::TExamHelper exam(checkupJunk, checkupTraces, none, none, nullptr, nullptr, nullptr, prog);
        exam.FindArea(uExamBase::kAreaTuneup)->Tuneup->Items.clear();
        exam.FindArea(uExamBase::kAreaSecurity)->Security->Checks.clear();
        std::vector<uExamBase::TIgnoreItem> ignore;
        uPCExam::ReadExcludeFile(ignoreFile, ignore);
        const std::vector<uExamBase::TIgnoreItem> chosen = uPCExam::ReadChosenList();
        exam.IgnoreList = &ignore;
        exam.ChosenList = &chosen;
        if (!ignore.empty() || !chosen.empty()) exam.ApplyIgnoreList();
        bool ended = false;
        exam.OnScanEnd = exam.OnFixEnd = [&](uExamBase::TExamHelper*) { ended = true; };
        exam.StartScan();
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return ended; }, 60000)) << "the checkup scanned";
        ended = false;
        exam.StartFix();
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return ended; }, 60000)) << "the checkup fixed";
        EXPECT_EQ(exam.FindArea(uExamBase::kAreaJunk)->Trash->JunkBytesCleaned, c.junkBytes);
        EXPECT_EQ(exam.FindArea(uExamBase::kAreaTraces)->Trash->TraceEntriesCleaned, c.traces);
    }
    RegScanDefine::ReleaseSettingsIni();
}

}  // namespace
