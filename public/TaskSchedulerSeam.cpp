/*
 * Lists, reads, registers, deletes and switches scheduled tasks through the Task Scheduler's COM
 * interfaces, behind a backend that can be replaced. Callers take the current backend from
 * Backend(), which makes a COM one when none is set. In that backend each folder or task operation
 * connects on demand, opens its folder and then works on the task. Reading walks the task's
 * definition object first and falls back to its XML text when the walk is not completed.
 * Registering and deleting report scheduler failures by throwing ETaskSchedulerError through
 * Check, while the listing, XML and enabling calls fold them into false.
 */
#include "public/TaskSchedulerSeam.h"

#include <initguid.h>
#include <taskschd.h>
#include <oleauto.h>

#include <mutex>

// The weekly and monthly trigger interfaces, which the MinGW headers leave out (Windows layout).
struct IWeeklyTrigger : public ITrigger {
    // COM calls go by position in the method table, after the methods of ITrigger. The declaration
    // order is therefore binding: none may be moved, inserted or dropped, not even those nothing
    // here calls.
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfWeek(short* days) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfWeek(short days) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WeeksInterval(short* weeks) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_WeeksInterval(short weeks) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR delay) = 0;
};
// Bound to its method order in the same way; only put_DaysOfMonth is called here, and it lands in
// the right slot because the declarations before it are kept.
struct IMonthlyTrigger : public ITrigger {
    virtual HRESULT STDMETHODCALLTYPE get_DaysOfMonth(LONG* days) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DaysOfMonth(LONG days) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MonthsOfYear(short* months) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MonthsOfYear(short months) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RunOnLastDayOfMonth(VARIANT_BOOL* last) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RunOnLastDayOfMonth(VARIANT_BOOL last) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RandomDelay(BSTR* delay) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RandomDelay(BSTR delay) = 0;
};

