/*
 * Reads, lists and changes Windows services through the service control manager, and reads the
 * version information of their program files. The single-service functions each open their own
 * handles, ask one thing and close them again, while TServiceQuery keeps one manager handle for
 * repeated questions. EnumServices takes names and states from one listing, then fills in
 * configuration, description and program path for several services at once. The version data goes
 * through a TFileInfoCache, which locks itself, so the askers can share it. Configured paths are
 * turned into plain file paths by CleanServiceBinaryPath and NormaliseServiceImagePath before a
 * file is looked up.
 */
#include "public/UServicesFun.h"

#include <winsvc.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "classlib/SysUtils.h"
#include "classlib/Thread.h"
#include "public/PublicFuns.h"

using classlib::LowerCase;
using classlib::Trim;

namespace UServicesFun {
namespace {

// Closes a manager or service handle when it goes.
struct ScHandle {
    SC_HANDLE h = nullptr;
    ScHandle() = default;
    explicit ScHandle(SC_HANDLE handle) : h(handle) {}
    ~ScHandle() { if (h) CloseServiceHandle(h); }
    // Not copyable, since two owners of one handle would close it twice.
    ScHandle(const ScHandle&) = delete;
    ScHandle& operator=(const ScHandle&) = delete;
    explicit operator bool() const { return h != nullptr; }
};

// Both handles go to the caller's objects and stay open as long as those live. The manager is
// asked for all access, so a caller without those rights gets false whatever right it wants on the
// service.
bool OpenForQuery(const std::wstring& name, DWORD right, ScHandle& manager, ScHandle& service) {
    manager.h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return false;
    service.h = OpenServiceW(manager.h, name.c_str(), right);
    return static_cast<bool>(service);
}

// A listing asks about its services through up to this many more askers than the caller's thread,
// one per so many services.
constexpr size_t kServicesPerAsker = 4, kMoreAskers = 3;

// Room for a configuration or description as most services have them: each is then read with one
// question to the service manager instead of one for its size and one for its text.
constexpr DWORD kConfigRoom = 8192;

// On success the buffer starts with a QUERY_SERVICE_CONFIGW whose string pointers lead into the
// same buffer, so it must outlive each use of them. A configuration of 9000 bytes fails the first
// call with 8192, then is read again with exactly 9000.
bool QueryConfig(SC_HANDLE service, std::vector<BYTE>& buffer) {
    if (buffer.size() < kConfigRoom) buffer.assign(kConfigRoom, 0);
    DWORD needed = 0;
    if (QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                            static_cast<DWORD>(buffer.size()), &needed))
        return true;
    // Only a buffer that was too small is worth a second try; on another error, or a size that
    // already fitted, asking again would change nothing.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return false;
    buffer.assign(needed, 0);
    return QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), needed, &needed) != 0;
}

// Gives an empty text both when the service has no description and when it cannot be read. The
// buffer only has to last for this call, as the text is copied out.
std::wstring DescriptionOf(SC_HANDLE service, std::vector<BYTE>& buffer) {
    if (buffer.size() < kConfigRoom) buffer.assign(kConfigRoom, 0);
    DWORD needed = 0;
    if (!QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer.data(), static_cast<DWORD>(buffer.size()),
                              &needed)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) return {};
        buffer.assign(needed, 0);
        if (!QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer.data(), needed, &needed)) return {};
    }
    const auto* d = reinterpret_cast<const SERVICE_DESCRIPTIONW*>(buffer.data());
    return d->lpDescription ? std::wstring(d->lpDescription) : std::wstring();
}

std::wstring DescriptionOf(SC_HANDLE service) {
    std::vector<BYTE> buffer;
    return DescriptionOf(service, buffer);
}

