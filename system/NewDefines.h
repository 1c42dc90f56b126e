// The record that every volume scanner produces for one file or directory.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace NewDefines {

struct TFileInfo {
    std::wstring Name;            // file or directory name (NTFS: possibly extended by a stream)
    std::wstring Path;            // file: its folder with a trailing backslash; directory: its full path
    int64_t Size = 0;             // bytes of data, 0 when the scanner did not learn it
    int64_t AllocatedSize = 0;    // bytes allocated (NTFS non-resident streams only)
    bool IsDirectory = false;
    int Attributes = 0;           // FAT attribute byte (FAT only)
    bool IsSystem = false;        // entry under the volume's metafiles (NTFS)
    FILETIME CreationTime{};      // UTC
    FILETIME ChangeTime{};        // UTC
    FILETIME AccessTime{};        // UTC
    int64_t ParentRecord = 0;     // NTFS record number of the parent (48 bits used)
    int64_t RecordNumber = 0;     // NTFS record number of the entry
    bool InUse = false;           // FAT: not deleted; NTFS: record flag
    void* FatInfo = nullptr;      // FAT bookkeeping record of the entry; nil for NTFS
    TFileInfo* Parent = nullptr;  // parent's record (FAT, and the NTFS tree option)
    bool Linked = false;          // added to its parent's Children
    std::vector<TFileInfo*> Children;
};

}  // namespace NewDefines
