/*
 * Sends three kinds of device request (volume extents, seek penalty, ATA identify) and hands
 * callers plain results instead of Windows structures. RealStorage opens a device anew for each
 * request and closes it on every return path through Handle. Storage() creates that provider on
 * first use, while SetStorage and ScopedStorage swap in another. The shared pointer g_storage is
 * read and written under g_lock.
 */
#include "engines/StorageSeam.h"

#include <winioctl.h>

#include <cstring>
#include <mutex>

namespace StorageSeam {
namespace {

constexpr DWORD kIoctlVolumeDiskExtents = 0x560000;   // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS
constexpr DWORD kIoctlStorageQueryProperty = 0x2D1400;
// Bits 14 and 15 of a control code give the access the handle must have. They are both set here,
// so AtaIdentify opens the disk for reading and writing; the two codes above have them clear, and
// FILE_READ_ATTRIBUTES is enough.
constexpr DWORD kIoctlAtaPassThrough = 0x4D02C;
constexpr DWORD kSeekPenaltyProperty = 7;             // StorageDeviceSeekPenaltyProperty

// The layouts the requests exchange (fixed by the storage interface).
struct PropertyQuery {
    DWORD PropertyId;
    DWORD QueryType;
    BYTE AdditionalParameters[4];
};
struct SeekPenaltyDescriptor {
    DWORD Version;
    DWORD Size;
    BOOLEAN IncursSeekPenalty;
};
struct DiskExtent {
    DWORD DiskNumber;
    LARGE_INTEGER StartingOffset;
    LARGE_INTEGER ExtentLength;
};
// The parsing below steps through the answer in units of 24: a 4-byte number, 4 bytes of padding
// and two 8-byte integers.
static_assert(sizeof(DiskExtent) == 24, "disk extent layout");

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() { if (h != INVALID_HANDLE_VALUE) CloseHandle(h); }
};

class RealStorage : public IStorageQueries {
public:
    UINT DriveType(const std::wstring& rootPath) const override { return GetDriveTypeW(rootPath.c_str()); }

    std::vector<std::int32_t> VolumeDiskNumbers(const std::wstring& path) const override {
        std::vector<std::int32_t> result;
        wchar_t mount[255] = {};
        if (!GetVolumePathNameW(path.c_str(), mount, 255)) return result;
        wchar_t volume[50] = {};
        if (!GetVolumeNameForVolumeMountPointW(mount, volume, 50)) return result;
        std::wstring device = volume;
        // With the trailing backslash the name would open the root directory of the volume;
        // without it, the volume device that answers the request.
        if (!device.empty() && device.back() == L'\\') device.pop_back();
        Handle file;
        file.h = CreateFileW(device.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) return result;
        // Room for an 8-byte head (the count and its padding) and one 24-byte extent, which suits
        // a volume on a single disk.
        std::vector<BYTE> buffer(32, 0);
        DWORD got = 0;
        if (!DeviceIoControl(file.h, kIoctlVolumeDiskExtents, nullptr, 0, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            // ERROR_MORE_DATA means several extents. The count is filled in even then, so the
            // buffer can be sized for a second try: 3 extents need 8 + 24 * 3 = 80 bytes.
            if (GetLastError() != ERROR_MORE_DATA) return result;
            DWORD count = 0;
            std::memcpy(&count, buffer.data(), sizeof(count));
            // The cap keeps an absurd count from driving the allocation; 4096 extents take 98312
            // bytes.
            if (count == 0 || count > 4096) return result;
            buffer.assign(8 + 24 * static_cast<size_t>(count), 0);
            if (!DeviceIoControl(file.h, kIoctlVolumeDiskExtents, nullptr, 0, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), &got, nullptr))
                return result;
        }
        DWORD count = 0;
        std::memcpy(&count, buffer.data(), sizeof(count));
        // The second condition keeps reads inside the buffer if the count claims more extents than
        // fit. Two extents on the same disk yield its number twice, so callers that need distinct
        // numbers must filter them.
        for (DWORD i = 0; i < count && 8 + 24 * (static_cast<size_t>(i) + 1) <= buffer.size(); ++i) {
            DiskExtent e;
            std::memcpy(&e, buffer.data() + 8 + 24 * static_cast<size_t>(i), sizeof(e));
            result.push_back(static_cast<std::int32_t>(e.DiskNumber));
        }
        return result;
    }

