#include "system/uChangeRecords.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "classlib/Hash.h"
#include "classlib/SysUtils.h"
#include "public/ProductNames.h"
#include "system/uOwnFolder.h"
#include "public/ChangeDoor.h"

namespace uChangeRecords {

namespace {

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }
int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return c - L'A' + 10;
}

void AppendEscape(std::wstring& out, wchar_t c) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    out += L'%';
    out += digits[(c >> 4) & 15];
    out += digits[c & 15];
}

std::mutex g_sealLock;
HKEY g_sealRoot = nullptr;
std::wstring g_sealKey;
std::wstring g_sealProblem;

std::wstring DefaultSealKey() { return std::wstring(L"Software\\") + ProductNames::Names().FullTitle + L"\\Records"; }

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return sid && IsWellKnownSid(sid, type); }
bool IsSystemOrAdmins(PSID sid) {
    return IsWellKnown(sid, WinLocalSystemSid) || IsWellKnown(sid, WinBuiltinAdministratorsSid);
}

// The key's owner is the administrators (or the system) and its access list lets no one else in:
// whoever else could read the key could seal records, whoever else could write it could swap it.
bool KeyGuarded(HKEY k, std::wstring& problem) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(k, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        problem = L"its access list cannot be read";
        return false;
    }
    bool ok = true;
    if (!IsSystemOrAdmins(owner)) {
        problem = L"it is not owned by the administrators";
        ok = false;
    } else if (!dacl) {
        problem = L"it has no access list";
        ok = false;
    }
    for (WORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
            ok = false;
        } else if (ace->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;
        } else if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ok = false;
        } else {
            auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
            ok = IsSystemOrAdmins(reinterpret_cast<PSID>(&allowed->SidStart));
        }
        if (!ok) problem = L"its access list lets others in";
    }
    LocalFree(sd);
    return ok;
}

// Opens the seal's key (made when missing, with the administrators as owner and an access list for
// the system and the administrators only) and checks owner and access list at this very open.
// Null with the reason in problem when the key cannot be had or fails the check.
HKEY OpenSealKey(HKEY root, const std::wstring& path, std::wstring& problem) {
    HKEY k = nullptr;
    constexpr REGSAM access = KEY_SET_VALUE | KEY_QUERY_VALUE | READ_CONTROL | KEY_WOW64_64KEY;
    LONG rc = RegOpenKeyExW(root, path.c_str(), 0, access, &k);
    if (rc == ERROR_FILE_NOT_FOUND) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)",
                                                                  SDDL_REVISION_1, &sd, nullptr)) {
            problem = L"its access list cannot be made";
            return nullptr;
        }
        SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
        DWORD made = 0;
        rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access | WRITE_DAC | WRITE_OWNER, &sa, &k, &made);
        // Owner and access list set explicitly as well: not every registry takes them at creation.
        if (rc == ERROR_SUCCESS && made == REG_CREATED_NEW_KEY) {
            PSID owner = nullptr;
            PACL dacl = nullptr;
            BOOL present = FALSE, defaulted = FALSE;
            if (GetSecurityDescriptorOwner(sd, &owner, &defaulted) &&
                GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted))
                SetSecurityInfo(k, SE_REGISTRY_KEY,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                owner, nullptr, dacl, nullptr);
        }
        LocalFree(sd);
    }
    if (rc != ERROR_SUCCESS) {
        problem = L"it cannot be opened (administrator rights are needed)";
        return nullptr;
    }
    if (!KeyGuarded(k, problem)) {
        RegCloseKey(k);
        return nullptr;
    }
    return k;
}

// The value that holds the key. Builds before this one kept theirs under "Seal", where a full
// registry backup written into the user's folder could take it along: that one is never used to
// seal again, only to tell the records it sealed, which await the user's confirmation.
constexpr const wchar_t* kKeyValue = L"Key";
constexpr const wchar_t* kExposedKeyValue = L"Seal";
constexpr const wchar_t* kCounterValue = L"Counter";
// Keys that sealed records before and are no longer trusted to (see RemakeSealKey).
constexpr const wchar_t* kEarlierKeysValue = L"Earlier";
// The key of a record the user confirmed (see ConfirmRecord).
constexpr const wchar_t* kConfirmedKey = L"Confirmed";

