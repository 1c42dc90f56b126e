#include "system/uDiskDefragHelper.h"

#include <cstring>
#include <stdexcept>

#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"

namespace uDiskDefragHelper {

namespace {

constexpr const wchar_t* kWindowClass = L"TDefrag";

// The helper whose job runs on this thread: the engine's callbacks run on the thread that started the job.
thread_local TDefragHelper* t_running = nullptr;

TLoadFailureReporter& Reporter() {
    static TLoadFailureReporter reporter = [](HWND owner, const std::wstring& text) {
        MessageBoxW(owner, text.c_str(), L"Error", MB_OK);
    };
    return reporter;
}

template <class T>
void Bind(HMODULE module, const char* name, const std::wstring& path, T& fn) {
    fn = reinterpret_cast<T>(BindLibraryFunction(module, name, path));
}

}  // namespace

void* BindLibraryFunction(HMODULE module, const char* name, const std::wstring& dllPath) {
    void* fn = reinterpret_cast<void*>(GetProcAddress(module, name));
    if (!fn)
        throw std::runtime_error(std::string("Load function ") + name + "@" + classlib::WideToUtf8(dllPath) +
                                 " error: " + classlib::WideToUtf8(classlib::SysErrorMessage(GetLastError())));
    return fn;
}

TProgressView ReadProgress(const std::uint8_t* record) {
    TProgressView v;
    std::memcpy(&v.Operation, record + kOpOffset, 4);
    std::memcpy(&v.Percent, record + kPercentOffset, 8);
    std::memcpy(&v.Status, record + kStatusOffset, 4);
    std::memcpy(&v.Map, record + kMapPointerOffset, sizeof(void*));
    std::memcpy(&v.MapSize, record + kMapSizeOffset, 4);
    return v;
}

void SetLoadFailureReporter(TLoadFailureReporter reporter) {
    Reporter() = reporter ? std::move(reporter) : [](HWND owner, const std::wstring& text) {
        MessageBoxW(owner, text.c_str(), L"Error", MB_OK);
    };
}

bool LoadDefragLibrary(const std::wstring& dllPath, DWORD& errorCode, TDefragFunctions& functions, HMODULE& module) {
    functions = TDefragFunctions{};
    module = nullptr;
    errorCode = ERROR_FILE_NOT_FOUND;
    if (!classlib::FileExists(dllPath)) return false;
    // By full path, so no other folder can supply the library.
    module = PublicFuns::LoadLibraryAt(dllPath);
    if (!module) {
        errorCode = GetLastError();
        return false;
    }
    try {
        Bind(module, "udefrag_init_library", dllPath, functions.InitLibrary);
        Bind(module, "udefrag_unload_library", dllPath, functions.UnloadLibrary);
        Bind(module, "udefrag_validate_volume", dllPath, functions.ValidateVolume);
        Bind(module, "udefrag_start_job", dllPath, functions.StartJob);
    } catch (...) {
        FreeLibrary(module);
        module = nullptr;
        functions = TDefragFunctions{};
        throw;
    }
    errorCode = 0;
    functions.InitLibrary();
    return true;
}

std::wstring EngineResultText(int result) {
    switch (result) {
    case -11: return L"Failed to move MFT.";
    case -10: return L"The dirve has no MFT.";
    case -4: return L"No enough memory.";
    case -2: return L"The optimization does not support FAT format";
    case -1: return L"Volume missing or unknown error.\rThe volume cannot be processed!";
    default: return {};
    }
}

// ---- Helper ---------------------------------------------------------------------------------

TDefragHelper::TDefragHelper(const std::wstring& programFolder, const TDefragFunctions* engine)
    : ProgramFolder(classlib::IncludeTrailingBackslash(programFolder)) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW existing{};
    if (!GetClassInfoW(instance, kWindowClass, &existing)) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassW(&wc)) throw std::runtime_error("Error creating window class");
    }
    Window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!Window) throw std::runtime_error(classlib::WideToUtf8(classlib::SysErrorMessage(GetLastError())));
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TDefragHelper::WndProc));
    resumeEvent_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (engine) {
        engine_ = *engine;
        if (engine_.InitLibrary) engine_.InitLibrary();
        return;
    }
    DWORD code = 0;
    if (!LoadDefragLibrary(ProgramFolder + L"vuskdefrag.dll", code, engine_, module_)) {
        LastError = L"Can not load the libary.";
        Reporter()(Window, LastError);
    }
}

