// A picture of one window taken from its own device context (grabs of the whole screen come back
// empty under this display), and a check that no part of it stayed black.
#pragma once
#include <windows.h>

#include "classlib/Bitmap32.h"

namespace silenttest {

inline classlib::TBitmap32 GrabWindow(HWND wnd) {
    RECT r{};
    GetWindowRect(wnd, &r);
    classlib::TBitmap32 shot(r.right - r.left, r.bottom - r.top);
    HDC dc = GetWindowDC(wnd);
    BitBlt(shot.Handle(), 0, 0, shot.Width(), shot.Height(), dc, 0, 0, SRCCOPY);
    ReleaseDC(wnd, dc);
    GdiFlush();
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) shot.SetPixel(x, y, shot.Pixel(x, y) | 0xFF000000);
    return shot;
}

// Cells of 20 x 20 pixels (the rounded corners left out) that are black through and through.
inline int BlackCells(const classlib::TBitmap32& bmp) {
    int black = 0;
    for (int top = 10; top + 20 <= bmp.Height() - 10; top += 20)
        for (int left = 10; left + 20 <= bmp.Width() - 10; left += 20) {
            bool all = true;
            for (int y = top; all && y < top + 20; ++y)
                for (int x = left; all && x < left + 20; ++x) all = (bmp.Pixel(x, y) & 0xFFFFFF) == 0;
            black += all;
        }
    return black;
}

}  // namespace silenttest
