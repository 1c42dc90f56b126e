/*
 * Loads tuning rules from an ini file, compares them with the registry and writes either the tuned
 * or the default values. The rule text is parsed into items, each holding registry values and the
 * defaults per system; the helper adds up to two items built from the state of the machine.
 * CheckItems sets the Optimized flag that GetPendingCount relies on, and ApplyItem does the
 * writing. The solid-state disk flag and the ignore list are shared by the whole process and are
 * read while items are built, so both must be settled before LoadItems runs. The network helpers
 * in between serve the static IP item.
 */
#include "engines/OptUtility.h"

#include <iphlpapi.h>
#include <ras.h>
#include <wbemidl.h>

#include <algorithm>

#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/WowRegistry.h"
#include "engines/SsdDetect.h"
#include "public/LanguageTexts.h"

using classlib::LowerCase;
using classlib::Trim;

namespace OptUtility {
namespace {

// Set by the constructor of TOptSettingsHelper and read by LoadOptItems; until a helper exists it
// is false and the SSDSpeedup category is left out.
bool g_hasSsd = false;

// The position in this array is the category number stored in the items, and kCategoryCaptions
// runs parallel to it, so both must keep the same order and length.
const wchar_t* const kCategoryKeys[5] = {L"BootSpeedup", L"SystemSpeedup", L"NetworkSpeedup", L"SystemStable",
                                         L"SSDSpeedup"};
const wchar_t* const kCategoryCaptions[5] = {L"Boot/Shutdown Speedup", L"System Speedup", L"Network Speedup",
                                             L"System Stability", L"SSD Optimize"};

// Kept in lower case because value names are folded with LowerCase before they are compared with
// it.
constexpr const wchar_t* kPageLockLimit = L"iopagelocklimit";
constexpr const wchar_t* kMarkKey = L"SOFTWARE\\Quillomarsh";
constexpr const wchar_t* kMarkValue = L"IPSetted";

// Closes the key when it leaves its scope, also on early returns and breaks. It is handed on by
// reference, since a copy would close the same handle twice.
struct RegKey {
    HKEY h = nullptr;
    ~RegKey() { if (h) RegCloseKey(h); }
};

// Opens (creating when missing) a key with full access in the machine's own view.
// Never through a registry link that leads out of the hive the root names (any process of the user
// may place one below its own key).
bool OpenOrCreate(HKEY root, const std::wstring& key, RegKey& out) {
    return WowRegistry::OpenKeyInItsHive(root, key, RegScanDefine::WowRegAccess(false), true, out.h) == ERROR_SUCCESS;
}

// The registry-data kind of a stored value: 0 unknown, 1 string, 2 expandable string, 3 integer,
// 4 binary. False when the value does not exist.
bool ValueKind(HKEY key, const std::wstring& name, int& kind) {
    DWORD type = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) return false;
    switch (type) {
    case REG_SZ: kind = 1; break;
    case REG_EXPAND_SZ: kind = 2; break;
    case REG_DWORD: kind = 3; break;
    case REG_BINARY: kind = 4; break;
    default: kind = 0; break;
    }
    return true;
}

bool ReadText(HKEY key, const std::wstring& name, std::wstring& text) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    // One extra zero character closes text that was stored without a NUL: 10 bytes give a buffer
    // of 5 + 1 = 6 characters. The assignment below then stops at the first NUL.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    text.assign(buffer.data());
    return true;
}

// A number stored as the system reads one: of the number type and four bytes long (a shorter or a
// longer value of that type is no number the setting holds).
bool ReadDword(HKEY key, const std::wstring& name, DWORD& value) {
    DWORD type = 0, size = sizeof(value);
    return RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
               ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(value);
}

