// The NTFS scanner's read of its table, over a volume built here in memory: a table of ten chunks in
// eleven fragments (a sparse one among them; records split between two fragments, a fragment that
// ends on a chunk's border, a chunk of four fragments, a short last chunk). Every record is judged by
// its own name (which lies across the update sequence's word), read errors by the record the scan
// says it could not read past, and a stop by what was read after it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "system/DiskScaner.h"
#include "system/NTFSScanFilesEx.h"

using namespace DiskScaner;
using NTFSScanFilesEx::TNTFSScanFile;

namespace {

constexpr int64_t kCluster = 512, kRecord = 1024, kPerChunk = 0x40000 / kRecord;
constexpr int64_t kRecords = kPerChunk * 9 + 37;   // ten chunks, the last of 37 records
constexpr int64_t kVolumeClusters = 16384;

void Put16(uint8_t* p, uint64_t v) { for (int k = 0; k < 2; ++k) p[k] = uint8_t(v >> (8 * k)); }
void Put32(uint8_t* p, uint64_t v) { for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k)); }
void Put64(uint8_t* p, uint64_t v) { for (int k = 0; k < 8; ++k) p[k] = uint8_t(v >> (8 * k)); }

// The fragments of the table in its order: clusters and where they lie (-1: sparse). The table's
// clusters are 2 per record; odd lengths split records between fragments.
struct TFragment { int64_t Clusters, Lcn; };
const TFragment kFragments[] = {
    {3, 100},       // record 0 whole, record 1 split
    {1, 9000},
    {508, 200},     // ends on the border of chunks 0 and 1
    {777, 5000},    // record 644 split
    {1, 4000},
    {64, -1},       // records 645 to 676 never written
    {1001, 12000},  // record 1177 split
    {2, 800},
    {1, 90},
    {1300, 14000},
    {1024, 2000},
};
constexpr int64_t kFirstSparse = 645, kLastSparse = 676;

std::string NameOf(int64_t record)
{
    char name[16];
    std::snprintf(name, sizeof(name), "f%05lld", static_cast<long long>(record));
    return name;
}
int64_t SizeOf(int64_t record) { return record % 97; }

// The update sequence over a record of 1 KiB: the last word of each stride kept in the array, the
// sequence number in its place.
void Protect(uint8_t* r)
{
    const uint16_t usn = 0x0203;
    Put16(r + 48, usn);
    for (int k = 1; k <= 2; ++k) {
        std::memcpy(r + 48 + 2 * k, r + k * 512 - 2, 2);
        Put16(r + k * 512 - 2, usn);
    }
}

// One FILE record of 1 KiB before its update sequence: a filler attribute, the $FILE_NAME (its name
// across byte 510, the last word of the first stride), a resident $DATA of Size bytes.
void WriteRecord(uint8_t* r, const std::string& name, int64_t size, bool folder)
{
    std::memset(r, 0, kRecord);
    std::memcpy(r, "FILE", 4);
    Put16(r + 4, 48);
    Put16(r + 6, 3);
    Put16(r + 16, 1);
    Put16(r + 20, 56);
    Put16(r + 22, folder ? 3 : 1);
    size_t at = 56;
    auto attribute = [&](uint32_t type, size_t valueLength) {
        uint8_t* a = r + at;
        const size_t length = (24 + valueLength + 7) / 8 * 8;
        Put32(a, type);
        Put32(a + 4, length);
        Put32(a + 16, valueLength);
        Put16(a + 20, 24);
        at += length;
        return a + 24;
    };
    attribute(0x40, 360 - 24);
    uint8_t* v = attribute(0x30, 66 + 2 * name.size());
    Put64(v, 5);   // the root
    v[64] = static_cast<uint8_t>(name.size());
    v[65] = 1;
    for (size_t k = 0; k < name.size(); ++k) Put16(v + 66 + 2 * k, static_cast<uint8_t>(name[k]));
    attribute(0x80, static_cast<size_t>(size));
    Put32(r + at, 0xFFFFFFFF);
    Put32(r + 24, at + 8);
    Put32(r + 28, kRecord);
}

