// Whole scans of every category at the Safe, Normal and Deep levels, on faults planted in the real
// places each category reads (each removed again afterwards), find exactly what the same checkers
// find when every reader asks the registry itself: the scan's shared reading of its keys changes
// no finding, no reason and no recorded reading.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "tests/support/TestSupport.h"

namespace {

const wchar_t* const kWin = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
const wchar_t* const kNt = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\";

std::wstring W(const wchar_t* a, const wchar_t* b) { return std::wstring(a) + b; }

class TPlanted {
public:
    explicit TPlanted(const std::wstring& missing) {
        const std::wstring m = missing;
        const std::wstring fw = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\";
        const std::wstring mui = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
        keys_ = {
            // App paths: a program that is not there, and an empty node.
            {HKEY_LOCAL_MACHINE, W(kWin, L"App Paths\\CorvaneTestApp.exe"), L"", REG_SZ, m + L"\\app.exe",
             L"App Paths\\CorvaneTestApp.exe"},
            {HKEY_LOCAL_MACHINE, W(kWin, L"App Paths\\CorvaneTestEmpty.exe"), nullptr, 0, L"",
             L"App Paths\\CorvaneTestEmpty.exe"},
            {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
             m + L"\\layered.exe", REG_SZ, L"WINXPSP3", nullptr},
            // Help files, firewall, fonts, shared files.
            {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\Help", L"corvanetest.hlp", REG_SZ, m, nullptr},
            {HKEY_LOCAL_MACHINE, fw + L"FirewallRules", L"CorvaneTestRule", REG_SZ,
             L"v2.10|Action=Allow|Active=TRUE|Dir=In|App=" + m + L"\\fw.exe|Name=CorvaneTest|", nullptr},
            {HKEY_LOCAL_MACHINE, W(kNt, L"Fonts"), L"CorvaneTest Sans (TrueType)", REG_SZ, m + L"\\ct.ttf", nullptr},
            {HKEY_LOCAL_MACHINE, W(kWin, L"SharedDlls"), m + L"\\shared.dll", REG_DWORD, L"", nullptr},
            // History lists, typed addresses, the shell's caches.
            {HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU", L"CorvaneTestA",
             REG_SZ, L"notepad\\1", nullptr},
            {HKEY_CURRENT_USER,
             L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSaveMRU\\CorvaneTestExt",
             L"a", REG_SZ, m + L"\\doc.txt", L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32"
                                              L"\\OpenSaveMRU\\CorvaneTestExt"},
            {HKEY_CURRENT_USER, L"Software\\Microsoft\\Internet Explorer\\TypedURLs", L"CorvaneTestUrl", REG_SZ,
             L"http://corvanetest.invalid/", nullptr},
            {HKEY_CURRENT_USER, mui, m + L"\\mui.exe.FriendlyAppName", REG_SZ, L"CorvaneTest", nullptr},
            {HKEY_CURRENT_USER, mui, m + L"\\other.exe", REG_SZ, L"CorvaneTest", nullptr},
            // Uninstall entries: a missing uninstaller, and an entry without values.
            {HKEY_CURRENT_USER, W(kWin, L"Uninstall\\CorvaneTestProduct"), L"UninstallString", REG_SZ,
             m + L"\\uninst.exe", L"Uninstall\\CorvaneTestProduct"},
            {HKEY_CURRENT_USER, W(kWin, L"Uninstall\\CorvaneTestProduct"), L"DisplayIcon", REG_SZ,
             m + L"\\icon.ico", L"Uninstall\\CorvaneTestProduct"},
            {HKEY_CURRENT_USER, W(kWin, L"Uninstall\\CorvaneTestBare"), nullptr, 0, L"",
             L"Uninstall\\CorvaneTestBare"},
            // A start menu folder that is gone.
            {HKEY_CURRENT_USER, W(kWin, L"Explorer\\MenuOrder\\Start Menu2\\Programs\\CorvaneTestFolder"), nullptr,
             0, L"", L"Explorer\\MenuOrder\\Start Menu2\\Programs\\CorvaneTestFolder"},
            // Start-up entries: a missing program and an empty value.
            {HKEY_CURRENT_USER, W(kWin, L"Run"), L"CorvaneTestRun", REG_SZ, m + L"\\run.exe", nullptr},
            {HKEY_CURRENT_USER, W(kWin, L"Run"), L"CorvaneTestEmptyRun", REG_SZ, L"", nullptr},
            {HKEY_LOCAL_MACHINE, W(kWin, L"Run"), L"CorvaneTestMachineRun", REG_SZ, L"\"" + m + L"\\m.exe\" /x",
             nullptr},
            // A sound that is gone, and an empty event branch.
            {HKEY_CURRENT_USER, L"AppEvents\\Schemes\\Apps\\CorvaneTestApp\\Ding\\.Current", L"", REG_SZ,
             m + L"\\ding.wav", L"AppEvents\\Schemes\\Apps\\CorvaneTestApp"},
            {HKEY_CURRENT_USER, L"AppEvents\\Schemes\\Apps\\CorvaneTestQuiet\\Hush\\.Current", nullptr, 0, L"",
             L"AppEvents\\Schemes\\Apps\\CorvaneTestQuiet"},
            // A hijacked program, a service whose program is gone.
            {HKEY_LOCAL_MACHINE, W(kNt, L"Image File Execution Options\\corvanetest.exe"), L"Debugger", REG_SZ,
             m + L"\\dbg.exe", L"Image File Execution Options\\corvanetest.exe"},
            {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\services\\CorvaneTestSvc", L"ImagePath",
             REG_EXPAND_SZ, m + L"\\svc.exe", L"CorvaneTestSvc"},
            // Classes: a file type whose program is gone, an empty extension, an application, a
            // COM server, a context-menu handler naming no class.
            {HKEY_CLASSES_ROOT, L".corvanetest", L"", REG_SZ, L"CorvaneTest.Doc", L".corvanetest"},
            {HKEY_CLASSES_ROOT, L"CorvaneTest.Doc\\shell\\open\\command", L"", REG_SZ, L"\"" + m + L"\\doc.exe\" \"%1\"",
             L"CorvaneTest.Doc"},
            {HKEY_CLASSES_ROOT, L".corvanetestempty", nullptr, 0, L"", L".corvanetestempty"},
            {HKEY_CLASSES_ROOT, L"Applications\\corvanetest.exe\\shell\\open\\command", L"", REG_SZ,
             L"\"" + m + L"\\appl.exe\" \"%1\"", L"Applications\\corvanetest.exe"},
            {HKEY_CLASSES_ROOT, L"CLSID\\{C0C0A000-0000-4000-8000-00000000C0DE}\\InprocServer32", L"", REG_SZ,
             m + L"\\server.dll", L"CLSID\\{C0C0A000-0000-4000-8000-00000000C0DE}"},
            {HKEY_CLASSES_ROOT, L"*\\shellex\\ContextMenuHandlers\\CorvaneTestHandler", L"", REG_SZ,
             L"{C0C0A000-0000-4000-8000-00000000BEEF}", L"*\\shellex\\ContextMenuHandlers\\CorvaneTestHandler"},
            // Program keys: an empty one, and one naming a program that is gone.
            {HKEY_CURRENT_USER, L"Software\\CorvaneTestVendorEmpty", nullptr, 0, L"",
             L"Software\\CorvaneTestVendorEmpty"},
            {HKEY_CURRENT_USER, L"Software\\CorvaneTestVendor\\Tool", L"Path", REG_SZ, m + L"\\tool.exe",
             L"Software\\CorvaneTestVendor"},
        };
        for (auto& p : keys_) Plant(p);
    }
    ~TPlanted() {
        for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) Unplant(*it);
    }

private:
    // A planted key (and value, when it has a name), and what goes when the test ends: the tree
    // RemoveTop (a key that was not there before), else the value alone.
    struct TKey {
        HKEY Root;
        std::wstring Key;
        bool HasName;
        std::wstring Name;
        DWORD Type;
        std::wstring Data;
        std::wstring RemoveTop;
        TKey(HKEY r, std::wstring k, const wchar_t* n, DWORD t, std::wstring d, const wchar_t* removeTail)
            : Root(r), Key(std::move(k)), HasName(n != nullptr), Name(n ? n : L""), Type(t), Data(std::move(d)) {
            if (removeTail) RemoveTop = Key.substr(0, Key.find(removeTail) + wcslen(removeTail));
        }
        TKey(HKEY r, std::wstring k, const std::wstring& n, DWORD t, std::wstring d, const wchar_t* removeTail)
            : TKey(r, std::move(k), n.c_str(), t, std::move(d), removeTail) {}
    };
    static void Plant(const TKey& p) {
        HKEY k = nullptr;
        if (RegCreateKeyExW(p.Root, p.Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k,
                            nullptr) != ERROR_SUCCESS)
            return;
        if (p.HasName) {
            if (p.Type == REG_DWORD) {
                const DWORD one = 1;
                RegSetValueExW(k, p.Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
            } else {
                RegSetValueExW(k, p.Name.c_str(), 0, p.Type, reinterpret_cast<const BYTE*>(p.Data.c_str()),
                               static_cast<DWORD>((p.Data.size() + 1) * sizeof(wchar_t)));
            }
        }
        RegCloseKey(k);
    }
    static void Unplant(const TKey& p) {
        if (p.RemoveTop.empty()) {
            RegDeleteKeyValueW(p.Root, p.Key.c_str(), p.Name.c_str());
            return;
        }
        // Only a tree whose name says the test planted it.
        const std::wstring lower = classlib::LowerCase(p.RemoveTop);
        if (lower.find(L"corvanetest") == std::wstring::npos && lower.find(L"c0c0a000") == std::wstring::npos) return;
        RegDeleteTreeW(p.Root, p.RemoveTop.c_str());
        RegDeleteKeyW(p.Root, p.RemoveTop.c_str());
    }
    std::vector<TKey> keys_;
};

// The scan's findings as the receiver takes them, in order.
std::vector<TResultData> Scan(TScanLevel level, bool shared) {
    RegScanner::TRegScanner s;
    s.ScanLevel = level;
    s.CountKeys = false;
    s.CollectFindings = true;
    for (int t = 0; t < kScanTypeCount; ++t) s.AddScanType(static_cast<TScanType>(t));
    if (shared) {
        s.Start();
        return s.TakeFindings();
    }
    // The same category walk on this thread, every reader asking the registry itself.
    RegPathCheck::TScopedDriveTypeCache driveTypes;
    RegPathCheck::TScopedFileAnswerCache fileAnswers;
    for (int i = 0; i < s.GetScanTypeCount(); ++i) {
        const TScanType type = s.GetScanType(i);
        const RegScanDispatch::TCategoryPlan* plan = RegScanDispatch::FindCategoryPlan(type);
        if (plan->TemporaryExclusions) s.AddTemporaryExclusions(plan->TemporaryExclusions(s));
        s.SetCurType(type);
        try {
            plan->Run(s);
        } catch (...) {
            if (!plan->Guarded) throw;
        }
        s.RemoveTemporaryExclusions();
    }
    return s.TakeFindings();
}

std::wstring Text(const TResultData& f) {
    return RegScanDefine::RootKeyName(f.RootKey) + L"\\" + f.Key + L" | " + f.ValueName + L" | " + f.Data + L" | " +
           std::to_wstring(f.Safe) + L" " + std::to_wstring(f.ScanType) + L" " + std::to_wstring(f.Kind) + L" | " +
           f.Reason + L" | " + f.Detail + L" | " + std::to_wstring(f.HasSeen) + L":" +
           (f.HasSeen ? std::to_wstring(f.Seen) : L"");
}

}  // namespace

TEST(RegScanSameFindings, EveryLevelFindsTheSameWithTheSharedReading) {
    testsupport::TempDir dir;
    TPlanted planted(dir.File(L"CorvaneTestGone"));
    for (TScanLevel level : {slSafe, slNormal, slDeep}) {
        SCOPED_TRACE(static_cast<int>(level));
        const std::vector<TResultData> plain = Scan(level, false);
        const std::vector<TResultData> shared = Scan(level, true);
        std::vector<std::wstring> a, b;
        for (const auto& f : plain) a.push_back(Text(f));
        for (const auto& f : shared) b.push_back(Text(f));
        EXPECT_EQ(a, b);
        // The planted faults are among them, in every category but the context menus.
        std::set<int> types;
        for (const auto& f : shared)
            if ((f.Key + f.ValueName + f.Data).find(L"CorvaneTest") != std::wstring::npos ||
                (f.Key + f.ValueName + f.Data).find(L"corvanetest") != std::wstring::npos)
                types.insert(f.ScanType);
        std::wstring found;
        for (int t : types) found += std::to_wstring(t) + L" ";
        std::printf("level %d: %zu findings, planted ones in categories %ls\n", static_cast<int>(level), b.size(),
                    found.c_str());
        EXPECT_GE(types.size(), 19u) << found;
    }
}
