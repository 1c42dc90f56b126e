#include "app/privacy/uCheckDisk.h"
#include "classlib/FileForWriting.h"

#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace uCheckDisk {

namespace {

class TPhysicalDisk : public IDiskReader {
public:
    explicit TPhysicalDisk(HANDLE h) : h_(h) {}
    ~TPhysicalDisk() override { CloseHandle(h_); }
    DWORD Read(void* buffer, DWORD size, std::uint64_t offset) override {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN)) return 0;
        DWORD got = 0;
        if (!ReadFile(h_, buffer, size, &got, nullptr)) return 0;
        return got;
    }
    bool SmallRemovable() override {
        DISK_GEOMETRY_EX geo{};
        DWORD bytes = 0;
        const bool ok = DeviceIoControl(h_, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geo, sizeof(geo), &bytes,
                                        nullptr) != 0;
        return IsSmallRemovable(ok, ok ? geo.Geometry.MediaType : 0,
                                ok ? static_cast<std::uint64_t>(geo.DiskSize.QuadPart) : 0);
    }

private:
    HANDLE h_;
};

class TPhysicalDisks : public IDiskSource {
public:
    std::unique_ptr<IDiskReader> Open(int number) override {
        const std::wstring name = L"\\\\.\\PhysicalDrive" + std::to_wstring(number);
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<TPhysicalDisk>(h);
    }
};

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F; }

// Both ranges [start, start + count) in 64 bits, so that no sum wraps.
bool Overlap(const TPartEntry& a, const TPartEntry& b) {
    const std::uint64_t as = a.StartSector, ae = as + a.SectorCount;
    const std::uint64_t bs = b.StartSector, be = bs + b.SectorCount;
    return as < be && bs < ae;
}

std::wstring Printf(const wchar_t* format, unsigned a, unsigned b, unsigned c) {
    wchar_t buf[512];
    swprintf(buf, 512, format, a, b, c);
    return buf;
}

}  // namespace

std::unique_ptr<IDiskSource> PhysicalDisks() { return std::make_unique<TPhysicalDisks>(); }

bool IsSmallRemovable(bool geometryRead, int mediaType, std::uint64_t diskSize) {
    return geometryRead && mediaType == RemovableMedia && diskSize < kSmallRemovableLimit;
}

TPartEntry ParseEntry(const std::uint8_t* p, std::uint8_t disk) {
    TPartEntry e;
    e.Disk = disk;
    e.BootFlag = p[0];
    std::memcpy(e.StartChs, p + 1, 3);
    e.Type = p[4];
    std::memcpy(e.EndChs, p + 5, 3);
    e.StartSector = Le32(p + 8);
    e.SectorCount = Le32(p + 12);
    return e;
}

TDiskChecker::TDiskChecker(const std::wstring& logFolder, std::unique_ptr<IDiskSource> source)
    : logFolder_(logFolder), source_(source ? std::move(source) : PhysicalDisks()) {
    if (!logFolder_.empty() && logFolder_.back() != L'\\') logFolder_ += L'\\';
}

TDiskChecker::~TDiskChecker() = default;

