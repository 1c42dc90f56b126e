// The debug log with its assertion line, dated logs, and the folder, size and path helpers.
#include <gtest/gtest.h>
#include <windows.h>

#include "classlib/SysUtils.h"
#include "public/GlobalFuncs.h"
#include "tests/support/TestSupport.h"

using testsupport::TempDir;

namespace {

// Day of week and milliseconds stay 0, and nothing is range-checked, so the caller has to pass a
// real date.
SYSTEMTIME At(int y, int mo, int d, int h, int mi, int s)
{
    SYSTEMTIME st{};
    st.wYear = WORD(y); st.wMonth = WORD(mo); st.wDay = WORD(d);
    st.wHour = WORD(h); st.wMinute = WORD(mi); st.wSecond = WORD(s);
    return st;
}

// Points the logs at a temporary folder and a fixed clock for one test.
struct LogFixture {
    // The destructor's body runs before the members are destroyed, so the logs are pointed away
    // from this folder while it still exists.
    TempDir dir;
    SYSTEMTIME now = At(2015, 3, 11, 14, 5, 9);
    LogFixture()
    {
        GlobalFuncs::SetLogFolder(dir.Path());
        // The clock reads now at each call, so a test moves time by assigning to it. The lambda
        // holds this fixture's address: the fixture must not be copied or moved, and the
        // destructor has to take the clock away again.
        GlobalFuncs::SetLocalClock([this] { return now; });
    }
    ~LogFixture()
    {
        GlobalFuncs::SetLogFolder(L"");
        GlobalFuncs::SetLocalClock(nullptr);
    }
    std::string Read(const std::wstring& name) const
    {
        std::string bytes;
        classlib::ReadFileBytes(dir.File(name), bytes);
        return bytes;
    }
};

// Builds the expected stamp from the user's own regional settings, so the test does not depend on
// one date format.
std::string LocalDateTime(const SYSTEMTIME& st)
{
    wchar_t date[128] = {}, time[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 128);
    return classlib::WideToAnsi(std::wstring(date) + L" " + time);
}

}  // namespace

TEST(GlobalFuncs, FailedAssertionWritesOneLineAndTheProgramGoesOn)
{
    LogFixture fx;
    bool reachedAfter = false;
    // Has to stay directly above the failing assertion: the log is expected to hold that line's
    // number, which is this one plus 1.
    const int assertLine = __LINE__ + 1;
    KQ_ASSERT(1 + 1 == 3, "widget \"lost\"");
    reachedAfter = true;
    // An assertion that holds must write nothing; the check for exactly one line at the end would
    // catch it.
    KQ_ASSERT(true, "never written");
    EXPECT_TRUE(reachedAfter);

    const std::string log = fx.Read(L"debug.log");
    // The quotes inside the message are expected as they are, without escaping, between the quotes
    // the log adds.
    const std::string head = "[" + LocalDateTime(fx.now) + "] --- Assert Error --- Message: \"widget \"lost\"\", ErrorAddr: ";
    ASSERT_EQ(log.compare(0, head.size(), head), 0) << log;
    const size_t addrEnd = log.find(", LineNumber: ", head.size());
    ASSERT_NE(addrEnd, std::string::npos) << log;
    const std::string addr = log.substr(head.size(), addrEnd - head.size());
    // Two hex digits for each byte of a pointer, padded with zeros: 8 in a 32-bit build, 16 in a
    // 64-bit one.
    EXPECT_EQ(addr.size(), sizeof(void*) * 2);
    EXPECT_EQ(addr.find_first_not_of("0123456789ABCDEF"), std::string::npos) << addr;
    // The address lies in this program's code.
    const uintptr_t a = std::stoull(addr, nullptr, 16);
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    // The module handle is the address where the program is loaded. Its DOS header holds the
    // offset of the NT headers, whose SizeOfImage gives the end of the range the address must lie
    // in.
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    EXPECT_GT(a, base);
    EXPECT_LT(a, base + nt->OptionalHeader.SizeOfImage);

    const std::string tail = ", LineNumber: " + std::to_string(assertLine) + ", FileName: \"" __FILE__ "\"\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // The first line break found must be the last two bytes: in a log of 200 bytes it stands at
    // 198.
    EXPECT_EQ(log.find("\r\n"), log.size() - 2) << "exactly one line";
}

