#include "classlib/IniWriteLock.h"

#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "classlib/SysUtils.h"

namespace classlib {

namespace {

std::mutex g_lockSeamGuard;
TObjectSecurity g_objectSecurity;
TLockWait g_lockWait;

// The owner and access list of the open object, self-relative; empty when they cannot be read.
std::vector<BYTE> SystemObjectSecurity(HANDLE object) {
    DWORD need = 0;
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    GetKernelObjectSecurity(object, what, nullptr, 0, &need);
    if (need == 0 || need > (1u << 16)) return {};
    std::vector<BYTE> sd(need);
    if (!GetKernelObjectSecurity(object, what, sd.data(), need, &need)) return {};
    return sd;
}

std::vector<BYTE> ObjectSecurity(HANDLE object) {
    {
        std::lock_guard<std::mutex> hold(g_lockSeamGuard);
        if (g_objectSecurity) return g_objectSecurity(object);
    }
    return SystemObjectSecurity(object);
}

DWORD LockWait(HANDLE mutex, DWORD milliseconds) {
    {
        std::lock_guard<std::mutex> hold(g_lockSeamGuard);
        if (g_lockWait) return g_lockWait(mutex, milliseconds);
    }
    return WaitForSingleObject(mutex, milliseconds);
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buf[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buf;
    return sid && IsValidSid(sid) && CreateWellKnownSid(type, nullptr, buf, &size) && EqualSid(sid, buf);
}

bool IsAdministratorsOrSystem(PSID sid) {
    return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid);
}

// The lock was made by one of our elevated writers: owned by the administrators (the owner an
// elevated token gives what it makes) or the system, with an access list that lets no one else in.
// An object anyone else made, or may open, proves nothing: its maker can hold it for as long as it
// likes.
bool IsOurLock(const std::vector<BYTE>& descriptor) {
    if (descriptor.empty()) return false;
    auto* sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<BYTE*>(descriptor.data()));
    if (!IsValidSecurityDescriptor(sd)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !IsAdministratorsOrSystem(owner)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;   // takes rights away, gives none
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (allowed->Mask != 0 && !IsAdministratorsOrSystem(reinterpret_cast<PSID>(&allowed->SidStart))) return false;
    }
    return true;
}

// The name of the lock for the file, built from the full path with a fixed hash, so 32- and 64-bit
// programs meet on the same one; Index picks the next name when one is taken by another party.
std::wstring LockName(const std::wstring& fileName, int index) {
    uint64_t h = 1469598103934665603ull;
    for (wchar_t c : UpperCase(ExpandFileName(fileName))) {
        h ^= static_cast<uint16_t>(c);
        h *= 1099511628211ull;
    }
    wchar_t name[80];
    if (index == 0)
        swprintf(name, 80, L"Local\\CorvaneIniWrite.%016llx", static_cast<unsigned long long>(h));
    else
        swprintf(name, 80, L"Local\\CorvaneIniWrite.%016llx.%d", static_cast<unsigned long long>(h), index);
    return name;
}

// How many names are tried before the save goes without a lock (every one taken by another party).
constexpr int kLockNames = 8;
// A writer that hangs must not stop this one for good.
constexpr DWORD kLockWaitMs = 10000;

}  // namespace

void SetIniLockObjectSecurity(TObjectSecurity security) {
    std::lock_guard<std::mutex> hold(g_lockSeamGuard);
    g_objectSecurity = std::move(security);
}

void SetIniLockWait(TLockWait wait) {
    std::lock_guard<std::mutex> hold(g_lockSeamGuard);
    g_lockWait = std::move(wait);
}

std::wstring TIniWriteLock::NameFor(const std::wstring& fileName) { return LockName(fileName, 0); }

TIniWriteLock::TIniWriteLock(const std::wstring& fileName) {
    // Made with an access list for the administrators and the system only (owner: the administrators,
    // as an elevated token makes it), so no normal process can open it, let alone hold it.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &sd,
                                                              nullptr))
        sd = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    for (int i = 0; i < kLockNames && !mutex_; ++i) {
        const std::wstring name = LockName(fileName, i);
        SetLastError(ERROR_SUCCESS);
        HANDLE m = CreateMutexExW(sd ? &sa : nullptr, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL);
        const DWORD made = GetLastError();
        // Not to be had (another object type, or an access list that keeps us out): the next name.
        if (!m) continue;
        // There already: ours only when one of our writers made it; a lock another party made first
        // is passed over (waiting for it would wait for whatever that party does).
        if (made == ERROR_ALREADY_EXISTS && !IsOurLock(ObjectSecurity(m))) {
            CloseHandle(m);
            continue;
        }
        mutex_ = m;
    }
    if (sd) LocalFree(sd);
    // An abandoned lock is ours now; after the time-out (or a failed wait) the save goes on without it.
    if (mutex_) {
        const DWORD waited = LockWait(mutex_, kLockWaitMs);
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
}

TIniWriteLock::~TIniWriteLock() {
    if (!mutex_) return;
    if (owned_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

}  // namespace classlib
