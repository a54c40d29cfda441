// Personal n-grams: the counts behind the blended language models.
#include <nlohmann/json.hpp>

#include "learning/learned_store.h"
#include "learning/store_values.h"

namespace ravo {
using store::value;

std::shared_ptr<PersonalNGrams> LearnedStore::personalNGrams(InputMode mode) {
    auto& grams = nGrams_[mode];
    if (!grams) grams = std::make_shared<PersonalNGrams>(nGramOrder);
    return grams;
}

bool LearnedStore::hasNGrams() const {
    for (const auto& [mode, rows] : nGramRows_)
        if (rows > 0) return true;
    return false;
}

void LearnedStore::loadNGrams() {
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
    database_->transaction([&] {
        dropNGramRows("DELETE FROM ngrams WHERE last_used < ? RETURNING mode, gram", {value(cutoff)});
    });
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
    database_->transaction([&] { deleteNGramRows(mode); });
    for (auto& [m, grams] : nGrams_) {
        if (mode && m != *mode) continue;
        grams->removeAll();
        nGramRows_[m] = 0;
    }
}

}  // namespace ravo
