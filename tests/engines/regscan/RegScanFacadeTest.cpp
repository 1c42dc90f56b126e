// A whole scan through the facade with the startup category, on values planted in the real Run
// keys of the test prefix (each removed again afterwards), and a scan of a second user profile
// planted in the profile list with a hive file of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "ScanWindow.h"
#include "engines/RegCheckStartup.h"
#include "classlib/SysUtils.h"
#include "engines/RegCleanFacade.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "engines/RegScannerExport.h"
#include "public/Messages.h"
#include "tests/support/TestSupport.h"

using namespace regscantest;

namespace {

const wchar_t* const kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// One value in a real Run key, deleted when the object goes.
class TRunValue {
public:
    TRunValue(HKEY root, const std::wstring& name, const std::wstring& data) : root_(root), name_(name) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(root, kRun, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &k, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(k);
        }
    }
    ~TRunValue() { RegDeleteKeyValueW(root_, kRun, name_.c_str()); }
private:
    HKEY root_;
    std::wstring name_;
};

struct TScanResult {
    std::vector<TNote> Notes;
    std::vector<TResultData> Findings;
    bool Ended = false;
};

TScanResult RunScan(TScanType category, const classlib::TStringList& exclusions, TScanLevel level, bool threaded,
                    bool allUsers) {
    TScanWindow w;
    TEntry entry;
    entry.ScanType = category;
    TRegScanConfig config;
    config.AllUsers = allUsers;
    config.Categories.push_back(&entry);
    config.Window = w.Handle();
    config.Exclusions = exclusions;
    config.ScanLevel = level;
    config.Threaded = threaded;
    TScanResult r;
    if (!RegScannerExport::SetupRegScan(config)) return r;
    RegScannerExport::StartRegScan();
    r.Ended = PumpUntil([&] { return w.Count(msg::REGSCAN_ENDED) > 0; });
    r.Notes = w.Notes;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) r.Findings.push_back(n.Finding);
    return r;
}

TScanResult RunStartupScan(const classlib::TStringList& exclusions, TScanLevel level, bool threaded = true) {
    return RunScan(_Startup, exclusions, level, threaded, false);
}

const TResultData* FindValue(const TScanResult& r, HKEY root, const std::wstring& name) {
    for (const auto& f : r.Findings)
        if (f.RootKey == root && f.ValueName == name) return &f;
    return nullptr;
}

std::atomic<bool> g_slowEntered{false}, g_slowRelease{false};

// A category in a long step that notices a stop only when the step ends.
void SlowStep(RegScanner::TRegScanner& s) {
    g_slowEntered = true;
    while (!g_slowRelease.load()) Sleep(1);
    s.CheckPoint();
}

}  // namespace

TEST(RegScanFacade, BeforeAnySetupEverythingIsIdle) {
    if (RegScannerExport::RegScannerObj()) GTEST_SKIP() << "another test made the scanner first";
    EXPECT_EQ(SStop, RegScannerExport::GetRegScanStatus());
    EXPECT_FALSE(RegScannerExport::IsRegBusy());
    EXPECT_EQ(0, RegScannerExport::GetRegScanProgress());
    std::wstring key = L"x";
    RegScannerExport::GetRegScanCurrentKey(key);
    EXPECT_TRUE(key.empty());
}

