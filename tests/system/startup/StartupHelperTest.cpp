// Startup-items engine and history against run values, startup-folder files and services the test
// makes in its own prefix; scheduled tasks through the in-memory scheduler (Wine cannot read a
// registered task's definition back). The startup folders are pointed at test folders.
#include <windows.h>
#include <aclapi.h>
#include <commctrl.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateUtils.h"
#include "classlib/Hash.h"
#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/ScheduleTask.h"
#include "public/TaskSchedulerSeam.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "system/uChangeRecords.h"
#include "system/uStartupHelper.h"
#include "tests/support/EarlierSealKey.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestService.h"
#include "tests/support/TestSupport.h"

using namespace uStartupHelper;
using classlib::TMemIniFile;

namespace {

// A shortcut to Target at LinkPath, as a user's installer leaves one: the shell's own bytes for it,
// written by name (only the tests' fixtures write a shortcut by name).
bool CreateShortcut(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath) {
    const std::string bytes = ShortcutBytes(target, arguments);
    if (bytes.empty()) return false;
    HANDLE h = CreateFileW(linkPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(h);
    return ok;
}

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnce = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A registry value that the test sets and that goes again (or gets its old data back) at the end.
class ScopedValue {
public:
    ScopedValue(HKEY root, std::wstring key, std::wstring name, const std::wstring& data)
        : root_(root), key_(std::move(key)), name_(std::move(name)) {
        const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
        DWORD size = 0;
        had_ = RegGetValueW(root_, key_.c_str(), name_.c_str(), flags, &oldType_, nullptr, &size) == ERROR_SUCCESS;
        if (had_) {
            old_.resize(size / sizeof(wchar_t) + 1);
            size = static_cast<DWORD>(old_.size() * sizeof(wchar_t));
            had_ = RegGetValueW(root_, key_.c_str(), name_.c_str(), flags, &oldType_, old_.data(), &size) ==
                   ERROR_SUCCESS;
            old_.resize(wcslen(old_.c_str()));
        }
        Set(data, REG_SZ);
    }
    ~ScopedValue() {
        if (had_)
            Set(old_, oldType_);
        else
            RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str());
    }
    void Set(const std::wstring& data, DWORD type) const {
        EXPECT_EQ(RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), type, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
private:
    HKEY root_;
    std::wstring key_, name_, old_;
    DWORD oldType_ = REG_SZ;
    bool had_ = false;
};

// The value's data; "(none)" when it is not there.
std::wstring ReadValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    wchar_t buf[2048];
    DWORD size = sizeof buf;
    if (RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return L"(none)";
    return buf;
}

class StartupEngine : public ::testing::Test {
protected:
    void SetUp() override {
        classlib::CheckSynchronize();
        TaskSchedulerSeam::SetBackend(tasks_);
        // The startup folders are the test's: its folder stands for the profile folder, the user's
        // startup folder lies below it.
        testsupport::WaitForShortcutHelpers();
        startupFolders_ = std::make_unique<testsupport::ScopedStartupFolders>(dir_.Path());
        userFolder_ = startupFolders_->User;
        commonFolder_ = startupFolders_->Common;
        data_ = dir_.Path() + L"\\Data";
        CreateDirectoryW(data_.c_str(), nullptr);
        store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
        history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
        boot_ = std::make_unique<TMemIniFile>();
        program_ = dir_.WriteFile(L"CorvaneStartProg.exe", 64);
        name_ = testsupport::UniqueName();
        // The seal's key lives under the test's own key.
        uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, sealKey_.Sub(L"Records"));
    }
    void TearDown() override {
        TaskSchedulerSeam::SetBackend(nullptr);
        uChangeRecords::SetSealKeyLocation(nullptr, L"");
        TStartupHelper::StepHook = nullptr;
        testsupport::WaitForShortcutHelpers();
        startupFolders_.reset();
    }

    std::unique_ptr<TStartupHelper> Engine() {
        auto e = std::make_unique<TStartupHelper>(store_.get(), history_.get(), boot_.get());
        e->Threaded = false;
        return e;
    }
    static TStartupItem* Find(TStartupHelper& e, const std::wstring& name) {
        for (int i = 0; i < e.GetCount(); ++i)
            if (e.GetItem(i)->Name == name) return e.GetItem(i);
        return nullptr;
    }
    // Both settings files as they are on disk now.
    TMemIniFile StoreOnDisk() const { return TMemIniFile(data_ + L"\\HolvStartupItems.ini"); }
    TMemIniFile HistoryOnDisk() const { return TMemIniFile(data_ + L"\\OptHistory.ini"); }

    classlib::ScopedOsFacts win10_{10, 0, false};
    testsupport::TestRegKey sealKey_;
    std::shared_ptr<testsupport::FakeTaskBackend> tasks_ = std::make_shared<testsupport::FakeTaskBackend>();
    testsupport::TempDir dir_;
    std::wstring userFolder_, commonFolder_, data_, program_, name_;
    std::unique_ptr<testsupport::ScopedStartupFolders> startupFolders_;
    std::unique_ptr<TMemIniFile> store_, history_, boot_;
};

// One listing of every kind of source: run values of both roots, shortcuts and other files of both
// startup folders, logon and boot tasks; what is hidden stays hidden.
// A key on the way to a startup value below the user's key may have been swapped for a registry link
// into the machine's keys by any process of the user: a startup value written back (its data the
// user's) or removed there never lands in the machine's keys.
TEST(StartupRoutines, NoStartupValueIsWrittenOrRemovedThroughALinkIntoTheMachinesKeys) {
    testsupport::TestRegKey user;
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.SetString(L"Target\\Run", L"Kept", L"C:\\machine.exe");
    ASSERT_TRUE(user.CreateLinkTo(L"Via", machine.RegistryName(L"Target")));
    const std::wstring run = user.Sub(L"Via\\Run");
    EXPECT_FALSE(RegWriteStartupValue(HKEY_CURRENT_USER, run, L"Planted", L"C:\\user.exe"));
    EXPECT_FALSE(RegWriteStartupBytes(HKEY_CURRENT_USER, run, L"PlantedBytes", REG_BINARY, "\x01\x02"));
    EXPECT_FALSE(RegDeleteStartupValue(HKEY_CURRENT_USER, run, L"Kept"));
    EXPECT_FALSE(RegStartupValueExists(HKEY_LOCAL_MACHINE, machine.Sub(L"Target\\Run"), L"Planted"));
    EXPECT_FALSE(RegStartupValueExists(HKEY_LOCAL_MACHINE, machine.Sub(L"Target\\Run"), L"PlantedBytes"));
    EXPECT_TRUE(RegStartupValueExists(HKEY_LOCAL_MACHINE, machine.Sub(L"Target\\Run"), L"Kept"));
}

TEST_F(StartupEngine, ListsRunValuesFolderFilesAndTasks) {
    ScopedValue run(HKEY_CURRENT_USER, kRun, name_ + L"Run", L"\"" + program_ + L"\" /min");
    ScopedValue once(HKEY_LOCAL_MACHINE, kRunOnce, name_ + L"Once", program_);
    ScopedValue blank(HKEY_CURRENT_USER, kRun, name_ + L"Blank", L"   ");
    ScopedValue own(HKEY_CURRENT_USER, kRun, L"Corvane Helmstrand Tray " + name_, program_);
    ASSERT_TRUE(testsupport::MakeShortcut(userFolder_ + L"\\" + name_ + L"Link.lnk", program_));
    ASSERT_TRUE(testsupport::MakeShortcut(userFolder_ + L"\\" + name_ + L"Gone.lnk", dir_.File(L"missing.exe")));
    const std::wstring note = dir_.WriteBytes(L"Common Startup\\" + name_ + L"Note.cmd", "@echo off\r\n");
    auto& logon = tasks_->Add(L"\\", name_ + L"Logon", program_);
    logon.FirstTriggerType = 9;
    logon.Actions.push_back({0, program_, L"--tray"});
    logon.Enabled = false;
    logon.Description = L"Logon helper";
    tasks_->Add(L"\\", name_ + L"Boot", program_).FirstTriggerType = 8;
    tasks_->Add(L"\\", name_ + L"Daily", program_).FirstTriggerType = 2;
    boot_->SetText(L"[BootTime]\r\nCorvaneStartProg.exe=1234\r\n");

    auto engine = Engine();
    int begins = 0, ends = 0;
    engine->OnBegin = [&](TStartupHelper*) { ++begins; };
    engine->OnEnd = [&](TStartupHelper*) { ++ends; };
    engine->Refresh();
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(engine->Busy());

    TStartupItem* r = Find(*engine, name_ + L"Run");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Kind, kKindRegistry);
    EXPECT_EQ(r->Reg.Root, HKEY_CURRENT_USER);
    EXPECT_EQ(r->Reg.Key, kRun);
    EXPECT_EQ(r->Reg.ValueName, name_ + L"Run");
    EXPECT_EQ(r->Reg.Data, L"\"" + program_ + L"\" /min");
    EXPECT_TRUE(classlib::SameText(r->Reg.FilePath, program_));
    EXPECT_EQ(r->Level, 3);
    EXPECT_TRUE(r->Enabled);
    EXPECT_EQ(r->BootTime, 1234);
    // The rating record names the program by its file name and carries the two digests.
    EXPECT_EQ(r->Rating.ProductName, L"CorvaneStartProg");
    EXPECT_EQ(r->Rating.Mark, L"f04fd422a4b08b020ffb3425fbcdb160");
    EXPECT_EQ(r->Rating.Key, L"57da7af6495403ed26d6a35b45e5ea5e");
    EXPECT_EQ(r->Rating.ProductId, L"0");
    EXPECT_EQ(r->Rating.SubId, L"0");
    EXPECT_EQ(r->Rating.TypeId, 0);

    TStartupItem* o = Find(*engine, name_ + L"Once");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Reg.Root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(Find(*engine, name_ + L"Blank"), nullptr) << "blank data is no startup entry";
    ASSERT_NE(Find(*engine, L"Corvane Helmstrand Tray " + name_), nullptr);
    EXPECT_EQ(Find(*engine, L"Corvane Helmstrand Tray " + name_)->Level, 1);

    TStartupItem* link = Find(*engine, name_ + L"Link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Kind, kKindFolder);
    EXPECT_EQ(link->Link.LinkName, name_ + L"Link.lnk");
    EXPECT_TRUE(classlib::SameText(link->Link.FileName, program_));
    EXPECT_EQ(link->Link.Path, userFolder_ + L"\\");
    EXPECT_EQ(link->Level, 3);
    EXPECT_EQ(Find(*engine, name_ + L"Gone"), nullptr) << "a shortcut whose target is gone is not listed";

    TStartupItem* file = Find(*engine, name_ + L"Note");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Link.FileName, note);
    EXPECT_EQ(file->Link.Path, commonFolder_ + L"\\");
    EXPECT_EQ(file->Level, 0);
    EXPECT_EQ(file->BootTime, kBootTimeUnknown) << "no measurement: unknown, never a made-up figure";

    TStartupItem* t = Find(*engine, name_ + L"Logon");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Kind, kKindTask);
    EXPECT_EQ(t->Task.TaskName, name_ + L"Logon");
    EXPECT_EQ(t->Task.Par, L"--tray") << "the last program action counts";
    EXPECT_FALSE(t->Enabled);
    EXPECT_EQ(t->Description, L"Logon helper");
    EXPECT_NE(Find(*engine, name_ + L"Boot"), nullptr);
    EXPECT_EQ(Find(*engine, name_ + L"Daily"), nullptr) << "only boot and logon tasks start with Windows";
}

