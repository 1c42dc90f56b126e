// The NTFS and FAT scanners over the images of make-images.sh, judged by what Sleuth Kit read from
// the same images (NAME.expected beside each image), over damaged copies, and over small structures
// built here byte by byte.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "system/DiskScaner.h"
#include "system/FatScaner.h"
#include "system/FolderWalkScaner.h"
#include "system/NTFSScanFilesEx.h"
#include "system/uFastFindHelper.h"
#include "tests/support/TestSupport.h"

using namespace DiskScaner;
using NTFSScanFilesEx::TNTFSScanFile;

namespace {

const std::wstring kImages = L"C:\\tests\\images\\";

std::string Narrow(const std::wstring& w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& s)
{
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

// What Sleuth Kit found on one image.
struct TOracle {
    bool Loaded = false;
    bool Unfilled = false;
    std::map<int64_t, std::set<std::wstring>> Names;   // record -> every path of it
    std::map<int64_t, int64_t> Sizes;                  // files: record -> size
    std::set<int64_t> Folders;
    std::multiset<std::pair<std::wstring, int64_t>> Files;   // path and size (FAT: no records)
    std::multiset<std::wstring> FolderPaths;
    int Deleted = -1;
};

TOracle LoadOracle(const std::wstring& image)
{
    TOracle o;
    std::wstring name = kImages + image.substr(0, image.size() - 4) + L".expected";
    std::ifstream in(Narrow(name));
    if (!in) return o;
    o.Loaded = true;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "# unfilled") o.Unfilled = true;
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
        if (f.size() == 2 && f[0] == "X") o.Deleted = std::stoi(f[1]);
        if (f.size() == 3 && f[0] == "D") {
            int64_t rec = std::stoll(f[1]);
            o.Names[rec].insert(Wide(f[2]));
            o.Folders.insert(rec);
            o.FolderPaths.insert(Wide(f[2]));
        }
        if (f.size() == 4 && f[0] == "F") {
            int64_t rec = std::stoll(f[1]);
            o.Names[rec].insert(Wide(f[3]));
            o.Sizes[rec] = std::stoll(f[2]);
            o.Files.insert({Wide(f[3]), std::stoll(f[2])});
        }
    }
    return o;
}

// The path of an entry relative to the root, in the oracle's form (a/b/c).
std::wstring Relative(const TFileInfo* e)
{
    std::wstring full = e->FullPath();
    if (full.size() < 3 || full.compare(0, 3, L"Q:\\") != 0) return L"<" + full + L">";
    full = full.substr(3);
    std::replace(full.begin(), full.end(), L'\\', L'/');
    return full;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

template <class T>
std::unique_ptr<T> ScanImage(TDiskObject& disk, const std::wstring& image)
{
    auto s = TDiskScaner::Create<T>(&disk, OpenVolumeReader(kImages + image));
    s->Scan();
    return s;
}

// The in-use NTFS entries of the scan outside the metafiles, by record.
std::map<int64_t, const TFileInfo*> UserEntries(const TNTFSScanFile& s)
{
    std::map<int64_t, const TFileInfo*> out;
    for (const TFileInfo* e : s.Items)
        if (e->InUse && !e->IsSystem && e != s.RootItem) out[e->RecordNumber] = e;
    return out;
}

void ExpectNtfsMatches(const TNTFSScanFile& s, const TOracle& o)
{
    auto found = UserEntries(s);
    std::set<int64_t> records, expected;
    for (auto& [rec, e] : found) records.insert(rec);
    for (auto& [rec, names] : o.Names) expected.insert(rec);
    EXPECT_EQ(records, expected);
    for (auto& [rec, e] : found) {
        auto names = o.Names.find(rec);
        if (names == o.Names.end()) {
            ADD_FAILURE() << "the scanner lists a record the oracle does not: " << Narrow(Relative(e));
            continue;
        }
        SCOPED_TRACE(Narrow(Relative(e)));
        // A hard-linked file is one record with several paths: the scanner gives one of them whole.
        EXPECT_EQ(names->second.count(Relative(e)), 1u);
        EXPECT_EQ(e->IsDirectory, o.Folders.count(rec) == 1);
        if (!e->IsDirectory) {
            EXPECT_EQ(e->Size, o.Sizes.at(rec));
        }
    }
    EXPECT_EQ(s.DeletedCount, o.Deleted);
}

template <class T>
void ExpectFatMatches(const T& s, const TOracle& o)
{
    std::multiset<std::pair<std::wstring, int64_t>> files;
    std::multiset<std::wstring> folders;
    for (const TFileInfo* e : s.Items) files.insert({Relative(e), e->Size});
    for (const TFileInfo* e : s.Directories) folders.insert(Relative(e));
    EXPECT_EQ(files, o.Files);
    EXPECT_EQ(folders, o.FolderPaths);
    EXPECT_EQ(s.DeletedCount, o.Deleted);
}

}  // namespace

