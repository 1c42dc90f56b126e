#include "system/uContextMenuHelper.h"

#include <algorithm>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "engines/RegExport.h"
#include "engines/RegPathCheck.h"
#include "public/LanguageTexts.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"
#include "public/FileSystemSeam.h"
#include "system/uChangeRecords.h"
#include "system/uOwnFolder.h"

namespace uContextMenuHelper {

namespace {

using classlib::TMemIniFile;

constexpr const wchar_t* kClsidPattern = L"\\{\\w{8}-(\\w{4}-){3}\\w{12}\\}";
constexpr const wchar_t* kRecycleBin = L"CLSID\\{645FF040-5081-101B-9F08-00AA002F954E}";
constexpr const wchar_t* kHandlers = L"shellex\\ContextMenuHandlers";
const wchar_t* const kSkipMarkers[] = {L"-bde", L".lnk", L".library-ms", L".contact"};
// The ShellNew values a "New" entry with subkeys loses when it is switched off.
const wchar_t* const kShellNewValues[] = {L"ItemName", L"FileName", L"NullFile", L"Data", L"Command", L"MenuText",
                                          L"iconpath"};

bool HasSkipMarker(const std::wstring& path) {
    const std::wstring lower = classlib::LowerCase(path);
    for (const wchar_t* m : kSkipMarkers)
        if (lower.find(m) != std::wstring::npos) return true;
    return false;
}

bool MatchesClsid(const std::wstring& text) { return PublicFuns::RegExMatch(kClsidPattern, text); }

std::wstring ReadDefault(const std::wstring& key) { return PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, key, L""); }

bool KeyExists(const std::wstring& key) { return PublicFuns::WowRegKeyExists(HKEY_CLASSES_ROOT, key, true); }

std::wstring LastPart(const std::wstring& key) {
    const size_t p = key.rfind(L'\\');
    return p == std::wstring::npos ? key : key.substr(p + 1);
}

// The file a value names: the class's server, else the command's program, else a drive path itself.
std::wstring ResolvedFile(const std::wstring& value) {
    if (MatchesClsid(value)) return GetClsidServerPath(classlib::Trim(value));
    std::wstring file = RegPathCheck::ExtractCommandFile(value);
    if (file.empty() && value.find(L":\\", 1) != std::wstring::npos) file = value;
    return file;
}

// The file behind a value as the hiding tests see it.
std::wstring TestedFile(const std::wstring& value) {
    return MatchesClsid(value) ? GetClsidServerPath(classlib::Trim(value)) : RegPathCheck::ExtractCommandFile(value);
}

bool HiddenVerb(const std::wstring& key) {
    if (MatchesClsid(key) || HasSkipMarker(key)) return true;
    if (!KeyExists(key + L"\\command")) return true;
    return IsSystemFile(TestedFile(ReadDefault(key + L"\\command")));
}

bool HiddenHandler(const std::wstring& key) {
    if ((!classlib::ContainsText(key, L"CLSID\\") && MatchesClsid(key)) || HasSkipMarker(key)) return true;
    return IsSystemFile(TestedFile(ReadDefault(key)));
}

void ReadVersion(const std::wstring& file, UServicesFun::TFileInfo& info) {
    if (file.empty() || !UServicesFun::GetFileInfo(file, info, L"")) info = UServicesFun::TFileInfo{};
}

struct TWalkKey {
    const wchar_t* Key;
    int Location;
    bool Handler;
};

// The menu walk in its order.
std::vector<TWalkKey> WalkKeys() {
    static const std::wstring recycleShell = std::wstring(kRecycleBin) + L"\\shell";
    static const std::wstring recycleHandlers = std::wstring(kRecycleBin) + L"\\" + kHandlers;
    return {
        {L"*\\shell", mlAll, false},
        {L"*\\shellex\\ContextMenuHandlers", mlAll, true},
        {L"Directory\\shell", mlDir, false},
        {L"Directory\\shellex\\ContextMenuHandlers", mlDir, true},
        {L"Folder\\shell", mlFolder, false},
        {L"Folder\\shellex\\ContextMenuHandlers", mlFolder, true},
        {L"Drive\\shell", mlDrive, false},
        {L"Drive\\shellex\\ContextMenuHandlers", mlDrive, true},
        {L"Directory\\Background\\shell", mlBackground, false},
        {L"Directory\\Background\\shellex\\ContextMenuHandlers", mlBackground, true},
        {recycleShell.c_str(), mlRecycle, true},
        {recycleHandlers.c_str(), mlRecycle, true},
        {recycleShell.c_str(), mlBackground, true},
        {recycleHandlers.c_str(), mlBackground, true},
        {L"acmfile\\shell", mlExe, false},
        {L"lnkfile\\shell", mlLink, false},
        {L"lnkfile\\shellex\\ContextMenuHandlers", mlLink, true},
        {L"exefile\\shell", mlExe, false},
        {L"exefile\\shellex\\ContextMenuHandlers", mlExe, true},
        {L"acmfile\\shellex\\ContextMenuHandlers", mlExe, true},
        {L"AllFilesystemObjects\\shellex\\ContextMenuHandlers", mlFilesystem, true},
    };
}

constexpr const wchar_t* kClasses = L"Software\\Classes\\";

// An open key of one real hive's Software\Classes (full access, 64-bit view), created when missing.
class TClassesKey {
public:
    TClassesKey(HKEY hive, const std::wstring& key) {
        // Never through a link below the user's classes that leads out of the hive.
        if (WowRegistry::OpenKeyInItsHive(hive, kClasses + key, KEY_ALL_ACCESS | KEY_WOW64_64KEY, true, h_) !=
            ERROR_SUCCESS)
            h_ = nullptr;
    }
    ~TClassesKey() {
        if (h_) RegCloseKey(h_);
    }
    explicit operator bool() const { return h_ != nullptr; }
    bool SetString(const std::wstring& name, const std::wstring& value, DWORD type = REG_SZ) const {
        return RegSetValueExW(h_, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    bool SetBinary(const std::wstring& name, const std::wstring& units) const {
        return RegSetValueExW(h_, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(units.data()),
                              static_cast<DWORD>(units.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
private:
    HKEY h_ = nullptr;
};

// The section of a switched-off entry's record in ContextMenu.ini: its full key path.
std::wstring RecordSection(const TContextMenuItem& item) {
    return uChangeRecords::EncodeText(L"HKEY_CLASSES_ROOT\\" + item.Key);
}

// The hive a record names ("HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"); nullptr for any other text.
HKEY HiveNamed(const std::wstring& name) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (classlib::SameText(name, RegExport::RegRootName(hive))) return hive;
    return nullptr;
}

// The real hives of the keys an export of Key saved (each a full path of ClassKeyHives), the
// entry's own hive first; empty when any saved key is not one of those.
std::vector<HKEY> SavedHives(const std::vector<std::wstring>& saved, const std::wstring& key, HKEY own) {
    const std::vector<std::wstring> real = RegExport::ClassKeyHives(key);
    const HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    std::vector<HKEY> hives;
    for (const std::wstring& path : saved) {
        HKEY hive = nullptr;
        for (size_t i = 0; i < real.size(); ++i)
            if (classlib::SameText(path, real[i])) hive = roots[i];
        if (!hive || std::find(hives.begin(), hives.end(), hive) != hives.end()) return {};
        hives.push_back(hive);
    }
    const auto at = std::find(hives.begin(), hives.end(), own);
    if (at != hives.end()) std::rotate(hives.begin(), at, at + 1);
    return hives;
}

// Deletes the ShellNew values of an entry whose key has subkeys (the key stays), in one real hive;
// false when the key does not open on itself or a value cannot be deleted. Any is set when a value
// was deleted.
bool DeleteShellNewValues(HKEY hive, const std::wstring& key, bool& any) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(hive, (kClasses + key).c_str(), REG_OPTION_OPEN_LINK, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) !=
        ERROR_SUCCESS)
        return false;
    bool failed = false;
    for (const wchar_t* v : kShellNewValues)
        if (RegQueryValueExW(h, v, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            if (RegDeleteValueW(h, v) == ERROR_SUCCESS)
                any = true;
            else
                failed = true;
        }
    RegCloseKey(h);
    return !failed;
}

// The largest export that is read back.
constexpr unsigned long long kExportCap = 64ull << 20;

// The headers "[HKEY_CLASSES_ROOT\..." of an export made the user's "[HKEY_CURRENT_USER\Software\Classes\...".
std::wstring UserClassesForMergedView(const std::wstring& text) {
    static const std::wstring merged = L"[HKEY_CLASSES_ROOT", user = L"[HKEY_CURRENT_USER\\Software\\Classes";
    std::wstring out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(L'\n', at);
        end = end == std::wstring::npos ? text.size() : end + 1;
        const bool header = end - at > merged.size() && classlib::SameText(text.substr(at, merged.size()), merged) &&
                            (text[at + merged.size()] == L'\\' || text[at + merged.size()] == L']');
        if (header)
            out += user + text.substr(at + merged.size(), end - at - merged.size());
        else
            out.append(text, at, end - at);
        at = end;
    }
    return out;
}

// The seal of an export's bytes.
std::wstring ExportSeal(const std::string& bytes) { return uChangeRecords::SealOf(uChangeRecords::BytesToHex(bytes)); }

// The bytes of an export file: byte-order mark and UTF-16LE text.
std::string ExportBytes(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

// The text of an export file's bytes; false when they are not UTF-16LE with a byte-order mark.
bool ExportText(const std::string& bytes, std::wstring& text) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes.compare(0, 2, "\xFF\xFE", 2) != 0) return false;
    text.assign(bytes.size() / 2 - 1, L'\0');
    memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    return true;
}

// Deletes a file of the backup folder through a handle on the file itself, and only when the path
// leads into that folder as it stands now.
void DeleteOwnBackup(const std::wstring& folder, const std::wstring& backup) {
    uOwnFolder::TOwnFolder own;
    if (backup.empty() || !own.Open(folder, false)) return;
    HANDLE h = own.OpenFile(backup, DELETE, FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) return;
    FileSystemSeam::DeleteObject(h);
    CloseHandle(h);
}

// A switched-off entry's key is there again: in the hive its record names (the entry's own, deleted
// first), or for a record of an earlier build in the merged view.
bool StillThere(const TContextMenuItem& item) {
    if (!item.Hive) return KeyExists(item.Key);
    return WowRegistry::KeyExists(item.Hive, kClasses + item.Key, KEY_READ | KEY_WOW64_64KEY, true);
}

void Step(const char* step) {
    if (TContextMenuHelper::StepHook) TContextMenuHelper::StepHook(step);
}

// A text key of a record: decoded in records that hold their texts encoded.
std::wstring Field(const TMemIniFile& ini, const std::wstring& s, const std::wstring& key, const std::wstring& def) {
    if (!ini.ValueExists(s, key)) return def;
    const std::wstring text = ini.ReadString(s, key, def);
    return ini.ReadBool(s, L"Enc", false) ? uChangeRecords::DecodeText(text) : text;
}

// A file name for the export of an entry, not taken yet.
std::wstring NewBackupName(const std::wstring& folder, const std::wstring& id) {
    std::wstring stem;
    for (wchar_t c : id) stem += (wcschr(L"\\/:*?\"<>|", c) || c < 32) ? L'_' : c;
    // A file name holds at most 255 characters: a long caption is cut (never inside a pair of
    // surrogates), the stamp and number that follow keep the name unique.
    constexpr size_t kStemMax = 120;
    if (stem.size() > kStemMax) stem.resize(IS_HIGH_SURROGATE(stem[kStemMax - 1]) ? kStemMax - 1 : kStemMax);
    if (stem.empty()) stem = L"entry";
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t stamp[32];
    swprintf(stamp, 32, L" %04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    for (int n = 0; n < 1000; ++n) {
        const std::wstring name = folder + stem + stamp + (n ? L" (" + std::to_wstring(n) + L")" : L"") + L".reg";
        if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return name;
    }
    return {};
}

}  // namespace

bool IsMenuKey(const std::wstring& key, int location) {
    if (key.empty() || key.find(L"..") != std::wstring::npos) return false;
    if (location == mlNew) {
        // ".ext\ShellNew" or ".ext\sub\ShellNew"
        const size_t parts = static_cast<size_t>(std::count(key.begin(), key.end(), L'\\'));
        return key[0] == L'.' && (parts == 1 || parts == 2) && classlib::SameText(LastPart(key), L"ShellNew");
    }
    const size_t slash = key.rfind(L'\\');
    if (slash == std::wstring::npos || slash + 1 == key.size()) return false;
    const std::wstring parent = key.substr(0, slash);
    for (const TWalkKey& w : WalkKeys())
        if (classlib::SameText(parent, w.Key)) return true;
    return false;
}

std::wstring LocationSuffix(int location) {
    static const wchar_t* const suffixes[] = {L"-All",  L"-Dir",  L"-Folder", L"-Dirve",       L"-Background",
                                              L"-Recycle", L"-Link", L"-Exe",  L"-Filesystem", L"-New"};
    return location >= 0 && location <= 9 ? suffixes[location] : L"";
}

bool IsSystemFile(const std::wstring& path) {
    if (path.empty()) return false;
    if (path.find(L":\\", 1) != std::wstring::npos && !RegPathCheck::FileExistsWow(path)) return false;
    UServicesFun::TFileInfo info;
    if (!UServicesFun::GetFileInfo(path, info, L"")) return true;
    for (const std::wstring* text : {&info.CompanyName, &info.LegalCopyright, &info.LegalTrademarks})
        if (classlib::ContainsText(*text, L"microsoft corporation")) return true;
    return false;
}

HKEY ClassKeyHive(const std::wstring& key) {
    if (key.empty()) return nullptr;
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        if (WowRegistry::KeyExists(hive, kClasses + key, KEY_READ | KEY_WOW64_64KEY, true)) return hive;
    return nullptr;
}

std::wstring GetClsidServerPath(const std::wstring& classId) {
    for (const std::wstring& key : {L"CLSID\\" + classId + L"\\InprocServer32",
                                    L"Wow6432Node\\CLSID\\" + classId + L"\\InprocServer32"})
        if (KeyExists(key)) return PublicFuns::ExpandEnvStr(ReadDefault(key));
    return {};
}

void TContextMenuWorkThread::Execute() { owner_->RefreshWork(this); }

void (*TContextMenuHelper::StepHook)(const char* step) = nullptr;

TContextMenuHelper::TContextMenuHelper(TMemIniFile* contextMenuIni) : Ini(contextMenuIni) {
    if (Ini && !Ini->FileName().empty())
        BackupFolder = classlib::ExtractFilePath(Ini->FileName()) + L"ContextMenuBackup\\";
}

TContextMenuHelper::~TContextMenuHelper() {
    if (worker_) worker_->Stop();
    worker_.reset();
}

TContextMenuItem* TContextMenuHelper::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Items[static_cast<size_t>(index)].get();
}

