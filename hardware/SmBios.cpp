/*
 * Reads the raw firmware table, cuts it into structures and decodes some of them into display
 * facts. TSmBios gets its bytes from ReadSystemTable or from the caller, and Parse stores each
 * structure as its own copy of the formatted bytes and strings. The fact functions then take one
 * structure, usually found through Find, and read it by offset with the bounded getters, so fields
 * missing from a short structure come out as 0 or an empty string. The replaceable reader is the
 * only mutable state shared between threads, and g_lock guards it.
 */
#include "hardware/SmBios.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace SmBios {

namespace {

// Packs the four letters with "R" in the highest byte, giving 0x52534D42.
constexpr DWORD kRsmb = ('R' << 24) | ('S' << 16) | ('M' << 8) | 'B';
constexpr size_t kHeaderSize = 8;  // calling method, major, minor, DMI revision, u32 table length
constexpr size_t kMaxTable = 16u << 20;

std::mutex g_lock;
FirmwareTableReader g_reader;

std::vector<BYTE> SystemTable() {
    // With no buffer the call returns the size needed; the second call fetches the data.
    const UINT size = GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
    if (size == 0 || size > kMaxTable) return {};
    std::vector<BYTE> data(size);
    const UINT got = GetSystemFirmwareTable(kRsmb, 0, data.data(), size);
    // A result larger than the buffer means that the table did not fit and the buffer was not
    // filled, so it counts as no table.
    if (got == 0 || got > size) return {};
    data.resize(got);
    return data;
}

}  // namespace

BYTE TSmBiosStructure::GetByte(size_t offset) const { return offset < Data.size() ? Data[offset] : 0; }

WORD TSmBiosStructure::GetWord(size_t offset) const {
    // Both bytes must lie inside the data; a word cut off by the end reads as 0, not as half a
    // value.
    if (offset + 2 > Data.size()) return 0;
    WORD v;
    // Fields can sit at odd offsets, so the bytes are copied instead of read through a WORD
    // pointer.
    memcpy(&v, Data.data() + offset, 2);
    return v;
}

DWORD TSmBiosStructure::GetDword(size_t offset) const {
    if (offset + 4 > Data.size()) return 0;
    DWORD v;
    memcpy(&v, Data.data() + offset, 4);
    return v;
}

std::string TSmBiosStructure::GetString(size_t offset) const {
    const BYTE n = GetByte(offset);
    // String numbers start at 1 and 0 means no string, hence the n - 1 below.
    if (n == 0 || n > Strings.size()) return "";
    return Strings[n - 1];
}

TSmBios::TSmBios() { Parse(ReadSystemTable()); }

TSmBios::TSmBios(const std::vector<BYTE>& rawTable) { Parse(rawTable); }

void TSmBios::Parse(const std::vector<BYTE>& raw) {
    // Without a full header the versions stay 0 and the list stays empty.
    if (raw.size() < kHeaderSize) return;
    MajorVersion = raw[1];
    MinorVersion = raw[2];
    DmiRevision = raw[3];
    DWORD length;
    memcpy(&length, raw.data() + 4, 4);
    const BYTE* p = raw.data() + kHeaderSize;
    // The declared length and the bytes really present can differ; the smaller one bounds every
    // read below.
    const size_t end = std::min<size_t>(length, raw.size() - kHeaderSize);

    size_t pos = 0;
    while (pos + 4 <= end) {
        const BYTE type = p[pos];
        const BYTE len = p[pos + 1];
        // A length below 4 could not even cover the type, length and handle.
        if (len < 4 || pos + len > end) break;
        // The string set follows the formatted area and ends with two zero bytes.
        size_t s = pos + len;
        std::vector<std::string> strings;
        bool closed = false;
        // A structure without strings still carries both zero bytes. The loop below would stop
        // after the first one and leave pos one byte short of the next structure.
        if (s + 1 < end && p[s] == 0 && p[s + 1] == 0) {
            closed = true;
            s += 2;
        } else {
            while (s < end) {
                const BYTE* str = p + s;
                const void* zero = memchr(str, 0, end - s);
                if (!zero) break;
                // For the bytes 41 42 00 00 the first pass stores "AB" and moves s by 3; the
                // second finds n = 0, closes the set and steps over the last zero.
                const size_t n = static_cast<const BYTE*>(zero) - str;
                if (n == 0) {  // the second zero of the pair
                    closed = true;
                    ++s;
                    break;
                }
                strings.emplace_back(reinterpret_cast<const char*>(str), n);
                s += n + 1;
            }
        }
        if (!closed) break;
        TSmBiosStructure st;
        st.Type = type;
        st.Length = len;
        memcpy(&st.Handle, p + pos + 2, 2);
        st.Data.assign(p + pos, p + pos + len);
        st.Strings = std::move(strings);
        Structures.push_back(std::move(st));
        // Moves on only after the structure is stored; s is now just behind its string set.
        pos = s;
        // The end marker is kept in the list as well; bytes after it are not parsed.
        if (type == kEndOfTable) break;
    }
}

