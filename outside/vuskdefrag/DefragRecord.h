// The 124-byte progress record that vuskdefrag.dll hands to its caller's progress callback. The
// operation, the percentage, the completion status and the cluster map lie where the binding reads
// them (system/uDiskDefragHelper.h); the other fields are the library's own.
#pragma once
#include <cstddef>

#include "system/uDiskDefragHelper.h"

namespace DefragRecord {

using uDiskDefragHelper::kMapPointerOffset;
using uDiskDefragHelper::kMapSizeOffset;
using uDiskDefragHelper::kOpOffset;
using uDiskDefragHelper::kPercentOffset;
using uDiskDefragHelper::kProgressSize;
using uDiskDefragHelper::kStatusOffset;

inline constexpr std::size_t kLetterOffset = 0;            // 32-bit drive letter
inline constexpr std::size_t kJobTypeOffset = 4;           // 32-bit job asked for
inline constexpr std::size_t kFilesOffset = 8;             // 64-bit files found
inline constexpr std::size_t kFoldersOffset = 16;          // 64-bit folders found
inline constexpr std::size_t kFragmentedOffset = 24;       // 64-bit files and folders in more than one piece
inline constexpr std::size_t kFragmentsOffset = 32;        // 64-bit pieces of those
inline constexpr std::size_t kClustersOffset = 40;         // 64-bit clusters of the volume
inline constexpr std::size_t kFreeClustersOffset = 48;     // 64-bit free clusters
inline constexpr std::size_t kClusterSizeOffset = 56;      // 32-bit bytes per cluster
inline constexpr std::size_t kMovedOffset = 60;            // 32-bit files moved
inline constexpr std::size_t kResultOffset = 68;           // 32-bit result of the job so far
inline constexpr std::size_t kVolumeBytesOffset = 72;      // 64-bit bytes of the volume (what the map covers)
inline constexpr std::size_t kRefusedOffset = 80;          // 32-bit files whose move the system refused
inline constexpr std::size_t kSkippedOffset = 84;          // 32-bit files left (no room, or not found)

static_assert(kSkippedOffset + 4 <= kOpOffset || kSkippedOffset >= kOpOffset + 4);
static_assert(kMapSizeOffset + 4 <= kProgressSize);

}  // namespace DefragRecord
