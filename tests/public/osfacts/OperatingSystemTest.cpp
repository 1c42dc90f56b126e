#include <gtest/gtest.h>

#include <shlobj.h>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "public/WowRegistry.h"
#include "public/uOperatingSystem.h"
#include "public/uSoftUtils.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace uOperatingSystem;
using testsupport::TestRegKey;

// --- Edition table --------------------------------------------------------------------------

struct EditionCase {
    DWORD platform, major, minor, build;
    BYTE productType;
    WORD suite;
    DWORD productInfo;
    bool x64;
    WORD arch;
    const wchar_t* name;
    const wchar_t* edition;
};

TEST(EditionNames, TableFromWindowsXpTo11WithAndWithoutX64) {
    const EditionCase cases[] = {
        {2, 5, 1, 2600, 1, 0x200, 0, false, 0, L"Windows XP", L"Home"},
        {2, 5, 1, 2600, 1, 0, 0, false, 0, L"Windows XP", L"Professional"},
        {2, 5, 2, 3790, 1, 0, 0, true, 9, L"Windows XP", L"Professional x64"},
        {2, 5, 2, 3790, 3, 0, 0, true, 9, L"Windows Server 2003", L"Standard x64"},
        {2, 5, 2, 3790, 3, 0x2, 0, false, 0, L"Windows Server 2003", L"Enterprise"},
        {2, 5, 2, 3790, 3, 0x2000, 0, false, 0, L"Windows Storage Server 2003", L"Standard"},
        {2, 6, 0, 6002, 1, 0, 1, false, 0, L"Windows Vista", L"Ultimate"},
        {2, 6, 0, 6002, 1, 0, 3, true, 9, L"Windows Vista", L"Home Premium x64"},
        {2, 6, 0, 6002, 3, 0, 7, true, 9, L"Windows Server 2008", L"Standard Full x64"},
        {2, 6, 1, 7601, 1, 0, 48, false, 0, L"Windows 7", L"Professional"},
        {2, 6, 1, 7601, 1, 0, 48, true, 9, L"Windows 7", L"Professional x64"},
        {2, 6, 2, 9200, 1, 0, 4, false, 0, L"Windows 8", L"Enterprise"},
        {2, 6, 2, 9200, 3, 0, 8, true, 9, L"", L"Datacenter Full x64"},
        {2, 6, 3, 9600, 1, 0, 48, true, 9, L"", L"Professional x64"},     // 8.1: name stays empty
        {2, 10, 0, 19045, 1, 0, 48, false, 0, L"Windows 10", L"Professional"},
        {2, 10, 0, 19045, 1, 0, 4, true, 9, L"Windows 10", L"Enterprise x64"},
        {2, 10, 0, 22631, 1, 0, 48, false, 0, L"Windows 11", L"Professional"},
        {2, 10, 0, 22631, 1, 0, 48, true, 9, L"Windows 11", L"Professional x64"},
        {2, 10, 0, 22631, 1, 0, 19, true, 9, L"Windows 11", L"x64"},       // unknown product type
        {1, 4, 10, 2222, 1, 0, 0, false, 0, L"Windows 98", L"SE"},
    };
    for (const EditionCase& c : cases) {
        TVersionRecord v;
        v.Platform = c.platform;
        v.Major = c.major;
        v.Minor = c.minor;
        v.Build = c.build;
        v.ProductType = c.productType;
        v.SuiteMask = c.suite;
        if (c.platform == 1) v.CSDVersion = L" A ";
        TEditionFacts f;
        f.ProductInfoType = c.productInfo;
        f.Is64BitWindows = c.x64;
        f.ProcessorArchitecture = c.arch;
        const TEditionNames n = GetEditionNames(v, f);
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.build << " x64=" << c.x64);
        EXPECT_EQ(n.ProductName, c.name);
        EXPECT_EQ(n.Edition, c.edition);
        EXPECT_EQ(n.Joined, classlib::Trim(std::wstring(c.name) + L" " + c.edition));
    }
}

TEST(EditionNames, XpMetricsAndNt4Options) {
    TVersionRecord xp;
    xp.Major = 5;
    xp.Minor = 1;
    TEditionFacts f;
    f.MediaCenter = true;
    EXPECT_EQ(GetEditionNames(xp, f).Edition, L"Professional Media Center");

    TVersionRecord nt;
    nt.Major = 4;
    nt.ProductType = 3;
    nt.CSDVersion = L"Service Pack 6";
    TEditionFacts n4;
    n4.NtProductOptions = L"ServerNT";
    n4.Hotfix246009 = true;
    EXPECT_EQ(GetEditionNames(nt, n4).Edition, L"Advanced Server");
    EXPECT_EQ(nt.CSDVersion, L"Service Pack 6a");
}