TEST(RegScanFacade, StartupScanReportsMissingProgramsAndEmptyValues) {
    testsupport::TempDir dir;
    const std::wstring missingName = testsupport::UniqueName(L"CorvaneTestMissing");
    const std::wstring emptyName = testsupport::UniqueName(L"CorvaneTestEmpty");
    const std::wstring goodName = testsupport::UniqueName(L"CorvaneTestPresent");
    const std::wstring missing = L"\"" + dir.File(L"gone.exe") + L"\" /background";
    TRunValue a(HKEY_LOCAL_MACHINE, missingName, missing);
    TRunValue b(HKEY_CURRENT_USER, missingName, missing);
    TRunValue c(HKEY_CURRENT_USER, emptyName, L"");
    TRunValue d(HKEY_CURRENT_USER, goodName, L"\"" + dir.WriteFile(L"here.exe", 8) + L"\" -min");

    TScanResult r = RunStartupScan({}, slNormal);
    ASSERT_TRUE(r.Ended);
    // Protocol: 2027, one 2026 for the category with its estimate, then 2028.
    ASSERT_GE(r.Notes.size(), 3u);
    EXPECT_EQ(msg::REGSCAN_STARTED, r.Notes.front().Code);
    EXPECT_EQ(msg::REGSCAN_CATEGORY, r.Notes[1].Code);
    EXPECT_EQ(_Startup, r.Notes[1].Value);
    EXPECT_GE(r.Notes[1].KeyCount, 4);
    EXPECT_EQ(msg::REGSCAN_ENDED, r.Notes.back().Code);
    EXPECT_EQ(SStop, r.Notes.back().Status);
    int ticks = 0;
    for (const auto& n : r.Notes)
        if (n.Code == msg::REGSCAN_KEY && n.Value == 1) ++ticks;
    EXPECT_EQ(r.Notes[1].KeyCount, ticks) << "every counted value sends one tick";

    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const TResultData* f = FindValue(r, root, missingName);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(kRun, f->Key);
        EXPECT_EQ(missing, f->Data);
        EXPECT_EQ(L"File(Folder) does not exist.", f->Reason);
        EXPECT_TRUE(f->Safe);
        EXPECT_TRUE(f->Checked) << "a safe finding starts ticked";
        EXPECT_EQ(kRemoveValue, f->Kind);
        EXPECT_EQ(_Startup, f->ScanType);
        EXPECT_TRUE(f->Detail.empty());
    }
    const TResultData* e = FindValue(r, HKEY_CURRENT_USER, emptyName);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(L"Empty value", e->Reason);
    EXPECT_EQ(nullptr, FindValue(r, HKEY_CURRENT_USER, goodName));
}

TEST(RegScanFacade, ExclusionSuppressesFindingsUnderBothRoots) {
    testsupport::TempDir dir;
    const std::wstring name = testsupport::UniqueName(L"CorvaneTestExcluded");
    TRunValue a(HKEY_LOCAL_MACHINE, name, dir.File(L"gone.exe"));
    TRunValue b(HKEY_CURRENT_USER, name, dir.File(L"gone.exe"));
    classlib::TStringList exclusions;
    // Written as "Software" here, "SOFTWARE" in the key: matched lower-cased anywhere in the path.
    exclusions.Add(L"Software\\Microsoft\\Windows\\CurrentVersion\\Run\\" + name);
    TScanResult r = RunStartupScan(exclusions, slNormal);
    ASSERT_TRUE(r.Ended);
    EXPECT_EQ(nullptr, FindValue(r, HKEY_LOCAL_MACHINE, name));
    EXPECT_EQ(nullptr, FindValue(r, HKEY_CURRENT_USER, name));
    // The exclusions of one setup do not stay for the next.
    TScanResult again = RunStartupScan({}, slNormal);
    EXPECT_NE(nullptr, FindValue(again, HKEY_LOCAL_MACHINE, name));
    EXPECT_NE(nullptr, FindValue(again, HKEY_CURRENT_USER, name));
    EXPECT_EQ(0, RegScannerExport::RegScannerObj()->Excluded().Count());
}

