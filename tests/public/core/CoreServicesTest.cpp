/*
 * Checks three services that keep process-wide state: path macros and the places they stand for,
 * product addresses read from the registry, and size and duration texts. Expected folders come
 * from the system or from a table the test supplies, not from the variables under test. Tests that
 * swap the macro sources, the product key or the language texts put them back, through scoped
 * objects, TearDown or Reset, because later tests in the same process read the same state. After a
 * change of sources the macro table has to be built again before its values mean anything.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <userenv.h>

#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/PathAtUse.h"
#include "public/LanguageTexts.h"
#include "public/ProductInfo.h"
#include "public/ShellHelpers.h"
#include "tests/support/ScopedVariables.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/ScopedPlaces.h"
#include "tests/support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::TestRegKey;

// An unset variable and one set to nothing both give an empty string.
std::wstring Env(const wchar_t* name) {
    wchar_t buf[4096] = {};
    DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n ? std::wstring(buf, n) : std::wstring();
}


// --- Path macros -----------------------------------------------------------------------------

std::wstring TokenProfile() {
    // The profile is asked of the process token and not of USERPROFILE, so the expected value
    // stays right while a test has that variable pointing elsewhere. Any failure gives an empty
    // string.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    wchar_t buf[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL ok = GetUserProfileDirectoryW(token, buf, &size);
    CloseHandle(token);
    return ok ? std::wstring(buf) : std::wstring();
}

std::wstring WindowsFolder() {
    wchar_t buf[MAX_PATH] = {};
    // On success n is the length without the terminator; when the buffer is too small it is the
    // size needed, which is why n must also be below MAX_PATH.
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    return n && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

TEST(EnvironmentMacros, ExpandsIgnoringCaseAndKeepsTheRest) {
    const std::wstring profile = TokenProfile();
    ASSERT_FALSE(profile.empty());
    const std::wstring appData = EnvironmentStrings::ExpandEnvMacros(L"%APPDATA%");
    EXPECT_TRUE(classlib::SameText(appData, profile + L"\\AppData\\Roaming")) << classlib::WideToUtf8(appData);
    // The spelling of the macro must not matter, while the text after it is compared exactly and
    // so has to come through unchanged.
    for (const wchar_t* spelling : {L"%AppData%", L"%APPDATA%", L"%appdata%"})
        EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(std::wstring(spelling) + L"\\Vendor\\x.dat"),
                  appData + L"\\Vendor\\x.dat");
    EXPECT_TRUE(classlib::SameText(EnvironmentStrings::ExpandEnvMacros(L"%LOCAL_APPDATA_LOW%"),
                                   profile + L"\\AppData\\LocalLow"));
    EXPECT_TRUE(classlib::SameText(EnvironmentStrings::ExpandEnvMacros(L"%temp%"), profile + L"\\AppData\\Local\\Temp"));
    // An unknown macro keeps its percent signs, and a lone percent sign is ordinary text.
    EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(L"%NoSuchMacro%\\x %"), L"%NoSuchMacro%\\x %");
    const std::wstring windows = WindowsFolder();
    ASSERT_FALSE(windows.empty());
    EXPECT_TRUE(classlib::SameText(EnvironmentStrings::ExpandEnvMacros(L"%windir%|%WINDIR%"), windows + L"|" + windows));
}

// Sets a value of the current user's shell folders and puts the old data back when it goes.
class ScopedUserShellFolder {
public:
    // Reads the old value in two steps, first its size and then its bytes. RRF_NOEXPAND keeps
    // variables inside the data unexpanded, so the destructor can write back the same bytes with
    // the same type. The current user's real registry is changed for as long as the object lives.
    ScopedUserShellFolder(const wchar_t* name, const std::wstring& value) : name_(name) {
        DWORD size = 0;
        had_ = RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, nullptr, &size) ==
               ERROR_SUCCESS;
        data_.resize(size);
        if (had_) RegGetValueW(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY | RRF_NOEXPAND, &type_, data_.data(), &size);
        // The size is in bytes and includes the terminator: a value of 3 characters is written as
        // 8 bytes.
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name, REG_EXPAND_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }
    // A value that did not exist before is deleted, since writing back empty data would leave an
    // entry behind.
    ~ScopedUserShellFolder() {
        if (had_) RegSetKeyValueW(HKEY_CURRENT_USER, kKey, name_.c_str(), type_, data_.data(), static_cast<DWORD>(data_.size()));
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, name_.c_str());
    }
private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    std::wstring name_;
    bool had_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
};

// Sets process variables for the object's lifetime.
using testsupport::ScopedVariables;

// What the process's starter sets (its variables) and what any process of the user sets (the user's
// shell folders) moves no place: the table built while both point elsewhere is the same table.
TEST(EnvironmentMacros, NeitherTheProcessVariablesNorTheUsersShellFoldersMoveAPlace) {
    TempDir dir;
    // The folder really exists, so a place that stays put cannot be explained by the new target
    // being missing.
    const std::wstring elsewhere = dir.File(L"Elsewhere");
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    const wchar_t* names[] = {L"TEMP", L"TMP", L"windir", L"SystemRoot", L"ProgramW6432", L"ProgramFiles",
                              L"USERPROFILE", L"LOCALAPPDATA", L"APPDATA", L"LOCAL_APPDATA", L"INTERNET_CACHE",
                              L"ProgramData", L"PATH"};
    // The baseline, taken while variables and shell folders are still untouched.
    std::vector<std::wstring> before;
    for (const wchar_t* n : names) before.push_back(EnvironmentStrings::Value(n));
    std::vector<std::wstring> after;
    {
        ScopedVariables vars;
        for (const wchar_t* n : {L"TEMP", L"TMP", L"windir", L"SystemRoot", L"ProgramW6432", L"ProgramFiles",
                                 L"USERPROFILE", L"LOCALAPPDATA", L"APPDATA", L"ProgramData"})
            vars.Set(n, elsewhere);
        // PATH keeps its old entries after the new first one; the other variables are replaced
        // outright.
        vars.Set(L"PATH", elsewhere + L";" + Env(L"PATH"));
        ScopedUserShellFolder cache(L"Cache", elsewhere);
        ScopedUserShellFolder local(L"Local AppData", elsewhere);
        ScopedUserShellFolder roaming(L"AppData", elsewhere);
        // The table has to be rebuilt while the changes are in force; otherwise the values would
        // come from the table built earlier and the comparison would prove nothing.
        EnvironmentStrings::SetSources(nullptr);   // built again, now
        for (const wchar_t* n : names) after.push_back(EnvironmentStrings::Value(n));
    }
    // Rebuilt once more with everything restored, so later tests don't work with the table made
    // inside the block.
    EnvironmentStrings::SetSources(nullptr);
    const std::wstring profile = TokenProfile();
    for (size_t i = 0; i < after.size(); ++i) {
        SCOPED_TRACE(classlib::WideToUtf8(names[i]));
        EXPECT_FALSE(after[i].empty());
        EXPECT_EQ(after[i], before[i]);
        EXPECT_EQ(after[i].find(elsewhere), std::wstring::npos) << classlib::WideToUtf8(after[i]);
    }
    // Positions in names of the per-user entries: TEMP, TMP, USERPROFILE, LOCALAPPDATA, APPDATA,
    // LOCAL_APPDATA and INTERNET_CACHE. Inserting a name above shifts these numbers and the index
    // 2 used for windir below.
    for (size_t i : {0u, 1u, 6u, 7u, 8u, 9u, 10u})
        EXPECT_TRUE(PathAtUse::IsSameOrInside(after[i], profile)) << classlib::WideToUtf8(after[i]);
    EXPECT_TRUE(classlib::SameText(after[2], WindowsFolder()));
}

// Places of a rule's paths, from a table the test sets: a macro of the user's is held to the
// profile folder, one of the machine's to its own folder, and whatever is no place says why.
TEST(EnvironmentMacros, EachPathIsAPlaceOfTheUserOrTheMachineOrSaysWhyNot) {
    TempDir dir;
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = dir.File(L"Profile");
    places->KnownFolders = {{FOLDERID_Windows, dir.File(L"Windows")}, {FOLDERID_ProgramFiles, dir.File(L"Programs")},
                            {FOLDERID_ProgramFilesX64, dir.File(L"Programs")}};
    // TEMP deliberately disagrees with the profile; the last check of the test shows that this
    // entry is not used.
    places->Variables = {{L"ComSpec", dir.File(L"Windows\\cmd.exe")}, {L"TEMP", dir.File(L"Elsewhere")}};
    testsupport::ScopedPlaces scoped(places);
    using K = EnvironmentStrings::TPlaceKind;
    const std::wstring profile = places->Profile;
    // Piece is the input and Within the folder the result must stay in. The three steps up in
    // %LOCAL_APPDATA%\..\..\..\Elsewhere lead from Profile\AppData\Local to the parent of Profile,
    // so it is refused. %windir%\..\Programs lands in a folder that is another macro's place, but
    // it has left its own and is refused as well. %ComSpec% can be expanded, yet it is no place.
    struct Case {
        std::wstring Piece, Path;
        K Kind;
        std::wstring Within;
        bool Refused;
    } cases[] = {
        {L"%temp%", profile + L"\\AppData\\Local\\Temp", K::User, profile, false},
        {L"%LOCAL_APPDATA%\\Vendor\\Cache", profile + L"\\AppData\\Local\\Vendor\\Cache", K::User, profile, false},
        {L"%UserProfile%", profile, K::User, profile, false},
        {L"%windir%\\Temp", dir.File(L"Windows\\Temp"), K::Machine, dir.File(L"Windows"), false},
        {L"%ProgramW6432%\\Vendor", dir.File(L"Programs\\Vendor"), K::Machine, dir.File(L"Programs"), false},
        {L"C:\\Fixed\\Place", L"C:\\Fixed\\Place", K::None, L"", false},
        // no place
        {L"%NoSuchMacro%\\x", L"", K::None, L"", true},
        {L"%ComSpec%", L"", K::None, L"", true},
        {L"%LOCAL_APPDATA%\\..\\..\\..\\Elsewhere", L"", K::None, L"", true},
        {L"%windir%\\..\\Programs", L"", K::None, L"", true},
        {L"C:\\Fixed\\%NoSuchMacro%", L"", K::None, L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.Piece));
        const EnvironmentStrings::TPlace p = EnvironmentStrings::PlaceOf(c.Piece);
        EXPECT_EQ(!p.Reason.empty(), c.Refused) << classlib::WideToUtf8(p.Reason);
        // For a refused piece only the presence of a reason is checked, not the other fields.
        if (c.Refused) continue;
        EXPECT_TRUE(classlib::SameText(p.Path, c.Path)) << classlib::WideToUtf8(p.Path);
        EXPECT_EQ(p.Kind, c.Kind);
        EXPECT_TRUE(classlib::SameText(p.Within, c.Within)) << classlib::WideToUtf8(p.Within);
    }
    // The machine's own variables stay; the user part of the system's block is never read.
    EXPECT_EQ(EnvironmentStrings::ExpandEnvMacros(L"%ComSpec%"), dir.File(L"Windows\\cmd.exe"));
    EXPECT_TRUE(classlib::SameText(EnvironmentStrings::Value(L"TEMP"), profile + L"\\AppData\\Local\\Temp"));
}

// A place is judged where it lies when it is used: a folder swapped for a link since the rules were
// read is left out when the link leads out of the folder it must lie in. (This Wine makes no
// junctions: the final paths the links would show come through the seam.)
TEST(EnvironmentMacros, APlaceIsJudgedOnItsFinalPathAtUse) {
    TempDir dir;
    const std::wstring profile = dir.File(L"Profile");
    const std::wstring elsewhere = dir.File(L"Elsewhere");
    // CreateDirectoryW makes one level at a time, so each parent stands before its children in
    // this list.
    for (const std::wstring& f : {profile, profile + L"\\Temp", profile + L"\\Inner", profile + L"\\In",
                                  profile + L"\\Out", profile + L"\\Out\\Sub", elsewhere, dir.File(L"ProfileLink"),
                                  dir.File(L"ProfileLink\\Temp")})
        ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr));
    testsupport::ScopedFakePathAtUse paths;
    // Out leads outside the profile, In to another folder within it, and ProfileLink is a second
    // way to the profile itself.
    paths.fake->Redirect(profile + L"\\Out", elsewhere);
    paths.fake->Redirect(profile + L"\\In", profile + L"\\Inner");
    paths.fake->Redirect(dir.File(L"ProfileLink"), profile);
    // ProfileLink\Temp ends up as Profile\Temp. Held to ProfileLink, whose final path is Profile,
    // it is inside; held to Profile\Inner it is not. Elsewhere exists and is refused, while the
    // missing Profilex passes because there is nothing there to judge.
    struct Case {
        std::wstring Path, Within;
        bool Refused;
    } cases[] = {
        {profile + L"\\Temp", profile, false},
        {profile, profile, false},
        {profile + L"\\Missing\\Deeper", profile, false},   // nothing there: nothing to list
        {profile + L"\\In", profile, false},                  // a link that stays inside
        {profile + L"\\Out", profile, true},
        {profile + L"\\Out\\Sub", profile, true},
        {elsewhere, profile, true},
        {dir.File(L"Profilex"), profile, false},               // missing, whatever its name
        {dir.File(L"ProfileLink\\Temp"), dir.File(L"ProfileLink"), false},   // judged on both final paths
        {dir.File(L"ProfileLink\\Temp"), profile + L"\\Inner", true},
        {profile + L"\\Temp", L"", false},                   // no folder to lie in: a fixed path
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.Path + L" in " + c.Within));
        // The answer is the reason for refusing; an empty one means the place may be used.
        const std::wstring why = EnvironmentStrings::JudgePlace(c.Path, c.Within);
        EXPECT_EQ(!why.empty(), c.Refused) << classlib::WideToUtf8(why);
    }
}

TEST(EnvironmentMacros, FirstEntryOfANameWins) {
    // Starts without any entries, so the count below covers just what the test adds.
    EnvironmentStrings::TEnvironmentStrings table{EnvironmentStrings::TEnvironmentStrings::EmptyTag{}};
    table.Add(L"PROGRAM_FILES", L"C:\\Shell");
    // Differs from the first name only in case, so it is dropped and the first value stays. The
    // next name lacks the underscore and is an entry of its own, which makes two in all.
    table.Add(L"program_files", L"C:\\Other");
    table.Add(L"ProgramFiles", L"C:\\Variable");
    ASSERT_EQ(table.Items().size(), 2u);
    EXPECT_EQ(table.Expand(L"%Program_Files%;%PROGRAMFILES%"), L"C:\\Shell;C:\\Variable");
    // A folder number without a macro name gives an empty string.
    EXPECT_EQ(EnvironmentStrings::SpecialFolderMacroName(15), L"");
    EXPECT_EQ(EnvironmentStrings::SpecialFolderMacroName(42), L"PROGRAM_FILESX86");
}

// --- Product addresses -----------------------------------------------------------------------

class ProductUrlTest : public ::testing::Test {
protected:
    // The fixture is built anew for every test, so values written by one test are not there for
    // the next.
    TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
    void SetUp() override {
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        // Must be the view the key was created with, or the lookup could miss the values the tests
        // write.
        loc.View = KEY_WOW64_32KEY;
        ProductInfo::SetProductKeyLocation(loc);
    }
    // The location is shared by the whole process; left in place, it would keep pointing at this
    // test's key.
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
        // Indexed by kind, so the order matters. Slot 0 is a filler that no case uses.
        static const wchar_t* names[] = {L"", L"UpdateUrl", L"HomeUrl", L"FaceBookUrl", L"TwitterUrl",
                                         L"SupportUrl", L"HelpUrl", L"GooglePlug", L"TranslateUrl",
                                         L"ContactUrl", L"ADCheckUrl"};
        // Cases of the same kind overwrite one value: the three for kind 1 all write UpdateUrl,
        // and each is checked before the next replaces it.
        key.SetString(L"", names[c.kind], c.value);
        std::wstring got = PublicFuns::GetProductUrl(c.kind, L"DEFAULT");
        EXPECT_EQ(got, c.taken ? std::wstring(c.value) : L"DEFAULT") << c.kind << " " << c.value;
    }
}

TEST_F(ProductUrlTest, MissingValuesAndOtherViewsGiveTheDefault) {
    // Kinds 1 to 10 have no value in the fresh key, and 0 and 11 lie outside the known range; both
    // situations give the caller's default.
    for (int kind = 0; kind <= 11; ++kind) EXPECT_EQ(PublicFuns::GetProductUrl(kind, L"D"), L"D");
    EXPECT_EQ(PublicFuns::GetProductUrl(7, L""), L"");
    key.SetDword(L"", L"HomeUrl", 5);  // not a string
    EXPECT_EQ(PublicFuns::GetProductUrl(2, L"D"), L"D");
    // A value in the 64-bit view of the key is not seen.
    TestRegKey other{HKEY_CURRENT_USER, KEY_WOW64_64KEY};
    // The value is written through the 64-bit view, but the lookup is told to use the 32-bit view
    // of the same path.
    ProductInfo::TProductKeyLocation loc{other.Root(), other.Path(), KEY_WOW64_32KEY};
    other.SetString(L"", L"HelpUrl", L"http://127.0.0.1/");
    ProductInfo::SetProductKeyLocation(loc);
    HKEY probe = nullptr;
    // Where both views lead to the same key, the value is rightly visible and there is nothing to
    // test. The check runs only if the path cannot be opened through the 32-bit view.
    bool sharedView = RegOpenKeyExW(HKEY_CURRENT_USER, other.Path().c_str(), 0, KEY_READ | KEY_WOW64_32KEY,
                                    &probe) == ERROR_SUCCESS;
    if (probe) RegCloseKey(probe);
    if (!sharedView) {
        EXPECT_EQ(PublicFuns::GetProductUrl(6, L"D"), L"D");
    }
}

TEST_F(ProductUrlTest, HostsAreSettings) {
    // rfind with position 0 only matches at the start, so this is a prefix test. It runs before
    // any host is set and therefore sees the built-in one.
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukTranslate).rfind(L"https://", 0), 0u);
    // One host ends in a slash and the next does not; the addresses below must have exactly one
    // slash after the host either way.
    key.SetString(L"", L"WebHost", L"http://127.0.0.1:8080/");
    key.SetString(L"", L"InfoHost", L"http://127.0.0.1:8081");
    key.SetString(L"", L"StatsHost", L"http://evil/path?x");  // not a host: ignored
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukTranslate), L"http://127.0.0.1:8080/language.html");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukContact), L"http://127.0.0.1:8080/help.html");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukHome), L"http://127.0.0.1:8080/vuskorbix.html");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukUpdate), L"http://127.0.0.1:8080/update/corvanevernew.htm");
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukADCheck), L"http://127.0.0.1:8081/ad/ad1.php");
    EXPECT_NE(ProductInfo::GetProductHost(ProductInfo::THost::Stats), L"http://evil/path?x");
    // This kind has no default address, and setting a host does not give it one.
    EXPECT_EQ(ProductInfo::DefaultProductUrl(ProductInfo::ukGooglePlug), L"");
}

// --- Display texts ---------------------------------------------------------------------------

TEST(DisplayTexts, FormatSizeText) {
    // Drops texts another test may have loaded, so the built-in unit names apply.
    LanguageTexts::ProgramTexts().Reset();
    ShellHelpers::TNumberSeparators en;  // "," and "."
    struct Case { int64_t size; const wchar_t* text; };
    // The unit is chosen before rounding: 1048575 is still below 1 MB, and 1048575 / 1024 =
    // 1023.999 rounds to 1,024.0 KB. GB is the largest unit, so 5 * 1024 GB stays 5,120.0 GB.
    // Plain bytes have no decimals, and a negative size is shown in bytes.
    for (Case c : {Case{0, L"0 Bytes"}, Case{1023, L"1,023 Bytes"}, Case{-5, L"-5 Bytes"},
                   Case{1024, L"1.0 KB"}, Case{1536, L"1.5 KB"}, Case{1048575, L"1,024.0 KB"},
                   Case{1048576, L"1.0 MB"}, Case{1073741823, L"1,024.0 MB"}, Case{1073741824, L"1.0 GB"},
                   Case{5LL * 1073741824 * 1024, L"5,120.0 GB"}})
        EXPECT_EQ(ShellHelpers::FormatSizeTextWith(c.size, en), c.text) << c.size;
    // The thousands separator comes first and the decimal one second.
    ShellHelpers::TNumberSeparators de{L".", L","};
    EXPECT_EQ(ShellHelpers::FormatSizeTextWith(1048575, de), L"1.024,0 KB");
    // The user's separators.
    auto user = ShellHelpers::UserNumberSeparators();
    // 1536 / 1024 = 1.5 needs no thousands separator, so only the user's decimal sign enters the
    // expected text.
    EXPECT_EQ(PublicFuns::FormatSizeText(1536), L"1" + user.Decimal + L"5 KB");
}

TEST(DisplayTexts, TranslatedUnitsAreNeverFormats) {
    TempDir dir;
    CreateDirectoryW(dir.File(L"Languages").c_str(), nullptr);
    std::wstring text = L"[Translation]\r\nKB=%s%n#,##0.0\r\n[Message]\r\nSecs=%d%s sec\r\nHours=h\r\n";
    // The file is UTF-16 with the low byte first, announced by this byte order mark. The loop
    // below splits each character accordingly: K becomes 4B 00.
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) { bytes += char(c & 0xFF); bytes += char(c >> 8); }
    // Naming the file comes first; the reload that follows makes its texts the current ones.
    PublicFuns::SetLanguageFile(dir.WriteBytes(L"Languages\\Odd.ini", bytes));
    PublicFuns::ReloadTranslationFile();
    // 2048 / 1024 gives 2.0, and the translated unit follows character for character. Were it used
    // as a format, its %s and %n would be acted on.
    EXPECT_EQ(ShellHelpers::FormatSizeTextWith(2048, {}), L"2.0 %s%n#,##0.0");
    EXPECT_EQ(PublicFuns::FormatDuration(5), L"5 %d%s sec");
    // 7260 seconds are 2 hours and 60 seconds, thus 1 minute. Hours is translated in the file;
    // Minutes is not and keeps its built-in text.
    EXPECT_EQ(PublicFuns::FormatDuration(7260), L"2 h 1 Minutes");
    // Without this the odd units would turn up in later tests that format sizes or durations.
    LanguageTexts::ProgramTexts().Reset();
}

TEST(DisplayTexts, FormatDuration) {
    LanguageTexts::ProgramTexts().Reset();
    struct Case { int64_t s; const wchar_t* text; };
    // A larger unit starts only above its limit: 60 is still 60 Secs and 3600 still 60 Minutes,
    // while 61 and 3601 move up. A remainder of zero is left out, and with hours the seconds are
    // dropped: 7259 is 2 hours and 59 seconds and reads 2 Hours.
    for (Case c : {Case{0, L"0 Secs"}, Case{-3, L"-3 Secs"}, Case{60, L"60 Secs"}, Case{61, L"1 Minutes 1 Secs"},
                   Case{120, L"2 Minutes"}, Case{3600, L"60 Minutes"}, Case{3601, L"1 Hours"},
                   Case{3660, L"1 Hours 1 Minutes"}, Case{7200, L"2 Hours"}, Case{7259, L"2 Hours"}})
        EXPECT_EQ(PublicFuns::FormatDuration(c.s), c.text) << c.s;
}

}  // namespace
