// Scan, clean with backup and restore of one invalid entry per category: the planted entries go,
// and importing the backup with the Windows folder's registry editor brings the registry back to
// the export taken before the scan.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "RegCheckHarness.h"
#include "classlib/SysUtils.h"
#include "engines/RegCleaner.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanner.h"
#include "public/Messages.h"
#include "tests/support/TestSupport.h"

using namespace regcheckstest;

namespace {

const HKEY CR = HKEY_CLASSES_ROOT;
const HKEY LM = HKEY_LOCAL_MACHINE;
const HKEY CU = HKEY_CURRENT_USER;

std::wstring RegeditPath() {
    wchar_t win[MAX_PATH];
    GetSystemWindowsDirectoryW(win, MAX_PATH);
    return std::wstring(win) + L"\\regedit.exe";
}

// The program path gets its own quotes here; callers quote the arguments, because export paths and
// key names may contain spaces.
int RunRegedit(const std::wstring& args) {
    return testsupport::RunProcess(L"\"" + RegeditPath() + L"\" " + args, 120000);
}

// An export as key -> its value lines (continuations joined); the order of values and keys in a
// file is not part of what the registry holds.
using TExport = std::map<std::wstring, std::multiset<std::wstring>>;

TExport ParseExport(const std::wstring& text) {
    TExport out;
    std::wistringstream in(text);
    std::wstring line, current, pending;
    // Does nothing while pending is empty, so the call after the loop is harmless and only matters
    // when the text ends in the middle of a continued value.
    auto flush = [&] {
        if (!pending.empty()) out[current].insert(pending);
        pending.clear();
    };
    while (std::getline(in, line)) {
        // getline splits at the line feed only; a carriage return left at the end would hide the
        // backslash that marks a continuation.
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        // Tested before the blank, header and key checks, so whatever follows a continued line is
        // taken as its data.
        if (!pending.empty()) {
            pending += classlib::Trim(line);
            if (!pending.empty() && pending.back() == L'\\') pending.pop_back();
            else flush();
            continue;
        }
        if (line.empty() || line.rfind(L"Windows Registry Editor", 0) == 0) continue;
        if (line.front() == L'[') {
            // Key names are case-insensitive in the registry, so they are compared in upper case;
            // value lines keep their case.
            current = classlib::UpperCase(line);
            // Creates the entry even when no value follows, so a key without values still counts
            // in the comparison. The planted empty key depends on this.
            out[current];
            continue;
        }
        pending = line;
        if (pending.back() == L'\\') pending.pop_back();
        else flush();
    }
    flush();
    return out;
}

// Names the keys that differ, not the values. The second pass is needed because a key found only
// in b never comes up while walking a. Equal exports give an empty string.
std::wstring Describe(const TExport& a, const TExport& b) {
    std::wstring s;
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end()) s += L"only before: " + k + L"\n";
        else if (it->second != v) s += L"values differ: " + k + L"\n";
    }
    for (const auto& [k, v] : b)
        if (!a.count(k)) s += L"only after: " + k + L"\n";
    return s;
}

struct TRegion {
    HKEY Root;
    std::wstring Key;
};

// Each region goes to its own file, numbered from 0 in every call (before0.reg, before1.reg), and
// the parsed parts are merged. Calls that share a folder need different tags to keep their files
// apart.
TExport ExportRegions(const std::vector<TRegion>& regions, const std::wstring& folder, const std::wstring& tag) {
    TExport all;
    int n = 0;
    for (const auto& r : regions) {
        const std::wstring file = folder + L"\\" + tag + std::to_wstring(n++) + L".reg";
        const std::wstring name = RegScanDefine::RootKeyName(r.Root) + L"\\" + r.Key;
        EXPECT_EQ(RunRegedit(L"/e \"" + file + L"\" \"" + name + L"\""), 0) << testing::PrintToString(name);
        const TExport part = ParseExport(testsupport::ReadUtf16File(file));
        // After the cleaning a whole region may be gone, so only the other snapshots must have
        // content for each region.
        if (tag != L"cleaned") EXPECT_FALSE(part.empty()) << testing::PrintToString(name);
        // Inserting adds to lines already there, and all[k] keeps a key that has no values.
        for (const auto& [k, v] : part) all[k].insert(v.begin(), v.end());
    }
    return all;
}