// Every image: the same paths, sizes and deleted-entry count as Sleuth Kit.
TEST(VolumeScanners, ListWhatSleuthKitLists)
{
    TDiskObject disk(L'Q');
    struct Case { const wchar_t* image; int kind; };
    const Case cases[] = {
        {L"fat12.img", fskFat12}, {L"fat16.img", fskFat16}, {L"fat16-4k.img", fskFat16},
        {L"fat32.img", fskFat32}, {L"fat32-fat1.img", fskFat32}, {L"ntfs512.img", fskNtfs},
        {L"ntfs4k.img", fskNtfs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.image));
        TOracle o = LoadOracle(c.image);
        ASSERT_TRUE(o.Loaded) << "make-images.sh wrote no listing";
        ASSERT_GE(o.Deleted, 0);
        if (o.Unfilled) std::printf("%s could not be filled (no FUSE): only its metafiles are compared\n",
                                    Narrow(c.image).c_str());
        else ASSERT_GT(o.Files.size(), 50u);
        switch (c.kind) {
        case fskFat12: {
            auto s = ScanImage<FatScaner::TFat12Scaner>(disk, c.image);
            EXPECT_EQ(s->Error, L"");
            ExpectFatMatches(*s, o);
            break;
        }
        case fskFat16: {
            auto s = ScanImage<FatScaner::TFat16Scaner>(disk, c.image);
            EXPECT_EQ(s->Error, L"");
            ExpectFatMatches(*s, o);
            break;
        }
        case fskFat32: {
            auto s = ScanImage<FatScaner::TFat32Scaner>(disk, c.image);
            EXPECT_EQ(s->Error, L"");
            ExpectFatMatches(*s, o);
            break;
        }
        default: {
            auto s = ScanImage<TNTFSScanFile>(disk, c.image);
            EXPECT_EQ(s->Error, L"");
            EXPECT_EQ(s->Progress, 100);
            ASSERT_NE(s->RootItem, nullptr);
            EXPECT_EQ(s->RootItem->Path, L"Q:");
            ExpectNtfsMatches(*s, o);
        }
        }
    }
}

