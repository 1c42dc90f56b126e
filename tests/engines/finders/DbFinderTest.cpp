#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "engines/DbFinder.h"
#include "tests/support/TestDb.h"
#include "tests/support/TestSupport.h"

using namespace DbFinder;

namespace {

using Db = testsupport::TestDb;

TSQLLiteInfo Target(const std::wstring& file, const std::wstring& table, const std::wstring& cond = L"") {
    TSQLLiteInfo t;
    t.DatabaseFile = file;
    t.Table = table;
    t.Condition = cond;
    return t;
}

std::set<std::wstring> Texts(const TSQLFinder& f) {
    std::set<std::wstring> out;
    for (const auto& e : f.Entries) out.insert(e->Text);
    return out;
}

// The names the file at path has (hard links); 0 when they cannot be read.
DWORD LinkCount(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return read ? info.nNumberOfLinks : 0;
}

void Tick(TSQLFinder& f, const std::wstring& text, bool on) {
    for (auto& e : f.Entries)
        if (e->Text == text) e->Checked = on;
}

}  // namespace

TEST(DbFinder, PlacesConditionKeepsBookmarksAndUntickedRowsSurvive) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"places.sqlite");
    Db db(file);
    ASSERT_EQ(db.Exec("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR,"
                      " rev_host LONGVARCHAR, visit_count INTEGER DEFAULT 0);"
                      "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER DEFAULT NULL);"
                      "INSERT INTO moz_places(id,url) VALUES (1,'https://a.example/'),(2,'https://b.example/'),"
                      "(3,'https://c.example/'),(4,'https://d.example/');"
                      "INSERT INTO moz_bookmarks(type,fk) VALUES (1,2);"),
              SQLITE_OK);
    TSQLFinder f;
    f.Targets.push_back(Target(file, L"moz_places", L"where id not in (select fk from moz_bookmarks)"));
    f.FindEntries();
    EXPECT_EQ(Texts(f), (std::set<std::wstring>{L"moz_places:https://a.example/", L"moz_places:https://c.example/",
                                               L"moz_places:https://d.example/"}));
    Tick(f, L"moz_places:https://d.example/", false);
    f.CleanEntries();
    EXPECT_EQ(f.CleanedEntries, 2);
    EXPECT_EQ(f.Failed, 0);
    EXPECT_EQ(db.Column("SELECT url FROM moz_places"),
              (std::set<std::string>{"https://b.example/", "https://d.example/"}));
    // After the clean another connection can write at once.
    EXPECT_EQ(db.Exec("BEGIN IMMEDIATE; INSERT INTO moz_places(url) VALUES ('x'); COMMIT;"), SQLITE_OK);
}

TEST(DbFinder, CookieHostColumnByNameAndKeptHostsInAnyCase) {
    testsupport::TempDir dir;
    const std::wstring chrome = dir.File(L"Cookies"), firefox = dir.File(L"cookies.sqlite");
    Db c(chrome), m(firefox);
    ASSERT_EQ(c.Exec("CREATE TABLE cookies (creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, name TEXT, value TEXT);"
                     "INSERT INTO cookies VALUES (1,'.WWW.Google.COM','a','1'),(2,'.other.net','b','2'),"
                     "(3,'.other.net','c','3');"),
              SQLITE_OK);
    ASSERT_EQ(m.Exec("CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '',"
                     " name TEXT, value TEXT, host TEXT);"
                     "INSERT INTO moz_cookies(originAttributes,name,value,host) VALUES ('','a','1','mail.GOOGLE.com'),"
                     "('','b','2','shop.example');"),
              SQLITE_OK);
    TSQLFinder f;
    f.CookieMode = true;
    classlib::TStringList keep;
    keep.Add(L"google");
    f.SetCookiesToKeep(keep);
    f.Targets.push_back(Target(chrome, L"cookies"));
    f.Targets.push_back(Target(firefox, L"moz_cookies"));
    f.FindEntries();
    ASSERT_EQ(f.Entries.size(), 3u);
    EXPECT_EQ(f.Entries[0]->Column, L"host_key");
    EXPECT_EQ(f.Entries[2]->Column, L"host");
    EXPECT_EQ(f.Entries[2]->Text, L"moz_cookies:shop.example");
    f.Entries[1]->Checked = false;   // the second .other.net row stays
    f.CleanEntries();
    EXPECT_EQ(f.CleanedEntries, 2);
    EXPECT_EQ(c.Column("SELECT name FROM cookies"), (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(m.Column("SELECT name FROM moz_cookies"), (std::set<std::string>{"a"}));
}

TEST(DbFinder, HostWithQuotesDeletesExactlyItsRowAndOddTableNamesWork) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"odd.db");
    Db db(file);
    ASSERT_EQ(db.Exec("CREATE TABLE \"we\"\"ird\" (creation_utc INTEGER, host_key TEXT);"
                      "INSERT INTO \"we\"\"ird\" VALUES (1,'a\"b''c.com'),(2,'a.com'),(3,'x\" OR 1=1 --');"),
              SQLITE_OK);
    TSQLFinder f;
    f.CookieMode = true;
    f.Targets.push_back(Target(file, L"we\"ird"));
    f.FindEntries();
    ASSERT_EQ(f.Entries.size(), 3u);
    for (auto& e : f.Entries) e->Checked = e->ColumnValue != L"a.com";
    f.CleanEntries();
    EXPECT_EQ(f.CleanedEntries, 2);
    EXPECT_EQ(db.Column("SELECT host_key FROM \"we\"\"ird\""), (std::set<std::string>{"a.com"}));
}

