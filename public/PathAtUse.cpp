#include "public/PathAtUse.h"

#include <sddl.h>
#include <winternl.h>

#include <mutex>
#include <utility>

#include "public/FileSystemSeam.h"

namespace PathAtUse {

namespace {

std::wstring WithoutLongPrefix(const std::wstring& path) {
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
    if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
    return path;
}

class TSystem : public ISystem {
public:
    std::wstring FinalPath(HANDLE object) override {
        std::wstring out(1024, L'\0');
        DWORD n = GetFinalPathNameByHandleW(object, out.data(), static_cast<DWORD>(out.size()),
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n >= out.size()) {
            out.resize(n + 1);
            n = GetFinalPathNameByHandleW(object, out.data(), static_cast<DWORD>(out.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        }
        if (n == 0 || n >= out.size()) return NameOfObject(object);
        out.resize(n);
        return WithoutLongPrefix(out);
    }
    // Where the system call gives no final path (this Wine gives none for paths of MAX_PATH
    // characters or more), the object's own name as the kernel keeps it, when that is a drive path.
    static std::wstring NameOfObject(HANDLE object) {
        using QueryFn = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
        static const auto query = reinterpret_cast<QueryFn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
        if (!query) return {};
        std::vector<BYTE> buffer(sizeof(UNICODE_STRING) + 65536 * sizeof(wchar_t));
        ULONG needed = 0;
        constexpr int kObjectNameInformation = 1;
        if (query(object, kObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0) return {};
        const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
        if (!name->Buffer || name->Length == 0) return {};
        const std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
        // "\??\C:\..." only: a device name is left to the system call, which reads it.
        if (text.size() >= 7 && text.compare(0, 4, L"\\??\\") == 0 && text[5] == L':' && text[6] == L'\\')
            return text.substr(4);
        return {};
    }
    std::vector<BYTE> Security(HANDLE object) override {
        const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
        DWORD needed = 0;
        GetKernelObjectSecurity(object, what, nullptr, 0, &needed);
        if (needed == 0) return {};
        std::vector<BYTE> sd(needed);
        if (!GetKernelObjectSecurity(object, what, sd.data(), needed, &needed)) return {};
        return sd;
    }
};

std::mutex g_lock;
std::shared_ptr<ISystem> g_system;

bool SameText(const std::wstring& a, size_t aCount, const std::wstring& b, size_t bCount) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(aCount), b.c_str(), static_cast<int>(bCount), TRUE) ==
           CSTR_EQUAL;
}

bool MayHoldShortName(const std::wstring& path) { return path.find(L'~') != std::wstring::npos; }

bool SameCanonical(const std::wstring& a, const std::wstring& b) {
    return !a.empty() && a.size() == b.size() && SameText(a, a.size(), b, b.size());
}

// True when the final path of an object is the path as written, once both are canonical.
bool FinalIsAsWritten(const std::wstring& final, const std::wstring& path) {
    return !final.empty() && SameCanonical(Canonical(path), Canonical(final));
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buf[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buf;
    return CreateWellKnownSid(type, nullptr, buf, &size) && EqualSid(sid, buf);
}

// The system's installer account (the service SID of the module installer), which owns the system's
// own folders and holds full access to what lies below them: more than an administrator, never a user.
bool IsInstallerAccount(PSID sid) {
    static const std::vector<BYTE> installer = [] {
        std::vector<BYTE> out;
        PSID made = nullptr;
        if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &made)) {
            out.assign(static_cast<BYTE*>(made), static_cast<BYTE*>(made) + GetLengthSid(made));
            LocalFree(made);
        }
        return out;
    }();
    return !installer.empty() && IsValidSid(sid) && EqualSid(sid, const_cast<BYTE*>(installer.data()));
}

bool IsAdminOrSystem(PSID sid) {
    return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) ||
           IsInstallerAccount(sid);
}

// Rights that change the object or what lies in it.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                     FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL | MAXIMUM_ALLOWED;

// Rights that let a folder's place change: the folder removed or renamed, what lies in it removed or
// renamed, its access list or owner changed.
constexpr ACCESS_MASK kPlaceRights = FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL | MAXIMUM_ALLOWED;

// Owner trusted, an access list, and no entry lets anyone else have one of the rights. Entries that
// only pass to children are judged as the rest, unless skipInheritOnly (they do not apply to the
// object itself; the creator-owner's is always allowed: only administrators create there).
bool OnlyTrustedHold(const std::vector<BYTE>& descriptor, ACCESS_MASK rights, bool skipInheritOnly);

TRefusal Refuse(THeld& out, TRefusal why) {
    out.Close();
    return why;
}

}  // namespace

