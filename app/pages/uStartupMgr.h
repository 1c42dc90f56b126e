// The startup manager page of the Tune-up section: a tab bar over four tabs (boot speed-up, startup
// programs, services, history) that share its engines. The page owns the startup-items, services and
// history engines and the settings files they work on, lists the items once when first shown, and
// gives each program the rating of the shipped rating file (no rating when there is none).
#pragma once
#include <array>
#include <memory>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/pages/PageFrame.h"
#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "system/uStartupHelper.h"

class TFrmTuneBoot;
class TFrmStartup;
class TFrmServices;
class TFrmStartupHistory;
namespace classlib {
class TTimer;
}

class TFrmStartupMgr : public TPageFrame {
public:
    TFrmStartupMgr(classlib::TComponent* owner, IPageHost& host);
    ~TFrmStartupMgr() override;

    kelm::TKelmPanel *pnltab, *pnlstartup;
    kelm::TKelmButton *tabbtnup, *TabBtnBoot, *tabbtnservice, *TabBtnHis;
    TFrmTuneBoot* FrmTuneBoot = nullptr;
    TFrmStartup* FrmStartup = nullptr;
    TFrmServices* FrmServices = nullptr;
    TFrmStartupHistory* FrmStartupHistory = nullptr;
    // The window hint over the page while the items load, and while the services tab changes a
    // service (with the text it holds then).
    kelm::TKelmWindowHint* wht1 = nullptr;
    void ShowLoadingHint();
    // Shows the hint with the text it holds, centred over Over (this page when null).
    void ShowWindowHintOver(classlib::TWinControl* over);
    void CloseLoadingHint();
    bool LoadingHintShown() const;

    // The engines list on worker threads unless told otherwise (tests list on the main thread).
    static void SetThreadedEngines(bool threaded);

    void FormShow() override;
    void ApplyLanguage() override;
    // Shows tab 0 boot speed-up, 1 startup programs, 2 services, 3 history (made on first use).
    void ShowPage(int index);
    int CurrentPage() const { return current_; }

    uStartupHelper::TStartupHelper* Startup() const { return startup_.get(); }
    UServicesHelper::TServicesHelper* Services() const { return services_.get(); }
    uStartupHelper::THistoryHelper* History() const { return history_.get(); }
    bool StartupLoaded() const { return startupLoaded_; }
    bool ServicesLoaded() const { return servicesLoaded_; }
    bool Loading() const { return !startupLoaded_ || !servicesLoaded_; }
    // Lists both engines again (after a restore); the tabs refill when they report.
    void ReloadItems();
    // The rating of a program: from its cached answer when there is one, else from the rating file.
    void LoadCachedInfo(UServicesFun::TSoftRateInfo& info) const;
    // The suite's own tray task was switched off: so is the tray autostart setting, so that the
    // exit save does not make the task again.
    void OwnTrayTaskOff();
    void OwnTrayTaskOn();

private:
    void CreateHelpers();
    void StartupEnded();
    void ServicesEnded();
    void StartLoading();
    void ForgetListedItems();

    std::unique_ptr<classlib::TMemIniFile> startupIni_, bootTimeIni_, historyIni_, rateIni_;
    // The rating service's answers kept in the data folder ("Softinfo.txt": mark=answer per line).
    classlib::TStringList answers_;
    std::unique_ptr<uStartupHelper::TStartupHelper> startup_;
    std::unique_ptr<UServicesHelper::TServicesHelper> services_;
    std::unique_ptr<uStartupHelper::THistoryHelper> history_;
    std::array<kelm::TKelmButton*, 4> tabs_{};
    classlib::TTimer* tmrload = nullptr;
    bool firstShow_ = true, startupLoaded_ = false, servicesLoaded_ = false;
    int current_ = -1;
};
