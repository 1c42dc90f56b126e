/*
 * Builds the list of physical disks by starting from the mounted system's volumes and working back
 * to the drives under them. CreateDiskList asks each volume for its disk extents, opens a drive
 * the first time its number turns up, and ties the volume to a partition of that drive. The
 * THardDisk constructor does the device queries in a fixed order, since later steps use what
 * earlier ones stored. Device calls go through the shared IDiskIo, which is created on first use
 * and can be swapped. Failed requests leave fields at their defaults, and CreateDiskList reports
 * one representative problem instead of stopping.
 */
#include "hardware/DiskInfo.h"

#include <ntddscsi.h>

#include <cstring>
#include <mutex>

#include "engines/IdentifyData.h"

namespace DiskInfo {

namespace {

class SystemDiskIo : public IDiskIo {
public:
    std::vector<std::wstring> Volumes() override {
        std::vector<std::wstring> names;
        // Bound by name: older systems lack the volume enumeration.
        HMODULE k = GetModuleHandleW(L"kernel32.dll");
        using First = HANDLE(WINAPI*)(LPWSTR, DWORD);
        using Next = BOOL(WINAPI*)(HANDLE, LPWSTR, DWORD);
        using Close = BOOL(WINAPI*)(HANDLE);
        auto first = reinterpret_cast<First>(reinterpret_cast<void*>(GetProcAddress(k, "FindFirstVolumeW")));
        auto next = reinterpret_cast<Next>(reinterpret_cast<void*>(GetProcAddress(k, "FindNextVolumeW")));
        auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(k, "FindVolumeClose")));
        if (!first || !next || !close) return names;
        wchar_t name[MAX_PATH] = {};
        HANDLE find = first(name, MAX_PATH);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            // Names arrive with a trailing backslash; CreateDiskList strips it for opening and
            // adds it back for the mount path calls.
            names.push_back(name);
        } while (next(find, name, MAX_PATH));
        close(find);
        return names;
    }
    HANDLE OpenVolume(const std::wstring& name) override {
        // Access 0 is enough for device queries such as the extents request and needs no rights to
        // the volume's data.
        return CreateFileW(name.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    HANDLE OpenPhysicalDrive(DWORD n) override {
        const std::wstring path = L"\\\\.\\PhysicalDrive" + std::to_wstring(n);
        // The SMART and SCSI pass-through codes have both access bits (14 and 15) set, so the
        // system refuses them on a handle without read and write access. Write sharing is needed
        // because mounted volumes already have the drive in use.
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }
    bool Control(HANDLE h, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& returned,
                 DWORD& error) override {
        returned = 0;
        const bool ok = DeviceIoControl(h, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr) != FALSE;
        // The error must be fetched straight after the failed call, before another system call can
        // replace it.
        error = ok ? 0 : GetLastError();
        return ok;
    }
    void Close(HANDLE h) override { CloseHandle(h); }
    std::wstring MountPath(const std::wstring& volumeName) override {
        wchar_t paths[MAX_PATH + 1] = {};
        DWORD len = 0;
        // A failed call and a volume without a mount path both give an empty string, and callers
        // treat them alike.
        if (!GetVolumePathNamesForVolumeNameW(volumeName.c_str(), paths, MAX_PATH + 1, &len)) return {};
        return paths;  // the first of the list
    }
    bool FreeSpace(const std::wstring& path, uint64_t& available, uint64_t& total, uint64_t& totalFree) override {
        ULARGE_INTEGER a{}, t{}, f{};
        // On failure the outputs stay untouched, so the caller keeps its defaults. The first value
        // is what the calling user may use, which quotas can make smaller than the total free
        // space.
        if (!GetDiskFreeSpaceExW(path.c_str(), &a, &t, &f)) return false;
        available = a.QuadPart;
        total = t.QuadPart;
        totalFree = f.QuadPart;
        return true;
    }
    bool VolumeInformation(const std::wstring& path, std::wstring& label, std::wstring& fs) override {
        wchar_t l[MAX_PATH] = {}, f[MAX_PATH] = {};
        if (!GetVolumeInformationW(path.c_str(), l, MAX_PATH, nullptr, nullptr, nullptr, f, MAX_PATH)) return false;
        label = l;
        fs = f;
        return true;
    }
};

// Guards g_io. DiskIo hands out a shared_ptr copy, so a caller's object stays alive even if
// SetDiskIo replaces it meanwhile.
std::mutex g_lock;
std::shared_ptr<IDiskIo> g_io;

// Copies bytes instead of casting the pointer, because offsets in device answers need not be
// aligned for the type. The caller must make sure 4 bytes are there.
uint32_t U32(const BYTE* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint64_t U64(const BYTE* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// A zero-terminated 8-bit string at an offset of a buffer, cut at the buffer's end.
std::string CString(const std::vector<BYTE>& b, size_t offset) {
    // An offset at or past the end gives an empty string, so offsets reported by a device can be
    // passed in unchecked.
    std::string s;
    for (size_t i = offset; i < b.size() && b[i]; ++i) s.push_back(static_cast<char>(b[i]));
    return s;
}

// The highest set bit among bits hi down to lo, or -1.
int HighestBit(uint16_t w, int hi, int lo) {
    for (int b = hi; b >= lo; --b)
        if (w & (1u << b)) return b;
    return -1;
}

// Returns nullptr for a code that is not in the table, which sends AtaVersionText to the major
// version bits.
const char* MinorVersion(uint16_t w) {
    switch (w) {
    case 1: return "ATA-1 X3T9.2/781D prior to revision 4";
    case 2: return "ATA-1 published, ANSI X3.221-1994";
    case 3: return "ATA-1 X3T9.2/781D revision 4";
    case 4: return "ATA-2 published, ANSI X3.279-1996";
    case 5: return "ATA-2 X3T10/948D prior to revision 2k";
    case 6: return "ATA-3 X3T10/2008D revision 1";
    case 7: return "ATA-2 X3T10/948D revision 2k";
    case 8: return "ATA-3 X3T10/2008D revision 0";
    case 9: return "ATA-2 X3T10/948D revision 3";
    case 10: return "ATA-3 published, ANSI X3.298-1997";
    case 11: return "ATA-3 X3T10/2008D revision 6";
    case 12: return "ATA-3 X3T13/2008D revision 7 and 7a";
    case 13: return "ATA/ATAPI-4 X3T13/1153D revision 6";
    case 14: return "ATA/ATAPI-4 T13/1153D revision 13";
    case 15: return "ATA/ATAPI-4 X3T13/1153D revision 7";
    case 16: return "ATA/ATAPI-4 T13/1153D revision 18";
    case 17: return "ATA/ATAPI-4 T13/1153D revision 15";
    case 18: return "ATA/ATAPI-4 published, ANSI NCITS 317-1998";
    case 19: return "ATA/ATAPI-5 T13/1321D revision 3";
    case 20: return "ATA/ATAPI-4 T13/1153D revision 14";
    case 21: return "ATA/ATAPI-5 T13/1321D revision 1";
    case 22: return "ATA/ATAPI-5 published, ANSI NCITS 340-2000";
    case 23: return "ATA/ATAPI-4 T13/1153D revision 17";
    case 24: return "ATA/ATAPI-6 T13/1410D revision 0";
    case 25: return "ATA/ATAPI-6 T13/1410D revision 3a";
    case 26: return "ATA/ATAPI-7 T13/1532D revision 1";
    case 27: return "ATA/ATAPI-6 T13/1410D revision 2";
    case 28: return "ATA/ATAPI-6 T13/1410D revision 1";
    case 29: return "ATA/ATAPI-7 published, ANSI INCITS 397-2005";
    case 30: return "ATA/ATAPI-7 T13/1532D revision 0";
    case 31: return "ACS-3 T13/2161-D revision 3b";
    case 33: return "ATA/ATAPI-7 T13/1532D revision 4a";
    case 34: return "ATA/ATAPI-6 published, ANSI INCITS 361-2002";
    case 39: return "ATA8-ACS T13/1699-D revision 3c";
    case 40: return "ATA8-ACS T13/1699-D revision 6";
    case 41: return "ATA8-ACS T13/1699-D revision 4";
    case 49: return "ACS-2 T13/2015-D revision 2";
    case 51: return "ATA8-ACS T13/1699-D revision 3e";
    case 57: return "ATA8-ACS T13/1699-D revision 4c";
    case 66: return "ATA8-ACS T13/1699-D revision 3f";
    case 82: return "ATA8-ACS T13/1699-D revision 3b";
    case 263: return "ATA8-ACS T13/1699-D revision 2d";
    case 272: return "ACS-2 T13/2015-D revision 3";
    default: return nullptr;
    }
}

// One drive family: the model must start with the prefix, if there is one, and the SMART table
// must hold each required attribute id.
struct KindRow {
    const char* prefix;  // nullptr: any model
    std::vector<BYTE> required;
};
// The row index becomes THardDisk::Kind, and SelectTemperatureAttribute and GetDiskTemperature
// test for those numbers, so rows must not be moved or inserted without changing them. The first
// matching row wins: a table with 170 to 174, 177 and 202 satisfies rows 2 and 5 and gets Kind 2.
const KindRow kKinds[] = {
    {"PLEXTOR", {}},
    {"INTEL SSD", {225, 232, 233}},
    {nullptr, {171, 177}},
    {nullptr, {1, 9, 12, 209, 206, 207}},
    {nullptr, {177, 179, 181, 182, 183, 187, 195, 199}},
    {nullptr, {170, 171, 172, 173, 174, 202}},
};

// GPT partition types of dynamic disks; ReadLayout marks a disk as dynamic when an entry has
// either one.
const GUID kLdmMetadata = {0x5808C8AA, 0x7E8F, 0x42E0, {0x85, 0xD2, 0xE1, 0xE9, 0x04, 0x34, 0xCF, 0xB3}};
const GUID kLdmData = {0xAF9B60A0, 0x1431, 0x4F62, {0xBC, 0x68, 0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD}};

}  // namespace

std::shared_ptr<IDiskIo> DiskIo() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_io) g_io = std::make_shared<SystemDiskIo>();
    return g_io;
}

