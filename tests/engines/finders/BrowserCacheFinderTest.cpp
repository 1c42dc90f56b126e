// Browser-cache, history, Internet Explorer data and recycle-bin finders: real WinINet cache entries
// committed by the test, an in-memory URL history, and stand-in shell entry points for the bin.
#include <gtest/gtest.h>

#include <windows.h>
#include <wininet.h>

#include <map>
#include <set>

#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/BrowserCacheFinder.h"
#include "public/PathAtUse.h"
#include "tests/support/FakePathAtUse.h"
#include "tests/support/FakeUserRights.h"
#include "tests/support/TestSupport.h"

using namespace BrowserCache;

TEST(BrowserCache, ExtensionAndVersionRules) {
    struct { const wchar_t* name; bool image, media; } files[] = {
        {L"a.JPG", true, false}, {L"a.jpeg", false, false}, {L"x\\b.png", true, false}, {L"c.tif", true, false},
        {L"c.tiff", false, false}, {L"d.mp3", false, true}, {L"d.RMVB", false, true}, {L"e.rm", false, true},
        {L"noext", false, false}, {L"f.mid", false, true}, {L"f.html", false, false},
    };
    for (const auto& f : files) {
        EXPECT_EQ(IsImageFile(f.name), f.image) << f.name;
        EXPECT_EQ(IsMediaFile(f.name), f.media) << f.name;
    }
    struct { const wchar_t* v; bool ie7; } versions[] = {
        {L"6.0.2900.5512", false}, {L"7.0.5730.13", true}, {L"8.00.6001.18702", true}, {L"11.0.9600.16384", true},
        {L"10.0", true}, {L"06.00.1", false}, {L"", false},
    };
    for (const auto& v : versions) EXPECT_EQ(IsIE7Version(v.v), v.ie7) << v.v;
}

// --- URL cache (real WinINet) ----------------------------------------------------------------------

namespace {

// Cache entries of one test below a unique host; removed again at the end whatever the test did.
class TestCache {
public:
    TestCache() : host_(L"http://" + classlib::LowerCase(testsupport::UniqueName()) + L".invalid/") {}
    ~TestCache() {
        for (const auto& u : urls_) DeleteUrlCacheEntryW(u.c_str());
    }
    std::wstring Commit(const std::wstring& name, DWORD type = NORMAL_CACHE_ENTRY) {
        const std::wstring url = type & COOKIE_CACHE_ENTRY ? L"Cookie:user@" + host_.substr(7) + name : host_ + name;
        std::wstring ext = classlib::ExtractFileExt(name);
        if (!ext.empty()) ext.erase(0, 1);
        wchar_t file[MAX_PATH] = {};
        if (!CreateUrlCacheEntryW(url.c_str(), 0, ext.empty() ? nullptr : ext.c_str(), file, 0)) return L"";
        HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(h, "corvane-test-data", 17, &written, nullptr);
        CloseHandle(h);
        FILETIME zero{};
        if (!CommitUrlCacheEntryW(url.c_str(), file, zero, zero, type, nullptr, 0, nullptr, nullptr)) return L"";
        urls_.push_back(url);
        return url;
    }
    bool Mine(const std::wstring& url) const {
        for (const auto& u : urls_)
            if (u == url) return true;
        return false;
    }
    static bool InCache(const std::wstring& url) {
        DWORD size = 0;
        GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    }
private:
    std::wstring host_;
    std::vector<std::wstring> urls_;
};

// This test's entries of a scan: source URL -> kinds.
std::map<std::wstring, std::set<int>> Mine(const TIECacheFinder& f, const TestCache& c) {
    std::map<std::wstring, std::set<int>> out;
    for (const auto& e : f.Entries) {
        auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
        if (info && c.Mine(info->SourceUrl)) out[info->SourceUrl].insert(info->Kind);
    }
    return out;
}

}  // namespace

