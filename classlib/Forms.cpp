#include "classlib/Forms.h"
#include <vector>

namespace classlib {

TApplication& Application()
{
    static TApplication app;
    return app;
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* owner, const std::wstring& className)
    : TWinControl(owner), className_(className.empty() ? L"TForm" : className)
{
    // A form is built in code: its controls are made while it is loading, and whoever builds it
    // ends the loading pass (FinishLoading, or CreateLoaded).
    BeginLoading();
    SetVisible(false);
    left_ = 100;
    top_ = 100;
    width_ = 320;
    height_ = 240;
    SetColor(clBtnFace);
}

TCustomForm::~TCustomForm()
{
    if (OnDestroy) OnDestroy(this);
    if (Application().MainForm == this) Application().MainForm = nullptr;
}

void TCustomForm::SetCaption(const std::wstring& c)
{
    if (c == caption_) return;
    caption_ = c;
    if (HandleAllocated()) SetWindowTextW(Handle(), caption_.c_str());
}

DWORD TCustomForm::WindowStyle() const
{
    DWORD s = WS_CLIPCHILDREN;
    switch (BorderStyle) {
    case TBorderStyle::bsNone: s |= WS_POPUP; break;
    case TBorderStyle::bsSingle: s |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX; break;
    case TBorderStyle::bsDialog: s |= WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME; break;
    case TBorderStyle::bsToolWindow: s |= WS_POPUP | WS_CAPTION | WS_SYSMENU; break;
    default: s |= WS_OVERLAPPEDWINDOW; break;
    }
    if (!Enabled()) s |= WS_DISABLED;
    return s;
}

DWORD TCustomForm::WindowExStyle() const
{
    DWORD s = 0;
    if (StayOnTop) s |= WS_EX_TOPMOST;
    if (BorderStyle == TBorderStyle::bsToolWindow) s |= WS_EX_TOOLWINDOW;
    if (BorderStyle == TBorderStyle::bsDialog) s |= WS_EX_DLGMODALFRAME;
    return s;
}

HWND TCustomForm::ParentWindow() const { return OwnerWindow; }

void TCustomForm::CreateWnd()
{
    TWinControl::CreateWnd();
    if (HandleAllocated()) SetWindowTextW(Handle(), caption_.c_str());
}

void TCustomForm::UpdateWindowBounds()
{
    if (HandleAllocated())
        SetWindowPos(Handle(), nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE TCustomForm::ClientSize() const
{
    TCustomForm* self = const_cast<TCustomForm*>(this);
    if (self->HandleAllocated() && !::IsIconic(self->Handle())) {
        RECT r;
        GetClientRect(self->Handle(), &r);
        return SIZE{r.right, r.bottom};
    }
    return SIZE{width_, height_};
}

void TCustomForm::VisibleChanged()
{
    if (Visible()) {
        HWND h = Handle();
        if (Position == TPosition::poScreenCenter) {
            int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
            SetBounds((sw - width_) / 2, (sh - height_) / 2, width_, height_);
        }
        ShowWindow(h, SW_SHOW);
        if (OnShow) OnShow(this);
    } else if (HandleAllocated()) {
        ShowWindow(Handle(), SW_HIDE);
        if (OnHide) OnHide(this);
    }
}

void TCustomForm::Show()
{
    SetVisible(true);
    if (HandleAllocated()) SetForegroundWindow(Handle());
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::Close()
{
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) {
        if (modal_) modalResult_ = mrNone;
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    if (OnClose) OnClose(this, action);
    if (action == TCloseAction::caNone) {
        if (modal_) modalResult_ = mrNone;
        return;
    }
    if (modal_) {
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
        modalClosed_ = true;
        return;
    }
    if (action == TCloseAction::caMinimize) {
        if (HandleAllocated()) ShowWindow(Handle(), SW_MINIMIZE);
        return;
    }
    Hide();
    if (Application().MainForm == this) Application().Terminate();
}

namespace {
struct DisabledWindows {
    HWND keep;
    std::vector<HWND> list;
};

BOOL CALLBACK DisableOne(HWND h, LPARAM p)
{
    auto* d = reinterpret_cast<DisabledWindows*>(p);
    if (h != d->keep && IsWindowVisible(h) && IsWindowEnabled(h)) {
        EnableWindow(h, FALSE);
        d->list.push_back(h);
    }
    return TRUE;
}
}  // namespace

int TCustomForm::ShowModal()
{
    modal_ = true;
    modalResult_ = mrNone;
    modalClosed_ = false;
    DisabledWindows d{Handle(), {}};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&d));
    Show();
    while (modalResult_ == mrNone) {
        if (!Application().HandleMessage()) break;
        if (modalResult_ != mrNone && !modalClosed_) {
            // A result set by code still passes the close query and the close event (once: a
            // close request has already run them).
            int r = modalResult_;
            Close();
            if (modalResult_ != mrNone) modalResult_ = r;
        }
    }
    for (HWND h : d.list)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    Hide();
    modal_ = false;
    return modalResult_;
}

void TCustomForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_SIZE:
    case WM_MOVE:
        if (m.Msg == WM_MOVE || m.WParam != SIZE_MINIMIZED) {
            RECT r;
            GetWindowRect(Handle(), &r);
            if (GetWindowLongW(Handle(), GWL_STYLE) & WS_CHILD)
                MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&r), 2);
            SetBoundsFromWindow(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (m.Msg == WM_SIZE) AlignControls();
        }
        DefaultHandler(m);
        return;
    case WM_CLOSE:
        Close();
        m.Result = 0;
        return;
    case WM_ACTIVATEAPP:
        Application().Activate(m.WParam != 0);
        DefaultHandler(m);
        return;
    case WM_ACTIVATE:
        if (LOWORD(m.WParam) == WA_INACTIVE) {
            if (OnDeactivate) OnDeactivate(this);
        } else if (OnActivate) {
            OnActivate(this);
        }
        DefaultHandler(m);
        return;
    default:
        TWinControl::WndProc(m);
    }
}

