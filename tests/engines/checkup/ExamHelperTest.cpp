// The PC checkup engine over small rule texts, planted registry findings, tune-up items and
// security checks inside the test key: event order, totals, score, fix, restore record, exclusions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/ExamHelper.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegCleaner.h"
#include "engines/RegFindingState.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/TestSupport.h"

using namespace uExamBase;
using RegScanDispatch::ScopedCategoryPlan;
using RegScanDispatch::TCategoryPlan;

namespace {

std::wstring g_regBase;   // the test key below HKCU the planted registry findings lie in

// App Paths plants three findings (the second in a user's profile), Fonts one; every other
// category finds nothing.
void PlantAppPaths(RegScanner::TRegScanner& s) {
    for (const wchar_t* name : {L"Dead1", L"Dead2", L"Dead3"})
        s.AddResult(HKEY_CURRENT_USER, g_regBase + L"\\Reg\\" + name, L"", L"C:\\missing.exe", true, _AppPath,
                    kRemoveKey, L"missing", name == std::wstring(L"Dead2") ? L"Tester" : L"");
}
void PlantFonts(RegScanner::TRegScanner& s) {
    s.AddResult(HKEY_CURRENT_USER, g_regBase + L"\\Reg\\Font", L"", L"C:\\missing.ttf", true, _Fonts, kRemoveKey,
                L"missing", L"");
}
void Nothing(RegScanner::TRegScanner&) {}

TCategoryPlan Plan(void (*run)(RegScanner::TRegScanner&)) {
    TCategoryPlan p;
    p.Run = run;
    return p;
}

classlib::TStringList Lines(const std::wstring& text) {
    classlib::TStringList l;
    l.SetText(text);
    return l;
}

std::wstring RuleText(const std::wstring& type, const std::vector<std::pair<std::wstring, std::wstring>>& items) {
    std::wstring t = L"[Root0]\nName=R\nType=" + type + L"\n";
    for (size_t i = 0; i < items.size(); ++i)
        t += L"[R" + std::to_wstring(i) + L"]\nTranName=" + items[i].first + L"\nItem0=" + items[i].second + L"\n";
    return t;
}

OptUtility::TOptItem TuneItem(const std::wstring& name, const std::wstring& key) {
    OptUtility::TOptItem item;
    item.Name = name;
    item.Caption = name;
    item.OSSet = 1;
    item.Optimized = true;
    OptUtility::TRegItem reg;
    reg.RootKey = HKEY_CURRENT_USER;
    reg.Key = key;
    reg.ValueName = L"Tuned";
    reg.Data = L"1";
    reg.ValueType = 3;
    reg.Defaults.push_back({0, L"0"});
    item.RegItems.push_back(reg);
    return item;
}

std::unique_ptr<TCheckItem> SecCheck(const std::wstring& name, const std::wstring& key) {
    auto c = std::make_unique<TCheckItem>();
    c->Name = name;
    c->Caption = name;
    c->OkText = name + L" ok";
    c->ProblemText = name + L" bad";
    c->Kind = 1;
    c->Locate.Reg.DataKind = 3;
    c->Locate.Reg.ExpectedNumber = 1;
    c->Locate.Reg.RootKey = HKEY_CURRENT_USER;
    c->Locate.Reg.Key = key;
    c->Locate.Reg.ValueName = L"On";
    return c;
}

DWORD ReadDword(const std::wstring& key, const std::wstring& name, DWORD def) {
    DWORD v = 0, size = sizeof(v);
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &v, &size) !=
        ERROR_SUCCESS)
        return def;
    return v;
}

class CheckupTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::vector<std::unique_ptr<ScopedCategoryPlan>> plans;
    std::unique_ptr<TExamHelper> exam;
    std::vector<std::wstring> log;      // the area-level events, in order
    std::vector<int> categories;        // OnRegCategory
    std::vector<std::wstring> scanned;  // OnItemScan
    int progressEvents = 0, itemTicks = 0;
    bool ended = false;
    bool offThread = false;

    void SetUp() override {
        g_regBase = key.Path();
        for (int t = 0; t < kScanTypeCount; ++t) {
            auto run = t == _AppPath ? &PlantAppPaths : t == _Fonts ? &PlantFonts : &Nothing;
            plans.push_back(std::make_unique<ScopedCategoryPlan>(static_cast<TScanType>(t), Plan(run)));
        }
        PlantRegistry();
        CreateDirectoryW(dir.File(L"junk").c_str(), nullptr);
        CreateDirectoryW(dir.File(L"trace").c_str(), nullptr);
        CreateDirectoryW(dir.File(L"priv").c_str(), nullptr);
        CreateDirectoryW(dir.File(L"data").c_str(), nullptr);
        dir.WriteFile(L"junk\\a.tmp", 1000);
        dir.WriteFile(L"junk\\b.tmp", 1000);
        dir.WriteFile(L"junk\\c.log", 500);
        dir.WriteFile(L"trace\\a.txt", 10);
        dir.WriteFile(L"trace\\b.txt", 10);
        dir.WriteFile(L"priv\\a.dat", 10);
        key.SetDword(L"SecA", L"On", 0);   // failing
        key.SetDword(L"SecB", L"On", 1);   // safe

        auto junk = Lines(RuleText(L"Trash", {{L"JunkTmp", L"File|" + dir.File(L"junk") + L"|(Filter=*.tmp)"},
                                               {L"JunkLog", L"File|" + dir.File(L"junk") + L"|(Filter=*.log)"}}));
        auto trace = Lines(RuleText(L"Trace", {{L"TraceTxt", L"File|" + dir.File(L"trace") + L"|(Filter=*.txt)"}}));
        auto priv = Lines(RuleText(L"Trace", {{L"PrivDat", L"File|" + dir.File(L"priv") + L"|(Filter=*.dat)"}}));
        classlib::TStringList tuneup;
        exam = std::make_unique<TExamHelper>(junk, trace, tuneup, priv, nullptr, nullptr, nullptr, dir.File(L"data"));

        // The tune-up and security areas work on the test key only.
        TExamBase* t = exam->FindArea(kAreaTuneup);
        t->Tuneup->Items.clear();
        t->Tuneup->Items.push_back(std::make_unique<OptUtility::TOptItem>(TuneItem(L"TuneA", key.Sub(L"TuneA"))));
        t->Tuneup->Items.push_back(
            std::make_unique<OptUtility::TOptItem>(TuneItem(L"CloseAnimate", key.Sub(L"Anim"))));
        TExamBase* s = exam->FindArea(kAreaSecurity);
        s->Security->Checks.clear();
        s->Security->Checks.push_back(SecCheck(L"SecA", key.Sub(L"SecA")));
        s->Security->Checks.push_back(SecCheck(L"SecB", key.Sub(L"SecB")));
        exam->ApplyIgnoreList();

        const DWORD mainThread = GetCurrentThreadId();
        auto onMain = [this, mainThread] { if (GetCurrentThreadId() != mainThread) offThread = true; };
        auto area = [this, onMain](const wchar_t* what) {
            return [this, onMain, what](TExamHelper*, TExamBase* a, int index) {
                onMain();
                log.push_back(std::wstring(what) + std::to_wstring(a->AreaId));
                EXPECT_EQ(index, exam->CurrentIndex);
            };
        };
        exam->OnScanStart = [this, onMain](TExamHelper*) { onMain(); log.push_back(L"ScanStart"); };
        exam->OnScanEnd = [this, onMain](TExamHelper* e) {
            onMain();
            EXPECT_FALSE(e->Running);
            log.push_back(L"ScanEnd");
            ended = true;
        };
        exam->OnFixStart = [this, onMain](TExamHelper* e) {
            onMain();
            EXPECT_TRUE(e->Running);
            log.push_back(L"FixStart");
        };
        exam->OnFixEnd = [this, onMain](TExamHelper* e) {
            onMain();
            EXPECT_FALSE(e->Running);
            log.push_back(L"FixEnd");
            ended = true;
        };
        exam->OnAreaScanStart = area(L"AreaScanStart");
        exam->OnAreaScanEnd = area(L"AreaScanEnd");
        exam->OnAreaFixStart = area(L"AreaFixStart");
        exam->OnAreaFixEnd = area(L"AreaFixEnd");
        exam->OnProgress = [this, onMain](TExamHelper*) { onMain(); ++progressEvents; };
        exam->OnItemTick = [this, onMain](TExamHelper*) { onMain(); ++itemTicks; };
        exam->OnRegCategory = [this, onMain](TExamHelper*, int c) { onMain(); categories.push_back(c); };
        exam->OnItemScan = [this, onMain](TExamHelper*, TBaseItem* item) { onMain(); scanned.push_back(item->TranName); };
    }

    void TearDown() override {
        exam.reset();
        RegScanDefine::ReleaseSettingsIni();
    }

    void PlantRegistry() {
        for (const wchar_t* name : {L"Dead1", L"Dead2", L"Dead3", L"Font"})
            key.SetString(L"Reg\\" + std::wstring(name), L"Path", L"x");
    }
    void Wait() {
        const DWORD start = GetTickCount();
        while (!ended && GetTickCount() - start < 60000) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        ASSERT_TRUE(ended) << "the chain did not end";
        ASSERT_FALSE(offThread) << "an event ran off the main thread";
    }
    void Scan() {
        ended = false;
        log.clear();
        exam->StartScan();
        Wait();
    }
    void Fix(TExamBase* area = nullptr) {
        ended = false;
        log.clear();
        exam->StartFix(area);
        Wait();
    }
    // Starts a fix, waits until the area with AreaId has begun fixing, and destroys the checkup
    // right then. Answers the number of events raised while the checkup was being destroyed.
    int DestroyDuringFix(TExamBase* area, int areaId) {
        bool started = false, destroying = false;
        int late = 0;
        auto note = [&] { if (destroying) ++late; };
        auto noteArea = [&](TExamHelper*, TExamBase* a, int) {
            note();
            if (a->AreaId == areaId) started = true;
        };
        exam->OnScanStart = exam->OnScanEnd = exam->OnFixStart = exam->OnFixEnd = [&](TExamHelper*) { note(); };
        exam->OnProgress = exam->OnItemTick = [&](TExamHelper*) { note(); };
        exam->OnAreaScanStart = exam->OnAreaScanEnd = exam->OnAreaFixEnd = [&](TExamHelper*, TExamBase*, int) { note(); };
        exam->OnAreaFixStart = noteArea;
        exam->OnRegCategory = [&](TExamHelper*, int) { note(); };
        exam->OnItemScan = [&](TExamHelper*, TBaseItem*) { note(); };
        exam->StartFix(area);
        const DWORD start = GetTickCount();
        while (!started && GetTickCount() - start < 60000) {
            MSG m;
            while (!started && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            if (!started) MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        EXPECT_TRUE(started) << "the area never began fixing";
        destroying = true;
        exam.reset();
        destroying = false;
        return late;
    }
};

TEST_F(CheckupTest, DefaultsSelectFifteenRegistryCategoriesAndCountEveryArea) {
    TExamBase* reg = exam->FindArea(kAreaRegistry);
    std::vector<int> selected;
    for (int i = 0; i < reg->Scanner->GetScanTypeCount(); ++i) selected.push_back(reg->Scanner->GetScanType(i));
    EXPECT_EQ(selected, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17, 18}));
    // privacy 1, security 2, junk 2, registry 15, tune-up 1, traces 1
    EXPECT_EQ(exam->CheckTotal, 22);
    EXPECT_TRUE(exam->FindArea(kAreaTuneup)->Tuneup->Items[0]->Selected);
    EXPECT_FALSE(exam->FindArea(kAreaTuneup)->Tuneup->Items[1]->Selected);   // CloseAnimate starts unticked
    std::vector<int> order;
    for (int i = 0; i < exam->GetAreaCount(); ++i) order.push_back(exam->GetArea(i)->AreaId);
    EXPECT_EQ(order, (std::vector<int>{5, 4, 0, 2, 3, 1}));
    EXPECT_EQ(exam->GetArea(6), nullptr);
    EXPECT_EQ(exam->GetArea(-1), nullptr);
}

