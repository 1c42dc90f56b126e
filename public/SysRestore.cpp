/*
 * Creates, lists, applies and removes Windows restore points and turns System Restore on and off.
 * Two backends share the work: the client library SRCLIENT.DLL begins, ends, removes and probes,
 * while the WMI class SystemRestore lists, restores and enables. Both are held in one
 * mutex-guarded State, made on first use and replaceable through SetRestoreBackend. The client has
 * to be loaded before it is used; the creating and probing functions load it themselves, removal
 * does not. A worker runs RunRestoreJob, which creates or restores depending on its mode and
 * reports the outcome to a window by a posted message.
 */
#include "public/SysRestore.h"

#include <objbase.h>
#include <oleauto.h>
#include <wbemidl.h>

#include <cstdio>
#include <mutex>

#include "classlib/OsFacts.h"
#include "public/ComSetup.h"
#include "public/Messages.h"
#include "public/PublicFuns.h"
#include "public/WowRegistry.h"

namespace USysRestoreFuns {

namespace {

// The begin and end events bracket one restore point, and the end carries the sequence number the
// begin returned. The nested end is used here only as a probe, in QueryRestoreEnabled and
// ReachRestore.
constexpr DWORD kBeginSystemChange = 100;
constexpr DWORD kEndSystemChange = 101;
constexpr DWORD kEndNestedSystemChange = 103;
constexpr DWORD kApplicationInstall = 0;
// These two statuses steer the code: 1058 is the one failure that QueryRestoreEnabled takes as
// switched off, and 1359 stands in whenever a call fails without naming a status.
constexpr DWORD kStatusDisabled = 1058;
constexpr DWORD kStatusInternalError = 1359;

// --- The client library --------------------------------------------------------------------------

class TSystemRestoreClient : public IRestoreClient {
public:
    // The function pointers point into the module, so they live exactly as long as this object.
    // Client() hands out shared pointers, which keeps the library loaded while a caller still
    // holds one.
    ~TSystemRestoreClient() override {
        if (module_) FreeLibrary(module_);
    }
    // Safe to repeat: once both functions are found it returns at once. After a failure the module
    // handle is kept if there is one, so the next call only looks up the exports again.
    bool Load() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (set_ && remove_) return true;
        try {
            if (!module_) {
                const std::wstring path = GetSystemFolder() + L"\\SRCLIENT.DLL";
                module_ = PublicFuns::LoadLibraryAt(path);
            }
            if (!module_) return false;
            set_ = reinterpret_cast<SetFn>(reinterpret_cast<void*>(GetProcAddress(module_, "SRSetRestorePointW")));
            remove_ = reinterpret_cast<RemoveFn>(reinterpret_cast<void*>(GetProcAddress(module_, "SRRemoveRestorePoint")));
            // Both exports are needed; a library with only one of them counts as not loaded.
            return set_ && remove_;
        } catch (...) {
            return false;
        }
    }
    bool Loaded() const override { return set_ && remove_; }
    BOOL SetRestorePoint(RESTOREPOINTINFOW& spec, STATEMGRSTATUS& status) override {
        // Status is not touched here, so the caller must zero it beforehand. FailureStatus then
        // turns the remaining 0 into an internal error.
        if (!set_) return FALSE;
        return set_(&spec, &status);
    }
    DWORD RemoveRestorePoint(DWORD sequenceNumber) override {
        if (!remove_) return ERROR_PROC_NOT_FOUND;
        DWORD result = ERROR_CALL_NOT_IMPLEMENTED;
        // The call goes through CallPlatformFunction because the platform may export this function
        // as a mere stub that raises an exception. In that case the caller gets
        // ERROR_CALL_NOT_IMPLEMENTED instead of a crash.
        const RemoveFn remove = remove_;
        if (!CallPlatformFunction([&] { result = remove(sequenceNumber); })) return ERROR_CALL_NOT_IMPLEMENTED;
        return result;
    }
private:
    using SetFn = BOOL(WINAPI*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);
    using RemoveFn = DWORD(WINAPI*)(DWORD);
    std::mutex lock_;
    HMODULE module_ = nullptr;
    SetFn set_ = nullptr;
    RemoveFn remove_ = nullptr;
};

// --- WMI -----------------------------------------------------------------------------------------

// COM for the calling thread, released at the end when this object started it.
class TComScope {
public:
    // On a thread that already runs COM in the multithreaded model, as under RunRestoreJob, this
    // fails with RPC_E_CHANGED_MODE. COM stays usable there, and the destructor then must not
    // uninitialize. S_FALSE (already started in the same model) counts as success and does need
    // its matching CoUninitialize.
    TComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
private:
    HRESULT hr_;
};

// Holds one COM reference and releases it at the end of the scope. Pass it by reference, as
// ConnectDefault does: a copy would release the same pointer twice.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    // Meant for out-parameters of a still empty pointer; a reference already held would be
    // overwritten without being released.
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// Owns a BSTR for the WMI calls that require one, such as ConnectServer, ExecQuery and ExecMethod;
// a plain wide string lacks the length prefix they may read.
class TBstr {
public:
    explicit TBstr(const wchar_t* s) : b_(SysAllocString(s)) {}
    ~TBstr() { SysFreeString(b_); }
    operator BSTR() const { return b_; }
private:
    BSTR b_;
};

// The calling thread must have COM running, and its scope object must outlive the services
// pointer. That is why callers declare TComScope first: locals are destroyed in reverse order, so
// the interfaces are released before COM ends.
bool ConnectDefault(ComPtr<IWbemServices>& services) {
    ComPtr<IWbemLocator> locator;
    if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator))))
        return false;
    TBstr ns(L"ROOT\\DEFAULT");
    if (FAILED(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) return false;
    // Impersonation level lets the WMI service act with the caller's identity on the calls made
    // through this proxy.
    CoSetProxyBlanket(services.p, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                      RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
    return true;
}

// WMI hands over integers in differing variant types, 64-bit ones as text, so the value is
// converted rather than read directly: a VT_I4 of 12 and a BSTR "12" both give 12. A null or
// unconvertible value gives 0, which ListRestorePoints rejects as a sequence number.
std::int64_t VariantToInt64(const VARIANT& v) {
    VARIANT copy;
    VariantInit(&copy);
    std::int64_t result = 0;
    if (SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(&v), 0, VT_I8))) result = copy.llVal;
    VariantClear(&copy);
    return result;
}

