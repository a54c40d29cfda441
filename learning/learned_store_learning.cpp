// Learning commits, undo, and the word writes other operations share.
#include <algorithm>
#include <limits>

#include "core/log.h"
#include "learning/learned_store.h"
#include "learning/store_values.h"
#include "platform/text.h"

namespace ravo {
namespace text = platform::text;
using store::value;

namespace {
// Turns commits into learned words, n-grams and use events, takes them back on undo, and holds the
// word and tombstone writes they share. learn and unlearn choose their pairs through the same
// learnableWords and leave the COMMIT to another thread; settle collects its outcome and has to
// run before memory is trusted again. A learned pair passes through upsertWord to writeWord, which
// drops its tombstone and then updates or inserts it. These helpers open no transaction, so
// callers must hold one, whose failure rolls back the rows and reads memory back.
bool containsEmoji(std::string_view s) {
    for (char32_t c : text::scalars(s))
        if (c == U'\uFE0F' || text::isEmojiPresentation(c)) return true;
    return false;
}
}  // namespace

// Clauses whose text equals their reading teach nothing and are left out. For the clauses 今日 (きょう)
// and は (は), the first is kept, the second dropped, and 今日は is added as a whole if the commit may
// be a word. The length limit applies to the whole commit only, not to its clauses.
std::vector<Commit::Clause> LearnedStore::learnableWords(const Commit& commit) {
    std::vector<Commit::Clause> pairs;
    for (const auto& clause : commit.clauses)
        if (!text::canonicallyEqual(clause.text, clause.reading)) pairs.push_back(clause);
    // The last test keeps a commit of one clause from being listed, and so counted, twice.
    if (commit.mayBeWord && text::characterCount(commit.text) <= maximumWordLength &&
        !text::canonicallyEqual(commit.text, commit.reading) &&
        std::none_of(pairs.begin(), pairs.end(),
                     [&](const Commit::Clause& p) { return text::canonicallyEqual(p.text, commit.text); }))
        pairs.push_back({commit.reading, commit.text});
    std::erase_if(pairs, [](const Commit::Clause& p) { return containsEmoji(p.text); });
    return pairs;
}

// True means something was written in the transaction, not that it is on disk: a failed COMMIT
// shows up only at the next settle.
bool LearnedStore::learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script) {
    settle();
    const Date now = Date::now(clock_);
    // For 60 seconds after a failed learning, commits are dropped without touching the database.
    if (learningFailedAt_ && now - *learningFailedAt_ < learningPause) return false;
    bool recorded = false;
    try {
        writeCommittedLater(
            [&] {
                // The |= operator evaluates its right side even when recorded is already true, so
                // each pair is written.
                for (const auto& pair : learnableWords(commit))
                    recorded |=
                        upsertWord(pair.reading, pair.text, mode, script, LearnedWord::Kind::learned, now, true);
                recorded |= recordNGrams(commit, mode, now);
                // Events older than two hours go with each learning, which limits how far back
                // forget can count uses.
                database_->runLater("DELETE FROM events WHERE at < ?", {value(now.adding(-eventRetention))});
            },
            true, now);
        learningFailedAt_.reset();
    } catch (const SQLiteDatabase::Error& e) {
        // The pause starts only if the transaction had begun. When it could not even start, the
        // next commit tries again at once.
        if (lastFailureReadBack_) learningFailedAt_ = now;
        Log::learning().error("Learning not saved: %{public}s", e.description());
        // An earlier pair may have set this before the error rolled it back.
        recorded = false;
    }
    postChange();
    return recorded;
}

// Reverses one learn of the same commit: each word loses one use and its newest event. A learned,
// unpinned word at count 1 is deleted, while a user or pinned word stays with a count of 0.
void LearnedStore::unlearn(const Commit& commit, InputMode mode) {
    settle();
    try {
        writeCommittedLater([&] {
            for (const auto& pair : learnableWords(commit)) {
                const std::string key = LearnedWord::normalize(pair.reading, mode);
                LearnedWord* word = findWord(mode, key, storedText(pair.text, mode));
                if (!word) continue;
                const std::int64_t id = word->id;
                const std::int64_t remaining = word->count - 1;
                if (remaining <= 0 && word->kind != LearnedWord::Kind::user && !word->pinned) {
                    // Filled before the removal, after which word points at a destroyed node.
                    const WordDeletion deletion{mode, word->reading, word->text, LearnedWord::Kind::learned,
                                                word->firstUsed};
                    database_->run("DELETE FROM words WHERE id = ?", {value(id)});
                    removeFromMemory(id);
                    recordDeletion(deletion);
                } else {
                    const std::int64_t count = std::max<std::int64_t>(remaining, 0);
                    database_->run("UPDATE words SET count = ? WHERE id = ?", {value(count), value(id)});
                    word->count = count;
                    // The event goes with the use it stands for, or a later forget would subtract
                    // that use a second time. With no event left the subquery yields NULL and
                    // nothing is deleted.
                    database_->run(
                        "DELETE FROM events WHERE rowid = (SELECT MAX(rowid) FROM events WHERE word_id = ?)",
                        {value(id)});
                }
            }
            // The n-grams are rebuilt from the same stored forms and order, and each loses one
            // count and its newest event.
            if (mode != InputMode::english && commit.context) {
                for (const std::string& gram : PersonalNGrams::grams(storedText(commit.text, mode),
                                                                      storedText(*commit.context, mode), nGramOrder)) {
                    adjustNGram(gram, mode, -1);
                    database_->run(
                        "DELETE FROM ngram_events WHERE rowid = (SELECT MAX(rowid) FROM ngram_events WHERE mode = ? "
                        "AND gram = ?)",
                        {value(mode), value(gram)});
                }
            }
        }, false, Date::now(clock_));
    } catch (const SQLiteDatabase::Error& e) {
        Log::learning().error("Unlearning not saved: %{public}s", e.description());
    }
    postChange();
}

