// The main window in this process: built over a portable program folder made by the test, with the
// product key moved to a test key, the system work answered by a fake and every dialog answered
// through the dialog seam. The screenshots of the window and its sections are kept in the results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <functional>
#include <map>
#include <sstream>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/privacy/UFileShredder.h"
#include "app/privacy/uPwGenerator.h"
#include "app/privacy/uTabPrivacy.h"
#include "app/SystemWork.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uFrmOptimizer.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uStartupMgr.h"
#include "app/cleaner/uBigFile.h"
#include "app/shell/SectionShell.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uContext.h"
#include "app/cleaner/uFrmSysClean.h"
#include "app/cleaner/uCommonClean.h"
#include "app/cleaner/uAdvancedClean.h"
#include "app/home/uButtons.h"
#include "app/home/uHistory.h"
#include "app/home/uHome.h"
#include "app/home/uPCExam.h"
#include "app/cleaner/uTabSysClean.h"
#include "app/monitor/uHardOverview.h"
#include "app/monitor/uSoftMonitor.h"
#include "app/monitor/uTabSysMon.h"
#include "app/home/uTools.h"
#include "app/dialogs/UAbout.h"
#include "app/dialogs/uInput.h"
#include "app/settings/UExclusion.h"
#include "app/settings/UGeneral.h"
#include "app/settings/UGobleSettings.h"
#include "app/settings/USettingClean.h"
#include "app/settings/uTraySetting.h"
#include "classlib/SysUtils.h"
#include "public/InstalledProgram.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/ProductInfo.h"
#include "public/ProductNames.h"
#include "public/TaskSchedulerSeam.h"
#include "classlib/OsFacts.h"
#include "public/ShellHelpers.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/ListRowInput.h"
#include "tests/app/NoSystemWork.h"
#include "tests/app/VuskWindowCheck.h"
#include "tests/support/AdminOnlyFolder.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/InputDriver.h"
#include "tests/support/ListeningPeer.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/TestSupport.h"

using namespace classlib;
using namespace kelmtest;

namespace {

using RecordingApi = apptest::RecordingSystemWork;

std::wstring TestsFolder() { return GetModuleFolder(); }

std::wstring ReadValue(const testsupport::TestRegKey& key, const wchar_t* name) {
    wchar_t buf[1024] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(key.Root(), key.Path().c_str(), name, RRF_RT_REG_SZ | (key.View() == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY), nullptr, buf, &size) != ERROR_SUCCESS)
        return {};
    return buf;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        api = std::make_shared<RecordingApi>();
        SystemWork::SetApi(api);
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = key.View();
        ProductInfo::SetProductKeyLocation(loc);
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            dialogs.push_back(r);
            a.Result = answer;
            return true;
        });
        // A portable installation: config.ini beside the program, the shipped language file.
        prog = dir.Path() + L"\\";
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((TestsFolder() + L"bin\\Languages\\English.ini").c_str(), (prog + L"Languages\\English.ini").c_str(),
                  FALSE);
        // The defragmentation library ships beside the program (the disk defragmenter page loads it).
        CopyFileW((TestsFolder() + L"bin\\vuskdefrag.dll").c_str(), (prog + L"vuskdefrag.dll").c_str(), FALSE);
        // An installed copy: its folder is one only administrators can write.
        installed = std::make_unique<testsupport::ScopedAdminOnlyFolder>(prog);
    }
    void TearDown() override {
        delete main;
        TaskSchedulerSeam::SetBackend(nullptr);
        installed.reset();
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
    }
    TFrmKQMain* Open(const std::string& config = "", std::vector<std::wstring> args = {}) {
        dir.WriteBytes(L"config.ini", config);
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        start.Args = std::move(args);
        main = new TFrmKQMain(start);
        main->Show();
        Pump(300);
        return main;
    }
    void Shot(const std::wstring& name) {
        RECT r;
        GetWindowRect(main->Handle(), &r);
        const TBitmap32 shot = GrabScreen(r);
        EXPECT_FALSE(SaveResult(shot, name + L"_screen.png").empty());
        EXPECT_TRUE(HasContent(*main->dfrm1->BackBuffer, 0.2));
        SaveResult(*main->dfrm1->BackBuffer, name + L"_buffer.png");
    }
    LRESULT Send(UINT m, WPARAM w) { return SendMessageW(main->Handle(), m, w, 0); }
    // The checkup list after a checkup started by its button, with its areas that have findings
    // opened while their rows are on the screen; null when the checkup did not end.
    kelm::TKelmTreeView* CheckedUpList() {
        TFrmHome* home = main->Home;
        if (!home || !home->History) return nullptr;
        testinput::Click(*home->History->btncheckup);
        TFrmExam* exam = home->Exam;
        if (!exam || !exam->Visible() || !PumpUntil([&] { return exam->Engine() && !exam->Engine()->Running; }, 180000))
            return nullptr;
        kelm::TKelmTreeView* tree = exam->tvExam;
        for (int i = 0; i < tree->GetCount(); ++i) {
            kelm::TKelmTVItem* area = tree->GetItem(i);
            UpdateWindow(tree->Handle());
            const RECT row = area->ItemRect;
            if (area->GetCount() == 0 || area->Expanded || row.bottom <= row.top || row.bottom > tree->Height()) continue;
            testinput::Click(*tree, testinput::NodePoint(*tree, area));
        }
        testinput::Settle();
        return tree;
    }

    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::wstring prog;
    std::shared_ptr<RecordingApi> api;
    std::unique_ptr<testsupport::ScopedAdminOnlyFolder> installed;
    std::vector<DialogSeam::TDialogRequest> dialogs;
    int answer = 1;
    TFrmKQMain* main = nullptr;
};

TEST_F(MainWindow, OpensOnTheHomePageAndWritesTheFirstRunSettings) {
    Open();
    ASSERT_TRUE(main->HandleAllocated());
    wchar_t cls[64] = {};
    GetClassNameW(main->Handle(), cls, 64);
    EXPECT_STREQ(cls, L"TFrmKQMain");
    EXPECT_EQ(FindWindowW(L"TFrmKQMain", nullptr), main->Handle());
    EXPECT_EQ(main->Width(), 892);
    EXPECT_EQ(main->Height(), 602);
    EXPECT_EQ(main->Caption(), L"Corvane Helmstrand");
    EXPECT_EQ(main->dfrm1->Caption().rfind(L"Corvane Helmstrand Solen - ", 0), 0u);
    EXPECT_EQ(main->CurrentSection(), 0);
    ASSERT_NE(main->Home, nullptr);
    ASSERT_NE(main->Home->Tools, nullptr);
    ASSERT_EQ(main->Home->Tools->lvtools->GetItemCount(), 9);
    EXPECT_EQ(TFrmTools::ToolOf(main->Home->Tools->lvtools->GetItem(0))->Caption, L"Privacy Eraser");
    // First run: config.ini of the data folder (the program folder here) holds the defaults.
    EXPECT_TRUE(main->FirstRun());
    EXPECT_EQ(main->DataFolder(), prog);
    TMemIniFile ini(prog + L"config.ini");
    EXPECT_EQ(ini.ReadString(L"General", L"Language", L""), L"English");
    EXPECT_EQ(ini.ReadString(L"BootBooster", L"City", L""), L"Hollywood");
    EXPECT_EQ(ini.ReadString(L"GUI", L"Alpha", L""), L"255");
    // The shred verb is set up at the first start, quoted.
    EXPECT_TRUE(api->Has(L"verb * \"" + prog + L"Corvane.exe\" -shred \"%1\""));
    // The product key records both folders.
    EXPECT_EQ(ReadValue(key, L"path"), prog);
    EXPECT_EQ(ReadValue(key, L"ConfigPath"), prog);
    Shot(L"main_home");
}

// The window is drawn and shown before the rest of the start: the product key, the data module,
// the system menu and the first run's settings come once the message loop takes up the posted
// step, and then all of them.
TEST_F(MainWindow, TheRestOfTheStartFollowsTheFirstPicture) {
    // The home page's schedule line is read from the scheduler only once the window shows: before,
    // the scheduler is not asked and the line stays empty.
    classlib::ScopedOsFacts win10{10, 0, false};
    struct CountingScheduler : testsupport::FakeTaskBackend {
        int Reads = 0;
        bool GetTask(const std::wstring& f, const std::wstring& name, TaskSchedulerSeam::TTaskInfo& t) override {
            ++Reads;
            return FakeTaskBackend::GetTask(f, name, t);
        }
    };
    auto scheduler = std::make_shared<CountingScheduler>();
    {
        TaskSchedulerSeam::TTaskInfo task;
        task.Name = ProductNames::Names().CheckupTaskName2;
        task.Path = L"\\" + task.Name;
        task.FirstTriggerType = 9;   // at logon
        scheduler->Folders[L"\\"][task.Name] = task;
    }
    TaskSchedulerSeam::SetBackend(scheduler);
    dir.WriteBytes(L"config.ini", "");
    TStartInfo start;
    start.ProgramFolder = prog;
    start.ExePath = prog + L"Corvane.exe";
    main = new TFrmKQMain(start);
    using Steps = std::vector<std::string>;
    EXPECT_EQ(main->StartSteps(), Steps{"picture"});
    ASSERT_TRUE(main->dfrm1->BackBuffer);
    EXPECT_TRUE(HasContent(*main->dfrm1->BackBuffer, 0.2)) << "the first picture is drawn before the window shows";
    ASSERT_NE(main->Home, nullptr);
    main->Show();
    EXPECT_TRUE(IsWindowVisible(main->Handle()));
    EXPECT_EQ(main->StartSteps(), (Steps{"picture", "shown"}));
    {
        // On the screen at once, before any message of the start is handled: the window's picture,
        // not a blank or white area.
        RECT r;
        GetWindowRect(main->Handle(), &r);
        const TBitmap32 screen = GrabScreen(r);
        SaveResult(screen, L"window_first_show_screen.png");
        EXPECT_TRUE(HasContent(screen, 0.2)) << "the window shows its first picture as it appears";
    }
    EXPECT_FALSE(main->StartFinished());
    EXPECT_EQ(ReadValue(key, L"path"), L"");
    EXPECT_EQ(main->pmsys->GetCount(), 0);
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"Language", L""), L"");
    EXPECT_FALSE(api->Has(L"verb * \"" + prog + L"Corvane.exe\" -shred \"%1\""));
    EXPECT_EQ(main->Support, nullptr);
    EXPECT_EQ(scheduler->Reads, 0);
    EXPECT_EQ(main->Home->lblschedule->GetText(), L"");
    EXPECT_FALSE(main->Home->swschedule->IsOn());

    Pump(300);
    EXPECT_EQ(main->StartSteps(), (Steps{"picture", "shown", "finished"}));
    EXPECT_GE(scheduler->Reads, 1);
    EXPECT_EQ(main->Home->lblschedule->GetText(), L"The next time: At login");
    EXPECT_TRUE(main->Home->swschedule->IsOn());
    EXPECT_EQ(ReadValue(key, L"path"), prog);
    EXPECT_EQ(ReadValue(key, L"ConfigPath"), prog);
    EXPECT_GT(main->pmsys->GetCount(), 0);
    TMemIniFile ini(prog + L"config.ini");
    EXPECT_EQ(ini.ReadString(L"General", L"Language", L""), L"English");
    EXPECT_NE(LowerCase(ini.ReadString(L"GUI", L"ThemeFile", L"")).find(L"default.vskn"), std::wstring::npos);
    EXPECT_TRUE(api->Has(L"verb * \"" + prog + L"Corvane.exe\" -shred \"%1\""));
    ASSERT_NE(main->DataModule(), nullptr);
    EXPECT_EQ(main->DataModule()->LanguageFile, prog + L"Languages\\English.ini");
    EXPECT_TRUE(PumpUntil([&] { return main->Support != nullptr; }, 5000)) << "the checks after start run";
}

