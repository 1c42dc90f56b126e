#include "app/dialogs/uBRThread.h"

#include <aclapi.h>
#include <sddl.h>

#include <cwchar>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Controls/Kelm/KelmWindowHint.h"
#include "app/dialogs/uExportFolder.h"
#include "classlib/SysUtils.h"
#include "engines/RegBackupRecords.h"
#include "engines/RegExport.h"
#include "engines/RegScanDefine.h"
#include "public/OwnFolderAtUse.h"
#include "public/PathAtUse.h"
#include "public/ProductInfo.h"
#include "system/uChangeRecords.h"
#include "public/LanguageTexts.h"
#include "public/ZipArchive.h"
#include "public/DataFolder.h"

namespace uBRThread {

namespace {

std::wstring Tr(const wchar_t* key, const wchar_t* def) { return PublicFuns::GetTranslation(L"Message", key, def); }

// A file handle closed at the end of its scope.
struct TFileHandle {
    HANDLE h;
    explicit TFileHandle(HANDLE handle) : h(handle) {}
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;
    ~TFileHandle() {
        if (Valid()) CloseHandle(h);
    }
    bool Valid() const { return h != INVALID_HANDLE_VALUE; }
};

// The whole file through its handle, from its start; false when it is longer than Cap bytes or
// cannot be read.
bool ReadCapped(HANDLE h, unsigned long long cap, std::string& out) {
    out.clear();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > cap)
        return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    size_t at = 0;
    while (at < out.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - at, 1u << 24));
        DWORD n = 0;
        if (!ReadFile(h, out.data() + at, chunk, &n, nullptr) || n == 0) return false;
        at += n;
    }
    // Nothing more than the size said (a file that grew meanwhile is not taken).
    char more = 0;
    DWORD n = 0;
    return ReadFile(h, &more, 1, &n, nullptr) && n == 0;
}

// The file holds exactly Bytes (read through its handle from its start, piece by piece).
bool HoldsExactly(HANDLE h, const std::string& bytes) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size) || static_cast<unsigned long long>(size.QuadPart) != bytes.size()) return false;
    std::vector<char> buf(1 << 20);
    size_t at = 0;
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) return false;
        if (n == 0) return at == bytes.size();
        if (n > bytes.size() - at || std::memcmp(buf.data(), bytes.data() + at, n) != 0) return false;
        at += n;
    }
}

// A string value of the export to read back after the import.
struct TProbeValue {
    HKEY Root = nullptr;
    std::wstring Key, Name, Data;
    bool KeyOnly = false;   // the key itself (an export without plain string values)
};

HKEY RootOf(const std::wstring& name) {
    static const std::pair<const wchar_t*, HKEY> roots[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {L"HKEY_USERS", HKEY_USERS}, {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};
    for (const auto& [text, root] : roots)
        if (classlib::SameText(name, text)) return root;
    return nullptr;
}

// A quoted text of the export from position At (at the opening quote): its unescaped text, and At
// past the closing quote. False when it is not closed on the line.
bool ReadQuoted(const std::wstring& line, size_t& at, std::wstring& out) {
    out.clear();
    if (at >= line.size() || line[at] != L'"') return false;
    for (size_t i = at + 1; i < line.size(); ++i) {
        wchar_t c = line[i];
        if (c == L'\\' && i + 1 < line.size()) {
            out += line[++i];
            continue;
        }
        if (c == L'"') {
            at = i + 1;
            return true;
        }
        out += c;
    }
    return false;
}

// Up to Want plain string values ("name"="text") of the export's first part, outside the volatile
// hardware branch; without any, its first such key.
std::vector<TProbeValue> ProbeValues(const std::string& head, size_t want) {
    std::wstring text;
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE)
        text.assign(reinterpret_cast<const wchar_t*>(head.data() + 2), (head.size() - 2) / 2);
    else
        text.assign(head.begin(), head.end());
    std::vector<TProbeValue> out;
    TProbeValue firstKey;
    HKEY root = nullptr;
    std::wstring key;
    size_t pos = 0;
    while (pos < text.size() && out.size() < want) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) break;   // a line cut off by the end of the part read
        std::wstring line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.size() > 2 && line.front() == L'[' && line.back() == L']') {
            const std::wstring full = line.substr(1, line.size() - 2);
            const size_t slash = full.find(L'\\');
            root = RootOf(full.substr(0, slash));
            key = slash == std::wstring::npos ? std::wstring() : full.substr(slash + 1);
            if (root == HKEY_LOCAL_MACHINE && classlib::SameText(key.substr(0, 8), L"HARDWARE")) root = nullptr;
            if (root && !key.empty() && !firstKey.Root) {
                firstKey.Root = root;
                firstKey.Key = key;
                firstKey.KeyOnly = true;
            }
            continue;
        }
        if (!root || key.empty() || line.empty() || line.front() != L'"') continue;
        TProbeValue v;
        size_t at = 0;
        if (!ReadQuoted(line, at, v.Name) || at >= line.size() || line[at] != L'=') continue;
        ++at;
        if (!ReadQuoted(line, at, v.Data) || at != line.size()) continue;
        bool plain = true;
        for (wchar_t c : v.Data) plain = plain && c >= 32;
        if (!plain) continue;
        v.Root = root;
        v.Key = key;
        out.push_back(std::move(v));
    }
    if (out.empty() && firstKey.Root) out.push_back(firstKey);
    return out;
}

