#pragma once
// Everything the program learns about the user's words: learned and added
// words with their use events, tombstones of deleted words and personal
// n-grams, kept in one SQLite file ("learned.sqlite") and, for lookups, in
// memory. Confined to the main thread. Every write is one immediate
// transaction that changes memory and database together; a failed write is
// rolled back and memory is read back from the database. Learning and undo,
// which come with the keys, leave their COMMIT to a thread of their own; the
// next operation waits for it first and, when it failed, reads memory back.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/chinese_forms.h"
#include "core/learned_word.h"
#include "core/text_analysis/pinyin_syllabary.h"
#include "learning/open_markers.h"
#include "learning/sqlite_database.h"
#include "lm/personal_ngrams.h"
#include "platform/clock.h"
#include "platform/main_loop.h"

namespace ravo {

class LearnedStore final : public LearnedStoreInterface {
public:
    struct ImportEntry {
        std::string reading;
        std::string text;
        InputMode mode = InputMode::english;
    };
    // The words inserted, how many of the given entries or words the committed
    // batches held, and the error that ended the work early, if any.
    struct BatchResult {
        std::int64_t count = 0;
        std::exception_ptr error;
        std::size_t saved = 0;
    };
    using BatchCompletion = std::function<void(BatchResult)>;

    static inline const std::string didChangeNotification = "RavoLearnedStoreDidChange";
    static constexpr std::size_t maximumWordLength = 12;          // characters
    static constexpr double deletionRetention = 365 * 86400.0;   // seconds
    static constexpr double eventRetention = 7200;               // seconds
    static constexpr double learningPause = 60;                  // seconds
    static constexpr std::size_t batchSize = 2000;
    static constexpr int nGramOrder = 5;
    static constexpr int schemaVersion = 3;
    // Counts from files and other devices are clamped to this.
    static constexpr std::int64_t maximumCount = 1'000'000'000'000;

    // Opens (creating, repairing and migrating as needed) the database at `path`.
    // Throws what stopped it: a file system error or SQLiteDatabase::Error.
    // The syllabary cuts Chinese readings typed with apostrophes; the clock outlives the store.
    // With a loop (which outlives the store), the personal n-grams are read on
    // one of its workers and taken in on the loop; until then they count
    // nothing, and whatever changes them first waits for the read.
    LearnedStore(const std::filesystem::path& path, std::optional<PinyinSyllabary> syllabary,
                 const platform::Clock& clock, platform::MainLoop* nGramLoop = nullptr);
    ~LearnedStore() override;
    LearnedStore(const LearnedStore&) = delete;
    LearnedStore& operator=(const LearnedStore&) = delete;

    // The comparison form: simplified characters for Chinese when a converter says so.
    std::string storedText(std::string_view text, InputMode mode) const;
    // Held weakly: the engine hub owns the store.
    void setChineseForms(std::weak_ptr<ChineseForms> forms) { chineseForms_ = std::move(forms); }
    std::int64_t maximumNGrams() const { return maximumNGrams_; }
    void setMaximumNGrams(std::int64_t maximum) { maximumNGrams_ = maximum; }
    int expiryDays() const { return expiryDays_; }
    bool lastFailureReadBack() const { return lastFailureReadBack_; }
    // Waits for the last learning's or undo's COMMIT and applies its outcome.
    void waitForWrites() { settle(); }
    // At a clean exit: the file takes in its whole log, so the next open does
    // not read the log through (megabytes after a day's typing).
    void emptyLog() {
        settle();
        database_->emptyLog();
    }
    std::optional<Date> learningFailedAt() const { return learningFailedAt_; }

    // Another connection (the settings window's process, or the engine's)
    // committed since this one last looked: memory is read again from the
    // database and the change is announced. False when nothing changed.
    bool followOtherConnections();

    // Lookups, answered from memory.
    std::vector<LearnedWord> lookup(const std::string& reading, InputMode mode) override;
    std::optional<std::string> reading(const std::string& text, InputMode mode) override;
    // Most recently used first; every mode when none is given.
    std::vector<LearnedWord> allWords(std::optional<InputMode> mode = std::nullopt) const;
    std::size_t count() const { return words_.size(); }
    std::string text(const LearnedWord& word, ChineseScript script) override;
    bool contains(std::string_view reading, std::string_view text, InputMode mode) const;
    std::vector<LearnedWord> words(const std::string& showing, InputMode mode) override;
    std::vector<WordDeletion> allDeletions() const;

    // Learning from commits.
    bool learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script) override;
    void unlearn(const Commit& commit, InputMode mode) override;
    // The (reading, text) pairs of a commit that are learned as words.
    static std::vector<Commit::Clause> learnableWords(const Commit& commit);

