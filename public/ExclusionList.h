// The exclusion list of the data folder (exclusions.dat): one Name=Value line per exclusion with the
// names Folder, File, Type, Key, CustomFolder and Cookie, kept in file order, and the lists derived
// from it for the cleaning engine and the registry scan.
#pragma once
#include <string>

#include "classlib/Classes.h"

namespace ExclusionList {

struct TDerivedExclusions {
    // Folder, File, Type, Key values, every one of them (a dropped exclusion would be cleaned); no
    // duplicates (any case).
    classlib::TStringList CleanExclusions;
    classlib::TStringList CustomFolders;     // CustomFolder values
    classlib::TStringList Cookies;           // Cookie values
    classlib::TStringList RegistryKeys;      // Key values
};

// Builds every derived list afresh from the lines (each list emptied first). The values pass
// unchanged; lines without "=" or with another name are skipped.
void DeriveExclusions(const classlib::TStringList& lines, TDerivedExclusions& out);

// Reads the lines of FileName into Lines (Lines emptied first); false when the file is missing.
bool LoadExclusionFile(const std::wstring& fileName, classlib::TStringList& lines);
// Writes the lines whole (UTF-16 with byte-order mark, so no value is lost); false on failure.
bool SaveExclusionFile(const std::wstring& fileName, const classlib::TStringList& lines);

}  // namespace ExclusionList