std::wstring VariantToText(const VARIANT& v) {
    if (v.vt == VT_BSTR && v.bstrVal) return std::wstring(v.bstrVal, SysStringLen(v.bstrVal));
    return L"";
}

// Initializes the variant even when the read fails, so the caller can run VariantClear on it
// either way.
bool GetProperty(IWbemClassObject* object, const wchar_t* name, VARIANT& value) {
    VariantInit(&value);
    return SUCCEEDED(object->Get(name, 0, &value, nullptr, nullptr));
}

// Runs a static method of SystemRestore with one in-parameter; answers the method's ReturnValue.
bool CallMethod(const wchar_t* method, const wchar_t* parameter, VARIANT& argument, std::int32_t& returnValue) {
    // Declared before all interface pointers so that it is destroyed after them.
    TComScope com;
    ComPtr<IWbemServices> services;
    if (!ConnectDefault(services)) return false;
    TBstr className(L"SystemRestore");
    TBstr methodName(method);
    ComPtr<IWbemClassObject> classObject;
    if (FAILED(services->GetObject(className, 0, nullptr, &classObject, nullptr))) return false;
    ComPtr<IWbemClassObject> inDefinition;
    // A method without in-parameters yields a null definition, which cannot carry the argument, so
    // it counts as a failure.
    if (FAILED(classObject->GetMethod(method, 0, &inDefinition, nullptr)) || !inDefinition.p) return false;
    ComPtr<IWbemClassObject> inParams;
    if (FAILED(inDefinition->SpawnInstance(0, &inParams))) return false;
    // The argument stays the caller's: Enable clears its string after this function returns.
    if (FAILED(inParams->Put(parameter, 0, &argument, 0))) return false;
    ComPtr<IWbemClassObject> outParams;
    if (FAILED(services->ExecMethod(className, methodName, 0, nullptr, inParams.p, &outParams, nullptr)) || !outParams.p)
        return false;
    VARIANT ret;
    if (!GetProperty(outParams.p, L"ReturnValue", ret)) return false;
    // Written only when the method ran and gave a result; on each earlier return the caller's
    // value stands. Callers therefore start from -1, so that a call that never ran cannot look
    // like success (0).
    returnValue = static_cast<std::int32_t>(VariantToInt64(ret));
    VariantClear(&ret);
    return true;
}