void TContextMenuHelper::FindByName(const std::wstring& name, std::vector<TContextMenuItem*>& list) const {
    for (const auto& item : Items)
        if (classlib::SameText(item->Name, name)) list.push_back(item.get());
}

void TContextMenuHelper::Refresh() {
    if (busy_) return;
    busy_ = true;
    if (!Threaded) {
        Items.clear();
        RefreshWork(nullptr);
        return;
    }
    if (worker_) worker_->WaitFor();   // ended already: join it before the next
    Items.clear();
    worker_ = std::make_unique<TContextMenuWorkThread>(this);
    worker_->Start();
}

void TContextMenuHelper::Fire(const TNotifyEvent& event, classlib::TThread* worker) {
    if (!event) return;
    if (worker)
        worker->Synchronize([this, &event] { event(this); });
    else
        event(this);
}

void TContextMenuHelper::RefreshWork(classlib::TThread* worker) {
    busy_ = true;
    try {
        Fire(OnBegin, worker);
        MenuWalk();
        NewWalk();
        ReadSwitchedOff();
    } catch (...) {
        // A listing that fails part-way shows what it got.
    }
    try {
        Fire(OnEnd, worker);
    } catch (...) {
    }
    busy_ = false;
}

void TContextMenuHelper::MenuWalk() {
    for (const TWalkKey& w : WalkKeys()) {
        classlib::TStringList names;
        if (!PublicFuns::WowRegGetKeyNames(HKEY_CLASSES_ROOT, w.Key, names, true, true)) continue;
        for (int i = 0; i < names.Count(); ++i) {
            const std::wstring key = std::wstring(w.Key) + L"\\" + names[i];
            const bool hidden = w.Handler ? HiddenHandler(key) : HiddenVerb(key);
            if (!hidden) AddEntry(key, w.Handler, w.Location);
        }
    }
}

