// The startup manager and its four tabs on a test host: run values in the user's and the machine's
// keys of both registry views, startup-folder shortcuts, a logon task (through the in-memory
// scheduler: Wine cannot give a task's definition back) and a service of the test prefix are listed,
// switched off and on, deleted and sped up from the tabs, and Restore All gives back the state from
// before, value by value. The startup folders are pointed at test folders; every run value and
// service has a name made for the test and is removed afterwards.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tuneup/uFrmServices.h"
#include "app/tuneup/uFrmStartup.h"
#include "app/tuneup/uFrmStartupHistory.h"
#include "app/tuneup/uFrmTuneBoot.h"
#include "app/tuneup/uStartupKit.h"
#include "app/tuneup/uStartupMgr.h"
#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/TaskSchedulerSeam.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "system/uChangeRecords.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/ListRowInput.h"
#include "tests/app/TestPageWindow.h"
#include "app/AppArt.h"
#include "tests/support/InputDriver.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/EarlierSealKey.h"
#include "tests/app/tuneup/tune/StartupPageFixture.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestService.h"
#include "tests/support/TestSupport.h"

using namespace kelm;
using apptest::ClickSwitchIn;
using apptest::OnScreen;
using apptest::WheelIntoView;
using uStartupHelper::TStartupItem;

namespace {

constexpr const wchar_t* kServiceExeStem = L"CorvaneTestSvcTune_";

// Runs before the test main: a copy started by the service manager serves and ends here.
struct ServiceMode {
    ServiceMode() { testsupport::ServeWhenStartedAs(kServiceExeStem); }
} g_serviceMode;

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunWow = L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value as the registry holds it: type and bytes; "absent" when it is not there.
struct TValue {
    bool Exists = false;
    DWORD Type = 0;
    std::vector<BYTE> Bytes;
    bool operator==(const TValue& o) const { return Exists == o.Exists && Type == o.Type && Bytes == o.Bytes; }
};

TValue ReadRaw(HKEY root, const std::wstring& key, const std::wstring& name) {
    TValue v;
    DWORD size = 0;
    if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &v.Type, nullptr, &size) != ERROR_SUCCESS)
        return v;
    v.Bytes.resize(size);
    if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &v.Type, v.Bytes.data(), &size) !=
        ERROR_SUCCESS)
        return TValue{};
    v.Bytes.resize(size);
    v.Exists = true;
    return v;
}

void WriteRaw(HKEY root, const std::wstring& key, const std::wstring& name, const TValue& v) {
    if (!v.Exists) {
        RegDeleteKeyValueW(root, key.c_str(), name.c_str());
        return;
    }
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name.c_str(), v.Type, v.Bytes.data(), static_cast<DWORD>(v.Bytes.size())),
              ERROR_SUCCESS);
}

TValue Text(const std::wstring& text, DWORD type = REG_SZ) {
    TValue v;
    v.Exists = true;
    v.Type = type;
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    v.Bytes.assign(p, p + (text.size() + 1) * sizeof(wchar_t));
    return v;
}

// Values the test sets; each gets its old state back at the end.
class ScopedValues {
public:
    void Set(HKEY root, const std::wstring& key, const std::wstring& name, const TValue& v) {
        const auto id = std::make_tuple(root, key, name);
        if (!old_.count(id)) old_[id] = ReadRaw(root, key, name);
        WriteRaw(root, key, name, v);
    }
    ~ScopedValues() {
        for (const auto& [id, v] : old_) WriteRaw(std::get<0>(id), std::get<1>(id), std::get<2>(id), v);
    }
private:
    std::map<std::tuple<HKEY, std::wstring, std::wstring>, TValue> old_;
};

// The row is laid out inside the list's client area.
POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A click on the on/off switch of a row of the startup programs.
void ClickSwitch(TFrmStartup* tab, TKelmLvItem* row) { ClickSwitchIn(tab->lvstartup, 3, row); }

// A click on the delete button at the right end of a startup row (the pointer rests on it first,
// as a user's does, which makes the button hot), scrolled to first.
void ClickDelete(TFrmStartup* tab, TKelmLvItem* row) {
    WheelIntoView(tab->lvstartup, row);
    const POINT at{row->ItemRect.right - 9, row->ItemRect.top + 9};
    testinput::MoveTo(*tab->lvstartup, at);
    testinput::Click(*tab->lvstartup, at);
}

class StartupPages : public startuptest::StartupPageFixture {
protected:
    StartupPages() : StartupPageFixture(L"CorvaneStartProg.exe") {}
    void SetUp() override {
        StartupPageFixture::SetUp();
        tasks_->XmlReadable = true;
    }

    // The Startup tab of a loaded page, opened with a click (null when it was not made).
    static TFrmStartup* OpenStartupTab(TFrmStartupMgr* mgr) {
        testinput::Click(*mgr->TabBtnBoot);
        kelmtest::Pump(50);
        return mgr->FrmStartup;
    }
    static std::vector<TKelmLvItem*> RowsNamed(TFrmStartup* tab, const std::wstring& name) {
        std::vector<TKelmLvItem*> rows;
        for (int i = 0; i < tab->lvstartup->GetItemCount(); ++i)
            if (TStartupItem* item = tab->ItemOf(tab->lvstartup->GetItem(i)); item && item->Name == name)
                rows.push_back(tab->lvstartup->GetItem(i));
        return rows;
    }

    ScopedValues values_;
};

// Everything the tabs can switch off comes back with Restore All: run values of both roots and both
// views (one name in the user's and the machine's key; types kept), a shortcut, a logon task with
// its whole definition, a service's start type; the deleted value comes back too.
// The first showing puts the page with its first tab and the loading box over it on the screen as
// soon as the showing is over, before the lists are read (the page is never a blank area
// meanwhile); the box goes when both lists are in.
TEST_F(StartupPages, TheLoadingBoxComesWithTheFirstShowing) {
    apptest::TTestPageWindow window;
    auto* mgr = new TFrmStartupMgr(&window.Window(), window.Host);
    mgr->PlaceIn(window.Window().frame);   // shows the page: its first showing
    classlib::CheckSynchronize();           // the end of the showing, and nothing else
    EXPECT_TRUE(mgr->LoadingHintShown()) << "up before the lists are read";
    EXPECT_TRUE(mgr->Loading());
    EXPECT_NE(mgr->FrmTuneBoot, nullptr) << "the first tab is made beneath it";
    {
        // Drawn on the screen at once, not a blank box waiting for a message.
        RECT r;
        GetWindowRect(window.Window().Handle(), &r);
        const auto screen = kelmtest::GrabScreen(r);
        kelmtest::SaveResult(screen, L"startup_first_showing_loading_box.png");
        EXPECT_TRUE(kelmtest::HasContent(screen, 0.05)) << "the page beneath is drawn";
        ASSERT_NE(mgr->wht1->Form(), nullptr);
        RECT box;
        GetWindowRect(mgr->wht1->Form()->Handle(), &box);
        EXPECT_TRUE(kelmtest::HasContent(kelmtest::GrabScreen(box), 0.1)) << "the box shows its text";
    }
    WaitLoaded(mgr);
    kelmtest::Pump(50);
    EXPECT_FALSE(mgr->LoadingHintShown());
    ASSERT_NE(mgr->FrmTuneBoot, nullptr);
}

