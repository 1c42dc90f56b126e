// What a registry finding saw of its entry when the scan reported it, and the reading the clean
// compares with right before it removes the entry: for a value a hash of its type and bytes, for a
// key a hash of its values (name, type, bytes) and subkey names. A key is read on itself (a
// registry link is not followed), a value through the key its path leads to, in the view the
// cleaner uses.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace RegFindingState {

// Hash of one value of an open key: ERROR_SUCCESS, else why it could not be read
// (ERROR_FILE_NOT_FOUND when the value is missing).
LONG HashValue(HKEY key, const std::wstring& valueName, uint64_t& hash);
// The same hash of a value's type and bytes read elsewhere (an enumeration of the key's values).
uint64_t HashValueData(DWORD type, const BYTE* data, size_t size);
// Hash of an open key's values and subkey names; false when they cannot be listed. SubKeys (when
// given) receives the subkey names read.
bool HashKey(HKEY key, uint64_t& hash, std::vector<std::wstring>* subKeys = nullptr);

// Opens the key a finding names: itself for a key finding (REG_OPTION_OPEN_LINK), as the path
// leads for a value finding, in the view RegScanDefine::ViewAccess gives the path; a link on the way
// is followed only as WowRegistry::OpenKeyInItsHive follows it. Answers the registry's error code.
LONG OpenFindingKey(HKEY root, const std::wstring& key, bool itself, REGSAM base, HKEY& opened);

// The reading of a finding at scan time: the value's hash (Kind 0) or the removed key's hash
// (Kind 1 the key, Kind 2 its parent). False when there is nothing to read.
bool Record(HKEY root, const std::wstring& key, const std::wstring& valueName, int32_t kind, uint64_t& hash);

}  // namespace RegFindingState