// The volume: boot sector, the table in its fragments, record 0 naming them.
class TVolume {
public:
    TVolume() : bytes_(static_cast<size_t>(kVolumeClusters * kCluster), 0)
    {
        uint8_t* b = bytes_.data();
        std::memcpy(b + 3, "NTFS    ", 8);
        Put16(b + 11, 512);
        b[13] = 1;
        Put64(b + 40, kVolumeClusters);
        Put64(b + 48, kFragments[0].Lcn);
        Put64(b + 56, 50);
        b[64] = 0xF6;   // 1 KiB records
        b[68] = 1;
        for (int64_t n = 0; n < kRecords; ++n) {
            if (n >= kFirstSparse && n <= kLastSparse) continue;
            uint8_t r[kRecord];
            if (n == 0) WriteTableRecord(r);
            else if (n == 5) WriteRecord(r, ".", 0, true);
            else if (n <= 16) continue;   // metafiles left out: never used
            else WriteRecord(r, NameOf(n), SizeOf(n), false);
            Protect(r);
            for (int64_t k = 0; k < kRecord; k += kCluster) std::memcpy(b + ByteOf(n * kRecord + k), r + k, kCluster);
        }
    }
    // Where the byte of the table lies on the volume (-1: in the sparse fragment).
    static int64_t ByteOf(int64_t tableByte)
    {
        int64_t vcn = tableByte / kCluster;
        for (const TFragment& f : kFragments) {
            if (vcn < f.Clusters) return f.Lcn < 0 ? -1 : (f.Lcn + vcn) * kCluster + tableByte % kCluster;
            vcn -= f.Clusters;
        }
        return -1;
    }
    // The chunk that holds the volume's byte (-1: none).
    static int64_t ChunkOf(int64_t volumeByte)
    {
        int64_t vcn = 0;
        for (const TFragment& f : kFragments) {
            if (f.Lcn >= 0 && volumeByte >= f.Lcn * kCluster && volumeByte < (f.Lcn + f.Clusters) * kCluster)
                return ((vcn + volumeByte / kCluster - f.Lcn) * kCluster) / (kPerChunk * kRecord);
            vcn += f.Clusters;
        }
        return -1;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    void WriteTableRecord(uint8_t* r)
    {
        WriteRecord(r, "$MFT", 0, false);
        // The $DATA becomes the non-resident one of the table's fragments, then its $BITMAP.
        size_t at = 56 + 360 + (24 + 66 + 8 + 7) / 8 * 8;
        uint8_t* a = r + at;
        std::vector<uint8_t> runs;
        int64_t lcn = 0;
        for (const TFragment& f : kFragments) {
            auto bytesOf = [](int64_t v, bool isSigned) {
                uint8_t n = 1;
                while (isSigned ? (v >> (8 * n - 1)) != 0 && (v >> (8 * n - 1)) != -1 : (v >> (8 * n)) != 0) ++n;
                return n;
            };
            const uint8_t ln = bytesOf(f.Clusters, false), on = f.Lcn < 0 ? 0 : bytesOf(f.Lcn - lcn, true);
            runs.push_back(static_cast<uint8_t>(ln | (on << 4)));
            for (uint8_t k = 0; k < ln; ++k) runs.push_back(uint8_t(f.Clusters >> (8 * k)));
            for (uint8_t k = 0; k < on; ++k) runs.push_back(uint8_t((f.Lcn - lcn) >> (8 * k)));
            if (f.Lcn >= 0) lcn = f.Lcn;
        }
        runs.push_back(0);
        const size_t length = (64 + runs.size() + 7) / 8 * 8;
        std::memset(a, 0, length + 64);
        Put32(a, 0x80);
        Put32(a + 4, length);
        a[8] = 1;
        Put64(a + 24, kRecords * 2 - 1);
        Put16(a + 32, 64);
        Put64(a + 40, kRecords * kRecord);
        Put64(a + 48, kRecords * kRecord);
        Put64(a + 56, kRecords * kRecord);
        std::memcpy(a + 64, runs.data(), runs.size());
        uint8_t* m = a + length;
        const size_t bitmap = static_cast<size_t>((kRecords + 63) / 64 * 8);
        Put32(m, 0xB0);
        Put32(m + 4, (24 + bitmap + 7) / 8 * 8);
        Put32(m + 16, bitmap);
        Put16(m + 20, 24);
        std::memset(m + 24, 0xFF, bitmap);
        at = at + length + (24 + bitmap + 7) / 8 * 8;
        Put32(r + at, 0xFFFFFFFF);
        Put32(r + 24, at + 8);
    }
    std::vector<uint8_t> bytes_;
};

// A reader over the volume that notes every read of the table (the highest chunk asked for, the
// longest read) and fails the reads that touch the cluster FailAt.
class TNotingReader : public IVolumeReader {
public:
    struct TLog {
        int64_t HighestChunk = -1;
        DWORD LongestRead = 0;
        int64_t FailAt = -1;   // a cluster of the volume
    };
    TNotingReader(const TVolume& volume, std::shared_ptr<TLog> log) : volume_(volume), log_(std::move(log)) {}
    bool IsOpen() const override { return true; }
    int64_t Size() const override { return static_cast<int64_t>(volume_.Bytes().size()); }
    DWORD Read(void* buffer, DWORD count, int64_t offset) override
    {
        const int64_t size = Size();
        if (offset < 0 || offset >= size || count == 0) return 0;
        log_->LongestRead = std::max(log_->LongestRead, count);
        log_->HighestChunk = std::max(log_->HighestChunk, TVolume::ChunkOf(offset));
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(count, size - offset));
        const int64_t fail = log_->FailAt * kCluster;
        if (log_->FailAt >= 0 && fail < offset + n && fail + kCluster > offset) return 0;
        std::memcpy(buffer, volume_.Bytes().data() + offset, n);
        return n;
    }

private:
    const TVolume& volume_;
    std::shared_ptr<TLog> log_;
};

