// The cleaning engine on temporary trees: reports, filters, exclusions, deletion and its counts.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <objbase.h>

#include <algorithm>
#include <cwctype>
#include <functional>
#include <map>

#include "classlib/DateUtils.h"
#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/FileFinder.h"
#include "engines/TrashHelper.h"
#include "engines/Utilits.h"
#include "public/ChangeDoor.h"
#include "public/Messages.h"
#include "tests/support/AwkwardFiles.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::pair<WPARAM, LPARAM>> g_log;
int g_progress = 0;   // progress reports since the window was made
TTrashHelper* g_stopOnItemReport = nullptr;   // stopped from the handler of the item report
std::function<void(LPARAM item)> g_onItemReport;   // run from the handler of the item report

LRESULT CALLBACK RecordProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == msg::WM_TRASH_NOTIFY) {
        if (wp != msg::TRASH_PROGRESS) g_log.emplace_back(wp, lp);
        else ++g_progress;
        if (wp == msg::TRASH_SCAN_ITEM && g_stopOnItemReport) g_stopOnItemReport->Stop();
        if (wp == msg::TRASH_SCAN_ITEM && g_onItemReport) g_onItemReport(lp);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

struct Window {
    HWND h;
    Window() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"CorvaneTestTrashWindow";
        RegisterClassW(&wc);
        h = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        g_log.clear();
        g_progress = 0;
    }
    ~Window() { DestroyWindow(h); }
};

struct Engine {
    classlib::TMemIniFile ini;
    std::unique_ptr<TTrashHelper> helper;
    Engine(const std::wstring& text, HWND wnd = nullptr, const classlib::TStringList* excl = nullptr) {
        ini.SetText(text);
        helper = std::make_unique<TTrashHelper>(&ini, TFileFilter{}, excl, wnd);
        helper->Threaded = false;
        helper->LoadRules();
    }
    void Scan() { helper->StartScan(); helper->WaitForWorker(); }
    void Clean() { helper->StartClean(); helper->WaitForWorker(); }
    std::vector<std::wstring> Found(int item = 0) const {
        std::vector<std::wstring> r;
        TBaseItem* it = helper->GetItem(item);
        for (const auto& f : it->Finders)
            for (TTrashItem* e : f->AllEntries()) r.push_back(classlib::ExtractFileName(e->FullPath));
        std::sort(r.begin(), r.end());
        return r;
    }
};

std::wstring Rule(const std::wstring& tran, const std::wstring& line, const std::wstring& root = L"Trash") {
    return L"[Root0]\nName=R\nType=" + root + L"\n[R0]\nTranName=" + tran + L"\nItem0=" + line + L"\n";
}

void SetWriteTime(const std::wstring& path, double daysAgo) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER u{{now.dwLowDateTime, now.dwHighDateTime}};
    u.QuadPart -= static_cast<ULONGLONG>(daysAgo * 864000000000.0);
    FILETIME ft{u.LowPart, u.HighPart};
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

}  // namespace

TEST(CleaningEngine, ReportsWholeRunsAndItemsToItsWindow) {
    testsupport::TempDir dir;
    dir.WriteFile(L"a.log", 10);
    Window w;
    Engine e(L"[Root0]\nName=R\n[R0]\nTranName=One\nItem0=File|" + dir.Path() + L"|(Filter=*.log)\n"
             L"[R1]\nTranName=Two\nRecommended=0\nItem0=File|" + dir.Path() + L"|(Filter=*.txt)\n", w.h);
    e.helper->Threaded = true;
    e.Scan();
    using P = std::pair<WPARAM, LPARAM>;
    EXPECT_EQ(g_log, (std::vector<P>{{3025, 1001}, {3030, 0}, {3025, 0}, {3026, 0}, {3025, 1}, {3026, 1}, {3026, 1001}}));
    EXPECT_EQ(e.helper->GetItem(0)->FoundCount, 1);
    EXPECT_EQ(e.helper->GetItem(0)->FoundSize, 10);

    g_log.clear();
    e.helper->CheckedOnlyScan = true;
    e.helper->GetItem(0)->SetChecked(false);
    e.Scan();
    EXPECT_EQ(g_log, (std::vector<P>{{3025, 1001}, {3026, 1001}}));

    e.helper->GetItem(0)->SetChecked(true);
    e.Scan();
    g_log.clear();
    e.Clean();
    EXPECT_EQ(g_log, (std::vector<P>{{3028, 1001}, {3028, 0}, {3029, 0}, {3029, 1001}}));
    EXPECT_EQ(e.helper->JunkFilesCleaned, 1);
    EXPECT_EQ(e.helper->JunkBytesCleaned, 10);
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"a.log")));
}

// Progress keeps the page alive and carries nothing: an item's run reports it for its first entry
// and then at most once per interval, not once for each of its many entries.
TEST(CleaningEngine, ProgressComesAtIntervalsNotForEachEntry) {
    testsupport::TempDir dir;
    const int files = 400;
    for (int i = 0; i < files; ++i) dir.WriteFile(L"f" + std::to_wstring(i) + L".tmp", 1);
    Window w;
    Engine e(Rule(L"Many", L"File|" + dir.Path() + L"|(Filter=*.tmp)"), w.h);
    e.helper->Threaded = true;
    for (const bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "scan");
        g_progress = 0;
        const ULONGLONG start = GetTickCount64();
        if (clean) e.Clean();
        else e.Scan();
        const ULONGLONG took = GetTickCount64() - start;
        if (clean) EXPECT_EQ(e.helper->JunkFilesCleaned, files);
        else EXPECT_EQ(e.helper->GetItem(0)->FoundCount, files);
        EXPECT_GE(g_progress, 1);
        EXPECT_LE(static_cast<ULONGLONG>(g_progress), 1 + took / TBaseItem::kProgressInterval);
    }
}

TEST(CleaningEngine, DestroyingDuringARunStopsAndJoinsTheWorker) {
    testsupport::TempDir dir;
    for (int i = 0; i < 300; ++i) dir.WriteFile(L"f" + std::to_wstring(i) + L".tmp", 1);
    Window w;
    {
        Engine e(Rule(L"Slow", L"File|" + dir.Path() + L"|(Filter=*.tmp)"), w.h);
        e.helper->Threaded = true;
        e.helper->StartScan();
    }  // destroyed while the worker may still run
    EXPECT_FALSE(g_log.empty());
    EXPECT_EQ(g_log.back(), (std::pair<WPARAM, LPARAM>{3026, 1001}));
}

