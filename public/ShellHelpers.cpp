/*
 * Formats sizes and durations for the user, registers file types, starts programs, steers the
 * registry editor to a key and reads or changes shell links. StartProgram quotes its arguments and
 * passes them to StartProgramWithText, which checks them and calls either the replaceable starter,
 * shared under a lock, or CreateProcessStart. pubfun::JumpToRegKey first makes sure that the key
 * opens; ShowKeyInRegistryEditor then finds or starts the editor and sends it keystrokes. The
 * shortcut functions declare a ComScope before their ShellLink, so that the link is released while
 * COM is still initialized.
 */
#include "public/ShellHelpers.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cmath>
#include <mutex>
#include <system_error>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/LanguageTexts.h"
#include "public/ProgramInstance.h"
#include "public/ProductNames.h"
#include "public/WowRegistry.h"
#include "public/UserShell.h"

namespace ShellHelpers {

namespace {

// An empty setting is treated like a failed query: both give the fallback.
std::wstring LocaleText(LCTYPE type, const wchar_t* fallback) {
    wchar_t buf[16] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, 16) > 0 && buf[0]) return buf;
    return fallback;
}

// COM for the duration of one call.
struct ComScope {
    // Kept so that the destructor undoes only an initialization that succeeded. If the thread
    // already runs in another apartment type, the call fails and the COM already present on the
    // thread is used.
    HRESULT hr;
    ComScope() : hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

// A shell link loaded from a file (or an empty one when loading fails).
struct ShellLink {
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    bool loaded = false;
    // Each early return leaves loaded false. Callers must test loaded before using link or file,
    // since either may still be null; the destructor releases whatever was obtained.
    explicit ShellLink(const std::wstring& linkFile) {
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&link))))
            return;
        if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return;
        loaded = SUCCEEDED(file->Load(linkFile.c_str(), STGM_READ));
    }
    ~ShellLink() {
        if (file) file->Release();
        if (link) link->Release();
    }
};

}  // namespace

TNumberSeparators UserNumberSeparators() {
    TNumberSeparators s;
    s.Thousands = LocaleText(LOCALE_STHOUSAND, L",");
    s.Decimal = LocaleText(LOCALE_SDECIMAL, L".");
    return s;
}

std::wstring FormatGroupedNumber(double value, int decimals, const TNumberSeparators& seps) {
    double scale = std::pow(10.0, decimals);
    double scaled = std::round(std::fabs(value) * scale);  // half away from zero
    // The sign is decided after rounding: -0.04 with one decimal rounds to 0 and shows as "0.0",
    // not "-0.0".
    bool negative = value < 0 && scaled != 0;
    unsigned long long whole = static_cast<unsigned long long>(scaled / scale);
    // The added 0.5 makes the truncating cast round to the nearest number, so a tiny
    // floating-point error cannot lower the last digit.
    unsigned long long frac = static_cast<unsigned long long>(scaled - static_cast<double>(whole) * scale + 0.5);
    std::wstring digits = std::to_wstring(whole);
    std::wstring grouped;
    int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        grouped += digits[static_cast<size_t>(i)];
        // Counts the digits still to come; a separator follows whenever that is a multiple of
        // three but not zero. In 1234567 this holds after the 1 (six left) and after the 4 (three
        // left).
        int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) grouped += seps.Thousands;
    }
    std::wstring result = negative ? L"-" + grouped : grouped;
    if (decimals > 0) {
        // Leading zeros are lost in the number and put back here: a fraction of 5 with two
        // decimals must read "05".
        std::wstring f = std::to_wstring(frac);
        while (static_cast<int>(f.size()) < decimals) f.insert(f.begin(), L'0');
        result += seps.Decimal + f;
    }
    return result;
}

