#include "app/monitor/uHardwareTrees.h"

#include <cmath>
#include <cstdio>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "classlib/SafeFormat.h"
#include "classlib/SysUtils.h"
#include "public/LanguageTexts.h"
#include "public/uSoftUtils.h"

using classlib::TBitmap32;
using classlib::TColor32;
using kelm::TKelmTreeView;
using kelm::TKelmTVItem;

namespace uHardwareTrees {

namespace {

std::wstring Printf(const wchar_t* fmt, double v) {
    wchar_t buf[64];
    swprintf(buf, 64, fmt, v);
    return buf;
}
std::wstring Num(long long v) { return std::to_wstring(v); }
std::wstring A(const std::string& s) { return classlib::AnsiToWide(s); }
std::wstring Size(int64_t bytes) { return uSoftUtils::FormatMemorySize(bytes); }

// The filling of one tree: captions from the caller's language section, rows in the order added.
class TFiller {
public:
    TFiller(TTreeViewDraw& draw, TKelmTreeView* tree, const Hardware::THardware* hardware, const std::wstring& section)
        : tree_(tree) {
        draw.Tree = tree;
        draw.Hardware = hardware;
        draw.Section = section;
        section_ = section;
        tree->BeginUpdate();
        tree->Clear();
        tree->SetItemheight(draw.RowHeight);
        TTreeViewDraw* d = &draw;
        tree->OnAfterItemDraw = [d](TBitmap32& dst, int, TKelmTVItem* row, bool&) { d->AfterItemDraw(dst, row); };
        // Pointed at, a value cut at the row's end shows whole in the tree's hint below the pointer.
        tree->OnItemMouseMove = [d](classlib::TObject*, TKelmTVItem* row, classlib::TShiftState, int x, int y) {
            const std::wstring whole = d->ValueCut(row) ? row->SubText : std::wstring();
            if (whole.empty()) {
                if (d->Tree->ItemHintShown()) d->Tree->HideItemHint();
            } else if (!d->Tree->ItemHintShown() || d->Tree->Hint != whole) {
                d->Tree->ShowItemHint(whole, POINT{x, y + 20});
            }
        };
    }
    // The tree is laid out and repainted once, also when nothing was added.
    ~TFiller() { tree_->EndUpdate(); }

