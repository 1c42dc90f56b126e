// The worker that writes and reads the program's full registry backups (".rbk"): a ZIP archive
// holding one entry "FullReg.rbk", an export of the registry in the text of registry files
// ("Windows Registry Editor Version 5.00", UTF-16LE with its byte-order mark) written by the
// program's own writer (RegExport); it also puts back the registry cleaner's ".reg" backups.
//
// A backup saves each hive the scope names (the machine's and the user's; the classes of both lie
// in them, each in its real hive), leaving out the key that seals the program's records and the
// hardware description the system makes at every start. A key or value whose name the text cannot
// carry (a line break, a NUL) refuses the whole backup, naming the key: nothing is kept of it. The
// export is packed in a fresh folder of its own that only administrators can write, and the archive
// is made new (never replacing one) in the backup folder, held open and checked as the program's
// other own folders are, readable by the administrators alone: it holds all of the machine's
// registry. The record of the archive (RegBackupRecords) holds the hash of the bytes written.
//
// A restore reads the backup once (capped), checks those bytes against the record (the backup folder
// lies in the user-writable data folder), takes the export out of them and reads it with the
// program's own reader, twice: first every section is checked (a key of one hive never inside the
// section of another, every key below the key before it or one of its parents, no key twice), and
// only a backup that passes is written, each hive's content into that hive alone, never through a
// registry link and never through the merged classes view. Full backups of earlier builds, written
// by the registry editor in the same text, go through the same reader and the same checks; the parts
// such an export held besides (the merged classes view, all users' hives, the current configuration)
// are read and never written. A key is written only where it differs from the backup; its earlier
// state is recorded first below the product key, so that a restore killed while it wrote a key
// leaves that key as it was once the record is finished (FinishInterruptedRestore); every value
// written is read back. The worker ends by closing its wait popup with its result (0 or a Windows
// error code).
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "classlib/Thread.h"

namespace kelm {
class TKelmWindowHint;
}

