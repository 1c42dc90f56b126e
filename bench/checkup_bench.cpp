// One-click checkup benchmark: the home page's checkup as the page runs it (the checkup engine with
// the program's built-in rules, the page's default ignore list, its areas chained one after the
// other on this thread's message loop, the junk and registry areas on their workers), then its fix
// with the registry backup, each against its floor measured by turns in the same run.
//
// The corpus: the prefix registry and file tree the other benchmarks use, plus a planted tree of
// 5,000 files where the checkup's Junk area looks on this machine (3,000 in the user's temporary
// folder below the profile, 2,000 in the machine's, both as the program's own table of places names
// them; the starter's TEMP is no place of the elevated programs) and 1,000 program-cache values
// naming missing programs (registry findings). Every fix removes the planted corpus; it is planted
// again between rounds, outside the times. The benchmark stops with an error when the first scan
// finds fewer junk files or registry findings than were planted: an area that finds nothing would
// measure an empty folder.
//
// Floors. The areas run one after the other (the engine starts an area when the one before has
// ended), so the scan's floor is the sum of what its areas read, done bare, area by area: one
// recording run notes, through the program's import table and by the area running at the time,
// every registry key each area opened or read without opening (a root), every key it looked for
// and did not find, every folder it listed, every file whose attributes it asked (directly or through
// the shell's exists test, which the registry area uses on each path an entry names) and every file
// it opened; the floor opens each distinct key of an area once (its value and subkey lists read whole),
// looks once for each missing key, lists each folder once, asks each file once and opens each
// opened file once; and for the services an area opened (the security area reads their state and
// start type), one connection to the service manager with each service opened once and its status
// and configuration read. Each area's time and floor are printed beside each other. The fix's floor is
// what the fix does to the corpus, done bare: the planted values read and written to a backup file
// (flushed, as the backup is), then each read once more and removed (only what still reads as the
// scan saw it may go), and the planted files deleted through a handle on each after one read of its
// size and last write (only the file the scan listed may go), and their folders.
// Goals: the scan within 1.3 times its floor, the fix within 1.5 times; the scan's peak private
// memory under 64 MB.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/home/uPCExam.h"
#include "engines/ExamHelper.h"
#include "engines/OptUtility.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"

#include "BenchRounds.h"
#include "ImportSlots.h"
#include "Repeats.h"

namespace {

// ---- The corpus ---------------------------------------------------------------------------------

constexpr int kFolders = 5, kFilesPerFolder = 1000, kValues = 1000;
const wchar_t* const kMuiCache = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";

std::wstring TempFolder() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    std::wstring t = tmp;
    if (!t.empty() && t.back() == L'\\') t.pop_back();
    return t;
}

// The planted trees: in the user's temporary folder and in the machine's, from the table of places
// the programs expand their rules' macros by.
constexpr int kUserFolders = 3;
std::wstring TempPlace(int place) {
    return classlib::ExcludeTrailingBackslash(
        EnvironmentStrings::ExpandEnvMacros(place == 0 ? L"%temp%" : L"%windir%\\Temp"));
}
std::wstring TreeRoot(int place) { return TempPlace(place) + L"\\CorvaneBench_checkup"; }
std::wstring FolderOf(int d) { return TreeRoot(d < kUserFolders ? 0 : 1) + L"\\d" + std::to_wstring(d); }
std::wstring FileOf(int d, int f) { return FolderOf(d) + L"\\f" + std::to_wstring(f) + L".tmp"; }
std::wstring ValueOf(int v) {
    return L"C:\\CorvaneBench\\missing\\tool" + std::to_wstring(v) + L".exe.FriendlyAppName";
}

void PlantFiles() {
    // A fresh prefix has no temporary folder below the profile yet: it is made as the system makes it.
    for (int place = 0; place < 2; ++place) {
        CreateDirectoryW(TempPlace(place).c_str(), nullptr);
        CreateDirectoryW(TreeRoot(place).c_str(), nullptr);
    }
    for (int d = 0; d < kFolders; ++d) {
        CreateDirectoryW(FolderOf(d).c_str(), nullptr);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            HANDLE h = CreateFileW(FileOf(d, f).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;
            DWORD written = 0;
            WriteFile(h, "corvane", 7, &written, nullptr);
            CloseHandle(h);
        }
    }
}

