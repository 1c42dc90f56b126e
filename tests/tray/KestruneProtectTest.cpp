// What the registry-notification device removes, and on whose word, on the registry of the test prefix.
// The library is copied into a program folder of the test's own with a config.ini beside it, so its
// data folder (where the backups go) is that folder. A small rule set watches keys below a test key
// of the current user: one group watches the values of "Run", one the new subkeys of "Services".
// - every removal and every put-back is exported first (a registry file of the system's format in
//   the backup folder), logged, and can be put back from the log; what a rule allows is logged too;
// - "deny" puts the old value back only while the value holds what was reported, and a second change
//   of a value whose report waits updates that report;
// - programs that host others get no program rule;
// - the rules are read only from the administrators' store, never from the user's key;
// - "our own program" means a path inside the library's folder, compared as a canonical path.
// Where the device has to have looked at a change before the test goes on, the test makes a second
// change after it in the same key and waits for that one: the device reads the whole key at once.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <cwctype>
#include <functional>

#include "classlib/SysUtils.h"
#include "public/uRegNotify.h"
#include "public/uSoftUtils.h"
#include "tests/support/Junction.h"
#include "tests/support/TestSupport.h"
#include "tests/tray/KestruneFixture.h"

using namespace uRegNotify;
using namespace kestrune_test;

namespace {

bool WaitFor(const std::function<bool()>& done, DWORD ms = 8000) {
    const DWORD end = GetTickCount() + ms;
    while (!done()) {
        if (static_cast<LONG>(GetTickCount() - end) > 0) return false;
        Sleep(50);
    }
    return true;
}

struct TRaw {
    bool Present = false;
    DWORD Type = 0;
    std::vector<uint8_t> Data;
};

class KestruneProtect : public KestruneClientTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(classlib::FileExists(Bin() + L"Kestrune.dll"));
        prog = dir.Path() + L"\\Prog\\";
        ASSERT_TRUE(CreateDirectoryW(prog.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW((Bin() + L"Kestrune.dll").c_str(), (prog + L"Kestrune.dll").c_str(), FALSE));
        dir.WriteBytes(L"Prog\\config.ini", "[General]\r\n");
        ClearStores();
        run = key.Sub(L"Run");
        services = key.Sub(L"Services");
        key.CreateKey(L"Run");
        key.CreateKey(L"Services");
        runFull = L"HKEY_CURRENT_USER\\" + run;
        servicesFull = L"HKEY_CURRENT_USER\\" + services;
        OpenClient(prog);
    }
    void TearDown() override {
        CloseClient();
        ClearStores();
    }
    static void ClearStores() {
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kestrune");
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS) {
            RegDeleteTreeW(k, L"Kestrune");
            RegCloseKey(k);
        }
    }
    void Register() {
        LoadAndRegister(RuleSet({GroupBody(L"testvalues", 0x40, {L"\\REGISTRY\\USER\\" + Upper(run)}),
                                 GroupBody(L"testkeys", 0x10, {L"\\REGISTRY\\USER\\" + Upper(services)})}));
    }
    bool Next(TNotification& n, DWORD ms = 8000) { return NextNotification(n, ms); }
    // Every notification up to the one of the value `until`, which is answered with allow.
    std::vector<TNotification> NotesUntil(const std::wstring& until) {
        std::vector<TNotification> got;
        TNotification n;
        while (Next(n)) {
            if (n.ValueName == until) {
                client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow);
                return got;
            }
            got.push_back(n);
        }
        ADD_FAILURE() << "no notification for " << classlib::WideToUtf8(until);
        return got;
    }
    void SetRun(const std::wstring& name, const std::wstring& data, DWORD type = REG_SZ) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, run.c_str(), name.c_str(), type, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }
    TRaw GetRun(const std::wstring& name) const {
        TRaw v;
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, run.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return v;
        DWORD size = 0;
        if (RegQueryValueExW(k, name.c_str(), nullptr, &v.Type, nullptr, &size) == ERROR_SUCCESS) {
            v.Data.resize(size);
            v.Present = RegQueryValueExW(k, name.c_str(), nullptr, &v.Type, v.Data.data(), &size) == ERROR_SUCCESS;
        }
        RegCloseKey(k);
        return v;
    }
    std::wstring RunText(const std::wstring& name) const {
        const TRaw v = GetRun(name);
        if (!v.Present) return L"(absent)";
        return std::wstring(reinterpret_cast<const wchar_t*>(v.Data.data()), wcsnlen(reinterpret_cast<const wchar_t*>(v.Data.data()), v.Data.size() / 2));
    }
    bool Logged(const std::wstring& name, TLogEntry& out) {
        std::vector<TLogEntry> log;
        client->RegNotifyListLog(log);
        for (const auto& e : log)
            if (e.Name == name) {
                out = e;
                return true;
            }
        return false;
    }
    std::vector<std::wstring> Backups() const {
        std::vector<std::wstring> files;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW((prog + L"RegProtect\\*.reg").c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return files;
        do files.push_back(prog + L"RegProtect\\" + fd.cFileName);
        while (FindNextFileW(h, &fd));
        FindClose(h);
        return files;
    }
    static std::wstring FileText(const std::wstring& path) {
        const std::string b = testsupport::ReadBytes(path);
        if (b.size() < 2 || static_cast<unsigned char>(b[0]) != 0xFF || static_cast<unsigned char>(b[1]) != 0xFE)
            return L"(no UTF-16LE byte-order mark)";
        std::wstring t((b.size() - 2) / 2, L'\0');
        std::memcpy(t.data(), b.data() + 2, t.size() * 2);
        return t;
    }
    std::wstring Device(const std::wstring& dos) const { return uSoftUtils::DosPathToDevicePath(dos); }
    // "Changed" held notepad before the watch began; regedit's change of it is answered "forbid".
    void ForbidAChange() {
        SetRun(L"Changed", L"C:\\windows\\notepad.exe");
        Register();
        SetRun(L"Changed", L"C:\\windows\\regedit.exe /new");
        TNotification n;
        ASSERT_TRUE(Next(n));
        ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny));
    }

    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    std::wstring prog, run, services, runFull, servicesFull;
};

}  // namespace