// The owner hears of an item (its report is sent after the worker's stop test) and stops right
// then: the stop must hold for that item and its finders, not be cleared by the worker afterwards.
TEST(CleaningEngine, StopFromTheItemReportIsKept) {
    testsupport::TempDir dir;
    dir.WriteFile(L"a.tmp", 10);
    Window w;
    Engine e(Rule(L"One", L"File|" + dir.Path() + L"|(Filter=*.tmp)"), w.h);
    e.helper->Threaded = true;
    g_stopOnItemReport = e.helper.get();
    e.Scan();
    g_stopOnItemReport = nullptr;
    TBaseItem* item = e.helper->GetItem(0);
    EXPECT_TRUE(item->Stop.load()) << "the stop was cleared after it arrived";
    for (const auto& f : item->Finders) EXPECT_TRUE(f->Stop.load());
    EXPECT_TRUE(e.Found().empty());
    EXPECT_EQ(g_log.back(), (std::pair<WPARAM, LPARAM>{msg::TRASH_SCAN_END, msg::TRASH_RUN_MARK}));

    // The next run starts afresh and finds the file.
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"a.tmp"}));
}

TEST(CleaningEngine, TraceItemsCountEntriesAndRescanStampSuppressesRecording) {
    testsupport::TempDir dir;
    dir.WriteFile(L"t.txt", 5);
    Engine e(Rule(L"Trace", L"File|" + dir.Path() + L"|(Filter=*.txt)", L"Trace"));
    e.helper->SetRescan(false);
    e.Scan();
    EXPECT_TRUE(e.Found().empty());
    e.helper->SetRescan(true);
    e.helper->GetItem(0)->ScanStamp = 0;
    e.Scan();
    EXPECT_EQ(e.Found().size(), 1u);
    e.Clean();
    EXPECT_EQ(e.helper->TraceEntriesCleaned, 1);
    EXPECT_EQ(e.helper->JunkFilesCleaned, 0);
}

TEST(FileFinder, MasksSubfoldersExclusionsAndShortNameRule) {
    testsupport::TempDir dir;
    dir.WriteFile(L"a.log", 1);
    dir.WriteFile(L"b.logx", 1);
    dir.WriteFile(L"c.tmp", 1);
    CreateDirectoryW(dir.File(L"sub").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"keep").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"RecycleMe").c_str(), nullptr);
    dir.WriteFile(L"sub\\d.log", 1);
    dir.WriteFile(L"keep\\e.log", 1);
    dir.WriteFile(L"RecycleMe\\f.log", 1);
    dir.WriteFile(L"IDDrop1.log", 1);
    classlib::TStringList excl;
    excl.Add(dir.File(L"keep") + L"\\*");
    excl.Add(L"*.tmp");
    struct Case { std::wstring line; std::vector<std::wstring> expected; };
    const Case cases[] = {
        {L"File|" + dir.Path() + L"|(Filter=*.log)", {L"a.log"}},
        {L"File|" + dir.Path() + L"|(Filter=*.log)(FindInSubFolder=1)", {L"a.log", L"d.log"}},
        {L"File|" + dir.Path() + L"|(Filter=*.*)(FindInSubFolder=1)", {L"a.log", L"b.logx", L"d.log"}},
        {L"File|" + dir.Path() + L"|(Filter=*.*)(FindInSubFolder=1)(Exclude=*.logx)", {L"a.log", L"d.log"}},
        {L"File|" + dir.Path() + L"|(Filter=*.*)(PathMatch=\\\\SUB$)", {L"d.log"}},
    };
    for (const auto& c : cases) {
        Engine e(Rule(L"Files", c.line), nullptr, &excl);
        e.Scan();
        EXPECT_EQ(e.Found(), c.expected) << c.line;
    }
}

