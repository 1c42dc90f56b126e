// System Restore: whether restore points can be used, whether the service is on, switching it on,
// creating, listing and finding points, and starting a restore. The restore client library and
// the WMI class SystemRestore are reached through IRestoreClient and IRestoreWmi, so tests run
// against a fake and never against the system.
#pragma once
#include <windows.h>
#include <srrestoreptapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateUtils.h"
#include "classlib/Thread.h"

namespace USysRestoreFuns {

struct TRestorePointInfo {
    std::wstring Description;        // padded with blanks to at least 15 characters
    std::int32_t RestorePointType = 0;
    std::int32_t EventType = 0;
    std::int64_t SequenceNumber = 0;
    classlib::TDateTime CreationTime = 0;   // local
};

// One point as the WMI class reports it (CreationTime in the CIM form yyyymmddHHMMSS.mmmmmm+UUU).
struct TWmiRestorePoint {
    std::wstring Description;
    std::int32_t RestorePointType = 0;
    std::int32_t EventType = 0;
    std::int64_t SequenceNumber = 0;
    std::wstring CreationTime;
};

// The client library (SRSetRestorePointW, SRRemoveRestorePoint).
class IRestoreClient {
public:
    virtual ~IRestoreClient() = default;
    // Binds both entry points; true when both are bound.
    virtual bool Load() = 0;
    virtual bool Loaded() const = 0;
    virtual BOOL SetRestorePoint(RESTOREPOINTINFOW& spec, STATEMGRSTATUS& status) = 0;
    virtual DWORD RemoveRestorePoint(DWORD sequenceNumber) = 0;
};

// The WMI class SystemRestore of root\default. Each call answers false when WMI failed.
class IRestoreWmi {
public:
    virtual ~IRestoreWmi() = default;
    // Appends the points; on a failure the points appended so far stay.
    virtual bool ListPoints(std::vector<TWmiRestorePoint>& points) = 0;
    virtual bool Restore(std::uint32_t sequenceNumber, std::int32_t& returnValue) = 0;
    virtual bool Enable(const std::wstring& drive, bool enable, std::int32_t& returnValue) = 0;
    // The pause between two tests of the service state.
    virtual void Sleep(DWORD ms) = 0;
};

// The real client: SRCLIENT.DLL loaded from the system folder by full path.
std::shared_ptr<IRestoreClient> MakeSystemRestoreClient();
// The real WMI access.
std::shared_ptr<IRestoreWmi> MakeSystemRestoreWmi();
// Replaces the client and the WMI access (nullptr restores the real one) and forgets whether the
// client was loaded. Tests only.
void SetRestoreBackend(std::shared_ptr<IRestoreClient> client, std::shared_ptr<IRestoreWmi> wmi);

// The description the worker gives its points.
inline constexpr const wchar_t* kRestorePointDescription = L"Created by Vusk Orbix";

// Windows 4.90, 5.1 and later 5.x, or 6.x as reported to the program, with SRCLIENT.DLL in the
// system folder (and on 5.x wbem\framedyn.dll).
bool IsRestoreAvailable();
bool LoadRestoreClient();
// Whether the client was loaded at start (decided on first use: available and loaded).
bool RestoreClientLoaded();
// Asks the client whether System Restore works. False only when it answers "disabled" (1058)
// or when the client cannot be loaded; statusText then holds the reason.
bool QueryRestoreEnabled(std::wstring& statusText);
// Whether restore points can be made here at all, asked before the user starts: Works when the
// client answers the query of QueryRestoreEnabled with a result (System Restore switched off counts:
// it can be switched on); NotAvailable and NoClient as IsRestoreAvailable and LoadRestoreClient tell;
// NoAnswer when the client refuses the query without naming any status (a platform whose client
// only names the calls: it refuses every point the same way).
enum class TRestoreReach { Works, NotAvailable, NoClient, NoAnswer };
TRestoreReach ReachRestore();
// Begins a point (application install) and ends it again. 0 on success, else the status code of
// the failed call (a failure that reports no code gives 1359).
DWORD CreateRestorePoint(std::int64_t& sequenceNumber, const std::wstring& description);
std::wstring RestoreStatusText(DWORD code);
// The points the system reports, each with its sequence number and creation time: an entry without
// either (a platform that only names the class answers one empty entry) is no restore point.
bool ListRestorePoints(std::vector<TRestorePointInfo>& list);
bool RestorePointExists(const std::wstring& text);
bool RestoreSystem(std::uint32_t sequenceNumber);
bool SetSystemRestoreEnabled(const std::wstring& drive, bool enable);
// The client's SRRemoveRestorePoint; ERROR_PROC_NOT_FOUND when the client is not loaded, and
// ERROR_CALL_NOT_IMPLEMENTED when the system only names the function (see CallPlatformFunction).
DWORD RemoveRestorePoint(DWORD sequenceNumber);

// Runs a call into a system library on a thread of its own and waits for it. A platform may export a
// function it does not implement, a stub that raises its "unimplemented function" exception when
// called and so ends the program; such a stub ends only that thread here. True when the call
// returned, false when the platform turned out not to implement what was called.
bool CallPlatformFunction(const std::function<void()>& call);

// On Windows 6.2: lets points be created without the 24-hour pause (values
// SystemRestorePointCreationFrequency and ScopeSnapshots = 0 under the key, created when missing).
void AllowFrequentRestorePoints(HKEY root = HKEY_LOCAL_MACHINE,
                                const std::wstring& key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore");

bool IsWow64();
REGSAM WowRegAccess(bool readOnly);
std::wstring GetSystemFolder();
// A CIM date-time text to a local date-time; the current time when it cannot be converted.
classlib::TDateTime WmiDateToDateTime(const std::wstring& cimDate);
// The same, false when the text is no CIM date-time.
bool TryWmiDateToDateTime(const std::wstring& cimDate, classlib::TDateTime& local);

// Creates a point (mode 0) or restores to SequenceNumber (any other mode), then closes the waiting
// popup OwnerWnd: WM_CLOSE with wParam = Result and lParam = msg::POPUP_CLOSE_CODE. Made not
// started and freeing itself when done; the caller calls Start().
class TSystemRestoreWorker : public classlib::TThread {
public:
    TSystemRestoreWorker(std::int32_t mode, std::int64_t sequenceNumber, HWND ownerWnd);
    ~TSystemRestoreWorker() override { Stop(); }
    std::int32_t Mode;
    std::int64_t SequenceNumber;
    HWND OwnerWnd;
    std::int32_t Result = 0;
protected:
    void Execute() override;
};

// The body of the worker, callable directly: sets up COM for the calling thread (and the process's
// COM security unless the program did), does the job, posts the close message, answers Result.
std::int32_t RunRestoreJob(std::int32_t mode, std::int64_t& sequenceNumber, HWND ownerWnd);

}  // namespace USysRestoreFuns
