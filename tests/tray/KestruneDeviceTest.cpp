// The driver-manager library's registry-notification device, served in user mode, on the registry of
// the test prefix: the rules it keeps, a change of a watched Run key reported with its program and
// value, deny putting the previous state back, allow keeping it, and the changes it does not report.
#include <gtest/gtest.h>

#include "classlib/SysUtils.h"
#include "public/uRegNotify.h"
#include "public/uSoftUtils.h"
#include "tests/tray/KestruneFixture.h"
#include "tray/uRegFilterNotify.h"

using namespace uRegNotify;
using namespace kestrune_test;

namespace {

// Path below HKEY_CURRENT_USER, as the Win32 registry calls in the helpers take it.
constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The same key as a report spells it: kernel form, upper case, with no user SID after USER. The
// test compares KeyPath with it exactly, so a difference in case alone would fail.
constexpr const wchar_t* kRunKernel = L"\\REGISTRY\\USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN";

// Returns false and leaves data untouched when the value is missing, is not a string or does not
// fit the buffer. Tests that expect false take it to mean the value is gone.
bool ReadRun(const std::wstring& name, std::wstring& data) {
    wchar_t buf[1024] = {};
    // The size is in bytes: 2048 for the 1024 characters, terminator included.
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, kRun, name.c_str(), RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return false;
    data = buf;
    return true;
}
// A failed ASSERT here leaves only this helper; the calling test is marked failed but runs on.
void WriteRun(const std::wstring& name, const std::wstring& data) {
    // The stored size is in bytes and counts the terminator: the 22 characters of
    // C:\windows\notepad.exe give (22 + 1) * 2 = 46.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRun, name.c_str(), REG_SZ, data.c_str(),
                              static_cast<DWORD>((data.size() + 1) * 2)),
              ERROR_SUCCESS);
}
// The result is dropped because the value is often absent, as in SetUp and after a deny.
void DeleteRun(const std::wstring& name) { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, name.c_str()); }

class KestruneDevice : public KestruneClientTest {
protected:
    void SetUp() override {
        ASSERT_NE(GetFileAttributesW((Bin() + L"Kestrune.dll").c_str()), INVALID_FILE_ATTRIBUTES)
            << "the library is copied beside the tests";
        // Stored rules outlive a client, so they are cleared before one is opened; the tests that
        // expect empty lists at the start depend on it.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
        HKEY k = nullptr;
        // Creates the Run key if it is missing and otherwise just opens it, so the value writes
        // and the watch find a key.
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kRun, 0, nullptr, 0, KEY_READ, nullptr, &k, nullptr), ERROR_SUCCESS);
        RegCloseKey(k);
        // The process id keeps test processes that run at the same time off each other's value.
        name = L"CorvaneTest" + std::to_wstring(GetCurrentProcessId());
        DeleteRun(name);
        OpenClient(Bin());
    }
    void TearDown() override {
        // Unregisters first, so the cleanup of the watched value below is not a change the device
        // still has to handle.
        CloseClient();
        DeleteRun(name);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune");
    }
    void LoadRulesAndRegister() { LoadAndRegister(uRegFilterNotify::LoadRCDataStream(L"REGFILTERINI")); }

    std::wstring name;
};

}  // namespace

TEST_F(KestruneDevice, OtherDriverNumbersHaveNoDevice) {
    HMODULE lib = LoadLibraryExW((Bin() + L"Kestrune.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(lib, nullptr);
    using Fn = DWORD(WINAPI*)(DWORD);
    auto get = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, "GetDrvHandle")));
    ASSERT_NE(get, nullptr);
    // All bits set is INVALID_HANDLE_VALUE cut to a DWORD, so a plain zero would not pass.
    EXPECT_EQ(get(1), 0xFFFFFFFFu);
    EXPECT_EQ(get(2), 0xFFFFFFFFu);
    FreeLibrary(lib);
}

