/*
 * Runs the THardware aggregate from construction to its update thread, with an emulated access
 * driver, a board query and scripted processors in place of real hardware. The aggregate picks up
 * its board and processor while it is constructed, so a test installs these hooks first and builds
 * THardware last. Refresh then reads the chosen sensors into a snapshot, and GetSensorValue copies
 * values out of it. The later tests run the refresh on the update thread and check its notices,
 * its pause and its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "classlib/SysUtils.h"
#include "hardware/Hardware.h"
#include "hardware/testing/AccessDriverEmulator.h"
#include "hardware/testing/SuperIoChip.h"
#include "public/Messages.h"
#include "tests/support/MessageWindow.h"

namespace {

using namespace Hardware;
using emulator::AccessDriverEmulator;

// A processor whose core temperatures the test sets.
class ScriptedCpu : public CpuInfo::TCpuInfo {
public:
    // The body uses temps_, since the parameter has already been moved from. Readings start at
    // zero until an update copies the script.
    explicit ScriptedCpu(std::vector<double> temps) : temps_(std::move(temps)) {
        CoreCount = static_cast<BYTE>(temps_.size());
        CoreTemperatures.assign(temps_.size(), 0);
    }
    void UpdateTemperatures() override { CoreTemperatures = temps_; }
private:
    std::vector<double> temps_;
};

// The WMI board object for the boards of these tests.
struct BoardWmi {
    // The query succeeds but hands out no COM object. It has to be in place before THardware is
    // constructed, because detection runs there.
    BoardWmi() {
        MainBoard::SetBoardWmiFunction([](MainBoard::TBoardWmi& d, IDispatch*& o) {
            o = nullptr;
            d.Manufacturer = L"Emulated Boards";
            return true;
        });
    }
    ~BoardWmi() { MainBoard::SetBoardWmiFunction(nullptr); }
};

// An emulated board with a Winbond chip: CPU 40.5, system 30, one fan.
std::shared_ptr<emulator::SuperIoChip> WinbondBoard(AccessDriverEmulator& emu) {
    // 0x0150 holds whole degrees and the top bit of 0x0151 adds the half. Register 0x0029 is the
    // count of the second fan: 1350000 / 150 = 9000 with its divisor at 1.
    auto chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
    chip->SetReg(0x0150, 40);
    chip->SetReg(0x0151, 0x80);
    chip->SetReg(0x0027, 30);
    chip->SetReg(0x0029, 150);
    emu.AddPortDevice(chip);
    return chip;
}

TEST(HardwareAggregate, UnderWineWithoutDriverEveryReadingIsZeroOrAbsent) {
    ASSERT_EQ(GetFileAttributesW((classlib::GetModuleFolder() + L"Kestrune.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    THardware h;
    h.Refresh(kRefreshAll);
    EXPECT_NE(dynamic_cast<MainBoard::TGeneralBoard*>(h.Board.get()), nullptr);
    EXPECT_FALSE(h.Board->HasTemperature());
    EXPECT_FALSE(h.Cpu->HasTemperature());
    // Index 0 is the average and 1 to CoreCount are the cores, hence the <=. Starting from -1
    // shows that the zero was really written.
    for (int i = 0; i <= h.Cpu->CoreCount; ++i) {
        double v = -1;
        ASSERT_TRUE(h.GetSensorValue(kSensorCpuTemperature, i, v));
        EXPECT_EQ(v, 0) << "core " << i;
    }
    for (int i = 0; i < 3; ++i) {
        TSenorArray a{{L"x", 1}};
        ASSERT_TRUE(h.GetSensorValue(kSensorBoard, i, a));
        EXPECT_TRUE(a.empty());
    }
    EXPECT_NE(h.SmBios, nullptr);
}

// Makes the aggregate's processor reader a scripted one for the life of the object.
struct ScopedCpu {
    // The factory keeps its own copy of the temperatures and builds a new ScriptedCpu per call.
    explicit ScopedCpu(std::vector<double> temps) {
        SetCpuFactory([temps] { return std::make_unique<ScriptedCpu>(temps); });
    }
    ~ScopedCpu() { SetCpuFactory(nullptr); }
};

TEST(HardwareAggregate, GetSensorValueCases) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    BoardWmi wmi;
    WinbondBoard(*emu);
    ScopedCpu cpu({40, 42, 44, 46});
    THardware h;
    ASSERT_EQ(h.Board->ChipId, 0xA020);
    h.Refresh(kRefreshAll);

    struct Case { int kind, index; bool copied; double value; };
    // Index 0 averages the cores: (40 + 42 + 44 + 46) / 4 = 43. Index 4 is the last core and 5
    // lies past it. Where nothing is copied the expected value is the -1 set before the call, so a
    // refused request must leave the caller's variable alone. The board kind is refused here
    // because it yields arrays, not a double.
    const Case cases[] = {
        {kSensorCpuTemperature, 0, true, 43},   {kSensorCpuTemperature, 1, true, 40},
        {kSensorCpuTemperature, 4, true, 46},   {kSensorCpuTemperature, 5, false, -1},
        {kSensorCpuTemperature, -1, false, -1}, {kSensorDiskTemperature, 5, false, -1},
        {kSensorDiskTemperature, -1, false, -1}, {kSensorGpuLoad, 99, false, -1},
        {kSensorGpuTemperature, -1, false, -1}, {kSensorBoard, 0, false, -1},
        {7, 0, false, -1},
    };
    for (const auto& c : cases) {
        double value = -1;
        EXPECT_EQ(h.GetSensorValue(c.kind, c.index, value), c.copied) << c.kind << "/" << c.index;
        EXPECT_EQ(value, c.value) << c.kind << "/" << c.index;
    }

    TSenorArray temps;
    ASSERT_TRUE(h.GetSensorValue(kSensorBoard, 1, temps));
    ASSERT_EQ(temps.size(), 3u);
    EXPECT_EQ(temps[0].Name, L"CPU");
    EXPECT_DOUBLE_EQ(temps[0].Value, 40.5);
    EXPECT_DOUBLE_EQ(temps[2].Value, 30);
    temps[0].Value = 99;
    temps[0].Name = L"changed";
    TSenorArray again;
    h.GetSensorValue(kSensorBoard, 1, again);
    EXPECT_DOUBLE_EQ(again[0].Value, 40.5) << "the copy is the caller's own";
    EXPECT_EQ(again[0].Name, L"CPU");
    // Two refusals: index 3 lies past the board's lists, and a processor temperature is a single
    // number that does not fit an array. Neither may clear the caller's entries.
    TSenorArray untouched{{L"keep", 1}};
    EXPECT_FALSE(h.GetSensorValue(kSensorBoard, 3, untouched));
    EXPECT_FALSE(h.GetSensorValue(kSensorCpuTemperature, 1, untouched));
    EXPECT_EQ(untouched[0].Name, L"keep");
    TSenorArray fans;
    ASSERT_TRUE(h.GetSensorValue(kSensorBoard, 2, fans));
    EXPECT_DOUBLE_EQ(fans[1].Value, 9000);

    // Only the chosen sensors are re-read.
    emu->ClearCalls();
    h.Refresh(kRefreshCpu);
    EXPECT_TRUE(emu->Calls().empty()) << "the processor flag leaves the board alone";
    h.Refresh(kRefreshBoard);
    EXPECT_FALSE(emu->Calls().empty());
}

// A processor whose reads run in two halves and log when they happen.
class SplitCpu : public CpuInfo::TCpuInfo {
public:
    SplitCpu(std::vector<double> temps, std::vector<std::string>& log) : temps_(std::move(temps)), log_(log) {
        CoreCount = static_cast<BYTE>(temps_.size());
        CoreTemperatures.assign(temps_.size(), 0);
    }
    // Logs but stores nothing, so an aggregate that took this path would show "update" in the log
    // and keep its temperatures at zero.
    void UpdateTemperatures() override { log_.push_back("update"); }
    void StartTemperatures() override { log_.push_back("start"); }
    void FinishTemperatures() override {
        log_.push_back("finish");
        CoreTemperatures = temps_;
    }
private:
    std::vector<double> temps_;
    std::vector<std::string>& log_;
};

TEST(HardwareAggregate, ProcessorReadsRunDuringTheBoardReadsAndEndBeforeTheSnapshot) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    BoardWmi wmi;
    WinbondBoard(*emu);
    std::vector<std::string> log;
    SetCpuFactory([&log] { return std::make_unique<SplitCpu>(std::vector<double>{50, 54}, log); });
    THardware h;
    // The processor was created in the constructor above, so the factory, which refers to the
    // local log, can go at once.
    SetCpuFactory(nullptr);
    ASSERT_EQ(h.Board->ChipId, 0xA020);
    // Every driver request of the board's refresh is noted (and answered as usual).
    emu->FailRequest = [&log](DWORD, const std::vector<BYTE>&) {
        // Consecutive requests collapse into one entry, so the log shows order and not traffic. A
        // request after the processor has finished would append a second "board" and break the
        // expected sequence.
        if (log.empty() || log.back() != "board") log.push_back("board");
        return false;
    };
    struct Case { int flags; std::vector<std::string> order; };
    const Case cases[] = {
        {kRefreshAll, {"start", "board", "finish"}},
        {kRefreshCpu, {"start", "finish"}},
        {kRefreshBoard, {"board"}},
        {kRefreshCpu | kRefreshBoard, {"start", "board", "finish"}},
    };
    for (const auto& c : cases) {
        log.clear();
        h.Refresh(c.flags);
        EXPECT_EQ(log, c.order) << c.flags;
    }
    // The snapshot holds the finished readings.
    double v = 0;
    ASSERT_TRUE(h.GetSensorValue(kSensorCpuTemperature, 0, v));
    // (50 + 54) / 2. SplitCpu fills its readings in FinishTemperatures, so 52 appears only if the
    // snapshot was taken afterwards.
    EXPECT_EQ(v, 52);
    ASSERT_TRUE(h.GetSensorValue(kSensorCpuTemperature, 2, v));
    EXPECT_EQ(v, 54);
    TSenorArray temps;
    ASSERT_TRUE(h.GetSensorValue(kSensorBoard, 1, temps));
    EXPECT_DOUBLE_EQ(temps[0].Value, 40.5);
    emu->FailRequest = nullptr;
}

// Without cores the average would be 0 / 0. The aggregate must report success with zero, while
// index 1 is refused and leaves -1 in place.
TEST(HardwareAggregate, NoCoresGiveZeroForTheAverage) {
    ScopedCpu cpu({});
    THardware h;
    h.Refresh(kRefreshAll);
    double v = -1;
    EXPECT_TRUE(h.GetSensorValue(kSensorCpuTemperature, 0, v));
    EXPECT_EQ(v, 0);
    v = -1;
    EXPECT_FALSE(h.GetSensorValue(kSensorCpuTemperature, 1, v));
    EXPECT_EQ(v, -1);
}

TEST(HardwareUpdateThread, IntervalZeroRefreshesOnceAndSendsOneNotice) {
    ScopedCpu cpu({50});
    testsupport::MessageWindow window({msg::WM_HARDWARE_REFRESHED});
    THardware h;
    h.StartUpdate(0, window.Handle(), 0);
    ASSERT_TRUE(window.WaitUntil([&] { return !h.IsUpdating(); }));
    window.WaitUntil([] { return false; }, 100);  // a second notice would arrive now
    ASSERT_EQ(window.WParams(msg::WM_HARDWARE_REFRESHED).size(), 1u);
    EXPECT_EQ(window.WParams(msg::WM_HARDWARE_REFRESHED)[0], reinterpret_cast<WPARAM>(&h));
    double v = 0;
    h.GetSensorValue(kSensorCpuTemperature, 1, v);
    EXPECT_EQ(v, 50);
    // It can be started again once it ended.
    h.StartUpdate(0, window.Handle(), 0);
    ASSERT_TRUE(window.WaitUntil([&] { return window.WParams(msg::WM_HARDWARE_REFRESHED).size() == 2; }));
}

// Slows every read of the chip's data port (and lets the chip answer it), so a refresh is long
// enough to be caught in.
class SlowPort : public emulator::IPortDevice {
public:
    bool ReadPort(uint16_t port, uint8_t&) override {
        // 0x0296 is the emulated chip's base address 0x0290 + 6. Returning false passes the read
        // on, so this device has to be added ahead of the chip.
        if (port == 0x0296) Sleep(2);
        return false;
    }
    bool WritePort(uint16_t, uint8_t) override { return false; }
};

TEST(HardwareUpdateThread, DestroyingDuringAnUpdateJoinsTheThread) {
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    BoardWmi wmi;
    emu->AddPortDevice(std::make_shared<SlowPort>());
    WinbondBoard(*emu);
    ScopedCpu cpu({40});
    auto h = std::make_unique<THardware>();
    ASSERT_EQ(h->Board->ChipId, 0xA020);
    emu->ClearCalls();
    h->Refresh(kRefreshAll);
    const size_t oneRefresh = emu->Calls().size();
    emu->ClearCalls();
    h->StartUpdate(1000, nullptr, 0);
    // The wait gives up after 10 seconds instead of hanging, and the unsigned subtraction stays
    // right when the tick count wraps.
    const DWORD start = GetTickCount();
    while (emu->CallCount(VuskHdDrv::kReadIoPortByteCode) < 5 && GetTickCount() - start < 10000) Sleep(1);
    ASSERT_GE(emu->CallCount(VuskHdDrv::kReadIoPortByteCode), 5u) << "the refresh has begun";
    h.reset();  // in the middle of the refresh
    const size_t after = emu->Calls().size();
    EXPECT_GE(after, oneRefresh) << "the refresh ran to its end before the aggregate went";
    Sleep(100);
    EXPECT_EQ(emu->Calls().size(), after) << "no request after the aggregate is gone";
}

TEST(HardwareUpdateThread, DestroyingWhileTheNoticeIsSentToTheDestroyingThread) {
    ScopedCpu cpu({40});
    testsupport::MessageWindow window({msg::WM_HARDWARE_REFRESHED});
    auto h = std::make_unique<THardware>();
    h->StartUpdate(1, window.Handle(), 0);
    ASSERT_TRUE(window.WaitUntil([&] { return !window.WParams(msg::WM_HARDWARE_REFRESHED).empty(); }));
    // The thread is (or soon is) blocked sending to this thread's window: the wait handles it.
    Sleep(20);
    // The destructor runs on the thread that owns the window. It must let sent messages through
    // while it waits, or the two threads would block each other.
    h.reset();
    const size_t notices = window.WParams(msg::WM_HARDWARE_REFRESHED).size();
    window.WaitUntil([] { return false; }, 50);
    EXPECT_EQ(window.WParams(msg::WM_HARDWARE_REFRESHED).size(), notices);
}

TEST(HardwareUpdateThread, StopUpdateEndsAndWaits) {
    ScopedCpu cpu({40});
    THardware h;
    h.StartUpdate(1000, nullptr, 0);
    EXPECT_TRUE(h.IsUpdating());
    const DWORD start = GetTickCount();
    h.StopUpdate();
    EXPECT_FALSE(h.IsUpdating());
    EXPECT_LT(GetTickCount() - start, 900u) << "the pause is cut short";
    h.StopUpdate();  // again: nothing to do
}

TEST(HardwareInstance, CreatedOnce) {
    ScopedCpu cpu({40});
    THardware* first = CreateHardware(false);
    ASSERT_NE(first, nullptr);
    // With an instance already there the argument has no effect: the same pointer comes back and
    // updating is not started.
    EXPECT_EQ(CreateHardware(true), first);
    EXPECT_FALSE(first->IsUpdating());
    EXPECT_EQ(HardwareInstance(), first);
    FreeHardware();
    EXPECT_EQ(HardwareInstance(), nullptr);
    THardware* running = CreateHardware(true);
    EXPECT_TRUE(running->IsUpdating());
    FreeHardware();
}

}  // namespace