// What the system itself lists for a mask: the files its own listing of the mask names, less those
// whose extension is not as long as the mask's (names only their short form matched).
std::vector<std::wstring> SystemListing(const std::wstring& folder, const std::wstring& mask) {
    std::vector<std::wstring> r;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((folder + L"\\" + mask).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return r;
    const size_t dot = mask.rfind(L'.');
    const std::wstring maskExt = dot == std::wstring::npos ? mask : mask.substr(dot);
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const wchar_t* ext = wcsrchr(fd.cFileName, L'.');
        const size_t length = wcslen(ext ? ext : fd.cFileName);
        if (maskExt.find(L'*') != std::wstring::npos || length == maskExt.size()) r.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(r.begin(), r.end());
    return r;
}

// A folder is listed once and the masks are matched against that listing: each mask picks exactly
// the files the system's own listing of that mask gives (short forms included, as far as the
// extension rule keeps them), whatever the case, dots, short-form look-alikes and name beginnings.
TEST(FileFinder, EachMaskPicksWhatTheSystemListsForIt) {
    testsupport::TempDir dir;
    for (const wchar_t* name :
         {L"a.log", L"B.LOG", L"c.logs", L"d.lo_", L"e.lo+", L"f.lox", L".log", L"g.log.txt", L"h.txt.log",
          L"x y.log", L"abcdefghijkl.log", L"MEMORY.DMP", L"memory.dmp.old", L"FontCache-S-1.dat", L"FontCach.dat",
          L"fontcache.DAT", L"FontCache-x.data", L"ml.xspf.tmp7", L"f_0001", L"sub.log\\inner.log"})
        dir.WriteFile(name, 3);
    const wchar_t* masks[] = {L"*.log", L"*.LOG", L"*.lo_", L"*.lo?", L"*.dat", L"*.old", L"MEMORY.DMP",
                              L"memory.dmp", L"FontCache*.dat", L"ml.xspf.tmp*", L"f_*", L"*.*", L"*"};
    for (const wchar_t* mask : masks) {
        SCOPED_TRACE(classlib::WideToUtf8(mask));
        Engine e(Rule(L"Files", L"File|" + dir.Path() + L"|(Filter=" + mask + L")"));
        e.Scan();
        EXPECT_EQ(e.Found(), SystemListing(dir.Path(), mask));
    }
    // The short-form look-alike is really there: "e.lo+" is what the system lists for "*.lo_".
    EXPECT_EQ(SystemListing(dir.Path(), L"*.lo_"), (std::vector<std::wstring>{L"d.lo_", L"e.lo+"}));
}

// One scan lists each folder once, whatever number of masks, categories and walks ask for it, and
// looks once for a folder that is not there; the next scan lists them again.
TEST(CleaningEngine, OneScanListsEachFolderOnceForAllItsCategories) {
    testsupport::TempDir dir;
    for (const wchar_t* name : {L"logs\\a.log", L"logs\\b.etl", L"logs\\keep.ini", L"logs\\MEMORY.DMP",
                                L"logs\\deep\\c.txt", L"logs\\deep\\keep.dat"})
        dir.WriteFile(name, 4);
    const std::wstring logs = dir.File(L"logs"), missing = dir.File(L"missing");
    testsupport::ScopedFakeFileSystem fs;
    Engine e(L"[Root0]\nName=R\n"
             L"[R0]\nTranName=Logs\nItem0=File|" + logs + L"|(Filter=*.log;*.etl;*.txt)(FindInSubFolder=1)\n"
             L"[R1]\nTranName=Dump\nItem0=File|" + logs + L"|(Filter=MEMORY.DMP)\n"
             L"[R2]\nTranName=Gone\nItem0=File|" + missing + L"|(Filter=*.tmp;*.log)\n"
             L"[R3]\nTranName=GoneToo\nItem0=File|" + missing + L"|(Filter=*.*)(FindInSubFolder=1)\n");
    for (size_t scan = 1; scan <= 2; ++scan) {
        SCOPED_TRACE(scan);
        e.Scan();
        EXPECT_EQ(e.Found(0), (std::vector<std::wstring>{L"a.log", L"b.etl", L"c.txt"}));
        EXPECT_EQ(e.Found(1), (std::vector<std::wstring>{L"MEMORY.DMP"}));
        EXPECT_TRUE(e.Found(2).empty());
        EXPECT_TRUE(e.Found(3).empty());
        EXPECT_EQ(fs->ListingsOf(logs), scan);
        EXPECT_EQ(fs->ListingsOf(logs + L"\\deep"), scan);
        EXPECT_EQ(fs->ListingsOf(missing), scan);
    }
}

// A registry key one category of a scan found missing is not looked for again by the others of that
// scan (a key made meanwhile is not seen by them); the next scan looks again and finds it.
TEST(CleaningEngine, AKeyOneScanFoundMissingIsLookedForOnceAndAgainByTheNextScan) {
    testsupport::TestRegKey k;
    const std::wstring list = L"HKEY_CURRENT_USER\\" + k.Path() + L"\\List";
    Window w;
    Engine e(L"[Root0]\nName=R\nType=Trace\n[R0]\nTranName=First\nItem0=RegValue|" + list +
                 L"|\n[R1]\nTranName=Second\nItem0=RegValue|" + list + L"|\n",
             w.h);
    // The key appears when the second category is about to be scanned.
    g_onItemReport = [&k](LPARAM item) {
        if (item == 1) k.SetString(L"List", L"File0", L"C:\\a.txt");
    };
    e.Scan();
    g_onItemReport = nullptr;
    EXPECT_EQ(e.helper->GetItem(0)->FoundCount, 0);
    EXPECT_EQ(e.helper->GetItem(1)->FoundCount, 0);
    e.Scan();
    EXPECT_EQ(e.helper->GetItem(0)->FoundCount, 1);
    EXPECT_EQ(e.helper->GetItem(1)->FoundCount, 1);
}

// A folder exclusion holds with or without its final backslash, and only for the folder it names:
// a folder whose name begins with the excluded one's is cleaned.
TEST(FileFinder, FolderExclusionsNameWholeFolders) {
    testsupport::TempDir dir;
    for (const wchar_t* f : {L"Temp", L"Templates", L"Temp Backup", L"Other"}) CreateDirectoryW(dir.File(f).c_str(), nullptr);
    for (const wchar_t* f : {L"Temp\\a.log", L"Templates\\b.log", L"Temp Backup\\c.log", L"Other\\d.log"}) dir.WriteFile(f, 1);
    for (const std::wstring& excluded : {dir.File(L"Temp"), dir.File(L"Temp") + L"\\"}) {
        classlib::TStringList excl;
        excl.Add(excluded);
        excl.Add(dir.File(L"Other"));
        Engine e(Rule(L"Files", L"File|" + dir.Path() + L"|(Filter=*.log)(FindInSubFolder=1)"), nullptr, &excl);
        e.Scan();
        EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"b.log", L"c.log"})) << classlib::WideToUtf8(excluded);
    }
}

TEST(FileFinder, PrefetchAgeRuleAndDateFilter) {
    testsupport::TempDir dir;
    SetWriteTime(dir.WriteFile(L"new.pf", 1), 1);
    SetWriteTime(dir.WriteFile(L"old.pf", 1), 4);
    Engine e(Rule(L"Prefetch", L"File|" + dir.Path() + L"|(Filter=*.pf)"));
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"old.pf"}));

    Engine f(Rule(L"Dated", L"File|" + dir.Path() + L"|(Filter=*.pf)"));
    TFileFilter filter;
    filter.ModifiedTo = classlib::Now() - 2;
    f.helper->SetFilter(filter);
    f.Scan();
    EXPECT_EQ(f.Found(), (std::vector<std::wstring>{L"old.pf"}));
}

TEST(FileFinder, DeadShortcutsOnly) {
    testsupport::TempDir dir;
    const std::wstring alive = dir.WriteFile(L"alive.exe", 4);
    if (!testsupport::MakeShortcut(dir.File(L"dead.lnk"), dir.File(L"missing.exe")) ||
        !testsupport::MakeShortcut(dir.File(L"alive.lnk"), alive))
        GTEST_SKIP() << "shortcuts cannot be written here";
    testsupport::MakeShortcut(dir.File(L"net.lnk"), L"\\\\server\\share\\tool.exe");
    Engine e(Rule(L"InvalidLnk", L"Lnk|" + dir.Path() + L"|(Filter=*.lnk)"));
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"dead.lnk"}));
}

