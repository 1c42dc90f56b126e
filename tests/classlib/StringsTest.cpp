// String list and the string/number helpers.
#include <gtest/gtest.h>

#include "classlib/Classes.h"
#include "classlib/SysUtils.h"
#include "tests/support/TestSupport.h"

using namespace classlib;

TEST(StringList, TextSplitsOnEveryLineBreak)
{
    struct Case { const wchar_t* text; const wchar_t* comma; };
    const Case cases[] = {
        {L"a\r\nb\nc\rd", L"a,b,c,d"},
        {L"a\r\n", L"a"},
        {L"a\r\n\r\n", L"a,\"\""},
        {L"\r\r", L"\"\",\"\""},
        {L"", L""},
        {L"x\n\ry", L"x,\"\",y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        TStringList l;
        l.SetText(c.text);
        EXPECT_EQ(l.CommaText(), c.comma);
    }
    TStringList l;
    l.SetText(L"a\nb");
    EXPECT_EQ(l.Text(), L"a\r\nb\r\n");
}

TEST(StringList, NameValueAccess)
{
    TStringList l;
    l.SetText(L"Path=C:\\x=y\nplain\nKEY=1\nkey=2");
    EXPECT_EQ(l.Names(0), L"Path");
    EXPECT_EQ(l.ValueFromIndex(0), L"C:\\x=y");
    EXPECT_EQ(l.Names(1), L"");
    EXPECT_EQ(l.Values(L"key"), L"1");
    EXPECT_EQ(l.IndexOfName(L"plain"), -1);
    l.SetValue(L"Key", L"3");
    EXPECT_EQ(l[2], L"Key=3");
    l.SetValue(L"new", L"v");
    EXPECT_EQ(l[4], L"new=v");
    l.SetValue(L"KEY", L"");
    EXPECT_EQ(l.Values(L"key"), L"2");  // the first went; the second is found now
    EXPECT_EQ(l.IndexOf(L"PLAIN"), 1);
}

TEST(StringList, DelimitedTextQuotesAndSplits)
{
    TStringList l;
    l.SetCommaText(L"a, \"b c\",\"say \"\"hi\"\"\" d,,e,");
    EXPECT_EQ(l.Count(), 7);
    EXPECT_EQ(l[1], L"b c");
    EXPECT_EQ(l[2], L"say \"hi\"");
    EXPECT_EQ(l[3], L"d");
    EXPECT_EQ(l[4], L"");
    EXPECT_EQ(l[6], L"");
    TStringList back;
    back.SetCommaText(l.CommaText());
    EXPECT_EQ(back.Items(), l.Items());
    l.SetDelimitedText(L"one two;three", L';');
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l[0], L"one two");
}

TEST(StringList, SortedAddHonoursDuplicates)
{
    TStringList l;
    l.Add(L"b");
    l.Add(L"C");
    l.Add(L"a");
    l.Sorted = true;
    EXPECT_EQ(l.Add(L"B2"), 2);  // the list is sorted before the first sorted add
    EXPECT_EQ(l.CommaText(), L"a,b,B2,C");
    l.Duplicates = TStringList::Dup::Ignore;
    EXPECT_EQ(l.Add(L"A"), 0);
    EXPECT_EQ(l.Count(), 4);
    l.Duplicates = TStringList::Dup::Error;
    EXPECT_THROW(l.Add(L"c"), EStringListError);
    EXPECT_THROW(l.Insert(0, L"z"), EStringListError);
    EXPECT_THROW(l.Delete(4), EStringListError);
}

TEST(StringList, FilesInBothEncodings)
{
    testsupport::TempDir dir;
    TStringList l;
    l.SetText(L"first\n\u0416second");
    ASSERT_TRUE(l.SaveToFile(dir.File(L"u.txt"), true));
    TStringList back;
    ASSERT_TRUE(back.LoadFromFile(dir.File(L"u.txt")));
    EXPECT_EQ(back.Items(), l.Items());
    EXPECT_FALSE(back.LoadFromFile(dir.File(L"missing.txt")));
}

