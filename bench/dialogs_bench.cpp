// Dialogs benchmark: what the user waits for around the main program's dialogs, each against the
// start of the minimal Win32 program measured in the same run (the start-up benchmark's floor: its
// program, copied by scripts/bench.sh to C:\CorvaneBench\minimal.exe, started with --minimal-window,
// to its window shown).
// Corvane.exe (installed by scripts/bench.sh) is started once and its main window waited for; then,
// round by round, the floor is measured and each dialog is opened as the user opens it and closed
// again:
//   settings: the tray program's request to open the settings (the message it posts), to the dialog
//             shown; Esc to the dialog gone;
//   backup, restore: a click on the caption band's button (press and release at its middle, posted
//             where the pointer would be), to the dialog shown; Esc to the dialog gone.
// Goals: shown within 1.5 times the floor, gone within 0.3 times.
// Beside them, each round measures the system's own hide of an activated window of this benchmark
// (no code of ours in it): under Wine's X11 driver without a window manager every hide of such a
// window waits up to 2 s for a manager that never answers, and each dialog's close holds one such
// hide. The NOTE lines give that time and the close figures less it; the GOAL lines stay as measured.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "BenchRounds.h"
#include "ShownWindow.h"

namespace {

const wchar_t kProgram[] = L"C:\\Program Files (x86)\\Corvane Helmstrand\\Corvane.exe";
const wchar_t kMinimal[] = L"C:\\CorvaneBench\\minimal.exe";
const wchar_t kMinimalClass[] = L"CorvaneBenchMinimalWindow";
constexpr UINT kSettingsMessage = 2041;   // the tray program's "open the settings" (public/Messages.h)

HWND Shown(DWORD pid, const wchar_t* cls) { return bench::ShownWindow(pid, cls); }

// Waits (polling every millisecond) until Done holds; the seconds it took, or -1 after Limit seconds.
template <typename F>
double WaitFor(F done, double limit = 20) {
    const double t0 = bench::Now();
    while (bench::Now() - t0 < limit) {
        if (done()) return bench::Now() - t0;
        Sleep(1);
    }
    return -1;
}

// The minimal program from its start to its window shown; ended again.
double MinimalStart() {
    std::wstring cmd = L"\"" + std::wstring(kMinimal) + L"\" --minimal-window";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const double t0 = bench::Now();
    if (!CreateProcessW(kMinimal, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    HWND w = nullptr;
    double took = -1;
    while (bench::Now() - t0 < 30) {
        if ((w = Shown(pi.dwProcessId, kMinimalClass))) {
            took = bench::Now() - t0;
            break;
        }
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    if (w) PostMessageW(w, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return took;
}

// Handles what the thread's queue holds.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The system's own hide of an activated popup window of this program, as a modal dialog is shown
// and hidden: the seconds ShowWindow(SW_HIDE) took.
double SystemHide() {
    static const wchar_t kClass[] = L"CorvaneBenchHideWindow";
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kClass;
        registered = RegisterClassW(&wc) != 0;
    }
    HWND w = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 200, 120, nullptr, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
    if (!w) return -1;
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    const double shown = bench::Now();
    while (bench::Now() - shown < 0.2) {
        Pump();
        Sleep(5);
    }
    const double t0 = bench::Now();
    ShowWindow(w, SW_HIDE);
    const double took = bench::Now() - t0;
    DestroyWindow(w);
    Pump();
    return took;
}

// A press and release at a client point of the main window, posted to the window a pointer there
// would reach (with a move first, so the button knows the pointer is over it).
void ClickAt(HWND main, POINT client) {
    POINT screen = client;
    ClientToScreen(main, &screen);
    HWND target = main;
    for (HWND child; (child = ChildWindowFromPointEx(target, [&] {
                          POINT p = screen;
                          ScreenToClient(target, &p);
                          return p;
                      }(), CWP_SKIPINVISIBLE | CWP_SKIPDISABLED)) && child != target;)
        target = child;
    POINT p = screen;
    ScreenToClient(target, &p);
    const LPARAM at = MAKELPARAM(p.x, p.y);
    PostMessageW(target, WM_MOUSEMOVE, 0, at);
    PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// Returns once the window's thread has handled everything before this message (its drawing done).
void Idle(HWND w) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &r);
}

struct TTimes {
    double Shown = -1, Gone = -1;
};

// Opens one dialog through Open, waits for the visible window of class Cls, presses Esc in it (the
// key posted to the dialog's window, as the keyboard delivers it to the window with the focus) and
// waits until no such window is shown and the main window takes input again, its mask gone.
template <typename Open>
TTimes OpenAndClose(DWORD pid, HWND main, const wchar_t* cls, Open open) {
    TTimes t;
    const double t0 = bench::Now();
    open();
    HWND dialog = nullptr;
    const double shown = WaitFor([&] { return (dialog = Shown(pid, cls)) != nullptr; });
    if (shown < 0) return t;
    // Shown once the program is idle again (what showing it drew is on the screen).
    Idle(dialog);
    t.Shown = bench::Now() - t0;
    Sleep(300);   // the user looks at it
    HWND focus = dialog;
    GUITHREADINFO gui{sizeof(gui)};
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) && gui.hwndFocus) focus = gui.hwndFocus;
    const double t1 = bench::Now();
    PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
    PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
    // Gone: the dialog hidden, and the main window taking input again with its grey mask away (its
    // frame, the child window that fills it, is disabled while the mask is up).
    const HWND frame = FindWindowExW(main, nullptr, nullptr, nullptr);
    const double gone =
        WaitFor([&] { return !Shown(pid, cls) && IsWindowEnabled(main) && (!frame || IsWindowEnabled(frame)); });
    if (gone >= 0) {
        Idle(main);   // the main window drawn again without its mask
        t.Gone = bench::Now() - t1;
    }
    Sleep(200);
    return t;
}

}  // namespace

