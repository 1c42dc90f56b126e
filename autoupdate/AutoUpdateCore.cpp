/*
 * Takes a setup address from an ini file, downloads the setup into a newly made folder and starts
 * it only when signature, signer and version all pass; other outcomes lead to the download page.
 * RunUpdate makes the decisions and reaches the network, the signature check, the versions and the
 * program start through TSeams, which RealSeams fills with the working functions. It holds three
 * objects, opened in this order: the update folder, the fresh folder and the setup file. Each
 * later path is built from the final path of the object held before it, and the setup's handle
 * stays open across the checks and the start.
 */
#include "autoupdate/AutoUpdateCore.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"
#include "public/ProductInfo.h"
#include "public/ShellHelpers.h"
#include "public/ChangeDoor.h"
#include "public/UserShell.h"

namespace AutoUpdate {

namespace {

std::wstring ProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    std::wstring buf(4096, L'\0');
    // The returned count excludes the terminator, so resizing to it leaves just the value. A
    // missing key gives an empty string, and a value longer than 4095 characters is cut.
    const DWORD n = GetPrivateProfileStringW(section, key, L"", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    buf.resize(n);
    return classlib::Trim(buf);
}

}  // namespace

bool ParseArgs(const std::vector<std::wstring>& args, TUpdaterArgs& out) {
    // The language file may be empty but must be present; further arguments are ignored. On
    // failure the output is left untouched.
    if (args.size() < 3 || args[0].empty() || args[1].empty()) return false;
    out.VersionFile = args[0];
    out.ProgramFolder = classlib::IncludeTrailingBackslash(args[1]);
    out.LanguageFile = args[2];
    return true;
}

TVersionFileInfo ReadVersionFile(const std::wstring& path) {
    TVersionFileInfo i;
    // A missing file yields two empty addresses, which sends RunUpdate to the default page.
    if (!classlib::FileExists(path)) return i;
    i.SetupUrl = ProfileString(path, L"VerInfo", L"SetupUrl");
    i.NewGetUrl = ProfileString(path, L"VerInfo", L"NewGetUrl");
    return i;
}

std::wstring SetupFileName(const std::wstring& url) {
    std::wstring u = url;
    // The query is cut off before the last slash is searched, since it may contain slashes itself:
    // "files/Setup.exe?from=/a" gives "Setup.exe", not "a".
    const size_t q = u.find_first_of(L"?#");
    if (q != std::wstring::npos) u.resize(q);
    const size_t slash = u.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? std::wstring() : u.substr(slash + 1);
    // Five characters are the least for one letter plus ".exe". An address ending in a slash gives
    // an empty name and fails here too.
    if (name.size() < 5 || name.size() > 200) return {};
    // The name becomes part of a local path, so separators, the colon and wildcards are refused.
    // Percent is refused as well, because the name is used without decoding.
    for (wchar_t c : name)
        if (c < 32 || wcschr(L"\\/:*?\"<>|%", c)) return {};
    if (classlib::LowerCase(classlib::ExtractFileExt(name)) != L".exe") return {};
    return name;
}

namespace {

// The signer's certificate of the file's embedded signature.
bool ReadSigner(const std::wstring& path, TSigner& signer) {
    HCERTSTORE store = nullptr;
    HCRYPTMSG msg = nullptr;
    DWORD encoding = 0, content = 0, format = 0;
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(), CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &msg, nullptr))
        return false;
    bool ok = false;
    DWORD size = 0;
    // Asked twice: the call without a buffer gives the size, the second one fills it.
    if (CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buf(size);
        if (CryptMsgGetParam(msg, CMSG_SIGNER_INFO_PARAM, 0, buf.data(), &size)) {
            auto* info = reinterpret_cast<CMSG_SIGNER_INFO*>(buf.data());
            // These two fields are what CERT_FIND_SUBJECT_CERT compares. They point into buf,
            // which therefore has to outlive the search.
            CERT_INFO wanted{};
            wanted.Issuer = info->Issuer;
            wanted.SerialNumber = info->SerialNumber;
            PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
            if (cert) {
                wchar_t name[512] = {};
                CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
                BYTE hash[20];
                DWORD hashSize = sizeof hash;
                if (CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &hashSize) &&
                    hashSize == sizeof hash) {
                    static const wchar_t digits[] = L"0123456789ABCDEF";
                    signer.Thumbprint.clear();
                    for (BYTE b : hash) {
                        // High half first, so the byte 0x5B becomes "5B" and the 20 bytes become
                        // 40 digits.
                        signer.Thumbprint += digits[b >> 4];
                        signer.Thumbprint += digits[b & 15];
                    }
                    signer.Subject = name;
                    ok = true;
                }
                CertFreeCertificateContext(cert);
            }
        }
    }
    CryptMsgClose(msg);
    CertCloseStore(store, 0);
    return ok;
}