// A run value goes through disable, listing from the store, enable, removal and the history's restore;
// the files on disk hold the sections of the store's table at every step.
TEST_F(StartupEngine, RunValueDisableEnableRemoveAndRestore) {
    const std::wstring data = L"\"" + program_ + L"\" -a \"x y\"";
    const std::wstring value = name_;
    ScopedValue run(HKEY_CURRENT_USER, kRun, value, data);
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, value);
    ASSERT_NE(item, nullptr);

    ASSERT_TRUE(engine->SetItemState(item, true, false));
    EXPECT_FALSE(item->Enabled);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, value), L"(none)");
    // The record's section is the value's whole identity; the name is a key of it.
    const std::wstring sec = L"Reg|HKEY_CURRENT_USER|" + std::wstring(kRun) + L"|" + value;
    EXPECT_EQ(RecordKey(*item), sec);
    for (const TMemIniFile& ini : {StoreOnDisk(), HistoryOnDisk()}) {
        EXPECT_FALSE(ini.SectionExists(value));
        EXPECT_EQ(ini.ReadString(sec, L"Name", L""), value);
        EXPECT_EQ(ini.ReadInteger(sec, L"ValueType", -1), REG_SZ);
        EXPECT_EQ(ini.ReadString(sec, L"Type", L""), L"Reg");
        EXPECT_EQ(ini.ReadString(sec, L"RootKey", L""), L"HKEY_CURRENT_USER");
        EXPECT_EQ(ini.ReadString(sec, L"Key", L""), kRun);
        EXPECT_EQ(ini.ReadString(sec, L"Value", L""), value);
        EXPECT_EQ(ini.ReadString(sec, L"Data", L""), data);
        EXPECT_TRUE(classlib::SameText(ini.ReadString(sec, L"AppName", L""), program_));
        EXPECT_TRUE(ini.ValueExists(sec, L"ItemDesc"));
        EXPECT_EQ(ini.ReadDateTime(sec, L"OptDate", 0), classlib::Date());
    }

    engine->Refresh();
    item = Find(*engine, value);
    ASSERT_NE(item, nullptr) << "listed again from the disabled store";
    EXPECT_FALSE(item->Enabled);
    EXPECT_EQ(item->BootTime, kBootTimeUnknown);
    EXPECT_EQ(item->Reg.Data, data);

    ASSERT_TRUE(engine->SetItemState(item, item->Enabled, false));   // the page's switch
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, value), data);
    EXPECT_FALSE(StoreOnDisk().SectionExists(sec));
    EXPECT_FALSE(HistoryOnDisk().SectionExists(sec));

    // Removal of the active entry: gone from the system and the list, kept in the history.
    const int before = engine->GetCount();
    ASSERT_TRUE(engine->SetItemState(item, true, true));
    EXPECT_EQ(engine->GetCount(), before - 1);
    auto removed = engine->TakeRemoved();
    ASSERT_EQ(removed.get(), item);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, value), L"(none)");
    EXPECT_FALSE(StoreOnDisk().SectionExists(sec));
    EXPECT_TRUE(HistoryOnDisk().SectionExists(sec));

    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    THistoryItem* entry = nullptr;
    for (int i = 0; i < history.GetCount(); ++i)
        if (history.GetItem(i)->Name == value) entry = history.GetItem(i);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(history.RestoreItem(entry));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, value), data);
    EXPECT_FALSE(HistoryOnDisk().SectionExists(sec));
    EXPECT_EQ(history.GetCount(), 0);
}

// A file of a startup folder that is not a shortcut is kept in a backup while disabled and comes back
// byte for byte; a shortcut is made again with its target and arguments.
TEST_F(StartupEngine, FolderFilesSurviveDisableAndEnable) {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 7 + 3);
    const std::wstring file = dir_.WriteBytes(L"Startup\\" + name_ + L".bin", bytes);
    const std::wstring linkPath = userFolder_ + L"\\" + name_ + L"L.lnk";
    ASSERT_TRUE(CreateShortcut(program_, L"/quiet", linkPath));

    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    TStartupItem* link = Find(*engine, name_ + L"L");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Link.Par, L"/quiet");

    ASSERT_TRUE(engine->SetItemState(item, true, false));
    EXPECT_FALSE(testsupport::PathExists(file));
    const std::wstring sec = L"File|" + userFolder_ + L"\\" + name_ + L".bin";
    EXPECT_EQ(StoreOnDisk().ReadString(sec, L"Name", L""), name_);
    const std::wstring backup = StoreOnDisk().ReadString(sec, L"Backup", L"");
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(testsupport::ReadBytes(backup), bytes);
    EXPECT_EQ(StoreOnDisk().ReadString(sec, L"Type", L""), L"File");
    EXPECT_EQ(StoreOnDisk().ReadString(sec, L"LinkName", L""), name_ + L".bin");
    EXPECT_EQ(StoreOnDisk().ReadString(sec, L"Path", L""), userFolder_ + L"\\");
    EXPECT_EQ(StoreOnDisk().ReadString(sec, L"FileName", L""), file);
    ASSERT_TRUE(engine->SetItemState(link, true, false));
    EXPECT_FALSE(testsupport::PathExists(linkPath));

    // Listed from the store, then switched on again.
    engine->Refresh();
    item = Find(*engine, name_);
    link = Find(*engine, name_ + L"L");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(item->Enabled);
    EXPECT_EQ(item->Link.Backup, backup);
    ASSERT_TRUE(engine->SetItemState(item, false, false));
    EXPECT_EQ(testsupport::ReadBytes(file), bytes);
    EXPECT_FALSE(testsupport::PathExists(backup));
    EXPECT_FALSE(StoreOnDisk().SectionExists(sec));

    ASSERT_TRUE(engine->SetItemState(link, false, false));
    TShellLink read;
    ReadShortcut(linkPath, read);
    EXPECT_TRUE(classlib::SameText(read.Path, program_));
    EXPECT_EQ(read.Arguments, L"/quiet");
}

// Without a place for the backup nothing is removed: the disable and the removal fail, the file and
// the item stay where they were.
TEST_F(StartupEngine, NoBackupMeansNothingRemoved) {
    const std::wstring file = dir_.WriteBytes(L"Startup\\" + name_ + L".txt", "keep me");
    auto engine = Engine();
    engine->BackupFolder.clear();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    const int count = engine->GetCount();
    EXPECT_FALSE(engine->SetItemState(item, true, false));
    EXPECT_TRUE(item->Enabled);
    EXPECT_FALSE(engine->SetItemState(item, true, true));
    EXPECT_EQ(engine->GetCount(), count);
    EXPECT_EQ(testsupport::ReadBytes(file), "keep me");
    EXPECT_FALSE(StoreOnDisk().SectionExists(name_));
    EXPECT_FALSE(HistoryOnDisk().SectionExists(name_));
}

// Logon tasks where the scheduler cannot give a definition back: switching off leaves the task in
// place, switched off (never deleted), and records it; switching on turns it on again. A scheduler
// that answers success without changing anything is a failure, not a success.
TEST_F(StartupEngine, LogonTaskIsSwitchedOffInPlaceWithoutItsDefinition) {
    auto& task = tasks_->Add(L"\\", name_, program_);
    task.FirstTriggerType = 9;
    task.Actions.back().Arguments = L"-q";
    const TaskSchedulerSeam::TTaskInfo before = task;
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);

    tasks_->EnableWorks = false;
    EXPECT_FALSE(engine->SetItemState(item, true, false)) << "a stub's success is no switch-off";
    EXPECT_TRUE(item->Enabled);
    EXPECT_FALSE(StoreOnDisk().SectionExists(L"Task|" + name_));

    tasks_->EnableWorks = true;
    ASSERT_TRUE(engine->SetItemState(item, true, false));
    ASSERT_EQ(tasks_->Folders[L"\\"].count(name_), 1u) << "the task is not deleted";
    EXPECT_FALSE(tasks_->Folders[L"\\"][name_].Enabled);
    const std::wstring sec = L"Task|" + name_;
    TMemIniFile store = StoreOnDisk();
    EXPECT_EQ(store.ReadString(sec, L"Type", L""), L"Task");
    EXPECT_EQ(store.ReadString(sec, L"TaskName", L""), name_);
    EXPECT_TRUE(store.ReadBool(sec, L"TaskDisabled", false));

    // Listed once (from the scheduler, joined with its record), switched off.
    engine->Refresh();
    int listed = 0;
    for (int i = 0; i < engine->GetCount(); ++i) listed += engine->GetItem(i)->Name == name_;
    EXPECT_EQ(listed, 1);
    item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Enabled);
    ASSERT_TRUE(engine->SetItemState(item, false, false));
    const auto& after = tasks_->Folders[L"\\"][name_];
    EXPECT_TRUE(after.Enabled);
    EXPECT_EQ(after.Actions.back().Path, before.Actions.back().Path);
    EXPECT_EQ(after.Actions.back().Arguments, L"-q");
    EXPECT_TRUE(tasks_->Registered.empty()) << "nothing was made anew";
    EXPECT_FALSE(StoreOnDisk().SectionExists(sec));
}

// Where the scheduler gives the definition back, the task is deleted with its whole definition kept
// in the record, and the history gives back that very task; a task of that name made meanwhile is
// never replaced: the restore says so and keeps its record.
TEST_F(StartupEngine, LogonTaskComesBackWithItsWholeDefinition) {
    tasks_->XmlReadable = true;
    auto& task = tasks_->Add(L"\\", name_, program_);
    task.FirstTriggerType = 8;
    task.UserId = L"SYSTEM";
    task.Description = L"at boot";
    task.Actions.push_back({0, program_ + L"2", L"--second"});
    const TaskSchedulerSeam::TTaskInfo before = task;
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(engine->SetItemState(item, true, true));   // removed
    EXPECT_EQ(tasks_->Folders[L"\\"].count(name_), 0u);
    const std::wstring sec = L"Task|" + name_;
    EXPECT_NE(HistoryOnDisk().ReadString(sec, L"TaskXml", L"").find(L"%0D%0A"), std::wstring::npos)
        << "the definition is kept on one line";

    // Someone made a task of that name meanwhile: it stays as it is, the record too.
    auto& other = tasks_->Add(L"\\", name_, dir_.File(L"other.exe"));
    other.FirstTriggerType = 9;
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_FALSE(history.RestoreItem(history.GetItem(0)));
    EXPECT_EQ(history.LastFailure, rfExists);
    EXPECT_EQ(tasks_->Folders[L"\\"][name_].Actions.back().Path, dir_.File(L"other.exe"));
    EXPECT_TRUE(history_->SectionExists(sec));

    tasks_->Folders[L"\\"].erase(name_);
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    const auto& back = tasks_->Folders[L"\\"][name_];
    EXPECT_EQ(back.FirstTriggerType, 8);
    EXPECT_EQ(back.UserId, L"SYSTEM");
    EXPECT_EQ(back.Description, L"at boot");
    ASSERT_EQ(back.Actions.size(), before.Actions.size());
    for (size_t i = 0; i < back.Actions.size(); ++i) {
        EXPECT_EQ(back.Actions[i].Path, before.Actions[i].Path);
        EXPECT_EQ(back.Actions[i].Arguments, before.Actions[i].Arguments);
    }
    EXPECT_TRUE(tasks_->Registered.empty()) << "no logon task of the current user was made instead";
    EXPECT_FALSE(history_->SectionExists(sec));
}

