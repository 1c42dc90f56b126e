/*
 * Runs the update check and acts on its outcome, posts the install statistics, and rewrites the
 * name and version in the program's uninstall entry. StartUpdateCheck starts a check object whose
 * result comes back to HandleResult, which shows a message, downloads a theme to offer, or asks
 * about a new version. checking_ lets one check run at a time, and manual_ records whether the
 * user is waiting for an answer. Result handlers hold a copy of alive_ and test it before they
 * touch this object. Dialogs, updater and browser are reached through hooks, which the constructor
 * fills in where the caller gave none.
 */
#include "app/online/OnlineChecks.h"

#include <shellapi.h>

#include "app/online/uNewVer.h"
#include "app/dialogs/uTheme.h"
#include "classlib/DateUtils.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/HttpClient.h"
#include "public/LanguageTexts.h"
#include "public/ProductInfo.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/uStatThread.h"
#include "public/ChangeDoor.h"

namespace OnlineChecks {

namespace {

// The install record's product number.
constexpr int kInstallProductId = 1;

// Makes the theme name comparison in HandleFeature ignore case.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
    return s;
}

}  // namespace

std::wstring CurrentSetupVersion(const MainSettings::TProgramVersion& v) { return MainSettings::SetupVersionText(v); }

// True on a first run, when no version was recorded, or when the recorded one differs: a stored
// 1.0 with a running 1.1 is due, 1.1 with 1.1 is not.
bool InstallStatisticsDue(bool firstRun, const std::wstring& setupVer, const std::wstring& currentVer) {
    return firstRun || setupVer.empty() || setupVer != currentVer;
}

// Changes an existing entry only: a missing key, or one that cannot be opened with full access,
// gives false and nothing is created.
bool CorrectUninstallEntry(HKEY root, bool wow64Branch, const MainSettings::TProgramVersion& v) {
    const std::wstring title = ProductNames::Names().FullTitle;
    const std::wstring version = MainSettings::ShortVersionText(v);
    const std::wstring display = title + L" " + version;
    const std::wstring key = std::wstring(wow64Branch ? L"SOFTWARE\\Wow6432Node\\" : L"SOFTWARE\\") +
                             L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title + L"_is1";
    HKEY h = nullptr;
    // On 64-bit Windows the 64-bit view is requested so that the path is taken literally; the
    // 32-bit branch is then reached by its Wow6432Node name and not by redirection.
    const REGSAM view = classlib::OsFacts().Is64BitWindows() ? KEY_WOW64_64KEY : 0;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, &h) != ERROR_SUCCESS) return false;
    auto put = [&](const wchar_t* name, const std::wstring& value) {
        // The registry wants the size in bytes with the terminating null: three characters make (3
        // + 1) * 2 = 8.
        return RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    // Two separate statements, so the version is still written when the name fails.
    const bool a = put(L"DisplayName", display);
    const bool b = put(L"DisplayVersion", version);
    RegCloseKey(h);
    return a && b;
}

// Supplied hooks are kept. CloseMainWindow and ApplySkin get no default and are tested before each
// use.
TOnlineChecks::TOnlineChecks(IPageHost& host, THooks hooks) : host_(host), hooks_(std::move(hooks)) {
    if (!hooks_.ShowNewVersion)
        hooks_.ShowNewVersion = [this](const std::vector<std::wstring>& lines) {
            host_.ShowModalMask(false);
            int r = uCheckUpdate::kNewVerNotNow;
            {
                // The inner scope destroys the dialog before the mask behind it is lifted.
                TFrmNewVer dlg(host_.DialogOwner(), host_);
                dlg.SetInfo(lines);
                r = dlg.Execute();
            }
            host_.HideModalMask();
            return r;
        };
    if (!hooks_.StartUpdater)
        // The updater by its full path (never the shell's lookup of the user's classes); its
        // arguments come quoted.
        hooks_.StartUpdater = [](const std::wstring& exe, const std::wstring& params) {
            return ShellHelpers::StartProgramWithText(exe, params);
        };
    if (!hooks_.OpenPage)
        hooks_.OpenPage = [this](const std::wstring& url) { PublicFuns::ShellOpen(host_.OwnerWindow(), url); };
    if (!hooks_.ShowFeatureOffer)
        hooks_.ShowFeatureOffer = [this](const std::wstring& preview) {
            TFrmfeature offer(host_.DialogOwner(), host_);
            offer.LoadOffer(preview);
            if (HWND owner = host_.OwnerWindow()) {
                RECT r{};
                GetWindowRect(owner, &r);
                // Puts the offer near the owner's top right corner: with a right edge of 1000 and
                // a top of 100 it lands at (607, 110).
                offer.SetBounds(r.right - 393, r.top + 10, offer.Width(), offer.Height());
            }
            return offer.Execute();
        };
    if (!hooks_.LanguageFile) hooks_.LanguageFile = [] { return PublicFuns::LanguageFile(); };
}

