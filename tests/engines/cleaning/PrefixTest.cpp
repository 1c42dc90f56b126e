// The built-in rules against the real places of this prefix: junk planted where Windows and the
// browsers keep it is found with its sizes and cleaned, and nothing else on drive C: changes.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <wininet.h>

#include <algorithm>
#include <map>
#include <set>

#include "classlib/IniFiles.h"
#include "classlib/SysUtils.h"
#include "engines/OptUtility.h"
#include "engines/TrashHelper.h"
#include "engines/Utilits.h"
#include "public/EnvironmentStrings.h"
#include "tests/engines/cleaning/CleaningFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using cleaningtest::KnownFolder;
using cleaningtest::Lower;
using cleaningtest::Planter;

// Every file and folder below a folder (lower-cased full paths); folder links are listed, not entered.
void ListTree(const std::wstring& folder, std::set<std::wstring>& out) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        out.insert(Lower(path));
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            ListTree(path, out);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

}  // namespace

TEST(CleaningPrefix, BuiltInRulesFindAndCleanPlantedJunkAndNothingElse) {
    const std::wstring drive = L"C:";
    // The URL cache lays out its folders and index files the first time anything asks for it; the
    // IE cache finder asks during the scan. Let that happen before the first listing.
    DWORD need = 0;
    if (HANDLE h = FindFirstUrlCacheEntryW(nullptr, nullptr, &need)) FindCloseUrlCache(h);
    if (HANDLE h = FindFirstUrlCacheEntryW(L"cookie:", nullptr, &need)) FindCloseUrlCache(h);
    std::set<std::wstring> before;
    ListTree(drive, before);
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    ASSERT_TRUE(before.count(Lower(std::wstring(sys) + L"\\kernel32.dll")));  // the listing reaches the system

    const std::wstring tag = testsupport::UniqueName();
    wchar_t buf[MAX_PATH];
    // The user's temporary folder the clean knows: the default one below the profile folder (what
    // this process's TEMP names is its starter's to set).
    const std::wstring userTemp = EnvironmentStrings::Value(L"TEMP");
    ASSERT_FALSE(userTemp.empty());
    GetWindowsDirectoryW(buf, MAX_PATH);
    const std::wstring winTemp = std::wstring(buf) + L"\\Temp";
    const std::wstring local = KnownFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring roaming = KnownFolder(CSIDL_APPDATA);
    const std::wstring recent = KnownFolder(CSIDL_RECENT);
    const std::wstring chromeCache = local + L"\\Google\\Chrome\\User Data\\Default\\Cache";
    const std::wstring foxProfile = L"Profiles\\" + tag + L".default";

    Planter p;
    // Each planted file with the category that must list it and its size.
    struct Junk { std::wstring path, category; int64_t size; };
    std::vector<Junk> junk = {
        {p.File(userTemp + L"\\" + tag + L".tmp", 1234), L"UserTemp", 1234},
        {p.File(userTemp + L"\\" + tag + L"\\deeper\\data.bin", 70000), L"UserTemp", 70000},
        {p.File(winTemp + L"\\" + tag + L".log", 555), L"SysTemp", 555},
        {p.File(chromeCache + L"\\Cache_Data\\f_" + tag, 4096), L"ChromeCache", 4096},
        {p.File(chromeCache + L"\\index_" + tag, 24), L"ChromeCache", 24},
        {p.File(local + L"\\Mozilla\\Firefox\\" + foxProfile + L"\\cache2\\entries\\" + tag, 3333), L"FireFoxCache", 3333},
        {p.File(recent + L"\\" + tag + L".lnk", 321), L"Recentdocuments", 321},
    };
    // What makes the browsers' categories present: Chrome's data folder, Firefox's profile list.
    p.File(roaming + L"\\Mozilla\\Firefox\\Profiles.ini", 0,
           "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/" +
               classlib::WideToUtf8(tag) + ".default\r\nDefault=1\r\n");
    // Folders the clean removes with their contents (the rules ask for subfolders to go).
    const std::set<std::wstring> removedFolders = {Lower(userTemp + L"\\" + tag), Lower(userTemp + L"\\" + tag + L"\\deeper"),
                                                   Lower(chromeCache + L"\\Cache_Data")};

    classlib::TMemIniFile rules;
    rules.SetText(OptUtility::LoadRulesResource(L"COMMONCFG"));
    TTrashHelper helper(&rules, TFileFilter{}, nullptr, nullptr);
    helper.Threaded = false;
    helper.LoadRules();
    helper.StartScan();

    // The clean covers the categories of the planted junk, and of them only the files: the other
    // categories and kinds (registry lists, the recycle bin, the system's browser stores) reach
    // beyond drive C: and are left alone here.
    const std::set<std::wstring> cleaned = {L"UserTemp", L"SysTemp", L"ChromeCache", L"FireFoxCache", L"Recentdocuments"};
    std::map<std::wstring, std::pair<std::wstring, int64_t>> found;  // lower-cased path: category, size
    std::vector<std::wstring> unplanted;
    for (int i = 0; i < helper.GetCount(); ++i) {
        TBaseItem* item = helper.GetItem(i);
        item->SetChecked(cleaned.count(item->TranName) > 0);
        for (const auto& f : item->Finders) {
            const bool files = f->Kind == TrashRules::kFinderFile || f->Kind == TrashRules::kFinderLnk;
            for (TTrashItem* e : f->AllEntries()) {
                if (!files) {
                    e->Checked = false;
                    continue;
                }
                found[Lower(e->FullPath)] = {item->TranName, e->Size};
                if (!p.Planted().count(Lower(e->FullPath)) && item->Checked) unplanted.push_back(e->FullPath);
            }
        }
    }
    for (const auto& j : junk) {
        auto it = found.find(Lower(j.path));
        ASSERT_NE(it, found.end()) << classlib::WideToUtf8(j.path);
        EXPECT_EQ(it->second.first, j.category) << classlib::WideToUtf8(j.path);
        EXPECT_EQ(it->second.second, j.size) << classlib::WideToUtf8(j.path);
    }
    // A fresh prefix holds nothing else that the ticked categories would clean; anything listed
    // here would be removed by the clean and is named in the failure.
    for (const auto& u : unplanted) ADD_FAILURE() << "not planted but ticked for cleaning: " << classlib::WideToUtf8(u);
    if (!unplanted.empty()) return;  // the clean would remove what this test did not plant

    helper.StartClean();
    EXPECT_EQ(helper.DelayedFiles, 0);
    int64_t bytes = 0;
    for (const auto& j : junk) {
        EXPECT_EQ(GetFileAttributesW(j.path.c_str()), INVALID_FILE_ATTRIBUTES) << classlib::WideToUtf8(j.path);
        if (j.category != L"Recentdocuments") bytes += j.size;  // recent documents are traces, not junk
    }
    EXPECT_EQ(helper.JunkBytesCleaned, bytes);
    for (const auto& f : removedFolders)
        EXPECT_EQ(GetFileAttributesW(f.c_str()), INVALID_FILE_ATTRIBUTES) << classlib::WideToUtf8(f);

    std::set<std::wstring> after;
    ListTree(drive, after);
    std::vector<std::wstring> gone, added;
    for (const auto& s : before)
        if (!after.count(s)) gone.push_back(s);
    for (const auto& s : after)
        if (!before.count(s) && !p.Planted().count(s)) added.push_back(s);
    for (const auto& s : gone) ADD_FAILURE() << "removed although not planted: " << classlib::WideToUtf8(s);
    for (const auto& s : added) ADD_FAILURE() << "appeared during the run: " << classlib::WideToUtf8(s);
}
