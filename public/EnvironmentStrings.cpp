#include "public/EnvironmentStrings.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <userenv.h>

#include <memory>
#include <mutex>

#include "classlib/SysUtils.h"
#include "public/PathAtUse.h"

namespace EnvironmentStrings {

namespace {

// Index = CSIDL number; nullptr rows have no macro.
constexpr const wchar_t* kSpecialFolderNames[61] = {
    L"DESKTOP", L"INTERNET", L"PROGRAMS", L"CONTROLS", L"PRINTERS", L"PERSONAL", L"FAVORITES",
    L"STARTUP", L"RECENT", L"SENDTO", L"BITBUCKET", L"STARTMENU", L"MYDOCUMENTS", L"MYMUSIC",
    L"MYVIDEO", nullptr, L"DESKTOPDIRECTORY", L"DRIVES", L"NETWORK", L"NETHOOD", L"FONTS",
    L"TEMPLATES", L"COMMON_STARTMENU", L"COMMON_PROGRAMS", L"COMMON_STARTUP",
    L"COMMON_DESKTOPDIRECTORY", L"APPDATA", L"PRINTHOOD", L"LOCAL_APPDATA", L"ALTSTARTUP",
    L"COMMON_ALTSTARTUP", L"COMMON_FAVORITES", L"INTERNET_CACHE", L"COOKIES", L"HISTORY",
    L"COMMON_APPDATA", L"WINDOWS", L"SYSTEM", L"PROGRAM_FILES", L"MYPICTURES", L"PROFILE",
    L"SYSTEMX86", L"PROGRAM_FILESX86", L"PROGRAM_FILES_COMMON", L"PROGRAM_FILES_COMMONX86",
    L"COMMON_TEMPLATES", L"COMMON_DOCUMENTS", L"COMMON_ADMINTOOLS", L"ADMINTOOLS", L"CONNECTIONS",
    nullptr, nullptr, nullptr, L"COMMON_MUSIC", L"COMMON_PICTURES", L"COMMON_VIDEO", L"RESOURCES",
    L"RESOURCES_LOCALIZED", L"COMMON_OEM_LINKS", L"CDBURN_AREA", nullptr,
};

// The known folder of each macro's CSIDL number (index); nullptr for a virtual folder or a number
// without a macro.
const KNOWNFOLDERID* const kSpecialFolderIds[61] = {
    &FOLDERID_Desktop, nullptr, &FOLDERID_Programs, nullptr, nullptr, &FOLDERID_Documents,
    &FOLDERID_Favorites, &FOLDERID_Startup, &FOLDERID_Recent, &FOLDERID_SendTo, nullptr,
    &FOLDERID_StartMenu, &FOLDERID_Documents, &FOLDERID_Music, &FOLDERID_Videos, nullptr,
    &FOLDERID_Desktop, nullptr, nullptr, &FOLDERID_NetHood, &FOLDERID_Fonts, &FOLDERID_Templates,
    &FOLDERID_CommonStartMenu, &FOLDERID_CommonPrograms, &FOLDERID_CommonStartup,
    &FOLDERID_PublicDesktop, &FOLDERID_RoamingAppData, &FOLDERID_PrintHood, &FOLDERID_LocalAppData,
    &FOLDERID_Startup, &FOLDERID_CommonStartup, &FOLDERID_Favorites, &FOLDERID_InternetCache,
    &FOLDERID_Cookies, &FOLDERID_History, &FOLDERID_ProgramData, &FOLDERID_Windows, &FOLDERID_System,
    &FOLDERID_ProgramFiles, &FOLDERID_Pictures, &FOLDERID_Profile, &FOLDERID_SystemX86,
    &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesCommon, &FOLDERID_ProgramFilesCommonX86,
    &FOLDERID_CommonTemplates, &FOLDERID_PublicDocuments, &FOLDERID_CommonAdminTools,
    &FOLDERID_AdminTools, nullptr, nullptr, nullptr, nullptr, &FOLDERID_PublicMusic,
    &FOLDERID_PublicPictures, &FOLDERID_PublicVideos, &FOLDERID_ResourceDir,
    &FOLDERID_LocalizedResourcesDir, &FOLDERID_CommonOEMLinks, &FOLDERID_CDBurning, nullptr,
};

// The variables of the user's part of an environment: never taken from the system's block (its
// values there are those of the default profile), only from the token's profile folder.
constexpr const wchar_t* kUserPart[] = {
    L"USERPROFILE", L"APPDATA", L"LOCALAPPDATA", L"TEMP", L"TMP", L"HOMEDRIVE", L"HOMEPATH",
    L"HOMESHARE", L"USERNAME", L"USERDOMAIN", L"USERDOMAIN_ROAMINGPROFILE", L"OneDrive",
};

constexpr const wchar_t* kCurrentVersion = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
// The machine's variables as the administrators set them.
constexpr const wchar_t* kSessionEnvironment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::wstring Folder(std::wstring path) {
    path = classlib::ExcludeTrailingBackslash(path);
    // A drive root keeps its backslash ("C:\"), as the system gives it.
    if (path.size() == 2 && path[1] == L':') path += L'\\';
    return path;
}

class TSystemSources : public ISources {
public:
    std::wstring ProfileFolder() override {
        const std::wstring profile = TokenProfileFolder();
        return profile.empty() ? profile : Folder(profile);
    }
    std::wstring KnownFolder(REFKNOWNFOLDERID id) override {
        PWSTR raw = nullptr;
        std::wstring result;
        if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT_PATH | KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw)
            result = raw;
        CoTaskMemFree(raw);
        return Folder(result);
    }
    std::wstring SpecialFolder(int csidl) override {
        // The known folder the macro names, asked for its default path: the user's own folder values
        // are not read. A virtual folder (no path) has none.
        const KNOWNFOLDERID* id = csidl >= 0 && csidl <= 60 ? kSpecialFolderIds[csidl] : nullptr;
        return id ? KnownFolder(*id) : std::wstring();
    }
    std::wstring MachineValue(const std::wstring& key, const std::wstring& name) override {
        wchar_t buf[MAX_PATH + 1] = {};
        DWORD size = sizeof(buf) - sizeof(wchar_t);
        // As stored: an expandable value is expanded by the table, never with this process's variables.
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(),
                         RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY, nullptr, buf,
                         &size) != ERROR_SUCCESS)
            return {};
        return buf;
    }
    std::vector<std::pair<std::wstring, std::wstring>> SystemVariables() override {
        std::vector<std::pair<std::wstring, std::wstring>> vars;
        void* block = nullptr;
        // No token: the machine's variables only, none of any user's.
        if (!CreateEnvironmentBlock(&block, nullptr, FALSE) || !block) return vars;
        for (const wchar_t* p = static_cast<const wchar_t*>(block); *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            const size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos) vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
        }
        DestroyEnvironmentBlock(block);
        return vars;
    }
};

