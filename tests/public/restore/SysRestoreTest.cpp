#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "classlib/DateUtils.h"
#include "classlib/OsFacts.h"
#include "classlib/Thread.h"
#include "public/ComSetup.h"
#include "public/Messages.h"
#include "public/SysRestore.h"
#include "tests/support/TestSupport.h"

using namespace USysRestoreFuns;

namespace {

// The COM calls and the restore client's calls in the order they were made, each with its thread.
struct OrderLog {
    // Guards the two lists while the worker adds to them. The tests read and clear them without
    // the lock, which holds only because they do so before the worker starts or after its close
    // has arrived.
    std::mutex lock;
    std::vector<std::wstring> calls;
    // Runs parallel to calls: entry i is the thread that made call i, so both lists are cleared
    // together where threads are compared.
    std::vector<DWORD> threads;
    void Add(const std::wstring& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        threads.push_back(GetCurrentThreadId());
    }
};

class FakeCom : public ComSetup::IComApi {
public:
    // Keeps a reference to the log, so this object must be taken out of ComSetup before the log
    // goes.
    explicit FakeCom(OrderLog& log) : log_(log) {}
    HRESULT Initialize(DWORD concurrency) override {
        log_.Add(concurrency == COINIT_MULTITHREADED ? L"CoInitializeEx(MTA)" : L"CoInitializeEx(STA)");
        return S_OK;
    }
    void Uninitialize() override { log_.Add(L"CoUninitialize"); }
    HRESULT InitializeSecurity() override {
        log_.Add(L"CoInitializeSecurity");
        return S_OK;
    }
private:
    OrderLog& log_;
};

// The client library as the tests want it to answer; records every call.
class FakeClient : public IRestoreClient {
public:
    struct Call { DWORD eventType; DWORD pointType; std::int64_t sequence; std::wstring description; };
    // The assignment is intended: loading succeeds and is remembered for Loaded.
    bool Load() override { return loaded = true; }
    bool Loaded() const override { return loaded; }
    BOOL SetRestorePoint(RESTOREPOINTINFOW& spec, STATEMGRSTATUS& status) override {
        if (order) order->Add(L"SRSetRestorePointW");
        calls.push_back({spec.dwEventType, spec.dwRestorePtType, spec.llSequenceNumber, spec.szDescription});
        // The call is recorded first, so its index is the new size less one. Calls beyond the list
        // repeat the last answer: with {true, 0}, {false, 1460} the first call succeeds and the
        // second and third both fail with 1460. The list must therefore never be empty, and
        // clearing calls starts the script over.
        const size_t i = calls.size() - 1;
        const bool ok = i < answers.size() ? answers[i].first : answers.back().first;
        status.nStatus = i < answers.size() ? answers[i].second : answers.back().second;
        // A successful call hands out number 42, which lets a test see whether the number travels
        // on to the next call and to the caller.
        status.llSequenceNumber = ok ? 42 : 0;
        return ok ? TRUE : FALSE;
    }
    DWORD RemoveRestorePoint(DWORD) override {
        ++removals;
        return 0;
    }
    bool loaded = false;
    OrderLog* order = nullptr;
    int removals = 0;
    std::vector<Call> calls;
    std::vector<std::pair<bool, DWORD>> answers{{true, 0}};   // per call: success, status
};

class FakeWmi : public IRestoreWmi {
public:
    bool ListPoints(std::vector<TWmiRestorePoint>& out) override {
        // Points are added even when the listing is set to fail, which imitates an error in the
        // middle of an enumeration.
        for (const auto& p : points) out.push_back(p);
        return listOk;
    }
    bool Restore(std::uint32_t sequenceNumber, std::int32_t& ret) override {
        restored.push_back(sequenceNumber);
        // The method's own return value is separate from whether the WMI call went through
        // (wmiOk), so tests can make either one fail alone.
        ret = restoreReturn;
        return wmiOk;
    }
    bool Enable(const std::wstring& drive, bool enable, std::int32_t& ret) override {
        enableCalls.push_back({drive, enable});
        ret = 0;
        return wmiOk;
    }
    // Only adds up the time asked for, so a wait of ten seconds costs the test nothing.
    void Sleep(DWORD ms) override { slept += ms; ++sleeps; }
    std::vector<TWmiRestorePoint> points;
    bool listOk = true;
    bool wmiOk = true;
    std::int32_t restoreReturn = 0;
    std::vector<std::uint32_t> restored;
    std::vector<std::pair<std::wstring, bool>> enableCalls;
    DWORD slept = 0;
    int sleeps = 0;
};

class SysRestore : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<FakeClient>();
        // The client gets a plain pointer to the fixture's log. The fixture keeps its own shared
        // pointers to both fakes, so a test can change their answers after they are installed.
        client->order = &order;
        wmi = std::make_shared<FakeWmi>();
        SetRestoreBackend(client, wmi);
        ComSetup::SetComApi(std::make_shared<FakeCom>(order));
    }
    // Runs before the fixture's members are destroyed, so the backend and ComSetup let go of the
    // fakes while the log they point to still exists.
    void TearDown() override {
        SetRestoreBackend(nullptr, nullptr);
        ComSetup::SetComApi(nullptr);
    }
    OrderLog order;
    std::shared_ptr<FakeClient> client;
    std::shared_ptr<FakeWmi> wmi;
    // Reports version 6.1 for the length of a test, whatever system it runs on. A test can lay
    // another ScopedOsFacts over it.
    classlib::ScopedOsFacts win7{6, 1, false};
};

