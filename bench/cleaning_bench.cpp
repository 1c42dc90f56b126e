// Scans a planted tree of 100,000 files with the cleaning engine and, for comparison, walks the same
// tree with a bare FindFirstFileExW (basic information, large fetch). Prints both times.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "classlib/IniFiles.h"
#include "engines/TrashHelper.h"
#include "engines/Utilits.h"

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
    classlib::TMemIniFile ini;
    ini.SetText(L"[Root0]\nName=B\n[B0]\nTranName=Bench\nItem0=File|" + root +
                L"|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)(Exclude=)\n");
    TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
    helper.Threaded = false;
    helper.LoadRules();
    BareWalk(root);  // warm the cache
    auto t0 = std::chrono::steady_clock::now();
    int64_t bare = BareWalk(root);
    auto t1 = std::chrono::steady_clock::now();
    helper.StartScan();
    auto t2 = std::chrono::steady_clock::now();
    double bareMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
    double scanMs = std::chrono::duration<double, std::milli>(t2 - t1).count();
    wprintf(L"bare walk: %lld files in %.1f ms\n", static_cast<long long>(bare), bareMs);
    wprintf(L"engine scan: %lld files in %.1f ms (%.2f x the bare walk; target: at most 1.25)\n", static_cast<long long>(helper.GetItem(0)->FoundCount),
            scanMs, bareMs > 0 ? scanMs / bareMs : 0.0);
    Utilits::DeleteFolderTree(root);
    return 0;
}