void PlantValues() {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kMuiCache, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr)) return;
    for (int v = 0; v < kValues; ++v) {
        const std::wstring data = L"Corvane bench tool " + std::to_wstring(v);
        RegSetValueExW(k, ValueOf(v).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(k);
}

void Plant() {
    PlantFiles();
    PlantValues();
}

bool Planted(const std::wstring& key) { return key == kMuiCache; }

// ---- What the checkup reads, recorded through this program's import table ----------------------

using bench::TKeyRef;

// What one area read: the keys it opened, the keys it looked for and did not find (each probe is a
// call of its own), the folders it listed, the files whose attributes it asked and the files it
// opened (with the access it asked for).
struct TAreaRecord {
    std::set<TKeyRef> Keys, Missing;
    std::set<std::wstring> Folders, Files;
    std::set<std::pair<std::wstring, DWORD>> Opened;
    std::set<std::wstring> Services;   // services opened through the service manager
    std::map<TKeyRef, size_t> Opens, Probes;   // opens of each key, and looks for each missing one
    std::map<TKeyRef, size_t> CallsOnKey;      // calls on an open key (reads, listings, counts), by key
    std::map<std::string, size_t> CallsByKind; // every registry call, by function
    std::map<std::wstring, size_t> Listings;   // listings of each folder (one a pattern asked)
    size_t FileAsks = 0;        // asks of a file's attributes or existence, as made
    size_t LongNames = 0;       // paths asked for their long form
    double LongNameSeconds = 0; // inside those calls (each walks the path's folders)
    size_t RegistryCalls = 0;   // every call on a key, as made
    double RegistrySeconds = 0; // inside those calls (opens, creates, reads)
    std::map<std::pair<UINT, WPARAM>, size_t> Sent;   // messages sent, by message and code
    double SentSeconds = 0;     // inside the sends (the receiver's handling included)
};

// The area running when a call is made: the checkup starts an area when the one before has ended.
constexpr int kBeforeAreas = -1;
// From an area's end to the next area's start: the next area's engine starting (its worker made).
constexpr int kBetweenAreas = -2;
std::atomic<int> gArea{kBeforeAreas};

struct TRecord {
    std::mutex Lock;
    std::map<HKEY, TKeyRef> Open;   // handles the checkup holds, and the key each names
    std::map<int, TAreaRecord> Areas;
    TAreaRecord& Current() { return Areas[gArea.load()]; }
} gRecord;

using OpenKeyFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using CreateKeyFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                     LPDWORD);
using CloseKeyFn = LSTATUS(WINAPI*)(HKEY);
using FindExFn = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
using FindFn = HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW);
using AttrFn = DWORD(WINAPI*)(LPCWSTR);
using AttrExFn = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);
using EnumKeyFn = LSTATUS(WINAPI*)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPWSTR, LPDWORD, PFILETIME);
using EnumValueFn = LSTATUS(WINAPI*)(HKEY, DWORD, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using QueryValueFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using QueryInfoFn = LSTATUS(WINAPI*)(HKEY, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD, LPDWORD,
                                     LPDWORD, LPDWORD, PFILETIME);
using CreateFileFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using SendFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using LongNameFn = DWORD(WINAPI*)(LPCWSTR, LPWSTR, DWORD);
using PathExistsFn = BOOL(WINAPI*)(LPCWSTR);
using OpenServiceFn = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCWSTR, DWORD);

template <typename F>
F Real(const wchar_t* dll, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(dll), name)));
}
const OpenKeyFn gOpenKey = Real<OpenKeyFn>(L"advapi32.dll", "RegOpenKeyExW");
const CreateKeyFn gCreateKey = Real<CreateKeyFn>(L"advapi32.dll", "RegCreateKeyExW");
const CloseKeyFn gCloseKey = Real<CloseKeyFn>(L"advapi32.dll", "RegCloseKey");
const FindExFn gFindEx = Real<FindExFn>(L"kernel32.dll", "FindFirstFileExW");
const FindFn gFind = Real<FindFn>(L"kernel32.dll", "FindFirstFileW");
const AttrFn gAttr = Real<AttrFn>(L"kernel32.dll", "GetFileAttributesW");
const AttrExFn gAttrEx = Real<AttrExFn>(L"kernel32.dll", "GetFileAttributesExW");
const EnumKeyFn gEnumKey = Real<EnumKeyFn>(L"advapi32.dll", "RegEnumKeyExW");
const EnumValueFn gEnumValue = Real<EnumValueFn>(L"advapi32.dll", "RegEnumValueW");
const QueryValueFn gQueryValue = Real<QueryValueFn>(L"advapi32.dll", "RegQueryValueExW");
const QueryInfoFn gQueryInfo = Real<QueryInfoFn>(L"advapi32.dll", "RegQueryInfoKeyW");
const CreateFileFn gCreateFile = Real<CreateFileFn>(L"kernel32.dll", "CreateFileW");
const SendFn gSend = Real<SendFn>(L"user32.dll", "SendMessageW");
const LongNameFn gLongName = Real<LongNameFn>(L"kernel32.dll", "GetLongPathNameW");
const OpenServiceFn gOpenService = Real<OpenServiceFn>(L"advapi32.dll", "OpenServiceW");
// The shell's exists test asks the file's attributes inside its own library, out of sight of this
// program's import table: it is recorded as a call of its own. Its library is loaded on first use,
// and the program calls it through a slot of its own, outside the import table, that the first
// call fills: that slot is swapped by hand.
const PathExistsFn gPathExists = reinterpret_cast<PathExistsFn>(
    reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"shlwapi.dll"), "PathFileExistsW")));
#if defined(_WIN64)
extern "C" void* gPathExistsSlot __asm__("__imp_PathFileExistsW");
#else
extern "C" void* gPathExistsSlot __asm__("__imp__PathFileExistsW@4");
#endif

bool Predefined(HKEY k) {
    const auto v = reinterpret_cast<ULONG_PTR>(k);
    return v >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) && v <= reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_CONFIG);
}

