/*
 * Answers device-control requests from in-memory tables and plugged-in port devices, so driver
 * clients can run without hardware. A test fills the tables and adds devices, the client opens the
 * driver, and Control logs, checks and decodes each request before answering it. One recursive
 * mutex guards the tables, the device list and the log. It stays held while port devices and the
 * two hooks run, so they may call back in on the same thread, while other threads wait.
 */
#include "hardware/testing/AccessDriverEmulator.h"

#include <cstring>

namespace emulator {

using namespace VuskHdDrv;

// Devices are asked in the order they were added, and the first to claim a port wins.
void AccessDriverEmulator::AddPortDevice(std::shared_ptr<IPortDevice> device) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ports_.push_back(std::move(device));
}

void AccessDriverEmulator::SetMsr(DWORD index, uint64_t value, int core) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    msrs_[{core, index}] = value;
}

void AccessDriverEmulator::SetPci(DWORD pciAddress, DWORD offset, DWORD value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    pci_[{pciAddress, offset}] = value;
}

DWORD AccessDriverEmulator::Pci(DWORD pciAddress, DWORD offset) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const auto it = pci_.find({pciAddress, offset});
    return it == pci_.end() ? 0xFFFFFFFFu : it->second;  // no device: all bits set, as on the bus
}

std::vector<Call> AccessDriverEmulator::Calls() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return calls_;
}

size_t AccessDriverEmulator::CallCount(DWORD code) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    size_t n = 0;
    for (const auto& c : calls_) n += c.code == code;
    return n;
}

void AccessDriverEmulator::ClearCalls() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    calls_.clear();
}

// The handle is a fixed marker value and no kernel object, so it must come back through Close and
// not CloseHandle. Each successful open is counted, which lets a test compare opens with closes.
HANDLE AccessDriverEmulator::OpenDriver(int driverNumber) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!Present || driverNumber != kAccessDriver) return INVALID_HANDLE_VALUE;
    ++opened_;
    return DeviceHandle();
}

void AccessDriverEmulator::Close(HANDLE device) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (device == DeviceHandle()) ++closed_;
}

// Every refusal returns false with bytesReturned at 0, because the count is set only once an
// answer has been written.
bool AccessDriverEmulator::Control(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out,
                                   DWORD outSize, DWORD& bytesReturned) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    bytesReturned = 0;
    const BYTE* p = static_cast<const BYTE*>(in);
    // Logged before any check, so refused requests show up in Calls as well.
    if (LogCalls) calls_.push_back({code, p ? std::vector<BYTE>(p, p + inSize) : std::vector<BYTE>(), outSize});
    if (device != DeviceHandle() || !p) return false;
    // Asked before the switch, so a write made to fail changes no table and reaches no device.
    if (FailRequest && FailRequest(code, std::vector<BYTE>(p, p + inSize))) return false;
    BYTE* o = static_cast<BYTE*>(out);
    switch (code) {
    case kReadMsrCode: {
        if (inSize < 4 || outSize < 8 || !o) return false;
        const DWORD index = GetU32(p);
        // An entry for the current core wins over the kAnyCore one. A thread that is not pinned
        // may move between reads and so get another core's value.
        auto it = msrs_.find({static_cast<int>(GetCurrentProcessorNumber()), index});
        if (it == msrs_.end()) it = msrs_.find({kAnyCore, index});
        if (it == msrs_.end()) return false;  // the processor raises a fault for an unknown register
        memcpy(o, &it->second, 8);
        bytesReturned = 8;
        return true;
    }
    case kReadIoPortByteCode: {
        if (inSize < 4 || outSize < 4 || !o) return false;
        const uint16_t port = static_cast<uint16_t>(GetU32(p));
        // This stays the answer when no device claims the port, so a device returning false must
        // leave value alone. The byte is sent back as a 32-bit number, hence the four-byte minimum
        // for the output.
        uint8_t value = 0xFF;
        for (auto& d : ports_)
            if (d->ReadPort(port, value)) break;
        PutU32(o, value);
        bytesReturned = 4;
        return true;
    }
    case kWriteIoPortByteCode: {
        // Four bytes of port number, then the data byte at p[4]. A write that no device claims
        // still succeeds.
        if (inSize < 5) return false;
        const uint16_t port = static_cast<uint16_t>(GetU32(p));
        for (auto& d : ports_)
            if (d->WritePort(port, p[4])) break;
        return true;
    }
    case kReadPciConfigCode: {
        if (inSize < 8 || outSize < 4 || !o) return false;
        // Pci takes the lock again, which works only because the mutex is recursive.
        PutU32(o, Pci(GetU32(p), GetU32(p + 4)));
        bytesReturned = 4;
        return true;
    }
    case kWritePciConfigCode: {
        if (inSize < 12) return false;
        const DWORD address = GetU32(p), offset = GetU32(p + 4), value = GetU32(p + 8);
        pci_[{address, offset}] = value;
        // Runs after the store, so the hook can read the new value with Pci or replace it with
        // SetPci, which does not call the hook again.
        if (OnPciWrite) OnPciWrite(address, offset, value);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace emulator
