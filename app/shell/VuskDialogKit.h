// The skeleton of the dialogs drawn with the Vusk controls: the skinned frame on a borderless form
// centred on the main window, the main window's skin picture on that frame, and the default push
// buttons and labels placed on it.
#pragma once
#include <string>

#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

namespace VuskDialogKit {

// The client area of a dialog begins this far from the frame's top-left corner.
inline constexpr int kClientLeft = 1;
int ClientTop();

// Makes Form a borderless dialog of ClientWidth x ClientHeight below the caption band, centred on
// the main window that owns it, inside the default Vusk frame (made here, named Name, no caption
// buttons). Call FinishLoading on the form once its controls are placed.
vusk::TVuskForm* MakeDialogFrame(classlib::TForm& form, IPageHost& host, const wchar_t* name, int clientWidth,
                                 int clientHeight);
// Gives the frame the main window's skin picture when it has one, else, with WithColour, its colour
// (the body keeps the frame's own light colour under the dialog's controls); the designed frame
// otherwise.
void TakeHostSkin(IPageHost& host, vusk::TVuskForm& frame, bool withColour = false);

// A push button in the default look, placed and captioned, child of Parent.
vusk::TVuskPngButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                                const std::wstring& caption, int l, int t, int w, int h);
// A transparent one-line label in Tahoma 8 of Colour.
vusk::TVuskLabel* NewLabel(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                           const std::wstring& caption, int l, int t, int w, int h, classlib::TColor colour);

}  // namespace VuskDialogKit
