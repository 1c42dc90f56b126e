#include "outside/kestrune/KestruneJournal.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>

#include "classlib/Hash.h"
#include "engines/RegExport.h"
#include "public/DataFolder.h"
#include "public/PublicFuns.h"
#include "public/OwnFolderAtUse.h"

namespace KestruneJournal {

namespace {

constexpr ULONGLONG kMarkLifetime = 10ull * 60 * 10000000;  // ten minutes in 100-ns units
constexpr ULONGLONG kClockSlack = 60ull * 10000000;          // the server's and our clock may differ a little
constexpr size_t kBackupLimit = 64u << 20;

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

std::wstring IdName(DWORD id) {
    wchar_t buf[16];
    swprintf(buf, 16, L"%010lu", static_cast<unsigned long>(id));
    return buf;
}

std::wstring ReadText(HKEY k, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > 65536)
        return L"";
    std::wstring s(size / 2 + 1, L'\0');
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &size) != ERROR_SUCCESS)
        return L"";
    s.resize(wcsnlen(s.c_str(), size / 2));
    return s;
}

DWORD ReadDword(HKEY k, const wchar_t* name, DWORD def = 0) {
    DWORD type = 0, v = 0, size = sizeof v;
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return def;
    return v;
}

bool WriteText(HKEY k, const wchar_t* name, const std::wstring& s) {
    return RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                          static_cast<DWORD>((s.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool WriteDword(HKEY k, const wchar_t* name, DWORD v) {
    return RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

std::wstring NowText() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    wchar_t buf[32];
    swprintf(buf, 32, L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return buf;
}

ULONGLONG NowFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// Reads a backup of the backup folder, opened at the time of use (no link, inside the folder).
bool ReadBackupFile(const std::wstring& name, std::string& bytes) {
    const OwnFolderAtUse::TOwnFolder folder(BackupFolder(), false);
    HANDLE h = folder.OpenFile(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 0 && static_cast<ULONGLONG>(size.QuadPart) <= kBackupLimit;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD got = 0;
        ok = bytes.empty() || (ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                               got == bytes.size());
    }
    CloseHandle(h);
    return ok;
}

}  // namespace

bool TrustedStoreSecurity(PSID owner, PACL dacl) {
    if (!owner || !dacl) return false;  // no access list lets everyone in
    if (!IsWellKnownSid(owner, WinBuiltinAdministratorsSid) && !IsWellKnownSid(owner, WinLocalSystemSid)) return false;
    constexpr ACCESS_MASK kChanging = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return false;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;  // callback and object entries are not ours
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        if (!(allowed->Mask & kChanging)) continue;
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!IsWellKnownSid(sid, WinBuiltinAdministratorsSid) && !IsWellKnownSid(sid, WinLocalSystemSid) &&
            !IsWellKnownSid(sid, WinCreatorOwnerSid))
            return false;
    }
    return true;
}

namespace {

// The key's owner and access list, read through its own handle.
bool TrustedStoreKey(HKEY k) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(k, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const bool ok = TrustedStoreSecurity(owner, dacl);
    LocalFree(sd);
    return ok;
}

// Opens or makes one key of the store below parent and checks it; nullptr when it fails.
HKEY OpenStoreKey(HKEY parent, const std::wstring& path, REGSAM access, bool create) {
    HKEY k = nullptr;
    access |= READ_CONTROL | KEY_WOW64_64KEY;
    if (!create) {
        if (RegOpenKeyExW(parent, path.c_str(), 0, access, &k) != ERROR_SUCCESS) return nullptr;
    } else {
        // Administrators and the system change the store; everyone else may only read it. The owner is
        // set explicitly; the list is given to the keys made here and inherited below them.
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)(A;OICI;KR;;;BU)", SDDL_REVISION_1, &sd, nullptr))
            return nullptr;
        sa.lpSecurityDescriptor = sd;
        const LONG r = RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0, access, &sa, &k, nullptr);
        LocalFree(sd);
        if (r != ERROR_SUCCESS) return nullptr;
    }
    // A key made before by anyone else is trusted only with our owner and list.
    if (!TrustedStoreKey(k)) {
        RegCloseKey(k);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return k;
}

}  // namespace