namespace {

template <class T>
void Put(std::string& out, T value) { out.append(reinterpret_cast<const char*>(&value), sizeof(T)); }

// A shell-link file written byte by byte whose only target is a local path in its link information
// (the shell's own writer refuses paths this long).
std::string ShortcutBytes(const std::string& target) {
    std::string v;
    Put<DWORD>(v, 0x4C);
    const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    v.append(reinterpret_cast<const char*>(clsid), 16);
    Put<DWORD>(v, 0x2);   // has link information
    Put<DWORD>(v, FILE_ATTRIBUTE_NORMAL);
    for (int i = 0; i < 8; ++i) Put<DWORD>(v, 0);   // times, size, icon
    Put<DWORD>(v, SW_SHOWNORMAL);
    Put<WORD>(v, 0);
    Put<WORD>(v, 0);
    Put<DWORD>(v, 0);
    Put<DWORD>(v, 0);
    std::string volume;
    Put<DWORD>(volume, 0x11);
    Put<DWORD>(volume, DRIVE_FIXED);
    Put<DWORD>(volume, 0x1234);
    Put<DWORD>(volume, 0x10);
    volume.push_back('\0');
    const DWORD header = 0x1C, volumeAt = header, pathAt = volumeAt + static_cast<DWORD>(volume.size());
    const DWORD suffixAt = pathAt + static_cast<DWORD>(target.size()) + 1;
    Put<DWORD>(v, suffixAt + 1);
    Put<DWORD>(v, header);
    Put<DWORD>(v, 1);   // volume and local path
    Put<DWORD>(v, volumeAt);
    Put<DWORD>(v, pathAt);
    Put<DWORD>(v, 0);
    Put<DWORD>(v, suffixAt);
    v += volume;
    v += target;
    v.push_back('\0');
    v.push_back('\0');
    Put<DWORD>(v, 0);
    return v;
}

}  // namespace

// A shortcut whose target is longer than a classic path buffer is judged by its whole target: an
// existing one is alive, not dead.
TEST(FileFinder, AShortcutWithALongTargetIsJudgedByItsWholeTarget) {
    testsupport::TempDir dir;
    std::wstring folder = dir.Path();
    for (wchar_t c = L'a'; c <= L'c'; ++c) {
        folder += L"\\" + std::wstring(100, c);
        CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr);
    }
    const std::wstring target = folder + L"\\tool.exe";
    HANDLE h = CreateFileW((L"\\\\?\\" + target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_GT(target.size(), size_t(MAX_PATH));
    dir.WriteBytes(L"long.lnk", ShortcutBytes(classlib::WideToUtf8(target)));
    ASSERT_EQ(Utilits::GetShortcutTarget(dir.File(L"long.lnk")), target) << "precondition: the target reads in full";
    ASSERT_TRUE(testsupport::MakeShortcut(dir.File(L"dead.lnk"), dir.File(L"missing.exe")));
    Engine e(Rule(L"InvalidLnk", L"Lnk|" + dir.Path() + L"|(Filter=*.lnk)"));
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"dead.lnk"}));
}

// A file held open during the clean is counted as not removed and stays listed; nothing is
// scheduled for deletion at the next start (the system would then delete by name, as the system,
// whatever a user put under the name meanwhile: here the folder is swapped after the clean).
TEST(FileFinder, CleanCountsOnlyRemovedFilesAndSchedulesNothingForALockedOne) {
    HKEY sm;
    const wchar_t* kSm = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSm, 0, KEY_ALL_ACCESS, &sm), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    bool had = RegQueryValueExW(sm, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    std::vector<BYTE> saved(size);
    if (had) RegQueryValueExW(sm, L"PendingFileRenameOperations", nullptr, &type, saved.data(), &size);
    // The pending deletes at the next start, lower-cased, one text.
    auto pending = [&] {
        DWORD t = 0, n = 0;
        if (RegQueryValueExW(sm, L"PendingFileRenameOperations", nullptr, &t, nullptr, &n) != ERROR_SUCCESS) return std::wstring();
        std::wstring text(n / sizeof(wchar_t) + 1, L'\0');
        RegQueryValueExW(sm, L"PendingFileRenameOperations", nullptr, &t, reinterpret_cast<BYTE*>(text.data()), &n);
        for (auto& c : text) c = c == 0 ? L'|' : static_cast<wchar_t>(towlower(c));
        return text;
    };

    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wiped" : "plain");
        testsupport::TempDir dir;
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"junk").c_str(), nullptr));
        dir.WriteFile(L"junk\\free.tmp", 5000);
        const std::wstring locked = dir.WriteFile(L"junk\\locked.tmp", 300);
        dir.WriteFile(L"junk\\unticked.txt", 7);
        HANDLE h = CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const std::wstring folder = dir.File(L"junk");
        Engine e(L"[Root0]\nName=R\n[R0]\nTranName=Tmp\nItem0=File|" + folder +
                 L"|(Filter=*.tmp)\n[R1]\nTranName=Txt\nItem0=File|" + folder + L"|(Filter=*.txt)\n");
        e.helper->SetSecureDelete(secure);
        e.Scan();
        e.helper->GetItem(1)->SetChecked(false);
        e.Clean();
        CloseHandle(h);
        EXPECT_EQ(e.helper->JunkFilesCleaned, 1);
        EXPECT_EQ(e.helper->JunkBytesCleaned, 5000);
        EXPECT_EQ(e.helper->DelayedFiles, 0);
        EXPECT_EQ(e.helper->DelayedBytes, 0);
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), 1);
        EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"locked.tmp"})) << "the file in use stays listed";
        classlib::TStringList delayed;
        e.helper->GetDelayedPaths(delayed);
        EXPECT_EQ(delayed.Count(), 0);
        EXPECT_FALSE(testsupport::PathExists(dir.File(L"junk\\free.tmp")));
        EXPECT_TRUE(testsupport::PathExists(dir.File(L"junk\\unticked.txt")));

        // The folder swapped after the clean: what now lies under the name is nobody's to delete.
        ASSERT_TRUE(MoveFileW(folder.c_str(), dir.File(L"junk-old").c_str()));
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        dir.WriteBytes(L"junk\\locked.tmp", std::string(300, 'P'));
        std::wstring name = classlib::ExtractFileName(classlib::ExcludeTrailingBackslash(dir.Path())) + L"\\junk\\locked.tmp";
        for (auto& c : name) c = static_cast<wchar_t>(towlower(c));
        EXPECT_EQ(pending().find(name), std::wstring::npos) << "a delete was scheduled by name in the user's folder";
        EXPECT_EQ(testsupport::ReadBytes(locked), std::string(300, 'P'));
    }
    if (had) RegSetValueExW(sm, L"PendingFileRenameOperations", 0, type, saved.data(), size);
    else RegDeleteValueW(sm, L"PendingFileRenameOperations");
    RegCloseKey(sm);
}

