/*
 * Owns the hardware readers and keeps a snapshot of their sensor values that other threads can
 * query. Refresh drives the readers and ends in TakeSnapshot, which copies the results into the
 * arrays that GetSensorValue reads. An optional update thread repeats Refresh and notifies a
 * window. refreshLock_ serialises refreshes and lock_ covers the snapshot; where both are needed,
 * refreshLock_ is taken first. One shared instance is created and destroyed through the free
 * functions at the end.
 */
#include "hardware/Hardware.h"

#include "public/Messages.h"

namespace Hardware {

namespace {

std::mutex g_instanceLock;
std::unique_ptr<THardware> g_instance;
std::mutex g_factoryLock;
CpuFactory g_cpuFactory;

// The factory is copied under the lock and run after it is released, so a factory that calls
// SetCpuFactory does not block on the same mutex. Without a factory the default CPU reader is
// made.
std::unique_ptr<CpuInfo::TCpuInfo> MakeCpu() {
    CpuFactory f;
    {
        std::lock_guard<std::mutex> g(g_factoryLock);
        f = g_cpuFactory;
    }
    return f ? f() : CpuInfo::CreateCpuInfo();
}

}  // namespace

// The update thread's SendMessageW returns only when the window's thread has handled the message.
// If that thread waited here with a plain wait, both would wait for each other.
void WaitPumpingSentMessages(HANDLE thread) {
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + 1) return;  // ended, or the wait itself failed
        // Handles the messages sent to this thread (the update thread's notice among them);
        // posted messages stay queued for the thread's own loop.
        MSG m;
        // The peek is made for its side effect of dispatching pending sent messages; m itself is
        // not used.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

// Detects the devices and sizes the snapshot arrays to match; the disk, CPU and card values stay 0
// until the first Refresh. A failure in SmBios is tolerated and leaves that pointer null, while
// exceptions from the other readers pass to the caller.
THardware::THardware() {
    try {
        SmBios = std::make_unique<SmBios::TSmBios>();
    } catch (...) {
        SmBios.reset();
    }
    Network = NetworkInfo::CreateNetList();
    Sound = NetworkInfo::CreateSoundList();
    Graphics = GraphicsInfo::CreateGraphicsList();
    gpuReadings_.assign(static_cast<size_t>(Graphics->Count()), TGpuReading{});
    Cpu = MakeCpu();
    // One slot more than there are cores: slot 0 is the average and core i is in slot i + 1, so 8
    // cores need 9 slots.
    cpuTemperatures_.assign(static_cast<size_t>(Cpu->CoreCount) + 1, 0.0);
    Board = MainBoard::DetectMainBoard();
    boardVoltages_ = Board->Voltages;
    boardTemperatures_ = Board->Temperatures;
    boardFans_ = Board->Fans;
    Disks = DiskInfo::CreateDiskList();
    diskTemperatures_.assign(static_cast<size_t>(Disks->Count()), 0.0);
}

// The thread uses the members and wake_, so it has to end before either goes away.
THardware::~THardware() {
    StopUpdate();
    if (wake_) CloseHandle(wake_);
}

void THardware::Refresh(int flags) {
    // One refresh at a time: the readers' arrays are not written by two threads at once.
    std::lock_guard<std::mutex> r(refreshLock_);
    // The processor's per-core reads run on their own cores while this thread takes the other
    // readings; the processor's readings are complete before the snapshot is taken.
    struct CpuRead {
        // If a disk, board or card reader throws, the destructor still finishes the CPU read that
        // was started, so it is not left pending.
        CpuInfo::TCpuInfo* cpu;
        ~CpuRead() {
            if (cpu) cpu->FinishTemperatures();
        }
    } cpuRead{nullptr};
    if (flags == kRefreshAll || (flags & kRefreshCpu)) {
        Cpu->StartTemperatures();
        cpuRead.cpu = Cpu.get();
    }
    if (flags == kRefreshAll || (flags & kRefreshDisks))
        for (int i = 0; i < Disks->Count(); ++i) Disks->GetDisk(i)->RefreshSmart();
    if (flags == kRefreshAll || (flags & kRefreshBoard)) Board->Update();
    if (flags == kRefreshAll || (flags & (kRefreshGraphics | kRefreshGraphicsOld)))
        for (int i = 0; i < Graphics->Count(); ++i) Graphics->GetCard(i)->Update();
    if (cpuRead.cpu) {
        // Cleared before the call so that the destructor does not finish the same read a second
        // time.
        cpuRead.cpu = nullptr;
        Cpu->FinishTemperatures();
    }
    TakeSnapshot();
}

// Resizes the snapshot to the readers' present lists, then fills it. The inner block releases
// lock_ first because TakeSnapshot locks it again, and a std::mutex cannot be locked twice by one
// thread.
void THardware::ListsChanged() {
    std::lock_guard<std::mutex> r(refreshLock_);
    {
        std::lock_guard<std::mutex> g(lock_);
        gpuReadings_.assign(static_cast<size_t>(Graphics->Count()), TGpuReading{});
        cpuTemperatures_.assign(static_cast<size_t>(Cpu->CoreCount) + 1, 0.0);
        boardVoltages_ = Board->Voltages;
        boardTemperatures_ = Board->Temperatures;
        boardFans_ = Board->Fans;
        diskTemperatures_.assign(static_cast<size_t>(Disks->Count()), 0.0);
    }
    TakeSnapshot();
}

// Callers hold refreshLock_, which also keeps ListsChanged from resizing the arrays between the
// unlocked reads and the copy. The slow device reads come before lock_, so GetSensorValue waits
// only for the copying.
void THardware::TakeSnapshot() {
    std::vector<double> disks(diskTemperatures_.size());
    for (size_t i = 0; i < disks.size(); ++i) disks[i] = DiskInfo::GetDiskTemperature(Disks->GetDisk(static_cast<int>(i)));
    // Card load and temperature are read live from the vendor libraries, outside the lock.
    std::vector<TGpuReading> gpus(gpuReadings_.size());
    for (size_t i = 0; i < gpus.size(); ++i) {
        GraphicsInfo::TGraphicsCard* card = Graphics->GetCard(static_cast<int>(i));
        gpus[i] = {card->GetLoad(), card->GetTemperature()};
    }
    std::lock_guard<std::mutex> g(lock_);
    diskTemperatures_ = disks;
    gpuReadings_ = gpus;
    const auto& cores = Cpu->CoreTemperatures;
    double sum = 0;
    // Cores at 40, 50 and 60 fill the slots with 50, 40, 50, 60. A core without a reading counts
    // as 0, in the average too.
    for (size_t i = 0; i + 1 < cpuTemperatures_.size(); ++i) {
        const double t = i < cores.size() ? cores[i] : 0;
        cpuTemperatures_[i + 1] = t;
        sum += t;
    }
    const size_t n = cpuTemperatures_.size() - 1;
    cpuTemperatures_[0] = n ? sum / static_cast<double>(n) : 0;
    // The board's arrays keep their length after detection; copy entry by entry into the sized
    // snapshot all the same, so a reader that changed its arrays cannot resize the snapshot.
    const auto copy = [](TSenorArray& to, const TSenorArray& from) {
        for (size_t i = 0; i < to.size(); ++i) to[i] = i < from.size() ? from[i] : MainBoard::TSensor{};
    };
    copy(boardVoltages_, Board->Voltages);
    copy(boardTemperatures_, Board->Temperatures);
    copy(boardFans_, Board->Fans);
}

// Returns false for an unknown kind or an index out of range, and value is then left untouched.
bool THardware::GetSensorValue(int kind, int index, double& value) const {
    std::lock_guard<std::mutex> g(lock_);
    const std::vector<double>* list = nullptr;
    switch (kind) {
    case kSensorDiskTemperature: list = &diskTemperatures_; break;
    case kSensorCpuTemperature: list = &cpuTemperatures_; break;
    case kSensorGpuLoad:
    case kSensorGpuTemperature:
        if (index < 0 || index >= static_cast<int>(gpuReadings_.size())) return false;
        value = kind == kSensorGpuLoad ? gpuReadings_[index].Load : gpuReadings_[index].Temperature;
        return true;
    default: return false;
    }
    if (index < 0 || index >= static_cast<int>(list->size())) return false;
    value = (*list)[index];
    return true;
}

bool THardware::GetSensorValue(int kind, int index, TSenorArray& value) const {
    if (kind != kSensorBoard) return false;
    std::lock_guard<std::mutex> g(lock_);
    switch (index) {
    case 0: value = boardVoltages_; return true;
    case 1: value = boardTemperatures_; return true;
    case 2: value = boardFans_; return true;
    default: return false;
    }
}

// Does nothing while a run is active. An interval of 0 gives a run that ends after one refresh and
// leaves its handle behind, which is closed here on the next start.
void THardware::StartUpdate(DWORD interval, HWND window, LPARAM param) {
    (void)param;
    if (running_) return;
    if (thread_) {  // an earlier run that ended by itself
        WaitPumpingSentMessages(thread_);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (!wake_) wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake_) return;
    // The event is manual-reset and stays signalled after StopUpdate; without the reset the new
    // thread would never pause between refreshes.
    ResetEvent(wake_);
    stop_ = false;
    interval_ = interval;
    window_ = window;
    // Set before the thread exists: a short run may clear it before CreateThread returns, and
    // setting it afterwards would overwrite that.
    running_ = true;
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!thread_) running_ = false;
}

