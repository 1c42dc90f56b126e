// Another program's small always-on-top window (as the tray's floating window is), for tests of who
// keeps the front and the keyboard: made and served by a thread of its own, so it has an input queue
// of its own, as another program's window has. It counts the key presses it is sent. Header only.
#pragma once
#include <windows.h>

namespace testsupport {

// A plain visible popup window that counts the key presses it is sent.
struct TKeyCount {
    int Downs = 0;
};

inline LRESULT CALLBACK KeyCountingWindowProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_KEYDOWN)
        if (auto* count = reinterpret_cast<TKeyCount*>(GetWindowLongPtrW(wnd, GWLP_USERDATA))) ++count->Downs;
    return DefWindowProcW(wnd, msg, w, l);
}

inline HWND KeyCountingWindow(DWORD exStyle, int x, int y, int w, int h, TKeyCount* count) {
    static const wchar_t* const kClass = L"CorvaneTestFront";
    WNDCLASSW wc{};
    wc.lpfnWndProc = KeyCountingWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);   // a second registration fails harmlessly
    HWND wnd = CreateWindowExW(exStyle, kClass, L"front", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                               wc.hInstance, nullptr);
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(count));
    return wnd;
}

class TForeignFront {
public:
    TForeignFront() {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &TForeignFront::Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 10000);
    }
    ~TForeignFront() {
        if (wnd_) PostMessageW(wnd_, WM_CLOSE, 0, 0);
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        CloseHandle(ready_);
    }
    TForeignFront(const TForeignFront&) = delete;
    TForeignFront& operator=(const TForeignFront&) = delete;
    HWND Wnd() const { return wnd_; }
    int KeysSeen() const { return count_.Downs; }

private:
    static DWORD WINAPI Run(void* self) {
        auto* me = static_cast<TForeignFront*>(self);
        const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
        me->wnd_ = KeyCountingWindow(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, sw - 260, sh - 200, 200, 120, &me->count_);
        SetEvent(me->ready_);
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (IsWindow(me->wnd_)) DestroyWindow(me->wnd_);
        return 0;
    }
    HANDLE ready_ = nullptr, thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND wnd_ = nullptr;
    TKeyCount count_;
};

}  // namespace testsupport
