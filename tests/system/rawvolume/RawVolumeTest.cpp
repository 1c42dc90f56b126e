// The raw volume reader over images that the Debian tools formatted before the test run
// (tests/system/rawvolume/make-images.sh writes them to C:\tests\images), and over boot sectors
// built here byte by byte.
#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <vector>

#include "system/DiskScaner.h"
#include "system/Utils.h"
#include "tests/support/TestSupport.h"

using namespace DiskScaner;

namespace {

// The trailing backslash lets the tests append a bare file name.
const std::wstring kImages = L"C:\\tests\\images\\";

// Cuts each wide character down to a char, so it suits ASCII text only, such as the literals the
// tests pass for trace messages.
std::string Narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

// True for a folder as well as a file; any failure to read the attributes counts as absent.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing image is recorded as a failure but the path is still returned, because ADD_FAILURE
// does not leave the function; the test then goes on to meet a reader that is not open.
std::wstring Image(const std::wstring& name)
{
    std::wstring path = kImages + name;
    if (!FileExists(path)) ADD_FAILURE() << "missing test image (made by make-images.sh)";
    return path;
}

// A FAT boot sector of 512-byte sectors, one sector per cluster, one reserved sector, two FATs of
// FatSectors and 512 root entries (32 sectors), with the given number of data clusters.
std::vector<uint8_t> FatSector(uint32_t clusters, uint16_t fatSectors = 256)
{
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "MSWIN4.1", 8);
    // Stores the low byte first, as the boot sector's fields need, whatever the byte order of the
    // machine.
    auto put16 = [&](size_t at, uint32_t v) { s[at] = v & 0xFF; s[at + 1] = (v >> 8) & 0xFF; };
    put16(11, 512);
    s[13] = 1;
    put16(14, 1);
    s[16] = 2;
    put16(17, 512);
    // With the default 256 sectors per FAT the overhead is 1 + 512 + 32 = 545 sectors, so 5000
    // clusters make a total of 5545. A parser has to take the same 545 off again to arrive at the
    // cluster count.
    uint32_t total = 1 + 2u * fatSectors + 32 + clusters;
    // A total that fits 16 bits goes to offset 19; a larger one goes to offset 32 and leaves
    // offset 19 zero. 4085 clusters (4630 sectors) still use the short field, while 65524 clusters
    // (66069 sectors) need the long one.
    if (total < 0x10000) put16(19, total);
    else { put16(32, total & 0xFFFF); put16(34, total >> 16); }
    put16(22, fatSectors);
    s[510] = 0x55; s[511] = 0xAA;
    return s;
}

// The last two sizes are stored as powers of two: 1 << 9 is 512 bytes per sector and 512 << 3 is
// 4096 bytes per cluster. The 2032 clusters take 16256 of the 16384 sectors, so the counts agree
// with each other. The bytes where FAT keeps its sector size stay zero.
std::vector<uint8_t> ExFatSector()
{
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "EXFAT   ", 8);
    s[72] = 0x00; s[73] = 0x40;   // 16384 sectors
    s[92] = 0xF0; s[93] = 0x07;   // 2032 clusters
    s[108] = 9;                   // 512-byte sectors
    s[109] = 3;                   // 8 sectors per cluster
    s[510] = 0x55; s[511] = 0xAA;
    return s;
}

// Maps drive letters to image files and records every privilege asked for, for one test.
class SeamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda reads grant at the moment of each request, so a test may change it after
        // SetUp. It holds a pointer to this fixture and must not stay installed once the fixture
        // is gone.
        SetPrivilegeRequest([this](const std::wstring& name) {
            asked.push_back(name);
            return grant;
        });
    }
    void TearDown() override
    {
        // Both hooks live outside the fixture; left in place, they would carry into the next test,
        // and the privilege hook would write to a destroyed object.
        SetVolumeOpener(nullptr);
        SetPrivilegeRequest(nullptr);
    }
    void MapDrive(wchar_t letter, const std::wstring& image)
    {
        // The letter and path are captured by value because the hook runs after MapDrive has
        // returned. Letters are compared exactly, case included. Another letter yields a null
        // pointer, whereas a missing image yields a reader that is not open.
        SetVolumeOpener([letter, image](wchar_t drive) -> std::unique_ptr<IVolumeReader> {
            if (drive != letter) return nullptr;
            return OpenVolumeReader(image);
        });
    }
    // Kept in the order of the requests, repeats included; a test that checks several drives
    // clears it in between.
    std::vector<std::wstring> asked;
    bool grant = true;
};

}  // namespace

