// The update check: the version file on the maker's update service, read on a worker thread and
// handed to the main thread; the rules that decide what the user sees of it; and the featured
// skin that an automatic check without a new version may offer.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "classlib/Thread.h"
#include "public/HttpClient.h"

namespace uCheckUpdate {

// The featured skin of the version file (the last two strings are not filled).
struct TFeatureInfo {
    std::wstring ID, SkinURL, Prview, Reserved1, Reserved2;
};

// What one check found; whatever was not read keeps its default.
struct TUpdateResult {
    std::wstring VersionFile;            // the saved copy of the version file, empty when none
    TFeatureInfo Feature;
    int Build = 0;                       // the running program's build when not read
    std::wstring NewGetUrl;              // the download page when not read
    std::vector<std::wstring> NewInfo;   // the lines describing the new version
    // Whether the version file was fetched and read; when not, what went wrong (the request's error,
    // the server's status; None with a complete answer that holds no version text).
    bool Read = false;
    HttpClient::THttpError Error = HttpClient::THttpError::None;
    DWORD Status = 0;
};

// The client settings of every request here: no cache, UTF-8 asked for, bounded answers.
HttpClient::THttpOptions UpdateHttpOptions();

// The body as text: UTF-8 when that decodes to something not blank, else the system ANSI code page.
std::wstring DecodeVersionBody(const std::string& bytes);
// The text from its first "[" on; empty when it has none or is blank.
std::wstring StripBeforeSection(const std::wstring& text);
// Reads Build, NewGetUrl, the NewInfo names and the Feature entries of a version text (already
// stripped) into Result, over the defaults it holds.
void ReadVersionText(const std::wstring& text, TUpdateResult& result);
// Downloads and reads the version file at Url; the defaults stand for what is missing, and Read tells
// whether there was a version file at all.
// The copy kept for the updater (VersionFile) is a new file of the program's work folder; empty
// when none could be made there.
TUpdateResult FetchVersionInfo(const std::wstring& url, int runningBuild, const std::wstring& defaultPage);

// Automatic checks by UpdateMode: 0 every start, 1 after more than 6 days, 2 after more than 29
// days, anything else never. Times are day numbers (1.0 = one day).
bool IsCheckDue(int updateMode, double lastCheck, double now);

// What the main window does with a result.
enum class TUpdateAction {
    ReportNoUpdate,   // manual check, nothing newer: "No effective update found."
    OfferFeature,     // automatic check, nothing newer: the featured skin
    Nothing,          // a newer build the user chose to ignore, automatic check
    ShowNewVersion,   // the new-version dialog
};
TUpdateAction DecideUpdateAction(int foundBuild, int runningBuild, int ignoreVer, bool manual);

// What a check the user asked for says when it read no version file: what failed, why, and what the
// user can do (the download page named when it is a web address).
std::wstring CheckFailedText(const TUpdateResult& result);

// Modal results of the new-version dialog.
enum : int { kNewVerUpdate = 1, kNewVerNotNow = 2, kNewVerIgnore = 5 };

// The updater's three parameters, each in double quotes, separated by single blanks; empty when a
// field holds a double quote or a line end (it would break the quoting).
std::wstring UpdaterParameters(const std::wstring& versionFile, const std::wstring& programFolder,
                               const std::wstring& languageFile);

// True when the name (with any extension, in any case, with trailing blanks before the point) is one
// the system keeps for a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9. Every file name
// taken from an address goes through it.
bool IsDeviceName(const std::wstring& name);

// The plain file name an address names (the text after its last "/", without query or fragment);
// empty when that is no safe file name (empty, "." or "..", a drive, a path, a device character or a
// device name).
std::wstring UrlFileName(const std::wstring& url);

// The featured-skin offer applies when the featured ID differs from Newfeature and the skin's file
// is not the current ThemeFile. Answers the file name, or empty when nothing is to be fetched.
std::wstring FeatureToFetch(const TFeatureInfo& feature, const std::wstring& newFeature, const std::wstring& themeFile,
                            const std::wstring& programFolder);

// The version-file reader. Result runs on the main thread (synchronised) with what was found.
class TCheckUpdate : public classlib::TThread {
public:
    TCheckUpdate(int runningBuild, const std::wstring& url, const std::wstring& defaultPage);
    ~TCheckUpdate() override;
    std::function<void(const TUpdateResult&)> OnResult;

protected:
    void Execute() override;

private:
    int build_;
    std::wstring url_, page_;
};

// Downloads the featured skin's preview (kept only when it decodes as PNG) and package into Folder.
// Done runs on the main thread with both paths (empty for what was not fetched).
class TDownloadFeatureThread : public classlib::TThread {
public:
    TDownloadFeatureThread(const TFeatureInfo& feature, const std::wstring& folder);
    ~TDownloadFeatureThread() override;
    std::function<void(const std::wstring& preview, const std::wstring& skin)> OnDone;

protected:
    void Execute() override;

private:
    TFeatureInfo feature_;
    std::wstring folder_;
};

}  // namespace uCheckUpdate
