#include "engines/BrowserCacheFinder.h"

#include <objbase.h>
#include <shlobj.h>
#include <urlhist.h>
#include <wininet.h>

#include <mutex>
#include <set>
#include <stdexcept>

#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "public/EnvironmentStrings.h"
#include "public/FileSystemSeam.h"
#include "public/ChangeDoor.h"
#include "public/PathAtUse.h"
#include "public/PublicFuns.h"
#include "public/UserShell.h"

using classlib::LowerCase;

namespace BrowserCache {

namespace {

// {3C374A40-BAE4-11CF-BF7D-00AA006946EE}
const CLSID kClsidUrlHistory = {0x3c374a40, 0xbae4, 0x11cf, {0xbf, 0x7d, 0x00, 0xaa, 0x00, 0x69, 0x46, 0xee}};
// {AFA0DC11-C313-11D0-831A-00C04FD5AE38}
const IID kIidUrlHistoryStg2 = {0xafa0dc11, 0xc313, 0x11d0, {0x83, 0x1a, 0x00, 0xc0, 0x4f, 0xd5, 0xae, 0x38}};

class ComUrlHistory : public IUrlHistory {
public:
    explicit ComUrlHistory(IUrlHistoryStg2* stg) : stg_(stg) {}
    ~ComUrlHistory() override { stg_->Release(); }
    bool EnumUrls(std::vector<std::wstring>& urls) override {
        urls.clear();
        IEnumSTATURL* en = nullptr;
        if (FAILED(stg_->EnumUrls(&en)) || !en) return false;
        en->Reset();
        for (;;) {
            STATURL st{};
            st.cbSize = sizeof(st);
            ULONG fetched = 0;
            if (en->Next(1, &st, &fetched) != S_OK || fetched == 0) break;
            if (st.pwcsUrl) urls.emplace_back(st.pwcsUrl);
            CoTaskMemFree(st.pwcsUrl);
            CoTaskMemFree(st.pwcsTitle);
        }
        en->Release();
        return true;
    }
    bool DeleteUrl(const std::wstring& url) override { return SUCCEEDED(stg_->DeleteUrl(url.c_str(), 0)); }
    bool ClearHistory() override { return SUCCEEDED(stg_->ClearHistory()); }
private:
    IUrlHistoryStg2* stg_;
};

std::mutex& FactoryLock() {
    static std::mutex m;
    return m;
}
THistoryFactory& Factory() {
    static THistoryFactory f;
    return f;
}

std::wstring LowerExt(const std::wstring& fileName) { return LowerCase(classlib::ExtractFileExt(fileName)); }

bool ExtIn(const std::wstring& fileName, std::initializer_list<const wchar_t*> list) {
    const std::wstring ext = LowerExt(fileName);
    if (ext.empty()) return false;
    for (const wchar_t* e : list)
        if (ext == e) return true;
    return false;
}

std::wstring FileVersionOf(const std::wstring& file) {
    DWORD dummy = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &dummy);
    if (!size) return L"";
    std::vector<BYTE> buf(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, buf.data())) return L"";
    struct Translation { WORD Language, CodePage; }* tr = nullptr;
    UINT len = 0;
    if (VerQueryValueW(buf.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) &&
        len >= sizeof(Translation)) {
        wchar_t sub[64];
        swprintf(sub, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", tr->Language, tr->CodePage);
        wchar_t* text = nullptr;
        UINT n = 0;
        if (VerQueryValueW(buf.data(), sub, reinterpret_cast<void**>(&text), &n) && text && n > 0 && *text)
            return text;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (VerQueryValueW(buf.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed) {
        wchar_t v[64];
        swprintf(v, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                 HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
        return v;
    }
    return L"";
}

}  // namespace

void SetHistoryFactory(THistoryFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryLock());
    Factory() = std::move(factory);
}

std::unique_ptr<IUrlHistory> CreateUrlHistory() {
    THistoryFactory f;
    {
        std::lock_guard<std::mutex> lock(FactoryLock());
        f = Factory();
    }
    if (f) return f();
    IUrlHistoryStg2* stg = nullptr;
    if (FAILED(CoCreateInstance(kClsidUrlHistory, nullptr, CLSCTX_INPROC_SERVER, kIidUrlHistoryStg2,
                                reinterpret_cast<void**>(&stg))) ||
        !stg)
        return nullptr;
    return std::make_unique<ComUrlHistory>(stg);
}

std::wstring InternetCacheFolder() {
    // The default cache folder below the profile, from the one source of places: the user's own
    // folder value (which any process of the user may point anywhere) is never the folder emptied.
    return EnvironmentStrings::Value(L"INTERNET_CACHE");
}

bool IsInsideCacheFolder(const std::wstring& path, const std::wstring& cacheFolder) {
    auto full = [](const std::wstring& p) -> std::wstring {
        if (p.empty()) return {};
        const DWORD need = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
        if (need == 0) return {};
        std::wstring out(need, L'\0');
        const DWORD got = GetFullPathNameW(p.c_str(), need, out.data(), nullptr);
        if (got == 0 || got >= need) return {};
        out.resize(got);
        return classlib::ExcludeTrailingBackslash(out);
    };
    const std::wstring file = full(path), folder = full(cacheFolder);
    if (file.empty() || folder.size() < 3 || file.size() <= folder.size()) return false;
    return PublicFuns::IsPathInFolder(file, folder);
}

bool ForceDeleteInsideCacheFolder(const std::wstring& path, const std::wstring& cacheFolder) {
    if (!IsInsideCacheFolder(path, cacheFolder)) return false;
    const std::wstring folder = PathAtUse::ResolvedPath(cacheFolder);
    if (folder.empty()) return false;
    // The cache folder is a place of the user, and every folder on its way is the user's to swap for
    // a link: where it leads now must still lie below the profile folder, else a file "inside" it
    // would be a file of the system's.
    const std::wstring profile = PathAtUse::ResolvedPath(EnvironmentStrings::ProfileFolder());
    if (profile.empty() || !PathAtUse::IsInside(folder, profile)) return false;
    // First the plain delete, then with the access list opened up; both through a handle whose final
    // path was checked.
    PathAtUse::THeld held;
    const PathAtUse::TRefusal refusal = PathAtUse::OpenInside(
        path, folder, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, held);
    if (refusal == PathAtUse::TRefusal::None && FileSystemSeam::DeleteObject(held.Handle())) return true;
    if (refusal != PathAtUse::TRefusal::None && refusal != PathAtUse::TRefusal::OpenFailed) return false;
    held.Close();
    return ChangeDoor::ForceDeleteJudged(
        path, [&folder](HANDLE object) { return PathAtUse::IsInside(PathAtUse::FinalPathOf(object), folder); });
}

TCacheDelete DeleteCacheEntryInsideCacheFolder(const std::wstring& url, const std::wstring& cacheFolder) {
    DWORD size = 0;
    if (GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || !size)
        return TCacheDelete::NoEntry;
    std::vector<BYTE> buffer(size);
    auto* entry = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data());
    if (!GetUrlCacheEntryInfoW(url.c_str(), entry, &size)) return TCacheDelete::NoEntry;
    const std::wstring local = entry->lpszLocalFileName ? entry->lpszLocalFileName : L"";
    // The file first, by this program: through the handle whose final path lies inside the cache folder.
    if (!local.empty() && !ForceDeleteInsideCacheFolder(local, cacheFolder) && !FileSystemSeam::PathGone(local))
        return TCacheDelete::Refused;
    // Then the entry, by WinINet, which deletes the file the index names by then (any process of the
    // user may have rewritten it since): with the user's own rights only.
    if (UserShell::RunWithUserRights([&url] { return DeleteUrlCacheEntryW(url.c_str()) != FALSE; }))
        return TCacheDelete::Removed;
    return local.empty() ? TCacheDelete::Refused : TCacheDelete::FileOnly;
}

bool IsImageFile(const std::wstring& fileName) {
    return ExtIn(fileName, {L".jpg", L".bmp", L".gif", L".png", L".ico", L".svg", L".cur", L".tif"});
}

bool IsMediaFile(const std::wstring& fileName) {
    return ExtIn(fileName, {L".avi", L".flv", L".swf", L".mp3", L".mp4", L".rmvb", L".rm", L".wmv", L".mid"});
}

bool IsIE7Version(const std::wstring& version) {
    if (version.empty()) return false;
    const size_t dot = version.find(L'.');
    const std::wstring bar = dot == 1 ? L"7.0.0.0" : L"07.0.0.0";
    return version.compare(bar) >= 0;
}

bool IsIE7OrLater() {
    std::vector<std::wstring> files;
    wchar_t pf[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, pf)))
        files.push_back(std::wstring(pf) + L"\\internet explorer\\IEXPLORE.EXE");
    for (const wchar_t* f : {L"MSHTML.DLL", L"URLMON.DLL", L"IEFRAME.DLL", L"IEUI.DLL", L"IERTUTIL.DLL",
                             L"BROWSEUI.DLL"})
        files.emplace_back(f);
    for (const auto& f : files) {
        std::wstring v = FileVersionOf(f);
        if (!v.empty()) return IsIE7Version(v);
    }
    return false;
}

