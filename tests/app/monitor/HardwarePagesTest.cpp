// The hardware overview page, its eight trees and the Monitor section shell, on emulated hardware:
// a Winbond sensor chip behind the emulated access driver, a scripted four-core processor, an SMBIOS
// table, and disk, graphics card, network adapter and sound device records put into the aggregate.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "app/AppArt.h"
#include "app/monitor/uHardOverview.h"
#include "app/monitor/uHardwareTrees.h"
#include "app/monitor/uSoftMonitor.h"
#include "app/monitor/uTabSysMon.h"
#include "hardware/testing/AccessDriverEmulator.h"
#include "hardware/testing/SuperIoChip.h"
#include "public/uSoftUtils.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/InputDriver.h"

namespace {

using kelm::TKelmTreeView;
using kelm::TKelmTVItem;
using namespace uHardwareTrees;

// Guards g_cores alone: a test changes the vector on its own thread while the page's update thread
// may be copying it in UpdateTemperatures. The two graphics readings below are atomics, so they
// are read and written without the lock.
std::mutex g_lock;
std::vector<double> g_cores = {40, 42, 44, 46};
std::atomic<double> g_gpuLoad{37.8}, g_gpuTemp{45};

class ScriptedCpu : public CpuInfo::TCpuInfo {
public:
    // The temperature vector gets its four entries here, before the first reading, to match
    // CoreCount. The name matters too: the processor page uses it as its title. An L2CacheSize of
    // 1024 * 1024 bytes is what the tree shows as "1.00 MB".
    ScriptedCpu() {
        CoreCount = 4;
        CoreTemperatures.assign(4, 0);
        Name = L"Emulated CPU 4000";
        Description = L"Emulated64 Family 6";
        Manufacturer = L"GenuineEmu";
        ProcessorId = L"BFEBFBFF000906EA";
        L2CacheSize = 1024 * 1024;
    }
    // Copies the whole vector under the lock, so a refresh sees either the old set of cores or the
    // new one, never a mixture. Whatever a test assigns to g_cores has to hold four values, as
    // CoreCount stays 4.
    void UpdateTemperatures() override {
        std::lock_guard<std::mutex> g(g_lock);
        CoreTemperatures = g_cores;
    }
};

class EmulatedCard : public GraphicsInfo::TGraphicsCard {
public:
    // Returned with its fraction: 37.8 appears in the tree as "37%", cut rather than rounded. A
    // negative load stands for no reading and appears as "-".
    double GetLoad() override { return g_gpuLoad; }
    double GetTemperature() override { return g_gpuTemp; }
};

// One SMBIOS structure: header, the rest of the formatted area, the strings and the closing zeros.
std::vector<BYTE> Structure(BYTE type, WORD handle, std::vector<BYTE> rest, const std::vector<std::string>& strings) {
    // The length byte covers the four header bytes and the formatted area but not the strings. For
    // the processor, rest holds 0x28 - 4 bytes, so the byte becomes 0x28. The handle is stored low
    // byte first.
    std::vector<BYTE> s = {type, static_cast<BYTE>(4 + rest.size()), static_cast<BYTE>(handle & 0xFF),
                           static_cast<BYTE>(handle >> 8)};
    s.insert(s.end(), rest.begin(), rest.end());
    for (const auto& t : strings) {
        s.insert(s.end(), t.begin(), t.end());
        s.push_back(0);
    }
    // A structure ends with two zero bytes. With strings present, the first of them is the last
    // string's own terminator, so one more is enough; without strings both have to be written, or
    // the next structure would be read from the wrong place.
    if (strings.empty()) s.push_back(0);
    s.push_back(0);
    return s;
}

// WithMemory false: a firmware that lists no memory module.
std::vector<BYTE> SmbiosTable(bool withMemory = true) {
    // Processor: socket 1, type 3, family 0xC6, maker 2, version 3 at 0x10, speeds at 0x14/0x16,
    // thread count at 0x25.
    std::vector<BYTE> cpu(0x28 - 4, 0);
    // Offsets are written as the SMBIOS layout counts them, from the start of the structure. The
    // vector begins after the four-byte header, hence the "- 4" on each index.
    cpu[0x04 - 4] = 1;
    cpu[0x05 - 4] = 3;
    cpu[0x06 - 4] = 0xC6;
    cpu[0x07 - 4] = 2;
    cpu[0x10 - 4] = 3;
    // Words are stored low byte first: 0x10 and 0x0E make 0x0E10, which is 3600, the figure
    // expected in the "Maximum processor speed" row. The current speed on the next line is 0x0D34.
    cpu[0x14 - 4] = 0x10, cpu[0x15 - 4] = 0x0E;  // 3600
    cpu[0x16 - 4] = 0x34, cpu[0x17 - 4] = 0x0D;  // 3380
    cpu[0x25 - 4] = 8;
    // Baseboard: maker 1, product 2, version 3, serial 4, ..., board type 0x0A at 0x0D.
    std::vector<BYTE> board = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0x0A};
    // Memory devices: total width 64 (0x08), data width 64 (0x0A), size (0x0C), form factor DIMM
    // (0x0E), locator 1 (0x10), type DDR4 (0x12), speed 2400 (0x15), maker 2 (0x17), serial 3 (0x18).
    const auto dimm = [](WORD sizeMb) {
        // Builds the formatted area of one memory device, 0x1B bytes long with its header. The
        // size is in megabytes, low byte first: 8192 is 0x2000, so 0x00 goes to 0x0C and 0x20 to
        // 0x0D, and the memory page shows "8.00 GB". A size of 0 marks a slot with no module in
        // it. The speed bytes 0x60 and 0x09 make 0x0960, or 2400.
        std::vector<BYTE> d(0x1B - 4, 0);
        d[0x08 - 4] = 64, d[0x0A - 4] = 64;
        d[0x0C - 4] = static_cast<BYTE>(sizeMb), d[0x0D - 4] = static_cast<BYTE>(sizeMb >> 8);
        d[0x0E - 4] = 9;
        d[0x10 - 4] = 1;
        d[0x12 - 4] = 0x1A;
        d[0x15 - 4] = 0x60, d[0x16 - 4] = 0x09;
        d[0x17 - 4] = 2, d[0x18 - 4] = 3;
        return d;
    };
    // The numbers inside the structures, such as the 1, 2 and 3 of the firmware entry, are
    // one-based indexes into the strings that follow them. The order of the entries counts as
    // well: the two memory devices have to stay at positions 3 and 4 for the erase below. Type 127
    // is the end-of-table mark and stays last.
    std::vector<std::vector<BYTE>> s = {
        Structure(0, 0, {1, 2, 0x00, 0xF0, 3, 0x3F}, {"Firmwerk", "1.07", "03/14/2024"}),
        Structure(2, 2, board, {"Emulated Boards", "EB-1", "1.0", "SN-42"}),
        Structure(4, 4, cpu, {"LGA1700", "GenuineEmu", "Emulated CPU 4000"}),
        Structure(17, 0x11, dimm(8192), {"DIMM 0", "Memwerk", "MW-1"}),
        Structure(17, 0x12, dimm(0), {"DIMM 1", "", ""}),
        Structure(127, 0xFEFF, {}, {}),
    };
    // Removes positions 3 and 4, the two type 17 entries; the end of the range, 5, is not
    // included. An entry added ahead of them would shift these numbers.
    if (!withMemory) s.erase(s.begin() + 3, s.begin() + 5);
    std::vector<BYTE> body;
    for (const auto& x : s) body.insert(body.end(), x.begin(), x.end());
    const DWORD len = static_cast<DWORD>(body.size());
    // The eight bytes that Windows puts before the raw table: calling method, version 3.4,
    // revision, then the table length as four bytes, low byte first. Just the lower two bytes of
    // the length are filled in, so the body has to stay under 65536 bytes.
    std::vector<BYTE> raw = {0, 3, 4, 0, static_cast<BYTE>(len), static_cast<BYTE>(len >> 8), 0, 0};
    raw.insert(raw.end(), body.begin(), body.end());
    return raw;
}