std::shared_ptr<ISystem> System() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_system) g_system = std::make_shared<TSystem>();
    return g_system;
}

void SetSystem(std::shared_ptr<ISystem> system) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_system = std::move(system);
}

std::wstring Canonical(const std::wstring& path) {
    std::wstring p = path;
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    if (p.empty()) return p;
    if (p.size() == 2 && p[1] == L':') p += L'\\';
    DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
    if (n > 0) {
        std::wstring full(n, L'\0');
        const DWORD got = GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
        if (got > 0 && got < n) p.assign(full.c_str(), got);
    }
    // The long form is looked up component by component on the disk, which is slow; only a path with
    // a component that may be a short name needs it, and the short names the system makes all hold a
    // "~" ("PROGRA~1"). Any other path is already its long form, but for case.
    if (MayHoldShortName(p)) {
        n = GetLongPathNameW(p.c_str(), nullptr, 0);
        if (n > 0) {
            std::wstring lng(n, L'\0');
            const DWORD got = GetLongPathNameW(p.c_str(), lng.data(), n);
            if (got > 0 && got < n) p.assign(lng.c_str(), got);
        }
    }
    p = WithoutLongPrefix(p);
    const size_t keep = (p.size() >= 3 && p[1] == L':') ? 3 : 1;
    while (p.size() > keep && p.back() == L'\\') p.pop_back();
    return p;
}

bool IsSameOrInside(const std::wstring& path, const std::wstring& folder) {
    const std::wstring p = Canonical(path), f = Canonical(folder);
    if (p.empty() || f.empty()) return false;
    if (p.size() == f.size()) return SameText(p, p.size(), f, f.size());
    if (p.size() < f.size()) return false;
    // The folder as a whole-component prefix: a root keeps its "\", anything else needs one next.
    if (f.back() == L'\\') return SameText(p, f.size(), f, f.size());
    return p[f.size()] == L'\\' && SameText(p, f.size(), f, f.size());
}

bool IsInside(const std::wstring& path, const std::wstring& folder) {
    const std::wstring p = Canonical(path), f = Canonical(folder);
    return p.size() > f.size() && IsSameOrInside(p, f);
}

std::wstring FinalPathOf(HANDLE object) {
    if (object == INVALID_HANDLE_VALUE || !object) return {};
    return System()->FinalPath(object);
}

std::wstring ResolvedPath(const std::wstring& path) {
    const HANDLE h = FileSystemSeam::OpenObject(path, FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring final = FinalPathOf(h);
    CloseHandle(h);
    return final;
}

bool IsSamePlace(const std::wstring& a, const std::wstring& b) { return SameCanonical(Canonical(a), Canonical(b)); }

bool IsAsWritten(HANDLE object, const std::wstring& path) { return FinalIsAsWritten(FinalPathOf(object), path); }

bool IsAdminOnly(const std::vector<BYTE>& descriptor) { return IsAdminOnlyFor(descriptor, kWriteRights); }

bool IsAdminOnlyFor(const std::vector<BYTE>& descriptor, ACCESS_MASK rights) {
    return OnlyTrustedHold(descriptor, rights, false);
}

bool KeepsPlaceAdminOnly(const std::vector<BYTE>& descriptor) { return OnlyTrustedHold(descriptor, kPlaceRights, true); }

namespace {
bool OnlyTrustedHold(const std::vector<BYTE>& descriptor, ACCESS_MASK rights, bool skipInheritOnly) {
    if (descriptor.size() < sizeof(SECURITY_DESCRIPTOR_RELATIVE)) return false;
    auto* sd = const_cast<BYTE*>(descriptor.data());
    if (!IsValidSecurityDescriptor(sd)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !owner || !IsAdminOrSystem(owner)) return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // No access list at all lets everybody in.
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* raw = nullptr;
        if (!GetAce(dacl, i, &raw)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(raw);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
            return false;   // an allowing kind we do not read is taken as letting others in
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        if (!(ace->Mask & rights)) continue;
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (IsAdminOrSystem(sid)) continue;
        if ((header->AceFlags & INHERIT_ONLY_ACE) && (skipInheritOnly || IsWellKnown(sid, WinCreatorOwnerSid))) continue;
        return false;
    }
    return true;
}
}  // namespace

const wchar_t* RefusalText(TRefusal refusal) {
    switch (refusal) {
        case TRefusal::None: return L"accepted";
        case TRefusal::OpenFailed: return L"could not be opened";
        case TRefusal::ReparsePoint: return L"is a link";
        case TRefusal::Moved: return L"leads elsewhere through a link";
        case TRefusal::Outside: return L"does not lie in its folder";
        case TRefusal::NotAdminOnly: return L"may be written by others than the administrators";
        case TRefusal::NoFinalPath: return L"its final path cannot be read";
    }
    return L"";
}

THeld::~THeld() { Close(); }

THeld::THeld(THeld&& other) noexcept
    : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)), final_(std::move(other.final_)) {}