TEST(EditionNames, RunningSystemHasANameUnderThisPrefix) {
    TVersionRecord v = ReadVersionRecord();
    ASSERT_GE(v.Major, 5u);
    TEditionNames n = GetEditionNames(v, ReadEditionFacts(v));
    EXPECT_FALSE(n.Edition.empty());
}

// --- Time zone ------------------------------------------------------------------------------

SYSTEMTIME Rule(WORD year, WORD month, WORD dow, WORD day, WORD hour) {
    SYSTEMTIME s{};
    s.wYear = year;
    s.wMonth = month;
    s.wDayOfWeek = dow;
    s.wDay = day;
    s.wHour = hour;
    return s;
}

TEST(TimeZone, TransitionDatesTable) {
    struct Case { SYSTEMTIME rule; WORD year; unsigned y, m, d, h; };
    const Case cases[] = {
        {Rule(0, 3, 0, 2, 2), 2026, 2026, 3, 8, 2},      // second Sunday of March
        {Rule(0, 10, 0, 5, 3), 2026, 2026, 10, 25, 3},   // last Sunday of October
        {Rule(0, 3, 0, 5, 2), 2026, 2026, 3, 29, 2},     // fifth Sunday that exists
        {Rule(0, 2, 0, 5, 0), 2026, 2026, 2, 22, 0},     // no fifth Sunday in February 2026: one week earlier
        {Rule(0, 11, 0, 1, 2), 2026, 2026, 11, 1, 2},    // first Sunday, the 1st itself
        {Rule(2024, 4, 0, 7, 1), 2026, 2024, 4, 7, 1},   // an absolute date keeps its own year
    };
    for (const Case& c : cases) {
        const classlib::TDateTime expected = classlib::EncodeDate(c.y, c.m, c.d) + c.h / 24.0;
        EXPECT_NEAR(TransitionDate(c.rule, c.year), expected, 1e-9) << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(TransitionDate(Rule(0, 0, 0, 1, 0), 2026), 0.0);
}

void PlantZone(const TestRegKey& key, const std::wstring& name, const std::wstring& display, LONG bias,
               const SYSTEMTIME& stdDate, const SYSTEMTIME& dltDate, const std::wstring& std, const std::wstring& dlt) {
    struct { LONG Bias, StandardBias, DaylightBias; SYSTEMTIME S, D; } tzi{bias, 0, -60, stdDate, dltDate};
    key.SetBinary(L"Zones\\" + name, L"TZI", &tzi, 44);
    key.SetString(L"Zones\\" + name, L"Display", display);
    key.SetString(L"Zones\\" + name, L"Std", std);
    key.SetString(L"Zones\\" + name, L"Dlt", dlt);
    key.SetString(L"Zones\\" + name, L"MapID", L"7,9");
}

TEST(TimeZone, MatchesTheZoneEntryByBiasDateAndStandardName) {
    TestRegKey key;
    const SYSTEMTIME stdDate = Rule(0, 10, 0, 5, 3), dltDate = Rule(0, 3, 0, 5, 2);
    // Same bias and dates but another name, then the matching one.
    PlantZone(key, L"A Other", L"(UTC+01:00) Other", -60, stdDate, dltDate, L"Other Standard Time", L"Other DT");
    PlantZone(key, L"B Test", L"(UTC+01:00) Testland", -60, stdDate, dltDate, L"Testland Standard Time",
              L"Testland Daylight Time");
    TIME_ZONE_INFORMATION cur{};
    cur.Bias = -60;
    cur.DaylightBias = -60;
    cur.StandardDate = stdDate;
    cur.DaylightDate = dltDate;
    wcscpy(cur.StandardName, L"Testland Standard Time");
    wcscpy(cur.DaylightName, L"something else");
    TTimeZone tz;
    tz.RefreshFrom(cur, key.Root(), key.Sub(L"Zones"), KEY_READ | key.View(), 2026);
    EXPECT_EQ(tz.DisplayName, L"(UTC+01:00) Testland");
    EXPECT_EQ(tz.StandardName, L"Testland Standard Time");
    EXPECT_EQ(tz.DaylightName, L"Testland Daylight Time");
    EXPECT_EQ(tz.MapID, L"7,9");
    EXPECT_EQ(tz.Bias, -60);
    EXPECT_EQ(tz.StandardBias, -60);
    EXPECT_EQ(tz.DaylightBias, -120);
    EXPECT_NEAR(tz.DaylightStart, classlib::EncodeDate(2026, 3, 29) + 2 / 24.0, 1e-9);
    EXPECT_NEAR(tz.StandardStart, classlib::EncodeDate(2026, 10, 25) + 3 / 24.0, 1e-9);

    // No zone matches: the system's own names stay, no display name.
    wcscpy(cur.StandardName, L"Nowhere Time");
    tz.RefreshFrom(cur, key.Root(), key.Sub(L"Zones"), KEY_READ | key.View(), 2026);
    EXPECT_EQ(tz.DisplayName, L"");
    EXPECT_EQ(tz.StandardName, L"Nowhere Time");
}

TEST(TimeZone, ZoneFoundUnderThisPrefixIsItsOwnEntry) {
    TIME_ZONE_INFORMATION cur{};
    ASSERT_NE(GetTimeZoneInformation(&cur), TIME_ZONE_ID_INVALID);
    TTimeZone tz;
    tz.Refresh();
    ASSERT_FALSE(tz.DisplayName.empty()) << "no entry of the prefix's time-zone list matched";
    EXPECT_EQ(tz.Bias, cur.Bias);
    // The entry with that display name carries the same bias and rules.
    classlib::TStringList zones;
    ASSERT_TRUE(WowRegistry::GetSubKeyNames(HKEY_LOCAL_MACHINE, kTimeZonesKey, ReadAccess(), zones));
    bool found = false;
    for (const std::wstring& z : zones) {
        const std::wstring k = std::wstring(kTimeZonesKey) + L"\\" + z;
        std::wstring display;
        WowRegistry::ReadStringValue(HKEY_LOCAL_MACHINE, k, L"Display", ReadAccess(), display);
        if (display != tz.DisplayName) continue;
        std::wstring std;
        WowRegistry::ReadStringValue(HKEY_LOCAL_MACHINE, k, L"Std", ReadAccess(), std);
        if (std != tz.StandardName) continue;
        found = true;
    }
    EXPECT_TRUE(found);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    if (cur.DaylightDate.wMonth != 0) {
        EXPECT_NEAR(tz.DaylightStart, TransitionDate(cur.DaylightDate, now.wYear), 1e-9);
        EXPECT_NEAR(tz.StandardStart, TransitionDate(cur.StandardDate, now.wYear), 1e-9);
        EXPECT_EQ(tz.DaylightBias, cur.Bias + cur.DaylightBias);
    } else {
        EXPECT_EQ(tz.DaylightStart, 0.0);
    }
}

// --- Registry texts and internet facts ------------------------------------------------------

TEST(OsRegistry, ValueAsTextTable) {
    TestRegKey key;
    key.SetString(L"", L"sz", L"plain");
    key.SetString(L"", L"exp", L"%WINDIR%\\x", REG_EXPAND_SZ);
    key.SetDword(L"", L"dw", 1234);
    const BYTE be[] = {0, 0, 0x01, 0x02};
    key.SetBinary(L"", L"be", be, 4, REG_DWORD_BIG_ENDIAN);
    const wchar_t multi[] = L"first\0second\0";
    key.SetBinary(L"", L"multi", multi, sizeof(multi), REG_MULTI_SZ);
    const BYTE bin[] = {0x0A, 0xFF, 0x00};
    key.SetBinary(L"", L"bin", bin, 3);
    wchar_t win[MAX_PATH] = {};
    GetWindowsDirectoryW(win, MAX_PATH);
    const HKEY r = key.Root();
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"sz"), L"plain");
    EXPECT_TRUE(classlib::SameText(RegValueAsText(r, key.Path(), L"exp"), std::wstring(win) + L"\\x"));
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"dw"), L"1234");
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"be"), L"258");
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"multi"), L"first");
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"bin"), L"0AFF00");
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"bin", true), L"0A FF 00");
    EXPECT_EQ(RegValueAsText(r, key.Path(), L"missing"), L"");
}