// The guarded key opened (made when missing); the caller holds g_sealLock. Null with the reason.
HKEY OpenSealKeyLocked(std::wstring& problem, std::wstring& path) {
    const HKEY root = g_sealRoot ? g_sealRoot : HKEY_LOCAL_MACHINE;
    path = g_sealRoot ? g_sealKey : DefaultSealKey();
    return OpenSealKey(root, path, problem);
}

// A 32-byte key value of the open key; ERROR_FILE_NOT_FOUND when missing.
LONG ReadKeyValue(HKEY k, const wchar_t* name, std::string& key) {
    BYTE buf[64];
    DWORD size = sizeof buf, type = 0;
    const LONG rc = RegQueryValueExW(k, name, nullptr, &type, buf, &size);
    if (rc != ERROR_SUCCESS) return rc;
    if (type != REG_BINARY || size != 32) return ERROR_INVALID_DATA;
    key.assign(reinterpret_cast<const char*>(buf), size);
    return ERROR_SUCCESS;
}

// Removes a value of the guarded key itself (only this program writes its names); true when it is gone.
bool DropOwnValue(HKEY k, const std::wstring& name) {
    const LONG rc = RegDeleteValueW(k, name.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// The key bytes: read, else made (32 random bytes). Empty when the key cannot be had or is not
// guarded; g_sealProblem then says why.
std::string SealKeyBytes() {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    std::string key;
    if (k) {
        const LONG rc = ReadKeyValue(k, kKeyValue, key);
        if (rc == ERROR_FILE_NOT_FOUND) {
            BYTE fresh[32];
            if (BCRYPT_SUCCESS(BCryptGenRandom(nullptr, fresh, sizeof fresh, BCRYPT_USE_SYSTEM_PREFERRED_RNG)) &&
                RegSetValueExW(k, kKeyValue, 0, REG_BINARY, fresh, sizeof fresh) == ERROR_SUCCESS &&
                RegFlushKey(k) == ERROR_SUCCESS)
                key.assign(reinterpret_cast<const char*>(fresh), sizeof fresh);
            else
                problem = L"no key could be made";
        } else if (rc != ERROR_SUCCESS) {
            key.clear();
            problem = L"its value is not a key";
        }
        RegCloseKey(k);
    }
    g_sealProblem = key.empty() ? L"The key that proves this program's records (" + path + L") is not used: " + problem + L"."
                                : std::wstring();
    return key;
}

std::wstring HmacHex(const std::string& key, const std::wstring& text) {
    if (key.empty()) return {};
    const std::string data = classlib::WideToUtf8(text);
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return {};
    std::wstring result;
    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR digest[32];
    if (BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                        static_cast<ULONG>(key.size()), 0))) {
        if (BCRYPT_SUCCESS(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                          static_cast<ULONG>(data.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0)))
            result = BytesToHex(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(alg, 0);
    return result;
}

// Compared in full, whatever differs first.
bool SameSeal(const std::wstring& expected, const std::wstring& seal) {
    if (seal.size() != 64 || expected.size() != seal.size()) return false;
    const std::wstring given = classlib::LowerCase(seal);
    unsigned diff = 0;
    for (size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned>(expected[i] ^ given[i]);
    return diff == 0;
}

// ---- Serials ------------------------------------------------------------------------------------
//
// Every record carries a serial ("Serial"), covered by its seal. The guarded key keeps, for each
// record by its section name, the serial of the record last written (pending) and of the last one
// known to be on disk (confirmed): a record is current when its serial is one of the two. A record
// copied aside and put back after a newer one was written has neither and is never followed.

struct TSerials {
    unsigned long long Confirmed = 0, Pending = 0;
};

std::wstring SerialValueName(const std::wstring& section) {
    return L"Item " + classlib::Sha256HexOfBytes(classlib::WideToUtf8(classlib::LowerCase(section)));
}

bool ReadSerials(HKEY k, const std::wstring& name, TSerials& out) {
    unsigned long long both[2] = {};
    DWORD size = sizeof both, type = 0;
    if (RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(both), &size) != ERROR_SUCCESS ||
        type != REG_BINARY || size != sizeof both)
        return false;
    out.Confirmed = both[0];
    out.Pending = both[1];
    return true;
}

bool WriteSerials(HKEY k, const std::wstring& name, const TSerials& in) {
    const unsigned long long both[2] = {in.Confirmed, in.Pending};
    return RegSetValueExW(k, name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(both), sizeof both) ==
               ERROR_SUCCESS &&
           RegFlushKey(k) == ERROR_SUCCESS;
}

// Serials issued by this process and not yet seen on disk: section (lower case) -> serial.
std::map<std::wstring, unsigned long long> g_unconfirmed;

// The next serial for the record of Section, made its pending one; 0 when none can be issued.
unsigned long long IssueSerial(const std::wstring& section) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return 0;
    unsigned long long counter = 0;
    DWORD size = sizeof counter, type = 0;
    if (RegQueryValueExW(k, kCounterValue, nullptr, &type, reinterpret_cast<BYTE*>(&counter), &size) != ERROR_SUCCESS ||
        type != REG_QWORD)
        counter = 0;
    ++counter;
    const std::wstring name = SerialValueName(section);
    TSerials serials;
    ReadSerials(k, name, serials);
    serials.Pending = counter;
    const bool ok = RegSetValueExW(k, kCounterValue, 0, REG_QWORD, reinterpret_cast<const BYTE*>(&counter),
                                   sizeof counter) == ERROR_SUCCESS &&
                    WriteSerials(k, name, serials);
    RegCloseKey(k);
    if (!ok) return 0;
    g_unconfirmed[classlib::LowerCase(section)] = counter;
    return counter;
}

bool SerialCurrent(const std::wstring& section, const std::wstring& serialText) {
    if (serialText.empty() || serialText.size() > 20 ||
        !std::all_of(serialText.begin(), serialText.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return false;
    const unsigned long long serial = std::wcstoull(serialText.c_str(), nullptr, 10);
    if (serial == 0) return false;
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return false;
    TSerials serials;
    const bool known = ReadSerials(k, SerialValueName(section), serials);
    RegCloseKey(k);
    return known && (serial == serials.Confirmed || serial == serials.Pending);
}

}  // namespace

std::wstring EncodeText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t lead = 0;
    while (lead < n && (text[lead] == L' ' || text[lead] == L'\t')) ++lead;
    size_t trail = n;
    while (trail > lead && (text[trail - 1] == L' ' || text[trail - 1] == L'\t')) --trail;
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = text[i];
        if (c == L'%' || c == L'[' || c == L']' || c < 0x20 || c == 0x7F || i < lead || i >= trail)
            AppendEscape(out, c);
        else
            out += c;
    }
    return out;
}

