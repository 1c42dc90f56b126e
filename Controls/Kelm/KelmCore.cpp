/*
 * Connects controls to the root whose back buffer they share. Parenting a control looks up the
 * root from its new parent, and containers and pages pass it down to their Kelm children, so a
 * subtree built before it has a root gets one later. From then on a change of state ends in a call
 * to the root, ChildChanged or ChildMouseStateChanged, and the root decides what to draw.
 * Snapshots go the other way: they are copied out of the root's buffer, at the rectangle found by
 * adding up parent offsets.
 */
#include "Controls/Kelm/KelmCore.h"
#include <algorithm>
#include <cstring>

namespace kelm {

// The cast goes sideways from the control branch to the TKelmLinked base, which needs a
// dynamic_cast; it gives null for a null pointer or a control without that base.
TKelmLinked* KelmLink(TControl* c) { return dynamic_cast<TKelmLinked*>(c); }

bool CanRedrawControl(const TComponent* c)
{
    return c && (c->ComponentState() & (classlib::csDesigning | classlib::csLoading | classlib::csReading)) == 0;
}

// Adds the offsets of the parents below the root. A control at (10, 5) sized 30 x 20, in a panel
// at (100, 50) on the root, gives {110, 55, 140, 75}.
RECT GetRootRectOf(const TControl* c)
{
    int dx = 0, dy = 0;
    for (TWinControl* p = c->Parent(); p; p = p->Parent()) {
        auto* kp = dynamic_cast<TKelmParentControl*>(p);
        // Stops before the root's own Left and Top are added, as the back buffer starts at the
        // root's corner.
        if (kp && kp->IsRoot) break;
        dx += p->Left();
        dy += p->Top();
    }
    return RECT{c->Left() + dx, c->Top() + dy, c->Left() + dx + c->Width(), c->Top() + dy + c->Height()};
}

bool ParentCoversBeneath(const TControl* c)
{
    auto* link = dynamic_cast<const TKelmLinked*>(c);
    auto* parent = link ? dynamic_cast<const TKelmParentControl*>(link->KelmParent) : nullptr;
    return parent && !parent->IsRoot && parent->CoversOwnRect();
}

// A container answers for itself, a page by what it lies on; graphic controls pass neither cast
// and so keep their snapshots.
bool KeepsNoSnapshot(const TControl* c)
{
    if (auto* p = dynamic_cast<const TKelmParentControl*>(c)) return !p->IsRoot && p->CoversOwnRect();
    return dynamic_cast<const TKelmFrameControl*>(c) && ParentCoversBeneath(c);
}

void UpdateBackgroundOf(TControl* c, bool force)
{
    TKelmLinked* link = KelmLink(c);
    // Without a root or a filled back buffer there is nothing to copy, and a snapshot already held
    // stays as it is.
    if (!link || !link->Root || !link->Root->BackBuffer || link->Root->BackBuffer->Empty()) return;
    if (KeepsNoSnapshot(c)) {
        link->Background.reset();
        link->SnapshotDropped = true;
        return;
    }
    const TBitmap32& buf = *link->Root->BackBuffer;
    RECT r = GetRootRectOf(c);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (link->Background) {
        // Without force, size alone decides: a snapshot of the right size is kept even if the
        // buffer has changed since. Pass force when what lies beneath was redrawn.
        if (!force && link->Background->Width() == w && link->Background->Height() == h) return;
        link->Background->SetSize(w, h);
        link->Background->Clear(0);
    } else {
        link->Background = std::make_unique<TBitmap32>(w, h);
        link->Background->DrawMode = classlib::TDrawMode::dmOpaque;
    }
    if (link->Background->Empty()) return;
    // The pixels of the buffer inside the rectangle, unchanged; outside the buffer stays 0.
    int x0 = std::max<int>(r.left, 0), x1 = std::min<int>(r.right, buf.Width());
    // Also keeps the byte count below from being worked out from a negative width. With r.left -5,
    // r.right 15 and a buffer 100 wide, x0 is 0 and x1 is 15, so 60 bytes per row go to column 5
    // onwards. Rows need no such test, since the loop then runs zero times.
    if (x1 <= x0) return;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, buf.Height()); ++y)
        std::memcpy(link->Background->ScanLine(y - r.top) + (x0 - r.left), buf.ScanLine(y) + x0,
                    static_cast<size_t>(x1 - x0) * 4);
}

