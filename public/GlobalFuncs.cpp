/*
 * Writes assertion and dated log lines to disk and wraps a few file and process queries. A log
 * call takes the time from Now, builds one line, converts it to ANSI and hands it to AppendBytes,
 * which opens and closes the file for that line alone. The log folder and the clock are shared
 * state under one lock; the setters replace them and the next log line picks up the change. The
 * log writers swallow exceptions and write errors, so logging cannot stop the caller.
 */
#include "public/GlobalFuncs.h"

#include <mutex>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/PublicFuns.h"
#include "public/ChangeDoor.h"
#include "classlib/FileForWriting.h"

namespace GlobalFuncs {

// Holds true until InitGlobalFuncs stores the real answer, so earlier readers see the NT case.
bool IsNT = true;

namespace {

// Guards g_logFolder and g_clock. It is not recursive, so DebugLogFile, DailyLogFile and Now must
// not be called while it is held.
std::mutex g_lock;
std::wstring g_logFolder;  // with a trailing "\"; empty: the program folder
std::function<SYSTEMTIME()> g_clock;

std::wstring LogFolder()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_logFolder.empty()) return g_logFolder;
    wchar_t buf[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    std::wstring exe(buf, n);
    size_t last = exe.rfind(L'\\');
    // Keeps the backslash: "C:\Tools\app.exe" has its last one at index 8, so the first 9
    // characters, "C:\Tools\", remain.
    return last == std::wstring::npos ? std::wstring() : exe.substr(0, last + 1);
}

SYSTEMTIME Now()
{
    std::function<SYSTEMTIME()> clock;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The clock is copied out and called after the lock is released, so a replacement clock
        // may itself use functions that take g_lock.
        clock = g_clock;
    }
    if (clock) return clock();
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return st;
}

std::wstring Pad2(int v)
{
    wchar_t b[8];
    swprintf(b, 8, L"%02d", v);
    return b;
}

std::wstring TimeSeparator()
{
    wchar_t sep[8] = {};
    // The returned length counts the closing null, so only a value above 1 means there is a
    // separator to use.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, sep, 8) > 1) return sep;
    return L":";
}

// Appends bytes to the file, creating it when missing; false on any error.
bool AppendBytes(const std::wstring& path, const std::string& bytes)
{
    // Opened on itself: a link placed at the name is refused, never written through.
    HANDLE h = classlib::CreateFileForWriting(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS);
    // FILE_APPEND_DATA without general write access makes each write land at the current end of
    // the file, even when another handle has extended it meanwhile.
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = 0;
    bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    FlushFileBuffers(h);
    CloseHandle(h);
    return ok;
}

}  // namespace

void InitGlobalFuncs()
{
    IsNT = classlib::OsFacts().ReportedVersion().PlatformId == VER_PLATFORM_WIN32_NT;
    // Deletes in whichever folder is in force now, so a SetLogFolder call made earlier decides
    // which debug.log goes.
    ChangeDoor::DeleteAsWritten(DebugLogFile());
}

std::wstring DebugLogFile() { return LogFolder() + L"debug.log"; }

void SetLogFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> lock(g_lock);
    // The trailing backslash lets DebugLogFile and DailyLogFile simply append a bare file name.
    g_logFolder = classlib::IncludeTrailingBackslash(folder);
}

void SetLocalClock(std::function<SYSTEMTIME()> clock)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_clock = std::move(clock);
}

std::wstring FormatAssertLine(const SYSTEMTIME& now, const std::wstring& message, const std::wstring& fileName,
                              int lineNumber, const void* errorAddr)
{
    // Zeroed buffers leave an empty text in the line if Windows cannot format the date or time.
    wchar_t date[128] = {}, time[128] = {};
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, 128);
    // Two hex digits per pointer byte: 16 digits in a 64-bit build, 8 in a 32-bit one.
    const std::wstring addr = classlib::IntToHex(reinterpret_cast<uintptr_t>(errorAddr),
                                                 static_cast<int>(sizeof(void*) * 2));
    return L"[" + std::wstring(date) + L" " + time + L"] --- Assert Error --- Message: \"" + message +
           L"\", ErrorAddr: " + addr + L", LineNumber: " + std::to_wstring(lineNumber) + L", FileName: \"" +
           fileName + L"\"";
}

