/*
 * Gathers version and bitness facts from Windows once and hands them out through a provider that
 * can be swapped. OsFacts and SetOsFacts work on one current provider under g_lock, and the real
 * provider is made on first need. ScopedOsFacts remembers the current provider, puts a fixed one
 * in its place and puts the old one back when destroyed, so nested scopes must end in reverse
 * order.
 */
#include "classlib/OsFacts.h"

#include <windows.h>

#include <mutex>
#include <vector>

namespace classlib {

namespace {

class RealOsFacts : public IOsFacts {
public:
    RealOsFacts() {
        OSVERSIONINFOW vi{};
        vi.dwOSVersionInfoSize = sizeof(vi);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (GetVersionExW(&vi)) reported_ = FromInfo(vi);
#pragma GCC diagnostic pop
        // The reported version stands in when ntdll's function cannot be found or fails.
        real_ = reported_;
        using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
        if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
            auto fn = reinterpret_cast<RtlGetVersionFn>(
                reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
            OSVERSIONINFOW rv{};
            rv.dwOSVersionInfoSize = sizeof(rv);
            if (fn && fn(&rv) == 0) real_ = FromInfo(rv);
        }
        BOOL wow = FALSE;
        wow64_ = IsWow64Process(GetCurrentProcess(), &wow) && wow;
        SYSTEM_INFO si{};
        GetNativeSystemInfo(&si);
        const WORD arch = si.wProcessorArchitecture;
        // A 64-bit process proves a 64-bit Windows by itself; a 32-bit one has to go by the native
        // processor architecture.
        win64_ = sizeof(void*) == 8 || arch == PROCESSOR_ARCHITECTURE_AMD64 || arch == PROCESSOR_ARCHITECTURE_IA64 ||
                 arch == 12 /* ARM64 */;
    }
    OsVersion ReportedVersion() const override { return reported_; }
    OsVersion RealVersion() const override { return real_; }
    bool IsWow64() const override { return wow64_; }
    bool Is64BitWindows() const override { return win64_; }

private:
    static OsVersion FromInfo(const OSVERSIONINFOW& vi) {
        OsVersion v;
        v.Major = vi.dwMajorVersion;
        v.Minor = vi.dwMinorVersion;
        v.Build = vi.dwBuildNumber & 0xFFFF;
        v.PlatformId = vi.dwPlatformId;
        return v;
    }
    OsVersion reported_, real_;
    bool wow64_ = false, win64_ = false;
};

std::mutex g_lock;
std::shared_ptr<IOsFacts> g_current;
// Providers that were replaced stay alive: a caller may still hold the reference it was given.
std::vector<std::shared_ptr<IOsFacts>> g_retired;

std::shared_ptr<IOsFacts> RealProvider() {
    static std::shared_ptr<IOsFacts> real = std::make_shared<RealOsFacts>();
    return real;
}

// The caller must hold g_lock, since this may fill g_current.
std::shared_ptr<IOsFacts> CurrentLocked() {
    if (!g_current) g_current = RealProvider();
    return g_current;
}

// Gives a plausible build for a posed version, such as 7601 for 6.1; a pair not in the table gives
// 0.
unsigned TypicalBuild(unsigned major, unsigned minor) {
    struct Row { unsigned major, minor, build; };
    static const Row kRows[] = {{5, 0, 2195}, {5, 1, 2600}, {5, 2, 3790}, {6, 0, 6002},
                                {6, 1, 7601}, {6, 2, 9200}, {6, 3, 9600}, {10, 0, 19045}};
    for (const Row& r : kRows)
        if (r.major == major && r.minor == minor) return r.build;
    return 0;
}

}  // namespace

const IOsFacts& OsFacts() {
    std::lock_guard<std::mutex> lock(g_lock);
    return *CurrentLocked();
}

void SetOsFacts(std::shared_ptr<IOsFacts> facts) {
    std::lock_guard<std::mutex> lock(g_lock);
    // OsFacts returns a bare reference after its lock is released, so dropping the old provider
    // here could leave a caller with a dangling one.
    if (g_current) g_retired.push_back(g_current);
    g_current = facts ? std::move(facts) : RealProvider();
}

ScopedOsFacts::ScopedOsFacts(unsigned major, unsigned minor, bool wow64, bool win64) {
    auto fixed = std::make_shared<FixedOsFacts>();
    fixed->Version.Major = major;
    fixed->Version.Minor = minor;
    fixed->Version.Build = TypicalBuild(major, minor);
    fixed->Wow64 = wow64;
    fixed->Win64 = win64;
    {
        // The block ends the lock before SetOsFacts takes it again; std::mutex is not recursive,
        // so holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(g_lock);
        previous_ = CurrentLocked();
    }
    SetOsFacts(fixed);
}

ScopedOsFacts::~ScopedOsFacts() { SetOsFacts(previous_); }

}  // namespace classlib
