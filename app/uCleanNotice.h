// The result notice of the automatic clean: a small skinned window in the corner of the screen that
// says the scheduled clean is done, when the checkup task runs next, and what was cleaned. It closes
// itself after a minute; however it closes, it asks the hidden form of the automatic clean to close.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "Controls/Vusk/VuskForm.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskLabel.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "engines/ExamHelper.h"

namespace uCleanNotice {

// The next run of a scheduled task as the scheduler reports it.
struct TNextRunInfo {
    bool HasNextRun = false;   // the task reports a next run time
    SYSTEMTIME NextRun{};
    int FirstTriggerType = -1; // TASK_TRIGGER_TYPE of the first trigger; -1 when the task has none
};
// Opens the task by name; false when it cannot be opened.
using TNextRunReader = std::function<bool(const std::wstring& taskName, TNextRunInfo& info)>;
// The Task Scheduler 1.0 reader.
bool ReadLegacyNextRun(const std::wstring& taskName, TNextRunInfo& info);

// A moment in the user's short date format followed by the time as "HH:mm".
std::wstring NextRunTimeText(const SYSTEMTIME& t);
// The next-run line: "The next time: <date> hh:mm", "The next time: At login" (logon trigger),
// "The next time: On Idle" (idle trigger), "The next time:" alone for other triggers; empty when the
// task could not be opened.
std::wstring NextRunLine(bool opened, const TNextRunInfo& info);

class TFrmAutoCleanNotice : public classlib::TForm {
public:
    TFrmAutoCleanNotice(classlib::TComponent* owner, TNextRunReader nextRun);
    ~TFrmAutoCleanNotice() override;

    vusk::TVuskForm* wsfrm1;
    vusk::TVuskLabel* lbltitle;
    vusk::TVuskLabel* lblnexttime;
    vusk::TVuskLabel* lblresult;
    vusk::TVuskImage* imgresult;
    classlib::TTimer* tmr2;

    // Handed over before the notice is shown.
    uExamBase::TExamFixCounts FixCounts;
    HWND RunWindow = nullptr;

    // Translates, fills the next-run line, starts the close timer and shows the window (it fades in).
    void ShowNotice();
    void ApplyLanguage();
    void ShowNextRun();

private:
    void DrawResult(classlib::TBitmap32& canvas);
    TNextRunReader nextRun_;
    bool closing_ = false;
};

}  // namespace uCleanNotice
