// Dialogs benchmark: what the user waits for around the main program's dialogs, each against the
// start of the minimal Win32 program measured in the same run (the start-up benchmark's floor: its
// program, copied by scripts/bench.sh to C:\CorvaneBench\minimal.exe, started with --minimal-window,
// to its window shown).
// The main window is made in this process from the copy scripts/bench.sh installs into the prefix,
// as the program's own start makes it (its data folder held, its program folder taken as one only
// administrators write and its work folder in it, as the tests' seams make an installed copy: Wine
// keeps no access lists), so that each button is found by its control's name and clicked at its
// middle wherever the layout puts it. Round by round the floor is measured and each dialog is opened
// as the user opens it and closed again:
//   settings: the tray program's request to open the settings (the message it posts), to the dialog
//             shown; Esc to the dialog gone;
//   backup, restore: a click on the caption band's button (its control found by name; a press and
//             release at its middle, posted where the pointer would be), to the dialog shown; Esc to
//             the dialog gone.
// A dialog counts as shown only when a new window of its class appeared after the request; a round
// in which none did says what appeared instead and is not measured.
// Goals: shown within 1.5 times the floor, gone within 0.3 times.
// Beside them, each round measures the system's own hide of an activated window of this benchmark
// (no code of ours in it): under Wine's X11 driver without a window manager every hide of such a
// window waits up to 2 s for a manager that never answers, and each dialog's close holds one such
// hide. The NOTE lines give that time and the close figures less it; the GOAL lines stay as measured.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchRounds.h"
#include "ShownWindow.h"

#include "app/FrmKQMain.h"
#include "app/MainSettings.h"
#include "classlib/Forms.h"
#include "classlib/SysUtils.h"
#include "public/ComSetup.h"
#include "public/DataFolder.h"
#include "public/GlobalFuncs.h"
#include "public/Messages.h"
#include "public/WorkFolder.h"
#include "tests/support/AdminOnlyFolder.h"

namespace {

const wchar_t kProgramFolder[] = L"C:\\Program Files (x86)\\Corvane Helmstrand\\";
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

// Handles what the thread's queue holds.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Handles this thread's messages until the event is set (or for the seconds given when it is null).
void PumpUntil(HANDLE event, double seconds = 0) {
    const double t0 = bench::Now();
    for (;;) {
        Pump();
        if (event ? WaitForSingleObject(event, 0) == WAIT_OBJECT_0 : bench::Now() - t0 >= seconds) return;
        MsgWaitForMultipleObjects(event ? 1 : 0, &event, FALSE, 10, QS_ALLINPUT);
    }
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
    PumpUntil(nullptr, 0.2);
    const double t0 = bench::Now();
    ShowWindow(w, SW_HIDE);
    const double took = bench::Now() - t0;
    DestroyWindow(w);
    Pump();
    return took;
}

// The control of the form with the given name (among the components it owns); nullptr when none.
classlib::TControl* ControlNamed(classlib::TComponent& owner, const wchar_t* name) {
    for (int i = 0; i < owner.ComponentCount(); ++i)
        if (owner.Components(i)->Name == name) return dynamic_cast<classlib::TControl*>(owner.Components(i));
    return nullptr;
}

// A press and release at the middle of the control, posted to the window a pointer there would
// reach (with a move first, so the button knows the pointer is over it). False when the control is
// not on the screen.
bool ClickControl(const classlib::TControl& control) {
    if (!control.Visible() || control.Width() <= 0 || control.Height() <= 0) return false;
    const POINT screen = control.ClientToScreen(POINT{control.Width() / 2, control.Height() / 2});
    HWND target = WindowFromPoint(screen);
    if (!target) return false;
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
    return true;
}

// Returns once the window's thread has handled everything before this message (its drawing done).
void Idle(HWND w) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &r);
}

