/*
 * Does the stateless pixel arithmetic for rows: it centres cells, picks check box cells and turns
 * two drag points into an ordered rectangle.
 */
#include "Controls/Kelm/KelmListRows.h"
#include <algorithm>

namespace kelm {

RECT CenteredCell(int x, int top, int height, int w, int h)
{
    const int y = top + (height - h) / 2;
    return RECT{x, y, x + w, y + h};
}

void DrawCheckCell(TBitmap32& dst, const TBitmap32& strip, int cellW, int count, bool checked, bool hot, const RECT& r)
{
    hot = hot && count == 4;
    const int cell = checked ? (hot ? 3 : 1) : (hot ? 2 : 0);
    if (cell < count) dst.Draw(r, RECT{cell * cellW, 0, (cell + 1) * cellW, strip.Height()}, strip);
}

bool BandRect(POINT start, POINT end, const RECT& bounds, RECT& band)
{
    // Only the end is clamped, so the start must already lie inside the bounds for the band to
    // stay within them.
    const POINT e{std::clamp<LONG>(end.x, bounds.left, bounds.right), std::clamp<LONG>(end.y, bounds.top, bounds.bottom)};
    band = RECT{std::min(start.x, e.x), std::min(start.y, e.y), std::max(start.x, e.x), std::max(start.y, e.y)};
    return band.right - band.left >= 10 || band.bottom - band.top >= 10;
}

}  // namespace kelm
