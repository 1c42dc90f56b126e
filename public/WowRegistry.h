// Shared building blocks for registry views, file-system redirection and process privileges.
//
// A 32-bit process on 64-bit Windows sees the registry through the Wow6432Node branches and has its
// system-folder accesses redirected. Every unit that reads or changes the machine's registry or
// system files goes through these routines; units that keep their own variants pass their stated
// differences (access mask, answer for a missing key, path trimming) as parameters.
//
// Every version- or WoW64-dependent answer reads classlib::OsFacts(), so tests can pose as any
// Windows version and as a WoW64 process.
#pragma once
#include <windows.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "classlib/Classes.h"

namespace WowRegistry {

// --- WoW64 and the view rule -------------------------------------------------------------------

// Asks Windows directly: IsWow64Process says the process runs under WOW64 and GetNativeSystemInfo
// reports an x64 (9) or Itanium (6) processor; both bound by name from KERNEL32.DLL, a missing one
// gives false. The OS-facts provider is the place where the program reads this answer.
bool DetectWow64();

// The process's WoW64 flag as the OS-facts provider reports it.
bool IsWow64();

// True on a WoW64 process on Windows 6.0 or 5.2, where keys below Wow6432Node must be opened in the
// 32-bit view.
bool NeedWow32KeyAccess();

// The view rule: BaseAccess alone when the process is not WoW64 or useWowView is false; plus
// KEY_WOW64_32KEY when the key path contains "wow6432node" (any case) and NeedWow32KeyAccess holds;
// else plus KEY_WOW64_64KEY.
REGSAM RegViewAccess(const std::wstring& keyPath, REGSAM baseAccess, bool useWowView = true);

// KEY_READ (readOnly) or KEY_ALL_ACCESS, plus KEY_WOW64_64KEY on a WoW64 process (no path test).
REGSAM WowRegAccess(bool readOnly);

// --- File-system redirection -------------------------------------------------------------------

// The two kernel32 calls, replaceable for tests. The real one binds them by name at each call.
class IFsRedirection {
public:
    virtual ~IFsRedirection() = default;
    virtual bool Disable(PVOID* oldValue) = 0;
    virtual bool Revert(PVOID oldValue) = 0;
};
// Replaces the redirection calls; nullptr restores the real ones. Tests only.
void SetFsRedirection(std::shared_ptr<IFsRedirection> api);

// The state value a unit keeps between its Disable and Revert calls. Units keep one slot each as a
// thread_local, since redirection is a per-thread state.
struct RedirectionSlot {
    PVOID OldValue = nullptr;
};
// Off a WoW64 process both do nothing: Disable answers true, Revert false. Else they call the
// system and answer its success; Revert hands back exactly the value Disable kept in the slot.
bool DisableWowRedirection(RedirectionSlot& slot);
bool RevertWowRedirection(RedirectionSlot& slot);

// Switches redirection off for the calling thread for the lifetime of the object (on a WoW64
// process only) and restores the previous state afterwards; nests correctly.
class WowRedirectionGuard {
public:
    WowRedirectionGuard();
    ~WowRedirectionGuard();
    WowRedirectionGuard(const WowRedirectionGuard&) = delete;
    WowRedirectionGuard& operator=(const WowRedirectionGuard&) = delete;
    bool Active() const { return active_; }
private:
    PVOID old_ = nullptr;
    bool active_ = false;
};

// --- Redirection-aware file test ---------------------------------------------------------------

// The plain existence test (PathFileExists), replaceable for tests; nullptr restores it.
using PathProbe = std::function<bool(const std::wstring&)>;
void SetPathProbe(PathProbe probe);

// The path test; on a WoW64 process a "no" is asked again with redirection switched off.
bool PathExistsSeeingThrough(const std::wstring& path);

// File or folder test through redirection; a path without extension is also tried with ".exe",
// ".com", ".bat", ".cmd" and ".dll", in this order.
bool FileExistsEx(const std::wstring& path);

// --- Registry core (each routine opens and closes its key itself and never creates one) --------

// The key relative to root, opened with exactly this access. Answers the Windows error code.
LONG OpenKey(HKEY root, const std::wstring& key, REGSAM access, HKEY& result);

// The subkey (values false) or value (values true) names of the key: names cleared and filled when it
// opens. Answers the error of the open (names untouched then), else ERROR_SUCCESS.
LONG ReadNames(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList& names, bool values);

// True when the key opens; when opening fails with access denied, accessDeniedExists is the answer.
bool KeyExists(HKEY root, const std::wstring& key, REGSAM access, bool accessDeniedExists = true);

// When the key does not open: keyMissingAnswer. Else true when the value exists, or its query
// fails with access denied.
bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access,
                 bool keyMissingAnswer = false);

