#include "app/dialogs/UCreateBackup.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "Controls/Kelm/KelmDefaultLook.h"
#include "Controls/Kelm/KelmGaussianBlur.h"
#include "app/shell/PageKit.h"
#include "app/dialogs/uBRThread.h"
#include "engines/RegExport.h"
#include "engines/RegScanDefine.h"
#include "public/LanguageTexts.h"
#include "classlib/SysUtils.h"
#include "public/SysRestore.h"
#include "public/WorkFolder.h"

using namespace kelm;

namespace {
std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); }
}  // namespace

void BackupFailureText(unsigned long code, std::wstring& reason, std::wstring& advice) {
    switch (code) {
    case uBRThread::kNotPrivate:
        // The export is packed from a folder only administrators may change; where the system keeps
        // no owner or access list for it (so under Wine), no backup can be made safely.
        reason = Tr(L"RegBackupNotPrivate", L"The folder the registry export is packed from could not be kept to the "
                                            L"administrators alone, so another program could have changed the export.");
        advice = Tr(L"RegBackupNotPrivateAdvice", L"Create a system restore point instead. A registry backup needs a "
                                                  L"system that keeps the access lists of folders.");
        return;
    case ERROR_PATH_NOT_FOUND:
        reason = Tr(L"RegBackupNoFolder", L"The backup folder in the program's data folder could not be made.");
        break;
    case ERROR_ACCESS_DENIED:
        reason = Tr(L"RegBackupFolderRefused", L"The backup folder could not be opened for writing, or it leads elsewhere.");
        break;
    default: {
        std::wstring text = classlib::Trim(classlib::SysErrorMessage(code));
        reason = (text.empty() ? std::wstring() : text + L" ") + L"(" + std::to_wstring(code) + L")";
        break;
    }
    }
    advice = Tr(L"RegBackupAdvice", L"Make sure the drive of the program's data folder has free space, then try again.");
}

bool UnlockRegistryEditorIfAsked(IPageHost& host) {
    if (!RegExport::IsRegistryToolsDisabled()) return true;
    if (host.ShowMessageBox(
            3, Tr(L"RegeditorLocked", L"Your regeditor has been disabled, do you want to unlock the regeditor?"), 3) !=
        IDYES)
        return false;
    if (RegExport::EnableRegistryTools()) return true;
    host.ShowMessageBox(1, Tr(L"failtounLock", L"Can not unlock your regeditor, may be you need more privilege."), 4);
    return false;
}

TFrmBackup::TFrmBackup(classlib::TComponent* owner, IPageHost& host) : TForm(owner, L"TFrmBackup"), host_(host) {
    const TKelmPadding m = PageKit::MakeDialogFrame(*this, Host(), dfrm1, style);
    // The frame in the main window's skin: its picture, else its colour.
    PageKit::TakeHostSkin(Host(), *dfrm1, *style);
    SetBounds(0, 0, 360, 196);
    dfrm1->SetCaption(L"Backup");
    const int top = std::max<int>(m.Top + dfrm1->CaptionHeight(), 39);
    pnlwork = new TKelmPanel(this);
    pnlwork->SetBounds(9, top, 360 - 18, 196 - top - 9);
    designedPanelHeight_ = pnlwork->Height();
    pnlwork->SetSurfaceColor(0x00FFFFFF);
    pnlwork->SetParent(dfrm1);
    btnsys = PageKit::NewButton(this, pnlwork, L"btnsys", L"Create system restore point", 41, 25, 260, 40);
    btnreg = PageKit::NewButton(this, pnlwork, L"btnreg", L"Create full registry backup", 41, 81, 260, 40);
    btnsys->OnClick = [this](classlib::TObject*) { btnsysClick(); };
    btnreg->OnClick = [this](classlib::TObject*) { btnregClick(); };
    for (TKelmLabel** l : {&lblsys, &lblreg}) {
        *l = new TKelmLabel(this);
        (*l)->Name = l == &lblsys ? L"lblsys" : L"lblreg";
        (*l)->Font().SetName(L"Tahoma");
        (*l)->Font().SetSize(8);
        (*l)->Font().SetColor(0x0060B0);   // a dark orange: a remark, as beside the settings' switches
        (*l)->SetWordBreak(true);
        (*l)->AutoShowHint = false;
        (*l)->Hide();
        (*l)->SetParent(pnlwork);
    }
    wht1 = new TKelmWindowHint(this);
    ApplyDefaultSkin(*wht1);
    wht1->FrameCount = std::max(1, wht1->FrameCount);
    dfrm1->OnKelmCloseQuery = [](classlib::TObject*, bool& c) { c = true; };
    OnShow = [this](classlib::TObject*) {
        ApplyLanguage();
        CheckChoices();
    };
    OnKeyDown = [this](classlib::TObject*, WORD& key, classlib::TShiftState) {
        if (key == VK_ESCAPE) SetModalResult(classlib::mrCancel);
    };
    FinishLoading();
    designedHeight_ = Height();
}