// The value reads back as the export holds it.
bool ReadsBack(const TProbeValue& v) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(v.Root, v.Key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    DWORD type = 0, size = 0;
    bool same = v.KeyOnly;
    if (!v.KeyOnly && RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
        std::wstring buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegQueryValueExW(h, v.Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) ==
            ERROR_SUCCESS) {
            buf.resize(got / sizeof(wchar_t));
            while (!buf.empty() && buf.back() == L'\0') buf.pop_back();
            same = buf == v.Data;
        }
    }
    RegCloseKey(h);
    return same;
}

// The file's descriptor for what only administrators may read: owner Administrators, protected
// access list for the system and the administrators.
constexpr const wchar_t* kAdminOnlyFileSddl = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Writes Bytes as a new file of the held folder (the first free name of Names) that only the
// administrators may read: made new (never a file or link placed at the name), its owner and access
// list set through its handle and checked through it before anything is written. A file that fails
// the check, or cannot be written completely, is removed again through the handle that made it.
// Name receives the name used.
DWORD WriteAdministratorsFile(const OwnFolderAtUse::TOwnFolder& folder, const std::vector<std::wstring>& names,
                              const std::string& bytes, std::wstring& name) {
    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (const std::wstring& candidate : names) {
        h = folder.OpenFile(candidate, GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0, CREATE_NEW);
        if (h != INVALID_HANDLE_VALUE) {
            name = candidate;
            break;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error ? error : ERROR_WRITE_FAULT;
    }
    if (h == INVALID_HANDLE_VALUE) return error;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD result = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyFileSddl, SDDL_REVISION_1, &sd, nullptr)) {
        result = ERROR_INVALID_SECURITY_DESCR;
    } else {
        PSID owner = nullptr;
        PACL dacl = nullptr;
        BOOL present = FALSE, defaulted = FALSE;
        if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
            SetSecurityInfo(h, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            owner, nullptr, dacl, nullptr);
        LocalFree(sd);
        if (!IsAdministratorsOnlyFile(PathAtUse::System()->Security(h))) result = kNotPrivate;
    }
    for (size_t at = 0; result == 0 && at < bytes.size();) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 24));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + at, chunk, &written, nullptr) || written != chunk) result = ERROR_WRITE_FAULT;
        at += written;
    }
    if (result == 0 && !FlushFileBuffers(h)) result = ERROR_WRITE_FAULT;
    if (result != 0) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
    }
    CloseHandle(h);
    return result;
}

// ---- The scope, and the seams tests set ----------------------------------------------------------

std::mutex g_seamLock;
std::unique_ptr<TFullBackupScope> g_scope;
TKillPoint g_killPoint;
TValueWriter g_valueWriter;

// Thrown by the kill point: nothing after it runs (as if the process ended), the journal stays.
struct TKilled {};

// The name up to its last "\" (empty for a root).
std::wstring ParentOf(const std::wstring& name) {
    const size_t slash = name.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash);
}

// Name is Key or lies below it (whole components, ignoring case).
bool SameOrBelow(const std::wstring& name, const std::wstring& key) {
    if (name.size() < key.size() || !classlib::SameText(name.substr(0, key.size()), key)) return false;
    return name.size() == key.size() || name[key.size()] == L'\\';
}

// A full path split into its root and the path below it; false for a root this program does not write.
bool SplitFullPath(const std::wstring& full, HKEY& root, std::wstring& path) {
    const size_t slash = full.find(L'\\');
    root = RootOf(full.substr(0, slash));
    path = slash == std::wstring::npos ? std::wstring() : full.substr(slash + 1);
    return root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_USER || root == HKEY_USERS;
}

// 64-bit hash of the name as the registry compares it (ignoring case).
unsigned long long NameHash(const std::wstring& name) {
    std::wstring upper = name;
    if (!upper.empty()) CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    unsigned long long h = 1469598103934665603ull;
    for (wchar_t c : upper) {
        h = (h ^ static_cast<unsigned>(c & 0xFF)) * 1099511628211ull;
        h = (h ^ static_cast<unsigned>(c >> 8)) * 1099511628211ull;
    }
    return h;
}

// ---- The order of an export's sections ----------------------------------------------------------

// Checks the sections of an export in turn. The registry editor and the program's writer both walk
// each hive depth first: a hive's section first, then every key right after its parent's subtree
// began, each once. A name that carried a line break into an earlier build's export (a key named
// "a]<CR><LF>[HKEY_LOCAL_MACHINE\...") shows as a header that breaks that order: a key of another
// hive inside a hive's part, a hive that begins a second time, a key not below the key before it
// or one of that key's parents, or a key that was there already.
class TSectionOrder {
public:
    enum class TKind { Refused, Kept, Passed, LeftOut };

