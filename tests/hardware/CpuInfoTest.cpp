/*
 * Checks how a processor is identified and how its core temperatures are worked out, mostly
 * against emulated hardware. A FakeProcessor puts CPUID leaves and a WMI core count behind global
 * seams, while an AccessDriverEmulator made current by ScopedDeviceIo answers the register
 * requests. Tests then build a reader, refresh it and compare CoreTemperatures with values
 * computed by hand. Seams and identity registers have to be set before the reader is built,
 * because core count, TjMax and northbridge address are already fixed when construction returns.
 * The later tests cover the per-core threads of TCoreReaders, the system-wide chip lock and the
 * mapping of cores to logical processors.
 */
#include <gtest/gtest.h>

#include <cpuid.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "hardware/CpuInfo.h"
#include "hardware/testing/AccessDriverEmulator.h"

namespace {

using namespace CpuInfo;
using emulator::AccessDriverEmulator;

// A processor as CPUID and WMI describe it, put behind the readers' seams for one test.
struct FakeProcessor {
    std::map<DWORD, TCpuidLeaf> leaves;  // EAX, EDX, ECX, EBX
    // Zero stands for a WMI answer without a core count, which makes the reader count the cores
    // some other way.
    int64_t wmiCores = 0;

    FakeProcessor(const char* vendor, DWORD family, DWORD model, DWORD stepping, DWORD maxLeaf = 6) {
        // CPUID returns the vendor text in the order EBX, EDX, ECX. A leaf is stored here as EAX,
        // EDX, ECX, EBX, so the three pieces of four characters go to indexes 3, 1 and 2.
        TCpuidLeaf l0{maxLeaf, 0, 0, 0};
        memcpy(&l0[3], vendor, 4);
        memcpy(&l0[1], vendor + 4, 4);
        memcpy(&l0[2], vendor + 8, 4);
        leaves[0] = l0;
        // The base family field has only four bits, so a family above 0x0F is split: 0x15 becomes
        // base 0x0F plus 6 in the extended field. The model is split as well, its high digit going
        // to bit 16. Family 6, model 0x3C, stepping 3 gives 0x000306C3.
        const DWORD baseFamily = family >= 0x0F ? 0x0F : family;
        const DWORD eax = ((family - baseFamily) << 20) | ((model >> 4) << 16) | (baseFamily << 8) |
                          ((model & 0xF) << 4) | stepping;
        leaves[1] = {eax, 0, 0, 0};
        // Announces extended leaves up to 0x80000008 without supplying that last one; a test that
        // needs its content adds it to leaves before Install.
        leaves[0x80000000] = {0x80000008, 0, 0, 0};
    }
    void Install() {
        // The lambdas hold copies, so they stay valid after this object is gone. The price is that
        // a later change to leaves or wmiCores has no effect until Install is called again.
        auto copy = leaves;
        SetCpuidFunction([copy](DWORD leaf, DWORD, DWORD& a, DWORD& d, DWORD& c, DWORD& b) {
            const auto it = copy.find(leaf);
            // A leaf that was not set up leaves the caller's four registers as they were; it does
            // not zero them.
            if (it == copy.end()) return;
            a = it->second[0];
            d = it->second[1];
            c = it->second[2];
            b = it->second[3];
        });
        const int64_t cores = wmiCores;
        SetProcessorWmiFunction([cores](TProcessorWmi& d, IDispatch*& o) {
            o = nullptr;
            d.Name = L"Emulated processor";
            d.NumberOfCores = cores;
            return true;
        });
    }
};

// Clears the three global seams when a test ends, also when an ASSERT leaves it early. The tests
// declare it first, so it is destroyed last, after the reader and the emulator scope that were
// created below it.
struct SeamReset {
    ~SeamReset() {
        SetCpuidFunction(nullptr);
        SetProcessorWmiFunction(nullptr);
        SetCoreMasksFunction(nullptr);
    }
};

// Runs without any seam: the expected vendor, family and model are decoded here straight from the
// CPUID instruction and compared with what CreateCpuInfo found.
TEST(CpuIdentity, UnderWineEqualsTheMachinesOwnCpuid) {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    char vendor[13] = {};
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    // Leaf 1 overwrites a, which from here on holds family, model and stepping; the stepping check
    // further down still depends on it.
    __cpuid(1, a, b, c, d);
    const DWORD family = ((a >> 20) & 0xFF) + ((a >> 8) & 0xF);
    const DWORD model = (((a >> 16) & 0xF) << 4) | ((a >> 4) & 0xF);

    const auto cpu = CreateCpuInfo();
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->Family, family);
    EXPECT_EQ(cpu->Model, model);
    EXPECT_GT(cpu->CoreCount, 0);
    EXPECT_EQ(cpu->CoreTemperatures.size(), cpu->CoreCount);
    EXPECT_FALSE(cpu->Name.empty());
    cpu->UpdateTemperatures();  // no driver: no readings
    for (const double t : cpu->CoreTemperatures) EXPECT_EQ(t, 0.0);
    EXPECT_FALSE(cpu->HasTemperature());
    if (strcmp(vendor, "GenuineIntel") == 0) {
        auto* intel = dynamic_cast<TIntelCPUInof*>(cpu.get());
        ASSERT_NE(intel, nullptr);
        EXPECT_EQ(intel->Stepping, a & 0xF);
        // The target may come from the fixed table or from the fallback, depending on the machine,
        // so any of the three possible values is accepted.
        for (const double t : intel->TjMax) EXPECT_TRUE(t == 90 || t == 95 || t == 100) << t;
    } else if (strcmp(vendor, "AuthenticAMD") == 0) {
        EXPECT_EQ(cpu->VendorKind, 0);
        // Without a driver no PCI register can be read, so the northbridge is not found and its
        // address stays at -1.
        if (auto* amd = dynamic_cast<TAmdCPUInfo*>(cpu.get())) {
            EXPECT_EQ(amd->MiscControlAddress, -1);
        }
    }
}

