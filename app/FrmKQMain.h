// The main window: a skinned frame with five section buttons, a page area that hosts one section at
// a time, three small buttons at the top and a system menu. It owns the settings, the sections and
// the data module; it offers the pages the busy flag, the message box and the modal mask; and it
// answers the command line and the messages of the tray and notice programs. The window and its
// sections are in FrmKQMain.cpp, the protocol with the other programs in FrmKQMainProtocol.cpp and
// the dialogs it opens in FrmKQMainDialogs.cpp.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmForm.h"
#include "Controls/Kelm/KelmImage.h"
#include "Controls/Kelm/KelmImageList.h"
#include "Controls/Kelm/KelmMessageBox.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmPopupMenu.h"
#include "app/DataMsg.h"
#include "app/FrmKQMainProtocol.h"
#include "app/MainSettings.h"
#include "app/shell/PageHost.h"
#include "classlib/Forms.h"
#include "classlib/IniFiles.h"
#include "classlib/Timer.h"

class TFrmHome;
class TFrmTabSysClean;
class TFrmTabSysTune;
class TFrmTabSysMon;
class TFrmTabPrivcay;
class TPlaceholderPage;
class TPageFrame;
class TFrmGobleSettings;
class TFrmSkin;
namespace uSupport {
class TFrmVuskSupport;
}
namespace SkinApply {
class TSkinApplier;
}
namespace OnlineChecks {
class TOnlineChecks;
}
class TVuskADReader;

// How the program was started.
struct TStartInfo {
    std::wstring ProgramFolder;              // with trailing backslash
    std::wstring ExePath;
    std::vector<std::wstring> Args;          // without the program
};

class TFrmKQMain : public classlib::TForm {
public:
    explicit TFrmKQMain(const TStartInfo& start);
    ~TFrmKQMain() override;

    // Components.
    kelm::TKelmForm* dfrm1;
    kelm::TKelmFormStyle* frmstyle1;
    kelm::TKelmFontStyle* tabfontstyle;
    kelm::TKelmButton *btnCheckup, *btnsysclean, *btnsystune, *btnprivacy, *btnsysmon, *btnrescue;
    kelm::TKelmButton *btnSupport, *BtnBackup, *BtnRestore;
    kelm::TKelmPanel* pnlmain;
    kelm::TKelmImage* imgqueryback;
    kelm::TKelmMessageBox* msgbox1;
    kelm::TKelmPopupMenu* pmsys;
    kelm::TKelmPopupMenuStyle* menustyle1;
    kelm::TKelmFontStyle* menufontstyle;
    kelm::TKelmImageList* ilqani;     // the frames of the mask's waiting animation, 190 x 220
    kelm::TKelmImageStorage* logs;    // the product logos of the brandings; this program shows the fourth
    static constexpr int kLogoSize = 18;   // the logos' size, square: on the caption band and the message box's
    classlib::TTimer *tmrani, *tmrchecknew, *tmrmsg;

    // Services of the pages, and the host they are made on (which offers the same to them).
    IPageHost& PageHost();
    bool Busy = false;
    int ShowMessageBox(int dlgType, const std::wstring& msg, int buttons);
    void ShowModalMask(bool animate);
    void HideModalMask();
    bool MaskShown() const { return maskShown_; }
    int AnimationFrame() const { return aniIndex_; }
    static constexpr int kMaskFrameWidth = 190, kMaskFrameHeight = 220, kMaskFrames = 8;
    // Frame Index of the mask's waiting animation as the window makes it.
    static classlib::TBitmap32 MaskAnimationFrame(int index);
    void AddChangedAppName(const std::wstring& name);
    const std::wstring& ChangedAppNames() const { return changedAppNames_; }

    // Sections: 0 home, 1 cleaner, 2 tune-up, 3 privacy, 4 monitor.
    void ShowSection(int section);
    int CurrentSection() const { return currentSection_; }
    TFrmHome* Home = nullptr;
    TFrmTabSysClean* Clean = nullptr;
    TFrmTabSysTune* Tune = nullptr;
    TFrmTabPrivcay* Privacy = nullptr;
    TFrmTabSysMon* Monitor = nullptr;
    // The support centre, made by the start-up checks (shown by the support button).
    uSupport::TFrmVuskSupport* Support = nullptr;
    int CleanPageIndex = 0, TunePageIndex = 0, PrivacyPageIndex = 0, MonitorPageIndex = 0;
    // 0 "-s", 1 "-c" (scan and fix), 2 otherwise: read by the one checkup the start (or message 2029)
    // begins, then 2 again.
    int StartMode = 2;

