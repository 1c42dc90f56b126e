// The skinned container panel: a background image three-sliced across or down, or a fill colour
// scaled by the panel's alpha; its children are drawn over it by the root.
#pragma once
#include "Controls/Kelm/KelmCore.h"

namespace kelm {

using TKelmPanelDrawEvent = std::function<void(classlib::TObject* sender, TBitmap32& dstbmp, const RECT& arect)>;

class TKelmPanel : public TKelmParentControl {
public:
    explicit TKelmPanel(TComponent* owner);
    TBitmap32 ImgBack;
    void SetImgBack(const TBitmap32& b);
    TKelmPadding ImgSplit;  // stored; no redraw
    void SetImgSplit(const TKelmPadding& p) { ImgSplit.Assign(p); }
    classlib::TColor SurfaceColor() const { return surfaceColor_; }
    void SetSurfaceColor(classlib::TColor c);
    TKelmPanelDrawEvent OnAfterDraw;

    void RebuildSurface() override;
    void Draw(TBitmap32& buf) override;
    // An opaque fill without a background image.
    bool CoversOwnRect() const override;

protected:
    void VisibleChanged() override;

private:
    classlib::TColor surfaceColor_ = classlib::clBlue;
    // The fill: one colour over the whole panel, faded by the panel's alpha (drawn merged).
    classlib::TColor32 surfacePixel_ = 0;
};

// Three slices of Src (the whole image, or one cell of it) into Dest: along X with cuts A < B, the
// ends unscaled and the middle stretched; Horizontal false does the same down the height.
void DrawThreeSlice(TBitmap32& dst, const TBitmap32& src, const RECT& srcRect, int a, int b, const RECT& dest,
                    bool horizontal);

}  // namespace kelm
