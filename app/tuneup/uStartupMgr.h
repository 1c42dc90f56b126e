// The startup manager page of the Tune-up section: a tab bar over four tabs (boot speed-up, startup
// programs, services, history) that share its engines. The page owns the startup-items, services and
// history engines and the settings files they work on, lists the items once when first shown, and
// gives each program its rating: from the rating service's answer kept in the data folder, else from
// the shipped rating file. A click on a rating asks the rating service (uploading the program's logo
// when the service does not know it) and opens the rating dialog.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "Controls/Kelm/KelmButton.h"
#include "Controls/Kelm/KelmPanel.h"
#include "Controls/Kelm/KelmWindowHint.h"
#include "app/tuneup/uStartupKit.h"
#include "app/shell/PageFrame.h"
#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "public/UServicesFun.h"
#include "system/UServicesHelper.h"
#include "system/uStartupHelper.h"

class TFrmTuneBoot;
class TFrmStartup;
class TFrmServices;
class TFrmStartupHistory;
class TFrmRate;
namespace uSoftRateNet {
class TServiceThread;
}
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
    // The list or tree of the tab shown.
    classlib::TWinControl* WheelTarget() override;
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
    // A click on a program's rating: opens the rating dialog when today's answer is kept, else asks
    // the rating service (behind the modal mask) and opens the dialog with its answer. Icon is the
    // program's picture in the list (sent as its logo when the service does not know it).
    void RequestRating(UServicesFun::TSoftRateInfo& info, bool isStartup, const classlib::TBitmap32* icon);
    // Opens the rating dialog for the current item (nothing without one).
    void ShowRating();
    // Keeps the answer for the program (Mark) in Softinfo.txt, with today's date added.
    void SaveCachedInfo(const std::wstring& mark, const std::wstring& answer);
    // Drops the kept answer of the program (Mark) so that the next click asks the service again.
    void ForgetCachedInfo(const std::wstring& mark);
    // The current item (whose rating was last requested), or null.
    UServicesFun::TSoftRateInfo* CurrentRating() const { return rateItem_.Info; }
    bool RequestRunning() const { return running_; }
    // The program pictures the tabs show, each program's drawn once.
    uStartupKit::TIconPictures& Pictures() { return pictures_; }
    // The kept answers ("mark=answer" lines).
    const classlib::TStringList& CachedAnswers() const { return answers_; }
    // Tests: called with the made, filled rating dialog instead of showing it modally.
    static void SetRatingDialogHook(std::function<void(TFrmRate&)> hook);
    // The suite's own tray task was switched off: so is the tray autostart setting, so that the
    // exit save does not make the task again.
    void OwnTrayTaskOff();
    void OwnTrayTaskOn();

private:
    void CreateHelpers();
    void StartupBegun();
    void ServicesBegun();
    void HistoryBegun();
    void StartupEnded();
    void ServicesEnded();
    // Fills the tabs that show the startup engine's list (Startup) or the services engine's.
    void FillTabs(bool startup);
    void StartLoading();
    // Refreshes both engines and reads the shipped ratings.
    void StartEngines();
    // The end of the first showing: the chosen tab made, the page's first picture on the screen,
    // the loading box over it.
    void FinishFirstShowing();
    void ReleaseFirstPicture();
    void ForgetListedItems();
    void PostInfoDone(uSoftRateNet::TServiceThread& thread);
    void UploadLogo();
    // The logo's file in the data folder, written and removed only as a file directly in that folder.
    std::wstring LogoFile(const std::wstring& mark);
    bool WriteLogoFile(const std::wstring& mark, const std::string& bytes);
    void RemoveLogoFile(const std::wstring& mark);
    void UploadLogoDone(uSoftRateNet::TServiceThread& thread);
    // Reads a fresh answer into the current item, keeps it and opens the dialog.
    void ReadFreshAnswer(const std::wstring& answer);
    void SetUnknown(const std::wstring& answer);
    void RepaintLists();
    // An error box: the page's text first, then the reason and what the user can do.
    void RequestFailed(const std::wstring& key, const std::wstring& text, const std::wstring& reason);

    struct TCurrentItem {
        UServicesFun::TSoftRateInfo* Info = nullptr;
        bool IsStartup = true;
        classlib::TBitmap32 Icon;
        bool HasIcon = false;
    };
    TCurrentItem rateItem_;
    bool running_ = false;
    // Expires with the page: answers that arrive later are dropped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::unique_ptr<classlib::TMemIniFile> startupIni_, bootTimeIni_, historyIni_, rateIni_;
    // The rating service's answers kept in the data folder ("Softinfo.txt": mark=answer per line).
    classlib::TStringList answers_;
    std::unique_ptr<uStartupHelper::TStartupHelper> startup_;
    std::unique_ptr<UServicesHelper::TServicesHelper> services_;
    std::unique_ptr<uStartupHelper::THistoryHelper> history_;
    std::array<kelm::TKelmButton*, 4> tabs_{};
    uStartupKit::TIconPictures pictures_;
    classlib::TTimer* tmrload = nullptr;
    bool firstShow_ = true, startupLoaded_ = false, servicesLoaded_ = false;
    bool firstPictureHeld_ = false;   // the window's presents held until the first showing is over
    int current_ = -1;
};
