#include "classlib/Timer.h"
#include <map>

namespace classlib {

namespace {
std::map<UINT_PTR, TTimer*>& Timers()
{
    static std::map<UINT_PTR, TTimer*> m;
    return m;
}

LRESULT CALLBACK TimerProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_TIMER) {
        auto it = Timers().find(w);
        if (it != Timers().end()) it->second->Fire();
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

HWND TimerWindow()
{
    static HWND wnd = nullptr;
    if (!wnd) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = TimerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTimerWindow";
        RegisterClassExW(&wc);
        wnd = CreateWindowExW(0, L"CorvaneTimerWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    }
    return wnd;
}

UINT_PTR g_nextId = 1;
}  // namespace

TTimer::TTimer(TComponent* owner) : TComponent(owner) { Update(); }

TTimer::~TTimer()
{
    enabled_ = false;
    Update();
}

void TTimer::SetInterval(unsigned ms)
{
    if (ms == interval_) return;
    interval_ = ms;
    Update();
}

void TTimer::SetEnabled(bool on)
{
    if (on == enabled_) return;
    enabled_ = on;
    Update();
}

void TTimer::Fire()
{
    if (enabled_ && OnTimer) OnTimer(this);
}

void TTimer::Update()
{
    if (id_) {
        KillTimer(TimerWindow(), id_);
        Timers().erase(id_);
        id_ = 0;
    }
    if (enabled_ && interval_ > 0) {
        id_ = g_nextId++;
        Timers()[id_] = this;
        SetTimer(TimerWindow(), id_, interval_, nullptr);
    }
}

}  // namespace classlib
