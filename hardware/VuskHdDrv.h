// Clients of the kernel drivers that the driver-manager library hands out: the port, PCI and
// processor-register access driver (driver number 1). The mainboard sensor-chip readers and the
// processor readers send their requests through TVuskHdDrv.
//
// Every device call goes through DriverDeviceIo: the real calls ask the driver-manager library in
// the program folder for the device handle and send DeviceIoControl requests; tests put an emulator
// of the driver in their place.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>

#include "public/DriverDeviceIo.h"

namespace VuskHdDrv {

// Driver numbers of the driver-manager library.
inline constexpr int kAccessDriver = 1;
inline constexpr int kTrafficDriver = 2;
inline constexpr int kRegistryNotifyDriver = 3;

// Request codes of the access driver (device type 0x9C40, method buffered).
inline constexpr DWORD kAccessDeviceType = 0x9C40;
inline constexpr DWORD kMethodBuffered = 0;
inline constexpr DWORD kAnyAccess = 0, kReadAccess = 1, kWriteAccess = 2;
inline constexpr DWORD kReadMsrCode = 0x9C402084;
inline constexpr DWORD kReadIoPortByteCode = 0x9C4060CC;
inline constexpr DWORD kWriteIoPortByteCode = 0x9C40A0D8;
inline constexpr DWORD kReadPciConfigCode = 0x9C406144;
inline constexpr DWORD kWritePciConfigCode = 0x9C40A148;

// The device calls, shared with the traffic driver's client.
using DriverDeviceIo::DeviceIo;
using DriverDeviceIo::GetDriverHandle;
using DriverDeviceIo::IDeviceIo;
using DriverDeviceIo::ScopedDeviceIo;
using DriverDeviceIo::SetDeviceIo;

// The one system-wide lock around every port sequence on the board's sensor chip: the tray program
// and the main program read the same chip, and a sequence (select a register, then read it) that
// another process interleaves with its own reads the wrong register. A session-local name is the
// fallback where the global namespace is refused.
inline constexpr const wchar_t* kSensorChipMutexName = L"Global\\CorvaneSensorChipAccess";
inline constexpr const wchar_t* kSensorChipMutexLocalName = L"CorvaneSensorChipAccess";
// Opens (or creates, not owned) the sensor-chip lock; nullptr when neither name can be used.
HANDLE OpenSensorChipMutex();
// Waits up to timeoutMs for a mutex; an abandoned one (its owner ended mid-sequence) counts as
// obtained. False on a time-out, a failure or a null handle.
bool WaitForMutex(HANDLE mutex, DWORD timeoutMs);

// Client of the access driver. One instance opens and closes its own handle; its Mutex is a handle
// of the system-wide sensor-chip lock (not owned at first), so every client in every process that
// waits on it is ordered with all the others.
class TVuskHdDrv {
public:
    TVuskHdDrv();
    ~TVuskHdDrv();
    TVuskHdDrv(const TVuskHdDrv&) = delete;
    TVuskHdDrv& operator=(const TVuskHdDrv&) = delete;

    HANDLE Handle = INVALID_HANDLE_VALUE;
    HANDLE Mutex = nullptr;

    bool IsOpen() const { return Handle != INVALID_HANDLE_VALUE; }
    // False without a call when there is no driver or no input buffer.
    bool Request(DWORD code, const void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                 DWORD& bytesReturned);
    static DWORD ControlCode(DWORD deviceType, DWORD function, DWORD method, DWORD access);

    // Low and High are written only when the request succeeds.
    bool ReadMsr(DWORD index, DWORD& low, DWORD& high);
    // The byte read is the low byte of Value (the other bytes as the driver answered them).
    bool ReadIoPortByte(DWORD port, DWORD& value);
    bool WriteIoPortByte(DWORD port, BYTE value);
    // Value is 0 first; false without a request when Offset is not a multiple of 4.
    bool ReadPciConfig(DWORD pciAddress, DWORD offset, DWORD& value);
    bool WritePciConfig(DWORD pciAddress, DWORD offset, DWORD value);
    static DWORD PciAddress(DWORD bus, DWORD device, DWORD function);

private:
    std::shared_ptr<IDeviceIo> io_;
};

// Packed little-endian fields of the request buffers.
inline void PutU32(BYTE* p, DWORD v) { memcpy(p, &v, 4); }
inline DWORD GetU32(const BYTE* p) {
    DWORD v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace VuskHdDrv
