// Records of the registry scan shared by the scanner, the cleaner, their facade, the registry
// cleaner page and the checkup engine: the categories, the scan depth, the job state, one finding,
// one entry to remove, one category entry of the page, the scan settings and one user profile.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "classlib/Classes.h"

// The MinGW runtime headers define an empty _DLL macro for their own use (only while _mingw.h is
// read); the category name below needs the identifier.
#ifdef _DLL
#undef _DLL
#endif

// The registry categories. Stored as a 32-bit integer wherever it sits in a record.
enum TScanType : int32_t {
    _ACTIVEX = 0,
    _SoftWare = 1,
    _AppPath = 2,
    _FileType = 3,
    _HelpFiles = 4,
    _FWALL = 5,
    _Fonts = 6,
    _DLL = 7,
    _MRU = 8,
    _Uninstall = 9,
    _StartMenu = 10,
    _Startup = 11,
    _Sound = 12,
    _IEUrl = 13,
    _IFEO = 14,
    _EMPTY = 15,
    _APP = 16,
    _Services = 17,
    _MUICache = 18,
    _ContextMenu = 19,
    _None = 20,
};

inline constexpr int kScanTypeCount = 20;

enum TScanLevel : int32_t { slNormal = 0, slSafe = 1, slDeep = 2 };

// The scanner's job state.
enum TJobStatus : int32_t { SBusy = 0, SPause = 1, SStop = 2, SAborted = 3 };

// One registry entry.
struct TRegData {
    HKEY RootKey = nullptr;
    std::wstring Key;        // below the root; a trailing backslash is ignored by the cleaner
    std::wstring ValueName;  // the default-value label names a key's unnamed value
    std::wstring Data;       // the registry data or the path that made the entry a finding
};

// Kinds of removal a finding asks for.
enum : int32_t { kRemoveValue = 0, kRemoveKey = 1, kRemoveParentKey = 2 };

// One finding.
struct TResultData : TRegData {
    bool Safe = false;
    TScanType ScanType = _None;
    int32_t Kind = kRemoveValue;
    std::wstring Reason;
    std::wstring Detail;     // account name of the profile the finding lies in; empty machine-wide
    bool Checked = false;
    // What the scan saw of the entry it reports (RegFindingState): the clean removes the entry only
    // while it still reads the same. Without it (a finding made elsewhere) nothing is compared.
    bool HasSeen = false;
    uint64_t Seen = 0;
};

// The entry a finding's fix removes, as a name to compare: the value (its key and name) of a value
// finding, the key of a key finding, the parent key of a parent-key finding; root and path in lower
// case, a trailing backslash and the default-value label as the unnamed value, and a path through
// the 32-bit view's node that the registry shows as the other view's key (one key both views share)
// named without that node. Findings with one name are one entry: the fix removes it once, and
// counts it once.
std::wstring RemovedEntryName(const TResultData& finding);

// One category entry of the registry cleaner page.
struct TEntry {
    std::wstring Caption;
    std::wstring Reserved1;
    std::wstring Summary;
    std::wstring Key;
    TScanType ScanType = _None;
    int32_t ImageIndex = 0;
    bool Checked = false;
    int32_t Frame = -1;
    int32_t Reserved2 = 0;
};

// The registry scan settings, one instance held by the data module for the whole run.
struct TRegScanConfig {
    classlib::TStringList Users;        // account names of the other profiles to scan
    bool AllUsers = false;
    classlib::TStringList Exclusions;   // registry keys and patterns the scan skips
    std::wstring Text1;
    std::wstring DataFolder;
    std::wstring Text2;
    double LastCheck = 0;
    std::wstring Text3;
    bool BackupHint = true;
    std::wstring Text4;
    int32_t CleanMode = 1;
    std::wstring Text5;
    bool Threaded = true;
    int Priority = THREAD_PRIORITY_IDLE;
    std::vector<TEntry*> Categories;    // the ticked categories in scan order (entries owned by the page)
    HWND Window = nullptr;
    TScanLevel ScanLevel = slNormal;
    int32_t ClearBackup = 1;
    bool CleanHint = true;
    double LastTime = 0;
    bool MakeBackup = true;
};

// One user profile found under ProfileList.
struct TUserInfo {
    std::wstring UserName;
    std::wstring Sid;
    std::wstring ProfilePath;           // ProfileImagePath as stored, not expanded
    bool IsCurrentUser = false;
    bool Selected = false;
};

// The settings keys of the categories, in category order.
extern const wchar_t* const ScanTypeKeys[kScanTypeCount];

// Caption ("Type") and summary ("Summary") of a category from the language file; a value outside
// 0..19 leaves Text unchanged.
void GetScanTypeCaption(int scanType, std::wstring& text);
void GetScanTypeSummary(int scanType, std::wstring& text);
