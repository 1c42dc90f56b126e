// The mainboard's Super I/O hardware-monitor chip: found through the configuration ports, read by
// one reader per chip family (voltages, temperatures, fan speeds, fan duty cycles), and the board's
// maker and model from WMI, which choose the sensor names (BoardSensorNames).
//
// Every port sequence runs under the system-wide sensor-chip lock of the access-driver client, so
// the tray program and the main program never interleave their register selections. No driver,
// no chip, a failed vendor test or a busy lock all end in empty or unchanged readings; 0 means no
// reading.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/VuskHdDrv.h"

namespace MainBoard {

struct TSensor {
    std::wstring Name;  // empty until the board's names are applied
    double Value = 0;   // 0: no reading
};
using TSenorArray = std::vector<TSensor>;

// What the readers take from WMI's first Win32_BaseBoard object.
struct TBoardWmi {
    std::wstring Manufacturer, Product, SerialNumber, Version;
};
// Seam for tests: the WMI read (true when an object was found; object may be handed back, one
// reference for the caller). An empty function restores the real one.
using BoardWmiFunction = std::function<bool(TBoardWmi& data, IDispatch*& object)>;
void SetBoardWmiFunction(BoardWmiFunction fn);

inline constexpr int kUnknownMaker = 21;
inline constexpr int kUnknownModel = 58;

class TMainBord {
public:
    TMainBord(int chipId, uint16_t address, uint8_t revision);
    virtual ~TMainBord();
    TMainBord(const TMainBord&) = delete;
    TMainBord& operator=(const TMainBord&) = delete;

    virtual void Update() = 0;
    virtual uint8_t GpioRead(int index) { (void)index; return 0; }
    virtual void GpioWrite(int index, uint8_t value) { (void)index; (void)value; }

    // Names one entry when 0 <= index < length.
    static void SetSensorName(TSenorArray& sensors, int index, const std::wstring& name);
    bool HasTemperature() const { return !Temperatures.empty() && Temperatures[0].Value > 0; }
    void ReadBoardInfo();

    std::unique_ptr<VuskHdDrv::TVuskHdDrv> Driver;
    uint8_t Revision = 0;
    uint16_t Address = 0;
    int Maker = kUnknownMaker;
    int Model = kUnknownModel;
    int ChipId = 0;
    TSenorArray Voltages, Temperatures, Fans, Controls;
    IDispatch* BoardObject = nullptr;
    std::wstring Manufacturer, Product, SerialNumber, Version;

protected:
    // Holds the sensor-chip lock for one refresh; Obtained() is false when it was busy.
    class LockedUpdate {
    public:
        LockedUpdate(HANDLE mutex, DWORD timeoutMs) : mutex_(mutex), ok_(VuskHdDrv::WaitForMutex(mutex, timeoutMs)) {}
        ~LockedUpdate() {
            if (ok_) ReleaseMutex(mutex_);
        }
        bool Obtained() const { return ok_; }
    private:
        HANDLE mutex_;
        bool ok_;
    };
    uint8_t ReadPortByte(uint16_t port);
    void WritePortByte(uint16_t port, uint8_t value);
};

// No chip: no readings, nothing to refresh.
class TGeneralBoard : public TMainBord {
public:
    TGeneralBoard() : TMainBord(0, 0, 0) {}
    void Update() override {}
};

// Winbond chips (banked registers, adaptive fan divisors).
class TMB_W836XX : public TMainBord {
public:
    TMB_W836XX(int chipId, uint16_t address, uint8_t revision);
    void Update() override;
    uint8_t ReadBanked(uint8_t bank, uint8_t reg);
    void WriteBanked(uint8_t bank, uint8_t reg, uint8_t value);
    bool VendorOk = false;
private:
    bool peci_[3] = {};
    std::vector<std::pair<uint8_t, uint8_t>> voltageRegs_;  // (bank, register)
    double gain_ = 0.008;
};

// Nuvoton chips (16-bit register numbers: high byte = bank; temperature sources).
class TMB_NCT677X : public TMainBord {
public:
    TMB_NCT677X(int chipId, uint16_t address, uint8_t revision);
    void Update() override;
    uint8_t ReadReg(uint16_t reg);
    bool VendorOk = false;
private:
    struct TempInput {
        uint16_t valueReg, halfReg;
        int halfBit;  // -1: no half-degree register
        uint16_t sourceReg;
    };
    std::vector<TempInput> tempRegs_;
    std::vector<uint16_t> alternates_;  // per temperature input, 0 = none
    std::vector<int> sources_;          // source code per temperature input
    std::vector<uint16_t> voltageRegs_, dutyRegs_;
    uint16_t batteryReg_ = 0, batteryControl_ = 0, fanBase_ = 0;
    int fanMinRpm_ = 0;
};

// ITE chips (validated reads, 8- or 16-bit fan counters, GPIO bytes).
class TMB_IT87XX : public TMainBord {
public:
    TMB_IT87XX(int chipId, uint16_t address, uint16_t gpioAddress, uint8_t version);
    void Update() override;
    uint8_t GpioRead(int index) override;
    void GpioWrite(int index, uint8_t value) override;
    // The register's value; valid is false when the address port did not read the register back.
    uint8_t ReadReg(uint8_t reg, bool& valid);
    bool Accepted = false;
    uint16_t GpioAddress = 0;
    int GpioCount = 0;
private:
    double gain_ = 0.016;
    bool fan16_ = true;
};

// Fintek chips (plain registers, 12-bit fan counts).
class TMB_F718XX : public TMainBord {
public:
    TMB_F718XX(int chipId, uint16_t address, uint8_t revision);
    void Update() override;
    uint8_t ReadReg(uint8_t reg);
};

// Probes the configuration ports under the sensor-chip lock, creates the reader of the first chip
// found and names its sensors; a TGeneralBoard when there is none. The caller owns the result.
std::unique_ptr<TMainBord> DetectMainBoard();

// The chip id and family of a Winbond, Nuvoton or Fintek id byte and revision; 0 when unknown.
enum class ChipFamily { None, W836XX, NCT677X, IT87XX, F718XX };
struct TChipMatch {
    int ChipId = 0;
    ChipFamily Family = ChipFamily::None;
    uint8_t Ldn = 0;
};
TChipMatch LookupChip(uint8_t idByte, uint8_t revision);
bool IsIteChip(uint16_t idWord);
// The monitor base address as read from the configuration registers, after the low-bits repair;
// 0 when it is refused.
uint16_t CheckedBaseAddress(uint16_t address);

}  // namespace MainBoard
