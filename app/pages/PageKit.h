// Small pieces every page builds with: its buttons in the default look, and dates in the user's
// own format.
#pragma once
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/pages/PageHost.h"
#include "classlib/Forms.h"

namespace PageKit {

// A button in the default look, placed and captioned, child of Parent.
kelm::TKelmButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                             const wchar_t* caption, int l, int t, int w, int h);

// Makes Form a borderless dialog, centred on the main window that owns it, inside the default
// skinned frame without caption buttons (Frame and Style are made here); answers the frame's padding.
kelm::TKelmPadding MakeDialogFrame(classlib::TForm& form, IPageHost& host, kelm::TKelmForm*& frame,
                                   kelm::TKelmFormStyle*& style);

// The moment in the user's short date and time format; empty for no moment (0 or less).
std::wstring LocalDateTimeText(double when);

// The literal pieces of Text around its "%d"/"%s" placeholders when those are exactly Kinds (for
// example L"dd"), one more piece than placeholders; empty when they differ.
std::vector<std::wstring> SplitAround(const std::wstring& text, const std::wstring& kinds);
// Text with its placeholders replaced by Values in order when they are exactly Kinds; else Fallback
// formatted so (a translation whose placeholders do not fit is never used as a format).
std::wstring FormatChecked(const std::wstring& text, const std::wstring& fallback, const std::wstring& kinds,
                           const std::vector<std::wstring>& values);

// The white strip at the top of a tool page: the tool's icon at 48 x 48 on its left and a grey line
// along its bottom; the page's texts go on it from x = 83.
kelm::TKelmPanel* NewToolTopStrip(classlib::TComponent* owner, classlib::TWinControl* parent, int toolIcon);

// Shows the wait popup modally, centred over the window Over, until a worker closes it; answers
// the worker's error code.
int WaitWithHint(kelm::TKelmWindowHint& hint, HWND over);

// Creates a system restore point while the wait popup shows: asks first when System Restore is off
// (and stops on anything but Yes), says why when the point could not be made. True when it was.
bool CreateRestorePointWithWait(IPageHost& host, kelm::TKelmWindowHint& hint, HWND over);

}  // namespace PageKit
