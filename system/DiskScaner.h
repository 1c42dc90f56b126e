// Raw volume access beneath the file system: one reader over a volume handle (\\.\X:) or an image
// file, the facts of a local drive (TDiskObject) and the base class of the volume scanners.
//
// Nothing here throws to its caller: reads answer the number of bytes read (0 on failure), opening
// answers a reader that is not open, and FileSystemKind 0 marks a volume that cannot be scanned.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "classlib/BlockPool.h"
#include "system/NewDefines.h"

namespace DiskScaner {

using NewDefines::TFileInfo;

// --- Reader ---------------------------------------------------------------------------------------

// Reads bytes of a volume or of an image of one. Callers pass offsets and counts of whole sectors
// when the reader is a volume.
class IVolumeReader {
public:
    virtual ~IVolumeReader() = default;
    virtual bool IsOpen() const = 0;
    // Reads up to Count bytes from the byte Offset; the number read, 0 when nothing could be read
    // (closed reader, negative offset, seek failure, offset at or past the end).
    virtual DWORD Read(void* buffer, DWORD count, int64_t offset) = 0;
    // Size in bytes, -1 when it cannot be learnt.
    virtual int64_t Size() const = 0;
};

// The reader over a handle opened with CreateFileW (a volume device or an image file); owns the handle.
class THandleVolumeReader : public IVolumeReader {
public:
    explicit THandleVolumeReader(HANDLE handle) : handle_(handle) {}
    ~THandleVolumeReader() override;
    THandleVolumeReader(const THandleVolumeReader&) = delete;
    THandleVolumeReader& operator=(const THandleVolumeReader&) = delete;
    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    DWORD Read(void* buffer, DWORD count, int64_t offset) override;
    int64_t Size() const override;
    HANDLE Handle() const { return handle_; }
private:
    HANDLE handle_;
};

// Opens a volume path (\\.\X:, a volume GUID name) or an image file for reading, shared for reading
// and writing. The reader is not open when CreateFileW failed.
std::unique_ptr<IVolumeReader> OpenVolumeReader(const std::wstring& path);

// How the drive objects and scanners open the volume of a drive letter. Tests map a letter to an
// image; an empty function restores the real volume.
using VolumeOpener = std::function<std::unique_ptr<IVolumeReader>(wchar_t drive)>;
void SetVolumeOpener(VolumeOpener opener);
// How the backup privilege is asked for (privilege name -> granted). Empty restores the real switch.
using PrivilegeRequest = std::function<bool(const std::wstring& name)>;
void SetPrivilegeRequest(PrivilegeRequest request);

// The raw reads of the scanners.
DWORD ReadVolume(IVolumeReader& volume, void* buffer, DWORD count, int64_t offset);
// The same read through a local 512-byte buffer (the retry of the boot-sector read); at most 512
// bytes are read whatever Count says.
DWORD ReadVolumeCopy(IVolumeReader& volume, void* buffer, DWORD count, int64_t offset);

// --- Boot sector ----------------------------------------------------------------------------------

enum TFileSystemKind : int { fskNone = 0, fskFat12 = 1, fskFat16 = 2, fskFat32 = 3, fskNtfs = 4 };

// What a boot sector says of its volume.
struct TBootSectorFacts {
    int Kind = fskNone;           // 0..4; exFAT and anything unrecognised give 0
    bool IsExFat = false;         // recognised as exFAT by its own boot sector
    DWORD BytesPerSector = 0;
    DWORD SectorsPerCluster = 0;
    DWORD ClusterSize = 0;        // bytes per cluster
    uint64_t TotalSectors = 0;
    uint64_t DataClusters = 0;    // FAT and exFAT: clusters of the data area
    uint64_t VolumeBytes() const { return TotalSectors * BytesPerSector; }
};

// Reads the first 512 bytes of a volume or image. Size is what the caller has (at least 512 for
// any result other than 0).
TBootSectorFacts ParseBootSector(const uint8_t* sector, size_t size);
// The kind of the volume behind the reader: boot sector read (retried once through the copy), parsed,
// and refused when the reader is smaller than the volume the boot sector describes.
TBootSectorFacts ReadBootSectorFacts(IVolumeReader& volume);

// --- Drive object -----------------------------------------------------------------------------------

class TDiskScaner;

class TDiskObject {
public:
    explicit TDiskObject(wchar_t drive);
    ~TDiskObject();
    TDiskObject(const TDiskObject&) = delete;
    TDiskObject& operator=(const TDiskObject&) = delete;

