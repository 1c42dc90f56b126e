// The daily cleanup notice: started once a day by its scheduled task, it waits until the processor
// is idle, scans for junk files and traces in silence with the cleaning engine and the user's
// exclusions, and slides a small notice up from the bottom-right corner with what it found. "Clean
// Now" hands the cleaning over to the main program; "Remind Later" ends; "Never Show Again" switches
// the daily check off in config.ini. The notice shows whatever the totals are; every end but the
// one for want of a language file writes the daily check's state to config.ini.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Controls/Kelm/KelmColorLabel.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmFormStyle.h"
#include "Controls/Kelm/KelmLabel.h"
#include "Controls/Kelm/KelmMenuButton.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "classlib/Classes.h"
#include "classlib/Forms.h"
#include "classlib/IniFiles.h"
#include "classlib/Timer.h"
#include "engines/TrashHelper.h"

namespace UBrisaMain {

// What the notice needs from its surroundings; tests give their own.
struct TNoticeEnv {
    std::wstring ExeFolder;        // with trailing backslash
    std::wstring AppDataFolder;    // the user's application-data folder
    // The cleaning rule text; the rules built into this program when empty.
    std::function<std::wstring()> RuleText;
    // Processor load in percent since the previous call (the first call gives 0).
    std::function<int()> CpuLoad;
    // A full-screen program covers the screen.
    std::function<bool()> FullScreen;
    // The main program's window; null when it does not run. Default: the window of the main program
    // of ExeFolder running with at least this process's rights (another program's window of that
    // class is passed over).
    std::function<HWND()> FindMainWindow;
    // Starts a program with its parameters; false when it could not be started.
    std::function<bool(const std::wstring& exe, const std::wstring& params)> Launch;
    // Shows the one message the program has before it ends (no language file).
    std::function<void(const std::wstring& text)> FatalMessage;
    // Ends the program (the message loop); the form stays until its owner frees it.
    std::function<void()> End;
    // Timer intervals: the idle retry, the slide step, the full-screen retry.
    unsigned IdleInterval = 300000, SlideInterval = 33, FullScreenInterval = 60000;
};
// The real surroundings: this program's folder, the system's load, windows and shell.
TNoticeEnv DefaultEnvironment();

// The data folder: the same one the main program uses (config.ini, exclusions.dat).
std::wstring ResolveNoticeDataFolder(const std::wstring& exeFolder, const std::wstring& appDataFolder);

// The processor load in percent since the previous call of this sampler; 0 at the first call and
// when no time has passed.
class TCpuSampler {
public:
    int Load();
private:
    bool primed_ = false;
    ULONGLONG idle_ = 0, total_ = 0;
};

// Desktop and shell windows (the desktop, the shell window, Progman, WorkerW) are no program.
bool IsDesktopOrShell(HWND window);
// True when the top-level windows at the four corners of the screen are one and the same window
// and it is no desktop or shell window.
using TWindowAtPoint = std::function<HWND(POINT)>;
bool FullScreenAppActive(const TWindowAtPoint& windowAt, int screenWidth, int screenHeight);
bool FullScreenAppActive();

// The text before and after the last placeholder Mark ("%s", "%d") of a translated line; false when
// the line has none.
bool SplitAtPlaceholder(const std::wstring& text, const std::wstring& mark, std::wstring& before, std::wstring& after);

struct TNoticeTotals {
    std::int64_t TrashBytes = 0;   // found size of the junk categories
    std::int64_t TraceCount = 0;   // found entries of the trace categories
};
// Only the ticked junk and trace categories count; cookies and applications do not.
TNoticeTotals CountTotals(const TTrashHelper& engine);

// The checkup's ignore list in the data folder (its page, settings page and silent clean write it).
inline constexpr const wchar_t* kCheckupIgnoreFile = L"CheckupExclude.lst";
// Ticks the categories the checkup's junk and trace areas clean after the notice's "Clean Now", by the
// checkup's own rule: the recommended ones and those off by default that the administrators' store
// holds as chosen, less every one the checkup's ignore list names (junk categories by their name
// under TrashType, traces under TraceType).
void TickAsTheCheckup(TTrashHelper& engine, const std::wstring& ignoreFile);

class TFrmCleanupHint : public classlib::TForm {
public:
    enum class TState { Created, WaitingIdle, Scanning, WaitingScreen, Sliding, Shown, Ended };
    static constexpr int kWidth = 382, kHeight = 245;
    static constexpr int kLogoSize = 20;

