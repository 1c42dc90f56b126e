#include "hardware/VuskHdDrv.h"

#include <mutex>

#include "public/TrafficDriverSeam.h"

namespace VuskHdDrv {

namespace {

class SystemDeviceIo : public IDeviceIo {
public:
    // The driver-manager library is taken from the program folder by full path, never from the
    // library search order.
    HANDLE OpenDriver(int driverNumber) override { return TrafficDriverSeam::GetDriverHandle(driverNumber); }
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

HANDLE GetDriverHandle(int driverNumber) {
    const HANDLE h = DeviceIo()->OpenDriver(driverNumber);
    return h ? h : INVALID_HANDLE_VALUE;
}

HANDLE OpenSensorChipMutex() {
    HANDLE h = CreateMutexW(nullptr, FALSE, kSensorChipMutexName);
    if (!h) h = CreateMutexW(nullptr, FALSE, kSensorChipMutexLocalName);
    return h;
}

bool WaitForMutex(HANDLE mutex, DWORD timeoutMs) {
    if (!mutex) return false;
    const DWORD r = WaitForSingleObject(mutex, timeoutMs);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

TVuskHdDrv::TVuskHdDrv() : io_(DeviceIo()) {
    Mutex = OpenSensorChipMutex();
    const HANDLE h = io_->OpenDriver(kAccessDriver);
    Handle = h ? h : INVALID_HANDLE_VALUE;
}

TVuskHdDrv::~TVuskHdDrv() {
    if (Handle != INVALID_HANDLE_VALUE) io_->Close(Handle);
    if (Mutex) CloseHandle(Mutex);
}

bool TVuskHdDrv::Request(DWORD code, const void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                         DWORD& bytesReturned) {
    bytesReturned = 0;
    if (Handle == INVALID_HANDLE_VALUE || !inBuffer) return false;
    return io_->Control(Handle, code, inBuffer, inSize, outBuffer, outSize, bytesReturned);
}

DWORD TVuskHdDrv::ControlCode(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

bool TVuskHdDrv::ReadMsr(DWORD index, DWORD& low, DWORD& high) {
    BYTE out[8] = {};
    DWORD got = 0;
    if (!Request(kReadMsrCode, &index, sizeof(index), out, sizeof(out), got)) return false;
    low = GetU32(out);
    high = GetU32(out + 4);
    return true;
}

bool TVuskHdDrv::ReadIoPortByte(DWORD port, DWORD& value) {
    DWORD out = 0, got = 0;
    if (!Request(kReadIoPortByteCode, &port, sizeof(port), &out, sizeof(out), got)) return false;
    value = out;
    return true;
}

bool TVuskHdDrv::WriteIoPortByte(DWORD port, BYTE value) {
    BYTE in[5];
    PutU32(in, port);
    in[4] = value;
    DWORD got = 0;
    return Request(kWriteIoPortByteCode, in, sizeof(in), nullptr, 0, got);
}

bool TVuskHdDrv::ReadPciConfig(DWORD pciAddress, DWORD offset, DWORD& value) {
    value = 0;
    if (offset & 3) return false;
    BYTE in[8];
    PutU32(in, pciAddress);
    PutU32(in + 4, offset);
    DWORD out = 0, got = 0;
    if (!Request(kReadPciConfigCode, in, sizeof(in), &out, sizeof(out), got)) return false;
    value = out;
    return true;
}

bool TVuskHdDrv::WritePciConfig(DWORD pciAddress, DWORD offset, DWORD value) {
    if (offset & 3) return false;
    BYTE in[12];
    PutU32(in, pciAddress);
    PutU32(in + 4, offset);
    PutU32(in + 8, value);
    DWORD got = 0;
    return Request(kWritePciConfigCode, in, sizeof(in), nullptr, 0, got);
}

DWORD TVuskHdDrv::PciAddress(DWORD bus, DWORD device, DWORD function) {
    return ((bus & 0xFF) << 8) | ((device & 0x1F) << 3) | (function & 7);
}

}  // namespace VuskHdDrv