// When the key opens: names cleared and filled with the direct subkey (value) names, true.
// Else false and names untouched.
bool GetSubKeyNames(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList& names);
bool GetValueNames(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList& names);

// A string or expandable-string value as stored (not expanded, not trimmed). False when the key or
// value is missing or of another type (text is then empty).
bool ReadStringValue(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access,
                     std::wstring& text);

// A binary value taken as UTF-16 text, cut before its first NUL (the whole value when none).
// Empty for any other type, a missing value or key.
std::wstring ReadBinaryText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                            REGSAM access);

// The registry's own name of an open key ("\REGISTRY\MACHINE\..."): for a key reached through a
// link, the name of the key the link leads to; one name whichever view or path opened the key.
// Empty when it cannot be read.
std::wstring KeyObjectName(HKEY key);

// The registry names of the hive a key's registry name lies in, as the group a link there may lead
// within: one machine hive ("\REGISTRY\MACHINE\SYSTEM"), or one user's hive with its classes hive
// ("\REGISTRY\USER\<user>" and "...\<user>_Classes"). Empty for a name in neither.
std::vector<std::wstring> HiveGroupOf(const std::wstring& registryName);

// Opens the key at Path below Root (create: made where it is missing) one name at a time, each
// relative to the key opened before it, and hands it back in Out. A registry link on the way is
// followed only when it lies among Root's keys (the user's own hives for HKEY_CURRENT_USER, the
// machine's for HKEY_LOCAL_MACHINE, ...), and only to a key in the link's own hive (HiveGroupOf),
// judged on the name of the key reached: a link placed under SOFTWARE never leads a write into
// SYSTEM, one in a user's hive never into the machine's keys or another user's. Nothing is ever
// made through a link. ERROR_ACCESS_DENIED for a link that leads out of its hive; else the
// registry's own answer.
LONG OpenKeyInItsHive(HKEY root, const std::wstring& path, REGSAM access, bool create, HKEY& out);

// The value below the key, which is opened through OpenKeyInItsHive.
bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access);

// Deletes the key child below parent with all its subkeys, depth first; the view flags of access
// select the view the keys are deleted in. Each key is opened on itself (REG_OPTION_OPEN_LINK) and
// deleted through that handle, so a registry link is removed as the link and the key it points to
// stays. Answers the success of the last deletion.
bool DeleteKeyTree(HKEY parent, const std::wstring& child, REGSAM access);

// How a key path handed to DeleteKeyPath is cleaned before use.
enum class KeyPathTrim { Blanks, TrailingBackslash };

// Deletes KeyPath with all its subkeys. The parent is the part in front of the last "\" when that
// lies at a position p with 1 < p < length - 1, else the root itself with the whole path as child; the
// parent is opened through OpenKeyInItsHive. False for an empty path or a parent that does not open.
bool DeleteKeyPath(HKEY root, const std::wstring& keyPath, REGSAM access,
                   KeyPathTrim trim = KeyPathTrim::Blanks);

// --- Privileges --------------------------------------------------------------------------------

// Adjusts one privilege on a token the caller opened (enabled or not). With requireNoLastError the
// answer is true only when the thread's last error is 0 afterwards, so a privilege the token does
// not hold gives false; else the success of the adjustment call.
bool AdjustTokenPrivilege(HANDLE token, const std::wstring& name, bool enable, bool requireNoLastError);

// How SetProcessPrivilege reports a privilege name that cannot be looked up.
using PrivilegeErrorReporter = std::function<void(const std::wstring& systemText)>;
// Replaces the reporter used by ReportPrivilegeError (a message box by default). Tests only.
void SetPrivilegeErrorReporter(PrivilegeErrorReporter reporter);
// Shows the system's text of the given error through the reporter.
void ReportPrivilegeError(DWORD error);

// Opens the own process token (adjust and query rights), looks the privilege up, sets it enabled or
// not, closes the token. An unknown name gives false, and is reported when reportUnknownName is
// set. The answer is the success of the adjustment call.
bool SetProcessPrivilege(const std::wstring& name, bool enable, bool reportUnknownName);

}  // namespace WowRegistry