// Returns once the thread has ended. It must not run on the update thread, which would wait for
// its own end.
void THardware::StopUpdate() {
    if (!thread_) return;
    // Set before the event, so the woken loop sees it and leaves.
    stop_ = true;
    if (wake_) SetEvent(wake_);
    WaitPumpingSentMessages(thread_);
    CloseHandle(thread_);
    thread_ = nullptr;
    running_ = false;
}

bool THardware::IsUpdating() const { return running_; }

DWORD WINAPI THardware::ThreadProc(void* self) {
    static_cast<THardware*>(self)->Execute();
    return 0;
}

void THardware::Execute() {
    // A reader's vendor library may need COM on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!stop_) {
        Refresh(kRefreshAll);
        if (window_ && !stop_) SendMessageW(window_, msg::WM_HARDWARE_REFRESHED, reinterpret_cast<WPARAM>(this), 0);
        if (interval_ == 0) break;
        // Serves as the pause between refreshes, cut short when StopUpdate signals the event.
        WaitForSingleObject(wake_, interval_);
    }
    // Only a successful CoInitializeEx may be balanced by CoUninitialize.
    if (SUCCEEDED(com)) CoUninitialize();
    running_ = false;
}

// Affects THardware objects built afterwards; an existing one keeps its CPU reader.
void SetCpuFactory(CpuFactory factory) {
    std::lock_guard<std::mutex> g(g_factoryLock);
    g_cpuFactory = std::move(factory);
}

// The lock is held during construction, so a second caller waits and gets the same object.
// startUpdating counts only for the call that creates it; that call refreshes once itself, so
// readings are there on return.
THardware* CreateHardware(bool startUpdating) {
    std::lock_guard<std::mutex> g(g_instanceLock);
    if (g_instance) return g_instance.get();
    g_instance = std::make_unique<THardware>();
    if (startUpdating) {
        g_instance->Refresh(kRefreshAll);
        g_instance->StartUpdate(1000, nullptr, 0);
    }
    return g_instance.get();
}

THardware* HardwareInstance() {
    std::lock_guard<std::mutex> g(g_instanceLock);
    return g_instance.get();
}

// The object is moved out under the lock but destroyed after it is released. Its destructor waits
// for the update thread while handling sent messages, and a handler calling HardwareInstance would
// otherwise block on this lock. Pointers handed out earlier are invalid afterwards.
void FreeHardware() {
    std::unique_ptr<THardware> doomed;
    {
        std::lock_guard<std::mutex> g(g_instanceLock);
        doomed = std::move(g_instance);
    }
}

}  // namespace Hardware
