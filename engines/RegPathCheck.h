// Path and command checks for registry data: turns data that points to a program or file (quoted
// or not, with arguments, behind rundll32, with macros, ";" or "," lists, a "\??\" prefix) into the
// one file path it refers to, and answers the other questions that decide whether a key is a
// finding (file existence through redirection, empty keys, drive kinds).
//
// The patterns are compiled once and matched with per-call match data, so every routine here may
// run on several threads at once.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

namespace RegPathCheck {

// ---- Small tests ---------------------------------------------------------------------------
bool IsBadPathText(const std::wstring& text);          // blank, UNC, or holding "\/"
// File or folder test through redirection; a path without extension is also tried with .exe,
// .com, .bat, .cmd and .dll. Paths longer than MAX_PATH are tested whole. A 64-bit process on
// 64-bit Windows also looks for a missing file below the system folder in SysWOW64, where 32-bit
// programs that name it through the system folder find it.
bool FileExistsWow(const std::wstring& path);
bool IsFreeOf(const std::wstring& text, const wchar_t* pattern);
bool HasNoBadPathChars(const std::wstring& text);
bool HasDrivePath(const std::wstring& text);
std::wstring TrimOuterChar(const std::wstring& text, wchar_t c);
std::wstring StripQuotes(const std::wstring& text);
// "Removable Disk", "Hard Disk", "CD\DVD-ROM" or "UnKonw" for a root such as "C:" or "C:\"; a text
// whose second character is not ":" is no drive root ("UnKonw").
std::wstring GetDriveKindText(const std::wstring& root);
// Environment variables expanded; never cut short.
std::wstring ExpandEnvStrShort(const std::wstring& text);

// Kind texts of GetDriveKindText.
inline constexpr const wchar_t* kDriveRemovable = L"Removable Disk";
inline constexpr const wchar_t* kDriveFixed = L"Hard Disk";
inline constexpr const wchar_t* kDriveCdRom = L"CD\\DVD-ROM";
inline constexpr const wchar_t* kDriveUnknown = L"UnKonw";
// A drive that is not present, or a CD/DVD drive.
bool IsOfflineDriveKind(const std::wstring& kind);

// The drive-type query (GetDriveTypeW), replaceable for tests; nullptr restores it.
using DriveTypeProbe = std::function<UINT(const std::wstring& root)>;
void SetDriveTypeProbe(DriveTypeProbe probe);

// While an object of this class lives, the calling thread asks for the type of each drive root
// ("C:\") once and then reuses the answer: a scan tests the same few drives thousands of times,
// and every query is a round trip to the system's mount manager. Made for the length of one scan;
// objects may nest. Replacing the drive-type query forgets what was kept, and so does a failed
// existence test (FileExistsWow) on a drive whose root no longer answers: a drive unplugged during
// the scan is asked for again instead of making its paths look missing.
class TScopedDriveTypeCache {
public:
    TScopedDriveTypeCache();
    ~TScopedDriveTypeCache();
    TScopedDriveTypeCache(const TScopedDriveTypeCache&) = delete;
    TScopedDriveTypeCache& operator=(const TScopedDriveTypeCache&) = delete;
};

// While an object of this class lives, the calling thread answers each file-existence test
// (FileExistsWow) once per path and reuses the answer: the categories of one scan test the same
// programs again and again, and a missing one costs a dozen probes (each extension, both views).
// Paths are matched case-insensitively as they were asked (ASCII letters only, so two paths the
// file system might tell apart never share an answer). The answer already covers both views (the
// path as redirected and as seen through redirection, and the SysWOW64 twin), so one per path
// serves every category; a thread that turns redirection off must not keep answers across it.
// A kept "missing" answer is still checked against its drive's root, so a drive unplugged during
// the scan is seen gone as without the cache. Made for the length of one scan; objects may nest;
// other threads keep nothing of this one's.
class TScopedFileAnswerCache {
public:
    TScopedFileAnswerCache();
    ~TScopedFileAnswerCache();
    TScopedFileAnswerCache(const TScopedFileAnswerCache&) = delete;
    TScopedFileAnswerCache& operator=(const TScopedFileAnswerCache&) = delete;
};

// ---- Patterns ------------------------------------------------------------------------------
extern const wchar_t* const BadCharsA;
extern const wchar_t* const BadCharsExt;
extern const wchar_t* const BadCharsPath;
extern const wchar_t* const PathWithExt3;
extern const wchar_t* const PathWithExt;
extern const wchar_t* const DrivePathStart;
extern const wchar_t* const StrictPath;
// Case-insensitive search of the pattern in text; group 1 (or the whole match) into match.
bool RegexFind(const std::wstring& text, const wchar_t* pattern, std::wstring* match = nullptr);

// ---- Empty keys (view rule on) -------------------------------------------------------------
bool IsEmptyKeyTree(HKEY root, const std::wstring& key);
bool IsEffectivelyEmptyKey(HKEY root, const std::wstring& key);
int64_t CountTreeValues(HKEY root, const std::wstring& key, bool useWowView);
int WowRegSubKeyCount(HKEY root, const std::wstring& key, bool useWowView);

// ---- Path extraction -----------------------------------------------------------------------
std::wstring ExtractPathByPattern(const std::wstring& text);
std::wstring ResolveDataPath(const std::wstring& text);
std::wstring ResolveCommandPath(const std::wstring& text);
// The file registry data refers to, or empty when the data names no checkable file. The whole
// text is tested before it is cut at a list separator, " -" or "/", so folder names may hold
// them; a DLL named without a folder after rundll32 is looked for where Windows loads it from.
void ExtractDataFile(const std::wstring& data, bool allowMacros, std::wstring& path);
std::wstring ExtractDataFile(const std::wstring& data, bool allowMacros);
// The same for command lines of startup items and context-menu handlers.
void ExtractCommandFile(const std::wstring& data, std::wstring& path);
std::wstring ExtractCommandFile(const std::wstring& data);

}  // namespace RegPathCheck
