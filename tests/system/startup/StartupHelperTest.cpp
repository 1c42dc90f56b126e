// Startup-items engine and history against run values, startup-folder files and services the test
// makes in its own prefix; scheduled tasks through the in-memory scheduler (Wine cannot read a
// registered task's definition back). The startup folders are pointed at test folders.
#include <windows.h>

#include <gtest/gtest.h>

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
#include "system/uStartupHelper.h"
#include "tests/support/FakeTaskBackend.h"
#include "tests/support/TestService.h"
#include "tests/support/TestSupport.h"

using namespace uStartupHelper;
using classlib::TMemIniFile;

namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnce = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const wchar_t* kUserShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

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
        userFolder_ = dir_.Path() + L"\\Startup";
        commonFolder_ = dir_.Path() + L"\\Common Startup";
        CreateDirectoryW(userFolder_.c_str(), nullptr);
        CreateDirectoryW(commonFolder_.c_str(), nullptr);
        // The shell writes "Shell Folders" again from "User Shell Folders" whenever it resolves a
        // folder, so both point at the test's folders.
        for (const wchar_t* key : {kShellFolders, kUserShellFolders}) {
            folderValues_.push_back(std::make_unique<ScopedValue>(HKEY_CURRENT_USER, key, L"Startup", userFolder_));
            folderValues_.push_back(
                std::make_unique<ScopedValue>(HKEY_LOCAL_MACHINE, key, L"Common Startup", commonFolder_));
        }
        data_ = dir_.Path() + L"\\Data";
        CreateDirectoryW(data_.c_str(), nullptr);
        store_ = std::make_unique<TMemIniFile>(data_ + L"\\HolvStartupItems.ini");
        history_ = std::make_unique<TMemIniFile>(data_ + L"\\OptHistory.ini");
        boot_ = std::make_unique<TMemIniFile>();
        program_ = dir_.WriteFile(L"CorvaneStartProg.exe", 64);
        name_ = testsupport::UniqueName();
    }
    void TearDown() override { TaskSchedulerSeam::SetBackend(nullptr); }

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
    std::shared_ptr<testsupport::FakeTaskBackend> tasks_ = std::make_shared<testsupport::FakeTaskBackend>();
    testsupport::TempDir dir_;
    std::wstring userFolder_, commonFolder_, data_, program_, name_;
    std::vector<std::unique_ptr<ScopedValue>> folderValues_;
    std::unique_ptr<TMemIniFile> store_, history_, boot_;
};

// One listing of every kind of source: run values of both roots, shortcuts and other files of both
// startup folders, logon and boot tasks; what is hidden stays hidden.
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
    EXPECT_EQ(r->Rating.ProgramName, L"CorvaneStartProg");
    EXPECT_EQ(r->Rating.NameHash, L"f04fd422a4b08b020ffb3425fbcdb160");
    EXPECT_EQ(r->Rating.RatingId, L"57da7af6495403ed26d6a35b45e5ea5e");
    EXPECT_EQ(r->Rating.CountText, L"0");
    EXPECT_EQ(r->Rating.KindMark, 0);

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

    // An old record, kept under the bare name, is read and restored.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRun, name_.c_str());
    history_->SetText(L"[" + name_ + L"]\r\nType=Reg\r\nRootKey=HKEY_LOCAL_MACHINE\r\nKey=" + kRun + L"\r\nValue=" +
                      name_ + L"\r\nData=" + machineData + L"\r\n");
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_EQ(history.GetItem(0)->Name, name_);
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kRun, name_), machineData);
    EXPECT_FALSE(history_->SectionExists(name_));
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
// automatic.
TEST_F(StartupEngine, HistoryRestoresTheRecordedServiceStartType) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(UServicesFun::InstallService(self, name_, L"Corvane startup test service", SERVICE_DISABLED));
    struct Remove {
        std::wstring n;
        ~Remove() { testsupport::RemoveTestService(n); }
    } remove{name_};
    history_->SetText(L"[" + name_ + L"]\r\nDisplayName=Corvane startup test service\r\nType=Service\r\n" +
                      UServicesHelper::kHistoryStartTypeKey + L"=3\r\n");
    THistoryHelper history(history_.get(), store_.get());
    history.Load();
    ASSERT_EQ(history.GetCount(), 1);
    EXPECT_TRUE(history.GetItem(0)->IsService);
    EXPECT_EQ(history.GetItem(0)->DisplayName, L"Corvane startup test service");
    ASSERT_TRUE(history.RestoreItem(history.GetItem(0)));
    EXPECT_EQ(UServicesFun::GetServiceStartType(name_), SERVICE_DEMAND_START);
    EXPECT_FALSE(history_->SectionExists(name_));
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
    // A program that is not there leaves the record cleared but for the count texts and the kind.
    TSoftRateInfo r;
    r.Counters[0] = 5;
    FillSoftRateInfo(r, L"C:\\no\\such.exe", L"Name", L"d", L"1", 1);
    EXPECT_EQ(r.Counters[0], 0);
    EXPECT_EQ(r.KindMark, 1);
    EXPECT_EQ(r.CountText, L"0");
    EXPECT_TRUE(r.ProgramName.empty());
    EXPECT_TRUE(r.NameHash.empty());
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
    bool onMain = true;
    engine.OnBegin = [&](TStartupHelper*) { ++begins; onMain = onMain && classlib::IsMainThread(); };
    engine.OnEnd = [&](TStartupHelper*) { ++ends; onMain = onMain && classlib::IsMainThread(); };
    engine.Refresh();
    EXPECT_TRUE(engine.Busy());
    engine.Refresh();   // refused: the first one runs
    const DWORD start = GetTickCount();
    while (engine.Busy() && GetTickCount() - start < 20000) {
        classlib::ProcessMessages();
        Sleep(5);
    }
    ASSERT_FALSE(engine.Busy());
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(onMain);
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

    TStartupHelper engine(nullptr, nullptr, nullptr);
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