// Each section is made at the first click on its button, and shows its page at once.
TEST_F(MainWindow, EachSectionIsMadeAtItsFirstClickAndShowsItsPage) {
    Open("[General]\r\nLanguage=English\r\n");
    struct Case {
        const char* What;
        kelm::TKelmButton* TFrmKQMain::*Button;
        std::function<TPageFrame*()> Section;
        int Index;
    };
    const Case cases[] = {
        {"cleaner", &TFrmKQMain::btnsysclean, [&] { return static_cast<TPageFrame*>(main->Clean); }, 1},
        {"tune-up", &TFrmKQMain::btnsystune, [&] { return static_cast<TPageFrame*>(main->Tune); }, 2},
        {"privacy", &TFrmKQMain::btnprivacy, [&] { return static_cast<TPageFrame*>(main->Privacy); }, 3},
        {"monitor", &TFrmKQMain::btnsysmon, [&] { return static_cast<TPageFrame*>(main->Monitor); }, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Section(), nullptr) << c.What << " is made before it is opened";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        testinput::Click(*(main->*c.Button));
        Pump(100);
        TPageFrame* section = c.Section();
        ASSERT_NE(section, nullptr);
        EXPECT_EQ(main->CurrentSection(), c.Index);
        EXPECT_TRUE(section->Visible());
        EXPECT_FALSE(main->Home->Visible());
        // The page area of the window's picture shows the section's page, not an empty panel.
        const RECT area{main->pnlmain->Left(), main->pnlmain->Top(), main->pnlmain->Left() + main->pnlmain->Width(),
                        main->pnlmain->Top() + main->pnlmain->Height()};
        TBitmap32 page(area.right - area.left, area.bottom - area.top);
        page.Draw(page.BoundsRect(), area, *main->dfrm1->BackBuffer);
        EXPECT_TRUE(HasContent(page, 0.05));
    }
    testinput::Click(*main->btnCheckup);
    Pump(100);
    EXPECT_TRUE(main->Home->Visible());
}

// The section buttons show their whole captions, side by side without overlapping.
TEST_F(MainWindow, SectionButtonsShowTheirWholeCaptions) {
    Open("[General]\r\nLanguage=English\r\n");
    kelm::TKelmButton* const buttons[5] = {main->btnCheckup, main->btnsysclean, main->btnsystune, main->btnprivacy,
                                           main->btnsysmon};
    for (int i = 0; i < 5; ++i) {
        buttons[i]->Redraw();
        Pump(30);
        EXPECT_FALSE(buttons[i]->Truncated()) << i;
        if (i > 0) EXPECT_GE(buttons[i]->Left(), buttons[i - 1]->Left() + buttons[i - 1]->Width()) << i;
    }
    Shot(L"main_section_buttons");
}

TEST_F(MainWindow, EachSectionShellShowsItsRememberedPage) {
    Open("[General]\r\nLanguage=English\r\n");
    EXPECT_FALSE(main->FirstRun());
    main->btnsysclean->SetBtnStatus(kelm::bsSelect);
    Pump(200);
    ASSERT_NE(main->Clean, nullptr);
    EXPECT_EQ(main->CurrentSection(), 1);
    EXPECT_EQ(main->Clean->SelectedTab(), 0);
    EXPECT_TRUE(main->Clean->Pages[0]->Visible());
    EXPECT_FALSE(main->Home->Visible());
    Shot(L"main_cleaner");
    // The large-file page, then away and back: the section reopens on it, made once.
    main->Clean->SelectTab(4);
    main->Clean->SelectTab(4);
    EXPECT_EQ(main->CleanPageIndex, 4);
    main->btnsystune->SetBtnStatus(kelm::bsSelect);
    Pump(200);
    ASSERT_NE(main->Tune, nullptr);
    EXPECT_EQ(main->Tune->SelectedTab(), 0);
    Shot(L"main_tuneup");
    main->btnsysclean->SetBtnStatus(kelm::bsSelect);
    Pump(100);
    EXPECT_EQ(main->Clean->SelectedTab(), 4);
    EXPECT_EQ(main->Clean->PageCreations, 2);
    main->btnprivacy->SetBtnStatus(kelm::bsSelect);
    Pump(100);
    Shot(L"main_privacy");
    main->btnsysmon->SetBtnStatus(kelm::bsSelect);
    Pump(100);
    EXPECT_EQ(main->CurrentSection(), 4);
    ASSERT_NE(main->Monitor, nullptr);
    EXPECT_NE(main->Monitor->ProcessPage(), nullptr) << "the remembered page (the process monitor) is shown";
    EXPECT_EQ(main->Monitor->HardPage(), nullptr);
    Shot(L"main_monitor");
    main->btnCheckup->SetBtnStatus(kelm::bsSelect);
    Pump(100);
    EXPECT_TRUE(main->Home->Visible());
}

// The monitor section's pages refresh only while the section is shown: another section clicked in
// its place stops the process list's refresh and its memory reading (and the hardware page's sensor
// refresh), and the section clicked again starts them anew.
TEST_F(MainWindow, AHiddenMonitorSectionStopsItsRefreshUntilShownAgain) {
    Open("[General]\r\nLanguage=English\r\n");
    testinput::Click(*main->btnsysmon);
    Pump(100);
    ASSERT_NE(main->Monitor, nullptr);
    TfrmSoftMonitor* process = main->Monitor->ProcessPage();
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(process->Visible());
    const uSoftware::TSoftware* sampler = process->Sampler;
    ASSERT_NE(sampler, nullptr);
    EXPECT_TRUE(process->tmrload->Enabled());
    EXPECT_TRUE(sampler->ShowDetails);
    // Section buttons of the other sections, each in turn, and the monitor's again.
    kelm::TKelmButton* TFrmKQMain::* const others[] = {&TFrmKQMain::btnsysclean, &TFrmKQMain::btnCheckup};
    for (auto other : others) {
        testinput::Click(*(main->*other));
        Pump(100);
        EXPECT_FALSE(main->Monitor->Visible());
        EXPECT_FALSE(process->tmrload->Enabled()) << "the hidden section's process list is refreshed";
        EXPECT_FALSE(sampler->ShowDetails) << "the hidden section's processes have their memory read";
        testinput::Click(*main->btnsysmon);
        Pump(100);
        EXPECT_TRUE(process->tmrload->Enabled()) << "shown again: the refresh goes on";
        EXPECT_TRUE(sampler->ShowDetails);
    }
    // The hardware page shown in the section: its sensor refresh stops with the section too.
    testinput::Click(*main->Monitor->TabBtnHard);
    TFrmHardOverview* hard = main->Monitor->HardPage();
    ASSERT_NE(hard, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return hard->Ready(); }, 60000));
    ASSERT_TRUE(hard->Hardware() && hard->Hardware()->IsUpdating()) << "precondition: the shown page refreshes its sensors";
    testinput::Click(*main->btnsystune);
    Pump(100);
    EXPECT_FALSE(hard->Hardware()->IsUpdating()) << "the hidden section's sensors are read";
    testinput::Click(*main->btnsysmon);
    Pump(100);
    EXPECT_TRUE(hard->Visible());
    EXPECT_TRUE(hard->Hardware()->IsUpdating()) << "shown again: the sensor refresh goes on";
    EXPECT_FALSE(process->tmrload->Enabled()) << "the process page is not the one shown";
}

