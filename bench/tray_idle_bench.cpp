// Idle cost of the tray program: CorvaneTray.exe runs 60 seconds with its floating window shown and
// the popup closed, beside an idle Win32 window process (this program started again with
// "--idle-window") in the same run. Prints each one's processor time (percent of one core) and
// private memory, and the tray's figures over the idle window's. Targets: at most 0.5 % of one core
// and at most 25 MB of private memory.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

int IdleWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneIdleBenchWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"idle", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                             wc.hInstance, nullptr);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return 0;
}

HANDLE Start(const std::wstring& exe, const std::wstring& args)
{
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

double CpuSeconds(HANDLE p)
{
    FILETIME c, e, k, u;
    if (!GetProcessTimes(p, &c, &e, &k, &u)) return 0;
    auto v = [](FILETIME f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    return v(k) + v(u);
}

double PrivateMB(HANDLE p)
{
    PROCESS_MEMORY_COUNTERS_EX m{};
    m.cb = sizeof m;
    if (!GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) return 0;
    return m.PrivateUsage / (1024.0 * 1024.0);
}

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--idle-window") return IdleWindow();
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring tray = Folder(self) + L"..\\bin\\CorvaneTray.exe";
    // Run from the build folder (outside the prefix's drives), the programs are taken from where
    // scripts/bench.sh installs them: the program folder and C:\CorvaneBench (this program).
    const wchar_t kInstalledTray[] = L"C:\\Program Files (x86)\\Corvane Helmstrand\\CorvaneTray.exe";
    const wchar_t kInstalledSelf[] = L"C:\\CorvaneBench\\tray_idle.exe";
    if (GetFileAttributesW(tray.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(kInstalledTray) != INVALID_FILE_ATTRIBUTES)
        tray = kInstalledTray;
    if (self[1] != L':' && GetFileAttributesW(kInstalledSelf) != INVALID_FILE_ATTRIBUTES)
        lstrcpynW(self, kInstalledSelf, MAX_PATH);
    // A program folder of its own with config.ini, so the data folder is that folder.
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    const std::wstring dir = std::wstring(tmp) + L"CorvaneTrayBench\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring exe = dir + L"CorvaneTray.exe";
    if (!CopyFileW(tray.c_str(), exe.c_str(), FALSE)) {
        printf("CorvaneTray.exe not found beside the benchmarks\n");
        return 1;
    }
    HANDLE ini = CreateFileW((dir + L"config.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ini != INVALID_HANDLE_VALUE) CloseHandle(ini);
    DeleteFileW((dir + L"config_tray.ini").c_str());

    HANDLE idle = Start(self, L"--idle-window");
    HANDLE trayProcess = Start(exe, L"");
    if (!idle || !trayProcess) {
        printf("the programs could not be started\n");
        return 1;
    }
    Sleep(5000);   // both settled
    const double t0 = CpuSeconds(trayProcess), i0 = CpuSeconds(idle);
    const DWORD start = GetTickCount();
    Sleep(60000);
    const double wall = (GetTickCount() - start) / 1000.0;
    const double tray_cpu = (CpuSeconds(trayProcess) - t0) / wall * 100.0;
    const double idle_cpu = (CpuSeconds(idle) - i0) / wall * 100.0;
    const double tray_mb = PrivateMB(trayProcess), idle_mb = PrivateMB(idle);
    // Some systems (Wine) report no times or memory for other processes: then nothing is measured.
    if (tray_cpu == 0 && idle_cpu == 0 && tray_mb < 0.1 && idle_mb < 0.1) {
        printf("this system reports no processor time or memory of other processes (own process: %.2f s, %.1f MB): "
               "no measurement\n",
               CpuSeconds(GetCurrentProcess()), PrivateMB(GetCurrentProcess()));
    } else {
        printf("tray: %.3f %% of one core, %.1f MB private\n", tray_cpu, tray_mb);
        printf("idle window: %.3f %% of one core, %.1f MB private\n", idle_cpu, idle_mb);
        printf("ratios tray / idle window: processor %.1f, memory %.1f\n", idle_cpu > 0 ? tray_cpu / idle_cpu : 0.0,
               idle_mb > 0 ? tray_mb / idle_mb : 0.0);
        printf("targets: processor <= 0.5 %% (%s), private memory <= 25 MB (%s)\n", tray_cpu <= 0.5 ? "met" : "missed",
               tray_mb <= 25 ? "met" : "missed");
    }
    TerminateProcess(trayProcess, 0);
    TerminateProcess(idle, 0);
    WaitForSingleObject(trayProcess, 10000);
    WaitForSingleObject(idle, 10000);
    CloseHandle(trayProcess);
    CloseHandle(idle);
    DeleteFileW(exe.c_str());
    DeleteFileW((dir + L"config.ini").c_str());
    DeleteFileW((dir + L"config_tray.ini").c_str());
    RemoveDirectoryW(dir.c_str());
    return 0;
}
