/*
 * Shows the progress of the registry hive analysis in a dialog and passes on the end of the later
 * replacement. The first show creates the helper and starts the analysis; the helper reports by
 * WM_HIVE_NOTIFY messages to this window, and WndProc turns them into bar steps, error boxes and
 * the closing with mrOk. Helper and dialog share the Hives list. The dialog object has to live on
 * until a replacement begun by StartReplace has ended, since it owns the helper and receives its
 * messages.
 */
#include "app/tuneup/uDefProcess.h"

#include <algorithm>

#include "Controls/Vusk/VuskDefaultLook.h"
#include "app/shell/VuskDialogKit.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"


TFrmProcess::TFrmProcess(classlib::TComponent* owner, IPageHost& host, std::shared_ptr<uDefragHelper::IHiveSystem> system)
    : TForm(owner, L"TFrmProcess"), host_(host), system_(std::move(system)) {
    Name = L"FrmProcess";
    VuskForm1 = VuskDialogKit::MakeDialogFrame(*this, host_, L"VuskForm1", 398, 200 - VuskDialogKit::ClientTop() - 1);
    VuskForm1->CanMove = false;
    Position = classlib::TPosition::poDesigned;
    SetBounds(GetSystemMetrics(SM_CXSCREEN) / 2 - 200, (GetSystemMetrics(SM_CYSCREEN) - 26) / 2 - 100, 400, 200);
    VuskForm1->SetCaption(L"Registry Defragmenter");
    VuskAnimator1 = new vusk::TVuskAnimator(this);
    VuskAnimator1->Name = L"VuskAnimator1";
    VuskAnimator1->SetParent(VuskForm1);
    VuskAnimator1->SetBounds(137, 56, 28, 28);
    VuskAnimator1->SetTransparent(true);
    vusk::ApplyDefaultSkin(*VuskAnimator1, 28, 8);
    VuskAnimator1->DrawInterval = 100;
    VuskAnimator1->Loop = true;
    VuskAnimator1->SetStatus(vusk::TVuskAniState::WaRuning);
    lblwait = VuskDialogKit::NewLabel(this, VuskForm1, L"lblwait", L"Please Wait...", 176, 62, 193, 18, 0x383838);
    lblwait->SetEllipsisPosition(vusk::TEllipsisPosition::epEndEllipsis);
    lblwait->SetLayout(vusk::TTextLayout::tlCenter);
    pb1 = new vusk::TVuskProgress(this);
    pb1->Name = L"pb1";
    pb1->SetParent(VuskForm1);
    pb1->SetBounds(32, 95, 337, 18);
    pb1->SetTransparent(true);
    vusk::ApplyDefaultSkin(*pb1);
    lblinfo = VuskDialogKit::NewLabel(this, VuskForm1, L"lblinfo",
                                      L"During the term, your PC may lose responding a few seconds.", 12, 160, 376, 18,
                                      0x8B8B8B);
    lblinfo->SetAlignment(vusk::TAlignment::taCenter);
    lblinfo->SetEllipsisPosition(vusk::TEllipsisPosition::epEndEllipsis);

    tmr1 = new classlib::TTimer(this);
    tmr1->SetInterval(300);
    tmr1->OnTimer = [this](classlib::TObject*) {
        // Moves the bar slowly even when no hive is reported, but only through its first two
        // thirds: with a Max of 130, 130 / 3 is 43, so it stops at 87 and leaves the rest to
        // HiveDone and RunEnded.
        if (pb1->Max() / 3 < pb1->Max() - pb1->Position()) pb1->SetPosition(pb1->Position() + 1);
    };
    tmr1->SetEnabled(true);
    tmr2 = new classlib::TTimer(this);
    // This is 20 minutes, the longest the dialog waits for the analysis before TimeUp ends it.
    tmr2->SetInterval(1200000);
    tmr2->SetEnabled(false);
    tmr2->OnTimer = [this](classlib::TObject*) { TimeUp(); };
    ShowErrorBox = [this](const std::wstring& text) {
        MessageBoxW(HandleAllocated() ? Handle() : nullptr, (L"An error occurs: " + text).c_str(), L"",
                    MB_OK | MB_ICONERROR);
    };
    VuskForm1->OnVuskCloseQuery = [](classlib::TObject*, bool& c) { c = true; };
    // The bar's position shows on the main window's taskbar button while the dialog is up; it is
    // taken off when the dialog goes (the bar, full at the end, would otherwise stay on the button).
    OnShow = [this](classlib::TObject*) {
        pb1->SetTaskbarProgress(true);
        // Showing the dialog again starts no second analysis and keeps the helper with its
        // results.
        if (shownOnce_ || helper_) return;
        ApplyLanguage();
        shownOnce_ = true;
        CreateHelper();
        tmr2->SetEnabled(true);
        helper_->Analyze();
    };
    OnHide = [this](classlib::TObject*) { pb1->SetTaskbarProgress(false); };
    FinishLoading();
}