// The wheel turned over the list or tree of the page shown gives it the focus (so that it scrolls);
// off the list it goes its usual way, and the registry page scrolls by itself. The sections and
// pages are picked by clicks on their buttons.
TEST_F(MainWindow, MouseWheelGoesToTheListUnderThePointer) {
    Open("[General]\r\nLanguage=English\r\n");
    struct Case {
        const char* What;
        kelm::TKelmButton* TFrmKQMain::*Section;
        int Tab;
        int StartupTab;   // the startup manager's tab, or -1
        // The list or tree that takes the wheel (null: none does), and a control of the page.
        std::function<classlib::TWinControl*(TPageFrame*)> Target;
    };
    const Case cases[] = {
        {"registry cleaner", &TFrmKQMain::btnsysclean, 0, -1, [](TPageFrame*) -> classlib::TWinControl* { return nullptr; }},
        {"junk files", &TFrmKQMain::btnsysclean, 1, -1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmCommon&>(*p).tvdc; }},
        {"advanced clean", &TFrmKQMain::btnsysclean, 2, -1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmadvdc&>(*p).vtfiles; }},
        {"system slimming", &TFrmKQMain::btnsysclean, 3, -1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmSysClean&>(*p).vtsys; }},
        {"large files", &TFrmKQMain::btnsysclean, 4, -1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmBigFile&>(*p).vtfiles; }},
        {"tune-up", &TFrmKQMain::btnsystune, 0, -1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmOptimizer&>(*p).tvopt; }},
        {"startup programs", &TFrmKQMain::btnsystune, 3, 1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmStartupMgr&>(*p).FrmStartup->lvstartup; }},
        {"services", &TFrmKQMain::btnsystune, 3, 2, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmStartupMgr&>(*p).FrmServices->lvServices; }},
        {"startup history", &TFrmKQMain::btnsystune, 3, 3, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmStartupMgr&>(*p).FrmStartupHistory->tvhis; }},
        {"context menu", &TFrmKQMain::btnsystune, 4, -1, [](TPageFrame* p) -> classlib::TWinControl* { return dynamic_cast<TFrmContext&>(*p).lvContext; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        testinput::Click(*(main->*c.Section));
        TSectionShell* shell = c.Section == &TFrmKQMain::btnsysclean ? static_cast<TSectionShell*>(main->Clean)
                                                                      : static_cast<TSectionShell*>(main->Tune);
        ASSERT_NE(shell, nullptr);
        testinput::Click(*shell->Tabs[c.Tab]);
        TPageFrame* page = shell->Pages[c.Tab];
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->Visible());
        if (c.StartupTab >= 0) {
            auto& mgr = dynamic_cast<TFrmStartupMgr&>(*page);
            ASSERT_TRUE(PumpUntil([&] { return !mgr.Loading(); }, 30000));
            mgr.ShowPage(c.StartupTab);
            testinput::Settle();
        }
        classlib::TWinControl* target = c.Target(page);
        // Over the middle of the page (the list's place when it has one), then above the section.
        classlib::TControl& over = target ? static_cast<classlib::TControl&>(*target) : *page;
        if (target) {
            ASSERT_TRUE(target->HandleAllocated() && IsWindowVisible(target->Handle()));
        }
        testinput::Focus(*main->dfrm1);
        testinput::Wheel(*main->dfrm1, POINT{300, 40}, -1);
        if (target) {
            EXPECT_FALSE(target->Focused()) << "the pointer is not over the list";
        }
        testinput::Wheel(over, testinput::Center(over), -1);
        if (target) {
            EXPECT_TRUE(target->Focused());
        } else {
            EXPECT_TRUE(main->dfrm1->Focused()) << "no list takes the wheel";
        }
    }
}

// The checkup list on the home page takes the wheel as every list does: after a checkup started by
// its button, with its areas opened (a list longer than its place), a wheel turn over it gives it the
// focus and scrolls it.
TEST_F(MainWindow, TheCheckupListScrollsWithTheWheel) {
    Open("[General]\r\nLanguage=English\r\n");
    kelm::TKelmTreeView* tree = CheckedUpList();
    ASSERT_NE(tree, nullptr) << "the checkup ran to its end";
    ASSERT_TRUE(tree->VerScrollBar() && tree->VerScrollBar()->Visible()) << "a list longer than its place";
    testinput::Focus(*main->dfrm1);
    const int before = tree->VOffset();
    testinput::Wheel(*tree, testinput::Center(*tree), -1);
    EXPECT_TRUE(tree->Focused());
    // The offset is the negative of the distance scrolled: one notch moves about one area row.
    const int room = tree->VerScrollBar()->Max() - tree->VerScrollBar()->PageSize() + 1;
    EXPECT_LE(tree->VOffset(), before - std::min(60, room)) << "the list moved down by about a row";
    RECT r;
    GetWindowRect(main->Handle(), &r);
    SaveResult(GrabScreen(r), L"window_checkup_list_wheel.png");
}

namespace {
// The windows the wheel messages of this thread were handed to, as the message loop got them.
std::vector<HWND> g_wheelTargets;
LRESULT CALLBACK RecordWheel(int code, WPARAM w, LPARAM l) {
    const MSG* m = reinterpret_cast<const MSG*>(l);
    if (code == HC_ACTION && w == PM_REMOVE && m->message == WM_MOUSEWHEEL) g_wheelTargets.push_back(m->hwnd);
    return CallNextHookEx(nullptr, code, w, l);
}
}  // namespace

// The wheel as the mouse itself turns it (the system's input queue, not a posted message) over the
// checkup list while the list does not have the focus (after the click on "Checkup Now" it is on the
// main window): the system hands it to the window under the pointer, and the list there scrolls.
TEST_F(MainWindow, TheSystemsWheelScrollsTheCheckupListWithoutAClickIntoItFirst) {
    Open("[General]\r\nLanguage=English\r\n");
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &RecordWheel, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    kelm::TKelmTreeView* tree = CheckedUpList();
    ASSERT_NE(tree, nullptr) << "the checkup ran to its end";
    ASSERT_TRUE(tree->VerScrollBar() && tree->VerScrollBar()->Visible()) << "a list longer than its place";
    testinput::Focus(*main->dfrm1);
    ASSERT_FALSE(tree->Focused());
    const int before = tree->VOffset();
    g_wheelTargets.clear();
    ASSERT_TRUE(testinput::SystemWheel(testinput::ScreenPoint(*tree, testinput::Center(*tree)), -1));
    UnhookWindowsHookEx(hook);
    // The system delivers wheel input at all (proven before the list is judged by it).
    ASSERT_FALSE(g_wheelTargets.empty()) << "no wheel message reached this thread";
    EXPECT_TRUE(tree->Focused());
    EXPECT_LT(tree->VOffset(), before) << "the list moved down";
    RECT r;
    GetWindowRect(main->Handle(), &r);
    SaveResult(GrabScreen(r), L"window_checkup_system_wheel.png");
}

// Message 3025 with each page code: the section and its remembered sub-page.
TEST_F(MainWindow, PageCodesOpenTheirSectionAndPage) {
    Open("[General]\r\nLanguage=English\r\n");
    struct Case {
        unsigned code;
        int section;
        int TFrmKQMain::*index;
        int value;
    } cases[] = {
        {4025, 1, &TFrmKQMain::CleanPageIndex, 0}, {4029, 1, &TFrmKQMain::CleanPageIndex, 4},
        {5025, 2, &TFrmKQMain::TunePageIndex, 0},  {5028, 2, &TFrmKQMain::TunePageIndex, 3},
        {5029, 2, &TFrmKQMain::TunePageIndex, 4},  {6025, 3, &TFrmKQMain::PrivacyPageIndex, 0},
        {6027, 3, &TFrmKQMain::PrivacyPageIndex, 2}, {6028, 3, &TFrmKQMain::PrivacyPageIndex, 3},
        {7025, 4, &TFrmKQMain::MonitorPageIndex, 0}, {7026, 4, &TFrmKQMain::MonitorPageIndex, 1},
    };
    for (const auto& c : cases) {
        main->btnCheckup->SetBtnStatus(kelm::bsSelect);
        Send(msg::WM_KQ_SHOW_PAGE, c.code);
        EXPECT_EQ(main->CurrentSection(), c.section) << c.code;
        EXPECT_EQ(main->*c.index, c.value) << c.code;
    }
    main->btnCheckup->SetBtnStatus(kelm::bsSelect);
    Send(msg::WM_KQ_SHOW_PAGE, 4027);
    EXPECT_EQ(main->Clean->SelectedTab(), 2);
    // A section already shown turns to the page asked for.
    Send(msg::WM_KQ_SHOW_PAGE, 4028);
    EXPECT_EQ(main->CleanPageIndex, 3);
    EXPECT_EQ(main->Clean->SelectedTab(), 3);
    main->btnsystune->SetBtnStatus(kelm::bsSelect);
    Send(msg::WM_KQ_SHOW_PAGE, 5026);
    Send(msg::WM_KQ_SHOW_PAGE, 5029);
    EXPECT_EQ(main->Tune->SelectedTab(), 4);
    // No page code: only brought to the front.
    Send(msg::WM_KQ_SHOW_PAGE, msg::PAGE_PRIVACY_NONE);
    EXPECT_EQ(main->CurrentSection(), 2);
    // Settings requests: tray page, startup page; any other value does nothing.
    std::vector<int> openedOn;
    TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
        openedOn.push_back(d.SelectedTab());
        d.CancelClick();
    });
    Send(msg::WM_KQ_SETTINGS, 2);
    EXPECT_EQ(main->LastSettingsPage, -1);
    Send(msg::WM_KQ_SETTINGS, 1);
    EXPECT_EQ(main->LastSettingsPage, 2);
    TFrmGobleSettings::SetShowHook(nullptr);
    EXPECT_EQ(openedOn, std::vector<int>{TFrmGobleSettings::tabBooster});
    EXPECT_EQ(main->SettingsDialog(), nullptr);
    // The checkup: Checkup selected, the checkup started; the scan-and-fix mode went with that run.
    Send(msg::WM_KQ_ONEKEY_CHECKUP, 0);
    EXPECT_EQ(main->CurrentSection(), 0);
    EXPECT_EQ(main->StartMode, 2);
    EXPECT_EQ(main->Home->CheckupStarts, 1);
    Shot(L"main_checkup_started");
}

