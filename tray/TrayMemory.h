// Memory freeing (trimming the working set of every process) and the small readings and drawings of
// the floating window: the load state, the temperature level and text, and the processor graph.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Bitmap32.h"
#include "public/uSoftware.h"

namespace TrayMemory {

// Available physical memory after minus before, in 64-bit arithmetic (figures beyond 4 GiB count in
// full). Negative when less was free afterwards.
std::int64_t FreedBytes(std::uint64_t availBefore, std::uint64_t availAfter);

// Trims the working set of every process that lets itself be opened for it; answers how many were
// trimmed.
int TrimAllWorkingSets();

// The memory readings FreeUpMemory takes, replaceable for tests.
using TAvailReader = std::function<std::uint64_t()>;
void SetAvailReader(TAvailReader reader);

// Reads the available memory, trims every working set, reads again, trims the program's own working
// set; answers the difference (may be negative; callers show its absolute value).
std::int64_t FreeUpMemory();

// The automatic freeing's rule: on, and the load strictly above the threshold.
bool ShouldAutoFree(bool autoOp, int load, int memValue);

// 0 normal (<= 70), 1 warning (71..85), 2 danger (> 85).
int MemoryLoadState(int percent);
// The fill level of the thermometer: vendor 0 (AMD): 0 below 70, 1 below 85, else 2; vendors 1 and 2:
// 0 below 50, 1 below 70, else 2; any other vendor 2.
int TemperatureLevel(int vendor, double t);
// "%.0f°C", or "%.0f°F" (C x 1.8 + 32) with tag 1; "-" for 0.
std::wstring FormatTemperature(double t, int tag);
// The memory panel's state words by load: < 70 well, > 84 slow, else normal (0, 2, 1).
int MemoryStateIndex(int load);

// The processor graph: the rectangle filled light grey, then the 19 samples from the oldest, sample
// k a column at x = left + k + 2 rising from bottom - 2, n = sample / 100 x (height - 2) pixels high;
// a column of 0 or above height - 2 pixels is left out (empty samples draw nothing).
void DrawCpuRecord(classlib::TBitmap32& bmp, const RECT& rect, const uSoftware::TCpuRecord& record);
// The columns' heights that graph draws in a rectangle of the height (oldest first, each 0 to
// height - 2; a column the graph leaves out counts 0): equal heights draw the same picture.
std::vector<int> CpuRecordHeights(int height, const uSoftware::TCpuRecord& record);

}  // namespace TrayMemory
