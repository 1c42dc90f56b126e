// The advanced settings dialog of the advanced clean page: the page's junk file types as a grid of
// check boxes (check, uncheck, remove, add), and the page's two search options: find invalid
// shortcuts and find empty files. The type list is edited in place, and only at OK; the page keeps
// saving it.
#pragma once
#include <memory>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmCheckRadioGroup.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/cleaner/uJunkTypes.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class TFrmAdvSettings : public classlib::TForm {
public:
    TFrmAdvSettings(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmPanel *pnlwork, *pnlbutton;
    kelm::TKelmLabel* lblinfo;
    kelm::TKelmCheckBox *wckshortcut, *wcknull;
    kelm::TKelmCheckRadioGroup* groupfile;
    kelm::TKelmButton *btnre, *btnall, *btnnone, *btnadd, *btnremove, *btnok, *btnCancel;

    // The page's type list (not owned), set before ShowTypes.
    TJunkTypeList* Types = nullptr;
    // Set by OK; read by the page after the dialog has closed.
    bool Confirmed = false;

    void ShowTypes();
    void StoreTypes();
    bool HasCheckedType() const;
    void ApplyLanguage();
    // 0 all, 1 none, 2 the recommended (level 0) types.
    void SelectTypes(int mode);
    void RemoveSelected();
    // Asks for a mask and a summary and adds the type, checked; refuses a listed or illegal mask.
    void AddType();
    void OkClick();
    void CancelClick();

private:
    bool CanClose();
    // Records added in this dialog that OK has not yet handed to the page's list.
    std::vector<std::unique_ptr<TJunkType>> added_;
    IPageHost& host_;
};
