// The row routines the list box and the list view share: laying rows out down the page, running a
// row's draw events round its default painting, the row's check box, the font of a row and the
// rubber band that selects the rows it touches.
#pragma once
#include <vector>
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmStyles.h"

namespace kelm {

// Where a run of rows goes: the first row's top, the rows' left and right edges, the height of the
// page (rows starting below it are not laid out) and the gap after each row. With Measured each
// row may have its own height, so the rows below the page are still visited (and get no
// rectangle); otherwise the run stops at the first of them.
struct TKelmRowRun {
    int Top = 0;
    int Left = 0, Right = 0;
    int Page = 0;
    int Gap = 0;
    bool Measured = false;
};

// Lays Items[From..] out down the page from Run.Top, giving hidden rows and rows below the page no
// rectangle, and draws those that show. Last becomes the row before the first one below the page
// (unchanged when none is); First the first row drawn (unchanged when it was set already).
// Height(item, index) gives a row's height, Draw(item, index) paints it, and Init(item) is called
// for each row visited before anything else.
template <class Item, class HeightFn, class DrawFn, class InitFn>
void LayoutRows(const std::vector<Item*>& items, int from, const TKelmRowRun& run, int& first, int& last,
                HeightFn height, DrawFn draw, InitFn init)
{
    int y = run.Top;
    bool lastSet = false;
    for (int i = from; i < static_cast<int>(items.size()); ++i) {
        Item* it = items[static_cast<size_t>(i)];
        init(it);
        if (!it->Visible) {
            it->ItemRect = kLvNoRect;
            continue;
        }
        if (y > run.Page) {
            if (!lastSet) {
                last = i - 1;
                lastSet = true;
            }
            if (!run.Measured) break;
            it->ItemRect = kLvNoRect;
            continue;
        }
        const int h = height(it, i);
        it->ItemRect = RECT{run.Left, y, run.Right, y + h};
        y += h + run.Gap;
        if (it->ItemRect.bottom > 0 && it->ItemRect.top < run.Page) {
            if (first < 0) first = i;
            draw(it, i);
        }
    }
}

// Paints one row between its draw events: Before, then Between, then Owner (which may take the
// painting over, leaving the row's pixels opaque), the default Paint(row rectangle), then After. Before and After
// make the row's pixels opaque when they set their flag.
template <class Sender, class Item, class Event, class PaintFn, class BetweenFn>
void DrawRowEvents(Sender* sender, TBitmap32& dst, int index, Item* it, const Event& before, const Event& owner,
                   const Event& after, PaintFn paint, BetweenFn between)
{
    const RECT R = it->ItemRect;
    bool flag = false;
    if (before) {
        before(sender, dst, index, it, flag);
        if (flag) SetAlphaRect(dst, R, 255);
    }
    between();
    bool defaultDraw = true;
    if (owner) owner(sender, dst, index, it, defaultDraw);
    if (!defaultDraw) SetAlphaRect(dst, R, 255);
    else paint(R);
    flag = false;
    if (after) {
        after(sender, dst, index, it, flag);
        if (flag) SetAlphaRect(dst, R, 255);
    }
}

template <class Sender, class Item, class Event, class PaintFn>
void DrawRowEvents(Sender* sender, TBitmap32& dst, int index, Item* it, const Event& before, const Event& owner,
                   const Event& after, PaintFn paint)
{
    DrawRowEvents(sender, dst, index, it, before, owner, after, paint, [] {});
}

// Gives a control a text meter for the duration of one paint (the outermost scope owns it). None
// is kept between paints: a font may drop its handle while a kept meter still had it selected.
class TKelmMeterScope {
public:
    explicit TKelmMeterScope(TKelmTextMeter*& slot) : slot_(slot), owner_(slot == nullptr)
    {
        if (owner_) slot_ = &meter_;
    }
    ~TKelmMeterScope()
    {
        if (owner_) slot_ = nullptr;
    }
    TKelmMeterScope(const TKelmMeterScope&) = delete;
    TKelmMeterScope& operator=(const TKelmMeterScope&) = delete;
private:
    TKelmTextMeter*& slot_;
    bool owner_;
    TKelmTextMeter meter_;
};

// A cell W x H at X, centred in the band Top..Top+Height.
RECT CenteredCell(int x, int top, int height, int w, int h);

// A check box's cell of Strip (cells CellW wide, Count of them) over R: unchecked, checked, and with
// a strip of four cells their hot forms; nothing when the strip lacks the cell.
void DrawCheckCell(TBitmap32& dst, const TBitmap32& strip, int cellW, int count, bool checked, bool hot, const RECT& r);

// The font a row's caption is drawn in: the control's font without a font style, else the style's
// font for a disabled, pressed or selected, hot (with hot tracking) or plain row.
template <class Item>
const TFont& RowFont(const TFont& plain, const TKelmFontStyle* fs, const Item* it, const Item* pressed, const Item* hot,
                     bool hotTrack)
{
    if (!fs) return plain;
    if (!it->Enabled) return fs->FontDisable;
    if (it == pressed || it->Selected) return fs->FontDown;
    if (it == hot && hotTrack) return fs->FontOver;
    return fs->FontNormal;
}

// The rubber band from Start to End, End held inside Bounds; false when it is smaller than ten
// pixels both ways (too small to count as a band).
bool BandRect(POINT start, POINT end, const RECT& bounds, RECT& band);

// Selects exactly the enabled, laid-out rows of Items[0..Last] (all when Last < 0) that Band
// touches.
template <class Item>
void SelectInBand(const std::vector<Item*>& items, int last, const RECT& band)
{
    const int n = static_cast<int>(items.size());
    if (last < 0) last = n - 1;
    for (int i = 0; i <= last && i < n; ++i) {
        Item* it = items[static_cast<size_t>(i)];
        if (!it->Visible || !it->Enabled || LvRectEmpty(it->ItemRect)) continue;
        RECT is;
        it->Selected = IntersectRect(&is, &it->ItemRect, &band) != 0;
    }
}

}  // namespace kelm