void TContextMenuHelper::AddEntry(const std::wstring& key, bool isHandler, int location) {
    auto item = std::make_unique<TContextMenuItem>();
    if (isHandler) {
        item->Name = LastPart(key);
        item->Command = ReadDefault(key);
        item->File = ResolvedFile(item->Command);
    } else {
        item->Icon = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, key, L"Icon");
        item->Name = ReadDefault(key);
        if (item->Name.empty()) item->Name = LastPart(key);
        item->Command = ReadDefault(key + L"\\command");
        item->File = ResolvedFile(item->Command);
    }
    item->Key = key;
    // Read through the merged view; written back only where it was found.
    item->Hive = ClassKeyHive(key);
    item->Location = location;
    item->Id = item->Name + LocationSuffix(location);
    item->IsVerb = !isHandler;
    item->Enabled = true;
    ReadVersion(item->File, item->VersionInfo);
    if (item->Hive && !item->File.empty() && !item->Name.empty()) Items.push_back(std::move(item));
}

void TContextMenuHelper::NewWalk() {
    classlib::TStringList top;
    if (!PublicFuns::WowRegGetKeyNames(HKEY_CLASSES_ROOT, L"", top, true, true)) return;
    for (int i = 0; i < top.Count(); ++i) {
        const std::wstring name = top[i];
        if (name.empty() || name[0] != L'.' || HasSkipMarker(name)) continue;
        if (KeyExists(name + L"\\ShellNew")) {
            AddNewEntry(name);
            continue;
        }
        // "ShellNew" keys below a type's subkey, one level down.
        classlib::TStringList subs;
        if (!PublicFuns::WowRegGetKeyNames(HKEY_CLASSES_ROOT, name, subs, true, true)) continue;
        for (int j = 0; j < subs.Count(); ++j) {
            const std::wstring path = name + L"\\" + subs[j];
            if (KeyExists(path + L"\\ShellNew")) AddNewEntry(path);
        }
    }
}