std::wstring DecodeText(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
            out += static_cast<wchar_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::wstring BytesToHex(const std::string& bytes) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

bool HexToBytes(const std::wstring& hex, std::string& bytes) {
    bytes.clear();
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        if (!IsHexDigit(hex[i]) || !IsHexDigit(hex[i + 1])) return false;
        bytes += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
    }
    return true;
}

void SetSealKeyLocation(HKEY root, const std::wstring& key) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    g_sealRoot = root;
    g_sealKey = key;
    g_sealProblem.clear();
}

std::wstring SealKeyExportName() {
    std::lock_guard<std::mutex> lock(g_sealLock);
    const HKEY root = g_sealRoot ? g_sealRoot : HKEY_LOCAL_MACHINE;
    const std::wstring path = g_sealRoot ? g_sealKey : DefaultSealKey();
    static const std::pair<HKEY, const wchar_t*> names[] = {{HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"},
                                                            {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
                                                            {HKEY_USERS, L"HKEY_USERS"},
                                                            {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"}};
    for (const auto& [h, name] : names)
        if (h == root) return std::wstring(name) + L"\\" + path;
    return {};
}

std::wstring SealKeyProblem() {
    std::lock_guard<std::mutex> lock(g_sealLock);
    return g_sealProblem;
}

std::wstring SealOf(const std::wstring& text) { return HmacHex(SealKeyBytes(), text); }

bool SealMatches(const std::wstring& text, const std::wstring& seal) {
    if (seal.size() != 64) return false;
    return SameSeal(SealOf(text), seal);
}

std::wstring SealedText(const classlib::TMemIniFile& ini, const std::wstring& section) {
    classlib::TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<std::wstring> names;
    for (int i = 0; i < keys.Count(); ++i)
        if (!classlib::SameText(keys[i], L"Seal")) names.push_back(classlib::LowerCase(keys[i]));
    std::sort(names.begin(), names.end());
    std::wstring text = L"[" + classlib::LowerCase(section) + L"]\n";
    for (const std::wstring& k : names) text += k + L"=" + ini.ReadString(section, k, L"") + L"\n";
    return text;
}

bool SealSection(classlib::TMemIniFile& ini, const std::wstring& section) {
    ini.DeleteKey(section, L"Seal");
    ini.DeleteKey(section, L"Serial");
    const std::string key = SealKeyBytes();
    if (key.empty()) return false;
    const unsigned long long serial = IssueSerial(section);
    if (serial == 0) return false;
    ini.WriteString(section, L"Serial", std::to_wstring(serial));
    const std::wstring seal = HmacHex(key, SealedText(ini, section));
    if (seal.empty()) {
        ini.DeleteKey(section, L"Serial");
        return false;
    }
    ini.WriteString(section, L"Seal", seal);
    return true;
}

bool SectionSealed(const classlib::TMemIniFile& ini, const std::wstring& section) {
    return SealMatches(SealedText(ini, section), ini.ReadString(section, L"Seal", L"")) &&
           SerialCurrent(section, ini.ReadString(section, L"Serial", L""));
}

void RetireRecord(const std::wstring& section) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    g_unconfirmed.erase(classlib::LowerCase(section));
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return;
    RegDeleteValueW(k, SerialValueName(section).c_str());
    RegFlushKey(k);
    RegCloseKey(k);
}

namespace {

// The serials this process issued whose records the saved file now holds, sealed: confirmed.
void ConfirmSaved(const classlib::TMemIniFile& ini) {
    std::vector<std::pair<std::wstring, unsigned long long>> candidates;
    {
        std::lock_guard<std::mutex> lock(g_sealLock);
        for (const auto& [section, serial] : g_unconfirmed) candidates.emplace_back(section, serial);
    }
    std::vector<std::pair<std::wstring, unsigned long long>> saved;
    for (const auto& [section, serial] : candidates) {
        if (!ini.SectionExists(section) || ini.ReadString(section, L"Serial", L"") != std::to_wstring(serial)) continue;
        if (!SealMatches(SealedText(ini, section), ini.ReadString(section, L"Seal", L""))) continue;
        saved.emplace_back(section, serial);
    }
    if (saved.empty()) return;
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return;
    for (const auto& [section, serial] : saved) {
        const std::wstring name = SerialValueName(section);
        TSerials serials;
        if (ReadSerials(k, name, serials) && serials.Pending == serial) {
            serials.Confirmed = serial;
            WriteSerials(k, name, serials);
        }
        auto it = g_unconfirmed.find(section);
        if (it != g_unconfirmed.end() && it->second == serial) g_unconfirmed.erase(it);
    }
    RegCloseKey(k);
}

}  // namespace

namespace {

// A value of earlier keys: "Seal" holds one, "Earlier" any number one after the other (32 bytes
// each); false when it is missing or holds no whole keys.
bool ReadEarlierValue(HKEY k, const wchar_t* name, std::vector<std::string>& keys) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY ||
        size == 0 || size % 32 != 0 || size > 32 * 1024)
        return false;
    std::string bytes(size, '\0');
    if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) != ERROR_SUCCESS ||
        size != bytes.size())
        return false;
    for (size_t at = 0; at < bytes.size(); at += 32) keys.push_back(bytes.substr(at, 32));
    return true;
}

