// One icon in the taskbar's notification area: the shell's callback messages become mouse events,
// the icon comes back when the taskbar is made again (Explorer restarted), and it is removed when
// the session ends.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <functional>

#include "classlib/Classes.h"
#include "classlib/Controls.h"

namespace classlib {
class TTimer;
}

namespace VuskTrayIcon {

// The callback message of the icon (sent to the icon's window, lParam the mouse message).
inline constexpr UINT kCallbackMessage = WM_USER + 1;
// The class of the icon's hidden window (tests find it by it).
inline constexpr const wchar_t* kIconWindowClass = L"TVuskTrayIconWindow";

using TTrayMouseEvent = std::function<void(classlib::TObject* sender, classlib::TMouseButton button,
                                           classlib::TShiftState shift, int x, int y)>;
using TTrayMoveEvent = std::function<void(classlib::TObject* sender, classlib::TShiftState shift, int x, int y)>;
using TTrayRawEvent = std::function<void(classlib::TObject* sender, UINT message)>;
// The shell call (Shell_NotifyIconW), replaceable for tests.
using TShellNotify = std::function<bool(DWORD message, NOTIFYICONDATAW& data)>;

class TVuskTrayIcon : public classlib::TComponent {
public:
    explicit TVuskTrayIcon(classlib::TComponent* owner);
    ~TVuskTrayIcon() override;

    virtual void SetActive(bool value);
    bool Active() const { return active_; }
    HWND Handle() const { return wnd_; }
    const NOTIFYICONDATAW& Data() const { return data_; }
    // The icon to show (not owned); null takes the program's first small icon.
    HICON Icon = nullptr;
    void SetTip(const std::wstring& tip);
    // Shows a balloon with the texts already put into the block (szInfo, szInfoTitle).
    virtual void ShowBalloon();
    DWORD BalloonIconKind = NIIF_INFO;
    NOTIFYICONDATAW& Block() { return data_; }

    TShellNotify ShellNotify;
    // Waited before adding while no taskbar window exists.
    DWORD TaskbarWaitMs = 2000;

    TTrayMouseEvent OnMouseDown, OnMouseUp;
    TTrayMoveEvent OnMouseMove;
    classlib::TNotifyEvent OnClick;
    TTrayRawEvent OnMessage, OnBalloonClick;

    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);

private:
    bool Shell(DWORD message);
    void ReloadIcon();
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp);

    NOTIFYICONDATAW data_{};
    HWND wnd_ = nullptr;
    HICON shown_ = nullptr;
    bool ownsShown_ = false;
    bool active_ = false;
    bool leftDown_ = false;
};

// "TaskbarCreated", registered once.
UINT TaskbarCreatedMessage();

}  // namespace VuskTrayIcon
