// Whether a window found by its class belongs to a running copy of this very program. Any process of
// the desktop can make a named object first (a single-instance mutex or mapping) and show a window of
// our class, so a later start hands its work to a window only when the process behind it runs this
// same program file with at least this process's rights; otherwise the squat is ignored.
#pragma once
#include <windows.h>

namespace ProgramInstance {

// True when the window belongs to this process, or to a process of the same image file that runs
// elevated when this one does.
bool IsOwnProgramWindow(HWND window);

// The first top-level window of the class that IsOwnProgramWindow accepts; null when none. Others,
// when given, is set when windows of that class belonging to other programs were passed over.
HWND FindOwnProgramWindow(const wchar_t* windowClass, bool* others = nullptr);

}  // namespace ProgramInstance
