/*
 * Builds controls and texts that pages share: skinned buttons, borderless dialog frames, local
 * dates and checked placeholder texts. A translated text is not handed to a printf-style function:
 * SplitAround cuts it into literal pieces and FormatChecked joins them with the values.
 */
#include "app/pages/PageKit.h"

#include <windows.h>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "app/FrmKQMain.h"
#include "classlib/DateUtils.h"

namespace PageKit {

kelm::TKelmButton* NewButton(classlib::TComponent* owner, classlib::TWinControl* parent, const wchar_t* name,
                             const wchar_t* caption, int l, int t, int w, int h) {
    auto* b = new kelm::TKelmButton(owner);
    b->Name = name;
    kelm::ApplyDefaultSkin(*b);
    // Set after the skin, so the caller's size has the last word.
    b->AutoSize = false;
    b->SetBounds(l, t, w, h);
    b->SetCaption(caption);
    b->SetParent(parent);
    return b;
}

kelm::TKelmPadding MakeDialogFrame(classlib::TForm& form, kelm::TKelmForm*& frame, kelm::TKelmFormStyle*& style) {
    form.BorderStyle = classlib::TBorderStyle::bsNone;
    form.Position = classlib::TPosition::poOwnerFormCenter;
    if (FrmKQMain && FrmKQMain->HandleAllocated()) form.OwnerWindow = FrmKQMain->Handle();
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

std::vector<std::wstring> SplitAround(const std::wstring& text, const std::wstring& kinds) {
    std::vector<std::wstring> parts(1);
    std::wstring seen;
    for (size_t i = 0; i < text.size(); ++i) {
        // Any other percent sign stays literal: "50%" has no placeholder, while "%%d" is a literal
        // "%" followed by one.
        if (text[i] == L'%' && i + 1 < text.size() && (text[i + 1] == L'd' || text[i + 1] == L's')) {
            seen += text[i + 1];
            parts.emplace_back();
            ++i;
        } else {
            parts.back() += text[i];
        }
    }
    // A match has at least one piece, so an empty vector can only mean a mismatch.
    if (seen != kinds) return {};
    return parts;
}

std::wstring FormatChecked(const std::wstring& text, const std::wstring& fallback, const std::wstring& kinds,
                           const std::vector<std::wstring>& values) {
    std::vector<std::wstring> parts = SplitAround(text, kinds);
    if (parts.empty()) parts = SplitAround(fallback, kinds);
    // If even the fallback does not fit, it is returned raw, placeholders included.
    if (parts.empty()) return fallback;
    std::wstring out = parts[0];
    // Value i - 1 goes before piece i: "%d of %d" splits into "", " of " and "", and the values 3
    // and 10 give "3 of 10". A missing value counts as empty, a surplus one is ignored.
    for (size_t i = 1; i < parts.size(); ++i) out += (i - 1 < values.size() ? values[i - 1] : std::wstring()) + parts[i];
    return out;
}

}  // namespace PageKit
