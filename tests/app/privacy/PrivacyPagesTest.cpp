// The privacy section shell and the privacy eraser page on a test host.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/privacy/UFileShredder.h"
#include "app/privacy/uDiskErase.h"
#include "app/privacy/uPrivacyErase.h"
#include "app/privacy/uPwGenerator.h"
#include "app/privacy/uTabPrivacy.h"
#include "app/shell/ScanClock.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/BrowserCacheFinder.h"
#include "tests/app/TestPageWindow.h"
#include "tests/app/privacy/PrivacyShot.h"
#include "app/AppArt.h"
#include "tests/support/FakeUserRights.h"
#include "tests/support/InputDriver.h"
#include "tests/support/PictureCheck.h"
#include "tests/support/TestSupport.h"

using namespace kelm;

namespace {

bool AcceptsFiles(HWND h) { return (GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0; }

// Cache entries below a unique host, removed at the end whatever the test did.
class TTestCache {
public:
    TTestCache() : host_(L"http://" + classlib::LowerCase(testsupport::UniqueName()) + L".invalid/") {}
    ~TTestCache() {
        for (const auto& u : urls_) DeleteUrlCacheEntryW(u.c_str());
    }
    std::wstring Commit(const std::wstring& name) {
        const std::wstring url = host_ + name;
        std::wstring ext = classlib::ExtractFileExt(name);
        if (!ext.empty()) ext.erase(0, 1);
        wchar_t file[MAX_PATH] = {};
        if (!CreateUrlCacheEntryW(url.c_str(), 0, ext.c_str(), file, 0)) return L"";
        HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(h, "corvane-test-data", 17, &written, nullptr);
        CloseHandle(h);
        FILETIME zero{};
        if (!CommitUrlCacheEntryW(url.c_str(), file, zero, zero, NORMAL_CACHE_ENTRY, nullptr, 0, nullptr, nullptr))
            return L"";
        urls_.push_back(url);
        return url;
    }
    static bool InCache(const std::wstring& url) {
        DWORD size = 0;
        GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    }

private:
    std::wstring host_;
    std::vector<std::wstring> urls_;
};

// The rows of a category that name one of this test's cache entries.
int RowsOf(TFrmPrivacyErase* page, int category, const std::wstring& url) {
    TKelmTVItem* node = page->Categories()[static_cast<size_t>(category)]->Node;
    int n = 0;
    for (int i = 0; node && i < node->GetCount(); ++i) {
        const auto* e = static_cast<TTrashItem*>(node->GetItem(i)->Data);
        const auto* info = dynamic_cast<const TIECacheInfo*>(e->Extra.get());
        if (info && info->SourceUrl == url) ++n;
    }
    return n;
}

}  // namespace

TEST(PrivacyShell, PagesAreMadeOnceAndDropsAreTakenOnlyByTheShredder) {
    apptest::TTestPageWindow w(880, 490);
    int remembered = 0;
    auto* shell = w.Make<TFrmTabPrivcay>(&remembered);
    EXPECT_EQ(shell->TabCount(), 4);
    EXPECT_EQ(shell->Tabs[0]->Caption(), L"Privacy Erase");
    EXPECT_EQ(shell->Tabs[3]->Caption(), L"Password Generator");
    EXPECT_EQ(shell->Tabs[4], nullptr);

    testinput::Click(*shell->Tabs[2]);
    EXPECT_EQ(remembered, 2);
    ASSERT_NE(shell->FileShredder(), nullptr);
    EXPECT_TRUE(shell->AcceptsDrops());
    EXPECT_TRUE(AcceptsFiles(w.Host.Owner));
    shell->Redraw();
    Shot(w, L"privacy_shell_shredder.png");

    // Dropped files reach the shown shredder.
    testsupport::TempDir dir;
    w.Host.DroppedFiles = {dir.WriteBytes(L"dropped.txt", "d")};
    shell->FilesArrived();
    EXPECT_EQ(shell->FileShredder()->List()->GetCount(), 1);

    testinput::Click(*shell->Tabs[3]);
    EXPECT_EQ(remembered, 3);
    EXPECT_FALSE(shell->AcceptsDrops());
    EXPECT_FALSE(AcceptsFiles(w.Host.Owner));
    // Files that arrive now wait for the shredder.
    w.Host.DroppedFiles = {dir.WriteBytes(L"later.txt", "l")};
    shell->FilesArrived();
    EXPECT_EQ(shell->FileShredder()->List()->GetCount(), 1);

    auto* shredder = shell->FileShredder();
    const int made = shell->PageCreations;
    testinput::Click(*shell->Tabs[2]);
    EXPECT_EQ(shell->FileShredder(), shredder);   // the same page, with what it held
    EXPECT_EQ(shell->PageCreations, made);
    EXPECT_EQ(shredder->List()->GetCount(), 2);   // the waiting drop was taken on showing

    // The privacy eraser was never opened: the end of the program writes nothing for it.
    shell->SaveSettings();
    EXPECT_EQ(w.Host.Ini()->ReadString(L"PrivacyErase", L"LastTimeToClean", L""), L"");
}

TEST(PrivacyShell, ScreenshotsOfEveryTool) {
    apptest::TTestPageWindow w(880, 490);
    int remembered = 0;
    auto* shell = w.Make<TFrmTabPrivcay>(&remembered);
    testinput::Click(*shell->Tabs[0]);
    ASSERT_NE(shell->PrivacyErase(), nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return shell->PrivacyErase()->ResultState() == 0; }, 10000));
    shell->Redraw();
    Shot(w, L"privacy_shell_eraser.png");
    testinput::Click(*shell->Tabs[1]);
    kelmtest::Pump(200);
    shell->Redraw();
    Shot(w, L"privacy_shell_diskerase.png");
    testinput::Click(*shell->Tabs[3]);
    shell->PwGenerator()->ud1->SetPosition(16);
    testinput::Click(*shell->PwGenerator()->Btngenerator);
    shell->Redraw();
    Shot(w, L"privacy_shell_pwgen.png");
    EXPECT_EQ(remembered, 3);
    // Every side button shows its whole caption, the selected one in bold too.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(shell->Tabs[i]->Truncated()) << i;
}