// The keys records were sealed with that are no longer trusted to seal (an earlier build's, and
// those of a guarded key that was found open to others and made again), while they are kept.
std::vector<std::string> EarlierKeys() {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    std::vector<std::string> keys;
    if (!k) return keys;
    for (const wchar_t* name : {kExposedKeyValue, kEarlierKeysValue}) ReadEarlierValue(k, name, keys);
    RegCloseKey(k);
    return keys;
}

// The section's seal was made by the earlier key, and (for a record that seals an export) its export
// still has the bytes that key sealed; Bytes then receives them.
bool SealedByKey(const std::string& key, const classlib::TMemIniFile& ini, const std::wstring& section,
                 std::string* exportBytes) {
    const std::wstring seal = ini.ReadString(section, L"Seal", L"");
    if (key.empty() || seal.empty() || !SameSeal(HmacHex(key, SealedText(ini, section)), seal)) return false;
    const std::wstring fileSeal = ini.ReadString(section, L"ExportSeal", L"");
    if (fileSeal.empty()) return true;
    std::string bytes;
    const std::wstring named = DecodeText(ini.ReadString(section, L"Backup", L""));
    if (named.empty() || !classlib::ReadFileBytes(named, bytes) || !SameSeal(HmacHex(key, BytesToHex(bytes)), fileSeal))
        return false;
    if (exportBytes) *exportBytes = std::move(bytes);
    return true;
}

