/*
 * Checks the client side of a kernel driver interface: how control codes and PCI addresses are
 * packed, what each request puts in its buffers, and how one mutex is shared between clients.
 * Where a driver is needed, a test installs an emulator through ScopedDeviceIo and only then
 * constructs the client, because the device is opened during construction. The emulator logs the
 * requests that reach it, and the tests compare that log with the expected codes and sizes. Other
 * tests run with no driver at all and pin down what callers get on failure.
 */
#include <gtest/gtest.h>

#include <thread>

#include "classlib/SysUtils.h"
#include "hardware/VuskHdDrv.h"
#include "hardware/testing/AccessDriverEmulator.h"

namespace {

using namespace VuskHdDrv;
using emulator::AccessDriverEmulator;

// A device that answers a few ports and remembers what was written.
class LatchDevice : public emulator::IPortDevice {
public:
    // Ports 0x2E and 0x2F map to latch[0] and latch[1]; returning false means this device does not
    // answer the port.
    bool ReadPort(uint16_t port, uint8_t& value) override {
        if (port != 0x2E && port != 0x2F) return false;
        value = latch[port - 0x2E];
        return true;
    }
    bool WritePort(uint16_t port, uint8_t value) override {
        if (port != 0x2E && port != 0x2F) return false;
        latch[port - 0x2E] = value;
        return true;
    }
    uint8_t latch[2] = {0x87, 0x11};
};

TEST(DriverControlCodes, BuiltFromDeviceTypeAccessFunctionAndMethod) {
    struct Case { DWORD function, access, code; };
    const Case cases[] = {
        {0x821, kAnyAccess, kReadMsrCode},
        {0x833, kReadAccess, kReadIoPortByteCode},
        {0x836, kWriteAccess, kWriteIoPortByteCode},
        {0x851, kReadAccess, kReadPciConfigCode},
        {0x852, kWriteAccess, kWritePciConfigCode},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVuskHdDrv::ControlCode(kAccessDeviceType, c.function, kMethodBuffered, c.access), c.code)
            << std::hex << c.function;
    // Worked by hand: 0x12 << 16, access 3 << 14 (0xC000), function 0x201 << 2 (0x804) and method
    // 3 combine to 0x12C807.
    EXPECT_EQ(TVuskHdDrv::ControlCode(0x12, 0x201, 3, 3), 0x0012C807u);
}

TEST(DriverPciAddress, BusDeviceFunctionAreMaskedAndPacked) {
    struct Case { DWORD bus, device, function, address; };
    // The bus starts at bit 8, the device at bit 3 and the function at bit 0: device 0x18 gives
    // 0xC0, and function 3 makes it 0xC3.
    const Case cases[] = {
        {0, 0x18, 3, 0xC3},
        {0, 0x18, 4, 0xC4},
        {1, 0, 0, 0x100},
        {0x1FF, 0x3F, 0xF, 0xFFFF},  // out-of-range parts do not spill into their neighbours
    };
    for (const auto& c : cases)
        EXPECT_EQ(TVuskHdDrv::PciAddress(c.bus, c.device, c.function), c.address);
}

TEST(DriverClientWithoutLibrary, NoDriverMeansNoRequestsAndNoReadings) {
    // The test programs run without the driver-manager library beside them.
    ASSERT_EQ(GetFileAttributesW((classlib::GetModuleFolder() + L"Kestrune.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetDriverHandle(kAccessDriver), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetDriverHandle(kTrafficDriver), INVALID_HANDLE_VALUE);

    TVuskHdDrv drv;
    EXPECT_FALSE(drv.IsOpen());
    // The mutex is created whether or not a driver could be opened.
    EXPECT_NE(drv.Mutex, nullptr);
    // Recognisable start values: failed port and MSR reads must leave them alone, while a failed
    // PCI read clears its output to 0.
    DWORD value = 0x1234, low = 7, high = 8;
    EXPECT_FALSE(drv.ReadIoPortByte(0x2E, value));
    EXPECT_EQ(value, 0x1234u);
    EXPECT_FALSE(drv.WriteIoPortByte(0x2E, 0x87));
    EXPECT_FALSE(drv.ReadMsr(0x19C, low, high));
    EXPECT_EQ(low, 7u);
    EXPECT_EQ(high, 8u);
    EXPECT_FALSE(drv.ReadPciConfig(0xC3, 0, value));
    EXPECT_EQ(value, 0u);
    EXPECT_FALSE(drv.WritePciConfig(0xC3, 0xE4, 1));
}

TEST(DriverClientWithEmulator, RequestsCarryTheDriverLayouts) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    auto chip = std::make_shared<LatchDevice>();
    emu->AddPortDevice(chip);
    // The client hands the 64-bit register back in halves: low 0x00640000 and high 1.
    emu->SetMsr(0x1A2, 0x0000000100640000ull);
    emu->SetPci(0xC3, 0, 0x12031022);
    ScopedDeviceIo scoped(emu);
    {
        // The inner scope destroys the client before CloseCount is checked after it.
        TVuskHdDrv drv;
        ASSERT_TRUE(drv.IsOpen());
        EXPECT_EQ(emu->OpenCount(), 1);

        DWORD value = 0;
        ASSERT_TRUE(drv.ReadIoPortByte(0x2F, value));
        EXPECT_EQ(value & 0xFF, 0x11u);
        ASSERT_TRUE(drv.WriteIoPortByte(0x2E, 0x55));
        EXPECT_EQ(chip->latch[0], 0x55);
        ASSERT_TRUE(drv.ReadIoPortByte(0x4E, value));  // nobody answers: the bus floats high
        EXPECT_EQ(value & 0xFF, 0xFFu);

        DWORD low = 0, high = 0;
        ASSERT_TRUE(drv.ReadMsr(0x1A2, low, high));
        EXPECT_EQ(low, 0x00640000u);
        EXPECT_EQ(high, 1u);
        low = 5;
        EXPECT_FALSE(drv.ReadMsr(0x19C, low, high));  // unknown register: outputs untouched
        EXPECT_EQ(low, 5u);

        ASSERT_TRUE(drv.ReadPciConfig(0xC3, 0, value));
        EXPECT_EQ(value, 0x12031022u);
        ASSERT_TRUE(drv.WritePciConfig(0xC3, 0xE4, 4));
        EXPECT_EQ(emu->Pci(0xC3, 0xE4), 4u);

        // Seven requests are expected, since the read of the unknown register 0x19C also reaches
        // the driver and fails there.
        const auto calls = emu->Calls();
        struct Want { DWORD code; size_t inSize; DWORD outSize; };
        const Want want[] = {
            {kReadIoPortByteCode, 4, 4}, {kWriteIoPortByteCode, 5, 0}, {kReadIoPortByteCode, 4, 4},
            {kReadMsrCode, 4, 8},        {kReadMsrCode, 4, 8},         {kReadPciConfigCode, 8, 4},
            {kWritePciConfigCode, 12, 0},
        };
        // Has to stop the test on a mismatch, because the loop uses positions in calls to index
        // want.
        ASSERT_EQ(calls.size(), std::size(want));
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].code, want[i].code) << i;
            EXPECT_EQ(calls[i].in.size(), want[i].inSize) << i;
            EXPECT_EQ(calls[i].outSize, want[i].outSize) << i;
        }
        // Port 0x2E, value 0x55; PCI address, offset, value as three little-endian words.
        EXPECT_EQ(calls[1].in, (std::vector<BYTE>{0x2E, 0, 0, 0, 0x55}));
        EXPECT_EQ(calls[6].in, (std::vector<BYTE>{0xC3, 0, 0, 0, 0xE4, 0, 0, 0, 4, 0, 0, 0}));
    }
    EXPECT_EQ(emu->CloseCount(), 1);  // the client closes its own handle
}

