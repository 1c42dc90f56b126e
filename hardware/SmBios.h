// The firmware's SMBIOS tables, as the firmware-table API hands them over ('RSMB'): the version
// header and the structures, each with its formatted area and its strings. The hardware overview
// reads BIOS, system, board, processor and memory facts from them.
//
// Parsing never reads past the data: a structure that does not fit, or whose strings are not
// closed, ends the table there; what was read before it is kept.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace SmBios {

// Structure types the overview reads.
inline constexpr BYTE kBiosInformation = 0;
inline constexpr BYTE kSystemInformation = 1;
inline constexpr BYTE kBaseboardInformation = 2;
inline constexpr BYTE kEnclosure = 3;
inline constexpr BYTE kProcessorInformation = 4;
inline constexpr BYTE kMemoryDevice = 17;
inline constexpr BYTE kEndOfTable = 127;

struct TSmBiosStructure {
    BYTE Type = 0;
    BYTE Length = 0;     // of the formatted area, header included
    WORD Handle = 0;
    std::vector<BYTE> Data;             // the formatted area, header included (Length bytes)
    std::vector<std::string> Strings;   // string 1 is Strings[0]

    // Byte, word and double word of the formatted area at an offset; 0 beyond its end.
    BYTE GetByte(size_t offset) const;
    WORD GetWord(size_t offset) const;
    DWORD GetDword(size_t offset) const;
    // The string that the byte at offset numbers; "" for 0, a number without string, or an offset
    // beyond the formatted area.
    std::string GetString(size_t offset) const;
};

class TSmBios {
public:
    // Reads the tables through the firmware-table call in use (an empty table when there are none).
    TSmBios();
    // Parses the answer of the firmware-table call ('RSMB' layout: 8-byte header, then the table).
    explicit TSmBios(const std::vector<BYTE>& rawTable);

    BYTE MajorVersion = 0;
    BYTE MinorVersion = 0;
    BYTE DmiRevision = 0;
    std::vector<TSmBiosStructure> Structures;

    // The index-th structure of a type (0 = the first), or nullptr.
    const TSmBiosStructure* Find(BYTE type, size_t index = 0) const;
    size_t Count(BYTE type) const;

private:
    void Parse(const std::vector<BYTE>& rawTable);
};

// The firmware-table call: the raw 'RSMB' table, empty when the system has none. Tests replace it.
using FirmwareTableReader = std::function<std::vector<BYTE>()>;
std::vector<BYTE> ReadSystemTable();
// Replaces the call; an empty function restores the real one. Tests only.
void SetFirmwareTableReader(FirmwareTableReader reader);

// The facts the hardware pages show, decoded from the structures as the SMBIOS standard lays them
// out (texts as in the structures, names of the enumerated values in the standard's words).
struct TProcessorFacts {
    std::string Socket, Manufacturer, Version, TypeName, FamilyName;
    int MaxSpeed = 0, CurrentSpeed = 0;  // MHz
    int ThreadCount = 0;                 // 0 when the table does not say
};
struct TBoardFacts {
    BYTE BoardType = 0;  // 0 when the structure is too short to hold it
    std::string BoardTypeName;
};
struct TBiosFacts {
    std::string Vendor, Version, ReleaseDate;
};
struct TMemoryDeviceFacts {
    std::string DeviceLocator, FormFactorName, MemoryTypeName, Manufacturer, SerialNumber;
    int TotalWidth = 0, DataWidth = 0;  // bits
    int64_t SizeMB = 0;                 // 0: no module in the slot; -1: the table does not know
    int Speed = 0;                      // MHz
};
TProcessorFacts ProcessorFacts(const TSmBiosStructure& s);
TBoardFacts BoardFacts(const TSmBiosStructure& s);
TBiosFacts BiosFacts(const TSmBiosStructure& s);
TMemoryDeviceFacts MemoryDeviceFacts(const TSmBiosStructure& s);
// Names of the enumerated values ("Other" for a value the standard does not name).
std::string ProcessorTypeName(BYTE v);
std::string ProcessorFamilyName(WORD v);
std::string BoardTypeName(BYTE v);
std::string FormFactorName(BYTE v);
std::string MemoryTypeName(BYTE v);

}  // namespace SmBios