// The top-level windows of this process (shown or not), and their classes.
struct TWindowSearch {
    DWORD Pid;
    std::vector<std::pair<HWND, std::wstring>> Found;
};
BOOL CALLBACK CollectWindow(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<TWindowSearch*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != s->Pid) return TRUE;
    wchar_t name[128] = {};
    GetClassNameW(w, name, 128);
    s->Found.emplace_back(w, name);
    return TRUE;
}
std::vector<std::pair<HWND, std::wstring>> OwnWindows() {
    TWindowSearch s{GetCurrentProcessId(), {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&s));
    return s.Found;
}

struct TTimes {
    double Shown = -1, Gone = -1;
    std::string Why;   // why the dialog was not measured
};

// Measures one dialog from a thread of its own while the window's thread handles the request and
// the dialog's modal loop: the visible window of class Cls that was not there before the request,
// then Esc pressed in it (the key posted to the window with the focus, as the keyboard delivers it)
// and until no such window is shown and the main window takes input again, its mask gone.
TTimes Measure(HWND main, const wchar_t* cls, const std::set<HWND>& before, double t0) {
    TTimes t;
    HWND dialog = nullptr;
    const auto fresh = [&] {
        for (const auto& [w, name] : OwnWindows())
            if (name == cls && IsWindowVisible(w) && !before.count(w)) return dialog = w, true;
        return false;
    };
    if (WaitFor(fresh) < 0) {
        // What came up instead.
        std::string seen;
        for (const auto& [w, name] : OwnWindows())
            if (IsWindowVisible(w) && !before.count(w) && w != main) {
                char narrow[128];
                std::snprintf(narrow, sizeof narrow, "%ls", name.c_str());
                seen += (seen.empty() ? "" : ", ") + std::string(narrow);
                PostMessageW(w, WM_CLOSE, 0, 0);   // closed, so the next round starts clean
            }
        t.Why = "no new window of its class appeared within 20 s" +
                (seen.empty() ? std::string(IsWindowEnabled(main) ? "; nothing else appeared"
                                                                  : "; the main window was disabled")
                              : "; new windows shown instead: " + seen);
        return t;
    }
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
    const double gone = WaitFor([&] {
        return !(IsWindow(dialog) && IsWindowVisible(dialog)) && IsWindowEnabled(main) && (!frame || IsWindowEnabled(frame));
    });
    if (gone >= 0) {
        Idle(main);   // the main window drawn again without its mask
        t.Gone = bench::Now() - t1;
    } else {
        t.Why = "it was not gone 20 s after Esc";
    }
    return t;
}

// Opens one dialog through Open on this thread (which then runs the dialog's modal loop) while
// another thread measures it; returns when the measuring thread is done and this thread idle.
template <typename Open>
TTimes OpenAndClose(HWND main, const wchar_t* cls, Open open) {
    std::set<HWND> before;
    for (const auto& [w, name] : OwnWindows())
        if (name == cls) before.insert(w);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    TTimes t;
    const double t0 = bench::Now();
    if (!open()) {
        t.Why = "its button was not found on the screen";
        CloseHandle(done);
        return t;
    }
    std::thread measure([&] {
        t = Measure(main, cls, before, t0);
        SetEvent(done);
    });
    PumpUntil(done);
    measure.join();
    CloseHandle(done);
    PumpUntil(nullptr, 0.2);
    return t;
}

// Ends every process of the job but this one (what the main window started).
void EndOtherProcesses(HANDLE job) {
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST List;
        ULONG_PTR More[255];
    } ids{};
    ids.List.NumberOfAssignedProcesses = 256;
    if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) return;
    for (DWORD i = 0; i < ids.List.NumberOfProcessIdsInList && i < 256; ++i) {
        const DWORD pid = static_cast<DWORD>(ids.List.ProcessIdList[i]);
        if (pid == GetCurrentProcessId()) continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
            TerminateProcess(p, 0);
            CloseHandle(p);
        }
    }
}

}  // namespace

