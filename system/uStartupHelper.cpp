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
constexpr const wchar_t* kShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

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

bool DeleteLegacyTaskOk(const std::wstring& name) { return UTaskFun1::DeleteLegacyTask(name) == S_OK; }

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

// Takes a task out of the startup: with its whole definition kept in the item and the task deleted
// when the scheduler gives the definition back, else switched off where it stands.
bool TakeOutTask(bool win10, TScheduleTaskInfo& task) {
    if (!win10) return DeleteLegacyTaskOk(task.TaskName);
    if (task.DisabledInPlace) {
        bool enabled = true;
        return TaskExists2(task.TaskName, &enabled) && !enabled;
    }
    auto& backend = TaskSchedulerSeam::Backend();
    std::wstring xml;
    bool haveXml = false;
    try {
        haveXml = backend.Connect() && backend.GetTaskXml(kRootFolder, task.TaskName, xml) && !xml.empty();
    } catch (...) {
        haveXml = false;
    }
    if (haveXml) {
        try {
            backend.DeleteTask(kRootFolder, task.TaskName);
        } catch (...) {
            return false;
        }
        task.Xml = xml;
        task.DisabledInPlace = false;
        return true;
    }
    if (!SetTaskEnabledChecked(task.TaskName, false)) return false;
    task.Xml.clear();
    task.DisabledInPlace = true;
    return true;
}

bool LegacyTaskExists(const std::wstring& name) { return static_cast<bool>(UTaskFun1::ActivateLegacyTask(name)); }

// Puts a task back as it was taken out. A task of that name that exists now is never replaced.
bool PutBackTask(bool win10, TScheduleTaskInfo& task, TRestoreFailure& failure) {
    failure = rfFailed;
    try {
        if (!win10) {
            if (LegacyTaskExists(task.TaskName)) {
                failure = rfExists;
                return false;
            }
            if (!CreateLogonTask1(task.TaskName, task.FileName, task.Par)) return false;
            failure = rfNone;
            return true;
        }
        if (task.DisabledInPlace) {
            if (!SetTaskEnabledChecked(task.TaskName, true)) return false;
            task.DisabledInPlace = false;
            failure = rfNone;
            return true;
        }
        if (TaskExists2(task.TaskName)) {
            failure = rfExists;
            return false;
        }
        bool ok = false;
        if (!task.Xml.empty()) {
            auto& backend = TaskSchedulerSeam::Backend();
            ok = backend.Connect() && backend.CreateTaskFromXml(kRootFolder, task.TaskName, task.Xml);
        } else {
            // A record of an earlier version holds the program and its arguments only.
            ok = CreateLogonTask2(task.TaskName, task.FileName, task.Par);
        }
        if (!ok) return false;
        task.Xml.clear();
        failure = rfNone;
        return true;
    } catch (...) {
        return false;
    }
}

// A shortcut is made again only where nothing is: an entry of that name is never overwritten.
bool RecreateShortcut(const TFileLnkInfo& link) {
    const std::wstring path = link.Path + link.LinkName;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    return CreateShortcut(link.FileName, link.Par, path);
}

// Puts a startup-folder entry back: a shortcut is made again, any other file comes back from its
// backup. Only into a startup folder, under a plain file name.
bool RestoreFolderEntry(const TFileLnkInfo& link, const std::wstring& backupFolder) {
    if (!IsStartupFolderEntry(link.Path, link.LinkName)) return false;
    if (IsShortcutName(link.LinkName)) return RecreateShortcut(link);
    return MoveFromBackup(link.Backup, backupFolder, link.Path + link.LinkName);
}

// Writes a value back with its own type; a value of that name that exists now is left alone.
bool RestoreRegValue(const TRegData& reg, TRestoreFailure& failure) {
    failure = rfFailed;
    if (!IsStartupValueSource(reg.Root, reg.Key, reg.ValueName)) return false;
    if (RegStartupValueExists(reg.Root, reg.Key, reg.ValueName)) {
        failure = rfExists;
        return false;
    }
    const DWORD type = reg.ValueType == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
    if (!RegWriteStartupValue(reg.Root, reg.Key, reg.ValueName, reg.Data, type)) return false;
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
    if (!RestoreFolderEntry(link, backupFolder)) return false;
    failure = rfNone;
    return true;
}

constexpr const wchar_t* kRecordSep = L"|";

