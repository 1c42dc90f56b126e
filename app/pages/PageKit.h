// Small pieces every page builds with: its buttons in the default look, and dates in the user's
// own format.
#pragma once
#include <string>

#include "Controls/Kelm/KelmButton.h"

namespace PageKit {

// A button in the default look, placed and captioned, child of Parent.
kelm::TKelmButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                             const wchar_t* caption, int l, int t, int w, int h);

// The moment in the user's short date and time format; empty for no moment (0 or less).
std::wstring LocalDateTimeText(double when);

}  // namespace PageKit
