// vuskdefrag.dll: the defragmentation engine library that the disk defragmenter binds by name. Four
// stdcall exports; a job runs to its end on the calling thread, reports through the caller's
// progress callback and asks the caller's terminator whether to stop (a paused caller holds the job
// inside that call).
#include <windows.h>

#include <cstring>
#include <deque>
#include <mutex>

#include "outside/vuskdefrag/DefragEngine.h"
#include "outside/vuskdefrag/DefragRecord.h"

using namespace DefragRecord;
using uDiskDefragHelper::TProgressCallback;
using uDiskDefragHelper::TTerminator;

namespace {

// The maps of the last job of each drive letter. A map handed to the caller is never changed or
// freed while its job runs (the caller may read it at any time) and the caller copies the last one
// after the job has returned; they live until the next job on the same letter starts or the library
// is unloaded.
std::mutex g_mapLock;
std::deque<std::vector<std::uint8_t>> g_maps[26];

constexpr int kMaxMapCells = 1 << 24;

bool LetterIndex(char letter, int& index)
{
    const char upper = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 'a' + 'A') : letter;
    if (upper < 'A' || upper > 'Z') return false;
    index = upper - 'A';
    return true;
}

std::unique_ptr<DiskScaner::IVolumeReader> OpenLetter(int index)
{
    return DiskScaner::OpenVolumeReader(L"\\\\.\\" + std::wstring(1, static_cast<wchar_t>(L'A' + index)) + L":");
}

template <class T>
void Put(std::uint8_t* record, std::size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

// One job's record and the calls to the caller.
class TJob {
public:
    TJob(int index, int jobType, TProgressCallback progress, TTerminator terminator, void* item)
        : progress_(progress), terminator_(terminator), item_(item)
    {
        Put<std::int32_t>(record_, kLetterOffset, 'A' + index);
        Put<std::int32_t>(record_, kJobTypeOffset, jobType);
    }

    DefragEngine::TJobControl Control(double from, double to)
    {
        DefragEngine::TJobControl c;
        c.StopRequested = [this] { return terminator_ && terminator_(item_) != 0; };
        c.Progress = [this, from, to](double percent) { Report(from + (to - from) * percent / 100.0, false); };
        return c;
    }

    void SetOperation(int op) { Put<std::int32_t>(record_, kOpOffset, op); }
    void SetResult(int result) { Put<std::int32_t>(record_, kResultOffset, result); }

    void SetAnalysis(const DefragEngine::TAnalysis& a, const std::vector<std::uint8_t>& map)
    {
        Put<std::int64_t>(record_, kFilesOffset, a.Files);
        Put<std::int64_t>(record_, kFoldersOffset, a.Folders);
        Put<std::int64_t>(record_, kFragmentedOffset, a.FragmentedFiles);
        Put<std::int64_t>(record_, kFragmentsOffset, a.Fragments);
        Put<std::int64_t>(record_, kClustersOffset, a.Clusters);
        Put<std::int64_t>(record_, kFreeClustersOffset, a.FreeClusters);
        Put<std::int32_t>(record_, kClusterSizeOffset, static_cast<std::int32_t>(a.ClusterSize));
        Put<std::int64_t>(record_, kVolumeBytesOffset, a.VolumeBytes);
        const std::uint8_t* cells = map.empty() ? nullptr : map.data();
        std::memcpy(record_ + kMapPointerOffset, &cells, sizeof cells);
        Put<std::uint32_t>(record_, kMapSizeOffset, static_cast<std::uint32_t>(map.size()));
    }

    void SetMoves(const DefragEngine::TMoveReport& r)
    {
        Put<std::int32_t>(record_, kMovedOffset, r.Moved);
        Put<std::int32_t>(record_, kRefusedOffset, r.Refused);
        Put<std::int32_t>(record_, kSkippedOffset, r.Skipped);
    }

    // Sends the record when the job has gone on by a percent or a tenth of a second, and always at
    // the end.
    void Report(double percent, bool final)
    {
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
        const ULONGLONG now = GetTickCount64();
        if (!final && sent_ && percent - lastPercent_ < 1.0 && now - lastTick_ < 100) return;
        Put<double>(record_, kPercentOffset, percent);
        if (final) Put<std::int32_t>(record_, kStatusOffset, 1);
        lastPercent_ = percent;
        lastTick_ = now;
        sent_ = true;
        if (progress_) progress_(record_, item_);
    }

private:
    alignas(8) std::uint8_t record_[kProgressSize] = {};
    TProgressCallback progress_;
    TTerminator terminator_;
    void* item_;
    double lastPercent_ = 0;
    ULONGLONG lastTick_ = 0;
    bool sent_ = false;
};

// Keeps a map of the job for the caller and answers it.
const std::vector<std::uint8_t>& KeepMap(int index, std::vector<std::uint8_t>&& map)
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_maps[index].push_back(std::move(map));
    return g_maps[index].back();
}

