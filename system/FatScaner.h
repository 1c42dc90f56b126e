// Lists the files of a FAT12, FAT16 or FAT32 volume by reading its boot sector, its file allocation
// table and its folders straight from the raw volume, walking the folder tree from the root.
//
// Damaged structures never stop the program: a cluster chain that loops or leaves the volume ends
// where it turns back or leaves, a folder that holds one of its own ancestors is not walked again, a
// failed read skips the rest of that folder; each is noted in Error.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "system/DiskScaner.h"

namespace FatScaner {

using DiskScaner::IVolumeReader;
using DiskScaner::TDiskObject;
using DiskScaner::TDiskScaner;
using DiskScaner::TFileItems;
using NewDefines::TFileInfo;

// The bookkeeping of one entry (the FatInfo of its TFileInfo).
struct TFatEntryInfo {
    bool IsDirectory = false;
    bool IsDeleted = false;
    DWORD FirstCluster = 0;
    TFileInfo* Parent = nullptr;   // the folder that holds the entry; nil for the root
};

// One 32-byte directory entry (with the long name that precedes it) as read from a folder.
struct TFatDirEntry {
    std::wstring Name;
    uint8_t Attributes = 0;
    DWORD FirstCluster = 0;
    DWORD Size = 0;
    bool Deleted = false;
    FILETIME CreationTime{}, ChangeTime{}, AccessTime{};
};

// Parses the entries of one folder's bytes. Deleted entries are answered with Deleted set; the dot
// entries, the volume label and entries that fail the checks are left out. Long names are taken only
// when their checksum matches the short entry that ends them. Reading stops at the end marker.
// ClusterLimit is the highest cluster number of the volume (first clusters beyond it are refused);
// HighWord says whether the upper half of the first cluster is used (FAT32).
// DeletedSlots, when given, receives the number of 32-byte slots that deleted entries hold (their
// long-name pieces included).
std::vector<TFatDirEntry> ParseDirectory(const uint8_t* bytes, size_t size, DWORD clusterLimit, bool highWord,
                                         int* deletedSlots = nullptr);

class TFatScaner : public TDiskScaner {
public:
    TFatScaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume);
    ~TFatScaner() override;

    DWORD EndOfChain = 0, BadCluster = 0, EndOfChainMin = 0;
    uint8_t BootSector[90] = {};
    DWORD BytesPerSector = 0, SectorsPerCluster = 0, ReservedSectors = 0, NumberOfFats = 0, RootEntries = 0;
    DWORD SectorsPerFat = 0;
    uint64_t RootDirSectors = 0, FatSizeBytes = 0, FirstDataSector = 0, TotalSectors = 0;
    int64_t DataOffset = 0;
    DWORD ClusterCount = 0;   // clusters of the data area, numbered 2 .. ClusterCount + 1
    DWORD ActiveFat = 0;
    int VolumeKind = 0;       // what the boot sector says the volume is (fskFat12 .. fskFat32)
    TFileItems Directories;   // the folders found by the last scan (not listed in Items)

    void FreeItem(TFileInfo* item) override;
    void Clear() override;
    bool Prepare() override;
    void Scan() override;

    // The FAT value of a cluster; BadCluster when the FAT cannot be read there.
    DWORD NextCluster(DWORD cluster);
    // The clusters of the chain that starts at Cluster, in order; stops at an end value, a free or
    // out-of-range value, or a cluster met before (noted in Error), and at MaxClusters.
    std::vector<DWORD> BuildChain(DWORD cluster, size_t maxClusters);
    // The byte offset of a cluster on the volume.
    int64_t ClusterOffset(DWORD cluster) const { return DataOffset + static_cast<int64_t>(cluster - 2) * ClusterSize; }

protected:
    // Byte offset of the FAT entry of Cluster from the start of the active FAT.
    virtual uint64_t LocateFatEntry(DWORD cluster) const = 0;
    // The value of the entry from its bytes (at least 4 available).
    virtual DWORD ReadFatEntry(DWORD cluster, const uint8_t* bytes) const = 0;
    // The bytes of the root folder.
    virtual bool LoadRoot(std::vector<uint8_t>& bytes) = 0;
    virtual bool HighWordUsed() const { return false; }
    bool ReadChainBytes(DWORD firstCluster, std::vector<uint8_t>& bytes);

private:
    std::vector<std::unique_ptr<TFileInfo>> owned_;
    std::vector<std::unique_ptr<TFatEntryInfo>> infos_;
    // FAT cache: two sectors from the sector cached, so that entries that cross a sector end are read whole.
    std::vector<uint8_t> fatCache_;
    int64_t fatCacheOffset_ = -1;
    DWORD fatCacheBytes_ = 0;
};

// FAT12: 12-bit entries, fixed root region.
class TFat12Scaner : public TFatScaner {
public:
    TFat12Scaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume);
    bool Prepare() override;
protected:
    uint64_t LocateFatEntry(DWORD cluster) const override { return cluster + cluster / 2; }
    DWORD ReadFatEntry(DWORD cluster, const uint8_t* bytes) const override;
    bool LoadRoot(std::vector<uint8_t>& bytes) override;
};

// FAT16: 16-bit entries, fixed root region.
class TFat16Scaner : public TFat12Scaner {
public:
    TFat16Scaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume);
    bool Prepare() override;
protected:
    uint64_t LocateFatEntry(DWORD cluster) const override { return static_cast<uint64_t>(cluster) * 2; }
    DWORD ReadFatEntry(DWORD cluster, const uint8_t* bytes) const override;
};

// FAT32: 28-bit entries, root folder as a cluster chain, the active FAT from the extended flags.
class TFat32Scaner : public TFatScaner {
public:
    TFat32Scaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume);
    bool Prepare() override;
    DWORD RootCluster = 0;
protected:
    uint64_t LocateFatEntry(DWORD cluster) const override { return static_cast<uint64_t>(cluster) * 4; }
    DWORD ReadFatEntry(DWORD cluster, const uint8_t* bytes) const override;
    bool LoadRoot(std::vector<uint8_t>& bytes) override;
    bool HighWordUsed() const override { return true; }
};

}  // namespace FatScaner
