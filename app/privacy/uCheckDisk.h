// The partition-table checker of the disk eraser: reads the master boot record and the chain of
// extended boot records of every physical disk and tells whether two partitions of one disk
// overlap; the first overlap is written with its sector numbers to DiskError.log in the log folder.
// The disks are read through a small seam, so tests hand in crafted images.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace uCheckDisk {

inline constexpr std::uint32_t kSectorSize = 512;
inline constexpr std::uint64_t kSmallRemovableLimit = 34359738368ULL;   // 32 GiB
// Extended boot records followed per disk, at most (a longer or looping chain ends there).
inline constexpr int kMaxChainRecords = 256;
inline constexpr const wchar_t* kLogName = L"DiskError.log";

// One opened disk.
class IDiskReader {
public:
    virtual ~IDiskReader() = default;
    // Reads Size bytes at the byte Offset; the number of bytes read (0 on failure).
    virtual DWORD Read(void* buffer, DWORD size, std::uint64_t offset) = 0;
    // A removable medium below 32 GiB (such disks are not examined).
    virtual bool SmallRemovable() = 0;
};

// Opens the disks by number; null ends the list.
class IDiskSource {
public:
    virtual ~IDiskSource() = default;
    virtual std::unique_ptr<IDiskReader> Open(int number) = 0;
};

// The computer's physical disks ("\\.\PhysicalDriveN", read with read and write sharing).
std::unique_ptr<IDiskSource> PhysicalDisks();
// Removable media (11) below the limit; a failed geometry request keeps the disk.
bool IsSmallRemovable(bool geometryRead, int mediaType, std::uint64_t diskSize);

// One partition-table entry as it stands in the sector, with its disk; logical entries carry an
// absolute starting sector.
struct TPartEntry {
    std::uint8_t Disk = 0;
    std::uint8_t BootFlag = 0;
    std::uint8_t StartChs[3] = {};
    std::uint8_t Type = 0;
    std::uint8_t EndChs[3] = {};
    std::uint32_t StartSector = 0;
    std::uint32_t SectorCount = 0;
};
TPartEntry ParseEntry(const std::uint8_t* bytes16, std::uint8_t disk);

class TDiskChecker {
public:
    // LogFolder: where DiskError.log is written (created when missing). Source: the disks (the
    // physical disks when null).
    explicit TDiskChecker(const std::wstring& logFolder, std::unique_ptr<IDiskSource> source = nullptr);
    ~TDiskChecker();

    void ReadPartitionTables();
    void CheckOverlaps();
    int EntryCount() const { return static_cast<int>(primary_.size()); }
    bool HasOverlap() const { return hasOverlap_; }
    const std::vector<TPartEntry>& Primary() const { return primary_; }
    const std::vector<TPartEntry>& Logical() const { return logical_; }
    int DiskCount() const { return static_cast<int>(disks_.size()); }
    int ReadCount() const { return readCount_; }
    std::wstring LogFile() const { return logFolder_ + kLogName; }
    // Appends one dated line to the log; errors are swallowed.
    void Log(const std::wstring& text) const;

private:
    struct TDisk {
        std::uint8_t Number;
        std::unique_ptr<IDiskReader> Reader;
    };
    void OpenDisks();
    bool ReadSector(TDisk& disk, std::uint64_t sector, std::uint8_t* buffer);
    bool ReadExtended(TDisk& disk, const TPartEntry& extended);

    std::wstring logFolder_;
    std::unique_ptr<IDiskSource> source_;
    std::vector<TDisk> disks_;
    std::vector<TPartEntry> primary_, logical_;
    int readCount_ = 0;
    bool hasOverlap_ = false;
};

}  // namespace uCheckDisk