bool SealedByAny(const std::vector<std::string>& keys, const classlib::TMemIniFile& ini, const std::wstring& section,
                 std::string* exportBytes) {
    for (const std::string& key : keys)
        if (SealedByKey(key, ini, section, exportBytes)) return true;
    return false;
}

}  // namespace

bool RenewSealKey(const std::vector<std::wstring>& recordFiles) {
    const std::vector<std::string> earlier = EarlierKeys();
    if (earlier.empty()) {
        // None left (or values that are no keys, which are dropped): nothing awaits confirmation.
        std::lock_guard<std::mutex> lock(g_sealLock);
        std::wstring problem, path;
        HKEY k = OpenSealKeyLocked(problem, path);
        if (!k) return false;
        for (const wchar_t* name : {kExposedKeyValue, kEarlierKeysValue}) DropOwnValue(k, name);
        RegCloseKey(k);
        return true;
    }
    for (const std::wstring& file : recordFiles) {
        if (file.empty() || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        classlib::TMemIniFile ini(file);
        classlib::TStringList sections;
        ini.ReadSections(sections);
        for (int i = 0; i < sections.Count(); ++i)
            if (SealedByAny(earlier, ini, sections[i], nullptr)) return true;   // kept for the user's word
    }
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return false;
    bool gone = true;
    for (const wchar_t* name : {kExposedKeyValue, kEarlierKeysValue}) gone = DropOwnValue(k, name) && gone;
    gone = RegFlushKey(k) == ERROR_SUCCESS && gone;
    RegCloseKey(k);
    return gone;
}

bool AwaitsConfirmation(const classlib::TMemIniFile& ini, const std::wstring& section) {
    return SealedByAny(EarlierKeys(), ini, section, nullptr);
}

bool ConfirmRecord(classlib::TMemIniFile& ini, const std::wstring& section) {
    std::string bytes;
    if (!SealedByAny(EarlierKeys(), ini, section, &bytes)) return false;
    if (!ini.ReadString(section, L"ExportSeal", L"").empty()) {
        const std::wstring fileSeal = SealOf(BytesToHex(bytes));
        if (fileSeal.empty()) return false;
        ini.WriteString(section, L"ExportSeal", fileSeal);
    }
    // Sealed with the record: what it puts back was the user's word, not this program's own record.
    ini.WriteString(section, kConfirmedKey, L"1");
    return SealSection(ini, section) && SaveNow(&ini);
}

bool WasConfirmed(const classlib::TMemIniFile& ini, const std::wstring& section) {
    return ini.ReadString(section, kConfirmedKey, L"") == L"1";
}

namespace {

// The owner and access list the guarded key must have.
constexpr const wchar_t* kGuardSddl = L"O:BAD:P(A;OICI;KA;;;SY)(A;OICI;KA;;;BA)";

// Lets the process take the ownership of an object whose access list shuts it out (an administrator
// may); true when the privilege is held and on.
bool EnableTakeOwnership() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool ok = LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &tp.Privileges[0].Luid) &&
                    AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

// Gives the key the administrators as owner and the guarded access list; false when it cannot.
bool GuardKey(HKEY root, const std::wstring& path) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kGuardSddl, SDDL_REVISION_1, &sd, nullptr)) return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    bool ok = GetSecurityDescriptorOwner(sd, &owner, &defaulted) && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    HKEY guarded = nullptr;
    if (ok && RegOpenKeyExW(root, path.c_str(), 0, WRITE_OWNER | KEY_WOW64_64KEY, &guarded) != ERROR_SUCCESS) {
        // Shut out by its access list: its ownership is taken first.
        ok = EnableTakeOwnership() && RegOpenKeyExW(root, path.c_str(), 0, WRITE_OWNER | KEY_WOW64_64KEY, &guarded) == ERROR_SUCCESS;
    }
    if (ok) {
        ok = SetSecurityInfo(guarded, SE_REGISTRY_KEY, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr, nullptr) ==
             ERROR_SUCCESS;
        RegCloseKey(guarded);
        guarded = nullptr;
    }
    if (ok && RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC | KEY_WOW64_64KEY, &guarded) == ERROR_SUCCESS) {
        ok = SetSecurityInfo(guarded, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                             nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
        RegCloseKey(guarded);
    } else {
        ok = false;
    }
    LocalFree(sd);
    return ok;
}

}  // namespace