TEST_F(CheckupTest, ScanRaisesTheEventsInOrderAndRatesWhatItFound) {
    Scan();
    EXPECT_EQ(log, (std::vector<std::wstring>{
                       L"ScanStart", L"AreaScanStart5", L"AreaScanEnd5", L"AreaScanStart4", L"AreaScanEnd4",
                       L"AreaScanStart0", L"AreaScanEnd0", L"AreaScanStart2", L"AreaScanEnd2", L"AreaScanStart3",
                       L"AreaScanEnd3", L"AreaScanStart1", L"AreaScanEnd1", L"ScanEnd"}));
    EXPECT_EQ(categories, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 17, 18}));
    // Every ticked item of the three cleaning areas, the last one of an area included.
    EXPECT_EQ(scanned, (std::vector<std::wstring>{L"PrivDat", L"JunkTmp", L"JunkLog", L"TraceTxt"}));
    EXPECT_GT(progressEvents, 0);
    EXPECT_GT(itemTicks, 0);
    EXPECT_FALSE(exam->Running);

    TExamBase* reg = exam->FindArea(kAreaRegistry);
    ASSERT_EQ(reg->GetResultCount(), 4);
    for (const auto& r : reg->Results) EXPECT_TRUE(r->Checked);
    EXPECT_EQ(exam->FindArea(kAreaJunk)->GetFoundAmount(), 3);
    EXPECT_EQ(exam->FindArea(kAreaJunk)->GetCleanedSize(), 2500);
    EXPECT_EQ(exam->FindArea(kAreaTraces)->GetFoundAmount(), 2);
    EXPECT_EQ(exam->FindArea(kAreaPrivacy)->GetFoundAmount(), 1);
    EXPECT_EQ(exam->FindArea(kAreaTuneup)->GetFoundAmount(), 1);     // CloseAnimate is not ticked
    EXPECT_EQ(exam->FindArea(kAreaSecurity)->GetFoundAmount(), 1);
    EXPECT_EQ(exam->FindArea(kAreaTraces)->GetCleanedSize(), 0);
    // junk >0 bytes 0.1, traces 0.1, privacy 0.1, registry 4 findings 0.1, tune-up 2 pending (ticked or
    // not) 0.2, security one failing check 1.0
    EXPECT_NEAR(exam->GetScore(), 8.4, 1e-9);
    EXPECT_NEAR(exam->Score, 8.4, 1e-9);
}

// The page counts a category's findings when the next category begins: each category's event must
// find every finding of the categories before it in the area, in the order they were made.
TEST_F(CheckupTest, EachRegistryCategoryEventSeesTheFindingsOfTheCategoriesBefore) {
    TExamBase* reg = exam->FindArea(kAreaRegistry);
    std::vector<std::pair<int, int>> countAt;   // category, findings held when it began
    exam->OnRegCategory = [&](TExamHelper*, int c) { countAt.push_back({c, reg->GetResultCount()}); };
    int atEnd = -1;
    exam->OnAreaScanEnd = [&](TExamHelper*, TExamBase* a, int) {
        if (a == reg) atEnd = reg->GetResultCount();
    };
    Scan();
    ASSERT_EQ(countAt.size(), 15u);
    int before = 0;
    for (const auto& [c, n] : countAt) {
        SCOPED_TRACE(c);
        EXPECT_EQ(n, before);
        before += c == _AppPath ? 3 : c == _Fonts ? 1 : 0;
    }
    EXPECT_EQ(atEnd, 4);
    std::vector<std::wstring> keys;
    for (const auto& r : reg->Results) keys.push_back(r->Key.substr(r->Key.rfind(L'\\') + 1));
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"Dead1", L"Dead2", L"Dead3", L"Font"}));
}

