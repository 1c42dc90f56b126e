// The finder of the File and Lnk rule lines: walks folders, lists the files that match its masks and
// the caller's filter and that no exclusion covers, and deletes the ticked ones.
#pragma once
#include <windows.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "engines/TrashHelper.h"
#include "engines/UContentMatch.h"

class TFileFinder : public TCategoryBase {
public:
    explicit TFileFinder(int kind = TrashRules::kFinderFile);

    TFileFilter Filter;                  // SecureDelete is not used from here
    classlib::TStringList FoldersToRemove;
    std::wstring CurrentFolder;
    TConentMatchInfo Content;
    int ContentFlags = 0;                // bit 0 ignore case, bit 1 whole word
    bool SecureDelete = false;
    bool CookieNames = false;
    std::vector<TrashRules::TTrashTargeInfo> Targets;

    void SetFilter(const TFileFilter& filter);
    void FindEntries() override;
    void CleanEntries() override;
    void ClearEntries() override;

    bool AcceptFolder(const std::wstring& path) const;
    bool AcceptFile(const std::wstring& folder, const WIN32_FIND_DATAW& fd) const;

private:
    void WalkFolder(const std::wstring& folder, const TrashRules::TTrashTargeInfo& target);
    void AddFile(const std::wstring& folder, const WIN32_FIND_DATAW& fd, const std::wstring& mask);
    bool IsDeadShortcut(const std::wstring& path) const;
    classlib::TDateTime LocalTime(const FILETIME& ft) const;
    // The exclusions lower-cased and normalised for matching.
    std::vector<std::wstring> lowerExclusions_;
    // Lower-cased full paths of the files listed so far: a file is listed once, whichever target,
    // mask or spelling of its folder reached it.
    std::unordered_set<std::wstring> listedPaths_;
    // The last folder lower-cased for the exclusions, buffers reused for each file's lower-cased
    // name and path, and the offset of the last hour converted.
    mutable std::wstring lowerFolderOf_, lowerFolder_, lowerName_, lowerFull_;
    // The folder of the last file listed, with its trailing backslash as written and lower-cased,
    // and a buffer for each file's lower-cased path: built once per folder, not once per file.
    std::wstring addFolderOf_, addFolder_, addFolderLower_, listedKey_;
    mutable bool biasKnown_ = false;
    mutable uint64_t biasHour_ = 0;
    mutable int64_t bias_ = 0;
};
