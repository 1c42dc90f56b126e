// Finders of the cleaning engine that work through Windows services rather than plain files: the
// WinINet URL cache and the URL history (kind 7), Internet Explorer's saved passwords and form data
// (kind 4), and the recycle bin (kind 5).
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DateUtils.h"
#include "engines/TrashHelper.h"

namespace BrowserCache {

// The URL-history object of the system as the cache finder uses it.
class IUrlHistory {
public:
    virtual ~IUrlHistory() = default;
    // Every URL of the history, from the start; false when the history cannot be enumerated.
    virtual bool EnumUrls(std::vector<std::wstring>& urls) = 0;
    virtual bool DeleteUrl(const std::wstring& url) = 0;
    virtual bool ClearHistory() = 0;
};

// Makes a history object; nullptr when it cannot be created. The caller's thread has COM initialised.
using THistoryFactory = std::function<std::unique_ptr<IUrlHistory>()>;
// Replaces the maker (tests); nullptr restores the system's object.
void SetHistoryFactory(THistoryFactory factory);
std::unique_ptr<IUrlHistory> CreateUrlHistory();

// Entry kinds of the cache finder; kind n is listed only when bit n of the finder's flags is set.
enum : int { kCacheFile = 0, kPicture = 1, kMedia = 2, kVisitedPage = 3, kOpenedFile = 4, kCookie = 5 };

bool IsImageFile(const std::wstring& fileName);
bool IsMediaFile(const std::wstring& fileName);
// The rule on the version text of a browser file: at least "7.0.0.0" (compared as text, with a
// leading "0" for versions of one digit).
bool IsIE7Version(const std::wstring& version);
bool IsIE7OrLater();
// The system's internet cache folder (empty when it cannot be found).
std::wstring InternetCacheFolder();
// True when Path, made full (".." and "." resolved), lies inside the cache folder by whole path
// components and is not the folder itself: only such a file is force-deleted for a cache entry.
bool IsInsideCacheFolder(const std::wstring& path, const std::wstring& cacheFolder);
// The forced delete of a cache entry's file (with backup and restore privileges): the file is opened
// on itself and deleted through that handle only when its final path lies inside the final path of
// the cache folder by whole components, judged at that moment (a folder on the way swapped for a
// link leads elsewhere and is refused), and that final path of the cache folder lies below the final
// path of the profile folder (a folder above the cache swapped for a link to a folder of the system
// is refused). False when refused or not deleted.
bool ForceDeleteInsideCacheFolder(const std::wstring& path, const std::wstring& cacheFolder);
// Removes the cache entry of Url and its file. WinINet's own delete removes the file that the user's
// cache index names at that moment, and any process of the user may rewrite the index between a check
// and that delete: so the file is deleted first by this program, through the handle whose final path
// lies inside the cache folder (ForceDeleteInsideCacheFolder), and WinINet is asked to remove the
// entry only with the user's own rights (UserShell::RunWithUserRights), never with this program's.
enum class TCacheDelete {
    Removed,    // the entry and its file are gone
    FileOnly,   // the file is gone; the entry stays (WinINet could not be asked with the user's rights)
    NoEntry,    // the cache holds no entry of Url
    Refused,    // nothing was removed: the entry's file lies outside the cache folder or was not deleted,
                // or the entry has no file and WinINet could not be asked
};
TCacheDelete DeleteCacheEntryInsideCacheFolder(const std::wstring& url, const std::wstring& cacheFolder);

// Calls the browser library's clearing export (ordinal 211) with Mode, with the user's own rights
// (UserShell::RunWithUserRights); true when the library loaded there.
bool ClearIEPrivateData(int mode);

}  // namespace BrowserCache

struct TIECacheInfo : TTrashItemExtra {
    std::wstring SourceUrl, LocalFile, FileExtension;
    int64_t Size = 0;
    classlib::TDateTime Time = 0;
    int Kind = 0;
};

class TIECacheFinder : public TCategoryBase {
public:
    explicit TIECacheFinder(int flags) : TCategoryBase(7), Flags(static_cast<uint8_t>(flags)) {}
    ~TIECacheFinder() override;
    uint8_t Flags;
    void FindEntries() override;
    // An entry whose cache entry, file or history URL could not be removed counts as failed.
    void CleanEntries() override;
private:
    void WalkHistory();
    void WalkCache();
    void AddCacheEntry(const TIECacheInfo& info);
    std::unique_ptr<BrowserCache::IUrlHistory> history_;
};

class TIEFinder : public TCategoryBase {
public:
    explicit TIEFinder(int mode) : TCategoryBase(4), Mode(mode) {}
    int Mode;   // 1 saved passwords, 2 form data
    void FindEntries() override {}
    void CleanEntries() override;
    void ClearIndex() override;
};

class TRecycleQuery : public TCategoryBase {
public:
    using TQueryFn = HRESULT(WINAPI*)(LPCWSTR root, LPSHQUERYRBINFO info);
    using TEmptyFn = HRESULT(WINAPI*)(HWND window, LPCWSTR root, DWORD flags);
    // Throws std::runtime_error when shell32.dll does not give the two entry points.
    TRecycleQuery();
    TQueryFn Query = nullptr;
    TEmptyFn Empty = nullptr;
    void FindEntries() override;
    // Empties every bin; only what really left the bins counts as cleaned.
    void CleanEntries() override;
    // The bin's item count and total size (not the number of entries).
    int GetEntryCount() const override;
    int64_t GetFoundSize() const override;
};

// Makes the cleaning engine build these finders for their rule lines.
void RegisterBrowserCacheFinders();
