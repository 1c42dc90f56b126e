#include "classlib/Forms.h"
#include <algorithm>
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
        RECT owner{};
        RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        if (Position == TPosition::poOwnerFormCenter && OwnerWindow && IsWindowVisible(OwnerWindow) &&
            !::IsIconic(OwnerWindow) && GetWindowRect(OwnerWindow, &owner)) {
            // Centred on the owner, but never out of the work area (an owner smaller than the dialog
            // near the screen's edge would push it off the screen).
            const int x = owner.left + ((owner.right - owner.left) - width_) / 2;
            const int y = owner.top + ((owner.bottom - owner.top) - height_) / 2;
            SetBounds(std::max<int>(work.left, std::min<int>(x, work.right - width_)),
                      std::max<int>(work.top, std::min<int>(y, work.bottom - height_)), width_, height_);
        } else if (Position != TPosition::poDesigned) {
            // Without a window to centre on, the middle of the screen's work area.
            SetBounds(work.left + ((work.right - work.left) - width_) / 2,
                      work.top + ((work.bottom - work.top) - height_) / 2, width_, height_);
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

void TCustomForm::SetModalResult(int r)
{
    modalResult_ = r;
    if (modal_ && r != mrNone && HandleAllocated()) PostMessageW(Handle(), WM_NULL, 0, 0);
}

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
        // The modal loop wakes at once (see SetModalResult).
        if (HandleAllocated()) PostMessageW(Handle(), WM_NULL, 0, 0);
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
    const HWND activeBefore = GetActiveWindow();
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
    // The front goes back to the window that was active before the form. Left to the system, a form
    // hidden while it is in front passes it to the next window that is not disabled, which is
    // another program's when the window before is still disabled by an outer modal form (a wait box
    // over a dialog), and a form that hid itself during its loop gives nothing back at all.
    // It is handed over before the hide, so the system has nothing to give away (another program
    // that took the front would keep the keyboard under Wine even after it was taken back), and
    // again after it when the form had hidden itself earlier.
    const bool hadFront = !HandleAllocated() || !IsWindowVisible(Handle()) || GetForegroundWindow() == Handle();
    const bool giveBack = hadFront && activeBefore && activeBefore != Handle() && IsWindow(activeBefore) &&
                          IsWindowVisible(activeBefore);
    for (HWND h : d.list)
        if (IsWindow(h)) EnableWindow(h, TRUE);
    if (giveBack && HandleAllocated() && IsWindowVisible(Handle())) SetForegroundWindow(activeBefore);
    Hide();
    if (giveBack && GetForegroundWindow() != activeBefore) SetForegroundWindow(activeBefore);
    modal_ = false;
    return modalResult_;
}

bool TCustomForm::Holds(const TControl* c) const
{
    std::vector<const TWinControl*> todo{this};
    while (!todo.empty()) {
        const TWinControl* w = todo.back();
        todo.pop_back();
        for (int i = 0; i < w->ControlCount(); ++i) {
            const TControl* ch = w->Controls(i);
            if (ch == c) return true;
            if (ch->IsWindowed()) todo.push_back(static_cast<const TWinControl*>(ch));
        }
    }
    return false;
}

void TCustomForm::TabStops(TWinControl* in, std::vector<TControl*>& out) const
{
    for (int i = 0; i < in->ControlCount(); ++i) {
        TControl* c = in->Controls(i);
        if (!c->Visible() || !c->Enabled()) continue;
        if (c->TakesKeyFocus()) out.push_back(c);
        if (c->IsWindowed()) TabStops(static_cast<TWinControl*>(c), out);
    }
}

TControl* TCustomForm::KeyFocus()
{
    if (!HandleAllocated()) return nullptr;
    HWND f = GetFocus();
    if (!f) return nullptr;
    if (f == Handle()) {
        // The control may have gone since it took the focus: it is asked only while the form holds it.
        if (keyFocus_ && !Holds(keyFocus_)) keyFocus_ = nullptr;
        return keyFocus_;
    }
    if (GetAncestor(f, GA_ROOT) != Handle()) return nullptr;
    TWinControl* c = FindControl(f);
    return c && c != this && Holds(c) ? c : nullptr;
}

void TCustomForm::FocusControl(TControl* control)
{
    TControl* old = keyFocus_ && Holds(keyFocus_) ? keyFocus_ : nullptr;
    keyFocus_ = nullptr;
    if (control && control->IsWindowed()) {
        static_cast<TWinControl*>(control)->SetFocus();
    } else {
        keyFocus_ = control;
        if (HandleAllocated() && GetFocus() != Handle()) ::SetFocus(Handle());
    }
    if (old && old != keyFocus_) old->KeyFocusChanged();
    if (keyFocus_ && keyFocus_ != old) keyFocus_->KeyFocusChanged();
}

