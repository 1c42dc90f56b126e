/*
 * Plays mouse, keyboard, menu and list actions against the program's controls from inside its own
 * thread, mostly by posting window messages and then pumping the queue with Settle until they are
 * handled. A point in a control's coordinates goes through AimAt, which picks the receiving
 * window, then PostMouse; the menu, combo box and track bar helpers find a laid-out rectangle and
 * end in Click or Drag. Buttons in g_held and the thread's key state outlive a call, so a Press
 * needs its Release. The System functions and DragInMoveLoop use the system's own input queue and
 * the real pointer. What can't be found on screen is mostly reported as a gtest failure.
 */
#include "tests/support/InputDriver.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "Controls/Kelm/KelmCombobox.h"
#include "Controls/Kelm/KelmListView.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "Controls/Kelm/KelmTrackBar.h"
#include "Controls/Kelm/KelmTreeView.h"
#include "Controls/Vusk/VuskPopupMenu.h"
#include "classlib/Forms.h"

namespace testinput {

namespace {

// ---- pumping ----

constexpr UINT kSettleMark = WM_APP + 0x3A7;
// Serial numbers of marks: the last one posted and the highest one handled. Settle calls can nest,
// when a handler calls one: if the outer waits for 5 and the inner posts 6, the inner handles
// both, and the outer then finds 6 >= 5 and ends too.
unsigned g_marksPosted = 0, g_marksSeen = 0;

LRESULT CALLBACK MarkWindowProc(HWND wnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == kSettleMark) {
        // Keeps the highest serial, so an older mark handled late can't take back progress that a
        // waiting Settle has already seen.
        if (static_cast<unsigned>(w) > g_marksSeen) g_marksSeen = static_cast<unsigned>(w);
        return 0;
    }
    return DefWindowProcW(wnd, msg, w, l);
}

// A message-only window of the driver: a mark posted to it is handled only after everything that
// was in the queue before it.
HWND MarkWindow()
{
    static HWND wnd = nullptr;
    // The window is kept between calls and made anew if it has been destroyed meanwhile.
    if (wnd && IsWindow(wnd)) return wnd;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MarkWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneTestInputMark";
    // On a later creation the class already exists: this call then fails and the window is made
    // from the class registered before.
    RegisterClassW(&wc);
    wnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    return wnd;
}

// The system makes these two when the queue holds nothing else. Were they counted as work, a
// running timer or a window that keeps repainting could hold Settle until its time limit.
bool MadeForAnIdleQueue(UINT message) { return message == WM_TIMER || message == WM_PAINT; }

// What the program's message loop does with a message: the application's hook first (a popup menu
// takes its keys there), then translation (the character of a key) and dispatch.
void HandleAsTheProgram(MSG& m)
{
    // A message the hook marks as handled is neither translated nor dispatched, so a key taken by
    // a menu gives no character and never reaches the focused window.
    bool handled = false;
    if (classlib::TApplication::TMessageHook hook = classlib::Application().OnMessage) hook(m, handled);
    if (handled) return;
    TranslateMessage(&m);
    DispatchMessageW(&m);
}

// ---- keyboard state ----

// Sets the thread's idea of which modifier and mouse keys are held (what GetKeyState answers), as
// the system does while real input is handled.
void Hold(int vk, bool down)
{
    BYTE state[256];
    if (!GetKeyboardState(state)) return;
    // The high bit means held and the low bit is the toggle state, which stays as it was: 0x01
    // becomes 0x81 on the way down and 0x01 again on the way up.
    state[vk] = down ? static_cast<BYTE>(state[vk] | 0x80) : static_cast<BYTE>(state[vk] & ~0x80);
    SetKeyboardState(state);
}

void HoldMods(unsigned mods, bool down)
{
    if (mods & kShift) Hold(VK_SHIFT, down);
    if (mods & kCtrl) Hold(VK_CONTROL, down);
    if (mods & kAlt) Hold(VK_MENU, down);
}

// Mouse messages have no flag for Alt. A handler can learn of it through the key state that
// HoldMods sets.
WPARAM ModKeys(unsigned mods)
{
    WPARAM k = 0;
    if (mods & kShift) k |= MK_SHIFT;
    if (mods & kCtrl) k |= MK_CONTROL;
    return k;
}

WPARAM ButtonKey(TButton b)
{
    switch (b) {
    case TButton::Right: return MK_RBUTTON;
    case TButton::Middle: return MK_MBUTTON;
    default: return MK_LBUTTON;
    }
}

int ButtonVk(TButton b)
{
    switch (b) {
    case TButton::Right: return VK_RBUTTON;
    case TButton::Middle: return VK_MBUTTON;
    default: return VK_LBUTTON;
    }
}

UINT DownMessage(TButton b)
{
    switch (b) {
    case TButton::Right: return WM_RBUTTONDOWN;
    case TButton::Middle: return WM_MBUTTONDOWN;
    default: return WM_LBUTTONDOWN;
    }
}

// Windows numbers the down, up and double-click messages of a button consecutively (for the left
// one 0x201, 0x202, 0x203), so adding 1 or 2 to the down message is enough.
UINT UpMessage(TButton b) { return DownMessage(b) + 1; }
UINT DoubleMessage(TButton b) { return DownMessage(b) + 2; }

// Buttons held now (the driver's own presses), for the key state of move messages.
WPARAM g_held = 0;

// ---- where the pointer's messages go ----

bool OwnThread(HWND wnd) { return wnd && GetWindowThreadProcessId(wnd, nullptr) == GetCurrentThreadId(); }

// A null Wnd means the input reaches nobody; callers then post nothing.
struct TAim {
    HWND Wnd = nullptr;
    POINT Client{0, 0};
};

// The deepest visible, enabled child window at a screen point, from the top-level window down.
HWND WindowAt(HWND root, POINT screen)
{
    HWND cur = root;
    for (;;) {
        POINT p = screen;
        ScreenToClient(cur, &p);
        // Looks at direct children only, hence the loop, with the point converted anew for each
        // level. It returns cur itself when no child is hit and null when the point lies outside
        // cur; both end the descent. A disabled child is skipped, so its parent gets the input.
        HWND child = ChildWindowFromPointEx(cur, p, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
        if (!child || child == cur) return cur;
        cur = child;
    }
}

// Chooses the window as the system would: the one holding the capture first, then whatever lies
// under the point. It is worked out again for each message, because handling the previous one may
// have set the capture, opened a window or closed one.
TAim AimAt(classlib::TControl& control, POINT at)
{
    TAim aim;
    const POINT screen = ScreenPoint(control, at);
    HWND capture = GetCapture();
    if (OwnThread(capture)) {
        aim.Wnd = capture;
    } else {
        classlib::TWinControl* host = control.HostWindowControl();
        if (!host) {
            ADD_FAILURE() << "the control is not placed on a window";
            return aim;
        }
        HWND own = host->Handle();
        HWND root = GetAncestor(own, GA_ROOT);
        // With a hidden top-level window there is nothing to hit on screen, so the message goes
        // straight to the control's host window.
        if (root && IsWindowVisible(root)) {
            // A window disabled by a modal dialog takes no input at all.
            if (!IsWindowEnabled(root)) return aim;
            RECT r;
            GetWindowRect(root, &r);
            // A point outside the top-level window's rectangle hits none of its children; the host
            // window gets it, with coordinates that lie outside its own area.
            aim.Wnd = PtInRect(&r, screen) ? WindowAt(root, screen) : own;
        } else {
            aim.Wnd = own;
        }
    }
    aim.Client = screen;
    // The coordinates are relative to the receiving window, which need not be the control's host,
    // for instance under a capture.
    ScreenToClient(aim.Wnd, &aim.Client);
    return aim;
}

void PostMouse(classlib::TControl& control, POINT at, UINT msg, WPARAM keys)
{
    const TAim aim = AimAt(control, at);
    if (!aim.Wnd) return;
    // MAKELPARAM keeps 16 bits of each coordinate. A point left of or above the window, as happens
    // under a capture, travels as a negative 16-bit number and is read back with its sign by
    // GET_X_LPARAM.
    PostMessageW(aim.Wnd, msg, keys, MAKELPARAM(aim.Client.x, aim.Client.y));
    Settle();
}

void PointerTo(classlib::TControl& control, POINT at)
{
    const POINT s = ScreenPoint(control, at);
    // Moves the real pointer as well, so a handler that asks GetCursorPos finds the place the
    // message speaks of.
    SetCursorPos(s.x, s.y);
}

POINT MiddleOf(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
// The helpers below take an empty rectangle to mean that the part is not on screen.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// ---- actions from timers ----

struct TPending {
    // Asked on timer ticks until it answers true; Act then runs once.
    std::function<bool()> Ready;
    std::function<void()> Act;
};
// Actions run in the order they were added. Only the front one is asked whether it is ready, so
// one that never becomes ready holds back those behind it.
std::deque<TPending> g_pending;
UINT_PTR g_pendingTimer = 0;

void CALLBACK PendingTick(HWND, UINT, UINT_PTR, DWORD)
{
    if (g_pending.empty()) {
        KillTimer(nullptr, g_pendingTimer);
        g_pendingTimer = 0;
        return;
    }
    if (!g_pending.front().Ready()) return;
    // The action leaves the queue, and the timer stops if it was the last, before Act runs. Act
    // may pump messages, which can bring another tick that must not run it twice, and it may call
    // WhenReady, which must then find g_pendingTimer at 0 to start a new timer.
    TPending p = std::move(g_pending.front());
    g_pending.pop_front();
    if (g_pending.empty()) {
        KillTimer(nullptr, g_pendingTimer);
        g_pendingTimer = 0;
    }
    p.Act();
}

}  // namespace

// ---- points ----

POINT Center(const classlib::TControl& control) { return POINT{control.Width() / 2, control.Height() / 2}; }

POINT ScreenPoint(const classlib::TControl& control, POINT at) { return control.ClientToScreen(at); }

namespace {
// The member pointer chooses which rectangle of the row is wanted. If the row is missing or its
// rectangle empty, the test is marked as failed and the middle of the list is returned, so the
// caller's click still goes ahead.
POINT RowRectPoint(const kelm::TKelmListView& list, int index, RECT kelm::TKelmLvItem::*rect, const char* what)
{
    kelm::TKelmLvItem* it = list.GetItem(index);
    if (!it || Empty(it->*rect)) {
        ADD_FAILURE() << "the " << what << " of row " << index << " is not on screen";
        return Center(list);
    }
    return MiddleOf(it->*rect);
}
}  // namespace

POINT RowPoint(const kelm::TKelmListView& list, int index)
{
    return RowRectPoint(list, index, &kelm::TKelmLvItem::ItemRect, "row");
}

POINT RowCheckPoint(const kelm::TKelmListView& list, int index)
{
    return RowRectPoint(list, index, &kelm::TKelmLvItem::CheckRect, "check box");
}

POINT ColumnHeadPoint(const kelm::TKelmListView& list, int index)
{
    const kelm::TKelmLvHeadItem* column = list.GetColumn(index);
    if (!column || Empty(column->HeadRect)) {
        ADD_FAILURE() << "the header of column " << index << " is not on screen";
        return Center(list);
    }
    return MiddleOf(column->HeadRect);
}

namespace {
POINT NodeRectPoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node, const RECT kelm::TKelmTVItem::*rect,
                    const char* what)
{
    if (!node || Empty(node->*rect)) {
        ADD_FAILURE() << "the node's " << what << " is not on screen";
        return Center(tree);
    }
    return MiddleOf(node->*rect);
}
}  // namespace

POINT NodePoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node)
{
    // Prefers the text to the whole row, whose middle may lie beside the node's caption. A null
    // node falls through to NodeRectPoint, which reports it.
    if (node && !Empty(node->TextRect)) return MiddleOf(node->TextRect);
    return NodeRectPoint(tree, node, &kelm::TKelmTVItem::ItemRect, "row");
}

