// What the built-in rules reach and what one file counts: browser history beside bookmarks, the
// further profiles of Chromium browsers, both program folders of 64-bit Windows, the default ticks
// of session categories, and a file that several masks, spellings or categories name.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "classlib/IniFiles.h"
#include "classlib/OsFacts.h"
#include "classlib/SysUtils.h"
#include "engines/TrashHelper.h"
#include "engines/Utilits.h"
#include "tests/engines/cleaning/CleaningFixtures.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSupport.h"

using cleaningtest::KnownFolder;
using cleaningtest::Lower;
using cleaningtest::Planter;

namespace {

// The built-in junk and trace rules loaded, with only the named categories ticked.
struct BuiltIn {
    // Declared ahead of the helper, which keeps working on this object through the pointer it is
    // given. Members are destroyed in reverse order, so the helper goes first and the rules
    // outlive it.
    classlib::TMemIniFile ini;
    std::unique_ptr<TTrashHelper> helper;
    // Does everything up to the scan: reads the rules from the resource, builds the helper, loads
    // the categories and sets the ticks. A name in ticked that matches no loaded category is
    // passed over without an error, so callers check Item() before relying on it.
    explicit BuiltIn(const std::set<std::wstring>& ticked, const wchar_t* resource = L"COMMONCFG") {
        cleaningtest::LoadBuiltInRules(ini, resource);
        helper = std::make_unique<TTrashHelper>(&ini, TFileFilter{}, nullptr, nullptr);
        // The tests read counts and entries directly after StartScan() and StartClean() return, so
        // the work has to be done by then and not on another thread.
        helper->Threaded = false;
        helper->CheckedOnlyScan = true;
        helper->LoadRules();
        // Each category is set explicitly, to false as well as to true, so the default ticks in
        // the rules have no influence on a scan limited to ticked categories. This has to follow
        // LoadRules(), as there are no items to tick before it.
        for (int i = 0; i < helper->GetCount(); ++i)
            helper->GetItem(i)->SetChecked(ticked.count(helper->GetItem(i)->TranName) > 0);
    }
    // Null means that loading produced no category of this name. The TeamViewer test uses that as
    // a result in its own right, for a program that is not present.
    TBaseItem* Item(const std::wstring& tran) const {
        for (int i = 0; i < helper->GetCount(); ++i)
            if (helper->GetItem(i)->TranName == tran) return helper->GetItem(i);
        return nullptr;
    }
    void Scan() { helper->StartScan(); }
    void Clean() { helper->StartClean(); }
    // Lower-cased full paths of the file entries of a category.
    std::vector<std::wstring> Files(const std::wstring& tran) const {
        // An unknown category gives the same empty list as one that found nothing, hence the
        // separate null checks in the tests. Duplicates are kept: a file listed twice appears
        // twice here and breaks the comparison with an expected list.
        std::vector<std::wstring> r;
        if (TBaseItem* item = Item(tran))
            for (const auto& f : item->Finders)
                for (TTrashItem* e : f->AllEntries())
                    if (e->Kind == 0) r.push_back(Lower(e->FullPath));
        std::sort(r.begin(), r.end());
        return r;
    }
};

// A database with the tables of a browser's places file as the browser lays them out.
using Places = testsupport::TestDb;

// The places tables, the built-in bookmark folders (no place: fk NULL), a separator (no place
// either), bookmarks of two pages (one of them tagged) and history of two pages nobody bookmarked.
void BuildPlaces(Places& db) {
    // The unique indexes on guid mean that each row added to the places or bookmarks table needs a
    // guid of its own. Otherwise the insert fails.
    db.Run(
        "CREATE TABLE moz_origins (id INTEGER PRIMARY KEY, prefix TEXT NOT NULL, host TEXT NOT NULL,"
        " frecency INTEGER NOT NULL, recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER,"
        " recalc_alt_frecency INTEGER NOT NULL DEFAULT 0, UNIQUE (prefix, host));"
        "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, rev_host LONGVARCHAR,"
        " visit_count INTEGER DEFAULT 0, hidden INTEGER DEFAULT 0 NOT NULL, typed INTEGER DEFAULT 0 NOT NULL,"
        " frecency INTEGER DEFAULT -1 NOT NULL, last_visit_date INTEGER, guid TEXT,"
        " foreign_count INTEGER DEFAULT 0 NOT NULL, url_hash INTEGER DEFAULT 0 NOT NULL, description TEXT,"
        " preview_image_url TEXT, site_name TEXT, origin_id INTEGER REFERENCES moz_origins(id),"
        " recalc_frecency INTEGER NOT NULL DEFAULT 0, alt_frecency INTEGER,"
        " recalc_alt_frecency INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER,"
        " visit_date INTEGER, visit_type INTEGER, session INTEGER, source INTEGER DEFAULT 0 NOT NULL,"
        " triggeringPlaceId INTEGER);"
        "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL, parent INTEGER,"
        " position INTEGER, title LONGVARCHAR, keyword_id INTEGER, folder_type TEXT, dateAdded INTEGER,"
        " lastModified INTEGER, guid TEXT, syncStatus INTEGER NOT NULL DEFAULT 0,"
        " syncChangeCounter INTEGER NOT NULL DEFAULT 1);"
        "CREATE INDEX moz_places_url_hashindex ON moz_places (url_hash);"
        "CREATE UNIQUE INDEX moz_places_guid_uniqueindex ON moz_places (guid);"
        "CREATE INDEX moz_bookmarks_itemindex ON moz_bookmarks (fk, type);"
        "CREATE UNIQUE INDEX moz_bookmarks_guid_uniqueindex ON moz_bookmarks (guid);"
        "CREATE INDEX moz_historyvisits_placedateindex ON moz_historyvisits (place_id, visit_date);");
    // Pages 1 and 2 are bookmarked, page 2 twice over: by entry 9 and by the tag entry 11, hence
    // its foreign_count of 2. Pages 3 and 4 have only visits, one and two. The NULL fk rows matter
    // because in SQL "id NOT IN (list)" is never true once the list holds a NULL; a rule comparing
    // against the raw fk column would then remove nothing.
    db.Run(
        "INSERT INTO moz_origins VALUES (1,'https://','example.org',100,0,NULL,0);"
        "INSERT INTO moz_places (id,url,title,rev_host,visit_count,guid,foreign_count,origin_id) VALUES"
        " (1,'https://example.org/kept-in-menu','Menu page','gro.elpmaxe.',3,'placeguid001',1,1),"
        " (2,'https://example.org/kept-in-toolbar','Toolbar page','gro.elpmaxe.',1,'placeguid002',2,1),"
        " (3,'https://example.org/visited-once','Visited','gro.elpmaxe.',1,'placeguid003',0,1),"
        " (4,'https://example.org/visited-twice','Visited too','gro.elpmaxe.',2,'placeguid004',0,1);"
        "INSERT INTO moz_historyvisits (place_id,visit_date,visit_type) VALUES"
        " (1,1700000000000000,1),(3,1700000100000000,1),(4,1700000200000000,1),(4,1700000300000000,2);"
        "INSERT INTO moz_bookmarks (id,type,fk,parent,position,title,guid) VALUES"
        " (1,2,NULL,0,0,'','root________'),"
        " (2,2,NULL,1,0,'menu','menu________'),"
        " (3,2,NULL,1,1,'toolbar','toolbar_____'),"
        " (4,2,NULL,1,2,'tags','tags________'),"
        " (5,2,NULL,1,3,'unfiled','unfiled_____'),"
        " (6,2,NULL,1,4,'mobile','mobile______'),"
        " (7,1,1,2,0,'Menu page','bookmark0007'),"
        " (8,3,NULL,2,1,NULL,'separator008'),"
        " (9,1,2,3,0,'Toolbar page','bookmark0009'),"
        " (10,2,NULL,4,0,'reading','tagfolder010'),"
        " (11,1,2,10,0,NULL,'tagentry0011');");
}

}  // namespace