void ReadLinkKeys(const TMemIniFile& ini, const std::wstring& section, TFileLnkInfo& link) {
    link.LinkName = ini.ReadString(section, L"LinkName", L"");
    link.FileName = ini.ReadString(section, L"FileName", L"");
    link.Par = ini.ReadString(section, L"Par", L"");
    link.Path = ini.ReadString(section, L"Path", L"");
    link.Backup = ini.ReadString(section, L"Backup", L"");
}

void ReadTaskKeys(const TMemIniFile& ini, const std::wstring& section, TScheduleTaskInfo& task) {
    task.TaskName = ini.ReadString(section, L"TaskName", L"");
    task.FileName = ini.ReadString(section, L"FileName", L"");
    task.Par = ini.ReadString(section, L"Par", L"");
    task.Xml = DecodeRecordText(ini.ReadString(section, L"TaskXml", L""));
    task.DisabledInPlace = ini.ReadBool(section, L"TaskDisabled", false);
}

void ReadRegKeys(const TMemIniFile& ini, const std::wstring& section, TRegData& reg) {
    reg.Root = RegScanDefine::NameToRootKey(ini.ReadString(section, L"RootKey", L"HKEY_LOCAL_MACHINE"));
    reg.Key = ini.ReadString(section, L"Key", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    reg.ValueName = ini.ReadString(section, L"Value", section);
    reg.Data = ini.ReadString(section, L"Data", L"");
    reg.FilePath = ini.ReadString(section, L"AppName", L"");
    reg.ValueType = ini.ReadInteger(section, L"ValueType", REG_SZ) == REG_EXPAND_SZ ? REG_EXPAND_SZ : REG_SZ;
}

// The item's name of a record: its "Name" key, else (a record of an earlier version) the section.
std::wstring RecordName(const TMemIniFile& ini, const std::wstring& section) {
    return ini.ReadString(section, L"Name", section);
}

void SaveIniFile(TMemIniFile* ini) { PublicFuns::SaveIniUnlessLocked(ini); }

}  // namespace

// ---- Routines ------------------------------------------------------------------------------

std::wstring RecordKey(const TStartupItem& item) {
    const std::wstring sep = kRecordSep;
    switch (item.Kind) {
    case kKindRegistry:
        return L"Reg" + sep + RegScanDefine::RootKeyName(item.Reg.Root) + sep + TrimKey(item.Reg.Key) + sep +
               item.Reg.ValueName;
    case kKindFolder:
        return L"File" + sep + classlib::IncludeTrailingBackslash(item.Link.Path) + item.Link.LinkName;
    default:
        return L"Task" + sep + item.Task.TaskName;
    }
}

std::wstring ServiceRecordKey(const std::wstring& serviceName) { return std::wstring(L"Service") + kRecordSep + serviceName; }

bool IsOwnTrayTask(const std::wstring& taskName) {
    const auto& n = ProductNames::Names();
    return classlib::SameText(taskName, n.TrayTaskName) || classlib::SameText(taskName, n.TrayTaskJob);
}

std::wstring EncodeRecordText(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'%') out += L"%25";
        else if (c == L'\r') out += L"%0D";
        else if (c == L'\n') out += L"%0A";
        else out += c;
    }
    return out;
}

std::wstring DecodeRecordText(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size()) {
            const std::wstring code = text.substr(i + 1, 2);
            if (code == L"25") { out += L'%'; i += 2; continue; }
            if (code == L"0D") { out += L'\r'; i += 2; continue; }
            if (code == L"0A") { out += L'\n'; i += 2; continue; }
        }
        out += text[i];
    }
    return out;
}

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

bool RegDeleteStartupValue(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS), &k) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegDeleteValueW(k, valueName.c_str());
    RegCloseKey(k);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool RegWriteStartupValue(HKEY root, const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& data, DWORD type) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS), nullptr,
                        &k, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(k, valueName.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return rc == ERROR_SUCCESS;
}

