/*
 * Picks a reader for the running processor from its CPUID vendor text and family, fills in its
 * identity, and refreshes one temperature per core through the access driver. Creation runs Setup,
 * whose virtual Init gathers CPUID and WMI data first and then the vendor's own details, because
 * the later steps depend on the family, model and core count. Intel cores are read at the same
 * time by pinned threads, which share a job pointer, a countdown and a count of finished runs. The
 * AMD readers use northbridge registers instead, so they need no pinning. The replaceable CPUID,
 * WMI and topology functions sit behind one lock.
 */
#include "hardware/CpuInfo.h"

#include <cpuid.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "hardware/WMI.h"

namespace CpuInfo {

namespace {

// Guards the three replaceable functions below. Callers copy the function out under the lock and
// call it after letting go, so a slow or re-entrant function never runs with the lock held.
std::mutex g_lock;
CpuidFunction g_cpuid;
ProcessorWmiFunction g_wmi;
CoreMasksFunction g_coreMasks;

// The first call passes no buffer and is expected to fail with the needed size; any other outcome
// gives an empty list, which sends the Intel reader back to plain logical processor numbers.
std::vector<DWORD_PTR> RealCoreMasks() {
    DWORD bytes = 0;
    GetLogicalProcessorInformation(nullptr, &bytes);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION) + 1);
    bytes = static_cast<DWORD>(info.size() * sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    if (!GetLogicalProcessorInformation(info.data(), &bytes)) return {};
    // The buffer was made one entry larger than asked, so it is cut to what the second call filled
    // in; the spare entries hold no topology.
    info.resize(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
    std::vector<DWORD_PTR> masks;
    for (const auto& entry : info)
        if (entry.Relationship == RelationProcessorCore && entry.ProcessorMask) masks.push_back(entry.ProcessorMask);
    return masks;
}

// On success the caller owns the one reference in object; the row enumerator is released here on
// both paths. On failure object stays null.
bool RealProcessorWmi(TProcessorWmi& d, IDispatch*& object) {
    object = nullptr;
    IEnumVARIANT* rows = WMI::WmiQuery(L"SELECT * From Win32_Processor");
    if (!rows) return false;
    object = WMI::NextObject(rows);
    rows->Release();
    if (!object) return false;
    d.Name = WMI::GetStringProperty(object, L"Name");
    d.Description = WMI::GetStringProperty(object, L"Description");
    d.Manufacturer = WMI::GetStringProperty(object, L"Manufacturer");
    d.NumberOfCores = WMI::GetIntProperty(object, L"NumberOfCores");
    d.ProcessorId = WMI::GetStringProperty(object, L"ProcessorId");
    d.Family = WMI::GetIntProperty(object, L"Family");
    d.L2CacheSize = WMI::GetIntProperty(object, L"L2CacheSize");
    return true;
}

TCpuidLeaf Leaf(DWORD leaf) {
    TCpuidLeaf r{};
    CpuidQuery(leaf, 0, r[0], r[1], r[2], r[3]);
    return r;
}

// Gives 0 for a number outside the mask's width, since shifting by that much is undefined;
// PinToMask takes 0 as a refusal.
DWORD_PTR LogicalMask(int processor) {
    return processor >= 0 && processor < static_cast<int>(sizeof(DWORD_PTR) * 8) ? static_cast<DWORD_PTR>(1) << processor
                                                                                 : 0;
}

// Moves the calling thread from core to core and puts its first mask back at the end.
class AffinityWalk {
public:
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it, so a walk must
    // be used and destroyed on the same thread. It needs no closing.
    AffinityWalk() : thread_(GetCurrentThread()) {}
    ~AffinityWalk() {
        if (previous_) SetThreadAffinityMask(thread_, previous_);
    }
    bool PinTo(int core) { return PinToMask(LogicalMask(core)); }
    bool PinToMask(DWORD_PTR mask) {
        if (!mask) return false;
        const DWORD_PTR old = SetThreadAffinityMask(thread_, mask);
        // Only the first successful move records the old mask. Later moves return a mask this walk
        // set itself, and restoring that would leave the thread pinned.
        if (old && !previous_) previous_ = old;
        return old != 0;
    }
private:
    HANDLE thread_;
    DWORD_PTR previous_ = 0;
};

}  // namespace

namespace {

std::vector<DWORD_PTR> LogicalMasks(int count) {
    std::vector<DWORD_PTR> masks;
    for (int i = 0; i < count; ++i) masks.push_back(LogicalMask(i));
    return masks;
}

}  // namespace

TCoreReaders::TCoreReaders(int cores) : TCoreReaders(LogicalMasks(cores)) {}

TCoreReaders::TCoreReaders(const std::vector<DWORD_PTR>& masks) {
    const int cores = static_cast<int>(masks.size());
    InitializeSRWLock(&run_);
    InitializeSRWLock(&doneLock_);
    InitializeConditionVariable(&done_);
    for (int i = 0; i < cores; ++i) {
        auto slot = std::make_unique<Slot>();
        InitializeSRWLock(&slot->lock);
        InitializeConditionVariable(&slot->wake);
        // The new thread owns this argument and frees it in Main; it is deleted here only when no
        // thread was made.
        auto* arg = new StartArg{this, i, masks[static_cast<size_t>(i)]};
        // Made suspended, so the slot is in the list before the thread can look at it.
        slot->thread = CreateThread(nullptr, 64 * 1024, &TCoreReaders::Main, arg,
                                    CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!slot->thread) {
            delete arg;
            // Stopping at the first refusal, rather than skipping it, keeps slots_[i] the slot of
            // reader i. Count then tells the caller that some cores have no reader.
            break;
        }
        slots_.push_back(std::move(slot));
    }
    // Resumed only once the list is complete: a push_back may move the vector's storage while a
    // running reader is indexing it.
    for (const auto& slot : slots_) ResumeThread(slot->thread);
}

TCoreReaders::~TCoreReaders() {
    // A run still under way uses the caller's job and these members, so it is waited for before
    // the readers are told to stop.
    if (running_) Wait();
    stop_.store(true);
    for (const auto& slot : slots_) {
        // Under the slot's lock, so a reader that has just seen no new run cannot miss the stop.
        AcquireSRWLockExclusive(&slot->lock);
        ReleaseSRWLockExclusive(&slot->lock);
        WakeConditionVariable(&slot->wake);
    }
    for (const auto& slot : slots_) {
        WaitForSingleObject(slot->thread, 5000);
        CloseHandle(slot->thread);
    }
}

void TCoreReaders::Run(const std::function<void(int)>& job) {
    Start(job);
    Wait();
}

void TCoreReaders::Start(const std::function<void(int)>& job) {
    // One job at a time: a second caller waits here until the first one's job is done everywhere.
    AcquireSRWLockExclusive(&run_);
    running_ = true;
    target_ = finished_.load(std::memory_order_acquire) + 1;
    // With no readers the run lock stays held and running_ stays set, so Wait is still needed to
    // release them.
    if (slots_.empty()) return;
    job_ = &job;
    // Set before the first ticket is raised, because a quick reader may finish before the last one
    // is woken. Relaxed order is enough: the slot lock's release makes both this and job_ visible
    // to the reader.
    pending_.store(Count(), std::memory_order_relaxed);
    for (const auto& slot : slots_) {
        AcquireSRWLockExclusive(&slot->lock);
        ++slot->ticket;
        ReleaseSRWLockExclusive(&slot->lock);
        WakeConditionVariable(&slot->wake);
    }
}

void TCoreReaders::Wait() {
    if (!running_) return;
    if (!slots_.empty()) {
        AcquireSRWLockExclusive(&doneLock_);
        // The count is checked under the lock and again after each wake-up, so a spurious wake-up
        // does no harm, and a run that ended before Wait was called returns at once.
        while (finished_.load(std::memory_order_acquire) < target_)
            SleepConditionVariableSRW(&done_, &doneLock_, INFINITE, 0);
        ReleaseSRWLockExclusive(&doneLock_);
    }
    job_ = nullptr;
    running_ = false;
    // Released last, after job_ and running_ are reset, since a second thread waiting in Start
    // writes both as soon as it gets the lock.
    ReleaseSRWLockExclusive(&run_);
}

DWORD WINAPI TCoreReaders::Main(void* p) {
    const StartArg start = *static_cast<StartArg*>(p);
    delete static_cast<StartArg*>(p);
    start.self->Loop(start.core, start.mask);
    return 0;
}

void TCoreReaders::Loop(int core, DWORD_PTR mask) {
    // A core the system refuses (outside the process's mask) is read wherever the thread runs, as a
    // moved thread would have read it.
    if (mask) SetThreadAffinityMask(GetCurrentThread(), mask);
    Slot& slot = *slots_[static_cast<size_t>(core)];
    // Matches a slot's starting ticket of 0, so a new reader sleeps until the first Start. A run
    // raised before the thread got here is still seen, as the ticket is then already 1.
    uint64_t seen = 0;
    for (;;) {
        AcquireSRWLockExclusive(&slot.lock);
        while (!stop_.load() && slot.ticket == seen) SleepConditionVariableSRW(&slot.wake, &slot.lock, INFINITE, 0);
        const bool stop = stop_.load();
        seen = slot.ticket;
        // The pointer is taken under the slot's lock, which pairs with the ticket raised in Start,
        // but the job runs after the release so that the lock is never held through a register
        // read.
        const std::function<void(int)>* job = job_;
        ReleaseSRWLockExclusive(&slot.lock);
        if (stop) break;
        (*job)(core);
        // fetch_sub returns the value before the subtraction: with four readers they get 4, 3, 2
        // and 1, and the one that gets 1 reports the run as done.
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The last one: everything the readers wrote is seen by the caller with this count.
            AcquireSRWLockExclusive(&doneLock_);
            finished_.fetch_add(1, std::memory_order_release);
            ReleaseSRWLockExclusive(&doneLock_);
            WakeAllConditionVariable(&done_);
        }
    }
}

