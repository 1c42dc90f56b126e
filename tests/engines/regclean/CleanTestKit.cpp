/*
 * Gives the clean tests a window that records notifications, queries over that record, a timed
 * message loop and a folder listing. Notifications from another thread reach the record only while
 * the window's own thread handles messages, as PumpUntil does.
 */
#include "CleanTestKit.h"

#include "classlib/SysUtils.h"
#include "public/Messages.h"

namespace regcleantest {

namespace {
const wchar_t* const kClass = L"CorvaneRegCleanTestWindow";
}

TCleanWindow::TCleanWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    // Fails for a second window because the class already exists; creation still works by name.
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // The window keeps this raw address, so the object must stay in place while the window lives.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TCleanWindow::~TCleanWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK TCleanWindow::Proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == msg::WM_REGCLEAN_NOTIFY) {
        auto* self = reinterpret_cast<TCleanWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Still null for messages that arrive during creation.
        if (self) {
            // Recorded before the callback, so OnNote already finds it in Notes.
            self->Notes.emplace_back(w, l);
            if (self->OnNote) self->OnNote(w, l);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, m, w, l);
}

std::wstring TCleanWindow::Sequence() const {
    std::wstring s;
    for (const auto& [w, l] : Notes) {
        if (!s.empty()) s += L' ';
        s += std::to_wstring(w);
        if (w == msg::REGCLEAN_STAGE) s += L":" + std::to_wstring(l);
    }
    return s;
}

bool TCleanWindow::Ended() const {
    for (const auto& n : Notes)
        if (n.first == msg::REGCLEAN_ENDED) return true;
    return false;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives the tick counter's wrap: 0x10 - 0xFFFFFFF0 gives 32 ms.
        if (GetTickCount() - start > timeoutMs) return false;
        // Waits at most 20 ms, so done() is rechecked even without messages.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    return true;
}

std::vector<std::wstring> FilesIn(const std::wstring& folder, const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\" + pattern).c_str(), &fd);
    // A missing folder and no match both give an empty list.
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

}  // namespace regcleantest
