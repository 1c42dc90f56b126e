// The network traffic driver as the process monitor reaches it: byte counts per process and for the
// whole machine, and a per-process rule flag. The real client asks the driver-manager library for
// the driver's device handle; tests replace it with a fake that answers in the driver's layouts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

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
    virtual bool IsOpen() const = 0;
    // Bytes the driver returned into buffer; 0 when the request fails or there is no driver.
    virtual int QueryTraffic(DWORD processId, void* buffer, DWORD size) = 0;
    virtual bool GetProcessRule(DWORD processId, void* buffer, DWORD size) = 0;
    virtual bool SetProcessRule(DWORD processId, BYTE ruleA, BYTE ruleB, BYTE flag) = 0;
};

// The driver-manager library, taken from the program folder by full path.
inline constexpr const wchar_t* kDriverLibrary = L"Kestrune.dll";
inline constexpr int kTrafficDriverNumber = 2;

// The device handle of a numbered driver from the library's GetDrvHandle; INVALID_HANDLE_VALUE when
// the library or its export is missing.
HANDLE GetDriverHandle(int driverNumber);

// A new client: the real one unless a test set a factory.
std::unique_ptr<ITrafficDriver> CreateTrafficDriver();
using TrafficDriverFactory = std::function<std::unique_ptr<ITrafficDriver>()>;
// Replaces the factory; nullptr restores the real client. Tests only.
void SetTrafficDriverFactory(TrafficDriverFactory factory);

// Little-endian field access of the answer buffers.
uint64_t ReadU64(const BYTE* p);
void WriteU64(BYTE* p, uint64_t v);

}  // namespace TrafficDriverSeam