TDefragHelper::~TDefragHelper() {
    stopFlag_ = 1;
    if (resumeEvent_) SetEvent(resumeEvent_);
    if (Thread) Thread->WaitFor();   // pumps the messages the worker sends meanwhile
    Thread.reset();
    Running = false;
    ClearTasks();
    if (Window) {
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        DestroyWindow(Window);
    }
    if (engine_.UnloadLibrary) engine_.UnloadLibrary();
    if (module_) FreeLibrary(module_);
    if (resumeEvent_) CloseHandle(resumeEvent_);
}

TTaskItem* TDefragHelper::AddTask(int jobType, char letter, const std::wstring& displayName,
                                  const std::wstring& fileSystem, std::int64_t totalSize, std::int64_t freeSize,
                                  int reserved, int index) {
    auto item = std::make_unique<TTaskItem>();
    item->JobType = jobType;
    item->Letter = letter;
    item->DisplayName = displayName;
    item->FileSystem = fileSystem;
    item->TotalSize = totalSize;
    item->FreeSize = freeSize;
    item->Reserved = reserved;
    TTaskItem* raw = item.get();
    if (index >= 0 && index <= GetTaskCount())
        Tasks.insert(Tasks.begin() + index, std::move(item));
    else
        Tasks.push_back(std::move(item));
    return raw;
}

void TDefragHelper::ClearTasks() {
    if (!Running) Tasks.clear();
}

bool TDefragHelper::GetTask(int index, TTaskItem& item) const {
    TTaskItem* p = GetTaskItem(index);
    if (!p) return false;
    item = *p;
    return true;
}

TTaskItem* TDefragHelper::GetTaskItem(int index) const {
    if (index < 0 || index >= GetTaskCount()) return nullptr;
    return Tasks[static_cast<size_t>(index)].get();
}

bool TDefragHelper::Start(int jobType, int mapCells) {
    if (Running || Tasks.empty() || !engine_.Complete()) return false;
    if (Thread) Thread->WaitFor();   // the previous run has ended: join it
    Thread.reset();
    stopFlag_ = 0;
    Paused = false;
    SetEvent(resumeEvent_);
    Running = true;
    if (!Threaded) {
        RunAll(jobType, mapCells);
        Running = false;
        if (OnFinish) OnFinish(this);
        return true;
    }
    Thread = std::make_unique<TDefragThread>(this, jobType, mapCells);
    Thread->Start();
    if (HANDLE h = OpenThread(THREAD_SET_INFORMATION, FALSE, Thread->ThreadID())) {
        SetThreadPriority(h, Priority);
        CloseHandle(h);
    }
    return true;
}

bool TDefragHelper::Stop() {
    stopFlag_ = 1;
    if (Thread && !Thread->Finished()) {
        Paused = false;
        SetEvent(resumeEvent_);
        Thread->WaitFor(2000);
    }
    return true;
}

void TDefragHelper::PauseResume() {
    if (!Threaded || !Thread || Thread->Finished()) return;
    if (Paused) {
        Paused = false;
        SetEvent(resumeEvent_);
    } else {
        ResetEvent(resumeEvent_);
        Paused = true;
    }
}

void TDefragHelper::WaitWhilePaused() {
    while (Paused && stopFlag_ == 0) WaitForSingleObject(resumeEvent_, 100);
}

void TDefragHelper::CopyClusterMap(TTaskItem& item) {
    const TProgressView v = ReadProgress(item.ProgressData);
    if (v.Map && v.MapSize)
        item.ClusterMap.assign(v.Map, v.Map + v.MapSize);
    else
        item.ClusterMap.clear();
}

