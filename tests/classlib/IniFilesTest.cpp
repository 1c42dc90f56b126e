// The in-memory INI file: lookup rules, encodings read and written, lines kept on a round trip.
#include <gtest/gtest.h>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

namespace {

std::string Utf16(const std::wstring& s, bool bom) { return WideToUtf16Le(s, bom); }

const wchar_t* kSample =
    L"; leading comment\r\n"
    L"[Main]\r\n"
    L"  Name  =  first value = with equals  \r\n"
    L"name=second\r\n"
    L"Flag=1\r\n"
    L"Off=0\r\n"
    L"Hex=$1F\r\n"
    L"Float=2,5\r\n"
    L"; comment inside\r\n"
    L"\r\n"
    L"[ Other ]\r\n"
    L"Key=v\r\n";

}  // namespace

TEST(MemIniFile, LookupRules)
{
    TMemIniFile ini;
    ini.SetText(kSample);
    EXPECT_EQ(ini.ReadString(L"main", L"NAME", L"?"), L"first value = with equals");  // first duplicate wins
    EXPECT_EQ(ini.ReadString(L" MAIN ", L" name ", L"?"), L"first value = with equals");
    EXPECT_EQ(ini.ReadString(L"other", L"key", L"?"), L"v");
    EXPECT_EQ(ini.ReadString(L"Main", L"missing", L"def"), L"def");
    EXPECT_EQ(ini.ReadString(L"Main", L"; comment inside", L"def"), L"def");
    EXPECT_TRUE(ini.ReadBool(L"Main", L"Flag", false));
    EXPECT_FALSE(ini.ReadBool(L"Main", L"Off", true));
    EXPECT_TRUE(ini.ReadBool(L"Main", L"Name", true));   // not a number: the default
    EXPECT_EQ(ini.ReadInteger(L"Main", L"Hex", 0), 31);
    EXPECT_DOUBLE_EQ(ini.ReadFloat(L"Main", L"Float", 0), 2.5);
    TStringList keys;
    ini.ReadSection(L"Main", keys);
    EXPECT_EQ(keys.CommaText(), L"Name,Flag,Off,Hex,Float");
    ini.ReadSections(keys);
    EXPECT_EQ(keys.CommaText(), L"Main,Other");
}

TEST(MemIniFile, WritesReplaceTheFirstAndDeleteRemovesAll)
{
    TMemIniFile ini;
    ini.SetText(kSample);
    ini.WriteString(L"MAIN", L"name", L"new");
    EXPECT_EQ(ini.ReadString(L"Main", L"Name", L""), L"new");
    ini.DeleteKey(L"Main", L"NAME");
    EXPECT_FALSE(ini.ValueExists(L"Main", L"Name"));  // the later duplicate does not come back
    ini.WriteBool(L"New Section", L"B", true);
    ini.WriteFloat(L"New Section", L"F", 0.25);
    TStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines.Text(),
              L"; leading comment\r\n[Main]\r\nFlag=1\r\nOff=0\r\nHex=$1F\r\nFloat=2,5\r\n; comment inside\r\n\r\n"
              L"[ Other ]\r\nKey=v\r\n\r\n[New Section]\r\nB=1\r\nF=0.25\r\n");
    ini.EraseSection(L"other");
    EXPECT_FALSE(ini.SectionExists(L"Other"));
}

TEST(MemIniFile, RefusesNamesAndValuesThatBreakTheFile)
{
    TMemIniFile ini;
    EXPECT_THROW(ini.WriteString(L"S", L"a=b", L"x"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"S", L"k", L"x\r\n[Injected]"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"a]b", L"k", L"x"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"", L"k", L"x"), EIniFileException);
    EXPECT_THROW(ini.WriteString(L"S", L"  ", L"x"), EIniFileException);
    TStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(lines.Count(), 0);
}

TEST(MemIniFile, ReadsEveryEncoding)
{
    testsupport::TempDir dir;
    const std::wstring text = L"[S]\r\nKey=Gr\u00fc\u00dfe \u0416\r\n";
    struct Case { const char* name; std::string bytes; bool unicode; };
    const Case cases[] = {
        {"utf16 bom", Utf16(text, true), true},
        {"utf16 no bom", Utf16(text, false), true},
        {"utf8 bom", "\xEF\xBB\xBF" + WideToUtf8(text), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMemIniFile ini(dir.WriteBytes(L"enc.ini", c.bytes));
        EXPECT_EQ(ini.ReadString(L"s", L"key", L""), L"Gr\u00fc\u00dfe \u0416");
        EXPECT_EQ(ini.Unicode, c.unicode);
    }
    TMemIniFile ansi(dir.WriteBytes(L"ansi.ini", WideToAnsi(L"[S]\r\nKey=plain\r\n")));
    EXPECT_EQ(ansi.ReadString(L"S", L"Key", L""), L"plain");
    EXPECT_FALSE(ansi.Unicode);
}

TEST(MemIniFile, RoundTripKeepsLinesAndEncoding)
{
    testsupport::TempDir dir;
    const std::wstring text = std::wstring(kSample) + L"[U]\r\nW=\u0416\r\n";
    for (bool bom : {true, false}) {
        std::wstring path = dir.WriteBytes(L"rt.ini", Utf16(text, bom));
        TMemIniFile ini(path);
        ini.WriteInteger(L"Other", L"Key", 7);
        ASSERT_TRUE(ini.UpdateFile());
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        std::wstring expected = text;
        expected.replace(expected.find(L"Key=v"), 5, L"Key=7");
        EXPECT_EQ(bytes, Utf16(expected, true));
    }
    // UTF-8 stays UTF-8.
    std::wstring path = dir.WriteBytes(L"u8.ini", "\xEF\xBB\xBF" + WideToUtf8(text));
    TMemIniFile u8(path);
    ASSERT_TRUE(u8.UpdateFile());
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(path, bytes));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF" + WideToUtf8(text));
}

