#include "public/uOperatingSystem.h"

#include <ras.h>

#include <cstdio>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/WowRegistry.h"
#include "public/uSoftUtils.h"

namespace uOperatingSystem {

namespace {

bool ReadString(HKEY root, const std::wstring& key, const std::wstring& value, std::wstring& out) {
    return WowRegistry::ReadStringValue(root, key, value, ReadAccess(), out);
}

std::wstring StringOrEmpty(HKEY root, const std::wstring& key, const std::wstring& value) {
    std::wstring s;
    ReadString(root, key, value, s);
    return s;
}

// A value's type and bytes; false when the key or value is missing.
bool ReadRaw(HKEY root, const std::wstring& key, const std::wstring& value, DWORD& type, std::vector<BYTE>& data) {
    HKEY h = nullptr;
    if (WowRegistry::OpenKey(root, key, ReadAccess(), h) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    bool ok = RegQueryValueExW(h, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (ok) {
        data.assign(size, 0);
        ok = RegQueryValueExW(h, value.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size) ==
             ERROR_SUCCESS;
        data.resize(size);
    }
    RegCloseKey(h);
    return ok;
}

bool ReadDword(HKEY root, const std::wstring& key, const std::wstring& value, DWORD& out) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRaw(root, key, value, type, data) || data.size() < 4) return false;
    if (type != REG_DWORD && type != REG_BINARY) return false;
    memcpy(&out, data.data(), 4);
    return true;
}

int FirstDigit(const std::wstring& s) {
    return !s.empty() && s[0] >= L'0' && s[0] <= L'9' ? s[0] - L'0' : 0;
}

}  // namespace

REGSAM ReadAccess() {
    return KEY_READ | (classlib::OsFacts().Is64BitWindows() ? KEY_WOW64_64KEY : 0);
}

// --- Edition table ------------------------------------------------------------------------------

std::wstring ProductTypeEdition(DWORD type) {
    switch (type) {
    case 0: return L"An unknown product";
    case 1: return L"Ultimate";
    case 2: return L"Home Basic";
    case 3: return L"Home Premium";
    case 4: return L"Enterprise";
    case 5: return L"Home Basic N";
    case 6: return L"Business";
    case 7: return L"Standard Full";
    case 8: return L"Datacenter Full";
    case 9: return L"Windows Small Business Server";
    case 10: return L"Enterprise Full";
    case 11: return L"Starter";
    case 12: return L"Datacenter Core";
    case 13: return L"Standard Core";
    case 14: return L"Enterprise Core";
    case 15: return L"Enterprise for Itanium-based Systems";
    case 16: return L"Business N";
    case 17: return L"Web Server Full";
    case 18: return L"HPC Edition";
    case 20: return L"Storage Server Express";
    case 21: return L"Storage Server Standard";
    case 22: return L"Storage Server Workgroup";
    case 23: return L"Storage Server Enterprise";
    case 24: return L"Windows Essential Server Solutions";
    case 26: return L"Home Premium N";
    case 27: return L"Enterprise N";
    case 28: return L"Ultimate N";
    case 29: return L"Web Server Core";
    case 30: return L"Windows Essential Business Server Management Server";
    case 31: return L"Windows Essential Business Server Security Server";
    case 32: return L"Windows Essential Business Server Messaging Server";
    case 33: return L"Server Foundation";
    case 35: return L"without Hyper-V for Windows Essential Server Solutions";
    case 36: return L"Standard without Hyper-V Full";
    case 37: return L"Datacenter without Hyper-V Full";
    case 38: return L"Enterprise without Hyper-V Full";
    case 39: return L"Datacenter without Hyper-V Core";
    case 40: return L"Standard without Hyper-V Core";
    case 41: return L"Enterprise without Hyper-V Core";
    case 42: return L"Microsoft Hyper-V Server";
    case 47: return L"Starter N";
    case 48: return L"Professional";
    case 49: return L"Professional N";
    case 66: return L"Starter E";
    case 67: return L"Home Basic E";
    case 68: return L"Home Premium E";
    case 69: return L"Professional E";
    case 70: return L"Enterprise E";
    case 71: return L"Ultimate E";
    default: return {};
    }
}

TEditionNames GetEditionNames(TVersionRecord& v, const TEditionFacts& f) {
    TEditionNames r;
    const bool workstation = v.ProductType == VER_NT_WORKSTATION;
    const WORD suite = v.SuiteMask;
    const std::wstring csd = classlib::Trim(v.CSDVersion);
    const wchar_t letter = csd.empty() ? L'\0' : static_cast<wchar_t>(towupper(csd[0]));
    if (v.Platform == 1) {
        if (v.Major == 4 && v.Minor == 0) {
            r.ProductName = L"Windows 95";
            if (letter == L'A') r.Edition = L"OSR 1";
            else if (letter == L'B') r.Edition = L"OSR 2";
            else if (letter == L'C') r.Edition = L"OSR 2.5";
        } else if (v.Major == 4 && v.Minor == 10) {
            r.ProductName = L"Windows 98";
            if (letter == L'A' || letter == L'B') r.Edition = L"SE";
        } else if (v.Major == 4 && v.Minor == 90) {
            r.ProductName = L"Windows Millennium Edition";
        }
    } else if (v.Platform == 2) {
        if (v.Major == 4) {
            r.ProductName = L"Windows NT 4";
            if (workstation) r.Edition = L"Workstation";
            else if (suite & VER_SUITE_ENTERPRISE) r.Edition = L"Server 4.0, Enterprise";
            else r.Edition = L"Server 4.0";
            if (classlib::SameText(f.NtProductOptions, L"WINNT")) r.Edition = L"Workstation";
            else if (classlib::SameText(f.NtProductOptions, L"LANMANNT")) r.Edition = L"Server";
            else if (classlib::SameText(f.NtProductOptions, L"SERVERNT")) r.Edition = L"Advanced Server";
            if (f.Hotfix246009 && v.CSDVersion == L"Service Pack 6") v.CSDVersion = L"Service Pack 6a";
        } else if (v.Major == 5 && v.Minor == 0) {
            r.ProductName = L"Windows 2000";
            if (workstation) r.Edition = L"Professional";
            else if (suite & VER_SUITE_DATACENTER) r.Edition = L"Datacenter Server";
            else if (suite & VER_SUITE_ENTERPRISE) r.Edition = L"Advanced Server";
            else r.Edition = L"Server";
        } else if (v.Major == 5 && v.Minor == 1) {
            r.ProductName = L"Windows XP";
            r.Edition = (suite & VER_SUITE_PERSONAL) ? L"Home" : L"Professional";
            if (f.Starter) r.Edition += L" Starter";
            if (f.TabletPC) r.Edition += L" Tablet PC";
            if (f.MediaCenter) r.Edition += L" Media Center";
        } else if (v.Major == 5 && v.Minor == 2) {
            if (workstation) {
                r.ProductName = L"Windows XP";
                r.Edition = L"Professional x64";
            } else {
                if (f.ServerR2) r.ProductName = L"Windows Server 2003 R2";
                else if (suite & 0x2000) r.ProductName = L"Windows Storage Server 2003";
                else if (suite & 0x8000) r.ProductName = L"Windows Home Server";
                else r.ProductName = L"Windows Server 2003";
                if (f.ProcessorArchitecture == 6) {
                    r.Edition = (suite & VER_SUITE_DATACENTER) ? L"Datacenter for Itanium-based Systems"
                                                               : L"Enterprise for Itanium-based Systems";
                } else if (f.ProcessorArchitecture == 9) {
                    if (suite & VER_SUITE_DATACENTER) r.Edition = L"Datacenter x64";
                    else if (suite & VER_SUITE_ENTERPRISE) r.Edition = L"Enterprise x64";
                    else r.Edition = L"Standard x64";
                } else if (suite & 0x4000) r.Edition = L"Compute Cluster";
                else if (suite & VER_SUITE_DATACENTER) r.Edition = L"Datacenter";
                else if (suite & VER_SUITE_ENTERPRISE) r.Edition = L"Enterprise";
                else if (suite & VER_SUITE_BLADE) r.Edition = L"Web";
                else r.Edition = L"Standard";
            }
        } else if (v.Major >= 6) {
            if (v.Major == 6 && v.Minor == 0) r.ProductName = workstation ? L"Windows Vista" : L"Windows Server 2008";
            else if (v.Major == 6 && v.Minor == 1) r.ProductName = workstation ? L"Windows 7" : L"Windows Server 2008 R2";
            else if (v.Major == 6 && v.Minor == 2) r.ProductName = workstation ? L"Windows 8" : L"";
            // Windows 11 still reports 10.0; its builds begin at 22000.
            else if (v.Major == 10) r.ProductName = v.Build >= 22000 ? L"Windows 11" : L"Windows 10";
            r.Edition = ProductTypeEdition(f.ProductInfoType);
            if (f.Is64BitWindows) r.Edition = r.Edition.empty() ? L"x64" : r.Edition + L" x64";
        }
    }
    r.Joined = classlib::Trim(r.ProductName + L" " + r.Edition);
    return r;
}

TVersionRecord ReadVersionRecord() {
    TVersionRecord v;
    RTL_OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!PublicFuns::GetRtlVersion(info)) return v;
    v.Platform = info.dwPlatformId;
    v.Major = info.dwMajorVersion;
    v.Minor = info.dwMinorVersion;
    v.Build = info.dwBuildNumber & 0xFFFF;
    info.szCSDVersion[127] = L'\0';
    v.CSDVersion = info.szCSDVersion;
    v.ServicePackMajor = info.wServicePackMajor;
    v.ServicePackMinor = info.wServicePackMinor;
    v.SuiteMask = info.wSuiteMask;
    v.ProductType = info.wProductType;
    return v;
}