// The index is lowered only on a type match, because && skips its right side otherwise. With index
// 1 the first match takes it to 0 and the second is returned. The pointer refers into Structures,
// so it is valid only while that vector is unchanged and alive.
const TSmBiosStructure* TSmBios::Find(BYTE type, size_t index) const {
    for (const auto& s : Structures)
        if (s.Type == type && index-- == 0) return &s;
    return nullptr;
}

size_t TSmBios::Count(BYTE type) const {
    size_t n = 0;
    for (const auto& s : Structures) n += s.Type == type;
    return n;
}

std::vector<BYTE> ReadSystemTable() {
    FirmwareTableReader reader;
    {
        // Only the copy is made under the lock. The reader runs outside it, so a slow reader does
        // not block SetFirmwareTableReader, and one that calls it does not deadlock.
        std::lock_guard<std::mutex> g(g_lock);
        reader = g_reader;
    }
    return reader ? reader() : SystemTable();
}

void SetFirmwareTableReader(FirmwareTableReader reader) {
    std::lock_guard<std::mutex> g(g_lock);
    g_reader = std::move(reader);
}

}  // namespace SmBios

// --- Decoded facts ------------------------------------------------------------------------------

namespace SmBios {

namespace {
// The array size is deduced from the table, so entries can be added without a count. A value in a
// gap of the table gives "Other", the same text as a listed "Other".
template <size_t N>
std::string Named(const std::pair<int, const char*> (&table)[N], int v) {
    for (const auto& e : table)
        if (e.first == v) return e.second;
    return "Other";
}
}  // namespace

std::string ProcessorTypeName(BYTE v) {
    static const std::pair<int, const char*> k[] = {{1, "Other"}, {2, "Unknown"}, {3, "Central Processor"},
                                                    {4, "Math Processor"}, {5, "DSP Processor"}, {6, "Video Processor"}};
    return Named(k, v);
}

std::string ProcessorFamilyName(WORD v) {
    static const std::pair<int, const char*> k[] = {
        {0x01, "Other"}, {0x02, "Unknown"}, {0x03, "8086"}, {0x04, "80286"}, {0x05, "Intel386"},
        {0x06, "Intel486"}, {0x0B, "Pentium"}, {0x0C, "Pentium Pro"}, {0x0D, "Pentium II"},
        {0x0E, "Pentium with MMX technology"}, {0x0F, "Celeron"}, {0x10, "Pentium II Xeon"},
        {0x11, "Pentium III"}, {0x18, "AMD Duron"}, {0x19, "K5 Family"}, {0x1A, "K6 Family"},
        {0x28, "Intel Core Duo"}, {0x29, "Intel Core Duo mobile"}, {0x2A, "Intel Core Solo mobile"},
        {0x2B, "Intel Atom"}, {0x2C, "Intel Core M"}, {0x2D, "Intel Core m3"}, {0x2E, "Intel Core m5"},
        {0x2F, "Intel Core m7"}, {0x6B, "AMD Zen Processor Family"}, {0x83, "AMD Athlon 64"},
        {0x84, "AMD Opteron"}, {0x85, "AMD Sempron"}, {0x86, "AMD Turion 64 Mobile"},
        {0x87, "Dual-Core AMD Opteron"}, {0x88, "AMD Athlon 64 X2 Dual-Core"}, {0xB3, "Intel Xeon"},
        {0xBF, "Intel Core 2 Duo"}, {0xC0, "Intel Core 2 Solo"}, {0xC1, "Intel Core 2 Extreme"},
        {0xC2, "Intel Core 2 Quad"}, {0xC6, "Intel Core i7"}, {0xC7, "Dual-Core Intel Celeron"},
        {0xCD, "Intel Core i5"}, {0xCE, "Intel Core i3"}, {0xCF, "Intel Core i9"},
    };
    return Named(k, v);
}

std::string BoardTypeName(BYTE v) {
    // Here 1 is "Unknown" and 2 is "Other", the reverse of the other tables.
    static const std::pair<int, const char*> k[] = {
        {1, "Unknown"}, {2, "Other"}, {3, "Server Blade"}, {4, "Connectivity Switch"},
        {5, "System Management Module"}, {6, "Processor Module"}, {7, "I/O Module"}, {8, "Memory Module"},
        {9, "Daughter board"}, {10, "Motherboard"}, {11, "Processor/Memory Module"},
        {12, "Processor/IO Module"}, {13, "Interconnect board"}};
    return Named(k, v);
}

std::string FormFactorName(BYTE v) {
    static const std::pair<int, const char*> k[] = {
        {1, "Other"}, {2, "Unknown"}, {3, "SIMM"}, {4, "SIP"}, {5, "Chip"}, {6, "DIP"}, {7, "ZIP"},
        {8, "Proprietary Card"}, {9, "DIMM"}, {10, "TSOP"}, {11, "Row of chips"}, {12, "RIMM"},
        {13, "SODIMM"}, {14, "SRIMM"}, {15, "FB-DIMM"}, {16, "Die"}};
    return Named(k, v);
}

std::string MemoryTypeName(BYTE v) {
    static const std::pair<int, const char*> k[] = {
        {1, "Other"}, {2, "Unknown"}, {3, "DRAM"}, {4, "EDRAM"}, {5, "VRAM"}, {6, "SRAM"}, {7, "RAM"},
        {8, "ROM"}, {9, "FLASH"}, {10, "EEPROM"}, {11, "FEPROM"}, {12, "EPROM"}, {13, "CDRAM"},
        {14, "3DRAM"}, {15, "SDRAM"}, {16, "SGRAM"}, {17, "RDRAM"}, {18, "DDR"}, {19, "DDR2"},
        {20, "DDR2 FB-DIMM"}, {24, "DDR3"}, {25, "FBD2"}, {26, "DDR4"}, {27, "LPDDR"}, {28, "LPDDR2"},
        {29, "LPDDR3"}, {30, "LPDDR4"}, {31, "Logical non-volatile device"}, {32, "HBM"}, {33, "HBM2"},
        {34, "DDR5"}, {35, "LPDDR5"}};
    return Named(k, v);
}

TProcessorFacts ProcessorFacts(const TSmBiosStructure& s) {
    TProcessorFacts f;
    f.Socket = s.GetString(0x04);
    f.TypeName = ProcessorTypeName(s.GetByte(0x05));
    const BYTE family = s.GetByte(0x06);
    // Family 0xFE says that the real value is in the word at 0x28, which needs a length of at
    // least 0x2A. In a shorter structure 0xFE itself is looked up and gives "Other".
    f.FamilyName = ProcessorFamilyName(family == 0xFE && s.Length > 0x29 ? s.GetWord(0x28) : family);
    f.Manufacturer = s.GetString(0x07);
    f.Version = s.GetString(0x10);
    f.MaxSpeed = s.GetWord(0x14);
    f.CurrentSpeed = s.GetWord(0x16);
    // Older, shorter structures have no thread count, which leaves 0. A byte of 0xFF means that
    // the count is in the word at 0x2E, so 0xFF stays only when that word is absent.
    if (s.Length > 0x25) {
        f.ThreadCount = s.GetByte(0x25);
        if (f.ThreadCount == 0xFF && s.Length > 0x2F) f.ThreadCount = s.GetWord(0x2E);
    }
    return f;
}

TBoardFacts BoardFacts(const TSmBiosStructure& s) {
    TBoardFacts f;
    // A structure too short for the type keeps an empty name, which differs from "Other" for an
    // unlisted value.
    if (s.Length > 0x0D) {
        f.BoardType = s.GetByte(0x0D);
        f.BoardTypeName = BoardTypeName(f.BoardType);
    }
    return f;
}

TBiosFacts BiosFacts(const TSmBiosStructure& s) {
    // The values fill TBiosFacts by position, so their order must match its members: vendor,
    // version, release date.
    return {s.GetString(0x04), s.GetString(0x05), s.GetString(0x08)};
}

TMemoryDeviceFacts MemoryDeviceFacts(const TSmBiosStructure& s) {
    TMemoryDeviceFacts f;
    // 0xFFFF marks an unknown width and is shown as 0, as is a field beyond the structure's end.
    f.TotalWidth = s.GetWord(0x08) == 0xFFFF ? 0 : s.GetWord(0x08);
    f.DataWidth = s.GetWord(0x0A) == 0xFFFF ? 0 : s.GetWord(0x0A);
    const WORD size = s.GetWord(0x0C);
    // The order matters, since 0xFFFF also has the kilobyte bit set. 0x7FFF points to the 32-bit
    // megabyte size at 0x1C, whose top bit is masked off. With bit 15 set the rest counts
    // kilobytes: 0x8800 is 2048 KB, so 2 MB.
    if (size == 0xFFFF) f.SizeMB = -1;
    else if (size == 0x7FFF && s.Length > 0x1F) f.SizeMB = s.GetDword(0x1C) & 0x7FFFFFFF;
    else if (size & 0x8000) f.SizeMB = (size & 0x7FFF) / 1024;  // kilobytes
    else f.SizeMB = size;
    // 0x8200 is 512 KB, which divides down to 0 and would look like an empty slot.
    if ((size & 0x8000) && size != 0xFFFF && f.SizeMB == 0) f.SizeMB = -1;  // less than a megabyte, but present
    f.FormFactorName = FormFactorName(s.GetByte(0x0E));
    f.DeviceLocator = s.GetString(0x10);
    f.MemoryTypeName = MemoryTypeName(s.GetByte(0x12));
    f.Speed = s.GetWord(0x15);
    f.Manufacturer = s.GetString(0x17);
    f.SerialNumber = s.GetString(0x18);
    return f;
}

}  // namespace SmBios
