// The records of the registry backups this program wrote (the cleaner's ".reg" files and the full
// ".rbk" archives): one value per backup file name under the product key's "BackupArchives" subkey
// (HKEY_LOCAL_MACHINE, which only an elevated process writes), holding the SHA-256 of the bytes
// written. The backup folder lies in the user-writable data folder: a backup is put back only when
// its bytes, read once, still have the recorded hash.
#pragma once
#include <string>
#include <vector>

namespace RegBackupRecords {

inline constexpr const wchar_t* kRecordKey = L"BackupArchives";
// Beside it: one value per ".reg" backup, the full paths of the keys it holds.
inline constexpr const wchar_t* kKeysKey = L"BackupKeys";

// Lower-case hexadecimal SHA-256 of the bytes; empty when the hash provider fails.
std::wstring Sha256Of(const std::string& bytes);

// Records the backup (by its file name, without the folder) with the hash of its bytes; false when
// the record cannot be written.
bool RecordBackup(const std::wstring& fileName, const std::wstring& sha256);
// True when a hash is recorded under the backup's file name and Bytes have it.
bool IsRecordedBackup(const std::wstring& fileName, const std::string& bytes);

// Records the keys a ".reg" backup holds (full paths beginning with a root name); a restore writes
// nothing outside them. False when the record cannot be written.
bool RecordBackupKeys(const std::wstring& fileName, const std::vector<std::wstring>& keys);
// The keys recorded for the backup; false when none are recorded (a backup of an earlier build).
bool RecordedBackupKeys(const std::wstring& fileName, std::vector<std::wstring>& keys);
// Removes the records of a backup (hash and keys) once the backup is gone: a copy of it put back
// later is no backup of this program's. True when no record of it is left.
bool ForgetBackup(const std::wstring& fileName);

// Writes Bytes as a new file (never replacing one) and flushes it; a file that cannot be written
// completely is removed again through the handle that made it. False when it was not written.
bool WriteNewFile(const std::wstring& path, const std::string& bytes);

}  // namespace RegBackupRecords