// A plain window standing in for the waiting popup: it records the WM_CLOSE it gets.
class PopupStandIn {
public:
    PopupStandIn() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTestPopupStandIn";
        // Later instances register the same class name again. That call fails, but the class from
        // the first one is still there and serves them.
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        // Messages sent during creation arrive before this pointer is set, so Proc passes them to
        // the default handler.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~PopupStandIn() { DestroyWindow(hwnd); }
    // The worker's message is delivered only while this thread pumps, so the wait has to run on
    // the thread that made the window. That also keeps closed on a single thread. The unsigned
    // tick difference stays right when the counter wraps.
    bool WaitForClose(DWORD timeoutMs = 15000) {
        const DWORD start = GetTickCount();
        while (!closed && GetTickCount() - start < timeoutMs) {
            classlib::ProcessMessages();
            if (!closed) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
        return closed;
    }
    HWND hwnd = nullptr;
    bool closed = false;
    WPARAM errorCode = 0;
    LPARAM closeCode = 0;
private:
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<PopupStandIn*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == WM_CLOSE) {
            self->closed = true;
            self->errorCode = w;
            self->closeCode = l;
            // Returning here keeps WM_CLOSE from the default handler, which would destroy the
            // window; the destructor does that instead.
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }
};

}  // namespace

TEST(SysRestoreAvailability, ByReportedVersion) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The version alone is not enough: without the client library in the system folder every row
    // expects false.
    const bool clientThere = GetFileAttributesW((std::wstring(system) + L"\\srclient.dll").c_str()) != INVALID_FILE_ATTRIBUTES;
    struct Case { unsigned major, minor; bool versionFits; };
    // The fitting rows all have major version 6; 7.0 and 10.0 are refused although they are
    // higher.
    const Case cases[] = {{5, 0, false}, {10, 0, false}, {7, 0, false}, {4, 0, false}, {6, 0, true}, {6, 2, true}, {6, 3, true}};
    for (const auto& c : cases) {
        classlib::ScopedOsFacts facts(c.major, c.minor, false);
        EXPECT_EQ(IsRestoreAvailable(), c.versionFits && clientThere) << c.major << "." << c.minor;
    }
}

TEST_F(SysRestore, QueryAnswersEnabledUnlessDisabled) {
    std::wstring text = L"unchanged";
    EXPECT_TRUE(QueryRestoreEnabled(text));
    EXPECT_EQ(text, L"unchanged");
    ASSERT_EQ(client->calls.size(), 1u);
    EXPECT_EQ(client->calls[0].eventType, 103u);
    EXPECT_EQ(client->calls[0].sequence, -1);
    EXPECT_EQ(client->calls[0].description, L"query");

    // The calls are not cleared, so the index is already past this one-entry list and its last
    // answer is used. Each new list below takes effect at once for the same reason.
    client->answers = {{false, 1058}};
    EXPECT_FALSE(QueryRestoreEnabled(text));
    EXPECT_EQ(text, L"System Restore is disabled.");
    client->answers = {{false, 112}};
    // Only status 1058 means disabled. Other failures still answer true, but they do set the text,
    // which a successful query leaves alone.
    EXPECT_TRUE(QueryRestoreEnabled(text));
    EXPECT_EQ(text, L"System Restore is in Standby Mode because disk space is low.");
    client->answers = {{false, 0}};   // a failure that names no status
    EXPECT_TRUE(QueryRestoreEnabled(text));
    EXPECT_EQ(text, L"An internal error occurred.");
}