TEST_F(KestruneProtect, StoredRulesExportAndLogWhatTheyRemoveAndTheLogPutsItBack) {
    Register();
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleDeny));
    ASSERT_TRUE(client->RegNotifySetGroupRule(2, ruleDeny));
    // An expandable string with quotes, a backslash at its end and a trailing blank.
    const std::wstring tool = L"\"%SystemRoot%\\notepad.exe\" /x \"a\\\" ";
    SetRun(L"Tool [x64]", tool, REG_EXPAND_SZ);
    const TRaw written = GetRun(L"Tool [x64]");
    ASSERT_TRUE(written.Present);
    ASSERT_TRUE(WaitFor([&] { return !GetRun(L"Tool [x64]").Present; })) << "the location rule removes the value";
    key.SetString(L"Services\\NewSvc", L"ImagePath", L"C:\\windows\\notepad.exe");
    key.SetString(L"Services\\NewSvc\\Parameters", L"Deep", L"kept\r\nwith a line break");
    ASSERT_TRUE(WaitFor([&] { return !key.KeyExists(L"Services\\NewSvc"); })) << "and the new subkey";

    TLogEntry value, sub;
    ASSERT_TRUE(Logged(L"Tool [x64]", value)) << "the removal is in the log";
    EXPECT_EQ(value.Action, L"LocationRule");
    EXPECT_EQ(value.State, logDone);
    EXPECT_TRUE(value.HasBackup);
    EXPECT_FALSE(value.IsKey);
    EXPECT_EQ(_wcsicmp(value.Key.c_str(), runFull.c_str()), 0) << classlib::WideToUtf8(value.Key);
    EXPECT_EQ(_wcsicmp(value.Program.c_str(), L"C:\\windows\\notepad.exe"), 0) << classlib::WideToUtf8(value.Program);
    ASSERT_TRUE(Logged(L"NewSvc", sub));
    EXPECT_TRUE(sub.IsKey);
    EXPECT_EQ(_wcsicmp(sub.Key.c_str(), servicesFull.c_str()), 0) << classlib::WideToUtf8(sub.Key);
    EXPECT_EQ(sub.State, logDone);
    EXPECT_TRUE(sub.HasBackup);

    // Two backups in the data folder, in the system's export format.
    const auto files = Backups();
    ASSERT_EQ(files.size(), 2u);
    bool sawValue = false, sawKey = false;
    for (const auto& f : files) {
        EXPECT_EQ(FileText(f).rfind(L"Windows Registry Editor Version 5.00\r\n", 0), 0u) << classlib::WideToUtf8(f);
        const std::wstring t = classlib::LowerCase(FileText(f));
        sawValue = sawValue || (t.find(classlib::LowerCase(L"[" + runFull + L"]")) != std::wstring::npos &&
                                t.find(L"\"tool [x64]\"=hex(2):") != std::wstring::npos);
        sawKey = sawKey || (t.find(classlib::LowerCase(L"[" + servicesFull + L"\\NewSvc\\Parameters]")) != std::wstring::npos);
    }
    EXPECT_TRUE(sawValue && sawKey);

    // Put back from the log: exactly as it was, and not removed again by the rule.
    ASSERT_TRUE(client->RegNotifyRestoreLog(value.Id));
    ASSERT_TRUE(client->RegNotifyRestoreLog(sub.Id));
    const TRaw back = GetRun(L"Tool [x64]");
    ASSERT_TRUE(back.Present);
    EXPECT_EQ(back.Type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(back.Data, written.Data) << "byte for byte";
    wchar_t deep[64] = {};
    DWORD size = sizeof deep;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.Sub(L"Services\\NewSvc\\Parameters").c_str(), L"Deep", RRF_RT_REG_SZ,
                           nullptr, deep, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(deep, L"kept\r\nwith a line break");
    SetRun(L"Later", L"C:\\windows\\regedit.exe");
    key.SetString(L"Services\\LaterSvc", L"ImagePath", L"C:\\windows\\regedit.exe");
    ASSERT_TRUE(WaitFor([&] { return !GetRun(L"Later").Present && !key.KeyExists(L"Services\\LaterSvc"); }));
    EXPECT_TRUE(GetRun(L"Tool [x64]").Present) << "a restored value is accepted once";
    EXPECT_TRUE(key.KeyExists(L"Services\\NewSvc")) << "a restored key is accepted once";
    ASSERT_TRUE(Logged(L"Tool [x64]", value));
    EXPECT_EQ(value.State, logRestored);
    EXPECT_FALSE(client->RegNotifyRestoreLog(value.Id)) << "put back once";

    // A backup that was changed since it was written is not imported.
    TLogEntry later;
    ASSERT_TRUE(Logged(L"Later", later));
    ASSERT_TRUE(later.HasBackup);
    for (const auto& f : Backups()) {
        std::wstring t = FileText(f);
        if (t.find(L"\"Later\"=") == std::wstring::npos) continue;
        t.replace(t.find(L"regedit"), 7, L"evilexe");
        std::string bytes("\xFF\xFE", 2);
        bytes.append(reinterpret_cast<const char*>(t.data()), t.size() * 2);
        HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD w = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &w, nullptr);
        CloseHandle(h);
    }
    EXPECT_FALSE(client->RegNotifyRestoreLog(later.Id));
    EXPECT_FALSE(GetRun(L"Later").Present);
}

