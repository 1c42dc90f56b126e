// The product's picture, as the programs show it inside their windows (the about box's badge, the
// notice's logo): the very picture of the product icon that the program carries as its first icon
// resource, so the windows, the tray icon and the process list show one picture.
#pragma once
#include <windows.h>

#include "classlib/Bitmap32.h"

namespace ProductPicture {

// The product icon of Module (null: the program's own file) at Size x Size pixels, straight alpha:
// the icon's image of that size, else its nearest larger one scaled down (the smaller ones when none
// is larger). Without an icon resource (a test program) the icon's own drawing without its glyph: the
// blue rounded square with a white ring, as the build draws the icon when it has no icon set.
classlib::TBitmap32 Picture(int size, HMODULE module = nullptr);

// True when Module carries the product icon resource.
bool HasIconResource(HMODULE module = nullptr);

}  // namespace ProductPicture