TEST(PrivacyErasePage, RulesComeFromTheShippedResource) {
    const std::wstring text = TFrmPrivacyErase::RuleText();
    ASSERT_FALSE(text.empty()) << "the PCFG resource is linked into this program";
    classlib::TMemIniFile rules;
    rules.SetText(text);
    EXPECT_EQ(rules.ReadString(L"Root", L"count", L""), L"1");
    EXPECT_EQ(rules.ReadString(L"Root0", L"Name", L""), L"PrivacyClean");
    EXPECT_EQ(rules.ReadString(L"Root0", L"Type", L""), L"Trace");
    EXPECT_EQ(rules.ReadString(L"Root0", L"TranName", L""), L"TypePrivacyClean");
    EXPECT_EQ(rules.ReadString(L"PrivacyClean0", L"TranName", L""), L"PriveacyAll");
    EXPECT_EQ(rules.ReadString(L"PrivacyClean0", L"Item0", L""), L"IECache|(Type=IEFile,IEUrl,IEImages,IEMoive)");
    EXPECT_EQ(rules.ReadString(L"PrivacyClean0", L"Item1", L""), L"");
}

TEST(PrivacyErasePage, ScansByItselfListsSeededEntriesAndCleansThem) {
    testsupport::ScopedUserRights user;
    TTestCache cache;
    const std::wstring picture = cache.Commit(L"seen.png");
    const std::wstring movie = cache.Commit(L"clip.mp3");
    ASSERT_FALSE(picture.empty());
    ASSERT_FALSE(movie.empty());
    ASSERT_TRUE(TTestCache::InCache(picture));

    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPrivacyErase>();
    // The first showing scans by itself shortly after (on a loaded machine its timer may already
    // have fired while the page was being shown, so the state before the scan is not asserted here).
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    EXPECT_EQ(RowsOf(page, 0, picture), 1);
    EXPECT_EQ(RowsOf(page, 1, movie), 1);
    EXPECT_EQ(RowsOf(page, 1, picture), 0);
    EXPECT_GE(page->FoundTotal(), 2);
    EXPECT_GE(page->Categories()[0]->EntryCount, 1);
    EXPECT_TRUE(page->CleanMode());
    EXPECT_EQ(page->btnScan->Caption(), L"Start Clean");
    EXPECT_NE(page->HintText().find(L"privacy risks found"), std::wstring::npos) << page->HintText();
    // A click on a category's row (not its box) unfolds it, a second folds it again.
    TKelmTVItem* pictures = page->Categories()[0]->Node;
    const bool open = pictures->Expanded;
    const int ticked = pictures->CheckState;
    testinput::Click(*page->tvPrivacy, testinput::NodePoint(*page->tvPrivacy, pictures));
    EXPECT_NE(pictures->Expanded, open);
    testinput::Click(*page->tvPrivacy, testinput::NodePoint(*page->tvPrivacy, pictures));
    EXPECT_EQ(pictures->Expanded, open);
    EXPECT_EQ(pictures->CheckState, ticked) << "the row's click leaves its box";
    if (!pictures->Expanded) testinput::Click(*page->tvPrivacy, testinput::NodePoint(*page->tvPrivacy, pictures));
    ASSERT_TRUE(pictures->Expanded);
    kelmtest::Pump(100);
    Shot(w, L"privacy_eraser_found.png");
    {
        // The headline wider than its room (the label draws 2 pixels in from either side) wraps: its
        // end is drawn on a second line (it was cut).
        ASSERT_GT(TextExtentOf(&page->lblinfo->Font(), page->lblinfo->Caption()).cx, page->lblinfo->Width() - 4);
        const RECT r = page->lblinfo->GetRootRect();
        const int lineH = TextExtentOf(&page->lblinfo->Font(), L"Xg").cy;
        int ink = 0;
        for (int y = r.top + lineH; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const classlib::TColor32 p = w.Window().Buf().PixelS(x, y);
                ink += classlib::RedOf(p) > 120 && classlib::GreenOf(p) < 90 && classlib::BlueOf(p) < 90;
            }
        EXPECT_GT(ink, 10) << "the second line of the headline";
    }

    const int before = w.Host.MainSettingsValue.TotalPrivacyCount;
    testinput::Click(*page->btnScan);   // "Start Clean"
    EXPECT_EQ(page->ResultState(), 1);
    EXPECT_FALSE(TTestCache::InCache(picture));
    EXPECT_FALSE(TTestCache::InCache(movie));
    EXPECT_GE(page->RemovedCount(), 2);
    EXPECT_GE(w.Host.MainSettingsValue.TotalPrivacyCount - before, 2);
    // The total is in config.ini at once, not only when the program exits.
    EXPECT_EQ(classlib::TMemIniFile(w.Host.Ini()->FileName()).ReadInteger(L"CleanHistory", L"TotalPrivacyCount", -1),
              w.Host.MainSettingsValue.TotalPrivacyCount);
    EXPECT_NE(page->HintText().find(L"privacy risks has been removed."), std::wstring::npos) << page->HintText();
    EXPECT_EQ(page->Categories()[0]->EntryCount, 0);
    Shot(w, L"privacy_eraser_cleaned.png");
    // Everything went: the time of the clean is kept, and a scan right after it is no rescan.
    EXPECT_FALSE(page->HasEntries());
    EXPECT_NE(w.Host.Ini()->ReadString(L"PrivacyErase", L"LastTimeToClean", L""), L"");
    EXPECT_EQ(page->btnScan->Caption(), L"Start Scan");
    testinput::Click(*page->btnScan);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    EXPECT_FALSE(page->RescanUsed());
}