namespace TaskSchedulerSeam {

namespace {

// Defined by hand along with the interfaces above. QueryInterface finds the weekly and monthly
// interfaces by these values alone, so they must stay exact.
const IID IID_IWeeklyTrigger = {0x5038fc98, 0x82ff, 0x436d, {0x87, 0x28, 0xa5, 0x12, 0xa5, 0x7c, 0x9d, 0xc1}};
const IID IID_IMonthlyTrigger = {0x97c45ef1, 0x6b02, 0x4a1a, {0x9c, 0x0e, 0x1e, 0xbf, 0xba, 0x15, 0x00, 0xac}};

// UTF-16 to UTF-8 in two passes, the first only measuring. The length is passed explicitly, so no
// terminator is counted: a single é gives n = 2. Empty text returns early because the conversion
// call treats a length of 0 as an error.
std::string Narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::wstring ErrorText(HRESULT hr) {
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer in buf, hence the cast
    // of &buf and the LocalFree below. IGNORE_INSERTS is needed because no arguments are supplied
    // for placeholders in a message.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text;
    if (n && buf) {
        text.assign(buf, n);
        while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    }
    if (buf) LocalFree(buf);
    // Reached when the system has no message for the code, or one of blanks and line ends only;
    // the caller still gets a text that names the code.
    if (text.empty()) {
        wchar_t code[32];
        swprintf(code, 32, L"Task Scheduler error 0x%08X", static_cast<unsigned>(hr));
        text = code;
    }
    return text;
}

// A COM pointer that releases itself.
template <class T>
class Ptr {
public:
    Ptr() = default;
    ~Ptr() { Reset(); }
    // Copying is forbidden because no AddRef is made here: two holders of one pointer would
    // release it twice. Moving hands the single reference over and empties the source.
    Ptr(const Ptr&) = delete;
    Ptr& operator=(const Ptr&) = delete;
    Ptr(Ptr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ptr& operator=(Ptr&& o) noexcept { if (this != &o) { Reset(); p_ = o.p_; o.p_ = nullptr; } return *this; }
    void Reset() { if (p_) p_->Release(); p_ = nullptr; }
    // For calls that return an interface through a pointer argument. The held pointer is released
    // first, otherwise the call would overwrite it and leak its reference.
    T** Out() { Reset(); return &p_; }
    T* operator->() const { return p_; }
    // Lends the pointer without adding a reference; it must not outlive this object.
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
private:
    T* p_ = nullptr;
};

// Owns one BSTR and frees it on destruction. A null BSTR counts as an empty string, which Str()
// and SysFreeString both accept.
class Bstr {
public:
    // The length is given, so the string is copied whole even if it contains null characters.
    explicit Bstr(const std::wstring& s) : b_(SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size()))) {}
    Bstr() = default;
    ~Bstr() { SysFreeString(b_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return b_; }
    // Frees the old string before a getter writes a new one, so the object can be reused without a
    // leak.
    BSTR* Out() { SysFreeString(b_); b_ = nullptr; return &b_; }
    std::wstring Str() const { return b_ ? std::wstring(b_, SysStringLen(b_)) : std::wstring(); }
private:
    BSTR b_ = nullptr;
};

// The scheduler's COM calls wrap the Win32 codes: file not found (2) arrives as 0x80070002 and
// path not found (3) as 0x80070003.
bool IsNotFound(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// COM for the calling thread, kept for the thread's lifetime (the backend is used from the main
// thread and from engine workers, one at a time).
void EnsureCom() {
    // One flag per thread, since COM must be set up separately on every thread that uses the
    // backend.
    thread_local bool done = false;
    if (done) return;
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)hr;   // RPC_E_CHANGED_MODE: the thread has COM already
    // Set whatever the outcome, so a failed set-up is not tried again on this thread; it then
    // shows up as a failing Connect.
    done = true;
}

// A setting the scheduler does not implement (E_NOTIMPL, as Wine answers for several) stays at its
// default; any other failure is an error.
void CheckSetting(HRESULT hr) {
    if (hr != E_NOTIMPL) Check(hr);
}

// A VT_EMPTY variant stands for an omitted optional argument. It owns no memory, so callers pass
// it by value repeatedly and never clear it.
VARIANT EmptyVariant() {
    VARIANT v;
    VariantInit(&v);
    return v;
}

// The index of a scheduler collection's item (counted from 1).
VARIANT ItemIndex(LONG i) {
    VARIANT v = EmptyVariant();
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

void ReadTaskDefinition(IRegisteredTask* rt, TTaskInfo& info);

// The text of the first element <tag> at or after from, before limit, with the XML entities
// resolved; false when there is none.
bool XmlElementText(const std::wstring& x, const wchar_t* tag, size_t from, size_t limit, std::wstring& text) {
    // The tag is matched with its closing bracket, so an element with attributes or a self-closed
    // one is not found. On false, text keeps its former value.
    const std::wstring open = std::wstring(L"<") + tag + L">", close = std::wstring(L"</") + tag + L">";
    const size_t c = x.find(open, from);
    if (c == std::wstring::npos || c >= limit) return false;
    const size_t ce = x.find(close, c);
    if (ce == std::wstring::npos || ce > limit) return false;
    // For "<Command>a.exe</Command>" at c = 0 the opening tag is 9 long and ce is 14, so 14 - 0 -
    // 9 = 5 characters are taken from position 9: "a.exe".
    text = x.substr(c + open.size(), ce - c - open.size());
    // &amp; must come last: "&amp;lt;" stands for the literal text "&lt;", and resolving the
    // ampersand first would turn it into "<". Stepping q past each replacement keeps a new
    // character from being read again.
    for (auto [ent, ch] : {std::pair{L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''},
                           {L"&amp;", L'&'}})
        for (size_t q = 0; (q = text.find(ent, q)) != std::wstring::npos; ++q) text.replace(q, wcslen(ent), 1, ch);
    return true;
}

// The trigger type of the first element of the task's <Triggers> list; -1 when there is none.
int FirstTriggerFromXml(const std::wstring& x) {
    const size_t at = x.find(L"<Triggers>");
    if (at == std::wstring::npos) return -1;
    // 10 is the length of "<Triggers>", so the search starts just behind it. Meeting the closing
    // tag first means the list is empty.
    const size_t tag = x.find(L'<', at + 10);
    if (tag == std::wstring::npos || x.compare(tag, 11, L"</Triggers>") == 0) return -1;
    // The names have no closing bracket so that elements with attributes match too. A calendar
    // trigger is reported as daily without looking at the schedule inside it.
    static const std::pair<const wchar_t*, int> kinds[] = {
        {L"<EventTrigger", TASK_TRIGGER_EVENT},   {L"<TimeTrigger", TASK_TRIGGER_TIME},
        {L"<CalendarTrigger", TASK_TRIGGER_DAILY}, {L"<IdleTrigger", TASK_TRIGGER_IDLE},
        {L"<RegistrationTrigger", TASK_TRIGGER_REGISTRATION}, {L"<BootTrigger", TASK_TRIGGER_BOOT},
        {L"<LogonTrigger", TASK_TRIGGER_LOGON},   {L"<SessionStateChangeTrigger", TASK_TRIGGER_SESSION_STATE_CHANGE}};
    for (auto [name, type] : kinds)
        if (x.compare(tag, wcslen(name), name) == 0) return type;
    return -1;
}

// The program actions, description, first trigger and enabled state from the task's XML text, for
// schedulers whose definition cannot be walked.
bool ActionsFromXml(IRegisteredTask* rt, TTaskInfo& info) {
    // False leaves info as it was: the checks for missing XML or a missing actions element come
    // before the first change.
    Bstr xml;
    if (FAILED(rt->get_Xml(xml.Out()))) return false;
    const std::wstring x = xml.Str();
    size_t at = x.find(L"<Actions");
    if (at == std::wstring::npos) return false;
    size_t end = x.find(L"</Actions>", at);
    // Without a closing tag the rest of the text counts as the action list.
    if (end == std::wstring::npos) end = x.size();
    info.Actions.clear();
    // Only <Exec> elements are collected, so other kinds of action leave no entry on this route.
    // Each search for a command or its arguments is limited to its own element, which keeps a
    // missing one from being filled from the next action.
    for (size_t p = x.find(L"<Exec>", at); p != std::wstring::npos && p < end; p = x.find(L"<Exec>", p + 1)) {
        size_t pe = x.find(L"</Exec>", p);
        if (pe == std::wstring::npos || pe > end) pe = end;
        TTaskAction a;
        XmlElementText(x, L"Command", p, pe, a.Path);
        XmlElementText(x, L"Arguments", p, pe, a.Arguments);
        info.Actions.push_back(std::move(a));
    }
    XmlElementText(x, L"Description", 0, x.size(), info.Description);
    info.FirstTriggerType = FirstTriggerFromXml(x);
    // Searching from <Settings> on skips any <Enabled> that stands before it, such as one
    // belonging to a trigger.
    const size_t settings = x.find(L"<Settings>");
    std::wstring enabled;
    if (settings != std::wstring::npos && XmlElementText(x, L"Enabled", settings, x.size(), enabled))
        info.Enabled = enabled != L"false";
    info.DefinitionRead = true;
    return true;
}

// The order matters: ReadTaskDefinition resets info, so it has to run before the XML fallback
// fills it. If both fail, DefinitionRead stays unset and only the fields read so far, such as name
// and path, are usable.
void ReadTask(IRegisteredTask* rt, TTaskInfo& info) {
    ReadTaskDefinition(rt, info);
    if (!info.DefinitionRead) ActionsFromXml(rt, info);
}

// Fills info field by field. A name, description, trigger or user that cannot be read stays at its
// default; only a failure to get the definition or to walk its actions ends the reading early and
// sends ReadTask to the XML.
void ReadTaskDefinition(IRegisteredTask* rt, TTaskInfo& info) {
    info = TTaskInfo{};
    Bstr name, path;
    if (SUCCEEDED(rt->get_Name(name.Out()))) info.Name = name.Str();
    if (SUCCEEDED(rt->get_Path(path.Out()))) info.Path = path.Str();
    VARIANT_BOOL enabled = VARIANT_TRUE;
    if (SUCCEEDED(rt->get_Enabled(&enabled))) info.Enabled = enabled != VARIANT_FALSE;
    {
        // A local time; zero (the date origin) when the task has no next run, as for event triggers.
        DATE next = 0;
        SYSTEMTIME st{};
        // Only S_OK counts, not other success codes. OLE dates count days from 30 December 1899,
        // so small values fall in 1899 or 1900 and the year test drops them; the first to pass is
        // 367, 1 January 1901.
        if (rt->get_NextRunTime(&next) == S_OK && next > 0 && VariantTimeToSystemTime(next, &st) && st.wYear > 1900) {
            info.HasNextRun = true;
            info.NextRun = st;
        }
    }
    Ptr<ITaskDefinition> def;
    if (FAILED(rt->get_Definition(def.Out())) || !def) return;
    {
        Ptr<IRegistrationInfo> reg;
        Bstr text;
        if (SUCCEEDED(def->get_RegistrationInfo(reg.Out())) && reg && SUCCEEDED(reg->get_Description(text.Out())))
            info.Description = text.Str();
    }
    {
        Ptr<ITriggerCollection> triggers;
        LONG n = 0;
        Ptr<ITrigger> first;
        TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
        // Each step runs only if the one before succeeded, so no null pointer is used. Scheduler
        // collections count from 1, so item 1 is the first trigger.
        if (SUCCEEDED(def->get_Triggers(triggers.Out())) && triggers && SUCCEEDED(triggers->get_Count(&n)) && n > 0 &&
            SUCCEEDED(triggers->get_Item(1, first.Out())) && first && SUCCEEDED(first->get_Type(&type)))
            info.FirstTriggerType = static_cast<int>(type);
    }
    {
        Ptr<IPrincipal> principal;
        Bstr user;
        if (SUCCEEDED(def->get_Principal(principal.Out())) && principal && SUCCEEDED(principal->get_UserId(user.Out())))
            info.UserId = user.Str();
    }
    Ptr<IActionCollection> actions;
    if (FAILED(def->get_Actions(actions.Out())) || !actions) return;
    LONG count = 0;
    if (FAILED(actions->get_Count(&count))) return;
    for (LONG i = 1; i <= count; ++i) {
        Ptr<IAction> action;
        // A partial action list is never handed out: it is cleared, and DefinitionRead stays unset
        // so that the XML is tried instead.
        if (FAILED(actions->get_Item(i, action.Out())) || !action) { info.Actions.clear(); return; }
        TASK_ACTION_TYPE type = TASK_ACTION_EXEC;
        if (FAILED(action->get_Type(&type))) { info.Actions.clear(); return; }
        TTaskAction a;
        a.Type = static_cast<int>(type);
        // Other kinds of action still get an entry, with their Type but without path and
        // arguments, so the list keeps the task's number and order of actions.
        if (type == TASK_ACTION_EXEC) {
            Ptr<IExecAction> exec;
            if (SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.Out()))) && exec) {
                Bstr p, args;
                if (SUCCEEDED(exec->get_Path(p.Out()))) a.Path = p.Str();
                if (SUCCEEDED(exec->get_Arguments(args.Out()))) a.Arguments = args.Str();
            }
        }
        info.Actions.push_back(std::move(a));
    }
    // Set only after every action has been walked; ReadTask relies on it to decide whether the
    // fallback is needed.
    info.DefinitionRead = true;
}