// The checkup holds each finding whole, as the scanner made it: the page shows the profile a
// finding lies in, and the clean compares what the scan saw.
TEST_F(CheckupTest, RegistryFindingsKeepEverythingTheScannerFound) {
    Scan();
    TExamBase* reg = exam->FindArea(kAreaRegistry);
    struct Expected {
        const wchar_t* name;
        TScanType type;
        const wchar_t* data;
        const wchar_t* detail;
    };
    const Expected expected[] = {{L"Dead1", _AppPath, L"C:\\missing.exe", L""},
                                 {L"Dead2", _AppPath, L"C:\\missing.exe", L"Tester"},
                                 {L"Dead3", _AppPath, L"C:\\missing.exe", L""},
                                 {L"Font", _Fonts, L"C:\\missing.ttf", L""}};
    ASSERT_EQ(reg->GetResultCount(), 4);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const TResultData& r = *reg->Results[i];
        const std::wstring path = g_regBase + L"\\Reg\\" + expected[i].name;
        EXPECT_EQ(r.RootKey, HKEY_CURRENT_USER);
        EXPECT_EQ(r.Key, path);
        EXPECT_EQ(r.ValueName, RegScanDefine::DefaultValueText());
        EXPECT_EQ(r.Data, expected[i].data);
        EXPECT_TRUE(r.Safe);
        EXPECT_EQ(r.ScanType, expected[i].type);
        EXPECT_EQ(r.Kind, kRemoveKey);
        EXPECT_EQ(r.Reason, L"missing");
        EXPECT_EQ(r.Detail, expected[i].detail);
        uint64_t seen = 0;
        ASSERT_TRUE(RegFindingState::Record(HKEY_CURRENT_USER, path, L"", kRemoveKey, seen));
        EXPECT_TRUE(r.HasSeen);
        EXPECT_EQ(r.Seen, seen);
        EXPECT_TRUE(r.Checked);
    }
}

TEST_F(CheckupTest, FixCleansEverythingButPrivacyAndRecordsTheRegistryBackup) {
    RegScanDefine::SetSettingsIni(std::make_unique<classlib::TMemIniFile>());
    Scan();
    TExamBase* reg = exam->FindArea(kAreaRegistry);
    ASSERT_EQ(reg->GetResultCount(), 4);
    reg->UncheckRegCategory(_Fonts);
    EXPECT_EQ(reg->GetCheckedResultCount(), 3);

    Fix();
    EXPECT_EQ(log, (std::vector<std::wstring>{
                       L"FixStart", L"AreaFixStart4", L"AreaFixEnd4", L"AreaFixStart0", L"AreaFixEnd0",
                       L"AreaFixStart2", L"AreaFixEnd2", L"AreaScanStart3", L"AreaFixEnd3", L"AreaFixStart1",
                       L"AreaFixEnd1", L"FixEnd"}));
    EXPECT_EQ(exam->FixTotal, exam->CheckTotal);

    // Files: junk and traces gone, privacy kept (not asked for).
    EXPECT_FALSE(classlib::FileExists(dir.File(L"junk\\a.tmp")));
    EXPECT_FALSE(classlib::FileExists(dir.File(L"junk\\c.log")));
    EXPECT_FALSE(classlib::FileExists(dir.File(L"trace\\a.txt")));
    EXPECT_TRUE(classlib::FileExists(dir.File(L"priv\\a.dat")));
    // Registry: the ticked findings removed, the unticked one kept, all after a backup.
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead3"));
    EXPECT_TRUE(key.KeyExists(L"Reg\\Font"));
    EXPECT_EQ(reg->GetResultCount(), 0);
    classlib::TStringList names;
    classlib::TMemIniFile* settings = RegScanDefine::SettingsIni();
    settings->ReadSection(L"RestoreData", names);
    ASSERT_EQ(names.Count(), 1);
    // The entries the fix removed (the unticked one stayed), as the running total counts them.
    EXPECT_EQ(settings->ReadInteger(L"RestoreData", names[0], -1), 3);
    EXPECT_TRUE(classlib::FileExists(dir.File(L"data\\Backup\\" + names[0] + L".reg")));
    // Tune-up: the ticked item written, the unticked one not; security repaired.
    EXPECT_EQ(ReadDword(key.Sub(L"TuneA"), L"Tuned", 99), 1u);
    EXPECT_EQ(ReadDword(key.Sub(L"Anim"), L"Tuned", 99), 99u);
    EXPECT_EQ(exam->FindArea(kAreaTuneup)->AppliedCount, 1);
    EXPECT_EQ(ReadDword(key.Sub(L"SecA"), L"On", 99), 1u);
    // privacy 0.1 and the unticked tune-up item 0.1 remain
    EXPECT_NEAR(exam->GetScore(), 9.8, 1e-9);
}

TEST_F(CheckupTest, IgnoreListKeepsItemsCategoriesAndChecksOutOfTheCheckup) {
    const std::vector<TIgnoreItem> ignore = {
        {kAreaJunk, 0, L"junklog"}, {kAreaRegistry, _Fonts, L""}, {kAreaTuneup, 0, L"TUNEA"},
        {kAreaSecurity, 0, L"SecA"}, {kAreaTraces, 0, L"TraceTxt"}};
    exam->IgnoreList = &ignore;
    Scan();
    // privacy 1, security 1, junk 1, registry: the 15 default categories less Fonts, tune-up 1, traces 0
    EXPECT_EQ(exam->CheckTotal, 1 + 1 + 1 + 14 + 1 + 0);
    EXPECT_EQ(std::count(categories.begin(), categories.end(), _Fonts), 0);
    EXPECT_EQ(std::count(categories.begin(), categories.end(), _ACTIVEX), 0);   // the list does not tick it
    EXPECT_EQ(exam->FindArea(kAreaRegistry)->GetResultCount(), 3);
    EXPECT_EQ(scanned, (std::vector<std::wstring>{L"PrivDat", L"JunkTmp"}));
    EXPECT_EQ(exam->FindArea(kAreaTraces)->GetFoundAmount(), 0);
    EXPECT_FALSE(exam->FindArea(kAreaTuneup)->Tuneup->Items[0]->Selected);
    EXPECT_FALSE(exam->FindArea(kAreaTuneup)->Tuneup->Items[1]->Selected) << "CloseAnimate stays off by default";
    EXPECT_EQ(exam->FindArea(kAreaSecurity)->GetFoundAmount(), 0);   // SecA not checked

    Fix();
    EXPECT_TRUE(classlib::FileExists(dir.File(L"junk\\c.log")));
    EXPECT_FALSE(classlib::FileExists(dir.File(L"junk\\a.tmp")));
    EXPECT_TRUE(classlib::FileExists(dir.File(L"trace\\a.txt")));
    EXPECT_TRUE(key.KeyExists(L"Reg\\Font"));
    EXPECT_EQ(ReadDword(key.Sub(L"TuneA"), L"Tuned", 99), 99u);
    EXPECT_EQ(ReadDword(key.Sub(L"Anim"), L"Tuned", 99), 99u);
    EXPECT_EQ(ReadDword(key.Sub(L"SecA"), L"On", 99), 0u);
}

