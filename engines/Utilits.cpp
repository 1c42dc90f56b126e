/*
 * Serves the engine's registry, file and path work by calling shared core units with fixed
 * parameters, and adds its own tree removal, folder sizing, regular expression search and command
 * line cleaning. Registry routines first derive an access mask, from the key path or the caller's
 * flags, and pass it to WowRegistry. NormalizeExePath expands a leading macro, tests the drive and
 * ends in CutCommandLine; IsUncheckablePath combines the regex search with the same drive test.
 * State kept between calls is the redirection counter and slot and the pattern cache, held per
 * thread, and the drive probe, shared by the process.
 */
#include "engines/Utilits.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <objbase.h>

#include <pcre2.h>

#include <cmath>
#include <map>
#include <memory>

#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "engines/ScanShare.h"
#include "public/EnvironmentStrings.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/WowRegistry.h"
#include "public/pubfun.h"

using classlib::LowerCase;
using classlib::TStringList;

namespace Utilits {

// --- WoW64, views and redirection -------------------------------------------------------------

bool IsWow64() { return WowRegistry::IsWow64(); }
bool NeedWow32KeyAccess() { return WowRegistry::NeedWow32KeyAccess(); }
REGSAM WowRegAccess(bool readOnly) { return WowRegistry::WowRegAccess(readOnly); }

namespace {
// The unit's own redirection state: one slot per thread, nesting counted so that inner pairs
// leave the outer switch alone.
thread_local WowRegistry::RedirectionSlot tSlot;
thread_local int tDepth = 0;
}  // namespace

// Only the step from 0 to 1 touches the real switch. Two nested calls take the depth to 2, the
// first revert lowers it to 1 and changes nothing, and the second reaches 0 and restores. The
// revert must run on the thread that disabled, because slot and depth are thread_local.
void DisableWowRedirection() {
    if (tDepth++ == 0) WowRegistry::DisableWowRedirection(tSlot);
}

void RevertWowRedirection() {
    // A revert without a matching disable is ignored. Otherwise the depth would become negative
    // and the next disable would not find 0 and would skip the switch.
    if (tDepth <= 0) return;
    if (--tDepth == 0) WowRegistry::RevertWowRedirection(tSlot);
}

// --- Files ------------------------------------------------------------------------------------

bool FileExistsEx(const std::wstring& path) { return WowRegistry::FileExistsEx(path); }

std::wstring ExpandEnvStr(const std::wstring& text) { return PublicFuns::ExpandEnvStr(text); }

std::wstring GetSpecialFolder(int csidl) { return PublicFuns::GetSpecialFolder(GetDesktopWindow(), csidl); }

std::wstring ExpandMacros(const std::wstring& text) { return EnvironmentStrings::ExpandEnvMacros(text); }

bool ForceDeleteFileNt(const std::wstring& path) { return PublicFuns::ForceDeleteFileNt(path); }

// The shared wipe, through the door (with its privileged fallback).
bool WipeAndDeleteFile(const std::wstring& path) { return pubfun::WipeAndDeleteFile(path); }

bool DeleteFileOnReboot(const std::wstring& path) { return pubfun::DeleteFileOnReboot(path); }

std::wstring GetShortcutTarget(const std::wstring& linkFile) { return PublicFuns::GetShortcutTarget(linkFile); }

// Sums the logical sizes of the files, not their space on disk, going into subfolders by
// recursion. A folder that cannot be listed adds 0, just like an empty one.
int64_t GetFolderSize(const std::wstring& path) {
    int64_t total = 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((classlib::ExcludeTrailingBackslash(path) + L"\\*").c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        // Without this skip the recursion would enter the same folder or its parent again and
        // never end.
        if (wcscmp(fd.cFileName, L".") == 0 || wcscmp(fd.cFileName, L"..") == 0) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Folder links are not entered: their target may lie outside the tree, be counted
            // twice or lead back to a folder above.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                total += GetFolderSize(classlib::ExcludeTrailingBackslash(path) + L"\\" + fd.cFileName);
        } else {
            // The size comes in two 32-bit halves, and the cast must come before the shift or the
            // high half would be lost. High 1 and low 5 give 4294967296 + 5 = 4294967301.
            total += (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return total;
}

namespace {

// INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a path with no readable
// attributes would pass as a link.
bool IsLink(DWORD attrs) { return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT); }

bool RemoveNameOf(const std::wstring& path) { return ChangeDoor::RemoveNameAsWritten(path); }

// What a tree walk may take: every file (and links as links), or nothing but the folders that end
// up empty, leaving links where they are and the folders that keep answers true for.
struct TreeRules {
    bool deleteFiles = false;
    // Points at the caller's function object, which must outlive the walk. Null or an empty
    // function holds no folder back.
    const std::function<bool(const std::wstring&)>* keepFolder = nullptr;
};

// Works depth first: the contents are handled before the folder itself, so a chain of nested empty
// folders goes in one pass. The result tells the level above whether this entry went, and one that
// stayed keeps its parent in turn.
bool RemoveTree(const std::wstring& dir, const TreeRules& rules) {
    const DWORD attrs = FileSystemSeam::PathAttributes(dir);
    // Reading attributes can also fail for a path that exists, for instance when access is denied,
    // so a separate check decides whether it is really gone.
    if (attrs == INVALID_FILE_ATTRIBUTES) return FileSystemSeam::PathGone(dir);
    if (IsLink(attrs)) return rules.deleteFiles && RemoveNameOf(dir);   // removed as the link, never entered
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return rules.deleteFiles && ForceDeleteFileNt(dir);
    // Asked before the contents are touched. A true answer holds only this folder and those above
    // it; the walk below still runs, so emptied subfolders of a kept folder can go.
    bool keep = rules.keepFolder && *rules.keepFolder && (*rules.keepFolder)(dir);
    {
        // The search object lives in an inner block so that it is destroyed before the folder is
        // removed; an open search handle can stop a folder from being deleted.
        FileSystemSeam::TFind find(dir + L"\\*");
        // A folder that cannot be listed may hold anything: it stays.
        if (!find.Found()) return FileSystemSeam::PathGone(dir);
        if (find.Found()) {
            do {
                const WIN32_FIND_DATAW& fd = find.Data;
                if (FileSystemSeam::IsDots(fd.cFileName)) continue;
                const std::wstring sub = dir + L"\\" + fd.cFileName;
                if (FileSystemSeam::IsLinkEntry(fd)) {
                    if (rules.deleteFiles) RemoveNameOf(sub);   // the link only
                    else keep = true;                          // a link keeps its folder
                } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (!RemoveTree(sub, rules)) keep = true;
                } else if (rules.deleteFiles) {
                    // The result is not needed here: a file that survives leaves the folder
                    // non-empty, and then the removal at the end fails and reports it.
                    ForceDeleteFileNt(sub);
                } else {
                    keep = true;
                }
            } while (find.Next());
        }
    }
    if (keep) return false;
    // Through the door, by a handle on the folder itself as written (only an empty one goes).
    return ChangeDoor::RemoveEmptyFolder(dir) && FileSystemSeam::PathGone(dir);
}

}  // namespace

bool DeleteFolderTree(const std::wstring& path) {
    std::wstring dir = classlib::ExcludeTrailingBackslash(path);
    // Three characters are "C:\" and two are "C:", so both are refused, as is an empty text.
    // "C:\a" with four characters is the shortest path that passes.
    if (dir.size() <= 3) return false;  // never a drive root
    TreeRules rules;
    rules.deleteFiles = true;
    return RemoveTree(dir, rules);
}

bool RemoveEmptiedFolderTree(const std::wstring& path, const std::function<bool(const std::wstring&)>& keepFolder) {
    std::wstring dir = classlib::ExcludeTrailingBackslash(path);
    if (dir.size() <= 3) return false;
    TreeRules rules;
    // The address is enough because the walk ends before this call returns. The default argument
    // arrives as an empty function, which RemoveTree tests before calling.
    rules.keepFolder = &keepFolder;
    return RemoveTree(dir, rules);
}

// --- Text and patterns -------------------------------------------------------------------------

bool WildcardMatch(const std::wstring& text, const std::wstring& pattern) {
    return RegScanDefine::WildcardMatch(text, pattern);
}

namespace {

// Owns one compiled pattern and frees it with the cache entry. The cache holds it through
// unique_ptr, so the raw pointer is not copied and freed twice.
struct Code {
    pcre2_code_16* code = nullptr;
    ~Code() { if (code) pcre2_code_free_16(code); }
};

// Compiled patterns of this thread, by option set and pattern text.
pcre2_code_16* Compile(const std::wstring& pattern, uint32_t options) {
    // Being per thread, the cache needs no lock. The options are part of the key because the same
    // text compiled with other options is another program.
    thread_local std::map<std::pair<uint32_t, std::wstring>, std::unique_ptr<Code>> cache;
    auto key = std::make_pair(options, pattern);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second->code;
    // Checked before the insert, so the cache grows to 257 entries at most and is then emptied as
    // a whole. That frees every compiled pattern, so a pointer from Compile must not be kept
    // across a later Compile call on the same thread.
    if (cache.size() > 256) cache.clear();
    int err = 0;
    PCRE2_SIZE off = 0;
    auto c = std::make_unique<Code>();
    // The casts rely on wchar_t being 16 bits wide, as it is on Windows. For a bad pattern the
    // result is null, and that null is cached too, so the pattern is not compiled again at every
    // call.
    c->code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.c_str()), pattern.size(),
                               options | PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
    pcre2_code_16* r = c->code;
    cache.emplace(key, std::move(c));
    return r;
}

// Common path of both regex routines: fetch the compiled pattern, run it once from the start of
// the text, then copy the groups if wanted. When nothing matches, groups keeps what the caller had
// in it.
bool Search(const std::wstring& pattern, const std::wstring& text, uint32_t options,
            std::vector<std::wstring>* groups) {
    pcre2_code_16* code = Compile(pattern, options);
    if (!code) return false;
    pcre2_match_data_16* md = pcre2_match_data_create_from_pattern_16(code, nullptr);
    if (!md) return false;
    // A negative result means no match or an error, and both count as false. Zero would mean a
    // match whose offsets did not all fit, so success is tested as rc >= 0.
    int rc = pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(text.c_str()), text.size(), 0, 0, md, nullptr);
    bool ok = rc >= 0;
    if (ok && groups) {
        uint32_t n = 0;
        pcre2_pattern_info_16(code, PCRE2_INFO_CAPTURECOUNT, &n);
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(md);
        groups->assign(n + 1, std::wstring());
        // rc is the highest group that took part plus one, and offsets beyond it are not read.
        // With "(a)|(b)" on "a", n is 2 and rc is 2: groups gets three entries, 0 and 1 are filled
        // and 2 stays empty.
        for (uint32_t i = 0; i <= n && static_cast<int>(i) < (rc == 0 ? static_cast<int>(n + 1) : rc); ++i)
            if (ov[2 * i] != PCRE2_UNSET) (*groups)[i] = text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    }
    pcre2_match_data_free_16(md);
    return ok;
}

}  // namespace