// The backend that talks to the real scheduler. It keeps one service connection and the root
// folder between calls and renews them when needed.
class ComBackend : public ITaskBackend {
public:
    ~ComBackend() override { Disconnect(); }

    // Cheap to call repeatedly: a live connection with a root folder returns at once. A service
    // object that has lost its connection is kept and connected again, while the old root folder
    // is dropped because it belonged to the former connection.
    bool Connect() override {
        EnsureCom();
        if (service_) {
            VARIANT_BOOL connected = VARIANT_FALSE;
            if (SUCCEEDED(service_->get_Connected(&connected)) && connected && root_) return true;
            root_.Reset();
        } else {
            if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                        reinterpret_cast<void**>(service_.Out()))))
                return false;
        }
        // Empty server, user, domain and password mean the local scheduler under the caller's own
        // account.
        VARIANT e = EmptyVariant();
        if (FAILED(service_->Connect(e, e, e, e))) return false;
        Bstr rootPath(L"\\");
        if (FAILED(service_->GetFolder(rootPath, root_.Out()))) return false;
        return static_cast<bool>(root_);
    }

    void Disconnect() override {
        root_.Reset();
        service_.Reset();
    }

    // False also when the scheduler cannot be reached, so it does not prove that the folder is
    // missing.
    bool FolderExists(const std::wstring& folder) override {
        Ptr<ITaskFolder> f;
        return OpenFolder(folder, f) == S_OK;
    }

    // False means the task or folder was not found or there is no connection; other failures, such
    // as denied access, throw.
    bool GetTask(const std::wstring& folder, const std::wstring& name, TTaskInfo& task) override {
        Ptr<ITaskFolder> f;
        HRESULT hr = OpenFolder(folder, f);
        if (hr != S_OK) {
            if (hr == E_FAIL || IsNotFound(hr)) return false;
            // OpenFolder answers either S_OK or a failure code, so Check always throws at this
            // point.
            Check(hr);
        }
        Ptr<IRegisteredTask> rt;
        Bstr n(name);
        hr = f->GetTask(n, rt.Out());
        if (IsNotFound(hr)) return false;
        Check(hr);
        if (!rt) return false;
        ReadTask(rt.Get(), task);
        return true;
    }

    // The list is emptied first, so a false answer leaves it empty. A task that cannot be fetched
    // is skipped and the rest are still listed, so true does not promise a complete list.
    bool GetTasks(const std::wstring& folder, bool includeHidden, std::vector<TTaskInfo>& tasks) override {
        tasks.clear();
        Ptr<ITaskFolder> f;
        if (OpenFolder(folder, f) != S_OK) return false;
        Ptr<IRegisteredTaskCollection> coll;
        if (FAILED(f->GetTasks(includeHidden ? TASK_ENUM_HIDDEN : 0, coll.Out())) || !coll) return false;
        LONG count = 0;
        if (FAILED(coll->get_Count(&count))) return false;
        for (LONG i = 1; i <= count; ++i) {
            Ptr<IRegisteredTask> rt;
            if (FAILED(coll->get_Item(ItemIndex(i), rt.Out())) || !rt) continue;
            TTaskInfo info;
            ReadTask(rt.Get(), info);
            tasks.push_back(std::move(info));
        }
        return true;
    }

    // Gives the paths of the direct subfolders only; a caller that wants the whole tree has to
    // call it again for each path.
    bool GetSubFolders(const std::wstring& folder, std::vector<std::wstring>& paths) override {
        paths.clear();
        Ptr<ITaskFolder> f;
        if (OpenFolder(folder, f) != S_OK) return false;
        Ptr<ITaskFolderCollection> coll;
        if (FAILED(f->GetFolders(0, coll.Out())) || !coll) return false;
        LONG count = 0;
        if (FAILED(coll->get_Count(&count))) return false;
        for (LONG i = 1; i <= count; ++i) {
            Ptr<ITaskFolder> sub;
            if (FAILED(coll->get_Item(ItemIndex(i), sub.Out())) || !sub) continue;
            Bstr p;
            if (SUCCEEDED(sub->get_Path(p.Out()))) paths.push_back(p.Str());
        }
        return true;
    }

    void DeleteTask(const std::wstring& folder, const std::wstring& name) override {
        Ptr<ITaskFolder> f;
        HRESULT hr = OpenFolder(folder, f);
        // Unlike GetTask, a missing folder or connection is an error here: the failure code is
        // thrown, and a task that is not there makes the next Check throw as well.
        Check(hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL));
        Bstr n(name);
        Check(f->DeleteTask(n, 0));
    }

    // Builds the whole definition in memory and hands it over in the last call, so an exception on
    // the way leaves no half-made task, though a folder created just before may remain. False
    // without an exception means no connection or no registered task returned.
    bool RegisterTask(const std::wstring& folder, const std::wstring& name, const TTaskSpec& spec) override {
        if (!Connect()) return false;
        Ptr<ITaskDefinition> def;
        Check(service_->NewTask(0, def.Out()));
        {
            Ptr<IRegistrationInfo> reg;
            Check(def->get_RegistrationInfo(reg.Out()));
            Bstr author(spec.Author), desc(spec.Description);
            // CheckSetting is used where the task still works with the scheduler's default; plain
            // Check guards what it cannot do without, such as the program path and the start time.
            CheckSetting(reg->put_Author(author));
            CheckSetting(reg->put_Description(desc));
        }
        {
            Ptr<IPrincipal> principal;
            Check(def->get_Principal(principal.Out()));
            CheckSetting(principal->put_RunLevel(spec.HighestRunLevel ? TASK_RUNLEVEL_HIGHEST : TASK_RUNLEVEL_LUA));
        }
        {
            Ptr<ITaskSettings> s;
            Check(def->get_Settings(s.Out()));
            CheckSetting(s->put_AllowDemandStart(VARIANT_TRUE));
            CheckSetting(s->put_Enabled(VARIANT_TRUE));
            CheckSetting(s->put_Hidden(VARIANT_FALSE));
            CheckSetting(s->put_StartWhenAvailable(VARIANT_TRUE));
            CheckSetting(s->put_DisallowStartIfOnBatteries(VARIANT_FALSE));
            CheckSetting(s->put_StopIfGoingOnBatteries(VARIANT_FALSE));
            CheckSetting(s->put_AllowHardTerminate(VARIANT_FALSE));
            // An ISO 8601 duration of zero seconds, which the scheduler takes as no time limit.
            Bstr limit(L"PT0S");
            CheckSetting(s->put_ExecutionTimeLimit(limit));
        }
        {
            Ptr<IActionCollection> actions;
            Check(def->get_Actions(actions.Out()));
            Ptr<IAction> action;
            Check(actions->Create(TASK_ACTION_EXEC, action.Out()));
            Ptr<IExecAction> exec;
            Check(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.Out())));
            Bstr path(spec.ExePath), args(spec.Arguments), dir(spec.WorkingDir);
            Check(exec->put_Path(path));
            Check(exec->put_Arguments(args));
            Check(exec->put_WorkingDirectory(dir));
        }
        {
            Ptr<ITriggerCollection> triggers;
            Check(def->get_Triggers(triggers.Out()));
            Ptr<ITrigger> trigger;
            // TriggerType must hold a TASK_TRIGGER_TYPE2 value, as it is passed on unchanged.
            // Types other than daily, weekly and monthly get no more than the id, start and
            // enabled state.
            Check(triggers->Create(static_cast<TASK_TRIGGER_TYPE2>(spec.TriggerType), trigger.Out()));
            Bstr id(L"trigger1"), start(spec.StartBoundary);
            CheckSetting(trigger->put_Id(id));
            Check(trigger->put_StartBoundary(start));
            if (spec.TriggerType == TASK_TRIGGER_DAILY) {
                Ptr<IDailyTrigger> daily;
                Check(trigger->QueryInterface(IID_IDailyTrigger, reinterpret_cast<void**>(daily.Out())));
                Check(daily->put_DaysInterval(1));
                // Repetition is applied to daily triggers only. The interval is a duration text,
                // so "PT1H" would run the task again every hour; empty means once a day.
                if (!spec.RepeatInterval.empty()) {
                    Ptr<IRepetitionPattern> rep;
                    Check(trigger->get_Repetition(rep.Out()));
                    Bstr interval(spec.RepeatInterval);
                    CheckSetting(rep->put_Interval(interval));
                }
            } else if (spec.TriggerType == TASK_TRIGGER_WEEKLY) {
                Ptr<IWeeklyTrigger> weekly;
                Check(trigger->QueryInterface(IID_IWeeklyTrigger, reinterpret_cast<void**>(weekly.Out())));
                // A bit mask with Sunday as 1, Monday as 2 and so on: Monday and Wednesday are 2 +
                // 8 = 10. The seven bits fit a short.
                Check(weekly->put_DaysOfWeek(static_cast<short>(spec.DaysOfWeek)));
            } else if (spec.TriggerType == TASK_TRIGGER_MONTHLY) {
                Ptr<IMonthlyTrigger> monthly;
                Check(trigger->QueryInterface(IID_IMonthlyTrigger, reinterpret_cast<void**>(monthly.Out())));
                // Also a bit mask, with day 1 in the lowest bit, so day 15 is 0x4000. No months
                // are set, which leaves the trigger's own default.
                Check(monthly->put_DaysOfMonth(spec.DaysOfMonth));
            }
            Check(trigger->put_Enabled(VARIANT_TRUE));
        }
        Ptr<ITaskFolder> f;
        const std::wstring path = NormalizeFolder(folder);
        // The root folder cannot be created, so failing to open it is an error; any other folder
        // that does not open is created.
        if (path == L"\\") {
            Check(OpenFolder(path, f) == S_OK ? S_OK : E_FAIL);
        } else if (OpenFolder(path, f) != S_OK) {
            Bstr p(path);
            VARIANT e = EmptyVariant();
            Check(root_->CreateFolder(p, e, f.Out()));
        }
        Ptr<IRegisteredTask> registered;
        Bstr n(name);
        VARIANT e = EmptyVariant();
        // TASK_CREATE_OR_UPDATE replaces a task of the same name. With the interactive token no
        // password is stored, and the task runs only while its user is logged on.
        Check(f->RegisterTaskDefinition(n, def.Get(), TASK_CREATE_OR_UPDATE, e, e, TASK_LOGON_INTERACTIVE_TOKEN, e,
                                        registered.Out()));
        return static_cast<bool>(registered);
    }

    bool GetTaskXml(const std::wstring& folder, const std::wstring& name, std::wstring& xml) override {
        Ptr<IRegisteredTask> rt;
        if (!OpenTask(folder, name, rt)) return false;
        Bstr text;
        if (FAILED(rt->get_Xml(text.Out()))) return false;
        // Assigned before the test, so xml may hold an incomplete definition when the answer is
        // false; callers must go by the answer.
        xml = text.Str();
        // Only a definition that carries its triggers and actions can stand for the task.
        return xml.find(L"<Triggers") != std::wstring::npos && xml.find(L"<Actions") != std::wstring::npos;
    }

    bool CreateTaskFromXml(const std::wstring& folder, const std::wstring& name, const std::wstring& xml) override {
        Ptr<ITaskFolder> f;
        // The folder has to exist already; unlike RegisterTask, this does not create it.
        if (OpenFolder(folder, f) != S_OK) return false;
        Ptr<IRegisteredTask> registered;
        Bstr n(name), x(xml);
        VARIANT e = EmptyVariant();
        // TASK_CREATE alone: an existing task of that name makes the call fail, it is never replaced.
        if (FAILED(f->RegisterTask(n, x, TASK_CREATE, e, e, TASK_LOGON_NONE, e, registered.Out()))) return false;
        return static_cast<bool>(registered);
    }

    bool SetTaskEnabled(const std::wstring& folder, const std::wstring& name, bool enabled) override {
        Ptr<IRegisteredTask> rt;
        if (!OpenTask(folder, name, rt)) return false;
        return SUCCEEDED(rt->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE));
    }

