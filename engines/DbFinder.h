// The database finder of the cleaning engine (finder kind 3): rows of SQLite databases named by the
// SQL lines of a rule file, listed by their rowid and deleted, when ticked, by that rowid together
// with the value the scan listed, so that a rowid taken over by another row after the scan never
// removes that row.
#pragma once
#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engines/TrashHelper.h"
#include "public/PathAtUse.h"

struct sqlite3;
struct sqlite3_value;

namespace DbFinder {

// One target per SQL line.
struct TSQLLiteInfo {
    std::wstring PathMatch;      // regular expression; empty = none
    std::wstring Database;       // file name used with PathMatch
    std::wstring DatabaseFile;   // expanded path of the line (found again through PathMatch)
    std::wstring Table;
    std::wstring Condition;      // empty, or one "where ..." fragment
};

// The row an entry stands for: its rowid and the value the scan listed for it (in cookie mode the
// host column, else the table's second column, or its only one), kept exactly as stored.
struct TSqlRowExtra : TTrashItemExtra {
    TSqlRowExtra() = default;
    ~TSqlRowExtra() override;
    TSqlRowExtra(const TSqlRowExtra&) = delete;
    TSqlRowExtra& operator=(const TSqlRowExtra&) = delete;
    int64_t RowId = 0;
    std::wstring Column;              // the column of the listed value
    sqlite3_value* Value = nullptr;   // an own copy of that value
};

// One open database at a time for the whole process; scans and cleans use it one at a time.
// The databases lie in folders of the user, who may give the names beside one (its rollback journal,
// its write-ahead log and the log's index, which SQLite opens and writes by name) to a file the user
// cannot write, or put a link at the database's own name. So SQLite never opens the file itself: the
// file is opened on itself as written (no link at its name or on the way, no second name), held
// with the locks every SQLite connection honours (no other program reads or writes it meanwhile),
// its bytes read once and worked on in memory; what changed is written back through that same
// handle when the database is closed. A database whose journal or log holds changes not yet in the
// file (a program is using it, or was cut off) is not opened.
class TSQLLiteHelper {
public:
    ~TSQLLiteHelper();
    // Opens Path (an existing file) unless it is open already; the database open before is closed.
    bool Open(const std::wstring& path);
    sqlite3* Database() const { return db_; }
    const std::wstring& Path() const { return path_; }
    // Ends an open transaction with a commit, writes what changed back into the file and closes the
    // database; false when the commit or the write failed (nothing of the transaction is then kept).
    bool Close();
    std::mutex& Lock() { return lock_; }
private:
    std::wstring path_;
    sqlite3* db_ = nullptr;
    PathAtUse::THeld file_;               // the database file, held and locked while it is open
    std::string read_;                     // its bytes as read
    bool walHeader_ = false;               // its header names the write-ahead log
    bool locked_ = false;                  // SQLite's lock bytes are held
    std::mutex lock_;
    void Release();
};
TSQLLiteHelper& SqlHelper();

// "name" with inner double quotes doubled.
std::wstring QuoteIdentifier(const std::wstring& name);
// True for an empty condition or for one "where" fragment: begins with the word "where", holds no
// statement end, no comment, and its brackets and quotes are balanced.
bool IsSafeCondition(const std::wstring& condition);
// The column whose value describes a cookie row: host_key, host or baseDomain (any case), else the
// second column; -1 when there is none. Columns as the query gives them.
int CookieHostColumn(const std::vector<std::wstring>& columns);

}  // namespace DbFinder

class TSQLFinder : public TCategoryBase {
public:
    TSQLFinder() : TCategoryBase(3) {}
    std::vector<DbFinder::TSQLLiteInfo> Targets;
    void FindEntries() override;
    void CleanEntries() override;
private:
    void ScanTarget(DbFinder::TSQLLiteInfo& target);
    bool ReadRows(const DbFinder::TSQLLiteInfo& target, const std::wstring& table,
                  std::vector<std::unique_ptr<TTrashItem>>& rows);
};

// Makes the cleaning engine build TSQLFinder objects for the SQL lines of its rule files.
void RegisterDbFinder();