void LearnedStore::settle() {
    if (!pendingCommit_) return;
    const PendingCommit pending = *pendingCommit_;
    // Cleared first, so a settle reached while the failure is being handled returns at once.
    pendingCommit_.reset();
    const std::optional<SQLiteDatabase::Error> failure = database_->finishCommit();
    if (!failure) return;
    // Rolled back by the committer: memory goes back to what the file holds.
    lastFailureReadBack_ = true;
    reloadAfterFailure();
    if (pending.learning) {
        // The pause runs from the time of the learning, not from its discovery: learned at
        // 10:00:00 and found failed at 10:00:45, learning resumes at 10:01:00.
        learningFailedAt_ = pending.at;
        Log::learning().error("Learning not saved: %{public}s", failure->description());
    } else {
        Log::learning().error("Unlearning not saved: %{public}s", failure->description());
    }
    postChange();
}

// Returns false, writing nothing, when the written text is empty or the reading normalises to
// nothing. The index entry found on the way is passed on, which spares a new word a second search.
bool LearnedStore::upsertWord(std::string_view reading, std::string_view written, InputMode mode,
                              std::optional<ChineseScript> script, LearnedWord::Kind kind, Date now, bool event) {
    const std::string key = LearnedWord::normalize(reading, mode);
    if (key.empty() || written.empty()) return false;
    const std::string stored = storedText(written, mode);
    IndexEntry* entry = nullptr;
    LearnedWord* existing = findWord(mode, key, stored, &entry);
    writeWord(key, stored, written, mode, script, kind, now, event, existing, entry);
    return true;
}

void LearnedStore::writeWord(const std::string& key, const std::string& stored, std::string_view written,
                             InputMode mode, std::optional<ChineseScript> script, LearnedWord::Kind kind, Date now,
                             bool event, LearnedWord* existing, IndexEntry* entry) {
    // Only Chinese words carry a script.
    if (mode != InputMode::chinese) script.reset();
    // A word written again is no longer deleted, so its tombstone must go.
    if (!deletions_.empty()) removeDeletion(WordKey{mode, key, stored});
    std::int64_t id = 0;
    if (existing) {
        // The change is made on a copy and assigned once the UPDATE has run; assigning in place
        // keeps the address the index points at.
        LearnedWord word = *existing;
        // Only learning counts as a use, and the count stops at the largest value instead of
        // overflowing.
        if (kind == LearnedWord::Kind::learned && word.count < std::numeric_limits<std::int64_t>::max()) ++word.count;
        word.lastUsed = now;
        word.shown = std::string(written);
        word.script = script;
        // The kind moves one way: adding a learned word by hand makes it a user word, and learning
        // a user word leaves it one.
        if (kind == LearnedWord::Kind::user) word.kind = LearnedWord::Kind::user;
        database_->run("UPDATE words SET count = ?, last_used = ?, kind = ?, shown = ?, script = ? WHERE id = ?",
                       {value(word.count), value(now), value(word.kind), value(word.shown), value(word.script),
                        value(word.id)});
        id = word.id;
        *existing = std::move(word);
    } else {
        // A learned word starts at count 1, its first use; one added by the user starts at 0.
        LearnedWord word = LearnedWord::make(0, mode, key, stored, kind, kind == LearnedWord::Kind::learned ? 1 : 0,
                                             false, now, now, std::string(written), script);
        word.id = insertWordRow(word);
        id = word.id;
        addToMemory(std::move(word), entry);
    }
    if (event) database_->run("INSERT INTO events (word_id, at) VALUES (?, ?)", {value(id), value(now)});
}