bool WriteText(HKEY key, const std::wstring& name, const std::wstring& text) {
    // The size is in bytes and includes the closing NUL: "abc" is written as (3 + 1) * 2 = 8
    // bytes.
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool WriteDword(HKEY key, const std::wstring& name, DWORD value) {
    return RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

// A whole decimal (or $hex / 0x) number; false for any other text.
bool TryParseInt(const std::wstring& text, long long& value) {
    const long long a = classlib::StrToInt64Def(text, 1), b = classlib::StrToInt64Def(text, 2);
    if (a != b) return false;
    value = a;
    return true;
}

// The names of a bracketed comma list ("[a,b,c]"); false when the text is not such a list.
bool SplitBracketList(const std::wstring& text, std::vector<std::wstring>& fields) {
    fields.clear();
    std::wstring t = Trim(text);
    if (t.size() < 2 || t.front() != L'[' || t.back() != L']') return false;
    std::wstring inner = t.substr(1, t.size() - 2);
    size_t start = 0;
    for (;;) {
        size_t comma = inner.find(L',', start);
        fields.push_back(Trim(inner.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start)));
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

// A missing or empty resource gives an empty text. The data carries no closing NUL, so its length
// must come from SizeofResource; the memory belongs to the module and is not freed here.
std::wstring LoadRulesResource(const wchar_t* name, HMODULE module) {
    HRSRC res = FindResourceW(module, name, reinterpret_cast<LPCWSTR>(RT_RCDATA));
    if (!res) return {};
    HGLOBAL data = LoadResource(module, res);
    DWORD size = SizeofResource(module, res);
    const void* p = data ? LockResource(data) : nullptr;
    if (!p || size == 0) return {};
    return classlib::DecodeText(std::string(static_cast<const char*>(p), size));
}

// Items whose Name stands in this list are built with Selected off. The list is looked at only
// while an item is built, so later changes show up after the next LoadItems.
classlib::TStringList& OptIgnoreList() {
    static classlib::TStringList list;
    return list;
}

bool HasSSD() { return g_hasSsd; }

// An index outside 0 to 4 hands back the caller's current name unchanged.
std::wstring GetOptCategoryName(int index, const std::wstring& current) {
    if (index < 0 || index > 4) return current;
    return kCategoryKeys[index];
}

std::wstring GetOptCategoryCaption(const std::wstring& key) {
    for (int i = 0; i < 5; ++i)
        if (key == kCategoryKeys[i]) return kCategoryCaptions[i];
    return {};
}

// Surrounding blanks are ignored, but case counts. An unknown key falls back to 0, the BootSpeedup
// category.
int GetOptCategoryIndex(const std::wstring& key) {
    std::wstring k = Trim(key);
    for (int i = 0; i < 5; ++i)
        if (k == kCategoryKeys[i]) return i;
    return 0;
}

// The position in this table is the system number used throughout: as the bit in OSSet, as the
// OSIndex of a default and for comparison with the helper's OSIndex. "osWin7" gives 4; a name not
// in the table gives 5, the same as "osWin8". Position 0 stands for all systems.
int OSNameToIndex(const std::wstring& name) {
    static const wchar_t* const names[6] = {L"osAll", L"os2K", L"osXP", L"osVista", L"osWin7", L"osWin8"};
    std::wstring n = Trim(name);
    for (int i = 0; i < 6; ++i)
        if (n == names[i]) return i;
    return 5;
}

// Builds one bit per system number: "[osXP,osWin7]" gives (1 << 2) | (1 << 4) = 20. The text
// "[osAll]" gives 1, the bit that LoadOptItems and CheckItems accept on each system. Text that is
// no list, or a list with an empty name, gives 0.
std::uint8_t ParseOSSet(const std::wstring& text) {
    if (text.size() < 6) return 0;
    if (LowerCase(text) == L"[osall]") return 1;
    std::vector<std::wstring> names;
    if (!SplitBracketList(text, names) || names.size() < 2 || names.size() > 5) return 0;
    std::uint8_t set = 0;
    for (const std::wstring& n : names) {
        if (n.empty()) return 0;
        set = static_cast<std::uint8_t>(set | (1u << OSNameToIndex(n)));
    }
    return set;
}

// Pairs each default with the system it is meant for, where system number 0 fits all. Under
// "[osAll]" the whole text without its brackets is one value, so commas inside it stay part of
// that value.
ATOSDefaultValue ParseOSDefaults(const std::wstring& osText, const std::wstring& defaultText) {
    ATOSDefaultValue result;
    if (defaultText.size() < 2) return result;
    if (LowerCase(Trim(osText)) == L"[osall]") {
        std::wstring v = defaultText;
        if (!v.empty() && v.front() == L'[') v.erase(0, 1);
        if (!v.empty() && v.back() == L']') v.pop_back();
        result.push_back({0, v});
        return result;
    }
    std::vector<std::wstring> fields;
    if (!SplitBracketList(defaultText, fields) || fields.size() > 5) return result;
    // Five fields stand for the systems 1 to 5 in order, whatever osText says: in "[a,b,c,d,e]"
    // system 4 gets "d".
    if (fields.size() == 5) {
        for (int i = 0; i < 5; ++i) result.push_back({i + 1, fields[static_cast<size_t>(i)]});
        return result;
    }
    std::vector<std::wstring> osNames;
    // With fewer fields the names decide: "[osXP,osVista]" with "[a,b]" gives a to system 2 and b
    // to system 3. When the two counts differ, the fields cannot be matched and get the number 0.
    const bool namesFit = SplitBracketList(osText, osNames) && osNames.size() == fields.size();
    for (size_t i = 0; i < fields.size(); ++i)
        result.push_back({namesFit ? OSNameToIndex(osNames[i]) : 0, fields[i]});
    return result;
}

// Appends to items without clearing it. Sections are found by numbered names, Root0, Root1 and so
// on for the categories, then the category name plus a number, such as BootSpeedup0, for the
// items.
void LoadOptItems(const classlib::TMemIniFile* rules, std::vector<std::unique_ptr<TOptItem>>* items, int osIndex) {
    if (!rules || !items) return;
    const int count = rules->ReadInteger(L"Root", L"Count", 0);
    for (int n = 0; n < count; ++n) {
        const std::wstring root = L"Root" + std::to_wstring(n);
        const std::wstring name = rules->ReadString(root, L"Name", L"");
        // An unnamed category ends the whole load, while an SSD category on a machine without such
        // a disk is merely skipped.
        if (name.empty()) return;
        if (name == L"SSDSpeedup" && !g_hasSsd) continue;
        const int category = GetOptCategoryIndex(name);
        const int itemCount = rules->ReadInteger(root, L"Count", 0);
        if (itemCount == 0) return;
        // Items are read from the highest number down, and so are the registry values of an item
        // below; with a count of 3 the order is 2, 1, 0.
        for (int i = itemCount - 1; i >= 0; --i) {
            const std::wstring s = name + std::to_wstring(i);
            if (g_hasSsd && rules->ReadInteger(s, L"HideSSD", 0) == 1) continue;
            auto item = std::make_unique<TOptItem>();
            item->Name = rules->ReadString(s, L"TranName", L"");
            item->Caption = RegScanDefine::GetTranslation(L"Tuneup", item->Name, rules->ReadString(s, L"DefaultTran", L""));
            item->Selected = OptIgnoreList().IndexOf(item->Name) < 0;
            item->Category = category;
            const std::wstring os = rules->ReadString(s, L"OS", L"");
            item->OSSet = ParseOSSet(os);
            item->Optimized = true;
            for (int j = rules->ReadInteger(s, L"Count", 1) - 1; j >= 0; --j) {
                const std::wstring nj = std::to_wstring(j);
                TRegItem reg;
                reg.RootKey = RegScanDefine::NameToRootKey(rules->ReadString(s, L"RootKey" + nj, L"HKEY_LOCAL_MACHINE"));
                reg.Key = rules->ReadString(s, L"Key" + nj, L"");
                reg.ValueName = rules->ReadString(s, L"Value" + nj, L"");
                reg.Data = rules->ReadString(s, L"Data" + nj, L"");
                reg.Defaults = ParseOSDefaults(os, rules->ReadString(s, L"Default" + nj, L""));
                // Translates the rule file's own type numbers into the kinds of ValueKind: 1
                // becomes string (1) and 2 becomes integer (3).
                switch (rules->ReadInteger(s, L"KeyType" + nj, 0)) {
                case 1: reg.ValueType = 1; break;
                case 2: reg.ValueType = 3; break;
                default: reg.ValueType = 0; break;
                }
                item->RegItems.push_back(std::move(reg));
            }
            // OSSet has eight bits, so the index is held to 0 to 7 before the shift. With OSSet 20
            // the item is kept for index 2 or 4; bit 0 keeps it for each index, even one out of
            // range.
            if ((item->OSSet & 1) || (osIndex >= 0 && osIndex < 8 && (item->OSSet & (1u << osIndex))))
                items->push_back(std::move(item));
        }
    }
}

// ---- Network helpers -------------------------------------------------------------------------

bool HasRasConnection() {
    wchar_t system[MAX_PATH] = {};
    if (!GetSystemDirectoryW(system, MAX_PATH)) return false;
    HMODULE ras = LoadLibraryW((std::wstring(system) + L"\\rasapi32.dll").c_str());
    if (!ras) return false;
    using EnumFn = DWORD(WINAPI*)(LPRASCONNW, LPDWORD, LPDWORD);
    auto enumConnections =
        reinterpret_cast<EnumFn>(reinterpret_cast<void*>(GetProcAddress(ras, "RasEnumConnectionsW")));
    bool result = false;
    if (enumConnections) {
        std::vector<RASCONNW> conns(10);
        // The call needs the structure size in the first element to know which layout the caller
        // uses.
        conns[0].dwSize = sizeof(RASCONNW);
        DWORD size = static_cast<DWORD>(sizeof(RASCONNW) * conns.size()), count = 0;
        result = enumConnections(conns.data(), &size, &count) == 0 && count > 0;
    }
    FreeLibrary(ras);
    return result;
}

namespace {
// The adapter list of GetAdaptersInfo, in a buffer grown to the size it asks for.
bool AdapterList(std::vector<BYTE>& buffer) {
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0) return false;
    buffer.assign(size, 0);
    return GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size) == ERROR_SUCCESS;
}
}  // namespace

bool HasDhcpAdapter() {
    std::vector<BYTE> buffer;
    if (!AdapterList(buffer)) return false;
    for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next)
        if (a->DhcpEnabled) return true;
    return false;
}