TEST(CpuIdentity, VendorAndFamilyChooseTheReader) {
    SeamReset reset;
    struct Case { const char* vendor; DWORD family, maxLeaf; const char* kind; };
    // Besides the vendor, the highest basic leaf counts: the same Intel family 6 is recognised
    // with leaf 6 present and is unknown when only leaf 0 exists. AMD families without a reader of
    // their own, such as 0x13 and 0x17, get the general AMD one.
    const Case cases[] = {
        {"GenuineIntel", 6, 6, "intel"},   {"GenuineIntel", 6, 0, "unknown"},
        {"AuthenticAMD", 0x0F, 6, "amd0f"}, {"AuthenticAMD", 0x06, 6, "amd0f"},
        {"AuthenticAMD", 0x10, 6, "amd10"}, {"AuthenticAMD", 0x16, 6, "amd10"},
        {"AuthenticAMD", 0x13, 6, "amd"},   {"AuthenticAMD", 0x17, 6, "amd"},
        {"CyrixInstead", 6, 6, "unknown"},
    };
    for (const auto& c : cases) {
        FakeProcessor p(c.vendor, c.family, 1, 0, c.maxLeaf);
        p.wmiCores = 2;
        p.Install();
        const auto cpu = CreateCpuInfo();
        std::string kind = "unknown";
        // The general TAmdCPUInfo is tried last, so that a family reader which is also a
        // TAmdCPUInfo is reported under its own kind. A null reader would end as "unknown", since
        // dynamic_cast of null yields null.
        if (dynamic_cast<TIntelCPUInof*>(cpu.get())) kind = "intel";
        else if (dynamic_cast<TAmd0FCpuInfo*>(cpu.get())) kind = "amd0f";
        else if (dynamic_cast<TAmd10CpuInfo*>(cpu.get())) kind = "amd10";
        else if (dynamic_cast<TAmdCPUInfo*>(cpu.get())) kind = "amd";
        EXPECT_EQ(kind, c.kind) << c.vendor << " family " << c.family << " max leaf " << c.maxLeaf;
    }
}

