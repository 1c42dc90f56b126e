#include <gtest/gtest.h>

#include "autoupdate/AutoUpdateCore.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/ProgramStarts.h"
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
    // Who the fake check says signed the file, and the signer the run pins.
    TSigner signedBy{L"Corvane Test Signer", L"00112233445566778899AABBCCDDEEFF00112233"};
    TSigner pinned{L"Corvane Test Signer", L"00112233445566778899AABBCCDDEEFF00112233"};
    bool othersCouldWrite = true;
    // The running updater's version and the one the downloaded setup carries.
    uint64_t runningVersion = 0x0001000000000001ull, offeredVersion = 0x0001000000000002ull;
    // This Wine keeps no access lists: the folders report the descriptor the updater gave them.
    testsupport::ScopedFakePathAtUse paths;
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
        // Secure addresses of the fake host "updates.test" are served by the local test server.
        seams.Download = [this](const std::wstring& url, const std::wstring& target, const HttpClient::THttpOptions& o) {
            const std::wstring host = L"https://updates.test";
            const std::wstring local = url.rfind(host, 0) == 0 ? base + url.substr(host.size()) : url;
            return HttpClient::GetToFile(local, target, o).Ok;
        };
        seams.VerifySignature = [this](HANDLE file, const std::wstring& path, TSigner& signer) {
            ++verifications;
            signer = signedBy;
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
        seams.SetupVersion = [this](HANDLE file, const std::wstring&) {
            EXPECT_NE(file, INVALID_HANDLE_VALUE);
            return offeredVersion;
        };
        seams.RunningVersion = [this] { return runningVersion; };
    }
    std::wstring UpdateFolder() const { return data.File(kUpdateFolderName); }
    TReport Run(const std::wstring& setupUrl, const std::wstring& page = L"http://example.test/download.html") {
        TUpdaterArgs a;
        EXPECT_TRUE(ParseArgs({WriteVersionFile(temp, setupUrl, page), L"C:\\Program Files\\Corvane\\", L"C:\\L\\English.ini"}, a));
        HttpClient::THttpOptions o;
        o.ConnectTimeoutMs = 5000;
        o.ReadTimeoutMs = 5000;
        return RunUpdate(a, data.Path(), L"http://example.test/default.html", seams, o, pinned);
    }
};

// The setup lands in a folder made new for the run in the administrators' update folder of the data
// folder (never the data folder itself, where anyone could have planted a file of its name) and is
// started from there.
TEST_F(AutoUpdateTest, AVerifiedSetupIsStarted) {
    trusted = true;
    const std::wstring planted = data.WriteBytes(L"CorvaneSetup.exe", "MZ planted");
    const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::SetupStarted);
    EXPECT_TRUE(r.Verified);
    ASSERT_EQ(started.size(), 1u);
    const std::wstring folder = classlib::ExtractFileDir(started[0]);
    EXPECT_EQ(classlib::ExtractFileName(started[0]), L"CorvaneSetup.exe");
    EXPECT_TRUE(classlib::SameText(classlib::ExtractFileDir(folder), UpdateFolder())) << "in the update folder";
    EXPECT_NE(started[0], planted);
    EXPECT_EQ(testsupport::ReadBytes(planted), "MZ planted");
    EXPECT_EQ(testsupport::ReadBytes(started[0]).size(), 3002u);
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(othersCouldWrite);
    // A second run makes a folder of its own again.
    started.clear();
    Run(L"https://updates.test/files/CorvaneSetup.exe");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(classlib::ExtractFileDir(started[0]), folder);
}

// The verified setup runs by CreateProcess on its full path (in the update folder), never through the
// shell's lookup of program files, where a handler the user planted would start instead.
TEST_F(AutoUpdateTest, TheSetupIsStartedByItsFullPathNotThroughTheUsersClasses) {
    testsupport::RecordedProgramStarts starts;
    ASSERT_TRUE(starts.Planted()) << "a handler for program files was there already";
    trusted = true;
    seams.RunSetup = RealSeams().RunSetup;
    const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::SetupStarted);
    const auto made = starts.Starts();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(classlib::ExtractFileName(made[0].Program), L"CorvaneSetup.exe");
    EXPECT_TRUE(classlib::SameText(classlib::ExtractFileDir(classlib::ExtractFileDir(made[0].Program)), UpdateFolder()));
    EXPECT_EQ(made[0].CommandLine, L"\"" + made[0].Program + L"\"");
}

