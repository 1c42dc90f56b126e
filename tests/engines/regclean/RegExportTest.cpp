#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "CleanTestKit.h"
#include "engines/RegExport.h"
#include "tests/support/TestSupport.h"

using namespace RegExport;
using regcleantest::ReadBytes;
using regcleantest::ReadUtf16File;

namespace {

std::vector<BYTE> Bytes(const void* p, size_t n) {
    const BYTE* b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + n);
}
std::vector<BYTE> Wide(const std::wstring& s, bool terminator = true) {
    return Bytes(s.c_str(), (s.size() + (terminator ? 1 : 0)) * sizeof(wchar_t));
}

struct ValueCase {
    const char* Label;
    std::wstring Name;
    DWORD Type;
    std::vector<BYTE> Data;
    std::wstring Expected;
};

// The test key's subkey Name exported, then removed whole (gone before the export comes back).
void ExportThenRemove(testsupport::TestRegKey& reg, const wchar_t* name, TRegExportBuffer& exported) {
    ASSERT_TRUE(exported.AppendKey(HKEY_CURRENT_USER, reg.Sub(name)));
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, reg.Sub(name).c_str()), ERROR_SUCCESS);
    RegDeleteKeyW(HKEY_CURRENT_USER, reg.Sub(name).c_str());
    ASSERT_FALSE(reg.KeyExists(name));
}

}  // namespace