// The emulated machine for the life of a test; the overview page gathers it.
struct EmulatedMachine {
    // Declared ahead of scoped because members are initialised in declaration order and scoped is
    // built from this pointer. On destruction scoped goes first, while the emulator still exists.
    std::shared_ptr<emulator::AccessDriverEmulator> emu = std::make_shared<emulator::AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped{emu};
    std::shared_ptr<emulator::SuperIoChip> chip;
    // Points into the disk list made by Build and does not own the disk. It is null until a page
    // has gathered, and it is good only as long as that THardware lives.
    DiskInfo::THardDisk* disk = nullptr;

    // Sets the shared readings back to their starting values, since earlier tests may have changed
    // them, and then installs the hooks. The object has to exist before a page is made, because
    // the page starts gathering through these hooks.
    EmulatedMachine() {
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_cores = {40, 42, 44, 46};
        }
        g_gpuLoad = 37.8;
        g_gpuTemp = 45;
        // Answers the board query with fixed texts and no COM object. The maker, product and
        // version here are what the overview joins into "Emulated Boards EB-1(1.0)" and the board
        // page into its title.
        MainBoard::SetBoardWmiFunction([](MainBoard::TBoardWmi& d, IDispatch*& o) {
            o = nullptr;
            d.Manufacturer = L"Emulated Boards";
            d.Product = L"EB-1";
            d.Version = L"1.0";
            d.SerialNumber = L"SN-42";
            return true;
        });
        // SetUp expects the board to report chip id 0xA020 for these two id bytes, 0xA0 and 0x23,
        // so the last digit of the second byte is not part of the id.
        chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
        chip->SetReg(0x0150, 40);
        chip->SetReg(0x0151, 0x80);
        // Holds the system temperature in whole degrees. The tree shows this 30 as "30°C", and the
        // live-row test finds its row by that text, so no other board temperature should be made
        // to read 30.
        chip->SetReg(0x0027, 30);
        chip->SetReg(0x0029, 150);
        chip->SetReg(0x0020, 150);
        emu->AddPortDevice(chip);
        Hardware::SetCpuFactory([] { return std::make_unique<ScriptedCpu>(); });
        SmBios::SetFirmwareTableReader([] { return SmbiosTable(); });
        // The lambda keeps a bare pointer to this object, so the object must outlive any gathering
        // that can still call it. Fixture and the section tests see to that by declaring the
        // machine before the window.
        TFrmHardOverview::SetHardwareFactory([this] { return Build(); });
    }
    // The hooks are global to the process. Without this reset a later test would be given emulated
    // hardware, or would call Build on a machine that no longer exists.
    ~EmulatedMachine() {
        TFrmHardOverview::SetHardwareFactory(nullptr);
        SmBios::SetFirmwareTableReader(nullptr);
        Hardware::SetCpuFactory(nullptr);
        MainBoard::SetBoardWmiFunction(nullptr);
    }

    // Runs when the page gathers, through the factory set in the constructor, and hands the
    // finished object to the caller. It fills the disk, graphics, network and sound lists; the
    // processor and board data come through the other hooks instead.
    std::unique_ptr<Hardware::THardware> Build() {
        auto h = std::make_unique<Hardware::THardware>();
        // A solid-state disk with a temperature attribute that reads nothing yet.
        h->Disks = std::make_unique<DiskInfo::TDiskList>();
        // The invalid handle leaves the disk without a device behind it, so what the page shows
        // comes from the fields filled in below.
        auto d = std::make_unique<DiskInfo::THardDisk>(INVALID_HANDLE_VALUE, 0);
        d->Model = "EmuDisk 512";
        d->Firmware = "FW1.2";
        d->SerialNumber = "DSK-7";
        d->Size = 512110190592ull;
        // The geometry agrees with Size to within one cylinder: 62260 * 255 * 63 * 512 is
        // 512105932800 bytes, which is 4257792 less than Size, while a cylinder holds 8225280.
        // Change these fields together with Size.
        d->Cylinders = 62260;
        d->TracksPerCylinder = 255;
        d->SectorsPerTrack = 63;
        d->BytesPerSector = 512;
        // Media type 12 is the one MediaTypeText calls "Fixed hard disk". The rotation rate of 1
        // on the next line is the ATA value for a disk that does not spin, and gives the "Solid
        // State Device" row its 1.
        d->MediaType = 12;
        d->RotationRate = 1;
        d->SataVersion = "SATA 3.2";
        // Start of the first SMART attribute entry, after the header and two further bytes. Byte 0
        // of an entry is the attribute's number and byte 5 the first byte of its raw value, the
        // one SetDiskTemperature writes. The number has to be in place before FindAttribute looks
        // for it two lines down.
        BYTE* e = d->SmartData.data() + DiskInfo::kSmartHeader + 2;
        e[0] = 194;
        d->TemperatureAttribute = d->FindAttribute(194);
        DiskInfo::TPartition* p = d->Partitions.Add(1, 1048576, 511000000000ull);
        p->MountPath = L"C:\\";
        p->FileSystem = L"NTFS";
        p->Label = L"System";
        p->TotalBytes = 511000000000ull;
        p->TotalFreeBytes = 200000000000ull;
        // The list takes ownership and returns the plain pointer, kept so that a test can change
        // the SMART data after the page has gathered. The moved-from d must not be used after this
        // line.
        disk = h->Disks->Add(std::move(d));
        // One graphics card with one display.
        h->Graphics = std::make_unique<GraphicsInfo::TGraphicsList>();
        auto card = std::make_unique<EmulatedCard>();
        card->Name = L"EmuGraphics 9000";
        card->VideoProcessor = L"EG102";
        card->CoreClock = 1500;
        // The ull suffix is needed: 8 << 30 does not fit in an int. The memory clock is
        // deliberately absent from this block, and its row is expected to read "-".
        card->MemorySize = 8ull << 30;
        card->MemoryType = L"GDDR6";
        card->DacType = L"Integrated RAMDAC";
        GraphicsInfo::TDisplay* disp = card->Displays.Add();
        disp->DeviceName = L"\\\\.\\DISPLAY1";
        disp->MonitorMaker = L"EmuView";
        disp->ColourDepth = 32;
        disp->Width = 1920;
        disp->Height = 1080;
        disp->RefreshRate = 60;
        h->Graphics->Add(std::move(card));
        // The network parameters and one adapter.
        h->Network = std::make_unique<NetworkInfo::TNetList>();
        h->Network->HostName = L"emuhost";
        h->Network->EnableDns = 1;
        h->Network->DnsServers = {L"10.0.0.53"};
        h->Network->SearchList = {L"emu.lan"};
        // Starts zeroed, so the fields not set here are empty. Type 6 is the Ethernet interface
        // type, which the tree spells out as "Ethernet".
        IP_ADAPTER_INFO info{};
        strcpy(info.Description, "EmuNet Ethernet");
        info.Type = 6;
        auto a = std::make_unique<NetworkInfo::TNetAdapter>(info, false);
        // Long on purpose: it has to be wider than the value column, or the hint test would have
        // no cut value to point at.
        a->InterfaceName = L"\\DEVICE\\TCPIP_{00000002-0000-0000-0000-4E6574446576}";
        a->MacAddress = L"00:1a:2b:3c:4d:5e";
        // In bits per second; the tree divides by a million and shows "1000 MB/s". Operational
        // status 5 on the next line is shown as "Normal".
        a->Speed = 1000000000;
        a->OperStatus = 5;
        a->IpAddresses = {L"10.0.0.7"};
        a->IpMasks = {L"255.255.255.0"};
        h->Network->Add(std::move(a));
        h->Sound = std::make_unique<NetworkInfo::TSoundList>();
        auto s = std::make_unique<NetworkInfo::TSoundAdapter>(nullptr);
        s->Name = L"EmuSound HD";
        s->Description = L"Emulated HD audio";
        h->Sound->Add(std::move(s));
        h->ListsChanged();
        return h;
    }
    // Writes byte 5 of the attribute entry set up in Build, so a page must have gathered first or
    // disk is still null. The row does not change by itself: it takes a Refresh of the hardware
    // and then a redraw.
    void SetDiskTemperature(BYTE celsius) { disk->SmartData[DiskInfo::kSmartHeader + 2 + 5] = celsius; }
};