TEST(RegScanFacade, StopThroughTheFacadeThenScanAgain) {
    testsupport::TempDir dir;
    const std::wstring name = testsupport::UniqueName(L"CorvaneTestStop");
    TRunValue a(HKEY_CURRENT_USER, name, dir.File(L"gone.exe"));
    TScanWindow w;
    TEntry entry;
    entry.ScanType = _Startup;
    TRegScanConfig config;
    for (int i = 0; i < 50; ++i) config.Categories.push_back(&entry);
    config.Window = w.Handle();
    config.Priority = THREAD_PRIORITY_NORMAL;
    ASSERT_TRUE(RegScannerExport::SetupRegScan(config));
    // Stop at the first finding, from inside its handler.
    w.OnNote = [](const TNote& n) {
        if (n.Code == msg::REGSCAN_FINDING) RegScannerExport::StopRegScan();
    };
    RegScannerExport::StartRegScan();
    EXPECT_TRUE(RegScannerExport::IsRegBusy());
    RegScannerExport::StartRegScan();   // ignored while busy
    ASSERT_TRUE(PumpUntil([&] { return w.Count(msg::REGSCAN_ENDED) > 0; }));
    PumpFor(100);
    EXPECT_EQ(1, w.Count(msg::REGSCAN_STARTED));
    EXPECT_EQ(1, w.Count(msg::REGSCAN_ENDED));
    EXPECT_EQ(1, w.Count(msg::REGSCAN_FINDING)) << "no finding after the stop";
    EXPECT_EQ(SAborted, RegScannerExport::GetRegScanStatus());
    EXPECT_FALSE(RegScannerExport::IsRegBusy());

    w.Notes.clear();
    w.OnNote = nullptr;
    config.Categories.resize(1);
    ASSERT_TRUE(RegScannerExport::SetupRegScan(config));
    RegScannerExport::StartRegScan();
    ASSERT_TRUE(PumpUntil([&] { return w.Count(msg::REGSCAN_ENDED) > 0; }));
    EXPECT_EQ(SStop, RegScannerExport::GetRegScanStatus());
    EXPECT_GE(w.Count(msg::REGSCAN_FINDING), 1);
}

TEST(RegScanFacade, SetupRefusesAMissingCategoryEntry) {
    TRegScanConfig config;
    config.Categories.push_back(nullptr);
    EXPECT_FALSE(RegScannerExport::SetupRegScan(config));
}

TEST(RegScanFacade, RunKeysIncludeTheWow6432NodeOnesOn64BitWindowsOnly) {
    EXPECT_EQ(12u, RegCheckStartup::RunKeys(false).size());
    auto keys = RegCheckStartup::RunKeys(true);
    ASSERT_EQ(18u, keys.size());
    EXPECT_EQ(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run", keys[4].Key);
    EXPECT_EQ(L"HKEY_CURRENT_USER", keys[6].RootName);
    EXPECT_EQ(L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunServices", keys[17].Key);
}

// ---- A second user profile ------------------------------------------------------------------

namespace {

const wchar_t* const kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const wchar_t* const kMuiCache = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
// An account of the local computer that the system can name but that is not the one running the tests.
const wchar_t* const kGuestSid = L"S-1-5-21-0-0-0-501";

bool UsersHiveLoaded(const std::wstring& sid) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_USERS, sid.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// A profile-list entry for Sid whose folder holds the given hive file; the entry goes, and a hive
// still mounted under HKEY_USERS is unloaded, when the object goes.
class TPlantedProfile {
public:
    TPlantedProfile(const std::wstring& sid, const std::wstring& folder) : sid_(sid) {
        HKEY k = nullptr;
        const std::wstring key = std::wstring(kProfileList) + L"\\" + sid;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                            &k, nullptr) != ERROR_SUCCESS)
            return;
        planted_ = RegSetValueExW(k, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        RegCloseKey(k);
    }
    ~TPlantedProfile() {
        if (UsersHiveLoaded(sid_)) {
            RegScanDefine::EnableTokenPrivilege(L"SeRestorePrivilege", true);
            RegUnLoadKeyW(HKEY_USERS, sid_.c_str());
        }
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kProfileList) + L"\\" + sid_).c_str(), KEY_WOW64_64KEY, 0);
        RegScanner::ReloadUserProfiles();
    }
    bool Planted() const { return planted_; }
