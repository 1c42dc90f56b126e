/*
 * Answers a thread's repeated registry questions from memory. Find turns a root and path into a
 * TCachedKey, whose constructor opens the key, and its readers then fill counts, subkey names and
 * values on the first ask. Each of these parts has a flag that is set before its read, so a failed
 * read is not tried again while the entry lives. Value and KnownValue answer from the full list
 * once Values has run, and from singly read values before that. The cache is thread-local and
 * takes no lock; it exists between the outermost TScopedKeyCache's constructor and destructor.
 */
#include "engines/RegKeyCache.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "engines/RegFindingState.h"
#include "engines/RegScanDefine.h"
#include "public/WowRegistry.h"

namespace RegKeyCache {

namespace {

// Keys kept at most; the oldest half goes when the bound is reached.
constexpr size_t kMaxKeys = 4096;
// Value lists at least this long are indexed by name for the asks by name; shorter ones are searched.
constexpr size_t kIndexFrom = 16;

bool SameName(const std::wstring& a, const std::wstring& b) {
    // The lengths are passed explicitly, so a name with an embedded null is compared whole.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// One UTF-16 unit as the system's case-insensitive comparison of names sees it (CompareStringOrdinal
// compares the units through the system's uppercase table, the one RtlUpcaseUnicodeChar applies).
using UpcaseFn = WCHAR(NTAPI*)(WCHAR);
wchar_t UpcaseUnit(wchar_t c) {
    if (c < 0x80) return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
    // Looked up once per process. If the export is not found, units from 0x80 up stay as they are,
    // and FindListed's walk along the list still matches such names.
    static const UpcaseFn upcase = reinterpret_cast<UpcaseFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
    return upcase ? static_cast<wchar_t>(upcase(c)) : c;
}

std::wstring NameKey(const std::wstring& name) {
    std::wstring key = name;
    for (wchar_t& c : key) c = UpcaseUnit(c);
    return key;
}

// The hash comes from the same function RegFindingState::HashValue uses, so a cached value and a
// fresh reading of the same type and bytes give equal hashes.
void FillValue(TCachedValue& v, DWORD type, const BYTE* data, DWORD size) {
    v.Type = type;
    v.Size = size;
    RegScanDefine::ValueDataText(type, data, size, v.Text);
    v.Number = 0;
    // Number is zeroed first because shorter data fills only its low bytes: the four bytes 05 00
    // 00 00 give 5. Data over 8 bytes leaves it 0.
    if (size <= sizeof(v.Number)) std::memcpy(&v.Number, data, size);
    v.Hash = RegFindingState::HashValueData(type, data, size);
}

// Reads one value whole: ERROR_SUCCESS, or why it could not be read.
LONG QueryWhole(HKEY key, const std::wstring& name, DWORD sizeHint, TCachedValue& out) {
    // The extra wchar_t is held back from the size given to the registry. With a hint of 0 the
    // buffer has 514 bytes and 512 are offered.
    std::vector<BYTE> data(std::max<DWORD>(sizeHint, 512) + sizeof(wchar_t));
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0, size = static_cast<DWORD>(data.size() - sizeof(wchar_t));
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (rc == ERROR_SUCCESS) {
            out.Name = name;
            FillValue(out, type, data.data(), size);
            return rc;
        }
        if (rc != ERROR_MORE_DATA) return rc;
        // At least doubling keeps the retries few when the value grows between reads: if 512 bytes
        // were offered and 600 are needed, the next try offers 1028.
        data.assign(std::max<size_t>(size, data.size() * 2) + sizeof(wchar_t), 0);
    }
    return ERROR_MORE_DATA;
}

// Roots are compared as handle values, so one key reached through two different root handles gets
// two entries.
struct TKeyId {
    HKEY Root;
    std::wstring Path;   // lower-cased as asked
    bool operator==(const TKeyId& o) const { return Root == o.Root && Path == o.Path; }
};
struct TKeyIdHash {
    size_t operator()(const TKeyId& k) const {
        return std::hash<std::wstring>()(k.Path) ^ (reinterpret_cast<size_t>(k.Root) * 31);
    }
};

// Keys and Order hold the same ids; an insertion or an eviction must change both, or the bound no
// longer works.
struct TCache {
    std::unordered_map<TKeyId, std::shared_ptr<TCachedKey>, TKeyIdHash> Keys;
    std::deque<TKeyId> Order;   // oldest first
    size_t Opened = 0;
};

// Nested TScopedKeyCache objects share the outermost one's cache; the depth tells which destructor
// frees it.
thread_local int tDepth = 0;
thread_local TCache* tCache = nullptr;

std::wstring Lower(const std::wstring& s) {
    std::wstring r = s;
    for (auto& c : r) c = static_cast<wchar_t>(towlower(c));
    return r;
}

}  // namespace

// ---- One key -------------------------------------------------------------------------------

TCachedKey::TCachedKey(HKEY root, const std::wstring& key) {
    LONG rc = WowRegistry::OpenKey(root, key, RegScanDefine::ViewAccess(key, KEY_ALL_ACCESS), handle_);
    if (rc == ERROR_SUCCESS) {
        writable_ = true;
        return;
    }
    // A failed opening must leave the handle null, since the destructor and the readers take a
    // non-null handle as an open key.
    handle_ = nullptr;
    // A key that is not there is not there for reading either.
    if (rc == ERROR_FILE_NOT_FOUND) {
        openError_ = rc;
        return;
    }
    // Reached when full access failed for another reason than a missing key, such as denied
    // access; writable_ then stays false.
    rc = WowRegistry::OpenKey(root, key, RegScanDefine::ViewAccess(key, KEY_READ), handle_);
    if (rc != ERROR_SUCCESS) {
        handle_ = nullptr;
        openError_ = rc;
    }
}

TCachedKey::~TCachedKey() {
    if (handle_) RegCloseKey(handle_);
}

void TCachedKey::ReadCounts() {
    if (countsRead_) return;
    countsRead_ = true;
    if (!handle_) return;
    countsOk_ = RegQueryInfoKeyW(handle_, nullptr, nullptr, nullptr, &subKeyCount_, &maxSubKey_, nullptr,
                                 &valueCount_, &maxName_, &maxData_, nullptr, nullptr) == ERROR_SUCCESS;
    // A failed query may have left some of these partly set; zeros keep Counts from handing out
    // such numbers.
    if (!countsOk_) subKeyCount_ = valueCount_ = maxSubKey_ = maxName_ = maxData_ = 0;
}

bool TCachedKey::Counts(DWORD& subKeys, DWORD& values) {
    ReadCounts();
    subKeys = subKeyCount_;
    values = valueCount_;
    return countsOk_;
}

const std::vector<std::wstring>& TCachedKey::SubKeys() {
    if (subKeysRead_) return subKeys_;
    subKeysRead_ = true;
    if (!handle_) return subKeys_;
    ReadCounts();
    // Read until the registry says there are no more: the count only sizes the buffers.
    std::vector<wchar_t> buf(static_cast<size_t>(countsOk_ ? maxSubKey_ : 255) + 2);
    if (countsOk_) subKeys_.reserve(subKeyCount_);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        const LONG rc = RegEnumKeyExW(handle_, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA && buf.size() < 65536) {
            buf.resize(buf.size() * 2);
            // The same index is asked again with the larger buffer. At index 0 the unsigned
            // counter wraps and the loop's ++i brings it back to 0.
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        subKeys_.emplace_back(buf.data(), len);
        // The count said how many there were: one call more would only hear that there are no more.
        if (countsOk_ && subKeys_.size() == subKeyCount_) break;
    }
    return subKeys_;
}

const std::vector<TCachedValue>& TCachedKey::Values() {
    if (valuesRead_) return values_;
    valuesRead_ = true;
    if (!handle_) return values_;
    ReadCounts();
    std::vector<wchar_t> name(static_cast<size_t>(countsOk_ ? maxName_ : 16383) + 2);
    // As in QueryWhole, the spare wchar_t is not offered to the registry.
    std::vector<BYTE> data(static_cast<size_t>(countsOk_ ? maxData_ : 4096) + sizeof(wchar_t));
    if (countsOk_) values_.reserve(valueCount_);
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size() - sizeof(wchar_t)), type = 0;
        LONG rc = RegEnumValueW(handle_, i, name.data(), &nameLen, nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // The key changed since its counts were read: room for the larger name or data.
            nameLen = static_cast<DWORD>(name.size());
            // Asking without a data buffer tells the two causes apart: ERROR_MORE_DATA now means
            // the name did not fit, while success gives the size the data needs.
            rc = RegEnumValueW(handle_, i, name.data(), &nameLen, nullptr, nullptr, nullptr, &size);
            if (rc == ERROR_MORE_DATA && name.size() < 65536) {
                name.resize(name.size() * 2);
                --i;
                continue;
            }
            if (rc != ERROR_SUCCESS) break;
            if (size + sizeof(wchar_t) > data.size()) data.resize(size + sizeof(wchar_t));
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        TCachedValue v;
        v.Name.assign(name.data(), nameLen);
        FillValue(v, type, data.data(), size);
        values_.push_back(std::move(v));
        if (countsOk_ && values_.size() == valueCount_) break;
    }
    // Pointers that Value returned from singles_ end here.
    singles_.clear();   // the list answers from now on
    return values_;
}

