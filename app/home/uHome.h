// The home page (section Checkup): the checkup history panel or the checkup page on the left; the
// avatar and nickname, the registry-protection switch, the tools page and the share buttons on the
// right; the switch of the scheduled checkup at the bottom.
#pragma once
#include <functional>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmEdit.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmSwitch.h"
#include "app/shell/PageFrame.h"
#include "classlib/Timer.h"

class TFrmTools;
class TFrmButtons;
class TFrmHistory;
class TFrmExam;
class TFrmSchedule;
namespace UChangeHeader {
class TFrmChangeHeader;
}

class TFrmHome : public TPageFrame {
public:
    TFrmHome(classlib::TComponent* owner, IPageHost& host);
    // The popup has no owner (it is a window of its own) but shows this page's tools: it goes with
    // the page.
    ~TFrmHome() override;

    kelm::TKelmPanel *pnlwork, *pnlbottom, *pnlright, *pnltools;
    kelm::TKelmSwitch *swschedule, *swsecure;
    // Whether a registry-notification device answers (default: the program-wide driver client).
    // Switched on without one, the switch says protection is unavailable instead of on.
    std::function<bool()> ProtectionAvailable;
    // The text beside the protection switch and its colour, as drawn.
    std::wstring ProtectionText(classlib::TColor* colour = nullptr) const;
    kelm::TKelmImage* imgschedule;
    kelm::TKelmColorLabel* lblschedule;
    kelm::TKelmLabel* lbltools;
    kelm::TKelmEdit* edtuser;
    kelm::TKelmEditStyle* edtstyle;
    kelm::TKelmButton *btnhead, *btntools, *btnemail, *btnfacebook, *btntwitter, *btngoogle;
    TFrmHistory* History = nullptr;
    TFrmExam* Exam = nullptr;              // made at the first checkup
    TFrmSchedule* Schedule = nullptr;      // the schedule dialog, made at its first use
    // Shows the schedule dialog modally and answers its modal result (tests answer it themselves).
    std::function<int(TFrmSchedule&)> RunScheduleDialog;
    // The avatar picker, modal (the avatar button's click); tests run it themselves.
    void OpenAvatarPicker();
    std::function<void(UChangeHeader::TFrmChangeHeader&)> RunAvatarPicker;
    // Opens an address of the share buttons (owner: the page's window, or none); the shell's "open"
    // verb by default, tests record it. True when it was opened.
    std::function<bool(HWND owner, const std::wstring& address)> OpenAddress;
    // Opens it through OpenAddress; one that was not opened is said in a message box.
    void OpenOrSay(HWND owner, const std::wstring& address);
    // The share address of Kind (the product key's, else the default for that outside service).
    static std::wstring ShareAddress(int kind);
    // The chosen avatar ([GUI] HeadImage) on the avatar button, when the file exists and no other
    // program holds it open; otherwise the default picture stays. True when it was loaded.
    bool LoadAvatar();
    TFrmTools* Tools = nullptr;
    TFrmButtons* ButtonsPopup = nullptr;
    int CheckupStarts = 0;
    // Under the nickname: the problem count of the last checkup, "%d issues have been found." (hidden
    // until the checkup page has counted); tmrissues looks for a new count while a checkup page stands.
    kelm::TKelmColorLabel* lblissues;
    classlib::TTimer* tmrissues;
    void ShowIssueCount();

    void StartCheckup();
    // Ends the checkup page's engine (after writing its ignore list); the main window does it first
    // when it goes.
    void ReleaseCheckup();
    // The scheduled checkup: the task made or deleted through Task Scheduler 1.0 (before Windows 10)
    // or 2.0, and the schedule line shown from the task.
    void ApplyScheduleTask1(bool enable);
    void ApplyScheduleTask2(bool enable);
    void ShowScheduleState1();
    void ShowScheduleState2();
    // Starts reading the scheduled checkup's work item (Task Scheduler 1.0) on a worker thread, so
    // that the home page's first schedule line need not wait for the scheduler service; the main
    // window asks for it before it builds itself. The first ShowScheduleState1 takes the result
    // (waiting for it when it is not there yet); later ones read the scheduler again.
    static void PrefetchScheduleState1();
    void ApplySchedule(bool enable);
    void ShowScheduleState();
    // The schedule line waits on the scheduler service, which may take long to answer: the main
    // window holds the line while it starts (the line stays empty, the switch off) and releases it
    // once its window is on the screen; the release reads the line when it was asked for meanwhile.
    // A switch turned while the line is held is not acted on: the line is read instead.
    void HoldScheduleLine() { scheduleHeld_ = true; }
    void ReleaseScheduleLine();
    bool ScheduleLineHeld() const { return scheduleHeld_; }
    // The schedule switch was turned on: the dialog, then the task (Cancel turns the switch off).
    void ScheduleSwitchedOn();
    void ApplyLanguage() override;
    void FormShow() override;
    // The checkup page's tree while that page is shown.
    classlib::TWinControl* WheelTarget() override;
    // The utility buttons popup, placed as the main window asks.
    void ShowButtonsPopup();
    // Nickname: stores the edit's text (also empty) and, when asked, gives the focus to the main
    // window. A click on the right panel or the main window's frame leaves a focused, non-empty edit.
    void StoreNickName(bool focusFrame);
    void LeaveNickName();
    // What the empty nickname edit shows while it has no focus, and its colour.
    static std::wstring NickCue();
    static constexpr classlib::TColor kNickCueColour = 0x999999;

private:
    void DrawLines(const RECT& r, bool right, classlib::TBitmap32& dst);
    void SetScheduleSwitch(bool on);
    void ScheduleLineNextTime(const std::wstring& when, classlib::TColor colour);
    bool shownOnce_ = false;
    std::wstring issuesShown_;
    bool settingSwitch_ = false;
    bool scheduleHeld_ = false;
    bool scheduleAsked_ = false;   // the line was asked for while held
};