POINT NodeCheckPoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node)
{
    return NodeRectPoint(tree, node, &kelm::TKelmTVItem::CheckRect, "check box");
}

POINT NodeButtonPoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node)
{
    return NodeRectPoint(tree, node, &kelm::TKelmTVItem::ButtonRect, "expand button");
}

// ---- mouse ----

void MoveTo(classlib::TControl& control, POINT at, unsigned mods)
{
    PointerTo(control, at);
    // PostMouse returns after Settle, so the handlers run between these two HoldMods calls and see
    // the modifiers as held.
    HoldMods(mods, true);
    PostMouse(control, at, WM_MOUSEMOVE, g_held | ModKeys(mods));
    HoldMods(mods, false);
}

// Window enumeration callback (the system's calling convention, which a lambda lacks in 32-bit builds).
static BOOL CALLBACK CollectWindow(HWND w, LPARAM windows)
{
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(w);
    return TRUE;
}

void MoveOff(classlib::TControl& control, POINT at)
{
    // Goes over the control first, so that there is a hover for the leave message to end.
    MoveTo(control, at);
    classlib::TWinControl* host = control.HostWindowControl();
    if (!host) return;
    HWND root = GetAncestor(host->Handle(), GA_ROOT);
    if (!root) return;
    // Every window of the tree hears it; only the one the pointer was over acts on it.
    std::vector<HWND> windows{root};
    // EnumChildWindows visits grandchildren and deeper windows too, so no recursion is needed
    // here.
    EnumChildWindows(root, CollectWindow, reinterpret_cast<LPARAM>(&windows));
    for (HWND w : windows)
        if (OwnThread(w)) PostMessageW(w, WM_MOUSELEAVE, 0, 0);
    Settle();
}

