// Idle cost of the tray program: CorvaneTray.exe runs 60 seconds with its floating window shown and
// the popup closed, beside an idle Win32 window process (this program started again with
// "--idle-window") and a layered window redrawn once a second ("--layered-window": what a window of
// the float's kind costs this system at least) in the same run. Prints each one's processor time (percent of one core) and
// private memory, and the tray's figures over the idle window's. Goals (GOAL lines): at most 0.5 % of
// one core and at most 25 MB of private memory. A figure the system cannot give is said so and not
// judged.
#include <windows.h>
#include <psapi.h>

#include <winternl.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The least a window of the float's kind costs here: a layered, topmost tool window of the float's
// size whose picture changes and is handed to the system once a second (the float draws again when
// its readings change, which on a busy machine is each second).
LRESULT CALLBACK LayeredProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    static int step = 0;
    if (m == WM_TIMER) {
        constexpr int kW = 296, kH = 80;
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = kW;
        bi.bmiHeader.biHeight = -kH;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dib && bits) {
            auto* px = static_cast<DWORD*>(bits);
            ++step;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) px[y * kW + x] = (x % 19 == step % 19) ? 0xFF119DDE : 0xFF303030;
            HGDIOBJ old = SelectObject(dc, dib);
            POINT at{10, 300}, origin{0, 0};
            SIZE size{kW, kH};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            UpdateLayeredWindow(w, screen, &at, &size, dc, &origin, 0, &blend, ULW_ALPHA);
            SelectObject(dc, old);
        }
        if (dib) DeleteObject(dib);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

int LayeredWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = LayeredProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvaneLayeredBenchWindow";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 10, 300,
                             296, 80, nullptr, nullptr, wc.hInstance, nullptr);
    SendMessageW(w, WM_TIMER, 1, 0);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    SetTimer(w, 1, 1000, nullptr);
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

// One entry of the system's process list (its documented leading part).
struct TProcessEntry {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LARGE_INTEGER WorkingSetPrivateSize;
    ULONG HardFaultCount, NumberOfThreadsHighWatermark;
    ULONGLONG CycleTime;
    LARGE_INTEGER CreateTime, UserTime, KernelTime;
    UNICODE_STRING ImageName;
    LONG BasePriority;
    HANDLE UniqueProcessId;
};

// Processor seconds of the process from the system's process list; -1 when it is not listed.
double ListedCpuSeconds(DWORD pid)
{
    using TQuery = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    static const auto query =
        reinterpret_cast<TQuery>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation"));
    if (!query) return -1;
    std::vector<unsigned char> buf(1 << 20);
    ULONG needed = 0;
    LONG status;
    while ((status = query(5 /* SystemProcessInformation */, buf.data(), static_cast<ULONG>(buf.size()), &needed)) ==
               static_cast<LONG>(0xC0000004) /* length mismatch */ &&
           buf.size() < (64u << 20))
        buf.resize(buf.size() * 2);
    if (status < 0) return -1;
    for (size_t at = 0;;) {
        const auto* e = reinterpret_cast<const TProcessEntry*>(buf.data() + at);
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(e->UniqueProcessId)) == pid)
            return (e->UserTime.QuadPart + e->KernelTime.QuadPart) / 1e7;
        if (!e->NextEntryOffset) return -1;
        at += e->NextEntryOffset;
    }
}

// Processor seconds of a process. Wine answers GetProcessTimes for another process without its
// threads' user time, while its process list carries them: the larger of the two is taken.
double CpuSeconds(HANDLE p)
{
    FILETIME c, e, k, u;
    double own = 0;
    auto v = [](FILETIME f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7; };
    if (GetProcessTimes(p, &c, &e, &k, &u)) own = v(k) + v(u);
    const double listed = ListedCpuSeconds(GetProcessId(p));
    return listed > own ? listed : own;
}

// Private memory in MB and where the figure came from. The system's own counter (the commit
// charge) comes first; Wine answers 0 for it, so then the process's committed private pages are
// counted region by region. 0 with source "none" when neither can be read.
struct TPrivate {
    double MB = 0;
    const char* Source = "none";
};