// Each image was formatted with a known file system, sector and cluster size.
TEST(RawVolumeImages, BootSectorGivesWhatTheToolsMade)
{
    // Sector and cluster are both in bytes. For exFAT the expected kind is fskNone, and the
    // separate flag tells it from an unknown volume.
    struct Case { const wchar_t* image; int kind; DWORD sector; DWORD cluster; bool exFat; };
    const Case cases[] = {
        {L"fat12.img", fskFat12, 512, 2048, false},
        {L"fat16.img", fskFat16, 512, 1024, false},
        {L"fat16-4k.img", fskFat16, 4096, 4096, false},
        {L"fat32.img", fskFat32, 512, 512, false},
        {L"ntfs512.img", fskNtfs, 512, 4096, false},
        {L"ntfs4k.img", fskNtfs, 4096, 8192, false},
        {L"exfat.img", fskNone, 512, 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.image));
        std::wstring path = kImages + c.image;
        // Only the exFAT image is optional. This check has to come before the call to Image, which
        // would record a missing file as a failure.
        if (c.exFat && !FileExists(path)) {
            std::printf("mkfs.exfat is not installed: no exFAT image to read\n");
            continue;
        }
        auto reader = OpenVolumeReader(Image(c.image));
        ASSERT_TRUE(reader->IsOpen());
        TBootSectorFacts f = ReadBootSectorFacts(*reader);
        EXPECT_EQ(f.Kind, c.kind);
        EXPECT_EQ(f.IsExFat, c.exFat);
        EXPECT_EQ(f.BytesPerSector, c.sector);
        EXPECT_EQ(f.ClusterSize, c.cluster);
        EXPECT_GT(f.TotalSectors, 0u);
        // The image may be longer than the volume but not shorter. The cast relies on the reader
        // being open: a size of -1 would become the largest unsigned value and satisfy any volume.
        EXPECT_LE(f.VolumeBytes(), static_cast<uint64_t>(reader->Size()));
    }
}

TEST(RawVolumeImages, ReadsStopAtTheEndOfTheImage)
{
    auto reader = OpenVolumeReader(Image(L"fat12.img"));
    ASSERT_TRUE(reader->IsOpen());
    const int64_t size = 2 * 1024 * 1024;
    ASSERT_EQ(reader->Size(), size);
    std::vector<uint8_t> buf(1024, 0xCC);
    EXPECT_EQ(ReadVolume(*reader, buf.data(), 512, 0), 512u);
    EXPECT_EQ(buf[510], 0x55);
    EXPECT_EQ(buf[511], 0xAA);
    // A read that starts inside the image and runs over its end returns the part that exists, so
    // callers have to compare the count and not just test it for zero.
    EXPECT_EQ(ReadVolume(*reader, buf.data(), 512, size - 256), 256u);   // only what is there
    EXPECT_EQ(ReadVolume(*reader, buf.data(), 512, size), 0u);
    EXPECT_EQ(ReadVolume(*reader, buf.data(), 512, size + 4096), 0u);
    // A negative offset is answered like one past the end, with a count of 0.
    EXPECT_EQ(ReadVolume(*reader, buf.data(), 512, -512), 0u);
    // The copy read never writes more than its 512-byte buffer holds.
    std::fill(buf.begin(), buf.end(), 0xCC);
    // 1024 bytes are asked for and 512 come back; the 0xCC left at index 512 shows that the second
    // half of the buffer was not touched.
    EXPECT_EQ(ReadVolumeCopy(*reader, buf.data(), 1024, 0), 512u);
    EXPECT_EQ(buf[512], 0xCC);
}

TEST(RawVolumeImages, MissingImageGivesAClosedReader)
{
    // Opening never hands back a null pointer here: a missing file or an empty path gives an
    // object whose reads return 0 and whose size is -1. Callers therefore ask IsOpen before
    // trusting anything else.
    auto reader = OpenVolumeReader(kImages + L"no-such.img");
    EXPECT_FALSE(reader->IsOpen());
    uint8_t buf[512];
    EXPECT_EQ(reader->Read(buf, sizeof(buf), 0), 0u);
    EXPECT_EQ(reader->Size(), -1);
    EXPECT_EQ(ReadBootSectorFacts(*reader).Kind, fskNone);
    EXPECT_FALSE(OpenVolumeReader(L"")->IsOpen());
}