// Until the list is read, the pointer leads into singles_, which a later Value or Values call may
// move or clear, so use it before asking again. A missing or unreadable value is kept with its
// error and not asked for twice.
const TCachedValue* TCachedKey::Value(const std::wstring& name, LONG* error) {
    if (error) *error = ERROR_FILE_NOT_FOUND;
    if (!handle_) {
        if (error) *error = openError_;
        return nullptr;
    }
    if (valuesRead_) {
        const TCachedValue* v = FindListed(name);
        if (v && error) *error = ERROR_SUCCESS;
        return v;
    }
    for (const auto& s : singles_)
        if (SameName(s.Name, name)) {
            if (error) *error = s.Error;
            return s.Error == ERROR_SUCCESS ? &s.Value : nullptr;
        }
    TSingle s;
    s.Name = name;
    // The largest data size is used as a hint only if the counts were already read; they are not
    // queried just for this.
    s.Error = QueryWhole(handle_, name, countsRead_ && countsOk_ ? maxData_ : 0, s.Value);
    singles_.push_back(std::move(s));
    if (error) *error = singles_.back().Error;
    return singles_.back().Error == ERROR_SUCCESS ? &singles_.back().Value : nullptr;
}

// With known true, nullptr means the value is missing, could not be read, or its key did not open.
const TCachedValue* TCachedKey::KnownValue(const std::wstring& name, bool& known) const {
    known = true;
    if (!handle_) return nullptr;
    if (valuesRead_) return FindListed(name);
    for (const auto& s : singles_)
        if (SameName(s.Name, name)) return s.Error == ERROR_SUCCESS ? &s.Value : nullptr;
    known = false;
    return nullptr;
}

