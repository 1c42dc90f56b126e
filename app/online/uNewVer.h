// The new-version dialog: what the new version brings, and three answers: update now, not now, or
// ignore this version. Tests answer it through SetAnswerHook instead of showing it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmMemo.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class TFrmNewVer : public classlib::TForm {
public:
    TFrmNewVer(classlib::TComponent* owner, IPageHost& host);
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmLabel *lblTitle, *lblignore;
    kelm::TKelmMemo* mmoinfo;
    kelm::TKelmButton *btnupdate, *btnno;

    // Texts and fonts of the language in use.
    void ApplyLanguage();
    // The memo's lines (the version file's NewInfo lines).
    void SetInfo(const std::vector<std::wstring>& lines);
    // Shows the dialog modally: 1 update now, 2 not now or closed, 5 ignore this version.
    int Execute();

    using TAnswerHook = std::function<int(const std::vector<std::wstring>& lines)>;
    static void SetAnswerHook(TAnswerHook hook);

private:
    IPageHost& host_;
};
