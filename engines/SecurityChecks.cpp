/*
 * Checks a fixed list of system settings and services and repairs the ones that fail. The
 * constructor builds the items, and Kind sends each to its test: 0 to TestService, anything else
 * to TestRegistry. CheckAll leaves its verdict in IsSafe; FixAll works only on selected items with
 * IsSafe false, so a check has to come before a fix. Both report to Window with sent messages,
 * whose handlers run in the middle of the loop; Busy keeps a second run from starting there, and
 * StopRequested makes the remaining tests return at once.
 */
#include "engines/SecurityChecks.h"

#include "engines/RegScanDefine.h"
#include "public/WowRegistry.h"
#include "public/LanguageTexts.h"
#include "public/Messages.h"
#include "public/UServicesFun.h"

namespace uExamBase {
namespace {

constexpr const wchar_t* kSection = L"PCExam";
constexpr const wchar_t* kPolicySystem = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
// Ends in a backslash so that a profile name can be appended directly.
constexpr const wchar_t* kFirewallBase =
    L"SYSTEM\\CurrentControlSet\\services\\SharedAccess\\Parameters\\FirewallPolicy\\";

std::wstring Tr(const std::wstring& key, const std::wstring& def) {
    return RegScanDefine::GetTranslation(kSection, key, def);
}

// The name is also the translation key of the caption, and okKey and problemKey are those of the
// two result texts. Changing one of them changes which translation is looked up.
struct CheckDef {
    const wchar_t* name;
    const wchar_t* caption;
    const wchar_t* okKey;
    const wchar_t* okText;
    const wchar_t* problemKey;
    const wchar_t* problemText;
    bool selected;
};

std::unique_ptr<TCheckItem> MakeItem(const CheckDef& d) {
    auto item = std::make_unique<TCheckItem>();
    item->Name = d.name;
    item->Caption = Tr(d.name, d.caption);
    item->OkKey = d.okKey;
    item->OkText = Tr(d.okKey, d.okText);
    item->ProblemKey = d.problemKey;
    item->ProblemText = Tr(d.problemKey, d.problemText);
    item->Selected = d.selected;
    // Items start as safe, so FixAll without an earlier CheckAll finds nothing to repair.
    item->IsSafe = true;
    return item;
}

// The expected value is a number here (DataKind 3). With deleteOnly the repair just removes the
// value; otherwise the expected number is written in its place.
std::unique_ptr<TCheckItem> RegistryCheck(const CheckDef& d, HKEY root, const std::wstring& key,
                                          const std::wstring& value, std::int32_t expected, bool deleteOnly) {
    auto item = MakeItem(d);
    item->Kind = 1;
    TRegDataEx& r = item->Locate.Reg;
    r.DataKind = 3;
    r.ExpectedNumber = expected;
    r.DeleteOnly = deleteOnly;
    r.RootKey = root;
    r.Key = key;
    r.ValueName = value;
    return item;
}

// The wanted state also decides the direction of the repair: kStateRunning leads to enabling and
// starting the service, any other state to stopping and disabling it.
std::unique_ptr<TCheckItem> ServiceCheck(const CheckDef& d, const std::wstring& service, std::int32_t state,
                                         std::int32_t startType) {
    auto item = MakeItem(d);
    item->Kind = 0;
    item->Locate.ServiceName = service;
    item->Locate.WantedState = state;
    item->Locate.WantedStartType = startType;
    return item;
}

// Closes the key on each of TestRegistry's return paths.
struct RegKey {
    HKEY h = nullptr;
    ~RegKey() { if (h) RegCloseKey(h); }
};

}  // namespace

// The position in Checks is the index sent with each step message and taken by GetItem, so the
// order here is visible to the window.
TVuskSafeCheck::TVuskSafeCheck(HWND window) : Window(window) {
    // Passes when the value is absent or 0. A value of 1 fails, and the repair deletes it.
    Checks.push_back(RegistryCheck({L"Regeditor", L"Checks availability for the regeditor.", L"RegeditUnLocked",
                                    L"The regeditor is enabled.", L"RegeditLocked", L"The regeditor was disabled.", true},
                                   HKEY_CURRENT_USER, kPolicySystem, L"Disableregistrytools", 0, true));
    // Here 1 is the passing number and the repair writes it back, because deleting alone would not
    // restore the setting.
    Checks.push_back(RegistryCheck(
        {L"FolderOption", L"Checks availability for \"folder options\".", L"FolderOptionsValid",
         L"Folder options are valid.", L"FolderOptionsInvalid", L"Folder options are invalid.", true},
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\Folder\\Hidden\\SHOWALL",
        L"CheckedValue", 1, false));
    Checks.push_back(RegistryCheck({L"TaskManager", L"Checks availability for the task manager.", L"TaskManagerValid",
                                    L"The task manager is valid.", L"TaskManagerInvalid",
                                    L"The task manager was disabled.", true},
                                   HKEY_CURRENT_USER, kPolicySystem, L"DisableTaskMgr", 0, true));
    Checks.push_back(ServiceCheck({L"WindowsAutoUpdate", L"Checks availability for Windows auto update feature.",
                                   L"WindowsAutoUpdateValid", L"The Windows automatic update is valid.",
                                   L"WindowsAutoUpdateInvalid", L"The Windows automatic update was disabled.", true},
                                  L"wuauserv", 4, 2));
    // The other way round from the update check: the service passes when it is off. It is not
    // selected at first, so it is neither tested nor changed until someone selects it.
    Checks.push_back(ServiceCheck({L"RemoteDesktop", L"Checks availability for the remote desktop.",
                                   L"RemoteDesktopDisabled", L"The remote desktop was disabled.", L"RemoteDesktopAlive",
                                   L"The remote desktop is alive.", false},
                                  L"TermService", 1, 4));
    // The list has seven items where this holds and five elsewhere, so callers should go by
    // GetCount.
    if (RegScanDefine::IsWinXPOrLater()) {
        Checks.push_back(RegistryCheck({L"FireSWall", L"Checks availability for the standard firewall.",
                                        L"FireSWallValid", L"The standard firewall is enabled.", L"FireSWallInvalid",
                                        L"The standard firewall were disabled.", true},
                                       HKEY_LOCAL_MACHINE, std::wstring(kFirewallBase) + L"StandardProfile",
                                       L"EnableFirewall", 1, false));
        Checks.push_back(RegistryCheck({L"FirePWall", L"Checks availability for the public firewall.",
                                        L"FirePWallValid", L"The public firewall is enabled.", L"FirePWallInvalid",
                                        L"The public firewall were disabled.", true},
                                       HKEY_LOCAL_MACHINE, std::wstring(kFirewallBase) + L"PublicProfile",
                                       L"EnableFirewall", 1, false));
    }
}

TVuskSafeCheck::~TVuskSafeCheck() = default;

TCheckItem* TVuskSafeCheck::GetItem(int index) {
    // The test is made on the signed index, since a negative one cast to size_t would become huge.
    // The returned item stays owned by Checks.
    if (index < 0 || index >= GetCount()) return nullptr;
    return Checks[static_cast<size_t>(index)].get();
}

void TVuskSafeCheck::Notify(WPARAM code, LPARAM value) const {
    // SendMessageW returns only after the window has handled the message, so the item does not
    // move on while the receiver reads it. Without a window the run is silent.
    if (Window) SendMessageW(Window, msg::WM_SAFECHECK_NOTIFY, code, value);
}

void TVuskSafeCheck::CheckAll() {
    if (Busy) return;
    Busy = true;
    StopRequested = false;
    Notify(msg::SAFECHECK_STEP, msg::SAFECHECK_RUN_MARK);
    // Made by the first service item that needs it and shared by the rest of the run; a run of
    // registry items only never makes one.
    std::unique_ptr<UServicesFun::TServiceQuery> services;
    for (int i = 0; i < GetCount(); ++i) {
        TCheckItem& item = *Checks[static_cast<size_t>(i)];
        if (!item.Selected) continue;
        Notify(msg::SAFECHECK_STEP, i);
        if (item.Kind == 0)
            TestService(item, false, services);
        else
            TestRegistry(item, false);
    }
    Notify(msg::SAFECHECK_END, msg::SAFECHECK_RUN_MARK);
    // Cleared only after the end message was handled, so a run asked for from inside that handler
    // returns without doing anything.
    Busy = false;
    HasRun = true;
}

void TVuskSafeCheck::FixAll() {
    if (Busy) return;
    Busy = true;
    FixedCount = 0;
    StopRequested = false;
    Notify(msg::SAFECHECK_STEP, msg::SAFECHECK_RUN_MARK);
    std::unique_ptr<UServicesFun::TServiceQuery> services;
    for (int i = 0; i < GetCount(); ++i) {
        TCheckItem& item = *Checks[static_cast<size_t>(i)];
        // Relies on the verdicts of the last check. The test called below looks again before it
        // changes anything, so an item that has come right meanwhile is left alone.
        if (!item.Selected || item.IsSafe) continue;
        Notify(msg::SAFECHECK_STEP, i);
        if (item.Kind == 0)
            TestService(item, true, services);
        else
            TestRegistry(item, true);
        ++FixedCount;
    }
    Notify(msg::SAFECHECK_END, msg::SAFECHECK_RUN_MARK);
    Busy = false;
}

void TVuskSafeCheck::ResetResults() {
    // Unselected items keep their old verdict, which GetProblemCount and FixAll pass over anyway.
    for (auto& item : Checks)
        if (item->Selected) item->IsSafe = true;
}

int TVuskSafeCheck::GetProblemCount() const {
    if (!HasRun) return 0;
    int n = 0;
    for (const auto& item : Checks)
        if (item->Selected && !item->IsSafe) ++n;
    return n;
}

void TVuskSafeCheck::TestRegistry(TCheckItem& item, bool repair) const {
    // A stop leaves the verdict of an earlier run in place.
    if (StopRequested) return;
    // Set first because the early returns below rely on it: a key that does not open or a value
    // that does not exist counts as passing.
    item.IsSafe = true;
    const TRegDataEx& r = item.Locate.Reg;
    RegKey key;
    // Never through a registry link that leads out of the hive the root names.
    if (WowRegistry::OpenKeyInItsHive(r.RootKey, r.Key, RegScanDefine::WowRegAccess(false), true, key.h) !=
        ERROR_SUCCESS)
        return;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.h, r.ValueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return;
    if (r.DataKind == 1 || r.DataKind == 2) {
        // One extra zero character ends the text even when the stored data has no terminator: 6
        // bytes give a buffer of 4 characters. The read is still limited to the size asked for
        // first, so a value that grew in between fails to read and counts as a problem.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        const bool read = (type == REG_SZ || type == REG_EXPAND_SZ) &&
                          RegQueryValueExW(key.h, r.ValueName.c_str(), nullptr, &type,
                                           reinterpret_cast<BYTE*>(buffer.data()), &size) == ERROR_SUCCESS;
        item.IsSafe = read && std::wstring(buffer.data()) == r.ExpectedText;
    } else if (r.DataKind == 3) {
        DWORD value = 0;
        size = sizeof(value);
        // A value of another type fails the check even if its content looks like the expected
        // number.
        const bool read = type == REG_DWORD && RegQueryValueExW(key.h, r.ValueName.c_str(), nullptr, &type,
                                                                reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS;
        item.IsSafe = read && value == static_cast<DWORD>(r.ExpectedNumber);
    }
    if (!repair || item.IsSafe) return;
    // This is the whole repair for a DeleteOnly item. For the others the value is then made again
    // with the type its DataKind calls for.
    RegDeleteValueW(key.h, r.ValueName.c_str());
    if (!r.DeleteOnly) {
        if (r.DataKind == 3) {
            DWORD value = static_cast<DWORD>(r.ExpectedNumber);
            RegSetValueExW(key.h, r.ValueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                           sizeof(value));
        } else {
            // The byte count includes the terminating NUL, as the registry expects for text: "abc"
            // is written as 8 bytes.
            RegSetValueExW(key.h, r.ValueName.c_str(), 0, r.DataKind == 2 ? REG_EXPAND_SZ : REG_SZ,
                           reinterpret_cast<const BYTE*>(r.ExpectedText.c_str()),
                           static_cast<DWORD>((r.ExpectedText.size() + 1) * sizeof(wchar_t)));
        }
    }
    item.IsSafe = true;
}

void TVuskSafeCheck::TestService(TCheckItem& item, bool repair,
                                 std::unique_ptr<UServicesFun::TServiceQuery>& query) const {
    if (StopRequested) return;
    const TCheckLocate& l = item.Locate;
    if (l.ServiceName.empty()) return;
    if (!query) query = std::make_unique<UServicesFun::TServiceQuery>();
    // One match is enough. With wanted state 4 and wanted start type 2, a service in state 1 with
    // start type 2 passes. The same test runs before and after the repair.
    auto test = [&] {
        const UServicesFun::TServiceStateAndStart now = query->StateAndStartType(l.ServiceName);
        return now.State == l.WantedState || now.StartType == l.WantedStartType;
    };
    item.IsSafe = test();
    if (!repair || item.IsSafe) return;
    // Read before the change, because both start type changes below are given it.
    const std::wstring description = UServicesFun::GetServiceDescription(l.ServiceName);
    if (l.WantedState != UServicesFun::kStateRunning) {
        UServicesFun::SetServiceRunning(l.ServiceName, false, 5000);
        // sc.exe is tried only when the direct change fails. Its result is not looked at here; the
        // test at the end decides.
        if (!UServicesFun::ChangeServiceStartType(l.ServiceName, SERVICE_DISABLED, description, -1))
            ConfigServiceStartWithSc(l.ServiceName, L"disabled");
    } else if (UServicesFun::ChangeServiceStartType(l.ServiceName, SERVICE_AUTO_START, description, -1)) {
        // Started only after the start type was changed, since Windows refuses to start a disabled
        // service.
        UServicesFun::SetServiceRunning(l.ServiceName, true, 5000);
    }
    item.IsSafe = test();
}

int ConfigServiceStartWithSc(const std::wstring& serviceName, const std::wstring& startWord) {
    auto quotable = [](const std::wstring& s) {
        return !s.empty() && s.find_first_of(L"\"\r\n") == std::wstring::npos && s.back() != L'\\';
    };
    if (!quotable(serviceName) || !quotable(startWord)) return -1;
    wchar_t system[MAX_PATH] = {};
    if (!GetSystemDirectoryW(system, MAX_PATH)) return -1;
    // The full path is used so that neither the current folder nor PATH decides which sc.exe runs.
    const std::wstring program = std::wstring(system) + L"\\sc.exe";
    // sc wants "start=" and its value as separate arguments, so the space after the equals sign
    // has to stay.
    std::wstring command = L"\"" + program + L"\" config \"" + serviceName + L"\" start= \"" + startWord + L"\"";
    if (command.size() > 512) return -1;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant one.
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi))
        return -1;
    // Keep the calling (main) thread's windows painted while waiting.
    for (;;) {
        // Wakes for paint and sent messages only; posted input such as clicks stays queued and
        // cannot start another run meanwhile. The wait has no time limit, and any result other
        // than "message arrived", a failed wait included, ends the loop.
        DWORD w = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, INFINITE, QS_PAINT | QS_SENDMESSAGE);
        if (w != WAIT_OBJECT_0 + 1) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
    }
    // Stays -1, the same answer as for a process that was not started, if the exit code cannot be
    // read.
    DWORD code = static_cast<DWORD>(-1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace uExamBase