    bool QuerySeekPenalty(const std::wstring& devicePath, bool& incurs) const override {
        Handle file;
        file.h = CreateFileW(devicePath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) return false;
        // Query type 0 asks for the property itself rather than whether it is supported.
        PropertyQuery query{kSeekPenaltyProperty, 0, {}};
        SeekPenaltyDescriptor answer{};
        DWORD got = 0;
        if (!DeviceIoControl(file.h, kIoctlStorageQueryProperty, &query, sizeof(query), &answer, sizeof(answer),
                             &got, nullptr))
            return false;
        // Written only on success; after a failure the caller's value is unchanged.
        incurs = answer.IncursSeekPenalty != 0;
        return true;
    }

    bool AtaIdentify(const std::wstring& devicePath, std::array<std::uint8_t, 512>& data) const override {
        Handle file;
        file.h = CreateFileW(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
        if (file.h == INVALID_HANDLE_VALUE) return false;
        // ATA_PASS_THROUGH_EX as the 32-bit layout has it (40 bytes), followed by the data area.
        // The data offset field is pointer-sized, so the header is built by offsets, not a struct.
        const size_t header = sizeof(void*) == 8 ? 48 : 40;
        // One buffer serves as request and answer: the driver reads the header and puts the 512
        // data bytes behind it.
        std::vector<BYTE> buffer(header + 512, 0);
        auto put16 = [&](size_t at, USHORT v) { std::memcpy(buffer.data() + at, &v, 2); };
        auto put32 = [&](size_t at, ULONG v) { std::memcpy(buffer.data() + at, &v, 4); };
        put16(0, static_cast<USHORT>(header));   // Length
        put16(2, 2);                             // AtaFlags: data in
        put32(8, 512);                           // DataTransferLength
        put32(12, 3);                            // TimeOutValue (s)
        ULONG_PTR offset = header;               // DataBufferOffset, right behind the header
        // The field sits at offset 20 in a 32-bit process and at 24 in a 64-bit one, where an
        // 8-byte value must be aligned.
        std::memcpy(buffer.data() + 20 + (sizeof(void*) == 8 ? 4 : 0), &offset, sizeof(offset));
        // CurrentTaskFile: 8 registers after the previous task file; the command register is the 7th.
        const size_t current = header - 8;
        // Lands at offset 38 of the 40-byte header or 46 of the 48-byte one.
        buffer[current + 6] = 0xEC;              // IDENTIFY DEVICE
        DWORD got = 0;
        if (!DeviceIoControl(file.h, kIoctlAtaPassThrough, buffer.data(), static_cast<DWORD>(buffer.size()),
                             buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
            return false;
        std::memcpy(data.data(), buffer.data() + header, 512);
        return true;
    }
};

std::mutex g_lock;
// Null until the first Storage() call, and again after SetStorage(nullptr); the next call then
// creates the real provider.
std::shared_ptr<IStorageQueries> g_storage;

}  // namespace

const IStorageQueries& Storage() {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_storage) g_storage = std::make_shared<RealStorage>();
    return *g_storage;
}

// References handed out by Storage() hold no share of ownership, so the provider must not be
// replaced while a caller still uses one.
void SetStorage(std::shared_ptr<IStorageQueries> storage) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_storage = std::move(storage);
}

ScopedStorage::ScopedStorage(std::shared_ptr<IStorageQueries> storage) {
    {
        // The inner block releases the lock before SetStorage takes it again; std::mutex is not
        // recursive, and holding it would deadlock.
        std::lock_guard<std::mutex> lock(g_lock);
        previous_ = g_storage;
    }
    SetStorage(std::move(storage));
}

// Nested scopes must end in reverse order, or an outer provider would be put back too late.
ScopedStorage::~ScopedStorage() { SetStorage(previous_); }

}  // namespace StorageSeam
