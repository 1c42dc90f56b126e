// The checkup and the pages whose figures it changes, in the real main window, driven by clicks: a
// checkup soon after a fix reports the junk that came since and says which area it did not scan
// again; the tune-up page shows what the checkup optimised and its Optimize counts only what it
// changed; the restore dialog lists the checkup's registry fix with the count the total grew by.
#include "tests/app/e2e/MainWindowFixture.h"

#include <algorithm>
#include <map>

#include "app/dialogs/uRestore.h"
#include "app/home/uHistory.h"
#include "app/home/uHome.h"
#include "app/home/uPCExam.h"
#include "app/shell/PageFrame.h"
#include "app/tuneup/UTabsysTune.h"
#include "app/tuneup/uFrmOptimizer.h"
#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "engines/OptUtility.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/EnvironmentStrings.h"
#include "tests/support/ScopedPlaces.h"

using namespace e2e;
using namespace uExamBase;

namespace {

std::wstring g_plantBase;   // the test key the planted registry findings of the checkup lie below

bool Planted(const std::wstring& rel) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (g_plantBase + L"\\" + rel).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return false;
    RegCloseKey(k);
    return true;
}
// The App Paths category reports the planted keys that exist; every other category finds nothing.
void PlantAppPaths(RegScanner::TRegScanner& s) {
    for (const wchar_t* name : {L"Dead1", L"Dead2"})
        if (Planted(std::wstring(L"Reg\\") + name))
            s.AddResult(HKEY_CURRENT_USER, g_plantBase + L"\\Reg\\" + name, L"", L"C:\\missing.exe", true, _AppPath,
                        kRemoveKey, L"missing", L"");
}
void Nothing(RegScanner::TRegScanner&) {}

// Five findings of three entries: the empty key "Twice", which two categories read (each reports it
// here), the key "Parent", which each of its two subkeys' findings removes, and one value of "Valued".
void ReportTwice(RegScanner::TRegScanner& s) {
    if (Planted(L"Reg\\Twice"))
        s.AddResult(HKEY_CURRENT_USER, g_plantBase + L"\\Reg\\Twice", L"", L"", true, s.CurType(), kRemoveKey,
                    L"Empty Key", L"");
}
void ReportParentTwiceAndAValue(RegScanner::TRegScanner& s) {
    ReportTwice(s);
    for (const wchar_t* sub : {L"A", L"B"})
        if (Planted(std::wstring(L"Reg\\Parent\\") + sub))
            s.AddResult(HKEY_CURRENT_USER, g_plantBase + L"\\Reg\\Parent\\" + sub, L"", L"C:\\missing.exe", true,
                        s.CurType(), kRemoveParentKey, L"missing", L"");
    if (Planted(L"Reg\\Valued"))
        s.AddResult(HKEY_CURRENT_USER, g_plantBase + L"\\Reg\\Valued", L"Path", L"C:\\missing.exe", true, s.CurType(),
                    kRemoveValue, L"missing", L"");
}

// Tune-up rules whose three tweaks live below a test key.
std::wstring TuneRules(const std::wstring& key) {
    return L"[Root]\r\nCount=1\r\n[Root0]\r\nName=SystemSpeedup\r\nCount=3\r\n"
           L"[SystemSpeedup0]\r\nTranName=TweakA\r\nDefaultTran=Tweak A\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=A\r\nData0=1\r\nDefault0=[0]\r\nKeyType0=2\r\n"
           L"[SystemSpeedup1]\r\nTranName=TweakB\r\nDefaultTran=Tweak B\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=B\r\nData0=1\r\nDefault0=[0]\r\nKeyType0=2\r\n"
           L"[SystemSpeedup2]\r\nTranName=TweakC\r\nDefaultTran=Tweak C\r\nCount=1\r\nOS=[osAll]\r\n"
           L"RootKey0=HKEY_CURRENT_USER\r\nKey0=" + key + L"\r\nValue0=C\r\nData0=1\r\nDefault0=[0]\r\nKeyType0=2\r\n";
}

// Only rule items: the two coded items change the adapter and disk settings of the machine.
void RuleItemsOnly(OptUtility::TOptSettingsHelper& e) {
    e.CheckStaticIP = false;
    std::erase_if(e.Items, [](const auto& i) { return i->Name == L"StaticIP" || i->Name == L"DisableIDECheck"; });
}