TEST(BrowserCache, CommittedCacheEntriesAreListedByKindAndCleared) {
    testsupport::ScopedUserRights user;
    TestCache cache;
    const std::wstring page = cache.Commit(L"page.html");
    const std::wstring jpg = cache.Commit(L"pic.jpg");
    const std::wstring jpeg = cache.Commit(L"pic.jpeg");
    const std::wstring mp3 = cache.Commit(L"clip.mp3");
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(mp3.empty());
    struct { int flags; std::map<std::wstring, std::set<int>> found; } cases[] = {
        {1 | 2 | 4, {{page, {kCacheFile}}, {jpg, {kCacheFile, kPicture}}, {jpeg, {kCacheFile}}, {mp3, {kCacheFile, kMedia}}}},
        {2, {{jpg, {kPicture}}}},    // a ".jpeg" file is not a picture by the extension list
        {4, {{mp3, {kMedia}}}},
        {8 | 32, {}},                // no cookie entries and no history of this test here
    };
    for (const auto& c : cases) {
        TIECacheFinder f(c.flags);
        f.FindEntries();
        EXPECT_EQ(Mine(f, cache), c.found) << "flags " << c.flags;
    }
    TIECacheFinder f(1);
    f.FindEntries();
    std::wstring jpgFile;
    for (auto& e : f.Entries) {
        auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
        e->Checked = info && cache.Mine(info->SourceUrl) && info->SourceUrl != jpeg;
        if (info && info->SourceUrl == jpg) {
            jpgFile = info->LocalFile;
            EXPECT_EQ(e->Text, info->LocalFile);
            EXPECT_EQ(e->Size, 17);
        }
    }
    ASSERT_FALSE(jpgFile.empty());
    f.CleanEntries();
    EXPECT_EQ(f.CleanedFiles, 3);
    EXPECT_EQ(f.CleanedBytes, 3 * 17);
    EXPECT_EQ(f.Failed, 0);
    EXPECT_FALSE(TestCache::InCache(page));
    EXPECT_FALSE(TestCache::InCache(jpg));
    EXPECT_FALSE(TestCache::InCache(mp3));
    EXPECT_TRUE(TestCache::InCache(jpeg));   // unticked
}

namespace {

// A ticked cache-file entry for the file, whose cache entry does not exist (so only the forced delete
// can remove the file).
std::unique_ptr<TTrashItem> TickedCacheFileEntry(const std::wstring& file) {
    auto e = std::make_unique<TTrashItem>();
    e->Kind = 7;
    e->Checked = true;
    auto info = std::make_unique<TIECacheInfo>();
    info->Kind = kCacheFile;
    info->SourceUrl = L"http://" + classlib::LowerCase(testsupport::UniqueName()) + L".invalid/none";
    info->LocalFile = file;
    e->Extra = std::move(info);
    return e;
}

}  // namespace

// When the cache entry itself cannot be removed, the entry's file is force-deleted only when it lies
// inside the cache folder by whole components: a name outside it (also through "..", or in a folder
// whose name only begins like the cache folder's) stays and the entry counts as failed.
TEST(BrowserCache, ForcedDeleteOnlyInsideTheCacheFolder) {
    const std::wstring cache = InternetCacheFolder();
    ASSERT_FALSE(cache.empty());
    classlib::ForceDirectories(cache);
    testsupport::TempDir outside;
    const std::wstring inside = cache + L"\\corvane-test-" + testsupport::UniqueName() + L".dat";
    ASSERT_TRUE(classlib::WriteFileBytes(inside, "cached"));
    const std::wstring sibling = classlib::ExcludeTrailingBackslash(cache) + L"Extra";
    classlib::ForceDirectories(sibling);
    const std::wstring siblingFile = sibling + L"\\keep.dat";
    ASSERT_TRUE(classlib::WriteFileBytes(siblingFile, "user"));
    const std::wstring userFile = outside.WriteBytes(L"letter.doc", "user");
    const std::wstring dotted = cache + L"\\..\\" + classlib::ExtractFileName(sibling) + L"\\keep.dat";
    struct Case {
        std::wstring file;
        bool gone;
    } cases[] = {{userFile, false}, {siblingFile, false}, {dotted, false}, {inside, true}};
    TIECacheFinder f(1);
    for (const Case& c : cases) f.Entries.push_back(TickedCacheFileEntry(c.file));
    f.CleanEntries();
    for (const Case& c : cases) EXPECT_EQ(!testsupport::PathExists(c.file), c.gone) << classlib::WideToUtf8(c.file);
    EXPECT_EQ(f.CleanedFiles, 1);
    EXPECT_EQ(f.Failed, 3);
    EXPECT_TRUE(IsInsideCacheFolder(cache + L"\\a\\b.dat", cache + L"\\"));
    EXPECT_FALSE(IsInsideCacheFolder(cache, cache));
    DeleteFileW(siblingFile.c_str());
    RemoveDirectoryW(sibling.c_str());
}

