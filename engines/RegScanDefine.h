// Registry, text, file and system helpers of the registry scan engines, the language lookup of
// the registry definitions, and the settings object handed over by the main window.
//
// The view rule: routines with a view flag open a key with KEY_READ or KEY_ALL_ACCESS plus at most
// one view bit. With the flag on, on 64-bit Windows, a key path containing "wow6432node" gets
// KEY_WOW64_32KEY when NeedWow32KeyAccess() holds, every other path KEY_WOW64_64KEY. With the flag
// off each routine uses the 64-bit view or the default view as noted. On 32-bit Windows: no bit.
#pragma once
#include <windows.h>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <utility>
#include "classlib/Classes.h"
#include "classlib/IniFiles.h"
#include "public/LanguageTexts.h"   // GetTranslation, LoadTranslationFile, DefaultValueText of this unit

namespace RegScanDefine {

// ---- Windows facts -------------------------------------------------------------------------
// True when Windows is 64-bit as this program sees it: a 32-bit process under WOW64, or a 64-bit
// process on 64-bit Windows. Read from the OS-facts provider at every call.
bool Is64BitWindows();
bool NeedWow32KeyAccess();                        // 64-bit Windows of version 6.0 or 5.2
REGSAM WowRegAccess(bool readOnly);               // KEY_READ/KEY_ALL_ACCESS (+64-bit view on 64-bit Windows)
// Access mask for Key by the view rule (flag on), base plus the view bit.
REGSAM ViewAccess(const std::wstring& key, REGSAM base);

// ---- Registry readers ----------------------------------------------------------------------
struct TRegKeyInfo {
    DWORD SubKeys = 0, MaxSubKeyLen = 0, MaxClassLen = 0, Values = 0, MaxValueNameLen = 0,
          MaxValueLen = 0, SecurityDescriptor = 0;
    FILETIME LastWriteTime{};
};
bool WowRegGetKeyInfo(HKEY root, const std::wstring& key, TRegKeyInfo& info);
// WowRegGetKeyInfo and WowRegReadText (view rule on) through one opening of the key: false when the
// key does not open or its counts cannot be read; text is empty then, and for a missing value.
bool WowRegGetKeyInfoAndText(HKEY root, const std::wstring& key, const std::wstring& valueName, TRegKeyInfo& info,
                             std::wstring& text);
bool WowRegOpensForWrite(HKEY root, const std::wstring& key);
bool WowRegValueExistsForWrite(HKEY root, const std::wstring& key, const std::wstring& valueName);
int64_t WowRegCountSubKeys(HKEY root, const std::wstring& key, bool recursive, bool useWowView);
int WowRegValueCount(HKEY root, const std::wstring& key, bool useWowView);
bool WowRegGetKeyNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool readOnly,
                       bool useWowView);
bool WowRegGetValueNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool readOnly,
                         bool useWowView);
bool WowRegReadText(HKEY root, const std::wstring& key, const std::wstring& valueName, bool useWowView,
                    std::wstring& text);
DWORD WowRegReadInteger(HKEY root, const std::wstring& key, const std::wstring& valueName, bool useWowView,
                        DWORD def);
bool WowRegReadBinaryText(HKEY root, const std::wstring& key, const std::wstring& valueName, std::wstring& text,
                          bool useWowView);
// The names of a key's values, as WowRegGetValueNames (read-only, view rule on) lists them, each
// with its text as WowRegReadText reads it, through one opening of the key: false when the key does
// not open. Names and texts are in the order the enumeration gives.
bool WowRegReadValueTexts(HKEY root, const std::wstring& key, std::vector<std::pair<std::wstring, std::wstring>>& values);
// The text of a value of a key the caller opened, by the rules of WowRegReadText.
void ReadValueText(HKEY openKey, const std::wstring& valueName, std::wstring& text);
// The same text from data already read (a value's type and bytes, as an enumeration hands them over).
void ValueDataText(DWORD type, const BYTE* data, size_t size, std::wstring& text);
bool RegReadRawText(HKEY root, const std::wstring& key, const std::wstring& valueName, std::wstring& text);
// True when the key opens for reading, or opening is refused with access denied.
bool WowRegKeyExists(HKEY root, const std::wstring& key, bool useWowView);
// False only when the key opens and the value is absent; a key that does not open answers true.
bool WowRegValueExists(HKEY root, const std::wstring& key, const std::wstring& valueName, bool useWowView);