// Runs the whole course for two browsers of the same family: plant a profile list and a places
// file, scan, clean, then open the database again and compare what is left. Both browsers get the
// same database, so the expected numbers are the same for each.
TEST(CleaningBuiltIn, BrowserHistoryGoesAndBookmarkedPagesStay) {
    const std::wstring tag = testsupport::UniqueName();
    const std::wstring roaming = KnownFolder(CSIDL_APPDATA);
    struct Case { const wchar_t* category; std::wstring browserFolder, profileList; };
    const Case cases[] = {
        {L"FireFoxOther", roaming + L"\\Mozilla\\Firefox", L"Profiles.ini"},
        {L"PaleMoonHistory", roaming + L"\\Moonchild Productions\\Pale Moon", L"profiles.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.category));
        // The test writes to the real application data folder of the account and then cleans
        // there. With a browser already present, its own history would be in reach and the counts
        // would no longer be those of the planted rows.
        ASSERT_FALSE(testsupport::PathExists(c.browserFolder)) << "the prefix already holds this browser";
        Planter p;
        // IsRelative=1 makes Path relative to the folder of this list, and it is written with a
        // forward slash. Together they have to lead to the same folder that is built with
        // backslashes for the profile below; if the two differ, the rules look in a folder without
        // a database.
        p.File(c.browserFolder + L"\\" + c.profileList, 0,
               "[General]\r\nStartWithLastProfile=1\r\n\r\n[Profile0]\r\nName=default\r\nIsRelative=1\r\nPath=Profiles/" +
                   classlib::WideToUtf8(tag) + ".default\r\nDefault=1\r\n");
        const std::wstring profile = c.browserFolder + L"\\Profiles\\" + tag + L".default";
        p.Folder(profile);
        const std::wstring places = profile + L"\\places.sqlite";
        // SQLite creates the database and its rollback journal, not the planter, so both are made
        // known to it by name before the database is opened.
        p.Adopt(places);
        p.Adopt(places + L"-journal");
        {
            // The inner block ends the life of this database object before the scan, so the rules
            // do not meet a file that the test itself still has in use.
            Places db(places);
            BuildPlaces(db);
        }

        BuiltIn rules({c.category});
        TBaseItem* item = rules.Item(c.category);
        ASSERT_NE(item, nullptr);
        rules.Scan();
        TCategoryBase* rows = item->FindFinder(TrashRules::kFinderDatabase);
        ASSERT_NE(rows, nullptr);
        // Entries are counted by page and not by visit: page 4 was visited twice and still makes
        // one entry, so pages 3 and 4 give 2.
        EXPECT_EQ(rows->GetEntryCount(), 2) << "the history of the two pages nobody bookmarked";
        rules.Clean();
        // The cleaned count follows the entries as well. Five rows leave the database, two pages
        // and their three visits, but 2 is reported.
        EXPECT_EQ(rules.helper->TraceEntriesCleaned, 2);

        // A new object reads the file as the clean left it. Being declared after the planter, it
        // is also destroyed before it.
        Places after(places);
        EXPECT_EQ(after.Column("SELECT id FROM moz_places"), (std::set<std::string>{"1", "2"}));
        EXPECT_EQ(after.Column("SELECT place_id FROM moz_historyvisits"), (std::set<std::string>{"1"}))
            << "the visits of the removed pages go with them";
        // Column() returns a set, in which equal values fall together, so the check above would
        // also pass with several visits of page 1. The count settles that exactly one row is left.
        EXPECT_EQ(after.Column("SELECT count(*) FROM moz_historyvisits"), (std::set<std::string>{"1"}));
        // All eleven rows stay, including the folders and the separator, which refer to no page.
        EXPECT_EQ(after.Column("SELECT count(*) FROM moz_bookmarks"), (std::set<std::string>{"11"}));
        EXPECT_EQ(after.Column("SELECT guid FROM moz_bookmarks WHERE fk IS NOT NULL"),
                  (std::set<std::string>{"bookmark0007", "bookmark0009", "tagentry0011"}));
    }
}

// Plants the same profile tree for four browsers that differ only in the folder below the local
// application data. The expected list comes from the planted files, so a cache file added to the
// map is checked in the scan and in the clean without further changes.
TEST(CleaningBuiltIn, ChromiumCacheRulesCoverEveryProfile) {
    const std::wstring local = KnownFolder(CSIDL_LOCAL_APPDATA);
    struct Case { const wchar_t* category; const wchar_t* vendor; };
    const Case cases[] = {{L"ChromeCache", L"Google\\Chrome"}, {L"MSEdgeCache", L"Microsoft\\Edge"},
                          {L"VivaldiCache", L"Vivaldi"}, {L"YandexCache", L"Yandex\\YandexBrowser"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.category));
        const std::wstring data = local + L"\\" + c.vendor + L"\\User Data";
        ASSERT_FALSE(testsupport::PathExists(data)) << "the prefix already holds this browser";
        // One planter for each browser, created inside the loop, so the files of one case are not
        // shared with the next.
        Planter p;
        // Cache files of the first profile and of further ones, and beside them what is no cache.
        const std::map<std::wstring, int64_t> cache = {
            {p.File(data + L"\\Default\\Cache\\Cache_Data\\f_000001", 10), 10},
            {p.File(data + L"\\Default\\Cache\\index", 11), 11},
            {p.File(data + L"\\Profile 1\\Cache\\Cache_Data\\f_000002", 20), 20},
            {p.File(data + L"\\Profile 1\\Media Cache\\f_000003", 21), 21},
            {p.File(data + L"\\Profile 12\\Code Cache\\js\\index-dir\\the-real-index", 30), 30},
            {p.File(data + L"\\Profile 12\\GPUCache\\data_0", 40), 40},
        };
        // Near misses for the folder expressions: "Cache Keeper" begins like a cache folder and
        // "CacheStorage" contains the word, so an expression without a firm end would take them.
        // The rest are data files in the profile folders and in the folder above them.
        const std::vector<std::wstring> kept = {
            p.File(data + L"\\Profile 1\\Bookmarks", 5),
            p.File(data + L"\\Profile 1\\Service Worker\\CacheStorage\\entry", 6),
            p.File(data + L"\\Profile 1\\Cache Keeper\\notes", 7),
            p.File(data + L"\\Profile 12\\History", 8),
            p.File(data + L"\\Local State", 9),
        };

        BuiltIn rules({c.category});
        // Stops here if the category is missing, since FoundSize is read through this pointer
        // further down.
        ASSERT_NE(rules.Item(c.category), nullptr);
        rules.Scan();
        std::vector<std::wstring> expected;
        // Summed from the map: 10 + 11 + 20 + 21 + 30 + 40 = 132 bytes. The sizes all differ, so a
        // file that is missed or counted twice shows in the total.
        int64_t bytes = 0;
        for (const auto& [path, size] : cache) {
            expected.push_back(Lower(path));
            bytes += size;
        }
        // The map is ordered by the paths as written, while Files() sorts them in lower case. The
        // two orders can differ, so the expected list is sorted again after lowering.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rules.Files(c.category), expected);
        EXPECT_EQ(rules.Item(c.category)->FoundSize, bytes);

        rules.Clean();
        // Six files and 132 bytes. The helper is new in each pass of the loop, so its counters
        // hold this browser's clean alone.
        EXPECT_EQ(rules.helper->JunkFilesCleaned, static_cast<int>(cache.size()));
        EXPECT_EQ(rules.helper->JunkBytesCleaned, bytes);
        for (const auto& [path, size] : cache) EXPECT_FALSE(testsupport::PathExists(path)) << classlib::WideToUtf8(path);
        for (const auto& path : kept) EXPECT_TRUE(testsupport::PathExists(path)) << classlib::WideToUtf8(path);
    }
}

