#include "system/uStartupHelper.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <stdexcept>

#include "classlib/DateUtils.h"
#include "classlib/Hash.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"
#include "public/ScheduleTask.h"
#include "public/ScheduleTask1.h"
#include "public/ShellHelpers.h"
#include "public/TaskSchedulerSeam.h"
#include "public/WowRegistry.h"
#include "system/UServicesHelper.h"
#include "public/ChangeDoor.h"
#include "public/EnvironmentStrings.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "system/uChangeRecords.h"
#include "system/uOwnFolder.h"

namespace uStartupHelper {

namespace {

using classlib::TMemIniFile;

// The word after the program name in the rating identifier: names this product to the rating service.
constexpr const wchar_t* kRatingWord = L"corvanehs26";
constexpr const wchar_t* kTaskAuthor = L"Tervolin Ltd.";
constexpr int kTaskTriggerBoot = 8;   // Task Scheduler 2.0 trigger type "at system start"

struct TSingleValueSource {
    HKEY Root;
    const wchar_t* Key;
    const wchar_t* Value;
};

const TSingleValueSource kSingleValueSources[] = {
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", L"load"},
    {HKEY_CURRENT_USER, L"Software\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Windows", L"load"},
    {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", L"run"},
    {HKEY_CURRENT_USER, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", L"run"},
    {HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", L"run"},
    {HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer", L"run"},
};

const wchar_t* const kRunKeyNames[] = {L"RunServicesOnce", L"RunServices", L"Run", L"RunOnce"};
constexpr const wchar_t* kRunKeyBase = L"Software\\Microsoft\\Windows\\CurrentVersion\\";
constexpr const wchar_t* kRunKeyBaseWow = L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\";
// The largest startup-folder file that is moved to the backup folder and back.
constexpr unsigned long long kFileCap = 256ull << 20;

// The run keys in listing order: each key under HKCU then HKLM; the Wow6432Node ones on 64-bit Windows.
std::vector<std::pair<HKEY, std::wstring>> RunKeys(bool withWow) {
    std::vector<std::pair<HKEY, std::wstring>> keys;
    for (const wchar_t* base : {kRunKeyBase, kRunKeyBaseWow}) {
        if (base == kRunKeyBaseWow && !withWow) break;
        for (const wchar_t* name : kRunKeyNames)
            for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) keys.emplace_back(root, std::wstring(base) + name);
    }
    return keys;
}

std::wstring TrimKey(std::wstring key) {
    key = classlib::Trim(key);
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    while (!key.empty() && key.front() == L'\\') key.erase(0, 1);
    return key;
}

bool IsShortcutName(const std::wstring& name) { return classlib::SameText(classlib::ExtractFileExt(name), L".lnk"); }

std::wstring WithoutExtension(const std::wstring& name) { return classlib::ChangeFileExt(name, L""); }

// Description, company, product and version of the program file; all empty when it has none.
void ReadVersionTexts(const std::wstring& path, TStartupItem& item) {
    UServicesFun::TFileInfo info;
    if (path.empty() || !UServicesFun::GetFileInfo(path, info, L"")) info = UServicesFun::TFileInfo{};
    item.Description = info.FileDescription;
    item.Company = info.CompanyName;
    item.Product = info.ProductName;
    item.Version = info.FileVersion;
}

void FillItemRating(TStartupItem& item, const std::wstring& program) {
    FillSoftRateInfo(item.Rating, program, item.Product, item.Description, item.Version, 0);
}

int TitleLevel(const std::wstring& name) { return IsOwnProductName(name) ? 1 : 3; }

// The program whose boot time and version an item shows.
std::wstring ProgramOf(const TStartupItem& item) {
    switch (item.Kind) {
    case kKindRegistry: return item.Reg.FilePath;
    case kKindFolder: return item.Link.FileName;
    default: return item.Task.FileName;
    }
}

const wchar_t* TypeText(int kind) {
    switch (kind) {
    case kKindRegistry: return L"Reg";
    case kKindFolder: return L"File";
    default: return L"Task";
    }
}

struct TComScope {
    TComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    HRESULT hr;
};

// A plain file name: no folder part, no drive, not "." or "..".
bool IsPlainFileName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    return name.find_first_of(L"\\/:") == std::wstring::npos;
}


constexpr const wchar_t* kRootFolder = L"\\";

// The task's state as the scheduler reports it now: false when it does not exist.
bool TaskExists2(const std::wstring& name, bool* enabled = nullptr) {
    auto& backend = TaskSchedulerSeam::Backend();
    TaskSchedulerSeam::TTaskInfo info;
    try {
        if (!backend.Connect() || !backend.GetTask(kRootFolder, name, info)) return false;
    } catch (...) {
        return false;
    }
    if (enabled) *enabled = info.Enabled;
    return true;
}

bool SetTaskEnabledChecked(const std::wstring& name, bool on) {
    auto& backend = TaskSchedulerSeam::Backend();
    try {
        if (!backend.Connect() || !backend.SetTaskEnabled(kRootFolder, name, on)) return false;
    } catch (...) {
        return false;
    }
    // Counted only when the scheduler really shows the new state.
    bool enabled = !on;
    return TaskExists2(name, &enabled) && enabled == on;
}

bool LegacyTaskExists(const std::wstring& name) { return static_cast<bool>(UTaskFun1::ActivateLegacyTask(name)); }

// The legacy task's switch: false when it does not exist or its flags cannot be read.
bool LegacyTaskEnabled(const std::wstring& name, bool& enabled) {
    UTaskFun1::TLegacyTask task = UTaskFun1::ActivateLegacyTask(name);
    DWORD flags = 0;
    if (!task || FAILED(task->GetFlags(&flags))) return false;
    enabled = (flags & TASK_FLAG_DISABLED) == 0;
    return true;
}

// Switches a legacy task on or off where it stands; true when the scheduler shows the new state.
bool SetLegacyTaskEnabled(const std::wstring& name, bool on) {
    {
        UTaskFun1::TLegacyTask task = UTaskFun1::ActivateLegacyTask(name);
        DWORD flags = 0;
        if (!task || FAILED(task->GetFlags(&flags))) return false;
        flags = on ? (flags & ~static_cast<DWORD>(TASK_FLAG_DISABLED)) : (flags | TASK_FLAG_DISABLED);
        if (FAILED(task->SetFlags(flags))) return false;
        IPersistFile* file = nullptr;
        if (FAILED(task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) || !file) return false;
        const HRESULT hr = file->Save(nullptr, TRUE);
        file->Release();
        if (FAILED(hr)) return false;
    }
    bool enabled = !on;
    return LegacyTaskEnabled(name, enabled) && enabled == on;
}

// The task exists now (and, for one switched off in place, is switched on again).
bool TaskInPlace(bool win10, const TScheduleTaskInfo& task) {
    if (!task.DisabledInPlace) return TaskExists2(task.TaskName) || (!win10 && LegacyTaskExists(task.TaskName));
    bool enabled = false;
    if (win10) {
        if (!TaskExists2(task.TaskName, &enabled)) return false;
    } else if (!LegacyTaskEnabled(task.TaskName, enabled)) {
        return false;
    }
    return !task.DisabledInPlace || enabled;
}

// Decides how a task is taken out, before anything changes: with its whole definition (then it is
// deleted) whenever the scheduler gives the definition, on every scheduler version; else switched
// off where it stands, so that its definition stays with the scheduler.
void PlanTaskTakeOut(TScheduleTaskInfo& task) {
    auto& backend = TaskSchedulerSeam::Backend();
    std::wstring xml;
    bool haveXml = false;
    try {
        haveXml = backend.Connect() && backend.GetTaskXml(kRootFolder, task.TaskName, xml) && !xml.empty();
    } catch (...) {
        haveXml = false;
    }
    task.Xml = haveXml ? xml : std::wstring();
    task.DisabledInPlace = !haveXml;
}

// Makes the change planned by PlanTaskTakeOut.
bool TakeOutTask(bool win10, const TScheduleTaskInfo& task) {
    if (task.DisabledInPlace) {
        // A task that stands switched off already needs nothing more.
        bool enabled = true;
        if (win10 ? TaskExists2(task.TaskName, &enabled) : LegacyTaskEnabled(task.TaskName, enabled))
            if (!enabled) return true;
        return win10 ? SetTaskEnabledChecked(task.TaskName, false) : SetLegacyTaskEnabled(task.TaskName, false);
    }
    // The definition came from the scheduler's current interface (on every version that has it):
    // the task goes through the same.
    try {
        TaskSchedulerSeam::Backend().DeleteTask(kRootFolder, task.TaskName);
    } catch (...) {
        return false;
    }
    return !TaskExists2(task.TaskName);
}

// Puts a task back as it was taken out. A task of that name that exists now is never replaced, and
// a task is never given a higher run level than it had.
bool PutBackTask(bool win10, TScheduleTaskInfo& task, TRestoreFailure& failure) {
    failure = rfFailed;
    try {
        if (task.DisabledInPlace) {
            if (!(win10 ? SetTaskEnabledChecked(task.TaskName, true) : SetLegacyTaskEnabled(task.TaskName, true)))
                return false;
            task.DisabledInPlace = false;
            failure = rfNone;
            return true;
        }
        if (TaskExists2(task.TaskName) || (!win10 && LegacyTaskExists(task.TaskName))) {
            failure = rfExists;
            return false;
        }
        bool ok = false;
        if (!task.Xml.empty() && !task.OwnRightsOnly) {
            auto& backend = TaskSchedulerSeam::Backend();
            ok = backend.Connect() && backend.CreateTaskFromXml(kRootFolder, task.TaskName, task.Xml);
        } else if (task.FileName.empty()) {
            // A confirmed record whose definition alone names the program: nothing runs as the user's.
            return false;
        } else if (win10) {
            // A record of an earlier version holds the program and its arguments only, and a record
            // the user confirmed is followed no further: the task comes back with the user's own
            // account and its normal rights.
            ok = CreateLogonTask2(task.TaskName, task.FileName, task.Par);
        } else {
            ok = CreateLogonTask1(task.TaskName, task.FileName, task.Par);
        }
        if (!ok) return false;
        task.Xml.clear();
        failure = rfNone;
        return true;
    } catch (...) {
        return false;
    }
}

// A shortcut is made again only where nothing is: an entry of that name is never overwritten. Its
// bytes are made in memory and written into a new file of the program's own backup folder, and that
// very file is moved into the startup folder, held from its check to the move (as a backup is).
bool RecreateShortcut(const TFileLnkInfo& link, const std::wstring& backupFolder) {
    if (!IsPlainFileName(link.LinkName) || link.FileName.empty()) return false;
    const std::string bytes = ShortcutBytes(link.FileName, link.Par);
    if (bytes.empty()) return false;
    uOwnFolder::TOwnFolder own;
    if (backupFolder.empty() || !own.Open(backupFolder, true)) return false;
    PathAtUse::THeld startup;
    if (!OpenStartupFolder(link.Path, startup)) return false;
    const std::wstring folder = classlib::IncludeTrailingBackslash(backupFolder);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int n = 0; n < 100 && file == INVALID_HANDLE_VALUE; ++n) {
        const std::wstring made = folder + L"new-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(n) + L".lnk";
        file = own.OpenFile(made, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = uOwnFolder::WriteAll(file, bytes) && FlushFileBuffers(file) &&
                    ChangeDoor::MoveInto(file, bytes, startup, link.LinkName).Done();
    if (!ok) FileSystemSeam::DeleteObject(file);
    CloseHandle(file);
    return ok;
}

// Puts a startup-folder entry back from its backup (a shortcut of an earlier version's record is
// made again). Only into a startup folder, under a plain file name.
bool RestoreFolderEntry(const TFileLnkInfo& link, const std::wstring& backupFolder) {
    if (!IsStartupFolderEntry(link.Path, link.LinkName)) return false;
    // A shortcut of a record of an earlier version was deleted: it is made again from its target.
    if (IsShortcutName(link.LinkName) && link.Backup.empty()) return RecreateShortcut(link, backupFolder);
    return MoveFromBackup(link.Backup, backupFolder, link.Path + link.LinkName, link.BackupSha256);
}

// Writes a value back with its own type; a value of that name that exists now is left alone.
bool RestoreRegValue(const TRegData& reg, TRestoreFailure& failure) {
    failure = rfFailed;
    if (!IsStartupValueSource(reg.Root, reg.Key, reg.ValueName)) return false;
    if (RegStartupValueExists(reg.Root, reg.Key, reg.ValueName)) {
        failure = rfExists;
        return false;
    }
    if (!reg.Bytes.empty()) {
        // The bytes and the type the value had.
        if (!RegWriteStartupBytes(reg.Root, reg.Key, reg.ValueName, reg.ValueType, reg.Bytes)) return false;
    } else {
        const DWORD type = reg.ValueType == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
        if (!RegWriteStartupValue(reg.Root, reg.Key, reg.ValueName, reg.Data, type)) return false;
    }
    failure = rfNone;
    return true;
}

// A startup-folder entry of that name that exists now is left alone.
bool RestoreFolderEntryChecked(const TFileLnkInfo& link, const std::wstring& backupFolder, TRestoreFailure& failure) {
    failure = rfFailed;
    if (!IsStartupFolderEntry(link.Path, link.LinkName)) return false;
    if (GetFileAttributesW((link.Path + link.LinkName).c_str()) != INVALID_FILE_ATTRIBUTES) {
        failure = rfExists;
        return false;
    }
    // A backup whose content the record does not name (a record of an earlier version) is not moved.
    if (!link.Backup.empty() && link.BackupSha256.empty()) {
        failure = rfUnverified;
        return false;
    }
    if (!RestoreFolderEntry(link, backupFolder)) return false;
    failure = rfNone;
    return true;
}

constexpr const wchar_t* kRecordSep = L"|";

// Records written from now on hold their names and texts encoded ("Enc=1"); those of earlier
// versions are read as they stand.
bool EncodedRecord(const TMemIniFile& ini, const std::wstring& section) { return ini.ReadBool(section, L"Enc", false); }

std::wstring Field(const TMemIniFile& ini, const std::wstring& section, const std::wstring& key,
                   const std::wstring& def) {
    if (!ini.ValueExists(section, key)) return def;
    const std::wstring text = ini.ReadString(section, key, def);
    return EncodedRecord(ini, section) ? uChangeRecords::DecodeText(text) : text;
}

void ReadLinkKeys(const TMemIniFile& ini, const std::wstring& section, TFileLnkInfo& link) {
    link.LinkName = Field(ini, section, L"LinkName", L"");
    link.FileName = Field(ini, section, L"FileName", L"");
    link.Par = Field(ini, section, L"Par", L"");
    link.Path = Field(ini, section, L"Path", L"");
    link.Backup = Field(ini, section, L"Backup", L"");
    link.BackupSha256 = ini.ReadString(section, L"BackupSha256", L"");
}

void ReadTaskKeys(const TMemIniFile& ini, const std::wstring& section, TScheduleTaskInfo& task) {
    task.TaskName = Field(ini, section, L"TaskName", L"");
    task.FileName = Field(ini, section, L"FileName", L"");
    task.Par = Field(ini, section, L"Par", L"");
    task.Xml = Field(ini, section, L"TaskXml", L"");
    if (!EncodedRecord(ini, section)) task.Xml = uChangeRecords::DecodeText(task.Xml);
    task.DisabledInPlace = ini.ReadBool(section, L"TaskDisabled", false);
    task.OwnRightsOnly = uChangeRecords::WasConfirmed(ini, section);
}

void ReadRegKeys(const TMemIniFile& ini, const std::wstring& section, TRegData& reg) {
    reg.Root = RegScanDefine::NameToRootKey(ini.ReadString(section, L"RootKey", L"HKEY_LOCAL_MACHINE"));
    reg.Key = Field(ini, section, L"Key", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    reg.ValueName = Field(ini, section, L"Value", section);
    reg.Data = Field(ini, section, L"Data", L"");
    reg.FilePath = Field(ini, section, L"AppName", L"");
    reg.Bytes.clear();
    const int type = ini.ReadInteger(section, L"ValueType", REG_SZ);
    if (!uChangeRecords::HexToBytes(ini.ReadString(section, L"Bytes", L""), reg.Bytes)) reg.Bytes.clear();
    // With its bytes a value comes back with the type it had, whatever type that was.
    if (!reg.Bytes.empty())
        reg.ValueType = static_cast<DWORD>(type);
    else
        reg.ValueType = type == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
}

// The item's name of a record: its "Name" key, else (a record of an earlier version) the section.
std::wstring RecordName(const TMemIniFile& ini, const std::wstring& section) {
    return Field(ini, section, L"Name", section);
}

// The value's type and bytes as stored; false when it is not there.
bool ReadStartupBytes(HKEY root, const std::wstring& key, const std::wstring& valueName, DWORD& type,
                      std::string& bytes) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, WowRegistry::RegViewAccess(key, KEY_QUERY_VALUE), &k) != ERROR_SUCCESS)
        return false;
    LONG rc = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
        DWORD size = 0;
        rc = RegQueryValueExW(k, valueName.c_str(), nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) break;
        bytes.assign(size, '\0');
        rc = RegQueryValueExW(k, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size);
        if (rc == ERROR_SUCCESS) bytes.resize(size);
    }
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// The text of string bytes, up to the first zero.
std::wstring TextOfBytes(const std::string& bytes) {
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return text;
}

// Deletes the value only when it still has the type and bytes that were recorded; false when it
// changed or could not be deleted.
bool DeleteValueIfUnchanged(const TRegData& reg) {
    DWORD type = REG_NONE;
    std::string bytes;
    if (!ReadStartupBytes(reg.Root, reg.Key, reg.ValueName, type, bytes)) return false;
    if (type != reg.ValueType || bytes != reg.Bytes) return false;
    return RegDeleteStartupValue(reg.Root, reg.Key, reg.ValueName) &&
           !RegStartupValueExists(reg.Root, reg.Key, reg.ValueName);
}

// The record of an item as it is taken out, as one section of a settings object in memory. Target
// "Store": it goes into the disabled-items store and the history; "History": only the history.
void BuildRecord(TMemIniFile& rec, const std::wstring& s, const TStartupItem& item, const wchar_t* target) {
    using uChangeRecords::EncodeText;
    rec.WriteString(s, L"Enc", L"1");
    rec.WriteString(s, L"Name", EncodeText(item.Name));
    rec.WriteString(s, L"ItemDesc", EncodeText(item.Description));
    rec.WriteDateTime(s, L"OptDate", classlib::Date());
    rec.WriteString(s, L"Type", TypeText(item.Kind));
    rec.WriteString(s, L"Target", target);
    switch (item.Kind) {
    case kKindRegistry:
        rec.WriteString(s, L"RootKey", RegScanDefine::RootKeyName(item.Reg.Root));
        rec.WriteString(s, L"Key", EncodeText(item.Reg.Key));
        rec.WriteString(s, L"Value", EncodeText(item.Reg.ValueName));
        rec.WriteString(s, L"Data", EncodeText(item.Reg.Data));
        rec.WriteString(s, L"AppName", EncodeText(item.Reg.FilePath));
        rec.WriteInteger(s, L"ValueType", static_cast<int>(item.Reg.ValueType));
        rec.WriteString(s, L"Bytes", uChangeRecords::BytesToHex(item.Reg.Bytes));
        break;
    case kKindFolder:
        rec.WriteString(s, L"FileName", EncodeText(item.Link.FileName));
        rec.WriteString(s, L"LinkName", EncodeText(item.Link.LinkName));
        rec.WriteString(s, L"Path", EncodeText(item.Link.Path));
        rec.WriteString(s, L"Par", EncodeText(item.Link.Par));
        rec.WriteString(s, L"Backup", EncodeText(item.Link.Backup));
        if (!item.Link.BackupSha256.empty()) rec.WriteString(s, L"BackupSha256", item.Link.BackupSha256);
        break;
    default:
        rec.WriteString(s, L"TaskName", EncodeText(item.Task.TaskName));
        rec.WriteString(s, L"FileName", EncodeText(item.Task.FileName));
        rec.WriteString(s, L"Par", EncodeText(item.Task.Par));
        if (!item.Task.Xml.empty()) rec.WriteString(s, L"TaskXml", EncodeText(item.Task.Xml));
        if (item.Task.DisabledInPlace) rec.WriteBool(s, L"TaskDisabled", true);
        break;
    }
    // The last key: a journal file without it was cut short.
    rec.WriteString(s, L"End", L"1");
}

int KindOfType(const std::wstring& type) {
    if (classlib::SameText(type, L"Reg")) return kKindRegistry;
    if (classlib::SameText(type, L"File")) return kKindFolder;
    if (classlib::SameText(type, L"Task")) return kKindTask;
    return -1;
}

// Erases a section only when it is a record of that kind (a record of an earlier version kept under
// a bare name may be another kind's, or a service's).
void EraseSameKind(TMemIniFile& ini, const std::wstring& section, const std::wstring& type) {
    if (section.empty() || !ini.SectionExists(section)) return;
    if (classlib::SameText(ini.ReadString(section, L"Type", L"Service"), type)) ini.EraseSection(section);
}

bool SaveIfNamed(TMemIniFile* ini) { return !ini || ini->FileName().empty() || uChangeRecords::SaveNow(ini); }

void Step(const char* step) {
    if (TStartupHelper::StepHook) TStartupHelper::StepHook(step);
}

// Marks a recorded change done: the record enters the store (unless it is a removal's, which
// leaves the store) and the history; the journal file goes once both files are on disk.
void CommitRecord(TMemIniFile* store, TMemIniFile* history, const TMemIniFile& rec, const std::wstring& s,
                  const std::wstring& oldRecord, const std::wstring& journalFile) {
    const bool historyOnly = classlib::SameText(rec.ReadString(s, L"Target", L"Store"), L"History");
    const std::wstring type = rec.ReadString(s, L"Type", L"");
    bool saved = true;
    if (store) {
        if (!classlib::SameText(oldRecord, s)) EraseSameKind(*store, oldRecord, type);
        if (historyOnly)
            store->EraseSection(s);
        else
            uChangeRecords::CopySection(rec, s, *store);
        saved = SaveIfNamed(store) && saved;
    }
    Step("stored");
    if (history) {
        if (!classlib::SameText(oldRecord, s)) EraseSameKind(*history, oldRecord, type);
        uChangeRecords::CopySection(rec, s, *history);
        saved = SaveIfNamed(history) && saved;
    }
    if (saved && !journalFile.empty()) uChangeRecords::TJournal::Remove(journalFile);
    Step("done");
}

// The item of this program's record stands in its place exactly as the record keeps it (a value of
// the recorded type and bytes; a startup-folder file with the recorded content): it was put back
// and a stop came before its record went. False for every other record (one of an earlier version,
// which keeps no bytes, included).
bool PutBackAsRecorded(const TMemIniFile& ini, const std::wstring& section) {
    if (!uChangeRecords::SectionSealed(ini, section)) return false;
    switch (KindOfType(ini.ReadString(section, L"Type", L""))) {
    case kKindRegistry: {
        TRegData reg;
        ReadRegKeys(ini, section, reg);
        DWORD type = REG_NONE;
        std::string bytes;
        return !reg.Bytes.empty() && ReadStartupBytes(reg.Root, reg.Key, reg.ValueName, type, bytes) &&
               type == reg.ValueType && bytes == reg.Bytes;
    }
    case kKindFolder: {
        TFileLnkInfo link;
        ReadLinkKeys(ini, section, link);
        std::string bytes;
        return !link.BackupSha256.empty() && IsStartupFolderEntry(link.Path, link.LinkName) &&
               classlib::ReadFileBytes(link.Path + link.LinkName, bytes, kFileCap) &&
               classlib::SameText(classlib::Sha256HexOfBytes(bytes), link.BackupSha256);
    }
    default:
        return false;
    }
}

// ---- What a record puts back, as the user is shown it -----------------------------------------

using uChangeRecords::TPutBack;
using uChangeRecords::TPutBackKind;

std::wstring CommandLineOf(const std::wstring& program, const std::wstring& args) {
    std::wstring line = program.find(L' ') != std::wstring::npos && program.front() != L'"' ? L"\"" + program + L"\""
                                                                                           : program;
    if (!args.empty()) line += L" " + args;
    return line;
}

TPutBack PutBackOfValue(const TRegData& reg) {
    TPutBack p;
    p.Kind = TPutBackKind::Value;
    p.Place = RegScanDefine::RootKeyName(reg.Root) + L"\\" + TrimKey(reg.Key);
    p.Name = reg.ValueName;
    if (reg.Bytes.empty())
        p.Command = reg.Data;
    else if (reg.ValueType == REG_SZ || reg.ValueType == REG_EXPAND_SZ)
        p.Command = TextOfBytes(reg.Bytes);
    else
        p.Command = L"hex(" + std::to_wstring(reg.ValueType) + L"):" + uChangeRecords::BytesToHex(reg.Bytes);
    return p;
}

// A startup-folder entry: a shortcut made again shows what it is made from; a file kept in the
// backup folder what that file is (a shortcut's target read from the very bytes the record names).
TPutBack PutBackOfFile(const TFileLnkInfo& link, const std::wstring& backupFolder) {
    TPutBack p;
    p.Place = link.Path;
    p.Name = link.LinkName;
    p.Kind = IsShortcutName(link.LinkName) ? TPutBackKind::Shortcut : TPutBackKind::File;
    if (link.Backup.empty()) {
        if (p.Kind == TPutBackKind::Shortcut) p.Command = CommandLineOf(link.FileName, link.Par);
        return p;
    }
    uOwnFolder::TOwnFolder own;
    std::string bytes;
    if (!own.Open(backupFolder, false)) return p;
    HANDLE h = own.OpenFile(link.Backup, GENERIC_READ, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) return p;
    const bool read = uOwnFolder::ReadAll(h, bytes, kFileCap);
    CloseHandle(h);
    if (!read || link.BackupSha256.empty() || !classlib::SameText(classlib::Sha256HexOfBytes(bytes), link.BackupSha256))
        return p;
    std::wstring target, args;
    if (p.Kind != TPutBackKind::Shortcut)
        p.Command = link.Path + link.LinkName;
    else if (ReadShortcutBytes(bytes, target, args))
        p.Command = CommandLineOf(target, args);
    return p;
}

TPutBack PutBackOfTask(const TScheduleTaskInfo& task, bool win10) {
    TPutBack p;
    p.Place = task.TaskName;
    p.Command = CommandLineOf(task.FileName, task.Par);
    if (!task.DisabledInPlace) {
        // Made from the program and its arguments, as the user's own task (see PutBackTask).
        p.Kind = TPutBackKind::Task;
        p.Account = OwnAccountName();
        p.OwnRights = true;
        return p;
    }
    // Switched on where it stands: as the scheduler holds it.
    p.Kind = TPutBackKind::TaskInPlace;
    TaskSchedulerSeam::TTaskInfo info;
    try {
        auto& backend = TaskSchedulerSeam::Backend();
        if (win10 && backend.Connect() && backend.GetTask(kRootFolder, task.TaskName, info)) {
            p.Account = info.UserId;
            for (const auto& a : info.Actions)
                if (a.Type == 0) p.Command = CommandLineOf(a.Path, a.Arguments);
        }
    } catch (...) {
    }
    return p;
}

TPutBack PutBackOfService(const TMemIniFile& ini, const std::wstring& section, const std::wstring& service) {
    TPutBack p;
    p.Kind = TPutBackKind::Service;
    p.Place = service;
    // As the services engine reads a confirmed record back (see UServicesHelper::RecordedStartType).
    const int recorded = ini.ReadInteger(section, UServicesHelper::kHistoryStartTypeKey, SERVICE_AUTO_START);
    p.StartType = recorded == SERVICE_DEMAND_START ? SERVICE_DEMAND_START : SERVICE_AUTO_START;
    return p;
}

}  // namespace

// ---- Routines ------------------------------------------------------------------------------

std::wstring RecordKey(const TStartupItem& item) {
    const std::wstring sep = kRecordSep;
    switch (item.Kind) {
    case kKindRegistry:
        return uChangeRecords::EncodeText(L"Reg" + sep + RegScanDefine::RootKeyName(item.Reg.Root) + sep +
                                          TrimKey(item.Reg.Key) + sep + item.Reg.ValueName);
    case kKindFolder:
        return uChangeRecords::EncodeText(L"File" + sep + classlib::IncludeTrailingBackslash(item.Link.Path) +
                                          item.Link.LinkName);
    default:
        return uChangeRecords::EncodeText(L"Task" + sep + item.Task.TaskName);
    }
}

std::wstring ServiceRecordKey(const std::wstring& serviceName) {
    return uChangeRecords::EncodeText(std::wstring(L"Service") + kRecordSep + serviceName);
}

bool IsOwnTrayTask(const std::wstring& taskName) {
    const auto& n = ProductNames::Names();
    return classlib::SameText(taskName, n.TrayTaskName) || classlib::SameText(taskName, n.TrayTaskJob);
}

std::wstring EncodeRecordText(const std::wstring& text) { return uChangeRecords::EncodeText(text); }

std::wstring DecodeRecordText(const std::wstring& text) { return uChangeRecords::DecodeText(text); }

DWORD RegStartupValueType(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, WowRegistry::RegViewAccess(key, KEY_QUERY_VALUE), &k) != ERROR_SUCCESS)
        return REG_NONE;
    DWORD type = REG_NONE;
    const LONG rc = RegQueryValueExW(k, valueName.c_str(), nullptr, &type, nullptr, nullptr);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS ? type : REG_NONE;
}

