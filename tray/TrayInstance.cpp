#include "tray/TrayInstance.h"

#include "public/ProgramInstance.h"

#include <cstdint>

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
    if (!IsWindow(first) || !ProgramInstance::IsOwnProgramWindow(first)) {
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
