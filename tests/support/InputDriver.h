// Input as a user makes it: mouse and key messages put into the thread's queue at a point on the
// screen, for the window a real pointer or keyboard would reach there, then pumped until the program
// has handled them. The controls' own hit testing, focus and capture decide what happens; nothing
// here calls a handler.
//
// Points are given in a control's client coordinates (a windowless control's point goes to the
// window that hosts its pixels, moved by its offset there). The window a press reaches is found
// from the top-level window down through the visible, enabled child windows at that point, as the
// system finds it; while a window holds the mouse capture every mouse message goes to it instead.
// Keys go to the window that has the focus.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Controls.h"

namespace kelm {
class TKelmListView;
class TKelmTreeView;
class TKelmTVItem;
class TKelmPopupMenu;
class TKelmMenuItem;
class TKelmCombobox;
class TKelmTrackBar;
}  // namespace kelm

namespace vusk {
class TVuskPopupMenu;
class TVuskMenuItem;
}  // namespace vusk

namespace testinput {

enum class TButton { Left, Right, Middle };

// Modifier keys held down during an action (or'ed together).
enum TModifier : unsigned { kNoMods = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

// ---- points on controls (client coordinates of the control) ----

// The middle of the control.
POINT Center(const classlib::TControl& control);
// The middle of row Index as the list view last laid it out (the row must be on screen; a test
// failure is added when it is not, and the point is then the list's middle).
POINT RowPoint(const kelm::TKelmListView& list, int index);
// The middle of the row's check box.
POINT RowCheckPoint(const kelm::TKelmListView& list, int index);
// The middle of column Index's header, as last laid out (a failure when it is not on screen).
POINT ColumnHeadPoint(const kelm::TKelmListView& list, int index);
// The middle of a node's caption, of its check box, of its expand button.
POINT NodePoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node);
POINT NodeCheckPoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node);
POINT NodeButtonPoint(const kelm::TKelmTreeView& tree, const kelm::TKelmTVItem* node);
// Screen coordinates of a client point of a control.
POINT ScreenPoint(const classlib::TControl& control, POINT at);

// ---- mouse ----

// The pointer moves onto the point (one move message, no button held).
void MoveTo(classlib::TControl& control, POINT at, unsigned mods = kNoMods);
// The pointer moves onto a point outside the control's window (client coordinates of the control),
// and the window it was over is told that it left, as the system tells a window that tracks the
// pointer once the pointer is gone (without waiting for the system's tracking timer).
void MoveOff(classlib::TControl& control, POINT at);
// Move, press, release at the point.
void Click(classlib::TControl& control, POINT at, TButton button = TButton::Left, unsigned mods = kNoMods);
void Click(classlib::TControl& control);  // at the middle
void RightClick(classlib::TControl& control, POINT at, unsigned mods = kNoMods);
// Two clicks as the system reports them: down, up, double-click, up (a window whose class takes no
// double clicks gets a second down instead).
void DoubleClick(classlib::TControl& control, POINT at, TButton button = TButton::Left);
// One half of a click, for tests that look between press and release.
void Press(classlib::TControl& control, POINT at, TButton button = TButton::Left, unsigned mods = kNoMods);
void Release(classlib::TControl& control, POINT at, TButton button = TButton::Left, unsigned mods = kNoMods);
// Press at From, move in Steps steps to To (client coordinates of the same control) with the left
// button held, release there.
void Drag(classlib::TControl& control, POINT from, POINT to, int steps = 4);
// The same from a point of one control to a point of another (a drag and drop between controls).
void Drag(classlib::TControl& fromControl, POINT from, classlib::TControl& toControl, POINT to, int steps = 4);
// Wheel notches with the pointer over the point: positive turns away from the user (scrolls up).
// The message goes to the window with the focus, as the system sends it (to the window under the
// pointer when no window of this thread has the focus).
void Wheel(classlib::TControl& control, POINT at, int notches);

// ---- keyboard ----

// Gives the control the keyboard focus (as a click into it or a Tab would).
void Focus(classlib::TWinControl& control);
// A key pressed and released in the window with the focus: key down, the character the keyboard
// makes of it (Enter, Esc, Tab, Backspace and the like through the message loop's translation),
// key up.
void Key(WORD virtualKey, unsigned mods = kNoMods);
// Text typed into the window with the focus, one character message a character.
void Type(const std::wstring& text);

// ---- menus ----

