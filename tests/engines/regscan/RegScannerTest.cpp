// The scanner's protocol: message order, stop, pause and resume, the category walk, the report
// filter and the finding builder.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "ScanWindow.h"
#include "engines/RegFindingState.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/Messages.h"
#include "tests/support/TestSupport.h"

using namespace regscantest;
using RegScanDispatch::ScopedCategoryPlan;
using RegScanDispatch::TCategoryPlan;
using RegScanner::TRegScanner;

namespace {

// What the fake checkers of a test do; one instance per test.
struct TFake {
    testsupport::TestRegKey Key;           // a writable place for findings
    std::atomic<int> Runs{0};
    std::atomic<bool> Release{false};      // lets a blocking checker end
    std::atomic<bool> Entered{false};
    std::atomic<int> Iterations{0};
    std::wstring SeenExcluded;
    TFake() { Key.SetString(L"Item", L"Value", L"x"); }
};
TFake* gFake = nullptr;

TScanWindow::StateReader ReaderOf(TRegScanner& s) {
    return [&s](TNote& n) {
        n.Status = s.Status();
        n.KeyCount = s.KeyCount();
        if (n.Code == msg::REGSCAN_FINDING) n.Finding = s.CurData();
    };
}

// Two counted ticks and one finding.
void TickAndFind(TRegScanner& s) {
    ++gFake->Runs;
    s.SetCurKey(L"a", true);
    s.SetCurKey(L"b", true);
    s.AddResult(HKEY_CURRENT_USER, gFake->Key.Sub(L"Item"), L"Value", L"data", true, s.CurType(), kRemoveValue,
                L"reason", L"");
}
int64_t Three(TRegScanner&) { return 3; }
std::atomic<int> gCounts{0};
int64_t CountedThree(TRegScanner&) {
    ++gCounts;
    return 3;
}

// Runs until released or stopped.
void Blocking(TRegScanner& s) {
    gFake->Entered = true;
    while (!gFake->Release.load()) {
        if (!s.CheckPoint()) return;
        Sleep(1);
    }
}

// A checker in a long step that notices a stop only when the step ends (a slow registry call).
void SlowToStop(TRegScanner& s) {
    ++gFake->Runs;
    gFake->Entered = true;
    while (!gFake->Release.load()) Sleep(1);
    s.CheckPoint();
}

// Many small steps, each a stop and pause test.
void ManySteps(TRegScanner& s) {
    for (int i = 0; i < 3000; ++i) {
        if (!s.CheckPoint()) return;
        ++gFake->Iterations;
        if (i % 100 == 0) s.SetCurKey(L"step", false);
    }
}

void Throwing(TRegScanner& s) {
    gFake->SeenExcluded = s.Excluded().Text();
    throw std::runtime_error("checker failed");
}
std::vector<std::wstring> TempPatterns(TRegScanner&) { return {L"TempPatternOne", L"TempPatternTwo"}; }

// Asks for a pause just as the category ends, so the pause is pending between two categories.
void PauseAtEnd(TRegScanner& s) {
    ++gFake->Runs;
    s.Stop(true);
}

// The value-reference walk over the test key, as the checker of a category.
void WalkDrives(TRegScanner& s) { s.CheckValueReferences(HKEY_CURRENT_USER, gFake->Key.Sub(L"Drives"), nullptr); }

TCategoryPlan Plan(void (*run)(TRegScanner&), int64_t (*count)(TRegScanner&) = nullptr,
                   std::vector<std::wstring> (*temp)(TRegScanner&) = nullptr, bool guarded = false) {
    TCategoryPlan p;
    p.Run = run;
    p.KeyCount = count;
    p.TemporaryExclusions = temp;
    p.Guarded = guarded;
    return p;
}

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override { gFake = &fake; }
    void TearDown() override { gFake = nullptr; }
    // Sends the scanner's messages to the window and queues the categories.
    static void Wire(TRegScanner& s, const TScanWindow& w, std::initializer_list<TScanType> types,
                     bool threaded = true) {
        s.ParWin = w.Handle();
        s.Threaded = threaded;
        for (TScanType t : types) s.AddScanType(t);
    }
    TFake fake;
};

bool Ended(const TScanWindow& w) { return w.Count(msg::REGSCAN_ENDED) > 0; }

}  // namespace

