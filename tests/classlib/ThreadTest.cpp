// The worker-thread base: hand-over to the main thread, cooperative pause and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "classlib/Thread.h"

using namespace classlib;

namespace {

// A worker that runs a given body; Stop() in the destructor as every derived class does.
class LambdaThread : public TThread {
public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    ~LambdaThread() override { Stop(); }
    using TThread::CheckPaused;
protected:
    void Execute() override { body_(*this); }
private:
    std::function<void(LambdaThread&)> body_;
};

}  // namespace

TEST(Thread, SynchronizeWhileTheMainThreadWaits)
{
    ASSERT_TRUE(IsMainThread());
    std::atomic<int> ranOn{0};
    std::atomic<int> terminatedOn{0};
    int order = 0, syncOrder = 0;
    LambdaThread t([&](LambdaThread& self) {
        Sleep(50);  // the main thread is in WaitFor by now
        self.Synchronize([&] { ranOn = static_cast<int>(GetCurrentThreadId()); syncOrder = ++order; });
        self.ReturnValue = 7;
    });
    t.OnTerminate = [&](TThread&) { terminatedOn = static_cast<int>(GetCurrentThreadId()); };
    t.Start();
    ASSERT_TRUE(t.WaitFor(20000));
    EXPECT_EQ(ranOn.load(), static_cast<int>(MainThreadId()));
    EXPECT_EQ(terminatedOn.load(), static_cast<int>(MainThreadId()));
    EXPECT_EQ(syncOrder, 1);
    EXPECT_EQ(t.ReturnValue, 7);
    EXPECT_TRUE(t.Finished());
}

