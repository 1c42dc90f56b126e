// One-click checkup benchmark: the home page's checkup as the page runs it (the checkup engine with
// the program's built-in rules, the page's default ignore list, its areas chained one after the
// other on this thread's message loop, the junk and registry areas on their workers), then its fix
// with the registry backup, each against its floor measured by turns in the same run.
//
// The corpus: the prefix registry and file tree the other benchmarks use, plus a planted tree of
// 5,000 files in the user's temporary folder (junk) and 1,000 program-cache values naming missing
// programs (registry findings). Every fix removes the planted corpus; it is planted again between
// rounds, outside the times.
//
// Floors. The areas run one after the other (the engine starts an area when the one before has
// ended), so the scan's floor is the sum of what its areas read, done bare: one recording run notes,
// through the program's import table, every registry key the checkup opened, every folder it listed
// and every file whose attributes it asked; the floor opens each distinct key once (its value and
// subkey lists read whole), lists each distinct folder once and asks each distinct file once. The
// fix's floor is what the fix does to the corpus, done bare: the planted values read and written to
// a backup file (flushed, as the backup is), then removed, and the planted files and their folders
// deleted. Goals: the scan within 1.3 times its floor, the fix within 1.5 times; the scan's peak
// private memory under 64 MB.
#include <windows.h>
#include <psapi.h>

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

#include "BenchRounds.h"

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

std::wstring TreeRoot() { return TempFolder() + L"\\CorvaneBench_checkup"; }
std::wstring FolderOf(int d) { return TreeRoot() + L"\\d" + std::to_wstring(d); }
std::wstring FileOf(int d, int f) { return FolderOf(d) + L"\\f" + std::to_wstring(f) + L".tmp"; }
std::wstring ValueOf(int v) {
    return L"C:\\CorvaneBench\\missing\\tool" + std::to_wstring(v) + L".exe.FriendlyAppName";
}

void PlantFiles() {
    CreateDirectoryW(TreeRoot().c_str(), nullptr);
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

struct TKeyRef {
    HKEY Root = nullptr;
    std::wstring Path;
    REGSAM View = 0;
    bool operator<(const TKeyRef& o) const { return std::tie(Root, Path, View) < std::tie(o.Root, o.Path, o.View); }
};

struct TRecord {
    std::mutex Lock;
    std::map<HKEY, TKeyRef> Open;   // handles the checkup holds, and the key each names
    std::set<TKeyRef> Keys;
    std::set<std::wstring> Folders, Files;
} gRecord;

using OpenKeyFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using CreateKeyFn = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY,
                                     LPDWORD);
using CloseKeyFn = LSTATUS(WINAPI*)(HKEY);
using FindExFn = HANDLE(WINAPI*)(LPCWSTR, FINDEX_INFO_LEVELS, LPVOID, FINDEX_SEARCH_OPS, LPVOID, DWORD);
using FindFn = HANDLE(WINAPI*)(LPCWSTR, LPWIN32_FIND_DATAW);
using AttrFn = DWORD(WINAPI*)(LPCWSTR);
using AttrExFn = BOOL(WINAPI*)(LPCWSTR, GET_FILEEX_INFO_LEVELS, LPVOID);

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

bool Predefined(HKEY k) {
    const auto v = reinterpret_cast<ULONG_PTR>(k);
    return v >= reinterpret_cast<ULONG_PTR>(HKEY_CLASSES_ROOT) && v <= reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_CONFIG);
}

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
    gRecord.Open[opened] = ref;
    gRecord.Keys.insert(ref);
}

void NoteFolder(LPCWSTR pattern) {
    if (!pattern) return;
    std::wstring folder = pattern;
    const size_t slash = folder.find_last_of(L'\\');
    if (slash == std::wstring::npos) return;
    folder.resize(slash);
    std::lock_guard<std::mutex> g(gRecord.Lock);
    gRecord.Folders.insert(folder);
}

void NoteFile(LPCWSTR path) {
    if (!path) return;
    std::lock_guard<std::mutex> g(gRecord.Lock);
    gRecord.Files.insert(path);
}

