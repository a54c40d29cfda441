#include "learning/sqlite_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "learning/tests/failing_log.h"
#include "learning/tests/temporary_folder.h"
#include "platform/files.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;
using Value = SQLiteDatabase::Value;

class SQLiteDatabaseTest : public ::testing::Test {
protected:
    testing::TemporaryFolder temporary{"ravo-sqlite"};
    fs::path folder = temporary.path();
};

int codeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const SQLiteDatabase::Error& e) {
        return e.code();
    }
    return 0;
}

TEST_F(SQLiteDatabaseTest, OpensInWalModeAndRunsBoundStatements) {
    SQLiteDatabase db(folder / "a.sqlite");
    db.quickCheck();
    std::string mode;
    db.query("PRAGMA journal_mode", {}, [&](const SQLiteDatabase::Row& row) { mode = row.text(0); });
    EXPECT_EQ(mode, "wal");
    db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, x TEXT)");
    EXPECT_EQ(db.run("INSERT INTO t (n, r, s, x) VALUES (?, ?, ?, ?)",
                     {Value::integer(-5), Value::real(1.5), Value::text("it's; DROP TABLE t"), Value::null()}),
              1);
    // A shorter value list leaves the rest NULL.
    EXPECT_EQ(db.run("INSERT INTO t (n, r, s, x) VALUES (?, ?, ?, ?)", {Value::integer(7)}), 2);
    // A SELECT that matches rows succeeds without reading them.
    EXPECT_EQ(db.run("SELECT * FROM t"), 2);
    std::vector<std::string> rows;
    db.query("SELECT n, r, s, x FROM t WHERE n < ? ORDER BY id", {Value::integer(100)},
             [&](const SQLiteDatabase::Row& row) {
                 rows.push_back(std::to_string(row.int64(0)) + "|" + std::to_string(row.real(1)) + "|" +
                                row.text(2) + "|" + row.text(3) + (row.isNull(3) ? "(null)" : ""));
             });
    EXPECT_EQ(rows, (std::vector<std::string>{"-5|1.500000|it's; DROP TABLE t|(null)", "7|0.000000||(null)"}));
}

TEST_F(SQLiteDatabaseTest, KeepsTextWithNulCharacters) {
    SQLiteDatabase db(folder / "a.sqlite");
    db.execute("CREATE TABLE t (s TEXT)");
    const std::string withNul("ab\0cd", 5);
    db.run("INSERT INTO t (s) VALUES (?)", {Value::text(withNul)});
    std::string read;
    std::int64_t length = 0;
    db.query("SELECT s, length(CAST(s AS BLOB)) FROM t WHERE s = ?", {Value::text(withNul)},
             [&](const SQLiteDatabase::Row& row) {
                 read = row.text(0);
                 length = row.int64(1);
             });
    EXPECT_EQ(read, withNul);
    EXPECT_EQ(length, 5);
}

TEST_F(SQLiteDatabaseTest, ReportsFailuresWithCodeAndMessage) {
    try {
        SQLiteDatabase db(folder / "missing" / "a.sqlite");
        ADD_FAILURE() << "opened";
    } catch (const SQLiteDatabase::Error& e) {
        EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
        EXPECT_FALSE(e.message().empty());
    }
    EXPECT_EQ(SQLiteDatabase::Error(19, "M").description(), "SQLite error 19: M");

    platform::atomicWrite(folder / "junk.sqlite", std::string(8192, 'x'));
    const int junk = codeOf([&] {
        SQLiteDatabase db(folder / "junk.sqlite");
        db.quickCheck();
    });
    EXPECT_EQ(junk & 0xff, SQLITE_NOTADB);

    SQLiteDatabase db(folder / "a.sqlite");
    EXPECT_EQ(codeOf([&] { db.run("SELEKT 1"); }), SQLITE_ERROR);
    db.execute("CREATE TABLE t (n INTEGER NOT NULL)");
    EXPECT_EQ(codeOf([&] { db.run("INSERT INTO t VALUES (?)", {Value::null()}); }) & 0xff, SQLITE_CONSTRAINT);
    int rows = 0;
    EXPECT_EQ(codeOf([&] {
                  db.query("SELECT 1 UNION SELECT 2", {}, [&](const SQLiteDatabase::Row&) {
                      ++rows;
                      throw SQLiteDatabase::Error(99, "from the callback");
                  });
              }),
              99);
    EXPECT_EQ(rows, 1);
}