namespace {

// The ticked cache file is neither force-deleted nor cleaned, and the clean counts it as failed.
void ExpectCleanRefused(const std::wstring& file, const std::wstring& cache) {
    EXPECT_FALSE(ForceDeleteInsideCacheFolder(file, cache));
    TIECacheFinder f(1);
    f.Entries.push_back(TickedCacheFileEntry(file));
    f.CleanEntries();
    EXPECT_TRUE(testsupport::PathExists(file));
    EXPECT_EQ(f.CleanedFiles, 0);
    EXPECT_EQ(f.Failed, 1);
}

}  // namespace

// The forced delete judges "inside the cache folder" by the final path of the handle that deletes:
// a folder in the cache swapped for a junction to a user's folder leads out of it, so the file it
// shows stays. This Wine makes no junctions: the seam reports the folder's final path elsewhere.
TEST(BrowserCache, ForcedDeleteThroughAJunctionOutOfTheCacheIsRefused) {
    const std::wstring cache = InternetCacheFolder();
    ASSERT_FALSE(cache.empty());
    classlib::ForceDirectories(cache);
    const std::wstring sub = cache + L"\\corvane-test-" + testsupport::UniqueName();
    classlib::ForceDirectories(sub);
    const std::wstring file = sub + L"\\letter.doc";
    ASSERT_TRUE(classlib::WriteFileBytes(file, "user"));
    testsupport::TempDir outside;
    testsupport::ScopedFakePathAtUse paths;
    paths.fake->Redirect(sub, outside.Path());
    ASSERT_TRUE(PathAtUse::IsSameOrInside(PathAtUse::ResolvedPath(file), outside.Path()))
        << "precondition: the file's final path lies outside the cache";
    EXPECT_TRUE(IsInsideCacheFolder(file, cache)) << "as text it lies inside";
    ExpectCleanRefused(file, cache);
    // Where it really lies in the cache, it goes.
    paths.fake->Clear();
    EXPECT_TRUE(ForceDeleteInsideCacheFolder(file, cache));
    EXPECT_FALSE(testsupport::PathExists(file));
    RemoveDirectoryW(sub.c_str());
}

// The cache folder is a place of the user, and so is every folder above it up to the profile folder:
// one of them swapped for a junction to a folder of the system makes the whole cache lead there, and
// a file "inside" the cache is then a file of the system's. Nothing is deleted where the cache's final
// path leaves the profile. (This Wine makes no junctions: the seam reports every final path below the
// cache's parent folder below the system folder instead; nothing is opened there.)
TEST(BrowserCache, ForcedDeleteWhereTheCacheLeadsOutOfTheProfileIsRefused) {
    const std::wstring cache = classlib::ExcludeTrailingBackslash(InternetCacheFolder());
    ASSERT_FALSE(cache.empty());
    classlib::ForceDirectories(cache);
    const std::wstring file = cache + L"\\corvane-test-" + testsupport::UniqueName() + L".dll";
    ASSERT_TRUE(classlib::WriteFileBytes(file, "system"));
    testsupport::ScopedFakePathAtUse paths;
    paths.fake->Redirect(classlib::ExtractFileDir(cache), L"C:\\windows\\system32");
    ASSERT_TRUE(PathAtUse::IsSameOrInside(PathAtUse::ResolvedPath(cache), L"C:\\windows\\system32"))
        << "precondition: the cache folder's final path lies in the system folder";
    ExpectCleanRefused(file, cache);
    // Where the cache lies below the profile again, the file goes.
    paths.fake->Clear();
    EXPECT_TRUE(ForceDeleteInsideCacheFolder(file, cache));
    EXPECT_FALSE(testsupport::PathExists(file));
}