// The ignore list lies in the data folder, which any process of the user writes: whatever it holds, it
// only unticks what it names. What is off by default (junk, trace and privacy categories not
// recommended, registry categories 0, 1, 13 and 15, the CloseAnimate tune-up item, the remote
// desktop check) is checked only when the chosen list (the administrators' store) names it, and an
// entry of the ignore list still unticks it then. The registry scanner is given the same categories.
TEST(CheckupChoice, TheIgnoreListOnlyUnticksAndOnlyTheChosenListTicksWhatIsOffByDefault) {
    testsupport::TempDir dir;
    auto rules = [&](const std::wstring& type, const std::wstring& on, const std::wstring& off) {
        return Lines(L"[Root0]\nName=R\nType=" + type + L"\n[R0]\nTranName=" + on + L"\nItem0=File|" + dir.Path() +
                     L"|(Filter=*.a)\n[R1]\nTranName=" + off + L"\nRecommended=0\nItem0=File|" + dir.Path() +
                     L"|(Filter=*.b)\n");
    };
    classlib::TStringList tuneup;
    TExamHelper exam(rules(L"Trash", L"JunkTmp", L"JunkPatch"), rules(L"Trace", L"TraceTxt", L"TraceOld"), tuneup,
                     rules(L"Trace", L"PrivDat", L"PrivOld"), nullptr, nullptr, nullptr, dir.Path());
    auto& items = exam.FindArea(kAreaTuneup)->Tuneup->Items;
    items.clear();
    items.push_back(std::make_unique<OptUtility::TOptItem>(TuneItem(L"TuneA", L"Software\\Unused")));
    items.push_back(std::make_unique<OptUtility::TOptItem>(TuneItem(L"CloseAnimate", L"Software\\Unused")));
    ASSERT_NE(exam.FindArea(kAreaSecurity)->Security->GetCount(), 0);

    // What is ticked, as "kind:name" ("2:<number>" for registry categories), and whether the scanner
    // was given exactly the ticked registry categories.
    auto ticked = [&] {
        std::vector<std::wstring> on;
        for (int i = 0; i < exam.GetAreaCount(); ++i) {
            const TExamBase& a = *exam.GetArea(i);
            const std::wstring k = std::to_wstring(a.AreaId) + L":";
            if (a.Trash)
                for (int n = 0; n < a.Trash->GetCount(); ++n)
                    if (a.Trash->GetItem(n)->Checked) on.push_back(k + a.Trash->GetItem(n)->TranName);
            for (const auto& c : a.RegCategories)
                if (c.Selected) on.push_back(k + std::to_wstring(static_cast<int>(c.ScanType)));
            if (a.Tuneup)
                for (const auto& t : a.Tuneup->Items)
                    if (t->Selected) on.push_back(k + t->Name);
            if (a.Security)
                for (const auto& c : a.Security->Checks)
                    if (c->Selected) on.push_back(k + c->Name);
            if (a.Scanner) {
                std::vector<std::wstring> given;
                for (int n = 0; n < a.Scanner->GetScanTypeCount(); ++n)
                    given.push_back(k + std::to_wstring(static_cast<int>(a.Scanner->GetScanType(n))));
                std::vector<std::wstring> selected;
                for (const auto& c : a.RegCategories)
                    if (c.Selected) selected.push_back(k + std::to_wstring(static_cast<int>(c.ScanType)));
                EXPECT_EQ(given, selected) << "the scanner scans the ticked categories";
            }
        }
        std::sort(on.begin(), on.end());
        return on;
    };
    exam.ApplyIgnoreList();
    const std::vector<std::wstring> defaults = ticked();
    for (const wchar_t* off : {L"0:JunkPatch", L"1:TraceOld", L"5:PrivOld", L"2:0", L"2:1", L"2:13", L"2:15",
                               L"3:CloseAnimate", L"4:RemoteDesktop"})
        EXPECT_EQ(std::count(defaults.begin(), defaults.end(), off), 0) << classlib::WideToUtf8(off) << " is off by default";
    for (const wchar_t* on : {L"0:JunkTmp", L"1:TraceTxt", L"5:PrivDat", L"2:5", L"3:TuneA", L"4:Regeditor"})
        EXPECT_EQ(std::count(defaults.begin(), defaults.end(), on), 1) << classlib::WideToUtf8(on) << " is on by default";

    const std::vector<TIgnoreItem> offByDefault = {{kAreaJunk, 0, L"JunkPatch"},     {kAreaTraces, 0, L"TraceOld"},
                                                   {kAreaPrivacy, 0, L"PrivOld"},    {kAreaRegistry, 0, L""},
                                                   {kAreaRegistry, 13, L""},         {kAreaTuneup, 0, L"CloseAnimate"},
                                                   {kAreaSecurity, 0, L"RemoteDesktop"}};
    auto with = [&](std::vector<std::wstring> list, std::vector<std::wstring> add, std::vector<std::wstring> remove) {
        for (auto& a : add) list.push_back(a);
        for (auto& r : remove) list.erase(std::remove(list.begin(), list.end(), r), list.end());
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::vector<std::wstring> chosenOn = {L"0:JunkPatch", L"1:TraceOld", L"5:PrivOld", L"2:0", L"2:13",
                                                L"3:CloseAnimate", L"4:RemoteDesktop"};
    const struct Case {
        const char* what;
        std::vector<TIgnoreItem> ignore, chosen;
        std::vector<std::wstring> want;
    } cases[] = {
        {"one unrelated junk entry", {{kAreaJunk, 0, L"NoSuchCategory"}}, {}, defaults},
        {"one registry category that matches nothing", {{kAreaRegistry, 20, L""}}, {}, defaults},
        {"one unrelated trace entry", {{kAreaTraces, 0, L"Other"}}, {}, defaults},
        {"one unrelated tune-up entry", {{kAreaTuneup, 0, L"Other"}}, {}, defaults},
        {"one unrelated check", {{kAreaSecurity, 0, L"Other"}}, {}, defaults},
        {"one unrelated privacy entry", {{kAreaPrivacy, 0, L"Other"}}, {}, defaults},
        {"the defaults named, as the checkup page writes them", offByDefault, {}, defaults},
        {"entries untick what they name", {{kAreaJunk, 0, L"jUNKtMP"}, {kAreaRegistry, 5, L""}, {kAreaSecurity, 0, L"Regeditor"}},
         {}, with(defaults, {}, {L"0:JunkTmp", L"2:5", L"4:Regeditor"})},
        {"chosen by the administrators, no ignore list", {}, offByDefault, with(defaults, chosenOn, {})},
        {"chosen and one unrelated entry", {{kAreaRegistry, 20, L""}}, offByDefault, with(defaults, chosenOn, {})},
        {"chosen but ignored: the ignore list wins", offByDefault, offByDefault, defaults},
    };
    for (const Case& c : cases) {
        exam.IgnoreList = c.ignore.empty() ? nullptr : &c.ignore;
        exam.ChosenList = c.chosen.empty() ? nullptr : &c.chosen;
        exam.ApplyIgnoreList();
        EXPECT_EQ(ticked(), c.want) << c.what;
    }
    // Back to nothing chosen: what the chosen list ticked goes off again.
    exam.ChosenList = nullptr;
    const std::vector<TIgnoreItem> unrelated = {{kAreaJunk, 0, L"NoSuchCategory"}};
    exam.IgnoreList = &unrelated;
    exam.ApplyIgnoreList();
    EXPECT_EQ(ticked(), defaults);
}

// The chosen items are kept as "<section>=<key>" texts: every kind round-trips; a text of another
// section, without a key, or with a registry key that is no plain number is left out.
TEST(CheckupChoice, ChosenItemsRoundTripThroughTheirStoredTexts) {
    const std::vector<TIgnoreItem> items = {{kAreaJunk, 0, L"SysPatchCache"}, {kAreaTraces, 0, L"Recent"},
                                            {kAreaRegistry, 15, L""},          {kAreaTuneup, 0, L"OptVEff"},
                                            {kAreaSecurity, 0, L"RemoteDesktop"}, {kAreaPrivacy, 0, L"a=b c"}};
    const std::vector<std::wstring> texts = ChoiceTexts(items);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"TrashType=SysPatchCache", L"TraceType=Recent", L"RegType=15",
                                                L"RegOpt=OptVEff", L"SafeItem=RemoteDesktop", L"PrivacyItem=a=b c"}));
    const std::vector<TIgnoreItem> back = ChoiceItems(texts);
    ASSERT_EQ(back.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(back[i].Kind, items[i].Kind) << i;
        EXPECT_EQ(back[i].Id, items[i].Id) << i;
        EXPECT_EQ(back[i].Name, items[i].Name) << i;
    }
    EXPECT_TRUE(ChoiceItems({L"Other=X", L"TrashType=", L"TrashType", L"RegType=1x", L"RegType=-1", L"RegType=99999",
                             L"regtype=3"})
                    .empty());
}

