// The system work done when the main window saves its settings: Explorer's shred verb, the logon
// task of the tray program, the daily task of the notice program (Task Scheduler 2.0 on Windows 10,
// 1.0 before) and the boot-time measuring service. Every call that changes the system goes through
// ISystemApi, so the decisions are tested against a fake and the real calls stay in one place.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace SystemWork {

inline constexpr const wchar_t* kShredVerb = L"VShredFile";
inline constexpr const wchar_t* kBootService = L"VuskBootAssistant";
inline constexpr const wchar_t* kBootServiceDisplay = L"Vusk Boot Assistant";
inline constexpr const wchar_t* kBootProgram = L"BootTime.exe";
inline constexpr const wchar_t* kBootServiceDescription =
    L"In order to optimize system performance, Brisa will calculate your system startup time.";
inline constexpr const wchar_t* kNoticeTaskComment = L"For auto check junk files and traces.";
inline constexpr const wchar_t* kTaskAuthor = L"Tervolin Ltd.";

// A Task Scheduler 1.0 work item as it is created.
struct TLegacyTaskSpec {
    std::wstring Name, Application, Parameters, Comment, WorkingDir;
    DWORD Flags = 0;
    int TriggerType = 0;       // TASK_TIME_TRIGGER_* (7 at logon, 1 daily)
    WORD StartHour = 0;
};

class ISystemApi {
public:
    virtual ~ISystemApi() = default;
    virtual bool FileExists(const std::wstring& path) = 0;
    // Shred verb below the machine's classes, HKEY_LOCAL_MACHINE\Software\Classes\<classKey>\shell\VShredFile
    // ("*" files, "folder" folders).
    virtual void RegisterVerb(const std::wstring& classKey, const std::wstring& text, const std::wstring& icon,
                              const std::wstring& command) = 0;
    virtual void RemoveVerb(const std::wstring& classKey) = 0;
    // Task Scheduler 1.0: the work item's program; false when the item does not exist.
    virtual bool LegacyTaskApplication(const std::wstring& job, std::wstring& application) = 0;
    virtual void DeleteLegacyTask(const std::wstring& job) = 0;
    virtual bool CreateLegacyTask(const TLegacyTaskSpec& spec) = 0;
    // Task Scheduler 2.0, root folder: the task's program; false when the task does not exist.
    virtual bool TaskApplication(const std::wstring& name, std::wstring& application) = 0;
    virtual void DeleteTask(const std::wstring& name) = 0;
    virtual bool CreateTask(const std::wstring& name, const std::wstring& description, const std::wstring& exePath,
                            const std::wstring& arguments, int triggerType) = 0;
    // Services: the program path (empty when the service does not exist), start type (0 when it
    // does not exist).
    virtual std::wstring ServiceProgram(const std::wstring& name) = 0;
    virtual int ServiceStartType(const std::wstring& name) = 0;
    virtual void DeleteService(const std::wstring& name) = 0;
    virtual void InstallService(const std::wstring& program, const std::wstring& name, const std::wstring& display,
                                DWORD startType) = 0;
    virtual void ChangeStartType(const std::wstring& name, int startType, const std::wstring& description) = 0;
    virtual void SetServiceRunning(const std::wstring& name, bool start) = 0;
    // Product key value BoosterRun; the SetupGuid copy in the user's own classes
    // (HKEY_CURRENT_USER\Software\Classes\CLSID\{...}, never the machine's through HKEY_CLASSES_ROOT).
    virtual void WriteBoosterRun(bool on) = 0;
    virtual void WriteSetupGuidCopy(const std::wstring& guid) = 0;
    // The skin file type (.vskn) opened by this program with " /skn", unless it already is.
    virtual void RegisterSkinFileType(const std::wstring& exePath, const std::wstring& icon) = 0;
};

ISystemApi& Api();
// Replaces the system calls (tests); nullptr restores the real ones.
void SetApi(std::shared_ptr<ISystemApi> api);

// The shred verb's command: the program quoted, " -shred" and the quoted "%1".
std::wstring ShredCommand(const std::wstring& exePath);
void RefreshShredVerb(bool on, const std::wstring& programFolder, const std::wstring& exePath,
                      const std::wstring& verbText);

// The tray program's logon task by BootStartup. A missing tray program with BootStartup on removes
// the task, switches BootStartup off and calls Warn once with the warning text.
void RefreshTrayTask(bool& bootStartup, bool win10, const std::wstring& programFolder,
                     const std::function<void(const std::wstring&)>& warn);
// The notice program's daily task by BrisaCheck; made only when the notice program exists.
void RefreshNoticeTask(bool brisaCheck, bool win10, const std::wstring& programFolder);
// BoosterRun, and the boot-time service installed (only when its program exists), set to start
// automatically or on demand, started or stopped.
void RefreshBootService(bool startBooster, const std::wstring& programFolder);

// The warning shown when the tray program is missing.
std::wstring MissingTrayWarning();

}  // namespace SystemWork
