// One icon in the taskbar's notification area: the shell's callback messages become mouse events,
// the icon comes back when the taskbar is made again (Explorer restarted), and it is removed when
// the session ends.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <functional>

#include "classlib/Classes.h"
#include "classlib/Bitmap32.h"
#include "classlib/Controls.h"

namespace classlib {
class TImageList;
class TTimer;
}
namespace kelm {
class TKelmPopupMenu;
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
    // Shows icon Index of the image list (when one is set and holds it); stored either way.
    virtual void SetIconIndex(int index);
    int IconIndex() const { return iconIndex_; }
    // The pictures of SetIconIndex and of the animation (not owned; forgotten when it is freed).
    void SetImageList(classlib::TImageList* list);
    classlib::TImageList* ImageList() const { return imageList_; }
    // The menu that a right-button release pops at the cursor (not owned; forgotten when freed).
    void SetPopupMenu(kelm::TKelmPopupMenu* menu);
    kelm::TKelmPopupMenu* PopupMenu() const { return popupMenu_; }
    // The animation: while on and the icon shows, every second the next icon of the image list
    // (after the last the first) follows OnAnimate.
    void SetAnimate(bool on);
    bool Animate() const { return animate_; }
    classlib::TTimer* AnimateTimerObject() const { return animateTimer_; }
    // The animation timer's tick.
    virtual void AnimateTimer();
    // The icon in the block now.
    HICON ShownIcon() const { return shown_; }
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
    classlib::TNotifyEvent OnAnimate;

    virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
    void Notification(classlib::TComponent* component, classlib::TOperation operation) override;

private:
    bool Shell(DWORD message);
    void ReloadIcon();
    void ShowIcon(HICON icon, bool owned);
    void UpdateIcon();
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp);

    NOTIFYICONDATAW data_{};
    HWND wnd_ = nullptr;
    HICON shown_ = nullptr;
    bool ownsShown_ = false;
    bool active_ = false;
    bool leftDown_ = false;
    int iconIndex_ = -1;
    classlib::TImageList* imageList_ = nullptr;
    kelm::TKelmPopupMenu* popupMenu_ = nullptr;
    bool animate_ = false;
    classlib::TTimer* animateTimer_ = nullptr;
};

// An icon of Size x Size pixels from a 32-bit picture with alpha (the caller destroys it); null
// when the picture is empty.
HICON IconFromBitmap(const classlib::TBitmap32& picture);

// "TaskbarCreated", registered once.
UINT TaskbarCreatedMessage();

}  // namespace VuskTrayIcon
