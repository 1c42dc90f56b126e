/*
 * Puts pages into their owner's window and hands the mouse wheel to the list or tree a page names.
 * PlaceIn parents, loads and shows a page in one go. RouteMouseWheel asks WheelTargetAt for a
 * visible control under the pointer and sends the message straight to it; the placeholder page
 * only shows a title and a note.
 */
#include "app/shell/PageFrame.h"

#include <windowsx.h>

TPageFrame::TPageFrame(classlib::TComponent* owner, const std::wstring& formName, IPageHost* host)
    : kelm::TKelmFrameControl(owner), formName_(formName), host_(host) {
    BorderStyle = classlib::TBorderStyle::bsNone;
}

void TPageFrame::PlaceIn(classlib::TWinControl* host) {
    SetParent(host);
    SetAlign(classlib::TAlign::alClient);
    // FormShow comes last, so an override finds the page parented, aligned, loaded and shown.
    FinishLoading();
    Show();
    FormShow();
}

TPlaceholderPage::TPlaceholderPage(classlib::TComponent* owner, const std::wstring& formName,
                                   const std::wstring& title)
    : TPageFrame(owner, formName) {
    SetBounds(0, 0, 600, 300);
    LblTitle = new kelm::TKelmLabel(this);
    LblTitle->SetBounds(24, 24, 520, 26);
    LblTitle->Font().SetName(L"Tahoma");
    LblTitle->Font().SetSize(12);
    LblTitle->Font().SetStyle(classlib::fsBold);
    LblTitle->Font().SetColor(0x282828);
    LblTitle->SetCaption(title);
    LblTitle->SetParent(this);
    LblNote = new kelm::TKelmLabel(this);
    LblNote->SetBounds(24, 56, 520, 20);
    LblNote->Font().SetName(L"Tahoma");
    LblNote->Font().SetSize(9);
    LblNote->Font().SetColor(0x606060);
    LblNote->SetCaption(L"This page is not part of this version yet.");
    LblNote->SetParent(this);
}

classlib::TWinControl* WheelTargetAt(TPageFrame* page, POINT screen) {
    if (!page || !page->HandleAllocated() || !IsWindowVisible(page->Handle())) return nullptr;
    classlib::TWinControl* target = page->WheelTarget();
    if (!target || !target->HandleAllocated() || !IsWindowVisible(target->Handle())) return nullptr;
    RECT r;
    if (!GetWindowRect(target->Handle(), &r) || !PtInRect(&r, screen)) return nullptr;
    return target;
}

bool RouteMouseWheel(TPageFrame* page, const MSG& m) {
    if (m.message != WM_MOUSEWHEEL) return false;
    // Wheel messages carry screen coordinates. The signed macros keep negative values, which occur
    // on a monitor left of or above the primary one.
    const POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    classlib::TWinControl* target = WheelTargetAt(page, screen);
    if (!target) return false;
    // Already there: the message reaches it without help.
    if (m.hwnd == target->Handle()) return false;
    if (!target->Focused()) target->SetFocus();
    SendMessageW(target->Handle(), WM_MOUSEWHEEL, m.wParam, m.lParam);
    // True means the target has already had the message; dispatching it as well would scroll
    // twice.
    return true;
}
