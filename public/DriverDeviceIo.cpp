#include "public/DriverDeviceIo.h"

#include <mutex>
#include <string>

#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"

namespace DriverDeviceIo {

namespace {

class SystemDeviceIo : public IDeviceIo {
public:
    HANDLE OpenDriver(int driverNumber) override { return LibraryDriverHandle(driverNumber); }
    bool Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD& bytesReturned) override {
        bytesReturned = 0;
        return DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &bytesReturned,
                               nullptr) != FALSE;
    }
    void Close(HANDLE device) override { CloseHandle(device); }
};

std::mutex g_lock;
std::shared_ptr<IDeviceIo> g_io;

}  // namespace

std::shared_ptr<IDeviceIo> DeviceIo() {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_io) g_io = std::make_shared<SystemDeviceIo>();
    return g_io;
}

void SetDeviceIo(std::shared_ptr<IDeviceIo> io) {
    std::lock_guard<std::mutex> g(g_lock);
    g_io = std::move(io);
}

ScopedDeviceIo::ScopedDeviceIo(std::shared_ptr<IDeviceIo> io) : previous_(DeviceIo()) { SetDeviceIo(std::move(io)); }
ScopedDeviceIo::~ScopedDeviceIo() { SetDeviceIo(previous_); }

HANDLE LibraryDriverHandle(int driverNumber) {
    const std::wstring path = classlib::GetModuleFolder() + kDriverLibrary;
    HMODULE lib = PublicFuns::LoadLibraryAt(path);
    if (!lib) return INVALID_HANDLE_VALUE;
    using Fn = DWORD(WINAPI*)(DWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetDrvHandle")));
    HANDLE result = INVALID_HANDLE_VALUE;
    if (fn) {
        const DWORD h = fn(static_cast<DWORD>(driverNumber));
        // The export answers a 32-bit handle value; -1 (and 0) mean no driver.
        if (h != 0 && h != 0xFFFFFFFFu) result = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(h));
    }
    FreeLibrary(lib);
    return result;
}

HANDLE GetDriverHandle(int driverNumber) {
    const HANDLE h = DeviceIo()->OpenDriver(driverNumber);
    return h ? h : INVALID_HANDLE_VALUE;
}

}  // namespace DriverDeviceIo