// Returns the row's id, which the caller has to put into the word before adding it to memory.
std::int64_t LearnedStore::insertWordRow(const LearnedWord& word) {
    // Memory holds every row but those loading skipped, so only while there are
    // such rows can one have this key.
    if (skippedWordIds_.empty() && !word.pinned && word.firstUsed == word.lastUsed) {
        // A word new from typing or an import: fewer values to bind, which
        // costs more than the insert's own work for imports.
        return database_->run(
            "INSERT INTO words (mode, reading, text, kind, count, pinned, first_used, last_used, shown, script) "
            "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?6, ?7, ?8)",
            {value(word.mode), value(word.reading), value(word.text), value(word.kind), value(word.count),
             value(word.firstUsed), value(word.shown), value(word.script)});
    }
    const std::vector<SQLiteDatabase::Value> values{
        value(word.mode),  value(word.reading),   value(word.text),     value(word.kind),  value(word.count),
        value(word.pinned), value(word.firstUsed), value(word.lastUsed), value(word.shown), value(word.script)};
    if (skippedWordIds_.empty())
        return database_->run(
            "INSERT INTO words (mode, reading, text, kind, count, pinned, first_used, last_used, shown, script) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            values);
    // A skipped row with this key (an unknown kind or mode) takes this word's
    // place instead of refusing it, and its events go.
    std::int64_t id = 0;
    database_->query(
        "INSERT INTO words (mode, reading, text, kind, count, pinned, first_used, last_used, shown, script) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (mode, reading, text) DO UPDATE SET kind = excluded.kind, count = excluded.count, "
        "pinned = excluded.pinned, first_used = excluded.first_used, last_used = excluded.last_used, "
        "shown = excluded.shown, script = excluded.script "
        "RETURNING id",
        values, [&](const SQLiteDatabase::Row& row) { id = row.int64(0); });
    // Old events would otherwise be subtracted from the new word by forget. The new word's own
    // event is inserted after this, so it survives.
    if (skippedWordIds_.erase(id) > 0) database_->run("DELETE FROM events WHERE word_id = ?", {value(id)});
    return id;
}

// The word needs its row id by now. For an id already present the value is replaced in place and
// the index left alone, as its pointer still holds.
void LearnedStore::addToMemory(LearnedWord word, IndexEntry* entry) {
    const std::int64_t id = word.id;
    auto [slot, added] = words_.insert_or_assign(id, std::move(word));
    if (!added) return;
    LearnedWord* stored = &slot->second;
    if (!entry) entry = indexEntry(stored->mode, stored->reading);
    // The first word of a reading creates its entry.
    if (!entry) entry = &index_.try_emplace(IndexKey{stored->mode, stored->reading}).first->second;
    entry->add(stored);
}

// The index entry lets go of its pointer before the word is erased, since it would dangle
// otherwise. A reading left without words loses its entry, so an IndexEntry pointer kept across
// this call may no longer be valid.
void LearnedStore::removeFromMemory(std::int64_t id) {
    auto found = words_.find(id);
    if (found == words_.end()) return;
    if (auto entry = index_.find(IndexKeyView{found->second.mode, found->second.reading}); entry != index_.end()) {
        entry->second.remove(&found->second);
        if (entry->second.words.empty()) index_.erase(entry);
    }
    words_.erase(found);
}

void LearnedStore::recordDeletion(const WordDeletion& deletion) {
    // The word's earlier tombstone may be stored in another normalisation form,
    // which the table's key tells apart: it goes, so one tombstone stays.
    if (auto found = deletions_.find(WordKey{deletion.mode, deletion.reading, deletion.text});
        found != deletions_.end() &&
        (found->second.reading != deletion.reading || found->second.text != deletion.text))
        database_->run("DELETE FROM deletions WHERE mode = ? AND reading = ? AND text = ?",
                       {value(found->second.mode), value(found->second.reading), value(found->second.text)});
    database_->run("INSERT OR REPLACE INTO deletions (mode, reading, text, kind, deleted_at) VALUES (?, ?, ?, ?, ?)",
                   {value(deletion.mode), value(deletion.reading), value(deletion.text), value(deletion.kind),
                    value(deletion.deletedAt)});
    // For an equivalent key already there, the map keeps the old key object and replaces only the
    // value. The value therefore holds the spelling of the row, and deletes must name the row from
    // it.
    deletions_.insert_or_assign(WordKey{deletion.mode, deletion.reading, deletion.text}, deletion);
}

void LearnedStore::removeDeletion(const WordKey& key) {
    auto found = deletions_.find(key);
    if (found == deletions_.end()) return;
    // The row is named as it was stored, which may differ from `key` in normalisation form.
    const WordDeletion removed = found->second;
    deletions_.erase(found);
    database_->run("DELETE FROM deletions WHERE mode = ? AND reading = ? AND text = ?",
                   {value(removed.mode), value(removed.reading), value(removed.text)});
}

}  // namespace ravo
