/*
 * Works out how the clusters of an NTFS or FAT volume are used, then moves fragmented files into
 * free runs. AnalyseVolume reads the boot sector and passes the reader to the NTFS or the FAT
 * analysis; both send the extents they find through a TCollector, which fills the counts, the cell
 * map and the list of move candidates. MoveFiles takes such a list and works through an
 * IClusterMover, asking it for current extents and keeping its own picture of the free runs. A
 * stopped job returns kOk with the stopped flag set, so a caller has to look at both.
 */
#include "outside/vuskdefrag/DefragEngine.h"

#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <unordered_map>

#include "system/FatScaner.h"
#include "system/NTFSScanFilesEx.h"

namespace DefragEngine {

namespace {

using DiskScaner::IVolumeReader;

// Builds the number from single bytes, so p needs no alignment: bytes 34 12 give 0x1234.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16); }
std::uint64_t Le64(const std::uint8_t* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

// How strongly a state shows in a cell shared with others.
int Rank(std::uint8_t state)
{
    // TClusterMap::Mark replaces a cell only by a state of higher rank, so this order decides what
    // a cell shared by several extents shows, whatever the order of the marking.
    switch (state) {
    case csFree: return 1;
    case csFile: return 2;
    case csFolder: return 3;
    case csSystem: return 4;
    case csMft: return 5;
    case csFragmented: return 6;
    default: return 0;
    }
}

// A * B / C for non-negative values, exact while A * B fits in 64 bits.
std::uint64_t MulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
    // A divisor of zero gives zero. The test for b == 0 on the next line has to come first,
    // because it guards the division by b in the overflow check.
    if (c == 0) return 0;
    if (b == 0 || a <= UINT64_MAX / b) return a * b / c;
    return static_cast<std::uint64_t>(static_cast<long double>(a) * b / c);
}

constexpr int kStopCheckEvery = 4096;          // records or extents between two looks at the terminator
constexpr std::int64_t kFatStopCheckEvery = 65536;
constexpr DWORD kBitmapChunk = 0x40000;
// The low 48 bits of an NTFS file reference are the record number; the upper 16 hold a sequence
// number that must be cut off before references are compared or used as keys.
constexpr std::int64_t kRecordMask = 0xFFFFFFFFFFFFLL;
// NTFS keeps fixed record numbers for its own files. Those below 16, and the children of record
// 11, are treated as system files.
constexpr std::int64_t kExtendRecord = 11, kFirstUserRecord = 16, kMftMirrorRecord = 1, kBitmapRecord = 6;

// The pieces of the unnamed $DATA stream (or of a folder's $I30 index allocation) that one FILE
// record holds: their first virtual cluster and their runs.
struct TPiece {
    // Used only by Join to put the pieces of one stream in order.
    std::int64_t StartVcn = 0;
    // Runs without clusters are left out, so the counts here can add up to less than the virtual
    // length.
    TExtents Extents;
};

// Compares a UTF-16LE name of length characters. The caller must have checked that the name lies
// inside the attribute.
bool IsI30(const std::uint8_t* name, unsigned length)
{
    static const char i30[] = "$I30";
    if (length != 4) return false;
    for (unsigned k = 0; k < 4; ++k)
        if (Le16(name + 2 * k) != static_cast<std::uint16_t>(i30[k])) return false;
    return true;
}

// Walks the attributes of one FILE record and appends a piece for each non-resident one that is
// wanted. A malformed length ends the walk, and what was collected before it is kept.
void ReadPieces(const std::uint8_t* r, std::size_t size, std::vector<TPiece>& out)
{
    // The record's own count of bytes in use is cut to the buffer size, so a damaged header cannot
    // lead the walk past the end.
    const std::size_t inUse = std::min<std::size_t>(Le32(r + 24), size);
    std::size_t at = Le16(r + 20);
    while (at + 8 <= inUse) {
        const std::uint8_t* a = r + at;
        const std::uint32_t type = Le32(a);
        if (type == 0xFFFFFFFF) break;
        const std::uint32_t length = Le32(a + 4);
        // A length of at least 24 covers the header fields read below and guarantees that the walk
        // advances; a zero length would otherwise loop forever.
        if (length < 24 || length % 8 != 0 || length > inUse - at) break;
        const unsigned nameLength = a[9];
        const std::size_t nameOffset = Le16(a + 10);
        const bool named = nameLength != 0;
        const bool nameFits = !named || nameOffset + nameLength * 2u <= length;
        // 0x80 is $DATA, of which only the unnamed stream counts; 0xA0 is the index allocation
        // that holds a larger folder's entries.
        const bool wanted = nameFits && ((type == 0x80 && !named) || (type == 0xA0 && IsI30(a + nameOffset, nameLength)));
        // Byte 8 is the non-resident flag. Resident content lies in the record itself and occupies
        // no clusters of its own, and the run fields need a header of 64 bytes.
        if (wanted && a[8] != 0 && length >= 64) {
            const std::size_t runOffset = Le16(a + 32);
            NTFSScanFilesEx::TRunList runs;
            if (runOffset < length) {
                NTFSScanFilesEx::DecodeRuns(a + runOffset, length - runOffset, 0, runs);
                TPiece piece;
                piece.StartVcn = static_cast<std::int64_t>(Le64(a + 16));
                // EndVcn is the running end within this piece, so a run's length is the difference
                // to the previous end: ends of 10 and 14 give counts of 10 and 4. Sparse runs add
                // no extent but must still advance vcn.
                std::int64_t vcn = 0;
                for (const auto& run : runs) {
                    if (run.Lcn != NTFSScanFilesEx::kSparseLcn) piece.Extents.push_back({run.Lcn, run.EndVcn - vcn});
                    vcn = run.EndVcn;
                }
                out.push_back(std::move(piece));
            }
        }
        at += length;
    }
}

// Puts the pieces into stream order before joining them, since the records that hold them may
// arrive in another order. Without the sort a contiguous file could be counted as fragmented.
TExtents Join(std::vector<TPiece>& pieces)
{
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const TPiece& a, const TPiece& b) { return a.StartVcn < b.StartVcn; });
    TExtents all;
    for (const TPiece& p : pieces) all.insert(all.end(), p.Extents.begin(), p.Extents.end());
    return all;
}

