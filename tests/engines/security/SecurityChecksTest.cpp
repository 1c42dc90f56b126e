// The security checks against the test prefix's own registry and services. Every setting a test
// changes is saved first and put back afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "classlib/OsFacts.h"
#include "engines/SecurityChecks.h"
#include "public/Messages.h"
#include "public/UServicesFun.h"
#include "tests/support/TestSupport.h"

using namespace uExamBase;

namespace {

// Saves one registry value (and whether its key existed) and puts both back when it goes.
class SavedValue {
public:
    // Must be built before the test changes the value, because whatever it reads now is what the
    // destructor restores. The value is read twice, first for its size and then for its bytes, and
    // its type is kept so that text returns as text. A missing value leaves data_ empty.
    SavedValue(HKEY root, std::wstring key, std::wstring name) : root_(root), key_(std::move(key)), name_(std::move(name)) {
        HKEY k;
        keyExisted_ = RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS;
        if (!keyExisted_) return;
        DWORD size = 0;
        if (RegQueryValueExW(k, name_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            data_.emplace(size, 0);
            RegQueryValueExW(k, name_.c_str(), nullptr, &type_, data_->data(), &size);
        }
        RegCloseKey(k);
    }
    // Restores one of three states: a key that was missing is removed again, a value that was
    // there is written back with its old type, and a value that was missing from an existing key
    // is deleted.
    ~SavedValue() {
        if (!keyExisted_) {
            RegDeleteTreeW(root_, key_.c_str());
            RegDeleteKeyExW(root_, key_.c_str(), KEY_WOW64_64KEY, 0);
            return;
        }
        HKEY k;
        if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return;
        if (data_)
            RegSetValueExW(k, name_.c_str(), 0, type_, data_->data(), static_cast<DWORD>(data_->size()));
        else
            RegDeleteValueW(k, name_.c_str());
        RegCloseKey(k);
    }
    // Creates the key when it is missing, since a prefix need not have the policy key. A failed
    // ASSERT_EQ records a fatal failure but leaves only this method, so the calling test runs on.
    void SetDword(DWORD v) const {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(k, name_.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
        RegCloseKey(k);
    }
    void SetText(const wchar_t* v) const {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k,
                                  nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the closing zero: L"1" is stored as (1 + 1) * 2 = 4
        // bytes.
        RegSetValueExW(k, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v),
                       static_cast<DWORD>((wcslen(v) + 1) * 2));
        RegCloseKey(k);
    }
    // A missing key already means a missing value, so failing to open it is no error here.
    void Delete() const {
        HKEY k;
        if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return;
        RegDeleteValueW(k, name_.c_str());
        RegCloseKey(k);
    }
    // The stored DWORD, or nothing when the value is missing or of another type.
    std::optional<DWORD> Dword() const {
        DWORD v = 0, size = sizeof(v);
        if (RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &v,
                         &size) != ERROR_SUCCESS)
            return std::nullopt;
        return v;
    }
    // Accepts a value of any type, unlike Dword, which also answers nothing for a value that is
    // there as text. Use this one to prove that a value is gone.
    bool Exists() const {
        return RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
    }

private:
    HKEY root_;
    std::wstring key_, name_;
    // Tells the destructor whether the whole key or just the one value has to be undone.
    bool keyExisted_ = false;
    DWORD type_ = 0;
    // Holding zero bytes is not the same as holding nothing: the first is an existing value
    // without data and is written back, the second makes the destructor delete the value.
    std::optional<std::vector<BYTE>> data_;
};

// Saves a service's start type and running state and puts them back.
class SavedService {
public:
    explicit SavedService(std::wstring name) : name_(std::move(name)) {
        startType_ = UServicesFun::GetServiceStartType(name_);
        running_ = UServicesFun::GetServiceState(name_) == UServicesFun::kStateRunning;
        description_ = UServicesFun::GetServiceDescription(name_);
    }
    ~SavedService() {
        UServicesFun::SetServiceRunning(name_, running_, 5000);
        UServicesFun::ChangeServiceStartType(name_, startType_, description_, -1);
    }
    // Windows numbers its service states from 1 (stopped), so 0 can stand for a service that was
    // not found.
    bool Exists() const { return UServicesFun::GetServiceState(name_) != 0; }
private:
    std::wstring name_, description_;
    int startType_ = 3;
    bool running_ = false;
};

// Filled by Record, which as a plain window procedure has no object of its own to write to. It
// grows across runs, so a test clears it right before the call whose messages it compares.
std::vector<std::pair<WPARAM, LPARAM>> g_messages;

// Everything but the notification goes to DefWindowProcW, without which the window could not even
// be created.
LRESULT CALLBACK Record(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == msg::WM_SAFECHECK_NOTIFY) {
        g_messages.push_back({w, l});
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

// The static initialiser registers the class once per process, as a second registration under the
// same name would fail. The caller owns the window and destroys it.
HWND MakeReceiver() {
    static ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Record;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTestSafeCheckReceiver";
        return RegisterClassW(&wc);
    }();
    (void)cls;
    return CreateWindowW(L"CorvaneTestSafeCheckReceiver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Answers -1 for an unknown name, and GetItem(-1) is null. The tests use the item without a check,
// so a name passed here has to be in the list for the OS facts in force.
int IndexOf(TVuskSafeCheck& c, const std::wstring& name) {
    for (int i = 0; i < c.GetCount(); ++i)
        if (c.GetItem(i)->Name == name) return i;
    return -1;
}

constexpr const wchar_t* kPolicy = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
constexpr const wchar_t* kShowAll =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden\\SHOWALL";
constexpr const wchar_t* kStandardFw =
    L"SYSTEM\\CurrentControlSet\\services\\SharedAccess\\Parameters\\FirewallPolicy\\StandardProfile";

}  // namespace

TEST(SecurityChecks, ListOrderTextsAndVersions) {
    // The OS facts have to be in place before the list is built, because the constructor chooses
    // the checks by version: 7 for 6.1, but 5 for 5.0 further down.
    classlib::ScopedOsFacts os(6, 1, false);
    TVuskSafeCheck checks(nullptr);
    const wchar_t* names[] = {L"Regeditor", L"FolderOption", L"TaskManager", L"WindowsAutoUpdate",
                              L"RemoteDesktop", L"FireSWall", L"FirePWall"};
    ASSERT_EQ(checks.GetCount(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(checks.GetItem(i)->Name, names[i]);
    EXPECT_EQ(checks.GetItem(7), nullptr);
    EXPECT_EQ(checks.GetItem(-1), nullptr);
    // Item 4, RemoteDesktop, starts unticked. That is why index 4 is absent from the message runs
    // in the next test.
    EXPECT_FALSE(checks.GetItem(4)->Selected);
    EXPECT_EQ(checks.GetItem(1)->Caption, L"Checks availability for \"folder options\".");
    EXPECT_EQ(checks.GetItem(2)->ProblemKey, L"TaskManagerInvalid");
    EXPECT_FALSE(checks.GetItem(2)->ProblemText.empty());
    EXPECT_EQ(checks.GetItem(3)->Locate.ServiceName, L"wuauserv");

    classlib::ScopedOsFacts w2k(5, 0, false);
    TVuskSafeCheck old(nullptr);
    EXPECT_EQ(old.GetCount(), 5);   // no firewall checks on Windows 2000
}

TEST(SecurityChecks, RegistryChecksFailAndAreRepaired) {
    // All four are saved before the first change. Two of them share the policy key, so if the
    // second were built after a SetDword it would take a key the test had just created for one
    // that was there before.
    SavedValue taskMgr(HKEY_CURRENT_USER, kPolicy, L"DisableTaskMgr");
    SavedValue regedit(HKEY_CURRENT_USER, kPolicy, L"Disableregistrytools");
    SavedValue showAll(HKEY_LOCAL_MACHINE, kShowAll, L"CheckedValue");
    SavedValue firewall(HKEY_LOCAL_MACHINE, kStandardFw, L"EnableFirewall");
    // Sets up three problems and one good state: DisableTaskMgr at 1 and CheckedValue at 0 are
    // wrong, the firewall value has the wrong type, and a missing Disableregistrytools is fine.
    taskMgr.SetDword(1);
    regedit.Delete();
    showAll.SetDword(0);
    firewall.SetText(L"1");   // of the wrong kind: cannot be read as a number, so a problem

    HWND window = MakeReceiver();
    ASSERT_NE(window, nullptr);
    TVuskSafeCheck checks(window);
    // Only the registry checks here; the service checks have their own test.
    checks.GetItem(IndexOf(checks, L"WindowsAutoUpdate"))->Selected = false;
    checks.GetItem(IndexOf(checks, L"FirePWall"))->Selected = false;
    EXPECT_EQ(checks.GetProblemCount(), 0);   // nothing tested yet

    g_messages.clear();
    checks.CheckAll();
    EXPECT_TRUE(checks.HasRun);
    EXPECT_FALSE(checks.GetItem(IndexOf(checks, L"TaskManager"))->IsSafe);
    EXPECT_TRUE(checks.GetItem(IndexOf(checks, L"Regeditor"))->IsSafe);
    EXPECT_FALSE(checks.GetItem(IndexOf(checks, L"FolderOption"))->IsSafe);
    EXPECT_FALSE(checks.GetItem(IndexOf(checks, L"FireSWall"))->IsSafe);
    EXPECT_EQ(checks.GetProblemCount(), 3);
    // A run opens with (2025, 1001), sends 2025 with the list index of each check it makes, and
    // closes with (2026, 1001). Indices 3 and 6 were unticked above and 4 is unticked from the
    // start, which leaves 0, 1, 2 and 5.
    const std::vector<std::pair<WPARAM, LPARAM>> checkRun = {
        {2025, 1001}, {2025, 0}, {2025, 1}, {2025, 2}, {2025, 5}, {2026, 1001}};
    // The test runs no message loop, so this comparison also relies on the messages being
    // delivered before CheckAll returns.
    EXPECT_EQ(g_messages, checkRun);

    g_messages.clear();
    // The repair goes by the IsSafe results of the last check. Index 0 passed, so it does not
    // appear among the progress messages of the fix.
    checks.FixAll();
    EXPECT_EQ(checks.FixedCount, 3);
    const std::vector<std::pair<WPARAM, LPARAM>> fixRun = {{2025, 1001}, {2025, 1}, {2025, 2}, {2025, 5}, {2026, 1001}};
    EXPECT_EQ(g_messages, fixRun);
    EXPECT_FALSE(taskMgr.Exists());                // deleted, nothing written
    EXPECT_EQ(showAll.Dword(), std::optional<DWORD>(1));
    // Dword reads only a REG_DWORD, so this shows that the repair replaced the text value by a
    // number and did not just find the character 1 acceptable.
    EXPECT_EQ(firewall.Dword(), std::optional<DWORD>(1));
    // The count falls without another CheckAll, so the repair itself has to mark the items it
    // mended as safe.
    EXPECT_EQ(checks.GetProblemCount(), 0);

    // A fix after a clean check sends only the start and end messages.
    checks.CheckAll();
    EXPECT_EQ(checks.GetProblemCount(), 0);
    g_messages.clear();
    checks.FixAll();
    EXPECT_EQ(checks.FixedCount, 0);
    // The extra parentheses are needed: the preprocessor does not see braces as grouping and would
    // split the macro's arguments at the commas inside them.
    EXPECT_EQ(g_messages, (std::vector<std::pair<WPARAM, LPARAM>>{{2025, 1001}, {2026, 1001}}));

    // A missing folder-options value is safe and is not created.
    showAll.Delete();
    checks.CheckAll();
    EXPECT_TRUE(checks.GetItem(IndexOf(checks, L"FolderOption"))->IsSafe);
    checks.FixAll();
    EXPECT_FALSE(showAll.Exists());

    // ResetResults makes every ticked check safe again.
    taskMgr.SetDword(1);
    checks.CheckAll();
    EXPECT_EQ(checks.GetProblemCount(), 1);
    // Clears results only. The test has not repaired the task manager value, so a new CheckAll
    // would be needed to learn its real state.
    checks.ResetResults();
    EXPECT_EQ(checks.GetProblemCount(), 0);
    DestroyWindow(window);
}

// A key of a registry check below the user's key may have been swapped for a registry link into the
// machine's keys by any process of the user: the repair then changes nothing there.
TEST(SecurityChecks, RepairWritesNothingThroughALinkIntoTheMachinesKeys) {
    testsupport::TestRegKey user;
    testsupport::TestRegKey machine(HKEY_LOCAL_MACHINE);
    // The target starts at 0 while the check built below expects 1, so a repair that followed the
    // link would show up as a 1.
    machine.SetDword(L"Target", L"On", 0);
    ASSERT_TRUE(user.CreateLinkTo(L"Via", machine.RegistryName(L"Target")));
    TVuskSafeCheck checks(nullptr);
    // Empties the built-in list so that FixAll has only the item made here to work on and leaves
    // the prefix's real settings alone.
    checks.Checks.clear();
    auto item = std::make_unique<TCheckItem>();
    item->Name = item->Caption = L"Linked";
    item->Kind = 1;
    // No CheckAll runs in this test, so the item is marked as a problem by hand; otherwise FixAll
    // would pass it over and prove nothing.
    item->IsSafe = false;
    item->Locate.Reg.DataKind = 3;
    item->Locate.Reg.ExpectedNumber = 1;
    item->Locate.Reg.RootKey = HKEY_CURRENT_USER;
    item->Locate.Reg.Key = user.Sub(L"Via");
    item->Locate.Reg.ValueName = L"On";
    checks.Checks.push_back(std::move(item));
    checks.FixAll();
    // Starts at 7, a value neither the setup nor the repair would store, so the 0 checked below
    // can only have come from the registry.
    DWORD value = 7, size = sizeof value;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, machine.Sub(L"Target").c_str(), L"On",
                           RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
}

TEST(SecurityChecks, StopSkipsTheRemainingChecks) {
    SavedValue taskMgr(HKEY_CURRENT_USER, kPolicy, L"DisableTaskMgr");
    taskMgr.SetDword(1);
    TVuskSafeCheck checks(nullptr);
    // The registry holds a problem, so a check that really ran would turn this to false. Finding
    // it still true at the end is the proof that the check was skipped.
    checks.GetItem(IndexOf(checks, L"TaskManager"))->IsSafe = true;
    // A stop requested while a run goes on: set from within the first check's progress message.
    struct Stopper {
        static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            // Reacts to the step message of index 0 only. TaskManager is index 2, so the stop
            // comes before its turn.
            if (m == msg::WM_SAFECHECK_NOTIFY && w == msg::SAFECHECK_STEP && l == 0)
                reinterpret_cast<TVuskSafeCheck*>(GetWindowLongPtrW(h, GWLP_USERDATA))->Stop();
            return DefWindowProcW(h, m, w, l);
        }
    };
    WNDCLASSW wc{};
    wc.lpfnWndProc = Stopper::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneTestSafeCheckStopper";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // A static procedure cannot reach the test's locals, so the address of checks travels in the
    // window's user data. It has to be stored before CheckAll runs, since the procedure uses it
    // without a null check.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&checks));
    checks.Window = window;
    checks.CheckAll();
    EXPECT_TRUE(checks.GetItem(IndexOf(checks, L"TaskManager"))->IsSafe);   // skipped, unchanged
    // A stopped run must clear Busy just as a finished one does.
    EXPECT_FALSE(checks.Busy);
    DestroyWindow(window);
}

TEST(SecurityChecks, AutomaticUpdateServiceIsRepaired) {
    SavedService saved(L"wuauserv");
    if (!saved.Exists()) GTEST_SKIP() << "no wuauserv service in this prefix";
    UServicesFun::SetServiceRunning(L"wuauserv", false, 5000);
    ASSERT_TRUE(UServicesFun::ChangeServiceStartType(L"wuauserv", SERVICE_AUTO_START, L"wuauserv", -1));
    TVuskSafeCheck checks(nullptr);
    // Keeps the checks of Kind 0, which work on services (the registry item built by hand above
    // has Kind 1), and then takes RemoteDesktop out, so that the update service's start type is
    // what changes the count.
    for (int i = 0; i < checks.GetCount(); ++i) checks.GetItem(i)->Selected = checks.GetItem(i)->Kind == 0;
    checks.GetItem(IndexOf(checks, L"RemoteDesktop"))->Selected = false;
    // Stopped but automatic counts as safe.
    checks.CheckAll();
    EXPECT_EQ(checks.GetProblemCount(), 0);
    // Stopped and on demand fails; the repair makes it automatic and starts it.
    ASSERT_TRUE(UServicesFun::ChangeServiceStartType(L"wuauserv", SERVICE_DEMAND_START, L"wuauserv", -1));
    checks.CheckAll();
    // Only the start type changed between the two checks, from automatic to on demand, so that
    // alone turns the result into a problem.
    EXPECT_EQ(checks.GetProblemCount(), 1);
    checks.FixAll();
    EXPECT_EQ(checks.FixedCount, 1);
    EXPECT_EQ(UServicesFun::GetServiceStartType(L"wuauserv"), SERVICE_AUTO_START);
    EXPECT_EQ(checks.GetProblemCount(), 0);
}

TEST(SecurityChecks, RemoteDesktopServiceIsStoppedAndDisabled) {
    SavedService saved(L"TermService");
    if (!saved.Exists()) GTEST_SKIP() << "no TermService service in this prefix";
    // The start type comes first, because Windows does not start a disabled service. The
    // description set here is compared again at the end of the test.
    ASSERT_TRUE(UServicesFun::ChangeServiceStartType(L"TermService", SERVICE_DEMAND_START, L"Remote desktop access", -1));
    UServicesFun::SetServiceRunning(L"TermService", true, 5000);
    // Without a running service there is nothing for the repair to stop, so the test is skipped
    // instead of failed.
    if (UServicesFun::GetServiceState(L"TermService") != UServicesFun::kStateRunning)
        GTEST_SKIP() << "TermService does not run in this prefix";
    TVuskSafeCheck checks(nullptr);
    for (int i = 0; i < checks.GetCount(); ++i) checks.GetItem(i)->Selected = checks.GetItem(i)->Name == L"RemoteDesktop";
    checks.CheckAll();
    EXPECT_EQ(checks.GetProblemCount(), 1);
    checks.FixAll();
    EXPECT_EQ(checks.GetProblemCount(), 0);
    EXPECT_EQ(UServicesFun::GetServiceStartType(L"TermService"), SERVICE_DISABLED);
    // The repair changes the start type but has to leave the description as it was.
    EXPECT_EQ(UServicesFun::GetServiceDescription(L"TermService"), L"Remote desktop access");
}

// The name ends up between quotes on a command line. A quote inside it would end the argument
// early, and a trailing backslash would turn the closing quote into an ordinary character. Both
// are refused with -1, and so is an empty name.
TEST(SecurityChecks, ScFallbackRefusesNamesThatBreakTheQuoting) {
    EXPECT_EQ(ConfigServiceStartWithSc(L"bad\" name", L"disabled"), -1);
    EXPECT_EQ(ConfigServiceStartWithSc(L"", L"disabled"), -1);
    EXPECT_EQ(ConfigServiceStartWithSc(L"trailing\\", L"disabled"), -1);
}