// A key that opened is noted with its handle (keys are opened below it); one that did not open is
// noted as looked for.
void NoteKey(HKEY parent, LPCWSTR sub, REGSAM sam, HKEY opened) {
    std::lock_guard<std::mutex> g(gRecord.Lock);
    TKeyRef ref;
    if (Predefined(parent)) {
        ref.Root = parent;
    } else {
        const auto it = gRecord.Open.find(parent);
        if (it == gRecord.Open.end()) return;
        ref = it->second;
    }
    if (sub && *sub) ref.Path = ref.Path.empty() ? std::wstring(sub) : ref.Path + L"\\" + sub;
    ref.View |= sam & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (!opened) {
        gRecord.Current().Missing.insert(ref);
        ++gRecord.Current().Probes[ref];
        return;
    }
    gRecord.Open[opened] = ref;
    gRecord.Current().Keys.insert(ref);
    ++gRecord.Current().Opens[ref];
}

void NoteFolder(LPCWSTR pattern) {
    if (!pattern) return;
    std::wstring folder = pattern;
    const size_t slash = folder.find_last_of(L'\\');
    if (slash == std::wstring::npos) return;
    folder.resize(slash);
    std::lock_guard<std::mutex> g(gRecord.Lock);
    gRecord.Current().Folders.insert(folder);
    ++gRecord.Current().Listings[folder];
}

void NoteFile(LPCWSTR path) {
    if (!path) return;
    std::lock_guard<std::mutex> g(gRecord.Lock);
    gRecord.Current().Files.insert(path);
    ++gRecord.Current().FileAsks;
}

// A call on a key: counted, by function and by the key it was made on; one on a root handle (read
// without being opened) notes the root.
void NoteRead(HKEY k, double seconds, const char* kind) {
    std::lock_guard<std::mutex> g(gRecord.Lock);
    TAreaRecord& area = gRecord.Current();
    ++area.RegistryCalls;
    ++area.CallsByKind[kind];
    area.RegistrySeconds += seconds;
    if (Predefined(k)) {
        area.Keys.insert(TKeyRef{k, L"", 0});
        ++area.CallsOnKey[TKeyRef{k, L"", 0}];
    } else if (const auto it = gRecord.Open.find(k); it != gRecord.Open.end()) {
        ++area.CallsOnKey[it->second];
    }
}
// Runs one registry call, noting it and the time inside it.
template <typename Call>
LSTATUS TimedRead(HKEY k, Call call, const char* kind) {
    const double t0 = bench::Now();
    const LSTATUS r = call();
    NoteRead(k, bench::Now() - t0, kind);
    return r;
}
LSTATUS WINAPI HookOpenKey(HKEY k, LPCWSTR sub, DWORD options, REGSAM sam, PHKEY out) {
    const LSTATUS r = TimedRead(nullptr, [&] { return gOpenKey(k, sub, options, sam, out); }, "RegOpenKeyExW");
    NoteKey(k, sub, sam, r == ERROR_SUCCESS ? *out : nullptr);
    return r;
}
LSTATUS WINAPI HookCreateKey(HKEY k, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                             LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disposition) {
    const LSTATUS r = gCreateKey(k, sub, reserved, cls, options, sam, sa, out, disposition);
    NoteKey(k, sub, sam, r == ERROR_SUCCESS ? *out : nullptr);
    return r;
}
LSTATUS WINAPI HookEnumKey(HKEY k, DWORD i, LPWSTR name, LPDWORD n, LPDWORD r, LPWSTR cls, LPDWORD c, PFILETIME t) {
    return TimedRead(k, [&] { return gEnumKey(k, i, name, n, r, cls, c, t); }, "RegEnumKeyExW");
}
LSTATUS WINAPI HookEnumValue(HKEY k, DWORD i, LPWSTR name, LPDWORD n, LPDWORD r, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
    return TimedRead(k, [&] { return gEnumValue(k, i, name, n, r, type, data, size); }, "RegEnumValueW");
}
LSTATUS WINAPI HookQueryValue(HKEY k, LPCWSTR name, LPDWORD r, LPDWORD type, LPBYTE data, LPDWORD size) {
    return TimedRead(k, [&] { return gQueryValue(k, name, r, type, data, size); }, "RegQueryValueExW");
}
LSTATUS WINAPI HookQueryInfo(HKEY k, LPWSTR cls, LPDWORD c, LPDWORD r, LPDWORD keys, LPDWORD maxKey, LPDWORD maxCls,
                             LPDWORD values, LPDWORD maxName, LPDWORD maxData, LPDWORD sd, PFILETIME t) {
    return TimedRead(
        k, [&] { return gQueryInfo(k, cls, c, r, keys, maxKey, maxCls, values, maxName, maxData, sd, t); },
        "RegQueryInfoKeyW");
}
LSTATUS WINAPI HookCloseKey(HKEY k) {
    {
        std::lock_guard<std::mutex> g(gRecord.Lock);
        gRecord.Open.erase(k);
    }
    return gCloseKey(k);
}
HANDLE WINAPI HookFindEx(LPCWSTR pattern, FINDEX_INFO_LEVELS level, LPVOID data, FINDEX_SEARCH_OPS op, LPVOID filter,
                         DWORD flags) {
    NoteFolder(pattern);
    return gFindEx(pattern, level, data, op, filter, flags);
}
HANDLE WINAPI HookFind(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    NoteFolder(pattern);
    return gFind(pattern, data);
}
DWORD WINAPI HookAttr(LPCWSTR path) {
    NoteFile(path);
    return gAttr(path);
}
HANDLE WINAPI HookCreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                             DWORD flags, HANDLE templ) {
    if (path && disposition == OPEN_EXISTING) {
        std::lock_guard<std::mutex> g(gRecord.Lock);
        gRecord.Current().Opened.insert({path, access});
    }
    return gCreateFile(path, access, share, sa, disposition, flags, templ);
}
LRESULT WINAPI HookSend(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    const double t0 = bench::Now();
    const LRESULT r = gSend(w, m, wp, lp);
    const double t = bench::Now() - t0;
    std::lock_guard<std::mutex> g(gRecord.Lock);
    TAreaRecord& area = gRecord.Current();
    ++area.Sent[{m, wp}];
    area.SentSeconds += t;
    return r;
}
DWORD WINAPI HookLongName(LPCWSTR path, LPWSTR out, DWORD size) {
    const double t0 = bench::Now();
    const DWORD r = gLongName(path, out, size);
    const double t = bench::Now() - t0;
    std::lock_guard<std::mutex> g(gRecord.Lock);
    TAreaRecord& area = gRecord.Current();
    ++area.LongNames;
    area.LongNameSeconds += t;
    return r;
}
BOOL WINAPI HookAttrEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
    NoteFile(path);
    return gAttrEx(path, level, data);
}
SC_HANDLE WINAPI HookOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    if (name) {
        std::lock_guard<std::mutex> g(gRecord.Lock);
        gRecord.Current().Services.insert(name);
    }
    return gOpenService(manager, name, access);
}
BOOL WINAPI HookPathExists(LPCWSTR path) {
    NoteFile(path);
    return gPathExists(path);
}

