/*
 * Builds the list of graphics cards and reads their clocks, memory, displays, load and
 * temperature. CreateGraphicsList runs one finder per source; a finder makes card objects, hands
 * them to the list, which owns them, and calls Setup on them. Setup lets the card's Refresh ask
 * the vendor library first, then adds WMI facts looked up by the card's name. Vendor calls go
 * through tables of function pointers, bound once per process or replaced by an override under
 * g_lock. Vendor structures are plain byte buffers here, with their fields at fixed offsets.
 */
#include "hardware/GraphicsInfo.h"

#include <dxgi.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "hardware/WMI.h"

namespace GraphicsInfo {

namespace {

// Guards the two override pointers only; the library bindings rely on their own once_flag.
std::mutex g_lock;
const TAdlApi* g_adlOverride = nullptr;
const TNvApi* g_nvOverride = nullptr;

// A name the library does not export gives a null pointer of type F, which callers must test
// before the call.
template <class F>
F Proc(HMODULE lib, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

// ADL allocates its returned lists through this callback, and ReadDisplays releases them with
// free, so the memory has to come from the malloc family. A negative size would turn into a huge
// size_t, hence the test.
void* WINAPI AdlAlloc(int size) { return size > 0 ? calloc(1, static_cast<size_t>(size)) : nullptr; }

// Tries the binding once per process. A failed attempt is remembered too: later calls return
// nullptr without loading anything again.
const TAdlApi* BindAdl() {
    static TAdlApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE lib = LoadSystemLibrary(L"atiadlxx.dll");
        if (!lib) lib = LoadSystemLibrary(L"atiadlxy.dll");
        if (!lib) return;
        using Create = int(WINAPI*)(void*(WINAPI*)(int), int);
        auto create = Proc<Create>(lib, "ADL_Main_Control_Create");
        // The other ADL functions need a successful Create call first, so nothing is bound when it
        // fails.
        if (!create || create(AdlAlloc, 1) != 0) return;
        api.NumberOfAdapters = Proc<TAdlApi::AdapterCount>(lib, "ADL_Adapter_NumberOfAdapters_Get");
        api.AdapterInfoGet = Proc<TAdlApi::AdapterInfo>(lib, "ADL_Adapter_AdapterInfo_Get");
        api.AdapterIdGet = Proc<TAdlApi::AdapterId>(lib, "ADL_Adapter_ID_Get");
        api.CurrentActivity = Proc<TAdlApi::Activity>(lib, "ADL_Overdrive5_CurrentActivity_Get");
        api.TemperatureGet = Proc<TAdlApi::Temperature>(lib, "ADL_Overdrive5_Temperature_Get");
        api.FanSpeedGet = Proc<TAdlApi::FanSpeed>(lib, "ADL_Overdrive5_FanSpeed_Get");
        api.MemoryInfoGet = Proc<TAdlApi::MemoryInfo>(lib, "ADL_Adapter_MemoryInfo_Get");
        api.DisplayInfoGet = Proc<TAdlApi::DisplayInfo>(lib, "ADL_Display_DisplayInfo_Get");
        api.DisplayMapConfigGet = Proc<TAdlApi::DisplayMaps>(lib, "ADL_Display_DisplayMapConfig_Get");
        // Set even if some lookups gave null, so a non-null table does not mean that its entries
        // can be called; users test each entry.
        ok = true;
    });
    return ok ? &api : nullptr;
}

// NVAPI exports a single lookup function that turns a numeric id into a function pointer. As with
// BindAdl, the outcome of the first attempt is kept, and single entries may be null in a bound
// table.
const TNvApi* BindNv() {
    static TNvApi api;
    static bool ok = false;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE lib = LoadSystemLibrary(L"nvapi.dll");
        if (!lib) return;
        using Query = void*(__cdecl*)(uint32_t);
        auto query = Proc<Query>(lib, "nvapi_QueryInterface");
        if (!query) return;
        using Init = int(__cdecl*)();
        auto init = reinterpret_cast<Init>(query(0x0150E828));
        // The init function has to answer 0 before the other calls are of use.
        if (!init || init() != 0) return;
        api.GetThermalSettings = reinterpret_cast<TNvApi::Thermal>(query(0xE3640A56));
        api.GetFullName = reinterpret_cast<TNvApi::FullName>(query(0xCEEE8E9F));
        api.EnumNvidiaDisplayHandle = reinterpret_cast<TNvApi::EnumDisplay>(query(0x9ABDD40D));
        api.GetPhysicalGPUsFromDisplay = reinterpret_cast<TNvApi::GpusFromDisplay>(query(0x34EF9506));
        api.EnumPhysicalGPUs = reinterpret_cast<TNvApi::EnumGpus>(query(0xE5AC921F));
        api.GetAllClocks = reinterpret_cast<TNvApi::ByHandle>(query(0x1BD69F49));
        api.GetPStates = reinterpret_cast<TNvApi::ByHandle>(query(0x60DED2ED));
        api.GetUsages = reinterpret_cast<TNvApi::ByHandle>(query(0x189A1FDF));
        api.GetMemoryInfo = reinterpret_cast<TNvApi::ByHandle>(query(0x774AA982));
        api.GetConnectedDisplayIds = reinterpret_cast<TNvApi::DisplayIds>(query(0x0078DBA2));
        api.GetDisplayMode = reinterpret_cast<TNvApi::DisplayMode>(query(0xD2277E3A));
        ok = true;
    });
    return ok ? &api : nullptr;
}