int wmain() {
    const std::wstring folder = kProgramFolder;
    const std::wstring exe = folder + L"Corvane.exe";
    if (GetFileAttributesW(exe.c_str()) == INVALID_FILE_ATTRIBUTES || GetFileAttributesW(kMinimal) == INVALID_FILE_ATTRIBUTES) {
        std::printf("no installed program or minimal program (scripts/bench.sh installs them into the prefix)\n");
        return 0;
    }
    // What the main window starts (the tray program) runs in this process's job and is ended at the end.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job && !AssignProcessToJobObject(job, GetCurrentProcess())) {
        CloseHandle(job);
        job = nullptr;
    }
    // An installed copy, as the tests' seams make one: its folder counts as one only administrators
    // write, and the program's work folder lies in it.
    testsupport::ScopedAdminOnlyFolder installed(folder);
    WorkFolder::SetPlace(folder + L"Work");
    // What the program's own start does before its main window.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    auto com = ComSetup::StartProgramCom();
    const std::wstring dataFolder = MainSettings::ChooseDataFolder(folder);
    DataFolder::THeldDataFolder held(dataFolder, folder);
    if (!held.Valid()) {
        std::printf("the program's data folder %ls could not be had\n", dataFolder.c_str());
        return 1;
    }
    GlobalFuncs::InitGlobalFuncs();
    auto& app = classlib::Application();
    app.MainFormOnTaskBar = true;
    TStartInfo start;
    start.ProgramFolder = folder;
    start.ExePath = exe;
    auto* mainForm = new TFrmKQMain(start);
    app.MainForm = mainForm;
    mainForm->Show();
    const HWND main = mainForm->Handle();
    PumpUntil(nullptr, 2.0);   // the first page settles
    MinimalStart();   // untimed: brings the minimal program into the cache

    struct TDialog {
        const char* Name;
        const wchar_t* Class;
        std::function<bool()> Open;
        bench::TRounds ShownRounds, GoneRounds;
        std::vector<double> GoneLessHide;   // the close less the system's own hide, against the floor
    };
    const auto click = [&](const wchar_t* name) {
        return [&, name] {
            classlib::TControl* button = ControlNamed(*mainForm, name);
            return button && ClickControl(*button);
        };
    };
    std::vector<TDialog> dialogs{
        {"settings dialog", L"TFrmGobleSettings", [&] { return PostMessageW(main, kSettingsMessage, 0, 0) != FALSE; }, {}, {}},
        {"backup dialog", L"TFrmBackup", click(L"BtnBackup"), {}, {}},
        {"restore dialog", L"TFrmRestore", click(L"BtnRestore"), {}, {}},
    };
    // An untimed round: each dialog's code and pictures are loaded once.
    for (TDialog& d : dialogs) {
        const TTimes t = OpenAndClose(main, d.Class, d.Open);
        if (t.Shown < 0 || t.Gone < 0) std::printf("untimed round: the %s was not measured: %s\n", d.Name, t.Why.c_str());
    }
    std::fflush(stdout);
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
            const TTimes t = OpenAndClose(main, d.Class, d.Open);
            if (t.Shown < 0 || t.Gone < 0) {
                std::printf("round %d: the %s was not measured: %s\n", round + 1, d.Name, t.Why.c_str());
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
        if (d.ShownRounds.Ratio.size() < static_cast<size_t>(bench::kRounds)) {
            // A goal counts only when every round measured its dialog.
            std::printf("GOAL %s: measured in %zu of %d rounds: NOT met\n", shown.c_str(), d.ShownRounds.Ratio.size(),
                        bench::kRounds);
            continue;
        }
        bench::PrintGoal(shown.c_str(), "the minimal program's start", d.ShownRounds.MedianRatio(),
                         d.ShownRounds.Ratio.size(), 1.5);
        bench::PrintGoal(gone.c_str(), "the minimal program's start", d.GoneRounds.MedianRatio(),
                         d.GoneRounds.Ratio.size(), 0.3);
    }
    std::fflush(stdout);
    mainForm->Shutdown();
    if (job) EndOtherProcesses(job);
    ExitProcess(0);
}
