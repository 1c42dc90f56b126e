#include "public/ScheduleTask.h"

#include <cmath>
#include <mutex>

#include "classlib/SysUtils.h"

using TaskSchedulerSeam::Backend;
using TaskSchedulerSeam::TTaskInfo;

namespace UTaskFunEx {

namespace {

constexpr DWORD kSchtasksTimeoutMs = 60000;

std::mutex& RunnerLock() {
    static std::mutex m;
    return m;
}
CommandRunner& Runner() {
    static CommandRunner r;
    return r;
}

std::wstring FolderOf(const std::wstring& path) {
    size_t p = path.find_last_of(L"\\/");
    return p == std::wstring::npos ? std::wstring() : path.substr(0, p);
}

// Splits a time of day into hours, minutes and seconds (rounded to the second).
void TimeParts(classlib::TDateTime t, unsigned& h, unsigned& m, unsigned& s) {
    double frac = t - std::floor(t);
    long total = std::lround(frac * 86400.0) % 86400;
    h = static_cast<unsigned>(total / 3600);
    m = static_cast<unsigned>((total / 60) % 60);
    s = static_cast<unsigned>(total % 60);
}

std::wstring TimeText(classlib::TDateTime t) {
    unsigned h, m, s;
    TimeParts(t, h, m, s);
    wchar_t buf[16];
    swprintf(buf, 16, L"%02u:%02u:%02u", h, m, s);
    return buf;
}

// A field that goes between double quotes: no double quote, no backslash in front of the closing one.
bool Quotable(const std::wstring& field) {
    if (field.find(L'"') != std::wstring::npos) return false;
    return field.empty() || field.back() != L'\\';
}

}  // namespace

bool ConnectTaskService() { return Backend().Connect(); }

void DisconnectTaskService() { Backend().Disconnect(); }

bool GetTaskFolderExists(const std::wstring& path) {
    try {
        return Backend().FolderExists(TaskSchedulerSeam::NormalizeFolder(path));
    } catch (...) {
        return false;
    }
}

bool FindRootTask(const std::wstring& name, TTaskInfo& task) {
    if (!ConnectTaskService()) return false;
    return Backend().GetTask(L"\\", name, task);
}

std::wstring GetTaskActionPath(const TTaskInfo& task) {
    if (task.Actions.empty()) return L"";
    const auto& first = task.Actions.front();
    if (first.Type != 0)
        throw TaskSchedulerSeam::ETaskSchedulerError(E_NOINTERFACE, L"The first action of the task is not a program.");
    return first.Path;
}

bool TaskExists(const std::wstring& name, const std::wstring& folderPath, const std::wstring& exePath) {
    if (!ConnectTaskService()) return false;
    TTaskInfo task;
    if (!Backend().GetTask(TaskSchedulerSeam::NormalizeFolder(folderPath), name, task)) return false;
    if (exePath.empty()) return true;
    return classlib::SameText(GetTaskActionPath(task), exePath);
}

bool DeleteTask(const std::wstring& name, const std::wstring& folderPath) {
    if (!TaskExists(name, folderPath, L"")) return true;
    if (!ConnectTaskService()) return false;
    Backend().DeleteTask(TaskSchedulerSeam::NormalizeFolder(folderPath), name);
    return !TaskExists(name, folderPath, L"");
}

int WeekdayIndexOf(int daysOfWeek) {
    // Sunday is bit 0 in the scheduler's set and index 6 in the command's list.
    static const int kIndex[7] = {6, 0, 1, 2, 3, 4, 5};
    for (int bit = 0; bit < 7; ++bit)
        if (daysOfWeek & (1 << bit)) return kIndex[bit];
    return -1;
}

std::wstring DayListOf(int daysOfMonth) {
    std::wstring list;
    for (int day = 1; day <= 31; ++day) {
        if (!(static_cast<unsigned>(daysOfMonth) & (1u << (day - 1)))) continue;
        if (!list.empty()) list += L",";
        list += std::to_wstring(day);
    }
    return list;
}

bool CreateScheduledTask(const std::wstring& name, const std::wstring& description, const std::wstring& exePath,
                         const std::wstring& arguments, int triggerType, const std::wstring& repeatInterval,
                         int daysOfWeek, int daysOfMonth, classlib::TDateTime startTime, const std::wstring& author,
                         const std::wstring& folderPath) {
    unsigned y, mo, d;
    classlib::DecodeDate(classlib::Date(), y, mo, d);
    wchar_t date[16];
    swprintf(date, 16, L"%04u-%02u-%02u", y, mo, d);
    TaskSchedulerSeam::TTaskSpec spec;
    spec.Author = author;
    spec.Description = description;
    spec.ExePath = exePath;
    spec.Arguments = arguments;
    spec.WorkingDir = FolderOf(exePath);
    spec.TriggerType = triggerType;
    spec.RepeatInterval = repeatInterval;
    spec.DaysOfWeek = daysOfWeek;
    spec.DaysOfMonth = daysOfMonth;
    spec.StartBoundary = std::wstring(date) + L"T" + TimeText(startTime);

    bool registered = false;
    if (ConnectTaskService())
        registered = Backend().RegisterTask(TaskSchedulerSeam::NormalizeFolder(folderPath), name, spec);
    if (registered) return true;
    switch (triggerType) {
        case kTriggerDaily:
            return CreateTaskBySchtasks(name, exePath, arguments, kSchDaily, 0, 0, startTime);
        case kTriggerWeekly:
            return CreateTaskBySchtasks(name, exePath, arguments, kSchWeekly, WeekdayIndexOf(daysOfWeek), 0, startTime);
        case kTriggerMonthly:
            return CreateTaskBySchtasks(name, exePath, arguments, kSchMonthly, 0, daysOfMonth, startTime);
        case kTriggerIdle:
            return CreateTaskBySchtasks(name, exePath, arguments, kSchIdle, 0, 0, startTime);
        case kTriggerLogon:
            return CreateTaskBySchtasks(name, exePath, arguments, kSchLogon, 0, 0, startTime);
        default:
            return false;
    }
}

std::wstring SchtasksPath() {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    std::wstring dir = (n > 0 && n < MAX_PATH) ? std::wstring(buf, n) : std::wstring(L"C:\\Windows\\System32");
    return dir + L"\\schtasks.exe";
}

bool BuildSchtasksArgs(const std::wstring& name, const std::wstring& exePath, const std::wstring& args, int kind,
                       int weekdayIndex, int daysOfMonth, classlib::TDateTime time, std::wstring& out) {
    out.clear();
    if (name.empty() || exePath.empty()) return false;
    if (!Quotable(name) || !Quotable(exePath) || exePath.find(L'\'') != std::wstring::npos) return false;
    // The program goes in single quotes (the command turns them into double quotes), the arguments
    // follow it inside the same double-quoted field.
    std::wstring run = L"'" + exePath + L"'";
    if (!args.empty()) run += L" " + args;
    if (!Quotable(run)) return false;
    std::wstring cmd = L"/create /tn \"" + name + L"\" /tr \"" + run + L"\" /rl HIGHEST";
    switch (kind) {
        case kSchIdle: cmd += L" /sc ONIDLE /i \"10\""; break;
        case kSchLogon: cmd += L" /sc ONLOGON"; break;
        case kSchDaily: cmd += L" /sc DAILY /st \"" + TimeText(time) + L"\""; break;
        case kSchMonthly: {
            std::wstring days = DayListOf(daysOfMonth);
            if (days.empty()) return false;
            cmd += L" /sc MONTHLY /mo \"1\" /d \"" + days + L"\"";
            break;
        }
        case kSchWeekly: {
            static const wchar_t* kDays[7] = {L"MON", L"TUE", L"WED", L"THU", L"FRI", L"SAT", L"SUN"};
            cmd += L" /sc WEEKLY";
            if (weekdayIndex >= 0 && weekdayIndex <= 6) cmd += std::wstring(L" /d \"") + kDays[weekdayIndex] + L"\"";
            break;
        }
        default: return false;
    }
    cmd += L" /f";
    out = cmd;
    return true;
}

bool CreateTaskBySchtasks(const std::wstring& name, const std::wstring& exePath, const std::wstring& args, int kind,
                          int weekdayIndex, int daysOfMonth, classlib::TDateTime time) {
    std::wstring argText;
    if (!BuildSchtasksArgs(name, exePath, args, kind, weekdayIndex, daysOfMonth, time, argText)) return false;
    const std::wstring app = SchtasksPath();
    const std::wstring commandLine = L"\"" + app + L"\" " + argText;
    CommandRunner runner;
    {
        std::lock_guard<std::mutex> lock(RunnerLock());
        runner = Runner();
    }
    int code = runner ? runner(app, commandLine) : RunAndWait(app, commandLine, SW_HIDE, kSchtasksTimeoutMs);
    return code == 0;
}

void SetCommandRunner(CommandRunner runner) {
    std::lock_guard<std::mutex> lock(RunnerLock());
    Runner() = std::move(runner);
}

int RunAndWait(const std::wstring& appName, const std::wstring& commandLine, int showWindow, DWORD timeoutMs) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showWindow);
    PROCESS_INFORMATION pi{};
    // Started by its full path only: without one the system would look for the command line's first
    // word in the current folder and along PATH, both the starter's to set.
    if (appName.empty()) return -1;
    std::wstring cmd = commandLine;   // CreateProcessW may write into the buffer
    if (!CreateProcessW(appName.c_str(), cmd.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si, &pi))
        return -1;
    const ULONGLONG start = GetTickCount64();
    bool ended = false;
    for (;;) {
        DWORD wait = INFINITE;
        if (timeoutMs != INFINITE) {
            ULONGLONG spent = GetTickCount64() - start;
            if (spent >= timeoutMs) break;
            wait = static_cast<DWORD>(timeoutMs - spent);
        }
        DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, wait, QS_PAINT | QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) {
            ended = true;
            break;
        }
        if (r != WAIT_OBJECT_0 + 1) break;
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
    }
    int result = -1;
    if (ended) {
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) result = static_cast<int>(code);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

}  // namespace UTaskFunEx