TEST_F(KestruneProtect, ProgramRulesAndAllowingRulesAreLoggedToo) {
    Register();
    ASSERT_TRUE(client->RegNotifyAddProgramRule(0, Device(L"C:\\windows\\regedit.exe"), ruleDeny));
    ASSERT_TRUE(client->RegNotifySetGroupRule(2, ruleAllow));
    SetRun(L"ByProgram", L"C:\\windows\\regedit.exe");
    key.SetString(L"Services\\Allowed", L"ImagePath", L"C:\\windows\\notepad.exe");
    ASSERT_TRUE(WaitFor([&] { return !GetRun(L"ByProgram").Present; }));
    TLogEntry e;
    ASSERT_TRUE(WaitFor([&] { return Logged(L"Allowed", e); }));
    EXPECT_EQ(e.State, logKept);
    EXPECT_EQ(e.Action, L"LocationRule");
    EXPECT_FALSE(e.HasBackup);
    EXPECT_TRUE(key.KeyExists(L"Services\\Allowed"));
    ASSERT_TRUE(Logged(L"ByProgram", e));
    EXPECT_EQ(e.Action, L"ProgramRule");
    EXPECT_EQ(e.State, logDone);
    EXPECT_TRUE(e.HasBackup);
}

TEST_F(KestruneProtect, ADenyAnswerIsExportedAndLoggedBeforeTheOldValueGoesBack) {
    ForbidAChange();
    EXPECT_EQ(RunText(L"Changed"), L"C:\\windows\\notepad.exe");
    TLogEntry e;
    ASSERT_TRUE(Logged(L"Changed", e));
    EXPECT_EQ(e.Action, L"Forbid");
    EXPECT_EQ(e.State, logDone);
    const auto files = Backups();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(FileText(files[0]).find(L"\"Changed\"=\"C:\\\\windows\\\\regedit.exe /new\""), std::wstring::npos)
        << "the overwritten value is what was saved";
    // The user takes the change after all.
    ASSERT_TRUE(client->RegNotifyRestoreLog(e.Id));
    EXPECT_EQ(RunText(L"Changed"), L"C:\\windows\\regedit.exe /new");
}

// Between a report and its answer any process of the user may swap its own watched keys for registry
// links into the machine's keys, where a value of the same name is missing and a subkey of the same
// name lies: "deny" then neither writes the old value into the machine's key nor removes the
// machine's subkey.
TEST_F(KestruneProtect, ADenyWritesAndRemovesNothingThroughAWatchedKeySwappedForALink) {
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    machine.CreateKey(L"Run");
    machine.SetString(L"Services\\Victim", L"ImagePath", L"C:\\windows\\system32\\machine.exe");
    SetRun(L"Gone", L"C:\\windows\\notepad.exe");
    Register();
    ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, run.c_str(), L"Gone"), ERROR_SUCCESS);
    key.SetString(L"Services\\Victim", L"ImagePath", L"C:\\windows\\regedit.exe");
    TNotification removed, made;
    for (TNotification n; (removed.IdA == 0 || made.IdA == 0) && Next(n);) {
        if (n.ValueName == L"Gone") removed = n;
        if (n.SubKey == L"Victim") made = n;
    }
    ASSERT_NE(removed.IdA, 0u) << "the removed value is reported";
    ASSERT_NE(made.IdA, 0u) << "the new subkey is reported";

    struct TLinks {
        const testsupport::TestRegKey& reg;
        ~TLinks() {
            reg.RemoveLink(L"Run");
            reg.RemoveLink(L"Services");
        }
    } links{key};
    for (const wchar_t* name : {L"Run", L"Services"}) {
        ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key.Sub(name).c_str()), ERROR_SUCCESS);
        ASSERT_FALSE(key.KeyExists(name));
        ASSERT_TRUE(key.CreateLinkTo(name, machine.RegistryName(name)));
    }
    ASSERT_TRUE(key.KeyExists(L"Services\\Victim")) << "the precondition: the link leads to the machine's key";

    client->RegNotifyAnswer(removed.IdA, removed.IdB, ruleDeny);
    client->RegNotifyAnswer(made.IdA, made.IdB, ruleDeny);
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, machine.Sub(L"Run").c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k),
              ERROR_SUCCESS);
    EXPECT_NE(RegQueryValueExW(k, L"Gone", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS)
        << "nothing written into the machine's key";
    RegCloseKey(k);
    EXPECT_TRUE(machine.KeyExists(L"Services\\Victim")) << "the machine's subkey stays";
    TLogEntry e;
    ASSERT_TRUE(Logged(L"Gone", e));
    EXPECT_EQ(e.State, logFailed);
}