class TSystemRestoreWmi : public IRestoreWmi {
public:
    // Rows are appended as they arrive. On a failure midway the answer is false, but the rows read
    // so far stay in points, and ListRestorePoints still uses them.
    bool ListPoints(std::vector<TWmiRestorePoint>& points) override {
        TComScope com;
        try {
            ComPtr<IWbemServices> services;
            if (!ConnectDefault(services)) return false;
            TBstr language(L"WQL");
            TBstr query(L"SELECT * FROM SystemRestore");
            ComPtr<IEnumWbemClassObject> rows;
            if (FAILED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                           nullptr, &rows)))
                return false;
            for (;;) {
                // Declared inside the loop so that each row is released before the next one is
                // fetched into an empty pointer.
                ComPtr<IWbemClassObject> row;
                ULONG got = 0;
                const HRESULT hr = rows->Next(static_cast<LONG>(WBEM_INFINITE), 1, &row, &got);
                if (FAILED(hr)) return false;
                // The end of the rows is a success code with nothing fetched, so it has to be told
                // by the count and not by FAILED.
                if (got == 0) break;
                TWmiRestorePoint point;
                VARIANT v;
                if (GetProperty(row.p, L"Description", v)) point.Description = VariantToText(v);
                VariantClear(&v);
                if (GetProperty(row.p, L"RestorePointType", v)) point.RestorePointType = static_cast<std::int32_t>(VariantToInt64(v));
                VariantClear(&v);
                if (GetProperty(row.p, L"EventType", v)) point.EventType = static_cast<std::int32_t>(VariantToInt64(v));
                VariantClear(&v);
                if (GetProperty(row.p, L"SequenceNumber", v)) point.SequenceNumber = VariantToInt64(v);
                VariantClear(&v);
                if (GetProperty(row.p, L"CreationTime", v)) point.CreationTime = VariantToText(v);
                VariantClear(&v);
                points.push_back(std::move(point));
            }
            return true;
        } catch (...) {
            return false;
        }
    }
    bool Restore(std::uint32_t sequenceNumber, std::int32_t& returnValue) override {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        // WMI passes a 32-bit unsigned number as VT_I4, so the bits are kept and only the sign
        // reading changes: 4294967295 travels as -1.
        arg.lVal = static_cast<LONG>(sequenceNumber);
        return CallMethod(L"Restore", L"SequenceNumber", arg, returnValue);
    }
    bool Enable(const std::wstring& drive, bool enable, std::int32_t& returnValue) override {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = SysAllocString(drive.c_str());
        const bool ok = CallMethod(enable ? L"Enable" : L"Disable", L"Drive", arg, returnValue);
        // Frees the drive string allocated above, whether or not the call succeeded.
        VariantClear(&arg);
        return ok;
    }
    void Sleep(DWORD ms) override { ::Sleep(ms); }
};

// --- Unit state ----------------------------------------------------------------------------------

struct State {
    // Guards the three fields below. It is not recursive, so no code holding it may call Client()
    // or Wmi().
    std::mutex lock;
    std::shared_ptr<IRestoreClient> client;
    std::shared_ptr<IRestoreWmi> wmi;
    int loadedAtStart = -1;   // -1 not decided yet
};

State& S() {
    static State state;
    return state;
}

// Returns a shared pointer rather than a reference, so a caller can go on using its client after
// SetRestoreBackend has put another in place.
std::shared_ptr<IRestoreClient> Client() {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!S().client) S().client = MakeSystemRestoreClient();
    return S().client;
}

std::shared_ptr<IRestoreWmi> Wmi() {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!S().wmi) S().wmi = MakeSystemRestoreWmi();
    return S().wmi;
}

// The status of a failed client call; a failure that names no status is an internal error.
DWORD FailureStatus(const STATEMGRSTATUS& status) {
    return status.nStatus != ERROR_SUCCESS ? status.nStatus : kStatusInternalError;
}

// Zeroing the structure first also terminates the description: at most 128 characters are copied
// into a larger array. A text of 200 characters is cut to its first 128.
RESTOREPOINTINFOW MakeSpec(DWORD eventType, std::int64_t sequenceNumber, const std::wstring& description) {
    RESTOREPOINTINFOW spec;
    ZeroMemory(&spec, sizeof spec);
    spec.dwEventType = eventType;
    spec.dwRestorePtType = kApplicationInstall;
    spec.llSequenceNumber = sequenceNumber;
    const size_t n = description.size() < 128 ? description.size() : 128;
    for (size_t i = 0; i < n; ++i) spec.szDescription[i] = description[i];
    return spec;
}

