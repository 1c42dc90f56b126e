#include "engines/DbFinder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

#include "classlib/SysUtils.h"
#include "engines/TrashRules.h"
#include "engines/Utilits.h"
#include "public/FileSystemSeam.h"
#include "public/PathAtUse.h"

namespace DbFinder {

namespace {

bool Exec16(sqlite3* db, const wchar_t* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare16_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

std::wstring ColumnText(sqlite3_stmt* st, int i) {
    const void* p = sqlite3_column_text16(st, i);
    if (!p) return L"";
    int bytes = sqlite3_column_bytes16(st, i);
    return std::wstring(static_cast<const wchar_t*>(p), static_cast<size_t>(bytes) / sizeof(wchar_t));
}

std::wstring ColumnName(sqlite3_stmt* st, int i) {
    const void* p = sqlite3_column_name16(st, i);
    return p ? std::wstring(static_cast<const wchar_t*>(p)) : std::wstring();
}

// Prepares exactly one statement; false when the text holds more or does not compile.
bool PrepareOne(sqlite3* db, const std::wstring& sql, sqlite3_stmt*& st) {
    st = nullptr;
    const void* tail = nullptr;
    if (sqlite3_prepare16_v2(db, sql.c_str(), -1, &st, &tail) != SQLITE_OK || !st) {
        sqlite3_finalize(st);
        st = nullptr;
        return false;
    }
    for (auto* t = static_cast<const wchar_t*>(tail); t && *t; ++t) {
        if (!iswspace(*t)) {
            sqlite3_finalize(st);
            st = nullptr;
            return false;
        }
    }
    return true;
}

// Rows of other tables that belong to a removed row and go with it: the visits of a page of a
// browser's places file (each visit's time would otherwise stay on disk).
struct TDependentRows {
    const wchar_t* Table;
    const wchar_t* Child;
    const wchar_t* Column;   // the child's column holding the parent's rowid
};
constexpr TDependentRows kDependentRows[] = {{L"moz_places", L"moz_historyvisits", L"place_id"}};

bool TableExists(sqlite3* db, const std::wstring& table) {
    sqlite3_stmt* st = nullptr;
    if (!PrepareOne(db, L"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", st)) return false;
    const bool found = sqlite3_bind_text16(st, 1, table.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                       sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
}

// Deletes the rows that belong to the removed row of Table; false when that failed.
bool DeleteDependentRows(sqlite3* db, const std::wstring& table, sqlite3_int64 rowId) {
    for (const TDependentRows& d : kDependentRows) {
        if (!classlib::SameText(table, d.Table) || !TableExists(db, d.Child)) continue;
        sqlite3_stmt* st = nullptr;
        const std::wstring sql = L"DELETE FROM " + QuoteIdentifier(d.Child) + L" WHERE " + QuoteIdentifier(d.Column) + L" = ?1";
        if (!PrepareOne(db, sql, st)) return false;
        const bool ok = sqlite3_bind_int64(st, 1, rowId) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        if (!ok) return false;
    }
    return true;
}

// The first folder below root (depth first) whose path with a trailing "\" matches pattern.
bool FindMatchingFolder(const std::wstring& root, const std::wstring& pattern, std::wstring& found, int depth = 0) {
    if (depth > 32) return false;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((root + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool hit = false;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        std::wstring path = root + L"\\" + name;
        if (Utilits::RegExMatch(pattern, path + L"\\")) {
            found = path;
            hit = true;
        } else {
            hit = FindMatchingFolder(path, pattern, found, depth + 1);
        }
    } while (!hit && FindNextFileW(h, &fd));
    FindClose(h);
    return hit;
}

}  // namespace

TSqlRowExtra::~TSqlRowExtra() { sqlite3_value_free(Value); }

TSQLLiteHelper::~TSQLLiteHelper() { Close(); }

namespace {

// The byte ranges of SQLite's locks on Windows: the pending and reserved bytes and the shared range
// just past the first gigabyte of the file (never data).
constexpr DWORD kLockStart = 0x40000000, kLockBytes = 2 + 510;
constexpr int64_t kMostBytes = int64_t(1) << 30;   // a database larger than this is not read

// True when the side file of the database at path (its journal or write-ahead log) holds changes
// that are not in the database file yet: something is there, with bytes. Judged on the object at the
// name itself (a link at the name counts as something there); the file is never opened for writing.
bool SideFileHoldsChanges(const std::wstring& path) {
    PathAtUse::THeld side;
    const PathAtUse::TRefusal r = PathAtUse::OpenItself(path, FILE_READ_ATTRIBUTES,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, side);
    if (r == PathAtUse::TRefusal::OpenFailed) return !FileSystemSeam::IsGoneError(GetLastError());
    if (r != PathAtUse::TRefusal::None) return true;
    FileSystemSeam::TObjectFacts facts;
    return !FileSystemSeam::QueryObject(side.Handle(), path, facts) || facts.NameOnly() || facts.Size != 0;
}

bool ReadWhole(HANDLE h, int64_t size, std::string& bytes) {
    bytes.assign(static_cast<size_t>(size), '\0');
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return false;
    for (size_t at = 0; at < bytes.size();) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
        if (!ReadFile(h, bytes.data() + at, want, &got, nullptr) || got == 0) return false;
        at += got;
    }
    return true;
}

bool WriteWhole(HANDLE h, const unsigned char* data, int64_t size) {
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN)) return false;
    for (int64_t at = 0; at < size;) {
        DWORD done = 0;
        const DWORD want = static_cast<DWORD>(std::min<int64_t>(size - at, 1 << 20));
        if (!WriteFile(h, data + at, want, &done, nullptr) || done != want) return false;
        at += done;
    }
    return SetEndOfFile(h) && FlushFileBuffers(h);
}

}  // namespace

bool TSQLLiteHelper::Open(const std::wstring& path) {
    if (db_ && path == path_) return true;
    Close();
    path_ = path;
    if (path.empty()) return false;
    // Changes of another connection not yet in the file: the file alone is not the database.
    if (SideFileHoldsChanges(path + L"-journal") || SideFileHoldsChanges(path + L"-wal")) return false;
    if (PathAtUse::OpenAsWritten(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, file_) !=
        PathAtUse::TRefusal::None) {
        Release();
        return false;
    }
    FileSystemSeam::TObjectFacts facts;
    if (!FileSystemSeam::QueryObject(file_.Handle(), path, facts) || facts.IsDirectory() || facts.NameOnly() ||
        facts.Size < 0 || facts.Size > kMostBytes) {
        Release();
        return false;
    }
    // SQLite's exclusive lock: no other connection reads or writes the database while it is held.
    OVERLAPPED at{};
    at.Offset = kLockStart;
    if (!LockFileEx(file_.Handle(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, kLockBytes, 0, &at)) {
        file_.Close();
        Release();
        return false;
    }
    locked_ = true;
    if (!ReadWhole(file_.Handle(), facts.Size, read_)) {
        Release();
        return false;
    }
    // The write-ahead log's mode (bytes 18 and 19 of the header) is a mode of the file on disk; in
    // memory the database is worked on with the rollback journal, and the mode is put back on write.
    std::string image = read_;
    walHeader_ = image.size() >= 100 && image[18] == 2 && image[19] == 2;
    if (walHeader_) image[18] = image[19] = 1;
    if (sqlite3_open16(L":memory:", &db_) != SQLITE_OK) {
        Release();
        return false;
    }
    auto* data = static_cast<unsigned char*>(sqlite3_malloc64(image.size() ? image.size() : 1));
    if (data) memcpy(data, image.data(), image.size());
    if (!data || sqlite3_deserialize(db_, "main", data, static_cast<sqlite3_int64>(image.size()),
                                     static_cast<sqlite3_int64>(image.size()),
                                     SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
        Release();
        return false;
    }
    return true;
}

void TSQLLiteHelper::Release() {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    if (locked_ && file_.Open()) {
        OVERLAPPED at{};
        at.Offset = kLockStart;
        UnlockFileEx(file_.Handle(), 0, kLockBytes, 0, &at);
    }
    locked_ = false;
    file_.Close();
    read_.clear();
    walHeader_ = false;
    path_.clear();
}

bool TSQLLiteHelper::Close() {
    if (!db_) {
        Release();
        return true;
    }
    bool committed = true;
    if (!sqlite3_get_autocommit(db_) && !Exec16(db_, L"COMMIT")) {
        committed = false;
        Exec16(db_, L"ROLLBACK");
    }
    // What changed goes back into the file that was read, through the handle held since.
    if (committed) {
        sqlite3_int64 size = 0;
        unsigned char* image = sqlite3_serialize(db_, "main", &size, 0);
        if (!image) {
            committed = false;
        } else {
            if (walHeader_ && size >= 100) image[18] = image[19] = 2;
            const bool same = static_cast<size_t>(size) == read_.size() && memcmp(image, read_.data(), read_.size()) == 0;
            if (!same && !WriteWhole(file_.Handle(), image, size)) {
                committed = false;
                // A write that failed part-way left the file neither old nor new: the bytes read
                // go back, so the browser finds its database as it was.
                WriteWhole(file_.Handle(), reinterpret_cast<const unsigned char*>(read_.data()),
                           static_cast<int64_t>(read_.size()));
            }
            sqlite3_free(image);
        }
    }
    Release();
    return committed;
}

TSQLLiteHelper& SqlHelper() {
    static TSQLLiteHelper helper;
    return helper;
}

std::wstring QuoteIdentifier(const std::wstring& name) {
    std::wstring out = L"\"";
    for (wchar_t c : name) {
        if (c == L'"') out += L'"';
        out += c;
    }
    return out + L"\"";
}

bool IsSafeCondition(const std::wstring& condition) {
    std::wstring c = classlib::Trim(condition);
    if (c.empty()) return true;
    if (c.size() < 6 || _wcsnicmp(c.c_str(), L"where", 5) != 0 || !iswspace(c[5])) return false;
    int depth = 0;
    wchar_t quote = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        wchar_t ch = c[i];
        if (quote) {
            if (ch == quote) quote = 0;   // a doubled quote closes and reopens: still balanced
            continue;
        }
        switch (ch) {
            case L'\'': case L'"': case L'`': quote = ch; break;
            case L'[': quote = L']'; break;
            case L'(': ++depth; break;
            case L')': if (--depth < 0) return false; break;
            case L';': return false;
            case L'-': if (i + 1 < c.size() && c[i + 1] == L'-') return false; break;
            case L'/': if (i + 1 < c.size() && c[i + 1] == L'*') return false; break;
            default: break;
        }
    }
    return depth == 0 && quote == 0;
}

int CookieHostColumn(const std::vector<std::wstring>& columns) {
    for (const wchar_t* want : {L"host_key", L"host", L"baseDomain"})
        for (size_t i = 0; i < columns.size(); ++i)
            if (_wcsicmp(columns[i].c_str(), want) == 0) return static_cast<int>(i);
    return columns.size() >= 2 ? 1 : -1;
}

}  // namespace DbFinder

using namespace DbFinder;

void TSQLFinder::ScanTarget(TSQLLiteInfo& target) {
    if (!target.PathMatch.empty() && !target.Database.empty()) {
        std::wstring folder = target.DatabaseFile;
        while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
        std::wstring found;
        if (FindMatchingFolder(folder, target.PathMatch, found)) target.DatabaseFile = found + L"\\" + target.Database;
    }
    const std::wstring table = classlib::Trim(target.Table);
    if (table.empty() || !Utilits::FileExistsEx(target.DatabaseFile)) return;
    DWORD attr = GetFileAttributesW(target.DatabaseFile.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return;
    if (!IsSafeCondition(target.Condition)) return;

    std::vector<std::unique_ptr<TTrashItem>> rows;
    if (!ReadRows(target, table, rows)) return;
    // Rows are added only after the query went through, and outside the database lock (adding
    // reports progress to the page).
    for (auto& r : rows) AddEntry(std::move(r));
}

bool TSQLFinder::ReadRows(const TSQLLiteInfo& target, const std::wstring& table,
                          std::vector<std::unique_ptr<TTrashItem>>& rows) {
    TSQLLiteHelper& helper = SqlHelper();
    std::lock_guard<std::mutex> lock(helper.Lock());
    if (!helper.Open(target.DatabaseFile)) return false;
    sqlite3* db = helper.Database();
    sqlite3_stmt* st = nullptr;
    std::wstring sql = L"SELECT rowid, * FROM " + QuoteIdentifier(table);
    if (!classlib::Trim(target.Condition).empty()) sql += L" " + classlib::Trim(target.Condition);
    if (!PrepareOne(db, sql, st)) return false;   // missing table, locked or damaged database
    std::vector<std::wstring> columns;
    for (int i = 1; i < sqlite3_column_count(st); ++i) columns.push_back(ColumnName(st, i));
    int valueColumn = CookieMode ? CookieHostColumn(columns) : (columns.size() >= 2 ? 1 : -1);
    // The column whose value the clean checks again: the listed one, else the only one there is.
    const int keyColumn = valueColumn >= 0 ? valueColumn : (columns.empty() ? -1 : 0);
    int rc = SQLITE_OK;
    while (!Stop && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::wstring value = valueColumn >= 0 ? ColumnText(st, valueColumn + 1) : L"";
        if (CookieMode && !value.empty()) {
            std::wstring low = classlib::LowerCase(value);
            bool keep = false;
            for (const auto& c : CookiesToKeep)
                if (!c.empty() && low.find(classlib::LowerCase(c)) != std::wstring::npos) { keep = true; break; }
            if (keep) continue;
        }
        auto e = std::make_unique<TTrashItem>();
        e->Kind = 3;
        e->Text = value.empty() ? target.DatabaseFile + L":" + table : table + L":" + value;
        e->KeepCookieMode = CookieMode;
        e->DatabaseFile = target.DatabaseFile;
        e->Table = table;
        e->Condition = classlib::Trim(target.Condition);
        if (CookieMode && valueColumn >= 0) {
            e->Column = columns[static_cast<size_t>(valueColumn)];
            e->ColumnValue = value;
        }
        auto extra = std::make_unique<TSqlRowExtra>();
        extra->RowId = sqlite3_column_int64(st, 0);
        if (keyColumn >= 0) {
            extra->Column = columns[static_cast<size_t>(keyColumn)];
            extra->Value = sqlite3_value_dup(sqlite3_column_value(st, keyColumn + 1));
        }
        e->Extra = std::move(extra);
        rows.push_back(std::move(e));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) rows.clear();   // busy or damaged half-way: nothing
    return true;
}

void TSQLFinder::FindEntries() {
    if (Stop) return;
    Fire(OnScanBegin);
    for (auto& t : Targets) {
        if (Stop) break;
        try {
            ScanTarget(t);
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> lock(SqlHelper().Lock());
        SqlHelper().Close();
    }
    Fire(OnScanEnd);
}

void TSQLFinder::CleanEntries() {
    if (Stop) return;
    Fire(OnCleanBegin);
    ResetCleanResults();
    TSQLLiteHelper& helper = SqlHelper();
    {
        std::lock_guard<std::mutex> lock(helper.Lock());
        int pending = 0;   // rows deleted in the open transaction
        auto finish = [&] {
            if (!helper.Close()) {   // the commit failed: nothing of that transaction was removed
                CleanedEntries -= pending;
                Failed += pending;
            }
            pending = 0;
        };
        for (auto& e : Entries) {
            if (Stop) break;
            if (!e->Checked) continue;
            auto* row = dynamic_cast<TSqlRowExtra*>(e->Extra.get());
            if (!row || !row->Value || row->Column.empty() || !IsSafeCondition(e->Condition)) {
                ++Failed;
                continue;
            }
            if (helper.Path() != e->DatabaseFile) {
                finish();
                if (!Utilits::FileExistsEx(e->DatabaseFile) || !helper.Open(e->DatabaseFile)) {
                    ++Failed;
                    continue;
                }
            }
            sqlite3* db = helper.Database();
            if (sqlite3_get_autocommit(db) && !Exec16(db, L"BEGIN IMMEDIATE")) {
                ++Failed;
                Fire(OnProgress);
                continue;
            }
            const std::wstring table = QuoteIdentifier(e->Table);
            // The rowid and the listed value, both bound: no value can change the statement, and a
            // row that took over the rowid after the scan stays.
            std::wstring sql = L"DELETE FROM " + table + L" WHERE rowid = ?1 AND " + QuoteIdentifier(row->Column) +
                               L" IS ?2";
            if (!e->Condition.empty())
                sql += L" AND rowid IN (SELECT rowid FROM " + table + L" " + e->Condition + L")";
            sqlite3_stmt* st = nullptr;
            bool ok = false;
            int changes = 0;
            // The row and the rows that belong to it go together or not at all.
            const bool savepoint = Exec16(db, L"SAVEPOINT corvane_row");
            if (savepoint && PrepareOne(db, sql, st)) {
                ok = sqlite3_bind_int64(st, 1, row->RowId) == SQLITE_OK &&
                     sqlite3_bind_value(st, 2, row->Value) == SQLITE_OK && sqlite3_step(st) == SQLITE_DONE;
                sqlite3_finalize(st);
                changes = ok ? sqlite3_changes(db) : 0;
                if (ok && changes > 0) ok = DeleteDependentRows(db, e->Table, row->RowId);
            }
            if (savepoint) {
                if (!ok) Exec16(db, L"ROLLBACK TO corvane_row");
                Exec16(db, L"RELEASE corvane_row");
            }
            Fire(OnProgress);
            if (!ok)
                ++Failed;
            else if (changes > 0) {
                ++CleanedEntries;
                ++pending;
            }
        }
        finish();   // commits and closes, so other programs can use the database again
    }
    ClearEntries();
    Fire(OnCleanEnd);
}

void RegisterDbFinder() {
    RegisterFinderFactory(TrashRules::kFinderDatabase, [](const TrashRules::TFinderSpec& spec) {
        auto f = std::make_unique<TSQLFinder>();
        for (const auto& t : spec.SqlTargets) {
            TSQLLiteInfo info;
            info.PathMatch = t.PathMatch;
            info.Database = t.Database;
            info.DatabaseFile = t.DatabaseFile;
            info.Table = t.Table;
            info.Condition = t.Condition;
            f->Targets.push_back(std::move(info));
        }
        return std::unique_ptr<TCategoryBase>(std::move(f));
    });
}