// The window's user data points to this object, so it has to outlive every finding message sent to
// that window.
struct TCollector {
    RegScanner::TRegScanner* Scanner = nullptr;
    std::vector<TResultData> Findings;
};

// Stores a copy of the scanner's current finding for each notification, because the next finding
// takes its place in the scanner. Messages that arrive before the user data is set find a null
// collector; the ones sent during window creation need the default handling below.
LRESULT CALLBACK RoundTripProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == msg::WM_REGSCAN_NOTIFY && w == msg::REGSCAN_FINDING) {
        auto* c = reinterpret_cast<TCollector*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (c) c->Findings.push_back(c->Scanner->CurData());
        return 0;
    }
    return DefWindowProcW(hwnd, m, w, l);
}

// Runs all categories with a message-only window as the receiver, then keeps the findings whose
// key, value name or data contains the marker in any letter case. Findings about the machine's own
// entries are dropped here and so never reach the cleaner.
std::vector<TResultData> ScanMarked(const std::wstring& marker) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RoundTripProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneTestRoundTrip";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, L"CorvaneTestRoundTrip", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    TCollector c;
    RegScanner::TRegScanner scanner;
    c.Scanner = &scanner;
    // Has to come before Start, since a finding that arrives without a collector is lost.
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
    scanner.ParWin = w;
    scanner.ScanLevel = slNormal;
    // With threading off the scan is done when Start returns, so the window can be destroyed and
    // the findings read straight after.
    scanner.Threaded = false;
    for (int i = 0; i < kScanTypeCount; ++i) scanner.AddScanType(static_cast<TScanType>(i));
    scanner.Start();
    DestroyWindow(w);
    std::vector<TResultData> marked;
    const std::wstring lower = classlib::LowerCase(marker);
    for (auto& f : c.Findings)
        if (classlib::LowerCase(f.Key + L"|" + f.ValueName + L"|" + f.Data).find(lower) != std::wstring::npos)
            marked.push_back(f);
    return marked;
}

}  // namespace

