/*
 * Turns the text of one cleaning category into a TRuleItem: finders with their folders, masks,
 * registry keys and database files. IsCategoryPresent tells whether a category applies,
 * ResolvePathValue works out what "%Path%" stands for, ReadItemLines collects the item lines, and
 * ParseItemLines takes those lines together with that path value. Folder, mask and name lists go
 * through AddPathList, which splits them at ";", expands the macros and drops duplicates. The
 * state shared between calls is the list of protected roots, filled at first use and unchanged
 * afterwards.
 */
#include "engines/TrashRules.h"

#include <mutex>
#include <stdexcept>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/PublicFuns.h"
#include "engines/Utilits.h"

using classlib::LowerCase;
using classlib::TMemIniFile;
using classlib::TStringList;
using classlib::Trim;

namespace TrashRules {

// Case and outer blanks do not matter; an empty or unknown word gives kRuleOther rather than an
// error.
int RuleTypeOf(const std::wstring& text) {
    std::wstring t = LowerCase(Trim(text));
    if (t == L"trash") return kRuleTrash;
    if (t == L"trace") return kRuleTrace;
    if (t == L"cookies") return kRuleCookies;
    if (t == L"applications") return kRuleApplications;
    return kRuleOther;
}

namespace {

bool Contains(const std::wstring& s, const wchar_t* sub) { return s.find(sub) != std::wstring::npos; }

// Must equal the length of the macro text tested in ProgramFilesVariants, since the rest of the
// piece is cut off at this position.
constexpr size_t kProgramFilesMacroLength = 14;  // "%programfiles%"

// The spellings of a rule piece that a program-files macro at its start stands for: the piece
// itself, the piece under the 64-bit program folder ("%ProgramW6432%") and, on 64-bit Windows,
// under the 32-bit one, where 32-bit programs live whichever build reads the rules.
std::vector<std::wstring> ProgramFilesVariants(const std::wstring& piece) {
    // The piece itself is always entry 0; TestExistsValue relies on this and starts at entry 1. On
    // 64-bit Windows "%programfiles%\App" gives three entries, the other two being
    // "%ProgramW6432%\App" and "%PROGRAM_FILESX86%\App".
    std::vector<std::wstring> variants{piece};
    if (!classlib::StartsText(L"%programfiles%", piece)) return variants;
    const std::wstring rest = piece.substr(kProgramFilesMacroLength);
    variants.push_back(L"%ProgramW6432%" + rest);
    if (classlib::OsFacts().Is64BitWindows()) variants.push_back(L"%PROGRAM_FILESX86%" + rest);
    return variants;
}

// Expects lower-case text, as the searches are case-sensitive. "up" anywhere in the tag widens a
// match from one version to that version and later ones.
bool TestOsTag(const std::wstring& tag) {
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    const bool up = Contains(tag, L"up");
    // This tag asks for the real version, the others for the reported one. "up" has no effect
    // here.
    if (Contains(tag, L"win10")) return classlib::OsFacts().RealVersion().Major == 10;
    if (Contains(tag, L"win8")) return up ? (v.Major >= 6 && v.Minor > 1) : (v.Major == 6 && v.Minor > 1);
    if (Contains(tag, L"win7")) return up ? (v.Major >= 6 && v.Minor >= 1) : (v.Major == 6 && v.Minor == 1);
    if (Contains(tag, L"winvista")) return up ? v.Major >= 6 : (v.Major == 6 && v.Minor == 0);
    if (Contains(tag, L"winxp")) return up ? v.Major >= 5 : (v.Major == 5 && v.Minor == 0);
    return v.Major == 5 && v.Minor > 0;
}

// Takes "root\key(reg)" already in lower case. For "hkey_current_user\software\app(reg)" the first
// backslash is at 17 and "(reg)" at 30, so the key is the 12 characters "software\app". Text after
// "(reg)" is ignored, and a mark before the first backslash or a blank key counts as absent.
bool TestRegistryExists(const std::wstring& text) {
    size_t slash = text.find(L'\\');
    if (slash == std::wstring::npos) return false;
    size_t reg = text.find(L"(reg)");
    if (reg == std::wstring::npos || reg < slash) return false;
    HKEY root = Utilits::RootNameToKey(text.substr(0, slash));
    std::wstring key = text.substr(slash + 1, reg - slash - 1);
    if (Trim(key).empty()) return false;
    // On 64-bit Windows a hit from either of the two lookups is enough, so a program counts as
    // present whichever registry view it wrote to.
    if (classlib::OsFacts().IsWow64() || classlib::OsFacts().Is64BitWindows())
        return Utilits::WowRegKeyExists(root, key, true) || Utilits::WowRegKeyExists(root, key, false);
    return Utilits::WowRegKeyExists(root, key, false);
}

}  // namespace

// The form of the value chooses the test: "(reg)" means a registry key, a bare word with "win" an
// OS tag, the rest a file or folder. A blank value is false here, while IsCategoryPresent takes a
// blank entry as present before it calls this.
bool TestExistsValue(const std::wstring& value) {
    if (Trim(value).empty()) return false;
    std::wstring expanded = LowerCase(Utilits::ExpandMacros(Trim(value)));
    if (Contains(expanded, L"(reg)")) return TestRegistryExists(expanded);
    std::wstring raw = LowerCase(Trim(value));
    // Looks at the unexpanded text, because expanding a macro can bring in backslashes and folder
    // names that contain "win".
    if (!Contains(raw, L"\\") && Contains(raw, L"win")) return TestOsTag(raw);
    if (Utilits::FileExistsEx(expanded)) return true;
    const std::vector<std::wstring> variants = ProgramFilesVariants(Trim(value));
    // Entry 0 is the value itself, which the test above has already tried.
    for (size_t i = 1; i < variants.size(); ++i)
        if (Utilits::FileExistsEx(LowerCase(Utilits::ExpandMacros(variants[i])))) return true;
    return false;
}

// A plain "Exists" entry decides alone and the numbered ones are then not read. Otherwise Exists0,
// Exists1 and so on are alternatives, of which one hit is enough. Numbering must have no gaps:
// with Exists0, Exists1 and Exists3, the last is never tested. A section with neither form counts
// as present.
bool IsCategoryPresent(const TMemIniFile& rules, const std::wstring& section) {
    if (rules.ValueExists(section, L"Exists")) {
        std::wstring v = rules.ReadString(section, L"Exists", L"");
        return Trim(v).empty() || TestExistsValue(v);
    }
    if (!rules.ValueExists(section, L"Exists0")) return true;
    for (int i = 0;; ++i) {
        std::wstring key = L"Exists" + std::to_wstring(i);
        if (!rules.ValueExists(section, key)) return false;
        std::wstring v = rules.ReadString(section, key, L"");
        if (Trim(v).empty() || TestExistsValue(v)) return true;
    }
}

// A missing entry comes back empty, which ResolvePathValue treats as "no value".
std::wstring ReadIniPathValue(const std::wstring& file, const std::wstring& section, const std::wstring& key) {
    TMemIniFile ini(file);
    return ini.ReadString(section, key, L"");
}

// Judges the text alone, without asking the disk. "a\..\b" is refused although it would end up
// inside, while "." parts and doubled separators pass.
bool IsContainedRelativePath(const std::wstring& value) {
    if (Trim(value).empty() || value.find(L':') != std::wstring::npos) return false;   // drive, stream
    if (value[0] == L'\\' || value[0] == L'/') return false;                          // rooted, UNC
    size_t start = 0;
    // With "<=" the part after a trailing separator is looked at too; the last part sets start to
    // size + 1, which ends the loop.
    while (start <= value.size()) {
        size_t end = value.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = value.size();
        const std::wstring part = value.substr(start, end - start);
        // "..", and what Windows turns into it (dots and blanks only, trailing ones dropped).
        if (!part.empty() && part.find_first_not_of(L". ") == std::wstring::npos && part != L".") return false;
        start = end + 1;
    }
    return true;
}

// Any failure falls back to pathKey, so the caller gets back the text it passed in and never a
// path that was only half resolved.
std::wstring ResolvePathValue(const TMemIniFile& rules, const std::wstring& pathKey) {
    if (pathKey.empty() || !rules.SectionExists(pathKey)) return pathKey;
    const std::wstring type = rules.ReadString(pathKey, L"Type", L"Ini");
    std::wstring value;
    // An absent Type means "Ini"; every other word is read as a registry source.
    if (type == L"Ini") {
        std::wstring file = Utilits::ExpandMacros(rules.ReadString(pathKey, L"IniFile", L""));
        if (file.empty() || !classlib::FileExists(file)) return pathKey;
        value = ReadIniPathValue(file, rules.ReadString(pathKey, L"Section", L""), rules.ReadString(pathKey, L"Ident", L""));
        // Brings the ini spelling to single backslashes, the form used in the item paths this
        // value is put into.
        value = classlib::StringReplace(value, L"\\\\", L"\\");
        value = classlib::StringReplace(value, L"/", L"\\");
    } else {
        HKEY root = Utilits::RootNameToKey(rules.ReadString(pathKey, L"RootKey", L"HKEY_CURRENT_USER"));
        std::wstring key = rules.ReadString(pathKey, L"Key", L"");
        std::wstring name = rules.ReadString(pathKey, L"Value", L"");
        value = Utilits::WowRegReadText(root, key, name, true);
        // The second lookup runs only when the first gave no text, so a value found by the first
        // one wins.
        if (value.empty()) value = Utilits::WowRegReadText(root, key, name, false);
    }
    // A missing value keeps the section name: an empty one would make "%Path%" vanish from the item
    // paths and point them at the parent folder. So does a value that would lead out of the folder
    // in front of "%Path%" (absolute, or climbing with ".."): those folders are walked and emptied.
    if (Trim(value).empty()) return pathKey;
    // Expansion has to come before the check: a macro that turns into a drive path is then refused
    // because of its colon.
    value = Utilits::ExpandMacros(value);
    return IsContainedRelativePath(value) ? value : pathKey;
}

TStringList ReadItemLines(const TMemIniFile& rules, const std::wstring& section) {
    TStringList lines;
    for (int i = 0;; ++i) {
        std::wstring key = L"Item" + std::to_wstring(i);
        if (!rules.ValueExists(section, key)) break;
        std::wstring line = rules.ReadString(section, key, L"");
        // The line is stored with its outer blanks; ParseItemLines trims a copy for its keyword
        // tests.
        if (!Trim(line).empty()) lines.Add(line);
    }
    return lines;
}

namespace {

// Entries are in lower case with a trailing backslash, the same form IsProtectedRoot gives its
// argument; both sides must stay alike or the comparison fails. call_once keeps simultaneous first
// callers from filling the list twice. The folders are fixed from then on, even if the environment
// changes later.
const std::vector<std::wstring>& ProtectedRoots() {
    static std::vector<std::wstring> roots;
    static std::once_flag once;
    std::call_once(once, [] {
        auto norm = [](const std::wstring& p) { return LowerCase(classlib::IncludeTrailingBackslash(p)); };
        std::wstring windir = classlib::IncludeTrailingBackslash(Utilits::ExpandMacros(L"%windir%"));
        roots.push_back(norm(windir));
        roots.push_back(norm(windir + L"system\\"));
        roots.push_back(norm(windir + L"system32\\"));
        roots.push_back(norm(PublicFuns::ProgramFilesFolder()));
        roots.push_back(norm(PublicFuns::ProgramFilesX86Folder()));
        roots.push_back(norm(Utilits::ExpandMacros(L"%desktop%")));
    });
    return roots;
}

// Without places the piece is plain text to expand, such as a mask or a registry name. With places
// it is a folder, and PlaceOf decides both its path and the folder it must stay in.
void AddExpanded(const std::wstring& piece, TStringList& list, bool refuse, TPlaces* places) {
    if (!places) {
        std::wstring path = Utilits::ExpandMacros(piece);
        if (path.empty() || list.IndexOf(path) >= 0) return;
        if (refuse && IsProtectedRoot(path)) return;
        list.Add(path);
        return;
    }
    const EnvironmentStrings::TPlace place = EnvironmentStrings::PlaceOf(piece);
    // A rejected folder is recorded with its reason instead of vanishing, and it takes no slot in
    // list or Within.
    if (!place.Reason.empty()) {
        places->LeftOut.Add(piece + L"|" + place.Reason);
        return;
    }
    const std::wstring& path = place.Path;
    if (path.empty() || list.IndexOf(path) >= 0) return;
    if (refuse && IsProtectedRoot(path)) return;
    // These two additions belong together: entry i of Within describes entry i of list. A return
    // between them, or one without the other, would tie later folders to the wrong limit.
    list.Add(path);
    places->Within.push_back(place.Within);
}

}  // namespace

bool IsProtectedRoot(const std::wstring& path) {
    // Covers drive roots such as "C:" and "C:\", and also an empty path.
    if (path.size() <= 3) return true;
    std::wstring p = LowerCase(classlib::IncludeTrailingBackslash(path));
    // Whole paths are compared, so a protected folder's subfolders are not protected by it:
    // "C:\Windows" matches, "C:\Windows\Temp" does not.
    for (const auto& r : ProtectedRoots())
        if (p == r) return true;
    return false;
}

// Makes one path for each fixed drive from C to Z: with fixed drives C and D, "Temp" gives
// "C:\Temp" and "D:\Temp". The rest is joined as it stands, without macro expansion.
void AddFixedDrivePaths(const std::wstring& rest, TStringList& list, TPlaces* places) {
    for (wchar_t d = L'C'; d <= L'Z'; ++d) {
        std::wstring root = std::wstring(1, d) + L":\\";
        if (!Utilits::IsFixedDriveRoot(root)) continue;
        std::wstring path = root + rest;
        if (list.IndexOf(path) >= 0) continue;
        list.Add(path);
        // Within its drive: a link on the way that leads to another drive is left out.
        if (places) places->Within.push_back(root);
    }
}

// Use places either for all additions to a list or for none, otherwise the positions in Within and
// list drift apart.
void AddPathList(const std::wstring& text, TStringList& list, const std::wstring* pathValue, bool refuse,
                 TPlaces* places) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t semi = text.find(L';', start);
        std::wstring piece = text.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start);
        // For "a;b" start goes from 0 to 2 and then to 4, past the size of 3, which ends the loop.
        start = semi == std::wstring::npos ? text.size() + 1 : semi + 1;
        // "%Path%" is replaced first, so the drive and program-files tests below see the final
        // start of the piece.
        if (pathValue) piece = classlib::StringReplace(piece, L"%Path%", *pathValue, true, true);
        if (classlib::StartsText(L"%drive%", piece)) {
            // "%drive%" has 7 characters and the backslash after it is the eighth; it is dropped
            // because the drive root already ends in one.
            AddFixedDrivePaths(piece.size() > 8 ? piece.substr(8) : L"", list, places);
            continue;
        }
        // Variants that expand to the same folder are added once, thanks to the duplicate test in
        // AddExpanded.
        for (const std::wstring& variant : ProgramFilesVariants(piece)) AddExpanded(variant, list, refuse, places);
    }
}

