#include "learning/sqlite_database.h"

#include <sqlite3.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ravo {
namespace {
struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// The program's statements are fixed texts; more than this means texts built
// at run time, which are not worth keeping.
constexpr std::size_t maximumCachedStatements = 64;
}  // namespace

// Writes the log back into the database file on its own connection, so the
// syncs it needs never hold up a commit of the main connection. Requests that
// come while one runs are served by one more checkpoint.
class SQLiteDatabase::Checkpointer {
public:
    explicit Checkpointer(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void request() {
        {
            std::lock_guard lock(mutex_);
            ++requested_;
        }
        wake_.notify_all();
    }
    void waitUntilServed() {
        std::unique_lock lock(mutex_);
        const auto target = requested_;
        wake_.wait(lock, [&] { return served_ >= target || stopping_; });
    }

private:
    void run() {
        sqlite3* connection = nullptr;
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || served_ < requested_; });
            if (stopping_) break;
            const auto target = requested_;
            lock.unlock();
            if (!connection &&
                sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
                    SQLITE_OK) {
                sqlite3_close(connection);
                connection = nullptr;
            }
            if (connection) {
                // This connection syncs: the log before it is copied, the file after.
                sqlite3_exec(connection, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
                sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            lock.lock();
            served_ = target;
            wake_.notify_all();
        }
        lock.unlock();
        if (connection) {
            // The main connection closes last and writes back what is left.
            sqlite3_db_config(connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close(connection);
        }
    }

    const std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint64_t requested_ = 0;
    std::uint64_t served_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// What the page cache keeps between commits left to the committer.
constexpr int keptCacheBytes = 1 << 20;

// A connection's current figure of `op` (SQLITE_DBSTATUS_*).
static int connectionStatus(sqlite3* handle, int op) {
    int current = 0, highest = 0;
    sqlite3_db_status(handle, op, &current, &highest, 0);
    return current;
}

// Runs the connection's COMMIT, one at a time, while the thread that began the
// transaction goes on; a failed COMMIT is rolled back here.
class SQLiteDatabase::Committer {
public:
    explicit Committer(SQLiteDatabase& database) : database_(database), thread_([this] { run(); }) {}
    ~Committer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void start(std::vector<LaterStatement> statements) {
        {
            std::lock_guard lock(mutex_);
            statements_ = std::move(statements);
            requested_ = true;
            done_ = false;
        }
        wake_.notify_all();
    }
    // The outcome of the COMMIT started last: no error, or its code and message.
    std::optional<Error> wait() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return done_; });
        return failure_;
    }
    bool done() {
        std::lock_guard lock(mutex_);
        return done_;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || requested_; });
            if (!requested_) break;
            requested_ = false;
            const std::vector<LaterStatement> statements = std::move(statements_);
            statements_.clear();
            lock.unlock();
            std::optional<Error> failure;
            try {
                for (const LaterStatement& statement : statements) database_.runNow(statement.sql, statement.values);
                if (sqlite3_exec(database_.handle_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
                    throw database_.lastError();
                // The pages these commits touch one by one would otherwise stay
                // cached up to the cache's size (megabytes after an hour's
                // typing) for reads that come once at the start; past a
                // commit's working set the cache starts over and the next
                // commit reads its few pages back from the file.
                if (connectionStatus(database_.handle_, SQLITE_DBSTATUS_CACHE_USED) > keptCacheBytes)
                    sqlite3_db_release_memory(database_.handle_);
            } catch (const Error& e) {
                failure = e;
                database_.rollback();
            } catch (const std::exception& e) {
                // Out of memory making a statement: told like SQLite's own.
                failure = Error(SQLITE_NOMEM, e.what());
                database_.rollback();
            }
            lock.lock();
            failure_ = std::move(failure);
            done_ = true;
            wake_.notify_all();
        }
    }

    SQLiteDatabase& database_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<LaterStatement> statements_;
    bool requested_ = false;
    bool done_ = true;
    bool stopping_ = false;
    std::optional<Error> failure_;
    std::thread thread_;
};

SQLiteDatabase::Error::Error(int code, std::string message)
    : std::runtime_error("SQLite error " + std::to_string(code) + ": " + message),
      code_(code),
      message_(std::move(message)) {}

