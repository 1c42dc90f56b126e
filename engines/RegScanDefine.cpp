/*
 * Reads, counts and lists registry keys under the 32-bit and 64-bit views, and adds small text,
 * file, system and settings helpers. A reader picks an access mask from the path and its view
 * flag, opens the key through a handle owner, and turns the raw bytes into text or a number.
 * Several readers ask RegKeyCache first when the view rule applies and touch the registry only
 * when it has no entry, so both paths must give the same answer. State that outlives a call is
 * small: the folder texts, the compiled GUID pattern, a redirection slot for each thread and the
 * settings holder guarded by a mutex.
 */
#include "engines/RegScanDefine.h"

#include <shlobj.h>
#include <sddl.h>
#include <pcre2.h>
#include <cwctype>
#include <mutex>
#include <vector>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/PowerSeam.h"
#include "public/WowRegistry.h"
#include "public/ChangeDoor.h"
#include "public/EnvironmentStrings.h"
#include "engines/RegKeyCache.h"

namespace RegScanDefine {

// ---- Windows facts -------------------------------------------------------------------------

bool Is64BitWindows() {
    // Running under WOW64 already proves a 64-bit Windows. A 32-bit build that is not under WOW64
    // can only be on 32-bit Windows, hence the plain false below.
    if (WowRegistry::IsWow64()) return true;
#if defined(_WIN64)
    return classlib::OsFacts().Is64BitWindows();
#else
    return false;
#endif
}

bool NeedWow32KeyAccess() { return WowRegistry::NeedWow32KeyAccess(); }

REGSAM WowRegAccess(bool readOnly) { return WowRegistry::WowRegAccess(readOnly); }

REGSAM ViewAccess(const std::wstring& key, REGSAM base) { return WowRegistry::RegViewAccess(key, base, true); }

namespace {

// The 64-bit view without the path test (what a routine uses with its view flag off).
REGSAM Access64(REGSAM base) { return WowRegistry::IsWow64() ? (base | KEY_WOW64_64KEY) : base; }

// Access of a routine: the view rule with the flag on, else the 64-bit or the default view.
REGSAM FlagAccess(const std::wstring& key, REGSAM base, bool useWowView, bool offIs64) {
    if (useWowView) return ViewAccess(key, base);
    // With the flag off the path is not looked at. The callers differ here on purpose of their
    // own: counting and existence tests pass true for the 64-bit view, listing and text reading
    // pass false for the default one.
    return offIs64 ? Access64(base) : base;
}

// Owns one opened key for the length of a scope, so early returns cannot leak the handle. Copying
// is deleted because two owners would close the same handle twice.
class TKey {
public:
    TKey(HKEY root, const std::wstring& key, REGSAM access) {
        error_ = WowRegistry::OpenKey(root, key, access, h_);
        // The handle is null exactly when opening failed; the bool test and the destructor both
        // rely on that.
        if (error_ != ERROR_SUCCESS) h_ = nullptr;
    }
    ~TKey() { if (h_) RegCloseKey(h_); }
    TKey(const TKey&) = delete;
    TKey& operator=(const TKey&) = delete;
    explicit operator bool() const { return h_ != nullptr; }
    HKEY get() const { return h_; }
    LONG Error() const { return error_; }
private:
    HKEY h_ = nullptr;
    LONG error_ = ERROR_SUCCESS;
};

// Reads a value whole. The first call offers room for the usual small value, so most values take
// one call; a larger one is read again at the size it reported (and again while it grows). False
// when it cannot be read.
bool QueryValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 512;
    // The size can change between two calls, so the loop asks again with the size last reported. A
    // value of 2,000 bytes fails the first call with ERROR_MORE_DATA, got becomes 2000, and the
    // second call fits. Eight rounds bound the loop if the value keeps growing.
    for (int attempt = 0; attempt < 8; ++attempt) {
        data.assign(size + sizeof(wchar_t), 0);
        DWORD got = size;
        LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_SUCCESS) {
            // Cuts the buffer to the stored bytes, so callers see the value's true size and must
            // not count on a terminator.
            data.resize(got);
            return true;
        }
        if (rc != ERROR_MORE_DATA) return false;
        size = got;
    }
    return false;
}