void Press(classlib::TControl& control, POINT at, TButton button, unsigned mods)
{
    // The pointer arrives before the button goes down, as with a real mouse. MoveTo lets go of the
    // modifiers at its end, so they are held again below.
    MoveTo(control, at, mods);
    HoldMods(mods, true);
    Hold(ButtonVk(button), true);
    // The button counts as held before its down message is built, and Release drops it before the
    // up message. A left click with Ctrl therefore carries 0x9 (MK_LBUTTON | MK_CONTROL) going
    // down and 0x8 coming up.
    g_held |= ButtonKey(button);
    PostMouse(control, at, DownMessage(button), g_held | ModKeys(mods));
    HoldMods(mods, false);
}

void Release(classlib::TControl& control, POINT at, TButton button, unsigned mods)
{
    HoldMods(mods, true);
    g_held &= ~ButtonKey(button);
    Hold(ButtonVk(button), false);
    PostMouse(control, at, UpMessage(button), g_held | ModKeys(mods));
    HoldMods(mods, false);
}

void Click(classlib::TControl& control, POINT at, TButton button, unsigned mods)
{
    Press(control, at, button, mods);
    Release(control, at, button, mods);
}

void Click(classlib::TControl& control) { Click(control, Center(control)); }

void RightClick(classlib::TControl& control, POINT at, unsigned mods) { Click(control, at, TButton::Right, mods); }