namespace {

// A history of visited pages whose deletes of the refused addresses fail.
class TRefusingHistory : public BrowserCache::IUrlHistory {
public:
    TRefusingHistory(std::vector<std::wstring> urls, std::wstring refused)
        : urls_(std::move(urls)), refused_(std::move(refused)) {}
    bool EnumUrls(std::vector<std::wstring>& urls) override {
        urls = urls_;
        return true;
    }
    bool DeleteUrl(const std::wstring& url) override { return url != refused_; }
    bool ClearHistory() override { return true; }
private:
    std::vector<std::wstring> urls_;
    std::wstring refused_;
};

}  // namespace

// The home page's total of privacy records grows by what the clean removed, never by an entry whose
// removal failed (it leaves the list all the same, and the result line says it could not be
// removed): here a visited page the history refuses to delete, beside one it deletes.
TEST(PrivacyErasePage, TheTotalGrowsOnlyByWhatTheCleanRemoved) {
    const std::wstring removed = L"https://" + classlib::LowerCase(testsupport::UniqueName()) + L".invalid/gone";
    const std::wstring refused = L"https://" + classlib::LowerCase(testsupport::UniqueName()) + L".invalid/kept";
    BrowserCache::SetHistoryFactory([&]() -> std::unique_ptr<BrowserCache::IUrlHistory> {
        return std::make_unique<TRefusingHistory>(std::vector<std::wstring>{removed, refused}, refused);
    });
    struct TReset {
        ~TReset() { BrowserCache::SetHistoryFactory(nullptr); }
    } reset;
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPrivacyErase>();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    ASSERT_EQ(RowsOf(page, 3, removed), 1) << "precondition: the visited pages are listed";
    ASSERT_EQ(RowsOf(page, 3, refused), 1);
    const int before = w.Host.MainSettingsValue.TotalPrivacyCount;
    testinput::Click(*page->btnScan);   // "Start Clean"
    ASSERT_EQ(page->ResultState(), 1);
    EXPECT_GE(page->RemovedCount(), 1);
    EXPECT_EQ(w.Host.MainSettingsValue.TotalPrivacyCount - before, page->RemovedCount())
        << "the refused page was counted as removed";
    EXPECT_EQ(classlib::TMemIniFile(w.Host.Ini()->FileName()).ReadInteger(L"CleanHistory", L"TotalPrivacyCount", -1),
              w.Host.MainSettingsValue.TotalPrivacyCount);
    EXPECT_EQ(page->NotRemovedCount(), 1);
    EXPECT_NE(page->HintText().find(L"privacy risks has been removed. 1 could not be removed."), std::wstring::npos)
        << classlib::WideToUtf8(page->HintText());
    Shot(w, L"privacy_eraser_not_removed.png");
}

