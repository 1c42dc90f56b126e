/*
 * Counts transparent, black and dark pixels in bitmap rectangles and turns the cell counts into
 * non-fatal gtest expectations, so one bad cell does not hide the next.
 */
#include "tests/support/CellCheck.h"
#include <gtest/gtest.h>

namespace testsupport {

TCellCount CountCell(const classlib::TBitmap32& bmp, const RECT& r)
{
    TCellCount n;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const classlib::TColor32 p = bmp.PixelS(x, y);
            ++n.all;
            n.clear += classlib::AlphaOf(p) == 0;
            // The mask drops alpha, so a pixel of value 0 counts as both clear and black.
            n.black += (p & 0x00FFFFFF) == 0;
        }
    return n;
}

int CountInk(const classlib::TBitmap32& bmp, const RECT& r, int below)
{
    int ink = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const classlib::TColor32 p = bmp.PixelS(x, y);
            // Alpha is ignored; with below at 100, (99,99,99) is ink and (100,0,0) is not.
            ink += static_cast<int>(classlib::RedOf(p)) < below && static_cast<int>(classlib::GreenOf(p)) < below &&
                   static_cast<int>(classlib::BlueOf(p)) < below;
        }
    return ink;
}

int ExpectCellsDrawn(const classlib::TBitmap32& bmp, POINT origin, const std::vector<RECT>& cells,
                     const std::string& name)
{
    for (RECT cell : cells) {
        // Built before the offset, so a failure names the cell by the caller's coordinates.
        const std::string where = name + " cell at " + std::to_string(cell.left) + "," + std::to_string(cell.top);
        OffsetRect(&cell, origin.x, origin.y);
        const TCellCount n = CountCell(bmp, cell);
        EXPECT_GT(n.all, 0) << where << " is empty";
        EXPECT_LT(n.clear, n.all) << where << " is transparent";
        EXPECT_LT(n.black, n.all) << where << " is black";
    }
    // Failed cells count too; an empty list answers 0 without a failure.
    return static_cast<int>(cells.size());
}

}  // namespace testsupport