// The tray's boot-time check starts the program with "-BootStartup" when no main window runs: it
// opens on the startup manager. Told by 2035 while it runs, the window does nothing.
TEST_F(MainWindow, TheBootTimeCheckOpensTheStartupManager) {
    Open("[General]\r\nLanguage=English\r\n", {L"-BootStartup"});
    EXPECT_TRUE(PumpUntil([&] { return main->CurrentSection() == 2 && main->Tune && main->Tune->SelectedTab() == 3; }, 10000));
    EXPECT_EQ(main->TunePageIndex, 3);
    main->btnCheckup->SetBtnStatus(kelm::bsSelect);
    PostMessageW(main->Handle(), msg::WM_KQ_BOOT_CHECK, 0, 0);
    Pump(300);
    EXPECT_EQ(main->CurrentSection(), 0);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MainWindow, ToolsFollowTheSavedOrderAndTheirClicksOpenPages) {
    Open("[General]\r\nLanguage=English\r\n[ShowButtons]\r\nRegClean=\r\nNoSuchTool=\r\nDiskErase=\r\n");
    auto* tools = main->Home->Tools;
    kelm::TKelmListView* lv = tools->lvtools;
    ASSERT_GE(lv->GetItemCount(), 3);
    EXPECT_EQ(tools->Tools[0]->Key, L"RegClean");
    EXPECT_EQ(tools->Tools[1]->Key, L"DiskErase");
    EXPECT_EQ(tools->Tools[2]->Key, L"PrivacyErase");
    EXPECT_EQ(tools->Tools.size(), 16u);
    EXPECT_EQ(TFrmTools::ToolOf(lv->GetItem(1))->Key, L"DiskErase");
    EXPECT_EQ(lv->GetItem(1)->UserText, L"Erase all deleted files from your disk.");
    // Four rows fit: twelve tools, three to a row, in the same order.
    // The page fills its panel: the panel is made that tall (one pixel up from its place, so it stays
    // inside the home page), and the page follows.
    classlib::TWinControl* panel = tools->Parent();
    panel->SetBounds(panel->Left(), panel->Top() - 1, panel->Width(), 4 + 4 * 75);
    Pump(100);
    ASSERT_EQ(tools->Height(), 4 + 4 * 75);
    ASSERT_EQ(lv->GetItemCount(), 12);
    EXPECT_EQ(TFrmTools::ToolOf(lv->GetItem(0))->Key, L"RegClean");
    // In reading order, 68 x 75 cells, three to a row, with no scroll bar.
    for (int i = 0; i < 12; ++i) {
        const RECT ir = lv->GetItem(i)->ItemRect;
        EXPECT_EQ(ir.left, (i % 3) * 68) << i;
        EXPECT_EQ(ir.top, (i / 3) * 75) << i;
        EXPECT_EQ(ir.right - ir.left, 68) << i;
        EXPECT_EQ(ir.bottom - ir.top, 75) << i;
    }
    EXPECT_EQ(lv->VerScrollStyle(), nullptr);
    // The page draws its items: the list's surface is not blank.
    EXPECT_TRUE(HasContent(lv->Surface(), 0.05));
    SaveResult(lv->Surface(), L"tools_page_list.png");
    // A click on "Process monitor" (through the list's own mouse handling) opens the process monitor.
    kelm::TKelmLvItem* procMon = nullptr;
    for (int i = 0; i < lv->GetItemCount(); ++i)
        if (TFrmTools::ToolOf(lv->GetItem(i))->Key == L"ProcessMon") procMon = lv->GetItem(i);
    ASSERT_NE(procMon, nullptr);
    const int cx = (procMon->ItemRect.left + procMon->ItemRect.right) / 2;
    const int cy = (procMon->ItemRect.top + procMon->ItemRect.bottom) / 2;
    testinput::MoveTo(*lv, POINT{cx, cy});
    EXPECT_EQ(lv->MouseItemOver(), procMon);
    testinput::Click(*lv, POINT{cx, cy});
    EXPECT_EQ(main->CurrentSection(), 4);
    EXPECT_EQ(main->MonitorPageIndex, 0);

    // The popup, opened by the home page's More button: an icon dragged to the first place, then
    // closed: the page and config.ini take the order.
    testinput::Click(*main->btnCheckup);
    ASSERT_EQ(main->CurrentSection(), 0);
    testinput::Click(*main->Home->btntools);
    Pump(200);
    auto* popup = main->Home->ButtonsPopup;
    ASSERT_NE(popup, nullptr);
    kelm::TKelmPageView* pv = popup->pgv1;
    ASSERT_EQ(pv->GetCount(), 16);
    ASSERT_GE(pv->ItemsPerPage(), 16);
    EXPECT_EQ(pv->GetItem(0)->Caption, L"");
    EXPECT_EQ(pv->GetItem(0)->ImageIndex, static_cast<TToolsData*>(pv->GetItem(0)->Data)->ImageIndex);
    EXPECT_TRUE(HasContent(pv->Surface(), 0.05));
    SaveResult(pv->Surface(), L"utility_popup_pageview.png");
    // Every word of every caption fits its cell in the font it is drawn in: none ends in "...".
    for (int i = 0; i < pv->GetCount(); ++i) {
        const std::wstring caption = static_cast<TToolsData*>(pv->GetItem(i)->Data)->Caption;
        const TFont f = TFrmButtons::CaptionFont(pv->Font(), caption, TFrmButtons::CaptionWidth());
        EXPECT_GE(f.Size(), 6) << classlib::WideToUtf8(caption);
        std::wistringstream words(caption);
        for (std::wstring w; words >> w;)
            EXPECT_LE(kelm::TextExtentOf(&f, w).cx, TFrmButtons::CaptionWidth()) << classlib::WideToUtf8(caption);
    }
    RECT r;
    GetWindowRect(popup->Handle(), &r);
    SaveResult(GrabScreen(r), L"utility_popup_screen.png");
    // The popup's background is the one PNG picture of its storage, laid under the controls: the
    // client area where no control stands shows it.
    ASSERT_EQ(popup->is1->Images.Count(), 1);
    const kelm::TKlImageItem& back = *popup->is1->Images.GetItem(0);
    EXPECT_EQ(back.Format(), kelm::KelPNG);
    EXPECT_EQ(back.Width(), TFrmButtons::kClientWidth);
    EXPECT_EQ(back.Height(), TFrmButtons::kClientHeight);
    {
        const kelm::TKelmPadding m = popup->dfrm1->GetFormSplit();
        const classlib::TBitmap32& frame = *popup->dfrm1->BackBuffer;
        for (const POINT p : {POINT{10, 60}, POINT{TFrmButtons::kClientWidth - 12, TFrmButtons::kClientHeight - 8}})
            EXPECT_EQ(frame.Pixel(m.Left + p.x, m.Top + p.y) & 0xFFFFFFu, back.Picture().Pixels().Pixel(p.x, p.y) & 0xFFFFFFu)
                << p.x << "," << p.y;
    }
    // A real drag: the fourth icon dropped onto the first one's place.
    const auto* dragged = static_cast<TToolsData*>(pv->GetItem(3)->Data);
    auto centre = [](const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; };
    const POINT from = centre(pv->GetItem(3)->ItemRect), to = centre(pv->GetItem(0)->ItemRect);
    testinput::Drag(*pv, from, POINT{to.x + 5, to.y});
    ASSERT_EQ(static_cast<TToolsData*>(pv->GetItem(0)->Data), dragged);
    // The popup reads the order only when it closes.
    EXPECT_NE(tools->Tools[0], dragged);
    const std::wstring first = dragged->Key;
    popup->Close();
    Pump(100);
    EXPECT_EQ(tools->Tools[0]->Key, first);
    TStringList keys;
    TMemIniFile(prog + L"config.ini").ReadSection(L"ShowButtons", keys);
    ASSERT_EQ(keys.Count(), 16);
    EXPECT_EQ(keys[0], first);
    // Opened again: the order of the last close. A click on an icon opens that tool's page.
    testinput::Click(*main->Home->btntools);
    Pump(100);
    ASSERT_TRUE(popup->Visible());
    EXPECT_EQ(popup->Tools[0]->Key, first);
    int diskErase = -1;
    for (int i = 0; i < pv->GetCount(); ++i)
        if (static_cast<TToolsData*>(pv->GetItem(i)->Data)->Key == L"DiskErase") diskErase = i;
    ASSERT_GE(diskErase, 0);
    testinput::Click(*pv, centre(pv->GetItem(diskErase)->ItemRect));
    EXPECT_EQ(main->CurrentSection(), 3);
    EXPECT_EQ(main->PrivacyPageIndex, 1);
    if (popup->Visible()) popup->Close();
}

TEST_F(MainWindow, MessageBoxGoesThroughTheSeamAndOnlyOneShowsAtATime) {
    Open("[General]\r\nLanguage=English\r\n");
    answer = 6;
    EXPECT_EQ(main->ShowMessageBox(3, L"Clean now?", 3), 6);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].Caption, L"Confirm");
    EXPECT_EQ(dialogs[0].Text, L"Clean now?");
    // The real box: a second call while it shows returns 0 at once (neither OK nor Yes).
    DialogSeam::SetHandler(nullptr);
    int inner = -1;
    TTimer timer(nullptr);
    timer.SetInterval(300);
    timer.OnTimer = [&](TObject*) {
        timer.SetEnabled(false);
        inner = main->ShowMessageBox(0, L"Second", 4);
        RECT r;
        GetWindowRect(main->msgbox1->Form()->Handle(), &r);
        InflateRect(&r, 8, 8);
        SaveResult(GrabScreen(r), L"main_message_box_screen.png");
        PostMessageW(main->msgbox1->Form()->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    };
    timer.SetEnabled(true);
    EXPECT_EQ(main->ShowMessageBox(2, L"First", 4), 1);
    EXPECT_EQ(inner, 0);
}

TEST_F(MainWindow, ModalMaskGreysTheWindowAndTheBusyFlagStopsALanguageChange) {
    Open("[General]\r\nLanguage=English\r\n");
    main->ShowModalMask(true);
    EXPECT_TRUE(main->MaskShown());
    EXPECT_FALSE(main->dfrm1->Enabled());
    EXPECT_TRUE(main->tmrani->Enabled());
    Pump(200);
    Shot(L"main_modal_mask");
    main->HideModalMask();
    EXPECT_FALSE(main->MaskShown());
    EXPECT_TRUE(main->dfrm1->Enabled());
    EXPECT_FALSE(main->tmrani->Enabled());
    // The current language again: nothing saved, nothing sent.
    const auto before = api->log.size();
    main->SystemMenuCommand(TFrmKQMain::kMenuLanguageFirst);
    EXPECT_EQ(api->log.size(), before);
}

