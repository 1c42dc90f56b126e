/*
 * Decides whether any fixed drive letter lies on a solid-state disk. HasSolidStateDisk maps the
 * letters to physical disk numbers, then puts one question to each disk, chosen by the Windows
 * version: seek penalty or ATA identify data. A failed request counts as not solid-state, so one
 * unreadable disk does not end the search.
 */
#include "engines/SsdDetect.h"

#include <windows.h>

#include <algorithm>

#include "classlib/OsFacts.h"
#include "engines/IdentifyData.h"
#include "engines/StorageSeam.h"

namespace OptUtility {

bool IntArrayContains(std::int32_t value, const std::vector<std::int32_t>& values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

void GetVolumeDiskNumbers(const std::wstring& path, std::vector<std::int32_t>& diskNumbers) {
    try {
        diskNumbers = StorageSeam::Storage().VolumeDiskNumbers(path);
    } catch (...) {
        diskNumbers.clear();
    }
}

bool IsSsdBySeekPenalty(const std::wstring& devicePath) {
    try {
        bool incurs = true;
        // The order matters: incurs is read only after the query has succeeded.
        return StorageSeam::Storage().QuerySeekPenalty(devicePath, incurs) && !incurs;
    } catch (...) {
        return false;
    }
}

bool IsSsdByAtaIdentify(const std::wstring& devicePath) {
    try {
        std::array<std::uint8_t, 512> data{};
        if (!StorageSeam::Storage().AtaIdentify(devicePath, data)) return false;
        return IdentifyData::TIdentifyData(data.data(), data.size()).IsNonRotating();
    } catch (...) {
        return false;
    }
}

bool HasSolidStateDisk() {
    std::vector<std::int32_t> disks;
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
        std::wstring root{letter, L':', L'\\'};
        if (StorageSeam::Storage().DriveType(root) != DRIVE_FIXED) continue;
        std::vector<std::int32_t> numbers;
        GetVolumeDiskNumbers(root, numbers);
        // Volumes can share a disk or span several. With C: on disk 0 and D: on disks 0 and 1, the
        // list ends as 0, 1 and each disk is asked once.
        for (std::int32_t n : numbers)
            if (!IntArrayContains(n, disks)) disks.push_back(n);
    }
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    // Version 6.1 and later use the seek-penalty query; 6.0 and older fall back to the ATA
    // command.
    const bool seekPenalty = v.Major > 6 || (v.Major == 6 && v.Minor >= 1);
    for (std::int32_t n : disks) {
        std::wstring device = L"\\\\.\\PhysicalDrive" + std::to_wstring(n);
        if (seekPenalty ? IsSsdBySeekPenalty(device) : IsSsdByAtaIdentify(device)) return true;
    }
    return false;
}

}  // namespace OptUtility