    wchar_t Drive;
    int64_t TotalSize = 0;
    int64_t FreeSize = 0;
    std::wstring FileSystem;
    std::wstring VolumeLabel;
    int FileSystemKind = fskNone;
    UINT DriveType = 0;
    DWORD SerialNumber = 0;
    std::wstring DisplayName;
    std::unique_ptr<TDiskScaner> Scanner;   // the scanner of the last scan; nil until a scan starts

    void LoadInfo();
    // The raw volume of the drive (\\.\X: unless a test maps the letter); asks for no privilege.
    std::unique_ptr<IVolumeReader> OpenVolume() const;
    int GetFileSystemKind();
    const std::wstring& GetVolumeLabel() const { return VolumeLabel; }
    void Clear();
};

// --- Base scanner -----------------------------------------------------------------------------------

// The records a scan lists, in its order; does not own them. Kept in blocks from the process's store
// of scan blocks, so that a scan of 200,000 files does not write its list into fresh pages.
using TFileItems = classlib::TPooledArray<TFileInfo*>;

class TDiskScaner {
public:
    virtual ~TDiskScaner() = default;
    TDiskScaner(const TDiskScaner&) = delete;
    TDiskScaner& operator=(const TDiskScaner&) = delete;

    // Creates a scanner of the disk's volume (opened by its volume GUID name unless a test maps the
    // letter) and, when the volume opened, lets it read its boot sector (Prepare).
    template <class T>
    static std::unique_ptr<T> Create(TDiskObject* disk)
    {
        return Prepared(std::unique_ptr<T>(new T(disk, OpenScannerVolume(disk))));
    }
    // The same over a reader that the caller opened (an image file).
    template <class T>
    static std::unique_ptr<T> Create(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    {
        return Prepared(std::unique_ptr<T>(new T(disk, std::move(volume))));
    }

    TDiskObject* Disk = nullptr;
    TFileItems Items;
    std::atomic<bool> Stopped{false};
    TFileInfo* RootItem = nullptr;
    std::unique_ptr<IVolumeReader> Volume;    // never null; not open when opening failed
    DWORD ClusterSize = 0;
    std::atomic<int> Progress{0};
    bool Prepared_ = false;                    // what Prepare answered when the scanner was made
    // Why the last scan ended early or skipped part of the volume (a failed read, a damaged record,
    // a loop in the volume's structures); empty when the whole volume was read.
    std::wstring Error;
    // Entries the last scan met that carry a name but are no longer in use (deleted files and folders).
    int DeletedCount = 0;
    // The folder slots that deleted entries hold (long-name pieces included), by the path of the
    // folder ("X:" for the root), where the scanner knows them (FAT).
    std::map<std::wstring, int> DeletedByFolder;
    // The names and paths of the records; cleared by each scanner together with its records.
    NewDefines::TTextPool Texts;

    virtual void AddItem(TFileInfo* item);
    virtual void FreeItem(TFileInfo* item) = 0;
    virtual void Clear();
    virtual bool Prepare();
    virtual void Scan();
    virtual void GetItemPath(TFileInfo* item, std::wstring& path);

    std::wstring GetDriveName() const;
    int GetItemCount() const { return static_cast<int>(Items.size()); }
    TFileInfo* GetItem(int index) const;
    void Stop() { Stopped = true; }

protected:
    // Keeps the first reason the scan met (later ones are usually its consequences).
    void Fail(const std::wstring& why)
    {
        if (Error.empty()) Error = why;
    }

    TDiskScaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume);

private:
    static std::unique_ptr<IVolumeReader> OpenScannerVolume(TDiskObject* disk);
    template <class T>
    static std::unique_ptr<T> Prepared(std::unique_ptr<T> s)
    {
        if (s->Volume->IsOpen()) s->Prepared_ = s->Prepare();
        return s;
    }
};

}  // namespace DiskScaner