std::wstring BytesAsText(const std::vector<BYTE>& data) {
    // Whole UTF-16 units only: 5 bytes give 2 characters and the odd last byte is dropped.
    std::wstring s(data.size() / sizeof(wchar_t), L'\0');
    if (!s.empty()) memcpy(s.data(), data.data(), s.size() * sizeof(wchar_t));
    return s;
}

std::wstring CutAtNul(const std::wstring& s) {
    size_t z = s.find(L'\0');
    return z == std::wstring::npos ? s : s.substr(0, z);
}

}  // namespace

// ---- Registry readers ----------------------------------------------------------------------

bool WowRegGetKeyInfo(HKEY root, const std::wstring& key, TRegKeyInfo& info) {
    TKey k(root, key, ViewAccess(key, KEY_READ));
    if (!k) return false;
    // A key that does not open leaves the caller's info untouched; from here on old numbers are
    // gone even if the query fails.
    info = TRegKeyInfo{};
    return RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &info.SubKeys, &info.MaxSubKeyLen,
                            &info.MaxClassLen, &info.Values, &info.MaxValueNameLen, &info.MaxValueLen,
                            &info.SecurityDescriptor, &info.LastWriteTime) == ERROR_SUCCESS;
}

bool WowRegGetKeyInfoAndText(HKEY root, const std::wstring& key, const std::wstring& valueName, TRegKeyInfo& info,
                             std::wstring& text) {
    text.clear();
    TKey k(root, key, ViewAccess(key, KEY_READ));
    if (!k) return false;
    info = TRegKeyInfo{};
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &info.SubKeys, &info.MaxSubKeyLen, &info.MaxClassLen,
                         &info.Values, &info.MaxValueNameLen, &info.MaxValueLen, &info.SecurityDescriptor,
                         &info.LastWriteTime) != ERROR_SUCCESS)
        return false;
    ReadValueText(k.get(), valueName, text);
    return true;
}

bool WowRegOpensForWrite(HKEY root, const std::wstring& key) {
    if (const auto c = RegKeyCache::Find(root, key)) return c->Writable();
    TKey k(root, key, ViewAccess(key, KEY_ALL_ACCESS));
    // The opening itself is the test: nothing is written, and the handle closes on return.
    return static_cast<bool>(k);
}