TEST_F(KestruneDevice, KeepsTheRuleSetTheGroupRulesAndTheProgramRules) {
    std::vector<TGroupEntry> groups;
    EXPECT_EQ(client->RegNotifyListGroups(groups), 0) << "no rule set stored yet";
    const auto rules = uRegFilterNotify::LoadRCDataStream(L"REGFILTERINI");
    // The data is genuine and only the stated length is short, so the refusal has to come from
    // checking sizes against that length.
    EXPECT_FALSE(client->RegNotifyLoadRuleSet(rules.data(), 100)) << "a cut rule set is refused";
    ASSERT_TRUE(client->RegNotifyLoadRuleSet(rules.data(), static_cast<DWORD>(rules.size())));
    ASSERT_EQ(client->RegNotifyListGroups(groups), 5);
    EXPECT_EQ(groups[0].Name, L"regnotifydefaultbrowser");
    EXPECT_EQ(groups[4].Name, L"regnotifyIEStartPageDesc");
    EXPECT_EQ(groups[4].GroupId, 5);
    // Rules are set by group id, which starts at 1, while the list is indexed from 0: id 2 shows
    // up in groups[1] and id 4 in groups[3].
    ASSERT_TRUE(client->RegNotifySetGroupRule(2, 1));
    ASSERT_TRUE(client->RegNotifySetGroupRule(4, 2));
    ASSERT_EQ(client->RegNotifyListGroups(groups), 5);
    EXPECT_EQ(groups[1].Mode, 1u);
    EXPECT_EQ(groups[3].Mode, 2u);
    // A group without a rule of its own reads as mode 0.
    EXPECT_EQ(groups[0].Mode, 0u);

    std::vector<TProgramRule> progs;
    EXPECT_EQ(client->RegNotifyListPrograms(progs), 0);
    ASSERT_TRUE(client->RegNotifyAddProgramRule(0, L"\\Device\\HarddiskVolume1\\a.exe", 1));
    ASSERT_TRUE(client->RegNotifyAddProgramRule(0, L"\\Device\\HarddiskVolume1\\b.exe", 2));
    // The checks by index need a.exe before b.exe, which is both the order of adding and the
    // alphabetical one.
    ASSERT_EQ(client->RegNotifyListPrograms(progs), 2);
    EXPECT_EQ(progs[0].DevicePath, L"\\Device\\HarddiskVolume1\\a.exe");
    EXPECT_EQ(progs[0].Mode, 1u);
    EXPECT_EQ(progs[1].Mode, 2u);
    ASSERT_TRUE(client->RegNotifyRemoveProgramRule(L"\\Device\\HarddiskVolume1\\a.exe"));
    ASSERT_EQ(client->RegNotifyListPrograms(progs), 1);
    EXPECT_EQ(progs[0].DevicePath, L"\\Device\\HarddiskVolume1\\b.exe");

    // A second client of the same user (the other program) sees the same rules.
    TRegNotify other(LibraryTransport(Bin()));
    EXPECT_EQ(other.RegNotifyListPrograms(progs), 1);
}

TEST_F(KestruneDevice, AnAddedRunValueIsReportedAndDenyRemovesIt) {
    // Registering before the write makes "no such value" the previous state, which is why deny
    // deletes the value instead of restoring older data.
    LoadRulesAndRegister();
    WriteRun(name, L"\"C:\\windows\\notepad.exe\" /autorun");
    TNotification n;
    ASSERT_TRUE(NextNotification(n));
    EXPECT_EQ(n.GroupId, 2u);
    EXPECT_EQ(n.KeyPath, kRunKernel);
    EXPECT_EQ(n.ValueName, name);
    // ProgramPath is a device path and names the program the value would start, without its quotes
    // and arguments, not the process that wrote the value. Case is ignored in the comparison.
    EXPECT_EQ(_wcsicmp(uSoftUtils::DevicePathToDosPath(n.ProgramPath).c_str(), L"C:\\windows\\notepad.exe"), 0)
        << n.ProgramPath;
    EXPECT_EQ(n.Text5, L"\"C:\\windows\\notepad.exe\" /autorun");
    std::wstring data;
    ASSERT_TRUE(ReadRun(name, data)) << "the change stands until it is answered";
    // IdA and IdB together identify the report; the second answer with the same pair below must
    // fail.
    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny));
    EXPECT_FALSE(ReadRun(name, data)) << "deny removes the added value";
    EXPECT_FALSE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny)) << "answered once";
    // Putting it back is not reported as a change.
    EXPECT_FALSE(NextNotification(n, 2500));
}

TEST_F(KestruneDevice, AChangedValueIsPutBackOnDenyAndKeptOnAllow) {
    // Written before the device watches, so notepad is the previous state that deny has to bring
    // back.
    WriteRun(name, L"C:\\windows\\notepad.exe");
    LoadRulesAndRegister();
    WriteRun(name, L"C:\\windows\\regedit.exe");
    TNotification n;
    ASSERT_TRUE(NextNotification(n));
    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny));
    std::wstring data;
    ASSERT_TRUE(ReadRun(name, data));
    EXPECT_EQ(data, L"C:\\windows\\notepad.exe");
    // The device's own put-back is a write to the watched key too, and it must not come back as a
    // new report.
    EXPECT_FALSE(NextNotification(n, 2000));

    WriteRun(name, L"C:\\windows\\write.exe");
    ASSERT_TRUE(NextNotification(n));
    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow));
    ASSERT_TRUE(ReadRun(name, data));
    EXPECT_EQ(data, L"C:\\windows\\write.exe");
}