// What the oracle comparison does not show on its own: the name that NTFS keeps beside a stream,
// the metafiles, and a scanner handed a volume of another width.
TEST(VolumeScanners, NtfsEntriesKeepTheirOwnNameAndSize)
{
    TDiskObject disk(L'Q');
    auto s = ScanImage<TNTFSScanFile>(disk, L"ntfs512.img");
    if (Exists(kImages + L"ntfs512.unfilled")) GTEST_SKIP() << "ntfs-3g could not fill the image";
    std::map<std::wstring, const TFileInfo*> byPath;
    for (const TFileInfo* e : s->Items) byPath[e->FullPath()] = e;
    // Two named streams after the unnamed one: still the file's own name and the size of its data.
    ASSERT_EQ(byPath.count(L"Q:\\Docs\\streams.txt"), 1u);
    EXPECT_EQ(byPath[L"Q:\\Docs\\streams.txt"]->Size, 5);
    // A sparse file of 50 MB on a 96 MB volume allocates next to nothing.
    ASSERT_EQ(byPath.count(L"Q:\\sparse.bin"), 1u);
    EXPECT_EQ(byPath[L"Q:\\sparse.bin"]->Size, 50 * 1024 * 1024);
    // Records 1 to 16 are never listed; those under $Extend are, marked as system entries.
    bool sawExtend = false;
    for (const TFileInfo* e : s->Items) {
        EXPECT_TRUE(e->RecordNumber > 16 || e->RecordNumber == 5) << Narrow(std::wstring(e->Name));
        if (e->Path.rfind(L"Q:\\$Extend", 0) == 0) {
            sawExtend = true;
            EXPECT_TRUE(e->IsSystem) << Narrow(std::wstring(e->Name));
        }
    }
    EXPECT_TRUE(sawExtend);
    std::wstring path;
    s->GetItemPath(const_cast<TFileInfo*>(byPath[L"Q:\\Docs\\streams.txt"]), path);
    EXPECT_EQ(path, L"Q:\\Docs\\");

    // A FAT scanner of the wrong width refuses the volume instead of misreading it.
    auto wrong = ScanImage<FatScaner::TFat12Scaner>(disk, L"fat16.img");
    EXPECT_NE(wrong->Error, L"");
    EXPECT_EQ(wrong->GetItemCount(), 0);
    auto ntfsAsFat = ScanImage<FatScaner::TFat32Scaner>(disk, L"ntfs512.img");
    EXPECT_EQ(ntfsAsFat->GetItemCount(), 0);
}

// A second scan by the same scanner refills the records and their texts: the same listing, each
// entry still naming itself.
TEST(VolumeScanners, RescanGivesTheSameListing)
{
    TDiskObject disk(L'Q');
    auto s = ScanImage<TNTFSScanFile>(disk, L"ntfs512.img");
    if (Exists(kImages + L"ntfs512.unfilled")) GTEST_SKIP() << "ntfs-3g could not fill the image";
    auto listing = [&] {
        std::set<std::pair<std::wstring, std::wstring>> out;
        for (const TFileInfo* e : s->Items) out.insert({std::wstring(e->Name), e->FullPath()});
        return out;
    };
    const auto first = listing();
    ASSERT_GT(first.size(), 5u);
    s->Scan();
    EXPECT_EQ(listing(), first);
    for (const auto& [name, full] : first) {
        if (full.size() < name.size()) continue;   // a folder's path may end otherwise (the root)
        EXPECT_EQ(full.substr(full.size() - name.size()), name) << Narrow(full);
    }
}

namespace {

// The image, except that every read reaching past byte Limit fails.
class TCutReader : public IVolumeReader {
public:
    TCutReader(std::unique_ptr<IVolumeReader> inner, int64_t limit) : inner_(std::move(inner)), limit_(limit) {}
    bool IsOpen() const override { return inner_->IsOpen(); }
    DWORD Read(void* buffer, DWORD count, int64_t offset) override
    {
        return offset + static_cast<int64_t>(count) > limit_ ? 0 : inner_->Read(buffer, count, offset);
    }
    int64_t Size() const override { return inner_->Size(); }
private:
    std::unique_ptr<IVolumeReader> inner_;
    int64_t limit_;
};

}  // namespace

