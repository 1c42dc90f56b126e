#include "engines/RegFindingState.h"

#include <algorithm>

#include "engines/RegScanDefine.h"
#include "public/WowRegistry.h"
#include "engines/RegScanTypes.h"

namespace RegFindingState {

namespace {

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

void Mix(uint64_t& hash, const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= kFnvPrime;
    }
}

// Every field goes in with its length, so that moving bytes from one field to the next changes the hash.
void MixField(uint64_t& hash, const void* data, size_t size) {
    const uint64_t n = size;
    Mix(hash, &n, sizeof n);
    Mix(hash, data, size);
}

void MixText(uint64_t& hash, const std::wstring& text) { MixField(hash, text.data(), text.size() * sizeof(wchar_t)); }

// The type and bytes of one value: ERROR_SUCCESS, or why they could not be read (ERROR_FILE_NOT_FOUND
// when the value is missing). Most values fit the first buffer and take one read.
LONG ReadValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& bytes) {
    bytes.resize(512);
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = static_cast<DWORD>(bytes.size());
        const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
        if (rc == ERROR_SUCCESS) {
            bytes.resize(size);
            return rc;
        }
        if (rc != ERROR_MORE_DATA) return rc;
        bytes.resize(std::max<size_t>(size, bytes.size() * 2));   // it may grow again before the next read
    }
    return ERROR_MORE_DATA;
}

void MixValue(uint64_t& hash, DWORD type, const std::vector<BYTE>& bytes) {
    Mix(hash, &type, sizeof type);
    MixField(hash, bytes.data(), bytes.size());
}

bool ListNames(HKEY key, bool values, std::vector<std::wstring>& names) {
    std::vector<wchar_t> buf(16384);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = values ? RegEnumValueW(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr)
                         : RegEnumKeyExW(key, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return true;
        if (rc != ERROR_SUCCESS) return false;
        names.emplace_back(buf.data(), len);
    }
}

std::wstring WithoutTrailingBackslash(std::wstring key) {
    if (!key.empty() && key.back() == L'\\') key.pop_back();
    return key;
}

}  // namespace

LONG HashValue(HKEY key, const std::wstring& valueName, uint64_t& hash) {
    DWORD type = 0;
    std::vector<BYTE> bytes;
    const LONG rc = ReadValue(key, valueName, type, bytes);
    if (rc != ERROR_SUCCESS) return rc;
    hash = HashValueData(type, bytes.data(), bytes.size());
    return rc;
}

uint64_t HashValueData(DWORD type, const BYTE* data, size_t size) {
    uint64_t hash = kFnvOffset;
    Mix(hash, &type, sizeof type);
    MixField(hash, data, size);
    return hash;
}

bool HashKey(HKEY key, uint64_t& hash, std::vector<std::wstring>* subKeys) {
    std::vector<std::wstring> values, keys;
    if (!ListNames(key, true, values) || !ListNames(key, false, keys)) return false;
    hash = kFnvOffset;
    const uint64_t counts[2] = {values.size(), keys.size()};
    Mix(hash, counts, sizeof counts);
    for (const std::wstring& name : values) {
        DWORD type = 0;
        std::vector<BYTE> bytes;
        if (ReadValue(key, name, type, bytes) != ERROR_SUCCESS) return false;
        MixText(hash, name);
        MixValue(hash, type, bytes);
    }
    for (const std::wstring& name : keys) MixText(hash, name);
    if (subKeys) *subKeys = std::move(keys);
    return true;
}

LONG OpenFindingKey(HKEY root, const std::wstring& key, bool itself, REGSAM base, HKEY& opened) {
    opened = nullptr;
    const std::wstring k = WithoutTrailingBackslash(key);
    const REGSAM access = RegScanDefine::ViewAccess(k, base);
    // The keys on the way are followed only while they stay in the hive the root names (a link any
    // process of the user may place below its own key never leads a removal into the machine's keys).
    if (!itself) return WowRegistry::OpenKeyInItsHive(root, k, access, false, opened);
    const size_t cut = k.rfind(L'\\');
    if (cut == std::wstring::npos) return RegOpenKeyExW(root, k.c_str(), REG_OPTION_OPEN_LINK, access, &opened);
    HKEY parent = nullptr;
    LONG rc = WowRegistry::OpenKeyInItsHive(root, k.substr(0, cut),
                                            KEY_QUERY_VALUE | (access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY)), false,
                                            parent);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegOpenKeyExW(parent, k.c_str() + cut + 1, REG_OPTION_OPEN_LINK, access, &opened);
    if (parent != root) RegCloseKey(parent);
    return rc;
}

bool Record(HKEY root, const std::wstring& key, const std::wstring& valueName, int32_t kind, uint64_t& hash) {
    std::wstring path = WithoutTrailingBackslash(key);
    if (kind == kRemoveParentKey) {
        const size_t p = path.rfind(L'\\');
        if (p == std::wstring::npos) return false;
        path.resize(p);
    } else if (kind != kRemoveKey && kind != kRemoveValue) {
        return false;
    }
    HKEY h = nullptr;
    if (OpenFindingKey(root, path, kind != kRemoveValue, KEY_READ, h) != ERROR_SUCCESS) return false;
    const bool ok = kind == kRemoveValue ? HashValue(h, valueName, hash) == ERROR_SUCCESS : HashKey(h, hash);
    RegCloseKey(h);
    return ok;
}

}  // namespace RegFindingState