// Goes down one level per caption and takes the first child that matches, so of two siblings with
// the same caption the second can't be reached. Returns null as soon as a level has no match, and
// also for an empty path.
TKelmTVItem* Find(TKelmTreeView* tree, const std::vector<std::wstring>& path) {
    TKelmTVItem* node = nullptr;
    for (const std::wstring& caption : path) {
        TKelmTVItem* next = nullptr;
        const int n = node ? node->GetCount() : tree->GetCount();
        for (int i = 0; i < n && !next; ++i) {
            TKelmTVItem* c = node ? node->GetItem(i) : tree->GetItem(i);
            if (c->Caption == caption) next = c;
        }
        if (!next) return nullptr;
        node = next;
    }
    return node;
}

// A missing row gives a text of its own, so a failed comparison tells an absent row from one whose
// value is empty.
std::wstring Value(TKelmTreeView* tree, const std::vector<std::wstring>& path) {
    TKelmTVItem* n = Find(tree, path);
    return n ? n->SubText : L"<no row>";
}

// Every row of the tree, depth first.
void Walk(TKelmTVItem* n, std::vector<TKelmTVItem*>& out) {
    // A parent is added before its children, so the result follows the order of the rows on the
    // page. The pointers belong to the tree and are of no use once it is filled again.
    out.push_back(n);
    for (int i = 0; i < n->GetCount(); ++i) Walk(n->GetItem(i), out);
}
std::vector<TKelmTVItem*> Rows(TKelmTreeView* tree) {
    std::vector<TKelmTVItem*> out;
    for (int i = 0; i < tree->GetCount(); ++i) Walk(tree->GetItem(i), out);
    return out;
}

// Draws the tree now (the live rows fetch their readings while drawn).
void Draw(TFrmHardOverview* page) {
    // The redraw has to be followed by pumping, because the painting is done from the message
    // loop. Reading SubText straight after a refresh, without this, would still give the old text
    // of a live row.
    page->tvov->Redraw();
    kelmtest::Pump(30);
}

// The member order is the rule here: machine is built first and destroyed last, so the hooks are
// in place when the page starts gathering and remain until the window and its page are gone.
struct Fixture : ::testing::Test {
    EmulatedMachine machine;
    apptest::TTestPageWindow window{699, 485};
    TFrmHardOverview* page = nullptr;

    void SetUp() override {
        page = window.Make<TFrmHardOverview>();
        // Gathering goes on while messages are pumped, so the page is not usable when Make
        // returns. These checks are assertions because the tests go on to use Hardware() without
        // testing it for null.
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->Ready(); }, 20000)) << "the gathering ended";
        ASSERT_NE(page->Hardware(), nullptr);
        ASSERT_EQ(page->Hardware()->Board->ChipId, 0xA020) << "the emulated chip was found";
    }
};

using HardwareOverview = Fixture;

