/*
 * Embeds a page form inside a window of the host and supplies a plain page with a title and a
 * note. PlaceIn does the whole embedding in one call, in a fixed order from parent to display. The
 * host pointer is kept as given and is not created here.
 */
#include "app/pages/PageFrame.h"

TPageFrame::TPageFrame(classlib::TComponent* owner, const std::wstring& formName, IPageHost* host)
    : kelm::TKelmFrameControl(owner), formName_(formName), host_(host) {
    BorderStyle = classlib::TBorderStyle::bsNone;
}

// FormShow is called by hand and last, so a page's override runs when the parent, the alignment
// and the loading are done.
void TPageFrame::PlaceIn(classlib::TWinControl* host) {
    SetParent(host);
    SetAlign(classlib::TAlign::alClient);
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