// Counts only clusters that are really occupied; extents with a negative Lcn are holes and add
// nothing.
std::int64_t ClusterTotal(const TExtents& extents)
{
    std::int64_t n = 0;
    for (const TExtent& e : extents)
        if (e.Lcn >= 0) n += e.Count;
    return n;
}

// Adds what one file or folder contributes to the counts, the map and the candidates.
struct TCollector {
    TAnalysis& Out;
    TClusterMap& Map;
    // Lists files in one piece as candidates too. MoveFiles leaves them alone in its first pass
    // and considers them only when it consolidates.
    bool AllFiles;

    void Add(const TExtents& extents, bool isDirectory, bool isSystem, std::int64_t firstByte, std::int64_t clusterSize,
             TCellState systemState, const std::wstring& path, std::int64_t fileId)
    {
        const int fragments = CountFragments(extents);
        // System files keep their system state even when fragmented, because they never become
        // candidates. For the rest, fragmentation outweighs the difference between file and
        // folder.
        TCellState state = isSystem ? systemState
                           : fragments > 1 ? csFragmented
                           : isDirectory ? csFolder
                                         : csFile;
        // firstByte is the byte offset of cluster number 0: zero for NTFS, a computed base for
        // FAT.
        for (const TExtent& e : extents)
            Map.Mark(firstByte + e.Lcn * clusterSize, firstByte + (e.Lcn + e.Count) * clusterSize, state);
        // System files appear on the map but are neither counted nor offered for moving.
        if (isSystem) return;
        ++(isDirectory ? Out.Folders : Out.Files);
        if (fragments > 1) {
            // Folders in several pieces are counted here as well, not only files.
            ++Out.FragmentedFiles;
            Out.Fragments += fragments;
        }
        // A file without extents has nothing to move, so it stays out of the list even when all
        // files are wanted.
        if (fragments > 1 || (AllFiles && !extents.empty())) {
            TMoveCandidate c;
            c.Path = path;
            c.FileId = fileId;
            c.IsDirectory = isDirectory;
            c.Clusters = ClusterTotal(extents);
            c.Fragments = fragments;
            Out.Candidates.push_back(std::move(c));
        }
    }
};

// Marks the runs of set bits of a bitmap chunk (bit k of the chunk is cluster Base + k) as used.
void MarkUsedBits(const std::uint8_t* bits, std::int64_t count, std::int64_t base, std::int64_t firstByte,
                  std::int64_t clusterSize, TClusterMap& map, std::int64_t& used)
{
    // Holds the first bit of the open run, or -1 outside a run. With the single byte 0x0C the run
    // opens at bit 2 and closes at bit 4, so clusters base + 2 and base + 3 are marked and used
    // grows by 2.
    std::int64_t runStart = -1;
    // Goes one step past the last bit so that a run reaching the end of the chunk is closed. A run
    // that crosses two chunks is marked in two parts with the same total.
    for (std::int64_t k = 0; k <= count; ++k) {
        // Whole bytes that do not change the run are passed over at once.
        if (k % 8 == 0 && k + 8 <= count && bits[k / 8] == (runStart >= 0 ? 0xFF : 0x00)) {
            // Together with the loop's own increment this moves on by eight bits.
            k += 7;
            continue;
        }
        // The test of k against count comes first, so the extra last step does not read beyond the
        // chunk.
        const bool set = k < count && (bits[k / 8] >> (k % 8)) & 1;
        if (set && runStart < 0) runStart = k;
        if (!set && runStart >= 0) {
            // csFile ranks just above free, so this fills in clusters no file accounted for
            // without hiding a more specific state.
            map.Mark(firstByte + (base + runStart) * clusterSize, firstByte + (base + k) * clusterSize, csFile);
            used += k - runStart;
            runStart = -1;
        }
    }
}

