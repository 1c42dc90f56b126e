/*
 * Tests the graphics card list against emulated vendor libraries. Stub functions fill raw buffers
 * at fixed byte offsets from the global states g_adl and g_nv; a test puts them in an API table,
 * installs it with SetAdlApi or SetNvApi and builds the list from it. Clocks, names and displays
 * are stored when a card is read, while load and temperature are asked for at each call, so the
 * table has to be installed at that moment too. The remaining tests install no table and check
 * what is reported when the vendor libraries are absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "classlib/SysUtils.h"
#include "hardware/GraphicsInfo.h"
#include "hardware/Hardware.h"

namespace {

using namespace GraphicsInfo;

// --- An emulated ADL: adapter records with their ids, one temperature and activity ------------------
struct AdlState {
    std::vector<int> ids;  // per record; the record's adapter index is its position
    // Raw library units: 45000 is read back as 45.0 degrees, and clocks of 75000 and 120000 as 750
    // and 1200.
    int temperature = 45000, activity = 37, engineClock = 75000, memoryClock = 120000;
} g_adl;

int WINAPI AdlCount(int* n) {
    *n = static_cast<int>(g_adl.ids.size());
    return 0;
}
int WINAPI AdlInfo(void* records, int size) {
    // Records are 1572 bytes each, and a buffer too small for all of them is refused before
    // anything is written.
    if (size < static_cast<int>(1572 * g_adl.ids.size())) return -1;
    for (size_t i = 0; i < g_adl.ids.size(); ++i) {
        BYTE* r = static_cast<BYTE*>(records) + i * 1572;
        const int index = static_cast<int>(i);
        memcpy(r + 4, &index, 4);
        const std::string name = "Radeon Emulated " + std::to_string(i);
        memcpy(r + 280, name.c_str(), name.size() + 1);
    }
    return 0;
}
int WINAPI AdlId(int index, int* id) {
    if (index < 0 || index >= static_cast<int>(g_adl.ids.size())) return -1;
    *id = g_adl.ids[static_cast<size_t>(index)];
    return 0;
}
int WINAPI AdlActivity(int, void* a) {
    BYTE* p = static_cast<BYTE*>(a);
    memcpy(p + 4, &g_adl.engineClock, 4);
    memcpy(p + 8, &g_adl.memoryClock, 4);
    memcpy(p + 16, &g_adl.activity, 4);
    return 0;
}
// Only sensor 0 exists, and its reading goes 4 bytes into the caller's structure.
int WINAPI AdlTemperature(int, int sensor, void* t) {
    if (sensor != 0) return -1;
    memcpy(static_cast<BYTE*>(t) + 4, &g_adl.temperature, 4);
    return 0;
}

// Two displays, one of them not connected and mapped (info value bits 0 and 1), one map.
int WINAPI AdlDisplays(int, int* count, void** records, int) {
    // Heap memory, because the records are handed out through *records and must outlive this call;
    // calloc leaves the unset fields at 0.
    BYTE* r = static_cast<BYTE*>(calloc(2, 552));
    for (int i = 0; i < 2; ++i) {
        BYTE* e = r + i * 552;
        memcpy(e, &i, 4);  // logical index
        strcpy(reinterpret_cast<char*>(e + 20), i == 0 ? "\\\\.\\DISPLAY1" : "\\\\.\\DISPLAY2");
        strcpy(reinterpret_cast<char*>(e + 276), "Emulated Monitors");
        // Value 3 sets both bits and 1 sets only bit 0, so the second display must be missing from
        // the card's list.
        const int type = 4, output = 2, value = i == 0 ? 3 : 1;
        memcpy(e + 532, &type, 4);
        memcpy(e + 536, &output, 4);
        memcpy(e + 548, &value, 4);
    }
    *count = 2;
    *records = r;
    return 0;
}
int WINAPI AdlMaps(int, int* maps, void** list, int* targets, void** targetList, int options) {
    if (options != 16) return -1;
    BYTE* m = static_cast<BYTE*>(calloc(1, 80));
    // Logical index 0 ties this map to the first display record, which is how that display gets
    // its size, depth and rate.
    const int logical = 0, w = 2560, h = 1440, depth = 32;
    const float rate = 59.94f;
    memcpy(m + 8, &logical, 4);
    memcpy(m + 32, &w, 4);
    memcpy(m + 36, &h, 4);
    memcpy(m + 40, &depth, 4);
    memcpy(m + 44, &rate, 4);
    *maps = 1;
    *list = m;
    *targets = 0;
    *targetList = nullptr;
    return 0;
}

TEST(AmdCards, OneCardPerAdapterIdRunAndLiveReadings) {
    TAdlApi api;
    api.NumberOfAdapters = AdlCount;
    api.AdapterInfoGet = AdlInfo;
    api.AdapterIdGet = AdlId;
    api.CurrentActivity = AdlActivity;
    api.TemperatureGet = AdlTemperature;
    api.DisplayInfoGet = AdlDisplays;
    api.DisplayMapConfigGet = AdlMaps;
    SetAdlApi(&api);
    // Same id in a row: one card; the same id again after another: a card of its own.
    g_adl.ids = {5, 5, 7, 5, 0};
    auto list = CreateGraphicsList();
    // The stored values checked next must not depend on the table still being installed.
    SetAdlApi(nullptr);
    std::vector<int> indices;
    for (int i = 0; i < list->Count(); ++i)
        if (auto* ati = dynamic_cast<TATIGraphics*>(list->GetCard(i))) indices.push_back(ati->AdapterIndex);
    // Index 1 repeats id 5 of its neighbour and is folded into the card before it; index 4 has id
    // 0 and makes no card.
    EXPECT_EQ(indices, (std::vector<int>{0, 2, 3}));
    auto* first = dynamic_cast<TATIGraphics*>(list->GetCard(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name, L"Radeon Emulated 0");
    EXPECT_EQ(first->CoreClock, 750);
    EXPECT_EQ(first->MemoryClock, 1200);
    EXPECT_EQ(first->MemorySize, 0u) << "no memory function: left at 0";
    ASSERT_EQ(first->Displays.Count(), 1) << "only the connected, mapped display";
    const TDisplay* d = first->Displays.GetDisplay(0);
    EXPECT_EQ(d->DeviceName, L"\\\\.\\DISPLAY1");
    EXPECT_EQ(d->MonitorMaker, L"Emulated Monitors");
    EXPECT_EQ(d->DisplayType, 4);
    EXPECT_EQ(d->OutputType, 2);
    EXPECT_EQ(d->Width, 2560);
    EXPECT_EQ(d->Height, 1440);
    EXPECT_EQ(d->ColourDepth, 32);
    // The map's 59.94 is rounded to the nearest whole number, not cut to 59.
    EXPECT_EQ(d->RefreshRate, 60);
    // Load and temperature are live queries, so the table goes back in. The table is used by
    // pointer: clearing a member further down takes effect without another SetAdlApi call.
    SetAdlApi(&api);
    EXPECT_DOUBLE_EQ(first->GetTemperature(), 45.0);
    EXPECT_DOUBLE_EQ(first->GetLoad(), 37);
    EXPECT_TRUE(list->HasTemperature());
    api.TemperatureGet = nullptr;  // a function the library lacks
    EXPECT_DOUBLE_EQ(first->GetTemperature(), 0);
    SetAdlApi(nullptr);
}

// --- An emulated NVAPI with one GPU on one display --------------------------------------------------
struct NvState {
    // Clocks are in thousandths of the reported unit: 705000 becomes 705. While clock30 is 0, the
    // core clock comes from clock0.
    uint32_t clock0 = 705000, clock8 = 1800000, clock30 = 0;
    bool pstatePresent = true;
    uint32_t pstateLoad = 12, usageLoad = 34;
} g_nv;
// Made-up handles: the stubs only hand them out or compare them and never follow the pointers.
void* const kGpu = reinterpret_cast<void*>(0x1234);
void* const kDisplay = reinterpret_cast<void*>(0x5678);

int __cdecl NvEnumGpus(void** h, uint32_t* n) {
    h[0] = kGpu;
    *n = 1;
    return 0;
}
// Failing at index 1 ends the enumeration after a single display.
int __cdecl NvEnumDisplay(uint32_t index, void** d) {
    if (index > 0) return -1;
    *d = kDisplay;
    return 0;
}
int __cdecl NvGpusFromDisplay(void*, void** h, uint32_t* n) {
    h[0] = kGpu;
    *n = 1;
    return 0;
}
int __cdecl NvName(void*, char* name) {
    strcpy(name, "GeForce Emulated");
    return 0;
}
// Takes the display handle, not the GPU handle, so the memory size is only found once the card has
// been matched to its display.
int __cdecl NvMemory(void* display, void* m) {
    if (display != kDisplay) return -1;
    // Counted in kilobytes: 2048 * 1024 KB is 2 GB, which the card reports in bytes.
    const uint32_t kb = 2048 * 1024;
    memcpy(static_cast<BYTE*>(m) + 4, &kb, 4);
    return 0;
}
// The clock table starts at byte 8 with 4 bytes per entry, which puts entry 8 at byte 40 and entry
// 30 at byte 128.
int __cdecl NvClocks(void*, void* c) {
    BYTE* p = static_cast<BYTE*>(c);
    memcpy(p + 8, &g_nv.clock0, 4);
    memcpy(p + 8 + 4 * 8, &g_nv.clock8, 4);
    memcpy(p + 8 + 4 * 30, &g_nv.clock30, 4);
    return 0;
}
int __cdecl NvPStates(void*, void* s) {
    BYTE* p = static_cast<BYTE*>(s);
    // Utilisation entry 0: a 32-bit word with the present bit, then the percentage.
    p[8] = g_nv.pstatePresent ? 1 : 0;
    memcpy(p + 12, &g_nv.pstateLoad, 4);
    return 0;
}
int __cdecl NvUsages(void*, void* u) {
    memcpy(static_cast<BYTE*>(u) + 12, &g_nv.usageLoad, 4);
    return 0;
}
// Answers for sensor argument 15 alone, so a caller passing another number gets an error and no
// temperature.
int __cdecl NvThermal(void*, int sensor, void* t) {
    if (sensor != 15) return -1;
    const int temp = 61;
    memcpy(static_cast<BYTE*>(t) + 20, &temp, 4);
    return 0;
}

int __cdecl NvDisplayIds(void*, void* ids, uint32_t* count, uint32_t) {
    BYTE* p = static_cast<BYTE*>(ids);
    // The id links the two display stubs: NvDisplayMode answers only for this value. The connector
    // number ends up as DisplayType.
    const uint32_t connector = 3, id = 0x80061082;
    memcpy(p + 4, &connector, 4);
    memcpy(p + 8, &id, 4);
    *count = 1;
    return 0;
}
int __cdecl NvDisplayMode(uint32_t id, void* m) {
    if (id != 0x80061082) return -1;
    // Width, height, colour depth and refresh rate, written as four consecutive integers from byte
    // 12.
    const int32_t fields[4] = {1920, 1080, 32, 60};
    memcpy(static_cast<BYTE*>(m) + 12, fields, sizeof(fields));
    return 0;
}

TEST(NvidiaCards, NameClocksMemoryLoadAndTemperature) {
    g_nv = NvState{};   // every pass starts from the emulated card's first readings
    TNvApi api;
    api.EnumPhysicalGPUs = NvEnumGpus;
    api.EnumNvidiaDisplayHandle = NvEnumDisplay;
    api.GetPhysicalGPUsFromDisplay = NvGpusFromDisplay;
    api.GetFullName = NvName;
    api.GetMemoryInfo = NvMemory;
    api.GetAllClocks = NvClocks;
    api.GetPStates = NvPStates;
    api.GetUsages = NvUsages;
    api.GetThermalSettings = NvThermal;
    api.GetConnectedDisplayIds = NvDisplayIds;
    api.GetDisplayMode = NvDisplayMode;
    SetNvApi(&api);
    auto list = CreateGraphicsList();
    auto* card = dynamic_cast<TNvidiaGraphics*>(list->GetCard(0));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->DisplayHandle, kDisplay);
    // The library's own name has no maker in it; the card puts "NVIDIA " in front.
    EXPECT_EQ(card->Name, L"NVIDIA GeForce Emulated");
    EXPECT_EQ(card->CoreClock, 705);
    EXPECT_EQ(card->MemoryClock, 1800);
    EXPECT_EQ(card->MemorySize, 2048ull * 1024 * 1024);
    EXPECT_DOUBLE_EQ(card->GetTemperature(), 61);
    ASSERT_EQ(card->Displays.Count(), 1);
    EXPECT_EQ(card->Displays.GetDisplay(0)->DisplayType, 3);
    EXPECT_EQ(card->Displays.GetDisplay(0)->Width, 1920);
    EXPECT_EQ(card->Displays.GetDisplay(0)->Height, 1080);
    EXPECT_EQ(card->Displays.GetDisplay(0)->RefreshRate, 60);
    EXPECT_DOUBLE_EQ(card->GetLoad(), 12) << "the percentage field of the first utilisation entry";
    g_nv.pstatePresent = false;
    EXPECT_DOUBLE_EQ(card->GetLoad(), 34) << "the usages answer when the P-state entry is absent";
    // A non-zero entry 30 takes over from entry 0 and is halved: 1500000 / 1000 / 2 = 750.
    g_nv.clock30 = 1500000;
    // Clocks are stored values, so the change shows only after a refresh, unlike the load above,
    // which followed g_nv at once.
    card->Refresh();
    EXPECT_EQ(card->CoreClock, 750);
    EXPECT_EQ(card->Displays.Count(), 1) << "a refresh rebuilds the displays";
    SetNvApi(nullptr);
    g_nv = NvState{};
}

TEST(GraphicsCards, MemoryTypeTexts) {
    EXPECT_EQ(MemoryTypeText(3), L"VRAM");
    EXPECT_EQ(MemoryTypeText(13), L"SGRAM");
    // 2 and 14 lie just outside the named codes 3 and 13 and fall back to the general text.
    EXPECT_EQ(MemoryTypeText(2), L"Unknown");
    EXPECT_EQ(MemoryTypeText(14), L"Unknown");
}

TEST(GraphicsCards, VendorLibrariesComeFromTheSystemFolderOnly) {
    // Libraries named like the vendors' lie beside the program; they must not be loaded.
    wchar_t system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    // A real system library is copied under the vendor names so that loading it would succeed if
    // the program folder were searched; an invalid file would fail to load and prove nothing.
    const std::wstring source = std::wstring(system) + L"\\msacm32.dll";
    ASSERT_NE(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
    // The folder is joined to the file names without a backslash, so it has to end with one,
    // unlike the system folder.
    const std::wstring folder = classlib::GetModuleFolder();
    const wchar_t* names[] = {L"atiadlxx.dll", L"atiadlxy.dll", L"nvapi.dll"};
    for (const wchar_t* n : names) {
        // A vendor library in the system folder could rightly be loaded, and the module check
        // below would then say nothing about the program folder.
        ASSERT_EQ(GetFileAttributesW((std::wstring(system) + L"\\" + n).c_str()), INVALID_FILE_ATTRIBUTES)
            << "the system folder has no vendor library here";
        // FALSE allows overwriting, so copies left by an interrupted run do not stop the test.
        ASSERT_TRUE(CopyFileW(source.c_str(), (folder + n).c_str(), FALSE));
    }
    auto list = CreateGraphicsList();
    for (const wchar_t* n : names) {
        EXPECT_EQ(GetModuleHandleW(n), nullptr) << "loaded from the program folder";
        DeleteFileW((folder + n).c_str());
    }
    // Absent vendor libraries: every card there is reads no load and no temperature.
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_EQ(dynamic_cast<TATIGraphics*>(list->GetCard(i)), nullptr);
        EXPECT_EQ(dynamic_cast<TNvidiaGraphics*>(list->GetCard(i)), nullptr);
        EXPECT_EQ(list->GetCard(i)->GetLoad(), 0);
        EXPECT_EQ(list->GetCard(i)->GetTemperature(), 0);
        EXPECT_FALSE(list->GetCard(i)->Name.empty());
    }
    EXPECT_FALSE(list->HasTemperature());
    // Indices just outside both ends give a null pointer, so callers must check the result before
    // using it.
    EXPECT_EQ(list->GetCard(-1), nullptr);
    EXPECT_EQ(list->GetCard(list->Count()), nullptr);
    std::printf("graphics cards under Wine: %d\n", list->Count());
}

TEST(GraphicsCards, AggregateReadingsUnderWineAreZero) {
    Hardware::THardware h;
    h.Refresh(Hardware::kRefreshGraphics);
    for (int i = 0; i < h.Graphics->Count(); ++i) {
        // Starting at -1 shows that the call really wrote the 0.
        double load = -1, temp = -1;
        EXPECT_TRUE(h.GetSensorValue(Hardware::kSensorGpuLoad, i, load));
        EXPECT_TRUE(h.GetSensorValue(Hardware::kSensorGpuTemperature, i, temp));
        EXPECT_EQ(load, 0);
        EXPECT_EQ(temp, 0);
    }
    double v = -1;
    // The first index past the last card is refused. With no cards the loop above does nothing,
    // and this check at index 0 is all that runs.
    EXPECT_FALSE(h.GetSensorValue(Hardware::kSensorGpuLoad, h.Graphics->Count(), v));
}

}  // namespace
