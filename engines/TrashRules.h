// Reader of the cleaning rule files: presence tests, path values, item lines and path lists. The
// reader turns one category section into a description of its finders and targets; the engine
// (TrashHelper) builds the finder objects from it.
#pragma once
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"

namespace TrashRules {

// Finder kinds.
enum : int {
    kFinderFile = 0, kFinderLnk = 1, kFinderRegistry = 2, kFinderDatabase = 3, kFinderIE = 4,
    kFinderRecycleBin = 5, kFinderStartMenu = 6, kFinderIECache = 7, kFinderScheduleTask = 8
};

// Rule types of a root.
enum : int { kRuleTrash = 0, kRuleTrace = 1, kRuleCookies = 2, kRuleApplications = 3, kRuleOther = 4 };

// One File or Lnk line.
struct TTrashTargeInfo {
    classlib::TStringList Paths;   // folders, expanded
    // For each entry of Paths: the folder it must still lie in when it is walked (the profile folder
    // for a place of the user, the named folder for one of the machine; EnvironmentStrings::PlaceOf),
    // empty for a fixed path of the rules. The clean's deletes are to be held to the same folder.
    std::vector<std::wstring> Within;
    // "piece|reason" of the rule's paths left out when the line was read (a macro that names no
    // place of the system, a path leaving its macro's folder).
    classlib::TStringList LeftOut;
    classlib::TStringList Masks;   // file masks
    bool RemoveSubFolder = false;
    bool FindInSubFolder = false;
    std::wstring PathMatch;        // regular expression; empty = none
};

// One RegKey or RegValue line.
struct TRegTarget {
    HKEY Root = nullptr;
    std::wstring Key;
    bool IsKeyTarget = true;       // RegKey: true, RegValue: false
    bool FindInSubKey = false;
    bool RemoveSelf = false;
    bool ShowValues = false;
    classlib::TStringList Names;   // KeyList (keys) or ValueList (values)
    std::wstring RegExpr;          // empty = all
};

// One SQL line.
struct TSqlTarget {
    std::wstring DatabaseFile, Table, Condition, PathMatch, Database;
};

// The description of one finder of a category.
struct TFinderSpec {
    int Kind = kFinderFile;
    std::vector<TTrashTargeInfo> FileTargets;   // kinds 0 and 1
    classlib::TStringList ExcludeMasks;         // kinds 0 and 1
    std::vector<TRegTarget> RegTargets;         // kind 2
    std::vector<TSqlTarget> SqlTargets;         // kind 3
    int IEMode = 0;                             // kind 4: 1 passwords, 2 form data
    int IECacheFlags = 0;                       // kind 7
};

// The finders of one category in the order in which their first line came.
struct TRuleItem {
    std::vector<TFinderSpec> Finders;
};

int RuleTypeOf(const std::wstring& text);
bool TestExistsValue(const std::wstring& value);
bool IsCategoryPresent(const classlib::TMemIniFile& rules, const std::wstring& section);
std::wstring ReadIniPathValue(const std::wstring& file, const std::wstring& section, const std::wstring& key);
// A path read from a profile file or the registry, to be put below a rule's folder: relative, no
// drive or stream, no ".." (nor dots and blanks that Windows reads as it).
bool IsContainedRelativePath(const std::wstring& value);
// The value of a category's Path key: the named path section's result (kept only when it is a
// contained relative path, else the section name), else the key's text.
std::wstring ResolvePathValue(const classlib::TMemIniFile& rules, const std::wstring& pathKey);
// The Item0, Item1, ... lines of a section up to the first missing number, blank ones dropped.
classlib::TStringList ReadItemLines(const classlib::TMemIniFile& rules, const std::wstring& section);
std::optional<TRuleItem> ParseItemLines(const classlib::TStringList& lines, const std::wstring& pathValue);
// The pieces of a ";" list, each expanded, into list (no duplicates; with refuse, no protected root).
// With places, a piece is a folder to walk: each one's place is judged (EnvironmentStrings::PlaceOf)
// and its Within kept beside it in places->Within; a piece that is no place goes to places->LeftOut.
struct TPlaces {
    std::vector<std::wstring> Within;
    classlib::TStringList LeftOut;
};
void AddPathList(const std::wstring& text, classlib::TStringList& list, const std::wstring* pathValue, bool refuse,
                 TPlaces* places = nullptr);
void AddFixedDrivePaths(const std::wstring& rest, classlib::TStringList& list, TPlaces* places = nullptr);
bool IsProtectedRoot(const std::wstring& path);
// "ROOT\key\path" -> root handle and key path; false (outputs untouched) without a "\".
bool SplitRegistryPath(const std::wstring& text, HKEY& root, std::wstring& key);

}  // namespace TrashRules