int AnalyseNtfs(std::unique_ptr<IVolumeReader> reader, wchar_t letter, const TJobControl& control, TAnalysis& out,
                TClusterMap& map, bool allFiles, bool& stopped)
{
    auto scanner = DiskScaner::TDiskScaner::Create<NTFSScanFilesEx::TNTFSScanFile>(nullptr, std::move(reader));
    if (!scanner->Prepared_) return kNoMft;
    const std::int64_t cs = scanner->ClusterSize;
    const auto& geometry = scanner->Reader->Geometry;
    out.ClusterSize = scanner->ClusterSize;
    out.Clusters = static_cast<std::int64_t>(geometry.TotalSectors / geometry.SectorsPerCluster);
    TCollector collect{out, map, allFiles};
    const std::wstring drive = std::wstring(1, letter) + L":";

    struct TPending {
        // Seen stays false while only extension records have arrived for this number; the other
        // fields mean nothing until it is set.
        bool Seen = false, IsDirectory = false;
        std::int64_t Parent = 0, FileId = 0;
        std::vector<TPiece> Pieces;
    };
    std::unordered_map<std::int64_t, TPending> pending;   // files whose stream spreads over several records
    TExtents bitmapExtents;
    std::int64_t seen = 0;
    // Takes a file whose extents are complete. It also catches the extents of $Bitmap, which the
    // second half of the analysis reads.
    auto finish = [&](std::int64_t number, bool isDirectory, std::int64_t parent, std::int64_t fileId, TExtents extents) {
        if (number == kBitmapRecord) bitmapExtents = extents;
        const bool system = number < kFirstUserRecord || parent == kExtendRecord;
        // The path is just the drive, because on NTFS the mover opens the file by FileId.
        collect.Add(extents, isDirectory, system, 0, cs, number == kMftMirrorRecord ? csMft : csSystem, drive, fileId);
    };
    scanner->OnRecord = [&](std::int64_t number, const std::uint8_t* r, std::size_t size,
                            const NTFSScanFilesEx::TParsedRecord& p) {
        if (++seen % kStopCheckEvery == 0) {
            // The scan fills the first nine tenths of the progress; the rest is left for the work
            // after it.
            if (control.Progress) control.Progress(scanner->Progress * 0.9);
            // This only asks the scan to end. The result is picked up from scanner->Stopped after
            // Scan returns.
            if (control.Stopped()) scanner->Stop();
        }
        std::vector<TPiece> pieces;
        ReadPieces(r, size, pieces);
        const std::int64_t base = p.BaseRecord & kRecordMask;
        // An extension record: its pieces are filed under the base record, which may come earlier
        // or later in the scan.
        if (base != 0) {
            auto& slot = pending[base];
            for (auto& piece : pieces) slot.Pieces.push_back(std::move(piece));
            return;
        }
        // Joins the record number and the sequence number at offset 16 into a full file reference:
        // record 0x2A with sequence 3 gives 0x000300000000002A.
        const std::int64_t fileId = number | (static_cast<std::int64_t>(Le16(r + 16)) << 48);
        const std::int64_t parent = p.ParentRecord & kRecordMask;
        // Without an attribute list the whole stream is described in this record, so the file is
        // finished at once and takes no room in pending.
        if (!p.HasAttributeList) {
            finish(number, p.IsDirectory, parent, fileId, Join(pieces));
            return;
        }
        auto& slot = pending[number];
        slot.Seen = true;
        slot.IsDirectory = p.IsDirectory;
        slot.Parent = parent;
        slot.FileId = fileId;
        for (auto& piece : pieces) slot.Pieces.push_back(std::move(piece));
    };
    scanner->Scan();
    if (scanner->MftSummary.DataRuns.empty()) return kNoMft;
    if (scanner->Stopped) {
        stopped = true;
        return kOk;
    }
    // Files with extension records can be finished only after the full scan. This must come before
    // the bitmap is read, since $Bitmap itself may be among them. Pieces whose base record was
    // never seen are dropped.
    for (auto& [number, slot] : pending)
        if (slot.Seen) finish(number, slot.IsDirectory, slot.Parent, slot.FileId, Join(slot.Pieces));

    // The allocation bitmap ($Bitmap), read along its runs.
    std::int64_t used = 0, done = 0;
    // With 4096-byte clusters one read takes 64 clusters. Clusters larger than the chunk size
    // would give zero, hence the lower bound of one.
    const std::int64_t perRead = std::max<std::int64_t>(1, kBitmapChunk / cs);   // whole clusters, at least one
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(perRead * cs));
    for (const TExtent& e : bitmapExtents) {
        for (std::int64_t c = 0; c < e.Count && done < out.Clusters;) {
            const std::int64_t take = std::min<std::int64_t>(e.Count - c, perRead);
            const DWORD bytes = static_cast<DWORD>(take * cs);
            if (DiskScaner::ReadVolume(*scanner->Volume, buffer.data(), bytes, (e.Lcn + c) * cs) != bytes) return kNoMft;
            // The bitmap file can hold more bits than the volume has clusters; the surplus is cut
            // off so it does not count as used.
            const std::int64_t bits = std::min<std::int64_t>(static_cast<std::int64_t>(bytes) * 8, out.Clusters - done);
            MarkUsedBits(buffer.data(), bits, done, 0, cs, map, used);
            done += bits;
            c += take;
            if (control.Stopped()) {
                stopped = true;
                return kOk;
            }
        }
    }
    out.FreeClusters = out.Clusters - used;
    // The master file table itself.
    std::int64_t vcn = 0;
    // Marks the table's runs as csMft, which outranks the system state that record 0 received as
    // an ordinary system file.
    for (const auto& run : scanner->MftSummary.DataRuns) {
        if (run.Lcn != NTFSScanFilesEx::kSparseLcn) map.Mark(run.Lcn * cs, (run.Lcn + run.EndVcn - vcn) * cs, csMft);
        vcn = run.EndVcn;
    }
    return kOk;
}

