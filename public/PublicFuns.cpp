#include "public/PublicFuns.h"

#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>
#include <userenv.h>
#include <winternl.h>
#include <pcre2.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/ChangeDoor.h"
#include "public/EnvironmentStrings.h"
#include "public/FileSystemSeam.h"
#include "public/PowerSeam.h"
#include "public/WowRegistry.h"

namespace PublicFuns {

namespace {

thread_local WowRegistry::RedirectionSlot t_redirection;

template <typename Fn>
Fn BindProc(const wchar_t* module, const char* name)
{
    HMODULE h = GetModuleHandleW(module);
    if (!h) h = LoadLibraryW(module);
    return h ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, name))) : nullptr;
}

// A compiled pattern kept per thread, so a repeated pattern is not compiled again and no two
// threads share one matcher.
struct CompiledPattern {
    std::wstring pattern;
    pcre2_code* code = nullptr;
    bool valid = false;
    ~CompiledPattern() { if (code) pcre2_code_free(code); }
};

pcre2_code* Compile(const std::wstring& pattern)
{
    thread_local CompiledPattern cache;
    if (cache.valid && cache.pattern == pattern) return cache.code;
    if (cache.code) pcre2_code_free(cache.code);
    cache.code = nullptr;
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    cache.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), pattern.size(),
                               PCRE2_CASELESS | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &err, &errOffset,
                               nullptr);
    cache.pattern = pattern;
    cache.valid = true;
    return cache.code;
}

HANDLE OpenExclusive(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Calls fn for every process in a Toolhelp snapshot whose executable name matches exeName.
template <typename Fn>
void ForEachMatchingProcess(const std::wstring& exeName, Fn fn)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        std::wstring name = pe.szExeFile;
        if (classlib::SameText(name, exeName) || classlib::SameText(classlib::ExtractFileName(name), exeName)) {
            if (!fn(pe)) break;
        }
    }
    CloseHandle(snap);
}

std::wstring HexText(unsigned long long v, int minDigits)
{
    return classlib::IntToHex(v, minDigits);
}

}  // namespace

// --- WoW64, views, redirection ------------------------------------------------------------------

bool IsWow64() { return WowRegistry::IsWow64(); }
bool NeedWow32KeyAccess() { return WowRegistry::NeedWow32KeyAccess(); }
REGSAM WowRegAccess(bool readOnly) { return WowRegistry::WowRegAccess(readOnly); }
bool DisableWowRedirection() { return WowRegistry::DisableWowRedirection(t_redirection); }
bool RevertWowRedirection() { return WowRegistry::RevertWowRedirection(t_redirection); }
bool FileExistsEx(const std::wstring& path) { return WowRegistry::FileExistsEx(path); }

// --- Privileges ---------------------------------------------------------------------------------

bool EnablePrivilege(const std::wstring& name)
{
    return WowRegistry::SetProcessPrivilege(name, true, false);
}

bool EnableDebugPrivilege() { return EnablePrivilege(L"SeDebugPrivilege"); }

bool SetPrivilege(const std::wstring& name, bool enable)
{
    if (classlib::OsFacts().ReportedVersion().PlatformId == VER_PLATFORM_WIN32_WINDOWS) return true;
    return WowRegistry::SetProcessPrivilege(name, enable, true);
}

// --- Registry -----------------------------------------------------------------------------------

bool WowRegKeyExists(HKEY rootKey, const std::wstring& key, bool useWowView)
{
    return WowRegistry::KeyExists(rootKey, key, WowRegistry::RegViewAccess(key, KEY_READ, useWowView), true);
}

bool WowRegValueExists(HKEY rootKey, const std::wstring& key, const std::wstring& valueName, bool useWowView)
{
    return WowRegistry::ValueExists(rootKey, key, valueName,
                                    WowRegistry::RegViewAccess(key, KEY_READ, useWowView), false);
}

bool WowRegGetKeyNames(HKEY rootKey, const std::wstring& key, classlib::TStringList& strings, bool useWowView,
                       bool readOnly)
{
    REGSAM base = readOnly ? KEY_READ : KEY_ALL_ACCESS;
    return WowRegistry::GetSubKeyNames(rootKey, key, WowRegistry::RegViewAccess(key, base, useWowView), strings);
}

