/*
 * Keeps one icon in the notification area by way of a hidden window, whose procedure turns the
 * shell's callback messages into events. What the shell knows of the icon lies in one block,
 * data_, and calls for it go through Shell. SetTip and UpdateIcon change the block first and pass
 * it on only while active_ is set, so an icon can be prepared before SetActive adds it. The
 * picture in shown_ comes from the image list, from Icon or from a fallback, and ownsShown_
 * records whether it must be destroyed here.
 */
#include "tray/VuskTrayIcon.h"

#include <cstring>
#include <cwchar>

#include "Controls/Kelm/KelmPopupMenu.h"
#include "classlib/Forms.h"
#include "classlib/ImgList.h"
#include "classlib/Timer.h"

namespace VuskTrayIcon {

using classlib::TMouseButton;
using classlib::TShiftState;

UINT TaskbarCreatedMessage()
{
    // The system returns the same number to every program that registers this string, so WndProc
    // can recognise the taskbar's broadcast by comparing with it. The value is known only at run
    // time and cannot be a case label.
    static const UINT m = RegisterWindowMessageW(L"TaskbarCreated");
    return m;
}

namespace {
// GetKeyState returns a negative value while a key is down. The mouse button is not part of the
// result; WndProc adds that for button events.
TShiftState ShiftNow()
{
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= classlib::ssShift;
    if (GetKeyState(VK_MENU) < 0) s |= classlib::ssAlt;
    if (GetKeyState(VK_CONTROL) < 0) s |= classlib::ssCtrl;
    return s;
}

void RegisterClassOnce()
{
    static bool done = false;
    if (done) return;
    WNDCLASSW wc{};
    // The class starts with the default procedure, so messages sent during CreateWindowExW never
    // reach an object. The constructor puts Proc in afterwards.
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kIconWindowClass;
    RegisterClassW(&wc);
    done = true;
}
}  // namespace

HICON IconFromBitmap(const classlib::TBitmap32& picture)
{
    const int w = picture.Width(), h = picture.Height();
    if (w <= 0 || h <= 0) return nullptr;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so row y starts at byte y * w * 4, which is
    // what the copy loop relies on. Rows of 32-bit pixels need no padding.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour || !bits) {
        if (colour) DeleteObject(colour);
        return nullptr;
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<char*>(bits) + static_cast<size_t>(y) * w * 4, picture.ScanLine(y), static_cast<size_t>(w) * 4);
    GdiFlush();
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);  // all zero: the colour's alpha decides
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmColor = colour;
    ii.hbmMask = mask;
    HICON icon = CreateIconIndirect(&ii);
    // CreateIconIndirect makes its own copies of both bitmaps, so they are released here whether
    // or not the icon was made.
    DeleteObject(colour);
    if (mask) DeleteObject(mask);
    return icon;
}