// Makes two spellings of a thumbprint comparable: "5b 1f" becomes "5B1F". 0x200E is the
// left-to-right mark, an invisible character that would otherwise make equal-looking texts differ.
std::wstring Squeezed(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text)
        if (c != L' ' && c != 0x200E) out += static_cast<wchar_t>(towupper(c));
    return out;
}

}  // namespace

bool VerifyAuthenticode(HANDLE file, const std::wstring& path, TSigner& signer) {
    WINTRUST_FILE_INFO fi{};
    fi.cbStruct = sizeof(fi);
    fi.pcwszFilePath = path.c_str();
    // Passing the open handle makes the check read the file the caller holds. ReadSigner then
    // opens the path again, so the caller must keep the file from being replaced until this
    // function returns.
    fi.hFile = file;
    WINTRUST_DATA wd{};
    wd.cbStruct = sizeof(wd);
    wd.dwUIChoice = WTD_UI_NONE;
    wd.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    wd.dwUnionChoice = WTD_CHOICE_FILE;
    wd.pFile = &fi;
    wd.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that no user is there to be asked.
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
    // The verify call leaves state data behind that only a close call on the same structure frees,
    // whether or not the check succeeded. The result of the first call is the one that counts.
    wd.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
    return status == ERROR_SUCCESS && ReadSigner(path, signer);
}

TSigner PinnedSigner() {
    TSigner s;
    s.Subject = ProductInfo::ReadProductValue(L"UpdateSigner");
    s.Thumbprint = ProductInfo::ReadProductValue(L"UpdateSignerThumbprint");
    // Each half falls back on its own, so a product key that sets only one of them is combined
    // with the built-in other.
    if (s.Subject.empty()) s.Subject = kDefaultSignerSubject;
    if (s.Thumbprint.empty()) s.Thumbprint = kDefaultSignerThumbprint;
    return s;
}

bool IsOurSigner(const TSigner& signer, const TSigner& pinned) {
    // An empty pin matches nobody; without this test it would equal a signer whose fields are
    // empty too.
    return !pinned.Subject.empty() && !pinned.Thumbprint.empty() && classlib::SameText(signer.Subject, pinned.Subject) &&
           Squeezed(signer.Thumbprint) == Squeezed(pinned.Thumbprint);
}

bool IsSecureAddress(const std::wstring& url) {
    // Eight is the length of the prefix; a shorter address simply yields a shorter piece and does
    // not match.
    return HttpClient::IsWebAddress(url) && classlib::SameText(url.substr(0, 8), L"https://");
}

