// Stand-in for the tray and notice programs in the end-to-end tests of the main program.
//
//   ProtocolPeer send  CLASS MSG WPARAM        SendMessage to the top-level window of CLASS; prints the result
//   ProtocolPeer post  CLASS MSG WPARAM        PostMessage to it
//   ProtocolPeer find  CLASS                   exit code 0 when such a window exists
//   ProtocolPeer listen CLASS LOGFILE SECONDS  makes a top-level window of CLASS (TFrmTrayMain or
//                                              TFrmPeerMain) and appends "MSG WPARAM LPARAM" lines to
//                                              LOGFILE for every private message it receives, until
//                                              SECONDS pass or it receives WM_CLOSE
//   ProtocolPeer listen CLASS LOGFILE SECONDS X Y W H  the same, the window shown at that place and
//                                              size (another program's window a user can click)
// Exit code 2 for bad arguments, 3 when the window is not found.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {
std::wstring g_log;

void Log(UINT msg, WPARAM wp, LPARAM lp) {
    FILE* f = _wfopen(g_log.c_str(), L"a");
    if (!f) return;
    fprintf(f, "%u %llu %lld\n", msg, static_cast<unsigned long long>(wp), static_cast<long long>(lp));
    fclose(f);
}

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m >= WM_USER && m < 0xC000) {
        Log(m, wp, lp);
        return 0;
    }
    if (m == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

int Listen(const wchar_t* cls, const wchar_t* log, int seconds, const RECT* shown) {
    g_log = log;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
    if (!RegisterClassW(&wc)) return 4;
    const RECT r = shown ? *shown : RECT{0, 0, 1, 1};
    HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, cls, L"peer", WS_POPUP | (shown ? WS_VISIBLE : 0), r.left, r.top,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) return 4;
    if (shown) UpdateWindow(w);
    // Tells the test the window is there.
    FILE* f = _wfopen(log, L"a");
    if (f) {
        fprintf(f, "ready\n");
        fclose(f);
    }
    SetTimer(w, 1, static_cast<UINT>(seconds) * 1000u, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == w) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyWindow(w);
    return 0;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring verb = argv[1];
    if (verb == L"listen") {
        if (argc >= 9) {
            const RECT shown{_wtoi(argv[5]), _wtoi(argv[6]), _wtoi(argv[5]) + _wtoi(argv[7]), _wtoi(argv[6]) + _wtoi(argv[8])};
            return Listen(argv[2], argv[3], _wtoi(argv[4]), &shown);
        }
        return argc >= 5 ? Listen(argv[2], argv[3], _wtoi(argv[4]), nullptr) : 2;
    }
    HWND w = FindWindowW(argv[2], nullptr);
    if (verb == L"find") return w ? 0 : 3;
    if (argc < 5) return 2;
    if (!w) return 3;
    const UINT msg = static_cast<UINT>(_wtoi(argv[3]));
    const WPARAM wp = static_cast<WPARAM>(_wtoi(argv[4]));
    if (verb == L"send") {
        DWORD_PTR result = 0;
        // A minute is a safety net: a program busy with a step of its own answers when the step ends.
        if (!SendMessageTimeoutW(w, msg, wp, 0, SMTO_NORMAL, 60000, &result)) return 5;
        printf("%llu\n", static_cast<unsigned long long>(result));
        return 0;
    }
    if (verb == L"post") return PostMessageW(w, msg, wp, 0) ? 0 : 5;
    return 2;
}