// The mask's waiting animation runs through the frames of the window's image list, drawn centred in
// the window; the message box and the frame's caption band wear the fourth logo of the window's logo
// storage. What the lists hold is what is drawn.
TEST_F(MainWindow, TheMaskAnimationAndTheLogoComeFromTheWindowsPictureLists) {
    Open("[General]\r\nLanguage=English\r\n");
    ASSERT_EQ(main->ilqani->GetCount(), 8);
    for (int i = 0; i < 8; ++i) {
        const classlib::TPngImage& png = main->ilqani->Items.GetItem(i)->Png;
        const classlib::TBitmap32 made = TFrmKQMain::MaskAnimationFrame(i);
        ASSERT_EQ(png.Width(), 190);
        ASSERT_EQ(png.Height(), 220);
        int differing = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 190; ++x)
                if (png.Pixel(x, y) != made.Pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << "frame " << i;
    }
    ASSERT_EQ(main->logs->Images.Count(), 4);
    const kelm::TKlImageItem& logo = *main->logs->Images.GetItem(3);
    ASSERT_GT(logo.Width(), 0);
    ASSERT_EQ(main->msgbox1->ImgLogo.Width(), logo.Width());
    EXPECT_EQ(main->msgbox1->ImgLogo.Pixel(logo.Width() / 2, logo.Height() / 2),
              logo.Picture().Pixels().Pixel(logo.Width() / 2, logo.Height() / 2));
    // The frame's logo is the same picture, drawn at the left of the caption band, the caption after it.
    ASSERT_TRUE(main->dfrm1->ImgLogo && !main->dfrm1->ImgLogo->Empty()) << "the caption band shows no logo";
    {
        const classlib::TBitmap32& stored = logo.Picture().Pixels();
        const classlib::TBitmap32& worn = *main->dfrm1->ImgLogo;
        ASSERT_EQ(worn.Width(), stored.Width());
        ASSERT_EQ(worn.Height(), stored.Height());
        int differing = 0;
        for (int y = 0; y < stored.Height(); ++y)
            for (int x = 0; x < stored.Width(); ++x)
                if (worn.Pixel(x, y) != stored.Pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
        const kelm::TKelmPadding pad = main->dfrm1->GetFormSplit();
        const RECT at = main->dfrm1->LogoRect();
        EXPECT_GE(at.top, pad.Top);
        EXPECT_LE(at.bottom, pad.Top + main->dfrm1->CaptionHeight());
        EXPECT_LT(at.left, pad.Left + 20) << "at the band's left end";
        // On the frame's picture and on the screen: the band's left part shows it whole.
        main->dfrm1->RebuildFrame();
        const RECT band{pad.Left, pad.Top, pad.Left + 60, pad.Top + main->dfrm1->CaptionHeight()};
        const testsupport::TPictureFound drawn = testsupport::FindPicture(*main->dfrm1->BackBuffer, band, stored, 0);
        EXPECT_GE(drawn.Share, 0.99);
        EXPECT_EQ(drawn.At.x, at.left);
        EXPECT_EQ(drawn.At.y, at.top);
        Pump(100);
        RECT wr{};
        GetWindowRect(main->Handle(), &wr);
        const classlib::TBitmap32 screen = GrabScreen(wr);
        EXPECT_GE(testsupport::FindPicture(screen, band, stored).Share, 0.9);
        SaveResult(screen, L"main_caption_logo.png");
    }

    main->ShowModalMask(true);
    const int left = (main->Width() - 190) / 2, top = (main->Height() - 220) / 2;
    // The frame shown now (no messages handled meanwhile, so the timer cannot move it on): its
    // highlighted dot is white on the window, the next dot is not.
    main->dfrm1->RebuildFrame();
    const int frame = main->AnimationFrame();
    auto dot = [&](int i) {
        const double a = i * 3.14159265 / 4;
        return POINT{left + 95 + static_cast<int>(40 * std::cos(a)), top + 80 + static_cast<int>(40 * std::sin(a))};
    };
    const classlib::TBitmap32& buf = *main->dfrm1->BackBuffer;
    EXPECT_EQ(buf.Pixel(dot(frame).x, dot(frame).y), 0xFFFFFFFFu);
    EXPECT_NE(buf.Pixel(dot((frame + 1) % 8).x, dot((frame + 1) % 8).y), 0xFFFFFFFFu);
    // The timer moves through the list's frames.
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return main->AnimationFrame() != frame; }, 2000));
    // Other frames in the list are the ones drawn.
    classlib::TBitmap32 green(190, 220);
    green.Clear(0xFF00C000u);
    for (int i = 0; i < 8; ++i) main->ilqani->Items.GetItem(i)->Png.AssignFrom(green);
    main->dfrm1->RebuildFrame();
    EXPECT_EQ(main->dfrm1->BackBuffer->Pixel(left + 5, top + 5), 0xFF00C000u);
    main->HideModalMask();
}

TEST_F(MainWindow, BackupRestoreAndSkinSayWhyTheyWaitWhileAPageIsBusy) {
    Open("[General]\r\nLanguage=English\r\n");
    main->Busy = true;
    ASSERT_NE(main->dfrm1->BtnSkin, nullptr);
    for (classlib::TControl* button : std::initializer_list<classlib::TControl*>{main->BtnBackup, main->BtnRestore,
                                                                                main->dfrm1->BtnSkin}) {
        SCOPED_TRACE(button == main->BtnBackup ? "Backup" : button == main->BtnRestore ? "Restore" : "Skin");
        dialogs.clear();
        testinput::Click(*button);
        // Only the box: no mask and no dialog behind it.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].Kind, DialogSeam::TDialogKind::MessageBox);
        EXPECT_EQ(dialogs[0].Type, 2);
        EXPECT_EQ(dialogs[0].Buttons, 4);
        EXPECT_EQ(dialogs[0].Text, L"Please wait for another scanning finish.");  // [Message] Working
        EXPECT_FALSE(main->MaskShown());
        EXPECT_EQ(main->ThemePopup(), nullptr);
    }
    main->Busy = false;
}

// "About" of the system menu opens the about box over the mask; its two links open the support and
// home-page addresses with the box as owner; Esc closes it back to the window.
TEST_F(MainWindow, AboutBoxShowsTheVersionAndClosesBackToTheWindow) {
    Open("[General]\r\nLanguage=English\r\n");
    std::vector<std::pair<HWND, std::wstring>> opened;
    Tfrmabout::OpenAddress() = [&](HWND owner, const std::wstring& address) {
        opened.emplace_back(owner, address);
        return true;
    };
    Tfrmabout* about = nullptr;
    bool masked = false;
    HWND aboutWnd = nullptr;
    auto findAbout = [&] {
        for (int i = 0; i < main->ComponentCount() && !about; ++i) about = dynamic_cast<Tfrmabout*>(main->Components(i));
        // Shown, and its fade-in over (a layered box is still transparent on the screen).
        return about && about->HandleAllocated() && IsWindowVisible(about->Handle()) &&
               !(GetWindowLongPtrW(about->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    };
    testinput::WhenReady(findAbout, [&] {
        masked = main->MaskShown();
        aboutWnd = about->Handle();
        // The box stands on the Vusk controls: frame, work panel, labels and the logo picture.
        EXPECT_EQ(apptest::KelmControlsIn(*about, *about), 0);
        EXPECT_EQ(apptest::CountOf<vusk::TVuskForm>(*about), 1);
        EXPECT_EQ(apptest::CountOf<vusk::TVuskLabel>(*about), 11);
        EXPECT_EQ(apptest::CountOf<vusk::TVuskImage>(*about), 1);
        testinput::Settle();
        // The screen copy, or the box as its controls draw it where this display gives no copy.
        const classlib::TBitmap32 shot = apptest::WindowShot(*about);
        EXPECT_TRUE(HasContent(shot)) << "the box is drawn";
        SaveResult(shot, L"about_box_screen.png");
        testinput::Click(*about->lblemailinfo);
        testinput::Click(*about->lblhomeinfo);
        testinput::Focus(*about);
        testinput::Key(VK_ESCAPE);
    });
    testinput::Click(*main->dfrm1->BtnMenu);
    ASSERT_TRUE(main->pmsys->Shown());
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmAbout"));
    const bool pending = testinput::ActionPending();
    Tfrmabout::OpenAddress() = PublicFuns::ShellOpen;
    ASSERT_FALSE(pending) << "the about box did not show";
    EXPECT_TRUE(masked);
    EXPECT_FALSE(main->MaskShown());
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, aboutWnd);
    EXPECT_EQ(opened[0].second, PublicFuns::GetProductUrl(ProductInfo::ukSupport, ProductInfo::DefaultProductUrl(ProductInfo::ukSupport)));
    EXPECT_EQ(opened[1].first, aboutWnd);
    EXPECT_EQ(opened[1].second, PublicFuns::GetProductUrl(ProductInfo::ukHome, ProductInfo::DefaultProductUrl(ProductInfo::ukHome)));
}

TEST_F(MainWindow, SystemMenuIsSkinnedAndItsLanguageItemsSwitchTheLanguage) {
    // A second language whose own name and About caption differ from English.
    CopyFileW((prog + L"Languages\\English.ini").c_str(), (prog + L"Languages\\Second.ini").c_str(), FALSE);
    {
        TMemIniFile second(prog + L"Languages\\Second.ini");
        second.WriteString(L"Lang", L"NativeLanguage", L"Zweite");
        second.WriteString(L"Translation", L"pmAbout", L"Info");
        ASSERT_TRUE(second.UpdateFile());
    }
    Open("[General]\r\nLanguage=English\r\n");
    kelm::TKelmPopupMenu* menu = main->pmsys;
    EXPECT_EQ(menu->ItemHeight, 24);
    EXPECT_EQ(menu->MinWidth, 150);
    std::vector<std::wstring> names, captions;
    for (int i = 0; i < menu->GetCount(); ++i) {
        names.push_back(menu->GetItem(i)->Name);
        captions.push_back(menu->GetItem(i)->Caption());
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"pmHelp", L"pmHome", L"pmContact", L"N1", L"pmSettings",
                                                L"pmCheckNew", L"N2", L"pmLang", L"N3", L"pmAbout"}));
    EXPECT_EQ(captions[0], L"Help Online");
    EXPECT_EQ(captions[3], L"-");
    EXPECT_EQ(captions[9], L"About");
    // F1 is the online help's shortcut.
    ASSERT_EQ(menu->ShortCutList().size(), 1u);
    EXPECT_EQ(menu->ShortCutList()[0]->Name, L"pmHelp");
    EXPECT_EQ(menu->ShortCutList()[0]->ShortCut, classlib::ShortCut(VK_F1, 0));
    // Languages: one radio item per file (own name, current checked), then the translation item.
    kelm::TKelmMenuItem* langs = menu->GetItem(7);
    ASSERT_EQ(langs->GetCount(), 3);
    EXPECT_EQ(langs->GetItem(0)->Caption(), L"English");
    EXPECT_TRUE(langs->GetItem(0)->Checked);
    EXPECT_EQ(langs->GetItem(1)->Caption(), L"Zweite");
    EXPECT_FALSE(langs->GetItem(1)->Checked);
    EXPECT_TRUE(langs->GetItem(1)->RadioItem);
    EXPECT_EQ(langs->GetItem(2)->Caption(), L"Translate to..");

    // The frame's Menu button opens it, skinned, below the button.
    ASSERT_EQ(main->dfrm1->BtnPopuMenu(), menu);
    ASSERT_NE(main->dfrm1->BtnMenu, nullptr);
    testinput::Click(*main->dfrm1->BtnMenu);
    Pump(300);
    ASSERT_TRUE(menu->Shown());
    const auto& level = menu->Level(kelm::TKelmPopupMenu::lvMain);
    EXPECT_GE(level.Width, 150);
    EXPECT_TRUE(HasContent(level.Surface, 0.05));
    SaveResult(level.Surface, L"main_system_menu.png");
    RECT mr;
    GetWindowRect(level.Form->Handle(), &mr);
    const RECT br = main->dfrm1->BtnMenu->GetRootRect();
    POINT corner{br.left, br.bottom};
    ClientToScreen(main->dfrm1->Handle(), &corner);
    EXPECT_EQ(mr.left + menu->MenuStyle()->OutAlphaBox.Left, corner.x);
    EXPECT_EQ(mr.top + menu->MenuStyle()->OutAlphaBox.Top, corner.y);
    SaveResult(GrabScreen(mr), L"main_system_menu_screen.png");

    // Picking the second language through the menu applies it; the rebuilt menu shows it checked.
    // The pointer rests on "Languages": its submenu opens; a click on the second language.
    testinput::MoveTo(*level.Form, POINT{langs->ItemRect.left + 6, (langs->ItemRect.top + langs->ItemRect.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return menu->SubParent() == langs; }, 5000));
    ASSERT_TRUE(testinput::ClickMenuItem(*menu, langs->GetItem(1)));
    EXPECT_FALSE(menu->Shown());
    EXPECT_EQ(main->Settings.Language, L"Second");
    ASSERT_EQ(main->pmsys->GetCount(), 10);
    EXPECT_EQ(main->pmsys->GetItem(9)->Caption(), L"Info");
    EXPECT_FALSE(main->pmsys->GetItem(7)->GetItem(0)->Checked);
    EXPECT_TRUE(main->pmsys->GetItem(7)->GetItem(1)->Checked);
    // The settings page's language change checks the item it names.
    main->CheckLanguageItem(0);
    EXPECT_TRUE(main->pmsys->GetItem(7)->GetItem(0)->Checked);
    EXPECT_FALSE(main->pmsys->GetItem(7)->GetItem(1)->Checked);
}

