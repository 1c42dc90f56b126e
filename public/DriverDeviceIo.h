// The device calls of the kernel-driver clients (the access driver's and the traffic driver's): the
// device handle of a numbered driver from the driver-manager library, one synchronous request, and
// closing the handle. Tests put an emulator of a driver in place of the real calls.
#pragma once
#include <windows.h>

#include <memory>

namespace DriverDeviceIo {

class IDeviceIo {
public:
    virtual ~IDeviceIo() = default;
    // The device handle of a numbered driver, INVALID_HANDLE_VALUE when there is none.
    virtual HANDLE OpenDriver(int driverNumber) = 0;
    // One synchronous request; false when it failed.
    virtual bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD& bytesReturned) = 0;
    virtual void Close(HANDLE device) = 0;
};

// The device calls in use (the real ones unless a test set others).
std::shared_ptr<IDeviceIo> DeviceIo();
// Replaces the device calls; nullptr restores the real ones. Tests only.
void SetDeviceIo(std::shared_ptr<IDeviceIo> io);

// Sets device calls for the lifetime of the object and restores the previous ones after.
class ScopedDeviceIo {
public:
    explicit ScopedDeviceIo(std::shared_ptr<IDeviceIo> io);
    ~ScopedDeviceIo();
    ScopedDeviceIo(const ScopedDeviceIo&) = delete;
    ScopedDeviceIo& operator=(const ScopedDeviceIo&) = delete;
private:
    std::shared_ptr<IDeviceIo> previous_;
};

// The driver-manager library, taken from the program folder by full path.
inline constexpr const wchar_t* kDriverLibrary = L"Kestrune.dll";

// The device handle of a numbered driver from the library's GetDrvHandle; INVALID_HANDLE_VALUE when
// the library or its export is missing or the driver answers none.
HANDLE LibraryDriverHandle(int driverNumber);
// The same through the device calls in use.
HANDLE GetDriverHandle(int driverNumber);

}  // namespace DriverDeviceIo