TEST(MemIniFile, AnsiFileThatCannotHoldAValueIsWrittenAsUtf16)
{
    testsupport::TempDir dir;
    std::wstring path = dir.WriteBytes(L"a.ini", "[S]\r\nA=1\r\n");
    TMemIniFile ini(path);
    ini.WriteString(L"S", L"Name", L"\u4e2d\u6587\u0416");
    ASSERT_TRUE(ini.UpdateFile());
    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString(L"S", L"Name", L""), L"\u4e2d\u6587\u0416");
    EXPECT_EQ(back.ReadString(L"S", L"A", L""), L"1");
}

TEST(MemIniFile, MissingFileAndNoFileName)
{
    testsupport::TempDir dir;
    TMemIniFile ini(dir.File(L"absent.ini"));
    EXPECT_FALSE(ini.SectionExists(L"S"));
    ini.WriteDateTime(L"S", L"When", 45000.5);
    EXPECT_DOUBLE_EQ(ini.ReadDateTime(L"S", L"When", 0), 45000.5);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_TRUE(FileExists(dir.File(L"absent.ini")));
    TMemIniFile unnamed;
    EXPECT_FALSE(unnamed.UpdateFile());
}

// Two programs write one settings file, each its own keys: neither write may undo the other's.
TEST(MemIniFile, WritersChangeOnlyTheirOwnKeys)
{
    testsupport::TempDir dir;
    std::wstring path = dir.WriteBytes(L"config.ini", "[Main]\r\nA=1\r\nB=1\r\nOld=1\r\n[Tray]\r\nT=1\r\n[Gone]\r\nX=1\r\n");
    TMemIniFile first(path), second(path);
    first.WriteString(L"Main", L"A", L"first");
    first.EraseSection(L"Gone");
    second.WriteString(L"Tray", L"T", L"second");
    second.DeleteKey(L"Main", L"Old");
    second.WriteInteger(L"New", L"N", 5);
    ASSERT_TRUE(first.UpdateFile());
    ASSERT_TRUE(second.UpdateFile());

    TMemIniFile back(path);
    EXPECT_EQ(back.ReadString(L"Main", L"A", L""), L"first");
    EXPECT_EQ(back.ReadString(L"Main", L"B", L""), L"1");
    EXPECT_FALSE(back.ValueExists(L"Main", L"Old"));
    EXPECT_EQ(back.ReadString(L"Tray", L"T", L""), L"second");
    EXPECT_EQ(back.ReadInteger(L"New", L"N", 0), 5);
    EXPECT_FALSE(back.SectionExists(L"Gone"));
    // A writer holds the file as written afterwards, the other writer's keys included.
    EXPECT_EQ(second.ReadString(L"Main", L"A", L""), L"first");

    // The first writer's next write keeps what the second one wrote meanwhile.
    first.WriteString(L"Main", L"B", L"2");
    ASSERT_TRUE(first.UpdateFile());
    TMemIniFile again(path);
    EXPECT_EQ(again.ReadString(L"Tray", L"T", L""), L"second");
    EXPECT_EQ(again.ReadString(L"Main", L"B", L""), L"2");
    EXPECT_FALSE(again.SectionExists(L"Gone"));
}

// Text set wholesale is the whole file: nothing of the old file is merged back in.
TEST(MemIniFile, TextSetWholesaleReplacesTheFile)
{
    testsupport::TempDir dir;
    std::wstring path = dir.WriteBytes(L"w.ini", "[Old]\r\nK=1\r\n");
    TMemIniFile ini(path);
    ini.SetText(L"[New]\r\nK=2\r\n");
    ASSERT_TRUE(ini.UpdateFile());
    TMemIniFile back(path);
    EXPECT_FALSE(back.SectionExists(L"Old"));
    EXPECT_EQ(back.ReadInteger(L"New", L"K", 0), 2);
}

// A write that cannot finish leaves the old file byte for byte, and no temporary file behind;
// the change stays in memory and reaches the file once it can be written.
TEST(MemIniFile, FailedWriteLeavesTheOldFile)
{
    struct Case {
        const char* what;
        DWORD share;
    };
    const Case cases[] = {
        {"another program holds the file open without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
        {"another program holds the file open without any sharing (it cannot even be read)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string old = "[Main]\r\nA=old\r\nB=kept\r\n";
        std::wstring path = dir.WriteBytes(L"config.ini", old);
        TMemIniFile ini(path);
        ini.WriteString(L"Main", L"A", L"new");

        HANDLE other = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(ini.UpdateFile());
        CloseHandle(other);

        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes));
        EXPECT_EQ(bytes, old);
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileW((dir.Path() + L"\\*.tmp").c_str(), &fd);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "a temporary file was left behind";
        if (find != INVALID_HANDLE_VALUE) FindClose(find);

        ASSERT_TRUE(ini.UpdateFile());
        TMemIniFile back(path);
        EXPECT_EQ(back.ReadString(L"Main", L"A", L""), L"new");
        EXPECT_EQ(back.ReadString(L"Main", L"B", L""), L"kept");
    }
}
