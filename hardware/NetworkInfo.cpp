/*
 * Builds two independent snapshots, one of the sound devices and one of the network adapters with
 * the machine-wide settings. CreateSoundList turns each WMI row into a TSoundAdapter that owns the
 * row's object. CreateNetList fills buffers through the functions that Helper binds and makes a
 * TNetAdapter of each adapter record, which can ask for its interface entry through the same
 * bindings. The network texts are copied into strings, so no result points into a buffer that is
 * freed on return. A source that reports failure leaves its fields at their defaults.
 */
#include "hardware/NetworkInfo.h"

#include <mutex>

#include "hardware/WMI.h"
#include "public/PublicFuns.h"

namespace NetworkInfo {

namespace {

// An ANSI text of a fixed-size field, cut at its first NUL or at the field's end.
std::wstring Field(const char* s, size_t size) {
    // The size is tested before the byte, so a field filled to its end without a NUL is not read
    // past.
    size_t n = 0;
    while (n < size && s[n]) ++n;
    std::wstring w;
    // The cast stops sign extension where char is signed: byte 0xE9 becomes U+00E9, not U+FFE9. No
    // code page is applied.
    for (size_t i = 0; i < n; ++i) w.push_back(static_cast<unsigned char>(s[i]));
    return w;
}

std::wstring Trimmed(const std::wstring& s) {
    const size_t b = s.find_first_not_of(L' ');
    // Text of spaces alone must leave here, because substr throws when the start is npos.
    if (b == std::wstring::npos) return {};
    return s.substr(b, s.find_last_not_of(L' ') - b + 1);
}

// Walks an address chain from its first entry (always read) along the links, until a link is empty
// or points to the entry itself.
void Chain(const IP_ADDR_STRING& first, std::vector<std::wstring>& addresses, std::vector<std::wstring>& masks) {
    const IP_ADDR_STRING* e = &first;
    // The self-link test below catches only a one-entry loop; the counter ends a longer cycle
    // after 1024 entries. Both vectors grow together, so an address and its mask share an index.
    for (int guard = 0; e && guard < 1024; ++guard) {
        addresses.push_back(Field(e->IpAddress.String, sizeof(e->IpAddress.String)));
        masks.push_back(Field(e->IpMask.String, sizeof(e->IpMask.String)));
        if (e->Next == e) break;
        e = e->Next;
    }
}

// The IP Helper functions, bound from the system folder at first use.
struct IpHelper {
    using GetAdaptersInfoFn = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);
    using GetNetworkParamsFn = DWORD(WINAPI*)(PFIXED_INFO, PULONG);
    using GetIfEntryFn = DWORD(WINAPI*)(PMIB_IFROW);
    GetAdaptersInfoFn AdaptersInfo = nullptr;
    GetNetworkParamsFn NetworkParams = nullptr;
    GetIfEntryFn IfEntry = nullptr;
};

const IpHelper& Helper() {
    static IpHelper h;
    static std::once_flag once;
    // A failed load also completes the once-call, so it is not retried and the pointers stay null;
    // callers test each pointer before use. The library is not freed, since the pointers are kept
    // until the process ends.
    std::call_once(once, [] {
        HMODULE lib = LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!lib) return;
        h.AdaptersInfo = reinterpret_cast<IpHelper::GetAdaptersInfoFn>(
            reinterpret_cast<void*>(GetProcAddress(lib, "GetAdaptersInfo")));
        h.NetworkParams = reinterpret_cast<IpHelper::GetNetworkParamsFn>(
            reinterpret_cast<void*>(GetProcAddress(lib, "GetNetworkParams")));
        h.IfEntry = reinterpret_cast<IpHelper::GetIfEntryFn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetIfEntry")));
    });
    return h;
}

}  // namespace

std::wstring MacText(const BYTE* bytes, size_t length) {
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring s;
    for (size_t i = 0; i < length; ++i) {
        if (i) s.push_back(L':');
        // The high nibble goes first: 0x1A gives "1", then "a".
        s.push_back(kHex[bytes[i] >> 4]);
        s.push_back(kHex[bytes[i] & 0xF]);
    }
    return s;
}

std::vector<std::wstring> SplitSearchList(const std::wstring& text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(L',', start);
        parts.push_back(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos) break;
        // After a trailing comma start equals the text length, which substr accepts, so "a," gives
        // "a" and an empty entry.
        start = comma + 1;
    }
    return parts;
}

TSoundAdapter::TSoundAdapter(IDispatch* object) : SoundObject(object) {
    // An exception leaving the constructor would keep the destructor from running and leak the
    // object's reference. Catching it here keeps the device in the list with both texts empty.
    try {
        Description = WMI::GetStringProperty(object, L"Description");
        Name = WMI::GetStringProperty(object, L"Name");
    } catch (...) {
        Description.clear();
        Name.clear();
    }
}

// Gives back the reference that the constructor took over without an AddRef, so whoever passed the
// object in must not release it too.
TSoundAdapter::~TSoundAdapter() {
    if (SoundObject) SoundObject->Release();
}

std::unique_ptr<TSoundList> CreateSoundList() {
    auto list = std::make_unique<TSoundList>();
    IEnumVARIANT* rows = WMI::WmiQuery(L"SELECT * From Win32_SoundDevice");
    // A query without an enumerator gives an empty list, not a null one.
    if (!rows) return list;
    while (IDispatch* o = WMI::NextObject(rows)) list->Add(std::make_unique<TSoundAdapter>(o));
    rows->Release();
    return list;
}

