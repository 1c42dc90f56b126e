// The two bases of every windowless Vusk control. TCustomGraphicControl adds overridable hooks
// (redraw, bounds re-application, mouse enter and leave, font, text and visibility notices);
// TVuskGraphicControl adds flicker-free painting: each paint is composed in an off-screen buffer and
// copied in one go, and a transparent control shows a cached picture of its parent's background.
//
// Painting model: a windowed Vusk container (form frame, panel, alpha panel) paints into one back
// buffer: first its own picture (IVuskPaintHost), then its windowless children, each copying its
// paint buffer to its place; the back buffer then goes to the window in one copy. A windowless Vusk
// control placed on any other windowed control gets the same service through a small hook on that
// control's window procedure.
#pragma once
#include <windows.h>
#include <string>
#include "Controls/Vusk/VuskType.h"
#include "classlib/Controls.h"

namespace vusk {

using classlib::TComponent;
using classlib::TControl;
using classlib::TGraphicControl;
using classlib::TNotifyEvent;
using classlib::TObject;
using classlib::TWinControl;

// A windowed control that paints its own picture (without children) into Target with its client
// origin at Origin. Transparent children capture their background through it.
class IVuskPaintHost {
public:
    virtual ~IVuskPaintHost() = default;
    virtual void PaintHostBackground(TBitmap32& target, POINT origin) = 0;
};

class TCustomGraphicControl : public TGraphicControl {
public:
    explicit TCustomGraphicControl(TComponent* owner);

    std::wstring Version = L"1.00";     // stored in forms only
    bool NeedSupportFocuse = true;      // stored in forms only
    TNotifyEvent OnFontChanged, OnTextChanged, OnVisibleChanged;

    bool AutoSize() const { return autoSize_; }
    virtual void SetAutoSize(bool v) { autoSize_ = v; }

    // Repaints at once unless loading.
    virtual void Redraw();
    virtual void ApplyAutoSizeAndRedraw();
    virtual void ApplyBoundsAndRedraw();
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();
    virtual void DoFontChanged();
    virtual void DoTextChanged();
    virtual void DoVisibleChanged();

    void MouseEnter() override { DoMouseEnter(); }
    void MouseLeave() override { DoMouseLeave(); }

protected:
    void FontChanged() override { DoFontChanged(); }
    void VisibleChanged() override { DoVisibleChanged(); }
    bool autoSize_ = false;
};

class TVuskGraphicControl : public TCustomGraphicControl {
public:
    explicit TVuskGraphicControl(TComponent* owner);

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool BackgroundDirty = true;

    // Fills the paint buffer from the background cache (captured first when dirty) or with Color.
    virtual void PrepareBuffer();
    classlib::TCanvas& GetBufferCanvas() { return buffer_.Canvas(); }
    TBitmap32& Buffer() { return buffer_; }
    const TBitmap32& BackgroundCache() const { return cache_; }
    // Captures the parent's background again (transparent controls only) and repaints.
    void RefreshBackground();

    // The paint entry: sizes the buffer, paints, and copies the buffer into Target at At. Nothing
    // for a control 1 pixel wide or high or less.
    void PaintTo(TBitmap32& target, POINT at);

    void Redraw() override;
    void SetParent(TWinControl* parent) override;
    // In a dialog that is worked from the keyboard the control with the focus wears the dotted mark.
    void KeyFocusChanged() override { Redraw(); }

    int PaintCount = 0;      // paints that reached the target (diagnostics and tests)
    int CaptureCount = 0;    // background captures

protected:
    // Descendants: PrepareBuffer, draw into Buffer(), then call this, which copies the buffer out.
    virtual void Paint();
    void DoVisibleChanged() override;
    void CaptureBackground();
    bool Designing() const { return IsDesigning(); }

    TBitmap32 buffer_;
    TBitmap32 cache_;

private:
    bool transparent_ = false;
    TBitmap32* target_ = nullptr;
    POINT at_{0, 0};
};

// Paints the visible windowless Vusk children of Parent into Target (Parent's client origin at Origin).
void PaintGraphicChildren(TWinControl* parent, TBitmap32& target, POINT origin);
// Renders a windowed control: its own picture (or its Color), its windowless Vusk children and,
// recursively, its visible windowed children, into Out at its client size.
void RenderControl(TWinControl* control, TBitmap32& out);
// The double-buffered window paint of the Vusk containers.
void PaintWindowBuffered(TWinControl* control, HDC dc);

}  // namespace vusk