// F1 pressed anywhere in the window opens the online help; the menu's Home and Contact items open
// their addresses. The addresses come from the product key; the browser is not started.
TEST_F(MainWindow, F1AndTheMenuOpenTheMakersAddresses) {
    key.SetString(L"", L"HelpUrl", L"https://help.example.test/corvane");
    key.SetString(L"", L"HomeUrl", L"https://home.example.test/");
    key.SetString(L"", L"ContactUrl", L"https://contact.example.test/form");
    Open("[General]\r\nLanguage=English\r\n");
    std::vector<std::wstring> opened;
    auto& open = TFrmKQMain::OpenAddress();
    const auto real = open;
    open = [&](HWND owner, const std::wstring& address) {
        EXPECT_EQ(owner, main->Handle());
        opened.push_back(address);
        return true;
    };
    // F1 with the focus in a control of a page, then with the focus on the window itself.
    testinput::Click(*main->btnprivacy);
    testinput::Click(*main->Privacy->Tabs[3]);
    TFrmPwGenerator* generator = main->Privacy->PwGenerator();
    ASSERT_NE(generator, nullptr);
    testinput::Click(*generator->edtpw);
    ASSERT_EQ(GetFocus(), generator->edtpw->Handle());
    testinput::Key(VK_F1);
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://help.example.test/corvane"}));
    testinput::Focus(*main);
    testinput::Key(VK_F1);
    EXPECT_EQ(opened.size(), 2u);
    testinput::Key(VK_F2);
    EXPECT_EQ(opened.size(), 2u) << "another key opens nothing";
    opened.clear();
    const struct {
        const wchar_t* Item;
        const wchar_t* Address;
    } items[] = {{L"pmHome", L"https://home.example.test/"}, {L"pmContact", L"https://contact.example.test/form"}};
    for (const auto& item : items) {
        testinput::Click(*main->dfrm1->BtnMenu);
        ASSERT_TRUE(main->pmsys->Shown());
        ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, item.Item));
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), item.Address);
    }
    EXPECT_EQ(opened.size(), 2u);
    open = real;
}

// A damaged language file whose own name is one line of a megabyte: the Languages submenu opens
// at once, within the screen, its item cut with an ellipsis, and the window keeps answering.
TEST_F(MainWindow, AMegabyteLanguageNameOpensTheLanguagesSubmenuWithinTheScreen) {
    CopyFileW((prog + L"Languages\\English.ini").c_str(), (prog + L"Languages\\Damaged.ini").c_str(), FALSE);
    {
        TMemIniFile damaged(prog + L"Languages\\Damaged.ini");
        damaged.WriteString(L"Lang", L"NativeLanguage", std::wstring(1 << 20, L'N'));
        ASSERT_TRUE(damaged.UpdateFile());
    }
    Open("[General]\r\nLanguage=English\r\n");
    kelm::TKelmPopupMenu* menu = main->pmsys;
    kelm::TKelmMenuItem* langs = menu->GetItem(7);
    ASSERT_EQ(langs->Name, L"pmLang");
    kelm::TKelmMenuItem* damagedItem = nullptr;
    for (int i = 0; i < langs->GetCount(); ++i)
        if (langs->GetItem(i)->Name == L"Damaged") damagedItem = langs->GetItem(i);
    ASSERT_NE(damagedItem, nullptr);
    EXPECT_EQ(damagedItem->Caption().size(), LanguageTexts::kMaxTextLength);
    testinput::Click(*main->dfrm1->BtnMenu);
    Pump(100);
    ASSERT_TRUE(menu->Shown());
    const RECT row = langs->ItemRect;
    menu->LevelMouseMove(kelm::TKelmPopupMenu::lvMain, row.left + 6, (row.top + row.bottom) / 2);
    Pump(100);
    ASSERT_EQ(menu->SubParent(), langs);
    const auto& sub = menu->Level(kelm::TKelmPopupMenu::lvSub);
    ASSERT_NE(sub.Form, nullptr);
    ASSERT_TRUE(IsWindowVisible(sub.Form->Handle()));
    RECT sr;
    GetWindowRect(sub.Form->Handle(), &sr);
    const RECT wa = kelm::MenuWorkArea();
    const kelm::TKelmPadding& o = menu->MenuStyle()->OutAlphaBox;
    EXPECT_LE(sr.right - sr.left, wa.right - wa.left);
    EXPECT_GE(sr.left + o.Left, wa.left);
    EXPECT_LE(sr.right - o.Right, wa.right);
    EXPECT_EQ(damagedItem->TextSize.cx, kelm::MaxMenuCaptionWidth(wa.right - wa.left));
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutW(main->Handle(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0);
    SaveResult(GrabScreen(sr), L"main_languages_submenu_long_name_screen.png");
    menu->CloseMenu(true);
}

TEST_F(MainWindow, NicknameEditKeepsAnEnterOnEmptyAndStoresOnLeaving) {
    Open("[General]\r\nLanguage=English\r\n[GUI]\r\nNickName=Kim\r\n");
    kelm::TKelmEdit* edit = main->Home->edtuser;
    EXPECT_EQ(edit->Text(), L"Kim");
    EXPECT_EQ(edit->Hint, L"Change Nickname");
    edit->SetFocus();
    Pump(50);
    ASSERT_TRUE(edit->Focused());
    // Enter on an empty edit keeps the old nickname and the focus.
    edit->SetText(L"");
    testinput::Key(VK_RETURN);
    EXPECT_EQ(main->Settings.NickName, L"Kim");
    EXPECT_TRUE(edit->Focused());
    // Enter with text stores it and hands the focus to the main window.
    edit->SetText(L"Robin");
    testinput::Key(VK_RETURN);
    EXPECT_EQ(main->Settings.NickName, L"Robin");
    EXPECT_FALSE(edit->Focused());
    // Leaving an emptied edit by Tab clears the nickname.
    testinput::Focus(*edit);
    edit->SetText(L"");
    testinput::Key(VK_TAB);
    EXPECT_FALSE(edit->Focused()) << "Tab leaves the edit";
    EXPECT_EQ(main->Settings.NickName, L"");
    // A click on the right panel leaves a focused, non-empty edit.
    edit->SetFocus();
    Pump(30);
    edit->SetText(L"Sam");
    testinput::Click(*main->Home->pnlright, POINT{5, 300});
    EXPECT_EQ(main->Settings.NickName, L"Sam");
    EXPECT_FALSE(edit->Focused());
    // Written with the next settings save.
    main->SaveMainSettings(false);
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"GUI", L"NickName", L""), L"Sam");
    edit->SetFocus();
    Pump(100);
    Shot(L"main_home_nickname");
}

TEST_F(MainWindow, AMissingLanguageFileGivesEnglishAndIsSavedAsEnglish) {
    Open("[General]\r\nLanguage=Klingon\r\n");
    EXPECT_EQ(main->Settings.Language, L"English");
    EXPECT_EQ(main->LanguageFile(), prog + L"Languages\\English.ini");
    EXPECT_EQ(main->btnsysclean->Caption(), L"Computer Cleaner");
    main->SaveMainSettings(false);
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"Language", L""), L"English");
}

namespace {
// The answer of the integrity-level seam for one test.
struct ScopedLowerSenders {
    explicit ScopedLowerSenders(bool admitted) {
        MessageTrust::SetLowerSendersAdmitted([admitted] { return admitted; });
    }
    ~ScopedLowerSenders() { MessageTrust::SetLowerSendersAdmitted(nullptr); }
};
}  // namespace