// Only the presence of the value counts, not its number. When the key cannot be opened with full
// access the answer is false, the same as for a missing mark.
bool IsStaticIpSet() {
    RegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMarkKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    return RegQueryValueExW(key.h, kMarkValue, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void MarkStaticIpSet() {
    RegKey key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMarkKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr) ==
        ERROR_SUCCESS)
        WriteDword(key.h, kMarkValue, 1);
}

// Reads the first entry of ChassisTypes from the first enclosure row that WMI returns. Any step
// that fails leaves the result at 0, which IsDesktopChassis does not take for a desktop.
int GetChassisType() {
    int result = 0;
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* rows = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator)))) {
        BSTR ns = SysAllocString(L"root\\cimv2");
        if (SUCCEEDED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) {
            BSTR lang = SysAllocString(L"WQL");
            BSTR query = SysAllocString(L"Select * from Win32_SystemEnclosure");
            if (SUCCEEDED(services->ExecQuery(lang, query, WBEM_FLAG_FORWARD_ONLY, nullptr, &rows))) {
                IWbemClassObject* row = nullptr;
                ULONG got = 0;
                if (rows->Next(WBEM_INFINITE, 1, &row, &got) == S_OK && got == 1 && row) {
                    VARIANT v;
                    VariantInit(&v);
                    if (SUCCEEDED(row->Get(L"ChassisTypes", 0, &v, nullptr, nullptr)) && (v.vt & VT_ARRAY) && v.parray) {
                        LONG lower = 0;
                        SafeArrayGetLBound(v.parray, 1, &lower);
                        VARIANT element;
                        VariantInit(&element);
                        // SafeArrayGetElement copies an element in its own size, so the receiving
                        // variable must fit the array's type: a VARIANT, a 4-byte or a 2-byte
                        // integer. Other types leave the result at 0.
                        VARTYPE vt = VT_EMPTY;
                        SafeArrayGetVartype(v.parray, &vt);
                        if (vt == VT_VARIANT) {
                            if (SUCCEEDED(SafeArrayGetElement(v.parray, &lower, &element)) &&
                                SUCCEEDED(VariantChangeType(&element, &element, 0, VT_I4)))
                                result = element.lVal;
                        } else if (vt == VT_I4 || vt == VT_UI4) {
                            LONG value = 0;
                            if (SUCCEEDED(SafeArrayGetElement(v.parray, &lower, &value))) result = value;
                        } else if (vt == VT_I2 || vt == VT_UI2) {
                            SHORT value = 0;
                            if (SUCCEEDED(SafeArrayGetElement(v.parray, &lower, &value))) result = value;
                        }
                        VariantClear(&element);
                    }
                    VariantClear(&v);
                    row->Release();
                }
                rows->Release();
            }
            SysFreeString(query);
            SysFreeString(lang);
            services->Release();
        }
        SysFreeString(ns);
        locator->Release();
    }
    // Only a successful CoInitializeEx may be balanced. When the thread already runs COM in
    // another mode the call fails, yet COM is usable and must not be closed here. This comes last,
    // after all interfaces are released.
    if (SUCCEEDED(init)) CoUninitialize();
    return result;
}

