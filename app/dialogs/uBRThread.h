// The worker that writes and reads the program's full registry backups (".rbk"): a ZIP archive
// holding one entry "FullReg.rbk", the registry editor's export of the whole registry. A backup
// exports into a temporary file of its own and packs it into an archive of a new name, never
// replacing one, and records the archive's SHA-256 in the product key (HKEY_LOCAL_MACHINE, which
// only an elevated process writes). A restore imports only an archive whose hash is recorded there
// and unchanged: the backup folder lies in the user-writable data folder. It takes only that entry
// out (capped in size) into a temporary file of its own, checks that it is a registry file, imports
// it and reads back string values the file holds: the registry editor's exit code tells nothing.
// Every temporary file goes again. The worker ends by closing its wait popup with its result (0 or
// a Windows error code).
#pragma once
#include <windows.h>

#include <functional>
#include <string>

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

// The results of a restore that did not import: the archive is not one this program wrote (or was
// changed since), and the entry is no registry file or too large. An import that could not be
// confirmed gives ERROR_FUNCTION_FAILED.
inline constexpr DWORD kNotOurArchive = ERROR_ACCESS_DENIED;
inline constexpr DWORD kBadExport = ERROR_FILE_CORRUPT;

// Where the hashes of the written archives are kept: the subkey "BackupArchives" of the product key
// (ProductInfo::ProductKeyLocation), one value per archive file name.
inline constexpr const wchar_t* kArchiveRecordKey = L"BackupArchives";
// Records the archive as one this program wrote; false when the record cannot be written.
bool RecordArchive(const std::wstring& archive);
// True when the archive's hash is recorded under its file name and matches its bytes now.
bool IsRecordedArchive(const std::wstring& archive);
// Lower-case hexadecimal SHA-256 of the file's bytes; empty when it cannot be read.
std::wstring FileSha256(const std::wstring& path);

// True when the bytes begin as a file of the registry editor (UTF-16LE with its byte-order mark or
// ANSI; "Windows Registry Editor Version 5.00" or "REGEDIT4").
bool IsRegistryFileHeader(const std::string& bytes);

class TBackThread : public classlib::TThread {
public:
    // Backup: Folder receives FileName (".rbk" added unless it has it). Restore: FileName is the
    // archive; Folder is not used.
    TBackThread(const std::wstring& folder, const std::wstring& fileName, bool backup);
    ~TBackThread() override { Stop(); }

    std::wstring Folder, FileName;
    bool Backup;
    // The wait popup told of each step and closed at the end (may be null).
    kelm::TKelmWindowHint* Popup = nullptr;
    HWND PopupWnd = nullptr;
    std::wstring StatusText;
    DWORD Result = 0;
    // The largest export a restore unpacks.
    unsigned long long MaxExportBytes = 512ull << 20;

    // The whole job on the calling thread; the result as Result.
    DWORD Run();

protected:
    void Execute() override;

private:
    DWORD DoBackup();
    DWORD DoRestore();
    void SetStatus(const std::wstring& text);
};

}  // namespace uBRThread
