// Default look benchmark: the first kelm::defaultskin::Skin() of a process (every picture of the
// default look drawn, as the main window's first skinned control asks for it on the start path)
// beside a minimal window registered, created and shown in the same process just before. Each round
// is a fresh process (this program with --child), so every figure is a first call; prints the rounds,
// the medians and the median of the rounds' ratios (look / window).
#include <windows.h>

#include <cstdio>
#include <string>

#include "BenchRounds.h"
#include "Controls/Kelm/DefaultSkin.h"

namespace {

const wchar_t kClass[] = L"CorvaneBenchSkinFloor";

// One round inside the child: the window, then the look; prints the two times in seconds.
int Child()
{
    const double t0 = bench::Now();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, kClass, L"Floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 640, 480, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (!w) return 1;
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    const double t1 = bench::Now();
    const kelm::defaultskin::TKelmSkinSet& skin = kelm::defaultskin::Skin();
    const double t2 = bench::Now();
    DestroyWindow(w);
    std::printf("%.9f %.9f %d\n", t1 - t0, t2 - t1, skin.FormImage.Width());
    std::fflush(stdout);
    return 0;
}

// Starts this program as a child and reads its line; false when it gave none.
bool RunChild(double& window, double& look)
{
    wchar_t self[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return false;
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + std::wstring(self) + L"\" --child";
    const bool started = CreateProcessW(self, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    std::string out;
    if (started) {
        char buf[256];
        DWORD got = 0;
        while (ReadFile(readEnd, buf, sizeof(buf), &got, nullptr) && got > 0) out.append(buf, got);
        WaitForSingleObject(pi.hProcess, 30000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(readEnd);
    int width = 0;
    return started && std::sscanf(out.c_str(), "%lf %lf %d", &window, &look, &width) == 3 && width > 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--child") return Child();
    double window = 0, look = 0;
    RunChild(window, look);  // untimed: brings the program and the fonts into the cache
    bench::TRounds r;
    for (int i = 0; i < 2 * bench::kRounds + 1; ++i) {
        if (!RunChild(window, look)) {
            std::printf("round %d: the child process gave no figures\n", i + 1);
            continue;
        }
        r.Add(window, look);
        std::printf("  round %d: minimal window %.2f ms, default look %.2f ms, ratio %.2f\n", i + 1, window * 1e3,
                    look * 1e3, r.Ratio.back());
    }
    std::printf("default look, first call: %.2f ms; minimal window shown: %.2f ms; ratio %.2f (medians of %zu rounds)\n",
                r.MedianPath() * 1e3, r.MedianFloor() * 1e3, r.MedianRatio(), r.Ratio.size());
    return 0;
}
