#include "app/privacy/UShutDownNote.h"

#include "app/shell/PageKit.h"
#include "public/LanguageTexts.h"

using namespace kelm;
using classlib::TObject;

namespace {
TFrmShutDownNote::TAnswerHook& Hook() {
    static TFrmShutDownNote::TAnswerHook hook;
    return hook;
}
}  // namespace

void TFrmShutDownNote::SetAnswerHook(TAnswerHook hook) { Hook() = std::move(hook); }

TFrmShutDownNote::TFrmShutDownNote(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmShutDownNote") {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, host, VuskForm1, style);
    // The frame in the main window's skin picture, when it has one.
    PageKit::TakeHostSkin(host, *VuskForm1, *style, false);
    SetBounds(0, 0, 395 + m.Left + m.Right, 153 + m.Top + m.Bottom);
    VuskForm1->SetCaption(L"ShutDown Note");
    const int top = m.Top + VuskForm1->CaptionHeight();
    lblshutnote = new TKelmLabel(this);
    lblshutnote->SetBounds(m.Left + 20, top + 12, 355, 20);
    lblshutnote->Font().SetName(L"Tahoma");
    lblshutnote->Font().SetSize(9);
    lblshutnote->Font().SetColor(0x282828);
    lblshutnote->SetAlignment(kelm::taCenter);
    lblshutnote->SetCaption(L"你的电脑将在30秒内关机");
    lblshutnote->SetParent(VuskForm1);
    lbltime = new TKelmLabel(this);
    lbltime->SetBounds(m.Left + 20, top + 38, 355, 44);
    lbltime->Font().SetName(L"Tahoma");
    lbltime->Font().SetSize(26);
    lbltime->Font().SetColor(0x0000FF);
    lbltime->SetAlignment(kelm::taCenter);
    lbltime->SetCaption(L"30");
    lbltime->SetParent(VuskForm1);
    btnCancel = PageKit::NewButton(this, VuskForm1, L"btnCancel", L"Cancel", m.Left + 152, top + 92, 90, 26);
    btnCancel->OnClick = [this](TObject*) {
        cancelled_ = true;
        tmr1->SetEnabled(false);
        SetModalResult(classlib::mrCancel);
    };
    VuskForm1->OnKelmCloseQuery = [](TObject*, bool& c) { c = false; };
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
    btnCancel->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmShutDownNote.btnCancel.caption", L"Cancel"));
    lbltime->SetCaption(L"30");
    tmr1->SetEnabled(true);
    const int r = ShowModal();
    tmr1->SetEnabled(false);
    return r == classlib::mrOk && !cancelled_;
}
