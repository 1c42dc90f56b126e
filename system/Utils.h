// Routines of the fast file finder and its volume scanners: opening a volume by its GUID name, the
// disk geometry, time conversion, name masks, shortcut targets and the test for paths the finder
// cannot check. All synchronous; none throws.
#pragma once
#include <windows.h>
#include <winioctl.h>
#include <string>

#include "classlib/DateUtils.h"

namespace Utils {

// The volume that holds Path, opened by its volume GUID name for reading (shared for reading and
// writing); INVALID_HANDLE_VALUE when the path is empty or a step fails.
HANDLE OpenVolumeByGuid(const std::wstring& path);
// IOCTL_DISK_GET_DRIVE_GEOMETRY into a zeroed record; the success of the request.
bool GetDiskGeometry(HANDLE handle, DISK_GEOMETRY& geometry);
// A UTC file time as a local date and time; the current date and time when it cannot be converted.
classlib::TDateTime FileTimeToLocalDateTime(const FILETIME& fileTime);
// Case-insensitive match of the whole text: "*" any run (also none), "?" exactly one character.
bool MatchesMask(const std::wstring& mask, const std::wstring& text);
// The target of a shortcut file; a missing target under "... (x86)" falls back to the same path
// without " (x86)" when that exists. Empty when unresolved or shorter than 4 characters.
bool ResolveShortcut(const std::wstring& linkPath, std::wstring& target);
// True for a path the finder does not check: shorter than 5 characters, ending in ".", holding "..",
// not of the form X:\name (no / : * ? < > | " or ' after the root), or on a drive whose root is missing.
bool IsUncheckablePath(const std::wstring& path);
// COM for the finder's worker thread.
void ComInit();
void ComDone();

}  // namespace Utils
