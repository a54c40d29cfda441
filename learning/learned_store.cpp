// Opening, repair, migration and loading of the learned-word store.
#include "learning/learned_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "core/log.h"
#include "learning/store_values.h"
#include "platform/notification_center.h"
#include "platform/text.h"

namespace ravo {
namespace fs = std::filesystem;
using Value = SQLiteDatabase::Value;

namespace {
// Script n brings a database from version n - 1 to n.
const char* const migrations[] = {
    "CREATE TABLE IF NOT EXISTS words (\n"
    "    id INTEGER PRIMARY KEY,\n"
    "    mode TEXT NOT NULL,\n"
    "    reading TEXT NOT NULL,\n"
    "    text TEXT NOT NULL,\n"
    "    kind INTEGER NOT NULL,\n"
    "    count INTEGER NOT NULL,\n"
    "    pinned INTEGER NOT NULL DEFAULT 0,\n"
    "    first_used REAL NOT NULL,\n"
    "    last_used REAL NOT NULL,\n"
    "    UNIQUE (mode, reading, text)\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS events (\n"
    "    word_id INTEGER NOT NULL REFERENCES words(id) ON DELETE CASCADE,\n"
    "    at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS events_at ON events(at);\n"
    "CREATE TABLE IF NOT EXISTS deletions (\n"
    "    mode TEXT NOT NULL,\n"
    "    reading TEXT NOT NULL,\n"
    "    text TEXT NOT NULL,\n"
    "    kind INTEGER NOT NULL,\n"
    "    deleted_at REAL NOT NULL,\n"
    "    PRIMARY KEY (mode, reading, text)\n"
    ");",

    "CREATE TABLE IF NOT EXISTS ngrams (\n"
    "    mode TEXT NOT NULL,\n"
    "    gram TEXT NOT NULL,\n"
    "    count INTEGER NOT NULL,\n"
    "    last_used REAL NOT NULL,\n"
    "    PRIMARY KEY (mode, gram)\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS ngrams_last_used ON ngrams(mode, last_used);\n"
    "CREATE TABLE IF NOT EXISTS ngram_events (\n"
    "    mode TEXT NOT NULL,\n"
    "    gram TEXT NOT NULL,\n"
    "    at REAL NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS ngram_events_at ON ngram_events(at);",

    "ALTER TABLE words ADD COLUMN shown TEXT NOT NULL DEFAULT '';\n"
    "ALTER TABLE words ADD COLUMN script TEXT NOT NULL DEFAULT '';",
};

bool isDamage(const SQLiteDatabase::Error& e) { return e.primaryCode() == SQLITE_CORRUPT || e.primaryCode() == SQLITE_NOTADB; }

std::int64_t readVersion(SQLiteDatabase& database) {
    std::int64_t version = 0;
    database.query("PRAGMA user_version", {}, [&](const SQLiteDatabase::Row& row) { version = row.int64(0); });
    return version;
}

std::unique_ptr<SQLiteDatabase> openChecked(const fs::path& path, bool check) {
    auto database = std::make_unique<SQLiteDatabase>(path);
    // The whole file is read only when some process left it open: SQLite's
    // journal keeps a cleanly closed file whole.
    if (check) database->quickCheck();
    // A version no Ravo writes: the file belongs to another program.
    if (const std::int64_t version = readVersion(*database); version < 0)
        throw SQLiteDatabase::Error(SQLITE_NOTADB, "schema version " + std::to_string(version));
    return database;
}

// yyyy-MM-ddTHHmmss in UTC.
std::string timeStamp(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date.timePoint());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H%M%S", &utc);
    return text;
}
}  // namespace

std::size_t LearnedStore::KeyHash::operator()(const IndexKeyView& k) const {
    return platform::text::canonicalHash(k.reading) * 31 + static_cast<std::size_t>(k.mode);
}
std::size_t LearnedStore::KeyHash::operator()(const WordKey& k) const {
    return (platform::text::canonicalHash(k.reading) * 31 + platform::text::canonicalHash(k.text)) * 31 +
           static_cast<std::size_t>(k.mode);
}
bool LearnedStore::KeyEqual::operator()(const IndexKeyView& a, const IndexKeyView& b) const {
    return a.mode == b.mode && platform::text::canonicallyEqual(a.reading, b.reading);
}
bool LearnedStore::KeyEqual::operator()(const WordKey& a, const WordKey& b) const {
    return a.mode == b.mode && platform::text::canonicallyEqual(a.reading, b.reading) &&
           platform::text::canonicallyEqual(a.text, b.text);
}

