// The main window's start-up checks, its "Checks for new version" menu item and its closing posts,
// against the local server: the main window is built over a portable program folder made by the
// test, with the product key (and with it every host) pointed at the server.
#include <gtest/gtest.h>

#include "app/DialogSeam.h"
#include "app/FrmKQMain.h"
#include "app/SystemWork.h"
#include "app/online/uCheckUpdate.h"
#include "app/online/uNewVer.h"
#include "app/online/uVuskADReader.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "public/uUserActionTJ.h"
#include "tests/support/InputDriver.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/NoSystemWork.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using httptest::TestHttpServer;
using kelmtest::Pump;
using kelmtest::PumpUntil;


// Each test gets its own server, program folder, temporary folder and registry key, while the
// dialog handler, the answer hook, the product key location and the system work interface are
// shared by the whole process and must be put back in TearDown. The hooks capture this, so none
// may outlive the fixture. A test that needs another host changes the key before calling Open.
class MainWindowOnline : public ::testing::Test {
protected:
    TestHttpServer server;
    testsupport::TempDir dir, temp;
    // The main window's update checks keep the version files they fetch in the temporary folder: the test's own.
    std::unique_ptr<testsupport::ScopedTempFolder> tempFolder;
    testsupport::TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
    std::wstring prog;
    // The dialog requests that reached the handler, in order; HasBox searches their texts.
    std::vector<DialogSeam::TDialogRequest> boxes;
    // One entry per new-version dialog that would have opened, holding the lines handed to it.
    std::vector<std::vector<std::wstring>> newVersionDialogs;
    // The hook reads this when a dialog is due, so a test may change it at any time before the
    // command that leads to the dialog.
    int newVersionAnswer = uCheckUpdate::kNewVerNotNow;
    // Null until Open creates the window. The fixture owns it and TearDown deletes it, which does
    // no harm if a test failed before Open.
    TFrmKQMain* main = nullptr;

    // Everything is redirected here, before a window exists, because building and showing the
    // window in Open already starts its checks. TearDown also runs when the ASSERT stops this
    // method.
    void SetUp() override {
        ASSERT_TRUE(server.Running());
        tempFolder = std::make_unique<testsupport::ScopedTempFolder>(temp.Path());
        SystemWork::SetApi(std::make_shared<apptest::NoSystemWork>());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = KEY_WOW64_32KEY;
        ProductInfo::SetProductKeyLocation(loc);
        const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(server.Port());
        // The three hosts share one server, so the tests tell the requests apart by their path.
        // The base has no slash at its end.
        for (const wchar_t* h : {L"WebHost", L"InfoHost", L"StatsHost"}) key.SetString(L"", h, base);
        // Returning true marks the request as answered, with 1 as the result, so no box waits for
        // a user.
        DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
            boxes.push_back(r);
            a.Result = 1;
            return true;
        });
        TFrmNewVer::SetAnswerHook([this](const std::vector<std::wstring>& lines) {
            newVersionDialogs.push_back(lines);
            return newVersionAnswer;
        });
        uUserActionTJ::ResetUsageStats();
        prog = dir.Path() + L"\\";
        // The folder has to exist first, since CopyFileW does not create missing folders.
        CreateDirectoryW((prog + L"Languages").c_str(), nullptr);
        CopyFileW((classlib::GetModuleFolder() + L"bin\\Languages\\English.ini").c_str(),
                  (prog + L"Languages\\English.ini").c_str(), FALSE);
        // Build 0 is the default answer and means that there is nothing newer; a test that wants
        // an update replaces the file.
        server.SetFile("/update/corvanevernew.htm", "[VerInfo]\r\nBuild=0\r\n");
    }
    // The window goes first, while the hooks and the redirected key are still in place for
    // whatever its destruction calls. Pumping then lets messages that are still queued run before
    // the hooks are cleared.
    void TearDown() override {
        delete main;
        Pump(50);
        TFrmNewVer::SetAnswerHook(nullptr);
        DialogSeam::SetHandler(nullptr);
        SystemWork::SetApi(nullptr);
        ProductInfo::ResetProductKeyLocation();
        uUserActionTJ::ResetUsageStats();
        tempFolder.reset();
    }
    // The configuration is written before the window is built, since the window takes its settings
    // from the program folder. With no argument the file is empty, which counts as a first start.
    // The 300 ms of pumping let start-up work that depends on messages run.
    void Open(const std::string& config = "") {
        dir.WriteBytes(L"config.ini", config);
        TStartInfo start;
        start.ProgramFolder = prog;
        start.ExePath = prog + L"Corvane.exe";
        main = new TFrmKQMain(start);
        main->Show();
        Pump(300);
    }
    bool HasBox(const std::wstring& text) const {
        for (const auto& b : boxes)
            if (b.Text == text) return true;
        return false;
    }
};

