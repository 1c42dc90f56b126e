// The graphics adapters: AMD cards through the vendor's ADL library, NVIDIA cards through NVAPI,
// the other adapters through DXGI, and the WMI video controllers when none of them gave a card.
// The vendor libraries are loaded from the system folder only; a missing library, function or
// failed call leaves the readings at 0.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GraphicsInfo {

struct TDisplay {
    std::wstring DeviceName, MonitorMaker;
    int32_t Width = 0, Height = 0, ColourDepth = 0, DisplayType = 0, OutputType = 0, RefreshRate = 0;
};

class TDisplayList {
public:
    TDisplay* GetDisplay(int index) const { return items_[static_cast<size_t>(index)].get(); }
    int Count() const { return static_cast<int>(items_.size()); }
    void Clear() { items_.clear(); }
    TDisplay* Add() {
        items_.push_back(std::make_unique<TDisplay>());
        return items_.back().get();
    }
private:
    std::vector<std::unique_ptr<TDisplay>> items_;
};

// The vendor calls in use. Every entry may be null (a function the library lacks): a call through
// it answers -1.
struct TAdlApi {
    using AdapterCount = int(WINAPI*)(int* count);
    using AdapterInfo = int(WINAPI*)(void* records, int size);
    using AdapterId = int(WINAPI*)(int adapterIndex, int* id);
    using Activity = int(WINAPI*)(int adapterIndex, void* activity);
    using Temperature = int(WINAPI*)(int adapterIndex, int sensor, void* temperature);
    using FanSpeed = int(WINAPI*)(int adapterIndex, int fan, void* speed);
    using MemoryInfo = int(WINAPI*)(int adapterIndex, void* info);
    // The lists come back in memory from the allocation callback (zero-filled malloc); the caller
    // frees them with free.
    using DisplayInfo = int(WINAPI*)(int adapterIndex, int* count, void** records, int forceDetect);
    using DisplayMaps = int(WINAPI*)(int adapterIndex, int* mapCount, void** maps, int* targetCount, void** targets,
                                     int options);
    AdapterCount NumberOfAdapters = nullptr;
    AdapterInfo AdapterInfoGet = nullptr;
    AdapterId AdapterIdGet = nullptr;
    Activity CurrentActivity = nullptr;
    Temperature TemperatureGet = nullptr;
    FanSpeed FanSpeedGet = nullptr;
    MemoryInfo MemoryInfoGet = nullptr;
    DisplayInfo DisplayInfoGet = nullptr;
    DisplayMaps DisplayMapConfigGet = nullptr;
};

struct TNvApi {
    using EnumGpus = int(__cdecl*)(void** handles, uint32_t* count);
    using EnumDisplay = int(__cdecl*)(uint32_t index, void** display);
    using GpusFromDisplay = int(__cdecl*)(void* display, void** handles, uint32_t* count);
    using FullName = int(__cdecl*)(void* gpu, char* name);
    using ByHandle = int(__cdecl*)(void* handle, void* answer);  // memory info, clocks, P-states, usages
    using Thermal = int(__cdecl*)(void* gpu, int sensor, void* answer);
    using DisplayIds = int(__cdecl*)(void* gpu, void* ids, uint32_t* count, uint32_t flags);
    using DisplayMode = int(__cdecl*)(uint32_t displayId, void* answer);
    EnumGpus EnumPhysicalGPUs = nullptr;
    EnumDisplay EnumNvidiaDisplayHandle = nullptr;
    GpusFromDisplay GetPhysicalGPUsFromDisplay = nullptr;
    FullName GetFullName = nullptr;
    ByHandle GetMemoryInfo = nullptr;
    ByHandle GetAllClocks = nullptr;
    ByHandle GetPStates = nullptr;
    ByHandle GetUsages = nullptr;
    Thermal GetThermalSettings = nullptr;
    DisplayIds GetConnectedDisplayIds = nullptr;
    DisplayMode GetDisplayMode = nullptr;
};

// The bound libraries (nullptr when the library is not in the system folder or did not start).
const TAdlApi* AdlApi();
const TNvApi* NvApi();
// Replace the vendor calls for tests; nullptr restores the libraries' own.
void SetAdlApi(const TAdlApi* api);
void SetNvApi(const TNvApi* api);

class TGraphicsCard {
public:
    TGraphicsCard();
    virtual ~TGraphicsCard() = default;
    TGraphicsCard(const TGraphicsCard&) = delete;
    TGraphicsCard& operator=(const TGraphicsCard&) = delete;

    // Runs Refresh and reads the WMI facts of the card's name; the list calls it once per card.
    void Setup();
    virtual bool Refresh() { return false; }
    virtual double GetLoad() { return 0; }
    virtual double GetTemperature() { return 0; }
    virtual void Update() {}

    std::wstring DacType, Name;
    uint64_t MemorySize = 0;
    int FanSpeed = 0, MemoryClock = 0, CoreClock = 0;
    std::wstring MemoryType;
    TDisplayList Displays;
    std::wstring Description, VideoProcessor;
};

class TATIGraphics : public TGraphicsCard {
public:
    explicit TATIGraphics(int adapterIndex) : AdapterIndex(adapterIndex) {}
    bool Refresh() override;
    double GetLoad() override;
    double GetTemperature() override;
    int AdapterIndex = -1;
private:
    void ReadDisplays(const TAdlApi& adl);
};

class TNvidiaGraphics : public TGraphicsCard {
public:
    TNvidiaGraphics(void* display, void* gpu) : DisplayHandle(display), GpuHandle(gpu) {}
    bool Refresh() override;
    double GetLoad() override;
    double GetTemperature() override;
    void* DisplayHandle = nullptr;
    void* GpuHandle = nullptr;
};

class TIntelGraphics : public TGraphicsCard {};
class TDirectXGraphics : public TGraphicsCard {};
class TUnknowGraphics : public TGraphicsCard {};

class TGraphicsList {
public:
    TGraphicsCard* GetCard(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    bool HasTemperature() const { return !items_.empty() && items_[0]->GetTemperature() > 0; }
    TGraphicsCard* Add(std::unique_ptr<TGraphicsCard> card);
private:
    std::vector<std::unique_ptr<TGraphicsCard>> items_;
};

std::unique_ptr<TGraphicsList> CreateGraphicsList();
// The WMI memory-type text of a VideoMemoryType value.
std::wstring MemoryTypeText(int64_t videoMemoryType);
// Loads a library from the system folder only; nullptr when it is not there.
HMODULE LoadSystemLibrary(const wchar_t* name);

}  // namespace GraphicsInfo
