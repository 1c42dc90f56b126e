/*
 * Gives a 32-bit process on 64-bit Windows control over which registry view and which system
 * directory it sees, and reads, opens and deletes registry keys and switches token privileges. The
 * IsWow64 answer decides the view flags and whether file redirection is touched. Plain reads go
 * through OpenKey, while deletions reach their key through OpenKeyInItsHive, which walks the path
 * one component at a time and follows a registry link only within the link's own hive group. The
 * replaceable redirection, path probe and error reporter share g_seamLock.
 */
#include "public/WowRegistry.h"

#include <shlwapi.h>
#include <cstring>
#include <mutex>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"

namespace WowRegistry {

namespace {

// Masks the registry view out of an access value, so that DeleteKeyTree's reduced second open
// stays in the caller's view.
constexpr REGSAM kViewFlags = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

HMODULE Kernel32()
{
    HMODULE h = GetModuleHandleW(L"KERNEL32.DLL");
    if (!h) h = LoadLibraryW(L"KERNEL32.DLL");
    return h;
}

class RealFsRedirection : public IFsRedirection {
public:
    bool Disable(PVOID* oldValue) override
    {
        using Fn = BOOL(WINAPI*)(PVOID*);
        // Looked up at run time, so a system without the function gives false here instead of
        // failing to load the program.
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32"), "Wow64DisableWow64FsRedirection")));
        return fn && fn(oldValue);
    }
    bool Revert(PVOID oldValue) override
    {
        using Fn = BOOL(WINAPI*)(PVOID);
        auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"kernel32"), "Wow64RevertWow64FsRedirection")));
        return fn && fn(oldValue);
    }
};

// Guards the three seams below. Each is copied under the lock and used after its release, so a
// callback may itself call a setter.
std::mutex g_seamLock;
std::shared_ptr<IFsRedirection> g_redirection;
PathProbe g_probe;
PrivilegeErrorReporter g_reporter;

std::shared_ptr<IFsRedirection> Redirection()
{
    // The caller gets its own reference, so an object in use survives a concurrent
    // SetFsRedirection. Setting null brings the real implementation back at the next call.
    std::lock_guard<std::mutex> lock(g_seamLock);
    if (!g_redirection) g_redirection = std::make_shared<RealFsRedirection>();
    return g_redirection;
}

bool ProbePath(const std::wstring& path)
{
    PathProbe probe;
    {
        std::lock_guard<std::mutex> lock(g_seamLock);
        probe = g_probe;
    }
    if (probe) return probe(path);
    return PathFileExistsW(path.c_str()) != FALSE;
}

// Deletes the key that h was opened on, through that handle: a registry link opened with
// REG_OPTION_OPEN_LINK goes itself, never the key it points to (a delete by name would follow it).
bool DeleteOpenKey(HKEY h)
{
    using Fn = LONG(NTAPI*)(HANDLE);
    static Fn fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    return fn && fn(h) == 0;
}

// The direct subkey names of an open key; false when the listing ends with an error.
bool ListSubKeys(HKEY h, std::vector<std::wstring>& names)
{
    // Registry key names have at most 255 characters, so 256 normally hold one with its
    // terminator.
    std::vector<wchar_t> buf(256);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = RegEnumKeyExW(h, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return true;
        if (rc == ERROR_MORE_DATA) {
            buf.resize(buf.size() * 2);
            // Cancels the loop's ++i, so the same index is asked again with the larger buffer. At
            // index 0 the unsigned counter wraps round and comes back to 0.
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) return false;
        names.emplace_back(buf.data(), len);
    }
}