// True means that the request was accepted or that none was needed, not that the wanted state was
// reached: running out of time, or a failed status query while waiting, still ends in true. A
// timeout of 0 skips the waiting altogether.
bool SetRunning(const std::wstring& serviceName, bool start, int timeoutMs, const wchar_t* startArgument) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) return false;
    ScHandle service(OpenServiceW(manager.h, serviceName.c_str(), SERVICE_ALL_ACCESS));
    if (!service) return false;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.h, &status)) return false;
    if (start) {
        // Only a stopped service is sent a start; one that is paused or already starting is just
        // waited for.
        if (status.dwCurrentState == SERVICE_STOPPED) {
            const wchar_t* args[1] = {startArgument};
            if (!StartServiceW(service.h, startArgument ? 1 : 0, startArgument ? args : nullptr)) return false;
        }
        // The timeout is rounded up to whole polls: 250 ms gives three sleeps of 100 ms, at polls
        // 0, 1 and 2.
        for (int polls = 0; polls * 100 < timeoutMs && status.dwCurrentState != SERVICE_RUNNING; ++polls) {
            Sleep(100);
            if (!QueryServiceStatus(service.h, &status)) break;
        }
    } else {
        // Only a running service is sent the stop. ControlService writes the status it gets back
        // into the same variable, so the loop below starts from the state after the request.
        if (status.dwCurrentState == SERVICE_RUNNING) {
            if (!ControlService(service.h, SERVICE_CONTROL_STOP, &status)) return false;
        }
        // Stopping is polled once a second, so a timeout of 2500 ms can wait up to three seconds.
        for (int polls = 0; polls * 1000 < timeoutMs && status.dwCurrentState != SERVICE_STOPPED; ++polls) {
            Sleep(1000);
            if (!QueryServiceStatus(service.h, &status)) break;
        }
    }
    return true;
}

// A path that names no existing file but holds "svchost" names the host program itself.
std::wstring SvchostProgram(const std::wstring& path) {
    if (FileExistsEx(path)) return path;
    std::wstring lower = LowerCase(path);
    // The position found in the lower-cased copy is used on the original, which keeps its case.
    // The cut falls after the seven letters of the name, so "C:\Windows\System32\svchost -k
    // netsvcs" becomes "C:\Windows\System32\svchost.exe".
    size_t at = lower.find(L"svchost");
    if (at == std::wstring::npos) return path;
    return path.substr(0, at + 7) + L".exe";
}

// Replaces every occurrence of from (ignoring case) by to.
std::wstring ReplaceText(const std::wstring& s, const std::wstring& from, const std::wstring& to) {
    return classlib::StringReplace(s, from, to, true, true);
}

}  // namespace

bool IsWow64() { return PublicFuns::IsWow64(); }
bool DisableWowRedirection() { return PublicFuns::DisableWowRedirection(); }
bool RevertWowRedirection() { return PublicFuns::RevertWowRedirection(); }
bool FileExistsEx(const std::wstring& path) { return PublicFuns::FileExistsEx(path); }
std::wstring AddBackslash(const std::wstring& path) { return PublicFuns::AddBackslash(path); }
std::wstring ExpandEnvStr(const std::wstring& text) { return PublicFuns::ExpandEnvStr(text); }

bool SetServiceRunning(const std::wstring& serviceName, bool start, int timeoutMs) {
    return SetRunning(serviceName, start, timeoutMs, nullptr);
}

// The extra argument reaches the service only when it is started from the stopped state; for a
// stop it has no effect.
bool SetServiceRunningAppInstall(const std::wstring& serviceName, bool start, int timeoutMs) {
    return SetRunning(serviceName, start, timeoutMs, L"appinstall");
}

// 0 means that the state could not be read; the real states start at 1 (SERVICE_STOPPED).
int GetServiceState(const std::wstring& serviceName) {
    ScHandle manager, service;
    if (!OpenForQuery(serviceName, SERVICE_QUERY_STATUS, manager, service)) return 0;
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.h, &status)) return 0;
    return static_cast<int>(status.dwCurrentState);
}

// 0 when the configuration cannot be read, which is also the value of SERVICE_BOOT_START.
int GetServiceStartType(const std::wstring& serviceName) {
    ScHandle manager, service;
    if (!OpenForQuery(serviceName, SERVICE_QUERY_CONFIG, manager, service)) return 0;
    std::vector<BYTE> buffer;
    if (!QueryConfig(service.h, buffer)) return 0;
    return static_cast<int>(reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data())->dwStartType);
}