void TContextMenuHelper::AddNewEntry(const std::wstring& keyPath) {
    const std::wstring ext = keyPath.substr(0, keyPath.find(L'\\'));
    const std::wstring typeKey = ReadDefault(ext);
    const std::wstring typeName = typeKey.empty() ? L"" : ReadDefault(typeKey);
    auto item = std::make_unique<TContextMenuItem>();
    item->Name = PublicFuns::GetTranslation(L"Message", L"New", L"New") + L" - " + typeName;
    item->Id = typeName + LocationSuffix(mlNew);
    const std::wstring icon = typeKey.empty() ? L"" : ReadDefault(typeKey + L"\\DefaultIcon");
    item->File = RegPathCheck::ExtractCommandFile(icon);
    const size_t comma = icon.find(L',');
    if (comma != std::wstring::npos)
        item->ShellNew.IconIndex =
            classlib::StrToIntDef(classlib::Trim(classlib::StringReplace(icon.substr(comma + 1), L"\"", L"")), 0);
    item->Command = item->File;
    item->Location = mlNew;
    item->Key = keyPath + L"\\ShellNew";
    item->Hive = ClassKeyHive(item->Key);
    if (!item->Hive) return;
    item->IsVerb = false;
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, item->Key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) == ERROR_SUCCESS) {
        DWORD subKeys = 1;
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
        item->ShellNew.NoSubKeys = subKeys == 0;
        RegCloseKey(h);
    }
    TNewRegInfo& n = item->ShellNew;
    n.Command = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, item->Key, L"Command");
    n.Data = PublicFuns::RegReadBinaryText(HKEY_CLASSES_ROOT, item->Key, L"Data");
    n.FileName = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, item->Key, L"FileName");
    n.ItemName = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, item->Key, L"ItemName");
    n.IconPath = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, item->Key, L"IconPath");
    n.MenuText = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, item->Key, L"MenuText");
    n.Handler = PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, item->Key, L"Handler");
    n.NullFile = PublicFuns::WowRegValueExists(HKEY_CLASSES_ROOT, item->Key, L"NullFile", true);
    const std::wstring openFile =
        typeKey.empty() ? L"" : RegPathCheck::ExtractCommandFile(ReadDefault(typeKey + L"\\shell\\Open\\command"));
    ReadVersion(openFile.empty() ? item->File : openFile, item->VersionInfo);
    const bool hasContent = !n.Command.empty() || !n.Data.empty() || !n.FileName.empty() || n.NullFile;
    if (!typeName.empty() && n.NoSubKeys && hasContent) Items.push_back(std::move(item));
}