TFrmProcess::~TFrmProcess() {
    // The timer stops first, so that TimeUp cannot meet a helper that is being freed.
    tmr2->SetEnabled(false);
    helper_.reset();   // stops and joins a running analysis
}

void TFrmProcess::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    VuskForm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmProcess.caption", VuskForm1->Caption()));
    for (vusk::TVuskLabel* l : {lblwait, lblinfo}) {
        if (!face.empty()) l->Font().SetName(face);
        l->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmProcess." + l->Name + L".caption", l->Caption()));
    }
    VuskForm1->Invalidate();
}

// The helper keeps working on Hives through its address, so the list must outlive it. Wnd has to
// be set before Analyze, because the reports go to that window.
void TFrmProcess::CreateHelper() {
    helper_ = std::make_unique<uDefragHelper::THivesHelper>(true, &Hives, system_);
    helper_->Wnd = Handle();
}

void TFrmProcess::TimeUp() {
    tmr2->SetEnabled(false);
    // The worker writes the hive list: it has ended before the dialog closes and the page reads it.
    if (helper_) helper_->StopAndWait();
    SetModalResult(classlib::mrOk);
}

void TFrmProcess::StartReplace(HWND pageWindow) {
    pageWindow_ = pageWindow;
    if (helper_) helper_->ReplaceHives();
}

// A report that comes while there is no helper is dropped without reaching the base class.
void TFrmProcess::WndProc(classlib::TMessage& m) {
    if (m.Msg == msg::WM_HIVE_NOTIFY) {
        if (!helper_) return;
        switch (m.WParam) {
        case msg::HIVE_PASS_STARTED: PrepareRun(static_cast<int>(m.LParam)); break;
        case msg::HIVE_DONE: HiveDone(); break;
        case msg::HIVE_ERROR: ShowError(); break;
        case msg::HIVE_PASS_FINISHED: RunEnded(static_cast<int>(m.LParam)); break;
        default: break;
        }
        m.Result = 0;
        return;
    }
    TForm::WndProc(m);
}

void TFrmProcess::PrepareRun(int mode) {
    if (mode != 0) return;
    SetCursor(LoadCursor(nullptr, IDC_APPSTARTING));
    // Each hive counts 10 and another 100 are added: 3 hives give 130, of which HiveDone brings
    // 30. Only the analysis, mode 0, sets up the bar.
    pb1->SetMax(static_cast<int>(Hives.size()) * 10 + 100);
    pb1->SetPosition(0);
}

void TFrmProcess::HiveDone() { pb1->SetPosition(pb1->Position() + 10); }

// The text is stored in Errors before the box opens, so it is kept even when ShowErrorBox is
// empty.
void TFrmProcess::ShowError() {
    const std::wstring text = helper_ ? helper_->LastError : std::wstring();
    lblwait->SetCaption(text);
    Errors.push_back(text);
    if (ShowErrorBox) ShowErrorBox(text);
}

void TFrmProcess::RunEnded(int mode) {
    // Mode 1 is the replacement: the dialog stays as it is and the page is told, with SendMessageW
    // returning only after the page has handled it. Any other mode fills the bar and closes the
    // dialog.
    if (mode == 1) {
        if (pageWindow_) SendMessageW(pageWindow_, msg::WM_HIVE_NOTIFY, msg::HIVE_PASS_FINISHED, 1);
        return;
    }
    tmr2->SetEnabled(false);
    pb1->SetPosition(pb1->Max());
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    SetModalResult(classlib::mrOk);
}
