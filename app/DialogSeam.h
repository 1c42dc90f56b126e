// The one way the main program shows a message box or asks for a file, a folder or a colour. Tests
// answer (and log) every request through a handler set in their own process; the shipped program
// never sets one.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace DialogSeam {

enum class TDialogKind { MessageBox, OpenFile, SaveFile, Folder, Colour };

struct TDialogRequest {
    TDialogKind Kind = TDialogKind::MessageBox;
    int Type = 0;            // message box: 0 warning, 1 error, 2 information, 3 confirmation
    int Buttons = 4;         // message box: 4 OK, 3 Yes and No
    std::wstring Caption, Text, Filter, InitialPath;
    bool MultiSelect = false;   // open file dialog: several files may be chosen at once
    DWORD Flags = 0;            // open and save dialogs: the OFN_ options the dialog is shown with
    HWND Owner = nullptr;       // file dialogs: the window the dialog belongs to
    RECT CentreOver{};          // open dialog: the window rectangle it is centred over (empty: the system's place)
};

struct TDialogAnswer {
    int Result = 0;          // message box: 1 OK, 6 Yes, 7 No; other dialogs: 1 chosen, 2 cancelled
    std::wstring Path;
    std::vector<std::wstring> Paths;   // the files chosen in a multi-select dialog (else Path alone)
    COLORREF Colour = 0;
};

// True when the handler answered (nothing is shown then).
using THandler = std::function<bool(const TDialogRequest&, TDialogAnswer&)>;
void SetHandler(THandler handler);
// Asked by every opener first; true when answered.
bool Intercept(const TDialogRequest& request, TDialogAnswer& answer);

// The openers of the standard dialogs (through Intercept first).
bool OpenFileDialog(HWND owner, const std::wstring& filter, std::wstring& path);
// The open dialog taking several files at once: Paths gets every chosen file (full paths).
// ExtraFlags add OFN_ options (OFN_NODEREFERENCELINKS: a chosen shortcut is the shortcut itself).
// The dialog opens in initialFolder when one is given (the request's InitialPath); with Centred it
// comes up centred over the window it belongs to (the system puts it at that window's corner).
bool OpenFilesDialog(HWND owner, const std::wstring& filter, std::vector<std::wstring>& paths, DWORD extraFlags = 0,
                     const std::wstring& initialFolder = L"", bool centred = false);
// Where a window of Size comes up centred over the window rectangle Over.
POINT CentredOver(const RECT& over, SIZE size);
// Path is the proposed file; with a folder in it the dialog opens there (InDocuments below).
bool SaveFileDialog(HWND owner, const std::wstring& filter, std::wstring& path);
bool FolderDialog(HWND owner, const std::wstring& title, std::wstring& folder);
bool ColourDialog(HWND owner, COLORREF& colour);

// Where the file dialogs a user opens from the pages start: the user's documents folder as the
// profile of the process's account sets it (its default place, not where a redirection of the folder
// points); empty when it cannot be had or does not exist.
std::wstring DocumentsFolder();
// A proposed file name placed in the user's documents (the bare name when there is none), so the
// save dialog opens there rather than in whatever folder the process stands in.
std::wstring InDocuments(const std::wstring& name);

}  // namespace DialogSeam
