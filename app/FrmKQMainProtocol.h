// The main window's protocol with the tray and notice programs and with later starts of the
// program, as far as it stands apart from the window: the command line and its start mode, the
// command line handed over in WM_COPYDATA, and whether a message may come from a lower integrity
// level. The window handles the messages themselves (FrmKQMain.cpp).
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Whether processes of a lower integrity level can reach the main window. The window opens the
// message filter for drops and hand-overs (WM_DROPFILES, WM_COPYDATA) only when this process runs
// above the medium level; then any such message may come from a lower level, and it may only bring
// the window up or list files unticked. The system answers unless a test sets its own.
namespace MessageTrust {
// The RID of this process's integrity level (SECURITY_MANDATORY_*_RID); 0 when it cannot be read.
unsigned long OwnIntegrityLevel();
bool LowerSendersAdmitted();
// Tests only; nullptr gives the system's answer back.
void SetLowerSendersAdmitted(std::function<bool()> answer);
}  // namespace MessageTrust

// Splits a command line (as CommandLineToArgvW) and drops the program name.
std::vector<std::wstring> SplitCommandArgs(const std::wstring& commandLine, bool hasProgram);
// Start mode from the first argument: 0 "-s", 1 "-c", 2 otherwise (any case).
int StartModeFromArgs(const std::vector<std::wstring>& args);

// Opens the message filter for drops and hand-overs when lower levels are admitted (see above).
void AllowDropMessages();

// The command line a later start hands over in WM_COPYDATA: only data of the hand-over's own kind,
// whole wide characters and at most 65536 of them; false (Line untouched) for anything else.
bool ReadHandedOverLine(const COPYDATASTRUCT* cds, std::wstring& line);
