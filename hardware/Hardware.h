// The hardware aggregate: every hardware reader in one object (network, sound, graphics and disk
// lists, the processor reader, the mainboard sensor reader, the SMBIOS tables). It refreshes the live
// sensors on request or from its own update thread and keeps a snapshot of the readings under a
// lock, so the pages read consistent values on the main thread while the update thread measures.
//
// The update thread never outlives the object: StopUpdate and the destructor end it and wait for
// it (pumping sent messages meanwhile, since the thread may be sending its notice to a window of
// the waiting thread) before anything it reads is freed.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "hardware/CpuInfo.h"
#include "hardware/DiskInfo.h"
#include "hardware/GraphicsInfo.h"
#include "hardware/MainBoard.h"
#include "hardware/NetworkInfo.h"
#include "hardware/SmBios.h"

namespace Hardware {

using MainBoard::TSenorArray;

// Sensor kinds of GetSensorValue.
inline constexpr int kSensorGpuLoad = 4;
inline constexpr int kSensorDiskTemperature = 8;
inline constexpr int kSensorBoard = 16;  // index 0 voltages, 1 temperatures, 2 fans
inline constexpr int kSensorCpuTemperature = 32;  // index 0 the average, i core i
inline constexpr int kSensorGpuTemperature = 64;

// Refresh flags.
inline constexpr int kRefreshAll = 0;
inline constexpr int kRefreshGraphicsOld = 4;
inline constexpr int kRefreshDisks = 8;
inline constexpr int kRefreshBoard = 0x10;
inline constexpr int kRefreshCpu = 0x20;
inline constexpr int kRefreshGraphics = 0x40;

struct TGpuReading {
    double Load = 0;
    double Temperature = 0;
};

class THardware {
public:
    THardware();
    ~THardware();
    THardware(const THardware&) = delete;
    THardware& operator=(const THardware&) = delete;

    // Re-reads the chosen sensors (0: all), then takes a new snapshot.
    void Refresh(int flags);
    // One reading out of the snapshot; Value is left as it was for another kind or an index
    // outside the array. True when a value was copied.
    bool GetSensorValue(int kind, int index, double& value) const;
    // Kind 16: a copy of the board's voltages (0), temperatures (1) or fans (2), names included.
    bool GetSensorValue(int kind, int index, TSenorArray& value) const;

    // Starts the update thread: refresh, notify Window (message 3122, wParam this object) and
    // wait Interval ms, until stopped; Interval 0 refreshes once. Does nothing while one runs.
    void StartUpdate(DWORD interval, HWND window, LPARAM param);
    // Ends the update thread and waits for it; sent messages are handled while waiting.
    void StopUpdate();
    bool IsUpdating() const;

    // After the reader lists were changed in place (emulated hardware of the tests and benchmarks):
    // sizes the snapshot to the lists again and takes it.
    void ListsChanged();

    std::unique_ptr<SmBios::TSmBios> SmBios;
    std::unique_ptr<NetworkInfo::TNetList> Network;
    std::unique_ptr<NetworkInfo::TSoundList> Sound;
    std::unique_ptr<GraphicsInfo::TGraphicsList> Graphics;
    std::unique_ptr<CpuInfo::TCpuInfo> Cpu;
    std::unique_ptr<MainBoard::TMainBord> Board;
    std::unique_ptr<DiskInfo::TDiskList> Disks;

private:
    static DWORD WINAPI ThreadProc(void* self);
    void Execute();
    void TakeSnapshot();

    mutable std::mutex lock_;  // the snapshot
    std::mutex refreshLock_;
    std::vector<double> diskTemperatures_, cpuTemperatures_;
    std::vector<TGpuReading> gpuReadings_;
    TSenorArray boardVoltages_, boardTemperatures_, boardFans_;

    HANDLE thread_ = nullptr;
    HANDLE wake_ = nullptr;  // set to end the thread's pause early
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    DWORD interval_ = 0;
    HWND window_ = nullptr;
};

// Seam for tests: makes the processor reader in place of CreateCpuInfo; an empty function restores
// CreateCpuInfo.
using CpuFactory = std::function<std::unique_ptr<CpuInfo::TCpuInfo>()>;
void SetCpuFactory(CpuFactory factory);

// The process-wide instance: created once (a second call does nothing); with startUpdating it is
// refreshed once and its update thread started (1000 ms, no window).
THardware* CreateHardware(bool startUpdating);
// The process-wide instance, or nullptr before CreateHardware.
THardware* HardwareInstance();
// Frees the process-wide instance (its thread joined first).
void FreeHardware();

// Waits for a thread handle to end while handling the messages sent to the calling thread.
void WaitPumpingSentMessages(HANDLE thread);

}  // namespace Hardware