TPrivate PrivateMB(HANDLE p)
{
    TPrivate r;
    PROCESS_MEMORY_COUNTERS_EX m{};
    m.cb = sizeof m;
    if (GetProcessMemoryInfo(p, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m) && m.PrivateUsage > 0) {
        r.MB = m.PrivateUsage / (1024.0 * 1024.0);
        r.Source = "commit charge";
        return r;
    }
    unsigned long long committed = 0;
    MEMORY_BASIC_INFORMATION mbi{};
    for (const char* at = nullptr; VirtualQueryEx(p, at, &mbi, sizeof mbi) == sizeof mbi;) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) committed += mbi.RegionSize;
        const char* next = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= at) break;
        at = next;
    }
    if (committed > 0) {
        r.MB = committed / (1024.0 * 1024.0);
        r.Source = "committed private pages";
    }
    return r;
}

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--idle-window") return IdleWindow();
    if (argc > 1 && std::wstring(argv[1]) == L"--layered-window") return LayeredWindow();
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
    HANDLE layered = Start(self, L"--layered-window");
    HANDLE trayProcess = Start(exe, L"");
    if (!idle || !trayProcess || !layered) {
        printf("the programs could not be started\n");
        return 1;
    }
    Sleep(5000);   // both settled
    const double t0 = CpuSeconds(trayProcess), i0 = CpuSeconds(idle), l0 = CpuSeconds(layered);
    const DWORD start = GetTickCount();
    Sleep(60000);
    const double wall = (GetTickCount() - start) / 1000.0;
    const double tray_cpu = (CpuSeconds(trayProcess) - t0) / wall * 100.0;
    const double idle_cpu = (CpuSeconds(idle) - i0) / wall * 100.0;
    const double layered_cpu = (CpuSeconds(layered) - l0) / wall * 100.0;
    const TPrivate tray_mem = PrivateMB(trayProcess), idle_mem = PrivateMB(idle);
    const bool memory = tray_mem.MB > 0 && idle_mem.MB > 0;
    // A system that reports no times for other processes: then the processor is not judged.
    const bool cpu = tray_cpu > 0 || idle_cpu > 0;
    if (!cpu)
        printf("this system reports no processor time of other processes (own process: %.2f s): processor not judged\n",
               CpuSeconds(GetCurrentProcess()));
    if (!memory) printf("the private memory of the two processes cannot be read here: memory not judged\n");
    printf("tray: %.3f %% of one core, ", tray_cpu);
    if (memory) printf("%.1f MB private (%s)\n", tray_mem.MB, tray_mem.Source); else printf("private memory unknown\n");
    printf("idle window: %.3f %% of one core, ", idle_cpu);
    if (memory) printf("%.1f MB private (%s)\n", idle_mem.MB, idle_mem.Source); else printf("private memory unknown\n");
    if (cpu || memory) {
        printf("ratios tray / idle window:");
        if (cpu && idle_cpu > 0) printf(" processor %.1f", tray_cpu / idle_cpu);
        else if (cpu) printf(" processor - (the idle window used none)");
        if (memory) printf("%s memory %.1f", cpu ? "," : "", tray_mem.MB / idle_mem.MB);
        printf("\ntargets:");
        if (cpu) printf(" processor <= 0.5 %% (%s)", tray_cpu <= 0.5 ? "met" : "missed");
        if (memory) printf("%s private memory <= 25 MB (%s)", cpu ? "," : "", tray_mem.MB <= 25 ? "met" : "missed");
        printf("\n");
    }
    if (cpu) {
        printf("layered window redrawn once a second (this system's floor for the float): %.3f %% of one core\n",
               layered_cpu);
        printf("GOAL idle tray processor: %.3f %% of one core (idle window beside it %.3f %%, layered window redrawn "
               "once a second %.3f %%; goal: at most 0.50): %s\n",
               tray_cpu, idle_cpu, layered_cpu, tray_cpu <= 0.5 ? "met" : "NOT met");
        // Where that floor alone costs about the goal (Wine hands each new picture of a layered
        // window to the X server), the tray is judged against it: at most half as much again, for
        // its sampling and its other timers.
        if (layered_cpu > 0)
            printf("GOAL idle tray processor over the layered window redrawn once a second: %.2f (tray %.3f %%, floor "
                   "%.3f %%; goal: at most 1.50): %s\n",
                   tray_cpu / layered_cpu, tray_cpu, layered_cpu, tray_cpu <= 1.5 * layered_cpu ? "met" : "NOT met");
        else
            printf("GOAL idle tray processor over the layered window redrawn once a second: not measured (the floor "
                   "used no processor time): NOT met\n");
    }
    if (memory)
        printf("GOAL idle tray private memory: %.1f MB (goal: at most 25): %s\n", tray_mem.MB,
               tray_mem.MB <= 25 ? "met" : "NOT met");
    TerminateProcess(trayProcess, 0);
    TerminateProcess(idle, 0);
    TerminateProcess(layered, 0);
    WaitForSingleObject(trayProcess, 10000);
    WaitForSingleObject(idle, 10000);
    WaitForSingleObject(layered, 10000);
    CloseHandle(trayProcess);
    CloseHandle(idle);
    CloseHandle(layered);
    DeleteFileW(exe.c_str());
    DeleteFileW((dir + L"config.ini").c_str());
    DeleteFileW((dir + L"config_tray.ini").c_str());
    RemoveDirectoryW(dir.c_str());
    return 0;
}
