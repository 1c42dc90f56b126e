// The debug log with the assertion hook, dated logs, and file and process helpers of the erase and
// privacy tools.
#pragma once
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

namespace GlobalFuncs {

// True when Windows reports the NT platform; set by InitGlobalFuncs.
extern bool IsNT;

// Called once at program start, before the main window exists: sets IsNT, fixes the debug-log path
// (the program folder) and deletes a debug.log left by the previous run.
void InitGlobalFuncs();

// Full path of debug.log (the program folder unless SetLogFolder chose another).
std::wstring DebugLogFile();
// Places debug.log and the default dated logs in another folder; an empty text goes back to the
// program folder. For tests.
void SetLogFolder(const std::wstring& folder);

// The handler of failed assertions: appends one line to debug.log and returns, so the program goes
// on. Never throws; a line that cannot be written is lost silently.
void AssertErrorHandler(const std::wstring& message, const std::wstring& fileName, int lineNumber,
                        const void* errorAddr);
// The line the handler writes (without the line end), for the given local time.
std::wstring FormatAssertLine(const SYSTEMTIME& now, const std::wstring& message, const std::wstring& fileName,
                              int lineNumber, const void* errorAddr);
// Reached through KQ_ASSERT; records the caller's code address.
void AssertFailed(const char* message, const char* fileName, int lineNumber);

// The local clock the logs stamp their lines with; replaceable for tests (nullptr: the real clock).
void SetLocalClock(std::function<SYSTEMTIME()> clock);

// Appends "yyyy-mm-dd hh:nn:ss: " and text (":" is the user's time separator) with CR LF to
// fileName, or to "<yyyymmdd>.log" in the program folder when fileName is empty. Errors are swallowed.
void WriteDailyLog(const std::wstring& text, const std::wstring& fileName = L"");
// The default dated log file for the given day.
std::wstring DailyLogFile(const SYSTEMTIME& day);

// Removes the folder when it exists and is empty.
bool RemoveEmptyFolder(const std::wstring& path);
// The full 64-bit size from the directory entry FindFirstFile finds; -1 when nothing is found.
int64_t GetFileSizeByFind(const std::wstring& fileName);
// True when the path contains two backslashes in a row.
bool IsNetworkPath(const std::wstring& path);

// The I/O counters of a process: read, write and other operation counts and byte counts.
struct TIoCounters {
    uint64_t ReadOperationCount;
    uint64_t WriteOperationCount;
    uint64_t OtherOperationCount;
    uint64_t ReadTransferCount;
    uint64_t WriteTransferCount;
    uint64_t OtherTransferCount;
};
static_assert(sizeof(TIoCounters) == 48, "the counters record is 48 bytes");
bool QueryProcessIo(HANDLE processHandle, TIoCounters& counters);

}  // namespace GlobalFuncs

// Records a failed condition in debug.log (message, code address, line and file) and goes on.
#define KQ_ASSERT(cond, msg)                                              \
    do {                                                                  \
        if (!(cond)) ::GlobalFuncs::AssertFailed((msg), __FILE__, __LINE__); \
    } while (0)
