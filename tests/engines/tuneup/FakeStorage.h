// A storage provider with a made-up disk layout, recording which disks were asked.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/StorageSeam.h"

// Answers storage queries from in-memory collections, so a test can pose as a machine with chosen
// drives and disks. A drive letter leads to disk numbers, and Number turns a PhysicalDrive path
// back into the key of the other two collections. Both disk queries log the path before looking
// anything up, so failed requests appear in the log too.
struct FakeStorage : StorageSeam::IStorageQueries {
    std::map<wchar_t, std::vector<std::int32_t>> fixedVolumes;   // drive letter -> disk numbers
    std::set<std::int32_t> noSeekPenalty;                         // solid-state by seek penalty
    std::map<std::int32_t, std::uint16_t> rotationWord;           // IDENTIFY word 217 per disk
    mutable std::vector<std::wstring> asked;                      // device paths, in order

    UINT DriveType(const std::wstring& root) const override {
        return fixedVolumes.count(root[0]) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    }
    std::vector<std::int32_t> VolumeDiskNumbers(const std::wstring& path) const override {
        auto it = fixedVolumes.find(path[0]);
        return it == fixedVolumes.end() ? std::vector<std::int32_t>{} : it->second;
    }
    // Cuts the prefix by length without comparing it, so PhysicalDrive3 gives 3.
    static std::int32_t Number(const std::wstring& device) {
        return std::stoi(device.substr(std::wstring(L"\\\\.\\PhysicalDrive").size()));
    }
    bool QuerySeekPenalty(const std::wstring& device, bool& incurs) const override {
        asked.push_back(device);
        incurs = !noSeekPenalty.count(Number(device));
        return true;
    }
    bool AtaIdentify(const std::wstring& device, std::array<std::uint8_t, 512>& data) const override {
        asked.push_back(device);
        auto it = rotationWord.find(Number(device));
        if (it == rotationWord.end()) return false;
        data.fill(0);
        // Word 217 takes bytes 434 and 435, low byte first: 7200 (0x1C20) is stored as 0x20, 0x1C.
        data[434] = static_cast<std::uint8_t>(it->second & 0xFF);
        data[435] = static_cast<std::uint8_t>(it->second >> 8);
        return true;
    }
};
