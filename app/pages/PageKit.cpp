#include "app/pages/PageKit.h"

#include <windows.h>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "classlib/DateUtils.h"

namespace PageKit {

kelm::TKelmButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                             const wchar_t* caption, int l, int t, int w, int h) {
    auto* b = new kelm::TKelmButton(owner);
    b->Name = name;
    kelm::ApplyDefaultSkin(*b);
    b->AutoSize = false;
    b->SetBounds(l, t, w, h);
    b->SetCaption(caption);
    b->SetParent(parent);
    return b;
}

kelm::TKelmPadding MakeDialogFrame(classlib::TForm& form, IPageHost& host, kelm::TKelmForm*& frame,
                                   kelm::TKelmFormStyle*& style) {
    form.BorderStyle = classlib::TBorderStyle::bsNone;
    form.Position = classlib::TPosition::poOwnerFormCenter;
    if (HWND owner = host.OwnerWindow()) form.OwnerWindow = owner;
    frame = new kelm::TKelmForm(&form);
    frame->SetParent(&form);
    style = new kelm::TKelmFormStyle(&form);
    kelm::ApplyDefaultSkin(*frame, *style);
    frame->FormBtns = 0;
    return frame->GetFormSplit();
}

std::wstring LocalDateTimeText(double when) {
    if (when <= 0) return L"";
    const SYSTEMTIME st = classlib::DateTimeToSystemTime(when);
    wchar_t d[128] = {}, t[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, d, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, t, 128);
    return std::wstring(d) + L" " + t;
}

}  // namespace PageKit