int AnalyseFat(std::unique_ptr<IVolumeReader> reader, int kind, wchar_t letter, const TJobControl& control,
               TAnalysis& out, TClusterMap& map, bool allFiles, bool& stopped)
{
    std::unique_ptr<FatScaner::TFatScaner> scanner;
    DWORD rootCluster = 0;
    if (kind == DiskScaner::fskFat12) {
        scanner = DiskScaner::TDiskScaner::Create<FatScaner::TFat12Scaner>(nullptr, std::move(reader));
    } else if (kind == DiskScaner::fskFat16) {
        scanner = DiskScaner::TDiskScaner::Create<FatScaner::TFat16Scaner>(nullptr, std::move(reader));
    } else {
        auto fat32 = DiskScaner::TDiskScaner::Create<FatScaner::TFat32Scaner>(nullptr, std::move(reader));
        // Has to be read before the pointer is moved into the base type. Only FAT32 keeps its root
        // folder in a cluster chain, so the value stays 0 for the other kinds.
        rootCluster = fat32->RootCluster;
        scanner = std::move(fat32);
    }
    if (!scanner->Prepared_) return kVolumeUnusable;
    if (control.Progress) control.Progress(0);
    scanner->Scan();
    if (control.Stopped()) {
        stopped = true;
        return kOk;
    }
    FatScaner::TFatScaner& s = *scanner;
    const std::int64_t cs = s.ClusterSize;
    // Data clusters are numbered from 2, so the base lies two clusters before the data area. With
    // DataOffset 1048576 and 4096-byte clusters it is 1040384, and cluster 5 begins at 1060864.
    const std::int64_t firstByte = s.DataOffset - 2 * cs;   // byte offset of cluster number 0
    out.ClusterSize = s.ClusterSize;
    out.Clusters = s.ClusterCount;
    map.Mark(0, s.DataOffset, csSystem);   // boot sector, reserved sectors, the tables, a fixed root

    // Used and bad clusters from the table.
    const DWORD last = s.ClusterCount + 1;
    std::int64_t used = 0;
    // Zero means that no run has begun; it cannot be mistaken for a real start, as the loop begins
    // at 2.
    DWORD runStart = 0;
    TCellState runState = csFree;
    // Ends the current run just before end. Bad clusters count as used too, so they are not
    // reported as free space.
    auto close = [&](DWORD end) {
        if (runStart != 0 && runState != csFree) {
            map.Mark(firstByte + runStart * cs, firstByte + static_cast<std::int64_t>(end) * cs, runState);
            used += end - runStart;
        }
    };
    for (DWORD c = 2; c <= last; ++c) {
        const DWORD v = s.NextCluster(c);
        const TCellState state = v == 0 ? csFree : v == s.BadCluster ? csSystem : csFile;
        if (state != runState || runStart == 0) {
            close(c);
            runStart = c;
            runState = state;
        }
        if ((c - 2) % kFatStopCheckEvery == kFatStopCheckEvery - 1) {
            if (control.Progress) control.Progress(50.0 * (c - 2) / s.ClusterCount);
            if (control.Stopped()) {
                stopped = true;
                return kOk;
            }
        }
    }
    // The loop closes a run only when the state changes, so the last one is closed here.
    close(last + 1);
    out.FreeClusters = s.ClusterCount - used;

    TCollector collect{out, map, allFiles};
    const std::wstring drive = std::wstring(1, letter) + L":";
    // Turns a cluster chain into extents by joining consecutive numbers: 5, 6, 7, 12 becomes {5,
    // 3} and {12, 1}.
    auto chainOf = [&](DWORD first) {
        TExtents extents;
        // An entry without data has first cluster 0, which gives no extents.
        if (first < 2) return extents;
        for (DWORD c : s.BuildChain(first, s.ClusterCount)) {
            if (!extents.empty() && extents.back().Lcn + extents.back().Count == c)
                ++extents.back().Count;
            else
                extents.push_back({static_cast<std::int64_t>(c), 1});
        }
        return extents;
    };
    // The FAT32 root is only drawn on the map here, neither counted as a folder nor made a
    // candidate.
    if (rootCluster >= 2)
        for (const TExtent& e : chainOf(rootCluster))
            map.Mark(firstByte + e.Lcn * cs, firstByte + (e.Lcn + e.Count) * cs, csFolder);
    std::size_t seen = 0;
    const std::size_t total = s.Items.size() + s.Directories.size();
    for (const DiskScaner::TFileItems* list : {&s.Items, &s.Directories}) {
        for (NewDefines::TFileInfo* f : *list) {
            const auto* info = static_cast<const FatScaner::TFatEntryInfo*>(f->FatInfo);
            const std::wstring path = drive + f->FullPath();
            // The file id of -1 tells the mover to open this file by its path. The system state
            // passed here has no effect, since nothing in these lists is added as a system file.
            collect.Add(chainOf(info ? info->FirstCluster : 0), f->IsDirectory, false, firstByte, cs, csSystem, path, -1);
            if (++seen % kStopCheckEvery == 0) {
                if (control.Progress) control.Progress(50.0 + 50.0 * seen / total);
                if (control.Stopped()) {
                    stopped = true;
                    return kOk;
                }
            }
        }
    }
    return kOk;
}

}  // namespace

