// What the tests of the registry-notification device share: where the library lies beside the
// tests, its rule sets in their binary form, and a fixture with a client of the device and the event
// the device signals when it has something to report.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "public/uRegNotify.h"

namespace kestrune_test {

// The folder the library is copied to beside the tests.
inline std::wstring Bin() { return classlib::GetModuleFolder() + L"bin\\"; }

inline void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

inline std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// One group of the rule set: whole-key entries only (kernel key names).
inline std::vector<uint8_t> GroupBody(const std::wstring& name, uint32_t mask, const std::vector<std::wstring>& keys) {
    const size_t n = keys.size();
    std::vector<uint8_t> b(16 + 16 * n, 0);
    PutU32(b, 0, 8);
    PutU32(b, 4, mask);
    b[8] = static_cast<uint8_t>(n);
    b[9] = 0x63;
    const uint16_t nameLen = static_cast<uint16_t>(name.size() * 2);
    std::memcpy(&b[10], &nameLen, 2);
    auto pool = [&](const std::wstring& s) {
        const uint32_t off = static_cast<uint32_t>(b.size());
        const auto* p = reinterpret_cast<const uint8_t*>(s.c_str());
        b.insert(b.end(), p, p + (s.size() + 1) * 2);
        return off;
    };
    PutU32(b, 12, pool(name));
    for (size_t i = 0; i < n; ++i) {
        PutU32(b, 16 + 16 * i, static_cast<uint32_t>(keys[i].size() * 2));
        PutU32(b, 16 + 16 * i + 4, pool(keys[i]));
    }
    return b;
}

// The rule set of the groups: their count, then each group with its size before it.
inline std::vector<uint8_t> RuleSet(const std::vector<std::vector<uint8_t>>& groups) {
    std::vector<uint8_t> d(4, 0);
    PutU32(d, 0, static_cast<uint32_t>(groups.size()));
    for (const auto& g : groups) {
        d.resize(d.size() + 4);
        PutU32(d, d.size() - 4, static_cast<uint32_t>(g.size()));
        d.insert(d.end(), g.begin(), g.end());
    }
    return d;
}

// A client of the device served by the library in a folder, and the event it signals.
class KestruneClientTest : public ::testing::Test {
protected:
    // Opens the device of the library in Folder; the test stops when the device is not there.
    void OpenClient(const std::wstring& folder) {
        client = std::make_unique<uRegNotify::TRegNotify>(uRegNotify::LibraryTransport(folder));
        ASSERT_TRUE(client->Available());
        evt = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void CloseClient() {
        if (client) client->RegNotifyUnregister();
        client.reset();
        if (evt) CloseHandle(evt);
        evt = nullptr;
    }
    // Gives the device Rules and asks it to signal the event.
    void LoadAndRegister(const std::vector<uint8_t>& rules) {
        ASSERT_TRUE(client->RegNotifyLoadRuleSet(rules.data(), static_cast<DWORD>(rules.size())));
        ASSERT_TRUE(client->RegNotifyRegister(evt));
    }
    // The next report, waited for up to Ms; false when none came. The device signals whenever its
    // queue holds something, so a signal may find the report already fetched: that one waits on.
    bool NextNotification(uRegNotify::TNotification& n, DWORD ms = 5000) {
        const DWORD start = GetTickCount();
        for (;;) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= ms || WaitForSingleObject(evt, ms - spent) != WAIT_OBJECT_0) return false;
            if (client->RegNotifyFetch(n)) return true;
        }
    }

    std::unique_ptr<uRegNotify::TRegNotify> client;
    HANDLE evt = nullptr;
};

}  // namespace kestrune_test