TEST_F(HardwareOverview, EveryCategoryShowsItsRows) {
    struct Case {
        int category;
        int icon;
        std::wstring title;
        std::vector<std::wstring> path;
        std::wstring value;
    };
    // The expected values follow from the emulated data. The board's "Memory Slot Count" is 2
    // because it counts the empty slot, though the memory page lists one module. "Core 3
    // temperature" is the fourth entry of g_cores, 46. The activity of 37.8 becomes "37%". The
    // disk temperature is "-" because its raw value has not been set yet.
    const Case cases[] = {
        {1, 2, L"Hardware Overview", {L"CPU"}, L"Emulated CPU 4000"},
        {1, 2, L"Hardware Overview", {L"Mainboard"}, L"Emulated Boards EB-1(1.0)"},
        {1, 2, L"Hardware Overview", {L"Disk"}, L"EmuDisk 512"},
        {1, 2, L"Hardware Overview", {L"Graphics"}, L"EmuGraphics 9000"},
        {1, 2, L"Hardware Overview", {L"Network Adapter"}, L"EmuNet Ethernet"},
        {1, 2, L"Hardware Overview", {L"Sound Card"}, L"EmuSound HD"},
        {10, 0, L"Emulated CPU 4000", {L"Socket Architecture"}, L"LGA1700"},
        {10, 0, L"Emulated CPU 4000", {L"Type"}, L"Central Processor"},
        {10, 0, L"Emulated CPU 4000", {L"Family"}, L"Intel Core i7"},
        {10, 0, L"Emulated CPU 4000", {L"Maximum processor speed"}, L"3600  Mhz"},
        {10, 0, L"Emulated CPU 4000", {L"Threads Count"}, L"8"},
        {10, 0, L"Emulated CPU 4000", {L"Core Count"}, L"4"},
        {10, 0, L"Emulated CPU 4000", {L"L2 Cache Size"}, L"1.00 MB"},
        {10, 0, L"Emulated CPU 4000", {L"Average Temperature", L"Core 3 temperature"}, L"46\u00B0C"},
        {11, 5, L"Emulated Boards EB-1 1.0", {L"Board Type"}, L"Motherboard"},
        {11, 5, L"Emulated Boards EB-1 1.0", {L"BIOS", L"Bios Release Date"}, L"03/14/2024"},
        {11, 5, L"Emulated Boards EB-1 1.0", {L"Memory Slot Count"}, L"2"},
        {12, 1, L"Memory", {L"Memory Slot:"}, L"DIMM 0"},
        {12, 1, L"Memory", {L"Memory Slot:", L"Size"}, L"8.00 GB"},
        {12, 1, L"Memory", {L"Memory Slot:", L"Memory Type"}, L"DDR4"},
        {12, 1, L"Memory", {L"Memory Slot:", L"Form Factor"}, L"DIMM"},
        {13, 3, L"Graphic Card", {L"EmuGraphics 9000", L"Engine Clock"}, L"1500 MHz"},
        {13, 3, L"Graphic Card", {L"EmuGraphics 9000", L"Memory Clock"}, L"-"},
        {13, 3, L"Graphic Card", {L"EmuGraphics 9000", L"Activity Percent"}, L"37%"},
        {13, 3, L"Graphic Card", {L"EmuGraphics 9000", L"Display Name", L"Video Mode"}, L"1920 \u00D7 1080"},
        {13, 3, L"Graphic Card", {L"EmuGraphics 9000", L"Temperature"}, L"45\u00B0C"},
        {14, 4, L"Hard Drive", {L"EmuDisk 512", L"Media Type"}, L"Fixed hard disk"},
        {14, 4, L"Hard Drive", {L"EmuDisk 512", L"Solid State Device"}, L"1"},
        {14, 4, L"Hard Drive", {L"EmuDisk 512", L"SATA Version"}, L"SATA 3.2"},
        {14, 4, L"Hard Drive", {L"EmuDisk 512", L"Temperature"}, L"-"},
        {14, 4, L"Hard Drive", {L"EmuDisk 512", L"Partition Number", L"File System Name"}, L"NTFS"},
        {15, 7, L"Network Adapter", {L"Host Name"}, L"emuhost"},
        {15, 7, L"Network Adapter", {L"DNS Servers", L"DNS Suffixes"}, L"emu.lan"},
        {15, 7, L"Network Adapter", {L"EmuNet Ethernet", L"Adapter Type"}, L"Ethernet"},
        {15, 7, L"Network Adapter", {L"EmuNet Ethernet", L"Max Speed"}, L"1000 MB/s"},
        {15, 7, L"Network Adapter", {L"EmuNet Ethernet", L"Oper Status"}, L"Normal"},
        {15, 7, L"Network Adapter", {L"EmuNet Ethernet", L"IP Address", L"IP Address Mask"}, L"255.255.255.0"},
        {16, 6, L"Sound Card", {L"Name"}, L"EmuSound HD"},
        {16, 6, L"Sound Card", {L"Name", L"Description"}, L"Emulated HD audio"},
    };
    for (const Case& c : cases) {
        page->ShowCategory(c.category);
        // Comes before the comparisons because live rows, such as the temperatures and the
        // activity, get their text while being drawn.
        Draw(page);
        EXPECT_EQ(page->Category(), c.category);
        EXPECT_EQ(page->IconCell(), c.icon) << c.category;
        EXPECT_EQ(page->lblCation->Caption(), c.title) << c.category;
        EXPECT_EQ(Value(page->tvov, c.path), c.value) << c.category << " " << c.path.back();
    }
    // The empty slot has no row; the four cores are numbered from 0.
    page->ShowCategory(12);
    EXPECT_EQ(page->tvov->GetCount(), 1);
    page->ShowCategory(10);
    TKelmTVItem* avg = Find(page->tvov, {L"Average Temperature"});
    ASSERT_NE(avg, nullptr);
    ASSERT_EQ(avg->GetCount(), 4);
    EXPECT_EQ(avg->GetItem(0)->Caption, L"Core 0 temperature");
    EXPECT_TRUE(avg->Expanded);
    // The board's sensor groups: one row per sensor that read something when the tree was filled.
    page->ShowCategory(11);
    Draw(page);
    TKelmTVItem* temps = Find(page->tvov, {L"Temperatures"});
    ASSERT_NE(temps, nullptr);
    // A lower bound rather than an exact count: the number of rows depends on which of the chip's
    // sensors gave a reading when the tree was filled.
    ASSERT_GE(temps->GetCount(), 2);
    for (int i = 0; i < temps->GetCount(); ++i) EXPECT_NE(temps->GetItem(i)->SubText.find(L"\u00B0C"), std::wstring::npos);
    TKelmTVItem* fans = Find(page->tvov, {L"Fans"});
    ASSERT_NE(fans, nullptr);
    ASSERT_GE(fans->GetCount(), 1);
    EXPECT_NE(fans->GetItem(0)->SubText.find(L" RPM"), std::wstring::npos);
}

// A value wider than its column (an adapter's interface name) ends in an ellipsis instead of being
// cut mid-text, and pointing at its row shows it whole in the tree's hint; a value that fits shows none.
TEST_F(HardwareOverview, AValueWiderThanItsColumnShowsWholeWhenPointedAt) {
    page->ShowCategory(15);
    Draw(page);
    TKelmTVItem* id = Find(page->tvov, {L"EmuNet Ethernet", L"Device ID"});
    TKelmTVItem* type = Find(page->tvov, {L"EmuNet Ethernet", L"Adapter Type"});
    ASSERT_TRUE(id && type);
    const std::wstring whole = L"\\DEVICE\\TCPIP_{00000002-0000-0000-0000-4E6574446576}";
    // The row keeps the complete text; shortening it is a matter of drawing. The hint is compared
    // with this same string below.
    ASSERT_EQ(id->SubText, whole);
    testinput::MoveTo(*page->tvov, testinput::NodePoint(*page->tvov, id));
    EXPECT_TRUE(page->tvov->ItemHintShown()) << "the cut value shows whole when pointed at";
    EXPECT_EQ(page->tvov->Hint, whole);
    kelmtest::Pump(100);
    EXPECT_FALSE(window.Screenshot(L"hardware_network_long_value_screen.png").empty());
    // Moving to a row whose value fits must also take away the hint left from the row before, not
    // merely show no new one.
    testinput::MoveTo(*page->tvov, testinput::NodePoint(*page->tvov, type));
    EXPECT_FALSE(page->tvov->ItemHintShown()) << "a value that fits has no hint";
}

