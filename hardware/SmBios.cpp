#include "hardware/SmBios.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace SmBios {

namespace {

constexpr DWORD kRsmb = ('R' << 24) | ('S' << 16) | ('M' << 8) | 'B';
constexpr size_t kHeaderSize = 8;  // calling method, major, minor, DMI revision, u32 table length
constexpr size_t kMaxTable = 16u << 20;

std::mutex g_lock;
FirmwareTableReader g_reader;

std::vector<BYTE> SystemTable() {
    const UINT size = GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
    if (size == 0 || size > kMaxTable) return {};
    std::vector<BYTE> data(size);
    const UINT got = GetSystemFirmwareTable(kRsmb, 0, data.data(), size);
    if (got == 0 || got > size) return {};
    data.resize(got);
    return data;
}

}  // namespace

BYTE TSmBiosStructure::GetByte(size_t offset) const { return offset < Data.size() ? Data[offset] : 0; }

WORD TSmBiosStructure::GetWord(size_t offset) const {
    if (offset + 2 > Data.size()) return 0;
    WORD v;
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
    if (n == 0 || n > Strings.size()) return "";
    return Strings[n - 1];
}

TSmBios::TSmBios() { Parse(ReadSystemTable()); }

TSmBios::TSmBios(const std::vector<BYTE>& rawTable) { Parse(rawTable); }

void TSmBios::Parse(const std::vector<BYTE>& raw) {
    if (raw.size() < kHeaderSize) return;
    MajorVersion = raw[1];
    MinorVersion = raw[2];
    DmiRevision = raw[3];
    DWORD length;
    memcpy(&length, raw.data() + 4, 4);
    const BYTE* p = raw.data() + kHeaderSize;
    const size_t end = std::min<size_t>(length, raw.size() - kHeaderSize);

    size_t pos = 0;
    while (pos + 4 <= end) {
        const BYTE type = p[pos];
        const BYTE len = p[pos + 1];
        if (len < 4 || pos + len > end) break;
        // The string set follows the formatted area and ends with two zero bytes.
        size_t s = pos + len;
        std::vector<std::string> strings;
        bool closed = false;
        if (s + 1 < end && p[s] == 0 && p[s + 1] == 0) {
            closed = true;
            s += 2;
        } else {
            while (s < end) {
                const BYTE* str = p + s;
                const void* zero = memchr(str, 0, end - s);
                if (!zero) break;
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
        pos = s;
        if (type == kEndOfTable) break;
    }
}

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