bool ClearIEPrivateData(int mode) {
    const std::wstring library = IsIE7OrLater() ? L"ieframe.dll" : L"shdocvw.dll";
    // The browser library removes what the user's own indexes name: with the user's rights only.
    return UserShell::RunWithUserRights([&library, mode] {
        // From the system folder only: a portable copy's own folder is the user's to write.
        HMODULE lib = LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!lib) return false;
        using TClear = void(WINAPI*)(DWORD);
        auto fn = reinterpret_cast<TClear>(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(211))));
        if (fn) fn(static_cast<DWORD>(mode));
        FreeLibrary(lib);
        return true;
    });
}

}  // namespace BrowserCache

using namespace BrowserCache;

// --- Browser cache and history -------------------------------------------------------------------

TIECacheFinder::~TIECacheFinder() = default;

void TIECacheFinder::AddCacheEntry(const TIECacheInfo& info) {
    if (!Recording || !(Flags & (1u << info.Kind))) return;
    auto e = std::make_unique<TTrashItem>();
    e->Kind = 7;
    e->Text = info.Kind == kVisitedPage || info.Kind == kCookie ? info.SourceUrl : info.LocalFile;
    e->FullPath = info.LocalFile;
    e->Folder = info.LocalFile.empty() ? L"" : classlib::ExtractFilePath(info.LocalFile);
    e->FileName = info.LocalFile.empty() ? L"" : classlib::ExtractFileName(info.LocalFile);
    e->Size = info.Size;
    e->Mask = L"*.*";
    e->Extra = std::make_unique<TIECacheInfo>(info);
    AddEntry(std::move(e));
}

