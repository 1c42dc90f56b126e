#include "Controls/Kelm/KelmPopup.h"

#include <algorithm>

namespace kelm {

classlib::TCustomForm* PopupOwnerForm(classlib::TComponent* c)
{
    for (classlib::TComponent* o = c; o; o = o->Owner())
        if (auto* f = dynamic_cast<classlib::TCustomForm*>(o)) {
            // A page embedded in a window belongs to that window.
            if (auto* w = dynamic_cast<classlib::TWinControl*>(f); w && w->Parent()) continue;
            return f;
        }
    return classlib::Application().MainForm;
}

TKelmPopupForm::TKelmPopupForm(classlib::TComponent* owner, classlib::TCustomForm* ownerForm,
                               const std::wstring& className, SIZE size)
    : TForm(owner, className)
{
    BorderStyle = classlib::TBorderStyle::bsNone;
    if (ownerForm) OwnerWindow = ownerForm->Handle();
    SetBounds(0, 0, std::max<LONG>(size.cx, 1), std::max<LONG>(size.cy, 1));
    root_ = new TKelmForm(this);
    // A popup stays hidden until it is placed and shown, which hands its picture to the system:
    // nothing of its making is (a present costs as much as a small picture's drawing).
    root_->LockPresent();
    root_->SetParent(this);
    root_->SetColor(classlib::clNone);
    root_->CanMove = false;
    FinishLoading();
    root_->EndChildrenLock();
}

void TKelmPopupForm::Place(int x, int y, int w, int h)
{
    // Bounds that change are handed to the window by SetBounds; the same bounds again still put the
    // window there (it may stand elsewhere than recorded).
    const bool same = Left() == x && Top() == y && Width() == w && Height() == h;
    SetBounds(x, y, w, h);
    if (same && HandleAllocated()) SetWindowPos(Handle(), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TKelmPopupForm::WndProc(classlib::TMessage& m)
{
    switch (m.Msg) {
    case WM_MOUSEACTIVATE:
        m.Result = MouseActivateResult;
        return;
    case WM_ERASEBKGND:
        m.Result = 1;
        return;
    default:
        TForm::WndProc(m);
    }
}

}  // namespace kelm
