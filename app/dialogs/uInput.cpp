#include "app/dialogs/uInput.h"

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmInputLook.h"
#include "public/LanguageTexts.h"
#include "app/shell/PageKit.h"

using namespace kelm;
using classlib::TObject;

namespace {
TFrminput::TAnswerHook& Hook() {
    static TFrminput::TAnswerHook hook;
    return hook;
}
}  // namespace

void TFrminput::SetAnswerHook(TAnswerHook hook) { Hook() = std::move(hook); }

TFrminput::TFrminput(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrminput"), host_(host) {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    SetBounds(0, 0, 400 + m.Left + m.Right, 130 + m.Top + m.Bottom);
    const int top = m.Top + dfrm1->CaptionHeight();
    lblprompt = new TKelmLabel(this);
    lblprompt->SetBounds(m.Left + 16, top + 10, 368, 20);
    lblprompt->Font().SetName(L"Tahoma");
    lblprompt->Font().SetSize(9);
    lblprompt->Font().SetColor(0x282828);
    lblprompt->SetParent(dfrm1);
    auto* editStyle = new TKelmEditStyle(this);
    ApplyDefaultSkin(*editStyle);
    edtinput = new TKelmEdit(this);
    edtinput->SetEditStyle(editStyle);
    edtinput->SetBounds(m.Left + 16, top + 34, 368, 25);
    edtinput->SetParent(dfrm1);
    auto button = [&](const wchar_t* name, const wchar_t* caption, int l) {
        auto* b = new TKelmButton(this);
        b->Name = name;
        ApplyDefaultSkin(*b);
        b->AutoSize = false;
        b->SetBounds(m.Left + l, top + 70, 90, 24);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"Frminput." + std::wstring(name) + L".caption", caption));
        b->SetParent(dfrm1);
        return b;
    };
    btnok = button(L"btnok", L"OK", 194);
    btnCancel = button(L"btnCancel", L"Cancel", 294);
    btnok->OnClick = [this](TObject*) { SetModalResult(classlib::mrOk); };
    btnCancel->OnClick = [this](TObject*) { SetModalResult(classlib::mrCancel); };
    dfrm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = true; };
    // Enter and Esc close the dialog wherever the focus is: on the form or in the edit, where the
    // user types.
    const auto closeKeys = [this](TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_RETURN) SetModalResult(classlib::mrOk);
        if (key == VK_ESCAPE) SetModalResult(classlib::mrCancel);
    };
    OnKeyDown = closeKeys;
    edtinput->OnKeyDown = closeKeys;
    // The user types at once: the edit has the keyboard when the dialog comes up (the form's own
    // window had it, so what was typed went nowhere and Enter gave an empty answer).
    OnShow = [this](TObject*) { edtinput->SetFocus(); };
    PageKit::PutOnWorkPanel(*this, *dfrm1);
    FinishLoading();
}

void TFrminput::SetCaption(const std::wstring& caption) { dfrm1->SetCaption(caption); }
void TFrminput::SetPrompt(const std::wstring& prompt) { lblprompt->SetCaption(prompt); }

void TFrminput::ApplyLanguage() {
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"Frminput.Caption", dfrm1->Caption()));
    lblprompt->SetCaption(PublicFuns::GetTranslation(L"Translation", L"Frminput.lblprompt.caption", lblprompt->Caption()));
}

bool TFrminput::Execute() {
    if (Hook()) {
        hooked_ = true;
        answered_ = edtinput->Text();
        return Hook()(dfrm1->Caption(), lblprompt->Caption(), answered_);
    }
    hooked_ = false;
    return ShowModal() == classlib::mrOk;
}

std::wstring TFrminput::Text() const { return hooked_ ? answered_ : edtinput->Text(); }
