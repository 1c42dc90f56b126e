// The decisions of the defragmentation library against a volume model: the model answers the
// bitmap and the files' extents as a file system would, refuses a move onto clusters in use, and
// can refuse the calls altogether.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "outside/vuskdefrag/DefragEngine.h"

using namespace DefragEngine;

namespace {

class FakeVolume : public IClusterMover {
public:
    explicit FakeVolume(std::int64_t clusters) : used_(static_cast<size_t>(clusters), false) {}

    TMoveCandidate AddFile(const std::wstring& name, const TExtents& extents)
    {
        for (const TExtent& e : extents)
            for (std::int64_t c = e.Lcn; c >= 0 && c < e.Lcn + e.Count; ++c) used_[static_cast<size_t>(c)] = true;
        files_[name] = extents;
        TMoveCandidate c;
        c.Path = name;
        c.Fragments = CountFragments(extents);
        for (const TExtent& e : extents) c.Clusters += e.Lcn >= 0 ? e.Count : 0;
        return c;
    }
    void Occupy(std::int64_t lcn, std::int64_t count)
    {
        for (std::int64_t c = lcn; c < lcn + count; ++c) used_[static_cast<size_t>(c)] = true;
    }
    const TExtents& Extents(const std::wstring& name) { return files_[name]; }

    bool VolumeBitmap(std::vector<std::uint8_t>& bits, std::int64_t& clusters) override
    {
        ++bitmapCalls;
        if (refuseBitmap) return false;
        clusters = static_cast<std::int64_t>(used_.size());
        bits.assign((used_.size() + 7) / 8, 0);
        for (size_t c = 0; c < used_.size(); ++c)
            if (used_[c])
                bits[c / 8] |= static_cast<std::uint8_t>(1 << (c % 8));
        if (staleOnce) {
            // Answers clusters as free that a file took meanwhile (once).
            staleOnce = false;
            for (std::int64_t c : stale) bits[static_cast<size_t>(c / 8)] &= static_cast<std::uint8_t>(~(1 << (c % 8)));
        }
        return true;
    }
    bool FileExtents(const TMoveCandidate& file, TExtents& extents) override
    {
        auto it = files_.find(file.Path);
        if (it == files_.end()) return false;
        extents = it->second;
        return true;
    }
    bool MoveClusters(const TMoveCandidate& file, std::int64_t vcn, std::int64_t lcn, std::int64_t count) override
    {
        ++moveCalls;
        if (refuseMoves) return false;
        for (std::int64_t c = lcn; c < lcn + count; ++c)
            if (c < 0 || c >= static_cast<std::int64_t>(used_.size()) || used_[static_cast<size_t>(c)]) {
                ++movesOntoUsed;
                return false;
            }
        // The file's clusters by virtual cluster, then the range moved.
        std::vector<std::int64_t> byVcn;
        for (const TExtent& e : files_[file.Path])
            for (std::int64_t c = e.Lcn; c < e.Lcn + e.Count; ++c) byVcn.push_back(c);
        if (vcn + count > static_cast<std::int64_t>(byVcn.size())) return false;
        for (std::int64_t k = 0; k < count; ++k) {
            used_[static_cast<size_t>(byVcn[static_cast<size_t>(vcn + k)])] = false;
            byVcn[static_cast<size_t>(vcn + k)] = lcn + k;
            used_[static_cast<size_t>(lcn + k)] = true;
        }
        TExtents rebuilt;
        for (std::int64_t c : byVcn) {
            if (!rebuilt.empty() && rebuilt.back().Lcn + rebuilt.back().Count == c)
                ++rebuilt.back().Count;
            else
                rebuilt.push_back({c, 1});
        }
        files_[file.Path] = rebuilt;
        return true;
    }