namespace {

bool InList(DWORD v, std::initializer_list<DWORD> list) {
    for (const DWORD x : list)
        if (x == v) return true;
    return false;
}

// The family 6 models whose TjMax is read from a register on each core; IntelFixedTjMax answers 0
// for them.
bool IntelRegisterModel(DWORD model) {
    return InList(model, {0x1A, 0x1E, 0x1F, 0x25, 0x2A, 0x36, 0x37, 0x3A, 0x4A, 0x56, 0x5A, 0x5D, 0x5E, 0x8E,
                          0x9E}) ||
           (model >= 0x2C && model <= 0x2F) || (model >= 0x3C && model <= 0x3F) ||
           (model >= 0x45 && model <= 0x47) || (model >= 0x4C && model <= 0x4F);
}

}  // namespace

void CpuidQuery(DWORD leaf, DWORD subLeaf, DWORD& eax, DWORD& edx, DWORD& ecx, DWORD& ebx) {
    eax = edx = ecx = ebx = 0;
    CpuidFunction fn;
    {
        std::lock_guard<std::mutex> g(g_lock);
        fn = g_cpuid;
    }
    if (fn) {
        fn(leaf, subLeaf, eax, edx, ecx, ebx);
        return;
    }
    // The intrinsic answers in the order EAX, EBX, ECX, EDX, unlike this function's parameters, so
    // the values are assigned by name.
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subLeaf, a, b, c, d);
    eax = a;
    ebx = b;
    ecx = c;
    edx = d;
}