TEST(OsInternet, CommandPathsProxiesAndConnection) {
    testsupport::TempDir dir;
    const std::wstring exe = dir.WriteFile(L"My Browser.exe", 10);
    struct Case { std::wstring command, path; };
    const Case cases[] = {
        {L"\"" + exe + L"\" -osint -url \"%1\"", exe},
        {exe + L" --new-window", exe},
        {L"\"" + exe + L"\"", exe},
        {L"C:\\no such place\\x.exe -a", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtractCommandPath(c.command), c.path) << c.command;
    wchar_t win[MAX_PATH] = {};
    GetWindowsDirectoryW(win, MAX_PATH);
    EXPECT_TRUE(classlib::SameText(ExtractCommandPath(L"%SystemRoot%\\system32\\kernel32.dll,5"),
                                   std::wstring(win) + L"\\system32\\kernel32.dll"));

    classlib::TStringList p;
    SplitProxies(L"http=a:80;https=b:81", p);
    EXPECT_EQ(p.CommaText(), L"http=a:80,https=b:81");
    SplitProxies(L"proxy:8080", p);
    EXPECT_EQ(p.CommaText(), L"0=proxy:8080");
    SplitProxies(L"", p);
    EXPECT_EQ(p.Count(), 0);

    // This prefix has neither a proxy nor a dial-up connection.
    std::wstring proxy;
    ASSERT_FALSE(WowRegistry::ReadStringValue(HKEY_CURRENT_USER, kInternetSettingsKey, L"ProxyServer", ReadAccess(),
                                              proxy) && !proxy.empty());
    EXPECT_EQ(CountRasConnections(), 0u);
    EXPECT_EQ(GetConnectionType(), 0u);
    TInternet net;
    net.Refresh();
    EXPECT_EQ(net.ConnectionType, 0u);
    EXPECT_EQ(net.Proxies.Count(), 0);
}

TEST(OsInternet, DialUpLibraryIsNamedByItsFullSystemPath) {
    wchar_t sys[MAX_PATH] = {};
    GetSystemDirectoryW(sys, MAX_PATH);
    EXPECT_TRUE(classlib::SameText(DialUpLibraryPath(), std::wstring(sys) + L"\\rasapi32.dll"));
    // Loaded only for the count.
    const HMODULE before = GetModuleHandleW(L"rasapi32.dll");
    CountRasConnections();
    if (!before) {
        EXPECT_EQ(GetModuleHandleW(L"rasapi32.dll"), nullptr);
    }
}

TEST(OsNtSpecific, SuiteAndProductTypeMapping) {
    TVersionRecord v;
    v.Major = 5;
    v.ProductType = 3;
    v.SuiteMask = 0x2 | 0x2000 | 0x8000;
    v.ServicePackMajor = 2;
    TNTSpecific nt;
    nt.RefreshFrom(v, L"");
    EXPECT_EQ(nt.ProductType, 3u);
    EXPECT_EQ(nt.SuiteFlags, 0x2 | 0x1000 | 0x4000);
    EXPECT_EQ(nt.ServicePackMajor, 2);
    v.ProductType = 0;
    v.SuiteMask = 0;
    nt.RefreshFrom(v, L"LanmanNT");
    EXPECT_EQ(nt.ProductType, 3u);
    v.Major = 6;
    nt.RefreshFrom(v, L"LanmanNT");
    EXPECT_EQ(nt.ProductType, 0u);
}

// Nothing else in this program reads the machine's processor load, so this is its first sample.
TEST(OsLoad, FirstProcessorLoadSampleIsZero) {
    // Another test of this program (or its pass before) may have taken a sample already.
    uSoftUtils::ForgetCpuLoadSample();
    EXPECT_EQ(uSoftUtils::GetCpuLoad(), 0u);
    Sleep(50);
    EXPECT_LE(uSoftUtils::GetCpuLoad(), 100u);
}

// --- The whole ------------------------------------------------------------------------------

TEST(OperatingSystem, RefreshFillsFoldersEnvironmentAndLocale) {
    TOperatingSystem os;
    os.Refresh();
    EXPECT_GE(os.MajorVersion, 5u);
    EXPECT_FALSE(os.ProductName.empty());
    wchar_t appData[MAX_PATH + 1] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(os.Folders.Values(L"AppData"), appData);
    EXPECT_EQ(os.Folders.Names(0), L"CommonFiles");
    EXPECT_EQ(os.Folders.Names(os.Folders.Count() - 1), L"Templates");
    EXPECT_GE(os.Folders.IndexOfName(L"Windows"), 0);
    EXPECT_GE(os.Environment.IndexOfName(L"PATH"), 0);
    EXPECT_FALSE(os.LocaleInfo.EnglishLanguage.empty());
    EXPECT_FALSE(os.LocaleInfo.DecimalSeparator.empty());
    EXPECT_FALSE(os.LocaleInfo.ShortDateFormat.empty());
    EXPECT_FALSE(os.LocaleInfo.NegativeCurrencyFormat.empty());
    EXPECT_EQ(os.LanguageId.size(), 5u);
    EXPECT_EQ(os.LanguageId[0], L'$');
    EXPECT_TRUE(os.ProductKey.empty());
    EXPECT_EQ(NegativeCurrencyText(8, L"EUR"), L"-1.1 EUR");
    EXPECT_EQ(NegativeCurrencyText(10, L"$"), L"");
}

}  // namespace
