// The shown top-level window of a class that a given process owns: how the benchmarks that start a
// program see its window come up (and go).
#pragma once
#include <windows.h>

#include <cwchar>

namespace bench {

struct TShownWindowSearch {
    DWORD Pid;
    const wchar_t* Class;
    HWND Found = nullptr;
};

// Window enumeration callback (the system's calling convention, which a lambda lacks in 32-bit builds).
inline BOOL CALLBACK MatchShownWindow(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<TShownWindowSearch*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != s->Pid || !IsWindowVisible(w)) return TRUE;
    wchar_t name[128] = {};
    GetClassNameW(w, name, 128);
    if (wcscmp(name, s->Class) != 0) return TRUE;
    s->Found = w;
    return FALSE;
}

// The first visible top-level window of class cls owned by process pid; nullptr when there is none.
inline HWND ShownWindow(DWORD pid, const wchar_t* cls) {
    TShownWindowSearch s{pid, cls};
    EnumWindows(MatchShownWindow, reinterpret_cast<LPARAM>(&s));
    return s.Found;
}

}  // namespace bench
