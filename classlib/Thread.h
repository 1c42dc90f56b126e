// Worker-thread base of the class library. A worker stops and pauses cooperatively (Terminated and
// CheckPaused, never SuspendThread), hands work to the main thread with Synchronize (waits for it)
// or Queue (does not wait), and is stopped and joined when it is destroyed.
//
// Work for the main thread is run there by a hidden message-only window, made on the main thread,
// and also whenever the main thread calls ProcessMessages, CheckSynchronize or WaitFor. WaitFor on
// the main thread keeps doing this work and handling sent messages while it waits, so a worker that
// synchronizes while the main thread waits for it cannot deadlock.
//
// A class that derives from TThread calls Stop() in its own destructor: the base destructor stops
// the worker too, but by then the derived part that Execute uses is already gone.
#pragma once
#include <windows.h>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>

namespace classlib {

// The thread that started the program (the one that ran the static initialisers).
DWORD MainThreadId();
bool IsMainThread();
// Runs the work that workers handed to the main thread. Main thread only (elsewhere it does nothing).
// The first call also makes the hidden window; a program whose workers may be started by other
// workers calls it once on the main thread at start.
void CheckSynchronize();
// Handles all pending messages of the calling thread, then the workers' pending work (main thread).
void ProcessMessages();

class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();                       // once; later calls do nothing
    void Terminate();                   // asks the worker to stop; also ends a pause
    bool Terminated() const { return terminated_.load(); }
    void Pause();                       // the worker waits in its next CheckPaused
    void Resume();
    bool Paused() const { return paused_.load(); }
    bool Started() const { return started_.load(); }
    bool Finished() const { return finished_.load(); }
    // Waits until Execute and OnTerminate are done (at once when never started). Not for threads
    // with FreeOnTerminate.
    void WaitFor();
    // As WaitFor with a limit; false when the worker has not finished in time.
    bool WaitFor(DWORD timeoutMs);
    // Terminate and WaitFor.
    void Stop();
    DWORD ThreadID() const { return threadId_.load(); }

    // The object deletes itself when the worker ends (after OnTerminate). Set before Start.
    bool FreeOnTerminate = false;
    // Run on the main thread after Execute returned.
    std::function<void(TThread&)> OnTerminate;
    int ReturnValue = 0;
    // What escaped Execute, if anything (the worker ends there; the program goes on).
    std::exception_ptr FatalException;

    // From any thread: fn runs on the main thread; Synchronize waits for it (and passes its exception
    // on), Queue does not. On the main thread itself Synchronize runs fn at once. Queued work that has
    // not run when its thread object is destroyed runs in the destructor's wait when that is on the
    // main thread, and is dropped otherwise; it never runs after the object is gone.
    void Synchronize(std::function<void()> fn) { Synchronize(this, std::move(fn)); }
    void Queue(std::function<void()> fn) { Queue(this, std::move(fn)); }
    static void Synchronize(TThread* owner, std::function<void()> fn);
    static void Queue(TThread* owner, std::function<void()> fn);

protected:
    virtual void Execute() = 0;
    // Waits while paused; returns false when the worker is to stop.
    bool CheckPaused();

private:
    static unsigned __stdcall ThreadProc(void* self);
    void Run();
    HANDLE handle_ = nullptr;
    std::atomic<bool> started_{false}, finished_{false}, terminated_{false}, paused_{false};
    std::atomic<DWORD> threadId_{0};
    std::mutex startLock_;   // held while Start sets the handle up
    std::mutex pauseLock_;   // keeps paused_ and resumeEvent_ in step
    HANDLE resumeEvent_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);    // set while not paused
};

}  // namespace classlib

namespace classlib {

// Calls Each once for every index below Count, on the calling thread and up to MostHelpers threads
// beside it (one helper per PerHelper indices beyond the first PerHelper), each taking the next
// index not yet taken; returns when every call has returned. For work that mostly waits for another
// process (the service manager, the file system): the waits overlap. An exception thrown by Each is
// dropped (that index stays as far as it got); where no thread can be had, fewer do the work.
void ForEachSideBySide(size_t count, size_t perHelper, size_t mostHelpers, const std::function<void(size_t)>& each);

}  // namespace classlib
