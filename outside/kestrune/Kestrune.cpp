// The driver-manager library as shipped with the programs. The port-access and traffic drivers are
// not installed with it: their numbers answer "no driver" (-1). The registry-notification device
// (number 3) is served here in user mode, inside the process that loaded the library:
// - the rule set, the program rules and the group rules are kept in the store of KestruneJournal, a
//   key under HKLM that only administrators change, so every program sees the same rules and no
//   normal process of the user can write what decides a removal;
// - once a program registers its event, the keys of the groups that are not set to "allow" are
//   watched with RegNotifyChangeKeyValue, and each changed value is reported with its value before
//   and after;
// - the change has already happened when it is seen, so a "deny" answer puts the previous value back
//   (and removes a value that was added), but only while the value still holds what was reported; a
//   further change of a value whose report waits updates that report; "allow" keeps it;
// - whatever is removed or overwritten is first exported and logged (KestruneJournal), and every
//   action a stored rule takes is logged too;
// - the program of a change is the one its new (or removed) value starts; a change whose program lies
//   in this library's folder (compared as a full path, whole components) is our own and not reported;
// - programs that host others (svchost.exe and the like) get no program rule;
// - in the groups that watch key creation (operation mask 0x10), a subkey made under a whole watched
//   key after the watch began is reported as that key with the subkey's name and no value name, once
//   its values have had a moment to be written; its program is the one its ImagePath, Debugger or
//   other value starts. "Deny" removes the new subkey with everything below it, through handles opened
//   on the keys themselves (a link below it is removed as a link, never followed); only a name that
//   was not there when the watch began (or was allowed since) is ever removed. "Allow" keeps it.
#include <windows.h>
#include <userenv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/RegExport.h"
#include "outside/kestrune/KestruneJournal.h"
#include "public/CommandProgram.h"
#include "public/OwnFolderAtUse.h"
#include "public/uRegNotify.h"
#include "public/WowRegistry.h"

using KestruneJournal::LibraryFolder;
using KestruneJournal::OpenStore;

