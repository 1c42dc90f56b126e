// The dialogs the main window opens itself: the theme popup, the settings dialog, the about box
// and the registry backup and restore dialogs.
#include "app/FrmKQMain.h"
#include "app/SkinApply.h"
#include "app/dialogs/UAbout.h"
#include "app/dialogs/UCreateBackup.h"
#include "app/dialogs/uRestore.h"
#include "app/dialogs/uTheme.h"
#include "app/settings/UGobleSettings.h"
#include "public/LanguageTexts.h"

using namespace classlib;
using namespace kelm;

namespace {
std::wstring Tr(const std::wstring& section, const std::wstring& key, const std::wstring& def) {
    return PublicFuns::GetTranslation(section, key, def);
}

// What the dialog buttons say while a page is busy.
std::wstring BusyText() {
    return Tr(L"Message", L"Working", L"Please wait for the current task done, and try again.");
}
}  // namespace

// While a page is busy only the message appears. Otherwise the popup is made once and kept in
// themePopup_, so later openings just move it and show it again.
void TFrmKQMain::OpenThemes() {
    if (Busy) {
        ShowMessageBox(2, BusyText(), 4);
        return;
    }
    // The popup's constructor takes *skins_ by dereference, so the skin object has to exist before
    // the popup is made.
    if (!skins_) LoadCurrentSkin();
    if (!themePopup_) {
        themePopup_ = new TFrmSkin(this, PageHost(), *skins_);
        themePopup_->OnAlphaChange = [this](int alpha) { SkinApply::SetPanelsAlpha(pnlmain, alpha); };
    }
    const RECT r = BoundsRect();
    // Centres the popup 183 pixels left of the window's right edge: with left 100, width 1000 and
    // a popup 400 wide, x is 100 + 1000 - 200 - 183 = 717, its middle 917. It is recomputed at
    // each opening because the window may have moved or been resized.
    themePopup_->SetBounds(r.left + Width() - themePopup_->Width() / 2 - 183, r.top + 30, themePopup_->Width(),
                           themePopup_->Height());
    themePopup_->Show();
}

void TFrmKQMain::OpenSettings(int tab) {
    if (settingsDlg_) {
        settingsDlg_->SelectTab(tab);
        return;
    }
    ShowModalMask(false);
    auto* dialog = new TFrmGobleSettings(this, PageHost());
    // Set before Execute, so a request arriving while the dialog runs takes the early return above
    // and only switches the tab.
    settingsDlg_ = dialog;
    dialog->SelectTab(tab);
    dialog->Execute();
    // Cleared before the delete, so SettingsDialog() never hands out a pointer to a destroyed
    // dialog.
    settingsDlg_ = nullptr;
    delete dialog;
    HideModalMask();
}

void TFrmKQMain::OpenAbout() {
    ShowModalMask(false);
    auto* about = new Tfrmabout(this, PageHost());
    about->ShowModal();
    delete about;
    HideModalMask();
}

void TFrmKQMain::OpenBackup() {
    if (Busy) {
        ShowMessageBox(2, BusyText(), 4);
        return;
    }
    ShowModalMask(false);
    {
        // The inner block destroys the dialog before the mask is lifted.
        TFrmBackup dialog(this, PageHost());
        dialog.ShowModal();
    }
    HideModalMask();
}

void TFrmKQMain::OpenRestore() {
    if (Busy) {
        ShowMessageBox(2, BusyText(), 4);
        return;
    }
    ShowModalMask(false);
    {
        TFrmRestore dialog(this, PageHost());
        // Has to be set before ShowModal, which returns only once the dialog is closed.
        dialog.Folder = dataFolder_;
        dialog.ShowModal();
    }
    HideModalMask();
}