TEditionFacts ReadEditionFacts(const TVersionRecord& v) {
    TEditionFacts f;
    f.Is64BitWindows = classlib::OsFacts().Is64BitWindows();
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    f.ProcessorArchitecture = si.wProcessorArchitecture;
    f.ServerR2 = GetSystemMetrics(89) > 0;
    f.Starter = GetSystemMetrics(SM_STARTER) != 0;
    f.TabletPC = GetSystemMetrics(SM_TABLETPC) != 0;
    f.MediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
    if (v.Major >= 6) {
        using Fn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
        auto fn = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProductInfo")));
        DWORD type = 0;
        if (fn && fn(v.Major, v.Minor, v.ServicePackMajor, v.ServicePackMinor, &type)) f.ProductInfoType = type;
    }
    if (v.Major == 4) {
        f.NtProductOptions = StringOrEmpty(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                                           L"ProductType");
        const std::wstring hotfix = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";
        DWORD n = 0;
        f.Hotfix246009 = (ReadDword(HKEY_LOCAL_MACHINE, hotfix, L"Installed", n) && n == 1) ||
                         classlib::Trim(StringOrEmpty(HKEY_LOCAL_MACHINE, hotfix, L"Installed")) == L"1";
    }
    return f;
}

// --- Registry text ------------------------------------------------------------------------------

