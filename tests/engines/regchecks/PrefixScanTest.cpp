// A whole Normal scan of the test prefix: every finding is one of the entries listed below, each of
// which was checked to be really invalid in a freshly made Wine prefix, and no finding names a file
// that exists. Entries that other tests of this program plant (test-marked names, files in their
// test-marked temporary folders) are left out, so the test does not depend on the order of tests.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "RegCheckHarness.h"
#include "classlib/SysUtils.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanner.h"
#include "public/Messages.h"
#include "tests/support/TestSupport.h"

namespace {

struct TCollected {
    RegScanner::TRegScanner* Scanner = nullptr;
    std::vector<TResultData> Findings;
};

LRESULT CALLBACK CollectAllProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == msg::WM_REGSCAN_NOTIFY && w == msg::REGSCAN_FINDING) {
        auto* c = reinterpret_cast<TCollected*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (c) c->Findings.push_back(c->Scanner->CurData());
        return 0;
    }
    return DefWindowProcW(hwnd, m, w, l);
}

// Every category at the level, on the test's thread; all findings.
std::vector<TResultData> ScanAll(TScanLevel level) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CollectAllProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTestPrefixScan";
        RegisterClassW(&wc);
        registered = true;
    }
    HWND w = CreateWindowExW(0, L"CorvaneTestPrefixScan", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    TCollected c;
    RegScanner::TRegScanner scanner;
    c.Scanner = &scanner;
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
    scanner.ParWin = w;
    scanner.ScanLevel = level;
    scanner.Threaded = false;
    for (int i = 0; i < kScanTypeCount; ++i) scanner.AddScanType(static_cast<TScanType>(i));
    scanner.Start();
    DestroyWindow(w);
    return c.Findings;
}

bool Marked(const TResultData& f) {
    const std::wstring all = classlib::LowerCase(f.Key + L"|" + f.ValueName + L"|" + f.Data);
    return all.find(classlib::LowerCase(testsupport::kTestMarker)) != std::wstring::npos;
}

// How a listed entry was confirmed to be invalid; the test confirms it again in the running prefix.
enum TProof {
    EmptyTree,      // the key and all its subkeys hold no value
    EmptyKey,       // the key holds no value and no subkey
    FontMissing,    // the data names a file in the Windows fonts folder that is not there
    FileMissing,    // the data names a file by full path that is not there
};

struct TExpected {
    TScanType Type;
    HKEY Root;
    std::wstring Key;
    std::wstring Value;
    std::wstring Data;
    std::wstring Reason;
    TProof Proof;
    const wchar_t* Why;
};

const wchar_t* const kFonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t* const kFontsWow = L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

std::vector<TExpected> ExpectedFindings() {
    const HKEY CR = HKEY_CLASSES_ROOT, LM = HKEY_LOCAL_MACHINE;
    std::vector<TExpected> v = {
        {_ACTIVEX, CR, L"*", L"(Default)", L"", L"Empty Key", EmptyTree,
         L"the all-files class holds only an empty shellex\\ContextMenuHandlers key"},
        {_FileType, CR, L"*", L"(Default)", L"", L"Empty Key", EmptyTree,
         L"the same empty class seen as a file type"},
        {_Services, LM, L"SYSTEM\\CurrentControlSet\\services\\FontCache3.0.0.0", L"ImagePath",
         L"C:\\windows\\Microsoft.Net\\Framework\\v3.0\\wpf\\presentationfontcache.exe",
         L"Service program specified not exists.", FileMissing,
         L"the font cache service of a framework that is not installed in the prefix"},
    };
    // The bitmap fonts are served from Wine's own data folder; the prefix's fonts folder is empty.
    for (const wchar_t* key : {kFonts, kFontsWow})
        for (const auto& [name, file] : std::vector<std::pair<std::wstring, std::wstring>>{
                 {L"Courier", L"coure.fon"}, {L"MS Sans Serif", L"sserife.fon"},
                 {L"MS Serif", L"serife.fon"}, {L"Small Fonts", L"smalle.fon"}})
            v.push_back({_Fonts, LM, key, name, file, L"Fonts File does not exist.", FontMissing,
                         L"names a bitmap font file that the prefix's fonts folder does not hold"});
    return v;
}

std::wstring Text(TScanType type, HKEY root, const std::wstring& key, const std::wstring& value,
                  const std::wstring& data, const std::wstring& reason) {
    return std::to_wstring(type) + L"|" + RegScanDefine::RootKeyName(root) + L"\\" + classlib::LowerCase(key) + L"|" +
           value + L"|" + data + L"|" + reason;
}

std::wstring Text(const TResultData& f) { return Text(f.ScanType, f.RootKey, f.Key, f.ValueName, f.Data, f.Reason); }

bool OpenKey(HKEY root, const std::wstring& key, HKEY& k) {
    return RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS;
}