private:
    // S_OK with the folder; E_FAIL without a connection; else the scheduler's answer.
    bool OpenTask(const std::wstring& folder, const std::wstring& name, Ptr<IRegisteredTask>& rt) {
        // Folds every failure into false, so the callers cannot tell a missing task from a refused
        // one.
        Ptr<ITaskFolder> f;
        if (OpenFolder(folder, f) != S_OK) return false;
        Bstr n(name);
        return SUCCEEDED(f->GetTask(n, rt.Out())) && rt;
    }

    // Connects on demand, which is why the methods starting here need no Connect of their own.
    // Other success codes become S_OK and a success without a folder becomes E_FAIL, so callers
    // can simply compare with S_OK.
    HRESULT OpenFolder(const std::wstring& folder, Ptr<ITaskFolder>& f) {
        if (!Connect()) return E_FAIL;
        const std::wstring path = NormalizeFolder(folder);
        Bstr p(path);
        HRESULT hr = service_->GetFolder(p, f.Out());
        if (SUCCEEDED(hr) && !f) hr = E_FAIL;
        return SUCCEEDED(hr) ? S_OK : hr;
    }

    Ptr<ITaskService> service_;
    // Also tells Connect that the last connection was completed: without it, even a connected
    // service is connected again.
    Ptr<ITaskFolder> root_;
};