void TIECacheFinder::WalkHistory() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        std::unique_ptr<IUrlHistory> history = CreateUrlHistory();
        std::vector<std::wstring> urls;
        if (history && history->EnumUrls(urls)) {
            for (const auto& url : urls) {
                if (Stop) break;
                if (url.empty()) continue;
                TIECacheInfo info;
                info.SourceUrl = url;
                const std::wstring low = LowerCase(url);
                if (low.compare(0, 5, L"file:") == 0 || low.find(L'\\') != std::wstring::npos) {
                    info.Kind = kOpenedFile;
                    info.LocalFile = url.size() > 8 ? url.substr(8) : L"";
                    for (auto& c : info.LocalFile)
                        if (c == L'/') c = L'\\';
                } else {
                    info.Kind = kVisitedPage;
                }
                AddCacheEntry(info);
                Fire(OnProgress);
            }
        }
    }
    if (SUCCEEDED(init)) CoUninitialize();
}

void TIECacheFinder::WalkCache() {
    DWORD size = 0;
    HANDLE find = FindFirstUrlCacheEntryW(nullptr, nullptr, &size);
    if (!find && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
    std::vector<BYTE> buf(size ? size : sizeof(INTERNET_CACHE_ENTRY_INFOW));
    auto* ce = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buf.data());
    if (!find) {
        find = FindFirstUrlCacheEntryW(nullptr, ce, &size);
        if (!find) return;
    }
    for (;;) {
        if (Stop) break;
        const bool cookie = (ce->CacheEntryType & COOKIE_CACHE_ENTRY) != 0;
        const std::wstring url = ce->lpszSourceUrlName ? ce->lpszSourceUrlName : L"";
        const std::wstring local = ce->lpszLocalFileName ? ce->lpszLocalFileName : L"";
        TIECacheInfo base;
        base.SourceUrl = url;
        base.LocalFile = local;
        base.FileExtension = ce->lpszFileExtension ? ce->lpszFileExtension : L"";
        base.Size = local.empty() ? 0 : (static_cast<int64_t>(ce->dwSizeHigh) << 32 | ce->dwSizeLow);
        base.Time = classlib::UtcFileTimeToLocalDateTime(ce->LastAccessTime);
        std::vector<int> kinds;
        if ((Flags & 1) && !cookie) kinds.push_back(kCacheFile);
        if ((Flags & 2) && !cookie && !local.empty() && IsImageFile(local)) kinds.push_back(kPicture);
        if ((Flags & 4) && !cookie && !local.empty() && IsMediaFile(local)) kinds.push_back(kMedia);
        if ((Flags & 32) && cookie && !url.empty()) {
            const std::wstring low = LowerCase(url);
            bool keep = false;
            for (const auto& c : CookiesToKeep)
                if (!c.empty() && low.find(c) != std::wstring::npos) keep = true;
            if (!keep) kinds.push_back(kCookie);
        }
        for (int k : kinds) {
            TIECacheInfo info = base;
            info.Kind = k;
            if (k >= kVisitedPage || !info.LocalFile.empty()) AddCacheEntry(info);
        }
        Fire(OnProgress);
        size = static_cast<DWORD>(buf.size());
        if (!FindNextUrlCacheEntryW(find, ce, &size)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
            buf.resize(size);
            ce = reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buf.data());
            if (!FindNextUrlCacheEntryW(find, ce, &size)) break;
        }
    }
    FindCloseUrlCache(find);
}

