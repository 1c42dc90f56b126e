#include "tests/support/MessageWindow.h"

#include <algorithm>

namespace testsupport {

static const wchar_t* const kClassName = L"CorvaneTestMessageWindow";

MessageWindow::MessageWindow(std::vector<UINT> messages) : wanted_(std::move(messages))
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

MessageWindow::~MessageWindow()
{
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

bool MessageWindow::Wanted(UINT m) const
{
    if (wanted_.empty()) return m >= WM_USER && m < 0xC000;
    return std::find(wanted_.begin(), wanted_.end(), m) != wanted_.end();
}

LRESULT CALLBACK MessageWindow::Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self && self->Wanted(m)) {
        RecordedMessage r{m, wp, lp};
        LRESULT result = self->OnMessage ? self->OnMessage(r) : 0;
        self->log_.push_back(r);
        return result;
    }
    return DefWindowProcW(w, m, wp, lp);
}

std::vector<WPARAM> MessageWindow::WParams(UINT message) const
{
    std::vector<WPARAM> out;
    for (const auto& r : log_)
        if (r.Message == message) out.push_back(r.WParam);
    return out;
}

bool MessageWindow::Has(UINT message, WPARAM wParam) const
{
    return std::any_of(log_.begin(), log_.end(),
                       [&](const RecordedMessage& r) { return r.Message == message && r.WParam == wParam; });
}

bool MessageWindow::Has(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return std::any_of(log_.begin(), log_.end(), [&](const RecordedMessage& r) {
        return r.Message == message && r.WParam == wParam && r.LParam == lParam;
    });
}

bool MessageWindow::WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start >= timeoutMs) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace testsupport
