/*
 * Runs the traffic driver client against a fake device installed through the shared device
 * interface. The client opens the device and hands it an event handle; the test signals that
 * event, and the client's own thread runs the callback. The fake records the control calls, so
 * tests can check both what the callback saw and what the driver was told. The fake must be
 * installed before the client is built, because the client opens the device on construction.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "public/DriverDeviceIo.h"
#include "public/TrafficDriverSeam.h"

namespace {

using namespace TrafficDriverSeam;

// The traffic driver behind the shared device calls: it keeps the event it was given and signals
// it when the test says traffic changed.
class TrafficDevice : public DriverDeviceIo::IDeviceIo {
public:
    // A made-up value that is only compared, so no system call ever receives it as a device.
    static HANDLE Device() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7B20)); }
    bool Present = true;
    bool AcceptEvent = true;

    HANDLE OpenDriver(int n) override { return Present && n == kTrafficDriverNumber ? Device() : INVALID_HANDLE_VALUE; }
    void Close(HANDLE h) override {
        if (h == Device()) ++closed;
    }
    bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD& got) override {
        // Signal and NotifyCalls take the same lock, so the event and the call list stay
        // consistent when the client and the test use them from different threads.
        std::lock_guard<std::mutex> g(lock);
        got = 0;
        if (device != Device()) return false;
        DWORD value = 0;
        // The first four input bytes are kept as the value; for the notify code they carry the
        // event handle, and 0 means no event.
        if (in && inSize >= 4) memcpy(&value, in, 4);
        calls.push_back({code, value});
        switch (code) {
        case kSetNotifyEventCode:
            // A refused call is already in the call list, but the event is not kept.
            if (!AcceptEvent) return false;
            event = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
            return true;
        case kQueryTrafficCode:
            if (outSize < kTotalsAnswerSize || !out) return false;
            // The total goes after byte 0, which is left as the caller filled it.
            WriteU64(static_cast<BYTE*>(out) + 1, 1000);
            got = kTotalsAnswerSize;
            return true;
        default: return false;
        }
    }
    // The driver signals its event (as it does when traffic changed).
    bool Signal() {
        std::lock_guard<std::mutex> g(lock);
        // Returns false once the client has withdrawn its event by sending 0.
        return event && SetEvent(event);
    }
    std::vector<std::pair<DWORD, DWORD>> NotifyCalls() {
        std::lock_guard<std::mutex> g(lock);
        std::vector<std::pair<DWORD, DWORD>> r;
        for (const auto& c : calls)
            if (c.first == kSetNotifyEventCode) r.push_back(c);
        return r;
    }
    std::mutex lock;
    std::vector<std::pair<DWORD, DWORD>> calls;
    HANDLE event = nullptr;
    int closed = 0;
};

bool WaitFor(const std::function<bool()>& done) {
    // Polls for about 5 seconds at most, then asks once more so that a result arriving in the last
    // sleep still counts.
    for (int i = 0; i < 500 && !done(); ++i) Sleep(10);
    return done();
}

TEST(TrafficDriverClient, NotifyThreadCallsBackOnItsOwnThreadAndStops) {
    auto dev = std::make_shared<TrafficDevice>();
    // Declared before the client so that it is destroyed after it, and the client's closing calls
    // still reach the fake.
    DriverDeviceIo::ScopedDeviceIo scoped(dev);
    TVuskTdiFwDrv drv;
    ASSERT_TRUE(drv.IsOpen());
    std::atomic<int> signals{0};
    std::atomic<DWORD> thread{0};
    drv.SetNotifyEvent([&] {
        // Stored before the counter rises, so a test that sees signals at 1 also sees the thread
        // id.
        thread = GetCurrentThreadId();
        ++signals;
    });
    ASSERT_TRUE(drv.HasEventThread());
    auto notify = dev->NotifyCalls();
    ASSERT_EQ(notify.size(), 1u);
    EXPECT_NE(notify[0].second, 0u) << "the event handle went to the driver";
    ASSERT_TRUE(dev->Signal());
    ASSERT_TRUE(WaitFor([&] { return signals == 1; }));
    EXPECT_NE(thread.load(), GetCurrentThreadId());

    // Replacing the callback keeps the one thread.
    std::atomic<int> second{0};
    drv.SetNotifyEvent([&] { ++second; });
    // Still one call: the driver keeps the event it already has, and only the callback behind it
    // changes.
    EXPECT_EQ(dev->NotifyCalls().size(), 1u);
    dev->Signal();
    ASSERT_TRUE(WaitFor([&] { return second == 1; }));
    EXPECT_EQ(signals, 1);

    drv.SetNotifyEvent(nullptr);
    EXPECT_FALSE(drv.HasEventThread());
    notify = dev->NotifyCalls();
    ASSERT_EQ(notify.size(), 2u);
    EXPECT_EQ(notify[1].second, 0u) << "the driver stops signalling";
    EXPECT_EQ(second, 1);
}

TEST(TrafficDriverClient, StopWithoutThreadOnlyTellsTheDriver) {
    auto dev = std::make_shared<TrafficDevice>();
    DriverDeviceIo::ScopedDeviceIo scoped(dev);
    TVuskTdiFwDrv drv;
    drv.SetNotifyEvent(nullptr);
    const auto notify = dev->NotifyCalls();
    // The stop value is sent even though no event was ever set.
    ASSERT_EQ(notify.size(), 1u);
    EXPECT_EQ(notify[0].second, 0u);
    EXPECT_FALSE(drv.HasEventThread());
}

TEST(TrafficDriverClient, RefusedEventStartsNoThread) {
    auto dev = std::make_shared<TrafficDevice>();
    dev->AcceptEvent = false;
    DriverDeviceIo::ScopedDeviceIo scoped(dev);
    TVuskTdiFwDrv drv;
    drv.SetNotifyEvent([] {});
    EXPECT_FALSE(drv.HasEventThread());
}

TEST(TrafficDriverClient, DestroyingStopsNotificationsJoinsAndCloses) {
    auto dev = std::make_shared<TrafficDevice>();
    DriverDeviceIo::ScopedDeviceIo scoped(dev);
    std::atomic<int> signals{0};
    {
        // The inner block destroys the client before the checks below, while the counter its
        // callback refers to is still alive.
        TVuskTdiFwDrv drv;
        drv.SetNotifyEvent([&] { ++signals; });
        // Byte 0 holds the size of the answer buffer; the remaining bytes start at zero.
        BYTE totals[kTotalsAnswerSize] = {kTotalsAnswerSize};
        EXPECT_EQ(drv.QueryTraffic(0, totals, sizeof(totals)), static_cast<int>(kTotalsAnswerSize));
        EXPECT_EQ(ReadU64(totals + 1), 1000u);
    }
    EXPECT_EQ(dev->closed, 1);
    const auto notify = dev->NotifyCalls();
    // One call set the event and the destructor sent the second, with value 0.
    ASSERT_EQ(notify.size(), 2u);
    EXPECT_EQ(notify[1].second, 0u);
    EXPECT_EQ(signals, 0);
}

TEST(TrafficDriverClient, AbsentDriverAnswersNothing) {
    auto dev = std::make_shared<TrafficDevice>();
    dev->Present = false;
    DriverDeviceIo::ScopedDeviceIo scoped(dev);
    TVuskTdiFwDrv drv;
    EXPECT_FALSE(drv.IsOpen());
    BYTE answer[kProcessAnswerSize] = {kProcessAnswerSize};
    EXPECT_EQ(drv.QueryTraffic(4, answer, sizeof(answer)), 0);
    BYTE totals[kTotalsAnswerSize] = {kTotalsAnswerSize};
    EXPECT_EQ(drv.QueryTraffic(0, totals, sizeof(totals)), 0);
    drv.SetNotifyEvent([] {});
    EXPECT_FALSE(drv.HasEventThread());
    // With no open device, neither queries nor the notify request get as far as a control call.
    EXPECT_TRUE(dev->calls.empty());
}

}  // namespace