// Reads one value whole; false when the key or value is missing.
bool QueryValue(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access,
                DWORD& type, std::vector<BYTE>& data)
{
    HKEY h = nullptr;
    if (OpenKey(root, key, access, h) != ERROR_SUCCESS) return false;
    // The first call asks only for the size; the value can change before the read that follows.
    DWORD size = 0;
    LONG rc = RegQueryValueExW(h, valueName.c_str(), nullptr, &type, nullptr, &size);
    for (int tries = 0; rc == ERROR_SUCCESS && tries < 4; ++tries) {
        // Two spare bytes give even an empty value a real buffer; with a null pointer the call
        // would only report the size. The resize to got drops them again.
        data.assign(size + 2, 0);
        DWORD got = size;
        rc = RegQueryValueExW(h, valueName.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_MORE_DATA) {
            // The value grew between the two calls, so the next try uses the size reported now.
            size = got;
            rc = ERROR_SUCCESS;
            continue;
        }
        if (rc == ERROR_SUCCESS) data.resize(got);
        break;
    }
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

}  // namespace

// --- WoW64 and the view rule -------------------------------------------------------------------

bool DetectWow64()
{
    HMODULE k32 = Kernel32();
    if (!k32) return false;
    using IsWowFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    using NativeFn = void(WINAPI*)(LPSYSTEM_INFO);
    auto isWow = reinterpret_cast<IsWowFn>(reinterpret_cast<void*>(GetProcAddress(k32, "IsWow64Process")));
    auto native = reinterpret_cast<NativeFn>(reinterpret_cast<void*>(GetProcAddress(k32, "GetNativeSystemInfo")));
    if (!isWow) return false;
    BOOL wow = FALSE;
    // Without GetNativeSystemInfo the answer is false, since GetSystemInfo would describe the
    // emulated 32-bit processor to a WoW64 process.
    if (!isWow(GetCurrentProcess(), &wow) || !wow || !native) return false;
    SYSTEM_INFO si{};
    native(&si);
    // Both conditions must hold: the process runs under WoW64, and the native processor is AMD64
    // or IA64. Other native architectures give false.
    return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool IsWow64()
{
    // The answer comes from OsFacts, not from a call to DetectWow64 here; the view and redirection
    // choices below all rest on it.
    return classlib::OsFacts().IsWow64();
}

bool NeedWow32KeyAccess()
{
    if (!IsWow64()) return false;
    const classlib::OsVersion v = classlib::OsFacts().ReportedVersion();
    // Versions 6.0 and 5.2 only: 6.1 and later give false, and so does 5.1.
    return (v.Major == 6 && v.Minor == 0) || (v.Major == 5 && v.Minor == 2);
}

REGSAM RegViewAccess(const std::wstring& keyPath, REGSAM baseAccess, bool useWowView)
{
    // Outside WoW64, or when the caller does not want a view, the access passes through unchanged.
    if (!IsWow64() || !useWowView) return baseAccess;
    // On version 6.0 a path with "Wow6432Node" in it gets the 32-bit view flag. The same path on
    // 6.1, or a path without that name on either, gets the 64-bit one.
    if (classlib::ContainsText(keyPath, L"wow6432node") && NeedWow32KeyAccess())
        return baseAccess | KEY_WOW64_32KEY;
    return baseAccess | KEY_WOW64_64KEY;
}

REGSAM WowRegAccess(bool readOnly)
{
    REGSAM a = readOnly ? KEY_READ : KEY_ALL_ACCESS;
    if (IsWow64()) a |= KEY_WOW64_64KEY;
    return a;
}

// --- File-system redirection -------------------------------------------------------------------

void SetFsRedirection(std::shared_ptr<IFsRedirection> api)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_redirection = std::move(api);
}

bool DisableWowRedirection(RedirectionSlot& slot)
{
    // With nothing to switch off this counts as success and leaves the slot untouched.
    if (!IsWow64()) return true;
    PVOID old = nullptr;
    bool ok = Redirection()->Disable(&old);
    // Revert needs exactly this value. Windows keeps redirection per thread, so both calls must be
    // made on the same thread.
    slot.OldValue = old;
    return ok;
}

bool RevertWowRedirection(RedirectionSlot& slot)
{
    // Unlike DisableWowRedirection this gives false outside WoW64, so there false only means that
    // nothing was reverted.
    if (!IsWow64()) return false;
    return Redirection()->Revert(slot.OldValue);
}