bool RemakeSealKey() {
    std::lock_guard<std::mutex> lock(g_sealLock);
    const HKEY root = g_sealRoot ? g_sealRoot : HKEY_LOCAL_MACHINE;
    const std::wstring path = g_sealRoot ? g_sealKey : DefaultSealKey();
    std::wstring problem;
    // A key that is guarded already, or that cannot be had at all (no administrator), is left alone.
    if (HKEY k = OpenSealKey(root, path, problem)) {
        RegCloseKey(k);
        g_sealProblem.clear();
        return true;
    }
    if (!GuardKey(root, path)) {
        g_sealProblem = L"it cannot be made again (administrator rights are needed)";
        return false;
    }
    HKEY k = OpenSealKey(root, path, problem);
    if (!k) {
        g_sealProblem = problem;
        return false;
    }
    // Whoever could open the key could read its seal key, or put one of their own there: that key
    // joins the earlier ones, so its records are listed and put back only once the user confirms them.
    std::vector<std::string> earlier;
    ReadEarlierValue(k, kEarlierKeysValue, earlier);
    std::string current;
    bool ok = true;
    if (ReadKeyValue(k, kKeyValue, current) == ERROR_SUCCESS &&
        std::find(earlier.begin(), earlier.end(), current) == earlier.end()) {
        earlier.push_back(current);
        std::string bytes;
        for (const std::string& key : earlier) bytes += key;
        ok = RegSetValueExW(k, kEarlierKeysValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS &&
             RegFlushKey(k) == ERROR_SUCCESS;
    }
    // The switches that widen what the program changes may have been set by anyone: they go (off).
    std::vector<std::wstring> drop;
    if (ok) {
        drop.push_back(kKeyValue);
        wchar_t name[512];
        for (DWORD i = 0;; ++i) {
            DWORD size = 512;
            if (RegEnumValueW(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            const std::wstring n(name, size);
            if (n.rfind(L"Switch ", 0) == 0 || n.rfind(L"List ", 0) == 0) drop.push_back(n);
        }
    }
    for (const std::wstring& n : drop) ok = DropOwnValue(k, n) && ok;
    ok = RegFlushKey(k) == ERROR_SUCCESS && ok;
    RegCloseKey(k);
    g_sealProblem = ok ? std::wstring() : L"its values cannot be changed";
    return ok;
}

bool GuardedSwitch(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return false;
    DWORD type = 0, v = 0, size = sizeof v;
    const LONG rc = RegQueryValueExW(k, (L"Switch " + name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD && v == 1;
}

bool SetGuardedSwitch(const std::wstring& name, bool on) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return false;
    const DWORD v = on ? 1 : 0;
    const bool ok = RegSetValueExW(k, (L"Switch " + name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                                   sizeof v) == ERROR_SUCCESS &&
                    RegFlushKey(k) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

std::vector<std::wstring> GuardedList(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) return {};
    const std::wstring value = L"List " + name;
    std::vector<std::wstring> items;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ &&
        size >= sizeof(wchar_t) && size <= 1024 * 1024) {
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                ERROR_SUCCESS &&
            type == REG_MULTI_SZ) {
            data.resize(size / sizeof(wchar_t));
            size_t at = 0;
            while (at < data.size()) {
                const size_t end = data.find(L'\0', at);
                const std::wstring item = data.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
                if (item.empty()) break;
                items.push_back(item);
                if (end == std::wstring::npos) break;
                at = end + 1;
            }
        }
    }
    RegCloseKey(k);
    return items;
}

bool SetGuardedList(const std::wstring& name, const std::vector<std::wstring>& items) {
    std::lock_guard<std::mutex> lock(g_sealLock);
    std::wstring problem, path;
    HKEY k = OpenSealKeyLocked(problem, path);
    if (!k) {
        g_sealProblem = L"The key that keeps this program's guarded choices (" + path + L") is not used: " + problem + L".";
        return false;
    }
    const std::wstring value = L"List " + name;
    std::wstring data;
    for (const auto& item : items) {
        // An empty item or one holding a NUL cannot be told apart in the list: it is left out.
        if (item.empty() || item.find(L'\0') != std::wstring::npos) continue;
        data += item;
        data.push_back(L'\0');
    }
    LONG rc;
    if (data.empty()) {
        rc = RegDeleteValueW(k, value.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    } else {
        data.push_back(L'\0');
        rc = RegSetValueExW(k, value.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                            static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    const bool ok = rc == ERROR_SUCCESS && RegFlushKey(k) == ERROR_SUCCESS;
    RegCloseKey(k);
    if (!ok)
        g_sealProblem = L"The key that keeps this program's guarded choices (" + path + L") could not be written (" +
                        std::to_wstring(rc) + L").";
    return ok;
}

// ---- Journal ------------------------------------------------------------------------------------

TJournal::TJournal(std::wstring folder) : folder_(std::move(folder)) {
    if (!folder_.empty()) folder_ = classlib::IncludeTrailingBackslash(folder_);
}

std::wstring TJournal::Write(const std::wstring& text) const {
    // The folder as it is now, never through a link; each file made on itself inside it.
    uOwnFolder::TOwnFolder own;
    if (folder_.empty() || !own.Open(folder_, true)) return {};
    static volatile LONG counter = 0;
    SYSTEMTIME t;
    GetSystemTime(&t);
    wchar_t stamp[40];
    swprintf(stamp, 40, L"%04u%02u%02u%02u%02u%02u%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
             t.wMilliseconds);
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = folder_ + stamp + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(InterlockedIncrement(&counter)) + L".rec";
        HANDLE h = own.OpenFile(path, GENERIC_WRITE, 0, CREATE_NEW);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return {};
        }
        bool ok = uOwnFolder::WriteAll(h, bytes);
        ok = CloseHandle(h) && ok;
        // Read back: only a record that is on disk as written counts.
        std::wstring back;
        ok = ok && Read(path, back) && back == text;
        if (ok) return path;
        ChangeDoor::DeleteAsWritten(path);
        return {};
    }
    return {};
}

bool TJournal::Remove(const std::wstring& path) {
    // Only a record directly in the journal's own folder (no link on the way) is deleted.
    uOwnFolder::TOwnFolder own;
    return own.Open(classlib::ExtractFilePath(path), false) && own.Remove(path);
}

std::vector<std::wstring> TJournal::Files() const {
    std::vector<std::wstring> files;
    uOwnFolder::TOwnFolder own;
    if (folder_.empty() || !own.Open(folder_, false)) return files;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder_ + L"*.rec").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            files.push_back(folder_ + fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(files.begin(), files.end());
    return files;
}

bool TJournal::Read(const std::wstring& path, std::wstring& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart >= 2 && size.QuadPart < (16 << 20) && size.QuadPart % 2 == 0;
    std::string bytes;
    if (ok) {
        bytes.resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
    }
    CloseHandle(h);
    if (!ok || bytes.compare(0, 2, "\xFF\xFE", 2) != 0) return false;
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
    return true;
}

void CopySection(const classlib::TMemIniFile& from, const std::wstring& section, classlib::TMemIniFile& to) {
    to.EraseSection(section);
    classlib::TStringList keys;
    from.ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i) to.WriteString(section, keys[i], from.ReadString(section, keys[i], L""));
}

std::wstring SectionText(const classlib::TMemIniFile& ini, const std::wstring& section) {
    std::wstring text = L"[" + section + L"]\r\n";
    classlib::TStringList keys;
    ini.ReadSection(section, keys);
    for (int i = 0; i < keys.Count(); ++i) text += keys[i] + L"=" + ini.ReadString(section, keys[i], L"") + L"\r\n";
    return text;
}

void RemoveAbandonedTemps(const std::wstring& settingsFile) {
    if (settingsFile.empty()) return;
    const std::wstring folder = classlib::ExtractFilePath(settingsFile);
    uOwnFolder::TOwnFolder own;
    if (!own.Open(folder, false)) return;
    const std::wstring base = classlib::ExtractFileName(settingsFile) + L".";
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((settingsFile + L".*.tmp").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> gone;
    do {
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        const std::wstring name = fd.cFileName;
        if (name.size() <= base.size() + 4 || !classlib::SameText(name.substr(0, base.size()), base)) continue;
        // "<pid>.<n>.tmp": the writer that made it must be gone.
        const std::wstring rest = name.substr(base.size());
        const size_t dot = rest.find(L'.');
        if (dot == std::wstring::npos || dot == 0) continue;
        const std::wstring pidText = rest.substr(0, dot);
        if (!std::all_of(pidText.begin(), pidText.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) continue;
        const DWORD pid = static_cast<DWORD>(std::wcstoul(pidText.c_str(), nullptr, 10));
        if (pid == GetCurrentProcessId()) continue;
        HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (p) {
            const bool running = WaitForSingleObject(p, 0) == WAIT_TIMEOUT;
            CloseHandle(p);
            if (running) continue;
        }
        gone.push_back(folder + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    for (const std::wstring& f : gone) own.Remove(f);
}

bool SaveNow(classlib::TMemIniFile* ini) {
    if (!ini || ini->FileName().empty()) return false;
    try {
        if (!ini->UpdateFile()) return false;
    } catch (...) {
        return false;
    }
    ConfirmSaved(*ini);
    return true;
}

}  // namespace uChangeRecords