bool SplitRegistryPath(const std::wstring& text, HKEY& root, std::wstring& key) {
    size_t slash = text.find(L'\\');
    if (slash == std::wstring::npos) return false;
    root = Utilits::RootNameToKey(text.substr(0, slash));
    key = text.substr(slash + 1);
    return true;
}

namespace {

bool Find(const wchar_t* pattern, const std::wstring& line, std::vector<std::wstring>& g) {
    return Utilits::RegExSearch(pattern, line, g);
}

// "1" sets the flag, any other digit clears it; an absent option leaves the default.
bool Flag(const wchar_t* pattern, const std::wstring& line, bool def) {
    std::vector<std::wstring> g;
    return Find(pattern, line, g) ? g[1] == L"1" : def;
}

// present tells an option that is missing from one that is there with an empty value; the returned
// text is empty in both cases.
std::wstring Option(const wchar_t* pattern, const std::wstring& line, bool* present = nullptr) {
    std::vector<std::wstring> g;
    bool ok = Find(pattern, line, g);
    if (present) *present = ok;
    return ok ? g[1] : L"";
}

// Lines of one kind share a finder, created when the first of them comes. The reference points
// into item.Finders and is invalid once another finder is added, so finish with it before asking
// for a different kind.
TFinderSpec& FinderOf(TRuleItem& item, int kind) {
    for (auto& f : item.Finders)
        if (f.Kind == kind) return f;
    item.Finders.emplace_back();
    item.Finders.back().Kind = kind;
    return item.Finders.back();
}

void ParseFileLine(TRuleItem& item, int kind, const std::vector<std::wstring>& g, const std::wstring& line,
                   const std::wstring& pathValue) {
    TFinderSpec& f = FinderOf(item, kind);
    TTrashTargeInfo t;
    // With no path value "%Path%" stays in the text; replacing it with nothing would point the
    // item at the parent folder.
    const std::wstring* pv = pathValue.empty() ? nullptr : &pathValue;
    // Protected roots are refused only when the filter takes in every file. "(Filter=*.*)" on
    // %windir% drops that folder, "(Filter=*.log)" keeps it.
    bool refuse = kind == kFinderFile && g[2].find(L"*.*") != std::wstring::npos;
    TPlaces places;
    AddPathList(g[1], t.Paths, pv, refuse, &places);
    t.Within = std::move(places.Within);
    t.LeftOut = std::move(places.LeftOut);
    // refuse must be false for masks: "*.*" is three characters long and IsProtectedRoot would
    // take it for a drive root.
    AddPathList(g[2], t.Masks, nullptr, false);
    t.RemoveSubFolder = Flag(L"\\(RemoveSubFolder=(\\d)\\)", line, false);
    t.FindInSubFolder = Flag(L"\\(FindInSubFolder=(\\d)\\)", line, false);
    if (kind == kFinderFile) t.PathMatch = Option(L"\\(PathMatch=(.*)\\)", line);
    bool hasExclude = false;
    std::wstring exclude = Option(L"\\(Exclude=(.*)\\)", line, &hasExclude);
    // Exclusions are kept on the finder, not on this target, so they are shared by all lines of
    // the same kind in the category.
    if (hasExclude) AddPathList(exclude, f.ExcludeMasks, nullptr, false);
    f.FileTargets.push_back(std::move(t));
}

// RegKey and RegValue lines fill the same structure; keyTarget chooses whether Names comes from
// KeyList or ValueList, and RemoveSelf and ShowValues are read for keys only.
void ParseRegLine(TRuleItem& item, bool keyTarget, const std::wstring& keyText, const std::wstring& line) {
    TFinderSpec& f = FinderOf(item, kFinderRegistry);
    TRegTarget t;
    t.IsKeyTarget = keyTarget;
    SplitRegistryPath(keyText, t.Root, t.Key);
    t.FindInSubKey = Flag(L"\\(FindInSubKey=(\\d)\\)", line, false);
    if (keyTarget) {
        t.RemoveSelf = Flag(L"\\(RemoveSelf=(\\d)\\)", line, false);
        bool has = false;
        std::wstring list = Option(L"\\(KeyList=(.*)\\)", line, &has);
        if (has) AddPathList(list, t.Names, nullptr, false);
    } else {
        bool has = false;
        std::wstring list = Option(L"\\(ValueList=(.*)\\)", line, &has);
        if (has) AddPathList(list, t.Names, nullptr, false);
    }
    std::wstring expr = Option(L"\\(RegExpr=\"(.*)\"\\)", line);
    // "*" is stored as empty, the same as an absent expression, so users of the target have one
    // form of "all" to test.
    t.RegExpr = expr == L"*" ? L"" : expr;
    if (keyTarget) t.ShowValues = Flag(L"\\(ShowValues=(\\d)\\)", line, false);
    f.RegTargets.push_back(std::move(t));
}

// Finds the words anywhere in the text, case-sensitively, and ignores unknown ones.
// "IECache,IEUrl" gives 1 | 8 = 9.
int IECacheFlagsOf(const std::wstring& words) {
    static const struct { const wchar_t* word; int flag; } table[] = {
        {L"IECache", 1}, {L"IEImages", 2}, {L"IEMoive", 4}, {L"IEUrl", 8}, {L"IEFile", 16}, {L"IECookies", 32}};
    int flags = 0;
    for (const auto& t : table)
        if (words.find(t.word) != std::wstring::npos) flags |= t.flag;
    return flags;
}

}  // namespace