bool RegStartupValueExists(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, WowRegistry::RegViewAccess(key, KEY_QUERY_VALUE), &k) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegQueryValueExW(k, valueName.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

// The startup keys are opened (and made) with a link on the way followed only while it stays in the
// hive the root names: any process of the user may place one below its own key.
bool RegDeleteStartupValue(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    HKEY k = nullptr;
    if (WowRegistry::OpenKeyInItsHive(root, key, WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS), false, k) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegDeleteValueW(k, valueName.c_str());
    RegCloseKey(k);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool RegWriteStartupValue(HKEY root, const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& data, DWORD type) {
    HKEY k = nullptr;
    if (WowRegistry::OpenKeyInItsHive(root, key, WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS), true, k) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(k, valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

bool RegWriteStartupBytes(HKEY root, const std::wstring& key, const std::wstring& valueName, DWORD type,
                          const std::string& bytes) {
    HKEY k = nullptr;
    if (WowRegistry::OpenKeyInItsHive(root, key, WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS), true, k) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(k, valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                   static_cast<DWORD>(bytes.size()));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

std::string ShortcutBytes(const std::wstring& target, const std::wstring& arguments) {
    TComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        !link)
        return {};
    std::string bytes;
    bool ok = SUCCEEDED(link->SetPath(target.c_str()));
    if (ok && !arguments.empty()) ok = SUCCEEDED(link->SetArguments(arguments.c_str()));
    if (ok) link->SetWorkingDirectory(classlib::ExtractFileDir(target).c_str());
    IPersistStream* persist = nullptr;
    IStream* stream = nullptr;
    if (ok && SUCCEEDED(link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist &&
        SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) && stream && SUCCEEDED(persist->Save(stream, TRUE))) {
        // As many bytes as were written: the stream's position after the save.
        ULARGE_INTEGER end{};
        HGLOBAL memory = nullptr;
        if (SUCCEEDED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &end)) &&
            SUCCEEDED(GetHGlobalFromStream(stream, &memory)) && end.QuadPart > 0 &&
            end.QuadPart <= GlobalSize(memory)) {
            if (const void* at = GlobalLock(memory)) {
                bytes.assign(static_cast<const char*>(at), static_cast<size_t>(end.QuadPart));
                GlobalUnlock(memory);
            }
        }
    }
    if (stream) stream->Release();
    if (persist) persist->Release();
    link->Release();
    return bytes;
}

bool ReadShortcutBytes(const std::string& bytes, std::wstring& target, std::wstring& arguments) {
    target.clear();
    arguments.clear();
    if (bytes.empty()) return false;
    TComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        !link)
        return false;
    bool ok = false;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    IStream* stream = nullptr;
    IPersistStream* persist = nullptr;
    if (memory) {
        if (void* at = GlobalLock(memory)) {
            memcpy(at, bytes.data(), bytes.size());
            GlobalUnlock(memory);
            if (SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, &stream)) && stream)
                memory = nullptr;   // the stream's now
        }
    }
    if (stream && SUCCEEDED(link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist &&
        SUCCEEDED(persist->Load(stream))) {
        wchar_t buf[MAX_PATH * 4] = {};
        ok = SUCCEEDED(link->GetPath(buf, MAX_PATH * 4, nullptr, SLGP_RAWPATH));
        target = buf;
        buf[0] = 0;
        if (SUCCEEDED(link->GetArguments(buf, MAX_PATH * 4))) arguments = buf;
    }
    if (persist) persist->Release();
    if (stream) stream->Release();
    if (memory) GlobalFree(memory);
    link->Release();
    return ok && !target.empty();
}

