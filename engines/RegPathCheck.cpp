#include "engines/RegPathCheck.h"

#include <pcre2.h>
#include <array>
#include <atomic>
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "engines/RegKeyCache.h"
#include "public/WowRegistry.h"

namespace RegPathCheck {

using classlib::LowerCase;
using classlib::Trim;

const wchar_t* const BadCharsA = L"[\\/\\*\\?\"<>\\|\\%\\^\\,\\;]";
const wchar_t* const BadCharsExt = L"[\\/\\*\\?\"<>\\|\\-\\%\\^\\;\\,\\\\\\ ]";
const wchar_t* const BadCharsPath = L"[\\/\\*\\?\"<>\\|]";
const wchar_t* const PathWithExt3 = L"([A-Za-z]:\\\\[^/:\\*\\?<>\\|]+\\.\\w{3})$";
const wchar_t* const PathWithExt = L"([A-Za-z]:\\\\[^/:\\*\\?<>\\|]+\\.\\w*)[ |\\/\\,\\;\\\\]?";
const wchar_t* const DrivePathStart = L"[A-Za-z]:\\\\[^/:\\*\\?<>\\|]";
const wchar_t* const StrictPath = L"^[A-Za-z]:\\\\[^/:\\*\\?<>\\|\"']+$";

namespace {

// ---- Pattern matching ----------------------------------------------------------------------

pcre2_code_16* Compile(const wchar_t* pattern) {
    int err = 0;
    PCRE2_SIZE off = 0;
    return pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS, &err,
                            &off, nullptr);
}

struct TCompiled {
    const wchar_t* Pattern;
    pcre2_code_16* Code;
};

// The known patterns, compiled once; a compiled pattern is only read while matching.
const std::vector<TCompiled>& KnownPatterns() {
    static const std::vector<TCompiled> known = [] {
        std::vector<TCompiled> v;
        for (const wchar_t* p : {BadCharsA, BadCharsExt, BadCharsPath, PathWithExt3, PathWithExt, DrivePathStart,
                                 StrictPath})
            v.push_back({p, Compile(p)});
        return v;
    }();
    return known;
}

bool Match(const pcre2_code_16* code, const std::wstring& text, std::wstring* match) {
    if (!code) return false;
    pcre2_match_data_16* md = pcre2_match_data_create_from_pattern_16(code, nullptr);
    if (!md) return false;
    int rc = pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(text.c_str()), text.size(), 0, 0, md, nullptr);
    bool found = rc >= 0;
    if (found && match) {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(md);
        int group = (rc >= 2 && ov[2] != PCRE2_UNSET) ? 1 : 0;
        *match = text.substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]);
    }
    pcre2_match_data_free_16(md);
    return found;
}

// ---- Drive type probe ----------------------------------------------------------------------

std::mutex gProbeLock;
DriveTypeProbe gDriveProbe;
std::atomic<uint64_t> gProbeGeneration{0};   // counts replacements of the probe

// The drive types a thread keeps while a TScopedDriveTypeCache lives on it.
struct TDriveTypeCache {
    int Depth = 0;
    uint64_t Generation = 0;
    std::array<UINT, 26> Types{};
    std::array<bool, 26> Known{};
    void Clear(uint64_t generation) {
        Generation = generation;
        Known.fill(false);
    }
};
thread_local TDriveTypeCache tDriveCache;

UINT QueryDriveType(const std::wstring& root) {
    DriveTypeProbe probe;
    {
        std::lock_guard<std::mutex> g(gProbeLock);
        probe = gDriveProbe;
    }
    return probe ? probe(root) : GetDriveTypeW(root.c_str());
}

UINT DriveType(const std::wstring& root) {
    TDriveTypeCache& cache = tDriveCache;
    // Only a plain drive root is kept; anything else ("C:x\") is asked every time.
    const wchar_t letter = root.size() == 3 ? static_cast<wchar_t>(std::towupper(root[0])) : 0;
    if (cache.Depth == 0 || letter < L'A' || letter > L'Z' || root[1] != L':' || root[2] != L'\\')
        return QueryDriveType(root);
    const uint64_t generation = gProbeGeneration.load();
    if (cache.Generation != generation) cache.Clear(generation);
    const size_t i = static_cast<size_t>(letter - L'A');
    if (!cache.Known[i]) {
        cache.Types[i] = QueryDriveType(root);
        cache.Known[i] = true;
    }
    return cache.Types[i];
}