TEST(IntelTjMax, FixedRowsOfTheTable) {
    // Expected results of the table lookup alone, without any register. The core count can decide:
    // model 0x0F stepping 6 gives 90 with two cores, 100 with four and 95 with one. A result of 0
    // means that the table has no fixed value and the target has to come from the processor's
    // register, as for model 0x3C.
    struct Case { DWORD family, model, stepping; int cores; double tjMax; };
    const Case cases[] = {
        {6, 0x0F, 6, 2, 90},  {6, 0x0F, 6, 4, 100}, {6, 0x0F, 6, 1, 95}, {6, 0x0F, 11, 2, 100},
        {6, 0x0F, 2, 2, 95},  {6, 0x17, 0, 2, 100}, {6, 0x1C, 10, 1, 100}, {6, 0x1C, 2, 1, 90},
        {6, 0x99, 0, 4, 100}, {0x0F, 0x3C, 0, 4, 100}, {6, 0x3C, 3, 4, 0}, {6, 0x2D, 0, 4, 0},
        {6, 0x9E, 0, 4, 0},   {6, 0x4B, 0, 4, 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IntelFixedTjMax(c.family, c.model, c.stepping, c.cores), c.tjMax)
            << std::hex << c.family << " " << c.model << " " << c.stepping << " " << std::dec << c.cores;
}

TEST(IntelTemperatures, ThermalStatusAgainstTjMax) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    // Model 0x0F, stepping 6 with two cores has the fixed target 90, so register 0x1A2 is not
    // needed and only the thermal status in 0x19C varies below.
    FakeProcessor p("GenuineIntel", 6, 0x0F, 6);
    p.wmiCores = 2;
    p.Install();
    auto cpu = NewCpuInfo<TIntelCPUInof>();
    ASSERT_EQ(cpu->TjMax, (std::vector<double>{90, 90}));
    // Bit 31 marks the reading as valid and bits 16-22 hold the distance below TjMax. 0x80350000
    // gives 0x35 = 53, hence 90 - 53 = 37. In 0x80FF0000 the distance is cut to 0x7F = 127, and
    // the result of -37 is kept, not raised to 0.
    struct Case { DWORD low; double expected; };
    const Case cases[] = {
        {0x80350000, 37},   // valid, 0x35 below TjMax
        {0x00350000, 0},    // reading not valid
        {0x80FF0000, 90 - 0x7F},  // only bits 16-22 count
        {0x80000000, 90},
    };
    for (const auto& c : cases) {
        emu->SetMsr(0x19C, c.low);
        cpu->UpdateTemperatures();
        ASSERT_EQ(cpu->CoreTemperatures.size(), 2u);
        EXPECT_EQ(cpu->CoreTemperatures[0], c.expected) << std::hex << c.low;
        EXPECT_EQ(cpu->CoreTemperatures[1], c.expected) << std::hex << c.low;
    }
    EXPECT_TRUE(cpu->HasTemperature());
}

// The per-core readers pin a thread to each core; a process held to fewer cores (taskset, a job)
// cannot be on those it is refused, and the emulator answers per core by the thread's own core.
bool ProcessMayRunOnCores(int cores) {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
    // Shifting by the full width of DWORD_PTR would be undefined, so that many cores or more use a
    // mask of all ones. Four cores give (1 << 4) - 1 = 0x0F.
    const DWORD_PTR needed = cores >= static_cast<int>(sizeof(DWORD_PTR) * 8) ? ~DWORD_PTR{0}
                                                                             : (DWORD_PTR{1} << cores) - 1;
    return (process & needed) == needed;
}

// The number of processors the per-core tests use: all of them, at most four.
int FirstCoresUpToFour() {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    return si.dwNumberOfProcessors < 4 ? static_cast<int>(si.dwNumberOfProcessors) : 4;
}

// Intel cores 0 .. cores-1 with a target of 100 degrees, core i reading (below + i) under it.
void SetIntelCoreReadings(AccessDriverEmulator& emu, int cores, int below) {
    // The target sits in bits 16-23 of 0x1A2, where 0x64 is 100. With below = 10, core 2 gets
    // 0x800C0000 in 0x19C and so should read 100 - 12 = 88. Different values per core reveal a
    // read made on the wrong one.
    for (int i = 0; i < cores; ++i) {
        emu.SetMsr(0x1A2, 0x00640000, i);
        emu.SetMsr(0x19C, 0x80000000u | (static_cast<DWORD>(below + i) << 16), i);
    }
}

TEST(IntelTemperatures, RegisterModelsReadTjMaxPerCore) {
    SeamReset reset;
    if (!ProcessMayRunOnCores(2)) GTEST_SKIP() << "this process may not run on the first two cores";
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    FakeProcessor p("GenuineIntel", 6, 0x3C, 3);
    p.wmiCores = 2;
    p.Install();
    // Set without a core number, the value answers on both cores: 0x69 is 105.
    emu->SetMsr(0x1A2, 0x00690000);
    auto cpu = NewCpuInfo<TIntelCPUInof>();
    EXPECT_EQ(cpu->TjMax, (std::vector<double>{105, 105}));

    // Each core answers its own register: the reader moves to the core before it reads.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    if (si.dwNumberOfProcessors >= 2) {
        // Now the cores differ. Core 0 has target 100 and is 0x10 below it, giving 84; core 1 has
        // target 95 (0x5F) and is 0x20 below, giving 63.
        emu->SetMsr(0x1A2, 0x00640000, 0);
        emu->SetMsr(0x1A2, 0x005F0000, 1);
        emu->SetMsr(0x19C, 0x80100000, 0);
        emu->SetMsr(0x19C, 0x80200000, 1);
        DWORD_PTR processMask = 0, systemMask = 0;
        ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
        auto perCore = NewCpuInfo<TIntelCPUInof>();
        EXPECT_EQ(perCore->TjMax, (std::vector<double>{100, 95}));
        perCore->UpdateTemperatures();
        EXPECT_EQ(perCore->CoreTemperatures, (std::vector<double>{100 - 0x10, 95 - 0x20}));
        // The thread is back on all the cores it had.
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), processMask), processMask);
    }

    // The table has no fixed value for this model either, so what remains is the fallback of 100
    // for each core.
    emu->Present = false;  // no driver: the register cannot be read
    auto without = NewCpuInfo<TIntelCPUInof>();
    EXPECT_EQ(without->TjMax, (std::vector<double>{100, 100}));
}

