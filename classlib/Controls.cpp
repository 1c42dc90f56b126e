/*
 * Gives controls their position, parent links, inherited font and colour, and input, and ties
 * windowed ones to real windows. ControlWindowProc finds the TWinControl through the window's user
 * data and hands messages to WindowProc, which by default calls WndProc for painting, keys, focus
 * and cursor. Controls without a window live inside their parent's window: RouteMouse finds them
 * by position and shifts the coordinates for them. The hovered and the captured control are kept
 * in two globals shared by all windows, so destruction and removal from a parent must clear them.
 */
#include "classlib/Controls.h"
#include "classlib/Forms.h"
#include <windowsx.h>
#include <algorithm>
#include <set>

namespace classlib {

LRESULT CALLBACK ControlWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);

namespace {
TControl* g_mouse = nullptr;
TControl* g_capture = nullptr;

void EnsureClass(const std::wstring& name)
{
    static std::set<std::wstring> done;
    // A window class is registered once per process, so names already handled are skipped.
    if (done.count(name)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Without this style the system sends no double-click messages, and DblClick would not run
    // from the mouse.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's first icon (resource 1), when it has one, in both sizes: caption, task bar and
    // the task switcher show it.
    static const HICON big = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    static const HICON small = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                             GetSystemMetrics(SM_CXSMICON),
                                                             GetSystemMetrics(SM_CYSMICON), 0));
    wc.hIcon = big;
    wc.hIconSm = small;
    wc.lpszClassName = name.c_str();
    RegisterClassExW(&wc);
    done.insert(name);
}

// True for the window's own control and for its direct children without a window. A child with its
// own window answers for itself, and null belongs to nobody.
bool BelongsTo(const TControl* c, const TWinControl* w)
{
    return c && (c == w || (!c->IsWindowed() && c->Parent() == w));
}
}  // namespace

TControl* MouseControl() { return g_mouse; }
TControl* CaptureControl() { return g_capture; }

TScreen& Screen()
{
    static TScreen s;
    return s;
}

HCURSOR CursorHandle(TCursor c)
{
    LPCWSTR id = IDC_ARROW;
    switch (c) {
    case crIBeam: id = IDC_IBEAM; break;
    case crSizeNESW: id = IDC_SIZENESW; break;
    case crSizeNS: id = IDC_SIZENS; break;
    case crSizeNWSE: id = IDC_SIZENWSE; break;
    case crSizeWE: id = IDC_SIZEWE; break;
    case crHourGlass: id = IDC_WAIT; break;
    case crNo: id = IDC_NO; break;
    case crHandPoint: id = IDC_HAND; break;
    case crSizeAll: id = IDC_SIZEALL; break;
    default: break;
    }
    // These are shared system cursors, so callers must not destroy them. Values not listed above
    // give the arrow.
    return LoadCursorW(nullptr, id);
}