// A new fragment begins wherever an extent does not continue the previous one: {100, 10}, {110,
// 5}, {300, 2} gives 2.
int CountFragments(const TExtents& extents)
{
    int n = 0;
    std::int64_t end = -1;
    for (const TExtent& e : extents) {
        // Holes are passed over without changing end, so clusters that adjoin on disk count as one
        // fragment even with a hole between them in the file.
        if (e.Count <= 0 || e.Lcn < 0) continue;
        if (n == 0 || e.Lcn != end) ++n;
        end = e.Lcn + e.Count;
    }
    return n;
}

// --- Map ------------------------------------------------------------------------------------------

TClusterMap::TClusterMap(std::size_t cells, std::int64_t volumeBytes)
    : cells_(cells, volumeBytes > 0 ? csFree : csEmpty), volumeBytes_(volumeBytes)
{
}

// Offsets outside the volume are clamped to the first or last cell. With 10 cells and 1000 bytes,
// offset 250 falls in cell 2.
std::size_t TClusterMap::CellOf(std::int64_t offset) const
{
    if (cells_.empty() || volumeBytes_ <= 0 || offset < 0) return 0;
    if (offset >= volumeBytes_) return cells_.size() - 1;
    return static_cast<std::size_t>(MulDiv(static_cast<std::uint64_t>(offset), cells_.size(),
                                           static_cast<std::uint64_t>(volumeBytes_)));
}

// Marks the half-open byte range from..to, clipped to the volume. A cell the range touches only in
// part is marked as well.
void TClusterMap::Mark(std::int64_t from, std::int64_t to, TCellState state)
{
    if (cells_.empty() || volumeBytes_ <= 0) return;
    from = std::max<std::int64_t>(from, 0);
    to = std::min<std::int64_t>(to, volumeBytes_);
    if (to <= from) return;
    // The last cell is that of the last byte inside the range: with 10 cells over 1000 bytes, 100
    // to 200 marks cell 1 alone, where using 200 itself would also touch cell 2.
    const std::size_t first = CellOf(from), last = CellOf(to - 1);
    const int rank = Rank(state);
    for (std::size_t i = first; i <= last; ++i)
        if (Rank(cells_[i]) < rank) cells_[i] = state;
}

// --- Analysis -------------------------------------------------------------------------------------

