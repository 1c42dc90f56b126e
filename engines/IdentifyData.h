// Reader of the 512-byte ATA IDENTIFY DEVICE answer (256 little-endian 16-bit words). Shared by
// the SSD detection and the physical-disk reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace IdentifyData {

inline constexpr std::size_t kIdentifySize = 512;

class TIdentifyData {
public:
    TIdentifyData() = default;
    // Copies up to 512 bytes; a shorter block leaves the missing words 0.
    TIdentifyData(const void* data, std::size_t size);

    std::uint16_t Word(unsigned index) const;                 // 0 outside 0..255
    std::uint32_t DoubleWord(unsigned lowIndex) const;        // words lowIndex+1 : lowIndex
    std::uint64_t QuadWord(unsigned lowIndex) const;          // words lowIndex+3 .. lowIndex
    // Words first..last as text; each word's two bytes are swapped into character order.
    std::string Text(unsigned first, unsigned last) const;

    std::string Model() const;          // words 27-46, untrimmed
    std::string Firmware() const;       // words 23-26
    std::string SerialNumber() const;   // words 10-19, trimmed of blanks
    // Word 217, nominal media rotation rate: 0 not reported, 1 non-rotating medium, else rpm.
    std::uint16_t RotationRate() const { return Word(217); }
    bool IsNonRotating() const { return RotationRate() == 1; }
    // Size in bytes from the LBA sector counts and the logical sector size; 0 when the disk gives
    // no LBA count (word 49 bit 9 clear, or both counts 0).
    std::uint64_t SizeBytes() const;
    std::uint32_t LogicalSectorSize() const;

private:
    std::uint8_t bytes_[kIdentifySize] = {};
};

}  // namespace IdentifyData