void TContextMenuHelper::ReadSwitchedOff() {
    if (!Ini) return;
    uChangeRecords::RemoveAbandonedTemps(Ini->FileName());
    classlib::TStringList sections;
    Ini->ReadSections(sections);
    bool changed = false;
    for (int i = 0; i < sections.Count(); ++i) {
        const std::wstring s = sections[i];
        auto item = std::make_unique<TContextMenuItem>();
        item->Enabled = false;
        item->Record = s;
        item->Id = s;
        item->Name = Field(*Ini, s, L"DisplayName", s);
        item->Key = Field(*Ini, s, L"Key", L"");
        item->File = Field(*Ini, s, L"ExeFile", L"");
        item->Location = Ini->ReadInteger(s, L"Type", 1);
        item->Command = Field(*Ini, s, L"ExeStr", L"");
        item->Backup = Field(*Ini, s, L"Backup", L"");
        item->Hive = HiveNamed(Field(*Ini, s, L"Hive", L""));
        item->NeedsConfirmation = uChangeRecords::AwaitsConfirmation(*Ini, s);
        if (item->Location == mlNew) {
            TNewRegInfo& n = item->ShellNew;
            n.Data = Field(*Ini, s, L"Data", L"");
            n.FileName = Field(*Ini, s, L"FileName", L"");
            n.ItemName = Field(*Ini, s, L"ItemName", L"");
            n.NullFile = Ini->ReadBool(s, L"NullFile", false);
            n.Command = Field(*Ini, s, L"Command", L"");
            n.IconPath = Field(*Ini, s, L"iconpath", L"");
            n.MenuText = Field(*Ini, s, L"MenuText", L"");
            n.Handler = Field(*Ini, s, L"Handler", L"");
        } else {
            item->Icon = Field(*Ini, s, L"Icon", L"");
            item->IsVerb = Ini->ReadBool(s, L"HaveCommand", false);
        }
        if (item->Name == s) item->Id = item->Name + LocationSuffix(item->Location);
        if (classlib::SameText(s, RecordSection(*item)))
            item->Id = Field(*Ini, s, L"Id", item->Name + LocationSuffix(item->Location));
        // Written before a switch off that a killed run may not have made. Only this program's own
        // record is taken up; any other is listed as it stands and changes nothing.
        if (Ini->ValueExists(s, L"Done") && !Ini->ReadBool(s, L"Done", false) &&
            uChangeRecords::SectionSealed(*Ini, s)) {
            if (!item->Key.empty() && StillThere(*item)) {
                // Not made: the entry is where it was; the record and its export go.
                DeleteOwnBackup(BackupFolder, item->Backup);
                Ini->EraseSection(s);
                uChangeRecords::RetireRecord(s);
                changed = true;
                continue;
            }
            // Made: marked done and sealed again.
            Ini->WriteString(s, L"Done", L"1");
            uChangeRecords::SealSection(*Ini, s);
            changed = true;
        }
        if (!item->File.empty()) ReadVersion(item->File, item->VersionInfo);
        if (item->Key.empty() || item->Name.empty() || item->Command.empty() || StillThere(*item)) continue;
        Items.push_back(std::move(item));
    }
    if (changed) uChangeRecords::SaveNow(Ini);
}

