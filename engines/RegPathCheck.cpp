#include "engines/RegPathCheck.h"

#include <pcre2.h>
#include <cwctype>
#include <mutex>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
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

UINT DriveType(const std::wstring& root) {
    DriveTypeProbe probe;
    {
        std::lock_guard<std::mutex> g(gProbeLock);
        probe = gDriveProbe;
    }
    return probe ? probe(root) : GetDriveTypeW(root.c_str());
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

bool Probe(const std::wstring& path) {
    if (path.size() < MAX_PATH) return WowRegistry::PathExistsSeeingThrough(path);
    return LongPathExists(path);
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

bool FileExistsWow(const std::wstring& path) {
    if (IsBadPathText(path)) return false;
    if (Probe(path)) return true;
    if (!classlib::ExtractFileExt(path).empty()) return false;
    for (const wchar_t* ext : {L".exe", L".com", L".bat", L".cmd", L".dll"})
        if (Probe(path + ext)) return true;
    return false;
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
}

std::wstring ExpandEnvStrShort(const std::wstring& text) { return RegScanDefine::ExpandEnvStr(text); }

// ---- Empty keys ----------------------------------------------------------------------------

bool IsEmptyKeyTree(HKEY root, const std::wstring& key) {
    RegScanDefine::TRegKeyInfo info;
    if (!RegScanDefine::WowRegGetKeyInfo(root, key, info)) return false;
    if (info.Values > 0) return false;
    classlib::TStringList names;
    if (!RegScanDefine::WowRegGetKeyNames(root, key, names, false, true)) return false;
    for (const auto& n : names)
        if (!IsEmptyKeyTree(root, key + L"\\" + n)) return false;
    return true;
}

bool IsEffectivelyEmptyKey(HKEY root, const std::wstring& key) {
    RegScanDefine::TRegKeyInfo info;
    if (!RegScanDefine::WowRegGetKeyInfo(root, key, info)) return false;
    if (info.Values == 1) {
        classlib::TStringList values;
        RegScanDefine::WowRegGetValueNames(root, key, values, true, true);
        if (values.Count() != 1 || !values[0].empty()) return false;
        std::wstring text;
        RegScanDefine::WowRegReadText(root, key, L"", true, text);
        if (!Trim(text).empty()) return false;
    } else if (info.Values > 1) {
        return false;
    }
    classlib::TStringList names;
    RegScanDefine::WowRegGetKeyNames(root, key, names, true, true);
    for (const auto& n : names)
        if (!IsEmptyKeyTree(root, key + L"\\" + n)) return false;
    return true;
}

int64_t CountTreeValues(HKEY root, const std::wstring& key, bool useWowView) {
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

std::wstring ResolvePath(const std::wstring& input, Flavour flavour) {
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
    // 4. Cut the command line down to the file.
    auto cutAfter = [&](const wchar_t* marker) {
        lower = LowerCase(text);
        size_t p = lower.find(marker);
        if (p != std::wstring::npos) text = StripQuotes(text.substr(p + wcslen(marker)));
    };
    cutAfter(L"rundll32.exe");
    cutAfter(L"rundll.exe");
    lower = LowerCase(text);
    size_t p = lower.find(L".exe ");
    if (p != std::wstring::npos) text.resize(p + 4);
    lower = LowerCase(text);
    p = lower.find(L".dll ");
    if (p != std::wstring::npos) text.resize(p + 4);
    if (flavour == Flavour::Data) {
        lower = LowerCase(text);
        p = lower.find(L" -");
        if (p != std::wstring::npos) text.resize(p);
        lower = LowerCase(text);
        p = lower.find(L'/');
        if (p != std::wstring::npos) text.resize(p + 1);
    }
    // 5. A file name inside a program file's path is no path.
    lower = LowerCase(text);
    if (ContainsLower(lower, L".exe\\") || ContainsLower(lower, L".dll\\")) return {};
    // 6. The file itself.
    std::wstring candidate = ExtractPathByPattern(text);
    if (!candidate.empty()) {
        if (FileExistsWow(candidate)) return flavour == Flavour::Data ? std::wstring() : candidate;
        std::wstring current = candidate;
        for (int guard = 0; guard < 64; ++guard) {
            std::wstring next = ExtractPathByPattern(current);
            if (next == current) break;
            current = next;
        }
        return HasNoBadPathChars(current) ? current : std::wstring();
    }
    return (HasNoBadPathChars(text) && HasDrivePath(text)) ? text : std::wstring();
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

}  // namespace

std::wstring ResolveDataPath(const std::wstring& text) { return ResolvePath(text, Flavour::Data); }
std::wstring ResolveCommandPath(const std::wstring& text) { return ResolvePath(text, Flavour::Command); }

std::wstring ExtractDataFile(const std::wstring& input, bool allowMacros) {
    if (input.size() <= 3) return {};
    std::wstring lower = LowerCase(input);
    if (ContainsLower(lower, L"\\svchost") && !ContainsLower(lower, L".exe")) return {};
    std::wstring data = StripQuotes(input);
    if (RegexFind(data, StrictPath) && FileExistsWow(data)) return data;
    if (!CutList(data, L';') || !CutList(data, L',')) return {};
    if (data.find(L'\r') != std::wstring::npos) return {};
    if (!allowMacros && data.find(L'%') != std::wstring::npos) return {};
    if (data.compare(0, 4, L"\\??\\") == 0) data.erase(0, 4);
    data = ResolveDataPath(data);
    if (data.empty()) return {};
    return FinishPath(data);
}

void ExtractDataFile(const std::wstring& data, bool allowMacros, std::wstring& path) {
    path = ExtractDataFile(data, allowMacros);
}

std::wstring ExtractCommandFile(const std::wstring& input) {
    if (input.size() <= 3) return {};
    if (FileExistsWow(input)) return input;
    std::wstring data = StripQuotes(input);
    if (FileExistsWow(data)) return data;
    if (!CutList(data, L';') || !CutList(data, L',')) return {};
    if (data.find(L'\r') != std::wstring::npos) return {};
    data = ResolveCommandPath(data);
    if (data.empty()) return {};
    return FinishPath(data);
}

void ExtractCommandFile(const std::wstring& data, std::wstring& path) { path = ExtractCommandFile(data); }

}  // namespace RegPathCheck
