/*
 * Builds the statistics addresses and posts small forms to them: an installation report from its
 * own thread, and changed application names directly on the caller's thread. Each address is the
 * product's statistics host plus a path, taken from a product setting if that is well formed and
 * otherwise built in. Both posts share the same short timeouts and answer limit, and both report
 * only whether the request went through.
 */
#include "public/uStatThread.h"

#include <objbase.h>

#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "public/PublicFuns.h"

namespace uStatThread {

namespace {

constexpr const wchar_t* kInstallPath = L"/install_statistics/index.php?p=install_statistics";
constexpr const wchar_t* kUsagePath = L"/quillomarsh_software_analysis/index.php?to=add_action";
constexpr const wchar_t* kBootStartPath = L"/boot_start/index.php?to=add";

// The value is appended straight to the host, so it must start with exactly one slash and hold
// only listed characters: "/a/b.php?x=1" passes, while "/", "//a" and "/a b" do not.
bool IsPlainPath(const std::wstring& path) {
    if (path.size() < 2 || path[0] != L'/' || path[1] == L'/') return false;
    for (wchar_t c : path) {
        const bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                        wcschr(L"/-_.~?=&%", c) != nullptr;
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Braces at 0 and 37 and hyphens at 9, 14, 19 and 24 leave hex groups of 8, 4, 4, 4 and 12 digits.
bool IsGuidText(const std::wstring& t) {
    if (t.size() != 38 || t[0] != L'{' || t[37] != L'}') return false;
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (t[i] != L'-') return false;
        } else if (!iswxdigit(t[i])) {
            return false;
        }
    }
    return true;
}

std::wstring GetInstallGuid() { return GetInstallGuidFrom(HKEY_CLASSES_ROOT, kInstallGuidKey); }

// A missing or malformed stored value gives a newly created identifier, and the result is empty if
// that creation fails. Both branches answer upper case.
std::wstring GetInstallGuidFrom(HKEY root, const std::wstring& key) {
    const std::wstring stored = classlib::Trim(PublicFuns::RegReadStringEx(root, key, kInstallGuidValue));
    if (IsGuidText(stored)) return classlib::UpperCase(stored);
    GUID g{};
    if (FAILED(CoCreateGuid(&g))) return {};
    wchar_t buf[40] = {};
    // The text takes 38 characters plus the terminator, so 40 is enough.
    StringFromGUID2(g, buf, 40);
    return classlib::UpperCase(buf);
}

std::wstring StatsPath(TStatsEndpoint endpoint) {
    const wchar_t* setting = L"UsageStatsPath";
    const wchar_t* builtIn = kUsagePath;
    if (endpoint == TStatsEndpoint::Install) {
        setting = L"InstallStatsPath";
        builtIn = kInstallPath;
    } else if (endpoint == TStatsEndpoint::BootStart) {
        setting = L"BootStartPath";
        builtIn = kBootStartPath;
    }
    const std::wstring value = classlib::Trim(ProductInfo::ReadProductValue(setting));
    if (IsPlainPath(value)) return value;
    return builtIn;
}

std::wstring StatsUrl(TStatsEndpoint endpoint) {
    return ProductInfo::GetProductHost(ProductInfo::THost::Stats) + StatsPath(endpoint);
}

HttpClient::THttpOptions StatsHttpOptions() {
    HttpClient::THttpOptions o;
    o.ConnectTimeoutMs = 5000;
    o.ReadTimeoutMs = 5000;
    o.MaxAnswerBytes = 64 * 1024;
    o.Referer = L"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; Maxthon)";
    return o;
}

TSetupPostThread::TSetupPostThread(int productId, const std::wstring& productVersion, const std::wstring& guid)
    : ProductId(productId), ProductVersion(productVersion), Guid(guid) {
    FreeOnTerminate = true;
}

// Stops the thread while the fields that Execute reads and writes still exist.
TSetupPostThread::~TSetupPostThread() { Stop(); }

void TSetupPostThread::Execute() {
    const std::vector<HttpClient::TFormField> fields = {
        {L"product_ver", ProductVersion},
        {L"product_id", std::to_wstring(ProductId)},
        {L"gu_id", Guid},
    };
    const HttpClient::THttpResponse r =
        HttpClient::PostForm(StatsUrl(TStatsEndpoint::Install), fields, StatsHttpOptions(), kStatsContentType);
    StatusCode = r.StatusCode;
    Failed = !r.Ok;
}

bool PostChangedAppNames(const std::wstring& names, const std::wstring& guid) {
    // An empty list sends nothing and answers false, the same result as a failed post.
    if (names.empty()) return false;
    const std::vector<HttpClient::TFormField> fields = {{L"app_names", names}, {L"user_guid", guid}};
    const HttpClient::THttpResponse r =
        HttpClient::PostForm(StatsUrl(TStatsEndpoint::BootStart), fields, StatsHttpOptions(), kStatsContentType);
    return r.Ok;
}

}  // namespace uStatThread
