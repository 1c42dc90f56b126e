/*
 * Tests the SMBIOS parser on tables assembled byte by byte. Structure builds one record and Table
 * puts the 8-byte header before the joined records, so a test can state a wrong length or leave
 * out a terminator at will. The fixture is parsed whole first, then cut at each position and
 * compared with the whole parse. The last test swaps the firmware reader for the fixture, then
 * reads the system's own table.
 */
#include <gtest/gtest.h>

#include "hardware/SmBios.h"

namespace {

using SmBios::TSmBios;

// One structure: header, the rest of the formatted area, then the strings (each closed by a zero)
// and the closing zero (two zeros when there are no strings).
std::vector<BYTE> Structure(BYTE type, WORD handle, const std::vector<BYTE>& rest,
                            const std::vector<std::string>& strings) {
    // The length byte covers the 4 header bytes and the formatted rest but not the strings, and
    // the handle is stored low byte first. A rest of 6 bytes gives length 10.
    std::vector<BYTE> s = {type, static_cast<BYTE>(4 + rest.size()), static_cast<BYTE>(handle & 0xFF),
                           static_cast<BYTE>(handle >> 8)};
    s.insert(s.end(), rest.begin(), rest.end());
    for (const auto& t : strings) {
        s.insert(s.end(), t.begin(), t.end());
        s.push_back(0);
    }
    // With strings present, the last one has already written the first of the two closing zeros.
    // Without any, it must be added here or the parser would run into the next structure.
    if (strings.empty()) s.push_back(0);
    s.push_back(0);
    return s;
}

// lengthAdjust makes the declared length differ from the real size of the body, which the
// malformed cases need.
std::vector<BYTE> Table(const std::vector<std::vector<BYTE>>& structures, int lengthAdjust = 0) {
    std::vector<BYTE> body;
    for (const auto& s : structures) body.insert(body.end(), s.begin(), s.end());
    const DWORD len = static_cast<DWORD>(static_cast<int>(body.size()) + lengthAdjust);
    // Bytes 1 and 2 are the major and minor version; bytes 4 to 7 hold the body length, low byte
    // first, without these 8 header bytes.
    std::vector<BYTE> raw = {0, 3, 4, 0, static_cast<BYTE>(len), static_cast<BYTE>(len >> 8),
                             static_cast<BYTE>(len >> 16), static_cast<BYTE>(len >> 24)};
    raw.insert(raw.end(), body.begin(), body.end());
    return raw;
}

// BIOS (vendor 1, version 2, date 3), system (maker, product, string 0 = none, serial numbered 7
// which does not exist), a board without strings, two memory devices and the end marker.
std::vector<BYTE> Fixture() {
    return Table({
        Structure(0, 0x0000, {1, 2, 0x00, 0xF0, 3, 0x3F}, {"Firmwerk", "1.07", "03/14/2024"}),
        Structure(1, 0x0001, {1, 2, 0, 7}, {"Acme Computers", "Desk 9"}),
        Structure(2, 0x0002, {0, 0}, {}),
        Structure(17, 0x0011, {0x00, 0x40, 0x00, 0x20}, {"DIMM 0"}),
        Structure(17, 0x0012, {0x00, 0x20, 0x00, 0x10}, {"DIMM 1"}),
        Structure(127, 0xFEFF, {}, {}),
    });
}

TEST(SmBiosTable, StructuresStringsAndFieldsOfAFixture) {
    const TSmBios t(Fixture());
    EXPECT_EQ(t.MajorVersion, 3);
    EXPECT_EQ(t.MinorVersion, 4);
    ASSERT_EQ(t.Structures.size(), 6u);

    const auto* bios = t.Find(SmBios::kBiosInformation);
    ASSERT_NE(bios, nullptr);
    EXPECT_EQ(bios->Length, 10);
    EXPECT_EQ(bios->GetString(4), "Firmwerk");
    EXPECT_EQ(bios->GetString(5), "1.07");
    EXPECT_EQ(bios->GetString(8), "03/14/2024");
    // The formatted rest starts at offset 4, so the word at 6 is the byte pair 00 F0, read low
    // byte first as 0xF000.
    EXPECT_EQ(bios->GetWord(6), 0xF000);

    const auto* sys = t.Find(SmBios::kSystemInformation);
    ASSERT_NE(sys, nullptr);
    struct Case { size_t offset; const char* text; };
    // A string field holds a number counted from 1. Offset 6 holds 0 (none), offset 7 holds 7
    // where two strings exist, and offset 200 lies outside the structure; all three read as empty
    // text.
    const Case cases[] = {{4, "Acme Computers"}, {5, "Desk 9"}, {6, ""}, {7, ""}, {200, ""}};
    for (const auto& c : cases) EXPECT_EQ(sys->GetString(c.offset), c.text) << c.offset;
    // This structure is 8 bytes long and a dword at 6 would need bytes 6 to 9, so the result is 0
    // and not a partial value.
    EXPECT_EQ(sys->GetDword(6), 0u);  // beyond the formatted area

    const auto* board = t.Find(SmBios::kBaseboardInformation);
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->Strings.empty());