TShiftState KeysToShiftState(WPARAM keys)
{
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    if (keys & MK_LBUTTON) s |= ssLeft;
    if (keys & MK_RBUTTON) s |= ssRight;
    if (keys & MK_MBUTTON) s |= ssMiddle;
    // Mouse messages carry flags for Shift, Ctrl and the buttons but not for Alt, so Alt is read
    // from the keyboard state. A negative result means the key is down.
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

TShiftState KeyboardShiftState()
{
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner)
{
    font_.OnChange = [this] {
        // inheriting_ is set only while the parent's font is being copied in. A change from
        // elsewhere means the control has a font of its own and stops following the parent.
        if (!inheriting_) parentFont_ = false;
        FontChanged();
        if (windowed_) {
            auto* w = static_cast<TWinControl*>(this);
            // Children that still follow their parent's font take the new one; the others ignore
            // the call.
            for (TControl* c : w->controls_) c->ParentFontChanged();
        }
    };
}

TControl::~TControl()
{
    if (g_mouse == this) g_mouse = nullptr;
    if (g_capture == this) g_capture = nullptr;
    if (parent_) parent_->RemoveControl(this);
    parent_ = nullptr;
}

void TControl::ParentFontChanged()
{
    if (!parentFont_ || !parent_) return;
    inheriting_ = true;
    font_ = parent_->font_;
    inheriting_ = false;
}

void TControl::ParentColorChanged()
{
    // An equal colour ends the descent here, so the controls below are visited only when this one
    // really changes.
    if (!parentColor_ || !parent_ || color_ == parent_->color_) return;
    color_ = parent_->color_;
    ColorChanged();
    if (windowed_)
        for (TControl* c : static_cast<TWinControl*>(this)->controls_) c->ParentColorChanged();
}

void TControl::InheritFromParent()
{
    ParentFontChanged();
    ParentColorChanged();
}

void TControl::SetParentFont(bool v)
{
    parentFont_ = v;
    if (v) ParentFontChanged();
}

void TControl::SetColor(TColor c)
{
    // Cleared even when the colour stays the same: setting a colour explicitly detaches the
    // control from later changes of the parent's colour.
    parentColor_ = false;
    if (c == color_) return;
    color_ = c;
    ColorChanged();
    if (windowed_)
        for (TControl* ch : static_cast<TWinControl*>(this)->controls_) ch->ParentColorChanged();
}

void TControl::SetParentColor(bool v)
{
    // Turning this off keeps the colour last inherited; turning it on takes the parent's colour at
    // once.
    parentColor_ = v;
    if (v) ParentColorChanged();
}

void TControl::SetParent(TWinControl* p)
{
    if (p == parent_) return;
    if (p == this) return;
    // The old parent lets go before the new one takes over, because RemoveControl sets parent_ to
    // null and InsertControl sets it again.
    if (parent_) parent_->RemoveControl(this);
    if (p) p->InsertControl(this);
    InheritFromParent();
    if (windowed_) {
        auto* self = static_cast<TWinControl*>(this);
        if (!p) {
            self->DestroyWnd();
        } else if (p->HandleAllocated()) {
            // An existing window is moved with its content; otherwise one is made now. If the new
            // parent has no window yet, a control without one waits until CreateChildHandles runs
            // for that parent.
            if (self->handle_) ::SetParent(self->handle_, p->handle_);
            else self->CreateWnd();
        }
    }
}

void TControl::SetBounds(int l, int t, int w, int h)
{
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    bool sized = w != width_ || h != height_;
    // Unchanged bounds stop here, so aligning children that are already in place causes no window
    // calls and no Resize.
    if (!sized && l == left_ && t == top_) return;
    left_ = l;
    top_ = t;
    width_ = w;
    height_ = h;
    if (windowed_) {
        auto* self = static_cast<TWinControl*>(this);
        self->UpdateWindowBounds();
        // Children are laid out only when the size changes, since a mere move leaves their
        // positions in the parent valid. Resize comes last and so sees them in place.
        if (sized) self->AlignControls();
    }
    if (sized) Resize();
}

void TControl::SetAlign(TAlign a)
{
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->AlignControls();
}

void TControl::SetVisible(bool v)
{
    if (v == visible_) return;
    visible_ = v;
    // AlignControls passes over hidden controls, so showing or hiding an aligned one takes or
    // frees space for its siblings. An unaligned control has no effect on them.
    if (parent_ && align_ != TAlign::alNone) parent_->AlignControls();
    VisibleChanged();
}

void TControl::SetEnabled(bool v)
{
    if (v == enabled_) return;
    enabled_ = v;
    EnabledChanged();
}

POINT TControl::ClientToScreen(POINT p) const
{
    if (windowed_) {
        auto* self = static_cast<const TWinControl*>(this);
        if (self->handle_) {
            ::ClientToScreen(self->handle_, &p);
            return p;
        }
    }
    // Without a window, the control's position is added and the parent goes on from there. For a
    // control at 10, 20 the point 1, 2 becomes 11, 22 in the parent, and the first real window on
    // the way up does the rest.
    p.x += left_;
    p.y += top_;
    return parent_ ? parent_->ClientToScreen(p) : p;
}

POINT TControl::ScreenToClient(POINT p) const
{
    // The screen position of the control's own origin is subtracted, so this stays the exact
    // inverse of ClientToScreen.
    POINT origin = ClientToScreen(POINT{0, 0});
    return POINT{p.x - origin.x, p.y - origin.y};
}

TWinControl* TControl::HostWindowControl(POINT* offset)
{
    if (windowed_) {
        if (offset) *offset = POINT{0, 0};
        return static_cast<TWinControl*>(this);
    }
    // The parent is a TWinControl, so one step up is enough to reach a control that can have a
    // window. The result is null for a control without window and parent.
    if (offset) *offset = POINT{left_, top_};
    return parent_;
}

void TControl::Invalidate()
{
    POINT off;
    TWinControl* host = HostWindowControl(&off);
    if (!host || !host->HandleAllocated()) return;
    RECT r{off.x, off.y, off.x + width_, off.y + height_};
    // A control without a window marks only its own rectangle in the host's window. No erase is
    // requested, since painting covers the background.
    InvalidateRect(host->Handle(), windowed_ ? nullptr : &r, FALSE);
}

bool TControl::MouseCapture() const { return g_capture == this; }

void TControl::SetMouseCapture(bool on)
{
    TWinControl* host = HostWindowControl();
    if (on) {
        // Set before SetCapture, because that call sends WM_CAPTURECHANGED to the previous holder,
        // which must not find its own control here and clear it.
        g_capture = this;
        if (host && host->HandleAllocated()) SetCapture(host->Handle());
    } else if (g_capture == this) {
        g_capture = nullptr;
        ReleaseCapture();
    }
}

void TControl::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    if (OnMouseDown) OnMouseDown(this, b, s, x, y);
}