std::wstring RegValueAsText(HKEY root, const std::wstring& key, const std::wstring& value, bool hexFlag) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadRaw(root, key, value, type, data)) return {};
    auto asText = [&]() {
        std::wstring s(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
        size_t nul = s.find(L'\0');
        if (nul != std::wstring::npos) s.resize(nul);
        return s;
    };
    switch (type) {
    case REG_SZ:
    case REG_MULTI_SZ: return asText();
    case REG_EXPAND_SZ: {
        std::wstring s = asText();
        DWORD n = ExpandEnvironmentStringsW(s.c_str(), nullptr, 0);
        if (n == 0) return s;
        std::wstring out(n, L'\0');
        ExpandEnvironmentStringsW(s.c_str(), out.data(), n);
        out.resize(wcslen(out.c_str()));
        return out;
    }
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        if (data.size() < 4) return {};
        DWORD n = 0;
        memcpy(&n, data.data(), 4);
        if (type == REG_DWORD_BIG_ENDIAN) n = _byteswap_ulong(n);
        return std::to_wstring(n);
    }
    default: {
        std::wstring out;
        for (size_t i = 0; i < data.size(); ++i) {
            if (hexFlag && i) out += L' ';
            out += classlib::IntToHex(data[i], 2);
        }
        return out;
    }
    }
}

// --- Time zone ----------------------------------------------------------------------------------