// Creates the key when it is missing. Failures are passed over, so a registry that refuses the
// write does not stop the creation of a restore point.
void WriteDword(HKEY root, const std::wstring& key, const wchar_t* name, DWORD value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, WowRegAccess(false), nullptr, &h, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
}

}  // namespace

std::shared_ptr<IRestoreClient> MakeSystemRestoreClient() { return std::make_shared<TSystemRestoreClient>(); }
std::shared_ptr<IRestoreWmi> MakeSystemRestoreWmi() { return std::make_shared<TSystemRestoreWmi>(); }

// A null argument brings the system's own backend back, since Client() and Wmi() build one when
// the pointer is empty. The remembered load result is dropped too, because it belonged to the
// previous client.
void SetRestoreBackend(std::shared_ptr<IRestoreClient> client, std::shared_ptr<IRestoreWmi> wmi) {
    std::lock_guard<std::mutex> hold(S().lock);
    S().client = std::move(client);
    S().wmi = std::move(wmi);
    S().loadedAtStart = -1;
}

bool IsWow64() { return WowRegistry::IsWow64(); }
REGSAM WowRegAccess(bool readOnly) { return WowRegistry::WowRegAccess(readOnly); }

std::wstring GetSystemFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    // When the buffer is too small the function returns the size it needs, which is above
    // MAX_PATH, so that case and a failure both give an empty text.
    if (n == 0 || n > MAX_PATH) return L"";
    return std::wstring(buffer, n);
}

bool IsRestoreAvailable() {
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    // Accepts 4.90, 5.1 and higher 5.x, and each 6.x: a reported 5.0 fails on its minor number,
    // 6.2 passes.
    const bool versionFits = (v.Major == 4 && v.Minor == 90) || (v.Major == 5 && v.Minor >= 1) || v.Major == 6;
    if (!versionFits) return false;
    const std::wstring system = GetSystemFolder();
    if (!PublicFuns::FileExistsEx(system + L"\\SRCLIENT.DLL")) return false;
    // Only the 5.x systems are also required to have this WMI library.
    if (v.Major == 5 && !PublicFuns::FileExistsEx(system + L"\\wbem\\framedyn.dll")) return false;
    return true;
}

bool LoadRestoreClient() {
    try {
        return Client()->Load();
    } catch (...) {
        return false;
    }
}

// Decides once and remembers the answer, a failure included, until SetRestoreBackend resets it.
// LoadRestoreClient, by contrast, tries again on each call.
bool RestoreClientLoaded() {
    {
        std::lock_guard<std::mutex> hold(S().lock);
        if (S().loadedAtStart >= 0) return S().loadedAtStart == 1;
    }
    // Runs without the lock because LoadRestoreClient reaches Client(), which takes the same mutex
    // and would deadlock. Two threads may both get here; each then stores its own result.
    const bool loaded = IsRestoreAvailable() && LoadRestoreClient();
    std::lock_guard<std::mutex> hold(S().lock);
    S().loadedAtStart = loaded ? 1 : 0;
    return loaded;
}

// True means "not known to be disabled": failures other than 1058 still answer true, with their
// text in statusText. A client that cannot be loaded answers false. On plain success statusText is
// left as it was.
bool QueryRestoreEnabled(std::wstring& statusText) {
    auto client = Client();
    if (!client->Loaded() && !client->Load()) {
        statusText = RestoreStatusText(kStatusInternalError);
        return false;
    }
    // Ends a nested change that was never begun, with no valid number (-1), so the service answers
    // without a point being started.
    RESTOREPOINTINFOW spec = MakeSpec(kEndNestedSystemChange, -1, L"query");
    STATEMGRSTATUS status;
    ZeroMemory(&status, sizeof status);
    if (client->SetRestorePoint(spec, status)) return true;
    const DWORD code = FailureStatus(status);
    statusText = RestoreStatusText(code);
    return code != kStatusDisabled;
}