void TFrmBackup::ApplyLanguage() {
    const std::wstring face = PublicFuns::GetTranslationFont();
    if (!face.empty()) Font().SetName(face);
    dfrm1->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmBackup.Caption", dfrm1->Caption()));
    for (TKelmButton* b : {btnsys, btnreg}) {
        if (!face.empty()) b->Font().SetName(face);
        b->SetCaption(PublicFuns::GetTranslation(L"Translation", L"FrmBackup." + b->Name + L".caption", b->Caption()));
    }
    dfrm1->RebuildFrame();
}

std::wstring TFrmBackup::RestorePointUnavailable() {
    switch (USysRestoreFuns::ReachRestore()) {
    case USysRestoreFuns::TRestoreReach::Works: return {};
    case USysRestoreFuns::TRestoreReach::NotAvailable:
        return Tr(L"NotSupportOS", L"The feature is not supported on this operating system.");
    case USysRestoreFuns::TRestoreReach::NoClient:
        return Tr(L"RestoreClientMissing", L"System Restore cannot be reached on this computer.");
    case USysRestoreFuns::TRestoreReach::NoAnswer: break;
    }
    return Tr(L"RestorePointNoAnswer", L"Not possible on this computer: System Restore refuses every request "
                                       L"without giving a reason.");
}

std::wstring TFrmBackup::RegistryBackupUnavailable() {
    // The export is packed in a fresh folder of the work folder, which only administrators may
    // change; where the system cannot keep that folder to them, no backup can be made.
    WorkFolder::TWorkFolder work;
    if (work.Valid()) return {};
    return Tr(L"RegBackupNoWorkFolder", L"Not possible on this computer: a backup is packed in a folder only "
                                        L"administrators can change, and") +
           L" " + work.Reason() + L".";
}

void TFrmBackup::CheckChoices() {
    const std::wstring sys = RestorePointUnavailable(), reg = RegistryBackupUnavailable();
    for (auto [button, label, why] : {std::tuple{btnsys, lblsys, sys}, std::tuple{btnreg, lblreg, reg}}) {
        button->SetEnabled(why.empty());
        label->SetCaption(why);
        label->SetVisible(!why.empty());
    }
    LayOut();
}

void TFrmBackup::LayOut() {
    // Each choice, and under one that cannot work its reason; the designed places while both can.
    const int left = 41, width = 260;
    int y = 25;
    for (auto [button, label] : {std::pair{btnsys, lblsys}, std::pair{btnreg, lblreg}}) {
        button->SetBounds(left, y, width, 40);
        y += 40;
        if (label->Visible()) {
            const int w = pnlwork->Width() - 2 * 20;
            const int h = WrappedTextHeight(&label->Font(), label->Caption(), w - 4) + 2;
            label->SetBounds(20, y + 4, w, h);
            y += 4 + h;
        }
        y += 16;
    }
    // The designed sizes, grown by what the reasons need.
    const int grow = std::max(0, y + 11 - designedPanelHeight_);
    pnlwork->SetBounds(pnlwork->Left(), pnlwork->Top(), pnlwork->Width(), designedPanelHeight_ + grow);
    const int height = designedHeight_ + grow;
    if (height != Height()) {
        // Grown or shrunk about its middle, so it stays centred where it was shown.
        SetBounds(Left(), Top() - (height - Height()) / 2, Width(), height);
        dfrm1->RebuildFrame();
    }
    pnlwork->Redraw();
}