bool RegExMatch(const std::wstring& pattern, const std::wstring& text) {
    return Search(pattern, text, PCRE2_UNGREEDY, nullptr);
}

// PCRE2_UNGREEDY swaps the meaning of the quantifiers: ".*" takes as little as possible and ".*?"
// as much as possible. Patterns passed here must be written with that in mind.
bool RegExSearch(const std::wstring& pattern, const std::wstring& text, std::vector<std::wstring>& groups) {
    return Search(pattern, text, PCRE2_UNGREEDY, &groups);
}

// Reduces a command line to its program path by cutting at the first sign of arguments; nothing is
// checked on disk. "C:\App\a.exe" in quotes followed by /x loses the opening quote, then
// everything from the closing one, which leaves C:\App\a.exe.
std::wstring CutCommandLine(const std::wstring& text) {
    std::wstring s = classlib::Trim(text);
    if (!s.empty() && s[0] == L'"') {
        s.erase(0, 1);
        if (!s.empty() && s[0] == L'"') s.erase(0, 1);
        size_t q = s.find(L'"');
        if (q != std::wstring::npos) s.erase(q);
    } else if (size_t q = s.find(L'"'); q != std::wstring::npos) {
        // A quote further inside is dropped and the text ends at the next one, so what stood
        // before the quoted part is kept together with it.
        s.erase(q, 1);
        size_t q2 = s.find(L'"');
        if (q2 != std::wstring::npos) s.erase(q2);
    }
    // Searching again from the start after each erase also shrinks longer runs: three backslashes
    // become two, then one.
    for (size_t d; (d = s.find(L"\\\\")) != std::wstring::npos;) s.erase(d, 1);
    std::wstring low = LowerCase(s);
    // The position found in the lower-case copy is used on the original, which keeps its case.
    // Adding 4 keeps ".exe" itself and drops the space and all after it.
    if (size_t e = low.find(L".exe "); e != std::wstring::npos) s.erase(e + 4);
    auto cutAt = [&s](size_t pos) { if (pos != std::wstring::npos) s.erase(pos); };
    cutAt(s.find(L" /"));
    cutAt(s.find(L" --"));
    // A " -" may be part of a folder name, so it cuts only after a three-letter extension. In
    // "tool.com -x" p is 8 and s[4] is the dot, so "tool.com" remains; "C:\My -App\a.dll" is left
    // whole.
    if (size_t p = s.find(L" -"); p != std::wstring::npos && p >= 4 && s[p - 4] == L'.') s.erase(p);
    cutAt(s.find(L" %"));
    cutAt(s.find(L" ,"));
    cutAt(s.find(L","));
    return s;
}

