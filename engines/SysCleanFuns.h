// Routines of the system-file cleaner and the installer-package checker: privileges, forced delete,
// folder removal, wildcard match, registry readers and 64-bit redirection. Where a shared routine
// exists these call it with the differences of this engine as parameters.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include "classlib/Classes.h"
#include "public/ChangeDoor.h"
#include "public/FileSystemSeam.h"

namespace SysCleanFuns {

// Adjusts one privilege of the process token; an unknown name is reported to the user.
bool SetPrivilege(const std::wstring& name, bool enable);

// With redirection off, through the door: the file the scan listed (seen), still directly in its held
// folder inside the rule's place; a plain delete first, then the door's privileged fallback. True
// when it was deleted.
bool DeleteListedFile(const std::wstring& path, const FileSystemSeam::TFileIdentity& seen, const std::wstring& place);
// The same as one of a batch: consecutive files of one folder share the held folder (see
// ChangeDoor::TListedDeletes); the batch must be let go before the folder itself is removed.
// freed, when given, tells whether the file's data went with it (false for a name of a file that
// other hard links keep).
bool DeleteListedFile(ChangeDoor::TListedDeletes& batch, const std::wstring& path,
                      const FileSystemSeam::TFileIdentity& seen, const std::wstring& place, bool* freed = nullptr);

// Removes a folder with everything in it, redirection off. Links inside (junctions, symbolic
// links) are removed as links; their targets are never entered. True when the folder is gone.
bool DeleteFolderTree(const std::wstring& folder);
// Removes, redirection off, the folders of the tree that hold nothing any more and that excluded does
// not answer true for (nor any folder above those); files and links stay, and so do the attributes
// of the folders that stay. True when the folder is gone.
bool RemoveEmptiedFolderTree(const std::wstring& folder, const std::function<bool(const std::wstring&)>& excluded);

bool IsWow64();

// Appends "\" unless the text is empty or already ends with one.
std::wstring IncludeSlash(const std::wstring& path);

// Name against a pattern of "*" and "?", case-sensitive, on UTF-16 code units.
bool MatchWildcard(const std::wstring& name, const std::wstring& pattern);

// The Windows folder without a trailing "\"; empty on failure.
std::wstring GetWindowsFolder();

// KEY_READ or KEY_ALL_ACCESS, plus KEY_WOW64_64KEY on a WoW64 process.
REGSAM WowRegAccess(bool readOnly);

// A value as text: strings as stored; binary as UTF-16 up to its first NUL; multi-strings (and
// other types the registry class does not know) joined with CR LF, empty when 1024 bytes or more;
// integers and missing values empty.
std::wstring ReadRegValueText(HKEY root, const std::wstring& key, const std::wstring& valueName);

// PathFileExists, asked again with redirection off on a WoW64 process.
bool FileExistsWow(const std::wstring& path);

// Fills names with the subkey names of the key (not created); nothing when it does not open.
void WowRegGetKeyNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool readOnly);

// True when the key opens read-only (64-bit view when use64 is set); access denied counts as missing.
bool WowRegKeyExists(HKEY root, const std::wstring& key, bool use64);

}  // namespace SysCleanFuns