// A scan that finds what the last one found still shows that it ran: the time it ended stands on
// the page (in the headline when nothing was found, after the count when something was), and every
// area says what it found, none too.
TEST(PrivacyErasePage, EveryScanShowsWhenItEndedAndWhatEachAreaFound) {
    SYSTEMTIME now{};
    now.wYear = 2026, now.wMonth = 3, now.wDay = 4, now.wHour = 10, now.wMinute = 11, now.wSecond = 12;
    ScanClock::SetClocks(nullptr, [&] { return now; });
    struct Reset {
        ~Reset() { ScanClock::SetClocks(nullptr, nullptr); }
    } reset;
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPrivacyErase>();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    auto shown = [&] { return page->lblinfo->Caption() + L"|" + page->HintText(); };
    EXPECT_NE(shown().find(L"Scanned at "), std::wstring::npos) << classlib::WideToUtf8(shown());
    EXPECT_NE(page->ScannedAtText().find(L"10:11:12"), std::wstring::npos) << classlib::WideToUtf8(page->ScannedAtText());
    for (const auto& c : page->Categories()) EXPECT_NE(c->Node, nullptr);
    const std::wstring before = shown();
    now.wSecond = 40;
    // Scan again: "Start Scan" when nothing was found, "Scan Again" beside "Start Clean" otherwise.
    testinput::Click(page->btnrescan->Visible() ? *page->btnrescan : *page->btnScan);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0 && shown() != before; }, 10000));
    EXPECT_NE(page->ScannedAtText().find(L"10:11:40"), std::wstring::npos);
    EXPECT_NE(shown().find(page->ScannedAtText().substr(1)), std::wstring::npos) << classlib::WideToUtf8(shown());
    Shot(w, L"privacy_eraser_scanned_again.png");
}

