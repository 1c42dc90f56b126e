// Helpers of the cleaning code: mostly the same contracts as PublicFuns, plus wiping deletion,
// delete-on-reboot, drive-root extraction and the junk-mask lists of the advanced clean.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

#include "classlib/Classes.h"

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
// to random names, truncates it and deletes it with ForceDeleteFileNt.
bool WipeAndDeleteFile(const std::wstring& fileName);
// The same with the caller's final delete (a unit whose forced delete has a fallback passes its own).
bool WipeAndDeleteFileWith(const std::wstring& fileName, const std::function<bool(const std::wstring&)>& finalDelete);
// Test hook: called with the file's name right after the overwrite, before the renames.
void SetWipeObserver(std::function<void(const std::wstring&)> observer);

// Schedules the deletion for the next start (NT platform only).
bool DeleteFileOnReboot(const std::wstring& path);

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