TDateTime TransitionDate(const SYSTEMTIME& rule, WORD year) {
    if (rule.wMonth < 1 || rule.wMonth > 12) return 0;
    const TDateTime time = (rule.wHour * 3600.0 + rule.wMinute * 60.0 + rule.wSecond) / 86400.0;
    TDateTime date = 0;
    if (rule.wYear != 0) {
        if (!classlib::TryEncodeDate(rule.wYear, rule.wMonth, rule.wDay, date)) return 0;
        return date + time;
    }
    TDateTime first = 0;
    if (!classlib::TryEncodeDate(year, rule.wMonth, 1, first)) return 0;
    // TDateTime day 0 (1899-12-30) was a Saturday (weekday 6).
    const int firstDow = (static_cast<int>(first) + 6) % 7;
    const int n = rule.wDay < 1 ? 1 : (rule.wDay > 5 ? 5 : rule.wDay);
    int day = 1 + ((rule.wDayOfWeek % 7) - firstDow + 7) % 7 + (n - 1) * 7;
    const int days = static_cast<int>(classlib::DaysInMonth(year, rule.wMonth));
    while (day > days) day -= 7;
    return first + (day - 1) + time;
}

void TTimeZone::Refresh() {
    TIME_ZONE_INFORMATION current{};
    GetTimeZoneInformation(&current);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    RefreshFrom(current, HKEY_LOCAL_MACHINE, kTimeZonesKey, ReadAccess(), now.wYear);
}

void TTimeZone::RefreshFrom(const TIME_ZONE_INFORMATION& currentIn, HKEY root, const std::wstring& zonesKey,
                            REGSAM access, WORD year) {
    *this = TTimeZone{};
    TIME_ZONE_INFORMATION current = currentIn;
    std::wstring standardName(current.StandardName, wcsnlen(current.StandardName, 32));
    std::wstring daylightName(current.DaylightName, wcsnlen(current.DaylightName, 32));
    classlib::TStringList zones;
    if (WowRegistry::GetSubKeyNames(root, zonesKey, access, zones)) {
        for (const std::wstring& zone : zones) {
            const std::wstring key = zonesKey + L"\\" + zone;
            HKEY h = nullptr;
            if (WowRegistry::OpenKey(root, key, access, h) != ERROR_SUCCESS) continue;
            struct Tzi {
                LONG Bias, StandardBias, DaylightBias;
                SYSTEMTIME StandardDate, DaylightDate;
            } tzi{};
            static_assert(sizeof(Tzi) == 44, "registry zone record");
            DWORD type = 0, size = sizeof(tzi);
            const bool haveTzi = RegQueryValueExW(h, L"TZI", nullptr, &type, reinterpret_cast<BYTE*>(&tzi), &size) ==
                                     ERROR_SUCCESS && size == 44;
            RegCloseKey(h);
            if (!haveTzi) continue;
            std::wstring std, dlt;
            WowRegistry::ReadStringValue(root, key, L"Std", access, std);
            WowRegistry::ReadStringValue(root, key, L"Dlt", access, dlt);
            std = std.substr(0, 32);
            dlt = dlt.substr(0, 32);
            if (tzi.Bias != current.Bias || tzi.StandardBias != current.StandardBias ||
                memcmp(&tzi.StandardDate, &current.StandardDate, sizeof(SYSTEMTIME)) != 0 || std != standardName)
                continue;
            WowRegistry::ReadStringValue(root, key, L"Display", access, DisplayName);
            standardName = std;
            daylightName = dlt;
            WowRegistry::ReadStringValue(root, key, L"MapID", access, MapID);
            break;
        }
    }
    Bias = current.Bias;
    StandardName = standardName;
    DaylightName = daylightName;
    if (current.DaylightDate.wMonth != 0 && current.StandardDate.wMonth != 0) {
        DaylightStart = TransitionDate(current.DaylightDate, year);
        StandardStart = TransitionDate(current.StandardDate, year);
        StandardBias = current.Bias + current.StandardBias;
        DaylightBias = current.Bias + current.DaylightBias;
    }
}

// --- NT and Vista -----------------------------------------------------------------------------

void TNTSpecific::RefreshFrom(const TVersionRecord& v, const std::wstring& productOptions) {
    *this = TNTSpecific{};
    if (v.Platform != 2 || v.Major != 5) return;
    if (v.ProductType == 1) ProductType = 1;
    else if (v.ProductType == 2 || v.ProductType == 3) ProductType = 2;
    const WORD s = v.SuiteMask;
    static const WORD direct[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800};
    for (WORD bit : direct)
        if (s & bit) SuiteFlags |= bit;
    if (s & 0x2) ProductType = 3;
    if (s & 0x80) ProductType = 4;
    if (s & 0x400) ProductType = 5;
    if (s & (0x4 | 0x2000)) SuiteFlags |= 0x1000;
    if (s & 0x4000) SuiteFlags |= 0x2000;
    if (s & 0x8000) SuiteFlags |= 0x4000;
    ServicePackMajor = v.ServicePackMajor;
    ServicePackMinor = v.ServicePackMinor;
    if (ProductType == 0) {
        if (classlib::SameText(productOptions, L"WinNT")) ProductType = 1;
        else if (classlib::SameText(productOptions, L"ServerNT")) ProductType = 2;
        else if (classlib::SameText(productOptions, L"LanmanNT")) ProductType = 3;
    }
}

