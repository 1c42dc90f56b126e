#include "engines/IgnoreDirList.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>
#include <mutex>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"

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

// The folder of the one source of places (never this process's environment).
std::wstring PlaceValue(const wchar_t* name) { return EnvironmentStrings::Value(name); }

bool IsSeparator(wchar_t c) { return c == L'\\'; }

}  // namespace

void BuildProtectedFolders(classlib::TStringList& folders) {
    folders.Clear();
    // The special folders where the system puts them by default (the user's redirection of one is
    // no folder of the system's).
    for (int csidl : kCsidls) {
        const std::wstring name = EnvironmentStrings::SpecialFolderMacroName(csidl);
        if (!name.empty()) AddOnce(folders, PlaceValue(name.c_str()));
    }
    // The user's own folders also where the user moved them (Documents on another drive is still the
    // user's documents): these only add folders the shredder refuses, never a place it acts on.
    for (REFKNOWNFOLDERID id : {FOLDERID_Desktop, FOLDERID_Documents, FOLDERID_Downloads, FOLDERID_Music,
                                FOLDERID_Pictures, FOLDERID_Videos, FOLDERID_Favorites, FOLDERID_RoamingAppData,
                                FOLDERID_LocalAppData}) {
        PWSTR moved = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &moved)) && moved) AddOnce(folders, moved);
        CoTaskMemFree(moved);
    }
    for (const wchar_t* name : kVariables) {
        const std::wstring value = PlaceValue(name);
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

namespace {

class TSystemResolver : public IPathResolver {
public:
    std::wstring FinalPath(const std::wstring& path) override {
        // Opened as what it leads to (links followed), for nothing but its name.
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return {};
        std::wstring out = PathAtUse::FinalPathOf(h);
        CloseHandle(h);
        return out;
    }
    std::wstring DriveTarget(wchar_t letter) override {
        const wchar_t device[3] = {letter, L':', 0};
        std::wstring target(1024, L'\0');
        const DWORD n = QueryDosDeviceW(device, target.data(), static_cast<DWORD>(target.size()));
        if (n == 0) return {};
        target.resize(wcslen(target.c_str()));
        // A substitute names a path of the object namespace's DOS devices: "\??\C:\folder".
        if (target.compare(0, 4, L"\\??\\") != 0) return {};
        return target.substr(4);
    }
};

std::mutex g_resolverLock;
std::shared_ptr<IPathResolver> g_resolver;

std::shared_ptr<IPathResolver> Resolver() {
    std::lock_guard<std::mutex> hold(g_resolverLock);
    if (!g_resolver) g_resolver = std::make_shared<TSystemResolver>();
    return g_resolver;
}

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The other names the path has: its final path, and the path through the folder its drive letter
// stands for (again resolved, a few steps deep).
void Resolutions(IPathResolver& resolver, const std::wstring& path, int depth, std::vector<std::wstring>& out) {
    if (depth > 4 || path.empty()) return;
    // The final path of the nearest part of the path that opens.
    std::wstring probe = NormalizePath(path), rest;
    while (!probe.empty()) {
        const std::wstring final = resolver.FinalPath(probe);
        if (!final.empty()) {
            out.push_back(rest.empty() ? final : final + L"\\" + rest);
            break;
        }
        const size_t cut = probe.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut + 1 >= probe.size() || (cut == 2 && probe.size() == 3)) break;
        rest = rest.empty() ? probe.substr(cut + 1) : probe.substr(cut + 1) + L"\\" + rest;
        probe = probe.substr(0, cut == 2 ? 3 : cut);
    }
    const std::wstring full = NormalizePath(path);
    if (full.size() >= 2 && full[1] == L':' && IsDriveLetter(full[0])) {
        std::wstring target = resolver.DriveTarget(full[0]);
        if (!target.empty()) {
            while (!target.empty() && target.back() == L'\\') target.pop_back();
            const std::wstring through = target + (full.size() > 3 ? full.substr(2) : std::wstring(L"\\"));
            out.push_back(through);
            Resolutions(resolver, through, depth + 1, out);
        }
    }
}

}  // namespace

void SetPathResolver(std::shared_ptr<IPathResolver> resolver) {
    std::lock_guard<std::mutex> hold(g_resolverLock);
    g_resolver = std::move(resolver);
}

bool IsProtectedFolder(const std::wstring& path) {
    const TProtectedFolders folders;
    if (folders.Covers(path)) return true;
    std::vector<std::wstring> other;
    Resolutions(*Resolver(), path, 0, other);
    for (const auto& p : other)
        if (folders.Covers(p)) return true;
    return false;
}

}  // namespace IgnoreDirList
