// The updater: started by the main program with the saved version file, the program folder and
// the language file in use. It downloads the setup that the version file names (https only) into a
// fresh folder that it makes for this run inside the "Update" folder of the data folder. Both
// folders are owned by the administrators, and only they and the system may write them (checked at
// every open), and both are held open without delete sharing from then until the setup has started,
// so neither can be renamed or swapped for another during the download. The setup is opened once;
// its final path must lie in the fresh folder before its signature is checked; it must be signed by
// us (Authenticode, signer's name and certificate thumbprint compared with the pinned ones: product
// key values "UpdateSigner" and "UpdateSignerThumbprint", whose defaults are the maker's) and its
// version must be above the running one; it is started by that final path while the same handle,
// shared for reading only, keeps it from being changed. Otherwise, or when anything fails on the
// way, it opens the download page (an http or https address); a refused file is deleted through its
// handle.
#pragma once
#include <windows.h>

#include <cstdint>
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
    // The product version of the open setup and of the running updater (major in the top 16 bits
    // down to the build in the lowest); 0 when unknown.
    std::function<uint64_t(HANDLE file, const std::wstring& path)> SetupVersion;
    std::function<uint64_t()> RunningVersion;
    // Opens the download page.
    std::function<void(const std::wstring& url)> OpenPage;
};
TSeams RealSeams();

// Authenticode check through WinVerifyTrust (no user interface, whole chain), then the signer's
// certificate read from the file's signature.
bool VerifyAuthenticode(HANDLE file, const std::wstring& path, TSigner& signer);

// The product version in a file's version resource, packed as SetupVersion answers; 0 without one.
uint64_t FileProductVersion(const std::wstring& path);

// A new folder of a unique name below Parent, owned by the administrators, whose access list lets
// only them and the system write and inherits nothing; empty when it cannot be made.
std::wstring MakeFreshFolder(const std::wstring& parent);
// The name of the folder in the data folder that holds the fresh download folders.
inline constexpr const wchar_t* kUpdateFolderName = L"Update";

enum class TOutcome { SetupStarted, PageOpened, NothingDone };
struct TReport {
    TOutcome Outcome = TOutcome::NothingDone;
    std::wstring SetupPath;     // where the setup was downloaded (empty when it was not)
    bool Verified = false;      // the signature verified and the signer is ours
    bool SetupRemoved = false;  // an unverified setup was deleted
    bool NotNewer = false;      // the setup's version is not above the running one
    std::wstring Refusal;       // why a folder or the setup was not used (empty when nothing was refused)
};

// The whole hand-over. The default page is used when the version file names none. Pinned is the
// signer a setup must have.
TReport RunUpdate(const TUpdaterArgs& args, const std::wstring& dataFolder, const std::wstring& defaultPage,
                  const TSeams& seams, const HttpClient::THttpOptions& options = {},
                  const TSigner& pinned = PinnedSigner());

}  // namespace AutoUpdate