TEST_F(KestruneDevice, OwnProgramsAllowedGroupsAndProgramRulesAreNotAsked) {
    LoadRulesAndRegister();
    TNotification n;
    // A value that starts one of our programs (in the library's folder).
    WriteRun(name, L"\"" + Bin() + L"CorvaneTray.exe\" -StartTray");
    EXPECT_FALSE(NextNotification(n, 2000));
    // Taking away a value that started one of our programs is not reported either.
    DeleteRun(name);
    EXPECT_FALSE(NextNotification(n, 2000));

    // A program that is always forbidden: put back without asking.
    const std::wstring regedit = uSoftUtils::DosPathToDevicePath(L"C:\\windows\\regedit.exe");
    // The rule is matched by device path, so an empty conversion would leave the rest of the test
    // without a meaningful rule.
    ASSERT_FALSE(regedit.empty());
    ASSERT_TRUE(client->RegNotifyAddProgramRule(0, regedit, ruleDeny));
    WriteRun(name, L"C:\\windows\\regedit.exe");
    std::wstring data;
    // No event announces a removal made by rule, so the value is polled for up to 50 * 100 ms,
    // five seconds.
    for (int i = 0; i < 50 && ReadRun(name, data); ++i) Sleep(100);
    EXPECT_FALSE(ReadRun(name, data));
    EXPECT_FALSE(NextNotification(n, 500));
}

TEST_F(KestruneDevice, MalformedRequestsAreRefusedAndChangeNothing) {
    auto u32 = [](std::vector<uint8_t>& b, DWORD v) {
        b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
    };
    std::vector<uint8_t> longPath;  // claims 400 bytes of path, carries 4
    u32(longPath, 400);
    u32(longPath, 0);
    u32(longPath, 1);
    longPath.insert(longPath.end(), {L'a', 0, 0, 0});
    std::vector<uint8_t> oddPath;
    // The length of 3 bytes splits a UTF-16 character. Six bytes of path follow, so the request is
    // refused for the odd length and not for missing data.
    u32(oddPath, 3);
    u32(oddPath, 0);
    u32(oddPath, 1);
    oddPath.insert(oddPath.end(), {L'a', 0, L'b', 0, 0, 0});
    std::vector<uint8_t> noEvent;
    u32(noEvent, 0);
    u32(noEvent, 0);
    // A rule set whose first group claims more bytes than there are.
    std::vector<uint8_t> badRules;
    // One group that claims 5000 bytes, in a set of 64: after the count and the size only 56
    // remain.
    u32(badRules, 1);
    u32(badRules, 5000);
    badRules.resize(64, 0);
    struct Case { const char* what; DWORD fn; std::vector<uint8_t> in; };
    const Case cases[] = {
        {"program rule longer than the request", fnAddProgramRule, longPath},
        {"program rule of odd length", fnAddProgramRule, oddPath},
        {"program rule without its header", fnAddProgramRule, {1, 0, 0}},
        {"group rule cut short", fnSetGroupRule, {2, 0, 1}},
        {"register without an event", fnRegister, noEvent},
        {"answer cut short", fnAnswer, {1, 0, 0, 0}},
        {"rule set with a group past its end", fnLoadRuleSet, badRules},
        {"unknown function", 2051, {}},
    };
    for (const auto& k : cases)
        EXPECT_FALSE(client->CallRegNotifyDriver(k.fn, k.in.empty() ? nullptr : k.in.data(),
                                                 static_cast<DWORD>(k.in.size()), nullptr, 0))
            << k.what;
    // Empty lists show that no refused request left part of its data behind; SetUp cleared the
    // store, so nothing older can show up here.
    std::vector<TProgramRule> progs;
    std::vector<TGroupEntry> groups;
    EXPECT_EQ(client->RegNotifyListPrograms(progs), 0);
    EXPECT_EQ(client->RegNotifyListGroups(groups), 0) << "no rule set was stored";
    // A group list asked for with too small a buffer fails instead of writing past it.
    const auto rules = uRegFilterNotify::LoadRCDataStream(L"REGFILTERINI");
    // A valid rule set is stored first, so the list has five groups to return and the failure
    // below comes from the buffer size.
    ASSERT_TRUE(client->RegNotifyLoadRuleSet(rules.data(), static_cast<DWORD>(rules.size())));
    // Far too small: the first group's name alone, 23 characters, takes 46 bytes in UTF-16.
    uint8_t small[16] = {};
    EXPECT_FALSE(client->CallRegNotifyDriver(fnListGroups, nullptr, 0, small, sizeof small));
}