TEST_F(StartupPages, TurnOffDeleteSpeedUpAndRestoreAllGiveBackTheStateBefore) {
    // A copy of the test program is the service.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring service = name_ + L"Svc";
    const std::wstring exe = dir_.File(kServiceExeStem + name_ + L".exe");
    ASSERT_TRUE(CopyFileW(self, exe.c_str(), FALSE));
    ASSERT_TRUE(UServicesFun::InstallService(exe, service, L"Corvane tune test service", SERVICE_AUTO_START));
    struct Remove {
        std::wstring n;
        ~Remove() { testsupport::RemoveTestService(n); }
    } remove{service};

    const std::wstring expand = L"%SystemRoot%\\" + name_ + L".exe /tray";
    values_.Set(HKEY_CURRENT_USER, kRun, name_, Text(expand, REG_EXPAND_SZ));
    values_.Set(HKEY_LOCAL_MACHINE, kRun, name_, Text(L"\"" + program_ + L"\" /machine"));
    values_.Set(HKEY_LOCAL_MACHINE, kRunWow, name_ + L"Wow", Text(L"\"" + program_ + L"\" /wow"));
    values_.Set(HKEY_CURRENT_USER, kRun, name_ + L"Del", Text(L"\"" + program_ + L"\" /del"));
    ASSERT_TRUE(testsupport::MakeShortcut(userFolder_ + L"\\" + name_ + L"Link.lnk", program_));
    auto& task = tasks_->Add(L"\\", name_ + L"Task", program_);
    task.FirstTriggerType = 9;
    task.UserId = L"tester";
    task.Actions.back().Arguments = L"--logon";
    const auto taskBefore = task;

    struct TPlace { HKEY Root; std::wstring Key, Name; };
    const std::vector<TPlace> places{{HKEY_CURRENT_USER, kRun, name_}, {HKEY_LOCAL_MACHINE, kRun, name_},
                                     {HKEY_LOCAL_MACHINE, kRunWow, name_ + L"Wow"}, {HKEY_CURRENT_USER, kRun, name_ + L"Del"}};
    std::vector<TValue> before;
    for (const auto& p : places) before.push_back(ReadRaw(p.Root, p.Key, p.Name));
    const int serviceBefore = UServicesFun::GetServiceStartType(service);
    ASSERT_EQ(serviceBefore, SERVICE_AUTO_START);

    apptest::TTestPageWindow window(710, 490);
    // The shipped rating file rates the test program 3.5 stars (its mark is the digest of its name).
    {
        classlib::TStringList rate;
        rate.Add(L"[softinfo]");
        rate.Add(L"f04fd422a4b08b020ffb3425fbcdb160=3.5");
        ASSERT_TRUE(rate.SaveToFile(window.Host.ProgramFolder() + L"Rate.info"));
    }
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    ASSERT_NE(mgr->FrmTuneBoot, nullptr);
    EXPECT_FALSE(window.Screenshot(L"tune_startup_speedup.png").empty());

    // Boot speed-up: the service is listed as optional (not Microsoft's, suggestion keep), so are the
    // enabled startup items; ticking only the service and running switches it off.
    TFrmTuneBoot* boot = mgr->FrmTuneBoot;
    TKelmTVItem* serviceNode = nullptr;
    for (TKelmTVItem* node : boot->ItemNodes(1)) {
        node->SetCheckState(csUnchecked);
        if (auto* rec = boot->ItemOf(node); rec && rec->Service && rec->Service->ServiceName == service) serviceNode = node;
    }
    ASSERT_NE(serviceNode, nullptr);
    testinput::Click(*boot->tvBoot, testinput::NodeCheckPoint(*boot->tvBoot, serviceNode));
    ASSERT_EQ(serviceNode->CheckState, csChecked);
    ASSERT_TRUE(boot->btnTuneup->Enabled());
    testinput::Click(*boot->btnTuneup);   // "Speedup"
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !boot->Running(); }, 60000));
    EXPECT_EQ(boot->Failures(), 0);
    EXPECT_EQ(boot->Handled(), 1);
    EXPECT_NE(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START);
    ASSERT_FALSE(window.Host.ChangedAppNames.empty());
    EXPECT_EQ(window.Host.ChangedAppNames.back(), service);

    // Startup programs: the three run values of one name and the shortcut and task are apart.
    testinput::Click(*mgr->TabBtnBoot);
    TFrmStartup* startup = mgr->FrmStartup;
    ASSERT_NE(startup, nullptr);
    kelmtest::Pump(50);
    EXPECT_FALSE(window.Screenshot(L"tune_startup_programs.png").empty());
    auto same = RowsNamed(startup, name_);
    ASSERT_EQ(same.size(), 2u) << "the user's and the machine's value of one name";
    auto wow = RowsNamed(startup, name_ + L"Wow");
    ASSERT_EQ(wow.size(), 1u);
    EXPECT_EQ(uStartupKit::RatingOf(startup->ItemOf(wow[0])->Rating), 7) << "3.5 stars are 7 half stars";
    for (TKelmLvItem* row : same) {
        ClickSwitch(startup, row);
        EXPECT_FALSE(startup->ItemOf(row)->Enabled);
    }
    for (const std::wstring& n : {name_ + L"Wow", name_ + L"Link", name_ + L"Task"}) {
        auto rows = RowsNamed(startup, n);
        ASSERT_EQ(rows.size(), 1u) << std::string(n.begin(), n.end());
        ClickSwitch(startup, rows[0]);
        EXPECT_FALSE(startup->ItemOf(rows[0])->Enabled);
    }
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, name_).Exists);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRun, name_).Exists);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRunWow, name_ + L"Wow").Exists);
    EXPECT_FALSE(testsupport::PathExists(userFolder_ + L"\\" + name_ + L"Link.lnk"));
    EXPECT_EQ(tasks_->Folders[L"\\"].count(name_ + L"Task"), 0u);

    // Delete: No leaves it, Yes removes it (kept in the history).
    auto del = RowsNamed(startup, name_ + L"Del");
    ASSERT_EQ(del.size(), 1u);
    const size_t asked = window.Host.Boxes.size();
    window.Host.Answers = {IDNO};
    ClickDelete(startup, del[0]);
    EXPECT_EQ(window.Host.Boxes.size(), asked + 1) << "the question was asked";
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kRun, name_ + L"Del").Exists);
    window.Host.Answers = {IDYES};
    ClickDelete(startup, del[0]);
    EXPECT_EQ(window.Host.Boxes.size(), asked + 2);
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, name_ + L"Del").Exists);
    EXPECT_TRUE(RowsNamed(startup, name_ + L"Del").empty());

    // Services: the switch turns the service on again and off.
    testinput::Click(*mgr->tabbtnservice);
    TFrmServices* services = mgr->FrmServices;
    ASSERT_NE(services, nullptr);
    kelmtest::Pump(50);
    TKelmLvItem* row = services->RowOf(service);
    ASSERT_NE(row, nullptr);
    ClickSwitchIn(services->lvServices, 4, row);
    EXPECT_EQ(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START);
    ClickSwitchIn(services->lvServices, 4, row);
    EXPECT_NE(UServicesFun::GetServiceStartType(service), SERVICE_AUTO_START);
    EXPECT_FALSE(window.Screenshot(L"tune_startup_services.png").empty());

    // History: every change is listed; Restore All gives back the state before, value by value.
    testinput::Click(*mgr->TabBtnHis);
    TFrmStartupHistory* history = mgr->FrmStartupHistory;
    ASSERT_NE(history, nullptr);
    kelmtest::Pump(50);
    EXPECT_EQ(history->ItemCount(), 7);
    EXPECT_FALSE(window.Screenshot(L"tune_startup_history.png").empty());
    // The window made wider: "One-click Restore" keeps its distance from the strip's right edge (the
    // click below reaches it at its new place), and the line left of it grows.
    const int gap = history->pnlinfo->Width() - history->btnRestoreAll->Left();
    const int line = history->lblhisinfo->Width();
    window.Resize(window.Window().Width() + 300, window.Window().Height());
    EXPECT_EQ(history->pnlinfo->Width() - history->btnRestoreAll->Left(), gap);
    EXPECT_EQ(history->lblhisinfo->Width(), line + 300);
    EXPECT_FALSE(window.Screenshot(L"tune_startup_history_widened.png").empty());
    const size_t boxes = window.Host.Boxes.size();   // the two delete questions
    testinput::Click(*history->btnRestoreAll);
    EXPECT_EQ(window.Host.Boxes.size(), boxes) << "nothing failed, nothing to say";
    EXPECT_EQ(history->ItemCount(), 0);
    for (size_t i = 0; i < places.size(); ++i) {
        SCOPED_TRACE(std::string(places[i].Name.begin(), places[i].Name.end()));
        EXPECT_TRUE(ReadRaw(places[i].Root, places[i].Key, places[i].Name) == before[i]);
    }
    EXPECT_EQ(UServicesFun::GetServiceStartType(service), serviceBefore);
    ASSERT_EQ(tasks_->Folders[L"\\"].count(name_ + L"Task"), 1u);
    const auto& taskAfter = tasks_->Folders[L"\\"][name_ + L"Task"];
    EXPECT_EQ(taskAfter.UserId, taskBefore.UserId);
    EXPECT_EQ(taskAfter.FirstTriggerType, taskBefore.FirstTriggerType);
    EXPECT_EQ(taskAfter.Actions.back().Path, taskBefore.Actions.back().Path);
    EXPECT_EQ(taskAfter.Actions.back().Arguments, taskBefore.Actions.back().Arguments);
    uStartupHelper::TShellLink read;
    uStartupHelper::ReadShortcut(userFolder_ + L"\\" + name_ + L"Link.lnk", read);
    EXPECT_TRUE(classlib::SameText(read.Path, program_));
}

