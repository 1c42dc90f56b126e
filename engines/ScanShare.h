// What the cleaning categories of one scan read, read once and shared between them: folder listings
// (a folder's entries, or that it could not be listed) and the registry keys found missing. One
// share lives for one scan only (the checkup hands one share to each of its cleaning areas' scans),
// so nothing it holds reaches a later scan or a clean; a clean checks each object again anyway.
// The scan running on a thread makes its share that thread's current one for its duration.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace ScanShare {

// One folder's listing ("folder\*") as the file system in use gave it: every entry with the facts a
// basic listing carries and its index on the volume, kept in one block of records and one of names.
class TFolderListing {
public:
    // Lists the folder (no trailing backslash) through the file system seam.
    static std::shared_ptr<const TFolderListing> Read(const std::wstring& folder);

    // False when the folder could not be listed (Error says why).
    bool Found() const { return found_; }
    DWORD Error() const { return error_; }
    size_t Count() const { return records_.size(); }
    const wchar_t* Name(size_t i) const { return names_.data() + records_[i].NameAt; }
    size_t NameLength(size_t i) const { return records_[i].NameLength; }
    // The entry as the listing gave it.
    void Fill(size_t i, WIN32_FIND_DATAW& fd) const;
    // The entry's index on its volume, read with it; 0 where the listing gave none.
    uint64_t FileId(size_t i) const { return records_[i].FileId; }

private:
    struct TRecord {
        DWORD Attributes = 0, Reserved0 = 0, SizeHigh = 0, SizeLow = 0;
        FILETIME Created{}, Accessed{}, LastWrite{};
        uint64_t FileId = 0;
        uint32_t NameAt = 0, NameLength = 0;
    };
    bool found_ = false;
    DWORD error_ = 0;
    std::vector<TRecord> records_;
    std::vector<wchar_t> names_;   // each name followed by a NUL
};

class TScanShare {
public:
    // Listings of at most this many entries are kept for later asks, and of the kept ones at most
    // this many entries in all (the oldest listings go first): a scan's memory stays small whatever
    // the folders it walks hold.
    static constexpr size_t kKeepListingOf = 4096;
    static constexpr size_t kKeepEntries = 16384;

    // The listing of the folder (no trailing backslash; any case): read on the first ask, and
    // answered from the first read while it is kept.
    std::shared_ptr<const TFolderListing> Listing(const std::wstring& folder);

    // Whether the key was found missing earlier in this scan when opened with this access (the
    // access mask whole, view flags included); and noting that it was.
    bool KnownMissing(HKEY root, const std::wstring& key, REGSAM access) const;
    void NoteMissing(HKEY root, const std::wstring& key, REGSAM access);

    // The share of the scan running on the calling thread; nullptr outside a scan.
    static TScanShare* Current();

    // Makes a share the calling thread's current one for its lifetime (the one before comes back).
    class TUse {
    public:
        explicit TUse(TScanShare* share);
        ~TUse();
        TUse(const TUse&) = delete;
        TUse& operator=(const TUse&) = delete;
    private:
        TScanShare* before_;
    };

private:
    using TKeyName = std::tuple<uintptr_t, REGSAM, std::wstring>;
    mutable std::mutex lock_;
    std::map<std::wstring, std::shared_ptr<const TFolderListing>> listings_;   // by lower-cased folder
    std::list<std::wstring> keptOrder_;   // the kept folders, oldest first
    size_t keptEntries_ = 0;
    std::set<TKeyName> missing_;
};

}  // namespace ScanShare