std::wstring OwnAccountName() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::wstring name;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        wchar_t user[256], domain[256];
        DWORD userSize = 256, domainSize = 256;
        SID_NAME_USE use;
        if (LookupAccountSidW(nullptr, sid, user, &userSize, domain, &domainSize, &use))
            name = domainSize ? std::wstring(domain) + L"\\" + user : std::wstring(user);
    }
    CloseHandle(token);
    return name;
}

void ReadShortcut(const std::wstring& linkPath, TShellLink& out) {
    TComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        !link)
        throw std::runtime_error("The shell link object is not available");
    IPersistFile* file = nullptr;
    HRESULT hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr) && file) {
        hr = file->Load(linkPath.c_str(), STGM_READ);
        file->Release();
    }
    if (FAILED(hr)) {
        link->Release();
        throw std::runtime_error("The shortcut cannot be read");
    }
    // Resolved without user interface; the shortcut itself is never rewritten.
    link->Resolve(nullptr, SLR_NO_UI | SLR_NOUPDATE | SLR_NOSEARCH | (1000u << 16));
    wchar_t buf[MAX_PATH * 4];
    out = TShellLink{};
    if (SUCCEEDED(link->GetPath(buf, MAX_PATH * 4, nullptr, SLGP_RAWPATH))) out.Path = buf;
    if (SUCCEEDED(link->GetArguments(buf, MAX_PATH * 4))) out.Arguments = buf;
    if (SUCCEEDED(link->GetDescription(buf, MAX_PATH * 4))) out.Description = buf;
    if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH * 4))) out.WorkingDirectory = buf;
    int icon = 0;
    if (SUCCEEDED(link->GetIconLocation(buf, MAX_PATH * 4, &icon))) {
        out.IconLocation = buf;
        out.IconIndex = icon;
    }
    int show = 0;
    if (SUCCEEDED(link->GetShowCmd(&show))) out.ShowCmd = show;
    WORD hotKey = 0;
    if (SUCCEEDED(link->GetHotkey(&hotKey))) out.HotKey = hotKey;
    link->Release();
}

