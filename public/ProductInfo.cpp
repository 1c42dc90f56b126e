#include "public/ProductInfo.h"

#include <mutex>

#include "classlib/SysUtils.h"

namespace ProductInfo {

namespace {

std::mutex g_lock;
TProductKeyLocation g_location;

constexpr const wchar_t* kValueNames[] = {
    nullptr, L"UpdateUrl", L"HomeUrl", L"FaceBookUrl", L"TwitterUrl", L"SupportUrl",
    L"HelpUrl", L"GooglePlug", L"TranslateUrl", L"ContactUrl", L"ADCheckUrl",
};

bool IsHostAddress(const std::wstring& value) {
    std::wstring lower = classlib::LowerCase(value);
    size_t start;
    if (lower.rfind(L"http://", 0) == 0) start = 7;
    else if (lower.rfind(L"https://", 0) == 0) start = 8;
    else return false;
    if (start >= lower.size()) return false;
    for (size_t i = start; i < lower.size(); ++i) {
        wchar_t c = lower[i];
        bool ok = (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L':';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

TProductKeyLocation ProductKeyLocation() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_location;
}

void SetProductKeyLocation(const TProductKeyLocation& location) {
    std::lock_guard<std::mutex> g(g_lock);
    g_location = location;
}

void ResetProductKeyLocation() { SetProductKeyLocation(TProductKeyLocation{}); }

std::wstring ReadProductValue(const std::wstring& name) {
    TProductKeyLocation loc = ProductKeyLocation();
    HKEY key = nullptr;
    if (RegOpenKeyExW(loc.Root, loc.Path.c_str(), 0, KEY_READ | loc.View, &key) != ERROR_SUCCESS) return {};
    std::wstring result;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS) {
            buf.resize(got / sizeof(wchar_t));
            size_t nul = buf.find(L'\0');
            if (nul != std::wstring::npos) buf.resize(nul);
            result = buf;
        }
    }
    RegCloseKey(key);
    return result;
}

std::wstring GetProductHost(THost host) {
    const wchar_t* name = L"WebHost";
    const wchar_t* builtIn = L"https://www.quillomarsh.com";
    switch (host) {
    case THost::Web: break;
    case THost::Info: name = L"InfoHost"; builtIn = L"https://info.quillomarsh.com"; break;
    case THost::Stats: name = L"StatsHost"; builtIn = L"https://stats.quillomarsh.com"; break;
    }
    std::wstring value = classlib::Trim(ReadProductValue(name));
    while (!value.empty() && value.back() == L'/') value.pop_back();
    return IsHostAddress(value) ? value : std::wstring(builtIn);
}

std::wstring DefaultProductUrl(int kind) {
    const std::wstring web = GetProductHost(THost::Web);
    switch (kind) {
    case ukUpdate: return web + L"/update/corvanevernew.htm";
    case ukHome: return web + L"/vuskorbix.html";
    case ukFaceBook: return L"https://www.facebook.com/sharer/sharer.php?u=" + web + L"/";
    case ukTwitter: return L"https://twitter.com/intent/tweet?text=Corvane%20Helmstrand&url=" + web + L"/";
    case ukSupport: return L"mailto:support@quillomarsh.com";
    case ukHelp: return web + L"/help/";
    case ukTranslate: return web + L"/language.html";
    case ukContact: return web + L"/help.html";
    case ukADCheck: return GetProductHost(THost::Info) + L"/ad/ad1.php";
    default: return {};
    }
}

bool IsAcceptedProductUrl(int kind, const std::wstring& value) {
    std::wstring lower = classlib::LowerCase(classlib::Trim(value));
    auto begins = [&](const wchar_t* prefix) { return lower.rfind(prefix, 0) == 0 && lower.size() > wcslen(prefix); };
    if (kind < ukUpdate || kind > ukADCheck) return false;
    if (kind == ukSupport) return begins(L"mailto:") || begins(L"http://");
    return begins(L"http://") || begins(L"https://");
}

}  // namespace ProductInfo

namespace PublicFuns {

std::wstring GetProductUrl(int kind, const std::wstring& def) {
    if (kind < ProductInfo::ukUpdate || kind > ProductInfo::ukADCheck) return def;
    std::wstring value = classlib::Trim(ProductInfo::ReadProductValue(ProductInfo::kValueNames[kind]));
    if (!value.empty() && ProductInfo::IsAcceptedProductUrl(kind, value)) return value;
    return def;
}

}  // namespace PublicFuns