// Asks only for the right to connect, so unlike the functions built on OpenForQuery it does not
// need full access to the manager. A failed open leaves a null handle, and StateAndStartType then
// returns its defaults.
TServiceQuery::TServiceQuery() : manager_(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {}

TServiceQuery::~TServiceQuery() {
    if (manager_) CloseServiceHandle(manager_);
}

TServiceStateAndStart TServiceQuery::StateAndStartType(const std::wstring& serviceName) const {
    TServiceStateAndStart result;
    if (!manager_) return result;
    ScHandle service(OpenServiceW(manager_, serviceName.c_str(), SERVICE_QUERY_STATUS | SERVICE_QUERY_CONFIG));
    if (!service) return result;
    SERVICE_STATUS status{};
    // State and start type are filled independently: if one query fails, that field keeps its
    // default and the other is still set.
    if (QueryServiceStatus(service.h, &status)) result.State = static_cast<int>(status.dwCurrentState);
    std::vector<BYTE> buffer;
    if (QueryConfig(service.h, buffer))
        result.StartType = static_cast<int>(reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data())->dwStartType);
    return result;
}

std::wstring GetServiceDescription(const std::wstring& serviceName) {
    ScHandle manager, service;
    if (!OpenForQuery(serviceName, SERVICE_QUERY_CONFIG, manager, service)) return {};
    return DescriptionOf(service.h);
}

// Takes the program out of a command line by dropping an opening quote and everything from its
// closing partner on: "C:\App\a.exe" -run in double quotes becomes C:\App\a.exe. An unquoted path
// keeps its arguments here.
std::wstring CleanServiceBinaryPath(const std::wstring& binaryPath) {
    std::wstring s = Trim(binaryPath);
    // Single quotes go first, so a double-quoted path wrapped in single quotes loses both layers.
    if (!s.empty() && s[0] == L'\'') {
        s.erase(0, 1);
        size_t q = s.find(L'\'');
        if (q != std::wstring::npos) s.erase(q);
    }
    if (!s.empty() && s[0] == L'"') {
        s.erase(0, 1);
        size_t q = s.find(L'"');
        if (q != std::wstring::npos) s.erase(q);
    }
    size_t quotes = 0;
    for (wchar_t c : s)
        if (c == L'\'' || c == L'"') ++quotes;
    // Three or more quotes left over give no path at all, as with C:\a.exe "x" "y", which still
    // holds four.
    if (quotes >= 3) return {};
    return Trim(s);
}

// Turns the configured command line into a file path. With Windows in C:\Windows,
// "\SystemRoot\System32\svchost.exe -k netsvcs" first loses its arguments and then becomes
// "C:\Windows\System32\svchost.exe"; "system32\a.exe" gets "C:\Windows\" put in front.
std::wstring NormaliseServiceImagePath(const std::wstring& binaryPath) {
    std::wstring s = CleanServiceBinaryPath(binaryPath);
    size_t exe = LowerCase(s).find(L".exe ");
    // Keeps the four characters of ".exe" and drops the blank and the arguments after it. The
    // search includes the blank, so a path that ends in ".exe" is left whole.
    if (exe != std::wstring::npos) s.erase(exe + 4);
    // The Windows folder is asked for only where the path names it: asking costs more than all the rest
    // of a service's listing but its questions to the service manager.
    const std::wstring lower = LowerCase(s);
    if (lower.rfind(L"system32\\", 0) == 0) s = AddBackslash(ExpandEnvStr(L"%WinDir%")) + s;
    if (lower.find(L"\\systemroot") != std::wstring::npos) s = ReplaceText(s, L"\\systemroot", ExpandEnvStr(L"%SystemRoot%"));
    if (lower.find(L"\\windir") != std::wstring::npos) s = ReplaceText(s, L"\\windir", ExpandEnvStr(L"%WinDir%"));
    return s;
}

std::wstring GetServiceImagePath(const std::wstring& serviceName) {
    ScHandle manager, service;
    if (!OpenForQuery(serviceName, SERVICE_QUERY_CONFIG, manager, service)) return {};
    std::vector<BYTE> buffer;
    if (!QueryConfig(service.h, buffer)) return {};
    const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!config->lpBinaryPathName) return {};
    // The path pointer leads into the local buffer, so the result has to be built before that
    // buffer goes.
    return NormaliseServiceImagePath(config->lpBinaryPathName);
}