TEST_F(MainWindowOnline, FirstStartChecksForUpdatesPostsTheInstallRecordAndAsksForPromotions) {
    Open();
    ASSERT_TRUE(main->FirstRun());
    // Waiting has to pump messages, because the window's work goes on in this thread's message
    // loop; 20 seconds is the limit, not the usual time.
    ASSERT_TRUE(PumpUntil([&] { return server.RequestsTo("/update/corvanevernew.htm").size() == 1; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return server.RequestsTo("/install_statistics/index.php").size() == 1; }, 20000));
    ASSERT_TRUE(PumpUntil([&] { return server.RequestsTo("/ad/ad1.php").size() == 1; }, 20000));
    const auto install = httptest::DecodeForm(server.RequestsTo("/install_statistics/index.php")[0].Body);
    // This stops the test on a wrong size, so the indexes 0 to 2 below are valid.
    ASSERT_EQ(install.size(), 3u);
    EXPECT_EQ(install[0].first, "product_ver");
    EXPECT_EQ(install[0].second, classlib::WideToUtf8(main->Settings.SetupVer));
    EXPECT_EQ(install[1], (std::pair<std::string, std::string>{"product_id", "1"}));
    EXPECT_EQ(install[2], (std::pair<std::string, std::string>{"gu_id", classlib::WideToUtf8(main->Settings.SetupGuid)}));
    // The usage record of this run carries the same identifier.
    EXPECT_EQ(uUserActionTJ::CurrentUsageRecord().guid, main->Settings.SetupGuid);
    // The two records number the product differently: the install record sends 1, the usage record
    // 2.
    EXPECT_EQ(uUserActionTJ::CurrentUsageRecord().product_id, L"2");
    const std::string ad = server.RequestsTo("/ad/ad1.php")[0].Target;
    EXPECT_EQ(ad, "/ad/ad1.php?name=vuskorbix_v4&ver=" + classlib::WideToUtf8(MainSettings::ShortVersionText(main->Version())) +
                      "&lang=English&adver=0");
    ASSERT_NE(main->PromotionReader(), nullptr);
    // An automatic check without a new version says nothing.
    Pump(200);
    EXPECT_FALSE(HasBox(L"No effective update found."));
}

TEST_F(MainWindowOnline, NoScheduledCheckWhenTheModeSaysNever) {
    Open("[General]\r\nLanguage=English\r\nUpdateMode=3\r\nSetupVer=x\r\n");
    // A request that must not come cannot be waited for, so the window gets about 900 ms in all:
    // 300 in Open and 600 here.
    Pump(600);
    EXPECT_TRUE(server.RequestsTo("/update/corvanevernew.htm").empty());
}

// UpdateMode 3 keeps the scheduled check away, so each box or dialog here comes from the menu
// command. The command runs twice, with the server's version file changed in between.
TEST_F(MainWindowOnline, TheMenuCheckReportsOrShowsTheDialog) {
    Open("[General]\r\nLanguage=English\r\nUpdateMode=3\r\n");
    main->SystemMenuCommand(TFrmKQMain::kMenuCheckNew);
    ASSERT_TRUE(PumpUntil([&] { return HasBox(L"No effective update found."); }, 20000));
    EXPECT_TRUE(newVersionDialogs.empty());
    server.SetFile("/update/corvanevernew.htm", "[VerInfo]\r\nBuild=900000\r\n[NewInfo]\r\nBetter scans\r\n");
    newVersionAnswer = uCheckUpdate::kNewVerIgnore;
    main->SystemMenuCommand(TFrmKQMain::kMenuCheckNew);
    ASSERT_TRUE(PumpUntil([&] { return !newVersionDialogs.empty(); }, 20000));
    EXPECT_EQ(newVersionDialogs[0], std::vector<std::wstring>{L"Better scans"});
    EXPECT_EQ(main->Settings.IgnoreVer, 900000);
    // Read back from the disk while the window is still open: the ignored build must be saved when
    // it is chosen, not at closing.
    classlib::TMemIniFile ini(prog + L"config.ini");
    EXPECT_EQ(ini.ReadInteger(L"General", L"IgnoreVer", 0), 900000);
}

