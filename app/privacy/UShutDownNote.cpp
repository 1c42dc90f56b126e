#include "app/privacy/UShutDownNote.h"

#include "Controls/Vusk/VuskDefaultLook.h"
#include "app/shell/VuskDialogKit.h"
#include "public/LanguageTexts.h"

using classlib::TObject;

namespace {
TFrmShutDownNote::TAnswerHook& Hook() {
    static TFrmShutDownNote::TAnswerHook hook;
    return hook;
}
}  // namespace

void TFrmShutDownNote::SetAnswerHook(TAnswerHook hook) { Hook() = std::move(hook); }

TFrmShutDownNote::TFrmShutDownNote(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmShutDownNote") {
    Name = L"FrmShutDownNote";
    VuskForm1 = VuskDialogKit::MakeDialogFrame(*this, host, L"VuskForm1", 393, 152);
    // The frame in the main window's skin picture, when it has one.
    VuskDialogKit::TakeHostSkin(host, *VuskForm1);
    VuskForm1->SetCaption(L"ShutDown Note");
    const int top = VuskDialogKit::ClientTop();
    lblshutnote = VuskDialogKit::NewLabel(this, VuskForm1, L"lblshutnote", L"Your computer will shut down in 30 seconds.", 20, top + 12, 355, 20,
                                          0x282828);
    lblshutnote->Font().SetSize(9);
    lblshutnote->SetAlignment(vusk::TAlignment::taCenter);
    lbltime = VuskDialogKit::NewLabel(this, VuskForm1, L"lbltime", L"30", 20, top + 38, 355, 44, 0x0000FF);
    lbltime->Font().SetSize(26);
    lbltime->SetAlignment(vusk::TAlignment::taCenter);
    btnCancel = VuskDialogKit::NewButton(this, VuskForm1, L"btnCancel", L"Cancel", 152, top + 100, 90, 28);
    btnCancel->OnClick = [this](TObject*) {
        cancelled_ = true;
        tmr1->SetEnabled(false);
        SetModalResult(classlib::mrCancel);
    };
    VuskForm1->OnVuskCloseQuery = [](TObject*, bool& c) { c = false; };
    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(1000);
    tmr1->SetEnabled(false);
    tmr1->OnTimer = [this](TObject*) { Tick(); };
    FinishLoading();
}

void TFrmShutDownNote::Tick() {
    --counter_;
    if (counter_ < 0) {
        tmr1->SetEnabled(false);
        SetModalResult(classlib::mrOk);
        return;
    }
    lbltime->SetCaption(std::to_wstring(counter_));
}

bool TFrmShutDownNote::Execute() {
    cancelled_ = false;
    counter_ = 30;
    if (Hook()) {
        const bool ranOut = Hook()();
        cancelled_ = !ranOut;
        return ranOut;
    }
    const std::wstring face = PublicFuns::GetTranslationFont();
    vusk::SetButtonFonts(*btnCancel, face, PublicFuns::GetTranslationCharset(), 0);
    btnCancel->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmShutDownNote.btnCancel.caption", L"Cancel"));
    // The note in the user's language (English unless the language file has it).
    if (!face.empty()) lblshutnote->Font().SetName(face);
    lblshutnote->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmShutDownNote.lblshutnote.caption",
                                                       L"Your computer will shut down in 30 seconds."));
    lbltime->SetCaption(L"30");
    tmr1->SetEnabled(true);
    const int r = ShowModal();
    tmr1->SetEnabled(false);
    return r == classlib::mrOk && !cancelled_;
}