std::wstring MakeFreshFolder(const std::wstring& parent) {
    if (parent.empty()) return {};
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The access list is passed to CreateDirectoryW itself, so the folder never exists with rights
    // inherited from its parent.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PathAtUse::kAdminOnlySddl, SDDL_REVISION_1, &sd, nullptr))
        return {};
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    std::wstring made;
    // Only a name that is already taken leads to another attempt, 20 at most; other errors end the
    // loop with an empty result. As CreateDirectoryW fails on an existing folder, a returned one
    // was made by this call.
    for (int attempt = 0; attempt < 20 && made.empty(); ++attempt) {
        GUID g{};
        if (FAILED(CoCreateGuid(&g))) break;
        wchar_t name[64];
        swprintf(name, 64, L"Update-%08lX%04X%04X", static_cast<unsigned long>(g.Data1), g.Data2, g.Data3);
        const std::wstring folder = classlib::IncludeTrailingBackslash(parent) + name;
        if (CreateDirectoryW(folder.c_str(), &sa))
            made = folder;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(sd);
    return made;
}

uint64_t FileProductVersion(const std::wstring& path) {
    VS_FIXEDFILEINFO info{};
    PublicFuns::GetFileFixedInfo(path, info);
    // The structure starts zeroed, so a file without version data fails this test and gives 0.
    if (info.dwSignature != VS_FFI_SIGNATURE) return 0;
    return (static_cast<uint64_t>(info.dwProductVersionMS) << 32) | info.dwProductVersionLS;
}

TSeams RealSeams() {
    TSeams s;
    s.VerifySignature = VerifyAuthenticode;
    s.Download = [](const std::wstring& url, const std::wstring& target, const HttpClient::THttpOptions& o) {
        return HttpClient::GetToFile(url, target, o).Ok;
    };
    // The checked setup by its full path (never the shell's lookup of the user's classes).
    s.RunSetup = [](const std::wstring& path) { return ShellHelpers::StartProgram(path); };
    // The page is opened with the user's own rights, never the updater's.
    s.OpenPage = [](const std::wstring& url) { UserShell::Open(url); };
    // Read by the checked final path while the setup is held against writing.
    s.SetupVersion = [](HANDLE, const std::wstring& path) { return FileProductVersion(path); };
    s.RunningVersion = [] {
        wchar_t self[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        // A path that fills the buffer was cut off, so it counts as unknown. RunUpdate does not
        // start a setup when the running version is 0.
        return n > 0 && n < MAX_PATH ? FileProductVersion(self) : 0;
    };
    return s;
}

TReport RunUpdate(const TUpdaterArgs& args, const std::wstring& dataFolder, const std::wstring& defaultPage,
                  const TSeams& seams, const HttpClient::THttpOptions& options, const TSigner& pinned) {
    TReport report;
    const TVersionFileInfo info = ReadVersionFile(args.VersionFile);
    const std::wstring page = info.NewGetUrl.empty() ? defaultPage : info.NewGetUrl;
    // Common exit for the outcomes that start nothing. If the page is not a web address, the
    // outcome stays NothingDone; an unusable address from the version file is not replaced by the
    // default page.
    auto openPage = [&] {
        if (HttpClient::IsWebAddress(page) && seams.OpenPage) {
            seams.OpenPage(page);
            report.Outcome = TOutcome::PageOpened;
        }
        return report;
    };
    const std::wstring name = SetupFileName(info.SetupUrl);
    // These cases are decided before a folder is made, so they leave nothing on disk.
    if (name.empty() || !IsSecureAddress(info.SetupUrl) || dataFolder.empty() || !seams.Download) return openPage();
    auto refuse = [&](const std::wstring& what, PathAtUse::TRefusal why) {
        report.Refusal = what + L" " + PathAtUse::RefusalText(why);
        return openPage();
    };
    // The folders of this run: made for administrators only and held, so that nothing that was there
    // before, nobody else's file and no folder swapped in during the download is started.
    PathAtUse::THeld parent, fresh;
    const std::wstring updates = classlib::IncludeTrailingBackslash(dataFolder) + kUpdateFolderName;
    if (const auto r = PathAtUse::OpenAdminFolder(updates, parent); r != PathAtUse::TRefusal::None)
        return refuse(updates, r);
    const std::wstring folder = MakeFreshFolder(parent.FinalPath());
    if (folder.empty()) return openPage();
    if (const auto r = PathAtUse::OpenAdminFolder(folder, fresh); r != PathAtUse::TRefusal::None)
        return refuse(folder, r);
    const std::wstring target = fresh.FinalPath() + L"\\" + name;
    // The fresh folder's handle has to be closed first, since it is held without delete sharing
    // and would block the removal.
    auto dropFolder = [&] {
        fresh.Close();
        ChangeDoor::RemoveEmptyFolder(folder);
    };
    HttpClient::THttpOptions o = options;
    // Caps the download at 1 GiB, or 1,073,741,824 bytes; a smaller limit from the caller is kept.
    if (o.MaxAnswerBytes > (1ull << 30)) o.MaxAnswerBytes = 1ull << 30;
    if (!seams.Download(info.SetupUrl, target, o)) {
        // A failed download may leave a partial file, which has to go before the folder can be
        // removed as empty.
        ChangeDoor::RemoveNameAsWritten(target);
        dropFolder();
        return openPage();
    }
    // Opened once: from here until the setup started nobody may write, rename or delete it, and
    // everything is judged on this handle and the final path it shows.
    PathAtUse::THeld setup;
    // DELETE access is requested so that a refused setup can later be deleted through this same
    // handle. Sharing for reading lets the signature reader and the program start open the file
    // meanwhile.
    if (const auto r = PathAtUse::OpenInside(target, fresh.FinalPath(), GENERIC_READ | DELETE, FILE_SHARE_READ, setup);
        r != PathAtUse::TRefusal::None)
        return refuse(target, r);
    report.SetupPath = setup.FinalPath();
    TSigner signer;
    // Without a signature function nothing counts as verified. The signer is compared only after
    // the signature check has succeeded and filled it in.
    report.Verified = seams.VerifySignature && seams.VerifySignature(setup.Handle(), setup.FinalPath(), signer) &&
                      IsOurSigner(signer, pinned);
    if (report.Verified) {
        // An unknown version on either side prevents the start: a running version of 0 is tested
        // explicitly, and an offered 0 can never be above the running one.
        const uint64_t running = seams.RunningVersion ? seams.RunningVersion() : 0;
        const uint64_t offered = seams.SetupVersion ? seams.SetupVersion(setup.Handle(), setup.FinalPath()) : 0;
        // An older or equal setup (one that would put back a fixed fault) is not run.
        report.NotNewer = running == 0 || offered <= running;
        // The setup's handle is still open here, so the file that was checked is the file that
        // gets started.
        if (!report.NotNewer && seams.RunSetup && seams.RunSetup(setup.FinalPath())) {
            report.Outcome = TOutcome::SetupStarted;
            return report;
        }
    }
    // A verified, newer setup that merely failed to start is kept, together with its folder.
    if (!report.Verified || report.NotNewer) report.SetupRemoved = FileSystemSeam::DeleteObject(setup.Handle());
    // The handle is closed before the folder is dropped, because a file deleted through a handle
    // can keep its folder from being empty until that handle is closed.
    setup.Close();
    if (report.SetupRemoved) dropFolder();
    return openPage();
}

}  // namespace AutoUpdate
