// Tune-up settings engine: the items of the tune-up rule file plus two coded items, each able to
// tell whether it already holds its tuned value, to write it, and to write back the Windows
// default of the running version.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"

namespace OptUtility {

struct TOSDefaultValue {
    std::int32_t OSIndex = 0;     // 0 = any version
    std::wstring Value;           // "nil" = the value does not exist by default
};
using ATOSDefaultValue = std::vector<TOSDefaultValue>;

struct TRegItem {
    HKEY RootKey = HKEY_LOCAL_MACHINE;
    std::wstring Key;
    std::wstring ValueName;
    std::wstring Data;            // the tuned value as text
    ATOSDefaultValue Defaults;
    std::uint8_t ValueType = 0;   // 0 unknown, 1 REG_SZ, 3 REG_DWORD
};

struct TOptItem {
    std::wstring Caption;
    std::wstring Name;
    std::vector<TRegItem> RegItems;
    bool Selected = true;
    std::int32_t Category = 0;
    std::uint8_t OSSet = 0;       // bit 0 all versions, bit i version index i
    bool Optimized = true;
};

struct TIPInfo {
    std::wstring AdapterName;
    std::string IPAddress;
    std::string Gateway;
    std::string SubnetMask;
    std::wstring DnsServers;
};

// Names of the rule resources (the tune-up page reads the first, the checkup the second).
inline constexpr const wchar_t* kOptRulesResource = L"OPTCFG";
inline constexpr const wchar_t* kTuneupRulesResource = L"TUNEUPCFG";
// The rule text of an RCDATA resource of the given module (nullptr: the program); empty when absent.
std::wstring LoadRulesResource(const wchar_t* name, HMODULE module = nullptr);

// Process-wide state shared by every engine of the program.
classlib::TStringList& OptIgnoreList();
bool HasSSD();

std::wstring GetOptCategoryName(int index, const std::wstring& current = L"");
std::wstring GetOptCategoryCaption(const std::wstring& key);
int GetOptCategoryIndex(const std::wstring& key);
int OSNameToIndex(const std::wstring& name);
std::uint8_t ParseOSSet(const std::wstring& text);
ATOSDefaultValue ParseOSDefaults(const std::wstring& osText, const std::wstring& defaultText);
// Reads the rule items for the given version index into items (appended).
void LoadOptItems(const classlib::TMemIniFile* rules, std::vector<std::unique_ptr<TOptItem>>* items, int osIndex);

// Coded-item helpers.
bool HasRasConnection();
bool HasDhcpAdapter();
bool IsStaticIpSet();
void MarkStaticIpSet();
int GetChassisType();
bool IsDesktopChassis();
bool IsWirelessAdapter(const std::wstring& adapterName);
void GetDnsServers(classlib::TStringList& list);
// The static settings for one adapter: its own current address, mask and gateway, and the DNS
// servers given. False when the adapter has no usable address or gateway.
bool BuildStaticIpInfo(const std::wstring& adapterName, const std::string& address, const std::string& mask,
                       const std::string& gateway, const classlib::TStringList& dns, TIPInfo& info);
bool SetStaticIp();
bool WriteAdapterIpConfig(const TIPInfo& info, bool dhcp);

class TOptSettingsHelper {
public:
    explicit TOptSettingsHelper(const classlib::TMemIniFile* rules);
    ~TOptSettingsHelper();
    TOptSettingsHelper(const TOptSettingsHelper&) = delete;
    TOptSettingsHelper& operator=(const TOptSettingsHelper&) = delete;

    void LoadItems();
    void ClearItems();
    int GetCount() const { return static_cast<int>(Items.size()); }
    TOptItem* GetItem(int index);
    void CheckItems();
    int GetPendingCount() const;
    void ApplyItem(TOptItem item, bool restore);

    bool CreateIdeItem(TOptItem& item);
    bool CreateStaticIpItem(TOptItem& item);

    std::vector<std::unique_ptr<TOptItem>> Items;
    int OSIndex = 0;
    const classlib::TMemIniFile* Rules = nullptr;
    bool CheckStaticIP = true;
    bool Checked = false;
    // Total physical memory in MiB (the memory-dependent value follows it); replaceable for tests.
    std::function<int()> TotalMemoryMB;

private:
    int ExpectedPageLockLimit(const TRegItem& reg, bool tuning) const;
};

}  // namespace OptUtility