void SetDiskIo(std::shared_ptr<IDiskIo> io) {
    std::lock_guard<std::mutex> g(g_lock);
    g_io = std::move(io);
}

uint16_t RotationRateOf(uint16_t w) {
    // 0 not reported, 1 non-rotating, 0x0401-0xFFFE the rate; everything else is reserved.
    if (w == 1) return 1;
    // For example 0x1C20 is returned as 7200, while 0x0400 and 0xFFFF fall through to 0.
    if (w >= 0x0401 && w <= 0xFFFE) return w;
    return 0;
}

std::string AtaVersionText(uint16_t w80, uint16_t w81) {
    // A known minor version code names the exact revision, so it takes precedence over the major
    // version bits.
    if (const char* t = MinorVersion(w81)) return t;
    static const char* const kMajor[] = {nullptr,        "ATA-1",        "ATA-2",        "ATA-3",
                                         "ATA/ATAPI-4",  "ATA/ATAPI-5",  "ATA/ATAPI-6",  "ATA/ATAPI-7",
                                         "ATA8-ACS",     "ACS-2",        "ACS-3"};
    // The range 10 to 1 keeps b inside kMajor and away from its nullptr at index 0. With w80 =
    // 0x01F0, bits 4 to 8 are set, so b is 8 and picks ATA8-ACS.
    const int b = HighestBit(w80, 10, 1);
    return std::string(b < 0 ? "Unknown" : kMajor[b]) + "revision " + std::to_string(w81);
}