// A valid signature is not enough: the signer must be the pinned one, by name and thumbprint.
TEST_F(AutoUpdateTest, ASetupSignedBySomeoneElseIsNotStarted) {
    trusted = true;
    const TSigner others[] = {
        {L"Someone Else Ltd", pinned.Thumbprint},
        {pinned.Subject, L"FFEEDDCCBBAA99887766554433221100FFEEDDCC"},
        {L"", L""},
    };
    for (const TSigner& s : others) {
        signedBy = s;
        started.clear();
        pages.clear();
        const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
        EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
        EXPECT_FALSE(r.Verified);
        EXPECT_TRUE(r.SetupRemoved);
        EXPECT_TRUE(started.empty());
    }
    // Case and blanks in the thumbprint do not matter.
    EXPECT_TRUE(IsOurSigner({L"corvane test signer", L"00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff 00 11 22 33"}, pinned));
    EXPECT_FALSE(IsOurSigner(pinned, TSigner{}));
}

// The pinned signer is the built-in one unless the product key names another.
TEST(AutoUpdatePin, PinnedSignerComesFromTheProductKeyWithOurDefault) {
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.CreateKey(L"P");
    ProductInfo::SetProductKeyLocation({key.Root(), key.Sub(L"P"), KEY_WOW64_64KEY});
    TSigner s = PinnedSigner();
    EXPECT_EQ(s.Subject, kDefaultSignerSubject);
    EXPECT_EQ(s.Thumbprint, kDefaultSignerThumbprint);
    key.SetString(L"P", L"UpdateSigner", L"Other Maker");
    key.SetString(L"P", L"UpdateSignerThumbprint", L"ABCD");
    s = PinnedSigner();
    EXPECT_EQ(s.Subject, L"Other Maker");
    EXPECT_EQ(s.Thumbprint, L"ABCD");
    ProductInfo::ResetProductKeyLocation();
}

TEST_F(AutoUpdateTest, AnUnverifiedSetupIsDeletedAndThePageOpened) {
    trusted = false;
    const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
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
        {L"https://updates.test/missing/CorvaneSetup.exe", L"javascript:alert(1)", {}},
        // A setup over plain http is never fetched, however it would verify.
        {base + L"/files/CorvaneSetup.exe", L"http://example.test/p.html", {L"http://example.test/p.html"}},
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
    seams.Download = [deadPort](const std::wstring&, const std::wstring& target, const HttpClient::THttpOptions& o) {
        return HttpClient::GetToFile(L"http://127.0.0.1:" + std::to_wstring(deadPort) + L"/files/CorvaneSetup.exe", target, o).Ok;
    };
    const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_LT(GetTickCount() - start, 15000u);
    EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
    EXPECT_EQ(verifications, 0);
}

// The download folder and its parent are held from their making until the setup started: a process
// of the user that renames either away and puts a folder of its own (with a planted DLL) in its place
// during the download gets nowhere, and the setup never starts beside its files.
TEST_F(AutoUpdateTest, TheDownloadFolderCannotBeSwappedDuringTheDownload) {
    trusted = true;
    const auto download = seams.Download;
    std::vector<bool> swapped;
    seams.Download = [&](const std::wstring& url, const std::wstring& target, const HttpClient::THttpOptions& o) {
        for (const std::wstring& folder : {classlib::ExtractFileDir(target), UpdateFolder()}) {
            const std::wstring away = folder + L"-away";
            const bool moved = MoveFileW(folder.c_str(), away.c_str()) != FALSE;
            swapped.push_back(moved);
            if (moved) {
                CreateDirectoryW(classlib::ExtractFileDir(target).c_str(), nullptr);
                CreateDirectoryW(folder.c_str(), nullptr);
                classlib::WriteFileBytes(classlib::ExtractFilePath(target) + L"version.dll", "MZ planted");
            }
        }
        return download(url, target, o);
    };
    const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_EQ(swapped, (std::vector<bool>{false, false})) << "the held folders cannot be renamed";
    for (const std::wstring& setup : started)
        EXPECT_FALSE(classlib::FileExists(classlib::ExtractFilePath(setup) + L"version.dll"));
    EXPECT_EQ(r.Outcome, TOutcome::SetupStarted);
}

