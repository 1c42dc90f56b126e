// New subkeys under a watched key, on the registry of the test prefix: the device is given a small rule
// set of its own that watches keys below a test key of the current user (one group that watches key
// creation, one that watches values only). A new subkey is reported with its program and no value
// name; deny removes it with everything below it (never what a link below it points at, never a subkey
// that was there before), allow keeps it; our own programs, value-only groups and group rules are not
// asked.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <cwctype>

#include "classlib/SysUtils.h"
#include "public/uRegNotify.h"
#include "public/uSoftUtils.h"
#include "tests/tray/KestruneFixture.h"
#include "tray/uRegFilterNotify.h"

using namespace uRegNotify;
using namespace kestrune_test;

namespace {

bool KeyExists(const std::wstring& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

void MakeKey(const std::wstring& path, const wchar_t* value = nullptr, const std::wstring& data = L"") {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS)
        << "HKCU\\" << std::string(path.begin(), path.end());
    if (value) {
        EXPECT_EQ(RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>((data.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    RegCloseKey(k);
}

std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    uint8_t buf[256] = {};
    DWORD size = 0;
    std::wstring out;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &size)) {
        wchar_t* s = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &s)) {
            out = s;
            LocalFree(s);
        }
    }
    CloseHandle(token);
    return out;
}

class KestruneSubkeys : public KestruneClientTest {
protected:
    void SetUp() override {
        ASSERT_NE(GetFileAttributesW((Bin() + L"Kestrune.dll").c_str()), INVALID_FILE_ATTRIBUTES);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
        root = L"Software\\CorvaneSubkeyTest" + std::to_wstring(GetCurrentProcessId());
        RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
        services = root + L"\\Services";
        values = root + L"\\Values";
        servicesKernel = L"\\REGISTRY\\USER\\" + Upper(root) + L"\\SERVICES";
        MakeKey(services);
        MakeKey(values);
        MakeKey(services + L"\\OldService\\Parameters", L"ImagePath", L"C:\\windows\\old.exe");
        OpenClient(Bin());
    }
    void TearDown() override {
        CloseClient();
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
        // The link made by one test is removed as a link, not through what it points at.
        HKEY link = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, (services + L"\\Linked\\Hop").c_str(), REG_OPTION_OPEN_LINK,
                          KEY_ALL_ACCESS, &link) == ERROR_SUCCESS) {
            using Fn = LONG(WINAPI*)(HANDLE);
            auto del = reinterpret_cast<Fn>(
                reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
            if (del) del(link);
            RegCloseKey(link);
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, root.c_str());
    }
    void LoadRulesAndRegister() {
        LoadAndRegister(RuleSet({GroupBody(L"testkeys", 0x10, {servicesKernel}),
                                 GroupBody(L"testvalues", 0x40, {L"\\REGISTRY\\USER\\" + Upper(values)})}));
    }

    std::wstring root, services, values, servicesKernel;
};

}  // namespace

TEST_F(KestruneSubkeys, ANewSubkeyIsReportedWithItsProgramAndDenyRemovesItsTree) {
    LoadRulesAndRegister();
    MakeKey(services + L"\\NewService", L"ImagePath", L"\"C:\\windows\\notepad.exe\" -service");
    MakeKey(services + L"\\NewService\\Parameters\\Deep", L"Setting", L"x");
    TNotification n;
    ASSERT_TRUE(NextNotification(n));
    EXPECT_EQ(n.GroupId, 1u);
    EXPECT_EQ(n.KeyPath, servicesKernel);
    EXPECT_EQ(n.SubKey, L"NewService");
    EXPECT_FALSE(n.HasValueName) << "a key change carries no value name";
    EXPECT_EQ(_wcsicmp(uSoftUtils::DevicePathToDosPath(n.ProgramPath).c_str(), L"C:\\windows\\notepad.exe"), 0)
        << std::string(n.ProgramPath.begin(), n.ProgramPath.end());
    EXPECT_EQ(n.Text5, L"\"C:\\windows\\notepad.exe\" -service");
    EXPECT_EQ(uRegFilterNotify::NoticeKeyText(n), servicesKernel + L"\\NewService");
    EXPECT_TRUE(KeyExists(services + L"\\NewService")) << "the change stands until it is answered";

    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny));
    EXPECT_FALSE(KeyExists(services + L"\\NewService")) << "deny removes the new subkey and what lies below it";
    EXPECT_TRUE(KeyExists(services + L"\\OldService\\Parameters")) << "a subkey that was there stays";
    EXPECT_FALSE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny)) << "answered once";
    EXPECT_FALSE(NextNotification(n, 1500)) << "the removal is not reported";
}