std::string SataVersionText(uint16_t w222, uint16_t w76, uint16_t w77) {
    // The top four bits give the transport type, and 1 means serial. Other transports get an empty
    // text.
    if ((w222 & 0xF000) != 0x1000) return {};
    static const char* const kSata[] = {"ATA8-AST", "SATA 1.0a", "SATA II Ext", "SATA 2.5", "SATA 2.6", "SATA 3.0"};
    static const char* const kSpeed[] = {nullptr, "1.5 Gb/s", "3.0 Gb/s", "6.0 Gb/s"};
    const int b = HighestBit(w222, 5, 0);
    std::string s = b < 0 ? ">SATA 3.1" : kSata[b];
    // Bit 0 is zero in a valid word, so a word such as 0xFFFF adds no speed. With w222 = 0x103F
    // and w76 = 0x000E, the text so far is "SATA 3.0, 6.0 Gb/s".
    if (!(w76 & 1)) {
        const int sp = HighestBit(w76, 3, 1);
        s += std::string(", ") + (sp < 0 ? ">6.0 Gb/s" : kSpeed[sp]);
    }
    if (!(w77 & 1)) {
        const int sp = HighestBit(w77, 2, 1);
        s += std::string(" (current: ") + (sp < 0 ? ">6.0 Gb/s" : kSpeed[sp]) + ")";
    }
    return s;
}

