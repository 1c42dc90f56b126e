// The one way every popup window of the toolkit (menu levels, drop-down lists, hints, the message
// box) gets a root: the popup is a borderless layered form owned by the window it pops up from, and
// it carries its own TKelmForm root. Its owner paints the popup's picture in the root's
// OnAfterFormDraw and presents it with the root's RebuildFrame or UpdateLayeredForm, and Kelm
// controls placed on the root draw and present as on any Kelm window.
#pragma once
#include "Controls/Kelm/KelmForm.h"

namespace kelm {

// The form a popup of Component belongs to: the nearest form among its owners, else the
// application's main form (null when there is none).
classlib::TCustomForm* PopupOwnerForm(classlib::TComponent* component);

class TKelmPopupForm : public classlib::TForm {
public:
    // The popup is owned (as a window) by OwnerForm's window when given; its window is made at
    // Size (a popup that knows its size is not laid out twice).
    TKelmPopupForm(classlib::TComponent* owner, classlib::TCustomForm* ownerForm,
                   const std::wstring& className = L"TKelmPopupForm", SIZE size = SIZE{10, 10});
    TKelmForm* Root() const { return root_; }
    // Answer to WM_MOUSEACTIVATE: clicks do not activate the popup by default.
    LRESULT MouseActivateResult = MA_NOACTIVATE;
    // Places the popup at (X, Y) with the size W x H without activating it.
    void Place(int x, int y, int w, int h);
    void WndProc(classlib::TMessage& m) override;

private:
    TKelmForm* root_;
};

}  // namespace kelm