// A read of the table that fails ends the scan with the entries of the records before it, and says
// where; a scan stopped from inside ends at once with what it had.
TEST(VolumeScanners, NtfsScanKeepsTheRecordsBeforeAFailedReadOrAStop)
{
    TDiskObject disk(L'Q');
    // The image of 4096-byte records: its table takes several reads.
    auto whole = ScanImage<TNTFSScanFile>(disk, L"ntfs4k.img");
    if (Exists(kImages + L"ntfs4k.unfilled")) GTEST_SKIP() << "ntfs-3g could not fill the image";
    ASSERT_EQ(whole->Error, L"");
    ASSERT_EQ(whole->MftSummary.DataRuns.size(), 1u);   // one run: a record's byte is easy to find
    const int64_t recordSize = whole->Reader->RecordSize, cluster = whole->ClusterSize;
    const int64_t tableAt = whole->MftSummary.DataRuns[0].Lcn * cluster;
    // The reads of the table are of 256 KiB: the one that starts at record Cut fails.
    const int64_t perRead = 0x40000 / recordSize;
    ASSERT_GT(whole->RecordCount, perRead) << "the table fits one read";
    const int64_t cut = (whole->RecordCount - 1) / perRead * perRead;
    auto listed = [](const TNTFSScanFile& s, int64_t below) {
        std::set<int64_t> out;
        for (const TFileInfo* e : s.Items)
            if (e->RecordNumber < below) out.insert(e->RecordNumber);
        return out;
    };
    auto s = TDiskScaner::Create<TNTFSScanFile>(
        &disk, std::make_unique<TCutReader>(OpenVolumeReader(kImages + L"ntfs4k.img"), tableAt + cut * recordSize + 1));
    s->Scan();
    EXPECT_EQ(s->Error, L"the master file table cannot be read past record " + std::to_wstring(cut));
    EXPECT_EQ(listed(*s, INT64_MAX), listed(*whole, cut));
    EXPECT_FALSE(listed(*whole, cut).empty());
    EXPECT_LT(s->Progress, 100);

    // Stopped from the tenth record on: nothing after it becomes an entry.
    auto stopped = TDiskScaner::Create<TNTFSScanFile>(&disk, OpenVolumeReader(kImages + L"ntfs4k.img"));
    int64_t last = -1, calls = 0;
    stopped->OnRecord = [&](int64_t number, const uint8_t*, size_t, const NTFSScanFilesEx::TParsedRecord&) {
        last = number;
        if (++calls == 10) stopped->Stop();
    };
    stopped->Scan();
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(stopped->Error, L"");
    EXPECT_TRUE(listed(*stopped, INT64_MAX) == listed(*whole, last + 1));
}

// The folder walk gives the same records as the volume scanners: a file's folder with its
// backslash, a folder's own path, each name once; a second walk gives the same.
TEST(VolumeScanners, FolderWalkListsItsFolderAsTheVolumeScannersDo)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.File(L"sub\\deeper").c_str(), nullptr));
    dir.WriteFile(L"a.txt", 3);
    dir.WriteFile(L"sub\\b.txt", 5);
    dir.WriteFile(L"sub\\deeper\\c.txt", 7);
    TDiskObject disk(L'C');
    auto s = FolderWalkScaner::CreateFolderWalk(&disk);
    s->Root = dir.Path() + L"\\";
    const std::wstring root = s->Root;
    // The folder each entry lies in (with its backslash), its name, whether it is a folder, its size.
    using TRow = std::tuple<std::wstring, std::wstring, bool, int64_t>;
    const std::set<TRow> expected = {
        {root, L"a.txt", false, 3},
        {root, L"sub", true, 0},
        {root + L"sub\\", L"b.txt", false, 5},
        {root + L"sub\\", L"deeper", true, 0},
        {root + L"sub\\deeper\\", L"c.txt", false, 7},
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        s->Scan();
        EXPECT_EQ(s->Error, L"");
        std::set<TRow> rows;
        for (const TFileInfo* e : s->Items) {
            const std::wstring full = e->FullPath();
            ASSERT_TRUE(full.ends_with(L"\\" + std::wstring(e->Name))) << Narrow(full);
            rows.insert({full.substr(0, full.size() - e->Name.size()), std::wstring(e->Name), e->IsDirectory, e->Size});
            if (!e->IsDirectory) EXPECT_EQ(e->Path.back(), L'\\');
        }
        EXPECT_EQ(rows, expected);
    }
}