namespace {
std::wstring WithSlash(const std::wstring& s) { return classlib::IncludeTrailingBackslash(s); }
// A folder of the one source of places, with a trailing backslash; empty when it has none.
std::wstring PlaceFolder(const wchar_t* name) {
    const std::wstring v = EnvironmentStrings::Value(name);
    return v.empty() ? L"" : WithSlash(v);
}
}  // namespace

// Turns a raw entry into a program path, or into an empty text when it is not on an accepted fixed
// drive.
std::wstring NormalizeExePath(const std::wstring& text) {
    std::wstring s = text;
    if (!s.empty() && s[0] == L'@') s.erase(0, 1);
    // A file that exists under the given text is returned as it is, before any drive test or
    // cutting, so names holding commas or " -" survive.
    if (FileExistsEx(s)) return s;
    std::wstring low = LowerCase(s);
    std::wstring windows = PlaceFolder(L"windir");
    bool wow = IsWow64();
    // Replaces a macro at the very start. For "%windir%\a.exe" n is 8, the rest loses its
    // backslash and the folder, which ends in one, goes in front. low is not refreshed after a
    // replacement; the chain of || stops at the first hit, so it is never used stale.
    auto lead = [&](const wchar_t* macro, const std::wstring& folder) {
        size_t n = wcslen(macro);
        if (low.compare(0, n, macro) != 0) return false;
        std::wstring rest = s.substr(n);
        if (!rest.empty() && rest[0] == L'\\') rest.erase(0, 1);
        s = folder + rest;
        return true;
    };
    // Both program folders from the known-folder API: a 64-bit process sees the variables and the
    // shell's program folder as the 64-bit one only.
    std::wstring cf = PlaceFolder(L"CommonProgramFiles");
    lead(L"%programfiles%", WithSlash(PublicFuns::ProgramFilesFolder())) ||
        lead(L"%programfiles(x86)%", WithSlash(PublicFuns::ProgramFilesX86Folder())) || lead(L"%systemroot%", windows) ||
        lead(L"%commonprogramfiles%", wow ? PlaceFolder(L"CommonProgramW6432") : cf) ||
        lead(L"%windir%", windows);
    if (s.size() < 3) return L"";
    wchar_t letter = static_cast<wchar_t>(towupper(s[0]));
    if (letter == L'X' || letter == L'Y' || letter == L'Z') return L"";
    // This also rejects a text that still starts with another macro, since its second character is
    // no colon. The expansion below therefore serves only macros further inside.
    if (!IsFixedDriveRoot(s.substr(0, 3))) return L"";
    // Expansion has to come first, because CutCommandLine cuts at " %" and would drop a macro that
    // follows a space.
    return CutCommandLine(ExpandEnvStr(s));
}