std::wstring FormatSizeTextWith(int64_t size, const TNumberSeparators& seps) {
    // The unit word is appended to the number, never made part of a format pattern.
    auto unit = [](const wchar_t* key) { return PublicFuns::GetTranslation(L"Translation", key, key); };
    // The unit is chosen from the byte count before rounding. 1000 gives "1,000" with the Bytes
    // word, 1536 gives "1.5" with KB, and exactly 1048576 is the first size shown in MB. A
    // negative size also takes this branch.
    if (size < 1024) return FormatGroupedNumber(static_cast<double>(size), 0, seps) + L" " + unit(L"Bytes");
    if (size < 1048576) return FormatGroupedNumber(size / 1024.0, 1, seps) + L" " + unit(L"KB");
    if (size >= 1073741824) return FormatGroupedNumber(size / 1073741824.0, 1, seps) + L" " + unit(L"GB");
    return FormatGroupedNumber(size / 1048576.0, 1, seps) + L" " + unit(L"MB");
}

bool RegisterFileTypeUnder(HKEY root, const std::wstring& ext, const std::wstring& progId,
                           const std::wstring& exePath, const std::wstring& iconFile, const std::wstring& args) {
    // A double quote inside a path would break the quoting of the command; refuse it.
    if (ext.empty() || progId.empty() || exePath.find(L'"') != std::wstring::npos ||
        iconFile.find(L'"') != std::wstring::npos)
        return false;
    // Writes the unnamed default value of a key under root. False when the key cannot be opened or
    // the value cannot be written.
    auto setDefault = [root](const std::wstring& key, const std::wstring& value) {
        HKEY h = nullptr;
        // The user's classes show through HKEY_CLASSES_ROOT: a link placed there is not written through.
        if (WowRegistry::OpenKeyInItsHive(root, key, KEY_WRITE, true, h) != ERROR_SUCCESS) return false;
        // The registry wants the size in bytes with the closing null: three characters make 8
        // bytes.
        LONG rc = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(h);
        return rc == ERROR_SUCCESS;
    };
    // Stops at the first failure and leaves earlier values in place. The args text goes in
    // unquoted, so "/open" gives "C:\App\a.exe" /open "%1", where the shell puts the opened file's
    // path for %1.
    return setDefault(ext, progId) &&
           setDefault(progId + L"\\Shell\\Open\\Command", L"\"" + exePath + L"\" " + args + L" \"%1\"") &&
           setDefault(progId + L"\\DefaultIcon", L"\"" + iconFile + L"\"");
}

