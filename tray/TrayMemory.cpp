/*
 * Frees memory by emptying the working sets of the processes it may open, and turns load,
 * temperature and processor history into levels, text and pixels. FreeUpMemory reads the available
 * memory, trims, reads again and answers the difference; both readings go through ReadAvail, whose
 * source SetAvailReader swaps under g_readerLock. The level, text and graph functions keep no
 * state and work from their arguments alone.
 */
#include "tray/TrayMemory.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cmath>
#include <cwchar>
#include <mutex>

#include "public/pubfun.h"
#include "public/uSoftUtils.h"

namespace TrayMemory {

namespace {
std::mutex g_readerLock;
TAvailReader g_reader;

std::uint64_t RealAvail()
{
    MEMORYSTATUSEX st{};
    uSoftUtils::GetMemoryStatus(st);
    return st.dwLength ? st.ullAvailPhys : 0;
}

std::uint64_t ReadAvail()
{
    // The reader runs while the lock is held, so it must not call SetAvailReader, which would wait
    // on the same mutex.
    std::lock_guard<std::mutex> lock(g_readerLock);
    return g_reader ? g_reader() : RealAvail();
}
}  // namespace

std::int64_t FreedBytes(std::uint64_t availBefore, std::uint64_t availAfter)
{
    return static_cast<std::int64_t>(availAfter) - static_cast<std::int64_t>(availBefore);
}

void SetAvailReader(TAvailReader reader)
{
    std::lock_guard<std::mutex> lock(g_readerLock);
    g_reader = std::move(reader);
}

int TrimAllWorkingSets()
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    int trimmed = 0;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        // Only the rights the trim needs.
        HANDLE p = OpenProcess(PROCESS_SET_QUOTA | PROCESS_QUERY_INFORMATION, FALSE, pe.th32ProcessID);
        if (!p) continue;
        // Both limits at -1 ask Windows to empty the working set; pages come back as the process
        // touches them.
        if (SetProcessWorkingSetSize(p, static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1))) ++trimmed;
        CloseHandle(p);
    }
    CloseHandle(snap);
    return trimmed;
}

std::int64_t FreeUpMemory()
{
    const std::uint64_t before = ReadAvail();
    TrimAllWorkingSets();
    const std::uint64_t after = ReadAvail();
    pubfun::TrimOwnWorkingSet();
    return FreedBytes(before, after);
}

bool ShouldAutoFree(bool autoOp, int load, int memValue) { return autoOp && load > memValue; }

int MemoryLoadState(int percent)
{
    if (percent <= 70) return 0;
    if (percent <= 85) return 1;
    return 2;
}

int TemperatureLevel(int vendor, double t)
{
    if (vendor == 0) return t < 70 ? 0 : t < 85 ? 1 : 2;
    if (vendor == 1 || vendor == 2) return t < 50 ? 0 : t < 70 ? 1 : 2;
    return 2;
}

std::wstring FormatTemperature(double t, int tag)
{
    // Tested before the conversion, so 0 gives a dash with tag 1 too, instead of 32°F.
    if (t == 0) return L"-";
    wchar_t buf[32];
    if (tag == 1) swprintf(buf, 32, L"%.0f\u00B0F", t * 1.8 + 32);
    else swprintf(buf, 32, L"%.0f\u00B0C", t);
    return buf;
}

int MemoryStateIndex(int load)
{
    if (load < 70) return 0;
    if (load > 84) return 2;
    return 1;
}

std::vector<int> CpuRecordHeights(int height, const uSoftware::TCpuRecord& record)
{
    std::vector<int> heights(uSoftware::kHistoryLength, 0);
    const int h = height - 2;
    if (h <= 0) return heights;
    for (int k = 0; k < uSoftware::kHistoryLength; ++k) {
        // Pos is the newest sample, so the one after it is the oldest. With 19 samples and Pos 4,
        // k 0 reads index 5, k 14 wraps to 0 and k 18 ends at 4.
        const int idx = (record.Pos + 1 + k) % uSoftware::kHistoryLength;
        const int n = static_cast<int>(std::nearbyint(record.Loads[idx] / 100.0 * h));
        heights[static_cast<size_t>(k)] = n > h ? 0 : n;
    }
    return heights;
}

void DrawCpuRecord(classlib::TBitmap32& bmp, const RECT& rect, const uSoftware::TCpuRecord& record)
{
    bmp.FillRectS(rect, 0xFFE5E5E5);
    const std::vector<int> heights = CpuRecordHeights(rect.bottom - rect.top, record);
    for (size_t k = 0; k < heights.size(); ++k) {
        const int x = rect.left + static_cast<int>(k) + 2;
        // A full column of height - 2 pixels ends at top + 1, which leaves one row free at either
        // edge.
        for (int i = 0; i < heights[k]; ++i) bmp.SetPixelS(x, rect.bottom - 2 - i, 0xFF119DDE);
    }
}

}  // namespace TrayMemory
