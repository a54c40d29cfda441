/*
 * Runs store tests against a real database file while a second connection reads or alters that
 * file from outside. SetUp only names the path; a test calls open() to build the store and start
 * counting its change notifications. inspect() first waits for the store's writes, then hands out
 * the second connection. The failure helpers use that connection to put triggers into the file's
 * schema, so errors arise inside the store's own transactions.
 */
#pragma once
// A learned store on a real SQLite file in a temporary folder, a manual clock,
// a second connection to look into (and sabotage) the file, and small doubles
// of the script converter and the pinyin syllabary.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "learning/learned_store.h"
#include "learning/tests/temporary_folder.h"
#include "platform/notification_center.h"
#include "platform/text.h"

namespace ravo::testing {

// Seconds since 2001 of a day in 2026, at midnight UTC.
inline Date day(int month, int dayOfMonth) {
    using namespace std::chrono;
    // For example, day(6, 1) is 20605 days after 1970 before Date::from converts it. A day past
    // the month's end runs over: day(6, 31) is 1 July.
    const sys_days date = year(2026) / month / dayOfMonth;
    return Date::from(platform::TimePoint(date.time_since_epoch()));
}

// A raw connection to the store's file.
class Inspector {
public:
    explicit Inspector(const std::filesystem::path& path) {
        // A missing file is created but a missing folder is not, so this throws until the folder
        // exists.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open");
        // Waits up to a second for a lock the store holds instead of failing at once.
        sqlite3_busy_timeout(db_, 1000);
    }
    ~Inspector() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied before being freed.
            std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(message + " in " + sql);
        }
    }
    // Every row, columns joined by "|".
    std::vector<std::string> rows(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        // Only the first statement of the text is prepared; exec runs several.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i) row += "|";
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                // The byte count is asked for after the text, so it measures the UTF-8 form, and
                // text with NUL characters keeps its full length.
                row += t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : "NULL";
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }
    std::int64_t number(const std::string& sql) {
        auto r = rows(sql);
        // No row gives -1. Of several columns the first is read, as stoll stops at the "|"; a NULL
        // makes it throw.
        return r.empty() ? -1 : std::stoll(r[0]);
    }
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Traditional and simplified forms of a few characters.
class FakeChineseForms : public ChineseForms {
public:
    // Set to false, both conversions return nullopt, as if there were no converter.
    bool available = true;
    std::optional<std::string> simplified(std::string_view text) override {
        if (!available) return std::nullopt;
        return replace(text, false);
    }
    std::optional<std::string> text(std::string_view text, ChineseScript script) override {
        if (!available) return std::nullopt;
        if (script == ChineseScript::simplified) return replace(text, false);
        if (script == ChineseScript::traditional) return replace(text, true);
        return std::nullopt;
    }

private:
    std::string replace(std::string_view text, bool toTraditional) {
        static const std::vector<std::pair<std::string, std::string>> pairs = {
            {"國", "国"}, {"學", "学"}, {"體", "体"}, {"門", "门"}};
        std::string out;
        for (const std::string& c : platform::text::characters(text)) {
            std::string r = c;
            for (const auto& [traditional, simple] : pairs) {
                // Compares the original character, not the result, so one replacement never sets
                // off another. Characters outside the table pass unchanged.
                if (!toTraditional && c == traditional) r = simple;
                if (toTraditional && c == simple) r = traditional;
            }
            out += r;
        }
        return out;
    }
};

inline PinyinSyllabary syllabary() {
    // Some strings split in more than one way: "xian" is also xi + an, and "fange" is fan + ge or
    // fang + e.
    return PinyinSyllabary(WordSet{"xi", "an", "xian", "fan", "fang", "ge", "e", "zhong", "guo", "ni", "hao", "ang",
                                   "ba", "ban", "bang"});
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        temporary.emplace("ravo-store");
        folder = temporary->path();
        path = folder / "Learning" / "learned.sqlite";
        clock.set(day(6, 1).timePoint());
    }
    void TearDown() override {
        // The store goes first, as its file lies in the folder.
        store.reset();
        temporary.reset();
    }

    LearnedStore& open(std::optional<PinyinSyllabary> syllabary = testing::syllabary()) {
        token.reset();
        // Destroyed before the new store is built; assignment alone would have both open on the
        // file for a moment.
        store.reset();
        store = std::make_unique<LearnedStore>(path, std::move(syllabary), clock);
        // Counting starts after construction, so notifications posted while opening are not
        // included.
        changes = 0;
        token = platform::NotificationCenter::defaultCenter().addObserver(
            LearnedStore::didChangeNotification, store.get(), [this](const platform::Notification&) { ++changes; });
        return *store;
    }
    // The file as the store left it: a learning's COMMIT still under way is waited for.
    Inspector& inspect() {
        if (store) store->waitForWrites();
        // Opened once and kept when the store is reopened, so it stays on the file it first
        // opened.
        if (!inspector) inspector = std::make_unique<Inspector>(path);
        return *inspector;
    }
    Date now() const { return Date::now(clock); }
    void advance(double seconds) { clock.advance(platform::seconds(seconds)); }

    static Commit word(std::string reading, std::string text, std::optional<std::string> context = std::nullopt) {
        // Commit takes the text before the reading, the reverse of this helper.
        Commit c(text, reading, {}, true);
        c.context = std::move(context);
        return c;
    }
    const LearnedWord* find(InputMode mode, const std::string& text) {
        for (const auto& w : store->allWords(mode))
            if (w.text == text) {
                // The copy outlives the loop, but the next successful find overwrites what an
                // earlier pointer shows.
                found = w;
                return &found;
            }
        return nullptr;
    }
    // Makes every later statement of this kind fail inside the store's transactions.
    void failInserts(const std::string& table) {
        // ABORT undoes the failing statement but leaves the transaction open, so rolling back is
        // up to the store. The trigger stays in the file across reopenings until it is dropped.
        inspect().exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
                       " BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    }
    void stopFailingInserts(const std::string& table) { inspect().exec("DROP TRIGGER fail_" + table); }
    // Makes COMMIT fail after any update of a word (a deferred foreign key).
    void failCommitsAfterWordUpdates() {
        // The value -1 refers to no word, yet the deferred key lets the statement pass and fails
        // only at COMMIT. Inserts of words set it off too. It needs foreign keys enforced on the
        // store's connection, a setting SQLite keeps per connection.
        inspect().exec(
            "CREATE TABLE sabotage (x INTEGER REFERENCES words(id) DEFERRABLE INITIALLY DEFERRED);"
            "CREATE TRIGGER sabotage_update AFTER UPDATE ON words BEGIN INSERT INTO sabotage VALUES (-1); END;"
            "CREATE TRIGGER sabotage_insert AFTER INSERT ON words BEGIN INSERT INTO sabotage VALUES (-1); END;");
    }

    std::optional<TemporaryFolder> temporary;
    std::filesystem::path folder, path;
    // Declared before the store that is built with it, so it is destroyed after it.
    platform::ManualClock clock;
    std::unique_ptr<LearnedStore> store;
    std::unique_ptr<Inspector> inspector;
    platform::ObserverToken token;
    int changes = 0;
    LearnedWord found;
};

}  // namespace ravo::testing