// Sets the start type and then the description, and returns true only when both were accepted. If
// the description fails, the new start type stays in place. A negative serviceType leaves the type
// as it is.
bool ChangeServiceStartType(const std::wstring& serviceName, int startKind, const std::wstring& description,
                            int serviceType) {
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return false;
    SC_LOCK lock = LockServiceDatabase(manager.h);
    if (!lock) return false;
    // No path returns between here and the unlock, so the database lock is given back whatever
    // fails.
    bool ok = false;
    {
        ScHandle service(OpenServiceW(manager.h, serviceName.c_str(), SERVICE_CHANGE_CONFIG));
        if (service) {
            DWORD type = serviceType < 0 ? SERVICE_NO_CHANGE : static_cast<DWORD>(serviceType);
            if (ChangeServiceConfigW(service.h, type, static_cast<DWORD>(startKind), SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
                using ChangeConfig2 = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPVOID);
                // The description call is looked up at run time; without it ok stays false,
                // although the start type has been changed.
                HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
                auto change2 = advapi ? reinterpret_cast<ChangeConfig2>(
                                            reinterpret_cast<void*>(GetProcAddress(advapi, "ChangeServiceConfig2W")))
                                      : nullptr;
                if (change2) {
                    // A copy, because the structure wants a pointer to writable text. An empty
                    // description is passed as an empty string rather than null, which clears the
                    // existing one instead of leaving it.
                    std::wstring text = description;
                    SERVICE_DESCRIPTIONW d{text.data()};
                    ok = change2(service.h, SERVICE_CONFIG_DESCRIPTION, &d) != 0;
                }
            }
        }
    }
    // The caller reads why a change failed: the unlock does not overwrite it.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    UnlockServiceDatabase(lock);
    if (!ok) SetLastError(error);
    return ok;
}

// Registers the service but does not start it. False for an empty path, a path with a quote in it,
// or when the manager refuses, for instance because the name is taken.
bool InstallService(const std::wstring& binaryPath, const std::wstring& serviceName,
                    const std::wstring& displayName, DWORD startType) {
    std::wstring path = Trim(binaryPath);
    if (path.empty() || path.find(L'"') != std::wstring::npos) return false;
    // Quoted so that a path with blanks, such as C:\My App\a.exe, is taken as one program; a quote
    // inside the path would end this early, hence the check above.
    std::wstring quoted = L"\"" + path + L"\"";
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return false;
    // The null account name means LocalSystem, the only account for which Windows accepts an
    // interactive service.
    ScHandle service(CreateServiceW(manager.h, serviceName.c_str(), displayName.c_str(), SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS, startType,
                                    SERVICE_ERROR_NORMAL, quoted.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr));
    return static_cast<bool>(service);
}

namespace {

}  // namespace

