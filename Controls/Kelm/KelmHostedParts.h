// Pieces the self-drawn data controls share: the hosted scroll bar they create on first need, the
// background sources they repaint rows from, and the caption hint that stands in for the control's
// own hint while the pointer rests on a cut caption.
#pragma once
#include <functional>
#include <string>
#include "Controls/Kelm/KelmScrollBar.h"

namespace kelm {

// A hidden, Hosted bar of the given kind on Host, skinned by Style; its thickness comes from the
// style (vertical: the track cell's width, else the thumb cell's; horizontal: the track's height,
// else the thumb's). Scrolling reports the position through OnScroll; a repaint the bar asks for
// while it is visible runs Redraw.
TKelmScrollBar* CreateHostedBar(TKelmParentControl& host, TKelmScrollStyle& style, TKelmScrollkind kind,
                                std::function<void(int pos)> onScroll, std::function<void()> redraw);

// Dst(x, y) := Src(x, y) inside R (clipped to both bitmaps); alpha included.
void CopyPixels(TBitmap32& dst, const TBitmap32& src, const RECT& r);
// Cache becomes Img stretched to W x H, rebuilt only when its size differs.
void StretchCache(TBitmap32& cache, const TBitmap32& img, int w, int h);

// The caption hint: Show saves the control's Hint and ShowHint once, shows Text at P (client
// coordinates) through the application's hint; Hide puts them back.
class TKelmItemHint {
public:
    bool Shown() const { return shown_; }
    void Show(classlib::TWinControl& c, const std::wstring& text, POINT p);
    void Hide(classlib::TControl& c);

private:
    std::wstring hint_;
    bool showHint_ = false;
    bool shown_ = false;
};

}  // namespace kelm
