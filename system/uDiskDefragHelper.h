// Binding of the defragmentation engine library (vuskdefrag.dll of the program folder): the list of
// volume jobs, the jobs run one after another on a worker thread or on the caller's thread, the
// engine's progress record copied into the job, and the engine's callbacks turned into events on the
// main thread through a hidden message window of class "TDefrag".
//
// Pausing never suspends the worker: while paused, the worker waits inside the engine's callbacks.
// Without the library Start does nothing and answers false. The cluster map a job reports is copied
// into the job's own buffer; the engine's buffer is never kept.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Thread.h"

namespace uDiskDefragHelper {

inline constexpr unsigned kDefragMessage = 1125;
inline constexpr WPARAM kDefragJobStart = 0, kDefragProgress = 1, kDefragJobEnd = 2, kDefragRunEnd = 3,
                        kDefragFailure = 5;

// Job states.
enum : std::int32_t { jsNotRun = 0, jsRunning = 1, jsAnalysed = 2, jsDefragmented = 3, jsOptimized = 4,
                      jsFailed = 7, jsStopped = 8 };

// The engine's 124-byte progress record. Fields read: the operation (offset 64), the percentage done
// (88), the completion status (96), the cluster map and its size in bytes. A 32-bit build keeps the
// map pointer at 100 and its size at 104; a 64-bit pointer does not fit there, so a 64-bit build
// keeps the pointer at 104 and the size at 112.
inline constexpr size_t kProgressSize = 124;
inline constexpr size_t kOpOffset = 64, kPercentOffset = 88, kStatusOffset = 96;
inline constexpr size_t kMapPointerOffset = sizeof(void*) == 4 ? 100 : 104;
inline constexpr size_t kMapSizeOffset = sizeof(void*) == 4 ? 104 : 112;

struct TProgressView {
    std::int32_t Operation = 0;
    double Percent = 0;
    std::int32_t Status = 0;
    const std::uint8_t* Map = nullptr;
    std::uint32_t MapSize = 0;
};
TProgressView ReadProgress(const std::uint8_t* record);

struct TTaskItem {
    char Letter = 0;
    std::wstring DisplayName;
    std::wstring FileSystem;
    std::int64_t TotalSize = 0;
    std::int64_t FreeSize = 0;
    std::int32_t JobState = jsNotRun;
    std::uint8_t ProgressData[kProgressSize] = {};
    std::int32_t JobType = 0;
    bool Checked = true;
    std::int32_t Reserved = 0;
    std::int32_t EngineResult = 0;
    std::wstring ErrorText;
    // The page's own copy of the last cluster map (see CopyClusterMap); cleared before the next job.
    std::vector<std::uint8_t> ClusterMap;
};

// The engine's functions (stdcall).
using TProgressCallback = int(__stdcall*)(void* info, void* item);
using TTerminator = int(__stdcall*)(void* item);
struct TDefragFunctions {
    void(__stdcall* InitLibrary)() = nullptr;
    void(__stdcall* UnloadLibrary)() = nullptr;
    int(__stdcall* ValidateVolume)(char letter, int flags) = nullptr;
    int(__stdcall* StartJob)(char letter, int jobType, int flags, int mapCells, TProgressCallback progress,
                             TTerminator terminator, void* item) = nullptr;
    bool Complete() const { return InitLibrary && UnloadLibrary && ValidateVolume && StartJob; }
};

// The address of an exported function of an outside library; a missing one throws std::runtime_error
// "Load function <name>@<path> error: <the system's text>".
void* BindLibraryFunction(HMODULE module, const char* name, const std::wstring& dllPath);

// Binds the library at DllPath. False (and ErrorCode) when it cannot be loaded; a library that lacks
// one of the four functions throws std::runtime_error "Load function <name>@<path> error: <text>".
bool LoadDefragLibrary(const std::wstring& dllPath, DWORD& errorCode, TDefragFunctions& functions, HMODULE& module);

// The text of an engine result (empty for an unknown one: the caller's text is used).
std::wstring EngineResultText(int result);

// How a library that cannot be loaded is reported (a message box unless a test replaces it).
using TLoadFailureReporter = std::function<void(HWND owner, const std::wstring& text)>;
void SetLoadFailureReporter(TLoadFailureReporter reporter);

class TDefragHelper;

class TDefragThread : public classlib::TThread {
public:
    TDefragThread(TDefragHelper* helper, int jobType, int mapCells)
        : helper_(helper), jobType_(jobType), mapCells_(mapCells) {}
    ~TDefragThread() override { Stop(); }
protected:
    void Execute() override;
private:
    TDefragHelper* helper_;
    int jobType_, mapCells_;
};

class TDefragHelper {
public:
    using TNotify = std::function<void(TDefragHelper* sender)>;
    using TItemNotify = std::function<void(TDefragHelper* sender, TTaskItem* item)>;

    // Binds ProgramFolder + "vuskdefrag.dll", unless an engine is given (tests).
    explicit TDefragHelper(const std::wstring& programFolder, const TDefragFunctions* engine = nullptr);
    ~TDefragHelper();   // stops and joins the run, unloads the engine
    TDefragHelper(const TDefragHelper&) = delete;
    TDefragHelper& operator=(const TDefragHelper&) = delete;

    TTaskItem* AddTask(int jobType, char letter, const std::wstring& displayName, const std::wstring& fileSystem,
                       std::int64_t totalSize, std::int64_t freeSize, int reserved, int index);
    void ClearTasks();
    int GetTaskCount() const { return static_cast<int>(Tasks.size()); }
    bool GetTask(int index, TTaskItem& item) const;
    TTaskItem* GetTaskItem(int index) const;

    bool Start(int jobType, int mapCells);
    bool Stop();
    void PauseResume();
    bool EngineLoaded() const { return engine_.Complete(); }
    // Copies the item's current cluster map into its own buffer (what the page's OnJobDone does).
    static void CopyClusterMap(TTaskItem& item);

    std::atomic<bool> Running{false};
    std::atomic<bool> Paused{false};
    HWND Window = nullptr;
    bool Threaded = false;
    int Priority = THREAD_PRIORITY_NORMAL;
    std::wstring LastError;
    TNotify OnError, OnFinish;
    TItemNotify OnProgress, OnBegin, OnJobDone;
    std::wstring ProgramFolder;

private:
    friend class TDefragThread;
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static int __stdcall ProgressCallback(void* info, void* item);
    static int __stdcall Terminator(void* item);
    LRESULT Handle(WPARAM wParam, LPARAM lParam);
    void RunAll(int jobType, int mapCells);
    void RunJob(TTaskItem& item, int mapCells);
    void ReportError(TTaskItem& item, const std::wstring& text);
    void WaitWhilePaused();

    std::vector<std::unique_ptr<TTaskItem>> Tasks;
    TDefragFunctions engine_;
    HMODULE module_ = nullptr;
    std::unique_ptr<TDefragThread> Thread;
    std::atomic<long> stopFlag_{0};
    HANDLE resumeEvent_ = nullptr;
};

}  // namespace uDiskDefragHelper