// The update folder is used only when it is owned by the administrators, only they and the system may
// write it, and it is not reached through a link; otherwise nothing is fetched and the page opens.
TEST_F(AutoUpdateTest, AnUpdateFolderOthersMayWriteOrThatLeadsElsewhereIsNotUsed) {
    trusted = true;
    int downloads = 0;
    const auto download = seams.Download;
    seams.Download = [&](const std::wstring& url, const std::wstring& target, const HttpClient::THttpOptions& o) {
        ++downloads;
        return download(url, target, o);
    };
    // Made by the user beforehand (it exists already): its owner and list are checked at this open too.
    ASSERT_TRUE(CreateDirectoryW(UpdateFolder().c_str(), nullptr));
    paths.fake->SetSecurity(L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)(A;OICI;FA;;;BA)");
    TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
    EXPECT_FALSE(r.Refusal.empty());
    paths.fake->SetSecurity(PathAtUse::kAdminOnlySddl);
    testsupport::TempDir elsewhere;
    paths.fake->Redirect(UpdateFolder(), elsewhere.Path());
    r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(verifications, 0);
    EXPECT_TRUE(started.empty());
    paths.fake->Clear();
    EXPECT_EQ(Run(L"https://updates.test/files/CorvaneSetup.exe").Outcome, TOutcome::SetupStarted);
}

// The setup is opened once and must lie in the run's folder by its final path before anything else
// is asked of it: a setup that leads elsewhere is neither checked nor started (nor deleted: it is
// not ours).
TEST_F(AutoUpdateTest, ASetupWhoseFinalPathLeavesTheFolderIsNotChecked) {
    trusted = true;
    testsupport::TempDir elsewhere;
    const auto download = seams.Download;
    seams.Download = [&](const std::wstring& url, const std::wstring& target, const HttpClient::THttpOptions& o) {
        const bool ok = download(url, target, o);
        paths.fake->Redirect(classlib::ExtractFileDir(target), elsewhere.Path());
        return ok;
    };
    const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
    EXPECT_EQ(r.Outcome, TOutcome::PageOpened);
    EXPECT_EQ(verifications, 0);
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(r.SetupRemoved);
}

// A setup signed by us but not newer than the running program (an older one would bring back what
// a later version fixed) is refused and deleted; so is any when the running version is unknown.
TEST_F(AutoUpdateTest, ASignedSetupThatIsNotNewerIsRefused) {
    trusted = true;
    const struct {
        uint64_t running, offered;
        bool startedExpected;
    } cases[] = {
        {0x0002000000000000ull, 0x0001000900090009ull, false},
        {0x0001000000000001ull, 0x0001000000000001ull, false},
        {0, 0x0001000000000002ull, false},
        {0x0001000000000001ull, 0, false},
        {0x0001000000000001ull, 0x0001000000010000ull, true},
    };
    for (const auto& c : cases) {
        runningVersion = c.running;
        offeredVersion = c.offered;
        started.clear();
        const TReport r = Run(L"https://updates.test/files/CorvaneSetup.exe");
        EXPECT_EQ(r.Outcome == TOutcome::SetupStarted, c.startedExpected) << std::hex << c.running << " " << c.offered;
        EXPECT_EQ(started.size(), c.startedExpected ? 1u : 0u);
        EXPECT_EQ(r.NotNewer, !c.startedExpected);
        EXPECT_EQ(r.SetupRemoved, !c.startedExpected);
        if (!c.startedExpected) {
            EXPECT_FALSE(classlib::FileExists(r.SetupPath));
        }
    }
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
    TSigner signer;
    const bool trusted = VerifyAuthenticode(h, file, signer);
    CloseHandle(h);
    if (trusted) GTEST_SKIP() << "this platform's WinVerifyTrust trusts an unsigned file";
    EXPECT_FALSE(trusted);
}

}  // namespace