int AnalyseVolume(std::unique_ptr<IVolumeReader> reader, wchar_t letter, std::size_t mapCells,
                  const TJobControl& control, TAnalysis& out, bool& stopped, bool allFiles)
{
    stopped = false;
    out = TAnalysis{};
    if (!reader || !reader->IsOpen()) return kVolumeUnusable;
    try {
        const DiskScaner::TBootSectorFacts facts = DiskScaner::ReadBootSectorFacts(*reader);
        if (facts.Kind == DiskScaner::fskNone) return kVolumeUnusable;
        out.Kind = facts.Kind;
        out.VolumeBytes = static_cast<std::int64_t>(facts.VolumeBytes());
        TClusterMap map(mapCells, out.VolumeBytes);
        const int result = facts.Kind == DiskScaner::fskNtfs
                               ? AnalyseNtfs(std::move(reader), letter, control, out, map, allFiles, stopped)
                               : AnalyseFat(std::move(reader), facts.Kind, letter, control, out, map, allFiles, stopped);
        // The map is handed over only after a full run. A stopped analysis returns kOk with
        // whatever counts it had reached and an empty map.
        if (result == kOk && !stopped) out.Map = std::move(map.Cells());
        return result;
    } catch (const std::bad_alloc&) {
        // Discards the partial result, so running out of memory does not leave half-filled counts
        // behind.
        out = TAnalysis{};
        return kNoMemory;
    }
}

// --- Moving ---------------------------------------------------------------------------------------

namespace {

// The free runs of the volume, first fit.
class TFreeSpace {
public:
    // Rebuilds the free runs from a bitmap in which a set bit means used. The bits must cover all
    // clusters; the extra step at the end closes a free run that reaches the end of the volume.
    void Load(const std::vector<std::uint8_t>& bits, std::int64_t clusters)
    {
        runs_.clear();
        std::int64_t start = -1;
        for (std::int64_t c = 0; c <= clusters; ++c) {
            const bool free = c < clusters && !((bits[static_cast<std::size_t>(c / 8)] >> (c % 8)) & 1);
            if (free && start < 0) start = c;
            if (!free && start >= 0) {
                runs_[start] = c - start;
                start = -1;
            }
        }
    }
    // The first free run of Count clusters that starts before Limit; -1 when there is none.
    std::int64_t Find(std::int64_t count, std::int64_t limit) const
    {
        // The map is ordered by start cluster, so the first run that is long enough is also the
        // lowest on the volume, and the search can end at the first start beyond the limit.
        for (const auto& [lcn, length] : runs_) {
            if (lcn >= limit) break;
            if (length >= count) return lcn;
        }
        return -1;
    }
    // Removes a range from the run that contains it and puts back what is left on either side.
    // Taking 20 clusters at 110 from a run of 50 at 100 leaves 10 at 100 and 20 at 130.
    void Take(std::int64_t lcn, std::int64_t count)
    {
        auto it = runs_.upper_bound(lcn);
        if (it == runs_.begin()) return;
        --it;
        const std::int64_t start = it->first, length = it->second;
        // A range that does not lie wholly inside one free run changes nothing.
        if (lcn + count > start + length) return;
        runs_.erase(it);
        if (lcn > start) runs_[start] = lcn - start;
        if (lcn + count < start + length) runs_[lcn + count] = start + length - lcn - count;
    }
private:
    // Start cluster to length in clusters; the runs do not overlap.
    std::map<std::int64_t, std::int64_t> runs_;
};

// Moves the whole file to Target, extent by extent; false at the first move refused.
bool MoveWhole(IClusterMover& mover, const TMoveCandidate& file, const TExtents& extents, std::int64_t target)
{
    // Virtual clusters are counted straight through from 0, which holds only for a file without
    // holes. Extents {500, 8} and {900, 4} sent to 100 move virtual cluster 0 to 100 and 8 to 108.
    // A refusal leaves the extents already moved at their new place.
    std::int64_t vcn = 0;
    for (const TExtent& e : extents) {
        if (!mover.MoveClusters(file, vcn, target, e.Count)) return false;
        vcn += e.Count;
        target += e.Count;
    }
    return true;
}

}  // namespace

