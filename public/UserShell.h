// Documents, folders and web addresses opened with the user's own rights. The programs run elevated,
// and the shell resolves "open" through the merged classes, where the user's own HKEY_CURRENT_USER
// \Software\Classes entries win: a handler that any process of the user put there would start with
// the administrator's token. So an elevated program hands the request to the desktop's shell process
// (Explorer, which runs with the user's normal token) through the shell's automation object of the
// desktop window, and the handler starts there. A program that does not run elevated opens it itself.
// When the desktop's shell cannot be reached, nothing is opened (never elevated instead).
// Everything goes through a seam, so tests record what would be opened.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace UserShell {

struct TOpenRequest {
    std::wstring Target;       // the document, folder, address or program
    std::wstring Parameters;   // empty for none
    std::wstring Directory;    // empty: the shell's choice
    std::wstring Verb = L"open";
    int Show = SW_SHOWNORMAL;
};

class IOpener {
public:
    virtual ~IOpener() = default;
    // True when the request was handed over.
    virtual bool Open(const TOpenRequest& request) = 0;
};

// The opener in use: the desktop shell's unless a test set another.
std::shared_ptr<IOpener> Opener();
// Replaces the opener; nullptr restores the desktop shell's. Tests only.
void SetOpener(std::shared_ptr<IOpener> opener);

// Opens Target (with Parameters) through the opener; nothing when Target is blank.
bool Open(const std::wstring& target, const std::wstring& parameters = L"", const std::wstring& directory = L"");

// True when this process runs elevated (unknown counts as elevated): it then opens nothing itself
// and hands every request to the desktop's shell.
bool RunsElevated();

// ---- Work done with the user's own rights -------------------------------------------------------
//
// Some system libraries change what the user's own files name: WinINet deletes the file that its
// cache index, which any process of the user writes, names at the moment of the delete, whatever was
// checked before. Such work runs on the calling thread impersonating the desktop shell's token (the
// user's normal token), never with this program's rights, so a name changed after the check reaches
// only what the user could reach anyway. A program that does not run elevated does the work itself.
// When the shell's token cannot be had (no shell window, a shell of another user), the work is not
// done at all.

using TWork = std::function<bool()>;
// Runs work with the user's rights: true when it ran and answered true.
using TUserRightsRunner = std::function<bool(const TWork& work)>;
bool RunWithUserRights(const TWork& work);
// Replaces the runner; an empty one restores the desktop shell's token. Tests only.
void SetUserRightsRunner(TUserRightsRunner runner);

}  // namespace UserShell