    explicit TFrmCleanupHint(const TNoticeEnv& env);
    ~TFrmCleanupHint() override;

    // The start-up work: reads config.ini, ends at once when the daily check is off or no language
    // file is there, loads the rules and exclusions, then scans now when the processor is idle or
    // waits for it. False when the program ended.
    bool Start();

    kelm::TKelmForm* KelmForm1;
    kelm::TKelmFormStyle* FormStyle1;
    kelm::TKelmLabel* lblinfo;
    kelm::TKelmColorLabel* lbltrash;
    kelm::TKelmColorLabel* lbltrace;
    kelm::TKelmMenuButton* btnclean;
    kelm::TKelmPopupMenu* pmbtn;
    kelm::TKelmPopupMenuStyle* pmstyle;
    kelm::TKelmFontStyle* fonts;
    kelm::TKelmBMP32Storage* logs;   // the logo pictures of the three brandings
    classlib::TTimer* tmr1;     // waiting for an idle processor
    classlib::TTimer* Timer1;   // the slide
    classlib::TTimer* Timer2;   // waiting for no full-screen program

    TState State() const { return state_; }
    const std::wstring& ConfigPath() const { return configPath_; }
    const std::wstring& LanguageFile() const { return languageFile_; }
    bool BrisaCheck() const { return brisaCheck_; }
    const classlib::TStringList& Exclusions() const { return exclusions_; }
    const classlib::TStringList& KeptCookies() const { return cookies_; }
    TTrashHelper* Engine() const { return engine_.get(); }
    const TNoticeTotals& Totals() const { return totals_; }
    // The texts of the two result lines as shown.
    std::wstring TrashLine() const;
    std::wstring TraceLine() const;
    // Where the notice comes to rest: the bottom-right corner of the work area.
    RECT RestingBounds() const;

    // The actions of the button and its menu.
    void CleanNow();
    void RemindLater();
    void NeverShowAgain();

    void StartScan();
    void ScanFinished();
    void ShowNotice();

    void WndProc(classlib::TMessage& m) override;

protected:
    DWORD WindowExStyle() const override;

private:
    void LoadConfig();
    // The frame's title band in the colour of the skin config.ini names.
    void TakeSkin(const classlib::TMemIniFile& ini);
    bool SaveConfig();
    bool LoadLanguage(const std::wstring& name);
    void ApplyLanguage();
    // The headline above the totals: that junk was found, or, once both totals are 0, that none was.
    void ShowHeadline();
    void BuildButtonMenu();
    void LoadExclusions(const std::wstring& fileName);
    void SlideStep();
    void Reveal();
    void End();

    TNoticeEnv env_;
    TState state_ = TState::Created;
    std::wstring configPath_, languageFile_, language_ = L"English";
    bool brisaCheck_ = true;
    bool saveAtEnd_ = false;
    classlib::TMemIniFile rules_;
    classlib::TStringList exclusions_, cookies_;
    TFileFilter filter_;
    std::unique_ptr<TTrashHelper> engine_;
    TNoticeTotals totals_;
    bool totalsKnown_ = false;   // the scan has ended and totals_ holds what it found
    int slideTag_ = 0;
    classlib::TBitmap32 designedForm_;   // the frame's designed picture, before the skin's colour
};

}  // namespace UBrisaMain
