/*
 * Plants registry entries, runs the scanner or cleaner on the calling thread and turns findings
 * into text lines that tests compare as multisets. A scan reports to a hidden message window,
 * whose procedure copies each finding into a collector; Marked then keeps those that name a
 * planted entry. L builds expected lines in the layout Line gives to real ones, so the two must
 * change together. TPlant and TFreshKey undo their registry changes when destroyed, and
 * TFakeDrives replaces the drive test for as long as it lives, so all three must outlive the scans
 * that depend on them.
 */
#include "RegCheckHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "classlib/SysUtils.h"
#include "engines/RegCleaner.h"
#include "engines/RegPathCheck.h"
#include "engines/RegScanDefine.h"
#include "engines/RegScanner.h"
#include "public/Messages.h"

namespace regcheckstest {

namespace {

// Lives on the stack of Scan and is reached through the window's user data, so it is valid only
// while that call runs.
struct TCollector {
    RegScanner::TRegScanner* Scanner = nullptr;
    std::vector<TResultData> Findings;
};

LRESULT CALLBACK CollectProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    if (m == msg::WM_REGSCAN_NOTIFY && w == msg::REGSCAN_FINDING) {
        auto* c = reinterpret_cast<TCollector*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        // Stores a copy, because CurData gives the scanner's current finding and the scan moves on
        // to others.
        if (c) c->Findings.push_back(c->Scanner->CurData());
        return 0;
    }
    return DefWindowProcW(hwnd, m, w, l);
}

// The window class can be registered once per process, hence the static flag; each call still
// creates a new window. With HWND_MESSAGE as parent it is never shown and gets no broadcasts.
HWND MakeWindow() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CollectProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTestRegChecks";
        RegisterClassW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, L"CorvaneTestRegChecks", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Fixes the 64-bit registry view, so that planting and cleanup reach the same keys whether the
// tests are built for 32 or 64 bits.
const REGSAM kView = KEY_WOW64_64KEY;

}  // namespace

std::wstring Line(const TResultData& f) {
    std::wstring s = RegScanDefine::RootKeyName(f.RootKey) + L"\\" + f.Key + L"|" + f.ValueName + L"|" + f.Data +
                     L"|" + std::to_wstring(f.Kind) + L"|" + (f.Safe ? L"safe" : L"unsafe") + L"|" + f.Reason + L"|" +
                     f.Detail;
    return s;
}

// The caller sets level and categories beforehand. Threaded must be false: the findings are
// returned and the window destroyed right after Start, so the scan has to be finished by then.
std::vector<TResultData> Scan(RegScanner::TRegScanner& scanner) {
    TCollector c;
    c.Scanner = &scanner;
    HWND w = MakeWindow();
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
    scanner.ParWin = w;
    scanner.Threaded = false;
    scanner.Start();
    scanner.ParWin = nullptr;
    DestroyWindow(w);
    return c.Findings;
}

// Searches the key and value name but not the data, so an unrelated entry that merely points at a
// planted file is left out. The break counts a finding once even if several markers match; an
// empty marker would match everything.
std::multiset<std::wstring> Marked(const std::vector<TResultData>& findings, const std::vector<std::wstring>& markers) {
    std::multiset<std::wstring> lines;
    for (const auto& f : findings) {
        const std::wstring where = classlib::LowerCase(f.Key + L"\\" + f.ValueName);
        for (const auto& m : markers)
            if (where.find(classlib::LowerCase(m)) != std::wstring::npos) {
                lines.insert(Line(f));
                break;
            }
    }
    return lines;
}

// The entries are passed on as pointers and stay the caller's, so they must remain valid until
// this returns.
void CleanWithBackup(RegCleaner::TRegCleaner& cleaner, const std::wstring& dataFolder,
                     const std::vector<TResultData*>& entries) {
    cleaner.DataFolder = dataFolder;
    cleaner.MakeBackup = true;
    cleaner.Threaded = false;
    cleaner.SetEntries(entries);
    cleaner.Start();
}

std::multiset<std::wstring> ScanFor(const std::vector<TScanType>& categories, TScanLevel level,
                                    const std::vector<std::wstring>& markers) {
    RegScanner::TRegScanner scanner;
    scanner.ScanLevel = level;
    for (TScanType t : categories) scanner.AddScanType(t);
    return Marked(Scan(scanner), markers);
}

// Undoes the plants in reverse order. Entries that a cleaner has already removed simply fail to
// open and are passed over.
TPlant::~TPlant() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->IsValue) {
            HKEY k = nullptr;
            if (RegOpenKeyExW(it->Root, it->Key.c_str(), 0, KEY_SET_VALUE | kView, &k) == ERROR_SUCCESS) {
                RegDeleteValueW(k, it->Value.c_str());
                RegCloseKey(k);
            }
        } else {
            HKEY k = nullptr;
            if (RegOpenKeyExW(it->Root, it->Key.c_str(), 0, KEY_ALL_ACCESS | kView, &k) == ERROR_SUCCESS) {
                // With a null subkey this empties the key but leaves the key itself, which the
                // RegDeleteKeyExW call below then removes.
                RegDeleteTreeW(k, nullptr);
                RegCloseKey(k);
            }
            RegDeleteKeyExW(it->Root, it->Key.c_str(), kView, 0);
        }
    }
}