LearnedStore::LearnedStore(const fs::path& path, std::optional<PinyinSyllabary> syllabary,
                           const platform::Clock& clock, platform::MainLoop* nGramLoop)
    : clock_(clock), syllabary_(std::move(syllabary)) {
    fs::create_directories(path.parent_path());
    // There is no backup exclusion to set on this platform. The file is kept
    // readable by its user only (SQLite gives its -wal and -shm the same mode).
    openMarkers_.emplace(path);
    openDatabase(path, openMarkers_->uncleanBefore());
    if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0)
        Log::learning().error("Learned store not protected: %{public}s", std::generic_category().message(errno));
    migrate();
    try {
        checkSchema();
    } catch (const SQLiteDatabase::Error& e) {
        // A table, column or key missing: the file would fail the same way at every launch.
        if (e.primaryCode() != SQLITE_ERROR) throw;
        Log::learning().error("Learned store damaged, set aside: %{public}s", e.description());
        database_.reset();
        setAside(path, Date::now(clock_));
        database_ = openChecked(path, true);
        migrate();
    }
    pruneDeletions();
    // Read first: a commit of another connection while loading shows as a newer version.
    dataVersion_ = dataVersion();
    if (!nGramLoop) {
        loadAll();
        return;
    }
    // Thousands of n-gram rows are the slowest part of opening; the words are
    // not. Their read starts first, so it runs beside the words' load too.
    loadNGramsInBackground(path, *nGramLoop);
    loadWords();
}

std::int64_t LearnedStore::dataVersion() {
    std::int64_t version = 0;
    database_->query("PRAGMA data_version", {}, [&](const SQLiteDatabase::Row& row) { version = row.int64(0); });
    return version;
}

bool LearnedStore::followOtherConnections() {
    // Looked for before every key: one's own COMMIT still being written is not
    // waited for. Nobody else can commit while it holds the write lock, and
    // what they committed before it is found at the next look.
    if (database_->commitUnderWay()) return false;
    settle();
    try {
        const std::int64_t version = dataVersion();
        if (version == dataVersion_) return false;
        // One snapshot of every table, so a commit in the middle is not half read.
        database_->execute("BEGIN");
        try {
            dataVersion_ = dataVersion();
            loadAll();
            database_->execute("COMMIT");
        } catch (...) {
            database_->execute("ROLLBACK");
            throw;
        }
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Learned words of another process not read: %{public}s", e.description());
        return false;
    }
    postChange();
    return true;
}

void LearnedStore::checkSchema() {
    // Compiled, not run: together they name every column, and the one conflict
    // target, that the store's statements rely on.
    const char* const probes[] = {
        "SELECT id, mode, reading, text, kind, count, pinned, first_used, last_used, shown, script FROM words",
        "SELECT word_id, at FROM events",
        "SELECT mode, reading, text, kind, deleted_at FROM deletions",
        "INSERT INTO ngrams (mode, gram, count, last_used) VALUES ('', '', 1, 0)\n"
        "ON CONFLICT (mode, gram) DO UPDATE SET count = count + 1, last_used = excluded.last_used",
        "SELECT mode, gram, at FROM ngram_events",
    };
    for (const char* probe : probes) database_->query(std::string("EXPLAIN ") + probe, {}, [](const SQLiteDatabase::Row&) {});
}

LearnedStore::~LearnedStore() {
    // The last learning is kept before the file closes; nobody is left to tell of a failure but the log.
    if (!pendingCommit_) return;
    if (const auto failure = database_->finishCommit())
        Log::learning().error("%{public}s not saved: %{public}s", pendingCommit_->learning ? "Learning" : "Unlearning",
                              failure->description());
}

void LearnedStore::openDatabase(const fs::path& path, bool check) {
    try {
        database_ = openChecked(path, check);
    } catch (const SQLiteDatabase::Error& e) {
        if (!isDamage(e)) throw;
        Log::learning().error("Learned store damaged, set aside: %{public}s", e.description());
        setAside(path, Date::now(clock_));
        database_ = openChecked(path, true);
    }
}

