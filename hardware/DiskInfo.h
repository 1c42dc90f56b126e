// The physical disks that hold mounted volumes: identity (ATA IDENTIFY, else SCSI INQUIRY),
// geometry, storage properties, partition layout with the volumes on it, and the SMART attribute
// table with the drive's temperature. Every device request goes through IDiskIo, so tests pose as
// any set of volumes and drives with byte fixtures.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DiskInfo {

// Request codes.
inline constexpr DWORD kVolumeDiskExtents = 0x00560000;
inline constexpr DWORD kDriveGeometryEx = 0x000700A0;
inline constexpr DWORD kStorageProperty = 0x002D1400;
inline constexpr DWORD kDriveLayoutEx = 0x00070050;
inline constexpr DWORD kSmartReceive = 0x0007C088;
inline constexpr DWORD kSmartSend = 0x0007C084;
inline constexpr DWORD kScsiPassThrough = 0x0004D004;

// SMART answer: 16-byte answer header, 2-byte data revision, then the attribute entries (12 bytes
// each: id, flags (2), current, worst, raw (6), reserved). The drive fills 512 bytes of data, which
// hold 30 entries; nothing beyond them is an attribute.
inline constexpr size_t kSmartHeader = 16;
inline constexpr size_t kSmartBufferSize = 6162;
inline constexpr int kSmartEntries = 30;
inline constexpr size_t kSmartEntrySize = 12;

// The device calls of the disk list.
class IDiskIo {
public:
    virtual ~IDiskIo() = default;
    // Volume names as FindFirstVolumeW / FindNextVolumeW give them ("\\?\Volume{...}\").
    virtual std::vector<std::wstring> Volumes() = 0;
    // A volume without access rights (read sharing) or a physical drive for read and write (read
    // and write sharing); INVALID_HANDLE_VALUE when it cannot be opened.
    virtual HANDLE OpenVolume(const std::wstring& volumeNameWithoutSlash) = 0;
    virtual HANDLE OpenPhysicalDrive(DWORD diskNumber) = 0;
    // One synchronous request; on failure error holds the system error.
    virtual bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD& returned, DWORD& error) = 0;
    virtual void Close(HANDLE device) = 0;
    // The first mount path of a volume name, "" when it has none.
    virtual std::wstring MountPath(const std::wstring& volumeName) = 0;
    virtual bool FreeSpace(const std::wstring& path, uint64_t& available, uint64_t& total, uint64_t& totalFree) = 0;
    virtual bool VolumeInformation(const std::wstring& path, std::wstring& label, std::wstring& fileSystem) = 0;
};
std::shared_ptr<IDiskIo> DiskIo();
// Replaces the device calls; nullptr restores the real ones. Tests only.
void SetDiskIo(std::shared_ptr<IDiskIo> io);

struct TPartition {
    uint32_t PartitionNumber = 0;
    uint64_t StartingOffset = 0, PartitionLength = 0;
    std::wstring VolumeName, MountPath, Label, FileSystem;
    uint64_t TotalBytes = 0, FreeBytesAvailable = 0, TotalFreeBytes = 0;
};

class TDiskPartitionList {
public:
    // The index must be in range.
    TPartition* GetPartition(int index) { return items_[static_cast<size_t>(index)].get(); }
    int Count() const { return static_cast<int>(items_.size()); }
    TPartition* Add(uint32_t number, uint64_t offset, uint64_t length);
    void Clear() { items_.clear(); }
private:
    std::vector<std::unique_ptr<TPartition>> items_;
};

class THardDisk {
public:
    THardDisk(HANDLE handle, DWORD diskNumber);
    ~THardDisk();
    THardDisk(const THardDisk&) = delete;
    THardDisk& operator=(const THardDisk&) = delete;

    // Re-reads the SMART attributes; TemperatureAttribute keeps pointing into the buffer.
    void RefreshSmart();
    // The attribute entry with this id among the table's 30 entries, or nullptr.
    const BYTE* FindAttribute(BYTE id) const;

    HANDLE Handle;
    std::vector<BYTE> SmartData = std::vector<BYTE>(kSmartBufferSize, 0);
    const BYTE* TemperatureAttribute = nullptr;
    TDiskPartitionList Partitions;
    std::string SerialNumber, Model;
    DWORD DiskNumber;
    uint64_t Size = 0;
    std::string Firmware;
    int Kind = 6;
    DWORD MediaType = 0, SectorsPerTrack = 0;
    uint64_t Cylinders = 0;
    DWORD TracksPerCylinder = 0, BusType = 0, BytesPerSector = 0;
    // 0 not reported or unknown, 1 solid-state, else revolutions per minute.
    uint16_t RotationRate = 0;
    std::string SataVersion, AtaVersion;
    bool IsDynamic = false;

private:
    bool Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* error = nullptr);
    bool SmartCommand(DWORD code, BYTE features, BYTE command, DWORD bufferSize, void* out, DWORD outSize);
    bool ReadIdentify();
    bool ReadInquiry();
    void ReadGeometry();
    void ReadSmart();
    void DetectKind();
    void SelectTemperatureAttribute();
    void ReadLayout();
};

class TDiskList {
public:
    THardDisk* GetDisk(int index) const;
    THardDisk* FindByNumber(DWORD diskNumber) const;
    bool HasTemperature() const { return !items_.empty() && items_[0]->TemperatureAttribute != nullptr; }
    int Count() const { return static_cast<int>(items_.size()); }
    THardDisk* Add(std::unique_ptr<THardDisk> disk);
    void Clear() { items_.clear(); }
private:
    std::vector<std::unique_ptr<THardDisk>> items_;
};

// Why a volume's disk is not in the list: the first volume (one with a mount path before one
// without) whose disk could not be found, the request that failed and the system's error code.
struct TListProblem {
    // NoExtents: the system answers the request for the volume's disk extents with none.
    enum class TStep { None, NoVolumes, OpenVolume, DiskExtents, NoExtents, OpenDrive };
    TStep Step = TStep::None;
    std::wstring Volume;   // its mount path, else its volume name
    DWORD DiskNumber = 0;  // OpenDrive: the disk that could not be opened
    DWORD Error = 0;
};
// Problem (when given) tells what kept volumes out of the list.
std::unique_ptr<TDiskList> CreateDiskList(TListProblem* problem = nullptr);
// 0 without a temperature attribute, else the byte the disk's kind names.
double GetDiskTemperature(const THardDisk* disk);

// Texts and values of the IDENTIFY words.
std::string AtaVersionText(uint16_t word80, uint16_t word81);
std::string SataVersionText(uint16_t word222, uint16_t word76, uint16_t word77);
uint16_t RotationRateOf(uint16_t word217);

}  // namespace DiskInfo