void ForgetMaps(int index)
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_maps[index].clear();
}

int RunJob(int index, int jobType, int mapCells, TJob& job)
{
    const wchar_t letter = static_cast<wchar_t>(L'A' + index);
    {
        auto reader = OpenLetter(index);
        if (!reader->IsOpen()) return DefragEngine::kVolumeUnusable;
        const auto facts = DiskScaner::ReadBootSectorFacts(*reader);
        if (facts.Kind == DiskScaner::fskNone) return DefragEngine::kVolumeUnusable;
        if (jobType == 2 && facts.Kind != DiskScaner::fskNtfs) return DefragEngine::kNoFatOptimization;
    }
    ForgetMaps(index);   // the maps of the previous job on this letter
    const double analysisShare = jobType == 0 ? 100.0 : 30.0;
    job.SetOperation(0);
    job.Report(0, false);
    DefragEngine::TAnalysis analysis;
    bool stopped = false;
    int result = DefragEngine::AnalyseVolume(OpenLetter(index), letter, static_cast<std::size_t>(mapCells),
                                             job.Control(0, analysisShare), analysis, stopped, jobType == 2);
    if (result < 0) return result;
    job.SetAnalysis(analysis, KeepMap(index, std::move(analysis.Map)));
    if (stopped) return DefragEngine::kOk;
    if (jobType == 0) {
        job.Report(100, true);
        return DefragEngine::kOk;
    }

    job.SetOperation(jobType);
    auto mover = DefragEngine::CreateSystemMover(letter);
    DefragEngine::TMoveReport moves;
    result = DefragEngine::MoveFiles(*mover, analysis.Candidates, jobType == 2, job.Control(analysisShare, 95),
                                     moves, stopped);
    mover.reset();
    job.SetMoves(moves);
    if (result < 0 || stopped) return result;

    // The volume as it is now.
    DefragEngine::TAnalysis after;
    bool stoppedAfter = false;
    if (DefragEngine::AnalyseVolume(OpenLetter(index), letter, static_cast<std::size_t>(mapCells),
                                    job.Control(95, 100), after, stoppedAfter) == DefragEngine::kOk &&
        !stoppedAfter)
        job.SetAnalysis(after, KeepMap(index, std::move(after.Map)));
    job.Report(100, true);
    return DefragEngine::kOk;
}

}  // namespace

extern "C" {

__declspec(dllexport) void __stdcall udefrag_init_library() {}

__declspec(dllexport) void __stdcall udefrag_unload_library()
{
    std::lock_guard<std::mutex> lock(g_mapLock);
    for (auto& maps : g_maps) maps.clear();
}

__declspec(dllexport) int __stdcall udefrag_validate_volume(char letter, int flags)
{
    static_cast<void>(flags);
    int index = 0;
    if (!LetterIndex(letter, index)) return DefragEngine::kVolumeUnusable;
    try {
        auto reader = OpenLetter(index);
        if (!reader->IsOpen()) return DefragEngine::kVolumeUnusable;
        return DiskScaner::ReadBootSectorFacts(*reader).Kind == DiskScaner::fskNone ? DefragEngine::kVolumeUnusable
                                                                                     : DefragEngine::kOk;
    } catch (...) {
        return DefragEngine::kVolumeUnusable;   // nothing may leave the library
    }
}

__declspec(dllexport) int __stdcall udefrag_start_job(char letter, int jobType, int flags, int mapCells,
                                                      TProgressCallback progress, TTerminator terminator, void* item)
{
    static_cast<void>(flags);
    int index = 0;
    if (!LetterIndex(letter, index) || jobType < 0 || jobType > 2) return DefragEngine::kVolumeUnusable;
    if (mapCells < 0) mapCells = 0;
    if (mapCells > kMaxMapCells) mapCells = kMaxMapCells;
    try {
        TJob job(index, jobType, progress, terminator, item);
        const int result = RunJob(index, jobType, mapCells, job);
        job.SetResult(result);
        return result;
    } catch (const std::bad_alloc&) {
        return DefragEngine::kNoMemory;
    } catch (...) {
        return DefragEngine::kVolumeUnusable;
    }
}

}  // extern "C"