// The text of a scan: many texts over several blocks and one longer than a block, each kept whole
// and followed by a nul until the pool is cleared.
TEST(ScanTexts, PoolKeepsEveryTextWholeAcrossBlocks)
{
    NewDefines::TTextPool pool;
    std::vector<std::pair<std::wstring, std::wstring_view>> kept;
    for (int k = 0; k < 40000; ++k) {
        std::wstring text = L"folder" + std::to_wstring(k) + L"\\file_" + std::to_wstring(k * 7) + L".txt";
        kept.push_back({text, pool.Add(text)});
        if (k == 20000) {
            const std::wstring big(200000, L'x');
            kept.push_back({big, pool.Add(big)});
        }
    }
    kept.push_back({L"", pool.Add(L"")});
    kept.push_back({L"Q:\\a\\b", pool.Join({L"Q:", L"\\", L"", L"a\\b"})});
    for (const auto& [text, view] : kept) {
        ASSERT_EQ(std::wstring(view), text);
        ASSERT_EQ(view.data()[view.size()], L'\0');
    }
    EXPECT_GE(pool.Used(), 200000u);
    pool.Clear();
    EXPECT_EQ(pool.Used(), 0u);
    EXPECT_EQ(pool.Add(L"again"), L"again");
}

// Damaged copies: the scan ends with an error, without a crash, and keeps what is sound.
TEST(VolumeScanners, DamagedImagesEndWithAnError)
{
    TDiskObject disk(L'Q');
    if (Exists(kImages + L"ntfs512.unfilled")) {
        std::printf("the NTFS images could not be filled: their damaged copies were not made\n");
    } else {
        auto paths = [](const TDiskScaner& s) {
            std::set<std::wstring> out;
            for (const TFileInfo* e : s.Items)
                if (e->InUse) out.insert(Relative(e));
            return out;
        };
        auto fixup = ScanImage<TNTFSScanFile>(disk, L"ntfs-badfixup.img");
        EXPECT_NE(fixup->Error, L"");
        auto fixupPaths = paths(*fixup);
        EXPECT_EQ(fixupPaths.count(L"Docs/fixup-victim.txt"), 0u);
        EXPECT_EQ(fixupPaths.count(L"Docs/big.bin"), 1u);

        auto loop = ScanImage<TNTFSScanFile>(disk, L"ntfs-loop.img");
        EXPECT_NE(loop->Error.find(L"loop"), std::wstring::npos) << Narrow(loop->Error);
        auto loopPaths = paths(*loop);
        for (const std::wstring& p : loopPaths) EXPECT_EQ(p.find(L"loop"), std::wstring::npos) << Narrow(p);
        EXPECT_EQ(loopPaths.count(L"Docs/big.bin"), 1u);
        std::wstring path = L"unchanged";
        for (const TFileInfo* e : loop->Items)
            if (e->Name == L"inside.txt") loop->GetItemPath(const_cast<TFileInfo*>(e), path);
        EXPECT_EQ(path, L"");

        auto cut = ScanImage<TNTFSScanFile>(disk, L"ntfs-cut.img");
        EXPECT_NE(cut->Error, L"");
    }
    auto fatLoop = ScanImage<FatScaner::TFat16Scaner>(disk, L"fat-loop.img");
    EXPECT_NE(fatLoop->Error.find(L"loops"), std::wstring::npos) << Narrow(fatLoop->Error);
    // The folder's clusters are read once each: no file is listed twice.
    std::multiset<std::wstring> names;
    for (const TFileInfo* e : fatLoop->Items) names.insert(Relative(e));
    for (const std::wstring& n : names) EXPECT_EQ(names.count(n), 1u) << Narrow(n);
    EXPECT_EQ(names.count(L"Docs/Reports/a long file name number 60.log"), 1u);

    auto fatCut = ScanImage<FatScaner::TFat16Scaner>(disk, L"fat-cut.img");
    EXPECT_NE(fatCut->Error, L"");
}

// --- Structures built byte by byte ----------------------------------------------------------------

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}

