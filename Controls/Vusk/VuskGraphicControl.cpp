/*
 * Composes windowless controls off screen and copies them into the back buffer of the window that
 * holds them. A window paint runs through PaintWindowBuffered, PaintGraphicChildren and PaintTo to
 * Paint, which moves the finished pixels. Transparent controls keep a picture of their parent in
 * cache_, and BackgroundDirty decides whether PrepareBuffer takes it afresh. Redraw clears that
 * flag for a control's own changes and Paint sets it again, so the two must stay in step.
 * RenderControl walks the same tree into a bitmap, windowed children included.
 */
#include "Controls/Vusk/VuskGraphicControl.h"
#include <algorithm>
#include <set>

#include "Controls/Kelm/KelmCore.h"
#include "classlib/Forms.h"

namespace vusk {

using classlib::TMessage;

namespace {

void FillColor(TBitmap32& target, POINT origin, SIZE size, classlib::TColor color)
{
    target.FillRectS(RECT{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy}, classlib::Color32(color));
}

// Windowed controls that are not Vusk containers but hold windowless Vusk children get their
// window procedure wrapped once so that those children appear. The keeper forgets a control when
// it is freed.
class TPaintHookKeeper : public TComponent {
public:
    TPaintHookKeeper() : TComponent(nullptr) {}
    void Hook(TWinControl* w)
    {
        // A second hook would wrap the wrapper, so setting the same parent again, or placing
        // several Vusk children on it, must leave the procedure alone.
        if (hooked_.count(w)) return;
        hooked_.insert(w);
        FreeNotification(w);
        auto previous = w->WindowProc;
        w->WindowProc = [w, previous](TMessage& m) {
            // WM_PAINT is answered entirely here and never reaches the previous procedure; the
            // control's colour and its Vusk children become the whole picture. BeginPaint also
            // validates the update region, without which Windows would keep sending WM_PAINT.
            if (m.Msg == WM_PAINT && w->HandleAllocated()) {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(w->Handle(), &ps);
                PaintWindowBuffered(w, dc);
                EndPaint(w->Handle(), &ps);
                m.Result = 0;
                return;
            }
            previous(m);
        };
    }
    void Notification(TComponent* c, classlib::TOperation op) override
    {
        // If the entry stayed, a later control allocated at the same address would be taken for
        // one already hooked.
        if (op == classlib::TOperation::opRemove) hooked_.erase(static_cast<TWinControl*>(c));
    }
private:
    std::set<TWinControl*> hooked_;
};

TPaintHookKeeper& Keeper()
{
    static auto* k = new TPaintHookKeeper();  // lives as long as the program
    return *k;
}

}  // namespace

// ---- TCustomGraphicControl ----

TCustomGraphicControl::TCustomGraphicControl(TComponent* owner) : TGraphicControl(owner) {}

void TCustomGraphicControl::Redraw()
{
    if (IsLoading()) return;
    Invalidate();
    POINT off;
    TWinControl* host = HostWindowControl(&off);
    // UpdateWindow has the pending paint handled now instead of when the message queue runs empty.
    if (host && host->HandleAllocated()) UpdateWindow(host->Handle());
}

void TCustomGraphicControl::ApplyAutoSizeAndRedraw()
{
    // A client-aligned control gets its size from its parent, so it is only repainted.
    if (autoSize_ && Align() != classlib::TAlign::alClient) {
        RECT before = BoundsRect();
        if (!IsLoading()) SetBounds(Left(), Top(), Width(), Height());
        RECT after = BoundsRect();
        // Setting the current bounds again gives SetBounds the chance to arrive at another size;
        // the explicit repaint is made only when the bounds came out the same.
        if (EqualRect(&before, &after)) Redraw();
        return;
    }
    Redraw();
}

void TCustomGraphicControl::ApplyBoundsAndRedraw()
{
    if (IsLoading()) return;
    RECT before = BoundsRect();
    SetBounds(Left(), Top(), Width(), Height());
    RECT after = BoundsRect();
    if (EqualRect(&before, &after)) Redraw();
}

void TCustomGraphicControl::DoMouseEnter()
{
    if (OnMouseEnter) OnMouseEnter(this);
}

void TCustomGraphicControl::DoMouseLeave()
{
    if (OnMouseLeave) OnMouseLeave(this);
}

void TCustomGraphicControl::DoFontChanged()
{
    if (OnFontChanged) OnFontChanged(this);
}

void TCustomGraphicControl::DoTextChanged()
{
    if (OnTextChanged) OnTextChanged(this);
}

void TCustomGraphicControl::DoVisibleChanged()
{
    Invalidate();
    if (OnVisibleChanged) OnVisibleChanged(this);
}

// ---- TVuskGraphicControl ----

TVuskGraphicControl::TVuskGraphicControl(TComponent* owner) : TCustomGraphicControl(owner)
{
    ControlStyle |= classlib::csOpaque;
}

void TVuskGraphicControl::SetTransparent(bool v)
{
    if (v == transparent_) return;
    transparent_ = v;
    // The opaque style has to follow the flag, as the constructor starts with both set to opaque.
    if (v) ControlStyle &= ~classlib::csOpaque;
    else ControlStyle |= classlib::csOpaque;
    if (Designing()) Invalidate();
    else Redraw();
}

void TVuskGraphicControl::SetParent(TWinControl* parent)
{
    TCustomGraphicControl::SetParent(parent);
    // The cached picture belongs to the former parent.
    BackgroundDirty = true;
    if (parent && !dynamic_cast<IVuskPaintHost*>(parent)) Keeper().Hook(parent);
}

void TVuskGraphicControl::CaptureBackground()
{
    ++CaptureCount;
    cache_.SetSize(Width(), Height());
    TWinControl* p = Parent();
    if (!p) return;
    // A parent that is no Vusk container shows its colour; a container paints its own picture,
    // without the sibling windowless controls.
    FillColor(cache_, POINT{0, 0}, SIZE{Width(), Height()}, p->Color());
    if (auto* host = dynamic_cast<IVuskPaintHost*>(p)) {
        cache_.SetClipRect(cache_.BoundsRect());
        // The negative origin shifts the host's picture so that the part under the control lands
        // at the cache's corner: for a control at 30, 12 the host paints from -30, -12, and its
        // pixel 30, 12 becomes cache pixel 0, 0.
        host->PaintHostBackground(cache_, POINT{-Left(), -Top()});
    }
}

void TVuskGraphicControl::PrepareBuffer()
{
    buffer_.SetSize(Width(), Height());
    if (transparent_) {
        // The size test catches a resize even when Redraw has just declared the cache current.
        if (BackgroundDirty || cache_.Width() != Width() || cache_.Height() != Height()) {
            CaptureBackground();
            BackgroundDirty = false;
        }
        buffer_.Assign(cache_);
        buffer_.DrawMode = classlib::TDrawMode::dmOpaque;
    } else {
        buffer_.Clear(classlib::Color32(Color()));
    }
}

void TVuskGraphicControl::RefreshBackground()
{
    if (!transparent_) return;
    BackgroundDirty = true;
    CaptureBackground();
    BackgroundDirty = false;
    // Calls the inherited Redraw because the cache was captured a moment ago and the flag is
    // already cleared.
    TCustomGraphicControl::Redraw();
}

void TVuskGraphicControl::Redraw()
{
    // The control itself changed, not what lies behind it, so the existing cache is reused and the
    // control counts as opaque for this one repaint. Paint takes both back.
    if (!Designing() && transparent_ && !cache_.Empty()) {
        BackgroundDirty = false;
        ControlStyle |= classlib::csOpaque;
    }
    TCustomGraphicControl::Redraw();
}

void TVuskGraphicControl::DoVisibleChanged()
{
    if (Visible()) Redraw();
    TCustomGraphicControl::DoVisibleChanged();
}

void TVuskGraphicControl::PaintTo(TBitmap32& target, POINT at)
{
    if (Width() <= 1 || Height() <= 1) return;
    buffer_.SetSize(Width(), Height());
    // The target is set only for the duration of this call; Paint does nothing when reached any
    // other way.
    target_ = &target;
    at_ = at;
    Paint();
    target_ = nullptr;
}

namespace {
// The form that holds C, when it is worked from the keyboard and C has its focus.
bool HoldsKeyFocus(TControl* c)
{
    // Walks up to the outermost parent. A form that itself sits in another parent is passed over,
    // as only the top one is asked for the focus.
    for (TWinControl* p = c->Parent(); p; p = p->Parent())
        if (auto* form = dynamic_cast<classlib::TCustomForm*>(p); form && !p->Parent())
            return form->KeyNavigation && form->KeyFocus() == c;
    return false;
}
}  // namespace

void TVuskGraphicControl::Paint()
{
    if (!target_) return;
    // GDI batches its drawing; it must have reached the buffer's memory before the rows are read
    // directly below.
    GdiFlush();
    if (HoldsKeyFocus(this)) kelm::DrawKeyFocusMark(buffer_, RECT{0, 0, buffer_.Width(), buffer_.Height()});
    // The buffer's own size: a paint may change the control's bounds (a label growing to its text).
    RECT dst{at_.x, at_.y, at_.x + buffer_.Width(), at_.y + buffer_.Height()}, clip = target_->ClipRect(), r;
    // Only the part inside the target's clip is copied. With the control at x 10 and a clip
    // starting at 25, r.left is 25 and each row is read from buffer column 15.
    if (IntersectRect(&r, &dst, &clip))
        for (int y = r.top; y < r.bottom; ++y)
            std::copy_n(buffer_.ScanLine(y - at_.y) + (r.left - at_.x), r.right - r.left, target_->ScanLine(y) + r.left);
    ++PaintCount;
    if (transparent_) {
        // The next paint caused by anything else captures the background again.
        BackgroundDirty = true;
        ControlStyle &= ~classlib::csOpaque;
    }
}

// ---- containers ----

void PaintGraphicChildren(TWinControl* parent, TBitmap32& target, POINT origin)
{
    // Children are painted in index order, so a later one covers an earlier one where they
    // overlap.
    for (int i = 0; i < parent->ControlCount(); ++i) {
        TControl* c = parent->Controls(i);
        if (c->IsWindowed() || !c->Visible()) continue;
        if (auto* g = dynamic_cast<TVuskGraphicControl*>(c)) g->PaintTo(target, POINT{origin.x + c->Left(), origin.y + c->Top()});
    }
}

namespace {
void RenderInto(TWinControl* c, TBitmap32& out, POINT origin)
{
    SIZE cs = c->ClientSize();
    RECT saved = out.ClipRect(), area{origin.x, origin.y, origin.x + cs.cx, origin.y + cs.cy}, clip;
    // A child wholly outside its parent's visible area is skipped with its entire subtree.
    if (!IntersectRect(&clip, &saved, &area)) return;
    out.SetClipRect(clip);
    if (auto* host = dynamic_cast<IVuskPaintHost*>(c)) host->PaintHostBackground(out, origin);
    else FillColor(out, origin, cs, c->Color());
    PaintGraphicChildren(c, out, origin);
    // Windowed children come after the windowless ones so that they lie on top, as real child
    // windows do on screen.
    for (int i = 0; i < c->ControlCount(); ++i) {
        TControl* ch = c->Controls(i);
        if (ch->IsWindowed() && ch->Visible())
            RenderInto(static_cast<TWinControl*>(ch), out, POINT{origin.x + ch->Left(), origin.y + ch->Top()});
    }
    // Siblings share the bitmap, so the caller's clip has to be back before the next one is
    // rendered.
    out.SetClipRect(saved);
}
}  // namespace

void RenderControl(TWinControl* control, TBitmap32& out)
{
    SIZE cs = control->ClientSize();
    out.SetSize(cs.cx, cs.cy);
    out.ResetClipRect();
    RenderInto(control, out, POINT{0, 0});
}

void PaintWindowBuffered(TWinControl* control, HDC dc)
{
    SIZE cs = control->ClientSize();
    if (cs.cx <= 0 || cs.cy <= 0) return;
    TBitmap32 back(cs.cx, cs.cy);
    if (auto* host = dynamic_cast<IVuskPaintHost*>(control)) host->PaintHostBackground(back, POINT{0, 0});
    else FillColor(back, POINT{0, 0}, cs, control->Color());
    PaintGraphicChildren(control, back, POINT{0, 0});
    // The window is touched once, with the finished picture, which is what prevents flicker.
    back.DrawTo(dc, 0, 0);
}

}  // namespace vusk