// A FAT16 image cut to 1 MB still has its boot sector, which promises 16 MB; one cut inside its
// boot sector has none.
TEST(RawVolumeImages, TruncatedImagesAreNotScannable)
{
    auto cut = OpenVolumeReader(Image(L"fat16-cut.img"));
    ASSERT_TRUE(cut->IsOpen());
    uint8_t sector[512];
    ASSERT_EQ(ReadVolume(*cut, sector, 512, 0), 512u);
    ASSERT_EQ(ParseBootSector(sector, 512).Kind, fskFat16);   // the sector alone looks sound
    // ParseBootSector sees only the 512 bytes, while ReadBootSectorFacts also has the reader, and
    // so can turn down a volume larger than its image.
    EXPECT_EQ(ReadBootSectorFacts(*cut).Kind, fskNone);

    auto boot = OpenVolumeReader(Image(L"boot-cut.img"));
    ASSERT_TRUE(boot->IsOpen());
    // The image ends after 300 bytes, well before the signature at offsets 510 and 511, so there
    // is no whole sector to parse.
    EXPECT_EQ(ReadVolume(*boot, sector, 512, 0), 300u);
    EXPECT_EQ(ReadBootSectorFacts(*boot).Kind, fskNone);
}

TEST(BootSector, ClusterCountsDecideTheFatWidth)
{
    // The pairs sit on both sides of each limit: 4084 is the last count for FAT12 and 65524 the
    // last for FAT16. An off-by-one in the limits or in the overhead subtracted would move a case
    // to the wrong width.
    struct Case { uint32_t clusters; int kind; };
    const Case cases[] = {{1, fskFat12}, {4084, fskFat12}, {4085, fskFat16}, {65524, fskFat16},
                          {65525, fskFat32}, {1000000, fskFat32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clusters);
        auto s = FatSector(c.clusters);
        TBootSectorFacts f = ParseBootSector(s.data(), s.size());
        EXPECT_EQ(f.Kind, c.kind);
        EXPECT_EQ(f.DataClusters, c.clusters);
    }
}

// Sectors that are not a volume this reader knows give 0, never a guess and never a division by zero.
TEST(BootSector, ForeignOrDamagedSectorsGiveNone)
{
    struct Case { const char* what; std::vector<uint8_t> sector; };
    // Each damaged FAT case starts from the same well-formed sector and spoils a single field, so
    // a failure points at the check for that field.
    auto zeroSpc = FatSector(5000); zeroSpc[13] = 0;
    auto zeroBps = FatSector(5000); zeroBps[11] = 0; zeroBps[12] = 0;
    auto oddBps = FatSector(5000); oddBps[11] = 0x00; oddBps[12] = 0x03;   // 768
    auto noFats = FatSector(5000); noFats[16] = 0;
    // The FATs, root and reserved sector alone need 545 sectors. Subtracting that from 10 in
    // unsigned arithmetic would wrap to a huge cluster count, so the total has to be compared
    // first.
    auto tooSmall = FatSector(5000); tooSmall[19] = 10; tooSmall[20] = 0;   // fewer sectors than its FATs
    auto blankNtfs = std::vector<uint8_t>(512, 0); blankNtfs[11] = 0; blankNtfs[12] = 2; blankNtfs[13] = 8;
    const Case cases[] = {
        {"all zero", std::vector<uint8_t>(512, 0)},
        {"zero sectors per cluster", zeroSpc},
        {"zero bytes per sector", zeroBps},
        {"768-byte sectors", oddBps},
        {"no FAT copies", noFats},
        {"total below the FAT area", tooSmall},
        {"NTFS-shaped block without its name", blankNtfs},
        {"exFAT", ExFatSector()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseBootSector(c.sector.data(), c.sector.size()).Kind, fskNone);
    }
    auto fat = FatSector(5000);
    // The bytes are all present; it is the stated length, one short of a sector, that must be
    // refused.
    EXPECT_EQ(ParseBootSector(fat.data(), 511).Kind, fskNone);
    EXPECT_EQ(ParseBootSector(nullptr, 512).Kind, fskNone);
}

TEST(BootSector, ExFatIsKnownByItsOwnSector)
{
    auto s = ExFatSector();
    TBootSectorFacts f = ParseBootSector(s.data(), s.size());
    EXPECT_TRUE(f.IsExFat);
    // Kind alone cannot tell exFAT from a damaged sector, as both give fskNone; IsExFat does, and
    // the sizes are still filled in.
    EXPECT_EQ(f.Kind, fskNone);
    EXPECT_EQ(f.BytesPerSector, 512u);
    EXPECT_EQ(f.ClusterSize, 4096u);
    EXPECT_EQ(f.TotalSectors, 16384u);
    EXPECT_EQ(f.DataClusters, 2032u);
}