// Partitions are allocated one by one, so the returned pointer stays valid while the list grows,
// until Clear or the list's destruction.
TPartition* TDiskPartitionList::Add(uint32_t number, uint64_t offset, uint64_t length) {
    auto p = std::make_unique<TPartition>();
    p->PartitionNumber = number;
    p->StartingOffset = offset;
    p->PartitionLength = length;
    items_.push_back(std::move(p));
    return items_.back().get();
}

// Takes ownership of the handle. The order matters: ReadGeometry fills in just what the identity
// step left empty, DetectKind needs the model and the SMART table, and the temperature attribute
// depends on the kind.
THardDisk::THardDisk(HANDLE handle, DWORD diskNumber) : Handle(handle), DiskNumber(diskNumber) {
    if (!ReadIdentify()) ReadInquiry();
    ReadGeometry();
    ReadSmart();
    DetectKind();
    SelectTemperatureAttribute();
    ReadLayout();
}

THardDisk::~THardDisk() {
    // Closes through the IDiskIo installed at this moment, so the one that opened the handle
    // should stay installed as long as the disk lives.
    if (Handle != INVALID_HANDLE_VALUE) DiskIo()->Close(Handle);
}

// The returned byte count is dropped. Callers therefore zero their buffers first, so that a short
// answer reads as zeros.
bool THardDisk::Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* error) {
    DWORD returned = 0, e = 0;
    const bool ok = DiskIo()->Control(Handle, code, in, inSize, out, outSize, returned, e);
    if (error) *error = e;
    return ok;
}

bool THardDisk::SmartCommand(DWORD code, BYTE features, BYTE command, DWORD bufferSize, void* out, DWORD outSize) {
    // Packed layout of the driver's SMART input: buffer size at 0, the drive registers from 4, the
    // drive number at 12. The offsets are written by hand, so no struct padding can shift them.
    BYTE in[33] = {};
    memcpy(in, &bufferSize, 4);
    in[4] = features;                // features
    // SMART commands need this signature in the cylinder registers, or the drive rejects them.
    // IDENTIFY (0xEC) goes without it.
    if (command == 0xB0) {
        in[7] = 0x4F;                // cylinder low
        in[8] = 0xC2;                // cylinder high
    }
    in[10] = command;
    in[12] = static_cast<BYTE>(DiskNumber);
    return Request(code, in, sizeof(in), out, outSize);
}

bool THardDisk::ReadIdentify() {
    std::vector<BYTE> out(kSmartHeader + 512, 0);
    if (!SmartCommand(kSmartReceive, 0, 0xEC, 528, out.data(), static_cast<DWORD>(out.size()))) return false;
    const IdentifyData::TIdentifyData id(out.data() + kSmartHeader, 512);
    Model = id.Model();
    Firmware = id.Firmware();
    SerialNumber = id.SerialNumber();
    // A size of 0 is not stored, which lets ReadGeometry supply the size instead.
    if (const uint64_t size = id.SizeBytes()) Size = size;
    RotationRate = RotationRateOf(id.Word(217));
    AtaVersion = AtaVersionText(id.Word(80), id.Word(81));
    SataVersion = SataVersionText(id.Word(222), id.Word(76), id.Word(77));
    return true;
}

bool THardDisk::ReadInquiry() {
    // The request header in this build's own layout (its data offset is pointer-sized), then the
    // sense area and the data area behind it.
    constexpr size_t kSenseOffset = sizeof(SCSI_PASS_THROUGH);
    // Rounds the data offset up to a multiple of 8. In a 32-bit build 44 + 24 = 68 becomes 72; in
    // a 64-bit build 56 + 24 = 80 stays 80.
    constexpr size_t kDataOffset = (kSenseOffset + 24 + 7) & ~size_t{7};
    std::vector<BYTE> buf(kDataOffset + 192, 0);
    SCSI_PASS_THROUGH spt{};
    spt.Length = sizeof(SCSI_PASS_THROUGH);
    spt.TargetId = 1;
    spt.CdbLength = 6;
    spt.SenseInfoLength = 24;
    spt.DataIn = 1;  // SCSI_IOCTL_DATA_IN
    // This length, the allocation length in Cdb[4] and the space reserved behind kDataOffset must
    // agree, or the answer could be cut off or overrun the buffer.
    spt.DataTransferLength = 192;
    spt.TimeOutValue = 2;
    spt.DataBufferOffset = kDataOffset;
    spt.SenseInfoOffset = static_cast<ULONG>(kSenseOffset);
    spt.Cdb[0] = 0x12;
    spt.Cdb[4] = 192;
    memcpy(buf.data(), &spt, sizeof(spt));
    // One buffer serves as input and output, because the sense and data offsets count from the
    // start of the request header.
    if (!Request(kScsiPassThrough, buf.data(), static_cast<DWORD>(buf.size()), buf.data(), static_cast<DWORD>(buf.size())))
        return false;
    const BYTE* d = buf.data() + kDataOffset;
    // Both bounds are inclusive. It stops at the first zero and drops control characters but keeps
    // spaces, so a vendor field of "ATA" padded to 8 characters leaves its five spaces inside
    // Model.
    const auto printable = [&](size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i <= to && d[i]; ++i)
            if (d[i] >= 32) s.push_back(static_cast<char>(d[i]));
        return s;
    };
    Model = printable(8, 15) + printable(16, 31);
    // A serial number left empty here is looked up again by ReadGeometry. Firmware is not set on
    // this path and comes from there too.
    SerialNumber.clear();
    for (size_t i = 36; i <= 55 && d[i]; ++i) SerialNumber.push_back(static_cast<char>(d[i]));
    return true;
}

