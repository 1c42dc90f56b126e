// The partition-table checker on small disk images made by the tests: a master boot record, and
// for the extended cases a chain of extended boot records.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>

#include "app/privacy/uCheckDisk.h"
#include "tests/support/TestSupport.h"

using namespace uCheckDisk;

namespace {

// A disk image: sectors by number, written to a file whose reads stand for the disk's.
class TImage {
public:
    // One table entry at slot (0..3) of the sector.
    void Entry(std::uint32_t sector, int slot, std::uint8_t type, std::uint32_t start, std::uint32_t count) {
        std::string& s = Sector(sector);
        // The table begins at byte 446 with 16 bytes per slot, so slot 1 starts at 462. Only the
        // type (byte 4), start (bytes 8 to 11) and count (bytes 12 to 15) are filled in; the other
        // bytes stay zero.
        unsigned char* p = reinterpret_cast<unsigned char*>(&s[446 + 16 * slot]);
        p[4] = type;
        // Both numbers are stored lowest byte first, whatever the host's byte order: 2048 (0x800)
        // becomes 00 08 00 00.
        for (int i = 0; i < 4; ++i) {
            p[8 + i] = static_cast<unsigned char>(start >> (8 * i));
            p[12 + i] = static_cast<unsigned char>(count >> (8 * i));
        }
    }
    // The file runs from sector 0 to the highest sector touched, with zeros in the gaps, so an
    // image with entries in sectors 0 and 12000 is 12001 sectors long. A read beyond that gets no
    // bytes, which the failed-read test relies on.
    std::wstring Write(const testsupport::TempDir& dir, const std::wstring& name) const {
        std::uint32_t last = 0;
        for (const auto& [n, s] : sectors_) last = std::max(last, n);
        std::string bytes(static_cast<size_t>(last + 1) * kSectorSize, '\0');
        // Each stored sector is exactly kSectorSize long, so replace() overwrites in place and
        // never shifts what follows.
        for (const auto& [n, s] : sectors_) bytes.replace(static_cast<size_t>(n) * kSectorSize, kSectorSize, s);
        return dir.WriteBytes(name, bytes);
    }

private:
    // Makes the sector on first use, zeroed and with the 55 AA signature at its end; later calls
    // return the same one, so several entries can be put in one sector.
    std::string& Sector(std::uint32_t n) {
        auto it = sectors_.find(n);
        if (it == sectors_.end()) {
            it = sectors_.emplace(n, std::string(kSectorSize, '\0')).first;
            it->second[510] = '\x55';
            it->second[511] = '\xAA';
        }
        return it->second;
    }
    std::map<std::uint32_t, std::string> sectors_;
};

// Serves an image file as a disk. It owns its file handle and closes it on destruction.
class TFileDisk : public IDiskReader {
public:
    TFileDisk(const std::wstring& path, bool small) : small_(small) {
        h_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~TFileDisk() override { CloseHandle(h_); }
    // Returns the bytes actually read, and 0 when the seek or the read fails. A read that starts
    // past the end of the file also gives 0, and one that crosses the end gives a short count.
    DWORD Read(void* buffer, DWORD size, std::uint64_t offset) override {
        ++Reads();
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        if (!SetFilePointerEx(h_, at, nullptr, FILE_BEGIN) || !ReadFile(h_, buffer, size, &got, nullptr)) return 0;
        return got;
    }
    bool SmallRemovable() override { return small_; }
    // One counter shared by every TFileDisk, because the checker gets its readers through Open()
    // and a test has no hold on them. It counts failed reads too and is never reset by itself, so
    // a test must zero it before a run.
    static int& Reads() {
        static int n = 0;
        return n;
    }

private:
    HANDLE h_;
    bool small_;
};

struct TDiskSpec {
    std::wstring path;
    bool small = false;
};

class TFileDisks : public IDiskSource {
public:
    explicit TFileDisks(std::vector<TDiskSpec> disks) : disks_(std::move(disks)) {}
    // Each call opens a new reader with its own handle, owned by the caller. A number outside the
    // list gives nullptr, as for a disk that is not there.
    std::unique_ptr<IDiskReader> Open(int n) override {
        if (n < 0 || n >= static_cast<int>(disks_.size())) return nullptr;
        return std::make_unique<TFileDisk>(disks_[static_cast<size_t>(n)].path, disks_[static_cast<size_t>(n)].small);
    }

private:
    std::vector<TDiskSpec> disks_;
};

std::vector<std::string> LogLines(const std::wstring& file) {
    std::vector<std::string> lines;
    // No file counts as no lines, so a test can expect an empty log whether or not one was
    // created.
    if (!testsupport::PathExists(file)) return lines;
    std::istringstream in(testsupport::ReadBytes(file));
    std::string line;
    while (std::getline(in, line)) {
        // The file is read as raw bytes, so the CR of a CRLF ending is still there and is dropped
        // here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Utf8(const std::wstring& w) {
    // The first call only measures. Lengths are passed explicitly, so no terminating zero is
    // counted and the result compares equal to the bytes of a log line.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// One checker run in its own temporary folder. Members are destroyed in reverse order, so the
// checker goes before the folder that holds its images and log. Log() uses the checker and is
// valid only after Run().
struct TRig {
    testsupport::TempDir dir;
    std::unique_ptr<TDiskChecker> checker;
    // Image i becomes disk i. The small list may be shorter than the images; disks beyond its end
    // count as not small.
    void Run(const std::vector<TImage>& images, std::vector<bool> small = {}) {
        std::vector<TDiskSpec> disks;
        for (size_t i = 0; i < images.size(); ++i)
            disks.push_back({images[i].Write(dir, L"disk" + std::to_wstring(i) + L".img"), i < small.size() && small[i]});
        checker = std::make_unique<TDiskChecker>(dir.File(L"logs"), std::make_unique<TFileDisks>(disks));
        // The tables must be read first, since the overlap check works on the entries gathered
        // here.
        checker->ReadPartitionTables();
        checker->CheckOverlaps();
    }
    std::vector<std::string> Log() const { return LogLines(checker->LogFile()); }
};

}  // namespace

struct TPrimaryCase {
    const char* name;
    std::uint32_t s1, c1, s2, c2;
    bool overlap;
};

TEST(CheckDisk, PrimaryPartitionsOverlapOrNot) {
    // A partition covers start up to, but not including, start + count. With 2048 + 1000 = 3048, a
    // second start of 3047 shares one sector and 3048 shares none.
    const TPrimaryCase cases[] = {
        {"overlap by one sector", 2048, 1000, 3047, 500, true},
        {"adjacent", 2048, 1000, 3048, 500, false},
        {"second inside the first", 2048, 100000, 4096, 10, true},
        {"second before the first, overlapping", 5000, 100, 4950, 51, true},
        {"second before the first, touching", 5000, 100, 4900, 100, false},
        // Sums past 32 bits must not wrap round to a small number.
        {"near the top of the sector range", 0xFFFFFF00u, 0x200, 100, 10, false},
    };
    for (const auto& c : cases) {
        TImage img;
        img.Entry(0, 0, 0x07, c.s1, c.c1);
        img.Entry(0, 1, 0x07, c.s2, c.c2);
        TRig rig;
        rig.Run({img});
        EXPECT_EQ(rig.checker->EntryCount(), 2) << c.name;
        EXPECT_EQ(rig.checker->HasOverlap(), c.overlap) << c.name;
        // An overlapping pair logs four lines: a heading, one line for each entry and an end
        // marker. Without an overlap nothing is logged.
        EXPECT_EQ(rig.Log().size(), c.overlap ? 4u : 0u) << c.name;
    }
}

TEST(CheckDisk, OverlapLogLinesNameTheEntriesAndPrintSectorsUnsigned) {
    TImage img;
    img.Entry(0, 0, 0x07, 0x90000000u, 0x10000000u);   // above 2^31: printed as an unsigned number
    // 0x9FFFFFFF is the last sector of the first entry, which ends before 0xA0000000, so the two
    // share exactly one sector.
    img.Entry(0, 1, 0x07, 0x9FFFFFFFu, 16);
    TRig rig;
    rig.Run({img});
    ASSERT_TRUE(rig.checker->HasOverlap());
    const auto lines = rig.Log();
    ASSERT_EQ(lines.size(), 4u);
    // "YYYY-MM-DD HH:MM:SS: " before every text.
    for (const auto& l : lines) {
        // The time stamp takes 19 characters and ": " two more, so the text starts at 21. The
        // assert also keeps the indexing below within the line.
        ASSERT_GT(l.size(), 21u);
        EXPECT_EQ(l[4], '-');
        EXPECT_EQ(l[10], ' ');
        EXPECT_EQ(l.substr(19, 2), ": ");
    }
    EXPECT_EQ(lines[0].substr(21), Utf8(L"第 0 块硬盘第 0 个 主分区和第 1 个主分区重叠"));
    EXPECT_EQ(lines[1].substr(21), Utf8(L"第 0 个 主分区起始扇区数：2415919104 ,占用扇区数：268435456"));
    EXPECT_EQ(lines[2].substr(21), Utf8(L"第 1 个 主分区起始扇区数：2684354559 ,占用扇区数：16"));
    EXPECT_EQ(lines[3].substr(21), "===========================================end");
}

TEST(CheckDisk, EveryPairIsComparedNotOnlyNeighbours) {
    // 0 and 2 overlap; each neighbour pair is apart.
    TImage img;
    img.Entry(0, 0, 0x07, 1000, 500);
    img.Entry(0, 1, 0x07, 5000, 100);
    // 1400 lies within 1000 to 1499, while entry 1 at 5000 is clear of both.
    img.Entry(0, 2, 0x07, 1400, 50);
    TRig rig;
    rig.Run({img});
    EXPECT_TRUE(rig.checker->HasOverlap());
    const auto lines = rig.Log();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(21), Utf8(L"第 0 块硬盘第 0 个 主分区和第 2 个主分区重叠"));
}

TEST(CheckDisk, AnEmptyFirstEntryEndsTheTable) {
    TImage img;
    img.Entry(0, 1, 0x07, 2048, 1000);
    img.Entry(0, 2, 0x07, 2048, 1000);   // would overlap entry 1, but is never read
    TRig rig;
    rig.Run({img});
    EXPECT_EQ(rig.checker->EntryCount(), 0);
    EXPECT_FALSE(rig.checker->HasOverlap());
}

TEST(CheckDisk, ExtendedChainIsFollowedWithAbsoluteSectors) {
    // Extended partition at 10000; first record: logical at +63, link to a record at +2000.
    TImage img;
    img.Entry(0, 0, 0x07, 2048, 7000);
    img.Entry(0, 1, 0x0F, 10000, 8000);
    img.Entry(10000, 0, 0x07, 63, 1000);
    img.Entry(10000, 1, 0x05, 2000, 1100);
    img.Entry(12000, 0, 0x07, 63, 900);
    TRig rig;
    rig.Run({img});
    // Only the two boot record entries count here, the extended one included; logical partitions
    // are kept in their own list.
    EXPECT_EQ(rig.checker->EntryCount(), 2);
    const auto& logical = rig.checker->Logical();
    ASSERT_EQ(logical.size(), 2u);
    EXPECT_EQ(logical[0].StartSector, 10063u);
    EXPECT_EQ(logical[0].SectorCount, 1000u);
    // A linked partition is listed from its record, 10000 + 2000, not from its data at 12063. Its
    // length is therefore 63 + 900 = 963, not the 1100 given in the link.
    EXPECT_EQ(logical[1].StartSector, 12000u);
    EXPECT_EQ(logical[1].SectorCount, 963u);   // the link covers its record through its partition
    EXPECT_FALSE(rig.checker->HasOverlap());
}

TEST(CheckDisk, OverlappingLogicalPartitionsAreFound) {
    TImage img;
    img.Entry(0, 0, 0x0F, 10000, 8000);
    img.Entry(10000, 0, 0x07, 63, 3000);       // 10063 .. 13063
    img.Entry(10000, 1, 0x05, 2000, 1100);     // record at 12000: inside the first logical
    img.Entry(12000, 0, 0x07, 63, 900);
    TRig rig;
    rig.Run({img});
    EXPECT_TRUE(rig.checker->HasOverlap());
    const auto lines = rig.Log();
    ASSERT_EQ(lines.size(), 4u);
    // Logical partitions are numbered from 0 in their own list and logged with a different word
    // from primary ones. The second runs from 12000 to 12962, inside the first.
    EXPECT_EQ(lines[0].substr(21), Utf8(L"第 0 块硬盘第 0 个 扩展分区和第 1 个扩展分区重叠"));
    EXPECT_EQ(lines[1].substr(21), Utf8(L"第 0 个 扩展分区起始扇区数(绝对偏移)：10063 ,占用扇区数：3000"));
}

TEST(CheckDisk, ALoopingChainEnds) {
    struct TLoop {
        const char* name;
        std::uint32_t backTo;   // the last record's link, relative to the extended partition
        size_t logical;
    };
    // Records at 100 (the first), 1100 and 2100; the last links back to itself or to the second.
    const TLoop loops[] = {{"self-linking record", 2000, 3u}, {"link back to an earlier record", 1000, 3u}};
    for (const auto& l : loops) {
        TImage img;
        img.Entry(0, 0, 0x05, 100, 8000);
        img.Entry(100, 0, 0x07, 63, 100);
        img.Entry(100, 1, 0x05, 1000, 200);
        img.Entry(1100, 0, 0x07, 63, 100);
        // Links count from the extended partition at 100, not from the record holding them: 2000
        // leads to sector 2100, whereas counting from 1100 would give 3100.
        img.Entry(1100, 1, 0x05, 2000, 200);
        img.Entry(2100, 0, 0x07, 63, 100);
        img.Entry(2100, 1, 0x05, l.backTo, 200);
        TRig rig;
        TFileDisk::Reads() = 0;
        rig.Run({img});
        EXPECT_EQ(TFileDisk::Reads(), 4) << l.name;   // the boot record and three chain records, once each
        // The link back adds no entry. A repeated one would cover the same sectors as an earlier
        // entry and show up as an overlap.
        EXPECT_EQ(rig.checker->Logical().size(), l.logical) << l.name;
        EXPECT_FALSE(rig.checker->HasOverlap()) << l.name;
    }
}

TEST(CheckDisk, AChainEndsAtAnEmptyLinkOrAFailedRead) {
    TImage img;
    img.Entry(0, 0, 0x05, 100, 8000);
    img.Entry(100, 0, 0x07, 63, 100);
    img.Entry(100, 1, 0x05, 0x7FFFFFFF, 200);   // far outside the image: the read fails, the walk ends
    TRig rig;
    rig.Run({img});
    EXPECT_EQ(rig.checker->EntryCount(), 1);
    // The link is listed even though its record could not be read, so it counts beside the
    // partition at 163.
    EXPECT_EQ(rig.checker->Logical().size(), 2u);
    EXPECT_FALSE(rig.checker->HasOverlap());

    TImage plain;
    plain.Entry(0, 0, 0x07, 2048, 100);
    plain.Entry(0, 1, 0x05, 100, 8000);
    plain.Entry(100, 0, 0x07, 63, 100);
    TRig rig2;
    rig2.Run({plain});
    // The record at 100 has an empty slot 1, so the walk stops after its one logical partition.
    EXPECT_EQ(rig2.checker->Logical().size(), 1u);
    TImage none;
    none.Entry(0, 0, 0x07, 2048, 100);
    TRig rig3;
    rig3.Run({none});
    EXPECT_TRUE(rig3.checker->Logical().empty());   // no extended partition adds nothing
}

TEST(CheckDisk, SmallRemovableDisksAreNotExamined) {
    // The shift needs the ULL suffix: 16 << 30 is 2 to the power 34, too large for a 32-bit int.
    EXPECT_TRUE(IsSmallRemovable(true, RemovableMedia, 16ULL << 30));
    EXPECT_FALSE(IsSmallRemovable(true, RemovableMedia, 64ULL << 30));
    EXPECT_FALSE(IsSmallRemovable(true, FixedMedia, 16ULL << 30));
    EXPECT_FALSE(IsSmallRemovable(false, 0, 0));   // a failed request keeps the disk

    TImage stick;
    stick.Entry(0, 0, 0x07, 2048, 1000);
    stick.Entry(0, 1, 0x07, 2500, 1000);   // overlapping, but on a disk that is skipped
    TImage fixed;
    fixed.Entry(0, 0, 0x07, 2048, 1000);
    TRig rig;
    rig.Run({stick, fixed}, {true, false});
    EXPECT_EQ(rig.checker->DiskCount(), 1);
    EXPECT_EQ(rig.checker->EntryCount(), 1);
    // The entry keeps the number the disk was opened under, 1, although the skipped disk 0 leaves
    // only one disk counted.
    EXPECT_EQ(rig.checker->Primary()[0].Disk, 1);
    EXPECT_FALSE(rig.checker->HasOverlap());
}

TEST(CheckDisk, AShortReadEndsTheWalkAndKeepsWhatWasRead) {
    TImage good;
    good.Entry(0, 0, 0x07, 2048, 1000);
    testsupport::TempDir dir;
    // TImage writes whole sectors only, so the 100-byte file is made directly and the checker is
    // set up without TRig. Its read succeeds but returns 100 bytes, less than a sector.
    const std::wstring broken = dir.WriteBytes(L"short.img", std::string(100, '\0'));
    std::vector<TDiskSpec> disks{{good.Write(dir, L"good.img")}, {broken}};
    TDiskChecker checker(dir.File(L"logs"), std::make_unique<TFileDisks>(disks));
    checker.ReadPartitionTables();
    checker.CheckOverlaps();
    // The entry from the good disk, which comes first, survives the failure on the second.
    EXPECT_EQ(checker.EntryCount(), 1);
    EXPECT_FALSE(checker.HasOverlap());
    // The failed read is noted in the log folder, nowhere else.
    const auto lines = LogLines(checker.LogFile());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Read disk error"), std::string::npos);
}