TEST_F(KestruneProtect, ASecondChangeOfAWaitingValueUpdatesItsReport) {
    SetRun(L"Twice", L"C:\\windows\\original.exe");
    Register();
    SetRun(L"Twice", L"C:\\windows\\notepad.exe /a");
    TNotification first;
    ASSERT_TRUE(Next(first));
    ASSERT_EQ(first.ValueName, L"Twice");
    SetRun(L"Twice", L"C:\\windows\\regedit.exe /b");
    SetRun(L"~Mark", L"C:\\windows\\write.exe");
    const auto more = NotesUntil(L"~Mark");
    EXPECT_TRUE(more.empty()) << "no second report for the same waiting value";
    // Both changes forbidden, in order.
    ASSERT_TRUE(client->RegNotifyAnswer(first.IdA, first.IdB, ruleDeny));
    for (const auto& n : more) client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny);
    EXPECT_EQ(RunText(L"Twice"), L"C:\\windows\\original.exe") << "the value from before both changes";
}

TEST_F(KestruneProtect, ADenyLeavesAValueThatChangedSinceItsReport) {
    Register();
    SetRun(L"Moved", L"C:\\windows\\notepad.exe");
    TNotification n;
    ASSERT_TRUE(Next(n));
    // Our own program takes the value over (not reported), then a mark shows the device has looked.
    const std::wstring ours = L"\"" + prog + L"CorvaneTray.exe\" -StartTray";
    SetRun(L"Moved", ours);
    SetRun(L"~Mark", L"C:\\windows\\write.exe");
    EXPECT_TRUE(NotesUntil(L"~Mark").empty());
    ASSERT_TRUE(client->RegNotifyAnswer(n.IdA, n.IdB, ruleDeny));
    EXPECT_EQ(RunText(L"Moved"), ours) << "the value no longer holds what was reported: left alone";
    TLogEntry e;
    ASSERT_TRUE(Logged(L"Moved", e));
    EXPECT_EQ(e.State, logSkipped);
    EXPECT_TRUE(Backups().empty());
}

TEST_F(KestruneProtect, ProgramsThatHostOthersGetNoProgramRule) {
    const wchar_t* hosts[] = {L"svchost.exe", L"rundll32.exe", L"dllhost.exe", L"regsvr32.exe", L"cmd.exe",
                              L"powershell.exe", L"wscript.exe", L"cscript.exe", L"mshta.exe", L"pwsh.exe",
                              L"msiexec.exe", L"conhost.exe", L"WindowsPowerShell\\v1.0\\POWERS~1.EXE"};
    for (const wchar_t* h : hosts) {
        const std::wstring path = Device(std::wstring(L"C:\\windows\\system32\\") + h);
        ASSERT_FALSE(path.empty());
        EXPECT_FALSE(client->RegNotifyAddProgramRule(0, path, ruleDeny)) << classlib::WideToUtf8(h);
        EXPECT_FALSE(client->RegNotifyAddProgramRule(0, Upper(path), ruleAllow)) << classlib::WideToUtf8(h);
    }
    std::vector<TProgramRule> rules;
    EXPECT_EQ(client->RegNotifyListPrograms(rules), 0);
    ASSERT_TRUE(client->RegNotifyAddProgramRule(0, Device(L"C:\\windows\\notepad.exe"), ruleAllow)) << "others may";

    // A host rule stored before is not acted on: the change is asked about.
    const std::wstring svchost = Device(L"C:\\windows\\system32\\svchost.exe");
    const DWORD deny = ruleDeny;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\RegNotify\\Programs", svchost.c_str(), REG_DWORD,
                              &deny, sizeof deny),
              ERROR_SUCCESS);
    Register();
    SetRun(L"Hosted", L"C:\\windows\\system32\\svchost.exe -k netsvcs");
    TNotification n;
    ASSERT_TRUE(Next(n));
    EXPECT_EQ(n.ValueName, L"Hosted");
    EXPECT_TRUE(GetRun(L"Hosted").Present);
}