namespace {

// Guards g_starter, which one thread may replace while another starts a program.
std::mutex g_starterLock;
TProgramStarter g_starter;

// With a process pointer the caller receives the handle and must close it; without one it is
// closed here. The thread handle is closed in both cases.
bool CreateProcessStart(const TProgramStart& start, HANDLE* process) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag Windows ignores wShowWindow.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(start.Show);
    PROCESS_INFORMATION pi{};
    std::wstring line = start.CommandLine;   // CreateProcessW may write into it
    // The program is passed separately from the command line, so Windows does not have to work out
    // from the line where the program name ends.
    if (!CreateProcessW(start.Program.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    if (process) *process = pi.hProcess;
    else CloseHandle(pi.hProcess);
    return true;
}

// Accepts a drive path with something after the root, or a path beginning with two backslashes.
// "C:\a.exe" passes; "C:\" alone, "C:a.exe" and "a.exe" do not, as the last two depend on the
// current folder.
bool IsFullPath(const std::wstring& path) {
    return (path.size() > 3 && path[1] == L':' && path[2] == L'\\') ||
           (path.size() > 2 && path.compare(0, 2, L"\\\\") == 0);
}

// The explicit length 3 brings the null character into the set; without it the string would end
// before the null. A null inside a command line would cut off everything behind it.
bool HoldsBreak(const std::wstring& text) { return text.find_first_of(std::wstring(L"\r\n\0", 3)) != std::wstring::npos; }

}  // namespace

// An empty starter brings back CreateProcessStart.
void SetProgramStarter(TProgramStarter starter) {
    std::lock_guard<std::mutex> hold(g_starterLock);
    g_starter = std::move(starter);
}

// An empty result means the argument was refused. An empty argument is no such case: it gives a
// pair of quotes.
std::wstring QuoteArgument(const std::wstring& argument) {
    if (argument.find(L'"') != std::wstring::npos || HoldsBreak(argument)) return {};
    // Backslashes before the closing quote would escape it: doubled.
    size_t slashes = 0;
    while (slashes < argument.size() && argument[argument.size() - 1 - slashes] == L'\\') ++slashes;
    return L"\"" + argument + std::wstring(slashes, L'\\') + L"\"";
}

// argumentText goes into the command line as it stands, so the caller answers for its quoting.
// process is set to null first and stays null when a check here refuses the start.
bool StartProgramWithText(const std::wstring& program, const std::wstring& argumentText, int show, HANDLE* process) {
    if (process) *process = nullptr;
    if (!IsFullPath(program) || program.find(L'"') != std::wstring::npos || HoldsBreak(program) || HoldsBreak(argumentText))
        return false;
    TProgramStart start;
    start.Program = program;
    // The quoted program comes first because programs expect their own name as the first word of
    // the line.
    start.CommandLine = L"\"" + program + L"\"";
    if (!argumentText.empty()) start.CommandLine += L" " + argumentText;
    start.Show = show;
    // Copied under the lock and called after it is freed, so a long start holds up nobody and a
    // starter may itself call SetProgramStarter.
    TProgramStarter starter;
    {
        std::lock_guard<std::mutex> hold(g_starterLock);
        starter = g_starter;
    }
    return starter ? starter(start, process) : CreateProcessStart(start, process);
}

bool StartProgram(const std::wstring& program, const std::vector<std::wstring>& arguments, int show, HANDLE* process) {
    if (process) *process = nullptr;
    std::wstring text;
    for (const std::wstring& a : arguments) {
        const std::wstring quoted = QuoteArgument(a);
        // One refused argument stops the whole start; leaving it out would shift the meaning of
        // the others.
        if (quoted.empty()) return false;
        if (!text.empty()) text += L' ';
        text += quoted;
    }
    return StartProgramWithText(program, text, show, process);
}

bool SplitRootedKeyPath(const std::wstring& keyPath, HKEY& root, std::wstring& subKey) {
    struct RootWord { const wchar_t* name; HKEY key; };
    static const RootWord kRoots[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {L"HKEY_USERS", HKEY_USERS},
    };
    // Only the root word is compared in upper case. The subkey is cut from the original text and
    // keeps its letter case: "hkey_users\Abc" gives HKEY_USERS and "Abc".
    std::wstring upper = classlib::UpperCase(keyPath);
    for (const auto& r : kRoots) {
        size_t len = wcslen(r.name);
        if (upper.compare(0, len, r.name) != 0) continue;
        if (upper.size() > len && upper[len] != L'\\') continue;  // a longer word, not this root
        root = r.key;
        // A root word alone gives an empty subkey, which stands for the root itself. When nothing
        // matches, root and subKey are left as they were.
        subKey = upper.size() > len ? keyPath.substr(len + 1) : std::wstring();
        return true;
    }
    return false;
}

std::wstring RegistryEditorPath() {
    wchar_t buf[MAX_PATH + 1] = {};
    // Gives the shared Windows folder even on a terminal server, where GetWindowsDirectoryW may
    // name a folder private to the user. A result above MAX_PATH means that the buffer was too
    // small.
    const UINT n = GetSystemWindowsDirectoryW(buf, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return {};
    return classlib::IncludeTrailingBackslash(buf) + L"regedit.exe";
}

HWND FindRegistryEditor() {
    const std::wstring exe = RegistryEditorPath();
    if (exe.empty()) return nullptr;
    return ProgramInstance::FindProgramWindow(L"RegEdit_RegEdit", exe);
}

namespace {

HWND StartRegistryEditor() {
    const std::wstring exe = RegistryEditorPath();
    if (exe.empty()) return nullptr;
    HANDLE process = nullptr;
    {
        // By its full path, never through the shell's lookup of the user's classes.
        WowRegistry::WowRedirectionGuard redirectionOff;
        if (!StartProgram(exe, {}, SW_SHOWMAXIMIZED, &process)) return nullptr;
    }
    // Waits up to ten seconds until the editor is ready for input, so that its window can be found
    // below. The handle is tested because a replaced starter may report success without supplying
    // one.
    if (process) {
        WaitForInputIdle(process, 10000);
        CloseHandle(process);
    }
    return FindRegistryEditor();
}

// Sent, not posted: each key has been handled when the call returns, so the keys arrive in order.
void KeyDown(HWND wnd, WPARAM vk) { SendMessageW(wnd, WM_KEYDOWN, vk, 0); }

}  // namespace

// Works by keystrokes, as if the user walked through the tree and the value list. True means that
// a window was found and the keys were sent, not that the editor reached the key or value.
bool ShowKeyInRegistryEditor(const std::wstring& keyPath, const std::wstring& valueName) {
    HWND main = FindRegistryEditor();
    if (!main) main = StartRegistryEditor();
    if (!main) return false;

    // Painting is held back while the selection moves; it has to be switched on again below, or
    // the window would stay frozen.
    SendMessageW(main, WM_SETREDRAW, FALSE, 0);
    ShowWindow(main, SW_SHOWMAXIMIZED);
    SetForegroundWindow(main);

    HWND tree = FindWindowExW(main, nullptr, L"SysTreeView32", nullptr);
    if (tree) {
        // In a tree view the left arrow closes an open node or moves to its parent, so repeating
        // it brings the selection up towards the top node before the path is typed.
        for (int i = 0; i < 20; ++i) KeyDown(tree, VK_LEFT);
        Sleep(100);
        SetForegroundWindow(tree);
        SetFocus(tree);
        std::wstring typed = keyPath;
        // The leading backslash opens the top node. For \HKEY_USERS\Abc the keys are: open, type
        // the root's name, open, type Abc. The last key is selected but not opened.
        if (typed.empty() || typed.front() != L'\\') typed.insert(0, 1, L'\\');
        for (wchar_t c : typed) {
            if (c == L'\\') {
                KeyDown(tree, VK_RIGHT);
                // Gives the editor time to fill in the subkeys before the next letters search
                // among them.
                Sleep(100);
            } else {
                SendMessageW(tree, WM_CHAR, c, 0);
            }
        }
    }
    HWND list = FindWindowExW(main, nullptr, L"SysListView32", nullptr);
    if (list) {
        SetForegroundWindow(list);
        SetFocus(list);
        Sleep(100);
        // Starts from the first row, so that the list's search by typed letters runs from the top.
        // With an empty valueName the selection stays there.
        KeyDown(list, VK_HOME);
        for (wchar_t c : valueName) {
            // Only the letters a to z are raised; other characters are sent unchanged.
            if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
            SendMessageW(list, WM_CHAR, c, 0);
        }
    }
    SendMessageW(main, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(main, nullptr, TRUE);
    return true;
}

}  // namespace ShellHelpers

// ---------------------------------------------------------------------------------------------

namespace PublicFuns {

bool ShellOpen(HWND, const std::wstring& target) {
    // With the user's own rights, through the desktop's shell (never this elevated process's).
    if (classlib::Trim(target).empty()) return false;
    return UserShell::Open(target);
}

// folder is filled only when the function returns true. A rootPath that is empty or cannot be
// parsed leaves root null, and the dialog then starts from the desktop.
bool BrowseForFolder(HWND ownerWnd, const std::wstring& title, const std::wstring& rootPath, std::wstring& folder) {
    folder.clear();
    // The new dialog style requested below needs COM initialized on this thread.
    ShellHelpers::ComScope com;
    PIDLIST_ABSOLUTE root = nullptr;
    IShellFolder* desktop = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop))) {
        std::wstring path = rootPath;
        ULONG eaten = 0;
        PIDLIST_RELATIVE rel = nullptr;
        // ParseDisplayName wants a writable buffer, hence the copy in path. Its result is relative
        // to the desktop folder, the root of the shell's namespace, so it can serve as an absolute
        // item list.
        if (!path.empty() && SUCCEEDED(desktop->ParseDisplayName(ownerWnd, nullptr, path.data(), &eaten, &rel, nullptr)))
            root = reinterpret_cast<PIDLIST_ABSOLUTE>(rel);
        desktop->Release();
    }
    BROWSEINFOW bi = {};
    bi.hwndOwner = ownerWnd;
    bi.pidlRoot = root;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = 0x51;  // file-system folders only, edit box, new dialog style
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
    bool ok = false;
    if (chosen) {
        wchar_t buf[MAX_PATH + 1] = {};
        // The chosen item must have a file-system path and exist as a folder; otherwise the result
        // is the same as for a cancelled dialog.
        if (SHGetPathFromIDListW(chosen, buf) && classlib::DirectoryExists(buf)) {
            folder = buf;
            ok = true;
        }
        // The item lists come from the COM allocator and belong to the caller, so both chosen and
        // root are freed here.
        CoTaskMemFree(chosen);
    }
    if (root) CoTaskMemFree(root);
    return ok;
}

