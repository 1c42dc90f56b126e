// The defragmentation engine behind vuskdefrag.dll: analysis of a volume read beneath its file
// system (fragments per file, a cluster map of the caller's cell count), and the moving of clusters
// with the system's defragmentation calls behind a small interface, so the decisions can be tried
// against a volume model of a test.
//
// Nothing is ever written to a volume by this code: clusters move only through the file system
// (FSCTL_MOVE_FILE), and where the system refuses its calls the job fails with kMovesRefused.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/DiskScaner.h"

namespace DefragEngine {

// Job results (the binding turns the negative ones into texts).
enum : int {
    kOk = 0,
    kVolumeUnusable = -1,    // missing volume, unknown file system, unreadable boot sector
    kNoFatOptimization = -2, // full optimization asked of a FAT volume
    kNoMemory = -4,
    kMovesRefused = -5,      // the system refused its defragmentation calls, or every move
    kNoMft = -10,            // an NTFS volume whose master file table cannot be read
};

// What one byte of the cluster map says of its share of the volume.
enum TCellState : std::uint8_t {
    csEmpty = 0, csFree = 1, csFolder = 2, csFile = 3, csFragmented = 4, csSystem = 5, csMft = 6
};

// A run of clusters: the first cluster's number on the volume and the count; kSparse as the first
// cluster marks a run of the file that holds no clusters (sparse or compressed).
struct TExtent {
    std::int64_t Lcn = 0;
    std::int64_t Count = 0;
    bool operator==(const TExtent&) const = default;
};
using TExtents = std::vector<TExtent>;
inline constexpr std::int64_t kSparse = -1;

// The number of fragments of a file whose extents are given in file order (sparse runs left out):
// 0 without clusters, else one more than the places where the next extent does not follow on.
int CountFragments(const TExtents& extents);

// The map: Cells bytes over the volume's bytes 0 .. VolumeBytes, cell i covering the bytes
// i * VolumeBytes / Cells up to (i + 1) * VolumeBytes / Cells. Where several states meet in one
// cell the strongest is kept: fragmented, MFT, system, folder, file, free (in that order).
class TClusterMap {
public:
    TClusterMap(std::size_t cells, std::int64_t volumeBytes);
    // Marks the cells that the bytes From .. To (exclusive) touch.
    void Mark(std::int64_t from, std::int64_t to, TCellState state);
    // The cell that holds byte Offset.
    std::size_t CellOf(std::int64_t offset) const;
    const std::vector<std::uint8_t>& Cells() const { return cells_; }
    std::vector<std::uint8_t>& Cells() { return cells_; }
private:
    std::vector<std::uint8_t> cells_;
    std::int64_t volumeBytes_;
};

// A file that the moving phase may defragment: how the system is asked to open it.
struct TMoveCandidate {
    std::wstring Path;            // FAT: the drive path of the file or folder
    std::int64_t FileId = -1;     // NTFS: the file reference (record number and sequence)
    bool IsDirectory = false;
    std::int64_t Clusters = 0;
    int Fragments = 0;
};

// Counts and the map of one analysis.
struct TAnalysis {
    int Kind = DiskScaner::fskNone;
    std::int64_t VolumeBytes = 0;
    DWORD ClusterSize = 0;
    std::int64_t Clusters = 0;        // clusters the allocation bitmap or table covers
    std::int64_t FreeClusters = 0;
    std::int64_t Files = 0, Folders = 0;
    std::int64_t FragmentedFiles = 0; // files and folders (not the volume's own metadata) in more than one piece
    std::int64_t Fragments = 0;       // the pieces of those
    std::vector<std::uint8_t> Map;
    std::vector<TMoveCandidate> Candidates;   // the fragmented files and folders
};

// How a job learns that it is to stop (the caller's terminator) and reports how far it is.
struct TJobControl {
    std::function<bool()> StopRequested;                   // true: end as soon as possible
    std::function<void(double percent)> Progress;          // 0..100 of the current phase
    bool Stopped() const { return StopRequested && StopRequested(); }
};

// Reads the volume behind Reader (a volume handle or an image). Letter names the drive in the
// candidates' paths; with AllFiles every file and folder that holds clusters becomes a candidate
// (full optimization), else only the fragmented ones. Answers kOk, kVolumeUnusable, kNoMft or
// kNoMemory; a stop ends it early with kOk, Stopped set and no map.
int AnalyseVolume(std::unique_ptr<DiskScaner::IVolumeReader> reader, wchar_t letter, std::size_t mapCells,
                  const TJobControl& control, TAnalysis& out, bool& stopped, bool allFiles = false);

// The system's side of moving clusters.
class IClusterMover {
public:
    virtual ~IClusterMover() = default;
    // The allocation bitmap as the file system has it now (bit set: cluster in use). False when
    // the system refuses.
    virtual bool VolumeBitmap(std::vector<std::uint8_t>& bits, std::int64_t& clusters) = 0;
    // Where the file's clusters lie now, in file order, runs without clusters as kSparse. False when
    // the file cannot be opened or asked.
    virtual bool FileExtents(const TMoveCandidate& file, TExtents& extents) = 0;
    // Moves Count clusters of the file, from its virtual cluster Vcn, to the volume's cluster Lcn.
    virtual bool MoveClusters(const TMoveCandidate& file, std::int64_t vcn, std::int64_t lcn, std::int64_t count) = 0;
};

// The mover over the system's calls (FSCTL_GET_VOLUME_BITMAP, FSCTL_GET_RETRIEVAL_POINTERS,
// FSCTL_MOVE_FILE) on the volume of a drive letter.
std::unique_ptr<IClusterMover> CreateSystemMover(wchar_t letter);

struct TMoveReport {
    int Moved = 0;      // files now in one piece (defragmentation) or moved forward (optimization)
    int Skipped = 0;    // no room, or the file could not be asked
    int Refused = 0;    // files whose move the system refused
};

// Defragments the candidates: each fragmented file goes whole into the first free run that holds
// it (a file with sparse or compressed runs stays where it is). With Consolidate (full optimization) every file then moves into the first free run before it
// that holds it. kMovesRefused when the system refused its bitmap, or refused moves and nothing moved.
int MoveFiles(IClusterMover& mover, const std::vector<TMoveCandidate>& candidates, bool consolidate,
              const TJobControl& control, TMoveReport& report, bool& stopped);

}  // namespace DefragEngine
