// Registry export benchmark: plants a subtree of 50,000 values (500 keys of 100 values of mixed
// types) below HKCU\Software\CorvaneTest, exports it into a .reg file with the backup writer and,
// in the same run, with Wine's own "reg export"; prints both times and their ratio, then removes the
// subtree and the files. Target: the writer within 1.5 times reg export.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engines/RegExport.h"

namespace {

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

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

int Run(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = commandLine;
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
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

    LARGE_INTEGER t0, t1, t2;
    QueryPerformanceCounter(&t0);
    bool written = RegExport::ExportRegKeyToFile(HKEY_CURRENT_USER, base, ours, false);
    QueryPerformanceCounter(&t1);
    int rc = Run(L"\"" + std::wstring(sys) + L"\\reg.exe\" export \"HKEY_CURRENT_USER\\" + base + L"\" \"" + theirs +
                 L"\" /y");
    QueryPerformanceCounter(&t2);

    double a = Seconds(t0, t1), b = Seconds(t1, t2);
    std::printf("50000 values: writer %.3f s (%s), reg export %.3f s (exit %d), ratio %.2f (target <= 1.5)\n", a,
                written ? "written" : "NOT written", b, rc, b > 0 ? a / b : 0.0);
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
    DeleteFileW(ours.c_str());
    DeleteFileW(theirs.c_str());
    return written && rc == 0 ? 0 : 1;
}
