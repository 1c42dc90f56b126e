// The pixel check the control galleries share: a cell a control draws where its skin has a picture
// is neither fully transparent nor fully black.
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "classlib/Bitmap32.h"

namespace testsupport {

struct TCellCount {
    int all = 0, clear = 0, black = 0;  // pixels, fully transparent ones, pure black ones
};

// Counts the pixels of r (bitmap coordinates; parts outside the bitmap count as transparent).
TCellCount CountCell(const classlib::TBitmap32& bmp, const RECT& r);

// The pixels of r that are dark text ink: red, green and blue each below Below.
int CountInk(const classlib::TBitmap32& bmp, const RECT& r, int below = 100);

// Expects every cell (offset by origin) to hold pixels, not all transparent and not all black;
// failures name the control. Answers how many cells were looked at.
int ExpectCellsDrawn(const classlib::TBitmap32& bmp, POINT origin, const std::vector<RECT>& cells,
                     const std::string& name);

}  // namespace testsupport