void DoubleClick(classlib::TControl& control, POINT at, TButton button)
{
    Click(control, at, button);
    // Aimed again after the first click, which may have opened, closed or disabled a window.
    const TAim aim = AimAt(control, at);
    if (!aim.Wnd) return;
    // The system sends a double-click message only to windows whose class has CS_DBLCLKS; others
    // get a second plain button down. The full sequence is down, up, double or down, up.
    const bool takesDouble = (GetClassLongPtrW(aim.Wnd, GCL_STYLE) & CS_DBLCLKS) != 0;
    Hold(ButtonVk(button), true);
    g_held |= ButtonKey(button);
    PostMouse(control, at, takesDouble ? DoubleMessage(button) : DownMessage(button), g_held);
    Release(control, at, button);
}

void Drag(classlib::TControl& control, POINT from, POINT to, int steps) { Drag(control, from, control, to, steps); }

void Drag(classlib::TControl& fromControl, POINT from, classlib::TControl& toControl, POINT to, int steps)
{
    Press(fromControl, from, TButton::Left);
    // Both ends are fixed in screen coordinates before the moves begin, so the path stays straight
    // even if a control scrolls or moves during the drag.
    const POINT a = ScreenPoint(fromControl, from), b = ScreenPoint(toControl, to);
    // At least one move is sent, and the division by steps below can't be by zero. From x 100 to
    // 200 in 4 steps the moves go to 125, 150, 175 and 200.
    if (steps < 1) steps = 1;
    for (int i = 1; i <= steps; ++i) {
        // Each step's point in the target control's coordinates; the capture (when a window holds
        // it) decides which window gets the move.
        POINT s{a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps};
        // Converted at each step from the target's present position; PostMouse turns it back into
        // the same screen point.
        POINT c = toControl.ScreenToClient(s);
        PostMouse(toControl, c, WM_MOUSEMOVE, g_held);
    }
    // The real pointer stays at the start during the posted moves and jumps to the end here,
    // before the button comes up.
    SetCursorPos(b.x, b.y);
    Release(toControl, to, TButton::Left);
}

void Wheel(classlib::TControl& control, POINT at, int notches)
{
    MoveTo(control, at);
    const POINT s = ScreenPoint(control, at);
    // The wheel goes to the window with the keyboard focus, not the one under the pointer; that
    // one gets it only when no window of this thread has the focus.
    HWND target = GetFocus();
    if (!OwnThread(target)) target = AimAt(control, at).Wnd;
    if (!target) return;
    // Unlike the other mouse messages, this one carries screen coordinates. The turn is a signed
    // number in the high word: one notch down is -120, sent as 0xFF88.
    PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<WORD>(g_held), static_cast<WORD>(notches * WHEEL_DELTA)),
                 MAKELPARAM(s.x, s.y));
    Settle();
}

// ---- keyboard ----

void Focus(classlib::TWinControl& control)
{
    ::SetFocus(control.Handle());
    Settle();
}

void Key(WORD vk, unsigned mods)
{
    HWND target = GetFocus();
    // When no window of this thread has the focus, the key goes to the thread's active window.
    if (!OwnThread(target)) target = GetActiveWindow();
    if (!target) {
        ADD_FAILURE() << "no window has the keyboard focus";
        return;
    }
    HoldMods(mods, true);
    Hold(vk, true);
    // Bits 16 to 23 of a key message hold the scan code and the low bits the repeat count. Enter,
    // with scan code 0x1C, goes down as 0x001C0001 and comes up as 0xC01C0001.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    const bool alt = (mods & kAlt) != 0;
    // With Alt held the system sends the WM_SYSKEY messages and sets bit 29 (0x20000000).
    PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, scan | 1 | (alt ? 0x20000000 : 0));
    // Pumped while the key still counts as held, so handlers see it down in GetKeyState.
    // TranslateMessage also makes the key's character in here.
    Settle();
    Hold(vk, false);
    // The key comes up where the focus is now (the key down may have moved it).
    HWND now = GetFocus();
    if (!OwnThread(now)) now = target;
    // The key down may have destroyed the window. In the up message, bits 30 and 31 (0xC0000000)
    // say that the key was down and is now released.
    if (IsWindow(now))
        PostMessageW(now, alt ? WM_SYSKEYUP : WM_KEYUP, vk, scan | 1 | 0xC0000000 | (alt ? 0x20000000 : 0));
    Settle();
    HoldMods(mods, false);
}

void Type(const std::wstring& text)
{
    for (wchar_t ch : text) {
        // Looked up for each character, since handling the previous one may have moved the focus.
        HWND target = GetFocus();
        if (!OwnThread(target)) {
            ADD_FAILURE() << "no window has the keyboard focus";
            return;
        }
        // The character is posted by itself, without a key down or up; code that listens for
        // WM_KEYDOWN needs Key instead.
        PostMessageW(target, WM_CHAR, ch, 1);
        Settle();
    }
}

// ---- menus ----

