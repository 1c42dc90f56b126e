/*
 * Tests the online checks on three levels: decision rules called directly with tables of inputs,
 * whole checks run against a local HTTP server, and the two dialogs shown and clicked in a test
 * window. The fixture writes the local server's address into a scratch product key and replaces
 * the outward effects (dialog, updater start, page opening, closing, skin change) by hooks that
 * record into its members. A check runs in the background, so a test starts it, pumps messages
 * until the done counter rises, and only then reads what was recorded. Served build numbers are
 * compared with 433, the build the test host reports.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/online/OnlineChecks.h"
#include "app/online/uCheckUpdate.h"
#include "app/online/uNewVer.h"
#include "app/dialogs/uTheme.h"
#include "classlib/IniFiles.h"
#include "classlib/PngImage.h"
#include "classlib/SysUtils.h"
#include "public/PathAtUse.h"
#include "public/ProductInfo.h"
#include "public/PublicFuns.h"
#include "public/uStatThread.h"
#include "public/uUserActionTJ.h"
#include "public/WorkFolder.h"
#include "tests/support/InputDriver.h"
#include "tests/Controls/Kelm/KelmTestKit.h"
#include "tests/app/TestPageHost.h"
#include "tests/app/TestPageWindow.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace uCheckUpdate;
using httptest::TestHttpServer;
using Fields = std::vector<std::pair<std::string, std::string>>;

// --- Rules without the network -------------------------------------------------------------------

TEST(UpdateRules, ScheduleByUpdateMode) {
    // Times are counted in days, so one minute is 1/1440. The cases sit on the limits: in mode 1 a
    // check 6 days old is not yet due and one minute later it is, and mode 2 does the same at 29
    // days. Mode 0 is due even after 0 days, while 3 and the unknown -1 are not due even after
    // 400.
    const double minute = 1.0 / 1440;
    struct Case {
        int mode;
        double daysAgo;
        bool due;
    } cases[] = {
        {0, 0, true},          {0, 100, true},           {1, 6, false},        {1, 6 + minute, true},
        {1, 2, false},         {2, 29, false},           {2, 29 + minute, true}, {2, 10, false},
        {3, 400, false},       {-1, 400, false},
    };
    // Half a day is exact in binary, so now - 6 gives exactly 45994.5 and the cases on the limit
    // do not depend on rounding.
    const double now = 46000.5;
    for (const Case& c : cases)
        EXPECT_EQ(IsCheckDue(c.mode, now - c.daysAgo, now), c.due) << "mode " << c.mode << " days " << c.daysAgo;
}

TEST(UpdateRules, WhatTheResultShows) {
    struct Case {
        // The build the server names and the build the user chose to ignore, where 0 means none.
        int found, ignore;
        bool manual;
        TUpdateAction action;
    } cases[] = {
        {433, 0, true, TUpdateAction::ReportNoUpdate},   {433, 0, false, TUpdateAction::OfferFeature},
        {400, 0, true, TUpdateAction::ReportNoUpdate},   {500, 500, false, TUpdateAction::Nothing},
        {500, 500, true, TUpdateAction::ShowNewVersion}, {501, 500, false, TUpdateAction::ShowNewVersion},
        {500, 0, false, TUpdateAction::ShowNewVersion},
    };
    // The running build is 433. Finding 433 or 400 is reported only to a user who asked; the
    // automatic check goes on to the featured skin instead. An ignored 500 silences the automatic
    // check alone: asking by hand still shows it, and so does finding 501.
    for (const Case& c : cases)
        EXPECT_EQ(DecideUpdateAction(c.found, 433, c.ignore, c.manual), c.action) << c.found << " " << c.manual;
}

TEST(UpdateRules, VersionTextWithPrefixIsRead) {
    // A byte-order mark and an HTML prefix before the first section.
    const std::string body = "\xEF\xBB\xBF<html><!-- x -->[VerInfo]\r\nBuild=500\r\nNewGetUrl=http://example.test/get\r\n"
                             "[NewInfo]\r\n1. Faster scans\r\n2. Caf\xC3\xA9 fixes=yes\r\n\r\n"
                             "[Feature]\r\nID=f7\r\nSkinURL=http://example.test/s/Blue.vskn\r\nPrview=http://example.test/p.png\r\n";
    // Decoding comes first because the section search works on wide text. What stands before the
    // first bracket is dropped, so the text must then start with the nine characters of [VerInfo].
    const std::wstring text = StripBeforeSection(DecodeVersionBody(body));
    ASSERT_EQ(text.substr(0, 9), L"[VerInfo]");
    TUpdateResult r;
    // Starts from the running build, as the reader overwrites only what it can read: here 433 must
    // become 500.
    r.Build = 433;
    ReadVersionText(text, r);
    EXPECT_EQ(r.Build, 500);
    EXPECT_EQ(r.NewGetUrl, L"http://example.test/get");
    // The lines of this section are free text, not keys. A line with an equals sign keeps just the
    // part before it, so "2. Café fixes=yes" loses "=yes", and the blank line after it adds no
    // entry. The bytes C3 A9 must arrive as one é.
    EXPECT_EQ(r.NewInfo, (std::vector<std::wstring>{L"1. Faster scans", L"2. Caf\u00e9 fixes"}));
    EXPECT_EQ(r.Feature.ID, L"f7");
    EXPECT_EQ(r.Feature.SkinURL, L"http://example.test/s/Blue.vskn");
    EXPECT_EQ(r.Feature.Prview, L"http://example.test/p.png");
}

TEST(UpdateRules, BlankOrSectionlessAnswersGiveNothing) {
    // Text without a section gives an empty string, whether it is blank or a page of HTML, so a
    // caller can tell a foreign answer from a version file.
    EXPECT_EQ(StripBeforeSection(L"  \r\n "), L"");
    EXPECT_EQ(StripBeforeSection(L"<html>no sections</html>"), L"");
    // Not UTF-8: read in the ANSI code page instead of giving up.
    EXPECT_EQ(DecodeVersionBody(std::string("[VerInfo]\nBuild=7\xFF")).substr(0, 9), L"[VerInfo]");
    TUpdateResult r;
    r.Build = 433;
    ReadVersionText(L"[VerInfo]\nBuild=abc\n", r);
    // "abc" is no number, so the build set beforehand stays. An unreadable build therefore looks
    // like the running one and not like 0 or a new version.
    EXPECT_EQ(r.Build, 433);
}

TEST(UpdateRules, UpdaterParametersAreQuotedOrRefused) {
    EXPECT_EQ(UpdaterParameters(L"C:\\T\\abcdefgh.ini", L"C:\\Program Files\\Corvane\\", L"C:\\L\\English.ini"),
              L"\"C:\\T\\abcdefgh.ini\" \"C:\\Program Files\\Corvane\\\\\" \"C:\\L\\English.ini\"");
    // A quote or a line break inside a path cannot be passed on faithfully, so the whole parameter
    // string comes back empty instead of being repaired.
    EXPECT_EQ(UpdaterParameters(L"C:\\T\\a\".ini", L"C:\\P\\", L"x"), L"");
    EXPECT_EQ(UpdaterParameters(L"C:\\T\\a.ini", L"C:\\P\\\n", L"x"), L"");
}

TEST(UpdateRules, FileNamesFromAddresses) {
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    } cases[] = {
        {L"http://h/skins/Blue.vskn", L"Blue.vskn"}, {L"http://h/skins/Blue.vskn?x=1#y", L"Blue.vskn"},
        {L"http://h/skins/", L""},                   {L"http://h/..", L""},
        {L"http://h/a/..%5c..%5cevil.exe", L""},      {L"http://h/c:evil", L""},
        {L"http://h/a\\b.vskn", L""},                 {L"http://h/name. ", L""},
        // Device names, with any extension and in any case, are no file names.
        {L"http://h/p/COM1.png", L""},                {L"http://h/p/com1.vskn", L""},
        {L"http://h/p/LPT9 .png", L""},               {L"http://h/p/nul", L""},
        {L"http://h/p/CONOUT$.vskn", L""},            {L"http://h/p/Aux.tar.png", L""},
        {L"http://h/p/COM10.png", L"COM10.png"},      {L"http://h/p/console.png", L"console.png"},
    };
    // The name is later joined to a folder, so it must be one plain file name. Query and fragment
    // are cut off: Blue.vskn?x=1#y gives Blue.vskn. Backslashes, also written as %5c, a colon,
    // "..", and a trailing dot or space, which Windows drops from names, give an empty result.
    // COM10 and console pass because they only begin like device names.
    for (const Case& c : cases) EXPECT_EQ(UrlFileName(c.url), c.name) << c.url;
}

// The offered skin is fetched only as a skin package and only when no file of its name lies in the
// themes folder: an installed file is never replaced.
TEST(UpdateRules, FeatureIsOnlyANewSkinPackage) {
    testsupport::TempDir dir;
    // The program folder is passed with its closing backslash, since "themes" is joined directly
    // to it.
    const std::wstring prog = dir.Path() + L"\\";
    CreateDirectoryW(dir.File(L"themes").c_str(), nullptr);
    // Green.vskn is taken, and the table asks for it in both spellings because Windows compares
    // file names without regard to case. The extension is compared the same way, so a new
    // Blue.VSKN is accepted.
    dir.WriteBytes(L"themes\\Green.vskn", "installed");
    dir.WriteBytes(L"themes\\tool.exe", "MZ");
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
    } cases[] = {
        {L"http://h/s/Blue.vskn", L"Blue.vskn"}, {L"http://h/s/Blue.VSKN", L"Blue.VSKN"},
        {L"http://h/s/Green.vskn", L""},         {L"http://h/s/green.vskn", L""},
        {L"http://h/s/tool.exe", L""},           {L"http://h/s/Blue.exe", L""},
        {L"http://h/s/Blue.png", L""},           {L"http://h/s/Blue", L""},
    };
    for (const Case& c : cases) {
        TFeatureInfo f;
        // The ID is the same for the whole table, so the results differ through the file name in
        // the address alone.
        f.ID = L"f1";
        f.SkinURL = c.url;
        EXPECT_EQ(FeatureToFetch(f, L"f0", L"", prog), c.name) << c.url;
    }
}

TEST(UpdateRules, InstallStatisticsDecision) {
    // Due on a first run even if the recorded version matches, and otherwise when the recorded
    // version is empty or differs from the current one.
    EXPECT_TRUE(OnlineChecks::InstallStatisticsDue(true, L"2.13.433", L"2.13.433"));
    EXPECT_TRUE(OnlineChecks::InstallStatisticsDue(false, L"", L"2.13.433"));
    EXPECT_TRUE(OnlineChecks::InstallStatisticsDue(false, L"2.13.400", L"2.13.433"));
    EXPECT_FALSE(OnlineChecks::InstallStatisticsDue(false, L"2.13.433", L"2.13.433"));
}

TEST(UpdateRules, UninstallEntryIsCorrectedNeverCreated) {
    // A scratch key stands in for the machine's root, so the test never touches the real uninstall
    // list. The 64-bit view is used for creating and opening alike, and the Wow6432Node path is
    // spelled out by hand.
    testsupport::TestRegKey key(HKEY_CURRENT_USER, KEY_WOW64_64KEY);
    const std::wstring entry = L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane Helmstrand Solen_is1";
    HKEY root = nullptr;
    // SOFTWARE exists but holds no uninstall entry, so the first call fails for want of the entry
    // and not of its parent.
    key.CreateKey(L"SOFTWARE");
    ASSERT_EQ(RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &root), ERROR_SUCCESS);
    // The display version runs the second and third numbers together and leaves out the build: 2,
    // 1, 3, 433 becomes 2.13.
    const MainSettings::TProgramVersion v{2, 1, 3, 433};
    EXPECT_FALSE(OnlineChecks::CorrectUninstallEntry(root, false, v));
    EXPECT_FALSE(key.KeyExists(L"SOFTWARE\\" + entry));   // never created
    // Setting this value makes the entry exist below Wow6432Node, which is where the call with
    // true looks. DisplayVersion is left out on purpose of the check below: correcting an existing
    // entry also adds a value it lacked.
    key.SetString(L"SOFTWARE\\Wow6432Node\\" + entry, L"DisplayName", L"old");
    ASSERT_TRUE(OnlineChecks::CorrectUninstallEntry(root, true, v));
    EXPECT_EQ(PublicFuns::RegReadStringEx(key.Root(), key.Sub(L"SOFTWARE\\Wow6432Node\\" + entry), L"DisplayName"),
              L"Corvane Helmstrand Solen 2.13");
    EXPECT_EQ(PublicFuns::RegReadStringEx(key.Root(), key.Sub(L"SOFTWARE\\Wow6432Node\\" + entry), L"DisplayVersion"),
              L"2.13");
    RegCloseKey(root);
}

// --- Checks against the local server ------------------------------------------------------------

std::string VersionFile(int build, const std::string& feature = {}) {
    // The feature text is put after the [NewInfo] lines, so it has to begin with its own section
    // header; otherwise its lines would count as news lines.
    return "[VerInfo]\r\nBuild=" + std::to_string(build) +
           "\r\nNewGetUrl=http://downloads.example.test/get.html\r\n[NewInfo]\r\nNew registry rules\r\nQuicker start\r\n" +
           feature;
}

// The host and the server the product key points at, and the checks with recording hooks.
class UpdateCheckTest : public ::testing::Test {
protected:
    TestHttpServer server;
    // The view must be the same as the one given in SetUp's key location, or the product code
    // would look for the hosts in another branch than the one the test writes.
    testsupport::TestRegKey key{HKEY_CURRENT_USER, KEY_WOW64_32KEY};
    testsupport::TempDir program, temp, work;
    std::unique_ptr<testsupport::ScopedTempFolder> tempFolder;
    // Wine keeps no access lists: the work folder reads as the administrators' alone through the seam.
    testsupport::ScopedFakePathAtUse paths;
    // The work folder's place is shared by the whole process, so the former one is kept here and
    // put back in TearDown.
    std::wstring savedPlace;
    std::unique_ptr<apptest::TTestPageHost> host;
    // Declared after the host it refers to, so that it is also destroyed before it.
    std::unique_ptr<OnlineChecks::TOnlineChecks> checks;
    std::vector<std::vector<std::wstring>> dialogs;
    // Answers for the coming dialogs, taken from the front, one for each dialog shown. An empty
    // queue means "Not now".
    std::deque<int> answers;
    std::vector<std::pair<std::wstring, std::wstring>> updaterStarts;
    std::vector<std::wstring> pagesOpened, offers;
    // done counts the checks that reported their end, and Check waits for it to rise.
    int closes = 0, skinApplies = 0, done = 0;
    // What the recording hook answers to a skin offer; true means the user applies it.
    bool acceptOffer = true;

    void SetUp() override {
        ASSERT_TRUE(server.Running());
        ProductInfo::TProductKeyLocation loc;
        loc.Root = key.Root();
        loc.Path = key.Path();
        loc.View = KEY_WOW64_32KEY;
        // The location is a setting of the whole process, which is why TearDown resets it.
        ProductInfo::SetProductKeyLocation(loc);
        const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(server.Port());
        // Both the update check and the statistics go to the same local server; a test that wants
        // one of them to fail rewrites just that value.
        key.SetString(L"", L"WebHost", base);
        key.SetString(L"", L"StatsHost", base);
        host = std::make_unique<apptest::TTestPageHost>(program.Path());
        // A check keeps the version file it fetched in the program's work folder (the test's own), never
        // in the temporary folder its starter names (pointed at the test's own, to see that it stays empty).
        tempFolder = std::make_unique<testsupport::ScopedTempFolder>(temp.Path());
        savedPlace = WorkFolder::Place();
        WorkFolder::SetPlace(work.File(L"Work"));
        OnlineChecks::TOnlineChecks::THooks h;
        h.ShowNewVersion = [this](const std::vector<std::wstring>& lines) {
            dialogs.push_back(lines);
            // The cast gives both return statements the type int, which a lambda without a written
            // return type requires.
            if (answers.empty()) return int(kNewVerNotNow);
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
        // Reports a successful start without running anything, so the check goes on as if the
        // updater had taken over.
        h.StartUpdater = [this](const std::wstring& exe, const std::wstring& params) {
            updaterStarts.emplace_back(exe, params);
            return true;
        };
        h.OpenPage = [this](const std::wstring& url) { pagesOpened.push_back(url); };
        h.CloseMainWindow = [this] { ++closes; };
        h.ShowFeatureOffer = [this](const std::wstring& preview) {
            offers.push_back(preview);
            return acceptOffer;
        };
        h.ApplySkin = [this] { ++skinApplies; };
        h.LanguageFile = [] { return std::wstring(L"C:\\Corvane\\Languages\\English.ini"); };
        checks = std::make_unique<OnlineChecks::TOnlineChecks>(*host, std::move(h));
        // Set after construction, as it is a member of the checks and not one of the hooks.
        checks->OnCheckDone = [this] { ++done; };
    }
    void TearDown() override {
        // The checks go first: their hooks write into this fixture and they use the host, the
        // product key and the work folder that are taken apart below.
        checks.reset();
        ProductInfo::ResetProductKeyLocation();
        EXPECT_TRUE(testsupport::NamesIn(temp.Path()).empty()) << "nothing is made in the temporary folder";
        tempFolder.reset();
        WorkFolder::SetPlace(savedPlace);
    }
    // The version files the checks kept.
    std::vector<std::wstring> VersionFiles() const {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((WorkFolder::Place() + L"\\*.ini").c_str(), &fd);
        // Also the answer when the work folder was never created, so both cases give an empty
        // list.
        if (h == INVALID_HANDLE_VALUE) return names;
        do names.push_back(fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return names;
    }
    void Serve(int build, const std::string& feature = {}) {
        server.SetFile("/update/corvanevernew.htm", VersionFile(build, feature));
    }
    // Runs one check to its end.
    void Check(bool manual) {
        // Comparing with the count at the start lets a test run several checks in a row. A failed
        // assertion in this helper leaves only the helper, and the calling test goes on with its
        // next line.
        const int before = done;
        // The start is refused if another automatic check still runs, so a test has to let one
        // finish before it calls this again.
        ASSERT_TRUE(checks->StartUpdateCheck(manual));
        ASSERT_TRUE(kelmtest::PumpUntil([&] { return done > before; }, 30000));
    }
    // Returns a reference, so tests can set the settings as well as read them.
    MainSettings::TMainSettings& S() { return host->MainSettingsValue; }
};

TEST_F(UpdateCheckTest, ManualCheckWithoutNewVersionSaysSo) {
    // The same build as the running one, hence nothing newer.
    Serve(433);
    Check(true);
    ASSERT_EQ(host->Boxes.size(), 1u);
    EXPECT_EQ(host->Boxes[0].Text, L"No effective update found.");
    EXPECT_TRUE(dialogs.empty());
    const auto reqs = server.RequestsTo("/update/corvanevernew.htm");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Headers.at("accept-charset"), "utf-8");
    // The time of the check is recorded even though it found nothing, which is what the schedule
    // counts from.
    EXPECT_GT(S().LastCheckUpdate, 0);
    // A second check works after the first one ended.
    Check(true);
    EXPECT_EQ(host->Boxes.size(), 2u);
}

TEST_F(UpdateCheckTest, NewVersionShowsTheDialogWithItsLines) {
    Serve(500);
    Check(false);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0], (std::vector<std::wstring>{L"New registry rules", L"Quicker start"}));
    EXPECT_TRUE(host->Boxes.empty());
    EXPECT_EQ(S().IgnoreVer, 0);   // Not now changes nothing
}

TEST_F(UpdateCheckTest, IgnorePersistsAndOnlyManualOrNewerBuildsShowAgain) {
    Serve(500);
    answers = {kNewVerIgnore};
    Check(false);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(S().IgnoreVer, 500);
    // Written to config.ini at once.
    classlib::TMemIniFile reread(host->DataFolder() + L"config.ini");
    // Read through a new object from the disk, so a value changed only in memory would not pass.
    EXPECT_EQ(reread.ReadInteger(L"General", L"IgnoreVer", 0), 500);
    // No answer is queued any more. A dialog shown by mistake would be answered "Not now" and
    // would still raise the count.
    Check(false);
    EXPECT_EQ(dialogs.size(), 1u);   // the ignored build, automatic: nothing
    EXPECT_TRUE(host->Boxes.empty());
    // The default "Not now" leaves the ignored build at 500, so the check for 501 below still runs
    // against that setting.
    Check(true);
    EXPECT_EQ(dialogs.size(), 2u);   // asked for: shown again
    Serve(501);
    Check(false);
    EXPECT_EQ(dialogs.size(), 3u);   // a newer build: shown
}

TEST_F(UpdateCheckTest, UpdateNowHandsOverToTheUpdaterAndCloses) {
    Serve(500);
    testsupport::TempDir unused;
    // Only the presence of the file matters, as the start itself goes to the recording hook.
    const std::wstring exe = program.WriteBytes(L"AutoUpdate.exe", "MZ");
    answers = {kNewVerUpdate};
    Check(true);
    ASSERT_EQ(updaterStarts.size(), 1u);
    EXPECT_EQ(updaterStarts[0].first, exe);
    const std::wstring& p = updaterStarts[0].second;
    // "<version file>" "<program folder>\" "<language file>"
    ASSERT_EQ(p.front(), L'"');
    // The first character is the opening quote, so the search starts at 1 and finds the closing
    // one. The path between them is endFirst - 1 characters long.
    const size_t endFirst = p.find(L'"', 1);
    const std::wstring versionFile = p.substr(1, endFirst - 1);
    EXPECT_EQ(classlib::ExtractFileExt(versionFile), L".ini");
    EXPECT_TRUE(PathAtUse::IsSamePlace(classlib::ExtractFileDir(versionFile), WorkFolder::Place()))
        << "the version file lies in the program's work folder";
    ASSERT_TRUE(classlib::FileExists(versionFile));
    // ProgramFolder already ends in a backslash and one more is added here, which gives the
    // doubled backslash before the closing quote that UpdaterParameters produces.
    EXPECT_EQ(p.substr(endFirst), L"\" \"" + host->ProgramFolder() + L"\\\" \"C:\\Corvane\\Languages\\English.ini\"");
    // The saved version file holds what the server sent, readable by the profile reader.
    wchar_t build[16] = {};
    // Read with the Windows profile function instead of the product's own parser, so the file has
    // to be a valid ini file for other programs too.
    GetPrivateProfileStringW(L"VerInfo", L"Build", L"", build, 16, versionFile.c_str());
    EXPECT_STREQ(build, L"500");
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(pagesOpened.empty());
    // Once handed over, the file belongs to the updater. None runs here, so the test removes it.
    DeleteFileW(versionFile.c_str());
}

// The version files saved in the temporary folder, by name.
std::set<std::wstring> SavedVersionFiles() {
    // Searches the work folder. A sorted set makes the lists before and after a check comparable,
    // whatever order the file system returns.
    std::set<std::wstring> names;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW((WorkFolder::Place() + L"\\*.ini").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.insert(fd.cFileName); while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

// Only the updater reads the saved version file: every check that does not hand it over removes it.
TEST_F(UpdateCheckTest, AChecksVersionFileGoesUnlessTheUpdaterTakesIt) {
    // The builds rise from case to case because "Ignore" stores 501; the last case needs a build
    // that this setting does not cover.
    struct Case { int build; bool manual; int answer; };
    const Case cases[] = {
        {433, true, kNewVerNotNow},    // no update: "No effective update found."
        {500, false, kNewVerNotNow},   // Not now
        {501, false, kNewVerIgnore},   // Ignore this version
        {502, true, kNewVerUpdate},    // Update now, but no updater beside the program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        const std::set<std::wstring> before = SavedVersionFiles();
        Serve(c.build);
        // Replaces the queue instead of adding to it: the first case shows no dialog, and its
        // unused answer must not reach the second.
        answers = {c.answer};
        Check(c.manual);
        ASSERT_EQ(server.RequestsTo("/update/corvanevernew.htm").empty(), false);
        EXPECT_TRUE(updaterStarts.empty());
        // Checked right after the check reports its end, so the file has to be gone by then and
        // not at some later time.
        EXPECT_EQ(SavedVersionFiles(), before);
    }
    ASSERT_EQ(dialogs.size(), 3u);   // the three newer builds were offered
}

TEST_F(UpdateCheckTest, UpdateNowWithoutUpdaterOpensTheDownloadPage) {
    Serve(500);
    answers = {kNewVerUpdate};
    Check(true);
    // The program folder holds no AutoUpdate.exe in this test, so the address from NewGetUrl is
    // the only way left, and the main window stays open.
    EXPECT_TRUE(updaterStarts.empty());
    EXPECT_EQ(pagesOpened, std::vector<std::wstring>{L"http://downloads.example.test/get.html"});
    EXPECT_EQ(closes, 0);
}

// Where the work folder is not the administrators' alone, no version file is kept anywhere: the check
// still shows what it found, and "Update now" opens the download page instead of starting the updater.
TEST_F(UpdateCheckTest, WithoutTheWorkFolderUpdateNowOpensTheDownloadPage) {
    // The second entry gives Everyone (WD) full access beside the administrators (BA), who also
    // own the folder.
    paths.fake->SetSecurity(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)");   // everyone may write
    Serve(500);
    // The updater is present, so the missing work folder alone is the reason it is not started.
    program.WriteBytes(L"AutoUpdate.exe", "MZ");
    answers = {kNewVerUpdate};
    Check(true);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(updaterStarts.empty());
    EXPECT_EQ(pagesOpened, std::vector<std::wstring>{L"http://downloads.example.test/get.html"});
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(VersionFiles().empty());
    // The temporary folder stays empty too (checked when the test ends).
}

TEST_F(UpdateCheckTest, ADownloadPageThatIsNoWebAddressIsNotOpened) {
    // With no updater beside the program, "Update now" turns to the download page. The address
    // uses file: instead of http, so it must be dropped before it reaches the OpenPage hook.
    server.SetFile("/update/corvanevernew.htm", "[VerInfo]\r\nBuild=500\r\nNewGetUrl=file:///C:/Windows/system32/calc.exe\r\n");
    answers = {kNewVerUpdate};
    Check(true);
    EXPECT_TRUE(pagesOpened.empty());
    EXPECT_TRUE(updaterStarts.empty());
}

// A check that reads no version file is no "nothing newer": the user who asked is told what failed,
// why and what to do; an automatic check says and offers nothing. Each within the time-outs.
TEST_F(UpdateCheckTest, ACheckThatReadsNoVersionFileSaysWhatFailed) {
    // The port of a server that has just been stopped: it was free a moment ago, and with nobody
    // listening a connection to it fails.
    int deadPort = 0;
    {
        TestHttpServer gone;
        deadPort = gone.Port();
    }
    const std::wstring base = L"http://127.0.0.1:" + std::to_wstring(server.Port());
    struct Case {
        const char* name;
        bool dead;          // the server's port is closed
        int status;         // else the answer's status and body
        const char* body;
        const wchar_t* reason;
    } cases[] = {
        {"no server", true, 0, "", L"the update server could not be reached"},
        {"server error", false, 503, "busy", L"the update server answered with error 503"},
        {"no version text", false, 200, "<html>maintenance</html>", L"the update server's answer could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->Boxes.clear();
        // Written again in each round, because the host is read from the key when a check starts
        // and the first case leaves the dead port there.
        key.SetString(L"", L"WebHost", c.dead ? L"http://127.0.0.1:" + std::to_wstring(deadPort) : base);
        // The case is captured by reference. That holds because it lives in the table and both
        // checks of a round end before the next handler is set.
        server.SetHandler("/update/corvanevernew.htm", [&c](const httptest::TRequest&) {
            httptest::TAnswer a;
            a.Status = c.status;
            a.Body = c.body;
            return a;
        });
        const DWORD start = GetTickCount();
        Check(true);
        // Tighter than the 30 seconds Check itself waits, so a slow failure is reported as such.
        // The unsigned difference stays right when the tick counter wraps.
        EXPECT_LT(GetTickCount() - start, 25000u);
        ASSERT_EQ(host->Boxes.size(), 1u);
        EXPECT_EQ(host->Boxes[0].Type, 1) << "an error, not an information";
        const std::wstring& text = host->Boxes[0].Text;
        EXPECT_EQ(text.find(L"No effective update"), std::wstring::npos) << classlib::WideToUtf8(text);
        EXPECT_NE(text.find(std::wstring(L"The check for a new version failed: ") + c.reason + L"."), std::wstring::npos)
            << classlib::WideToUtf8(text);
        EXPECT_NE(text.find(L"try again later"), std::wstring::npos);
        EXPECT_NE(text.find(ProductInfo::GetProductHost(ProductInfo::THost::Web) + L"/download.html"), std::wstring::npos)
            << "the download page as the other way";
        // Automatic: nothing at all.
        Check(false);
        EXPECT_EQ(host->Boxes.size(), 1u);
    }
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(offers.empty());
    EXPECT_TRUE(VersionFiles().empty());
}

// The user's ask while the automatic check runs is not lost: that check reports to the user.
TEST_F(UpdateCheckTest, AskingWhileTheAutomaticCheckRunsReportsItsResult) {
    server.SetHandler("/update/corvanevernew.htm", [](const httptest::TRequest&) {
        httptest::TAnswer a;
        a.Body = VersionFile(433);
        // The delay keeps the first check running while the next two calls are made.
        a.DelayMs = 1500;
        return a;
    });
    ASSERT_TRUE(checks->StartUpdateCheck(false));
    // A manual request during an automatic check starts nothing new but turns the running check
    // into a manual one, so the result is shown. The next request finds it already manual and is
    // refused.
    EXPECT_TRUE(checks->StartUpdateCheck(true)) << "taken over by the running check";
    EXPECT_FALSE(checks->StartUpdateCheck(true)) << "asked once already";
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return done == 1; }, 30000));
    ASSERT_EQ(host->Boxes.size(), 1u);
    EXPECT_EQ(host->Boxes[0].Text, L"No effective update found.");
    // One request and one end of check prove that the second call joined the first and did not
    // queue another.
    EXPECT_EQ(server.RequestsTo("/update/corvanevernew.htm").size(), 1u) << "one request";
}

TEST_F(UpdateCheckTest, ScheduleStartsOnlyWhenDue) {
    Serve(433);
    S().UpdateMode = 1;
    // With the 6-day limit of mode 1, 46006.0 is exactly on the limit and not due, while 46006.01
    // is 14.4 minutes past it.
    S().LastCheckUpdate = 46000.0;
    EXPECT_FALSE(checks->CheckUpdateBySchedule(46006.0));
    EXPECT_TRUE(checks->CheckUpdateBySchedule(46006.01));
    // Unlike a manual request, a second automatic one has nothing to add to the running check and
    // is refused.
    EXPECT_FALSE(checks->StartUpdateCheck(false));  // one check at a time
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return done == 1; }, 30000));
    EXPECT_TRUE(host->Boxes.empty());              // automatic: no message
}

TEST_F(UpdateCheckTest, FeaturedSkinIsOfferedOnceAndApplied) {
    classlib::TPngImage png;
    png.CreateBlank(classlib::COLOR_RGB, 8, 60, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) png.SetPixel(x, y, 0xFF2080C0);
    server.SetFile("/feature/blue.png", png.SaveToBytes());
    server.SetFile("/feature/Blue.vskn", std::string("PK\x03\x04 skin package bytes", 24));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::string feature = "[Feature]\r\nID=f7\r\nSkinURL=" + base + "/feature/Blue.vskn\r\nPrview=" + base + "/feature/blue.png\r\n";
    // An automatic check that finds the running build is the case in which the featured skin is
    // considered.
    Serve(433, feature);
    Check(false);
    // The ID is recorded by the time the check ends, before the wait for the offer below, because
    // the downloads go on after the check.
    EXPECT_EQ(S().Newfeature, L"f7");
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !offers.empty(); }, 30000));
    const std::wstring themes = host->ProgramFolder() + L"themes\\";
    // The preview was served as blue.png but is saved under the skin's base name, so package and
    // picture lie side by side as Blue.vskn and Blue.png.
    EXPECT_EQ(offers[0], themes + L"Blue.png");
    EXPECT_TRUE(classlib::FileExists(themes + L"Blue.vskn"));
    // The recording hook accepted the offer, so the package becomes the current theme and is
    // applied once.
    EXPECT_EQ(S().ThemeFile, themes + L"Blue.vskn");
    EXPECT_EQ(skinApplies, 1);
    EXPECT_EQ(host->MaskShows, 1);
    EXPECT_EQ(host->MaskHides, 1);
    // The same featured ID again: nothing is fetched.
    Check(false);
    // A wrongly repeated download would start after the check has ended; this gives it time to
    // show up in the counts.
    kelmtest::Pump(300);
    EXPECT_EQ(checks->FeatureDownloadsStarted, 1);
    EXPECT_EQ(server.RequestsTo("/feature/Blue.vskn").size(), 1u);
    EXPECT_EQ(offers.size(), 1u);
}

TEST_F(UpdateCheckTest, AFeaturedSkinThatFailsToDownloadIsNotOffered) {
    for (const char* path : {"/missing/Red.vskn", "/missing/red.png"})
        server.SetHandler(path, [](const httptest::TRequest&) {
            httptest::TAnswer a;
            a.Status = 404;
            return a;
        });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    Serve(433, "[Feature]\r\nID=f8\r\nSkinURL=" + base + "/missing/Red.vskn\r\nPrview=" + base + "/missing/red.png\r\n");
    Check(false);
    // The request only shows that the download was tried. The pumping after it leaves time for the
    // failed answer to be handled, and for a wrong offer to appear.
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return server.RequestsTo("/missing/Red.vskn").size() == 1; }, 30000));
    kelmtest::Pump(300);
    EXPECT_TRUE(offers.empty());
    EXPECT_FALSE(classlib::FileExists(host->ProgramFolder() + L"themes\\Red.vskn"));
}

// The preview's name is taken in the themes folder by a file of the user's: it stays as it was, and
// without its preview the skin is not offered.
TEST_F(UpdateCheckTest, AFeaturedSkinNeverReplacesAFileInTheThemesFolder) {
    classlib::TPngImage png;
    png.CreateBlank(classlib::COLOR_RGB, 8, 20, 20);
    server.SetFile("/feature/teal.png", png.SaveToBytes());
    server.SetFile("/feature/Teal.vskn", std::string("PK\x03\x04 skin package bytes", 24));
    const std::wstring themes = host->ProgramFolder() + L"themes\\";
    CreateDirectoryW(themes.c_str(), nullptr);
    // Takes the name the preview would be saved under, which comes from Teal.vskn and not from the
    // served teal.png.
    program.WriteBytes(L"themes\\Teal.png", "the user's own picture");
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    Serve(433, "[Feature]\r\nID=f9\r\nSkinURL=" + base + "/feature/Teal.vskn\r\nPrview=" + base + "/feature/teal.png\r\n");
    Check(false);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return server.RequestsTo("/feature/Teal.vskn").size() == 1; }, 30000));
    kelmtest::Pump(500);
    EXPECT_EQ(testsupport::ReadBytes(themes + L"Teal.png"), "the user's own picture");
    EXPECT_TRUE(offers.empty());
    // The theme may be empty or any other one, as long as the skin that was not offered has not
    // become the current one.
    EXPECT_TRUE(S().ThemeFile.empty() || S().ThemeFile.find(L"Teal") == std::wstring::npos) << S().ThemeFile;
    // No leftovers of the downloads in the folder.
    WIN32_FIND_DATAW fd;
    int files = 0;
    HANDLE h = FindFirstFileW((themes + L"*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            // Leaves out folders, among them the "." and ".." entries that the pattern also
            // returns.
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    // The package itself was fetched and stays, though it is not offered. A third file would be a
    // partial or temporary download.
    EXPECT_EQ(files, 2) << "the user's picture and the package";
}

TEST_F(UpdateCheckTest, InstallStatisticsPostOnFirstRunAndAfterAVersionChange) {
    ASSERT_TRUE(checks->PostInstallStatistics(true));
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return server.RequestsTo("/install_statistics/index.php").size() == 1; }, 15000));
    const httptest::TRequest req = server.RequestsTo("/install_statistics/index.php")[0];
    // The server finds requests by their path alone, so the query has to be compared through the
    // target.
    EXPECT_EQ(req.Target, "/install_statistics/index.php?p=install_statistics");
    EXPECT_EQ(req.Headers.at("referer"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)");
    EXPECT_EQ(S().SetupVer, L"2.13.433");
    ASSERT_TRUE(uStatThread::IsGuidText(S().SetupGuid));
    // The fields are a list of pairs, so their order counts as well as their values.
    const Fields expected = {{"product_ver", "2.13.433"}, {"product_id", "1"}, {"gu_id", classlib::WideToUtf8(S().SetupGuid)}};
    EXPECT_EQ(httptest::DecodeForm(req.Body), expected);
    // At most once per run.
    EXPECT_FALSE(checks->PostInstallStatistics(true));

    // The next run of the same version sends nothing; a new version sends again with the same id.
    const std::wstring guid = S().SetupGuid;
    // A new object on the same host plays the next run of the program: the once-per-run mark goes
    // with the object, while the recorded version and identifier stay in the host's settings.
    OnlineChecks::TOnlineChecks second(*host);
    EXPECT_FALSE(second.PostInstallStatistics(false));
    // Changes only the build, which is enough: 2.13.433 is recorded and 2.13.440 is current.
    host->VersionValue.Build = 440;
    OnlineChecks::TOnlineChecks third(*host);
    ASSERT_TRUE(third.PostInstallStatistics(false));
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return server.RequestsTo("/install_statistics/index.php").size() == 2; }, 15000));
    const Fields again = {{"product_ver", "2.13.440"}, {"product_id", "1"}, {"gu_id", classlib::WideToUtf8(guid)}};
    EXPECT_EQ(httptest::DecodeForm(server.RequestsTo("/install_statistics/index.php")[1].Body), again);
    EXPECT_EQ(S().SetupVer, L"2.13.440");
}

TEST_F(UpdateCheckTest, ChangedStartupNamesArePostedWithTheirFields) {
    // An empty list of names returns false without contacting the server, as the request count
    // shows.
    EXPECT_FALSE(uStatThread::PostChangedAppNames(L"", L"{11111111-2222-3333-4444-555555555555}"));
    EXPECT_EQ(server.RequestCount(), 0u);
    // The call returns after the server has had the request, so the result can be read without
    // pumping messages.
    ASSERT_TRUE(uStatThread::PostChangedAppNames(L"Skype|Steam Client", L"{11111111-2222-3333-4444-555555555555}"));
    const auto reqs = server.RequestsTo("/boot_start/index.php");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Method, "POST");
    EXPECT_EQ(reqs[0].Target, "/boot_start/index.php?to=add");
    EXPECT_EQ(reqs[0].Headers.at("referer"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)");
    const Fields expected = {{"app_names", "Skype|Steam Client"}, {"user_guid", "{11111111-2222-3333-4444-555555555555}"}};
    EXPECT_EQ(httptest::DecodeForm(reqs[0].Body), expected);
}

TEST_F(UpdateCheckTest, ChangedNamesAndUsageGiveUpQuietlyWithoutServer) {
    int deadPort = 0;
    {
        TestHttpServer gone;
        deadPort = gone.Port();
    }
    key.SetString(L"", L"StatsHost", L"http://127.0.0.1:" + std::to_wstring(deadPort));
    const DWORD start = GetTickCount();
    EXPECT_FALSE(uStatThread::PostChangedAppNames(L"Skype", L"{11111111-2222-3333-4444-555555555555}"));
    // The usage counts are shared by the whole process. They are cleared before the test, so that
    // only its own action is counted, and again after it, so that nothing is left for the next
    // one.
    uUserActionTJ::ResetUsageStats();
    uUserActionTJ::BeginUsageStats(L"2.1.3.433", L"2", L"{11111111-2222-3333-4444-555555555555}");
    // Gives the post something to send, so that its failure comes from the dead server and not
    // from empty counts.
    uUserActionTJ::AddUsageAction(12);
    EXPECT_FALSE(uUserActionTJ::PostUsageStats());
    uUserActionTJ::ResetUsageStats();
    // One limit for both failed posts together, so neither may wait long for a server that is
    // gone.
    EXPECT_LT(GetTickCount() - start, 12000u);
}

// --- The dialog --------------------------------------------------------------------------------

TEST(NewVersionDialog, ShowsTheLinesAndAnswersByButton) {
    apptest::TTestPageWindow win(300, 200);
    TFrmNewVer* dlg = new TFrmNewVer(&win.Window(), win.Host);
    std::vector<std::wstring> lines = {L"What is new in this version:", L"1. The registry cleaner skips keys it could not fix last time.",
                                       L"2. The junk scan knows three more browsers.", L"3. Faster start."};
    // Set before the dialog is shown; the lines must come back from the memo unchanged, the long
    // one included.
    dlg->SetInfo(lines);
    EXPECT_EQ(dlg->mmoinfo->Lines(), lines);
    EXPECT_EQ(dlg->dfrm1->Caption(), L"New Version Information:");
    EXPECT_EQ(dlg->lblTitle->Caption(), L"A new version is available.");
    EXPECT_EQ(dlg->btnupdate->Caption(), L"Update Now");
    EXPECT_EQ(dlg->btnno->Caption(), L"Not Now");
    EXPECT_EQ(dlg->lblignore->Caption(), L"Ignore updates of this version");
    EXPECT_EQ(dlg->Width(), 560);
    EXPECT_EQ(dlg->Height(), 341);
    EXPECT_EQ(dlg->mmoinfo->Width(), 506);
    EXPECT_EQ(dlg->mmoinfo->Height(), 186);
    // The link is as wide as its text and 5 pixels, inside the dialog.
    EXPECT_GT(dlg->lblignore->Width(), 100);
    EXPECT_LT(dlg->lblignore->Left() + dlg->lblignore->Width(), dlg->btnupdate->Left());
    dlg->SetBounds(40, 40, dlg->Width(), dlg->Height());
    dlg->Show();
    // Lets the dialog paint before the screen is copied.
    kelmtest::Pump(250);
    RECT r{};
    // Screen coordinates, as the picture is taken from the screen and not from the window's own
    // drawing.
    GetWindowRect(dlg->Handle(), &r);
    classlib::TBitmap32 grab = kelmtest::GrabScreen(r);
    EXPECT_TRUE(kelmtest::HasContent(grab));
    EXPECT_FALSE(kelmtest::SaveResult(grab, L"online_new_version.png").empty());
    // The buttons' answers, clicked.
    const struct {
        classlib::TControl* Control;
        int Answer;
    } answers[] = {{dlg->btnupdate, kNewVerUpdate}, {dlg->lblignore, kNewVerIgnore}, {dlg->btnno, kNewVerNotNow}};
    for (const auto& a : answers) {
        // Clears the answer of the previous button, so a click without effect would leave mrNone
        // and not an old value.
        dlg->SetModalResult(classlib::mrNone);
        testinput::Click(*a.Control);
        EXPECT_EQ(dlg->ModalResult(), a.Answer) << a.Control->Name;
    }
    // Deleted by hand while the window that is its owner still exists.
    delete dlg;
}

TEST(FeatureOffer, TakesThePicturesSizeAndAnswers) {
    apptest::TTestPageWindow win(300, 200);
    testsupport::TempDir dir;
    classlib::TPngImage png;
    png.CreateBlank(classlib::COLOR_RGB, 8, 300, 220);
    // A gradient with red rising from left to right and green from top to bottom over a fixed
    // blue. At the last pixel, 299 * 255 / 300 is 254 and 219 * 255 / 220 is 253, so both fit in
    // their byte.
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 300; ++x) png.SetPixel(x, y, 0xFF000000u | ((x * 255 / 300) << 16) | (y * 255 / 220) << 8 | 0x90);
    const std::wstring file = dir.File(L"offer.png");
    ASSERT_TRUE(png.SaveToFile(file));
    TFrmfeature* offer = new TFrmfeature(&win.Window(), win.Host);
    offer->LoadOffer(file);
    // The offer has no fixed size: it takes the 300 by 220 pixels of the picture it loaded.
    EXPECT_EQ(offer->Width(), 300);
    EXPECT_EQ(offer->Height(), 220);
    // Called directly, before Show, so the captions can be read at this point.
    offer->FormShow();
    EXPECT_EQ(offer->btnapply->Caption(), L"Apply");
    EXPECT_EQ(offer->btnnothanks->Caption(), L"No thanks");
    offer->SetBounds(60, 60, offer->Width(), offer->Height());
    offer->Show();
    kelmtest::Pump(250);
    RECT r{};
    GetWindowRect(offer->Handle(), &r);
    EXPECT_FALSE(kelmtest::SaveResult(kelmtest::GrabScreen(r), L"online_feature_offer.png").empty());
    EXPECT_FALSE(offer->Applied);
    testinput::Click(*offer->btnapply);
    EXPECT_TRUE(offer->Applied);
    delete offer;
    // With a hook set, Execute returns the hook's answer, so no user is needed to close the
    // dialog.
    TFrmfeature::SetAnswerHook([](const std::wstring&) { return false; });
    TFrmfeature hooked(&win.Window(), win.Host);
    EXPECT_FALSE(hooked.Execute());
    // The hook is static and would otherwise answer for later offers in the same process.
    TFrmfeature::SetAnswerHook(nullptr);
}

}  // namespace

namespace {

TEST_F(UpdateCheckTest, ACheckOutlivingItsOwnerReportsToNobody) {
    server.SetHandler("/update/corvanevernew.htm", [](const httptest::TRequest&) {
        httptest::TAnswer a;
        a.Body = VersionFile(500);
        // Long enough for the owner to be destroyed while the worker still waits for its answer.
        a.DelayMs = 800;
        return a;
    });
    ASSERT_TRUE(checks->StartUpdateCheck(true));
    // Only the worker is left now. The hooks went with this object, and a late report must find no
    // one to call.
    checks.reset();
    // The worker has its answer once it has kept the version file; its report follows at once.
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return !VersionFiles().empty(); }, 60000));
    // Time for that report to arrive; without it the checks below could pass merely because they
    // came too early.
    kelmtest::Pump(300);
    EXPECT_EQ(server.RequestsTo("/update/corvanevernew.htm").size(), 1u);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_TRUE(host->Boxes.empty());
    EXPECT_EQ(done, 0);
}

}  // namespace

namespace {

TEST_F(UpdateCheckTest, TheInstallRecordKeepsTheIdentifierTheUsageRecordHas) {
    // No installer value in this prefix: the identifier made at start is the one sent.
    ASSERT_EQ(PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, uStatThread::kInstallGuidKey, uStatThread::kInstallGuidValue), L"");
    S().SetupGuid = L"{0A0B0C0D-1111-2222-3333-444455556666}";
    ASSERT_TRUE(checks->PostInstallStatistics(true));
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return server.RequestsTo("/install_statistics/index.php").size() == 1; }, 15000));
    // The existing identifier is kept and not replaced by a new one, so both records carry the
    // same value.
    EXPECT_EQ(S().SetupGuid, L"{0A0B0C0D-1111-2222-3333-444455556666}");
    const auto fields = httptest::DecodeForm(server.RequestsTo("/install_statistics/index.php")[0].Body);
    ASSERT_EQ(fields.size(), 3u);
    // The identifier is the third field, after the product version and the product id.
    EXPECT_EQ(fields[2].second, "{0A0B0C0D-1111-2222-3333-444455556666}");
}

}  // namespace
