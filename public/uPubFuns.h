// Registry hive helpers for the hive compaction: the list of loaded hives, native <-> usual forms
// of key and file paths, file sizes, privileges, and saving and replacing a hive.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/Classes.h"

namespace uPubFuns {

// The unit's WoW64 rules (shared with the other units).
bool IsWow64();
bool NeedWow32KeyAccess();
bool DisableWowRedirection();
bool RevertWowRedirection();

// Enables or disables a privilege of the process; false for an empty name or when it fails.
bool EnablePrivilegeEx(const std::wstring& name, bool enable);
// Replaces the privilege switch used by this unit; nullptr restores the real one. Tests only.
using PrivilegeSwitch = std::function<bool(const std::wstring& name, bool enable)>;
void SetPrivilegeSwitch(PrivilegeSwitch fn);

// The key that lists the loaded hives.
inline constexpr const wchar_t* kHiveListKey = L"SYSTEM\\CurrentControlSet\\Control\\hivelist";
// Lines "<native key>|<device file path>" of the loaded hives, without the system, component-store
// and driver hives and without hives that have no file. List is cleared first; nothing when null.
void GetHiveList(classlib::TStringList* list);
// The same from another key (tests).
void GetHiveListFrom(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList* list);
// Splits one line of the hive list at its "|".
bool SplitHiveLine(const std::wstring& line, std::wstring& ntKey, std::wstring& file);

// "\REGISTRY\MACHINE\X" -> HKLM, "X"; "\REGISTRY\USER\X" -> HKU, "X"; else false.
bool SplitHivePath(const std::wstring& ntKeyPath, HKEY& rootKey, std::wstring& subKey);

// The first target of a drive's DOS device name ("C:" -> "\Device\HarddiskVolume1"); empty on failure.
std::wstring QueryDosDeviceText(const std::wstring& drive);
// "\Device\HarddiskVolume1\Windows" -> "C:\Windows". The device name must be followed by "\" or end
// the path, so "\Device\HarddiskVolume1" never matches a path on "\Device\HarddiskVolume10".
// Path unchanged when no drive matches.
std::wstring DevicePathToDrivePath(const std::wstring& path);
// The same over a given table of (drive "C:", device name) pairs, in letter order.
std::wstring DevicePathToDrivePathWith(const std::wstring& path,
                                       const std::vector<std::pair<std::wstring, std::wstring>>& drives);
// "C:\", "D:\", ... of every logical drive. List is cleared first; nothing when null.
void GetLogicalDriveList(classlib::TStringList* list);
// Low 32 bits of the file size from its directory entry; 0 when nothing is found.
uint32_t GetFileSizeLow(const std::wstring& path);

// Saves the key with all subkeys into FileName (latest hive format) with the backup privilege;
// an existing FileName is deleted first. The privileges are switched off again in every case.
bool SaveHiveFile(HKEY key, const std::wstring& fileName);
// Asks Windows to replace the hive file of Key by NewFile at the next start (the current file moves
// to OldFile). The Windows error code (0 success).
LONG ReplaceHiveFile(HKEY key, const std::wstring& newFile, const std::wstring& oldFile);

}  // namespace uPubFuns