// ≡ -> "Checks for new version" with the mouse while the update server cannot be reached: the box
// on the screen says that the check failed and why (never "No effective update found."), names the
// download page, and Enter closes it.
TEST_F(MainWindowOnline, TheMenuCheckWithoutTheServerSaysTheCheckFailed) {
    // The inner server ends with its block, which leaves a port number where nothing listens any
    // more.
    int deadPort = 0;
    {
        TestHttpServer gone;
        deadPort = gone.Port();
    }
    key.SetString(L"", L"WebHost", L"http://127.0.0.1:" + std::to_wstring(deadPort));
    Open("[General]\r\nLanguage=English\r\nUpdateMode=3\r\n");
    // The box is shown for real (the other dialogs stay answered by the fixture).
    DialogSeam::SetHandler([this](const DialogSeam::TDialogRequest& r, DialogSeam::TDialogAnswer& a) {
        boxes.push_back(r);
        a.Result = 1;
        // The request is recorded in either case. False for the failure text lets the real box
        // open; other requests are answered here with 1.
        return r.Text.find(L"The check for a new version failed") == std::wstring::npos;
    });
    bool shown = false;
    HWND boxWindow = nullptr;
    // Set up before the click, because the box opens while the test is busy waiting further down.
    // The condition checks Showing, then Form, then the window, so the form is not used before it
    // exists.
    testinput::WhenReady(
        [&] { return main->msgbox1->Showing() && main->msgbox1->Form() && IsWindowVisible(main->msgbox1->Form()->Handle()); },
        [&] {
            // The wait below needs this flag: without it, "not showing" would already be true
            // before the box had opened.
            shown = true;
            testinput::Settle();
            Pump(200);
            // Kept now, because the last check needs the handle after the box has closed.
            boxWindow = main->msgbox1->Form()->Handle();
            RECT r{};
            GetWindowRect(boxWindow, &r);
            const classlib::TBitmap32 shot = kelmtest::GrabScreen(r);
            EXPECT_TRUE(kelmtest::HasContent(shot, 0.2));
            kelmtest::SaveResult(shot, L"online_update_check_failed.png");
            testinput::Focus(*main->msgbox1->Form());
            testinput::Key(VK_RETURN);
        });
    testinput::SystemClick(testinput::ScreenPoint(*main->dfrm1->BtnMenu, testinput::Center(*main->dfrm1->BtnMenu)));
    ASSERT_TRUE(main->pmsys->Shown()) << "the menu button opens the menu";
    ASSERT_TRUE(testinput::ClickMenuItem(*main->pmsys, L"pmCheckNew"));
    ASSERT_TRUE(PumpUntil([&] { return shown && !main->msgbox1->Showing(); }, 30000)) << "no box, or Enter did not close it";
    ASSERT_EQ(boxes.size(), 1u);
    const std::wstring& text = boxes[0].Text;
    EXPECT_EQ(boxes[0].Type, 1);
    EXPECT_NE(text.find(L"The check for a new version failed: the update server could not be reached."), std::wstring::npos)
        << classlib::WideToUtf8(text);
    EXPECT_NE(text.find(L"/download.html"), std::wstring::npos);
    EXPECT_FALSE(HasBox(L"No effective update found."));
    // IsWindowVisible also returns false for a destroyed window, so this holds whether closing
    // hides the box or destroys it.
    EXPECT_FALSE(boxWindow && IsWindowVisible(boxWindow));
}

TEST_F(MainWindowOnline, ClosingPostsTheChangedNamesAndTheUsageRecord) {
    Open("[General]\r\nLanguage=English\r\nUpdateMode=3\r\n");
    main->AddChangedAppName(L"Skype");
    main->AddChangedAppName(L"Steam");
    // A repeated name is kept once, at its first place: Skype, Steam, Skype is posted as
    // "Skype|Steam".
    main->AddChangedAppName(L"Skype");
    testinput::Click(*main->btnsysclean);   // usage action 12
    testinput::Click(*main->btnCheckup);     // 11, now that something was recorded
    Pump(100);
    EXPECT_EQ(uUserActionTJ::CurrentUsageRecord().actions, L"12,11");
    // Called directly, so that the window object survives for the checks. Nothing is pumped
    // afterwards, so both posts must have reached the server by the time this returns.
    main->CloseSteps();
    EXPECT_FALSE(main->Visible());
    const auto names = server.RequestsTo("/boot_start/index.php");
    ASSERT_EQ(names.size(), 1u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"app_names", "Skype|Steam"}, {"user_guid", classlib::WideToUtf8(main->Settings.SetupGuid)}};
    EXPECT_EQ(httptest::DecodeForm(names[0].Body), expected);
    // The list is emptied once posted, so the same names are not left to be sent again.
    EXPECT_TRUE(main->ChangedAppNames().empty());
    const auto usage = server.RequestsTo("/quillomarsh_software_analysis/index.php");
    ASSERT_EQ(usage.size(), 1u);
    const auto fields = httptest::DecodeForm(usage[0].Body);
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"actions", "12,11"}));
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"product_id", "2"}));
    EXPECT_EQ(fields[4].second, classlib::WideToUtf8(main->Settings.SetupGuid));
    // The duration differs from run to run, so its name alone is compared.
    EXPECT_EQ(fields[5].first, "duration");
}

TEST_F(MainWindowOnline, ClosingWithoutServerStaysQuietAndQuick) {
    int deadPort = 0;
    {
        TestHttpServer gone;
        deadPort = gone.Port();
    }
    key.SetString(L"", L"StatsHost", L"http://127.0.0.1:" + std::to_wstring(deadPort));
    Open("[General]\r\nLanguage=English\r\nUpdateMode=3\r\n");
    // A changed name and a usage action give both closing posts something to send to the dead
    // port.
    main->AddChangedAppName(L"Skype");
    uUserActionTJ::AddUsageAction(8);
    const DWORD start = GetTickCount();
    main->CloseSteps();
    // The unsigned difference stays right even if the tick count wraps around to zero in between.
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