namespace {
int LevelOf(kelm::TKelmPopupMenu& menu, kelm::TKelmMenuItem* item)
{
    for (int level = kelm::TKelmPopupMenu::lvMain; level < kelm::TKelmPopupMenu::lvLast + 1; ++level) {
        const auto& L = menu.Level(level);
        if (!L.Open || !L.Form) continue;
        for (kelm::TKelmMenuItem* it : menu.LevelItems(level))
            if (it == item) return level;
    }
    // The item is in no open level, and callers treat it as not shown.
    return -1;
}
}  // namespace

kelm::TKelmMenuItem* ShownMenuItem(kelm::TKelmPopupMenu& menu, const std::wstring& nameOrCaption)
{
    kelm::TKelmMenuItem* byCaption = nullptr;
    for (int level = kelm::TKelmPopupMenu::lvMain; level < kelm::TKelmPopupMenu::lvLast + 1; ++level) {
        const auto& L = menu.Level(level);
        if (!L.Open || !L.Form) continue;
        for (kelm::TKelmMenuItem* it : menu.LevelItems(level)) {
            if (!it->Visible || Empty(it->ItemRect)) continue;
            if (it->Name == nameOrCaption) return it;
            // The first match by caption is only remembered, because a match by name in a deeper
            // level still wins. If a main item has the caption "Open" and a submenu item the name
            // "Open", the submenu item is returned.
            if (!byCaption && it->Caption() == nameOrCaption) byCaption = it;
        }
    }
    return byCaption;
}

bool ClickMenuItem(kelm::TKelmPopupMenu& menu, kelm::TKelmMenuItem* item)
{
    const int level = item ? LevelOf(menu, item) : -1;
    if (level < 0 || Empty(item->ItemRect)) {
        ADD_FAILURE() << "the menu item is not shown";
        return false;
    }
    // Item rectangles are in the coordinates of their level's form, so the click goes to that
    // form.
    Click(*menu.Level(level).Form, MiddleOf(item->ItemRect));
    return true;
}

bool ClickMenuItem(kelm::TKelmPopupMenu& menu, const std::wstring& nameOrCaption)
{
    kelm::TKelmMenuItem* it = ShownMenuItem(menu, nameOrCaption);
    if (!it) {
        ADD_FAILURE() << "no shown menu item \"" << std::string(nameOrCaption.begin(), nameOrCaption.end()) << "\"";
        return false;
    }
    return ClickMenuItem(menu, it);
}

bool ClickMenuItem(vusk::TVuskPopupMenu& menu, vusk::TVuskMenuItem* item)
{
    // The level follows from the item's parent: none means the main level, and otherwise the
    // parent must be the one whose submenu is open at level 1 or 2. Any other item stays at -1 and
    // is reported.
    int level = -1;
    if (item && menu.IsOpen()) {
        if (!item->Parent) level = 0;
        else if (item->Parent == menu.OpenParent(1)) level = 1;
        else if (item->Parent == menu.OpenParent(2)) level = 2;
    }
    vusk::TVuskMenuForm* form = level >= 0 ? menu.LevelForm(level) : nullptr;
    if (!form || !form->HandleAllocated() || !IsWindowVisible(form->Handle()) || Empty(item->ItemRect)) {
        ADD_FAILURE() << "the menu item is not shown";
        return false;
    }
    Click(*form, MiddleOf(item->ItemRect));
    return true;
}

namespace {
BOOL CALLBACK FindShownMenuWindow(HWND wnd, LPARAM found)
{
    wchar_t cls[16] = {};
    GetClassNameW(wnd, cls, 16);
    // "#32768" is the window class of the system's own menus. A longer class name is cut to fit
    // the buffer and still can't match.
    if (wcscmp(cls, L"#32768") != 0 || !IsWindowVisible(wnd)) return TRUE;
    *reinterpret_cast<HWND*>(found) = wnd;
    return FALSE;
}

HWND ShownSystemMenuWindow()
{
    HWND found = nullptr;
    // Looks through this thread's windows only, so a menu opened by another program is not taken
    // for ours.
    EnumThreadWindows(GetCurrentThreadId(), &FindShownMenuWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}
}  // namespace

bool SystemMenuShown() { return ShownSystemMenuWindow() != nullptr; }

void ClickSystemMenuItem(const std::wstring& caption)
{
    HWND wnd = ShownSystemMenuWindow();
    if (!wnd) {
        ADD_FAILURE() << "no system menu is shown";
        return;
    }
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(wnd, MN_GETHMENU, 0, 0));
    const int count = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, i, text, 256, MF_BYPOSITION);
        // The menu's text must match exactly, including any "&" before the access key and any
        // shortcut after a tab.
        if (caption != text) continue;
        RECT r{};
        // A greyed item, or one without a rectangle, ends the search and is reported like a
        // missing one.
        if ((GetMenuState(menu, i, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) || !GetMenuItemRect(wnd, menu, i, &r)) break;
        // The menu holds the mouse in its loop: its mouse messages carry screen coordinates.
        const POINT at = MiddleOf(r);
        SetCursorPos(at.x, at.y);
        const LPARAM where = MAKELPARAM(at.x, at.y);
        // There is no Settle here: the three messages are left to the menu's own loop, which takes
        // them once the code that called this function has returned to it.
        PostMessageW(wnd, WM_MOUSEMOVE, 0, where);
        PostMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageW(wnd, WM_LBUTTONUP, 0, where);
        return;
    }
    ADD_FAILURE() << "no enabled menu item is shown with this caption";
    // Closes the menu, as its loop would otherwise keep running and the call that opened it would
    // not return.
    PostMessageW(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
}