// An entry's file is named by the user's own cache index: a folder on the way to that file swapped
// for a junction to a folder of the system makes it a file of the system's. Such an entry and its file
// stay; where the folder lies in the cache again, entry and file go. (This Wine makes no junctions: the
// seam reports the entry's folder below the system folder instead; nothing is opened there.)
TEST(BrowserCache, WinINetRemovesNoEntryWhoseFileLeadsOutOfTheCache) {
    testsupport::ScopedUserRights user;
    TestCache cache;
    const std::wstring url = cache.Commit(L"kernel.dll");
    ASSERT_FALSE(url.empty());
    DWORD size = 0;
    GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size);
    std::vector<BYTE> buffer(size + sizeof(INTERNET_CACHE_ENTRY_INFOW));
    auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
    ASSERT_TRUE(GetUrlCacheEntryInfoW(url.c_str(), entry, &size));
    const std::wstring file = entry->lpszLocalFileName;
    ASSERT_TRUE(IsInsideCacheFolder(file, InternetCacheFolder()))
        << "precondition: this WinINet keeps its files in the system's cache folder";
    auto clean = [&cache] {
        TIECacheFinder f(1);
        f.FindEntries();
        for (auto& e : f.Entries) {
            auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
            e->Checked = info && cache.Mine(info->SourceUrl);
        }
        f.CleanEntries();
        return std::make_pair(static_cast<int>(f.CleanedFiles), static_cast<int>(f.Failed));
    };
    {
        testsupport::ScopedFakePathAtUse paths;
        paths.fake->Redirect(classlib::ExtractFileDir(file), L"C:\\windows\\system32");
        EXPECT_EQ(clean(), std::make_pair(0, 1));
        EXPECT_TRUE(TestCache::InCache(url));
        EXPECT_TRUE(testsupport::PathExists(file));
    }
    EXPECT_EQ(clean(), std::make_pair(1, 0));
    EXPECT_FALSE(TestCache::InCache(url));
    EXPECT_FALSE(testsupport::PathExists(file));
}

// WinINet's delete of an entry removes the file that the user's cache index names at that moment, and
// any process of the user may rewrite the index after the file was checked. So the program deletes the
// checked file itself, through its handle, before WinINet is asked, and asks WinINet only with the
// user's own rights: where those cannot be had, the entry stays in the index and only its file goes
// (counted, as the file was really removed); where they can, entry and file go.
TEST(BrowserCache, WinINetIsAskedToRemoveAnEntryOnlyWithTheUsersRights) {
    for (const bool userRights : {false, true}) {
        SCOPED_TRACE(userRights ? "the user's rights had" : "the user's rights not had");
        testsupport::ScopedUserRights user(userRights);
        TestCache cache;
        const std::wstring url = cache.Commit(L"page.html");
        ASSERT_FALSE(url.empty());
        TIECacheFinder f(1);
        f.FindEntries();
        std::wstring file;
        for (auto& e : f.Entries) {
            auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
            e->Checked = info && info->SourceUrl == url;
            if (e->Checked) file = info->LocalFile;
        }
        ASSERT_TRUE(testsupport::PathExists(file));
        bool fileGoneWhenAsked = false;
        user.Before = [&] { fileGoneWhenAsked = !testsupport::PathExists(file); };
        f.CleanEntries();
        EXPECT_EQ(user.Asked, 1);
        EXPECT_TRUE(fileGoneWhenAsked) << "the checked file went before WinINet was asked";
        EXPECT_FALSE(testsupport::PathExists(file));
        EXPECT_EQ(TestCache::InCache(url), !userRights);
        EXPECT_EQ(f.CleanedFiles, 1);
        EXPECT_EQ(f.CleanedBytes, 17);
        EXPECT_EQ(f.Failed, 0);
    }
}