bool IsDesktopChassis() { return GetChassisType() == 3; }

// Without the Connection key or a proper four-byte MediaSubType the adapter counts as not
// wireless, so SetStaticIp goes on with it.
bool IsWirelessAdapter(const std::wstring& adapterName) {
    const std::wstring key =
        L"SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" + adapterName +
        L"\\Connection";
    RegKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k.h) != ERROR_SUCCESS) return false;
    DWORD value = 0;
    return ReadDword(k.h, L"MediaSubType", value) && value == 2;
}

void GetDnsServers(classlib::TStringList& list) {
    std::vector<BYTE> buffer(1024, 0);
    ULONG size = static_cast<ULONG>(buffer.size());
    DWORD rc = GetNetworkParams(reinterpret_cast<FIXED_INFO*>(buffer.data()), &size);
    // On overflow the call has put the needed size into size, so the second try uses a buffer of
    // exactly that length.
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.assign(size, 0);
        rc = GetNetworkParams(reinterpret_cast<FIXED_INFO*>(buffer.data()), &size);
    }
    if (rc != ERROR_SUCCESS) return;
    const auto* info = reinterpret_cast<const FIXED_INFO*>(buffer.data());
    // The first entry is part of the structure itself and not a pointer, so having no server shows
    // as an empty string there.
    if (info->DnsServerList.IpAddress.String[0] == 0) return;
    for (const IP_ADDR_STRING* a = &info->DnsServerList; a; a = a->Next)
        list.Add(classlib::AnsiToWide(a->IpAddress.String));
}