    EXPECT_EQ(t.Count(SmBios::kMemoryDevice), 2u);
    // The second argument counts matches from 0, so 1 is the second memory device and 2 is past
    // the last.
    ASSERT_NE(t.Find(SmBios::kMemoryDevice, 1), nullptr);
    EXPECT_EQ(t.Find(SmBios::kMemoryDevice, 1)->Handle, 0x0012);
    EXPECT_EQ(t.Find(SmBios::kMemoryDevice, 1)->Strings, std::vector<std::string>{"DIMM 1"});
    EXPECT_EQ(t.Find(SmBios::kMemoryDevice, 2), nullptr);
    EXPECT_EQ(t.Find(SmBios::kProcessorInformation), nullptr);
}

TEST(SmBiosTable, EveryTruncationKeepsOnlyWholeStructures) {
    // Cut the table (and, apart, only its declared length) at every byte: no read beyond the data,
    // and every structure kept is one of the fixture's, whole.
    const std::vector<BYTE> full = Fixture();
    const TSmBios whole(full);
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        // Here the header, once complete, still declares the full length, so the parser must also
        // respect the size of the data it was given.
        const TSmBios byData(std::vector<BYTE>(full.begin(), full.begin() + cut));
        std::vector<BYTE> shortLength = full;
        // The declared length leaves out the header: a cut at 20 declares 12 bytes, and a cut
        // inside the header declares 0.
        const DWORD len = cut > 8 ? static_cast<DWORD>(cut - 8) : 0;
        memcpy(shortLength.data() + 4, &len, 4);
        const TSmBios byLength(shortLength);
        for (const TSmBios* t : {&byData, &byLength}) {
            // Must stop the test on failure, since the loop below indexes the whole parse with the
            // same i.
            ASSERT_LE(t->Structures.size(), whole.Structures.size()) << cut;
            for (size_t i = 0; i < t->Structures.size(); ++i) {
                EXPECT_EQ(t->Structures[i].Data, whole.Structures[i].Data) << cut;
                EXPECT_EQ(t->Structures[i].Strings, whole.Structures[i].Strings) << cut;
            }
        }
    }
}

TEST(SmBiosTable, MalformedTablesEndWhereTheyBreak) {
    // The structures field is the number of whole records expected before the break; a broken
    // record ends the parse without discarding those before it.
    struct Case { const char* what; std::vector<BYTE> raw; size_t structures; };
    const Case cases[] = {
        {"empty answer", {}, 0},
        {"header only", Table({}), 0},
        {"length below the header size", Table({{1, 3, 0, 0, 0, 0}}), 0},
        {"length beyond the data", Table({Structure(0, 0, {1}, {"x"})}, 1000), 1},
        {"strings never closed", Table({Structure(2, 0, {}, {}), {1, 5, 0, 0, 1, 'a', 'b'}}), 1},
        {"nothing after the end marker",
         Table({Structure(127, 0, {}, {}), Structure(1, 1, {1}, {"after"})}), 1},
    };
    for (const auto& c : cases) {
        const TSmBios t(c.raw);
        EXPECT_EQ(t.Structures.size(), c.structures) << c.what;
    }
}

TEST(SmBiosTable, SystemTableUnderTheSeamAndForReal) {
    SmBios::SetFirmwareTableReader([] { return Fixture(); });
    const TSmBios fake;
    // The reader must be reset before the next table is built, or that one would get the fixture
    // as well.
    SmBios::SetFirmwareTableReader(nullptr);
    EXPECT_EQ(fake.Structures.size(), 6u);

    // Whatever the system answers (Wine: a small table or none), reading it is safe.
    const TSmBios real;
    // May run zero times, as a system without a table is accepted.
    for (const auto& s : real.Structures) {
        EXPECT_GE(s.Length, 4);
        EXPECT_EQ(s.Data.size(), s.Length);
    }
}

}  // namespace