bool RegDeleteKeyEx(HKEY rootKey, const std::wstring& keyPath)
{
    const std::wstring path = classlib::Trim(keyPath);
    return WowRegistry::DeleteKeyPath(rootKey, path, WowRegistry::RegViewAccess(path, KEY_ALL_ACCESS),
                                      WowRegistry::KeyPathTrim::Blanks);
}

bool RegDeleteValueEx(HKEY rootKey, const std::wstring& key, const std::wstring& valueName)
{
    return WowRegistry::DeleteValue(rootKey, key, valueName, WowRegistry::RegViewAccess(key, KEY_ALL_ACCESS));
}

std::wstring RegReadStringEx(HKEY rootKey, const std::wstring& key, const std::wstring& valueName)
{
    std::wstring text;
    WowRegistry::ReadStringValue(rootKey, key, valueName, WowRegistry::RegViewAccess(key, KEY_READ), text);
    return classlib::Trim(text);
}

std::wstring RegReadBinaryText(HKEY rootKey, const std::wstring& key, const std::wstring& valueName)
{
    return WowRegistry::ReadBinaryText(rootKey, key, valueName, WowRegistry::RegViewAccess(key, KEY_READ));
}

// --- Files --------------------------------------------------------------------------------------

bool NativeDeleteFile(const std::wstring& path)
{
    // Through the door, by a handle opened on the object itself as written: a link goes as the link,
    // its target stays.
    return ChangeDoor::RemoveNameAsWritten(path);
}

bool ForceDeleteFileNt(const std::wstring& path)
{
    // Through the door: as written (no link on the way), the privileged fallback only after that.
    return ChangeDoor::DeleteAsWritten(path);
}

void SaveIniUnlessLocked(classlib::TMemIniFile* ini) {
    if (!ini || ini->FileName().empty() || IsFileLocked(ini->FileName())) return;
    try {
        ini->UpdateFile();
    } catch (...) {
    }
}

bool IsPathInFolder(const std::wstring& path, const std::wstring& folder)
{
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    size_t n = folder.size();
    while (n > 0 && separator(folder[n - 1])) --n;
    if (n == 0 || path.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t a = path[i], b = folder[i];
        if (separator(a) && separator(b)) continue;
        if (a == b) continue;
        if (CompareStringOrdinal(&a, 1, &b, 1, TRUE) != CSTR_EQUAL) return false;
    }
    // The folder's last component ends where the path's does.
    return path.size() == n || separator(path[n]);
}

namespace {

std::wstring KnownFolderPath(REFKNOWNFOLDERID id)
{
    PWSTR raw = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw) result = raw;
    CoTaskMemFree(raw);
    return classlib::ExcludeTrailingBackslash(result);
}

}  // namespace

std::wstring ProgramFilesFolder()
{
    // A 32-bit process on 64-bit Windows is given the 32-bit folder for FOLDERID_ProgramFiles, and
    // FOLDERID_ProgramFilesX64 is refused to it: there the machine's value (the one source of places)
    // names it, never the variable its starting process may have set.
    if (IsWow64()) {
        const std::wstring folder = EnvironmentStrings::Value(L"ProgramW6432");
        if (!folder.empty()) return classlib::ExcludeTrailingBackslash(folder);
    }
    return KnownFolderPath(FOLDERID_ProgramFiles);
}

std::wstring ProgramFilesX86Folder()
{
    const std::wstring x86 = KnownFolderPath(FOLDERID_ProgramFilesX86);
    return x86.empty() ? ProgramFilesFolder() : x86;
}

bool IsFileLocked(const std::wstring& fileName)
{
    if (!classlib::FileExists(fileName)) return false;
    HANDLE h = OpenExclusive(fileName);
    if (h == INVALID_HANDLE_VALUE) return true;
    CloseHandle(h);
    return false;
}

