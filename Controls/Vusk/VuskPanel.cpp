/*
 * Shows the picture chosen by the state over the panel's own colour. A change of picture or state
 * repaints the panel, and a change of state also refreshes the transparent child controls, whose
 * background comes from here. PaintHostBackground draws into any bitmap at a given origin.
 */
#include "Controls/Vusk/VuskPanel.h"

namespace vusk {

TVuskPanel::TVuskPanel(TComponent* owner) : classlib::TCustomControl(owner)
{
    ControlStyle = classlib::csAcceptsControls | classlib::csCaptureMouse | classlib::csClickEvents |
                   classlib::csDoubleClicks | classlib::csReplicatable;
}

void TVuskPanel::SetPicture(TVuskPanelState state, const TPngImage& png)
{
    TPngImage& slot = img_[static_cast<size_t>(state)];
    if (&png == &slot) return;
    slot = png;
    Invalidate();
}

void TVuskPanel::SetState(TVuskPanelState v)
{
    if (v == state_) return;
    state_ = v;
    Invalidate();
    // Transparent children take the new picture as their background.
    for (int i = 0; i < ControlCount(); ++i)
        if (auto* g = dynamic_cast<TVuskGraphicControl*>(Controls(i))) g->RefreshBackground();
}

void TVuskPanel::PaintHostBackground(TBitmap32& target, POINT origin)
{
    const RECT r{origin.x, origin.y, origin.x + Width(), origin.y + Height()};
    const TPngImage& pic = img_[static_cast<size_t>(state_)];
    // The colour goes down first, so it shows through transparent pixels and stands alone when the
    // state has no picture.
    target.FillRectS(r, classlib::Color32(Color()));
    if (!pic.Empty()) DrawPng(target, r, pic);
}

void TVuskPanel::PaintWindow(HDC dc)
{
    PaintWindowBuffered(this, dc);
    if (OnPaint) OnPaint(this);
}

}  // namespace vusk
