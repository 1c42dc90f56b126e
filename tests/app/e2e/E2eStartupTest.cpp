// The startup manager in the real main window over the prefix's own registry, startup folder and
// service manager (the task scheduler through its seam: Wine's cannot give a task's definition
// back): run values of the user and the machine, a shortcut, a logon task and a service the test
// installs (a copy of this program that serves when the service manager starts it) are switched off
// by the boot speed-up and from their tabs, one is deleted, and the history's Restore All gives back
// the state before, value by value (the Run keys' exports, the service's whole configuration, the
// shortcut's target, the task's definition). The loading hint, the hint while a service changes and
// the hover hints of the four tabs are checked on the way.
#include "tests/app/e2e/MainWindowFixture.h"
#include "tests/app/e2e/ScreenMessageBox.h"

#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uFrmTuneBoot.h"
#include "app/tuneup/uStartupKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/Forms.h"
#include "classlib/OsFacts.h"
#include "public/TaskSchedulerSeam.h"
#include "engines/RegExport.h"
#include "public/UServicesFun.h"
#include "system/uStartupHelper.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/TestService.h"

using namespace e2e;
using kelm::TKelmLvItem;
using kelm::TKelmTVItem;

namespace {

constexpr const wchar_t* kServiceExeStem = L"CorvaneTestSvcE2e_";

// A copy started by the service manager serves and ends here, before the test main.
struct ServiceMode {
    ServiceMode() { testsupport::ServeWhenStartedAs(kServiceExeStem); }
} g_serviceMode;

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring RunExport(HKEY root) {
    RegExport::TRegExportBuffer buffer;
    if (!buffer.AppendKey(root, kRun)) return L"(none)";
    return buffer.Text();
}

// Everything the service manager says of a service's configuration, as one text.
std::wstring ServiceConfig(const std::wstring& name) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return L"(no manager)";
    std::wstring out = L"(none)";
    if (SC_HANDLE s = OpenServiceW(scm, name.c_str(), SERVICE_QUERY_CONFIG)) {
        std::vector<BYTE> buf(8192);
        DWORD need = 0;
        if (QueryServiceConfigW(s, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data()), 8192, &need)) {
            const auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
            auto str = [](const wchar_t* p) { return std::wstring(p ? p : L""); };
            out = std::to_wstring(c->dwServiceType) + L"|" + std::to_wstring(c->dwStartType) + L"|" +
                  std::to_wstring(c->dwErrorControl) + L"|" + str(c->lpBinaryPathName) + L"|" +
                  str(c->lpLoadOrderGroup) + L"|" + str(c->lpServiceStartName) + L"|" + str(c->lpDisplayName);
        }
        CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
    return out;
}

bool SetServiceDescription(const std::wstring& name, const std::wstring& text) {
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!scm) return false;
    bool ok = false;
    if (SC_HANDLE s = OpenServiceW(scm, name.c_str(), SERVICE_CHANGE_CONFIG)) {
        SERVICE_DESCRIPTIONW d{const_cast<wchar_t*>(text.c_str())};
        ok = ChangeServiceConfig2W(s, SERVICE_CONFIG_DESCRIPTION, &d) != FALSE;
        CloseServiceHandle(s);
    }
    CloseServiceHandle(scm);
    return ok;
}

std::wstring ShownHint() {
    auto& h = classlib::Application().HintWindow();
    return h.Showing() ? h.Text() : std::wstring();
}

RECT Cell(kelm::TKelmListView* list, TKelmLvItem* row, int column) {
    const RECT col = list->GetColumn(column)->HeadRect;
    return RECT{col.left, row->ItemRect.top, col.right, row->ItemRect.bottom};
}

POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The on/off switch of a row, in the cell of Column.
POINT SwitchPoint(kelm::TKelmListView* list, TKelmLvItem* row, int column) {
    return Middle(uStartupKit::SwitchRect(Cell(list, row, column)));
}