TEST_F(ScannerTest, MessagesComeInOrderThreadedOrNot) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&TickAndFind, &Three));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind, &Three));
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "caller's thread");
        TRegScanner s;
        TScanWindow w(ReaderOf(s));
        s.ParWin = w.Handle();
        s.Threaded = threaded;
        s.AddScanType(_ACTIVEX);
        s.AddScanType(_None);   // ignored
        s.AddScanType(_Fonts);
        s.AddScanType(_ACTIVEX);   // the same category twice runs twice
        ASSERT_EQ(3, s.GetScanTypeCount());
        EXPECT_EQ(_None, s.GetScanType(3));
        EXPECT_EQ(_None, s.GetScanType(-1));
        s.Start();
        if (!threaded) {
            EXPECT_TRUE(Ended(w)) << "a scan on the caller's thread ends before Start returns";
        }
        ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
        EXPECT_EQ(L"2027 2026:0 2025:1 2025:1 2029 2026:6 2025:1 2025:1 2029 2026:0 2025:1 2025:1 2029 2028",
                  w.Sequence(true));
        for (const auto& n : w.Notes) {
            if (n.Code == msg::REGSCAN_CATEGORY) {
                EXPECT_EQ(3, n.KeyCount);
            } else if (n.Code == msg::REGSCAN_STARTED) {
                EXPECT_EQ(SBusy, n.Status);
            } else if (n.Code == msg::REGSCAN_ENDED) {
                EXPECT_EQ(SStop, n.Status);
            }
        }
        EXPECT_EQ(L"Value", w.Notes[4].Finding.ValueName);
        EXPECT_EQ(_ACTIVEX, w.Notes[4].Finding.ScanType);
        EXPECT_EQ(SStop, s.Status());
    }
}

// Without key reports and with findings taken in batches, the receiver gets the same findings in the
// same order, each one there by the first message sent after it was made.
TEST_F(ScannerTest, CollectedFindingsAreTakenInOrderBeforeTheNextMessage) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&TickAndFind, &Three));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind, &Three));
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "caller's thread");
        TRegScanner s;
        s.ReportKeys = false;
        s.CollectFindings = true;
        std::vector<TResultData> taken;
        std::vector<size_t> takenAt;   // findings taken by each message, in order
        TScanWindow w([&](TNote& n) {
            ReaderOf(s)(n);
            for (TResultData& f : s.TakeFindings()) taken.push_back(std::move(f));
            takenAt.push_back(taken.size());
        });
        Wire(s, w, {_ACTIVEX, _Fonts, _ACTIVEX}, threaded);
        s.Start();
        ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
        PumpFor(threaded ? 50 : 0);
        EXPECT_EQ(L"2027 2026:0 2026:6 2026:0 2028", w.Sequence(true));
        EXPECT_EQ(takenAt, (std::vector<size_t>{0, 0, 1, 2, 3}));
        ASSERT_EQ(3u, taken.size());
        const TScanType types[] = {_ACTIVEX, _Fonts, _ACTIVEX};
        for (size_t i = 0; i < taken.size(); ++i) {
            EXPECT_EQ(L"Value", taken[i].ValueName);
            EXPECT_EQ(types[i], taken[i].ScanType);
        }
        EXPECT_EQ(L"b", s.CurKey()) << "the current key is kept without its reports";
        EXPECT_TRUE(s.TakeFindings().empty());
    }
    // What a scan's receiver left untaken is gone when the next scan starts.
    TRegScanner s;
    s.ReportKeys = false;
    s.CollectFindings = true;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX, _Fonts}, false);
    s.Start();
    s.Start();
    EXPECT_EQ(2u, s.TakeFindings().size());
}

