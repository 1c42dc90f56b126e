// An emulated Super I/O chip on the I/O ports, to plug into the access-driver emulator: the
// configuration port pair (0x2E/0x2F or 0x4E/0x4F) with its entry keys, global and per-logical-device
// configuration registers, and the hardware-monitor registers at base + 5 (address) and base + 6
// (data). Banked chips select the bank by writing the bank to register 0x4E; monitor registers are
// kept under (bank shl 8) or register, which is also the 16-bit register number of the chips that
// count registers that way. Every monitor write is logged.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "hardware/testing/AccessDriverEmulator.h"

namespace emulator {

class SuperIoChip : public IPortDevice {
public:
    // How configuration mode is entered and left.
    enum class Keys {
        Winbond,  // 0x87 0x87 to the register port; 0xAA leaves
        Ite,      // 0x87 0x01 0x55 0x55 to the register port; register 0x02 := 0x02 leaves
    };
    // How the monitor registers are addressed.
    enum class Monitor {
        Banked,  // register 0x4E holds the bank
        Plain,   // one flat register space; the address port reads back the selected register
    };

    SuperIoChip(Keys keys, Monitor monitor, uint16_t configPort = 0x2E);

    // Configuration registers: below 0x30 global, else of the logical device (LDN).
    void SetConfig(uint8_t reg, uint8_t value);
    void SetLdnConfig(uint8_t ldn, uint8_t reg, uint8_t value);
    uint8_t Config(uint8_t reg) const;
    // A 16-bit word at reg (high byte) and reg + 1 (low byte) of a logical device.
    void SetLdnWord(uint8_t ldn, uint8_t reg, uint16_t value);
    // The monitor's base address; its ports are base + 5 and base + 6.
    void SetBase(uint16_t base) { base_ = base; }

    void SetReg(uint16_t bankedReg, uint8_t value);
    uint8_t Reg(uint16_t bankedReg) const;
    // Registers whose reads fail validation on the plain chips (the address port does not read the
    // register back).
    void SetUnstable(uint16_t reg, bool unstable = true);
    // Every write to a monitor register, in order: (bank shl 8 or register, value).
    std::vector<std::pair<uint16_t, uint8_t>> Writes() const;
    void ClearWrites();
    // Reads of a logical-device register answer a different value every other time (a chip whose
    // address is still settling).
    void SetFlicker(uint8_t ldn, uint8_t reg) { flicker_[{ldn, reg}] = true; }
    bool InConfigMode() const { return config_; }
    // Every byte written to the configuration register port.
    std::vector<uint8_t> KeyWrites() const;

    bool ReadPort(uint16_t port, uint8_t& value) override;
    bool WritePort(uint16_t port, uint8_t value) override;

private:
    void ConfigWrite(uint8_t reg, uint8_t value);
    uint8_t ConfigRead(uint8_t reg);

    mutable std::recursive_mutex lock_;
    Keys keys_;
    Monitor monitor_;
    uint16_t configPort_;
    uint16_t base_ = 0;
    bool config_ = false;
    std::vector<uint8_t> keySeq_;
    std::vector<uint8_t> keyWrites_;
    uint8_t index_ = 0;  // selected configuration register
    uint8_t ldn_ = 0;
    std::map<uint8_t, uint8_t> global_;
    std::map<std::pair<uint8_t, uint8_t>, uint8_t> ldnRegs_;
    std::map<std::pair<uint8_t, uint8_t>, bool> flicker_;
    std::map<std::pair<uint8_t, uint8_t>, int> flickerReads_;
    uint8_t address_ = 0;  // selected monitor register
    uint8_t bank_ = 0;
    std::map<uint16_t, uint8_t> regs_;
    std::map<uint16_t, bool> unstable_;
    std::vector<std::pair<uint16_t, uint8_t>> writes_;
};

// Chips as a board carries them, configured to be found: id, revision, the monitor's base address
// in their logical device, and the vendor marks the readers test for.
// Winbond or Nuvoton: id byte and revision, LDN 0x0B, vendor id 0x5CA3 in banked registers 0x804F
// and 0x004F (0x80FE and 0x00FE when nuvotonC452 is set).
std::shared_ptr<SuperIoChip> MakeWinbondChip(uint8_t id, uint8_t revision, uint16_t base, uint16_t configPort = 0x2E,
                                             bool nuvotonC452 = false);
// Fintek: id byte and revision, its LDN, vendor word 0x1934 at configuration register 0x23.
std::shared_ptr<SuperIoChip> MakeFintekChip(uint8_t id, uint8_t revision, uint8_t ldn, uint16_t base,
                                            uint16_t vendor = 0x1934);
// ITE: id word, version, monitor base in LDN 4, GPIO base (LDN 5 word 0x60 for 0x8705, else LDN 7
// word 0x62); monitor registers 0x58 = 0x90 and 0x00 = 0x10, as the reader requires.
std::shared_ptr<SuperIoChip> MakeIteChip(uint16_t id, uint8_t version, uint16_t base, uint16_t gpioBase,
                                         uint16_t configPort = 0x2E);

}  // namespace emulator
