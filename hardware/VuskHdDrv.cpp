/*
 * Wraps the access driver's requests in typed calls that pack their arguments into small byte
 * buffers and pass them through Request to the device interface. The constructor obtains the
 * interface, the mutex and the driver handle; without a driver the object still exists and its
 * requests return false. No method takes the mutex, so a caller must hold it around a whole
 * sequence and release it afterwards.
 */
#include "hardware/VuskHdDrv.h"

namespace VuskHdDrv {

HANDLE OpenSensorChipMutex() {
    // If the mutex already exists, CreateMutexW returns a handle to that same one.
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
    // Turns a null result into the one value that IsOpen, Request and the destructor test for.
    Handle = h ? h : INVALID_HANDLE_VALUE;
}

TVuskHdDrv::~TVuskHdDrv() {
    // io_ is the interface that opened the handle, held since construction, so the same one closes
    // it.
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
    // For example, 0x9C40, function 0x833, method 0 and access 1 give 0x9C4060CC, the port read
    // code.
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
    // A byte array keeps the request at 5 bytes; a struct would normally be padded to 8.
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
    // Bus 1, device 0x1F, function 3 gives 0x100 | 0xF8 | 3 = 0x1FB; excess bits are dropped.
    return ((bus & 0xFF) << 8) | ((device & 0x1F) << 3) | (function & 7);
}

}  // namespace VuskHdDrv