void SetCpuidFunction(CpuidFunction fn) {
    std::lock_guard<std::mutex> g(g_lock);
    g_cpuid = std::move(fn);
}

void SetProcessorWmiFunction(ProcessorWmiFunction fn) {
    std::lock_guard<std::mutex> g(g_lock);
    g_wmi = std::move(fn);
}

void SetCoreMasksFunction(CoreMasksFunction fn) {
    std::lock_guard<std::mutex> g(g_lock);
    g_coreMasks = std::move(fn);
}

std::vector<DWORD_PTR> PhysicalCoreMasks() {
    CoreMasksFunction fn;
    {
        std::lock_guard<std::mutex> g(g_lock);
        fn = g_coreMasks;
    }
    std::vector<DWORD_PTR> masks = fn ? fn() : RealCoreMasks();
    // Sorts by each mask's lowest set bit, which a & (~a + 1) isolates: 0xC gives 4 and 0x3 gives
    // 1, so the core with logical processors 0 and 1 comes before the one with 2 and 3.
    std::sort(masks.begin(), masks.end(), [](DWORD_PTR a, DWORD_PTR b) { return (a & (~a + 1)) < (b & (~b + 1)); });
    return masks;
}

TCpuInfo::TCpuInfo() : Driver(std::make_unique<VuskHdDrv::TVuskHdDrv>()) {}

