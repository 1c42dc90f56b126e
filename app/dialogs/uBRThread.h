// The worker that writes and reads the program's full registry backups (".rbk"): a ZIP archive
// holding one entry "FullReg.rbk", the registry editor's export of the whole registry; it also puts
// back the registry cleaner's ".reg" backups. A backup has the editor export into a fresh folder of
// its own that only administrators can write, reads the export through one handle, refuses it when
// it is larger than a restore accepts, takes the key that seals the program's records out of it,
// packs it into an archive in memory and writes that archive under a new name (never replacing
// one) that only the administrators may read: the export holds all of the machine's registry, so
// it never lies where any process of the user could read it. The record of the archive
// (RegBackupRecords) holds the hash of the bytes written. A restore reads the backup once (capped), checks those bytes against
// the record (the backup folder lies in the user-writable data folder), takes the export out of
// them, checks that it is a registry file, writes it into a fresh folder of its own and holds it
// open without write or delete sharing while it is compared with what was checked and imported;
// then it reads back values the export holds: the registry editor's exit code tells nothing. A
// cleaner backup is never handed to the registry editor: the program's own reader writes it back,
// only into the keys recorded with it. Every
// temporary file and folder goes again. The worker ends by closing its wait popup with its result
// (0 or a Windows error code).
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

// Runs the registry editor with the arguments (after the program's path, e.g. /e "file") and waits
// for it; its exit code, -1 when it did not start. Replaceable for tests.
using TRegeditRunner = std::function<int(const std::wstring& arguments)>;
void SetRegeditRunner(TRegeditRunner runner);   // nullptr: the real registry editor
// The registry editor of the system's own bitness, by full path.
std::wstring RegeditPath();
// Runs the registry editor (or the runner a test set) with the arguments and waits; its exit code.
int RunRegeditFor(const std::wstring& arguments);

// The results of a restore that did not import: the backup is not one this program wrote (or was
// changed since), the entry is no registry file or too large, or the export changed in its
// temporary folder before the import. An import that could not be confirmed gives
// ERROR_FUNCTION_FAILED. A backup whose export is larger than a restore accepts gives
// kExportTooLarge; a temporary folder that is not the administrators' alone gives kNotPrivate, and
// so does a backup file that cannot be made readable by the administrators alone. A cleaner backup
// without its record of keys (one of an earlier build) gives kNoKeyRecord.
inline constexpr DWORD kNotOurArchive = ERROR_ACCESS_DENIED;
inline constexpr DWORD kBadExport = ERROR_FILE_CORRUPT;
inline constexpr DWORD kExportTooLarge = ERROR_FILE_TOO_LARGE;
inline constexpr DWORD kNotPrivate = ERROR_INVALID_OWNER;
inline constexpr DWORD kNoKeyRecord = ERROR_NOT_SUPPORTED;

// Records the backup file as one this program wrote, from its bytes now; false when it cannot be
// read or the record cannot be written.
bool RecordArchive(const std::wstring& archive);
// True when the backup file's hash is recorded under its file name and matches its bytes now.
bool IsRecordedArchive(const std::wstring& archive);

// Takes the key named (a full path beginning with a root name, e.g. the seal key) and every key
// below it out of an export's bytes (UTF-16LE with its byte-order mark, or ANSI): their headers and
// every line up to the next header of another key. The answer says whether anything was taken out.
bool CutKeyFromExport(std::string& bytes, const std::wstring& keyName);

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
    // Told the temporary export's path once it is written and closed, before it is checked and
    // used (tests act there as another process of the user would).
    std::function<void(const std::wstring& exportFile)> OnExportWritten;

    // The whole job on the calling thread; the result as Result.
    DWORD Run();

protected:
    void Execute() override;

private:
    DWORD DoBackup();
    DWORD DoRestore();
    DWORD ImportChecked(const std::string& exportBytes);
    DWORD ImportCleanerBackup(const std::string& exportBytes);
    void SetStatus(const std::wstring& text);
};

}  // namespace uBRThread