void TNTSpecific::Refresh() {
    RefreshFrom(ReadVersionRecord(),
                StringOrEmpty(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\ProductOptions", L"ProductType"));
}

void TVistaSpecific::Refresh() {
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
    DWORD n = 0;
    EnableLUA = ReadDword(HKEY_LOCAL_MACHINE, key, L"EnableLUA", n) && n == 1;
    n = 0;
    EnableVirtualization = ReadDword(HKEY_LOCAL_MACHINE, key, L"EnableVirtualization", n) && n == 1;
}

// --- Internet ---------------------------------------------------------------------------------

std::wstring ExtractCommandPath(const std::wstring& command) {
    auto stripQuotes = [](std::wstring& s) {
        if (s.size() >= 2 && s.front() == L'"' && s.back() == L'"') s = s.substr(1, s.size() - 2);
    };
    std::wstring text = uSoftUtils::ExpandProcessEnv(command, true);
    stripQuotes(text);
    while (!text.empty() && !classlib::FileExists(text)) {
        text.pop_back();
        stripQuotes(text);
    }
    // Windows finds "x.exe " as "x.exe": the blank in front of the arguments is not part of the path.
    return classlib::TrimRight(text);
}

void GetClientApp(const std::wstring& kind, std::wstring& name, std::wstring& path) {
    name.clear();
    path.clear();
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::wstring base = L"SOFTWARE\\Clients\\" + kind;
        std::wstring client;
        if (!ReadString(root, base, L"", client) || classlib::Trim(client).empty()) continue;
        const std::wstring clientKey = base + L"\\" + client;
        std::wstring n = StringOrEmpty(root, clientKey, L"");
        std::wstring p = ExtractCommandPath(StringOrEmpty(root, clientKey + L"\\shell\\open\\command", L""));
        if (!n.empty()) name = n;
        if (!p.empty()) path = p;
    }
}

std::wstring GetProxyServer() { return StringOrEmpty(HKEY_CURRENT_USER, kInternetSettingsKey, L"ProxyServer"); }

std::wstring DialUpLibraryPath() {
    wchar_t sys[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(sys, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return {};
    return classlib::IncludeTrailingBackslash(std::wstring(sys, n)) + L"rasapi32.dll";
}

DWORD CountRasConnections() {
    const std::wstring dll = DialUpLibraryPath();
    if (dll.empty()) return 0;
    HMODULE lib = PublicFuns::LoadLibraryAt(dll);
    if (!lib) return 0;
    using Fn = DWORD(WINAPI*)(LPRASCONNA, LPDWORD, LPDWORD);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "RasEnumConnectionsA")));
    DWORD count = 0;
    if (fn) {
        RASCONNA entries[4] = {};
        entries[0].dwSize = sizeof(RASCONNA);
        DWORD size = sizeof(entries);
        if (fn(entries, &size, &count) != 0) count = 0;
    }
    FreeLibrary(lib);
    return count;
}

DWORD GetConnectionType() {
    DWORD enable = 0;
    if (ReadDword(HKEY_CURRENT_USER, kInternetSettingsKey, L"ProxyEnable", enable) && (enable & 0xFF) != 0 &&
        !classlib::Trim(GetProxyServer()).empty())
        return 1;
    return CountRasConnections() > 0 ? 2 : 0;
}

void SplitProxies(const std::wstring& proxyServer, classlib::TStringList& proxies) {
    proxies.Clear();
    const std::wstring text = classlib::StringReplace(proxyServer, L";", L",");
    if (classlib::Trim(text).empty()) return;
    classlib::TStringList parts;
    parts.SetDelimitedText(text, L',', true);
    for (int i = 0; i < parts.Count(); ++i) {
        const std::wstring entry = classlib::Trim(parts[i]);
        if (entry.empty()) continue;
        proxies.Add(entry.find(L'=') == std::wstring::npos ? std::to_wstring(i) + L"=" + entry : entry);
    }
}