bool TFrmBackup::RegistryEditorUsable() { return UnlockRegistryEditorIfAsked(Host()); }

void TFrmBackup::btnregClick() {
    if (RegistryEditorUsable()) CreateRegistryBackup();
    SetModalResult(classlib::mrOk);
}

void TFrmBackup::StepAside() {
    // Hidden while it is the active window and every other window of the program is disabled by the
    // modal loop, the dialog would pass the activation to another program's window (the tray's
    // always-on-top one), which then kept the keys from the result box and from the main window.
    if (HandleAllocated() && GetActiveWindow() == Handle())
        if (HWND owner = GetWindow(Handle(), GW_OWNER)) SetActiveWindow(owner);
    Hide();
}

std::wstring TFrmBackup::CreateRegistryBackup() {
    StepAside();
    LastArchive.clear();
    const std::wstring stamp = RegScanDefine::GetTimeStampText();
    wht1->NewHint = Tr(L"CreateBackupReg", L"Creating backup data... Please wait for a few minutes.");
    wht1->CreateHintForm();
    uBRThread::TBackThread worker(Host().DataFolder() + L"Backup", stamp, true);
    worker.Popup = wht1;
    worker.PopupWnd = wht1->GetHintHandle();
    worker.MaxExportBytes = MaxExportBytes;
    worker.Start();
    const int code = PageKit::WaitWithHint(*wht1, Handle());
    worker.WaitFor();
    if (code != 0 || worker.Result != 0) {
        const DWORD c = worker.Result ? worker.Result : static_cast<DWORD>(code);
        // A registry too large to be put back from its backup gets no backup, and is told why; so
        // does one with a key whose name a backup cannot hold, which is named.
        std::wstring reason, advice;
        if (c == uBRThread::kExportTooLarge) {
            reason = Tr(L"RegBackupTooLarge", L"The registry is larger than a restore can take back.");
            advice = Tr(L"RegBackupTooLargeAdvice", L"Create a system restore point instead.");
        } else if (c == uBRThread::kNameRefused) {
            reason = Tr(L"RegBackupBadName", L"A name in the registry holds a line break or a NUL, which a backup "
                                                      L"cannot hold:") +
                     L" " + uBRThread::ShownName(worker.Problem);
            advice = Tr(L"RegBackupBadNameAdvice", L"Remove or rename that key, or create a system restore point instead.");
        } else {
            BackupFailureText(c, reason, advice);
        }
        Host().ShowMessageBox(
            1, PageKit::ErrorText(Tr(L"RegBackupFail", L"Failed to create the backup of registry."), reason, advice), 4);
        return {};
    }
    LastArchive = worker.FileName;
    Host().ShowMessageBox(2, Tr(L"RegBackupDone", L"The backup of registry is successfully created."), 4);
    return LastArchive;
}

void TFrmBackup::btnsysClick() {
    if (CreateRestorePoint())
        SetModalResult(classlib::mrOk);
    else if (!Visible())
        Show();
}

bool TFrmBackup::CreateRestorePoint() {
    StepAside();
    if (!USysRestoreFuns::IsRestoreAvailable()) {
        Host().ShowMessageBox(2, Tr(L"NotSupportOS", L"The feature is not supported on this operating system."), 4);
        return false;
    }
    if (!USysRestoreFuns::LoadRestoreClient()) {
        Host().ShowMessageBox(
            1,
            PageKit::ErrorText(Tr(L"RestorePointFail", L"Failure to create restore point."),
                               Tr(L"RestoreClientMissing", L"System Restore cannot be reached on this computer."),
                               Tr(L"RestoreClientAdvice", L"Make sure the System Restore service is installed and "
                                                          L"running, then try again.")),
            4);
        return false;
    }
    return PageKit::CreateRestorePointWithWait(Host(), *wht1, Handle());
}
