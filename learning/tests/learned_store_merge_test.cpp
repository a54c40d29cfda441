/*
 * Brings words and deletions into a store by ways other than learning: added by hand, merged from
 * copies, imported in bulk or restored. They meet in one rule of dates: a tombstone keeps out a
 * merged copy last used no later than itself, and a later use lifts it. merge and applyDeletions
 * work at once and return how many words were added or removed, so a changed word counts as 0;
 * imports and restores go on in batches on a main loop and report through a completion. After a
 * failed write, memory is read back from the file; merge then throws, while an import hands over
 * the error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/log.h"
#include "learning/tests/store_fixture.h"

namespace ravo {
namespace {
using testing::day;
using Kind = LearnedWord::Kind;

class StoreMergeTest : public testing::StoreTest {
protected:
    // Builds a word as another store might send it, first used one day before its last use. The id
    // is 99 for each of them, even for several in one merge, so words are matched by mode, reading
    // and text and not by id.
    static LearnedWord incoming(std::string reading, std::string text, std::int64_t count, Date lastUsed,
                                bool pinned = false, Kind kind = Kind::learned, InputMode mode = InputMode::english) {
        return LearnedWord::make(99, mode, std::move(reading), std::move(text), kind, count, pinned,
                                 lastUsed.adding(-86400), lastUsed);
    }
    // Runs an import or restore to its end on a main loop of the manual clock.
    LearnedStore::BatchResult finish(const std::function<void(platform::MainLoop&, LearnedStore::BatchCompletion)>& start,
                                     std::size_t* yields = nullptr) {
        // The loop runs on the test's clock and only when told to, so the batches follow in a
        // fixed order without real waiting.
        platform::MainLoop loop(clock);
        std::optional<LearnedStore::BatchResult> result;
        start(loop, [&](LearnedStore::BatchResult r) { result = std::move(r); });
        const std::size_t ran = loop.runUntilIdle();
        if (yields) *yields = ran;
        EXPECT_TRUE(result);
        // A completion that never came has already failed the check above; the empty result lets
        // the test go on without reading an unset optional.
        return result.value_or(LearnedStore::BatchResult{});
    }
};

TEST_F(StoreMergeTest, UserWordsNormaliseTheirReadingAndBecomeUserWords) {
    LearnedStore& s = open();
    // The apostrophe is dropped from the reading, so the word is found under "nihao". It starts
    // with a count of 0 and no event, because adding is not a use.
    EXPECT_TRUE(s.addUserWord("ni'hao", "你好", InputMode::chinese, ChineseScript::simplified));
    EXPECT_EQ(changes, 1);
    const LearnedWord added = s.lookup("nihao", InputMode::chinese).at(0);
    EXPECT_EQ(added.kind, Kind::user);
    EXPECT_EQ(added.count, 0);
    EXPECT_EQ(added.script, ChineseScript::simplified);
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), 0);
    // A reading of nothing but an apostrophe is empty once normalised, and a word needs both a
    // reading and a text. A refusal is not announced either.
    EXPECT_FALSE(s.addUserWord("'", "x", InputMode::chinese, std::nullopt));
    EXPECT_FALSE(s.addUserWord("ni", "", InputMode::chinese, std::nullopt));
    EXPECT_EQ(changes, 1);

    // An existing learned word keeps its count and first use.
    for (int i = 0; i < 5; ++i) s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    const Date first = s.lookup("a", InputMode::english)[0].firstUsed;
    advance(100);
    // The reading "A" is lowered to "a" and meets the learned word, which becomes a user word with
    // its five uses kept and its last use set to now. The script is dropped, as English words
    // carry none.
    EXPECT_TRUE(s.addUserWord("A", "Alpha", InputMode::english, ChineseScript::traditional));
    const LearnedWord alpha = s.lookup("a", InputMode::english)[0];
    EXPECT_EQ(alpha.count, 5);
    EXPECT_EQ(alpha.firstUsed, first);
    EXPECT_EQ(alpha.lastUsed, now());
    EXPECT_EQ(alpha.kind, Kind::user);
    EXPECT_FALSE(alpha.script);
}

TEST_F(StoreMergeTest, AddingADeletedWordLiftsItsTombstone) {
    LearnedStore& s = open();
    s.addUserWord("a", "Alpha", InputMode::english, std::nullopt);
    s.deleteWords({s.lookup("a", InputMode::english)[0].id});
    EXPECT_EQ(s.merge({incoming("a", "Alpha", 3, now())}), 0);  // used no later than the deletion
    advance(10);
    s.addUserWord("a", "Alpha", InputMode::english, std::nullopt);
    EXPECT_TRUE(s.allDeletions().empty());
    // An empty list of ids must do no harm; the merge that follows still adds its word.
    s.deleteWords({});
    EXPECT_EQ(s.merge({incoming("b", "Beta", 1, now())}), 1);
}

TEST_F(StoreMergeTest, MergesFieldByField) {
    LearnedStore& s = open();
    clock.set(day(5, 10).timePoint());
    for (int i = 0; i < 3; ++i) s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    s.setPinned(true, s.lookup("a", InputMode::english)[0].id);
    const LearnedWord mine = s.lookup("a", InputMode::english)[0];
    // Moves the clock away from the dates of both copies, so a merge that stamped the word with
    // the present time would be noticed.
    clock.set(day(6, 1).timePoint());
    changes = 0;
    // Each field is settled by itself: count is the larger of 3 and 7, last use the later of 10
    // and 12 May, first use the earlier of 10 and 11 May. The pin stays though the incoming copy
    // has none, and shown comes from that copy, which was used later.
    LearnedWord theirs = incoming("A", "Alpha", 7, day(5, 12));
    theirs.shown = "ALPHA";
    theirs.firstUsed = day(5, 11);
    // Returns 0 because no word is new, but the fields changed and so one change is announced.
    EXPECT_EQ(s.merge({theirs}), 0);
    EXPECT_EQ(changes, 1);
    const LearnedWord merged = s.lookup("a", InputMode::english)[0];
    EXPECT_EQ(merged.count, 7);
    EXPECT_EQ(merged.lastUsed, day(5, 12));
    EXPECT_EQ(merged.firstUsed, mine.firstUsed);
    EXPECT_TRUE(merged.pinned);
    EXPECT_EQ(merged.shown, "ALPHA");
    EXPECT_EQ(merged.kind, Kind::learned);
    // What the store already holds changes nothing and announces nothing.
    EXPECT_EQ(s.merge(s.allWords()), 0);
    EXPECT_EQ(changes, 1);
    // Memory and table agree.
    open();
    EXPECT_EQ(store->lookup("a", InputMode::english)[0], merged);
}

TEST_F(StoreMergeTest, MergeHonoursExpiryAndTombstones) {
    LearnedStore& s = open();
    // The limit given to expire also holds for later merges: a copy last used 40 days ago is
    // refused under 30 days, unless it is pinned or a user word.
    s.expire(30);
    EXPECT_EQ(s.merge({incoming("old", "Old", 1, now().adding(-40 * 86400.0))}), 0);
    EXPECT_EQ(s.merge({incoming("old", "Old", 1, now().adding(-40 * 86400.0), true)}), 1);
    EXPECT_EQ(s.merge({incoming("older", "Older", 1, now().adding(-40 * 86400.0), false, Kind::user)}), 1);
    // Zero days means no limit, so even a copy 400 days old comes in.
    s.expire(0);
    EXPECT_EQ(s.merge({incoming("oldest", "Oldest", 1, now().adding(-400 * 86400.0))}), 1);

    // A tombstone of 1 June blocks copies used until then; a later use lifts it.
    EXPECT_EQ(s.applyDeletions({WordDeletion{InputMode::english, "gone", "Gone", Kind::learned, day(6, 1)}}), 0);
    EXPECT_EQ(s.merge({incoming("gone", "Gone", 4, day(6, 1))}), 0);
    EXPECT_EQ(s.merge({incoming("gone", "Gone", 4, day(6, 2))}), 1);
    EXPECT_TRUE(s.allDeletions().empty());
}

TEST_F(StoreMergeTest, ClampsCountsAndRejectsDatesThatAreNotNumbers) {
    LearnedStore& s = open();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    LearnedWord noDate = incoming("n", "NaN", 1, Date{nan});
    LearnedWord infiniteFirst = incoming("i", "Inf", 1, now());
    infiniteFirst.firstUsed = Date{-infinity};
    // Two of the four get in. A date that is not finite, be it the last use or the first, refuses
    // the word, while a count out of range is only clamped: INT64_MAX to maximumCount, -5 to 0.
    EXPECT_EQ(s.merge({noDate, infiniteFirst, incoming("big", "Big", INT64_MAX, now()),
                       incoming("neg", "Negative", -5, now())}),
              2);
    EXPECT_EQ(s.lookup("big", InputMode::english).at(0).count, LearnedStore::maximumCount);
    EXPECT_EQ(s.lookup("neg", InputMode::english).at(0).count, 0);
    // Learning goes on counting without overflow, and every score is a number.
    EXPECT_TRUE(s.learn(word("big", "Big"), InputMode::english, std::nullopt));
    for (const auto& w : s.allWords()) EXPECT_FALSE(std::isnan(w.score(now()))) << w.text;
    // A tombstone without a real date could not be compared with any use, so it is ignored: Big
    // stays and no tombstone is recorded.
    EXPECT_EQ(s.applyDeletions({WordDeletion{InputMode::english, "big", "Big", Kind::learned, Date{nan}}}), 0);
    EXPECT_TRUE(s.allDeletions().empty());
    EXPECT_EQ(s.count(), 2u);
}

TEST_F(StoreMergeTest, AppliesDeletionsOfOtherDevices) {
    LearnedStore& s = open();
    clock.set(day(5, 31).timePoint());
    s.learn(word("old", "Old"), InputMode::english, std::nullopt);
    clock.set(day(6, 2).timePoint());
    s.learn(word("new", "New"), InputMode::english, std::nullopt);
    changes = 0;
    const auto deletion = [](const char* r, const char* t, Date at) {
        return WordDeletion{InputMode::english, r, t, Kind::user, at};
    };
    // Old was last used on 31 May, before the deletion, and goes; New was used on 2 June, so it
    // stays and gets no tombstone. The reading "OLD" is normalised, and Kind::user matches the
    // learned word, so kind plays no part in finding it.
    EXPECT_EQ(s.applyDeletions({deletion("OLD", "Old", day(6, 1)), deletion("new", "New", day(6, 1))}), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(s.contains("old", "Old", InputMode::english));
    EXPECT_TRUE(s.contains("new", "New", InputMode::english));
    ASSERT_EQ(s.allDeletions().size(), 1u);
    EXPECT_EQ(s.allDeletions()[0], deletion("old", "Old", day(6, 1)));
    // A local tombstone of 3 June makes an older incoming one a no-op.
    s.applyDeletions({deletion("x", "X", day(6, 3))});
    s.applyDeletions({deletion("x", "X", day(6, 1))});
    for (const auto& d : s.allDeletions()) {
        if (d.reading == "x") {
            EXPECT_EQ(d.deletedAt, day(6, 3));
        }
    }
}

// The same word written in another normalisation form is one word with one tombstone.
TEST_F(StoreMergeTest, ATombstoneInAnotherNormalisationFormReplacesTheEarlierOne) {
    LearnedStore& s = open();
    const std::string composed = "caf\u00E9", decomposed = "cafe\u0301";
    s.applyDeletions({WordDeletion{InputMode::english, "cafe", composed, Kind::learned, day(5, 1)}});
    s.applyDeletions({WordDeletion{InputMode::english, "cafe", decomposed, Kind::learned, day(5, 2)}});
    // Both forms must meet in one row. With two, lifting the tombstone for one form would leave
    // the other to block the word.
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM deletions"), 1);
    ASSERT_EQ(s.allDeletions().size(), 1u);
    EXPECT_EQ(s.allDeletions()[0].deletedAt, day(5, 2));
    // Adding the word again lifts its tombstone for good.
    s.addUserWord("cafe", composed, InputMode::english, std::nullopt);
    EXPECT_TRUE(s.allDeletions().empty());
    // Shows that the row is gone from the table as well as from memory; otherwise the tombstone
    // would return with each opening.
    open();
    EXPECT_TRUE(store->allDeletions().empty());
}

TEST_F(StoreMergeTest, ImportsInBatchesYieldingBetweenThem) {
    LearnedStore& s = open();
    std::vector<LearnedStore::ImportEntry> entries;
    // With the two entries below the list has 4502, which at 2000 a batch makes three batches. The
    // repeated word is counted once and the entry without a reading is left out, so the result is
    // 4500.
    for (int i = 0; i < 4500; ++i) entries.push_back({"w" + std::to_string(i), "W" + std::to_string(i), InputMode::english});
    entries.push_back({"w0", "W0", InputMode::english});  // twice in the list: counted once
    entries.push_back({"", "empty", InputMode::english});
    std::size_t yields = 0;
    const auto result = finish([&](auto& loop, auto done) { s.importUserWords(entries, loop, done); }, &yields);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.count, 4500);
    EXPECT_EQ(yields, 3u);
    // However many batches an import takes, listeners are told once, at its end.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s.count(), 4500u);
    EXPECT_EQ(s.lookup("w7", InputMode::english).at(0).kind, Kind::user);

    const auto empty = finish([&](auto& loop, auto done) { s.importUserWords({}, loop, done); });
    EXPECT_EQ(empty.count, 0);
    // An import of nothing still completes and is announced, unlike an empty restore.
    EXPECT_EQ(changes, 2);
}

TEST_F(StoreMergeTest, AFailedImportBatchKeepsEarlierBatchesAndReports) {
    LearnedStore& s = open();
    std::vector<LearnedStore::ImportEntry> entries;
    for (int i = 0; i < 2500; ++i) entries.push_back({"w" + std::to_string(i), "W" + std::to_string(i), InputMode::english});
    platform::MainLoop loop(clock);
    std::optional<LearnedStore::BatchResult> result;
    s.importUserWords(entries, loop, [&](LearnedStore::BatchResult r) { result = r; });
    // The first batch runs inside the call itself, before the loop has turned, so 2000 words are
    // in the store already.
    EXPECT_EQ(s.count(), 2000u);
    // Set between the batches, so that only the second, of 500 words, fails. The first has its own
    // transaction and stays, which is why the result carries both an error and a count of 2000.
    failInserts("words");
    loop.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->error);
    EXPECT_EQ(result->count, 2000);
    EXPECT_EQ(s.count(), 2000u);
    EXPECT_TRUE(s.lastFailureReadBack());
    EXPECT_EQ(changes, 1);
}

TEST_F(StoreMergeTest, RestoresWordsWithTheirPinsAndALateEnoughLastUse) {
    LearnedStore& s = open();
    s.applyDeletions({WordDeletion{InputMode::english, "a", "Alpha", Kind::learned, day(7, 1)}});
    // Both words were last used on 1 January, and the tombstone of 1 July would keep Alpha out of
    // a merge. A restore is wanted by the user, so it raises Alpha's last use to now and lifts the
    // tombstone.
    const auto result = finish([&](auto& loop, auto done) {
        s.restore({incoming("a", "Alpha", 2, day(1, 1), true), incoming("b", "Beta", 1, day(1, 1))}, loop, done);
    });
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(s.allDeletions().empty());
    const LearnedWord alpha = s.lookup("a", InputMode::english).at(0);
    EXPECT_TRUE(alpha.pinned);
    EXPECT_EQ(alpha.lastUsed, now());
    // Nothing to restore: no transaction, no notification.
    EXPECT_EQ(finish([&](auto& loop, auto done) { s.restore({}, loop, done); }).count, 0);
    EXPECT_EQ(changes, 1);
}

TEST_F(StoreMergeTest, AFailedMergeCommitRollsBackReloadsAndThrows) {
    LearnedStore& s = open();
    s.learn(word("a", "Alpha"), InputMode::english, std::nullopt);
    // The failure comes at the COMMIT, when the merge has already changed the word, so both the
    // transaction and the count of 9 in memory have to be taken back.
    failCommitsAfterWordUpdates();
    changes = 0;
    EXPECT_THROW(s.merge({incoming("a", "Alpha", 9, now().adding(10))}), SQLiteDatabase::Error);
    EXPECT_TRUE(s.lastFailureReadBack());
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
    // The merge throws before it announces anything, so the caller learns of the failure from the
    // exception alone.
    EXPECT_EQ(changes, 0);
    // Commits still fail here, but adding a word reports it by returning false where merge throws,
    // and Beta must not be left in memory.
    EXPECT_FALSE(s.addUserWord("b", "Beta", InputMode::english, std::nullopt));
    EXPECT_FALSE(s.contains("b", "Beta", InputMode::english));
}

}  // namespace
}  // namespace ravo