TEST_F(CheckupTest, QuickScanOptionsRecordNothing) {
    exam->JunkOption = false;
    exam->RegistryOption = false;
    exam->TraceOption = false;
    Scan();
    EXPECT_EQ(exam->FindArea(kAreaJunk)->GetFoundAmount(), 0);
    EXPECT_EQ(exam->FindArea(kAreaRegistry)->GetResultCount(), 0);
    EXPECT_EQ(exam->FindArea(kAreaTraces)->GetFoundAmount(), 0);
    EXPECT_EQ(exam->FindArea(kAreaPrivacy)->GetFoundAmount(), 0);
    EXPECT_EQ(scanned.size(), 4u);   // the items are still walked
    EXPECT_EQ(exam->FindArea(kAreaSecurity)->GetFoundAmount(), 1);
}

// The junk and registry areas follow their own flags: a checkup that must clean what a notice
// found records the junk while the registry, fixed a moment ago, records nothing; and the reverse.
TEST_F(CheckupTest, JunkAndRegistryRecordByTheirOwnFlags) {
    struct Case {
        bool junk, registry;
    } cases[] = {{true, false}, {false, true}};
    for (const Case& c : cases) {
        exam->JunkOption = c.junk;
        exam->RegistryOption = c.registry;
        Scan();
        EXPECT_EQ(exam->FindArea(kAreaJunk)->GetFoundAmount() > 0, c.junk) << c.junk;
        EXPECT_EQ(exam->FindArea(kAreaRegistry)->GetResultCount() > 0, c.registry) << c.registry;
    }
}

