// The scanner of a drive whose volume cannot be read beneath its file system (no raw access, a file
// system the volume scanners do not know): it lists the drive's files and folders through the
// ordinary folder enumeration, in the same records the volume scanners give, so the fast file
// finder filters them alike. It never enters a reparse point (junction, symbolic link, mount point):
// what lies behind one is another place, perhaps another drive. The one exception are the user's
// own shell folders (Desktop, Documents, Downloads, Music, Pictures, Videos) when they are links
// that lead below the user's profile folder: each is entered once, links inside it are not, and a
// target already walked through another of them is not walked again. A shell folder is its default
// place (never the user's redirection); one that leads outside the profile folder is not entered.
#pragma once
#include <string>
#include <vector>

#include "system/DiskScaner.h"

namespace FolderWalkScaner {

using DiskScaner::TDiskObject;
using NewDefines::TFileInfo;

class TFolderWalkScaner : public DiskScaner::TDiskScaner {
public:
    // Walks Disk's root; Root, when given, replaces it (a folder with a trailing backslash).
    TFolderWalkScaner(TDiskObject* disk, std::unique_ptr<DiskScaner::IVolumeReader> volume);
    ~TFolderWalkScaner() override;

    std::wstring Root;
    // Folders (full paths with a trailing backslash) that are walked even when they are links.
    std::vector<std::wstring> FollowedLinks;
    // The user's shell folders of the drive that are not entered, "path|reason".
    std::vector<std::wstring> LeftOutPlaces;

    void FreeItem(TFileInfo* item) override;
    void Clear() override;
    void Scan() override;
};

// The user's shell folders that lie on the drive (full paths with a trailing backslash), from the one
// source of places: their default paths below the profile folder, judged where they lead now. One
// that is refused is left out, and added to LeftOut as "path|reason" when it is given.
std::vector<std::wstring> UserShellFolders(wchar_t drive, std::vector<std::wstring>* leftOut = nullptr);

// A walking scanner of the drive (no volume is opened); the user's shell folders on it are followed.
std::unique_ptr<TFolderWalkScaner> CreateFolderWalk(TDiskObject* disk);

}  // namespace FolderWalkScaner