THeld& THeld::operator=(THeld&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
        final_ = std::move(other.final_);
    }
    return *this;
}

void THeld::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    final_.clear();
}

void THeld::Reset(HANDLE handle, std::wstring finalPath) {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != handle) CloseHandle(handle_);
    handle_ = handle;
    final_ = std::move(finalPath);
}

TRefusal CheckOpened(HANDLE object, const std::wstring& path, std::wstring& finalPath) {
    finalPath.clear();
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(object, path, facts)) return TRefusal::OpenFailed;
    if (facts.IsLink()) return TRefusal::ReparsePoint;
    finalPath = FinalPathOf(object);
    return finalPath.empty() ? TRefusal::NoFinalPath : TRefusal::None;
}

TRefusal OpenItself(const std::wstring& path, DWORD access, DWORD share, THeld& out) {
    out.Close();
    const HANDLE h = FileSystemSeam::OpenObject(path, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share);
    if (h == INVALID_HANDLE_VALUE) return TRefusal::OpenFailed;
    out.Reset(h, {});
    std::wstring final;
    const TRefusal r = CheckOpened(h, path, final);
    if (r != TRefusal::None) return Refuse(out, r);
    out.Reset(h, std::move(final));
    return TRefusal::None;
}

TRefusal OpenAsWritten(const std::wstring& path, DWORD access, DWORD share, THeld& out) {
    const TRefusal r = OpenItself(path, access, share, out);
    if (r != TRefusal::None) return r;
    // The final path read when it was opened, through the handle that stays open.
    if (!FinalIsAsWritten(out.FinalPath(), path)) return Refuse(out, TRefusal::Moved);
    return TRefusal::None;
}

TRefusal OpenInside(const std::wstring& path, const std::wstring& folder, DWORD access, DWORD share, THeld& out) {
    const TRefusal r = OpenItself(path, access, share, out);
    if (r != TRefusal::None) return r;
    if (!IsInside(out.FinalPath(), folder)) return Refuse(out, TRefusal::Outside);
    return TRefusal::None;
}

TRefusal OpenAdminFolder(const std::wstring& path, THeld& out) {
    out.Close();
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlySddl, SDDL_REVISION_1, &sd, nullptr))
        return TRefusal::OpenFailed;
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    const std::wstring long_ = FileSystemSeam::LongPathForm(path);
    const BOOL made = CreateDirectoryW(long_.c_str(), &sa);
    const DWORD error = made ? 0 : GetLastError();
    LocalFree(sd);
    if (!made && error != ERROR_ALREADY_EXISTS) {
        SetLastError(error);
        return TRefusal::OpenFailed;
    }
    // Held without delete sharing: nobody renames it or swaps it for another while it is held.
    const TRefusal r = OpenAsWritten(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, out);
    if (r != TRefusal::None) return r;
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(out.Handle(), path, facts) || !facts.IsDirectory()) {
        SetLastError(ERROR_DIRECTORY);
        return Refuse(out, TRefusal::OpenFailed);
    }
    if (!IsAdminOnly(System()->Security(out.Handle()))) return Refuse(out, TRefusal::NotAdminOnly);
    return TRefusal::None;
}

}  // namespace PathAtUse
