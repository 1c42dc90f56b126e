#include "classlib/Thread.h"

#include <process.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace classlib {

namespace {

struct Work {
    TThread* owner = nullptr;
    std::function<void()> fn;
    bool waiting = false;   // a Synchronize caller waits for it
    bool done = false;
    std::exception_ptr error;
};

const DWORD g_mainThreadId = GetCurrentThreadId();  // static initialisers run on the main thread
std::mutex g_lock;
std::condition_variable g_doneCv;
std::deque<std::shared_ptr<Work>> g_queue;
std::atomic<HWND> g_window{nullptr};
std::atomic<bool> g_posted{false};
// Set whenever work is queued, so that WaitFor on the main thread wakes up for it.
HANDLE g_signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);

constexpr UINT kWmRunQueued = WM_APP + 1;   // only ever sent to our own hidden window
constexpr const wchar_t* kWindowClass = L"CorvaneThreadSyncWindow";

LRESULT CALLBACK SyncWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kWmRunQueued) {
        CheckSynchronize();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void EnsureSyncWindow() {
    if (!IsMainThread() || g_window.load()) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = SyncWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when already registered
    g_window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

void Post(std::shared_ptr<Work> work) {
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_queue.push_back(std::move(work));
    }
    SetEvent(g_signal);
    HWND w = g_window.load();
    if (w && !g_posted.exchange(true)) {
        if (!PostMessageW(w, kWmRunQueued, 0, 0)) g_posted = false;
    }
}

void RemoveQueued(TThread* owner) {
    std::lock_guard<std::mutex> lock(g_lock);
    for (auto it = g_queue.begin(); it != g_queue.end();) {
        if ((*it)->owner == owner && !(*it)->waiting) it = g_queue.erase(it);
        else ++it;
    }
}

}  // namespace

DWORD MainThreadId() { return g_mainThreadId; }
bool IsMainThread() { return GetCurrentThreadId() == g_mainThreadId; }

void CheckSynchronize() {
    if (!IsMainThread()) return;
    EnsureSyncWindow();
    g_posted = false;
    while (true) {
        std::shared_ptr<Work> work;
        {
            std::lock_guard<std::mutex> lock(g_lock);
            if (g_queue.empty()) return;
            work = g_queue.front();
            g_queue.pop_front();
        }
        std::exception_ptr error;
        try {
            work->fn();
        } catch (...) {
            error = std::current_exception();
        }
        if (work->waiting) {
            std::lock_guard<std::mutex> lock(g_lock);
            work->error = error;
            work->done = true;
            g_doneCv.notify_all();
        } else if (error) {
            OutputDebugStringW(L"Queued main-thread work raised an exception\n");
        }
    }
}

void ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the real message loop
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    CheckSynchronize();
}

void TThread::Synchronize(TThread* owner, std::function<void()> fn) {
    if (!fn) return;
    if (IsMainThread()) {
        fn();
        return;
    }
    auto work = std::make_shared<Work>();
    work->owner = owner;
    work->fn = std::move(fn);
    work->waiting = true;
    Post(work);
    std::unique_lock<std::mutex> lock(g_lock);
    g_doneCv.wait(lock, [&] { return work->done; });
    if (work->error) std::rethrow_exception(work->error);
}

void TThread::Queue(TThread* owner, std::function<void()> fn) {
    if (!fn) return;
    auto work = std::make_shared<Work>();
    work->owner = owner;
    work->fn = std::move(fn);
    Post(work);
}

TThread::~TThread() {
    if (started_ && GetCurrentThreadId() != threadId_) Stop();
    RemoveQueued(this);
    if (handle_) CloseHandle(handle_);
    if (resumeEvent_) CloseHandle(resumeEvent_);
}

void TThread::Start() {
    std::lock_guard<std::mutex> lock(startLock_);
    if (started_) return;
    EnsureSyncWindow();
    unsigned id = 0;
    uintptr_t h = _beginthreadex(nullptr, 0, &TThread::ThreadProc, this, 0, &id);
    if (h == 0) {
        finished_ = true;
        throw std::system_error(std::error_code(errno, std::generic_category()), "Thread creation failed");
    }
    handle_ = reinterpret_cast<HANDLE>(h);
    threadId_ = id;
    started_ = true;
}

unsigned __stdcall TThread::ThreadProc(void* self) {
    static_cast<TThread*>(self)->Run();
    return 0;
}

void TThread::Run() {
    { std::lock_guard<std::mutex> lock(startLock_); }  // Start has stored the handle and id
    try {
        Execute();
    } catch (...) {
        FatalException = std::current_exception();
    }
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(*this); });
        } catch (...) {
            OutputDebugStringW(L"A thread's OnTerminate handler raised an exception\n");
        }
    }
    finished_ = true;
    if (FreeOnTerminate) delete this;
}

void TThread::Terminate() {
    terminated_ = true;
    std::lock_guard<std::mutex> lock(pauseLock_);
    SetEvent(resumeEvent_);  // a paused worker wakes up to see it
}

void TThread::Pause() {
    std::lock_guard<std::mutex> lock(pauseLock_);
    if (terminated_) return;
    paused_ = true;
    ResetEvent(resumeEvent_);
}

void TThread::Resume() {
    std::lock_guard<std::mutex> lock(pauseLock_);
    paused_ = false;
    SetEvent(resumeEvent_);
}

bool TThread::CheckPaused() {
    while (paused_ && !terminated_) WaitForSingleObject(resumeEvent_, INFINITE);
    return !terminated_;
}

void TThread::WaitFor() { WaitFor(INFINITE); }

bool TThread::WaitFor(DWORD timeoutMs) {
    if (!started_ || !handle_) return true;
    if (GetCurrentThreadId() == threadId_) return false;  // a worker cannot wait for itself
    const ULONGLONG start = GetTickCount64();
    auto remaining = [&]() -> DWORD {
        if (timeoutMs == INFINITE) return INFINITE;
        ULONGLONG spent = GetTickCount64() - start;
        return spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
    };
    if (!IsMainThread()) return WaitForSingleObject(handle_, timeoutMs) == WAIT_OBJECT_0;
    // Main thread: run the workers' Synchronize/Queue work and handle sent messages meanwhile.
    HANDLE handles[2] = {handle_, g_signal};
    while (true) {
        CheckSynchronize();
        DWORD r = MsgWaitForMultipleObjects(2, handles, FALSE, remaining(), QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) break;
        if (r == WAIT_OBJECT_0 + 2) {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // handles the sent messages
        } else if (r == WAIT_TIMEOUT || r == WAIT_FAILED) {
            return false;
        }
    }
    CheckSynchronize();
    return true;
}

void TThread::Stop() {
    Terminate();
    WaitFor();
}

}  // namespace classlib

namespace classlib {

void ForEachSideBySide(size_t count, size_t perHelper, size_t mostHelpers, const std::function<void(size_t)>& each) {
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < count; i = next++) {
            try {
                each(i);
            } catch (...) {
            }
        }
    };
    const size_t helpers = perHelper == 0 || count <= perHelper ? 0 : std::min(mostHelpers, (count - 1) / perHelper);
    std::vector<std::thread> threads;
    try {
        threads.reserve(helpers);
        for (size_t h = 0; h < helpers; ++h) threads.emplace_back(work);
    } catch (...) {
        // fewer helpers
    }
    work();
    for (std::thread& t : threads) t.join();
}

}  // namespace classlib