// A rowid that another row takes over between the scan and the clean never removes that row: the
// delete binds the listed value too, exactly as stored (text, number, a table's only column).
TEST(DbFinder, RowThatTookOverARowidAfterTheScanStays) {
    const struct {
        const char* name;
        bool cookieMode;
        const char* setup;      // two rows; the one with rowid 2 is replaced after the scan
        const char* replace;
        const char* remaining;  // the value column of the rows left after cleaning all listed ones
        std::set<std::string> left;
    } cases[] = {
        {"history urls", false,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO t VALUES (1,'a.example'),(2,'b.example');",
         "DELETE FROM t WHERE id = 2; INSERT INTO t VALUES (2,'new.example');", "SELECT url FROM t", {"new.example"}},
        {"numbers without affinity", false,
         "CREATE TABLE t (id INTEGER PRIMARY KEY, n); INSERT INTO t VALUES (1,10),(2,20);",
         "DELETE FROM t WHERE id = 2; INSERT INTO t VALUES (2,30);", "SELECT n FROM t", {"30"}},
        {"a table of one column", false, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('x'),('y');",
         "DELETE FROM t WHERE rowid = 2; INSERT INTO t(rowid, v) VALUES (2,'z');", "SELECT v FROM t", {"z"}},
        {"cookies", true,
         "CREATE TABLE t (creation_utc INTEGER, host_key TEXT); INSERT INTO t VALUES (1,'.a.net'),(2,'.b.net');",
         "DELETE FROM t WHERE rowid = 2; INSERT INTO t(rowid, creation_utc, host_key) VALUES (2,3,'.c.net');",
         "SELECT host_key FROM t", {".c.net"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::wstring file = dir.File(L"t.db");
        Db db(file);
        ASSERT_EQ(db.Exec(c.setup), SQLITE_OK);
        TSQLFinder f;
        f.CookieMode = c.cookieMode;
        f.Targets.push_back(Target(file, L"t"));
        f.FindEntries();
        ASSERT_EQ(f.Entries.size(), 2u);
        ASSERT_EQ(db.Exec(c.replace), SQLITE_OK);
        for (auto& e : f.Entries) e->Checked = true;
        f.CleanEntries();
        EXPECT_EQ(f.CleanedEntries, 1);
        EXPECT_EQ(db.Column(c.remaining), c.left);
    }
}

TEST(DbFinder, LockedOrMissingDatabaseGivesNothing) {
    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"History");
    Db db(file);
    ASSERT_EQ(db.Exec("CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO urls(url) VALUES ('u');"),
              SQLITE_OK);
    ASSERT_EQ(db.Exec("BEGIN EXCLUSIVE; INSERT INTO urls(url) VALUES ('v');"), SQLITE_OK);
    TSQLFinder f;
    f.Targets.push_back(Target(file, L"urls"));
    f.Targets.push_back(Target(file, L"no_such_table"));
    f.Targets.push_back(Target(dir.File(L"absent.db"), L"urls"));
    f.FindEntries();
    EXPECT_TRUE(f.Entries.empty());
    ASSERT_EQ(db.Exec("COMMIT;"), SQLITE_OK);
    f.FindEntries();
    EXPECT_EQ(f.Entries.size(), 2u);
    EXPECT_EQ(GetFileAttributesW(dir.File(L"absent.db").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(DbFinder, ConditionMustBeOneWhereFragment) {
    struct Case { const wchar_t* text; bool ok; };
    const Case cases[] = {
        {L"", true},
        {L"where id not in (select fk from moz_bookmarks)", true},
        {L"WHERE host = 'a;b'", true},
        {L"where 1; drop table x", false},
        {L"where 1 -- rest", false},
        {L"where 1 /* x */", false},
        {L"where 1) or (1", false},
        {L"where (1", false},
        {L"where 'open", false},
        {L"order by id", false},
        {L"wherever 1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSafeCondition(c.text), c.ok) << std::string(c.text, c.text + wcslen(c.text));

    testsupport::TempDir dir;
    const std::wstring file = dir.File(L"t.db");
    Db db(file);
    ASSERT_EQ(db.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t(v) VALUES ('a'),('b');"), SQLITE_OK);
    TSQLFinder f;
    f.Targets.push_back(Target(file, L"t", L"where 1; delete from t"));
    f.FindEntries();
    EXPECT_TRUE(f.Entries.empty());
    EXPECT_EQ(db.Column("SELECT v FROM t").size(), 2u);
}

TEST(DbFinder, CookieHostColumnChoice) {
    using V = std::vector<std::wstring>;
    EXPECT_EQ(CookieHostColumn(V{L"creation_utc", L"host_key", L"name"}), 1);
    EXPECT_EQ(CookieHostColumn(V{L"id", L"originAttributes", L"name", L"HOST"}), 3);
    EXPECT_EQ(CookieHostColumn(V{L"id", L"baseDomain", L"host"}), 2);
    EXPECT_EQ(CookieHostColumn(V{L"id", L"baseDomain"}), 1);
    EXPECT_EQ(CookieHostColumn(V{L"a", L"b", L"c"}), 1);
    EXPECT_EQ(CookieHostColumn(V{L"a"}), -1);
}

TEST(DbFinder, PathMatchFindsTheProfileFolder) {
    testsupport::TempDir dir;
    CreateDirectoryW(dir.File(L"Profiles").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"Profiles\\abc.other").c_str(), nullptr);
    CreateDirectoryW(dir.File(L"Profiles\\xyz.default").c_str(), nullptr);
    const std::wstring file = dir.File(L"Profiles\\xyz.default\\places.sqlite");
    {
        Db db(file);
        ASSERT_EQ(db.Exec("CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO moz_places(url) VALUES ('u');"),
                  SQLITE_OK);
    }
    TSQLFinder f;
    TSQLLiteInfo t = Target(dir.Path(), L"moz_places");
    t.PathMatch = L"\\.default\\\\$";
    t.Database = L"places.sqlite";
    f.Targets.push_back(t);
    f.FindEntries();
    ASSERT_EQ(f.Entries.size(), 1u);
    EXPECT_EQ(f.Entries[0]->DatabaseFile, file);
}

// The database lies in a folder of the user, who may give the names of its side files (the rollback
// journal, the write-ahead log and its index) to a file the user cannot write (a second name, which a
// process of the user can make in a folder it owns). The clean, which runs with administrator rights,
// never writes through such a name: the other file keeps its bytes, whatever the database's mode. A
// journal or log with bytes may hold changes that are not in the file yet: that database is left.
TEST(DbFinder, NamesPlantedBesideTheDatabaseAreNeverWrittenThrough) {
    const struct {
        const char* name;
        const char* mode;
        const char* reported;    // the mode as the database reports it afterwards
        const wchar_t* suffix;   // the planted name; none: nothing planted
        std::set<std::string> left;
    } cases[] = {
        {"rollback journal", "DELETE", "delete", L"-journal", {"a", "b"}},
        {"write-ahead log", "WAL", "wal", L"-wal", {"a", "b"}},
        {"index of the write-ahead log", "WAL", "wal", L"-shm", {}},
        {"nothing planted, write-ahead log's mode", "WAL", "wal", nullptr, {}},
        {"nothing planted, rollback journal's mode", "DELETE", "delete", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir, other;
        const std::wstring file = dir.File(L"History");
        {
            Db db(file);
            db.Run((std::string("PRAGMA journal_mode=") + c.mode + ";").c_str());
            db.Run("CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO urls(url) VALUES ('a'),('b');");
        }
        // A zero first byte: not taken for a journal left by a cut-off transaction.
        const std::string bytes("\0system file, not the user's", 28);
        const std::wstring victim = other.WriteBytes(L"system.dat", bytes);
        if (c.suffix) {
            const std::wstring planted = file + c.suffix;
            DeleteFileW(planted.c_str());
            ASSERT_TRUE(CreateHardLinkW(planted.c_str(), victim.c_str(), nullptr)) << GetLastError();
            if (LinkCount(victim) != 2) GTEST_SKIP() << "this platform counts no second name of a file";
        }
        TSQLFinder f;
        f.Targets.push_back(Target(file, L"urls"));
        f.FindEntries();
        for (auto& e : f.Entries) e->Checked = true;
        f.CleanEntries();
        EXPECT_TRUE(testsupport::ReadBytes(victim) == bytes) << "the file of the second name was written";
        if (c.suffix) DeleteFileW((file + c.suffix).c_str());
        Db db(file);
        EXPECT_EQ(db.Column("SELECT url FROM urls"), c.left);
        EXPECT_EQ(db.Column("PRAGMA journal_mode"), (std::set<std::string>{c.reported}));
    }
}

// A database name that is a second name of another file (a database the user cannot write) is not
// opened: that database keeps its rows.
TEST(DbFinder, ADatabaseThatIsASecondNameOfAnotherIsLeft) {
    testsupport::TempDir dir, other;
    const std::wstring system = other.File(L"system.db");
    {
        Db db(system);
        db.Run("CREATE TABLE urls (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO urls(url) VALUES ('a'),('b');");
    }
    const std::wstring file = dir.File(L"History");
    ASSERT_TRUE(CreateHardLinkW(file.c_str(), system.c_str(), nullptr)) << GetLastError();
    if (LinkCount(system) != 2) GTEST_SKIP() << "this platform counts no second name of a file";
    TSQLFinder f;
    f.Targets.push_back(Target(file, L"urls"));
    f.FindEntries();
    EXPECT_TRUE(f.Entries.empty());
    Db db(system);
    EXPECT_EQ(db.Column("SELECT url FROM urls"), (std::set<std::string>{"a", "b"}));
}
