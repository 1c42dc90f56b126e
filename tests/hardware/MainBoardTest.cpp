/*
 * Checks how MainBoard finds a sensor chip and turns its registers into readings, using emulated
 * chips behind an emulated access driver. A test plugs a chip into a Board, sets registers, lets
 * DetectMainBoard choose the reader, calls Update and compares the results with values worked out
 * by hand. Detection fixes the chip id, the base address, the inputs and their names; Update
 * fetches the values. Driver and board query are shared hooks, so a test finishes with one Board
 * before it makes the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "hardware/BoardSensorNames.h"
#include "hardware/MainBoard.h"
#include "hardware/testing/AccessDriverEmulator.h"
#include "hardware/testing/SuperIoChip.h"

namespace {

using namespace MainBoard;
using emulator::AccessDriverEmulator;
using emulator::SuperIoChip;

// One emulated board: the access driver with the chips a test plugs in, and the WMI board object.
struct Board {
    // Declared before scoped because scoped is initialised from it; swapping the two members would
    // pass on a pointer not yet constructed.
    std::shared_ptr<AccessDriverEmulator> emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped{emu};
    explicit Board(std::wstring maker = L"Emulated Boards", std::wstring product = L"EB-1") {
        SetBoardWmiFunction([maker, product](TBoardWmi& d, IDispatch*& o) {
            o = nullptr;
            d.Manufacturer = maker;
            d.Product = product;
            d.SerialNumber = L"SN-1";
            return true;
        });
    }
    ~Board() { SetBoardWmiFunction(nullptr); }
    void Add(std::shared_ptr<emulator::IPortDevice> d) { emu->AddPortDevice(std::move(d)); }
};

// Plain bytes on a few ports (the ITE GPIO block).
class PortLatch : public emulator::IPortDevice {
public:
    PortLatch(uint16_t first, int count) : bytes_(count, 0), first_(first) {}
    bool ReadPort(uint16_t port, uint8_t& value) override {
        // Ports outside the block return false so that other devices can answer. With first 0x0A00
        // and 8 bytes, 0x0A03 is index 3 and 0x0A08 is refused.
        if (port < first_ || port >= first_ + bytes_.size()) return false;
        value = bytes_[port - first_];
        return true;
    }
    bool WritePort(uint16_t port, uint8_t value) override {
        if (port < first_ || port >= first_ + bytes_.size()) return false;
        bytes_[port - first_] = value;
        return true;
    }
    std::vector<uint8_t> bytes_;
private:
    uint16_t first_;
};

TEST(SensorChipDetection, EveryFamilyIsFoundAndRead) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<SuperIoChip>()> make;
        // The id can differ from the two bytes given to the chip: 0xA0, 0x23 gives 0xA020 and
        // 0x52, 0x41 gives 0x5200, while 0xC4, 0x52 stays 0xC452.
        int chipId;
        size_t voltages, temps, fans, controls;
        uint16_t firstVoltageReg = 0x20;
    };
    const Case cases[] = {
        {"Winbond", [] { return emulator::MakeWinbondChip(0xA0, 0x23, 0x0290); }, 0xA020, 9, 3, 5, 0},
        {"Winbond 0x5200", [] { return emulator::MakeWinbondChip(0x52, 0x41, 0x0290); }, 0x5200, 7, 3, 3, 0},
        {"Winbond 0x8800", [] { return emulator::MakeWinbondChip(0x88, 0x61, 0x0290); }, 0x8800, 10, 3, 5, 0},
        {"Nuvoton", [] { return emulator::MakeWinbondChip(0xC5, 0x62, 0x0290); }, 0xC560, 15, 7, 5, 5, 0x480},
        {"Nuvoton 0xB470", [] { return emulator::MakeWinbondChip(0xB4, 0x73, 0x0290); }, 0xB470, 9, 4, 4, 3},
        {"Nuvoton 0xC452", [] { return emulator::MakeWinbondChip(0xC4, 0x52, 0x0290, 0x2E, true); }, 0xC452, 9, 4, 3, 3, 0x300},
        {"ITE", [] { return emulator::MakeIteChip(0x8721, 5, 0x0290, 0x0A00); }, 0x8721, 9, 3, 5, 3},
        {"ITE 0x8705", [] { return emulator::MakeIteChip(0x8705, 2, 0x0290, 0x0A00); }, 0x8705, 9, 3, 3, 3},
        {"Fintek", [] { return emulator::MakeFintekChip(0x06, 0x01, 0x04, 0x0290); }, 0x0601, 9, 3, 3, 0},
        {"Fintek 0x0507", [] { return emulator::MakeFintekChip(0x05, 0x07, 0x02, 0x0290); }, 0x0507, 3, 3, 4, 0},
        {"Fintek 0x0901", [] { return emulator::MakeFintekChip(0x09, 0x01, 0x04, 0x0290); }, 0x0901, 9, 2, 3, 0},
        {"Winbond behind 0x4E", [] { return emulator::MakeWinbondChip(0xA0, 0x23, 0x0290, 0x4E); }, 0xA020, 9, 3, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        auto chip = c.make();
        chip->SetReg(c.firstVoltageReg, 100);
        b.Add(chip);
        // Declared after b, so the detected board is destroyed while the driver hook is still in
        // place.
        auto board = DetectMainBoard();
        ASSERT_EQ(board->ChipId, c.chipId);
        EXPECT_EQ(board->Address, 0x0290);
        EXPECT_EQ(board->Voltages.size(), c.voltages);
        EXPECT_EQ(board->Temperatures.size(), c.temps);
        EXPECT_EQ(board->Fans.size(), c.fans);
        EXPECT_EQ(board->Controls.size(), c.controls);
        EXPECT_FALSE(chip->InConfigMode()) << "configuration mode is left";
        board->Update();
        EXPECT_GT(board->Voltages[0].Value, 0) << "the first voltage was read from the chip";
        EXPECT_FALSE(board->Voltages[0].Name.empty()) << "the inputs were named";
        EXPECT_EQ(board->Manufacturer, L"Emulated Boards");
    }
}

// Near misses: each chip differs from an accepted one in a single respect, such as the port pair,
// the vendor id, the revision or the base address. A refused chip must leave a TGeneralBoard with
// id 0 and be taken out of configuration mode again.
TEST(SensorChipDetection, ChipsThatAreNotTakenGiveAGeneralBoard) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<SuperIoChip>()> make;
    };
    const Case cases[] = {
        {"ITE answers only at 0x2E", [] { return emulator::MakeIteChip(0x8721, 5, 0x0290, 0x0A00, 0x4E); }},
        {"Fintek with another vendor", [] { return emulator::MakeFintekChip(0x06, 0x01, 0x04, 0x0290, 0x1050); }},
        {"unknown Winbond revision", [] { return emulator::MakeWinbondChip(0xA0, 0x33, 0x0290); }},
        {"base address below 0x100", [] { return emulator::MakeWinbondChip(0xA0, 0x23, 0x0095); }},
        {"base address with bit 0x1000", [] { return emulator::MakeWinbondChip(0xA0, 0x23, 0x1290); }},
        {"address still settling", [] {
             auto c = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
             // Makes register 0x61, the low byte of the base address, read unsteadily. The address
             // itself is acceptable, so the refusal comes from the unsteady reads.
             c->SetFlicker(0x0B, 0x61);
             return c;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board b;
        auto chip = c.make();
        b.Add(chip);
        auto board = DetectMainBoard();
        EXPECT_NE(dynamic_cast<TGeneralBoard*>(board.get()), nullptr);
        EXPECT_EQ(board->ChipId, 0);
        EXPECT_FALSE(chip->InConfigMode());
    }
    // The ITE key never goes to the second port pair.
    Board b;
    auto ite = emulator::MakeIteChip(0x8721, 5, 0x0290, 0x0A00, 0x4E);
    b.Add(ite);
    DetectMainBoard();
    const auto keys = ite->KeyWrites();
    // 0x55 marks the ITE entry sequence. 0x87 would not do, because the Winbond sequence uses it
    // too and may reach this port pair.
    EXPECT_EQ(std::find(keys.begin(), keys.end(), 0x55), keys.end());
}

TEST(SensorChipDetection, BaseAddressRepairAndRefusal) {
    struct Case { uint16_t read, used; };
    // A result of 0 means refused. Low bits of 5 are taken off, as 0x0295 becomes 0x0290 and
    // 0x0A05 becomes 0x0A00, but 0x0293 is refused and not rounded. 0x0095 and 0x00FF are too low,
    // and 0x1290 has bit 0x1000 set.
    const Case cases[] = {{0x0295, 0x0290}, {0x0290, 0x0290}, {0x0A05, 0x0A00}, {0x0095, 0}, {0x1290, 0},
                          {0x0293, 0}, {0x00FF, 0}};
    for (const auto& c : cases) EXPECT_EQ(CheckedBaseAddress(c.read), c.used) << std::hex << c.read;

    // Remapped: a chip that reports 0x0295 is read at 0x0290 + 5 and + 6.
    Board b;
    auto chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0295);
    chip->SetReg(0x0027, 40);
    b.Add(chip);
    auto board = DetectMainBoard();
    ASSERT_EQ(board->Address, 0x0290);
    board->Update();
    EXPECT_DOUBLE_EQ(board->Temperatures[2].Value, 40);
}

TEST(SensorChipDetection, WithoutDriverGeneralBoardStillHasWmiFacts) {
    Board b(L"ASRock", L"P55 Deluxe");
    // The chip is plugged in but the driver is absent, so detection has to give up before its
    // first request. Maker and model codes then come from the WMI strings alone.
    b.emu->Present = false;
    b.Add(emulator::MakeWinbondChip(0xA0, 0x23, 0x0290));
    auto board = DetectMainBoard();
    EXPECT_NE(dynamic_cast<TGeneralBoard*>(board.get()), nullptr);
    EXPECT_EQ(board->Manufacturer, L"ASRock");
    EXPECT_EQ(board->Product, L"P55 Deluxe");
    EXPECT_EQ(board->Maker, 2);
    EXPECT_EQ(board->Model, 2);
    EXPECT_TRUE(board->Voltages.empty());
    EXPECT_FALSE(board->HasTemperature());
    EXPECT_TRUE(b.emu->Calls().empty());
}

TEST(SensorChipDetection, NuvotonC803IsUnlocked) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xC8, 0x03, 0x0290);
    chip->SetConfig(0x28, 0x1F);
    b.Add(chip);
    auto board = DetectMainBoard();
    EXPECT_EQ(board->ChipId, 0xC803);
    // 0x1F became 0x0F: detection clears bit 0x10 of configuration register 0x28 and keeps the low
    // bits.
    EXPECT_EQ(chip->Config(0x28), 0x0F);
}

TEST(SensorChipLock, BusyLockSkipsDetectionAndRefreshes) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
    chip->SetReg(0x0027, 40);
    b.Add(chip);
    auto board = DetectMainBoard();
    ASSERT_EQ(board->ChipId, 0xA020);

    // Another program (here: another thread with its own handle of the named lock) is mid-sequence.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A second thread is needed because a mutex can be taken again by the thread that already owns
    // it; held on the test's own thread it would not stop Update. Ownership also means that this
    // thread has to release it.
    std::thread other([&] {
        HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, VuskHdDrv::kSensorChipMutexName);
        WaitForSingleObject(m, INFINITE);
        SetEvent(held);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(m);
        CloseHandle(m);
    });
    // Without this wait Update could run before the other thread owns the mutex, and would read
    // 40.
    WaitForSingleObject(held, INFINITE);
    b.emu->ClearCalls();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Temperatures[2].Value, 0) << "skipped, not queued";
    EXPECT_TRUE(b.emu->Calls().empty()) << "no port traffic without the lock";
    auto second = DetectMainBoard();
    EXPECT_NE(dynamic_cast<TGeneralBoard*>(second.get()), nullptr);
    SetEvent(release);
    other.join();
    CloseHandle(held);
    CloseHandle(release);

    board->Update();
    EXPECT_DOUBLE_EQ(board->Temperatures[2].Value, 40);
}

TEST(WinbondReader, VoltagesTemperaturesAndPeci) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
    // Voltages count in steps of 0.008 V, so 100 gives 0.8 and the battery's 200 gives 1.6. An
    // input that is switched off or out of range reads 0 and keeps its place in the list.
    chip->SetReg(0x0020, 100);   // 0.8 V
    chip->SetReg(0x0551, 200);   // battery, counted only with 0x5D bit 0
    chip->SetReg(0x0150, 40);
    chip->SetReg(0x0151, 0x80);  // half degree
    chip->SetReg(0x0250, 30);
    chip->SetReg(0x0027, 126);   // above 125: no reading
    b.Add(chip);
    auto board = DetectMainBoard();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Voltages[0].Value, 0.8);
    EXPECT_DOUBLE_EQ(board->Voltages[8].Value, 0);
    EXPECT_DOUBLE_EQ(board->Temperatures[0].Value, 40.5);
    EXPECT_DOUBLE_EQ(board->Temperatures[1].Value, 30);
    EXPECT_DOUBLE_EQ(board->Temperatures[2].Value, 0);
    EXPECT_TRUE(board->HasTemperature());
    chip->SetReg(0x005D, 0x01);
    board->Update();
    EXPECT_DOUBLE_EQ(board->Voltages[8].Value, 1.6);

    // PECI inputs (0x49 bits 0-2 for input 0) are not read as temperatures.
    Board peci;
    auto p = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
    p->SetReg(0x0049, 0x01);
    // A valid 40 waits in the register, so the zero below comes from the PECI setting and not from
    // a missing value.
    p->SetReg(0x0150, 40);
    peci.Add(p);
    auto pb = DetectMainBoard();
    pb->Update();
    EXPECT_DOUBLE_EQ(pb->Temperatures[0].Value, 0);
    EXPECT_FALSE(pb->HasTemperature());

    // The old chips' first input uses its own scale when register 0x18 bit 0 is set.
    Board old;
    auto o = emulator::MakeWinbondChip(0x52, 0x41, 0x0290);
    o->SetReg(0x0020, 100);
    o->SetReg(0x0018, 0x01);
    old.Add(o);
    auto ob = DetectMainBoard();
    ob->Update();
    // 0.488 + 0.69 = 1.178 V, where the 0.008 step would have given 0.8.
    EXPECT_NEAR(ob->Voltages[0].Value, 100 * 0.00488 + 0.69, 1e-9);
}

TEST(WinbondReader, FanDivisorAdaptsAndIsWrittenBack) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
    // Speed is 1350000 / (count * 2^n). With n = 3 and count 200 that is 1350000 / 1600 = 843.75.
    // A high count then raises n and a low one lowers it, so a refresh computes with the divisor
    // it found and the new one counts from the next refresh on.
    chip->SetReg(0x0047, 0x30);  // fan 0 divisor bits 0 and 1 (field bits 36, 37): n = 3
    chip->SetReg(0x0028, 200);
    chip->SetReg(0x0029, 255);   // fan 1: no reading
    b.Add(chip);
    auto board = DetectMainBoard();
    chip->ClearWrites();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 843.75);
    EXPECT_DOUBLE_EQ(board->Fans[1].Value, 0);
    // n = 4: bit 2 of fan 0 lives in 0x5D bit 5; written from 0x5D back to 0x47, only what changed.
    // Fan 1 reads 255 (stopped) and raises its own divisor bit 0 (field bit 38, 0x47 bit 6).
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x005D, 0x20}, {0x0047, 0x40}};
    // n = 4 is binary 100: bit 2 goes to 0x5D as 0x20, and the two low bits, 0x30 in 0x47, become
    // zero. Fan 1 goes from n = 0 to 1, which is 0x40, so 0x47 ends at 0x40. Comparing the whole
    // list also checks the order and that no unchanged register is written.
    EXPECT_EQ(chip->Writes(), expected);
    board->Update();
    // The count is still 200, now with n = 4: 421.875. This refresh raises n once more, to 5.
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 1350000.0 / (200 * 16));

    // A fast fan lowers the divisor again.
    chip->SetReg(0x0028, 50);
    chip->ClearWrites();
    board->Update();
    // Computed with the 5 left by the refresh before: 1350000 / 1600 = 843.75. The count of 50 is
    // low enough to bring n back to 4.
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 1350000.0 / (50 * 32));
    ASSERT_FALSE(chip->Writes().empty());
    EXPECT_EQ(chip->Reg(0x005D) & 0x20, 0x20);  // n 5 -> 4: bit 2 stays set
    EXPECT_EQ(chip->Reg(0x0047) & 0x30, 0x00);
}

TEST(WinbondReader, FailedVendorTestLeavesNoInputs) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xA0, 0x23, 0x0290);
    // Spoils the vendor check. The chip keeps its id, but the reader sets up no inputs, and Update
    // must cope with the empty lists.
    chip->SetReg(0x804F, 0x12);
    b.Add(chip);
    auto board = DetectMainBoard();
    EXPECT_EQ(board->ChipId, 0xA020);
    EXPECT_TRUE(board->Voltages.empty());
    EXPECT_TRUE(board->Temperatures.empty());
    board->Update();
    EXPECT_FALSE(board->HasTemperature());
}

TEST(NuvotonReader, SourcesAlternatesFansAndDutyCycles) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xC5, 0x62, 0x0290);
    chip->SetReg(0x0480, 125);   // 1.0 V
    chip->SetReg(0x0488, 150);   // battery without its monitor bit
    // A temperature register is not tied to one input: a source register says which input the
    // reading is for. Source 16 sends this 45 to input 0, and source 2 sends 50 + 0.5 to input 1.
    // No source names input 2, so its alternate register 0x0490 supplies 33; the alternate of
    // input 3 holds 200 and gives 0.
    chip->SetReg(0x0027, 45);
    chip->SetReg(0x0621, 16);    // -> input 0 (source 16)
    chip->SetReg(0x0073, 50);
    chip->SetReg(0x0074, 0x80);
    chip->SetReg(0x0100, 2);     // -> input 1 (source 2)
    chip->SetReg(0x0490, 33);    // alternate of input 2 (source 1, not seen)
    chip->SetReg(0x0492, 200);   // alternate of input 3, out of range
    chip->SetReg(0x04C0, 0x04);
    // High and low byte together are 0x04B0 = 1200, which is the speed itself, with no divisor.
    chip->SetReg(0x04C1, 0xB0);  // fan 0: 1200 rpm
    chip->SetReg(0x04C3, 164);   // fan 1: at the minimum -> 0
    chip->SetReg(0x0001, 255);
    b.Add(chip);
    auto board = DetectMainBoard();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Voltages[0].Value, 1.0);
    EXPECT_DOUBLE_EQ(board->Voltages[8].Value, 0);
    EXPECT_DOUBLE_EQ(board->Temperatures[0].Value, 45);
    EXPECT_DOUBLE_EQ(board->Temperatures[1].Value, 50.5);
    EXPECT_DOUBLE_EQ(board->Temperatures[2].Value, 33);
    EXPECT_DOUBLE_EQ(board->Temperatures[3].Value, 0);
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 1200);
    EXPECT_DOUBLE_EQ(board->Fans[1].Value, 0);
    EXPECT_DOUBLE_EQ(board->Controls[0].Value, 100);
    chip->SetReg(0x005D, 0x01);
    board->Update();
    EXPECT_DOUBLE_EQ(board->Voltages[8].Value, 1.2);
}

TEST(NuvotonReader, HalfDegreeFromBitZeroCounts) {
    Board b;
    auto chip = emulator::MakeWinbondChip(0xB4, 0x73, 0x0290);
    chip->SetReg(0x062B, 60);
    // On this chip the half degree sits in bit 0 of a separate register, not in the top bit as in
    // the tests above: 60 + 0.5.
    chip->SetReg(0x062E, 0x01);  // bit 0: the half degree of 0x62B
    chip->SetReg(0x0624, 5);     // -> input 0 (source 5)
    b.Add(chip);
    auto board = DetectMainBoard();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Temperatures[0].Value, 60.5);
}

TEST(IteReader, CountersValidationDutyCyclesAndGpio) {
    Board b;
    auto chip = emulator::MakeIteChip(0x8721, 5, 0x0290, 0x0A00);
    auto gpio = std::make_shared<PortLatch>(0x0A00, 8);
    gpio->bytes_[3] = 0x77;
    chip->SetReg(0x20, 100);  // 1.2 V at gain 0.012
    chip->SetReg(0x29, 45);
    chip->SetReg(0x2A, 127);  // out of range
    chip->SetReg(0x0D, 63);   // fan 0: count 63 -> 0
    // One more than the count that is refused: 1350000 / (64 * 2) = 10546.875.
    chip->SetReg(0x0E, 64);   // fan 1: count 64 -> 10546.875
    chip->SetReg(0x15, 0x7F);
    // 0x7F alone is full scale, 100 percent, as for control 0. Here the top bit is set as well,
    // which marks the automatic mode and makes the duty cycle read 0 despite the same low bits.
    chip->SetReg(0x16, 0xFF);  // automatic mode
    b.Add(chip);
    b.Add(gpio);
    auto board = DetectMainBoard();
    ASSERT_EQ(board->ChipId, 0x8721);
    board->Update();
    EXPECT_DOUBLE_EQ(board->Voltages[0].Value, 1.2);
    EXPECT_DOUBLE_EQ(board->Temperatures[0].Value, 45);
    EXPECT_DOUBLE_EQ(board->Temperatures[1].Value, 0);
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 0);
    EXPECT_DOUBLE_EQ(board->Fans[1].Value, 10546.875);
    EXPECT_DOUBLE_EQ(board->Controls[0].Value, 100);
    EXPECT_DOUBLE_EQ(board->Controls[1].Value, 0);

    // A read the chip does not confirm keeps the previous value.
    chip->SetReg(0x29, 50);
    // The register now holds 50 but its reads are not confirmed, so 45 stays: neither 50 nor a
    // fallback of 0.
    chip->SetUnstable(0x29);
    board->Update();
    EXPECT_DOUBLE_EQ(board->Temperatures[0].Value, 45);

    // GPIO bytes are reached through their own base, 0x0A00 + index, apart from the sensor ports.
    // Valid indices are 0 to 7.
    EXPECT_EQ(board->GpioRead(3), 0x77);
    board->GpioWrite(2, 0x5A);
    EXPECT_EQ(gpio->bytes_[2], 0x5A);
    EXPECT_EQ(board->GpioRead(8), 0) << "beyond the chip's GPIO bytes";
}

TEST(IteReader, EightBitCountersWithDivisors) {
    Board b;
    auto chip = emulator::MakeIteChip(0x8712, 5, 0x0290, 0x0A00);  // version below 8: 8-bit counters
    // 0x0A is 001 010 in groups of three bits: the low group gives fan 0 a divisor of 4, the next
    // gives fan 1 a divisor of 2. So 1350000 / (100 * 4) = 3375 and 1350000 / (150 * 2) = 4500. A
    // count of 255 means no reading.
    chip->SetReg(0x0B, 0x0A);  // fan 0 divisor 2^2, fan 1 divisor 2^1
    chip->SetReg(0x0D, 100);
    chip->SetReg(0x0E, 150);
    chip->SetReg(0x0F, 255);
    chip->SetReg(0x80, 100);   // fan 3: fixed divisor 2
    b.Add(chip);
    auto board = DetectMainBoard();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 3375);
    EXPECT_DOUBLE_EQ(board->Fans[1].Value, 4500);
    EXPECT_DOUBLE_EQ(board->Fans[2].Value, 0);
    EXPECT_DOUBLE_EQ(board->Fans[3].Value, 6750);

    Board refused;
    auto r = emulator::MakeIteChip(0x8712, 5, 0x0290, 0x0A00);
    // With 0x58 at zero the reader sets up no inputs, although the chip is otherwise the same as
    // above.
    r->SetReg(0x58, 0x00);
    refused.Add(r);
    auto rb = DetectMainBoard();
    EXPECT_TRUE(rb->Voltages.empty());
}

TEST(FintekReader, FanCountsAndTemperatures) {
    Board b;
    auto chip = emulator::MakeFintekChip(0x06, 0x01, 0x04, 0x0290);
    chip->SetReg(0xA0, 0x0F);
    chip->SetReg(0xA1, 0xFF);  // 0xFFF -> 0
    chip->SetReg(0xB0, 0x05);
    // Counts are two bytes, high first, and speed is 1500000 / count: 0x05DC = 1500 gives 1000.
    // The registers of the two fans lie 0x10 apart.
    chip->SetReg(0xB1, 0xDC);  // 1500 -> 1000 rpm
    chip->SetReg(0x72, 40);
    chip->SetReg(0x74, 127);
    b.Add(chip);
    auto board = DetectMainBoard();
    board->Update();
    EXPECT_DOUBLE_EQ(board->Fans[0].Value, 0);
    EXPECT_DOUBLE_EQ(board->Fans[1].Value, 1000);
    EXPECT_DOUBLE_EQ(board->Temperatures[0].Value, 40);
    EXPECT_DOUBLE_EQ(board->Temperatures[1].Value, 0);

    Board old;
    auto o = emulator::MakeFintekChip(0x05, 0x07, 0x02, 0x0290);
    o->SetReg(0x70, 50);
    // The top three bits are eighths of a degree: 0xE0 is 7, so 50 + 7 / 8 = 50.875.
    o->SetReg(0x71, 0xE0);
    o->SetReg(0x72, 0xBB);  // no reading
    old.Add(o);
    auto ob = DetectMainBoard();
    ob->Update();
    EXPECT_DOUBLE_EQ(ob->Temperatures[0].Value, 50.875);
    EXPECT_DOUBLE_EQ(ob->Temperatures[1].Value, 0);
}

TEST(BoardNaming, MakerAndModelCodes) {
    using BoardSensorNames::MakerCode;
    using BoardSensorNames::ModelCode;
    // 21 and 58 are the results for a maker or model the tables do not know. Spaces are not
    // trimmed, so one in front of XFX or behind P8P67 is enough to miss.
    EXPECT_EQ(MakerCode(L"Alienware"), 0);
    EXPECT_EQ(MakerCode(L"ASUSTeK COMPUTER INC."), 3);
    EXPECT_EQ(MakerCode(L"ASUSTeK Computer Inc."), 21) << "letter case counts";
    EXPECT_EQ(MakerCode(L"INTEL Corporation"), 14);
    EXPECT_EQ(MakerCode(L"MICRO-STAR INTERNATIONAL CO.,LTD"), 16);
    EXPECT_EQ(MakerCode(L"XFX"), 20);
    EXPECT_EQ(MakerCode(L" XFX"), 21);
    EXPECT_EQ(MakerCode(L""), 21);
    EXPECT_EQ(ModelCode(L"880GMH/USB3"), 0);
    EXPECT_EQ(ModelCode(L"X58 SLI Classified"), 20);
    EXPECT_EQ(ModelCode(L"FH67"), 57);
    EXPECT_EQ(ModelCode(L"P8P67 "), 58);
    // The explicit length 6 keeps the embedded null and the x in the string. A comparison that
    // stopped at the null would match FH67 and return 57.
    EXPECT_EQ(ModelCode(std::wstring(L"FH67\0x", 6)), 58);
}

std::vector<std::wstring> NamesOf(const TSenorArray& a) {
    std::vector<std::wstring> n;
    for (const auto& s : a) n.push_back(s.Name);
    return n;
}

TEST(BoardNaming, GenericNamesForUnknownChips) {
    Board b;
    b.Add(emulator::MakeWinbondChip(0xC8, 0x03, 0x0290));
    auto board = DetectMainBoard();
    ASSERT_EQ(board->ChipId, 0xC803);
    // The names are numbered from 1, so checking the last one also checks the number of inputs:
    // 15, 7, 6 and 6.
    const auto v = NamesOf(board->Voltages);
    ASSERT_EQ(v.size(), 15u);
    EXPECT_EQ(v.front(), L"Voltage #1");
    EXPECT_EQ(v.back(), L"Voltage #15");
    EXPECT_EQ(NamesOf(board->Temperatures).back(), L"Temperature #7");
    EXPECT_EQ(NamesOf(board->Fans).back(), L"Fan #6");
    EXPECT_EQ(NamesOf(board->Controls).back(), L"Fan Control #6");
}

TEST(BoardNaming, BoardEntriesAndFallbacks) {
    struct Case {
        const char* what;
        std::function<std::shared_ptr<SuperIoChip>()> make;
        const wchar_t* maker;
        const wchar_t* product;
        // An empty string is an expected result too: the input stays unnamed but keeps its place
        // in the list.
        std::vector<std::wstring> voltages, temps, fans;
    };
    const auto ite8728 = [] { return emulator::MakeIteChip(0x8728, 5, 0x0290, 0x0A00); };
    const auto a020 = [] { return emulator::MakeWinbondChip(0xA0, 0x23, 0x0290); };
    const auto fintek = [] { return emulator::MakeFintekChip(0x07, 0x23, 0x04, 0x0290); };
    const auto f0901 = [] { return emulator::MakeFintekChip(0x09, 0x01, 0x04, 0x0290); };
    // The two P6T cases differ only in the letter case of INC., which moves the second from the
    // board's own names to the chip's fallback. The two 0x0901 cases share a chip, and the maker
    // decides whether input 6 stays empty or becomes Voltage #7.
    const Case cases[] = {
        {"Shuttle FH67", ite8728, L"Shuttle", L"FH67",
         {L"CPU VCore", L"DRAM", L"PCH VCCIO", L"CPU VCCIO", L"Graphic Voltage", L"", L"", L"Standby +3.3V", L"VBat"},
         {L"System", L"CPU", L""},
         {L"Fan #1", L"CPU Fan", L"", L"", L""}},
        {"ASUS P6T", a020, L"ASUSTeK Computer INC.", L"P6T",
         {L"CPU VCore", L"+12V", L"Analog +3.3V", L"+3.3V", L"+5V", L"", L"", L"Standby +3.3V", L"VBAT"},
         {L"CPU", L"", L"Motherboard"},
         {L"Chassis Fan #1", L"CPU Fan", L"Power Fan", L"Chassis Fan #2", L"Chassis Fan #3"}},
        {"ASUS text in another case: fallback", a020, L"ASUSTeK Computer Inc.", L"P6T",
         {L"CPU VCore", L"Voltage #2", L"AVCC", L"3VCC", L"Voltage #5", L"Voltage #6", L"Voltage #7", L"3VSB", L"VBAT"},
         {L"CPU", L"Auxiliary", L"System"},
         {L"System Fan", L"CPU Fan", L"Auxiliary Fan", L"CPU Fan #2", L"Auxiliary Fan #2"}},
        {"EVGA X58 SLI Classified", fintek, L"EVGA", L"X58 SLI Classified",
         {L"VCC3V", L"CPU VCore", L"DIMM", L"CPU VTT", L"IOH Vcore", L"+5V", L"+12V", L"3VSB", L"VBat"},
         {L"CPU", L"VREG", L"System"},
         {L"CPU Fan", L"Power Fan", L"Chassis Fan"}},
        {"Fintek 0x0901 fallback leaves input 6", f0901, L"Emulated", L"EB",
         {L"VCC3V", L"CPU VCore", L"Voltage #3", L"Voltage #4", L"Voltage #5", L"Voltage #6", L"", L"VSB3V", L"VBat"},
         {L"Temperature #1", L"Temperature #2"},
         {L"Fan #1", L"Fan #2", L"Fan #3"}},
        {"Fintek 0x0901 on another EVGA board", f0901, L"EVGA", L"EB",
         {L"VCC3V", L"CPU VCore", L"Voltage #3", L"Voltage #4", L"Voltage #5", L"Voltage #6", L"Voltage #7", L"VSB3V",
          L"VBat"},
         {L"Temperature #1", L"Temperature #2"},
         {L"Fan #1", L"Fan #2", L"Fan #3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board b(c.maker, c.product);
        b.Add(c.make());
        auto board = DetectMainBoard();
        ASSERT_NE(board->ChipId, 0);
        EXPECT_EQ(NamesOf(board->Voltages), c.voltages);
        EXPECT_EQ(NamesOf(board->Temperatures), c.temps);
        EXPECT_EQ(NamesOf(board->Fans), c.fans);
    }
}

TEST(BoardNaming, SetSensorNameIgnoresIndicesOutside) {
    TSenorArray a(2);
    // With two entries the valid indices are 0 and 1. The calls with -1 and 2 lie just outside at
    // either end and must change nothing.
    TMainBord::SetSensorName(a, -1, L"x");
    TMainBord::SetSensorName(a, 2, L"x");
    TMainBord::SetSensorName(a, 1, L"CPU");
    EXPECT_EQ(NamesOf(a), (std::vector<std::wstring>{L"", L"CPU"}));
}

}  // namespace
