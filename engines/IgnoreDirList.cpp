#include "engines/IgnoreDirList.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "classlib/SysUtils.h"

namespace IgnoreDirList {

namespace {

// CSIDL numbers that have a name in the special-folder table: 0-11, 16-32, 35-38, 40-49, 56-59.
const int kCsidls[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 16, 17, 18, 19,
                       20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 35, 36, 37,
                       38, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 56, 57, 58, 59};

const wchar_t* const kVariables[] = {L"AppData",     L"CommonProgramFiles", L"HOMEDRIVE",  L"HOMEPATH",
                                     L"LOCALAPPDATA", L"ProgramData",       L"ProgramFiles", L"PUBLIC",
                                     L"SystemDrive", L"SystemRoot",         L"USERPROFILE", L"windir",
                                     L"ProgramW6432", L"CommonProgramW6432"};

void AddOnce(classlib::TStringList& list, const std::wstring& s) {
    if (!s.empty() && list.IndexOf(s) < 0) list.Add(s);
}

std::wstring EnvValue(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return L"";
    std::wstring v(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, v.data(), n);
    if (got == 0 || got >= n) return L"";
    v.resize(got);
    return v;
}

bool IsSeparator(wchar_t c) { return c == L'\\'; }

}  // namespace

void BuildProtectedFolders(classlib::TStringList& folders) {
    folders.Clear();
    for (int csidl : kCsidls) {
        PIDLIST_ABSOLUTE pidl = nullptr;
        if (SHGetSpecialFolderLocation(nullptr, csidl, &pidl) == S_OK && pidl) {
            wchar_t path[MAX_PATH] = {};
            if (SHGetPathFromIDListW(pidl, path)) AddOnce(folders, path);
            CoTaskMemFree(pidl);
        }
    }
    for (const wchar_t* name : kVariables) {
        const std::wstring value = EnvValue(name);
        AddOnce(folders, value);
        if (classlib::SameText(name, L"windir") && !value.empty()) {
            AddOnce(folders, value + L"\\system32");
            AddOnce(folders, value + L"\\system");
            AddOnce(folders, value + L"\\system32\\drivers");
        }
    }
}

std::wstring NormalizePath(const std::wstring& path) {
    std::wstring p = path;
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    p = classlib::Trim(p);
    if (p.empty()) return p;
    // "C:" alone means the drive's root here, not its current folder.
    if (p.size() == 2 && p[1] == L':') p += L'\\';
    const DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n > 0) {
        std::wstring full(n, L'\0');
        const DWORD got = GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
        if (got > 0 && got < n) {
            full.resize(got);
            p = full;
        }
    }
    const DWORD ln = GetLongPathNameW(p.c_str(), nullptr, 0);
    if (ln > 0) {
        std::wstring lng(ln, L'\0');
        const DWORD got = GetLongPathNameW(p.c_str(), lng.data(), ln);
        if (got > 0 && got < ln) {
            lng.resize(got);
            p = lng;
        }
    }
    const size_t keep = (p.size() >= 3 && p[1] == L':') ? 3 : 1;
    while (p.size() > keep && IsSeparator(p.back())) p.pop_back();
    return p;
}

TProtectedFolders::TProtectedFolders(const classlib::TStringList& folders) {
    for (const auto& f : folders) {
        std::wstring n = classlib::LowerCase(NormalizePath(f));
        if (!n.empty()) folders_.push_back(std::move(n));
    }
}

TProtectedFolders::TProtectedFolders() {
    classlib::TStringList folders;
    BuildProtectedFolders(folders);
    *this = TProtectedFolders(folders);
}

bool TProtectedFolders::Covers(const std::wstring& path) const {
    const std::wstring candidate = classlib::LowerCase(NormalizePath(path));
    if (candidate.empty()) return true;
    // The candidate as a component prefix: a root keeps its "\", anything else gets one.
    const std::wstring prefix = IsSeparator(candidate.back()) ? candidate : candidate + L"\\";
    for (const auto& folder : folders_) {
        if (folder == candidate) return true;
        if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

bool IsProtectedFolder(const std::wstring& path) {
    return TProtectedFolders().Covers(path);
}

}  // namespace IgnoreDirList