std::wstring GetSpecialFolder(HWND wnd, int csidl) {
    if (wnd == reinterpret_cast<HWND>(static_cast<INT_PTR>(-1))) return {};
    // Tested on the full number, since the mask below would reduce it to 0x1C and turn it into
    // another folder.
    if (csidl == 0x801C) return EnvironmentStrings::Value(L"LOCAL_APPDATA_LOW");
    // Where the system puts the folder by default, from the one source of places: the user's
    // redirection of a folder is a value any process of the user writes.
    const int number = csidl & 0x00FF;
    // Handled apart from the names looked up below. The mask has already dropped the upper bits,
    // so a value such as 0x803E arrives here as 0x3E.
    if (number == 0x003E) return EnvironmentStrings::Sources()->KnownFolder(FOLDERID_UserProfiles);
    const std::wstring name = EnvironmentStrings::SpecialFolderMacroName(number);
    return name.empty() ? std::wstring() : EnvironmentStrings::Value(name);
}

void RegisterFileType(const std::wstring& ext, const std::wstring& progId, const std::wstring& exePath,
                      const std::wstring& iconFile, const std::wstring& args) {
    ShellHelpers::RegisterFileTypeUnder(HKEY_CLASSES_ROOT, ext, progId, exePath, iconFile, args);
}