TOnlineChecks::~TOnlineChecks() { *alive_ = false; }

// The time must be on the same scale as classlib::Now, which StartUpdateCheck stores as the last
// check. False means not due, or a check is already running.
bool TOnlineChecks::CheckUpdateBySchedule(double now) {
    const MainSettings::TMainSettings& s = host_.Settings();
    if (!uCheckUpdate::IsCheckDue(s.UpdateMode, s.LastCheckUpdate, now)) return false;
    return StartUpdateCheck(false);
}

bool TOnlineChecks::StartUpdateCheck(bool manual) {
    if (checking_) {
        // The user's ask while the start-up check runs: that check tells the user what it finds.
        if (!manual || manual_) return false;
        // HandleResult reads this flag when the result arrives, so the check that began silently
        // now also reports a failure or the lack of an update.
        manual_ = true;
        return true;
    }
    manual_ = manual;
    using namespace ProductInfo;
    const std::wstring url = PublicFuns::GetProductUrl(ukUpdate, DefaultProductUrl(ukUpdate));
    const std::wstring page = GetProductHost(THost::Web) + L"/download.html";
    // Stamped at the start, so a check that fails counts for the schedule too.
    host_.Settings().LastCheckUpdate = classlib::Now();
    auto* t = new uCheckUpdate::TCheckUpdate(static_cast<int>(host_.Version().Build), url, page);
    // When this object is gone the result is dropped, but its file is still removed;
    // DropVersionFile uses nothing but its argument.
    t->OnResult = [this, alive = alive_](const uCheckUpdate::TUpdateResult& r) {
        if (*alive) HandleResult(r);
        else DropVersionFile(r.VersionFile);
    };
    // Set before Start: a result arriving first would clear the flag, and setting it afterwards
    // would block every later check.
    checking_ = true;
    t->Start();
    return true;
}

// The saved copy of the version file is only for the updater; a check that does not hand it over
// removes it, so the checks leave nothing behind in the temporary folder.
void TOnlineChecks::DropVersionFile(const std::wstring& path) {
    if (!path.empty()) ChangeDoor::DeleteAsWritten(path);
}