bool IsUncheckablePath(const std::wstring& text) {
    // "C:\ab" with five characters is the shortest text that can pass.
    if (text.size() < 5) return true;
    if (text.back() == L'.') return true;
    if (text.find(L"..") != std::wstring::npos) return true;
    if (!RegExMatch(L"^[A-Za-z]:\\\\[^/:\\*\\?<>\\|\"']+$", text)) return true;
    return !IsFixedDriveRoot(text.substr(0, 3));
}

// Both bounds are inclusive, and the form of each one selects what is compared: 0 is no limit, a
// whole number compares days, a fraction below 1 compares the time of day, anything else the full
// value. With time 45000.75, an upper bound of 45000 passes, while 0.5 and 45000.5 do not.
bool InDateRange(classlib::TDateTime time, classlib::TDateTime upper, classlib::TDateTime lower) {
    auto test = [time](double bound, bool isUpper) {
        if (bound == 0) return true;
        double a, b;
        if (bound == std::floor(bound)) {
            a = std::floor(time); b = bound;
        } else if (bound < 1) {
            a = time - std::floor(time); b = bound;
        } else {
            a = time; b = bound;
        }
        return isUpper ? a <= b : a >= b;
    };
    return test(upper, true) && test(lower, false);
}

// --- Drives -------------------------------------------------------------------------------------

