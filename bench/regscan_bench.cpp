// Registry scan benchmark: walks the prefix registry with the scanner at each scan level and,
// in the same run, with a plain recursive enumeration of the same keys; prints time, keys per
// second and peak memory. Goal: a Normal scan within 1.2 times the plain enumeration in every round,
// under 64 MB.
//
// Nearly all of either walk is spent in round trips to the Wine server, whose speed follows the
// load of the (shared) machine from second to second: the same walk takes from 1.0 to 1.4 s from one
// second to the next on a quiet machine. So the plain enumeration and the Normal scan are measured
// alternately, three pairs of neighbouring runs to a round, and a round's ratio is the Normal scans'
// time over the plain enumerations' time in it (one pair alone moves by 20% either way); five
// rounds, and the figure is the median of their ratios, beside the worst round and the worst pair.
//
// With "record FILE" the benchmark instead writes every message of a Normal, a Safe and a Deep scan
// of every category (each progress key, category, finding in full with what it recorded of its
// entry, start and end, in order) to
// FILE, so that two builds of the scanner can be compared whole with a plain diff.
//
// With "calls" it counts the registry calls of one plain enumeration and of one Normal scan (by
// function, with the keys opened or looked for more than once) and prints them.
//
// The scan runs every category with a checker, plus a whole-tree value-reference walk (the walk
// several categories share: every value read, its path extracted and tested, every subkey passed
// through the report filter) over the same roots as the plain enumeration.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "engines/RegScanDispatch.h"
#include "engines/RegScanner.h"
#include "public/Messages.h"

#include "BenchRounds.h"
#include "RegCallCount.h"

