// The updater: started by the main program with the saved version file, the program folder and
// the language file in use. It downloads the setup that the version file names (http or https)
// into the data folder and starts it only when its Authenticode signature verifies; otherwise, or
// when anything fails on the way, it opens the download page (again only an http or https
// address). Downloaded code is never run unchecked: the file stays open, shared for reading only,
// from the check until the setup was started, and an unverified file is deleted through that handle.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "public/HttpClient.h"

namespace AutoUpdate {

struct TUpdaterArgs {
    std::wstring VersionFile, ProgramFolder, LanguageFile;
};
// The three parameters in order; false when one is missing.
bool ParseArgs(const std::vector<std::wstring>& args, TUpdaterArgs& out);

// [VerInfo] SetupUrl (the setup program) and NewGetUrl (the download page) of the version file.
struct TVersionFileInfo {
    std::wstring SetupUrl, NewGetUrl;
};
TVersionFileInfo ReadVersionFile(const std::wstring& path);

// The setup's file name from its address: a plain ".exe" name, else empty.
std::wstring SetupFileName(const std::wstring& url);

// What the updater does beyond downloading; tests replace them.
struct TSeams {
    // The signature check of the open file (the real one asks WinVerifyTrust).
    std::function<bool(HANDLE file, const std::wstring& path)> VerifySignature;
    // Starts the verified setup; false when it could not be started.
    std::function<bool(const std::wstring& path)> RunSetup;
    // Opens the download page.
    std::function<void(const std::wstring& url)> OpenPage;
};
TSeams RealSeams();

// Authenticode check through WinVerifyTrust (no user interface, whole chain).
bool VerifyAuthenticode(HANDLE file, const std::wstring& path);

enum class TOutcome { SetupStarted, PageOpened, NothingDone };
struct TReport {
    TOutcome Outcome = TOutcome::NothingDone;
    std::wstring SetupPath;     // where the setup was downloaded (empty when it was not)
    bool Verified = false;
    bool SetupRemoved = false;  // an unverified setup was deleted
};

// The whole hand-over. The default page is used when the version file names none.
TReport RunUpdate(const TUpdaterArgs& args, const std::wstring& dataFolder, const std::wstring& defaultPage,
                  const TSeams& seams, const HttpClient::THttpOptions& options = {});

}  // namespace AutoUpdate