TEST(DriverClientWithEmulator, PciOffsetsMustBeWordAligned) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    emu->SetPci(0xC3, 0xE4, 0x00AB0000);
    ScopedDeviceIo scoped(emu);
    TVuskHdDrv drv;
    struct Case { DWORD offset; bool ok; };
    // 0xE6 is even and still refused, so an offset must be a multiple of four, not of two.
    const Case cases[] = {{0xE6, false}, {0xE5, false}, {0xE7, false}, {0xE4, true}};
    for (const auto& c : cases) {
        // Emptied for each case so that the count below covers one read and one write only.
        emu->ClearCalls();
        // A non-zero start value shows that a refused read sets the output to 0 instead of leaving
        // it.
        DWORD value = 0xDEAD;
        EXPECT_EQ(drv.ReadPciConfig(0xC3, c.offset, value), c.ok) << std::hex << c.offset;
        EXPECT_EQ(value, c.ok ? 0x00AB0000u : 0u) << std::hex << c.offset;
        EXPECT_EQ(drv.WritePciConfig(0xC3, c.offset, 1), c.ok) << std::hex << c.offset;
        // Refused offsets are stopped in the client and never reach the driver. The assertion also
        // guards the Calls()[0] access that follows.
        ASSERT_EQ(emu->Calls().size(), c.ok ? 2u : 0u) << std::hex << c.offset;
        if (c.ok) {
            EXPECT_EQ(emu->Calls()[0].in.size(), 8u);
        }
    }
}