// Asks whether the service responds at all, not whether it is switched on: a refusal that names a
// status, even 1058, still counts as Works. NoAnswer is left for a failed call whose status
// remained 0.
TRestoreReach ReachRestore() {
    if (!IsRestoreAvailable()) return TRestoreReach::NotAvailable;
    auto client = Client();
    if (!client->Loaded() && !client->Load()) return TRestoreReach::NoClient;
    RESTOREPOINTINFOW spec = MakeSpec(kEndNestedSystemChange, -1, L"query");
    STATEMGRSTATUS status;
    ZeroMemory(&status, sizeof status);
    if (client->SetRestorePoint(spec, status)) return TRestoreReach::Works;
    return status.nStatus == ERROR_SUCCESS ? TRestoreReach::NoAnswer : TRestoreReach::Works;
}

// Returns 0 or a status code for RestoreStatusText. The caller's sequenceNumber is overwritten as
// soon as the begin call returns, even when that call failed.
DWORD CreateRestorePoint(std::int64_t& sequenceNumber, const std::wstring& description) {
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    // Must come before the begin call, since Windows 8 (6.2) otherwise skips a new point when a
    // recent one exists.
    if (v.Major == 6 && v.Minor == 2) AllowFrequentRestorePoints();
    auto client = Client();
    if (!client->Loaded() && !client->Load()) return kStatusInternalError;
    RESTOREPOINTINFOW begin = MakeSpec(kBeginSystemChange, 0, description);
    STATEMGRSTATUS status;
    ZeroMemory(&status, sizeof status);
    const BOOL begun = client->SetRestorePoint(begin, status);
    sequenceNumber = status.llSequenceNumber;
    if (!begun) return FailureStatus(status);
    // A point that was begun is ended, or System Restore keeps waiting for the change to finish.
    RESTOREPOINTINFOW end = MakeSpec(kEndSystemChange, status.llSequenceNumber, description);
    STATEMGRSTATUS endStatus;
    ZeroMemory(&endStatus, sizeof endStatus);
    // A failed end is reported as the result although the point was begun; sequenceNumber already
    // holds its number.
    if (!client->SetRestorePoint(end, endStatus)) return FailureStatus(endStatus);
    return ERROR_SUCCESS;
}

std::wstring RestoreStatusText(DWORD code) {
    switch (code) {
    case 0: return L"Call Successful.";
    case 10: return L"The function was called in safe mode.";
    case 13: return L"The sequence number is invalid.";
    case 80: return L"Pending file rename operations exist.";
    case 112: return L"System Restore is in Standby Mode because disk space is low.";
    case 1058: return L"System Restore is disabled.";
    case 1359: return L"An internal error occurred.";
    case 1460: return L"The call timed out.";
    // A code without a text of its own is shown as its number, so 5 gives "5".
    default: return std::to_wstring(code);
    }
}

// Falls back to the present time for an unreadable date. Code that must tell the two apart uses
// TryWmiDateToDateTime, as ListRestorePoints does.
classlib::TDateTime WmiDateToDateTime(const std::wstring& cimDate) {
    classlib::TDateTime local = 0;
    return TryWmiDateToDateTime(cimDate, local) ? local : classlib::Now();
}

// Result is written only on success. A date with wildcards or missing digits stops the scan before
// its nine fields are filled and so gives false.
bool TryWmiDateToDateTime(const std::wstring& cimDate, classlib::TDateTime& result) {
    // yyyymmddHHMMSS.mmmmmm+UUU (UUU: minutes from UTC)
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
    wchar_t sign = L'+';
    int offset = 0;
    // The full form has 14 digits, a point, 6 digits, a sign and 3 digits: 25 characters.
    if (cimDate.size() >= 25 &&
        swscanf(cimDate.c_str(), L"%4u%2u%2u%2u%2u%2u.%6u%lc%3d", &y, &mo, &d, &h, &mi, &s, &us, &sign, &offset) == 9 &&
        (sign == L'+' || sign == L'-')) {
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(y);
        st.wMonth = static_cast<WORD>(mo);
        st.wDay = static_cast<WORD>(d);
        st.wHour = static_cast<WORD>(h);
        st.wMinute = static_cast<WORD>(mi);
        st.wSecond = static_cast<WORD>(s);
        st.wMilliseconds = static_cast<WORD>(us / 1000);
        FILETIME ft;
        // Also serves as the range check: a month of 13 or a 30 February is refused here.
        if (SystemTimeToFileTime(&st, &ft)) {
            ULARGE_INTEGER t;
            t.LowPart = ft.dwLowDateTime;
            t.HighPart = ft.dwHighDateTime;
            // The offset is turned into units of 100 nanoseconds. For 20240315143000.000000+060 it
            // is 60 * 60 * 10000000 = 36000000000, one hour; the plus sign means local time is
            // ahead, so it is subtracted and 14:30 becomes 13:30 UTC.
            const long long shift = static_cast<long long>(offset) * 60LL * 10000000LL;
            t.QuadPart = sign == L'+' ? t.QuadPart - static_cast<unsigned long long>(shift)
                                      : t.QuadPart + static_cast<unsigned long long>(shift);
            ft.dwLowDateTime = t.LowPart;
            ft.dwHighDateTime = t.HighPart;
            const classlib::TDateTime local = classlib::UtcFileTimeToLocalDateTime(ft);
            if (local != 0) {
                result = local;
                return true;
            }
        }
    }
    return false;
}