    explicit TSectionOrder(const TFullBackupScope& scope) : scope_(scope) {
        for (const std::wstring& k : scope.Kept) tops_.push_back({k, true, false});
        for (const std::wstring& k : scope.Passed) tops_.push_back({k, false, false});
    }

    // The next section's name; Top says whether it begins a part of the backup. Why says what a
    // refusal is about.
    TKind Take(const std::wstring& name, bool& top, std::wstring& why) {
        top = false;
        for (size_t i = 0; i < tops_.size(); ++i) {
            if (!classlib::SameText(name, tops_[i].Name)) continue;
            if (tops_[i].Begun) {
                why = L"a second section of " + tops_[i].Name;
                return TKind::Refused;
            }
            tops_[i].Begun = true;
            current_ = static_cast<int>(i);
            chain_.assign(1, name);
            seen_.insert(NameHash(name));
            top = true;
            return KindOf(name);
        }
        if (current_ < 0) {
            why = L"a key outside the hives a backup holds";
            return TKind::Refused;
        }
        if (!SameOrBelow(name, tops_[current_].Name)) {
            why = L"a key of another hive inside the section of " + tops_[current_].Name;
            return TKind::Refused;
        }
        const std::wstring parent = ParentOf(name);
        while (!chain_.empty() && !classlib::SameText(chain_.back(), parent)) chain_.pop_back();
        if (chain_.empty()) {
            why = L"a key out of the order of its hive";
            return TKind::Refused;
        }
        chain_.push_back(name);
        if (!seen_.insert(NameHash(name)).second) {
            why = L"a key that was there already";
            return TKind::Refused;
        }
        return KindOf(name);
    }

private:
    struct TTop {
        std::wstring Name;
        bool Kept, Begun;
    };
    TKind KindOf(const std::wstring& name) const {
        for (const std::wstring& k : scope_.LeftOut)
            if (SameOrBelow(name, k)) return TKind::LeftOut;
        return tops_[current_].Kept ? TKind::Kept : TKind::Passed;
    }
    const TFullBackupScope& scope_;
    std::vector<TTop> tops_;
    int current_ = -1;
    std::vector<std::wstring> chain_;
    std::unordered_set<unsigned long long> seen_;
};

// ---- The journal of the key being written --------------------------------------------------------

constexpr const wchar_t* kJournalKey = L"RestoreJournal";

std::wstring JournalPath() { return ProductInfo::ProductKeyLocation().Path + L"\\" + kJournalKey; }

// A value as it is in a key now (Exists false when it is not there).
struct TValueState {
    std::wstring Name;
    bool Exists = false;
    DWORD Type = 0;
    std::vector<BYTE> Data;
};

bool ReadValue(HKEY key, const std::wstring& name, TValueState& out) {
    out.Name = name;
    out.Exists = false;
    out.Data.clear();
    for (int tries = 0; tries < 4; ++tries) {
        DWORD type = 0, size = static_cast<DWORD>(out.Data.size());
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, out.Data.empty() ? nullptr : out.Data.data(),
                                         &size);
        if (rc == ERROR_FILE_NOT_FOUND) return true;
        if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && out.Data.empty() && size > 0)) {
            out.Data.resize(size);
            continue;
        }
        if (rc != ERROR_SUCCESS) return false;
        out.Data.resize(size);
        out.Type = type;
        out.Exists = true;
        return true;
    }
    return false;
}