class CheckupE2e : public MainWindowE2e {
protected:
    void TearDown() override {
        MainWindowE2e::TearDown();
        TFrmExam::RuleSource() = nullptr;
        TFrmOptimizer::SetRulesSource(nullptr);
        TFrmOptimizer::SetEngineSetup(nullptr);
        OptUtility::OptIgnoreList().Clear();
        plans.clear();
    }
    // The registry area's categories: App Paths reports the planted keys, the others nothing.
    void PlanRegistry() {
        PlanRegistry({{_AppPath, &PlantAppPaths}});
    }
    // The categories given report what their step plants (a category given no step scans the
    // registry itself), the others nothing.
    void PlanRegistry(const std::map<TScanType, void (*)(RegScanner::TRegScanner&)>& steps) {
        g_plantBase = work.Path();
        for (int t = 0; t < kScanTypeCount; ++t) {
            RegScanDispatch::TCategoryPlan p;
            const auto step = steps.find(static_cast<TScanType>(t));
            if (step != steps.end() && !step->second) continue;
            p.Run = step != steps.end() ? step->second : &Nothing;
            plans.push_back(std::make_unique<RegScanDispatch::ScopedCategoryPlan>(static_cast<TScanType>(t), p));
        }
    }
    // The home page with its checkup page made as the first checkup makes it (the section is shown
    // by its button); its security checks, which would change the machine's settings, are left out.
    TFrmExam* CheckupPage() {
        testinput::Click(*main->btnCheckup);
        kelmtest::Pump(200);
        TFrmHome* home = main->Home;
        if (!home) return nullptr;
        EnsurePage(home->Exam, home, home->pnlwork, home->Host());
        home->Exam->FormShow();
        TExamHelper* e = home->Exam->Engine();
        if (!e) return nullptr;
        e->FindArea(kAreaSecurity)->Security->Checks.clear();
        RuleItemsOnly(*e->FindArea(kAreaTuneup)->Tuneup);
        home->Exam->Hide();
        return home->Exam;
    }
    // "Checkup Now" on the home page, then the scan to its end.
    bool CheckupNow(TFrmExam& page) {
        testinput::Click(*main->btnCheckup);
        kelmtest::Pump(100);
        testinput::Click(*main->Home->History->btncheckup);
        return kelmtest::PumpUntil([&] { return !page.Engine()->Running && page.ResultState() == 0; }, 120000);
    }
    bool FixNow(TFrmExam& page) {
        testinput::Click(*page.btnfix);
        return kelmtest::PumpUntil([&] { return !page.Engine()->Running && page.ResultState() == 2; }, 120000);
    }
    std::string ConfigWithLastFix(double when) {
        char line[64];
        snprintf(line, sizeof line, "LastFixTime=%.8f\r\n", when);
        return std::string("[General]\r\nLanguage=English\r\n[PCExam]\r\n") + line;
    }

    testsupport::TestRegKey work;
    std::vector<std::unique_ptr<RegScanDispatch::ScopedCategoryPlan>> plans;
};

// The Restore dialog opened from the main window's button: the row of the registry backup File (its
// recorded count and the count it shows), with a picture of the dialog kept; then closed.
struct TRestoreRow {
    bool Shown = false;
    int Problems = -1;
    std::wstring ShownCount;
};
TRestoreRow RestoreRowOf(TFrmKQMain& main, const std::wstring& file, const std::wstring& picture) {
    TRestoreRow row;
    testinput::WhenReady(
        [] {
            TFrmRestore* d = TFrmRestore::Current();
            return d && d->Visible() && d->RestorePointsLoaded();
        },
        [&] {
            row.Shown = true;
            TFrmRestore& d = *TFrmRestore::Current();
            for (int i = 0; i < d.lv1->GetItemCount(); ++i)
                if (auto* e = static_cast<TRestoreData*>(d.lv1->GetItem(i)->Data); e && classlib::SameText(e->FileName, file)) {
                    row.Problems = e->Problems;
                    row.ShownCount = d.lv1->GetItem(i)->GetSubItem(1)->Caption;
                }
            kelmtest::Pump(100);
            RECT r;
            GetWindowRect(d.Handle(), &r);
            kelmtest::SaveResult(kelmtest::GrabScreen(r), picture);
            testinput::Click(*d.btnclose);
        });
    testinput::Click(*main.BtnRestore);
    return row;
}