TEST_F(HardwareOverview, LiveRowsFollowTheEmulatedReadingsWithoutARefill) {
    Hardware::THardware* h = page->Hardware();
    // With the update thread running, a reading could change between a test's change and its
    // check. From here on the values move only when the test calls Refresh.
    h->StopUpdate();  // the test refreshes by itself
    struct Case {
        int category;
        std::vector<std::wstring> path;
        std::function<void()> change;
        std::wstring before, after;
    };
    // The cases run in order and build on one another. The third changes nothing itself: it
    // expects the average left by the second, (40 + 55 + 44 + 46) / 4 = 46.25, shown as 46°C,
    // where the starting values would give 43. The fourth sets a negative load, which turns "37%"
    // into "-".
    const Case cases[] = {
        {14, {L"EmuDisk 512", L"Temperature"}, [&] { machine.SetDiskTemperature(41); }, L"-", L"41\u00B0C"},
        {10, {L"Average Temperature", L"Core 1 temperature"},
         [] {
             std::lock_guard<std::mutex> g(g_lock);
             g_cores = {40, 55, 44, 46};
         },
         L"42\u00B0C", L"55\u00B0C"},
        {10, {L"Average Temperature"}, [] {}, L"46\u00B0C", L"46\u00B0C"},
        {13, {L"EmuGraphics 9000", L"Activity Percent"}, [] { g_gpuLoad = -1; }, L"37%", L"-"},
        {13, {L"EmuGraphics 9000", L"Temperature"}, [] { g_gpuTemp = 61; }, L"45\u00B0C", L"61\u00B0C"},
    };
    for (const Case& c : cases) {
        h->Refresh(Hardware::kRefreshAll);
        page->ShowCategory(c.category);
        Draw(page);
        TKelmTVItem* row = Find(page->tvov, c.path);
        ASSERT_NE(row, nullptr) << c.path.back();
        EXPECT_EQ(row->SubText, c.before) << c.category << " " << c.path.back();
        c.change();
        h->Refresh(Hardware::kRefreshAll);
        Draw(page);
        // A refill would create new row objects. Finding the same pointer again shows that the
        // text was updated in place, which also keeps the user's selection and open branches out
        // of it.
        EXPECT_EQ(Find(page->tvov, c.path), row) << "the same row, not a refill";
        EXPECT_EQ(row->SubText, c.after) << c.category << " " << c.path.back();
    }
    // A board sensor: the chip's system temperature register moves from 30 to 35.
    page->ShowCategory(11);
    Draw(page);
    // The tag divided by 0x1000 gives the kind of live row, and the text picks the system sensor
    // from among the board temperatures. The search has to come before the register is changed, as
    // it goes by the old value.
    TKelmTVItem* system = nullptr;
    for (TKelmTVItem* r : Rows(page->tvov))
        if (r->Tag / 0x1000 == kLiveBoardTemperature && r->SubText == L"30\u00B0C") system = r;
    ASSERT_NE(system, nullptr);
    machine.chip->SetReg(0x0027, 35);
    h->Refresh(Hardware::kRefreshAll);
    Draw(page);
    EXPECT_EQ(system->SubText, L"35\u00B0C");
}

TEST_F(HardwareOverview, UpdateThreadRefreshesTheShownTreeAndStopsWhenHidden) {
    page->ShowCategory(10);
    Draw(page);
    TKelmTVItem* core = Find(page->tvov, {L"Average Temperature", L"Core 0 temperature"});
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(page->Hardware()->IsUpdating());
    {
        // Here the update thread is left running and reads g_cores by itself, so the lock is
        // required. The test calls neither Refresh nor Draw: the new value has to arrive through
        // the thread and the page's own timed redraw.
        std::lock_guard<std::mutex> g(g_lock);
        g_cores = {71, 42, 44, 46};
    }
    EXPECT_TRUE(kelmtest::PumpUntil([&] { return core->SubText == L"71\u00B0C"; }, 30000))
        << "the one-second redraw shows the update thread's reading: " << std::string(core->SubText.begin(), core->SubText.end());
    // Hiding stops the sensor thread but keeps the gathered hardware. After Show and FormShow the
    // thread runs again on the same data, which the gathering count of 1 confirms.
    page->Hide();
    EXPECT_FALSE(page->Hardware()->IsUpdating()) << "hidden: the sensor refresh stops";
    page->Show();
    page->FormShow();
    EXPECT_TRUE(page->Hardware()->IsUpdating());
    EXPECT_EQ(page->Gatherings(), 1) << "shown again: nothing gathered again";
}

TEST_F(HardwareOverview, FahrenheitChangesEveryTemperatureText) {
    Hardware::THardware* h = page->Hardware();
    h->StopUpdate();
    // Without a reading the disk's temperature row would be "-", no row of category 14 would end
    // in °C, and the check that the list is not empty would fail.
    machine.SetDiskTemperature(45);
    h->Refresh(Hardware::kRefreshAll);
    for (int category : {10, 11, 13, 14}) {
        page->Host().Settings().TmperatureTag = 0;
        page->ShowCategory(category);
        Draw(page);
        // Remembers each row along with its Celsius text. After the setting changes, a redraw
        // without a Refresh must be enough to turn the same rows to Fahrenheit.
        std::vector<std::pair<TKelmTVItem*, std::wstring>> celsius;
        for (TKelmTVItem* r : Rows(page->tvov))
            if (r->SubText.size() > 2 && r->SubText.substr(r->SubText.size() - 2) == L"\u00B0C") celsius.push_back({r, r->SubText});
        ASSERT_FALSE(celsius.empty()) << category;
        page->Host().Settings().TmperatureTag = 1;
        Draw(page);
        for (const auto& [row, before] : celsius) {
            // The Celsius text is rounded, so the Fahrenheit text is within one rounding step of it.
            const double c = std::stod(before.substr(0, before.size() - 2));
            ASSERT_GT(row->SubText.size(), 2u);
            EXPECT_EQ(row->SubText.substr(row->SubText.size() - 2), L"\u00B0F");
            const double f = std::stod(row->SubText.substr(0, row->SubText.size() - 2));
            EXPECT_NEAR(f, c * 1.8 + 32, 1.0) << category << " " << std::string(row->Caption.begin(), row->Caption.end());
        }
    }
    page->Host().Settings().TmperatureTag = 0;
}

TEST(HardwareTrees, FormatTemperatureTextCases) {
    struct Case { double v; int unit; const wchar_t* text; };
    // Zero counts as no reading in both units. Only unit 1 is Fahrenheit; 2 is treated as Celsius.
    // Halves round up, so 40.5 gives 41, and a negative value is converted like the others: -5 *
    // 1.8 + 32 = 23.
    const Case cases[] = {{0, 0, L"-"}, {0, 1, L"-"}, {45, 0, L"45\u00B0C"}, {45, 1, L"113\u00B0F"},
                          {40.5, 0, L"41\u00B0C"}, {44.6, 2, L"45\u00B0C"}, {-5, 1, L"23\u00B0F"}};
    for (const Case& c : cases) EXPECT_EQ(FormatTemperatureText(c.v, c.unit), c.text) << c.v << "/" << c.unit;
}

TEST(HardwareTrees, BoardTypeTextsNameTheTypeAndShowTheCodeOnlyWhenUnrecognised) {
    struct Case { BYTE code; const wchar_t* text; };
    // Covers both ends of the known range, 1 and 13, and the codes just outside it, 0 and 14. An
    // unknown code is shown as two hexadecimal digits, so 14 appears as 0x0E.
    const Case cases[] = {{1, L"Unknown"}, {2, L"Other"}, {3, L"Server Blade"}, {9, L"Daughter board"},
                          {10, L"Motherboard"}, {13, L"Interconnect board"}, {0, L"Unrecognised (0x00)"},
                          {14, L"Unrecognised (0x0E)"}, {0xFF, L"Unrecognised (0xFF)"}};
    for (const Case& c : cases) EXPECT_EQ(BoardTypeText(c.code), c.text) << int(c.code);
}

