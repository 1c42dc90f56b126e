// Short-cuts: a virtual key with shift flags in one number, and its display text.
#pragma once
#include <windows.h>
#include <string>
#include "classlib/Controls.h"

namespace classlib {

using TShortCut = WORD;
inline constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;

TShortCut ShortCut(WORD key, TShiftState shift);
void ShortCutToKey(TShortCut sc, WORD& key, TShiftState& shift);
// "Ctrl+Shift+A", "F5", "Del" and so on; empty for none.
std::wstring ShortCutToText(TShortCut sc);

}  // namespace classlib