TEST_F(SysRestore, CreateBeginsAndEndsThePoint) {
    std::int64_t sequence = 0;
    const std::wstring longText(300, L'x');
    EXPECT_EQ(CreateRestorePoint(sequence, longText), 0u);
    EXPECT_EQ(sequence, 42);
    ASSERT_EQ(client->calls.size(), 2u);
    EXPECT_EQ(client->calls[0].eventType, 100u);
    EXPECT_EQ(client->calls[0].pointType, 0u);
    EXPECT_EQ(client->calls[0].sequence, 0);
    // The description is cut to 128 characters, here from 300.
    EXPECT_EQ(client->calls[0].description, std::wstring(128, L'x'));
    EXPECT_EQ(client->calls[1].eventType, 101u);
    // The second call ends the point under the number the first one returned. The caller gets the
    // same 42.
    EXPECT_EQ(client->calls[1].sequence, 42);
}

TEST_F(SysRestore, FailedCreateIsReportedAsFailure) {
    // The last column is the number of client calls: a failed begin stops after one, since there
    // is no point to end.
    struct Case { std::vector<std::pair<bool, DWORD>> answers; DWORD expected; size_t calls; };
    const Case cases[] = {
        {{{false, 1058}}, 1058, 1},
        {{{false, 0}}, 1359, 1},                  // FALSE with status 0 is still a failure
        {{{true, 0}, {false, 1460}}, 1460, 2},    // the end of the point failed
    };
    for (const auto& c : cases) {
        client->calls.clear();
        client->answers = c.answers;
        std::int64_t sequence = -5;
        EXPECT_EQ(CreateRestorePoint(sequence, L"d"), c.expected);
        EXPECT_EQ(client->calls.size(), c.calls);
    }
    // Even when only the end of the point fails, the begun point is not removed.
    EXPECT_EQ(client->removals, 0);
}

TEST_F(SysRestore, StatusTexts) {
    EXPECT_EQ(RestoreStatusText(0), L"Call Successful.");
    EXPECT_EQ(RestoreStatusText(13), L"The sequence number is invalid.");
    EXPECT_EQ(RestoreStatusText(80), L"Pending file rename operations exist.");
    EXPECT_EQ(RestoreStatusText(1460), L"The call timed out.");
    // A status without a text of its own is shown as its number.
    EXPECT_EQ(RestoreStatusText(4242), L"4242");
}

// Only points the system really reports are listed: a cancelled operation is none, and neither is an
// entry without its number or its creation time (a platform that only names the class answers one
// such entry, which was listed as a point made just now).
TEST_F(SysRestore, ListSkipsCancelledOperationsAndEntriesWithoutNumberOrTime) {
    // The columns are description, point type, event type, number and creation time. Type 13 is
    // the cancelled operation, so of these seven rows only numbers 7 and 9 remain.
    wmi->points = {{L"Created by Vusk Orbix", 0, 100, 7, L"20200102030405.000000+000"},
                   {L"cancelled", 13, 100, 8, L"20200102030405.000000+000"},
                   {L"long description beyond", 12, 101, 9, L"20200102030405.000000+000"},
                   {L"unreadable time", 0, 100, 10, L"garbage"},
                   {L"no time", 0, 100, 11, L""},
                   {L"no number", 0, 100, 0, L"20200102030405.000000+000"},
                   {L"", 0, 0, 0, L""}};
    std::vector<TRestorePointInfo> list;
    ASSERT_TRUE(ListRestorePoints(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].Description, L"Created by Vusk Orbix");
    EXPECT_EQ(list[0].SequenceNumber, 7);
    EXPECT_EQ(list[0].EventType, 100);
    EXPECT_EQ(list[1].Description, L"long description beyond");
    EXPECT_EQ(list[1].RestorePointType, 12);
    SYSTEMTIME utc{2020, 1, 0, 2, 3, 4, 5, 0};
    FILETIME ft;
    SystemTimeToFileTime(&utc, &ft);
    // The values count days, so 1e-6 allows a difference of less than a tenth of a second.
    EXPECT_NEAR(list[0].CreationTime, classlib::UtcFileTimeToLocalDateTime(ft), 1e-6);
    // The conversion never reports a bad date but falls back to now, so the listing has to sort
    // out unreadable times itself. The tolerance of 0.01 day is about 14 minutes.
    EXPECT_NEAR(WmiDateToDateTime(L"garbage"), classlib::Now(), 0.01);   // a date alone: the current time

    wmi->points = {{L"short", 0, 100, 1, L"20200102030405.000000+060"}};
    list.clear();
    ASSERT_TRUE(ListRestorePoints(list));
    EXPECT_EQ(list[0].Description, L"short          ");   // padded to 15
    // The offset is in minutes: 03:04:05 less 60 minutes gives 02:04:05 UTC.
    SYSTEMTIME utc2{2020, 1, 0, 2, 2, 4, 5, 0};           // +060: one hour ahead of UTC
    SystemTimeToFileTime(&utc2, &ft);
    EXPECT_NEAR(list[0].CreationTime, classlib::UtcFileTimeToLocalDateTime(ft), 1e-6);

    wmi->listOk = false;
    list.clear();
    EXPECT_FALSE(ListRestorePoints(list));
    EXPECT_EQ(list.size(), 1u);   // what was read before the error stays
}