namespace {

constexpr DWORD kRegNotifyHandle = 0x4B520003u;
constexpr DWORD kFetchLimit = 2050;
constexpr DWORD kGroupLimit = 1025;
constexpr DWORD kKeyCreationMask = 0x10;
// How long a new subkey is left alone before it is looked at, so the values written right after it
// (the program of a new service) are there.
constexpr DWORD kSettleMs = 300;
// A report fetched this long ago without an answer was dropped by its program (a notice answers
// within its countdown): it no longer stands for further changes of its value.
constexpr DWORD kAbandonMs = 5 * 60 * 1000;

DWORD Function(DWORD code) { return (code >> 2) & 0xFFF; }

DWORD U32(const uint8_t* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}
void PutU32(uint8_t* p, DWORD v) { std::memcpy(p, &v, 4); }

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// A UTF-16 text of len bytes at off inside a buffer of size bytes.
bool TextAt(const uint8_t* data, size_t size, DWORD off, DWORD len, std::wstring& out) {
    if (off > size || len > size - off || (len & 1)) return false;
    out.assign(len / 2, L'\0');
    if (len) std::memcpy(out.data(), data + off, len);
    return true;
}

struct TRuleEntry {
    std::wstring Key;    // kernel form, \REGISTRY\...
    std::wstring Value;  // empty: the whole key
};
struct TRuleGroup {
    int Id = 0;
    std::wstring Name;
    DWORD Mask = 0;
    std::vector<TRuleEntry> Entries;
};

// Reads the rule set; false when any size, count or offset leaves the data.
bool ParseRuleSet(const std::vector<uint8_t>& d, std::vector<TRuleGroup>& out) {
    out.clear();
    if (d.size() < 4) return false;
    const DWORD count = U32(d.data());
    size_t pos = 4;
    for (DWORD g = 0; g < count; ++g) {
        if (d.size() - pos < 4) return false;
        const DWORD size = U32(d.data() + pos);
        pos += 4;
        if (size < 16 || size > d.size() - pos) return false;
        const uint8_t* b = d.data() + pos;
        TRuleGroup grp;
        grp.Id = static_cast<int>(g + 1);
        grp.Mask = U32(b + 4);
        const DWORD n = b[8];
        if (16 + 16ull * n > size) return false;
        if (!TextAt(b, size, U32(b + 12), *reinterpret_cast<const uint16_t*>(b + 10), grp.Name)) return false;
        for (DWORD i = 0; i < n; ++i) {
            const uint8_t* e = b + 16 + 16 * i;
            TRuleEntry re;
            if (!TextAt(b, size, U32(e + 4), U32(e), re.Key)) return false;
            if (U32(e + 8) && !TextAt(b, size, U32(e + 12), U32(e + 8), re.Value)) return false;
            grp.Entries.push_back(std::move(re));
        }
        out.push_back(std::move(grp));
        pos += size;
    }
    return true;
}

// --- The store (KestruneJournal).

std::vector<uint8_t> StoredRuleSet() {
    std::vector<uint8_t> d;
    HKEY k = OpenStore(nullptr, KEY_READ);
    if (!k) return d;
    DWORD size = 0, type = 0;
    if (RegQueryValueExW(k, L"RuleSet", nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_BINARY &&
        size <= 65536) {
        d.resize(size);
        if (RegQueryValueExW(k, L"RuleSet", nullptr, &type, d.data(), &size) != ERROR_SUCCESS) d.clear();
        else d.resize(size);
    }
    RegCloseKey(k);
    return d;
}

std::map<std::wstring, DWORD> StoredRules(const wchar_t* sub) {
    std::map<std::wstring, DWORD> m;
    HKEY k = OpenStore(sub, KEY_READ);
    if (!k) return m;
    for (DWORD i = 0;; ++i) {
        wchar_t name[16384];
        DWORD nameLen = 16384, type = 0, v = 0, size = sizeof v;
        const LONG r = RegEnumValueW(k, i, name, &nameLen, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_MORE_DATA || (r == ERROR_SUCCESS && type != REG_DWORD)) continue;   // not a rule
        if (r != ERROR_SUCCESS) break;
        m[std::wstring(name, nameLen)] = v;
    }
    RegCloseKey(k);
    return m;
}

bool StoreRule(const wchar_t* sub, const std::wstring& name, DWORD rule) {
    HKEY k = OpenStore(sub, KEY_ALL_ACCESS);
    if (!k) return false;
    LONG r;
    if (rule == 0) {
        r = RegDeleteValueW(k, name.c_str());
        if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
    } else {
        r = RegSetValueExW(k, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&rule), sizeof rule);
    }
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

// The protection switch lives in the store beside the rules: only administrators change it. A store
// that has none yet holds "off".
constexpr const wchar_t* kSwitchValue = L"Protection";

bool StoredSwitch(DWORD& on) {
    HKEY k = OpenStore(nullptr, KEY_READ);
    if (!k) {
        // No store at all yet: nothing was ever switched on.
        on = 0;
        return KestruneJournal::StoreMissing();
    }
    DWORD type = 0, v = 0, size = sizeof v;
    const LONG r = RegQueryValueExW(k, kSwitchValue, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    on = r == ERROR_SUCCESS && type == REG_DWORD && v == 1 ? 1 : 0;
    return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool StoreSwitch(DWORD on) {
    HKEY k = OpenStore(nullptr, KEY_ALL_ACCESS);
    if (!k) return false;
    bool ok = RegSetValueExW(k, kSwitchValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on) == ERROR_SUCCESS;
    ok = RegFlushKey(k) == ERROR_SUCCESS && ok;
    RegCloseKey(k);
    return ok;
}

// The stored rule of a program (device form); a program that hosts others has none.
DWORD ProgramRule(const std::wstring& device) {
    if (device.empty() || uRegNotify::IsSharedHostProgram(device)) return 0;
    DWORD rule = 0;
    for (const auto& [path, r] : StoredRules(L"Programs"))
        if (Lower(path) == Lower(device)) rule = r;
    return rule;
}

DWORD GroupRule(int id) {
    const auto m = StoredRules(L"Groups");
    auto it = m.find(std::to_wstring(id));
    return it == m.end() ? 0 : it->second;
}

// --- Paths.

// "C:\x\y.exe" -> "\Device\HarddiskVolume1\x\y.exe"; empty when the drive has no device name.
std::wstring DeviceForm(const std::wstring& path) {
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return L"";
    wchar_t target[1024] = {};
    const wchar_t drive[3] = {path[0], L':', 0};
    if (!QueryDosDeviceW(drive, target, 1024)) return L"";
    return std::wstring(target) + path.substr(2);
}

// Expands %NAME% with the system's own variables (the machine's environment, never this process's,
// which its user sets through HKEY_CURRENT_USER\Environment). A name the system does not define is
// left as written and UserVariable set: the value's program then depends on what a user chooses.
std::wstring ExpandSystemVariables(const std::wstring& text, bool& userVariable) {
    if (text.find(L'%') == std::wstring::npos) return text;
    // Read at each use: a variable the administrators add reaches the next report.
    const std::map<std::wstring, std::wstring> system = [] {
        std::map<std::wstring, std::wstring> vars;
        void* block = nullptr;
        if (CreateEnvironmentBlock(&block, nullptr, FALSE) && block) {
            for (const wchar_t* p = static_cast<const wchar_t*>(block); *p; p += wcslen(p) + 1) {
                const std::wstring entry = p;
                const size_t eq = entry.find(L'=', 1);
                if (eq != std::wstring::npos) vars[Lower(entry.substr(0, eq))] = entry.substr(eq + 1);
            }
            DestroyEnvironmentBlock(block);
        }
        return vars;
    }();
    std::wstring out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find(L'%', at);
        const size_t close = open == std::wstring::npos ? std::wstring::npos : text.find(L'%', open + 1);
        if (close == std::wstring::npos) {
            out += text.substr(at);
            break;
        }
        out += text.substr(at, open - at);
        const std::wstring name = text.substr(open + 1, close - open - 1);
        auto it = name.empty() ? system.end() : system.find(Lower(name));
        if (it != system.end()) {
            out += it->second;
        } else {
            if (!name.empty()) userVariable = true;
            out += text.substr(open, close - open + 1);
        }
        at = close + 1;
    }
    return out;
}

// The program a value's data starts, with the system's variables expanded, found as the system's
// process start finds it and made canonical and long: every rule and our own exemption is judged by
// that path. UserVariable (when given) is set when the data names a variable the system does not
// define: such a value is never taken as our own program.
std::wstring ProgramOf(DWORD type, const std::vector<uint8_t>& data, bool* userVariable = nullptr) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return L"";
    std::wstring s(data.size() / 2, L'\0');
    if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
    s.resize(wcsnlen(s.c_str(), s.size()));
    bool user = false;
    s = ExpandSystemVariables(s, user);
    if (userVariable) *userVariable = *userVariable || user;
    return CommandProgram::ProgramOfCommandLine(s, CommandProgram::SystemPathFacts());
}

// The path lies inside the folder, compared as canonical paths by whole components.
bool InsideFolder(const std::wstring& path, const std::wstring& folder) { return OwnFolderAtUse::InsidePath(path, folder); }

std::wstring ValueText(DWORD type, const std::vector<uint8_t>& data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        std::wstring s(data.size() / 2, L'\0');
        if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
        for (auto& c : s) if (c == 0) c = L' ';
        while (!s.empty() && s.back() == L' ') s.pop_back();
        return s;
    }
    if (type == REG_DWORD && data.size() >= 4) return std::to_wstring(U32(data.data()));
    static const wchar_t* hex = L"0123456789abcdef";
    std::wstring s;
    for (size_t i = 0; i < data.size() && i < 64; ++i) {
        if (i) s += L',';
        s += hex[data[i] >> 4];
        s += hex[data[i] & 15];
    }
    return s;
}

// --- The device.

struct TValue {
    bool Present = false;
    DWORD Type = 0;
    std::vector<uint8_t> Data;
    bool operator==(const TValue& o) const { return Present == o.Present && Type == o.Type && Data == o.Data; }
};
using TSnapshot = std::map<std::wstring, std::pair<std::wstring, TValue>>;  // lower name -> (name, value)

struct TWatch {
    int GroupId = 0;
    HKEY Root = nullptr;
    std::wstring SubKey;   // below Root
    std::wstring KernelKey;
    std::wstring Value;    // lower case; empty: whole key; "(default)" the unnamed value
    HKEY Key = nullptr;
    HANDLE Event = nullptr;
    TSnapshot Snap;
    bool Keys = false;                            // new subkeys are reported
    std::map<std::wstring, std::wstring> SubKeys; // lower name -> name, as last seen
    std::map<std::wstring, bool> Known;           // lower names there when the watch began, or allowed
    std::vector<std::pair<std::wstring, DWORD>> Fresh;  // new subkeys waiting to settle (name, tick seen)
};

struct TPending {
    DWORD IdA = 0, IdB = 0;
    int GroupId = 0;
    std::wstring Program, KernelKey, ValueName;
    std::wstring ProgramDos;  // the program in drive-letter form, for the log
    HKEY Root = nullptr;
    std::wstring SubKey;
    TValue Before, After;
    bool IsKey = false;      // a new subkey: SubKeyName under SubKey
    std::wstring SubKeyName, KeyText;
    DWORD AskedAt = 0;       // tick count when the program fetched it
};

// "HKEY_LOCAL_MACHINE\..." as the log and the backups name a key.
std::wstring FullKey(HKEY root, const std::wstring& sub) { return RegExport::RegRootName(root) + L"\\" + sub; }

// One value as it is now.
TValue ReadValue(HKEY k, const std::wstring& name) {
    TValue v;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return v;
    v.Data.resize(size);
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, size ? v.Data.data() : nullptr, &size) != ERROR_SUCCESS)
        return TValue{};
    v.Data.resize(size);
    v.Type = type;
    v.Present = true;
    return v;
}