// Ends a check. checking_ stays set while a message or dialog is open here, so no second check can
// start behind it.
void TOnlineChecks::HandleResult(const uCheckUpdate::TUpdateResult& r) {
    using namespace uCheckUpdate;
    // Becomes true only once the updater has started with the version file; otherwise the file is
    // deleted at the end.
    bool handedOver = false;
    MainSettings::TMainSettings& s = host_.Settings();
    const int running = static_cast<int>(host_.Version().Build);
    // No version file: a check the user asked for says what failed; an automatic one says nothing
    // and offers nothing.
    const TUpdateAction action = !r.Read ? (manual_ ? TUpdateAction::ReportNoUpdate : TUpdateAction::Nothing)
                                         : DecideUpdateAction(r.Build, running, s.IgnoreVer, manual_);
    switch (action) {
    case TUpdateAction::ReportNoUpdate:
        if (!r.Read) host_.ShowMessageBox(1, CheckFailedText(r), 4);
        else host_.ShowMessageBox(2, PublicFuns::GetTranslation(L"Message", L"NoNewVer", L"No effective update found."), 4);
        break;
    case TUpdateAction::OfferFeature: {
        const std::wstring name = FeatureToFetch(r.Feature, s.Newfeature, s.ThemeFile, host_.ProgramFolder());
        if (!name.empty()) {
            // Recorded when the download starts, not when it succeeds; FeatureToFetch receives
            // this ID at the next check.
            s.Newfeature = r.Feature.ID;
            const std::wstring folder = host_.ProgramFolder() + L"themes\\";
            classlib::ForceDirectories(folder);
            auto* t = new TDownloadFeatureThread(r.Feature, folder);
            // The name is captured by value because the download finishes after this method has
            // returned.
            t->OnDone = [this, name, alive = alive_](const std::wstring& preview, const std::wstring& skin) {
                if (*alive) HandleFeature(preview, skin, name);
            };
            ++FeatureDownloadsStarted;
            t->Start();
        }
        break;
    }
    case TUpdateAction::Nothing: break;
    case TUpdateAction::ShowNewVersion: {
        const int answer = hooks_.ShowNewVersion(r.NewInfo);
        if (answer == kNewVerIgnore) {
            // The ignored build is passed to DecideUpdateAction at later checks. An answer that is
            // neither ignore nor update changes no setting.
            s.IgnoreVer = r.Build;
            host_.SaveMainSettings();
        } else if (answer == kNewVerUpdate) {
            const std::wstring exe = host_.ProgramFolder() + L"AutoUpdate.exe";
            const std::wstring params = UpdaterParameters(r.VersionFile, host_.ProgramFolder(), hooks_.LanguageFile());
            // The order of the tests matters: the updater is started last, once program, version
            // file and parameters are all there. If any test or the start itself fails, the
            // download page is opened instead, provided its address is a web address.
            if (classlib::FileExists(exe) && !r.VersionFile.empty() && !params.empty() &&
                hooks_.StartUpdater(exe, params)) {
                handedOver = true;
                if (hooks_.CloseMainWindow) hooks_.CloseMainWindow();
            } else if (HttpClient::IsWebAddress(r.NewGetUrl)) {
                hooks_.OpenPage(r.NewGetUrl);
            }
        }
        break;
    }
    }
    if (!handedOver) DropVersionFile(r.VersionFile);
    manual_ = false;
    checking_ = false;
    // Called after both flags are cleared, so the handler can start a new check.
    if (OnCheckDone) OnCheckDone();
}

void TOnlineChecks::HandleFeature(const std::wstring& preview, const std::wstring& skin, const std::wstring& name) {
    if (preview.empty() || skin.empty() || !classlib::FileExists(preview) || !classlib::FileExists(skin)) return;
    MainSettings::TMainSettings& s = host_.Settings();
    // Tested again because the user may have switched to this theme during the download.
    if (Lower(s.ThemeFile).find(Lower(name)) != std::wstring::npos) return;
    host_.ShowModalMask(false);
    const bool applied = hooks_.ShowFeatureOffer(preview);
    if (applied) s.ThemeFile = host_.ProgramFolder() + L"themes\\" + name;
    host_.HideModalMask();
    if (applied) {
        // Saving and applying wait until the mask is gone, and the new path is saved before the
        // skin is applied.
        host_.SaveMainSettings();
        if (hooks_.ApplySkin) hooks_.ApplySkin();
    }
}

// Returns true when the posting thread was started, which says nothing about the post having
// arrived.
bool TOnlineChecks::PostInstallStatistics(bool firstRun) {
    if (statsSent_) return false;
    MainSettings::TMainSettings& s = host_.Settings();
    const std::wstring current = CurrentSetupVersion(host_.Version());
    if (!InstallStatisticsDue(firstRun, s.SetupVer, current)) return false;
    // One identifier per installation: the installer's value when it holds one, else the one this
    // program already keeps (GetInstallGuid alone would make a new random one at every call).
    if (firstRun || s.SetupVer.empty() || s.SetupGuid.empty()) {
        const std::wstring fresh = uStatThread::GetInstallGuid();
        const bool installerHasOne = uStatThread::IsGuidText(classlib::Trim(PublicFuns::RegReadStringEx(
            HKEY_CLASSES_ROOT, uStatThread::kInstallGuidKey, uStatThread::kInstallGuidValue)));
        // With no installer value, a valid stored identifier stays and the fresh one is discarded;
        // if the stored one is empty or malformed, the fresh one replaces it.
        if (installerHasOne || !uStatThread::IsGuidText(s.SetupGuid)) s.SetupGuid = fresh;
    }
    s.SetupVer = current;
    // Set before the thread starts, so a failed start is not tried again by this object.
    statsSent_ = true;
    try {
        (new uStatThread::TSetupPostThread(kInstallProductId, s.SetupVer, s.SetupGuid))->Start();
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace OnlineChecks
