/*
 * Brings the shred menu verb, the tray and notice tasks and the boot service in line with the
 * settings passed to the Refresh functions. Each of these takes the current ISystemApi from Api(),
 * asks it what exists now, and then creates, replaces or removes to match, so a repeated call with
 * the same settings mostly finds its work done. TRealApi carries the requests to the registry,
 * both task schedulers and the service manager, and SetApi can put another implementation in its
 * place. That shared slot is the one piece of state kept here between calls.
 */
#include "app/SystemWork.h"

#include <mstask.h>

#include "classlib/DateUtils.h"
#include "classlib/SysUtils.h"
#include "public/ProductInfo.h"
#include "public/ProductNames.h"
#include "public/PublicFuns.h"
#include "public/ShellHelpers.h"
#include "public/ScheduleTask.h"
#include "public/ScheduleTask1.h"
#include "public/UServicesFun.h"
#include "public/WowRegistry.h"
#include "public/uStatThread.h"

namespace SystemWork {

namespace {

// A null name writes the key's default value. REG_SZ data is counted in bytes with its terminator,
// so a text of 3 characters is stored as (3 + 1) * 2 = 8 bytes.
void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The machine's classes: a machine-wide verb is written and removed there, never through the merged
// view HKEY_CLASSES_ROOT, where a key of the user's own classes would take the write.
constexpr const wchar_t* kMachineClasses = L"Software\\Classes\\";

// Failures mostly end here quietly: the void methods just return, and the others report false or
// an empty text. The Refresh functions therefore run on after a step that did not work.
class TRealApi : public ISystemApi {
public:
    bool FileExists(const std::wstring& path) override { return classlib::FileExists(path); }

