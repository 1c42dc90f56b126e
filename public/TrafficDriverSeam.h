// The network traffic driver as the process monitor reaches it: byte counts per process and for the
// whole machine, and a per-process rule flag. The real client asks the driver-manager library for
// the driver's device handle; tests replace it with a fake that answers in the driver's layouts, or
// put an emulated driver behind the shared device calls (DriverDeviceIo).
#pragma once
#include <windows.h>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace TrafficDriverSeam {

// Answer layouts (packed, little-endian). Per process, 22 bytes: [0] size, [5] no-counters flag,
// [6] u64 bytes sent, [14] u64 bytes received. Whole machine (process 0), 17 bytes: [0] size,
// [1] u64 bytes sent, [9] u64 bytes received. Rule record, 14 bytes: [0] u16 size (after a
// query: 1 = flag set), [2] rule byte A, [3] rule byte B, [4] u32 flag, [8] u32 process id.
inline constexpr DWORD kProcessAnswerSize = 22;
inline constexpr DWORD kTotalsAnswerSize = 17;
inline constexpr DWORD kRuleRecordSize = 14;

// Request codes of the driver (device type 0x12, read and write access, method neither).
inline constexpr DWORD kQueryTrafficCode = 0x0012C807;
inline constexpr DWORD kSetNotifyEventCode = 0x0012CC07;
inline constexpr DWORD kSetProcessRuleCode = 0x0012CC0B;
inline constexpr DWORD kGetProcessRuleCode = 0x0012CC0F;

class ITrafficDriver {
public:
    virtual ~ITrafficDriver() = default;
    // Installs (or, with an empty function, removes) the callback for the driver's change event.
    // The callback runs on a wait thread of the client, not on the caller's thread.
    virtual void SetNotifyEvent(std::function<void()> onSignal) { (void)onSignal; }
    virtual bool IsOpen() const = 0;
    // Bytes the driver returned into buffer; 0 when the request fails or there is no driver.
    virtual int QueryTraffic(DWORD processId, void* buffer, DWORD size) = 0;
    virtual bool GetProcessRule(DWORD processId, void* buffer, DWORD size) = 0;
    virtual bool SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag) = 0;
};

inline constexpr int kTrafficDriverNumber = 2;

// The client of the traffic driver: its handle from the driver-manager library through the shared
// device calls, and the wait thread that turns the driver's change event into the callback.
class TVuskTdiFwDrv : public ITrafficDriver {
public:
    TVuskTdiFwDrv();
    // Stops notifications (the driver stops signalling, the wait thread ends and is waited for),
    // then closes the handle.
    ~TVuskTdiFwDrv() override;
    TVuskTdiFwDrv(const TVuskTdiFwDrv&) = delete;
    TVuskTdiFwDrv& operator=(const TVuskTdiFwDrv&) = delete;

    bool IsOpen() const override { return Handle != INVALID_HANDLE_VALUE; }
    int QueryTraffic(DWORD processId, void* buffer, DWORD size) override;
    bool GetProcessRule(DWORD processId, void* buffer, DWORD size) override;
    bool SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag) override;
    void SetNotifyEvent(std::function<void()> onSignal) override;
    // True while the wait thread runs.
    bool HasEventThread() const { return thread_ != nullptr; }

    HANDLE Handle = INVALID_HANDLE_VALUE;

private:
    bool Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD& got);
    void StopEventThread();
    static DWORD WINAPI EventThreadProc(void* self);

    HANDLE thread_ = nullptr;
    HANDLE event_ = nullptr;
    std::atomic<bool> terminated_{false};
    std::mutex signalLock_;  // guards onSignal_ against its replacement while it runs
    std::function<void()> onSignal_;
};

// A new client: the real one unless a test set a factory.
std::unique_ptr<ITrafficDriver> CreateTrafficDriver();
using TrafficDriverFactory = std::function<std::unique_ptr<ITrafficDriver>()>;
// Replaces the factory; nullptr restores the real client. Tests only.
void SetTrafficDriverFactory(TrafficDriverFactory factory);

// Little-endian field access of the answer buffers.
uint64_t ReadU64(const BYTE* p);
void WriteU64(BYTE* p, uint64_t v);

}  // namespace TrafficDriverSeam