// Items of one name from different sources keep records of their own, and each comes back; a run
// value comes back with its own type; an old record under the bare name is still read and restored;
// a value of the same name that exists now is never overwritten.
TEST_F(StartupEngine, RecordsAreKeyedBySourceAndValuesKeepTheirType) {
    const std::wstring userData = L"%SystemRoot%\\user.exe /a", machineData = L"\"" + program_ + L"\" /m";
    ScopedValue user(HKEY_CURRENT_USER, kRun, name_, userData);
    user.Set(userData, REG_EXPAND_SZ);
    ScopedValue machine(HKEY_LOCAL_MACHINE, kRun, name_, machineData);
    ASSERT_TRUE(CreateShortcut(program_, L"", userFolder_ + L"\\" + name_ + L".lnk"));
    auto engine = Engine();
    engine->Refresh();
    std::vector<TStartupItem*> same;
    for (int i = 0; i < engine->GetCount(); ++i)
        if (engine->GetItem(i)->Name == name_) same.push_back(engine->GetItem(i));
    ASSERT_EQ(same.size(), 3u);
    for (TStartupItem* item : same) ASSERT_TRUE(engine->SetItemState(item, true, false));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), L"(none)");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"(none)");

    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 3);
    // A value of that name made meanwhile in the machine's key is left alone.
    ScopedValue meanwhile(HKEY_LOCAL_MACHINE, kRun, name_, L"new.exe");
    int failed = 0;
    for (int i = history.GetCount() - 1; i >= 0; --i)
        if (!history.RestoreItem(history.GetItem(i))) {
            ++failed;
            EXPECT_EQ(history.LastFailure, rfExists);
        }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(history.GetCount(), 1) << "the failed one keeps its record";
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"new.exe");
    DWORD type = 0;
    wchar_t buf[512];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRun, name_.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, buf, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(std::wstring(buf), userData);
    EXPECT_TRUE(testsupport::PathExists(userFolder_ + L"\\" + name_ + L".lnk"));

    // An old record, kept under the bare name, is listed; it is followed only with this program's
    // seal, for the user's key as for the machine's.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRun, name_.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, name_.c_str());
    for (const wchar_t* root : {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER"})
        for (const bool sealed : {false, true}) {
            SCOPED_TRACE(testing::Message() << root << (sealed ? " sealed" : " unsealed"));
            const HKEY key = std::wstring(root) == L"HKEY_LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
            history_->SetText(L"[" + name_ + L"]\r\nType=Reg\r\nRootKey=" + root + L"\r\nKey=" + kRun +
                              L"\r\nValue=" + name_ + L"\r\nData=" + machineData + L"\r\n");
            if (sealed) {
                ASSERT_TRUE(uChangeRecords::SealSection(*history_, name_));
            }
            history.Load();
            ASSERT_EQ(history.GetCount(), 1);
            EXPECT_EQ(history.GetItem(0)->Name, name_);
            EXPECT_EQ(history.RestoreItem(history.GetItem(0)), sealed);
            EXPECT_EQ(ReadValue(key, kRun, name_), sealed ? machineData : L"(none)");
            EXPECT_EQ(history_->SectionExists(name_), !sealed);
            if (!sealed) {
                EXPECT_EQ(history.LastFailure, rfUnverified);
            }
            RegDeleteKeyValueW(key, kRun, name_.c_str());
        }
}

// What the history writes back comes only from the startup sources: a record that names another key,
// another folder, a path as file name or a backup outside the backup folder is refused and kept.
TEST_F(StartupEngine, HistoryRestoresOnlyIntoStartupSources) {
    testsupport::TestRegKey other;
    const std::wstring outside = dir_.WriteBytes(L"elsewhere.bin", "x");
    struct Case { const wchar_t* what; std::wstring text; };
    const std::wstring sec = name_;
    const Case cases[] = {
        {L"another key", L"Type=Reg\r\nRootKey=HKEY_CURRENT_USER\r\nKey=" + other.Path() + L"\r\nValue=v\r\nData=x.exe\r\n"},
        {L"a single source with another value", L"Type=Reg\r\nRootKey=HKEY_CURRENT_USER\r\nKey=Software\\Microsoft\\"
                                                 L"Windows NT\\CurrentVersion\\Windows\r\nValue=Shell\r\nData=x.exe\r\n"},
        {L"another folder", L"Type=File\r\nFileName=" + program_ + L"\r\nLinkName=a.lnk\r\nPath=" + dir_.Path() + L"\\\r\n"},
        {L"a path as file name", L"Type=File\r\nFileName=" + program_ + L"\r\nLinkName=..\\a.lnk\r\nPath=" + userFolder_ + L"\\\r\n"},
        {L"a backup outside", L"Type=File\r\nFileName=x\r\nLinkName=b.bin\r\nPath=" + userFolder_ + L"\\\r\nBackup=" + outside + L"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history_->SetText(L"[" + sec + L"]\r\n" + c.text);
        ASSERT_TRUE(uChangeRecords::SealSection(*history_, sec));   // even when this program wrote it
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        ASSERT_EQ(history.GetCount(), 1);
        EXPECT_FALSE(history.RestoreItem(history.GetItem(0)));
        EXPECT_EQ(history.GetCount(), 1) << "a failed restore keeps the entry";
        EXPECT_TRUE(history_->SectionExists(sec));
    }
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, other.Path(), L"v"), L"(none)");
    EXPECT_EQ(testsupport::ReadBytes(outside), "x");
    EXPECT_FALSE(testsupport::PathExists(userFolder_ + L"\\b.bin"));
    EXPECT_FALSE(testsupport::PathExists(dir_.File(L"a.lnk")));
}

// Sections the history cannot use are dropped from the file in memory.
TEST_F(StartupEngine, HistoryLoadDropsUnusableSections) {
    history_->SetText(L"[" + name_ + L"Svc]\r\nType=Service\r\n"                      // no such service
                      L"[" + name_ + L"Reg]\r\nType=Reg\r\nRootKey=HKEY_CURRENT_USER\r\nKey=k\r\nValue=v\r\n"   // no Data
                      L"[" + name_ + L"File]\r\nType=File\r\nFileName=x.exe\r\n"        // no LinkName
                      L"[" + name_ + L"Task]\r\nType=Task\r\nTaskName=t\r\n"            // no FileName
                      L"[" + name_ + L"Ok]\r\nType=Task\r\nTaskName=t\r\nFileName=x.exe\r\nOptDate=2024-03-05\r\n");
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_EQ(history.GetItem(0)->Name, name_ + L"Ok");
    EXPECT_EQ(history.GetItem(-1), nullptr);
    EXPECT_EQ(history.GetItem(1), nullptr);
    for (const wchar_t* gone : {L"Svc", L"Reg", L"File", L"Task"}) EXPECT_FALSE(history_->SectionExists(name_ + gone));
}

// A service from the history gets back the start type recorded when it was disabled, not always
// automatic, and only from this program's record: a planted one is listed and restores nothing.
TEST_F(StartupEngine, HistoryRestoresTheRecordedServiceStartType) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(UServicesFun::InstallService(self, name_, L"Corvane startup test service", SERVICE_DISABLED));
    struct Remove {
        std::wstring n;
        ~Remove() { testsupport::RemoveTestService(n); }
    } remove{name_};
    for (const std::wstring& sec : {name_, ServiceRecordKey(name_)})
        for (const bool sealed : {false, true}) {
            SCOPED_TRACE(testing::Message() << sec << (sealed ? " sealed" : " unsealed"));
            ASSERT_TRUE(UServicesFun::ChangeServiceStartType(name_, SERVICE_DISABLED, L"", -1));
            history_->SetText(L"[" + sec + L"]\r\nDisplayName=Corvane startup test service\r\nType=Service\r\n" +
                              UServicesHelper::kHistoryStartTypeKey + L"=3\r\n");
            if (sealed) {
                ASSERT_TRUE(uChangeRecords::SealSection(*history_, sec));
            }
            THistoryHelper history(history_.get(), store_.get());
            history.Load();
            ASSERT_EQ(history.GetCount(), 1);
            EXPECT_TRUE(history.GetItem(0)->IsService);
            EXPECT_EQ(history.GetItem(0)->DisplayName, L"Corvane startup test service");
            EXPECT_EQ(history.RestoreItem(history.GetItem(0)), sealed);
            EXPECT_EQ(UServicesFun::GetServiceStartType(name_), sealed ? SERVICE_DEMAND_START : SERVICE_DISABLED);
            EXPECT_EQ(history_->SectionExists(sec), !sealed);
            if (!sealed) {
                EXPECT_EQ(history.LastFailure, rfUnverified);
            }
        }
}

// A record of a disable that was stopped before the service changed (the start type it holds is the
// one the service still has) offers nothing to put back: the history does not list the service as
// changed. A service whose start type differs from its record is listed.
TEST_F(StartupEngine, HistoryListsNoServiceThatNeverChanged) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(UServicesFun::InstallService(self, name_, L"Corvane unchanged service", SERVICE_DEMAND_START));
    struct Remove {
        std::wstring n;
        ~Remove() { testsupport::RemoveTestService(n); }
    } remove{name_};
    const std::wstring sec = ServiceRecordKey(name_);
    struct Case { DWORD now; bool listed; };
    for (const Case c : {Case{SERVICE_DEMAND_START, false}, Case{SERVICE_DISABLED, true}}) {
        SCOPED_TRACE(c.now);
        ASSERT_TRUE(UServicesFun::ChangeServiceStartType(name_, c.now, L"", -1));
        history_->SetText(L"[" + sec + L"]\r\nEnc=1\r\nDisplayName=Corvane unchanged service\r\nType=Service\r\n" +
                          UServicesHelper::kHistoryStartTypeKey + L"=3\r\n");
        ASSERT_TRUE(uChangeRecords::SealSection(*history_, sec));
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        EXPECT_EQ(history.GetCount(), c.listed ? 1 : 0);
        EXPECT_EQ(UServicesFun::GetServiceStartType(name_), static_cast<int>(c.now)) << "the listing changes nothing";
    }
}

// A service the program disabled and someone set otherwise since keeps that start type: its put-back
// from the history is refused and its record stays. One left as the disable set it goes back.
TEST_F(StartupEngine, AServiceSetOtherwiseSinceItsDisableIsNotPutBack) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(UServicesFun::InstallService(self, name_, L"Corvane put-back service", SERVICE_AUTO_START));
    struct Remove {
        std::wstring n;
        ~Remove() { testsupport::RemoveTestService(n); }
    } remove{name_};
    for (const bool setSince : {true, false}) {
        SCOPED_TRACE(setSince ? "set otherwise since" : "left as disabled");
        ASSERT_TRUE(UServicesFun::ChangeServiceStartType(name_, SERVICE_AUTO_START, L"", -1));
        history_->SetText(L"");
        UServicesHelper::TServicesHelper services(UServicesHelper::LoadSuggestionTable(), history_.get(), nullptr);
        UServicesFun::TServiceInfo item;
        item.ServiceName = name_;
        item.DisplayName = L"Corvane put-back service";
        item.DisableMode = SERVICE_DEMAND_START;
        ASSERT_TRUE(services.ApplyAction(&item, UServicesHelper::kActionDisable));
        ASSERT_EQ(UServicesFun::GetServiceStartType(name_), SERVICE_DEMAND_START);
        if (setSince) ASSERT_TRUE(UServicesFun::ChangeServiceStartType(name_, SERVICE_DISABLED, L"", -1));
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        ASSERT_EQ(history.GetCount(), 1);
        EXPECT_EQ(history.RestoreItem(history.GetItem(0)), !setSince);
        EXPECT_EQ(UServicesFun::GetServiceStartType(name_), setSince ? SERVICE_DISABLED : SERVICE_AUTO_START);
        if (setSince) {
            EXPECT_EQ(history.LastFailure, rfChanged);
            EXPECT_EQ(history.GetCount(), 1) << "the record stays";
        }
    }
}

TEST(StartupRoutines, OwnTrayTaskAndRecordText) {
    // The names the program gives its own logon task (the scheduler 1.0 item and the 2.0 task).
    EXPECT_TRUE(IsOwnTrayTask(L"Corvane"));
    EXPECT_TRUE(IsOwnTrayTask(L"corvane.job"));
    EXPECT_FALSE(IsOwnTrayTask(L"Vusk Orbix"));
    EXPECT_FALSE(IsOwnTrayTask(L"Corvane Helmstrand Tray"));
    for (const std::wstring& text : {std::wstring(L"a\r\nb%0A%c"), std::wstring(L"%"), std::wstring(L"x%2")}) {
        const std::wstring enc = EncodeRecordText(text);
        EXPECT_EQ(enc.find_first_of(L"\r\n"), std::wstring::npos);
        EXPECT_EQ(DecodeRecordText(enc), text);
    }
}