// The order carries the test: plant, snapshot, scan, clean with backup, snapshot, import the
// backup, snapshot. The first and last snapshots must match, and the middle one must differ.
TEST(RegRoundTrip, CleanWithBackupAndRestoreGivesBackTheRegistry) {
    testsupport::TempDir dir;
    const std::wstring run = testsupport::UniqueName(L"CorvaneTestRt");
    // Names a file in the temporary folder that is never created, so an entry pointing to it is
    // invalid. The name includes the run marker, so such an entry is also recognised by its path.
    auto gone = [&](const std::wstring& ext) { return dir.File(run + L"gone" + ext); };

    const std::wstring cv = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    const std::wstring help = L"SOFTWARE\\Microsoft\\Windows\\Help";
    const std::wstring fwList = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\"
                                L"StandardProfile\\AuthorizedApplications\\List";
    const std::wstring fonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    const std::wstring shared = cv + L"SharedDlls";
    const std::wstring runMru = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU";
    const std::wstring menu = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\Start Menu\\Programs";
    const std::wstring runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring apps = L"AppEvents\\Schemes\\Apps";
    const std::wstring typed = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
    const std::wstring mui = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
    const std::wstring ifeo = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
    const std::wstring services = L"SYSTEM\\CurrentControlSet\\services\\";
    // Locals are destroyed in reverse order, so plant takes its values out before these objects
    // remove the keys they created.
    TFreshKey s1(LM, help), s2(LM, fwList), s3(LM, shared), s4(CU, runMru), s5(CU, menu), s6(CU, runKey),
        s7(CU, apps), s8(CU, typed), s9(CU, mui);

    // One invalid entry per category, and the part of the registry each one lies in.
    TPlant plant;
    std::vector<TRegion> regions;
    // Records what the snapshots cover. For a shared key that is the whole key, so a neighbouring
    // value lost in the cleaning or changed by the restore shows up too.
    auto key = [&](HKEY root, const std::wstring& k) { regions.push_back({root, k}); };
    plant.Str(CR, run + L"Refs\\shell", L"Tool", gone(L".exe"));                        // ActiveX class roots
    key(CR, run + L"Refs");
    plant.Str(CU, L"Software\\" + run + L"Sw", L"Exe", gone(L".exe"));                  // software
    key(CU, L"Software\\" + run + L"Sw");
    plant.Str(LM, cv + L"App Paths\\" + run + L"A.exe", L"", gone(L".exe"));            // application paths
    key(LM, cv + L"App Paths\\" + run + L"A.exe");
    plant.Str(CR, run + L"Cls\\DefaultIcon", L"", gone(L".ico") + L",3");               // file types
    key(CR, run + L"Cls");
    plant.ValueInShared(LM, help, run + L".hlp", dir.Path());                           // help files
    key(LM, help);
    // The value name is itself the program path, and the data repeats the path before the rule's
    // settings.
    plant.ValueInShared(LM, fwList, gone(L".exe"), gone(L".exe") + L":*:Enabled:Gone");  // firewall
    key(LM, fwList);
    plant.ValueInShared(LM, fonts, run + L" (TrueType)", gone(L".ttf"));                // fonts
    key(LM, fonts);
    plant.DwordInShared(LM, shared, gone(L".dll"), 3);                                  // shared DLLs
    key(LM, shared);
    // The data names notepad and carries no marker, so the value name has to.
    plant.ValueInShared(CU, runMru, run, L"notepad\\1");                                // history lists
    key(CU, runMru);
    plant.Str(LM, cv + L"Uninstall\\" + run + L"U", L"UninstallString", L"\"" + gone(L".exe") + L"\" /x");
    plant.Str(LM, cv + L"Uninstall\\" + run + L"U", L"DisplayName", L"Test program");   // uninstall
    key(LM, cv + L"Uninstall\\" + run + L"U");
    plant.Dword(CU, menu + L"\\" + run + L"Menu", L"Order", 1);                          // start menu
    key(CU, menu);
    plant.ValueInShared(CU, runKey, run + L"Start", L"\"" + gone(L".exe") + L"\" /min");  // startup
    key(CU, runKey);
    plant.Str(CU, apps + L"\\" + run + L"Snd\\Gone\\.Current", L"", gone(L".wav"));      // sounds
    key(CU, apps + L"\\" + run + L"Snd");
    plant.ValueInShared(CU, typed, run + L"Url", L"http://example.invalid/page");       // typed addresses
    key(CU, typed);
    // The debugger path has no marker either; the finding is recognised by the key name.
    plant.Str(LM, ifeo + L"\\" + run + L"I.exe", L"Debugger", L"C:\\tools\\catcher.exe -x");  // debuggers
    key(LM, ifeo + L"\\" + run + L"I.exe");
    // No value is written at any level of this chain, so the keys themselves are the invalid
    // entry.
    plant.Key(CU, apps + L"\\" + run + L"Empty\\Event\\.Current");                       // empty keys
    key(CU, apps + L"\\" + run + L"Empty");
    plant.Str(CR, L"Applications\\" + run + L"App.exe\\shell\\open\\command", L"", L"\"" + gone(L".exe") + L"\" \"%1\"");
    key(CR, L"Applications\\" + run + L"App.exe");                                        // applications
    plant.Str(LM, services + run + L"Svc", L"ImagePath", gone(L".sys"));                 // services
    key(LM, services + run + L"Svc");
    plant.ValueInShared(CU, mui, gone(L".exe") + L".FriendlyAppName", L"Gone tool");     // MUI cache
    key(CU, mui);
    plant.Str(CR, L"*\\Shell\\" + run + L"Verb\\command", L"", L"\"" + gone(L".exe") + L"\" \"%1\"");
    key(CR, L"*\\Shell\\" + run + L"Verb");                                               // context menus

    const std::wstring exports = dir.Path() + L"\\exports";
    ASSERT_TRUE(CreateDirectoryW(exports.c_str(), nullptr));
    const TExport before = ExportRegions(regions, exports, L"before");
    size_t plantedKeys = 0;
    // Parsed key lines are in upper case, so the marker is raised as well. Planted subkeys count
    // along with their top keys.
    for (const auto& [k, v] : before) plantedKeys += k.find(classlib::UpperCase(run)) != std::wstring::npos;
    ASSERT_GE(plantedKeys, 9u);   // the snapshot holds the planted keys themselves

    std::vector<TResultData> findings = ScanMarked(run);
    std::set<int> categories;
    for (const auto& f : findings) categories.insert(f.ScanType);
    // The set counts a category once however many findings it has. A new category therefore needs
    // a planted entry above, or this comparison fails.
    EXPECT_EQ(categories.size(), static_cast<size_t>(kScanTypeCount)) << "categories found: " << categories.size();

    const std::wstring data = dir.Path() + L"\\data";
    ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
    std::vector<TResultData*> ticked;
    // ticked holds addresses of elements of findings, so that vector must not grow or be reordered
    // from here on.
    for (auto& f : findings) {
        f.Checked = true;
        ticked.push_back(&f);
    }
    RegCleaner::TRegCleaner cleaner;
    CleanWithBackup(cleaner, data, ticked);
    std::wstring failedText;
    const classlib::TStringList failedList = cleaner.FailedEntries();
    for (int i = 0; i < failedList.Count(); ++i) failedText += failedList[i] + L"\n";
    std::wstring foundText;
    for (const auto& f : findings) foundText += std::to_wstring(f.ScanType) + L" " + Line(f) + L"\n";
    // Removal runs from the last finding to the first; a value whose key an earlier removal took
    // along is logged as a failed removal (its key no longer opens), every other entry must go.
    std::wstring expectedFailed;
    // Paths are kept in lower case with a closing backslash, so that a prefix test for "a\b\"
    // matches that key and its subkeys but not "a\bc".
    std::vector<std::pair<HKEY, std::wstring>> removedKeys;
    for (size_t i = findings.size(); i-- > 0;) {
        const TResultData& f = findings[i];
        std::wstring k = f.Key;
        while (!k.empty() && k.back() == L'\\') k.pop_back();
        const std::wstring lower = classlib::LowerCase(k) + L"\\";
        bool under = false;
        for (const auto& [root, gone] : removedKeys)
            if (root == f.RootKey && lower.rfind(gone, 0) == 0) under = true;
        // Tested before this entry's own removal is recorded, so only keys removed earlier in the
        // walk count.
        if (f.Kind == kRemoveValue && under) expectedFailed += RegCleaner::EntryText(f) + L"\n";
        if (f.Kind == kRemoveKey) removedKeys.push_back({f.RootKey, lower});
        // Cuts the last part off the path: "cls\defaulticon\" has its last inner backslash at
        // position 3, which leaves "cls\".
        if (f.Kind == kRemoveParentKey) removedKeys.push_back({f.RootKey, lower.substr(0, lower.rfind(L'\\', lower.size() - 2) + 1)});
    }
    // Compares whole texts, so the failed entries must also come in the order of removal.
    EXPECT_EQ(expectedFailed, failedText) << testing::PrintToString(foundText);
    ASSERT_FALSE(cleaner.BackupName().empty());

    for (const auto& f : findings) {
        SCOPED_TRACE(testing::PrintToString(Line(f)));
        std::wstring k = f.Key;
        while (!k.empty() && k.back() == L'\\') k.pop_back();
        // Findings show the unnamed value as "(Default)", while the registry knows it by an empty
        // name.
        const std::wstring value = f.ValueName == L"(Default)" ? L"" : f.ValueName;
        // What must be gone depends on the kind: the value, the key, or for the remaining kind the
        // key above it, found by cutting at the last backslash.
        if (f.Kind == kRemoveValue) EXPECT_FALSE(ValueExists(f.RootKey, k, value));
        else if (f.Kind == kRemoveKey) EXPECT_FALSE(KeyExists(f.RootKey, k));
        else EXPECT_FALSE(KeyExists(f.RootKey, k.substr(0, k.rfind(L'\\'))));
    }

    // Without this check a cleaning that changed nothing would pass the final comparison as well.
    EXPECT_FALSE(before == ExportRegions(regions, exports, L"cleaned"));

    // The restore as the restore dialog runs it: the editor imports the backup file by its full path.
    const std::wstring backup = data + L"\\Backup\\" + cleaner.BackupName() + L".reg";
    ASSERT_NE(GetFileAttributesW(backup.c_str()), INVALID_FILE_ATTRIBUTES) << testing::PrintToString(backup);
    EXPECT_EQ(RunRegedit(L"/s \"" + backup + L"\""), 0);

    // An import merges into the registry and deletes nothing that the file doesn't ask to delete,
    // so anything added since the first snapshot would show up here as a difference.
    const TExport after = ExportRegions(regions, exports, L"after");
    EXPECT_TRUE(before == after) << testing::PrintToString(Describe(before, after));
}
