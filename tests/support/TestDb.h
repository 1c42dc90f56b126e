#pragma once
// A database file built for one test, with statements run through a connection of its own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>

namespace testsupport {

class TestDb {
public:
    explicit TestDb(const std::wstring& path) { EXPECT_EQ(sqlite3_open16(path.c_str(), &db_), SQLITE_OK); }
    ~TestDb() { sqlite3_close(db_); }
    TestDb(const TestDb&) = delete;
    TestDb& operator=(const TestDb&) = delete;

    // The statements' result code.
    int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    // The statements, which must succeed.
    void Run(const char* sql) { EXPECT_EQ(Exec(sql), SQLITE_OK) << sql; }
    // The first column of every row of a query, as text (NULL as empty text).
    std::set<std::string> Column(const char* sql) {
        std::set<std::string> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto* t = sqlite3_column_text(st, 0);
            out.insert(t ? reinterpret_cast<const char*>(t) : "");
        }
        sqlite3_finalize(st);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace testsupport