// ---- Root keys and texts -------------------------------------------------------------------
void RootKeyToName(HKEY root, std::wstring& name);   // other roots leave name unchanged
std::wstring RootKeyName(HKEY root);                 // the same, empty for other roots
HKEY NameToRootKey(const std::wstring& name);        // unknown names give HKEY_CLASSES_ROOT
std::wstring AddBackslash(const std::wstring& path);
int ReversePos(const std::wstring& sub, const std::wstring& s);
int CountOccurrences(const std::wstring& s, const std::wstring& sub);
// "*" any run, "?" one character, other characters exact (callers lower-case both sides).
bool WildcardMatch(const std::wstring& text, const std::wstring& pattern);
// The same in two steps, for patterns matched many times: NormalizeWildcard once, then
// WildcardMatchNormalized with its result.
std::wstring NormalizeWildcard(const std::wstring& pattern);
bool WildcardMatchNormalized(const std::wstring& text, const std::wstring& normalized);
void SplitParenText(const std::wstring& text, bool inner, std::wstring& result);
std::wstring DropLastFourChars(const std::wstring& text);
bool IsGuidText(const std::wstring& text);

// ---- Files, processes and system -----------------------------------------------------------
// Macros expanded from the one source of places (EnvironmentStrings), never from this process's
// environment; unknown macros stay as written.
std::wstring ExpandEnvStr(const std::wstring& text);
bool ForceDeleteFile(const std::wstring& path);
bool IsWinXPOrLater();
int GetTotalMemoryMB();
int GetWindowsVersionCode();
// The computer's NetBIOS name; empty when it holds a character unfit for a file name.
std::wstring GetComputerNameText();
std::wstring GetTimeStampText();                     // local time "yyyy-dd-mm hhmmss"
SYSTEMTIME GetFileCreateTime(const std::wstring& path);
// File-system redirection of the calling thread off and back on (64-bit Windows only).
bool DisableWowRedirection();
bool RevertWowRedirection();
bool EnableTokenPrivilege(const std::wstring& name, bool enable);
// Asks Windows to restart (not forced) with the shutdown privilege enabled; returns at once. Goes
// through the power seam, so tests never restart a machine.
bool RebootWindows();

// ---- Folder texts --------------------------------------------------------------------------
struct TFolderTexts {
    // All from the one source of places (EnvironmentStrings): known folders' default paths, the
    // machine's values and the token's profile folder.
    std::wstring ProgramFiles;
    std::wstring ProgramFilesX86;     // the 32-bit Program Files folder on 64-bit Windows
    std::wstring CommonFiles;
    std::wstring ProgramW6432;        // the 64-bit program folder
    std::wstring CommonProgramW6432;
    std::wstring UserProfile;
    std::wstring AppData;
    std::wstring Windows;
};
const TFolderTexts& Folders();

// ---- Settings object of the main window ----------------------------------------------------
// The main window hands its in-memory config.ini over; it is written to its file (unless the file
// is locked) and freed when the program ends, or earlier through ReleaseSettingsIni.
void SetSettingsIni(std::unique_ptr<classlib::TMemIniFile> ini);
classlib::TMemIniFile* SettingsIni();
void ReleaseSettingsIni();
// Lends a settings object that its owner keeps and writes (the main window's config.ini); null ends
// the loan. An object handed over with SetSettingsIni comes first.
void ShareSettingsIni(classlib::TMemIniFile* ini);

}  // namespace RegScanDefine
