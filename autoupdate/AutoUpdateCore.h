// The updater: started by the main program with the saved version file, the program folder and
// the language file in use. It downloads the setup that the version file names (https only) into a
// fresh folder that it makes for this run (below the data folder, with an access list of its own
// that does not inherit the user-writable folder's) and starts it only when its Authenticode
// signature verifies and its signer is ours: the signer's name and certificate thumbprint are
// compared with the pinned ones (product key values "UpdateSigner" and "UpdateSignerThumbprint",
// whose defaults are the maker's). Otherwise, or when anything fails on the way, it opens the
// download page (an http or https address). Downloaded code is never run unchecked: the file stays
// open, shared for reading only, from the check until the setup was started, and a refused file is
// deleted through that handle.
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

// The signer of a verified file: the simple display name of its certificate's subject and the
// certificate's SHA-1 thumbprint (upper-case hexadecimal, no blanks).
struct TSigner {
    std::wstring Subject, Thumbprint;
};
// The pinned signer: the product key's "UpdateSigner" and "UpdateSignerThumbprint", else the
// built-in ones below.
inline constexpr const wchar_t* kDefaultSignerSubject = L"Quillomarsh Software";
inline constexpr const wchar_t* kDefaultSignerThumbprint = L"5B1F7A0C3E9D4F2A8C6B0E1D7F3A9C5E2B4D6F80";
TSigner PinnedSigner();
// Subject compared without regard to case, thumbprint without regard to case and blanks.
bool IsOurSigner(const TSigner& signer, const TSigner& pinned);

// Only a secure web address is fetched for a setup.
bool IsSecureAddress(const std::wstring& url);

// What the updater does beyond the decisions; tests replace them.
struct TSeams {
    // The signature check of the open file (the real one asks WinVerifyTrust); on success Signer
    // tells who signed it.
    std::function<bool(HANDLE file, const std::wstring& path, TSigner& signer)> VerifySignature;
    // Fetches the address into the file (the real one: HttpClient::GetToFile).
    std::function<bool(const std::wstring& url, const std::wstring& target, const HttpClient::THttpOptions& options)>
        Download;
    // Starts the verified setup; false when it could not be started.
    std::function<bool(const std::wstring& path)> RunSetup;
    // Opens the download page.
    std::function<void(const std::wstring& url)> OpenPage;
};
TSeams RealSeams();

// Authenticode check through WinVerifyTrust (no user interface, whole chain), then the signer's
// certificate read from the file's signature.
bool VerifyAuthenticode(HANDLE file, const std::wstring& path, TSigner& signer);

// A new folder of a unique name below Parent whose access list grants only the system, the
// administrators and the current user and inherits nothing; empty when it cannot be made.
std::wstring MakeFreshFolder(const std::wstring& parent);

enum class TOutcome { SetupStarted, PageOpened, NothingDone };
struct TReport {
    TOutcome Outcome = TOutcome::NothingDone;
    std::wstring SetupPath;     // where the setup was downloaded (empty when it was not)
    bool Verified = false;      // the signature verified and the signer is ours
    bool SetupRemoved = false;  // an unverified setup was deleted
};

// The whole hand-over. The default page is used when the version file names none. Pinned is the
// signer a setup must have.
TReport RunUpdate(const TUpdaterArgs& args, const std::wstring& dataFolder, const std::wstring& defaultPage,
                  const TSeams& seams, const HttpClient::THttpOptions& options = {},
                  const TSigner& pinned = PinnedSigner());

}  // namespace AutoUpdate