TCpuInfo::~TCpuInfo() {
    if (ProcessorObject) ProcessorObject->Release();
}

// Kept out of the constructor because a virtual call there would not reach the derived Init. The
// temperatures are sized afterwards, once Init has settled CoreCount.
void TCpuInfo::Setup() {
    Init();
    CoreTemperatures.assign(CoreCount, 0.0);
}

void TCpuInfo::Init() {
    MaxBasicLeaf = static_cast<int>(Leaf(0)[0]);

    ProcessorWmiFunction fn;
    {
        std::lock_guard<std::mutex> g(g_lock);
        fn = g_wmi;
    }
    TProcessorWmi d;
    IDispatch* object = nullptr;
    if (fn ? fn(d, object) : RealProcessorWmi(d, object)) {
        ProcessorObject = object;
        Name = d.Name;
        Description = d.Description;
        Manufacturer = d.Manufacturer;
        CoreCount = static_cast<BYTE>(d.NumberOfCores);
        ProcessorId = d.ProcessorId;
        // Stands only when CPUID has no leaf 1; otherwise the family worked out from that leaf
        // below replaces it.
        Family = static_cast<DWORD>(d.Family);
        // WMI gives the size in kilobytes, so 256 becomes 262144 bytes; 0 leaves the field as it
        // was.
        if (d.L2CacheSize != 0) L2CacheSize = d.L2CacheSize * 1024;
    } else if (object) {
        // A replaced read may hand back an object and still report failure; its reference is then
        // dropped here, as ProcessorObject does not take it.
        object->Release();
    }

    if (MaxBasicLeaf <= 0) return;
    if (MaxBasicLeaf > 1024) MaxBasicLeaf = 1024;
    BasicLeaves.resize(MaxBasicLeaf + 1);
    for (int i = 0; i <= MaxBasicLeaf; ++i) BasicLeaves[i] = Leaf(static_cast<DWORD>(i));
    if (BasicLeaves.size() > 1) {
        const DWORD eax = BasicLeaves[1][0];
        // The extended fields are joined to the base ones. For EAX 0x000906EA the family is 0 + 6
        // = 6 and the model is 0x90 | 0xE = 0x9E; for 0x00100F42 the family is 1 + 0xF = 0x10 and
        // the model is 4.
        Family = ((eax >> 20) & 0xFF) + ((eax >> 8) & 0xF);
        Model = (((eax >> 16) & 0xF) << 4) | ((eax >> 4) & 0xF);
    }

    const DWORD top = Leaf(0x80000000)[0];
    if (top < 0x80000001) return;
    // Element i holds leaf 0x80000000 + i, so a top of 0x80000008 gives a count of 8 and nine
    // elements. The cap bounds the loop when the reported top is very large.
    ExtendedLeafCount = top > 0x800003FF ? 1024 : static_cast<int>(top - 0x80000000);
    ExtendedLeaves.resize(ExtendedLeafCount + 1);
    for (int i = 0; i <= ExtendedLeafCount; ++i) ExtendedLeaves[i] = Leaf(0x80000000u + static_cast<DWORD>(i));
}

