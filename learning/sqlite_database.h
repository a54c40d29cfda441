#pragma once
// The one connection to the learned-word database: opened read-write and
// serialized, with a 200 ms busy timeout, WAL journal and foreign keys. Every
// statement binds its values and is finalised before the call returns.
//
// A commit waits for no disk: it appends its pages to the write-ahead log,
// unsynced, which survives the death of the process (not of the machine).
// Checkpoints, which sync the log and write it back into the file, run on a
// connection and thread of their own once the log has grown. A transaction
// may also leave its COMMIT, the log's writes, to a thread of its own, which
// the kernel may hold up when other processes fill the page cache.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ravo {

class SQLiteDatabase {
    struct StatementHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view sql) const noexcept { return std::hash<std::string_view>{}(sql); }
    };

public:
    // A value bound to one "?" parameter.
    struct Value {
        std::variant<std::int64_t, double, std::string, std::nullptr_t> value;

        static Value integer(std::int64_t v) { return {v}; }
        static Value real(double v) { return {v}; }
        static Value text(std::string v) { return {std::move(v)}; }
        static Value null() { return {nullptr}; }
        bool operator==(const Value&) const = default;
    };

    class Error : public std::runtime_error {
    public:
        Error(int code, std::string message);
        int code() const { return code_; }
        const std::string& message() const { return message_; }
        // The primary result code (11 corrupt, 26 not a database, 5 busy, ...).
        int primaryCode() const { return code_ & 0xff; }
        // "SQLite error <code>: <message>"
        std::string description() const { return what(); }

    private:
        int code_;
        std::string message_;
    };

    // The statement positioned on one result row; valid only inside the row callback.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement) : statement_(statement) {}
        std::string text(int column) const;  // NULL reads as ""
        std::int64_t int64(int column) const;
        double real(int column) const;
        bool isNull(int column) const;

    private:
        sqlite3_stmt* statement_;
    };

    // Pages in the log past which it is written back (SQLite's own default).
    static constexpr int checkpointPages = 1000;

    explicit SQLiteDatabase(const std::filesystem::path& path);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Returns only when SQLite's quick check answers "ok". A connection that
    // failed it leaves the damaged files as they are when it closes.
    void quickCheck();
    // One step of one statement; returns the connection's last inserted row id.
    std::int64_t run(std::string_view sql, const std::vector<Value>& values = {});
    void query(std::string_view sql, const std::vector<Value>& values, const std::function<void(const Row&)>& row);
    // Several statements without values: pragmas, transaction control, schema scripts.
    void execute(const std::string& sql);
    // Waits until the checkpoints asked for so far have run (for tests and measurements).
    void waitForCheckpoints();
    // Writes the whole log back into the file, synced, and empties it, so the
    // next open has no log to read through. When another connection keeps it
    // busy the log stays as it is.
    void emptyLog();

    // The body between "BEGIN IMMEDIATE" and "COMMIT" like `transaction`, but
    // the COMMIT runs on the committer thread and this returns before it.
    // What the body does fails here, and so do deferred keys left unresolved;
    // what fails in the COMMIT itself (the log's writes) is told by
    // `finishCommit`, the transaction then rolled back. Every other call waits
    // for the COMMIT before it uses the connection; the caller hears its
    // outcome from `finishCommit` before it begins the next such transaction.
    template <typename Body>
    void transactionCommittedLater(Body&& body) {
        execute("BEGIN IMMEDIATE");
        collecting_ = true;
        try {
            body();
            checkDeferredKeys();
        } catch (...) {
            collecting_ = false;
            later_.clear();
            rollback();
            throw;
        }
        collecting_ = false;
        commitLater();
    }
    // A statement whose outcome the caller does not need: inside the body of
    // `transactionCommittedLater` it runs on the committer before the COMMIT
    // (in order; a failure rolls the transaction back and is told by
    // `finishCommit`), anywhere else at once, as `run` does.
    void runLater(std::string_view sql, std::vector<Value> values);
    // Waits for the COMMIT begun by `transactionCommittedLater`; its error when
    // it failed. Nothing when no such COMMIT is waiting to be told.
    std::optional<Error> finishCommit();
    // A COMMIT left to the committer is still being written.
    bool commitUnderWay();
    // The page cache: the bytes it holds and how many page reads it served
    // since the connection opened.
    std::int64_t cachedBytes();
    std::int64_t cacheHits();

    // The body between "BEGIN IMMEDIATE" and "COMMIT"; rolled back on any failure.
    template <typename Body>
    auto transaction(Body&& body) -> std::invoke_result_t<Body&> {
        execute("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
                body();
                commit();
            } else {
                auto result = body();
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    Error lastError() const;
    // The statement of `sql`, from the cache when `cached` comes back true
    // (the caller resets it), otherwise new (the caller finalises it).
    sqlite3_stmt* statement(std::string_view sql, bool& cached);
    void bind(sqlite3_stmt* statement, const std::vector<Value>& values);
    void commit();
    void rollback() noexcept;
    // What COMMIT would refuse before writing: foreign keys still unresolved.
    void checkDeferredKeys();
    void commitLater();
    void awaitCommit();
    std::int64_t runNow(std::string_view sql, const std::vector<Value>& values);
    struct LaterStatement {
        std::string sql;
        std::vector<Value> values;
    };
    void leaveFilesAsFound() noexcept;
    static int logGrew(void* database, sqlite3* handle, const char* name, int pages);

    class Checkpointer;
    class Committer;
    sqlite3* handle_ = nullptr;
    // Started by the first COMMIT left to it; destroyed before the checkpointer.
    std::unique_ptr<Committer> committer_;
    bool committing_ = false;  // a COMMIT was left to the committer and not yet told
    bool collecting_ = false;  // inside the body of transactionCommittedLater
    std::vector<LaterStatement> later_;
    std::unique_ptr<Checkpointer> checkpointer_;  // started by the first log that grows past the bound
    bool leaveFilesAsFound_ = false;
    // Statements kept prepared, by their text; finalised before the connection closes.
    std::unordered_map<std::string, sqlite3_stmt*, StatementHash, std::equal_to<>> statements_;
};

}  // namespace ravo