// Copying the bytes avoids the alignment and aliasing rules that a pointer cast into a byte buffer
// would break.
int32_t I32(const BYTE* p) {
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
void Put32(BYTE* p, uint32_t v) { memcpy(p, &v, 4); }

// Widens byte by byte without a code page, stopping at the terminator or after max bytes, so a
// field filled to its end is still bounded. The unsigned cast keeps byte 0xE9 as 0x00E9; a signed
// char would widen to 0xFFE9.
std::wstring Ansi(const char* s, size_t max) {
    std::wstring w;
    for (size_t i = 0; i < max && s[i]; ++i) w.push_back(static_cast<unsigned char>(s[i]));
    return w;
}

void AddAdlCards(TGraphicsList& list) {
    const TAdlApi* adl = AdlApi();
    if (!adl || !adl->NumberOfAdapters || !adl->AdapterInfoGet) return;
    int count = 0;
    // The upper limit bounds the buffer below: 256 records of 1572 bytes are 402,432 bytes.
    if (adl->NumberOfAdapters(&count) != 0 || count <= 0 || count > 256) return;
    constexpr size_t kRecord = 1572;
    std::vector<BYTE> records(kRecord * static_cast<size_t>(count), 0);
    // Each record starts with its own size, filled in before the call.
    for (int i = 0; i < count; ++i) Put32(&records[i * kRecord], static_cast<uint32_t>(kRecord));
    if (adl->AdapterInfoGet(records.data(), static_cast<int>(records.size())) != 0) return;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        const BYTE* r = &records[i * kRecord];
        const int index = I32(r + 4);
        int id = 0;
        // Several records in a row can carry the same adapter id; the first becomes a card and the
        // repeats are skipped. Ids 0, 7, 7, 9 give two cards, from the second and fourth records.
        // Without AdapterIdGet no card is added at all.
        if (!adl->AdapterIdGet || adl->AdapterIdGet(index, &id) != 0 || id == 0 || id == previous) continue;
        previous = id;
        auto card = std::make_unique<TATIGraphics>(index);
        card->Name = Ansi(reinterpret_cast<const char*>(r + 280), 256);
        // The name is set before Setup because Setup searches WMI by it and the ADL refresh does
        // not supply one.
        list.Add(std::move(card))->Setup();
    }
}

void AddNvidiaCards(TGraphicsList& list) {
    const TNvApi* nv = NvApi();
    if (!nv || !nv->EnumPhysicalGPUs) return;
    // The call receives no capacity, so the array has a fixed 64 slots and the count is clipped to
    // that before it sizes anything.
    void* gpus[64] = {};
    uint32_t count = 0;
    if (nv->EnumPhysicalGPUs(gpus, &count) != 0) return;
    if (count > 64) count = 64;
    // One display handle per GPU, found by asking each display which GPUs drive it. With several
    // displays on a GPU the last one found stays; a GPU without a display keeps nullptr, and its
    // Refresh then skips the memory size.
    std::vector<void*> displays(count, nullptr);
    if (nv->EnumNvidiaDisplayHandle && nv->GetPhysicalGPUsFromDisplay) {
        for (uint32_t d = 0; d < 64; ++d) {
            void* display = nullptr;
            if (nv->EnumNvidiaDisplayHandle(d, &display) != 0) break;
            void* on[64] = {};
            uint32_t n = 0;
            if (nv->GetPhysicalGPUsFromDisplay(display, on, &n) != 0) continue;
            for (uint32_t k = 0; k < n && k < 64; ++k)
                for (uint32_t g = 0; g < count; ++g)
                    if (gpus[g] == on[k]) displays[g] = display;
        }
    }
    for (uint32_t g = 0; g < count; ++g) list.Add(std::make_unique<TNvidiaGraphics>(displays[g], gpus[g]))->Setup();
}