// A result of 0 is a marker, not a temperature: it tells Init to ask the driver core by core. For
// model 0x0F at stepping 6 the core count decides: 90 for two, 100 for four, 95 otherwise.
double IntelFixedTjMax(DWORD family, DWORD model, DWORD stepping, int cores) {
    if (family != 6) return 100;
    switch (model) {
    case 0x0F:
        if (stepping == 6) return cores == 2 ? 90 : cores == 4 ? 100 : 95;
        return stepping == 11 ? 100 : 95;
    case 0x17: return 100;
    case 0x1C: return stepping == 10 ? 100 : 90;
    default: return IntelRegisterModel(model) ? 0 : 100;
    }
}

void TIntelCPUInof::Init() {
    TCpuInfo::Init();
    if (CoreCount == 0) {
        AffinityWalk walk;
        // Without a count from WMI, logical processors are counted from 0 up to the first one the
        // system refuses, at most 64. The walk ends with this block and puts the thread's own mask
        // back.
        int n = 0;
        while (n < 64 && walk.PinTo(n)) ++n;
        CoreCount = static_cast<BYTE>(n);
    }
    // The thermal registers are the physical core's: with two logical processors on a core, the
    // system numbers them side by side, so logical processor i is not core i.
    const std::vector<DWORD_PTR> physical = PhysicalCoreMasks();
    // With four cores of two threads and a WMI count of 4, the four topology masks are used. Had
    // the count above found 8 logical processors, four masks would be too few and each index would
    // get its own processor.
    if (physical.size() >= CoreCount)
        CoreMasks.assign(physical.begin(), physical.begin() + CoreCount);
    else
        for (int i = 0; i < CoreCount; ++i) CoreMasks.push_back(LogicalMask(i));
    Stepping = BasicLeaves.size() > 1 ? (BasicLeaves[1][0] & 0xF) : 0;
    const double fixed = IntelFixedTjMax(Family, Model, Stepping, CoreCount);
    TjMax.assign(CoreCount, fixed);
    if (fixed != 0) return;
    AffinityWalk walk;
    for (int i = 0; i < CoreCount; ++i) {
        // The register answers for the core that executes the read, so the thread has to move
        // before each ReadMsr.
        walk.PinToMask(CoreMasks[static_cast<size_t>(i)]);
        DWORD low = 0, high = 0;
        // Bits 16 to 23 hold the limit in degrees: 0x00640000 gives 100. A failed read also falls
        // back to 100.
        TjMax[i] = Driver->ReadMsr(0x1A2, low, high) ? static_cast<double>((low >> 16) & 0xFF) : 100.0;
    }
}

TIntelCPUInof::TIntelCPUInof() { VendorKind = 1; }

// The reader threads call ReadCore on this object, so a started run must end before the job
// function, the temperatures or the driver are destroyed.
TIntelCPUInof::~TIntelCPUInof() { FinishTemperatures(); }

// Must run on core i. Bit 31 marks a valid reading and bits 16 to 22 count degrees below TjMax:
// 0x80230000 gives 35, so a TjMax of 100 yields 65. Readers share the vector without a lock
// because each writes only its own element.
void TIntelCPUInof::ReadCore(int i) {
    const size_t core = static_cast<size_t>(i);
    DWORD low = 0, high = 0;
    if (Driver->ReadMsr(0x19C, low, high) && (low & 0x80000000u) && core < TjMax.size())
        CoreTemperatures[core] = TjMax[core] - static_cast<double>((low >> 16) & 0x7F);
    else
        CoreTemperatures[core] = 0;
}

void TIntelCPUInof::UpdateTemperatures() {
    StartTemperatures();
    FinishTemperatures();
}

