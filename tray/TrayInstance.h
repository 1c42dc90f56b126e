// One tray program per logon: a named page-file mapping of 4 bytes holds the window handle of the
// first instance; a later start restores that window and ends.
#pragma once
#include <windows.h>

namespace TrayInstance {

inline constexpr const wchar_t* kMappingName = L"{6752C979-6B2A-4194-B452-E8872E7B5951}";

// Opens or creates the mapping once per process (kept until the process ends).
bool BlockMapped();
// False when the block is not mapped; when its slot is free, or holds no window of a running process
// of this same program with at least this process's rights (any process can make the block first),
// stores wnd and answers false; else restores the stored window (and brings its last active popup
// forward) and answers true.
bool ActivatePrevTrayInstance(HWND wnd);
// Frees the slot when it holds wnd (the program's end).
void ReleaseSlot(HWND wnd);

}  // namespace TrayInstance