// A FILE record of Size bytes with the update sequence array at offset 48 and every stride ending
// in the sequence number 0x0007 (the original words 0xAA00 + k kept in the array).
std::vector<uint8_t> FileRecord(size_t size)
{
    std::vector<uint8_t> r(size, 0);
    std::memcpy(r.data(), "FILE", 4);
    size_t count = size / 512 + 1;
    Put16(r, 4, 48);
    Put16(r, 6, static_cast<uint32_t>(count));
    Put16(r, 48, 7);
    for (size_t k = 1; k < count; ++k) {
        Put16(r, 48 + 2 * k, 0xAA00 + static_cast<uint32_t>(k));
        Put16(r, k * 512 - 2, 7);
    }
    return r;
}

}  // namespace

// The sequence protects every 512 bytes whatever the sector size: a 4096-byte record (a volume of
// 4096-byte sectors) has nine words, not two.
TEST(NtfsRecords, UpdateSequenceEvery512Bytes)
{
    for (size_t size : {size_t(1024), size_t(4096)}) {
        SCOPED_TRACE(size);
        auto r = FileRecord(size);
        ASSERT_TRUE(NTFSScanFilesEx::ApplyFixup(r.data(), r.size()));
        for (size_t k = 1; k <= size / 512; ++k) EXPECT_EQ(r[k * 512 - 2] | (r[k * 512 - 1] << 8), 0xAA00 + int(k));
    }
    struct Case { const char* what; size_t size; size_t at; uint16_t value; };
    const Case cases[] = {
        {"a stride does not end with the sequence number", 4096, 7 * 512 - 2, 8},
        {"count too small for the record", 4096, 6, 3},
        {"array past the end", 1024, 4, 1020},
        {"array over a protected word", 1024, 4, 508},
        {"no signature", 1024, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = FileRecord(c.size);
        Put16(r, c.at, c.value);
        EXPECT_FALSE(NTFSScanFilesEx::ApplyFixup(r.data(), r.size()));
    }
    auto shortRecord = FileRecord(1024);
    EXPECT_FALSE(NTFSScanFilesEx::ApplyFixup(shortRecord.data(), 300));
}

// The record's sequence number is kept: with the record number it makes the file reference that a
// handle on the file reads as its ID, so a file made later in the same freed record is another file.
TEST(NtfsRecords, TheSequenceNumberIsKeptForTheFileReference)
{
    for (uint16_t sequence : {uint16_t(1), uint16_t(0x1234), uint16_t(0xFFFF)}) {
        SCOPED_TRACE(sequence);
        auto r = FileRecord(1024);
        Put16(r, 16, sequence);
        Put16(r, 20, 56);   // the first attribute
        Put16(r, 22, 1);    // in use
        Put16(r, 24, 64);   // bytes in use
        Put16(r, 56, 0xFFFF);
        Put16(r, 58, 0xFFFF);   // the end marker
        ASSERT_TRUE(NTFSScanFilesEx::ApplyFixup(r.data(), r.size()));
        const NTFSScanFilesEx::TParsedRecord p = NTFSScanFilesEx::ParseRecord(r.data(), r.size(), 77);
        ASSERT_TRUE(p.Valid);
        EXPECT_EQ(p.Sequence, sequence);
        NewDefines::TFileInfo e;
        e.RecordNumber = 77;
        e.Sequence = p.Sequence;
        const uint64_t reference = uFastFindHelper::NtfsFileReference(e);
        EXPECT_EQ(reference, 77ull | (uint64_t(sequence) << 48));
        // The same record reused by a later file: its reference differs, and the identity says so.
        FileSystemSeam::TFileIdentity seen;
        seen.FileId = reference;
        seen.FileIdBits = 64;
        FileSystemSeam::TObjectFacts reused{};
        reused.FileId = 77ull | (uint64_t(uint16_t(sequence + 1)) << 48);
        EXPECT_FALSE(FileSystemSeam::SameObject(reused, seen));
        reused.FileId = reference;
        EXPECT_TRUE(FileSystemSeam::SameObject(reused, seen));
    }
}

TEST(NtfsRecords, RunListsWithOversizeOrBrokenFields)
{
    using NTFSScanFilesEx::TRunList;
    struct Case { const char* what; std::vector<uint8_t> bytes; bool ok; size_t runs; int64_t clusters; };
    const Case cases[] = {
        {"two runs, the second backwards", {0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x00}, true, 2, 24},
        {"a sparse run", {0x21, 0x10, 0x00, 0x01, 0x01, 0x20, 0x11, 0x04, 0x10, 0x00}, true, 3, 20},
        {"a nine-byte length field", {0x19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, false, 0, 0},
        {"a nine-byte offset field", {0x91, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x00}, false, 0, 0},
        {"a field past the end", {0x21, 0x10, 0x00, 0x01, 0x44, 0x01}, false, 1, 16},
        {"a run before cluster 0", {0x11, 0x10, 0x05, 0x11, 0x01, 0xF0, 0x00}, false, 1, 16},
        {"no end byte", {0x11, 0x10, 0x05}, false, 1, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRunList runs;
        int64_t clusters = 0;
        EXPECT_EQ(NTFSScanFilesEx::DecodeRuns(c.bytes.data(), c.bytes.size(), 0, runs, &clusters), c.ok);
        EXPECT_EQ(runs.size(), c.runs);
        EXPECT_EQ(clusters, c.clusters);
    }
    TRunList runs;
    const uint8_t list[] = {0x21, 0x10, 0x00, 0x01, 0x00};
    ASSERT_TRUE(NTFSScanFilesEx::DecodeRuns(list, sizeof(list), 0, runs));
    EXPECT_EQ(runs[0].Lcn, 0x100);
    EXPECT_EQ(runs[0].EndVcn, 0x10);
    // A continuation is appended only where the list ends.
    const uint8_t more[] = {0x11, 0x04, 0x10, 0x00};
    EXPECT_TRUE(NTFSScanFilesEx::DecodeRuns(more, sizeof(more), 0x20, runs));
    EXPECT_EQ(runs.size(), 1u);
    EXPECT_TRUE(NTFSScanFilesEx::DecodeRuns(more, sizeof(more), 0x10, runs));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].Lcn, 0x110);
}

namespace {

// A FAT12 volume of 512-byte sectors and clusters: one reserved sector, one FAT of two sectors, a
// root of 16 entries, 400 clusters. Its folder FOLDER runs over clusters 340, 341 and 100: the FAT
// entry of 341 straddles the first FAT sector's end, and a long name starts at the end of cluster
// 341 and ends in cluster 100.
std::string Fat12Fixture()
{
    const size_t sector = 512, fatAt = 512, rootAt = 3 * 512, dataAt = 4 * 512;
    std::vector<uint8_t> v(dataAt + 400 * sector, 0);
    std::memcpy(&v[3], "MSWIN4.1", 8);
    Put16(v, 11, 512);
    v[13] = 1;
    Put16(v, 14, 1);
    v[16] = 1;
    Put16(v, 17, 16);
    Put16(v, 19, static_cast<uint32_t>(v.size() / sector));
    Put16(v, 22, 2);
    v[510] = 0x55, v[511] = 0xAA;
    auto setFat = [&](uint32_t n, uint32_t value) {
        size_t at = fatAt + n + n / 2;
        uint32_t word = v[at] | (v[at + 1] << 8);
        word = (n & 1) ? (word & 0x000F) | (value << 4) : (word & 0xF000) | value;
        Put16(v, at, word);
    };
    setFat(0, 0xFF8), setFat(1, 0xFFF);
    setFat(340, 341), setFat(341, 100), setFat(100, 0xFFF);
    auto entry = [&](size_t at, const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size) {
        std::memcpy(&v[at], name11, 11);
        v[at + 11] = attributes;
        Put16(v, at + 26, cluster);
        v[at + 28] = size & 0xFF;
        v[at + 29] = (size >> 8) & 0xFF;
    };
    auto cluster = [&](uint32_t n) { return dataAt + (n - 2) * sector; };
    entry(rootAt, "FOLDER     ", 0x10, 340, 0);
    entry(rootAt + 32, "CORVTEST   ", 0x08, 0, 0);   // the volume label is no file
    for (int k = 0; k < 16; ++k) entry(cluster(340) + 32 * k, "FILLER  TXT", 0x20, 0, 0), v[cluster(340) + 32 * k + 6] = 'A' + k;
    for (int k = 0; k < 15; ++k) entry(cluster(341) + 32 * k, "MIDDLE  TXT", 0x20, 0, 0), v[cluster(341) + 32 * k + 6] = 'A' + k;
    // "crossing.txt" in one long-name entry at the end of 341, its short entry first in 100.
    const char* shortName = "CROSSI~1TXT";
    uint8_t sum = 0;
    for (int k = 0; k < 11; ++k) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[k]);
    size_t lfn = cluster(341) + 15 * 32;
    v[lfn] = 0x41;
    v[lfn + 11] = 0x0F;
    v[lfn + 13] = sum;
    const char* longName = "crossing.txt";
    const int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int k = 0; k < 13; ++k) Put16(v, lfn + offsets[k], k < 12 ? longName[k] : 0);
    entry(cluster(100), shortName, 0x20, 0, 0);
    entry(cluster(100) + 32, "LAST    TXT", 0x20, 0, 0);
    v[cluster(100) + 64] = 0xE5;   // a deleted entry
    std::memcpy(&v[cluster(100) + 65], "ONE    TXT", 10);
    return std::string(v.begin(), v.end());
}

}  // namespace