namespace {

struct TRoot {
    HKEY Root;
    const wchar_t* Key;
};
// The roots of the benchmark's whole-tree walk. Like the Software category, the walk leaves out the
// class registrations below them ("SOFTWARE\Classes"): the scan reads those through
// HKEY_CLASSES_ROOT, in the categories that judge them.
const TRoot kRoots[] = {{HKEY_LOCAL_MACHINE, L"SOFTWARE"}, {HKEY_CURRENT_USER, L"Software"},
                        {HKEY_LOCAL_MACHINE, L"SYSTEM"}};

// What the floor enumerates: what the scan must read. The walk's roots without their class
// registrations, and HKEY_CLASSES_ROOT without the class, interface and type-library trees, which
// only a Deep scan walks (a Normal scan reads every other tree below HKEY_CLASSES_ROOT).
struct TFloorRoot {
    HKEY Root;
    const wchar_t* Key;
    std::vector<std::wstring> Without;   // subkeys of the root left out
};
const TFloorRoot kFloorRoots[] = {{HKEY_LOCAL_MACHINE, L"SOFTWARE", {L"Classes"}},
                                  {HKEY_CURRENT_USER, L"Software", {L"Classes"}},
                                  {HKEY_LOCAL_MACHINE, L"SYSTEM", {}},
                                  {HKEY_CLASSES_ROOT, L"", {L"CLSID", L"Interface", L"TypeLib"}}};

struct TCounts {
    long long Keys = 0, Values = 0, Messages = 0, Findings = 0;
};
TCounts gCounts;

void Enumerate(HKEY root, const std::wstring& path, const std::vector<std::wstring>& without = {}) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
    ++gCounts.Keys;
    DWORD subKeys = 0, values = 0, maxSub = 0, maxName = 0, maxData = 0;
    RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData, nullptr,
                     nullptr);
    std::wstring name(maxName + 2, L'\0');
    std::string data(maxData + 2, '\0');
    for (DWORD i = 0; i < values; ++i) {
        DWORD n = maxName + 1, d = maxData + 1, type = 0;
        if (RegEnumValueW(k, i, name.data(), &n, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &d) ==
            ERROR_SUCCESS)
            ++gCounts.Values;
    }
    std::wstring sub(maxSub + 2, L'\0');
    for (DWORD i = 0; i < subKeys; ++i) {
        DWORD n = maxSub + 1;
        if (RegEnumKeyExW(k, i, sub.data(), &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) continue;
        const std::wstring name(sub.c_str(), n);
        if (std::any_of(without.begin(), without.end(),
                        [&](const std::wstring& w) { return CompareStringOrdinal(w.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL; }))
            continue;
        Enumerate(root, path.empty() ? name : path + L"\\" + name);
    }
    RegCloseKey(k);
}

std::vector<std::wstring> WalkExclusions(RegScanner::TRegScanner&) { return {L"SOFTWARE\\Classes"}; }

void WalkAll(RegScanner::TRegScanner& s) {
    for (const auto& r : kRoots) s.CheckValueReferences(r.Root, r.Key, nullptr);
}

// The record of every message, when one is asked for.
RegScanner::TRegScanner* gRecorded = nullptr;
std::wostringstream* gRecord = nullptr;
HANDLE gRecordFile = INVALID_HANDLE_VALUE;
bool gRecordFailed = false;

// Writes what the record holds to its file as UTF-8 and empties it.
void FlushRecord() {
    const std::wstring text = gRecord->str();
    gRecord->str(std::wstring());
    if (text.empty()) return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    if (!WriteFile(gRecordFile, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        gRecordFailed = true;
}

std::wstring RootName(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return L"HKCR";
    if (root == HKEY_CURRENT_USER) return L"HKCU";
    if (root == HKEY_LOCAL_MACHINE) return L"HKLM";
    if (root == HKEY_USERS) return L"HKU";
    return std::to_wstring(reinterpret_cast<uintptr_t>(root));
}

void Record(WPARAM w, LPARAM l) {
    std::wostringstream& o = *gRecord;
    switch (w) {
    case msg::REGSCAN_KEY: o << L"key " << l << L" " << gRecorded->CurKey() << L"\n"; break;
    case msg::REGSCAN_CATEGORY: o << L"category " << l << L"\n"; break;
    case msg::REGSCAN_FINDING: {
        const TResultData& d = gRecorded->CurData();
        o << L"finding " << d.ScanType << L" " << d.Kind << L" " << d.Safe << L" " << d.Checked << L" "
          << RootName(d.RootKey) << L"|" << d.Key << L"|" << d.ValueName << L"|" << d.Data << L"|" << d.Reason
          << L"|" << d.Detail << L"|seen " << d.HasSeen << L" " << d.Seen << L"\n";
        break;
    }
    default: o << L"message " << w << L" " << l << L"\n"; break;
    }
    if (o.tellp() > (1 << 20)) FlushRecord();
}

LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == msg::WM_REGSCAN_NOTIFY) {
        if (gRecord) Record(w, l);
        if (w == msg::REGSCAN_CATEGORY) bench::regcalls::gCounts.Part = static_cast<int>(l);
        ++gCounts.Messages;
        if (w == msg::REGSCAN_FINDING) ++gCounts.Findings;
        return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

double PeakMB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return double(pmc.PeakPagefileUsage) / (1024.0 * 1024.0);
}

}  // namespace

// Every category at each level, every message written to the file.
int RecordScans(HWND wnd, const wchar_t* file) {
    gRecordFile = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (gRecordFile == INVALID_HANDLE_VALUE) return 1;
    std::wostringstream out;
    gRecord = &out;
    const wchar_t* levelNames[] = {L"Normal", L"Safe", L"Deep"};
    for (TScanLevel level : {slNormal, slSafe, slDeep}) {
        out << L"level " << levelNames[level] << L"\n";
        RegScanner::TRegScanner s;
        gRecorded = &s;
        s.ParWin = wnd;
        s.Threaded = false;
        s.ScanLevel = level;
        for (int t = 0; t < kScanTypeCount; ++t) s.AddScanType(static_cast<TScanType>(t));
        s.Start();
    }
    FlushRecord();
    CloseHandle(gRecordFile);
    gRecord = nullptr;
    gRecorded = nullptr;
    return gRecordFailed ? 1 : 0;
}

int wmain(int argc, wchar_t** argv) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneRegScanBench";
    RegisterClassW(&wc);
    HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    if (argc == 3 && std::wstring(argv[1]) == L"record") return RecordScans(wnd, argv[2]);

    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    long long plainKeys = 0;
    auto plain = [&] {
        gCounts = {};
        QueryPerformanceCounter(&t0);
        for (const auto& r : kFloorRoots) Enumerate(r.Root, r.Key, r.Without);
        QueryPerformanceCounter(&t1);
        plainKeys = gCounts.Keys;
        return Seconds(t0, t1, f);
    };
    plain();   // warms the caches
    double plainSeconds = plain();
    wprintf(L"plain enumeration : %8lld keys %8lld values %8.3f s %10.0f keys/s peak %6.1f MB\n", plainKeys,
            gCounts.Values, plainSeconds, plainKeys / plainSeconds, PeakMB());

    RegScanDispatch::TCategoryPlan walk;
    walk.Run = &WalkAll;
    walk.TemporaryExclusions = &WalkExclusions;
    RegScanDispatch::ScopedCategoryPlan bench(_EMPTY, walk);
    const wchar_t* levelNames[] = {L"Normal", L"Safe", L"Deep"};
    auto scan = [&](TScanLevel level, double& peak) {
        RegScanner::TRegScanner s;
        s.ParWin = wnd;
        s.Threaded = false;
        s.ScanLevel = level;
        for (int t = 0; t < kScanTypeCount; ++t)
            if (RegScanDispatch::FindCategoryPlan(static_cast<TScanType>(t))->Run) s.AddScanType(static_cast<TScanType>(t));
        gCounts = {};
        QueryPerformanceCounter(&t0);
        s.Start();
        QueryPerformanceCounter(&t1);
        double secs = Seconds(t0, t1, f);
        peak = PeakMB();
        wprintf(L"scan %-6ls       : %8lld keys %8lld msgs   %8.3f s %10.0f keys/s peak %6.1f MB findings %lld\n",
                levelNames[level], plainKeys, gCounts.Messages, secs, plainKeys / secs, peak, gCounts.Findings);
        return secs;
    };
    double normalPeak = 0;
    if (argc == 2 && std::wstring(argv[1]) == L"calls") {
        {
            bench::regcalls::Counting counting;
            plain();
        }
        bench::regcalls::Print("plain enumeration", bench::regcalls::gCounts);
        {
            bench::regcalls::Counting counting;
            scan(slNormal, normalPeak);
        }
        bench::regcalls::Print("Normal scan", bench::regcalls::gCounts);
        DestroyWindow(wnd);
        return 0;
    }
    // The plain enumeration was run once before it was timed; so is the scan (what it sets up once
    // per program, such as its patterns and folder texts, is not what a round compares).
    wprintf(L"warm-up:\n");
    scan(slNormal, normalPeak);
    constexpr int kPairsPerRound = 3;
    std::vector<double> ratios;
    double worstPair = 0;
    for (int round = 0; round < 5; ++round) {
        double plainSum = 0, normalSum = 0;
        for (int pair = 0; pair < kPairsPerRound; ++pair) {
            if (round > 0 || pair > 0) plainSeconds = plain();
            const double normalSeconds = scan(slNormal, normalPeak);
            plainSum += plainSeconds;
            normalSum += normalSeconds;
            worstPair = std::max(worstPair, normalSeconds / plainSeconds);
            wprintf(L"    pair %d: plain %.3f s, Normal %.3f s, ratio %.2f\n", pair + 1, plainSeconds, normalSeconds,
                    normalSeconds / plainSeconds);
        }
        ratios.push_back(normalSum / plainSum);
        wprintf(L"  round %d: plain %.3f s, Normal %.3f s, ratio %.2f\n", round + 1, plainSum, normalSum,
                ratios.back());
    }
    double peak = 0;
    scan(slSafe, peak);
    scan(slDeep, peak);
    const double ratio = bench::Median(ratios);
    const double worst = *std::max_element(ratios.begin(), ratios.end());
    wprintf(L"Normal scan peak %.1f MB (target < 64): %ls\n", normalPeak, normalPeak < 64.0 ? L"met" : L"NOT met");
    // The goal holds for every round, so the worst round decides.
    std::printf("GOAL Normal registry scan: %.2f x the plain enumeration (median of %zu rounds of %d pairs, worst round "
                "%.2f, worst single pair %.2f; goal: at most 1.20 in every round): %s\n", ratio, ratios.size(),
                kPairsPerRound, worst, worstPair, worst <= 1.2 ? "met" : "NOT met");
    DestroyWindow(wnd);
    return 0;
}
