// Controls: windowless controls and windowed controls (real child windows that paint nothing
// themselves), with parent, bounds, alignment, anchors, visibility, enabling, hint, font and colour
// inherited from the parent, mouse handling with capture, enter and leave, wheel, focus and keys,
// and a window procedure that can be swapped.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "classlib/Components.h"
#include "classlib/Graphics.h"

namespace classlib {

class TWinControl;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;
enum TControlStyleFlag : unsigned {
    csAcceptsControls = 1, csCaptureMouse = 2, csClickEvents = 4, csDoubleClicks = 8, csReplicatable = 16,
    csOpaque = 32
};

// Cursors, as the class library numbers them.
using TCursor = int;
inline constexpr TCursor crDefault = 0, crArrow = -2, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                         crSizeNWSE = -8, crSizeWE = -9, crHourGlass = -11, crNo = -12, crHandPoint = -21,
                         crSizeAll = -22;
HCURSOR CursorHandle(TCursor c);

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// Notifications of the class library that travel as messages to controls.
inline constexpr UINT CM_BASE = 0xB000;
inline constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
inline constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
inline constexpr UINT CM_RECREATEWND = CM_BASE + 51;

using TNotifyEvent = std::function<void(TObject* sender)>;
using TMouseEvent = std::function<void(TObject* sender, TMouseButton, TShiftState, int x, int y)>;
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState, int x, int y)>;
using TMouseWheelEvent = std::function<void(TObject* sender, TShiftState, int delta, POINT pos, bool& handled)>;
using TKeyEvent = std::function<void(TObject* sender, WORD& key, TShiftState)>;
using TKeyPressEvent = std::function<void(TObject* sender, wchar_t& key)>;

TShiftState KeysToShiftState(WPARAM keys);
TShiftState KeyboardShiftState();

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    RECT BoundsRect() const { return RECT{left_, top_, left_ + width_, top_ + height_}; }
    virtual RECT ClientRect() const { return RECT{0, 0, width_, height_}; }
    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);
    unsigned Anchors = akLeft | akTop;

    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);

    std::wstring Hint;
    bool ShowHint = false;
    TCursor Cursor = crDefault;
    unsigned ControlStyle = csCaptureMouse | csClickEvents | csDoubleClicks;

    const TFont& Font() const { return font_; }
    TFont& Font() { return font_; }
    void SetFont(const TFont& f) { font_ = f; }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);

    TNotifyEvent OnClick, OnDblClick, OnMouseEnter, OnMouseLeave, OnResize;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TMouseWheelEvent OnMouseWheel;

    POINT ClientToScreen(POINT p) const;
    POINT ScreenToClient(POINT p) const;
    // The windowed control that hosts this control's pixels, and the offset of this control in it.
    TWinControl* HostWindowControl(POINT* offset = nullptr);
    virtual void Invalidate();
    bool MouseCapture() const;
    void SetMouseCapture(bool on);
    bool IsWindowed() const { return windowed_; }

    // Mouse and state entry points; the windows route their messages here.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    virtual void Click();
    virtual void DblClick();
    virtual bool DoMouseWheel(TShiftState shift, int delta, POINT pos);

    // Keyboard focus in a dialog: whether Tab stops at the control now, what Enter or Space does
    // to it (a press and release, as a click), and the note that it gained or lost the focus.
    virtual bool TakesKeyFocus() const { return false; }
    virtual void KeyActivate() { Click(); }
    virtual void KeyFocusChanged() {}
    // True while the control and every parent are visible and enabled.
    bool ShowingAndEnabled() const;

protected:
    virtual void VisibleChanged() {}
    virtual void EnabledChanged() {}
    virtual void FontChanged() {}
    virtual void ColorChanged() {}
    virtual void Resize() { if (OnResize) OnResize(this); }
    void InheritFromParent();
    bool windowed_ = false;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

private:
    friend class TWinControl;
    void ParentFontChanged();
    void ParentColorChanged();
    TAlign align_ = TAlign::alNone;
    bool visible_ = true;
    bool enabled_ = true;
    TFont font_;
    bool parentFont_ = true;
    bool inheriting_ = false;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
};

// A windowless control.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner) : TControl(owner) {}
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    void HandleNeeded() { Handle(); }
    void RecreateWnd();

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int i) const { return controls_[static_cast<size_t>(i)]; }
    // Topmost visible windowless child under the point (client coordinates), or null.
    TControl* ControlAtPos(POINT p, bool allowDisabled = false) const;
    void AlignControls();
    // Frees the child controls, last first. A control whose children call back into it (virtually,
    // or through members of its own class) calls this at the start of its destructor: the base
    // destructor frees them only after the derived part is gone, and a child may still take
    // messages while it goes (a destructor that waits for workers pumps them).
    void DestroyControls();
    // Client size: the window's client area when it exists, else the bounds.
    virtual SIZE ClientSize() const;

    // The window procedure in use; replace it to subclass, keep the old one to pass messages on.
    std::function<void(TMessage&)> WindowProc;
    virtual void WndProc(TMessage& m);
    virtual void DefaultHandler(TMessage& m);
    LRESULT Perform(UINT msg, WPARAM w, LPARAM l);

    bool TabStop = false;
    bool TakesKeyFocus() const override { return TabStop && CanFocus(); }
    virtual bool CanFocus() const;
    void SetFocus();
    bool Focused() const;
    TKeyEvent OnKeyDown, OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter, OnExit;

    void SetBounds(int left, int top, int width, int height) override;

protected:
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(wchar_t& key);
    virtual UINT DlgCode() const { return 0; }
    virtual void DoEnter() { if (OnEnter) OnEnter(this); }
    virtual void DoExit() { if (OnExit) OnExit(this); }
    // Painting of the window itself; nothing in the base.
    virtual void PaintWindow(HDC) {}

    virtual std::wstring WindowClassName() const { return L"CorvaneWinControl"; }
    virtual DWORD WindowStyle() const;
    virtual DWORD WindowExStyle() const { return 0; }
    virtual HWND ParentWindow() const;
    virtual void CreateWnd();
    virtual void DestroyWnd();
    virtual void CreateChildHandles();
    void VisibleChanged() override;
    void EnabledChanged() override;
    // Moves the window to the control's bounds (top-level windows override).
    virtual void UpdateWindowBounds();
    void SetBoundsFromWindow(int left, int top, int width, int height);
    SIZE lastClient_{0, 0};

private:
    friend class TControl;
    friend LRESULT CALLBACK ControlWindowProc(HWND, UINT, WPARAM, LPARAM);
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    void RouteMouse(TMessage& m);
    HWND handle_ = nullptr;
    std::vector<TControl*> controls_;
};

// A windowed control that may draw on its own canvas (the Kelm controls draw nothing this way).
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* owner) : TWinControl(owner) {}
};

// The control that a window of ours belongs to; null for any other window.
TWinControl* FindControl(HWND window);

// The control the mouse is over (enter and leave are tracked for it) and the capturing control.
TControl* MouseControl();
TControl* CaptureControl();

// Screen-wide cursor: anything but crDefault overrides every control's cursor.
struct TScreen {
    TCursor Cursor = crDefault;
};
TScreen& Screen();

}  // namespace classlib