void TIECacheFinder::FindEntries() {
    Busy = true;
    Fire(OnScanBegin);
    try {
        if (Flags & (8 | 16)) WalkHistory();
        if (Flags & (1 | 2 | 4 | 32)) WalkCache();
    } catch (...) {
    }
    Busy = false;
    Fire(OnScanEnd);
}

void TIECacheFinder::CleanEntries() {
    Busy = true;
    ResetCleanResults();
    Fire(OnCleanBegin);
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool historyTried = false;
    // One cache entry can stand behind several entries (a picture is also a cache file): it is
    // deleted and counted once, as a cache file when such an entry of it is ticked.
    std::set<std::wstring> asFile, handled;
    for (const auto& e : Entries) {
        auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
        if (e->Checked && info && info->Kind == kCacheFile) asFile.insert(info->SourceUrl);
    }
    for (size_t i = Entries.size(); i-- > 0 && !Stop;) {
        TTrashItem* e = Entries[i].get();
        if (e->Checked) {
            try {
                auto* info = dynamic_cast<TIECacheInfo*>(e->Extra.get());
                int kind = info ? info->Kind : kCacheFile;
                const bool fromHistory = kind == kVisitedPage || kind == kOpenedFile;
                if (info && !fromHistory) {
                    if (!handled.insert(info->SourceUrl).second) {
                        // Its cache entry was dealt with (and counted) through another entry.
                        Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
                        Fire(OnProgress);
                        continue;
                    }
                    if (asFile.count(info->SourceUrl)) kind = kCacheFile;
                }
                bool ok = false;
                if (info && (kind == kVisitedPage || kind == kOpenedFile)) {
                    if (!history_ && !historyTried) {
                        historyTried = true;
                        history_ = CreateUrlHistory();
                    }
                    ok = history_ && history_->DeleteUrl(info->SourceUrl);
                } else if (info) {
                    // The entry's file goes only where it lies inside the cache folder: its name is the
                    // cache index's word. A listed file whose entry is gone goes the same way.
                    const std::wstring cacheFolder = BrowserCache::InternetCacheFolder();
                    const TCacheDelete deleted = DeleteCacheEntryInsideCacheFolder(info->SourceUrl, cacheFolder);
                    ok = deleted == TCacheDelete::Removed || deleted == TCacheDelete::FileOnly ||
                         (deleted == TCacheDelete::NoEntry && !info->LocalFile.empty() &&
                          ForceDeleteInsideCacheFolder(info->LocalFile, cacheFolder));
                }
                if (!ok) {
                    ++Failed;
                } else if (kind == kCacheFile) {
                    ++CleanedFiles;
                    CleanedBytes += e->Size;
                } else {
                    ++CleanedEntries;
                }
                Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
            } catch (...) {
            }
        }
        Fire(OnProgress);
    }
    if ((Flags & 8) && (Flags & 16) && history_) {
        for (int attempt = 0; attempt < 4; ++attempt)
            if (history_->ClearHistory()) break;
    }
    // The object belongs to this thread's COM apartment, which ends here.
    history_.reset();
    if (SUCCEEDED(init)) CoUninitialize();
    Fire(OnCleanEnd);
    Busy = false;
}

// --- Internet Explorer data ----------------------------------------------------------------------