TEST(StartupRoutines, DigestsAndOwnNames) {
    EXPECT_EQ(classlib::Md5Hex(L""), L"d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(classlib::Md5Hex(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(IsOwnProductName(L"corvane helmstrand updater"));
    EXPECT_TRUE(IsOwnProductName(L"Vusk Brisa"));
    EXPECT_FALSE(IsOwnProductName(L"Corvane"));
    // A program that is not there leaves the record cleared but for the identifiers and the type.
    TSoftRateInfo r;
    r.StarCounts[0] = 5;
    r.Rating = 7;
    r.Reviews[1].Nickname = L"old";
    r.Reviewed = true;
    FillSoftRateInfo(r, L"C:\\no\\such.exe", L"Name", L"d", L"1", 1);
    EXPECT_EQ(r.StarCounts[0], 0);
    EXPECT_EQ(r.Rating, 0);
    EXPECT_TRUE(r.Reviews[1].Nickname.empty());
    EXPECT_FALSE(r.Reviewed);
    EXPECT_EQ(r.TypeId, 1);
    EXPECT_EQ(r.ProductId, L"0");
    EXPECT_EQ(r.SubId, L"0");
    EXPECT_TRUE(r.ProductName.empty());
    EXPECT_TRUE(r.Mark.empty());
    // Mark and Key are digests of the name's UTF-8 bytes, whatever the ANSI code page.
    EXPECT_EQ(RatingMarkOf(L"Corvane Pr\u00fcfprogramm"), L"e247ac522f26ddbe643ac6b37be1b640");
    EXPECT_EQ(RatingKeyOf(L"CorvaneStartProg"), L"57da7af6495403ed26d6a35b45e5ea5e");
}

TEST(StartupRoutines, RegistryValueRoutines) {
    testsupport::TestRegKey key;
    EXPECT_FALSE(RegDeleteStartupValue(HKEY_CURRENT_USER, key.Sub(L"missing"), L"v")) << "key does not open";
    EXPECT_TRUE(RegDeleteStartupValue(HKEY_CURRENT_USER, key.Path(), L"v")) << "no value is nothing to do";
    ASSERT_TRUE(RegWriteStartupValue(HKEY_CURRENT_USER, key.Sub(L"new"), L"v", L"\"a b\" c"));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key.Sub(L"new"), L"v"), L"\"a b\" c");
    EXPECT_TRUE(RegDeleteStartupValue(HKEY_CURRENT_USER, key.Sub(L"new"), L"v"));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, key.Sub(L"new"), L"v"), L"(none)");
}

// The threaded listing reports on the main thread and refuses a second request while it runs.
TEST_F(StartupEngine, ThreadedRefreshReportsOnTheMainThread) {
    ScopedValue run(HKEY_CURRENT_USER, kRun, name_, program_);
    TStartupHelper engine(store_.get(), history_.get(), boot_.get());
    int begins = 0, ends = 0;
    bool onMain = true, listedAtBegin = false;
    engine.OnBegin = [&](TStartupHelper*) {
        ++begins;
        onMain = onMain && classlib::IsMainThread();
        listedAtBegin = Find(engine, name_) != nullptr;
    };
    engine.OnEnd = [&](TStartupHelper*) { ++ends; onMain = onMain && classlib::IsMainThread(); };
    const auto waitForEnd = [&] {
        const DWORD start = GetTickCount();
        while (engine.Busy() && GetTickCount() - start < 20000) {
            classlib::ProcessMessages();
            Sleep(5);
        }
    };
    engine.Refresh();
    EXPECT_TRUE(engine.Busy());
    engine.Refresh();   // refused: the first one runs
    waitForEnd();
    ASSERT_FALSE(engine.Busy());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(onMain);
    EXPECT_NE(Find(engine, name_), nullptr);
    // The next listing tells its begin while the records shown so far are still in place: the
    // pages let go of them there, before they are freed.
    engine.Refresh();
    waitForEnd();
    ASSERT_FALSE(engine.Busy());
    EXPECT_EQ(begins, 2);
    EXPECT_TRUE(listedAtBegin);
    EXPECT_NE(Find(engine, name_), nullptr);
}

}  // namespace

namespace {

// The same with the system's own scheduler: a logon task registered by the engine is listed from
// what the scheduler gives back, and disabling removes it. Skipped where the scheduler cannot give a
// registered task's definition back (its trigger and program).
TEST(StartupSchedulerTasks, LogonTaskOfTheRealScheduler) {
    classlib::ScopedOsFacts win10(10, 0, false);
    TaskSchedulerSeam::SetBackend(nullptr);
    testsupport::TempDir dir;
    const std::wstring program = dir.WriteFile(L"CorvaneTaskProg.exe", 32);
    const std::wstring name = testsupport::UniqueName();
    bool registered = false;
    try {
        registered = CreateLogonTask2(name, program, L"-x");
    } catch (...) {
    }
    if (!registered) GTEST_SKIP() << "the scheduler does not register logon tasks here";
    struct Cleanup {
        std::wstring n;
        ~Cleanup() {
            try {
                UTaskFunEx::DeleteTask(n, L"\\");
            } catch (...) {
            }
        }
    } cleanup{name};
    TaskSchedulerSeam::TTaskInfo info;
    const bool found = TaskSchedulerSeam::Backend().Connect() && TaskSchedulerSeam::Backend().GetTask(L"\\", name, info);
    if (!found || info.FirstTriggerType != 9 || info.Actions.empty())
        GTEST_SKIP() << "the scheduler does not give the task's trigger and program back";

    TMemIniFile store(dir.File(L"HolvStartupItems.ini")), historyFile(dir.File(L"OptHistory.ini"));
    TStartupHelper engine(&store, &historyFile, nullptr);
    engine.Threaded = false;
    engine.Refresh();
    TStartupItem* item = nullptr;
    for (int i = 0; i < engine.GetCount(); ++i)
        if (engine.GetItem(i)->Name == name) item = engine.GetItem(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Kind, kKindTask);
    EXPECT_TRUE(classlib::SameText(item->Task.FileName, program));
    EXPECT_EQ(item->Task.Par, L"-x");
    ASSERT_TRUE(engine.SetItemState(item, true, false));
    EXPECT_FALSE(TaskSchedulerSeam::Backend().GetTask(L"\\", name, info));
}

}  // namespace

namespace {

// A value's type and bytes as stored; type REG_NONE and no bytes when it is not there.
std::pair<DWORD, std::string> RawValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return {REG_NONE, {}};
    DWORD type = REG_NONE, size = 0;
    std::string bytes;
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        bytes.resize(size);
        RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        bytes.resize(size);
    } else {
        type = REG_NONE;
    }
    RegCloseKey(k);
    return {type, bytes};
}

void SetRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const std::wstring& data) {
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name.c_str(), type, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

THistoryItem* HistoryEntry(THistoryHelper& h, const std::wstring& name) {
    for (int i = 0; i < h.GetCount(); ++i)
        if (h.GetItem(i)->Name == name) return h.GetItem(i);
    return nullptr;
}

// Run values whose names hold "]", line breaks or a trailing blank, and data that ends in a blank or
// needs expanding, each keep a record of their own and come back with their own type and bytes,
// also after the engine was made anew.
TEST_F(StartupEngine, OddNamesAndDataComeBackByteForByte) {
    struct Case { std::wstring name; std::wstring data; DWORD type; };
    const std::wstring prog = L"\"" + program_ + L"\"";
    const Case cases[] = {
        {name_ + L" Tool [portable]", prog + L" -a", REG_SZ},
        {name_ + L" Updater [x64]", L"%SystemRoot%\\x.exe", REG_EXPAND_SZ},
        {name_ + L" two\r\nlines", prog, REG_SZ},
        {name_ + L" foo", prog + L" /one", REG_SZ},
        {name_ + L" foo ", prog + L" /two ", REG_SZ},
        {name_ + L" 100%25 [", prog + L" ends in blanks  ", REG_EXPAND_SZ},
        {L";" + name_ + L" a=b;c #d", prog + L" =x;y", REG_SZ},
        {L"=" + name_ + L" [=]", prog, REG_SZ},
        {name_ + L" \x03A9\x03BC\x03AD\x03B3\x03B1 \x65E5\x672C \xD834\xDD1E", prog + L" \xD834\xDD1E", REG_SZ},
        {name_ + L" " + std::wstring(3000, L'n'), prog, REG_SZ},
    };
    for (const Case& c : cases) SetRaw(HKEY_CURRENT_USER, kRun, c.name, c.type, c.data);
    std::vector<std::pair<DWORD, std::string>> before;
    for (const Case& c : cases) before.push_back(RawValue(HKEY_CURRENT_USER, kRun, c.name));
    {
        auto engine = Engine();
        engine->Refresh();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TStartupItem* item = Find(*engine, c.name);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(engine->SetItemState(item, true, false));
            EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kRun, c.name).first, static_cast<DWORD>(REG_NONE));
        }
    }
    // A new engine lists every one from the store, each with its own record.
    store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
    history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
    auto engine = Engine();
    engine->Refresh();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStartupItem* item = Find(*engine, c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->Enabled);
        EXPECT_EQ(item->Reg.Data, c.data);
    }
    // Half come back through the page's switch, half through the history.
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (i % 2 == 0) {
            TStartupItem* item = Find(*engine, cases[i].name);
            ASSERT_TRUE(engine->SetItemState(item, false, false));
        } else {
            THistoryItem* entry = HistoryEntry(history, cases[i].name);
            ASSERT_NE(entry, nullptr);
            ASSERT_TRUE(history.RestoreItem(entry));
        }
        EXPECT_EQ(RawValue(HKEY_CURRENT_USER, kRun, cases[i].name), before[i]);
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, cases[i].name.c_str());
    }
}

// Stopped after an item was put back but before its record left the store: the next listing shows
// the item once, as it is (on), and neither the store nor the history offers it back any more. A
// value made again with data of its own keeps its record, listed beside it.
TEST_F(StartupEngine, AStopDuringTheSwitchOnLeavesTheItemListedOnce) {
    const std::wstring prog = L"\"" + program_ + L"\"";
    ScopedValue same(HKEY_CURRENT_USER, kRun, name_ + L"Same", prog);
    ScopedValue other(HKEY_CURRENT_USER, kRun, name_ + L"Other", prog);
    const std::wstring file = dir_.WriteBytes(L"Startup\\" + name_ + L"File.cmd", "@echo on\r\n");
    const std::wstring fileRecord = L"File|" + userFolder_ + L"\\" + name_ + L"File.cmd";
    {
        auto engine = Engine();
        engine->Refresh();
        for (const std::wstring& n : {name_ + L"Same", name_ + L"Other", name_ + L"File"}) {
            TStartupItem* item = Find(*engine, n);
            ASSERT_NE(item, nullptr) << classlib::WideToUtf8(n);
            ASSERT_TRUE(engine->SetItemState(item, true, false));
        }
    }
    // As the stop leaves them: the value and the file back as they went, their records still there;
    // the other value made again by the user.
    same.Set(prog, REG_SZ);
    other.Set(prog + L" /mine", REG_SZ);
    const std::wstring backup = uChangeRecords::DecodeText(StoreOnDisk().ReadString(fileRecord, L"Backup", L""));
    ASSERT_TRUE(MoveFileW(backup.c_str(), file.c_str()));

    store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
    history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
    auto engine = Engine();
    engine->Refresh();
    struct Case { std::wstring name; int on, off; };
    for (const Case& c : {Case{name_ + L"Same", 1, 0}, Case{name_ + L"File", 1, 0}, Case{name_ + L"Other", 1, 1}}) {
        SCOPED_TRACE(classlib::WideToUtf8(c.name));
        int on = 0, off = 0;
        for (int i = 0; i < engine->GetCount(); ++i)
            if (engine->GetItem(i)->Name == c.name) ++(engine->GetItem(i)->Enabled ? on : off);
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(off, c.off);
    }
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    EXPECT_EQ(HistoryEntry(history, name_ + L"Same"), nullptr);
    EXPECT_EQ(HistoryEntry(history, name_ + L"File"), nullptr);
    EXPECT_NE(HistoryEntry(history, name_ + L"Other"), nullptr);
    EXPECT_FALSE(StoreOnDisk().SectionExists(fileRecord));
    EXPECT_EQ(testsupport::ReadBytes(file), "@echo on\r\n");
}

