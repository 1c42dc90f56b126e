/*
 * Keeps a zero-filled copy of the answer and decodes it on request. The accessors read through
 * Word, which gives 0 past the end, so wider reads need no bounds checks of their own.
 */
#include "engines/IdentifyData.h"

#include <cstring>

namespace IdentifyData {

TIdentifyData::TIdentifyData(const void* data, std::size_t size) {
    if (data) std::memcpy(bytes_, data, size < kIdentifySize ? size : kIdentifySize);
}

std::uint16_t TIdentifyData::Word(unsigned index) const {
    if (index >= kIdentifySize / 2) return 0;
    return static_cast<std::uint16_t>(bytes_[index * 2] | (bytes_[index * 2 + 1] << 8));
}

std::uint32_t TIdentifyData::DoubleWord(unsigned lowIndex) const {
    return static_cast<std::uint32_t>(Word(lowIndex)) | (static_cast<std::uint32_t>(Word(lowIndex + 1)) << 16);
}

std::uint64_t TIdentifyData::QuadWord(unsigned lowIndex) const {
    return static_cast<std::uint64_t>(DoubleWord(lowIndex)) |
           (static_cast<std::uint64_t>(DoubleWord(lowIndex + 2)) << 32);
}

std::string TIdentifyData::Text(unsigned first, unsigned last) const {
    std::string s;
    for (unsigned i = first; i <= last && i < kIdentifySize / 2; ++i) {
        std::uint16_t w = Word(i);
        // High byte first: the word 0x4142 adds "AB".
        s.push_back(static_cast<char>(w >> 8));
        s.push_back(static_cast<char>(w & 0xFF));
    }
    return s;
}

std::string TIdentifyData::Model() const { return Text(27, 46); }
std::string TIdentifyData::Firmware() const { return Text(23, 26); }

std::string TIdentifyData::SerialNumber() const {
    std::string s = Text(10, 19);
    std::size_t b = s.find_first_not_of(' ');
    // An all-blank field ends here; substr would throw on npos.
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::uint32_t TIdentifyData::LogicalSectorSize() const {
    std::uint16_t w106 = Word(106);
    // Bits 15-14 must be 01 for the word to be valid, and bit 12 says words 117-118 hold the size.
    // They count 16-bit words, so 2048 gives 4096 bytes.
    if (w106 >= 0x4000 && w106 <= 0x7FFF && (w106 & 0x1000)) return 2 * DoubleWord(117);
    return 512;
}

std::uint64_t TIdentifyData::SizeBytes() const {
    if (!(Word(49) & 0x0200)) return 0;
    std::uint64_t lba28 = DoubleWord(60);
    // Bits 15-14 at 01 make word 83 valid; bit 10 announces 48-bit addressing.
    std::uint64_t lba48 = ((Word(83) & 0xC400) == 0x4400) ? QuadWord(100) : 0;
    if (lba28 == 0 && lba48 == 0) return 0;
    std::uint32_t sector = LogicalSectorSize();
    std::uint64_t count = lba48;
    // The larger count wins, but with sectors above 512 bytes a nonzero 48-bit count stays even if
    // smaller.
    if (lba28 > lba48 && (lba48 == 0 || sector <= 512)) count = lba28;
    return count * sector;
}

}  // namespace IdentifyData