bool TContextMenuHelper::SetItemEnabled(TContextMenuItem* item, bool enable, bool allWithSameName) {
    if (!item) return false;
    std::vector<TContextMenuItem*> targets;
    if (allWithSameName)
        FindByName(item->Name, targets);
    if (targets.empty()) targets.push_back(item);
    bool any = false, all = true;
    RecordFailed = false;
    ExistsNow = false;
    for (TContextMenuItem* t : targets) {
        // An entry that is in the wanted state already is left exactly as it is.
        if (t->Enabled == enable) continue;
        any = true;
        if (!(enable ? SwitchOn(*t) : SwitchOff(*t))) all = false;
    }
    // One of several that could not be switched is not hidden behind the others' success.
    return any && all;
}

namespace {

// What switching the entry on puts back: its export's keys and command as SwitchOn would import them
// (read through the backup folder), else the fields WriteBack writes.
uChangeRecords::TPutBack PutBackOfEntry(const TContextMenuItem& item, const std::wstring& backupFolder) {
    uChangeRecords::TPutBack p;
    p.Kind = uChangeRecords::TPutBackKind::MenuEntry;
    p.Place = RegExport::RegRootName(item.Hive ? item.Hive : HKEY_CURRENT_USER) + L"\\" + kClasses + item.Key;
    p.Command = item.Command;
    if (item.Backup.empty()) return p;
    p.Command.clear();
    uOwnFolder::TOwnFolder own;
    if (!own.Open(backupFolder, false)) return p;
    HANDLE file = own.OpenFile(item.Backup, GENERIC_READ, FILE_SHARE_READ);
    if (file == INVALID_HANDLE_VALUE) return p;
    std::string bytes;
    std::wstring text;
    const bool read = uOwnFolder::ReadAll(file, bytes, kExportCap) && ExportText(bytes, text);
    CloseHandle(file);
    if (!read) return p;
    text = UserClassesForMergedView(text);
    constexpr size_t kShownKeys = 12;
    size_t more = 0;
    std::wstring own0, command;
    RegExport::ReadExportText(text, [&](RegExport::TExportKey& k) {
        if (p.Keys.size() < kShownKeys) p.Keys.push_back(k.Name);
        else ++more;
        for (const RegExport::TExportValue& v : k.Values) {
            if (!v.Name.empty() || (v.Type != REG_SZ && v.Type != REG_EXPAND_SZ)) continue;
            std::wstring data(v.Data.size() / sizeof(wchar_t), L'\0');
            if (!data.empty()) memcpy(data.data(), v.Data.data(), data.size() * sizeof(wchar_t));
            data = data.substr(0, data.find(L'\0'));
            const bool isCommand = k.Path.size() >= 8 && classlib::SameText(k.Path.substr(k.Path.size() - 8), L"\\command");
            if (isCommand && command.empty()) command = data;
            if (own0.empty() && p.Keys.size() == 1 && more == 0) own0 = data;
        }
        return true;
    });
    if (more) p.Keys.push_back(L"... (+" + std::to_wstring(more) + L")");
    // A verb's command, else what the entry's own key names (a handler's class).
    p.Command = !command.empty() ? command : own0;
    return p;
}

}  // namespace

std::vector<uChangeRecords::TPutBack> TContextMenuHelper::PutBacksOf(TContextMenuItem* item, bool allWithSameName) const {
    std::vector<uChangeRecords::TPutBack> out;
    if (!item) return out;
    std::vector<TContextMenuItem*> targets;
    if (allWithSameName) FindByName(item->Name, targets);
    if (targets.empty()) targets.push_back(item);
    for (TContextMenuItem* t : targets)
        if (t->NeedsConfirmation && !t->Record.empty()) out.push_back(PutBackOfEntry(*t, BackupFolder));
    return out;
}

bool TContextMenuHelper::ConfirmItem(TContextMenuItem* item, bool allWithSameName,
                                     const std::vector<uChangeRecords::TPutBack>& shown) {
    if (!item || !Ini || busy_) return false;
    // Only what the user was shown: a record or export changed since is not confirmed.
    if (PutBacksOf(item, allWithSameName) != shown) return false;
    std::vector<TContextMenuItem*> targets;
    if (allWithSameName) FindByName(item->Name, targets);
    if (targets.empty()) targets.push_back(item);
    bool any = false, all = true;
    for (TContextMenuItem* t : targets) {
        if (!t->NeedsConfirmation || t->Record.empty()) continue;
        any = true;
        if (uChangeRecords::ConfirmRecord(*Ini, t->Record)) t->NeedsConfirmation = false;
        else all = false;
    }
    return any && all;
}