bool CreateLogonTask1(const std::wstring& name, const std::wstring& program, const std::wstring& arguments) {
    UTaskFun1::DeleteLegacyTask(name);
    UTaskFun1::TLegacyTask task;
    if (!UTaskFun1::NewLegacyTask(name, program, arguments, L"", classlib::ExtractFileDir(program),
                                  UTaskFun1::kRunOnlyIfLoggedOn, task))
        return false;
    return UTaskFun1::AddLegacyTaskTrigger(task.get(), UTaskFun1::TriggerFromToday(TASK_EVENT_TRIGGER_AT_LOGON));
}

bool CreateLogonTask2(const std::wstring& name, const std::wstring& program, const std::wstring& arguments) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t start[32];
    swprintf(start, 32, L"%04u-%02u-%02uT%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    TaskSchedulerSeam::TTaskSpec spec;
    spec.Author = kTaskAuthor;
    spec.ExePath = program;
    spec.Arguments = arguments;
    spec.WorkingDir = classlib::ExtractFileDir(program);
    spec.TriggerType = UTaskFunEx::kTriggerLogon;
    spec.StartBoundary = start;
    // The account's normal rights: what is made from a record never runs with more than it had.
    spec.HighestRunLevel = false;
    auto& backend = TaskSchedulerSeam::Backend();
    return backend.Connect() && backend.RegisterTask(kRootFolder, name, spec);
}

bool IsOwnProductName(const std::wstring& name) {
    const auto& n = ProductNames::Names();
    for (const wchar_t* title : {n.AppTitle, n.FullTitle, n.TrayTitle, n.NoticeAppTitle, n.NoticeTitle})
        if (classlib::ContainsText(name, title)) return true;
    return false;
}

bool IsWin10OrLater() { return classlib::OsFacts().RealVersion().Major > 9; }

std::wstring RatingMarkOf(const std::wstring& productName) {
    return classlib::Md5HexOfBytes(classlib::WideToUtf8(productName));
}