bool BuildStaticIpInfo(const std::wstring& adapterName, const std::string& address, const std::string& mask,
                       const std::string& gateway, const classlib::TStringList& dns, TIPInfo& info) {
    auto usable = [](const std::string& s) { return !s.empty() && s != "0.0.0.0"; };
    if (adapterName.empty() || !usable(address) || !usable(mask) || !usable(gateway)) return false;
    info = TIPInfo{};
    info.AdapterName = adapterName;
    info.IPAddress = address;
    info.SubnetMask = mask;
    info.Gateway = gateway;
    if (dns.Count() > 0) {
        info.DnsServers = Trim(dns[0]);
        if (dns.Count() > 1) info.DnsServers += L"," + Trim(dns[1]);
    }
    return true;
}

bool WriteAdapterIpConfig(const TIPInfo& info, bool dhcp) {
    const std::wstring key =
        L"SYSTEM\\CurrentControlSet\\services\\Tcpip\\Parameters\\Interfaces\\" + info.AdapterName;
    // One 8-bit string with two closing NULs, as the adapter settings hold it.
    auto multi = [](const std::string& s) {
        std::string data = s;
        data.push_back('\0');
        data.push_back('\0');
        return data;
    };
    {
        RegKey k;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k.h, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const std::pair<const wchar_t*, std::string> values[3] = {
            {L"IPAddress", multi(info.IPAddress)}, {L"DefaultGateway", multi(info.Gateway)},
            {L"SubnetMask", multi(info.SubnetMask)}};
        for (const auto& [name, data] : values)
            RegSetValueExW(k.h, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
    }
    RegKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k.h) != ERROR_SUCCESS) return false;
    WriteDword(k.h, L"EnableDHCP", dhcp ? 1 : 0);
    WriteText(k.h, L"NameServer", info.DnsServers);
    return true;
}