TEST_F(KestruneProtect, RulesAreReadOnlyFromTheAdministratorsStore) {
    // Rules planted where any process of the user can write them.
    const DWORD deny = ruleDeny;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Kestrune\\RegNotify\\Groups", L"1", REG_DWORD, &deny,
                              sizeof deny),
              ERROR_SUCCESS);
    const std::wstring notepad = Device(L"C:\\windows\\notepad.exe");
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Kestrune\\RegNotify\\Programs", notepad.c_str(), REG_DWORD,
                              &deny, sizeof deny),
              ERROR_SUCCESS);
    Register();
    std::vector<TGroupEntry> groups;
    ASSERT_EQ(client->RegNotifyListGroups(groups), 2);
    EXPECT_EQ(groups[0].Mode, 0u) << "the user's key holds no rule";
    std::vector<TProgramRule> programs;
    EXPECT_EQ(client->RegNotifyListPrograms(programs), 0);
    SetRun(L"Planted", L"C:\\windows\\notepad.exe");
    TNotification n;
    ASSERT_TRUE(Next(n)) << "asked about, not removed by a planted rule";
    EXPECT_TRUE(GetRun(L"Planted").Present);
    client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow);

    // Rules made through the device go to the store under HKLM.
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleAllow));
    DWORD v = 0, size = sizeof v;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\RegNotify\\Groups", L"1",
                           RRF_RT_REG_DWORD, nullptr, &v, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    // The store's access list lets only administrators and the system change it, where the platform
    // keeps access lists on keys.
    HKEY store = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Kestrune\\RegNotify", 0, READ_CONTROL | KEY_WOW64_64KEY,
                            &store),
              ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    const DWORD got = GetSecurityInfo(store, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &sd);
    RegCloseKey(store);
    ASSERT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS));
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                     &text, nullptr));
    const std::wstring sddl = text;
    LocalFree(text);
    LocalFree(sd);
    if (sddl.find(L"D:P") == std::wstring::npos) {
        std::printf("note: the platform keeps no access list on registry keys (%ls)\n", sddl.c_str());
        return;
    }
    EXPECT_NE(sddl.find(L";;;BA)"), std::wstring::npos) << classlib::WideToUtf8(sddl);
    const std::wstring usersRead = L"(A;OICI;KR;;;BU)";
    const size_t users = sddl.find(L";;;BU)");
    ASSERT_NE(users, std::wstring::npos) << classlib::WideToUtf8(sddl);
    EXPECT_EQ(sddl.compare(users + 6 - usersRead.size(), usersRead.size(), usersRead), 0)
        << "users may only read: " << classlib::WideToUtf8(sddl);
    EXPECT_EQ(sddl.find(L";;;BU)", users + 1), std::wstring::npos) << classlib::WideToUtf8(sddl);
    EXPECT_EQ(sddl.find(L";;;WD)"), std::wstring::npos) << classlib::WideToUtf8(sddl);
}

TEST_F(KestruneProtect, OnlyPathsInsideTheLibraryFolderCountAsOurOwn) {
    Register();
    struct Case { const wchar_t* name; std::wstring data; bool reported; };
    const Case cases[] = {
        {L"Climbs", L"\"" + prog + L"..\\..\\Users\\Public\\x.exe\" /run", true},
        {L"Dots", prog + L"Sub\\..\\..\\Other\\y.exe", true},
        {L"Sibling", L"\"" + prog.substr(0, prog.size() - 1) + L"Evil\\z.exe\"", true},
        {L"Inside", L"\"" + prog + L"Sub\\..\\CorvaneTray.exe\" -StartTray", false},
        // Unquoted: the system starts the whole path with its ".." resolved, not what ends in our ".exe".
        {L"UnquotedClimb", prog + L"CorvaneTray.exe\\..\\..\\Users\\Public\\x.exe", true},
        {L"UnquotedInside", prog + L"CorvaneTray.exe -StartTray", false},
    };
    for (const auto& k : cases) {
        SetRun(k.name, k.data);
        SetRun(L"~Mark", std::wstring(L"C:\\windows\\write.exe /") + k.name);
        const auto notes = NotesUntil(L"~Mark");
        EXPECT_EQ(notes.size(), k.reported ? 1u : 0u) << classlib::WideToUtf8(k.data);
        for (const auto& n : notes) {
            EXPECT_EQ(n.ValueName, k.name);
            client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow);
        }
    }
}

// A value's variables are expanded with the system's environment, not the process's own: any process
// of the user sets its own variables (HKEY_CURRENT_USER\\Environment reaches the tray's start), and a
// variable of its choice must not make a program elsewhere look like ours. Such a value is reported.
TEST_F(KestruneProtect, OnlyTheSystemsVariablesMakeAValueOurOwn) {
    const std::wstring folder = prog.substr(0, prog.size() - 1);
    const wchar_t* env = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, env, L"CORVANE_MACHINE_OWN", REG_SZ, folder.c_str(),
                              static_cast<DWORD>((folder.size() + 1) * 2)),
              ERROR_SUCCESS);
    ASSERT_TRUE(SetEnvironmentVariableW(L"CORVANE_USER_OWN", folder.c_str()));
    struct Case { const wchar_t* name; std::wstring data; bool reported; };
    const Case cases[] = {
        {L"UserVariable", L"\"%CORVANE_USER_OWN%\\CorvaneTray.exe\" -StartTray", true},
        {L"UserVariableBare", L"%CORVANE_USER_OWN%\\CorvaneTray.exe", true},
        {L"MachineVariable", L"\"%CORVANE_MACHINE_OWN%\\CorvaneTray.exe\" -StartTray", false},
    };
    Register();
    for (const auto& k : cases) {
        SetRun(k.name, k.data);
        SetRun(L"~Mark", std::wstring(L"C:\\windows\\write.exe /") + k.name);
        const auto notes = NotesUntil(L"~Mark");
        EXPECT_EQ(notes.size(), k.reported ? 1u : 0u) << classlib::WideToUtf8(k.data);
        for (const auto& n : notes) {
            EXPECT_EQ(n.ValueName, k.name);
            client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow);
        }
    }
    SetEnvironmentVariableW(L"CORVANE_USER_OWN", nullptr);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, env, L"CORVANE_MACHINE_OWN");
}

