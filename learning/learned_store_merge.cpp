// Words from outside the typing path: user words, imports, restores and the
// words and deletions of other devices.
#include <algorithm>

#include "core/log.h"
#include "learning/learned_store.h"
#include "learning/store_values.h"

namespace ravo {
using store::value;

// An import or restore in progress, one batch per turn of the main loop.
struct LearnedStore::BatchJob {
    std::vector<ImportEntry> entries;   // importing
    std::vector<LearnedWord> incoming;  // restoring
    bool restoring = false;
    // Set for imports only; a restore takes the time anew for each batch in mergeWords.
    Date now;
    // The first item not yet committed, which is also the number of items dealt with so far.
    std::size_t position = 0;
    std::int64_t inserted = 0;
    // Whether a committed batch altered the store; it decides if a restore posts a change.
    bool changed = false;
    BatchCompletion done;

    // Only the list chosen by restoring is filled, so the flag must be set before the first batch
    // runs.
    std::size_t size() const { return restoring ? incoming.size() : entries.size(); }
};

// True means the write went through, not that the word is new. An empty key, an empty text or a
// database error gives false and posts no change.
bool LearnedStore::addUserWord(std::string_view reading, std::string_view text, InputMode mode,
                               std::optional<ChineseScript> script) {
    const std::string key = LearnedWord::normalizeEntered(reading, mode);
    if (key.empty() || text.empty()) return false;
    const Date now = Date::now(clock_);
    try {
        write([&] { upsertWord(key, text, mode, script, LearnedWord::Kind::user, now, false); });
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Word not added: %{public}s", e.description());
        return false;
    }
    postChange();
    return true;
}

void LearnedStore::importUserWords(std::vector<ImportEntry> entries, platform::MainLoop& loop, BatchCompletion done) {
    // An empty import still posts a change, and done runs before this returns.
    if (entries.empty()) {
        postChange();
        done({});
        return;
    }
    auto job = std::make_shared<BatchJob>();
    job->entries = std::move(entries);
    // One time for the whole import, so its words carry the same date however many turns it takes.
    job->now = Date::now(clock_);
    job->done = std::move(done);
    runBatches(std::move(job), loop);
}

void LearnedStore::restore(std::vector<LearnedWord> incoming, platform::MainLoop& loop, BatchCompletion done) {
    // Unlike an import, an empty restore posts no change.
    if (incoming.empty()) {
        done({});
        return;
    }
    auto job = std::make_shared<BatchJob>();
    job->incoming = std::move(incoming);
    job->restoring = true;
    job->done = std::move(done);
    runBatches(std::move(job), loop);
}

// Writes one batch, then posts the rest of the work to the loop, so other events get their turn in
// between. The first batch runs inside the caller's own call. The shared job lives on in the
// posted task.
void LearnedStore::runBatches(std::shared_ptr<BatchJob> job, platform::MainLoop& loop) {
    const std::size_t begin = job->position;
    // The last batch may be short: if batchSize were 100, 250 items would go as 0 to 100, 100 to
    // 200 and 200 to 250.
    const std::size_t end = std::min(begin + batchSize, job->size());
    // Counted only once the batch is committed.
    std::pair<std::int64_t, bool> batch;
    try {
        batch = write([&]() -> std::pair<std::int64_t, bool> {
            if (job->restoring) return mergeWords(job->incoming.data() + begin, job->incoming.data() + end, true);
            std::int64_t inserted = 0;
            for (std::size_t i = begin; i < end; ++i) {
                const ImportEntry& entry = job->entries[i];
                // Normalised and converted once; the key is already in normal form.
                const std::string key = LearnedWord::normalizeEntered(entry.reading, entry.mode);
                // A skipped entry is not counted as inserted, but position still moves past it.
                if (key.empty() || entry.text.empty()) continue;
                const std::string stored = storedText(entry.text, entry.mode);
                // findWord fills this in, so writeWord gets the reading's entry along with the
                // word.
                IndexEntry* readingEntry = nullptr;
                LearnedWord* existing = findWord(entry.mode, key, stored, &readingEntry);
                if (!existing) ++inserted;
                writeWord(key, stored, entry.text, entry.mode, std::nullopt, LearnedWord::Kind::user, job->now, false,
                          existing, readingEntry);
            }
            return {inserted, true};
        });
    } catch (const SQLiteDatabase::Error&) {
        // Imports always tell that the store changed; restores only when an earlier batch did.
        if (!job->restoring || job->changed) postChange();
        // Earlier batches stay committed, so the completion gets their count, the error and the
        // index where the failed batch began. No further batch is posted.
        job->done({job->inserted, std::current_exception(), begin});
        return;
    }
    job->inserted += batch.first;
    job->changed = job->changed || batch.second;
    job->position = end;
    // The posted task may outlive the store, so it checks this token before it touches any member.
    // The loop is held by reference and must outlive the task.
    std::weak_ptr<int> alive = alive_;
    loop.post([this, alive, job, &loop] {
        if (alive.expired()) {
            job->done({job->inserted, std::make_exception_ptr(std::runtime_error("the learned store was closed")),
                       job->position});
            return;
        }
        if (job->position < job->size()) {
            runBatches(job, loop);
            return;
        }
        // The change goes out before the completion runs.
        if (!job->restoring || job->changed) postChange();
        job->done({job->inserted, nullptr, job->size()});
    });
}

// Must run inside the caller's write. Both ways join incoming words with known ones; a restore
// also overrides deletions and expiry, while a merge obeys them. Returns the number of new words
// and whether any word was added or altered.
std::pair<std::int64_t, bool> LearnedStore::mergeWords(const LearnedWord* begin, const LearnedWord* end,
                                                       bool restoring) {
    const Date now = Date::now(clock_);
    std::optional<Date> cutoff;
    // An expiry below one day means no cutoff. With 30 days it lies 2,592,000 seconds back.
    if (expiryDays_ >= 1) cutoff = now.adding(-expiryDays_ * 86400.0);
    std::int64_t inserted = 0;
    bool changed = false;
    for (const LearnedWord* in = begin; in != end; ++in) {
        const std::string key = LearnedWord::normalize(in->reading, in->mode);
        if (key.empty() || in->text.empty()) continue;
        // Dates and counts come from files and other devices: a date that is not
        // a number cannot be stored or compared, and counts are kept in range.
        if (!in->firstUsed.isFinite() || !in->lastUsed.isFinite()) continue;
        LearnedWord incoming = *in;
        incoming.count = store::clampedCount(incoming.count);
        // Done before the text is replaced by its stored form below, so the shown form falls back
        // to the text as it came.
        if (incoming.shown.empty()) incoming.shown = incoming.text;
        if (incoming.mode != InputMode::chinese) incoming.script.reset();
        incoming.reading = key;
        incoming.text = storedText(in->text, in->mode);
        // Built from the normalised reading and stored text, the same form in which applyDeletions
        // records its deletions.
        const WordKey wordKey{incoming.mode, key, incoming.text};
        if (restoring) {
            // A restored word comes back however recent its deletion is.
            removeDeletion(wordKey);
        } else if (auto tombstone = deletions_.find(wordKey); tombstone != deletions_.end()) {
            // The word must have been used after the deletion; at the same moment the deletion
            // wins. applyDeletions settles ties the same way, so it does not matter which of the
            // two arrives first.
            if (!(incoming.lastUsed > tombstone->second.deletedAt)) continue;
            removeDeletion(wordKey);
        }
        if (LearnedWord* existing = findWord(incoming.mode, key, incoming.text)) {
            LearnedWord merged = *existing;
            // Shown form and script are taken together from the later use, so they keep matching
            // each other.
            if (incoming.lastUsed > existing->lastUsed) {
                merged.shown = incoming.shown;
                merged.script = incoming.script;
            }
            // The larger count, not the sum: 5 here and 3 incoming stay 5, and merging the same
            // list again adds nothing.
            merged.count = std::max(existing->count, incoming.count);
            merged.lastUsed = std::max(existing->lastUsed, incoming.lastUsed);
            merged.firstUsed = std::min(existing->firstUsed, incoming.firstUsed);
            merged.pinned = existing->pinned || incoming.pinned;
            // A word can rise to a user word but never falls back to a learned one.
            if (incoming.kind == LearnedWord::Kind::user) merged.kind = LearnedWord::Kind::user;
            // Nothing new, so no row is written and the word does not count as a change.
            if (merged == *existing) continue;
            // The row is written first; if that throws, the word in memory has not been altered
            // yet.
            database_->run(
                "UPDATE words SET count = ?, pinned = ?, kind = ?, first_used = ?, last_used = ?, shown = ?, "
                "script = ? WHERE id = ?",
                {value(merged.count), value(merged.pinned), value(merged.kind), value(merged.firstUsed),
                 value(merged.lastUsed), value(merged.shown), value(merged.script), value(merged.id)});
            *existing = std::move(merged);
            changed = true;
            continue;
        }
        if (restoring) {
            // A word restored from an old file would otherwise come in with a last use already
            // past the cutoff.
            incoming.lastUsed = std::max(incoming.lastUsed, now);
        } else if (cutoff && incoming.kind == LearnedWord::Kind::learned && !incoming.pinned &&
                   incoming.lastUsed < *cutoff) {
            // Only unpinned learned words are held back for age; user words and pinned ones come
            // in however old they are.
            continue;
        }
        // The row comes first because it supplies the id under which memory keeps the word.
        incoming.id = insertWordRow(incoming);
        addToMemory(std::move(incoming));
        ++inserted;
        changed = true;
    }
    return {inserted, changed};
}

// The whole list goes in a single write, and a database error passes on to the caller.
std::int64_t LearnedStore::merge(const std::vector<LearnedWord>& incoming) {
    const auto [inserted, changed] =
        write([&] { return mergeWords(incoming.data(), incoming.data() + incoming.size(), false); });
    // Tests changed rather than the count, as a merge can alter known words and insert none.
    if (changed) postChange();
    return inserted;
}

std::int64_t LearnedStore::applyDeletions(const std::vector<WordDeletion>& incoming) {
    const std::int64_t deleted = write([&] {
        std::int64_t count = 0;
        for (const WordDeletion& in : incoming) {
            if (!in.deletedAt.isFinite()) continue;  // from outside: not a date
            const std::string key = LearnedWord::normalize(in.reading, in.mode);
            const std::string stored = storedText(in.text, in.mode);
            // An equal or later deletion is already on record, so the incoming one adds nothing.
            if (auto local = deletions_.find(WordKey{in.mode, key, stored});
                local != deletions_.end() && local->second.deletedAt >= in.deletedAt)
                continue;
            if (LearnedWord* existing = findWord(in.mode, key, stored)) {
                // Used since the deletion: the word stays, and the deletion is not recorded
                // either.
                if (existing->lastUsed > in.deletedAt) continue;
                // Copied out because the word is about to leave memory, after which the pointer
                // must not be used.
                const std::int64_t id = existing->id;
                database_->run("DELETE FROM words WHERE id = ?", {value(id)});
                removeFromMemory(id);
                ++count;
            }
            // Recorded even when the word is not here, so that mergeWords can hold back an older
            // copy arriving later.
            recordDeletion(WordDeletion{in.mode, key, stored, in.kind, in.deletedAt});
        }
        return count;
    });
    // Deletions that removed no word are recorded without posting a change.
    if (deleted > 0) postChange();
    return deleted;
}

}  // namespace ravo