// The drive Windows runs from; 0 when the system folder has no drive letter.
wchar_t SystemDriveLetter() {
    static const wchar_t letter = [] {
        wchar_t dir[MAX_PATH] = {};
        const UINT n = GetSystemWindowsDirectoryW(dir, MAX_PATH);
        return n >= 2 && n < MAX_PATH && dir[1] == L':' ? static_cast<wchar_t>(std::towupper(dir[0])) : L'\0';
    }();
    return letter;
}

// A drive whose root no longer answers (unplugged during the scan) loses its kept type, so the
// next test of a path on it asks again and sees the drive gone instead of a missing file. True
// when it found the root gone.
bool ForgetDriveIfRootGone(const std::wstring& path) {
    TDriveTypeCache& cache = tDriveCache;
    if (cache.Depth == 0 || path.size() < 2 || path[1] != L':') return false;
    const wchar_t letter = static_cast<wchar_t>(std::towupper(path[0]));
    if (letter < L'A' || letter > L'Z') return false;
    // The system's own drive cannot go away while the system runs: its root is not asked after
    // every missing path (most paths a scan tests lie there).
    if (letter == SystemDriveLetter()) return false;
    const size_t i = static_cast<size_t>(letter - L'A');
    // A kept type that already says the drive is away (no root, a CD drive) stays: asking again
    // would tell nothing new.
    if (!cache.Known[i] || cache.Types[i] == DRIVE_NO_ROOT_DIR || cache.Types[i] == DRIVE_CDROM) return false;
    const std::wstring root = std::wstring(1, letter) + L":\\";
    if (GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    cache.Known[i] = false;
    return true;
}

// ---- File answers --------------------------------------------------------------------------

// The existence answers a thread keeps while a TScopedFileAnswerCache lives on it, by path with
// its ASCII letters upper-cased. Made by the outermost object and dropped with it: the thread's
// own slots hold only a count and a pointer, so a thread's end has nothing to tear down.
using TFileAnswers = std::unordered_map<std::wstring, bool>;
thread_local int tFileAnswerDepth = 0;
thread_local TFileAnswers* tFileAnswers = nullptr;

std::wstring AnswerKey(const std::wstring& path) {
    std::wstring key = path;
    for (wchar_t& c : key)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return key;
}

// ---- Existence -----------------------------------------------------------------------------

bool LongPathExists(const std::wstring& path) {
    // Paths of MAX_PATH characters or more are tested in their extended-length form.
    DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (need == 0) return false;
    std::wstring full(need, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) return false;
    full.resize(got);
    std::wstring ext = full.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
    if (GetFileAttributesW(ext.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (!WowRegistry::IsWow64()) return false;
    WowRegistry::WowRedirectionGuard off;
    return GetFileAttributesW(ext.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ProbeOne(const std::wstring& path) {
    if (path.size() < MAX_PATH) return WowRegistry::PathExistsSeeingThrough(path);
    return LongPathExists(path);
}

// A path under the system folder, as a 32-bit program reads it, names a file that a 64-bit
// program finds in SysWOW64. Only a 64-bit process on 64-bit Windows needs the twin: a WoW64
// process is redirected there itself, and 32-bit Windows has no such folder.
std::wstring SysWow64Twin(const std::wstring& path) {
#if defined(_WIN64)
    if (WowRegistry::IsWow64() || !RegScanDefine::Is64BitWindows()) return {};
    static const std::pair<std::wstring, std::wstring> folders = [] {
        wchar_t system[MAX_PATH + 1] = {}, wow[MAX_PATH + 1] = {};
        UINT s = GetSystemDirectoryW(system, MAX_PATH);
        UINT w = GetSystemWow64DirectoryW(wow, MAX_PATH);
        if (s == 0 || s > MAX_PATH || w == 0 || w > MAX_PATH) return std::pair<std::wstring, std::wstring>();
        return std::make_pair(RegScanDefine::AddBackslash(system), RegScanDefine::AddBackslash(wow));
    }();
    const std::wstring& system = folders.first;
    if (system.empty() || path.size() <= system.size() ||
        !classlib::SameText(path.substr(0, system.size()), system))
        return {};
    return folders.second + path.substr(system.size());
#else
    (void)path;
    return {};
#endif
}

bool Probe(const std::wstring& path) {
    if (ProbeOne(path)) return true;
    const std::wstring twin = SysWow64Twin(path);
    return !twin.empty() && ProbeOne(twin);
}

bool ContainsLower(const std::wstring& lower, const wchar_t* sub) { return lower.find(sub) != std::wstring::npos; }

// Reading access of the tree counters: the view rule with the flag on, else the 64-bit view.
REGSAM ReadAccess(const std::wstring& key, bool useWowView) {
    return useWowView ? RegScanDefine::ViewAccess(key, KEY_READ) : RegScanDefine::WowRegAccess(true);
}

}  // namespace

bool RegexFind(const std::wstring& text, const wchar_t* pattern, std::wstring* match) {
    for (const auto& c : KnownPatterns())
        if (c.Pattern == pattern) return Match(c.Code, text, match);
    pcre2_code_16* code = Compile(pattern);
    bool found = Match(code, text, match);
    pcre2_code_free_16(code);
    return found;
}

// ---- Small tests ---------------------------------------------------------------------------

bool IsBadPathText(const std::wstring& text) {
    std::wstring t = Trim(text);
    return t.empty() || t.compare(0, 2, L"\\\\") == 0 || t.find(L"\\/") != std::wstring::npos;
}

namespace {
bool ProbeWithExtensions(const std::wstring& path) {
    if (Probe(path)) return true;
    if (classlib::ExtractFileExt(path).empty())
        for (const wchar_t* ext : {L".exe", L".com", L".bat", L".cmd", L".dll"})
            if (Probe(path + ext)) return true;
    return false;
}
}  // namespace

bool FileExistsWow(const std::wstring& path) {
    if (IsBadPathText(path)) return false;
    TFileAnswers* answers = tFileAnswers;
    if (!answers) {
        if (ProbeWithExtensions(path)) return true;
        ForgetDriveIfRootGone(path);
        return false;
    }
    std::wstring key = AnswerKey(path);
    if (const auto kept = answers->find(key); kept != answers->end()) {
        if (kept->second) return true;
        // A missing file whose drive is gone since: the drive is asked for again, and the path
        // tested afresh once the drive answers again.
        if (ForgetDriveIfRootGone(path)) answers->erase(kept);
        return false;
    }
    const bool found = ProbeWithExtensions(path);
    // A miss on a drive whose root does not answer is not kept: the drive may come back.
    if (found || !ForgetDriveIfRootGone(path)) answers->emplace(std::move(key), found);
    return found;
}

bool IsFreeOf(const std::wstring& text, const wchar_t* pattern) {
    if (Trim(text).empty()) return false;
    return !RegexFind(text, pattern);
}

bool HasNoBadPathChars(const std::wstring& text) { return IsFreeOf(text, BadCharsA); }

bool HasDrivePath(const std::wstring& text) {
    if (Trim(text).empty()) return false;
    return RegexFind(text, DrivePathStart);
}

std::wstring TrimOuterChar(const std::wstring& text, wchar_t c) {
    if (Trim(text).empty()) return text;
    std::wstring s = text;
    if (!s.empty() && s.front() == c) s.erase(0, 1);
    if (!s.empty() && s.back() == c) s.pop_back();
    return s;
}

std::wstring StripQuotes(const std::wstring& text) {
    std::wstring s = Trim(text);
    for (wchar_t q : {L'\'', L'"'}) {
        if (!s.empty() && s.front() == q) {
            s.erase(0, 1);
            size_t p = s.find(q);
            if (p != std::wstring::npos) s.resize(p);
        }
    }
    size_t quotes = 0;
    for (wchar_t c : s)
        if (c == L'\'' || c == L'"') ++quotes;
    if (quotes >= 3) return {};
    return Trim(s);
}

std::wstring GetDriveKindText(const std::wstring& root) {
    if (root.size() != 2 && root.size() != 3) return kDriveUnknown;
    // Only a letter followed by ":" is a drive; a bare file name ("shell32.dll") is none.
    if (root[1] != L':') return kDriveUnknown;
    wchar_t letter = static_cast<wchar_t>(std::towupper(root[0]));
    if (letter < L'C' || letter > L'Z') return kDriveUnknown;
    std::wstring r = RegScanDefine::AddBackslash(root);
    switch (DriveType(r)) {
        case DRIVE_NO_ROOT_DIR: return kDriveRemovable;
        case DRIVE_FIXED: return kDriveFixed;
        case DRIVE_CDROM: return kDriveCdRom;
        default: return kDriveUnknown;
    }
}

bool IsOfflineDriveKind(const std::wstring& kind) { return kind == kDriveRemovable || kind == kDriveCdRom; }

void SetDriveTypeProbe(DriveTypeProbe probe) {
    std::lock_guard<std::mutex> g(gProbeLock);
    gDriveProbe = std::move(probe);
    ++gProbeGeneration;
}

TScopedDriveTypeCache::TScopedDriveTypeCache() {
    if (tDriveCache.Depth++ == 0) tDriveCache.Clear(gProbeGeneration.load());
}

TScopedDriveTypeCache::~TScopedDriveTypeCache() { --tDriveCache.Depth; }

TScopedFileAnswerCache::TScopedFileAnswerCache() {
    if (tFileAnswerDepth++ == 0) tFileAnswers = new TFileAnswers();
}

TScopedFileAnswerCache::~TScopedFileAnswerCache() {
    if (--tFileAnswerDepth > 0) return;
    delete tFileAnswers;
    tFileAnswers = nullptr;
}

std::wstring ExpandEnvStrShort(const std::wstring& text) { return RegScanDefine::ExpandEnvStr(text); }

// ---- Empty keys ----------------------------------------------------------------------------

namespace {

// A key opened by the view rule, closed with the object.
struct TOpenKey {
    HKEY Handle = nullptr;
    TOpenKey(HKEY root, const std::wstring& key, REGSAM base) {
        if (WowRegistry::OpenKey(root, key, RegScanDefine::ViewAccess(key, base), Handle) != ERROR_SUCCESS)
            Handle = nullptr;
    }
    ~TOpenKey() {
        if (Handle) RegCloseKey(Handle);
    }
    TOpenKey(const TOpenKey&) = delete;
    TOpenKey& operator=(const TOpenKey&) = delete;
};

// True when every subkey tree of an open key (as many subkeys as the key reported, or fewer when
// some went) is empty. The names are read one at a time: the first tree that holds a value ends
// the test, and the names after it are never read.
bool SubKeyTreesEmpty(HKEY root, const std::wstring& key, HKEY opened, DWORD count) {
    std::vector<wchar_t> buf(256);
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = RegEnumKeyExW(opened, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA && buf.size() < 65536) {
            buf.resize(buf.size() * 4);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        if (!IsEmptyKeyTree(root, key + L"\\" + std::wstring(buf.data(), len))) return false;
    }
    return true;
}

}  // namespace

bool IsEmptyKeyTree(HKEY root, const std::wstring& key) {
    // A tree is empty when no key of it holds a value; the subkeys are listed through a full-access
    // opening, so a key that does not open so is never empty. One opening per key gives both the
    // counts and the names (a key that opens for full access also opens for reading).
    if (const auto c = RegKeyCache::Find(root, key)) {
        DWORD subKeys = 0, values = 0;
        if (!c->Writable() || !c->Counts(subKeys, values) || values > 0) return false;
        return subKeys == 0 || SubKeyTreesEmpty(root, key, c->Handle(), subKeys);
    }
    TOpenKey k(root, key, KEY_ALL_ACCESS);
    if (!k.Handle) return false;
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKeyW(k.Handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    if (values > 0) return false;
    return subKeys == 0 || SubKeyTreesEmpty(root, key, k.Handle, subKeys);
}

bool IsEffectivelyEmptyKey(HKEY root, const std::wstring& key) {
    // Empty, or holding only a blank default value, and no subtree with a value. One reading
    // opening gives the counts, the one value and the subkey names.
    TOpenKey k(root, key, KEY_READ);
    if (!k.Handle) return false;
    DWORD subKeys = 0, values = 0, maxData = 0;
    if (RegQueryInfoKeyW(k.Handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, &maxData,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    if (values > 1) return false;
    if (values == 1) {
        // The only value must be the default one, with a blank text.
        wchar_t name[2] = {};
        DWORD nameLen = 2, type = 0;
        std::vector<BYTE> data(static_cast<size_t>(maxData) + sizeof(wchar_t));
        DWORD size = maxData;
        LONG rc = RegEnumValueW(k.Handle, 0, name, &nameLen, nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // A longer name, or data that grew since the count was taken.
            nameLen = 2;
            rc = RegEnumValueW(k.Handle, 0, name, &nameLen, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS || nameLen != 0) return false;
            std::wstring text;
            RegScanDefine::ReadValueText(k.Handle, L"", text);
            if (!Trim(text).empty()) return false;
        } else {
            if (rc != ERROR_SUCCESS || nameLen != 0) return false;
            std::wstring text;
            RegScanDefine::ValueDataText(type, data.data(), size, text);
            if (!Trim(text).empty()) return false;
        }
    }
    return subKeys == 0 || SubKeyTreesEmpty(root, key, k.Handle, subKeys);
}

int64_t CountTreeValues(HKEY root, const std::wstring& key, bool useWowView) {
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            if (!c->Opened()) return 1;
            DWORD subKeys = 0, values = 0;
            c->Counts(subKeys, values);
            int64_t count = values;
            if (subKeys > 0 || !c->Counts(subKeys, values))
                for (const auto& n : c->SubKeys()) count += CountTreeValues(root, key + L"\\" + n, useWowView);
            return count;
        }
    REGSAM access = ReadAccess(key, useWowView);
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(root, key, access, h) != ERROR_SUCCESS) return 1;
    DWORD values = 0;
    RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(h);
    int64_t count = values;
    classlib::TStringList names;
    if (WowRegistry::GetSubKeyNames(root, key, access, names))
        for (const auto& n : names) count += CountTreeValues(root, key + L"\\" + n, useWowView);
    return count;
}

int WowRegSubKeyCount(HKEY root, const std::wstring& key, bool useWowView) {
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            DWORD subKeys = 0, values = 0;
            c->Counts(subKeys, values);
            return static_cast<int>(subKeys);
        }
    REGSAM access = ReadAccess(key, useWowView);
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(root, key, access, h) != ERROR_SUCCESS) return 0;
    DWORD n = 0;
    RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(h);
    return static_cast<int>(n);
}

// ---- Path extraction -----------------------------------------------------------------------

std::wstring ExtractPathByPattern(const std::wstring& text) {
    std::wstring trimmed = Trim(text);
    std::wstring lower = LowerCase(text);
    bool matched3 = false, fallback = false;
    std::wstring candidate;
    if (RegexFind(text, PathWithExt3, &candidate)) {
        matched3 = true;
        std::wstring ext = LowerCase(classlib::ExtractFileExt(trimmed));
        if (ext != L".dll" && ext != L".exe" && (ContainsLower(lower, L".dll") || ContainsLower(lower, L".exe")))
            fallback = true;
        else if (IsFreeOf(candidate, BadCharsA))
            return candidate;
        else
            fallback = true;
    }
    if (!matched3 || fallback) {
        std::wstring ext = classlib::ExtractFileExt(trimmed);
        bool exeWithDll = ContainsLower(lower, L".exe") && ContainsLower(lower, L".dll");
        if ((ext.empty() || IsFreeOf(ext, BadCharsExt)) && IsFreeOf(trimmed, BadCharsA) && !exeWithDll &&
            ext.size() == 4)
            return trimmed;
    }
    std::wstring group;
    if (RegexFind(text, PathWithExt, &group)) return group;
    return {};
}

namespace {

enum class Flavour { Data, Command };

// What a text resolves to: the file path, and whether that file exists.
struct TResolved {
    std::wstring Path;
    bool Exists = false;
};

// True when the text, taken whole, is the drive path of an existing file or folder.
bool NamesFile(const std::wstring& text) { return text.size() > 2 && text[1] == L':' && FileExistsWow(text); }

// A file name without any folder or drive part, such as "shell32.dll".
bool IsBareFileName(const std::wstring& text) {
    return text.find_first_of(L"\\/:") == std::wstring::npos && HasNoBadPathChars(text);
}

// The folders Windows searches for a DLL that a loader program names without a folder: the
// loader's own folder, the system folder, the 16-bit system folder, the Windows folder, the PATH.
std::vector<std::wstring> DllSearchFolders(const std::wstring& loaderFolder) {
    std::vector<std::wstring> folders = {loaderFolder};
    wchar_t system[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n > 0 && n <= MAX_PATH) folders.push_back(system);
    const std::wstring& windows = RegScanDefine::Folders().Windows;
    if (!windows.empty()) {
        folders.push_back(windows + L"\\System");
        folders.push_back(windows);
    }
    const std::wstring path = RegScanDefine::ExpandEnvStr(L"%PATH%");
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find(L';', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring entry = StripQuotes(path.substr(start, end - start));
        if (entry.size() > 2 && entry[1] == L':') folders.push_back(entry);
        start = end + 1;
    }
    return folders;
}

// A DLL named without a folder after a loader program is found the way Windows loads it; a
// missing one is named in the loader's folder, where Windows looks first.
TResolved FindLoadedDll(const std::wstring& name, const std::wstring& loaderFolder) {
    std::wstring file = Trim(name);
    if (classlib::ExtractFileExt(file).empty()) file += L".dll";
    for (const auto& folder : DllSearchFolders(loaderFolder)) {
        const std::wstring full = RegScanDefine::AddBackslash(folder) + file;
        if (FileExistsWow(full)) return {full, true};
    }
    return {RegScanDefine::AddBackslash(loaderFolder) + file, false};
}

TResolved Resolve(const std::wstring& input, Flavour flavour) {
    const auto& f = RegScanDefine::Folders();
    const bool win64 = RegScanDefine::Is64BitWindows();
    std::wstring text = input;
    std::wstring lower = LowerCase(text);
    auto replace = [&](const wchar_t* macro, const std::wstring& by) {
        text = classlib::StringReplace(text, macro, by, true, true);
    };
    // 1. Folder macros, the first one found only.
    if (ContainsLower(lower, L"%programfiles%")) {
        replace(L"%programfiles%", win64 ? f.ProgramW6432 : f.ProgramFiles);
    } else if (ContainsLower(lower, L"%programfiles(x86)%")) {
        replace(L"%programfiles(x86)%", win64 ? f.ProgramFilesX86 : f.ProgramFiles);
    } else if (ContainsLower(lower, L"%systemroot%")) {
        replace(L"%systemroot%", f.Windows);
    } else if (ContainsLower(lower, L"%commonprogramfiles%")) {
        if (win64) {
            if (flavour == Flavour::Data) return {};
            replace(L"%commonprogramfiles%", f.CommonProgramW6432);
        } else {
            replace(L"%commonprogramfiles%", f.CommonFiles);
        }
    }
    // 2. The rest of the environment.
    text = RegScanDefine::ExpandEnvStr(text);
    // 3. Only drive paths.
    if (text.size() < 3 || text.compare(1, 2, L":\\") != 0) return {};
    // 4. Cut the command line down to the file. A text that already names a file is cut no
    // further: a folder name may hold text such as " - " that looks like the start of arguments.
    // lower follows text through the cuts: a cut of the text is the same cut of its lower case.
    std::wstring loaderFolder;
    lower = LowerCase(text);
    auto find = [&](const wchar_t* marker) {
        const size_t p = lower.find(marker);
        return (p == std::wstring::npos || NamesFile(text)) ? std::wstring::npos : p;
    };
    for (const wchar_t* loader : {L"rundll32.exe", L"rundll.exe"}) {
        const size_t p = find(loader);
        if (p == std::wstring::npos) continue;
        loaderFolder = classlib::ExtractFilePath(text.substr(0, p));
        text = StripQuotes(text.substr(p + wcslen(loader)));
        lower = LowerCase(text);
    }
    auto cutAt = [&](const wchar_t* marker, size_t keep) {
        const size_t p = find(marker);
        if (p == std::wstring::npos) return;
        text.resize(p + keep);
        lower.resize(p + keep);
    };
    cutAt(L".exe ", 4);
    cutAt(L".dll ", 4);
    if (flavour == Flavour::Data) {
        cutAt(L" -", 0);
        cutAt(L"/", 1);
    }
    // 5. A file name inside a program file's path is no path.
    if (ContainsLower(lower, L".exe\\") || ContainsLower(lower, L".dll\\")) return {};
    // 6. The file itself.
    if (!loaderFolder.empty() && IsBareFileName(text)) return FindLoadedDll(text, loaderFolder);
    std::wstring candidate = ExtractPathByPattern(text);
    if (!candidate.empty()) {
        if (FileExistsWow(candidate)) return {candidate, true};
        std::wstring current = candidate;
        for (int guard = 0; guard < 64; ++guard) {
            std::wstring next = ExtractPathByPattern(current);
            if (next == current) break;
            current = next;
        }
        return {HasNoBadPathChars(current) ? current : std::wstring(), false};
    }
    return {(HasNoBadPathChars(text) && HasDrivePath(text)) ? text : std::wstring(), false};
}

// Steps 6 to 8 shared by both extractors.
std::wstring FinishPath(const std::wstring& data) {
    if (GetDriveKindText(data.substr(0, 3)) == kDriveUnknown) return {};
    wchar_t first = static_cast<wchar_t>(std::towupper(data[0]));
    if (first == L'X' || first == L'Y' || first == L'Z') return {};
    if (data.size() >= 2 && data[data.size() - 2] == L'\\' && std::iswdigit(data.back())) return {};
    std::wstring ext = classlib::ExtractFileExt(data);
    if ((ext.empty() || IsFreeOf(ext, BadCharsExt)) && IsFreeOf(data, BadCharsPath)) return data;
    return {};
}

// Step 3: one list separator cut.
bool CutList(std::wstring& data, wchar_t sep) {
    data = TrimOuterChar(data, sep);
    size_t p = data.find(sep);
    if (p != std::wstring::npos) data.resize(p);
    return data.size() >= 4;
}

// Steps 4 and 5: false when the text is not to be resolved at all.
bool Prepare(std::wstring& data, Flavour flavour, bool allowMacros) {
    if (data.find(L'\r') != std::wstring::npos) return false;
    if (flavour == Flavour::Command) return true;
    if (!allowMacros && data.find(L'%') != std::wstring::npos) return false;
    if (data.compare(0, 4, L"\\??\\") == 0) data.erase(0, 4);
    return true;
}

std::wstring ExtractFile(const std::wstring& input, Flavour flavour, bool allowMacros) {
    if (input.size() <= 3) return {};
    std::wstring data;
    if (flavour == Flavour::Data) {
        // Data names a file only through a drive path, written out (":") or coming from a macro
        // ("%"); the command flavour also takes a file that exists relative to the current folder.
        if (input.find_first_of(L":%") == std::wstring::npos) return {};
        const std::wstring lower = LowerCase(input);
        if (ContainsLower(lower, L"\\svchost") && !ContainsLower(lower, L".exe")) return {};
        data = StripQuotes(input);
        if (RegexFind(data, StrictPath) && FileExistsWow(data)) return data;
    } else {
        if (FileExistsWow(input)) return input;
        data = StripQuotes(input);
        if (FileExistsWow(data)) return data;
    }
    // The whole text before the list cuts: a folder or file name may itself hold ";" or ",". Only
    // an existing file whose path holds one of them keeps the list from being cut.
    if (data.find_first_of(L";,") != std::wstring::npos) {
        std::wstring whole = data;
        if (Prepare(whole, flavour, allowMacros)) {
            const TResolved r = Resolve(whole, flavour);
            if (r.Exists && r.Path.find_first_of(L";,") != std::wstring::npos)
                return flavour == Flavour::Data ? std::wstring() : FinishPath(r.Path);
        }
    }
    if (!CutList(data, L';') || !CutList(data, L',')) return {};
    if (!Prepare(data, flavour, allowMacros)) return {};
    const TResolved r = Resolve(data, flavour);
    // An existing file is no finding for the registry checks; the command flavour names it.
    if (r.Path.empty() || (flavour == Flavour::Data && r.Exists)) return {};
    return FinishPath(r.Path);
}

}  // namespace

std::wstring ResolveDataPath(const std::wstring& text) {
    const TResolved r = Resolve(text, Flavour::Data);
    return r.Exists ? std::wstring() : r.Path;
}

std::wstring ResolveCommandPath(const std::wstring& text) { return Resolve(text, Flavour::Command).Path; }

std::wstring ExtractDataFile(const std::wstring& input, bool allowMacros) {
    return ExtractFile(input, Flavour::Data, allowMacros);
}

void ExtractDataFile(const std::wstring& data, bool allowMacros, std::wstring& path) {
    path = ExtractDataFile(data, allowMacros);
}

std::wstring ExtractCommandFile(const std::wstring& input) { return ExtractFile(input, Flavour::Command, true); }

void ExtractCommandFile(const std::wstring& data, std::wstring& path) { path = ExtractCommandFile(data); }

}  // namespace RegPathCheck
