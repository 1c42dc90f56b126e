/*
 * Turns a control's state into a cell index of a horizontal strip, and draws single cells or
 * nine-slice pictures. The functions keep no state of their own. An index of -1 means there is no
 * cell to draw, and StripCellRect rejects it along with strips that don't divide evenly.
 */
#include "Controls/Kelm/KelmCells.h"

namespace kelm {

bool StripCellRect(const TBitmap32& strip, int count, int index, RECT& cell)
{
    if (strip.Empty() || count < 1 || index < 0 || index >= count || strip.Width() % count != 0) return false;
    int cw = strip.Width() / count;
    cell = RECT{index * cw, 0, (index + 1) * cw, strip.Height()};
    return true;
}

bool DrawStripCell(TBitmap32& dst, const TBitmap32& strip, int count, int index, const RECT& dest)
{
    RECT cell;
    if (!StripCellRect(strip, count, index, cell)) return false;
    dst.Draw(dest, cell, strip);
    return true;
}

// A missing state gives -1 rather than the normal cell. Selected uses cell 4 of 5, but shares the
// pressed cell 2 when there are 3 or 4.
int ButtonStateCell(int n, bool enabled, bool selected, bool pressed, bool over)
{
    if (n < 1 || n > 5) return -1;
    if (!enabled) return n >= 4 ? 3 : -1;
    if (selected) {
        if (n == 5) return 4;
        return n >= 3 ? 2 : -1;
    }
    if (pressed) return n >= 3 ? 2 : -1;
    if (over) return n >= 2 ? 1 : -1;
    return 0;
}

int MenuButtonStateCell(int n, bool enabled, bool pressed, bool over)
{
    if (!enabled && n == 4) return 3;
    if (pressed && n >= 3) return 2;
    if (over && n >= 2) return 1;
    return n >= 1 ? 0 : -1;
}

// Cells lie in (unchecked, checked) pairs, so checked and disabled in an 8-cell strip is 2 * 3 + 1
// = 7. States the strip lacks use the normal pair.
int CheckStateCell(int n, bool checked, bool enabled, bool pressed, bool over)
{
    if (n < 2) return -1;
    int s = 0;
    if (!enabled) s = n == 8 ? 3 : 0;
    else if (pressed && n >= 6) s = 2;
    else if (over && n >= 4) s = 1;
    return 2 * s + (checked ? 1 : 0);
}

int SwitchStateCell(int n, bool enabled, bool pressed, bool over)
{
    int want = !enabled ? 3 : pressed ? 2 : over ? 1 : 0;
    // Only the first four cells count, and a state beyond the strip falls back to cell 0.
    int kept = n < 4 ? n : 4;
    return want < kept ? want : 0;
}

bool DrawNineSlice(TBitmap32& dst, const TBitmap32& img, const TKelmPadding& c, const RECT& d)
{
    const int w = img.Width(), h = img.Height();
    if (img.Empty() || !(0 < c.Left && c.Left < c.Right && c.Right < w && 0 < c.Top && c.Top < c.Bottom && c.Bottom < h))
        return false;
    const int dw = d.right - d.left, dh = d.bottom - d.top;
    // Cuts are positions, not margins: width 30 with Right 20 leaves a right corner of 10.
    const int l = c.Left, t = c.Top, r = w - c.Right, b = h - c.Bottom;  // corner sizes
    if (dw < l + r || dh < t + b) {
        dst.Draw(d, img.BoundsRect(), img);  // too small for the corners: the whole image squeezed
        return true;
    }
    const int xs[4] = {0, c.Left, c.Right, w}, ys[4] = {0, c.Top, c.Bottom, h};
    const int dx[4] = {static_cast<int>(d.left), static_cast<int>(d.left) + l, static_cast<int>(d.right) - r,
                       static_cast<int>(d.right)};
    const int dy[4] = {static_cast<int>(d.top), static_cast<int>(d.top) + t, static_cast<int>(d.bottom) - b,
                       static_cast<int>(d.bottom)};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            RECT src{xs[col], ys[row], xs[col + 1], ys[row + 1]};
            RECT dst1{dx[col], dy[row], dx[col + 1], dy[row + 1]};
            // The middle column or row is empty when the target just fits the corners, so it is
            // skipped.
            if (dst1.right > dst1.left && dst1.bottom > dst1.top) dst.Draw(dst1, src, img);
        }
    return true;
}

}  // namespace kelm