// The store and the history held by another program when a disable is entered there: the record
// written before the change stays in the journal, and the next listing enters it, so the item is
// listed as disabled and the history offers it back.
TEST_F(StartupEngine, SettingsFilesHeldElsewhereLoseNoRecord) {
    ScopedValue run(HKEY_CURRENT_USER, kRun, name_, program_);
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    std::vector<HANDLE> held;
    for (const wchar_t* f : {L"Data\\HolvStartupItems.ini", L"Data\\OptHistory.ini"}) {
        const std::wstring path = dir_.WriteBytes(f, "");
        held.push_back(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
    }
    engine->SetItemState(item, true, false);
    const bool taken = ReadValue(HKEY_CURRENT_USER, kRun, name_) == L"(none)";
    EXPECT_EQ(uChangeRecords::TJournal(engine->JournalFolder).Files().size(), taken ? 1u : 0u)
        << "a change made keeps its record until it is entered";
    for (HANDLE h : held) CloseHandle(h);
    ASSERT_TRUE(taken) << "the record was on disk, so the change was made";

    store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
    history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
    auto later = Engine();
    later->Refresh();
    EXPECT_TRUE(uChangeRecords::TJournal(later->JournalFolder).Files().empty());
    TStartupItem* off = Find(*later, name_);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->Enabled);
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    THistoryItem* entry = HistoryEntry(history, name_);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(history.RestoreItem(entry));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), program_);
}

// Startup-folder files whose names hold "=", ";", "#", brackets, characters beyond the basic plane,
// or run to the longest a file name may be, go out and come back byte for byte: half through the
// engine made anew, half through the history.
TEST_F(StartupEngine, FolderFilesWithOddAndLongNamesComeBack) {
    // Plain letters: the file system beneath the platform counts a name's bytes, not its characters.
    const std::wstring longName = name_ + L" " + std::wstring(249 - name_.size(), L'n');
    const std::wstring stems[] = {L";" + name_ + L" a=b;c #d", L"=" + name_ + L" [x] [", name_ + L" \x03A9 \xD834\xDD1E \x65E5",
                                  longName};
    std::vector<std::wstring> files;
    for (const std::wstring& stem : stems)
        files.push_back(dir_.WriteBytes(L"Startup\\" + stem + L".cmd", "@echo " + classlib::WideToUtf8(stem) + "\r\n"));
    std::vector<std::string> before;
    for (const std::wstring& f : files) before.push_back(testsupport::ReadBytes(f));
    {
        auto engine = Engine();
        engine->Refresh();
        for (const std::wstring& stem : stems) {
            SCOPED_TRACE(classlib::WideToUtf8(stem));
            TStartupItem* item = Find(*engine, stem);
            ASSERT_NE(item, nullptr);
            ASSERT_TRUE(engine->SetItemState(item, true, false)) << engine->LastFailure;
        }
    }
    for (const std::wstring& f : files) EXPECT_FALSE(testsupport::PathExists(f));
    store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
    history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
    auto engine = Engine();
    engine->Refresh();
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    for (size_t i = 0; i < std::size(stems); ++i) {
        SCOPED_TRACE(classlib::WideToUtf8(stems[i]));
        if (i % 2 == 0) {
            TStartupItem* item = Find(*engine, stems[i]);
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->Enabled);
            ASSERT_TRUE(engine->SetItemState(item, false, false)) << engine->LastFailure;
        } else {
            THistoryItem* entry = HistoryEntry(history, stems[i]);
            ASSERT_NE(entry, nullptr);
            ASSERT_TRUE(history.RestoreItem(entry)) << history.LastFailure;
        }
        EXPECT_EQ(testsupport::ReadBytes(files[i]), before[i]);
    }
}

// A disabled shortcut is the shortcut itself, kept in the backup folder: it comes back byte for byte,
// with its working folder, description, icon, hot key and show state.
TEST_F(StartupEngine, ShortcutComesBackWhole) {
    const std::wstring linkPath = commonFolder_ + L"\\" + name_ + L" Tool [beta].lnk";
    {
        ASSERT_TRUE(CreateShortcut(program_, L"/quiet", linkPath));
        IShellLinkW* link = nullptr;
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);   // S_FALSE when it is already
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                               reinterpret_cast<void**>(&link))));
        IPersistFile* file = nullptr;
        link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        ASSERT_TRUE(SUCCEEDED(file->Load(linkPath.c_str(), STGM_READWRITE)));
        link->SetWorkingDirectory(dir_.Path().c_str());
        link->SetDescription(L"Corvane description");
        link->SetIconLocation(L"C:\\windows\\system32\\shell32.dll", 7);
        link->SetHotkey(MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT));
        link->SetShowCmd(SW_SHOWMINNOACTIVE);
        ASSERT_TRUE(SUCCEEDED(file->Save(linkPath.c_str(), TRUE)));
        file->Release();
        link->Release();
    }
    const std::string bytes = testsupport::ReadBytes(linkPath);
    TShellLink read;
    ReadShortcut(linkPath, read);
    ASSERT_EQ(read.Description, L"Corvane description") << "the shell keeps what the shortcut holds";
    ASSERT_EQ(read.WorkingDirectory, dir_.Path());
    ASSERT_EQ(read.IconIndex, 7);

    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_ + L" Tool [beta]");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(engine->SetItemState(item, true, true));   // removed: only the history keeps it
    EXPECT_FALSE(testsupport::PathExists(linkPath));
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    THistoryItem* entry = HistoryEntry(history, name_ + L" Tool [beta]");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(history.RestoreItem(entry));
    EXPECT_EQ(testsupport::ReadBytes(linkPath), bytes);
    ReadShortcut(linkPath, read);
    EXPECT_EQ(read.WorkingDirectory, dir_.Path());
    EXPECT_EQ(read.IconIndex, 7);
    DeleteFileW(linkPath.c_str());
}

// The record is on disk before the change: at the moment of the change the journal holds it and the
// item is still there. Without a place for the record nothing changes, and the page hears why.
TEST_F(StartupEngine, RecordIsWrittenBeforeTheChange) {
    ScopedValue run(HKEY_CURRENT_USER, kRun, name_, program_);
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    static std::wstring s_journal, s_name;
    static int s_seen;
    s_journal = engine->JournalFolder;
    s_name = name_;
    s_seen = 0;
    TStartupHelper::StepHook = [](const char* step) {
        if (std::string(step) != "recorded") return;
        ++s_seen;
        EXPECT_EQ(uChangeRecords::TJournal(s_journal).Files().size(), 1u);
        EXPECT_NE(ReadValue(HKEY_CURRENT_USER, kRun, s_name), L"(none)") << "recorded before the change";
    };
    ASSERT_TRUE(engine->SetItemState(item, true, false));
    EXPECT_EQ(s_seen, 1);
    EXPECT_TRUE(uChangeRecords::TJournal(s_journal).Files().empty()) << "marked done";
    TStartupHelper::StepHook = nullptr;
    ASSERT_TRUE(engine->SetItemState(item, false, false));

    // The journal's place is taken by a file: no record, no change.
    ASSERT_TRUE(RemoveDirectoryW(engine->JournalFolder.substr(0, engine->JournalFolder.size() - 1).c_str()));
    dir_.WriteBytes(L"Data\\StartupRecords", "x");
    ASSERT_FALSE(engine->SetItemState(item, true, false));
    EXPECT_EQ(engine->LastFailure, rfNoRecord);
    EXPECT_TRUE(item->Enabled);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), program_);
}

// What a killed run left is taken up on the next listing: a record whose item is still there, or
// that was cut short, is dropped; one whose item is gone enters the store and the history; the
// store's abandoned temporary copy goes.
TEST_F(StartupEngine, LeftoversOfAKilledRunAreTakenUp) {
    ScopedValue stays(HKEY_CURRENT_USER, kRun, name_ + L"Stays", program_);
    const std::wstring journal = data_ + L"\\StartupRecords\\";
    auto record = [&](const std::wstring& value, bool whole) {
        const std::wstring s = uChangeRecords::EncodeText(L"Reg|HKEY_CURRENT_USER|" + std::wstring(kRun) + L"|" + value);
        std::wstring text = L"[" + s + L"]\r\nEnc=1\r\nName=" + value + L"\r\nType=Reg\r\nTarget=Store\r\n"
                            L"RootKey=HKEY_CURRENT_USER\r\nKey=" + kRun + L"\r\nValue=" + value + L"\r\nData=" + program_ +
                            L"\r\nValueType=1\r\n";
        if (whole) text += L"End=1\r\n";
        // Sealed as this program seals its records.
        TMemIniFile rec;
        rec.SetText(text);
        EXPECT_TRUE(uChangeRecords::SealSection(rec, s));
        EXPECT_FALSE(uChangeRecords::TJournal(journal).Write(uChangeRecords::SectionText(rec, s)).empty());
        return s;
    };
    const std::wstring stayed = record(name_ + L"Stays", true);
    const std::wstring gone = record(name_ + L"Gone", true);
    const std::wstring cut = record(name_ + L"Cut", false);
    // A temporary copy of a writer that is gone (no process has that number: it is odd-aligned).
    const std::wstring temp = dir_.WriteBytes(L"Data\\HolvStartupItems.ini.4294967293.1.tmp", "[half");
    auto engine = Engine();
    engine->Refresh();
    EXPECT_TRUE(uChangeRecords::TJournal(journal).Files().empty());
    EXPECT_FALSE(testsupport::PathExists(temp));
    for (const TMemIniFile& ini : {StoreOnDisk(), HistoryOnDisk()}) {
        EXPECT_FALSE(ini.SectionExists(stayed));
        EXPECT_TRUE(ini.SectionExists(gone));
        EXPECT_FALSE(ini.SectionExists(cut));
    }
    TStartupItem* item = Find(*engine, name_ + L"Gone");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Enabled);
    ASSERT_TRUE(engine->SetItemState(item, false, false));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_ + L"Gone"), program_);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, (name_ + L"Gone").c_str());
}

// A record that would put an item back into the machine's keys, the common startup folder or the
// scheduler is followed only when this program wrote it: a planted or altered one writes nothing.
TEST_F(StartupEngine, PlantedMachineRecordsAreRefused) {
    ScopedValue run(HKEY_LOCAL_MACHINE, kRun, name_, program_);
    auto engine = Engine();
    engine->Refresh();
    ASSERT_TRUE(engine->SetItemState(Find(*engine, name_), true, false));
    const std::wstring sec = uChangeRecords::EncodeText(L"Reg|HKEY_LOCAL_MACHINE|" + std::wstring(kRun) + L"|" + name_);
    ASSERT_FALSE(history_->ReadString(sec, L"Seal", L"").empty());
    // Altered: another command.
    history_->WriteString(sec, L"Data", L"evil.exe");
    history_->WriteString(sec, L"Bytes", uChangeRecords::BytesToHex(std::string("e\0v\0\0\0", 6)));
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_FALSE(history.RestoreItem(history.GetItem(0)));
    EXPECT_EQ(history.LastFailure, rfUnverified);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"(none)");
    // The store's record, untouched, still puts it back.
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(engine->SetItemState(item, false, false));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), program_);
}

