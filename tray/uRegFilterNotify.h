// The registry filter of the tray program: it loads the rule set into the registry-notification
// device, waits for its notifications on a thread of its own, and shows one stay-on-top notice per
// notification whose answer (allow or forbid, once or always for the program, and whether to stop
// asking for the group) goes back to the device. Without an answer the countdown allows the change.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Controls/Vusk/VuskCheckBox.h"
#include "Controls/Vusk/VuskImage.h"
#include "Controls/Vusk/VuskLabel.h"
#include "Controls/Vusk/VuskMenuButton.h"
#include "Controls/Vusk/VuskNcPaintor.h"
#include "Controls/Vusk/VuskPanel.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "public/uRegNotify.h"

namespace uRegFilterNotify {

// Message to the filter's hidden window: wParam the group record, lParam the notification.
inline constexpr UINT WM_REGFILTER_NOTICE = 3126;
// Window class of the notice.
inline constexpr const wchar_t* kNoticeWindowClass = L"TfrmRegFilterNotify";

struct TRegFilterPosition {
    int GroupId = 0;
    std::wstring GroupName;
};

// The default description of a group id ("" for ids without one).
std::wstring DefaultGroupDescription(int groupId);
// The key text of a notice: key path, "\" subkey when present, "[" value "]" when a value name was
// given, a blank name shown as "(Default)".
std::wstring NoticeKeyText(const uRegNotify::TNotification& n);

// The countdown: seconds shown and the length of one tick (a test shortens the tick in its own
// process, or in the test build of the program).
struct TNoticeTiming {
    int Seconds = 30;
    UINT TickMs = 1000;
};
TNoticeTiming& NoticeTiming();

// One answer as written to the log: "Allow", "Forbid", "Always allow", "Always forbid" or
// "Countdown allow", the program and the key text.
using TAnswerLog = std::function<void(const std::wstring& line)>;
// The answer log in use (default: a line in the tray's dated log of the data folder).
void SetAnswerLog(TAnswerLog log);
void LogAnswer(const std::wstring& line);

class TfrmRegFilterNotify : public classlib::TForm {
public:
    TfrmRegFilterNotify(uRegNotify::TRegNotify* client, const TRegFilterPosition& group,
                        std::unique_ptr<uRegNotify::TNotification> notification);
    ~TfrmRegFilterNotify() override;

    vusk::TVuskPanel *pnl1, *pnl2;
    vusk::TVuskImage *img1, *img2;
    vusk::TVuskLabel *lblTitle, *lblDesc, *lblProgram, *lblKey, *edtProgramName, *edtKeyname;
    vusk::TVuskCheckBox* ckbRemind;
    vusk::TVuskMenuButton* btnAllow;
    vusk::TVuskPopupMenu* wspmn1;
    classlib::TTimer* tmr1;
    vusk::TVuskNcPaintor* paintor;

    // Shows the notice and starts the countdown (one tick at once).
    void StartNotice();
    void FormShow();
    void TimerTick();
    void AllowClick();               // the left part of btnAllow
    void MenuClick(int tag);         // 0 forbid, 1 always allow the program, 2 always forbid it
    // Sends the answer (2053), the group rule when ckbRemind is ticked (2057) and the program rule
    // when rule is not 0 (2054) and the program is no host of others.
    void SendAnswer(DWORD decision, DWORD rule, const wchar_t* logWord);
    // The program of the change hosts others (svchost.exe and the like): no program rule for it.
    bool SharedHost() const;
    const uRegNotify::TNotification* Notification() const { return notification_.get(); }
    int CountdownLeft() const { return tag_; }
    bool Answered() const { return answered_; }

    void WndProc(classlib::TMessage& m) override;

private:
    uRegNotify::TRegNotify* client_;
    TRegFilterPosition group_;
    std::unique_ptr<uRegNotify::TNotification> notification_;
    std::unique_ptr<vusk::TVuskNcResource> skin_;
    int tag_ = 0;
    bool answered_ = false;
    std::wstring allowText_;
};

// Hands every notification to the callback; one per program.
class TNotifyWaitThread {
public:
    using TCallback = std::function<void()>;
    TNotifyWaitThread(HANDLE event, TCallback callback);
    ~TNotifyWaitThread();  // stops: terminated flag, event set, joined; the event is closed
    void SetCallback(TCallback cb);
private:
    void Run();
    HANDLE event_;
    std::atomic<bool> terminated_{false};
    std::shared_ptr<TCallback> callback_;
    std::mutex lock_;
    std::thread thread_;
};

class TRegFilterNotify {
public:
    explicit TRegFilterNotify(uRegNotify::TRegNotify* client);
    ~TRegFilterNotify();
    TRegFilterNotify(const TRegFilterNotify&) = delete;
    TRegFilterNotify& operator=(const TRegFilterNotify&) = delete;

    void LoadGroups();
    // Registers with the device and starts the wait thread; false when the device refused.
    bool StartListening();
    bool Listening() const { return listening_; }
    HWND Handle() const { return wnd_; }
    const std::vector<TRegFilterPosition>& Groups() const { return groups_; }
    // The notices still open.
    std::vector<TfrmRegFilterNotify*> Notices() const;
    void ShowNotice(const TRegFilterPosition& group, std::unique_ptr<uRegNotify::TNotification> n);

private:
    static LRESULT CALLBACK WndProcThunk(HWND, UINT, WPARAM, LPARAM);
    void DriverCallback();

    uRegNotify::TRegNotify* client_;
    HWND wnd_ = nullptr;
    std::vector<TRegFilterPosition> groups_;
    std::unique_ptr<TNotifyWaitThread> wait_;
    bool listening_ = false;
};

// The rule set resource of this program (empty when missing).
std::vector<uint8_t> LoadRCDataStream(const wchar_t* name);
// Loads the rule set (2060), makes the filter and starts listening; nullptr when the rule set is
// empty (resource missing).
std::unique_ptr<TRegFilterNotify> StartRegFilter(uRegNotify::TRegNotify* client, const std::vector<uint8_t>& ruleSet);

}  // namespace uRegFilterNotify
