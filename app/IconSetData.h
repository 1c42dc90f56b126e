// The pictures rendered at build time from the Fluent system icons (scripts/make-icon-art.py): each
// a square of straight-alpha $AARRGGBB pixels, row by row, under the name the program asks for.
// The table is empty when the build had no icon set.
#pragma once
#include <cstdint>

namespace IconSetData {

struct TPicture {
    const char* Name;
    int Size;
    const std::uint32_t* Pixels;
};

extern const TPicture kPictures[];
extern const int kPictureCount;

}  // namespace IconSetData
