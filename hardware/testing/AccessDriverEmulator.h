// An in-process stand-in for the port, PCI and processor-register access driver, put behind the
// driver clients' device calls. It decodes the access driver's requests as the real driver would:
// port bytes go to the port devices a test plugs in (an unclaimed port reads 0xFF), PCI
// configuration registers and machine-specific registers come from tables (per core where a test
// says so; the core is the one the calling thread runs on). Every request is logged.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/VuskHdDrv.h"

namespace emulator {

// A device on the I/O ports (a Super I/O chip, for one).
class IPortDevice {
public:
    virtual ~IPortDevice() = default;
    // False when the port is not this device's.
    virtual bool ReadPort(uint16_t port, uint8_t& value) = 0;
    virtual bool WritePort(uint16_t port, uint8_t value) = 0;
};

struct Call {
    DWORD code;
    std::vector<BYTE> in;
    DWORD outSize;
};

class AccessDriverEmulator : public VuskHdDrv::IDeviceIo {
public:
    static constexpr int kAnyCore = -1;
    // The handle value handed out for the access driver.
    static HANDLE DeviceHandle() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7A10)); }

    // When false, OpenDriver answers "no driver" for every number.
    bool Present = true;
    // When false, requests are answered without being logged (for timing long runs).
    bool LogCalls = true;

    void AddPortDevice(std::shared_ptr<IPortDevice> device);
    void SetMsr(DWORD index, uint64_t value, int core = kAnyCore);
    void SetPci(DWORD pciAddress, DWORD offset, DWORD value);
    DWORD Pci(DWORD pciAddress, DWORD offset) const;
    // When set and true for a request, the request fails as a driver error would (nothing answered).
    std::function<bool(DWORD code, const std::vector<BYTE>& in)> FailRequest;
    // Called after a PCI configuration write has been stored.
    std::function<void(DWORD pciAddress, DWORD offset, DWORD value)> OnPciWrite;

    std::vector<Call> Calls() const;
    size_t CallCount(DWORD code) const;
    int OpenCount() const { return opened_; }
    int CloseCount() const { return closed_; }
    void ClearCalls();

    HANDLE OpenDriver(int driverNumber) override;
    bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD& bytesReturned) override;
    void Close(HANDLE device) override;

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::shared_ptr<IPortDevice>> ports_;
    std::map<std::pair<int, DWORD>, uint64_t> msrs_;
    std::map<std::pair<DWORD, DWORD>, DWORD> pci_;
    std::vector<Call> calls_;
    int opened_ = 0, closed_ = 0;
};

}  // namespace emulator
