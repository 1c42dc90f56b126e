// The sound devices (from WMI) and the network adapters with the machine's network parameters (from
// the IP Helper functions and the TCP/IP search list in the registry). Both lists are built once.
#pragma once
#include <windows.h>
#include <iphlpapi.h>
#include <oaidl.h>

#include <memory>
#include <string>
#include <vector>

namespace NetworkInfo {

class TSoundAdapter {
public:
    explicit TSoundAdapter(IDispatch* object);  // keeps one reference of the object
    ~TSoundAdapter();
    TSoundAdapter(const TSoundAdapter&) = delete;
    TSoundAdapter& operator=(const TSoundAdapter&) = delete;
    IDispatch* SoundObject = nullptr;
    std::wstring Description, Name;
};

class TSoundList {
public:
    // The index must be in range.
    TSoundAdapter* GetAdapter(int index) const { return items_[static_cast<size_t>(index)].get(); }
    int Count() const { return static_cast<int>(items_.size()); }
    void Add(std::unique_ptr<TSoundAdapter> a) { items_.push_back(std::move(a)); }
private:
    std::vector<std::unique_ptr<TSoundAdapter>> items_;
};

std::unique_ptr<TSoundList> CreateSoundList();

class TNetAdapter {
public:
    // From one adapter record of GetAdaptersInfo; the interface entry is asked when queryInterface.
    explicit TNetAdapter(const IP_ADAPTER_INFO& record, bool queryInterface = true);

    DWORD AdapterType = 0;
    std::wstring MacAddress;  // "00:1a:2b:3c:4d:5e"
    std::wstring Description;
    BYTE DhcpEnabled = 0;
    bool HaveWins = false;
    std::vector<std::wstring> IpAddresses, IpMasks, Gateways, GatewayMasks, DhcpServers, DhcpServerMasks,
        PrimaryWins, PrimaryWinsMasks, SecondaryWins, SecondaryWinsMasks;
    DWORD Speed = 0, Mtu = 0, AdminStatus = 0, OperStatus = 0;
    std::wstring InterfaceName;
};

class TNetList {
public:
    TNetAdapter* GetAdapter(int index) const { return items_[static_cast<size_t>(index)].get(); }
    int Count() const { return static_cast<int>(items_.size()); }
    void Add(std::unique_ptr<TNetAdapter> a) { items_.push_back(std::move(a)); }

    int NodeType = 0;  // 1 broadcast, 2 peer-to-peer, 3 mixed, 4 hybrid, 0 other
    std::wstring ScopeId, CurrentDnsServer;
    std::vector<std::wstring> DnsServers, SearchList;
    std::wstring DomainName;
    BYTE EnableProxy = 0;
    std::wstring HostName;
    BYTE EnableRouting = 0, EnableDns = 0;
private:
    std::vector<std::unique_ptr<TNetAdapter>> items_;
};

std::unique_ptr<TNetList> CreateNetList();

// Each address byte as two lower-case hexadecimal digits, separated by ":"; "" for no bytes.
std::wstring MacText(const BYTE* bytes, size_t length);
// The "SearchList" text split at every ",": an empty text gives one empty entry.
std::vector<std::wstring> SplitSearchList(const std::wstring& text);

}  // namespace NetworkInfo
