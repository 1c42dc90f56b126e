// A small FAT16 volume built in memory from a tree of 8.3 names, the same tree planted on the real
// file system, and a volume reader over the image: tests hand the reader to the volume scanners
// (DiskScaner::SetVolumeOpener) so that a scan of a drive sees exactly the planted tree.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/DiskScaner.h"

namespace testsupport {

// One file or folder of the planted tree (8.3 names in capitals, as FAT keeps them without long names).
struct TNode {
    std::string Name;
    bool Folder = false;
    std::string Data;
    std::vector<TNode> Children;
};

class TFatImage {
public:
    static constexpr std::uint32_t kSector = 512, kTotal = 8192, kFatSectors = 32, kRootEntries = 512;
    static constexpr std::uint32_t kRootSectors = kRootEntries * 32 / kSector, kDataStart = 1 + 2 * kFatSectors + kRootSectors;

    explicit TFatImage(const std::vector<TNode>& root) : bytes_(size_t(kTotal) * kSector, 0) {
        std::uint8_t* b = bytes_.data();
        const std::uint8_t jump[3] = {0xEB, 0x3C, 0x90};
        std::memcpy(b, jump, 3);
        std::memcpy(b + 3, "MSDOS5.0", 8);
        Put16(b + 11, kSector);
        b[13] = 1;                 // sectors per cluster
        Put16(b + 14, 1);          // reserved sectors
        b[16] = 2;                 // FATs
        Put16(b + 17, kRootEntries);
        Put16(b + 19, kTotal);
        b[21] = 0xF8;
        Put16(b + 22, kFatSectors);
        b[38] = 0x29;
        std::memcpy(b + 43, "CORVTEST   ", 11);
        std::memcpy(b + 54, "FAT16   ", 8);
        b[510] = 0x55;
        b[511] = 0xAA;
        SetFat(0, 0xFFF8);
        SetFat(1, 0xFFFF);
        std::vector<std::uint8_t> rootDir = Entries(root, 0, 0, true);
        std::memcpy(b + size_t(1 + 2 * kFatSectors) * kSector, rootDir.data(), std::min<size_t>(rootDir.size(), kRootSectors * kSector));
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    static void Put16(std::uint8_t* p, std::uint32_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
    static void Put32(std::uint8_t* p, std::uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }
    void SetFat(std::uint32_t cluster, std::uint32_t value) {
        for (int f = 0; f < 2; ++f) Put16(bytes_.data() + size_t(1 + f * kFatSectors) * kSector + cluster * 2, value);
    }
    // Stores Data in fresh clusters chained in the FAT; the first cluster (0 for nothing).
    std::uint32_t Store(const std::vector<std::uint8_t>& data) {
        if (data.empty()) return 0;
        const std::uint32_t count = std::uint32_t((data.size() + kSector - 1) / kSector), first = next_;
        for (std::uint32_t i = 0; i < count; ++i) SetFat(first + i, i + 1 < count ? first + i + 1 : 0xFFFF);
        std::memcpy(bytes_.data() + size_t(kDataStart + first - 2) * kSector, data.data(), data.size());
        next_ += count;
        return first;
    }
    static void Entry(std::uint8_t* e, const std::string& name, std::uint8_t attributes, std::uint32_t cluster, std::uint32_t size) {
        std::memset(e, ' ', 11);
        const size_t dot = name.find('.');
        const std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
        std::memcpy(e, base.data(), std::min<size_t>(8, base.size()));
        std::memcpy(e + 8, ext.data(), std::min<size_t>(3, ext.size()));
        e[11] = attributes;
        const std::uint16_t date = std::uint16_t(((2024 - 1980) << 9) | (3 << 5) | 14), time = std::uint16_t((10 << 11) | (30 << 5));
        Put16(e + 14, time);
        Put16(e + 16, date);
        Put16(e + 18, date);
        Put16(e + 22, time);
        Put16(e + 24, date);
        Put16(e + 26, cluster);
        Put32(e + 28, size);
    }
    // The bytes of a folder holding Nodes (with its dot entries unless it is the root).
    std::vector<std::uint8_t> Entries(const std::vector<TNode>& nodes, std::uint32_t self, std::uint32_t parent, bool root) {
        std::vector<std::uint8_t> out((nodes.size() + (root ? 0 : 2)) * 32, 0);
        size_t at = 0;
        // A folder's own cluster is known only once its children are stored: reserve it first.
        if (!root) {
            Entry(&out[0], ".", 0x10, self, 0);
            Entry(&out[32], "..", 0x10, parent, 0);
            std::memcpy(&out[0], ".          ", 11);
            std::memcpy(&out[32], "..         ", 11);
            at = 2;
        }
        for (const TNode& n : nodes) {
            if (n.Folder) {
                const size_t bytes = (n.Children.size() + 2) * 32;
                const std::uint32_t own = next_;
                const std::uint32_t count = std::uint32_t((bytes + kSector - 1) / kSector);
                next_ += count;   // reserved for the folder itself
                std::vector<std::uint8_t> content = Entries(n.Children, own, root ? 0 : self, false);
                for (std::uint32_t i = 0; i < count; ++i) SetFat(own + i, i + 1 < count ? own + i + 1 : 0xFFFF);
                std::memcpy(bytes_.data() + size_t(kDataStart + own - 2) * kSector, content.data(), content.size());
                Entry(&out[at++ * 32], n.Name, 0x10, own, 0);
            } else {
                const std::uint32_t first = Store(std::vector<std::uint8_t>(n.Data.begin(), n.Data.end()));
                Entry(&out[at++ * 32], n.Name, 0x20, first, std::uint32_t(n.Data.size()));
            }
        }
        return out;
    }
    std::vector<std::uint8_t> bytes_;
    std::uint32_t next_ = 2;
};

// Reads the image; while Gate is set, every read past the boot sector waits for it.
class TMemoryVolume : public DiskScaner::IVolumeReader {
public:
    TMemoryVolume(std::shared_ptr<const std::vector<std::uint8_t>> bytes, HANDLE gate) : bytes_(std::move(bytes)), gate_(gate) {}
    bool IsOpen() const override { return true; }
    DWORD Read(void* buffer, DWORD count, std::int64_t offset) override {
        if (gate_ && offset != 0) WaitForSingleObject(gate_, INFINITE);
        if (offset < 0 || size_t(offset) >= bytes_->size()) return 0;
        const size_t n = std::min<size_t>(count, bytes_->size() - size_t(offset));
        std::memcpy(buffer, bytes_->data() + offset, n);
        return DWORD(n);
    }
    std::int64_t Size() const override { return std::int64_t(bytes_->size()); }
private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    HANDLE gate_;
};

// Plants Nodes below Folder on the real file system with the write time the image gives its files
// (so the clean knows them again); adds every file's path and size to Files.
void PlantFatTree(const std::wstring& folder, const std::vector<TNode>& nodes, std::map<std::wstring, size_t>& files);

inline TNode FatFile(const char* name, size_t size) { return TNode{name, false, std::string(size, 'j'), {}}; }
inline TNode FatFolder(const char* name, std::vector<TNode> children) { return TNode{name, true, "", std::move(children)}; }

}  // namespace testsupport
