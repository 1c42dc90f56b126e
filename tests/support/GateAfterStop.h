// A volume reader held at a gate while a test cancels its scan: the cancel waits for the scan's
// worker, which waits at the gate, so the gate is opened from a thread of its own once the scan has
// been told to stop. The stop therefore always comes while the volume is still being read, however
// slowly the machine answers the click.
#pragma once
#include <windows.h>

#include <atomic>

namespace testsupport {

class TGateAfterStop {
public:
    TGateAfterStop(HANDLE gate, const std::atomic<bool>& stopped) : gate_(gate), stopped_(stopped) {
        thread_ = CreateThread(nullptr, 0, &TGateAfterStop::Run, this, 0, nullptr);
    }
    // Waits for the thread (it opens the gate at the latest after 30 seconds without a stop).
    ~TGateAfterStop() {
        if (!thread_) return;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    TGateAfterStop(const TGateAfterStop&) = delete;
    TGateAfterStop& operator=(const TGateAfterStop&) = delete;

private:
    static DWORD WINAPI Run(void* p) {
        auto* self = static_cast<TGateAfterStop*>(p);
        for (int i = 0; i < 30000 && !self->stopped_.load(); ++i) Sleep(1);
        SetEvent(self->gate_);
        return 0;
    }
    HANDLE gate_;
    const std::atomic<bool>& stopped_;
    HANDLE thread_ = nullptr;
};

}  // namespace testsupport
