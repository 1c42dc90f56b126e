/*
 * Tests the search for a solid-state disk against invented disk layouts, and the decoding of an
 * ATA identify block. The search goes from fixed drives to disk numbers and then asks each disk
 * once, by seek penalty from Windows 7 on and by identify data before that. The recorded device
 * paths show which disks were asked and where the search stopped. One test uses the real storage
 * calls with devices that are not expected to exist.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <memory>

#include "FakeStorage.h"
#include "classlib/OsFacts.h"
#include "engines/IdentifyData.h"
#include "engines/SsdDetect.h"

using OptUtility::HasSolidStateDisk;

namespace {
std::shared_ptr<FakeStorage> Layout(std::map<wchar_t, std::vector<std::int32_t>> volumes) {
    auto s = std::make_shared<FakeStorage>();
    s->fixedVolumes = std::move(volumes);
    return s;
}
}  // namespace

TEST(SsdDetect, SeekPenaltyOnWindows7AndLater) {
    classlib::ScopedOsFacts os(6, 1, false);
    auto s = Layout({{L'C', {0}}, {L'D', {0}}, {L'E', {1}}});
    StorageSeam::ScopedStorage seam(s);
    EXPECT_FALSE(HasSolidStateDisk());
    // Two volumes on disk 0 examine it once; disk 1 once.
    EXPECT_EQ(s->asked, (std::vector<std::wstring>{L"\\\\.\\PhysicalDrive0", L"\\\\.\\PhysicalDrive1"}));
    // The seam shares this object, so the change takes effect without installing it again.
    // Clearing the log separates the second search from the first.
    s->noSeekPenalty = {1};
    s->asked.clear();
    EXPECT_TRUE(HasSolidStateDisk());
}

TEST(SsdDetect, SpannedVolumeExaminesEveryDiskAndStopsAtTheFirstSsd) {
    classlib::ScopedOsFacts os(10, 0, false);
    // Disk 3 is the solid-state one, so disk 4 must not appear in the log.
    auto s = Layout({{L'C', {2, 3, 4}}});
    s->noSeekPenalty = {3};
    StorageSeam::ScopedStorage seam(s);
    EXPECT_TRUE(HasSolidStateDisk());
    EXPECT_EQ(s->asked, (std::vector<std::wstring>{L"\\\\.\\PhysicalDrive2", L"\\\\.\\PhysicalDrive3"}));
}

TEST(SsdDetect, IdentifyOnOlderWindows) {
    struct Case { unsigned major, minor; std::uint16_t word217; bool ssd; };
    // Only the value 1 marks a disk without rotation; 7200 is a rotation speed, and 0 must not
    // pass as solid-state either.
    const Case cases[] = {{5, 1, 1, true}, {5, 1, 0, false}, {6, 0, 7200, false}, {6, 0, 1, true}};
    for (const Case& c : cases) {
        classlib::ScopedOsFacts os(c.major, c.minor, false);
        auto s = Layout({{L'C', {0}}});
        s->rotationWord[0] = c.word217;
        s->noSeekPenalty = {0};   // must not be asked on these versions
        StorageSeam::ScopedStorage seam(s);
        EXPECT_EQ(HasSolidStateDisk(), c.ssd) << c.major << "." << c.minor << " word " << c.word217;
    }
}

TEST(SsdDetect, NoFixedDriveOrFailingRequestsMeanNoSsd) {
    classlib::ScopedOsFacts os(6, 1, false);
    auto none = Layout({});
    StorageSeam::ScopedStorage seam(none);
    EXPECT_FALSE(HasSolidStateDisk());
    EXPECT_TRUE(none->asked.empty());
    {
        // Overrides the outer Windows 7 for this block, so that the identify route is taken and
        // its failure is what gets tested.
        classlib::ScopedOsFacts xp(5, 1, false);
        auto s = Layout({{L'C', {0}}});   // identify fails (no answer for disk 0)
        StorageSeam::ScopedStorage seam2(s);
        EXPECT_FALSE(HasSolidStateDisk());
    }
    EXPECT_TRUE(OptUtility::IntArrayContains(3, {1, 3}));
    EXPECT_FALSE(OptUtility::IntArrayContains(2, {}));
}

TEST(SsdDetect, RealStorageAnswersWithoutFailing) {
    // The real requests against the test machine: whatever the answer, no crash and a plain Boolean.
    std::vector<std::int32_t> numbers{99};
    OptUtility::GetVolumeDiskNumbers(L"Q:\\no\\such\\volume", numbers);
    EXPECT_TRUE(numbers.empty());
    EXPECT_FALSE(OptUtility::IsSsdBySeekPenalty(L"\\\\.\\PhysicalDrive97"));
    EXPECT_FALSE(OptUtility::IsSsdByAtaIdentify(L"\\\\.\\PhysicalDrive97"));
    (void)HasSolidStateDisk();
}

TEST(IdentifyData, TextsNumbersAndSize) {
    std::uint8_t raw[512] = {};
    // Stores a word with its low byte first, as the identify block has it.
    auto put = [&](unsigned w, std::uint16_t v) { raw[w * 2] = v & 0xFF; raw[w * 2 + 1] = v >> 8; };
    // The first character of each pair goes into the high byte of its word, so FW01 lies in memory
    // as WF10. Short texts are padded with blanks to the full field.
    auto putText = [&](unsigned first, std::string text, unsigned words) {
        text.resize(words * 2, ' ');
        for (unsigned i = 0; i < words; ++i)
            put(first + i, static_cast<std::uint16_t>((static_cast<unsigned char>(text[i * 2]) << 8) |
                                                      static_cast<unsigned char>(text[i * 2 + 1])));
    };
    putText(10, "  SN123", 10);
    putText(23, "FW01", 4);
    putText(27, "Corvane Disk", 20);
    put(217, 1);
    put(49, 0x0200);
    put(60, 0x0000); put(61, 0x0010);             // LBA28: 0x00100000 sectors
    put(83, 0x4400);
    put(100, 0x0000); put(101, 0x0020);           // LBA48: 0x00200000 sectors
    IdentifyData::TIdentifyData id(raw, sizeof(raw));
    EXPECT_EQ(id.SerialNumber(), "SN123");
    // The firmware text keeps its padding to eight characters, whereas the serial number is
    // trimmed at both ends.
    EXPECT_EQ(id.Firmware(), "FW01    ");
    EXPECT_EQ(id.Model().substr(0, 12), "Corvane Disk");
    EXPECT_EQ(id.Model().size(), 40u);
    EXPECT_TRUE(id.IsNonRotating());
    EXPECT_EQ(id.SizeBytes(), 0x00200000ull * 512);
    // A larger 28-bit count wins with 512-byte sectors.
    put(101, 0x0001);
    EXPECT_EQ(IdentifyData::TIdentifyData(raw, sizeof(raw)).SizeBytes(), 0x00100000ull * 512);
    // 4096-byte logical sectors.
    put(106, 0x5000); put(117, 2048); put(118, 0);
    EXPECT_EQ(IdentifyData::TIdentifyData(raw, sizeof(raw)).LogicalSectorSize(), 4096u);
    // No LBA support: no size.
    put(49, 0);
    EXPECT_EQ(IdentifyData::TIdentifyData(raw, sizeof(raw)).SizeBytes(), 0u);
    // Short blocks leave the rest zero; out-of-range words read 0.
    IdentifyData::TIdentifyData shortId(raw, 20);
    EXPECT_EQ(shortId.Word(217), 0);
    EXPECT_EQ(shortId.Word(300), 0);
    EXPECT_FALSE(shortId.IsNonRotating());
}
