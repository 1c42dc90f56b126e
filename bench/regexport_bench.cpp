// Registry export benchmark: plants a subtree of 50,000 values (500 keys of 100 values of mixed
// types) below HKCU\Software\CorvaneTest, exports it into a .reg file with the backup writer and,
// as its floor, with the system's own "reg export", the two by turns in five rounds; prints the median
// times and the median of the rounds' ratios, then removes the subtree and the files. Goal: the writer
// within 0.8 times reg export.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engines/RegExport.h"

#include "BenchRounds.h"

namespace {

// Each key gets 25 values of each of the four types, since v % 4 picks the type. Stops at the
// first key that cannot be created; missing parent keys are created along with it.
bool Plant(const std::wstring& base) {
    const BYTE bin[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (int k = 0; k < 500; ++k) {
        HKEY h;
        std::wstring key = base + L"\\Key" + std::to_wstring(k);
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr))
            return false;
        for (int v = 0; v < 100; ++v) {
            std::wstring name = L"Value" + std::to_wstring(v);
            std::wstring text = L"C:\\Program Files\\Corvane Bench\\file" + std::to_wstring(v) + L".dll";
            DWORD dw = v;
            switch (v % 4) {
            // Registry sizes are in bytes and count the terminating null: for v = 0 the text has
            // 40 characters, so (40 + 1) * 2 = 82 bytes are stored.
            case 0: RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   DWORD((text.size() + 1) * 2)); break;
            case 1: RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), 4); break;
            case 2: RegSetValueExW(h, name.c_str(), 0, REG_BINARY, bin, sizeof(bin)); break;
            default: RegSetValueExW(h, name.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                    DWORD((text.size() + 1) * 2)); break;
            }
        }
        RegCloseKey(h);
    }
    return true;
}

// Returns the program's exit code, or -1 when it cannot be started. It blocks until the program
// ends, so a caller's clock around it covers process start as well as the work.
int Run(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line it is given, so it gets a private, writable
    // copy.
    std::wstring cmd = commandLine;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    // Starts as a failure, so an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}

}  // namespace

int wmain() {
    const std::wstring base = L"Software\\CorvaneTest\\RegExportBench" + std::to_wstring(GetCurrentProcessId());
    if (!Plant(base)) {
        std::printf("could not plant the test subtree\n");
        return 1;
    }
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring ours = std::wstring(tmp) + L"CorvaneTest_bench_ours.reg";
    const std::wstring theirs = std::wstring(tmp) + L"CorvaneTest_bench_reg.reg";
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);

    // Both outcomes stick across the rounds: one failed export leaves written false, and rc keeps
    // the last nonzero exit code.
    bool written = true;
    int rc = 0;
    const bench::TRounds r = bench::Alternate(
        bench::kRounds,
        [&] {
            // Deleted before the clock starts, so each round creates its file anew and the
            // deletion is not timed.
            DeleteFileW(theirs.c_str());
            const double t0 = bench::Now();
            // The quotes keep paths with spaces whole; /y lets reg overwrite without asking, as a
            // prompt would block Run for good.
            const int code = Run(L"\"" + std::wstring(sys) + L"\\reg.exe\" export \"HKEY_CURRENT_USER\\" + base + L"\" \"" +
                                 theirs + L"\" /y");
            const double t = bench::Now() - t0;
            if (code != 0) rc = code;
            return t;
        },
        [&] {
            DeleteFileW(ours.c_str());
            const double t0 = bench::Now();
            const bool ok = RegExport::ExportRegKeyToFile(HKEY_CURRENT_USER, base, ours, false);
            const double t = bench::Now() - t0;
            written = written && ok;
            return t;
        },
        ".reg export");
    std::printf("50000 values: writer %.3f s (%s), reg export %.3f s (exit %d); medians\n", r.MedianPath(),
                written ? "written" : "NOT written", r.MedianFloor(), rc);
    bench::PrintGoal(".reg export of 50,000 values", "the system's reg export", r.MedianRatio(), r.Ratio.size(), 0.8);
    // Removes this run's own key with everything below it; the CorvaneTest parent stays.
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
    DeleteFileW(ours.c_str());
    DeleteFileW(theirs.c_str());
    // The exit code tells only whether every export succeeded; a missed speed goal does not change
    // it.
    return written && rc == 0 ? 0 : 1;
}