int64_t FindFileSize(const std::wstring& fileName)
{
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(fileName.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return -1;
    FindClose(h);
    return static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
}

int64_t GetFileSize64(const std::wstring& fileName)
{
    if (fileName.empty()) return -1;
    return FindFileSize(classlib::ExpandFileName(fileName));
}

double FileTimeToLocalDateTime(const FILETIME& fileTime)
{
    FILETIME local{};
    SYSTEMTIME st{};
    if (!FileTimeToLocalFileTime(&fileTime, &local) || !FileTimeToSystemTime(&local, &st)) return 0;
    FILETIME back{};
    if (!SystemTimeToFileTime(&st, &back)) return 0;
    const uint64_t ticks = (static_cast<uint64_t>(back.dwHighDateTime) << 32) | back.dwLowDateTime;
    constexpr double kTicksPerDay = 864000000000.0;
    constexpr double kDaysFrom1601To1899 = 109205.0;  // 1601-01-01 to 1899-12-30
    return static_cast<double>(ticks) / kTicksPerDay - kDaysFrom1601To1899;
}

// --- Processes ----------------------------------------------------------------------------------

bool IsProcessRunning(const std::wstring& exeName)
{
    bool found = false;
    ForEachMatchingProcess(exeName, [&](const PROCESSENTRY32W&) {
        found = true;
        return false;
    });
    return found;
}

bool KillProcessByName(const std::wstring& exeName)
{
    bool result = false;
    ForEachMatchingProcess(exeName, [&](const PROCESSENTRY32W& pe) {
        HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pe.th32ProcessID);
        result = h && TerminateProcess(h, 0);
        if (h) CloseHandle(h);
        return true;
    });
    return result;
}

bool IsIERunning() { return FindWindowW(L"IEFrame", nullptr) != nullptr; }

void TrimWorkingSetWith(bool (*enableDebugPrivilege)())
{
    if (enableDebugPrivilege) enableDebugPrivilege();
    HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
    if (!h) return;
    if (IsWindowsNT()) SetProcessWorkingSetSize(h, static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
    CloseHandle(h);
}

void TrimOwnWorkingSet() { TrimWorkingSetWith(&EnableDebugPrivilege); }

// --- System facts and power ---------------------------------------------------------------------

bool IsWindowsNT() { return classlib::OsFacts().ReportedVersion().PlatformId == VER_PLATFORM_WIN32_NT; }

bool IsWindows8Family()
{
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    return v.Major == 6 && v.Minor > 1;
}

bool IsWindows10() { return classlib::OsFacts().RealVersion().Major == 10; }

bool GetRtlVersion(RTL_OSVERSIONINFOEXW& info)
{
    using Fn = LONG(WINAPI*)(PRTL_OSVERSIONINFOEXW);
    static const auto fn = BindProc<Fn>(L"ntdll", "RtlGetVersion");
    if (!fn) return false;
    if (info.dwOSVersionInfoSize == 0) info.dwOSVersionInfoSize = sizeof(info);
    return fn(&info) >= 0;
}

std::wstring GetWindowsFolder()
{
    wchar_t buf[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return {};
    return classlib::ExcludeTrailingBackslash(std::wstring(buf, n));
}

namespace {
bool SetExecutionState(EXECUTION_STATE state)
{
    if (!IsWindowsNT()) return false;
    return PowerSeam::PowerActions()->SetExecutionState(state) != 0;
}
}  // namespace

bool PreventSleep() { return SetExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED); }
bool AllowSleep() { return SetExecutionState(ES_CONTINUOUS); }

bool ShutdownComputer(bool force)
{
    EnablePrivilege(L"SeShutdownPrivilege");
    auto power = PowerSeam::PowerActions();
    constexpr DWORD kReasonPlannedOperatingSystem = 0x80020000;
    bool ok = power->ExitSession(EWX_POWEROFF | (force ? EWX_FORCE : 0u), kReasonPlannedOperatingSystem);
    if (!ok && force) ok = power->InitiateShutdown(false, false);
    return ok;
}

std::wstring AppDataFolder()
{
    // The roaming folder below the user's profile, whatever the user's own folder values (User Shell
    // Folders, which the shell's folder lookup follows) say: those are any of the user's processes'
    // to change, and the elevated programs keep their data here.
    const std::wstring profile = EnvironmentStrings::TokenProfileFolder();
    if (profile.empty()) return {};
    return AddBackslash(profile) + L"AppData\\Roaming\\";
}

// --- Strings and matching -----------------------------------------------------------------------

std::wstring AddBackslash(const std::wstring& path)
{
    if (path.empty() || path.back() == L'\\') return path;
    return path + L'\\';
}

int LastPos(const std::wstring& subStr, const std::wstring& s)
{
    const std::wstring rs(s.rbegin(), s.rend());
    const std::wstring rsub(subStr.rbegin(), subStr.rend());
    const int pos = classlib::Pos(rsub, rs);  // 1-based, 0 when absent
    return static_cast<int>(s.size()) - pos;
}

std::wstring RandomLetters(int count)
{
    if (count <= 0) return {};
    // One generator per thread, seeded once from the clock, the thread and the system's entropy, so
    // that names drawn in quick succession differ.
    thread_local std::mt19937 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                          static_cast<unsigned>(GetCurrentThreadId())};
        return std::mt19937(seq);
    }());
    std::uniform_int_distribution<int> letter(0, 25);
    std::wstring text(static_cast<size_t>(count), L'a');
    for (auto& c : text) c = static_cast<wchar_t>(L'a' + letter(gen));
    return text;
}

