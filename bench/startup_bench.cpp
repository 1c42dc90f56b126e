// Start-up benchmark: the time from starting Corvane.exe (installed by scripts/bench.sh into the
// prefix's program folder) to its main window shown, beside the time from starting a minimal Win32
// program (this program with --minimal-window, copied to C:\CorvaneBench\minimal.exe: one class, one
// window, a message loop) to its window shown, in the same run. One untimed start of each, then five
// rounds in which the two start by turns; prints the medians, the median of the rounds' ratios and the
// private memory of each program a second after its window was shown, with their goals.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "ShownWindow.h"

namespace {

const wchar_t kMinimalClass[] = L"CorvaneBenchMinimalWindow";
const wchar_t kProgram[] = L"C:\\Program Files (x86)\\Corvane Helmstrand\\Corvane.exe";
// This program, copied by scripts/bench.sh onto the prefix's C: drive, started as the minimal program.
const wchar_t kMinimal[] = L"C:\\CorvaneBench\\minimal.exe";

LRESULT CALLBACK MinimalProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

int MinimalWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = MinimalProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kMinimalClass;
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, kMinimalClass, L"Minimal", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                             480, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 1;
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

double Now() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}


struct Start {
    double seconds = -1;   // -1: the window was not shown within the time allowed
    double privateMb = 0;   // private bytes (committed, the page-file usage where the system leaves that 0)
    double workingMb = 0;
};

// Starts the program (in the job when one is given), waits for its visible window of the class,
// measures, then ends it (a close request first; ended by force when it does not go within five
// seconds).
Start StartOnce(const std::wstring& exe, const std::wstring& args, const wchar_t* cls, HANDLE job = nullptr) {
    Start r;
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const double t0 = Now();
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder.c_str(),
                        &si, &pi)) {
        std::printf("cannot start %ls (error %lu)\n", exe.c_str(), GetLastError());
        return r;
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    HWND found = nullptr;
    while (Now() - t0 < 60) {
        found = bench::ShownWindow(pi.dwProcessId, cls);
        if (found) {
            r.seconds = Now() - t0;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 2) == WAIT_OBJECT_0) break;
    }
    if (found) {
        Sleep(1000);
        PROCESS_MEMORY_COUNTERS_EX pmc{};
        pmc.cb = sizeof(pmc);
        if (GetProcessMemoryInfo(pi.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc)))
        {
            const SIZE_T priv = pmc.PrivateUsage ? pmc.PrivateUsage : pmc.PagefileUsage;
            r.privateMb = static_cast<double>(priv) / (1024.0 * 1024.0);
            r.workingMb = static_cast<double>(pmc.WorkingSetSize) / (1024.0 * 1024.0);
        }
        PostMessageW(found, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"--minimal-window") return MinimalWindow();
    if (GetFileAttributesW(kProgram) == INVALID_FILE_ATTRIBUTES || GetFileAttributesW(kMinimal) == INVALID_FILE_ATTRIBUTES) {
        std::printf("no installed program or minimal program (scripts/bench.sh installs them into the prefix)\n");
        return 0;
    }
    const std::wstring self = kMinimal;

    constexpr int kRuns = bench::kRounds;
    std::vector<double> ratios, minimal, program, minimalMb, programMb, minimalWs, programWs;
    // The main program and what it starts (the tray program, the boot-time helper, which stay running
    // from its first start on, as on a user's machine) run in a job of their own, ended as a whole
    // when the benchmark is done.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    struct EndJob {
        HANDLE job;
        ~EndJob() {
            if (job) {
                TerminateJobObject(job, 0);
                CloseHandle(job);
            }
        }
    } endJob{job};
    StartOnce(self, L"--minimal-window", kMinimalClass);   // untimed: brings both into the cache
    StartOnce(kProgram, L"", L"TFrmKQMain", job);
    for (int i = 0; i < kRuns; ++i) {
        const Start m = StartOnce(self, L"--minimal-window", kMinimalClass);
        const Start p = StartOnce(kProgram, L"", L"TFrmKQMain", job);
        if (m.seconds < 0 || p.seconds < 0) {
            std::printf("a window was not shown (minimal %.3f s, program %.3f s)\n", m.seconds, p.seconds);
            return 0;
        }
        minimal.push_back(m.seconds);
        ratios.push_back(p.seconds / m.seconds);
        program.push_back(p.seconds);
        minimalMb.push_back(m.privateMb);
        programMb.push_back(p.privateMb);
        minimalWs.push_back(m.workingMb);
        programWs.push_back(p.workingMb);
        std::printf("start %d: minimal program %.1f ms, Corvane.exe %.1f ms\n", i + 1, m.seconds * 1e3, p.seconds * 1e3);
    }
    const double mm = Median(minimal), pm = Median(program);
    std::printf("minimal Win32 program to its window shown: %.1f ms (median of %d), private memory %.1f MB, working set %.1f MB\n",
                mm * 1e3, kRuns, Median(minimalMb), Median(minimalWs));
    std::printf("Corvane.exe to its main window shown:      %.1f ms (median of %d), private memory %.1f MB, working set %.1f MB\n",
                pm * 1e3, kRuns, Median(programMb), Median(programWs));
    const double ratio = Median(ratios), privateMb = Median(programMb);
    bench::PrintGoal("start of Corvane.exe to its window", "the minimal Win32 program", ratio, ratios.size(), 2.0);
    std::printf("GOAL start-up private memory: %.1f MB (median of %zu starts; goal: at most 30.0): %s\n", privateMb,
                programMb.size(), privateMb <= 30.0 ? "met" : "NOT met");
    return 0;
}
