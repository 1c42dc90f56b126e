/*
 * Turns one registry key into a listing in a single visit. ReadKey takes the key from the scan's
 * shared cache when that has it; otherwise it opens the key, passes the handle to ReadListing and
 * closes it. ReadListing asks once for counts and longest lengths, which size the buffers of the
 * two enumerations. The outcome of the first opening, for writing, decides whether subkeys are
 * listed at all.
 */
#include "engines/RegScanListing.h"

#include "engines/RegKeyCache.h"
#include "engines/RegScanDefine.h"
#include "public/WowRegistry.h"

namespace RegScanListing {

namespace {

// The count of a list the query did not give: enumerate until the system says there are no more.
constexpr DWORD kUnknownCount = 0xFFFFFFFF;

// maxLen counts characters without the terminating null, so a longest name of 10 gets a buffer of
// 12. An error other than a short buffer ends the list and keeps the names read so far.
void ListSubKeys(HKEY opened, DWORD maxLen, DWORD count, std::vector<std::wstring>& out) {
    if (count == 0) return;
    if (count != kUnknownCount) out.reserve(count);
    std::vector<wchar_t> buf(static_cast<size_t>(maxLen) + 2);
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = RegEnumKeyExW(opened, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            // The same index is tried again with twice the room. At index 0 the unsigned --i wraps
            // to 0xFFFFFFFF and the loop's ++i brings it back to 0.
            buf.resize(buf.size() * 2);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        out.emplace_back(buf.data(), len);
    }
}

// A value whose data outgrew the buffer (it changed meanwhile) is read again on its own.
void ListValues(HKEY opened, DWORD maxName, DWORD maxData, DWORD count, std::vector<TValueItem>& out) {
    if (count == 0) return;
    if (count != kUnknownCount) out.reserve(count);
    std::vector<wchar_t> name(static_cast<size_t>(maxName) + 2);
    // maxData is in bytes. The extra wide character keeps the buffer from being empty when no
    // value holds data.
    std::vector<BYTE> data(static_cast<size_t>(maxData) + sizeof(wchar_t));
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LONG rc = RegEnumValueW(opened, i, name.data(), &nameLen, nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // ERROR_MORE_DATA does not say which buffer was short. Asking again for the name alone
            // tells: if that fails too, the name buffer grows and the index is repeated, otherwise
            // only the data was too long.
            nameLen = static_cast<DWORD>(name.size());
            rc = RegEnumValueW(opened, i, name.data(), &nameLen, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_MORE_DATA) {
                name.resize(name.size() * 2);
                --i;
                continue;
            }
            if (rc != ERROR_SUCCESS) break;
            TValueItem item{std::wstring(name.data(), nameLen), {}};
            RegScanDefine::ReadValueText(opened, item.Name, item.Text);
            out.push_back(std::move(item));
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        TValueItem item{std::wstring(name.data(), nameLen), {}};
        RegScanDefine::ValueDataText(type, data.data(), size, item.Text);
        out.push_back(std::move(item));
    }
}

}  // namespace

// The comparison is ordinal, so the user's language has no influence. The lengths are passed
// along, so a null character inside a name does not end the comparison.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool TKeyListing::HasSubKey(const std::wstring& name) const {
    for (const auto& s : SubKeys)
        if (SameName(s, name)) return true;
    return false;
}

// The result points into Values and holds only as long as that vector is neither changed nor
// destroyed.
const TValueItem* TKeyListing::FindValue(const std::wstring& name) const {
    for (const auto& v : Values)
        if (SameName(v.Name, name)) return &v;
    return nullptr;
}

void ReadListing(HKEY opened, bool writable, TKeyListing& out, bool listSubKeys) {
    out.Opened = true;
    out.Writable = writable;
    out.Listed = writable && listSubKeys;
    // One look at the key for its counts and the longest names and data, then both lists.
    DWORD subCount = 0, maxSub = 0, valueCount = 0, maxName = 0, maxData = 0;
    out.Counted = RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subCount, &maxSub, nullptr, &valueCount,
                                   &maxName, &maxData, nullptr, nullptr) == ERROR_SUCCESS;
    if (out.Counted) {
        out.SubKeyCount = subCount;
        out.ValueCount = valueCount;
    } else {
        // With the unknown count the enumerations run until the system reports the end. The
        // lengths are only starting sizes, since longer names and data take the ERROR_MORE_DATA
        // path. SubKeyCount and ValueCount keep their 0.
        subCount = valueCount = kUnknownCount;
        maxSub = maxName = 255;
        maxData = 4096;
    }
    if (out.Listed) ListSubKeys(opened, maxSub, subCount, out.SubKeys);
    ListValues(opened, maxName, maxData, valueCount, out.Values);
}

TKeyListing ReadKey(HKEY root, const std::wstring& key, bool listSubKeys) {
    TKeyListing listing;
    if (const auto c = RegKeyCache::Find(root, key)) {
        // The cache also knows keys that did not open; they give the same empty listing as a
        // failed opening below.
        if (!c->Opened()) return listing;
        listing.Opened = true;
        listing.Writable = c->Writable();
        listing.Listed = listing.Writable && listSubKeys;
        listing.Counted = c->Counts(listing.SubKeyCount, listing.ValueCount);
        if (listing.Listed) listing.SubKeys = c->SubKeys();
        for (const auto& v : c->Values()) listing.Values.push_back({v.Name, v.Text});
        return listing;
    }
    HKEY opened = nullptr;
    const LONG rc = WowRegistry::OpenKey(root, key, RegScanDefine::ViewAccess(key, KEY_ALL_ACCESS), opened);
    // Only the first opening counts as writable. A key that refuses full access but opens for
    // reading gives its values, with SubKeys left empty.
    const bool writable = rc == ERROR_SUCCESS;
    // A key that is not there is not there for reading either.
    if (!writable && (rc == ERROR_FILE_NOT_FOUND ||
                      WowRegistry::OpenKey(root, key, RegScanDefine::ViewAccess(key, KEY_READ), opened) !=
                          ERROR_SUCCESS))
        return listing;
    ReadListing(opened, writable, listing, listSubKeys);
    RegCloseKey(opened);
    return listing;
}

}  // namespace RegScanListing