int wmain() {
    if (GetFileAttributesW(kProgram) == INVALID_FILE_ATTRIBUTES || GetFileAttributesW(kMinimal) == INVALID_FILE_ATTRIBUTES) {
        std::printf("no installed program or minimal program (scripts/bench.sh installs them into the prefix)\n");
        return 0;
    }
    // The main program and what it starts run in a job, ended as a whole at the end.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job) SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    std::wstring cmd = L"\"" + std::wstring(kProgram) + L"\"";
    const std::wstring folder = std::wstring(kProgram).substr(0, std::wstring(kProgram).find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(kProgram, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder.c_str(), &si,
                        &pi)) {
        std::printf("cannot start %ls (error %lu)\n", kProgram, GetLastError());
        return 0;
    }
    if (job) AssignProcessToJobObject(job, pi.hProcess);
    ResumeThread(pi.hThread);
    HWND main = nullptr;
    WaitFor([&] { return (main = Shown(pi.dwProcessId, L"TFrmKQMain")) != nullptr; }, 60);
    if (!main) {
        std::printf("the main window was not shown\n");
        if (job) TerminateJobObject(job, 0);
        return 0;
    }
    Sleep(2000);   // the first page settles
    MinimalStart();   // untimed: brings the minimal program into the cache

    RECT client{};
    GetClientRect(main, &client);
    // The caption band's Backup and Restore buttons (24 x 22 at y = 6, anchored to the right edge):
    // their middles lie 198 and 168 pixels left of that edge.
    const POINT backup{client.right - 198, 17}, restore{client.right - 168, 17};
    struct TDialog {
        const char* Name;
        const wchar_t* Class;
        std::function<void()> Open;
        bench::TRounds ShownRounds, GoneRounds;
        std::vector<double> GoneLessHide;   // the close less the system's own hide, against the floor
    };
    std::vector<TDialog> dialogs{
        {"settings dialog", L"TFrmGobleSettings", [&] { PostMessageW(main, kSettingsMessage, 0, 0); }, {}, {}},
        {"backup dialog", L"TFrmBackup", [&] { ClickAt(main, backup); }, {}, {}},
        {"restore dialog", L"TFrmRestore", [&] { ClickAt(main, restore); }, {}, {}},
    };
    // An untimed round: each dialog's code and pictures are loaded once.
    for (TDialog& d : dialogs) OpenAndClose(pi.dwProcessId, main, d.Class, d.Open);
    std::vector<double> hides;
    for (int round = 0; round < bench::kRounds; ++round) {
        const double hide = SystemHide();
        if (hide >= 0) hides.push_back(hide);
        const double floor = MinimalStart();
        if (floor <= 0) {
            std::printf("the minimal program's window was not shown\n");
            break;
        }
        for (TDialog& d : dialogs) {
            const TTimes t = OpenAndClose(pi.dwProcessId, main, d.Class, d.Open);
            if (t.Shown < 0 || t.Gone < 0) {
                std::printf("round %d: the %s was not %s\n", round + 1, d.Name, t.Shown < 0 ? "shown" : "gone");
                continue;
            }
            d.ShownRounds.Add(floor, t.Shown);
            d.GoneRounds.Add(floor, t.Gone);
            if (hide >= 0) d.GoneLessHide.push_back(std::max(0.0, t.Gone - hide) / floor);
            std::printf("round %d: minimal program %.1f ms; %s shown %.1f ms, gone %.1f ms\n", round + 1, floor * 1e3,
                        d.Name, t.Shown * 1e3, t.Gone * 1e3);
        }
        if (hide >= 0) std::printf("round %d: the system's own hide of an activated window %.1f ms\n", round + 1, hide * 1e3);
        std::fflush(stdout);
    }
    if (!hides.empty()) {
        const double hide = bench::Median(hides);
        std::printf("NOTE the system's own hide of an activated window (no code of ours): %.1f ms (median of %zu "
                    "rounds)%s\n",
                    hide * 1e3, hides.size(),
                    hide > 1.0 ? "; no window manager answers, so every close waits for the platform" : "");
        for (TDialog& d : dialogs)
            if (!d.GoneLessHide.empty())
                std::printf("NOTE from Esc to the %s gone, less the system's own hide of the same round: %.2f x the "
                            "minimal program's start (median of %zu rounds)\n",
                            d.Name, bench::Median(d.GoneLessHide), d.GoneLessHide.size());
    }
    for (TDialog& d : dialogs) {
        const std::string shown = "from the request to the " + std::string(d.Name) + " shown";
        const std::string gone = "from Esc to the " + std::string(d.Name) + " gone";
        if (d.ShownRounds.Ratio.empty()) {
            std::printf("GOAL %s: no round measured: NOT met\n", shown.c_str());
            continue;
        }
        bench::PrintGoal(shown.c_str(), "the minimal program's start", d.ShownRounds.MedianRatio(),
                         d.ShownRounds.Ratio.size(), 1.5);
        bench::PrintGoal(gone.c_str(), "the minimal program's start", d.GoneRounds.MedianRatio(),
                         d.GoneRounds.Ratio.size(), 0.3);
    }
    if (job) {
        TerminateJobObject(job, 0);
        CloseHandle(job);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}