SQLiteDatabase::SQLiteDatabase(const std::filesystem::path& path) {
    // SQLite's count of the memory it uses takes a process-wide lock at every
    // allocation; nothing here reads it. Effective only before SQLite's first use.
    static const int memoryStatusOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)memoryStatusOff;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &handle_, flags, nullptr) != SQLITE_OK) {
        std::string message = handle_ ? sqlite3_errmsg(handle_) : "open failed";
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw Error(SQLITE_CANTOPEN, message);
    }
    sqlite3_extended_result_codes(handle_, 1);
    sqlite3_busy_timeout(handle_, 200);
    try {
        // Turning a new file to WAL upgrades the pragma's own read lock, which
        // SQLite refuses at once, with no wait, while another connection opens
        // the same file: processes that open a new store together take turns.
        for (int attempt = 1;; ++attempt) {
            try {
                execute("PRAGMA journal_mode = WAL");
                break;
            } catch (const Error& e) {
                if (e.primaryCode() != SQLITE_BUSY || attempt == 200) throw;
                sqlite3_sleep(10);
            }
        }
        execute("PRAGMA synchronous = NORMAL");
        execute("PRAGMA foreign_keys = ON");
        // A log that grew while commits came faster than checkpoints is cut
        // back to this when it starts over.
        execute("PRAGMA journal_size_limit = 4194304");
        // A store of 100,000 words with its indexes stays in memory (16 MB).
        execute("PRAGMA cache_size = -16384");
        // A statement's undo pages (a commit's n-grams touch dozens) stay in
        // memory instead of spilling into a temporary file made and removed
        // on the key path.
        execute("PRAGMA temp_store = MEMORY");
        // Nothing on this connection syncs: the log's header, rewritten when the
        // log starts over after a checkpoint, would otherwise be synced by the
        // commit that starts it. The checkpointer syncs before and after it
        // copies, so the file stays whole; a lost machine loses the latest commits.
        execute("PRAGMA synchronous = OFF");
        // In place of SQLite's checkpoints on this connection.
        sqlite3_wal_hook(handle_, &SQLiteDatabase::logGrew, this);
    } catch (...) {
        leaveFilesAsFound();
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw;
    }
}

void SQLiteDatabase::leaveFilesAsFound() noexcept {
    // Closing would otherwise checkpoint the write-ahead log into the file and delete it.
    leaveFilesAsFound_ = true;
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

int SQLiteDatabase::logGrew(void* database, sqlite3* handle, const char* name, int pages) {
    auto* self = static_cast<SQLiteDatabase*>(database);
    if (pages < checkpointPages || self->leaveFilesAsFound_) return SQLITE_OK;
    if (!self->checkpointer_) {
        const char* file = sqlite3_db_filename(handle, name);
        if (!file || !*file) return SQLITE_OK;
        self->checkpointer_ = std::make_unique<Checkpointer>(file);
    }
    self->checkpointer_->request();
    return SQLITE_OK;
}

void SQLiteDatabase::waitForCheckpoints() {
    awaitCommit();
    if (checkpointer_) checkpointer_->waitUntilServed();
}

void SQLiteDatabase::emptyLog() {
    if (leaveFilesAsFound_) return;
    awaitCommit();
    checkpointer_.reset();
    // Synced like the checkpointer's copies; the connection goes back to not
    // syncing. Another process's reader is not waited for: an exit does not hang.
    sqlite3_exec(handle_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(handle_, 0);
    sqlite3_wal_checkpoint_v2(handle_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(handle_, 200);
    sqlite3_exec(handle_, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
}

void SQLiteDatabase::checkDeferredKeys() {
    int unresolved = 0;
    int highest = 0;
    sqlite3_db_status(handle_, SQLITE_DBSTATUS_DEFERRED_FKS, &unresolved, &highest, 0);
    if (unresolved != 0) throw Error(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed");
}

void SQLiteDatabase::commitLater() {
    if (!committer_) committer_ = std::make_unique<Committer>(*this);
    committing_ = true;
    committer_->start(std::move(later_));
    later_.clear();
}

void SQLiteDatabase::runLater(std::string_view sql, std::vector<Value> values) {
    if (!collecting_) {
        run(sql, values);
        return;
    }
    later_.push_back({std::string(sql), std::move(values)});
}

void SQLiteDatabase::awaitCommit() {
    // The outcome stays to be told by finishCommit.
    if (committing_) committer_->wait();
}

bool SQLiteDatabase::commitUnderWay() { return committing_ && !committer_->done(); }

std::int64_t SQLiteDatabase::cachedBytes() {
    awaitCommit();
    return connectionStatus(handle_, SQLITE_DBSTATUS_CACHE_USED);
}

std::int64_t SQLiteDatabase::cacheHits() {
    awaitCommit();
    return connectionStatus(handle_, SQLITE_DBSTATUS_CACHE_HIT);
}

std::optional<SQLiteDatabase::Error> SQLiteDatabase::finishCommit() {
    if (!committing_) return std::nullopt;
    committing_ = false;
    return committer_->wait();
}

SQLiteDatabase::~SQLiteDatabase() {
    committer_.reset();
    checkpointer_.reset();
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    // The write-back at closing syncs like the checkpointer's.
    if (!leaveFilesAsFound_) sqlite3_exec(handle_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    sqlite3_close(handle_);
}

SQLiteDatabase::Error SQLiteDatabase::lastError() const {
    return Error(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_));
}

void SQLiteDatabase::quickCheck() {
    awaitCommit();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle_, "PRAGMA quick_check(1)", -1, &raw, nullptr) != SQLITE_OK || !raw) {
        sqlite3_finalize(raw);
        throw lastError();
    }
    Statement statement(raw);
    std::string result;
    while (true) {
        const int step = sqlite3_step(raw);
        if (step == SQLITE_ROW) {
            result = Row(raw).text(0);
        } else if (step == SQLITE_DONE) {
            if (result != "ok") {
                leaveFilesAsFound();
                throw Error(SQLITE_CORRUPT, result);
            }
            return;
        } else {
            const Error error = lastError();
            leaveFilesAsFound();
            throw error;
        }
    }
}

namespace {
// A statement for one call: a cached one is reset afterwards, any other finalised.
class Prepared {
public:
    Prepared(sqlite3_stmt* statement, bool cached) : statement_(statement), cached_(cached) {}
    ~Prepared() {
        if (cached_) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        } else {
            sqlite3_finalize(statement_);
        }
    }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_;
    bool cached_;
};
}  // namespace

sqlite3_stmt* SQLiteDatabase::statement(std::string_view sql, bool& cached) {
    // Parsing a statement costs more than running most of them: imports run
    // the same few thousands of times.
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        cached = true;
        return found->second;
    }
    cached = statements_.size() < maximumCachedStatements;
    sqlite3_stmt* raw = nullptr;
    const unsigned flags = cached ? SQLITE_PREPARE_PERSISTENT : 0;
    if (sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()), flags, &raw, nullptr) != SQLITE_OK ||
        !raw) {
        sqlite3_finalize(raw);
        throw lastError();
    }
    if (cached) statements_.emplace(std::string(sql), raw);
    return raw;
}