TEST_F(SeamTest, DriveKindComesFromItsVolumeWithOnlyTheBackupPrivilege)
{
    struct Case { const wchar_t* image; int kind; };
    const Case cases[] = {{L"fat12.img", fskFat12}, {L"fat32.img", fskFat32}, {L"ntfs4k.img", fskNtfs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.image));
        asked.clear();
        // The mapping must be in place before the disk object looks for its volume, since Q:
        // exists only through this hook.
        MapDrive(L'Q', Image(c.image));
        TDiskObject disk(L'Q');
        EXPECT_EQ(disk.FileSystemKind, c.kind);
        // Comparing the whole list also fails on a second privilege or on the same one asked
        // twice.
        EXPECT_EQ(asked, std::vector<std::wstring>{L"SeBackupPrivilege"});
    }
}

TEST_F(SeamTest, RefusedPrivilegeOrMissingVolumeGivesNone)
{
    MapDrive(L'Q', Image(L"fat16.img"));
    // The image itself is a good FAT16 volume, so the refusal is the only reason left for fskNone.
    grant = false;
    EXPECT_EQ(TDiskObject(L'Q').FileSystemKind, fskNone);

    grant = true;
    asked.clear();
    MapDrive(L'Q', kImages + L"no-such.img");
    EXPECT_EQ(TDiskObject(L'Q').FileSystemKind, fskNone);
    EXPECT_TRUE(asked.empty());   // nothing is asked for a volume that did not open
}

// A volume whose reported name says nothing of exFAT (the name query failed here) is still refused
// by its boot sector.
TEST_F(SeamTest, ExFatVolumeIsRefusedWhateverItsReportedName)
{
    testsupport::TempDir dir;
    auto s = ExFatSector();
    // The sector promises 16384 sectors of 512 bytes, so the file is padded to 8,388,608 bytes;
    // otherwise the volume could be refused for being cut short and not for being exFAT.
    s.resize(16384 * 512, 0);
    std::wstring image = dir.WriteBytes(L"exfat.img", std::string(s.begin(), s.end()));
    MapDrive(L'Q', image);
    TDiskObject disk(L'Q');
    ASSERT_EQ(disk.FileSystem, L"");
    EXPECT_EQ(disk.FileSystemKind, fskNone);
    EXPECT_FALSE(asked.empty());   // it got as far as reading the sector
}

namespace {
class TestScanner : public TDiskScaner {
public:
    TestScanner(TDiskObject* disk, std::unique_ptr<IVolumeReader> volume) : TDiskScaner(disk, std::move(volume)) {}
    void FreeItem(TFileInfo* item) override { delete item; }
    bool Prepare() override
    {
        // Counting the calls lets the test tell a Prepare that was never called from one that ran
        // and failed.
        ++prepared;
        uint8_t sector[512];
        return ReadVolume(*Volume, sector, 512, 0) == 512;
    }
    int prepared = 0;
};
}  // namespace

TEST_F(SeamTest, ScannerPreparesOnlyAnOpenVolume)
{
    // The lower-case letter reaches the opener unchanged, or the exact comparison in MapDrive
    // would give no volume; the drive name still comes out in upper case.
    MapDrive(L'q', Image(L"fat12.img"));
    TDiskObject disk(L'q');
    auto open = TDiskScaner::Create<TestScanner>(&disk);
    EXPECT_EQ(open->prepared, 1);
    EXPECT_TRUE(open->Prepared_);
    EXPECT_EQ(open->GetDriveName(), L"Q:");

    // A reader passed to Create is used in place of the drive's own. When it is not open the
    // scanner is still returned, with its Volume set, but Prepare is not called.
    auto closed = TDiskScaner::Create<TestScanner>(&disk, OpenVolumeReader(kImages + L"no-such.img"));
    EXPECT_EQ(closed->prepared, 0);
    EXPECT_FALSE(closed->Volume->IsOpen());

    TFileInfo a, b;
    open->AddItem(&a);
    open->AddItem(&b);
    EXPECT_EQ(open->GetItem(1), &b);
    // With two items the valid indexes are 0 and 1; the first one past them and a negative one
    // both give null.
    EXPECT_EQ(open->GetItem(2), nullptr);
    EXPECT_EQ(open->GetItem(-1), nullptr);
    open->Clear();
    EXPECT_EQ(open->GetItemCount(), 0);
}