std::wstring RatingKeyOf(const std::wstring& productName) { return RatingMarkOf(productName + kRatingWord); }

void FillSoftRateInfo(TSoftRateInfo& rating, const std::wstring& programPath, const std::wstring& programName,
                      const std::wstring& description, const std::wstring& version, std::int32_t typeId) {
    rating = TSoftRateInfo{};
    rating.ProductId = L"0";
    rating.SubId = L"0";
    rating.TypeId = typeId;
    if (programPath.empty() || !classlib::FileExists(programPath)) return;
    rating.FilePath = programPath;
    rating.ProductName = programName.empty() ? WithoutExtension(classlib::ExtractFileName(programPath)) : programName;
    rating.Introduction = description;
    rating.ProductVersion = version;
    rating.Mark = RatingMarkOf(rating.ProductName);
    rating.Key = RatingKeyOf(rating.ProductName);
}

// ---- Startup sources -------------------------------------------------------------------------

namespace {

// The two startup folders: the user's, below the profile folder, and the machine's common one.
struct TStartupPlace {
    const KNOWNFOLDERID* Id;
    EnvironmentStrings::TPlaceKind Kind;
};
constexpr TStartupPlace kStartupPlaces[] = {
    {&FOLDERID_Startup, EnvironmentStrings::TPlaceKind::User},
    {&FOLDERID_CommonStartup, EnvironmentStrings::TPlaceKind::Machine},
};

bool SameFolder(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && !b.empty() && PathAtUse::IsSameOrInside(a, b) && PathAtUse::IsSameOrInside(b, a);
}

}  // namespace

std::vector<std::wstring> StartupFolders(std::vector<std::wstring>* leftOut) {
    // From the one source of places: each folder's default path, never a value any process of the
    // user can write ("User Shell Folders", "Shell Folders"), judged where it leads now.
    std::vector<std::wstring> folders;
    for (const TStartupPlace& p : kStartupPlaces) {
        const EnvironmentStrings::TPlace place = EnvironmentStrings::KnownPlace(*p.Id, p.Kind);
        if (place.Path.empty()) continue;
        if (!place.Reason.empty()) {
            if (leftOut) leftOut->push_back(place.Path + L"|" + place.Reason);
            continue;
        }
        folders.push_back(classlib::IncludeTrailingBackslash(place.Path));
    }
    return folders;
}

bool IsStartupValueSource(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    const std::wstring k = TrimKey(key);
    for (const auto& s : kSingleValueSources)
        if (s.Root == root && classlib::SameText(k, s.Key)) return classlib::SameText(valueName, s.Value);
    for (const auto& [r, runKey] : RunKeys(true))
        if (r == root && classlib::SameText(k, runKey)) return true;
    return false;
}

bool IsStartupFolderEntry(const std::wstring& folder, const std::wstring& linkName) {
    if (!IsPlainFileName(linkName) || folder.empty()) return false;
    const std::wstring f = classlib::IncludeTrailingBackslash(folder);
    for (const auto& startup : StartupFolders())
        if (classlib::SameText(f, startup)) return true;
    return false;
}

bool OpenStartupFolder(const std::wstring& folder, PathAtUse::THeld& out) {
    out.Close();
    if (folder.empty()) return false;
    for (const TStartupPlace& p : kStartupPlaces) {
        const EnvironmentStrings::TPlace place = EnvironmentStrings::KnownPlace(*p.Id, p.Kind);
        if (!place.Reason.empty() || !SameFolder(folder, place.Path)) continue;
        if (!ChangeDoor::OpenFolder(classlib::ExcludeTrailingBackslash(place.Path), {}, out).Done()) return false;
        // Held now: where it really is must be the folder itself, within its place (the user's below
        // the profile folder as it really is).
        const std::wstring final = out.FinalPath();
        const std::wstring within = PathAtUse::ResolvedPath(place.Within);
        const bool inPlace = p.Kind == EnvironmentStrings::TPlaceKind::User ? PathAtUse::IsInside(final, within)
                                                                            : SameFolder(final, within);
        if (SameFolder(final, PathAtUse::ResolvedPath(place.Path)) && !within.empty() && inPlace) return true;
        out.Close();
        return false;
    }
    return false;
}

std::wstring DefaultBackupFolder(const TMemIniFile* startupItemsIni) {
    if (!startupItemsIni || startupItemsIni->FileName().empty()) return {};
    return classlib::ExtractFilePath(startupItemsIni->FileName()) + L"StartupBackup\\";
}

std::wstring DefaultJournalFolder(const TMemIniFile* startupItemsIni) {
    if (!startupItemsIni || startupItemsIni->FileName().empty()) return {};
    return classlib::ExtractFilePath(startupItemsIni->FileName()) + L"StartupRecords\\";
}

bool MoveFromBackup(const std::wstring& backup, const std::wstring& backupFolder, const std::wstring& target,
                    const std::wstring& sha256) {
    if (backup.empty() || target.empty() || sha256.empty()) return false;
    if (!IsPlainFileName(classlib::ExtractFileName(backup))) return false;
    const std::wstring targetName = classlib::ExtractFileName(target);
    if (!IsPlainFileName(targetName)) return false;
    uOwnFolder::TOwnFolder own;
    if (!own.Open(backupFolder, false)) return false;
    // The startup folder it goes back into, held from the check to the move.
    PathAtUse::THeld startup;
    if (!OpenStartupFolder(classlib::ExtractFilePath(target), startup)) return false;
    // Opened once, on itself, in the backup folder; no one writes or deletes it from the check on.
    HANDLE file = own.OpenFile(backup, GENERIC_READ | DELETE, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    bool ok = uOwnFolder::ReadAll(file, bytes, kFileCap) &&
              classlib::SameText(classlib::Sha256HexOfBytes(bytes), sha256);
    Step("checked");
    // Never over an existing file; only between the two held folders.
    ok = ok && ChangeDoor::MoveInto(file, bytes, startup, targetName).Done();
    CloseHandle(file);
    return ok;
}

// ---- TStartupHelper --------------------------------------------------------------------------

void TStartupWorkThread::Execute() { owner_->RefreshWork(this); }

void (*TStartupHelper::StepHook)(const char* step) = nullptr;

TStartupHelper::TStartupHelper(TMemIniFile* startupItemsIni, TMemIniFile* historyIni, TMemIniFile* bootTimeIni)
    : HistoryIni(historyIni), StartupItemsIni(startupItemsIni), BootTimeIni(bootTimeIni), win10_(IsWin10OrLater()) {
    BackupFolder = DefaultBackupFolder(startupItemsIni);
    JournalFolder = DefaultJournalFolder(startupItemsIni);
}

TStartupHelper::~TStartupHelper() {
    if (worker_) worker_->Stop();
    worker_.reset();
}

TStartupItem* TStartupHelper::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Items[static_cast<size_t>(index)].get();
}

void TStartupHelper::Refresh() {
    if (busy_) return;
    busy_ = true;
    // Told first, on the caller's thread: whoever shows the records lets go of them before they are
    // freed, and the worker starts reading at once instead of waiting for that thread to be free.
    try {
        Fire(OnBegin, nullptr);
    } catch (...) {
    }
    if (!Threaded) {
        RefreshWork(nullptr);
        return;
    }
    if (worker_) worker_->WaitFor();   // ended already (not busy): join it before the next
    worker_ = std::make_unique<TStartupWorkThread>(this);
    worker_->Start();
}

void TStartupHelper::Fire(const TNotifyEvent& event, classlib::TThread* worker) {
    if (!event) return;
    if (worker)
        worker->Synchronize([this, &event] { event(this); });
    else
        event(this);
}

void TStartupHelper::RefreshWork(classlib::TThread* worker) {
    busy_ = true;
    try {
        Items.clear();
        TakeUpJournal(StartupItemsIni, HistoryIni, JournalFolder);
        ReadSingleValues();
        ReadRunKeys();
        ReadStartupFolders();
        ReadTasks();
        ReadBootTimes();
        ReadDisabledItems();
    } catch (...) {
        // A listing that fails part-way shows what it got.
    }
    try {
        Fire(OnEnd, worker);
    } catch (...) {
    }
    busy_ = false;
}

void TStartupHelper::ReadSingleValues() {
    for (const auto& s : kSingleValueSources) {
        std::wstring data;
        RegScanDefine::WowRegReadText(s.Root, s.Key, s.Value, true, data);
        if (classlib::Trim(data).empty()) continue;
        auto item = std::make_unique<TStartupItem>();
        item->Kind = kKindRegistry;
        item->Reg = {s.Root, s.Key, s.Value, data, RegPathCheck::ExtractCommandFile(data),
                     RegStartupValueType(s.Root, s.Key, s.Value) == REG_EXPAND_SZ ? DWORD(REG_EXPAND_SZ) : DWORD(REG_SZ)};
        item->Name = classlib::ExtractFileName(item->Reg.FilePath.empty() ? data : item->Reg.FilePath);
        UServicesFun::TFileInfo info;
        if (UServicesFun::GetFileInfo(item->Reg.FilePath, info, L"")) {
            item->Description = info.FileDescription;
            item->Company = info.CompanyName;
        }
        item->Level = 0;   // the rating record stays cleared for these sources
        Items.push_back(std::move(item));
    }
}

