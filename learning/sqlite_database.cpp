#include "learning/sqlite_database.h"

#include <sqlite3.h>

#include <memory>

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

SQLiteDatabase::Error::Error(int code, std::string message)
    : std::runtime_error("SQLite error " + std::to_string(code) + ": " + message),
      code_(code),
      message_(std::move(message)) {}

SQLiteDatabase::SQLiteDatabase(const std::filesystem::path& path) {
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
        execute("PRAGMA journal_mode = WAL");
        execute("PRAGMA synchronous = NORMAL");
        execute("PRAGMA foreign_keys = ON");
        // A store of 100,000 words with its indexes stays in memory (16 MB).
        execute("PRAGMA cache_size = -16384");
    } catch (...) {
        leaveFilesAsFound();
        sqlite3_close(handle_);
        handle_ = nullptr;
        throw;
    }
}

void SQLiteDatabase::leaveFilesAsFound() noexcept {
    // Closing would otherwise checkpoint the write-ahead log into the file and delete it.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

SQLiteDatabase::~SQLiteDatabase() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(handle_);
}

SQLiteDatabase::Error SQLiteDatabase::lastError() const {
    return Error(sqlite3_extended_errcode(handle_), sqlite3_errmsg(handle_));
}

void SQLiteDatabase::quickCheck() {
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
            // With its length, so a NUL inside the text is kept.
            result = sqlite3_bind_text64(raw, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            result = sqlite3_bind_null(raw, index);
        }
        if (result != SQLITE_OK) throw lastError();
    }
}

std::int64_t SQLiteDatabase::run(std::string_view sql, const std::vector<Value>& values) {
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