// Freezes the settings an adapter currently has from DHCP. Only Ethernet adapters that are not
// wireless and still use DHCP are considered; one without a complete address set is passed over
// and the next one is tried.
bool SetStaticIp() {
    bool changed = false;
    std::vector<BYTE> buffer;
    if (AdapterList(buffer)) {
        classlib::TStringList dns;
        GetDnsServers(dns);
        for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a; a = a->Next) {
            const std::wstring name = classlib::AnsiToWide(a->AdapterName);
            if (a->Type != MIB_IF_TYPE_ETHERNET || IsWirelessAdapter(name) || !a->DhcpEnabled) continue;
            TIPInfo info;
            if (!BuildStaticIpInfo(name, a->IpAddressList.IpAddress.String, a->IpAddressList.IpMask.String,
                                   a->GatewayList.IpAddress.String, dns, info))
                continue;
            if (WriteAdapterIpConfig(info, false)) changed = true;
        }
    }
    // The mark is set even when no adapter was changed. From then on CreateStaticIpItem does not
    // offer the item and CheckItems counts it as done.
    MarkStaticIpSet();
    return changed;
}

// ---- The engine ------------------------------------------------------------------------------

TOptSettingsHelper::TOptSettingsHelper(const classlib::TMemIniFile* rules)
    : OSIndex(RegScanDefine::GetWindowsVersionCode()), Rules(rules),
      TotalMemoryMB([] { return RegScanDefine::GetTotalMemoryMB(); }) {
    // Must come before LoadItems, which leaves items in or out by this flag.
    g_hasSsd = HasSolidStateDisk();
    LoadItems();
}

TOptSettingsHelper::~TOptSettingsHelper() { ClearItems(); }

void TOptSettingsHelper::ClearItems() { Items.clear(); }

void TOptSettingsHelper::LoadItems() {
    ClearItems();
    LoadOptItems(Rules, &Items, OSIndex);
    TOptItem ide;
    if (CreateIdeItem(ide)) Items.push_back(std::make_unique<TOptItem>(std::move(ide)));
    if (OSIndex == 1 || OSIndex == 2) {
        TOptItem ip;
        if (CreateStaticIpItem(ip)) Items.push_back(std::make_unique<TOptItem>(std::move(ip)));
    }
}

// Items keeps ownership; the pointer is dead once ClearItems or LoadItems has run. An index out of
// range gives nullptr.
TOptItem* TOptSettingsHelper::GetItem(int index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    return Items[static_cast<size_t>(index)].get();
}