// A put-back writes its mark (what it puts back, then when) before it imports. A look of the device
// that meets the mark half written must leave it to its writer: taking it made the put-back fail.
TEST_F(KestruneProtect, AHalfWrittenPutBackMarkIsLeftToItsWriter) {
    Register();
    const std::wstring mark = L"Software\\Kestrune\\RegNotify\\Restored\\0000999999";
    HKEY m = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, mark.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &m, nullptr),
              ERROR_SUCCESS);
    const std::wstring name = L"Elsewhere";
    ASSERT_EQ(RegSetValueExW(m, L"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>((name.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(m);
    // The device looks at a change of the watched key, which takes the marks that match or lapsed.
    SetRun(L"Looked", L"C:\\windows\\write.exe /looked");
    EXPECT_EQ(NotesUntil(L"Looked").size(), 0u);
    HKEY still = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, mark.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &still), ERROR_SUCCESS)
        << "the mark without its time was taken";
    if (still) RegCloseKey(still);
}

namespace {

constexpr const wchar_t* kStore = L"Software\\Kestrune\\RegNotify";

std::wstring EntryKey(DWORD id) {
    wchar_t name[16];
    swprintf(name, 16, L"%010lu", static_cast<unsigned long>(id));
    return std::wstring(kStore) + L"\\Log\\" + name;
}

void SetStoreText(const std::wstring& sub, const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, sub.c_str(), name, REG_SZ, text.c_str(),
                              static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
}

// The owner of a key as its security names it: "BA", "BU", ... (empty when it cannot be read).
std::wstring OwnerOf(const std::wstring& sub) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, READ_CONTROL | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return L"";
    PSECURITY_DESCRIPTOR sd = nullptr;
    PSID owner = nullptr;
    std::wstring out;
    if (GetSecurityInfo(k, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) ==
        ERROR_SUCCESS) {
        wchar_t* text = nullptr;
        if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION, &text,
                                                                 nullptr)) {
            out = text;
            LocalFree(text);
        }
        LocalFree(sd);
    }
    RegCloseKey(k);
    return out.rfind(L"O:", 0) == 0 ? out.substr(2) : out;
}

// Gives a key of the store another owner (and access list) as SDDL; true when it took.
bool SetSecurity(const std::wstring& sub, const wchar_t* sddl) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, WRITE_OWNER | WRITE_DAC | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr);
    if (ok) {
        ok = RegSetKeySecurity(k, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        LocalFree(sd);
    }
    RegCloseKey(k);
    return ok;
}

}  // namespace

TEST_F(KestruneProtect, OnlyARemovalThatWasCarriedOutCanBePutBack) {
    ForbidAChange();
    TLogEntry e;
    ASSERT_TRUE(Logged(L"Changed", e));
    ASSERT_EQ(e.State, logDone);
    ASSERT_TRUE(e.HasBackup);
    // The same entry had the change failed: its backup holds what is still there, nothing to put back.
    SetStoreText(EntryKey(e.Id), L"State", L"failed");
    ASSERT_TRUE(Logged(L"Changed", e));
    EXPECT_EQ(e.State, logFailed);
    EXPECT_FALSE(e.HasBackup) << "no put-back offered";
    EXPECT_FALSE(client->RegNotifyRestoreLog(e.Id));
    EXPECT_EQ(RunText(L"Changed"), L"C:\\windows\\notepad.exe");
}

