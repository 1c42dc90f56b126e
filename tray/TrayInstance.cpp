#include "tray/TrayInstance.h"

#include <cstdint>
#include <string>

namespace TrayInstance {

namespace {
struct TBlock {
    HANDLE mapping = nullptr;
    volatile LONG* slot = nullptr;
    TBlock()
    {
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, kMappingName);
        if (!mapping) return;
        slot = static_cast<volatile LONG*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4));
    }
    ~TBlock()
    {
        if (slot) UnmapViewOfFile(const_cast<LONG*>(slot));
        if (mapping) CloseHandle(mapping);
    }
};

TBlock& Block()
{
    static TBlock b;
    return b;
}

// The image file of a process, empty when it cannot be read.
std::wstring ImageOf(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
    path.resize(size);
    return path;
}

// 1 when the process runs elevated, 0 when not or when it cannot be told.
int ElevationOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return 0;
    TOKEN_ELEVATION e{};
    DWORD got = 0;
    const bool ok = GetTokenInformation(token, TokenElevation, &e, sizeof e, &got) != FALSE;
    CloseHandle(token);
    return ok && e.TokenIsElevated ? 1 : 0;
}

// Any process of the desktop can make the mapping first and put a window of its own in the slot, so
// the window is believed only when it belongs to a process of this very program (the same image
// file) that runs with at least this process's rights.
bool IsOwnProgramWindow(HWND w) {
    DWORD pid = 0;
    if (!GetWindowThreadProcessId(w, &pid) || !pid) return false;
    if (pid == GetCurrentProcessId()) return true;
    HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!other) return false;
    const std::wstring theirs = ImageOf(other), ours = ImageOf(GetCurrentProcess());
    const bool same = !theirs.empty() && !ours.empty() &&
                      CompareStringOrdinal(theirs.c_str(), -1, ours.c_str(), -1, TRUE) == CSTR_EQUAL &&
                      ElevationOf(other) >= ElevationOf(GetCurrentProcess());
    CloseHandle(other);
    return same;
}

// Window handles are 32-bit values in every process of a session.
LONG ToSlot(HWND w) { return static_cast<LONG>(reinterpret_cast<std::uintptr_t>(w)); }
HWND FromSlot(LONG v) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(v))); }
}  // namespace

bool BlockMapped() { return Block().slot != nullptr; }

bool ActivatePrevTrayInstance(HWND wnd)
{
    TBlock& b = Block();
    if (!b.slot) return false;
    const LONG prev = InterlockedCompareExchange(b.slot, ToSlot(wnd), 0);
    if (prev == 0) return false;
    HWND first = FromSlot(prev);
    if (!IsWindow(first) || !IsOwnProgramWindow(first)) {
        // A first instance that ended without freeing the slot, or a window of another program put
        // there: this one takes it over.
        InterlockedExchange(b.slot, ToSlot(wnd));
        return false;
    }
    SendMessageTimeoutW(first, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    HWND popup = GetLastActivePopup(first);
    if (popup && popup != first && IsWindowEnabled(popup)) {
        if (!IsWindowVisible(popup)) ShowWindow(popup, SW_SHOW);
        SetForegroundWindow(popup);
    }
    return true;
}

void ReleaseSlot(HWND wnd)
{
    TBlock& b = Block();
    if (b.slot) InterlockedCompareExchange(b.slot, 0, ToSlot(wnd));
}

}  // namespace TrayInstance