void TDiskChecker::Log(const std::wstring& text) const {
    if (logFolder_.empty()) return;
    CreateDirectoryW(logFolder_.c_str(), nullptr);
    SYSTEMTIME t{};
    GetLocalTime(&t);
    wchar_t stamp[64];
    swprintf(stamp, 64, L"%04u-%02u-%02u %02u:%02u:%02u: ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    const std::wstring line = stamp + text + L"\r\n";
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    // Opened on itself: a link placed at the name is refused, never written through.
    HANDLE h = classlib::CreateFileForWriting(LogFile(), FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
}

void TDiskChecker::OpenDisks() {
    disks_.clear();
    for (int n = 0; n < 256; ++n) {
        std::unique_ptr<IDiskReader> reader = source_->Open(n);
        if (!reader) break;
        if (reader->SmallRemovable()) continue;
        disks_.push_back({static_cast<std::uint8_t>(n), std::move(reader)});
    }
}

bool TDiskChecker::ReadSector(TDisk& disk, std::uint64_t sector, std::uint8_t* buffer) {
    const DWORD got = disk.Reader->Read(buffer, kSectorSize, sector * kSectorSize);
    if (got != kSectorSize) {
        wchar_t text[128];
        swprintf(text, 128, L"Read disk error: disk %u, sector %llu", static_cast<unsigned>(disk.Number),
                 static_cast<unsigned long long>(sector));
        Log(text);
        return false;
    }
    return true;
}

// Follows the extended partition: its first record's logical partition and link, then every
// further record through its link. Every record is read once (a link back to a record already
// read ends the chain) and at most kMaxChainRecords are read. False when a read failed.
bool TDiskChecker::ReadExtended(TDisk& disk, const TPartEntry& extended) {
    const std::uint64_t extStart = extended.StartSector;
    std::set<std::uint64_t> visited;
    std::uint8_t sector[kSectorSize];
    std::uint64_t at = extStart;
    size_t link = SIZE_MAX;   // index in logical_ of the link that led to this record
    for (int records = 0; records < kMaxChainRecords; ++records) {
        if (!visited.insert(at).second) break;
        if (!ReadSector(disk, at, sector)) return false;
        const TPartEntry first = ParseEntry(sector + 446, disk.Number);
        if (first.StartSector == 0) break;
        if (link == SIZE_MAX) {
            TPartEntry logical = first;
            logical.StartSector = static_cast<std::uint32_t>(extStart + first.StartSector);
            logical_.push_back(logical);
            ++readCount_;
        } else {
            // The link covers its record through the end of the record's logical partition.
            logical_[link].SectorCount = first.StartSector + first.SectorCount;
        }
        TPartEntry next = ParseEntry(sector + 462, disk.Number);
        if (next.StartSector == 0) break;
        next.StartSector = static_cast<std::uint32_t>(extStart + next.StartSector);
        // A link back to a record already read closes a loop: the chain ends there.
        if (visited.count(next.StartSector)) break;
        logical_.push_back(next);
        ++readCount_;
        link = logical_.size() - 1;
        at = next.StartSector;
    }
    return true;
}

void TDiskChecker::ReadPartitionTables() {
    primary_.clear();
    logical_.clear();
    if (disks_.empty()) OpenDisks();
    if (disks_.empty()) return;
    readCount_ = 0;
    std::uint8_t mbr[kSectorSize];
    for (TDisk& disk : disks_) {
        if (!ReadSector(disk, 0, mbr)) return;
        for (int i = 0; i < 4; ++i) {
            const TPartEntry e = ParseEntry(mbr + 446 + 16 * i, disk.Number);
            if (e.StartSector == 0) break;
            primary_.push_back(e);
            ++readCount_;
            if (IsExtendedType(e.Type) && !ReadExtended(disk, e)) return;
        }
    }
}

void TDiskChecker::CheckOverlaps() {
    hasOverlap_ = false;
    const wchar_t* kEnd = L"===========================================end";
    for (const TDisk& disk : disks_) {
        for (int kind = 0; kind < 2; ++kind) {
            const std::vector<TPartEntry>& list = kind == 0 ? primary_ : logical_;
            for (size_t j = 0; j < list.size(); ++j) {
                if (list[j].Disk != disk.Number) continue;
                for (size_t i = 0; i < j; ++i) {
                    if (list[i].Disk != disk.Number || !Overlap(list[i], list[j])) continue;
                    hasOverlap_ = true;
                    const TPartEntry &a = list[i], &b = list[j];
                    if (kind == 0) {
                        Log(Printf(L"第 %u 块硬盘第 %u 个 主分区和第 %u 个主分区重叠", disk.Number,
                                   static_cast<unsigned>(i), static_cast<unsigned>(j)));
                        Log(Printf(L"第 %u 个 主分区起始扇区数：%u ,占用扇区数：%u", static_cast<unsigned>(i),
                                   a.StartSector, a.SectorCount));
                        Log(Printf(L"第 %u 个 主分区起始扇区数：%u ,占用扇区数：%u", static_cast<unsigned>(j),
                                   b.StartSector, b.SectorCount));
                    } else {
                        Log(Printf(L"第 %u 块硬盘第 %u 个 扩展分区和第 %u 个扩展分区重叠", disk.Number,
                                   static_cast<unsigned>(i), static_cast<unsigned>(j)));
                        Log(Printf(L"第 %u 个 扩展分区起始扇区数(绝对偏移)：%u ,占用扇区数：%u",
                                   static_cast<unsigned>(i), a.StartSector, a.SectorCount));
                        Log(Printf(L"第 %u 个 扩展分区起始扇区数(绝对偏移)：%u ,占用扇区数：%u",
                                   static_cast<unsigned>(j), b.StartSector, b.SectorCount));
                    }
                    Log(kEnd);
                    return;
                }
            }
        }
    }
}

}  // namespace uCheckDisk
