// File, registry, path and text routines of the cleaning engine. The routines that exist in the
// core units are the core routines, called with this engine's parameters; the rest are the
// engine's own.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/DateUtils.h"

namespace Utilits {

// --- WoW64, views and redirection -------------------------------------------------------------
bool IsWow64();
bool NeedWow32KeyAccess();
REGSAM WowRegAccess(bool readOnly);
// Per-thread redirection switch of this unit (its own state slot).
void DisableWowRedirection();
void RevertWowRedirection();
// Redirection off for the lifetime of the object, on the calling thread.
class RedirectionOff {
public:
    RedirectionOff() { DisableWowRedirection(); }
    ~RedirectionOff() { RevertWowRedirection(); }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;
};

// --- Files ------------------------------------------------------------------------------------
bool FileExistsEx(const std::wstring& path);
// Macro expansion of rule paths from the one source of places (EnvironmentStrings).
std::wstring ExpandMacros(const std::wstring& text);
// The same expansion (PublicFuns::ExpandEnvStr); unknown macros stay as written.
std::wstring ExpandEnvStr(const std::wstring& text);
std::wstring GetSpecialFolder(int csidl);
bool ForceDeleteFileNt(const std::wstring& path);
bool WipeAndDeleteFile(const std::wstring& path);
bool DeleteFileOnReboot(const std::wstring& path);
std::wstring GetShortcutTarget(const std::wstring& linkFile);
int64_t GetFolderSize(const std::wstring& path);

// Deletes a folder with everything below it, silently. A folder link (junction, symbolic link) is
// removed as a link and never entered. True when the folder is gone.
bool DeleteFolderTree(const std::wstring& path);
// Removes the folders of a tree that hold nothing any more, deepest first, and the tree's top when it
// ends up empty. Files and links are never deleted (a link keeps its folder, and a top that is a link
// stays); a folder for which keepFolder answers true stays, and so do the folders above it; a folder
// that cannot be listed stays; the folders that stay keep their attributes. True when the top folder
// is gone.
bool RemoveEmptiedFolderTree(const std::wstring& path, const std::function<bool(const std::wstring&)>& keepFolder = nullptr);

// --- Text and patterns -------------------------------------------------------------------------
// "*" any run, "?" one character; the whole text must match; case-sensitive (callers lower-case).
bool WildcardMatch(const std::wstring& text, const std::wstring& pattern);
// Case-insensitive search for a match anywhere in text; a bad pattern gives false.
bool RegExMatch(const std::wstring& pattern, const std::wstring& text);
// Case-insensitive, non-greedy search anywhere in text; groups[0] is the whole match, groups[n]
// group n (empty when it did not take part). False when nothing matches or the pattern is bad.
bool RegExSearch(const std::wstring& pattern, const std::wstring& text, std::vector<std::wstring>& groups);

std::wstring CutCommandLine(const std::wstring& text);
std::wstring NormalizeExePath(const std::wstring& text);
bool IsUncheckablePath(const std::wstring& text);
bool InDateRange(classlib::TDateTime time, classlib::TDateTime upper, classlib::TDateTime lower);

// --- Drives -------------------------------------------------------------------------------------
// Whether "X:\" is the root of a fixed drive. Tests replace the probe (nullptr restores GetDriveType).
bool IsFixedDriveRoot(const std::wstring& root);
using DriveProbe = std::function<bool(wchar_t letter)>;
void SetFixedDriveProbe(DriveProbe probe);

// --- Registry (each routine opens and closes its key itself and never creates one) ------------
HKEY RootNameToKey(const std::wstring& name);
std::wstring RootKeyToName(HKEY root);
bool WowRegKeyOpens(HKEY root, const std::wstring& key);
bool WowRegValueExists(HKEY root, const std::wstring& key, const std::wstring& value);
bool WowRegKeyExists(HKEY root, const std::wstring& key, bool useView);
std::wstring WowRegReadText(HKEY root, const std::wstring& key, const std::wstring& value, bool useView);
std::wstring WowRegReadBinaryText(HKEY root, const std::wstring& key, const std::wstring& value, bool useView);
bool WowRegDeleteValue(HKEY root, const std::wstring& key, const std::wstring& value);
bool WowRegDeleteKey(HKEY root, const std::wstring& keyPath);
bool WowRegGetKeyNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool useView, bool readOnly);
bool WowRegGetValueNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool useView, bool readOnly);

}  // namespace Utilits
