// The custom scan areas dialog of the registry cleaner page: the 20 registry categories with their
// summaries in a checked list. The page hands it its category entries; OK copies the ticks back
// (at least one area must stay ticked) and says whether any changed; Cancel changes nothing.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPanel.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "engines/RegScanTypes.h"

// What a registry area checks, in a few words: the summary the dialog's Summary column and the
// registry page's area rows show (language section "Summary", the area's settings key; this text
// when the language has none). Empty for a category out of range.
std::wstring AreaSummary(int scanType);

class TFrmCustom : public classlib::TForm {
public:
    TFrmCustom(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmListView* lvtype;
    kelm::TKelmPanel* pnlbutton;
    kelm::TKelmButton *btnre, *btnall, *btnnone, *btnok, *btnCancel;

    // The page's entries (not owned), in category order.
    std::vector<TEntry*> Entries;
    // Set by OK when a tick differs from the page's entries (which then hold the new ticks).
    bool Changed = false;
    bool OkPressed = false;
    const std::vector<std::unique_ptr<TEntry>>& Working() const { return working_; }

    void FormShow();
    void OkClick();
    void CancelClick();
    // 0 ticks every area, 1 unticks every area, 2 ticks the first-start choice.
    void SelectAreas(int kind);

private:
    std::vector<std::unique_ptr<TEntry>> working_;
    IPageHost& host_;
};