TEST(GlobalFuncs, InitDeletesTheLastRunsDebugLog)
{
    LogFixture fx;
    fx.dir.WriteFile(L"debug.log", 30);
    EXPECT_EQ(GlobalFuncs::DebugLogFile(), fx.dir.File(L"debug.log"));
    GlobalFuncs::InitGlobalFuncs();
    EXPECT_FALSE(classlib::FileExists(fx.dir.File(L"debug.log")));
    EXPECT_TRUE(GlobalFuncs::IsNT);
    GlobalFuncs::InitGlobalFuncs();  // nothing to delete: no harm
}

TEST(GlobalFuncs, DailyLogOneFilePerDay)
{
    LogFixture fx;
    // The time separator comes from the regional settings, with a colon if none can be read. The
    // dashes in the date are fixed, and a separator also follows the seconds.
    wchar_t sepBuf[8] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, sepBuf, 8);
    const std::string sep = classlib::WideToAnsi(sepBuf[0] ? sepBuf : L":");

    fx.now = At(2015, 3, 11, 23, 59, 58);
    GlobalFuncs::WriteDailyLog(L"first");
    GlobalFuncs::WriteDailyLog(L"second");
    // Only three seconds later, but past midnight, so the line belongs in the next day's file.
    fx.now = At(2015, 3, 12, 0, 0, 1);
    GlobalFuncs::WriteDailyLog(L"next day");

    EXPECT_EQ(fx.Read(L"20150311.log"), "2015-03-11 23" + sep + "59" + sep + "58" + sep + " first\r\n" +
                                            "2015-03-11 23" + sep + "59" + sep + "58" + sep + " second\r\n");
    EXPECT_EQ(fx.Read(L"20150312.log"), "2015-03-12 00" + sep + "00" + sep + "01" + sep + " next day\r\n");

    // A path given by the caller replaces the dated file name; the stamp in the line stays the
    // same.
    const std::wstring named = fx.dir.File(L"erase.log");
    GlobalFuncs::WriteDailyLog(L"raw read failed", named);
    EXPECT_EQ(fx.Read(L"erase.log"), "2015-03-12 00" + sep + "00" + sep + "01" + sep + " raw read failed\r\n");
    GlobalFuncs::WriteDailyLog(L"lost", fx.dir.File(L"no\\such\\folder\\x.log"));  // swallowed
}

TEST(GlobalFuncs, IsNetworkPathTable)
{
    // Two backslashes in a row count wherever they stand, so the doubled one inside the drive path
    // is expected to be true as well.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"\\\\server\\share\\f.txt", true}, {L"C:\\data\\f.txt", false}, {L"", false},
        {L"C:\\data\\\\f.txt", true}, {L"\\single", false}};
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(GlobalFuncs::IsNetworkPath(path), expected) << testing::PrintToString(std::wstring(path));
}

TEST(GlobalFuncs, RemoveEmptyFolderAndSizes)
{
    TempDir dir;
    const std::wstring empty = dir.File(L"empty");
    const std::wstring full = dir.File(L"full");
    CreateDirectoryW(empty.c_str(), nullptr);
    CreateDirectoryW(full.c_str(), nullptr);
    dir.WriteFile(L"full\\x.bin", 5000);
    EXPECT_TRUE(GlobalFuncs::RemoveEmptyFolder(empty));
    EXPECT_FALSE(classlib::DirectoryExists(empty));
    EXPECT_FALSE(GlobalFuncs::RemoveEmptyFolder(full));
    EXPECT_TRUE(classlib::DirectoryExists(full));
    EXPECT_FALSE(GlobalFuncs::RemoveEmptyFolder(dir.File(L"missing")));

    EXPECT_EQ(GlobalFuncs::GetFileSizeByFind(dir.File(L"full\\x.bin")), 5000);
    // A missing file gives -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(GlobalFuncs::GetFileSizeByFind(dir.File(L"full\\none.bin")), -1);
}

TEST(GlobalFuncs, QueryProcessIo)
{
    GlobalFuncs::TIoCounters c;
    // Filled with a pattern first, so a call that returns true without writing the counters is
    // noticed; zeros could pass for a real count.
    memset(&c, 0xAB, sizeof(c));
    EXPECT_TRUE(GlobalFuncs::QueryProcessIo(GetCurrentProcess(), c));
    EXPECT_NE(c.ReadOperationCount, 0xABABABABABABABABull);
}