TEST(DriverClientWithEmulator, NoInputBufferSendsNothingAndAbsentDriverIsNotOpened) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    ScopedDeviceIo scoped(emu);
    {
        TVuskHdDrv drv;
        DWORD got = 0;
        BYTE out[8];
        // A null input pointer is refused even with a length of 4, before anything is sent.
        EXPECT_FALSE(drv.Request(kReadMsrCode, nullptr, 4, out, sizeof(out), got));
        EXPECT_TRUE(emu->Calls().empty());
    }
    // From here the emulator acts as if the driver were not installed, so the next client stays
    // closed and its requests go nowhere.
    emu->Present = false;
    TVuskHdDrv absent;
    DWORD value = 0;
    EXPECT_FALSE(absent.IsOpen());
    EXPECT_FALSE(absent.ReadIoPortByte(0x2E, value));
    EXPECT_TRUE(emu->Calls().empty());
}

TEST(DriverClientMutex, OneSystemWideLockSharedByEveryClient) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    ScopedDeviceIo scoped(emu);
    TVuskHdDrv drv;
    ASSERT_NE(drv.Mutex, nullptr);
    DWORD other = WAIT_FAILED;
    // The waits run on another thread because a Windows mutex lets its owner lock it again, which
    // would hide a busy lock. The same thread must also release it, as ownership belongs to the
    // thread.
    std::thread([&] {
        other = WaitForSingleObject(drv.Mutex, 0);
        if (other == WAIT_OBJECT_0) ReleaseMutex(drv.Mutex);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0) << "not owned at first";

    // Held through one client, the lock is busy for a second client and for anyone who opens it by
    // its name, as the tray program does.
    ASSERT_EQ(WaitForSingleObject(drv.Mutex, 0), WAIT_OBJECT_0);
    TVuskHdDrv second;
    // SYNCHRONIZE is enough for waiting. This is a separate handle to the same mutex, so it needs
    // its own CloseHandle.
    HANDLE byName = OpenMutexW(SYNCHRONIZE, FALSE, kSensorChipMutexName);
    ASSERT_NE(byName, nullptr);
    DWORD secondWait = WAIT_FAILED, nameWait = WAIT_FAILED;
    std::thread([&] {
        secondWait = WaitForSingleObject(second.Mutex, 50);
        nameWait = WaitForSingleObject(byName, 50);
    }).join();
    // Both waits time out because the main thread still owns the mutex, although each went through
    // a different handle.
    EXPECT_EQ(secondWait, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(nameWait, static_cast<DWORD>(WAIT_TIMEOUT));
    ReleaseMutex(drv.Mutex);
    CloseHandle(byName);
}

TEST(DriverClientMutex, AbandonedLockCountsAsObtained) {
    TVuskHdDrv drv;
    std::thread([&] { ASSERT_EQ(WaitForSingleObject(drv.Mutex, 0), WAIT_OBJECT_0); }).join();  // ends owning it
    // The wait reports WAIT_ABANDONED here, yet Windows has made this thread the owner.
    // WaitForMutex must therefore return true, and the lock must be released as usual.
    EXPECT_TRUE(WaitForMutex(drv.Mutex, 0));
    ReleaseMutex(drv.Mutex);
    EXPECT_FALSE(WaitForMutex(nullptr, 0));
}

}  // namespace
