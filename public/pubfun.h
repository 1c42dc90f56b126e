// Helpers of the cleaning code: mostly the same contracts as PublicFuns, plus wiping deletion,
// delete-on-reboot, drive-root extraction and the junk-mask lists of the advanced clean.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

#include "classlib/Classes.h"
#include "public/FileSystemSeam.h"

namespace pubfun {

// Masks that mark a file type as safe to delete / as deletable for more space. The advanced clean
// lower-cases a mask and looks for it as a substring of these.
extern const wchar_t* const SafeJunkMasks;
extern const wchar_t* const SpaceJunkMasks;

bool IsWow64();
// This unit's redirection switch (state kept per thread).
bool DisableWowRedirection();
bool RevertWowRedirection();
bool FileExistsEx(const std::wstring& path);

// Adjusts a privilege on a token the caller opened; true only when the last error is 0 afterwards.
bool AdjustPrivilege(HANDLE token, const std::wstring& name, bool enable);
bool EnableDebugPrivilege();

// The native delete alone (no fallback); true when the path does not exist.
bool ForceDeleteFileNt(const std::wstring& path);

// Overwrites the file with pseudo-random bytes up to the next multiple of 4096, renames it ten times
// to random names in its held folder, truncates it and deletes it, all through one handle opened on
// the file itself as written (ChangeDoor::WipeJudged; the door's privileged fallback when that delete
// fails). A link, or a file with other hard links, only loses its own name and nothing is written.
// True when the name is gone.
bool WipeAndDeleteFile(const std::wstring& fileName);
// Test hook: called with the file's name right after the overwrite, before the renames.
void SetWipeObserver(std::function<void(const std::wstring&)> observer);

// Schedules the deletion for the next start (NT platform only; ChangeDoor::DeleteAtRestart: only in
// the program's own administrators-only folder).
bool DeleteFileOnReboot(const std::wstring& path);

// Deleting a file that a scan listed in place (the folder the rule or scan names; required): only
// while it is still that file, in a folder lying in place (checked through the handle that deletes
// it, see ChangeDoor::DeleteListed). Plainly (the door's privileged fallback when refused) or, with
// Shred, overwritten first (ChangeDoor::WipeListed). Changed: another file or other contents stand
// under the name now, or it no longer lies in place; it is left alone. Failed: it could not be
// deleted now (in use); nothing is scheduled for the next start. Reason (when given) says why a
// file was not removed. Freed (when given) tells whether a removed file's data went with it: false
// for a name of a file that other hard links keep (read through the handle that removed it), so its
// bytes free nothing.
enum class TListedDelete { Removed, Gone, Changed, Failed };
TListedDelete DeleteListedFile(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, bool shred,
                               const std::wstring& place, std::wstring* reason = nullptr, bool* freed = nullptr);

int64_t GetFileSize64(const std::wstring& fileName);
bool IsProcessRunning(const std::wstring& exeName);
bool KillProcessByName(const std::wstring& exeName);
bool IsIERunning();
void TrimOwnWorkingSet();
std::wstring GetWindowsFolder();
std::wstring AddBackslash(const std::wstring& path);
std::wstring RandomLetters(int count);
std::wstring ExpandEnvStr(const std::wstring& text);
bool RegExMatch(const std::wstring& pattern, const std::wstring& text);
// Appends every drive root ("C:\") found in text to list, left to right.
void ExtractDriveRoots(classlib::TStringList* list, const std::wstring& text);

}  // namespace pubfun