const GUID kIidFactory1 = {0x770AAE78, 0xF26F, 0x4DBA, {0xA8, 0x29, 0x25, 0x3C, 0x83, 0xD1, 0xB3, 0x87}};

void AddDxgiAdapters(TGraphicsList& list) {
    using Create = HRESULT(WINAPI*)(REFIID, void**);
    // Looked up on the first call only; a missing library or export leaves it null for the rest of
    // the process.
    static Create create = [] {
        HMODULE lib = LoadSystemLibrary(L"dxgi.dll");
        return lib ? Proc<Create>(lib, "CreateDXGIFactory1") : nullptr;
    }();
    if (!create) return;
    IDXGIFactory1* factory = nullptr;
    if (FAILED(create(kIidFactory1, reinterpret_cast<void**>(&factory))) || !factory) return;
    // The index runs until EnumAdapters fails, which is how DXGI reports the end of the list.
    for (UINT i = 0;; ++i) {
        IDXGIAdapter* adapter = nullptr;
        if (FAILED(factory->EnumAdapters(i, &adapter)) || !adapter) break;
        DXGI_ADAPTER_DESC desc{};
        if (SUCCEEDED(adapter->GetDesc(&desc))) {
            wchar_t line[128];
            swprintf(line, 128, L"VendorId: %u; DeviceId:%u; SubSysId:%u", desc.VendorId, desc.DeviceId, desc.SubSysId);
            OutputDebugStringW(line);
            std::unique_ptr<TGraphicsCard> card;
            // The first group of vendor ids gets no card here, whether or not a vendor library has
            // already supplied one. If that leaves the list empty, CreateGraphicsList turns to
            // WMI.
            switch (desc.VendorId) {
            case 0x1002: case 0x1022: case 0x10DE: case 0x1414: break;
            case 0x163C: case 0x8086: case 0x8087: card = std::make_unique<TIntelGraphics>(); break;
            default: card = std::make_unique<TDirectXGraphics>(); break;
            }
            if (card) {
                card->Name.assign(desc.Description, wcsnlen(desc.Description, 128));
                // Widening before the addition matters in a 32-bit build, where 3 GB + 2 GB would
                // wrap in size_t. A nonzero sum also stops Setup from taking AdapterRAM instead.
                card->MemorySize = static_cast<uint64_t>(desc.DedicatedVideoMemory) + desc.SharedSystemMemory;
                for (UINT o = 0;; ++o) {
                    IDXGIOutput* output = nullptr;
                    if (FAILED(adapter->EnumOutputs(o, &output)) || !output) break;
                    DXGI_OUTPUT_DESC od{};
                    if (SUCCEEDED(output->GetDesc(&od))) {
                        TDisplay* d = card->Displays.Add();
                        d->DeviceName.assign(od.DeviceName, wcsnlen(od.DeviceName, 32));
                        // Sizes come from the edges, as the origin need not be 0: a monitor left
                        // of the primary one with left -1920 and right 0 is 1920 wide.
                        d->Width = od.DesktopCoordinates.right - od.DesktopCoordinates.left;
                        d->Height = od.DesktopCoordinates.bottom - od.DesktopCoordinates.top;
                    }
                    output->Release();
                }
                list.Add(std::move(card))->Setup();
            }
        }
        adapter->Release();
    }
    factory->Release();
}

// Makes one card per video controller row that has a text Name. Their Refresh is the base class
// one, so Setup contributes only the WMI facts.
void AddWmiControllers(TGraphicsList& list) {
    IEnumVARIANT* rows = WMI::WmiQuery(L"SELECT Name From Win32_VideoController");
    if (!rows) return;
    while (IDispatch* o = WMI::NextObject(rows)) {
        VARIANT v;
        VariantInit(&v);
        const bool ok = WMI::GetProperty(o, L"Name", v) && v.vt == VT_BSTR;
        // The text is copied before VariantClear, which frees the BSTR.
        std::wstring name = ok ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
        VariantClear(&v);
        o->Release();
        if (!ok) continue;
        auto card = std::make_unique<TUnknowGraphics>();
        card->Name = name;
        list.Add(std::move(card))->Setup();
    }
    rows->Release();
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The lock is dropped before BindAdl, so a slow first library load does not block other users of
// the overrides. An override wins over the library, even one that is already bound.
const TAdlApi* AdlApi() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_adlOverride) return g_adlOverride;
    }
    return BindAdl();
}

