#include "public/EnvironmentStrings.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "classlib/SysUtils.h"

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

constexpr const wchar_t* kVariables[] = {
    L"ALLUSERSPROFILE", L"CommonProgramFiles", L"HOMEDRIVE", L"HOMEPATH", L"LOCALAPPDATA",
    L"ProgramData", L"ProgramFiles", L"PUBLIC", L"SystemDrive", L"SystemRoot", L"TEMP", L"TMP",
    L"USERPROFILE", L"windir", L"ProgramW6432", L"CommonProgramW6432",
};

std::wstring ShellFolder(int csidl) {
    wchar_t buf[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE)) return {};
    return classlib::ExcludeTrailingBackslash(buf);
}

std::wstring Variable(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    n = GetEnvironmentVariableW(name, v.data(), n);
    v.resize(n);
    return v;
}

}  // namespace

std::wstring SpecialFolderMacroName(int csidl) {
    if (csidl < 0 || csidl > 60 || !kSpecialFolderNames[csidl]) return {};
    return kSpecialFolderNames[csidl];
}

TEnvironmentStrings::TEnvironmentStrings() {
    LoadSpecialFolders();
    LoadEnvironment();
}

void TEnvironmentStrings::Add(const std::wstring& name, const std::wstring& value) {
    for (const auto& r : items_)
        if (classlib::SameText(r.Name, name)) return;
    items_.push_back({name, value});
}

void TEnvironmentStrings::LoadSpecialFolders() {
    for (int csidl = 0; csidl <= 60; ++csidl) {
        if (!kSpecialFolderNames[csidl]) continue;
        std::wstring path = ShellFolder(csidl);
        if (!path.empty()) Add(kSpecialFolderNames[csidl], path);
    }
}

void TEnvironmentStrings::LoadEnvironment() {
    Add(L"LOCAL_APPDATA_LOW", ShellFolder(CSIDL_PROFILE) + L"\\AppData\\LocalLow");
    for (const wchar_t* name : kVariables) {
        std::wstring value = Variable(name);
        if (!value.empty()) Add(name, value);
    }
}

std::wstring TEnvironmentStrings::Expand(const std::wstring& text) const {
    std::wstring result = text;
    if (result.find(L'%') == std::wstring::npos) return result;
    for (const auto& r : items_)
        result = classlib::StringReplace(result, L"%" + r.Name + L"%", r.Value, true, true);
    return result;
}

namespace {
// Built while the program starts (static initialisation of this unit), freed at its end.
std::unique_ptr<TEnvironmentStrings> g_table = std::make_unique<TEnvironmentStrings>();
}  // namespace

std::wstring ExpandEnvMacros(const std::wstring& text) {
    return g_table ? g_table->Expand(text) : text;
}

}  // namespace EnvironmentStrings