// A receiver that shows no key progress turns the key counts off: no category reads its keys for
// the estimate, KeyCount stays 0, and the findings are those of a scan with the counts.
TEST_F(ScannerTest, WithoutKeyCountsNoCountRunsAndTheFindingsStay) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&TickAndFind, &CountedThree));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind, &CountedThree));
    std::vector<std::wstring> found[2];
    for (bool count : {true, false}) {
        SCOPED_TRACE(count ? "with counts" : "without counts");
        gCounts = 0;
        TRegScanner s;
        s.ReportKeys = false;
        s.CollectFindings = true;
        s.CountKeys = count;
        std::vector<int64_t> counts;
        TScanWindow w([&](TNote& n) {
            ReaderOf(s)(n);
            if (n.Code == msg::REGSCAN_CATEGORY) counts.push_back(n.KeyCount);
            for (const TResultData& f : s.TakeFindings()) found[count].push_back(f.ValueName + L"@" + std::to_wstring(f.ScanType));
        });
        Wire(s, w, {_ACTIVEX, _Fonts}, false);
        s.Start();
        ASSERT_TRUE(Ended(w));
        EXPECT_EQ(count ? 2 : 0, gCounts.load());
        EXPECT_EQ(count ? (std::vector<int64_t>{3, 3}) : (std::vector<int64_t>{0, 0}), counts);
    }
    EXPECT_EQ(2u, found[1].size());
    EXPECT_EQ(found[1], found[0]);
}

TEST_F(ScannerTest, EmptyCategoryListGivesOnlyStartAndEnd) {
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {});
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    PumpFor(50);
    EXPECT_EQ(L"2027 2028", w.Sequence(true));
}

TEST_F(ScannerTest, StartWhileBusyOrPausedDoesNothing) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&Blocking));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX});
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return fake.Entered.load(); }));
    s.Start();
    s.Stop(true);
    EXPECT_EQ(SPause, s.Status());
    s.Start();
    s.Resume();
    fake.Release = true;
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    PumpFor(50);
    EXPECT_EQ(1, w.Count(msg::REGSCAN_STARTED));
    EXPECT_EQ(1, w.Count(msg::REGSCAN_ENDED));
    EXPECT_EQ(SStop, s.Status());
}

TEST_F(ScannerTest, StopGivesOneAbortedEndAndANewScanWorks) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&Blocking));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX, _Fonts});
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return fake.Entered.load(); }));
    s.Stop(false);
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    PumpFor(100);
    EXPECT_EQ(L"2027 2026:0 2028", w.Sequence());
    EXPECT_EQ(SAborted, w.Notes.back().Status);
    EXPECT_EQ(SAborted, s.Status());
    EXPECT_EQ(0, fake.Runs.load()) << "the category after the stop must not run";

    // A stop while paused ends the scan too.
    fake.Entered = false;
    w.Notes.clear();
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return fake.Entered.load(); }));
    s.Stop(true);
    s.Stop(false);
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    EXPECT_EQ(SAborted, s.Status());

    // A new scan after the stop runs to its end.
    fake.Release = true;
    w.Notes.clear();
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    EXPECT_EQ(L"2027 2026:0 2026:6 2029 2028", w.Sequence());
    EXPECT_EQ(SStop, s.Status());
}

// Cancel, then Scan at once, while the worker is still in a long step: the scan stays busy until
// the worker has ended, no second worker starts on the object, and its lists stay as they are.
TEST_F(ScannerTest, StoppedScanIsBusyUntilItsWorkerHasEnded) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&SlowToStop));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX});
    classlib::TStringList skip;
    skip.Add(L"KeepMe*");
    s.SetExcluded(skip);
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return fake.Entered.load(); }));
    s.Stop(false);
    EXPECT_EQ(SBusy, s.Status()) << "the worker still runs";

    s.ClearScanTypes();
    s.AddScanType(_Fonts);
    s.SetExcluded(classlib::TStringList());
    s.Start();
    s.Resume();
    s.Stop(true);   // a pause cannot turn the ending scan back into a paused one
    EXPECT_EQ(SBusy, s.Status());
    ASSERT_EQ(1, s.GetScanTypeCount());
    EXPECT_EQ(_ACTIVEX, s.GetScanType(0));
    EXPECT_EQ(L"KeepMe*\r\n", s.Excluded().Text());
    PumpFor(100);
    EXPECT_EQ(1, w.Count(msg::REGSCAN_STARTED));

    fake.Release = true;
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    PumpFor(100);
    EXPECT_EQ(L"2027 2026:0 2028", w.Sequence());
    EXPECT_EQ(SAborted, w.Notes.back().Status);
    EXPECT_EQ(1, fake.Runs.load());

    // Ended: now the lists change and a new scan runs.
    s.ClearScanTypes();
    s.AddScanType(_Fonts);
    w.Notes.clear();
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    EXPECT_EQ(L"2027 2026:6 2029 2028", w.Sequence());
    EXPECT_EQ(SStop, s.Status());
}