namespace {
// An empty probe means that the system is asked. The static inside the function is created at
// first use, so it is ready even for calls made during start-up.
DriveProbe& Probe() {
    static DriveProbe probe;
    return probe;
}
}  // namespace

void SetFixedDriveProbe(DriveProbe probe) { Probe() = std::move(probe); }

// Only the first three characters count, so a full path may be passed as well. The probe receives
// the letter in upper case.
bool IsFixedDriveRoot(const std::wstring& root) {
    if (root.size() < 3 || root[1] != L':' || root[2] != L'\\' || !iswalpha(root[0])) return false;
    wchar_t letter = static_cast<wchar_t>(towupper(root[0]));
    if (Probe()) return Probe()(letter);
    wchar_t r[4] = {letter, L':', L'\\', 0};
    return GetDriveTypeW(r) == DRIVE_FIXED;
}

// --- Registry -----------------------------------------------------------------------------------

HKEY RootNameToKey(const std::wstring& name) {
    std::wstring n = classlib::UpperCase(name);
    if (n == L"HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (n == L"HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    if (n == L"HKEY_USERS") return HKEY_USERS;
    if (n == L"HKEY_CURRENT_CONFIG") return HKEY_CURRENT_CONFIG;
    // Any other name, an empty or abbreviated one included, ends up here, so the result gives no
    // sign that a name was not recognised.
    return HKEY_CLASSES_ROOT;
}

std::wstring RootKeyToName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS) return L"HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG) return L"HKEY_CURRENT_CONFIG";
    if (root == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    return L"";
}

namespace {
// The path of the key selects the registry view, and full access is requested even where a caller
// only looks.
REGSAM FullByPathRule(const std::wstring& key) { return WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS, true); }
}  // namespace

bool WowRegKeyOpens(HKEY root, const std::wstring& key) {
    return WowRegistry::KeyExists(root, key, FullByPathRule(key), false);
}

