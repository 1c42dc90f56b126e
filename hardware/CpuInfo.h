// The processor: CPUID identification, the WMI description, and one temperature per core through
// the access driver (Intel: the digital thermal sensor register; AMD families 0Fh and 10h-16h: the
// temperature register of the northbridge's miscellaneous-control PCI function). Without the driver
// every core reads 0 (no reading).
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/VuskHdDrv.h"

namespace CpuInfo {

// One CPUID answer in the order EAX, EDX, ECX, EBX.
using TCpuidLeaf = std::array<DWORD, 4>;

// One CPUID instruction; all outputs are zeroed first.
void CpuidQuery(DWORD leaf, DWORD subLeaf, DWORD& eax, DWORD& edx, DWORD& ecx, DWORD& ebx);

// What the processor readers take from WMI's first Win32_Processor object.
struct TProcessorWmi {
    std::wstring Name, Description, Manufacturer, ProcessorId;
    int64_t NumberOfCores = 0, Family = 0, L2CacheSize = 0;
};

// Seams for tests: the CPUID instruction and the WMI read (true when an object was found; object
// may be handed back, one reference for the caller). Empty functions restore the real ones.
using CpuidFunction = std::function<void(DWORD leaf, DWORD subLeaf, DWORD& eax, DWORD& edx, DWORD& ecx, DWORD& ebx)>;
using ProcessorWmiFunction = std::function<bool(TProcessorWmi& data, IDispatch*& object)>;
void SetCpuidFunction(CpuidFunction fn);
void SetProcessorWmiFunction(ProcessorWmiFunction fn);

// The logical processors of each physical core, one affinity mask per core, lowest first (the
// system's processor topology; empty when it cannot be read). Seam for tests: an empty function
// restores the real one.
using CoreMasksFunction = std::function<std::vector<DWORD_PTR>()>;
void SetCoreMasksFunction(CoreMasksFunction fn);
std::vector<DWORD_PTR> PhysicalCoreMasks();

class TCpuInfo {
public:
    TCpuInfo();
    virtual ~TCpuInfo();
    TCpuInfo(const TCpuInfo&) = delete;
    TCpuInfo& operator=(const TCpuInfo&) = delete;

    // Runs Init and sizes CoreTemperatures; CreateCpuInfo and NewCpuInfo call it once.
    void Setup();
    virtual void UpdateTemperatures() {}
    // UpdateTemperatures in two halves, for a caller that has other readings to take meanwhile:
    // after StartTemperatures the readings may still be under way on other threads, and
    // CoreTemperatures is not to be read until FinishTemperatures has returned. Readers that read
    // on the calling thread do all their work in StartTemperatures.
    virtual void StartTemperatures() { UpdateTemperatures(); }
    virtual void FinishTemperatures() {}
    bool HasTemperature() const { return CoreCount != 0 && !CoreTemperatures.empty() && CoreTemperatures[0] > 0; }

    int MaxBasicLeaf = 0;
    int ExtendedLeafCount = 0;
    std::vector<TCpuidLeaf> BasicLeaves, ExtendedLeaves;
    std::unique_ptr<VuskHdDrv::TVuskHdDrv> Driver;
    IDispatch* ProcessorObject = nullptr;
    int VendorKind = 2;  // 1 Intel, 0 AMD, 2 other
    DWORD Model = 0;
    DWORD Family = 0;
    BYTE CoreCount = 0;
    std::vector<double> CoreTemperatures;
    std::wstring Name, Description, Manufacturer, ProcessorId;
    int64_t L2CacheSize = 0;

protected:
    virtual void Init();
};

// One thread per core, each moved to its core once when it starts, that run a job all at the same
// time and answer when every one is done. A per-core register read then costs a wake-up on the core
// instead of moving the refreshing thread across every core (each move waits for the core to be
// free) and back.
//
// Each reader sleeps on a slot of its own, so the caller wakes every reader directly and no reader
// waits for another to let go of a shared lock; the last reader to finish wakes the caller. The
// caller may do other work between Start and Wait: the readers run meanwhile.
class TCoreReaders {
public:
    // Reader i on logical processor i.
    explicit TCoreReaders(int cores);
    // Reader i on the logical processors of masks[i] (0: wherever the system puts it).
    explicit TCoreReaders(const std::vector<DWORD_PTR>& masks);
    ~TCoreReaders();
    TCoreReaders(const TCoreReaders&) = delete;
    TCoreReaders& operator=(const TCoreReaders&) = delete;

