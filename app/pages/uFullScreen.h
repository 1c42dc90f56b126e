// The grey still picture of the whole screen that lies over the desktop while the registry
// defragmenter analyses (the system hardly answers then).
#pragma once
#include <cstdint>
#include <vector>

#include "Controls/Kelm/KelmImage.h"
#include "classlib/Forms.h"

class TFrmFullSceen : public classlib::TForm {
public:
    explicit TFrmFullSceen(classlib::TComponent* owner);
    kelm::TKelmImage* imgfullscreen;
    // The grey picture shown (converted from the screen copy; the colour copy when that failed).
    const classlib::TBitmap32& Picture() const { return picture_; }

private:
    classlib::TBitmap32 picture_;
};

// Greys a 24-bit bottom-up or top-down pixel block in place: g = (b*117 + g*601 + r*306 + 512) >> 10,
// rows walked with their stride rounded up to 4 bytes. False when the block is too small for the size.
bool ToGreyscale(std::uint8_t* bits, size_t byteCount, int width, int height);