void TStartupHelper::ReadRunKeys() {
    const bool win64 = RegScanDefine::Is64BitWindows();
    for (const auto& [root, key] : RunKeys(win64)) {
        classlib::TStringList names;
        if (!RegScanDefine::WowRegGetValueNames(root, key, names, true, true)) continue;
        const bool wowKey = classlib::ContainsText(key, L"wow6432node");
        for (int i = 0; i < names.Count(); ++i) {
            std::wstring data;
            RegScanDefine::WowRegReadText(root, key, names[i], true, data);
            if (classlib::Trim(data).empty()) continue;
            auto item = std::make_unique<TStartupItem>();
            item->Name = names[i];
            item->Kind = kKindRegistry;
            item->Reg = {root, key, names[i], data, RegPathCheck::ExtractCommandFile(data),
                         RegStartupValueType(root, key, names[i]) == REG_EXPAND_SZ ? DWORD(REG_EXPAND_SZ) : DWORD(REG_SZ)};
            // A 64-bit program named through %ProgramFiles% lives in the 64-bit folder.
            if (win64 && !wowKey && classlib::ContainsText(data, L"%programfiles%"))
                item->Reg.FilePath = classlib::StringReplace(item->Reg.FilePath, L" (x86)", L"", true, true);
            ReadVersionTexts(item->Reg.FilePath, *item);
            item->Level = TitleLevel(item->Name);
            FillItemRating(*item, item->Reg.FilePath);
            Items.push_back(std::move(item));
        }
    }
}

void TStartupHelper::ReadStartupFolders() {
    LeftOutPlaces.clear();
    for (const std::wstring& folder : StartupFolders(&LeftOutPlaces)) {
        // Listed only where it really is a startup folder (held while it is listed).
        PathAtUse::THeld held;
        if (!OpenStartupFolder(folder, held)) continue;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((folder + L"*.*").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            const std::wstring fileName = fd.cFileName;
            auto item = std::make_unique<TStartupItem>();
            item->Name = WithoutExtension(fileName);
            item->Kind = kKindFolder;
            item->Link.LinkName = fileName;
            item->Link.Path = folder;
            if (IsShortcutName(fileName)) {
                try {
                    TShellLink link;
                    ReadShortcut(folder + fileName, link);
                    if (link.Path.empty() || !RegPathCheck::FileExistsWow(link.Path)) continue;
                    item->Link.FileName = link.Path;
                    item->Link.Par = link.Arguments;
                    ReadVersionTexts(RegPathCheck::ExtractCommandFile(link.Path), *item);
                    item->Level = TitleLevel(item->Name);
                } catch (...) {
                    continue;   // a shortcut that cannot be read is skipped
                }
            } else {
                item->Link.FileName = folder + fileName;
                ReadVersionTexts(item->Link.FileName, *item);
                item->Level = 0;
            }
            FillItemRating(*item, item->Link.FileName);
            Items.push_back(std::move(item));
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
}

void TStartupHelper::ReadTasks() {
    auto add = [this](const std::wstring& name, const std::wstring& program, const std::wstring& args, bool enabled,
                      const std::wstring& description) {
        auto item = std::make_unique<TStartupItem>();
        item->Name = name;
        item->Kind = kKindTask;
        item->Task.TaskName = name;
        item->Task.FileName = program;
        item->Task.Par = args;
        // A task that stands switched off is turned on again where it is.
        item->Task.DisabledInPlace = !enabled;
        item->Enabled = enabled;
        ReadVersionTexts(program, *item);
        if (!description.empty()) item->Description = description;
        item->Level = TitleLevel(name);
        FillItemRating(*item, program);
        Items.push_back(std::move(item));
    };
    if (win10_) {
        auto& backend = TaskSchedulerSeam::Backend();
        std::vector<TaskSchedulerSeam::TTaskInfo> tasks;
        if (!backend.Connect() || !backend.GetTasks(L"\\", false, tasks)) return;
        for (const auto& t : tasks) {
            if (t.FirstTriggerType != kTaskTriggerBoot && t.FirstTriggerType != UTaskFunEx::kTriggerLogon) continue;
            std::wstring program, args;
            for (const auto& a : t.Actions)
                if (a.Type == 0) {
                    program = a.Path;
                    args = a.Arguments;
                }
            add(t.Name, program, args, t.Enabled, t.Description);
        }
        return;
    }
    std::vector<std::wstring> names;
    if (!UTaskFun1::EnumLegacyTaskNames(names)) return;
    for (std::wstring name : names) {
        if (classlib::SameText(classlib::ExtractFileExt(name), L".job")) name = WithoutExtension(name);
        UTaskFun1::TLegacyTask task = UTaskFun1::ActivateLegacyTask(name);
        if (!task) continue;
        WORD count = 0;
        bool startup = false;
        if (SUCCEEDED(task->GetTriggerCount(&count)))
            for (WORD i = 0; i < count && !startup; ++i) {
                ITaskTrigger* trigger = nullptr;
                if (FAILED(task->GetTrigger(i, &trigger)) || !trigger) continue;
                TASK_TRIGGER t{};
                t.cbTriggerSize = sizeof t;
                if (SUCCEEDED(trigger->GetTrigger(&t)))
                    startup = t.TriggerType == TASK_EVENT_TRIGGER_AT_SYSTEMSTART ||
                              t.TriggerType == TASK_EVENT_TRIGGER_AT_LOGON;
                trigger->Release();
            }
        if (!startup) continue;
        LPWSTR app = nullptr, params = nullptr, comment = nullptr;
        std::wstring program, args, description;
        if (SUCCEEDED(task->GetApplicationName(&app)) && app) program = app;
        if (SUCCEEDED(task->GetParameters(&params)) && params) args = params;
        if (SUCCEEDED(task->GetComment(&comment)) && comment) description = comment;
        CoTaskMemFree(app);
        CoTaskMemFree(params);
        CoTaskMemFree(comment);
        DWORD flags = 0;
        const bool enabled = FAILED(task->GetFlags(&flags)) || (flags & TASK_FLAG_DISABLED) == 0;
        add(name, program, args, enabled, description);
    }
}

void TStartupHelper::ReadBootTimes() {
    for (auto& item : Items) {
        item->BootTime = kBootTimeUnknown;
        if (!BootTimeIni) continue;
        // A program without a measurement shows as unknown, never with a made-up figure.
        std::int64_t ms = 0;
        if (UServicesHelper::TryReadBootTimeValue(*BootTimeIni, classlib::ExtractFileName(ProgramOf(*item)), ms))
            item->BootTime = ms;
    }
}

void TStartupHelper::ReadDisabledItems() {
    if (!StartupItemsIni) return;
    classlib::TStringList sections;
    StartupItemsIni->ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        const std::wstring& section = sections[i];
        const std::wstring type = StartupItemsIni->ReadString(section, L"Type", L"");
        // Put back already (a stop came before the record went): the item is listed as it stands,
        // and its record goes from the store and the history.
        if (PutBackAsRecorded(*StartupItemsIni, section)) {
            for (TMemIniFile* ini : {StartupItemsIni, HistoryIni})
                if (ini) {
                    EraseSameKind(*ini, section, type);
                    SaveIfNamed(ini);
                }
            uChangeRecords::RetireRecord(section);
            continue;
        }
        auto item = std::make_unique<TStartupItem>();
        item->Name = RecordName(*StartupItemsIni, section);
        item->Record = section;
        item->NeedsConfirmation = uChangeRecords::AwaitsConfirmation(*StartupItemsIni, section);
        item->Enabled = false;
        item->BootTime = kBootTimeUnknown;
        if (classlib::SameText(type, L"Reg")) {
            item->Kind = kKindRegistry;
            ReadRegKeys(*StartupItemsIni, section, item->Reg);
            if (!StartupItemsIni->ValueExists(section, L"Value")) item->Reg.ValueName = item->Name;
            if (item->Reg.Data.empty()) continue;
        } else if (classlib::SameText(type, L"File")) {
            item->Kind = kKindFolder;
            ReadLinkKeys(*StartupItemsIni, section, item->Link);
            if (item->Link.FileName.empty() || item->Link.LinkName.empty()) continue;
        } else if (classlib::SameText(type, L"Task")) {
            item->Kind = kKindTask;
            ReadTaskKeys(*StartupItemsIni, section, item->Task);
            if (item->Task.TaskName.empty()) continue;
            if (item->Task.DisabledInPlace) {
                // The task is still in the scheduler and listed from there: the record joins it.
                for (auto& listed : Items)
                    if (listed->Kind == kKindTask && listed->Record.empty() &&
                        classlib::SameText(listed->Task.TaskName, item->Task.TaskName)) {
                        listed->Record = section;
                        listed->NeedsConfirmation = item->NeedsConfirmation;
                    }
                continue;
            }
            if (item->Task.FileName.empty() && item->Task.Xml.empty()) continue;
        } else {
            continue;
        }
        const std::wstring program = ProgramOf(*item);
        ReadVersionTexts(program, *item);
        item->Level = item->Kind == kKindFolder && !IsShortcutName(item->Link.LinkName) ? 0 : TitleLevel(item->Name);
        FillItemRating(*item, program);
        Items.push_back(std::move(item));
    }
}

bool TStartupHelper::RestoreState(TStartupItem& item) {
    LastFailure = rfFailed;
    // What goes back from a record must be this program's record, whatever place it names.
    if (!item.Record.empty() && !(StartupItemsIni && uChangeRecords::SectionSealed(*StartupItemsIni, item.Record))) {
        LastFailure = rfUnverified;
        return false;
    }
    // The place and the content are those of the sealed record as it stands.
    if (!item.Record.empty()) {
        TMemIniFile& ini = *StartupItemsIni;
        if (item.Kind == kKindRegistry) ReadRegKeys(ini, item.Record, item.Reg);
        if (item.Kind == kKindFolder) ReadLinkKeys(ini, item.Record, item.Link);
        if (item.Kind == kKindTask) ReadTaskKeys(ini, item.Record, item.Task);
    }
    switch (item.Kind) {
    case kKindRegistry:
        return RestoreRegValue(item.Reg, LastFailure);
    case kKindFolder:
        if (!RestoreFolderEntryChecked(item.Link, BackupFolder, LastFailure)) return false;
        item.Link.Backup.clear();
        return true;
    case kKindTask:
        return PutBackTask(win10_, item.Task, LastFailure);
    default:
        return false;
    }
}

bool TStartupHelper::TakeOut(TStartupItem& item, bool toHistoryOnly) {
    LastFailure = rfFailed;
    const TRegData regBefore = item.Reg;
    const TFileLnkInfo linkBefore = item.Link;
    const TScheduleTaskInfo taskBefore = item.Task;
    auto undo = [&] {
        item.Reg = regBefore;
        item.Link = linkBefore;
        item.Task = taskBefore;
    };
    // A startup-folder file is opened once, held without write or delete sharing, and its bytes
    // hashed into the record: what goes to the backup folder is that very file.
    uOwnFolder::TOwnFolder backupFolder;
    PathAtUse::THeld startupFolder, held;
    std::string fileBytes;
    // What the record keeps, read now.
    switch (item.Kind) {
    case kKindRegistry: {
        DWORD type = REG_NONE;
        std::string bytes;
        if (!ReadStartupBytes(item.Reg.Root, item.Reg.Key, item.Reg.ValueName, type, bytes)) return false;
        item.Reg.Bytes = bytes;
        item.Reg.ValueType = type;
        item.Reg.Data = TextOfBytes(bytes);
        break;
    }
    case kKindFolder: {
        if (!IsStartupFolderEntry(item.Link.Path, item.Link.LinkName)) return false;
        // The backup's name is chosen (and recorded) before the file moves there.
        if (BackupFolder.empty() || !backupFolder.Open(BackupFolder, true)) return false;
        // The startup folder opened on itself and held; the file opened directly in it.
        if (!OpenStartupFolder(item.Link.Path, startupFolder)) return false;
        if (!ChangeDoor::OpenFileInFolder(startupFolder, item.Link.LinkName, GENERIC_READ | DELETE, FILE_SHARE_READ, held)
                 .Done() ||
            !uOwnFolder::ReadAll(held.Handle(), fileBytes, kFileCap))
            return false;
        const std::wstring folder = classlib::IncludeTrailingBackslash(BackupFolder);
        const std::wstring stem = WithoutExtension(item.Link.LinkName), ext = classlib::ExtractFileExt(item.Link.LinkName);
        std::wstring backup;
        for (int n = 0; n < 1000 && backup.empty(); ++n) {
            const std::wstring candidate =
                folder + (n == 0 ? item.Link.LinkName : stem + L" (" + std::to_wstring(n) + L")" + ext);
            if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) backup = candidate;
        }
        if (backup.empty()) return false;
        item.Link.Backup = backup;
        item.Link.BackupSha256 = classlib::Sha256HexOfBytes(fileBytes);
        if (item.Link.BackupSha256.empty()) {
            undo();
            return false;
        }
        break;
    }
    case kKindTask:
        if (!(item.Task.DisabledInPlace && !item.Enabled)) PlanTaskTakeOut(item.Task);
        break;
    default:
        return false;
    }
    TMemIniFile rec;
    const std::wstring s = RecordKey(item);
    try {
        BuildRecord(rec, s, item, toHistoryOnly ? L"History" : L"Store");
    } catch (...) {
        undo();
        return false;
    }
    // Every record is sealed: only a record this program wrote is ever followed.
    std::wstring journalFile;
    if (uChangeRecords::SealSection(rec, s))
        journalFile = uChangeRecords::TJournal(JournalFolder).Write(uChangeRecords::SectionText(rec, s));
    if (journalFile.empty()) {
        // No record, no change.
        undo();
        LastFailure = rfNoRecord;
        return false;
    }
    Step("recorded");
    bool changed = false;
    switch (item.Kind) {
    case kKindRegistry:
        // Only the value that was recorded goes: one written meanwhile is left as it is.
        changed = DeleteValueIfUnchanged(item.Reg);
        if (!changed) LastFailure = rfChanged;
        break;
    case kKindFolder:
        // Never over an existing file; the file itself (a shortcut with all it holds) is kept.
        changed = ChangeDoor::MoveInto(held.Handle(), fileBytes, backupFolder.Held(),
                                       classlib::ExtractFileName(item.Link.Backup))
                      .Done();
        break;
    default:
        changed = TakeOutTask(win10_, item.Task);
        break;
    }
    if (!changed) {
        uChangeRecords::TJournal::Remove(journalFile);
        undo();
        return false;
    }
    Step("changed");
    CommitRecord(StartupItemsIni, HistoryIni, rec, s, item.Record, journalFile);
    LastFailure = rfNone;
    return true;
}

