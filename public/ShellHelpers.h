// Shell, shortcut and display-text helpers: opening documents and web addresses, the folder
// dialog, special folders, shortcuts, a file type, the installation folder of a program, the
// Registry Editor jump, and sizes and durations as texts in the user's language.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ShellHelpers {

// Thousands and decimal separators of number texts.
struct TNumberSeparators {
    std::wstring Thousands = L",";
    std::wstring Decimal = L".";
};
// The user's separators (from the user's locale).
TNumberSeparators UserNumberSeparators();
// Value with the given number of decimals (rounded half away from zero) and grouped thousands.
std::wstring FormatGroupedNumber(double value, int decimals, const TNumberSeparators& seps);

std::wstring FormatSizeTextWith(int64_t size, const TNumberSeparators& seps);

// RegisterFileType below a root other than HKEY_CLASSES_ROOT (tests).
bool RegisterFileTypeUnder(HKEY root, const std::wstring& ext, const std::wstring& progId,
                           const std::wstring& exePath, const std::wstring& iconFile, const std::wstring& args);

// ---- Programs started by their full path -------------------------------------------------------
//
// Our own programs and the system's tools start by CreateProcess on their full path, never through
// the shell: the shell looks a program file up in the merged classes (exefile), where a handler the
// user's own HKEY_CURRENT_USER\Software\Classes names would start instead, with our rights.
// Documents and addresses are not programs: they go to the user's own shell (UserShell).

struct TProgramStart {
    std::wstring Program;       // the full path, as given to CreateProcess
    std::wstring CommandLine;   // the program quoted, then its arguments
    int Show = SW_SHOWNORMAL;
};
// The start itself: CreateProcess unless a test set another (which records it). Process, when not
// null, receives the new process's handle (the caller closes it).
using TProgramStarter = std::function<bool(const TProgramStart& start, HANDLE* process)>;
// Replaces the starter; an empty one restores CreateProcess. Tests only.
void SetProgramStarter(TProgramStarter starter);

// The argument quoted for a command line ("a b" -> "\"a b\"", a trailing backslash doubled); empty
// when it cannot be quoted (it holds a quote, a line break or a NUL).
std::wstring QuoteArgument(const std::wstring& argument);
// Starts the program at its full path with the arguments, each quoted. False, and nothing started,
// when the path is not a full one (drive or UNC) or an argument cannot be quoted.
bool StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments = {},
                  int show = SW_SHOWNORMAL, HANDLE* process = nullptr);
// The same with an argument text the caller quoted already (empty: none); refused when it holds a
// line break or a NUL.
bool StartProgramWithText(const std::wstring& program, const std::wstring& argumentText, int show = SW_SHOWNORMAL,
                          HANDLE* process = nullptr);

// Splits "HKEY_LOCAL_MACHINE\Sub\Key" into its root (HKLM, HKCU, HKCR, HKU) and the rest; false for
// any other root word.
bool SplitRootedKeyPath(const std::wstring& keyPath, HKEY& root, std::wstring& subKey);

// The Windows folder's regedit.exe (the 64-bit editor on 64-bit Windows when started with file-system
// redirection off).
std::wstring RegistryEditorPath();
// The main window of a running registry editor of the Windows folder with at least this process's
// rights; a window of the editor's class made by any other program is passed over (null).
HWND FindRegistryEditor();
// Brings the registry editor up (started by its full path when none of ours runs) and walks it to
// KeyPath (beginning with a root name), selecting ValueName: only for the user to look at the key.
// False when no editor window came up.
bool ShowKeyInRegistryEditor(const std::wstring& keyPath, const std::wstring& valueName);

}  // namespace ShellHelpers

namespace PublicFuns {

// Opens Target with the shell verb "open", shown normally, with the user's own rights (UserShell);
// nothing when Target is blank. False when nothing was opened.
bool ShellOpen(HWND ownerWnd, const std::wstring& target);
// The shell's folder dialog rooted at RootPath (as the desktop folder parses it). True and Folder
// when a folder that exists was chosen; false and Folder empty otherwise.
bool BrowseForFolder(HWND ownerWnd, const std::wstring& title, const std::wstring& rootPath, std::wstring& folder);
// The path of a shell special folder where the system puts it by default (the one source of places,
// never the user's redirection); empty for a virtual folder. 0x801C gives the low-integrity local
// application-data folder; a Wnd of -1 gives an empty path.
std::wstring GetSpecialFolder(HWND wnd, int csidl);
// Registers a file type under HKEY_CLASSES_ROOT: Ext -> ProgId, its open command
// "<ExePath>" Args "%1" and its icon. Paths holding a double quote are refused. Errors end it quietly.
void RegisterFileType(const std::wstring& ext, const std::wstring& progId, const std::wstring& exePath,
                      const std::wstring& iconFile, const std::wstring& args);
// The same with the argument text before the icon file.
void RegisterFileTypeArgsFirst(const std::wstring& extension, const std::wstring& typeName,
                               const std::wstring& programPath, const std::wstring& argument,
                               const std::wstring& iconFile);
// The installation folder (with a trailing "\") of the first uninstall entry whose key name begins
// with KeyPrefix (any case) and whose folder holds ExeName; empty when none.
std::wstring GetInstallLocation(const std::wstring& keyPrefix, const std::wstring& exeName);
// The first 44 bytes of the file's fixed version information (signature to file subtype); Info is
// left as it was when the file has no version resource.
void GetFileFixedInfo(const std::wstring& fileName, VS_FIXEDFILEINFO& info);
// True for a path on a removable or fixed drive outside the Windows folder.
bool IsLocalNonSystemPath(const std::wstring& path);

// Shortcuts.
// The shortcut's target path read in full; empty when the shortcut or its target cannot be read
// (callers take an empty target as unknown, never as missing).
std::wstring GetShortcutTarget(const std::wstring& linkFile);
// The first shortcut in Folder (ending with "\") whose target is the main program; empty when none.
std::wstring FindProductShortcut(const std::wstring& folder);
// FindProductShortcut in the all-users desktop, then in the user's desktop: each its default place,
// left out where it leads outside that place (the user's outside the profile folder).
std::wstring FindDesktopShortcut();
// Sets the shortcut's icon and saves it; throws std::system_error when that fails.
void SetShortcutIcon(const std::wstring& linkFile, const std::wstring& iconFile, int iconIndex);

// Display texts in the user's language.
std::wstring FormatSizeText(int64_t size);
std::wstring FormatDuration(int64_t seconds);

}  // namespace PublicFuns

namespace pubfun {
void ShellOpen(HWND ownerWnd, const std::wstring& target);
std::wstring GetSpecialFolder(HWND wnd, int csidl);
// Opens the Registry Editor at KeyPath (beginning with a root name) and selects ValueName. False,
// without starting anything, when the root is not HKLM, HKCU, HKCR or HKU or the key does not open.
bool JumpToRegKey(const std::wstring& keyPath, const std::wstring& valueName);
// The name of a predefined root key; empty for any other handle.
std::wstring RootKeyToName(HKEY rootKey);
void RootKeyToName(HKEY rootKey, std::wstring& name);
}  // namespace pubfun