bool CreateShortcut(const std::wstring& target, const std::wstring& arguments, const std::wstring& linkPath) {
    TComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        !link)
        return false;
    bool ok = SUCCEEDED(link->SetPath(target.c_str()));
    if (ok && !arguments.empty()) ok = SUCCEEDED(link->SetArguments(arguments.c_str()));
    if (ok) link->SetWorkingDirectory(classlib::ExtractFileDir(target).c_str());
    IPersistFile* file = nullptr;
    if (ok && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
        ok = SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
        file->Release();
    } else {
        ok = false;
    }
    link->Release();
    return ok;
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
    return UTaskFunEx::CreateScheduledTask(name, L"", program, arguments, UTaskFunEx::kTriggerLogon, L"", 0, 0,
                                           classlib::Now(), kTaskAuthor, L"\\");
}

bool IsOwnProductName(const std::wstring& name) {
    const auto& n = ProductNames::Names();
    for (const wchar_t* title : {n.AppTitle, n.FullTitle, n.TrayTitle, n.NoticeAppTitle, n.NoticeTitle})
        if (classlib::ContainsText(name, title)) return true;
    return false;
}

bool IsWin10OrLater() { return classlib::OsFacts().RealVersion().Major > 9; }

std::wstring RatingIdOf(const std::wstring& programName) { return classlib::Md5Hex(programName + kRatingWord); }

void FillSoftRateInfo(TSoftRateInfo& rating, const std::wstring& programPath, const std::wstring& programName,
                      const std::wstring& description, const std::wstring& version, std::int32_t kindMark) {
    rating = TSoftRateInfo{};
    rating.CountText = L"0";
    rating.CountText2 = L"0";
    rating.KindMark = kindMark;
    if (programPath.empty() || !classlib::FileExists(programPath)) return;
    rating.FilePath = programPath;
    rating.ProgramName = programName.empty() ? WithoutExtension(classlib::ExtractFileName(programPath)) : programName;
    rating.Description = description;
    rating.Version = version;
    rating.NameHash = classlib::Md5Hex(rating.ProgramName);
    rating.RatingId = RatingIdOf(rating.ProgramName);
}

// ---- Startup sources -------------------------------------------------------------------------