    // Personal n-grams; the blended language models share these objects,
    // which are filled in place once a background read ends.
    std::shared_ptr<PersonalNGrams> personalNGrams(InputMode mode);
    bool hasNGrams();
    // Whether a background read of the n-grams is still to be taken in.
    bool loadingNGrams() const { return static_cast<bool>(nGramLoad_); }
    // Waits for that read and takes it in.
    void waitForNGrams() { awaitNGrams(); }

    // Words from outside the typing path.
    bool addUserWord(std::string_view reading, std::string_view text, InputMode mode,
                     std::optional<ChineseScript> script);
    // In batches of 2000, each its own transaction, letting `loop` run other
    // work between batches; `done` runs on the loop with the new words' count.
    void importUserWords(std::vector<ImportEntry> entries, platform::MainLoop& loop, BatchCompletion done);
    // Words of another device; returns how many were new. Throws SQLiteDatabase::Error.
    std::int64_t merge(const std::vector<LearnedWord>& incoming);
    void restore(std::vector<LearnedWord> incoming, platform::MainLoop& loop, BatchCompletion done);
    // Deletions of another device; returns how many words were deleted. Throws SQLiteDatabase::Error.
    std::int64_t applyDeletions(const std::vector<WordDeletion>& incoming);

    // Changes the user asks for, and expiry.
    void setPinned(bool pinned, std::int64_t id);
    void deleteWords(const std::vector<std::int64_t>& ids) override;
    // Takes back what was learned in the last `seconds`; false when that could not be saved.
    bool forget(double seconds);
    std::size_t expiringCount(int days) const;
    // Sets the expiry and deletes the learned words unused for `days`; returns how many.
    std::size_t expire(int days);
    void deleteAll(std::optional<InputMode> mode = std::nullopt);

private:
    struct IndexKey {
        InputMode mode;
        std::string reading;
    };
    // An index key looked up without a copy of the reading.
    struct IndexKeyView {
        InputMode mode;
        std::string_view reading;
    };
    struct WordKey {
        InputMode mode;
        std::string reading;
        std::string text;
    };
    // Readings and texts compare under canonical equivalence.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const IndexKeyView& k) const;
        std::size_t operator()(const IndexKey& k) const { return (*this)(IndexKeyView{k.mode, k.reading}); }
        std::size_t operator()(const WordKey& k) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const IndexKeyView& a, const IndexKeyView& b) const;
        bool operator()(const IndexKey& a, const IndexKey& b) const {
            return (*this)(IndexKeyView{a.mode, a.reading}, IndexKeyView{b.mode, b.reading});
        }
        bool operator()(const IndexKeyView& a, const IndexKey& b) const {
            return (*this)(a, IndexKeyView{b.mode, b.reading});
        }
        bool operator()(const IndexKey& a, const IndexKeyView& b) const {
            return (*this)(IndexKeyView{a.mode, a.reading}, b);
        }
        bool operator()(const WordKey& a, const WordKey& b) const;
    };
    // Nodes of the map keep their address, so the index points at the words.
    using WordMap = std::unordered_map<std::int64_t, LearnedWord>;
    // The words of one reading in the order they were added, and the order the
    // last lookup ranked them in (positions in `words`). Time alone seldom
    // reorders them, so the next lookup checks that order before sorting; as
    // ties go by position, sorting any order of the positions gives one result.
    struct IndexEntry {
        std::vector<LearnedWord*> words;
        std::vector<std::uint32_t> ranking;
        // The canonical hash of each word's text: finding a word looks into
        // the one whose hash matches, not into every word of the reading.
        std::vector<std::size_t> textHashes;

        void add(LearnedWord* word);
        void remove(const LearnedWord* word);
    };
    using Index = std::unordered_map<IndexKey, IndexEntry, KeyHash, KeyEqual>;
    using Deletions = std::unordered_map<WordKey, WordDeletion, KeyHash, KeyEqual>;

    // Opening.
    void openDatabase(const std::filesystem::path& path, bool check);
    void setAside(const std::filesystem::path& path, Date now);
    // Throws SQLiteDatabase::Error (SQLITE_ERROR) when a table, column or key the store uses is missing.
    void checkSchema();
    void migrate();
    void pruneDeletions();
    void loadAll();
    void loadWords();
    void reloadAfterFailure() noexcept;
    // SQLite's count of the commits other connections made to the file.
    std::int64_t dataVersion();

    // One immediate transaction under the store's failure rule: when the body
    // or the commit fails, memory is read back; `lastFailureReadBack` tells
    // whether the transaction had begun. The error is rethrown.
    template <typename Body>
    auto write(Body&& body) -> decltype(body());
    // The same with the COMMIT left to the committer; its failure is read
    // back and told by `settle`, which every later operation calls first.
    template <typename Body>
    void writeCommittedLater(Body&& body, bool learning, Date now);
    void settle();
    void postChange();

    // Memory and rows.
    // The word of that key, and in `entry` (when given) its reading's index entry, both may be none.
    LearnedWord* findWord(InputMode mode, std::string_view reading, std::string_view stored,
                          IndexEntry** entry = nullptr);
    IndexEntry* indexEntry(InputMode mode, std::string_view reading);
    std::vector<LearnedWord> rankedWords(IndexEntry* entry, Date now);
    bool fitsApostrophes(const std::string& key, std::size_t characterCount) const;
    bool upsertWord(std::string_view reading, std::string_view text, InputMode mode,
                    std::optional<ChineseScript> script, LearnedWord::Kind kind, Date now, bool event);
    // The same with the reading key and stored text worked out, and the word
    // with that key in memory (or none), with its reading's index entry when known.
    void writeWord(const std::string& key, const std::string& stored, std::string_view text, InputMode mode,
                   std::optional<ChineseScript> script, LearnedWord::Kind kind, Date now, bool event,
                   LearnedWord* existing, IndexEntry* entry = nullptr);
    std::int64_t insertWordRow(const LearnedWord& word);
    // Into `words` and the index (at `entry`, that of the word's reading, when known).
    void addToMemory(LearnedWord word, IndexEntry* entry = nullptr);
    void removeFromMemory(std::int64_t id);
    void recordDeletion(const WordDeletion& deletion);
    void removeDeletion(const WordKey& key);
    void removeWords(const std::vector<std::int64_t>& ids, bool tombstones);
    std::vector<std::int64_t> expiringIds(Date cutoff) const;
    std::pair<std::int64_t, bool> mergeWords(const LearnedWord* begin, const LearnedWord* end, bool restoring);
    struct BatchJob;
    void runBatches(std::shared_ptr<BatchJob> job, platform::MainLoop& loop);

    // Personal n-grams.
    struct NGramLoad;
    void loadNGrams();
    void loadNGramsInBackground(const std::filesystem::path& path, platform::MainLoop& loop);
    // Takes in the background read, waiting for it when it has not ended.
    void awaitNGrams();
    void adoptNGrams(NGramLoad& load);
    bool recordNGrams(const Commit& commit, InputMode mode, Date now);
    void adjustNGram(const std::string& gram, InputMode mode, std::int64_t delta);
    void dropNGramRows(std::string_view sql, const std::vector<SQLiteDatabase::Value>& values);
    void forgetNGrams(Date cutoff);
    void expireNGrams(Date cutoff);
    void clearNGrams(std::optional<InputMode> mode);
    void deleteNGramRows(std::optional<InputMode> mode);

    // Declared first so it outlives the connection: removed only once the file is closed.
    std::optional<OpenMarkers> openMarkers_;
    std::unique_ptr<SQLiteDatabase> database_;
    const platform::Clock& clock_;
    std::optional<PinyinSyllabary> syllabary_;
    WordMap words_;
    // Rows that loading skipped (unknown kind or mode); a new word with one's key takes it over.
    std::unordered_set<std::int64_t> skippedWordIds_;
    Index index_;
    Deletions deletions_;
    std::map<InputMode, std::shared_ptr<PersonalNGrams>> nGrams_;
    std::map<InputMode, std::int64_t> nGramRows_;
    // The background read not taken in yet; shared with its worker.
    std::shared_ptr<NGramLoad> nGramLoad_;
    std::int64_t maximumNGrams_ = 100000;
    std::weak_ptr<ChineseForms> chineseForms_;
    int expiryDays_ = 0;
    std::optional<Date> learningFailedAt_;
    bool lastFailureReadBack_ = false;
    // The learning or undo whose COMMIT is under way, and when it learned.
    struct PendingCommit {
        bool learning = true;
        Date at;
    };
    std::optional<PendingCommit> pendingCommit_;
    std::int64_t dataVersion_ = 0;
    // Batches posted to a main loop hold this weakly, so they stop with the store.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

template <typename Body>
auto LearnedStore::write(Body&& body) -> decltype(body()) {
    settle();
    bool began = false;
    try {
        return database_->transaction([&] {
            began = true;
            return body();
        });
    } catch (const SQLiteDatabase::Error&) {
        lastFailureReadBack_ = began;
        if (began) reloadAfterFailure();
        throw;
    }
}

template <typename Body>
void LearnedStore::writeCommittedLater(Body&& body, bool learning, Date now) {
    bool began = false;
    try {
        database_->transactionCommittedLater([&] {
            began = true;
            body();
        });
    } catch (const SQLiteDatabase::Error&) {
        lastFailureReadBack_ = began;
        if (began) reloadAfterFailure();
        throw;
    }
    pendingCommit_ = PendingCommit{learning, now};
}

}  // namespace ravo