class StartupE2e : public MainWindowE2e {
protected:
    void SetUp() override {
        MainWindowE2e::SetUp();
        TaskSchedulerSeam::SetBackend(tasks);
        tasks->XmlReadable = true;
        name = testsupport::UniqueName();
        program = dir.WriteFile(L"CorvaneE2eProg.exe", 64);
    }
    void TearDown() override {
        for (const std::wstring& n : {name, name + L"Del"}) RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, n.c_str());
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRun, name.c_str());
        if (!link.empty()) DeleteFileW(link.c_str());
        MainWindowE2e::TearDown();
        TaskSchedulerSeam::SetBackend(nullptr);
        if (!service.empty()) testsupport::RemoveTestService(service);
    }
    static void SetRun(HKEY root, const std::wstring& n, const std::wstring& data, DWORD type) {
        ASSERT_EQ(RegSetKeyValueW(root, kRun, n.c_str(), type, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    static bool RunExists(HKEY root, const std::wstring& n) {
        return RegGetValueW(root, kRun, n.c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
    std::vector<TKelmLvItem*> StartupRows(TFrmStartup* tab) const {
        std::vector<TKelmLvItem*> rows;
        for (int i = 0; i < tab->lvstartup->GetItemCount(); ++i)
            if (auto* item = tab->ItemOf(tab->lvstartup->GetItem(i)); item && item->Name == name)
                rows.push_back(tab->lvstartup->GetItem(i));
        return rows;
    }
    std::vector<TKelmLvItem*> StartupRowsNamed(TFrmStartup* tab, const std::wstring& n) const {
        std::vector<TKelmLvItem*> rows;
        for (int i = 0; i < tab->lvstartup->GetItemCount(); ++i)
            if (auto* item = tab->ItemOf(tab->lvstartup->GetItem(i)); item && item->Name == n)
                rows.push_back(tab->lvstartup->GetItem(i));
        return rows;
    }
    std::shared_ptr<testsupport::FakeTaskBackend> tasks = std::make_shared<testsupport::FakeTaskBackend>();
    classlib::ScopedOsFacts win10{10, 0, false};
    std::wstring name, program, service, link;
};

TEST_F(StartupE2e, ItemsOffAndOnAndDeletedThenRestoreAllGivesTheStateBack) {
    // The service: a copy of this program, started automatically, with a description too long for
    // its row.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring exe = dir.File(kServiceExeStem + name + L".exe");
    ASSERT_TRUE(CopyFileW(self, exe.c_str(), FALSE));
    ASSERT_TRUE(UServicesFun::InstallService(exe, name + L"Svc", L"Corvane e2e test service " + name, SERVICE_AUTO_START))
        << "error " << GetLastError();
    service = name + L"Svc";
    std::wstring longText = L"The Corvane end-to-end test service";
    while (longText.size() < 400) longText += L", described at a length no row has room for";
    ASSERT_TRUE(SetServiceDescription(service, longText));

    // One run value name in the user's key (expandable, unexpanded) and in the machine's key.
    SetRun(HKEY_CURRENT_USER, name, L"%SystemRoot%\\..\\" + name + L" \"" + program + L"\"", REG_EXPAND_SZ);
    SetRun(HKEY_LOCAL_MACHINE, name, L"\"" + program + L"\" /machine", REG_SZ);
    SetRun(HKEY_CURRENT_USER, name + L"Del", L"\"" + program + L"\" /del", REG_SZ);
    // A shortcut in the user's own startup folder (on the prefix's C: drive).
    const auto folders = uStartupHelper::StartupFolders();
    ASSERT_FALSE(folders.empty());
    ASSERT_EQ(towupper(folders[0][0]), L'C') << classlib::WideToUtf8(folders[0]);
    ASSERT_FALSE(testsupport::OnLinuxRoot(folders[0]));
    ASSERT_TRUE(classlib::ForceDirectories(folders[0]));
    link = folders[0] + name + L"Link.lnk";
    ASSERT_TRUE(testsupport::MakeShortcut(link, program));
    // A logon task with a definition of its own.
    auto& task = tasks->Add(L"\\", name + L"Task", program);
    task.FirstTriggerType = 9;
    task.UserId = L"tester";
    task.Actions.back().Arguments = L"--logon";
    const auto taskBefore = task;
    const std::wstring userBefore = RunExport(HKEY_CURRENT_USER), machineBefore = RunExport(HKEY_LOCAL_MACHINE);
    const std::wstring serviceBefore = ServiceConfig(service);
    ASSERT_NE(serviceBefore.find(L"|2|"), std::wstring::npos) << "automatic start";

    Open();
    Send(msg::WM_KQ_SHOW_PAGE, 5028);
    auto* mgr = dynamic_cast<TFrmStartupMgr*>(main->Tune->Pages[3]);
    ASSERT_NE(mgr, nullptr);
    // The loading hint is up while the engines list and goes when both have ended.
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return mgr->wht1->Form() != nullptr; }, 30000)) << "the loading hint was shown";
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Loading(); }, 30000));
    kelmtest::Pump(100);
    EXPECT_FALSE(mgr->LoadingHintShown()) << "closed once both lists have loaded";
    EXPECT_EQ(mgr->wht1->NewHint, L"Load Startup Program And Services...");
    // How it looks: shown again over the page for the picture.
    mgr->ShowLoadingHint();
    kelmtest::Pump(200);
    EXPECT_TRUE(mgr->LoadingHintShown());
    {
        RECT r;
        GetWindowRect(main->Handle(), &r);
        kelmtest::SaveResult(kelmtest::GrabScreen(r), L"e2e_startup_loading_hint.png");
    }
    mgr->CloseLoadingHint();
    kelmtest::Pump(50);
    EXPECT_FALSE(mgr->LoadingHintShown());

    // Boot speed-up: the service's node shows its whole description as the hint over its text.
    TFrmTuneBoot* boot = mgr->FrmTuneBoot;
    ASSERT_NE(boot, nullptr);
    TKelmTVItem* serviceNode = nullptr;
    for (TKelmTVItem* node : boot->ItemNodes(1))
        if (auto* rec = boot->ItemOf(node); rec && rec->Service && rec->Service->ServiceName == service) serviceNode = node;
    ASSERT_NE(serviceNode, nullptr);
    boot->tvBoot->Redraw();
    kelmtest::Pump(100);
    Shot(L"e2e_startup_speedup");
    ASSERT_FALSE(IsRectEmpty(&serviceNode->ItemRect)) << "the service's node is laid out";
    {
        EXPECT_EQ(boot->NodeHint(serviceNode), longText);
        const int y = (serviceNode->ItemRect.top + serviceNode->ItemRect.bottom) / 2;
        testinput::MoveTo(*boot->tvBoot, POINT{serviceNode->TextRect.left + 10, y});
        EXPECT_TRUE(boot->tvBoot->ItemHintShown());
        EXPECT_EQ(ShownHint(), longText);
        testinput::MoveTo(*boot->tvBoot, POINT{serviceNode->ItemRect.right - 100, y});
        EXPECT_FALSE(boot->tvBoot->ItemHintShown()) << "over the boot time: no hint";
    }
    // The boot speed-up on the service alone switches it off: the others unticked, the service ticked
    // by a click on its box, then "Speedup".
    for (TKelmTVItem* node : boot->ItemNodes(1)) node->SetCheckState(kelm::csUnchecked);
    testinput::Click(*boot->tvBoot, testinput::NodeCheckPoint(*boot->tvBoot, serviceNode));
    ASSERT_EQ(serviceNode->CheckState, kelm::csChecked) << "the click on its box ticks the node";
    testinput::Click(*boot->btnTuneup);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !boot->Running(); }, 60000));
    EXPECT_EQ(boot->Failures(), 0);
    EXPECT_EQ(boot->Handled(), 1);
    EXPECT_NE(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START);

    // Startup programs: both values listed apart and switched off; the delete button's hint.
    testinput::Click(*mgr->TabBtnBoot);
    kelmtest::Pump(100);
    TFrmStartup* startup = mgr->FrmStartup;
    ASSERT_NE(startup, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return StartupRows(startup).size() == 2; }, 30000));
    Shot(L"e2e_startup_programs");
    {
        TKelmLvItem* row = StartupRows(startup)[0];
        const RECT r = row->ItemRect;
        testinput::MoveTo(*startup->lvstartup, POINT{r.right - 9, r.top + 9});
        EXPECT_EQ(ShownHint(), L"Delete This Item");
        const RECT rate = Cell(startup->lvstartup, row, 1);
        testinput::MoveTo(*startup->lvstartup, POINT{rate.left + 60, (rate.top + rate.bottom) / 2});
        EXPECT_EQ(ShownHint(), L"Join our software rating and rate your favorite software!");
        testinput::MoveTo(*startup->pnlinfo, testinput::Center(*startup->pnlinfo));
        EXPECT_TRUE(kelmtest::PumpUntil([] { return ShownHint().empty(); }, 5000)) << "leaving the list hides the hint";
    }
    // A click on a row's switch turns it off.
    auto clickSwitch = [&](TKelmLvItem* row) {
        testinput::Click(*startup->lvstartup, SwitchPoint(startup->lvstartup, row, 3));
        EXPECT_FALSE(startup->ItemOf(row)->Enabled);
    };
    for (TKelmLvItem* row : StartupRows(startup)) clickSwitch(row);
    EXPECT_FALSE(RunExists(HKEY_CURRENT_USER, name));
    EXPECT_FALSE(RunExists(HKEY_LOCAL_MACHINE, name));
    for (const std::wstring& n : {name + L"Link", name + L"Task"}) {
        auto rows = StartupRowsNamed(startup, n);
        ASSERT_EQ(rows.size(), 1u) << classlib::WideToUtf8(n);
        clickSwitch(rows[0]);
    }
    EXPECT_FALSE(testsupport::PathExists(link));
    EXPECT_EQ(tasks->Folders[L"\\"].count(name + L"Task"), 0u);
    // Delete: the row's cross clicked and confirmed, the value goes (kept in the history).
    auto del = StartupRowsNamed(startup, name + L"Del");
    ASSERT_EQ(del.size(), 1u);
    answers = {IDYES};
    const size_t asked = dialogs.size();
    testinput::Click(*startup->lvstartup, POINT{del[0]->ItemRect.right - 9, del[0]->ItemRect.top + 9});
    EXPECT_EQ(dialogs.size(), asked + 1) << "the delete question";
    EXPECT_TRUE(StartupRowsNamed(startup, name + L"Del").empty());
    EXPECT_FALSE(RunExists(HKEY_CURRENT_USER, name + L"Del"));

    // Services: the switch turns the service off and on and off again, each time under the hint.
    testinput::Click(*mgr->tabbtnservice);
    kelmtest::Pump(100);
    TFrmServices* services = mgr->FrmServices;
    ASSERT_NE(services, nullptr);
    services->SortByColumn(0, true);   // by name: the test service's row is among the first
    TKelmLvItem* row = services->RowOf(service);
    ASSERT_NE(row, nullptr);
    services->lvServices->Redraw();
    kelmtest::Pump(100);
    Shot(L"e2e_startup_services");
    ASSERT_FALSE(IsRectEmpty(&row->ItemRect)) << "the service's row is laid out";
    {
        EXPECT_EQ(services->RowHint(row), longText);
        const RECT c0 = Cell(services->lvServices, row, 0);
        testinput::MoveTo(*services->lvServices, POINT{c0.left + 80, (c0.top + c0.bottom) / 2});
        EXPECT_EQ(ShownHint(), longText);
        const RECT c3 = Cell(services->lvServices, row, 3);
        testinput::MoveTo(*services->lvServices, POINT{c3.left + 20, (c3.top + c3.bottom) / 2});
        EXPECT_EQ(ShownHint(), L"Join our software rating and rate your favorite software!");
        testinput::MoveTo(*services->pnlinfo, testinput::Center(*services->pnlinfo));
        EXPECT_TRUE(kelmtest::PumpUntil([] { return ShownHint().empty(); }, 5000)) << "leaving the list hides the hint";
    }
    // Off since the boot speed-up: the switch turns it on and off again, each time under the hint.
    const int shows = services->ChangeHintShows();
    testinput::Click(*services->lvServices, SwitchPoint(services->lvServices, row, 4));
    EXPECT_EQ(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START);
    testinput::Click(*services->lvServices, SwitchPoint(services->lvServices, row, 4));
    EXPECT_NE(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START);
    EXPECT_EQ(services->ChangeHintShows(), shows + 2);
    EXPECT_FALSE(mgr->LoadingHintShown()) << "the hint goes when the change is done";
    EXPECT_NE(main->ChangedAppNames().find(service), std::wstring::npos);

    // History: the changes are listed; Restore All gives back the state before.
    testinput::Click(*mgr->TabBtnHis);
    kelmtest::Pump(100);
    TFrmStartupHistory* history = mgr->FrmStartupHistory;
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->ItemCount(), 6) << "two run values, the shortcut, the task, the deleted value, the service";
    Shot(L"e2e_startup_history");
    // The service's entry shows its whole description as the hint over its text.
    TKelmTVItem* entry = nullptr;
    for (int d = 0; d < history->tvhis->GetCount(); ++d)
        for (int i = 0; i < history->tvhis->GetItem(d)->GetCount(); ++i)
            if (history->NodeHint(history->tvhis->GetItem(d)->GetItem(i)) == longText) entry = history->tvhis->GetItem(d)->GetItem(i);
    ASSERT_NE(entry, nullptr) << "the cut description is the entry's hint";
    testinput::MoveTo(*history->tvhis, POINT{entry->ItemRect.left + 100, (entry->ItemRect.top + entry->ItemRect.bottom) / 2});
    EXPECT_EQ(ShownHint(), longText);
    testinput::MoveTo(*history->pnlinfo, testinput::Center(*history->pnlinfo));
    EXPECT_TRUE(kelmtest::PumpUntil([] { return ShownHint().empty(); }, 5000)) << "leaving the list hides the hint";
    const size_t boxes = dialogs.size();
    // The deleted value's own restore button brings it back alone.
    TKelmTVItem* deleted = nullptr;
    for (int d = 0; d < history->tvhis->GetCount(); ++d)
        for (int i = 0; i < history->tvhis->GetItem(d)->GetCount(); ++i)
            if (auto* e = static_cast<const uStartupHelper::THistoryItem*>(history->tvhis->GetItem(d)->GetItem(i)->Data);
                e && e->Name == name + L"Del")
                deleted = history->tvhis->GetItem(d)->GetItem(i);
    ASSERT_NE(deleted, nullptr);
    const RECT restore = history->RestoreButtonRect(deleted);
    testinput::Click(*history->tvhis, Middle(restore));
    EXPECT_TRUE(RunExists(HKEY_CURRENT_USER, name + L"Del")) << "restored by its button";
    EXPECT_EQ(history->ItemCount(), 5);
    // "One-click Restore" gives back the rest.
    testinput::Click(*history->btnRestoreAll);
    EXPECT_EQ(dialogs.size(), boxes) << classlib::WideToUtf8(DialogTexts());
    EXPECT_EQ(history->ItemCount(), 0);
    EXPECT_EQ(RunExport(HKEY_CURRENT_USER), userBefore);
    EXPECT_EQ(RunExport(HKEY_LOCAL_MACHINE), machineBefore);
    EXPECT_EQ(ServiceConfig(service), serviceBefore);
    uStartupHelper::TShellLink read;
    uStartupHelper::ReadShortcut(link, read);
    EXPECT_TRUE(classlib::SameText(read.Path, program)) << "the shortcut is back";
    ASSERT_EQ(tasks->Folders[L"\\"].count(name + L"Task"), 1u);
    const auto& taskAfter = tasks->Folders[L"\\"][name + L"Task"];
    EXPECT_EQ(taskAfter.UserId, taskBefore.UserId);
    EXPECT_EQ(taskAfter.FirstTriggerType, taskBefore.FirstTriggerType);
    EXPECT_EQ(taskAfter.Actions.back().Arguments, taskBefore.Actions.back().Arguments);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Loading(); }, 30000));
}

