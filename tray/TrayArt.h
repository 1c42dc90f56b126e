// The tray program's pictures, drawn in code: the floating window's cards, memory bar, balloon and
// thermometer, and the popup's frame colours.
#pragma once
#include "classlib/Bitmap32.h"

namespace TrayArt {

// Card for load state 0, 1, 2 (94 x 54).
classlib::TBitmap32 Card(int state);
// The memory bar: the ring behind the level, the level disc for state 0, 1, 2 and the three-cell
// button strip (normal, mouse over, pressed) shown while the mouse is over the bar (64 x 64 each).
classlib::TBitmap32 BarBack();
classlib::TBitmap32 BarLevel(int state);
classlib::TBitmap32 BarButton();
// The busy animation strip of 16 frames of 64 x 64.
classlib::TBitmap32 BarAnimation();
inline constexpr int kBarFrames = 16;
// The thermometer frame and its fill for level 0, 1, 2 (11 x 17).
classlib::TBitmap32 Thermometer();
classlib::TBitmap32 ThermometerFill(int level);
// The freed-memory balloon, Width x 40, its tip pointing right. At its width of 42 it is cut in
// three at columns 20 and 30 to be widened: the columns between are all alike.
inline constexpr int kBalloonCutLeft = 20, kBalloonCutRight = 30;
classlib::TBitmap32 Balloon(int width);

}  // namespace TrayArt
