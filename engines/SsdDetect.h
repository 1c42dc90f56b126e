// Does any fixed volume of the machine lie on a solid-state disk? Asked by the tune-up engine each
// time it is created. All storage requests go through the storage provider (StorageSeam).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace OptUtility {

bool HasSolidStateDisk();
// Physical disk numbers of the volume that holds Path; empty on any failure.
void GetVolumeDiskNumbers(const std::wstring& path, std::vector<std::int32_t>& diskNumbers);
// True when the disk reports no seek penalty.
bool IsSsdBySeekPenalty(const std::wstring& devicePath);
// True when the disk's IDENTIFY data reports a non-rotating medium.
bool IsSsdByAtaIdentify(const std::wstring& devicePath);
bool IntArrayContains(std::int32_t value, const std::vector<std::int32_t>& values);

}  // namespace OptUtility