TEST_F(SQLiteDatabaseTest, TransactionsCommitOrLeaveNothing) {
    SQLiteDatabase db(folder / "a.sqlite");
    db.execute("CREATE TABLE t (n INTEGER UNIQUE)");
    EXPECT_EQ(db.transaction([&] {
                  db.run("INSERT INTO t VALUES (1)");
                  return 42;
              }),
              42);
    EXPECT_EQ(codeOf([&] {
                  db.transaction([&] {
                      db.run("INSERT INTO t VALUES (2)");
                      db.run("INSERT INTO t VALUES (1)");  // violates UNIQUE
                  });
              }) & 0xff,
              SQLITE_CONSTRAINT);
    std::int64_t count = -1;
    db.query("SELECT COUNT(*) FROM t", {}, [&](const SQLiteDatabase::Row& row) { count = row.int64(0); });
    EXPECT_EQ(count, 1);
    // No transaction is left open.
    db.transaction([&] { db.run("INSERT INTO t VALUES (3)"); });

    // A failing COMMIT (a deferred foreign key) is rolled back too.
    db.execute(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_EQ(codeOf([&] { db.transaction([&] { db.run("INSERT INTO child VALUES (5)"); }); }) & 0xff,
              SQLITE_CONSTRAINT);
    db.query("SELECT COUNT(*) FROM child", {}, [&](const SQLiteDatabase::Row& row) { count = row.int64(0); });
    EXPECT_EQ(count, 0);
}

TEST_F(SQLiteDatabaseTest, QuickCheckFindsDamagedPages) {
    const fs::path path = folder / "a.sqlite";
    {
        SQLiteDatabase db(path);
        db.execute("CREATE TABLE t (s TEXT); CREATE INDEX t_s ON t(s);");
        db.transaction([&] {
            for (int i = 0; i < 2000; ++i) db.run("INSERT INTO t VALUES (?)", {Value::text(std::to_string(i * 7919))});
        });
        db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Overwrite the middle of the file, past the schema page.
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096 * 3);
        const std::string garbage(4096 * 2, '\x5a');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    const int code = codeOf([&] {
        SQLiteDatabase db(path);
        db.quickCheck();
    });
    EXPECT_EQ(code & 0xff, SQLITE_CORRUPT);
}

}  // namespace
}  // namespace ravo

namespace ravo {
namespace {

// Statements are kept prepared between calls: a later call must see none of
// an earlier one's values, and an ended call must hold no read lock.
TEST_F(SQLiteDatabaseTest, KeptStatementsHoldNoValuesNorLocksAndAnyNumberOfTextsRuns) {
    SQLiteDatabase db(folder / "kept.sqlite");
    db.execute("CREATE TABLE t (a INTEGER, b TEXT)");
    const std::string insert = "INSERT INTO t (a, b) VALUES (?, ?)";
    db.run(insert, {Value::integer(1), Value::text("one")});
    db.run(insert, {Value::integer(2)});
    std::vector<std::string> rows;
    db.query("SELECT a, b FROM t ORDER BY a", {},
             [&](const SQLiteDatabase::Row& row) { rows.push_back(std::to_string(row.int64(0)) + row.text(1) + (row.isNull(1) ? "-" : "")); });
    EXPECT_EQ(rows, (std::vector<std::string>{"1one", "2-"}));

    // A query left by an exception halfway is reset, so another connection can
    // truncate the write-ahead log, which a live reader would prevent.
    EXPECT_THROW(db.query("SELECT a FROM t", {}, [](const SQLiteDatabase::Row&) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / "kept.sqlite").c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "INSERT INTO t (a) VALUES (3)", nullptr, nullptr, nullptr), SQLITE_OK);
    int log = -1, done = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log, &done), SQLITE_OK);
    sqlite3_close(other);

    // More texts than are kept still run, each on its own.
    for (int i = 0; i < 200; ++i) {
        std::int64_t value = 0;
        db.query("SELECT ? + " + std::to_string(i), {Value::integer(1)},
                 [&](const SQLiteDatabase::Row& row) { value = row.int64(0); });
        EXPECT_EQ(value, i + 1);
    }
}

}  // namespace
}  // namespace ravo

