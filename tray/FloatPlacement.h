// Where the floating monitor window and its popup go: the first placement from the saved position,
// docking at the top and right screen edges, the tuck-away slide and the way back, the popup below
// or above the window, and the window's width for the freed-memory balloon. Pure functions of the
// numbers they are given.
#pragma once
#include <windows.h>

namespace FloatPlacement {

// The window's place at creation from the saved FloatX/FloatY (-1/-1: bottom right of the work
// area, 10 pixels from its right edge; a window saved tucked away at the top comes back at Top 0
// and is pulled inside the work area's right edge).
POINT InitialPlace(int floatX, int floatY, int width, int height, const RECT& workArea);

// Docking: 0 free, 1 top edge, 2 right edge.
struct TDock {
    int Side = 0;
    int Left = 0;   // the window's Left after the test (moved only when docked at the top-right corner)
};
// topLimit is 3 when the window is shown and 5 after the mouse leaves it.
TDock DockTest(int left, int top, int width, int screenWidth, int topLimit);

// One step of the tuck-away slide (every 30 ms): top edge Top - 10 down to -60; right edge
// Left + 20 up to screen width - width + 88. Done tells the slide has reached its end.
struct TSlide {
    int Left = 0, Top = 0;
    bool Done = false;
};
TSlide TuckStep(int side, int left, int top, int width, int screenWidth);

// Where a tucked window comes back when the mouse enters it.
POINT ComeBack(int side, int left, int top, int width, int screenWidth);

// The monitor popup's place: width = anchor width + 12, 250 when that is under 230; left at the
// anchor (raised to the work area's left), pulled left when it would pass the right edge; below the
// anchor when it fits above the work area's bottom, else above it, never above the work area's top.
// Height = panelHeight + 12.
RECT PopupPlace(const RECT& anchor, int panelHeight, const RECT& workArea);

// The window's width for a balloon text of textWidth pixels: wider than the base only when the text
// does not fit left of the bar.
int BalloonWidth(int textWidth, int baseWidth, int baseBarLeft);

}  // namespace FloatPlacement
