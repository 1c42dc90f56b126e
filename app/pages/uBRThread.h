// The worker that writes and reads the program's full registry backups (".rbk"): a ZIP archive
// holding one entry "FullReg.rbk", the registry editor's export of the whole registry. A backup
// exports into a temporary file of its own and packs it; a restore takes only that entry out into a
// temporary file of its own and imports it. Every temporary file goes again. The worker ends by
// closing its wait popup with its result (0 or a Windows error code).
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