// The speed-up runs on its worker: the tab takes its start and done messages, the window keeps
// working while an item waits for its turn (the worker is held there through its test hook), and
// an item that its engine no longer lists when its turn comes counts as not switched off.
TEST_F(StartupPages, SpeedUpRunsOnItsWorkerAndTheTabGetsTheResult) {
    const std::vector<std::wstring> names{name_ + L"A", name_ + L"B", name_ + L"C", name_ + L"D"};
    for (const std::wstring& n : names) values_.Set(HKEY_CURRENT_USER, kRun, n, Text(L"\"" + program_ + L"\" /" + n));
    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    TFrmTuneBoot* boot = mgr->FrmTuneBoot;
    ASSERT_NE(boot, nullptr);

    HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct THold {
        HANDLE a, b;
        ~THold() {
            SetEvent(b);
            uFrmTuneBoot::TTuneupThread::BeforeItem() = nullptr;
            CloseHandle(a);
            CloseHandle(b);
        }
    } hold{reached, release};
    // The second item waits for the test (the wait's limit is only a safety net).
    uFrmTuneBoot::TTuneupThread::BeforeItem() = [&](size_t index) {
        if (index != 1) return;
        SetEvent(reached);
        WaitForSingleObject(release, 60000);
    };
    auto tick = [&](const std::wstring& a, const std::wstring& b) {
        for (TKelmTVItem* node : boot->ItemNodes(-1)) {
            auto* rec = boot->ItemOf(node);
            const bool want = rec && rec->Startup && (rec->Startup->Name == a || rec->Startup->Name == b);
            node->SetCheckState(want ? csChecked : csUnchecked);
        }
    };
    auto held = [&] { return WaitForSingleObject(reached, 0) == WAIT_OBJECT_0; };
    auto present = [&](const std::wstring& n) { return ReadRaw(HKEY_CURRENT_USER, kRun, n).Exists; };

    tick(names[0], names[1]);
    ASSERT_EQ(boot->StartTuneup(), 2) << "handed to the worker, not run here";
    ASSERT_TRUE(kelmtest::PumpUntil(held, 60000));
    // The first item was switched off through the window's own message loop; the second waits.
    EXPECT_EQ(static_cast<int>(present(names[0])) + static_cast<int>(present(names[1])), 1);
    EXPECT_TRUE(boot->Running());
    EXPECT_FALSE(boot->btnTuneup->Enabled()) << "the start message was taken";
    EXPECT_FALSE(boot->tvBoot->Enabled());
    EXPECT_EQ(boot->StartTuneup(), 0) << "no second run meanwhile";
    kelmtest::Pump(50);
    EXPECT_FALSE(window.Screenshot(L"tune_speedup_running.png").empty());
    SetEvent(release);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !boot->Running(); }, 60000));
    EXPECT_EQ(boot->Failures(), 0);
    EXPECT_EQ(boot->Handled(), 2);
    EXPECT_FALSE(present(names[0]));
    EXPECT_FALSE(present(names[1]));
    EXPECT_TRUE(boot->tvBoot->Enabled());
    for (TKelmTVItem* node : boot->ItemNodes(-1))
        if (auto* rec = boot->ItemOf(node); rec && rec->Startup)
            EXPECT_TRUE(rec->Startup->Name != names[0] && rec->Startup->Name != names[1]) << "switched off: no longer listed";
    EXPECT_NE(boot->lblinfo->GetText().find(L"2 boot item(s) had been disabled."), std::wstring::npos) << classlib::WideToUtf8(boot->lblinfo->GetText());

    // The waiting item goes from the system and the lists are read again before its turn.
    ResetEvent(reached);
    ResetEvent(release);
    tick(names[2], names[3]);
    ASSERT_EQ(boot->StartTuneup(), 2);
    ASSERT_TRUE(kelmtest::PumpUntil(held, 60000));
    const std::wstring waiting = present(names[2]) ? names[2] : names[3];
    ASSERT_TRUE(present(waiting));
    values_.Set(HKEY_CURRENT_USER, kRun, waiting, TValue{});
    mgr->ReloadItems();
    SetEvent(release);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !boot->Running(); }, 60000));
    EXPECT_EQ(boot->Failures(), 1);
    EXPECT_EQ(boot->Handled(), 2);
    EXPECT_NE(boot->lblinfo->GetText().find(L"1 boot item(s) can not be disabled."), std::wstring::npos) << classlib::WideToUtf8(boot->lblinfo->GetText());
    EXPECT_FALSE(window.Screenshot(L"tune_speedup_result_failure.png").empty());
}