TEST(SysUtils, NumbersParseStrictly)
{
    struct Case { const wchar_t* text; int value; };
    const Case ints[] = {
        {L"42", 42}, {L" -7 ", -7}, {L"$ff", 255}, {L"0x10", 16}, {L"$FFFFFFFF", -1},
        {L"2147483647", 2147483647}, {L"2147483648", -99}, {L"-2147483648", INT32_MIN},
        {L"12a", -99}, {L"", -99}, {L"-", -99}, {L"$", -99}, {L"$100000000", -99}, {L"1 2", -99},
    };
    for (const auto& c : ints) EXPECT_EQ(StrToIntDef(c.text, -99), c.value) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(StrToInt64Def(L"9223372036854775807", 0), INT64_MAX);
    EXPECT_EQ(StrToInt64Def(L"9223372036854775808", 5), 5);

    struct FCase { const wchar_t* text; bool ok; double value; };
    const FCase floats[] = {
        {L"2.5", true, 2.5}, {L"2,5", true, 2.5}, {L"-0.125", true, -0.125}, {L"1e3", true, 1000},
        {L"1.000,5", false, 0}, {L"abc", false, 0}, {L"", false, 0}, {L"1.5x", false, 0},
    };
    for (const auto& c : floats) {
        double v = 0;
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << testing::PrintToString(std::wstring(c.text));
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
    for (double d : {0.1, 1.0 / 3.0, 45123.999988425923, -1e-7, 123456789.0}) {
        double back = 0;
        std::wstring s = FloatToStrInvariant(d);
        EXPECT_EQ(s.find(L','), std::wstring::npos);
        ASSERT_TRUE(TryStrToFloat(s, back)) << testing::PrintToString(s);
        EXPECT_EQ(back, d);
    }
    EXPECT_EQ(FloatToStrInvariant(0.25), L"0.25");
}

TEST(SysUtils, StringsAndPaths)
{
    EXPECT_EQ(Trim(L" \t x y \r\n"), L"x y");
    EXPECT_EQ(PosEx(L"a", L"banana", 3), 4);
    EXPECT_EQ(Pos(L"z", L"banana"), 0);
    EXPECT_EQ(PosText(L"NAN", L"banana"), 3);
    EXPECT_TRUE(SameText(L"\u00c4bc", L"\u00e4BC"));
    EXPECT_LT(CompareText(L"abc", L"ABD"), 0);
    EXPECT_EQ(StringReplace(L"aXbxc", L"x", L"--", true, true), L"a--b--c");
    EXPECT_EQ(StringReplace(L"aXbxc", L"x", L"--", false, false), L"aXb--c");
    EXPECT_EQ(IntToHex(255, 4), L"00FF");
    EXPECT_EQ(ExtractFilePath(L"C:\\dir\\f.txt"), L"C:\\dir\\");
    EXPECT_EQ(ExtractFileDir(L"C:\\dir\\f.txt"), L"C:\\dir");
    EXPECT_EQ(ExtractFileDir(L"C:\\f.txt"), L"C:\\");
    EXPECT_EQ(ExtractFileName(L"C:f.txt"), L"f.txt");
    EXPECT_EQ(ExtractFileExt(L"C:\\d.x\\file"), L"");
    EXPECT_EQ(ExtractFileExt(L"a.tar.gz"), L".gz");
    EXPECT_EQ(ChangeFileExt(L"C:\\d.x\\file", L".ini"), L"C:\\d.x\\file.ini");
    EXPECT_EQ(IncludeTrailingBackslash(L""), L"");
    EXPECT_EQ(IncludeTrailingBackslash(L"C:\\a"), L"C:\\a\\");
}

TEST(SysUtils, DecodeTextSniffsEncodings)
{
    bool unicode = true;
    EXPECT_EQ(DecodeText("abc", &unicode), L"abc");
    EXPECT_FALSE(unicode);
    EXPECT_EQ(DecodeText(std::string("a\0b\0", 4), &unicode), L"ab");
    EXPECT_TRUE(unicode);
    EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x16\x04", 4), &unicode), L"\u0416");
    EXPECT_EQ(DecodeText("\xEF\xBB\xBF\xD0\x96", &unicode), L"\u0416");
    EXPECT_FALSE(unicode);
}

TEST(SysUtils, FilesAndFolders)
{
    testsupport::TempDir dir;
    std::wstring deep = dir.File(L"a\\b\\c");
    ASSERT_TRUE(ForceDirectories(deep + L"\\"));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_FALSE(FileExists(deep));
    std::string data(70000, 'x');
    ASSERT_TRUE(WriteFileBytes(deep + L"\\f.bin", data));
    ASSERT_TRUE(WriteFileBytes(deep + L"\\f.bin", "short"));
    std::string back;
    ASSERT_TRUE(ReadFileBytes(deep + L"\\f.bin", back));
    EXPECT_EQ(back, "short");
    EXPECT_FALSE(ReadFileBytes(deep + L"\\none", back));
    EXPECT_FALSE(GetModuleFolder().empty());
    EXPECT_EQ(GetModuleFolder().back(), L'\\');
}
