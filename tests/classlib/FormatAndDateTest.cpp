// The safe formatter for translated texts, the date-time type and the OS facts seam.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "classlib/DateUtils.h"
#include "classlib/OsFacts.h"
#include "classlib/SafeFormat.h"

using namespace classlib;

TEST(SafeFormat, UsesTheTranslationOnlyWhenItFits)
{
    const std::wstring english = L"Removed %d items from %s";
    struct Case { const wchar_t* translated; const wchar_t* expected; };
    const Case cases[] = {
        {L"%s: %d entfernt", nullptr},                    // kinds swapped against the arguments
        {L"%d Eintr\u00e4ge aus %s entfernt (100%%)", L"3 Eintr\u00e4ge aus C:\\x entfernt (100%)"},
        {L"%d entfernt", nullptr},                        // too few placeholders
        {L"%d aus %s %s", nullptr},                       // too many
        {L"%d aus %s %n", nullptr},                       // a printf sequence of another kind
        {L"%d aus %s %", nullptr},                        // a lone percent sign
        {L"", nullptr},                                   // no translation
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.translated)));
        std::wstring want = c.expected ? c.expected : L"Removed 3 items from C:\\x";
        EXPECT_EQ(SafeFormat(c.translated, english, {3, L"C:\\x"}), want);
    }
    // Arguments are never read as patterns.
    EXPECT_EQ(SafeFormat(L"[%s]", L"%s", {L"%s%d%n"}), L"[%s%d%n]");
    // The default is filled in as well as it goes.
    EXPECT_EQ(SafeFormat(L"", L"%d of %d", {L"x"}), L"x of %d");
}

TEST(DateTime, EncodesAndDecodes)
{
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 29), -1);
    EXPECT_THROW(EncodeDate(2023, 2, 29), std::invalid_argument);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), std::invalid_argument);
    unsigned y, m, d, h, n, s, ms;
    // Just before midnight rounds to the next millisecond boundary without giving hour 24.
    TDateTime almost = EncodeDate(2024, 2, 29) + (86400000.0 - 0.4) / 86400000.0;
    DecodeDate(almost, y, m, d);
    DecodeTime(almost, h, n, s, ms);
    EXPECT_EQ(std::make_tuple(y, m, d, h, n, s, ms), std::make_tuple(2024u, 3u, 1u, 0u, 0u, 0u, 0u));
    // Before the base date the fraction still counts forward: -1.25 is 29 Dec 1899, 06:00.
    DecodeDate(-1.25, y, m, d);
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(std::make_tuple(y, m, d, h), std::make_tuple(1899u, 12u, 29u, 6u));
    SYSTEMTIME st = DateTimeToSystemTime(EncodeDate(2024, 5, 17) + EncodeTime(13, 4, 5, 678));
    EXPECT_EQ(st.wDayOfWeek, 5);  // a Friday
    EXPECT_EQ(st.wMilliseconds, 678);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(st), EncodeDate(2024, 5, 17) + EncodeTime(13, 4, 5, 678));
}

TEST(DateTime, FileTimeMatchesTheSystem)
{
    SYSTEMTIME st{2021, 7, 0, 4, 23, 59, 58, 250};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    TDateTime dt = FileTimeToDateTime(ft);
    EXPECT_EQ(DateTimeToStrInvariant(dt), L"2021-07-04 23:59:58");
    FILETIME back = DateTimeToFileTime(dt);
    EXPECT_EQ(back.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(back.dwHighDateTime, ft.dwHighDateTime);
}

// The plain arithmetic from file time to date-time gives, bit for bit, what the system's conversion
// through a SYSTEMTIME gives, from 1601 to the end of 9999, on both sides of 1899-12-30 (where the
// time of day is subtracted) and with ticks below a millisecond dropped.
TEST(DateTime, FileTimeArithmeticEqualsTheSystemsConversion)
{
    constexpr uint64_t kDay = 864000000000ULL, kYear10000 = 3067671ULL * kDay;
    const uint64_t edges[] = {0, 1, 9999, 10000, kDay - 1, kDay,
                              109204 * kDay, 109205 * kDay - 10000, 109205 * kDay - 1, 109205 * kDay, 109205 * kDay + 1,
                              132000000000000000ULL + 1234567, kYear10000 - 1};
    std::vector<uint64_t> ticks(std::begin(edges), std::end(edges));
    uint64_t x = 88172645463325252ULL;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13; x ^= x >> 7; x ^= x << 17;
        ticks.push_back(x % kYear10000);
    }
    for (uint64_t t : ticks) {
        const FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << t;
        const TDateTime viaSystem = SystemTimeToDateTime(st), direct = FileTimeToDateTime(ft);
        ASSERT_EQ(std::memcmp(&viaSystem, &direct, sizeof direct), 0) << t << ": " << viaSystem << " " << direct;
    }
}

TEST(DateTime, InvariantTextAndEitherFormRead)
{
    TDateTime dt = EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0);
    EXPECT_EQ(DateTimeToStrInvariant(dt), L"2024-01-02 03:04:05");
    EXPECT_EQ(FormatDateTime(L"dd.mm.yy \"at\" hh:nn", dt), L"02.01.24 at 03:04");
    struct Case { const wchar_t* text; bool ok; double value; };
    const Case cases[] = {
        {L"2024-01-02 03:04:05", true, dt},
        {L"2024-01-02T03:04:05.5", true, dt + 0.5 / 86400},
        {L"2024-01-02", true, EncodeDate(2024, 1, 2)},
        {L"45293.25", true, 45293.25},
        {L"45293,25", true, 45293.25},
        {L"2024-02-30", false, 0},
        {L"2024-01-02 25:00", false, 0},
        {L"2024-01-02 03:04:05 junk", false, 0},
        {L"1e300", false, 0},
        {L"yesterday", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        TDateTime v = -1;
        EXPECT_EQ(TryStrToDateTimeInvariant(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-9);
        }
    }
}

TEST(OsFacts, ScopedFactsPoseAndRestore)
{
    bool realWow = OsFacts().IsWow64();
    EXPECT_GE(OsFacts().RealVersion().Major, 5u);
    EXPECT_TRUE(OsFacts().Is64BitWindows());  // the test programs are 64-bit
    {
        ScopedOsFacts xp(5, 1, true);
        EXPECT_EQ(OsFacts().ReportedVersion().Major, 5u);
        EXPECT_EQ(OsFacts().ReportedVersion().Build, 2600u);
        EXPECT_TRUE(OsFacts().IsWow64());
        {
            ScopedOsFacts seven(6, 1, false, false);
            EXPECT_FALSE(OsFacts().Is64BitWindows());
        }
        EXPECT_EQ(OsFacts().ReportedVersion().Minor, 1u);
        EXPECT_TRUE(OsFacts().IsWow64());
    }
    EXPECT_EQ(OsFacts().IsWow64(), realWow);
}