// Between the scan and the clean the listed file's folder is swapped for a link (the seam reports the
// new folder as a mount point, which Wine cannot make) to where a protected file of the same name,
// size and write time lies: neither the plain delete nor the wipe writes or removes it.
TEST(FileFinder, AFolderSwappedForALinkIsNeitherWipedNorDeletedThrough) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wiped" : "plain");
        testsupport::TempDir dir;
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"place").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"place\\sub").c_str(), nullptr));
        const std::wstring listed = dir.WriteBytes(L"place\\sub\\junk.tmp", std::string(300, 'j'));
        Engine e(Rule(L"Tmp", L"File|" + dir.File(L"place") + L"|(Filter=*.tmp)(FindInSubFolder=1)"));
        e.helper->SetSecureDelete(secure);
        e.Scan();
        ASSERT_EQ(e.Found(), (std::vector<std::wstring>{L"junk.tmp"}));

        ASSERT_TRUE(MoveFileW(dir.File(L"place\\sub").c_str(), dir.File(L"place\\sub-old").c_str()));
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"place\\sub").c_str(), nullptr));
        const std::wstring guarded = dir.WriteBytes(L"place\\sub\\junk.tmp", std::string(300, 'P'));
        FILETIME written{};
        {
            HANDLE old = CreateFileW(dir.File(L"place\\sub-old\\junk.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(old, INVALID_HANDLE_VALUE);
            GetFileTime(old, nullptr, nullptr, &written);
            CloseHandle(old);
            HANDLE now = CreateFileW(guarded.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(now, INVALID_HANDLE_VALUE);
            SetFileTime(now, nullptr, nullptr, &written);
            CloseHandle(now);
        }
        testsupport::ScopedFakeFileSystem fs;
        fs->MarkLink(dir.File(L"place\\sub"), IO_REPARSE_TAG_MOUNT_POINT);
        e.Clean();
        EXPECT_EQ(testsupport::ReadBytes(guarded), std::string(300, 'P')) << "the file behind the link was written or removed";
        EXPECT_EQ(e.helper->JunkFilesCleaned, 0);
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), 1);
        EXPECT_EQ(testsupport::ReadBytes(dir.File(L"place\\sub-old\\junk.tmp")), std::string(300, 'j'));
    }
}

// A listed file that went away between the scan and the clean was not removed by the clean: it is
// dropped from the list and counted nowhere, plainly or wiped.
TEST(FileFinder, AFileGoneSinceTheScanIsNotCountedAsCleaned) {
    for (bool secure : {false, true}) {
        testsupport::TempDir dir;
        dir.WriteFile(L"stays.tmp", 100);
        const std::wstring vanished = dir.WriteFile(L"vanished.tmp", 200);
        Engine e(Rule(L"Tmp", L"File|" + dir.Path() + L"|(Filter=*.tmp)"));
        e.helper->SetSecureDelete(secure);
        e.Scan();
        ASSERT_EQ(e.Found(), (std::vector<std::wstring>{L"stays.tmp", L"vanished.tmp"}));
        ASSERT_TRUE(DeleteFileW(vanished.c_str()));
        e.Clean();
        EXPECT_EQ(e.helper->JunkFilesCleaned, 1) << secure;
        EXPECT_EQ(e.helper->JunkBytesCleaned, 100) << secure;
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), 0) << secure;
        EXPECT_TRUE(e.Found().empty()) << secure;
    }
}

// A listed file that was replaced under its name, or written to, between the scan and the clean is
// not the file that was listed: it is left alone, counted as failed, stays listed and is not
// scheduled for the next start; plainly or wiped.
TEST(FileFinder, AFileChangedSinceTheScanIsLeftAlone) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wiped" : "plain");
        testsupport::TempDir dir;
        dir.WriteFile(L"junk.tmp", 100);
        const std::wstring replaced = dir.WriteFile(L"replaced.tmp", 200);
        const std::wstring rewritten = dir.WriteFile(L"rewritten.tmp", 300);
        Engine e(Rule(L"Tmp", L"File|" + dir.Path() + L"|(Filter=*.tmp)"));
        e.helper->SetSecureDelete(secure);
        e.Scan();
        ASSERT_EQ(e.Found(), (std::vector<std::wstring>{L"junk.tmp", L"replaced.tmp", L"rewritten.tmp"}));
        // Another file under the same name; the same file with the same size written to a day later.
        ASSERT_TRUE(DeleteFileW(replaced.c_str()));
        dir.WriteBytes(L"replaced.tmp", std::string(250, 'n'));
        dir.WriteBytes(L"rewritten.tmp", std::string(300, 'w'));
        SetWriteTime(rewritten, -1.0);
        e.Clean();
        EXPECT_EQ(e.helper->JunkFilesCleaned, 1);
        EXPECT_EQ(e.helper->JunkBytesCleaned, 100);
        EXPECT_EQ(e.helper->DelayedFiles, 0) << "nothing is scheduled for a file that is not the listed one";
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), 2);
        EXPECT_FALSE(testsupport::PathExists(dir.File(L"junk.tmp")));
        EXPECT_EQ(testsupport::ReadBytes(replaced), std::string(250, 'n'));
        EXPECT_EQ(testsupport::ReadBytes(rewritten), std::string(300, 'w'));
        EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"replaced.tmp", L"rewritten.tmp"}));
    }
}

