// What damaged and foreign files do to the store: counts and dates far out of
// range, schemas missing tables or columns, and a short fuzz of the file.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "learning/tests/store_fixture.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"

namespace ravo {
namespace {
namespace fs = std::filesystem;

// Kept as text because both are spliced into SQL. They are the two ends of the signed 64-bit
// range, so negating the first or adding one to the second would overflow.
constexpr const char* lowest = "-9223372036854775808";
constexpr const char* highest = "9223372036854775807";

class StoreHardeningTest : public testing::StoreTest {
protected:
    // Counts the files beside the store whose name holds ".damaged-", adding each match as 0 or 1.
    // Copies pile up within a test, so callers compare the number before and after.
    std::size_t damagedCopies() {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(path.parent_path()))
            n += e.path().filename().string().find(".damaged-") != std::string::npos;
        return n;
    }
    // A commit whose text is its own reading, with no clauses, so it holds no learnable word. Only
    // the context gives it something to record: "bc" after "a" yields the n-gram "ab".
    static Commit phrase(std::string text, std::string context) {
        Commit c(text, text, {}, false);
        c.context = std::move(context);
        return c;
    }
};

// Forgetting the last hour on a word stored with the lowest count once gave it
// the highest; it now counts as unused and goes.
TEST_F(StoreHardeningTest, CountsFromTheFileAreClampedAsTheyAreLoaded) {
    LearnedStore& s = open();
    s.learn(word("ka", "蚊"), InputMode::japanese, std::nullopt);
    s.learn(word("ka", "課"), InputMode::japanese, std::nullopt);
    s.learn(word("ka", "課"), InputMode::japanese, std::nullopt);
    // Closed before the file is edited, so that the next open has to load the altered rows; that
    // is where the clamping happens.
    store.reset();
    inspect().exec(std::string("UPDATE words SET count = ") + lowest + " WHERE text = '蚊';" +
                   "UPDATE words SET count = " + highest + " WHERE text = '課';");
    LearnedStore& reopened = open();
    // A count out of range does not cost the word its row: one is raised to 0, the other lowered
    // to maximumCount, and both are still found.
    ASSERT_EQ(reopened.lookup("ka", InputMode::japanese).size(), 2u);
    EXPECT_EQ(reopened.lookup("ka", InputMode::japanese).front().text, "課");
    EXPECT_EQ(find(InputMode::japanese, "課")->count, LearnedStore::maximumCount);
    EXPECT_EQ(find(InputMode::japanese, "蚊")->count, 0);
    // The clock has not moved, so all three learnings lie within the hour. 蚊 has one event to take
    // from 0 and goes; 課 has two, which the edit of its count left alone, so it ends at the
    // maximum less 2.
    EXPECT_TRUE(reopened.forget(3600));
    EXPECT_EQ(find(InputMode::japanese, "蚊"), nullptr);
    EXPECT_EQ(find(InputMode::japanese, "課")->count, LearnedStore::maximumCount - 2);
}

// Expiring an n-gram stored with the lowest count once negated it.
TEST_F(StoreHardeningTest, NGramCountsFromTheFileAreClampedAndExpireToNothing) {
    LearnedStore& s = open();
    s.learn(phrase("bc", "a"), InputMode::japanese, std::nullopt);
    s.learn(phrase("xy", "w"), InputMode::japanese, std::nullopt);
    store.reset();
    // Only "ab" gets last_used = 0, which makes it old enough for expire(30); "wx" keeps its
    // recent date and must survive.
    inspect().exec(std::string("UPDATE ngrams SET count = ") + lowest + ", last_used = 0 WHERE gram = 'ab';" +
                   "UPDATE ngrams SET count = " + highest + " WHERE gram = 'wx';");
    LearnedStore& reopened = open();
    // This one pointer is read again after expire and forget, so the object it points to has to
    // follow the store's later changes.
    const auto grams = reopened.personalNGrams(InputMode::japanese);
    EXPECT_EQ(grams->count("ab"), 0);
    EXPECT_EQ(grams->count("wx"), LearnedStore::maximumCount);
    reopened.expire(30);
    EXPECT_EQ(grams->count("ab"), 0);
    // In memory a count clamped to 0 looks the same as an n-gram that is gone, so the table is
    // asked whether the row was removed.
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM ngrams WHERE gram = 'ab'"), 0);
    EXPECT_EQ(grams->count("wx"), LearnedStore::maximumCount);
    EXPECT_TRUE(reopened.forget(3600));
    EXPECT_EQ(grams->count("wx"), LearnedStore::maximumCount - 1);
}

TEST_F(StoreHardeningTest, DatesFromTheFileAreClampedToFiniteTimes) {
    LearnedStore& s = open();
    s.learn(word("ka", "蚊"), InputMode::japanese, std::nullopt);
    s.learn(word("ki", "木"), InputMode::japanese, std::nullopt);
    ASSERT_NE(find(InputMode::japanese, "木"), nullptr);
    // Deleting 木 leaves a row in deletions, so there is also a tombstone date to damage.
    s.deleteWords({find(InputMode::japanese, "木")->id});
    store.reset();
    // 9e999 is beyond what a double can hold, so SQLite stores infinity: negative for the first
    // use, positive for the last use and the deletion.
    inspect().exec("UPDATE words SET first_used = -9e999, last_used = 9e999; UPDATE deletions SET deleted_at = 9e999;");
    LearnedStore& reopened = open();
    const LearnedWord* a = find(InputMode::japanese, "蚊");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->firstUsed.isFinite());
    EXPECT_TRUE(a->lastUsed.isFinite());
    EXPECT_LT(a->firstUsed, a->lastUsed);
    ASSERT_EQ(reopened.allDeletions().size(), 1u);
    EXPECT_TRUE(reopened.allDeletions()[0].deletedAt.isFinite());
    EXPECT_FALSE(reopened.lookup("ka", InputMode::japanese).empty());
}