// Asks ntdll directly because RtlGetVersion is not subject to the manifest-dependent answers of
// GetVersionEx. Windows 11 also reports major version 10 and so counts as true.
bool IsWindows10()
{
    using RtlGetVersionProc = LONG(WINAPI*)(OSVERSIONINFOW*);
    HMODULE nt = GetModuleHandleW(L"ntdll");
    if (!nt) return false;
    auto proc = reinterpret_cast<RtlGetVersionProc>(reinterpret_cast<void*>(GetProcAddress(nt, "RtlGetVersion")));
    if (!proc) return false;
    OSVERSIONINFOW v{};
    // The structure size has to be filled in before the call.
    v.dwOSVersionInfoSize = sizeof(v);
    return proc(&v) == 0 && v.dwMajorVersion == 10;
}

// Needs a parent, so a top-level form without one counts as not showing, and one hidden ancestor
// is enough for false.
bool IsControlShowing(const TControl* c)
{
    if (!c || !c->Parent() || !c->Visible()) return false;
    for (const TWinControl* p = c->Parent(); p; p = p->Parent())
        if (!p->Visible()) return false;
    return true;
}

namespace {
// Gives every Kelm child of a container (windowed control or page) the container's root; windowed
// children and pages pass it further down.
void PushRoot(TWinControl* container, TKelmParentControl* root)
{
    // A child that already has this root is skipped along with everything below it, so the root of
    // a container and those of its children must be changed together, through SetRoot.
    for (int i = 0; i < container->ControlCount(); ++i)
        if (auto* link = KelmLink(container->Controls(i)))
            if (link->Root != root) link->SetRoot(root);
}

// Steps 2 to 4 of finding the root: true when the parent is a Kelm container.
bool TakeRootFrom(TKelmLinked& self, TWinControl* parent)
{
    // A null parent fails both casts: the result is false, and KelmParent and Root stay unchanged.
    if (auto* kp = dynamic_cast<TKelmParentControl*>(parent)) {
        self.KelmParent = parent;
        // The parent may have no root yet. Null is stored then, and PushRoot brings the real one
        // once the parent gets it.
        self.SetRoot(kp->IsRoot ? kp : kp->Root);
        return true;
    }
    if (auto* page = dynamic_cast<TKelmFrameControl*>(parent)) {
        self.KelmParent = parent;
        self.SetRoot(page->Root);
        return true;
    }
    return false;
}
}  // namespace

// ---- TKelmParentControl ----

TKelmParentControl::TKelmParentControl(TComponent* owner) : TCustomControl(owner)
{
    // Capturing the mouse means that moves and releases outside the control still arrive here,
    // hence the bounds tests in MouseUp and MouseMove.
    ControlStyle |= classlib::csAcceptsControls | classlib::csCaptureMouse | classlib::csClickEvents |
                    classlib::csDoubleClicks;
}

TKelmParentControl::~TKelmParentControl()
{
    // The children call back into their parent and root: they go while this part still stands.
    DestroyControls();
}

void TKelmParentControl::SetAlpha(int value)
{
    if (value == alpha_) return;
    alpha_ = value;
    if (IsRoot) {
        RootAlphaChanged();
        return;
    }
    // The surface is rebuilt before the root is told, so that the redraw finds it with the new
    // alpha.
    RebuildSurface();
    if (Root) Root->ChildChanged(this);
}

void TKelmParentControl::SetOwnerStyle(bool v)
{
    if (v == ownerStyle_) return;
    ownerStyle_ = v;
    if (!IsRoot && Root) Root->ChildChanged(this);
}

void TKelmParentControl::Redraw()
{
    if (CanRedraw() && Root) Root->ChildChanged(this);
}

// The base class handles the message first. GA_ROOT then climbs past embedded pages to the
// top-level window, whose KeyNavigation decides whether a focus change is worth a redraw.
void TKelmParentControl::WndProc(classlib::TMessage& m)
{
    TCustomControl::WndProc(m);
    if ((m.Msg == WM_SETFOCUS || m.Msg == WM_KILLFOCUS) && !IsRoot && HandleAllocated()) {
        // Only a dialog marks the control with the focus; elsewhere nothing changes to draw.
        auto* form = dynamic_cast<classlib::TCustomForm*>(classlib::FindControl(GetAncestor(Handle(), GA_ROOT)));
        if (form && form->KeyNavigation) Redraw();
    }
}