// The index a scan lists with each file comes from the folder's listing, and it is the index the
// door reads through the file's own handle at the clean: for a plain file, for a name of a file kept
// outside and for two names of one file alike, whether the mask is matched on the listing or asked
// of the system. A file put under a listed name after the scan, with the listed size and write time,
// differs from it only by its index: it is left alone and said to be another file.
TEST(FileFinder, EachListedFileCarriesTheIndexTheDoorReadsThroughItsHandle) {
    struct Case { const char* what; const wchar_t* mask; };
    const Case cases[] = {{"mask matched on the listing", L"*.tmp"}, {"mask asked of the system", L"*.t?p"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir, outside;
        testsupport::awkward::HardLinked junk;
        ASSERT_TRUE(testsupport::awkward::PlantHardLinkedJunk(dir.Path(), outside.Path(), L".tmp", junk))
            << "precondition: the hard links are made";
        const std::wstring replaced = dir.WriteFile(L"replaced.tmp", 64);
        Engine e(Rule(L"Tmp", L"File|" + dir.Path() + L"|(Filter=" + c.mask + L")"));
        e.Scan();
        std::map<std::wstring, uint64_t> listed;
        for (const auto& f : e.helper->GetItem(0)->Finders)
            for (TTrashItem* entry : f->AllEntries()) listed[entry->FileName] = entry->Identity.FileId;
        ASSERT_EQ(listed.size(), 5u);
        for (const auto& [name, id] : listed) {
            FileSystemSeam::TFileIdentity door;
            ASSERT_TRUE(ChangeDoor::ReadIdentity(dir.File(name), door)) << testing::PrintToString(name);
            EXPECT_NE(id, 0u) << "the listing gives the index: " << testing::PrintToString(name);
            EXPECT_EQ(id, door.FileId) << testing::PrintToString(name);
        }
        EXPECT_EQ(listed[L"twin1.tmp"], listed[L"twin2.tmp"]) << "two names of one file";

        // Another file of the listed size and write time moved over the listed name (made first, so
        // it never takes the index the listed one frees).
        FileSystemSeam::TFileIdentity before;
        ASSERT_TRUE(ChangeDoor::ReadIdentity(replaced, before));
        const std::wstring other = outside.WriteBytes(L"other.tmp", std::string(64, 'o'));
        {
            HANDLE h = CreateFileW(other.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            SetFileTime(h, nullptr, nullptr, &before.LastWrite);
            CloseHandle(h);
        }
        ASSERT_TRUE(MoveFileExW(other.c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING));
        FileSystemSeam::TFileIdentity after;
        ASSERT_TRUE(ChangeDoor::ReadIdentity(replaced, after));
        ASSERT_EQ(after.Size, before.Size);
        ASSERT_EQ(CompareFileTime(&after.LastWrite, &before.LastWrite), 0) << "precondition: only the index differs";
        ASSERT_NE(after.FileId, before.FileId);

        e.Clean();
        EXPECT_EQ(e.helper->JunkFilesCleaned, 4);
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), 1);
        EXPECT_EQ(testsupport::ReadBytes(replaced), std::string(64, 'o'));
        EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"replaced.tmp"}));
        std::wstring changed;
        for (const auto& f : e.helper->GetItem(0)->Finders)
            for (const auto& line : f->ChangedPaths) changed += line;
        EXPECT_NE(changed.find(L"another file"), std::wstring::npos) << testing::PrintToString(changed);
        for (const std::wstring& name : junk.names) EXPECT_FALSE(testsupport::PathExists(name)) << testing::PrintToString(name);
    }
}

TEST(FileFinder, FolderRemovalKeepsWhatWasNotCleanedAndNeverFollowsLinks) {
    testsupport::TempDir dir, outside;
    const std::wstring precious = outside.WriteFile(L"precious.txt", 9);
    CreateDirectoryW(dir.File(L"emptied").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"emptied\\deeper").c_str(), nullptr);
    dir.WriteFile(L"emptied\\deeper\\junk.tmp", 3);
    CreateDirectoryW(dir.File(L"kept").c_str(), nullptr);
    dir.WriteFile(L"kept\\excluded.dat", 3);
    // Wine answers success and makes nothing: only a link that is there proves anything (the seam
    // tests below cover the decisions everywhere).
    const bool linked = CreateSymbolicLinkW(dir.File(L"link").c_str(), outside.Path().c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                        testsupport::PathExists(dir.File(L"link"));
    classlib::TStringList excl;
    excl.Add(L"*.dat");
    Engine e(Rule(L"UserTemp", L"File|" + dir.Path() + L"|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)"), nullptr, &excl);
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"junk.tmp"}));
    e.Clean();
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"emptied")));
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"kept\\excluded.dat")));
    EXPECT_TRUE(testsupport::PathExists(precious));
    if (linked) EXPECT_TRUE(testsupport::PathExists(dir.File(L"link")));  // not listed: left as it is
}

// Links seen through the file-system seam (a hard link or a folder with contents reported as a link):
// a file link is not listed, a folder link is neither entered nor removed; a real hard-linked junk
// file goes as its own name only, plainly or wiped, and the other name keeps its data.
TEST(FileFinder, LinksAreNotListedAndHardLinkedJunkLeavesTheDataWhole) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wiped" : "deleted");
        testsupport::TempDir dir, outside;
        testsupport::ScopedFakeFileSystem fs;
        const std::wstring data = outside.WriteFile(L"data.bin", 5000);
        const std::string before = testsupport::ReadBytes(data);
        ASSERT_TRUE(testsupport::MakeHardLink(dir.File(L"symlink.tmp"), data));
        fs->MarkLink(dir.File(L"symlink.tmp"));
        ASSERT_TRUE(testsupport::MakeHardLink(dir.File(L"hardlink.tmp"), data));
        ASSERT_TRUE(testsupport::PathExists(dir.File(L"hardlink.tmp"))) << "precondition: the hard link exists";
        CreateDirectoryW(dir.File(L"junction").c_str(), nullptr);
        const std::wstring behind = dir.WriteFile(L"junction\\behind.tmp", 9);
        fs->MarkLink(dir.File(L"junction"), IO_REPARSE_TAG_MOUNT_POINT);
        dir.WriteFile(L"plain.tmp", 4);

        Engine e(Rule(L"UserTemp", L"File|" + dir.Path() + L"|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)"));
        e.helper->SetSecureDelete(secure);
        e.Scan();
        EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"hardlink.tmp", L"plain.tmp"}));
        e.Clean();
        EXPECT_FALSE(testsupport::PathExists(dir.File(L"hardlink.tmp")));
        EXPECT_FALSE(testsupport::PathExists(dir.File(L"plain.tmp")));
        EXPECT_EQ(testsupport::ReadBytes(data), before);
        EXPECT_TRUE(testsupport::PathExists(dir.File(L"symlink.tmp")));
        EXPECT_TRUE(testsupport::PathExists(behind));
        EXPECT_TRUE(testsupport::PathExists(dir.File(L"junction")));
    }
}