void RegisterFileTypeArgsFirst(const std::wstring& extension, const std::wstring& typeName,
                               const std::wstring& programPath, const std::wstring& argument,
                               const std::wstring& iconFile) {
    // Same registration with the last two parameters in the other order: here the argument comes
    // before the icon. Both are strings, so the compiler would not notice a swap.
    RegisterFileType(extension, typeName, programPath, iconFile, argument);
}

// Searches the native uninstall keys first, machine before user, and on 64-bit Windows then the
// Wow6432Node ones. The first entry whose name starts with keyPrefix, in any letter case, and
// whose folder holds exeName wins. The result ends with a backslash; empty means not found.
std::wstring GetInstallLocation(const std::wstring& keyPrefix, const std::wstring& exeName) {
    struct Place { HKEY root; const wchar_t* key; };
    static const Place kNative[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    };
    static const Place kWow[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"},
    };
    std::wstring prefix = classlib::LowerCase(keyPrefix);
    auto search = [&](const Place& p) -> std::wstring {
        classlib::TStringList names;
        if (!WowRegistry::GetSubKeyNames(p.root, p.key, WowRegistry::RegViewAccess(p.key, KEY_READ), names))
            return {};
        for (const auto& name : names) {
            // rfind with position 0 can match only at the start, so this is a prefix test. An
            // empty prefix would accept every name.
            if (classlib::LowerCase(name).rfind(prefix, 0) != 0) continue;
            std::wstring sub = std::wstring(p.key) + L"\\" + name;
            std::wstring location;
            WowRegistry::ReadStringValue(p.root, sub, L"InstallLocation", WowRegistry::RegViewAccess(sub, KEY_READ),
                                         location);
            location = classlib::Trim(location);
            // A missing or blank InstallLocation does not end the search; a later entry with the
            // same prefix may still have one.
            if (location.empty()) continue;
            location = classlib::IncludeTrailingBackslash(location);
            if (WowRegistry::FileExistsEx(location + exeName)) return location;
        }
        return {};
    };
    for (const auto& p : kNative)
        if (auto found = search(p); !found.empty()) return found;
    if (WowRegistry::IsWow64())
        for (const auto& p : kWow)
            if (auto found = search(p); !found.empty()) return found;
    return {};
}