TEST(Thread, SynchronizePassesExceptionsBackAndExecuteFailureIsKept)
{
    bool caught = false;
    LambdaThread t([&](LambdaThread& self) {
        try {
            self.Synchronize([] { throw std::runtime_error("main side"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        throw std::logic_error("worker side");
    });
    t.Start();
    ASSERT_TRUE(t.WaitFor(20000));
    EXPECT_TRUE(caught);
    EXPECT_TRUE(t.FatalException != nullptr);
}

TEST(Thread, QueueRunsOnTheMainThreadAndNeverAfterItsThreadIsGone)
{
    std::atomic<int> ran{0};
    {
        LambdaThread t([&](LambdaThread& self) { self.Queue([&] { ++ran; }); });
        t.Start();
        ASSERT_TRUE(t.WaitFor(20000));
        ProcessMessages();
        EXPECT_EQ(ran.load(), 1);
    }
    {
        std::atomic<bool> queued{false};
        auto* t = new LambdaThread([&](LambdaThread& self) { self.Queue([&] { ran += 10; }); queued = true; });
        t->Start();
        while (!queued) Sleep(1);
        // Destroyed on another thread: nothing ran the work there, so it is dropped with its thread.
        std::thread([t] { delete t; }).join();
    }
    ProcessMessages();
    EXPECT_EQ(ran.load(), 1);
}

TEST(Thread, PauseResumeRaceNeverHangs)
{
    std::atomic<long> steps{0};
    LambdaThread t([&](LambdaThread& self) {
        while (self.CheckPaused()) ++steps;
    });
    t.Start();
    std::thread toggler([&] {
        for (int i = 0; i < 20000; ++i) {
            t.Pause();
            if (i % 7 == 0) std::this_thread::yield();
            t.Resume();
        }
    });
    std::thread racer([&] {  // a second caller pausing and resuming against the first
        for (int i = 0; i < 20000; ++i) {
            t.Resume();
            t.Pause();
        }
        t.Resume();
    });
    toggler.join();
    racer.join();
    t.Resume();
    long before = steps.load();
    DWORD start = GetTickCount();
    while (steps.load() == before && GetTickCount() - start < 10000) Sleep(1);
    EXPECT_GT(steps.load(), before) << "the worker stays paused after the last Resume";
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(20000));
}

TEST(Thread, StopWhilePaused)
{
    std::atomic<bool> waiting{false};
    std::atomic<long> after{0};
    LambdaThread t([&](LambdaThread& self) {
        while (true) {
            waiting = self.Paused();
            if (!self.CheckPaused()) break;
            ++after;
        }
    });
    t.Pause();  // before the start: the worker waits in its first CheckPaused
    t.Start();
    DWORD start = GetTickCount();
    while (!waiting && GetTickCount() - start < 10000) Sleep(1);
    ASSERT_TRUE(waiting.load());
    Sleep(30);
    EXPECT_EQ(after.load(), 0);
    t.Terminate();
    EXPECT_TRUE(t.WaitFor(20000));
    EXPECT_EQ(after.load(), 0);
}

TEST(Thread, DestroyingARunningThreadStopsItEvenWhenItSynchronizes)
{
    std::atomic<int> syncs{0};
    {
        LambdaThread t([&](LambdaThread& self) {
            while (!self.Terminated()) {
                self.Synchronize([&] { ++syncs; });
                Sleep(1);
            }
            self.Synchronize([&] { ++syncs; });  // during the shutdown wait
        });
        t.Start();
        Sleep(30);
    }  // ~LambdaThread: Stop() waits while running the worker's Synchronize calls
    EXPECT_GE(syncs.load(), 1);
}

TEST(Thread, FreeOnTerminateDeletesItself)
{
    static std::atomic<bool> destroyed;
    destroyed = false;
    struct Self : TThread {
        ~Self() override { destroyed = true; }
        void Execute() override {}
    };
    auto* t = new Self;
    bool terminated = false;
    t->FreeOnTerminate = true;
    t->OnTerminate = [&](TThread&) { terminated = true; };
    t->Start();
    DWORD start = GetTickCount();
    while (!destroyed && GetTickCount() - start < 10000) {
        ProcessMessages();
        Sleep(1);
    }
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(destroyed.load());
}

// Every index is handed out once, to the caller's thread and at most the helpers its size allows.
TEST(Thread, ForEachSideBySideCallsEachIndexOnceWithTheHelpersItsSizeAllows)
{
    struct Case {
        size_t Count, PerHelper, MostHelpers, Helpers;
    };
    for (const Case c : {Case{0, 4, 3, 0}, Case{1, 4, 3, 0}, Case{4, 4, 3, 0}, Case{5, 4, 3, 1}, Case{16, 4, 3, 3},
                         Case{100, 4, 3, 3}, Case{16, 0, 3, 0}}) {
        std::vector<std::atomic<int>> calls(c.Count);
        std::mutex lock;
        std::set<DWORD> threads;
        ForEachSideBySide(c.Count, c.PerHelper, c.MostHelpers, [&](size_t i) {
            ++calls[i];
            std::lock_guard<std::mutex> hold(lock);
            threads.insert(GetCurrentThreadId());
        });
        for (size_t i = 0; i < c.Count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i << " of " << c.Count;
        EXPECT_LE(threads.size(), 1 + c.Helpers) << c.Count << " indices";
    }
}

// The calls run beside each other (each of the two waits for the other to have begun), and one that
// throws leaves the others to run.
TEST(Thread, ForEachSideBySideRunsTheCallsBesideEachOtherAndOutlivesOneThatThrows)
{
    std::mutex lock;
    std::condition_variable arrived;
    int begun = 0;
    bool bothSeen = true;
    ForEachSideBySide(2, 1, 1, [&](size_t) {
        std::unique_lock<std::mutex> hold(lock);
        ++begun;
        arrived.notify_all();
        if (!arrived.wait_for(hold, std::chrono::seconds(30), [&] { return begun == 2; })) bothSeen = false;
    });
    EXPECT_TRUE(bothSeen) << "the second call began only after the first had returned";

    std::vector<std::atomic<int>> calls(12);
    ForEachSideBySide(calls.size(), 3, 3, [&](size_t i) {
        ++calls[i];
        if (i % 5 == 0) throw std::runtime_error("this one cannot be done");
    });
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
}