    // The verb key's default value is the menu text, and the default value of its Command subkey
    // is the command line. RegCreateKeyExW opens a key that is already there, so registering again
    // overwrites these values.
    void RegisterVerb(const std::wstring& classKey, const std::wstring& text, const std::wstring& icon,
                      const std::wstring& command) override {
        const std::wstring path = kMachineClasses + classKey + L"\\shell\\" + kShredVerb;
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, WowRegistry::WowRegAccess(false), nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return;
        SetString(key, nullptr, text);
        if (!icon.empty()) SetString(key, L"ICON", icon);
        HKEY cmd = nullptr;
        if (RegCreateKeyExW(key, L"Command", 0, nullptr, 0, WowRegistry::WowRegAccess(false), nullptr, &cmd,
                            nullptr) == ERROR_SUCCESS) {
            SetString(cmd, nullptr, command);
            RegCloseKey(cmd);
        }
        RegCloseKey(key);
    }
    void RemoveVerb(const std::wstring& classKey) override {
        const std::wstring path = kMachineClasses + classKey + L"\\shell\\" + kShredVerb;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, WowRegistry::WowRegAccess(false), &key) != ERROR_SUCCESS)
            return;
        // With a null subkey this clears the values and subkeys but leaves the key itself, which
        // is why the parent is opened next. The emptying has to come first, because
        // RegDeleteKeyExW refuses a key that still has subkeys.
        RegDeleteTreeW(key, nullptr);
        RegCloseKey(key);
        const std::wstring parent = kMachineClasses + classKey + L"\\shell";
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent.c_str(), 0, WowRegistry::WowRegAccess(false), &key) == ERROR_SUCCESS) {
            // RegDeleteKeyExW takes just the registry view bits here, so the mask strips the
            // access rights. The view must be the one RegisterVerb wrote to, or the key would not
            // be found.
            RegDeleteKeyExW(key, kShredVerb, WowRegistry::WowRegAccess(false) & KEY_WOW64_RES, 0);
            RegCloseKey(key);
        }
    }

    // The result tells whether the task exists, not whether its program could be read: a task
    // whose name cannot be fetched gives true with an empty application.
    bool LegacyTaskApplication(const std::wstring& job, std::wstring& application) override {
        auto task = UTaskFun1::ActivateLegacyTask(job);
        if (!task) return false;
        LPWSTR name = nullptr;
        application.clear();
        if (SUCCEEDED(task->GetApplicationName(&name)) && name) {
            // The scheduler allocates this text and the caller owns it, so it is copied before
            // CoTaskMemFree releases it.
            application = name;
            CoTaskMemFree(name);
        }
        return true;
    }
    void DeleteLegacyTask(const std::wstring& job) override { UTaskFun1::DeleteLegacyTask(job); }
    // True needs both steps: the task is made first and then given its trigger, and a failure of
    // either gives false.
    bool CreateLegacyTask(const TLegacyTaskSpec& spec) override {
        UTaskFun1::TLegacyTask task;
        if (!UTaskFun1::NewLegacyTask(spec.Name, spec.Application, spec.Parameters, spec.Comment, spec.WorkingDir,
                                      spec.Flags, task) ||
            !task)
            return false;
        TASK_TRIGGER trigger =
            UTaskFun1::TriggerFromToday(static_cast<TASK_TRIGGER_TYPE>(spec.TriggerType), spec.StartHour, 0);
        // A daily trigger needs its interval in days, and 1 means every day. The field belongs to
        // a union, so it is set for the daily type alone.
        if (spec.TriggerType == TASK_TIME_TRIGGER_DAILY) trigger.Type.Daily.DaysInterval = 1;
        return UTaskFun1::AddLegacyTaskTrigger(task.get(), trigger);
    }

    bool TaskApplication(const std::wstring& name, std::wstring& application) override {
        try {
            if (!UTaskFunEx::ConnectTaskService()) return false;
            TaskSchedulerSeam::TTaskInfo info;
            if (!TaskSchedulerSeam::Backend().GetTask(L"\\", name, info)) return false;
            // A task whose definition cannot be read still counts as existing, with an empty path.
            // The Refresh functions rely on that to tell "another program" from "unknown program".
            application = info.DefinitionRead ? UTaskFunEx::GetTaskActionPath(info) : std::wstring();
            return true;
        } catch (const TaskSchedulerSeam::ETaskSchedulerError&) {
            return false;
        }
    }
    // A scheduler error is swallowed, so callers that delete and then create go on to the create
    // step either way.
    void DeleteTask(const std::wstring& name) override {
        try {
            if (UTaskFunEx::ConnectTaskService()) UTaskFunEx::DeleteTask(name, L"\\");
        } catch (const TaskSchedulerSeam::ETaskSchedulerError&) {
        }
    }
    bool CreateTask(const std::wstring& name, const std::wstring& description, const std::wstring& exePath,
                    const std::wstring& arguments, int triggerType) override {
        try {
            // Without the service the task is still made: CreateScheduledTask falls back to schtasks.
            return UTaskFunEx::CreateScheduledTask(name, description, exePath, arguments, triggerType, L"", 0, 0,
                                                   classlib::Now(), kTaskAuthor, L"\\");
        } catch (const TaskSchedulerSeam::ETaskSchedulerError&) {
            return false;
        }
    }

    std::wstring ServiceProgram(const std::wstring& name) override {
        // Start type and state both 0 are taken as "no such service", and the empty result makes
        // RefreshBootService skip its check for a missing program.
        if (UServicesFun::GetServiceStartType(name) == 0 && UServicesFun::GetServiceState(name) == 0) return {};
        return UServicesFun::GetServiceImagePath(name);
    }
    int ServiceStartType(const std::wstring& name) override { return UServicesFun::GetServiceStartType(name); }
    void DeleteService(const std::wstring& name) override {
        SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!scm) return;
        // The global scope marks are needed in the call below, since this method's own name hides
        // the Windows function. Windows removes a service once it has stopped and its open handles
        // are closed, so the handle must not leak.
        if (SC_HANDLE svc = OpenServiceW(scm, name.c_str(), SERVICE_ALL_ACCESS)) {
            ::DeleteService(svc);
            CloseServiceHandle(svc);
        }
        CloseServiceHandle(scm);
    }
    void InstallService(const std::wstring& program, const std::wstring& name, const std::wstring& display,
                        DWORD startType) override {
        UServicesFun::InstallService(program, name, display, startType);
    }
    void ChangeStartType(const std::wstring& name, int startType, const std::wstring& description) override {
        UServicesFun::ChangeServiceStartType(name, startType, description, -1);
    }
    void SetServiceRunning(const std::wstring& name, bool start) override {
        UServicesFun::SetServiceRunningAppInstall(name, start, 50);
    }
    // Stored as a DWORD, 1 or 0, under the product key, which is created when it is absent.
    void WriteBoosterRun(bool on) override {
        const auto loc = ProductInfo::ProductKeyLocation();
        HKEY key = nullptr;
        if (RegCreateKeyExW(loc.Root, loc.Path.c_str(), 0, nullptr, 0, WowRegistry::WowRegAccess(false), nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        DWORD v = on ? 1 : 0;
        RegSetValueExW(key, L"BoosterRun", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(key);
    }
    void WriteSetupGuidCopy(const std::wstring& guid) override {
        // The user's own classes by their real place: through HKEY_CLASSES_ROOT the key lands among
        // the machine's classes whenever the user has none of that name.
        // Any process of the user may replace a key there with a link: it is not written through.
        HKEY key = nullptr;
        if (WowRegistry::OpenKeyInItsHive(HKEY_CURRENT_USER,
                                          std::wstring(L"Software\\Classes\\") + uStatThread::kInstallGuidKey,
                                          WowRegistry::WowRegAccess(false), true, key) != ERROR_SUCCESS)
            return;
        SetString(key, L"KT508", guid);
        RegCloseKey(key);
    }
    void RegisterSkinFileType(const std::wstring& exePath, const std::wstring& icon) override {
        const std::wstring command =
            PublicFuns::RegReadStringEx(HKEY_CLASSES_ROOT, L"TQ52.SkinFile\\Shell\\Open\\Command", L"");
        // When the open command already contains this program's path, in any case, the
        // registration is left alone. An empty command means none was found, so the type is
        // registered.
        if (!command.empty() && classlib::LowerCase(command).find(classlib::LowerCase(exePath)) != std::wstring::npos)
            return;
        PublicFuns::RegisterFileType(L".vskn", L"TQ52.SkinFile", exePath, icon, L"/skn");
    }
};

// The real implementation is built on the first call, and Api and SetApi share this one pointer.
std::shared_ptr<ISystemApi>& Slot() {
    static std::shared_ptr<ISystemApi> api = std::make_shared<TRealApi>();
    return api;
}

}  // namespace

ISystemApi& Api() { return *Slot(); }
// Null puts a fresh real implementation back. References taken earlier from Api() may dangle after
// this, so it must not be called while a Refresh function is running.
void SetApi(std::shared_ptr<ISystemApi> api) { Slot() = api ? api : std::make_shared<TRealApi>(); }

// For C:\App\a.exe this gives "C:\App\a.exe" -shred "%1". The shell puts the clicked path in place
// of %1, and the quotes keep a path with blanks as one argument.
std::wstring ShredCommand(const std::wstring& exePath) { return L"\"" + exePath + L"\" -shred \"%1\""; }

void RefreshShredVerb(bool on, const std::wstring& programFolder, const std::wstring& exePath,
                      const std::wstring& verbText) {
    auto& api = Api();
    // "*" covers files of every type and "folder" covers folders, so both classes are written or
    // cleared together.
    for (const wchar_t* cls : {L"*", L"folder"}) {
        if (!on) {
            api.RemoveVerb(cls);
            continue;
        }
        // A path holding a quote would end the quoted program early: no verb then.
        if (exePath.find(L'"') != std::wstring::npos) continue;
        // Plain concatenation: programFolder must end with a backslash, here and in the other
        // Refresh functions.
        const std::wstring icon = programFolder + L"fileshredder.ico";
        api.RegisterVerb(cls, verbText, api.FileExists(icon) ? icon : L"", ShredCommand(exePath));
    }
}

std::wstring MissingTrayWarning() {
    const auto& n = ProductNames::Names();
    return std::wstring(L"Can not find - \"") + n.TrayExe + L"\", please reinstall " + n.FullTitle + L" to fix the problem.";
}

// bootStartup goes in as the wish and comes back false when the tray program is missing. win10
// chooses between the newer task service and the legacy scheduler; both branches look the task up
// first and return early once a wanted task has been dealt with.
void RefreshTrayTask(bool& bootStartup, bool win10, const std::wstring& programFolder,
                     const std::function<void(const std::wstring&)>& warn) {
    auto& api = Api();
    const auto& n = ProductNames::Names();
    const std::wstring tray = programFolder + n.TrayExe;
    const bool trayExists = api.FileExists(tray);
    std::wstring app;
    if (win10) {
        const bool exists = api.TaskApplication(n.TrayTaskJob, app);
        if (bootStartup && trayExists) {
            // A task that starts another program is replaced (an unreadable definition is left).
            if (exists && !app.empty() && !classlib::SameText(app, tray)) {
                api.DeleteTask(n.TrayTaskJob);
                api.CreateTask(n.TrayTaskJob, n.FullTitle, tray, L"-StartTray", UTaskFunEx::kTriggerLogon);
            } else if (!exists) {
                api.CreateTask(n.TrayTaskJob, n.FullTitle, tray, L"-StartTray", UTaskFunEx::kTriggerLogon);
            }
            return;
        }
        // Reached when startup is off or the tray program is gone; in both cases a leftover task
        // would be of no use.
        if (exists) api.DeleteTask(n.TrayTaskJob);
    } else {
        const bool exists = api.LegacyTaskApplication(n.TrayTaskJob, app);
        if (bootStartup && trayExists) {
            // This comparison is exact, unlike the one for the newer scheduler: a path differing
            // in case, or one that could not be read, gets the task replaced.
            if (exists && app == tray) return;
            if (exists) api.DeleteLegacyTask(n.TrayTaskJob);
            TLegacyTaskSpec spec;
            spec.Name = n.TrayTaskName;
            spec.Application = tray;
            spec.Parameters = L"-StartTray";
            spec.Comment = n.FullTitle;
            spec.WorkingDir = programFolder;
            spec.Flags = UTaskFun1::kRunOnlyIfLoggedOn;
            spec.TriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
            api.CreateLegacyTask(spec);
            return;
        }
        if (exists) api.DeleteLegacyTask(n.TrayTaskJob);
    }
    // The setting is turned off so the caller does not keep a startup wish that has no task behind
    // it. warn may be empty, hence the test before the call.
    if (bootStartup && !trayExists) {
        bootStartup = false;
        if (warn) warn(MissingTrayWarning());
    }
}

// Works like the tray task, but a missing notice program just counts as "not wanted": the task is
// removed without a warning.
void RefreshNoticeTask(bool brisaCheck, bool win10, const std::wstring& programFolder) {
    auto& api = Api();
    const auto& n = ProductNames::Names();
    const std::wstring notice = programFolder + n.NoticeExe;
    const bool want = brisaCheck && api.FileExists(notice);
    std::wstring app;
    if (win10) {
        const bool exists = api.TaskApplication(n.NoticeTaskJob, app);
        if (want) {
            // Three cases: a task for another program is deleted and made anew below, one for this
            // program or with an unreadable path is kept, and a missing one is created.
            if (exists && !app.empty() && !classlib::SameText(app, notice)) api.DeleteTask(n.NoticeTaskJob);
            else if (exists) return;
            api.CreateTask(n.NoticeTaskJob, kNoticeTaskComment, notice, L"", UTaskFunEx::kTriggerDaily);
        } else if (exists) {
            api.DeleteTask(n.NoticeTaskJob);
        }
        return;
    }
    const bool exists = api.LegacyTaskApplication(n.NoticeTaskJob, app);
    if (want) {
        if (exists && app == notice) return;
        if (exists) api.DeleteLegacyTask(n.NoticeTaskJob);
        SYSTEMTIME now;
        GetLocalTime(&now);
        TLegacyTaskSpec spec;
        spec.Name = n.NoticeTaskJob;
        // Lookups use the job name with its extension, while the new task is named without it:
        // "Abc.job" has 7 characters and is cut to 3, "Abc".
        if (classlib::EndsText(L".job", spec.Name)) spec.Name.resize(spec.Name.size() - 4);
        spec.Application = notice;
        spec.Comment = kNoticeTaskComment;
        spec.WorkingDir = programFolder;
        spec.Flags = UTaskFun1::kRunOnlyIfLoggedOn;
        spec.TriggerType = TASK_TIME_TRIGGER_DAILY;
        // The daily start takes the hour of this call: at 14:35 it is 14.
        spec.StartHour = now.wHour;
        api.CreateLegacyTask(spec);
    } else if (exists) {
        api.DeleteLegacyTask(n.NoticeTaskJob);
    }
}

// The order matters: the setting is written first, a service whose program has vanished is removed
// next, and the start type is read after that so that a removed service can be installed again.
void RefreshBootService(bool startBooster, const std::wstring& programFolder) {
    auto& api = Api();
    api.WriteBoosterRun(startBooster);
    const std::wstring current = api.ServiceProgram(kBootService);
    if (!current.empty() && !api.FileExists(current)) api.DeleteService(kBootService);
    int startType = api.ServiceStartType(kBootService);
    // Start type 0 is taken as "not installed". If the program is missing too, the function ends
    // here with BoosterRun already written.
    if (startType == 0) {
        // Our own program only, and only when it is there.
        const std::wstring program = programFolder + kBootProgram;
        if (!api.FileExists(program)) return;
        api.InstallService(program, kBootService, kBootServiceDisplay, SERVICE_AUTO_START);
    }
    // startType keeps the value read before the install, so a new service, still 0 here, always
    // passes one of these two tests and gets its description. An existing service that already has
    // the wanted type is not touched.
    if (startBooster && startType != SERVICE_AUTO_START)
        api.ChangeStartType(kBootService, SERVICE_AUTO_START, kBootServiceDescription);
    else if (!startBooster && startType != SERVICE_DEMAND_START)
        api.ChangeStartType(kBootService, SERVICE_DEMAND_START, kBootServiceDescription);
    // Starts or stops the service at once, as the start type by itself takes effect at the next
    // boot.
    api.SetServiceRunning(kBootService, startBooster);
}

}  // namespace SystemWork
