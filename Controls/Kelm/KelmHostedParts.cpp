/*
 * Helpers for controls that paint themselves: one builds a scroll bar that starts hidden inside
 * its host, two fill bitmaps from other bitmaps, and a small class swaps a control's hint for a
 * temporary text and back. The bar reports through two callbacks held by its event handlers. Only
 * the hint class carries state between calls.
 */
#include "Controls/Kelm/KelmHostedParts.h"
#include <algorithm>
#include "classlib/Forms.h"

namespace kelm {

TKelmScrollBar* CreateHostedBar(TKelmParentControl& host, TKelmScrollStyle& st, TKelmScrollkind kind,
                                std::function<void(int pos)> onScroll, std::function<void()> redraw)
{
    auto* bar = new TKelmScrollBar(&host);
    bar->Hosted = true;
    bar->SetKind(kind);
    bar->SetScrollStyle(&st);
    // A track image 48 pixels wide with three states makes a vertical bar 16 thick. A state count
    // of zero falls through to the thumb and then to 0, so nothing is divided by zero.
    int thick;
    if (kind == skVer)
        thick = !st.ImgBack.Empty() && st.BackStateCount > 0 ? st.ImgBack.Width() / st.BackStateCount
                : st.SliderStateCount > 0                    ? st.ImgSlider.Width() / st.SliderStateCount
                                                             : 0;
    else
        thick = !st.ImgBack.Empty() ? st.ImgBack.Height() : st.ImgSlider.Height();
    if (kind == skVer) bar->SetBounds(host.Width() - thick, 0, thick, host.Height());
    else bar->SetBounds(0, host.Height() - thick, host.Width(), thick);
    bar->SetVisible(false);
    bar->SetParent(&host);
    bar->UpdateCells();
    bar->OnScroll = [onScroll](classlib::TObject*, int& pos) { onScroll(pos); };
    bar->OnNeedRepaint = [bar, redraw](classlib::TObject*) {
        if (bar->Visible()) redraw();
    };
    return bar;
}

void CopyPixels(TBitmap32& dst, const TBitmap32& src, const RECT& r)
{
    const int x0 = std::max<int>(r.left, 0), y0 = std::max<int>(r.top, 0);
    const int x1 = std::min({static_cast<int>(r.right), dst.Width(), src.Width()});
    const int y1 = std::min({static_cast<int>(r.bottom), dst.Height(), src.Height()});
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) dst.SetPixel(x, y, src.Pixel(x, y));
}

void StretchCache(TBitmap32& cache, const TBitmap32& img, int w, int h)
{
    // Only the size is compared, so a new picture at an unchanged size needs the cache resized
    // first.
    if (cache.Width() == w && cache.Height() == h) return;
    cache.SetSize(w, h);
    cache.Clear(0);
    if (!cache.Empty()) cache.Draw(cache.BoundsRect(), img.BoundsRect(), img);
}

void TKelmItemHint::Show(classlib::TWinControl& c, const std::wstring& text, POINT p)
{
    // A second Show before Hide must not save again, or the temporary text would replace the
    // control's own hint.
    if (!shown_) {
        hint_ = c.Hint;
        showHint_ = c.ShowHint;
    }
    shown_ = true;
    c.Hint = text;
    c.ShowHint = true;
    if (c.HandleAllocated()) classlib::Application().ActivateHint(c.ClientToScreen(p), text);
}

void TKelmItemHint::Hide(classlib::TControl& c)
{
    if (!shown_) return;
    c.Hint = hint_;
    c.ShowHint = showHint_;
    shown_ = false;
    classlib::Application().CancelHint();
}

}  // namespace kelm