// A version-3 file missing a table, a column or a key once failed every
// launch the same way; it is set aside and a new store starts.
TEST_F(StoreHardeningTest, ASchemaThatCannotBeReadIsSetAsideAndANewStoreStarts) {
    // The statements leave user_version as it was, so the version number alone cannot tell these
    // files from sound ones. The last entry keeps the table's name but builds it without a key.
    const char* const sabotage[] = {
        "DROP TABLE ngram_events",
        "DROP TABLE deletions",
        "DROP TABLE words",
        "ALTER TABLE words DROP COLUMN script",
        "ALTER TABLE events RENAME COLUMN at TO happened",
        "DROP TABLE ngrams; CREATE TABLE ngrams (mode TEXT, gram TEXT, count INTEGER, last_used REAL)",
    };
    for (const char* change : sabotage) {
        SCOPED_TRACE(change);
        LearnedStore& s = open();
        s.learn(word("ka", "蚊"), InputMode::japanese, std::nullopt);
        store.reset();
        // The inspector holds a connection of its own. It is closed around each change so that no
        // old connection is attached to the file when the store opens it and sets it aside.
        inspector.reset();
        inspect().exec(change);
        inspector.reset();
        // Copies from earlier rounds are still in the directory, because a round removes only the
        // store file itself; hence a difference and not a fixed number.
        const std::size_t before = damagedCopies();
        advance(1);  // set-aside copies are named by the second
        LearnedStore& fresh = open();
        EXPECT_EQ(damagedCopies(), before + 1);
        EXPECT_EQ(fresh.count(), 0u);
        EXPECT_TRUE(fresh.learn(phrase("bc", "a"), InputMode::japanese, std::nullopt));
        EXPECT_EQ(inspect().number("PRAGMA user_version"), 3);
        store.reset();
        inspector.reset();
        fs::remove(path);
    }
}

TEST_F(StoreHardeningTest, FuzzedDatabaseFilesOpenAsTheyAreOrAreSetAside) {
    {
        // The sample gets words, n-grams and one tombstone, so damage can fall on rows of each
        // kind. The block ends the life of s together with the store it refers to.
        LearnedStore& s = open();
        for (int i = 0; i < 30; ++i) {
            s.learn(word("ka" + std::to_string(i), "課" + std::to_string(i)), InputMode::japanese, std::nullopt);
            s.learn(phrase("bc" + std::to_string(i), "a"), InputMode::japanese, std::nullopt);
        }
        s.deleteWords({find(InputMode::japanese, "課3")->id});
        store.reset();
    }
    // No connection may be left when the bytes are read, or the sample could lack writes SQLite
    // has not yet moved into the main file.
    inspector.reset();
    const std::string sample = platform::readFile(path);
    platform::testing::Mutator mutate(9);
    int opened = 0;
    for (int round = 0; round < 120; ++round) {
        store.reset();
        // Empties the whole directory, set-aside copies and SQLite's side files included, so that
        // nothing from one round reaches the next. The store is closed first.
        for (const auto& e : fs::directory_iterator(path.parent_path())) fs::remove(e.path());
        platform::atomicWrite(path, mutate(sample));
        try {
            LearnedStore& s = open();
            ++opened;
            // The word and the phrase are already in the sample, so these calls work on rows that
            // may be damaged. Their results are free; what must hold is that each count stays
            // between 0 and maximumCount.
            s.lookup("ka1", InputMode::japanese);
            s.learn(word("ka2", "課2"), InputMode::japanese, std::nullopt);
            s.learn(phrase("bc1", "a"), InputMode::japanese, std::nullopt);
            s.forget(3600);
            s.expire(30);
            for (const auto& w : s.allWords()) {
                EXPECT_GE(w.count, 0);
                EXPECT_LE(w.count, LearnedStore::maximumCount);
            }
        } catch (const SQLiteDatabase::Error&) {
            // Damage SQLite meets only later (a page of an index, say) may end creation.
        }
    }
    // A file that was set aside counts as opened too, since open() returned a new store. More than
    // half of the 120 rounds must get that far, or the calls above would hardly be tried.
    EXPECT_GT(opened, 60);
}

}  // namespace
}  // namespace ravo