// First only the 32-bit program folder holds the program, and the rules are loaded once as on
// 64-bit and once as on 32-bit Windows. Then a second log is planted in the 64-bit folder and both
// have to be listed.
TEST(CleaningBuiltIn, ProgramFilesRulesReachBothProgramFoldersOf64BitWindows) {
    const std::wstring programs = Utilits::ExpandMacros(L"%ProgramFiles%");
    const std::wstring programs32 = KnownFolder(CSIDL_PROGRAM_FILESX86);
    ASSERT_FALSE(programs32.empty());
    // With a single program folder the two paths would be equal and the test could not tell which
    // of them a rule had reached.
    ASSERT_FALSE(classlib::SameText(programs, programs32)) << "this prefix has one program folder only";
    const std::wstring folder32 = programs32 + L"\\TeamViewer";
    ASSERT_FALSE(testsupport::PathExists(folder32));
    ASSERT_FALSE(testsupport::PathExists(programs + L"\\TeamViewer"));

    // A 32-bit program's leftovers: only in the 32-bit program folder.
    Planter p;
    const std::wstring log = p.File(folder32 + L"\\TeamViewer15_Logfile.log", 1500);
    // The program itself lies beside its log and must not be listed; the exact comparison of the
    // list below would show it.
    p.File(folder32 + L"\\TeamViewer.exe", 100);
    for (bool win64 : {true, false}) {
        SCOPED_TRACE(win64 ? "64-bit Windows" : "32-bit Windows");
        // Has to stand before the rules are built, because their constructor loads them and the
        // facts decide the outcome there: with win64 false the category is already missing before
        // any scan.
        classlib::ScopedOsFacts facts(10, 0, false, win64);
        BuiltIn rules({L"TeamViewer"});
        TBaseItem* item = rules.Item(L"TeamViewer");
        if (!win64) {
            // One program folder: the rule names it, and nothing there says the program is present.
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr) << "the program's folder under the 32-bit program folder makes it present";
        rules.Scan();
        EXPECT_EQ(rules.Files(L"TeamViewer"), (std::vector<std::wstring>{Lower(log)}));
    }

    // The 64-bit folder is searched as well, and a file under either one is listed once.
    Planter p64;
    // Planted only after the loop, so in the loop the category owed its presence to the 32-bit
    // folder alone.
    const std::wstring log64 = p64.File(programs + L"\\TeamViewer\\Connections_incoming.log", 700);
    // The facts set in the loop ended with each pass, so 64-bit Windows is set again for this last
    // scan.
    classlib::ScopedOsFacts facts(10, 0, false, true);
    BuiltIn rules({L"TeamViewer"});
    ASSERT_NE(rules.Item(L"TeamViewer"), nullptr);
    rules.Scan();
    std::vector<std::wstring> both = {Lower(log), Lower(log64)};
    // Sorted and not written in a fixed order, as the names of the program folders on the machine
    // decide which path comes first.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(rules.Files(L"TeamViewer"), both);
}

