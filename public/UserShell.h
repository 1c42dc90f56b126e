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

}  // namespace UserShell
