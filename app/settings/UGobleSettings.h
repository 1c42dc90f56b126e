// The settings dialog: a strip of seven tabs on the left, the page of the chosen tab beside it, and
// "Save" and "Cancel". Each page is made the first time its tab is chosen and lives, with what the
// user entered, until the dialog goes. "Save" stores every page that was opened (and only those) and
// tells the tray program to reload its settings; "Cancel" and a "No" to the close question store
// nothing. Made on the page host of the window that opens it.
#pragma once
#include <functional>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageFrame.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class TSettingsPage;
class TFrmGeneral;
class TFrmSettingClean;
class TFrmExclusion;
class TFrmExamCustom;
class TfrmTraySetting;
class TFrmBoosterSettings;

class TFrmGobleSettings : public classlib::TForm {
public:
    // The tabs, in strip order.
    enum TTab : int { tabGeneral, tabClean, tabExclusion, tabCheckup, tabTray, tabSysProtect, tabBooster,
                      kTabCount };

    TFrmGobleSettings(classlib::TComponent* owner, IPageHost& host);
    ~TFrmGobleSettings() override;

    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmPanel *dpnl1, *pnlwork, *pnlbtn;
    kelm::TKelmButton* Tabs[kTabCount];   // TabBtnGeneral ... btnstartup
    kelm::TKelmButton *btnok, *btnCancel;

    // The pages, null until their tab is first chosen.
    TFrmGeneral* General = nullptr;
    TFrmSettingClean* Clean = nullptr;
    TFrmExclusion* Exclusion = nullptr;
    TFrmExamCustom* Checkup = nullptr;
    TfrmTraySetting* Tray = nullptr;
    TPageFrame* SysProtect = nullptr;   // TfrmRegFilter
    TFrmBoosterSettings* Booster = nullptr;

    // Set by a page that marks a change itself (an entry added or removed through a dialog).
    bool Changed = false;
    // The close question's rule, alike for every page: a page marked a change, or an input of any
    // opened page differs from what it loaded (or last saved).
    bool HasUnsavedChanges() const;
    bool ClosedByButton = false;
    // Saves made (every page that exists, then the tray notice).
    int SaveCount = 0;

    IPageHost& Host() { return host_; }
    // Chooses a tab as a click on it does (its page is made and shown).
    void SelectTab(int tab);
    int SelectedTab() const;
    void SelectPage(kelm::TKelmButton* button);
    TPageFrame* PageOf(int tab) const;
    // Saves every page that exists, in tab order, then tells the tray program.
    void SaveAllPages();
    // Posts 2041 to the tray program's window when it runs; true when it was posted.
    bool NotifyTrayProgram();
    void SaveClick();
    void CancelClick();
    void ApplyLanguage();

    // Shows the dialog modally (the show hook instead, when one is set) and returns when it closed.
    void Execute();
    // Tests: called in place of the modal loop with the shown dialog; the hook closes it (or not).
    using TShowHook = std::function<void(TFrmGobleSettings& dialog)>;
    static void SetShowHook(TShowHook hook);

    // A wheel turn over the dialog: the exclusion tree, when shown, takes the focus; true when moved.
    bool FormMouseWheel();

private:
    void CloseQuery(bool& canClose);
    void MouseWheelOverDialog();
    IPageHost& host_;
};