TEST(CleaningBuiltIn, SessionCategoriesAreUntickedByDefault) {
    // Categories that hold the tabs a browser restores: a clean with the default ticks keeps them.
    const std::set<std::wstring> sessions = {L"FireFoxOther", L"MSEdgeSession", L"ChromeSession", L"OperaSessions",
                                             L"PaleMoonSession", L"YandexSession", L"VivaldiSession"};
    classlib::TMemIniFile ini;
    cleaningtest::LoadBuiltInRules(ini, L"COMMONCFG");
    std::set<std::wstring> seen;
    // The sections are numbered without gaps and the loop ends at the first missing number. A
    // session category behind a gap would not be visited, which the comparison of the two sets at
    // the end brings to light.
    for (int i = 0; ini.SectionExists(L"InternetTrace" + std::to_wstring(i)); ++i) {
        const std::wstring section = L"InternetTrace" + std::to_wstring(i);
        const std::wstring tran = ini.ReadString(section, L"TranName", L"");
        if (!sessions.count(tran)) continue;
        seen.insert(tran);
        // The default passed is true, so a category without the Recommended key fails as well: the
        // rules have to say in so many words that it is not ticked.
        EXPECT_FALSE(ini.ReadBool(section, L"Recommended", true)) << classlib::WideToUtf8(tran);
    }
    // Without this, a category that was renamed or dropped from the rules would pass unnoticed,
    // because the loop would have nothing to check for it.
    EXPECT_EQ(seen, sessions);
}