// ---- drop-down lists ----

namespace {
// The items whose rows the open list shows now: from its top item, the next visible ones, as many
// as the list has rows.
std::vector<int> ShownComboRows(const kelm::TKelmCombobox& combo)
{
    std::vector<int> shown;
    // Stays at 0 when no item is the top item. With the top item at index 1, a hidden item at 2
    // and three rows to show, the result is 1, 3, 4.
    int first = 0;
    for (int i = 0; i < combo.GetCount(); ++i)
        if (combo.GetItem(i) == combo.TopItem()) first = i;
    for (int i = first; i < combo.GetCount() && static_cast<int>(shown.size()) < combo.ShowitemCount; ++i)
        if (combo.GetItem(i)->Visible) shown.push_back(i);
    return shown;
}

bool RowShown(const kelm::TKelmCombobox& combo, int index)
{
    for (int i : ShownComboRows(combo))
        if (i == index) return true;
    return false;
}

// Opens the list and brings the row into view; the list's window is then open and the row laid out.
bool ShowComboRow(kelm::TKelmCombobox& combo, int index)
{
    if (index < 0 || index >= combo.GetCount()) {
        ADD_FAILURE() << "the combo box has no item " << index;
        return false;
    }
    // An open list is left alone, because a click on the button would close it, which is what
    // CloseComboList relies on.
    if (!combo.ListShowing()) {
        const RECT btn = combo.BtnRect();
        Click(combo, Empty(btn) ? Center(combo) : MiddleOf(btn));
    }
    if (!combo.ListShowing() || !combo.ListForm()) {
        ADD_FAILURE() << "the drop-down list did not open";
        return false;
    }
    // Out of view: the list's scroll bar's arrow buttons step it one row a click.
    while (!RowShown(combo, index)) {
        const std::vector<int> before = ShownComboRows(combo);
        kelm::TKelmScrollBar* bar = combo.ListScrollBar();
        if (!bar || !bar->Visible()) {
            ADD_FAILURE() << "item " << index << " of the drop-down list is out of view and the list has no scroll bar";
            return false;
        }
        // With rows 3 to 5 shown, item 1 needs the up arrow and item 7 the down arrow.
        const bool up = !before.empty() && index < before.front();
        Click(*bar, MiddleOf(bar->PartRect(up ? kelm::TKelmScrollBar::spBtnLT : kelm::TKelmScrollBar::spBtnRB)));
        // A click that changes nothing means that the end is reached or the bar doesn't respond.
        // Without this check, an item that is not Visible, and so never shown, would keep the loop
        // going forever.
        if (ShownComboRows(combo) == before) {
            ADD_FAILURE() << "the scroll bar's arrow does not bring item " << index << " of the drop-down list into view";
            return false;
        }
    }
    if (Empty(combo.GetItem(index)->ItemRect)) {
        ADD_FAILURE() << "the drop-down list has not laid out the row of item " << index;
        return false;
    }
    return true;
}
}  // namespace

bool PickComboRow(kelm::TKelmCombobox& combo, int index)
{
    if (!ShowComboRow(combo, index)) return false;
    // Row rectangles are in the coordinates of the list's form, not those of the combo box.
    Click(*combo.ListForm(), MiddleOf(combo.GetItem(index)->ItemRect));
    return true;
}

bool ClickComboRowCheck(kelm::TKelmCombobox& combo, int index)
{
    if (!ShowComboRow(combo, index)) return false;
    const RECT check = combo.GetItem(index)->CheckRect;
    if (Empty(check)) {
        ADD_FAILURE() << "the row of item " << index << " shows no check box";
        return false;
    }
    Click(*combo.ListForm(), MiddleOf(check));
    return true;
}

void CloseComboList(kelm::TKelmCombobox& combo)
{
    if (!combo.ListShowing()) return;
    const RECT btn = combo.BtnRect();
    Click(combo, Empty(btn) ? Center(combo) : MiddleOf(btn));
}

// ---- track bars ----

bool DragTrackBarThumb(kelm::TKelmTrackBar& bar, int position)
{
    // Brings the rectangles up to date before they are read.
    bar.Layout();
    const RECT track = bar.TrackRect(), thumb = bar.SliderRect(), root = bar.GetRootRect();
    // The thumb's left edge can travel the track's width less its own. Both numbers are checked
    // below, because range is a divisor further on.
    const int span = (track.right - track.left) - bar.SliderWidth(), range = bar.Max() - bar.Min();
    if (bar.Kind() != kelm::WtkHor || Empty(thumb) || span <= 0 || range == 0) {
        ADD_FAILURE() << "the track bar shows no horizontal thumb to drag";
        return false;
    }
    // Geometry is in root coordinates; the points are the bar's own.
    const POINT from = MiddleOf(RECT{thumb.left - root.left, thumb.top - root.top, thumb.right - root.left,
                                     thumb.bottom - root.top});
    // The bar keeps the press's distance from the thumb's middle while the thumb follows the pointer.
    const int held = from.x - (thumb.left - root.left) - bar.SliderWidth() / 2;
    // The last part rounds to the nearest pixel. For position 2 of a range of 3 over a span of
    // 100, 200 / 3 gives 66 with 2 left over, and 2 * 2 >= 3 adds 1, making 67.
    const int wanted = (track.left - root.left) + held +
                       static_cast<int>(static_cast<long long>(position - bar.Min()) * span / range +
                                        ((position - bar.Min()) * span % range * 2 >= range ? 1 : 0));
    Drag(bar, from, POINT{wanted, from.y});
    return true;
}