// The corners in m are inclusive, hence 3 off the right and bottom but 2 on the left and top. For
// {0, 0, 10, 10} the mark runs from 2 to 7 both ways. The counter i goes on round the corners,
// giving 6 + 5 + 5 + 4 = 20 dots; the total is even for any size, so the last dot differs from the
// first.
void DrawKeyFocusMark(TBitmap32& buffer, const RECT& r)
{
    // Dark and light dots by turns, so the mark shows on any face.
    const RECT m{r.left + 2, r.top + 2, r.right - 3, r.bottom - 3};
    if (m.right <= m.left || m.bottom <= m.top) return;
    auto dot = [&](int x, int y, int i) { buffer.SetPixelS(x, y, (i & 1) ? 0xFFFFFFFF : 0xFF202020); };
    int i = 0;
    for (int x = m.left; x <= m.right; ++x, ++i) dot(x, m.top, i);
    for (int y = m.top + 1; y <= m.bottom; ++y, ++i) dot(m.right, y, i);
    for (int x = m.right - 1; x >= m.left; --x, ++i) dot(x, m.bottom, i);
    for (int y = m.bottom - 1; y > m.top; --y, ++i) dot(m.left, y, i);
}

void TKelmParentControl::SetParent(TWinControl* newParent)
{
    TCustomControl::SetParent(newParent);
    if (IsRoot) return;
    TakeRootFrom(*this, newParent);
    // With a Kelm parent, SetRoot has already passed the root down and this finds nothing to do;
    // otherwise the children get the root held so far.
    PushRoot(this, Root);
}

void TKelmParentControl::SetRoot(TKelmParentControl* newRoot)
{
    TKelmLinked::SetRoot(newRoot);
    PushRoot(this, newRoot);
}

void TKelmParentControl::NotifyMouseState()
{
    if (Root) Root->ChildMouseStateChanged(this);
}

void TKelmParentControl::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TCustomControl::MouseDown(b, s, x, y);
    if (b == TMouseButton::mbLeft) {
        MousePressed = true;
        NotifyMouseState();
    }
}

void TKelmParentControl::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TCustomControl::MouseUp(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    // Releasing outside cancels the click. The handler runs while MousePressed is still true, and
    // members are used after it, so it must not destroy the control.
    if (Onclick && x >= 0 && y >= 0 && x < Width() && y < Height()) Onclick(this);
    MousePressed = false;
    NotifyMouseState();
}

void TKelmParentControl::MouseMove(TShiftState s, int x, int y)
{
    TCustomControl::MouseMove(s, x, y);
    // A captured control also sees moves outside itself: those do not count as being over it.
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    if (inside != MouseInControl) {
        MouseInControl = inside;
        NotifyMouseState();
    }
}

void TKelmParentControl::MouseLeave()
{
    TCustomControl::MouseLeave();
    // MousePressed is left alone: the release ends the press, not the pointer leaving.
    if (MouseInControl) {
        MouseInControl = false;
        NotifyMouseState();
    }
}

void TKelmParentControl::EnabledChanged()
{
    TCustomControl::EnabledChanged();
    if (Root && CanRedraw()) Root->ChildChanged(this);
}

// ---- TKelmGraphicControl ----

TKelmGraphicControl::TKelmGraphicControl(TComponent* owner) : TGraphicControl(owner) {}

void TKelmGraphicControl::SetOwnerStyle(bool v)
{
    if (v == ownerStyle_) return;
    ownerStyle_ = v;
    if (Root) Root->ChildChanged(this);
}

void TKelmGraphicControl::Redraw()
{
    if (CanRedraw() && Root) Root->ChildChanged(this);
}

void TKelmGraphicControl::SetParent(TWinControl* newParent)
{
    TGraphicControl::SetParent(newParent);
    // Nothing is pushed further down, as a graphic control is no container.
    TakeRootFrom(*this, newParent);
}

void TKelmGraphicControl::NotifyMouseState()
{
    if (Root) Root->ChildMouseStateChanged(this);
}