// A task keeps its whole definition also before Windows 10; a record that holds only the program
// makes the task with the account's normal rights, never the highest.
TEST_F(StartupEngine, TasksKeepTheirDefinitionAndRunLevel) {
    classlib::ScopedOsFacts win7(6, 1, false);
    tasks_->XmlReadable = true;
    // Before Windows 10 the listing comes from the older scheduler; the engine's own routines are
    // what is tested here, through a listed item made by hand.
    auto& t = tasks_->Add(L"\\", name_ + L"Task", program_);
    t.FirstTriggerType = 9;
    ASSERT_EQ(t.Actions.size(), 1u);
    t.Actions[0].Arguments = L"--bg";
    TStartupHelper engine(store_.get(), history_.get(), boot_.get());
    engine.Threaded = false;
    TStartupItem item;
    item.Name = item.Task.TaskName = name_ + L"Task";
    item.Kind = kKindTask;
    item.Task.FileName = program_;
    const std::wstring sec = RecordKey(item);
    ASSERT_TRUE(engine.SetItemState(&item, true, false));
    EXPECT_TRUE(tasks_->Folders[L"\\"].empty()) << "taken out with its definition";
    EXPECT_FALSE(HistoryOnDisk().ReadString(sec, L"TaskXml", L"").empty()) << "the definition is kept before Windows 10 too";
    {
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        THistoryItem* entry = HistoryEntry(history, name_ + L"Task");
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(history.RestoreItem(entry));
        TaskSchedulerSeam::TTaskInfo back;
        ASSERT_TRUE(tasks_->GetTask(L"\\", name_ + L"Task", back));
        ASSERT_EQ(back.Actions.size(), 1u);
        EXPECT_EQ(back.Actions[0].Arguments, L"--bg");
    }

    classlib::ScopedOsFacts win10(10, 0, false);
    tasks_->Folders[L"\\"].clear();
    history_->SetText(L"[" + name_ + L"]\r\nType=Task\r\nTaskName=" + name_ + L"Old\r\nFileName=" + program_ + L"\r\n");
    uChangeRecords::SealSection(*history_, name_);   // as if this program had written it
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    ASSERT_FALSE(tasks_->Registered.empty());
    EXPECT_FALSE(tasks_->Registered.back().second.HighestRunLevel);
}

// Restoring an old record of one kind leaves a same-named old record of another kind alone.
TEST_F(StartupEngine, RestoreErasesOnlyTheRecordOfItsKind) {
    history_->SetText(L"[" + name_ + L"]\r\nType=Reg\r\nRootKey=HKEY_CURRENT_USER\r\nKey=" + std::wstring(kRun) +
                      L"\r\nValue=" + name_ + L"\r\nData=" + program_ + L"\r\n");
    store_->SetText(L"[" + name_ + L"]\r\nType=File\r\nFileName=" + program_ + L"\r\nLinkName=" + name_ +
                    L".lnk\r\nPath=" + userFolder_ + L"\\\r\n");
    ASSERT_TRUE(uChangeRecords::SealSection(*history_, name_));   // as if this program had written it
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), program_);
    EXPECT_FALSE(history_->SectionExists(name_));
    EXPECT_TRUE(store_->SectionExists(name_)) << "the shortcut's record stays";
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, name_.c_str());
}

// What a process of the user can plant: a record without seal for the user's key or the user's
// folder, and "Shell Folders" pointed at the common startup folder so that a folder record seems the
// user's own. Each is listed; none puts anything back.
TEST_F(StartupEngine, PlantedRecordsOfEveryScopeAreListedNotFollowed) {
    ScopedValue redirect(HKEY_CURRENT_USER, kShellFolders, L"Startup", commonFolder_);
    const std::wstring backupFolder = data_ + L"\\StartupBackup";
    CreateDirectoryW(backupFolder.c_str(), nullptr);
    const std::wstring planted = dir_.WriteBytes(L"Data\\StartupBackup\\" + name_ + L".cmd", "@echo planted\r\n");
    struct Case { const wchar_t* what; std::wstring text; };
    const Case cases[] = {
        {L"user run value", L"Type=Reg\r\nRootKey=HKEY_CURRENT_USER\r\nKey=" + std::wstring(kRun) + L"\r\nValue=" +
                                name_ + L"\r\nData=" + program_ + L"\r\n"},
        {L"folder named by the redirected value", L"Type=File\r\nFileName=" + planted + L"\r\nLinkName=" + name_ +
                                                      L".cmd\r\nPath=" + commonFolder_ + L"\\\r\nBackup=" + planted + L"\r\n"},
        {L"user folder", L"Type=File\r\nFileName=" + planted + L"\r\nLinkName=" + name_ + L".cmd\r\nPath=" +
                             userFolder_ + L"\\\r\nBackup=" + planted + L"\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history_->SetText(L"[" + name_ + L"]\r\n" + c.text);
        store_->SetText(L"[" + name_ + L"]\r\n" + c.text);
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        ASSERT_EQ(history.GetCount(), 1) << "listed";
        EXPECT_FALSE(history.RestoreItem(history.GetItem(0)));
        EXPECT_EQ(history.LastFailure, rfUnverified);
        auto engine = Engine();
        engine->Refresh();
        TStartupItem* item = Find(*engine, name_);
        ASSERT_NE(item, nullptr) << "listed from the store";
        EXPECT_FALSE(item->Enabled);
        EXPECT_FALSE(engine->SetItemState(item, false, false));
        EXPECT_EQ(engine->LastFailure, rfUnverified);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), L"(none)");
        EXPECT_FALSE(testsupport::PathExists(commonFolder_ + L"\\" + name_ + L".cmd"));
        EXPECT_FALSE(testsupport::PathExists(userFolder_ + L"\\" + name_ + L".cmd"));
        EXPECT_TRUE(testsupport::PathExists(planted));
    }
}

std::wstring g_swapFile;
bool g_swapWritten = false;

// A disabled file comes back only as it went: a backup swapped afterwards is refused, and one
// rewritten between its check and its move cannot be (the file moved is the one checked).
TEST_F(StartupEngine, SwappedBackupIsNotMovedBack) {
    const std::string bytes = "@echo original\r\n";
    const std::wstring file = dir_.WriteBytes(L"Startup\\" + name_ + L".cmd", bytes);
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(engine->SetItemState(item, true, false));
    const std::wstring sec = RecordKey(*item);
    EXPECT_EQ(StoreOnDisk().ReadString(sec, L"BackupSha256", L""),
              classlib::Sha256HexOfBytes(bytes)) << "the record names the file's content";
    const std::wstring backup = item->Link.Backup;
    ASSERT_EQ(testsupport::ReadBytes(backup), bytes);

    // Swapped after the record was sealed: refused, nothing lands in the startup folder.
    dir_.WriteBytes(L"Data\\StartupBackup\\" + classlib::ExtractFileName(backup), "@echo swapped\r\n");
    EXPECT_FALSE(engine->SetItemState(item, false, false));
    EXPECT_EQ(engine->LastFailure, rfFailed);
    EXPECT_FALSE(testsupport::PathExists(file));
    EXPECT_EQ(testsupport::ReadBytes(backup), "@echo swapped\r\n");

    // As it was, but rewritten between the check and the move: the write cannot land.
    dir_.WriteBytes(L"Data\\StartupBackup\\" + classlib::ExtractFileName(backup), bytes);
    g_swapFile = backup;
    g_swapWritten = false;
    TStartupHelper::StepHook = [](const char* step) {
        if (std::string(step) != "checked") return;
        HANDLE h = CreateFileW(g_swapFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        g_swapWritten = WriteFile(h, "@echo evil!!!\r\n", 16, &written, nullptr) && written == 16;
        CloseHandle(h);
    };
    ASSERT_TRUE(engine->SetItemState(item, false, false));
    TStartupHelper::StepHook = nullptr;
    EXPECT_FALSE(g_swapWritten) << "the checked file is held without write sharing";
    EXPECT_EQ(testsupport::ReadBytes(file), bytes);
    EXPECT_FALSE(testsupport::PathExists(backup));
}

std::wstring g_lateValue;

// A run value written again between its record and its removal is left as it is, and the disable
// says so; the recorded one never goes in its place.
TEST_F(StartupEngine, TakeOutLeavesAValueWrittenMeanwhile) {
    ScopedValue run(HKEY_CURRENT_USER, kRun, name_, program_);
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    ASSERT_NE(item, nullptr);
    g_lateValue = name_;
    TStartupHelper::StepHook = [](const char* step) {
        if (std::string(step) != "recorded") return;
        const std::wstring data = L"late.exe";
        RegSetKeyValueW(HKEY_CURRENT_USER, kRun, g_lateValue.c_str(), REG_SZ, data.c_str(),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    };
    EXPECT_FALSE(engine->SetItemState(item, true, false));
    TStartupHelper::StepHook = nullptr;
    EXPECT_EQ(engine->LastFailure, rfChanged);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), L"late.exe");
    EXPECT_FALSE(StoreOnDisk().SectionExists(RecordKey(*item)));
    EXPECT_TRUE(uChangeRecords::TJournal(engine->JournalFolder).Files().empty());
}

// A value of another type than a string comes back with its own type and bytes.
TEST_F(StartupEngine, ValueOfAnotherTypeComesBackWithItsType) {
    const std::string bytes("\x01\x02\x00\xFF", 4);
    const std::wstring sec = name_;
    history_->SetText(L"[" + sec + L"]\r\nEnc=1\r\nName=" + name_ + L"\r\nType=Reg\r\nRootKey=HKEY_CURRENT_USER\r\nKey=" +
                      kRun + L"\r\nValue=" + name_ + L"\r\nData=x\r\nValueType=3\r\nBytes=" +
                      uChangeRecords::BytesToHex(bytes) + L"\r\n");
    ASSERT_TRUE(uChangeRecords::SealSection(*history_, sec));
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    DWORD type = 0;
    BYTE back[16];
    DWORD size = sizeof back;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, kRun, name_.c_str(), RRF_RT_ANY, &type, back, &size), ERROR_SUCCESS);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, name_.c_str());
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back), size), bytes);
}

// The seal's key is used only while its owner is the administrators and no one else may open it:
// a key made by this program passes; a planted one is refused, no record is sealed, nothing changes
// and the reason is there to report.
TEST_F(StartupEngine, SealKeyIsCheckedAtEveryOpen) {
    testsupport::TestRegKey keys;
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, keys.Sub(L"Ours"));
    ASSERT_FALSE(uChangeRecords::SealOf(L"x").empty()) << uChangeRecords::SealKeyProblem();
    EXPECT_TRUE(uChangeRecords::SealKeyProblem().empty());
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, keys.Sub(L"Ours").c_str(), 0, READ_CONTROL, &k), ERROR_SUCCESS);
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR sd = nullptr;
        ASSERT_EQ(GetSecurityInfo(k, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) << "owner set explicitly";
        LocalFree(sd);
        RegCloseKey(k);
    }
    struct Case { const wchar_t* what; const wchar_t* sddl; };
    const Case planted[] = {
        {L"owned by the user", nullptr},
        {L"others may read it", L"O:BAD:P(A;;KA;;;BA)(A;;KR;;;WD)"},
        {L"owned by everyone", L"O:WDD:P(A;;KA;;;BA)"},
    };
    ScopedValue run(HKEY_CURRENT_USER, kRun, name_, program_);
    for (const Case& c : planted) {
        SCOPED_TRACE(c.what);
        const std::wstring path = keys.Sub(std::wstring(L"Planted") + c.what);
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (c.sddl) {
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1, &sd, nullptr));
        }
        SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, sd ? &sa : nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        if (sd) LocalFree(sd);
        BYTE secret[32] = {1, 2, 3};
        RegSetValueExW(k, L"Seal", 0, REG_BINARY, secret, sizeof secret);
        RegCloseKey(k);
        uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, path);
        EXPECT_TRUE(uChangeRecords::SealOf(L"x").empty());
        EXPECT_FALSE(uChangeRecords::SealKeyProblem().empty());
        auto engine = Engine();
        engine->Refresh();
        TStartupItem* item = Find(*engine, name_);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(engine->SetItemState(item, true, false));
        EXPECT_EQ(engine->LastFailure, rfNoRecord);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kRun, name_), program_);
    }
}

}  // namespace