// The northbridge's miscellaneous-control function: register 0 names it, 0xA4 or 0xE4 hold the
// temperature.
constexpr DWORD kMisc = 0xC3;  // bus 0, device 0x18, function 3

// The address kMisc is device 0x18 shifted left by three plus function 3, which is 0xC3. The
// reading is in the top 11 bits in steps of an eighth of a degree: 316 / 8 = 39.5. Where the range
// bits are set (0x30000, or 0x80000 on family 0x16), 49 is subtracted, so 400 gives 50 - 49 = 1.
// The 0x7FF row shows that family 0x15 then also drops the lowest two bits: 0x7FC / 8 - 49 =
// 206.5.
TEST(AmdTemperatures, Family10To16Formulas) {
    SeamReset reset;
    struct Case { DWORD family, model, deviceId, value; double expected; };
    const Case cases[] = {
        {0x10, 0x02, 0x1203, 316u << 21, 39.5},
        {0x11, 0x03, 0x1303, 400u << 21, 50},
        {0x15, 0x10, 0x1403, (400u << 21) | 0x30000, 1},
        {0x15, 0x02, 0x1603, (0x7FFu << 21) | 0x30000, (0x7FC / 8.0) - 49},
        {0x15, 0x30, 0x141D, 400u << 21, 50},
        {0x16, 0x00, 0x1533, (400u << 21) | 0x80000, 1},
        {0x16, 0x30, 0x1583, (400u << 21) | 0x30000, 1},
        {0x16, 0x00, 0x1533, 400u << 21, 50},
    };
    for (const auto& c : cases) {
        auto emu = std::make_shared<AccessDriverEmulator>();
        VuskHdDrv::ScopedDeviceIo scoped(emu);
        // Register 0 carries the device id in its upper half and the vendor id 0x1022 in its lower
        // half. It must answer before the reader is built, since MiscControlAddress is looked up
        // then.
        emu->SetPci(kMisc, 0, (c.deviceId << 16) | 0x1022);
        emu->SetPci(kMisc, 0xA4, c.value);
        FakeProcessor p("AuthenticAMD", c.family, c.model, 0);
        p.wmiCores = 2;
        p.Install();
        auto cpu = NewCpuInfo<TAmd10CpuInfo>();
        ASSERT_EQ(cpu->MiscControlAddress, kMisc) << std::hex << c.family << " " << c.model;
        cpu->UpdateTemperatures();
        EXPECT_DOUBLE_EQ(cpu->CoreTemperatures[0], c.expected) << std::hex << c.family << " " << c.model;
        EXPECT_DOUBLE_EQ(cpu->CoreTemperatures[1], c.expected);
    }
}

TEST(AmdTemperatures, NoDeviceMeansNoReadings) {
    SeamReset reset;
    struct Case { DWORD family, model, presentId; };
    const Case cases[] = {
        {0x15, 0x20, 0x1403},  // a model without a device
        {0x10, 0x02, 0x1403},  // another device answers
        {0x10, 0x02, 0},       // nothing answers
    };
    for (const auto& c : cases) {
        auto emu = std::make_shared<AccessDriverEmulator>();
        VuskHdDrv::ScopedDeviceIo scoped(emu);
        if (c.presentId) emu->SetPci(kMisc, 0, (c.presentId << 16) | 0x1022);
        // The temperature register does hold 50 degrees here, so readings of 0 prove that it is
        // not used without a matching device id.
        emu->SetPci(kMisc, 0xA4, 400u << 21);
        FakeProcessor p("AuthenticAMD", c.family, c.model, 0);
        p.wmiCores = 2;
        p.Install();
        auto cpu = NewCpuInfo<TAmd10CpuInfo>();
        EXPECT_EQ(cpu->MiscControlAddress, -1);
        cpu->UpdateTemperatures();
        EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{0, 0}));
        EXPECT_FALSE(cpu->HasTemperature());
    }
}

