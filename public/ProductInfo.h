// The product's registry key and the web addresses the programs open or ask for. Each address is
// built into the program from a host setting and a fixed path; the product key may replace a whole
// address (by kind) or a host.
#pragma once
#include <windows.h>

#include <string>

namespace ProductInfo {

// The product key as the 32-bit installer writes it (the 32-bit view on 64-bit Windows).
inline constexpr const wchar_t* kProductKey = L"SOFTWARE\\Quillomarsh\\VuskOrbix";

struct TProductKeyLocation {
    HKEY Root = HKEY_LOCAL_MACHINE;
    std::wstring Path = kProductKey;
    REGSAM View = KEY_WOW64_32KEY;
};
TProductKeyLocation ProductKeyLocation();
// Moves the product key elsewhere (tests point it at a test-marked key). Reset restores it.
void SetProductKeyLocation(const TProductKeyLocation& location);
void ResetProductKeyLocation();

// String value of the product key; empty when the key or value is missing or not a string.
std::wstring ReadProductValue(const std::wstring& name);

// The maker's hosts, as base addresses without a trailing "/" ("https://www.example.com").
// The product key's values "WebHost", "InfoHost" and "StatsHost" replace the built-in ones when
// they are a plain or secure web address of a host (and port) only.
enum class THost { Web, Info, Stats };
std::wstring GetProductHost(THost host);

// Address kinds of GetProductUrl.
enum TUrlKind : int {
    ukUpdate = 1, ukHome = 2, ukFaceBook = 3, ukTwitter = 4, ukSupport = 5, ukHelp = 6,
    ukGooglePlug = 7, ukTranslate = 8, ukContact = 9, ukADCheck = 10,
};
// The built-in address of a kind (from the host settings); empty for the plug-in page and for
// unknown kinds.
std::wstring DefaultProductUrl(int kind);
// Whether a stored value may replace the address of a kind: it must begin with "http://" or
// "https://"; the support address "mailto:" or "http://".
bool IsAcceptedProductUrl(int kind, const std::wstring& value);

}  // namespace ProductInfo

namespace PublicFuns {
// The address of Kind: the product key's value of that kind when it passes IsAcceptedProductUrl,
// else Default.
std::wstring GetProductUrl(int kind, const std::wstring& def);
}  // namespace PublicFuns