HKEY OpenStore(const wchar_t* sub, REGSAM access) {
    const bool create = (access & ~(KEY_READ | KEY_WOW64_64KEY)) != 0;
    HKEY store = OpenStoreKey(HKEY_LOCAL_MACHINE, kStoreKey, create ? KEY_ALL_ACCESS : KEY_READ, create);
    if (!store || !sub || !*sub) return store;
    HKEY k = OpenStoreKey(store, sub, access, create);
    RegCloseKey(store);
    return k;
}

bool StoreMissing() {
    HKEY k = nullptr;
    const LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStoreKey, 0, KEY_READ | KEY_WOW64_64KEY, &k);
    if (r == ERROR_SUCCESS) RegCloseKey(k);
    return r == ERROR_FILE_NOT_FOUND;
}

std::wstring LibraryFolder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LibraryFolder), &self);
    wchar_t buf[MAX_PATH * 4] = {};
    GetModuleFileNameW(self, buf, MAX_PATH * 4);
    std::wstring p = buf;
    const size_t slash = p.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

std::wstring BackupFolder() {
    // Below the profile folder the system gives the user, as the main program's data folder: never
    // where the user's own folder values point.
    std::wstring data = DataFolder::ChooseDataFolder(LibraryFolder(), PublicFuns::AppDataFolder());
    if (!data.empty() && data.back() != L'\\') data += L'\\';
    return data + kBackupFolderName + L"\\";
}

std::wstring Sha256Hex(const void* data, size_t size) {
    return classlib::Sha256HexOfBytes(std::string(static_cast<const char*>(data), size));
}

DWORD AddEntry(const TLogEntry& e) {
    HKEY log = OpenStore(L"Log", KEY_ALL_ACCESS);
    if (!log) return 0;
    DWORD id = std::max<DWORD>(ReadDword(log, L"NextId", 1), 1);
    HKEY k = nullptr;
    for (int tries = 0; tries < 1000; ++tries, ++id) {
        DWORD how = 0;
        if (RegCreateKeyExW(log, IdName(id).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &how) != ERROR_SUCCESS) {
            k = nullptr;
            break;
        }
        if (how == REG_CREATED_NEW_KEY) break;  // this id is ours alone
        RegCloseKey(k);
        k = nullptr;
    }
    if (!k) {
        RegCloseKey(log);
        return 0;
    }
    bool ok = WriteText(k, L"State", e.State.empty() ? kPending : e.State) && WriteText(k, L"Time", NowText()) &&
              WriteText(k, L"Action", e.Action) && WriteText(k, L"Program", e.Program) && WriteText(k, L"Key", e.Key) &&
              WriteText(k, L"Name", e.Name) && WriteDword(k, L"IsKey", e.IsKey ? 1 : 0) &&
              WriteText(k, L"Backup", e.Backup) && WriteText(k, L"Hash", e.Hash) &&
              (e.Left.empty() || WriteText(k, L"Left", e.Left));
    ok = ok && RegFlushKey(k) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (!ok) {
        RegDeleteKeyExW(log, IdName(id).c_str(), KEY_WOW64_64KEY, 0);
        RegCloseKey(log);
        return 0;
    }
    WriteDword(log, L"NextId", id + 1);
    // The entry that falls out of the newest kLogLimit goes, unless it can still put something back:
    // that one stays until the user removes it.
    if (id > kLogLimit) {
        TLogEntry old;
        if (ReadEntry(id - kLogLimit, old) && !CanPutBack(old))
            RegDeleteKeyExW(log, IdName(id - kLogLimit).c_str(), KEY_WOW64_64KEY, 0);
    }
    RegFlushKey(log);
    RegCloseKey(log);
    return id;
}

