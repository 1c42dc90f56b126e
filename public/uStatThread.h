// The installation identifier and the install record post: after the first start and after each
// version change the main program posts the product version, product number and installation
// identifier to the maker's statistics service, on a thread of its own that gives up silently.
//
// The statistics host and both paths are settings of the product key ("StatsHost",
// "InstallStatsPath", "UsageStatsPath", "BootStartPath"), so tests and installations can point them elsewhere.
#pragma once
#include <windows.h>

#include <string>

#include "classlib/Thread.h"
#include "public/HttpClient.h"

namespace uStatThread {

// Where the installer writes the identifier (string value "KT508").
inline constexpr const wchar_t* kInstallGuidKey = L"CLSID\\{7BEFAB15-7B27-4361-80E1-3B61C9E06392}";
inline constexpr const wchar_t* kInstallGuidValue = L"KT508";

// The stored identifier when it is a valid GUID text, else a new random one (not written back);
// always in the form with braces and upper-case digits.
std::wstring GetInstallGuid();
// The same rule over another key (tests).
std::wstring GetInstallGuidFrom(HKEY root, const std::wstring& key);
// True for "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits of any case.
bool IsGuidText(const std::wstring& text);

enum class TStatsEndpoint { Install, Usage, BootStart };
// The product key's path setting when it is a plain absolute path (with query), else the built-in one.
std::wstring StatsPath(TStatsEndpoint endpoint);
// The statistics host followed by the path.
std::wstring StatsUrl(TStatsEndpoint endpoint);
// The client settings of both posts: 5 s connect and read limits, the fixed Referer, small answers.
HttpClient::THttpOptions StatsHttpOptions();
// The content type both posts declare (with its trailing blank, as the service expects it).
inline constexpr const wchar_t* kStatsContentType = L"application/x-www-form-urlencoded ";

// Posts the install record: product_ver, product_id, gu_id, in this order. Frees itself when it
// ends unless the caller clears FreeOnTerminate before Start.
class TSetupPostThread : public classlib::TThread {
public:
    TSetupPostThread(int productId, const std::wstring& productVersion, const std::wstring& guid);
    ~TSetupPostThread() override;
    int ProductId;
    std::wstring ProductVersion;
    std::wstring Guid;
    bool Failed = false;
    DWORD StatusCode = 0;

protected:
    void Execute() override;
};

// Posts the names of the startup items and services the user disabled during the run ("app_names",
// then "user_guid"), synchronously within the statistics time-outs; the answer is not used. An
// empty Names sends nothing. True when the server took it.
bool PostChangedAppNames(const std::wstring& names, const std::wstring& guid);

}  // namespace uStatThread