TEST_F(KestruneSubkeys, AllowKeepsTheSubkeyAndALaterDenyOfTheSameNameIsNotPossible) {
    LoadRulesAndRegister();
    MakeKey(services + L"\\Kept", L"ImagePath", L"C:\\windows\\notepad.exe");
    TNotification n;
    ASSERT_TRUE(NextNotification(n));
    EXPECT_EQ(n.SubKey, L"Kept");
    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow));
    EXPECT_TRUE(KeyExists(services + L"\\Kept"));
    // A value added to the kept key, and a new key inside an existing one, are no new subkeys of the watched key.
    MakeKey(services + L"\\Kept", L"Start", L"2");
    MakeKey(services + L"\\OldService\\Enum");
    EXPECT_FALSE(NextNotification(n, 1500));
    EXPECT_TRUE(KeyExists(services + L"\\Kept"));

    // Two subkeys at once: each asked about once, each answered on its own.
    MakeKey(services + L"\\First", L"ImagePath", L"C:\\windows\\notepad.exe");
    MakeKey(services + L"\\Second", L"ImagePath", L"C:\\windows\\regedit.exe");
    TNotification a, b;
    ASSERT_TRUE(NextNotification(a));
    ASSERT_TRUE(NextNotification(b));
    EXPECT_NE(a.SubKey, b.SubKey);
    TNotification& second = a.SubKey == L"Second" ? a : b;
    TNotification& first = a.SubKey == L"Second" ? b : a;
    ASSERT_TRUE(client->RegNotifyAnswer(second.IdA, second.IdB, ruleDeny));
    ASSERT_TRUE(client->RegNotifyAnswer(first.IdA, first.IdB, ruleAllow));
    EXPECT_TRUE(KeyExists(services + L"\\First"));
    EXPECT_FALSE(KeyExists(services + L"\\Second"));
    EXPECT_FALSE(NextNotification(n, 1000));
}

TEST_F(KestruneSubkeys, OwnProgramsValueOnlyGroupsAndGroupRulesAreNotAsked) {
    LoadRulesAndRegister();
    TNotification n;
    MakeKey(services + L"\\OurService", L"ImagePath", L"\"" + Bin() + L"CorvaneTray.exe\" -service");
    MakeKey(values + L"\\NewSubkey", L"Path", L"C:\\windows\\notepad.exe");
    EXPECT_FALSE(NextNotification(n, 2000)) << "our own program and a value-only group are not reported";
    EXPECT_TRUE(KeyExists(services + L"\\OurService"));
    EXPECT_TRUE(KeyExists(values + L"\\NewSubkey"));

    // The group always forbidden: the new subkey is removed without asking.
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleDeny));
    MakeKey(services + L"\\Forbidden", L"ImagePath", L"C:\\windows\\notepad.exe");
    for (int i = 0; i < 50 && KeyExists(services + L"\\Forbidden"); ++i) Sleep(100);
    EXPECT_FALSE(KeyExists(services + L"\\Forbidden"));
    EXPECT_FALSE(NextNotification(n, 500));
    EXPECT_TRUE(KeyExists(services + L"\\OurService")) << "a key there before is never removed";
    EXPECT_TRUE(KeyExists(services + L"\\OldService"));

    // Always allowed: kept without asking.
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleAllow));
    MakeKey(services + L"\\Allowed", L"ImagePath", L"C:\\windows\\notepad.exe");
    EXPECT_FALSE(NextNotification(n, 1500));
    EXPECT_TRUE(KeyExists(services + L"\\Allowed"));
}

TEST_F(KestruneSubkeys, DenyRemovesALinkBelowTheNewSubkeyNotWhatItPointsAt) {
    const std::wstring sid = UserSid();
    ASSERT_FALSE(sid.empty());
    MakeKey(root + L"\\Target", L"Keep", L"me");
    LoadRulesAndRegister();
    MakeKey(services + L"\\Linked", L"ImagePath", L"C:\\windows\\notepad.exe");
    HKEY link = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (services + L"\\Linked\\Hop").c_str(), 0, nullptr,
                              REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS, nullptr, &link, nullptr),
              ERROR_SUCCESS);
    const std::wstring target = L"\\REGISTRY\\USER\\" + sid + L"\\" + root + L"\\Target";
    ASSERT_EQ(RegSetValueExW(link, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(target.c_str()),
                             static_cast<DWORD>(target.size() * 2)),
              ERROR_SUCCESS);
    RegCloseKey(link);
    // The platform follows the link: the target's value is seen through it.
    wchar_t buf[16] = {};
    DWORD size = sizeof buf;
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, (services + L"\\Linked\\Hop").c_str(), L"Keep", RRF_RT_REG_SZ, nullptr,
                           buf, &size),
              ERROR_SUCCESS)
        << "registry links work here";

    TNotification n;
    ASSERT_TRUE(NextNotification(n));
    EXPECT_EQ(n.SubKey, L"Linked");
    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny));
    EXPECT_FALSE(KeyExists(services + L"\\Linked"));
    size = sizeof buf;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, (root + L"\\Target").c_str(), L"Keep", RRF_RT_REG_SZ, nullptr, buf,
                           &size),
              ERROR_SUCCESS)
        << "what the link points at is left alone";
    EXPECT_STREQ(buf, L"me");
}
