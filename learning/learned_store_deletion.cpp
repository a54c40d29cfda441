// Pinning, deletion, forgetting and expiry.
#include <unordered_map>

#include "core/log.h"
#include "learning/learned_store.h"
#include "learning/store_values.h"

namespace ravo {
using store::value;

// Takes words out of the store and sets the pin that shields a learned word from expiry and from
// removal by forget. Rows, memory and tombstones change together inside one transaction, and a
// failure there is logged, not thrown. Deletions the user asks for leave tombstones dated now,
// forget dates them at the word's first use, and expiry leaves none. expire and deleteAll clear
// the n-grams in a separate step after the words, so one part can be saved when the other fails.
void LearnedStore::setPinned(bool pinned, std::int64_t id) {
    settle();
    auto found = words_.find(id);
    if (found == words_.end()) return;
    try {
        database_->transaction(
            [&] { database_->run("UPDATE words SET pinned = ? WHERE id = ?", {value(pinned), value(id)}); });
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Pin not saved: %{public}s", e.description());
        return;
    }
    // Memory follows only after the transaction succeeded, so a failed update leaves nothing to
    // read back.
    found->second.pinned = pinned;
    postChange();
}

void LearnedStore::deleteWords(const std::vector<std::int64_t>& ids) { removeWords(ids, true); }

// Ids no longer in memory are skipped, so duplicates in the list do no harm. The whole list is one
// transaction: an error at one word brings all of them back.
void LearnedStore::removeWords(const std::vector<std::int64_t>& ids, bool tombstones) {
    if (ids.empty()) return;
    const Date now = Date::now(clock_);
    try {
        write([&] {
            for (std::int64_t id : ids) {
                auto found = words_.find(id);
                if (found == words_.end()) continue;
                // A copy, because removeFromMemory destroys the node that the tombstone's fields
                // are read from.
                const LearnedWord word = found->second;
                database_->run("DELETE FROM words WHERE id = ?", {value(id)});
                removeFromMemory(id);
                if (tombstones) recordDeletion(WordDeletion{word.mode, word.reading, word.text, word.kind, now});
            }
        });
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Deletion not saved: %{public}s", e.description());
    }
    postChange();
}

// Subtracts the recent use events from each word's count. With a count of 5 and 3 events since the
// cutoff, 2 remain; a learned, unpinned word with 3 uses and 3 events goes.
bool LearnedStore::forget(double seconds) {
    const Date cutoff = Date::now(clock_).adding(-seconds);
    bool saved = true;
    try {
        write([&] {
            // Read inside the transaction: events deleted below are exactly the
            // ones counted here, and a failed read deletes nothing.
            std::unordered_map<std::int64_t, std::int64_t> uses;
            database_->query("SELECT word_id, COUNT(*) FROM events WHERE at >= ? GROUP BY word_id", {value(cutoff)},
                             [&](const SQLiteDatabase::Row& row) { uses[row.int64(0)] = row.int64(1); });
            for (const auto& [id, n] : uses) {
                auto found = words_.find(id);
                if (found == words_.end()) continue;
                LearnedWord& word = found->second;
                // A user word can have more events than counted uses, so the result stops at 0.
                const std::int64_t remaining = std::max<std::int64_t>(word.count - n, 0);
                if (remaining > 0 || word.kind == LearnedWord::Kind::user || word.pinned) {
                    database_->run("UPDATE words SET count = ? WHERE id = ?", {value(remaining), value(id)});
                    word.count = remaining;
                    continue;
                }
                const WordDeletion deletion{word.mode, word.reading, word.text, LearnedWord::Kind::learned,
                                            word.firstUsed};
                database_->run("DELETE FROM words WHERE id = ?", {value(id)});
                removeFromMemory(id);
                recordDeletion(deletion);
            }
            database_->run("DELETE FROM events WHERE at >= ?", {value(cutoff)});
            forgetNGrams(cutoff);
        });
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Forgetting not saved: %{public}s", e.description());
        saved = false;
    }
    postChange();
    return saved;
}

// A word last used exactly at the cutoff stays.
std::vector<std::int64_t> LearnedStore::expiringIds(Date cutoff) const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, word] : words_)
        if (word.kind == LearnedWord::Kind::learned && !word.pinned && word.lastUsed < cutoff) ids.push_back(id);
    return ids;
}

std::size_t LearnedStore::expiringCount(int days) const {
    if (days < 1) return 0;
    return expiringIds(Date::now(clock_).adding(-days * 86400.0)).size();
}

std::size_t LearnedStore::expire(int days) {
    // Must come before the ids are chosen: a failed pending commit makes settle read memory again.
    settle();
    // Zero stands for no expiry.
    expiryDays_ = days < 1 ? 0 : days;
    if (days < 1) return 0;
    const Date cutoff = Date::now(clock_).adding(-days * 86400.0);
    const std::vector<std::int64_t> ids = expiringIds(cutoff);
    removeWords(ids, false);
    try {
        expireNGrams(cutoff);
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Expiry not saved: %{public}s", e.description());
        reloadAfterFailure();
    }
    return ids.size();
}

void LearnedStore::deleteAll(std::optional<InputMode> mode) {
    settle();
    // Ids are gathered first, since removal erases from the map this loop walks.
    std::vector<std::int64_t> ids;
    for (const auto& [id, word] : words_)
        if (!mode || word.mode == *mode) ids.push_back(id);
    removeWords(ids, true);
    try {
        clearNGrams(mode);
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Deletion not saved: %{public}s", e.description());
        reloadAfterFailure();
    }
    postChange();
}

}  // namespace ravo
