// The "Backup" dialog: a system restore point or a full backup of the registry into the data
// folder's Backup folder (an ".rbk" archive written by the backup worker).
#pragma once
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class TFrmBackup : public classlib::TForm {
public:
    TFrmBackup(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }

    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmPanel* pnlwork;
    kelm::TKelmButton *btnsys, *btnreg;
    // Under a choice that cannot work on this computer: why (hidden while it can).
    kelm::TKelmLabel *lblsys, *lblreg;
    kelm::TKelmWindowHint* wht1;

    void ApplyLanguage();
    // Asks both choices whether they can work here, before the user starts one: a choice that cannot
    // is greyed with its reason under it, and the dialog grows to hold the reasons. At every showing.
    void CheckChoices();
    // Why the choice cannot work on this computer; empty when it can.
    static std::wstring RestorePointUnavailable();
    static std::wstring RegistryBackupUnavailable();
    // "Create full registry backup": asks to unlock a registry editor locked by policy first.
    void btnregClick();
    void btnsysClick();
    // The full backup with the wait popup; the result message follows. The archive's path, empty
    // when none was made.
    std::wstring CreateRegistryBackup();
    bool CreateRestorePoint();
    // The archive the last backup wrote.
    std::wstring LastArchive;
    // The largest export kept (what a restore accepts).
    unsigned long long MaxExportBytes = 512ull << 20;

private:
    // Asks to unlock a registry editor locked by policy; false when it stays locked.
    bool RegistryEditorUsable();
    // Out of sight while the work runs, the activation handed to the owner first.
    void StepAside();
    // Places the buttons and the reasons shown under them, and sizes the dialog to hold them.
    void LayOut();
    IPageHost& host_;
    int designedPanelHeight_ = 0, designedHeight_ = 196;
};

// Why a full backup was not made and what the user can do, for a result of the backup worker other
// than the two the dialog names itself (too large, a name it cannot hold).
void BackupFailureText(unsigned long code, std::wstring& reason, std::wstring& advice);

// The registry editor locked by policy: asks to unlock it (shared by the backup and restore
// dialogs). False when it stays locked.
bool UnlockRegistryEditorIfAsked(IPageHost& host);