void TDefragThread::Execute() {
    try {
        helper_->RunAll(jobType_, mapCells_);
    } catch (...) {
    }
    SendMessageW(helper_->Window, kDefragMessage, kDefragRunEnd, 0);
}

void TDefragHelper::RunAll(int jobType, int mapCells) {
    for (size_t i = 0; i < Tasks.size() && stopFlag_ == 0; ++i) {
        TTaskItem& item = *Tasks[i];
        if (!item.Checked) continue;
        item.JobType = jobType;
        RunJob(item, mapCells);
    }
}

void TDefragHelper::RunJob(TTaskItem& item, int mapCells) {
    Running = true;
    SendMessageW(Window, kDefragMessage, kDefragJobStart, reinterpret_cast<LPARAM>(&item));
    item.EngineResult = engine_.ValidateVolume(item.Letter, 0);
    item.ClusterMap.clear();   // the copy of the previous job
    if (item.EngineResult != 0) {
        ReportError(item, L"");
        return;
    }
    item.JobState = jsRunning;
    t_running = this;
    item.EngineResult =
        engine_.StartJob(item.Letter, item.JobType, 0, mapCells, &ProgressCallback, &Terminator, &item);
    t_running = nullptr;
    if (item.EngineResult < 0)
        ReportError(item, L"Analysis/Defragmentation failed!");
    else
        SendMessageW(Window, kDefragMessage, kDefragJobEnd, reinterpret_cast<LPARAM>(&item));
    // The engine's map is its own and may be gone after the job: only the page's copy stays.
    std::memset(item.ProgressData + kMapPointerOffset, 0, sizeof(void*));
}

void TDefragHelper::ReportError(TTaskItem& item, const std::wstring& text) {
    std::wstring message = EngineResultText(item.EngineResult);
    if (message.empty()) message = text;
    LastError = message;
    item.ErrorText = message;
    item.JobState = jsFailed;
    SendMessageW(Window, kDefragMessage, kDefragFailure, reinterpret_cast<LPARAM>(&item));
}

int __stdcall TDefragHelper::ProgressCallback(void* info, void* item) {
    TDefragHelper* self = t_running;
    if (!self || !item) return 0;
    auto* task = static_cast<TTaskItem*>(item);
    if (info && self->Window) std::memcpy(task->ProgressData, info, kProgressSize);
    const LRESULT r = SendMessageW(self->Window, kDefragMessage, kDefragProgress, reinterpret_cast<LPARAM>(item));
    self->WaitWhilePaused();
    return static_cast<int>(r);
}

int __stdcall TDefragHelper::Terminator(void*) {
    TDefragHelper* self = t_running;
    if (!self) return 1;
    self->WaitWhilePaused();
    return self->stopFlag_.load() != 0 ? 1 : 0;
}

LRESULT CALLBACK TDefragHelper::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TDefragHelper*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == kDefragMessage && self) return self->Handle(wParam, lParam);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT TDefragHelper::Handle(WPARAM wParam, LPARAM lParam) {
    auto* item = reinterpret_cast<TTaskItem*>(lParam);
    switch (wParam) {
    case kDefragJobStart:
        if (OnBegin) OnBegin(this, item);
        break;
    case kDefragProgress:
        if (Running && item && OnProgress) OnProgress(this, item);
        break;
    case kDefragJobEnd:
        if (item) {
            const std::int32_t op = ReadProgress(item->ProgressData).Operation;
            if (op >= 0 && op <= 2) item->JobState = jsAnalysed + op;
            if (stopFlag_ != 0) item->JobState = jsStopped;
        }
        if (OnJobDone) OnJobDone(this, item);
        break;
    case kDefragRunEnd:
        Running = false;
        if (OnFinish) OnFinish(this);
        break;
    case kDefragFailure:
        if (OnError) OnError(this);
        if (OnFinish) OnFinish(this);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace uDiskDefragHelper