bool WowRegValueExists(HKEY root, const std::wstring& key, const std::wstring& value) {
    HKEY h;
    if (WowRegistry::OpenKey(root, key, FullByPathRule(key), h) != ERROR_SUCCESS) return false;
    // With no buffers passed, the query only tells whether the value is there; its type and size
    // do not matter.
    bool ok = RegQueryValueExW(h, value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(h);
    return ok;
}

bool WowRegKeyExists(HKEY root, const std::wstring& key, bool useView) {
    REGSAM access = KEY_READ | ((useView && IsWow64()) ? KEY_WOW64_64KEY : 0);
    return WowRegistry::KeyExists(root, key, access, true);
}

// Tries the value as a string first. Only when that fails is the key opened again to learn the
// type, and REG_BINARY is then converted to text; other types, a missing value and a missing key
// all give an empty text.
std::wstring WowRegReadText(HKEY root, const std::wstring& key, const std::wstring& value, bool useView) {
    REGSAM access = useView ? WowRegistry::RegViewAccess(key, KEY_READ, true) : KEY_READ;
    std::wstring text;
    if (WowRegistry::ReadStringValue(root, key, value, access, text)) return text;
    HKEY h;
    if (WowRegistry::OpenKey(root, key, access, h) != ERROR_SUCCESS) return L"";
    DWORD type = 0;
    LONG rc = RegQueryValueExW(h, value.c_str(), nullptr, &type, nullptr, nullptr);
    RegCloseKey(h);
    if (rc == ERROR_SUCCESS && type == REG_BINARY) return WowRegReadBinaryText(root, key, value, true);
    return L"";
}

std::wstring WowRegReadBinaryText(HKEY root, const std::wstring& key, const std::wstring& value, bool useView) {
    REGSAM access = useView ? WowRegistry::RegViewAccess(key, KEY_READ, true) : WowRegistry::WowRegAccess(true);
    return WowRegistry::ReadBinaryText(root, key, value, access);
}

bool WowRegDeleteValue(HKEY root, const std::wstring& key, const std::wstring& value) {
    return WowRegistry::DeleteValue(root, key, value, FullByPathRule(key));
}

bool WowRegDeleteKey(HKEY root, const std::wstring& keyPath) {
    return WowRegistry::DeleteKeyPath(root, keyPath, FullByPathRule(keyPath), WowRegistry::KeyPathTrim::TrailingBackslash);
}

namespace {
REGSAM NamesAccess(bool useView, bool readOnly) {
    if (useView) return WowRegAccess(readOnly);
    return readOnly ? KEY_READ : KEY_ALL_ACCESS;
}

// The subkey or value names of a key, as the registry core reads them (names cleared and filled when
// the key opens; false and names untouched when it does not). Inside a scan a key that did not open
// because it is missing is not looked for again with the same access: the scan's share answers.
bool KeyNames(HKEY root, const std::wstring& key, REGSAM access, TStringList& names, bool values) {
    ScanShare::TScanShare* share = ScanShare::TScanShare::Current();
    if (share && share->KnownMissing(root, key, access)) return false;
    const LONG opened = WowRegistry::ReadNames(root, key, access, names, values);
    if (opened != ERROR_SUCCESS) {
        // Only "not found" is remembered. A key refused for another reason, such as denied access,
        // is tried again next time. Outside a scan share is null and nothing is noted.
        if (share && opened == ERROR_FILE_NOT_FOUND) share->NoteMissing(root, key, access);
        return false;
    }
    return true;
}
}  // namespace

bool WowRegGetKeyNames(HKEY root, const std::wstring& key, TStringList& names, bool useView, bool readOnly) {
    return KeyNames(root, key, NamesAccess(useView, readOnly), names, false);
}

bool WowRegGetValueNames(HKEY root, const std::wstring& key, TStringList& names, bool useView, bool readOnly) {
    return KeyNames(root, key, NamesAccess(useView, readOnly), names, true);
}

}  // namespace Utilits
