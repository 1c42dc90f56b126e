#include <gtest/gtest.h>

#include <shlobj.h>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/LanguageTexts.h"
#include "public/ProductInfo.h"
#include "public/ShellHelpers.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::TestRegKey;

std::wstring Env(const wchar_t* name) {
    wchar_t buf[4096] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n ? std::wstring(buf, n) : std::wstring();
}

std::wstring Shell(int csidl) {
    wchar_t buf[MAX_PATH + 1] = {};
    return SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE) ? std::wstring(buf) : std::wstring();
}

// --- Path macros -----------------------------------------------------------------------------

TEST(EnvironmentMacros, ExpandsIgnoringCaseAndKeepsTheRest) {
    std::wstring appData = Shell(CSIDL_APPDATA);
    ASSERT_FALSE(appData.empty());
    for (const wchar_t* spelling : {L"%AppData%", L"%APPDATA%", L"%appdata%"})
        EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(std::wstring(spelling) + L"\\Vendor\\x.dat"),
                  appData + L"\\Vendor\\x.dat");
    EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(L"%programfiles%\\a"), Env(L"ProgramFiles") + L"\\a");
    EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(L"%LOCAL_APPDATA_LOW%"),
              Shell(CSIDL_PROFILE) + L"\\AppData\\LocalLow");
    EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(L"%NoSuchMacro%\\x %"), L"%NoSuchMacro%\\x %");
    EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(L"%windir%|%WINDIR%"), Env(L"windir") + L"|" + Env(L"windir"));
}

TEST(EnvironmentMacros, ValuesAreThoseOfTheStart) {
    std::wstring before = Env(L"TEMP");
    ASSERT_FALSE(before.empty());
    SetEnvironmentVariableW(L"TEMP", L"C:\\ChangedLater");
    std::wstring expanded = EnvironmentStrings::ExpandEnvMacros(L"%TEMP%\\f");
    SetEnvironmentVariableW(L"TEMP", before.c_str());
    EXPECT_EQ(expanded, before + L"\\f");
}

TEST(EnvironmentMacros, FirstEntryOfANameWins) {
    EnvironmentStrings::TEnvironmentStrings table{EnvironmentStrings::TEnvironmentStrings::EmptyTag{}};
    table.Add(L"PROGRAM_FILES", L"C:\\Shell");
    table.Add(L"program_files", L"C:\\Other");
    table.Add(L"ProgramFiles", L"C:\\Variable");
    ASSERT_EQ(table.Items().size(), 2u);
    EXPECT_EQ(table.Expand(L"%Program_Files%;%PROGRAMFILES%"), L"C:\\Shell;C:\\Variable");
    EXPECT_EQ(EnvironmentStrings::SpecialFolderMacroName(15), L"");
    EXPECT_EQ(EnvironmentStrings::SpecialFolderMacroName(42), L"PROGRAM_FILESX86");
}

// --- Product addresses -----------------------------------------------------------------------

class ProductUrlTest : public ::testing::Test {
protected:
    TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
    void SetUp() override {
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = KEY_WOW64_32KEY;
        ProductInfo::SetProductKeyLocation(loc);
    }
    void TearDown() override { ProductInfo::ResetProductKeyLocation(); }
};

TEST_F(ProductUrlTest, AcceptanceTable) {
    struct Case { int kind; const wchar_t* value; bool taken; };
    const Case cases[] = {
        {1, L"http://127.0.0.1/update/x.htm", true},
        {1, L"HTTPS://127.0.0.1/u", true},
        {6, L"www.example.com/help", false},              // bare host name
        {6, L"see http://127.0.0.1/", false},             // the prefix must begin the value
        {2, L"javascript:alert(1)", false},
        {2, L"file:///C:/evil.exe", false},
        {5, L"mailto:help@example.com", true},
        {5, L"http://127.0.0.1/support", true},
        {5, L"https://127.0.0.1/support", false},         // the support address takes no secure address
        {3, L"mailto:x@example.com", false},               // mailto only for the support address
        {9, L"http://127.0.0.1/help.html", true},
        {9, L"C:\\Windows\\notepad.exe", false},           // would be executed by the shell
        {10, L"not an address", false},
        {7, L"https://127.0.0.1/plug", true},
        {1, L"http://", false},
    };
    for (const Case& c : cases) {
        static const wchar_t* names[] = {L"", L"UpdateUrl", L"HomeUrl", L"FaceBookUrl", L"TwitterUrl",
                                         L"SupportUrl", L"HelpUrl", L"GooglePlug", L"TranslateUrl",
                                         L"ContactUrl", L"ADCheckUrl"};
        key.SetString(L"", names[c.kind], c.value);
        std::wstring got = PublicFuns::GetProductUrl(c.kind, L"DEFAULT");
        EXPECT_EQ(got, c.taken ? std::wstring(c.value) : L"DEFAULT") << c.kind << " " << c.value;
    }
}

