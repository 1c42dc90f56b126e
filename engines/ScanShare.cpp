/*
 * Holds what one scan has read so that its categories need not read it again. Listing answers from
 * a map keyed by lower-cased folder and reads through TFolderListing::Read on a miss; KnownMissing
 * and NoteMissing do the same for absent registry keys. One mutex guards both stores, while the
 * current share is a per-thread pointer that TUse sets and puts back.
 */
#include "engines/ScanShare.h"

#include <cstring>

#include "classlib/SysUtils.h"
#include "public/FileSystemSeam.h"

namespace ScanShare {

namespace {
thread_local TScanShare* tCurrent = nullptr;
}  // namespace

// --- TFolderListing -------------------------------------------------------------------------------

std::shared_ptr<const TFolderListing> TFolderListing::Read(const std::wstring& folder) {
    auto listing = std::make_shared<TFolderListing>();
    TFolderListing& l = *listing;
    // Cleared so that a failed listing that sets no error is not given a stale code from an
    // earlier call.
    SetLastError(0);
    l.found_ = FileSystemSeam::Current()->ListFolder(folder, [&l](const WIN32_FIND_DATAW& fd, uint64_t fileId) {
        TRecord r;
        r.Attributes = fd.dwFileAttributes;
        r.Reserved0 = fd.dwReserved0;
        r.SizeHigh = fd.nFileSizeHigh;
        r.SizeLow = fd.nFileSizeLow;
        r.Created = fd.ftCreationTime;
        r.Accessed = fd.ftLastAccessTime;
        r.LastWrite = fd.ftLastWriteTime;
        r.FileId = fileId;
        const size_t length = wcsnlen(fd.cFileName, MAX_PATH);
        // An offset, not a pointer, because names_ moves as it grows. "a.txt" then "b" get offsets
        // 0 and 6.
        r.NameAt = static_cast<uint32_t>(l.names_.size());
        r.NameLength = static_cast<uint32_t>(length);
        l.names_.insert(l.names_.end(), fd.cFileName, fd.cFileName + length);
        l.names_.push_back(L'\0');
        l.records_.push_back(r);
    });
    // Entries delivered before a failure are dropped, so a listing that is not Found has Count 0.
    if (!l.found_) {
        l.error_ = GetLastError();
        l.records_.clear();
        l.names_.clear();
    }
    return listing;
}

void TFolderListing::Fill(size_t i, WIN32_FIND_DATAW& fd) const {
    const TRecord& r = records_[i];
    fd.dwFileAttributes = r.Attributes;
    fd.ftCreationTime = r.Created;
    fd.ftLastAccessTime = r.Accessed;
    fd.ftLastWriteTime = r.LastWrite;
    fd.nFileSizeHigh = r.SizeHigh;
    fd.nFileSizeLow = r.SizeLow;
    fd.dwReserved0 = r.Reserved0;
    fd.dwReserved1 = 0;
    std::memcpy(fd.cFileName, Name(i), (r.NameLength + 1) * sizeof(wchar_t));
    fd.cAlternateFileName[0] = L'\0';   // a basic listing carries no short name
}

// --- TScanShare -----------------------------------------------------------------------------------

std::shared_ptr<const TFolderListing> TScanShare::Listing(const std::wstring& folder) {
    const std::wstring key = classlib::LowerCase(folder);
    {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = listings_.find(key);
        if (it != listings_.end()) return it->second;
    }
    // Read outside the lock so a slow folder does not hold up other threads; two may then read the
    // same folder, which emplace settles below.
    std::shared_ptr<const TFolderListing> listing = TFolderListing::Read(folder);
    if (listing->Count() > kKeepListingOf) return listing;
    std::lock_guard<std::mutex> hold(lock_);
    const auto [it, added] = listings_.emplace(key, listing);
    if (!added) return it->second;   // another asker read it meanwhile: one answer for all
    keptOrder_.push_back(key);
    keptEntries_ += listing->Count();
    // With four listings of 4096 entries kept, one of 100 more makes 16484, so the oldest goes and
    // 12388 remain. The newest always stays. A caller still holding a dropped listing keeps it
    // alive through its shared_ptr.
    while (keptEntries_ > kKeepEntries && keptOrder_.size() > 1) {
        const auto oldest = listings_.find(keptOrder_.front());
        keptEntries_ -= oldest->second->Count();
        listings_.erase(oldest);
        keptOrder_.pop_front();
    }
    return listing;
}

bool TScanShare::KnownMissing(HKEY root, const std::wstring& key, REGSAM access) const {
    const TKeyName name{reinterpret_cast<uintptr_t>(root), access, classlib::LowerCase(key)};
    std::lock_guard<std::mutex> hold(lock_);
    return missing_.count(name) != 0;
}

void TScanShare::NoteMissing(HKEY root, const std::wstring& key, REGSAM access) {
    TKeyName name{reinterpret_cast<uintptr_t>(root), access, classlib::LowerCase(key)};
    std::lock_guard<std::mutex> hold(lock_);
    missing_.insert(std::move(name));
}

TScanShare* TScanShare::Current() { return tCurrent; }

// Uses may nest, but must end in reverse order and on the thread that made them.
TScanShare::TUse::TUse(TScanShare* share) : before_(tCurrent) { tCurrent = share; }

TScanShare::TUse::~TUse() { tCurrent = before_; }

}  // namespace ScanShare