int MoveFiles(IClusterMover& mover, const std::vector<TMoveCandidate>& candidates, bool consolidate,
              const TJobControl& control, TMoveReport& report, bool& stopped)
{
    report = TMoveReport{};
    stopped = false;
    std::vector<std::uint8_t> bits;
    std::int64_t clusters = 0;
    if (!mover.VolumeBitmap(bits, clusters) || clusters <= 0 ||
        bits.size() < static_cast<std::size_t>((clusters + 7) / 8))
        return kMovesRefused;
    TFreeSpace space;
    space.Load(bits, clusters);

    auto hasHoles = [](const TExtents& extents) {
        return std::any_of(extents.begin(), extents.end(), [](const TExtent& e) { return e.Lcn < 0; });
    };
    // A file with runs that hold no clusters is left where it is: its clusters are not one run of
    // virtual clusters, so it cannot be moved whole.
    auto place = [&](const TMoveCandidate& file, bool forwardOnly) {
        TExtents extents;
        // The extents are asked for anew, because the file may have changed since the analysis
        // made the candidate.
        if (!mover.FileExtents(file, extents) || extents.empty() || hasHoles(extents)) {
            ++report.Skipped;
            return;
        }
        const int fragments = CountFragments(extents);
        if (!forwardOnly && fragments <= 1) return;
        const std::int64_t need = ClusterTotal(extents);
        // When consolidating, only a run that starts before the file's first extent is of use;
        // otherwise the whole volume is open to it.
        const std::int64_t limit = forwardOnly ? extents.front().Lcn : clusters;
        std::int64_t target = space.Find(need, limit);
        if (target < 0) {
            // Finding no earlier gap is the normal end of consolidation for a file, so only the
            // first pass counts it as skipped.
            if (!forwardOnly) ++report.Skipped;
            return;
        }
        if (!MoveWhole(mover, file, extents, target)) {
            // The bitmap may be out of date: look again once before giving the file up.
            if (!mover.VolumeBitmap(bits, clusters)) {
                ++report.Refused;
                return;
            }
            space.Load(bits, clusters);
            // The extents are read again along with the bitmap, since the failed attempt may
            // already have moved part of the file.
            if (!mover.FileExtents(file, extents) || extents.empty() || hasHoles(extents) ||
                (target = space.Find(ClusterTotal(extents), forwardOnly ? extents.front().Lcn : clusters)) < 0 ||
                !MoveWhole(mover, file, extents, target)) {
                ++report.Refused;
                return;
            }
        }
        // Takes the target out of the free runs so the next file is not sent there. The clusters
        // the file left are not added until the bitmap is loaded again.
        space.Take(target, need);
        ++report.Moved;
    };

    const std::size_t total = candidates.size() * (consolidate ? 2 : 1);
    std::size_t done = 0;
    for (int pass = 0; pass < (consolidate ? 2 : 1); ++pass) {
        // Reading the bitmap again makes the space freed by the first pass available to the
        // second. If that fails, the second pass goes on with the runs already known.
        if (pass == 1 && mover.VolumeBitmap(bits, clusters)) space.Load(bits, clusters);
        for (const TMoveCandidate& file : candidates) {
            if (control.Stopped()) {
                stopped = true;
                return kOk;
            }
            // Relies on the fragment count from the analysis to pass over whole files without
            // opening them; place then checks the current extents.
            if (pass == 0 && file.Fragments > 1) place(file, false);
            if (pass == 1) place(file, true);
            if (control.Progress) control.Progress(100.0 * ++done / std::max<std::size_t>(total, 1));
        }
    }
    // Refusals make the whole job fail only when not one file was moved; otherwise the report
    // carries the mixed result.
    if (report.Refused > 0 && report.Moved == 0) return kMovesRefused;
    return kOk;
}

// --- The system's calls ---------------------------------------------------------------------------

namespace {

// Carries out the moves through the file system control codes of Windows. The constructor does not
// report a failed open; the volume bitmap call then returns false, which makes MoveFiles give up
// at the start.
class TSystemMover : public IClusterMover {
public:
    explicit TSystemMover(wchar_t letter) : letter_(letter)
    {
        const std::wstring path = L"\\\\.\\" + std::wstring(1, letter) + L":";
        // The volume is shared for reading and writing, because it stays in use by others while
        // its files are moved.
        volume_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    }
    ~TSystemMover() override
    {
        if (volume_ != INVALID_HANDLE_VALUE) CloseHandle(volume_);
    }

    bool VolumeBitmap(std::vector<std::uint8_t>& bits, std::int64_t& clusters) override
    {
        if (volume_ == INVALID_HANDLE_VALUE) return false;
        STARTING_LCN_INPUT_BUFFER in{};
        // Room for 65536 bitmap bytes, enough for 524288 clusters. A larger volume is answered
        // with ERROR_MORE_DATA and needs the second attempt.
        std::vector<std::uint8_t> out(sizeof(VOLUME_BITMAP_BUFFER) + 0x10000);
        for (int attempt = 0; attempt < 2; ++attempt) {
            DWORD got = 0;
            const BOOL ok = DeviceIoControl(volume_, FSCTL_GET_VOLUME_BITMAP, &in, sizeof in, out.data(),
                                            static_cast<DWORD>(out.size()), &got, nullptr);
            const auto* head = reinterpret_cast<const VOLUME_BITMAP_BUFFER*>(out.data());
            if (!ok && GetLastError() == ERROR_MORE_DATA && attempt == 0) {
                const std::int64_t total = head->BitmapSize.QuadPart;
                // The size decides the allocation below, so values out of range are turned down
                // first.
                if (total <= 0 || total > (std::int64_t{1} << 40)) return false;
                // Sized from the offset of Buffer rather than the structure's size, which includes
                // padding: 10000000 clusters need 1250000 bytes after the header.
                out.assign(offsetof(VOLUME_BITMAP_BUFFER, Buffer) + static_cast<std::size_t>((total + 7) / 8), 0);
                continue;
            }
            // The callers treat bit 0 as cluster 0, so a bitmap that starts elsewhere cannot be
            // used.
            if (!ok || got < offsetof(VOLUME_BITMAP_BUFFER, Buffer) || head->StartingLcn.QuadPart != 0) return false;
            clusters = head->BitmapSize.QuadPart;
            const std::size_t bytes = static_cast<std::size_t>((clusters + 7) / 8);
            if (got - offsetof(VOLUME_BITMAP_BUFFER, Buffer) < bytes) return false;
            bits.assign(head->Buffer, head->Buffer + bytes);
            return true;
        }
        return false;
    }

