// Facts about the installed Windows gathered into one TOperatingSystem object: version and edition
// names, registered owner, install date, folders, environment, time zone, NT and Vista specifics,
// default browser and mail client, connection type and proxies, locale texts.
//
// Missing keys and values leave their fields empty; nothing here raises to the caller.
#pragma once
#include <windows.h>

#include <string>

#include "classlib/Classes.h"
#include "classlib/DateUtils.h"

namespace uOperatingSystem {

using classlib::TDateTime;

// --- Product name and edition -------------------------------------------------------------------

// The full version record the edition table reads.
struct TVersionRecord {
    DWORD Platform = 2;
    DWORD Major = 0, Minor = 0, Build = 0;
    std::wstring CSDVersion;
    WORD ServicePackMajor = 0, ServicePackMinor = 0;
    WORD SuiteMask = 0;
    BYTE ProductType = 1;            // 1 workstation, 2 domain controller, 3 server
};

// The other system answers the table needs, gathered apart so the table is a pure function.
struct TEditionFacts {
    DWORD ProductInfoType = 0;       // GetProductInfo's answer (6.x and later)
    bool Is64BitWindows = false;
    WORD ProcessorArchitecture = 0;  // native system information: 6 Itanium, 9 x64
    bool ServerR2 = false;           // system metric 89
    bool Starter = false, TabletPC = false, MediaCenter = false;  // system metrics of those names
    std::wstring NtProductOptions;   // ProductOptions value ProductType (NT 4)
    bool Hotfix246009 = false;       // the NT 4 hotfix that makes Service Pack 6 "6a"
};

struct TEditionNames {
    std::wstring ProductName;
    std::wstring Edition;
    std::wstring Joined;             // "%s %s", trimmed
};

// The edition table. May change the record's service-pack text (NT 4 "Service Pack 6a").
TEditionNames GetEditionNames(TVersionRecord& version, const TEditionFacts& facts);
// The running system's record and facts.
TVersionRecord ReadVersionRecord();
TEditionFacts ReadEditionFacts(const TVersionRecord& version);
// The edition text of a GetProductInfo type; empty for unknown types.
std::wstring ProductTypeEdition(DWORD type);

// --- Registry reading ---------------------------------------------------------------------------

// KEY_READ, plus the 64-bit view on 64-bit Windows.
REGSAM ReadAccess();
// String values as read; expandable strings expanded; DWORD (either byte order) in decimal;
// multi-strings up to their first NUL; others as two-digit hexadecimal numbers (blank-separated
// with hexFlag). Empty when the value is missing.
std::wstring RegValueAsText(HKEY root, const std::wstring& key, const std::wstring& value, bool hexFlag = false);

// --- Time zone ----------------------------------------------------------------------------------

// The date of a transition rule in the given year: an absolute date when the rule has a year, else
// the n-th (5 = last) weekday of the month at the rule's time. 0 when the month is not set.
TDateTime TransitionDate(const SYSTEMTIME& rule, WORD year);

class TTimeZone {
public:
    LONG StandardBias = 0, DaylightBias = 0, Bias = 0;
    std::wstring DisplayName, StandardName, DaylightName, MapID;
    TDateTime DaylightStart = 0, StandardStart = 0;
    void Refresh();
    // The same from a given current information and time-zone key (tests).
    void RefreshFrom(const TIME_ZONE_INFORMATION& current, HKEY root, const std::wstring& zonesKey, REGSAM access,
                     WORD year);
};

inline constexpr const wchar_t* kTimeZonesKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

// --- NT and Vista specifics -------------------------------------------------------------------

class TNTSpecific {
public:
    WORD ServicePackMinor = 0, ServicePackMajor = 0;
    DWORD ProductType = 0;           // 0 unknown, 1 workstation, 2 server, 3 advanced, 4 datacenter, 5 blade
    WORD SuiteFlags = 0;
    void Refresh();
    // The mapping from a version record (and the ProductOptions text when the type stays unknown).
    void RefreshFrom(const TVersionRecord& version, const std::wstring& productOptions);
};

class TVistaSpecific {
public:
    bool EnableLUA = false, EnableVirtualization = false;
    void Refresh();
};

// --- Internet ---------------------------------------------------------------------------------

// The client of a kind ("StartMenuInternet", "Mail"): HKLM first, then HKCU values that are not empty.
void GetClientApp(const std::wstring& kind, std::wstring& name, std::wstring& path);
// The executable of a command line: macros expanded, quotes stripped, cut back until it names an
// existing file; empty when nothing matched.
std::wstring ExtractCommandPath(const std::wstring& command);
// 1 proxy, 2 dial-up, 0 none.
DWORD GetConnectionType();
std::wstring GetProxyServer();
// Active dial-up connections, through the dial-up library loaded from the system folder by full path.
DWORD CountRasConnections();
// The dial-up library's full path in the system folder; empty when that folder is unknown.
std::wstring DialUpLibraryPath();
// The proxy text as the list of "index=entry" or "protocol=entry" lines.
void SplitProxies(const std::wstring& proxyServer, classlib::TStringList& proxies);

inline constexpr const wchar_t* kInternetSettingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class TInternet {
public:
    std::wstring DefaultBrowser, MailClient, MailClientName, DefaultBrowserName;
    classlib::TStringList Proxies;
    DWORD ConnectionType = 0;
    void Refresh();
};

// --- Locale -----------------------------------------------------------------------------------

// The currency text of a LOCALE_INEGCURR number with "$" replaced by the symbol; empty outside 0..9.
std::wstring NegativeCurrencyText(int format, const std::wstring& symbol);

class TLocaleInfo {
public:
    LCID Locale = 1024;
    std::wstring Language, EnglishLanguage, AbbreviatedLanguage, Country, EnglishCountry, AbbreviatedCountry,
        ListSeparator, DecimalSeparator, Digits, CurrencySymbol, InternationalSymbol, MonetaryDecimalSeparator,
        MonetaryThousandSeparator, CurrencyDigits, NegativeCurrencyFormat, DateSeparator, TimeSeparator, TimeFormat,
        ShortDateFormat, LongDateFormat, ThousandSeparator;
    int Measure = 0, PositiveCurrencyMode = 0, DateOrder = 0, LongDateOrder = 0, TimeMode = 0, Century = 0;
    void Refresh();
};

// --- The whole ----------------------------------------------------------------------------------

class TOperatingSystem {
public:
    WORD BuildNumber = 0;
    DWORD MajorVersion = 0, MinorVersion = 0, Platform = 0;
    std::wstring CSDVersion, RegisteredOwner, ProductID, RegisteredOrganization, DvdRegion, LanguageId, ProductKey,
        ProductName, BuildLab, Edition, CurrentType, MachineGUID;
    TDateTime InstallDate = 0;
    classlib::TStringList Environment;
    classlib::TStringList Folders;
    TTimeZone TimeZone;
    TNTSpecific NTSpecific;
    TVistaSpecific VistaSpecific;
    TInternet Internet;
    TLocaleInfo LocaleInfo;
    void Refresh();
};

inline constexpr const wchar_t* kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

}  // namespace uOperatingSystem