TEST_F(ScannerTest, PauseWithoutThreadActsAsStop) {
    TRegScanner s;
    // A checker on the caller's thread asks for a pause: there is no worker to hold, so it stops.
    ScopedCategoryPlan a(_ACTIVEX, Plan(&PauseAtEnd));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind));
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX, _Fonts}, false);
    s.Start();
    EXPECT_EQ(SAborted, s.Status());
    EXPECT_EQ(L"2027 2026:0 2028", w.Sequence());
}

TEST_F(ScannerTest, PauseBetweenCategoriesWaitsInsteadOfEnding) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&PauseAtEnd));
    ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX, _Fonts});
    s.Start();
    ASSERT_TRUE(PumpUntil([&] { return fake.Runs.load() == 1; }));
    PumpFor(200);
    EXPECT_EQ(SPause, s.Status());
    EXPECT_FALSE(Ended(w)) << "a pause between categories must not end the scan";
    s.Resume();
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    EXPECT_EQ(L"2027 2026:0 2026:6 2029 2028", w.Sequence());
    EXPECT_EQ(SStop, s.Status());
    EXPECT_EQ(2, fake.Runs.load());
}

TEST_F(ScannerTest, PauseAndResumeFromAnotherThreadNeverHang) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&ManySteps));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX, _ACTIVEX});
    std::atomic<bool> done{false};
    s.Start();
    std::thread toggler([&] {
        // Pause and resume race each other and the worker's tests; the last word is a resume.
        for (int i = 0; i < 5000 && !done.load(); ++i) {
            s.Stop(true);
            if (i % 3 == 0) std::this_thread::yield();
            s.Unpause();
        }
    });
    std::thread racer([&] {
        for (int i = 0; i < 5000 && !done.load(); ++i) s.Unpause();
    });
    bool ended = PumpUntil([&] { return Ended(w); }, 60000);
    done = true;
    toggler.join();
    racer.join();
    if (!ended) {
        s.Unpause();
        ended = PumpUntil([&] { return Ended(w); }, 10000);
    }
    ASSERT_TRUE(ended) << "the scan hung after pause/resume";
    EXPECT_EQ(SStop, s.Status());
    EXPECT_EQ(6000, fake.Iterations.load());
    EXPECT_EQ(1, w.Count(msg::REGSCAN_ENDED));
}

TEST_F(ScannerTest, PauseBeforeTheWorkerBeginsWaitsInsteadOfEndingTheScan) {
    ScopedCategoryPlan a(_ACTIVEX, Plan(&ManySteps));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_ACTIVEX});
    s.Start();
    s.Stop(true);   // almost always lands before the new worker has run a single step
    PumpFor(200);
    EXPECT_EQ(SPause, s.Status());
    EXPECT_FALSE(Ended(w)) << "a pause before the first step must not end the scan";
    EXPECT_TRUE(s.Unpause());
    ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
    EXPECT_EQ(SStop, s.Status());
    EXPECT_EQ(3000, fake.Iterations.load());
}

TEST_F(ScannerTest, TemporaryExclusionsGoAwayEvenWhenTheCategoryFails) {
    for (bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "guarded category" : "unguarded category");
        fake.Runs = 0;
        ScopedCategoryPlan a(_SoftWare, Plan(&Throwing, nullptr, &TempPatterns, guarded));
        ScopedCategoryPlan b(_Fonts, Plan(&TickAndFind));
        TRegScanner s;
        TScanWindow w(ReaderOf(s));
        Wire(s, w, {_SoftWare, _Fonts});
        classlib::TStringList user;
        user.Add(L"UserPattern");
        s.SetExcluded(user);
        s.Start();
        ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
        EXPECT_NE(std::wstring::npos, fake.SeenExcluded.find(L"TempPatternTwo"));
        ASSERT_EQ(1, s.Excluded().Count());
        EXPECT_EQ(L"UserPattern", s.Excluded()[0]);
        // A guarded failure ends only its category; any other ends the walk, but the end still comes.
        EXPECT_EQ(guarded ? 1 : 0, fake.Runs.load());
        EXPECT_EQ(1, w.Count(msg::REGSCAN_ENDED));
    }
}