const TNvApi* NvApi() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_nvOverride) return g_nvOverride;
    }
    return BindNv();
}

// Keeps the pointer, not a copy: the table must stay alive until it is replaced and no call still
// uses it.
void SetAdlApi(const TAdlApi* api) {
    std::lock_guard<std::mutex> g(g_lock);
    g_adlOverride = api;
}

void SetNvApi(const TNvApi* api) {
    std::lock_guard<std::mutex> g(g_lock);
    g_nvOverride = api;
}

// Values 3 to 13 map to the 11 table entries by subtracting 3: 3 gives VRAM, 9 gives Pipelined
// Burst SRAM, 13 gives SGRAM. Values outside that range, such as 2 or 14, give Unknown.
std::wstring MemoryTypeText(int64_t t) {
    static const wchar_t* const kTypes[] = {L"VRAM",   L"DRAM",  L"SRAM", L"WRAM",  L"EDO RAM",
                                            L"Burst Synchronous DRAM", L"Pipelined Burst SRAM",
                                            L"CDRAM",  L"3DRAM", L"SDRAM", L"SGRAM"};
    return (t >= 3 && t <= 13) ? kTypes[t - 3] : L"Unknown";
}

TGraphicsCard::TGraphicsCard() = default;

// Refresh has to come first: the NVIDIA card learns its name there, and the WMI query needs it.
// Only the first matching row is read; with no name or no row the card keeps what Refresh or its
// finder set.
void TGraphicsCard::Setup() {
    Refresh();
    if (Name.empty()) return;
    IEnumVARIANT* rows =
        WMI::WmiQuery(L"SELECT * From Win32_VideoController WHERE Name = " + WMI::WqlString(Name));
    if (!rows) return;
    IDispatch* o = WMI::NextObject(rows);
    rows->Release();
    if (!o) return;
    // An exception from a property read ends the WMI part quietly: fields already filled stay, and
    // the object is still released below.
    try {
        const std::wstring name = WMI::GetStringProperty(o, L"Name");
        if (!name.empty()) Name = name;
        MemoryType = MemoryTypeText(WMI::GetIntProperty(o, L"VideoMemoryType"));
        DacType = WMI::GetStringProperty(o, L"AdapterDACType");
        VideoProcessor = WMI::GetStringProperty(o, L"VideoProcessor");
        if (Description.empty()) Description = WMI::GetStringProperty(o, L"Description");
        // AdapterRAM is a fallback, used only when neither the vendor library nor DXGI gave a
        // size.
        if (MemorySize == 0) MemorySize = static_cast<uint64_t>(WMI::GetIntProperty(o, L"AdapterRAM"));
    } catch (...) {
    }
    o->Release();
}

// Each reading stands alone: a missing or failed call leaves its fields as they were and the next
// one still runs. The result is true once the library is bound, whatever the single calls
// answered.
bool TATIGraphics::Refresh() {
    const TAdlApi* adl = AdlApi();
    if (!adl) return false;
    // An 8-byte memory size, then 256 bytes of type text; the last 8 bytes are room the call needs
    // but are not read.
    BYTE memory[8 + 256 + 8] = {};
    if (adl->MemoryInfoGet && adl->MemoryInfoGet(AdapterIndex, memory) == 0) {
        memcpy(&MemorySize, memory, 8);
        MemoryType = Ansi(reinterpret_cast<const char*>(memory + 8), 256);
    }
    BYTE activity[40] = {};
    Put32(activity, sizeof(activity));
    if (adl->CurrentActivity && adl->CurrentActivity(AdapterIndex, activity) == 0) {
        // The raw clock is divided by 100 and rounded, so 85000 becomes 850. A zero or negative
        // reading keeps the earlier value.
        if (I32(activity + 4) > 0) CoreClock = static_cast<int>(std::lround(I32(activity + 4) / 100.0));
        if (I32(activity + 8) > 0) MemoryClock = static_cast<int>(std::lround(I32(activity + 8) / 100.0));
    }
    BYTE fan[16] = {};
    Put32(fan, sizeof(fan));
    Put32(fan + 4, 2);  // speed in revolutions per minute
    if (adl->FanSpeedGet && adl->FanSpeedGet(AdapterIndex, 0, fan) == 0) FanSpeed = I32(fan + 8);
    ReadDisplays(*adl);
    return true;
}