TEST(AmdTemperatures, CoresCountedFromExtendedLeafEightWithoutWmi) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    emu->SetPci(kMisc, 0, (0x1203u << 16) | 0x1022);
    emu->SetPci(kMisc, 0xA4, 316u << 21);
    FakeProcessor p("AuthenticAMD", 0x10, 0x02, 0);
    // The third value is ECX, which holds the number of cores minus one: 3 means four cores.
    p.leaves[0x80000008] = {0, 0, 3, 0};
    p.wmiCores = 0;
    p.Install();
    auto cpu = NewCpuInfo<TAmd10CpuInfo>();
    EXPECT_EQ(cpu->CoreCount, 4);
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{39.5, 39.5, 39.5, 39.5}));

    // This processor's highest extended leaf is 0x80000004, below the one with the core count, so
    // the count falls back to 1.
    FakeProcessor few("AuthenticAMD", 0x10, 0x02, 0);
    few.leaves[0x80000000] = {0x80000004, 0, 0, 0};
    few.wmiCores = 0;
    few.Install();
    EXPECT_EQ(NewCpuInfo<TAmd10CpuInfo>()->CoreCount, 1);
}

TEST(AmdTemperatures, Family10ReadsTheSharedRegisterOncePerRefresh) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    emu->SetPci(kMisc, 0, (0x1203u << 16) | 0x1022);
    emu->SetPci(kMisc, 0xA4, 316u << 21);
    FakeProcessor p("AuthenticAMD", 0x10, 0x02, 0);
    p.wmiCores = 4;
    p.Install();
    auto cpu = NewCpuInfo<TAmd10CpuInfo>();
    // Building the reader already read PCI registers to find the northbridge; those calls are
    // dropped so that the count below covers one refresh only.
    emu->ClearCalls();
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{39.5, 39.5, 39.5, 39.5}));
    EXPECT_EQ(emu->CallCount(VuskHdDrv::kReadPciConfigCode), 1u) << "one northbridge register for all cores";
    // A failed read keeps the last readings.
    emu->SetPci(kMisc, 0xA4, 400u << 21);
    // The register now holds 50 degrees but cannot be read. Still seeing 39.5 shows that the old
    // values were kept, and 50 after the failure is lifted shows that the reader recovers by
    // itself.
    emu->FailRequest = [](DWORD code, const std::vector<BYTE>&) { return code == VuskHdDrv::kReadPciConfigCode; };
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{39.5, 39.5, 39.5, 39.5}));
    emu->FailRequest = nullptr;
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{50, 50, 50, 50}));
}

// On this family one register serves both cores, and a write to it selects the core that the next
// read answers for. Which select value belongs to which core, and the offset added to the reading,
// depend on the model: 0x27 and 0x28 differ only in the order of the selects.
TEST(AmdTemperatures, Family0FOffsetAndCoreSelect) {
    SeamReset reset;
    struct Case { DWORD model; double offset; BYTE select0, select1; };
    const Case cases[] = {
        {0x6B, -28, 4, 0}, {0x6C, -49, 4, 0}, {0x7C, -49, 4, 0}, {0xC1, -49, 4, 0},
        {0x69, -28, 4, 0}, {0x27, -49, 0, 4}, {0x28, -49, 4, 0},
    };
    for (const auto& c : cases) {
        auto emu = std::make_shared<AccessDriverEmulator>();
        VuskHdDrv::ScopedDeviceIo scoped(emu);
        emu->SetPci(kMisc, 0, (0x1103u << 16) | 0x1022);
        // The register answers the temperature of the core that the last write selected.
        AccessDriverEmulator* raw = emu.get();
        // The callback takes a raw pointer because it is stored inside the emulator: a shared_ptr
        // captured here would make the emulator own itself and never be freed. It replaces the
        // value just written by 100 or 80 degrees in bits 16-23, which the following read then
        // returns.
        emu->OnPciWrite = [raw](DWORD address, DWORD offset, DWORD value) {
            if (address == kMisc && offset == 0xE4) raw->SetPci(kMisc, 0xE4, ((value == 0 ? 100u : 80u) << 16));
        };
        FakeProcessor p("AuthenticAMD", 0x0F, c.model, 0);
        p.wmiCores = 2;
        p.Install();
        auto cpu = NewCpuInfo<TAmd0FCpuInfo>();
        EXPECT_EQ(cpu->Offset, c.offset) << std::hex << c.model;
        EXPECT_EQ(cpu->CoreSelect0, c.select0) << std::hex << c.model;
        EXPECT_EQ(cpu->CoreSelect1, c.select1) << std::hex << c.model;
        cpu->UpdateTemperatures();
        // Model 0x6B selects 4 first and has offset -28, so the cores read 80 - 28 = 52 and 100 -
        // 28 = 72. Swapped selects would swap the two results.
        const double first = (c.select0 == 0 ? 100 : 80) + c.offset;
        const double second = (c.select1 == 0 ? 100 : 80) + c.offset;
        EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{first, second})) << std::hex << c.model;
    }
}