bool SetValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExW(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

// The names as one block of bytes: each as its length (4 bytes) and its UTF-16 units.
std::vector<BYTE> PackNames(const std::vector<std::wstring>& names) {
    std::vector<BYTE> out;
    for (const std::wstring& n : names) {
        const DWORD length = static_cast<DWORD>(n.size());
        const BYTE* p = reinterpret_cast<const BYTE*>(&length);
        out.insert(out.end(), p, p + 4);
        const BYTE* t = reinterpret_cast<const BYTE*>(n.data());
        out.insert(out.end(), t, t + n.size() * sizeof(wchar_t));
    }
    return out;
}

bool UnpackNames(const std::vector<BYTE>& bytes, std::vector<std::wstring>& names) {
    names.clear();
    for (size_t at = 0; at < bytes.size();) {
        if (bytes.size() - at < 4) return false;
        DWORD length = 0;
        std::memcpy(&length, bytes.data() + at, 4);
        at += 4;
        if ((bytes.size() - at) / sizeof(wchar_t) < length) return false;
        std::wstring n(length, L'\0');
        std::memcpy(n.data(), bytes.data() + at, length * sizeof(wchar_t));
        at += length * sizeof(wchar_t);
        names.push_back(std::move(n));
    }
    return true;
}

void DropJournal() {
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    const std::wstring path = JournalPath();
    RegDeleteKeyExW(loc.Root, (path + L"\\Before").c_str(), loc.View, 0);
    RegDeleteKeyExW(loc.Root, path.c_str(), loc.View, 0);
}

// Records a key's state before it is written: the values about to change as they are now (in the
// journal's "Before"), the names about to be added, whether the key is about to be made; the key's
// name last, so a journal without it records nothing yet. False when it could not be recorded:
// then the key is not written.
bool BeginJournal(const std::wstring& keyName, bool created, const std::vector<TValueState>& before) {
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    DropJournal();
    HKEY journal = nullptr, old = nullptr;
    if (RegCreateKeyExW(loc.Root, JournalPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_CREATE_SUB_KEY | loc.View,
                        nullptr, &journal, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegCreateKeyExW(journal, L"Before", 0, nullptr, 0, KEY_SET_VALUE | loc.View, nullptr, &old, nullptr) ==
              ERROR_SUCCESS;
    std::vector<std::wstring> added;
    for (const TValueState& v : before) {
        if (!v.Exists)
            added.push_back(v.Name);
        else if (ok)
            ok = SetValue(old, v.Name, v.Type, v.Data);
    }
    if (old) {
        RegFlushKey(old);
        RegCloseKey(old);
    }
    const DWORD made = created ? 1 : 0;
    ok = ok && SetValue(journal, L"Added", REG_BINARY, PackNames(added)) &&
         RegSetValueExW(journal, L"Created", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&made), sizeof made) ==
             ERROR_SUCCESS;
    RegFlushKey(journal);
    ok = ok && RegSetValueExW(journal, L"Key", 0, REG_SZ, reinterpret_cast<const BYTE*>(keyName.c_str()),
                              static_cast<DWORD>((keyName.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegFlushKey(journal);
    RegCloseKey(journal);
    if (!ok) DropJournal();
    return ok;
}

// ---- Writing the sections back --------------------------------------------------------------------

// Writes the kept sections of a checked export in their order: each key opened below its parent's
// handle on itself (a registry link is never written through: a key that is a link now is left with
// everything below it), written only where it differs from the section, with its earlier state in
// the journal meanwhile, and read back.
class TKeyWriter {
public:
    ~TKeyWriter() { CloseDownTo(0); }
    // False when the key could not be written as the section holds it (Problem names the first).
    bool Write(const RegExport::TExportKey& section, bool top) {
        HKEY parent = nullptr;
        std::wstring name = section.Path;
        if (top) {
            CloseDownTo(0);
            view_ = RegScanDefine::ViewAccess(section.Path, 0) & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
            parent = section.Root;
        } else {
            const std::wstring parentName = ParentOf(section.Name);
            size_t keep = open_.size();
            while (keep > 0 && !classlib::SameText(open_[keep - 1].Name, parentName)) --keep;
            CloseDownTo(keep);
            if (open_.empty()) return Fail(section.Name);   // the order was checked: no parent means none opened
            const TOpen& up = open_.back();
            if (up.Skip) {
                open_.push_back({section.Name, nullptr, true});
                return true;
            }
            if (!up.Key) {
                open_.push_back({section.Name, nullptr, false});
                return Fail(section.Name);
            }
            parent = up.Key;
            name = section.Name.substr(parentName.size() + 1);
        }
        HKEY key = nullptr;
        bool writable = true;
        LONG rc = RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, kWriteAccess | view_, &key);
        if (rc == ERROR_ACCESS_DENIED) {
            writable = false;
            rc = RegOpenKeyExW(parent, name.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | view_, &key);
        }
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            open_.push_back({section.Name, nullptr, false});
            return Fail(section.Name);
        }
        const bool exists = rc == ERROR_SUCCESS;
        const bool wasLink = std::any_of(section.Values.begin(), section.Values.end(),
                                         [](const RegExport::TExportValue& v) { return v.Type == REG_LINK; });
        if (!exists && wasLink) {
            // A registry link that is gone is not made again (nor a plain key in its place).
            open_.push_back({section.Name, nullptr, true});
            return Fail(section.Name);
        }
        if (exists && IsLink(key)) {
            // Never written through, never changed: the key it leads to has its own section. What
            // the backup holds for it is not put back, and the restore says so.
            // A link the backup holds as this very link is as it was; any other key that is a link
            // now was not put back.
            bool same = false;
            for (const RegExport::TExportValue& v : section.Values) {
                TValueState now;
                if (v.Type == REG_LINK && ReadValue(key, v.Name, now))
                    same = now.Exists && now.Type == REG_LINK && now.Data == v.Data;
            }
            RegCloseKey(key);
            open_.push_back({section.Name, nullptr, true});
            if (!same) Skipped.push_back(section.Name);
            return true;
        }
        // The values that differ, with their state now.
        std::vector<TValueState> before;
        std::vector<const RegExport::TExportValue*> changes;
        bool ok = true;
        for (const RegExport::TExportValue& v : section.Values) {
            if (v.Type == REG_LINK) continue;   // a link is never made
            TValueState now;
            if (exists && !ReadValue(key, v.Name, now)) {
                ok = false;
                continue;
            }
            if (now.Exists && now.Type == v.Type && now.Data == v.Data) continue;
            before.push_back(std::move(now));
            changes.push_back(&v);
        }
        if (exists && changes.empty()) {
            open_.push_back({section.Name, key, false});
            return ok || Fail(section.Name);
        }
        if (!writable || !BeginJournal(section.Name, !exists, before)) {
            if (key) RegCloseKey(key);
            open_.push_back({section.Name, nullptr, false});
            return Fail(section.Name);
        }
        if (!exists) {
            DWORD disposition = 0;
            if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE | REG_OPTION_OPEN_LINK,
                                kWriteAccess | view_, nullptr, &key, &disposition) != ERROR_SUCCESS) {
                DropJournal();
                open_.push_back({section.Name, nullptr, false});
                return Fail(section.Name);
            }
        }
        for (const RegExport::TExportValue* v : changes) {
            KillPoint(section.Name);
            ok = WriteValue(key, v->Name, v->Type, v->Data) && ok;
        }
        // Read back: what the key holds now is what the section holds.
        for (const RegExport::TExportValue* v : changes) {
            TValueState now;
            ok = ReadValue(key, v->Name, now) && now.Exists && now.Type == v->Type && now.Data == v->Data && ok;
        }
        RegFlushKey(key);
        DropJournal();
        open_.push_back({section.Name, key, false});
        return ok || Fail(section.Name);
    }

    std::wstring Problem;
    // The keys left as they are because they are registry links now (each with all below it).
    std::vector<std::wstring> Skipped;

private:
    // A value the restore writes: through the test's writer when one is set.
    static bool WriteValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
        TValueWriter writer;
        {
            std::lock_guard<std::mutex> g(g_seamLock);
            writer = g_valueWriter;
        }
        if (writer) return writer(key, name, type, data);
        return SetValue(key, name, type, data);
    }
    static constexpr REGSAM kWriteAccess = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    struct TOpen {
        std::wstring Name;
        HKEY Key;
        bool Skip;   // a link, or below one: nothing of it is written
    };
    static bool IsLink(HKEY key) {
        DWORD type = 0;
        return RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
               type == REG_LINK;
    }
    static void KillPoint(const std::wstring& key) {
        TKillPoint kill;
        {
            std::lock_guard<std::mutex> g(g_seamLock);
            kill = g_killPoint;
        }
        if (kill && kill(key)) throw TKilled{};
    }
    bool Fail(const std::wstring& name) {
        if (Problem.empty()) Problem = name;
        return false;
    }
    void CloseDownTo(size_t count) {
        while (open_.size() > count) {
            if (open_.back().Key) RegCloseKey(open_.back().Key);
            open_.pop_back();
        }
    }
    std::vector<TOpen> open_;
    REGSAM view_ = 0;
};