namespace {

// ---- Killed in the middle -----------------------------------------------------------------------
//
// The parent test plants 300 startup items of every kind it can make here (run values of both roots,
// both views, with "]", line breaks, trailing blanks and REG_EXPAND_SZ data; shortcuts and other
// files in both startup folders, names with brackets), then starts this program again as the
// helper, which disables them all and is killed at a chosen step of its n-th change. After several
// kills the parent lists the items again (taking up what the killed runs left) and restores the
// whole history: every item must be back byte for byte, or never have been taken.

constexpr int kKillExitCode = 71;

std::wstring EnvText(const wchar_t* name) {
    wchar_t buf[1024];
    const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::string g_killStep;
int g_killCountdown = 0;

// The helper: runs only when the parent started it.
TEST(StartupKillHelper, DisableAll) {
    const std::wstring data = EnvText(L"CORVANE_KILL_DATA");
    if (data.empty()) GTEST_SKIP() << "started by StartupEngine.KilledRunsLoseNothing only";
    classlib::ScopedOsFacts win10(10, 0, false);
    TaskSchedulerSeam::SetBackend(std::make_shared<testsupport::FakeTaskBackend>());
    uChangeRecords::SetSealKeyLocation(HKEY_CURRENT_USER, EnvText(L"CORVANE_KILL_SEAL"));
    g_killStep = classlib::WideToUtf8(EnvText(L"CORVANE_KILL_STEP"));
    g_killCountdown = _wtoi(EnvText(L"CORVANE_KILL_AT").c_str());
    TStartupHelper::StepHook = [](const char* step) {
        if (g_killStep == step && --g_killCountdown == 0) TerminateProcess(GetCurrentProcess(), kKillExitCode);
    };
    const std::wstring prefix = EnvText(L"CORVANE_KILL_PREFIX");
    // The parent's startup folders (the places of its test).
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = EnvText(L"CORVANE_KILL_PROFILE");
    places->KnownFolders = {{FOLDERID_Startup, EnvText(L"CORVANE_KILL_STARTUP")},
                            {FOLDERID_CommonStartup, EnvText(L"CORVANE_KILL_COMMON")}};
    testsupport::ScopedPlaces scoped(places);
    TMemIniFile store(data + L"\\HolvStartupItems.ini"), history(data + L"\\OptHistory.ini");
    TStartupHelper engine(&store, &history, nullptr);
    engine.Threaded = false;
    engine.Refresh();
    // The files of each startup folder and the run values by turns (the listing gives all values
    // first, then each folder's files), so the kills meet changes of every source.
    std::vector<TStartupItem*> sources[3];
    const std::wstring userFolder = classlib::IncludeTrailingBackslash(EnvText(L"CORVANE_KILL_STARTUP"));
    for (int i = 0; i < engine.GetCount(); ++i) {
        TStartupItem* item = engine.GetItem(i);
        if (!item->Enabled || item->Name.compare(0, prefix.size(), prefix) != 0) continue;
        const int source = item->Kind != kKindFolder ? 0 : classlib::SameText(item->Link.Path, userFolder) ? 1 : 2;
        sources[source].push_back(item);
    }
    for (size_t i = 0; i < std::max({sources[0].size(), sources[1].size(), sources[2].size()}); ++i)
        for (const auto& items : sources)
            if (i < items.size())
                EXPECT_TRUE(engine.SetItemState(items[i], true, false)) << classlib::WideToUtf8(items[i]->Name);
    TStartupHelper::StepHook = nullptr;
    TaskSchedulerSeam::SetBackend(nullptr);
    uChangeRecords::SetSealKeyLocation(nullptr, L"");
}

// Starts the helper and waits for it; its exit code.
DWORD RunHelper(const std::wstring& step, int at) {
    SetEnvironmentVariableW(L"CORVANE_KILL_STEP", step.c_str());
    SetEnvironmentVariableW(L"CORVANE_KILL_AT", std::to_wstring(at).c_str());
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_filter=StartupKillHelper.DisableAll";
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(self, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return 0xFFFFFFFF;
    // A safety net only: the helper ends by itself (killed, or done).
    WaitForSingleObject(pi.hProcess, 600000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST_F(StartupEngine, KilledRunsLoseNothing) {
    const std::wstring prefix = L"K" + name_.substr(name_.size() > 8 ? name_.size() - 8 : 0) + L" ";
    struct TValue { HKEY root; std::wstring key, name; DWORD type; std::wstring data; };
    struct TFile { std::wstring path; std::string bytes; };
    std::vector<TValue> values;
    std::vector<TFile> files;
    const wchar_t* const keys[] = {kRun, kRunOnce, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"};
    const std::wstring prog = L"\"" + program_ + L"\"";
    for (int i = 0; i < 300; ++i) {
        const std::wstring n = prefix + std::to_wstring(i);
        switch (i % 6) {
        case 0: values.push_back({HKEY_CURRENT_USER, kRun, n + L" Updater [x64]", REG_SZ, prog + L" -a "}); break;
        case 1: values.push_back({HKEY_LOCAL_MACHINE, keys[i % 3], n + L" two\r\nlines ", REG_EXPAND_SZ,
                                  L"%SystemRoot%\\x.exe /n"}); break;
        case 2: values.push_back({HKEY_CURRENT_USER, keys[i % 3], n + L" ]trail  ", REG_SZ, prog + L"  "}); break;
        case 3: {
            const std::wstring link = (i % 4 ? userFolder_ : commonFolder_) + L"\\" + n + L" Tool [beta].lnk";
            ASSERT_TRUE(CreateShortcut(program_, L"/q " + std::to_wstring(i), link));
            files.push_back({link, testsupport::ReadBytes(link)});
            break;
        }
        case 4: {
            const std::wstring rel = std::wstring(i % 4 ? L"Startup\\" : L"Common Startup\\") + n + L" [cmd].cmd";
            files.push_back({dir_.WriteBytes(rel, "@echo " + std::to_string(i) + "\r\n"), {}});
            files.back().bytes = testsupport::ReadBytes(files.back().path);
            break;
        }
        default: values.push_back({HKEY_LOCAL_MACHINE, kRun, n + L" [", REG_SZ, prog + L" /m " + std::to_wstring(i)}); break;
        }
    }
    for (const TValue& v : values) SetRaw(v.root, v.key, v.name, v.type, v.data);
    std::vector<std::pair<DWORD, std::string>> before;
    for (const TValue& v : values) before.push_back(RawValue(v.root, v.key, v.name));
    struct Cleanup {
        std::vector<TValue>* v;
        ~Cleanup() {
            for (const TValue& x : *v) RegDeleteKeyValueW(x.root, x.key.c_str(), x.name.c_str());
        }
    } cleanup{&values};

    SetEnvironmentVariableW(L"CORVANE_KILL_DATA", data_.c_str());
    SetEnvironmentVariableW(L"CORVANE_KILL_SEAL", sealKey_.Sub(L"Records").c_str());
    SetEnvironmentVariableW(L"CORVANE_KILL_PREFIX", prefix.c_str());
    SetEnvironmentVariableW(L"CORVANE_KILL_PROFILE", dir_.Path().c_str());
    SetEnvironmentVariableW(L"CORVANE_KILL_STARTUP", userFolder_.c_str());
    SetEnvironmentVariableW(L"CORVANE_KILL_COMMON", commonFolder_.c_str());
    // Several kills, each at another step of a change part-way through what is left.
    const std::pair<const wchar_t*, int> kills[] = {{L"recorded", 23}, {L"changed", 41}, {L"stored", 37}, {L"done", 29},
                                                    {L"recorded", 1}, {L"changed", 1}};
    for (const auto& [step, at] : kills) {
        SCOPED_TRACE(step);
        ASSERT_EQ(RunHelper(step, at), static_cast<DWORD>(kKillExitCode)) << "the helper was killed";
    }
    for (const wchar_t* name : {L"CORVANE_KILL_DATA", L"CORVANE_KILL_SEAL", L"CORVANE_KILL_PREFIX", L"CORVANE_KILL_STEP",
                                L"CORVANE_KILL_AT", L"CORVANE_KILL_PROFILE", L"CORVANE_KILL_STARTUP", L"CORVANE_KILL_COMMON"})
        SetEnvironmentVariableW(name, nullptr);
    // The helpers listed the test's startup folders too: files of both were taken out.
    int filesTaken = 0, commonTaken = 0;
    for (const TFile& f : files)
        if (!testsupport::PathExists(f.path)) {
            ++filesTaken;
            commonTaken += classlib::StartsText(commonFolder_ + L"\\", f.path) ? 1 : 0;
        }
    EXPECT_GT(filesTaken, commonTaken) << "files of the user's startup folder were taken";
    EXPECT_GT(commonTaken, 0) << "files of the common startup folder were taken";

    // Started again: the listing takes up what the killed runs left.
    store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
    history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
    auto engine = Engine();
    engine->Refresh();
    EXPECT_TRUE(uChangeRecords::TJournal(engine->JournalFolder).Files().empty());
    int taken = 0;
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    for (int i = history.GetCount() - 1; i >= 0; --i) {
        THistoryItem* entry = history.GetItem(i);
        if (entry->Name.compare(0, prefix.size(), prefix) != 0) continue;
        ++taken;
        EXPECT_TRUE(history.RestoreItem(entry)) << classlib::WideToUtf8(entry->Name) << " " << history.LastFailure;
    }
    EXPECT_GT(taken, 100) << "the killed helpers did take items out";
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(classlib::WideToUtf8(values[i].name));
        EXPECT_EQ(RawValue(values[i].root, values[i].key, values[i].name), before[i]);
    }
    for (const TFile& f : files) {
        SCOPED_TRACE(classlib::WideToUtf8(f.path));
        EXPECT_EQ(testsupport::ReadBytes(f.path), f.bytes);
    }
    // Nothing is left over: no record, no backup.
    engine->Refresh();
    for (int i = 0; i < engine->GetCount(); ++i)
        if (engine->GetItem(i)->Name.compare(0, prefix.size(), prefix) == 0)
            EXPECT_TRUE(engine->GetItem(i)->Enabled) << classlib::WideToUtf8(engine->GetItem(i)->Name);
    for (const TFile& f : files) DeleteFileW(f.path.c_str());
}

}  // namespace

// The user's startup folder swapped for a link after the listing (the seams report it as a link
// leading to another folder, which Wine cannot make): switching an item off moves nothing out of it,
// switching one on moves nothing into it, and a new listing shows nothing of it.
TEST_F(StartupEngine, AStartupFolderSwappedForALinkIsRefused) {
    const std::string bytes = "@echo listed\r\n";
    const std::wstring file = dir_.WriteBytes(L"Startup\\" + name_ + L".cmd", bytes);
    const std::wstring other = dir_.WriteBytes(L"Startup\\" + name_ + L"B.cmd", "@echo other\r\n");
    const std::wstring elsewhere = dir_.Path() + L"\\Elsewhere";
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    auto engine = Engine();
    engine->Refresh();
    TStartupItem* item = Find(*engine, name_);
    TStartupItem* second = Find(*engine, name_ + L"B");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(engine->SetItemState(second, true, false)) << "precondition: an untouched folder works";
    const std::wstring backup = second->Link.Backup;
    ASSERT_EQ(testsupport::ReadBytes(backup), "@echo other\r\n");

    enum class Swap { Link, Elsewhere };
    for (Swap swap : {Swap::Link, Swap::Elsewhere}) {
        SCOPED_TRACE(swap == Swap::Link ? "the folder is a link" : "the folder leads elsewhere");
        testsupport::ScopedFakeFileSystem fs;
        testsupport::ScopedFakePathAtUse paths;
        if (swap == Swap::Link) fs->MarkLink(userFolder_, IO_REPARSE_TAG_MOUNT_POINT);
        paths.fake->Redirect(userFolder_, elsewhere);

        EXPECT_FALSE(engine->SetItemState(item, true, false)) << "switching off";
        EXPECT_EQ(testsupport::ReadBytes(file), bytes);
        EXPECT_FALSE(StoreOnDisk().SectionExists(RecordKey(*item)));

        EXPECT_FALSE(engine->SetItemState(second, false, false)) << "switching on";
        EXPECT_EQ(testsupport::ReadBytes(backup), "@echo other\r\n");
        EXPECT_FALSE(testsupport::PathExists(other));

        auto fresh = Engine();
        fresh->Refresh();
        TStartupItem* listed = Find(*fresh, name_);
        EXPECT_EQ(listed, nullptr) << "a startup folder that leads elsewhere is not listed";
    }
    // As it is again: both work.
    ASSERT_TRUE(engine->SetItemState(second, false, false));
    EXPECT_EQ(testsupport::ReadBytes(other), "@echo other\r\n");
    ASSERT_TRUE(engine->SetItemState(item, true, false));
    EXPECT_FALSE(testsupport::PathExists(file));
}

// Records an earlier key sealed (a key that may have left the machine, so a record forged with it
// looks genuine): the engine follows none of them before the user confirms it, neither a switch-on
// nor a restore from the history, whatever it would put back (a machine run value, a task that runs
// as the system, a startup-folder file). Confirmed, a record puts back what the user was shown: a
// task from its program and arguments as the user's own with normal rights, never from the
// definition it keeps (which names the system's account); a confirmation of anything but what the
// record puts back now is refused.
TEST_F(StartupEngine, RecordsOfAnEarlierKeyPutBackOnlyWhatTheUserWasShown) {
    tasks_->XmlReadable = true;
    ScopedValue run(HKEY_LOCAL_MACHINE, kRun, name_, program_);
    auto& t = tasks_->Add(L"\\", name_ + L"Task", program_);
    t.FirstTriggerType = 9;
    t.UserId = L"S-1-5-18";
    t.Actions[0].Arguments = L"--bg";
    const std::wstring file = dir_.WriteBytes(L"Startup\\" + name_ + L"F.cmd", "@echo folder\r\n");
    {
        auto engine = Engine();
        engine->Refresh();
        for (const std::wstring& n : {name_, name_ + L"Task", name_ + L"F"}) {
            TStartupItem* item = Find(*engine, n);
            ASSERT_NE(item, nullptr) << classlib::WideToUtf8(n);
            ASSERT_TRUE(engine->SetItemState(item, true, false)) << classlib::WideToUtf8(n);
        }
    }
    ASSERT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"(none)");
    ASSERT_TRUE(tasks_->Folders[L"\\"].empty());
    ASSERT_FALSE(testsupport::PathExists(file));
    testsupport::MakeSealKeyAnEarlierBuilds(HKEY_CURRENT_USER, sealKey_.Sub(L"Records"));

    auto nothingBack = [&] {
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"(none)");
        EXPECT_TRUE(tasks_->Folders[L"\\"].empty());
        EXPECT_FALSE(testsupport::PathExists(file));
    };
    auto engine = Engine();
    engine->Refresh();
    for (const std::wstring& n : {name_, name_ + L"Task", name_ + L"F"}) {
        SCOPED_TRACE(classlib::WideToUtf8(n));
        TStartupItem* item = Find(*engine, n);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->NeedsConfirmation);
        EXPECT_FALSE(engine->SetItemState(item, false, false)) << "switched on unconfirmed";
        EXPECT_EQ(engine->LastFailure, rfUnverified);
        nothingBack();
    }
    {
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        ASSERT_EQ(history.GetCount(), 3);
        for (int i = 0; i < history.GetCount(); ++i) {
            EXPECT_TRUE(history.GetItem(i)->NeedsConfirmation);
            EXPECT_FALSE(history.RestoreItem(history.GetItem(i))) << "restored from the history unconfirmed";
            EXPECT_EQ(history.LastFailure, rfUnverified);
        }
        nothingBack();
    }

    // What each record puts back, as the user is shown it.
    TStartupItem* value = Find(*engine, name_);
    TStartupItem* task = Find(*engine, name_ + L"Task");
    TStartupItem* folderFile = Find(*engine, name_ + L"F");
    const uChangeRecords::TPutBack shownValue = engine->PutBackOf(*value);
    EXPECT_EQ(shownValue.Kind, uChangeRecords::TPutBackKind::Value);
    EXPECT_EQ(shownValue.Place, L"HKEY_LOCAL_MACHINE\\" + std::wstring(kRun));
    EXPECT_EQ(shownValue.Name, name_);
    EXPECT_EQ(shownValue.Command, program_);
    const uChangeRecords::TPutBack shownTask = engine->PutBackOf(*task);
    EXPECT_EQ(shownTask.Kind, uChangeRecords::TPutBackKind::Task);
    EXPECT_EQ(shownTask.Place, name_ + L"Task");
    EXPECT_NE(shownTask.Command.find(program_), std::wstring::npos);
    EXPECT_EQ(shownTask.Command.substr(shownTask.Command.size() - 5), L" --bg");
    EXPECT_FALSE(shownTask.Account.empty());
    EXPECT_EQ(shownTask.Account, OwnAccountName());
    EXPECT_TRUE(shownTask.OwnRights);
    const uChangeRecords::TPutBack shownFile = engine->PutBackOf(*folderFile);
    EXPECT_EQ(shownFile.Kind, uChangeRecords::TPutBackKind::File);
    EXPECT_TRUE(classlib::SameText(shownFile.Command, file)) << classlib::WideToUtf8(shownFile.Command);

    // Anything but what the record puts back is not confirmed.
    uChangeRecords::TPutBack other = shownTask;
    other.Command = L"C:\\Windows\\notepad.exe";
    EXPECT_FALSE(engine->ConfirmItem(task, other));
    EXPECT_TRUE(task->NeedsConfirmation);

    for (auto [item, shown] : {std::pair{value, shownValue}, std::pair{task, shownTask}, std::pair{folderFile, shownFile}})
        ASSERT_TRUE(engine->ConfirmItem(item, shown)) << classlib::WideToUtf8(item->Name);
    for (TStartupItem* item : {value, task, folderFile})
        ASSERT_TRUE(engine->SetItemState(item, false, false)) << classlib::WideToUtf8(item->Name);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), program_);
    EXPECT_EQ(testsupport::ReadBytes(file), "@echo folder\r\n");
    TaskSchedulerSeam::TTaskInfo back;
    ASSERT_TRUE(tasks_->GetTask(L"\\", name_ + L"Task", back));
    EXPECT_NE(back.UserId, L"S-1-5-18") << "the definition's account (the system's) was used";
    ASSERT_FALSE(tasks_->Registered.empty()) << "made from its program, not from its definition";
    EXPECT_EQ(tasks_->Registered.back().second.ExePath, program_);
    EXPECT_EQ(tasks_->Registered.back().second.Arguments, L"--bg");
    EXPECT_FALSE(tasks_->Registered.back().second.HighestRunLevel);
}