TEST_F(ProductUrlTest, MissingValuesAndOtherViewsGiveTheDefault) {
    for (int kind = 0; kind <= 11; ++kind) EXPECT_EQ(PublicFuns::GetProductUrl(kind, L"D"), L"D");
    EXPECT_EQ(PublicFuns::GetProductUrl(7, L""), L"");
    key.SetDword(L"", L"HomeUrl", 5);  // not a string
    EXPECT_EQ(PublicFuns::GetProductUrl(2, L"D"), L"D");
    // A value in the 64-bit view of the key is not seen.
    TestRegKey other{HKEY_CURRENT_USER, KEY_WOW64_64KEY};
    ProductInfo::TProductKeyLocation loc{other.Root(), other.Path(), KEY_WOW64_32KEY};
    other.SetString(L"", L"HelpUrl", L"http://127.0.0.1/");
    ProductInfo::SetProductKeyLocation(loc);
    HKEY probe = nullptr;
    bool sharedView = RegOpenKeyExW(HKEY_CURRENT_USER, other.Path().c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                                    &probe) == ERROR_SUCCESS;
    if (probe) RegCloseKey(probe);
    if (!sharedView) {
        EXPECT_EQ(PublicFuns::GetProductUrl(6, L"D"), L"D");
    }
}

TEST_F(ProductUrlTest, HostsAreSettings) {
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukTranslate).rfind(L"https://", 0), 0u);
    key.SetString(L"", L"WebHost", L"http://127.0.0.1:8080/");
    key.SetString(L"", L"InfoHost", L"http://127.0.0.1:8081");
    key.SetString(L"", L"StatsHost", L"http://evil/path?x");  // not a host: ignored
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukTranslate), L"http://127.0.0.1:8080/language.html");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukContact), L"http://127.0.0.1:8080/help.html");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukHome), L"http://127.0.0.1:8080/vuskorbix.html");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukUpdate), L"http://127.0.0.1:8080/update/corvanevernew.htm");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukADCheck), L"http://127.0.0.1:8081/ad/ad1.php");
    EXPECT_NE(ProductInfo::GetProductHost(ProductInfo::THost::Stats), L"http://evil/path?x");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukGooglePlug), L"");
}

// --- Display texts ---------------------------------------------------------------------------

TEST(DisplayTexts, FormatSizeText) {
    LanguageTexts::ProgramTexts().Reset();
    ShellHelpers::TNumberSeparators en;  // "," and "."
    struct Case { int64_t size; const wchar_t* text; };
    for (Case c : {Case{0, L"0 Bytes"}, Case{1023, L"1,023 Bytes"}, Case{-5, L"-5 Bytes"},
                   Case{1024, L"1.0 KB"}, Case{1536, L"1.5 KB"}, Case{1048575, L"1,024.0 KB"},
                   Case{1048576, L"1.0 MB"}, Case{1073741823, L"1,024.0 MB"}, Case{1073741824, L"1.0 GB"},
                   Case{5LL * 1073741824 * 1024, L"5,120.0 GB"}})
        EXPECT_EQ(ShellHelpers::FormatSizeTextWith(c.size, en), c.text) << c.size;
    ShellHelpers::TNumberSeparators de{L".", L","};
    EXPECT_EQ(ShellHelpers::FormatSizeTextWith(1048575, de), L"1.024,0 KB");
    // The user's separators.
    auto user = ShellHelpers::UserNumberSeparators();
    EXPECT_EQ(PublicFuns::FormatSizeText(1536), L"1" + user.Decimal + L"5 KB");
}

TEST(DisplayTexts, TranslatedUnitsAreNeverFormats) {
    TempDir dir;
    CreateDirectoryW(dir.File(L"Languages").c_str(), nullptr);
    std::wstring text = L"[Translation]\r\nKB=%s%n#,##0.0\r\n[Message]\r\nSecs=%d%s sec\r\nHours=h\r\n";
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) { bytes += char(c & 0xFF); bytes += char(c >> 8); }
    PublicFuns::SetLanguageFile(dir.WriteBytes(L"Languages\\Odd.ini", bytes));
    PublicFuns::ReloadTranslationFile();
    EXPECT_EQ(ShellHelpers::FormatSizeTextWith(2048, {}), L"2.0 %s%n#,##0.0");
    EXPECT_EQ(PublicFuns::FormatDuration(5), L"5 %d%s sec");
    EXPECT_EQ(PublicFuns::FormatDuration(7260), L"2 h 1 Minutes");
    LanguageTexts::ProgramTexts().Reset();
}

TEST(DisplayTexts, FormatDuration) {
    LanguageTexts::ProgramTexts().Reset();
    struct Case { int64_t s; const wchar_t* text; };
    for (Case c : {Case{0, L"0 Secs"}, Case{-3, L"-3 Secs"}, Case{60, L"60 Secs"}, Case{61, L"1 Minutes 1 Secs"},
                   Case{120, L"2 Minutes"}, Case{3600, L"60 Minutes"}, Case{3601, L"1 Hours"},
                   Case{3660, L"1 Hours 1 Minutes"}, Case{7200, L"2 Hours"}, Case{7259, L"2 Hours"}})
        EXPECT_EQ(PublicFuns::FormatDuration(c.s), c.text) << c.s;
}

}  // namespace