LSTATUS WINAPI HookOpenKey(HKEY k, LPCWSTR sub, DWORD options, REGSAM sam, PHKEY out) {
    const LSTATUS r = gOpenKey(k, sub, options, sam, out);
    if (r == ERROR_SUCCESS) NoteKey(k, sub, sam, *out);
    return r;
}
LSTATUS WINAPI HookCreateKey(HKEY k, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM sam,
                             LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disposition) {
    const LSTATUS r = gCreateKey(k, sub, reserved, cls, options, sam, sa, out, disposition);
    if (r == ERROR_SUCCESS) NoteKey(k, sub, sam, *out);
    return r;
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
BOOL WINAPI HookAttrEx(LPCWSTR path, GET_FILEEX_INFO_LEVELS level, LPVOID data) {
    NoteFile(path);
    return gAttrEx(path, level, data);
}

// Points every import slot of this program that holds a from address at its to address; answers
// how many slots were changed.
int SwapImports(const std::vector<std::pair<void*, void*>>& swaps) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int swapped = 0;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d)
        for (auto* t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function; ++t)
            for (const auto& [from, to] : swaps) {
                if (reinterpret_cast<void*>(t->u1.Function) != from) continue;
                DWORD old = 0;
                VirtualProtect(&t->u1.Function, sizeof(t->u1.Function), PAGE_READWRITE, &old);
                t->u1.Function = reinterpret_cast<ULONG_PTR>(to);
                VirtualProtect(&t->u1.Function, sizeof(t->u1.Function), old, &old);
                ++swapped;
            }
    return swapped;
}

std::vector<std::pair<void*, void*>> Hooks() {
    auto p = [](auto f) { return reinterpret_cast<void*>(f); };
    return {{p(gOpenKey), p(&HookOpenKey)}, {p(gCreateKey), p(&HookCreateKey)}, {p(gCloseKey), p(&HookCloseKey)},
            {p(gFindEx), p(&HookFindEx)},   {p(gFind), p(&HookFind)},           {p(gAttr), p(&HookAttr)},
            {p(gAttrEx), p(&HookAttrEx)}};
}

std::vector<std::pair<void*, void*>> Reversed(std::vector<std::pair<void*, void*>> swaps) {
    for (auto& s : swaps) std::swap(s.first, s.second);
    return swaps;
}

// ---- The floors ---------------------------------------------------------------------------------

// Each recorded key opened once, its value list (names and data) and subkey list read whole.
void ReadKeys() {
    std::wstring name(16384, L'\0');
    std::vector<BYTE> data(1 << 16);
    for (const TKeyRef& k : gRecord.Keys) {
        HKEY h = nullptr;
        if (gOpenKey(k.Root, k.Path.c_str(), 0, KEY_READ | k.View, &h) != ERROR_SUCCESS) continue;
        DWORD subKeys = 0, values = 0, maxData = 0;
        RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, &maxData, nullptr,
                         nullptr);
        if (data.size() < maxData + 2) data.resize(maxData + 2);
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
}