bool WowRegValueExistsForWrite(HKEY root, const std::wstring& key, const std::wstring& valueName) {
    TKey k(root, key, ViewAccess(key, KEY_ALL_ACCESS));
    if (!k) return false;
    // With no type, data or size asked for, the call only tells whether the value is there,
    // whatever its length.
    return RegQueryValueExW(k.get(), valueName.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

namespace {
// Counts the direct subkeys and, when recursive, adds the count below each of them. A key with two
// subkeys, one of which holds three more, gives 2 + 3 + 0 = 5. A subkey that does not open still
// counts itself but adds nothing from below.
int64_t CountSubKeys(HKEY root, const std::wstring& key, bool recursive, REGSAM access) {
    int64_t count = 0;
    classlib::TStringList names;
    {
        // The inner block closes this key before the descent, so a deep tree does not hold one
        // open handle per level.
        TKey k(root, key, access);
        if (!k) return 0;
        DWORD n = 0;
        if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &n, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return 0;
        count = n;
        if (!recursive || n == 0) return count;
    }
    // If the names cannot be listed, the direct count already read is still returned.
    if (!WowRegistry::GetSubKeyNames(root, key, access, names)) return count;
    for (const auto& name : names) {
        // An empty key means the root itself, where a leading backslash would make a wrong path.
        std::wstring sub = key.empty() ? name : key + L"\\" + name;
        // Below the first level the view is chosen again from each full path by the view rule,
        // whatever access the caller passed for the top key.
        count += CountSubKeys(root, sub, true, ViewAccess(sub, KEY_ALL_ACCESS));
    }
    return count;
}
}  // namespace

int64_t WowRegCountSubKeys(HKEY root, const std::wstring& key, bool recursive, bool useWowView) {
    // The cached counts cover direct subkeys under the view rule, so a recursive count or one with
    // the flag off must go to the registry.
    if (!recursive && useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            DWORD subKeys = 0, values = 0;
            // The uncached path opens with KEY_ALL_ACCESS and gives 0 on refusal, so a cached key
            // that is not writable must give 0 too.
            return c->Writable() && c->Counts(subKeys, values) ? subKeys : 0;
        }
    return CountSubKeys(root, key, recursive, FlagAccess(key, KEY_ALL_ACCESS, useWowView, true));
}

int WowRegValueCount(HKEY root, const std::wstring& key, bool useWowView) {
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            DWORD subKeys = 0, values = 0;
            // Zero stands for an empty key as well as for one that does not open with full access;
            // callers cannot tell the two apart.
            return c->Writable() && c->Counts(subKeys, values) ? static_cast<int>(values) : 0;
        }
    TKey k(root, key, FlagAccess(key, KEY_ALL_ACCESS, useWowView, true));
    if (!k) return 0;
    DWORD n = 0;
    if (RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return static_cast<int>(n);
}

bool WowRegGetKeyNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool readOnly,
                       bool useWowView) {
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            // A listing asked with full access comes only from a key that opens so.
            if (!c->Opened() || (!readOnly && !c->Writable())) return false;
            // Cleared only after the access test, so a refusal from the cache leaves the caller's
            // list as it was.
            names.Clear();
            for (const auto& n : c->SubKeys()) names.Add(n);
            return true;
        }
    return WowRegistry::GetSubKeyNames(root, key,
                                       FlagAccess(key, readOnly ? KEY_READ : KEY_ALL_ACCESS, useWowView, false),
                                       names);
}

bool WowRegGetValueNames(HKEY root, const std::wstring& key, classlib::TStringList& names, bool readOnly,
                         bool useWowView) {
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            // The same access test as in WowRegGetKeyNames: a listing that is not read-only needs
            // a writable key.
            if (!c->Opened() || (!readOnly && !c->Writable())) return false;
            names.Clear();
            for (const auto& v : c->Values()) names.Add(v.Name);
            return true;
        }
    return WowRegistry::GetValueNames(root, key,
                                      FlagAccess(key, readOnly ? KEY_READ : KEY_ALL_ACCESS, useWowView, false),
                                      names);
}

namespace {
std::wstring RawToText(const BYTE* data, size_t size) {
    // Raw data of 1,024 bytes or more gives nothing; NULs become line breaks, the terminator goes.
    if (size >= 1024) return {};
    std::wstring s(size / sizeof(wchar_t), L'\0');
    if (!s.empty()) memcpy(s.data(), data, s.size() * sizeof(wchar_t));
    // Drops the last character whatever it is. The strings a and b in a REG_MULTI_SZ are stored as
    // a, NUL, b, NUL, NUL; one NUL goes here and the other two become line breaks, so the text is
    // a, break, b, break.
    if (!s.empty()) s.pop_back();
    std::wstring out;
    out.reserve(s.size() + 8);
    for (wchar_t c : s) {
        if (c == L'\0')
            out += L"\r\n";
        else
            out += c;
    }
    return out;
}

// The text up to the first NUL of data read as UTF-16.
std::wstring TextUpToNul(const BYTE* data, size_t size) {
    const size_t chars = size / sizeof(wchar_t);
    std::wstring s(chars, L'\0');
    // Data of size zero may come with a null pointer, so the copy runs only when there is at least
    // one character.
    if (chars) memcpy(s.data(), data, chars * sizeof(wchar_t));
    return CutAtNul(s);
}
}  // namespace

bool WowRegReadText(HKEY root, const std::wstring& key, const std::wstring& valueName, bool useWowView,
                    std::wstring& text) {
    text.clear();
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            if (!c->Opened()) return false;
            // A missing value leaves the text empty and the result true, as in the uncached path;
            // false tells only that the key did not open.
            if (const RegKeyCache::TCachedValue* v = c->Value(valueName)) text = v->Text;
            return true;
        }
    TKey k(root, key, FlagAccess(key, KEY_READ, useWowView, false));
    if (!k) return false;
    ReadValueText(k.get(), valueName, text);
    return true;
}