std::vector<std::pair<void*, void*>> Hooks() {
    auto p = [](auto f) { return reinterpret_cast<void*>(f); };
    return {{p(gOpenKey), p(&HookOpenKey)}, {p(gCreateKey), p(&HookCreateKey)}, {p(gCloseKey), p(&HookCloseKey)},
            {p(gFindEx), p(&HookFindEx)},   {p(gFind), p(&HookFind)},           {p(gAttr), p(&HookAttr)},
            {p(gAttrEx), p(&HookAttrEx)},
            {p(gCreateFile), p(&HookCreateFile)}, {p(gEnumKey), p(&HookEnumKey)},
            {p(gEnumValue), p(&HookEnumValue)}, {p(gQueryValue), p(&HookQueryValue)},
            {p(gQueryInfo), p(&HookQueryInfo)}, {p(gSend), p(&HookSend)}, {p(gLongName), p(&HookLongName)},
            {p(gOpenService), p(&HookOpenService)}};
}

// Points one slot at to; answers what it held.
void* SwapSlot(void** slot, void* to) {
    DWORD old = 0;
    VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old);
    void* const was = *slot;
    *slot = to;
    VirtualProtect(slot, sizeof(*slot), old, &old);
    return was;
}

std::vector<std::pair<void*, void*>> Reversed(std::vector<std::pair<void*, void*>> swaps) {
    for (auto& s : swaps) std::swap(s.first, s.second);
    return swaps;
}

// ---- The floors ---------------------------------------------------------------------------------

// The registry calls the floor makes for an area (its opens, counts, value and subkey reads, looks
// for missing keys), counted as it runs: set by each run, the same every run.
std::map<const TAreaRecord*, size_t> gFloorCalls;

// Each key an area opened, opened once, its value list (names and data) and subkey list read whole.
void ReadKeys(const TAreaRecord& area) {
    size_t& calls = gFloorCalls[&area];
    calls = area.Keys.size() * 2 + area.Missing.size();
    std::wstring name(16384, L'\0');
    std::vector<BYTE> data(1 << 16);
    for (const TKeyRef& k : area.Keys) {
        HKEY h = nullptr;
        if (gOpenKey(k.Root, k.Path.c_str(), 0, KEY_READ | k.View, &h) != ERROR_SUCCESS) continue;
        DWORD subKeys = 0, values = 0, maxData = 0;
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, &maxData, nullptr,
                         nullptr);
        if (data.size() < maxData + 2) data.resize(maxData + 2);
        calls += values + subKeys;
        for (DWORD i = 0; i < values; ++i) {
            DWORD n = static_cast<DWORD>(name.size()), d = static_cast<DWORD>(data.size()), type = 0;
            RegEnumValueW(h, i, name.data(), &n, nullptr, &type, data.data(), &d);
        }
        for (DWORD i = 0; i < subKeys; ++i) {
            DWORD n = static_cast<DWORD>(name.size());
            RegEnumKeyExW(h, i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
        }
        RegCloseKey(h);
    }
    // Each key looked for and not there, looked for once.
    for (const TKeyRef& k : area.Missing) {
        HKEY h = nullptr;
        if (gOpenKey(k.Root, k.Path.c_str(), 0, KEY_READ | k.View, &h) == ERROR_SUCCESS) RegCloseKey(h);
    }
}

