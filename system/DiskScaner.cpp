/*
 * Opens a drive's volume or an image of one for raw reading, decides from its boot sector which
 * file system it holds, and supplies the common part of the volume scanners. A TDiskObject
 * collects the facts of its drive when it is made, while a scanner receives a reader of its own
 * through OpenScannerVolume. Both ways of opening consult the same replaceable opener, which is
 * guarded by one mutex together with the privilege hook. Failures travel as values: a closed
 * reader, a count of 0, a size of -1 or kind 0.
 */
#include "system/DiskScaner.h"

#include <shellapi.h>
#include <winioctl.h>
#include <cstring>
#include <mutex>

#include "public/PublicFuns.h"
#include "system/Utils.h"

namespace DiskScaner {

namespace {

std::mutex g_seamLock;
VolumeOpener g_opener;
PrivilegeRequest g_privilege;

// Answers a copy, so the opener runs outside the lock and SetVolumeOpener can replace it meanwhile
// without destroying the function being called.
VolumeOpener CurrentOpener()
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    return g_opener;
}

bool RequestPrivilege(const std::wstring& name)
{
    PrivilegeRequest request;
    {
        std::lock_guard<std::mutex> lock(g_seamLock);
        request = g_privilege;
    }
    return request ? request(name) : PublicFuns::EnablePrivilege(name);
}

// Built byte by byte because boot sector fields lie at odd offsets such as 11 and 19. The bytes 00
// 02 give 0x0200, which is 512.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, 12 & 11 is 8. Zero
// would pass that test, so it is excluded first.
bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The readers of this unit understand sectors of 512 to 4096 bytes.
bool IsSectorSize(uint64_t v) { return IsPowerOfTwo(v) && v >= 512 && v <= 4096; }

// Compares exactly 8 bytes from offset 3, so the name must be padded with blanks to 8 characters.
bool OemIs(const uint8_t* sector, const char* name) { return std::memcmp(sector + 3, name, 8) == 0; }

// Used in place of a null pointer, so callers can ask IsOpen without a null check.
std::unique_ptr<IVolumeReader> ClosedReader()
{
    return std::make_unique<THandleVolumeReader>(INVALID_HANDLE_VALUE);
}

}  // namespace

// --- Reader ---------------------------------------------------------------------------------------

THandleVolumeReader::~THandleVolumeReader()
{
    if (IsOpen()) CloseHandle(handle_);
}

DWORD THandleVolumeReader::Read(void* buffer, DWORD count, int64_t offset)
{
    if (!IsOpen() || buffer == nullptr || count == 0 || offset < 0) return 0;
    LARGE_INTEGER pos;
    pos.QuadPart = offset;
    // Seek and read share the handle's file position, so two threads must not use one reader at
    // the same time.
    if (!SetFilePointerEx(handle_, pos, nullptr, FILE_BEGIN)) return 0;
    DWORD read = 0;
    if (!ReadFile(handle_, buffer, count, &read, nullptr)) return 0;
    return read;
}

int64_t THandleVolumeReader::Size() const
{
    if (!IsOpen()) return -1;
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (DeviceIoControl(handle_, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof(length), &returned,
                        nullptr) &&
        returned >= sizeof(length))
        return length.Length.QuadPart;
    // An image file (or a device without the length request) answers its file size.
    LARGE_INTEGER size{};
    // A file size of 0 counts as unknown and gives -1, which makes ReadBootSectorFacts skip its
    // size check.
    if (GetFileType(handle_) == FILE_TYPE_DISK && GetFileSizeEx(handle_, &size) && size.QuadPart > 0)
        return size.QuadPart;
    return -1;
}

std::unique_ptr<IVolumeReader> OpenVolumeReader(const std::wstring& path)
{
    if (path.empty()) return ClosedReader();
    // Write sharing is requested because a mounted volume is normally in use by others. A failed
    // call gives INVALID_HANDLE_VALUE, which the reader reports as not open.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    return std::make_unique<THandleVolumeReader>(h);
}

