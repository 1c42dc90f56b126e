// The suite's own default look, drawn in code: state strips, check and radio strips and a
// nine-slice frame made of flat shapes, gradients and rounded frames.
#pragma once
#include "Controls/Kelm/KelmType.h"

namespace kelm::defaultskin {

// Palette of the default look.
inline constexpr classlib::TColor32 kAccent = 0xFF1E6FD9;
inline constexpr classlib::TColor32 kAccentDark = 0xFF1553A6;
inline constexpr classlib::TColor32 kFace = 0xFFF4F6F9;
inline constexpr classlib::TColor32 kBorder = 0xFFB8C2CF;
inline constexpr classlib::TColor32 kDisabled = 0xFFD5D9DE;

// A filled rounded rectangle with an anti-aliased edge, composited over what Dst holds.
void FillRoundRect(TBitmap32& dst, const RECT& r, int radius, classlib::TColor32 fill, classlib::TColor32 border);
// A vertical gradient from Top to Bottom colour inside R (pixels replaced).
void VerticalGradient(TBitmap32& dst, const RECT& r, classlib::TColor32 top, classlib::TColor32 bottom);

// Button strip of Cells cells (normal, over, down, disabled, selected), each W x H.
TBitmap32 ButtonStrip(int w, int h, int cells);
// Check-box and radio strips of 8 cells of Size x Size in (unchecked, checked) pairs per state.
TBitmap32 CheckBoxStrip(int size = 16);
TBitmap32 RadioStrip(int size = 16);
// Frame image of W x H with a rounded border and a caption band; Cuts receives its nine-slice cuts.
TBitmap32 FrameImage(int w, int h, TKelmPadding& cuts);

}  // namespace kelm::defaultskin