TEST(HardwareTrees, MediaTypeTexts) {
    struct Case { DWORD n; const wchar_t* text; };
    // The uneven spaces belong to the expected texts and are compared exactly. Types 7 and 8 share
    // one text, and 0 and 26 lie just outside the known range, giving "unknown".
    const Case cases[] = {{1, L"5.25\", 1.2MB"}, {2, L"3.5\",  1.44MB"}, {7, L"5.25\", 320KB"}, {8, L"5.25\", 320KB"},
                          {11, L"Removable media"}, {12, L"Fixed hard disk"}, {14, L"3.5\" ,  640KB"},
                          {22, L"8\",     256KB"}, {25, L"3.5\",   32Mb Floppy"}, {0, L"unknown"}, {26, L"unknown"}};
    for (const Case& c : cases) EXPECT_EQ(MediaTypeText(c.n), c.text) << c.n;
}

TEST(HardwareTrees, NothingToShowLeavesTheTreeEmptyAndOutOfItsUpdateState) {
    apptest::TTestPageWindow window;
    auto* tree = new TKelmTreeView(&window.Window());
    tree->SetParent(window.Window().frame);
    TTreeDraws draws;
    // Gives the first fill something to remove; the later ones start from an empty tree. A fill
    // that returned early on null hardware without clearing would leave this row behind.
    tree->AddItem()->Caption = L"old";
    using TFill = void (*)(TTreeDraws&, TKelmTreeView*, Hardware::THardware*, const std::wstring&);
    for (TFill fill : {FillOverviewTree, FillCpuTree, FillBoardSensorTree, FillMemoryTree, FillGraphicsTree,
                       FillDiskTree, FillNetworkTree, FillSoundTree}) {
        // Null hardware must still go through the whole begin and end of an update. A tree left in
        // its updating state would fail the check two lines down.
        fill(draws, tree, nullptr, L"SysMon");
        EXPECT_EQ(tree->GetCount(), 0);
        EXPECT_FALSE(tree->Updating());
    }
    // The last fill owns the after-draw handler.
    EXPECT_EQ(draws.Sound.Tree, tree);
    // This and the check before it depend on FillSoundTree being the last entry of the list above;
    // a fill added after it would take over the handler.
    EXPECT_TRUE(static_cast<bool>(tree->OnAfterItemDraw));
}

TEST(HardwareOverviewFailure, AFailedGatheringEndsAndEveryPartSaysWhyItIsEmpty) {
    // The exception is thrown inside the page's gathering, which has to catch it and still become
    // ready, leaving Hardware() null.
    TFrmHardOverview::SetHardwareFactory([]() -> std::unique_ptr<Hardware::THardware> {
        throw std::runtime_error("no hardware");
    });
    apptest::TTestPageWindow window{699, 485};
    auto* page = window.Make<TFrmHardOverview>();
    const bool ready = kelmtest::PumpUntil([&] { return page->Ready(); }, 20000);
    // Done before the assertion, with the outcome kept in ready: a failed assertion leaves the
    // test at once, and the throwing factory would then stay in place for the tests that follow.
    TFrmHardOverview::SetHardwareFactory(nullptr);
    ASSERT_TRUE(ready);
    EXPECT_EQ(page->Hardware(), nullptr);
    EXPECT_EQ(page->lblCation->Caption(), L"Hardware Overview");
    EXPECT_EQ(page->IconCell(), 2);
    EXPECT_EQ(page->tvov->GetCount(), 0);
    // Every other part shows its own title over the empty tree, which says that the system told
    // nothing about it (the hard drives in words of their own).
    struct Case {
        int category;
        const wchar_t* title;
        const wchar_t* note;
    } cases[] = {
        {10, L"Processor", L"The system reported nothing about this part of the computer."},
        {14, L"Hard Drive", L"No hard drive could be read: the system answered none of the drive queries."},
        {16, L"Sound Card", L"The system reported nothing about this part of the computer."},
    };
    // With no hardware there is no processor name to use, so category 10 falls back to the title
    // "Processor". The tree stays empty and the reason is given by EmptyNote, not by a row.
    for (const Case& c : cases) {
        page->ShowCategory(c.category);
        EXPECT_EQ(page->Category(), c.category);
        EXPECT_EQ(page->lblCation->Caption(), c.title) << c.category;
        EXPECT_EQ(page->tvov->GetCount(), 0);
        EXPECT_EQ(page->EmptyNote(), c.note) << c.category;
    }
    page->ShowCategory(14);
    kelmtest::Pump(50);
    page->Redraw();
    kelmtest::Pump(50);
    EXPECT_FALSE(kelmtest::SaveResult(window.Window().Buf(), L"hardware_disk_nothing_read.png").empty());
    const RECT r = page->tvov->GetRootRect();
    // Counts the pixels in the top 100 lines of the tree that are darker than 160 and have equal
    // red and green, which takes in dark grey text and leaves out most coloured pixels. A blank
    // tree would stay under the limit of 50.
    int ink = 0;
    for (int y = r.top; y < r.top + 100; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const classlib::TColor32 p = window.Window().Buf().PixelS(x, y);
            ink += classlib::RedOf(p) < 160 && classlib::RedOf(p) == classlib::GreenOf(p);
        }
    EXPECT_GT(ink, 50) << "the note is drawn in the tree";
}

// --- The section shell ----------------------------------------------------------------------------

TEST(MonitorSection, PagesAreMadeOnceAndTheChosenPageIsRemembered) {
    EmulatedMachine machine;
    apptest::TTestPageWindow window(880, 490);
    // Starts at -1 because 0 is a real value, the tag of the process page. The shell writes the
    // chosen tag through the pointer it is given.
    int remembered = -1;
    auto* shell = window.Make<TFrmTabSysMon>(&remembered);
    shell->HintsModeless = true;
    EXPECT_EQ(shell->ProcessPage(), nullptr);
    EXPECT_EQ(shell->HardPage(), nullptr);
    ASSERT_EQ(shell->TabBtnProcess->Caption(), L"Process Monitor");

    // ButtonOf takes a button's tag, not its position: 0 is the process page, 1 the overview and
    // 10 to 16 the single parts. Clicking a part before the overview is ready is avoided by the
    // wait below.
    testinput::Click(*shell->ButtonOf(1));
    TFrmHardOverview* hard = shell->HardPage();
    ASSERT_NE(hard, nullptr);
    EXPECT_EQ(remembered, 1);
    EXPECT_EQ(hard->Category(), 1);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return hard->Ready(); }, 20000));
    EXPECT_EQ(shell->HintShows(), 1) << "the loading hint was shown while gathering";
    kelmtest::Pump(100);
    window.Screenshot(L"monitor_overview.png");
    testinput::Click(*shell->ButtonOf(11));
    kelmtest::Pump(100);
    window.Screenshot(L"monitor_board_tree.png");
    testinput::Click(*shell->ButtonOf(14));
    kelmtest::Pump(100);
    window.Screenshot(L"monitor_disk_tree.png");
    EXPECT_EQ(shell->ProcessPage(), nullptr) << "the process page is not made before it is chosen";

    // All the hardware categories share one page object. Choosing another one refills its tree and
    // changes its title, but neither makes a page nor gathers again.
    testinput::Click(*shell->ButtonOf(10));
    EXPECT_EQ(shell->HardPage(), hard) << "the same page, another category";
    EXPECT_EQ(hard->Category(), 10);
    EXPECT_EQ(hard->lblCation->Caption(), L"Emulated CPU 4000");
    EXPECT_EQ(remembered, 10);

    testinput::Click(*shell->ButtonOf(0));
    ASSERT_NE(shell->ProcessPage(), nullptr);
    EXPECT_TRUE(shell->ProcessPage()->Visible());
    EXPECT_FALSE(hard->Visible()) << "hidden, kept";
    EXPECT_EQ(remembered, 0);
    window.Screenshot(L"monitor_section_process.png");

    // The software monitor is shared, and this flag follows whether the process page is visible:
    // on while it is shown, off after the next click on a hardware part.
    EXPECT_TRUE(uSoftware::SoftwareMonitor()->ShowDetails) << "the shown process page has memory read";

    testinput::Click(*shell->ButtonOf(15));
    EXPECT_FALSE(uSoftware::SoftwareMonitor()->ShowDetails) << "hidden: the memory reading stops";
    EXPECT_TRUE(hard->Visible());
    EXPECT_EQ(hard->Category(), 15);
    EXPECT_EQ(hard->Gatherings(), 1) << "nothing gathered again";
    EXPECT_EQ(shell->HintShows(), 1);
    EXPECT_EQ(shell->ButtonOf(15)->BtnStatus(), kelm::bsSelect);
    EXPECT_NE(shell->ButtonOf(0)->BtnStatus(), kelm::bsSelect);
    window.Screenshot(L"monitor_section_network.png");

    shell->ApplyLanguage();
    EXPECT_EQ(hard->Category(), 15) << "a language change rebuilds the shown category";

    // The other categories, each by its button.
    const struct {
        int tag;
        const wchar_t* title;
    } others[] = {{12, L"Memory"}, {13, L"Graphic Card"}, {16, L"Sound Card"}};
    for (const auto& o : others) {
        testinput::Click(*shell->ButtonOf(o.tag));
        EXPECT_EQ(hard->Category(), o.tag);
        EXPECT_EQ(hard->lblCation->Caption(), o.title) << o.tag;
        EXPECT_EQ(remembered, o.tag);
    }
}

