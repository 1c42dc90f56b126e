// Hardware aggregate benchmark: refreshes of the aggregate against the emulated access driver
// (a Nuvoton sensor chip with every input set, the processor's temperature registers), and in the
// same run replays of the raw driver requests one refresh makes, sent straight to the emulator,
// in blocks of 100 that take turns (11 blocks each; the medians count). Prints the time per
// refresh beside the time of its raw requests and their ratio.
// The emulated requests are plain calls inside the process, far cheaper than real driver requests,
// while every board refresh also takes the system-wide sensor-chip lock (a round trip to the system),
// and on a processor whose temperatures are read per core each core's thermal register is read on
// that core (a job handed to a thread on every core and waited for). So the floor is the raw
// requests, one wait and release of that lock and, where the refresh reads per core, one empty job
// on every core. Those two parts depend on the scheduler and the load beside the run; with them in
// the floor the ratio measures what the refresh adds. Goal: a refresh within 1.2 times that floor
// (the median of the blocks' ratios). The refresh must move to each core at most once: the processor
// register reads per refresh are counted and printed beside the cores.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "hardware/CpuInfo.h"
#include "hardware/Hardware.h"
#include "hardware/testing/AccessDriverEmulator.h"
#include "hardware/testing/SuperIoChip.h"

#include "BenchRounds.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

}  // namespace