// The boot times come from the boot-time service's file beside the program (a file of that name in
// the data folder, which the user can write, is not read); the ticked item's time is what the tab
// says a speed-up would save, rounded as the item shows it (an item of a few milliseconds shows
// "0.01" and the line under the tree said it saves "0.00"). An item the file does not measure shows
// no figure.
TEST_F(StartupPages, BootTimesComeFromTheServicesFileBesideTheProgram) {
    struct TCase {
        const wchar_t* Suffix;   // of the Run value's name
        const wchar_t* Program;  // its program, measured in the file
        const wchar_t* Shown;    // the item's seconds and the summary's once it alone is ticked
    };
    const TCase cases[] = {{L"", L"CorvaneStartProg.exe", L"2.50"}, {L"Quick", L"CorvaneQuickProg.exe", L"0.01"}};
    values_.Set(HKEY_CURRENT_USER, kRun, name_, Text(L"\"" + program_ + L"\" /boot"));
    values_.Set(HKEY_CURRENT_USER, kRun, name_ + L"Quick", Text(L"\"" + dir_.WriteFile(L"CorvaneQuickProg.exe", 64) + L"\""));
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    values_.Set(HKEY_CURRENT_USER, kRun, name_ + L"Unmeasured", Text(std::wstring(windows) + L"\\notepad.exe"));
    const std::wstring programFolder = dir_.Path() + L"\\Program";
    ASSERT_TRUE(CreateDirectoryW(programFolder.c_str(), nullptr));
    apptest::TTestPageWindow window(710, 490, programFolder);
    ASSERT_FALSE(classlib::SameText(window.Host.ProgramFolder(), classlib::IncludeTrailingBackslash(window.Host.DataFolder())));
    {
        classlib::TMemIniFile own(window.Host.ProgramFolder() + L"KT508BootTime.ini");
        own.SetText(L"[BootTime]\r\nCorvaneStartProg.exe=2500\r\nCorvaneQuickProg.exe=4\r\n");
        ASSERT_TRUE(own.UpdateFile());
        classlib::TMemIniFile user(classlib::IncludeTrailingBackslash(window.Host.DataFolder()) + L"KT508BootTime.ini");
        user.SetText(L"[BootTime]\r\nCorvaneStartProg.exe=99000\r\n");
        ASSERT_TRUE(user.UpdateFile());
    }
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    TFrmTuneBoot* boot = mgr->FrmTuneBoot;
    ASSERT_NE(boot, nullptr);
    auto nodeOf = [&](const std::wstring& name) -> TKelmTVItem* {
        for (TKelmTVItem* node : boot->ItemNodes(-1)) {
            auto* rec = boot->ItemOf(node);
            if (rec && rec->Startup && rec->Startup->Name == name) return node;
        }
        return nullptr;
    };
    for (TKelmTVItem* node : boot->ItemNodes(-1)) node->SetCheckState(csUnchecked);
    EXPECT_EQ(boot->GetSavedTime(), L"0.00") << "nothing ticked";
    TKelmTVItem* unmeasured = nodeOf(name_ + L"Unmeasured");
    ASSERT_NE(unmeasured, nullptr);
    ASSERT_LT(boot->ItemOf(unmeasured)->Startup->BootTime, 0) << "the file has no time for it";
    EXPECT_EQ(boot->NodeTime(unmeasured), L"--");
    ASSERT_NE(nodeOf(name_), nullptr);
    EXPECT_EQ(boot->ItemOf(nodeOf(name_))->Startup->BootTime, 2500);
    TKelmTVItem* before = nullptr;
    for (const TCase& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.Program));
        TKelmTVItem* node = nodeOf(name_ + c.Suffix);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(boot->NodeTime(node), std::wstring(c.Shown) + L" Seconds");
        // The item alone ticked by clicks on the boxes: the line under the tree gives the time it saves.
        if (before) testinput::Click(*boot->tvBoot, testinput::NodeCheckPoint(*boot->tvBoot, before));
        testinput::Click(*boot->tvBoot, testinput::NodeCheckPoint(*boot->tvBoot, node));
        ASSERT_EQ(node->CheckState, csChecked);
        if (before) ASSERT_EQ(before->CheckState, csUnchecked);
        EXPECT_EQ(boot->GetSavedTime(), c.Shown);
        EXPECT_NE(boot->lblinfo->GetText().find(std::wstring(L" ") + c.Shown + L" "), std::wstring::npos)
            << classlib::WideToUtf8(boot->lblinfo->GetText());
        kelmtest::Pump(50);
        EXPECT_FALSE(window.Screenshot(std::wstring(L"tune_speedup_boot_time_") + c.Shown + L".png").empty());
        before = node;
    }
}