TEST_F(SysRestore, RestorePointExistsMatchesCaseSensitively) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // The lookup also depends on the restore client being present, so without the library the
    // positive check below could not hold.
    if (GetFileAttributesW((std::wstring(system) + L"\\srclient.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no restore client in the system folder";
    wmi->points = {{L"Created by Vusk Orbix", 0, 100, 7, L"20200102030405.000000+000"}};
    // A part of the description is enough: the name is found behind "Created by ".
    EXPECT_TRUE(RestorePointExists(L"Vusk Orbix"));
    EXPECT_FALSE(RestorePointExists(L"vusk orbix"));
    // Replaces the fixture's 6.1 until the test ends. The point is still in the WMI list, so the
    // false below comes from the version alone.
    classlib::ScopedOsFacts win2000(5, 0, false);
    EXPECT_FALSE(RestorePointExists(L"Vusk Orbix"));
}

TEST_F(SysRestore, RestoreAndEnableThroughWmi) {
    EXPECT_TRUE(RestoreSystem(17));
    EXPECT_EQ(wmi->restored, (std::vector<std::uint32_t>{17}));
    // The WMI call itself succeeds here; a return value other than 0 still makes the restore a
    // failure.
    wmi->restoreReturn = 1;
    EXPECT_FALSE(RestoreSystem(17));
    wmi->restoreReturn = 0;
    wmi->wmiOk = false;
    EXPECT_FALSE(RestoreSystem(17));
    EXPECT_FALSE(SetSystemRestoreEnabled(L"", true));
    wmi->wmiOk = true;

    // Enabled at once: no waiting.
    EXPECT_TRUE(SetSystemRestoreEnabled(L"C:\\", true));
    EXPECT_EQ(wmi->sleeps, 0);
    // The service never reports itself on: the wait ends after 100 pauses of 100 ms.
    client->answers = {{false, 1058}};
    // The result stays true although the service never came on: it tells that the WMI call was
    // accepted, not that the wait succeeded.
    EXPECT_TRUE(SetSystemRestoreEnabled(L"", true));
    EXPECT_EQ(wmi->sleeps, 100);
    EXPECT_EQ(wmi->slept, 10000u);
    EXPECT_EQ(wmi->enableCalls.back(), std::make_pair(std::wstring(), true));
}

TEST_F(SysRestore, AllowFrequentPointsWritesBothValues) {
    testsupport::TestRegKey key(HKEY_CURRENT_USER);
    key.SetString(L"sr", L"ScopeSnapshots", L"text");   // another type is replaced
    AllowFrequentRestorePoints(HKEY_CURRENT_USER, key.Sub(L"sr"));
    for (const wchar_t* name : {L"SystemRestorePointCreationFrequency", L"ScopeSnapshots"}) {
        // The value starts at 7 so that the 0 expected below must have been read from the
        // registry. RRF_RT_ANY lets any type through, which leaves the check for REG_DWORD to the
        // test.
        DWORD type = 0, value = 7, size = sizeof value;
        ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.Sub(L"sr").c_str(), name, RRF_RT_ANY, &type, &value, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(value, 0u);
    }
}

TEST_F(SysRestore, WorkerClosesThePopupWithTheCloseCodeAndTheResult) {
    // Mode 0 creates a point and mode 1 restores one. A failed creation reports its status, here
    // 112, while a failed restore reports -1 whatever WMI returned, here 3.
    struct Case { std::int32_t mode; std::vector<std::pair<bool, DWORD>> answers; std::int32_t restoreReturn; std::int32_t expected; };
    const Case cases[] = {
        {0, {{true, 0}}, 0, 0},
        {0, {{true, 0}, {false, 112}, {false, 112}}, 0, 112},   // query fine, creation fails with 112
        {1, {{true, 0}}, 0, 0},
        {1, {{true, 0}}, 3, -1},
    };
    for (const auto& c : cases) {
        client->answers = c.answers;
        // Starts the answers over for each row. Otherwise the query of the second row would
        // already get a later answer.
        client->calls.clear();
        wmi->restoreReturn = c.restoreReturn;
        PopupStandIn popup;
        // The worker deletes itself, so the pointer must not be used once it has been started.
        auto* worker = new TSystemRestoreWorker(c.mode, 5, popup.hwnd);   // frees itself
        worker->Start();
        ASSERT_TRUE(popup.WaitForClose());
        // The result travels as a WPARAM. Going back through the signed INT_PTR turns the all-ones
        // value into -1 again.
        EXPECT_EQ(static_cast<std::int32_t>(static_cast<INT_PTR>(popup.errorCode)), c.expected) << c.mode;
        EXPECT_EQ(static_cast<std::uint32_t>(popup.closeCode), msg::POPUP_CLOSE_CODE);
    }
    // Just the two rows of mode 1 reach the restore, both with number 5, and the failing one is
    // recorded too.
    EXPECT_EQ(wmi->restored, (std::vector<std::uint32_t>{5, 5}));
}

TEST_F(SysRestore, DisabledServiceIsSwitchedOnBeforeTheWorkerCreates) {
    // The first answer, 1058, reports the service as disabled, which makes the job switch it on.
    // The later answers succeed, so the creation goes through.
    client->answers = {{false, 1058}, {true, 0}, {true, 0}, {true, 0}};
    std::int64_t sequence = 0;
    EXPECT_EQ(RunRestoreJob(0, sequence, nullptr), 0);
    ASSERT_EQ(wmi->enableCalls.size(), 1u);
    EXPECT_TRUE(wmi->enableCalls[0].second);
    EXPECT_EQ(sequence, 42);
}

TEST(SysRestoreRealClient, WinesClientFailsAndIsReportedAsFailure) {
    // Only SRSetRestorePointW is ever called here; the remove entry point is never touched.
    SetRestoreBackend(MakeSystemRestoreClient(), std::make_shared<FakeWmi>());
    classlib::ScopedOsFacts win7(6, 1, false);
    if (!LoadRestoreClient()) {
        // No fixture cleans up here, so the backend must be removed before the skip leaves the
        // test.
        SetRestoreBackend(nullptr, nullptr);
        GTEST_SKIP() << "no restore client in the system folder";
    }
    std::int64_t sequence = 0;
    const DWORD status = CreateRestorePoint(sequence, L"test point");
    EXPECT_NE(status, 0u) << "the client reported a created point";
    EXPECT_FALSE(RestoreStatusText(status).empty());
    SetRestoreBackend(nullptr, nullptr);
}

// A system function that the platform only names (its stub raises the "unimplemented function"
// exception, which ends a program) ends only the thread that called it; the caller hears that it
// was not carried out and goes on, and later calls run as before.
TEST(PlatformFunction, AStubThatRaisesEndsOnlyItsOwnThread) {
    int calls = 0;
    EXPECT_FALSE(CallPlatformFunction([&] {
        ++calls;
        RaiseException(0x80000100, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        ++calls;   // never reached
    }));
    EXPECT_EQ(calls, 1);
    // Starts as the test's own thread id, so the check below also fails if the function was never
    // run.
    DWORD thread = GetCurrentThreadId();
    EXPECT_TRUE(CallPlatformFunction([&] { thread = GetCurrentThreadId(); }));
    EXPECT_NE(thread, GetCurrentThreadId()) << "the call runs on a thread of its own";
}

// Wine's restore client exports SRRemoveRestorePoint as such a stub: removing a point answers "not
// implemented" and the program goes on (it ended the program). Proven first: the client is Wine's.
TEST(SysRestoreRealClient, RemovingThroughWinesStubAnswersNotImplemented) {
    const std::wstring path = GetSystemFolder() + L"\\SRCLIENT.DLL";
    // Loading as a data file maps the library without running any of its code.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) GTEST_SKIP() << "no restore client in the system folder";
    // The low bits of a handle loaded this way are flags, not part of the address, so they are
    // masked off to reach the start of the image. Wine's mark is read at 0x40, right behind the
    // 64-byte DOS header.
    const auto* image = reinterpret_cast<const char*>(reinterpret_cast<ULONG_PTR>(module) & ~static_cast<ULONG_PTR>(3));
    const bool wines = std::string(image + 0x40, 16) == "Wine builtin DLL";
    // The mark has already been copied into a string and compared, since the image pointer is dead
    // after this.
    FreeLibrary(module);
    if (!wines) GTEST_SKIP() << "not the platform's stub: a real client would remove a point";
    SetRestoreBackend(MakeSystemRestoreClient(), std::make_shared<FakeWmi>());
    ASSERT_TRUE(LoadRestoreClient());
    EXPECT_EQ(RemoveRestorePoint(1), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    EXPECT_EQ(RemoveRestorePoint(1), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED)) << "and again";
    SetRestoreBackend(nullptr, nullptr);
}

// The restore client needs COM on the thread that calls it and the process's COM security set up
// first; the worker does both before its first call and releases COM after its last.
TEST_F(SysRestore, WorkerSetsUpComBeforeTheClientAndReleasesItAfter) {
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first point" : "second point");
        order.calls.clear();
        order.threads.clear();
        PopupStandIn popup;
        auto* worker = new TSystemRestoreWorker(0, 0, popup.hwnd);   // frees itself
        worker->Start();
        ASSERT_TRUE(popup.WaitForClose());
        // The three client calls are the query whether restore is on, then the begin and the end
        // of the point. CoUninitialize must already be in the log when the popup closes, so the
        // worker has to release COM before it sends the close.
        std::vector<std::wstring> expected = {L"CoInitializeEx(MTA)", L"CoInitializeSecurity", L"SRSetRestorePointW",
                                              L"SRSetRestorePointW", L"SRSetRestorePointW", L"CoUninitialize"};
        if (run == 1) expected.erase(expected.begin() + 1);   // the process's security is set once
        EXPECT_EQ(order.calls, expected);
        ASSERT_FALSE(order.threads.empty());
        for (DWORD t : order.threads) EXPECT_EQ(t, order.threads.front()) << "all on the worker's thread";
        EXPECT_NE(order.threads.front(), GetCurrentThreadId());
    }
}

// A program sets up COM and the process's COM security at its start; the worker then only needs
// COM for its own thread.
TEST_F(SysRestore, ProgramStartSetsUpComSecurityOnce) {
    {
        auto com = ComSetup::StartProgramCom();
        EXPECT_TRUE(com->Usable());
        EXPECT_EQ(order.calls, (std::vector<std::wstring>{L"CoInitializeEx(STA)", L"CoInitializeSecurity"}));
        order.calls.clear();
        std::int64_t sequence = 0;
        // Called directly, without a worker thread. The job still brackets its client calls with
        // its own COM setup and release, but does not set the security again.
        EXPECT_EQ(RunRestoreJob(0, sequence, nullptr), 0);
        EXPECT_EQ(order.calls, (std::vector<std::wstring>{L"CoInitializeEx(MTA)", L"SRSetRestorePointW",
                                                          L"SRSetRestorePointW", L"SRSetRestorePointW",
                                                          L"CoUninitialize"}));
        // Emptied before the block ends, so that the last check sees only the release made when
        // com is destroyed.
        order.calls.clear();
    }
    EXPECT_EQ(order.calls, (std::vector<std::wstring>{L"CoUninitialize"}));
}