bool TContextMenuHelper::SwitchOff(TContextMenuItem& item) {
    if (item.Key.empty() || BackupFolder.empty() || !Ini) return false;
    // The whole key is saved first; without a complete export nothing is deleted.
    uOwnFolder::TOwnFolder own;
    if (!own.Open(BackupFolder, true)) return false;
    const std::wstring backup = NewBackupName(BackupFolder, item.Id.empty() ? item.Name : item.Id);
    RegExport::TRegExportBuffer exportBuffer;
    if (backup.empty() || !exportBuffer.AppendKey(HKEY_CLASSES_ROOT, item.Key)) return false;
    // The export saved the key from each real hive that holds it; exactly those keys are deleted.
    const std::vector<HKEY> hives = SavedHives(exportBuffer.Keys(), item.Key, item.Hive);
    if (hives.empty()) return false;
    // Written and sealed from the same bytes in memory; the file stays open without write sharing
    // until the switch is over.
    const std::wstring exportText = exportBuffer.Text();
    const std::string bytes = ExportBytes(exportText);
    HANDLE file = own.OpenFile(backup, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) return false;
    auto dropExport = [&] {
        FileSystemSeam::DeleteObject(file);
        CloseHandle(file);
    };
    if (!uOwnFolder::WriteAll(file, bytes)) {
        dropExport();
        return false;
    }
    // The record goes to disk before anything is deleted; without it nothing is.
    item.Backup = backup;
    if (!SaveToIni(item, ExportSeal(bytes))) {
        dropExport();
        item.Backup.clear();
        RecordFailed = true;
        return false;
    }
    // The entry's own hive goes first: while its key is there, a record not marked done means that
    // nothing was deleted (see ReadSwitchedOff).
    const bool wholeKey = item.Location != mlNew || item.ShellNew.NoSubKeys;
    bool deleted = true, anyValue = false;
    for (HKEY hive : hives) {
        deleted = wholeKey ? PublicFuns::RegDeleteKeyEx(hive, kClasses + item.Key)
                           : DeleteShellNewValues(hive, item.Key, anyValue);
        if (!deleted) break;
    }
    // An entry without a single ShellNew value to take away was not switched off.
    if (!wholeKey) deleted = deleted && anyValue;
    // Written back only to the real hives it was saved from, never through the merged view.
    const std::vector<std::wstring> allowed = RegExport::ClassKeyHives(item.Key);
    if (!deleted) {
        // Whatever went already comes back from the export; the entry stays on, its record goes.
        RegExport::ImportRegText(exportText, allowed);
        dropExport();
        Ini->EraseSection(item.Record);
        uChangeRecords::SaveNow(Ini);
        item.Record.clear();
        item.Backup.clear();
        return false;
    }
    CloseHandle(file);
    item.Enabled = false;
    // Done: a later start lists it as switched off.
    Ini->WriteString(item.Record, L"Done", L"1");
    uChangeRecords::SealSection(*Ini, item.Record);
    uChangeRecords::SaveNow(Ini);
    return true;
}

bool TContextMenuHelper::SaveToIni(TContextMenuItem& item, const std::wstring& exportSeal) {
    if (!Ini) return false;
    using uChangeRecords::EncodeText;
    if (item.Id.empty()) item.Id = item.Name + LocationSuffix(item.Location);
    // One record per key: entries of one name (or one name and place) keep records of their own.
    const std::wstring s = RecordSection(item);
    if (exportSeal.empty()) return false;
    try {
        Ini->EraseSection(s);
        Ini->WriteString(s, L"Enc", L"1");
        Ini->WriteString(s, L"Id", EncodeText(item.Id));
        Ini->WriteString(s, L"DisplayName", EncodeText(item.Name));
        Ini->WriteString(s, L"Key", EncodeText(item.Key));
        Ini->WriteString(s, L"Hive", EncodeText(RegExport::RegRootName(item.Hive)));
        Ini->WriteString(s, L"ExeFile", EncodeText(item.File));
        Ini->WriteInteger(s, L"Type", item.Location);
        Ini->WriteString(s, L"ExeStr", EncodeText(item.Command));
        if (item.Location == mlNew) {
            const TNewRegInfo& n = item.ShellNew;
            Ini->WriteString(s, L"Data", EncodeText(n.Data));
            Ini->WriteString(s, L"FileName", EncodeText(n.FileName));
            Ini->WriteString(s, L"ItemName", EncodeText(n.ItemName));
            Ini->WriteBool(s, L"NullFile", n.NullFile);
            Ini->WriteString(s, L"Command", EncodeText(n.Command));
            Ini->WriteString(s, L"iconpath", EncodeText(n.IconPath));
            Ini->WriteString(s, L"MenuText", EncodeText(n.MenuText));
            Ini->WriteString(s, L"Handler", EncodeText(n.Handler));
        } else {
            Ini->WriteString(s, L"Icon", EncodeText(item.Icon));
            Ini->WriteBool(s, L"HaveCommand", item.IsVerb);
        }
        Ini->WriteString(s, L"Backup", EncodeText(item.Backup));
        Ini->WriteString(s, L"ExportSeal", exportSeal);
        Ini->WriteString(s, L"Done", L"0");
    } catch (...) {
        Ini->EraseSection(s);
        return false;
    }
    item.Record = s;
    if (!uChangeRecords::SealSection(*Ini, s) || !uChangeRecords::SaveNow(Ini)) {
        Ini->EraseSection(s);
        item.Record.clear();
        return false;
    }
    // A record of the older form (named after the entry) goes only when it describes this very key.
    for (const std::wstring& legacy : {item.Name, item.Id})
        if (!classlib::SameText(legacy, s) && Ini->SectionExists(legacy) &&
            classlib::SameText(Ini->ReadString(legacy, L"Key", L""), item.Key))
            Ini->EraseSection(legacy);
    uChangeRecords::SaveNow(Ini);
    return true;
}