void TIntelCPUInof::StartTemperatures() {
    if (started_ || BasicLeaves.size() < 6) return;
    const int cores = static_cast<int>(CoreTemperatures.size());
    // The threads are made on the first refresh and kept for later ones. If the system refused
    // some of them, the short set is not rebuilt and refreshes use the calling thread below.
    if (cores > 1 && !readers_ && CoreMasks.size() == static_cast<size_t>(cores)) {
        readers_ = std::make_unique<TCoreReaders>(CoreMasks);
        readCore_ = [this](int i) { ReadCore(i); };
    }
    if (readers_ && readers_->Count() == cores) {
        readers_->Start(readCore_);
        started_ = true;
        return;
    }
    // One core, or no reader threads: the calling thread moves from core to core.
    AffinityWalk walk;
    for (int i = 0; i < cores; ++i) {
        walk.PinToMask(static_cast<size_t>(i) < CoreMasks.size() ? CoreMasks[static_cast<size_t>(i)] : LogicalMask(i));
        ReadCore(i);
    }
}

void TIntelCPUInof::FinishTemperatures() {
    if (!started_) return;
    readers_->Wait();
    started_ = false;
}

void TAmdCPUInfo::Init() {
    TCpuInfo::Init();
    if (CoreCount == 0) {
        if (ExtendedLeafCount < 8)
            CoreCount = 1;
        else
            CoreCount = static_cast<BYTE>((ExtendedLeaves[8][2] & 0xFF) + 1);
    }
    // Comes after the base Init because the derived lookups choose the device by Family and Model.
    MiscControlAddress = FindMiscControl();
}

int64_t TAmdCPUInfo::FindPciDevice(DWORD function, DWORD deviceId) {
    const DWORD address = VuskHdDrv::TVuskHdDrv::PciAddress(0, 0x18, function);
    DWORD value = 0;
    // Register 0 holds the device id in the high half and AMD's vendor id in the low half, so
    // device 0x1103 must read 0x11031022. The 64-bit result keeps -1 apart from every possible
    // address.
    if (Driver->ReadPciConfig(address, 0, value) && value == (deviceId << 16) + 0x1022) return address;
    return -1;
}

void TAmd0FCpuInfo::Init() {
    TAmdCPUInfo::Init();
    // Raises the offset from -49 to -28 for these models. It adds to the field, so Init must run
    // only once per object.
    if (Model >= 0x69 && Model != 0x6C && Model != 0x7C && Model != 0xC1) Offset += 21;
    if (Model < 40) {
        CoreSelect0 = 0;
        CoreSelect1 = 4;
    } else {
        CoreSelect0 = 4;
        CoreSelect1 = 0;
    }
}

void TAmd0FCpuInfo::UpdateTemperatures() {
    if (MiscControlAddress < 0) return;
    const DWORD address = static_cast<DWORD>(MiscControlAddress);
    // The register is the northbridge's, one for the whole processor: the core is chosen by the
    // select value written first, not by the core the thread runs on. The select-then-read sequence
    // is one shared register's, so it holds the system-wide lock (one wait for all the cores), as the
    // tray program may read the same register; when the lock stays busy the readings are kept.
    const HANDLE mutex = Driver->Mutex;
    if (!VuskHdDrv::WaitForMutex(mutex, 100)) return;
    for (size_t i = 0; i < CoreTemperatures.size(); ++i) {
        // A failed write or read leaves the core without a reading (0), never the bare offset.
        CoreTemperatures[i] = 0;
        // A failure moves on to the next core instead of returning, so the mutex is always
        // released after the loop.
        if (!Driver->WritePciConfig(address, 0xE4, i == 0 ? CoreSelect0 : CoreSelect1)) continue;
        DWORD value = 0;
        // Bits 16 to 23 hold the raw reading: 90 with the offset of -49 gives 41.
        if (Driver->ReadPciConfig(address, 0xE4, value))
            CoreTemperatures[i] = static_cast<double>((value >> 16) & 0xFF) + Offset;
    }
    ReleaseMutex(mutex);
}