TEST(RegExportFormat, EveryValueTypeInItsLosslessNotation) {
    const DWORD one = 1;
    const unsigned long long q = 0x0102030405060708ull;
    const BYTE two[] = {1, 2};
    const BYTE bin[] = {0x00, 0x7F, 0xFF};
    const BYTE odd[] = {0xAA};
    const std::vector<ValueCase> cases = {
        {"dword", L"Enabled", REG_DWORD, Bytes(&one, 4), L"\"Enabled\"=dword:00000001"},
        {"default value", L"", REG_SZ, Wide(L"x"), L"@=\"x\""},
        {"escapes in name and data", L"a\"b\\c", REG_SZ, Wide(L"C:\\p \"q\""),
         L"\"a\\\"b\\\\c\"=\"C:\\\\p \\\"q\\\"\""},
        {"empty string", L"E", REG_SZ, Wide(L""), L"\"E\"=\"\""},
        {"string with line break", L"L", REG_SZ, Wide(L"a\r\nb"), L"\"L\"=hex(1):61,00,0D,00,0A,00,62,00,00,00"},
        {"string without terminator", L"N", REG_SZ, Wide(L"ab", false), L"\"N\"=hex(1):61,00,62,00"},
        {"string with embedded NUL", L"Z", REG_SZ, Wide(std::wstring(L"a\0b", 3)),
         L"\"Z\"=hex(1):61,00,00,00,62,00,00,00"},
        {"zero-length string", L"O", REG_SZ, {}, L"\"O\"=hex(1):"},
        {"expandable string", L"X", REG_EXPAND_SZ, Wide(L"%A%"), L"\"X\"=hex(2):25,00,41,00,25,00,00,00"},
        {"multi-string", L"M", REG_MULTI_SZ, Wide(std::wstring(L"a\0b\0", 4)),
         L"\"M\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        {"qword", L"Q", REG_QWORD, Bytes(&q, 8), L"\"Q\"=hex(b):08,07,06,05,04,03,02,01"},
        {"short dword", L"S", REG_DWORD, Bytes(two, 2), L"\"S\"=hex(4):01,02"},
        {"big-endian dword", L"B", REG_DWORD_BIG_ENDIAN, Bytes(&one, 4), L"\"B\"=hex(5):01,00,00,00"},
        {"none", L"0", REG_NONE, {}, L"\"0\"=hex(0):"},
        {"binary", L"Bin", REG_BINARY, Bytes(bin, 3), L"\"Bin\"=hex:00,7F,FF"},
        {"unknown type", L"U", 0x20, Bytes(odd, 1), L"\"U\"=hex(20):AA"},
        {"non-latin name and text", L"Имя", REG_SZ, Wide(L"значение 日本"), L"\"Имя\"=\"значение 日本\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatRegValue(c.Name, c.Type, c.Data.data(), static_cast<DWORD>(c.Data.size())), c.Expected)
            << c.Label;
}

TEST(RegExportFormat, HexLinesBreakAfterTheTwentySixthByteThenEveryTwentyFifth) {
    std::vector<BYTE> data(27, 0xAB);
    std::wstring line26 = L"\"B\"=hex:";
    for (int i = 0; i < 26; ++i) line26 += i ? L",AB" : L"AB";
    EXPECT_EQ(FormatRegValue(L"B", REG_BINARY, data.data(), 26), line26);
    EXPECT_EQ(FormatRegValue(L"B", REG_BINARY, data.data(), 27), line26 + L",\\\r\nAB");
    data.resize(51, 0xAB);
    std::wstring text = FormatRegValue(L"B", REG_BINARY, data.data(), 51);
    EXPECT_EQ(text.find(L"\\\r\n", text.find(L"\\\r\n") + 1), std::wstring::npos) << "51 bytes take two lines";
}

TEST(RegExportFormat, DoubleBackslashesAndRootNames) {
    EXPECT_EQ(DoubleBackslashes(L"a\\b\\\\c\""), L"a\\\\b\\\\\\\\c\"");
    EXPECT_EQ(RegRootName(HKEY_LOCAL_MACHINE), L"HKEY_LOCAL_MACHINE");
    EXPECT_EQ(RegRootName(HKEY_USERS), L"HKEY_USERS");
    EXPECT_EQ(RegRootName(reinterpret_cast<HKEY>(0x1234)), L"");
}

// The whole file for a small tree: header, byte-order mark, CR LF, depth-first keys, an empty key,
// non-Latin key and value names, a name with a quote.
TEST(RegExportFile, GoldenFileOfAPlantedTree) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetString(L"Golden", L"", L"Kopf");
    reg.SetDword(L"Golden", L"Zahl", 7);
    reg.SetString(L"Golden", L"Ключ", L"日本語 \\ \"");
    reg.SetString(L"Golden\\Sub", L"q\"n", L"v");
    reg.CreateKey(L"Golden\\Пустой");

    std::wstring file = dir.File(L"golden.reg");
    ASSERT_TRUE(ExportRegKeyToFile(HKEY_CURRENT_USER, reg.Sub(L"Golden") + L"\\", file, false));

    const std::wstring base = L"HKEY_CURRENT_USER\\" + reg.Sub(L"Golden");
    const std::wstring expected =
        L"Windows Registry Editor Version 5.00\r\n"
        L"\r\n[" + base + L"]\r\n"
        L"@=\"Kopf\"\r\n"
        L"\"Zahl\"=dword:00000007\r\n"
        L"\"Ключ\"=\"日本語 \\\\ \\\"\"\r\n"
        L"\r\n[" + base + L"\\Sub]\r\n"
        L"\"q\\\"n\"=\"v\"\r\n"
        L"\r\n[" + base + L"\\Пустой]\r\n"
        L"\r\n";
    std::string bytes = ReadBytes(file);
    std::string want("\xFF\xFE", 2);
    want.append(reinterpret_cast<const char*>(expected.data()), expected.size() * 2);
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(ReadUtf16File(file), expected);
}

TEST(RegExportFile, BinaryOf1280BytesIsWrittenInFull) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    std::vector<BYTE> data(1280);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 3);
    reg.SetBinary(L"Big", L"Blob", data.data(), static_cast<DWORD>(data.size()));

    std::wstring file = dir.File(L"big.reg");
    ASSERT_TRUE(ExportRegKeyToFile(HKEY_CURRENT_USER, reg.Sub(L"Big"), file, false));
    std::wstring text = ReadUtf16File(file);
    size_t at = text.find(L"\"Blob\"=hex:");
    ASSERT_NE(at, std::wstring::npos);

    // Read the value back out of the file: lines of 26, then 25 bytes, each but the last ending ",\".
    std::vector<BYTE> back;
    std::vector<size_t> perLine;
    size_t pos = at + wcslen(L"\"Blob\"=hex:");
    while (true) {
        size_t eol = text.find(L"\r\n", pos);
        ASSERT_NE(eol, std::wstring::npos);
        std::wstring line = text.substr(pos, eol - pos);
        bool more = !line.empty() && line.back() == L'\\';
        if (more) line.pop_back();
        size_t n = 0;
        for (size_t i = 0; i < line.size();) {
            size_t comma = line.find(L',', i);
            if (comma == std::wstring::npos) comma = line.size();
            std::wstring token = line.substr(i, comma - i);
            ASSERT_EQ(token.size(), 2u) << "byte " << back.size();
            back.push_back(static_cast<BYTE>(std::stoul(token, nullptr, 16)));
            ++n;
            i = comma + 1;
        }
        perLine.push_back(n);
        pos = eol + 2;
        if (!more) break;
    }
    EXPECT_EQ(back, data);
    ASSERT_GE(perLine.size(), 2u);
    EXPECT_EQ(perLine.front(), 26u);
    for (size_t i = 1; i + 1 < perLine.size(); ++i) EXPECT_EQ(perLine[i], 25u) << "line " << i;
}