namespace uBRThread {

inline constexpr const char* kEntryName = "FullReg.rbk";

// What a full backup holds and what its restore may write, as full key paths beginning with a root
// name; each key counts with everything below it.
struct TFullBackupScope {
    // Saved and written back: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
    std::vector<std::wstring> Kept;
    // Held besides by the exports of earlier builds (HKEY_CLASSES_ROOT, HKEY_USERS,
    // HKEY_CURRENT_CONFIG: views of what Kept holds, or the hives of other accounts): read and
    // checked, never written.
    std::vector<std::wstring> Passed;
    // Neither saved nor written: the hardware description (HKEY_LOCAL_MACHINE\HARDWARE). The key
    // that seals the program's records is added to it at use.
    std::vector<std::wstring> LeftOut;
};
TFullBackupScope DefaultScope();
// The scope a backup and a restore use: the default unless a test set another.
TFullBackupScope Scope();
// Tests: the scope to use instead of the default; nullptr gives the default back.
void SetScope(const TFullBackupScope* scope);

// Called by a restore before every value it writes, with the key's full path; answering true ends
// the restore at once, as if its process were killed there (nothing after it runs). Tests only.
using TKillPoint = std::function<bool(const std::wstring& key)>;
void SetRestoreKillPoint(TKillPoint killPoint);
// Writes each value a full restore puts back (the open key, the value's name, type and bytes) in
// place of the registry's own write; true when written. Empty: the registry's. Tests only.
using TValueWriter = std::function<bool(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data)>;
void SetRestoreValueWriter(TValueWriter writer);

// A restore records a key's earlier state before it writes the key. When a restore ended while it
// wrote one (its process killed), the record is still there: this puts that key back as it was
// (values the restore added removed, values it changed set back, a key it made removed again when
// nothing else was put into it) and forgets the record. True when nothing was left to finish or it
// was finished. A restore and a backup call it before they start.
bool FinishInterruptedRestore();

// The results of a restore that did not import: the backup is not one this program wrote (or was
// changed since), or the entry is no registry file, too large, or holds a section out of its place
// (kBadExport, Problem names the section). A key that could not be written or did not read back as
// written gives ERROR_FUNCTION_FAILED (Problem names the first). A backup whose export is larger than a restore accepts gives
// kExportTooLarge; a temporary folder that is not the administrators' alone gives kNotPrivate, and
// so does a backup file that cannot be made readable by the administrators alone. A cleaner backup
// without its record of keys (one of an earlier build) gives kNoKeyRecord.
inline constexpr DWORD kNotOurArchive = ERROR_ACCESS_DENIED;
inline constexpr DWORD kBadExport = ERROR_FILE_CORRUPT;
inline constexpr DWORD kExportTooLarge = ERROR_FILE_TOO_LARGE;
inline constexpr DWORD kNotPrivate = ERROR_INVALID_OWNER;
inline constexpr DWORD kNoKeyRecord = ERROR_NOT_SUPPORTED;
// A backup that met a key or value name the text cannot carry (Problem names it).
inline constexpr DWORD kNameRefused = ERROR_INVALID_NAME;
// A restore ended by its kill point (tests).
inline constexpr DWORD kKilled = ERROR_PROCESS_ABORTED;
// A full restore that wrote everything else but left keys that are registry links now as they are
// (SkippedKeys names them, Problem the first): a partial restore.
inline constexpr DWORD kPartialRestore = ERROR_PARTIAL_COPY;

// A key's name as it can be shown in a line of text: a CR, LF or NUL in it as "<CR>", "<LF>", "<NUL>".
std::wstring ShownName(const std::wstring& name);

// Records the backup file as one this program wrote, from its bytes now; false when it cannot be
// read or the record cannot be written.
bool RecordArchive(const std::wstring& archive);
// True when the backup file's hash is recorded under its file name and matches its bytes now.
bool IsRecordedArchive(const std::wstring& archive);

// The owner and access list of a file that holds what only administrators may read: owner
// Administrators (or the system), an access list, and no entry that gives anyone else any access
// (an entry for the creator-owner that only passes to children aside).
bool IsAdministratorsOnlyFile(const std::vector<BYTE>& selfRelativeDescriptor);

// True when the bytes begin as a file of the registry editor (UTF-16LE with its byte-order mark or
// ANSI; "Windows Registry Editor Version 5.00" or "REGEDIT4").
bool IsRegistryFileHeader(const std::string& bytes);

class TBackThread : public classlib::TThread {
public:
    // Backup: Folder receives FileName (".rbk" added unless it has it). Restore: FileName is the
    // archive, or a ".reg" backup of the registry cleaner; Folder is not used.
    TBackThread(const std::wstring& folder, const std::wstring& fileName, bool backup);
    ~TBackThread() override { Stop(); }

    std::wstring Folder, FileName;
    bool Backup;
    // The wait popup told of each step and closed at the end (may be null).
    kelm::TKelmWindowHint* Popup = nullptr;
    HWND PopupWnd = nullptr;
    std::wstring StatusText;
    DWORD Result = 0;
    // The largest export a restore unpacks, and so the largest a backup keeps.
    unsigned long long MaxExportBytes = 512ull << 20;
    // What a failure was about: the key a backup refused, the section a restore refused, the first
    // key a restore could not write. Empty when there is nothing to name.
    std::wstring Problem;
    // The keys a full restore left as they are because they are registry links now.
    std::vector<std::wstring> SkippedKeys;
    // Told the temporary export's path once it is written and closed, before it is packed (tests
    // act there as another process of the user would).
    std::function<void(const std::wstring& exportFile)> OnExportWritten;

    // The whole job on the calling thread; the result as Result.
    DWORD Run();

protected:
    void Execute() override;

private:
    DWORD DoBackup();
    DWORD DoRestore();
    DWORD ImportFullBackup(const std::string& exportBytes);
    DWORD ImportCleanerBackup(const std::string& exportBytes);
    void SetStatus(const std::wstring& text);
};

}  // namespace uBRThread
