// What a page knows of the window that holds it. The main window implements this and hands it to
// every section, page and dialog it makes; the page tests hand a test host instead.
//
// The rule of this folder: a page knows its host and its engines, nothing else. No page includes
// the main window's header or names its global.
#pragma once
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/DataMsg.h"
#include "app/MainSettings.h"
#include "classlib/Bitmap32.h"
#include "classlib/IniFiles.h"

namespace classlib {
class TWinControl;
}

// The skin the main window's frame shows, as its dialogs take it: its picture when it has one, else
// its colour; neither (no picture, clNone) while it shows its designed look.
struct TFrameSkin {
    const classlib::TBitmap32* Picture = nullptr;   // the frame's own copy, valid while the skin stays
    classlib::TColor Color = classlib::clNone;
    bool Designed() const { return !Picture && Color == classlib::clNone; }
};

class IPageHost {
public:
    virtual ~IPageHost() = default;

    // The skinned message box: DlgType 0 warning, 1 error, 2 information, 3 confirm; Buttons as the
    // toolkit's message box. Returns the button's result; 0 when another box is already open.
    virtual int ShowMessageBox(int dlgType, const std::wstring& text, int buttons) = 0;
    // The grey mask over the whole window while a dialog is up.
    virtual void ShowModalMask(bool animate) = 0;
    virtual void HideModalMask() = 0;

    // One long job at a time in the whole program: a page sets the flag while it works.
    virtual bool IsBusy() const = 0;
    virtual void SetBusy(bool busy) = 0;

    // Shared data: the data module (rule configuration, exclusions), config.ini in memory and the
    // main window's own settings.
    virtual Tdm1* DataModule() = 0;
    virtual classlib::TMemIniFile* Ini() = 0;
    virtual MainSettings::TMainSettings& Settings() = 0;
    // Folders and the program (each folder with a trailing backslash).
    virtual const std::wstring& DataFolder() const = 0;
    virtual const std::wstring& ProgramFolder() const = 0;
    virtual const std::wstring& ExePath() const = 0;
    virtual const MainSettings::TProgramVersion& Version() const = 0;
    virtual bool Win10() const = 0;
    // 0 silent ("-s"), 1 clean ("-c"), 2 normal start.
    virtual int StartMode() const = 0;

    // The window handle of the main window (for messages and as the owner of system dialogs) and the
    // control a dialog is centred on.
    virtual HWND OwnerWindow() const = 0;
    virtual classlib::TWinControl* DialogOwner() = 0;
    // The chosen skin of the main window's frame, for the dialogs that take it (a host without a
    // skinned frame answers the designed look).
    virtual TFrameSkin FrameSkin() const { return {}; }

    // Switches to a page by its code (section * 1000 + 25 + sub-page), as the tray program's messages.
    virtual void ShowPage(unsigned code) = 0;
    // Registry protection on or off (told to the tray program).
    virtual void SetSysProtect(bool on) = 0;
    // Names of programs whose settings a page changed (shown by the main window on closing).
    virtual void AddChangedAppName(const std::wstring& name) = 0;
    // Files dropped on the main window for the file shredder; taken (and cleared) by the page.
    virtual std::vector<std::wstring> TakeDroppedFiles() = 0;
    // The path given after "-shred" (at start or by a later start), taken (and cleared) by the
    // file shredder page; empty when none is waiting.
    virtual std::wstring TakeShredPath() = 0;
    // True when the files waiting for the shredder (dropped, or given after "-shred" by a later
    // start) may come from a process of a lower integrity level than this one: the page lists them
    // unticked, and only the user's tick puts them in a shred.
    virtual bool HandedFilesUnverified() const { return false; }

    // For the settings dialog (a host without them does nothing):
    // Writes the main window's settings to config.ini; Explorer's shred verb follows at once, the
    // scheduled tasks when the program closes.
    virtual void SaveMainSettings() {}
    // The languages of the language menu, in its order: language name (file name without ".ini")
    // and the language's own name.
    virtual std::vector<std::pair<std::wstring, std::wstring>> LanguageList() { return {}; }
    // Switches the program to the language and ticks its menu entry.
    virtual void SwitchLanguage(const std::wstring& /*name*/, int /*menuIndex*/) {}
    // The manual update check.
    virtual void CheckForUpdates() {}
    // CheckupExclude.lst was rewritten: the checkup page reads it again.
    virtual void CheckupExclusionsChanged() {}
};