TEST(RegExportFile, BufferCallsAndMissingKeys) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    testsupport::TempDir dir;
    reg.SetDword(L"A", L"V", 1);

    // The finishing call without anything appended writes no file.
    std::wstring none = dir.File(L"none.reg");
    EXPECT_FALSE(ExportRegKeyToFile(nullptr, L"", none, false));
    EXPECT_EQ(GetFileAttributesW(none.c_str()), INVALID_FILE_ATTRIBUTES);

    // Appending writes nothing yet; a key that does not open adds its header only.
    std::wstring file = dir.File(L"two.reg");
    EXPECT_TRUE(ExportRegKeyToFile(HKEY_CURRENT_USER, reg.Sub(L"A"), file, true));
    EXPECT_FALSE(ExportRegKeyToFile(HKEY_CURRENT_USER, reg.Sub(L"Missing"), file, true));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(ExportRegKeyToFile(nullptr, L"", file, false));
    std::wstring text = ReadUtf16File(file);
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(L"A") + L"]\r\n\"V\"=dword:00000001\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(L"Missing") + L"]\r\n"), std::wstring::npos);

    // The buffer was released: the next export starts afresh.
    std::wstring again = dir.File(L"again.reg");
    EXPECT_TRUE(ExportRegKeyToFile(HKEY_CURRENT_USER, reg.Sub(L"A"), again, false));
    EXPECT_EQ(ReadUtf16File(again).find(L"Missing"), std::wstring::npos);

    // A file that cannot be written is reported and leaves nothing behind.
    std::wstring bad = dir.File(L"no such folder\\x.reg");
    EXPECT_FALSE(ExportRegKeyToFile(HKEY_CURRENT_USER, reg.Sub(L"A"), bad, false));
}

