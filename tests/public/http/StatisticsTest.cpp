#include <gtest/gtest.h>

#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/ProductInfo.h"
#include "public/uStatThread.h"
#include "public/uUserActionTJ.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using httptest::TestHttpServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Points the product key, and with it the statistics host and paths, at a test key.
class StatisticsTest : public ::testing::Test {
protected:
    TestHttpServer server;
    testsupport::TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
    DWORD tick = 1000;
    void SetUp() override {
        ASSERT_TRUE(server.Running());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = KEY_WOW64_32KEY;
        ProductInfo::SetProductKeyLocation(loc);
        key.SetString(L"", L"StatsHost", L"http://127.0.0.1:" + std::to_wstring(server.Port()));
        uUserActionTJ::ResetUsageStats();
        uUserActionTJ::SetUsageTickSource([this] { return tick; });
    }
    void TearDown() override {
        uUserActionTJ::SetUsageTickSource(nullptr);
        uUserActionTJ::ResetUsageStats();
        ProductInfo::ResetProductKeyLocation();
    }
};

TEST_F(StatisticsTest, UsagePostCarriesTheFieldsInOrder) {
    tick = 0xFFFFF000u;   // the tick counter wraps during the run
    uUserActionTJ::BeginUsageStats(L"4.1.0.7", L"2", L"{11111111-2222-3333-4444-555555555555}");
    for (int a : {3, 3, 12}) uUserActionTJ::AddUsageAction(a);
    tick = 0xFFFFF000u + 61400;
    ASSERT_TRUE(uUserActionTJ::PostUsageStats());
    ASSERT_EQ(server.RequestCount(), 1u);
    const httptest::TRequest req = server.Requests()[0];
    EXPECT_EQ(req.Method, "POST");
    EXPECT_EQ(req.Target, "/quillomarsh_software_analysis/index.php?to=add_action");
    // The declared type keeps its trailing blank; WinINet trims header values, and HTTP ignores it.
    const std::string type = req.Headers.at("content-type");
    EXPECT_EQ(type.substr(0, type.find_last_not_of(' ') + 1), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.Headers.at("referer"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)");
    EXPECT_NE(req.Body.find("actions=3%2C3%2C12&"), std::string::npos);   // parameters are encoded
    RTL_OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    using Fn = LONG(WINAPI*)(PRTL_OSVERSIONINFOEXW);
    reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlGetVersion")))(&v);
    const std::string system = std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
                               std::to_string(v.dwBuildNumber);
    const Fields expected = {{"actions", "3,3,12"}, {"version", "4.1.0.7"}, {"system", system},
                             {"product_id", "2"},   {"guid", "{11111111-2222-3333-4444-555555555555}"},
                             {"duration", "61"}};
    EXPECT_EQ(httptest::DecodeForm(req.Body), expected);
}

TEST_F(StatisticsTest, NothingIsSentWithoutActions) {
    uUserActionTJ::BeginUsageStats(L"4.1.0.7", L"2", L"{11111111-2222-3333-4444-555555555555}");
    EXPECT_FALSE(uUserActionTJ::PostUsageStats());
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(StatisticsTest, PathsAreSettingsOfTheProductKey) {
    key.SetString(L"", L"UsageStatsPath", L"/usage/add.php?k=1");
    key.SetString(L"", L"InstallStatsPath", L"//elsewhere.example/steal");   // would name another host: ignored
    EXPECT_EQ(uStatThread::StatsUrl(uStatThread::TStatsEndpoint::Usage),
              L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/usage/add.php?k=1");
    EXPECT_EQ(uStatThread::StatsPath(uStatThread::TStatsEndpoint::Install),
              L"/install_statistics/index.php?p=install_statistics");
    uUserActionTJ::AddUsageAction(5);
    ASSERT_TRUE(uUserActionTJ::PostUsageStats());
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].Target, "/usage/add.php?k=1");
}

TEST_F(StatisticsTest, InstallPostFromItsThread) {
    auto* thread = new uStatThread::TSetupPostThread(7, L"4.1.0.7", L"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    EXPECT_TRUE(thread->FreeOnTerminate);
    thread->FreeOnTerminate = false;   // kept to read its result
    thread->Start();
    thread->WaitFor();
    EXPECT_FALSE(thread->Failed);
    delete thread;
    ASSERT_EQ(server.RequestCount(), 1u);
    const httptest::TRequest req = server.Requests()[0];
    EXPECT_EQ(req.Target, "/install_statistics/index.php?p=install_statistics");
    const Fields expected = {{"product_ver", "4.1.0.7"}, {"product_id", "7"},
                             {"gu_id", "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"}};
    EXPECT_EQ(httptest::DecodeForm(req.Body), expected);
}

TEST_F(StatisticsTest, AServerThatNeverAnswersDoesNotHangThePost) {
    key.SetString(L"", L"UsageStatsPath", L"/hang");
    uUserActionTJ::AddUsageAction(1);
    const DWORD start = GetTickCount();
    EXPECT_FALSE(uUserActionTJ::PostUsageStats());
    EXPECT_LT(GetTickCount() - start, 20000u) << "the post waited far beyond its 5 s time-out";
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(InstallGuid, StoredIdentifierOrANewOneEachCall) {
    struct Case { const wchar_t* stored; const wchar_t* expected; };
    const Case cases[] = {
        {L"{7befab15-0000-4361-80e1-3b61c9e06392}", L"{7BEFAB15-0000-4361-80E1-3B61C9E06392}"},
        {L"not a guid", nullptr},
        {L"{7BEFAB15-0000-4361-80E1-3B61C9E0639}", nullptr},   // one digit short
        {nullptr, nullptr},                                      // no value at all
    };
    for (const Case& c : cases) {
        testsupport::TestRegKey key;
        if (c.stored) key.SetString(L"", uStatThread::kInstallGuidValue, c.stored);
        const std::wstring a = uStatThread::GetInstallGuidFrom(key.Root(), key.Path());
        const std::wstring b = uStatThread::GetInstallGuidFrom(key.Root(), key.Path());
        EXPECT_TRUE(uStatThread::IsGuidText(a)) << classlib::WideToUtf8(a);
        if (c.expected) {
            EXPECT_EQ(a, c.expected);
            EXPECT_EQ(b, c.expected);
        } else {
            EXPECT_NE(a, b);
            EXPECT_EQ(a, classlib::UpperCase(a));
        }
    }
    EXPECT_TRUE(uStatThread::IsGuidText(uStatThread::GetInstallGuid()));
}

}  // namespace