void TInternet::Refresh() {
    GetClientApp(L"StartMenuInternet", DefaultBrowserName, DefaultBrowser);
    GetClientApp(L"Mail", MailClientName, MailClient);
    ConnectionType = GetConnectionType();
    SplitProxies(GetProxyServer(), Proxies);
}

// --- Locale -----------------------------------------------------------------------------------

std::wstring NegativeCurrencyText(int format, const std::wstring& symbol) {
    static const wchar_t* forms[] = {L"($1.1)", L"-$1.1", L"$-1.1", L"$1.1-", L"(1.1$)",
                                     L"-1.1$",  L"1.1-$", L"1.1$-", L"-1.1 $", L"-$ 1.1"};
    if (format < 0 || format > 9) return {};
    return classlib::StringReplace(forms[format], L"$", symbol);
}

void TLocaleInfo::Refresh() {
    auto get = [this](LCTYPE item) {
        wchar_t buf[256] = {};
        int n = GetLocaleInfoW(Locale, item, buf, 255);
        return n > 0 ? std::wstring(buf) : std::wstring();
    };
    Language = get(2);
    EnglishLanguage = get(0x1001);
    AbbreviatedLanguage = get(3);
    Country = get(5);
    EnglishCountry = get(6);
    AbbreviatedCountry = get(7);
    ListSeparator = get(12);
    Measure = FirstDigit(get(13));
    DecimalSeparator = get(14);
    Digits = get(17);
    CurrencySymbol = get(20);
    InternationalSymbol = get(21);
    MonetaryDecimalSeparator = get(22);
    MonetaryThousandSeparator = get(23);
    CurrencyDigits = get(25);
    PositiveCurrencyMode = FirstDigit(get(27));
    NegativeCurrencyFormat = NegativeCurrencyText(FirstDigit(get(28)), CurrencySymbol);
    DateSeparator = get(29);
    TimeSeparator = get(30);
    TimeFormat = get(0x1003);
    ShortDateFormat = get(31);
    LongDateFormat = get(32);
    DateOrder = FirstDigit(get(33));
    LongDateOrder = FirstDigit(get(34));
    TimeMode = FirstDigit(get(35));
    Century = FirstDigit(get(36));
    ThousandSeparator = get(15);
}

// --- The whole ----------------------------------------------------------------------------------

