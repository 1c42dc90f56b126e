// Lists every file and folder of an NTFS volume by reading its master file table straight from the
// raw volume (one sequential pass in reads of at most 256 KiB), without asking the file system for
// directory listings.
//
// Damaged structures never stop the program: a record that fails its update-sequence check or its
// bounds checks is skipped, a run list with an oversize field ends that record's entry, a loop in the
// parent references leaves the entries concerned without a path (and not in use); each is noted in
// Error. A failed read of the table ends the scan with the entries gathered so far.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/BlockPool.h"
#include "system/DiskScaner.h"

namespace NTFSScanFilesEx {

using DiskScaner::IVolumeReader;
using DiskScaner::TDiskObject;
using DiskScaner::TDiskScaner;
using NewDefines::TFileInfo;

// One run of a non-resident attribute: its start cluster on the volume (kSparseLcn for a run that
// holds no clusters) and the virtual cluster number just past it.
struct TRun {
    int64_t Lcn = 0;
    int64_t EndVcn = 0;
};
constexpr int64_t kSparseLcn = -1;
using TRunList = std::vector<TRun>;

// Decodes a run list (the bytes from the attribute's run-list offset to the attribute's end) onto
// Runs, continuing from the virtual cluster StartVcn; runs of a continued attribute are appended only
// when StartVcn is where the list ends. False when a field is oversize (more than 8 bytes), runs past
// the bytes given, has a zero length, or gives a cluster number below 0; the runs decoded until then
// stay. Clusters grows by the clusters of the non-sparse runs decoded.
bool DecodeRuns(const uint8_t* bytes, size_t size, int64_t startVcn, TRunList& runs, int64_t* clusters = nullptr);

// Applies the update sequence of a FILE record in place. The sequence protects the last two bytes of
// every 512-byte stride of the record, whatever the sector size of the volume. False (the record must
// be skipped) when the record is shorter than 512 bytes or not a multiple of them, lacks the "FILE"
// signature, its array lies outside the record or has the wrong length, or a stride does not end with
// the update sequence number.
bool ApplyFixup(uint8_t* record, size_t size);

// What one FILE record (fixup applied) says of its file.
struct TParsedRecord {
    bool Valid = false;             // bounds checks passed
    bool InUse = false;
    bool IsDirectory = false;
    int64_t BaseRecord = 0;         // nonzero for an extension record
    uint16_t Sequence = 0;          // the record's sequence number (raised each time it is reused)
    // The name, the first outside the DOS namespace (else the DOS name): NameChars UTF-16 characters
    // (little-endian) from the byte NameAt of the record.
    size_t NameAt = 0;
    unsigned NameChars = 0;
    bool HasName = false;
    int64_t ParentRecord = 5;       // taken from the same $FILE_NAME attribute as Name
    int64_t Size = 0;               // the unnamed $DATA stream (a folder: its $I30 index allocation)
    int64_t AllocatedSize = 0;
    bool HasData = false;           // the unnamed $DATA stream starts in this record
    bool HasAttributeList = false;
    FILETIME CreationTime{}, ChangeTime{}, AccessTime{};
    bool RunFault = false;          // a run list of the record could not be decoded
    // Record 0 ($MFT) only: its unnamed $DATA runs and size, and the size of its $BITMAP.
    TRunList DataRuns;
    int64_t DataSize = -1;
    int64_t BitmapSize = -1;
};
TParsedRecord ParseRecord(const uint8_t* record, size_t size, int64_t number);

// The geometry that the boot sector gives.
struct TNtfsGeometry {
    DWORD BytesPerSector = 0;
    DWORD SectorsPerCluster = 0;
    uint64_t TotalSectors = 0;
    int64_t MftCluster = 0;
    int64_t MftMirrorCluster = 0;
    DWORD RecordSize = 0;
    DWORD ClustersPerIndexRecord = 0;
    DWORD ClusterSize = 0;
};

// Reads the boot sector of the volume and the geometry it gives.
class TMftReader {
public:
    explicit TMftReader(IVolumeReader& volume);
    bool Valid = false;             // an NTFS boot sector with a usable geometry was read
    uint8_t BootSector[512] = {};
    TNtfsGeometry Geometry;
    DWORD RecordSize = 0;
    DWORD ClusterSize = 0;
};

// What record 0 says of the table itself.
struct TMftSummary {
    int64_t BitmapSize = -1;
    int64_t DataSize = -1;
    TRunList DataRuns;
};

class TNTFSScanFile : public TDiskScaner {
public:
    TNTFSScanFile(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume);
    ~TNTFSScanFile() override;

    // Not supported: entries always get paths. Kept so that callers can pass the finder's option.
    bool BuildTree = false;
    // Called during Scan for every in-use record after record 0 (base and extension records alike)
    // that passed its checks: its number, its bytes with the update sequence applied, and what
    // ParseRecord read of it. For readers that need more of a record than the entry keeps.
    std::function<void(int64_t number, const uint8_t* record, size_t size, const TParsedRecord& parsed)> OnRecord;
    // One slot per record number; a slot holds the entry of an in-use base record (owned by the
    // scanner, valid until the next scan or the scanner's end). The slots lie in blocks from the
    // process's store of scan blocks, like the entries.
    classlib::TPooledArray<TFileInfo*> Records;
    TMftSummary MftSummary;
    int64_t RecordCount = 0;
    std::unique_ptr<TMftReader> Reader;

    void FreeItem(TFileInfo* item) override;
    bool Prepare() override;
    void Scan() override;
    // The folder path of the item rebuilt from its ancestors' names; empty when the chain of parents
    // breaks or loops.
    void GetItemPath(TFileInfo* item, std::wstring& path) override;

    // The records above this count are refused (a damaged $BITMAP or $DATA size).
    static constexpr int64_t kMaxRecords = 0x7FFFFFF;

private:
    void FreeRecords();
    static size_t BlockBudget(int64_t count);
    // Room for the next entry, which the caller makes there at once (counted as made: FreeRecords
    // ends it).
    void* EntrySlot();
    // The entries, made in place in blocks from the process's store of scan blocks (a scan then
    // writes its 200,000 entries into memory already in place, not into fresh pages).
    static constexpr size_t kPerBlock = classlib::TPooledBlocks::kBytes / sizeof(TFileInfo);
    classlib::TPooledBlocks blocks_;
    size_t used_ = 0;   // entries made in the last block
    bool ReadTable(int64_t offset, uint8_t* buffer, size_t count);
    void BuildPaths();
};

}  // namespace NTFSScanFilesEx