void SQLiteDatabase::bind(sqlite3_stmt* raw, const std::vector<Value>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        int result = SQLITE_OK;
        if (auto* n = std::get_if<std::int64_t>(&values[i].value)) {
            result = sqlite3_bind_int64(raw, index, *n);
        } else if (auto* d = std::get_if<double>(&values[i].value)) {
            result = sqlite3_bind_double(raw, index, *d);
        } else if (auto* s = std::get_if<std::string>(&values[i].value)) {
            // With its length, so a NUL inside the text is kept. Not copied: the
            // values outlive the statement's use, which is reset or finalised
            // before the call that bound them returns.
            result = sqlite3_bind_text64(raw, index, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
        } else {
            result = sqlite3_bind_null(raw, index);
        }
        if (result != SQLITE_OK) throw lastError();
    }
}

std::int64_t SQLiteDatabase::run(std::string_view sql, const std::vector<Value>& values) {
    awaitCommit();
    return runNow(sql, values);
}

std::int64_t SQLiteDatabase::runNow(std::string_view sql, const std::vector<Value>& values) {
    bool cached = false;
    sqlite3_stmt* raw = statement(sql, cached);
    const Prepared prepared(raw, cached);
    bind(prepared.get(), values);
    const int step = sqlite3_step(prepared.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) throw lastError();
    return sqlite3_last_insert_rowid(handle_);
}

void SQLiteDatabase::query(std::string_view sql, const std::vector<Value>& values,
                           const std::function<void(const Row&)>& row) {
    awaitCommit();
    bool cached = false;
    sqlite3_stmt* raw = statement(sql, cached);
    const Prepared prepared(raw, cached);
    bind(prepared.get(), values);
    while (true) {
        const int step = sqlite3_step(prepared.get());
        if (step == SQLITE_ROW) {
            row(Row(prepared.get()));
        } else if (step == SQLITE_DONE) {
            return;
        } else {
            throw lastError();
        }
    }
}

void SQLiteDatabase::execute(const std::string& sql) {
    awaitCommit();
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) throw lastError();
}

void SQLiteDatabase::commit() {
    // A failed commit is rolled back by the caller's handler.
    execute("COMMIT");
}

void SQLiteDatabase::rollback() noexcept {
    sqlite3_exec(handle_, "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string SQLiteDatabase::Row::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (!bytes) return {};
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::int64_t SQLiteDatabase::Row::int64(int column) const { return sqlite3_column_int64(statement_, column); }
double SQLiteDatabase::Row::real(int column) const { return sqlite3_column_double(statement_, column); }
bool SQLiteDatabase::Row::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

}  // namespace ravo