// A subfolder swapped for a link after its parent was listed (the parent's listing still shows the
// plain folder; the seam reports the link when the folder is opened on itself) is skipped whole:
// nothing in or below it is listed, by any mask, nor removed. The plain folder beside it, and the one
// below that, are each listed through their own handle. Masks of every kind: one the walk asks of the
// system by name (first, so no listing of the folder came before it) and one it matches itself.
TEST(FileFinder, AFolderSwappedForALinkAfterItsParentWasListedIsNotWalked) {
    testsupport::TempDir dir;
    dir.WriteFile(L"plain\\a.tmp", 3);
    dir.WriteFile(L"plain\\deeper\\b.tmp", 3);
    dir.WriteFile(L"plain\\xay.log", 3);
    dir.WriteFile(L"swapped\\behind.tmp", 3);
    dir.WriteFile(L"swapped\\xby.log", 3);
    dir.WriteFile(L"swapped\\inner\\c.tmp", 3);
    testsupport::ScopedFakeFileSystem fs;
    fs->SwapForLink(dir.File(L"swapped"));
    Engine e(Rule(L"UserTemp", L"File|" + dir.Path() + L"|(Filter=x?y.log;*.tmp)(FindInSubFolder=1)"));
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"a.tmp", L"b.tmp", L"xay.log"}));
    EXPECT_EQ(fs->ListingsOf(dir.File(L"swapped")), 1u) << "precondition: the walk took the parent's word and went in";
    EXPECT_EQ(fs->HandleListingsOf(dir.File(L"swapped")), 0u);
    EXPECT_EQ(fs->NameListingsOf(dir.File(L"swapped")), 0u) << "no mask is asked of the system through the link";
    EXPECT_EQ(fs->ListingsOf(dir.File(L"swapped\\inner")), 0u);
    for (const wchar_t* folder : {L"plain", L"plain\\deeper"}) {
        SCOPED_TRACE(classlib::WideToUtf8(folder));
        EXPECT_EQ(fs->HandleListingsOf(dir.File(folder)), 1u);
    }
    e.Clean();
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"swapped\\behind.tmp")));
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"swapped\\inner\\c.tmp")));
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"plain\\a.tmp")));
}

// A folder swapped for a link after it was listed through its own handle: a mask the walk asks of
// the system by name then reads the link's target. Only names the folder's own listing holds are
// taken, with what that listing says of them: the target's other files, and its sizes, show nowhere.
TEST(FileFinder, AMaskAskedOfTheSystemTakesOnlyWhatTheFolderItselfListed) {
    testsupport::TempDir dir, elsewhere;
    dir.WriteFile(L"junk\\a.tmp", 3);
    elsewhere.WriteFile(L"a.tmp", 5000);
    elsewhere.WriteFile(L"secret.tmp", 300);
    testsupport::ScopedFakeFileSystem fs;
    fs->SwapForLinkAfterItsListing(dir.File(L"junk"), elsewhere.Path());
    Engine e(Rule(L"UserTemp", L"File|" + dir.File(L"junk") + L"|(Filter=?.tmp;se?ret.tmp)"));
    e.Scan();
    EXPECT_EQ(fs->HandleListingsOf(dir.File(L"junk")), 1u);
    EXPECT_EQ(fs->NameListingsOf(dir.File(L"junk")), 2u) << "precondition: both masks are asked of the system";
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"a.tmp"}));
    const auto entries = e.helper->GetItem(0)->Finders.at(0)->AllEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->Size, 3) << "the folder's own file, as its listing has it";
    e.Clean();
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"junk\\a.tmp")));
    EXPECT_EQ(testsupport::ReadBytes(elsewhere.File(L"a.tmp")).size(), 5000u);
    EXPECT_TRUE(testsupport::PathExists(elsewhere.File(L"secret.tmp")));
}

// The bytes a junk clean frees count a file's data once, when its last name goes: a listed name of
// a file whose data another name outside keeps frees nothing, and two listed names of one file free
// its size once; every listed name is still removed and counted as a cleaned file. Plainly or wiped
// (the wipe overwrites only the last name's data, and nothing of the file kept outside).
TEST(FileFinder, HardLinkedJunkFreesItsBytesOnceWhenItsLastNameGoes) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wiped" : "deleted");
        testsupport::TempDir dir, outside;
        ASSERT_TRUE(CreateDirectoryW(dir.File(L"junk").c_str(), nullptr));
        testsupport::awkward::HardLinked junk;
        ASSERT_TRUE(testsupport::awkward::PlantHardLinkedJunk(dir.File(L"junk"), outside.Path(), L".tmp", junk))
            << "precondition: the hard links are made and the system counts a file's names";
        const std::string keptBytes = testsupport::ReadBytes(junk.kept);

        Engine e(Rule(L"UserTemp", L"File|" + dir.File(L"junk") + L"|(Filter=*.tmp)"));
        e.helper->SetSecureDelete(secure);
        e.Scan();
        ASSERT_EQ(e.Found(), (std::vector<std::wstring>{L"plain.tmp", L"shared.tmp", L"twin1.tmp", L"twin2.tmp"}));
        e.Clean();
        EXPECT_TRUE(e.Found().empty());
        EXPECT_EQ(e.helper->JunkFilesCleaned, 4);
        EXPECT_EQ(e.helper->JunkBytesCleaned, junk.freed) << "the kept file's bytes, or the twins' twice";
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), 0);
        for (const std::wstring& name : junk.names) EXPECT_FALSE(testsupport::PathExists(name)) << testing::PrintToString(name);
        EXPECT_EQ(testsupport::ReadBytes(junk.kept), keptBytes);
        EXPECT_EQ(testsupport::NamesOf(junk.kept), 1u);
    }
}