void SetVolumeOpener(VolumeOpener opener)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_opener = std::move(opener);
}

void SetPrivilegeRequest(PrivilegeRequest request)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_privilege = std::move(request);
}

DWORD ReadVolume(IVolumeReader& volume, void* buffer, DWORD count, int64_t offset)
{
    return volume.Read(buffer, count, offset);
}

DWORD ReadVolumeCopy(IVolumeReader& volume, void* buffer, DWORD count, int64_t offset)
{
    uint8_t local[512];
    DWORD n = volume.Read(local, count < sizeof(local) ? count : static_cast<DWORD>(sizeof(local)), offset);
    // Only the n bytes really read are copied, so the rest of the caller's buffer keeps its
    // contents.
    if (n > 0 && buffer != nullptr) std::memcpy(buffer, local, n);
    return n;
}

// --- Boot sector ----------------------------------------------------------------------------------

TBootSectorFacts ParseBootSector(const uint8_t* s, size_t size)
{
    TBootSectorFacts f;
    if (s == nullptr || size < 512) return f;

    // exFAT keeps no classic parameter block (bytes 11..63 are zero); its geometry is given as shifts.
    if (OemIs(s, "EXFAT   ")) {
        f.IsExFat = true;
        unsigned sectorShift = s[108], clusterShift = s[109];
        // Sector shifts 9 to 12 mean 512 to 4096 bytes, and both shifts together may not pass 25,
        // so a cluster is at most 32 MB and fits a DWORD. Shifts 9 and 3 give 512 * 8 = 4096
        // bytes. The sector shift is tested first, which keeps the unsigned 25 - sectorShift from
        // wrapping.
        if (sectorShift >= 9 && sectorShift <= 12 && clusterShift <= 25 - sectorShift) {
            f.BytesPerSector = 1u << sectorShift;
            f.SectorsPerCluster = 1u << clusterShift;
            f.ClusterSize = f.BytesPerSector * f.SectorsPerCluster;
            f.TotalSectors = Le64(s + 72);
            f.DataClusters = Le32(s + 92);
        }
        return f;   // kind 0: no scanner reads exFAT
    }

    DWORD bytesPerSector = Le16(s + 11);
    DWORD sectorsPerCluster = s[13];
    DWORD reserved = Le16(s + 14);
    DWORD fats = s[16];
    DWORD rootEntries = Le16(s + 17);
    uint64_t total = Le16(s + 19);
    // The 16-bit count is zero when the 32-bit field holds the number of sectors.
    if (total == 0) total = Le32(s + 32);
    uint64_t fatSize16 = Le16(s + 22);
    uint64_t fatSize = fatSize16 != 0 ? fatSize16 : Le32(s + 36);
    if (!IsSectorSize(bytesPerSector)) return f;

    // FAT32 also has no fixed root entries and no 16-bit table size, so it is the table count of 0
    // that separates NTFS from it.
    if (fats == 0 && rootEntries == 0 && fatSize16 == 0) {
        // Only a sector that names itself NTFS is one; a blank or foreign sector is not.
        if (!OemIs(s, "NTFS    ")) return f;
        // A cluster of more than 128 sectors is stored as the negative power of two of its bytes.
        uint64_t clusterBytes = 0;
        if (sectorsPerCluster <= 0x80)
            clusterBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
        else if (256 - sectorsPerCluster <= 31)
            clusterBytes = 1ull << (256 - sectorsPerCluster);
        // A cluster size of 0 fails the power-of-two test. The lower limit keeps at least one
        // sector per cluster, and the upper one of 2 MB lets the value fit a DWORD.
        if (!IsPowerOfTwo(clusterBytes) || clusterBytes < bytesPerSector || clusterBytes > (1ull << 21)) return f;
        f.BytesPerSector = bytesPerSector;
        f.ClusterSize = static_cast<DWORD>(clusterBytes);
        f.SectorsPerCluster = static_cast<DWORD>(clusterBytes / bytesPerSector);
        f.TotalSectors = Le64(s + 40);
        f.Kind = fskNtfs;
        return f;
    }

    if (!IsPowerOfTwo(sectorsPerCluster) || fats == 0 || reserved == 0 || fatSize == 0) return f;
    // Root entries take 32 bytes each, rounded up to whole sectors: 224 entries in 512-byte
    // sectors fill 14. FAT32 has 0 entries here and gets 0 sectors.
    uint64_t rootSectors = (static_cast<uint64_t>(rootEntries) * 32 + bytesPerSector - 1) / bytesPerSector;
    uint64_t overhead = reserved + fatSize * fats + rootSectors;
    // Must come before the subtraction below, which is unsigned and would wrap to a huge cluster
    // count.
    if (total <= overhead) return f;
    f.BytesPerSector = bytesPerSector;
    f.SectorsPerCluster = sectorsPerCluster;
    f.ClusterSize = bytesPerSector * sectorsPerCluster;
    f.TotalSectors = total;
    // With 2880 sectors, 1 reserved, two tables of 9 and 14 root sectors, the overhead is 33. At
    // one sector per cluster that leaves 2847 clusters, which is FAT12.
    f.DataClusters = (total - overhead) / sectorsPerCluster;
    // 4085 clusters is already FAT16, 65525 already FAT32.
    f.Kind = f.DataClusters <= 4084 ? fskFat12 : f.DataClusters <= 65524 ? fskFat16 : fskFat32;
    return f;
}