// Appends to the list and leaves its earlier entries alone; if the manager cannot be opened or the
// listing fails, nothing is added. Without a cache from the caller, a local one serves just this
// call.
void EnumServices(std::vector<std::unique_ptr<TServiceInfo>>* list, TFileInfoCache* files) {
    if (!list) return;
    TFileInfoCache own;
    if (!files) files = &own;
    // Listing and reading configurations needs no more than these rights (all rights are refused
    // to a user who is not an administrator).
    ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) return;
    DWORD needed = 0, count = 0, resume = 0;
    // Called without a buffer only to learn the size needed; it is expected to fail, so its result
    // is not looked at.
    EnumServicesStatusW(manager.h, SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count, &resume);
    if (needed == 0) return;
    std::vector<BYTE> buffer(needed, 0);
    // Reset so that the second call lists from the beginning. If the listing has outgrown the
    // buffer in the meantime, that call fails and the function returns with nothing added.
    resume = 0;
    count = 0;
    if (!EnumServicesStatusW(manager.h, SERVICE_WIN32, SERVICE_STATE_ALL,
                             reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data()), needed, &needed, &count,
                             &resume))
        return;
    const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUSW*>(buffer.data());
    // Sized before the askers start: each works on its own index here and in programs, so neither
    // vector needs a lock.
    std::vector<std::unique_ptr<TServiceInfo>> infos(count);
    for (DWORD i = 0; i < count; ++i) {
        auto info = std::make_unique<TServiceInfo>();
        info->ServiceName = entries[i].lpServiceName ? entries[i].lpServiceName : L"";
        info->DisplayName = entries[i].lpDisplayName ? entries[i].lpDisplayName : L"";
        // Its state is the one the listing gave.
        info->CurrentState = static_cast<int>(entries[i].ServiceStatus.dwCurrentState);
        infos[i] = std::move(info);
    }
    // Each program's version information is read by the asker that found it, beside the questions
    // to the service manager, once per program (services sharing a host program read it once); also
    // under the path as configured where the program read is another (a host named by a path that is
    // no file), for the callers that judge that path.
    std::vector<std::wstring> programs(count);
    // One handle per service: its configuration (program and start type) and description are read
    // through it. The service manager answers several questions at once: a few askers ask side by
    // side through the one manager handle.
    classlib::ForEachSideBySide(count, kServicesPerAsker, kMoreAskers, [&](size_t i) {
        // Local to each service, so askers never write into each other's buffers.
        std::vector<BYTE> config, description;
        TServiceInfo& info = *infos[i];
        ScHandle service(OpenServiceW(manager.h, info.ServiceName.c_str(), SERVICE_QUERY_CONFIG));
        // A service that cannot be opened still stays in the listing, with its name and state but
        // without the details read here.
        if (service) {
            info.Description = DescriptionOf(service.h, description);
            if (QueryConfig(service.h, config)) {
                const auto* c = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(config.data());
                if (c->lpBinaryPathName) info.ImagePath = NormaliseServiceImagePath(c->lpBinaryPathName);
                info.StartType = static_cast<int>(c->dwStartType);
            }
        }
        info.Suggestion = 2;
        info.DisableMode = info.StartType == SERVICE_DISABLED ? 4 : 3;
        programs[i] = SvchostProgram(info.ImagePath);
        files->Read(programs[i]);
        if (programs[i] != info.ImagePath) files->Read(info.ImagePath);
    });
    // Index of the first new entry: with 5 entries already in the list, service 0 is found at
    // index 5 below.
    const size_t first = list->size();
    for (auto& info : infos) list->push_back(std::move(info));
    for (size_t i = 0; i < programs.size(); ++i) {
        TServiceInfo& info = *(*list)[first + i];
        // Looked up by the program actually read, not by ImagePath, so a host named without its
        // extension still gets its version and company.
        if (const TFileInfo* file = files->Get(programs[i])) {
            info.FileVersion = file->FileVersion;
            info.Company = file->CompanyName;
        }
    }
}

// Reads a file once per path, ignoring case. Returning does not mean that the information is
// there: another thread may have claimed the path and still be reading it.
void TFileInfoCache::Read(const std::wstring& path) {
    if (path.empty()) return;
    const std::wstring key = LowerCase(path);
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The empty entry is the claim. When two askers come with the same host program, the
        // second finds the key and leaves, and the file is read outside the lock without holding
        // up the others.
        if (!files_.try_emplace(key).second) return;   // read, or being read by another
    }
    TFileInfo info;
    const bool read = GetFileInfo(path, info, L"");
    std::lock_guard<std::mutex> lock(lock_);
    // A failed read leaves the entry empty, so the file is not tried again.
    if (read) files_[key] = std::move(info);
}