// An appended key is complete only when everything below it was saved; a registry link is saved
// as the link and never followed, so the key it points to stays out of the file.
TEST(RegExportFile, AppendIsCompleteOnlyWhenNothingWasLeftOut) {
    const struct {
        const char* name;
        const wchar_t* locked;   // a key that refuses reading, or nullptr
        const wchar_t* link;     // where a link to Target lies, or nullptr
        bool complete;
    } cases[] = {
        {"a plain tree", nullptr, nullptr, true},
        {"a subkey refuses reading", L"Tree\\Sub", nullptr, false},
        {"the key itself refuses reading", L"Tree", nullptr, false},
        {"a link inside the tree", nullptr, L"Tree\\Link", true},
        {"the key is a link", nullptr, L"Tree", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        reg.SetString(L"Target\\Deep", L"T", L"target data");
        if (!c.link || std::wstring(c.link) != L"Tree") reg.SetString(L"Tree\\Sub", L"S", L"tree data");
        if (c.link) {
            ASSERT_TRUE(reg.CreateLink(c.link, L"Target")) << "the precondition: Wine makes registry links";
            ASSERT_TRUE(reg.KeyExists(std::wstring(c.link) + L"\\Deep"));
        }
        std::unique_ptr<testsupport::TReadLock> lock;
        if (c.locked) {
            lock = std::make_unique<testsupport::TReadLock>(HKEY_CURRENT_USER, reg.Sub(c.locked));
            ASSERT_TRUE(lock->Enforced()) << "the precondition: this Wine refuses reading the locked key";
        }
        TRegExportBuffer buffer;
        EXPECT_EQ(buffer.AppendKey(HKEY_CURRENT_USER, reg.Sub(L"Tree")), c.complete);
        const std::wstring text = buffer.Text();
        EXPECT_EQ(text.find(L"target data"), std::wstring::npos) << text;
        EXPECT_EQ(text.find(L"Deep"), std::wstring::npos) << text;
        if (c.link)
            EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(c.link) + L"]\r\n\"SymbolicLinkValue\"=hex(6):"),
                      std::wstring::npos)
                << text;
        lock.reset();
        if (c.link) reg.RemoveLink(c.link);
    }
}

TEST(RegEditorJump, RefusesOtherRootsAndMissingKeys) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    EXPECT_FALSE(JumpToRegKey(L"HKEY_CURRENT_CONFIG\\Software", L""));
    EXPECT_FALSE(JumpToRegKey(L"HKEY_CURRENT_USER\\" + reg.Sub(L"NotThere"), L""));
    EXPECT_FALSE(JumpToRegKey(L"Software\\Microsoft", L""));
}

TEST(RegEditorJump, EditorIsTheWindowsFoldersRegedit) {
    wchar_t win[MAX_PATH];
    GetSystemWindowsDirectoryW(win, MAX_PATH);
    std::wstring path = RegistryEditorPath();
    EXPECT_EQ(_wcsicmp(path.c_str(), (std::wstring(win) + L"\\regedit.exe").c_str()), 0) << path;
}

// An export read back into an emptied key gives the same export again: every type with its bytes,
// long hex data over several lines, names with quotes and backslashes, empty keys.
TEST(RegImport, ExportReadBackIsTheSameTree) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    reg.SetString(L"T", L"", L"Kopf \"q\" \\ end\\");
    reg.SetString(L"T", L"Exp", L"%TEMP%\\x", REG_EXPAND_SZ);
    std::vector<BYTE> blob(700);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<BYTE>(i * 13 + 1);
    reg.SetBinary(L"T", L"Blob", blob.data(), static_cast<DWORD>(blob.size()));
    reg.SetBinary(L"T", L"Odd", "\x01\x02\x03", 3, REG_SZ);
    reg.SetBinary(L"T", L"Multi", L"a\0b\0", 10, REG_MULTI_SZ);
    reg.SetBinary(L"T", L"Empty", "", 0, REG_NONE);
    reg.SetBinary(L"T", L"Big", "\x01\x02\x03\x04\x05\x06\x07\x08", 8, REG_QWORD);
    reg.SetBinary(L"T", L"Short", "\x01\x02", 2, REG_DWORD);
    reg.SetDword(L"T\\Sub", L"n\\\"x", 0x80000001);
    reg.CreateKey(L"T\\Sub\\Leer");
    const std::wstring full = L"HKEY_CURRENT_USER\\" + reg.Sub(L"T");
    TRegExportBuffer first;
    ASSERT_NO_FATAL_FAILURE(ExportThenRemove(reg, L"T", first));

    ASSERT_TRUE(ImportRegText(first.Text(), full));
    TRegExportBuffer second;
    ASSERT_TRUE(second.AppendKey(HKEY_CURRENT_USER, reg.Sub(L"T")));
    EXPECT_EQ(second.Text(), first.Text());
}