TEST_F(ScannerTest, FindingBuilderHonoursLevelLabelAndSkipPatterns) {
    fake.Key.SetString(L"Microsoft\\Office\\x", L"V", L"1");
    fake.Key.SetString(L"Skipped\\ByUser", L"V", L"1");
    fake.Key.SetString(L"Item", L"", L"default");
    struct Case {
        const wchar_t* Name;
        TScanLevel Level;
        bool Safe;
        TScanType Type;
        const wchar_t* Sub;
        const wchar_t* Value;
        bool Reported;
        const wchar_t* ExpectedValueName;
    } cases[] = {
        {L"safe, normal", slNormal, true, _Startup, L"Item", L"Value", true, L"Value"},
        {L"unsafe, normal", slNormal, false, _Startup, L"Item", L"Value", true, L"Value"},
        {L"unsafe, deep", slDeep, false, _Startup, L"Item", L"Value", true, L"Value"},
        {L"unsafe, safe only", slSafe, false, _Startup, L"Item", L"Value", false, nullptr},
        {L"safe, safe only", slSafe, true, _Startup, L"Item", L"Value", true, L"Value"},
        {L"blank name gets the label", slNormal, true, _Startup, L"Item", L"", true, L"(Default)"},
        {L"blank name stays in empty-key findings", slNormal, true, _EMPTY, L"Item", L"", true, L""},
        {L"built-in pattern *Microsoft\\Office*", slNormal, true, _Startup, L"Microsoft\\Office\\x", L"V", false,
         nullptr},
        {L"user exclusion inside the path", slNormal, true, _Startup, L"Skipped\\ByUser", L"V", false, nullptr},
        {L"missing key is not writable", slNormal, true, _Startup, L"Nowhere", L"V", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TRegScanner s;
        TScanWindow w(ReaderOf(s));
        s.ParWin = w.Handle();
        s.ScanLevel = c.Level;
        classlib::TStringList user;
        user.Add(L"skipped\\BYUSER");
        s.SetExcluded(user);
        s.AddResult(HKEY_CURRENT_USER, fake.Key.Sub(c.Sub), c.Value, L"d", c.Safe, c.Type, kRemoveValue, L"r", L"u");
        ASSERT_EQ(c.Reported ? 1 : 0, w.Count(msg::REGSCAN_FINDING));
        if (c.Reported) {
            const TResultData& f = w.Notes[0].Finding;
            EXPECT_EQ(c.ExpectedValueName, f.ValueName);
            EXPECT_EQ(c.Safe, f.Safe);
            EXPECT_EQ(L"u", f.Detail);
            EXPECT_EQ(c.Type, f.ScanType);
        }
    }
}

// A run of findings from one key, broken by findings of other keys: each records the reading of
// its own entry as it is when reported (a value changed between two findings of a run is read
// changed; a value that went records nothing).
struct TSeenStep {
    const wchar_t* Sub;
    const wchar_t* Value;
    int32_t Kind;
    const wchar_t* SetBefore;   // the value's new text, set right before the finding (nullptr: unchanged)
};
const TSeenStep kSeenSteps[] = {
    {L"Run", L"One", kRemoveValue, nullptr},    {L"Run", L"Two", kRemoveValue, nullptr},
    {L"Run", L"One", kRemoveValue, L"changed"}, {L"Run", L"Gone", kRemoveValue, nullptr},
    {L"Other", L"One", kRemoveValue, nullptr},  {L"Run", L"", kRemoveKey, nullptr},
    {L"Run", L"Two", kRemoveValue, nullptr},
};
std::vector<std::pair<bool, uint64_t>> gSeenExpected;

void ReportSeenSteps(TRegScanner& s) {
    for (const auto& step : kSeenSteps) {
        const std::wstring key = gFake->Key.Sub(step.Sub);
        if (step.SetBefore) gFake->Key.SetString(step.Sub, step.Value, step.SetBefore);
        s.AddResult(HKEY_CURRENT_USER, key, step.Value, L"d", true, s.CurType(), step.Kind, L"r", L"");
        uint64_t hash = 0;
        const bool has = RegFindingState::Record(HKEY_CURRENT_USER, key, step.Value, step.Kind, hash);
        gSeenExpected.push_back({has, has ? hash : 0});
    }
}

TEST_F(ScannerTest, EachFindingOfARunRecordsItsOwnEntryAsItIsWhenReported) {
    fake.Key.SetString(L"Run", L"One", L"1");
    fake.Key.SetString(L"Run", L"Two", L"2");
    fake.Key.SetString(L"Other", L"One", L"1");
    gSeenExpected.clear();
    ScopedCategoryPlan plan(_Startup, Plan(&ReportSeenSteps));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    Wire(s, w, {_Startup}, false);
    s.Start();
    std::vector<TResultData> found;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) found.push_back(n.Finding);
    ASSERT_EQ(std::size(kSeenSteps), found.size());
    ASSERT_EQ(found.size(), gSeenExpected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gSeenExpected[i].first, found[i].HasSeen);
        if (found[i].HasSeen) EXPECT_EQ(gSeenExpected[i].second, found[i].Seen);
    }
    // The readings tell the entries apart: the first and the changed reading of one value differ,
    // and the value that is not there has none.
    EXPECT_TRUE(found[0].HasSeen && found[1].HasSeen && found[2].HasSeen);
    EXPECT_NE(found[0].Seen, found[1].Seen);
    EXPECT_NE(found[0].Seen, found[2].Seen);
    EXPECT_FALSE(found[3].HasSeen);
}

