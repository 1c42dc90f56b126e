// The one-line input dialog: a caption, a prompt and an edit, OK and Cancel. Tests answer it through
// SetAnswerHook instead of showing it.
#pragma once
#include <functional>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmEditStyle.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmLabel.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

class TFrminput : public classlib::TForm {
public:
    TFrminput(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmLabel* lblprompt;
    kelm::TKelmEdit* edtinput;
    kelm::TKelmButton *btnok, *btnCancel;

    void SetCaption(const std::wstring& caption);
    void SetPrompt(const std::wstring& prompt);
    // The dialog's own texts replace caption and prompt when the language file has them.
    void ApplyLanguage();
    // Shows the dialog modally; true when it was closed with OK. Text then holds what was typed.
    bool Execute();
    std::wstring Text() const;

    // Answers every Execute without showing anything (caption, prompt, text in and out; true for OK).
    using TAnswerHook = std::function<bool(const std::wstring& caption, const std::wstring& prompt, std::wstring& text)>;
    static void SetAnswerHook(TAnswerHook hook);

private:
    std::wstring answered_;
    bool hooked_ = false;
    IPageHost& host_;
};