bool WowRegReadValueTexts(HKEY root, const std::wstring& key, std::vector<std::pair<std::wstring, std::wstring>>& values) {
    values.clear();
    if (const auto c = RegKeyCache::Find(root, key)) {
        if (!c->Opened()) return false;
        for (const auto& v : c->Values()) values.emplace_back(v.Name, v.Text);
        return true;
    }
    TKey k(root, key, FlagAccess(key, KEY_READ, true, false));
    if (!k) return false;
    // Each value's data comes with its name; one larger than the room offered is read again alone.
    std::vector<wchar_t> buf(16384);
    std::vector<BYTE> data(4096);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size()), type = 0, size = static_cast<DWORD>(data.size());
        LONG rc = RegEnumValueW(k.get(), i, buf.data(), &len, nullptr, &type, data.data(), &size);
        // Kept apart from rc because the second enumeration call below overwrites rc, while the
        // choice further down needs to know whether the first call delivered the data too.
        bool whole = rc == ERROR_SUCCESS;
        if (rc == ERROR_MORE_DATA) {
            // Either the name or the data did not fit: ask for the name alone.
            len = static_cast<DWORD>(buf.size());
            rc = RegEnumValueW(k.get(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_MORE_DATA) {
                buf.resize(buf.size() * 2);
                // Repeats the same index with the larger name buffer. At index 0 the unsigned
                // counter wraps to its maximum and the loop's increment brings it back to 0.
                --i;
                continue;
            }
        }
        // The end of the enumeration and a real error both stop here, and the values gathered so
        // far are returned with true.
        if (rc != ERROR_SUCCESS) break;
        values.emplace_back(std::wstring(buf.data(), len), std::wstring());
        if (whole)
            ValueDataText(type, data.data(), size, values.back().second);
        else
            ReadValueText(k.get(), values.back().first, values.back().second);
    }
    return true;
}

void ReadValueText(HKEY openKey, const std::wstring& valueName, std::wstring& text) {
    text.clear();
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryValue(openKey, valueName, type, data)) return;   // a missing value: empty text
    ValueDataText(type, data.data(), data.size(), text);
}

// Chooses the text by type: strings and binary data are read as UTF-16 up to the first NUL, other
// types such as REG_MULTI_SZ keep their parts with line breaks. A REG_SZ holding ab, NUL, cd gives
// ab.
void ValueDataText(DWORD type, const BYTE* data, size_t size, std::wstring& text) {
    text.clear();
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_BINARY:
            text = TextUpToNul(data, size);
            break;
        case REG_DWORD:
        case REG_DWORD_BIG_ENDIAN:
        case REG_QWORD:
            // Numbers have no text here and leave it empty; WowRegReadInteger is the way to a
            // REG_DWORD.
            break;
        default:
            if (size <= 65536) text = RawToText(data, size);
            break;
    }
}