// A checkup 14 minutes after a fix, over the program's own junk rules, with 3 MB of new junk in the
// user's temporary folder: the junk area reports it (it said "Checked at" with the tick of a clean
// area and the summary "Problems: 0"); the registry area, which keeps the rule that it reports
// nothing so soon after a fix, says in words that it was not scanned again, without the tick, and
// the summary and the index line count it apart.
TEST_F(CheckupE2e, ACheckupSoonAfterAFixReportsTheNewJunkAndNamesWhatItDidNotScanAgain) {
    testsupport::TempDir profile;
    auto places = std::make_shared<testsupport::TTestPlaces>();
    places->Profile = profile.Path();
    testsupport::ScopedPlaces scoped(places);
    const std::wstring temp = EnvironmentStrings::Value(L"TEMP");
    ASSERT_EQ(temp.rfind(profile.Path(), 0), 0u) << classlib::WideToUtf8(temp);
    ASSERT_TRUE(classlib::ForceDirectories(temp));
    const std::string mb(1 << 20, 'j');
    for (const wchar_t* name : {L"\\setup1.tmp", L"\\setup2.tmp", L"\\cache.dat"}) {
        HANDLE h = CreateFileW((temp + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(h, mb.data(), static_cast<DWORD>(mb.size()), &written, nullptr);
        CloseHandle(h);
    }
    PlanRegistry();
    work.SetString(L"Reg\\Dead1", L"Path", L"x");   // a finding the registry area would report
    const double lastFix = classlib::Now() - 0.01;
    Open(ConfigWithLastFix(lastFix));
    ASSERT_NEAR(main->Settings.LastFixTime, lastFix, 1e-6);
    TFrmExam* page = CheckupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(CheckupNow(*page));

    // The junk is reported, orange, as found.
    const TExamBase* junk = page->Engine()->FindArea(kAreaJunk);
    EXPECT_EQ(page->SkippedAt(kAreaJunk), 0.0);
    EXPECT_GE(junk->GetCleanedSize(), 3 << 20) << classlib::WideToUtf8(page->AreaResultText(kAreaJunk));
    EXPECT_EQ(page->AreaResultIcon(kAreaJunk), 1);
    EXPECT_EQ(page->AreaResultText(kAreaJunk).find(L"Checked at"), std::wstring::npos);
    // The registry: not scanned again, in words, no tick; its categories not ticked either.
    EXPECT_EQ(page->Engine()->FindArea(kAreaRegistry)->GetResultCount(), 0);
    EXPECT_EQ(page->AreaResultText(kAreaRegistry), TFrmExam::NotScannedAgainText(kAreaRegistry, lastFix));
    EXPECT_EQ(page->AreaResultText(kAreaRegistry).rfind(L"Fixed at ", 0), 0u);
    EXPECT_EQ(page->AreaResultIcon(kAreaRegistry), TFrmExam::kIconNotScanned);
    kelm::TKelmTVItem* reg = page->AreaNode(kAreaRegistry);
    ASSERT_NE(reg, nullptr);
    for (int i = 0; i < reg->GetCount(); ++i) EXPECT_NE(reg->GetItem(i)->ImageIndex, 0) << i;
    // Summary and index: problems found, the registry counted apart.
    EXPECT_GT(page->LastProblemCount(), 0);
    EXPECT_EQ(page->SummaryText().find(L"Problems: 0"), std::wstring::npos) << classlib::WideToUtf8(page->SummaryText());
    EXPECT_NE(page->SummaryText().find(L"(1 area not scanned again)"), std::wstring::npos)
        << classlib::WideToUtf8(page->SummaryText());
    EXPECT_NE(page->lblExaminfo->GetText().find(L"(5 of 6 areas checked)"), std::wstring::npos)
        << classlib::WideToUtf8(page->lblExaminfo->GetText());
    EXPECT_LT(page->HealthIndex(), 10.0);
    reg->SetExpanded(true);
    page->tvExam->Redraw();
    Shot(L"e2e_checkup_soon_after_fix");
}

// The checkup optimises two of three tweaks; the tune-up page, shown before, shows the one left when
// it is shown again (it kept its first listing: three), and its Optimize counts that one: the
// "Tuneup count" is three, the tweaks on the machine (it was 2 + 3).
TEST_F(CheckupE2e, TheTuneUpPageShowsWhatTheCheckupOptimisedAndCountsOnlyWhatItChanges) {
    testsupport::TestRegKey tweaks;
    for (const wchar_t* v : {L"A", L"B", L"C"}) tweaks.SetDword(L"", v, 0);
    const std::wstring rules = TuneRules(tweaks.Path());
    TFrmOptimizer::SetRulesSource([rules] { return rules; });
    TFrmOptimizer::SetEngineSetup(&RuleItemsOnly);
    OptUtility::OptIgnoreList().Clear();
    TFrmExam::RuleSource() = [rules](const std::wstring& name) { return name == L"tuneupcfg" ? rules : L""; };
    PlanRegistry();
    dir.WriteBytes(L"CheckupExclude.lst", "[RegOpt]\r\nTweakC=\r\n");
    Open();
    const int before = main->Settings.TotalOptimizeCount;

    // The tune-up page, first shown: three not optimised.
    testinput::Click(*main->btnsystune);
    ASSERT_NE(main->Tune, nullptr);
    auto* tune = dynamic_cast<TFrmOptimizer*>(main->Tune->Pages[0]);
    ASSERT_NE(tune, nullptr);
    ASSERT_TRUE(kelmtest::PumpUntil([&] { return tune->ItemNodes().size() == 3; }, 5000));
    EXPECT_EQ(tune->CountChecked(true), 3);

    // The checkup optimises A and B (C is on its ignore list).
    TFrmExam* page = CheckupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(CheckupNow(*page));
    ASSERT_TRUE(FixNow(*page));
    EXPECT_EQ(page->FixCounts().TuneupItems, 2);
    EXPECT_EQ(main->Settings.TotalOptimizeCount, before + 2);

    // Shown again: the state as it is now.
    testinput::Click(*main->btnsystune);
    kelmtest::Pump(300);
    int unoptimised = 0;
    for (kelm::TKelmTVItem* n : tune->ItemNodes()) unoptimised += !static_cast<OptUtility::TOptItem*>(n->Data)->Optimized;
    EXPECT_EQ(unoptimised, 1);
    EXPECT_EQ(tune->CountChecked(true), 1);
    Shot(L"e2e_tuneup_after_checkup");

    testinput::Click(*tune->btnoptimize);
    kelmtest::Pump(100);
    EXPECT_EQ(main->Settings.TotalOptimizeCount, before + 3) << "the three tweaks on the machine, each once";
    EXPECT_EQ(classlib::TMemIniFile(main->DataFolder() + L"config.ini").ReadInteger(L"CleanHistory", L"TotalOptimizeCount", -1),
              before + 3);
    EXPECT_NE(tune->lblinfo->GetText().find(L"1 item has been optimized."), std::wstring::npos)
        << classlib::WideToUtf8(tune->lblinfo->GetText());
    Shot(L"e2e_tuneup_optimised_after_checkup");
    // The home page's record, drawn as it stands.
    testinput::Click(*main->btnCheckup);
    page->Hide();
    main->Home->History->Show();
    main->Home->History->FormShow();
    main->Home->pnlwork->Redraw();
    Shot(L"e2e_tuneup_count_on_home");
    EXPECT_NE(main->Home->History->GridText().find(L"Tuneup count: " + std::to_wstring(before + 3)), std::wstring::npos)
        << classlib::WideToUtf8(main->Home->History->GridText());
}

// The checkup's registry fix finds one of its two entries gone already: the restore dialog lists the
// fix's backup with the one entry it removed, the count "Registry Error" grew by (it listed the two
// entries found).
TEST_F(CheckupE2e, TheRestoreDialogListsTheCheckupsFixWithTheEntriesItRemoved) {
    TFrmExam::RuleSource() = [](const std::wstring&) { return std::wstring(); };
    PlanRegistry();
    work.SetString(L"Reg\\Dead1", L"Path", L"x");
    work.SetString(L"Reg\\Dead2", L"Path", L"x");
    Open();
    const int before = main->Settings.TotalRegErrors;
    TFrmExam* page = CheckupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(CheckupNow(*page));
    ASSERT_EQ(page->Engine()->FindArea(kAreaRegistry)->GetResultCount(), 2);
    RegDeleteTreeW(HKEY_CURRENT_USER, work.Sub(L"Reg\\Dead2").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, work.Sub(L"Reg\\Dead2").c_str());
    ASSERT_FALSE(work.KeyExists(L"Reg\\Dead2"));
    answer = IDYES;
    ASSERT_TRUE(FixNow(*page));
    EXPECT_FALSE(work.KeyExists(L"Reg\\Dead1"));
    EXPECT_EQ(main->Settings.TotalRegErrors, before + 1);
    std::wstring backup;
    RegCleanFacade::GetRegBackupName(backup);
    ASSERT_FALSE(backup.empty());
    const std::wstring file = main->DataFolder() + L"Backup\\" + backup + L".reg";

    const TRestoreRow row = RestoreRowOf(*main, file, L"e2e_restore_lists_checkup_fix.png");
    ASSERT_TRUE(row.Shown) << "the restore dialog came up";
    EXPECT_EQ(row.Problems, 1) << "the entries the fix removed, as the total counts them";
    EXPECT_EQ(row.Problems, main->Settings.TotalRegErrors - before);
}

// App Paths entries of missing programs in the machine's registry, removed again at the end; this
// registry shows each in both views.
struct TMissingAppPaths {
    std::vector<std::wstring> Keys;
    explicit TMissingAppPaths(const std::wstring& missingFolder) {
        for (int i = 0; i < 2; ++i) {
            const std::wstring name = testsupport::UniqueName(L"CorvaneE2eEntries") + std::to_wstring(i) + L".exe";
            Keys.push_back(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name);
            const std::wstring exe = missingFolder + L"\\" + name;
            HKEY k = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, Keys.back().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, &k, nullptr) != ERROR_SUCCESS)
                continue;
            RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(exe.c_str()),
                           static_cast<DWORD>((exe.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(k);
        }
    }
    ~TMissingAppPaths() {
        for (const auto& k : Keys) {
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), KEY_WOW64_64KEY, 0);
        }
    }
    int Left() const {
        int n = 0;
        for (const auto& k : Keys) {
            HKEY h = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) continue;
            RegCloseKey(h);
            ++n;
        }
        return n;
    }
};