TEST(AmdTemperatures, Family0FFailedReadGivesNoReading) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    emu->SetPci(kMisc, 0, (0x1103u << 16) | 0x1022);
    AccessDriverEmulator* raw = emu.get();
    // Either select yields 70, so both cores read 70 - 28 = 42 as long as reads succeed.
    emu->OnPciWrite = [raw](DWORD address, DWORD offset, DWORD) {
        if (address == kMisc && offset == 0xE4) raw->SetPci(kMisc, 0xE4, 70u << 16);
    };
    FakeProcessor p("AuthenticAMD", 0x0F, 0x6B, 0);
    p.wmiCores = 2;
    p.Install();
    auto cpu = NewCpuInfo<TAmd0FCpuInfo>();
    ASSERT_EQ(cpu->MiscControlAddress, static_cast<int64_t>(kMisc));
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{42, 42}));
    // The core select is written, but the temperature register cannot be read: no reading, not
    // the bare offset (-28) as if the register had read 0.
    emu->FailRequest = [](DWORD code, const std::vector<BYTE>&) { return code == VuskHdDrv::kReadPciConfigCode; };
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{0, 0}));
    EXPECT_FALSE(cpu->HasTemperature());
}

// Whether another thread could take the system-wide sensor-chip lock right now.
bool LockFreeForOthers() {
    // The attempt needs a thread of its own: a Windows mutex can be taken again by the thread that
    // already owns it, so a try on the calling thread would succeed even while that thread holds
    // the lock. The zero timeout makes it a probe that does not wait. False is also the answer
    // when the mutex cannot be opened.
    bool free = false;
    std::thread other([&free] {
        HANDLE m = VuskHdDrv::OpenSensorChipMutex();
        if (m && VuskHdDrv::WaitForMutex(m, 0)) {
            free = true;
            ReleaseMutex(m);
        }
        if (m) CloseHandle(m);
    });
    other.join();
    return free;
}

TEST(AmdTemperatures, Family0FSelectAndReadHoldTheSystemWideLock) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    emu->SetPci(kMisc, 0, (0x1103u << 16) | 0x1022);
    AccessDriverEmulator* raw = emu.get();
    int writes = 0, writesUnlocked = 0;
    // The probe runs in the middle of the reader's write, which is the moment when the lock has to
    // be held. Counting, instead of asserting here, leaves the verdict to the test body.
    emu->OnPciWrite = [&, raw](DWORD address, DWORD offset, DWORD) {
        if (address != kMisc || offset != 0xE4) return;
        ++writes;
        if (LockFreeForOthers()) ++writesUnlocked;
        raw->SetPci(kMisc, 0xE4, 70u << 16);
    };
    FakeProcessor p("AuthenticAMD", 0x0F, 0x6B, 0);
    p.wmiCores = 2;
    p.Install();
    auto cpu = NewCpuInfo<TAmd0FCpuInfo>();
    ASSERT_TRUE(LockFreeForOthers());  // the lock is a real, working mutex here
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{42, 42}));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(writesUnlocked, 0);  // no other process can select a core between the write and the read
    EXPECT_TRUE(LockFreeForOthers());  // and it is released afterwards

    // While another program holds the lock, nothing is selected and the readings are kept.
    HANDLE held = nullptr;
    // Both events are manual-reset: taken says that the holder has the lock, done tells it to let
    // go. A mutex belongs to the thread that took it, so taking and releasing both happen inside
    // holder.
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        held = VuskHdDrv::OpenSensorChipMutex();
        VuskHdDrv::WaitForMutex(held, 1000);
        SetEvent(taken);
        WaitForSingleObject(done, 10000);
        ReleaseMutex(held);
        CloseHandle(held);
    });
    ASSERT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
    // A reader that skipped the select but still read the register would now report 90 - 28 = 62.
    // The holder gives up after ten seconds at the latest, so the test also relies on the reader
    // abandoning its wait sooner than that.
    emu->SetPci(kMisc, 0xE4, 90u << 16);
    cpu->UpdateTemperatures();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(cpu->CoreTemperatures, (std::vector<double>{42, 42}));
    SetEvent(done);
    holder.join();
    CloseHandle(taken);
    CloseHandle(done);
}