// The junk, trace and privacy areas of one checkup list a folder they all name once between them;
// the next checkup lists it afresh.
TEST_F(CheckupTest, TheCleaningAreasOfOneScanListAFolderTheyShareOnce) {
    dir.WriteFile(L"shared\\a.tmp", 100);
    dir.WriteFile(L"shared\\b.txt", 10);
    dir.WriteFile(L"shared\\c.dat", 1);
    const std::wstring shared = dir.File(L"shared");
    auto rules = [&shared](const wchar_t* type, const wchar_t* name, const wchar_t* mask) {
        return Lines(RuleText(type, {{name, L"File|" + shared + L"|(Filter=" + mask + L")"}}));
    };
    exam = std::make_unique<TExamHelper>(rules(L"Trash", L"Tmp", L"*.tmp"), rules(L"Trace", L"Txt", L"*.txt"),
                                         classlib::TStringList{}, rules(L"Trace", L"Dat", L"*.dat"), nullptr, nullptr,
                                         nullptr, dir.File(L"data"));
    exam->FindArea(kAreaSecurity)->Security->Checks.clear();
    exam->OnScanEnd = [this](TExamHelper*) { ended = true; };
    testsupport::ScopedFakeFileSystem fs;
    for (size_t scan = 1; scan <= 2; ++scan) {
        SCOPED_TRACE(scan);
        Scan();
        EXPECT_EQ(exam->FindArea(kAreaJunk)->GetCleanedSize(), 100);
        EXPECT_EQ(exam->FindArea(kAreaTraces)->GetFoundAmount(), 1);
        EXPECT_EQ(exam->FindArea(kAreaPrivacy)->GetFoundAmount(), 1);
        EXPECT_EQ(fs->ListingsOf(shared), scan);
    }
}

TEST_F(CheckupTest, StopDuringTheJunkScanEndsTheChainAfterIt) {
    exam->OnAreaScanStart = [this](TExamHelper* e, TExamBase* a, int) {
        log.push_back(L"AreaScanStart" + std::to_wstring(a->AreaId));
        if (a->AreaId == kAreaJunk) e->Stop();
    };
    Scan();
    EXPECT_EQ(log, (std::vector<std::wstring>{L"ScanStart", L"AreaScanStart5", L"AreaScanEnd5", L"AreaScanStart4",
                                              L"AreaScanEnd4", L"AreaScanStart0", L"AreaScanEnd0", L"ScanEnd"}));
    EXPECT_TRUE(categories.empty());
    EXPECT_EQ(exam->FindArea(kAreaTraces)->GetFoundAmount(), 0);
    EXPECT_FALSE(exam->Running);
}

TEST_F(CheckupTest, SingleAreaFixes) {
    RegScanDefine::SetSettingsIni(std::make_unique<classlib::TMemIniFile>());
    Scan();
    // The privacy area alone without FixPrivacy: start and end, nothing else, nothing removed.
    Fix(exam->FindArea(kAreaPrivacy));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"FixStart", L"FixEnd"}));
    EXPECT_TRUE(classlib::FileExists(dir.File(L"priv\\a.dat")));

    exam->FixPrivacy = true;
    Fix(exam->FindArea(kAreaPrivacy));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"FixStart", L"AreaFixStart5", L"AreaFixEnd5", L"FixEnd"}));
    EXPECT_FALSE(classlib::FileExists(dir.File(L"priv\\a.dat")));
    EXPECT_EQ(exam->FixTotal, 1);

    // The registry alone: with a backup one restore record; again without a backup, no new record
    // (the cleaner still knows the first clean's backup name then).
    Fix(exam->FindArea(kAreaRegistry));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"FixStart", L"AreaFixStart2", L"AreaFixEnd2", L"FixEnd"}));
    EXPECT_EQ(exam->FixTotal, 2);
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead2"));
    classlib::TStringList lines;
    RegScanDefine::SettingsIni()->ReadSectionValues(L"RestoreData", lines);
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines.ValueFromIndex(0), L"4");

    PlantRegistry();
    const std::vector<TIgnoreItem> noFonts = {{kAreaRegistry, _Fonts, L""}};
    exam->IgnoreList = &noFonts;   // three findings this time
    Scan();
    ASSERT_EQ(exam->FindArea(kAreaRegistry)->GetResultCount(), 3);
    exam->MakeBackup = false;
    Fix(exam->FindArea(kAreaRegistry));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead2"));
    classlib::TStringList after;
    RegScanDefine::SettingsIni()->ReadSectionValues(L"RestoreData", after);
    EXPECT_EQ(after.Text(), lines.Text());
}

// A tune-up fix steps once per ticked item (each a step of the progress) but starts its area once,
// in the whole-checkup fix and alone.
TEST_F(CheckupTest, TuneupFixStartsItsAreaOnceWhateverTheItemCount) {
    TExamBase* tune = exam->FindArea(kAreaTuneup);
    for (auto& item : tune->Tuneup->Items) item->Selected = true;   // two ticked items
    Scan();
    for (TExamBase* area : {static_cast<TExamBase*>(nullptr), tune}) {
        SCOPED_TRACE(area ? "tune-up alone" : "whole checkup");
        int progressAtStart = -1;
        exam->OnAreaScanStart = [&](TExamHelper* e, TExamBase* a, int) {
            log.push_back(L"AreaScanStart" + std::to_wstring(a->AreaId));
            progressAtStart = e->Progress;
        };
        int progressAtEnd = -1;
        exam->OnAreaFixEnd = [&](TExamHelper* e, TExamBase* a, int) {
            log.push_back(L"AreaFixEnd" + std::to_wstring(a->AreaId));
            if (a == tune) progressAtEnd = e->Progress;
        };
        Fix(area);
        EXPECT_EQ(std::count(log.begin(), log.end(), L"AreaScanStart3"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), L"AreaFixEnd3"), 1);
        EXPECT_EQ(progressAtEnd - progressAtStart, 1) << "the second item's step still counts";
        EXPECT_EQ(tune->AppliedCount, 2);
        // Both items back to their unoptimised state for the next round.
        key.SetDword(L"TuneA", L"Tuned", 0);
        key.SetDword(L"Anim", L"Tuned", 0);
        Scan();
    }
}