// info stays untouched when the file has no version data or cannot be read, so the caller should
// clear it beforehand.
void GetFileFixedInfo(const std::wstring& fileName, VS_FIXEDFILEINFO& info) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
    if (size == 0) return;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(fileName.c_str(), 0, size, data.data())) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // fixed points into data and is valid only while that buffer lives, so the fields are copied
    // out before returning.
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed) return;
    // Signature to file subtype: 11 double words, without the file date.
    memcpy(&info, fixed, std::min<size_t>(44, len));
}

// False also when a query fails: a path counts as local only when that could be established.
bool IsLocalNonSystemPath(const std::wstring& path) {
    if (path.empty()) return false;
    // The drive type belongs to the volume the path lies on, not to the path itself.
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(path.c_str(), root, MAX_PATH + 1)) return false;
    UINT type = GetDriveTypeW(root);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED) return false;
    wchar_t windows[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return false;
    // Compared in lower case. With Windows in C:\Windows, "C:\WINDOWS\Temp" gives false and
    // "D:\Data" on a fixed drive gives true.
    return classlib::LowerCase(path).find(classlib::LowerCase(windows)) == std::wstring::npos;
}

std::wstring GetShortcutTarget(const std::wstring& linkFile) {
    ShellHelpers::ComScope com;
    std::wstring target;
    {
        ShellHelpers::ShellLink link(linkFile);
        if (!link.loaded) return {};
        // Room for the longest path there is: a target cut short would name something else.
        constexpr int kRoom = 32768;
        std::vector<wchar_t> buf(kRoom + 1, L'\0');
        // A link without a file path, such as one to a virtual folder, gives S_FALSE and an empty
        // string. That is no failure here and leaves target empty.
        if (FAILED(link.link->GetPath(buf.data(), kRoom, nullptr, SLGP_UNCPRIORITY))) return {};
        target = buf.data();
        if (target.size() >= kRoom - 1) return {};   // possibly cut: unknown
    }
    // A link may name the 32-bit program folder although the program lies in the other one. If
    // C:\Program Files (x86)\App\a.exe is missing but C:\Program Files\App\a.exe exists, the
    // second is returned; if neither exists, the link's own target stays.
    if (!target.empty() && !WowRegistry::FileExistsEx(target) && target.find(L" (x86)") != std::wstring::npos) {
        std::wstring without = classlib::StringReplace(target, L" (x86)", L"", false, false);
        if (WowRegistry::FileExistsEx(without)) target = without;
    }
    // The shortest drive path to a file, such as C:\a, has four characters; anything shorter names
    // no file.
    if (target.size() < 4) target.clear();
    return target;
}