// Each part chosen with the mouse shows its picture over the title bar (its clear pixels were
// copied as they were, a black square round the picture).
TEST(MonitorSection, ThePartsPictureLiesOnTheTitleBar) {
    EmulatedMachine machine;
    apptest::TTestPageWindow window(880, 490);
    int remembered = -1;
    auto* shell = window.Make<TFrmTabSysMon>(&remembered);
    shell->HintsModeless = true;
    testinput::Click(*shell->ButtonOf(1));
    TFrmHardOverview* hard = shell->HardPage();
    ASSERT_NE(hard, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return hard->Ready(); }, 20000));
    for (int tag : {1, 10, 11, 12, 13, 14, 15, 16}) {
        SCOPED_TRACE(tag);
        testinput::Click(*shell->ButtonOf(tag));
        ASSERT_EQ(hard->Category(), tag);
        kelmtest::Pump(50);
        // The pixels are read from the root control's back buffer, not from the screen, so another
        // window lying over the test window can't affect the count.
        kelm::TKelmParentControl* root = hard->img1->Root;
        ASSERT_TRUE(root && root->BackBuffer);
        const classlib::TBitmap32& buffer = *root->BackBuffer;
        const RECT r = hard->img1->GetRootRect();
        // Counts the pixels inside both the picture's rectangle and the buffer, and those whose
        // red, green and blue are all below 40. Comparing dark * 10 with all sets the limit at a
        // tenth without a division: for a full 32 by 32 picture, 1024 pixels, at most 102 may be
        // dark.
        int dark = 0, all = 0;
        for (int y = r.top; y < r.bottom && y < buffer.Height(); ++y)
            for (int x = r.left; x < r.right && x < buffer.Width(); ++x, ++all) {
                const classlib::TColor32 c = buffer.Pixel(x, y);
                if (((c >> 16) & 0xFF) < 40 && ((c >> 8) & 0xFF) < 40 && (c & 0xFF) < 40) ++dark;
            }
        ASSERT_GT(all, 0);
        EXPECT_LT(dark * 10, all) << dark << " of " << all << " pixels black";
        if (tag == 1 || tag == 10) window.Screenshot(L"monitor_part_picture_" + std::to_wstring(tag) + L".png");
    }
    // The pictures are the cells of the page's image list, each as it was made; a picture put into
    // the list is the one drawn.
    ASSERT_EQ(hard->dmglst1->GetCount(), 8);
    EXPECT_EQ(hard->dmglst1->ImgWidth, 32);
    for (int i = 0; i < 8; ++i) {
        const classlib::TPngImage& png = hard->dmglst1->Items.GetItem(i)->Png;
        const classlib::TBitmap32 made = AppArt::HardwareIcon(i);
        ASSERT_EQ(png.Width(), made.Width()) << i;
        int differing = 0;
        for (int y = 0; y < made.Height(); ++y)
            for (int x = 0; x < made.Width(); ++x)
                if (png.Pixel(x, y) != made.Pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << "cell " << i;
    }
    classlib::TBitmap32 green(32, 32);
    green.Clear(0xFF00C000u);
    for (int i = 0; i < 8; ++i) hard->dmglst1->Items.GetItem(i)->Png.AssignFrom(green);
    // Choosing a part again makes the page draw from the changed list. The middle pixel is
    // checked, well away from the edges, and the mask drops the alpha byte, so only the colour
    // 0x00C000 has to match.
    testinput::Click(*shell->ButtonOf(10));
    kelmtest::Pump(50);
    const RECT r = hard->img1->GetRootRect();
    EXPECT_EQ(hard->img1->Root->BackBuffer->Pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2) & 0xFFFFFFu, 0x00C000u);
}

// A machine that reports little (a firmware without memory modules, a processor without its cache
// size), its parts chosen with the mouse: the memory part shows the installed memory the overview
// shows and says the modules are not reported (no "the system reported nothing" under a size the
// overview gives), and the cache size is "-" rather than "0.00 KB".
TEST(MonitorSection, APartReportedInPartShowsWhatIsKnownAndNoInventedFigures) {
    EmulatedMachine machine;
    // These two calls replace hooks that EmulatedMachine has just set, so they must come after it
    // and before the page gathers. Its destructor clears them like the others.
    SmBios::SetFirmwareTableReader([] { return SmbiosTable(false); });
    Hardware::SetCpuFactory([] {
        auto cpu = std::make_unique<ScriptedCpu>();
        cpu->L2CacheSize = 0;
        return cpu;
    });
    // The braces put the structure's size into its first member, dwLength, and
    // GlobalMemoryStatusEx fails without it. The expected figure is therefore the real memory of
    // the computer running the test, formatted by the same function the program uses.
    MEMORYSTATUSEX ms{sizeof ms};
    ASSERT_TRUE(GlobalMemoryStatusEx(&ms));
    const std::wstring total = uSoftUtils::FormatMemorySize(static_cast<int64_t>(ms.ullTotalPhys));
    apptest::TTestPageWindow window(880, 490);
    int remembered = -1;
    auto* shell = window.Make<TFrmTabSysMon>(&remembered);
    shell->HintsModeless = true;
    testinput::Click(*shell->ButtonOf(1));
    TFrmHardOverview* hard = shell->HardPage();
    ASSERT_NE(hard, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return hard->Ready(); }, 20000));
    EXPECT_EQ(Value(hard->tvov, {L"Memory"}), total) << "the overview's figure";

    testinput::Click(*shell->ButtonOf(12));
    kelmtest::Pump(100);
    EXPECT_EQ(hard->Category(), 12);
    EXPECT_EQ(Value(hard->tvov, {L"Memory"}), total) << "the same figure on the memory part";
    EXPECT_EQ(Value(hard->tvov, {L"Memory Slot:"}), L"not reported by the system");
    window.Screenshot(L"monitor_memory_without_modules.png");

    testinput::Click(*shell->ButtonOf(10));
    kelmtest::Pump(100);
    EXPECT_EQ(Value(hard->tvov, {L"L2 Cache Size"}), L"-");
    EXPECT_EQ(Value(hard->tvov, {L"Core Count"}), L"4");
    window.Screenshot(L"monitor_cpu_cache_unknown.png");
}