// A link any process of the user may place in its own keys, leading into the machine's: an import of
// the user's key (a backup put back by the elevated program) writes nothing through it, neither into
// the key it leads to nor below it, and makes nothing there. A link that stays in the user's own keys
// is followed as the registry follows it.
TEST(RegImport, NeverWritesThroughALinkOutOfTheUsersHive) {
    testsupport::TestRegKey user(HKEY_CURRENT_USER);
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.SetString(L"Target", L"v", L"machine's");
    user.CreateKey(L"Own");
    ASSERT_TRUE(user.CreateLinkTo(L"Out", machine.RegistryName(L"Target")));
    ASSERT_TRUE(user.CreateLink(L"In", L"Own"));
    ASSERT_EQ(testsupport::StoredString(HKEY_CURRENT_USER, user.Sub(L"Out"), L"v"), L"machine's")
        << "the precondition: this Wine follows a link from the user's keys into the machine's";

    const std::wstring allowed = L"HKEY_CURRENT_USER\\" + user.Path();
    const struct {
        const char* label;
        const wchar_t* key;
        bool written;
    } cases[] = {
        {"the link itself", L"Out", false},
        {"a key below the link", L"Out\\Deeper", false},
        {"a link inside the user's keys", L"In\\Deeper", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::wstring text = std::wstring(kRegFileHeader) + L"\r\n\r\n[" + allowed + L"\\" + c.key +
                                  L"]\r\n\"v\"=\"user's\"\r\n";
        EXPECT_EQ(ImportRegText(text, allowed), c.written);
    }
    EXPECT_EQ(testsupport::StoredString(HKEY_LOCAL_MACHINE, machine.Sub(L"Target"), L"v"), L"machine's");
    EXPECT_FALSE(machine.KeyExists(L"Target\\Deeper"));
    EXPECT_EQ(testsupport::StoredString(HKEY_CURRENT_USER, user.Sub(L"Own\\Deeper"), L"v"), L"user's");
}

// Texts that name another key, delete something or cannot be read write nothing at all.
TEST(RegImport, RefusedTextsWriteNothing) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    const std::wstring allowed = L"HKEY_CURRENT_USER\\" + reg.Sub(L"A");
    const std::wstring head = L"Windows Registry Editor Version 5.00\r\n\r\n[" + allowed + L"]\r\n\"v\"=\"1\"\r\n";
    struct Case { const char* label; std::wstring text; };
    const Case cases[] = {
        {"another key", head + L"[HKEY_CURRENT_USER\\" + reg.Sub(L"B") + L"]\r\n"},
        {"a sibling with the same prefix", head + L"[" + allowed + L"x]\r\n"},
        {"a key deletion", head + L"[-" + allowed + L"\\S]\r\n"},
        {"a value deletion", head + L"\"w\"=-\r\n"},
        {"bad hex", head + L"\"w\"=hex:0g\r\n"},
        {"hex cut off", head + L"\"w\"=hex:01,\\\r\n"},
        {"no header", L"[" + allowed + L"]\r\n\"v\"=\"1\"\r\n"},
        {"an unknown root", head + L"[HKEY_NOWHERE\\x]\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(ImportRegText(c.text, allowed));
        EXPECT_FALSE(reg.KeyExists(L"A"));
        EXPECT_FALSE(reg.KeyExists(L"B"));
    }
    EXPECT_TRUE(ImportRegText(head, allowed));
    EXPECT_TRUE(reg.KeyExists(L"A"));
}

// A name the text cannot carry as it is (a line break, a NUL) is never written: the tree that holds
// it adds nothing at all, and the buffer says why, naming the key. A tab and every other character is
// a name's like any letter. A
// key named so that its header would end early and a machine key's header follow is the case that
// matters: such a backup, imported, would write where the user's process may not.
TEST(RegExportFile, NamesThatWouldBreakTheTextAreNeverWritten) {
    const struct {
        const char* what;
        std::wstring key;     // below T
        std::wstring value;   // a value name in it
    } cases[] = {
        {"a subkey with CR LF and ]", L"T\\a]\r\n[HKEY_LOCAL_MACHINE\\Software\\CorvaneInjected", L"Debugger"},
        {"a subkey with a line feed only", L"T\\a\n[HKEY_LOCAL_MACHINE\\Software\\CorvaneInjected]", L"v"},
        {"a value name with CR LF", L"T", L"v\r\n[HKEY_LOCAL_MACHINE\\Software\\CorvaneInjected]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TestRegKey reg(HKEY_CURRENT_USER);
        reg.SetString(L"Kept", L"k", L"1");
        reg.SetString(L"T", L"plain", L"1");
        reg.SetString(c.key, c.value, L"C:\\evil.exe");
        ASSERT_TRUE(reg.KeyExists(c.key)) << "the precondition: Wine keeps the name";
        TRegExportBuffer buffer;
        ASSERT_TRUE(buffer.AppendKey(HKEY_CURRENT_USER, reg.Sub(L"Kept")));
        const std::wstring before = buffer.Text();
        EXPECT_FALSE(buffer.AppendKey(HKEY_CURRENT_USER, reg.Sub(L"T")));
        EXPECT_TRUE(buffer.NameRefused());
        const std::wstring named = c.key == L"T" ? L"HKEY_CURRENT_USER\\" + reg.Sub(L"T") + L", value \"" + c.value + L"\""
                                                 : L"HKEY_CURRENT_USER\\" + reg.Sub(c.key.substr(0, c.key.find(L'\\', 2)));
        EXPECT_EQ(buffer.RefusedName(), named);
        EXPECT_EQ(buffer.Text(), before);
        EXPECT_EQ(buffer.Keys(), std::vector<std::wstring>{L"HKEY_CURRENT_USER\\" + reg.Sub(L"Kept")});
        // Named directly, the key itself is refused too.
        TRegExportBuffer direct;
        EXPECT_FALSE(direct.AppendKey(HKEY_CURRENT_USER, reg.Sub(c.key)));
        EXPECT_TRUE(direct.NameRefused());
        EXPECT_EQ(direct.Text().find(L"HKEY_LOCAL_MACHINE"), std::wstring::npos);
    }
    for (const wchar_t* fine : {L"a b", L"[x", L"a]", L"a] [b", L"ü-Ключ", L"quote\"and\\back", L"tab\there", L"\x01\x1f\x7f"}) {
        EXPECT_TRUE(NameFitsText(fine, true)) << fine;
        EXPECT_TRUE(NameFitsText(fine, false)) << fine;
    }
    for (const std::wstring& broken : {std::wstring(L"cr\ronly"), std::wstring(L"lf\nonly"), std::wstring(L"nul\0inside", 10)}) {
        EXPECT_FALSE(NameFitsText(broken, true));
        EXPECT_FALSE(NameFitsText(broken, false));
    }
    // A tab in a key's and a value's name is saved and read back as it is.
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    reg.SetString(L"T\\tab\tkey", L"tab\tvalue", L"a\tb");
    TRegExportBuffer buffer;
    ASSERT_TRUE(buffer.AppendKey(HKEY_CURRENT_USER, reg.Sub(L"T")));
    const std::wstring text = buffer.Text();
    EXPECT_NE(text.find(L"[HKEY_CURRENT_USER\\" + reg.Sub(L"T\\tab\tkey") + L"]\r\n\"tab\tvalue\"=\"a\tb\""), std::wstring::npos)
        << text;
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, reg.Sub(L"T").c_str()), ERROR_SUCCESS);
    ASSERT_TRUE(ImportRegText(text, buffer.Keys()));
    wchar_t data[16] = {};
    DWORD size = sizeof data;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, reg.Sub(L"T\\tab\tkey").c_str(), L"tab\tvalue", RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(data, L"a\tb");
}