TEST_F(ScannerTest, ValueReferenceWalkSkipsASubkeyNamedAsItsParent) {
    testsupport::TempDir dir;
    std::wstring missing = dir.File(L"missing_CorvaneTest.exe");
    fake.Key.SetString(L"Foo", L"A", missing);
    fake.Key.SetString(L"Foo\\Bar", L"B", missing);
    fake.Key.SetString(L"Foo\\foo", L"C", missing);   // same name as its parent: never entered
    fake.Key.SetString(L"Foo", L"Exists", dir.WriteFile(L"present.exe", 4));
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    s.ParWin = w.Handle();
    s.CheckValueReferences(HKEY_CURRENT_USER, fake.Key.Sub(L"Foo"), nullptr);
    std::vector<std::wstring> names;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) {
            names.push_back(n.Finding.ValueName);
            EXPECT_TRUE(n.Finding.Safe);
            EXPECT_EQ(L"File(Folder) does not exist." + missing, n.Finding.Reason);
            EXPECT_TRUE(n.Finding.Detail.empty());
        }
    EXPECT_EQ((std::vector<std::wstring>{L"A", L"B"}), names);
}

TEST_F(ScannerTest, ValueReferenceWalkReadsEveryTextTypeWholeAndHonoursTheSkipList) {
    testsupport::TempDir dir;
    const std::wstring missing = dir.File(L"missing_CorvaneTest.exe");
    // A path of about 2,400 characters: longer than any buffer sized for ordinary values.
    std::wstring deep = dir.Path();
    for (int i = 0; i < 200; ++i) deep += L"\\CorvaneDir";
    deep += L"\\tool.exe";
    fake.Key.SetString(L"Walk", L"Sz", missing);
    fake.Key.SetString(L"Walk", L"Expand", missing, REG_EXPAND_SZ);
    fake.Key.SetBinary(L"Walk", L"Bin", missing.c_str(), static_cast<DWORD>((missing.size() + 1) * sizeof(wchar_t)));
    fake.Key.SetDword(L"Walk", L"Number", 7);
    fake.Key.SetString(L"Walk\\Long", L"Deep", L"\"" + deep + L"\" /run");
    fake.Key.SetString(L"Walk\\Hidden", L"H", missing);
    TRegScanner s;
    classlib::TStringList skip;
    skip.Add(L"Walk\\Hidden");
    s.SetExcluded(skip);
    TScanWindow w(ReaderOf(s));
    s.ParWin = w.Handle();
    s.CheckValueReferences(HKEY_CURRENT_USER, fake.Key.Sub(L"Walk"), nullptr);
    std::map<std::wstring, TResultData> found;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) found[n.Finding.ValueName] = n.Finding;
    ASSERT_EQ((std::set<std::wstring>{L"Sz", L"Expand", L"Bin", L"Deep"}), [&] {
        std::set<std::wstring> k;
        for (const auto& [name, f] : found) k.insert(name);
        return k;
    }());
    for (const wchar_t* name : {L"Sz", L"Expand", L"Bin"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(missing, found[name].Data);
        EXPECT_EQ(fake.Key.Sub(L"Walk"), found[name].Key);
    }
    EXPECT_EQ(L"\"" + deep + L"\" /run", found[L"Deep"].Data);
    EXPECT_EQ(L"File(Folder) does not exist." + deep, found[L"Deep"].Reason);
    EXPECT_EQ(fake.Key.Sub(L"Walk\\Long"), found[L"Deep"].Key);
}

