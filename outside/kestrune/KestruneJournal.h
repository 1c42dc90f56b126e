// The registry-notification device's store and its protection log.
//
// The rules and the log live in one key under HKLM (64-bit view), made with an access list that lets
// only administrators and the system change it: the device runs inside an elevated program and removes
// what these rules say, so nothing a normal process of the user can write decides a removal.
//
// Every value or key that the device removes or overwrites is first exported as a registry file
// ("Windows Registry Editor Version 5.00", UTF-16LE with a byte-order mark, every value type kept
// exactly) with a unique name in the backup folder of the programs' data folder, and written to the
// log (flushed) before the change; the entry is marked done (or failed) after it. No backup, no change.
// The log keeps the backup's SHA-256, so a restore imports only the file that was written for it, and
// only below the key the entry names.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace KestruneJournal {

inline constexpr const wchar_t* kStoreKey = L"Software\\Kestrune\\RegNotify";
// Name of the backup folder inside the data folder.
inline constexpr const wchar_t* kBackupFolderName = L"RegProtect";
// The log keeps this many entries; older ones are dropped (their backup files stay), except those
// that can still put something back: they stay until the user removes them.
inline constexpr DWORD kLogLimit = 1000;

// Opens (read access) or creates (any other access) the store or one of its subkeys; nullptr when it
// cannot. A key made here gets the administrators as its owner and the administrators-only access
// list; every key opened (the store and the subkey) is used only while its owner is the
// administrators or the system and only they may change it (checked at every open).
HKEY OpenStore(const wchar_t* sub, REGSAM access);
// The store key is not there at all (nothing was ever stored).
bool StoreMissing();
// An owner and access list the store may have: owned by the administrators or the system, and no
// entry lets anyone else change the key.
bool TrustedStoreSecurity(PSID owner, PACL dacl);

// The folder of this library (trailing backslash).
std::wstring LibraryFolder();
// The backup folder: kBackupFolderName in the data folder of the programs beside this library (the
// library's folder when config.ini lies there, else the product folder below the user's AppData).
// It is used only through OwnFolderAtUse: held open, no link, its final path the one named here.
std::wstring BackupFolder();

// Entry states.
inline constexpr const wchar_t* kPending = L"pending";   // backup written, change not yet made
inline constexpr const wchar_t* kDone = L"done";         // removed or put back; the backup restores it
inline constexpr const wchar_t* kFailed = L"failed";     // no backup, or the change failed: nothing removed
inline constexpr const wchar_t* kSkipped = L"skipped";   // the value no longer held what was reported
inline constexpr const wchar_t* kRestored = L"restored"; // put back from its backup by the user
inline constexpr const wchar_t* kKept = L"kept";         // a rule allowed the change: nothing was touched

struct TLogEntry {
    DWORD Id = 0;
    std::wstring State, Time, Action, Program, Key, Name, Backup, Hash;
    bool IsKey = false;  // Name is a subkey of Key (else a value of Key)
    // For a value: what the change left, the SHA-256 of its export text (ValueExportText), or
    // kLeftAbsent when it removed the value; empty in entries of earlier builds.
    std::wstring Left;
};
inline constexpr const wchar_t* kLeftAbsent = L"absent";

// Writes a new entry, flushed; its id, 0 when it could not be written.
DWORD AddEntry(const TLogEntry& e);
bool SetState(DWORD id, const std::wstring& state);
// Removes an entry the user no longer wants (its backup file stays); false when it is not there.
bool RemoveEntry(DWORD id);
bool ReadEntry(DWORD id, TLogEntry& e);
// The entries newest first: skip the newest `skip`, then at most `limit`.
std::vector<TLogEntry> ReadLog(size_t skip, size_t limit);
// The entry removed or overwrote something and its backup is named: it can be put back.
bool CanPutBack(const TLogEntry& e);
// Settles what a stopped run left pending, at the device's start (before it changes anything): an
// entry whose value or key no longer holds what its backup keeps was changed (done, so it can be
// put back); one that holds exactly that was not (failed). An entry whose backup cannot be read or
// is not the file written for it stays pending.
void SettlePending();

// The registry-file text of one value of FullKey (a path beginning with a root name).
std::wstring ValueExportText(const std::wstring& fullKey, const std::wstring& name, DWORD type,
                             const std::vector<uint8_t>& data);
// Writes an export text to a new file of the backup folder (flushed); its base name and SHA-256.
bool WriteBackup(const std::wstring& text, std::wstring& baseName, std::wstring& hash);
// Exports a key with everything below it (a link saved as a link) into a new backup file.
bool BackupKey(HKEY root, const std::wstring& subKey, std::wstring& baseName, std::wstring& hash);

// Puts back what a done entry (no other) removed, from its backup: the file must still hash to what the log
// holds and may write only at or below the entry's key; a removed subkey that was made again since is
// left as it is (false), and so is a value that no longer holds what the change left. The device that watches the place accepts the
// restored value or key once (a restore mark in the store) instead of removing it again.
bool Restore(DWORD id);
// True once for a change that a restore made (the mark is removed); marks older than ten minutes lapse.
bool TakeRestoreMark(const std::wstring& fullKey, const std::wstring& name, bool isKey);

// Lower-case hexadecimal SHA-256 of bytes; empty when hashing fails.
std::wstring Sha256Hex(const void* data, size_t size);

}  // namespace KestruneJournal