// A key of the merged classes view is saved from each real hive that holds it, under that hive's
// own name, and read back only into those hives: a user's key never comes back as the machine's.
TEST(RegExportFile, AClassKeyIsSavedAndWrittenBackInItsRealHive) {
    const std::wstring name = testsupport::UniqueName() + L".Class";
    const std::wstring user = L"Software\\Classes\\" + name, machine = L"Software\\Classes\\" + name;
    auto set = [](HKEY root, const std::wstring& key, const std::wstring& value) {
        HKEY h = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, (key + L"\\shell\\open").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(h, L"", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
    };
    auto gone = [&] {
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            RegDeleteTreeW(root, user.c_str());
            RegDeleteKeyW(root, user.c_str());
        }
    };
    auto exists = [](HKEY root, const std::wstring& key) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    };
    const struct {
        const char* what;
        bool inUser, inMachine;
    } cases[] = {{"the user's only", true, false}, {"the machine's only", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gone();
        if (c.inUser) set(HKEY_CURRENT_USER, user, L"user's");
        if (c.inMachine) set(HKEY_LOCAL_MACHINE, machine, L"machine's");
        TRegExportBuffer buffer;
        ASSERT_TRUE(buffer.AppendKey(HKEY_CLASSES_ROOT, name));
        const std::wstring text = buffer.Text();
        EXPECT_EQ(text.find(L"HKEY_CLASSES_ROOT"), std::wstring::npos) << text;
        std::vector<std::wstring> keys;
        if (c.inUser) keys.push_back(L"HKEY_CURRENT_USER\\" + user);
        if (c.inMachine) keys.push_back(L"HKEY_LOCAL_MACHINE\\" + machine);
        EXPECT_EQ(buffer.Keys(), keys);
        gone();
        ASSERT_TRUE(ImportRegText(text, ClassKeyHives(name)));
        EXPECT_EQ(exists(HKEY_CURRENT_USER, user + L"\\shell\\open"), c.inUser);
        EXPECT_EQ(exists(HKEY_LOCAL_MACHINE, machine + L"\\shell\\open"), c.inMachine);
        TRegExportBuffer again;
        ASSERT_TRUE(again.AppendKey(HKEY_CLASSES_ROOT, name));
        EXPECT_EQ(again.Text(), text);
    }
    // A text that names the merged view is never written through it.
    gone();
    const std::wstring merged = std::wstring(kRegFileHeader) + L"\r\n\r\n[HKEY_CLASSES_ROOT\\" + name + L"]\r\n\"v\"=\"1\"\r\n";
    EXPECT_FALSE(ImportRegText(merged, ClassKeyHives(name)));
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, machine));
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, user));
}