int64_t TAmd10CpuInfo::FindMiscControl() {
    DWORD id = 0;
    switch (Family) {
    case 0x0F: id = 0x1103; break;
    case 0x10: id = 0x1203; break;
    case 0x11: id = 0x1303; break;
    case 0x12:
    case 0x14: id = 0x1703; break;
    case 0x15:
        if (Model <= 0x0F) id = 0x1603;
        else if (Model >= 0x10 && Model <= 0x1F) id = 0x1403;
        else if (Model >= 0x30 && Model <= 0x3F) id = 0x141D;
        break;
    case 0x16:
        if (Model <= 0x0F) id = 0x1533;
        else if (Model >= 0x30 && Model <= 0x3F) id = 0x1583;
        break;
    }
    // An unlisted family or model leaves id at 0 and gives -1; UpdateTemperatures then returns
    // early and the cores stay at 0.
    return id ? FindPciDevice(3, id) : -1;
}

void TAmd10CpuInfo::UpdateTemperatures() {
    if (MiscControlAddress < 0 || CoreTemperatures.empty()) return;
    const DWORD address = static_cast<DWORD>(MiscControlAddress);
    // A configuration register of the northbridge, one for the whole processor and the same
    // whichever core reads it: read once and given to every core (a read per core would ask the
    // same register again for the same answer). A failed read keeps the readings.
    DWORD value = 0;
    if (!Driver->ReadPciConfig(address, 0xA4, value)) return;
    // The top 11 bits count eighths of a degree: 0x32000000 gives 400, which is 50.0.
    const double t = static_cast<double>(value >> 21) / 8.0;
    const bool adjusted = (value & 0x30000) == 0x30000;
    double temp = t;
    // In these cases the register's range starts at -49. Family 0x15 models below 0x10 also drop
    // the two lowest bits: 795 becomes 792, or 99.0, and the result is 50.
    if (Family == 0x15 && adjusted)
        temp = Model >= 0x10 ? t - 49 : static_cast<double>((value >> 21) & 0x7FC) / 8.0 - 49;
    else if (Family == 0x16 && (adjusted || (value & 0x80000)))
        temp = t - 49;
    for (double& core : CoreTemperatures) core = temp;
}

std::unique_ptr<TCpuInfo> CreateCpuInfo() {
    try {
        DWORD eax, edx, ecx, ebx;
        CpuidQuery(0, 0, eax, edx, ecx, ebx);
        char vendor[13] = {};
        // The vendor text lies in EBX, EDX, ECX order, four characters each; the thirteenth byte
        // stays zero so that strcmp can end.
        memcpy(vendor, &ebx, 4);
        memcpy(vendor + 4, &edx, 4);
        memcpy(vendor + 8, &ecx, 4);
        if (eax != 0 && strcmp(vendor, "GenuineIntel") == 0) return NewCpuInfo<TIntelCPUInof>();
        if (eax != 0 && strcmp(vendor, "AuthenticAMD") == 0) {
            DWORD a1, d1, c1, b1;
            CpuidQuery(1, 0, a1, d1, c1, b1);
            // Worked out as in TCpuInfo::Init, so the class chosen here agrees with the Family the
            // object later finds for itself.
            const DWORD family = ((a1 >> 20) & 0xFF) + ((a1 >> 8) & 0xF);
            if (family == 0x06 || family == 0x0F) return NewCpuInfo<TAmd0FCpuInfo>();
            if (family == 0x10 || family == 0x11 || family == 0x12 || family == 0x14 || family == 0x15 ||
                family == 0x16)
                return NewCpuInfo<TAmd10CpuInfo>();
            // Other AMD families get identification only: the base class finds no device and its
            // temperatures stay at 0.
            return NewCpuInfo<TAmdCPUInfo>();
        }
    } catch (...) {
    }
    // Reached for other vendors and also when building a vendor's reader threw, so the caller
    // still gets an object with the general CPUID and WMI data.
    return NewCpuInfo<TUnkonwCPUInof>();
}

}  // namespace CpuInfo