TEST_F(KestruneProtect, EntriesThatCanPutBackOutliveTheLogLimitAndTheLogIsReadInPages) {
    Register();
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleDeny));
    SetRun(L"Removed", L"C:\\windows\\notepad.exe");
    ASSERT_TRUE(WaitFor([&] { return !GetRun(L"Removed").Present; }));
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleAllow));
    SetRun(L"Allowed", L"C:\\windows\\notepad.exe");
    TLogEntry removed, allowed;
    ASSERT_TRUE(WaitFor([&] { return Logged(L"Allowed", allowed); }));
    ASSERT_TRUE(Logged(L"Removed", removed));
    ASSERT_EQ(allowed.Id, removed.Id + 1);
    // A thousand entries later (the next id says so), both fall out of the newest thousand in turn.
    const DWORD next = removed.Id + 1000;
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kStore) + L"\\Log").c_str(), L"NextId", REG_DWORD, &next,
                              sizeof next),
              ERROR_SUCCESS);
    SetRun(L"Later1", L"C:\\windows\\notepad.exe");
    SetRun(L"Later2", L"C:\\windows\\regedit.exe");
    TLogEntry later;
    ASSERT_TRUE(WaitFor([&] { return Logged(L"Later1", later) && Logged(L"Later2", later); }));
    std::vector<TLogEntry> log;
    ASSERT_EQ(client->RegNotifyListLog(log, 0, 10), 3);
    EXPECT_EQ(log[2].Id, removed.Id) << "the removal with its backup stays until the user removes it";
    EXPECT_FALSE(Logged(L"Allowed", allowed)) << "an entry that cannot put anything back goes";
    // Page by page, newest first.
    ASSERT_EQ(client->RegNotifyListLog(log, 1, 1), 1);
    EXPECT_EQ(log[0].Id, next);
    ASSERT_EQ(client->RegNotifyListLog(log, 2, 5), 1);
    EXPECT_EQ(log[0].Id, removed.Id);
    EXPECT_EQ(client->RegNotifyListLog(log, 3, 5), 0);
    // Until the user removes it.
    EXPECT_TRUE(client->RegNotifyRemoveLogEntry(removed.Id));
    EXPECT_FALSE(Logged(L"Removed", removed));
    EXPECT_FALSE(client->RegNotifyRemoveLogEntry(removed.Id));
}

TEST_F(KestruneProtect, TheSwitchLivesInTheStoreBesideTheRules) {
    bool on = true;
    ASSERT_TRUE(client->RegNotifyGetProtection(on)) << "no store yet: off";
    EXPECT_FALSE(on);
    // Planted where any process of the user can write.
    const DWORD one = 1;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kStore, L"Protection", REG_DWORD, &one, sizeof one), ERROR_SUCCESS);
    ASSERT_TRUE(client->RegNotifyGetProtection(on));
    EXPECT_FALSE(on);
    ASSERT_TRUE(client->RegNotifySetProtection(true));
    ASSERT_TRUE(client->RegNotifyGetProtection(on));
    EXPECT_TRUE(on);
    DWORD v = 0, size = sizeof v;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, kStore, L"Protection", RRF_RT_REG_DWORD, nullptr, &v, &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(client->RegNotifySetProtection(false));
    ASSERT_TRUE(client->RegNotifyGetProtection(on));
    EXPECT_FALSE(on);
}

TEST_F(KestruneProtect, AStoreKeyWithAnotherOwnerIsNotUsed) {
    Register();
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleDeny));
    ASSERT_TRUE(client->RegNotifySetProtection(true));
    EXPECT_EQ(OwnerOf(kStore), L"BA") << "the store is made with the administrators as its owner";
    struct Case {
        std::wstring key;
        const wchar_t* sddl;
    };
    const Case cases[] = {
        {kStore, L"O:BUD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)"},                    // another owner
        {std::wstring(kStore) + L"\\Groups", L"O:BAD:P(A;OICI;KA;;;BA)(A;OICI;KA;;;BU)"},        // users may change it
    };
    const std::wstring trusted = L"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)";
    for (const auto& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.key));
        ASSERT_TRUE(SetSecurity(c.key, c.sddl));
        // The platform keeps what was set (owner read back through the key).
        if (std::wstring(c.sddl).rfind(L"O:BU", 0) == 0) {
            ASSERT_EQ(OwnerOf(c.key), L"BU");
        }
        const std::wstring planted = L"Planted" + std::to_wstring(&c - cases);
        SetRun(planted, L"C:\\windows\\notepad.exe");
        TNotification n;
        ASSERT_TRUE(Next(n)) << "asked about: the rule of a store that fails its check is not acted on";
        EXPECT_EQ(n.ValueName, planted);
        EXPECT_TRUE(GetRun(planted).Present);
        client->RegNotifyAnswer(n.IdA, n.IdB, ruleAllow);
        EXPECT_FALSE(client->RegNotifySetGroupRule(1, ruleAllow)) << "nor written";
        std::vector<TGroupEntry> groups;
        client->RegNotifyListGroups(groups);
        for (const auto& g : groups) EXPECT_EQ(g.Mode, 0u);
        if (c.key == kStore) {
            bool on = false;
            EXPECT_FALSE(client->RegNotifyGetProtection(on)) << "the switch is not read from it: the program says so";
        }
        ASSERT_TRUE(SetSecurity(c.key, trusted.c_str()));
    }
    // Trusted again, the stored rule is acted on.
    SetRun(L"Removed", L"C:\\windows\\notepad.exe");
    EXPECT_TRUE(WaitFor([&] { return !GetRun(L"Removed").Present; }));
}