TEST(IntelTemperatures, ReadersLeaveTheCallersAffinityAndRepeat) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    const int cores = FirstCoresUpToFour();
    if (!ProcessMayRunOnCores(cores)) GTEST_SKIP() << "this process may not run on the first cores";
    FakeProcessor p("GenuineIntel", 6, 0x3C, 3);
    p.wmiCores = cores;
    p.Install();
    SetIntelCoreReadings(*emu, cores, 10);
    auto cpu = NewCpuInfo<TIntelCPUInof>();
    ASSERT_EQ(cpu->CoreTemperatures.size(), static_cast<size_t>(cores));
    // The calling thread on one core only: the reads must not move it.
    const DWORD_PTR mine = static_cast<DWORD_PTR>(1) << (cores - 1);
    // The return value is the old mask, needed to restore it at the end; 0 would mean that the
    // call failed.
    const DWORD_PTR before = SetThreadAffinityMask(GetCurrentThread(), mine);
    ASSERT_NE(before, 0u);
    std::vector<double> expected;
    for (int i = 0; i < cores; ++i) expected.push_back(100 - (10 + i));
    for (int round = 0; round < 50; ++round) {
        cpu->UpdateTemperatures();
        ASSERT_EQ(cpu->CoreTemperatures, expected) << "round " << round;
    }
    // Restores the old mask and, through the returned value, proves that 50 refreshes left the
    // caller pinned to its single core.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), before), mine);
    // A reading that changes is seen on the next refresh; a failed read gives 0 for every core.
    emu->SetMsr(0x19C, 0x80050000, 0);
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures[0], 95);
    // Unlike the shared register of AMD family 0x10, where old readings survive a failed read, a
    // failed thermal status read sets the core to 0.
    emu->FailRequest = [](DWORD code, const std::vector<BYTE>&) { return code == VuskHdDrv::kReadMsrCode; };
    cpu->UpdateTemperatures();
    EXPECT_EQ(cpu->CoreTemperatures, std::vector<double>(cores, 0.0));
    cpu.reset();  // the reader threads end with the reader
}

TEST(CoreReaders, EveryJobRunsOnItsOwnCoreOncePerRunWhileTheCallerWorks) {
    const int cores = FirstCoresUpToFour();
    if (cores < 2 || !ProcessMayRunOnCores(cores)) GTEST_SKIP() << "this process may not run on the first cores";
    TCoreReaders readers(cores);
    ASSERT_EQ(readers.Count(), cores);
    std::vector<std::atomic<int>> runs(static_cast<size_t>(cores));
    std::atomic<int> offCore{0};
    // Manual-reset, so once it is set it stays open, and the 200 later runs pass it without
    // waiting.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const std::function<void(int)> job = [&](int core) {
        WaitForSingleObject(gate, 10000);
        if (static_cast<int>(GetCurrentProcessorNumber()) != core) ++offCore;
        ++runs[static_cast<size_t>(core)];
    };
    // Start returns while the jobs are held; Wait returns only once every one has run.
    readers.Start(job);
    // Gives the reader threads time to reach the gate; a job that ran without waiting for it would
    // show up in the counts.
    Sleep(20);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 0);
    SetEvent(gate);
    readers.Wait();
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
    // One held run plus 200 complete ones make 201 per core. A lost or doubled job would change
    // that number.
    for (int round = 0; round < 200; ++round) readers.Run(job);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 201);
    EXPECT_EQ(offCore.load(), 0);
    readers.Wait();  // nothing started: returns at once
    CloseHandle(gate);
}

TEST(CoreReaders, RunsOfTwoThreadsNeverOverlap) {
    const int cores = 3;
    TCoreReaders readers(cores);
    ASSERT_EQ(readers.Count(), cores);
    // One counter per calling thread. A job raises its own counter before it looks at the other,
    // so of two jobs from different runs that overlap, at least the later one sees the earlier
    // still in flight.
    std::atomic<int> inFlight[2] = {0, 0};
    std::atomic<int> overlaps{0}, total{0};
    const auto runner = [&](int me) {
        const std::function<void(int)> job = [&, me](int) {
            ++inFlight[me];
            if (inFlight[1 - me].load() != 0) ++overlaps;
            ++total;
            --inFlight[me];
        };
        for (int i = 0; i < 150; ++i) readers.Run(job);
    };
    std::thread a(runner, 0), b(runner, 1);
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(total.load(), 2 * 150 * cores);
}

TEST(CoreReaders, DestroyedBetweenStartAndWaitFinishesTheRunFirst) {
    std::atomic<int> done{0};
    const std::function<void(int)> job = [&](int) {
        Sleep(20);
        ++done;
    };
    {
        // The inner scope destroys the readers while the jobs are still sleeping. The counter and
        // the job are declared outside it, because the threads use them until the destructor has
        // finished the run.
        TCoreReaders readers(2);
        readers.Start(job);
    }
    EXPECT_EQ(done.load(), 2);
}