// The scope with the key that seals the program's records left out.
TFullBackupScope ScopeInUse() {
    TFullBackupScope scope = Scope();
    const std::wstring seal = uChangeRecords::SealKeyExportName();
    if (!seal.empty()) scope.LeftOut.push_back(seal);
    return scope;
}

}  // namespace

TFullBackupScope DefaultScope() {
    TFullBackupScope scope;
    scope.Kept = {L"HKEY_LOCAL_MACHINE", L"HKEY_CURRENT_USER"};
    scope.Passed = {L"HKEY_CLASSES_ROOT", L"HKEY_USERS", L"HKEY_CURRENT_CONFIG"};
    scope.LeftOut = {L"HKEY_LOCAL_MACHINE\\HARDWARE"};
    return scope;
}

TFullBackupScope Scope() {
    std::lock_guard<std::mutex> g(g_seamLock);
    return g_scope ? *g_scope : DefaultScope();
}

void SetScope(const TFullBackupScope* scope) {
    std::lock_guard<std::mutex> g(g_seamLock);
    g_scope = scope ? std::make_unique<TFullBackupScope>(*scope) : nullptr;
}

void SetRestoreKillPoint(TKillPoint killPoint) {
    std::lock_guard<std::mutex> g(g_seamLock);
    g_killPoint = std::move(killPoint);
}

void SetRestoreValueWriter(TValueWriter writer) {
    std::lock_guard<std::mutex> g(g_seamLock);
    g_valueWriter = std::move(writer);
}