TEST(FileFinder, AFileNamedSeveralTimesIsListedAndCountedOnce) {
    testsupport::TempDir dir;
    dir.WriteFile(L"dht.dat.old", 1200);
    dir.WriteFile(L"settings.dat.old", 34);
    // Matches no *.old mask. It is listed only by the last of the lines below, through *.*, and
    // the clean at the end, which uses the first line, has to leave it in place.
    dir.WriteFile(L"resume.dat", 5);
    wchar_t shortBuf[MAX_PATH] = {};
    // Gives the 8.3 spelling of the folder, or 0 on failure. Where the volume keeps no short names
    // the long path comes back; the third line then names one spelling twice and the expected
    // result is the same.
    const DWORD n = GetShortPathNameW(dir.Path().c_str(), shortBuf, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::wstring shortDir = shortBuf;
    // Masks that both name one file, one folder in two spellings, two lines on one folder.
    const std::wstring lines[] = {
        L"File|" + dir.Path() + L"|(Filter=*.old;dht.dat.old)",
        L"File|" + dir.Path() + L";" + dir.Path() + L"\\|(Filter=*.old)",
        L"File|" + shortDir + L";" + dir.Path() + L"|(Filter=*.old)",
        L"File|" + dir.Path() + L"|(Filter=*.old)\nItem1=File|" + dir.Path() + L"|(Filter=dht.dat.old;*.*)",
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(classlib::WideToUtf8(line));
        classlib::TMemIniFile ini;
        // The text is put in after "Item0=". The last line brings its own "Item1=" after a line
        // break, so it becomes two items of the same category.
        ini.SetText(L"[Root0]\nName=R\n[R0]\nTranName=Old\nItem0=" + line + L"\n");
        TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
        helper.Threaded = false;
        helper.LoadRules();
        ASSERT_EQ(helper.GetCount(), 1);
        helper.StartScan();
        // A multiset, since a plain set would swallow the very duplicates the test is looking for.
        std::multiset<std::wstring> names;
        for (const auto& f : helper.GetItem(0)->Finders)
            for (TTrashItem* e : f->AllEntries()) names.insert(Lower(e->FileName));
        EXPECT_EQ(names.count(L"dht.dat.old"), 1u);
        EXPECT_EQ(names.count(L"settings.dat.old"), 1u);
    }
    // Cleaned, the file counts once.
    classlib::TMemIniFile ini;
    // The first line is used because both of its masks match dht.dat.old, the file that could be
    // counted twice.
    ini.SetText(L"[Root0]\nName=R\n[R0]\nTranName=Old\nItem0=" + lines[0] + L"\n");
    TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
    helper.Threaded = false;
    helper.LoadRules();
    helper.StartScan();
    helper.StartClean();
    // Two files with 1200 + 34 = 1234 bytes. Were dht.dat.old counted once for each mask, it would
    // be 3 files and 2434 bytes.
    EXPECT_EQ(helper.JunkFilesCleaned, 2);
    EXPECT_EQ(helper.JunkBytesCleaned, 1234);
    EXPECT_TRUE(testsupport::PathExists(dir.File(L"resume.dat")));
}

TEST(FileFinder, OneFileUnderFolderSpellingsOfOtherCaseIsListedOnce) {
    testsupport::TempDir dir;
    dir.WriteFile(L"Plain.OLD", 10);
    dir.WriteFile(L"\u00C4rger.old", 20);   // a name outside ASCII
    // The folder named as given and upper-cased: the same folder to the file system.
    std::wstring upper = dir.Path();
    // Changes only a to z, where the capital lies 32 below the small letter. Other characters of
    // the path stay as they are.
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    // The rest makes sense only on a file system that ignores case. Otherwise the upper-cased path
    // would name another folder or none at all.
    ASSERT_TRUE(testsupport::PathExists(upper + L"\\PLAIN.OLD"));
    classlib::TMemIniFile ini;
    // Both items reach both files, once by *.old under the path as given and once by *.* under the
    // upper-cased one.
    ini.SetText(L"[Root0]\nName=R\n[R0]\nTranName=Old\nItem0=File|" + dir.Path() + L"|(Filter=*.old)\nItem1=File|" +
                upper + L"|(Filter=*.*)\n");
    TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
    helper.Threaded = false;
    helper.LoadRules();
    helper.StartScan();
    std::multiset<std::wstring> names;
    for (const auto& f : helper.GetItem(0)->Finders)
        for (TTrashItem* e : f->AllEntries()) names.insert(Lower(e->FileName));
    EXPECT_EQ(names.count(L"plain.old"), 1u);
    EXPECT_EQ(names.count(L"\u00E4rger.old"), 1u);
    // The total rules out a further entry under a spelling that the two counts above do not ask
    // for.
    EXPECT_EQ(names.size(), 2u);
}

// A folder that a listing reaches again (a path inside another path's tree, in either order, the
// same tree in other case, a mask's files met again by the subfolder pass) lists each file once,
// and so does a second scan of a finder that kept the first one's entries.
TEST(FileFinder, EachFileOnceWhicheverListingsReachItsFolder) {
    testsupport::TempDir dir;
    // The parent comes first, because CreateDirectoryW creates only the last folder of a path and
    // fails if the one above it is missing.
    CreateDirectoryW(dir.File(L"sub").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"sub\\deep").c_str(), nullptr);
    // Three files of 10 bytes and two empty ones, so the total is 30 whether or not the empty ones
    // are listed. The number of names and the number of bytes are thus checked independently.
    dir.WriteFile(L"a.old", 10);
    dir.WriteFile(L"Empty.old", 0);
    dir.WriteFile(L"sub\\b.old", 10);
    dir.WriteFile(L"sub\\Zero.txt", 0);
    dir.WriteFile(L"sub\\deep\\c.old", 10);
    std::wstring upper = dir.Path();
    for (wchar_t& c : upper)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
    ASSERT_TRUE(testsupport::PathExists(upper + L"\\SUB\\B.OLD"));
    // With this filter the last case also lists Zero.txt, which matches neither *.old nor e*.
    // Empty.old is reached there in three ways: by both masks and by being empty.
    TFileFilter emptyFiles;
    emptyFiles.EmptyFiles = true;
    const std::vector<std::wstring> olds = {L"a.old", L"b.old", L"c.old", L"empty.old"};
    struct Case {
        std::wstring lines;
        TFileFilter filter;
        std::vector<std::wstring> expected;
    };
    // In the first two cases b.old and c.old lie in the trees of both paths, named outer first and
    // then inner first. In the third, c.old is listed through its own folder and met again from
    // the upper-cased root, in a separate item.
    const Case cases[] = {
        {L"File|" + dir.Path() + L";" + dir.File(L"sub") + L"|(Filter=*.old)(FindInSubFolder=1)", {}, olds},
        {L"File|" + dir.File(L"sub") + L";" + dir.Path() + L"|(Filter=*.old)(FindInSubFolder=1)", {}, olds},
        {L"File|" + dir.File(L"sub\\deep") + L"|(Filter=*.*)\nItem1=File|" + upper + L"|(Filter=*.old)(FindInSubFolder=1)",
         {}, olds},
        {L"File|" + dir.Path() + L"|(Filter=*.old;e*)(FindInSubFolder=1)", emptyFiles,
         {L"a.old", L"b.old", L"c.old", L"empty.old", L"zero.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(classlib::WideToUtf8(c.lines));
        classlib::TMemIniFile ini;
        ini.SetText(L"[Root0]\nName=R\n[R0]\nTranName=Old\nItem0=" + c.lines + L"\n");
        TTrashHelper helper(&ini, c.filter, nullptr, nullptr);
        helper.Threaded = false;
        helper.LoadRules();
        ASSERT_EQ(helper.GetCount(), 1);
        // The case with two File lines also has to give a single finder, as everything below looks
        // at Finders[0] alone.
        ASSERT_EQ(helper.GetItem(0)->GetFinderCount(), 1);
        helper.StartScan();
        TCategoryBase& finder = *helper.GetItem(0)->Finders[0];
        auto names = [&finder] {
            std::vector<std::wstring> r;
            for (TTrashItem* e : finder.AllEntries()) r.push_back(Lower(e->FileName));
            std::sort(r.begin(), r.end());
            return r;
        };
        EXPECT_EQ(names(), c.expected);
        // 10 + 10 + 10 + 0. If b.old and c.old were listed a second time in the first case, it
        // would be 50.
        EXPECT_EQ(helper.GetItem(0)->FoundSize, 30);
        // Scanned again with the entries of the first scan kept: nothing is added twice.
        finder.FindEntries();
        EXPECT_EQ(names(), c.expected);
        EXPECT_EQ(helper.GetItem(0)->FoundSize, 30);
        // An entry taken out afterwards leaves the others' bytes.
        const std::vector<TTrashItem*> entries = finder.AllEntries();
        // Picks one of the three files with bytes. Taking out an empty one would leave the total
        // at 30 and prove nothing.
        auto ten = std::find_if(entries.begin(), entries.end(), [](const TTrashItem* e) { return e->Size == 10; });
        ASSERT_NE(ten, entries.end());
        // Removed through the category and not the finder, so that both totals have to follow: 30
        // - 10 = 20 in the category and in its finder.
        helper.GetItem(0)->RemoveEntry(*ten);
        EXPECT_EQ(helper.GetItem(0)->FoundSize, 20);
        EXPECT_EQ(finder.GetFoundSize(), 20);
    }
}

// Within a category a file is listed once, but two categories may each list it. What they share is
// settled only in the clean, where the second one finds the file gone.
TEST(FileFinder, AFileTwoCategoriesListCountsOnlyForTheCleanThatRemovedIt) {
    testsupport::TempDir dir;
    dir.WriteFile(L"shared.lnk", 321);
    classlib::TMemIniFile ini;
    ini.SetText(L"[Root0]\nName=R\n[R0]\nTranName=Office\nItem0=File|" + dir.Path() +
                L"|(Filter=*.lnk)\n[R1]\nTranName=MSOffice2010\nItem0=File|" + dir.Path() + L"|(Filter=*.lnk)\n");
    TTrashHelper helper(&ini, TFileFilter{}, nullptr, nullptr);
    helper.Threaded = false;
    helper.LoadRules();
    helper.StartScan();
    // Both categories show the file after the scan; neither takes it away from the other.
    ASSERT_EQ(helper.GetItem(0)->FoundCount, 1);
    ASSERT_EQ(helper.GetItem(1)->FoundCount, 1);
    helper.StartClean();
    EXPECT_FALSE(testsupport::PathExists(dir.File(L"shared.lnk")));
    // One file and 321 bytes, not two and 642, although both categories held an entry for it.
    EXPECT_EQ(helper.JunkFilesCleaned, 1);
    EXPECT_EQ(helper.JunkBytesCleaned, 321);
    // A file that is already gone is not put off for a later removal either, and the entry of the
    // second category is cleared all the same.
    EXPECT_EQ(helper.DelayedFiles, 0);
    EXPECT_EQ(helper.GetItem(1)->FoundCount, 0);
}

TEST(CleaningRules, ProgramFilesMacroCoversBothFoldersAndBothAreProtected) {
    const std::wstring programs32 = KnownFolder(CSIDL_PROGRAM_FILESX86);
    // This variable names the 64-bit program folder whatever the bitness of the running process,
    // so it serves as the fixed point for both passes.
    const std::wstring programs64 = Utilits::ExpandMacros(L"%ProgramW6432%");
    for (bool win64 : {true, false}) {
        SCOPED_TRACE(win64 ? "64-bit Windows" : "32-bit Windows");
        classlib::ScopedOsFacts facts(10, 0, false, win64);
        classlib::TStringList paths;
        // The same path twice, with the macro in different case. On 64-bit Windows that could give
        // four paths; the count of 2 below shows that equal ones are kept once, and on 32-bit
        // Windows 1 remains.
        TrashRules::AddPathList(L"%ProgramFiles%\\Vendor;%programfiles%\\Vendor", paths, nullptr, false);
        EXPECT_GE(paths.IndexOf(programs64 + L"\\Vendor"), 0);
        EXPECT_EQ(paths.IndexOf(programs32 + L"\\Vendor") >= 0, win64);
        EXPECT_EQ(paths.Count(), win64 ? 2 : 1);
        // A whole program folder is never walked by an all-files rule.
        classlib::TStringList refused;
        // The last argument is true here, for an all-files rule, and false above. The folder is
        // refused with and without the trailing backslash.
        TrashRules::AddPathList(L"%ProgramFiles%;%ProgramFiles%\\", refused, nullptr, true);
        EXPECT_EQ(refused.Count(), 0);
    }
    EXPECT_TRUE(TrashRules::IsProtectedRoot(programs32 + L"\\"));
}

TEST(CleaningRules, BuiltInFolderExpressionsMatchTheFoldersTheyAreFor) {
    classlib::TMemIniFile ini;
    cleaningtest::LoadBuiltInRules(ini, L"COMMONCFG");
    // The folder expressions of a category's File lines, by its name.
    auto expressions = [&ini](const std::wstring& tran) {
        // Goes through all sections without stopping at the first hit, so several sections with
        // the same TranName add to one list. Sections whose item lines give no rule and targets
        // without an expression are passed over.
        std::vector<std::wstring> out;
        classlib::TStringList sections;
        ini.ReadSections(sections);
        for (const auto& s : sections) {
            if (ini.ReadString(s, L"TranName", L"") != tran) continue;
            auto rule = TrashRules::ParseItemLines(TrashRules::ReadItemLines(ini, s), L"");
            if (!rule) continue;
            for (const auto& f : rule->Finders)
                for (const auto& t : f.FileTargets)
                    if (!t.PathMatch.empty()) out.push_back(t.PathMatch);
        }
        return out;
    };
    // The folders are only compared as text. None of them needs to exist, so made-up profile and
    // account names will do.
    struct Case { const wchar_t* category; const wchar_t* folder; bool matches; };
    const Case cases[] = {
        {L"ChromeCache", L"C:\\u\\Google\\Chrome\\User Data\\Default\\Cache", true},
        {L"ChromeCache", L"C:\\u\\Google\\Chrome\\User Data\\Profile 3\\Code Cache\\wasm", true},
        {L"ChromeCache", L"C:\\u\\Google\\Chrome\\User Data\\Profile 3\\Service Worker\\CacheStorage", false},
        {L"ChromeCache", L"C:\\u\\Google\\Chrome\\User Data\\Profile 3", false},
        {L"VivaldiCache", L"C:\\u\\Vivaldi\\User Data\\Profile 1\\GPUCache", true},
        // A messenger's synchronised conversations and received media are never its junk.
        {L"Skype", L"C:\\u\\Skype\\live#3aalex\\chatsync\\ab", false},
        {L"Skype", L"C:\\u\\Skype\\live#3aalex\\media_messaging\\emo_cache", false},
        {L"Skype", L"C:\\u\\Microsoft\\Skype for Desktop\\media_messaging\\media_cache_v3", false},
        {L"Skype", L"C:\\u\\Microsoft\\Skype for Desktop\\Cache\\Cache_Data", true},
        {L"Skype", L"C:\\u\\Microsoft\\Skype for Desktop\\GPUCache", true},
        {L"Skype", L"C:\\u\\Microsoft\\Skype for Desktop\\Local Storage", false},
        // The player's caches, not the folder of its library databases.
        {L"WindowsMediaPlayer", L"C:\\u\\Microsoft\\Media Player\\Art Cache\\LocalMLS", true},
        {L"WindowsMediaPlayer", L"C:\\u\\Microsoft\\Media Player\\Transcoded Files Cache", true},
        {L"WindowsMediaPlayer", L"C:\\u\\Microsoft\\Media Player", false},
        {L"WindowsMediaPlayer", L"C:\\u\\Microsoft\\Media Player\\Sync Playlists", false},
        {L"MetroCache", L"C:\\u\\Packages\\App_8wek\\AC\\INetCache\\X1", true},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\ab.default-release\\cache2\\entries", true},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work\\cache2", true},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work\\cache2\\doomed", true},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work\\startupCache", true},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work\\thumbnails", true},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work", false},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work\\storage\\default", false},
        {L"FireFoxCache", L"C:\\u\\Mozilla\\Firefox\\Profiles\\cd.work\\cache2x", false},
        {L"PaleMoonCache", L"C:\\u\\Moonchild Productions\\Pale Moon\\Profiles\\ef.default\\cache2\\entries", true},
        {L"PaleMoonCache", L"C:\\u\\Moonchild Productions\\Pale Moon\\Profiles\\ef.default", false},
        {L"Battle.net", L"C:\\u\\Battle.net\\BrowserCaches\\common", true},
        {L"Battle.net", L"C:\\u\\Battle.net\\Account", false},
        {L"GIMP", L"C:\\u\\GIMP\\2.10\\tmp", true},
        {L"GIMP", L"C:\\u\\GIMP\\2.10\\brushes", false},
    };
    for (const Case& c : cases) {
        const auto list = expressions(c.category);
        // An empty list matches nothing, so a misspelt or missing category would satisfy each case
        // that expects no match. This check prevents that.
        EXPECT_FALSE(list.empty()) << classlib::WideToUtf8(c.category);
        bool any = false;
        // One matching expression is enough for a folder to be taken, so a case marked false holds
        // only if every expression of the category rejects it.
        for (const auto& e : list) any = any || Utilits::RegExMatch(e, c.folder);
        EXPECT_EQ(any, c.matches) << classlib::WideToUtf8(c.folder);
    }
}