// Rebuilds Displays from two ADL lists, joining each display record to the map with the same
// logical display index. The old entries are dropped only after the display call succeeded, so a
// failure keeps them.
void TATIGraphics::ReadDisplays(const TAdlApi& adl) {
    if (!adl.DisplayInfoGet) return;
    int count = 0, maps = 0, targets = 0;
    void* info = nullptr;
    void* mapList = nullptr;
    void* targetList = nullptr;
    if (adl.DisplayInfoGet(AdapterIndex, &count, &info, 0) == 0 && info) {
        if (adl.DisplayMapConfigGet) adl.DisplayMapConfigGet(AdapterIndex, &maps, &mapList, &targets, &targetList, 16);
        Displays.Clear();
        // Display information records of 552 bytes; display maps of 80 bytes whose mode names the
        // logical display (offset 8) and holds the resolution, depth and refresh rate.
        constexpr size_t kInfo = 552, kMap = 80;
        for (int i = 0; i < count && i < 64; ++i) {
            const BYTE* r = static_cast<const BYTE*>(info) + i * kInfo;
            // Both low bits must be set: a value of 3 or 7 passes, 1 or 2 is skipped.
            if ((I32(r + 548) & 3) != 3) continue;
            TDisplay* d = Displays.Add();
            d->DeviceName = Ansi(reinterpret_cast<const char*>(r + 20), 256);
            d->MonitorMaker = Ansi(reinterpret_cast<const char*>(r + 276), 256);
            d->DisplayType = I32(r + 532);
            d->OutputType = I32(r + 536);
            // Without a map list the display is still kept, with its size and rate at 0. The
            // search does not stop at a match, so the last matching map decides.
            for (int m = 0; mapList && m < maps && m < 64; ++m) {
                const BYTE* map = static_cast<const BYTE*>(mapList) + m * kMap;
                if (I32(map + 8) != I32(r)) continue;
                d->Width = I32(map + 32);
                d->Height = I32(map + 36);
                d->ColourDepth = I32(map + 40);
                float rate = 0;
                // The rate is stored as a float, so its bits are copied rather than read as an
                // integer; 59.94 rounds to 60.
                memcpy(&rate, map + 44, 4);
                d->RefreshRate = static_cast<int32_t>(std::lround(rate));
            }
        }
    }
    // Outside the success branch, so lists allocated by a call that then failed are released too;
    // free accepts null.
    free(info);
    free(mapList);
    free(targetList);
}

double TATIGraphics::GetLoad() {
    const TAdlApi* adl = AdlApi();
    BYTE activity[40] = {};
    Put32(activity, sizeof(activity));
    if (!adl || !adl->CurrentActivity || adl->CurrentActivity(AdapterIndex, activity) != 0) return 0;
    const int load = I32(activity + 16);
    return load > 0 ? load : 0;
}

double TATIGraphics::GetTemperature() {
    const TAdlApi* adl = AdlApi();
    BYTE t[8] = {};
    Put32(t, sizeof(t));
    if (!adl || !adl->TemperatureGet || adl->TemperatureGet(AdapterIndex, 0, t) != 0) return 0;
    // The reading is in thousandths of a degree: 65500 gives 65.5.
    return I32(t + 4) / 1000.0;
}