// A listing that begins, however it was started, takes the rows of its engine off the tabs until it
// ends (the engine frees the records they point at); the other engine's rows stay.
TEST_F(StartupPages, AListingThatBeginsTakesItsRowsOffTheTabsUntilItEnds) {
    values_.Set(HKEY_CURRENT_USER, kRun, name_, Text(L"\"" + program_ + L"\" /begin"));
    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    mgr->ShowPage(1);
    mgr->ShowPage(2);
    TFrmTuneBoot* boot = mgr->FrmTuneBoot;
    TFrmStartup* startup = mgr->FrmStartup;
    TFrmServices* services = mgr->FrmServices;
    ASSERT_TRUE(boot && startup && services);
    const int startupRows = startup->lvstartup->GetItemCount(), serviceRows = services->lvServices->GetItemCount();
    ASSERT_GT(startupRows, 0);
    ASSERT_GT(serviceRows, 0);
    ASSERT_FALSE(boot->ItemNodes(-1).empty());

    struct TSeen {
        bool Loaded = true;
        int StartupRows = -1, ServiceRows = -1;
        size_t Nodes = 99;
    };
    auto look = [&](bool startupEngine) {
        TSeen s;
        s.Loaded = startupEngine ? mgr->StartupLoaded() : mgr->ServicesLoaded();
        s.StartupRows = startup->lvstartup->GetItemCount();
        s.ServiceRows = services->lvServices->GetItemCount();
        s.Nodes = boot->ItemNodes(-1).size();
        return s;
    };
    TSeen atStartupBegin, atServicesBegin;
    auto startupBegin = mgr->Startup()->OnBegin;
    ASSERT_TRUE(startupBegin) << "the page handles the begin";
    mgr->Startup()->OnBegin = [&](uStartupHelper::TStartupHelper* e) {
        startupBegin(e);
        atStartupBegin = look(true);
    };
    auto servicesBegin = mgr->Services()->OnBegin;
    ASSERT_TRUE(servicesBegin);
    mgr->Services()->OnBegin = [&](UServicesHelper::TServicesHelper* e) {
        servicesBegin(e);
        atServicesBegin = look(false);
    };
    // Started on the engines themselves, not through the page.
    mgr->Startup()->Refresh();
    EXPECT_FALSE(atStartupBegin.Loaded);
    EXPECT_EQ(atStartupBegin.StartupRows, 0);
    EXPECT_EQ(atStartupBegin.Nodes, 0u);
    EXPECT_EQ(atStartupBegin.ServiceRows, serviceRows) << "the services' rows stay";
    EXPECT_TRUE(mgr->StartupLoaded());
    EXPECT_EQ(startup->lvstartup->GetItemCount(), startupRows) << "listed again at the end";
    EXPECT_FALSE(boot->ItemNodes(-1).empty());

    mgr->Services()->Refresh();
    EXPECT_FALSE(atServicesBegin.Loaded);
    EXPECT_EQ(atServicesBegin.ServiceRows, 0);
    EXPECT_EQ(atServicesBegin.Nodes, 0u);
    EXPECT_EQ(atServicesBegin.StartupRows, startupRows);
    EXPECT_TRUE(mgr->ServicesLoaded());
    EXPECT_EQ(services->lvServices->GetItemCount(), serviceRows);

    // The history: switched off once, its tab lists the entry; a load drops the nodes first.
    // Showing the tab fills its list afresh: its rows are taken after the click.
    testinput::Click(*mgr->TabBtnBoot);
    auto rows = RowsNamed(startup, name_);
    ASSERT_EQ(rows.size(), 1u);
    ClickSwitch(startup, rows[0]);
    ASSERT_FALSE(startup->ItemOf(rows[0])->Enabled);
    mgr->ShowPage(3);
    TFrmStartupHistory* history = mgr->FrmStartupHistory;
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->ItemCount(), 1);
    int nodesAtBegin = -1;
    auto historyBegin = mgr->History()->OnBegin;
    ASSERT_TRUE(historyBegin);
    mgr->History()->OnBegin = [&](uStartupHelper::THistoryHelper* e) {
        historyBegin(e);
        nodesAtBegin = history->tvhis->GetCount();
    };
    mgr->History()->Load();
    EXPECT_EQ(nodesAtBegin, 0);
    ASSERT_TRUE(history->RestoreAll() == 0);
}

// A restore whose item of the same name exists now leaves that item alone, keeps its record and says
// so; the suite's own logon task switched off also switches the tray autostart off, and back on.
TEST_F(StartupPages, RestoreNeverOverwritesAndOwnTaskFollowsTheSetting) {
    values_.Set(HKEY_CURRENT_USER, kRun, name_, Text(L"\"" + program_ + L"\" /a"));
    auto& own = tasks_->Add(L"\\", L"Corvane.job", program_);
    own.FirstTriggerType = 9;
    struct Drop {
        testsupport::FakeTaskBackend* t;
        ~Drop() { t->Folders[L"\\"].erase(L"Corvane.job"); }
    } drop{tasks_.get()};

    apptest::TTestPageWindow window(710, 490);
    window.Host.MainSettingsValue.BootStartup = true;
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    testinput::Click(*mgr->TabBtnBoot);
    TFrmStartup* startup = mgr->FrmStartup;
    auto ownRows = RowsNamed(startup, L"Corvane.job");
    ASSERT_EQ(ownRows.size(), 1u);
    ClickSwitch(startup, ownRows[0]);
    ASSERT_FALSE(startup->ItemOf(ownRows[0])->Enabled);
    EXPECT_FALSE(window.Host.MainSettingsValue.BootStartup) << "the exit save must not make the task again";
    auto rows = RowsNamed(startup, name_);
    ASSERT_EQ(rows.size(), 1u);
    ClickSwitch(startup, rows[0]);
    ASSERT_FALSE(startup->ItemOf(rows[0])->Enabled);

    values_.Set(HKEY_CURRENT_USER, kRun, name_, Text(L"someone else's.exe"));
    testinput::Click(*mgr->TabBtnHis);
    TFrmStartupHistory* history = mgr->FrmStartupHistory;
    ASSERT_EQ(history->ItemCount(), 2);
    ASSERT_EQ(history->tvhis->GetCount(), 1) << "one day";
    // The own task restored by its own button: its node goes, the day stays for the other one.
    TKelmTVItem* ownNode = nullptr;
    TKelmTVItem* day = history->tvhis->GetItem(0);
    for (int i = 0; i < day->GetCount(); ++i)
        if (static_cast<uStartupHelper::THistoryItem*>(day->GetItem(i)->Data)->Name == L"Corvane.job") ownNode = day->GetItem(i);
    ASSERT_NE(ownNode, nullptr);
    testinput::Click(*history->tvhis, Middle(history->RestoreButtonRect(ownNode)));   // its "Restore"
    EXPECT_EQ(history->ItemCount(), 1);
    EXPECT_TRUE(window.Host.MainSettingsValue.BootStartup) << "the own task came back: autostart on";
    testinput::Click(*history->btnRestoreAll);
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kRun, name_) == Text(L"someone else's.exe"));
    EXPECT_EQ(history->ItemCount(), 1) << "the record that could not come back stays";
    ASSERT_EQ(window.Host.Boxes.size(), 1u);
    EXPECT_TRUE(window.Host.ShowedBoxContaining(name_));
    EXPECT_EQ(tasks_->Folders[L"\\"].count(L"Corvane.job"), 1u);
}