// Appends to list without clearing it. False means the query did not complete, yet the points read
// before the failure are still added.
bool ListRestorePoints(std::vector<TRestorePointInfo>& list) {
    std::vector<TWmiRestorePoint> points;
    bool ok = false;
    try {
        ok = Wmi()->ListPoints(points);
    } catch (...) {
        ok = false;
    }
    for (const auto& p : points) {
        if (p.RestorePointType == 13) continue;   // a cancelled operation
        // A point is known by its number and its time; an entry without them is none (the system's
        // numbers start at 1). Shown with the present time, it looked like a point just made.
        classlib::TDateTime created = 0;
        if (p.SequenceNumber <= 0 || !TryWmiDateToDateTime(p.CreationTime, created)) continue;
        TRestorePointInfo info;
        info.Description = p.Description;
        // Pads short descriptions with spaces to 15 characters: "abc" gets 12 of them. Comparisons
        // with the stored text have to allow for this.
        if (info.Description.size() < 15) info.Description.resize(15, L' ');
        info.RestorePointType = p.RestorePointType;
        info.EventType = p.EventType;
        info.SequenceNumber = p.SequenceNumber;
        info.CreationTime = created;
        list.push_back(std::move(info));
    }
    return ok;
}

// Looks for text anywhere in a description, matching case. A failed query is not told apart from a
// missing point, except that points read before the failure are still searched.
bool RestorePointExists(const std::wstring& text) {
    if (!IsRestoreAvailable()) return false;
    std::vector<TRestorePointInfo> list;
    ListRestorePoints(list);
    for (const auto& p : list)
        if (p.Description.find(text) != std::wstring::npos) return true;
    return false;
}

bool RestoreSystem(std::uint32_t sequenceNumber) {
    try {
        std::int32_t ret = -1;
        // Both must hold: the method was run, and it returned 0 itself.
        return Wmi()->Restore(sequenceNumber, ret) && ret == 0;
    } catch (...) {
        return false;
    }
}

bool SetSystemRestoreEnabled(const std::wstring& drive, bool enable) {
    try {
        auto wmi = Wmi();
        std::int32_t ret = -1;
        const bool ok = wmi->Enable(drive, enable, ret) && ret == 0;
        if (ok && enable) {
            // The service takes a moment to report itself on: at most about 10 seconds.
            std::wstring text;
            // Polls up to 100 times with 100 ms between, 10 seconds of sleep in total. Running out
            // of time does not change the result, which tells only whether the method succeeded.
            // The wait goes through the backend, so a replaced one can shorten it.
            for (int sleeps = 0; !QueryRestoreEnabled(text) && sleeps < 100; ++sleeps) wmi->Sleep(100);
        }
        return ok;
    } catch (...) {
        return false;
    }
}

namespace {

// The exception a platform's stub for an unimplemented function raises.
constexpr DWORD kUnimplementedStub = 0x80000100;
// Only an exit code for the ended thread; CallPlatformFunction does not read it and goes by the
// Returned flag.
constexpr DWORD kStubEndedThread = 0xE0DE0120;

// Holds a non-null value only on threads started by CallPlatformFunction, which is how StubGuard
// recognizes them.
DWORD g_guardSlot = TLS_OUT_OF_INDEXES;

// Ends a guarded thread that called a stub; every other exception goes its usual way.
LONG CALLBACK StubGuard(EXCEPTION_POINTERS* info) {
    if (info && info->ExceptionRecord && info->ExceptionRecord->ExceptionCode == kUnimplementedStub &&
        g_guardSlot != TLS_OUT_OF_INDEXES && TlsGetValue(g_guardSlot))
        ExitThread(kStubEndedThread);
    return EXCEPTION_CONTINUE_SEARCH;
}

struct TGuardedCall {
    const std::function<void()>* Call;
    bool Returned = false;
};

DWORD WINAPI GuardedThread(void* param) {
    auto* job = static_cast<TGuardedCall*>(param);
    // Has to be set before the call, or StubGuard would let the stub's exception pass on.
    TlsSetValue(g_guardSlot, job);
    (*job->Call)();
    job->Returned = true;
    return 0;
}

}  // namespace

