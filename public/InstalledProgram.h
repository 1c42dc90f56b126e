// Whether this copy of the programs is an installed one: its program folder is owned by the
// administrators (or the system) and only they may write it, and no folder above it, up to the
// drive's root, can be renamed away or replaced by anyone else; each judged on the folder opened as
// written (no link on the way). Machine-wide entries that point into the program folder (the boot-time
// service, the logon, daily and checkup tasks, the shell verb, the skin file type) run or open its
// programs with high rights, so they are made only for such a folder: a copy kept where its user may
// write (a portable copy) runs without them, since whoever writes there would choose what they start.
#pragma once
#include <functional>
#include <string>

namespace InstalledProgram {

// True when the folder is administrators-only and every folder above it keeps its place for them alone
// (owners and access lists read through PathAtUse's seam each time it is asked).
bool IsInstalledFolder(const std::wstring& programFolder);

// Why the settings that make machine-wide entries are off for this copy.
std::wstring NotInstalledText();
// What the user can do about it: install the program where only administrators can change it.
std::wstring InstallAdviceText();

}  // namespace InstalledProgram