bool TContextMenuHelper::SwitchOn(TContextMenuItem& item) {
    // Only the menu keys this helper lists are ever written, whatever the settings file says.
    if (!IsMenuKey(item.Key, item.Location)) return false;
    // Only a record (and export) this program wrote is followed: the keys are the machine's.
    if (!Ini || item.Record.empty() || !uChangeRecords::SectionSealed(*Ini, item.Record)) return false;
    // Made again since it was switched off: what is there now is never overwritten.
    if (StillThere(item)) {
        ExistsNow = true;
        return false;
    }
    const std::vector<std::wstring> allowed = RegExport::ClassKeyHives(item.Key);
    // The export is opened once, on itself, in the backup folder, and held without write or delete
    // sharing; its bytes are read once, checked against the record's seal and imported from memory.
    uOwnFolder::TOwnFolder own;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!item.Backup.empty()) {
        if (own.Open(BackupFolder, false)) file = own.OpenFile(item.Backup, GENERIC_READ | DELETE, FILE_SHARE_READ);
        // An export (or backup folder) that is there but is not what it must be is never read, nor
        // replaced by the record's fields.
        if (file == INVALID_HANDLE_VALUE && !FileSystemSeam::IsGoneError(GetLastError())) return false;
    }
    bool ok = false;
    if (file != INVALID_HANDLE_VALUE) {
        std::string bytes;
        std::wstring text;
        ok = uOwnFolder::ReadAll(file, bytes, kExportCap) &&
             ExportSeal(bytes) == Ini->ReadString(item.Record, L"ExportSeal", L"") && ExportText(bytes, text);
        Step("checked");
        // An export of an earlier build names the merged view, which does not say whose the key
        // was: it goes back to the user's own classes, never to the machine's.
        if (ok) text = UserClassesForMergedView(text);
        // The export gives back every value with its bytes.
        ok = ok && RegExport::ImportRegText(text, allowed);
        if (ok) FileSystemSeam::DeleteObject(file);
        CloseHandle(file);
    } else {
        // An entry without an export is written from its fields.
        ok = WriteBack(item);
    }
    if (!ok) return false;
    item.Backup.clear();
    Ini->EraseSection(item.Record);
    uChangeRecords::SaveNow(Ini);
    // Followed and gone: a copy of it put back later is never followed again.
    uChangeRecords::RetireRecord(item.Record);
    item.Record.clear();
    item.Enabled = true;
    return true;
}

bool TContextMenuHelper::WriteBack(const TContextMenuItem& item) {
    // Into the hive the entry was read from; a record of an earlier build, which does not say whose
    // the key was, goes back to the user's own classes, never to the machine's.
    const HKEY hive = item.Hive ? item.Hive : HKEY_CURRENT_USER;
    if (item.Location == mlNew) {
        TClassesKey k(hive, item.Key);
        if (!k) return false;
        const TNewRegInfo& n = item.ShellNew;
        if (!n.Command.empty()) k.SetString(L"Command", n.Command);
        if (!n.ItemName.empty()) k.SetString(L"ItemName", n.ItemName, REG_EXPAND_SZ);
        if (n.NullFile) {
            k.SetString(L"NullFile", L"");
        } else {
            if (!n.Data.empty()) k.SetBinary(L"Data", n.Data);
            if (!n.FileName.empty()) k.SetString(L"FileName", n.FileName);
            if (!n.IconPath.empty()) k.SetString(L"IconPath", n.IconPath);
            if (!n.MenuText.empty()) k.SetString(L"MenuText", n.MenuText);
            if (!n.Handler.empty()) k.SetString(L"Handler", n.Handler);
        }
        return true;
    }
    if (item.IsVerb) {
        TClassesKey command(hive, item.Key + L"\\command");
        if (!command || !command.SetString(L"", item.Command)) return false;
        TClassesKey verb(hive, item.Key);
        if (!verb || !verb.SetString(L"", item.Name)) return false;
        if (!item.Icon.empty()) verb.SetString(L"Icon", item.Icon);
        return true;
    }
    TClassesKey handler(hive, item.Key);
    return handler && handler.SetString(L"", item.Command);
}

}  // namespace uContextMenuHelper