void TStartupHelper::EraseRecords(const TStartupItem& item) {
    for (TMemIniFile* ini : {StartupItemsIni, HistoryIni}) {
        if (!ini) continue;
        ini->EraseSection(RecordKey(item));
        if (!item.Record.empty() && !classlib::SameText(item.Record, RecordKey(item)))
            EraseSameKind(*ini, item.Record, TypeText(item.Kind));
        SaveIfNamed(ini);
    }
}

uChangeRecords::TPutBack TStartupHelper::PutBackOf(const TStartupItem& item) const {
    // From the record as a switch-on reads it (see RestoreState).
    TStartupItem read = item;
    if (!item.Record.empty() && StartupItemsIni) {
        if (item.Kind == kKindRegistry) ReadRegKeys(*StartupItemsIni, item.Record, read.Reg);
        if (item.Kind == kKindFolder) ReadLinkKeys(*StartupItemsIni, item.Record, read.Link);
        if (item.Kind == kKindTask) ReadTaskKeys(*StartupItemsIni, item.Record, read.Task);
    }
    switch (item.Kind) {
    case kKindRegistry: return PutBackOfValue(read.Reg);
    case kKindFolder: return PutBackOfFile(read.Link, BackupFolder);
    default: return PutBackOfTask(read.Task, win10_);
    }
}

bool TStartupHelper::ConfirmItem(TStartupItem* item, const uChangeRecords::TPutBack& shown) {
    if (!item || busy_ || !StartupItemsIni || !item->NeedsConfirmation || item->Record.empty()) return false;
    if (std::none_of(Items.begin(), Items.end(), [item](const auto& p) { return p.get() == item; })) return false;
    // Only what the user was shown: a record (or the file it names) changed since is not confirmed.
    if (!(PutBackOf(*item) == shown)) return false;
    if (!uChangeRecords::ConfirmRecord(*StartupItemsIni, item->Record)) return false;
    item->NeedsConfirmation = false;
    return true;
}

bool TStartupHelper::SetItemState(TStartupItem* item, bool disable, bool del) {
    if (!item) return false;
    LastFailure = rfNone;
    auto it = std::find_if(Items.begin(), Items.end(), [item](const auto& p) { return p.get() == item; });
    if (del) {
        if (item->Enabled) {
            // An active item goes out recorded in the history, so it can be put back from there.
            if (!TakeOut(*item, true)) return false;
        } else if (StartupItemsIni) {
            // A disabled one is out of the system already: only its entry in the store goes.
            StartupItemsIni->EraseSection(RecordKey(*item));
            if (!classlib::SameText(item->Record, RecordKey(*item)))
                EraseSameKind(*StartupItemsIni, item->Record, TypeText(item->Kind));
            SaveIfNamed(StartupItemsIni);
        }
        item->Enabled = false;
        if (it != Items.end()) {
            removed_ = std::move(*it);
            Items.erase(it);
        }
        return true;
    }
    if (disable) {
        if (!TakeOut(*item, false)) return false;
        item->Enabled = false;
        item->Record = RecordKey(*item);
        return true;
    }
    if (!RestoreState(*item)) {
        if (LastFailure == rfNone) LastFailure = rfFailed;
        return false;
    }
    item->Enabled = true;
    EraseRecords(*item);
    // Followed and gone: a copy of it put back later is never followed again.
    uChangeRecords::RetireRecord(RecordKey(*item));
    if (!item->Record.empty()) uChangeRecords::RetireRecord(item->Record);
    item->Record.clear();
    return true;
}

// ---- Journal ------------------------------------------------------------------------------------