// The memory size is asked for by display handle, the rest by GPU handle. A card without a GPU
// handle therefore may get its memory size and still return false.
bool TNvidiaGraphics::Refresh() {
    const TNvApi* nv = NvApi();
    if (!nv) return false;
    if (DisplayHandle && nv->GetMemoryInfo) {
        BYTE m[20] = {};
        // The low 16 bits are the structure's size and the high ones its version: 0x14 is the 20
        // bytes of m, version 1. The other NVAPI buffers follow this pattern, such as 0x20484 for
        // 1156 bytes.
        Put32(m, 0x10014);
        // The field counts kilobytes. It goes through uint32_t to avoid sign extension and is
        // multiplied in 64 bits: 8388608 KB gives 8589934592 bytes, which would wrap to 0 in 32
        // bits.
        if (nv->GetMemoryInfo(DisplayHandle, m) == 0) MemorySize = static_cast<uint64_t>(static_cast<uint32_t>(I32(m + 4))) * 1024;
    }
    if (!GpuHandle) return false;
    char name[64] = {};
    // Setup then searches WMI for this prefixed name.
    if (nv->GetFullName && nv->GetFullName(GpuHandle, name) == 0) Name = L"NVIDIA " + Ansi(name, sizeof(name));
    std::vector<BYTE> clocks(1156, 0);
    Put32(clocks.data(), 0x20484);
    if (nv->GetAllClocks && nv->GetAllClocks(GpuHandle, clocks.data()) == 0) {
        const auto clock = [&](int i) { return static_cast<uint32_t>(I32(&clocks[8 + 4 * i])); };
        // Entry 30, at byte 128, is preferred and halved on its way from thousands: 1400000 gives
        // 700. When it is 0, entry 0 is used without halving, so 700000 also gives 700.
        CoreClock = static_cast<int>(clock(30) != 0 ? std::lround(clock(30) * 0.0005) : std::lround(clock(0) * 0.001));
        MemoryClock = static_cast<int>(std::lround(clock(8) * 0.001));
    }
    FanSpeed = 0;
    MemoryType = L"Unknown";
    if (nv->GetConnectedDisplayIds) {
        // Cleared before the call, so here a failed query leaves no displays, unlike in
        // ReadDisplays.
        Displays.Clear();
        // Up to 32 entries of 16 bytes: version, connector (the display type), display id, flags.
        std::vector<BYTE> ids(528, 0);
        // The size part is 16, the length of one entry and not of the whole buffer; only the first
        // entry carries the version.
        Put32(ids.data(), 0x20010);
        uint32_t count = 32;
        if (nv->GetConnectedDisplayIds(GpuHandle, ids.data(), &count, 0x0FFFFFFF) == 0) {
            for (uint32_t i = 0; i < count && i < 32; ++i) {
                const BYTE* e = &ids[i * 16];
                TDisplay* d = Displays.Add();
                d->DisplayType = I32(e + 4);
                BYTE mode[28] = {};
                Put32(mode, 0x1001C);
                // A display whose mode cannot be read stays in the list with zero size and rate.
                if (nv->GetDisplayMode && nv->GetDisplayMode(static_cast<uint32_t>(I32(e + 8)), mode) == 0) {
                    d->Width = I32(mode + 12);
                    d->Height = I32(mode + 16);
                    d->ColourDepth = I32(mode + 20);
                    d->RefreshRate = I32(mode + 24);
                }
            }
        }
    }
    return true;
}

// Asks the P-state call first and falls back to the usage call when the first is missing, fails or
// has its present flag at 0. Answers 0 when neither helps.
double TNvidiaGraphics::GetLoad() {
    const TNvApi* nv = NvApi();
    if (!nv || !GpuHandle) return 0;
    BYTE p[48] = {};
    Put32(p, 0x10030);
    // The first utilisation entry: its present flag, then its percentage (a 32-bit field of its own).
    if (nv->GetPStates && nv->GetPStates(GpuHandle, p) == 0 && p[8] != 0) return I32(p + 12);
    BYTE u[136] = {};
    Put32(u, 0x10088);
    if (nv->GetUsages && nv->GetUsages(GpuHandle, u) == 0) return I32(u + 12);
    return 0;
}

double TNvidiaGraphics::GetTemperature() {
    const TNvApi* nv = NvApi();
    if (!nv || !GpuHandle || !nv->GetThermalSettings) return 0;
    BYTE t[68] = {};
    Put32(t, 0x10044);
    Put32(t + 4, 3);
    if (nv->GetThermalSettings(GpuHandle, 15, t) != 0) return 0;
    return I32(t + 20);
}

// An index out of range gives nullptr, so callers can probe without checking Count first.
TGraphicsCard* TGraphicsList::GetCard(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

// The list takes ownership. The returned pointer survives later additions, since the vector moves
// only the unique_ptrs and not the cards.
TGraphicsCard* TGraphicsList::Add(std::unique_ptr<TGraphicsCard> card) {
    items_.push_back(std::move(card));
    return items_.back().get();
}

// The order of the finders fixes the card indexes: ADL, NVAPI, then DXGI. WMI runs only for an
// empty list, as its rows could repeat adapters already found.
std::unique_ptr<TGraphicsList> CreateGraphicsList() {
    auto list = std::make_unique<TGraphicsList>();
    AddAdlCards(*list);
    AddNvidiaCards(*list);
    AddDxgiAdapters(*list);
    if (list->Count() == 0) AddWmiControllers(*list);
    return list;
}

}  // namespace GraphicsInfo