// Runs the call on a thread of its own, so that a raising stub costs only that thread. True means
// the call came back; false means that no guard or thread could be had, or that the stub ended it.
bool CallPlatformFunction(const std::function<void()>& call) {
    static std::once_flag once;
    std::call_once(once, [] {
        g_guardSlot = TlsAlloc();
        // The slot is assigned before the handler is added, so the handler never runs against an
        // unset slot. Both last for the rest of the process.
        if (g_guardSlot != TLS_OUT_OF_INDEXES) AddVectoredExceptionHandler(1, StubGuard);
    });
    if (g_guardSlot == TLS_OUT_OF_INDEXES) return false;
    TGuardedCall job{&call};
    // The system's call ran on the caller's thread before; the caller waits for it just the same.
    HANDLE thread = CreateThread(nullptr, 0, GuardedThread, &job, 0, nullptr);
    if (!thread) return false;
    // The job and whatever the call captures by reference live on this stack, so the wait must not
    // have a time limit. Once it returns the thread is finished and Returned can be read without a
    // lock.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return job.Returned;
}

// Does not load the client itself: without an earlier successful load it answers
// ERROR_PROC_NOT_FOUND.
DWORD RemoveRestorePoint(DWORD sequenceNumber) {
    auto client = Client();
    if (!client->Loaded()) return ERROR_PROC_NOT_FOUND;
    return client->RemoveRestorePoint(sequenceNumber);
}

void AllowFrequentRestorePoints(HKEY root, const std::wstring& key) {
    WriteDword(root, key, L"SystemRestorePointCreationFrequency", 0);
    WriteDword(root, key, L"ScopeSnapshots", 0);
}

// Mode 0 creates a point and puts its number into sequenceNumber; each other value restores to the
// number given. The result is 0 on success, otherwise a status code from creating or -1.
std::int32_t RunRestoreJob(std::int32_t mode, std::int64_t& sequenceNumber, HWND ownerWnd) {
    std::int32_t result = -1;
    try {
        // The restore client needs COM on this thread and the process's COM security set (the
        // service calls back into this process); the program start sets the latter already.
        ComSetup::TThreadCom com(COINIT_MULTITHREADED);
        ComSetup::EnsureComSecurity();
        if (mode == 0) {
            std::wstring text;
            // A failure to switch System Restore on is not checked here; it shows in the status of
            // the creation that follows.
            if (!QueryRestoreEnabled(text)) SetSystemRestoreEnabled(L"", true);
            result = static_cast<std::int32_t>(CreateRestorePoint(sequenceNumber, kRestorePointDescription));
        } else {
            result = RestoreSystem(static_cast<std::uint32_t>(sequenceNumber & 0xFFFFFFFF)) ? 0 : -1;
        }
    } catch (...) {
        result = -1;
    }
    // Stands after the try block so that the window is told about failures as well. The result is
    // widened with its sign, so the receiver can cast wParam back and get -1.
    PostMessageW(ownerWnd, WM_CLOSE, static_cast<WPARAM>(static_cast<INT_PTR>(result)),
                 static_cast<LPARAM>(msg::POPUP_CLOSE_CODE));
    return result;
}

TSystemRestoreWorker::TSystemRestoreWorker(std::int32_t mode, std::int64_t sequenceNumber, HWND ownerWnd)
    : Mode(mode), SequenceNumber(sequenceNumber), OwnerWnd(ownerWnd) {
    FreeOnTerminate = true;
}

void TSystemRestoreWorker::Execute() {
    // The sequence number is passed by reference, so the number of a newly created point ends up
    // in this object's member.
    Result = RunRestoreJob(Mode, SequenceNumber, OwnerWnd);
}

}  // namespace USysRestoreFuns