void TakeUpJournal(TMemIniFile* startupItemsIni, TMemIniFile* historyIni, const std::wstring& journalFolder) {
    for (TMemIniFile* ini : {startupItemsIni, historyIni})
        if (ini) uChangeRecords::RemoveAbandonedTemps(ini->FileName());
    if (journalFolder.empty()) return;
    const bool win10 = IsWin10OrLater();
    for (const std::wstring& file : uChangeRecords::TJournal(journalFolder).Files()) {
        std::wstring text;
        if (!uChangeRecords::TJournal::Read(file, text)) continue;
        TMemIniFile rec;
        classlib::TStringList sections;
        try {
            rec.SetText(text);
            rec.ReadSections(sections);
        } catch (...) {
            sections.Clear();
        }
        const std::wstring s = sections.Count() == 1 ? sections[0] : std::wstring();
        if (s.empty() || rec.ReadString(s, L"End", L"") != L"1") {
            // Cut short while it was written: its change was never made.
            uChangeRecords::TJournal::Remove(file);
            continue;
        }
        bool inPlace = true;
        try {
            switch (KindOfType(rec.ReadString(s, L"Type", L""))) {
            case kKindRegistry: {
                TRegData reg;
                ReadRegKeys(rec, s, reg);
                inPlace = RegStartupValueExists(reg.Root, reg.Key, reg.ValueName);
                break;
            }
            case kKindFolder: {
                TFileLnkInfo link;
                ReadLinkKeys(rec, s, link);
                inPlace = GetFileAttributesW((link.Path + link.LinkName).c_str()) != INVALID_FILE_ATTRIBUTES;
                break;
            }
            case kKindTask: {
                TScheduleTaskInfo task;
                ReadTaskKeys(rec, s, task);
                inPlace = TaskInPlace(win10, task);
                break;
            }
            default:
                inPlace = true;
                break;
            }
        } catch (...) {
            continue;   // decided on a later start
        }
        if (inPlace) {
            // The change never happened: the item is where it was.
            uChangeRecords::TJournal::Remove(file);
            continue;
        }
        CommitRecord(startupItemsIni, historyIni, rec, s, L"", file);
    }
}

// ---- THistoryHelper --------------------------------------------------------------------------

THistoryHelper::THistoryHelper(TMemIniFile* historyIni, TMemIniFile* startupItemsIni)
    : HistoryIni(historyIni), StartupItemsIni(startupItemsIni) {
    BackupFolder = DefaultBackupFolder(startupItemsIni);
    JournalFolder = DefaultJournalFolder(startupItemsIni);
}

THistoryItem* THistoryHelper::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Items[static_cast<size_t>(index)].get();
}

void THistoryHelper::Load() {
    if (!HistoryIni) return;
    busy_ = true;
    if (OnBegin) OnBegin(this);
    Items.clear();
    TakeUpJournal(StartupItemsIni, HistoryIni, JournalFolder);
    classlib::TStringList sections;
    HistoryIni->ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i) {
        const std::wstring section = sections[i];
        if (classlib::Trim(section).empty()) continue;
        const TMemIniFile& ini = *HistoryIni;
        const std::wstring type = ini.ReadString(section, L"Type", L"Service");
        auto entry = std::make_unique<THistoryItem>();
        entry->Record = section;
        const std::wstring servicePrefix = ServiceRecordKey(L"");
        entry->Name = classlib::SameText(type, L"Service") && section.size() > servicePrefix.size() &&
                              classlib::SameText(section.substr(0, servicePrefix.size()), servicePrefix)
                          ? uChangeRecords::DecodeText(section.substr(servicePrefix.size()))
                          : RecordName(ini, section);
        bool keep = false;
        if (classlib::SameText(type, L"Service")) {
            const std::wstring& service = entry->Name;
            const int start = UServicesFun::GetServiceStartType(service);
            keep = UServicesFun::GetServiceState(service) != 0 &&
                   (start == SERVICE_DISABLED || start == SERVICE_DEMAND_START);
            // This program's record holds the start type the service had: a service that has it
            // now (a disable stopped before the change, or set back since) has nothing to put back.
            if (keep && uChangeRecords::SectionSealed(ini, section) &&
                UServicesHelper::RecordedStartType(HistoryIni, service) == start)
                keep = false;
            if (keep) {
                entry->IsService = true;
                entry->DisplayName = Field(ini, section, L"DisplayName", L"");
                entry->Description = UServicesFun::GetServiceDescription(service);
                entry->Company = UServicesFun::GetFileCompany(UServicesFun::GetServiceImagePath(service));
            }
        } else if (classlib::SameText(type, L"Reg")) {
            keep = ini.ValueExists(section, L"RootKey") && ini.ValueExists(section, L"Key") &&
                   ini.ValueExists(section, L"Value") && ini.ValueExists(section, L"Data");
            if (keep) {
                entry->Kind = kKindRegistry;
                ReadRegKeys(ini, section, entry->Reg);
                UServicesFun::TFileInfo info;
                if (UServicesFun::GetFileInfo(entry->Reg.FilePath, info, L"")) {
                    entry->Description = info.FileDescription;
                    entry->Company = info.CompanyName;
                }
            }
        } else if (classlib::SameText(type, L"File")) {
            entry->Kind = kKindFolder;
            ReadLinkKeys(ini, section, entry->Link);
            keep = !(ini.ValueExists(section, L"FileName") && !ini.ValueExists(section, L"LinkName"));
        } else if (classlib::SameText(type, L"Task")) {
            entry->Kind = kKindTask;
            keep = ini.ValueExists(section, L"TaskName") &&
                   (ini.ValueExists(section, L"FileName") || ini.ValueExists(section, L"TaskXml") ||
                    ini.ReadBool(section, L"TaskDisabled", false));
            ReadTaskKeys(ini, section, entry->Task);
        }
        // Put back already (a stop came before the record went): nothing to offer.
        if (keep && !classlib::SameText(type, L"Service") && PutBackAsRecorded(ini, section)) keep = false;
        if (!keep) {
            HistoryIni->EraseSection(section);
            continue;
        }
        entry->OptDate = ini.ReadDateTime(section, L"OptDate", classlib::Date());
        entry->NeedsConfirmation = uChangeRecords::AwaitsConfirmation(ini, section);
        Items.push_back(std::move(entry));
    }
    if (OnEnd) OnEnd(this);
    busy_ = false;
}

uChangeRecords::TPutBack THistoryHelper::PutBackOf(const THistoryItem& entry) const {
    if (entry.IsService) return PutBackOfService(*HistoryIni, entry.Record, entry.Name);
    switch (entry.Kind) {
    case kKindRegistry: return PutBackOfValue(entry.Reg);
    case kKindFolder: return PutBackOfFile(entry.Link, BackupFolder);
    default: {
        // The task's keys as a restore reads them (see RestoreItem).
        TScheduleTaskInfo task = entry.Task;
        if (HistoryIni && !entry.Record.empty()) ReadTaskKeys(*HistoryIni, entry.Record, task);
        return PutBackOfTask(task, IsWin10OrLater());
    }
    }
}

bool THistoryHelper::ConfirmItem(THistoryItem* entry, const uChangeRecords::TPutBack& shown) {
    if (!entry || busy_ || !HistoryIni || !entry->NeedsConfirmation) return false;
    if (std::none_of(Items.begin(), Items.end(), [entry](const auto& p) { return p.get() == entry; })) return false;
    // Only what the user was shown: a record (or the file it names) changed since is not confirmed.
    if (!(PutBackOf(*entry) == shown)) return false;
    if (!uChangeRecords::ConfirmRecord(*HistoryIni, entry->Record)) return false;
    entry->NeedsConfirmation = false;
    return true;
}

bool THistoryHelper::RestoreItem(THistoryItem* entry) {
    if (!entry || busy_) return false;
    auto it = std::find_if(Items.begin(), Items.end(), [entry](const auto& p) { return p.get() == entry; });
    if (it == Items.end()) return false;
    busy_ = true;
    bool ok = false;
    LastFailure = rfFailed;
    try {
        if (!uChangeRecords::SectionSealed(*HistoryIni, entry->Record)) {
            // Only this program's own records put anything back (services included).
            LastFailure = rfUnverified;
            ok = false;
        } else if (entry->IsService && UServicesHelper::ChangedSinceDisabled(HistoryIni, entry->Name)) {
            // Set otherwise since it was disabled: that start type stays, and so does the record.
            LastFailure = rfChanged;
        } else if (entry->IsService) {
            // The start type the service had before it was disabled, as the services engine recorded it.
            ok = UServicesHelper::RestoreServiceStartType(HistoryIni, entry->Name, entry->Description);
            if (ok) LastFailure = rfNone;
        } else if (entry->Kind == kKindRegistry) {
            ok = RestoreRegValue(entry->Reg, LastFailure);
        } else if (entry->Kind == kKindFolder) {
            ok = RestoreFolderEntryChecked(entry->Link, BackupFolder, LastFailure);
        } else {
            // The task's keys as the sealed record holds them now (a confirmed one is followed no
            // further than the user's own rights).
            ReadTaskKeys(*HistoryIni, entry->Record, entry->Task);
            ok = PutBackTask(IsWin10OrLater(), entry->Task, LastFailure);
        }
    } catch (...) {
        ok = false;
    }
    if (!ok && LastFailure == rfNone) LastFailure = rfFailed;
    // A restore that failed keeps its entry, so it can be tried again.
    if (ok) {
        const std::wstring section = entry->Record.empty() ? entry->Name : entry->Record;
        const std::wstring type = entry->IsService ? L"Service" : TypeText(entry->Kind);
        // Only the record of this kind: a same-named record of another kind stays.
        for (TMemIniFile* ini : {HistoryIni, StartupItemsIni}) {
            if (!ini) continue;
            EraseSameKind(*ini, section, type);
            SaveIfNamed(ini);
        }
        // Followed and gone: a copy of it put back later is never followed again.
        uChangeRecords::RetireRecord(section);
        Items.erase(it);
    }
    busy_ = false;
    return ok;
}

}  // namespace uStartupHelper