// Builds its registry values from the IDE channels found on the machine. Each channel names its
// class key in the Driver value, and each of its two devices that qualifies adds one value there.
// Two channels with one such device each give two RegItems; with none the result is false and
// LoadItems drops the item.
bool TOptSettingsHelper::CreateIdeItem(TOptItem& item) {
    if (OSIndex != 2) return false;
    item = TOptItem{};
    item.Name = L"DisableIDECheck";
    item.Caption = RegScanDefine::GetTranslation(
        L"Tuneup", L"DisableIDECheck", L"Disable Windows checks IDE Channel automatically to improve the boot speed.");
    item.Selected = OptIgnoreList().IndexOf(item.Name) < 0;
    item.Category = 0;
    item.OSSet = 1;
    item.Optimized = false;
    classlib::TStringList channels;
    const std::wstring base = L"SYSTEM\\CurrentControlSet\\Enum\\PCIIDE\\IDEChannel";
    if (!RegScanDefine::WowRegGetKeyNames(HKEY_LOCAL_MACHINE, base, channels, true, true)) return false;
    for (const std::wstring& channel : channels) {
        std::wstring driver;
        RegScanDefine::WowRegReadText(HKEY_LOCAL_MACHINE, base + L"\\" + channel, L"Driver", true, driver);
        if (Trim(driver).empty()) continue;
        const std::wstring classKey = L"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
        const std::pair<const wchar_t*, const wchar_t*> devices[2] = {{L"MasterDeviceType", L"UserMasterDeviceType"},
                                                                       {L"SlaveDeviceType", L"UserSlaveDeviceType"}};
        for (const auto& [probe, target] : devices) {
            // A missing value reads as 0xFFFFFFFF, so only a stored 0 passes the test below.
            DWORD type = RegScanDefine::WowRegReadInteger(HKEY_LOCAL_MACHINE, classKey, probe, true, 0xFFFFFFFFu);
            if (type != 0) continue;
            TRegItem reg;
            reg.RootKey = HKEY_LOCAL_MACHINE;
            reg.Key = classKey;
            reg.ValueName = target;
            reg.Data = L"3";
            reg.ValueType = 3;
            reg.Defaults.push_back({0, L"0"});
            item.RegItems.push_back(std::move(reg));
        }
    }
    return !item.RegItems.empty();
}

// The item carries no RegItems. CheckItems therefore judges it by the network state instead of
// registry values, and ApplyItem recognises it by its Name, which must stay "StaticIP" in both
// places.
bool TOptSettingsHelper::CreateStaticIpItem(TOptItem& item) {
    if (OSIndex != 1 && OSIndex != 2) return false;
    if (!HasRasConnection() || !HasDhcpAdapter() || IsStaticIpSet()) return false;
    item = TOptItem{};
    item.Name = L"StaticIP";
    item.Caption = RegScanDefine::GetTranslation(L"Tuneup", L"StaticIP",
                                                 L"Set a static IP for your local connection to improve boot speed.");
    item.Selected = OptIgnoreList().IndexOf(item.Name) < 0;
    item.Category = 0;
    item.OSSet = 1;
    item.Optimized = false;
    return true;
}

// Below the top step the limit depends on memory alone: 800 MB gives 67108864, while 512 MB or
// less, or a missing TotalMemoryMB, gives 16777216. Above 1000 MB, tuning takes the number from
// the rule; -1 says the rule holds no number and tells ApplyItem to write nothing.
int TOptSettingsHelper::ExpectedPageLockLimit(const TRegItem& reg, bool tuning) const {
    const int mb = TotalMemoryMB ? TotalMemoryMB() : 0;
    if (mb > 1000) {
        if (!tuning) return 134217728;
        long long v = 0;
        return TryParseInt(reg.Data, v) ? static_cast<int>(v) : -1;
    }
    if (mb > 512) return 67108864;
    return 16777216;
}