DWORD LogStateCode(const std::wstring& state) {
    using namespace KestruneJournal;
    if (state == kDone) return uRegNotify::logDone;
    if (state == kFailed) return uRegNotify::logFailed;
    if (state == kSkipped) return uRegNotify::logSkipped;
    if (state == kRestored) return uRegNotify::logRestored;
    if (state == kKept) return uRegNotify::logKept;
    return uRegNotify::logPending;
}

// Actions as the log names them.
constexpr const wchar_t* kActionNotice = L"Forbid";
constexpr const wchar_t* kActionProgram = L"ProgramRule";
constexpr const wchar_t* kActionLocation = L"LocationRule";

bool MapKernelKey(const std::wstring& kernel, HKEY& root, std::wstring& sub) {
    const std::wstring up = kernel;
    struct Map { const wchar_t* prefix; HKEY root; const wchar_t* replace; };
    const Map maps[] = {
        {L"\\REGISTRY\\MACHINE\\", HKEY_LOCAL_MACHINE, L""},
        {L"\\REGISTRY\\USER\\CLASSES\\", HKEY_CURRENT_USER, L"SOFTWARE\\CLASSES\\"},
        {L"\\REGISTRY\\USER\\", HKEY_CURRENT_USER, L""},
    };
    for (const auto& m : maps) {
        const size_t n = wcslen(m.prefix);
        if (up.size() > n && _wcsnicmp(up.c_str(), m.prefix, n) == 0) {
            root = m.root;
            sub = std::wstring(m.replace) + up.substr(n);
            return true;
        }
    }
    return false;
}

TSnapshot ReadSnapshot(HKEY k) {
    TSnapshot s;
    for (DWORD i = 0;; ++i) {
        std::vector<wchar_t> name(16384);
        DWORD nameLen = 16384, type = 0, size = 0;
        LONG r = RegEnumValueW(k, i, name.data(), &nameLen, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        // Only an entry that does not fit is passed over; any other answer (the key deleted under
        // the handle) would come again for every index.
        if (r == ERROR_MORE_DATA) continue;
        if (r != ERROR_SUCCESS) break;
        TValue v;
        v.Present = true;
        v.Type = type;
        v.Data.resize(size);
        const std::wstring nm(name.data(), nameLen);
        DWORD size2 = size;
        if (RegQueryValueExW(k, nm.c_str(), nullptr, &type, size ? v.Data.data() : nullptr, &size2) != ERROR_SUCCESS)
            continue;
        v.Data.resize(size2);
        v.Type = type;
        s[Lower(nm)] = {nm, std::move(v)};
    }
    return s;
}

std::map<std::wstring, std::wstring> ReadSubKeys(HKEY k) {
    std::map<std::wstring, std::wstring> m;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD len = 256;
        const LONG r = RegEnumKeyExW(k, i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_MORE_DATA) continue;   // as for the values above
        if (r != ERROR_SUCCESS) break;
        const std::wstring nm(name, len);
        m[Lower(nm)] = nm;
    }
    return m;
}