// While the overview gathers, the loading box stands centred over the section as a rounded box:
// what lies round its corners is the page beneath (at most shaded by the box's soft shadow), never
// dark pixels of an empty picture.
TEST(MonitorSection, TheLoadingBoxShowsThePageRoundItsCorners) {
    EmulatedMachine machine;
    // Manual reset and not yet signalled: once set, it stays set, so it doesn't matter whether the
    // gathering reaches its wait before or after the test releases it.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The gathering waits for the test (the wait's limit is only a safety net).
    TFrmHardOverview::SetHardwareFactory([&machine, release] {
        WaitForSingleObject(release, 60000);
        return machine.Build();
    });
    apptest::TTestPageWindow window(880, 490);
    auto* shell = window.Make<TFrmTabSysMon>(nullptr);
    // SelectPage has to return while the gathering is still held up. The event that ends the
    // gathering is set further down on this same thread, so a box that kept control until the end
    // would stop the test.
    shell->HintsModeless = true;
    const POINT origin{0, 0};
    POINT sectionOnScreen = origin;
    ClientToScreen(shell->Handle(), &sectionOnScreen);
    const int W = 280, H = 64;  // the default look's box picture
    // The box centred on the section, in screen coordinates. For a section of 880 by 490 its left
    // edge lies (880 - 280) / 2 = 300 and its top (490 - 64) / 2 = 213 from the section's corner.
    // The size is a fixed expectation, checked against the real window below.
    const RECT box{sectionOnScreen.x + (shell->Width() - W) / 2, sectionOnScreen.y + (shell->Height() - H) / 2,
                   sectionOnScreen.x + (shell->Width() - W) / 2 + W, sectionOnScreen.y + (shell->Height() - H) / 2 + H};
    // What the screen shows there before the box: the section's empty page area.
    window.Screenshot(L"monitor_before_loading.png");
    // Has to be taken before SelectPage, while nothing covers the area; it is what the later
    // picture is compared with, pixel by pixel.
    const classlib::TBitmap32 beneath = kelmtest::GrabScreen(box);

    shell->SelectPage(1);
    TFrmHardOverview* hard = shell->HardPage();
    ASSERT_NE(hard, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return shell->HintShows() == 1; }, 20000));
    ASSERT_NE(hard->wht1->Form(), nullptr);
    // The hint being counted does not yet mean its window is on the screen, so visibility is
    // waited for separately, and the further 300 ms leave time for painting before the screen is
    // copied.
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return IsWindowVisible(hard->wht1->Form()->Handle()) != FALSE; }, 30000));
    kelmtest::Pump(300);
    EXPECT_EQ(shell->LastHintPoint().x, box.left);
    EXPECT_EQ(shell->LastHintPoint().y, box.top);
    RECT hintRect{};
    GetWindowRect(hard->wht1->Form()->Handle(), &hintRect);
    EXPECT_TRUE(EqualRect(&hintRect, &box)) << hintRect.left << "," << hintRect.top << " " << hintRect.right << "," << hintRect.bottom;
    const classlib::TBitmap32 shown = kelmtest::GrabScreen(box);
    kelmtest::SaveResult(shown, L"monitor_loading_box.png");
    window.Screenshot(L"monitor_loading.png");
    SetEvent(release);
    // The handle may be closed only after the page is ready, since until then the gathering can
    // still be waiting on it.
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return hard->Ready(); }, 20000));
    CloseHandle(release);
    EXPECT_FALSE(IsWindowVisible(hard->wht1->Form()->Handle())) << "the box goes when the gathering ends";

    // The box's picture proves itself first: the page beneath is light, and the box shows.
    auto luma = [](classlib::TColor32 c) { return (((c >> 16) & 0xFF) * 3 + ((c >> 8) & 0xFF) * 6 + (c & 0xFF)) / 10; };
    // These two checks keep the final count from passing for nothing: over a dark background no
    // pixel could be 80 darker, and if the box were not showing, both pictures would be the same.
    ASSERT_GT(luma(beneath.Pixel(W / 2, 2)), 200u) << "the page beneath the box is light";
    ASSERT_NE(shown.Pixel(W / 2, H / 2), beneath.Pixel(W / 2, H / 2)) << "the box is on the screen";
    // Round the rounded rectangle (6 px margin, 8 px corner radius) only the page shows, shaded at most
    // by the soft shadow.
    int dark = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool margin = x < 6 || y < 6 || x >= W - 6 || y >= H - 6;
            // Finds the nearest point of the inner rectangle that starts 14 px in, 6 of margin and
            // 8 of radius. Along the straight sides only one coordinate differs, by at most 8;
            // near a corner both do. The limit of 9 leaves a pixel for the smoothed edge: (6, 6)
            // gives 64 + 64 = 128, over 81 and so outside, while (8, 8) gives 72 and belongs to
            // the box.
            const int cx = x < 14 ? 14 : x >= W - 14 ? W - 15 : x, cy = y < 14 ? 14 : y >= H - 14 ? H - 15 : y;
            const bool corner = (x - cx) * (x - cx) + (y - cy) * (y - cy) > 9 * 9;
            if (!margin && !corner) continue;
            // The allowance of 80 is for the shadow. It is added to the shown brightness instead
            // of being taken from the other, so the comparison can't go below zero.
            if (luma(shown.Pixel(x, y)) + 80 < luma(beneath.Pixel(x, y))) ++dark;
        }
    EXPECT_EQ(dark, 0) << "dark pixels round the box's rounded shape";
}

TEST(MonitorSection, LanguageChangeMakesNoPage) {
    // No emulated machine is needed, as the test expects that no page is made and so nothing is
    // gathered. ApplyLanguage has to cope with both pages still being null.
    apptest::TTestPageWindow window(880, 490);
    auto* shell = window.Make<TFrmTabSysMon>(nullptr);
    shell->ApplyLanguage();
    EXPECT_EQ(shell->ProcessPage(), nullptr);
    EXPECT_EQ(shell->HardPage(), nullptr);
    // The tags in the order of the buttons. They are the numbers the other tests pass to ButtonOf
    // and find in remembered, so this list needs a new entry whenever kButtons grows.
    const int tags[] = {0, 1, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < TFrmTabSysMon::kButtons; ++i) EXPECT_EQ(shell->Buttons[i]->Tag, tags[i]);
}

}  // namespace
