/*
 * Checks how exclusion lines of the form name=value are sorted into derived lists, and how the raw
 * lines survive being saved and loaded. DeriveExclusions fills one object: folder, file, key and
 * type values share the cleaning list, while cookies and custom folders go to lists of their own.
 * Saving and loading work on the untouched lines, with no derivation between them.
 */
#include <gtest/gtest.h>

#include "public/ExclusionList.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(ExclusionList, DerivedListsInFileOrder) {
    classlib::TStringList lines;
    lines.SetText(L"Folder=C:\\Keep\\\r\nCookie=*example*\r\nFile=C:\\A.TXT\r\nfile=c:\\a.txt\r\n"
                  L"Key=HKEY_CURRENT_USER\\Software\\X*\r\nCustomFolder=D:\\Junk\\\r\nType=*.log\r\n"
                  L"garbage line\r\nOther=1\r\nFolder=\r\n");
    ExclusionList::TDerivedExclusions d;
    // Put in beforehand to show that deriving replaces what the cookie list held: the count below
    // is 1, not 2.
    d.Cookies.Add(L"stale");
    ExclusionList::DeriveExclusions(lines, d);
    ASSERT_EQ(d.CleanExclusions.Count(), 4);  // the second spelling of C:\A.TXT is dropped
    EXPECT_EQ(d.CleanExclusions[0], L"C:\\Keep\\");
    EXPECT_EQ(d.CleanExclusions[1], L"C:\\A.TXT");
    EXPECT_EQ(d.CleanExclusions[2], L"HKEY_CURRENT_USER\\Software\\X*");
    EXPECT_EQ(d.CleanExclusions[3], L"*.log");
    ASSERT_EQ(d.Cookies.Count(), 1);
    EXPECT_EQ(d.Cookies[0], L"*example*");
    ASSERT_EQ(d.CustomFolders.Count(), 1);
    ASSERT_EQ(d.RegistryKeys.Count(), 1);
}

// Many ignored registry keys (or many exclusions of any kind) must not push a later folder, file
// or type exclusion out: a dropped exclusion is a folder that gets cleaned.
TEST(ExclusionList, EveryCleaningValueIsKeptHoweverManyComeBefore) {
    struct Case {
        const wchar_t* earlierName;
        const wchar_t* lateLine;
        const wchar_t* lateValue;
    };
    const Case cases[] = {
        {L"Key", L"Folder=C:\\Users\\me\\Keep\\", L"C:\\Users\\me\\Keep\\"},
        {L"Key", L"File=C:\\Data\\notes.txt", L"C:\\Data\\notes.txt"},
        {L"Folder", L"Type=*.dat", L"*.dat"},
        {L"File", L"Folder=D:\\Work\\", L"D:\\Work\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lateLine);
        classlib::TStringList lines;
        // 600 distinct values, v0 to v599, come first; with the late line the cleaning list must
        // hold 601, and the cookie counts in its own list.
        for (int i = 0; i < 600; ++i) lines.Add(std::wstring(c.earlierName) + L"=v" + std::to_wstring(i));
        lines.Add(c.lateLine);
        lines.Add(L"Cookie=late");
        ExclusionList::TDerivedExclusions d;
        ExclusionList::DeriveExclusions(lines, d);
        EXPECT_EQ(d.CleanExclusions.Count(), 601);
        ASSERT_GE(d.CleanExclusions.IndexOf(c.lateValue), 0);
        EXPECT_EQ(d.Cookies.Count(), 1);
    }
}

TEST(ExclusionList, RoundTripKeepsUnicodeValues) {
    testsupport::TempDir dir;
    classlib::TStringList lines, back;
    lines.Add(L"Folder=C:\\\x0414\x0430\x043D\x043D\x044B\x0435\\");
    // The value itself holds an equals sign, so the line must come back whole and not be cut at
    // the second one.
    lines.Add(L"Key=HKEY_CURRENT_USER\\Software\\A=B");
    ASSERT_TRUE(ExclusionList::SaveExclusionFile(dir.File(L"exclusions.dat"), lines));
    ASSERT_TRUE(ExclusionList::LoadExclusionFile(dir.File(L"exclusions.dat"), back));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back[0], lines[0]);
    EXPECT_EQ(back[1], lines[1]);
    // A failed load also empties the list, which still held the two lines from before.
    EXPECT_FALSE(ExclusionList::LoadExclusionFile(dir.File(L"none.dat"), back));
    EXPECT_EQ(back.Count(), 0);
}

}  // namespace