std::wstring ExpandEnvStr(const std::wstring& text)
{
    // The one source of places, never this process's environment (its starter's to set).
    return EnvironmentStrings::ExpandEnvMacros(text);
}

bool RegExMatch(const std::wstring& pattern, const std::wstring& text)
{
    pcre2_code* code = Compile(pattern);
    if (!code) return false;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!md) return false;
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), 0, 0, md.get(), nullptr);
    return rc >= 0;
}

std::vector<std::wstring> RegExMatches(const std::wstring& pattern, const std::wstring& text)
{
    std::vector<std::wstring> found;
    pcre2_code* code = Compile(pattern);
    if (!code) return found;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> md(
        pcre2_match_data_create_from_pattern(code, nullptr), &pcre2_match_data_free);
    if (!md) return found;
    PCRE2_SIZE offset = 0;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.c_str());
    while (offset <= text.size()) {
        int rc = pcre2_match(code, subject, text.size(), offset, 0, md.get(), nullptr);
        if (rc < 0) break;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        const int group = rc > 1 ? 1 : 0;
        if (ov[2 * group] != PCRE2_UNSET)
            found.push_back(text.substr(ov[2 * group], ov[2 * group + 1] - ov[2 * group]));
        offset = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    }
    return found;
}

// --- Debug output -------------------------------------------------------------------------------

std::wstring FormatDebugText(const std::wstring& fmt, const std::vector<DebugArg>& args)
{
    if (args.empty()) return fmt;
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != L'%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            continue;
        }
        const wchar_t spec = fmt[i + 1];
        if (spec == L'%') {
            out += L'%';
            ++i;
            continue;
        }
        const DebugArg* arg = next < args.size() ? &args[next] : nullptr;
        std::wstring piece;
        bool fits = false;
        if (arg) {
            if ((spec == L's') && std::holds_alternative<std::wstring>(*arg)) {
                piece = std::get<std::wstring>(*arg);
                fits = true;
            } else if ((spec == L'd' || spec == L'u') && std::holds_alternative<long long>(*arg)) {
                piece = classlib::IntToStr(std::get<long long>(*arg));
                fits = true;
            } else if (spec == L'x' && std::holds_alternative<long long>(*arg)) {
                piece = HexText(static_cast<unsigned long long>(std::get<long long>(*arg)), 1);
                fits = true;
            } else if (spec == L'p' && std::holds_alternative<const void*>(*arg)) {
                piece = HexText(reinterpret_cast<uintptr_t>(std::get<const void*>(*arg)),
                                static_cast<int>(sizeof(void*) * 2));
                fits = true;
            }
        }
        if (fits) {
            out += piece;
            ++next;
        } else {
            out += L'%';
            out += spec;
        }
        ++i;
    }
    return out;
}

void DebugPrint(const std::wstring& fmt, const std::vector<DebugArg>& args)
{
    OutputDebugStringW(FormatDebugText(fmt, args).c_str());
}

HMODULE LoadLibraryAt(const std::wstring& path)
{
    if (path.empty()) return nullptr;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace PublicFuns