// The checkup's findings name five entries nine times: two App Paths entries the scan reads in both
// views, a key two categories read, a key that two findings' fix removes, and a value. The page lists
// five entries, the fix removes five, and the restore dialog's record of that fix and the home page's
// "Registry Error" say five (the page listed nine).
TEST_F(CheckupE2e, TheCheckupTheRestoreRecordAndTheHomePageCountTheSameRegistryEntries) {
    TFrmExam::RuleSource() = [](const std::wstring&) { return std::wstring(); };
    PlanRegistry({{_AppPath, nullptr}, {_FileType, &ReportParentTwiceAndAValue}, {_Uninstall, &ReportTwice}});
    testsupport::TempDir missing;
    TMissingAppPaths appPaths(missing.Path());
    ASSERT_EQ(appPaths.Left(), 2);
    work.CreateKey(L"Reg\\Twice");
    work.SetString(L"Reg\\Parent\\A", L"Path", L"x");
    work.SetString(L"Reg\\Parent\\B", L"Path", L"x");
    work.SetString(L"Reg\\Valued", L"Path", L"C:\\missing.exe");
    work.SetString(L"Reg\\Valued", L"Kept", L"y");
    Open();
    const int before = main->Settings.TotalRegErrors;
    TFrmExam* page = CheckupPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(CheckupNow(*page));

    // The checkup page: five entries, each App Paths entry once though the scan read it twice.
    const TExamBase* area = page->Engine()->FindArea(kAreaRegistry);
    int appPathFindings = 0;
    for (const auto& r : area->Results) appPathFindings += r->ScanType == _AppPath;
    EXPECT_EQ(appPathFindings, 2);
    EXPECT_EQ(area->GetResultCount(), 5);
    EXPECT_EQ(page->AreaResultText(kAreaRegistry), L" 5 Entries");
    kelm::TKelmTVItem* reg = page->AreaNode(kAreaRegistry);
    ASSERT_NE(reg, nullptr);
    reg->SetExpanded(true);
    page->tvExam->Redraw();
    Shot(L"e2e_checkup_registry_entries");
    answer = IDYES;
    ASSERT_TRUE(FixNow(*page));
    EXPECT_EQ(appPaths.Left(), 0);
    EXPECT_FALSE(work.KeyExists(L"Reg\\Twice"));
    EXPECT_FALSE(work.KeyExists(L"Reg\\Parent"));
    EXPECT_TRUE(work.KeyExists(L"Reg\\Valued"));
    EXPECT_EQ(page->FixCounts().RegEntries, 5);
    EXPECT_EQ(main->Settings.TotalRegErrors, before + 5);
    std::wstring backup;
    RegCleanFacade::GetRegBackupName(backup);
    ASSERT_FALSE(backup.empty());
    const std::wstring file = main->DataFolder() + L"Backup\\" + backup + L".reg";

    // The restore dialog's record of the fix.
    const TRestoreRow row = RestoreRowOf(*main, file, L"e2e_restore_lists_checkup_entries.png");
    ASSERT_TRUE(row.Shown) << "the restore dialog came up";
    EXPECT_EQ(row.Problems, 5);
    EXPECT_EQ(row.ShownCount, L"5");

    // The home page's running total.
    testinput::Click(*main->btnCheckup);
    page->Hide();
    main->Home->History->Show();
    main->Home->History->FormShow();
    main->Home->pnlwork->Redraw();
    Shot(L"e2e_checkup_registry_error_on_home");
    EXPECT_NE(main->Home->History->GridText().find(L"Registry Error: " + std::to_wstring(before + 5)), std::wstring::npos)
        << classlib::WideToUtf8(main->Home->History->GridText());
}

}  // namespace