std::mutex g_lock;
std::shared_ptr<ISources> g_sources;
std::shared_ptr<const TEnvironmentStrings> g_table;

std::shared_ptr<const TEnvironmentStrings> Table() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_table) {
        if (!g_sources) g_sources = SystemSources();
        g_table = std::make_shared<const TEnvironmentStrings>(*g_sources);
    }
    return g_table;
}

bool IsUserPart(const std::wstring& name) {
    for (const wchar_t* n : kUserPart)
        if (classlib::SameText(name, n)) return true;
    return false;
}

}  // namespace

std::shared_ptr<ISources> SystemSources() {
    static const std::shared_ptr<ISources> system = std::make_shared<TSystemSources>();
    return system;
}

std::shared_ptr<ISources> Sources() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_sources) g_sources = SystemSources();
    return g_sources;
}

void SetSources(std::shared_ptr<ISources> sources) {
    std::shared_ptr<ISources> use = sources ? std::move(sources) : SystemSources();
    auto table = std::make_shared<const TEnvironmentStrings>(*use);
    std::lock_guard<std::mutex> lock(g_lock);
    g_sources = std::move(use);
    g_table = std::move(table);
}

std::wstring SpecialFolderMacroName(int csidl) {
    if (csidl < 0 || csidl > 60 || !kSpecialFolderNames[csidl]) return {};
    return kSpecialFolderNames[csidl];
}

TEnvironmentStrings::TEnvironmentStrings() { Build(*Sources()); }

TEnvironmentStrings::TEnvironmentStrings(ISources& sources) { Build(sources); }

void TEnvironmentStrings::Add(const std::wstring& name, const std::wstring& value, TPlaceKind kind,
                              const std::wstring& within) {
    for (const auto& r : items_)
        if (classlib::SameText(r.Name, name)) return;
    items_.push_back({name, value, kind, within});
}