WowRedirectionGuard::WowRedirectionGuard()
{
    // Redirection stays off for this thread while the guard lives, so keep its scope short: other
    // file access and DLL loads in between are affected too.
    if (IsWow64()) active_ = Redirection()->Disable(&old_);
}

WowRedirectionGuard::~WowRedirectionGuard()
{
    // Reverts only after a successful disable, as old_ has no meaning otherwise.
    if (active_) Redirection()->Revert(old_);
}

// --- Redirection-aware file test ---------------------------------------------------------------

void SetPathProbe(PathProbe probe)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_probe = std::move(probe);
}

bool PathExistsSeeingThrough(const std::wstring& path)
{
    // The first look uses redirection as it stands. A 32-bit process asking for a file in System32
    // is thus shown SysWOW64 first, and the real System32 only by the second look.
    if (ProbePath(path)) return true;
    if (!IsWow64()) return false;
    WowRedirectionGuard off;
    // The result is computed before the guard's destructor turns redirection on again.
    return ProbePath(path);
}

bool FileExistsEx(const std::wstring& path)
{
    if (PathExistsSeeingThrough(path)) return true;
    // "tool" is tried as it is, then as "tool.exe", "tool.com" and so on; "tool.txt" is tried only
    // as written.
    if (!classlib::ExtractFileExt(path).empty()) return false;
    static const wchar_t* const kExtensions[] = {L".exe", L".com", L".bat", L".cmd", L".dll"};
    for (const wchar_t* ext : kExtensions)
        if (PathExistsSeeingThrough(path + ext)) return true;
    return false;
}

// --- Registry core -----------------------------------------------------------------------------

LONG OpenKey(HKEY root, const std::wstring& key, REGSAM access, HKEY& result)
{
    result = nullptr;
    return RegOpenKeyExW(root, key.c_str(), 0, access, &result);
}

bool KeyExists(HKEY root, const std::wstring& key, REGSAM access, bool accessDeniedExists)
{
    HKEY h = nullptr;
    LONG rc = OpenKey(root, key, access, h);
    if (rc == ERROR_SUCCESS) {
        RegCloseKey(h);
        return true;
    }
    // A denied open shows that something is there, but the caller decides whether that counts as
    // existing.
    return rc == ERROR_ACCESS_DENIED && accessDeniedExists;
}

bool ValueExists(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access,
                 bool keyMissingAnswer)
{
    HKEY h = nullptr;
    // The given answer covers every failed open, so also a key that exists but refuses this
    // access.
    if (OpenKey(root, key, access, h) != ERROR_SUCCESS) return keyMissingAnswer;
    LONG rc = RegQueryValueExW(h, valueName.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(h);
    // A value that is too large or may not be read is still present.
    return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA || rc == ERROR_ACCESS_DENIED;
}

LONG ReadNames(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList& names, bool values)
{
    HKEY h = nullptr;
    const LONG opened = OpenKey(root, key, access, h);
    if (opened != ERROR_SUCCESS) return opened;
    // Cleared only once the key is open, so a failed open leaves the caller's list as it was.
    names.Clear();
    // Value names can reach 16383 characters, so one fits with its terminator.
    std::vector<wchar_t> buf(16384);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = values ? RegEnumValueW(h, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumKeyExW(h, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA && values) {
            buf.resize(buf.size() * 2);
            --i;
            continue;
        }
        // The end of the list and an error both stop here, with the names read so far kept. The
        // result therefore tells only whether the key could be opened.
        if (rc != ERROR_SUCCESS) break;
        names.Add(std::wstring(buf.data(), len));
    }
    RegCloseKey(h);
    return ERROR_SUCCESS;
}

bool GetSubKeyNames(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList& names)
{
    return ReadNames(root, key, access, names, false) == ERROR_SUCCESS;
}

bool GetValueNames(HKEY root, const std::wstring& key, REGSAM access, classlib::TStringList& names)
{
    return ReadNames(root, key, access, names, true) == ERROR_SUCCESS;
}

bool ReadStringValue(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access,
                     std::wstring& text)
{
    text.clear();
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(root, key, valueName, access, type, data)) return false;
    // REG_EXPAND_SZ text is returned with its %variables% unexpanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    const auto* p = reinterpret_cast<const wchar_t*>(data.data());
    // An odd last byte is dropped by the division. The registry does not guarantee a terminator,
    // so the scan is bounded by n as well as by the first null character.
    size_t n = data.size() / sizeof(wchar_t);
    size_t len = 0;
    while (len < n && p[len] != L'\0') ++len;
    text.assign(p, len);
    return true;
}