void ListFolders(const TAreaRecord& area) {
    WIN32_FIND_DATAW fd;
    for (const std::wstring& f : area.Folders) {
        HANDLE h = FindFirstFileExW((f + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) continue;
        while (FindNextFileW(h, &fd)) {
        }
        FindClose(h);
    }
}

// Each distinct file an area asked about (its attributes or whether it exists), asked once.
void AskFiles(const TAreaRecord& area) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    for (const std::wstring& f : area.Files) GetFileAttributesExW(f.c_str(), GetFileExInfoStandard, &a);
}

// Each file an area opened, opened once with the access it asked for.
void OpenFiles(const TAreaRecord& area) {
    for (const auto& [path, access] : area.Opened) {
        HANDLE h = gCreateFile(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
}

// The services an area opened: one connection to the manager, each service opened once and its
// status and configuration read.
void QueryServices(const TAreaRecord& area) {
    if (area.Services.empty()) return;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return;
    std::vector<BYTE> config(8192);
    for (const std::wstring& name : area.Services) {
        SC_HANDLE service = gOpenService(manager, name.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG);
        if (!service) continue;
        SERVICE_STATUS status{};
        QueryServiceStatus(service, &status);
        DWORD needed = 0;
        QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()),
                            static_cast<DWORD>(config.size()), &needed);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

// Seconds by area id (kBeforeAreas: what the checkup does before its first area starts;
// kBetweenAreas: between the areas).
using TAreaTimes = std::map<int, double>;

// The scan's floor: each area's reads done bare, one area after the other; answers the sum and
// adds each area's time to its entry of floors.
double ScanFloor(TAreaTimes& floors) {
    double total = 0;
    for (const auto& [id, area] : gRecord.Areas) {
        const double t0 = bench::Now();
        ReadKeys(area);
        ListFolders(area);
        AskFiles(area);
        OpenFiles(area);
        QueryServices(area);
        const double t = bench::Now() - t0;
        floors[id] += t;
        total += t;
    }
    return total;
}

// A listed file deleted bare, the least a checked delete does: opened for deletion (on itself,
// never through a link), its size and last write read once through that handle to see it is
// still the file the scan listed, and its name removed through the same handle.
size_t gFloorDeleted = 0;   // files the fix's floor deleted, summed over its runs
void DeleteCheckedFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // Under Wine these two classes are read from the open handle, which takes less than the one
    // class that holds both (that one asks for the file's name first).
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof(basic)) &&
        GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof(standard))) {
        FILE_DISPOSITION_INFO remove{TRUE};
        if (SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof(remove))) ++gFloorDeleted;
    }
    CloseHandle(h);
}

// What the fix does to the corpus, bare: the planted values read and written to a flushed backup
// file; then each value read once more (the clean removes only what still reads as the scan saw
// it) and removed; the planted files deleted as a checked delete does, and their folders.
double gFixFloorRegistry = 0, gFixFloorFiles = 0;   // the floor's two parts, summed over its runs
double FixFloor(const std::wstring& backupFile) {
    const double t0 = bench::Now();
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kMuiCache, 0, KEY_READ | KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
        std::wstring text = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\";
        text += kMuiCache;
        text += L"]\r\n";
        wchar_t data[512];
        for (int v = 0; v < kValues; ++v) {
            DWORD size = sizeof(data), type = 0;
            const std::wstring name = ValueOf(v);
            if (RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size)) continue;
            text += L"\"" + name + L"\"=\"" + std::wstring(data, size / sizeof(wchar_t) - 1) + L"\"\r\n";
        }
        HANDLE f = CreateFileW(backupFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
            FlushFileBuffers(f);
            CloseHandle(f);
        }
        for (int v = 0; v < kValues; ++v) {
            DWORD size = sizeof(data), type = 0;
            const std::wstring name = ValueOf(v);
            if (RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
                RegDeleteValueW(k, name.c_str());
        }
        RegCloseKey(k);
    }
    const double t1 = bench::Now();
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFilesPerFolder; ++f) DeleteCheckedFile(FileOf(d, f));
        RemoveDirectoryW(FolderOf(d).c_str());
    }
    const double t2 = bench::Now();
    gFixFloorRegistry += t1 - t0;
    gFixFloorFiles += t2 - t1;
    return t2 - t0;
}

// ---- The checkup, as the page drives it ---------------------------------------------------------

classlib::TStringList Rules(const wchar_t* name) {
    classlib::TStringList l;
    l.SetText(OptUtility::LoadRulesResource(name));
    return l;
}

