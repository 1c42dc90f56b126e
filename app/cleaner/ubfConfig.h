// The "Exclude List" dialog of the large file finder: lists the finder's ignore list (the latest
// entry first) and takes the ticked entries off it at once; entries whose files are gone are dropped
// when the list is shown. It works on the finder's list in place; the finder saves it.
#pragma once
#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "classlib/Classes.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class TFrmBFConfig : public classlib::TForm {
public:
    TFrmBFConfig(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmPanel *pnlwork, *pnlbutton;
    kelm::TKelmListView* lstfile;
    kelm::TKelmButton *btnall, *btnnone, *BtnRemove;

    // The finder's ignore list (not owned), set before the dialog is shown.
    classlib::TStringList* IgnoreList = nullptr;

    void FormShow();
    void BuildColumns();
    void ShowList();
    void ApplyLanguage();
    void UpdateButtons();
    void Retranslate();
    bool HasChecked() const;
    // Checks (or unchecks) every row.
    void CheckAll(bool checked);
    // Takes the ticked rows off the list.
    void RemoveChecked();

private:
    IPageHost& host_;
};