void THardDisk::ReadGeometry() {
    std::vector<BYTE> g(1024, 0);
    if (Request(kDriveGeometryEx, nullptr, 0, g.data(), static_cast<DWORD>(g.size()))) {
        // Fixed offsets of DISK_GEOMETRY_EX: the geometry fills the first 24 bytes, and the disk
        // size follows at 24.
        Cylinders = U64(&g[0]);
        MediaType = U32(&g[8]);
        TracksPerCylinder = U32(&g[12]);
        SectorsPerTrack = U32(&g[16]);
        BytesPerSector = U32(&g[20]);
        if (Size == 0) Size = U64(&g[24]);
    }
    BYTE query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
    std::vector<BYTE> p(1024, 0);
    if (Request(kStorageProperty, query, sizeof(query), p.data(), static_cast<DWORD>(p.size()))) {
        BusType = U32(&p[28]);
        // The descriptor holds offsets to its strings, counted from its own start, and 0 means the
        // string is absent. Values already read from the drive are kept.
        const uint32_t serial = U32(&p[24]), revision = U32(&p[20]);
        if (SerialNumber.empty() && serial != 0) SerialNumber = CString(p, serial);
        if (Firmware.empty() && revision != 0) Firmware = CString(p, revision);
    }
}

void THardDisk::ReadSmart() {
    BYTE status[16] = {};
    // Attributes are read only after the enable command (0xD8) succeeds. Otherwise SmartData stays
    // zeroed and FindAttribute finds nothing.
    if (SmartCommand(kSmartSend, 0xD8, 0xB0, 33, status, sizeof(status))) RefreshSmart();
}

void THardDisk::RefreshSmart() {
    // Read into a scratch buffer and copy, so TemperatureAttribute stays valid and a failed read
    // leaves the last attributes in place.
    std::vector<BYTE> fresh(kSmartBufferSize, 0);
    // Copying into the existing vector avoids a reallocation. Kind and TemperatureAttribute are
    // not chosen again, so the pointer keeps to the slot found at construction.
    if (SmartCommand(kSmartReceive, 0xD0, 0xB0, 33, fresh.data(), static_cast<DWORD>(fresh.size())))
        memcpy(SmartData.data(), fresh.data(), kSmartBufferSize);
}

const BYTE* THardDisk::FindAttribute(BYTE id) const {
    // Id 0 marks an unused slot, so without this check a search for 0 would return a blank entry.
    if (id == 0) return nullptr;
    for (int i = 0; i < kSmartEntries; ++i) {
        // Entry 0 starts at 16 + 2 = 18 and entry 29 at 18 + 29 * 12 = 366, well within the
        // buffer.
        const BYTE* e = SmartData.data() + kSmartHeader + 2 + i * kSmartEntrySize;
        if (e[0] == id) return e;
    }
    return nullptr;
}

void THardDisk::DetectKind() {
    // 6 is the kind of a drive that matches no row, one past the last index of kKinds. It also
    // applies when the model is unknown.
    Kind = 6;
    if (Model.empty()) return;
    for (int k = 0; k < static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0])); ++k) {
        const KindRow& row = kKinds[k];
        if (row.prefix && Model.compare(0, strlen(row.prefix), row.prefix) != 0) continue;
        // A row without required ids keeps this true, so its prefix alone decides.
        bool all = true;
        for (const BYTE id : row.required) all = all && FindAttribute(id) != nullptr;
        if (all) {
            Kind = k;
            return;
        }
    }
}