void TIEFinder::CleanEntries() {
    Fire(OnCleanBegin);
    if (!Stop) ClearIEPrivateData(Mode);
    Fire(OnCleanEnd);
}

void TIEFinder::ClearIndex() { ClearIEPrivateData(Mode); }

// --- Recycle bin ---------------------------------------------------------------------------------

TRecycleQuery::TRecycleQuery() : TCategoryBase(5) {
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    if (shell) {
        Query = reinterpret_cast<TQueryFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHQueryRecycleBinW")));
        Empty = reinterpret_cast<TEmptyFn>(reinterpret_cast<void*>(GetProcAddress(shell, "SHEmptyRecycleBinW")));
    }
    if (!Query || !Empty)
        throw std::runtime_error(
            "Fail to load \"shell32.dll\", you may need to reinstall your operating system to fix this issue.");
}

namespace {

bool QueryBins(TRecycleQuery::TQueryFn query, int64_t& size, int64_t& count) {
    size = 0;
    count = 0;
    const auto v = classlib::OsFacts().ReportedVersion();
    if (v.Major == 5 && v.Minor == 0) {
        wchar_t drives[210] = {};
        DWORD n = GetLogicalDriveStringsW(209, drives);
        if (n == 0 || n > 209) return false;
        bool any = false;
        for (const wchar_t* d = drives; *d; d += wcslen(d) + 1) {
            SHQUERYRBINFO info{};
            info.cbSize = sizeof(info);
            if (SUCCEEDED(query(d, &info))) {
                size += info.i64Size;
                count += info.i64NumItems;
                any = true;
            }
        }
        return any;
    }
    SHQUERYRBINFO info{};
    info.cbSize = sizeof(info);
    if (FAILED(query(nullptr, &info))) return false;
    size = info.i64Size;
    count = info.i64NumItems;
    return true;
}

}  // namespace

void TRecycleQuery::FindEntries() {
    Fire(OnScanBegin);
    auto e = std::make_unique<TTrashItem>();
    e->Kind = 5;
    int64_t size = 0, count = 0;
    if (QueryBins(Query, size, count) && count > 0) {
        e->Size = size;
        e->ItemCount = count;
    }
    Entries.push_back(std::move(e));   // always recorded, whatever the Recording flag says
    Fire(OnProgress);
    Fire(OnScanEnd);
}

int64_t TRecycleQuery::GetFoundSize() const {
    int64_t total = 0;
    for (const auto& e : Entries) total += e->Size;
    return total;
}

int TRecycleQuery::GetEntryCount() const {
    int64_t n = 0;
    for (const auto& e : Entries) n += e->ItemCount;
    return static_cast<int>(n);
}

void TRecycleQuery::CleanEntries() {
    Fire(OnCleanBegin);
    const int64_t bytes = GetFoundSize();
    const int items = GetEntryCount();
    ResetCleanResults();
    const HRESULT hr = Empty(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND);
    // Only what really left the bin counts as cleaned.
    int64_t leftSize = 0, leftCount = 0;
    if (QueryBins(Query, leftSize, leftCount)) {
        CleanedBytes = bytes > leftSize ? bytes - leftSize : 0;
        CleanedFiles = items > leftCount ? static_cast<int>(items - leftCount) : 0;
        Failed = items - CleanedFiles;
    } else if (SUCCEEDED(hr)) {
        CleanedBytes = bytes;
        CleanedFiles = items;
    } else {
        Failed = items;
    }
    Entries.clear();
    Fire(OnCleanEnd);
}

// --- Registration --------------------------------------------------------------------------------

void RegisterBrowserCacheFinders() {
    RegisterFinderFactory(TrashRules::kFinderIECache, [](const TrashRules::TFinderSpec& spec) {
        return std::unique_ptr<TCategoryBase>(std::make_unique<TIECacheFinder>(spec.IECacheFlags));
    });
    RegisterFinderFactory(TrashRules::kFinderIE, [](const TrashRules::TFinderSpec& spec) {
        return std::unique_ptr<TCategoryBase>(std::make_unique<TIEFinder>(spec.IEMode));
    });
    RegisterFinderFactory(TrashRules::kFinderRecycleBin, [](const TrashRules::TFinderSpec&) {
        // Without the shell's entry points the line gives no finder.
        try {
            return std::unique_ptr<TCategoryBase>(std::make_unique<TRecycleQuery>());
        } catch (const std::exception&) {
            return std::unique_ptr<TCategoryBase>();
        }
    });
}