void TEnvironmentStrings::Build(ISources& sources) {
    profile_ = sources.ProfileFolder();
    // A folder below the profile is the user's; any other one the machine's, judged within itself.
    const auto addFolder = [&](const std::wstring& name, const std::wstring& value) {
        if (value.empty()) return;
        if (!profile_.empty() && PathAtUse::IsSameOrInside(value, profile_))
            Add(name, value, TPlaceKind::User, profile_);
        else
            Add(name, value, TPlaceKind::Machine, value);
    };
    const auto addUser = [&](const std::wstring& name, const std::wstring& value) {
        if (!profile_.empty() && !value.empty()) Add(name, value, TPlaceKind::User, profile_);
    };
    for (int csidl = 0; csidl <= 60; ++csidl) {
        if (!kSpecialFolderNames[csidl]) continue;
        addFolder(kSpecialFolderNames[csidl], sources.SpecialFolder(csidl));
    }
    // The user's folders: the defaults below the profile folder.
    if (!profile_.empty()) {
        const std::wstring base = classlib::IncludeTrailingBackslash(profile_);
        std::wstring local = sources.KnownFolder(FOLDERID_LocalAppData);
        if (local.empty()) local = base + L"AppData\\Local";
        std::wstring roaming = sources.KnownFolder(FOLDERID_RoamingAppData);
        if (roaming.empty()) roaming = base + L"AppData\\Roaming";
        std::wstring low = sources.KnownFolder(FOLDERID_LocalAppDataLow);
        if (low.empty()) low = base + L"AppData\\LocalLow";
        addUser(L"LOCAL_APPDATA_LOW", low);
        addUser(L"USERPROFILE", profile_);
        addUser(L"APPDATA", roaming);
        addUser(L"LOCALAPPDATA", local);
        addUser(L"TEMP", local + L"\\Temp");
        addUser(L"TMP", local + L"\\Temp");
        if (profile_.size() > 2 && profile_[1] == L':') {
            addUser(L"HOMEDRIVE", profile_.substr(0, 2));
            addUser(L"HOMEPATH", profile_.substr(2));
        }
    }
    // The machine's folders: known folders, the 64-bit ones from the machine's values where this
    // process has no known folder for them.
    const std::wstring windows = sources.KnownFolder(FOLDERID_Windows);
    std::wstring programFiles = sources.KnownFolder(FOLDERID_ProgramFiles);
    std::wstring program64 = sources.KnownFolder(FOLDERID_ProgramFilesX64);
    if (program64.empty()) program64 = Folder(Expand(sources.MachineValue(kCurrentVersion, L"ProgramW6432Dir")));
    if (program64.empty()) program64 = programFiles;
    std::wstring common = sources.KnownFolder(FOLDERID_ProgramFilesCommon);
    std::wstring common64 = sources.KnownFolder(FOLDERID_ProgramFilesCommonX64);
    if (common64.empty()) common64 = Folder(Expand(sources.MachineValue(kCurrentVersion, L"CommonW6432Dir")));
    if (common64.empty()) common64 = common;
    const std::wstring programData = sources.KnownFolder(FOLDERID_ProgramData);
    const auto addMachine = [&](const std::wstring& name, const std::wstring& value) {
        if (!value.empty()) Add(name, value, TPlaceKind::Machine, value);
    };
    addMachine(L"windir", windows);
    addMachine(L"SystemRoot", windows);
    if (windows.size() > 2 && windows[1] == L':') Add(L"SystemDrive", windows.substr(0, 2), TPlaceKind::Machine,
                                                       windows.substr(0, 2) + L"\\");
    addMachine(L"ProgramFiles", programFiles);
    addMachine(L"ProgramW6432", program64);
    addMachine(L"ProgramFiles(x86)", sources.KnownFolder(FOLDERID_ProgramFilesX86));
    addMachine(L"CommonProgramFiles", common);
    addMachine(L"CommonProgramW6432", common64);
    addMachine(L"CommonProgramFiles(x86)", sources.KnownFolder(FOLDERID_ProgramFilesCommonX86));
    addMachine(L"ProgramData", programData);
    addMachine(L"ALLUSERSPROFILE", programData);
    addMachine(L"PUBLIC", sources.KnownFolder(FOLDERID_Public));
    // The rest of the machine's variables (ComSpec, PATH, ...): no folders of their own. A value the
    // machine keeps as text to expand ("%SystemRoot%\system32;...") is expanded here, by the table:
    // the system's block may have been expanded with the variables of the process that asked.
    for (const auto& [name, value] : sources.SystemVariables()) {
        if (IsUserPart(name) || Find(name)) continue;
        const std::wstring stored = sources.MachineValue(kSessionEnvironment, name);
        const std::wstring use = stored.empty() ? value : Expand(stored);
        if (!use.empty()) Add(name, use);
    }
}