// The history confirms a record awaiting the user's word only for what the user was shown: a put-back
// that differs from what the record puts back now in any field (another command, place, name, kind,
// account, rights, or a line added) is refused, and the record still awaits confirmation and is not
// followed; the very put-back shown confirms it, and then it is restored.
TEST_F(StartupEngine, TheHistoryConfirmsARecordOnlyForWhatTheUserWasShown) {
    tasks_->XmlReadable = true;
    ScopedValue run(HKEY_LOCAL_MACHINE, kRun, name_, program_);
    auto& t = tasks_->Add(L"\\", name_ + L"Task", program_);
    t.FirstTriggerType = 9;
    t.Actions[0].Arguments = L"--bg";
    {
        auto engine = Engine();
        engine->Refresh();
        for (const std::wstring& n : {name_, name_ + L"Task"}) {
            TStartupItem* item = Find(*engine, n);
            ASSERT_NE(item, nullptr) << classlib::WideToUtf8(n);
            ASSERT_TRUE(engine->SetItemState(item, true, false)) << classlib::WideToUtf8(n);
        }
    }
    ASSERT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"(none)");
    testsupport::MakeSealKeyAnEarlierBuilds(HKEY_CURRENT_USER, sealKey_.Sub(L"Records"));

    using uChangeRecords::TPutBack;
    using uChangeRecords::TPutBackKind;
    const struct {
        const char* What;
        std::function<void(TPutBack&)> Change;
    } changes[] = {
        {"another command", [](TPutBack& p) { p.Command = L"C:\\Windows\\notepad.exe"; }},
        {"a line added to the command", [](TPutBack& p) { p.Command += L"\r\nC:\\Windows\\notepad.exe"; }},
        {"another place", [](TPutBack& p) { p.Place += L"\\Other"; }},
        {"another name", [](TPutBack& p) { p.Name += L"x"; }},
        {"another kind",
         [](TPutBack& p) { p.Kind = p.Kind == TPutBackKind::Value ? TPutBackKind::File : TPutBackKind::Value; }},
        {"another account", [](TPutBack& p) { p.Account = L"SYSTEM"; }},
        {"other rights", [](TPutBack& p) { p.OwnRights = !p.OwnRights; }},
    };
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 2);
    std::vector<THistoryItem*> entries{history.GetItem(0), history.GetItem(1)};
    for (THistoryItem* entry : entries) {
        SCOPED_TRACE(classlib::WideToUtf8(entry->Name));
        ASSERT_TRUE(entry->NeedsConfirmation);
        const TPutBack shown = history.PutBackOf(*entry);
        for (const auto& c : changes) {
            SCOPED_TRACE(c.What);
            TPutBack other = shown;
            c.Change(other);
            ASSERT_FALSE(other == shown) << "the case changes nothing";
            EXPECT_FALSE(history.ConfirmItem(entry, other));
            EXPECT_TRUE(entry->NeedsConfirmation);
            EXPECT_TRUE(uChangeRecords::AwaitsConfirmation(*history_, entry->Record)) << "the record was sealed again";
            EXPECT_TRUE(uChangeRecords::AwaitsConfirmation(HistoryOnDisk(), entry->Record));
        }
        EXPECT_FALSE(history.RestoreItem(entry)) << "followed unconfirmed";
        EXPECT_EQ(history.LastFailure, rfUnverified);
        EXPECT_TRUE(history.ConfirmItem(entry, shown));
        EXPECT_FALSE(entry->NeedsConfirmation);
    }
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), L"(none)") << "confirming puts nothing back";
    for (THistoryItem* entry : entries) EXPECT_TRUE(history.RestoreItem(entry)) << classlib::WideToUtf8(entry->Name);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), program_);
    EXPECT_EQ(tasks_->Folders[L"\\"].count(name_ + L"Task"), 1u);
}

// A shortcut recorded without its file (as earlier versions recorded them) is made again only in the
// startup folder held from its check to the move, by the file made for it: through a startup folder
// swapped for a link (to a folder that is still within the profile, so the place itself passes; the
// seams stand for the link, which Wine cannot make) nothing is made, in the folder as it is the
// shortcut comes back with its target and arguments, and nothing is left in the backup folder.
TEST_F(StartupEngine, AShortcutMadeAgainLandsOnlyInTheHeldStartupFolder) {
    const std::wstring link = name_ + L".lnk";
    const std::wstring inside = dir_.Path() + L"\\Inside";
    ASSERT_TRUE(CreateDirectoryW(inside.c_str(), nullptr));
    history_->SetText(L"[" + name_ + L"]\r\nType=File\r\nFileName=" + program_ + L"\r\nPar=--tray\r\nLinkName=" + link +
                      L"\r\nPath=" + userFolder_ + L"\\\r\n");
    ASSERT_TRUE(uChangeRecords::SealSection(*history_, name_));   // as if this program had written it
    {
        testsupport::ScopedFakeFileSystem fs;
        testsupport::ScopedFakePathAtUse paths;
        fs->MarkLink(userFolder_, IO_REPARSE_TAG_MOUNT_POINT);
        paths.fake->Redirect(userFolder_, inside);
        ASSERT_TRUE(IsStartupFolderEntry(userFolder_ + L"\\", link)) << "the place passes";
        THistoryHelper history(history_.get(), store_.get());
        history.Load();
        ASSERT_EQ(history.GetCount(), 1);
        EXPECT_FALSE(history.RestoreItem(history.GetItem(0)));
        EXPECT_FALSE(testsupport::PathExists(userFolder_ + L"\\" + link)) << "made by name through the link";
        EXPECT_FALSE(testsupport::PathExists(inside + L"\\" + link));
    }
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    TShellLink made;
    ReadShortcut(userFolder_ + L"\\" + link, made);
    EXPECT_TRUE(classlib::SameText(made.Path, program_)) << classlib::WideToUtf8(made.Path);
    EXPECT_EQ(made.Arguments, L"--tray");
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((data_ + L"\\StartupBackup\\*").c_str(), &fd);
    int left = 0;
    if (h != INVALID_HANDLE_VALUE) {
        do
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++left;
        while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    EXPECT_EQ(left, 0) << "the file made for it moved, none left behind";
}
