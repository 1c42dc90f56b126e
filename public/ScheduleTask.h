// Scheduled tasks through the Task Scheduler 2.0 service (reached through TaskSchedulerSeam), with
// the Windows command schtasks.exe as the fallback when the service cannot register a task.
//
// Folder paths: "" and "\" both mean the root folder. TaskExists, DeleteTask, FindRootTask and
// CreateScheduledTask let a scheduler error pass as TaskSchedulerSeam::ETaskSchedulerError.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "classlib/DateUtils.h"
#include "public/TaskSchedulerSeam.h"

namespace UTaskFunEx {

// Trigger types callers pass.
enum : int { kTriggerDaily = 2, kTriggerWeekly = 3, kTriggerMonthly = 4, kTriggerIdle = 6, kTriggerLogon = 9 };
// Fallback kinds of CreateTaskBySchtasks.
enum : int { kSchIdle = 0, kSchLogon = 1, kSchDaily = 2, kSchMonthly = 3, kSchWeekly = 4 };

bool ConnectTaskService();
bool GetTaskFolderExists(const std::wstring& path);
// The first task of the root folder (hidden ones included) whose name equals Name exactly.
bool FindRootTask(const std::wstring& name, TaskSchedulerSeam::TTaskInfo& task);
// The program of the first action taken as an execute action; empty without actions. Another kind
// of first action throws ETaskSchedulerError.
std::wstring GetTaskActionPath(const TaskSchedulerSeam::TTaskInfo& task);

// A task of that name exists in the folder; with ExePath, its first program must equal ExePath
// (any letter case).
bool TaskExists(const std::wstring& name, const std::wstring& folderPath, const std::wstring& exePath);
// True when no task of that name is left in the folder.
bool DeleteTask(const std::wstring& name, const std::wstring& folderPath);
// Registers the task (start today at StartTime's time of day); when the service cannot register
// it, the schtasks fallback for the daily, weekly, monthly, idle and logon types.
bool CreateScheduledTask(const std::wstring& name, const std::wstring& description, const std::wstring& exePath,
                         const std::wstring& arguments, int triggerType, const std::wstring& repeatInterval,
                         int daysOfWeek, int daysOfMonth, classlib::TDateTime startTime, const std::wstring& author,
                         const std::wstring& folderPath);

// Weekday index (0 Monday .. 6 Sunday) of the lowest day of a Task Scheduler day-of-week set
// (1 Sunday .. 64 Saturday); -1 for an empty set.
int WeekdayIndexOf(int daysOfWeek);
// "1,15,31" for a day-of-month set (bit 0 = day 1); empty for an empty set.
std::wstring DayListOf(int daysOfMonth);

// The full path of schtasks.exe in the system folder.
std::wstring SchtasksPath();
// The argument part of the schtasks command line (after the program). False when a field would
// break the quoting (a double quote anywhere, a single quote in the program path, a trailing "\")
// or the schedule has no day to run on.
bool BuildSchtasksArgs(const std::wstring& name, const std::wstring& exePath, const std::wstring& args, int kind,
                       int weekdayIndex, int daysOfMonth, classlib::TDateTime time, std::wstring& out);
// Runs schtasks.exe with those arguments (bounded wait); true when it ended with exit code 0.
bool CreateTaskBySchtasks(const std::wstring& name, const std::wstring& exePath, const std::wstring& args, int kind,
                          int weekdayIndex, int daysOfMonth, classlib::TDateTime time);

// Starts CommandLine (program appName by its full path) in a new console and waits for it,
// dispatching only paint messages meanwhile. The exit code; -1 when it did not start (also without a
// program name: nothing is looked for along PATH) or did not end within timeoutMs (it is then ended).
int RunAndWait(const std::wstring& appName, const std::wstring& commandLine, int showWindow,
               DWORD timeoutMs = INFINITE);

// How the fallback runs schtasks (program, whole command line) -> exit code. Tests only; nullptr
// restores RunAndWait with a 60-second bound.
using CommandRunner = std::function<int(const std::wstring& app, const std::wstring& commandLine)>;
void SetCommandRunner(CommandRunner runner);

// Drops the connection (program end).
void DisconnectTaskService();

}  // namespace UTaskFunEx
