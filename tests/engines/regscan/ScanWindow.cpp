/*
 * Records scan notifications sent to a hidden message-only window and gives tests ways to wait for
 * them. For each notification, the window procedure builds a note from the message, has the reader
 * add scan state, appends it to Notes, then calls OnNote. Posted notifications are handled only
 * while the creating thread pumps messages, which PumpUntil and PumpFor do.
 */
#include "ScanWindow.h"

#include "engines/RegScannerExport.h"
#include "public/Messages.h"

namespace regscantest {

namespace {
const wchar_t* const kClass = L"CorvaneTestScanWindow";

void FacadeReader(TNote& n) {
    n.Status = RegScannerExport::GetRegScanStatus();
    if (n.Code == msg::REGSCAN_CATEGORY) n.KeyCount = RegScannerExport::GetRegScanProgress();
    if (n.Code == msg::REGSCAN_FINDING) RegScannerExport::GetRegScanResult(&n.Finding);
}
}  // namespace

TScanWindow::TScanWindow(StateReader reader) : reader_(reader ? std::move(reader) : StateReader(FacadeReader)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &TScanWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    RegisterClassW(&wc);   // fails harmlessly when already registered
    hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // Proc finds its object through this slot. Messages arriving during CreateWindowExW see zero
    // here, so Proc checks for null.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TScanWindow::~TScanWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
}

LRESULT CALLBACK TScanWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == msg::WM_REGSCAN_NOTIFY) {
        auto* self = reinterpret_cast<TScanWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self) {
            TNote n;
            n.Code = wParam;
            n.Value = lParam;
            self->reader_(n);
            self->Notes.push_back(n);
            if (self->OnNote) self->OnNote(self->Notes.back());
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Notes appear in arrival order, separated by spaces; category notes, and key ticks when included,
// print as code:value.
std::wstring TScanWindow::Sequence(bool withTicks) const {
    std::wstring s;
    for (const auto& n : Notes) {
        if (n.Code == msg::REGSCAN_KEY && !withTicks) continue;
        if (!s.empty()) s += L' ';
        s += std::to_wstring(n.Code);
        if (n.Code == msg::REGSCAN_CATEGORY || (withTicks && n.Code == msg::REGSCAN_KEY))
            s += L":" + std::to_wstring(n.Value);
    }
    return s;
}

int TScanWindow::Count(WPARAM code) const {
    int c = 0;
    for (const auto& n : Notes)
        if (n.Code == code) ++c;
    return c;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction survives tick wraparound: from 0xFFFFFFF0 to 0x10 gives 32 ms. The
        // last done() call catches a condition met just at the deadline.
        if (GetTickCount() - start > timeoutMs) return done();
        // The 10 ms cap rechecks done() even when no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    return true;
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

}  // namespace regscantest
