// Whether a window found by its class belongs to a running copy of one of our programs. Any process of
// the desktop can make a named object first (a single-instance mutex or mapping) and show a window of
// our classes, so a message or a command line goes to a window only when the process behind it runs
// the expected program file with at least this process's rights; otherwise the window is passed over.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace ProgramInstance {

// The rights a process runs with as these checks compare them: 1 elevated, 0 not or not known.
// Tests set another answer (this Wine runs every process with the same rights); empty restores
// the token's.
using TRightsProbe = std::function<int(HANDLE process)>;
void SetRightsProbe(TRightsProbe probe);

// True when the window belongs to a process that runs the program file Image (its full path, compared
// after both are made long and full, ignoring case) elevated whenever this process is.
bool IsProgramWindow(HWND window, const std::wstring& image);

// The first top-level window of the class that IsProgramWindow accepts for Image; null when none.
// Others, when given, is set when windows of that class belonging to other programs were passed over.
HWND FindProgramWindow(const wchar_t* windowClass, const std::wstring& image, bool* others = nullptr);

// The first top-level window of the class whose process runs a program file lying directly in
// Folder (any file name; compared as IsProgramWindow compares) elevated whenever this process is; null
// when none. For a program of the suite whose file name this program does not know.
HWND FindFolderProgramWindow(const wchar_t* windowClass, const std::wstring& folder);

// The same for this very program file: the window belongs to this process, or to a process of the same
// image file that runs elevated when this one does.
bool IsOwnProgramWindow(HWND window);
HWND FindOwnProgramWindow(const wchar_t* windowClass, bool* others = nullptr);

// Another process than this one runs this program file with at least this process's rights.
bool OtherOwnProcessRuns();

}  // namespace ProgramInstance