namespace ravo {
namespace {

// A COMMIT left to its thread: the next call waits for it; what the body did
// wrong, an unresolved deferred key among it, fails at once as in a
// transaction; a COMMIT whose log cannot be written is rolled back and told.
TEST_F(SQLiteDatabaseTest, ACommitLeftToItsThreadIsWaitedForAndToldOfItsFailure) {
    testing::FailingLog log;
    {
        SQLiteDatabase db(folder / "a.sqlite");
        db.execute(
            "CREATE TABLE p (id INTEGER PRIMARY KEY);"
            "CREATE TABLE c (p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
        const auto ids = [&](const std::string& table) {
            std::vector<std::int64_t> read;
            db.query("SELECT rowid FROM " + table + " ORDER BY rowid", {},
                     [&](const SQLiteDatabase::Row& row) { read.push_back(row.int64(0)); });
            return read;
        };
        db.transactionCommittedLater([&] { db.run("INSERT INTO p (id) VALUES (1)"); });
        EXPECT_EQ(ids("p"), std::vector<std::int64_t>{1});
        EXPECT_FALSE(db.finishCommit());
        EXPECT_FALSE(db.finishCommit());

        std::string inTransaction;
        try {
            db.transaction([&] { db.run("INSERT INTO c (p) VALUES (2)"); });
        } catch (const SQLiteDatabase::Error& e) {
            inTransaction = e.description();
        }
        EXPECT_EQ(inTransaction, "SQLite error 787: FOREIGN KEY constraint failed");
        std::string committedLater;
        try {
            db.transactionCommittedLater([&] { db.run("INSERT INTO c (p) VALUES (2)"); });
        } catch (const SQLiteDatabase::Error& e) {
            committedLater = e.description();
        }
        EXPECT_EQ(committedLater, inTransaction);
        EXPECT_FALSE(db.finishCommit());
        EXPECT_EQ(ids("c"), std::vector<std::int64_t>{});

        log.failing = true;
        db.transactionCommittedLater([&] { db.run("INSERT INTO p (id) VALUES (3)"); });
        const auto failure = db.finishCommit();
        log.failing = false;
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->primaryCode(), SQLITE_IOERR);
        db.transaction([&] { db.run("INSERT INTO p (id) VALUES (4)"); });
        EXPECT_EQ(ids("p"), (std::vector<std::int64_t>{1, 4}));

        // Statements left to the committer run in order before its COMMIT; one
        // that fails takes the whole transaction back with it.
        db.transactionCommittedLater([&] {
            db.run("INSERT INTO p (id) VALUES (5)");
            db.runLater("INSERT INTO p (id) VALUES (?)", {Value::integer(6)});
            db.runLater("INSERT INTO c (p) VALUES (?)", {Value::integer(6)});
        });
        EXPECT_FALSE(db.finishCommit());
        EXPECT_EQ(ids("c"), std::vector<std::int64_t>{1});
        db.transactionCommittedLater([&] {
            db.run("INSERT INTO p (id) VALUES (7)");
            db.runLater("INSERT INTO p (id) VALUES (?)", {Value::integer(8)});
            db.runLater("INSERT INTO p (id) VALUES (?)", {Value::integer(8)});
        });
        const auto refused = db.finishCommit();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code(), SQLITE_CONSTRAINT_PRIMARYKEY);
        // Outside such a transaction it runs at once.
        db.runLater("INSERT INTO p (id) VALUES (?)", {Value::integer(9)});
        EXPECT_EQ(ids("p"), (std::vector<std::int64_t>{1, 4, 5, 6, 9}));
    }
    SQLiteDatabase reopened(folder / "a.sqlite");
    std::int64_t rows = 0;
    reopened.query("SELECT COUNT(*) FROM p", {}, [&](const SQLiteDatabase::Row& row) { rows = row.int64(0); });
    EXPECT_EQ(rows, 5);
}

// At a clean exit the log goes into the file, whose copy alone then holds
// every commit, the last one left to its thread too; the log is left empty
// for the next open. A reader of another connection keeps the log as it is,
// and nothing fails. The connection goes on working either way.
TEST_F(SQLiteDatabaseTest, EmptyingTheLogLeavesEveryCommitInTheFile) {
    const auto countIn = [](const fs::path& file) {
        sqlite3* raw = nullptr;
        std::int64_t count = -1;
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
            sqlite3_exec(raw, "SELECT COUNT(*) FROM t",
                         [](void* out, int, char** values, char**) {
                             *static_cast<std::int64_t*>(out) = std::stoll(values[0]);
                             return 0;
                         },
                         &count, nullptr);
        sqlite3_close(raw);
        return count;
    };
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "a reader in the way" : "nobody else");
        const fs::path file = folder / (read ? "read.sqlite" : "free.sqlite");
        const fs::path log = file.string() + "-wal";
        SQLiteDatabase db(file);
        db.execute("CREATE TABLE t (x TEXT)");
        for (int i = 0; i < 50; ++i) db.run("INSERT INTO t (x) VALUES (?)", {Value::text(std::string(500, 'a'))});
        db.transactionCommittedLater([&] { db.run("INSERT INTO t (x) VALUES ('last')"); });
        sqlite3* reader = nullptr;
        if (read) {
            ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
            sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM t", nullptr, nullptr, nullptr);
        }
        db.emptyLog();
        EXPECT_FALSE(db.finishCommit());
        sqlite3_close(reader);
        if (read) {
            EXPECT_GT(fs::file_size(log), 0u);
        } else {
            EXPECT_EQ(fs::file_size(log), 0u);
            fs::copy_file(file, folder / "copy.sqlite");
            EXPECT_EQ(countIn(folder / "copy.sqlite"), 51);
        }
        db.run("INSERT INTO t (x) VALUES ('after')");
        EXPECT_EQ(countIn(file), 52);
    }
}