// This process runs above the medium level, so the message filter lets lower levels hand over and
// drop: what arrives then may only bring the window up or list files unticked. (Wine runs every
// process at the high level and has no filter, so the decision is taken through the seam.)
TEST_F(MainWindow, HandOversThatALowerLevelCouldSendStartNothing) {
    EXPECT_EQ(MessageTrust::OwnIntegrityLevel(), static_cast<unsigned long>(SECURITY_MANDATORY_HIGH_RID))
        << "what this Wine gives";
    EXPECT_TRUE(MessageTrust::LowerSendersAdmitted());
    ScopedLowerSenders lower(true);
    Open("[General]\r\nLanguage=English\r\n");
    auto handOver = [&](const std::wstring& line) {
        COPYDATASTRUCT cds{msg::kCopyDataCommandLine, static_cast<DWORD>(line.size() * sizeof(wchar_t)),
                           const_cast<wchar_t*>(line.data())};
        return SendMessageW(main->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    };
    // "-onekeyclean": brought up on the checkup, no checkup started.
    main->btnsystune->SetBtnStatus(kelm::bsSelect);
    const int starts = main->Home->CheckupStarts;
    EXPECT_EQ(handOver(L"\"-onekeyclean\""), 1);
    EXPECT_TRUE(PumpUntil([&] { return main->CurrentSection() == 0; }));
    Pump(300);
    EXPECT_EQ(main->Home->CheckupStarts, starts);
    EXPECT_EQ(main->CheckupStarts, 0);
    EXPECT_FALSE(main->Busy);
    // "-shred": listed unticked; "Shred" leaves it alone until it is ticked.
    const std::wstring victim = dir.WriteBytes(L"handed.txt", "x");
    EXPECT_EQ(handOver(L"\"-shred\" \"" + victim + L"\""), 1);
    EXPECT_TRUE(PumpUntil([&] { return main->Privacy && main->Privacy->FileShredder() &&
                                       main->Privacy->FileShredder()->List()->GetCount() == 1; }));
    TFrmFileShredder* shredder = main->Privacy->FileShredder();
    ASSERT_EQ(shredder->List()->GetCount(), 1);
    EXPECT_FALSE(shredder->List()->Items[0]->Checked);
    EXPECT_FALSE(shredder->lvfile->GetItem(0)->Checked);
    EXPECT_TRUE(shredder->lvfile->ShowCheckBox());
    Shot(L"main_shredder_unticked_handover");
    answer = IDYES;   // "Shred" asks first
    shredder->StartShred();
    shredder->WaitForEnd();
    EXPECT_TRUE(testsupport::PathExists(victim));
    EXPECT_EQ(shredder->List()->GetCount(), 0);
    // Handed over again and ticked by the user: now it is shredded.
    EXPECT_EQ(handOver(L"\"-shred\" \"" + victim + L"\""), 1);
    EXPECT_TRUE(PumpUntil([&] { return shredder->List()->GetCount() == 1; }));
    testinput::Click(*shredder->lvfile, testinput::RowCheckPoint(*shredder->lvfile, 0));
    ASSERT_TRUE(shredder->List()->Items[0]->Checked) << "the tick reaches the list";
    testinput::Click(*shredder->btnErase);
    shredder->WaitForEnd();
    EXPECT_FALSE(testsupport::PathExists(victim));
}

TEST_F(MainWindow, ALaterStartHandsOverItsCommandLine) {
    // A program of this level hands over (the message filter is shut to lower levels).
    ScopedLowerSenders sameLevel(false);
    Open("[General]\r\nLanguage=English\r\n");
    const std::wstring victim = dir.WriteBytes(L"to shred.txt", "x");
    const std::wstring line = L"\"-shred\" \"" + victim + L"\"";
    COPYDATASTRUCT cds{msg::kCopyDataCommandLine, static_cast<DWORD>(line.size() * sizeof(wchar_t)),
                       const_cast<wchar_t*>(line.data())};
    EXPECT_EQ(SendMessageW(main->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 1);
    // The shredder page takes the path: it is listed there, and the window keeps it no longer.
    EXPECT_TRUE(PumpUntil([&] { return main->Privacy && main->Privacy->FileShredder(); }));
    EXPECT_EQ(main->CurrentSection(), 3);
    EXPECT_EQ(main->PrivacyPageIndex, 2);
    TFrmFileShredder* shredder = main->Privacy->FileShredder();
    ASSERT_EQ(shredder->List()->GetCount(), 1);
    EXPECT_EQ(shredder->List()->Items[0]->Path, victim);
    EXPECT_TRUE(main->ShredPath().empty());
    EXPECT_TRUE(main->Privacy->AcceptsDrops());
    // A further start while the shredder is shown adds its path to the same list; "Shred" shreds both.
    const std::wstring second = dir.WriteBytes(L"second.txt", "y");
    const std::wstring line2 = L"\"-shred\" \"" + second + L"\"";
    COPYDATASTRUCT cds2{msg::kCopyDataCommandLine, static_cast<DWORD>(line2.size() * sizeof(wchar_t)),
                        const_cast<wchar_t*>(line2.data())};
    EXPECT_EQ(SendMessageW(main->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds2)), 1);
    EXPECT_TRUE(PumpUntil([&] { return shredder->List()->GetCount() == 2; }));
    answer = IDYES;   // "Shred" asks first
    shredder->StartShred();
    shredder->WaitForEnd();
    EXPECT_FALSE(testsupport::PathExists(victim));
    EXPECT_FALSE(testsupport::PathExists(second));
    // A path that does not exist is ignored.
    EXPECT_EQ(SplitCommandArgs(L"\"-shred\" \"C:\\no such\\file\"", false).size(), 2u);
    EXPECT_EQ(StartModeFromArgs({L"-S"}), 0);
    EXPECT_EQ(StartModeFromArgs({L"-c"}), 1);
    EXPECT_EQ(StartModeFromArgs({L"-sysclean"}), 2);
    EXPECT_EQ(StartModeFromArgs({L"x", L"-s"}), 2);
}

// Files dropped from the shell on the window reach the shredder while it is the privacy tool chosen;
// a shortcut is listed as itself (the drop hands over the link's own name). Another tool chosen, the
// window takes no drops.
TEST_F(MainWindow, FilesDroppedOnTheWindowAreListedByTheShredderOnly) {
    ScopedLowerSenders sameLevel(false);
    Open("[General]\r\nLanguage=English\r\n");
    const std::wstring file = dir.WriteBytes(L"dropped file.txt", "x");
    const std::wstring link = dir.WriteBytes(L"a shortcut.lnk", "not followed");
    testinput::Click(*main->btnprivacy);
    ASSERT_NE(main->Privacy, nullptr);
    EXPECT_FALSE(testinput::DropFiles(*main->Privacy, testinput::Center(*main->Privacy), {file}))
        << "no drops before the shredder is chosen";
    testinput::Click(*main->Privacy->Tabs[2]);
    TFrmFileShredder* shredder = main->Privacy->FileShredder();
    ASSERT_NE(shredder, nullptr);
    ASSERT_TRUE(testinput::DropFiles(*shredder->lvfile, testinput::Center(*shredder->lvfile), {file, link}));
    ASSERT_EQ(shredder->List()->GetCount(), 2);
    EXPECT_EQ(shredder->List()->Items[0]->Path, file);
    EXPECT_EQ(shredder->List()->Items[1]->Path, link);
    EXPECT_TRUE(shredder->List()->Items[1]->Checked) << "a drop by this level's shell is listed ticked";
    EXPECT_EQ(shredder->lvfile->GetItemCount(), 2);
    EXPECT_TRUE(main->TakeDroppedFiles().empty()) << "the window keeps none of them";
    Shot(L"main_shredder_dropped");
    testinput::Click(*main->Privacy->Tabs[3]);
    EXPECT_FALSE(testinput::DropFiles(*main->Privacy, testinput::Center(*main->Privacy), {file}));
    EXPECT_EQ(shredder->List()->GetCount(), 2);
}

// The stand-in programs: one posts the protocol messages to this window, one listens as the tray.
TEST_F(MainWindow, MessagesOfTheOtherProgramsArriveBothWays) {
    const std::wstring peer = TestsFolder() + L"ProtocolPeer.exe";
    ASSERT_TRUE(FileExists(peer)) << "the stand-in program is copied beside the tests";
    Open("[General]\r\nLanguage=English\r\n");
    // The stand-in posts: the tune-up section on the disk defragmenter.
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + peer + L"\" post TFrmKQMain 3025 5026";
    ASSERT_TRUE(CreateProcessW(peer.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_TRUE(PumpUntil([&] { return main->CurrentSection() == 2; }, 10000));
    EXPECT_EQ(main->TunePageIndex, 1);
    // The stand-in tray, copied beside the program under the tray program's name: the protection
    // switch and the language change reach it. Another program's window of the tray's class (any
    // process of the desktop may show one) is told nothing.
    testsupport::ListeningPeer foreign(L"TFrmTrayMain", dir.File(L"foreign.log"));
    testsupport::ListeningPeer tray(L"TFrmTrayMain", dir.File(L"tray.log"), prog + L"CorvaneTray.exe");
    ASSERT_NE(foreign.Window(), nullptr);
    ASSERT_NE(tray.Window(), nullptr);
    EXPECT_EQ(main->TrayWindow(), tray.Window());
    main->SetSysProtect(false);
    // The tray takes the message as a hint and reads the key: it is in the file before the message.
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"SysProtect", L""), L"0");
    main->SetSysProtect(true);
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"SysProtect", L""), L"1");
    EXPECT_EQ(tray.Settled(), "2044 0 0\n2044 1 0\n");
    main->ChangeLanguage(L"English.ini");
    EXPECT_EQ(tray.Settled(), "2044 0 0\n2044 1 0\n2038 0 0\n");
    EXPECT_EQ(foreign.Settled(), "") << "the other program's window was told nothing";
}

