#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "public/uSoftware.h"
#include "tests/public/process/ChildProcess.h"
#include "tests/support/MessageWindow.h"

namespace {

using namespace uSoftware;
using TrafficDriverSeam::WriteU64;
using processtest::ChildProcess;

// A traffic driver that answers from scripted totals, in the driver's own answer layouts.
class FakeTrafficDriver : public TrafficDriverSeam::ITrafficDriver {
public:
    struct Reading { uint64_t recv, sent; bool noCounters; };
    bool Open = true;
    std::deque<Reading> Totals;                       // one per round
    std::map<DWORD, std::deque<Reading>> PerProcess;  // one per round
    std::map<DWORD, WORD> RuleWord;
    int Queries = 0;

    bool IsOpen() const override { return Open; }
    int QueryTraffic(DWORD pid, void* buffer, DWORD size) override {
        ++Queries;
        BYTE* b = static_cast<BYTE*>(buffer);
        if (pid == 0) {
            EXPECT_EQ(size, 17u);
            EXPECT_EQ(b[0], 17);
            if (Totals.empty()) return 0;
            Reading r = Totals.front();
            Totals.pop_front();
            WriteU64(b + 1, r.sent);
            WriteU64(b + 9, r.recv);
            return 17;
        }
        EXPECT_EQ(size, 22u);
        EXPECT_EQ(b[0], 22);
        auto it = PerProcess.find(pid);
        if (it == PerProcess.end() || it->second.empty()) return 0;
        Reading r = it->second.front();
        it->second.pop_front();
        b[5] = r.noCounters ? 1 : 0;
        WriteU64(b + 6, r.sent);
        WriteU64(b + 14, r.recv);
        return 22;
    }
    bool GetProcessRule(DWORD pid, void* buffer, DWORD size) override {
        EXPECT_EQ(size, 14u);
        auto it = RuleWord.find(pid);
        if (it == RuleWord.end()) return false;
        memcpy(buffer, &it->second, 2);
        return true;
    }
    bool SetProcessRule(DWORD, BYTE, BYTE, BYTE) override { return true; }
};

TProcessItemPtr Find(TSoftware& sw, DWORD pid) {
    for (const auto& item : sw.SnapshotProcesses())
        if (item->ProcessId == pid) return item;
    return nullptr;
}

TEST(TrafficDelta, SixtyFourBitDifferencesAndThirtyTwoBitWrap) {
    struct Case { int64_t last; uint64_t now; bool ok; int64_t delta; };
    const Case cases[] = {
        {-1, 100, false, 0},                            // no previous reading
        {100, 100, true, 0},
        {100, 4100, true, 4000},
        {0xFFFFFF00, 0x100, true, 0x200},               // 32-bit counter wrapped
        {0x100000000LL, 0x300000000ULL, true, 0x200000000LL},   // above 32 bits, no truncation
        {5000000000LL, 10, false, 0},                   // a 64-bit total went back: no value
    };
    for (const Case& c : cases) {
        int64_t d = -7;
        EXPECT_EQ(TrafficDelta(c.last, c.now, d), c.ok) << c.last << " -> " << c.now;
        if (c.ok) {
            EXPECT_EQ(d, c.delta) << c.last << " -> " << c.now;
        }
    }
}

TEST(ProcessMonitor, RoundsThroughTheDriverGiveThePerRoundValues) {
    auto driver = std::make_unique<FakeTrafficDriver>();
    FakeTrafficDriver* fake = driver.get();
    const DWORD self = GetCurrentProcessId();
    // Machine totals per round and the history sample each round must add.
    fake->Totals = {{1000, 500, false}, {4000, 600, false}, {0xFFFFFF00, 700, false}, {0x100, 800, false},
                    {5000000000ULL, 900, false}, {10, 1000, false}};
    struct Round { FakeTrafficDriver::Reading r; int64_t recvPerRound, sentPerRound; };
    const Round rounds[] = {
        {{100, 50, false}, -1, -1},                 // first reading: no per-round value yet
        {{300, 80, false}, 200, 30},
        {{400, 90, true}, -1, -1},                  // driver keeps no counters: "-", totals kept
        {{0xFFFFFFF0, 100, false}, 0xFFFFFFF0 - 400, 10},
        {{0x10, 100, false}, 0x20, 0},              // the 32-bit counter wrapped
        {{0x30, 150, false}, 0x20, 50},
    };
    for (const Round& r : rounds) fake->PerProcess[self].push_back(r.r);
    fake->RuleWord[self] = 1;

    TSoftware sw(std::move(driver));
    ASSERT_TRUE(sw.DriverReady());
    TProcessItemPtr me = Find(sw, self);
    ASSERT_NE(me, nullptr);
    for (size_t i = 0; i < std::size(rounds); ++i) {
        sw.Update();
        SCOPED_TRACE(i);
        EXPECT_EQ(me->RecvPerRound, rounds[i].recvPerRound);
        EXPECT_EQ(me->SentPerRound, rounds[i].sentPerRound);
        EXPECT_EQ(me->LastRecv, static_cast<int64_t>(rounds[i].r.recv));
        EXPECT_EQ(me->LastSent, static_cast<int64_t>(rounds[i].r.sent));
        EXPECT_TRUE(me->RuleFlag);
    }
    const TTdiRecord& h = sw.TrafficHistory;
    // Rounds 2 to 5 added samples (the fourth across the 32-bit wrap, the fifth above 32 bits);
    // round 6's total went back, which adds none.
    EXPECT_EQ(h.Pos, 4);
    EXPECT_EQ(h.RecvHistory[1], 3000);
    EXPECT_EQ(h.SentHistory[1], 100);
    EXPECT_EQ(h.RecvHistory[2], 0xFFFFFF00LL - 4000);
    EXPECT_EQ(h.RecvHistory[3], 0x200);
    EXPECT_EQ(h.SentHistory[3], 100);
    EXPECT_EQ(h.RecvHistory[4], 5000000000LL - 0x100);
    EXPECT_EQ(h.RecvHistory[5], -1);
    EXPECT_EQ(h.MaxRecv, 5000000000LL - 0x100);
    EXPECT_EQ(h.MaxSent, 100);
    EXPECT_EQ(h.LastTotalRecv, 10);
    EXPECT_EQ(h.LastTotalSent, 1000);

    const TProcessRow row = FormatProcessRow(*me);
    EXPECT_EQ(row.RecvSpeed, L"0.03 KB/s");
    EXPECT_EQ(row.SentSpeed, L"0.05 KB/s");
}

// A process has a processor figure from the start: before a second reading can give the share since
// the first, the share over its life so far stands (never "-" for every process at first).
TEST(ProcessMonitor, EveryProcessHasAProcessorFigureFromTheFirstReading) {
    const DWORD self = GetCurrentProcessId();
    uSoftUtils::TProcessTimes times, starts;
    ASSERT_TRUE(uSoftUtils::ReadProcessTimes(times, &starts));
    uint64_t created = 0;
    if (!uSoftUtils::FindProcessTime(starts, self, created) || created == 0)
        GTEST_SKIP() << "this platform lists no creation time of processes";
    // Some work of this process, so that its share is more than nothing.
    const DWORD until = GetTickCount() + 200;
    volatile unsigned spin = 0;
    while (GetTickCount() < until) ++spin;
    TSoftware sw(std::make_unique<FakeTrafficDriver>());
    TProcessItemPtr me = Find(sw, self);
    ASSERT_NE(me, nullptr);
    EXPECT_GT(me->CpuUsage, 0.0f);
    EXPECT_NE(FormatProcessRow(*me).Cpu, L"-");
    // The share over a life: 2 s of processor time in 10 s on 4 processors is 5 %; no life, no figure.
    EXPECT_FLOAT_EQ(uSoftUtils::CpuShareSinceStart(20000000, 1000, 1000 + 100000000, 4), 5.0f);
    EXPECT_EQ(uSoftUtils::CpuShareSinceStart(5, 0, 100, 1), -1.0f);
    EXPECT_EQ(uSoftUtils::CpuShareSinceStart(5, 100, 100, 1), -1.0f);
}

TEST(ProcessMonitor, WithoutTheDriverItIsNotReadyAndShowsMarkers) {
    auto driver = std::make_unique<FakeTrafficDriver>();
    driver->Open = false;
    FakeTrafficDriver* fake = driver.get();
    TSoftware sw(std::move(driver));
    EXPECT_FALSE(sw.DriverReady());
    sw.Update();
    sw.Update();
    EXPECT_EQ(fake->Queries, 0);
    for (int i = 0; i < kHistoryLength; ++i) {
        EXPECT_EQ(sw.TrafficHistory.RecvHistory[i], -1);
        EXPECT_EQ(sw.TrafficHistory.SentHistory[i], -1);
    }
    TProcessItemPtr me = Find(sw, GetCurrentProcessId());
    ASSERT_NE(me, nullptr);
    const TProcessRow row = FormatProcessRow(*me);
    EXPECT_EQ(row.RecvSpeed, L"-");
    EXPECT_EQ(row.SentSpeed, L"-");
    EXPECT_EQ(row.TotalRecv, L"-");
    EXPECT_EQ(row.TotalSent, L"-");
    EXPECT_NE(row.Memory, L"-");
    EXPECT_FALSE(sw.SetProcessRule(GetCurrentProcessId(), 0, 0, 1));
    // The processor history got a sample per round.
    EXPECT_EQ(sw.CpuHistory.Pos, 2);
    EXPECT_LE(sw.CpuHistory.Loads[2], 100);
    EXPECT_EQ(sw.CpuHistory.Loads[3], 255);
}

// The figures of a round are the system's own: at the first reading the share over the process's
// life, then the share since the last reading; memory read while the page shows; "-" where there is
// none, never 0.
TEST(ProcessMonitor, TheFiguresAreRealOrADash) {
    auto driver = std::make_unique<FakeTrafficDriver>();
    driver->Open = false;
    TSoftware sw(std::move(driver));
    sw.ShowDetails = true;
    sw.Update();
    TProcessItemPtr me = Find(sw, GetCurrentProcessId());
    ASSERT_NE(me, nullptr);
    EXPECT_NE(FormatProcessRow(*me).Cpu, L"-") << "the first reading has the share over the process's life";
    Sleep(300);   // more than the 250 ms of processor time a share needs, on any processor count
    sw.Update();
    const TProcessRow row = FormatProcessRow(*me);
    EXPECT_NE(row.Cpu, L"-");
    EXPECT_TRUE(me->MemoryKnown);
    EXPECT_NE(row.Memory, L"-");
    EXPECT_NE(row.Memory, L"0.00 KB");
    // Some other process idles through the pause: its share is 0.0%, not this process's load.
    int idle = 0;
    for (const auto& item : sw.SnapshotProcesses())
        if (item->ProcessId != GetCurrentProcessId() && item->ProcessId != 0 && FormatProcessRow(*item).Cpu == L"0.0%") ++idle;
    EXPECT_GT(idle, 0);
    TProcessItem unknown;
    unknown.CpuUsage = -1;
    unknown.MemoryKnown = false;
    EXPECT_EQ(FormatProcessRow(unknown).Cpu, L"-");
    EXPECT_EQ(FormatProcessRow(unknown).Memory, L"-");
    EXPECT_EQ(FormatCpuShare(2.46f), L"2.5%");
}

TEST(ProcessMonitor, AnEndedProcessLeavesTheListInTheNextRoundAndHeldItemsStayValid) {
    auto driver = std::make_unique<FakeTrafficDriver>();
    driver->Open = false;
    TSoftware sw(std::move(driver));
    ChildProcess child;
    ASSERT_TRUE(child.Started());
    sw.Update();
    TProcessItemPtr held = Find(sw, child.Pid());   // as a page row holds it
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->Handle, nullptr);
    child.End();
    sw.Update();
    EXPECT_EQ(Find(sw, child.Pid()), nullptr);
    // The page's reference still reads a live object; its process handle was closed.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held->Handle, nullptr);
    EXPECT_EQ(held->ProcessId, child.Pid());
}

TEST(ProcessMonitor, UpdateThreadSendsItsMessageAfterEachRoundAndStopsWithTheMonitor) {
    testsupport::MessageWindow window({WM_SOFTWARE_UPDATED});
    auto driver = std::make_unique<FakeTrafficDriver>();
    driver->Open = false;
    auto sw = std::make_unique<TSoftware>(std::move(driver));
    sw->StartUpdate(20, window.Handle());
    sw->StartUpdate(20, window.Handle());   // a second start does nothing
    ASSERT_TRUE(window.WaitUntil([&] { return window.WParams(WM_SOFTWARE_UPDATED).size() >= 2; }, 20000));
    EXPECT_EQ(window.WParams(WM_SOFTWARE_UPDATED)[0], reinterpret_cast<WPARAM>(sw.get()));
    EXPECT_TRUE(sw->Updating());
    sw.reset();   // stops and joins the thread; no message arrives after this
    window.Clear();
    window.WaitUntil([] { return false; }, 100);
    EXPECT_TRUE(window.Messages().empty());
}

}  // namespace
