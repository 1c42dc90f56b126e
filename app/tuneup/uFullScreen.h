// The grey still picture of the whole screen that lies over the desktop while the registry
// defragmenter analyses (the system hardly answers then).
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "classlib/Forms.h"

class TFrmFullSceen : public classlib::TForm {
public:
    explicit TFrmFullSceen(classlib::TComponent* owner);
    void WndProc(classlib::TMessage& m) override;
    // The picture: 24-bit rows of the screen copy, greyed (the colour copy when that failed).
    const std::vector<std::uint8_t>& Pixels() const { return bits_; }
    int PictureWidth() const { return width_; }
    int PictureHeight() const { return height_; }
    bool Greyed() const { return greyed_; }

private:
    std::vector<std::uint8_t> bits_;
    int width_ = 0, height_ = 0;
    bool greyed_ = false;
};

// Greys a 24-bit pixel block in place: g = (b*117 + g*601 + r*306 + 512) >> 10 written to all three
// bytes, rows walked with their stride rounded up to 4 bytes. False when the block is too small.
bool ToGreyscale(std::uint8_t* bits, size_t byteCount, int width, int height);