TEST(FatScanner, EntriesAcrossSectorsAndClustersOfAFolder)
{
    testsupport::TempDir dir;
    std::wstring image = dir.WriteBytes(L"fat12.img", Fat12Fixture());
    TDiskObject disk(L'Q');
    auto s = TDiskScaner::Create<FatScaner::TFat12Scaner>(&disk, OpenVolumeReader(image));
    s->Scan();
    EXPECT_EQ(s->Error, L"");
    std::set<std::wstring> names;
    for (const TFileInfo* e : s->Items) {
        names.insert(std::wstring(e->Name));
        EXPECT_EQ(e->Path, L"Q:\\FOLDER\\");
    }
    EXPECT_EQ(s->GetItemCount(), 16 + 15 + 2);
    EXPECT_EQ(names.count(L"FILLERA.TXT"), 1u);
    EXPECT_EQ(names.count(L"MIDDLEA.TXT"), 1u);
    EXPECT_EQ(names.count(L"crossing.txt"), 1u);
    EXPECT_EQ(names.count(L"LAST.TXT"), 1u);
    EXPECT_EQ(s->DeletedCount, 1);
    EXPECT_EQ(s->DeletedByFolder, (std::map<std::wstring, int>{{L"Q:\\FOLDER", 1}}));
    EXPECT_EQ(s->NextCluster(341), 100u);
    EXPECT_EQ(s->NextCluster(340), 341u);
}

// Deleted entries hold their long-name pieces as well: every slot they keep is counted, so that a
// wipe knows how many slots must be reused.
TEST(FatScanner, DeletedSlotsCountTheLongNamePieces)
{
    std::vector<uint8_t> bytes(32 * 8, 0);
    auto slot = [&](int k, const char* name, uint8_t attributes) {
        std::memcpy(&bytes[32 * k], name, 11);
        bytes[32 * k + 11] = attributes;
    };
    slot(0, "KEEP    TXT", 0x20);
    slot(1, "\xE5" "B         ", 0x0F);   // two pieces of a deleted long name
    slot(2, "\xE5" "A         ", 0x0F);
    slot(3, "\xE5" "ONGNA~1TXT", 0x20);
    slot(4, "\xE5" "HORT   TXT", 0x20);
    slot(5, "LAST    TXT", 0x20);
    int slots = -1;
    const auto entries = FatScaner::ParseDirectory(bytes.data(), bytes.size(), 100, false, &slots);
    EXPECT_EQ(slots, 4);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.Deleted; }), 2);
    EXPECT_EQ(entries.size(), 4u);
}