// Returns a pointer into the cache, valid only while the cache lives. Null for an empty path, for
// a file without version information and for a path that another thread has claimed but not
// finished reading, so callers collect results after the reading is over.
const TFileInfo* TFileInfoCache::Get(const std::wstring& path) {
    if (path.empty()) return nullptr;
    const std::wstring key = LowerCase(path);
    std::lock_guard<std::mutex> lock(lock_);
    auto it = files_.find(key);
    // A path nobody has read yet is read here with the lock held, and other users of the cache
    // wait meanwhile. The outcome is kept even when it is a failure.
    if (it == files_.end()) {
        TFileInfo info;
        const bool read = GetFileInfo(path, info, L"");
        it = files_.emplace(key, read ? std::optional<TFileInfo>(std::move(info)) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
}

// True once the version resource is loaded, even if single texts are missing; those stay empty.
// The info is reset first, so nothing from an earlier file survives a failure.
bool GetFileInfo(const std::wstring& fileName, TFileInfo& info, const std::wstring& extraKey) {
    info = TFileInfo{};
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
    if (size == 0) {
        // Second try for a 32-bit process, whose System32 paths are otherwise redirected.
        // Redirection is reverted right after the one call so that nothing else runs without it.
        DisableWowRedirection();
        size = GetFileVersionInfoSizeW(fileName.c_str(), &handle);
        RevertWowRedirection();
    }
    if (size == 0) return false;
    std::vector<BYTE> data(size, 0);
    if (!GetFileVersionInfoW(fileName.c_str(), 0, size, data.data())) {
        DisableWowRedirection();
        BOOL ok = GetFileVersionInfoW(fileName.c_str(), 0, size, data.data());
        RevertWowRedirection();
        if (!ok) return false;
    }
    void* p = nullptr;
    UINT len = 0;
    std::wstring prefix = L"\\StringFileInfo\\";
    // The texts are stored per language and code page, and the first pair listed is used: 0x0409
    // and 0x04B0 give "\StringFileInfo\040904B0\". At least four bytes are needed for the two
    // words.
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &p, &len) && p && len >= 4) {
        const WORD* pair = static_cast<const WORD*>(p);
        prefix += classlib::IntToHex(pair[0], 4) + classlib::IntToHex(pair[1], 4) + L"\\";
    } else {
        prefix += L"00000000\\";
    }
    auto read = [&](const wchar_t* key) -> std::wstring {
        // The value pointer leads into data, so the text is copied out; a missing key gives an
        // empty text.
        void* v = nullptr;
        UINT n = 0;
        if (VerQueryValueW(data.data(), (prefix + key).c_str(), &v, &n) && v && n > 0)
            return std::wstring(static_cast<const wchar_t*>(v));
        return {};
    };
    info.CompanyName = read(L"CompanyName");
    info.FileDescription = read(L"FileDescription");
    info.FileVersion = read(L"FileVersion");
    info.InternalName = read(L"InternalName");
    info.LegalCopyright = read(L"LegalCopyright");
    info.LegalTrademarks = read(L"LegalTrademarks");
    info.OriginalFileName = read(L"OriginalFileName");
    info.ProductName = read(L"ProductName");
    info.ProductVersion = read(L"ProductVersion");
    info.Comments = read(L"Comments");
    // The root block holds the binary version record; without it Fixed keeps its reset values.
    if (VerQueryValueW(data.data(), L"\\", &p, &len) && p && len >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* f = static_cast<const VS_FIXEDFILEINFO*>(p);
        // In the order of the structure, which callers index by: the file version is in 2 and 3,
        // so a version starting 10.0 has 0x000A0000 in Fixed[2].
        const DWORD fixed[13] = {f->dwSignature,      f->dwStrucVersion,     f->dwFileVersionMS, f->dwFileVersionLS,
                                 f->dwProductVersionMS, f->dwProductVersionLS, f->dwFileFlagsMask, f->dwFileFlags,
                                 f->dwFileOS,          f->dwFileType,         f->dwFileSubtype,   f->dwFileDateMS,
                                 f->dwFileDateLS};
        for (int i = 0; i < 13; ++i) info.Fixed[i] = fixed[i];
    }
    if (!extraKey.empty()) info.ExtraValue = read(extraKey.c_str());
    return true;
}

// Empty both when the file has no version information and when it names no company.
std::wstring GetFileCompany(const std::wstring& path) {
    TFileInfo info;
    if (!GetFileInfo(SvchostProgram(path), info, L"")) return {};
    return info.CompanyName;
}

bool GetFileCompanyVersion(const std::wstring& path, std::wstring& fileVersion, std::wstring& company) {
    // Cleared before the read, so a failure does not leave the caller's old texts standing.
    fileVersion.clear();
    company.clear();
    TFileInfo info;
    if (!GetFileInfo(SvchostProgram(path), info, L"")) return false;
    fileVersion = info.FileVersion;
    company = info.CompanyName;
    return true;
}

// Reads exactly the path given, without the svchost completion that GetFileCompany applies; a file
// with no version information counts as false.
bool IsMicrosoftFile(const std::wstring& path) {
    TFileInfo info;
    return GetFileInfo(path, info, L"") && IsMicrosoftInfo(info);
}

bool IsMicrosoftInfo(const TFileInfo& info) {
    // Must stay in lower case, since only the searched text is lowered.
    const std::wstring mark = L"microsoft corporation";
    auto has = [](const std::wstring& s, const std::wstring& sub) { return LowerCase(s).find(sub) != std::wstring::npos; };
    return has(info.CompanyName, mark) || has(info.LegalCopyright, mark) || has(info.LegalTrademarks, mark) ||
           has(info.LegalTrademarks, L"svchost");
}

}  // namespace UServicesFun
