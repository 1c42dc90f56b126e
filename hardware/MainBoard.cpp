/*
 * Finds the hardware-monitor chip behind the Super I/O configuration ports and turns its registers
 * into volts, degrees, revolutions per minute and duty percentages. DetectMainBoard holds the
 * sensor-chip lock while a probe identifies the chip, checks its base address and constructs the
 * matching reader; the constructor sizes the sensor arrays, and the names are applied after that.
 * Later each chip reader's Update takes the same lock through its own driver client and overwrites
 * the values in place. Register access selects a register through one port and moves the data
 * through another, so a selection and its data access must not be separated by another client.
 */
#include "hardware/MainBoard.h"

#include <cmath>
#include <mutex>

#include "hardware/BoardSensorNames.h"
#include "hardware/WMI.h"

namespace MainBoard {

using VuskHdDrv::TVuskHdDrv;

namespace {

// Guards g_wmi alone. ReadBoardInfo copies the function under it and calls the copy after letting
// go, so a slow WMI query does not block SetBoardWmiFunction.
std::mutex g_lock;
BoardWmiFunction g_wmi;

// On success the object's reference passes to the caller, which must release it; the enumerator is
// released here on both paths once the first row has been fetched. False means that no object is
// handed over.
bool RealBoardWmi(TBoardWmi& d, IDispatch*& object) {
    object = nullptr;
    IEnumVARIANT* rows = WMI::WmiQuery(L"SELECT * From Win32_BaseBoard");
    if (!rows) return false;
    object = WMI::NextObject(rows);
    rows->Release();
    if (!object) return false;
    d.Manufacturer = WMI::GetStringProperty(object, L"Manufacturer");
    d.Product = WMI::GetStringProperty(object, L"Product");
    d.SerialNumber = WMI::GetStringProperty(object, L"SerialNumber");
    d.Version = WMI::GetStringProperty(object, L"Version");
    return true;
}

// Port sequences of the configuration registers, on one client that holds the sensor-chip lock.
class SuperIo {
public:
    // The data port directly follows the register port, for example 0x2E and 0x2F.
    SuperIo(TVuskHdDrv& drv, uint16_t registerPort) : drv_(drv), reg_(registerPort), val_(registerPort + 1) {}
    // A failed port read yields 0, which no entry of LookupChip or IsIteChip matches, so a missing
    // driver ends as an unknown chip.
    uint8_t Read(uint8_t r) {
        drv_.WriteIoPortByte(reg_, r);
        DWORD v = 0;
        return drv_.ReadIoPortByte(val_, v) ? static_cast<uint8_t>(v & 0xFF) : 0;
    }
    // High byte first: 0x02 in r and 0x90 in r + 1 give 0x0290. Each Read selects its own
    // register, so the order in which the compiler evaluates the two calls does not matter.
    uint16_t ReadWord(uint8_t r) { return static_cast<uint16_t>((Read(r) << 8) | Read(static_cast<uint8_t>(r + 1))); }
    void Write(uint8_t r, uint8_t v) {
        drv_.WriteIoPortByte(reg_, r);
        drv_.WriteIoPortByte(val_, v);
    }
    // Register 7 chooses the logical device that the base address registers then refer to, so it
    // has to be written before 0x60 or 0x62 is read.
    void Select(uint8_t ldn) { Write(0x07, ldn); }
    // The chip opens its configuration registers only after receiving the key byte twice in a row
    // on the register port. The Fintek chips in LookupChip are reached with the same key.
    void EnterWinbond() {
        drv_.WriteIoPortByte(reg_, 0x87);
        drv_.WriteIoPortByte(reg_, 0x87);
    }
    void LeaveWinbond() { drv_.WriteIoPortByte(reg_, 0xAA); }
    void EnterIte() {
        for (const uint8_t b : {0x87, 0x01, 0x55, 0x55}) drv_.WriteIoPortByte(reg_, b);
    }
    // Leaves through an ordinary register write instead of a key byte, so it takes effect only
    // while the configuration mode is still open.
    void LeaveIte() { Write(0x02, 0x02); }
private:
    TVuskHdDrv& drv_;
    uint16_t reg_, val_;
};

// Bits 0 to 2 and 12 to 15: an accepted address is a multiple of 8 and not above 0x0FF8.
constexpr uint16_t kRefusedAddressBits = 0xF007;

// Identifies the chip by its id and revision, reads what it needs in configuration mode, leaves
// that mode and only then judges the values. The caller must hold the sensor-chip lock until this
// returns, because the reader constructors access the chip's registers without locking for
// themselves.
std::unique_ptr<TMainBord> ProbeWinbond(TVuskHdDrv& drv, uint16_t port) {
    SuperIo io(drv, port);
    io.EnterWinbond();
    const uint8_t id = io.Read(0x20);
    const uint8_t rev = io.Read(0x21);
    const TChipMatch chip = LookupChip(id, rev);
    if (chip.Family == ChipFamily::None) {
        io.LeaveWinbond();
        return nullptr;
    }
    io.Select(chip.Ldn);
    // The base address is read twice, 10 ms apart, and the chip is dropped when the two differ.
    // This keeps a disturbed read from sending later port writes to a wrong address.
    const uint16_t first = io.ReadWord(0x60);
    Sleep(10);
    const uint16_t second = io.ReadWord(0x60);
    const uint16_t vendor = io.ReadWord(0x23);
    // Done only when both address reads agree, and before LeaveWinbond, since register 0x28 can be
    // changed only in configuration mode. Bit 4 is cleared and the rest kept: 0x5A becomes 0x4A.
    if (chip.ChipId == 0xC803 && first == second) {
        // Unlocks the hardware-monitor I/O space.
        const uint8_t options = io.Read(0x28);
        if (options & 0x10) io.Write(0x28, static_cast<uint8_t>(options & ~0x10));
    }
    io.LeaveWinbond();
    if (first != second) return nullptr;
    const uint16_t address = CheckedBaseAddress(first);
    if (address == 0) return nullptr;
    // The Fintek vendor id is tested here because that reader has no test of its own. The other
    // two test theirs in the constructor, and a failure there still returns a reader, one with
    // empty arrays.
    switch (chip.Family) {
    case ChipFamily::F718XX:
        if (vendor != 0x1934) return nullptr;
        return std::make_unique<TMB_F718XX>(chip.ChipId, address, rev);
    case ChipFamily::W836XX: return std::make_unique<TMB_W836XX>(chip.ChipId, address, rev);
    case ChipFamily::NCT677X: return std::make_unique<TMB_NCT677X>(chip.ChipId, address, rev);
    default: return nullptr;
    }
}

// The key sent by EnterIte is the one that belongs to register port 0x2E, so the second port is
// not tried for these chips.
std::unique_ptr<TMainBord> ProbeIte(TVuskHdDrv& drv, uint16_t port) {
    if (port != 0x2E) return nullptr;
    SuperIo io(drv, port);
    io.EnterIte();
    const uint16_t id = io.ReadWord(0x20);
    if (!IsIteChip(id)) {
        io.LeaveIte();
        return nullptr;
    }
    io.Select(0x04);
    const uint16_t first = io.ReadWord(0x60);
    Sleep(10);
    const uint16_t second = io.ReadWord(0x60);
    const uint8_t version = io.Read(0x22) & 0x0F;
    uint16_t gpio1 = 0, gpio2 = 0;
    // The GPIO base sits in register 0x60 of device 5 on the 0x8705 and in register 0x62 of device
    // 7 on the others. It gets the same double read as the monitor base.
    if (id == 0x8705) {
        io.Select(0x05);
        gpio1 = io.ReadWord(0x60);
        Sleep(10);
        gpio2 = io.ReadWord(0x60);
    } else {
        io.Select(0x07);
        gpio1 = io.ReadWord(0x62);
        Sleep(10);
        gpio2 = io.ReadWord(0x62);
    }
    io.LeaveIte();
    // Same limits as CheckedBaseAddress but without the low-bits repair: 0x0290 passes and 0x0295
    // is refused. The GPIO base must pass too, even for chips whose GpioCount ends up 0.
    const auto refused = [](uint16_t a) { return a < 0x100 || (a & kRefusedAddressBits) != 0; };
    if (first != second || gpio1 != gpio2 || refused(first) || refused(gpio1)) return nullptr;
    return std::make_unique<TMB_IT87XX>(id, first, gpio1, version);
}

}  // namespace

// Affects boards constructed afterwards; an existing board keeps what its constructor read.
void SetBoardWmiFunction(BoardWmiFunction fn) {
    std::lock_guard<std::mutex> g(g_lock);
    g_wmi = std::move(fn);
}

// Some entries need an exact revision, others only its high nibble, so several revisions can share
// one ChipId: id 0xC4 with revision 0x51 or 0x53 gives 0xC452. The readers compare against these
// ids, so a new entry also needs its place in the reader's constructor. Ldn is the logical device
// whose register 0x60 holds the monitor base.
TChipMatch LookupChip(uint8_t id, uint8_t rev) {
    const uint8_t hi = rev & 0xF0;
    TChipMatch m;
    auto set = [&](int chip, ChipFamily f, uint8_t ldn) {
        m.ChipId = chip;
        m.Family = f;
        m.Ldn = ldn;
    };
    const ChipFamily F = ChipFamily::F718XX, W = ChipFamily::W836XX, N = ChipFamily::NCT677X;
    switch (id) {
    case 0x05:
        if (rev == 0x07) set(0x0507, F, 0x02);
        else if (rev == 0x41) set(0x0541, F, 0x04);
        break;
    case 0x06: if (rev == 0x01) set(0x0601, F, 0x04); break;
    case 0x07: if (rev == 0x23) set(0x0723, F, 0x04); break;
    case 0x08: if (rev == 0x14) set(0x0814, F, 0x04); break;
    case 0x09: if (rev == 0x01 || rev == 0x09) set(0x0900 | rev, F, 0x04); break;
    case 0x10: if (rev == 0x05 || rev == 0x07) set(0x1000 | rev, F, 0x04); break;
    case 0x52: if (rev == 0x17 || rev == 0x3A || rev == 0x41) set(0x5200, W, 0x0B); break;
    case 0x82: if (hi == 0x80) set(0x8280, W, 0x0B); break;
    case 0x85: if (rev == 0x41) set(0x8541, W, 0x0B); break;
    case 0x88: if (hi == 0x50 || hi == 0x60) set(0x8800, W, 0x0B); break;
    case 0xA0: if (hi == 0x20) set(0xA020, W, 0x0B); break;
    case 0xA5: if (hi == 0x10) set(0xA510, W, 0x0B); break;
    case 0xB0: if (hi == 0x70) set(0xB070, W, 0x0B); break;
    case 0xB3: if (hi == 0x50) set(0xB350, W, 0x0B); break;
    case 0xB4: if (hi == 0x70) set(0xB470, N, 0x0B); break;
    case 0xC3: if (hi == 0x30) set(0xC330, N, 0x0B); break;
    case 0xC4: if (hi == 0x50) set(0xC452, N, 0x0B); break;
    case 0xC5: if (hi == 0x60) set(0xC560, N, 0x0B); break;
    case 0xC8: if (rev == 0x03) set(0xC803, N, 0x0B); break;
    }
    return m;
}

bool IsIteChip(uint16_t id) {
    for (const uint16_t c : {0x8620, 0x8628, 0x8705, 0x8712, 0x8716, 0x8718, 0x8720, 0x8721, 0x8726, 0x8728,
                             0x8771, 0x8772})
        if (id == c) return true;
    return false;
}

uint16_t CheckedBaseAddress(uint16_t address) {
    // An address ending in 5 within its block of 8 is the register port itself (base + 5), so it
    // is brought back to the base: 0x0295 becomes 0x0290. This must come before the test below,
    // which refuses set low bits; 0x0291 is not repaired and gives 0.
    if ((address & 0x07) == 0x05) address &= static_cast<uint16_t>(~0x07);
    if (address < 0x100 || (address & kRefusedAddressBits) != 0) return 0;
    return address;
}

// --- TMainBord ---------------------------------------------------------------------------------

TMainBord::TMainBord(int chipId, uint16_t address, uint8_t revision)
    : Driver(std::make_unique<TVuskHdDrv>()), Revision(revision), Address(address), ChipId(chipId) {
    // Runs for every board, the chipless one included, so Maker and Model are set before the
    // sensor names are chosen.
    ReadBoardInfo();
}

TMainBord::~TMainBord() {
    // Gives back the one reference taken over in ReadBoardInfo.
    if (BoardObject) BoardObject->Release();
}

void TMainBord::SetSensorName(TSenorArray& sensors, int index, const std::wstring& name) {
    if (index >= 0 && index < static_cast<int>(sensors.size())) sensors[index].Name = name;
}

// When nothing is found or the query throws, the texts stay empty and Maker and Model keep their
// unknown codes, so construction goes on without WMI. An object handed back together with a
// failure is released here, not kept.
void TMainBord::ReadBoardInfo() {
    BoardWmiFunction fn;
    {
        std::lock_guard<std::mutex> g(g_lock);
        fn = g_wmi;
    }
    TBoardWmi d;
    IDispatch* object = nullptr;
    bool found = false;
    try {
        found = fn ? fn(d, object) : RealBoardWmi(d, object);
    } catch (...) {
        found = false;
    }
    if (!found) {
        if (object) object->Release();
        return;
    }
    BoardObject = object;
    Manufacturer = d.Manufacturer;
    Product = d.Product;
    SerialNumber = d.SerialNumber;
    Version = d.Version;
    Maker = BoardSensorNames::MakerCode(Manufacturer);
    Model = BoardSensorNames::ModelCode(Product);
}

// Reports a failed read as 0, so callers cannot tell it from a register that holds 0.
uint8_t TMainBord::ReadPortByte(uint16_t port) {
    DWORD v = 0;
    return Driver->ReadIoPortByte(port, v) ? static_cast<uint8_t>(v & 0xFF) : 0;
}

void TMainBord::WritePortByte(uint16_t port, uint8_t value) { Driver->WriteIoPortByte(port, value); }

// --- TMB_W836XX --------------------------------------------------------------------------------

TMB_W836XX::TMB_W836XX(int chipId, uint16_t address, uint8_t revision) : TMainBord(chipId, address, revision) {
    // Bank 0x80 gives the high byte of the vendor id and bank 0 the low one: 0x5C and 0xA3 form
    // 0x5CA3. Without a match the arrays stay empty and Update leaves early.
    const int vendor = (ReadBanked(0x80, 0x4F) << 8) | ReadBanked(0, 0x4F);
    if (vendor != 0x5CA3) return;
    VendorOk = true;
    Temperatures.resize(3);
    // Marks temperature inputs whose value Update must report as 0. The chip pairs use different
    // bits: 0x01 marks input 0 on the 0xA020 but nothing on the 0xA510. The third flag stays
    // false.
    const uint8_t peci = ReadBanked(0, 0x49);
    if (chipId == 0xA020 || chipId == 0xB070) {
        peci_[0] = (peci & 0x07) != 0;
        peci_[1] = (peci & 0x70) != 0;
    } else if (chipId == 0xA510 || chipId == 0xB350) {
        peci_[0] = (peci & 0x04) != 0;
        peci_[1] = (peci & 0x40) != 0;
    }
    int fans = 5;
    // These chips have seven voltages at 16 mV a step and three fans. The others have nine
    // voltages, ten on the 0x8800, at 8 mV a step and five fans.
    if (chipId == 0x5200 || chipId == 0x8280 || chipId == 0x8541) {
        voltageRegs_ = {{0, 0x20}, {0, 0x21}, {0, 0x22}, {0, 0x23}, {0, 0x24}, {5, 0x50}, {5, 0x51}};
        gain_ = 0.016;
        fans = 3;
    } else {
        for (uint8_t r = 0x20; r <= 0x26; ++r) voltageRegs_.push_back({0, r});
        voltageRegs_.push_back({5, 0x50});
        voltageRegs_.push_back({5, 0x51});
        if (chipId == 0x8800) voltageRegs_.push_back({5, 0x52});
        gain_ = 0.008;
    }
    // Update indexes Voltages by the position in voltageRegs_, so the two must keep the same
    // length.
    Voltages.resize(voltageRegs_.size());
    Fans.resize(fans);
}

// Register 0x4E selects the bank and has to be written on every access, since the previous one may
// have left another bank selected. The four port accesses belong together and need the lock held.
uint8_t TMB_W836XX::ReadBanked(uint8_t bank, uint8_t reg) {
    WritePortByte(Address + 5, 0x4E);
    WritePortByte(Address + 6, bank);
    WritePortByte(Address + 5, reg);
    return ReadPortByte(Address + 6);
}

void TMB_W836XX::WriteBanked(uint8_t bank, uint8_t reg, uint8_t value) {
    WritePortByte(Address + 5, 0x4E);
    WritePortByte(Address + 6, bank);
    WritePortByte(Address + 5, reg);
    WritePortByte(Address + 6, value);
}

void TMB_W836XX::Update() {
    LockedUpdate lock(Driver->Mutex, 100);
    // A busy lock leaves the readings of the previous refresh in place instead of clearing them.
    if (!lock.Obtained() || !VendorOk) return;
    const bool oldInput0 = ChipId == 0x5200 || ChipId == 0x8280 || ChipId == 0x8541;
    for (size_t i = 0; i < voltageRegs_.size(); ++i) {
        const auto [bank, reg] = voltageRegs_[i];
        double v = 0;
        // Register 0x51 of bank 5 counts only while bit 0 of register 0x5D is set; otherwise the
        // voltage is reported as 0.
        if (bank == 5 && reg == 0x51) {
            if (ReadBanked(0, 0x5D) & 1) v = ReadBanked(5, 0x51) * gain_;
        } else if (i == 0 && oldInput0) {
            const uint8_t raw = ReadBanked(bank, reg);
            // Bit 0 of register 0x18 picks the scale of the first input: a raw 100 is 1.178 V with
            // the bit set and 1.6 V without it.
            v = (ReadBanked(0, 0x18) & 1) ? raw * 0.00488 + 0.69 : raw * 0.016;
        } else {
            v = ReadBanked(bank, reg) * gain_;
        }
        Voltages[i].Value = v > 0 ? v : 0;
    }

    static const std::pair<uint8_t, uint8_t> kTemps[3] = {{1, 0x50}, {2, 0x50}, {0, 0x27}};
    for (int i = 0; i < 3; ++i) {
        const auto [bank, reg] = kTemps[i];
        // Counts in half degrees: 45 with bit 7 of the next register set becomes 91, which is
        // 45.5. The third input, in bank 0, has whole degrees only.
        int value = ReadBanked(bank, reg) * 2;
        if (bank > 0) value |= (ReadBanked(bank, static_cast<uint8_t>(reg + 1)) >> 7) & 1;
        const double t = value / 2.0;
        Temperatures[i].Value = (t >= -55 && t <= 125 && !peci_[i]) ? t : 0;
    }

    static const uint8_t kDivisorRegs[5] = {0x47, 0x4B, 0x4C, 0x59, 0x5D};
    static const std::pair<uint8_t, uint8_t> kTach[5] = {{0, 0x28}, {0, 0x29}, {0, 0x2A}, {0, 0x3F}, {5, 0x53}};
    static const int kBit0[5] = {36, 38, 30, 8, 10}, kBit1[5] = {37, 39, 31, 9, 11}, kBit2[5] = {5, 6, 7, 23, 15};
    uint64_t bits = 0;
    // Packs the five registers into 40 bits, the first one on top: 0x47 fills bits 32 to 39 and
    // 0x5D bits 0 to 7. The position tables above count in this word, so the order of kDivisorRegs
    // must not change.
    for (const uint8_t r : kDivisorRegs) bits = (bits << 8) | ReadBanked(0, r);
    const uint64_t oldBits = bits;
    for (size_t i = 0; i < Fans.size() && i < 5; ++i) {
        const auto bit = [&](int pos) { return static_cast<int>((bits >> pos) & 1); };
        // The divisor exponent is scattered over the registers. For fan 0 the low two bits are
        // bits 4 and 5 of 0x47 and the third is bit 5 of 0x5D.
        int n = (bit(kBit2[i]) << 2) | (bit(kBit1[i]) << 1) | bit(kBit0[i]);
        const int count = ReadBanked(kTach[i].first, kTach[i].second);
        const int product = count << n;
        // A count of 150 with exponent 2 gives 600 and so 2250 rpm. A count of 255 means the
        // counter ran full and is reported as 0, and the product test prevents a division by zero.
        Fans[i].Value = (count < 255 && product != 0) ? 1350000.0 / product : 0;
        // Keeps the count in the middle of its 8-bit range for the next refresh: 200 moves to
        // about 100 with the doubled divisor, 80 to about 160 with the halved one. The exponent
        // stays within 0 to 7, and the speed just stored still belongs to the old divisor.
        if (count > 192 && n < 7) ++n;
        else if (count < 96 && n > 0) --n;
        const auto put = [&](int pos, int v) {
            if (v) bits |= (uint64_t{1} << pos);
            else bits &= ~(uint64_t{1} << pos);
        };
        put(kBit0[i], n & 1);
        put(kBit1[i], (n >> 1) & 1);
        put(kBit2[i], (n >> 2) & 1);
    }
    // Writes back only the registers that changed, after all the counts have been read. Their
    // other bits return as they were read, among them bit 0 of 0x5D, which the voltage loop
    // depends on.
    for (int i = 4; i >= 0; --i) {
        const int shift = (4 - i) * 8;
        const uint8_t now = static_cast<uint8_t>(bits >> shift), before = static_cast<uint8_t>(oldBits >> shift);
        if (now != before) WriteBanked(0, kDivisorRegs[i], now);
    }
}

// --- TMB_NCT677X -------------------------------------------------------------------------------

TMB_NCT677X::TMB_NCT677X(int chipId, uint16_t address, uint8_t revision) : TMainBord(chipId, address, revision) {
    // The high byte of a register number is the bank, so 0x804F is register 0x4F in bank 0x80. The
    // 0xC452 keeps its vendor id, duty and battery control registers elsewhere.
    uint16_t vendorHigh = 0x804F, vendorLow = 0x004F;
    dutyRegs_ = {0x001, 0x003, 0x011, 0x013, 0x015, 0x017};
    batteryControl_ = 0x05D;
    if (chipId == 0xC452) {
        vendorHigh = 0x80FE;
        vendorLow = 0x00FE;
        dutyRegs_ = {0x04A, 0x04B, 0x04C};
        batteryControl_ = 0x318;
    }
    const int vendor = (ReadReg(vendorHigh) << 8) | ReadReg(vendorLow);
    if (vendor != 0x5CA3) return;
    VendorOk = true;

    int fans = 0, duties = 0;
    switch (chipId) {
    case 0xB470:
    case 0xC330:
        fans = chipId == 0xB470 ? 4 : 5;
        fanBase_ = 0x656;
        fanMinRpm_ = chipId == 0xB470 ? 20 : 164;
        duties = 3;
        voltageRegs_ = {0x020, 0x021, 0x022, 0x023, 0x024, 0x025, 0x026, 0x550, 0x551};
        batteryReg_ = 0x551;
        sources_ = chipId == 0xB470 ? std::vector<int>{5, 2, 3, 1} : std::vector<int>{12, 2, 3, 1};
        // Each row holds the value register, the half-degree register with its bit, and the
        // register that tells which source the value comes from. The order of the rows sets their
        // precedence in Update.
        tempRegs_ = {{0x027, 0, -1, 0x621},     {0x073, 0x074, 7, 0x100}, {0x075, 0x076, 7, 0x200},
                     {0x077, 0x078, 7, 0x300},  {0x150, 0x151, 7, 0x622}, {0x250, 0x251, 7, 0x623},
                     {0x62B, 0x62E, 0, 0x624},  {0x62C, 0x62E, 1, 0x625}, {0x62D, 0x62E, 2, 0x626}};
        alternates_.assign(4, 0);
        break;
    case 0xC452:
        fans = 3;
        fanBase_ = 0x030;
        fanMinRpm_ = 164;
        duties = 3;
        voltageRegs_ = {0x300, 0x301, 0x302, 0x303, 0x304, 0x305, 0x307, 0x308, 0x309};
        batteryReg_ = 0x308;
        sources_ = {16, 1, 2, 3};
        tempRegs_ = {{0x027, 0, -1, 0x621}, {0x018, 0x01B, 7, 0x100}, {0x019, 0x11B, 7, 0x200}, {0x01A, 0x21B, 7, 0x300}};
        // Runs parallel to sources_: entry k is the direct register for temperature k, used when
        // no input reports that source.
        alternates_ = {0, 0x018, 0x019, 0x01A};
        break;
    default:  // 0xC560, 0xC803
        fans = chipId == 0xC560 ? 5 : 6;
        fanBase_ = 0x4C0;
        fanMinRpm_ = 164;
        duties = chipId == 0xC560 ? 5 : 6;
        // Fifteen consecutive registers; the battery, 0x488, is voltage index 8.
        for (uint16_t r = 0x480; r <= 0x48E; ++r) voltageRegs_.push_back(r);
        batteryReg_ = 0x488;
        sources_ = {16, 2, 1, 3, 4, 5, 6};
        tempRegs_ = {{0x027, 0, -1, 0x621},    {0x073, 0x074, 7, 0x100}, {0x075, 0x076, 7, 0x200},
                     {0x077, 0x078, 7, 0x300}, {0x079, 0x07A, 7, 0x800}, {0x07B, 0x07C, 7, 0x900},
                     {0x150, 0x151, 7, 0x622}};
        alternates_ = {0, 0x491, 0x490, 0x492, 0x493, 0x494, 0x495};
        break;
    }
    // Cuts the six default duty registers to what the chip has: three on the 0xB470 and 0xC330,
    // five on the 0xC560.
    dutyRegs_.resize(std::min<size_t>(dutyRegs_.size(), static_cast<size_t>(duties)));
    Voltages.resize(voltageRegs_.size());
    Temperatures.resize(sources_.size());
    Fans.resize(fans);
    Controls.resize(dutyRegs_.size());
}

// Register 0x551 is reached as bank 5, register 0x51. The bank is selected anew each time, so no
// caller depends on the previous one.
uint8_t TMB_NCT677X::ReadReg(uint16_t reg) {
    WritePortByte(Address + 5, 0x4E);
    WritePortByte(Address + 6, static_cast<uint8_t>(reg >> 8));
    WritePortByte(Address + 5, static_cast<uint8_t>(reg & 0xFF));
    return ReadPortByte(Address + 6);
}

void TMB_NCT677X::Update() {
    LockedUpdate lock(Driver->Mutex, 10);
    if (!lock.Obtained() || !VendorOk) return;
    for (size_t i = 0; i < voltageRegs_.size(); ++i) {
        double v = ReadReg(voltageRegs_[i]) * 0.008;
        if (voltageRegs_[i] == batteryReg_ && !(ReadReg(batteryControl_) & 1)) v = 0;
        Voltages[i].Value = v > 0 ? v : 0;
    }

    const auto inRange = [](double t) { return (t > 125 || t < -55) ? 0.0 : t; };
    // Cleared first, because the values are assigned by source below and a temperature whose
    // source does not turn up would otherwise keep its old value.
    for (auto& t : Temperatures) t.Value = 0;
    uint32_t seen = 0;
    // Goes backwards so that the earlier rows are stored last and win. When registers 0x073 and
    // 0x150 both report source 2, the value of 0x073 remains.
    for (int r = static_cast<int>(tempRegs_.size()) - 1; r >= 0; --r) {
        const TempInput& in = tempRegs_[r];
        int v = ReadReg(in.valueReg) * 2;
        // A half-degree register with bit 0 counts as well as one with bit 7.
        if (in.halfBit >= 0) v |= (ReadReg(in.halfReg) >> in.halfBit) & 1;
        const double t = inRange(v / 2.0);
        const int source = ReadReg(in.sourceReg);
        for (size_t k = 0; k < sources_.size(); ++k)
            if (sources_[k] == source) Temperatures[k].Value = t;
        // The source byte can be as high as 255, and shifting a 32-bit value by 32 or more is
        // undefined.
        if (source < 32) seen |= 1u << source;
    }
    for (size_t k = 0; k < sources_.size() && k < alternates_.size(); ++k) {
        // The alternate is read only for a source that no input reported. A reported source whose
        // value was out of range stays 0.
        if (alternates_[k] == 0 || (sources_[k] < 32 && (seen & (1u << sources_[k])))) continue;
        Temperatures[k].Value = inRange(ReadReg(alternates_[k]));
    }

    for (size_t i = 0; i < Fans.size(); ++i) {
        const uint16_t r = static_cast<uint16_t>(fanBase_ + 2 * i);
        const int rpm = (ReadReg(r) << 8) | ReadReg(static_cast<uint16_t>(r + 1));
        // The registers hold the speed itself, high byte first: 0x04 and 0xB0 are 1200 rpm. Speeds
        // up to and including fanMinRpm_ count as standing still.
        Fans[i].Value = rpm > fanMinRpm_ ? rpm : 0;
    }
    // Scales 0 to 255 to percent: 255 gives 100 and 128 about 50.2.
    for (size_t i = 0; i < dutyRegs_.size(); ++i) Controls[i].Value = ReadReg(dutyRegs_[i]) / 2.55;
}

// --- TMB_IT87XX --------------------------------------------------------------------------------

TMB_IT87XX::TMB_IT87XX(int chipId, uint16_t address, uint16_t gpioAddress, uint8_t version)
    : TMainBord(chipId, address, version), GpioAddress(gpioAddress) {
    bool v1 = false, v2 = false;
    const uint8_t id = ReadReg(0x58, v1);
    const uint8_t config = ReadReg(0x00, v2);
    // Both reads must be confirmed, the id must be 0x90 and bit 4 of the configuration register
    // must be set. Otherwise the arrays stay empty, GpioCount stays 0 and Update does nothing.
    if (!v1 || !v2 || id != 0x90 || !(config & 0x10)) return;
    Accepted = true;
    Voltages.resize(9);
    Temperatures.resize(3);
    Fans.resize(chipId == 0x8705 ? 3 : 5);
    Controls.resize(3);
    switch (chipId) {
    case 0x8620: case 0x8628: case 0x8721: case 0x8728: case 0x8771: case 0x8772: gain_ = 0.012; break;
    default: gain_ = 0.016; break;
    }
    // The 0x8705 before version 3 and the 0x8712 before version 8 are read through 8-bit counters
    // with a divisor, the others through 16-bit ones.
    fan16_ = !((chipId == 0x8705 && version < 3) || (chipId == 0x8712 && version < 8));
    switch (chipId) {
    case 0x8712: case 0x8716: case 0x8718: case 0x8726: GpioCount = 5; break;
    case 0x8720: case 0x8721: GpioCount = 8; break;
    default: GpioCount = 0; break;
    }
}

// Reads the address port back after the data; a different number there means the value may belong
// to another register. The value is returned either way, so callers must look at valid, and Update
// then keeps the old reading.
uint8_t TMB_IT87XX::ReadReg(uint8_t reg, bool& valid) {
    WritePortByte(Address + 5, reg);
    const uint8_t value = ReadPortByte(Address + 6);
    DWORD back = 0;
    valid = Driver->ReadIoPortByte(Address + 5, back) && static_cast<uint8_t>(back & 0xFF) == reg;
    return value;
}

void TMB_IT87XX::Update() {
    LockedUpdate lock(Driver->Mutex, 100);
    if (!lock.Obtained() || !Accepted) return;
    bool valid = false;
    for (size_t i = 0; i < Voltages.size(); ++i) {
        const uint8_t raw = ReadReg(static_cast<uint8_t>(0x20 + i), valid);
        if (!valid) continue;
        const double v = raw * gain_;
        Voltages[i].Value = v > 0 ? v : 0;
    }
    for (size_t i = 0; i < Temperatures.size(); ++i) {
        const uint8_t raw = ReadReg(static_cast<uint8_t>(0x29 + i), valid);
        if (!valid) continue;
        Temperatures[i].Value = (raw >= 1 && raw <= 126) ? raw : 0;
    }
    static const uint8_t kLow[5] = {0x0D, 0x0E, 0x0F, 0x80, 0x82}, kHigh[5] = {0x18, 0x19, 0x1A, 0x81, 0x83};
    for (size_t i = 0; i < Fans.size(); ++i) {
        if (fan16_) {
            bool v1 = false, v2 = false;
            // Each half has its own flag, since one bad half spoils the count. A count of 600
            // gives 1350000 / 1200 = 1125 rpm; below 64 or at 0xFFFF the speed is 0.
            const int count = ReadReg(kLow[i], v1) | (ReadReg(kHigh[i], v2) << 8);
            if (!v1 || !v2) continue;
            Fans[i].Value = (count >= 64 && count < 0xFFFF) ? 1350000.0 / (count * 2) : 0;
        } else {
            const int count = ReadReg(kLow[i], valid);
            if (!valid) continue;
            int divisor = 2;
            // Fans 0 and 1 have a 3-bit exponent each in register 0x0B; the others use a fixed
            // divisor of 2. The value 0x11 gives divisor 2 for fan 0 and 4 for fan 1, so a count
            // of 150 on fan 1 is 2250 rpm.
            if (i < 2) {
                bool dv = false;
                const uint8_t d = ReadReg(0x0B, dv);
                if (!dv) continue;
                divisor = 1 << ((d >> (3 * i)) & 7);
            }
            Fans[i].Value = (count != 0 && count != 255) ? 1350000.0 / (count * divisor) : 0;
        }
    }
    for (size_t i = 0; i < Controls.size(); ++i) {
        const uint8_t raw = ReadReg(static_cast<uint8_t>(0x15 + i), valid);
        if (!valid) continue;
        // The low seven bits are the duty, so 0x40 gives 50 percent; with bit 7 set 0 is reported.
        Controls[i].Value = (raw & 0x80) ? 0 : std::round((raw & 0x7F) * 100.0 / 127.0);
    }
}

uint8_t TMB_IT87XX::GpioRead(int index) {
    // The bound keeps the access inside the chip's GPIO bytes; with GpioCount 0 every index is
    // turned away.
    if (index < 0 || index >= GpioCount) return 0;
    return ReadPortByte(static_cast<uint16_t>(GpioAddress + index));
}

void TMB_IT87XX::GpioWrite(int index, uint8_t value) {
    if (index < 0 || index >= GpioCount) return;
    WritePortByte(static_cast<uint16_t>(GpioAddress + index), value);
}

// --- TMB_F718XX --------------------------------------------------------------------------------

TMB_F718XX::TMB_F718XX(int chipId, uint16_t address, uint8_t revision) : TMainBord(chipId, address, revision) {
    // No port is touched here and there is no acceptance flag, because ProbeWinbond has already
    // matched the vendor id.
    Voltages.resize(chipId == 0x0507 ? 3 : 9);
    Temperatures.resize(chipId == 0x0901 ? 2 : 3);
    Fans.resize((chipId == 0x0541 || chipId == 0x0507) ? 4 : 3);
}

uint8_t TMB_F718XX::ReadReg(uint8_t reg) {
    WritePortByte(Address + 5, reg);
    return ReadPortByte(Address + 6);
}

void TMB_F718XX::Update() {
    LockedUpdate lock(Driver->Mutex, 100);
    if (!lock.Obtained()) return;
    for (size_t i = 0; i < Voltages.size(); ++i)
        Voltages[i].Value = (ChipId == 0x0901 && i == 6) ? 0 : ReadReg(static_cast<uint8_t>(0x20 + i)) * 0.008;
    if (ChipId == 0x0507) {
        const int mode = ReadReg(0x69) & 3;
        for (size_t i = 0; i < Temperatures.size(); ++i) {
            const uint8_t high = ReadReg(static_cast<uint8_t>(0x70 + 2 * i));
            const uint8_t low = ReadReg(static_cast<uint8_t>(0x71 + 2 * i));
            // These two high bytes are treated as markers for no measurement, not as temperatures.
            if (high == 0xBB || high == 0xCC) {
                Temperatures[i].Value = 0;
                continue;
            }
            uint32_t bits = 0;
            if (mode == 2) bits = (high & 0x80u) << 8;
            else if (mode == 3) bits = (low & 1u) << 15;
            // Builds the temperature in 1/128 degree: high 0x2D and low 0x80 give 5760 + 64 =
            // 5824, which is 45.5. Only the top three bits of the low byte count, down to an
            // eighth of a degree.
            bits |= static_cast<uint32_t>(high) << 7;
            bits |= (low & 0xE0u) >> 1;
            Temperatures[i].Value = (bits & 0xFFF0) / 128.0;
        }
    } else {
        for (size_t i = 0; i < Temperatures.size(); ++i) {
            const uint8_t raw = ReadReg(static_cast<uint8_t>(0x72 + 2 * i));
            Temperatures[i].Value = (raw >= 1 && raw <= 126) ? raw : 0;
        }
    }
    static const uint8_t kFanRegs[4] = {0xA0, 0xB0, 0xC0, 0xD0};
    for (size_t i = 0; i < Fans.size() && i < 4; ++i) {
        const int count = (ReadReg(kFanRegs[i]) << 8) | ReadReg(static_cast<uint8_t>(kFanRegs[i] + 1));
        // The bytes 0x03 and 0xE8 form a count of 1000, which is 1500 rpm. A count of 0 would
        // divide by zero, and from 0xFFF up it is no reading.
        Fans[i].Value = (count > 0 && count < 0xFFF) ? 1500000.0 / count : 0;
    }
}

// --- Detection ---------------------------------------------------------------------------------

std::unique_ptr<TMainBord> DetectMainBoard() {
    std::unique_ptr<TMainBord> board;
    {
        // This client serves the probing only and is closed at the end of the block; the board
        // found has a client of its own.
        TVuskHdDrv drv;
        const bool locked = VuskHdDrv::WaitForMutex(drv.Mutex, 1000);
        if (locked) {
            // The first match ends the search, so at most one chip is used even when both ports
            // would answer.
            for (const uint16_t port : {0x2E, 0x4E}) {
                board = ProbeWinbond(drv, port);
                if (!board) board = ProbeIte(drv, port);
                if (board) break;
            }
            ReleaseMutex(drv.Mutex);
        }
    }
    if (board) {
        // Comes after construction because the names go into arrays that the reader's constructor
        // has sized.
        BoardSensorNames::ApplyBoardSensorNames(*board);
        return board;
    }
    // Also reached when the lock was not obtained within a second, so callers get a board object
    // in either case.
    return std::make_unique<TGeneralBoard>();
}

}  // namespace MainBoard