bool SetState(DWORD id, const std::wstring& state) {
    HKEY log = OpenStore(L"Log", KEY_ALL_ACCESS);
    if (!log) return false;
    HKEY k = nullptr;
    bool ok = RegOpenKeyExW(log, IdName(id).c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS;
    if (ok) {
        ok = WriteText(k, L"State", state) && RegFlushKey(k) == ERROR_SUCCESS;
        RegCloseKey(k);
    }
    RegCloseKey(log);
    return ok;
}

bool RemoveEntry(DWORD id) {
    HKEY log = OpenStore(L"Log", KEY_ALL_ACCESS);
    if (!log) return false;
    const bool ok = id != 0 && RegDeleteKeyExW(log, IdName(id).c_str(), KEY_WOW64_64KEY, 0) == ERROR_SUCCESS;
    if (ok) RegFlushKey(log);
    RegCloseKey(log);
    return ok;
}

bool ReadEntry(DWORD id, TLogEntry& e) {
    e = TLogEntry{};
    HKEY log = OpenStore(L"Log", KEY_READ);
    if (!log) return false;
    HKEY k = nullptr;
    const bool ok = RegOpenKeyExW(log, IdName(id).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS;
    if (ok) {
        e.Id = id;
        e.State = ReadText(k, L"State");
        e.Time = ReadText(k, L"Time");
        e.Action = ReadText(k, L"Action");
        e.Program = ReadText(k, L"Program");
        e.Key = ReadText(k, L"Key");
        e.Name = ReadText(k, L"Name");
        e.IsKey = ReadDword(k, L"IsKey") != 0;
        e.Backup = ReadText(k, L"Backup");
        e.Hash = ReadText(k, L"Hash");
        e.Left = ReadText(k, L"Left");
        RegCloseKey(k);
    }
    RegCloseKey(log);
    return ok;
}

bool CanPutBack(const TLogEntry& e) { return e.State == kDone && !e.Backup.empty(); }

namespace {

// The root and subkey of a full key path ("HKEY_CURRENT_USER\..."); false for any other root.
bool SplitFullKey(const std::wstring& full, HKEY& root, std::wstring& sub) {
    for (HKEY h : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CLASSES_ROOT}) {
        const std::wstring name = RegExport::RegRootName(h) + L"\\";
        if (full.size() > name.size() && _wcsnicmp(full.c_str(), name.c_str(), name.size()) == 0) {
            root = h;
            sub = full.substr(name.size());
            return true;
        }
    }
    return false;
}

// The export text of what the entry's value or key holds now; empty when it is not there. False
// when it cannot be read.
bool TextNow(const TLogEntry& e, std::wstring& text) {
    text.clear();
    HKEY root = nullptr;
    std::wstring sub;
    if (!SplitFullKey(e.Key, root, sub)) return false;
    if (e.IsKey) {
        HKEY k = nullptr;
        const LONG r = RegOpenKeyExW(root, (sub + L"\\" + e.Name).c_str(), REG_OPTION_OPEN_LINK,
                                     KEY_READ | KEY_WOW64_64KEY, &k);
        if (r == ERROR_FILE_NOT_FOUND) return true;
        if (r != ERROR_SUCCESS) return false;
        RegCloseKey(k);
        RegExport::TRegExportBuffer buffer;
        if (!buffer.AppendKey(root, sub + L"\\" + e.Name)) return false;
        text = buffer.Text();
        return true;
    }
    HKEY k = nullptr;
    LONG r = RegOpenKeyExW(root, sub.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &k);
    if (r == ERROR_FILE_NOT_FOUND) return true;
    if (r != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    r = RegQueryValueExW(k, e.Name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<uint8_t> data(size);
    if (r == ERROR_SUCCESS)
        r = RegQueryValueExW(k, e.Name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    RegCloseKey(k);
    if (r == ERROR_FILE_NOT_FOUND) return true;
    if (r != ERROR_SUCCESS) return false;
    data.resize(size);
    text = ValueExportText(e.Key, e.Name, type, data);
    return true;
}

}  // namespace

void SettlePending() {
    for (const TLogEntry& e : ReadLog(0, static_cast<size_t>(-1))) {
        if (e.State != kPending || e.Backup.empty() || e.Hash.size() != 64) continue;
        std::string bytes;
        if (!ReadBackupFile(e.Backup, bytes) || Lower(Sha256Hex(bytes.data(), bytes.size())) != Lower(e.Hash) ||
            bytes.size() < 2 || (bytes.size() & 1))
            continue;
        std::wstring backup((bytes.size() - 2) / 2, L'\0');
        if (!backup.empty()) std::memcpy(backup.data(), bytes.data() + 2, backup.size() * 2);
        std::wstring now;
        if (!TextNow(e, now)) continue;
        SetState(e.Id, now == backup ? kFailed : kDone);
    }
}

std::vector<TLogEntry> ReadLog(size_t skip, size_t limit) {
    std::vector<DWORD> ids;
    HKEY log = OpenStore(L"Log", KEY_READ);
    if (log) {
        for (DWORD i = 0;; ++i) {
            wchar_t name[64];
            DWORD len = 64;
            const LONG r = RegEnumKeyExW(log, i, name, &len, nullptr, nullptr, nullptr, nullptr);
            if (r == ERROR_NO_MORE_ITEMS) break;
            if (r == ERROR_MORE_DATA) continue;   // no entry's name
            if (r != ERROR_SUCCESS) break;
            wchar_t* end = nullptr;
            const unsigned long id = wcstoul(name, &end, 10);
            if (end && !*end && id) ids.push_back(static_cast<DWORD>(id));
        }
        RegCloseKey(log);
    }
    std::sort(ids.rbegin(), ids.rend());
    std::vector<TLogEntry> out;
    ids.erase(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(skip, ids.size())));
    for (DWORD id : ids) {
        if (out.size() >= limit) break;
        TLogEntry e;
        if (ReadEntry(id, e)) out.push_back(std::move(e));
    }
    return out;
}

std::wstring ValueExportText(const std::wstring& fullKey, const std::wstring& name, DWORD type,
                             const std::vector<uint8_t>& data) {
    std::wstring text = RegExport::kRegFileHeader;
    text += L"\r\n\r\n[" + fullKey + L"]\r\n";
    text += RegExport::FormatRegValue(name, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
    text += L"\r\n\r\n";
    return text;
}

bool WriteBackup(const std::wstring& text, std::wstring& baseName, std::wstring& hash) {
    baseName.clear();
    hash.clear();
    // The folder is checked now and held until the file is written: a junction placed there, or the
    // folder swapped meanwhile, gets no backup (and so nothing is removed).
    const OwnFolderAtUse::TOwnFolder folder(BackupFolder(), true);
    if (!folder.Valid()) return false;
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    const std::wstring digest = Sha256Hex(bytes.data(), bytes.size());
    if (digest.empty()) return false;
    static std::atomic<unsigned> counter{0};
    SYSTEMTIME t;
    GetLocalTime(&t);
    for (int tries = 0; tries < 100; ++tries) {
        wchar_t name[96];
        swprintf(name, 96, L"RegProtect-%04u%02u%02u-%02u%02u%02u-%lu-%u.reg", t.wYear, t.wMonth, t.wDay, t.wHour,
                 t.wMinute, t.wSecond, GetCurrentProcessId(), counter.fetch_add(1));
        HANDLE h = folder.OpenFile(name, GENERIC_WRITE | DELETE, 0, CREATE_NEW);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        DWORD written = 0;
        bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
        ok = FlushFileBuffers(h) && ok;
        if (!ok) {
            // A half-written backup goes, through the handle that wrote it.
            FILE_DISPOSITION_INFO gone{TRUE};
            SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
        }
        ok = CloseHandle(h) && ok;
        if (!ok) return false;
        baseName = name;
        hash = digest;
        return true;
    }
    return false;
}

bool BackupKey(HKEY root, const std::wstring& subKey, std::wstring& baseName, std::wstring& hash) {
    RegExport::TRegExportBuffer buffer;
    if (!buffer.AppendKey(root, subKey)) return false;  // not saved completely: nothing is removed
    return WriteBackup(buffer.Text(), baseName, hash);
}

bool TakeRestoreMark(const std::wstring& fullKey, const std::wstring& name, bool isKey) {
    HKEY marks = OpenStore(L"Restored", KEY_READ);
    if (!marks) return false;
    std::vector<std::wstring> names;
    for (DWORD i = 0;; ++i) {
        wchar_t n[64];
        DWORD len = 64;
        const LONG r = RegEnumKeyExW(marks, i, n, &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_MORE_DATA) continue;   // no mark's name
        if (r != ERROR_SUCCESS) break;
        names.emplace_back(n, len);
    }
    const ULONGLONG now = NowFileTime();
    bool found = false;
    std::vector<std::wstring> drop;
    for (const auto& n : names) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(marks, n.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        ULONGLONG made = 0;
        DWORD type = 0, size = sizeof made;
        if (RegQueryValueExW(k, L"Made", nullptr, &type, reinterpret_cast<BYTE*>(&made), &size) != ERROR_SUCCESS ||
            type != REG_QWORD || size != sizeof made) {
            // A mark without its time is still being written by a put-back on another thread: it
            // counts from when its key was last written, so it is not taken from under its writer.
            FILETIME written{};
            made = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &written) == ERROR_SUCCESS
                       ? (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime
                       : 0;
        }
        // A clock set back by more than a minute also ends a mark.
        const bool lapsed = made > now + kClockSlack || (now > made && now - made > kMarkLifetime);
        const bool match = !lapsed && !found && (ReadDword(k, L"IsKey") != 0) == isKey &&
                           Lower(ReadText(k, L"Key")) == Lower(fullKey) && Lower(ReadText(k, L"Name")) == Lower(name);
        RegCloseKey(k);
        if (match) found = true;
        if (match || lapsed) drop.push_back(n);
    }
    RegCloseKey(marks);
    if (!drop.empty()) {
        if (HKEY w = OpenStore(L"Restored", KEY_ALL_ACCESS)) {
            for (const auto& n : drop) RegDeleteKeyExW(w, n.c_str(), KEY_WOW64_64KEY, 0);
            RegCloseKey(w);
        }
    }
    return found;
}

bool Restore(DWORD id) {
    TLogEntry e;
    // Only what was really removed can be put back: a failed entry's backup holds what is still there.
    if (!ReadEntry(id, e) || !CanPutBack(e) || e.Backup.empty() || e.Hash.size() != 64 || e.Key.empty())
        return false;
    std::string bytes;
    if (!ReadBackupFile(e.Backup, bytes)) return false;
    // Only the file that was written for this entry is imported.
    if (Lower(Sha256Hex(bytes.data(), bytes.size())) != Lower(e.Hash)) return false;
    if (bytes.size() < 2 || (bytes.size() & 1) || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE)
        return false;
    std::wstring text((bytes.size() - 2) / 2, L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    const std::wstring full = e.IsKey ? e.Key + L"\\" + e.Name : e.Key;
    // A removed subkey that was made again since is left as it is now: the put-back never writes
    // over it.
    if (e.IsKey) {
        std::wstring now;
        if (!TextNow(e, now) || !now.empty()) return false;
    } else if (!e.Left.empty()) {
        // A value set again since the change is left as it is now.
        std::wstring now;
        if (!TextNow(e, now)) return false;
        const std::wstring left = now.empty() ? std::wstring(kLeftAbsent) : Sha256Hex(now.data(), now.size() * 2);
        if (Lower(left) != Lower(e.Left)) return false;
    }
    // A class key was saved from its real hives and goes back only there.
    std::vector<std::wstring> allowed{full};
    static const std::wstring merged = L"HKEY_CLASSES_ROOT\\";
    if (full.size() > merged.size() && _wcsnicmp(full.c_str(), merged.c_str(), merged.size()) == 0)
        allowed = RegExport::ClassKeyHives(full.substr(merged.size()));

    // The mark goes in first, so the watching device sees the restored item as expected.
    HKEY marks = OpenStore(L"Restored", KEY_ALL_ACCESS);
    if (!marks) return false;
    HKEY m = nullptr;
    const std::wstring markName = IdName(id);
    bool ok = RegCreateKeyExW(marks, markName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m, nullptr) ==
              ERROR_SUCCESS;
    if (ok) {
        const ULONGLONG made = NowFileTime();
        ok = WriteText(m, L"Key", e.Key) && WriteText(m, L"Name", e.Name) && WriteDword(m, L"IsKey", e.IsKey ? 1 : 0) &&
             RegSetValueExW(m, L"Made", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&made), sizeof made) ==
                 ERROR_SUCCESS &&
             RegFlushKey(m) == ERROR_SUCCESS;
        RegCloseKey(m);
    }
    ok = ok && RegExport::ImportRegText(text, allowed);
    if (!ok) RegDeleteKeyExW(marks, markName.c_str(), KEY_WOW64_64KEY, 0);
    RegCloseKey(marks);
    if (ok) SetState(id, kRestored);
    return ok;
}

}  // namespace KestruneJournal
