// The system-file cleaner's engine: the rule items (sections Item0, Item1, ... of the rule text)
// and the walk that finds the files and folders of each item.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "public/FileSystemSeam.h"

namespace USysClean {

// One file found: full path and size in bytes, what the scan saw of it and the rule's folder it was
// found in (the place it must still lie in when it is deleted).
struct TFileInfo {
    std::wstring FileName;
    std::int64_t Size = 0;
    FileSystemSeam::TFileIdentity Seen;
    std::wstring Place;
};

struct TExclusionInfo {
    std::wstring Mask;
    bool IsFolder = false;
};

// One rule item.
struct TSysClsItem {
    std::wstring ShortTranName, ShortTitle, LongTranName, LongTitle;
    int OS = 4;
    classlib::TStringList Folders;        // folders to search (Type Folder: filled by the scan)
    classlib::TStringList FolderMasks;    // Type Folder
    classlib::TStringList RemoveFolders;  // subfolders to remove, filled by the scan
    classlib::TStringList Masks;
    TExclusionInfo Exclusion;
    std::wstring BaseFolder;              // Type Folder
    bool FindInSubFolder = true;
    bool RemoveSubFolder = false;
    std::uint64_t Size = 0;
    int Img = 0;
    bool Checked = false;
    bool IsRecommended = false;
    int Kind = 0;                         // 0 list of folders, 1 base folder with folder masks
    std::vector<TFileInfo> Files;
};

class TSysCleaner {
public:
    // Reads every rule item of the rule text (INI text held in memory).
    explicit TSysCleaner(const std::wstring& rulesText);
    TSysCleaner(const TSysCleaner&) = delete;
    TSysCleaner& operator=(const TSysCleaner&) = delete;

    // Finds the files of every item. Each scan replaces what an earlier one found.
    void Scan();
    int GetCount() const { return static_cast<int>(items_.size()); }
    TSysClsItem* GetItem(int index) const;
    const TSysClsItem* Current() const { return current_; }
    // True when a rule's place lies where any user may create folders (the all-users profile, the
    // public folders): such places are left out, since what a user placed there is not the
    // system's to slim. raw is the place as the rule writes it, expanded its path.
    static bool IsUserCreatablePlace(const std::wstring& raw, const std::wstring& expanded);
    // Whether the item's exclusion covers the entry name in folder (which must exist).
    static bool IsExcluded(const TSysClsItem& item, const std::wstring& folder, const std::wstring& name);

private:
    void LoadRules(const classlib::TMemIniFile& ini);
    void FindFolders(TSysClsItem& item);
    void FindFiles(TSysClsItem& item, const std::wstring& folder, const std::wstring& place);

    std::vector<std::unique_ptr<TSysClsItem>> items_;
    TSysClsItem* current_ = nullptr;
};

}  // namespace USysClean
