// The countdown shown before the computer is switched off after a disk erase: 30 seconds, with
// "Cancel". Tests answer it through SetAnswerHook instead of showing it.
#pragma once
#include <functional>

#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskPngButton.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"

class TFrmShutDownNote : public classlib::TForm {
public:
    TFrmShutDownNote(classlib::TComponent* owner, IPageHost& host);
    vusk::TVuskForm* VuskForm1;
    vusk::TVuskLabel *lblshutnote, *lbltime;
    vusk::TVuskPngButton* btnCancel;
    classlib::TTimer* tmr1;

    // Shows the countdown modally; true when the count ran out (the computer is to be switched
    // off), false when the user cancelled.
    bool Execute();
    bool Cancelled() const { return cancelled_; }
    int Counter() const { return counter_; }
    void Tick();

    // Answers every Execute without showing anything (true: the count ran out).
    using TAnswerHook = std::function<bool()>;
    static void SetAnswerHook(TAnswerHook hook);

private:
    bool cancelled_ = false;
    int counter_ = 30;
};