    bool refuseBitmap = false, refuseMoves = false, staleOnce = false;
    std::set<std::int64_t> stale;
    int bitmapCalls = 0, moveCalls = 0, movesOntoUsed = 0;

private:
    std::vector<bool> used_;
    std::map<std::wstring, TExtents> files_;
};

TJobControl NoStop() { return TJobControl{}; }

// Each fragmented file goes whole into the first free run that holds it; a contiguous file stays;
// a file without room, and one with runs that hold no clusters, stay as they were; no move is ever
// aimed at clusters in use.
TEST(DefragMoves, FragmentedFilesBecomeWholeWhereThereIsRoom)
{
    FakeVolume v(64);
    v.Occupy(0, 4);
    const TMoveCandidate a = v.AddFile(L"a", {{4, 2}, {10, 3}, {20, 1}});   // 6 clusters in 3 pieces
    const TMoveCandidate b = v.AddFile(L"b", {{6, 4}});
    const TMoveCandidate huge = v.AddFile(L"huge", {{13, 7}, {30, 30}});     // 37 clusters: no free run holds them
    const TMoveCandidate holes = v.AddFile(L"holes", {{60, 1}, {kSparse, 5}, {62, 1}});
    ASSERT_EQ(holes.Fragments, 2);
    TMoveReport report;
    bool stopped = true;
    EXPECT_EQ(MoveFiles(v, {a, b, huge, holes}, false, NoStop(), report, stopped), kOk);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(v.movesOntoUsed, 0);
    EXPECT_EQ(CountFragments(v.Extents(L"a")), 1);
    EXPECT_EQ(v.Extents(L"a").front().Count, 6);
    EXPECT_TRUE(v.Extents(L"b") == (TExtents{{6, 4}}));
    EXPECT_TRUE(v.Extents(L"huge") == (TExtents{{13, 7}, {30, 30}}));
    EXPECT_TRUE(v.Extents(L"holes") == (TExtents{{60, 1}, {kSparse, 5}, {62, 1}}));
    EXPECT_EQ(report.Moved, 1);
    EXPECT_EQ(report.Skipped, 2);
    EXPECT_EQ(report.Refused, 0);
}

// The system's refusals: without its bitmap nothing is tried; refused moves fail the job and leave
// the file where it was; a bitmap out of date is read again once and the move then succeeds.
TEST(DefragMoves, RefusalsAndAStaleBitmap)
{
    struct Case {
        const char* name;
        bool refuseBitmap, refuseMoves, stale;
        int result, moved, refused;
    };
    const Case cases[] = {
        {"bitmap refused", true, false, false, kMovesRefused, 0, 0},
        {"moves refused", false, true, false, kMovesRefused, 0, 1},
        {"stale bitmap", false, false, true, kOk, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeVolume v(32);
        const TMoveCandidate a = v.AddFile(L"a", {{4, 2}, {10, 2}});
        v.Occupy(0, 4);
        v.Occupy(6, 2);   // taken meanwhile: the stale bitmap answers it as free
        v.refuseBitmap = c.refuseBitmap;
        v.refuseMoves = c.refuseMoves;
        v.staleOnce = c.stale;
        v.stale = {6, 7};
        TMoveReport report;
        bool stopped = false;
        EXPECT_EQ(MoveFiles(v, {a}, false, NoStop(), report, stopped), c.result);
        EXPECT_EQ(report.Moved, c.moved);
        EXPECT_EQ(report.Refused, c.refused);
        if (c.refuseBitmap) {
            EXPECT_EQ(v.moveCalls, 0);
        }
        if (c.moved == 0) {
            EXPECT_TRUE(v.Extents(L"a") == (TExtents{{4, 2}, {10, 2}}));
        } else {
            EXPECT_EQ(CountFragments(v.Extents(L"a")), 1);
        }
    }
}

// A stop asked between two files ends the job at once, without failing it.
TEST(DefragMoves, StopEndsBetweenFiles)
{
    FakeVolume v(64);
    const TMoveCandidate a = v.AddFile(L"a", {{0, 2}, {5, 2}});
    const TMoveCandidate b = v.AddFile(L"b", {{2, 2}, {8, 2}});
    int asked = 0;
    TJobControl control;
    control.StopRequested = [&] { return ++asked > 1; };
    TMoveReport report;
    bool stopped = false;
    EXPECT_EQ(MoveFiles(v, {a, b}, false, control, report, stopped), kOk);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(report.Moved, 1);
    EXPECT_TRUE(v.Extents(L"b") == (TExtents{{2, 2}, {8, 2}}));
}

// Full optimization also moves whole files forward into free runs before them.
TEST(DefragMoves, OptimizationMovesFilesForward)
{
    FakeVolume v(64);
    v.Occupy(0, 2);
    const TMoveCandidate a = v.AddFile(L"a", {{20, 3}});
    const TMoveCandidate b = v.AddFile(L"b", {{40, 2}, {50, 2}});
    TMoveReport report;
    bool stopped = false;
    EXPECT_EQ(MoveFiles(v, {a, b}, true, NoStop(), report, stopped), kOk);
    EXPECT_EQ(v.movesOntoUsed, 0);
    EXPECT_LT(v.Extents(L"a").front().Lcn, 20);
    EXPECT_EQ(CountFragments(v.Extents(L"b")), 1);
    EXPECT_LT(v.Extents(L"b").front().Lcn, 40);
}

TEST(DefragMap, FragmentCountsAndStrongestStatePerCell)
{
    EXPECT_EQ(CountFragments({}), 0);
    EXPECT_EQ(CountFragments({{5, 3}}), 1);
    EXPECT_EQ(CountFragments({{5, 3}, {8, 2}}), 1) << "runs that follow on are one piece";
    EXPECT_EQ(CountFragments({{5, 3}, {20, 2}, {0, 1}}), 3);
    EXPECT_EQ(CountFragments({{5, 3}, {9, 0}, {8, 1}}), 1) << "empty runs do not count";
    EXPECT_EQ(CountFragments({{5, 3}, {kSparse, 4}, {8, 1}}), 1) << "nor runs without clusters";

    // 10 cells over 1000 bytes; 2000 cells over 1000 bytes (several cells per byte range).
    TClusterMap map(10, 1000);
    map.Mark(0, 100, csSystem);
    map.Mark(150, 260, csFile);
    map.Mark(250, 300, csFragmented);
    map.Mark(990, 5000, csFolder);
    map.Mark(400, 400, csFile);
    EXPECT_EQ(map.Cells(), (std::vector<std::uint8_t>{csSystem, csFile, csFragmented, csFree, csFree, csFree, csFree,
                                                      csFree, csFree, csFolder}));
    map.Mark(0, 1000, csFile);
    EXPECT_EQ(map.Cells()[0], csSystem) << "a weaker state never hides a stronger one";
    TClusterMap fine(2000, 1000);
    fine.Mark(500, 501, csMft);
    EXPECT_EQ(fine.Cells()[1000], csMft);
    EXPECT_EQ(fine.CellOf(999), 1998u);
    EXPECT_EQ(TClusterMap(0, 1000).CellOf(10), 0u);
}

}  // namespace
