// Scheduled tasks as Task Scheduler 1.0 work items (".job" files of the Windows task folder), used on
// systems before Windows Vista. Main thread only, except QueryLegacyTaskState.
#pragma once
#include <windows.h>
#include <mstask.h>

#include <memory>
#include <string>
#include <vector>

namespace UTaskFun1 {

// Task flag: run only when the account's user is logged on.
inline constexpr DWORD kRunOnlyIfLoggedOn = 0x2000;

struct TTaskReleaser {
    void operator()(ITask* t) const {
        if (t) t->Release();
    }
};
using TLegacyTask = std::unique_ptr<ITask, TTaskReleaser>;

// Makes sure the "Schedule" service runs: 0 when it runs or was started, else the Windows error code.
DWORD StartLegacyScheduler();
// True when the scheduler object exists or could be created now.
bool GetLegacyTaskScheduler();
// The task of that name; empty when it does not exist or on any error.
TLegacyTask ActivateLegacyTask(const std::wstring& name);
// What the home page's schedule line shows of a work item: whether it exists, its next run time when
// the scheduler gives one, and otherwise whether its first trigger runs at logon.
struct TLegacyTaskState {
    bool Exists = false;
    bool HasNextRun = false;
    SYSTEMTIME NextRun{};
    bool AtLogon = false;
};
// The state of an activated work item (null: a work item that does not exist).
TLegacyTaskState ReadLegacyTaskState(ITask* task);
// The state of the work item of that name, read on the calling thread (any thread) with a scheduler
// object of its own; false when no scheduler could be reached from this thread (out is then empty).
bool QueryLegacyTaskState(const std::wstring& name, TLegacyTaskState& out);
// The names of every work item (as the scheduler lists them, ".job" files included); false when no
// scheduler can be reached.
bool EnumLegacyTaskNames(std::vector<std::wstring>& names);
// The scheduler's result code; 0 when deleted, and 0 when no scheduler can be reached. A file that the
// scheduler service is reading is waited for (up to two seconds).
HRESULT DeleteLegacyTask(const std::wstring& name);
// The logged-on user's name; empty on failure.
std::wstring GetCurrentUserName();
// Creates and saves a new work item with the current user's account (no password) and the flags.
bool NewLegacyTask(const std::wstring& name, const std::wstring& appName, const std::wstring& parameters,
                   const std::wstring& comment, const std::wstring& workingDir, DWORD flags, TLegacyTask& task);
// Adds the trigger to the task and saves the task to its file.
bool AddLegacyTaskTrigger(ITask* task, const TASK_TRIGGER& trigger);
// A trigger record that begins today (start hour and minute as given; type-specific part empty).
TASK_TRIGGER TriggerFromToday(TASK_TRIGGER_TYPE type, WORD hour = 0, WORD minute = 0);

}  // namespace UTaskFun1