// A service switched off from the Services tab whose record for the history cannot be written (the
// history file held by another program) stays as it is, and the refusal says why, as the Startup
// programs tab says it: the history's folder that took no file, or the guarded key's problem (it
// said only that the record could not be written). Section, tab and switch are clicked.
TEST_F(StartupE2e, AServiceLeftAsItIsForWantOfItsRecordIsToldWhy) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring exe = dir.File(kServiceExeStem + name + L".exe");
    ASSERT_TRUE(CopyFileW(self, exe.c_str(), FALSE));
    ASSERT_TRUE(UServicesFun::InstallService(exe, name + L"Svc", L"Corvane e2e test service " + name, SERVICE_AUTO_START))
        << "error " << GetLastError();
    service = name + L"Svc";

    Open();
    testinput::Click(*main->btnsystune);
    kelmtest::Pump(200);
    ASSERT_NE(main->Tune, nullptr);
    testinput::Click(*main->Tune->Tabs[3]);
    kelmtest::Pump(200);
    auto* mgr = dynamic_cast<TFrmStartupMgr*>(main->Tune->Pages[3]);
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Loading(); }, 30000));
    testinput::Click(*mgr->tabbtnservice);
    kelmtest::Pump(100);
    TFrmServices* services = mgr->FrmServices;
    ASSERT_NE(services, nullptr);
    ASSERT_NE(mgr->Services(), nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Services()->Refreshing(); }, 30000)) << "the services are listed";
    services->SortByColumn(0, true);
    TKelmLvItem* row = services->RowOf(service);
    ASSERT_NE(row, nullptr);
    services->lvServices->Redraw();
    kelmtest::Pump(100);
    ASSERT_FALSE(IsRectEmpty(&row->ItemRect)) << "the service's row is laid out";

    // Another program holds the history file: no record can be written.
    const std::wstring historyFile = mgr->Services()->HistoryFileName();
    ASSERT_FALSE(historyFile.empty());
    HANDLE held = CreateFileW(historyFile.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    dialogs.clear();
    {
        TScreenMessageBoxes boxes(*main, dialogs, answers, answer, L"e2e_startup_service_refused_box");
        testinput::Click(*services->lvServices, SwitchPoint(services->lvServices, row, 4));
        // The switch's work and its refusal come through the message loop: waited for, not timed. Where
        // this prefix's guarded key lost its access list (Wine drops it when its server restarts, as
        // it may have between the programs of a lane), the refusal is the question that offers to make
        // the key again, answered No by the fixture; otherwise it is shown and kept as a picture.
        const auto asked = [&] { return !dialogs.empty() && dialogs.back().Buttons != 4; };
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return boxes.Kept() >= 1 || asked(); }, 15000))
            << "the refusal was shown on the screen; asked: " << classlib::WideToUtf8(DialogTexts());
        kelmtest::Pump(100);
        EXPECT_EQ(boxes.Kept(), asked() ? 0 : 1) << "one refusal";
    }
    Shot(L"e2e_startup_service_refused");
    CloseHandle(held);
    EXPECT_EQ(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START) << "left as it is";
    ASSERT_EQ(dialogs.size(), 1u) << classlib::WideToUtf8(DialogTexts());
    const std::wstring text = dialogs[0].Text;
    const std::wstring failed =
        L"The item was left as it is: its record for the history could not be written.\r\nReason: ";
    ASSERT_EQ(text.rfind(failed, 0), 0u) << classlib::WideToUtf8(text);
    const std::wstring why = text.substr(failed.size());
    EXPECT_TRUE(why.find(classlib::ExtractFileDir(historyFile)) != std::wstring::npos || why.find(L"key") != std::wstring::npos)
        << classlib::WideToUtf8(text);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !mgr->Loading(); }, 30000));
}

}  // namespace