// Values in the key and its whole subtree; -1 when the key does not open.
long long TreeValues(HKEY root, const std::wstring& key) {
    HKEY k = nullptr;
    if (!OpenKey(root, key, k)) return -1;
    DWORD subKeys = 0, values = 0;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < subKeys; ++i) {
        wchar_t name[256];
        DWORD n = 256;
        if (RegEnumKeyExW(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) names.push_back(name);
    }
    RegCloseKey(k);
    long long total = values;
    for (const auto& s : names) {
        const long long sub = TreeValues(root, key.empty() ? s : key + L"\\" + s);
        if (sub > 0) total += sub;
    }
    return total;
}

bool FileThere(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES || RegPathCheck::FileExistsWow(path);
}

std::wstring WindowsFolder() {
    wchar_t buf[MAX_PATH];
    GetWindowsDirectoryW(buf, MAX_PATH);
    return buf;
}

}  // namespace

TEST(PrefixScan, NormalScanReportsOnlyTheKnownInvalidEntries) {
    const std::vector<TResultData> all = ScanAll(slNormal);
    std::multiset<std::wstring> got;
    // Parents that the planting tests of this program create for their marked keys and leave as
    // empty skeletons (a fresh prefix has no HKCR\Directory); they are only skipped while empty.
    auto skeleton = [](const TResultData& f) {
        return f.RootKey == HKEY_CLASSES_ROOT && classlib::SameText(f.Key, L"Directory") && f.Data.empty() &&
               TreeValues(f.RootKey, f.Key) == 0;
    };
    for (const auto& f : all)
        if (!Marked(f) && !skeleton(f)) got.insert(Text(f));
    std::multiset<std::wstring> expected;
    for (const auto& e : ExpectedFindings()) expected.insert(Text(e.Type, e.Root, e.Key, e.Value, e.Data, e.Reason));

    std::wstring extra, missing;
    for (const auto& l : got)
        if (!expected.count(l)) extra += l + L"\n";
    for (const auto& l : expected)
        if (!got.count(l)) missing += l + L"\n";
    EXPECT_TRUE(extra.empty()) << "findings not known to be invalid:\n" << testing::PrintToString(extra);
    EXPECT_TRUE(missing.empty()) << "invalid entries not reported:\n" << testing::PrintToString(missing);
    EXPECT_EQ(expected, got);
}

TEST(PrefixScan, ListedEntriesAreReallyInvalidHere) {
    for (const auto& e : ExpectedFindings()) {
        SCOPED_TRACE(testing::PrintToString(RegScanDefine::RootKeyName(e.Root) + L"\\" + e.Key + L"|" + e.Value));
        switch (e.Proof) {
            case EmptyTree:
                EXPECT_EQ(TreeValues(e.Root, e.Key), 0) << testing::PrintToString(std::wstring(e.Why));
                break;
            case EmptyKey: {
                HKEY k = nullptr;
                ASSERT_TRUE(OpenKey(e.Root, e.Key, k));
                DWORD subKeys = 1, values = 1;
                RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                                 nullptr, nullptr);
                RegCloseKey(k);
                EXPECT_EQ(subKeys, 0u);
                EXPECT_EQ(values, 0u);
                break;
            }
            case FontMissing:
                EXPECT_FALSE(FileThere(WindowsFolder() + L"\\Fonts\\" + e.Data));
                break;
            case FileMissing:
                EXPECT_FALSE(FileThere(e.Data));
                break;
        }
    }
}

TEST(PrefixScan, NoFindingNamesAnExistingFile) {
    const std::vector<TResultData> all = ScanAll(slNormal);
    ASSERT_FALSE(all.empty());
    for (const auto& f : all) {
        if (f.Data.empty()) continue;
        std::wstring data = f.Data;
        // Font entries and help lists name their files relative to a folder.
        if (f.ScanType == _Fonts && data.find(L":\\") == std::wstring::npos)
            data = WindowsFolder() + L"\\Fonts\\" + data;
        if (f.ScanType == _HelpFiles) data = RegScanDefine::AddBackslash(data) + f.ValueName;
        // History entries are reported as such whatever they name; only their file tests count here.
        if ((f.ScanType == _MRU || f.ScanType == _IEUrl) && f.Reason.rfind(L"File(Folder) does not exist", 0) != 0)
            continue;
        const std::wstring path = RegPathCheck::ExtractDataFile(data, true);
        if (!path.empty()) EXPECT_FALSE(FileThere(path)) << testing::PrintToString(Text(f) + L" -> " + path);
    }
    // Lists whose value names are the files.
    for (const auto& f : all) {
        if (f.ScanType != _DLL && f.ScanType != _MUICache && f.ScanType != _FWALL && f.ScanType != _AppPath) continue;
        std::wstring name = f.ValueName;
        for (const wchar_t* suffix : {L".FriendlyAppName", L".ApplicationCompany"}) {
            const std::wstring s(suffix);
            if (name.size() > s.size() && classlib::SameText(name.substr(name.size() - s.size()), s))
                name.resize(name.size() - s.size());
        }
        if (name.size() < 3 || name[1] != L':' || name[2] != L'\\') continue;
        EXPECT_FALSE(FileThere(name)) << testing::PrintToString(Text(f));
    }
}