bool FinishInterruptedRestore() {
    const ProductInfo::TProductKeyLocation loc = ProductInfo::ProductKeyLocation();
    HKEY journal = nullptr;
    const LONG rc = RegOpenKeyExW(loc.Root, JournalPath().c_str(), 0, KEY_QUERY_VALUE | loc.View, &journal);
    if (rc == ERROR_FILE_NOT_FOUND) return true;
    if (rc != ERROR_SUCCESS) return false;
    TValueState keyName, added, created;
    const bool read = ReadValue(journal, L"Key", keyName) && ReadValue(journal, L"Added", added) &&
                      ReadValue(journal, L"Created", created);
    RegCloseKey(journal);
    if (!read) return false;
    // Without the key's name the record was not finished: nothing was written yet.
    if (!keyName.Exists || keyName.Type != REG_SZ) {
        DropJournal();
        return true;
    }
    std::wstring full(reinterpret_cast<const wchar_t*>(keyName.Data.data()), keyName.Data.size() / sizeof(wchar_t));
    while (!full.empty() && full.back() == L'\0') full.pop_back();
    HKEY root = nullptr;
    std::wstring path;
    std::vector<std::wstring> addedNames;
    if (!SplitFullPath(full, root, path) || !UnpackNames(added.Data, addedNames)) return false;
    const REGSAM view = RegScanDefine::ViewAccess(path, 0) & (KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    HKEY key = nullptr;
    const LONG open = RegOpenKeyExW(root, path.c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | KEY_SET_VALUE | view, &key);
    if (open == ERROR_FILE_NOT_FOUND) {
        DropJournal();   // the key was to be made and was not
        return true;
    }
    if (open != ERROR_SUCCESS) return false;
    bool ok = true;
    for (const std::wstring& n : addedNames) {
        const LONG d = RegDeleteValueW(key, n.c_str());
        ok = (d == ERROR_SUCCESS || d == ERROR_FILE_NOT_FOUND) && ok;
    }
    HKEY old = nullptr;
    if (RegOpenKeyExW(loc.Root, (JournalPath() + L"\\Before").c_str(), 0, KEY_QUERY_VALUE | loc.View, &old) ==
        ERROR_SUCCESS) {
        DWORD count = 0, maxName = 0;
        RegQueryInfoKeyW(old, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, nullptr, nullptr,
                         nullptr);
        for (DWORD i = 0; i < count; ++i) {
            std::wstring name(maxName + 2, L'\0');
            DWORD length = static_cast<DWORD>(name.size());
            if (RegEnumValueW(old, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                ok = false;
                continue;
            }
            name.resize(length);
            TValueState v;
            ok = ReadValue(old, name, v) && v.Exists && SetValue(key, name, v.Type, v.Data) && ok;
        }
        RegCloseKey(old);
    } else {
        ok = false;
    }
    DWORD subKeys = 1, values = 1;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegFlushKey(key);
    RegCloseKey(key);
    // A key the restore made goes again, unless something was put into it since.
    const bool made = created.Exists && created.Data.size() == 4 && created.Data[0] == 1;
    if (ok && made && subKeys == 0 && values == 0) ok = RegDeleteKeyExW(root, path.c_str(), view, 0) == ERROR_SUCCESS;
    if (ok) DropJournal();
    return ok;
}

std::wstring ShownName(const std::wstring& name) {
    std::wstring out;
    for (wchar_t c : name) {
        if (c == L'\r')
            out += L"<CR>";
        else if (c == L'\n')
            out += L"<LF>";
        else if (c == L'\0')
            out += L"<NUL>";
        else if (c == L'\t')
            out += L"<TAB>";
        else if (c < 0x20 || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029) {
            // Every other control character and the line and paragraph separators, by their code.
            wchar_t code[12];
            swprintf(code, 12, L"<U+%04X>", static_cast<unsigned>(c));
            out += code;
        } else
            out += c;
    }
    return out;
}

bool IsAdministratorsOnlyFile(const std::vector<BYTE>& descriptor) {
    return PathAtUse::IsAdminOnlyFor(descriptor, ~static_cast<ACCESS_MASK>(0));
}

bool RecordArchive(const std::wstring& archive) {
    std::string bytes;
    return classlib::ReadFileBytes(archive, bytes) &&
           RegBackupRecords::RecordBackup(archive, RegBackupRecords::Sha256Of(bytes));
}

bool IsRecordedArchive(const std::wstring& archive) {
    std::string bytes;
    return classlib::ReadFileBytes(archive, bytes) && RegBackupRecords::IsRecordedBackup(archive, bytes);
}

bool IsRegistryFileHeader(const std::string& bytes) {
    static const std::string v5 = "Windows Registry Editor Version 5.00", v4 = "REGEDIT4";
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::string narrow;
        for (size_t i = 2; i + 1 < bytes.size() && narrow.size() < v5.size(); i += 2) {
            if (bytes[i + 1] != 0) return false;
            narrow += bytes[i];
        }
        return narrow == v5;
    }
    return bytes.compare(0, v5.size(), v5) == 0 || bytes.compare(0, v4.size(), v4) == 0;
}

TBackThread::TBackThread(const std::wstring& folder, const std::wstring& fileName, bool backup)
    : Folder(folder), FileName(fileName), Backup(backup) {}

void TBackThread::Execute() { Run(); }

DWORD TBackThread::Run() {
    Problem.clear();
    try {
        Result = Backup ? DoBackup() : DoRestore();
    } catch (const TKilled&) {
        // The kill point of a test: nothing more happens, as in a process that was ended here.
        Result = kKilled;
        return Result;
    }
    if (PopupWnd) PostMessageW(PopupWnd, WM_CLOSE, Result, kelm::kKelmHintCloseCode);
    return Result;
}

void TBackThread::SetStatus(const std::wstring& text) {
    StatusText = text;
    if (!Popup) return;
    kelm::TKelmWindowHint* popup = Popup;
    auto show = [popup, text] {
        popup->RestoreHint = text;
        popup->BuildImage(text);
    };
    if (classlib::IsMainThread())
        show();
    else
        Queue(show);
}

DWORD TBackThread::DoBackup() {
    FileName = classlib::IncludeTrailingBackslash(Folder) + FileName;
    if (!classlib::SameText(classlib::ExtractFileExt(FileName), L".rbk")) FileName += L".rbk";
    if (!classlib::DirectoryExists(Folder) && !::DataFolder::MakeFolder(Folder)) return ERROR_PATH_NOT_FOUND;
    // A key a killed restore left half-written goes back first: a backup never keeps it so.
    FinishInterruptedRestore();
    if (Terminated()) return ERROR_CANCELLED;
    // Packed from a file in a fresh folder nobody but the administrators can write, held without
    // write sharing and compared with the export before it is packed. Made before the export: where
    // no such folder can be had, the registry is not read for nothing.
    uExportFolder::TExportFolder folder;
    if (!folder.Make()) return folder.Refused() ? kNotPrivate : ERROR_CANNOT_MAKE;
    SetStatus(Tr(L"CreateBackup", L"Create backup file.."));
    const TFullBackupScope scope = ScopeInUse();
    RegExport::TRegExportBuffer buffer;
    buffer.LeaveOut(scope.LeftOut);
    buffer.SetLimit(MaxExportBytes);
    for (const std::wstring& top : scope.Kept) {
        HKEY root = nullptr;
        std::wstring path;
        if (!SplitFullPath(top, root, path)) return ERROR_INVALID_PARAMETER;
        // A key that cannot be read is saved as its header alone (the system's own keys that even
        // administrators may not read): a restore leaves it as it is.
        buffer.AppendKey(root, path);
        if (buffer.NameRefused()) {
            // Nothing is kept of a backup that cannot hold a key as it is.
            Problem = buffer.RefusedName();
            return kNameRefused;
        }
        if (buffer.TooLarge()) return kExportTooLarge;
        if (Terminated()) return ERROR_CANCELLED;
    }
    std::string exportBytes = buffer.Bytes();
    buffer.Clear();
    // An export that a restore would refuse is no backup.
    if (exportBytes.size() > MaxExportBytes) return kExportTooLarge;
    if (Terminated()) return ERROR_CANCELLED;
    SetStatus(Tr(L"Compress", L"Compressing..."));
    const std::wstring packed = folder.File(L"FullReg.cut");
    if (!RegBackupRecords::WriteNewFile(packed, exportBytes)) return ERROR_WRITE_FAULT;
    if (OnExportWritten) OnExportWritten(packed);
    std::string archive;
    {
        TFileHandle in(CreateFileW(packed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.Valid() || !folder.StillPrivate()) return kNotPrivate;
        if (!HoldsExactly(in.h, exportBytes)) return kNotPrivate;
        exportBytes.clear();
        exportBytes.shrink_to_fit();
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(in.h, start, nullptr, FILE_BEGIN)) return ERROR_READ_FAULT;
        if (!ZipArchive::WriteArchiveBytes({{packed, kEntryName, in.h}}, 9, archive)) return ERROR_WRITE_FAULT;
    }
    // The archive goes into the backup folder held open and checked (no link there, nor on the way),
    // under a name of its own: the name is a stamp in seconds, which repeats (twice the same second,
    // the hour that comes again when summer time ends), so an archive of that name stays and the
    // new one takes the next free name.
    OwnFolderAtUse::TOwnFolder backups(Folder, false);
    if (!backups.Valid()) return ERROR_ACCESS_DENIED;
    const std::wstring base = classlib::ExtractFileName(FileName);
    const std::wstring stem = base.substr(0, base.size() - 4), ext = base.substr(base.size() - 4);
    std::vector<std::wstring> names{base};
    for (int n = 2; n < 1000; ++n) names.push_back(stem + L" (" + std::to_wstring(n) + L")" + ext);
    std::wstring name;
    if (const DWORD written = WriteAdministratorsFile(backups, names, archive, name)) return written;
    FileName = backups.Path() + name;
    // The record holds the hash of the very bytes written; an archive without its record would be
    // refused by the restore: no usable backup.
    if (!RegBackupRecords::RecordBackup(FileName, RegBackupRecords::Sha256Of(archive))) return ERROR_WRITE_FAULT;
    return 0;
}

DWORD TBackThread::DoRestore() {
    if (Terminated()) return ERROR_CANCELLED;
    if (FileName.empty()) return ERROR_FILE_NOT_FOUND;
    // A key an earlier restore left half-written (its process killed) is put back as it was first.
    if (!FinishInterruptedRestore()) return ERROR_FUNCTION_FAILED;
    SetStatus(Tr(L"Extracte", L"Extract..."));
    // The backup is read once, through one handle, capped; what is checked is those bytes, and
    // what is imported is taken from them.
    const bool archive = !classlib::SameText(classlib::ExtractFileExt(FileName), L".reg");
    std::string bytes;
    {
        TFileHandle in(CreateFileW(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!in.Valid()) return ERROR_FILE_NOT_FOUND;
        // An archive of an export within the cap is no larger than the export stored plus its headers.
        if (!ReadCapped(in.h, MaxExportBytes + (1u << 20), bytes)) return kBadExport;
    }
    if (!RegBackupRecords::IsRecordedBackup(FileName, bytes)) return kNotOurArchive;
    std::string exportBytes;
    if (!archive)
        exportBytes.swap(bytes);
    else if (ZipArchive::ReadEntryFromBytes(bytes, kEntryName, exportBytes, {}, MaxExportBytes) !=
             ZipArchive::TReadResult::Ok)
        // No "FullReg.rbk" in the archive, a damaged one, one packed by a method this build does not
        // unpack, or one larger than the cap: nothing is imported.
        return kBadExport;
    bytes.clear();
    bytes.shrink_to_fit();
    if (exportBytes.size() > MaxExportBytes || !IsRegistryFileHeader(exportBytes.substr(0, 128))) return kBadExport;
    if (Terminated()) return ERROR_CANCELLED;
    return archive ? ImportFullBackup(exportBytes) : ImportCleanerBackup(exportBytes);
}

DWORD TBackThread::ImportCleanerBackup(const std::string& exportBytes) {
    // Only the keys recorded when the backup was written may be written back; a backup of an
    // earlier build has no such record and is not read.
    std::vector<std::wstring> keys;
    if (!RegBackupRecords::RecordedBackupKeys(FileName, keys)) return kNoKeyRecord;
    for (const std::wstring& k : keys)
        if (classlib::SameText(k.substr(0, std::min<size_t>(k.size(), 18)), L"HKEY_CLASSES_ROOT\\") ||
            classlib::SameText(k, L"HKEY_CLASSES_ROOT"))
            return kBadExport;   // never through the merged view
    if (exportBytes.size() < 2 || exportBytes.size() % 2 != 0 || static_cast<unsigned char>(exportBytes[0]) != 0xFF ||
        static_cast<unsigned char>(exportBytes[1]) != 0xFE)
        return kBadExport;
    std::wstring text((exportBytes.size() - 2) / 2, L'\0');
    std::memcpy(text.data(), exportBytes.data() + 2, text.size() * sizeof(wchar_t));
    std::vector<std::wstring> named;
    if (!RegExport::ExportKeys(text, named) || named.empty()) return kBadExport;
    const std::vector<TProbeValue> probes = ProbeValues(exportBytes.substr(0, 4u << 20), 3);
    SetStatus(Tr(L"RestoreReg", L"Restore Registry, this may take a few minutes.."));
    // The whole text is read and checked against the keys before anything is written.
    if (!RegExport::ImportRegText(text, keys)) return ERROR_FUNCTION_FAILED;
    if (probes.empty()) return ERROR_FUNCTION_FAILED;
    for (const TProbeValue& v : probes)
        if (!ReadsBack(v)) return ERROR_FUNCTION_FAILED;
    return 0;
}

DWORD TBackThread::ImportFullBackup(const std::string& exportBytes) {
    // The program's writer, and the registry editor of earlier builds, write UTF-16LE with a mark.
    if (exportBytes.size() < 2 || exportBytes.size() % 2 != 0 || static_cast<unsigned char>(exportBytes[0]) != 0xFF ||
        static_cast<unsigned char>(exportBytes[1]) != 0xFE)
        return kBadExport;
    const std::wstring_view text(reinterpret_cast<const wchar_t*>(exportBytes.data() + 2), (exportBytes.size() - 2) / 2);
    const TFullBackupScope scope = ScopeInUse();
    // First the whole text is read and every section checked; nothing is written unless all pass.
    size_t kept = 0;
    bool cancelled = false;
    {
        TSectionOrder order(scope);
        const bool read = RegExport::ReadExportText(text, [&](RegExport::TExportKey& key) {
            bool top = false;
            std::wstring why;
            const TSectionOrder::TKind kind = order.Take(key.Name, top, why);
            if (kind == TSectionOrder::TKind::Refused) {
                Problem = key.Name + L" (" + why + L")";
                return false;
            }
            if (kind == TSectionOrder::TKind::Kept) ++kept;
            if ((kept & 0xFFF) == 0 && Terminated()) cancelled = true;
            return !cancelled;
        });
        if (cancelled) return ERROR_CANCELLED;
        if (!read || kept == 0) return kBadExport;
    }
    SetStatus(Tr(L"RestoreReg", L"Restore Registry, this may take a few minutes.."));
    TSectionOrder order(scope);
    TKeyWriter writer;
    bool failed = false;
    RegExport::ReadExportText(text, [&](RegExport::TExportKey& key) {
        bool top = false;
        std::wstring why;
        if (order.Take(key.Name, top, why) == TSectionOrder::TKind::Kept) failed = !writer.Write(key, top) || failed;
        return true;
    });
    if (failed) {
        Problem = writer.Problem;
        return ERROR_FUNCTION_FAILED;
    }
    // Keys that are registry links now were left out: the restore is a partial one, and names them.
    SkippedKeys = writer.Skipped;
    if (!SkippedKeys.empty()) {
        Problem = SkippedKeys.front();
        return kPartialRestore;
    }
    return 0;
}

}  // namespace uBRThread