const TVolume& Volume()
{
    static const TVolume volume;
    return volume;
}

std::unique_ptr<TNTFSScanFile> Scanner(TDiskObject& disk, std::shared_ptr<TNotingReader::TLog> log)
{
    return TDiskScaner::Create<TNTFSScanFile>(&disk, std::make_unique<TNotingReader>(Volume(), std::move(log)));
}

// Record -> name and size, of the entries the scan listed.
std::map<int64_t, std::pair<std::wstring, int64_t>> Listed(const TNTFSScanFile& s)
{
    std::map<int64_t, std::pair<std::wstring, int64_t>> out;
    for (const TFileInfo* e : s.Items)
        if (e != s.RootItem) out[e->RecordNumber] = {std::wstring(e->Name), e->Size};
    return out;
}

std::map<int64_t, std::pair<std::wstring, int64_t>> Expected(int64_t below)
{
    std::map<int64_t, std::pair<std::wstring, int64_t>> out;
    for (int64_t n = 17; n < std::min(below, kRecords); ++n) {
        if (n >= kFirstSparse && n <= kLastSparse) continue;
        const std::string name = NameOf(n);
        out[n] = {std::wstring(name.begin(), name.end()), SizeOf(n)};
    }
    return out;
}

}  // namespace

// The fixture is what it says: record 1 and the records at the fragments' ends lie in two of them.
TEST(NtfsTableRead, TheVolumeSplitsRecordsBetweenFragments)
{
    for (int64_t record : {int64_t(1), int64_t(644), int64_t(1177)}) {
        SCOPED_TRACE(record);
        EXPECT_NE(TVolume::ByteOf(record * kRecord) + kCluster, TVolume::ByteOf(record * kRecord + kCluster));
    }
    EXPECT_EQ(TVolume::ByteOf(kFirstSparse * kRecord), -1);
    EXPECT_EQ(TVolume::ChunkOf(2000 * kCluster + 1023 * kCluster), 9);
}