TEST_F(ScannerTest, AScanAsksForEachDriveOnceAndStillJudgesEveryPathOnIt) {
    // S: is a CD drive: every path on it is reported without an existence test.
    fake.Key.SetString(L"Drives", L"A", L"S:\\setup\\a.exe");
    fake.Key.SetString(L"Drives", L"B", L"s:\\setup\\b.exe");
    fake.Key.SetString(L"Drives\\Sub", L"C", L"\"S:\\c.exe\" /x");
    std::map<wchar_t, int> asked;
    RegPathCheck::SetDriveTypeProbe([&](const std::wstring& root) -> UINT {
        const wchar_t letter = static_cast<wchar_t>(towupper(root[0]));
        ++asked[letter];
        return letter == L'S' ? DRIVE_CDROM : GetDriveTypeW(root.c_str());
    });
    struct TRestore {
        ~TRestore() { RegPathCheck::SetDriveTypeProbe(nullptr); }
    } restore;
    ScopedCategoryPlan a(_ACTIVEX, Plan(&WalkDrives));
    ScopedCategoryPlan b(_Fonts, Plan(&WalkDrives));
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan);
        asked.clear();
        TRegScanner s;
        TScanWindow w(ReaderOf(s));
        Wire(s, w, {_ACTIVEX, _Fonts}, scan == 1);
        s.Start();
        ASSERT_TRUE(PumpUntil([&] { return Ended(w); }));
        std::multiset<std::wstring> names;
        for (const auto& n : w.Notes)
            if (n.Code == msg::REGSCAN_FINDING) {
                names.insert(n.Finding.ValueName);
                EXPECT_FALSE(n.Finding.Safe);
                EXPECT_NE(std::wstring::npos, n.Finding.Reason.find(L"CD\\DVD-ROM")) << n.Finding.Reason;
            }
        // Both categories judge all three paths; the drive was asked for once in the whole scan.
        EXPECT_EQ((std::multiset<std::wstring>{L"A", L"A", L"B", L"B", L"C", L"C"}), names);
        EXPECT_EQ(1, asked[L'S']);
    }
}

TEST_F(ScannerTest, ValueReferenceWalkFiltersSubkeysByTheirWholeTrimmedPath) {
    testsupport::TempDir dir;
    const std::wstring missing = dir.File(L"missing_CorvaneTest.exe");
    struct {
        const wchar_t* Key;
        const wchar_t* Value;
    } planted[] = {
        {L"Skips\\Keep", L"A"},
        {L"Skips\\Trail ", L"B"},         // the filter trims the name at the end of the path only
        {L"Skips\\Trail \\Inner", L"C"},  // ... not inside it: "trail\inner" does not match here
        {L"Skips\\Edge ", L"D"},          // "edge " needs the blank, which the trimmed path lacks
        {L"Skips\\Edge \\G", L"E"},       // inside the path the blank stays
        {L"Skips\\MiXed", L"H"},
        {L"Skips\\MiXed\\Deeper", L"F"},  // patterns match lower-cased
        {L"Skips\\Wild", L"W"},           // a pattern with a star inside
    };
    for (const auto& p : planted) fake.Key.SetString(p.Key, p.Value, missing);
    TRegScanner s;
    classlib::TStringList skip;
    for (const wchar_t* e : {L"trail\\inner", L"skips\\edge ", L"MIXED\\Deeper", L"sk*ps\\wild"}) skip.Add(e);
    s.SetExcluded(skip);
    TScanWindow w(ReaderOf(s));
    s.ParWin = w.Handle();
    EXPECT_TRUE(s.CheckValueReferences(HKEY_CURRENT_USER, fake.Key.Sub(L"Skips"), nullptr));
    std::set<std::wstring> names;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) names.insert(n.Finding.ValueName);
    EXPECT_EQ((std::set<std::wstring>{L"A", L"B", L"C", L"D", L"H"}), names);
    // A tree without a value reads none.
    fake.Key.CreateKey(L"Bare\\Sub");
    EXPECT_FALSE(s.CheckValueReferences(HKEY_CURRENT_USER, fake.Key.Sub(L"Bare"), nullptr));
}

