/*
 * Creates, reads, lists and deletes Task Scheduler 1.0 work items through one COM scheduler
 * object, made on first use and kept in g_scheduler. The functions that use it go through
 * EnsureScheduler, which asks for the Schedule service to be started and then creates the object.
 * NewLegacyTask builds and saves an item; AddLegacyTaskTrigger then gives it a schedule, for which
 * TriggerFromToday prepares a record, and saves it again. QueryLegacyTaskState leaves the shared
 * object alone and makes its own, so it can run on another thread.
 */
#include "public/ScheduleTask1.h"

#include <lmcons.h>
#include <objbase.h>

// AddLegacyTaskTrigger hands sizeof(TASK_TRIGGER) to the scheduler as the record's size, so a
// changed packing setting must stop the build here.
static_assert(sizeof(TASK_TRIGGER) == 48, "the scheduler's trigger record");

namespace UTaskFun1 {

namespace {

// {148BD52A-A2AB-11CE-B11F-00AA00530503}
const CLSID kClsidTaskScheduler = {0x148bd52a, 0xa2ab, 0x11ce, {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};
// {148BD527-A2AB-11CE-B11F-00AA00530503}
const IID kIidTaskScheduler = {0x148bd527, 0xa2ab, 0x11ce, {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};
// {148BD520-A2AB-11CE-B11F-00AA00530503}
const CLSID kClsidTask = {0x148bd520, 0xa2ab, 0x11ce, {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};
// {148BD524-A2AB-11CE-B11F-00AA00530503}
const IID kIidTask = {0x148bd524, 0xa2ab, 0x11ce, {0xb1, 0x1f, 0x00, 0xaa, 0x00, 0x53, 0x05, 0x03}};

// The scheduler object, created on first use and kept for the run.
ITaskScheduler* g_scheduler = nullptr;

// The result of the service start is not looked at: what counts is whether the COM object can be
// created. Once g_scheduler is set, the service is not asked about again.
bool EnsureScheduler() {
    if (g_scheduler) return true;
    StartLegacyScheduler();
    return GetLegacyTaskScheduler();
}

}  // namespace

// Each error code is taken into result before the handles are closed, because closing may replace
// the thread's last error. StartServiceW returns once the start is under way, so 0 does not
// promise that the service has finished starting.
DWORD StartLegacyScheduler() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return GetLastError();
    DWORD result = 0;
    SC_HANDLE service = OpenServiceW(manager, L"Schedule", SERVICE_QUERY_STATUS | SERVICE_START);
    if (!service) {
        result = GetLastError();
    } else {
        SERVICE_STATUS status{};
        if (!QueryServiceStatus(service, &status))
            result = GetLastError();
        else if (status.dwCurrentState != SERVICE_RUNNING && !StartServiceW(service, 0, nullptr))
            result = GetLastError();
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

bool GetLegacyTaskScheduler() {
    if (g_scheduler) return true;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);   // kept: the object lives until program end
    ITaskScheduler* s = nullptr;
    if (FAILED(CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskScheduler,
                                reinterpret_cast<void**>(&s))) ||
        !s)
        return false;
    // Set only after success, so a failed creation is tried again at the next call.
    g_scheduler = s;
    return true;
}

TLegacyTask ActivateLegacyTask(const std::wstring& name) {
    if (!EnsureScheduler()) return nullptr;
    IUnknown* unk = nullptr;
    if (FAILED(g_scheduler->Activate(name.c_str(), kIidTask, &unk)) || !unk) return nullptr;
    // Activate was asked for IID_ITask, so the pointer typed IUnknown already is an ITask and is
    // cast without another QueryInterface. The smart pointer takes over its one reference.
    return TLegacyTask(static_cast<ITask*>(static_cast<void*>(unk)));
}

bool EnumLegacyTaskNames(std::vector<std::wstring>& names) {
    names.clear();
    if (!EnsureScheduler()) return false;
    IEnumWorkItems* items = nullptr;
    if (FAILED(g_scheduler->Enum(&items)) || !items) return false;
    LPWSTR* batch = nullptr;
    ULONG fetched = 0;
    // Next reports a last, partly filled batch with S_FALSE, which still counts as success, so the
    // fetched count ends the loop. With 20 items the calls give 16, 4 and then 0.
    while (SUCCEEDED(items->Next(16, &batch, &fetched)) && fetched > 0 && batch) {
        for (ULONG i = 0; i < fetched; ++i) {
            if (batch[i]) names.emplace_back(batch[i]);
            // Each name and the array holding them are separate COM allocations; both have to be
            // freed.
            CoTaskMemFree(batch[i]);
        }
        CoTaskMemFree(batch);
        batch = nullptr;
    }
    items->Release();
    return true;
}

HRESULT DeleteLegacyTask(const std::wstring& name) {
    if (!EnsureScheduler()) return S_OK;
    // The scheduler service reads a work item's file right after it changed; while it holds the file
    // the deletion is refused for a moment.
    HRESULT hr = g_scheduler->Delete(name.c_str());
    // Only a sharing violation is retried: 40 waits of 50 ms make the two seconds. Any other
    // result, success included, ends the loop and is returned.
    for (int attempt = 0; hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) && attempt < 40; ++attempt) {
        Sleep(50);
        hr = g_scheduler->Delete(name.c_str());
    }
    return hr;
}

std::wstring GetCurrentUserName() {
    wchar_t buf[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(buf, &size)) return L"";
    return buf;
}

bool NewLegacyTask(const std::wstring& name, const std::wstring& appName, const std::wstring& parameters,
                   const std::wstring& comment, const std::wstring& workingDir, DWORD flags, TLegacyTask& task) {
    // Emptied first and filled only after the save succeeded, so task never holds a half-built
    // item; on an early return t releases the object.
    task.reset();
    if (!EnsureScheduler()) return false;
    IUnknown* unk = nullptr;
    if (FAILED(g_scheduler->NewWorkItem(name.c_str(), kClsidTask, kIidTask, &unk)) || !unk) return false;
    TLegacyTask t(static_cast<ITask*>(static_cast<void*>(unk)));
    // The null password below goes together with kRunOnlyIfLoggedOn, which the caller has to
    // include in flags.
    const std::wstring user = GetCurrentUserName();
    if (FAILED(t->SetApplicationName(appName.c_str())) || FAILED(t->SetParameters(parameters.c_str())) ||
        FAILED(t->SetComment(comment.c_str())) || FAILED(t->SetWorkingDirectory(workingDir.c_str())) ||
        FAILED(t->SetAccountInformation(user.c_str(), nullptr)) || FAILED(t->SetFlags(flags)))
        return false;
    IPersistFile* pf = nullptr;
    if (FAILED(t->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf))) || !pf) return false;
    // NewWorkItem creates the item in memory only; this save writes its file. The null name means
    // the file the object already belongs to.
    const HRESULT hr = pf->Save(nullptr, TRUE);
    pf->Release();
    if (FAILED(hr)) return false;
    task = std::move(t);
    return true;
}