class TCheckup {
public:
    explicit TCheckup(const std::wstring& dataFolder) {
        engine_ = std::make_unique<uExamBase::TExamHelper>(Rules(L"trashcfg"), Rules(L"tracecfg"), Rules(L"tuneupcfg"),
                                                           Rules(L"privacycfg"), nullptr, nullptr, nullptr,
                                                           dataFolder);
        // The end may come inside a message a worker sent, which GetMessage handles without
        // returning: a posted message wakes the loop.
        engine_->OnScanEnd = [this](uExamBase::TExamHelper* e) { Done(e); };
        engine_->OnFixEnd = [this](uExamBase::TExamHelper* e) { Done(e); };
        // Each area's time runs from its start to its end; what comes between one area's end and
        // the next one's start is counted apart.
        trace_ = GetEnvironmentVariableW(L"CORVANE_BENCH_TRACE", nullptr, 0) != 0;
        engine_->OnAreaScanStart = [this](uExamBase::TExamHelper*, uExamBase::TExamBase* a, int) {
            AreaStarts(a ? a->AreaId : kBeforeAreas, "scan");
        };
        engine_->OnAreaFixStart = [this](uExamBase::TExamHelper*, uExamBase::TExamBase* a, int) {
            AreaStarts(a ? a->AreaId : kBeforeAreas, "fix");
        };
        engine_->OnItemScan = [this](uExamBase::TExamHelper*, TBaseItem* item) {
            if (trace_) std::printf("    item %ls at %.4f\n", item->TranName.c_str(), bench::Now());
        };
        engine_->OnAreaScanEnd = engine_->OnAreaFixEnd = [this](uExamBase::TExamHelper*, uExamBase::TExamBase* a,
                                                                int) { AreaStarts(kBetweenAreas, "end of an area,"); };
        // What an untouched checkup leaves out, as the page writes it on its first start.
        ignore_ = uPCExam::DefaultIgnoreList(*engine_);
        engine_->IgnoreList = &ignore_;
        if (!ignore_.empty()) engine_->ApplyIgnoreList();
    }

    uExamBase::TExamHelper& Engine() { return *engine_; }

    // The page's scan: a fresh scan of every area (no clean happened just before).
    double Scan() {
        engine_->JunkOption = true;
        engine_->TraceOption = true;
        for (int i = 0; i < engine_->GetAreaCount(); ++i)
            if (uExamBase::TExamBase* a = engine_->GetArea(i); a->Trash)
                for (int k = 0; k < a->Trash->GetCount(); ++k) a->Trash->GetItem(k)->Skip = false;
        return Run([this] { engine_->StartScan(); });
    }

    // The page's "Fix Now" with the backup made; the registry findings outside the planted corpus
    // are unticked first, so the prefix's registry stays as the other benchmarks find it.
    double Fix() {
        if (uExamBase::TExamBase* reg = engine_->FindArea(uExamBase::kAreaRegistry))
            for (const auto& r : reg->Results)
                if (!Planted(r->Key)) r->Checked = false;
        engine_->MakeBackup = true;
        engine_->FixPrivacy = true;
        return Run([this] { engine_->StartFix(); });
    }

    // Seconds each area took in the last scan or fix.
    const TAreaTimes& AreaTimes() const { return areaTimes_; }

    int64_t Found(int areaId) {
        const uExamBase::TExamBase* a = engine_->FindArea(areaId);
        return a ? a->GetFoundAmount() : 0;
    }

private:
    template <typename Start>
    double Run(Start start) {
        areaTimes_.clear();
        gArea = kBeforeAreas;
        const double t0 = bench::Now();
        areaStart_ = t0;
        start();
        Wait();
        const double t1 = bench::Now();
        areaTimes_[gArea.load()] += t1 - areaStart_;
        gArea = kBeforeAreas;
        return t1 - t0;
    }

    void AreaStarts(int id, const char* what) {
        const double now = bench::Now();
        areaTimes_[gArea.load()] += now - areaStart_;
        areaStart_ = now;
        gArea = id;
        if (trace_) {
            std::printf("  area %d %s starts at %.3f\n", id, what, now);
            std::fflush(stdout);
        }
    }

    void Done(uExamBase::TExamHelper* e) {
        done_ = true;
        PostMessageW(e->Window(), WM_NULL, 0, 0);
    }

    void Wait() {
        MSG m;
        while (!done_ && GetMessageW(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        done_ = false;
    }

    std::unique_ptr<uExamBase::TExamHelper> engine_;
    std::vector<uExamBase::TIgnoreItem> ignore_;
    bool done_ = false;
    bool trace_ = false;
    double areaStart_ = 0;
    TAreaTimes areaTimes_;
};

double PeakPrivateMB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return double(pmc.PeakPagefileUsage) / (1024.0 * 1024.0);
}

// The registry area's findings, in the order the checkup holds them, one a line.
void WriteFindings(uExamBase::TExamHelper& engine, const std::wstring& file) {
    FILE* f = _wfopen(file.c_str(), L"wb");
    if (!f) return;
    if (const uExamBase::TExamBase* reg = engine.FindArea(uExamBase::kAreaRegistry))
        for (const auto& r : reg->Results)
            std::fprintf(f, "%p|%ls|%ls|%ls|%d|%d|%d|%ls|%ls|%d\n", static_cast<void*>(r->RootKey), r->Key.c_str(),
                         r->ValueName.c_str(), r->Data.c_str(), r->Safe ? 1 : 0, static_cast<int>(r->ScanType),
                         static_cast<int>(r->Kind), r->Reason.c_str(), r->Detail.c_str(), r->Checked ? 1 : 0);
    std::fclose(f);
}

void RemoveCorpus() {
    FixFloor(TempFolder() + L"\\CorvaneBench_checkup.reg");
    DeleteFileW((TempFolder() + L"\\CorvaneBench_checkup.reg").c_str());
    for (int place = 0; place < 2; ++place) RemoveDirectoryW(TreeRoot(place).c_str());
}

}  // namespace