DWORD WowRegReadInteger(HKEY root, const std::wstring& key, const std::wstring& valueName, bool useWowView,
                        DWORD def) {
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            const RegKeyCache::TCachedValue* v = c->Value(valueName);
            // As a read into a DWORD: only a REG_DWORD value that fits gives its number.
            return v && v->Type == REG_DWORD && v->Size <= sizeof(DWORD) ? static_cast<DWORD>(v->Number) : def;
        }
    TKey k(root, key, FlagAccess(key, KEY_READ, useWowView, false));
    if (!k) return def;
    // The room is exactly four bytes, so a longer value fails with ERROR_MORE_DATA and gives the
    // default. The type must still be tested: the REG_SZ text 1 with its terminator also takes
    // four bytes and would otherwise come back as 49.
    DWORD type = 0, value = 0, size = sizeof(value);
    if (RegQueryValueExW(k.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return def;
    return value;
}

bool WowRegReadBinaryText(HKEY root, const std::wstring& key, const std::wstring& valueName, std::wstring& text,
                          bool useWowView) {
    text.clear();
    TKey k(root, key, FlagAccess(key, KEY_READ, useWowView, true));
    if (!k) return false;
    DWORD type = 0;
    std::vector<BYTE> data;
    // The type is ignored: the bytes are taken as UTF-16 up to the first NUL. A missing value
    // still returns true with empty text.
    if (QueryValue(k.get(), valueName, type, data)) text = CutAtNul(BytesAsText(data));
    return true;
}

bool RegReadRawText(HKEY root, const std::wstring& key, const std::wstring& valueName, std::wstring& text) {
    text.clear();
    // No view bit is added, so the process's default view applies whatever the path.
    TKey k(root, key, KEY_READ);
    if (!k) return false;
    DWORD type = 0;
    std::vector<BYTE> data;
    // Unlike the WowReg text readers, a missing value answers false here. Data from 1,024 to
    // 65,536 bytes answers true with empty text, because RawToText gives nothing for it.
    if (!QueryValue(k.get(), valueName, type, data) || data.size() > 65536) return false;
    text = RawToText(data.data(), data.size());
    return true;
}

bool WowRegKeyExists(HKEY root, const std::wstring& key, bool useWowView) {
    // A refused opening still proves that the key is there, so access denied counts as existing.
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) return c->Opened() || c->OpenError() == ERROR_ACCESS_DENIED;
    return WowRegistry::KeyExists(root, key, FlagAccess(key, KEY_READ, useWowView, true), true);
}

bool WowRegValueExists(HKEY root, const std::wstring& key, const std::wstring& valueName, bool useWowView) {
    // Unlike the core twin, a key that does not open counts as holding the value.
    if (useWowView)
        if (const auto c = RegKeyCache::Find(root, key)) {
            if (!c->Opened()) return true;
            LONG rc = ERROR_SUCCESS;
            c->Value(valueName, &rc);
            // ERROR_MORE_DATA and access denied both come from a value that exists but was not
            // read, so they count as present.
            return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA || rc == ERROR_ACCESS_DENIED;
        }
    return WowRegistry::ValueExists(root, key, valueName, FlagAccess(key, KEY_READ, useWowView, true), true);
}

// ---- Root keys and texts -------------------------------------------------------------------

namespace {
struct RootName {
    HKEY Root;
    const wchar_t* Name;
};
// Used in both directions, by RootKeyToName and NameToRootKey, so a root added here is known to
// both.
const RootName kRoots[] = {
    {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"}, {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"}, {HKEY_USERS, L"HKEY_USERS"},
    {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"}};
}  // namespace

void RootKeyToName(HKEY root, std::wstring& name) {
    for (const auto& r : kRoots)
        if (r.Root == root) {
            name = r.Name;
            return;
        }
}

std::wstring RootKeyName(HKEY root) {
    std::wstring name;
    RootKeyToName(root, name);
    return name;
}

HKEY NameToRootKey(const std::wstring& name) {
    for (const auto& r : kRoots)
        if (classlib::SameText(name, r.Name)) return r.Root;
    // An unknown name and HKEY_CLASSES_ROOT give the same answer, so a caller that must tell them
    // apart has to check the name first.
    return HKEY_CLASSES_ROOT;
}

std::wstring AddBackslash(const std::wstring& path) {
    if (path.empty() || path.back() == L'\\') return path;
    return path + L"\\";
}

// Finds the last occurrence and returns the zero-based index of its final character, or -1 when
// there is none or sub is empty. For a\b\c and a single backslash, p is 3, revPos is 5 - 3 - 1 + 1
// = 2, and the result is 5 - 2 = 3.
int ReversePos(const std::wstring& sub, const std::wstring& s) {
    if (sub.empty()) return -1;
    size_t p = s.rfind(sub);
    if (p == std::wstring::npos) return -1;
    // Position (1-based) of reversed Sub in reversed S is Length(S) - p - Length(Sub) + 1.
    int revPos = static_cast<int>(s.size() - p - sub.size() + 1);
    return static_cast<int>(s.size()) - revPos;
}

int CountOccurrences(const std::wstring& s, const std::wstring& sub) {
    if (sub.empty()) return 0;
    int n = 0;
    // The search moves on by one character, so overlapping hits count: aa occurs twice in aaa. An
    // empty sub would match at every position, hence the test above.
    for (size_t p = s.find(sub); p != std::wstring::npos; p = s.find(sub, p + 1)) ++n;
    return n;
}

bool WildcardMatch(const std::wstring& text, const std::wstring& pattern) {
    return WildcardMatchNormalized(text, NormalizeWildcard(pattern));
}

std::wstring NormalizeWildcard(const std::wstring& pattern) {
    // Same answers as the plain recursive definition, without its exponential cost: a run of "*"
    // inside the pattern acts as one "*"; a trailing run of two or more needs at least one more
    // character (it acts as "?*"), a single trailing "*" matches the rest, also nothing.
    std::wstring p;
    p.reserve(pattern.size() + 1);
    size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != L'*') {
            p += pattern[i++];
            continue;
        }
        size_t j = i;
        while (j < pattern.size() && pattern[j] == L'*') ++j;
        // Examples: a**b becomes a*b, ab* stays as it is, and ab** becomes ab?*, which no longer
        // matches plain ab.
        if (j == pattern.size() && j - i >= 2)
            p += L"?*";
        else
            p += L'*';
        i = j;
    }
    return p;
}