void TKelmGraphicControl::MouseDown(TMouseButton b, TShiftState s, int x, int y)
{
    TGraphicControl::MouseDown(b, s, x, y);
    if (b == TMouseButton::mbLeft) {
        MousePressed = true;
        NotifyMouseState();
    }
}

void TKelmGraphicControl::MouseUp(TMouseButton b, TShiftState s, int x, int y)
{
    TGraphicControl::MouseUp(b, s, x, y);
    if (b != TMouseButton::mbLeft) return;
    MousePressed = false;
    NotifyMouseState();
    // Unlike in TKelmParentControl, the click comes last, after the pressed state was cleared and
    // reported.
    if (Onclick && x >= 0 && y >= 0 && x < Width() && y < Height()) Onclick(this);
}

void TKelmGraphicControl::MouseMove(TShiftState s, int x, int y)
{
    TGraphicControl::MouseMove(s, x, y);
    // A captured control also sees moves outside itself: those do not count as being over it.
    const bool inside = x >= 0 && y >= 0 && x < Width() && y < Height();
    if (inside != MouseInControl) {
        MouseInControl = inside;
        NotifyMouseState();
    }
}

void TKelmGraphicControl::MouseEnter()
{
    TGraphicControl::MouseEnter();
    // Puts back a cursor that was set on the root, and assigns it just when it differs.
    if (Root && Root->Cursor != classlib::crDefault) Root->Cursor = classlib::crDefault;
}

void TKelmGraphicControl::MouseLeave()
{
    TGraphicControl::MouseLeave();
    if (MouseInControl) {
        MouseInControl = false;
        NotifyMouseState();
    }
}

void TKelmGraphicControl::VisibleChanged()
{
    TGraphicControl::VisibleChanged();
    if (Root && CanRedraw()) Root->ChildChanged(this);
}

void TKelmGraphicControl::EnabledChanged()
{
    TGraphicControl::EnabledChanged();
    if (Root && CanRedraw()) Root->ChildChanged(this);
}

// ---- TKelmFrameControl ----

TKelmFrameControl::TKelmFrameControl(TComponent* owner) : TCustomForm(owner, L"TKelmFrameControl")
{
    BorderStyle = classlib::TBorderStyle::bsNone;
    ControlStyle |= classlib::csAcceptsControls | classlib::csCaptureMouse | classlib::csClickEvents |
                    classlib::csDoubleClicks | classlib::csReplicatable;
}

void TKelmFrameControl::SetAlpha(int value)
{
    if (value == alpha_) return;
    alpha_ = value;
    // Derived pages adapt to the new alpha before the root is asked to draw them.
    AlphaChanged();
    if (Root) Root->ChildChanged(this);
}

void TKelmFrameControl::Redraw()
{
    if (CanRedraw() && Root) Root->ChildChanged(this);
}

void TKelmFrameControl::SetParent(TWinControl* newParent)
{
    TCustomForm::SetParent(newParent);
    TakeRootFrom(*this, newParent);
    PushRoot(this, Root);
}

void TKelmFrameControl::SetRoot(TKelmParentControl* newRoot)
{
    TKelmLinked::SetRoot(newRoot);
    PushRoot(this, newRoot);
}

// A page with a parent is a plain child window, and the clip styles keep its painting off siblings
// and children. The visible and disabled bits carry the current state into the window's creation.
// ParentWindow tests the same condition, since WS_CHILD requires a parent window.
DWORD TKelmFrameControl::WindowStyle() const
{
    if (!Parent()) return TCustomForm::WindowStyle();
    DWORD s = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (Visible()) s |= WS_VISIBLE;
    if (!Enabled()) s |= WS_DISABLED;
    return s;
}

HWND TKelmFrameControl::ParentWindow() const
{
    return Parent() ? Parent()->Handle() : TCustomForm::ParentWindow();
}

void TKelmFrameControl::VisibleChanged()
{
    if (!Parent()) {
        TCustomForm::VisibleChanged();
        return;
    }
    // An embedded page gets its show and hide events like a form does ("on first show" work).
    TWinControl::VisibleChanged();
    if (Visible()) {
        if (OnShow) OnShow(this);
    } else if (OnHide) {
        OnHide(this);
    }
}

}  // namespace kelm