private:
    std::wstring sid_;
    bool planted_ = false;
};

// Saves a test key (with its subkeys) into a hive file.
LONG SaveHive(const testsupport::TestRegKey& key, const std::wstring& file) {
    RegScanDefine::EnableTokenPrivilege(L"SeBackupPrivilege", true);
    HKEY k = nullptr;
    LONG rc = RegOpenKeyExW(key.Root(), key.Path().c_str(), 0, KEY_READ | key.View(), &k);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSaveKeyW(k, file.c_str(), nullptr);
    RegCloseKey(k);
    return rc;
}

}  // namespace

TEST(RegScanFacade, SecondUserProfileIsScannedWithItsNameAndUnloaded) {
    if (UsersHiveLoaded(kGuestSid) ||
        RegScanDefine::WowRegKeyExists(HKEY_LOCAL_MACHINE, std::wstring(kProfileList) + L"\\" + kGuestSid, true))
        GTEST_SKIP() << "the prefix has a profile of its own for " << testsupport::kTestMarker;

    // The second user's registry: a MUI cache naming a program that is not there, and one that is.
    testsupport::TempDir profile;
    const std::wstring gone = profile.File(L"gone.exe");
    const std::wstring here = profile.WriteFile(L"here.exe", 8);
    testsupport::TestRegKey source;
    source.SetString(kMuiCache, gone + L".FriendlyAppName", L"Gone tool");
    source.SetString(kMuiCache, here + L".FriendlyAppName", L"Present tool");
    ASSERT_EQ(ERROR_SUCCESS, SaveHive(source, profile.File(L"NTUSER.DAT")));

    TPlantedProfile planted(kGuestSid, profile.Path());
    ASSERT_TRUE(planted.Planted());
    RegScanner::ReloadUserProfiles();
    std::wstring name;
    for (const auto& u : RegScanner::UserProfiles())
        if (u.Sid == kGuestSid) {
            EXPECT_FALSE(u.IsCurrentUser);
            EXPECT_FALSE(u.Selected) << "another user's profile is not scanned unless asked for";
            name = u.UserName;
        }
    ASSERT_FALSE(name.empty()) << "the planted profile is not in the list";
    ASSERT_NE(RegScanner::CurrentUserName(), name);

    // Without "all users" the hive stays out.
    TScanResult alone = RunScan(_MUICache, {}, slNormal, true, false);
    ASSERT_TRUE(alone.Ended);
    EXPECT_FALSE(UsersHiveLoaded(kGuestSid));

    TScanResult r = RunScan(_MUICache, {}, slNormal, true, true);
    ASSERT_TRUE(r.Ended);
    ASSERT_TRUE(UsersHiveLoaded(kGuestSid)) << "the profile's hive was not loaded";
    const TResultData* found = nullptr;
    for (const auto& f : r.Findings) {
        if (f.RootKey != HKEY_USERS) continue;
        EXPECT_NE(here + L".FriendlyAppName", f.ValueName);
        if (f.ValueName == gone + L".FriendlyAppName") found = &f;
    }
    ASSERT_NE(nullptr, found) << "no finding in the second profile's hive";
    EXPECT_EQ(std::wstring(kGuestSid) + L"\\" + kMuiCache, found->Key);
    EXPECT_EQ(L"Gone tool", found->Data);
    EXPECT_EQ(name, found->Detail);
    EXPECT_TRUE(found->Safe);

    // What the program does when it ends: the hive it loaded goes again, and only that one.
    RegScanner::UnloadUserHives();
    EXPECT_FALSE(UsersHiveLoaded(kGuestSid));
    EXPECT_TRUE(RegScanDefine::WowRegKeyExists(HKEY_CURRENT_USER, source.Path(), true));
}