    // Settings.
    classlib::TMemIniFile* Ini() const { return ini_.get(); }
    MainSettings::TMainSettings Settings;
    const std::wstring& DataFolder() const { return dataFolder_; }
    const std::wstring& ProgramFolder() const { return start_.ProgramFolder; }
    const std::wstring& ExePath() const { return start_.ExePath; }
    bool FirstRun() const { return firstRun_; }
    // The data module: the settings and texts of the cleaning and registry units, made after the
    // first picture (or at its first use before that).
    Tdm1* DataModule();
    bool Win10() const { return win10_; }
    const MainSettings::TProgramVersion& Version() const { return version_; }
    void SaveMainSettings(bool refreshTasks);

    // Language.
    const std::vector<std::wstring>& Languages() const { return languages_; }
    const std::wstring& LanguageFile() const { return languageFile_; }
    void SetProgramLanguage(const std::wstring& name);
    void ChangeLanguage(const std::wstring& fileName);
    void TranslateMainWindow();

    // Command line and messages.
    // The first showing: the window is on the screen with its first picture; the rest of the start
    // (FinishStart) is posted to follow it.
    void HandleFirstShow();
    // The start's work that the first picture does not need: the home page's schedule line (read
    // from the scheduler service), the product key, the records' seal,
    // the data module, the system menu, the start switch, the settings of a first run, the checks
    // after start and the tray program. Runs once.
    void FinishStart();
    bool StartFinished() const { return startFinished_; }
    // The steps of the start in the order they happened: "picture" (the first picture drawn),
    // "shown" (the window shown), "finished" (FinishStart done).
    const std::vector<std::string>& StartSteps() const { return startSteps_; }
    // Runs a start switch; one handed over from where a lower-integrity process could have sent it
    // (verified false) only brings the window up or lists its file unticked.
    void DispatchSwitch(const std::vector<std::wstring>& args, bool verified = true);
    // The files waiting for the shredder may come from a lower integrity level.
    bool HandedFilesUnverified() const { return shredUnverified_ || dropsUnverified_; }
    const std::wstring& StoredSwitch() const { return storedSwitch_; }
    const std::wstring& ShredPath() const { return shredPath_; }
    // The shred path, handed over once to the file shredder page.
    std::wstring TakeShredPath() {
        std::wstring p;
        p.swap(shredPath_);
        shredUnverified_ = false;
        return p;
    }
    std::vector<std::wstring> TakeDroppedFiles() {
        std::vector<std::wstring> f;
        f.swap(DroppedFiles);
        dropsUnverified_ = false;
        return f;
    }
    void SetSysProtect(bool on);
    // Shows the page of a page code (section * 1000 + 25 + sub-page), as the tray program asks.
    void ShowPageCode(unsigned code);
    void BringToFront();
    void StartTrayProgram();
    // The tray program's window: the tray program of this program folder running with at least our
    // rights (another program's window of the tray's class gets nothing); null when none runs.
    HWND TrayWindow() const;
    // Settings dialog requests: the page asked for last (0 menu, 1 tray, 2 startup), -1 none.
    int LastSettingsPage = -1;
    // Opens the settings dialog on a tab (TFrmGobleSettings::TTab); when it is open already, only
    // that tab is chosen in it.
    void OpenSettings(int tab);
    TFrmGobleSettings* SettingsDialog() const { return settingsDlg_; }
    int CheckupStarts = 0;
    // Files handed over by a drop, for the file shredder page.
    std::vector<std::wstring> DroppedFiles;

    // The skin of the window (ThemeFile): loaded at the first showing, changed by the theme popup.
    SkinApply::TSkinApplier* Skins() const { return skins_.get(); }
    void LoadCurrentSkin();
    // Loads the skin ThemeFile names onto the controls without drawing the window; true when the
    // ThemeFile to store changed.
    bool ApplyCurrentSkin();
    // The theme popup of the frame's skin button: made at its first opening, kept for the run.
    void OpenThemes();
    TFrmSkin* ThemePopup() const { return themePopup_; }