// ---- THintWindow ----

LRESULT CALLBACK THintWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == WM_PAINT) {
        auto* self = reinterpret_cast<THintWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH b = CreateSolidBrush(ColorToRGB(clInfoBk));
        FillRect(dc, &r, b);
        DeleteObject(b);
        if (self) {
            TFont f;
            SelectObject(dc, f.Handle());
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, ColorToRGB(clInfoText));
            InflateRect(&r, -3, -2);
            DrawTextW(dc, self->text_.c_str(), static_cast<int>(self->text_.size()), &r, DT_LEFT | DT_NOPREFIX);
        }
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcW(h, msg, w, l);
}

THintWindow::~THintWindow() { ReleaseHandle(); }

void THintWindow::ReleaseHandle()
{
    if (wnd_) DestroyWindow(wnd_);
    wnd_ = nullptr;
}

void THintWindow::ActivateHint(POINT pos, const std::wstring& text)
{
    text_ = text;
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = L"THintWindow";
        RegisterClassExW(&wc);
        registered = true;
    }
    if (!wnd_) {
        wnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, L"THintWindow", L"",
                               WS_POPUP | WS_BORDER, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!wnd_) return;
        SetWindowLongPtrW(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    HDC dc = GetDC(wnd_);
    TFont f;
    HGDIOBJ old = SelectObject(dc, f.Handle());
    RECT r{0, 0, 300, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_LEFT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(wnd_, dc);
    SetWindowPos(wnd_, HWND_TOPMOST, pos.x, pos.y + 20, r.right + 8, r.bottom + 6, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(wnd_, nullptr, TRUE);
}

// ---- TApplication ----

bool TApplication::ProcessMessage(MSG& msg)
{
    bool handled = false;
    if (OnMessage) {
        TMessageHook hook = OnMessage;  // the hook may replace itself
        hook(msg, handled);
    }
    if (!handled) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

bool TApplication::HandleMessage()
{
    if (terminated_) return false;
    MSG msg;
    BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r <= 0) {
        terminated_ = true;
        return false;
    }
    ProcessMessage(msg);
    return !terminated_;
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        ProcessMessage(msg);
    }
}

void TApplication::Run()
{
    while (HandleMessage()) {
    }
}

void TApplication::Terminate()
{
    if (!terminated_) PostQuitMessage(0);
    terminated_ = true;
}

void TApplication::ClearTerminated()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    terminated_ = false;
}

void TApplication::Activate(bool active)
{
    if (active == active_) return;
    active_ = active;
    if (active) {
        if (OnActivate) OnActivate(nullptr);
    } else {
        CancelHint();
        if (OnDeactivate) {
            TNotifyEvent handler = OnDeactivate;  // the handler may replace itself
            handler(nullptr);
        }
    }
}

void TApplication::ActivateHint(POINT pos, const std::wstring& text)
{
    if (!ShowHint || text.empty()) return;
    hint_.ActivateHint(pos, text);
}

void TApplication::CancelHint()
{
    if (hint_.Handle()) ShowWindow(hint_.Handle(), SW_HIDE);
}

}  // namespace classlib