TBootSectorFacts ReadBootSectorFacts(IVolumeReader& volume)
{
    uint8_t sector[512] = {};
    DWORD n = ReadVolume(volume, sector, sizeof(sector), 0);
    if (n < sizeof(sector)) n = ReadVolumeCopy(volume, sector, sizeof(sector), 0);
    if (n < sizeof(sector)) return {};
    TBootSectorFacts f = ParseBootSector(sector, n);
    // A volume cut short of what its boot sector describes would send a scanner past the end.
    int64_t size = volume.Size();
    // An unknown size of -1 lets the volume pass. On refusal only Kind is reset, and the geometry
    // fields keep what the boot sector said.
    if (f.Kind != fskNone && size >= 0 && static_cast<uint64_t>(size) < f.VolumeBytes()) f.Kind = fskNone;
    return f;
}

// --- Drive object -----------------------------------------------------------------------------------

TDiskObject::TDiskObject(wchar_t drive) : Drive(drive) { LoadInfo(); }

// The destructor body runs before the members are destroyed, so Scanner still exists when it is
// cleared.
TDiskObject::~TDiskObject() { Clear(); }

void TDiskObject::LoadInfo()
{
    // Keeps Windows from showing an error box for a drive without a medium. The mode applies to
    // the whole process, so the old one is put back at the end.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    std::wstring root = std::wstring(1, Drive) + L":\\";
    DriveType = GetDriveTypeW(root.c_str());
    wchar_t label[261] = {}, fs[261] = {};
    DWORD serial = 0, maxLen = 0, flags = 0;
    if (GetVolumeInformationW(root.c_str(), label, 261, &serial, &maxLen, &flags, fs, 261)) {
        VolumeLabel = label;
        SerialNumber = serial;
        FileSystem = fs;
    }
    DWORD spc = 0, bps = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceW(root.c_str(), &spc, &bps, &freeClusters, &totalClusters)) {
        // Widened before multiplying, because clusters of 4096 bytes already reach 4 GB at
        // 1,048,576 of them.
        int64_t cluster = static_cast<int64_t>(spc) * bps;
        TotalSize = cluster * totalClusters;
        FreeSize = cluster * freeClusters;
    }
    // Has to follow GetVolumeInformationW, since GetFileSystemKind looks at FileSystem to rule out
    // exFAT.
    FileSystemKind = GetFileSystemKind();
    SHFILEINFOW info{};
    if (SHGetFileInfoW(root.c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME | SHGFI_SMALLICON))
        DisplayName = info.szDisplayName;
    SetErrorMode(oldMode);
}