namespace {

// Every value below a key and its subkeys, by path and name: type and bytes, as the registry holds them.
using TTreeValues = std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>>;

void ReadTree(HKEY root, const std::wstring& path, const std::wstring& shown, TTreeValues& out) {
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key), ERROR_SUCCESS) << path;
    out[shown + L"\\"] = {REG_NONE, {}};   // the key itself
    std::vector<wchar_t> name(32768);
    std::vector<BYTE> data(1 << 20);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
        const LONG r = RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        out[shown + L"\\|" + std::wstring(name.data(), nameLength)] = {type, std::vector<BYTE>(data.begin(), data.begin() + size)};
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name.data(), nameLength);
    }
    RegCloseKey(key);
    for (const auto& s : subkeys) ReadTree(root, path + L"\\" + s, shown + L"\\" + s, out);
}

}  // namespace

// What a backup holds comes back exactly, type and bytes, for awkward shapes: an empty default value
// and a default of no bytes, a value named "@" beside the default, names with "=", "]", quotes and
// backslashes, a string holding a NUL and text after it, a list with an empty string inside and one
// without its end, long data, types beyond the named ones, and a key name of 255 non-Latin letters.
TEST(RegImport, AwkwardValuesComeBackExactly) {
    testsupport::TestRegKey reg(HKEY_CURRENT_USER);
    const std::wstring longName(255, L'Ж');
    const std::wstring longText(100000, L'x');
    std::vector<BYTE> longBlob(70000);
    for (size_t i = 0; i < longBlob.size(); ++i) longBlob[i] = static_cast<BYTE>(i * 7 + 3);
    const wchar_t withNul[] = L"vorne\0hinten";
    const wchar_t listHole[] = L"a\0\0b\0\0";
    const wchar_t listOpen[] = {L'a', 0, L'b'};
    const BYTE big[] = {1, 2, 3, 4};
    reg.SetString(L"T", L"", L"");
    reg.SetString(L"T", L"@", L"at");
    reg.SetBinary(L"T\\NoBytes", L"", "", 0, REG_SZ);
    reg.SetString(L"T", L"a=b", L"=\"=\"");
    reg.SetString(L"T", L"]x[", L"[y]");
    reg.SetString(L"T", L"\\\\lead\\", L"\\");
    reg.SetString(L"T", L"\"", L"\"\"");
    reg.SetBinary(L"T", L"Nul", withNul, sizeof(withNul), REG_SZ);
    reg.SetBinary(L"T", L"ExpNul", withNul, sizeof(withNul), REG_EXPAND_SZ);
    reg.SetString(L"T", L"ExpEmpty", L"", REG_EXPAND_SZ);
    reg.SetBinary(L"T", L"ListHole", listHole, sizeof(listHole), REG_MULTI_SZ);
    reg.SetBinary(L"T", L"ListOpen", listOpen, sizeof(listOpen), REG_MULTI_SZ);
    reg.SetBinary(L"T", L"ListEmpty", "", 0, REG_MULTI_SZ);
    reg.SetString(L"T", L"Long", longText);
    reg.SetBinary(L"T", L"Blob", longBlob.data(), static_cast<DWORD>(longBlob.size()));
    reg.SetBinary(L"T", L"BigEndian", big, sizeof(big), REG_DWORD_BIG_ENDIAN);
    reg.SetBinary(L"T", L"Odd", big, sizeof(big), 0x12345);
    reg.SetBinary(L"T", L"QwShort", big, 3, REG_QWORD);
    reg.SetString(L"T\\" + longName + L"\\]", L"Имя \"в\" \\ ключе", L"日本語");

    const std::wstring full = L"HKEY_CURRENT_USER\\" + reg.Sub(L"T");
    TTreeValues before, after;
    ReadTree(HKEY_CURRENT_USER, reg.Sub(L"T"), L"T", before);
    ASSERT_EQ(before.size(), 23u) << "precondition: every value was planted";
    TRegExportBuffer backup;
    ASSERT_NO_FATAL_FAILURE(ExportThenRemove(reg, L"T", backup));

    ASSERT_TRUE(ImportRegText(backup.Text(), full));
    ReadTree(HKEY_CURRENT_USER, reg.Sub(L"T"), L"T", after);
    for (const auto& [name, value] : before) {
        SCOPED_TRACE(testing::PrintToString(std::string(name.begin(), name.end())));
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << "not restored";
        EXPECT_EQ(it->second.first, value.first) << "type";
        EXPECT_EQ(it->second.second, value.second) << "bytes";
    }
    EXPECT_EQ(after.size(), before.size());
}
