// Registry helpers, text helpers and category texts of the registry scan.
#include <gtest/gtest.h>

#include "classlib/OsFacts.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanTypes.h"
#include "public/WowRegistry.h"
#include "tests/support/TestSupport.h"

using namespace RegScanDefine;

namespace {
// The plain recursive definition that WildcardMatch must agree with.
bool Reference(const wchar_t* t, const wchar_t* p) {
    // This test comes before the empty-text test, so a single last star also matches an empty
    // rest: text "a" against "a*" ends here with nothing left and succeeds.
    if (p[0] == L'*' && p[1] == 0) return true;
    // An exhausted text matches only an exhausted pattern. Two stars left over therefore fail: ""
    // against "**" is false, and so is "a" against "a**". WildcardMatch has to give the same
    // answers.
    if (*t == 0) return *p == 0;
    // A star either stands for nothing or takes one more character. Trying both branches grows
    // exponentially with many stars, so this function is called with short texts only.
    if (*p == L'*') return Reference(t, p + 1) || Reference(t + 1, p);
    if (*p == L'?' || *p == *t) return Reference(t + 1, p + 1);
    return false;
}
}  // namespace

TEST(RegScanDefine, WildcardMatchAgreesWithTheRecursiveDefinition) {
    const wchar_t* texts[] = {L"", L"a", L"ab", L"abc", L"software\\microsoft\\windows\\run", L"aaa", L"x.eml"};
    const wchar_t* patterns[] = {L"",    L"*",   L"**",  L"***", L"?",  L"a*",  L"a**", L"*a", L"**a",
                                 L"a*c", L"a?c", L"*b*", L"*.eml", L"software\\*\\run", L"a*b*c", L"?*",
                                 L"*?",  L"abc*", L"abc**", L"*x*y*"};
    // Each text meets each pattern, so a mismatch names the exact pair in its message.
    for (const wchar_t* t : texts)
        for (const wchar_t* p : patterns)
            EXPECT_EQ(Reference(t, p), WildcardMatch(t, p)) << "text '" << testing::PrintToString(std::wstring(t))
                                                            << "' pattern " << testing::PrintToString(std::wstring(p));
    // One star spans several path levels: here it covers "microsoft\windows", including the
    // backslash.
    EXPECT_TRUE(WildcardMatch(L"software\\microsoft\\windows\\run", L"software\\*\\run"));
    EXPECT_FALSE(WildcardMatch(L"", L"?"));
    // Long texts with many stars stay fast.
    EXPECT_FALSE(WildcardMatch(std::wstring(300, L'a'), L"*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(RegScanDefine, TextHelpers) {
    EXPECT_EQ(HKEY_LOCAL_MACHINE, NameToRootKey(L"hkey_local_machine"));
    // The abbreviation is not taken for the machine root. It yields HKEY_CLASSES_ROOT, so that
    // handle alone does not prove the name was recognised.
    EXPECT_EQ(HKEY_CLASSES_ROOT, NameToRootKey(L"HKLM"));
    std::wstring name = L"unchanged";
    // A root without a name here leaves the caller's string untouched, which is why the string
    // starts with a recognisable text.
    RootKeyToName(HKEY_PERFORMANCE_DATA, name);
    EXPECT_EQ(L"unchanged", name);
    RootKeyToName(HKEY_USERS, name);
    EXPECT_EQ(L"HKEY_USERS", name);
    // The position is zero-based and belongs to the last match: in A\B\C the backslashes sit at 1
    // and 3. The sought text is the first argument, while CountOccurrences takes it second.
    EXPECT_EQ(3, ReversePos(L"\\", L"A\\B\\C"));
    EXPECT_EQ(-1, ReversePos(L"\\", L"ABC"));
    // Overlapping matches count: "aa" occurs in "aaa" at 0 and again at 1.
    EXPECT_EQ(2, CountOccurrences(L"aaa", L"aa"));
    // A five-character name comes back whole although it ends in an extension; the
    // twelve-character one below loses its last four.
    EXPECT_EQ(L"a.reg", DropLastFourChars(L"a.reg"));
    EXPECT_EQ(L"12345678", DropLastFourChars(L"12345678.reg"));
    EXPECT_EQ(L"x\\", AddBackslash(L"x"));
    // Empty stays empty, so joining a name to it does not produce a path that starts with a
    // backslash.
    EXPECT_EQ(L"", AddBackslash(L""));
    std::wstring r;
    // The flag picks the part: true gives the text in the parentheses, false the text before them
    // with the outer spaces removed. Without parentheses, true gives "0".
    SplitParenText(L"Name (12)", true, r);
    EXPECT_EQ(L"12", r);
    SplitParenText(L" Name (12)", false, r);
    EXPECT_EQ(L"Name", r);
    SplitParenText(L"Plain", true, r);
    EXPECT_EQ(L"0", r);
    // The GUID may stand inside a longer path and may use lower-case hex digits. The next one
    // fails because its first group has seven digits instead of eight.
    EXPECT_TRUE(IsGuidText(L"CLSID\\{00021401-0000-0000-c000-000000000046}\\x"));
    EXPECT_FALSE(IsGuidText(L"{0002140-0000-0000-C000-000000000046}"));
    std::wstring stamp = GetTimeStampText();
    EXPECT_EQ(17u, stamp.size());
    EXPECT_FALSE(GetComputerNameText().empty());
}

namespace {
// A value of each kind the readers tell apart, in the key K.
void PlantValueKinds(const testsupport::TestRegKey& key) {
    key.SetString(L"K", L"Sz", L"C:\\x.exe");
    key.SetString(L"K", L"Expand", L"%SystemRoot%\\x.exe", REG_EXPAND_SZ);
    key.SetDword(L"K", L"Num", 7);
    // The literal's own terminator adds the second NUL that closes a REG_MULTI_SZ list, so sizeof
    // covers five characters: a, NUL, b, NUL, NUL.
    const wchar_t multi[] = L"a\0b\0";
    key.SetBinary(L"K", L"Multi", multi, sizeof(multi), REG_MULTI_SZ);
    const wchar_t bin[] = L"text";
    // Four characters are stored without the terminator, so a reader must take the end of the text
    // from the data size.
    key.SetBinary(L"K", L"Bin", bin, 4 * sizeof(wchar_t));
}
}  // namespace

TEST(RegScanDefine, RegistryReaders) {
    testsupport::TestRegKey key;
    PlantValueKinds(key);
    const std::wstring k = key.Sub(L"K");
    std::wstring t;
    EXPECT_TRUE(WowRegReadText(HKEY_CURRENT_USER, k, L"Sz", true, t));
    EXPECT_EQ(L"C:\\x.exe", t);
    WowRegReadText(HKEY_CURRENT_USER, k, L"Expand", true, t);
    EXPECT_EQ(L"%SystemRoot%\\x.exe", t) << "stored, not expanded";
    // The string still holds the previous text, so the empty result shows that a number clears it.
    WowRegReadText(HKEY_CURRENT_USER, k, L"Num", true, t);
    EXPECT_EQ(L"", t);
    WowRegReadText(HKEY_CURRENT_USER, k, L"Bin", true, t);
    EXPECT_EQ(L"text", t);
    // The return value tells whether the key opened, not whether the value exists: an absent value
    // gives true with empty text, a missing key gives false.
    EXPECT_TRUE(WowRegReadText(HKEY_CURRENT_USER, k, L"Absent", true, t));
    EXPECT_EQ(L"", t);
    EXPECT_FALSE(WowRegReadText(HKEY_CURRENT_USER, key.Sub(L"Missing"), L"Sz", true, t));
    EXPECT_TRUE(RegReadRawText(HKEY_CURRENT_USER, k, L"Multi", t));
    // Each entry ends in a line break, and the NUL that closes the list adds no further line.
    EXPECT_EQ(L"a\r\nb\r\n", t);
    EXPECT_EQ(7u, WowRegReadInteger(HKEY_CURRENT_USER, k, L"Num", true, 1));
    // The last argument is the default, returned here because the value holds text instead of a
    // number.
    EXPECT_EQ(1u, WowRegReadInteger(HKEY_CURRENT_USER, k, L"Sz", true, 1));
    EXPECT_EQ(5, WowRegValueCount(HKEY_CURRENT_USER, k, true));
    classlib::TStringList names;
    EXPECT_TRUE(WowRegGetValueNames(HKEY_CURRENT_USER, k, names, true, true));
    EXPECT_EQ(5, names.Count());
    // This creates A under K and B under A, so the direct count is 1 and the recursive count is 2.
    key.CreateKey(L"K\\A\\B");
    EXPECT_EQ(1, WowRegCountSubKeys(HKEY_CURRENT_USER, k, false, true));
    EXPECT_EQ(2, WowRegCountSubKeys(HKEY_CURRENT_USER, k, true, true));
    EXPECT_TRUE(WowRegOpensForWrite(HKEY_CURRENT_USER, k));
    EXPECT_TRUE(WowRegValueExistsForWrite(HKEY_CURRENT_USER, k, L"Sz"));
    EXPECT_FALSE(WowRegValueExistsForWrite(HKEY_CURRENT_USER, k, L"Absent"));

    // The twin answers differently from the core routine for a key that does not open.
    EXPECT_TRUE(WowRegValueExists(HKEY_CURRENT_USER, key.Sub(L"Missing"), L"Sz", true));
    EXPECT_FALSE(WowRegistry::ValueExists(HKEY_CURRENT_USER, key.Sub(L"Missing"), L"Sz", KEY_READ));
    EXPECT_FALSE(WowRegValueExists(HKEY_CURRENT_USER, k, L"Absent", true));
    EXPECT_TRUE(WowRegValueExists(HKEY_CURRENT_USER, k, L"Sz", true));
    EXPECT_TRUE(WowRegKeyExists(HKEY_CURRENT_USER, k, true));
    EXPECT_FALSE(WowRegKeyExists(HKEY_CURRENT_USER, key.Sub(L"Missing"), true));
}

TEST(RegScanDefine, ValuesOfEverySizeAreReadWhole) {
    // Around the room the reader offers at first (512 bytes), and far beyond it.
    testsupport::TestRegKey key;
    const std::wstring k = key.Sub(L"Sizes");
    // With its terminator, a text of 255 characters fills 512 bytes exactly and one of 256 needs
    // 514. Stored raw, 256 characters are the exact fit, so the neighbouring sizes cover both
    // edges.
    for (size_t chars : {0u, 1u, 254u, 255u, 256u, 257u, 1000u, 40000u}) {
        SCOPED_TRACE(chars);
        std::wstring text(chars, L'x');
        // A changing letter at every seventh place exposes pieces that are lost, repeated or
        // shifted, which a uniform run of x would hide.
        for (size_t i = 0; i < chars; i += 7) text[i] = static_cast<wchar_t>(L'a' + i % 26);
        const std::wstring name = L"V" + std::to_wstring(chars);
        key.SetString(L"Sizes", name, text);
        // The old content makes the zero-length case meaningful: the reader must replace it with
        // an empty text.
        std::wstring got = L"old";
        EXPECT_TRUE(WowRegReadText(HKEY_CURRENT_USER, k, name, true, got));
        EXPECT_EQ(text, got);
        // Stored without its terminating NUL: the text is still read whole and nothing more.
        key.SetBinary(L"Sizes", name + L"raw", text.data(), static_cast<DWORD>(chars * sizeof(wchar_t)), REG_SZ);
        EXPECT_TRUE(WowRegReadText(HKEY_CURRENT_USER, k, name + L"raw", true, got));
        EXPECT_EQ(text, got);
    }
}

TEST(RegScanDefine, ViewRuleFollowsTheWindowsFacts) {
    {
        classlib::ScopedOsFacts facts(6, 1, true);
        // Under these facts even a Wow6432Node path gets the 64-bit view flag. With 6.0 below,
        // such a path gets the 32-bit flag and other paths keep the 64-bit one.
        EXPECT_EQ(static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY), ViewAccess(L"SOFTWARE\\Wow6432Node\\X", KEY_READ));
        EXPECT_TRUE(Is64BitWindows());
    }
    {
        classlib::ScopedOsFacts facts(6, 0, true);
        EXPECT_EQ(static_cast<REGSAM>(KEY_ALL_ACCESS | KEY_WOW64_32KEY),
                  ViewAccess(L"SOFTWARE\\wow6432node\\X", KEY_ALL_ACCESS));
        EXPECT_EQ(static_cast<REGSAM>(KEY_ALL_ACCESS | KEY_WOW64_64KEY), ViewAccess(L"SOFTWARE\\X", KEY_ALL_ACCESS));
    }
    {
        classlib::ScopedOsFacts facts(6, 1, false, false);
        // When Windows is not 64-bit, the requested access comes back without a view flag,
        // whatever the path says.
        EXPECT_EQ(static_cast<REGSAM>(KEY_READ), ViewAccess(L"SOFTWARE\\Wow6432Node\\X", KEY_READ));
        EXPECT_FALSE(Is64BitWindows());
    }
}

TEST(RegScanDefine, CategoryTexts) {
    std::wstring text = L"kept";
    // Numbers without a caption leave the caller's text as it was, so a caller must set it
    // beforehand or it shows the previous one.
    GetScanTypeCaption(20, text);
    EXPECT_EQ(L"kept", text);
    GetScanTypeCaption(25, text);
    EXPECT_EQ(L"kept", text);
    GetScanTypeCaption(-1, text);
    EXPECT_EQ(L"kept", text);
    GetScanTypeCaption(_FWALL, text);
    EXPECT_EQ(L"Firewall Settings", text);
    GetScanTypeSummary(_Services, text);
    EXPECT_EQ(L"Invalid Windows Services", text);
    // The table is indexed by the scan type, so its order must follow the enumeration. Its entries
    // are separate from the captions shown above.
    EXPECT_STREQ(L"StartupProgram", ScanTypeKeys[_Startup]);
    EXPECT_STREQ(L"ContextMenu", ScanTypeKeys[_ContextMenu]);
    EXPECT_EQ(L"(Default)", DefaultValueText());
}

// The values of a key read through one opening give the names the name list gives and, for each,
// the text the one-value read gives: every type, data larger than the room first offered, a long
// name, and a name whose data does not fit while the name does.
TEST(RegScanDefine, ValueTextsAgreeWithTheNameListAndTheOneValueRead) {
    testsupport::TestRegKey key;
    PlantValueKinds(key);
    // An empty name addresses the key's default value, which the enumeration must list like the
    // others.
    key.SetString(L"K", L"", L"default text");
    key.SetString(L"K", L"Large", std::wstring(5000, L'y'));
    key.SetBinary(L"K", L"LargeRaw", std::wstring(600, L'r').c_str(), 1200, REG_MULTI_SZ);   // raw of 1,024 or more
    key.SetString(L"K", std::wstring(300, L'n'), L"long name");
    key.SetBinary(L"K", L"Empty", nullptr, 0);
    const std::wstring k = key.Sub(L"K");

    std::vector<std::pair<std::wstring, std::wstring>> values;
    ASSERT_TRUE(WowRegReadValueTexts(HKEY_CURRENT_USER, k, values));
    classlib::TStringList names;
    ASSERT_TRUE(WowRegGetValueNames(HKEY_CURRENT_USER, k, names, true, true));
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(static_cast<size_t>(names.Count()), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(testing::PrintToString(values[i].first.substr(0, 20)));
        // The comparison is by position, so both readers must also list the values in the same
        // order.
        EXPECT_EQ(names[static_cast<int>(i)], values[i].first);
        std::wstring one;
        EXPECT_TRUE(WowRegReadText(HKEY_CURRENT_USER, k, values[i].first, true, one));
        EXPECT_EQ(one, values[i].second);
    }
    // Five values come from PlantValueKinds and five were added here. The fixed number catches a
    // value that both readers skip.
    EXPECT_EQ(10u, values.size());
    // The vector is still full from the first read, so this shows that a failed read empties it.
    EXPECT_FALSE(WowRegReadValueTexts(HKEY_CURRENT_USER, key.Sub(L"Missing"), values));
    EXPECT_TRUE(values.empty());
}