std::unique_ptr<IVolumeReader> TDiskObject::OpenVolume() const
{
    // A replacement opener decides alone: when it answers null the result is a closed reader, not
    // the real volume.
    if (VolumeOpener opener = CurrentOpener()) {
        auto v = opener(Drive);
        return v ? std::move(v) : ClosedReader();
    }
    return OpenVolumeReader(L"\\\\.\\" + std::wstring(1, Drive) + L":");
}

int TDiskObject::GetFileSystemKind()
{
    // The volume is opened first, so the privilege is not requested for a drive that cannot be
    // opened.
    auto volume = OpenVolume();
    if (!volume->IsOpen()) return fskNone;
    // Reading beneath the file system needs the backup privilege, and no other.
    if (!RequestPrivilege(L"SeBackupPrivilege")) return fskNone;
    std::wstring lower = FileSystem;
    for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
    if (lower == L"exfat") return fskNone;
    return ReadBootSectorFacts(*volume).Kind;
}

void TDiskObject::Clear()
{
    if (Scanner) Scanner->Clear();
}

// --- Base scanner -----------------------------------------------------------------------------------

TDiskScaner::TDiskScaner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume)
    : Disk(disk), Volume(volume ? std::move(volume) : ClosedReader())
{
}

// Tries the replacement opener, then the volume's GUID name, then the drive letter. The result is
// never null, but it may be a closed reader.
std::unique_ptr<IVolumeReader> TDiskScaner::OpenScannerVolume(TDiskObject* disk)
{
    if (disk == nullptr) return ClosedReader();
    // Checked before the GUID name, which would lead to the real volume instead of the mapped
    // image.
    if (CurrentOpener()) return disk->OpenVolume();
    HANDLE h = Utils::OpenVolumeByGuid(std::wstring(1, disk->Drive) + L":\\");
    auto byGuid = std::make_unique<THandleVolumeReader>(h);
    // Some systems (Wine) open a volume by its GUID name but read nothing from it; the drive's own
    // device name reads the same volume.
    uint8_t sector[512];
    // Opening alone proves nothing here, so the GUID reader is accepted only after it has
    // delivered a full 512 bytes.
    if (byGuid->IsOpen() && ReadVolume(*byGuid, sector, sizeof(sector), 0) == sizeof(sector)) return byGuid;
    auto byLetter = disk->OpenVolume();
    return byLetter->IsOpen() ? std::move(byLetter) : std::unique_ptr<IVolumeReader>(std::move(byGuid));
}

void TDiskScaner::AddItem(TFileInfo* item) { Items.push_back(item); }

// Drops the pointers without calling FreeItem, so releasing the records is left to the derived
// scanner.
void TDiskScaner::Clear() { Items.clear(); }

// Create calls this only when the volume is open and keeps the answer in Prepared_. Clear is
// virtual, so the derived scanner's version runs.
bool TDiskScaner::Prepare()
{
    Stopped = false;
    Clear();
    return true;
}

// Resets the results of the previous run and reads nothing itself. Error has to be emptied because
// Fail keeps the first reason it gets, so an old one would hide a new one. Stopped is reset too,
// so a Stop takes effect only when it comes after this point.
void TDiskScaner::Scan()
{
    Clear();
    Stopped = false;
    Error.clear();
    DeletedCount = 0;
    DeletedByFolder.clear();
}

// The base leaves the path as the caller passed it.
void TDiskScaner::GetItemPath(TFileInfo*, std::wstring&) {}

std::wstring TDiskScaner::GetDriveName() const
{
    // A scanner may be made over an image without a disk, and its drive name is then empty.
    // Otherwise the letter is put in upper case, so c gives C:.
    if (Disk == nullptr) return {};
    return std::wstring(1, static_cast<wchar_t>(towupper(Disk->Drive))) + L":";
}

TFileInfo* TDiskScaner::GetItem(int index) const
{
    if (index < 0 || index >= GetItemCount()) return nullptr;
    return Items[static_cast<size_t>(index)];
}

}  // namespace DiskScaner