std::wstring ReadBinaryText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                            REGSAM access)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    // A missing value, another type and an empty value all give the same empty text.
    if (!QueryValue(root, key, valueName, access, type, data) || type != REG_BINARY) return {};
    size_t n = data.size() / sizeof(wchar_t);
    std::wstring text(n, L'\0');
    if (n) memcpy(text.data(), data.data(), n * sizeof(wchar_t));
    // Text ends at the first null character: the characters a, b, null, c give "ab".
    size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

std::wstring KeyObjectName(HKEY key) {
    using TQueryKey = LONG(NTAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<TQueryKey>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey")));
    if (!query) return {};
    constexpr int kKeyNameInformation = 3;
    std::vector<BYTE> buffer(512);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ULONG need = 0;
        const LONG status = query(key, kKeyNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &need);
        if (status == 0) {
            // The answer starts with a byte count, followed by the name without a terminator.
            ULONG bytes = 0;
            std::memcpy(&bytes, buffer.data(), sizeof bytes);
            // A count larger than the room behind it would make the copy below read past the
            // buffer.
            if (bytes > buffer.size() - sizeof bytes) return {};
            std::wstring name(bytes / sizeof(wchar_t), L'\0');
            if (!name.empty()) std::memcpy(name.data(), buffer.data() + sizeof bytes, name.size() * sizeof(wchar_t));
            return name;
        }
        // STATUS_BUFFER_OVERFLOW, STATUS_BUFFER_TOO_SMALL: asked again with the room it named.
        if ((status != static_cast<LONG>(0x80000005) && status != static_cast<LONG>(0xC0000023)) ||
            need <= buffer.size())
            return {};
        // A little more than was asked for, in case the name needs more room at the next attempt.
        buffer.resize(need + 16);
    }
    return {};
}