// Guards the pointer in Current(). It is created on first use, so it is ready even for calls made
// during static initialisation.
std::mutex& Lock() {
    static std::mutex m;
    return m;
}
// Hold Lock() while using the returned reference; an empty pointer means that no backend has been
// chosen yet.
std::shared_ptr<ITaskBackend>& Current() {
    static std::shared_ptr<ITaskBackend> b;
    return b;
}

}  // namespace

// The UTF-8 copy serves what(), while Text keeps the wide original and Code the exact HRESULT for
// callers that test it.
ETaskSchedulerError::ETaskSchedulerError(HRESULT code, const std::wstring& text)
    : std::runtime_error(Narrow(text)), Code(code), Text(text) {}

// Only failure codes throw; S_FALSE and other success codes pass.
void Check(HRESULT hr) {
    if (FAILED(hr)) throw ETaskSchedulerError(hr, ErrorText(hr));
}

std::wstring NormalizeFolder(const std::wstring& folder) { return folder.empty() ? std::wstring(L"\\") : folder; }

// The lock covers only the choice of the backend, not the calls made through the reference. The
// reference does not keep the backend alive, so SetBackend must not replace it while a call is
// still under way.
ITaskBackend& Backend() {
    std::lock_guard<std::mutex> lock(Lock());
    auto& b = Current();
    if (!b) b = std::make_shared<ComBackend>();
    return *b;
}

// Passing nullptr makes the next Backend() call create a new COM backend.
void SetBackend(std::shared_ptr<ITaskBackend> backend) {
    std::lock_guard<std::mutex> lock(Lock());
    Current() = std::move(backend);
}

// A separate instance with its own connection; the current backend is not changed.
std::shared_ptr<ITaskBackend> MakeComBackend() { return std::make_shared<ComBackend>(); }

}  // namespace TaskSchedulerSeam