// A cache entry listed through two entries (a cache file that is also a picture or a media file)
// is deleted and counted once: as a cache file when that entry of it is ticked, else as an entry.
TEST(BrowserCache, CacheEntryListedTwiceIsCountedOnce) {
    const struct {
        const char* name;
        bool tickCacheFiles;
        int files, entries;
    } cases[] = {
        {"all entries ticked", true, 3, 0},
        {"only the pictures and media ticked", false, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedUserRights user;
        TestCache cache;
        const std::wstring page = cache.Commit(L"page.html");
        const std::wstring jpg = cache.Commit(L"pic.jpg");
        const std::wstring mp3 = cache.Commit(L"clip.mp3");
        ASSERT_FALSE(mp3.empty());
        TIECacheFinder f(1 | 2 | 4);
        f.FindEntries();
        ASSERT_EQ(Mine(f, cache), (std::map<std::wstring, std::set<int>>{
                                      {page, {kCacheFile}}, {jpg, {kCacheFile, kPicture}}, {mp3, {kCacheFile, kMedia}}}));
        for (auto& e : f.Entries) {
            auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
            e->Checked = info && cache.Mine(info->SourceUrl) && (c.tickCacheFiles || info->Kind != kCacheFile);
        }
        f.CleanEntries();
        EXPECT_EQ(f.CleanedFiles, c.files);
        EXPECT_EQ(f.CleanedBytes, c.files * 17);
        EXPECT_EQ(f.CleanedEntries, c.entries);
        EXPECT_EQ(f.Failed, 0);
        EXPECT_FALSE(TestCache::InCache(jpg));
        EXPECT_FALSE(TestCache::InCache(mp3));
        EXPECT_EQ(TestCache::InCache(page), !c.tickCacheFiles);
    }
}

TEST(BrowserCache, CookieEntriesHonourTheCookiesToKeep) {
    TestCache cache;
    const std::wstring kept = cache.Commit(L"keepme/", COOKIE_CACHE_ENTRY);
    const std::wstring other = cache.Commit(L"other/", COOKIE_CACHE_ENTRY);
    if (kept.empty() || other.empty()) GTEST_SKIP() << "this WinINet does not take cookie entries from the cache API";
    TIECacheFinder f(1 | 32);
    f.CookiesToKeep.Add(L"keepme");
    f.FindEntries();
    EXPECT_EQ(Mine(f, cache), (std::map<std::wstring, std::set<int>>{{other, {kCookie}}}));
    for (const auto& e : f.Entries)
        if (e->Text == other) EXPECT_EQ(e->Kind, 7);
}

// --- URL history (in-memory) -------------------------------------------------------------------------

namespace {

struct HistoryLog {
    std::vector<std::wstring> Urls;
    std::vector<std::wstring> Deleted;
    int Clears = 0;
    bool ClearWorks = true;
    bool Creatable = true;
};

class FakeHistory : public IUrlHistory {
public:
    explicit FakeHistory(HistoryLog& log) : log_(log) {}
    bool EnumUrls(std::vector<std::wstring>& urls) override { urls = log_.Urls; return true; }
    bool DeleteUrl(const std::wstring& url) override { log_.Deleted.push_back(url); return true; }
    bool ClearHistory() override { ++log_.Clears; return log_.ClearWorks; }
private:
    HistoryLog& log_;
};

class History : public ::testing::Test {
protected:
    void SetUp() override {
        log.Urls = {L"https://visited.example/", L"file:///C:/Docs/Report.txt", L""};
        SetHistoryFactory([this]() -> std::unique_ptr<IUrlHistory> {
            if (!log.Creatable) return nullptr;
            return std::make_unique<FakeHistory>(log);
        });
    }
    void TearDown() override { SetHistoryFactory(nullptr); }
    static std::map<std::wstring, int> Found(const TIECacheFinder& f) {
        std::map<std::wstring, int> out;
        for (const auto& e : f.Entries)
            if (auto* i = dynamic_cast<TIECacheInfo*>(e->Extra.get())) out[e->Text] = i->Kind;
        return out;
    }
    HistoryLog log;
};

}  // namespace

TEST_F(History, VisitedPagesAndOpenedFilesFollowTheFlags) {
    TIECacheFinder pages(8);
    pages.FindEntries();
    EXPECT_EQ(Found(pages), (std::map<std::wstring, int>{{L"https://visited.example/", kVisitedPage}}));
    TIECacheFinder files(16);
    files.FindEntries();
    EXPECT_EQ(Found(files), (std::map<std::wstring, int>{{L"C:\\Docs\\Report.txt", kOpenedFile}}));
    ASSERT_EQ(files.Entries.size(), 1u);
    EXPECT_EQ(files.Entries[0]->FullPath, L"C:\\Docs\\Report.txt");
    EXPECT_EQ(files.Entries[0]->Size, 0);
}

TEST_F(History, CleanDeletesTickedUrlsAndClearsAllHistoryWhenBothKindsAreCleaned) {
    struct { int flags; bool clearWorks; int clears; } cases[] = {
        {8 | 16, true, 1}, {8 | 16, false, 4}, {8, true, 0},
    };
    for (const auto& c : cases) {
        log.Deleted.clear();
        log.Clears = 0;
        log.ClearWorks = c.clearWorks;
        TIECacheFinder f(c.flags);
        f.FindEntries();
        for (auto& e : f.Entries) e->Checked = e->Text != L"C:\\Docs\\Report.txt";
        f.CleanEntries();
        EXPECT_EQ(log.Deleted, std::vector<std::wstring>{L"https://visited.example/"}) << c.flags;
        EXPECT_EQ(f.CleanedEntries, 1);
        EXPECT_EQ(log.Clears, c.clears) << c.flags << " " << c.clearWorks;
    }
}

TEST_F(History, UnreachableHistoryCountsAsFailedNotCleaned) {
    TIECacheFinder f(8);
    f.FindEntries();
    ASSERT_EQ(f.Entries.size(), 1u);
    log.Creatable = false;
    f.CleanEntries();
    EXPECT_EQ(f.CleanedEntries, 0);
    EXPECT_EQ(f.Failed, 1);
    EXPECT_TRUE(f.Entries.empty());
}

// --- Recycle bin (stand-in entry points) ------------------------------------------------------------

namespace {

struct Bin {
    int64_t Size = 0, Count = 0;
    bool EmptyWorks = true;
    std::vector<std::wstring> Roots;
    DWORD EmptyFlags = 0;
    int Empties = 0;
} g_bin;

HRESULT WINAPI FakeQuery(LPCWSTR root, LPSHQUERYRBINFO info) {
    if (info->cbSize != sizeof(SHQUERYRBINFO)) return E_INVALIDARG;
    g_bin.Roots.push_back(root ? root : L"<all>");
    info->i64Size = root ? 10 : g_bin.Size;
    info->i64NumItems = root ? 1 : g_bin.Count;
    return S_OK;
}

HRESULT WINAPI FakeEmpty(HWND, LPCWSTR root, DWORD flags) {
    ++g_bin.Empties;
    g_bin.EmptyFlags = flags;
    if (root || !g_bin.EmptyWorks) return E_FAIL;
    g_bin.Size = g_bin.Count = 0;
    return S_OK;
}

}  // namespace

TEST(RecycleBin, RealQueryGivesOneEntryWithTheBinTotals) {
    TRecycleQuery q;
    SHQUERYRBINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_HRESULT_SUCCEEDED(SHQueryRecycleBinW(nullptr, &info));
    q.FindEntries();
    ASSERT_EQ(q.Entries.size(), 1u);
    EXPECT_EQ(q.Entries[0]->Kind, 5);
    EXPECT_EQ(q.Entries[0]->ItemCount, info.i64NumItems);
    EXPECT_EQ(q.GetEntryCount(), static_cast<int>(info.i64NumItems));
}

TEST(RecycleBin, CleanCountsOnlyWhatLeftTheBin) {
    struct { const char* name; int64_t size, count; bool works; int64_t bytes; int files, failed; } cases[] = {
        {"emptied", 300, 3, true, 300, 3, 0},
        {"emptying failed", 300, 3, false, 0, 0, 3},
        {"already empty", 0, 0, true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_bin = Bin{c.size, c.count, c.works};
        TRecycleQuery q;
        q.Query = FakeQuery;
        q.Empty = FakeEmpty;
        q.FindEntries();
        ASSERT_EQ(q.Entries.size(), 1u);
        EXPECT_EQ(q.GetFoundSize(), c.size);
        EXPECT_EQ(q.GetEntryCount(), static_cast<int>(c.count));
        q.Entries[0]->Checked = false;   // the bin is emptied whenever its category runs
        q.CleanEntries();
        EXPECT_EQ(g_bin.Empties, 1);
        EXPECT_EQ(g_bin.EmptyFlags, static_cast<DWORD>(SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND));
        EXPECT_EQ(q.CleanedBytes, c.bytes);
        EXPECT_EQ(q.CleanedFiles, c.files);
        EXPECT_EQ(q.Failed, c.failed);
        EXPECT_TRUE(q.Entries.empty());
    }
}

TEST(RecycleBin, OnWindows2000EveryDriveBinIsQueried) {
    g_bin = Bin{};
    classlib::ScopedOsFacts os(5, 0, false, false);
    TRecycleQuery q;
    q.Query = FakeQuery;
    q.Empty = FakeEmpty;
    q.FindEntries();
    wchar_t drives[210] = {};
    GetLogicalDriveStringsW(209, drives);
    std::vector<std::wstring> expected;
    for (const wchar_t* d = drives; *d; d += wcslen(d) + 1) expected.emplace_back(d);
    EXPECT_EQ(g_bin.Roots, expected);
    ASSERT_EQ(q.Entries.size(), 1u);
    EXPECT_EQ(q.Entries[0]->ItemCount, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(q.Entries[0]->Size, 10 * static_cast<int64_t>(expected.size()));
}

// --- Engine wiring -------------------------------------------------------------------------------------

TEST(BrowserCache, EngineBuildsTheServiceFindersFromTheirLines) {
    struct { const wchar_t* section; int kind; } cases[] = {
        {L"Item0=IECache|(Type=IEImages,IECookies)\n", TrashRules::kFinderIECache},
        {L"Item0=RecycleBin\n", TrashRules::kFinderRecycleBin},
        {L"Type=IEForm\n", TrashRules::kFinderIE},
    };
    for (const auto& c : cases) {
        classlib::TMemIniFile ini;
        ini.SetText(std::wstring(L"[Root0]\nName=R\n[R0]\nTranName=T\n") + c.section);
        TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
        helper.LoadRules();
        ASSERT_EQ(helper.GetCount(), 1) << c.section;
        TCategoryBase* f = helper.GetItem(0)->FindFinder(c.kind);
        ASSERT_NE(f, nullptr) << c.section;
        if (auto* cache = dynamic_cast<TIECacheFinder*>(f)) EXPECT_EQ(cache->Flags, 2 | 32);
        if (auto* ie = dynamic_cast<TIEFinder*>(f)) EXPECT_EQ(ie->Mode, 2);
    }
}

TEST(BrowserCache, InternetExplorerFinderScanSendsNothing) {
    TIEFinder f(1);
    int events = 0;
    f.OnScanBegin = f.OnScanEnd = [&](TCategoryBase*, int) { ++events; };
    f.FindEntries();
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(f.Entries.empty());
}

// The browser library's clearing export removes what the user's own indexes name (its cookies, its
// form data): it is called only with the user's rights, through the same hand-over as WinINet's
// deletes; where those cannot be had nothing is cleared.
TEST(BrowserCache, InternetExplorerDataIsClearedOnlyWithTheUsersRights) {
    testsupport::ScopedUserRights user(false);
    TIEFinder f(2);
    f.CleanEntries();
    f.ClearIndex();
    EXPECT_EQ(user.Asked, 2) << "the clean and the index each hand the clearing over";
    EXPECT_FALSE(ClearIEPrivateData(2)) << "nothing is cleared without the user's rights";
}