// Words: "scan" runs the scan rounds only (no fix rounds); "findings FILE" writes the registry
// area's findings of the recording run to FILE.
int wmain(int argc, wchar_t** argv) {
    bool scanOnly = false;
    std::wstring findingsFile;
    for (int i = 1; i < argc; ++i) {
        const std::wstring w = argv[i];
        if (w == L"scan") scanOnly = true;
        else if (w == L"findings" && i + 1 < argc) findingsFile = argv[++i];
    }
    // The checkup's data folder (its registry backups) lies outside every folder the checkup cleans.
    CreateDirectoryW(L"C:\\CorvaneBench", nullptr);
    const std::wstring dataFolder = L"C:\\CorvaneBench\\checkup-data";
    CreateDirectoryW(dataFolder.c_str(), nullptr);
    const std::wstring floorBackup = dataFolder + L"\\floor-backup.reg";

    TCheckup checkup(dataFolder);
    // A first checkup and fix do once what later ones find done (the prefix's own junk and traces,
    // the tune-up items); neither is timed. The scan's peak memory is taken from the first scan.
    Plant();
    const double firstScan = checkup.Scan();
    const double peak = PeakPrivateMB();
    std::printf("first scan: %.3f s; junk found %lld, registry found %lld\n", firstScan,
                static_cast<long long>(checkup.Found(uExamBase::kAreaJunk)),
                static_cast<long long>(checkup.Found(uExamBase::kAreaRegistry)));
    std::fflush(stdout);
    {
        // What the benchmark is meant to measure must be there to find.
        const int64_t junk = checkup.Found(uExamBase::kAreaJunk), reg = checkup.Found(uExamBase::kAreaRegistry);
        if (junk < kFolders * kFilesPerFolder || reg < kValues) {
            std::printf("FAILED: the first scan found %lld junk files (%d planted in %ls and %ls) and %lld registry "
                        "findings (%d planted): an area would be measured on nothing\n",
                        static_cast<long long>(junk), kFolders * kFilesPerFolder, TreeRoot(0).c_str(),
                        TreeRoot(1).c_str(), static_cast<long long>(reg), kValues);
            std::printf("GOAL checkup scan: not measured: NOT met\n");
            RemoveCorpus();
            return 2;
        }
    }
    std::printf("first fix: %.3f s\n", checkup.Fix());
    std::fflush(stdout);
    Plant();

    // The recording run: what the scan reads.
    const auto hooks = Hooks();
    const int swapped = SwapImports(hooks) + 1;
    void* const pathExists = SwapSlot(&gPathExistsSlot, reinterpret_cast<void*>(&HookPathExists));
    const double recorded = checkup.Scan();
    const TAreaTimes recordedAreas = checkup.AreaTimes();
    SwapSlot(&gPathExistsSlot, pathExists);
    SwapImports(Reversed(hooks));
    if (!findingsFile.empty()) WriteFindings(checkup.Engine(), findingsFile);
    std::printf("recorded through %d import slots; the recording scan took %.3f s\n", swapped, recorded);
    for (const auto& [id, a] : gRecord.Areas)
        std::printf("  area %d read: %zu keys, %zu keys looked for and missing, %zu folders listed, %zu files asked "
                    "(%zu asks), %zu files opened, %zu services opened; %zu registry calls\n",
                    id, a.Keys.size(), a.Missing.size(), a.Folders.size(), a.Files.size(), a.FileAsks,
                    a.Opened.size(), a.Services.size(), a.RegistryCalls);
    // Where an area's time went in the recording run: inside registry calls, inside sent messages
    // (the receiver's handling included), and the rest.
    for (const auto& [id, a] : gRecord.Areas) {
        const auto at = recordedAreas.find(id);
        const double whole = at == recordedAreas.end() ? 0 : at->second;
        size_t sent = 0;
        for (const auto& [what, n] : a.Sent) sent += n;
        std::printf("  area %d recorded: %.3f s; registry calls %.3f s, %zu messages sent %.3f s, rest %.3f s\n", id,
                    whole, a.RegistrySeconds, sent, a.SentSeconds, whole - a.RegistrySeconds - a.SentSeconds);
        if (a.LongNames) std::printf("    long forms of paths asked: %zu, %.3f s\n", a.LongNames, a.LongNameSeconds);
        for (const auto& [what, n] : a.Sent)
            std::printf("    sent message %u code %llu: %zu\n", what.first, static_cast<unsigned long long>(what.second), n);
        // Folders listed more than once (by several patterns, items or finders).
        {
            const auto r = bench::RepeatsOf(a.Listings);
            if (r.Total) std::printf("    folder listings: %zu, of them %zu again\n", r.Total, r.Again);
            for (size_t i = 0; i < r.Most.size() && i < 8; ++i)
                std::printf("      %zu times: %ls\n", r.Most[i].first, r.Most[i].second->c_str());
        }
        // Registry calls by function, and the keys with the most calls made on them.
        for (const auto& [kind, n] : a.CallsByKind) std::printf("    %s: %zu calls\n", kind.c_str(), n);
        {
            std::vector<std::pair<size_t, const TKeyRef*>> most;
            for (const auto& [key, n] : a.CallsOnKey) most.push_back({n, &key});
            std::sort(most.begin(), most.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
            for (size_t i = 0; i < most.size() && i < 12; ++i)
                std::printf("      %zu calls on: %p %ls\n", most[i].first, static_cast<void*>(most[i].second->Root),
                            most[i].second->Path.c_str());
        }
        // Keys opened or looked for more than once.
        for (const auto* counts : {&a.Opens, &a.Probes}) {
            const auto r = bench::RepeatsOf(*counts);
            if (!r.Total) continue;
            std::printf("    %s: %zu, of them %zu again\n", counts == &a.Opens ? "opens" : "looks for missing keys",
                        r.Total, r.Again);
            for (size_t i = 0; i < r.Most.size() && i < 8; ++i)
                std::printf("      %zu times: %p %ls\n", r.Most[i].first, static_cast<void*>(r.Most[i].second->Root),
                            r.Most[i].second->Path.c_str());
        }
    }
    std::fflush(stdout);

    TAreaTimes scanAreas, floorAreas;
    const bench::TRounds scan = bench::Alternate(
        bench::kRounds, [&] { return ScanFloor(floorAreas); },
        [&] {
            const double t = checkup.Scan();
            for (const auto& [id, seconds] : checkup.AreaTimes()) scanAreas[id] += seconds;
            return t;
        },
        "scan");
    for (const auto& [id, a] : gRecord.Areas)
        if (a.RegistryCalls)
            std::printf("  area %d: %zu registry calls, floor %zu (%zu keys, %zu looked for and missing)\n", id,
                        a.RegistryCalls, gFloorCalls[&a], a.Keys.size(), a.Missing.size());
    // Where the scan's time goes, area by area, beside each area's floor (means of the rounds).
    for (const auto& [id, seconds] : scanAreas)
        std::printf("  area %d: scan %.3f s, floor %.3f s\n", id, seconds / bench::kRounds,
                    floorAreas[id] / bench::kRounds);
    const int64_t junk = checkup.Found(uExamBase::kAreaJunk), reg = checkup.Found(uExamBase::kAreaRegistry);
    const auto printScan = [&] {
        std::printf("checkup scan: %.3f s (median), floor %.3f s; junk found %lld, registry found %lld; peak private "
                    "memory %.1f MB\n",
                    scan.MedianPath(), scan.MedianFloor(), static_cast<long long>(junk), static_cast<long long>(reg),
                    peak);
    };
    const auto memoryGoal = [&] {
        std::printf("GOAL checkup scan peak private memory: %.1f MB (goal: under 64): %s\n", peak,
                    peak < 64.0 ? "met" : "NOT met");
    };
    const auto scanGoal = [&] {
        if (junk < kFolders * kFilesPerFolder || reg < kValues) {
            std::printf("GOAL checkup scan: the last round found %lld junk files and %lld registry findings, fewer "
                        "than were planted: NOT met\n",
                        static_cast<long long>(junk), static_cast<long long>(reg));
            return;
        }
        // The areas run one after the other, never side by side: the scan's floor is the sum of theirs.
        bench::PrintGoal("checkup scan",
                         "the sum of its areas' floors (keys read and looked for, folders listed, files asked and opened, services queried)",
                         scan.MedianRatio(), scan.Ratio.size(), 1.3);
    };
    if (scanOnly) {
        RemoveCorpus();
        printScan();
        scanGoal();
        memoryGoal();
        return 0;
    }
    TAreaTimes fixAreas;
    gFixFloorRegistry = gFixFloorFiles = 0;
    gFloorDeleted = 0;
    const bench::TRounds fix = bench::Alternate(
        bench::kRounds,
        [&] {
            const double t = FixFloor(floorBackup);
            Plant();
            return t;
        },
        [&] {
            checkup.Scan();
            const double t = checkup.Fix();
            for (const auto& [id, seconds] : checkup.AreaTimes()) fixAreas[id] += seconds;
            Plant();
            return t;
        },
        "fix");
    for (const auto& [id, seconds] : fixAreas) std::printf("  area %d: fix %.3f s\n", id, seconds / bench::kRounds);
    std::printf("  fix floor: registry (backup, reads, removals) %.3f s, files (checked deletes) %.3f s, %zu files "
                "deleted a round\n",
                gFixFloorRegistry / bench::kRounds, gFixFloorFiles / bench::kRounds, gFloorDeleted / bench::kRounds);
    RemoveCorpus();
    DeleteFileW(floorBackup.c_str());

    printScan();
    std::printf("checkup fix: %.3f s (median), floor %.3f s\n", fix.MedianPath(), fix.MedianFloor());
    scanGoal();
    bench::PrintGoal("checkup fix", "the backup's export and the removals, bare", fix.MedianRatio(), fix.Ratio.size(),
                     1.5);
    memoryGoal();
    return 0;
}