void TOptSettingsHelper::CheckItems() {
    for (auto& owned : Items) {
        TOptItem& item = *owned;
        // Each item starts as tuned, and the first registry value that differs ends its check with
        // false.
        item.Optimized = true;
        if (item.RegItems.empty()) {
            if (CheckStaticIP && HasRasConnection() && HasDhcpAdapter() && !IsStaticIpSet() && IsDesktopChassis())
                item.Optimized = false;
            continue;
        }
        const bool applies = item.OSSet == 1 || (OSIndex >= 0 && OSIndex < 8 && (item.OSSet & (1u << OSIndex)));
        if (!applies) continue;
        for (const TRegItem& reg : item.RegItems) {
            RegKey key;
            // A key that cannot be opened (refused, or a link out of its hive) holds no tuned value.
            if (!OpenOrCreate(reg.RootKey, reg.Key, key)) {
                item.Optimized = false;
                break;
            }
            int kind = 0;
            if (!ValueKind(key.h, reg.ValueName, kind)) {
                // A missing value means the item is not tuned, except for enablesuperfetch, where
                // absence counts as tuned.
                item.Optimized = LowerCase(reg.ValueName) == L"enablesuperfetch";
                break;
            }
            if (kind != reg.ValueType) {
                item.Optimized = false;
                break;
            }
            if (kind < 3) {
                std::wstring text;
                // Case is ignored on both sides, but blanks are trimmed only from the stored text.
                if (!ReadText(key.h, reg.ValueName, text) || LowerCase(Trim(text)) != LowerCase(reg.Data)) {
                    item.Optimized = false;
                    break;
                }
            } else if (kind == 3) {
                // A number that cannot be read as one (too short or too long) is not the tuned value.
                DWORD stored = 0;
                if (!ReadDword(key.h, reg.ValueName, stored)) {
                    item.Optimized = false;
                    break;
                }
                long long expected = 0;
                if (LowerCase(reg.ValueName) == kPageLockLimit)
                    expected = ExpectedPageLockLimit(reg, false);
                else if (!TryParseInt(reg.Data, expected))
                    break;
                // The comparison is made on 32 bits, so an expected -1 matches a stored
                // 0xFFFFFFFF.
                if (static_cast<DWORD>(expected) != stored) {
                    item.Optimized = false;
                    break;
                }
            }
        }
    }
    Checked = true;
}

int TOptSettingsHelper::GetPendingCount() const {
    // Before the first check the Optimized flags are only starting values, so nothing is counted.
    if (!Checked) return 0;
    return static_cast<int>(std::count_if(Items.begin(), Items.end(),
                                          [](const auto& i) { return i->Selected && !i->Optimized; }));
}

// The defaults steer both directions: a value is written once for each default that fits this
// system, so a registry value without a fitting default is left alone in tuning too. On system 4,
// entries with number 4 or 0 fit. A key that cannot be opened is skipped and the others are still
// handled.
void TOptSettingsHelper::ApplyItem(TOptItem item, bool restore) {
    if (item.Name == L"StaticIP") {
        SetStaticIp();
        return;
    }
    for (const TRegItem& reg : item.RegItems) {
        RegKey key;
        if (!OpenOrCreate(reg.RootKey, reg.Key, key)) continue;
        for (const TOSDefaultValue& def : reg.Defaults) {
            if (def.OSIndex != OSIndex && def.OSIndex != 0) continue;
            long long number = 0;
            if (restore) {
                int kind = 0;
                const bool exists = ValueKind(key.h, reg.ValueName, kind);
                // An empty default or "nil" means that the value does not exist in the default
                // state, so restoring deletes it instead of writing an empty text.
                if (def.Value.empty() || LowerCase(def.Value) == L"nil") {
                    if (exists) RegDeleteValueW(key.h, reg.ValueName.c_str());
                    continue;
                }
                if (exists && kind != reg.ValueType) RegDeleteValueW(key.h, reg.ValueName.c_str());
                if (reg.ValueType < 3)
                    WriteText(key.h, reg.ValueName, def.Value);
                else if (reg.ValueType == 3 && TryParseInt(def.Value, number))
                    WriteDword(key.h, reg.ValueName, static_cast<DWORD>(number));
            } else if (LowerCase(reg.ValueName) == kPageLockLimit) {
                const int limit = ExpectedPageLockLimit(reg, true);
                if (limit != -1) WriteDword(key.h, reg.ValueName, static_cast<DWORD>(limit));
            } else if (reg.ValueType < 3) {
                WriteText(key.h, reg.ValueName, reg.Data);
            } else if (reg.ValueType == 3 && TryParseInt(reg.Data, number)) {
                WriteDword(key.h, reg.ValueName, static_cast<DWORD>(number));
            }
        }
    }
}

}  // namespace OptUtility