TEST(DiskUtils, MatchesMask)
{
    // The cases fix these rules: letter case is ignored, a question mark takes exactly one
    // character, a star takes any run including an empty one, and the mask must cover the whole
    // text. A dot is literal, so *.* does not match a name without one.
    struct Case { const wchar_t* mask; const wchar_t* text; bool match; };
    const Case cases[] = {
        {L"*.tmp", L"A.TMP", true}, {L"a?c", L"ac", false}, {L"a?c", L"abc", true}, {L"*", L"", true},
        {L"*a*b", L"xxaxxb", true}, {L"*a*b", L"xxaxxbc", false}, {L"abc", L"ab", false}, {L"", L"", true},
        {L"*.*", L"README", false}, {L"ab*", L"ab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.mask) + " / " + Narrow(c.text));
        EXPECT_EQ(Utils::MatchesMask(c.mask, c.text), c.match);
    }
}

TEST(DiskUtils, UncheckablePaths)
{
    // The Q: cases below mean something only on a machine where that letter is unused, and the C:
    // cases only where that drive exists.
    ASSERT_EQ(GetFileAttributesW(L"Q:\\"), INVALID_FILE_ATTRIBUTES);   // Q: is not a drive here
    ASSERT_NE(GetFileAttributesW(L"C:\\"), INVALID_FILE_ATTRIBUTES);
    struct Case { const wchar_t* path; bool uncheckable; };
    // Missing is not the same as uncheckable: a file absent from C: can be looked up and gives
    // false, while a path on a drive that is not there gives true.
    const Case cases[] = {
        {L"C:\\a", true}, {L"C:\\dir\\name..", true}, {L"C:\\a\\..\\b", true}, {L"C:\\dir\\name.", true},
        {L"Q:\\nothing\\here", true}, {L"C:\\a*b.txt", true}, {L"C:\\it's", true}, {L"\\\\host\\share", true},
        {L"C:\\windows", false}, {L"C:\\no such folder\\file.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(Utils::IsUncheckablePath(c.path), c.uncheckable);
    }
}

namespace {
// Saves a shortcut to Target at LinkPath through the shell's own link object.
bool SaveShortcut(const std::wstring& linkPath, const std::wstring& target)
{
    // The calling thread must have COM initialised, or no link object can be created and the
    // function returns false.
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    // The steps stop at the first failure, so file stays null unless the interface was obtained;
    // that is why its release is guarded while link's is not.
    bool ok = SUCCEEDED(link->SetPath(target.c_str())) &&
              SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
    if (file) file->Release();
    link->Release();
    return ok;
}
}  // namespace

TEST(DiskUtils, ShortcutTargetsWithoutTheX86Folder)
{
    Utils::ComInit();
    {
        // The inner block ends the life of the temporary folder and its strings before COM is shut
        // down.
        testsupport::TempDir dir;
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"Program Files").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"Program Files\\App").c_str(), nullptr));
        std::wstring real = dir.WriteFile(L"Program Files\\App\\app.txt", 10);
        // No such file is created; only its twin under Program Files exists.
        std::wstring moved = dir.File(L"Program Files (x86)\\App\\app.txt");

        std::wstring target;
        ASSERT_TRUE(SaveShortcut(dir.File(L"real.lnk"), real));
        EXPECT_TRUE(Utils::ResolveShortcut(dir.File(L"real.lnk"), target));
        EXPECT_EQ(target, real);

        ASSERT_TRUE(SaveShortcut(dir.File(L"moved.lnk"), moved));
        // The link's stored target is missing, so the answer is the same path with " (x86)"
        // dropped from the folder name, which is the file that exists.
        EXPECT_TRUE(Utils::ResolveShortcut(dir.File(L"moved.lnk"), target));
        EXPECT_EQ(target, real);

        ASSERT_TRUE(SaveShortcut(dir.File(L"root.lnk"), L"C:\\"));
        // A shortcut to a drive root is refused, and the target left from the previous call is
        // emptied, so no stale path remains.
        EXPECT_FALSE(Utils::ResolveShortcut(dir.File(L"root.lnk"), target));
        EXPECT_EQ(target, L"");
        EXPECT_FALSE(Utils::ResolveShortcut(dir.File(L"none.lnk"), target));
    }
    Utils::ComDone();
}