    // Collects the file's extents over as many calls as needed. A file without clusters succeeds
    // with an empty list; after a false result the list may be partly filled.
    bool FileExtents(const TMoveCandidate& file, TExtents& extents) override
    {
        extents.clear();
        HANDLE h = Open(file);
        if (h == INVALID_HANDLE_VALUE) return false;
        STARTING_VCN_INPUT_BUFFER in{};
        std::vector<std::uint8_t> out(0x10000);
        bool ok = true;
        for (;;) {
            DWORD got = 0;
            const BOOL done = DeviceIoControl(h, FSCTL_GET_RETRIEVAL_POINTERS, &in, sizeof in, out.data(),
                                              static_cast<DWORD>(out.size()), &got, nullptr);
            const DWORD error = done ? 0 : GetLastError();
            if (!done && error == ERROR_HANDLE_EOF) break;   // no clusters (resident data)
            if (!done && error != ERROR_MORE_DATA) {
                ok = false;
                break;
            }
            const auto* rp = reinterpret_cast<const RETRIEVAL_POINTERS_BUFFER*>(out.data());
            std::int64_t vcn = rp->StartingVcn.QuadPart;
            for (DWORD k = 0; k < rp->ExtentCount; ++k) {
                // The system gives only the virtual cluster after each extent, so the length is
                // the difference to the previous one. A negative Lcn marks a hole and is stored as
                // kSparse.
                const std::int64_t next = rp->Extents[k].NextVcn.QuadPart, lcn = rp->Extents[k].Lcn.QuadPart;
                extents.push_back({lcn >= 0 ? lcn : kSparse, next - vcn});
                vcn = next;
            }
            // An answer without extents would leave the start unchanged and repeat the same call
            // forever.
            if (done || rp->ExtentCount == 0) break;
            in.StartingVcn.QuadPart = vcn;
        }
        CloseHandle(h);
        return ok;
    }

    bool MoveClusters(const TMoveCandidate& file, std::int64_t vcn, std::int64_t lcn, std::int64_t count) override
    {
        HANDLE h = Open(file);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = true;
        while (ok && count > 0) {
            // Large extents go in steps of at most 65536 clusters: 150000 becomes 65536, 65536 and
            // 18928. If a step fails, the earlier ones stay moved.
            const DWORD step = static_cast<DWORD>(std::min<std::int64_t>(count, 0x10000));
            MOVE_FILE_DATA move{};
            move.FileHandle = h;
            move.StartingVcn.QuadPart = vcn;
            move.StartingLcn.QuadPart = lcn;
            move.ClusterCount = step;
            DWORD got = 0;
            ok = DeviceIoControl(volume_, FSCTL_MOVE_FILE, &move, sizeof move, nullptr, 0, &got, nullptr) != FALSE;
            vcn += step;
            lcn += step;
            count -= step;
        }
        CloseHandle(h);
        return ok;
    }

private:
    // The file itself, never a link in its place: by its file reference on NTFS, by its path with
    // reparse points left closed elsewhere; opened for its attributes only.
    HANDLE Open(const TMoveCandidate& file) const
    {
        const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        // Backup semantics are needed to open folders, and the reparse flag opens a link itself
        // instead of its target.
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
        if (file.FileId >= 0) {
            if (volume_ == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
            FILE_ID_DESCRIPTOR id{};
            id.dwSize = sizeof id;
            id.Type = FileIdType;
            id.FileId.QuadPart = file.FileId;
            return OpenFileById(volume_, &id, FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, flags);
        }
        // Cluster numbers are meaningful only on this mover's volume, so a path on another drive
        // is refused, as is a bare drive name such as C: with nothing after it.
        if (file.Path.size() < 3 || towupper(file.Path[0]) != towupper(letter_)) return INVALID_HANDLE_VALUE;
        return CreateFileW(file.Path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    }

    wchar_t letter_;
    HANDLE volume_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<IClusterMover> CreateSystemMover(wchar_t letter)
{
    return std::make_unique<TSystemMover>(letter);
}

}  // namespace DefragEngine