void TControl::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    if (OnMouseUp) OnMouseUp(this, b, s, x, y);
}

void TControl::MouseMove(TShiftState s, int x, int y)
{
    if (OnMouseMove) OnMouseMove(this, s, x, y);
}

void TControl::MouseEnter()
{
    if (OnMouseEnter) OnMouseEnter(this);
}

void TControl::MouseLeave()
{
    if (OnMouseLeave) OnMouseLeave(this);
}

void TControl::Click()
{
    if (OnClick) OnClick(this);
}

bool TControl::ShowingAndEnabled() const
{
    // One hidden or disabled ancestor is enough to make the answer false, whatever the control's
    // own flags say.
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TControl::DblClick()
{
    if (OnDblClick) OnDblClick(this);
}

bool TControl::DoMouseWheel(TShiftState s, int delta, POINT pos)
{
    // Without a handler the answer is false, which lets WndProc offer the wheel to the parent.
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(this, s, delta, pos, handled);
    return handled;
}

// ---- TWinControl ----

LRESULT CALLBACK ControlWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l)
{
    TWinControl* c;
    // The control arrives as the last argument of CreateWindowExW. handle_ is set here, before
    // that call returns, so the messages sent during creation already find it. Earlier messages
    // have no control yet and get the default handling.
    if (msg == WM_NCCREATE) {
        c = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
        if (c) c->handle_ = h;
    } else {
        c = reinterpret_cast<TWinControl*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    }
    if (!c) return DefWindowProcW(h, msg, w, l);
    TMessage m{msg, w, l, 0};
    if (c->WindowProc) c->WindowProc(m);
    else c->WndProc(m);
    // This is the last message a window gets. Clearing the link here also covers windows that the
    // system destroys along with their parent.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        if (c->handle_ == h) c->handle_ = nullptr;
    }
    return m.Result;
}