const TCachedValue* TCachedKey::FindListed(const std::wstring& name) const {
    if (values_.size() >= kIndexFrom) {
        if (!listIndexed_) {
            listedByName_.reserve(values_.size());
            // emplace keeps the first position when two names fold to the same key, which matches
            // the walk below that returns the first hit.
            for (size_t i = 0; i < values_.size(); ++i) listedByName_.emplace(NameKey(values_[i].Name), i);
            listIndexed_ = true;
        }
        // The index only finds the entry; the comparison itself decides. A name it does not
        // find is looked for along the list as without it.
        const auto it = listedByName_.find(NameKey(name));
        if (it != listedByName_.end() && SameName(values_[it->second].Name, name)) return &values_[it->second];
    }
    for (const auto& v : values_)
        if (SameName(v.Name, name)) return &v;
    return nullptr;
}

// Leaves the cached list and singles untouched, so a caller can compare the present value with the
// one read earlier.
LONG TCachedKey::ReadValueNow(const std::wstring& name, TCachedValue& out) const {
    if (!handle_) return openError_;
    return QueryWhole(handle_, name, 0, out);
}

// ---- The scan's keys -----------------------------------------------------------------------

TScopedKeyCache::TScopedKeyCache() {
    if (tDepth++ == 0) tCache = new TCache();
}

TScopedKeyCache::~TScopedKeyCache() {
    if (--tDepth == 0) {
        delete tCache;
        tCache = nullptr;
    }
}

std::shared_ptr<TCachedKey> Find(HKEY root, const std::wstring& key) {
    if (!tCache) return nullptr;
    TKeyId id{root, Lower(key)};
    if (auto it = tCache->Keys.find(id); it != tCache->Keys.end()) return it->second;
    if (tCache->Keys.size() >= kMaxKeys) {
        // At 4096 keys the 2048 created first are dropped, however recently they were asked for. A
        // caller still holding the shared_ptr keeps its key open.
        for (size_t n = tCache->Order.size() / 2; n > 0; --n) {
            tCache->Keys.erase(tCache->Order.front());
            tCache->Order.pop_front();
        }
    }
    auto entry = std::make_shared<TCachedKey>(root, key);
    ++tCache->Opened;
    // The map takes a copy of the id before the next line moves it into Order. Keys that failed to
    // open are stored too, so they are not tried again.
    tCache->Keys.emplace(id, entry);
    tCache->Order.push_back(std::move(id));
    return entry;
}

size_t KeptKeys() { return tCache ? tCache->Keys.size() : 0; }
size_t OpenedKeys() { return tCache ? tCache->Opened : 0; }

}  // namespace RegKeyCache