// Walks the text once and remembers only the last star. On a mismatch that star takes one more
// character and matching resumes behind it. For abcbd and a*bd, the star first takes nothing,
// fails at c, then grows to bc, after which bd fits. Earlier stars need no second try, which keeps
// the cost at most text length times pattern length.
bool WildcardMatchNormalized(const std::wstring& text, const std::wstring& p) {
    size_t t = 0, q = 0, starP = std::wstring::npos, starT = 0;
    while (t < text.size()) {
        if (q < p.size() && (p[q] == L'?' || p[q] == text[t])) {
            ++t;
            ++q;
        } else if (q < p.size() && p[q] == L'*') {
            starP = q++;
            starT = t;
        } else if (starP != std::wstring::npos) {
            q = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (q < p.size() && p[q] == L'*') ++q;
    // The text is used up, so the pattern must be too. Left-over stars may stand for nothing, but
    // a left-over question mark or letter means no match.
    return q == p.size();
}

void SplitParenText(const std::wstring& text, bool inner, std::wstring& result) {
    // Splits at the first space and bracket: Name (12) gives Name for the outer part and 12 for
    // the inner. Without a bracket the inner part is the text 0, not an empty one.
    size_t p = text.find(L" (");
    if (p == std::wstring::npos) {
        result = inner ? L"0" : classlib::Trim(text);
        return;
    }
    if (inner) {
        std::wstring rest = text.substr(p + 2);
        // Only a bracket at the very end is dropped, so A (b) (c) gives b) (c as its inner part.
        if (!rest.empty() && rest.back() == L')') rest.pop_back();
        result = rest;
    } else {
        result = classlib::Trim(text.substr(0, p));
    }
}

std::wstring DropLastFourChars(const std::wstring& text) {
    // Eight characters or more lose their last four; seven or fewer come back whole. A text of 8
    // characters is thus cut to 4, while one of 7 stays at 7.
    return text.size() > 7 ? text.substr(0, text.size() - 4) : text;
}

bool IsGuidText(const std::wstring& text) {
    // Compiled once at the first call and kept until the process ends. The compiled pattern is
    // only read while matching, so threads can share it, whereas the match data is written to and
    // is created anew in each call.
    static pcre2_code_16* code = [] {
        int err = 0;
        PCRE2_SIZE off = 0;
        const char16_t* pat = u"\\{\\w{8}-\\w{4}-\\w{4}-\\w{4}-\\w{12}\\}";
        return pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pat), PCRE2_ZERO_TERMINATED, PCRE2_CASELESS,
                                &err, &off, nullptr);
    }();
    if (!code) return false;
    pcre2_match_data_16* md = pcre2_match_data_create_from_pattern_16(code, nullptr);
    if (!md) return false;
    // This is a search, not a test of the whole text: the braced group may stand anywhere in it,
    // and its places take word characters, not just hex digits.
    int rc = pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(text.c_str()), text.size(), 0, 0, md, nullptr);
    pcre2_match_data_free_16(md);
    // PCRE2 reports no match and matching errors alike as negative numbers, so both answer false.
    return rc >= 0;
}