bool AddLegacyTaskTrigger(ITask* task, const TASK_TRIGGER& trigger) {
    if (!task) return false;
    WORD index = 0;
    ITaskTrigger* tr = nullptr;
    if (FAILED(task->CreateTrigger(&index, &tr)) || !tr) return false;
    // SetTrigger takes a non-const record, and its size field must be right, so a copy is passed
    // with the size filled in whatever the caller left there.
    TASK_TRIGGER copy = trigger;
    copy.cbTriggerSize = sizeof(TASK_TRIGGER);
    const HRESULT set = tr->SetTrigger(&copy);
    tr->Release();
    if (FAILED(set)) return false;
    IPersistFile* pf = nullptr;
    if (FAILED(task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf))) || !pf) return false;
    // Without this save the new trigger would exist only in the task object and be lost on its
    // release.
    const HRESULT hr = pf->Save(nullptr, TRUE);
    pf->Release();
    return SUCCEEDED(hr);
}

TASK_TRIGGER TriggerFromToday(TASK_TRIGGER_TYPE type, WORD hour, WORD minute) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    TASK_TRIGGER t{};
    t.cbTriggerSize = sizeof(TASK_TRIGGER);
    t.wBeginYear = now.wYear;
    t.wBeginMonth = now.wMonth;
    t.wBeginDay = now.wDay;
    t.wStartHour = hour;
    t.wStartMinute = minute;
    t.TriggerType = type;
    // A daily trigger needs an interval of at least one day. For the weekly and monthly types the
    // caller fills in the days itself.
    if (type == TASK_TIME_TRIGGER_DAILY) t.Type.Daily.DaysInterval = 1;
    return t;
}

TLegacyTaskState ReadLegacyTaskState(ITask* task) {
    TLegacyTaskState st;
    if (!task) return st;
    st.Exists = true;
    SYSTEMTIME next{};
    // Compared with S_OK, not tested with SUCCEEDED: the scheduler uses other success codes to say
    // that there is no run time, for instance for a task started by an event such as logon.
    if (task->GetNextRunTime(&next) == S_OK && next.wYear != 0) {
        st.HasNextRun = true;
        st.NextRun = next;
        return st;
    }
    ITaskTrigger* tr = nullptr;
    if (SUCCEEDED(task->GetTrigger(0, &tr)) && tr) {
        TASK_TRIGGER t{};
        t.cbTriggerSize = sizeof t;
        if (SUCCEEDED(tr->GetTrigger(&t))) st.AtLogon = t.TriggerType == TASK_EVENT_TRIGGER_AT_LOGON;
        tr->Release();
    }
    return st;
}

bool QueryLegacyTaskState(const std::wstring& name, TLegacyTaskState& out) {
    out = TLegacyTaskState{};
    // A thread without COM joins the multithreaded apartment for the reading and leaves it after.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool reached = false;
    StartLegacyScheduler();
    // A separate object, because the one in g_scheduler belongs to the apartment of the thread
    // that created it.
    ITaskScheduler* s = nullptr;
    if (SUCCEEDED(CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskScheduler,
                                   reinterpret_cast<void**>(&s))) &&
        s) {
        reached = true;
        IUnknown* unk = nullptr;
        if (SUCCEEDED(s->Activate(name.c_str(), kIidTask, &unk)) && unk) {
            ITask* task = static_cast<ITask*>(static_cast<void*>(unk));
            out = ReadLegacyTaskState(task);
            task->Release();
        }
        s->Release();
    }
    // Only a successful initialization is undone, S_FALSE included. When the thread already has
    // another apartment type the call fails and there is nothing to balance. The task and
    // scheduler are released before this point, while COM is still up.
    if (SUCCEEDED(init)) CoUninitialize();
    return reached;
}

}  // namespace UTaskFun1
