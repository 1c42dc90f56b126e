// The scanner of a drive whose volume cannot be read beneath its file system (no raw access, a file
// system the volume scanners do not know): it lists the drive's files and folders through the
// ordinary folder enumeration, in the same records the volume scanners give, so the fast file
// finder filters them alike. It never enters a reparse point (junction, symbolic link, mount point):
// what lies behind one is another place, perhaps another drive.
#pragma once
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

    void FreeItem(TFileInfo* item) override;
    void Clear() override;
    void Scan() override;
};

// A walking scanner of the drive (no volume is opened).
std::unique_ptr<TFolderWalkScaner> CreateFolderWalk(TDiskObject* disk);

}  // namespace FolderWalkScaner