    std::wstring Text(const std::wstring& key, const std::wstring& def) const {
        return PublicFuns::GetTranslation(section_, key, def);
    }
    // A row under Parent (a top row for nullptr), captioned by key and default.
    TKelmTVItem* Add(TKelmTVItem* parent, const std::wstring& key, const std::wstring& def, const std::wstring& value,
                     bool expanded = false) {
        return AddPlain(parent, key.empty() ? def : Text(key, def), value, expanded);
    }
    TKelmTVItem* AddPlain(TKelmTVItem* parent, const std::wstring& caption, const std::wstring& value,
                          bool expanded = false) {
        TKelmTVItem* row;
        if (parent) {
            row = new TKelmTVItem();
            parent->AddChild(row);
        } else {
            row = tree_->AddItem();
        }
        row->Caption = caption;
        row->SubText = value;
        if (expanded) row->Expanded = true;
        return row;
    }

private:
    TKelmTreeView* tree_;
    std::wstring section_;
};

const wchar_t* const kAdapterTypes[][3] = {
    {L"1", L"OtherType", L"Other"},          {L"6", L"Ethernet", L"Ethernet"},
    {L"9", L"TokenRing", L"Token Ring"},     {L"23", L"PPP", L"PPP"},
    {L"24", L"SoftwareLookback", L"Software Lookback"}, {L"37", L"ATM", L"ATM"},
    {L"71", L"IEEE802", L"IEEE 802.11 Wireless"},      {L"131", L"Tunnel", L"Tunnel type encapsulation"},
    {L"144", L"IEEE1394", L"IEEE 1394 Firewire"},
};

const wchar_t* const kOperStatus[][2] = {
    {L"LANdisabled", L"LAN adapter has been disabled."}, {L"WANconnected", L"WAN adapter that is not connected."},
    {L"disconnected", L"disconnected"},                   {L"connecting", L"adapter connecting."},
    {L"connected", L"connected to a remote peer."},       {L"Normal", L"Normal"},
};

}  // namespace

std::wstring FormatTemperatureText(double value, int unitTag) {
    if (value == 0) return L"-";
    // Halves round away from zero (40.5 shows as 41).
    if (unitTag == 1) return Printf(L"%.0f\u00B0F", std::round(value * 1.8 + 32));
    return Printf(L"%.0f\u00B0C", std::round(value));
}

std::wstring BoardTypeText(BYTE code) {
    if (code >= 1 && code <= 13) return A(SmBios::BoardTypeName(code));
    wchar_t raw[24];
    swprintf(raw, 24, L"Unrecognised (0x%02X)", static_cast<unsigned>(code));
    return raw;
}

std::wstring MediaTypeText(DWORD mediaType) {
    switch (mediaType) {
#include "app/monitor/uHardwareMediaTypes.inc"
    default: return L"unknown";
    }
}

// --- Drawing ------------------------------------------------------------------------------------

bool TTreeViewDraw::RefreshLiveText(TKelmTVItem* row) const {
    if (!row || !Hardware) return false;
    const int tag = row->Tag;
    double v = 0;
    switch (Kind) {
    case TTreeKind::Disk:
        if (tag < kLiveDiskTemperature || tag >= 2 * kLiveDiskTemperature) return false;
        Hardware->GetSensorValue(Hardware::kSensorDiskTemperature, tag - kLiveDiskTemperature, v);
        row->SubText = FormatTemperatureText(v, Unit());
        return true;
    case TTreeKind::Graphics: {
        const int card = static_cast<int>(reinterpret_cast<intptr_t>(row->Data));
        if (tag == kLiveGpuActivity) {
            Hardware->GetSensorValue(Hardware::kSensorGpuLoad, card, v);
            row->SubText = v < 0 ? L"-" : Num(static_cast<long long>(std::trunc(v))) + L"%";
            return true;
        }
        if (tag == kLiveGpuTemperature) {
            Hardware->GetSensorValue(Hardware::kSensorGpuTemperature, card, v);
            row->SubText = v < 0 ? L"-" : FormatTemperatureText(v, Unit());
            return true;
        }
        return false;
    }
    case TTreeKind::Board: {
        const int kind = tag / 0x1000, index = tag % 0x1000;
        if (kind < kLiveBoardVoltage || kind > kLiveBoardFan) return false;
        Hardware::TSenorArray a;
        Hardware->GetSensorValue(Hardware::kSensorBoard, kind == kLiveBoardVoltage ? 0 : kind == kLiveBoardTemperature ? 1 : 2, a);
        if (index < static_cast<int>(a.size())) v = a[static_cast<size_t>(index)].Value;
        if (kind == kLiveBoardTemperature) row->SubText = FormatTemperatureText(v, Unit());
        else if (kind == kLiveBoardFan) row->SubText = Printf(L"%.1f RPM", v);
        else row->SubText = Printf(L"%.1f V", v);
        return true;
    }
    case TTreeKind::Cpu:
        if (tag < kLiveCpuReading || tag >= kLiveCpuReading + 0x100) return false;
        Hardware->GetSensorValue(Hardware::kSensorCpuTemperature, tag - kLiveCpuReading, v);
        row->SubText = v != 0 ? FormatTemperatureText(v, Unit()) : L"-";
        return true;
    default: return false;
    }
}

classlib::TFont TTreeViewDraw::ValueFont() const {
    // The tree's font without bold. Copied, not made anew: a new font asks the screen for its
    // resolution, a round trip to the system for every row drawn.
    classlib::TFont font(Tree->Font());
    font.SetStyle(font.Style() & ~static_cast<unsigned>(classlib::fsBold));
    return font;
}

bool TTreeViewDraw::ValueCut(const TKelmTVItem* row) const {
    if (!row || !Tree || row->SubText.empty()) return false;
    const classlib::TFont font = ValueFont();
    const RECT& r = row->ItemRect;
    return kelm::TextExtentOf(&font, row->SubText).cx > r.right - r.left - ValueLeft;
}

void TTreeViewDraw::AfterItemDraw(TBitmap32& dst, TKelmTVItem* row) const {
    if (!row || !Tree) return;
    RefreshLiveText(row);
    if (row->SubText.empty()) return;
    const classlib::TFont font = ValueFont();
    const RECT r = row->ItemRect;
    const RECT box{r.left + ValueLeft, r.top, r.right, r.bottom};
    // A value longer than its column ends in an ellipsis (the whole value shows when pointed at).
    const unsigned format = kelm::tfLeft | kelm::tfSingleLine | kelm::tfVCenter | kelm::tfNoPrefix | kelm::tfEndEllipsis;
    kelm::DrawTextOnBmp32(dst, &font, box, row->SubText, format);
}

TTreeDraws::TTreeDraws()
    : Overview(TTreeKind::Overview, 180, 30), Cpu(TTreeKind::Cpu, 250, 20), Board(TTreeKind::Board, 230, 20),
      Memory(TTreeKind::Memory, 330, 20), Graphics(TTreeKind::Graphics, 230, 20), Disk(TTreeKind::Disk, 330, 20),
      Network(TTreeKind::Network, 330, 20), Sound(TTreeKind::Sound, 230, 20) {}

void TTreeDraws::SetTemperatureUnit(const std::function<int()>& unit) {
    for (TTreeViewDraw* d : {&Overview, &Cpu, &Board, &Memory, &Graphics, &Disk, &Network, &Sound}) d->TemperatureUnit = unit;
}

// --- Overview -----------------------------------------------------------------------------------

namespace {
// Two names with one blank between them, none when either is empty.
std::wstring JoinWords(const std::wstring& a, const std::wstring& b) {
    if (a.empty() || b.empty()) return a + b;
    return a + L" " + b;
}
}  // namespace

void FillOverviewTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Overview, tree, h, section);
    if (!h) return;
    if (h->Cpu) f.Add(nullptr, L"CPU", L"CPU", h->Cpu->Name);
    if (h->Board)
        f.Add(nullptr, L"Board", L"Mainboard",
              JoinWords(h->Board->Manufacturer, h->Board->Product) + L"(" + h->Board->Version + L")");
    MEMORYSTATUSEX ms{};
    uSoftUtils::GetMemoryStatus(ms);
    f.Add(nullptr, L"Memory", L"Memory", Size(static_cast<int64_t>(ms.ullTotalPhys)));
    if (h->Disks && h->Disks->Count() > 0) f.Add(nullptr, L"Disk", L"Disk", A(h->Disks->GetDisk(0)->Model));
    if (h->Graphics && h->Graphics->Count() > 0) f.Add(nullptr, L"Graphics", L"Graphics", h->Graphics->GetCard(0)->Name);
    if (h->Network && h->Network->Count() > 0)
        f.Add(nullptr, L"NetAdater", L"Network Adapter", h->Network->GetAdapter(0)->Description);
    if (h->Sound && h->Sound->Count() > 0) f.Add(nullptr, L"SoundCard", L"Sound Card", h->Sound->GetAdapter(0)->Name);
}