// ---- Files, processes and system -----------------------------------------------------------

std::wstring ExpandEnvStr(const std::wstring& text) {
    // The one source of places: a value is judged by the system's folders, never by what the
    // process that started this one set (a ProgramW6432 or windir pointed elsewhere would make the
    // machine's entries of installed programs look dead).
    return EnvironmentStrings::ExpandEnvMacros(text);
}

bool ForceDeleteFile(const std::wstring& path) {
    // Nothing there is no delete; read-only, hidden and system are cleared by the door through the
    // handle that deletes (never by name, which could reach a link's target).
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    return ChangeDoor::DeleteAsWritten(path);
}

bool IsWinXPOrLater() {
    auto v = classlib::OsFacts().ReportedVersion();
    // Version 5.0 is Windows 2000 and answers false; 5.1 and above answer true.
    return v.Major > 5 || (v.Major == 5 && v.Minor > 0);
}

int GetTotalMemoryMB() {
    MEMORYSTATUSEX ms{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in beforehand.
    ms.dwLength = sizeof(ms);
    if (!GlobalMemoryStatusEx(&ms)) return 0;
    return static_cast<int>(ms.ullTotalPhys / 1024 / 1024);
}

int GetWindowsVersionCode() {
    auto v = classlib::OsFacts().ReportedVersion();
    if (v.PlatformId != VER_PLATFORM_WIN32_NT) return 0;
    if (v.Major == 5) return v.Minor == 0 ? 1 : 2;
    if (v.Major == 6) {
        if (v.Minor == 0) return 3;
        if (v.Minor == 1) return 4;
        return 5;
    }
    return 0;
}

std::wstring GetComputerNameText() {
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    std::wstring name(size, L'\0');
    if (!GetComputerNameW(name.data(), &size)) {
        if (GetLastError() != ERROR_BUFFER_OVERFLOW) return {};
        name.assign(size + 1, L'\0');
        if (!GetComputerNameW(name.data(), &size)) return {};
    }
    // On success size holds the length without the terminator, so this cuts off the unused rest of
    // the buffer.
    name.resize(size);
    if (name.find_first_of(L"/\\?*;,") != std::wstring::npos) return {};
    return name;
}

std::wstring GetTimeStampText() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    wchar_t buf[32];
    // Day comes before month, so these texts do not sort by time across months. The usual result
    // has 17 characters and fits the buffer with its terminator.
    swprintf(buf, 32, L"%04u-%02u-%02u %02u%02u%02u", st.wYear, st.wDay, st.wMonth, st.wHour, st.wMinute,
             st.wSecond);
    return buf;
}

SYSTEMTIME GetFileCreateTime(const std::wstring& path) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened as well as a file, and the full sharing
    // flags let files in use by others be read.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return now;
    FILETIME created{}, local{};
    SYSTEMTIME st{};
    bool ok = GetFileTime(h, &created, nullptr, nullptr) && FileTimeToLocalFileTime(&created, &local) &&
              FileTimeToSystemTime(&local, &st);
    CloseHandle(h);
    // On failure the caller gets the current local time and no sign that the creation time was not
    // read.
    return ok ? st : now;
}

namespace {
// Windows keeps the redirection state per thread, so the slot is per thread too. Disabling and
// reverting must therefore happen on the same thread.
thread_local WowRegistry::RedirectionSlot tRedirection;
}

bool DisableWowRedirection() { return WowRegistry::DisableWowRedirection(tRedirection); }
bool RevertWowRedirection() { return WowRegistry::RevertWowRedirection(tRedirection); }

bool EnableTokenPrivilege(const std::wstring& name, bool enable) {
    if (name.empty()) return false;
    return WowRegistry::SetProcessPrivilege(name, enable, false);
}