TEST(IntelTemperatures, StartAndFinishGiveTheReadingsOfOneUpdate) {
    SeamReset reset;
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    const int cores = FirstCoresUpToFour();
    if (!ProcessMayRunOnCores(cores)) GTEST_SKIP() << "this process may not run on the first cores";
    FakeProcessor p("GenuineIntel", 6, 0x3C, 3);
    p.wmiCores = cores;
    p.Install();
    SetIntelCoreReadings(*emu, cores, 20);
    auto cpu = NewCpuInfo<TIntelCPUInof>();
    std::vector<double> expected;
    for (int i = 0; i < cores; ++i) expected.push_back(100 - (20 + i));
    cpu->FinishTemperatures();  // nothing started: nothing happens
    EXPECT_EQ(cpu->CoreTemperatures, std::vector<double>(cores, 0.0));
    for (int round = 0; round < 20; ++round) {
        cpu->StartTemperatures();
        cpu->StartTemperatures();  // a second start before the finish starts nothing new
        cpu->FinishTemperatures();
        ASSERT_EQ(cpu->CoreTemperatures, expected) << "round " << round;
    }
    // Four cores give 4 * (1 + 20) = 84 reads. If the repeated StartTemperatures had begun another
    // run, the count would be higher.
    EXPECT_EQ(emu->CallCount(VuskHdDrv::kReadMsrCode), static_cast<size_t>(cores * (1 + 20)))
        << "the temperature targets once, then one thermal status per core and round";
    // The reader goes while its reads are under way: they end first.
    emu->SetMsr(0x19C, 0x80050000, 0);
    cpu->StartTemperatures();
    cpu.reset();
}

TEST(IntelTemperatures, CoresWithTwoLogicalProcessorsAreReadOnTheirOwnCore) {
    SeamReset reset;
    if (!ProcessMayRunOnCores(4)) GTEST_SKIP() << "this process may not run on the first four processors";
    auto emu = std::make_shared<AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    FakeProcessor p("GenuineIntel", 6, 0x3C, 3);
    p.wmiCores = 2;  // two physical cores ...
    p.Install();
    // ... of two logical processors each, numbered side by side as the system does.
    SetCoreMasksFunction([] { return std::vector<DWORD_PTR>{0x0C, 0x03}; });
    for (int lp = 0; lp < 4; ++lp) {
        const bool second = lp >= 2;
        // Processors 0 and 1 belong to the first core, 2 and 3 to the second. A reader that took
        // the core index for a processor number would read core 1 on processor 1 and get 100
        // instead of 95.
        emu->SetMsr(0x1A2, second ? 0x005F0000 : 0x00640000, lp);
        emu->SetMsr(0x19C, second ? 0x80200000 : 0x80100000, lp);
    }
    auto cpu = NewCpuInfo<TIntelCPUInof>();
    EXPECT_EQ(cpu->CoreMasks, (std::vector<DWORD_PTR>{0x03, 0x0C}));
    EXPECT_EQ(cpu->TjMax, (std::vector<double>{100, 95}));
    for (int round = 0; round < 20; ++round) {
        cpu->UpdateTemperatures();
        ASSERT_EQ(cpu->CoreTemperatures, (std::vector<double>{100 - 0x10, 95 - 0x20})) << "round " << round;
    }

    // Cores counted as logical processors (no WMI count, more than the topology's cores): each
    // logical processor is read as a core of its own.
    p.wmiCores = 0;
    p.Install();
    SetCoreMasksFunction([] { return std::vector<DWORD_PTR>{0x03}; });
    auto counted = NewCpuInfo<TIntelCPUInof>();
    ASSERT_GE(counted->CoreCount, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(counted->CoreMasks[static_cast<size_t>(i)], DWORD_PTR{1} << i);
    counted->UpdateTemperatures();
    // Only the first four are compared, since registers were set for four logical processors and
    // the machine may have more. Each pair on one core gives the same reading twice.
    EXPECT_EQ(std::vector<double>(counted->CoreTemperatures.begin(), counted->CoreTemperatures.begin() + 4),
              (std::vector<double>{100 - 0x10, 100 - 0x10, 95 - 0x20, 95 - 0x20}));
}

TEST(IntelTemperatures, TheSystemTopologyGivesDisjointCoresOfThisMachine) {
    const std::vector<DWORD_PTR> masks = PhysicalCoreMasks();
    ASSERT_FALSE(masks.empty());
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    DWORD_PTR seen = 0;
    for (const DWORD_PTR m : masks) {
        EXPECT_NE(m, 0u);
        EXPECT_EQ(m & seen, 0u) << "a logical processor in two cores";
        EXPECT_EQ(m & ~system, 0u);
        seen |= m;
    }
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // The masks are disjoint by the check above, so the number of bits in their union equals the
    // processor count only if no logical processor was left out.
    EXPECT_EQ(static_cast<DWORD>(__builtin_popcountll(seen)), si.dwNumberOfProcessors);
}

}  // namespace
