/*
 * Turns an INI rule text into cleaning items and scans the disk for what each one covers. The
 * constructor loads the rules once; Scan then refills the file list, folder list and total size of
 * each item and can be run again. Items of Kind 0 name their folders directly, while Kind 1 finds
 * them below a base folder by mask at scan time. FindFiles walks each folder without following
 * links and records with each file the identity and place a later delete needs. Nothing is deleted
 * here.
 */
#include "engines/SysCleaner.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "classlib/SysUtils.h"
#include "engines/SysCleanFuns.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/EnvironmentStrings.h"
#include "public/WowRegistry.h"

namespace USysClean {

namespace {

// Cuts at every "|" and expands the path macros of each piece; with placesOnly, a place any user
// may create is left out.
void SplitExpanded(const std::wstring& text, classlib::TStringList& out, bool placesOnly = false) {
    // An empty piece still yields an entry: "a||b" gives three, and an empty text gives one.
    out.Clear();
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find(L'|', start);
        const std::wstring piece = text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
        const std::wstring expanded = EnvironmentStrings::ExpandEnvMacros(piece);
        // The raw piece is passed along with the expanded one because the macro name is no longer
        // visible after expansion.
        if (!placesOnly || !TSysCleaner::IsUserCreatablePlace(piece, expanded)) out.Add(expanded);
        if (bar == std::wstring::npos) break;
        start = bar + 1;
    }
}

bool IsDots(const wchar_t* name) {
    return (name[0] == L'.' && name[1] == 0) || (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

bool IsDirectory(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
bool IsLink(const WIN32_FIND_DATAW& fd) { return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) out = path;
    // The buffer must be released whether or not the call succeeded; a null pointer is allowed.
    CoTaskMemFree(path);
    return out;
}

}  // namespace

// Tests a place twice: by the macro it starts with, then by where the expanded path really lies.
// The second test catches a rule that spells out the ProgramData path without a macro.
bool TSysCleaner::IsUserCreatablePlace(const std::wstring& raw, const std::wstring& expanded) {
    // Leading blanks are cut off first, so " %PUBLIC%\Temp" is still recognized. The comparison
    // below ignores case.
    std::wstring lead = raw.substr(0, raw.find_first_not_of(L" \t"));
    const std::wstring text = raw.substr(lead.size());
    for (const wchar_t* macro : {L"%ALLUSERSPROFILE%", L"%PUBLIC%", L"%PROGRAMDATA%"}) {
        const size_t n = wcslen(macro);
        if (text.size() >= n && CompareStringOrdinal(text.c_str(), static_cast<int>(n), macro, static_cast<int>(n), TRUE) == CSTR_EQUAL)
            return true;
    }
    if (expanded.empty()) return false;
    for (REFKNOWNFOLDERID id : {FOLDERID_ProgramData, FOLDERID_Public}) {
        const std::wstring folder = KnownFolder(id);
        // A known folder that cannot be determined comes back empty and is left out of the
        // comparison.
        if (!folder.empty() && PathAtUse::IsSameOrInside(expanded, folder)) return true;
    }
    return false;
}

TSysCleaner::TSysCleaner(const std::wstring& rulesText) {
    classlib::TMemIniFile ini;
    ini.SetText(rulesText);
    LoadRules(ini);
}

// The item stays owned by the cleaner; the caller gets a plain pointer, or null for an index out
// of range.
TSysClsItem* TSysCleaner::GetItem(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

void TSysCleaner::LoadRules(const classlib::TMemIniFile& ini) {
    try {
        for (int n = 0;; ++n) {
            const std::wstring section = L"Item" + std::to_wstring(n);
            // Sections must be numbered from Item0 without gaps: if Item3 is missing, Item4 and
            // later are never read.
            if (!ini.SectionExists(section)) break;
            const std::wstring pos = ini.ReadString(section, L"Pos", L"");
            // A section without Pos is skipped but keeps its number, so list indexes can fall
            // behind section numbers.
            if (pos.empty()) continue;
            auto item = std::make_unique<TSysClsItem>();
            const std::wstring type = ini.ReadString(section, L"Type", L"File");
            // The comparison is exact; any other Type, including "folder", is handled as a file
            // rule.
            if (type == L"Folder") {
                item->BaseFolder = EnvironmentStrings::ExpandEnvMacros(pos);
                // A base any user may create is left out, and with it the item's folders.
                if (IsUserCreatablePlace(pos, item->BaseFolder)) item->BaseFolder.clear();
                // With the base cleared the item stays in the list, but FindFolders returns at
                // once and a scan finds nothing for it.
                SplitExpanded(ini.ReadString(section, L"FolderMask", L"*.*"), item->FolderMasks);
                item->Kind = 1;
            } else {
                SplitExpanded(pos, item->Folders, /*placesOnly=*/true);
                item->Kind = 0;
            }
            SplitExpanded(ini.ReadString(section, L"Mask", L"*.*"), item->Masks);
            const std::wstring exclusion = ini.ReadString(section, L"Exclusion", L"");
            // "Low*(folder)" has its mark at 4, giving the mask "Low*" for folders only. Text
            // after the mark is ignored.
            const size_t mark = exclusion.find(L"(folder)");
            item->Exclusion.IsFolder = mark != std::wstring::npos;
            item->Exclusion.Mask = item->Exclusion.IsFolder ? exclusion.substr(0, mark) : exclusion;
            item->FindInSubFolder = ini.ReadInteger(section, L"FindInSubFolder", 1) != 0;
            item->RemoveSubFolder = ini.ReadInteger(section, L"RemoveSubFolder", 0) != 0;
            // The default is the section number n, not the position in items_.
            item->Img = ini.ReadInteger(section, L"Img", n);
            item->IsRecommended = ini.ReadInteger(section, L"IsRecommended", 1) != 0;
            item->Checked = item->IsRecommended;
            item->OS = ini.ReadInteger(section, L"OS", 4);
            item->ShortTranName = ini.ReadString(section, L"ShortTranName", L"");
            item->ShortTitle = ini.ReadString(section, L"ShortTitle", L"");
            item->LongTranName = ini.ReadString(section, L"LongTranName", L"");
            item->LongTitle = ini.ReadString(section, L"LongTitle", L"");
            item->Size = 0;
            items_.push_back(std::move(item));
        }
    } catch (...) {
        // The items read so far stay.
    }
}

// Checks that the entry exists in the form the rule means before matching its name. A folder
// exclusion spares files of that name, whereas a plain one applies to files and folders alike,
// since the existence test accepts both.
bool TSysCleaner::IsExcluded(const TSysClsItem& item, const std::wstring& folder, const std::wstring& name) {
    if (item.Exclusion.Mask.empty()) return false;
    const std::wstring full = SysCleanFuns::IncludeSlash(folder) + name;
    if (item.Exclusion.IsFolder) {
        const DWORD a = GetFileAttributesW(full.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    } else if (!SysCleanFuns::FileExistsWow(full)) {
        return false;
    }
    // Case counts here, although Windows file names ignore it: the mask "*.LOG" does not exclude
    // "a.log".
    return SysCleanFuns::MatchWildcard(name, item.Exclusion.Mask);
}

void TSysCleaner::FindFolders(TSysClsItem& item) {
    if (item.BaseFolder.empty()) return;
    const std::wstring base = SysCleanFuns::IncludeSlash(item.BaseFolder);
    for (const auto& mask : item.FolderMasks) {
        // The finder already holds its first match once constructed, hence the do-while loops.
        FileSystemSeam::TFind find(base + mask);
        if (!find.Found()) continue;
        do {
            const WIN32_FIND_DATAW& fd = find.Data;
            if (!IsDirectory(fd) || IsDots(fd.cFileName)) continue;
            // A folder link is not a folder of the base: what it points at is not ours to clean.
            if (IsLink(fd)) continue;
            if (IsExcluded(item, base, fd.cFileName)) continue;
            // Folders feeds the file walk in Scan; RemoveFolders is a separate list of what may be
            // removed afterwards.
            item.Folders.Add(base + fd.cFileName);
            if (item.RemoveSubFolder) item.RemoveFolders.Add(base + fd.cFileName);
        } while (find.Next());
    }
}

// Lists one folder by the item's masks, then recurses. place is handed down unchanged, so a file
// found deep in the tree still carries the top folder of its rule: the base for Kind 1, the listed
// folder for Kind 0.
void TSysCleaner::FindFiles(TSysClsItem& item, const std::wstring& folder, const std::wstring& place) {
    const std::wstring f = SysCleanFuns::IncludeSlash(folder);
    // The folder itself is checked too: a rule's folder that is a link is never walked.
    const DWORD own = FileSystemSeam::PathAttributes(f.size() > 3 ? f.substr(0, f.size() - 1) : f);
    // A drive root such as "C:\" keeps its backslash in the test above, because "C:" alone means
    // the current directory of that drive.
    if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    for (const auto& mask : item.Masks) {
        FileSystemSeam::TFind find(f + mask);
        if (!find.Found()) continue;
        do {
            const WIN32_FIND_DATAW& fd = find.Data;
            if (IsDots(fd.cFileName)) continue;
            if (IsLink(fd)) continue;   // links are neither listed nor entered
            if (IsExcluded(item, f, fd.cFileName)) continue;
            if (IsDirectory(fd)) {
                // Only folders whose names match one of Masks get here. Within one walk a parent
                // is added before the folders inside it.
                if (item.RemoveSubFolder) item.RemoveFolders.Add(f + fd.cFileName);
            } else {
                TFileInfo info;
                info.FileName = f + fd.cFileName;
                // The size comes in two 32-bit halves; high 1 and low 0 make 4294967296 bytes.
                // Widening before the shift keeps the high half.
                info.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
                info.Place = place;
                // What the clean must find again: the file's index and volume where they can be read.
                if (!ChangeDoor::ReadIdentity(info.FileName, info.Seen)) {
                    // If the identity cannot be read, the size and write time from the directory
                    // entry stand in for it.
                    info.Seen.Size = info.Size;
                    info.Seen.LastWrite = fd.ftLastWriteTime;
                }
                item.Size += static_cast<std::uint64_t>(info.Size);
                item.Files.push_back(std::move(info));
            }
        } while (find.Next());
    }
    if (!item.FindInSubFolder) return;
    // A second pass over all names is needed because a mask such as "*.tmp" would miss most
    // subfolders.
    FileSystemSeam::TFind find(f + L"*.*");
    if (!find.Found()) return;
    do {
        const WIN32_FIND_DATAW& fd = find.Data;
        // Links are never entered: their targets are not ours to clean.
        if (!IsDirectory(fd) || IsDots(fd.cFileName) || IsLink(fd)) continue;
        FindFiles(item, f + fd.cFileName + L"\\", place);
    } while (find.Next());
}

void TSysCleaner::Scan() {
    // Stays in force for the whole scan, so the listed paths mean the same files as in
    // DeleteListedFile, which also turns redirection off.
    WowRegistry::WowRedirectionGuard redirectionOff;
    for (auto& p : items_) {
        TSysClsItem& item = *p;
        current_ = &item;
        try {
            item.Size = 0;
            item.Files.clear();
            item.RemoveFolders.Clear();
            // Folders of Kind 0 come from the rules and must survive a rescan; those of Kind 1 are
            // found anew, so the old ones are dropped first.
            if (item.Kind == 1) {
                item.Folders.Clear();
                FindFolders(item);
            }
            for (int i = 0; i < item.Folders.Count(); ++i)
                FindFiles(item, item.Folders[i], item.Kind == 1 ? item.BaseFolder : item.Folders[i]);
        } catch (...) {
            // Skip to the next item.
        }
    }
    current_ = nullptr;
}

}  // namespace USysClean
