/*
 * Carries requests to the traffic driver over one device handle that the client takes when built
 * and closes when destroyed. Queries and rule changes pass through Request, which fails without
 * calling the driver when there is no handle. For change notifications the client hands the driver
 * an event, and its own thread waits on that event and runs the callback under signalLock_.
 * CreateTrafficDriver picks between this client and a factory set under g_lock.
 */
#include "public/TrafficDriverSeam.h"

#include <cstring>
#include <mutex>

#include "public/DriverDeviceIo.h"

namespace TrafficDriverSeam {

namespace {

std::mutex g_lock;
TrafficDriverFactory g_factory;

}  // namespace

TVuskTdiFwDrv::TVuskTdiFwDrv() : Handle(DriverDeviceIo::GetDriverHandle(kTrafficDriverNumber)) {}

TVuskTdiFwDrv::~TVuskTdiFwDrv() {
    // Must come before the close: the stop request still travels through Handle.
    SetNotifyEvent(nullptr);
    if (Handle != INVALID_HANDLE_VALUE) DriverDeviceIo::DeviceIo()->Close(Handle);
}

bool TVuskTdiFwDrv::Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& got) {
    got = 0;
    if (Handle == INVALID_HANDLE_VALUE) return false;
    return DriverDeviceIo::DeviceIo()->Control(Handle, code, in, inSize, out, outSize, got);
}

int TVuskTdiFwDrv::QueryTraffic(DWORD processId, void* buffer, DWORD size) {
    DWORD got = 0;
    if (!Request(kQueryTrafficCode, &processId, sizeof(processId), buffer, size, got)) return 0;
    return static_cast<int>(got);
}

bool TVuskTdiFwDrv::GetProcessRule(DWORD processId, void* buffer, DWORD size) {
    DWORD got = 0;
    return Request(kGetProcessRuleCode, &processId, sizeof(processId), buffer, size, got);
}

// Fills the 14-byte record; rules 1 and 2, flag 1 and process 0x1234 give 0E 00 01 02 01 00 00 00
// 34 12 00 00.
bool TVuskTdiFwDrv::SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag) {
    BYTE rec[kRuleRecordSize] = {};
    rec[0] = kRuleRecordSize;
    rec[2] = ruleA;
    rec[3] = ruleB;
    const DWORD f = flag;
    memcpy(rec + 4, &f, 4);
    memcpy(rec + 8, &processId, 4);
    DWORD got = 0;
    return Request(kSetProcessRuleCode, rec, sizeof(rec), nullptr, 0, got);
}

void TVuskTdiFwDrv::SetNotifyEvent(std::function<void()> onSignal) {
    if (Handle == INVALID_HANDLE_VALUE) return;
    if (onSignal) {
        // With a thread already running only the callback is swapped; the driver keeps the event
        // it has.
        if (thread_) {
            std::lock_guard<std::mutex> g(signalLock_);
            onSignal_ = std::move(onSignal);
            return;
        }
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event) return;
        ResetEvent(event);
        // The driver takes the event handle as a 32-bit value (handle values fit in 32 bits).
        const DWORD value = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(event));
        DWORD got = 0;
        if (!Request(kSetNotifyEventCode, &value, sizeof(value), nullptr, 0, got)) {
            CloseHandle(event);
            return;
        }
        {
            // Stored before the thread starts, so the first signal already finds its callback.
            std::lock_guard<std::mutex> g(signalLock_);
            onSignal_ = std::move(onSignal);
        }
        event_ = event;
        terminated_ = false;
        thread_ = CreateThread(nullptr, 0, EventThreadProc, this, 0, nullptr);
        if (!thread_) {
            const DWORD stop = 0;
            Request(kSetNotifyEventCode, &stop, sizeof(stop), nullptr, 0, got);
            CloseHandle(event_);
            event_ = nullptr;
        }
        return;
    }
    const DWORD stop = 0;
    DWORD got = 0;
    Request(kSetNotifyEventCode, &stop, sizeof(stop), nullptr, 0, got);
    StopEventThread();
}

// Must not be reached from inside the callback: the wait thread holds signalLock_ there and would
// be waiting for itself to end.
void TVuskTdiFwDrv::StopEventThread() {
    if (!thread_) return;
    {
        std::lock_guard<std::mutex> g(signalLock_);
        onSignal_ = nullptr;
    }
    // Set before the event, so the woken thread sees it and leaves without another callback.
    terminated_ = true;
    SetEvent(event_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    CloseHandle(event_);
    event_ = nullptr;
}

DWORD WINAPI TVuskTdiFwDrv::EventThreadProc(void* self) {
    auto* c = static_cast<TVuskTdiFwDrv*>(self);
    while (!c->terminated_) {
        if (WaitForSingleObject(c->event_, INFINITE) != WAIT_OBJECT_0) break;
        if (c->terminated_) break;
        std::lock_guard<std::mutex> g(c->signalLock_);
        if (c->onSignal_) c->onSignal_();
    }
    return 0;
}

std::unique_ptr<ITrafficDriver> CreateTrafficDriver() {
    TrafficDriverFactory factory;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Copied so that the factory runs outside the lock and may itself call
        // SetTrafficDriverFactory.
        factory = g_factory;
    }
    if (factory) return factory();
    return std::make_unique<TVuskTdiFwDrv>();
}

void SetTrafficDriverFactory(TrafficDriverFactory factory) {
    std::lock_guard<std::mutex> g(g_lock);
    g_factory = std::move(factory);
}

uint64_t ReadU64(const BYTE* p) {
    uint64_t v = 0;
    // memcpy because the counters sit at unaligned offsets such as 6 and 14.
    memcpy(&v, p, 8);
    return v;
}

void WriteU64(BYTE* p, uint64_t v) { memcpy(p, &v, 8); }

}  // namespace TrafficDriverSeam