// A record sealed with an earlier build's key (which may have left the machine in a full registry
// backup, so a record forged with it looks genuine) is listed as needing confirmation and is never
// followed unconfirmed: Restore All passes it over; its own button confirms it (sealed again with the
// current key), and only a second click restores it.
TEST_F(StartupPages, RecordsOfAnEarlierKeyAwaitTheUsersConfirmationBeforeTheyAreFollowed) {
    testsupport::TestRegKey sealPlace(HKEY_CURRENT_USER);
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, sealPlace.Sub(L"Records"));
    struct Back {
        ~Back() { uChangeRecords::SetSealKeyLocation(nullptr, L""); }
    } back;
    const std::wstring first = name_ + L"A", second = name_ + L"B";
    values_.Set(HKEY_CURRENT_USER, kRun, first, Text(L"\"" + program_ + L"\" /a"));
    values_.Set(HKEY_CURRENT_USER, kRun, second, Text(L"\"" + program_ + L"\" /b"));

    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    testinput::Click(*mgr->TabBtnBoot);
    for (const std::wstring& name : {first, second}) {
        auto rows = RowsNamed(mgr->FrmStartup, name);
        ASSERT_EQ(rows.size(), 1u);
        ClickSwitch(mgr->FrmStartup, rows[0]);
        ASSERT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, name).Exists);
    }
    // The key that sealed both records becomes an earlier build's, kept where that build kept it.
    testsupport::MakeSealKeyAnEarlierBuilds(HKEY_CURRENT_USER, sealPlace.Sub(L"Records"));
    mgr->History()->Load();   // as at the next start
    testinput::Click(*mgr->TabBtnHis);
    TFrmStartupHistory* history = mgr->FrmStartupHistory;
    auto nodeOf = [&](const std::wstring& name) -> TKelmTVItem* {
        for (int d = 0; d < history->tvhis->GetCount(); ++d)
            for (int i = 0; i < history->tvhis->GetItem(d)->GetCount(); ++i)
                if (static_cast<uStartupHelper::THistoryItem*>(history->tvhis->GetItem(d)->GetItem(i)->Data)->Name == name)
                    return history->tvhis->GetItem(d)->GetItem(i);
        return nullptr;
    };
    auto awaits = [&](const std::wstring& name) {
        TKelmTVItem* node = nodeOf(name);
        return node && static_cast<uStartupHelper::THistoryItem*>(node->Data)->NeedsConfirmation;
    };
    ASSERT_EQ(history->ItemCount(), 2);
    EXPECT_TRUE(awaits(first));
    EXPECT_TRUE(awaits(second));
    EXPECT_FALSE(window.Screenshot(L"startup_history_needs_confirmation.png").empty());

    // Restore All follows no unconfirmed record.
    testinput::Click(*history->btnRestoreAll);
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, first).Exists);
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, second).Exists);
    ASSERT_EQ(history->ItemCount(), 2);

    // The first one's button shows what its record puts back before anything is confirmed; declined,
    // it still awaits confirmation.
    TKelmTVItem* node = nodeOf(first);
    ASSERT_NE(node, nullptr);
    window.Host.Answers = {IDNO};
    testinput::Click(*history->tvhis, Middle(history->RestoreButtonRect(node)));   // its "Confirm"
    ASSERT_EQ(window.Host.Boxes.size(), 1u);
    const std::wstring asked = window.Host.Boxes[0].Text;
    EXPECT_NE(asked.find(L"Registry value: HKEY_CURRENT_USER\\" + std::wstring(kRun) + L"  \"" + first + L"\""),
              std::wstring::npos)
        << classlib::WideToUtf8(asked);
    EXPECT_NE(asked.find(L"Command: \"" + program_ + L"\" /a"), std::wstring::npos) << classlib::WideToUtf8(asked);
    EXPECT_TRUE(awaits(first)) << "declined: not confirmed";
    // Confirmed: nothing restored yet; the second click restores it.
    window.Host.Answers = {IDYES};
    testinput::Click(*history->tvhis, Middle(history->RestoreButtonRect(node)));   // its "Confirm"
    ASSERT_EQ(window.Host.Boxes.size(), 2u);
    EXPECT_FALSE(awaits(first));
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, first).Exists) << "confirming restores nothing";
    window.Screenshot(L"startup_history_one_confirmed.png");
    testinput::Click(*history->tvhis, Middle(history->RestoreButtonRect(node)));   // now its "Restore"
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kRun, first) == Text(L"\"" + program_ + L"\" /a"));
    EXPECT_EQ(history->ItemCount(), 1);
    EXPECT_TRUE(awaits(second));
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, second).Exists);
    EXPECT_EQ(window.Host.Boxes.size(), 2u) << "the restore asked nothing";

    // The startup items list the second one as needing confirmation, with a confirm button in place of
    // its switch; its record is not followed meanwhile.
    testinput::Click(*mgr->TabBtnBoot);
    TFrmStartup* startup = mgr->FrmStartup;
    auto rows = RowsNamed(startup, second);
    ASSERT_EQ(rows.size(), 1u);
    TStartupItem* item = startup->ItemOf(rows[0]);
    EXPECT_TRUE(item->NeedsConfirmation);
    EXPECT_FALSE(item->Enabled);
    WheelIntoView(startup->lvstartup, rows[0]);
    EXPECT_FALSE(window.Screenshot(L"startup_items_needs_confirmation.png").empty());
    EXPECT_FALSE(mgr->Startup()->SetItemState(item, false, false));
    EXPECT_EQ(mgr->Startup()->LastFailure, uStartupHelper::rfUnverified);
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, second).Exists) << "not followed unconfirmed";
    // Its button confirms it, nothing switched on yet; then its switch turns it on.
    const RECT confirm = startup->ActionRect(rows[0]);
    window.Host.Answers = {IDYES};
    testinput::MoveTo(*startup->lvstartup, Middle(confirm));
    testinput::Click(*startup->lvstartup, Middle(confirm));
    ASSERT_EQ(window.Host.Boxes.size(), 3u);
    EXPECT_NE(window.Host.Boxes[2].Text.find(L"Command: \"" + program_ + L"\" /b"), std::wstring::npos)
        << classlib::WideToUtf8(window.Host.Boxes[2].Text);
    EXPECT_FALSE(item->NeedsConfirmation);
    EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, second).Exists) << "confirming switches nothing on";
    window.Screenshot(L"startup_items_confirmed.png");
    ClickSwitch(startup, rows[0]);
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kRun, second) == Text(L"\"" + program_ + L"\" /b"));
    EXPECT_TRUE(item->Enabled);
    EXPECT_EQ(window.Host.Boxes.size(), 3u);
}

// The names of the rows shown, top to bottom.
template <class TName>
std::vector<std::wstring> ShownNames(TKelmListView* list, TName name) {
    std::vector<std::wstring> names;
    for (int i = 0; i < list->GetItemCount(); ++i)
        if (list->GetItem(i)->Visible) names.push_back(name(list->GetItem(i)));
    return names;
}
bool Ordered(const std::vector<std::wstring>& v, bool ascending) {
    for (size_t i = 1; i < v.size(); ++i)
        if (ascending ? v[i] < v[i - 1] : v[i - 1] < v[i]) return false;
    return true;
}

