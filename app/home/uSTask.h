// The schedule dialog of the scheduled checkup: when the checkup runs (daily, weekly on a day,
// monthly on a date, on idle, at logon), at what time, and whether it runs silently. The home page
// shows it when its schedule switch is turned on and makes the task from the answer.
#pragma once
#include <windows.h>
#include <mstask.h>

#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmCheckBox.h"
#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmUpDown.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"

namespace uSTask {

enum : int { kRunDaily = 0, kRunWeekly = 1, kRunMonthly = 2, kRunIdle = 3, kRunLogon = 4 };

// What the user chose.
struct TScheduleChoice {
    int RunType = kRunWeekly;
    int DayIndex = 0;          // weekly: 0 Monday .. 6 Sunday; monthly: 0 for day 1 .. 29 for day 30
    int Hour = 0, Minute = 0;
    bool Silent = false;
};

// The task's parameters: " -silent" (with the leading blank) or "-c".
std::wstring TaskParameters(bool silent);
// Weekday mask of the scheduler: Monday 2 .. Saturday 64, Sunday 1.
int WeekdayMask(int dayIndex);
// Day-of-month mask: 2 to the power of the entry's index.
int DayOfMonthMask(int dayIndex);
// The Task Scheduler 1.0 trigger of a choice (starting today).
TASK_TRIGGER LegacyTrigger(const TScheduleChoice& c);
// The Task Scheduler 2.0 trigger type of a run type (2 daily, 3 weekly, 4 monthly, 6 idle, 9 logon).
int TriggerType2(int runType);

}  // namespace uSTask

class TFrmSchedule : public classlib::TForm {
public:
    TFrmSchedule(classlib::TComponent* owner, IPageHost& host);
    IPageHost& Host() const { return host_; }
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* style;
    kelm::TKelmLabel *lblinfo, *lbltype, *lblweek, *lbltime;
    kelm::TKelmCombobox *cbbtype, *cbbweek;
    kelm::TKelmUpDown* udtime;
    kelm::TKelmCheckBox* chksilent;
    kelm::TKelmPanel* pnlbutton;
    kelm::TKelmButton *btnok, *btnCancel;

    void FormShow();
    void FillRunTypes();
    void FillDayList();
    void cbbtypeChange();
    void ApplyLanguage();
    void btnokClick();
    void btnCancelClick();
    // The choice the controls hold.
    uSTask::TScheduleChoice Choice() const;

private:
    int filledFor_ = -1;
    IPageHost& host_;
};