TWinControl* FindControl(HWND window)
{
    // Only windows using this window procedure keep a control pointer in their user data; for
    // other windows the value must not be read as one.
    if (!window || reinterpret_cast<WNDPROC>(GetClassLongPtrW(window, GCLP_WNDPROC)) != ControlWindowProc) return nullptr;
    return reinterpret_cast<TWinControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

TWinControl::TWinControl(TComponent* owner) : TControl(owner)
{
    // The casts to TWinControl throughout TControl depend on this flag, so only this class may set
    // it.
    windowed_ = true;
    // A negative size means no layout has happened yet, so the first AlignControls has no
    // difference to apply to anchored controls.
    lastClient_ = SIZE{-1, -1};
    WindowProc = [this](TMessage& m) { WndProc(m); };
}

TWinControl::~TWinControl()
{
    // The children go first, while this object is still whole: each child's destructor calls
    // RemoveControl on it.
    DestroyControls();
    if (handle_) {
        // No message reaches the half-destroyed object any more.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
        handle_ = nullptr;
    }
}

// The loop ends because each deleted control takes itself out of controls_ through RemoveControl
// in its destructor. The last one added goes first.
void TWinControl::DestroyControls()
{
    while (!controls_.empty()) delete controls_.back();
}

HWND TWinControl::Handle()
{
    if (!handle_) CreateWnd();
    return handle_;
}

DWORD TWinControl::WindowStyle() const
{
    DWORD s = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (Visible()) s |= WS_VISIBLE;
    if (!Enabled()) s |= WS_DISABLED;
    if (TabStop) s |= WS_TABSTOP;
    return s;
}

HWND TWinControl::ParentWindow() const
{
    return parent_ ? parent_->Handle() : nullptr;
}

void TWinControl::CreateWnd()
{
    if (handle_) return;
    DWORD style = WindowStyle();
    HWND parent = ParentWindow();
    // A child window cannot exist without a parent window, so creation is left for later and
    // handle_ stays null.
    if ((style & WS_CHILD) && !parent) return;
    std::wstring cls = WindowClassName();
    EnsureClass(cls);
    CreateWindowExW(WindowExStyle(), cls.c_str(), L"", style, left_, top_, width_, height_, parent, nullptr,
                    GetModuleHandleW(nullptr), this);
    // handle_ was filled in by ControlWindowProc during creation, so the returned handle is not
    // needed. Child windows come after it because they need this one as their parent.
    if (handle_) CreateChildHandles();
}

void TWinControl::CreateChildHandles()
{
    for (TControl* c : controls_)
        if (c->windowed_) static_cast<TWinControl*>(c)->CreateWnd();
}

// Only windows go away; the controls stay. The system destroys the child windows too, and their
// controls clear handle_ on WM_NCDESTROY.
void TWinControl::DestroyWnd()
{
    if (!handle_) return;
    HWND h = handle_;
    DestroyWindow(h);
    handle_ = nullptr;
}

// Does nothing without a window, as the next CreateWnd reads the current style anyway.
// CM_RECREATEWND is sent once the new window and its children's windows exist.
void TWinControl::RecreateWnd()
{
    if (!handle_) return;
    DestroyWnd();
    CreateWnd();
    Perform(CM_RECREATEWND, 0, 0);
}

void TWinControl::UpdateWindowBounds()
{
    if (handle_) SetWindowPos(handle_, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Records bounds the window already has. It makes no SetWindowPos call, so taking over a position
// does not move the window again.
void TWinControl::SetBoundsFromWindow(int l, int t, int w, int h)
{
    bool sized = w != width_ || h != height_;
    left_ = l;
    top_ = t;
    width_ = w;
    height_ = h;
    if (sized) Resize();
}

void TWinControl::SetBounds(int l, int t, int w, int h) { TControl::SetBounds(l, t, w, h); }

void TWinControl::VisibleChanged()
{
    // Shows the window without activating it, so the focus stays where it is.
    if (handle_) ShowWindow(handle_, Visible() ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::EnabledChanged()
{
    if (handle_) EnableWindow(handle_, Enabled());
}

SIZE TWinControl::ClientSize() const { return SIZE{width_, height_}; }

void TWinControl::InsertControl(TControl* c)
{
    c->parent_ = this;
    // The end of the list is the top: ControlAtPos searches from the back, so later controls cover
    // earlier ones.
    controls_.push_back(c);
    if (c->Align() != TAlign::alNone) AlignControls();
}

void TWinControl::RemoveControl(TControl* c)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
    if (g_mouse == c) g_mouse = nullptr;
    if (g_capture == c) {
        g_capture = nullptr;
        // The system capture is released only if this window holds it; it may already have passed
        // to another window.
        if (handle_ && GetCapture() == handle_) ReleaseCapture();
    }
    c->parent_ = nullptr;
    if (c->Align() != TAlign::alNone) AlignControls();
}

TControl* TWinControl::ControlAtPos(POINT p, bool allowDisabled) const
{
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl* c = *it;
        // Children with a window receive their own mouse messages, so only those without one are
        // looked for here.
        if (c->windowed_ || !c->Visible() || (!allowDisabled && !c->Enabled())) continue;
        RECT r = c->BoundsRect();
        if (PtInRect(&r, p)) return c;
    }
    return nullptr;
}

void TWinControl::AlignControls()
{
    SIZE cs = ClientSize();
    if (lastClient_.cx >= 0) {
        // Anchored controls follow the change in size. If the width goes from 200 to 250, dx is
        // 50: a control anchored left and right grows by 50, one anchored only right moves by 50,
        // and one anchored only left stays.
        int dx = cs.cx - lastClient_.cx, dy = cs.cy - lastClient_.cy;
        if (dx || dy)
            for (TControl* c : controls_) {
                if (c->Align() != TAlign::alNone) continue;
                int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
                if (c->Anchors & akRight) (c->Anchors & akLeft) ? w += dx : l += dx;
                if (c->Anchors & akBottom) (c->Anchors & akTop) ? h += dy : t += dy;
                c->SetBounds(l, t, w, h);
            }
    }
    lastClient_ = cs;
    RECT rest{0, 0, cs.cx, cs.cy};
    // Each aligned control takes its strip from what the earlier ones left. In a 100 by 80 area, a
    // top control 20 high and a left control 30 wide leave the client control at 30, 20 with size
    // 70 by 60. Within one kind, the control added first lies nearest the edge.
    const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
    for (TAlign a : order)
        for (TControl* c : controls_) {
            if (c->Align() != a || !c->Visible()) continue;
            int w = rest.right - rest.left, h = rest.bottom - rest.top;
            switch (a) {
            case TAlign::alTop: c->SetBounds(rest.left, rest.top, w, c->height_); rest.top += c->height_; break;
            case TAlign::alBottom: rest.bottom -= c->height_; c->SetBounds(rest.left, rest.bottom, w, c->height_); break;
            case TAlign::alLeft: c->SetBounds(rest.left, rest.top, c->width_, h); rest.left += c->width_; break;
            case TAlign::alRight: rest.right -= c->width_; c->SetBounds(rest.right, rest.top, c->width_, h); break;
            default: c->SetBounds(rest.left, rest.top, w, h); break;
            }
        }
}

LRESULT TWinControl::Perform(UINT msg, WPARAM w, LPARAM l)
{
    // Goes straight to WindowProc without the system, so it works before a window exists;
    // DefaultHandler then answers 0.
    TMessage m{msg, w, l, 0};
    if (WindowProc) WindowProc(m);
    else WndProc(m);
    return m.Result;
}

bool TWinControl::CanFocus() const
{
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TWinControl::SetFocus()
{
    if (HWND h = Handle()) ::SetFocus(h);
}

bool TWinControl::Focused() const { return handle_ && GetFocus() == handle_; }

void TWinControl::KeyDown(WORD& key, TShiftState shift)
{
    // The key is passed by reference: a handler that sets it to 0 consumes it, and WndProc then
    // skips the default handling. KeyUp and KeyPress work the same way.
    if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(WORD& key, TShiftState shift)
{
    if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(wchar_t& key)
{
    if (OnKeyPress) OnKeyPress(this, key);
}

void TWinControl::DefaultHandler(TMessage& m)
{
    m.Result = handle_ ? DefWindowProcW(handle_, m.Msg, m.WParam, m.LParam) : 0;
}

// Works in three steps: update the hovered control, choose the target, then call its handlers in
// its own coordinates.
void TWinControl::RouteMouse(TMessage& m)
{
    POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    TShiftState shift = KeysToShiftState(GET_KEYSTATE_WPARAM(m.WParam));
    SIZE cs = ClientSize();
    if (handle_) {
        RECT cr;
        GetClientRect(handle_, &cr);
        cs = SIZE{cr.right, cr.bottom};
    }
    // While the mouse is captured, positions can lie outside the window and even be negative.
    const bool inside = p.x >= 0 && p.y >= 0 && p.x < cs.cx && p.y < cs.cy;
    if (m.Msg == WM_MOUSEMOVE) {
        TControl* hover = nullptr;
        if (inside) {
            hover = ControlAtPos(p);
            if (!hover) hover = this;
        }
        // When the pointer is outside, the hovered control is cleared only if it is one of ours;
        // another window's hover is left alone.
        if (hover != g_mouse && (hover || BelongsTo(g_mouse, this))) {
            TControl* old = g_mouse;
            // Changed before the handlers run, so code called from MouseLeave or MouseEnter
            // already sees the new control.
            g_mouse = hover;
            if (old) old->MouseLeave();
            if (hover) hover->MouseEnter();
        }
        if (inside && handle_) {
            // The system reports leaving once per request, so the request is renewed with each
            // move inside the window.
            TRACKMOUSEEVENT t{sizeof(t), TME_LEAVE, handle_, 0};
            TrackMouseEvent(&t);
        }
    }
    TControl* target = nullptr;
    // A captured control gets the message wherever the pointer is, which lets a drag go on outside
    // its bounds.
    if (g_capture && BelongsTo(g_capture, this)) target = g_capture;
    else if (inside) target = ControlAtPos(p);
    if (!target) target = this;
    // ControlAtPos has already passed over disabled children, so this stops messages for a
    // disabled captured control or for this control itself.
    if (!target->Enabled()) return;
    int x = p.x, y = p.y;
    if (target != this) {
        // For a child at 40, 10 the window point 45, 12 becomes 5, 2.
        x -= target->left_;
        y -= target->top_;
    }
    TMouseButton btn = TMouseButton::mbLeft;
    if (m.Msg == WM_RBUTTONDOWN || m.Msg == WM_RBUTTONUP || m.Msg == WM_RBUTTONDBLCLK) btn = TMouseButton::mbRight;
    if (m.Msg == WM_MBUTTONDOWN || m.Msg == WM_MBUTTONUP || m.Msg == WM_MBUTTONDBLCLK) btn = TMouseButton::mbMiddle;
    switch (m.Msg) {
    case WM_MOUSEMOVE:
        target->MouseMove(shift, x, y);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        // Capturing on the press makes sure the release also arrives here if the pointer has left
        // the control by then.
        if (target->ControlStyle & csCaptureMouse) {
            g_capture = target;
            if (handle_) SetCapture(handle_);
        }
        // Only a press on the window itself takes the focus; a child without a window cannot hold
        // it.
        if (target == this && TabStop && CanFocus() && !Focused()) SetFocus();
        target->MouseDown(btn, shift, x, y);
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        // The second press of a double click arrives as this message instead of a button-down, so
        // MouseDown is called here too, marked with ssDouble.
        target->MouseDown(btn, shift | ssDouble, x, y);
        if (btn == TMouseButton::mbLeft && (target->ControlStyle & csDoubleClicks)) target->DblClick();
        break;
    default: {  // button up
        // Capture ends before the handlers run, so a Click that opens another window does not
        // leave the mouse tied to this one.
        if (g_capture == target) {
            g_capture = nullptr;
            if (handle_ && GetCapture() == handle_) ReleaseCapture();
        }
        RECT cr = target->ClientRect();
        // Releasing outside the control cancels the click. Click comes before MouseUp, and the
        // target is used again afterwards, so a Click handler must not free it.
        if (btn == TMouseButton::mbLeft && (target->ControlStyle & csClickEvents) && PtInRect(&cr, POINT{x, y}))
            target->Click();
        target->MouseUp(btn, shift, x, y);
        break;
    }
    }
}

void TWinControl::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
        RouteMouse(m);
        m.Result = 0;
        return;
    case WM_MOUSELEAVE:
        if (BelongsTo(g_mouse, this)) {
            TControl* old = g_mouse;
            // Cleared before the call, so MouseLeave code no longer finds the control reported as
            // hovered.
            g_mouse = nullptr;
            old->MouseLeave();
        }
        return;
    case CM_MOUSEENTER:
        MouseEnter();
        return;
    case CM_MOUSELEAVE:
        MouseLeave();
        return;
    case WM_CAPTURECHANGED:
        // The message names the window that gains the capture. If that is this same window, the
        // captured control keeps it.
        if (BelongsTo(g_capture, this) && reinterpret_cast<HWND>(m.LParam) != handle_) g_capture = nullptr;
        return;
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so the
        // position is passed on as it is.
        POINT pos{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
        TShiftState s = KeysToShiftState(GET_KEYSTATE_WPARAM(m.WParam));
        int delta = GET_WHEEL_DELTA_WPARAM(m.WParam);
        // The wheel is offered to this control first and then to each parent in turn until one
        // reports it handled.
        for (TWinControl* c = this; c; c = c->parent_)
            if (c->DoMouseWheel(s, delta, pos)) break;
        m.Result = 0;
        return;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        // A dialog's own keys come before the control's (the message loop gives them to the
        // dialog first; this serves a key that reached the window by another loop).
        if (m.Msg == WM_KEYDOWN && handle_)
            if (auto* form = dynamic_cast<TCustomForm*>(FindControl(GetAncestor(handle_, GA_ROOT))))
                if (form->DialogKey(static_cast<WORD>(m.WParam), KeyboardShiftState())) {
                    m.Result = 0;
                    return;
                }
        WORD key = static_cast<WORD>(m.WParam);
        KeyDown(key, KeyboardShiftState());
        if (key == 0) m.Result = 0;
        else DefaultHandler(m);
        return;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        WORD key = static_cast<WORD>(m.WParam);
        KeyUp(key, KeyboardShiftState());
        if (key == 0) m.Result = 0;
        else DefaultHandler(m);
        return;
    }
    case WM_CHAR: {
        wchar_t key = static_cast<wchar_t>(m.WParam);
        KeyPress(key);
        if (key == 0) m.Result = 0;
        else DefaultHandler(m);
        return;
    }
    case WM_GETDLGCODE:
        m.Result = DlgCode();
        return;
    case WM_SETFOCUS:
        DoEnter();
        DefaultHandler(m);
        return;
    case WM_KILLFOCUS:
        DoExit();
        DefaultHandler(m);
        return;
    case WM_ERASEBKGND:
        // Reports the background as erased without drawing, which avoids flicker; PaintWindow
        // therefore has to cover the whole area.
        m.Result = 1;
        return;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as valid; without it the system would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(handle_, &ps);
        PaintWindow(dc);
        EndPaint(handle_, &ps);
        m.Result = 0;
        return;
    }
    case WM_SETCURSOR:
        // Borders and child windows are left to the default handling.
        if (LOWORD(m.LParam) == HTCLIENT && reinterpret_cast<HWND>(m.WParam) == handle_) {
            TCursor c = Screen().Cursor;
            // The screen-wide cursor wins, then the hovered control's, or this window's own if
            // none of its controls is hovered. If that is crDefault too, the default handling
            // picks the window class's arrow.
            if (c == crDefault) c = BelongsTo(g_mouse, this) ? g_mouse->Cursor : Cursor;
            if (c != crDefault) {
                SetCursor(CursorHandle(c));
                m.Result = TRUE;
                return;
            }
        }
        DefaultHandler(m);
        return;
    default:
        DefaultHandler(m);
        return;
    }
}

}  // namespace classlib