namespace {

// The registry names of the hives a key below Root may lie in (a predefined key's own handle has no
// name to ask: the user's hive is asked through a handle of its own). HKEY_CLASSES_ROOT shows the
// machine's classes and the user's.
std::vector<std::wstring> RootHivesOf(HKEY root) {
    // A root not handled below gives an empty list, and then HivesAround finds no hive and links
    // under that root are refused.
    static const std::wstring machine = L"\\REGISTRY\\MACHINE", users = L"\\REGISTRY\\USER";
    std::vector<std::wstring> hives;
    auto user = [&hives] {
        HKEY h = nullptr;
        // If the user's key cannot be opened or named, no user hive is added, which narrows what
        // is allowed.
        if (RegOpenCurrentUser(KEY_QUERY_VALUE, &h) != ERROR_SUCCESS) return;
        const std::wstring name = KeyObjectName(h);
        RegCloseKey(h);
        if (name.empty()) return;
        // With the user's class keys, which its Software\Classes shows.
        hives.push_back(name);
        hives.push_back(name + L"_Classes");
    };
    if (root == HKEY_CURRENT_USER) {
        user();
    } else if (root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_CONFIG) {
        hives.push_back(machine);
    } else if (root == HKEY_USERS) {
        hives.push_back(users);
    } else if (root == HKEY_CLASSES_ROOT) {
        hives.push_back(machine);
        user();
    }
    return hives;
}

bool IsLinkKey(HKEY key) {
    DWORD type = 0;
    // Meaningful only for a handle opened with REG_OPTION_OPEN_LINK and KEY_QUERY_VALUE; opened
    // the ordinary way, the handle would already be the link's target.
    return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

bool NameLiesIn(const std::wstring& name, const std::wstring& hive) {
    // The match must end at a component boundary. "\REGISTRY\USER\ab_Classes" does not lie in
    // "\REGISTRY\USER\ab", because the next character is "_" and not a backslash.
    return !name.empty() && name.size() >= hive.size() && _wcsnicmp(name.c_str(), hive.c_str(), hive.size()) == 0 &&
           (name.size() == hive.size() || name[hive.size()] == L'\\');
}

// A link was followed to Key: it may be kept only while it lies in one of the hives.
bool LiesIn(HKEY key, const std::vector<std::wstring>& hives) {
    // An empty name or an empty hive list gives false, so a target that cannot be identified is
    // refused.
    const std::wstring name = KeyObjectName(key);
    for (const std::wstring& hive : hives)
        if (NameLiesIn(name, hive)) return true;
    return false;
}

}  // namespace

// Reduces a key's full name to the hives that belong together. "\REGISTRY\MACHINE\SOFTWARE\X"
// gives just "\REGISTRY\MACHINE\SOFTWARE", while "\REGISTRY\USER\ab_Classes\X" gives both
// "\REGISTRY\USER\ab" and "\REGISTRY\USER\ab_Classes". A name outside both branches, or one that
// stops at the branch itself, gives an empty list.
std::vector<std::wstring> HiveGroupOf(const std::wstring& name) {
    // Each machine hive is a key of its own below "\REGISTRY\MACHINE" (SOFTWARE, SYSTEM, SAM,
    // SECURITY, HARDWARE, ...); each user's hive one below "\REGISTRY\USER", beside its classes
    // hive ("<user>_Classes").
    static const std::wstring machine = L"\\REGISTRY\\MACHINE\\", users = L"\\REGISTRY\\USER\\";
    const bool isMachine = _wcsnicmp(name.c_str(), machine.c_str(), machine.size()) == 0 && name.size() > machine.size();
    const bool isUser = _wcsnicmp(name.c_str(), users.c_str(), users.size()) == 0 && name.size() > users.size();
    if (!isMachine && !isUser) return {};
    const std::wstring& prefix = isMachine ? machine : users;
    const size_t end = name.find(L'\\', prefix.size());
    std::wstring top = name.substr(prefix.size(), end == std::wstring::npos ? std::wstring::npos : end - prefix.size());
    if (top.empty()) return {};
    if (isMachine) return {prefix + top};
    static const std::wstring classes = L"_Classes";
    // Strictly longer, so a component that is nothing but "_Classes" is not cut down to an empty
    // name.
    if (top.size() > classes.size() &&
        _wcsicmp(top.c_str() + top.size() - classes.size(), classes.c_str()) == 0)
        top.resize(top.size() - classes.size());
    return {prefix + top, prefix + top + classes};
}

namespace {

// The hive the link itself lies in, when that is one of Root's (empty else): where it may lead.
std::vector<std::wstring> HivesAround(HKEY link, HKEY root) {
    // Looks at the link's own position, so the handle must be the link and not its target. The
    // result is narrower than Root's hives: a link in SOFTWARE may lead within SOFTWARE but not
    // into SYSTEM.
    const std::wstring name = KeyObjectName(link);
    for (const std::wstring& hive : RootHivesOf(root))
        if (NameLiesIn(name, hive)) return HiveGroupOf(name);
    return {};
}

}  // namespace

LONG OpenKeyInItsHive(HKEY root, const std::wstring& path, REGSAM access, bool create, HKEY& out)
{
    out = nullptr;
    // Each step carries the caller's view flags; otherwise part of the walk could take place in
    // the other registry view.
    const REGSAM view = access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    std::vector<std::wstring> names;
    for (size_t at = 0; at < path.size();) {
        size_t end = path.find(L'\\', at);
        if (end == std::wstring::npos) end = path.size();
        // Empty components are skipped, so "\A\\B\" walks A and then B.
        if (end > at) names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    if (names.empty()) return RegOpenKeyExW(root, nullptr, 0, access, &out);
    HKEY key = root;   // a predefined key is never closed here
    LONG rc = ERROR_SUCCESS;
    for (size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // On the way a key is opened to look at it and, when asked to, to make the next one in it.
        const REGSAM want = last ? access : (KEY_QUERY_VALUE | (create ? KEY_CREATE_SUB_KEY : 0) | view);
        HKEY next = nullptr;
        // Preset so that a key which was merely opened also gets the link check below. Only
        // RegCreateKeyExW changes it, when it really made a new key.
        DWORD disposition = REG_OPENED_EXISTING_KEY;
        // Opened on itself first: a link is seen as the link, and a missing key is made as a key of
        // its own (never through a link placed meanwhile: an existing one is opened, not written).
        rc = RegOpenKeyExW(key, names[i].c_str(), REG_OPTION_OPEN_LINK, want | KEY_QUERY_VALUE, &next);
        // A key on the way may refuse subkey creation and still be passed through, so it is tried
        // again with query access only. The last key gets no such retry, as the caller needs the
        // full access there.
        if (rc == ERROR_ACCESS_DENIED && !last)
            rc = RegOpenKeyExW(key, names[i].c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | view, &next);
        if (rc == ERROR_FILE_NOT_FOUND && create)
            rc = RegCreateKeyExW(key, names[i].c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK,
                                 want | KEY_QUERY_VALUE, nullptr, &next, &disposition);
        if (rc == ERROR_SUCCESS && disposition == REG_OPENED_EXISTING_KEY && IsLinkKey(next)) {
            // Read while the handle still refers to the link itself; the reopening below follows
            // it.
            const std::vector<std::wstring> hives = HivesAround(next, root);
            RegCloseKey(next);
            next = nullptr;
            rc = RegOpenKeyExW(key, names[i].c_str(), 0, want, &next);
            if (rc == ERROR_ACCESS_DENIED && !last)
                rc = RegOpenKeyExW(key, names[i].c_str(), 0, KEY_QUERY_VALUE | view, &next);
            // The check is made on the handle that was actually opened, so a link changed after
            // the first look is judged by where it really led. A link in the user's hive that
            // leads into the machine's SOFTWARE ends as access denied.
            if (rc == ERROR_SUCCESS && !LiesIn(next, hives)) {
                RegCloseKey(next);
                next = nullptr;
                rc = ERROR_ACCESS_DENIED;
            }
        }
        // The parent handle is done with once the next step was tried. After this, key is either
        // the new handle or null, and the error path below relies on that.
        if (key != root) RegCloseKey(key);
        key = next;
        if (rc != ERROR_SUCCESS) {
            if (key) RegCloseKey(key);
            return rc;
        }
    }
    out = key;
    return ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const std::wstring& key, const std::wstring& valueName, REGSAM access)
{
    HKEY h = nullptr;
    // Links on the path are followed only within their hive group, so the deletion cannot be led
    // into another hive.
    if (OpenKeyInItsHive(root, key, access, false, h) != ERROR_SUCCESS) return false;
    LONG rc = RegDeleteValueW(h, valueName.c_str());
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

bool DeleteKeyTree(HKEY parent, const std::wstring& child, REGSAM access)
{
    if (child.empty()) return false;   // never the parent itself
    // Every key is opened on itself (a link is not followed) and deleted through that handle.
    HKEY h = nullptr;
    // The first open has the caller's access, which listing the subkeys needs. The second asks for
    // no more than DELETE in the same view, which is enough for a key without subkeys.
    if (RegOpenKeyExW(parent, child.c_str(), REG_OPTION_OPEN_LINK, access | DELETE, &h) != ERROR_SUCCESS &&
        RegOpenKeyExW(parent, child.c_str(), REG_OPTION_OPEN_LINK, (access & kViewFlags) | DELETE, &h) !=
            ERROR_SUCCESS)
        return false;
    // Collect first: deleting while enumerating shifts the indexes. A key whose subkeys cannot be
    // listed fails below, as its own deletion needs it to be empty.
    std::vector<std::wstring> subkeys;
    ListSubKeys(h, subkeys);
    // Results of the recursion are not gathered: a subkey that stays makes the deletion of h fail,
    // and false reaches the caller that way. Subkeys already deleted are not restored.
    for (const std::wstring& sub : subkeys) DeleteKeyTree(h, sub, access);
    bool ok = DeleteOpenKey(h);
    RegCloseKey(h);
    return ok;
}

bool DeleteKeyPath(HKEY root, const std::wstring& keyPath, REGSAM access, KeyPathTrim trim)
{
    std::wstring path = keyPath;
    // Blanks mode trims blanks and leaves a trailing backslash alone; otherwise one trailing
    // backslash is removed and blanks stay.
    if (trim == KeyPathTrim::Blanks) {
        path = classlib::Trim(path);
    } else if (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    if (path.empty()) return false;

    const size_t last = path.rfind(L'\\');
    const size_t p = last == std::wstring::npos ? path.size() : last;  // characters in front of it
    std::wstring parentPath, child;
    // "Software\Foo\Bar" has p = 12, which gives the parent "Software\Foo" and the child "Bar". A
    // name without a backslash has p equal to its size and is taken as a child of root.
    if (p > 1 && p + 1 < path.size()) {
        parentPath = path.substr(0, p);
        child = path.substr(p + 1);
    } else {
        child = path;
    }

    HKEY parent = root;
    if (!parentPath.empty()) {
        if (OpenKeyInItsHive(root, parentPath, access, false, parent) != ERROR_SUCCESS) return false;
    }
    bool ok = DeleteKeyTree(parent, child, access);
    // Only a parent opened here is closed; root belongs to the caller.
    if (parent != root) RegCloseKey(parent);
    return ok;
}

// --- Privileges --------------------------------------------------------------------------------

bool AdjustTokenPrivilege(HANDLE token, const std::wstring& name, bool enable, bool requireNoLastError)
{
    if (name.empty()) return false;
    TOKEN_PRIVILEGES tp{};
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &tp.Privileges[0].Luid)) return false;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // AdjustTokenPrivileges succeeds even when the token does not hold the privilege and tells so
    // only through the last error, so that is cleared first.
    SetLastError(0);
    BOOL ok = AdjustTokenPrivileges(token, FALSE, &tp, sizeof(tp), nullptr, nullptr);
    // The strict form is true only when the privilege was really adjusted; the other form is true
    // whenever the call itself succeeded.
    if (requireNoLastError) return ok && GetLastError() == 0;
    return ok != FALSE;
}

void SetPrivilegeErrorReporter(PrivilegeErrorReporter reporter)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_reporter = std::move(reporter);
}

void ReportPrivilegeError(DWORD error)
{
    wchar_t* msg = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, error, 0, reinterpret_cast<LPWSTR>(&msg), 0, nullptr);
    // The text is copied before the system's buffer is freed. An error code without a message
    // gives empty text, which is still reported.
    std::wstring text = msg ? msg : L"";
    if (msg) LocalFree(msg);
    PrivilegeErrorReporter reporter;
    {
        std::lock_guard<std::mutex> lock(g_seamLock);
        reporter = g_reporter;
    }
    // Without a reporter a message box appears and blocks the calling thread until it is closed.
    if (reporter)
        reporter(text);
    else
        MessageBoxW(nullptr, text.c_str(), L"", MB_OK);
}

bool SetProcessPrivilege(const std::wstring& name, bool enable, bool reportUnknownName)
{
    if (name.empty()) return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    LUID luid{};
    bool ok = false;
    // Looked up here, although AdjustTokenPrivilege does it again, so that an unknown name can be
    // reported apart from other failures.
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &luid)) {
        // Taken before CloseHandle, which may change the last error.
        DWORD err = GetLastError();
        CloseHandle(token);
        if (reportUnknownName) ReportPrivilegeError(err);
        return false;
    }
    // Not the strict form, so true does not prove that the token holds the privilege.
    ok = AdjustTokenPrivilege(token, name, enable, false);
    CloseHandle(token);
    return ok;
}

}  // namespace WowRegistry
