// The three bases of the Kelm controls and the drawing contract with the root: every control
// paints into the root's back buffer at its own rectangle when the root asks it to, and asks for
// a redraw through its Redraw; the root then presents only the changed rectangle.
#pragma once
#include <memory>
#include "Controls/Kelm/KelmType.h"
#include "classlib/Controls.h"
#include "classlib/Forms.h"

namespace kelm {

using classlib::TColor;
using classlib::TComponent;
using classlib::TFont;
using classlib::TControl;
using classlib::TMouseButton;
using classlib::TNotifyEvent;
using classlib::TShiftState;
using classlib::TWinControl;

class TKelmParentControl;

// State that every Kelm base carries: the snapshot of what lies beneath it, the root, and the
// Kelm container it was last parented to.
class TKelmLinked {
public:
    virtual ~TKelmLinked() = default;
    std::unique_ptr<TBitmap32> Background;
    // Set once the control went without a snapshot because it keeps none (see KeepsNoSnapshot): its
    // parent draws what lies beneath it again, also after it stopped covering its rectangle.
    bool SnapshotDropped = false;
    TKelmParentControl* Root = nullptr;
    TWinControl* KelmParent = nullptr;
    // Stores the root; a snapshot taken from another root's buffer is dropped with the old root.
    virtual void SetRoot(TKelmParentControl* newRoot)
    {
        if (newRoot != Root) Background.reset();
        Root = newRoot;
    }
    virtual void RefreshBackground() = 0;
    bool HasBackground() const { return Background && !Background->Empty(); }
};

TKelmLinked* KelmLink(TControl* c);
// True unless the control is being designed, loaded or read.
bool CanRedrawControl(const TComponent* c);
// The control's rectangle in root coordinates.
RECT GetRootRectOf(const TControl* c);
// (Re)takes the control's snapshot of the root's back buffer; a control that keeps none lets go
// of any it had.
void UpdateBackgroundOf(TControl* c, bool force);
// True for a container that covers its rectangle (below the root), and for a page lying on one:
// neither keeps a snapshot of what lies beneath it.
bool KeepsNoSnapshot(const TControl* c);
// True when the control's Kelm parent is a container below the root that covers its rectangle.
bool ParentCoversBeneath(const TControl* c);

bool IsWindows10();
bool IsControlShowing(const TControl* c);

class TKelmParentControl : public classlib::TCustomControl, public TKelmLinked {
public:
    explicit TKelmParentControl(TComponent* owner);
    ~TKelmParentControl() override;

    int Alpha() const { return alpha_; }
    virtual void SetAlpha(int value);
    bool IsRoot = false;
    bool OwnerStyle() const { return ownerStyle_; }
    void SetOwnerStyle(bool v);
    bool MouseInControl = false;
    bool MousePressed = false;
    bool SupportMouseOverDown = true;
    std::unique_ptr<TBitmap32> BackBuffer;  // the root's only
    bool Hosted = false;
    TNotifyEvent Onclick;

    void RefreshBackground() override { UpdateBackground(false); }
    virtual void RebuildSurface() {}
    virtual void RootAlphaChanged() {}
    virtual void PresentAll() {}
    virtual void PresentRect(TControl* /*control*/, const RECT& /*rect*/) {}
    virtual void LockPresent() {}
    virtual void UnlockPresent() {}
    virtual void DrawTopLayer(TControl* /*control*/, const RECT& /*rect*/) {}
    virtual void Draw(TBitmap32& /*buffer*/) {}
    // True when Draw itself puts the control over its background snapshot (what restoring the
    // snapshot first would give), so the root need not restore it before a redraw.
    virtual bool DrawsOverOwnBackground() const { return false; }
    // True when Draw paints every pixel of the control's rectangle opaquely, whatever lay beneath
    // it. Such a control keeps no snapshot (nor does a page lying on it): what lies beneath them is
    // drawn again by their parent when it is needed.
    virtual bool CoversOwnRect() const { return false; }
    virtual void DrawMouseState(TBitmap32& /*buffer*/) {}
    virtual void ChildChanged(TControl* /*control*/) {}
    virtual void ChildMouseStateChanged(TControl* /*control*/) {}

    bool CanRedraw() const { return CanRedrawControl(this); }
    void Redraw();
    void SetParent(TWinControl* newParent) override;
    void SetRoot(TKelmParentControl* newRoot) override;
    RECT GetRootRect() const { return GetRootRectOf(this); }
    void UpdateBackground(bool force) { UpdateBackgroundOf(this, force); }

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseLeave() override;
    // Gaining or losing the keyboard focus redraws the control (its focus mark comes or goes).
    void WndProc(classlib::TMessage& m) override;
    // True when the control shows its own focus (an edit's frame and caret); the root draws the
    // focus mark of every other control of a dialog.
    virtual bool MarksOwnFocus() const { return false; }

protected:
    void EnabledChanged() override;
    void NotifyMouseState();

private:
    int alpha_ = 255;
    bool ownerStyle_ = false;
};

class TKelmGraphicControl : public classlib::TGraphicControl, public TKelmLinked {
public:
    explicit TKelmGraphicControl(TComponent* owner);

    bool MouseInControl = false;
    bool MousePressed = false;
    bool SupportMouseOverDown = true;
    bool EraseWhenHidden = true;
    bool OwnerStyle() const { return ownerStyle_; }
    void SetOwnerStyle(bool v);
    TNotifyEvent Onclick;

    void RefreshBackground() override { UpdateBackground(false); }
    virtual void Draw(TBitmap32& /*buffer*/) {}
    virtual void DrawMouseState(TBitmap32& /*buffer*/) {}

    bool CanRedraw() const { return CanRedrawControl(this); }
    void Redraw();
    void SetParent(TWinControl* newParent) override;
    RECT GetRootRect() const { return GetRootRectOf(this); }
    void UpdateBackground(bool force) { UpdateBackgroundOf(this, force); }

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void KeyFocusChanged() override { Redraw(); }

protected:
    void VisibleChanged() override;
    void EnabledChanged() override;
    void NotifyMouseState();

private:
    bool ownerStyle_ = false;
};

// The dotted mark of the control with the keyboard focus, drawn just inside R into Buffer.
void DrawKeyFocusMark(TBitmap32& buffer, const RECT& r);

// A borderless form embedded as a child page in a Kelm container.
class TKelmFrameControl : public classlib::TCustomForm, public TKelmLinked {
public:
    explicit TKelmFrameControl(TComponent* owner);

    int Alpha() const { return alpha_; }
    void SetAlpha(int value);
    void RefreshBackground() override { UpdateBackground(false); }
    virtual void AlphaChanged() {}

    bool CanRedraw() const { return CanRedrawControl(this); }
    void Redraw();
    void SetParent(TWinControl* newParent) override;
    // Stores the root and passes it on to every Kelm control on the page, so a page moved to
    // another container (or window) takes its controls along.
    void SetRoot(TKelmParentControl* newRoot) override;
    RECT GetRootRect() const { return GetRootRectOf(this); }
    void UpdateBackground(bool force) { UpdateBackgroundOf(this, force); }

protected:
    DWORD WindowStyle() const override;
    HWND ParentWindow() const override;
    void VisibleChanged() override;

private:
    int alpha_ = 255;
};

}  // namespace kelm