void THardDisk::SelectTemperatureAttribute() {
    // The remaining kinds get id 0, hence no attribute, and GetDiskTemperature then returns 0 for
    // them.
    const BYTE id = (Kind == 2 || Kind == 6) ? 194 : Kind == 4 ? 190 : 0;
    TemperatureAttribute = id ? FindAttribute(id) : nullptr;
}

void THardDisk::ReadLayout() {
    // Room for the 48-byte header and 11 partition entries of 144 bytes: 48 + 11 * 144 = 1632.
    // Each retry adds one entry.
    std::vector<BYTE> b(1632, 0);
    DWORD error = 0;
    while (!Request(kDriveLayoutEx, nullptr, 0, b.data(), static_cast<DWORD>(b.size()), &error)) {
        // Other errors, or a buffer already past 1 MiB, end the attempt with an empty partition
        // list. The size limit keeps a driver that always asks for more from looping forever.
        if (error != ERROR_INSUFFICIENT_BUFFER || b.size() > (1u << 20)) return;
        b.assign(b.size() + 144, 0);
    }
    const uint32_t count = U32(&b[4]);
    // The count comes from the device, so the buffer size bounds the loop as well.
    for (uint32_t i = 0; i < count && 48 + (i + 1) * 144 <= b.size(); ++i) {
        const BYTE* e = &b[48 + i * 144];
        const uint32_t style = U32(e);
        GUID type;
        memcpy(&type, e + 32, sizeof(type));
        // Style 0 is MBR, with the type byte at 32; style 1 is GPT, with the type GUID there. This
        // runs before the number check, so an entry numbered 0 can still mark the disk as dynamic.
        if ((style == 0 && e[32] == 0x42) ||
            (style == 1 && (IsEqualGUID(type, kLdmData) || IsEqualGUID(type, kLdmMetadata))))
            IsDynamic = true;
        const uint32_t number = U32(e + 24);
        // Number 0 belongs to unused table slots and entries that are not partitions themselves,
        // so these are not listed.
        if (number != 0) Partitions.Add(number, U64(e + 8), U64(e + 16));
    }
}