// A language picked from the ≡ menu is told to the peer's window when a program of this program's
// folder made it; a window of the peer's class that another program made (from the tests folder, or
// from a folder beside ours) is told nothing.
TEST_F(MainWindow, ALanguageChangeReachesOnlyThePeerOfThisProgramFolder) {
    CopyFileW((prog + L"Languages\\English.ini").c_str(), (prog + L"Languages\\Second.ini").c_str(), FALSE);
    {
        TMemIniFile second(prog + L"Languages\\Second.ini");
        second.WriteString(L"Lang", L"NativeLanguage", L"Zweite");
        ASSERT_TRUE(second.UpdateFile());
    }
    Open("[General]\r\nLanguage=English\r\n");
    testsupport::TempDir beside;
    // Ours first: the others, made later, are found before it by the class alone.
    testsupport::ListeningPeer peer(L"TFrmPeerMain", dir.File(L"peer.log"), prog + L"PeerTool.exe");
    testsupport::ListeningPeer other(L"TFrmPeerMain", dir.File(L"other.log"), beside.File(L"PeerTool.exe"));
    testsupport::ListeningPeer foreign(L"TFrmPeerMain", dir.File(L"foreign.log"));
    ASSERT_EQ(FindWindowW(L"TFrmPeerMain", nullptr), foreign.Window()) << "the case needs the other window first";
    ASSERT_NE(foreign.Window(), nullptr);
    ASSERT_NE(other.Window(), nullptr);
    ASSERT_NE(peer.Window(), nullptr);
    kelm::TKelmPopupMenu* menu = main->pmsys;
    testinput::Click(*main->dfrm1->BtnMenu);
    ASSERT_TRUE(PumpUntil([&] { return menu->Shown(); }, 5000));
    kelm::TKelmMenuItem* langs = menu->GetItem(7);
    const auto& level = menu->Level(kelm::TKelmPopupMenu::lvMain);
    testinput::MoveTo(*level.Form, POINT{langs->ItemRect.left + 6, (langs->ItemRect.top + langs->ItemRect.bottom) / 2});
    ASSERT_TRUE(PumpUntil([&] { return menu->SubParent() == langs; }, 5000));
    ASSERT_TRUE(testinput::ClickMenuItem(*menu, langs->GetItem(1)));
    EXPECT_EQ(main->Settings.Language, L"Second");
    EXPECT_EQ(peer.Settled(), "2038 0 0\n");
    EXPECT_EQ(foreign.Settled(), "") << "a window of the class from the tests folder was told";
    EXPECT_EQ(other.Settled(), "") << "a window of the class from another folder was told";
}

TEST_F(MainWindow, ShutdownSavesEverythingAndSetsUpTheSystemWork) {
    Open("[General]\r\nLanguage=English\r\nBootStartup=0\r\nBrisaCheck=0\r\n[Tray]\r\nShowIcon=1\r\n");
    dir.WriteBytes(L"BootTime.exe", "stand-in");
    main->Settings.NickName = L"Kim";
    main->Shutdown();
    TMemIniFile ini(prog + L"config.ini");
    EXPECT_EQ(ini.ReadString(L"GUI", L"NickName", L""), L"Kim");
    EXPECT_EQ(ini.ReadString(L"GUI", L"FormState", L""), L"0");
    EXPECT_EQ(ini.ReadString(L"Tray", L"ShowIcon", L""), L"1");
    EXPECT_TRUE(ini.ValueExists(L"General", L"CleanMode"));
    EXPECT_TRUE(api->Has(L"service " + prog + L"BootTime.exe"));
    EXPECT_TRUE(api->Has(L"skin " + prog + L"Corvane.exe"));
    EXPECT_FALSE(api->Has(L"task"));
}

// A copy whose folder its user may write (a portable copy; every folder is one under Wine) makes no
// machine-wide entry that points into it: whoever writes there would choose what they start.
TEST_F(MainWindow, ACopyInAFolderUsersCanWriteMakesNoMachineWideEntries) {
    installed.reset();
    ASSERT_FALSE(InstalledProgram::IsInstalledFolder(prog)) << "this Wine keeps no access lists on folders";
    Open("[General]\r\nLanguage=English\r\nBootStartup=1\r\nBrisaCheck=1\r\nStartBooster=1\r\n"
         "ContextMenuFileShred=1\r\n");
    dir.WriteBytes(L"BootTime.exe", "stand-in");
    dir.WriteBytes(L"CorvaneTray.exe", "stand-in");
    dir.WriteBytes(L"VuskBrisa.exe", "stand-in");
    main->Shutdown();
    EXPECT_TRUE(api->log.empty()) << WideToUtf8(api->log.empty() ? L"" : api->log.front());
    // The settings are still saved.
    EXPECT_EQ(TMemIniFile(prog + L"config.ini").ReadString(L"General", L"StartBooster", L""), L"1");
}

// The Tune-up section of the real window: the tune-up page and the startup manager are made on the
// window's host; a run value of the user's key (made by the test) is switched off from the startup
// programs tab and comes back with Restore All exactly as it was.
TEST_F(MainWindow, TuneSectionStartupManagerTurnsARunValueOffAndRestoresIt) {
    const wchar_t* run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring name = testsupport::UniqueName();
    const std::wstring program = dir.WriteFile(L"CorvaneRunProg.exe", 64);
    const std::wstring data = L"%SystemRoot%\\..\\" + name + L" \"" + program + L"\"";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run, name.c_str(), REG_EXPAND_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    struct Drop {
        const wchar_t* key;
        std::wstring n;
        ~Drop() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, n.c_str()); }
    } drop{run, name};
    auto raw = [&](DWORD& type) {
        wchar_t buf[1024] = {};
        DWORD size = sizeof buf;
        type = 0;
        if (RegGetValueW(HKEY_CURRENT_USER, run, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, buf, &size) != ERROR_SUCCESS)
            return std::wstring(L"(none)");
        return std::wstring(buf);
    };

    Open("[General]\r\nLanguage=English\r\n");
    Send(msg::WM_KQ_SHOW_PAGE, 5025);
    Pump(300);
    auto* optimizer = dynamic_cast<TFrmOptimizer*>(main->Tune->Pages[0]);
    ASSERT_NE(optimizer, nullptr);
    // The rule resource is the program's own: this test program has none, so the page lists nothing.
    EXPECT_TRUE(optimizer->Visible());
    EXPECT_EQ(optimizer->LastPostedCount(), 0);
    Shot(L"main_tune_optimizer");

    Send(msg::WM_KQ_SHOW_PAGE, 5028);
    auto* mgr = dynamic_cast<TFrmStartupMgr*>(main->Tune->Pages[3]);
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !mgr->Loading(); }, 30000));
    mgr->ShowPage(1);
    Pump(100);
    TFrmStartup* startup = mgr->FrmStartup;
    ASSERT_NE(startup, nullptr);
    kelm::TKelmLvItem* row = nullptr;
    for (int i = 0; i < startup->lvstartup->GetItemCount(); ++i)
        if (auto* item = startup->ItemOf(startup->lvstartup->GetItem(i)); item && item->Name == name)
            row = startup->lvstartup->GetItem(i);
    ASSERT_NE(row, nullptr);
    Shot(L"main_tune_startup");
    // Its switch clicked, the list wheeled until the row is on screen.
    ASSERT_NO_FATAL_FAILURE(apptest::ClickSwitchIn(startup->lvstartup, 3, row));
    ASSERT_FALSE(startup->ItemOf(row)->Enabled);
    DWORD type = 0;
    EXPECT_EQ(raw(type), L"(none)");

    mgr->ShowPage(3);
    Pump(100);
    ASSERT_NE(mgr->FrmStartupHistory, nullptr);
    EXPECT_GE(mgr->FrmStartupHistory->ItemCount(), 1);
    EXPECT_EQ(mgr->FrmStartupHistory->RestoreAll(), 0);
    EXPECT_EQ(raw(type), data);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    ASSERT_TRUE(PumpUntil([&] { return !mgr->Loading(); }, 30000));
}

TEST_F(MainWindow, SettingsDialogFromTheMenuSavesEveryPageAndTheNextStartReadsThem) {
    Open("[General]\r\nLanguage=English\r\nBootStartup=1\r\nScanLevel=0\r\n");
    Pump(200);
    // The tray page learns its readings from the real hardware aggregate here.
    TfrmTraySetting::SensorSource() = nullptr;
    TFrminput::SetAnswerHook([](const std::wstring&, const std::wstring&, std::wstring& text) {
        text = L"*.keep";
        return true;
    });
    int opened = 0;
    TFrmGobleSettings::SetShowHook([&](TFrmGobleSettings& d) {
        ++opened;
        EXPECT_EQ(d.SelectedTab(), TFrmGobleSettings::tabGeneral);
        EXPECT_TRUE(main->MaskShown());
        EXPECT_EQ(main->LastSettingsPage, 0);
        // 2041 while the dialog is open only switches its tab.
        SendMessageW(main->Handle(), msg::WM_KQ_SETTINGS, msg::SETTINGS_TRAY_PAGE, 0);
        EXPECT_EQ(d.SelectedTab(), TFrmGobleSettings::tabTray);
        ASSERT_TRUE(PumpUntil([&] { return d.Tray->TipListFilled(); }, 30000));
        EXPECT_GE(d.Tray->TipCodes.size(), 1u);
        d.Tray->dtbr1->SetPosition(66);
        d.SelectTab(TFrmGobleSettings::tabGeneral);
        d.General->chkstartup->SetChecked(false);
        d.SelectTab(TFrmGobleSettings::tabClean);
        d.Clean->rddeep->SetChecked(true);
        d.SelectTab(TFrmGobleSettings::tabExclusion);
        d.Exclusion->RootButtonClicked(TFrmExclusion::rootType);
        d.SaveClick();
    });
    main->SystemMenuCommand(TFrmKQMain::kMenuSettings);
    TFrmGobleSettings::SetShowHook(nullptr);
    TFrminput::SetAnswerHook(nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(main->SettingsDialog(), nullptr);
    EXPECT_FALSE(main->MaskShown());
    // The engines see the new exclusion at once.
    EXPECT_GE(main->DataModule()->CleanConfig.Exclusions.IndexOf(L"*.keep"), 0);
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"MemValue", -1, (prog + L"config_tray.ini").c_str()), 66u);
    // Restart: the next main window reads what was stored.
    const std::string config = testsupport::ReadBytes(prog + L"config.ini");
    delete main;
    main = nullptr;
    Open(config);
    EXPECT_FALSE(main->Settings.BootStartup);
    EXPECT_EQ(main->DataModule()->RegConfig.ScanLevel, slDeep);
    EXPECT_GE(main->DataModule()->CleanConfig.Exclusions.IndexOf(L"*.keep"), 0);
}

}  // namespace
