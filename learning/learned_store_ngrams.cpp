// Personal n-grams: the counts behind the blended language models.
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "learning/learned_store.h"
#include "learning/store_values.h"

namespace ravo {
using store::value;

// Filled by the worker, taken in on the store's thread.
struct LearnedStore::NGramLoad {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::map<InputMode, PersonalNGrams> grams;
    std::map<InputMode, std::int64_t> rows;
    std::string error;
    // Rows the store deleted before taking the read in (its thread only):
    // they go from the counts read, whether the read saw them or not.
    std::vector<std::pair<InputMode, std::string>> deleted;

    bool hasEnded() {
        std::lock_guard lock(mutex);
        return done;
    }
};

namespace {

// The rows as a read-only connection of the worker's own sees them; an error's message, or empty.
std::string readNGrams(const std::filesystem::path& path, std::map<InputMode, PersonalNGrams>& grams,
                       std::map<InputMode, std::int64_t>& rows) {
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(handle, 200);
        code = sqlite3_prepare_v2(handle, "SELECT mode, gram, count FROM ngrams", -1, &statement, nullptr);
    }
    while (code == SQLITE_OK || code == SQLITE_ROW) {
        code = sqlite3_step(statement);
        if (code != SQLITE_ROW) break;
        const auto* modeText = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const auto mode = fromRaw<InputMode>(modeText ? modeText : "");
        if (!mode) continue;
        const auto* gram = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement, 1));
        auto slot = grams.try_emplace(*mode, LearnedStore::nGramOrder).first;
        slot->second.add(std::string_view(gram ? gram : "", gram ? length : 0),
                         store::clampedCount(sqlite3_column_int64(statement, 2)));
        rows[*mode] += 1;
    }
    std::string error;
    if (code != SQLITE_DONE) error = handle ? sqlite3_errmsg(handle) : "open failed";
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return error;
}

}  // namespace

std::shared_ptr<PersonalNGrams> LearnedStore::personalNGrams(InputMode mode) {
    auto& grams = nGrams_[mode];
    if (!grams) grams = std::make_shared<PersonalNGrams>(nGramOrder);
    return grams;
}

bool LearnedStore::hasNGrams() {
    awaitNGrams();
    for (const auto& [mode, rows] : nGramRows_)
        if (rows > 0) return true;
    return false;
}

void LearnedStore::loadNGramsInBackground(const std::filesystem::path& path, platform::MainLoop& loop) {
    auto load = std::make_shared<NGramLoad>();
    nGramLoad_ = load;
    std::weak_ptr<int> alive = alive_;
    loop.runInBackground<bool>(
        [load, path](const platform::CancellationToken&) {
            std::map<InputMode, PersonalNGrams> grams;
            std::map<InputMode, std::int64_t> rows;
            std::string error = readNGrams(path, grams, rows);
            {
                std::lock_guard lock(load->mutex);
                load->grams = std::move(grams);
                load->rows = std::move(rows);
                load->error = std::move(error);
                load->done = true;
            }
            load->ended.notify_all();
            return true;
        },
        [this, alive, load](bool) {
            if (alive.expired() || nGramLoad_ != load) return;
            try {
                adoptNGrams(*load);
            } catch (const SQLiteDatabase::Error& e) {
                // They count nothing until the store reads its file again.
                Log::learning().error("Personal n-grams not read: %{public}s", e.description());
            }
        });
}

void LearnedStore::awaitNGrams() {
    if (!nGramLoad_) return;
    NGramLoad& load = *nGramLoad_;
    {
        std::unique_lock lock(load.mutex);
        load.ended.wait(lock, [&] { return load.done; });
    }
    adoptNGrams(load);
}

void LearnedStore::adoptNGrams(NGramLoad& load) {
    const auto keep = std::move(nGramLoad_);
    if (!load.error.empty()) {
        // Read again here, as an eager open does; what fails now is the caller's.
        Log::learning().error("Personal n-grams not read in the background: %{public}s", load.error);
        loadNGrams();
        return;
    }
    // Nothing changed them since the open but deletions: every other change waits for this first.
    for (auto& [mode, grams] : load.grams) personalNGrams(mode)->replaceAll(std::move(grams));
    nGramRows_ = std::move(load.rows);
    for (const auto& [mode, gram] : load.deleted) {
        const auto grams = personalNGrams(mode);
        const std::int64_t count = grams->count(gram);
        // Read after the deletion: it never came in.
        if (count <= 0) continue;
        grams->add(gram, -count);
        nGramRows_[mode] -= 1;
    }
}

