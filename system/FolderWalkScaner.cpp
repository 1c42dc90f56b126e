/*
 * Lists the files and folders of a drive through the ordinary Windows find calls, starting from
 * its root. CreateFolderWalk sets the links that may be followed from the user's shell folders,
 * and Scan then works through a stack of folder paths, entering a link only when it is in that
 * list and still leads to an accepted place. Scan creates the records, which Clear deletes
 * together with the text pool that their names and paths use.
 */
#include "system/FolderWalkScaner.h"

#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <utility>
#include <vector>

#include "public/EnvironmentStrings.h"

namespace FolderWalkScaner {

TFolderWalkScaner::TFolderWalkScaner(TDiskObject* disk, std::unique_ptr<DiskScaner::IVolumeReader> volume)
    : TDiskScaner(disk, std::move(volume))
{
    if (disk) Root = std::wstring(1, static_cast<wchar_t>(std::towupper(disk->Drive))) + L":\\";
}

TFolderWalkScaner::~TFolderWalkScaner() { Clear(); }

void TFolderWalkScaner::FreeItem(TFileInfo* item) { delete item; }

void TFolderWalkScaner::Clear()
{
    for (TFileInfo* item : Items) delete item;
    Items.clear();
    Texts.Clear();
}

void TFolderWalkScaner::Scan()
{
    TDiskScaner::Scan();
    Progress = 0;
    if (Root.empty()) return;
    // Depth first over an explicit stack of folders (each with a trailing backslash). Progress counts
    // the root's own folders done.
    struct TFolder {
        std::wstring Path;
        bool TopLevel;
    };
    std::vector<TFolder> pending{{Root, false}};
    size_t topLevel = 0, topLevelDone = 0;
    // The followed links' targets by volume and file index: two shell folders leading to one place
    // (under Wine, Documents and Downloads may both be the user's home) are walked once.
    std::set<std::pair<DWORD, uint64_t>> followed;
    auto followLink = [&](const std::wstring& path) {
        bool listed = false;
        for (const std::wstring& f : FollowedLinks)
            listed = listed || (f.size() == path.size() && CompareStringOrdinal(f.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL);
        if (!listed) return false;
        // Judged again now, where it leads: below the profile folder only.
        const std::wstring folder = path.substr(0, path.size() - 1);
        const std::wstring why = EnvironmentStrings::JudgePlace(folder, EnvironmentStrings::ProfileFolder());
        if (!why.empty()) {
            if (std::find(LeftOutPlaces.begin(), LeftOutPlaces.end(), folder + L"|" + why) == LeftOutPlaces.end())
                LeftOutPlaces.push_back(folder + L"|" + why);
            return false;
        }
        // Opened without the reparse-point flag, so the handle, and the identity read from it,
        // belong to the link's target; a folder opens only with backup semantics.
        HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = GetFileInformationByHandle(h, &info) != FALSE;
        CloseHandle(h);
        if (!known) return false;
        // False when an earlier link led to the same folder: the second link is then listed but
        // not entered.
        return followed.insert({info.dwVolumeSerialNumber, (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow}).second;
    };
    while (!pending.empty() && !Stopped) {
        TFolder folder = std::move(pending.back());
        pending.pop_back();
        if (folder.TopLevel) {
            ++topLevelDone;
            // The root's listing is finished before any of its folders is popped, so topLevel is
            // final here: the second of four gives 2 * 99 / 4 = 49. The value 100 is left for the
            // end of a full walk.
            Progress = topLevel ? static_cast<int>(topLevelDone * 99 / topLevel) : 0;
        }
        WIN32_FIND_DATAW fd{};
        HANDLE h = FindFirstFileExW((folder.Path + L"*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
        if (h == INVALID_HANDLE_VALUE) {
            // An empty drive root has no dot entries and answers file not found, which is no
            // failure.
            if (GetLastError() != ERROR_FILE_NOT_FOUND) Fail(L"cannot list " + folder.Path);
            continue;
        }
        // The folder's path (with its backslash) pooled once for every file in it.
        std::wstring_view folderPath;
        do {
            const std::wstring_view name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            auto* e = new TFileInfo;
            e->Name = Texts.Add(name);
            e->InUse = true;
            e->CreationTime = fd.ftCreationTime;
            e->AccessTime = fd.ftLastAccessTime;
            e->ChangeTime = fd.ftLastWriteTime;
            const bool dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            e->IsDirectory = dir;
            if (dir) {
                const std::wstring_view own = Texts.Join({folder.Path, name, L"\\"});
                e->Path = own.substr(0, own.size() - 1);
                // A link is listed either way but entered only if followLink allows it; a junction
                // to one of its own parents could otherwise lead the walk round in circles.
                if (!link || followLink(std::wstring(own))) {
                    pending.push_back({std::wstring(own), folder.Path == Root});
                    if (folder.Path == Root) ++topLevel;
                }
            } else {
                // Added on the first file, so a folder without files costs the pool nothing here.
                if (folderPath.empty()) folderPath = Texts.Add(folder.Path);
                e->Path = folderPath;
                e->Size = static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
            }
            AddItem(e);
        } while (!Stopped && FindNextFileW(h, &fd));
        FindClose(h);
    }
    if (!Stopped) Progress = 100;
}

std::vector<std::wstring> UserShellFolders(wchar_t drive, std::vector<std::wstring>* leftOut)
{
    // From the one source of places: each folder's default path below the profile folder, never the
    // user's redirection, and only where it leads below the profile folder now.
    std::vector<std::wstring> folders;
    for (REFKNOWNFOLDERID id : {FOLDERID_Desktop, FOLDERID_Documents, FOLDERID_Downloads, FOLDERID_Music,
                                FOLDERID_Pictures, FOLDERID_Videos}) {
        const EnvironmentStrings::TPlace place = EnvironmentStrings::KnownPlace(id, EnvironmentStrings::TPlaceKind::User);
        std::wstring path = place.Path;
        if (path.size() <= 3 || std::towupper(path[0]) != std::towupper(drive) || path[1] != L':' || path[2] != L'\\')
            continue;
        // A place with a reason against it is reported to the caller, not returned.
        if (!place.Reason.empty()) {
            if (leftOut) leftOut->push_back(path + L"|" + place.Reason);
            continue;
        }
        // followLink compares with paths that end in a backslash, so one missing here would keep
        // the link from being followed.
        if (path.back() != L'\\') path += L'\\';
        folders.push_back(path);
    }
    return folders;
}

std::unique_ptr<TFolderWalkScaner> CreateFolderWalk(TDiskObject* disk)
{
    auto walk = DiskScaner::TDiskScaner::Create<TFolderWalkScaner>(disk, DiskScaner::OpenVolumeReader(L""));
    if (walk && disk) walk->FollowedLinks = UserShellFolders(disk->Drive, &walk->LeftOutPlaces);
    return walk;
}

}  // namespace FolderWalkScaner
