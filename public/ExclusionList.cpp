/*
 * Sorts Name=Value lines into the four derived lists by name, and loads and saves such lines;
 * deriving touches no file, so it works on whatever lines the caller holds.
 */
#include "public/ExclusionList.h"

#include "classlib/SysUtils.h"

namespace ExclusionList {

void DeriveExclusions(const classlib::TStringList& lines, TDerivedExclusions& out) {
    out.CleanExclusions.Clear();
    out.CustomFolders.Clear();
    out.Cookies.Clear();
    out.RegistryKeys.Clear();
    for (const auto& line : lines) {
        // The first "=" splits the line, so "File=a=b" gives the value "a=b".
        size_t eq = line.find(L'=');
        if (eq == std::wstring::npos) continue;
        std::wstring name = classlib::Trim(line.substr(0, eq));
        std::wstring value = line.substr(eq + 1);
        if (value.empty()) continue;
        bool isKey = classlib::SameText(name, L"Key");
        // A Key value goes to two lists: here without a duplicate check, below only when not yet
        // present.
        if (isKey) out.RegistryKeys.Add(value);
        if (isKey || classlib::SameText(name, L"Folder") || classlib::SameText(name, L"File") ||
            classlib::SameText(name, L"Type")) {
            if (out.CleanExclusions.IndexOf(value) < 0) out.CleanExclusions.Add(value);  // IndexOf ignores case
        } else if (classlib::SameText(name, L"CustomFolder")) {
            out.CustomFolders.Add(value);
        } else if (classlib::SameText(name, L"Cookie")) {
            out.Cookies.Add(value);
        }
    }
}

bool LoadExclusionFile(const std::wstring& fileName, classlib::TStringList& lines) {
    // Emptied before the existence check, so a missing file leaves no earlier lines behind.
    lines.Clear();
    if (!classlib::FileExists(fileName)) return false;
    return lines.LoadFromFile(fileName);
}

bool SaveExclusionFile(const std::wstring& fileName, const classlib::TStringList& lines) {
    return lines.SaveToFile(fileName, true);
}

}  // namespace ExclusionList