    // Threads made; fewer than asked when the system refused one.
    int Count() const { return static_cast<int>(slots_.size()); }
    // Runs job(core) on every reader thread and returns when all have finished.
    void Run(const std::function<void(int)>& job);
    // Run in two halves: Start hands the job to every reader and returns at once; Wait returns
    // when all have finished. The job must live until Wait returns, and the thread that started
    // a run waits for it before it starts another (a second thread waits in Start meanwhile).
    void Start(const std::function<void(int)>& job);
    void Wait();

private:
    struct Slot {
        SRWLOCK lock;
        CONDITION_VARIABLE wake;
        uint64_t ticket = 0;  // raised once per run (guarded by lock)
        HANDLE thread = nullptr;
    };
    struct StartArg {
        TCoreReaders* self;
        int core;
        DWORD_PTR mask;
    };
    static DWORD WINAPI Main(void* p);
    void Loop(int core, DWORD_PTR mask);

    SRWLOCK run_;  // held from Start to Wait: one run at a time
    std::vector<std::unique_ptr<Slot>> slots_;
    const std::function<void(int)>* job_ = nullptr;
    std::atomic<int> pending_{0};
    bool running_ = false;  // a run started and not yet waited for (the starting thread's own)
    SRWLOCK doneLock_;
    CONDITION_VARIABLE done_;
    std::atomic<uint64_t> finished_{0};  // runs completed
    uint64_t target_ = 0;                // finished_ once the current run is done
    std::atomic<bool> stop_{false};
};

class TIntelCPUInof : public TCpuInfo {
public:
    TIntelCPUInof();
    ~TIntelCPUInof() override;
    // Each core's thermal status is read on that core by a reader thread pinned to it once, all
    // cores at the same time; the calling thread keeps its own affinity.
    void UpdateTemperatures() override;
    void StartTemperatures() override;
    void FinishTemperatures() override;
    std::vector<double> TjMax;
    DWORD Stepping = 0;
    // Where core i's registers are read: the logical processors of physical core i when the
    // system's topology has a core for every one counted, else logical processor i (the cores were
    // counted as logical processors). Either logical processor of a core answers that core's
    // thermal registers.
    std::vector<DWORD_PTR> CoreMasks;
protected:
    void Init() override;
private:
    void ReadCore(int core);
    std::unique_ptr<TCoreReaders> readers_;
    std::function<void(int)> readCore_;
    bool started_ = false;  // the readers run between StartTemperatures and FinishTemperatures
};

class TAmdCPUInfo : public TCpuInfo {
public:
    TAmdCPUInfo() { VendorKind = 0; }
    int64_t MiscControlAddress = -1;
    virtual int64_t FindMiscControl() { return -1; }
protected:
    void Init() override;
    // Bus 0, device 0x18, the given function, when its register 0 names AMD and the device id.
    int64_t FindPciDevice(DWORD function, DWORD deviceId);
};

class TAmd0FCpuInfo : public TAmdCPUInfo {
public:
    void UpdateTemperatures() override;
    int64_t FindMiscControl() override { return FindPciDevice(3, 0x1103); }
    BYTE CoreSelect0 = 0, CoreSelect1 = 0;
    double Offset = -49;
protected:
    void Init() override;
};

class TAmd10CpuInfo : public TAmdCPUInfo {
public:
    void UpdateTemperatures() override;
    int64_t FindMiscControl() override;
};

class TUnkonwCPUInof : public TCpuInfo {};

// The reader for the running processor.
std::unique_ptr<TCpuInfo> CreateCpuInfo();

template <class T>
std::unique_ptr<T> NewCpuInfo() {
    auto p = std::make_unique<T>();
    p->Setup();
    return p;
}

// The Intel TjMax of the fixed rows of the table; 0 for the models that read it per core.
double IntelFixedTjMax(DWORD family, DWORD model, DWORD stepping, int cores);

}  // namespace CpuInfo