// Unlike GetPartition, this accepts an index out of range and answers nullptr.
THardDisk* TDiskList::GetDisk(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

THardDisk* TDiskList::FindByNumber(DWORD n) const {
    for (const auto& d : items_)
        if (d->DiskNumber == n) return d.get();
    return nullptr;
}

// The list takes ownership, and the returned pointer survives later additions because the disks
// are held by pointer.
THardDisk* TDiskList::Add(std::unique_ptr<THardDisk> disk) {
    items_.push_back(std::move(disk));
    return items_.back().get();
}

namespace {

void FillVolumeData(IDiskIo& io, TPartition& p) {
    const std::wstring mount = io.MountPath(p.VolumeName + L"\\");
    if (mount.empty()) {
        // Without a mount path there is nothing to ask for sizes, so the partition length stands
        // in for the total and the free space stays 0.
        p.TotalBytes = p.PartitionLength;
        return;
    }
    p.MountPath = mount;
    // Results are not checked: a mounted volume that cannot answer keeps the values it had.
    io.FreeSpace(mount, p.FreeBytesAvailable, p.TotalBytes, p.TotalFreeBytes);
    io.VolumeInformation(mount, p.Label, p.FileSystem);
}

}  // namespace

std::unique_ptr<TDiskList> CreateDiskList(TListProblem* problem) {
    auto list = std::make_unique<TDiskList>();
    const auto io = DiskIo();
    TListProblem first;
    bool firstMounted = false;
    // The first volume left out; one the user knows by its drive letter is the one worth naming.
    auto leftOut = [&](TListProblem::TStep step, const std::wstring& volume, DWORD error, DWORD disk = 0) {
        const std::wstring mount = io->MountPath(volume + L"\\");
        // A recorded problem is replaced only when it has no mount path and the new one has. If an
        // unmounted volume fails, then D:\, then E:\, the result names D:\.
        if (first.Step != TListProblem::TStep::None && (firstMounted || mount.empty())) return;
        first = {step, mount.empty() ? volume : mount, disk, error};
        firstMounted = !mount.empty();
    };
    const std::vector<std::wstring> volumes = io->Volumes();
    if (volumes.empty()) first.Step = TListProblem::TStep::NoVolumes;
    for (std::wstring volume : volumes) {
        // With the trailing backslash, CreateFileW would open the root directory instead of the
        // volume device.
        if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
        const HANDLE h = io->OpenVolume(volume);
        if (h == INVALID_HANDLE_VALUE) {
            // GetLastError is evaluated before leftOut runs, so the MountPath call inside cannot
            // overwrite the code.
            leftOut(TListProblem::TStep::OpenVolume, volume, GetLastError());
            continue;
        }
        std::vector<BYTE> b(32, 0);
        DWORD returned = 0, error = 0;
        bool ok = false;
        while (!(ok = io->Control(h, kVolumeDiskExtents, nullptr, 0, b.data(), static_cast<DWORD>(b.size()), returned,
                                  error))) {
            // The buffer starts with room for one extent (8 + 24 = 32) and grows by one per retry.
            // A volume with three extents succeeds at 32 + 24 + 24 = 80 bytes.
            if ((error != ERROR_INSUFFICIENT_BUFFER && error != ERROR_MORE_DATA) || b.size() > 65536) break;
            b.assign(b.size() + 24, 0);
        }
        io->Close(h);
        if (!ok) {
            leftOut(TListProblem::TStep::DiskExtents, volume, error);
            continue;
        }
        const uint32_t extents = U32(&b[0]);
        if (extents == 0) leftOut(TListProblem::TStep::NoExtents, volume, 0);
        for (uint32_t i = 0; i < extents && 8 + (i + 1) * 24 <= b.size(); ++i) {
            const BYTE* e = &b[8 + i * 24];
            const DWORD number = U32(e);
            const uint64_t offset = U64(e + 8), length = U64(e + 16);
            // Volumes on the same drive share one THardDisk, so its handle is opened and its data
            // read just once.
            THardDisk* disk = list->FindByNumber(number);
            if (!disk) {
                const HANDLE drive = io->OpenPhysicalDrive(number);
                if (drive == INVALID_HANDLE_VALUE) {
                    leftOut(TListProblem::TStep::OpenDrive, volume, GetLastError(), number);
                    // Drops the volume's remaining extents; partitions already tied to it on other
                    // disks stay.
                    break;
                }
                disk = list->Add(std::make_unique<THardDisk>(drive, number));
            }
            TPartition* target = nullptr;
            // On a basic disk the extent must equal a partition exactly in offset and length. An
            // extent without a match is skipped and not reported as a problem.
            if (!disk->IsDynamic) {
                for (int p = 0; p < disk->Partitions.Count() && !target; ++p) {
                    TPartition* part = disk->Partitions.GetPartition(p);
                    if (part->StartingOffset == offset && part->PartitionLength == length) target = part;
                }
            } else {
                uint32_t highest = 0;
                for (int p = 0; p < disk->Partitions.Count(); ++p) {
                    TPartition* part = disk->Partitions.GetPartition(p);
                    if (part->PartitionNumber > highest) highest = part->PartitionNumber;
                    // On a dynamic disk, partition entries need not line up with volumes, so the
                    // first one without a volume name is taken and given the extent's position.
                    if (!target && part->VolumeName.empty()) target = part;
                }
                if (target) {
                    target->StartingOffset = offset;
                    target->PartitionLength = length;
                } else {
                    // With partitions 1 and 2 already taken, a third extent gets a new entry
                    // numbered 3.
                    target = disk->Partitions.Add(highest + 1, offset, length);
                }
            }
            if (!target) continue;
            // Setting the name also marks the partition as taken for later extents on a dynamic
            // disk.
            target->VolumeName = volume;
            FillVolumeData(*io, *target);
        }
    }
    if (problem) *problem = first;
    return list;
}

double GetDiskTemperature(const THardDisk* disk) {
    if (!disk || !disk->TemperatureAttribute) return 0;
    const BYTE* e = disk->TemperatureAttribute;
    // Byte 3 is the attribute's normalized current value and byte 5 the lowest byte of its raw
    // value, so raw bytes starting with 36 give 36. Since 0 also means no reading, check
    // TemperatureAttribute to tell the two apart.
    return disk->Kind == 2 ? e[3] : e[5];
}

}  // namespace DiskInfo