// The tab bar, the boot speed-up's group rows, the lists' column heads, "Hide all Microsoft
// services" and a delete answered No, each through the mouse.
TEST_F(StartupPages, TabsGroupsHeadsAndTheMicrosoftBoxAnswerClicks) {
    for (const wchar_t* n : {L"B", L"A", L"C"}) values_.Set(HKEY_CURRENT_USER, kRun, name_ + n, Text(L"\"" + program_ + L"\" /" + n));
    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);

    // Each tab button shows its tab and hides the others.
    struct TTab {
        const char* Name;
        TKelmButton* Button;
        std::function<classlib::TControl*()> Page;
    };
    const TTab tabs[] = {
        {"Startup", mgr->TabBtnBoot, [&]() -> classlib::TControl* { return mgr->FrmStartup; }},
        {"Service", mgr->tabbtnservice, [&]() -> classlib::TControl* { return mgr->FrmServices; }},
        {"History", mgr->TabBtnHis, [&]() -> classlib::TControl* { return mgr->FrmStartupHistory; }},
        {"Tuneup", mgr->tabbtnup, [&]() -> classlib::TControl* { return mgr->FrmTuneBoot; }},
    };
    for (const TTab& t : tabs) {
        testinput::Click(*t.Button);
        ASSERT_NE(t.Page(), nullptr) << t.Name;
        EXPECT_TRUE(t.Page()->Visible()) << t.Name;
        for (const TTab& o : tabs) {
            if (&o != &t && o.Page()) EXPECT_FALSE(o.Page()->Visible()) << t.Name << " hides " << o.Name;
        }
    }

    // Boot speed-up: a click on a group's row folds and unfolds it; its box ticks all its items.
    TFrmTuneBoot* boot = mgr->FrmTuneBoot;
    TKelmTVItem* optional = boot->tvBoot->GetItem(1);
    ASSERT_NE(optional, nullptr);
    ASSERT_GT(optional->GetCount(), 0) << "the startup items are optional";
    ASSERT_TRUE(optional->Expanded);
    testinput::Click(*boot->tvBoot, testinput::NodePoint(*boot->tvBoot, optional));
    EXPECT_FALSE(optional->Expanded);
    testinput::Click(*boot->tvBoot, testinput::NodePoint(*boot->tvBoot, optional));
    EXPECT_TRUE(optional->Expanded);
    ASSERT_NE(optional->CheckState, csChecked);
    testinput::Click(*boot->tvBoot, testinput::NodeCheckPoint(*boot->tvBoot, optional));
    for (int i = 0; i < optional->GetCount(); ++i) EXPECT_EQ(optional->GetItem(i)->CheckState, csChecked) << i;
    EXPECT_TRUE(boot->btnTuneup->Enabled());
    testinput::Click(*boot->tvBoot, testinput::NodeCheckPoint(*boot->tvBoot, optional));
    for (int i = 0; i < optional->GetCount(); ++i) EXPECT_EQ(optional->GetItem(i)->CheckState, csUnchecked) << i;

    // Startup programs: the name's head sorts by name, a second click the other way; the
    // operation's head sorts nothing.
    testinput::Click(*mgr->TabBtnBoot);
    TFrmStartup* startup = mgr->FrmStartup;
    auto startupName = [&](TKelmLvItem* row) { return startup->ItemOf(row)->Name; };
    testinput::Click(*startup->lvstartup, testinput::ColumnHeadPoint(*startup->lvstartup, 0));
    const std::vector<std::wstring> once = ShownNames(startup->lvstartup, startupName);
    ASSERT_GE(once.size(), 3u);
    const bool ascending = Ordered(once, true);
    EXPECT_TRUE(ascending || Ordered(once, false));
    testinput::Click(*startup->lvstartup, testinput::ColumnHeadPoint(*startup->lvstartup, 0));
    EXPECT_TRUE(Ordered(ShownNames(startup->lvstartup, startupName), !ascending)) << "the other way";
    const std::vector<std::wstring> before = ShownNames(startup->lvstartup, startupName);
    testinput::Click(*startup->lvstartup, testinput::ColumnHeadPoint(*startup->lvstartup, 3));
    EXPECT_EQ(ShownNames(startup->lvstartup, startupName), before);

    // A delete answered No leaves the item.
    auto rows = RowsNamed(startup, name_ + L"A");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(OnScreen(startup->lvstartup, rows[0]));
    window.Host.Answers = {IDNO};
    testinput::MoveTo(*startup->lvstartup, POINT{rows[0]->ItemRect.right - 9, rows[0]->ItemRect.top + 9});
    testinput::Click(*startup->lvstartup, POINT{rows[0]->ItemRect.right - 9, rows[0]->ItemRect.top + 9});
    ASSERT_EQ(window.Host.Boxes.size(), 1u) << "the question was asked";
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kRun, name_ + L"A").Exists);
    EXPECT_EQ(RowsNamed(startup, name_ + L"A").size(), 1u);

    // Services: "Hide all Microsoft services" hides their rows and shows them again; the name's
    // head sorts by the display name.
    testinput::Click(*mgr->tabbtnservice);
    TFrmServices* services = mgr->FrmServices;
    TKelmListView* lv = services->lvServices;
    int microsoft = 0;
    for (int i = 0; i < lv->GetItemCount(); ++i)
        if (auto* s = services->ItemOf(lv->GetItem(i)); s && UServicesHelper::GetIsMicrosoft(*s)) ++microsoft;
    ASSERT_GT(microsoft, 0) << "the prefix lists services of the system";
    auto shown = [&] {
        int n = 0;
        for (int i = 0; i < lv->GetItemCount(); ++i) n += lv->GetItem(i)->Visible ? 1 : 0;
        return n;
    };
    const int all = shown();
    TKelmCheckBox* hide = services->chkHideMs;
    testinput::Click(*hide, POINT{8, hide->Height() / 2});
    ASSERT_TRUE(hide->Checked());
    EXPECT_EQ(shown(), all - microsoft);
    testinput::Click(*hide, POINT{8, hide->Height() / 2});
    EXPECT_FALSE(hide->Checked());
    EXPECT_EQ(shown(), all);
    // Every row on the screen shows its program's picture, also the last one once the wheel brings
    // it up (a row's picture is read when the row is first drawn).
    auto picturedOnScreen = [&](const char* when) {
        int rows = 0;
        for (int i = 0; i < lv->GetItemCount(); ++i)
            if (TKelmLvItem* row = lv->GetItem(i); row->Visible && OnScreen(lv, row)) {
                ++rows;
                EXPECT_GE(row->ImageIndex, 0) << when << ", row " << i;
            }
        EXPECT_GT(rows, 0) << when;
    };
    picturedOnScreen("as filled");
    TKelmLvItem* last = lv->GetItem(lv->GetItemCount() - 1);
    ASSERT_FALSE(OnScreen(lv, last)) << "the prefix lists more services than the list shows at once";
    apptest::WheelIntoView(lv, last);
    picturedOnScreen("wheeled to the end");
    auto serviceName = [&](TKelmLvItem* row) { return services->ItemOf(row)->DisplayName; };
    testinput::Click(*lv, testinput::ColumnHeadPoint(*lv, 0));
    const std::vector<std::wstring> byName = ShownNames(lv, serviceName);
    EXPECT_TRUE(Ordered(byName, true) || Ordered(byName, false));
    kelmtest::Pump(50);
    EXPECT_FALSE(window.Screenshot(L"tune_services_by_name.png").empty());
}

