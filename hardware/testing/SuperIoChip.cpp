/*
 * Models the chip as a state machine driven by single port bytes. The entry key written to
 * configPort_ opens configuration mode, after which an index byte and the port above it reach the
 * configuration registers; base_ + 5 and base_ + 6 do the same for the monitor registers.
 * WritePort moves this state and ReadPort answers from it, while the setters fill the same maps
 * directly, in any mode and without logging. The monitor ports follow SetBase alone, not the base
 * word in the configuration registers, so the Make functions set both.
 */
#include "hardware/testing/SuperIoChip.h"

namespace emulator {

SuperIoChip::SuperIoChip(Keys keys, Monitor monitor, uint16_t configPort)
    : keys_(keys), monitor_(monitor), configPort_(configPort) {}

void SuperIoChip::SetConfig(uint8_t reg, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    global_[reg] = value;
}

void SuperIoChip::SetLdnConfig(uint8_t ldn, uint8_t reg, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ldnRegs_[{ldn, reg}] = value;
}

// An unset register gives 0 here, while a read through the port gives 0xFF for it.
uint8_t SuperIoChip::Config(uint8_t reg) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const auto it = global_.find(reg);
    return it == global_.end() ? 0 : it->second;
}

// High byte first: 0x0290 at register 0x60 puts 0x02 in 0x60 and 0x90 in 0x61.
void SuperIoChip::SetLdnWord(uint8_t ldn, uint8_t reg, uint16_t value) {
    SetLdnConfig(ldn, reg, static_cast<uint8_t>(value >> 8));
    SetLdnConfig(ldn, static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value & 0xFF));
}

void SuperIoChip::SetReg(uint16_t bankedReg, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    regs_[bankedReg] = value;
}

uint8_t SuperIoChip::Reg(uint16_t bankedReg) const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const auto it = regs_.find(bankedReg);
    return it == regs_.end() ? 0 : it->second;
}

// Has an effect on Plain chips only, since ReadPort ignores the mark on Banked ones.
void SuperIoChip::SetUnstable(uint16_t reg, bool unstable) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    unstable_[reg] = unstable;
}

std::vector<std::pair<uint16_t, uint8_t>> SuperIoChip::Writes() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return writes_;
}

void SuperIoChip::ClearWrites() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    writes_.clear();
}

// Besides the entry keys this holds the index bytes and the leave byte, as they go to the same
// port.
std::vector<uint8_t> SuperIoChip::KeyWrites() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return keyWrites_;
}

// Called with the lock held and only in configuration mode. The device number lands in ldn_ and
// not in global_, and it decides where later writes go: 0x0B to register 0x07, then a write to
// 0x60, stores under {0x0B, 0x60}.
void SuperIoChip::ConfigWrite(uint8_t reg, uint8_t value) {
    if (reg == 0x07) {
        ldn_ = value;
    } else if (reg == 0x02 && keys_ == Keys::Ite && (value & 0x02)) {
        // Only the mode ends; index_ and ldn_ keep their values for the next entry.
        config_ = false;
    } else if (reg < 0x30) {
        global_[reg] = value;
    } else {
        ldnRegs_[{ldn_, reg}] = value;
    }
}

uint8_t SuperIoChip::ConfigRead(uint8_t reg) {
    if (reg == 0x07) return ldn_;
    if (reg < 0x30) {
        const auto it = global_.find(reg);
        // An unset global register reads as 0xFF, but an unset logical-device register below reads
        // as 0.
        return it == global_.end() ? 0xFF : it->second;
    }
    const auto it = ldnRegs_.find({ldn_, reg});
    uint8_t v = it == ldnRegs_.end() ? 0 : it->second;
    // The first read gives the stored value and the second has bit 4 flipped: 0x02, 0x12, 0x02 and
    // so on. The counter moves only for registers marked with SetFlicker.
    if (flicker_.count({ldn_, reg}) && (flickerReads_[{ldn_, reg}]++ & 1)) v ^= 0x10;
    return v;
}

bool SuperIoChip::ReadPort(uint16_t port, uint8_t& value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (port == configPort_) {
        // Outside configuration mode the port is still claimed and reads 0xFF, so the emulator
        // asks no further device.
        value = config_ ? index_ : 0xFF;
        return true;
    }
    if (port == configPort_ + 1) {
        value = config_ ? ConfigRead(index_) : 0xFF;
        return true;
    }
    // A base_ of 0 means no monitor is mapped; without this test the chip would claim ports 5 and
    // 6.
    if (base_ != 0 && port == base_ + 5) {
        // Plain chips read the selected register back; an unstable register does not.
        value = address_;
        // Flipping all eight bits guarantees that the answer differs from the selected register.
        if (monitor_ == Monitor::Plain && unstable_[address_]) value = static_cast<uint8_t>(address_ ^ 0xFF);
        return true;
    }
    if (base_ != 0 && port == base_ + 6) {
        // Bank 0x80 with address 0x4F gives register 0x804F. Register 0x4E is answered from bank_
        // whichever bank is selected.
        const uint16_t reg = monitor_ == Monitor::Banked ? static_cast<uint16_t>((bank_ << 8) | address_) : address_;
        if (monitor_ == Monitor::Banked && address_ == 0x4E) {
            value = bank_;
        } else {
            const auto it = regs_.find(reg);
            value = it == regs_.end() ? 0 : it->second;
        }
        return true;
    }
    return false;
}