void ListFolders() {
    WIN32_FIND_DATAW fd;
    for (const std::wstring& f : gRecord.Folders) {
        HANDLE h = FindFirstFileExW((f + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) continue;
        while (FindNextFileW(h, &fd)) {
        }
        FindClose(h);
    }
}

void AskFiles() {
    WIN32_FILE_ATTRIBUTE_DATA a;
    for (const std::wstring& f : gRecord.Files) GetFileAttributesExW(f.c_str(), GetFileExInfoStandard, &a);
}

double ScanFloor() {
    const double t0 = bench::Now();
    ReadKeys();
    ListFolders();
    AskFiles();
    return bench::Now() - t0;
}

// What the fix does to the corpus, bare: the planted values read and written to a flushed backup
// file, then removed; the planted files and their folders deleted.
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
        for (int v = 0; v < kValues; ++v) RegDeleteValueW(k, ValueOf(v).c_str());
        RegCloseKey(k);
    }
    for (int d = 0; d < kFolders; ++d) {
        for (int f = 0; f < kFilesPerFolder; ++f) DeleteFileW(FileOf(d, f).c_str());
        RemoveDirectoryW(FolderOf(d).c_str());
    }
    return bench::Now() - t0;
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
        if (GetEnvironmentVariableW(L"CORVANE_BENCH_TRACE", nullptr, 0)) {
            engine_->OnAreaScanStart = [](uExamBase::TExamHelper*, uExamBase::TExamBase* a, int) {
                std::printf("  area %d scan starts at %.3f\n", a->AreaId, bench::Now());
                std::fflush(stdout);
            };
            engine_->OnAreaFixStart = [](uExamBase::TExamHelper*, uExamBase::TExamBase* a, int) {
                std::printf("  area %d fix starts at %.3f\n", a ? a->AreaId : -1, bench::Now());
                std::fflush(stdout);
            };
        }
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
        const double t0 = bench::Now();
        engine_->StartScan();
        Wait();
        return bench::Now() - t0;
    }

    // The page's "Fix Now" with the backup made; the registry findings outside the planted corpus
    // are unticked first, so the prefix's registry stays as the other benchmarks find it.
    double Fix() {
        if (uExamBase::TExamBase* reg = engine_->FindArea(uExamBase::kAreaRegistry))
            for (const auto& r : reg->Results)
                if (!Planted(r->Key)) r->Checked = false;
        engine_->MakeBackup = true;
        engine_->FixPrivacy = true;
        const double t0 = bench::Now();
        engine_->StartFix();
        Wait();
        return bench::Now() - t0;
    }

    int64_t Found(int areaId) {
        const uExamBase::TExamBase* a = engine_->FindArea(areaId);
        return a ? a->GetFoundAmount() : 0;
    }

private:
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
};

double PeakPrivateMB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return double(pmc.PeakPagefileUsage) / (1024.0 * 1024.0);
}

void RemoveCorpus() {
    FixFloor(TempFolder() + L"\\CorvaneBench_checkup.reg");
    DeleteFileW((TempFolder() + L"\\CorvaneBench_checkup.reg").c_str());
    RemoveDirectoryW(TreeRoot().c_str());
}

}  // namespace

int wmain() {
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
    std::printf("first fix: %.3f s\n", checkup.Fix());
    std::fflush(stdout);
    Plant();

    // The recording run: what the scan reads.
    const auto hooks = Hooks();
    const int swapped = SwapImports(hooks);
    checkup.Scan();
    SwapImports(Reversed(hooks));
    std::printf("recorded through %d import slots: %zu keys, %zu folders, %zu files asked\n", swapped,
                gRecord.Keys.size(), gRecord.Folders.size(), gRecord.Files.size());
    std::fflush(stdout);

    const bench::TRounds scan = bench::Alternate(bench::kRounds, ScanFloor, [&] { return checkup.Scan(); }, "scan");
    const int64_t junk = checkup.Found(uExamBase::kAreaJunk), reg = checkup.Found(uExamBase::kAreaRegistry);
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
            Plant();
            return t;
        },
        "fix");
    RemoveCorpus();
    DeleteFileW(floorBackup.c_str());

    std::printf("checkup scan: %.3f s (median), floor %.3f s; junk found %lld, registry found %lld; peak private "
                "memory %.1f MB\n",
                scan.MedianPath(), scan.MedianFloor(), static_cast<long long>(junk), static_cast<long long>(reg),
                peak);
    std::printf("checkup fix: %.3f s (median), floor %.3f s\n", fix.MedianPath(), fix.MedianFloor());
    // The areas run one after the other, never side by side: the scan's floor is the sum of theirs.
    bench::PrintGoal("checkup scan", "the sum of its areas' floors (keys read, folders listed, files asked)",
                     scan.MedianRatio(), scan.Ratio.size(), 1.3);
    bench::PrintGoal("checkup fix", "the backup's export and the removals, bare", fix.MedianRatio(), fix.Ratio.size(),
                     1.5);
    std::printf("GOAL checkup scan peak private memory: %.1f MB (goal: under 64): %s\n", peak,
                peak < 64.0 ? "met" : "NOT met");
    return 0;
}