// folder must end with a backslash, because the pattern and the file names are simply appended.
// Every file is tried, whatever its extension: one that does not load as a link gives an empty
// target and is passed over.
std::wstring FindProductShortcut(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*.*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring result;
    const wchar_t* mainExe = ProductNames::Names().MainExe;
    do {
        std::wstring name = fd.cFileName;
        // In a do-while loop continue goes to the condition, so FindNextFileW still moves on to
        // the next entry.
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
        std::wstring target = GetShortcutTarget(folder + name);
        if (!target.empty() && classlib::SameText(classlib::ExtractFileName(target), mainExe)) {
            result = folder + name;
            // Leaves the loop instead of returning, so that the search handle is closed below.
            break;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return result;
}

std::wstring FindDesktopShortcut() {
    // Each desktop where the system puts it, and only where it leads within its place now.
    for (int csidl : {CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOP}) {
        // The shared desktop comes first, so a shortcut there wins over one on the user's own
        // desktop. A place that carries a Reason is skipped even when it has a path.
        const EnvironmentStrings::TPlace place = EnvironmentStrings::SpecialPlace(csidl);
        if (place.Path.empty() || !place.Reason.empty()) continue;
        std::wstring found = FindProductShortcut(classlib::IncludeTrailingBackslash(place.Path));
        if (!found.empty()) return found;
    }
    return {};
}

void SetShortcutIcon(const std::wstring& linkFile, const std::wstring& iconFile, int iconIndex) {
    ShellHelpers::ComScope com;
    ShellHelpers::ShellLink link(linkFile);
    // A link that could not be loaded is turned into E_FAIL, so all failures share the one throw
    // below. The icon change exists only in memory until Save writes it back to the same file.
    HRESULT hr = link.loaded ? link.link->SetIconLocation(iconFile.c_str(), iconIndex) : E_FAIL;
    if (SUCCEEDED(hr)) hr = link.file->Save(linkFile.c_str(), TRUE);
    if (FAILED(hr)) {
        DWORD error = GetLastError();
        // COM calls need not set the thread's last error; when it is 0, the HRESULT is carried in
        // the exception instead.
        if (error == 0) error = static_cast<DWORD>(hr);
        throw std::system_error(static_cast<int>(error), std::system_category(), "SetShortcutIcon");
    }
}

std::wstring FormatSizeText(int64_t size) {
    return ShellHelpers::FormatSizeTextWith(size, ShellHelpers::UserNumberSeparators());
}

// Shows at most two units. 45 gives "45 Secs", 90 gives "1 Minutes 30 Secs" and 3700 gives "1
// Hours 1 Minutes", with the other 40 seconds dropped; the words are translated. The limits
// include their upper end: 60 is still "60 Secs" and 3600 still "60 Minutes".
std::wstring FormatDuration(int64_t seconds) {
    auto word = [](const wchar_t* key) { return GetTranslation(L"Message", key, key); };
    auto num = [](int64_t v) { return std::to_wstring(v); };
    if (seconds >= 3601) {
        int64_t h = seconds / 3600;
        int64_t m = (seconds - 3600 * h) / 60;
        if (m != 0) return num(h) + L" " + word(L"Hours") + L" " + num(m) + L" " + word(L"Minutes");
        return num(h) + L" " + word(L"Hours");
    }
    if (seconds <= 60) return num(seconds) + L" " + word(L"Secs");
    int64_t m = seconds / 60;
    int64_t s = seconds - 60 * m;
    if (s == 0) return num(m) + L" " + word(L"Minutes");
    return num(m) + L" " + word(L"Minutes") + L" " + num(s) + L" " + word(L"Secs");
}

}  // namespace PublicFuns

// ---------------------------------------------------------------------------------------------

namespace pubfun {

// Hands the target straight on, without the test for a blank target that PublicFuns::ShellOpen
// makes.
void ShellOpen(HWND, const std::wstring& target) { UserShell::Open(target); }

std::wstring GetSpecialFolder(HWND wnd, int csidl) { return PublicFuns::GetSpecialFolder(wnd, csidl); }

// Compares handle values, so only the predefined roots have a name; the handle of an opened key
// gives an empty string.
std::wstring RootKeyToName(HKEY rootKey) {
    if (rootKey == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    if (rootKey == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (rootKey == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    if (rootKey == HKEY_USERS) return L"HKEY_USERS";
    if (rootKey == HKEY_CURRENT_CONFIG) return L"HKEY_CURRENT_CONFIG";
    return {};
}

void RootKeyToName(HKEY rootKey, std::wstring& name) { name = RootKeyToName(rootKey); }

bool JumpToRegKey(const std::wstring& keyPath, const std::wstring& valueName) {
    HKEY root = nullptr;
    std::wstring sub;
    if (!ShellHelpers::SplitRootedKeyPath(keyPath, root, sub)) return false;
    HKEY key = nullptr;
    // The key is opened only to learn whether it exists and may be read, and is closed at once.
    // This keeps the editor from being started for a path that leads nowhere; valueName is not
    // checked.
    REGSAM access = WowRegistry::WowRegAccess(true);
    if (RegOpenKeyExW(root, sub.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    // The whole path is passed on, root word included, because the editor's tree lists the roots
    // by these names.
    return ShellHelpers::ShowKeyInRegistryEditor(keyPath, valueName);
}

}  // namespace pubfun
