// Scans a planted tree of 100,000 files with the cleaning engine and, as its floor, walks the same
// tree with a bare FindFirstFileExW (basic information, large fetch), in alternating rounds (each
// scan by a fresh engine, which is destroyed outside the time). Prints the median ratio and its goal.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchRounds.h"

#include "classlib/IniFiles.h"
#include "engines/TrashHelper.h"

namespace {

int64_t BareWalk(const std::wstring& dir) {
    int64_t n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return 0;
    do {
        if (fd.cFileName[0] == L'.' && (!fd.cFileName[1] || (fd.cFileName[1] == L'.' && !fd.cFileName[2]))) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += BareWalk(dir + L"\\" + fd.cFileName);
        else ++n;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return n;
}

}  // namespace

int wmain() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring root = std::wstring(tmp) + L"CorvaneBench_cleaning";
    CreateDirectoryW(root.c_str(), nullptr);
    const int folders = 100, perFolder = 1000;
    for (int d = 0; d < folders; ++d) {
        std::wstring sub = root + L"\\d" + std::to_wstring(d);
        CreateDirectoryW(sub.c_str(), nullptr);
        for (int f = 0; f < perFolder; ++f) {
            std::wstring p = sub + L"\\f" + std::to_wstring(f) + L".tmp";
            HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    const std::wstring rules = L"[Root0]\nName=B\n[B0]\nTranName=Bench\nItem0=File|" + root +
                               L"|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)\n";
    BareWalk(root);  // warm the cache
    int64_t bare = 0, found = 0;
    const auto timedBareWalk = [&] {
        const double t0 = bench::Now();
        bare = BareWalk(root);
        return bench::Now() - t0;
    };
    // The engine's scan of the tree; with record false, a scan stamp set just now means "walk, but
    // record nothing".
    const auto timedScan = [&](bool record) {
        classlib::TMemIniFile ini;
        ini.SetText(rules);
        auto helper = std::make_unique<TTrashHelper>(&ini, TFileFilter{}, nullptr, nullptr);
        helper->Threaded = false;
        helper->LoadRules();
        if (!record) helper->SetRescan(false);
        const double t0 = bench::Now();
        helper->StartScan();
        const double t = bench::Now() - t0;
        if (record) found = helper->GetItem(0)->FoundCount;
        return t;
    };
    const bench::TRounds r = bench::Alternate(bench::kRounds, timedBareWalk, [&] { return timedScan(true); }, "junk scan");
    // What the engine's walk costs by itself, by turns with the bare walk again.
    const bench::TRounds w = bench::Alternate(bench::kRounds, timedBareWalk, [&] { return timedScan(false); });
    wprintf(L"engine walk recording nothing: %.2f x the bare walk (median of %zu rounds)\n", w.MedianRatio(),
            w.Ratio.size());
    wprintf(L"bare walk: %lld files in %.1f ms (median)\n", static_cast<long long>(bare), r.MedianFloor() * 1e3);
    wprintf(L"engine scan: %lld files in %.1f ms (median)\n", static_cast<long long>(found), r.MedianPath() * 1e3);
    std::fflush(stdout);
    // A scan that lists fewer files than were planted measured less than it is meant to.
    if (found < static_cast<int64_t>(folders) * perFolder || bare < static_cast<int64_t>(folders) * perFolder) {
        wprintf(L"FAILED: the scan listed %lld and the bare walk %lld of the %d planted files\n",
                    static_cast<long long>(found), static_cast<long long>(bare), folders * perFolder);
        wprintf(L"GOAL junk scan of 100,000 files: not measured: NOT met\n");
        return 2;
    }
    bench::PrintGoal("junk scan of 100,000 files", "the bare FindFirstFileExW walk", r.MedianRatio(), r.Ratio.size(), 1.25);
    // The planted tree stays for the next run: scripts/bench.sh removes it from outside (removing
    // 100,000 files through the system takes minutes under Wine).
    return 0;
}
