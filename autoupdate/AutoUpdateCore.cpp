#include "autoupdate/AutoUpdateCore.h"

#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>

#include "classlib/SysUtils.h"

namespace AutoUpdate {

namespace {

std::wstring ProfileString(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    std::wstring buf(4096, L'\0');
    const DWORD n = GetPrivateProfileStringW(section, key, L"", buf.data(), static_cast<DWORD>(buf.size()), file.c_str());
    buf.resize(n);
    return classlib::Trim(buf);
}

// Deletes the file behind the handle (the handle was opened with DELETE access).
bool DeleteThroughHandle(HANDLE h) {
    FILE_DISPOSITION_INFO d{};
    d.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof(d)) != 0;
}

}  // namespace

bool ParseArgs(const std::vector<std::wstring>& args, TUpdaterArgs& out) {
    if (args.size() < 3 || args[0].empty() || args[1].empty()) return false;
    out.VersionFile = args[0];
    out.ProgramFolder = classlib::IncludeTrailingBackslash(args[1]);
    out.LanguageFile = args[2];
    return true;
}

TVersionFileInfo ReadVersionFile(const std::wstring& path) {
    TVersionFileInfo i;
    if (!classlib::FileExists(path)) return i;
    i.SetupUrl = ProfileString(path, L"VerInfo", L"SetupUrl");
    i.NewGetUrl = ProfileString(path, L"VerInfo", L"NewGetUrl");
    return i;
}

std::wstring SetupFileName(const std::wstring& url) {
    std::wstring u = url;
    const size_t q = u.find_first_of(L"?#");
    if (q != std::wstring::npos) u.resize(q);
    const size_t slash = u.rfind(L'/');
    const std::wstring name = slash == std::wstring::npos ? std::wstring() : u.substr(slash + 1);
    if (name.size() < 5 || name.size() > 200) return {};
    for (wchar_t c : name)
        if (c < 32 || wcschr(L"\\/:*?\"<>|%", c)) return {};
    if (classlib::LowerCase(classlib::ExtractFileExt(name)) != L".exe") return {};
    return name;
}

bool VerifyAuthenticode(HANDLE file, const std::wstring& path) {
    WINTRUST_FILE_INFO fi{};
    fi.cbStruct = sizeof(fi);
    fi.pcwszFilePath = path.c_str();
    fi.hFile = file;
    WINTRUST_DATA wd{};
    wd.cbStruct = sizeof(wd);
    wd.dwUIChoice = WTD_UI_NONE;
    wd.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    wd.dwUnionChoice = WTD_CHOICE_FILE;
    wd.pFile = &fi;
    wd.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
    wd.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &wd);
    return status == ERROR_SUCCESS;
}

TSeams RealSeams() {
    TSeams s;
    s.VerifySignature = VerifyAuthenticode;
    s.RunSetup = [](const std::wstring& path) {
        SHELLEXECUTEINFOW sei{};
        sei.cbSize = sizeof(sei);
        sei.fMask = SEE_MASK_NOASYNC;
        sei.lpVerb = L"open";
        sei.lpFile = path.c_str();
        sei.nShow = SW_SHOWNORMAL;
        return ShellExecuteExW(&sei) != FALSE;
    };
    s.OpenPage = [](const std::wstring& url) {
        ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    return s;
}

TReport RunUpdate(const TUpdaterArgs& args, const std::wstring& dataFolder, const std::wstring& defaultPage,
                  const TSeams& seams, const HttpClient::THttpOptions& options) {
    TReport report;
    const TVersionFileInfo info = ReadVersionFile(args.VersionFile);
    const std::wstring page = info.NewGetUrl.empty() ? defaultPage : info.NewGetUrl;
    auto openPage = [&] {
        if (HttpClient::IsWebAddress(page) && seams.OpenPage) {
            seams.OpenPage(page);
            report.Outcome = TOutcome::PageOpened;
        }
        return report;
    };
    const std::wstring name = SetupFileName(info.SetupUrl);
    if (name.empty() || !HttpClient::IsWebAddress(info.SetupUrl) || dataFolder.empty()) return openPage();
    const std::wstring target = classlib::IncludeTrailingBackslash(dataFolder) + name;
    HttpClient::THttpOptions o = options;
    if (o.MaxAnswerBytes > (1ull << 30)) o.MaxAnswerBytes = 1ull << 30;
    const HttpClient::THttpResponse r = HttpClient::GetToFile(info.SetupUrl, target, o);
    if (!r.Ok || !classlib::FileExists(target)) return openPage();
    report.SetupPath = target;
    // From here until the setup started, nobody may write, rename or delete the file.
    HANDLE h = CreateFileW(target.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return openPage();
    report.Verified = seams.VerifySignature && seams.VerifySignature(h, target);
    if (report.Verified && seams.RunSetup && seams.RunSetup(target)) {
        CloseHandle(h);
        report.Outcome = TOutcome::SetupStarted;
        return report;
    }
    if (!report.Verified) report.SetupRemoved = DeleteThroughHandle(h);
    CloseHandle(h);
    return openPage();
}

}  // namespace AutoUpdate