// ---- pumping ----

void Settle(int timeoutMs)
{
    HWND mark = MarkWindow();
    // The time left is taken as a signed difference, which stays right when the tick count wraps
    // around to 0. Running out of time ends Settle without a test failure.
    const DWORD end = GetTickCount() + static_cast<DWORD>(timeoutMs);
    // Handles one message; false for WM_QUIT (put back for the program's own loop).
    auto handle = [&](MSG& m, int& handled) {
        if (m.message == WM_QUIT) {
            // Posting it again keeps the request to quit alive, since this loop has already
            // removed it from the queue.
            PostQuitMessage(static_cast<int>(m.wParam));
            return false;
        }
        // Counts the messages that may have caused further ones; a single such message makes
        // Settle go another round.
        if (!(m.hwnd == mark && m.message == kSettleMark) && !MadeForAnIdleQueue(m.message)) ++handled;
        HandleAsTheProgram(m);
        return true;
    };
    for (;;) {
        // Each round posts a new mark and pumps up to it. If a click's handler posts a message
        // behind the mark, this round's second loop or the next round handles it, and a round that
        // meets nothing but its mark is the last.
        const unsigned serial = ++g_marksPosted;
        PostMessageW(mark, kSettleMark, serial, 0);
        int handled = 0;
        MSG m;
        // Tests the serial and not the message taken, because the mark may be dispatched by
        // another loop, such as a modal dialog's, that runs inside handle.
        while (g_marksSeen < serial) {
            if (static_cast<int>(end - GetTickCount()) <= 0) return;
            if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                // The queue is empty but the mark unseen, for instance because another loop took
                // it without dispatching it. Waits in short stretches until something comes or the
                // time is up.
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
                continue;
            }
            if (!handle(m, handled)) return;
        }
        // Input the system queued (it comes after posted messages) and what is there now.
        while (static_cast<int>(end - GetTickCount()) > 0 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!handle(m, handled)) return;
        // A round that brought nothing but the mark (and what the system makes for an idle queue)
        // leaves nothing behind: what the input caused has been handled.
        if (handled == 0) return;
    }
}

void WhenReady(std::function<bool()> ready, std::function<void()> act)
{
    g_pending.push_back({std::move(ready), std::move(act)});
    // One timer serves the whole queue. It has no window, so its tick is run by whichever loop of
    // this thread dispatches messages, including that of a modal dialog or a menu, where the
    // test's own code is blocked.
    if (!g_pendingTimer) g_pendingTimer = SetTimer(nullptr, 0, 15, PendingTick);
}

// Already false while the last action is still running, since PendingTick takes it off the queue
// first.
bool ActionPending() { return !g_pending.empty(); }

// ---- input through the system's own input queue ----

namespace {
DWORD SystemFlag(TButton b, bool down)
{
    switch (b) {
    case TButton::Right: return down ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP;
    case TButton::Middle: return down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    default: return down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
}

bool SendButton(TButton b, bool down)
{
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = SystemFlag(b, down);
    // SendInput returns the number of events it inserted, 0 when the input is blocked.
    return SendInput(1, &in, sizeof in) == 1;
}
}  // namespace

void SystemClick(POINT screen, TButton button)
{
    // Injected button events carry no position here; they land wherever the real pointer is, so it
    // has to be moved first.
    SetCursorPos(screen.x, screen.y);
    Settle();
    // If the press is refused, the release is not sent at all.
    if (!SendButton(button, true) || !SendButton(button, false)) ADD_FAILURE() << "the system took no mouse input";
    Settle();
}

bool SystemWheel(POINT screen, int notches)
{
    SetCursorPos(screen.x, screen.y);
    Settle();
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    // The amount is signed: two notches down are -240, stored in the unsigned field with the same
    // bits.
    in.mi.mouseData = static_cast<DWORD>(notches * WHEEL_DELTA);
    const bool taken = SendInput(1, &in, sizeof in) == 1;
    if (!taken) ADD_FAILURE() << "the system took no wheel input";
    Settle();
    return taken;
}

namespace {
struct TLoopDrag {
    POINT To{};
    bool Started = false;
    UINT_PTR Timer = 0;
};
// Global because the callback of a timer without a window is given no pointer of the caller's.
TLoopDrag g_loopDrag;

bool InMoveLoop()
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMOVESIZE) != 0;
}

