// Program-wide helpers: registry access in the right view, privileges, file-system redirection,
// forced deletion, file and process tests, version facts, sleep prevention, shutdown, string
// helpers and debug output.
//
// All routines report failure by their result (false, -1 or an empty text) and never throw.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/IniFiles.h"

namespace PublicFuns {

// --- WoW64, views, redirection ------------------------------------------------------------------

bool IsWow64();
bool NeedWow32KeyAccess();
REGSAM WowRegAccess(bool readOnly);
// Switch file-system redirection off / back on for the calling thread; the state value is kept per
// thread. Off a WoW64 process: Disable answers true, Revert false, and nothing happens.
bool DisableWowRedirection();
bool RevertWowRedirection();
// File or folder test that sees through redirection and tries the executable extensions.
bool FileExistsEx(const std::wstring& path);

// --- Privileges ---------------------------------------------------------------------------------

// Enables the privilege on the process token; the success of the adjustment.
bool EnablePrivilege(const std::wstring& name);
bool EnableDebugPrivilege();
// Enables or disables the privilege; true at once on the 9x platform; an unknown name is shown to
// the user (system error text) and gives false.
bool SetPrivilege(const std::wstring& name, bool enable);

// --- Registry (key paths relative to the root, without a leading "\") ---------------------------

bool WowRegKeyExists(HKEY rootKey, const std::wstring& key, bool useWowView);
bool WowRegValueExists(HKEY rootKey, const std::wstring& key, const std::wstring& valueName, bool useWowView);
bool WowRegGetKeyNames(HKEY rootKey, const std::wstring& key, classlib::TStringList& strings, bool useWowView,
                       bool readOnly);
// Deletes KeyPath with all its subkeys. (windows.h maps this name to RegDeleteKeyExW; both spellings
// reach this routine when called as PublicFuns::RegDeleteKeyEx.)
bool RegDeleteKeyEx(HKEY rootKey, const std::wstring& keyPath);
bool RegDeleteValueEx(HKEY rootKey, const std::wstring& key, const std::wstring& valueName);
// A string or expandable-string value, unexpanded and trimmed; empty when missing or another type.
std::wstring RegReadStringEx(HKEY rootKey, const std::wstring& key, const std::wstring& valueName);
// A binary value as UTF-16 text cut before its first NUL; empty for other types.
std::wstring RegReadBinaryText(HKEY rootKey, const std::wstring& key, const std::wstring& valueName);

// --- Files --------------------------------------------------------------------------------------

// True when the path does not exist; else deletes it as it is written (ChangeDoor::DeleteAsWritten:
// refused when a link on the way leads elsewhere), with the door's privileged fallback.
bool ForceDeleteFileNt(const std::wstring& path);
// The native delete alone (ChangeDoor::RemoveNameAsWritten): the name removed through one handle
// opened on the object itself as written, refused when a link on the way leads elsewhere (a link as
// the link, a hard-linked file as this name only); read-only, hidden and system are cleared for it
// and put back when it fails. True when the name is gone, also when nothing was there ("not
// found" only: a path that cannot be read is not gone).
bool NativeDeleteFile(const std::wstring& path);

// --- Folders and paths ---------------------------------------------------------------------------

// True when Path is Folder itself or lies inside it, compared on whole path components and ignoring
// case: "C:\Temp" holds "C:\TEMP\a.txt" and "C:\Temp" but not "C:\Templates\a.txt" or
// "C:\Temp Backup". A trailing backslash on either side changes nothing; a drive root ("C:\" or
// "C:") holds everything on its drive; an empty folder holds nothing. "/" counts as "\".
bool IsPathInFolder(const std::wstring& path, const std::wstring& folder);
// The program folders from the known-folder API, without a trailing backslash: the one of the
// system's own kind (64-bit programs on 64-bit Windows) and the one of 32-bit programs (the same
// folder on 32-bit Windows). A 64-bit process sees both %ProgramFiles% and %ProgramW6432% as the
// first one, so neither variable names the second. Empty when the folder cannot be learned.
std::wstring ProgramFilesFolder();
std::wstring ProgramFilesX86Folder();

// True when the file exists and cannot be opened for reading and writing without sharing.
bool IsFileLocked(const std::wstring& fileName);
// Writes a settings file to disk unless it has no name or is locked; a failure leaves the changes in
// memory and is swallowed.
void SaveIniUnlessLocked(classlib::TMemIniFile* ini);
// Size from the directory entry found for the expanded file name; -1 when nothing is found.
int64_t GetFileSize64(const std::wstring& fileName);
// Size from the directory entry found for the name as given; -1 when nothing is found.
int64_t FindFileSize(const std::wstring& fileName);
// A UTC file time as a local date-time value (days since 1899-12-30).
double FileTimeToLocalDateTime(const FILETIME& fileTime);

// --- Processes ----------------------------------------------------------------------------------

// A process whose executable name, or its file-name part, equals exeName (any case) runs.
bool IsProcessRunning(const std::wstring& exeName);
// Terminates every matching process; the success of the last termination, false when none matched.
bool KillProcessByName(const std::wstring& exeName);
bool IsIERunning();
// Lets Windows page out as much of the own process as it can (debug privilege enabled first).
void TrimOwnWorkingSet();
// The same with the caller's way of enabling the debug privilege.
void TrimWorkingSetWith(bool (*enableDebugPrivilege)());

// --- System facts and power ---------------------------------------------------------------------

bool IsWindowsNT();
bool IsWindows8Family();
bool IsWindows10();
// Fills the caller's record through RtlGetVersion (bound once from ntdll); true when that worked.
bool GetRtlVersion(RTL_OSVERSIONINFOEXW& info);
// The Windows folder without a trailing "\".
std::wstring GetWindowsFolder();
// Keeps the system and display awake / ends that request. False off the NT platform or when the
// system refuses.
bool PreventSleep();
bool AllowSleep();
// Asks Windows to power off (forced when force is set), through the power seam; when that fails and
// force is set, initiates a local shutdown. Answers whether a request was accepted.
bool ShutdownComputer(bool force);

// The user's roaming application-data folder below the profile folder the system gives the process's
// user (never a redirection the user's own folder values make), with a trailing "\".
std::wstring AppDataFolder();

// --- Strings and matching -----------------------------------------------------------------------

std::wstring AddBackslash(const std::wstring& path);
// Length(s) minus the 1-based position of the reversed subStr in the reversed s: for one character,
// the number of characters in front of its last occurrence; Length(s) when it does not occur.
int LastPos(const std::wstring& subStr, const std::wstring& s);
// Count random lower-case letters; empty when count <= 0.
std::wstring RandomLetters(int count);
// Macros of text expanded from the one source of places (EnvironmentStrings: the system's own
// values, never this process's environment); unknown macros stay as written.
std::wstring ExpandEnvStr(const std::wstring& text);
// True when text contains a match of the (Perl-style) pattern, ignoring case; a bad pattern gives false.
bool RegExMatch(const std::wstring& pattern, const std::wstring& text);
// Every whole match (or first group, when the pattern has one) of pattern in text, left to right,
// ignoring case; empty for a bad pattern.
std::vector<std::wstring> RegExMatches(const std::wstring& pattern, const std::wstring& text);

// Loads the DLL at the full path given. The DLLs it needs in turn come only from its own folder and
// the system folder: never from the current folder or the folders of PATH, which whoever starts the
// program sets (the alternate search of a full path would look there for a DLL not found before).
// Null when it cannot be loaded.
HMODULE LoadLibraryAt(const std::wstring& path);

// --- Debug output -------------------------------------------------------------------------------

using DebugArg = std::variant<long long, std::wstring, const void*>;
// Fmt unchanged when args is empty; else "%s", "%d", "%u", "%x", "%p" and "%%" substituted in order
// (a placeholder without a fitting argument stays as it is).
std::wstring FormatDebugText(const std::wstring& fmt, const std::vector<DebugArg>& args);
// Passes the formatted text to an attached debugger.
void DebugPrint(const std::wstring& fmt, const std::vector<DebugArg>& args = {});

}  // namespace PublicFuns
