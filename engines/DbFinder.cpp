#include "engines/DbFinder.h"

#include <sqlite3.h>

#include "classlib/SysUtils.h"
#include "engines/TrashRules.h"
#include "engines/Utilits.h"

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

bool TSQLLiteHelper::Open(const std::wstring& path) {
    if (db_ && path == path_) return true;
    Close();
    path_ = path;
    if (path.empty()) return false;
    if (sqlite3_open16(path.c_str(), &db_) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

bool TSQLLiteHelper::Close() {
    if (!db_) return true;
    bool committed = true;
    if (!sqlite3_get_autocommit(db_) && !Exec16(db_, L"COMMIT")) {
        committed = false;
        Exec16(db_, L"ROLLBACK");
    }
    sqlite3_close(db_);
    db_ = nullptr;
    path_.clear();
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
