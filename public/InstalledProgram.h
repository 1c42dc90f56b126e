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

// What keeps a program folder from counting as an installed copy's: None, or the folder that fails
// (the program folder itself, or a folder above it) and how.
enum class TFolderFault {
    None,
    NoFolder,       // not a folder of a drive or a share (a drive's root, an empty path)
    Unreadable,     // its owner and access list could not be read
    OpenToOthers,   // the program folder's owner or access list lets others than administrators change it
    AboveMovable,   // a folder above it may be renamed away or replaced by others than administrators
};
struct TFolderVerdict {
    TFolderFault Fault = TFolderFault::None;
    std::wstring Folder;   // the folder the fault was found on
};
TFolderVerdict JudgeFolder(const std::wstring& programFolder);

// True when the folder is administrators-only and every folder above it keeps its place for them alone
// (owners and access lists read through PathAtUse's seam each time it is asked).
bool IsInstalledFolder(const std::wstring& programFolder);

// True when the folder lies below the machine's program folder (either of them, as the known-folder
// API names them).
bool BelowProgramFiles(const std::wstring& folder);

// Why the settings that make machine-wide entries are off for the copy in this folder: the reason
// that holds, naming the folder it was found on when asked (a message has room for it, a line
// beside a switch has not).
std::wstring NotInstalledText(const std::wstring& programFolder, bool nameFolder);
// What the user can do about it: where the copy lies below Program Files already, let only
// administrators change its folder (or the folders above it, where the fault lies); elsewhere,
// install the program there.
std::wstring InstallAdviceText(const std::wstring& programFolder);

}  // namespace InstalledProgram
