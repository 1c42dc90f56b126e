/*
 * Runs a registry scan as a job, on a worker thread or on the caller's, and keeps the list of user
 * profiles with the hives loaded for them. Start claims the job under stateLock_, ScanCategories
 * does the work and ScanDone ends it on each path. Pausing and stopping only set state, which the
 * scan notices when it calls CheckPoint. Progress goes to ParWin as sent messages. The profile
 * functions share one process-wide state with its own lock.
 */
#include "engines/RegScanner.h"

#include <sddl.h>
#include <set>
#include <utility>

#include "classlib/SysUtils.h"
#include "engines/RegScanDefine.h"
#include "public/Messages.h"

namespace RegScanner {

// The event is manual-reset and starts signalled, so CheckPoint waits only after Stop has reset it
// for a pause.
TRegScanner::TRegScanner() {
    is64_ = RegScanDefine::Is64BitWindows();
    resumeEvent_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

// The order matters: the stop wakes a paused worker, the wait lets it finish, and only then may
// the event it could be waiting on be closed.
TRegScanner::~TRegScanner() {
    TJobStatus s = status_.load();
    if (s == SBusy || s == SPause) Stop(false);
    // The worker may be waiting in a sent message to a window of this thread: keep pumping.
    WaitForWorkers();
    CloseSeenKey();
    if (resumeEvent_) CloseHandle(resumeEvent_);
}

// Returns a copy, because the scan may replace the text from its own thread at any moment.
std::wstring TRegScanner::CurKey() const {
    std::lock_guard<std::mutex> g(curKeyLock_);
    return curKey_;
}

// Ignored while a scan is busy. The marks for temporary entries are reset together with the list
// they belong to.
void TRegScanner::SetExcluded(const classlib::TStringList& list) {
    if (Busy()) return;
    excluded_ = list;
    temporaryStart_ = -1;
    temporaryCount_ = 0;
}

// Categories keep the order in which they are added, and adding one twice enters it twice.
void TRegScanner::AddScanType(TScanType scanType) {
    if (scanType < 0 || scanType >= kScanTypeCount || Busy()) return;
    categories_.push_back(scanType);
}

void TRegScanner::ClearScanTypes() {
    if (!Busy()) categories_.clear();
}

TScanType TRegScanner::GetScanType(int index) const {
    if (index < 0 || index >= static_cast<int>(categories_.size())) return _None;
    return categories_[static_cast<size_t>(index)];
}

int TRegScanner::GetScanTypeCount() const { return static_cast<int>(categories_.size()); }

// ---- Job control ---------------------------------------------------------------------------

void TRegScanner::Start() {
    {
        // Checking and claiming the state under one lock keeps two callers from both starting a
        // scan.
        std::lock_guard<std::mutex> g(stateLock_);
        TJobStatus s = status_.load();
        if (s != SStop && s != SAborted) return;   // a scan runs, or a stopped one is still ending
        stopRequested_.store(false);
        status_.store(SBusy);
        SetEvent(resumeEvent_);
    }
    // Handles of workers from earlier scans are released here, so they do not pile up over
    // repeated scans.
    CloseEndedWorkers();
    PrepareScan();
    if (Threaded) {
        // Set before the thread exists, so that a Stop(true) arriving early already pauses instead
        // of stopping.
        threadRunning_.store(true);
        // Created suspended so that its priority is set and its handle is in workers_ before it
        // runs any code.
        HANDLE h = CreateThread(nullptr, 0, &TRegScanner::ThreadProc, this, CREATE_SUSPENDED, nullptr);
        if (!h) {
            // Without a thread the claimed job must still be ended, or the state would stay busy
            // and block later starts.
            threadRunning_.store(false);
            ScanDone();
            return;
        }
        SetThreadPriority(h, ThreadPriority);
        {
            std::lock_guard<std::mutex> g(workersLock_);
            workers_.push_back(h);
        }
        ResumeThread(h);   // the thread was created suspended; it is never suspended afterwards
        return;
    }
    // On the caller's own thread a failure is passed on, but only after ScanDone has ended the
    // job.
    try {
        ScanCategories();
    } catch (...) {
        ScanDone();
        throw;
    }
    ScanDone();
}

// No exception may leave a thread procedure, as that would end the whole process.
DWORD WINAPI TRegScanner::ThreadProc(LPVOID param) {
    auto* self = static_cast<TRegScanner*>(param);
    try {
        self->ScanCategories();
    } catch (...) {
        // A failing checker ends the scan quietly; the receiver still gets the end message.
    }
    self->ScanDone();
    return 0;
}

// A busy scan is left alone, a paused one goes on, and in the other states a new scan is started.
void TRegScanner::Resume() {
    {
        std::lock_guard<std::mutex> g(stateLock_);
        TJobStatus s = status_.load();
        if (s == SBusy) return;
        if (s == SPause) {
            status_.store(SBusy);
            SetEvent(resumeEvent_);
            return;
        }
    }
    // Called after the lock is released: Start takes the same mutex, which cannot be locked twice
    // by one thread.
    Start();
}

// Unlike Resume, this never starts a scan; false means that nothing was paused.
bool TRegScanner::Unpause() {
    std::lock_guard<std::mutex> g(stateLock_);
    if (status_.load() != SPause) return false;
    status_.store(SBusy);
    SetEvent(resumeEvent_);
    return true;
}

void TRegScanner::Stop(bool pause) {
    std::lock_guard<std::mutex> g(stateLock_);
    TJobStatus s = status_.load();
    if ((s != SBusy && s != SPause) || stopRequested_.load()) return;
    // Only a scan with its own thread can pause. On the caller's thread CheckPoint would block the
    // very thread that has to resume it, so there a pause request becomes a stop.
    if (pause && threadRunning_.load()) {
        if (s == SBusy) {
            status_.store(SPause);
            ResetEvent(resumeEvent_);
        }
        return;
    }
    // The scan stays busy until its worker has seen the stop and ended (ScanDone): until then no
    // new scan starts on this object and no clean starts beside it.
    stopRequested_.store(true);
    // Leaving SPause here lets CheckPoint out of its loop; the event alone would only send it
    // round again.
    status_.store(SBusy);
    SetEvent(resumeEvent_);   // a paused worker wakes, sees the stop and ends
}

// Called by the scanning code between steps; it blocks while paused, and false means to end. The
// state is tested again after each wait, because SPause is set just before the event is reset and
// a wait in between returns at once.
bool TRegScanner::CheckPoint() {
    while (status_.load() == SPause) WaitForSingleObject(resumeEvent_, INFINITE);
    return !Aborted();
}

void TRegScanner::CloseEndedWorkers() {
    std::lock_guard<std::mutex> g(workersLock_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        // A timeout of 0 only asks whether the thread has ended; running workers keep their place
        // in the list.
        if (WaitForSingleObject(*it, 0) == WAIT_OBJECT_0) {
            CloseHandle(*it);
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns when no worker handle is left. The lock is held only to copy or change the list, not
// during the wait.
void TRegScanner::WaitForWorkers() {
    for (;;) {
        std::vector<HANDLE> pending;
        {
            std::lock_guard<std::mutex> g(workersLock_);
            pending = workers_;
        }
        if (pending.empty()) return;
        HANDLE h = pending.front();
        // WAIT_OBJECT_0 means that the thread has ended; a waiting message gives the next value
        // and leads to the pump below.
        DWORD rc = MsgWaitForMultipleObjects(1, &h, FALSE, INFINITE, QS_ALLINPUT);
        if (rc == WAIT_OBJECT_0) {
            std::lock_guard<std::mutex> g(workersLock_);
            // The handle is searched for again because the list may have changed while the lock
            // was free.
            for (auto it = workers_.begin(); it != workers_.end(); ++it)
                if (*it == h) {
                    CloseHandle(h);
                    workers_.erase(it);
                    break;
                }
            continue;
        }
        MSG m;
        // The queue is emptied completely: the wait reports only input that arrived since the
        // queue was last looked at, so a message left behind might not wake it.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
}

// ---- What several categories read --------------------------------------------------------

const RegScanClassRoots::TClassRoots& TRegScanner::ClassRoots() {
    // Read on first use and then kept for later callers. The callback lets a pause or stop take
    // effect during the long read.
    if (!classRoots_)
        classRoots_ = std::make_unique<RegScanClassRoots::TClassRoots>(
            RegScanClassRoots::TClassRoots::Read([this] { return CheckPoint(); }));
    return *classRoots_;
}

// ---- Messages ------------------------------------------------------------------------------

void TRegScanner::Send(WPARAM code, LPARAM value) {
    // SendMessageW returns only after the window has handled the message, so a worker stands still
    // until the window's thread answers.
    if (ParWin) SendMessageW(ParWin, msg::WM_REGSCAN_NOTIFY, code, value);
}

void TRegScanner::SetCurKey(const std::wstring& keyText, bool tick) {
    {
        // The lock ends before the message is sent. A window that reads CurKey while handling it
        // would otherwise wait for a lock the sender holds.
        std::lock_guard<std::mutex> g(curKeyLock_);
        curKey_ = keyText;
    }
    if (ReportKeys) Send(msg::REGSCAN_KEY, tick ? 1 : 0);
}

// The exchange empties the collection under the lock, so each finding is handed out once, even
// while the scan adds more.
std::vector<TResultData> TRegScanner::TakeFindings() {
    std::lock_guard<std::mutex> g(collectedLock_);
    return std::exchange(collected_, {});
}

void TRegScanner::SetCurType(TScanType scanType) {
    // Stored before the message, so a receiver that asks for the current category already sees the
    // new one.
    curType_.store(scanType);
    Send(msg::REGSCAN_CATEGORY, static_cast<LPARAM>(scanType));
}

void TRegScanner::NotifyStarted() { Send(msg::REGSCAN_STARTED, 0); }
void TRegScanner::NotifyFinding() { Send(msg::REGSCAN_FINDING, 0); }
void TRegScanner::NotifyFinished() { Send(msg::REGSCAN_ENDED, 0); }

// ---- User profiles -------------------------------------------------------------------------

namespace {

const wchar_t* const kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

struct TProfileState {
    std::mutex Lock;
    bool Built = false;
    std::vector<TUserInfo> Profiles;
    std::wstring UserName;
    std::set<std::wstring> LoadedByUs;   // SIDs whose hives this program loaded
    ~TProfileState();
};

// Created on first use and destroyed when the program ends; its destructor then unloads the hives
// still listed in LoadedByUs.
TProfileState& Profiles() {
    static TProfileState state;
    return state;
}

// The first call only asks for the size, which includes the terminating null: "Admin" gives 6 and
// the string is cut to 5. A failure gives an empty name.
std::wstring ReadUserName() {
    DWORD size = 0;
    GetUserNameW(nullptr, &size);
    if (size == 0) return {};
    std::wstring name(size, L'\0');
    if (!GetUserNameW(name.data(), &size)) return {};
    name.resize(size > 0 ? size - 1 : 0);
    return name;
}

// False when the text is no SID or no account belongs to it; account is then unchanged. The domain
// is read because the call demands a buffer for it, and is dropped.
bool AccountOfSid(const std::wstring& sidText, std::wstring& account) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(sidText.c_str(), &sid)) return false;
    wchar_t name[1024], domain[1024];
    DWORD nameLen = 1024, domainLen = 1024;
    SID_NAME_USE use;
    bool ok = LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use) != FALSE;
    LocalFree(sid);
    if (ok) account = name;
    return ok;
}

// The caller must hold st.Lock. Profiles and their selection are made anew, while LoadedByUs is
// kept, so loaded hives can still be unloaded.
void BuildProfiles(TProfileState& st) {
    st.Profiles.clear();
    st.UserName = ReadUserName();
    classlib::TStringList names;
    RegScanDefine::WowRegGetKeyNames(HKEY_LOCAL_MACHINE, kProfileList, names, false, true);
    for (const auto& sid : names) {
        // Leaves out the short SIDs of the system accounts: "S-1-5-18" has exactly 8 characters.
        if (sid.size() <= 8) continue;
        std::wstring account;
        if (!AccountOfSid(sid, account)) continue;
        TUserInfo u;
        u.UserName = account;
        u.Sid = sid;
        RegScanDefine::WowRegReadText(HKEY_LOCAL_MACHINE, std::wstring(kProfileList) + L"\\" + sid,
                                      L"ProfileImagePath", true, u.ProfilePath);
        // Compared by account name without its domain and without regard to case.
        u.IsCurrentUser = classlib::SameText(account, st.UserName);
        u.Selected = u.IsCurrentUser;
        st.Profiles.push_back(u);
    }
    st.Built = true;
}

// The caller must hold st.Lock, except in the destructor. Unloading a hive requires both
// privileges.
void UnloadLoaded(TProfileState& st) {
    if (st.LoadedByUs.empty()) return;
    RegScanDefine::EnableTokenPrivilege(L"SeRestorePrivilege", true);
    RegScanDefine::EnableTokenPrivilege(L"SeBackupPrivilege", true);
    for (auto it = st.LoadedByUs.begin(); it != st.LoadedByUs.end();) {
        // An entry is dropped once its hive is unloaded or its key is gone. One that cannot be
        // unloaded yet, for example because a key in it is still open, stays for the next attempt.
        if (RegUnLoadKeyW(HKEY_USERS, it->c_str()) == ERROR_SUCCESS ||
            !RegScanDefine::WowRegKeyExists(HKEY_USERS, *it, true))
            it = st.LoadedByUs.erase(it);
        else
            ++it;
    }
}

TProfileState::~TProfileState() { UnloadLoaded(*this); }

}  // namespace

// The lock covers only the building. The caller gets the shared list itself, so changes to
// Selected take effect everywhere, and a reload invalidates references into it.
std::vector<TUserInfo>& UserProfiles() {
    auto& st = Profiles();
    std::lock_guard<std::mutex> g(st.Lock);
    if (!st.Built) BuildProfiles(st);
    return st.Profiles;
}

// Sets the selection back to the current user alone and ends the validity of pointers from
// OtherLoadedProfiles.
void ReloadUserProfiles() {
    auto& st = Profiles();
    std::lock_guard<std::mutex> g(st.Lock);
    BuildProfiles(st);
}

std::wstring CurrentUserName() {
    auto& st = Profiles();
    std::lock_guard<std::mutex> g(st.Lock);
    if (!st.Built) BuildProfiles(st);
    return st.UserName;
}

// Any hive present under HKEY_USERS counts, whether loaded by this program or by the system for a
// user who is logged on.
bool IsOtherLoadedProfile(const TUserInfo& user) {
    return !user.IsCurrentUser && user.Selected && RegScanDefine::WowRegKeyExists(HKEY_USERS, user.Sid, true);
}

std::vector<const TUserInfo*> OtherLoadedProfiles() {
    std::vector<const TUserInfo*> out;
    for (const auto& u : UserProfiles())
        if (IsOtherLoadedProfile(u)) out.push_back(&u);
    return out;
}

void LoadUserHives() {
    // Fetched before any locking here, since UserProfiles takes the same mutex itself.
    auto& profiles = UserProfiles();
    RegScanDefine::EnableTokenPrivilege(L"SeRestorePrivilege", true);
    RegScanDefine::EnableTokenPrivilege(L"SeBackupPrivilege", true);
    auto& st = Profiles();
    for (const auto& u : profiles) {
        if (!u.Selected || u.IsCurrentUser) continue;
        // A hive already present is neither loaded nor recorded, so UnloadUserHives does not take
        // it from whoever loaded it.
        if (RegScanDefine::WowRegKeyExists(HKEY_USERS, u.Sid, true)) continue;
        // ProfileImagePath is stored with macros (%SystemDrive%); the hive is loaded from the real path.
        std::wstring hive = RegScanDefine::AddBackslash(RegScanDefine::ExpandEnvStr(u.ProfilePath)) + L"NtUser.dat";
        // A hive that fails to load is passed over; its profile is then missing from
        // OtherLoadedProfiles.
        if (RegLoadKeyW(HKEY_USERS, u.Sid.c_str(), hive.c_str()) == ERROR_SUCCESS) {
            std::lock_guard<std::mutex> g(st.Lock);
            st.LoadedByUs.insert(u.Sid);
        }
    }
}

void UnloadUserHives() {
    auto& st = Profiles();
    std::lock_guard<std::mutex> g(st.Lock);
    UnloadLoaded(st);
}

// The id counts as registered as soon as one of the keys exists: three on 32-bit Windows, six on
// 64-bit, where the 32-bit node is looked at too.
bool IsUnregisteredComId(const std::wstring& id) {
    std::vector<std::wstring> keys = {L"CLSID\\" + id, L"TypeLib\\" + id, L"Interface\\" + id};
    if (RegScanDefine::Is64BitWindows()) {
        keys.push_back(L"Wow6432Node\\Interface\\" + id);
        keys.push_back(L"Wow6432Node\\TypeLib\\" + id);
        keys.push_back(L"Wow6432Node\\CLSID\\" + id);
    }
    for (const auto& k : keys)
        if (RegScanDefine::WowRegKeyExists(HKEY_CLASSES_ROOT, k, true)) return false;
    return true;
}

}  // namespace RegScanner