TNetAdapter::TNetAdapter(const IP_ADAPTER_INFO& r, bool queryInterface) {
    Description = Trimmed(Field(r.Description, sizeof(r.Description)));
    AdapterType = r.Type;
    // The reported length is capped at the array's size, so MacText cannot run past the record.
    MacAddress = MacText(r.Address, r.AddressLength < sizeof(r.Address) ? r.AddressLength : sizeof(r.Address));
    DhcpEnabled = static_cast<BYTE>(r.DhcpEnabled);
    HaveWins = r.HaveWins != FALSE;
    Chain(r.IpAddressList, IpAddresses, IpMasks);
    Chain(r.GatewayList, Gateways, GatewayMasks);
    Chain(r.DhcpServer, DhcpServers, DhcpServerMasks);
    Chain(r.PrimaryWinsServer, PrimaryWins, PrimaryWinsMasks);
    Chain(r.SecondaryWinsServer, SecondaryWins, SecondaryWinsMasks);
    // The record's own fields are complete by now; leaving here or after a failed call keeps
    // speed, MTU, states and name at their defaults.
    if (!queryInterface || !Helper().IfEntry) return;
    MIB_IFROW row{};
    // The index is the input that tells GetIfEntry which row to fill.
    row.dwIndex = r.Index;
    if (Helper().IfEntry(&row) != NO_ERROR) return;
    InterfaceName.assign(row.wszName, wcsnlen(row.wszName, MAX_INTERFACE_NAME_LEN));
    Speed = row.dwSpeed;
    Mtu = row.dwMtu;
    AdminStatus = row.dwAdminStatus;
    OperStatus = row.dwOperStatus;
}

std::unique_ptr<TNetList> CreateNetList() {
    auto list = std::make_unique<TNetList>();
    const IpHelper& ip = Helper();
    // An exception in the adapter part skips the network parameters too, as both share this block,
    // but what the list already holds is still returned. An error code from the first call does
    // not stop the second.
    try {
        if (ip.AdaptersInfo) {
            ULONG size = 640;
            std::vector<BYTE> buf(size);
            ULONG r = ip.AdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
            while (r == ERROR_BUFFER_OVERFLOW && buf.size() < (1u << 24)) {
                // Grows to the requested size, but by at least 640 bytes: from 640, a request for
                // 700 gives 1280 and one for 2000 gives 2000. The steady growth guarantees that
                // the loop reaches its 16 MB limit.
                buf.resize(buf.size() + 640 > size ? buf.size() + 640 : size);
                // The call overwrites size, so it must state the real buffer length again before
                // each try.
                size = static_cast<ULONG>(buf.size());
                r = ip.AdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()), &size);
            }
            // The Next links point into buf, so the records must be converted while it is alive.
            if (r == NO_ERROR)
                for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buf.data()); a; a = a->Next)
                    list->Add(std::make_unique<TNetAdapter>(*a));
        }
        if (ip.NetworkParams) {
            ULONG size = 584;
            std::vector<BYTE> buf(size);
            DWORD r = ip.NetworkParams(reinterpret_cast<PFIXED_INFO>(buf.data()), &size);
            // Repeats only when the call asks for more than the buffer holds; otherwise a retry
            // would make no progress.
            while (r == ERROR_BUFFER_OVERFLOW && size > buf.size() && size < (1u << 24)) {
                buf.resize(size);
                r = ip.NetworkParams(reinterpret_cast<PFIXED_INFO>(buf.data()), &size);
            }
            if (r == NO_ERROR) {
                const FIXED_INFO* f = reinterpret_cast<const FIXED_INFO*>(buf.data());
                // The system constants are not consecutive: mixed is 4 and becomes 3, hybrid is 8
                // and becomes 4.
                switch (f->NodeType) {
                case BROADCAST_NODETYPE: list->NodeType = 1; break;
                case PEER_TO_PEER_NODETYPE: list->NodeType = 2; break;
                case MIXED_NODETYPE: list->NodeType = 3; break;
                case HYBRID_NODETYPE: list->NodeType = 4; break;
                default: list->NodeType = 0; break;
                }
                list->ScopeId = Field(f->ScopeId, sizeof(f->ScopeId));
                if (f->CurrentDnsServer)
                    list->CurrentDnsServer = Field(f->CurrentDnsServer->IpAddress.String,
                                                   sizeof(f->CurrentDnsServer->IpAddress.String));
                const IP_ADDR_STRING* e = &f->DnsServerList;
                for (int guard = 0; e && guard < 1024; ++guard) {
                    const std::wstring address = Field(e->IpAddress.String, sizeof(e->IpAddress.String));
                    list->DnsServers.push_back(address);
                    const IP_ADDR_STRING* next = e->Next;
                    // Ends at the last entry or when the next one repeats the address just stored,
                    // which also covers an entry linked to itself. The counter bounds longer
                    // cycles.
                    if (!next || Field(next->IpAddress.String, sizeof(next->IpAddress.String)) == address) break;
                    e = next;
                }
                list->SearchList = SplitSearchList(PublicFuns::RegReadStringEx(
                    HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", L"SearchList"));
                list->HostName = Field(f->HostName, sizeof(f->HostName));
                list->DomainName = Field(f->DomainName, sizeof(f->DomainName));
                list->EnableProxy = static_cast<BYTE>(f->EnableProxy);
                list->EnableRouting = static_cast<BYTE>(f->EnableRouting);
                list->EnableDns = static_cast<BYTE>(f->EnableDns);
            }
        }
    } catch (...) {
    }
    return list;
}

}  // namespace NetworkInfo