void LearnedStore::loadNGrams() {
    // A read under way is overtaken by this one.
    nGramLoad_.reset();
    // Emptied, never replaced: the language models hold these objects.
    for (auto& [mode, grams] : nGrams_) grams->removeAll();
    nGramRows_.clear();
    database_->query("SELECT mode, gram, count FROM ngrams", {}, [&](const SQLiteDatabase::Row& row) {
        const auto mode = fromRaw<InputMode>(row.text(0));
        if (!mode) return;
        personalNGrams(*mode)->add(row.text(1), store::clampedCount(row.int64(2)));
        nGramRows_[*mode] += 1;
    });
}

bool LearnedStore::recordNGrams(const Commit& commit, InputMode mode, Date now) {
    if (mode == InputMode::english || !commit.context) return false;
    awaitNGrams();
    const auto grams =
        PersonalNGrams::grams(storedText(commit.text, mode), storedText(*commit.context, mode), nGramOrder);
    if (grams.empty()) return false;
    const auto personal = personalNGrams(mode);
    for (const std::string& gram : grams) {
        if (personal->count(gram) == 0) nGramRows_[mode] += 1;
        personal->add(gram, 1);
    }
    const std::int64_t rows = nGramRows_[mode];
    const bool capped = rows > maximumNGrams_ + maximumNGrams_ / 10;
    // Nothing below is read back, so a learning leaves it to the COMMIT's
    // thread, unless the oldest rows must go after it.
    const auto send = [&](std::string_view sql, std::vector<SQLiteDatabase::Value> values) {
        if (capped)
            database_->run(sql, values);
        else
            database_->runLater(sql, std::move(values));
    };
    // A commit's grams go in two statements, rows in the list's order (a gram
    // that comes twice is counted twice); statements, not rows, cost the most.
    std::string list;
    try {
        list = nlohmann::json(grams).dump();
    } catch (const nlohmann::json::exception&) {
        // Not UTF-8: one gram a statement, as the bytes are.
    }
    if (!list.empty()) {
        send("INSERT INTO ngrams (mode, gram, count, last_used) SELECT ?1, value, 1, ?2 FROM json_each(?3) WHERE true\n"
              "ON CONFLICT (mode, gram) DO UPDATE SET count = count + 1, last_used = excluded.last_used",
              {value(mode), value(now), SQLiteDatabase::Value::text(list)});
        send("INSERT INTO ngram_events (mode, gram, at) SELECT ?1, value, ?2 FROM json_each(?3)",
              {value(mode), value(now), SQLiteDatabase::Value::text(std::move(list))});
    } else {
        for (const std::string& gram : grams) {
            send("INSERT INTO ngrams (mode, gram, count, last_used) VALUES (?, ?, 1, ?)\n"
                  "ON CONFLICT (mode, gram) DO UPDATE SET count = count + 1, last_used = excluded.last_used",
                  {value(mode), value(gram), value(now)});
            send("INSERT INTO ngram_events (mode, gram, at) VALUES (?, ?, ?)", {value(mode), value(gram), value(now)});
        }
    }
    send("DELETE FROM ngram_events WHERE at < ?", {value(now.adding(-eventRetention))});
    if (capped) {
        dropNGramRows(
            "DELETE FROM ngrams WHERE rowid IN\n"
            "    (SELECT rowid FROM ngrams WHERE mode = ? ORDER BY last_used LIMIT ?)\n"
            "RETURNING mode, gram",
            {value(mode), value(rows - maximumNGrams_)});
    }
    return true;
}