// Creates the key and notes what to delete later. For CLSID\{guid}\TypeLib\Inner that is
// CLSID\{guid}, so CLSID stays. If no component is marked, the full key is noted and later deleted
// with all its content, so existing keys need ValueInShared instead.
void TPlant::Key(HKEY root, const std::wstring& key) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &k, nullptr) ==
        ERROR_SUCCESS)
        RegCloseKey(k);
    // The planted top: the first component that carries the marker or a GUID; it goes with its subtree.
    std::wstring top;
    size_t pos = 0;
    for (;;) {
        size_t next = key.find(L'\\', pos);
        std::wstring part = key.substr(pos, next == std::wstring::npos ? std::wstring::npos : next - pos);
        top = key.substr(0, next == std::wstring::npos ? key.size() : next);
        if (classlib::LowerCase(part).find(L"corvanetest") != std::wstring::npos || (!part.empty() && part[0] == L'{'))
            break;
        if (next == std::wstring::npos) break;
        pos = next + 1;
    }
    // Several plants below one top share a single cleanup item.
    for (const auto& i : items_)
        if (!i.IsValue && i.Root == root && classlib::SameText(i.Key, top)) return;
    items_.push_back({root, top, L"", false});
}

// An empty name sets the default value. The size is in bytes and includes the terminator: "Both"
// takes (4 + 1) * 2 = 10.
void TPlant::Str(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    Key(root, key);
    RegSetKeyValueW(root, key.c_str(), name.c_str(), REG_SZ, value.c_str(),
                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void TPlant::Dword(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
    Key(root, key);
    RegSetKeyValueW(root, key.c_str(), name.c_str(), REG_DWORD, &value, sizeof(value));
}

// For keys that also hold entries of others: only the value is noted for removal. A value of the
// same name would be overwritten and then deleted, so the name must be unique.
void TPlant::ValueInShared(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    items_.push_back({root, key, name, true});
}

void TPlant::DwordInShared(HKEY root, const std::wstring& key, const std::wstring& name, DWORD value) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView, nullptr, &k, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(k);
    items_.push_back({root, key, name, true});
}

// Eight random 16-bit numbers give 32 hex digits, 38 characters with dashes and braces. The
// leading brace is what TPlant::Key recognises as a planted top.
std::wstring NewGuid() {
    static std::mt19937 gen(GetTickCount() ^ GetCurrentProcessId());
    std::uniform_int_distribution<unsigned> d(0, 0xFFFF);
    wchar_t buf[64];
    swprintf(buf, 64, L"{%04X%04X-%04X-%04X-%04X-%04X%04X%04X}", d(gen), d(gen), d(gen), d(gen), d(gen), d(gen),
             d(gen), d(gen));
    return buf;
}

// Q: appears to have no root and S: to be a CD drive, whatever the machine has; other letters get
// the real answer.
TFakeDrives::TFakeDrives() {
    RegPathCheck::SetDriveTypeProbe([](const std::wstring& root) -> UINT {
        switch (towupper(root[0])) {
            case L'Q': return DRIVE_NO_ROOT_DIR;
            case L'S': return DRIVE_CDROM;
            default: return GetDriveTypeW(root.c_str());
        }
    });
}

// Clears the probe rather than restoring an earlier one, so two instances must not overlap.
TFakeDrives::~TFakeDrives() { RegPathCheck::SetDriveTypeProbe(nullptr); }

std::wstring L(const std::wstring& root, const std::wstring& key, const std::wstring& value, const std::wstring& data,
               int kind, bool safe, const std::wstring& reason, const std::wstring& detail) {
    return root + L"\\" + key + L"|" + value + L"|" + data + L"|" + std::to_wstring(kind) + L"|" +
           (safe ? L"safe" : L"unsafe") + L"|" + reason + L"|" + detail;
}

static std::wstring Dump(const std::multiset<std::wstring>& s) {
    std::wstring out;
    for (const auto& l : s) out += l + L"\n";
    return out;
}

// Multisets make a finding reported twice a failure. EXPECT lets the test continue with its next
// scan after a mismatch.
void ExpectLines(const std::multiset<std::wstring>& expected, const std::multiset<std::wstring>& got) {
    EXPECT_EQ(expected, got) << "expected:\n" << testing::PrintToString(Dump(expected)) << "\ngot:\n"
                             << testing::PrintToString(Dump(got));
}

// Any failure to open counts as absent, including denied access.
bool KeyExists(HKEY root, const std::wstring& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& name) {
    return RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

// Finds the first missing part of the path before creating it. If A exists but A\B does not,
// asking for A\B\C stores A\B in top_. If the whole key is already there, top_ stays empty and the
// destructor deletes nothing.
TFreshKey::TFreshKey(HKEY root, const std::wstring& key) : root_(root) {
    for (size_t pos = 0;;) {
        const size_t next = key.find(L'\\', pos);
        const std::wstring part = key.substr(0, next);
        if (!KeyExists(root, part)) {
            top_ = part;
            break;
        }
        if (next == std::wstring::npos) break;
        pos = next + 1;
    }
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &k, nullptr) ==
        ERROR_SUCCESS)
        RegCloseKey(k);
}

TFreshKey::~TFreshKey() {
    if (top_.empty()) return;
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_, top_.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS) {
        RegDeleteTreeW(k, nullptr);
        RegCloseKey(k);
    }
    RegDeleteKeyExW(root_, top_.c_str(), KEY_WOW64_64KEY, 0);
}

}  // namespace regcheckstest