// Destroying the checkup while a fix runs: no event reaches the owner, the chain goes no further,
// and the shared registry cleaner has finished with the findings (and forgotten them) before the
// findings are freed.
TEST_F(CheckupTest, DestroyingDuringTheJunkCleanEndsTheChainThere) {
    RegScanDefine::SetSettingsIni(std::make_unique<classlib::TMemIniFile>());
    Scan();
    EXPECT_EQ(DestroyDuringFix(nullptr, kAreaJunk), 0) << "events ran inside the destructor";
    EXPECT_FALSE(RegCleanFacade::IsRegCleaning());
    // The registry area comes after the junk area: its fix must not have started on the way out.
    EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1"));
    if (RegCleaner::TRegCleaner* c = RegCleanFacade::RegCleanerObj()) c->WaitFor();
    EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1"));
}

TEST_F(CheckupTest, DestroyingDuringTheRegistryFixWaitsForTheCleaner) {
    RegScanDefine::SetSettingsIni(std::make_unique<classlib::TMemIniFile>());
    Scan();
    EXPECT_EQ(DestroyDuringFix(exam->FindArea(kAreaRegistry), kAreaRegistry), 0) << "events ran inside the destructor";
    EXPECT_FALSE(RegCleanFacade::IsRegCleaning()) << "the cleaner still reads the freed findings";
    RegCleaner::TRegCleaner* c = RegCleanFacade::RegCleanerObj();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Entries().empty());
    EXPECT_EQ(c->Window, nullptr);
    c->WaitFor();
    // The clean it waited for was a whole one: backup written, the ticked findings removed.
    EXPECT_FALSE(c->BackupName().empty());
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead1"));
}

TEST_F(CheckupTest, RegistryFixThatCannotStartEndsTheChain) {
    Scan();
    RemoveDirectoryW(dir.File(L"data").c_str());   // no data folder: the cleaner refuses to start
    Fix(exam->FindArea(kAreaRegistry));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"FixStart", L"AreaFixEnd2", L"FixEnd"}));
    EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_EQ(exam->FindArea(kAreaRegistry)->GetResultCount(), 4);
}

}  // namespace

// A finding whose entry another program changed between the checkup's scan and its fix stays in
// the registry and counts as failed; the unchanged ones are removed.
TEST_F(CheckupTest, RegistryFixKeepsAFindingChangedAfterTheScan) {
    RegScanDefine::SetSettingsIni(std::make_unique<classlib::TMemIniFile>());
    Scan();
    TExamBase* reg = exam->FindArea(kAreaRegistry);
    ASSERT_EQ(reg->GetResultCount(), 4);
    key.SetString(L"Reg\\Dead1", L"Path", L"changed by another program");
    key.SetString(L"Reg\\Dead1", L"Added", L"after the scan");

    Fix(reg);
    EXPECT_TRUE(key.KeyExists(L"Reg\\Dead1"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead2"));
    EXPECT_FALSE(key.KeyExists(L"Reg\\Dead3"));
    RegCleaner::TRegCleaner* cleaner = RegCleanFacade::RegCleanerObj();
    ASSERT_NE(cleaner, nullptr);
    EXPECT_EQ(cleaner->FailedCount(), 1);
    EXPECT_EQ(cleaner->ProcessedCount(), cleaner->RemovedSafeCount() + cleaner->RemovedUnsafeCount() +
                                             cleaner->GoneCount() + cleaner->FailedCount());
}

// A tune-up fix counts as applied only the items the check afterwards finds optimised: an item whose
// written value never reads as tuned (its rule names no known kind of value, so a text is written
// where the check wants that unknown kind) is written but not counted.
TEST_F(CheckupTest, TuneupFixCountsOnlyWhatTheCheckFindsOptimised) {
    TExamBase* tune = exam->FindArea(kAreaTuneup);
    OptUtility::TOptItem stubborn = TuneItem(L"Stubborn", key.Sub(L"Stubborn"));
    stubborn.RegItems[0].ValueType = 0;
    tune->Tuneup->Items.push_back(std::make_unique<OptUtility::TOptItem>(stubborn));
    Scan();
    for (auto& item : tune->Tuneup->Items) item->Selected = true;
    for (auto& item : tune->Tuneup->Items) ASSERT_FALSE(item->Optimized) << "precondition: nothing is tuned yet";
    Fix(tune);
    EXPECT_EQ(ReadDword(key.Sub(L"TuneA"), L"Tuned", 99), 1u);
    EXPECT_EQ(ReadDword(key.Sub(L"Anim"), L"Tuned", 99), 1u);
    EXPECT_FALSE(tune->Tuneup->Items[2]->Optimized) << "precondition: the check does not find the item tuned";
    EXPECT_EQ(tune->AppliedCount, 2) << "an item still not optimised was counted as applied";
}
