// The Task Scheduler 2.0 service as the scheduled-task routines see it: one small backend interface
// with the real COM implementation and a replaceable instance for tests. Every call the system makes
// to the service goes through here, including those Wine does not implement, so the routines above
// stay the same on Windows and under a test fake.
#pragma once
#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace TaskSchedulerSeam {

// A scheduler error passed on to the caller, with the scheduler's (system) text.
class ETaskSchedulerError : public std::runtime_error {
public:
    ETaskSchedulerError(HRESULT code, const std::wstring& text);
    HRESULT Code;
    std::wstring Text;
};

// Throws ETaskSchedulerError for a failed HRESULT, with the system's text for it.
void Check(HRESULT hr);

struct TTaskAction {
    int Type = 0;            // 0 execute; other kinds carry no path
    std::wstring Path;
    std::wstring Arguments;
};

struct TTaskInfo {
    std::wstring Name;       // the task's own name
    std::wstring Path;       // full path, "\Name" for a task of the root folder
    std::wstring UserId;     // the account the task runs as (empty when not set)
    bool DefinitionRead = false;   // the definition and its action list could be read
    std::vector<TTaskAction> Actions;
    bool Enabled = true;
    std::wstring Description;      // of the registration information
    int FirstTriggerType = -1;     // type of the first trigger (8 boot, 9 logon ...); -1 when none is known
    bool HasNextRun = false;       // the scheduler reports when the task runs next
    SYSTEMTIME NextRun{};          // that time, local; only with HasNextRun
};

// What CreateScheduledTask registers.
struct TTaskSpec {
    std::wstring Author, Description;
    std::wstring ExePath, Arguments, WorkingDir;
    int TriggerType = 2;     // 2 daily, 3 weekly, 4 monthly, 6 idle, 9 logon
    std::wstring RepeatInterval;
    int DaysOfWeek = 0;
    int DaysOfMonth = 0;
    std::wstring StartBoundary;   // "yyyy-mm-ddThh:mm:ss"
    // Runs with the highest privileges of its account; false: with the account's normal ones.
    bool HighestRunLevel = true;
};

// Folder paths are "\" for the root or "\Name\Sub"; "" is taken as the root.
class ITaskBackend {
public:
    virtual ~ITaskBackend() = default;
    // Connects when not connected (also re-connects a lost connection); true when connected and the
    // root folder is open.
    virtual bool Connect() = 0;
    // Drops the connection.
    virtual void Disconnect() = 0;
    virtual bool FolderExists(const std::wstring& folder) = 0;
    // The task of that name in the folder. False when the folder or the task does not exist; any
    // other scheduler error throws ETaskSchedulerError.
    virtual bool GetTask(const std::wstring& folder, const std::wstring& name, TTaskInfo& task) = 0;
    // The tasks of a folder (hidden ones when asked); false on any error.
    virtual bool GetTasks(const std::wstring& folder, bool includeHidden, std::vector<TTaskInfo>& tasks) = 0;
    // The full paths of the folder's direct subfolders; false on any error.
    virtual bool GetSubFolders(const std::wstring& folder, std::vector<std::wstring>& paths) = 0;
    // Throws ETaskSchedulerError on failure.
    virtual void DeleteTask(const std::wstring& folder, const std::wstring& name) = 0;
    // Registers (creates or replaces) the task; a missing folder below the root is created. True
    // when a registered task came back; scheduler errors throw ETaskSchedulerError.
    virtual bool RegisterTask(const std::wstring& folder, const std::wstring& name, const TTaskSpec& spec) = 0;
    // The task's whole definition as the scheduler's XML text; false when the scheduler cannot give
    // it back (Wine's cannot) or the task does not exist.
    virtual bool GetTaskXml(const std::wstring& folder, const std::wstring& name, std::wstring& xml) {
        (void)folder, (void)name, (void)xml;
        return false;
    }
    // Registers a task from a definition read with GetTaskXml, only when no task of that name exists
    // (never replaces one); true when the scheduler registered it.
    virtual bool CreateTaskFromXml(const std::wstring& folder, const std::wstring& name, const std::wstring& xml) {
        (void)folder, (void)name, (void)xml;
        return false;
    }
    // Switches the task on or off; true when the scheduler took the change.
    virtual bool SetTaskEnabled(const std::wstring& folder, const std::wstring& name, bool enabled) {
        (void)folder, (void)name, (void)enabled;
        return false;
    }
};

// The backend in use (the COM one unless a test set another).
ITaskBackend& Backend();
// Replaces the backend; nullptr restores the COM one. Tests only.
void SetBackend(std::shared_ptr<ITaskBackend> backend);
// A fresh COM backend (for tests that need their own instance).
std::shared_ptr<ITaskBackend> MakeComBackend();

// "" -> "\"; otherwise the path as given.
std::wstring NormalizeFolder(const std::wstring& folder);

}  // namespace TaskSchedulerSeam