int wmain() {
    constexpr int kRounds = 1000;
    auto emu = std::make_shared<emulator::AccessDriverEmulator>();
    VuskHdDrv::ScopedDeviceIo scoped(emu);
    MainBoard::SetBoardWmiFunction([](MainBoard::TBoardWmi& d, IDispatch*& o) {
        o = nullptr;
        d.Manufacturer = L"ASUSTeK COMPUTER INC.";
        d.Product = L"P8Z77-V";
        return true;
    });

    auto chip = emulator::MakeWinbondChip(0xC5, 0x62, 0x0290);
    for (uint16_t r = 0x480; r <= 0x48E; ++r) chip->SetReg(r, 150);
    chip->SetReg(0x005D, 1);
    for (uint16_t r : {0x027, 0x073, 0x075, 0x077, 0x079, 0x07B, 0x150}) chip->SetReg(r, 45);
    const uint16_t sources[] = {0x621, 0x100, 0x200, 0x300, 0x800, 0x900, 0x622};
    const uint8_t codes[] = {16, 2, 1, 3, 4, 5, 6};
    for (int i = 0; i < 7; ++i) chip->SetReg(sources[i], codes[i]);
    for (uint16_t r = 0x4C0; r < 0x4CA; r += 2) chip->SetReg(r, 0x04), chip->SetReg(r + 1, 0xB0);
    for (uint16_t r : {0x001, 0x003, 0x011, 0x013, 0x015}) chip->SetReg(r, 128);
    emu->AddPortDevice(chip);
    // Processor temperature registers for either maker: Intel thermal status and target, AMD's
    // miscellaneous-control function (family 10h and later).
    emu->SetMsr(0x19C, 0x88350000);
    emu->SetMsr(0x1A2, 0x00640000);
    const DWORD misc = VuskHdDrv::TVuskHdDrv::PciAddress(0, 0x18, 3);
    emu->SetPci(misc, 0xA4, 316u << 21);

    Hardware::THardware h;
    std::printf("board chip 0x%04X, %zu voltages, %zu temperatures, %zu fans; processor with %d cores\n",
                h.Board->ChipId, h.Board->Voltages.size(), h.Board->Temperatures.size(), h.Board->Fans.size(),
                h.Cpu->CoreCount);

    // The requests of one refresh, as the emulator received them.
    emu->ClearCalls();
    h.Refresh(Hardware::kRefreshAll);
    const std::vector<emulator::Call> calls = emu->Calls();
    // The processor register reads of one refresh (each is made on its own core).
    const size_t msrReads = static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const emulator::Call& c) {
        return c.code == VuskHdDrv::kReadMsrCode;
    }));
    emu->LogCalls = false;

    // Every figure is measured in blocks that take turns, and each is the median of its blocks:
    // the load of a shared machine changes within one run, and a refresh measured in one second
    // and its floor in another would compare two different machines.
    const int cores = static_cast<int>(h.Cpu->CoreTemperatures.size());
    std::unique_ptr<CpuInfo::TCoreReaders> readers;
    if (cores > 1) readers = std::make_unique<CpuInfo::TCoreReaders>(cores);
    const std::function<void(int)> nothing = [](int) {};
    const HANDLE device = emulator::AccessDriverEmulator::DeviceHandle();
    const HANDLE self = GetCurrentThread();
    const std::function<void()> parts[] = {
        // 0: the aggregate refresh
        [&] { h.Refresh(Hardware::kRefreshAll); },
        // 1: the raw driver requests of one refresh, sent straight to the emulator
        [&] {
            BYTE out[16];
            for (const auto& c : calls) {
                DWORD got = 0;
                emu->Control(device, c.code, c.in.data(), static_cast<DWORD>(c.in.size()), out,
                             c.outSize < sizeof(out) ? c.outSize : sizeof(out), got);
            }
        },
        // 2, 3: where the time goes, the processor and the board parts alone
        [&] { h.Cpu->UpdateTemperatures(); },
        [&] { h.Board->Update(); },
        // 4: the floor the system-wide sensor-chip lock sets: one wait and release per board refresh
        [&] {
            VuskHdDrv::WaitForMutex(h.Board->Driver->Mutex, 100);
            ReleaseMutex(h.Board->Driver->Mutex);
        },
        // 5: the floor the per-core registers set: each core's thermal status is read on that core,
        // so a refresh has to run something on every core; here an empty job on the reader threads
        // (one pinned to each core)
        [&] {
            if (readers) readers->Run(nothing);
        },
    };
    constexpr int kParts = 6, kBlocks = 11, kPerBlock = kRounds / 10;
    std::vector<double> times[kParts];
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    for (auto& part : parts) part();
    for (int block = 0; block < kBlocks; ++block)
        for (int p = 0; p < kParts; ++p) {
            QueryPerformanceCounter(&a);
            for (int i = 0; i < kPerBlock; ++i) parts[p]();
            QueryPerformanceCounter(&b);
            times[p].push_back(Seconds(a, b, f) / kPerBlock);
        }
    // Each block's refresh against the same block's raw requests, its lock wait and, where the refresh
    // reads registers on each core (a processor whose temperatures are read per core), its job on
    // every core.
    const bool perCore = cores > 1 && msrReads > 0;
    std::vector<double> floorRatios;
    for (int block = 0; block < kBlocks; ++block) {
        const double floor = times[1][block] + times[4][block] + (perCore ? times[5][block] : 0.0);
        floorRatios.push_back(floor > 0 ? times[0][block] / floor : 0.0);
    }
    double median[kParts];
    for (int p = 0; p < kParts; ++p) {
        std::sort(times[p].begin(), times[p].end());
        median[p] = times[p][kBlocks / 2];
    }
    const double refresh = median[0], raw = median[1], cpuPart = median[2], boardPart = median[3];
    const double lockPart = median[4], coresPart = cores > 1 ? median[5] : 0;

    // For comparison, moving one thread across the cores and back, as the processor reads did
    // before the reader threads.
    double walkPart = 0;
    if (cores > 1) {
        QueryPerformanceCounter(&a);
        for (int i = 0; i < kRounds / 10; ++i) {
            DWORD_PTR old = 0;
            for (int c = 0; c < cores; ++c) {
                const DWORD_PTR prev = SetThreadAffinityMask(self, static_cast<DWORD_PTR>(1) << c);
                if (!old) old = prev;
            }
            SetThreadAffinityMask(self, old);
        }
        QueryPerformanceCounter(&b);
        walkPart = Seconds(a, b, f) / (kRounds / 10);
    }

    double avg = 0;
    h.GetSensorValue(Hardware::kSensorCpuTemperature, 0, avg);
    std::printf("%d blocks of %d refreshes, %zu driver requests each (processor average %.1f C); medians of the blocks\n",
                kBlocks, kPerBlock, calls.size(), avg);
    std::printf("aggregate refresh: %.1f us per refresh\n", refresh * 1e6);
    std::printf("  of which processor temperatures %.1f us, board sensors %.1f us\n", cpuPart * 1e6, boardPart * 1e6);
    std::printf("raw emulated requests: %.1f us per refresh\n", raw * 1e6);
    std::printf("sensor-chip lock, one wait and release: %.1f us\n", lockPart * 1e6);
    std::printf("every core runs an empty job (reader threads): %.1f us; one thread moved across the %d cores: %.1f us\n",
                coresPart * 1e6, cores, walkPart * 1e6);
    std::printf("ratio to the raw requests alone: %.2f\n", raw > 0 ? refresh / raw : 0.0);
    std::printf("ratio to the raw requests plus the per-core floor: %.2f\n",
                raw + coresPart > 0 ? refresh / (raw + coresPart) : 0.0);
    std::printf("the per-core floor alone is %.1f times the raw requests\n", raw > 0 ? coresPart / raw : 0.0);
    std::printf("ratio without the lock's wait and release: %.2f\n", raw > 0 ? (refresh - lockPart) / raw : 0.0);
    std::printf("processor register reads per refresh: %zu for %d cores (at most one per core)\n", msrReads, cores);
    bench::PrintGoal("hardware aggregate refresh",
                     perCore ? "the raw requests plus one sensor-chip lock wait and one empty job on every core"
                             : "the raw requests plus one sensor-chip lock wait (no register read on each core here)",
                     bench::Median(floorRatios), floorRatios.size(), 1.2);
    MainBoard::SetBoardWmiFunction(nullptr);
    return 0;
}