// --- Processor ----------------------------------------------------------------------------------

namespace {
void FillCpuRows(TFiller& f, const CpuInfo::TCpuInfo& cpu, const SmBios::TSmBiosStructure* smbios) {
    SmBios::TProcessorFacts p;
    if (smbios) p = SmBios::ProcessorFacts(*smbios);
    f.Add(nullptr, L"Manufacter", L"Manufacturer", cpu.Manufacturer);
    if (smbios) {
        f.Add(nullptr, L"Socket", L"Socket Architecture", A(p.Socket));
        f.Add(nullptr, L"Type", L"Type", A(p.TypeName));
        f.Add(nullptr, L"Familiy", L"Family", A(p.FamilyName));
        f.Add(nullptr, L"Version", L"Version", A(p.Version));
    }
    f.Add(nullptr, L"Processor", L"Processor", cpu.Description);
    if (smbios) {
        f.Add(nullptr, L"MaximumSpeed", L"Maximum processor speed", Num(p.MaxSpeed) + L"  Mhz");
        f.Add(nullptr, L"CurrentSpeed", L"Current processor speed", Num(p.CurrentSpeed) + L"  Mhz");
    }
    f.Add(nullptr, L"Serial", L"Serial Number", cpu.ProcessorId);
    // A size the system did not report is no size of 0.
    f.Add(nullptr, L"CacheSize", L"L2 Cache Size", cpu.L2CacheSize > 0 ? Size(cpu.L2CacheSize) : L"-");
    if (smbios) f.Add(nullptr, L"Threads", L"Threads Count", Num(p.ThreadCount));
    f.Add(nullptr, L"Cores", L"Core Count", Num(cpu.CoreCount));
    TKelmTVItem* avg = f.Add(nullptr, L"ATemperature", L"Average Temperature", L"", true);
    avg->Tag = kLiveCpuReading;
    const std::wstring def = L"Core %d temperature";
    const std::wstring text = f.Text(L"CTemperature", def);
    for (int k = 0; k < cpu.CoreCount; ++k) {
        const std::wstring caption = classlib::FormatFits(text, {k}) ? classlib::SafeFormat(text, def, {k})
                                                                     : classlib::SafeFormat(def, def, {k + 1});
        f.AddPlain(avg, caption, L"")->Tag = kLiveCpuReading + k + 1;
    }
}
}  // namespace

void FillCpuTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Cpu, tree, h, section);
    if (!h || !h->Cpu) return;
    const SmBios::TSmBiosStructure* s = h->SmBios ? h->SmBios->Find(SmBios::kProcessorInformation) : nullptr;
    FillCpuRows(f, *h->Cpu, s);
}

// --- Mainboard ----------------------------------------------------------------------------------

namespace {
void FillBoardTree(TFiller& f, const MainBoard::TMainBord& board, const SmBios::TSmBios* smbios) {
    f.Add(nullptr, L"Manufacter", L"Manufacturer", board.Manufacturer);
    f.Add(nullptr, L"Product", L"Product", board.Product);
    f.Add(nullptr, L"Version", L"Version", board.Version);
    f.Add(nullptr, L"Serial", L"Serial Number", board.SerialNumber);
    if (!smbios) return;
    if (const auto* b = smbios->Find(SmBios::kBaseboardInformation)) {
        const SmBios::TBoardFacts facts = SmBios::BoardFacts(*b);
        f.Add(nullptr, L"BoardType", L"Board Type", BoardTypeText(facts.BoardType));
    }
    if (const auto* bios = smbios->Find(SmBios::kBiosInformation)) {
        const SmBios::TBiosFacts facts = SmBios::BiosFacts(*bios);
        TKelmTVItem* row = f.AddPlain(nullptr, L"BIOS", L"", true);
        f.Add(row, L"Version", L"Version", A(facts.Version));
        f.Add(row, L"BiosDate", L"Bios Release Date", A(facts.ReleaseDate));
    }
    if (const size_t n = smbios->Count(SmBios::kMemoryDevice))
        f.Add(nullptr, L"MemSlotCount", L"Memory Slot Count", Num(static_cast<long long>(n)), true);
}
}  // namespace

void FillBoardSensorTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Board, tree, h, section);
    if (!h || !h->Board) return;
    const bool baseboard = h->SmBios && h->SmBios->Find(SmBios::kBaseboardInformation);
    FillBoardTree(f, *h->Board, baseboard ? h->SmBios.get() : nullptr);
    struct TGroup {
        const wchar_t *key, *def;
        int snapshotIndex, live;
    };
    const TGroup groups[] = {{L"Temperatures", L"Temperatures", 1, kLiveBoardTemperature},
                             {L"Fans", L"Fans", 2, kLiveBoardFan},
                             {L"Voltages", L"Voltages", 0, kLiveBoardVoltage}};
    for (const TGroup& g : groups) {
        Hardware::TSenorArray sensors;
        h->GetSensorValue(Hardware::kSensorBoard, g.snapshotIndex, sensors);
        if (sensors.empty()) continue;
        TKelmTVItem* group = f.Add(nullptr, g.key, g.def, L"", true);
        for (size_t i = 0; i < sensors.size(); ++i) {
            if (sensors[i].Value == 0) continue;
            f.AddPlain(group, sensors[i].Name, L"")->Tag = g.live * 0x1000 + static_cast<int>(i);
        }
    }
}

// --- Memory -------------------------------------------------------------------------------------

void FillMemoryTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Memory, tree, h, section);
    if (!h) return;
    if (!h->SmBios || h->SmBios->Count(SmBios::kMemoryDevice) == 0) {
        // No module listed by the firmware: the size the overview shows, and that the modules are
        // not known (rather than a page that says the system told nothing).
        MEMORYSTATUSEX ms{};
        uSoftUtils::GetMemoryStatus(ms);
        if (ms.ullTotalPhys == 0) return;
        f.Add(nullptr, L"Memory", L"Memory", Size(static_cast<int64_t>(ms.ullTotalPhys)));
        f.Add(nullptr, L"MemSlotUnknown", L"Memory Slot:", f.Text(L"NotReported", L"not reported by the system"));
        return;
    }
    for (size_t i = 0; const auto* s = h->SmBios->Find(SmBios::kMemoryDevice, i); ++i) {
        const SmBios::TMemoryDeviceFacts m = SmBios::MemoryDeviceFacts(*s);
        if (m.SizeMB == 0) continue;  // an empty slot
        TKelmTVItem* slot = f.Add(nullptr, L"MemSlot", L"Memory Slot:", A(m.DeviceLocator), true);
        f.Add(slot, L"Form", L"Form Factor", A(m.FormFactorName));
        f.Add(slot, L"Total", L"Total", Num(m.TotalWidth) + L" bits");
        f.Add(slot, L"DataWidth", L"Data Width", Num(m.DataWidth) + L" bits");
        f.Add(slot, L"Size", L"Size", Size(m.SizeMB < 0 ? -1 : m.SizeMB * 1024 * 1024));
        f.Add(slot, L"MemoryType", L"Memory Type", A(m.MemoryTypeName));
        f.Add(slot, L"Speed", L"Speed", Num(m.Speed) + L" MHz");
        f.Add(slot, L"Manufacter", L"Manufacturer", A(m.Manufacturer));
        f.Add(slot, L"Serial", L"Serial Number", A(m.SerialNumber));
    }
}

// --- Graphics -----------------------------------------------------------------------------------

void FillGraphicsTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Graphics, tree, h, section);
    if (!h || !h->Graphics) return;
    for (int i = 0; i < h->Graphics->Count(); ++i) {
        const GraphicsInfo::TGraphicsCard* c = h->Graphics->GetCard(i);
        void* const index = reinterpret_cast<void*>(static_cast<intptr_t>(i));
        TKelmTVItem* card = f.AddPlain(nullptr, c->Name, L"", true);
        f.Add(card, L"GPUChip", L"GPU Chip", c->VideoProcessor);
        f.Add(card, L"EngineClock", L"Engine Clock", c->CoreClock ? Num(c->CoreClock) + L" MHz" : L"-");
        f.Add(card, L"MemoryClock", L"Memory Clock", c->MemoryClock ? Num(c->MemoryClock) + L" MHz" : L"-");
        TKelmTVItem* activity = f.Add(card, L"ActivityPercent", L"Activity Percent", L"");
        activity->Tag = kLiveGpuActivity;
        activity->Data = index;
        f.Add(card, L"Memory", L"Memory Size", c->MemorySize ? Size(static_cast<int64_t>(c->MemorySize)) : L"-");
        f.Add(card, L"MemoryType", L"Memory type", c->MemoryType);
        f.Add(card, L"Technology", L"Technology", c->DacType);
        for (int d = 0; d < c->Displays.Count(); ++d) {
            const GraphicsInfo::TDisplay* disp = c->Displays.GetDisplay(d);
            TKelmTVItem* row = f.Add(card, L"VideoDisplay", L"Display Name", disp->DeviceName);
            f.Add(row, L"Manufactor", L"Manufactor", disp->MonitorMaker);
            f.Add(row, L"ColorDepth", L"Color Depth", Num(disp->ColourDepth) + L" bits");
            f.Add(row, L"VideoMode", L"Video Mode", Num(disp->Width) + L" \u00D7 " + Num(disp->Height));
            f.Add(row, L"RefreshRate", L"Refresh Rate", Num(disp->RefreshRate) + L" Hz");
        }
        double t = 0;
        h->GetSensorValue(Hardware::kSensorGpuTemperature, i, t);
        if (t != 0) {
            TKelmTVItem* temp = f.Add(card, L"Temperature", L"Temperature", L"");
            temp->Tag = kLiveGpuTemperature;
            temp->Data = index;
        }
    }
}

// --- Disks --------------------------------------------------------------------------------------

void FillDiskTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Disk, tree, h, section);
    if (!h || !h->Disks) return;
    for (int i = 0; i < h->Disks->Count(); ++i) {
        DiskInfo::THardDisk* d = h->Disks->GetDisk(i);
        TKelmTVItem* disk = f.AddPlain(nullptr, A(d->Model), L"", true);
        f.Add(disk, L"HDFirmware", L"Firmware Version", A(d->Firmware));
        f.Add(disk, L"Serial", L"Serial Number", A(d->SerialNumber));
        f.Add(disk, L"size", L"size",
              Size(static_cast<int64_t>(d->Size)) + L" (" + Num(static_cast<long long>(d->Size)) + L" bytes)");
        f.Add(disk, L"Temperature", L"Temperature", L"")->Tag = kLiveDiskTemperature + i;
        f.Add(disk, L"Cylinders", L"Cylinders", Num(static_cast<long long>(d->Cylinders)));
        f.Add(disk, L"TracksPerCylinder", L"Tracks Per Cylinder", Num(d->TracksPerCylinder));
        f.Add(disk, L"SectorsPerTrack", L"Sectors Per Track", Num(d->SectorsPerTrack));
        f.Add(disk, L"BytesPerSector", L"Bytes Per Sector", Num(d->BytesPerSector));
        if (!d->SataVersion.empty()) f.Add(disk, L"SATAVER", L"SATA Version", A(d->SataVersion));
        if (!d->AtaVersion.empty()) f.Add(disk, L"ATAVER", L"ATA Version", A(d->AtaVersion));
        if (d->RotationRate == 1) f.Add(disk, L"SSD", L"Solid State Device", L"1");
        else if (d->RotationRate != 0) f.Add(disk, L"DiskRPM", L"RMP(R/M)", Num(d->RotationRate));
        f.Add(disk, L"MediaType", L"Media Type", MediaTypeText(d->MediaType));
        for (int p = 0; p < d->Partitions.Count(); ++p) {
            const DiskInfo::TPartition* part = d->Partitions.GetPartition(p);
            TKelmTVItem* row = f.Add(disk, L"PartitionNumber", L"Partition Number", Num(part->PartitionNumber));
            f.Add(row, L"StartingOffset", L"Starting Offset", Num(static_cast<long long>(part->StartingOffset)));
            f.Add(row, L"Drive", L"Drive", part->MountPath);
            f.Add(row, L"FileSystemName", L"File System Name", part->FileSystem);
            f.Add(row, L"VolumeName", L"Volume Name", part->Label);
            f.Add(row, L"TotalSpace", L"Total Space", Size(static_cast<int64_t>(part->TotalBytes)));
            f.Add(row, L"FreeSpace", L"Free Space", Size(static_cast<int64_t>(part->TotalFreeBytes)));
        }
    }
}