namespace {

struct FolderLine { const wchar_t* name; int csidl; };
constexpr FolderLine kFolderLines[] = {
    {L"AdminTools", 48},      {L"AltStartup", 29},       {L"AppData", 26},        {L"CDBurnArea", 59},
    {L"CommonAdminTools", 47}, {L"CommonDesktopDir", 25}, {L"CommonAltStartUp", 30}, {L"CommonAppData", 35},
    {L"CommonDocuments", 46}, {L"CommonFavorites", 31},  {L"CommonMusic", 53},    {L"CommonPictures", 54},
    {L"CommonStartMenu", 22}, {L"CommonStartup", 24},    {L"CommonTemplates", 45}, {L"CommonVideo", 55},
    {L"Cookies", 33},         {L"Controls", 3},          {L"Desktop", 0},         {L"DesktopDir", 16},
    {L"Favorites", 6},        {L"Drives", 17},           {L"Fonts", 20},          {L"History", 34},
    {L"Internet", 1},         {L"InternetCache", 32},    {L"LocalAppData", 28},   {L"NetWork", 18},
    {L"NetHood", 19},         {L"MyDocuments", 5},       {L"MyMusic", 13},        {L"MyPictures", 39},
    {L"MyVideo", 14},         {L"Personal", 5},          {L"PrintHood", 27},      {L"Printers", 4},
    {L"Programs", 2},         {L"Profile", 40},          {L"Profiles", 62},       {L"ProgramFiles", 38},
    {L"ProgramFilesCommon", 43}, {L"RecycleBin", 10},    {L"Recent", 8},          {L"SendTo", 9},
    {L"StartMenu", 11},       {L"StartUp", 7},           {L"System", 37},         {L"Windows", 36},
    {L"Templates", 21},
};

std::wstring FolderOf(UINT (WINAPI* fn)(LPWSTR, UINT)) {
    wchar_t buf[MAX_PATH + 1] = {};
    UINT n = fn(buf, MAX_PATH);
    return n && n <= MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

UINT WINAPI TempPathOf(LPWSTR buf, UINT size) { return GetTempPathW(size, buf); }

void FillFolders(classlib::TStringList& folders, DWORD major) {
    folders.Clear();
    const struct { const wchar_t* line; const wchar_t* value; } fromKey[] = {
        {L"CommonFiles", L"CommonFilesDir"}, {L"ProgramFiles", L"ProgramFilesDir"}, {L"Device", L"DevicePath"},
        {L"OtherDevice", L"OtherDevicePath"}, {L"Media", L"MediaPath"},           {L"Config", L"ConfigPath"},
        {L"Wallpaper", L"WallPaperDir"},
    };
    const std::wstring cv = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    for (const auto& k : fromKey) folders.Add(std::wstring(k.line) + L"=" + StringOrEmpty(HKEY_LOCAL_MACHINE, cv, k.value));
    if (major < 5) {
        folders.Add(L"Windows=" + FolderOf(GetWindowsDirectoryW));
        folders.Add(L"System=" + FolderOf(GetSystemDirectoryW));
        folders.Add(L"Temp=" + FolderOf(TempPathOf));
    }
    HWND desktop = GetDesktopWindow();
    for (const FolderLine& f : kFolderLines)
        folders.Add(std::wstring(f.name) + L"=" + PublicFuns::GetSpecialFolder(desktop, f.csidl));
    if (major < 5) folders.Add(L"Profile=" + classlib::ExtractFileDir(PublicFuns::GetSpecialFolder(desktop, 16)));
}

}  // namespace

void TOperatingSystem::Refresh() {
    TimeZone.Refresh();
    if (classlib::OsFacts().Is64BitWindows()) NTSpecific.Refresh();
    const classlib::OsVersion reported = classlib::OsFacts().ReportedVersion();
    if (reported.Major == 6 && reported.Minor == 0) VistaSpecific.Refresh();
    if (reported.Major == 5 && reported.Minor == 2) VistaSpecific.Refresh();
    Internet.Refresh();
    LocaleInfo.Refresh();

    TVersionRecord v = ReadVersionRecord();
    TEditionNames names = GetEditionNames(v, ReadEditionFacts(v));
    BuildNumber = static_cast<WORD>(v.Build);
    MajorVersion = v.Major;
    MinorVersion = v.Minor;
    Platform = v.Platform;
    CSDVersion = v.CSDVersion;
    ProductName = names.ProductName;
    Edition = names.Edition;

    const HKEY lm = HKEY_LOCAL_MACHINE;
    RegisteredOwner = StringOrEmpty(lm, kCurrentVersionKey, L"RegisteredOwner");
    ProductID = StringOrEmpty(lm, kCurrentVersionKey, L"ProductID");
    RegisteredOrganization = StringOrEmpty(lm, kCurrentVersionKey, L"RegisteredOrganization");
    DvdRegion = RegValueAsText(lm, kCurrentVersionKey, L"DVD_Region");
    CurrentType = StringOrEmpty(lm, kCurrentVersionKey, L"CurrentType");
    BuildLab = StringOrEmpty(lm, kCurrentVersionKey, L"BuildLab");
    std::wstring labEx;
    if (ReadString(lm, kCurrentVersionKey, L"BuildLabEx", labEx)) BuildLab = labEx;
    ProductKey.clear();
    InstallDate = 0;
    DWORD dosStamp = 0;
    if (ReadDword(lm, kCurrentVersionKey, L"FirstInstallDateTime", dosStamp)) {
        // A DOS stamp is local time already.
        FILETIME ft{};
        if (DosDateTimeToFileTime(HIWORD(dosStamp), LOWORD(dosStamp), &ft)) InstallDate = classlib::FileTimeToDateTime(ft);
    }
    DWORD seconds = 0;
    if (ReadDword(lm, kCurrentVersionKey, L"InstallDate", seconds)) InstallDate = 25569.0 + seconds / 86400.0;

    FillFolders(Folders, MajorVersion);
    uSoftUtils::GetEnvironmentList(Environment);
    wchar_t lang[16];
    swprintf(lang, 16, L"$%.4x", GetSystemDefaultLangID());
    LanguageId = lang;
    MachineGUID = PublicFuns::RegReadStringEx(lm, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGUID");
}

}  // namespace uOperatingSystem