// The first matching form decides how a line is read, and a line that matches none is skipped. The
// result is empty when no line gave a finder.
std::optional<TRuleItem> ParseItemLines(const TStringList& lines, const std::wstring& pathValue) {
    TRuleItem item;
    try {
        for (const std::wstring& line : lines) {
            // The lower-case copy serves the bare keywords; the patterns run on the original line
            // so that paths and expressions keep their case.
            std::wstring low = LowerCase(Trim(line));
            std::vector<std::wstring> g;
            if (low == L"recyclebin") {
                item.Finders.emplace_back();
                item.Finders.back().Kind = kFinderRecycleBin;
            } else if (Find(L"File\\|(.*)\\|\\(Filter=(.*)\\)", line, g)) {
                ParseFileLine(item, kFinderFile, g, line, pathValue);
            } else if (Find(L"IECache\\|\\(Type=(.*)\\)", line, g)) {
                FinderOf(item, kFinderIECache).IECacheFlags = IECacheFlagsOf(g[1]);
            } else if (Find(L"Lnk\\|(.*)\\|\\(Filter=(.*)\\)", line, g)) {
                ParseFileLine(item, kFinderLnk, g, line, pathValue);
            } else if (Find(L"RegKey\\|(.*)\\|", line, g)) {
                ParseRegLine(item, true, g[1], line);
            } else if (Find(L"RegValue\\|(.*)\\|", line, g)) {
                ParseRegLine(item, false, g[1], line);
            } else if (Find(L"SQL\\|(.*)\\|\\(TableName=(.*)\\)", line, g)) {
                TSqlTarget t;
                std::wstring file = g[1];
                // A database line names a single file: it bypasses AddPathList, so a ";" does not
                // split it and "%Path%" is replaced here.
                if (!pathValue.empty()) file = classlib::StringReplace(file, L"%Path%", pathValue, true, true);
                t.DatabaseFile = Utilits::ExpandMacros(file);
                t.Table = g[2];
                t.Condition = Option(L"\\(Condition=\"(.*)\"\\)", line);
                t.PathMatch = Option(L"\\(PathMatch=(.*)\\)", line);
                t.Database = Option(L"\\(Database=(.*)\\)", line);
                FinderOf(item, kFinderDatabase).SqlTargets.push_back(std::move(t));
            } else if (low == L"startmenu") {
                // Called for its side effect: this kind has no targets, and the presence of the
                // finder is the whole instruction.
                FinderOf(item, kFinderStartMenu);
            } else if (low == L"scheduletask") {
                FinderOf(item, kFinderScheduleTask);
            }
        }
    } catch (const std::exception&) {
        // One failing line discards the whole category, including the lines already read, so a
        // partly parsed rule is never returned.
        return std::nullopt;
    }
    if (item.Finders.empty()) return std::nullopt;
    return item;
}

}  // namespace TrashRules