// The system's absolute pointer units (0..65535 over the screen) that land on the pixel.
LONG AbsoluteUnits(LONG pixel, int extent)
{
    // Rounded up so that the system's division lands on the same pixel. For pixel 100 of 1920 the
    // exact value is 3413.3: 3414 maps back to 100, while 3413 would give 99. The 64-bit product
    // leaves room for large coordinates.
    return extent > 0 ? static_cast<LONG>((static_cast<long long>(pixel) * 65536 + extent - 1) / extent) : 0;
}

// Runs from the move loop's own message handling (a thread timer): moves the real pointer in a few
// steps and lets the button come up.
void CALLBACK MoveLoopTick(HWND, UINT, UINT_PTR, DWORD)
{
    // Ticks that come before the loop runs do nothing, and the timer goes on until one falls
    // inside it.
    if (g_loopDrag.Started || !InMoveLoop()) return;
    g_loopDrag.Started = true;
    KillTimer(nullptr, g_loopDrag.Timer);
    g_loopDrag.Timer = 0;
    POINT at{};
    GetCursorPos(&at);
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    constexpr int kSteps = 4;
    for (int i = 1; i <= kSteps; ++i) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        // Steps are measured from the pointer's place at the start, read once: from 100 to 500
        // they are 200, 300, 400 and 500.
        in.mi.dx = AbsoluteUnits(at.x + (g_loopDrag.To.x - at.x) * i / kSteps, w);
        in.mi.dy = AbsoluteUnits(at.y + (g_loopDrag.To.y - at.y) * i / kSteps, h);
        SendInput(1, &in, sizeof in);
    }
    // Letting the button up ends the system's loop, so the message handling that started it
    // returns to DragInMoveLoop.
    SendButton(TButton::Left, false);
}
}  // namespace

bool DragInMoveLoop(classlib::TControl& control, POINT from, POINT toScreen)
{
    g_loopDrag = TLoopDrag{toScreen, false, 0};
    // The timer must run before the press: the call that starts the loop doesn't return until the
    // loop has ended, so nothing after it could end the drag.
    g_loopDrag.Timer = SetTimer(nullptr, 0, 15, MoveLoopTick);
    Press(control, from, TButton::Left);
    // The move that makes the program start the loop; the loop runs inside its handling.
    MoveTo(control, POINT{from.x + 3, from.y});
    // Still set only when no tick found a move loop; MoveLoopTick clears it otherwise.
    if (g_loopDrag.Timer) KillTimer(nullptr, g_loopDrag.Timer);
    g_loopDrag.Timer = 0;
    if (!g_loopDrag.Started) {
        ADD_FAILURE() << "the press and move started no move loop";
        // Undoes the press, so that neither the control nor g_held is left with the button down.
        Release(control, POINT{from.x + 3, from.y}, TButton::Left);
        return false;
    }
    // The system let the button come up; the driver's own idea of it follows.
    g_held &= ~ButtonKey(TButton::Left);
    Hold(VK_LBUTTON, false);
    Settle();
    return true;
}

// ---- files dropped from the shell ----

bool DropFiles(classlib::TControl& control, POINT at, const std::vector<std::wstring>& paths)
{
    const TAim aim = AimAt(control, at);
    HWND target = aim.Wnd;
    // Climbs from the window under the point to the nearest one that accepts files. It stops at a
    // window that is not a child, because GetParent would return its owner there, which is a
    // different window.
    while (target && !(GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES))
        target = (GetWindowLongW(target, GWL_STYLE) & WS_CHILD) ? GetParent(target) : nullptr;
    // No window here accepts files. That is an answer for the caller, not a test failure.
    if (!target) return false;
    size_t chars = 1;   // the zero that ends the list
    // Each path takes its characters and a closing zero. Paths of 4 and 5 characters need 1 + 5 +
    // 6 = 12 wide characters after the header.
    for (const std::wstring& p : paths) chars += p.size() + 1;
    HGLOBAL block = GlobalAlloc(GHND | GMEM_SHARE, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    if (!block) {
        ADD_FAILURE() << "no memory for the drop";
        return false;
    }
    auto* head = static_cast<DROPFILES*>(GlobalLock(block));
    // The offset from the start of the block to the first name.
    head->pFiles = sizeof(DROPFILES);
    head->pt = ScreenPoint(control, at);
    ScreenToClient(target, &head->pt);
    RECT client;
    GetClientRect(target, &client);
    // Tells the receiver that the point, given in its client coordinates, lies outside its client
    // area, for example on the title bar.
    head->fNC = !PtInRect(&client, head->pt);
    head->fWide = TRUE;
    wchar_t* names = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(head) + sizeof(DROPFILES));
    for (const std::wstring& p : paths) {
        std::copy(p.begin(), p.end(), names);
        names += p.size() + 1;   // GHND zeroed the block: the zeros are there
    }
    GlobalUnlock(block);
    // The receiver frees the block (DragFinish); it is ours again when the post fails.
    if (!PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0)) {
        GlobalFree(block);
        ADD_FAILURE() << "the drop could not be posted";
        return false;
    }
    Settle();
    return true;
}

}  // namespace testinput
