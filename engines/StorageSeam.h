// Storage queries the engines ask of volumes and physical disks, behind one replaceable provider so
// tests can pose as any disk layout. The real provider sends the storage requests to the devices.
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace StorageSeam {

class IStorageQueries {
public:
    virtual ~IStorageQueries() = default;
    // GetDriveTypeW of a root path such as "C:\".
    virtual UINT DriveType(const std::wstring& rootPath) const = 0;
    // Physical disk numbers of the volume that holds Path, in extent order; empty on any failure.
    virtual std::vector<std::int32_t> VolumeDiskNumbers(const std::wstring& path) const = 0;
    // Seek-penalty property of a disk ("\\.\PhysicalDriveN"); false when the request fails.
    virtual bool QuerySeekPenalty(const std::wstring& devicePath, bool& incursSeekPenalty) const = 0;
    // IDENTIFY DEVICE answer of a disk through ATA pass-through; false when the request fails.
    virtual bool AtaIdentify(const std::wstring& devicePath, std::array<std::uint8_t, 512>& data) const = 0;
};

// The provider in use (the real one unless a test set another).
const IStorageQueries& Storage();
// Replaces the provider; nullptr restores the real one. Tests only.
void SetStorage(std::shared_ptr<IStorageQueries> storage);

// Sets a provider for the lifetime of the object and restores the previous one after.
class ScopedStorage {
public:
    explicit ScopedStorage(std::shared_ptr<IStorageQueries> storage);
    ~ScopedStorage();
    ScopedStorage(const ScopedStorage&) = delete;
    ScopedStorage& operator=(const ScopedStorage&) = delete;
private:
    std::shared_ptr<IStorageQueries> previous_;
};

}  // namespace StorageSeam
