// Records of the changes the startup manager and the context-menu manager make, kept so that every
// change can be put back:
//
// - Names and values are encoded so that any value, file or task name round-trips through a
//   settings file ("%" plus two hexadecimal digits for "%", "[", "]", line breaks and other control
//   characters, and for a blank at either end).
// - A journal folder holds one small file per change, written and flushed before the change is
//   made, and removed once the change is marked done in the settings files. What a killed run left
//   (a journal file, a settings file's abandoned temporary copy) is taken up on the next start.
// - A seal (keyed hash) kept in a record shows that this program wrote it; its key lives in a
//   registry key that only an elevated process can read or write. Records that put something back
//   into a machine-wide place are only followed when their seal matches.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "classlib/IniFiles.h"

namespace uChangeRecords {

// "%XX" for "%", "[", "]", control characters and a blank or tab at either end; characters above
// U+00FF that are controls never occur in names, so two digits suffice. A text is only ever kept as a
// value or inside a section name, never as a key, so "=" and ";" stay as they are.
std::wstring EncodeText(const std::wstring& text);
// The reverse; a "%" not followed by two hexadecimal digits stays as it is.
std::wstring DecodeText(const std::wstring& text);

// Lower-case hexadecimal of bytes and back (false for text that is no whole bytes).
std::wstring BytesToHex(const std::string& bytes);
bool HexToBytes(const std::wstring& hex, std::string& bytes);

// ---- Seal --------------------------------------------------------------------------------------

// Where the seal key lives: HKEY_LOCAL_MACHINE\Software\<full title>\Records, value "Seal", owned by
// the administrators, with an access list that gives the key to the system and the administrators
// only. Owner and access list are checked every time the key is opened: a key that fails the check
// is not used. Tests point it at a key of their own (nullptr root: back to the default).
void SetSealKeyLocation(HKEY root, const std::wstring& key);
// The seal key's full name as a registry export writes it in a header
// ("HKEY_LOCAL_MACHINE\Software\<full title>\Records", or the key a test set): a full backup
// leaves that key and everything below it out.
std::wstring SealKeyExportName();
// Why the last use of the key found none to use (a text for the user); empty when it was usable.
std::wstring SealKeyProblem();
// The keyed hash (HMAC-SHA256, lower-case hexadecimal) of the text; the key is made on first use.
// Empty when no key can be read or made (not elevated), the key fails its check (SealKeyProblem
// says why) or the hash provider fails.
std::wstring SealOf(const std::wstring& text);
// True when seal is not empty and equals SealOf(text).
bool SealMatches(const std::wstring& text, const std::wstring& seal);

// The text a section's seal covers: its keys and values in file order, except the key "Seal".
std::wstring SealedText(const classlib::TMemIniFile& ini, const std::wstring& section);
// Writes a new serial (key "Serial", see below) and the seal of the section into it (key "Seal");
// false when no seal could be made.
bool SealSection(classlib::TMemIniFile& ini, const std::wstring& section);
// The seal matches and the record is the latest one for its section: the guarded key keeps, per
// section name, the serial of the record last sealed and of the last one seen saved (SaveNow), and
// a record with neither (an older one copied aside and put back) is listed, never followed.
bool SectionSealed(const classlib::TMemIniFile& ini, const std::wstring& section);
// The record of the section was followed and taken away: no copy of it is current any more.
void RetireRecord(const std::wstring& section);
// A key that an earlier build kept where a full registry backup could take it along (or a guarded key
// found open to others, see RemakeSealKey) may have sealed
// a record that someone who took the key forged. Such records are never sealed again silently: they
// are listed as awaiting the user's confirmation (AwaitsConfirmation), are not followed meanwhile
// (their seal is not this key's), and only a record the user confirms is sealed again with the
// current key (ConfirmRecord). RenewSealKey, at every start, drops that earlier key once no record of
// the files given awaits confirmation. True when there was none, it is kept for records that await
// confirmation, or it went; false when the guarded key cannot be used.
bool RenewSealKey(const std::vector<std::wstring>& recordFiles);
// The section's seal was made by the earlier build's key (and, for a record that seals an export, its
// export still has the bytes that key sealed).
bool AwaitsConfirmation(const classlib::TMemIniFile& ini, const std::wstring& section);
// The user confirmed the record: when it still awaits confirmation, it is marked confirmed
// ("Confirmed=1") and sealed with the current key (its export's seal as well) and the file saved.
// False when it does not await confirmation, or no seal could be made or the file not be saved.
bool ConfirmRecord(classlib::TMemIniFile& ini, const std::wstring& section);
// The record is one the user confirmed (not one this program sealed with its current key for a
// change it made): what it puts back runs with the user's own rights, never more.
bool WasConfirmed(const classlib::TMemIniFile& ini, const std::wstring& section);
// The guarded key failed its check (its access list lost, or others let in): it is given back its
// owner and access list, and the seal key it held (which others could read, or replace) joins the
// earlier ones, so that the records it sealed stay listed and are put back only once the user
// confirms them; the switches kept there go (off), as anyone could have set them. The next seal makes
// a fresh key. True when the key is guarded now (also when it was already); false, with
// SealKeyProblem saying why, when it cannot be (no administrator).
bool RemakeSealKey();

// What a record puts back, as the user is shown it before confirming the record.
enum class TPutBackKind { Value, File, Shortcut, Task, TaskInPlace, Service, MenuEntry };
struct TPutBack {
    TPutBackKind Kind = TPutBackKind::Value;
    std::wstring Place;     // the key, the folder, the task's or service's name, the menu entry's key
    std::wstring Name;      // a value's name, a file's name
    std::wstring Command;   // the command line it starts; empty when it cannot be read
    std::wstring Account;   // a task: the account it runs as; empty when the scheduler does not say
    bool OwnRights = false; // a task: with that account's normal rights, never more
    int StartType = -1;     // a service: the start type it gets
    std::vector<std::wstring> Keys;   // a menu entry's export: the keys it writes
    bool operator==(const TPutBack&) const = default;
};

// ---- Switches with an effect beyond the user -----------------------------------------------------
//
// A switch that widens what the elevated program changes beyond the user who runs it (the registry
// cleaner working on other users' hives) is kept in the guarded key above, never in config.ini,
// which every process of the user may write. Value "Switch <name>", a REG_DWORD 1 or 0.

// The switch as the guarded key holds it: false when it is off, missing, or the key cannot be used.
bool GuardedSwitch(const std::wstring& name);
// Writes the switch (flushed); false when the key cannot be used (not elevated, or it fails its check).
bool SetGuardedSwitch(const std::wstring& name, bool on);
// A list of the same kind (the users whose hives the registry cleaner also works on): value
// "List <name>", a REG_MULTI_SZ. Empty when missing, malformed or the key cannot be used.
std::vector<std::wstring> GuardedList(const std::wstring& name);
// Writes the list (flushed; an empty list removes the value); false when the key cannot be used.
bool SetGuardedList(const std::wstring& name, const std::vector<std::wstring>& items);

// ---- Journal ------------------------------------------------------------------------------------

class TJournal {
public:
    // Folder with or without a trailing "\"; empty: no journal (every Write fails).
    explicit TJournal(std::wstring folder);
    const std::wstring& Folder() const { return folder_; }
    // Writes text as a new file of the journal, flushed to disk; its path, empty on failure.
    std::wstring Write(const std::wstring& text) const;
    // Removes one journal file; true when it is gone.
    static bool Remove(const std::wstring& path);
    // The journal's files, oldest first.
    std::vector<std::wstring> Files() const;
    // The text of a journal file; false when it cannot be read.
    static bool Read(const std::wstring& path, std::wstring& text);
private:
    std::wstring folder_;
};

// A section copied from one settings object into another (the target section first erased).
void CopySection(const classlib::TMemIniFile& from, const std::wstring& section, classlib::TMemIniFile& to);
// The one-section text of a settings object, as a journal file keeps it.
std::wstring SectionText(const classlib::TMemIniFile& ini, const std::wstring& section);

// Removes the temporary copies "<file>.<process>.<n>.tmp" that a writer of the settings file left
// when it was killed (those of processes still running are left alone).
void RemoveAbandonedTemps(const std::wstring& settingsFile);

// Writes the settings file to disk; false when it has no file name or cannot be written. The
// records this process sealed that the file now holds count as saved (see SectionSealed).
bool SaveNow(classlib::TMemIniFile* ini);

}  // namespace uChangeRecords
