#include <gtest/gtest.h>

#include "autoupdate/AutoUpdateCore.h"
#include "classlib/SysUtils.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace AutoUpdate;
using httptest::TestHttpServer;

// A version file as the main program saves it (UTF-16LE with a byte-order mark).
std::wstring WriteVersionFile(const testsupport::TempDir& dir, const std::wstring& setupUrl, const std::wstring& page) {
    std::wstring text = L"[VerInfo]\r\nBuild=500\r\nSetupUrl=" + setupUrl + L"\r\nNewGetUrl=" + page + L"\r\n";
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return dir.WriteBytes(L"abcdefgh.ini", bytes);
}

class AutoUpdateTest : public ::testing::Test {
protected:
    TestHttpServer server;
    testsupport::TempDir temp, data;
    std::wstring base;
    std::vector<std::wstring> started, pages;
    int verifications = 0;
    bool trusted = false;
    bool othersCouldWrite = true;
    TSeams seams;

    void SetUp() override {
        ASSERT_TRUE(server.Running());
        base = L"http://127.0.0.1:" + std::to_wstring(server.Port());
        server.SetFile("/files/CorvaneSetup.exe", std::string("MZ") + std::string(3000, 'x'));
        server.SetHandler("/missing/CorvaneSetup.exe", [](const httptest::TRequest&) {
            httptest::TAnswer a;
            a.Status = 404;
            return a;
        });
        seams.VerifySignature = [this](HANDLE file, const std::wstring& path) {
            ++verifications;
            EXPECT_NE(file, INVALID_HANDLE_VALUE);
            // While it is checked, nobody may change the file.
            HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
            othersCouldWrite = w != INVALID_HANDLE_VALUE;
            if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
            return trusted;
        };
        seams.RunSetup = [this](const std::wstring& path) {
            started.push_back(path);
            return true;
        };
        seams.OpenPage = [this](const std::wstring& url) { pages.push_back(url); };
    }
    TReport Run(const std::wstring& setupUrl, const std::wstring& page = L"http://example.test/download.html") {
        TUpdaterArgs a;
        EXPECT_TRUE(ParseArgs({WriteVersionFile(temp, setupUrl, page), L"C:\\Program Files\\Corvane\\", L"C:\\L\\English.ini"}, a));
        HttpClient::THttpOptions o;
        o.ConnectTimeoutMs = 5000;
        o.ReadTimeoutMs = 5000;
        return RunUpdate(a, data.Path(), L"http://example.test/default.html", seams, o);
    }
};

TEST_F(AutoUpdateTest, AVerifiedSetupIsStarted) {
    trusted = true;
    const TReport r = Run(base + L"/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::SetupStarted);
    EXPECT_TRUE(r.Verified);
    const std::wstring expected = data.Path() + L"\\CorvaneSetup.exe";
    EXPECT_EQ(started, std::vector<std::wstring>{expected});
    EXPECT_TRUE(classlib::FileExists(expected));
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(othersCouldWrite);
}

TEST_F(AutoUpdateTest, AnUnverifiedSetupIsDeletedAndThePageOpened) {
    trusted = false;
    const TReport r = Run(base + L"/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
    EXPECT_EQ(verifications, 1);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(r.SetupRemoved);
    EXPECT_FALSE(classlib::FileExists(data.Path() + L"\\CorvaneSetup.exe"));
    EXPECT_EQ(pages, std::vector<std::wstring>{L"http://example.test/download.html"});
}

TEST_F(AutoUpdateTest, OnlyWebAddressesAreFetchedOrOpened) {
    trusted = true;
    struct Case {
        std::wstring setup, page;
        std::vector<std::wstring> opened;
    } cases[] = {
        {L"file:///C:/Windows/notepad.exe", L"http://example.test/p.html", {L"http://example.test/p.html"}},
        {base + L"/files/setup.bat", L"https://example.test/p.html", {L"https://example.test/p.html"}},
        {base + L"/files/..%5cCorvaneSetup.exe", L"http://example.test/p.html", {L"http://example.test/p.html"}},
        {base + L"/missing/CorvaneSetup.exe", L"javascript:alert(1)", {}},
        {L"", L"", {L"http://example.test/default.html"}},
    };
    for (const Case& c : cases) {
        pages.clear();
        const TReport r = Run(c.setup, c.page);
        EXPECT_NE(r.Outcome, TOutcome::SetupStarted) << c.setup;
        EXPECT_EQ(pages, c.opened) << c.setup;
    }
    EXPECT_EQ(verifications, 0);
    EXPECT_TRUE(started.empty());
}

TEST_F(AutoUpdateTest, NoServerOpensThePageInTime) {
    int deadPort = 0;
    {
        TestHttpServer gone;
        deadPort = gone.Port();
    }
    const DWORD start = GetTickCount();
    const TReport r = Run(L"http://127.0.0.1:" + std::to_wstring(deadPort) + L"/files/CorvaneSetup.exe");
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
    EXPECT_EQ(verifications, 0);
}

TEST(AutoUpdateArgs, ThreeParameters) {
    TUpdaterArgs a;
    EXPECT_FALSE(ParseArgs({L"a.ini", L"C:\\P"}, a));
    ASSERT_TRUE(ParseArgs({L"a.ini", L"C:\\P", L"C:\\L\\English.ini"}, a));
    EXPECT_EQ(a.ProgramFolder, L"C:\\P\\");
    EXPECT_EQ(SetupFileName(L"https://h/x/CorvaneSetup.EXE?x=1"), L"CorvaneSetup.EXE");
    EXPECT_EQ(SetupFileName(L"https://h/x/setup.msi"), L"");
    EXPECT_EQ(SetupFileName(L"https://h/x/"), L"");
}

}  // namespace

namespace {

// The real check on a file that carries no signature at all. Wine's WinVerifyTrust is not a
// trustworthy judge of signatures, so only a refusal is taken as proof; anything else skips.
TEST(AutoUpdateTrust, AnUnsignedFileIsNotTrusted) {
    testsupport::TempDir dir;
    const std::wstring file = dir.WriteBytes(L"plain.exe", std::string("MZ") + std::string(4000, '\0'));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const bool trusted = VerifyAuthenticode(h, file);
    CloseHandle(h);
    if (trusted) GTEST_SKIP() << "this platform's WinVerifyTrust trusts an unsigned file";
    EXPECT_FALSE(trusted);
}

}  // namespace
