/*
 * Checks how disks are found, identified and read for temperature, with a fake in place of the
 * system's device calls. FakeDiskIo keeps volumes and disks in maps and answers control requests
 * with byte buffers laid out as Windows lays them out; ScopedDisks installs it for one test.
 * CreateDiskList goes from volumes to their disk extents and then to the drives, so a fake disk
 * appears only if some volume lies on it. Tests may change the fake's maps after the list is
 * built, because each request looks its disk up again. One test runs without the fake, on what
 * Wine itself offers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "hardware/DiskInfo.h"
#include "hardware/Hardware.h"

namespace {

using namespace DiskInfo;

// A 512-byte IDENTIFY block built word by word; texts are stored with each word's bytes swapped.
struct Identify {
    std::vector<BYTE> b = std::vector<BYTE>(512, 0);
    // Words are stored low byte first.
    void Word(int i, uint16_t v) {
        b[i * 2] = static_cast<BYTE>(v & 0xFF);
        b[i * 2 + 1] = static_cast<BYTE>(v >> 8);
    }
    // The first character of a pair goes into the high byte, so "WD" becomes 0x5744 and lies in
    // memory as 'D', 'W'. The text is padded with spaces, or cut, to the full field, which also
    // wipes a longer text written there before.
    void Text(int first, int words, const std::string& s) {
        std::string t = s;
        t.resize(words * 2, ' ');
        for (int i = 0; i < words; ++i) Word(first + i, static_cast<uint16_t>((BYTE(t[i * 2]) << 8) | BYTE(t[i * 2 + 1])));
    }
};

// The 512 data bytes of a SMART attribute read: revision, then entries (id, flags, current,
// worst, raw...).
struct SmartTable {
    std::vector<BYTE> b = std::vector<BYTE>(512, 0);
    void Entry(int i, BYTE id, BYTE current, BYTE raw0) {
        // Entries are 12 bytes long and start after the two revision bytes, so entry 2 begins at
        // offset 26. Current and worst get the same value and only the first raw byte is set;
        // slots that are not filled keep id 0.
        BYTE* e = &b[2 + i * 12];
        e[0] = id;
        e[3] = current;
        e[4] = current;
        e[5] = raw0;
    }
};

struct FakeDisk {
    bool identifyOk = true, smartOk = true, inquiryOk = false;
    Identify identify;
    SmartTable smart;
    std::vector<BYTE> inquiry = std::vector<BYTE>(192, 0);
    // Type 0x42 in mbrType marks a dynamic disk, whose partitions are then taken from the volume
    // extents instead of this layout.
    struct Part { uint32_t style, number; uint64_t offset, length; BYTE mbrType; };
    std::vector<Part> layout;
    uint64_t geometrySize = 0;
    int smartReads = 0;
};

struct FakeVolume {
    // The tests fill FakeVolume by position (extents, mount, opens, extentsError), so the order of
    // its fields must not change.
    struct Extent { DWORD disk; uint64_t offset, length; };
    std::vector<Extent> extents;
    std::wstring mount;
    bool opens = true;        // false: the volume cannot be opened (access denied)
    DWORD extentsError = 0;   // the request for its extents fails with this error
};

// Handles are plain numbers: 0x1000 plus the volume's position in the map, or 0x2000 plus the
// drive number. Control tells the two kinds apart by these ranges, and a volume must not be added
// or removed while a volume handle is in use, as that would shift the positions.
class FakeDiskIo : public IDiskIo {
public:
    std::map<std::wstring, FakeVolume> volumes;  // names without the trailing backslash
    std::map<DWORD, FakeDisk> disks;
    std::vector<DWORD> unopenable;
    int extentCalls = 0;

    std::vector<std::wstring> Volumes() override {
        std::vector<std::wstring> v;
        // Names are handed out with a trailing backslash while OpenVolume expects them without, so
        // the caller has to strip it. MountPath takes the form with the backslash.
        for (const auto& [n, _] : volumes) v.push_back(n + L"\\");
        return v;
    }
    HANDLE OpenVolume(const std::wstring& name) override {
        int i = 0;
        for (const auto& [n, v] : volumes) {
            // A volume marked as not opening leaves the loop and ends in the same access-denied
            // failure as an unknown name.
            if (n == name && !v.opens) break;
            if (n == name) return H(0x1000 + i);
            ++i;
        }
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE OpenPhysicalDrive(DWORD n) override {
        if (!disks.count(n) || std::find(unopenable.begin(), unopenable.end(), n) != unopenable.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        ++open;
        return H(0x2000 + n);
    }
    void Close(HANDLE h) override {
        // Only drives are counted in open, so volume handles, which lie below 0x2000, must not
        // lower it.
        if (reinterpret_cast<ULONG_PTR>(h) >= 0x2000) --open;
    }
    std::wstring MountPath(const std::wstring& volumeName) override {
        return volumes[volumeName.substr(0, volumeName.size() - 1)].mount;
    }
    bool FreeSpace(const std::wstring&, uint64_t& a, uint64_t& t, uint64_t& f) override {
        a = 100, t = 1000, f = 200;
        return true;
    }
    bool VolumeInformation(const std::wstring&, std::wstring& label, std::wstring& fs) override {
        label = L"DATA";
        fs = L"NTFS";
        return true;
    }
    bool Control(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned,
                 DWORD& error) override {
        // The answer starts out as a failure with ERROR_INVALID_FUNCTION, which is what a request
        // without its own error reports. The returned size stays 0 even on success, so the code
        // under test cannot depend on it here.
        returned = 0;
        error = ERROR_INVALID_FUNCTION;
        const ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
        BYTE* o = static_cast<BYTE*>(out);
        const BYTE* i = static_cast<const BYTE*>(in);
        if (v >= 0x1000 && v < 0x2000 && code == kVolumeDiskExtents) {
            ++extentCalls;
            auto it = volumes.begin();
            std::advance(it, v - 0x1000);
            if (it->second.extentsError) {
                error = it->second.extentsError;
                return false;
            }
            const auto& ex = it->second.extents;
            // An 8-byte header and 24 bytes per extent: two extents need 56. A buffer too small
            // for even one extent (under 32) gets ERROR_INSUFFICIENT_BUFFER, a larger one that is
            // still too short gets ERROR_MORE_DATA; the caller has to grow its buffer on both.
            const DWORD need = static_cast<DWORD>(8 + 24 * ex.size());
            if (outSize < need) {
                error = outSize < 32 ? ERROR_INSUFFICIENT_BUFFER : ERROR_MORE_DATA;
                return false;
            }
            Put32(o, static_cast<uint32_t>(ex.size()));
            for (size_t k = 0; k < ex.size(); ++k) {
                Put32(o + 8 + k * 24, ex[k].disk);
                memcpy(o + 8 + k * 24 + 8, &ex[k].offset, 8);
                memcpy(o + 8 + k * 24 + 16, &ex[k].length, 8);
            }
            return true;
        }
        if (v < 0x2000) return false;
        FakeDisk& d = disks[static_cast<DWORD>(v - 0x2000)];
        switch (code) {
        case kSmartReceive:
            // Byte 10 of the input is the ATA command register, and 0xEC is IDENTIFY DEVICE; any
            // other command is answered as a SMART attribute read. In both cases the 512 data
            // bytes follow a 16-byte result header.
            if (i[10] == 0xEC) {
                if (!d.identifyOk) return false;
                memcpy(o + 16, d.identify.b.data(), 512);
                return true;
            }
            if (!d.smartOk || outSize < 16 + 512) return false;
            ++d.smartReads;
            memcpy(o + 16, d.smart.b.data(), 512);
            return true;
        case kSmartSend: return d.smartOk;
        case kScsiPassThrough: {
            if (!d.inquiryOk) return false;
            SCSI_PASS_THROUGH_LIKE spt;
            // The request is copied into a local structure with the system's layout to learn where
            // in the output buffer the caller wants its data.
            memcpy(&spt, i, sizeof(spt));
            memcpy(o + spt.DataBufferOffset, d.inquiry.data(), 192);
            return true;
        }
        case kDriveGeometryEx:
            // The disk size follows the 24-byte geometry, whose last field, at offset 20, is the
            // number of bytes per sector.
            memcpy(o + 24, &d.geometrySize, 8);
            Put32(o + 20, 512);
            return true;
        case kDriveLayoutEx: {
            // The header takes 48 bytes and each partition 144, so two partitions need 336. Within
            // an entry the style is at 0, offset at 8, length at 16, number at 24 and the MBR type
            // at 32.
            const DWORD need = static_cast<DWORD>(48 + 144 * d.layout.size());
            if (outSize < need) {
                error = ERROR_INSUFFICIENT_BUFFER;
                return false;
            }
            Put32(o + 4, static_cast<uint32_t>(d.layout.size()));
            for (size_t k = 0; k < d.layout.size(); ++k) {
                BYTE* e = o + 48 + k * 144;
                Put32(e, d.layout[k].style);
                memcpy(e + 8, &d.layout[k].offset, 8);
                memcpy(e + 16, &d.layout[k].length, 8);
                Put32(e + 24, d.layout[k].number);
                e[32] = d.layout[k].mbrType;
            }
            return true;
        }
        default: return false;
        }
    }
    int open = 0;

private:
    struct SCSI_PASS_THROUGH_LIKE {
        USHORT Length;
        UCHAR ScsiStatus, PathId, TargetId, Lun, CdbLength, SenseInfoLength, DataIn;
        ULONG DataTransferLength, TimeOutValue;
        ULONG_PTR DataBufferOffset;
    };
    static HANDLE H(ULONG_PTR v) { return reinterpret_cast<HANDLE>(v); }
    static void Put32(BYTE* p, uint32_t v) { memcpy(p, &v, 4); }
};

// Installs the fake on construction and removes it at the end of the scope. Lists have to be
// declared after it, so that they close their handles while the fake is still in place.
struct ScopedDisks {
    std::shared_ptr<FakeDiskIo> io = std::make_shared<FakeDiskIo>();
    ScopedDisks() { SetDiskIo(io); }
    ~ScopedDisks() { SetDiskIo(nullptr); }
};

FakeDisk GenericDisk() {
    FakeDisk d;
    d.identify.Text(27, 20, "WDC WD10EZEX-00BN5A0");
    d.identify.Text(23, 4, "01.01A01");
    d.identify.Text(10, 10, "  WD-WCC3F1234567");
    d.identify.Word(49, 0x0200);
    d.identify.Word(60, 0xFFFF);
    d.identify.Word(61, 0x0FFF);  // LBA28 count 0x0FFFFFFF
    // Bit 10 of word 83 announces 48-bit addressing, so the size has to come from words 100 and
    // 101 and not from the smaller count in 60 and 61.
    d.identify.Word(83, 0x4400);
    d.identify.Word(100, 0x6DB0);
    d.identify.Word(101, 0x7470);  // LBA48 count 0x74706DB0
    d.identify.Word(217, 0x1C20);
    d.identify.Word(80, 0x01FE);
    d.identify.Word(81, 0x0110);
    d.identify.Word(222, 0x101F);
    d.identify.Word(76, 0x000E);
    d.identify.Word(77, 0x0006);
    d.smart.Entry(0, 1, 200, 0);
    d.smart.Entry(1, 9, 99, 0x10);
    // The raw byte 0x23 is 35 degrees. The current value of 110 differs from it, so a mix-up of
    // the two would be noticed.
    d.smart.Entry(2, 194, 110, 0x23);
    d.layout = {{0, 1, 1048576, 1000000000, 0x07}, {0, 2, 1001048576, 2000000, 0x07}};
    return d;
}

TEST(DiskIdentity, IdentifyFieldsFromAByteFixture) {
    ScopedDisks s;
    s.io->disks[0] = GenericDisk();
    s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 1048576, 1000000000}}, L"C:\\"};
    auto list = CreateDiskList();
    ASSERT_EQ(list->Count(), 1);
    THardDisk* d = list->GetDisk(0);
    // The model keeps the padding of its 40-character field, while the serial number loses the
    // spaces on both sides.
    EXPECT_EQ(d->Model, "WDC WD10EZEX-00BN5A0                    ");
    EXPECT_EQ(d->Firmware, "01.01A01");
    EXPECT_EQ(d->SerialNumber, "WD-WCC3F1234567");
    EXPECT_EQ(d->Size, 0x74706DB0ull * 512);
    EXPECT_EQ(d->RotationRate, 7200);
    EXPECT_EQ(d->AtaVersion, "ACS-2 T13/2015-D revision 3");
    EXPECT_EQ(d->SataVersion, "SATA 2.6, 6.0 Gb/s (current: 3.0 Gb/s)");
    EXPECT_EQ(d->Kind, 6);
    EXPECT_DOUBLE_EQ(GetDiskTemperature(d), 35);
    EXPECT_TRUE(list->HasTemperature());
    EXPECT_EQ(list->GetDisk(-1), nullptr);
    EXPECT_EQ(list->GetDisk(1), nullptr);
    EXPECT_EQ(list->FindByNumber(0), d);
    EXPECT_EQ(list->FindByNumber(3), nullptr);

    ASSERT_EQ(d->Partitions.Count(), 2);
    const TPartition* p = d->Partitions.GetPartition(0);
    EXPECT_EQ(p->VolumeName, L"\\\\?\\Volume{1}");
    EXPECT_EQ(p->MountPath, L"C:\\");
    // The partition has a mount path, so its total is the 1000 that FreeSpace reports and not the
    // partition length of 1000000000.
    EXPECT_EQ(p->TotalBytes, 1000u);
    EXPECT_EQ(p->FileSystem, L"NTFS");
    EXPECT_TRUE(d->Partitions.GetPartition(1)->VolumeName.empty());
    // The list owns the drive handles, so it has to go before the count of open ones is checked.
    list.reset();
    EXPECT_EQ(s.io->open, 0) << "every drive handle is closed";
}

TEST(DiskIdentity, WordTexts) {
    // A known minor version such as 272 (0x0110) decides the text alone. Otherwise the highest bit
    // of the major word names the standard: 0x01FE reaches bit 8, ATA8-ACS, and the unknown
    // revision is appended without a space.
    EXPECT_EQ(AtaVersionText(0, 272), "ACS-2 T13/2015-D revision 3");
    EXPECT_EQ(AtaVersionText(0x01FE, 0x0050), "ATA8-ACSrevision 80");
    EXPECT_EQ(AtaVersionText(0, 0x0050), "Unknownrevision 80");
    EXPECT_EQ(SataVersionText(0x101F, 0x0001, 0x0001), "SATA 2.6");
    EXPECT_EQ(SataVersionText(0x101F, 0x000E, 0x0006), "SATA 2.6, 6.0 Gb/s (current: 3.0 Gb/s)");
    EXPECT_EQ(SataVersionText(0x1040, 0x0010, 0x0008), ">SATA 3.1, >6.0 Gb/s (current: >6.0 Gb/s)");
    EXPECT_EQ(SataVersionText(0x001F, 0x000E, 0x0006), "") << "word 222 not valid";
    struct Case { uint16_t word, rate; };
    // 0x0401 is the lowest value taken as a real speed; 1, the mark of a drive that does not
    // rotate, is passed through unchanged. The reserved values 0x0002, 0x0400 and 0xFFFF give 0.
    const Case rates[] = {{0x1C20, 7200}, {0x0001, 1}, {0x0000, 0}, {0xFFFF, 0}, {0x0002, 0}, {0x0400, 0},
                          {0x0401, 0x0401}, {0x3A98, 15000}};
    for (const auto& c : rates) EXPECT_EQ(RotationRateOf(c.word), c.rate) << std::hex << c.word;
}

TEST(DiskSmart, KindsTemperaturesAndTheThirtyEntryTable) {
    struct Case {
        const char* model;
        std::vector<BYTE> ids;
        int kind;
        double temperature;
    };
    const Case cases[] = {
        {"PLEXTOR PX-128M5S", {194}, 0, 0},
        {"INTEL SSDSC2BW240A4", {225, 232, 233, 194}, 1, 0},
        {"Samsung SSD 850", {171, 177, 194}, 2, 40},  // current value of 194
        {"Crucial M4", {1, 9, 12, 209, 206, 207}, 3, 0},
        {"SandForce drive", {177, 179, 181, 182, 183, 187, 195, 199, 190}, 4, 41},  // raw byte of 190
        {"Indilinx drive", {170, 171, 172, 173, 174, 202}, 5, 0},
        {"Hitachi HDS721010", {1, 9, 194}, 6, 41},
        {"Hitachi without 194", {1, 9}, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ScopedDisks s;
        FakeDisk d = GenericDisk();
        d.identify.Text(27, 20, c.model);
        d.smart = SmartTable();
        // Each attribute gets current value 40 and raw byte 41, so the expected temperature tells
        // which byte was used. Having attribute 194 is not enough: the first two rows contain it
        // and still expect 0.
        for (size_t i = 0; i < c.ids.size(); ++i) d.smart.Entry(static_cast<int>(i), c.ids[i], 40, 41);
        s.io->disks[0] = d;
        s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 1048576, 1000000000}}, L"C:\\"};
        auto list = CreateDiskList();
        ASSERT_EQ(list->Count(), 1);
        EXPECT_EQ(list->GetDisk(0)->Kind, c.kind);
        EXPECT_DOUBLE_EQ(GetDiskTemperature(list->GetDisk(0)), c.temperature);
    }

    // Beyond the 30 entries the drive fills there is no attribute, whatever the bytes there say.
    ScopedDisks s;
    FakeDisk d = GenericDisk();
    d.smart = SmartTable();
    d.smart.b.resize(512);
    s.io->disks[0] = d;
    s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 1048576, 1000000000}}, L""};
    auto list = CreateDiskList();
    THardDisk* disk = list->GetDisk(0);
    // Slot 30 starts at 2 + 30 * 12 = 362 in the data, the first position past the table. It is
    // written straight into the disk's buffer, and the same id in slot 29 must then be found.
    BYTE* beyond = disk->SmartData.data() + kSmartHeader + 2 + 30 * kSmartEntrySize;
    beyond[0] = 194;
    beyond[5] = 99;
    EXPECT_EQ(disk->FindAttribute(194), nullptr);
    BYTE* last = disk->SmartData.data() + kSmartHeader + 2 + 29 * kSmartEntrySize;
    last[0] = 194;
    EXPECT_EQ(disk->FindAttribute(194), last);
    EXPECT_EQ(disk->FindAttribute(0), nullptr) << "an empty entry is no attribute";
}

TEST(DiskSmart, RefreshReadsNewTemperatureAndKeepsTheOldOnFailure) {
    ScopedDisks s;
    s.io->disks[0] = GenericDisk();
    s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 1048576, 1000000000}}, L"C:\\"};
    auto list = CreateDiskList();
    THardDisk* d = list->GetDisk(0);
    EXPECT_DOUBLE_EQ(GetDiskTemperature(d), 35);
    // The fake's own disk is changed, not a copy, so the next SMART read returns the new raw byte:
    // 0x28 is 40.
    s.io->disks[0].smart.Entry(2, 194, 110, 0x28);
    d->RefreshSmart();
    EXPECT_DOUBLE_EQ(GetDiskTemperature(d), 40);
    s.io->disks[0].smartOk = false;
    d->RefreshSmart();
    EXPECT_DOUBLE_EQ(GetDiskTemperature(d), 40);
}

TEST(DiskList, VolumesExtentsAndDynamicDisks) {
    ScopedDisks s;
    s.io->disks[0] = GenericDisk();
    FakeDisk second = GenericDisk();
    second.layout = {{0, 1, 4096, 500, 0x07}};
    s.io->disks[1] = second;
    FakeDisk dynamic = GenericDisk();
    dynamic.layout = {{0, 1, 32256, 9000, 0x42}};
    s.io->disks[2] = dynamic;
    s.io->disks[3] = GenericDisk();
    s.io->unopenable = {3};
    // One volume spans disks 0 and 1; enough extents to need a larger answer buffer.
    s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 1048576, 1000000000}, {1, 4096, 500}}, L"D:\\"};
    s.io->volumes[L"\\\\?\\Volume{2}"] = {{{2, 70000, 8000}, {2, 90000, 1000}}, L""};
    s.io->volumes[L"\\\\?\\Volume{3}"] = {{{3, 0, 10}}, L"F:\\"};
    s.io->disks[4] = GenericDisk();  // holds no volume
    auto list = CreateDiskList();
    // Disks 0, 1 and 2 remain: disk 3 cannot be opened, and disk 4 is not reached because no
    // volume names it.
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->GetDisk(0)->Partitions.GetPartition(0)->VolumeName, L"\\\\?\\Volume{1}");
    EXPECT_EQ(list->GetDisk(1)->Partitions.GetPartition(0)->VolumeName, L"\\\\?\\Volume{1}");
    // Three volumes need three requests at least, so a fourth means that one was repeated with a
    // larger buffer.
    EXPECT_GE(s.io->extentCalls, 4) << "the extents buffer grew";

    THardDisk* dyn = list->FindByNumber(2);
    ASSERT_NE(dyn, nullptr);
    EXPECT_TRUE(dyn->IsDynamic);
    ASSERT_EQ(dyn->Partitions.Count(), 2);
    // The dynamic disk's layout holds a single partition at 32256; 70000 shows that the volume's
    // extents replaced it, numbered from 1.
    EXPECT_EQ(dyn->Partitions.GetPartition(0)->StartingOffset, 70000u);
    EXPECT_EQ(dyn->Partitions.GetPartition(0)->TotalBytes, 8000u) << "no mount path: the partition's length";
    EXPECT_EQ(dyn->Partitions.GetPartition(1)->PartitionNumber, 2u);
    EXPECT_EQ(dyn->Partitions.GetPartition(1)->StartingOffset, 90000u);
    EXPECT_EQ(list->FindByNumber(3), nullptr) << "a drive that cannot be opened is left out";
    EXPECT_EQ(list->FindByNumber(4), nullptr);
}

// A list without disks says what kept the volumes out: the first volume the user knows by its mount
// path (before one without), the request that failed and the system's error code.
TEST(DiskList, TheProblemThatKeptTheVolumesOutIsTold) {
    using TStep = TListProblem::TStep;
    struct Case {
        const char* what;
        std::map<std::wstring, FakeVolume> volumes;
        TStep step;
        std::wstring volume;
        DWORD disk, error;
    } cases[] = {
        {"no volume at all", {}, TStep::NoVolumes, L"", 0, 0},
        {"a volume that cannot be opened", {{L"\\\\?\\Volume{1}", {{}, L"C:\\", false}}}, TStep::OpenVolume, L"C:\\", 0,
         ERROR_ACCESS_DENIED},
        {"extents refused", {{L"\\\\?\\Volume{1}", {{}, L"C:\\", true, ERROR_INVALID_FUNCTION}}}, TStep::DiskExtents,
         L"C:\\", 0, ERROR_INVALID_FUNCTION},
        {"no extent reported", {{L"\\\\?\\Volume{1}", {{}, L"C:\\"}}}, TStep::NoExtents, L"C:\\", 0, 0},
        {"a disk that cannot be opened", {{L"\\\\?\\Volume{1}", {{{7, 0, 10}}, L"E:\\"}}}, TStep::OpenDrive, L"E:\\", 7,
         ERROR_FILE_NOT_FOUND},
        {"the mounted volume named before one without a mount path",
         {{L"\\\\?\\Volume{1}", {{}, L"", true, ERROR_INVALID_FUNCTION}}, {L"\\\\?\\Volume{2}", {{}, L"D:\\"}}},
         TStep::NoExtents, L"D:\\", 0, 0},
        {"a volume on a disk is no problem", {{L"\\\\?\\Volume{1}", {{{0, 1048576, 1000}}, L"C:\\"}}}, TStep::None, L"", 0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedDisks s;
        s.io->disks[0] = GenericDisk();
        // The one partition matches the extent of the last row, the only row that expects a disk
        // in the list. The others fail before a drive is opened or name disk 7, which does not
        // exist.
        s.io->disks[0].layout = {{0, 1, 1048576, 1000, 0x07}};
        s.io->volumes = c.volumes;
        TListProblem problem;
        problem.Step = TStep::OpenDrive;   // overwritten
        auto list = CreateDiskList(&problem);
        EXPECT_EQ(list->Count(), c.step == TStep::None ? 1 : 0);
        EXPECT_EQ(problem.Step, c.step);
        EXPECT_EQ(problem.Volume, c.volume);
        EXPECT_EQ(problem.DiskNumber, c.disk);
        EXPECT_EQ(problem.Error, c.error);
    }
}

TEST(DiskIdentity, InquiryWhenIdentifyFails) {
    ScopedDisks s;
    FakeDisk d;
    d.identifyOk = false;
    d.inquiryOk = true;
    d.smartOk = false;
    // The vendor field is filled up with zero bytes and the product ends in a control character.
    // Both kinds must vanish from the model text, while the three trailing spaces stay.
    const char vendor[] = "ATA\0\0\0\0\0";
    memcpy(&d.inquiry[8], vendor, 8);
    memcpy(&d.inquiry[16], "Virtual Disk\x01   ", 16);
    memcpy(&d.inquiry[36], "SER123", 6);
    // Without IDENTIFY data the size has to come from the drive geometry. The disk has no
    // partition layout either and is listed all the same.
    d.geometrySize = 1ull << 30;
    s.io->disks[0] = d;
    s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 0, 10}}, L""};
    auto list = CreateDiskList();
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetDisk(0)->Model, "ATAVirtual Disk   ");
    EXPECT_EQ(list->GetDisk(0)->SerialNumber, "SER123");
    EXPECT_EQ(list->GetDisk(0)->Size, 1ull << 30);
    EXPECT_EQ(list->GetDisk(0)->Kind, 6);
    EXPECT_FALSE(list->HasTemperature());
}

TEST(DiskList, UnderWineTheListIsEmptyAndTheAggregateCopes) {
    auto list = CreateDiskList();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_FALSE(list->HasTemperature());
    EXPECT_EQ(GetDiskTemperature(nullptr), 0);
    Hardware::THardware h;
    h.Refresh(Hardware::kRefreshDisks);
    // The -1 is a value no sensor would give, so finding it afterwards shows that a failed query
    // leaves the output alone.
    double v = -1;
    EXPECT_FALSE(h.GetSensorValue(Hardware::kSensorDiskTemperature, 0, v));
    EXPECT_EQ(v, -1);
}

TEST(DiskList, AggregateSnapshotsDiskTemperatures) {
    ScopedDisks s;
    s.io->disks[0] = GenericDisk();
    s.io->disks[1] = GenericDisk();
    s.io->volumes[L"\\\\?\\Volume{1}"] = {{{0, 1048576, 1000000000}}, L""};
    s.io->volumes[L"\\\\?\\Volume{2}"] = {{{1, 1048576, 1000000000}}, L""};
    Hardware::THardware h;
    // Changed after THardware was created, so 42 (0x2A) can only come from a read made by this
    // Refresh, while the first disk stays at 35.
    s.io->disks[1].smart.Entry(2, 194, 110, 0x2A);
    h.Refresh(Hardware::kRefreshDisks);
    double a = 0, b = 0, untouched = -1;
    EXPECT_TRUE(h.GetSensorValue(Hardware::kSensorDiskTemperature, 0, a));
    EXPECT_TRUE(h.GetSensorValue(Hardware::kSensorDiskTemperature, 1, b));
    EXPECT_FALSE(h.GetSensorValue(Hardware::kSensorDiskTemperature, 5, untouched));
    EXPECT_EQ(a, 35);
    EXPECT_EQ(b, 42);
    EXPECT_EQ(untouched, -1);
}

}  // namespace