std::vector<std::wstring> StartupFolders() {
    std::vector<std::wstring> folders;
    const std::pair<HKEY, const wchar_t*> values[] = {{HKEY_CURRENT_USER, L"Startup"},
                                                      {HKEY_LOCAL_MACHINE, L"Common Startup"}};
    for (auto [root, name] : values) {
        std::wstring folder;
        RegScanDefine::WowRegReadText(root, kShellFolders, name, true, folder);
        folder = classlib::Trim(folder);
        if (!folder.empty()) folders.push_back(classlib::IncludeTrailingBackslash(folder));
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

std::wstring DefaultBackupFolder(const TMemIniFile* startupItemsIni) {
    if (!startupItemsIni || startupItemsIni->FileName().empty()) return {};
    return classlib::ExtractFilePath(startupItemsIni->FileName()) + L"StartupBackup\\";
}

std::wstring MoveToBackup(const std::wstring& file, const std::wstring& backupFolder) {
    if (backupFolder.empty() || file.empty()) return {};
    const std::wstring folder = classlib::IncludeTrailingBackslash(backupFolder);
    if (!classlib::ForceDirectories(folder)) return {};
    const std::wstring name = classlib::ExtractFileName(file);
    const std::wstring stem = WithoutExtension(name), ext = classlib::ExtractFileExt(name);
    for (int n = 0; n < 1000; ++n) {
        const std::wstring candidate = folder + (n == 0 ? name : stem + L" (" + std::to_wstring(n) + L")" + ext);
        if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        // Never over an existing file: a name taken meanwhile makes the move fail, the file stays.
        if (MoveFileExW(file.c_str(), candidate.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
            return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return {};
    }
    return {};
}

bool MoveFromBackup(const std::wstring& backup, const std::wstring& backupFolder, const std::wstring& target) {
    if (backup.empty() || backupFolder.empty() || target.empty()) return false;
    if (!IsPlainFileName(classlib::ExtractFileName(backup))) return false;
    if (!classlib::SameText(classlib::ExtractFilePath(backup), classlib::IncludeTrailingBackslash(backupFolder)))
        return false;
    return MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// ---- TStartupHelper --------------------------------------------------------------------------

void TStartupWorkThread::Execute() { owner_->RefreshWork(this); }

TStartupHelper::TStartupHelper(TMemIniFile* startupItemsIni, TMemIniFile* historyIni, TMemIniFile* bootTimeIni)
    : HistoryIni(historyIni), StartupItemsIni(startupItemsIni), BootTimeIni(bootTimeIni), win10_(IsWin10OrLater()) {
    BackupFolder = DefaultBackupFolder(startupItemsIni);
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
    Items.clear();
    try {
        Fire(OnBegin, worker);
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
    for (const std::wstring& folder : StartupFolders()) {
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
        item->Task.DisabledInPlace = !enabled && win10_;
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
        add(name, program, args, true, description);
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
        auto item = std::make_unique<TStartupItem>();
        item->Name = RecordName(*StartupItemsIni, section);
        item->Record = section;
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
                        classlib::SameText(listed->Task.TaskName, item->Task.TaskName))
                        listed->Record = section;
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

bool TStartupHelper::ApplyState(TStartupItem& item, bool disable) {
    switch (item.Kind) {
    case kKindRegistry:
        if (disable) {
            // The type goes into the record with the data, so the value comes back as it was.
            const DWORD type = RegStartupValueType(item.Reg.Root, item.Reg.Key, item.Reg.ValueName);
            if (type == REG_SZ || type == REG_EXPAND_SZ) item.Reg.ValueType = type;
            return RegDeleteStartupValue(item.Reg.Root, item.Reg.Key, item.Reg.ValueName);
        }
        return RestoreRegValue(item.Reg, LastFailure);
    case kKindFolder: {
        const std::wstring path = item.Link.Path + item.Link.LinkName;
        if (!disable) {
            if (!RestoreFolderEntryChecked(item.Link, BackupFolder, LastFailure)) return false;
            item.Link.Backup.clear();
            return true;
        }
        if (IsShortcutName(item.Link.LinkName)) return PublicFuns::NativeDeleteFile(path);
        // Any other file is kept: it goes into the backup folder and comes back from there.
        const std::wstring backup = MoveToBackup(path, BackupFolder);
        if (backup.empty()) return false;
        item.Link.Backup = backup;
        return true;
    }
    case kKindTask:
        return disable ? TakeOutTask(win10_, item.Task) : PutBackTask(win10_, item.Task, LastFailure);
    default:
        return false;
    }
}

void TStartupHelper::WriteSection(TMemIniFile* ini, const TStartupItem& item) {
    if (!ini) return;
    const std::wstring s = RecordKey(item);
    ini->EraseSection(s);
    ini->WriteString(s, L"Name", item.Name);
    ini->WriteString(s, L"ItemDesc", item.Description);
    ini->WriteDateTime(s, L"OptDate", classlib::Date());
    ini->WriteString(s, L"Type", TypeText(item.Kind));
    switch (item.Kind) {
    case kKindRegistry:
        ini->WriteString(s, L"RootKey", RegScanDefine::RootKeyName(item.Reg.Root));
        ini->WriteString(s, L"Key", item.Reg.Key);
        ini->WriteString(s, L"Value", item.Reg.ValueName);
        ini->WriteString(s, L"Data", item.Reg.Data);
        ini->WriteString(s, L"AppName", item.Reg.FilePath);
        ini->WriteInteger(s, L"ValueType", static_cast<int>(item.Reg.ValueType));
        break;
    case kKindFolder:
        ini->WriteString(s, L"FileName", item.Link.FileName);
        ini->WriteString(s, L"LinkName", item.Link.LinkName);
        ini->WriteString(s, L"Path", item.Link.Path);
        ini->WriteString(s, L"Par", item.Link.Par);
        if (!item.Link.Backup.empty()) ini->WriteString(s, L"Backup", item.Link.Backup);
        break;
    default:
        ini->WriteString(s, L"TaskName", item.Task.TaskName);
        ini->WriteString(s, L"FileName", item.Task.FileName);
        ini->WriteString(s, L"Par", item.Task.Par);
        if (!item.Task.Xml.empty()) ini->WriteString(s, L"TaskXml", EncodeRecordText(item.Task.Xml));
        if (item.Task.DisabledInPlace) ini->WriteBool(s, L"TaskDisabled", true);
        break;
    }
}

void TStartupHelper::EraseRecords(const TStartupItem& item) {
    for (TMemIniFile* ini : {StartupItemsIni, HistoryIni}) {
        if (!ini) continue;
        ini->EraseSection(RecordKey(item));
        if (!item.Record.empty()) ini->EraseSection(item.Record);
        SaveIniFile(ini);
    }
}

bool TStartupHelper::SetItemState(TStartupItem* item, bool disable, bool del) {
    if (!item) return false;
    LastFailure = rfNone;
    auto it = std::find_if(Items.begin(), Items.end(), [item](const auto& p) { return p.get() == item; });
    if (del) {
        // A disabled item is out of the system already; an active one must really go first.
        const bool wasEnabled = item->Enabled;
        if (wasEnabled && !ApplyState(*item, true)) return false;
        if (StartupItemsIni) {
            StartupItemsIni->EraseSection(RecordKey(*item));
            if (!item->Record.empty()) StartupItemsIni->EraseSection(item->Record);
            SaveIniFile(StartupItemsIni);
        }
        // The history can still put back what was removed (a file that is not a shortcut comes
        // from its backup).
        if (wasEnabled && HistoryIni) {
            WriteSection(HistoryIni, *item);
            SaveIniFile(HistoryIni);
        }
        item->Enabled = false;
        if (it != Items.end()) {
            removed_ = std::move(*it);
            Items.erase(it);
        }
        return true;
    }
    if (!ApplyState(*item, disable)) {
        if (!disable && LastFailure == rfNone) LastFailure = rfFailed;
        return false;
    }
    item->Enabled = !disable;
    if (!disable) {
        EraseRecords(*item);
        item->Record.clear();
        return true;
    }
    for (TMemIniFile* ini : {StartupItemsIni, HistoryIni}) {
        if (!ini) continue;
        if (!item->Record.empty() && item->Record != RecordKey(*item)) ini->EraseSection(item->Record);
        WriteSection(ini, *item);
        SaveIniFile(ini);
    }
    item->Record = RecordKey(*item);
    return true;
}

// ---- THistoryHelper --------------------------------------------------------------------------

THistoryHelper::THistoryHelper(TMemIniFile* historyIni, TMemIniFile* startupItemsIni)
    : HistoryIni(historyIni), StartupItemsIni(startupItemsIni) {
    BackupFolder = DefaultBackupFolder(startupItemsIni);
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
                          ? section.substr(servicePrefix.size())
                          : RecordName(ini, section);
        bool keep = false;
        if (classlib::SameText(type, L"Service")) {
            const std::wstring& service = entry->Name;
            const int start = UServicesFun::GetServiceStartType(service);
            keep = UServicesFun::GetServiceState(service) != 0 &&
                   (start == SERVICE_DISABLED || start == SERVICE_DEMAND_START);
            if (keep) {
                entry->IsService = true;
                entry->DisplayName = ini.ReadString(section, L"DisplayName", L"");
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
        if (!keep) {
            HistoryIni->EraseSection(section);
            continue;
        }
        entry->OptDate = ini.ReadDateTime(section, L"OptDate", classlib::Date());
        Items.push_back(std::move(entry));
    }
    if (OnEnd) OnEnd(this);
    busy_ = false;
}

bool THistoryHelper::RestoreItem(THistoryItem* entry) {
    if (!entry || busy_) return false;
    auto it = std::find_if(Items.begin(), Items.end(), [entry](const auto& p) { return p.get() == entry; });
    if (it == Items.end()) return false;
    busy_ = true;
    bool ok = false;
    LastFailure = rfFailed;
    try {
        if (entry->IsService) {
            // The start type the service had before it was disabled, as the services engine recorded it.
            ok = UServicesHelper::RestoreServiceStartType(HistoryIni, entry->Name, entry->Description);
            if (ok) LastFailure = rfNone;
        } else if (entry->Kind == kKindRegistry) {
            ok = RestoreRegValue(entry->Reg, LastFailure);
        } else if (entry->Kind == kKindFolder) {
            ok = RestoreFolderEntryChecked(entry->Link, BackupFolder, LastFailure);
        } else {
            ok = PutBackTask(IsWin10OrLater(), entry->Task, LastFailure);
        }
    } catch (...) {
        ok = false;
    }
    if (!ok && LastFailure == rfNone) LastFailure = rfFailed;
    // A restore that failed keeps its entry, so it can be tried again.
    if (ok) {
        for (TMemIniFile* ini : {HistoryIni, StartupItemsIni}) {
            if (!ini) continue;
            ini->EraseSection(entry->Record.empty() ? entry->Name : entry->Record);
            SaveIniFile(ini);
        }
        Items.erase(it);
    }
    busy_ = false;
    return ok;
}

}  // namespace uStartupHelper