const TEnvironmentStringRec* TEnvironmentStrings::Find(const std::wstring& name) const {
    for (const auto& r : items_)
        if (classlib::SameText(r.Name, name)) return &r;
    return nullptr;
}

std::wstring TEnvironmentStrings::Expand(const std::wstring& text) const {
    std::wstring result = text;
    if (result.find(L'%') == std::wstring::npos) return result;
    for (const auto& r : items_)
        result = classlib::StringReplace(result, L"%" + r.Name + L"%", r.Value, true, true);
    return result;
}

std::wstring ExpandEnvMacros(const std::wstring& text) {
    if (text.find(L'%') == std::wstring::npos) return text;
    return Table()->Expand(text);
}

std::wstring Value(const std::wstring& name) {
    const auto table = Table();
    const TEnvironmentStringRec* r = table->Find(name);
    return r ? r->Value : std::wstring();
}

std::wstring ProfileFolder() { return Table()->Profile(); }

std::wstring TokenProfileFolder() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    wchar_t buf[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL ok = GetUserProfileDirectoryW(token, buf, &size);
    CloseHandle(token);
    return ok ? std::wstring(buf) : std::wstring();
}

TPlace PlaceOf(const std::wstring& piece) {
    const auto table = Table();
    TPlace place;
    const std::wstring text = classlib::Trim(piece);
    place.Path = table->Expand(text);
    if (!text.empty() && text[0] == L'%') {
        const size_t close = text.find(L'%', 1);
        const std::wstring name = close == std::wstring::npos ? std::wstring() : text.substr(1, close - 1);
        const TEnvironmentStringRec* r = name.empty() ? nullptr : table->Find(name);
        if (!r) {
            place.Reason = L"the macro %" + name + L"% names no place of the system";
            return place;
        }
        if (r->Within.empty()) {
            place.Reason = L"%" + r->Name + L"% names no folder";
            return place;
        }
        place.Kind = r->Kind;
        place.Within = r->Within;
        if (!PathAtUse::IsSameOrInside(place.Path, place.Within)) {
            place.Reason = L"the path leaves " + place.Within;
            return place;
        }
    }
    if (place.Path.find(L'%') != std::wstring::npos) place.Reason = L"the path holds a macro that names no place of the system";
    return place;
}

namespace {

// The final path of the object at path with every link followed; empty with the last error set when
// it cannot be opened or read.
std::wstring FollowedFinalPath(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring final = PathAtUse::FinalPathOf(h);
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(final.empty() ? (error ? error : ERROR_INVALID_DATA) : ERROR_SUCCESS);
    return final;
}

}  // namespace

std::wstring JudgePlace(const std::wstring& path, const std::wstring& within) {
    if (within.empty()) return {};
    const std::wstring at = FollowedFinalPath(path);
    if (at.empty()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return L"the folder could not be opened to learn where it lies";
    }
    const std::wstring root = FollowedFinalPath(within);
    if (root.empty()) return L"the folder it must lie in (" + within + L") could not be opened";
    if (!PathAtUse::IsSameOrInside(at, root)) return L"the folder leads to " + at + L", outside " + within;
    return {};
}

TPlace KnownPlace(REFKNOWNFOLDERID id, TPlaceKind kind) {
    TPlace place;
    place.Kind = kind;
    place.Path = Sources()->KnownFolder(id);
    if (place.Path.empty()) {
        place.Reason = L"the system names no such folder";
        return place;
    }
    if (kind == TPlaceKind::User) {
        place.Within = ProfileFolder();
        if (place.Within.empty()) {
            place.Reason = L"the profile folder is not known";
            return place;
        }
        if (!PathAtUse::IsSameOrInside(place.Path, place.Within)) {
            place.Reason = L"the folder lies outside " + place.Within;
            return place;
        }
    } else {
        place.Within = place.Path;
    }
    place.Reason = JudgePlace(place.Path, place.Within);
    return place;
}

TPlace SpecialPlace(int csidl) {
    const std::wstring name = SpecialFolderMacroName(csidl);
    if (name.empty()) {
        TPlace none;
        none.Reason = L"no folder of the system has the number " + std::to_wstring(csidl);
        return none;
    }
    TPlace place = PlaceOf(L"%" + name + L"%");
    if (place.Reason.empty()) place.Reason = JudgePlace(place.Path, place.Within);
    return place;
}

}  // namespace EnvironmentStrings
