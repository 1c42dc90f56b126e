// A file-system seam for tests: everything goes to the real file system, and the test says which of
// its real paths are to be reported as links (a reparse point with a tag, one link), with another
// link count, as unreadable or as unlistable. A plain folder with contents then stands for a folder
// link, and a hard link for a file link whose target is the other name; Wine creates neither link
// kind for real.
#pragma once
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "public/FileSystemSeam.h"

namespace testsupport {

class FakeFileSystem : public FileSystemSeam::IFileSystem {
public:
    explicit FakeFileSystem(std::shared_ptr<FileSystemSeam::IFileSystem> real) : real_(std::move(real)) {}

    void MarkLink(const std::wstring& path, DWORD tag = IO_REPARSE_TAG_SYMLINK) {
        std::lock_guard<std::mutex> hold(lock_);
        Facts& f = facts_[Key(path)];
        f.tag = tag;
        f.linkCount = 1;
    }
    // The folder at path is reported as a link when it is opened on itself, while its parent's
    // listing still shows the plain folder that was there when the parent was listed: a folder
    // swapped for a link between the two.
    void SwapForLink(const std::wstring& path, DWORD tag = IO_REPARSE_TAG_MOUNT_POINT) {
        std::lock_guard<std::mutex> hold(lock_);
        Facts& f = facts_[Key(path)];
        f.tag = tag;
        f.linkCount = 1;
        f.listedPlain = true;
    }
    // The folder at path is swapped for a link to Target once it was listed through its own handle:
    // a pattern asked in it by name (FindFirst) is then read in Target.
    void SwapForLinkAfterItsListing(const std::wstring& path, const std::wstring& target) {
        std::lock_guard<std::mutex> hold(lock_);
        facts_[Key(path)].namesFrom = target;
    }
    void SetLinkCount(const std::wstring& path, DWORD count) {
        std::lock_guard<std::mutex> hold(lock_);
        facts_[Key(path)].linkCount = count;
    }
    // Attribute reads and opens of the path fail with the error.
    void FailPath(const std::wstring& path, DWORD error) {
        std::lock_guard<std::mutex> hold(lock_);
        facts_[Key(path)].error = error;
    }
    // Listings of the folder fail with the error.
    void FailListing(const std::wstring& folder, DWORD error) {
        std::lock_guard<std::mutex> hold(lock_);
        facts_[Key(folder)].listError = error;
    }

    // How many listings of the folder (any case, by any pattern) were asked for so far.
    size_t ListingsOf(const std::wstring& folder) { return Count(listings_, folder); }
    // Of those, how many read the folder through a handle opened on it, and how many by a name
    // (FindFirst of a pattern in it).
    size_t HandleListingsOf(const std::wstring& folder) { return Count(handleListings_, folder); }
    size_t NameListingsOf(const std::wstring& folder) { return Count(nameListings_, folder); }

    HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& fd) override {
        const size_t slash = pattern.find_last_of(L'\\');
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : pattern.substr(0, slash);
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++listings_[Key(folder)];
            ++nameListings_[Key(folder)];
        }
        if (DWORD e = Lookup(folder).listError) {
            SetLastError(e);
            return INVALID_HANDLE_VALUE;
        }
        const std::wstring namesFrom = Lookup(folder).namesFrom;
        HANDLE h = real_->FindFirst(namesFrom.empty() ? pattern : namesFrom + pattern.substr(slash), fd);
        if (h == INVALID_HANDLE_VALUE) return h;
        {
            std::lock_guard<std::mutex> hold(lock_);
            folders_[h] = folder;
        }
        Overlay(folder, fd);
        return h;
    }
    bool FindNext(HANDLE find, WIN32_FIND_DATAW& fd) override {
        if (!real_->FindNext(find, fd)) return false;
        std::wstring folder;
        {
            std::lock_guard<std::mutex> hold(lock_);
            folder = folders_[find];
        }
        Overlay(folder, fd);
        return true;
    }
    // Counted, then the seam's own listing: the folder opened through Open, asked through
    // QueryObject (so a folder marked as a link is one) and listed through ListOpened.
    bool ListFolder(const std::wstring& folder, const TTakeEntry& take) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++listings_[Key(folder)];
        }
        if (DWORD e = Lookup(folder).listError) {
            SetLastError(e);
            return false;
        }
        return IFileSystem::ListFolder(folder, take);
    }
    // The real listing through the handle with its indexes, counted and overlaid as FindFirst's is.
    bool ListOpened(HANDLE dir, const std::wstring& folder, const TTakeEntry& take) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            ++handleListings_[Key(folder)];
        }
        return real_->ListOpened(dir, folder, [&](const WIN32_FIND_DATAW& fd, uint64_t fileId) {
            WIN32_FIND_DATAW seen = fd;
            Overlay(folder, seen);
            take(seen, fileId);
        });
    }
    void FindClose(HANDLE find) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            folders_.erase(find);
        }
        real_->FindClose(find);
    }
    DWORD Attributes(const std::wstring& path) override {
        const Facts f = Lookup(path);
        if (f.error) {
            SetLastError(f.error);
            return INVALID_FILE_ATTRIBUTES;
        }
        DWORD a = real_->Attributes(path);
        if (a != INVALID_FILE_ATTRIBUTES && f.tag) a |= FILE_ATTRIBUTE_REPARSE_POINT;
        return a;
    }
    HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD flags) override {
        if (DWORD e = Lookup(path).error) {
            SetLastError(e);
            return INVALID_HANDLE_VALUE;
        }
        return real_->Open(path, access, share, flags);
    }
    bool QueryObject(HANDLE object, const std::wstring& path, FileSystemSeam::TObjectFacts& facts) override {
        if (!real_->QueryObject(object, path, facts)) return false;
        const Facts f = Lookup(path);
        if (f.tag) {
            facts.Attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            facts.ReparseTag = f.tag;
        }
        if (f.linkCount) facts.LinkCount = f.linkCount;
        return true;
    }

private:
    struct Facts {
        DWORD tag = 0;
        DWORD linkCount = 0;
        DWORD error = 0;
        DWORD listError = 0;
        bool listedPlain = false;   // a link only to an open on itself
        std::wstring namesFrom;     // where a pattern asked in the folder by name is read
    };
    size_t Count(const std::map<std::wstring, size_t>& counts, const std::wstring& folder) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = counts.find(Key(folder));
        return it == counts.end() ? 0 : it->second;
    }
    static std::wstring Key(std::wstring path) {
        if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
        while (path.size() > 3 && path.back() == L'\\') path.pop_back();
        std::transform(path.begin(), path.end(), path.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
        return path;
    }
    Facts Lookup(const std::wstring& path) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = facts_.find(Key(path));
        return it == facts_.end() ? Facts{} : it->second;
    }
    void Overlay(const std::wstring& folder, WIN32_FIND_DATAW& fd) {
        const Facts f = Lookup(folder + L"\\" + fd.cFileName);
        if (f.tag && !f.listedPlain) {
            fd.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
            fd.dwReserved0 = f.tag;
        }
    }

    std::shared_ptr<FileSystemSeam::IFileSystem> real_;
    std::mutex lock_;
    std::map<std::wstring, Facts> facts_;
    std::map<HANDLE, std::wstring> folders_;
    std::map<std::wstring, size_t> listings_;
    std::map<std::wstring, size_t> handleListings_;
    std::map<std::wstring, size_t> nameListings_;
};

// Installs a fake over the real file system for the lifetime of the object.
class ScopedFakeFileSystem {
public:
    ScopedFakeFileSystem() : fake_(std::make_shared<FakeFileSystem>(FileSystemSeam::Current())) {
        FileSystemSeam::SetCurrent(fake_);
    }
    ~ScopedFakeFileSystem() { FileSystemSeam::SetCurrent(nullptr); }
    ScopedFakeFileSystem(const ScopedFakeFileSystem&) = delete;
    ScopedFakeFileSystem& operator=(const ScopedFakeFileSystem&) = delete;
    FakeFileSystem* operator->() const { return fake_.get(); }
private:
    std::shared_ptr<FakeFileSystem> fake_;
};

// A hard link at link to the existing file target; true when the system made one that shares the
// data (asserted by the tests that rely on it).
inline bool MakeHardLink(const std::wstring& link, const std::wstring& target) {
    return CreateHardLinkW(link.c_str(), target.c_str(), nullptr) != FALSE;
}

// The names (hard links) the file at path has, read through a handle on it (0 when it cannot be
// opened): a test that counts a file's data once proves with it that the system counts names.
inline DWORD NamesOf(const std::wstring& path) {
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL read = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return read ? info.nNumberOfLinks : 0;
}

}  // namespace testsupport