bool TCustomForm::SelectNext(bool forward)
{
    std::vector<TControl*> stops;
    TabStops(this, stops);
    if (stops.empty()) return false;
    TControl* now = KeyFocus();
    const int n = static_cast<int>(stops.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (stops[static_cast<size_t>(i)] == now) at = i;
    int next;
    if (at < 0) next = forward ? 0 : n - 1;
    else next = forward ? (at + 1) % n : (at + n - 1) % n;
    FocusControl(stops[static_cast<size_t>(next)]);
    return true;
}

namespace {
bool Pressable(const TControl* c) { return c && c->Visible() && c->ShowingAndEnabled(); }
}  // namespace

bool TCustomForm::DialogKey(WORD key, TShiftState shift)
{
    if (!KeyNavigation) return false;
    if (shift & (ssCtrl | ssAlt)) return false;
    TControl* focus = KeyFocus();
    UINT code = 0;
    if (focus && focus->IsWindowed()) code = static_cast<UINT>(static_cast<TWinControl*>(focus)->Perform(WM_GETDLGCODE, key, 0));
    // An editor inside a list or tree (no stop of its own, its parent one) keeps Enter and Esc.
    const bool inner = focus && focus->IsWindowed() && !static_cast<TWinControl*>(focus)->TabStop && focus->Parent() &&
                       focus->Parent()->TakesKeyFocus();
    switch (key) {
    case VK_TAB:
        if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) return false;
        SelectNext(!(shift & ssShift));
        return true;
    case VK_RETURN:
        if ((code & DLGC_WANTALLKEYS) || inner) return false;
        if (focus && !focus->IsWindowed()) {
            focus->KeyActivate();
            return true;
        }
        if (Pressable(DefaultButton)) {
            DefaultButton->KeyActivate();
            return true;
        }
        // Else the dialog's own rule for Enter, when it has one.
        if (OnKeyDown) {
            WORD k = key;
            OnKeyDown(this, k, shift);
            return true;
        }
        return false;
    case VK_SPACE:
        if (focus && !focus->IsWindowed()) {
            focus->KeyActivate();
            return true;
        }
        return false;
    case VK_ESCAPE:
        if ((code & DLGC_WANTALLKEYS) || inner) return false;
        if (Pressable(CancelButton)) {
            CancelButton->KeyActivate();
            return true;
        }
        // The dialog's own rule for Esc first (a result of its own); what it leaves open is cancelled.
        if (OnKeyDown) {
            WORD k = key;
            OnKeyDown(this, k, shift);
        }
        if (modal_) {
            if (modalResult_ == mrNone && !modalClosed_) modalResult_ = mrCancel;
        } else if (Visible()) {
            Close();
        }
        return true;
    default:
        return false;
    }
}

void TCustomForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // A windowless control with the focus shows its mark only while the form's window has it.
        if (keyFocus_ && Holds(keyFocus_)) keyFocus_->KeyFocusChanged();
        TWinControl::WndProc(m);
        return;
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

namespace {
// Wrapped at word ends, a word longer than a line broken where the line ends.
constexpr UINT kHintTextFlags = DT_LEFT | DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL;
}  // namespace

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
            DrawTextW(dc, self->text_.c_str(), static_cast<int>(self->text_.size()), &r, kHintTextFlags);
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
    // The hint stays whole on the screen of the point: lines longer than the room wrap (a path
    // without blanks too), and a hint that would run past the work area's right or bottom edge
    // moves left or above the point.
    MONITORINFO mi{sizeof mi};
    GetMonitorInfoW(MonitorFromPoint(pos, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT work = mi.rcWork;
    const int room = std::max(100, std::min(560, static_cast<int>(work.right - work.left) - 16));
    HDC dc = GetDC(wnd_);
    TFont f;
    HGDIOBJ old = SelectObject(dc, f.Handle());
    RECT r{0, 0, room, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | kHintTextFlags);
    SelectObject(dc, old);
    ReleaseDC(wnd_, dc);
    const int w = r.right + 8, h = r.bottom + 6;
    int x = pos.x, y = pos.y + 20;
    if (x + w > work.right) x = work.right - w;
    if (y + h > work.bottom) y = pos.y - h - 4;
    x = std::max<int>(x, work.left);
    y = std::max<int>(y, work.top);
    SetWindowPos(wnd_, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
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
    if (!handled && (msg.message == WM_KEYDOWN)) {
        // A dialog's own keys come before the control with the focus.
        if (auto* form = dynamic_cast<TCustomForm*>(FindControl(GetAncestor(msg.hwnd, GA_ROOT))))
            handled = form->DialogKey(static_cast<WORD>(msg.wParam), KeyboardShiftState());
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