TEST_F(ScannerTest, SkipPatternsMatchAsTheWildcardMatchWhereverTheSearchStarts) {
    // The filter searches a "*text*" pattern only where it can end after a prefix known to pass;
    // other patterns are first looked for by their longest plain run. Both must answer as the
    // wildcard match of the whole path does.
    const wchar_t* entries[] = {L"Software\\Foo", L"*\\http", L"\\Keyboard Layout\\Toggle", L"a?c", L"x*y\\z",
                                L"HKEY_USERS\\*\\ActivatableClasses", L"edge ", L"**", L"*", L"ab**", L".eml"};
    const wchar_t* paths[] = {L"hkey_local_machine\\software\\foo\\bar", L"hkey_current_user\\software\\fo",
                              L"hkey_classes_root\\http", L"hkey_classes_root\\https\\x", L"abc", L"a\\abd\\axc",
                              L"x\\q\\y\\z", L"hkey_users\\s-1\\activatableclasses\\p", L"k\\edge", L"k\\edge \\g",
                              L"ab", L"abx", L"mail.eml", L""};
    for (const wchar_t* e : entries) {
        const std::wstring prepared = RegScanDispatch::PrepareSkipPattern(e);
        const RegScanDispatch::TSkipMatcher m(prepared);
        for (const wchar_t* p : paths) {
            const std::wstring path(p);
            SCOPED_TRACE(testing::PrintToString(prepared + L" on " + path));
            const bool whole = RegScanDefine::WildcardMatchNormalized(path, prepared);
            EXPECT_EQ(whole, m.Matches(path));
            for (size_t k = 0; k <= path.size(); ++k) {
                if (!RegScanDefine::WildcardMatchNormalized(path.substr(0, k), prepared)) {
                    EXPECT_EQ(whole, m.Matches(path, k)) << k;
                }
            }
        }
    }
}

TEST_F(ScannerTest, ValueReferenceWalkFiltersWithTheSkipListAsItIsWhenItAsks) {
    testsupport::TempDir dir;
    const std::wstring missing = dir.File(L"missing_CorvaneTest.exe");
    fake.Key.SetString(L"Gen\\A", L"a", missing);
    fake.Key.SetString(L"Gen\\A\\B", L"b", missing);
    fake.Key.SetString(L"Gen\\C", L"c", missing);
    TRegScanner s;
    TScanWindow w(ReaderOf(s));
    s.ParWin = w.Handle();
    // Once the walk is inside Gen\A (it passed the filter), the list grows by a pattern that
    // matches Gen\A and everything below it.
    std::vector<std::wstring> shown;
    w.OnNote = [&](const TNote& n) {
        if (n.Code != msg::REGSCAN_KEY) return;
        shown.push_back(s.CurKey());
        if (shown.back().size() > 2 && shown.back().substr(shown.back().size() - 2) == L"\\a" &&
            s.Excluded().Count() == 0)
            s.Excluded().Add(L"Gen\\A");
    };
    s.CheckValueReferences(HKEY_CURRENT_USER, fake.Key.Sub(L"Gen"), nullptr);
    std::set<std::wstring> names;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) names.insert(n.Finding.ValueName);
    EXPECT_EQ(1, s.Excluded().Count());
    EXPECT_EQ((std::set<std::wstring>{L"c"}), names);
    // Gen\A\B is not entered at all: its values are never shown.
    for (const auto& k : shown) EXPECT_EQ(std::wstring::npos, k.find(L"\\B\\b")) << testing::PrintToString(k);
    EXPECT_EQ(2u, shown.size());   // the values a and c
}