// --- Network ------------------------------------------------------------------------------------

void FillNetworkTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Network, tree, h, section);
    if (!h || !h->Network) return;
    const NetworkInfo::TNetList& n = *h->Network;
    f.Add(nullptr, L"HostName", L"Host Name", n.HostName);
    if (!n.DomainName.empty()) f.Add(nullptr, L"DomainName", L"Domain Name", n.DomainName);
    if (!n.ScopeId.empty()) f.Add(nullptr, L"DHCPName", L"DHCP Scope Name", n.ScopeId);
    if (n.EnableDns) {
        TKelmTVItem* dns = f.Add(nullptr, L"DNSServers", L"DNS Servers", L"", true);
        for (size_t i = 0; i < n.DnsServers.size(); ++i) {
            f.Add(dns, L"DNSIP", L"DNS Servers IP", n.DnsServers[i]);
            if (i < n.SearchList.size()) f.Add(dns, L"DNSSuffixes", L"DNS Suffixes", n.SearchList[i]);
        }
    }
    const auto pairs = [&f](TKelmTVItem* parent, const std::vector<std::wstring>& addresses,
                            const std::vector<std::wstring>& masks) {
        for (size_t i = 0; i < addresses.size(); ++i) {
            f.Add(parent, L"IPAddress", L"IP Address", addresses[i]);
            f.Add(parent, L"IPMask", L"IP Address Mask", i < masks.size() ? masks[i] : L"");
        }
    };
    for (int i = 0; i < n.Count(); ++i) {
        const NetworkInfo::TNetAdapter* a = n.GetAdapter(i);
        TKelmTVItem* row = f.AddPlain(nullptr, a->Description, L"", true);
        f.Add(row, L"DeviceID", L"Device ID", a->InterfaceName);
        std::wstring type = f.Text(L"Unknown type", L"Unknown type");
        for (const auto& t : kAdapterTypes)
            if (std::to_wstring(a->AdapterType) == t[0]) type = f.Text(t[1], t[2]);
        f.Add(row, L"AdapterType", L"Adapter Type", type);
        f.Add(row, L"MACAddress", L"MAC Address", a->MacAddress);
        f.Add(row, L"MaxSpeed", L"Max Speed", Printf(L"%.0f MB/s", a->Speed / 1000000.0));
        f.Add(row, L"OperStatus", L"Oper Status",
              a->OperStatus <= 5 ? f.Text(kOperStatus[a->OperStatus][0], kOperStatus[a->OperStatus][1]) : L"");
        if (!a->IpAddresses.empty()) pairs(f.Add(row, L"IPAddress", L"IP Address", L"", true), a->IpAddresses, a->IpMasks);
        if (!a->Gateways.empty()) pairs(f.Add(row, L"Gateway", L"Gateway Address", L"", true), a->Gateways, a->GatewayMasks);
        if (a->DhcpEnabled && !a->DhcpServers.empty())
            pairs(f.Add(row, L"DHCP", L"DHCP Address", L"", true), a->DhcpServers, a->DhcpServerMasks);
        if (a->HaveWins && !a->PrimaryWins.empty())
            pairs(f.Add(row, L"WINSAddress", L"Primary WINS Address", L"", true), a->PrimaryWins, a->PrimaryWinsMasks);
    }
}

// --- Sound --------------------------------------------------------------------------------------

void FillSoundTree(TTreeDraws& draws, TKelmTreeView* tree, Hardware::THardware* h, const std::wstring& section) {
    TFiller f(draws.Sound, tree, h, section);
    if (!h || !h->Sound) return;
    for (int i = 0; i < h->Sound->Count(); ++i) {
        const NetworkInfo::TSoundAdapter* s = h->Sound->GetAdapter(i);
        TKelmTVItem* row = f.Add(nullptr, L"Name", L"Name", s->Name, true);
        f.Add(row, L"Description", L"Description", s->Description);
    }
}

}  // namespace uHardwareTrees