TEST(PrivacyErasePage, UncheckedEntriesStayAndNoCategoryMeansNoScan) {
    testsupport::ScopedUserRights user;
    TTestCache cache;
    const std::wstring keep = cache.Commit(L"keep.png");
    const std::wstring drop = cache.Commit(L"drop.mp3");
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPrivacyErase>();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    EXPECT_TRUE(page->RescanUsed());   // no clean yet: a full scan
    // Uncheck every picture entry.
    TKelmTVItem* pictures = page->Categories()[0]->Node;
    testinput::Click(*page->tvPrivacy, testinput::NodeCheckPoint(*page->tvPrivacy, pictures));
    ASSERT_NE(pictures->CheckState, kelm::csChecked) << "the click on the category's box unticks it";
    testinput::Click(*page->btnScan);
    EXPECT_TRUE(TTestCache::InCache(keep));
    EXPECT_FALSE(TTestCache::InCache(drop));
    EXPECT_EQ(RowsOf(page, 0, keep), 1);
    EXPECT_TRUE(page->CleanMode());   // entries remain: the button still cleans
    EXPECT_EQ(w.Host.Ini()->ReadString(L"PrivacyErase", L"LastTimeToClean", L""), L"");

    // A partly ticked category takes two clicks: ticked, then unticked.
    for (const auto& r : page->Categories())
        for (int k = 0; k < 2 && r->Node->CheckState != kelm::csUnchecked; ++k)
            testinput::Click(*page->tvPrivacy, testinput::NodeCheckPoint(*page->tvPrivacy, r->Node));
    EXPECT_EQ(page->CountChecked(false), 0);
    testinput::Click(*page->btnScan);
    EXPECT_EQ(page->PanelHintText(), L"You should choose at least one area to clean.");
    testinput::Click(*page->btnrescan);
    EXPECT_EQ(page->PanelHintText(), L"You should choose at least one area to scan.");
    EXPECT_EQ(RowsOf(page, 0, keep), 1);   // no new scan ran
}

// Each category of the privacy eraser shows the drawing of its thing (seen pictures, seen videos,
// accessed files, visited web sites), on screen, compared with the picture rendered from the icon set.
TEST(PrivacyErasePage, CategoriesShowTheirDrawings) {
    if (!AppArt::HasIconSet()) GTEST_SKIP() << "this build has no icon set (scripts/fetch-icon-set.sh)";
    apptest::TTestPageWindow w(710, 485);
    auto* page = w.Make<TFrmPrivacyErase>();
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    // Folded, so that all four show.
    for (const auto& c : page->Categories())
        if (c->Node->Expanded) testinput::Click(*page->tvPrivacy, testinput::NodePoint(*page->tvPrivacy, c->Node));
    kelmtest::Pump(150);
    const char* const pictures[4] = {"privacy.pictures", "privacy.videos", "privacy.files", "privacy.web_sites"};
    ASSERT_EQ(page->Categories().size(), 4u);
    const POINT origin = testinput::ScreenPoint(*page->tvPrivacy, POINT{0, 0});
    const classlib::TBitmap32 screen = kelmtest::GrabScreen(
        RECT{origin.x, origin.y, origin.x + page->tvPrivacy->Width(), origin.y + page->tvPrivacy->Height()});
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(pictures[i]);
        const RECT r = page->Categories()[i]->Node->ItemRect;
        ASSERT_LE(r.bottom, page->tvPrivacy->Height());
        const testsupport::TPictureFound found =
            testsupport::FindPicture(screen, RECT{r.left, r.top, r.left + 80, r.bottom - 23}, AppArt::SetPicture(pictures[i], 24));
        EXPECT_GE(found.Share, 0.9);
    }
    Shot(w, L"privacy_eraser_categories.png");
}