// A registry clean asked for right after a Cancel must not run while the stopped scan's worker is
// still walking the registry; it runs once that worker has ended.
TEST(RegScanFacade, CleanWaitsUntilAStoppedScanHasEnded) {
    RegScanDispatch::TCategoryPlan plan;
    plan.Run = &SlowStep;
    RegScanDispatch::ScopedCategoryPlan slow(_Startup, plan);
    g_slowEntered = false;
    g_slowRelease = false;
    testsupport::TempDir dir;
    testsupport::TestRegKey key;
    key.SetString(L"Dead", L"Path", L"x");

    TScanWindow w;
    TEntry entry;
    entry.ScanType = _Startup;
    TRegScanConfig config;
    config.Categories.push_back(&entry);
    config.Window = w.Handle();
    config.Threaded = true;
    config.Priority = THREAD_PRIORITY_NORMAL;
    ASSERT_TRUE(RegScannerExport::SetupRegScan(config));
    RegScannerExport::StartRegScan();
    ASSERT_TRUE(PumpUntil([] { return g_slowEntered.load(); }));
    RegScannerExport::StopRegScan();
    EXPECT_TRUE(RegScannerExport::IsRegBusy());
    EXPECT_TRUE(RegCleanFacade::IsRegBusy());

    TResultData finding;
    finding.RootKey = HKEY_CURRENT_USER;
    finding.Key = key.Sub(L"Dead");
    finding.Kind = kRemoveKey;
    finding.Checked = true;
    finding.Safe = true;
    const std::vector<TResultData*> list{&finding};
    ASSERT_TRUE(RegCleanFacade::InitRegClean(nullptr, dir.Path(), list, false, false, false));
    RegCleanFacade::StartRegClean();
    EXPECT_TRUE(key.KeyExists(L"Dead")) << "a clean ran beside the scan";

    g_slowRelease = true;
    ASSERT_TRUE(PumpUntil([&] { return w.Count(msg::REGSCAN_ENDED) > 0; }));
    PumpFor(50);
    EXPECT_EQ(SAborted, RegScannerExport::GetRegScanStatus());
    EXPECT_FALSE(RegCleanFacade::IsRegBusy());
    RegCleanFacade::StartRegClean();
    EXPECT_FALSE(key.KeyExists(L"Dead"));
    RegCleanFacade::InitRegClean(nullptr, dir.Path(), {}, false, false, false);   // forget the local finding
}

// ---- Keys kept for others and roots the scanner walks ------------------------------------------

namespace {

// A key and all its subkeys hold no value, and the key has no subkey at all when bare is asked.
bool EmptyHere(HKEY root, const std::wstring& key, bool bare) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return false;
    DWORD subKeys = 1, values = 1;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(k);
    if (bare) return subKeys == 0 && values == 0;
    return RegPathCheck::IsEmptyKeyTree(root, key);
}

std::wstring Where(HKEY root, const std::wstring& key) {
    return classlib::LowerCase(RegScanDefine::RootKeyName(root) + L"\\" + key);
}

}  // namespace