TVuskTrayIcon::TVuskTrayIcon(classlib::TComponent* owner) : TComponent(owner)
{
    TaskbarCreatedMessage();
    RegisterClassOnce();
    // A hidden top-level window (not message-only: the taskbar's broadcast reaches top-level windows).
    wnd_ = CreateWindowExW(WS_EX_TOOLWINDOW, kIconWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    if (wnd_) {
        // The object pointer is stored before the procedure is swapped, so Proc finds it from its
        // first message on.
        SetWindowLongPtrW(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrW(wnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TVuskTrayIcon::Proc));
    }
    data_.cbSize = NOTIFYICONDATAW_V2_SIZE;
    data_.hWnd = wnd_;
    // The shell identifies an icon by window and ID together; both must stay unchanged between
    // adding, modifying and deleting.
    data_.uID = static_cast<UINT>(reinterpret_cast<UINT_PTR>(wnd_));
    data_.uTimeout = 3;
    data_.uCallbackMessage = kCallbackMessage;
    data_.uFlags = NIF_MESSAGE | NIF_ICON;
    ShellNotify = [](DWORD m, NOTIFYICONDATAW& d) { return Shell_NotifyIconW(m, &d) != FALSE; };
    animateTimer_ = new classlib::TTimer(this);
    animateTimer_->SetEnabled(false);
    animateTimer_->SetInterval(1000);
    animateTimer_->OnTimer = [this](classlib::TObject*) { AnimateTimer(); };
}

TVuskTrayIcon::~TVuskTrayIcon()
{
    // The icon is withdrawn while its window still exists. Clearing the user data then makes Proc
    // send the messages of DestroyWindow to the default procedure instead of to an object being
    // destroyed.
    if (active_) Shell(NIM_DELETE);
    if (wnd_) {
        SetWindowLongPtrW(wnd_, GWLP_USERDATA, 0);
        DestroyWindow(wnd_);
    }
    if (ownsShown_ && shown_) DestroyIcon(shown_);
}

void TVuskTrayIcon::SetTip(const std::wstring& tip)
{
    // At most 127 characters are copied and the last place is set to zero, so a tip of 200
    // characters is cut to 127 and still ends properly.
    wcsncpy(data_.szTip, tip.c_str(), 127);
    data_.szTip[127] = 0;
    if (tip.empty()) data_.uFlags &= ~NIF_TIP;
    else data_.uFlags |= NIF_TIP;
    if (active_) Shell(NIM_MODIFY);
}

void TVuskTrayIcon::ShowIcon(HICON icon, bool owned)
{
    // An owned icon is destroyed when another replaces it. The comparison keeps a handle alive
    // when the same one is shown again.
    if (ownsShown_ && shown_ && shown_ != icon) DestroyIcon(shown_);
    shown_ = icon;
    ownsShown_ = owned;
}

void TVuskTrayIcon::UpdateIcon()
{
    data_.hIcon = shown_;
    if (active_) Shell(NIM_MODIFY);
}

void TVuskTrayIcon::SetIconIndex(int index)
{
    // The index is kept even when no picture can be made for it; the icon shown before then stays.
    iconIndex_ = index;
    if (imageList_ && index >= 0 && index < imageList_->Count())
        if (HICON icon = IconFromBitmap(imageList_->Image(index))) ShowIcon(icon, true);
    UpdateIcon();
}

void TVuskTrayIcon::SetImageList(classlib::TImageList* list)
{
    if (imageList_ == list) return;
    if (imageList_) RemoveFreeNotification(imageList_);
    imageList_ = list;
    // The free notification makes Notification clear the pointer when the list is destroyed. The
    // icon on show is not redrawn here; the new list counts from the next SetIconIndex.
    if (imageList_) FreeNotification(imageList_);
}

void TVuskTrayIcon::SetPopupMenu(kelm::TKelmPopupMenu* menu)
{
    if (popupMenu_ == menu) return;
    if (popupMenu_) RemoveFreeNotification(popupMenu_);
    popupMenu_ = menu;
    if (popupMenu_) FreeNotification(popupMenu_);
}

void TVuskTrayIcon::Notification(classlib::TComponent* component, classlib::TOperation operation)
{
    TComponent::Notification(component, operation);
    if (operation != classlib::TOperation::opRemove) return;
    if (component == imageList_) imageList_ = nullptr;
    if (component == popupMenu_) popupMenu_ = nullptr;
}

void TVuskTrayIcon::SetAnimate(bool on)
{
    animate_ = on;
    // The timer runs only when animation is on and the icon is active. SetActive covers the other
    // half, when the icon is added or removed later.
    animateTimer_->SetEnabled(on && active_);
}

void TVuskTrayIcon::AnimateTimer()
{
    if (OnAnimate) OnAnimate(this);
    // Tested after OnAnimate, since the handler may have changed or removed the list.
    if (!imageList_ || imageList_->Count() == 0) return;
    // With four pictures, index 1 leads to 2, index 3 wraps to 0, and the initial -1 also gives 0.
    const int next = iconIndex_ + 1 < imageList_->Count() && iconIndex_ >= 0 ? iconIndex_ + 1 : 0;
    SetIconIndex(next);
}

void TVuskTrayIcon::ReloadIcon()
{
    // Releases an owned icon and takes Icon as a borrowed one. If that is null, the program's own
    // small icon is tried, then the system's shared application icon, which is not marked as owned
    // and so is not destroyed. Only the block is changed; SetActive makes the shell call.
    ShowIcon(Icon, false);
    if (!shown_) {
        wchar_t exe[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        HICON large = nullptr, small = nullptr;
        if (ExtractIconExW(exe, 0, &large, &small, 1) > 0) {
            if (large) DestroyIcon(large);
            shown_ = small;
            ownsShown_ = small != nullptr;
        }
    }
    if (!shown_) shown_ = ::LoadIconW(nullptr, IDI_APPLICATION);
    data_.hIcon = shown_;
}

bool TVuskTrayIcon::Shell(DWORD message)
{
    // The wait blocks the calling thread once for the full TaskbarWaitMs, 2000 by default, and the
    // add is then tried whatever the result. Zero turns the wait off.
    if (message == NIM_ADD && TaskbarWaitMs && !FindWindowW(L"Shell_TrayWnd", nullptr)) Sleep(TaskbarWaitMs);
    return ShellNotify && ShellNotify(message, data_);
}

void TVuskTrayIcon::SetActive(bool value)
{
    if (value == active_) return;
    // While animating the animation's icon stays; it is loaded only when there is none.
    if (!animate_ || !shown_) ReloadIcon();
    if (value) {
        // active_ follows what the shell accepted, so after a failed add another SetActive(true)
        // tries again.
        if (Shell(NIM_ADD)) active_ = true;
    } else if (Shell(NIM_DELETE)) {
        active_ = false;
    }
    if (animate_) animateTimer_->SetEnabled(active_);
}

void TVuskTrayIcon::ShowBalloon()
{
    data_.uFlags |= NIF_INFO;
    data_.dwInfoFlags = BalloonIconKind;
    Shell(NIM_MODIFY);
}

LRESULT TVuskTrayIcon::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_QUERYENDSESSION) return 1;
    if (msg == WM_ENDSESSION) {
        // A zero wParam means the session goes on after all, so the icon stays.
        if (wp) Shell(NIM_DELETE);
        return 0;
    }
    if (msg == TaskbarCreatedMessage()) {
        if (active_) {
            // Deleting first clears a possible remainder with the same window and ID, which would
            // make the add fail. The block still holds icon and tip, so nothing has to be rebuilt.
            Shell(NIM_DELETE);
            Shell(NIM_ADD);
        }
        return 0;
    }
    if (msg != kCallbackMessage) return DefWindowProcW(wnd_, msg, wp, lp);
    // The callback message carries no coordinates in this form, so the cursor is asked for its
    // position.
    POINT pt{};
    GetCursorPos(&pt);
    const TShiftState shift = ShiftNow();
    switch (static_cast<UINT>(lp)) {
    case WM_MOUSEMOVE:
        if (OnMouseMove) OnMouseMove(this, shift, pt.x, pt.y);
        break;
    case WM_LBUTTONDOWN:
        leftDown_ = true;
        if (OnMouseDown) OnMouseDown(this, TMouseButton::mbLeft, shift | classlib::ssLeft, pt.x, pt.y);
        break;
    case WM_LBUTTONUP:
        // A click needs a press seen before it. A double click arrives as down, up, double click,
        // up, so the last release raises OnMouseUp but no second OnClick. The flag is cleared
        // before the handler runs, which keeps a nested message loop from repeating the click.
        if (leftDown_) {
            leftDown_ = false;
            if (OnClick) OnClick(this);
        }
        if (OnMouseUp) OnMouseUp(this, TMouseButton::mbLeft, shift | classlib::ssLeft, pt.x, pt.y);
        break;
    case WM_RBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(this, TMouseButton::mbRight, shift | classlib::ssRight, pt.x, pt.y);
        break;
    case WM_MBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(this, TMouseButton::mbMiddle, shift | classlib::ssMiddle, pt.x, pt.y);
        break;
    case WM_RBUTTONUP:
        if (OnMouseUp) OnMouseUp(this, TMouseButton::mbRight, shift | classlib::ssRight, pt.x, pt.y);
        if (popupMenu_) {
            // The menu closes when another program becomes active, so this one comes first.
            SetForegroundWindow(wnd_);
            classlib::Application().ProcessMessages();
            // Tested again because a handler run by ProcessMessages may have freed the menu, and
            // Notification then cleared the pointer.
            if (popupMenu_) popupMenu_->Popup(pt.x, pt.y, true);
        }
        break;
    case WM_MBUTTONUP:
        if (OnMouseUp) OnMouseUp(this, TMouseButton::mbMiddle, shift | classlib::ssMiddle, pt.x, pt.y);
        break;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
        if (OnMessage) OnMessage(this, static_cast<UINT>(lp));
        break;
    case NIN_BALLOONHIDE:
    case NIN_BALLOONTIMEOUT:
        // With the flag left set, a later NIM_MODIFY, such as an animation step, would send the
        // balloon again.
        data_.uFlags &= ~NIF_INFO;
        break;
    case NIN_BALLOONUSERCLICK:
        if (OnBalloonClick) OnBalloonClick(this, static_cast<UINT>(lp));
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CALLBACK TVuskTrayIcon::Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    auto* self = reinterpret_cast<TVuskTrayIcon*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (!self) return DefWindowProcW(w, m, wp, lp);
    return self->WndProc(m, wp, lp);
}

}  // namespace VuskTrayIcon