void AssertErrorHandler(const std::wstring& message, const std::wstring& fileName, int lineNumber,
                        const void* errorAddr)
{
    try {
        const std::wstring line = FormatAssertLine(Now(), message, fileName, lineNumber, errorAddr);
        AppendBytes(DebugLogFile(), classlib::WideToAnsi(line + L"\r\n"));
    } catch (...) {
        // A failed assertion never ends an operation; the line is lost.
    }
}

// Must stay out of line: the return address read here is the place of the failed assertion only
// while this function has its own frame.
__attribute__((noinline)) void AssertFailed(const char* message, const char* fileName, int lineNumber)
{
    const void* addr = __builtin_extract_return_addr(__builtin_return_address(0));
    // The text conversions run before AssertErrorHandler enters its own try block, so their
    // exceptions need this one.
    try {
        AssertErrorHandler(classlib::AnsiToWide(message ? message : ""),
                           classlib::AnsiToWide(fileName ? fileName : ""), lineNumber, addr);
    } catch (...) {
    }
}

std::wstring DailyLogFile(const SYSTEMTIME& day)
{
    wchar_t name[16];
    // Zero padding keeps names in date order when sorted by name; month 3 becomes 03.
    swprintf(name, 16, L"%04u%02u%02u.log", day.wYear, day.wMonth, day.wDay);
    return LogFolder() + name;
}

void WriteDailyLog(const std::wstring& text, const std::wstring& fileName)
{
    try {
        // One reading serves both the file name and the stamp, so a line written around midnight
        // cannot carry a different day than its file.
        const SYSTEMTIME now = Now();
        const std::wstring file = fileName.empty() ? DailyLogFile(now) : fileName;
        const std::wstring sep = TimeSeparator();
        wchar_t date[16];
        swprintf(date, 16, L"%04u-%02u-%02u ", now.wYear, now.wMonth, now.wDay);
        // The separator also follows the seconds: with ":" the time 9:05:07 gives "09:05:07: "
        // before the text.
        const std::wstring line = date + Pad2(now.wHour) + sep + Pad2(now.wMinute) + sep + Pad2(now.wSecond) +
                                  sep + L" " + text + L"\r\n";
        AppendBytes(file, classlib::WideToAnsi(line));
    } catch (...) {
    }
}

bool RemoveEmptyFolder(const std::wstring& path)
{
    const std::wstring folder = classlib::IncludeTrailingBackslash(path);
    if (folder.empty() || !classlib::DirectoryExists(folder)) return false;
    return ChangeDoor::RemoveEmptyFolder(folder) != FALSE;
}

int64_t GetFileSizeByFind(const std::wstring& fileName) { return PublicFuns::FindFileSize(fileName); }

bool IsNetworkPath(const std::wstring& path)
{
    return !path.empty() && path.find(L"\\\\") != std::wstring::npos;
}

bool QueryProcessIo(HANDLE processHandle, TIoCounters& counters)
{
    using Fn = BOOL(WINAPI*)(HANDLE, PIO_COUNTERS);
    // Looked up once, on the first call, and kept for later ones; a null result makes each call
    // return false.
    static const Fn fn = [] {
        HMODULE h = GetModuleHandleW(L"Kernel32.dll");
        return h ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(h, "GetProcessIoCounters")))
                 : nullptr;
    }();
    // Cleared before anything can fail, so a false result leaves zeros rather than old counts.
    counters = TIoCounters{};
    if (!fn) return false;
    IO_COUNTERS io{};
    if (!fn(processHandle, &io)) return false;
    counters.ReadOperationCount = io.ReadOperationCount;
    counters.WriteOperationCount = io.WriteOperationCount;
    counters.OtherOperationCount = io.OtherOperationCount;
    counters.ReadTransferCount = io.ReadTransferCount;
    counters.WriteTransferCount = io.WriteTransferCount;
    counters.OtherTransferCount = io.OtherTransferCount;
    return true;
}

}  // namespace GlobalFuncs