// The keys Windows and the platform keep for others to write into, and the roots the scanner walks,
// are never offered, however empty: the prefix's own empty ones (its machine's application
// registrations in both views, the 32-bit view's platform key and class list) and, in a second
// user's hive that holds nothing else, each of them empty in both views. Beside them, empty keys of
// no such standing in the same places are offered, so each walk did reach there.
TEST(RegScanFacade, KeysKeptForOthersAndWalkedRootsAreNeverOfferedHoweverEmpty) {
    if (UsersHiveLoaded(kGuestSid) ||
        RegScanDefine::WowRegKeyExists(HKEY_LOCAL_MACHINE, std::wstring(kProfileList) + L"\\" + kGuestSid, true))
        GTEST_SKIP() << "the prefix has a profile of its own for " << testsupport::kTestMarker;

    struct TRow {
        HKEY Root;
        std::wstring Key;
        bool Bare;   // the check names it only when it has no subkey at all
    };
    const std::wstring platform = RegScanDispatch::PlatformKeyName;
    const std::vector<TRow> machine = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Registered Applications", false},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Registered Applications", false},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\" + platform, false},
        {HKEY_CLASSES_ROOT, L"Wow6432Node\\CLSID", true},
    };
    for (const auto& row : machine)
        ASSERT_TRUE(EmptyHere(row.Root, row.Key, row.Bare)) << "not empty in this prefix: " << classlib::WideToUtf8(Where(row.Root, row.Key));

    // The second user's hive: each kept key and walked root empty, in both views.
    std::vector<std::wstring> kept;
    for (const std::wstring view : {L"Software", L"Software\\Wow6432Node"}) {
        for (const std::wstring name : {L"Registered Applications", L"Clients", L"Classes", L"Policies", L"Microsoft"})
            kept.push_back(view + L"\\" + name);
        kept.push_back(view + L"\\" + platform);
    }
    kept.push_back(L"Software\\Wow6432Node");
    for (const std::wstring classes : {L"Software\\Classes", L"Software\\Classes\\Wow6432Node"})
        for (const std::wstring walked : {L"", L"\\CLSID", L"\\Interface", L"\\TypeLib"})
            kept.push_back(classes + walked);
    // Empty keys of nobody's: a program's key in each software view, a file class.
    const std::wstring gone = testsupport::UniqueName(L"CorvaneTestGone");
    const std::vector<std::wstring> offered = {L"Software\\" + gone, L"Software\\Wow6432Node\\" + gone,
                                               L"Software\\Classes\\" + gone};
    testsupport::TempDir profile;
    testsupport::TestRegKey source;
    for (const auto& k : kept) source.CreateKey(k);
    for (const auto& k : offered) source.CreateKey(k);
    ASSERT_TRUE(RegPathCheck::IsEmptyKeyTree(HKEY_CURRENT_USER, source.Path()));
    ASSERT_EQ(ERROR_SUCCESS, SaveHive(source, profile.File(L"NTUSER.DAT")));
    TPlantedProfile planted(kGuestSid, profile.Path());
    ASSERT_TRUE(planted.Planted());
    RegScanner::ReloadUserProfiles();

    TScanWindow w;
    std::vector<TEntry> entries(3);
    entries[0].ScanType = _ACTIVEX;
    entries[1].ScanType = _SoftWare;
    entries[2].ScanType = _FileType;   // with the users' 32-bit software walk
    TRegScanConfig config;
    config.AllUsers = true;
    for (auto& e : entries) config.Categories.push_back(&e);
    config.Window = w.Handle();
    config.ScanLevel = slNormal;
    config.Threaded = true;
    ASSERT_TRUE(RegScannerExport::SetupRegScan(config));
    RegScannerExport::StartRegScan();
    ASSERT_TRUE(PumpUntil([&] { return w.Count(msg::REGSCAN_ENDED) > 0; }, 180000));
    ASSERT_TRUE(UsersHiveLoaded(kGuestSid)) << "the profile's hive was not loaded";
    std::multiset<std::wstring> found;
    for (const auto& n : w.Notes)
        if (n.Code == msg::REGSCAN_FINDING) found.insert(Where(n.Finding.RootKey, n.Finding.Key));
    RegScanner::UnloadUserHives();

    for (const auto& row : machine)
        EXPECT_EQ(found.count(Where(row.Root, row.Key)), 0u) << classlib::WideToUtf8(Where(row.Root, row.Key));
    const std::wstring sid = std::wstring(kGuestSid) + L"\\";
    for (const auto& k : kept) EXPECT_EQ(found.count(Where(HKEY_USERS, sid + k)), 0u) << classlib::WideToUtf8(k);
    for (const auto& k : offered) EXPECT_GE(found.count(Where(HKEY_USERS, sid + k)), 1u) << classlib::WideToUtf8(k);
}