void LearnedStore::dropNGramRows(std::string_view sql, const std::vector<SQLiteDatabase::Value>& values) {
    awaitNGrams();
    struct Dropped {
        InputMode mode;
        std::string gram;
    };
    std::vector<Dropped> dropped;
    database_->query(sql, values, [&](const SQLiteDatabase::Row& row) {
        if (auto mode = fromRaw<InputMode>(row.text(0))) dropped.push_back({*mode, row.text(1)});
    });
    for (const auto& row : dropped) {
        // What memory holds goes, whatever the damaged row said.
        const auto grams = personalNGrams(row.mode);
        grams->add(row.gram, -grams->count(row.gram));
        auto [rows, inserted] = nGramRows_.try_emplace(row.mode, 1);
        rows->second -= 1;
    }
}

void LearnedStore::adjustNGram(const std::string& gram, InputMode mode, std::int64_t delta) {
    awaitNGrams();
    const auto personal = personalNGrams(mode);
    const std::int64_t count = personal->count(gram);
    if (count <= 0) return;
    const std::int64_t remaining = count + delta;
    if (remaining <= 0) {
        database_->run("DELETE FROM ngrams WHERE mode = ? AND gram = ?", {value(mode), value(gram)});
        auto [rows, inserted] = nGramRows_.try_emplace(mode, 1);
        rows->second -= 1;
        personal->add(gram, -count);
    } else {
        database_->run("UPDATE ngrams SET count = ? WHERE mode = ? AND gram = ?",
                       {value(remaining), value(mode), value(gram)});
        personal->add(gram, delta);
    }
}

void LearnedStore::forgetNGrams(Date cutoff) {
    struct Recent {
        InputMode mode;
        std::string gram;
        std::int64_t events;
    };
    std::vector<Recent> recent;
    database_->query("SELECT mode, gram, COUNT(*) FROM ngram_events WHERE at >= ? GROUP BY mode, gram",
                     {value(cutoff)}, [&](const SQLiteDatabase::Row& row) {
                         if (auto mode = fromRaw<InputMode>(row.text(0)))
                             recent.push_back({*mode, row.text(1), row.int64(2)});
                     });
    for (const auto& r : recent) adjustNGram(r.gram, r.mode, -r.events);
    database_->run("DELETE FROM ngram_events WHERE at >= ?", {value(cutoff)});
}

void LearnedStore::expireNGrams(Date cutoff) {
    // Every mode's old rows through the (mode, last_used) index, the modes
    // found by one seek each: a scan of the table costs the start milliseconds.
    const std::string_view sql =
        "WITH RECURSIVE modes(m) AS (SELECT MIN(mode) FROM ngrams\n"
        "    UNION ALL SELECT (SELECT MIN(mode) FROM ngrams WHERE mode > m) FROM modes WHERE m IS NOT NULL)\n"
        "DELETE FROM ngrams WHERE mode IN (SELECT m FROM modes) AND last_used < ?\n"
        "RETURNING mode, gram";
    // The start's expiry does not wait for the start's read of the n-grams:
    // what it deletes is taken out of the counts when the read comes in.
    if (nGramLoad_ && !nGramLoad_->hasEnded()) {
        const auto load = nGramLoad_;
        database_->transaction([&] {
            database_->query(sql, {value(cutoff)}, [&](const SQLiteDatabase::Row& row) {
                if (auto mode = fromRaw<InputMode>(row.text(0))) load->deleted.emplace_back(*mode, row.text(1));
            });
        });
        return;
    }
    database_->transaction([&] { dropNGramRows(sql, {value(cutoff)}); });
}

void LearnedStore::deleteNGramRows(std::optional<InputMode> mode) {
    if (!mode) {
        database_->execute("DELETE FROM ngrams; DELETE FROM ngram_events;");
        return;
    }
    database_->run("DELETE FROM ngrams WHERE mode = ?", {value(*mode)});
    database_->run("DELETE FROM ngram_events WHERE mode = ?", {value(*mode)});
}

void LearnedStore::clearNGrams(std::optional<InputMode> mode) {
    awaitNGrams();
    database_->transaction([&] { deleteNGramRows(mode); });
    for (auto& [m, grams] : nGrams_) {
        if (mode && m != *mode) continue;
        grams->removeAll();
        nGramRows_[m] = 0;
    }
}

}  // namespace ravo