    void OpenAbout();
    // The registry backup and restore dialogs of the Backup and Restore buttons.
    void OpenBackup();
    void OpenRestore();
    // System menu: rebuilt whenever a language is applied; shown below the frame's Menu button. Each
    // item carries its command (the ids below) in its Tag.
    void RebuildSystemMenu();
    // Checks the language item with that index of the Languages submenu (when it has that many).
    void CheckLanguageItem(int index);
    // Runs the system menu command (the item ids below).
    void SystemMenuCommand(unsigned id);
    // Opens an address of the maker (help, home, contact) in the user's browser; replaceable so the
    // address handed over can be seen without starting a browser. True when it was opened.
    static std::function<bool(HWND owner, const std::wstring& address)>& OpenAddress();
    // Opens the address through OpenAddress; one that was not opened is said in a message box.
    void OpenWebAddress(HWND owner, const std::wstring& address);
    enum : unsigned { kMenuHelp = 100, kMenuHome, kMenuContact, kMenuSettings, kMenuCheckNew, kMenuTranslate,
                      kMenuAbout, kMenuLanguageFirst = 200 };

    // The update check, the featured-skin offer and the install statistics (made on first use).
    OnlineChecks::TOnlineChecks& Online();
    // The promotion reader, started once after start (its items are not shown).
    TVuskADReader* PromotionReader() const { return adReader_.get(); }
    void StartPromotionReader();

    // The closing steps, then everything saved (the destroy steps); the caller ends the process.
    void CloseSteps();
    // Asks every section (and through it every page made so far) whether the window may close now.
    bool PagesCloseQuery();
    void Shutdown();

    void WndProc(classlib::TMessage& m) override;

protected:
    // The window is made layered, as its frame draws it: the frame's first picture goes to a window
    // of the kind it is shown in, instead of one the system makes over when the frame takes it.
    DWORD WindowExStyle() const override { return TForm::WindowExStyle() | WS_EX_LAYERED; }
    // A window closed maximised comes up maximised at its first showing.
    void VisibleChanged() override;

private:
    void BuildControls();
    void LayoutSectionButtons();
    void LoadSettingsAndPlace();
    void RenderMask();
    void DrawMask(classlib::TBitmap32& buf);
    void OnSectionSelect(classlib::TObject* sender);
    void WriteProductKey();
    void EnsureDataModule();
    static constexpr UINT kFinishStartMessage = WM_APP + 0x180;

    TStartInfo start_;
    std::unique_ptr<classlib::TMemIniFile> ini_;
    std::unique_ptr<Tdm1> dm_;
    std::wstring dataFolder_;
    bool firstRun_ = false;
    bool win10_ = false;
    bool shownOnce_ = false;
    bool maximiseAtShow_ = false;
    bool startFinished_ = false;
    bool skinChangedAtStart_ = false;
    double loadedAt_ = 0;
    std::vector<std::string> startSteps_;
    bool maskShown_ = false;
    bool shutDown_ = false;
    int aniIndex_ = 0;
    int currentSection_ = -1;
    classlib::TBitmap32 maskBmp_;
    MainSettings::TProgramVersion version_;
    std::vector<std::wstring> languages_;
    std::wstring languageFile_;
    std::wstring changedAppNames_;
    std::wstring storedSwitch_;
    std::wstring shredPath_;
    std::vector<std::wstring> firstArgs_;
    bool argsVerified_ = true;                  // firstArgs_ came from this process or a level like it
    bool shredUnverified_ = false, dropsUnverified_ = false;
    std::unique_ptr<IPageHost> pageHost_;
    TFrmGobleSettings* settingsDlg_ = nullptr;
    std::unique_ptr<SkinApply::TSkinApplier> skins_;
    TFrmSkin* themePopup_ = nullptr;
    std::unique_ptr<OnlineChecks::TOnlineChecks> online_;
    std::unique_ptr<TVuskADReader> adReader_;
};

// The program's main window (null before it is created and in the silent mode).
extern TFrmKQMain* FrmKQMain;