// The warning that no area is ticked comes above the list and pushes it down: on the screen every
// area shows where the list now lays it out (none left behind the warning), and a click on the
// first area's box (the way out the warning names) ticks it.
TEST(PrivacyErasePage, NoAreaWarningLeavesTheFirstAreaInReach) {
    if (!AppArt::HasIconSet()) GTEST_SKIP() << "this build has no icon set (scripts/fetch-icon-set.sh)";
    apptest::TTestPageWindow w(880, 490);
    int remembered = 0;
    auto* shell = w.Make<TFrmTabPrivcay>(&remembered);
    testinput::Click(*shell->Tabs[0]);
    auto* page = dynamic_cast<TFrmPrivacyErase*>(shell->Pages[0]);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return page->ResultState() == 0; }, 10000));
    for (const auto& c : page->Categories())
        if (c->Node->Expanded) testinput::Click(*page->tvPrivacy, testinput::NodePoint(*page->tvPrivacy, c->Node));
    for (const auto& r : page->Categories())
        for (int k = 0; k < 2 && r->Node->CheckState != kelm::csUnchecked; ++k)
            testinput::Click(*page->tvPrivacy, testinput::NodeCheckPoint(*page->tvPrivacy, r->Node));
    ASSERT_EQ(page->CountChecked(false), 0);
    testinput::Click(page->btnrescan->Visible() ? *page->btnrescan : *page->btnScan);
    ASSERT_TRUE(page->pht1->Visible()) << "the warning shows";
    kelmtest::Pump(150);
    EXPECT_GE(page->tvPrivacy->Top(), page->pht1->Top() + page->pht1->Height()) << "the list starts below the warning";
    const char* const pictures[4] = {"privacy.pictures", "privacy.videos", "privacy.files", "privacy.web_sites"};
    const POINT origin = testinput::ScreenPoint(*page->tvPrivacy, POINT{0, 0});
    const classlib::TBitmap32 screen = kelmtest::GrabScreen(
        RECT{origin.x, origin.y, origin.x + page->tvPrivacy->Width(), origin.y + page->tvPrivacy->Height()});
    kelmtest::SaveResult(screen, L"privacy_eraser_no_area_warning_list.png");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(pictures[i]);
        const RECT r = page->Categories()[i]->Node->ItemRect;
        const testsupport::TPictureFound found =
            testsupport::FindPicture(screen, RECT{r.left, r.top, r.left + 80, r.bottom - 23}, AppArt::SetPicture(pictures[i], 24));
        EXPECT_GE(found.Share, 0.9) << "the area is drawn where the list lays it out";
    }
    TKelmTVItem* first = page->Categories()[0]->Node;
    testinput::Click(*page->tvPrivacy, testinput::NodeCheckPoint(*page->tvPrivacy, first));
    EXPECT_EQ(first->CheckState, kelm::csChecked) << "the first area's box is reached by the click";
    Shot(w, L"privacy_eraser_no_area_warning.png");

    // Closed with its cross, the strip gives the room back and the list is drawn there.
    const RECT cross = page->pht1->CloseRect(), strip = page->pht1->GetRootRect();
    testinput::Click(*page->pht1, POINT{(cross.left + cross.right) / 2 - strip.left, (cross.top + cross.bottom) / 2 - strip.top});
    ASSERT_FALSE(page->pht1->Visible()) << "the cross closes the strip";
    kelmtest::Pump(150);
    const POINT top = testinput::ScreenPoint(*page->tvPrivacy, POINT{0, 0});
    const classlib::TBitmap32 after = kelmtest::GrabScreen(
        RECT{top.x, top.y, top.x + page->tvPrivacy->Width(), top.y + page->tvPrivacy->Height()});
    kelmtest::SaveResult(after, L"privacy_eraser_warning_closed_list.png");
    const RECT r = first->ItemRect;
    EXPECT_GE(testsupport::FindPicture(after, RECT{r.left, r.top, r.left + 80, r.bottom - 23},
                                       AppArt::SetPicture(pictures[0], 24)).Share, 0.9);
}