TEST_F(SQLiteDatabaseTest, CommitsLeftToTheirThreadLeaveTheCacheToReadsOnly) {
    SQLiteDatabase db(folder / "cache.sqlite");
    db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT)");
    db.execute("CREATE INDEX t_x ON t (x)");
    // Each commit's rows land on pages of their own, spread over the index.
    std::int64_t rows = 0;
    for (int commit = 0; commit < 900; ++commit) {
        db.transactionCommittedLater([&] {
            for (int i = 0; i < 4; ++i, ++rows)
                db.runLater("INSERT INTO t (x) VALUES (?)",
                            {Value::text(std::to_string(rows * 7919 % 1201) + std::string(900, 'a' + i))});
        });
        ASSERT_FALSE(db.finishCommit());
    }
    // About 3.5 MB of rows and index; a cache kept after commits would hold
    // it, this one a commit's pages past its first megabyte.
    EXPECT_LT(db.cachedBytes(), 1280 * 1024);
    const auto readAll = [&] {
        std::int64_t seen = 0;
        db.query("SELECT x FROM t ORDER BY x", {}, [&](const SQLiteDatabase::Row&) { ++seen; });
        return seen;
    };
    EXPECT_EQ(readAll(), rows);
    const auto hits = db.cacheHits();
    EXPECT_EQ(readAll(), rows);
    // The second read finds its pages (over a thousand) in the cache.
    EXPECT_GT(db.cacheHits() - hits, 900);
    EXPECT_GT(db.cachedBytes(), 2 * 1024 * 1024);
}

}  // namespace
}  // namespace ravo