// Every record of the ten chunks is listed once with its own name and size, whichever fragments and
// chunks it lies across; the sparse fragment's records and the unused metafiles are no entries and
// no damage; each record is handed over once, and no read is longer than 256 KiB.
TEST(NtfsTableRead, EachRecordOnceAcrossFragmentsAndChunks)
{
    TDiskObject disk(L'Q');
    auto log = std::make_shared<TNotingReader::TLog>();
    auto s = Scanner(disk, log);
    ASSERT_TRUE(s->Prepared_);
    std::map<int64_t, int> handed;
    std::vector<std::string> faults;
    s->OnRecord = [&](int64_t number, const uint8_t* r, size_t size, const NTFSScanFilesEx::TParsedRecord& p) {
        ++handed[number];
        const std::string name = number == 5 ? "." : NameOf(number);
        std::string got;
        for (unsigned k = 0; k < p.NameChars && p.NameAt + 2 * k < size; ++k) got += static_cast<char>(r[p.NameAt + 2 * k]);
        if (got != name) faults.push_back("record " + std::to_string(number) + " handed over as " + got);
    };
    s->Scan();
    EXPECT_EQ(s->Error, L"");
    EXPECT_EQ(s->Progress, 100);
    EXPECT_EQ(s->RecordCount, kRecords);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
    const auto listed = Listed(*s);
    const auto expected = Expected(kRecords);
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_TRUE(listed == expected);
    for (const auto& [number, times] : handed) EXPECT_EQ(times, 1) << number;
    EXPECT_EQ(handed.size(), expected.size() + 1);   // and the root
    ASSERT_NE(s->RootItem, nullptr);
    EXPECT_EQ(s->RootItem->RecordNumber, 5);
    for (const TFileInfo* e : s->Items) EXPECT_EQ(e->Path, L"Q:\\") << e->RecordNumber;
    EXPECT_LE(log->LongestRead, 0x40000u);
    EXPECT_EQ(log->HighestChunk, (kRecords - 1) / kPerChunk);
}

// A read that fails ends the scan with the records of the chunks before it, whichever fragment of
// its chunk it falls in and however far the worker has read past it; the scan says where.
TEST(NtfsTableRead, AFailedReadKeepsTheChunksBeforeIt)
{
    struct Case { const char* what; int64_t cluster; int64_t chunk; };
    const Case cases[] = {
        {"the first chunk, the fragment after record 0", 200 + 10, 0},
        {"chunk 2, its fourth fragment", 12000 + 5, 2},
        {"chunk 6, in the middle of its only fragment", 14000 + 800, 6},
        {"the short last chunk", 2000 + 1023, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(TVolume::ChunkOf(c.cluster * kCluster), c.chunk);
        TDiskObject disk(L'Q');
        auto log = std::make_shared<TNotingReader::TLog>();
        log->FailAt = c.cluster;
        auto s = Scanner(disk, log);
        s->Scan();
        EXPECT_EQ(s->Error, L"the master file table cannot be read past record " + std::to_wstring(c.chunk * kPerChunk));
        EXPECT_TRUE(Listed(*s) == Expected(c.chunk * kPerChunk));
        EXPECT_LT(s->Progress, 100);
    }
}

// A stop ends the scan with the records up to the one it came at, and the table is not read past
// that record's chunk.
TEST(NtfsTableRead, AStopEndsTheReading)
{
    for (int64_t stopAt : {int64_t(100), kPerChunk * 4 + 10, kRecords - 5}) {
        SCOPED_TRACE(stopAt);
        TDiskObject disk(L'Q');
        auto log = std::make_shared<TNotingReader::TLog>();
        auto s = Scanner(disk, log);
        s->OnRecord = [&](int64_t number, const uint8_t*, size_t, const NTFSScanFilesEx::TParsedRecord&) {
            if (number == stopAt) s->Stop();
        };
        s->Scan();
        EXPECT_EQ(s->Error, L"");
        EXPECT_EQ(log->HighestChunk, stopAt / kPerChunk);
        EXPECT_TRUE(Listed(*s) == Expected(stopAt + 1));
    }
}