// Clicks a shown item of an open popup menu (any level) on its level's window. False (and a test
// failure) when the item is not shown.
bool ClickMenuItem(kelm::TKelmPopupMenu& menu, kelm::TKelmMenuItem* item);
// The shown item with this name (or, failing that, caption); null when none is shown.
kelm::TKelmMenuItem* ShownMenuItem(kelm::TKelmPopupMenu& menu, const std::wstring& nameOrCaption);
bool ClickMenuItem(kelm::TKelmPopupMenu& menu, const std::wstring& nameOrCaption);
// Clicks a shown item of an open skinned (Vusk) popup menu on its level's window. False (and a test
// failure) when the item is not shown.
bool ClickMenuItem(vusk::TVuskPopupMenu& menu, vusk::TVuskMenuItem* item);
// A system popup menu (one that TrackPopupMenu runs in its own loop) shown by this thread now.
bool SystemMenuShown();
// Clicks the enabled item with this caption of that menu. Call it from inside the menu's loop
// (WhenReady): the move, press and release are put into the queue for the menu's loop to handle,
// not pumped here. When the item is not shown or is disabled, the menu is closed with Esc instead
// and a test failure is added.
void ClickSystemMenuItem(const std::wstring& caption);

// ---- drop-down lists ----

// Opens the combo box's drop-down list by a click on its button (when the list is not open yet),
// steps the list with its scroll bar's arrow buttons until item Index's row is shown, and clicks the middle of that row
// as the list laid it out. False (and a test failure) when the list does not open or the row cannot
// be brought into view.
bool PickComboRow(kelm::TKelmCombobox& combo, int index);
// The same, but clicks the row's check box: the list stays open (close it with CloseComboList).
bool ClickComboRowCheck(kelm::TKelmCombobox& combo, int index);
// Closes an open drop-down list by a click on the combo box's button.
void CloseComboList(kelm::TKelmCombobox& combo);

// ---- track bars ----

// Drags a horizontal track bar's thumb from its middle along the track to where the bar's own
// geometry (track, thumb, range) puts Position, and releases it there. False (and a test failure)
// when the bar shows no thumb or is not horizontal.
bool DragTrackBarThumb(kelm::TKelmTrackBar& bar, int position);

// ---- pumping ----

// Dispatches (through the application's message handling, so its hooks see every message) until
// everything put into the queue has been handled and a round of the queue brought nothing new.
// Timer and paint messages alone count as idle. Gives up after TimeoutMs.
void Settle(int timeoutMs = 10000);

// Runs Act from inside whatever message loop runs next (a modal dialog's own loop) once Ready holds;
// the check is made from a thread timer, so nothing waits on the clock. Used to drive a dialog that
// a click opens modally: arrange the action first, then make the click.
void WhenReady(std::function<bool()> ready, std::function<void()> act);
// True when an action arranged by WhenReady has not run yet.
bool ActionPending();

// ---- input through the system's own input queue ----

// A click as the mouse itself makes it (SendInput), at a screen point: the system finds the window
// under the pointer, activates its top-level window as a real click does (the window that was active
// loses activation) and queues the messages; then pumped until the program has handled them. For
// what posted messages cannot show: activation, and the system's own loops that follow the pointer.
void SystemClick(POINT screen, TButton button = TButton::Left);
// Wheel notches as the mouse itself turns them (SendInput) with the pointer at a screen point: the
// system decides which window gets the message (Wine gives it to the window under the pointer, as
// Windows does with its "scroll inactive windows" setting), then pumped. False (and a test failure)
// when the system took no input.
bool SystemWheel(POINT screen, int notches);

// Drags a window that moves in the system's own move loop (a program that answers a drag with
// WM_SYSCOMMAND SC_MOVE, which follows the real pointer until the button comes up): presses at From
// on the control and moves 3 pixels to the right with the button held (posted, as Drag does), so the
// program starts the loop; once the loop runs, the real pointer moves to To (screen coordinates) and
// the button comes up through the system's input queue. The window moves by To minus the point where
// the loop began (From moved 3 pixels to the right, on the screen). False (and a test failure) when
// no move loop started.
bool DragInMoveLoop(classlib::TControl& control, POINT from, POINT toScreen);

// ---- files dropped from the shell ----

// Files dropped at a point as the shell drops them: the window found at the point, or the nearest of
// its parents, that takes dropped files (WS_EX_ACCEPTFILES) is posted WM_DROPFILES with a DROPFILES
// block (wide names, each ended by a zero, the list by a second zero; the point in that window's
// client coordinates), then the queue is pumped. False, and nothing posted, when no window there
// takes files (the shell shows the no-drop cursor then).
bool DropFiles(classlib::TControl& control, POINT at, const std::vector<std::wstring>& paths);

}  // namespace testinput