bool SuperIoChip::WritePort(uint16_t port, uint8_t value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (port == configPort_) {
        keyWrites_.push_back(value);
        if (config_) {
            // On Winbond keys 0xAA can therefore never be selected as an index; with Ite keys it
            // is an index like any other.
            if (keys_ == Keys::Winbond && value == 0xAA) config_ = false;
            else index_ = value;
            return true;
        }
        keySeq_.push_back(value);
        const std::vector<uint8_t> key = keys_ == Keys::Winbond ? std::vector<uint8_t>{0x87, 0x87}
                                                                : std::vector<uint8_t>{0x87, 0x01, 0x55, 0x55};
        // Keep the longest tail of the written bytes that is still a beginning of the key.
        while (!keySeq_.empty()) {
            bool prefix = keySeq_.size() <= key.size();
            for (size_t i = 0; prefix && i < keySeq_.size(); ++i) prefix = keySeq_[i] == key[i];
            if (prefix) break;
            // Dropping one byte at a time lets a key begin inside a failed attempt. With the Ite
            // key, 0x87 0x87 is no beginning, so the first byte goes and the second stays; 0x01
            // 0x55 0x55 then completes the key.
            keySeq_.erase(keySeq_.begin());
        }
        if (keySeq_.size() == key.size()) {
            config_ = true;
            // Emptied so that the next entry, after leaving, needs the whole key again.
            keySeq_.clear();
        }
        return true;
    }
    if (port == configPort_ + 1) {
        // A data byte outside configuration mode is swallowed: the port is claimed but nothing is
        // stored.
        if (config_) ConfigWrite(index_, value);
        return true;
    }
    if (base_ != 0 && port == base_ + 5) {
        address_ = value;
        return true;
    }
    if (base_ != 0 && port == base_ + 6) {
        // Selecting a bank changes only bank_ and does not appear in Writes. The bank stays
        // selected until the next write to 0x4E.
        if (monitor_ == Monitor::Banked && address_ == 0x4E) {
            bank_ = value;
            return true;
        }
        const uint16_t reg = monitor_ == Monitor::Banked ? static_cast<uint16_t>((bank_ << 8) | address_) : address_;
        regs_[reg] = value;
        writes_.push_back({reg, value});
        return true;
    }
    return false;
}

std::shared_ptr<SuperIoChip> MakeWinbondChip(uint8_t id, uint8_t revision, uint16_t base, uint16_t configPort,
                                             bool nuvotonC452) {
    auto chip = std::make_shared<SuperIoChip>(SuperIoChip::Keys::Winbond, SuperIoChip::Monitor::Banked, configPort);
    chip->SetConfig(0x20, id);
    chip->SetConfig(0x21, revision);
    chip->SetLdnWord(0x0B, 0x60, base);
    // The low three bits are dropped for the ports while the configuration word keeps them: a base
    // of 0x0295 gives 0x0290, so the monitor answers at 0x0295 and 0x0296.
    chip->SetBase(base & ~0x07);
    // The high byte of these numbers is the bank, so a reader must select bank 0x80 for the first
    // mark and bank 0 for the second.
    chip->SetReg(nuvotonC452 ? 0x80FE : 0x804F, 0x5C);
    chip->SetReg(nuvotonC452 ? 0x00FE : 0x004F, 0xA3);
    return chip;
}

// Uses the same entry key as the Winbond chips, but flat monitor registers. The vendor word is
// split high byte first: 0x1934 puts 0x19 in 0x23 and 0x34 in 0x24.
std::shared_ptr<SuperIoChip> MakeFintekChip(uint8_t id, uint8_t revision, uint8_t ldn, uint16_t base, uint16_t vendor) {
    auto chip = std::make_shared<SuperIoChip>(SuperIoChip::Keys::Winbond, SuperIoChip::Monitor::Plain, 0x2E);
    chip->SetConfig(0x20, id);
    chip->SetConfig(0x21, revision);
    chip->SetConfig(0x23, static_cast<uint8_t>(vendor >> 8));
    chip->SetConfig(0x24, static_cast<uint8_t>(vendor & 0xFF));
    chip->SetLdnWord(ldn, 0x60, base);
    chip->SetBase(base & ~0x07);
    return chip;
}

std::shared_ptr<SuperIoChip> MakeIteChip(uint16_t id, uint8_t version, uint16_t base, uint16_t gpioBase,
                                         uint16_t configPort) {
    auto chip = std::make_shared<SuperIoChip>(SuperIoChip::Keys::Ite, SuperIoChip::Monitor::Plain, configPort);
    chip->SetConfig(0x20, static_cast<uint8_t>(id >> 8));
    chip->SetConfig(0x21, static_cast<uint8_t>(id & 0xFF));
    chip->SetConfig(0x22, version);
    chip->SetLdnWord(0x04, 0x60, base);
    if (id == 0x8705) chip->SetLdnWord(0x05, 0x60, gpioBase);
    else chip->SetLdnWord(0x07, 0x62, gpioBase);
    // Taken as given, without the masking of the other two makers: 0x0290 gives ports 0x0295 and
    // 0x0296.
    chip->SetBase(base);
    chip->SetReg(0x58, 0x90);
    chip->SetReg(0x00, 0x10);
    return chip;
}

}  // namespace emulator