bool IsLinkKey(HKEY k) {
    DWORD type = 0;
    return RegQueryValueExW(k, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

// Deletes the key behind the handle: first what lies below it (each child opened as itself, a link
// deleted as a link), then the key through its own handle.
bool DeleteOpenedKey(HKEY k, int depth) {
    using NtDeleteKeyFn = LONG(WINAPI*)(HANDLE);
    static const auto ntDeleteKey = reinterpret_cast<NtDeleteKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    if (!ntDeleteKey || depth > 64) return false;
    if (!IsLinkKey(k)) {
        for (;;) {
            wchar_t name[256];
            DWORD len = 256;
            const LONG r = RegEnumKeyExW(k, 0, name, &len, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r != ERROR_SUCCESS) return false;
            HKEY child = nullptr;
            if (RegOpenKeyExW(k, name, REG_OPTION_OPEN_LINK, KEY_READ | DELETE | KEY_WOW64_64KEY, &child) !=
                ERROR_SUCCESS)
                return false;
            const bool ok = DeleteOpenedKey(child, depth + 1);
            RegCloseKey(child);
            if (!ok) return false;
        }
    }
    return ntDeleteKey(k) == 0;
}

// The program a new subkey starts, and the value text that names it.
std::wstring ProgramOfKey(HKEY k, std::wstring& text, bool& userVariable) {
    const TSnapshot values = ReadSnapshot(k);
    for (const wchar_t* first : {L"imagepath", L"debugger"}) {
        auto it = values.find(first);
        if (it == values.end()) continue;
        text = ValueText(it->second.second.Type, it->second.second.Data);
        const std::wstring p = ProgramOf(it->second.second.Type, it->second.second.Data, &userVariable);
        if (!p.empty()) return p;
    }
    for (const auto& [lower, v] : values) {
        const std::wstring p = ProgramOf(v.second.Type, v.second.Data, &userVariable);
        if (!p.empty()) {
            text = ValueText(v.second.Type, v.second.Data);
            return p;
        }
    }
    return L"";
}

class TDevice {
public:
    ~TDevice() { Unregister(); }

    bool Control(DWORD fn, const uint8_t* in, DWORD inSize, uint8_t* out, DWORD outSize, DWORD& ret) {
        ret = 0;
        switch (fn) {
        case 2049: {
            if (inSize < 8 || !in) return false;
            const HANDLE evt = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(U32(in + 4)));
            if (!evt) return false;
            Unregister();
            return Register(evt);
        }
        case 2050: Unregister(); return true;
        case 2052: return Fetch(out, outSize, ret);
        case 2053: {
            if (inSize < 12 || !in) return false;
            return Answer(U32(in), U32(in + 4), U32(in + 8));
        }
        case 2054:
        case 2055: {
            if (inSize < 12 || !in) return false;
            const DWORD len = U32(in);
            if (len == 0 || (len & 1) || len > inSize - 12) return false;
            std::wstring path(len / 2, L'\0');
            std::memcpy(path.data(), in + 12, len);
            const DWORD rule = fn == 2055 ? 0 : std::min<DWORD>(U32(in + 8), 2);
            // A host of other programs gets no rule of its own: it would act on all it hosts.
            if (rule != 0 && uRegNotify::IsSharedHostProgram(path)) return false;
            return StoreRule(L"Programs", path, rule);
        }
        case 2057: {
            if (inSize < 6 || !in) return false;
            uint16_t id;
            std::memcpy(&id, in, 2);
            return StoreRule(L"Groups", std::to_wstring(id), std::min<DWORD>(U32(in + 2), 2));
        }
        case 2058: return ListGroups(out, outSize, ret);
        case 2061: {
            // Optional input: how many of the newest to skip and how many to give.
            DWORD skip = 0, count = uRegNotify::kLogPageDefault;
            if (in && inSize >= 8) {
                skip = U32(in);
                count = std::min<DWORD>(U32(in + 4), uRegNotify::kLogPageLimit);
            }
            return ListLog(skip, count, out, outSize, ret);
        }
        case 2062: {
            if (inSize < 4 || !in) return false;
            return KestruneJournal::Restore(U32(in));
        }
        case 2059: return ListPrograms(out, outSize, ret);
        case 2063: {
            if (!out || outSize < 4) return false;
            DWORD on = 0;
            if (!StoredSwitch(on)) return false;
            PutU32(out, on);
            ret = 4;
            return true;
        }
        case 2065: {
            if (inSize < 4 || !in) return false;
            return KestruneJournal::RemoveEntry(U32(in));
        }
        case 2064: {
            if (inSize < 4 || !in) return false;
            return StoreSwitch(U32(in) == 1 ? 1 : 0);
        }
        case 2060: {
            std::vector<uint8_t> d(in, in + inSize);
            std::vector<TRuleGroup> groups;
            if (!in || !ParseRuleSet(d, groups)) return false;
            HKEY k = OpenStore(nullptr, KEY_ALL_ACCESS);
            if (!k) return false;
            const bool ok = RegSetValueExW(k, L"RuleSet", 0, REG_BINARY, d.data(), inSize) == ERROR_SUCCESS;
            RegCloseKey(k);
            return ok;
        }
        default: return false;
        }
    }

private:
    bool ListGroups(uint8_t* out, DWORD outSize, DWORD& ret) {
        std::vector<TRuleGroup> groups;
        if (!ParseRuleSet(StoredRuleSet(), groups)) groups.clear();
        const auto rules = StoredRules(L"Groups");
        std::vector<uint8_t> b(groups.size() * 10);
        for (size_t i = 0; i < groups.size(); ++i) {
            const int16_t id = static_cast<int16_t>(groups[i].Id);
            std::memcpy(&b[i * 10], &id, 2);
            PutU32(&b[i * 10 + 2], static_cast<DWORD>(b.size()));
            auto it = rules.find(std::to_wstring(groups[i].Id));
            PutU32(&b[i * 10 + 6], it == rules.end() ? 0 : it->second);
            const uint8_t* p = reinterpret_cast<const uint8_t*>(groups[i].Name.c_str());
            b.insert(b.end(), p, p + (groups[i].Name.size() + 1) * 2);
        }
        b.resize(b.size() + 4);
        PutU32(&b[b.size() - 4], static_cast<DWORD>(groups.size()));
        if (b.size() > kGroupLimit || !out || outSize < b.size()) return false;
        std::memcpy(out, b.data(), b.size());
        ret = static_cast<DWORD>(b.size());
        return true;
    }

    // The protection log, newest first, from the entry `skip`: 36-byte entries (u32 id, state, is-key, has-backup, offsets of
    // time, action, program, key and name), the texts, the count as the last u32. The first call asks
    // for the size.
    bool ListLog(DWORD skip, DWORD count, uint8_t* out, DWORD outSize, DWORD& ret) {
        const auto entries = KestruneJournal::ReadLog(skip, count);
        std::vector<uint8_t> b(entries.size() * 36);
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            uint8_t* r = &b[i * 36];
            PutU32(r, e.Id);
            const DWORD state = LogStateCode(e.State);
            PutU32(r + 4, state);
            PutU32(r + 8, e.IsKey ? 1 : 0);
            PutU32(r + 12, KestruneJournal::CanPutBack(e) ? 1 : 0);
            const std::wstring* texts[] = {&e.Time, &e.Action, &e.Program, &e.Key, &e.Name};
            for (int t = 0; t < 5; ++t) {
                PutU32(&b[i * 36 + 16 + 4 * t], static_cast<DWORD>(b.size()));
                const uint8_t* p = reinterpret_cast<const uint8_t*>(texts[t]->c_str());
                b.insert(b.end(), p, p + (texts[t]->size() + 1) * 2);
            }
        }
        b.resize(b.size() + 4);
        PutU32(&b[b.size() - 4], static_cast<DWORD>(entries.size()));
        if (!out) {
            ret = static_cast<DWORD>(b.size());
            return true;
        }
        if (outSize < b.size()) return false;
        std::memcpy(out, b.data(), b.size());
        ret = static_cast<DWORD>(b.size());
        return true;
    }

    bool ListPrograms(uint8_t* out, DWORD outSize, DWORD& ret) {
        const auto rules = StoredRules(L"Programs");
        std::vector<uint8_t> b(rules.size() * 8);
        size_t i = 0;
        for (const auto& [path, rule] : rules) {
            PutU32(&b[i * 8], rule);
            PutU32(&b[i * 8 + 4], static_cast<DWORD>(b.size()));
            const uint8_t* p = reinterpret_cast<const uint8_t*>(path.c_str());
            b.insert(b.end(), p, p + (path.size() + 1) * 2);
            ++i;
        }
        b.resize(b.size() + 4);
        PutU32(&b[b.size() - 4], static_cast<DWORD>(rules.size()));
        if (!out) {  // the first call asks for the size
            ret = static_cast<DWORD>(b.size());
            return true;
        }
        if (outSize < b.size()) return false;
        std::memcpy(out, b.data(), b.size());
        ret = static_cast<DWORD>(b.size());
        return true;
    }

    bool Register(HANDLE evt) {
        std::vector<TRuleGroup> groups;
        if (!ParseRuleSet(StoredRuleSet(), groups)) return false;
        HANDLE own = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), evt, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return false;
        std::lock_guard<std::mutex> g(lock_);
        client_ = own;
        watches_.clear();
        for (const auto& grp : groups) {
            for (const auto& e : grp.Entries) {
                auto w = std::make_unique<TWatch>();
                w->GroupId = grp.Id;
                w->KernelKey = e.Key;
                w->Value = Lower(e.Value);
                w->Keys = (grp.Mask & kKeyCreationMask) && e.Value.empty();
                if (!MapKernelKey(e.Key, w->Root, w->SubKey)) continue;
                w->Event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
                watches_.push_back(std::move(w));
            }
        }
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (auto& w : watches_) Arm(*w);
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    void Unregister() {
        if (thread_.joinable()) {
            SetEvent(stop_);
            thread_.join();
        }
        std::lock_guard<std::mutex> g(lock_);
        for (auto& w : watches_) {
            if (w->Key) RegCloseKey(w->Key);
            if (w->Event) CloseHandle(w->Event);
        }
        watches_.clear();
        if (stop_) CloseHandle(stop_);
        stop_ = nullptr;
        if (client_) CloseHandle(client_);
        client_ = nullptr;
        ready_.clear();
        asked_.clear();
    }

    // Opens the key when it is there, takes its values and asks to be told of the next change.
    void Arm(TWatch& w) {
        if (!w.Key) {
            if (RegOpenKeyExW(w.Root, w.SubKey.c_str(), 0, KEY_READ | KEY_NOTIFY | KEY_WOW64_64KEY, &w.Key) !=
                ERROR_SUCCESS) {
                w.Key = nullptr;
                return;
            }
            w.Snap = ReadSnapshot(w.Key);
            if (w.Keys) {
                w.SubKeys = ReadSubKeys(w.Key);
                w.Known.clear();
                for (const auto& [lower, name] : w.SubKeys) w.Known[lower] = true;
                w.Fresh.clear();
            }
        }
        if (RegNotifyChangeKeyValue(w.Key, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_NAME, w.Event, TRUE) !=
            ERROR_SUCCESS) {
            RegCloseKey(w.Key);
            w.Key = nullptr;
        }
    }

    void Run() {
        for (;;) {
            std::vector<HANDLE> handles{stop_};
            std::vector<TWatch*> order;
            bool settling = false;
            {
                std::lock_guard<std::mutex> g(lock_);
                for (auto& w : watches_) {
                    if (w->Key && handles.size() < MAXIMUM_WAIT_OBJECTS) {
                        handles.push_back(w->Event);
                        order.push_back(w.get());
                    }
                    settling = settling || !w->Fresh.empty();
                }
            }
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                                   settling ? 50 : 1000);
            if (r == WAIT_OBJECT_0) return;
            std::lock_guard<std::mutex> g(lock_);
            for (auto& w : watches_) Settle(*w);
            if (settling && r == WAIT_TIMEOUT) continue;
            if (r > WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + handles.size()) {
                TWatch& w = *order[r - WAIT_OBJECT_0 - 1];
                // Asked to be told again before the key is read, so a change made while it is read
                // brings another look instead of going unseen.
                Arm(w);
                if (w.Key) Compare(w);
            } else {
                // A key that did not exist yet may have been made meanwhile.
                for (auto& w : watches_)
                    if (!w->Key) Arm(*w);
            }
        }
    }

    // Lock held. Reports each value that differs from the last look, then takes the new look.
    void Compare(TWatch& w) {
        TSnapshot now = ReadSnapshot(w.Key);
        std::map<std::wstring, bool> names;
        for (const auto& [k, v] : w.Snap) names[k] = true;
        for (const auto& [k, v] : now) names[k] = true;
        const std::wstring ours = LibraryFolder();
        for (const auto& [k, unused] : names) {
            (void)unused;
            auto a = w.Snap.find(k);
            auto b = now.find(k);
            const TValue before = a == w.Snap.end() ? TValue{} : a->second.second;
            const TValue after = b == now.end() ? TValue{} : b->second.second;
            if (before == after) continue;
            const std::wstring name = b != now.end() ? b->second.first : a->second.first;
            if (!w.Value.empty()) {
                const std::wstring want = w.Value == L"(default)" ? L"" : w.Value;
                if (Lower(name) != want) continue;
            }
            bool userVariable = false;
            std::wstring prog = ProgramOf(after.Type, after.Data, &userVariable);
            if (prog.empty()) prog = ProgramOf(before.Type, before.Data, &userVariable);
            // Our own programs, unless a user's variable decides where the value leads.
            if (!prog.empty() && !userVariable && InsideFolder(prog, ours)) continue;
            // A further change of a value whose report still waits: the report now stands for it.
            if (TPending* q = WaitingValue(w.Root, w.SubKey, name)) {
                q->After = after;
                if (!prog.empty()) {
                    q->ProgramDos = prog;
                    q->Program = DeviceForm(prog);
                }
                continue;
            }
            // Put back from the log by the user: accepted once.
            if (KestruneJournal::TakeRestoreMark(FullKey(w.Root, w.SubKey), name, false)) continue;
            TPending p;
            p.GroupId = w.GroupId;
            p.ProgramDos = prog;
            p.Program = DeviceForm(prog);
            p.KernelKey = w.KernelKey;
            p.ValueName = name;
            p.Root = w.Root;
            p.SubKey = w.SubKey;
            p.Before = before;
            p.After = after;
            const wchar_t* why = kActionProgram;
            DWORD rule = ProgramRule(p.Program);
            if (rule == 0) {
                rule = GroupRule(w.GroupId);
                why = kActionLocation;
            }
            if (rule == 1) {
                LogKept(p, why);
                continue;
            }
            if (rule == 2) {
                Restore(p, &now, why);
                continue;
            }
            p.IdA = ++seq_;
            p.IdB = GetCurrentProcessId();
            ready_.push_back(std::move(p));
        }
        w.Snap = std::move(now);
        if (w.Keys) {
            auto subs = ReadSubKeys(w.Key);
            for (const auto& [lower, nm] : subs)
                if (!w.SubKeys.count(lower)) w.Fresh.push_back({nm, GetTickCount()});
            for (const auto& [lower, nm] : w.SubKeys) {
                if (subs.count(lower)) continue;
                // Gone again: a name made later is a new key.
                w.Known.erase(lower);
                w.Fresh.erase(std::remove_if(w.Fresh.begin(), w.Fresh.end(),
                                             [&](const auto& f) { return Lower(f.first) == lower; }),
                              w.Fresh.end());
            }
            w.SubKeys = std::move(subs);
        }
        if (!ready_.empty() && client_) SetEvent(client_);
    }

    // Lock held. Reports the new subkeys that have settled.
    void Settle(TWatch& w) {
        if (w.Fresh.empty() || !w.Key) return;
        const DWORD now = GetTickCount();
        const std::wstring ours = LibraryFolder();
        for (size_t i = 0; i < w.Fresh.size();) {
            if (now - w.Fresh[i].second < kSettleMs) {
                ++i;
                continue;
            }
            const std::wstring name = w.Fresh[i].first;
            w.Fresh.erase(w.Fresh.begin() + static_cast<std::ptrdiff_t>(i));
            if (w.Known.count(Lower(name)) || Waiting(w.GroupId, name)) continue;
            HKEY sub = nullptr;
            if (RegOpenKeyExW(w.Key, name.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | KEY_WOW64_64KEY, &sub) !=
                ERROR_SUCCESS)
                continue;  // gone already
            TPending p;
            p.IsKey = true;
            p.SubKeyName = name;
            bool userVariable = false;
            const std::wstring prog = IsLinkKey(sub) ? std::wstring() : ProgramOfKey(sub, p.KeyText, userVariable);
            RegCloseKey(sub);
            if (!prog.empty() && !userVariable && InsideFolder(prog, ours)) {  // our own programs
                w.Known[Lower(name)] = true;
                continue;
            }
            p.GroupId = w.GroupId;
            p.ProgramDos = prog;
            p.Program = DeviceForm(prog);
            p.KernelKey = w.KernelKey;
            p.Root = w.Root;
            p.SubKey = w.SubKey;
            if (KestruneJournal::TakeRestoreMark(FullKey(p.Root, p.SubKey), name, true)) {  // put back from the log
                KeepSubKey(p);
                continue;
            }
            const wchar_t* why = kActionProgram;
            DWORD rule = ProgramRule(p.Program);
            if (rule == 0) {
                rule = GroupRule(w.GroupId);
                why = kActionLocation;
            }
            if (rule == 1) {
                KeepSubKey(p);
                LogKept(p, why);
                continue;
            }
            if (rule == 2) {
                RemoveSubKey(p, why);
                continue;
            }
            p.IdA = ++seq_;
            p.IdB = GetCurrentProcessId();
            ready_.push_back(std::move(p));
        }
        if (!ready_.empty() && client_) SetEvent(client_);
    }

    // Lock held. The same new subkey seen through a second key of its group (a control set and its
    // link) is asked about once.
    bool Waiting(int groupId, const std::wstring& name) const {
        for (const auto* q : {&ready_, &asked_})
            for (const auto& p : *q)
                if (p.IsKey && p.GroupId == groupId && _wcsicmp(p.SubKeyName.c_str(), name.c_str()) == 0) return true;
        return false;
    }

    // Lock held. The report of a value change that is not answered yet (queued or asked).
    TPending* WaitingValue(HKEY root, const std::wstring& subKey, const std::wstring& name) {
        const DWORD now = GetTickCount();
        asked_.erase(std::remove_if(asked_.begin(), asked_.end(),
                                    [&](const TPending& p) { return now - p.AskedAt > kAbandonMs; }),
                     asked_.end());
        for (auto* q : {&ready_, &asked_})
            for (auto& p : *q)
                if (!p.IsKey && p.Root == root && _wcsicmp(p.SubKey.c_str(), subKey.c_str()) == 0 &&
                    _wcsicmp(p.ValueName.c_str(), name.c_str()) == 0)
                    return &p;
        return nullptr;
    }

    // The log entry of a change a rule allowed.
    static void LogKept(const TPending& p, const wchar_t* why) {
        KestruneJournal::TLogEntry e;
        e.State = KestruneJournal::kKept;
        e.Action = why;
        e.Program = p.ProgramDos;
        e.Key = FullKey(p.Root, p.SubKey);
        e.IsKey = p.IsKey;
        e.Name = p.IsKey ? p.SubKeyName : p.ValueName;
        KestruneJournal::AddEntry(e);
    }

    // Lock held. An allowed new subkey becomes one of the known ones.
    void KeepSubKey(const TPending& p) {
        for (auto& w : watches_)
            if (w->Keys && w->Root == p.Root && _wcsicmp(w->SubKey.c_str(), p.SubKey.c_str()) == 0)
                w->Known[Lower(p.SubKeyName)] = true;
    }

    // Lock held. Removes a new subkey with everything below it, once it is exported and logged; a name
    // known to any watch of the key (there before the watch began, or allowed) is never removed.
    bool RemoveSubKey(const TPending& p, const wchar_t* why) {
        const std::wstring lower = Lower(p.SubKeyName);
        if (lower.empty() || p.SubKeyName.find(L'\\') != std::wstring::npos) return false;
        for (auto& w : watches_)
            if (w->Root == p.Root && _wcsicmp(w->SubKey.c_str(), p.SubKey.c_str()) == 0 &&
                w->Keys && w->Known.count(lower))
                return false;
        KestruneJournal::TLogEntry e;
        e.Action = why;
        e.Program = p.ProgramDos;
        e.Key = FullKey(p.Root, p.SubKey);
        e.Name = p.SubKeyName;
        e.IsKey = true;
        HKEY parent = nullptr;
        // Opened by name again: a registry link placed on the way since the report is followed only
        // while it stays in the hive the watch names.
        if (WowRegistry::OpenKeyInItsHive(p.Root, p.SubKey, KEY_READ | KEY_WOW64_64KEY, false, parent) != ERROR_SUCCESS) {
            e.State = KestruneJournal::kFailed;
            KestruneJournal::AddEntry(e);
            return false;
        }
        HKEY sub = nullptr;
        if (RegOpenKeyExW(parent, p.SubKeyName.c_str(), REG_OPTION_OPEN_LINK, KEY_READ | DELETE | KEY_WOW64_64KEY,
                          &sub) != ERROR_SUCCESS) {
            RegCloseKey(parent);
            e.State = KestruneJournal::kSkipped;  // gone already
            KestruneJournal::AddEntry(e);
            return false;
        }
        bool ok = false;
        if (!KestruneJournal::BackupKey(p.Root, p.SubKey + L"\\" + p.SubKeyName, e.Backup, e.Hash)) {
            e.State = KestruneJournal::kFailed;  // no backup, no removal
            KestruneJournal::AddEntry(e);
        } else if (const DWORD id = KestruneJournal::AddEntry(e)) {
            ok = DeleteOpenedKey(sub, 0);
            KestruneJournal::SetState(id, ok ? KestruneJournal::kDone : KestruneJournal::kFailed);
        }
        RegCloseKey(sub);
        RegCloseKey(parent);
        return ok;
    }

    // Lock held. Puts the value back as it was, while it still holds what the report shows; what it
    // holds is exported and logged first. The look that follows sees no change.
    bool Restore(const TPending& p, TSnapshot* look, const wchar_t* why) {
        KestruneJournal::TLogEntry e;
        e.Action = why;
        e.Program = p.ProgramDos;
        e.Key = FullKey(p.Root, p.SubKey);
        e.Name = p.ValueName;
        HKEY k = nullptr;
        // Never through a registry link placed since the report that leads out of the watched hive.
        if (WowRegistry::OpenKeyInItsHive(p.Root, p.SubKey, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, false, k) !=
            ERROR_SUCCESS) {
            e.State = KestruneJournal::kFailed;
            KestruneJournal::AddEntry(e);
            return false;
        }
        const TValue now = ReadValue(k, p.ValueName);
        if (!(now == p.After)) {  // changed since the report: that change is another's to judge
            RegCloseKey(k);
            e.State = KestruneJournal::kSkipped;
            KestruneJournal::AddEntry(e);
            return false;
        }
        if (now.Present && !KestruneJournal::WriteBackup(
                               KestruneJournal::ValueExportText(e.Key, p.ValueName, now.Type, now.Data), e.Backup,
                               e.Hash)) {
            RegCloseKey(k);
            e.State = KestruneJournal::kFailed;  // no backup, no change
            KestruneJournal::AddEntry(e);
            return false;
        }
        // What the change leaves, so that a put-back never writes over a value set again since.
        if (p.Before.Present) {
            const std::wstring left = KestruneJournal::ValueExportText(e.Key, p.ValueName, p.Before.Type, p.Before.Data);
            e.Left = KestruneJournal::Sha256Hex(left.data(), left.size() * 2);
        } else {
            e.Left = KestruneJournal::kLeftAbsent;
        }
        const DWORD id = KestruneJournal::AddEntry(e);
        if (!id) {
            RegCloseKey(k);
            return false;
        }
        const LONG r = p.Before.Present ? RegSetValueExW(k, p.ValueName.c_str(), 0, p.Before.Type,
                                                         p.Before.Data.data(), static_cast<DWORD>(p.Before.Data.size()))
                                        : RegDeleteValueW(k, p.ValueName.c_str());
        RegCloseKey(k);
        KestruneJournal::SetState(id, r == ERROR_SUCCESS ? KestruneJournal::kDone : KestruneJournal::kFailed);
        if (r != ERROR_SUCCESS) return false;
        if (look) {
            if (p.Before.Present) (*look)[Lower(p.ValueName)] = {p.ValueName, p.Before};
            else look->erase(Lower(p.ValueName));
        }
        for (auto& w : watches_)
            if (w->Root == p.Root && _wcsicmp(w->SubKey.c_str(), p.SubKey.c_str()) == 0 && &w->Snap != look) {
                if (p.Before.Present) w->Snap[Lower(p.ValueName)] = {p.ValueName, p.Before};
                else w->Snap.erase(Lower(p.ValueName));
            }
        return true;
    }

    bool Fetch(uint8_t* out, DWORD outSize, DWORD& ret) {
        std::lock_guard<std::mutex> g(lock_);
        if (ready_.empty() || !out || outSize < 40) return false;
        TPending p = std::move(ready_.front());
        ready_.pop_front();
        std::vector<uint8_t> b(40, 0);
        auto add = [&](size_t field, const std::wstring& s) {
            // Texts that would not fit are cut so the answer stays within its size.
            const size_t room = std::min<size_t>(outSize, kFetchLimit);
            if (b.size() + 2 > room) return;
            const size_t chars = std::min(s.size(), (room - b.size()) / 2 - 1);
            PutU32(&b[field], static_cast<DWORD>(b.size()));
            const uint8_t* q = reinterpret_cast<const uint8_t*>(s.c_str());
            b.insert(b.end(), q, q + chars * 2);
            b.push_back(0);
            b.push_back(0);
        };
        PutU32(&b[4], p.IdA);
        PutU32(&b[8], p.IdB);
        PutU32(&b[12], static_cast<DWORD>(p.GroupId));
        add(20, p.Program);
        add(24, p.KernelKey);
        if (p.IsKey) {
            add(28, p.SubKeyName);
            add(36, p.KeyText);
        } else {
            add(32, p.ValueName);
            add(36, p.After.Present ? ValueText(p.After.Type, p.After.Data) : L"");
            add(16, p.Before.Present ? ValueText(p.Before.Type, p.Before.Data) : L"");
        }
        PutU32(&b[0], static_cast<DWORD>(b.size()));
        std::memcpy(out, b.data(), b.size());
        ret = static_cast<DWORD>(b.size());
        p.AskedAt = GetTickCount();
        asked_.push_back(std::move(p));
        if (!ready_.empty() && client_) SetEvent(client_);
        return true;
    }

    bool Answer(DWORD a, DWORD b, DWORD decision) {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = asked_.begin(); it != asked_.end(); ++it) {
            if (it->IdA != a || it->IdB != b) continue;
            if (it->IsKey) {
                if (decision == 2) RemoveSubKey(*it, kActionNotice);
                else KeepSubKey(*it);
            } else if (decision == 2) {
                Restore(*it, nullptr, kActionNotice);
            }
            asked_.erase(it);
            return true;
        }
        return false;
    }

    std::mutex lock_;
    std::vector<std::unique_ptr<TWatch>> watches_;
    std::deque<TPending> ready_, asked_;
    HANDLE client_ = nullptr, stop_ = nullptr;
    std::thread thread_;
    DWORD seq_ = 0;
};

