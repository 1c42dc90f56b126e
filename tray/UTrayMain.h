// The tray program's hidden main form: it owns the tray icon and its menu, the floating monitor
// window and the monitor popup, frees memory automatically when the load is high, switches the
// registry protection, and answers the main program's messages.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Controls/Kelm/KelmPopupMenu.h"
#include "classlib/Forms.h"
#include "classlib/Timer.h"
#include "tray/TrayConfig.h"
#include "tray/VuskTrayIcon.h"
#include "tray/uMonitorPopup.h"
#include "tray/uTrayFloat.h"

namespace UTrayMain {

// The outside the form reaches, replaceable for tests.
struct TTrayEnv {
    std::wstring ExeFolder;       // trailing backslash
    std::wstring DataFolder;      // trailing backslash; empty: resolved from ExeFolder
    // Starts <exe folder>Corvane.exe with the parameters (empty for none).
    std::function<void(const std::wstring& exe, const std::wstring& params)> StartProgram;
    // The registry filter: started (true) or not; freed; the protection service stopped through the
    // service control manager.
    std::function<bool()> StartRegFilter;
    std::function<void()> FreeRegFilter;
    std::function<void()> StopProtectService;
    // The protection switch as the protection store holds it (where the rules live, changed only by
    // administrators); nullopt when the store cannot be read or fails its check.
    std::function<std::optional<bool>()> ProtectionSwitch;
    // The shell's notify-icon call and the wait for a missing taskbar.
    VuskTrayIcon::TShellNotify ShellNotify;
    DWORD TaskbarWaitMs = 2000;
    // The floating window's and the popup's readers (defaults: the real ones).
    std::function<void(uTrayFloat::TFloatHost&)> AdjustFloatHost;
    std::function<void(uMonitorPopup::TPopupSources&)> AdjustPopupSources;
    // Called once the application is to end (default: Application().Terminate()).
    std::function<void()> Terminate;
};
TTrayEnv DefaultEnv();

// Stops the protection service through the service control manager (not waited for).
void StopProtectionServiceByScm();

class TFrmTrayMain : public classlib::TForm {
public:
    explicit TFrmTrayMain(TTrayEnv env);
    ~TFrmTrayMain() override;

    VuskTrayIcon::TVuskTrayIcon* TrayIcon1;
    kelm::TKelmPopupMenu* dpmn;
    classlib::TTimer *tmr1, *tmr5;
    uTrayFloat::TfrmTrayFloat* FloatWindow() const { return float_; }
    uMonitorPopup::TfrmMonitorPopup* Popup() const { return popup_; }
    bool RegFilterActive() const { return regFilter_; }
    // Protection as the user sees it: off by the switch, on while the device listens, unavailable
    // when it is switched on but no device answers, or when the switch cannot be read from the store.
    enum class TProtection { Off, On, Unavailable };
    TProtection ProtectionStatus() const;
    std::wstring ProtectionText() const;
    void UpdateProtectionStatus();

    void LoadSettings();
    void SaveTraySettings();
    void ApplyLanguage();
    void BuildTrayMenu();
    void TrayMenuClick(int tag);
    void ShowFloatWindow(bool show);
    void ShowMainProgram();
    void OpenMainSettings();
    // The boot-time check (message 2040): tells the running main program, else starts it with
    // "-BootStartup".
    void BootCheck();
    void ExitTray();
    void AutoFreeTick();          // tmr5
    void ShowMonitorPopup(const RECT& anchor, int kind);
    // Before the menu opens: item 2 ticked exactly when the floating window shows.
    void UpdateMenuTicks();

    void WndProc(classlib::TMessage& m) override;

private:
    void IconMouseUp(classlib::TMouseButton b, int x, int y);
    void StartProtection();
    void StopProtection();
    void OnSysProtect(WPARAM wp);
    // Reads the switch from the store into the settings.
    void ReadProtectionSwitch();
    HWND MainWindow() const;

    TTrayEnv env_;
    uTrayFloat::TfrmTrayFloat* float_ = nullptr;
    uMonitorPopup::TfrmMonitorPopup* popup_ = nullptr;
    bool regFilter_ = false;
    bool switchUnreadable_ = false;
};

// The program: single instance, the "-StartTray" gate, the main form, the message loop.
int RunTrayProgram(const std::vector<std::wstring>& args);

}  // namespace UTrayMain