// Folder removal after a clean: only folders that are now empty go; a folder exclusion written
// with a trailing backslash keeps its folder (and what lies above it); folders that stay keep their
// attributes.
TEST(FileFinder, FolderRemovalHonoursFolderExclusionsAndLeavesAttributes) {
    testsupport::TempDir dir;
    CreateDirectoryW(dir.File(L"kept").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"kept\\empty").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"junk").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"junk\\keep2").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"junk\\gone").c_str(), nullptr);
    dir.WriteFile(L"junk\\gone\\x.tmp", 3);
    CreateDirectoryW(dir.File(L"held").c_str(), nullptr);
    dir.WriteFile(L"held\\y.dat", 3);
    // (Wine keeps no read-only attribute on folders; hidden and system it keeps.)
    ASSERT_TRUE(SetFileAttributesW(dir.File(L"held").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    const DWORD heldAttrs = GetFileAttributesW(dir.File(L"held").c_str());
    ASSERT_EQ(heldAttrs, DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    classlib::TStringList excl;
    excl.Add(dir.File(L"kept") + L"\\");
    excl.Add(dir.File(L"junk\\keep2") + L"\\");
    excl.Add(L"*.dat");
    Engine e(Rule(L"UserTemp", L"File|" + dir.Path() + L"|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)"), nullptr, &excl);
    e.Scan();
    EXPECT_EQ(e.Found(), (std::vector<std::wstring>{L"x.tmp"}));
    e.Clean();
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"kept\\empty")));
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"junk\\keep2")));
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"junk\\gone")));
    EXPECT_EQ(GetFileAttributesW(dir.File(L"held").c_str()), heldAttrs);
    SetFileAttributesW(dir.File(L"held").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(CleaningHelpers, WildcardsDatesCommandLinesAndPaths) {
    EXPECT_TRUE(Utilits::WildcardMatch(L"c:\\temp\\a.tmp", L"*.tmp"));
    EXPECT_FALSE(Utilits::WildcardMatch(L"", L"?"));
    EXPECT_TRUE(Utilits::InDateRange(100.75, 100, 0));   // whole-day upper keeps the whole day
    EXPECT_FALSE(Utilits::InDateRange(101.1, 100, 0));
    EXPECT_TRUE(Utilits::InDateRange(100.25, 0, 0.2));    // time-of-day bound
    EXPECT_FALSE(Utilits::InDateRange(100.1, 0, 0.2));
    EXPECT_EQ(Utilits::CutCommandLine(L"\"C:\\Program Files\\App\\app.exe\" /run -x"), L"C:\\Program Files\\App\\app.exe");
    EXPECT_EQ(Utilits::CutCommandLine(L"C:\\a\\b.exe -min"), L"C:\\a\\b.exe");
    EXPECT_TRUE(Utilits::IsUncheckablePath(L"http://example.com/x"));
    EXPECT_TRUE(Utilits::IsUncheckablePath(L"\\\\server\\share\\x.exe"));
    EXPECT_EQ(Utilits::RootNameToKey(L"HKCU"), HKEY_CLASSES_ROOT);
    Utilits::SetFixedDriveProbe([](wchar_t d) { return d == L'C'; });
    EXPECT_FALSE(Utilits::IsUncheckablePath(L"C:\\tools\\x.exe"));
    EXPECT_TRUE(Utilits::IsUncheckablePath(L"D:\\tools\\x.exe"));
    EXPECT_EQ(Utilits::NormalizeExePath(L"Q:\\tools\\x.exe"), L"");
    {
        // The 32-bit program folder is the known folder's, not the one a 64-bit process's variables name.
        PWSTR raw = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &raw)));
        const std::wstring x86 = raw;
        CoTaskMemFree(raw);
        wchar_t pf[MAX_PATH] = {};
        GetEnvironmentVariableW(L"ProgramFiles", pf, MAX_PATH);
        ASSERT_FALSE(classlib::SameText(x86, pf)) << "the prefix has two program folders";
        EXPECT_TRUE(classlib::SameText(Utilits::NormalizeExePath(L"%ProgramFiles(x86)%\\Vendor\\tool.exe"),
                                       x86 + L"\\Vendor\\tool.exe"));
        EXPECT_TRUE(classlib::SameText(Utilits::NormalizeExePath(L"%ProgramFiles%\\Vendor\\tool.exe"),
                                       std::wstring(pf) + L"\\Vendor\\tool.exe"));
    }
    Utilits::SetFixedDriveProbe(nullptr);
    EXPECT_EQ(FormatByteSize(512), L"512 Bytes");
}


// Junk with awkward names and attributes is deleted and counted exactly: each file once, its bytes
// in full (past 4 GB too), a name ending in a dot or a blank as written, a path past 260 characters
// whole; the emptied deep folders go with them; plainly or wiped (the wipe without the large file).
// Where the platform cannot name a file ending in a dot or a blank as written, that file is left
// whole, counted as failed and stays listed, and nothing else is touched in its stead.
TEST(FileFinder, AwkwardNamesAndAttributesAreCleanedAndCountedExactly) {
    using namespace testsupport::awkward;
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wiped" : "plain");
        testsupport::TempDir dir;
        const std::wstring root = dir.File(L"junk");
        ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
        const std::vector<Planted> planted = PlantAwkwardJunk(root, !secure);
        ASSERT_FALSE(planted.empty()) << "the awkward files could not be made";
        for (const Planted& p : planted) ASSERT_TRUE(Exists(p.path)) << "precondition";
        ASSERT_FALSE(Exists(root + L"\\dot.tmp")) << "precondition: the trailing dot is kept";
        const bool literal = FinalPathKeepsName(root + L"\\dot.tmp.") && FinalPathKeepsName(root + L"\\blank.tmp ");
        int64_t bytes = 0, cleanedBytes = 0;
        int cleaned = 0;
        std::vector<std::wstring> names, kept;
        for (const Planted& p : planted) {
            const std::wstring name = classlib::ExtractFileName(p.path);
            bytes += p.size;
            names.push_back(name);
            if (!literal && EndsInDotOrBlank(name)) {
                kept.push_back(name);
                continue;
            }
            ++cleaned;
            cleanedBytes += p.size;
        }
        std::sort(names.begin(), names.end());
        std::sort(kept.begin(), kept.end());

        Engine e(Rule(L"UserTemp", L"File|" + root + L"|(Filter=*.*)(FindInSubFolder=1)(RemoveSubFolder=1)"));
        e.helper->SetSecureDelete(secure);
        e.Scan();
        EXPECT_EQ(e.Found(), names);
        EXPECT_EQ(e.helper->GetItem(0)->FoundSize, bytes);
        e.Clean();
        EXPECT_EQ(e.helper->JunkFilesCleaned, cleaned);
        EXPECT_EQ(e.helper->JunkBytesCleaned, cleanedBytes);
        EXPECT_EQ(e.helper->GetItem(0)->GetFailedCount(), static_cast<int64_t>(kept.size()));
        EXPECT_EQ(e.Found(), kept);
        for (const Planted& p : planted) {
            const bool stays = std::find(kept.begin(), kept.end(), classlib::ExtractFileName(p.path)) != kept.end();
            EXPECT_EQ(Exists(p.path), stays) << testing::PrintToString(p.path);
        }
        EXPECT_FALSE(Exists(DeepFolderHead(root))) << "the emptied deep folders stay";
        EXPECT_TRUE(Exists(root));
        RemoveVerbatimTree(root);
    }
}