std::mutex g_lock;
TDevice* g_device = nullptr;
int g_opens = 0;

}  // namespace

extern "C" __declspec(dllexport) DWORD WINAPI GetDrvHandle(DWORD driverNumber) {
    if (driverNumber != 3) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_device) {
        // What a stopped run left pending is settled before this device changes anything.
        KestruneJournal::SettlePending();
        g_device = new TDevice();
    }
    ++g_opens;
    return kRegNotifyHandle;
}

extern "C" __declspec(dllexport) BOOL WINAPI DrvDeviceIoControl(DWORD handle, DWORD code, const void* in, DWORD inSize,
                                                                void* out, DWORD outSize, DWORD* returned) {
    DWORD ret = 0;
    if (returned) *returned = 0;
    TDevice* dev = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        dev = handle == kRegNotifyHandle ? g_device : nullptr;
    }
    if (!dev || (code & 0xFFFF0003u) != 0x00220000u) return FALSE;
    const bool ok = dev->Control(Function(code), static_cast<const uint8_t*>(in), in ? inSize : 0,
                                 static_cast<uint8_t*>(out), out ? outSize : 0, ret);
    if (returned) *returned = ret;
    return ok ? TRUE : FALSE;
}

extern "C" __declspec(dllexport) void WINAPI DrvCloseHandle(DWORD handle) {
    if (handle != kRegNotifyHandle) return;
    TDevice* dead = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_opens > 0 && --g_opens == 0) {
            dead = g_device;
            g_device = nullptr;
        }
    }
    delete dead;
}