void LearnedStore::setAside(const fs::path& path, Date now) {
    const std::string base = path.string();
    const std::string stamp = timeStamp(now);
    const char* const suffixes[] = {"", "-wal", "-shm"};
    // An earlier copy with the same time stamp is never overwritten.
    std::string target;
    for (int attempt = 1;; ++attempt) {
        target = base;
        target += ".damaged-";
        target += stamp;
        if (attempt > 1) {
            target += '-';
            target += std::to_string(attempt);
        }
        bool free = true;
        for (const char* suffix : suffixes) free = free && !fs::exists(target + suffix);
        if (free) break;
    }
    for (const char* suffix : suffixes) {
        const std::string from = base + suffix;
        if (!fs::exists(from)) continue;
        const std::string to = target + suffix;
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
            throw fs::filesystem_error("Damaged learned store not set aside", from, to,
                                       std::error_code(errno, std::generic_category()));
    }
}

void LearnedStore::migrate() {
    const auto newer = [](std::int64_t version) {
        Log::learning().notice("Learned store from a newer Ravo (schema %{public}ld), used as it is", version);
    };
    if (const std::int64_t version = readVersion(*database_); version >= schemaVersion) {
        if (version > schemaVersion) newer(version);
        return;
    }
    database_->transaction([&] {
        // Read again under the write lock: another process opening the same
        // new file may have migrated it since.
        const std::int64_t version = readVersion(*database_);
        if (version > schemaVersion) newer(version);
        if (version >= schemaVersion) return;
        for (std::int64_t n = version + 1; n <= schemaVersion; ++n) database_->execute(migrations[n - 1]);
        database_->execute("PRAGMA user_version = " + std::to_string(schemaVersion));
    });
}

void LearnedStore::pruneDeletions() {
    const Date oldest = Date::now(clock_).adding(-deletionRetention);
    database_->transaction([&] {
        database_->run("DELETE FROM deletions WHERE deleted_at < ?", {Value::real(oldest.secondsSinceReferenceDate)});
    });
}

void LearnedStore::loadAll() {
    loadWords();
    loadNGrams();
}

void LearnedStore::loadWords() {
    WordMap words;
    Index index;
    Deletions deletions;
    std::unordered_set<std::int64_t> skipped;
    database_->query(
        "SELECT id, mode, reading, text, kind, count, pinned, first_used, last_used, shown, script FROM words", {},
        [&](const SQLiteDatabase::Row& row) {
            const auto mode = fromRaw<InputMode>(row.text(1));
            const auto kind = LearnedWord::kindFromRaw(row.int64(4));
            if (!mode || !kind) {
                skipped.insert(row.int64(0));
                return;
            }
            std::string shown = row.text(9);
            std::string text = row.text(3);
            LearnedWord word = LearnedWord::make(
                row.int64(0), *mode, row.text(2), text, *kind, store::clampedCount(row.int64(5)), row.int64(6) != 0,
                store::clampedDate(row.real(7)), store::clampedDate(row.real(8)),
                shown.empty() ? std::optional<std::string>() : std::move(shown), fromRaw<ChineseScript>(row.text(10)));
            auto [slot, added] = words.insert_or_assign(word.id, std::move(word));
            if (added) index[IndexKey{slot->second.mode, slot->second.reading}].add(&slot->second);
        });
    database_->query("SELECT mode, reading, text, kind, deleted_at FROM deletions", {},
                     [&](const SQLiteDatabase::Row& row) {
                         const auto mode = fromRaw<InputMode>(row.text(0));
                         const auto kind = LearnedWord::kindFromRaw(row.int64(3));
                         if (!mode || !kind) return;
                         WordDeletion d{*mode, row.text(1), row.text(2), *kind, store::clampedDate(row.real(4))};
                         WordKey key{d.mode, d.reading, d.text};
                         deletions.insert_or_assign(std::move(key), std::move(d));
                     });
    words_ = std::move(words);
    skippedWordIds_ = std::move(skipped);
    index_ = std::move(index);
    deletions_ = std::move(deletions);
}

void LearnedStore::reloadAfterFailure() noexcept {
    try {
        loadAll();
    } catch (const std::exception&) {
        // Memory keeps what the failed write left; the next write reloads again.
    }
}

void LearnedStore::postChange() { platform::NotificationCenter::defaultCenter().post(didChangeNotification, this); }

std::string LearnedStore::storedText(std::string_view text, InputMode mode) const {
    if (mode == InputMode::chinese) {
        if (auto forms = chineseForms_.lock()) {
            if (auto simplified = forms->simplified(text)) return *std::move(simplified);
        }
    }
    return std::string(text);
}

}  // namespace ravo