// The boot time and summary texts of the tabs.
TEST(StartupKit, BootTimeRatingAndSummaryTexts) {
    EXPECT_EQ(uStartupKit::SecondsText(4), L"0.01");
    EXPECT_EQ(uStartupKit::SecondsText(0), L"0.01");
    EXPECT_EQ(uStartupKit::SecondsText(3730), L"3.73");
    std::vector<std::wstring> parts;
    EXPECT_TRUE(uStartupKit::SplitNumbers(L"Find %d third service,and %d system service.", 2, parts));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], L" third service,and ");
    EXPECT_FALSE(uStartupKit::SplitNumbers(L"Find services.", 2, parts));
    classlib::TMemIniFile rate;
    rate.SetText(L"[softinfo]\r\nabc=2.25\r\nhalf=3.75\r\nbad=x\r\n");
    EXPECT_EQ(uStartupKit::RatingFromFile(&rate, L"abc"), 4) << "4.5 rounds to even";
    EXPECT_EQ(uStartupKit::RatingFromFile(&rate, L"half"), 8);
    EXPECT_EQ(uStartupKit::RatingFromFile(&rate, L"bad"), 0);
    EXPECT_EQ(uStartupKit::RatingFromFile(&rate, L"none"), 0);
    EXPECT_EQ(uStartupKit::RatingFromFile(nullptr, L"abc"), 0);
    // Cached answers: counts 1, 0, 0, 0, 2 give Trunc(2 x 11 / 3) = 7; no counts, no rating.
    EXPECT_EQ(uStartupKit::RatingFromAnswer(L"{\"savedate\":\"46000\",\"msg\":1,\"fraction\":{\"1\":1,\"2\":0,\"3\":\"0\",\"4\":0,\"5\":2}}"), 7);
    EXPECT_EQ(uStartupKit::RatingFromAnswer(L"{\"fraction\":{\"1\":0,\"2\":0}}"), -1);
    EXPECT_EQ(uStartupKit::RatingFromAnswer(L"{\"msg\":1}"), -1);
}

}  // namespace

// A startup program whose file has no icon of its own shows the system's icon for its kind of file
// (a program), on screen, and no picture of the program's own tools.
TEST_F(StartupPages, AProgramWithoutAnIconShowsTheSystemsIconForItsKind) {
    // The system's icon for a program: asked the way a file browser asks, by the extension alone.
    SHFILEINFOW info{};
    ASSERT_TRUE(SHGetFileInfoW(L".exe", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                               SHGFI_ICON | SHGFI_LARGEICON | SHGFI_USEFILEATTRIBUTES));
    ASSERT_NE(info.hIcon, nullptr) << "the system has an icon for programs";
    kelm::TKelmBMP32List expectedList(nullptr);
    expectedList.ImgWidth = expectedList.ImgHeight = 32;
    ASSERT_EQ(uStartupKit::AddIconToList(&expectedList, info.hIcon), 0);
    DestroyIcon(info.hIcon);
    classlib::TBitmap32 expected(32, 32);
    expected.Clear(0);
    expectedList.DrawTo(expected, 0, 0, 0, true);
    ASSERT_GT(testsupport::PictureMake(expected).Opaque, 0.1);

    // program_ is a file of 64 bytes: a program without an icon of its own.
    values_.Set(HKEY_CURRENT_USER, kRun, name_, Text(L"\"" + program_ + L"\" /plain"));
    apptest::TTestPageWindow window(710, 490);
    auto* mgr = window.Make<TFrmStartupMgr>();
    WaitLoaded(mgr);
    TFrmStartup* startup = OpenStartupTab(mgr);
    ASSERT_NE(startup, nullptr);
    auto rows = RowsNamed(startup, name_);
    ASSERT_EQ(rows.size(), 1u);
    WheelIntoView(startup->lvstartup, rows[0]);
    kelmtest::Pump(50);
    const POINT origin = testinput::ScreenPoint(*startup->lvstartup, POINT{0, 0});
    const classlib::TBitmap32 screen = kelmtest::GrabScreen(
        RECT{origin.x, origin.y, origin.x + startup->lvstartup->Width(), origin.y + startup->lvstartup->Height()});
    const RECT r = rows[0]->ItemRect;
    const RECT where{r.left, r.top, r.left + 60, std::max(r.top + 1, r.bottom - 32)};
    EXPECT_GE(testsupport::FindPicture(screen, where, expected).Share, 0.9) << "the system's program icon";
    for (int tool = 0; tool < 16; ++tool)
        EXPECT_LT(testsupport::FindPicture(screen, where, AppArt::ToolIcon(tool)).Share, 0.5) << "tool " << tool;
    EXPECT_FALSE(window.Screenshot(L"tune_startup_kind_icon.png").empty());
}

TEST_F(StartupPages, AStartupFolderLeftOutIsNamedWithWhyOnTheStartupTab) {
    // The user's startup folder leads outside the profile: the listing leaves it out (its shortcut
    // is not listed) and the tab's strip says which folder and why, in full, in the advice's place;
    // with the folder back in place the strip holds the advice.
    testsupport::TempDir outside;
    const std::wstring elsewhere = outside.Path() + L"\\Startup";
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    outside.WriteFile(L"Startup\\" + name_ + L".lnk", 16);
    startupFolders_->Places().KnownFolders = {{FOLDERID_Startup, elsewhere}, {FOLDERID_CommonStartup, commonFolder_}};
    for (const bool leftOut : {true, false}) {
        SCOPED_TRACE(leftOut ? "left out" : "in place");
        if (!leftOut) startupFolders_->Places().KnownFolders = {{FOLDERID_Startup, userFolder_}, {FOLDERID_CommonStartup, commonFolder_}};
        apptest::TTestPageWindow window(710, 490);
        auto* mgr = window.Make<TFrmStartupMgr>();
        WaitLoaded(mgr);
        TFrmStartup* startup = OpenStartupTab(mgr);
        ASSERT_NE(startup, nullptr);
        const std::wstring text = startup->lblinfo->GetText();
        EXPECT_EQ(text.find(L"Disable some unnecessary startup programs") != std::wstring::npos, !leftOut) << text;
        EXPECT_EQ(text.find(elsewhere) != std::wstring::npos, leftOut) << text;
        EXPECT_EQ(RowsNamed(startup, name_).size(), 0u) << "nothing listed from a folder left out";
        EXPECT_FALSE(window.Screenshot(leftOut ? L"tune_startup_folder_left_out.png" : L"tune_startup_folder_in_place.png")
                         .empty());
    }
}
