// The main window's start-up online work: the update check (by schedule and on request) with the
// new-version dialog, the hand-over to the updater or the download page, the featured-skin offer
// of an automatic check without a new version, the install statistics, and the uninstall entry
// corrected after an update. It works on the page host; the main window gives it what only the
// main window can do (closing itself, applying a skin) as hooks.
//
// Install statistics and CheckNews: the install record follows the start-up rule alone (first run,
// or the program's version changed since the last record). CheckNews is the General page's
// newsletter option; no newsletter exists, so it is read, kept off and gates nothing.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/online/uCheckUpdate.h"
#include "app/shell/PageHost.h"

namespace OnlineChecks {

// "2.13.433" for 2.1.3.433.
std::wstring CurrentSetupVersion(const MainSettings::TProgramVersion& v);
// The one place that decides whether the install record is sent (see above).
bool InstallStatisticsDue(bool firstRun, const std::wstring& setupVer, const std::wstring& currentVer);

// The uninstall entry after an update ("up"): DisplayName "Corvane Helmstrand Solen 2.13" and
// DisplayVersion "2.13" in the entry's key under Root (opened, never created; the Wow6432Node
// branch when Wow64Branch). False when the key does not open or a write failed.
bool CorrectUninstallEntry(HKEY root, bool wow64Branch, const MainSettings::TProgramVersion& v);

class TOnlineChecks {
public:
    struct THooks {
        // The new-version dialog (modal, over the greyed window): 1 update, 2 not now, 5 ignore.
        std::function<int(const std::vector<std::wstring>& lines)> ShowNewVersion;
        // Starts the updater with its parameters; false when it could not be started.
        std::function<bool(const std::wstring& exe, const std::wstring& parameters)> StartUpdater;
        // Opens a web page (only http and https addresses reach it).
        std::function<void(const std::wstring& url)> OpenPage;
        // Closes the main window the usual way (after the updater was started).
        std::function<void()> CloseMainWindow;
        // The feature offer with its picture; true when the user applies the skin.
        std::function<bool(const std::wstring& preview)> ShowFeatureOffer;
        // Loads ThemeFile and redraws the frame.
        std::function<void()> ApplySkin;
        // The language file in use (the updater's third parameter).
        std::function<std::wstring()> LanguageFile;
    };

    TOnlineChecks(IPageHost& host, THooks hooks = {});
    ~TOnlineChecks();

    // UpdateMode decides; the check is automatic.
    bool CheckUpdateBySchedule(double now);
    // Starts a check; true when started. While a check runs, a manual ask makes that check report to
    // the user (true); an automatic one does nothing (false).
    bool StartUpdateCheck(bool manual);
    bool Checking() const { return checking_; }
    // What a finished check found (main thread).
    void HandleResult(const uCheckUpdate::TUpdateResult& r);
    // The featured skin's files arrived (main thread); Name is the package's file name.
    void HandleFeature(const std::wstring& preview, const std::wstring& skin, const std::wstring& name);
    // Starts the install-statistics post when it is due; true when it was started.
    bool PostInstallStatistics(bool firstRun);

    // Called after each result was handled (tests).
    std::function<void()> OnCheckDone;
    int FeatureDownloadsStarted = 0;

private:
    // Removes the saved copy of the version file a check did not hand to the updater.
    static void DropVersionFile(const std::wstring& path);

    IPageHost& host_;
    THooks hooks_;
    bool checking_ = false;
    bool manual_ = false;
    bool statsSent_ = false;
    // Threads still running when this object goes hand their results to nobody.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace OnlineChecks
