/*
 * Checks the adapter, search list and sound device readers in two ways. Hand-built records go in
 * where exact results can be stated. Where results depend on the machine, the same facts are
 * fetched by a second route, GetAdaptersAddresses or a direct WMI query, and the two answers are
 * compared. The machine tests therefore hold no fixed adapter or device count.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "hardware/NetworkInfo.h"
#include "hardware/WMI.h"

namespace {

using namespace NetworkInfo;

void SetAddress(IP_ADDR_STRING& e, const char* ip, const char* mask, IP_ADDR_STRING* next = nullptr) {
    strcpy(e.IpAddress.String, ip);
    strcpy(e.IpMask.String, mask);
    e.Next = next;
}

TEST(NetworkAdapter, FieldsAndAddressChainsFromOneRecord) {
    IP_ADAPTER_INFO r{};
    strcpy(r.Description, "  Emulated Ethernet Adapter  ");
    r.Type = MIB_IF_TYPE_ETHERNET;
    const BYTE mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    memcpy(r.Address, mac, 6);
    r.AddressLength = 6;
    r.DhcpEnabled = 1;
    IP_ADDR_STRING second{};
    SetAddress(second, "10.0.0.2", "255.0.0.0");
    SetAddress(r.IpAddressList, "192.168.1.20", "255.255.255.0", &second);
    SetAddress(r.DhcpServer, "192.168.1.1", "255.255.255.255");
    r.DhcpServer.Next = &r.DhcpServer;  // a link to itself ends the chain
    // No gateway: the first (empty) entry is still read.
    TNetAdapter a(r, false);
    EXPECT_EQ(a.Description, L"Emulated Ethernet Adapter");
    EXPECT_EQ(a.MacAddress, L"00:1a:2b:3c:4d:5e");
    EXPECT_EQ(a.AdapterType, static_cast<DWORD>(MIB_IF_TYPE_ETHERNET));
    EXPECT_EQ(a.DhcpEnabled, 1);
    EXPECT_EQ(a.IpAddresses, (std::vector<std::wstring>{L"192.168.1.20", L"10.0.0.2"}));
    EXPECT_EQ(a.IpMasks, (std::vector<std::wstring>{L"255.255.255.0", L"255.0.0.0"}));
    // The zeroed record still has one gateway entry with empty text, so the list has size one, not
    // zero.
    EXPECT_EQ(a.Gateways, (std::vector<std::wstring>{L""}));
    EXPECT_EQ(a.GatewayMasks, (std::vector<std::wstring>{L""}));
    EXPECT_EQ(a.DhcpServers, (std::vector<std::wstring>{L"192.168.1.1"}));

    IP_ADAPTER_INFO none{};
    EXPECT_EQ(TNetAdapter(none, false).MacAddress, L"");
    none.AddressLength = 200;  // more than the field holds
    // The count is capped at the 8 bytes of the address field: 8 pairs of hex digits plus 7
    // separators make 23 characters.
    EXPECT_EQ(TNetAdapter(none, false).MacAddress.size(), 8u * 3 - 1);
}

TEST(NetworkParameters, SearchListSplitsAtEveryComma) {
    EXPECT_EQ(SplitSearchList(L"corp.example,lab.example"),
              (std::vector<std::wstring>{L"corp.example", L"lab.example"}));
    EXPECT_EQ(SplitSearchList(L""), (std::vector<std::wstring>{L""}));
    // A trailing comma yields a last empty entry, just as the empty text above yields one empty
    // entry and not an empty list.
    EXPECT_EQ(SplitSearchList(L"a,"), (std::vector<std::wstring>{L"a", L""}));
}

TEST(NetworkAdapter, UnderWineTheRealMacAddressesAreListed) {
    // What the system's own adapter enumeration says.
    ULONG size = 16384;
    std::vector<BYTE> buf(size);
    ULONG r = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()), &size);
    if (r == ERROR_BUFFER_OVERFLOW) {
        // The failed call has put the needed byte count in size, so one retry with that much room
        // is made.
        buf.resize(size);
        r = GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()), &size);
    }
    ASSERT_EQ(r, static_cast<ULONG>(NO_ERROR));
    std::vector<std::wstring> expected;
    for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buf.data()); a; a = a->Next)
        if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->PhysicalAddressLength > 0)
            expected.push_back(MacText(a->PhysicalAddress, a->PhysicalAddressLength));
    // Both lists are sorted because the two enumerations need not give the adapters in the same
    // order.
    std::sort(expected.begin(), expected.end());

    auto list = CreateNetList();
    std::vector<std::wstring> listed;
    for (int i = 0; i < list->Count(); ++i) listed.push_back(list->GetAdapter(i)->MacAddress);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    // Six pairs of digits and five colons make 17 characters.
    for (const auto& mac : listed) EXPECT_EQ(mac.size(), 17u) << "six bytes";
    EXPECT_FALSE(list->HostName.empty());
    EXPECT_FALSE(list->SearchList.empty());
    std::printf("adapters: %d, host %ls\n", list->Count(), list->HostName.c_str());
}

TEST(SoundDevices, OneAdapterPerWmiInstance) {
    // Stays 0 when the query gives no enumerator, and then the sound list must be empty too.
    int count = 0;
    if (IEnumVARIANT* rows = WMI::WmiQuery(L"SELECT * From Win32_SoundDevice")) {
        while (IDispatch* o = WMI::NextObject(rows)) {
            ++count;
            o->Release();
        }
        rows->Release();
    }
    auto list = CreateSoundList();
    EXPECT_EQ(list->Count(), count);
    for (int i = 0; i < list->Count(); ++i) {
        EXPECT_NE(list->GetAdapter(i)->SoundObject, nullptr);
        EXPECT_FALSE(list->GetAdapter(i)->Name.empty());
    }
}

}  // namespace
