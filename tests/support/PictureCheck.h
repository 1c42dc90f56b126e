// Checks that a place on screen shows one of the program's rendered pictures, and that a picture is
// a drawing rather than a lettered badge.
#pragma once
#include <windows.h>
#include "classlib/Bitmap32.h"

namespace testsupport {

struct TPictureFound {
    double Share = 0;      // of the picture's opaque pixels, the part the screen shows in its colour
    POINT At{-1, -1};      // where the picture's top-left corner lies in the screen bitmap
};

// The place within Area of Screen (Picture's top-left corner anywhere in Area) where Picture shows
// best. A pixel counts as shown when each channel lies within Tolerance of the picture's colour;
// only the picture's fully opaque pixels are compared.
TPictureFound FindPicture(const classlib::TBitmap32& screen, const RECT& area, const classlib::TBitmap32& picture,
                          int tolerance = 24);

// What a picture is made of: its distinct colours (opaque pixels) and the part of its square that
// is fully opaque. A lettered badge is one colour over nearly the whole square with a few letter
// pixels; a drawing leaves much of its square clear.
struct TPictureMake {
    int Colours = 0;
    double Opaque = 0;
};
TPictureMake PictureMake(const classlib::TBitmap32& picture);

// The coloured pixels of Part of a picture by their hue: the designed blue (hue 185 to 250) and a
// green skin's (80 to 160); greys and nearly grey pixels count as neither. With OpaqueOnly, pixels
// less than half opaque are left out (a picture drawn over a ground it lets through).
struct THueCount {
    int Blue = 0, Green = 0;
};
THueCount HuesIn(const classlib::TBitmap32& picture, const RECT& part, bool opaqueOnly);

}  // namespace testsupport