TEST_F(KestruneProtect, AJunctionPlacedAsTheBackupFolderGetsNoBackupAndNothingIsRemoved) {
    const std::wstring elsewhere = dir.Path() + L"\\Elsewhere";
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    if (!testsupport::MakeJunction(prog + L"RegProtect", elsewhere))
        GTEST_SKIP() << "the platform makes no junction here; the folder check is shown with link fakes in "
                        "the tests of the own-folder check";
    Register();
    ASSERT_TRUE(client->RegNotifySetGroupRule(1, ruleDeny));
    SetRun(L"Guarded", L"C:\\windows\\notepad.exe");
    TLogEntry e;
    ASSERT_TRUE(WaitFor([&] { return Logged(L"Guarded", e); }));
    EXPECT_EQ(e.State, logFailed);
    EXPECT_TRUE(GetRun(L"Guarded").Present) << "no backup, no removal";
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((elsewhere + L"\\*.reg").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "nothing was written through the junction";
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// A stop between a change and its entry's "done" leaves the entry pending. The device's next start
// settles it from what the registry holds: a change that was made (the value no longer holds what
// its backup keeps) is offered back from the log and comes back; one that was not (the value holds
// exactly what its backup keeps) offers nothing and reads as failed.
TEST_F(KestruneProtect, APendingEntryIsSettledByTheNextStart) {
    ForbidAChange();
    TLogEntry e;
    ASSERT_TRUE(WaitFor([&] { return Logged(L"Changed", e) && e.State == logDone; }));
    ASSERT_EQ(RunText(L"Changed"), L"C:\\windows\\notepad.exe");
    const DWORD id = e.Id;

    // Stopped after the change: the old value is back in place, the entry still pending.
    CloseClient();
    SetStoreText(EntryKey(id), L"State", L"pending");
    OpenClient(prog);
    ASSERT_TRUE(Logged(L"Changed", e));
    EXPECT_EQ(e.State, logDone);
    EXPECT_TRUE(e.HasBackup) << "offered back";
    ASSERT_TRUE(client->RegNotifyRestoreLog(id));
    EXPECT_EQ(RunText(L"Changed"), L"C:\\windows\\regedit.exe /new");

    // Stopped before the change: the value holds what the backup keeps.
    CloseClient();
    SetStoreText(EntryKey(id), L"State", L"pending");
    OpenClient(prog);
    ASSERT_TRUE(Logged(L"Changed", e));
    EXPECT_EQ(e.State, logFailed);
    EXPECT_FALSE(e.HasBackup) << "nothing to put back";
    EXPECT_FALSE(client->RegNotifyRestoreLog(id));
    EXPECT_EQ(RunText(L"Changed"), L"C:\\windows\\regedit.exe /new");
}

// A removed subkey that was made again since (its group now allows it) is never overwritten by a
// put-back from the log: the key stays as it was made again, and the entry can still put back once
// that key is gone.
TEST_F(KestruneProtect, APutBackLeavesASubkeyMadeAgain) {
    Register();
    ASSERT_TRUE(client->RegNotifySetGroupRule(2, ruleDeny));
    key.SetString(L"Services\\AgainSvc", L"ImagePath", L"C:\\windows\\notepad.exe");
    ASSERT_TRUE(WaitFor([&] { return !key.KeyExists(L"Services\\AgainSvc"); }));
    TLogEntry sub;
    ASSERT_TRUE(Logged(L"AgainSvc", sub));
    ASSERT_TRUE(sub.HasBackup);
    ASSERT_TRUE(client->RegNotifySetGroupRule(2, ruleAllow));
    key.SetString(L"Services\\AgainSvc", L"ImagePath", L"C:\\mine\\own.exe");
    EXPECT_FALSE(client->RegNotifyRestoreLog(sub.Id));
    wchar_t path[64] = {};
    DWORD size = sizeof path;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.Sub(L"Services\\AgainSvc").c_str(), L"ImagePath", RRF_RT_REG_SZ,
                           nullptr, path, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(path, L"C:\\mine\\own.exe");
    RegDeleteTreeW(HKEY_CURRENT_USER, key.Sub(L"Services\\AgainSvc").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, key.Sub(L"Services\\AgainSvc").c_str());
    ASSERT_TRUE(client->RegNotifyRestoreLog(sub.Id));
    size = sizeof path;
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.Sub(L"Services\\AgainSvc").c_str(), L"ImagePath", RRF_RT_REG_SZ,
                           nullptr, path, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(path, L"C:\\windows\\notepad.exe");
}

// A value that was set again since the device changed it (its new change still waits for an answer)
// is never overwritten by a put-back from the log: it keeps what it was set to. Once it holds again
// what the device left, the entry puts back.
TEST_F(KestruneProtect, APutBackLeavesAValueSetAgain) {
    ForbidAChange();
    TLogEntry e;
    ASSERT_TRUE(WaitFor([&] { return Logged(L"Changed", e) && e.State == logDone; }));
    ASSERT_EQ(RunText(L"Changed"), L"C:\\windows\\notepad.exe");
    SetRun(L"Changed", L"C:\\mine\\own.exe");
    EXPECT_FALSE(client->RegNotifyRestoreLog(e.Id));
    EXPECT_EQ(RunText(L"Changed"), L"C:\\mine\\own.exe");
    SetRun(L"Changed", L"C:\\windows\\notepad.exe");
    ASSERT_TRUE(client->RegNotifyRestoreLog(e.Id));
    EXPECT_EQ(RunText(L"Changed"), L"C:\\windows\\regedit.exe /new");
}