bool RebootWindows() {
    // Windows requires this privilege to be enabled in the token before a restart. The result is
    // not checked here; the answer returned is that of ExitSession alone.
    EnableTokenPrivilege(L"SeShutdownPrivilege", true);
    constexpr DWORD kReasonPlannedOperatingSystem = 0x80020000;
    return PowerSeam::PowerActions()->ExitSession(EWX_REBOOT, kReasonPlannedOperatingSystem);
}

// ---- Folder texts --------------------------------------------------------------------------

namespace {
std::wstring Place(const wchar_t* name) { return EnvironmentStrings::Value(name); }
}  // namespace

const TFolderTexts& Folders() {
    // Filled once at the first call, also when threads race for it, and unchanged until the
    // program ends. The returned reference can be kept, but later changes of the folders are not
    // seen.
    static const TFolderTexts folders = [] {
        TFolderTexts f;
        f.ProgramFiles = Place(L"ProgramFiles");
        f.ProgramFilesX86 = Place(L"ProgramFiles(x86)");
        // On 32-bit Windows there is no separate x86 folder, so both texts name the same one and
        // callers need no special case.
        if (f.ProgramFilesX86.empty()) f.ProgramFilesX86 = f.ProgramFiles;
        f.CommonFiles = Place(L"CommonProgramFiles");
        f.ProgramW6432 = Place(L"ProgramW6432");
        f.CommonProgramW6432 = Place(L"CommonProgramW6432");
        f.UserProfile = Place(L"USERPROFILE");
        f.AppData = Place(L"APPDATA");
        f.Windows = Place(L"windir");
        return f;
    }();
    return folders;
}

// ---- Settings object of the main window ----------------------------------------------------

namespace {

bool IsFileLocked(const std::wstring& path) {
    // Asking for read and write with no sharing fails while another handle conflicts with it. Only
    // sharing and lock violations count as locked; a missing file or refused access answers false.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        return e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION;
    }
    CloseHandle(h);
    return false;
}

// Holds the owned settings object and the borrowed one behind one mutex. Its destructor runs
// Release, which is how the owned object gets written when the program ends.
struct TSettingsHolder {
    std::mutex Lock;
    std::unique_ptr<classlib::TMemIniFile> Ini;
    classlib::TMemIniFile* Shared = nullptr;   // lent by its owner, never freed here
    void Release() {
        // Declared outside the locked block so that writing the file and freeing the object happen
        // after the mutex is released. A second Release finds no object and does nothing.
        std::unique_ptr<classlib::TMemIniFile> ini;
        {
            std::lock_guard<std::mutex> g(Lock);
            ini = std::move(Ini);
        }
        // The object is freed on return whether or not it was written. An empty file name means
        // there is no file to update.
        if (ini && !ini->FileName().empty() && !IsFileLocked(ini->FileName())) ini->UpdateFile();
    }
    ~TSettingsHolder() { Release(); }
};

TSettingsHolder& Settings() {
    static TSettingsHolder holder;
    return holder;
}

}  // namespace

void SetSettingsIni(std::unique_ptr<classlib::TMemIniFile> ini) {
    std::lock_guard<std::mutex> g(Settings().Lock);
    // An object set earlier is freed by this assignment without the UpdateFile call that Release
    // makes, and pointers to it from SettingsIni become invalid.
    Settings().Ini = std::move(ini);
}

void ShareSettingsIni(classlib::TMemIniFile* ini) {
    std::lock_guard<std::mutex> g(Settings().Lock);
    // Only the pointer is stored, so the owner must end the loan with null before it frees the
    // object.
    Settings().Shared = ini;
}

classlib::TMemIniFile* SettingsIni() {
    std::lock_guard<std::mutex> g(Settings().Lock);
    // The mutex covers the choice, not the later use. The pointer stays valid only until the owned
    // object is released or replaced, or the lender frees its own.
    return Settings().Ini ? Settings().Ini.get() : Settings().Shared;
}

// Affects the owned object alone; a lent one stays in place and is what SettingsIni returns
// afterwards.
void ReleaseSettingsIni() { Settings().Release(); }

}  // namespace RegScanDefine
