/*
 * Checks the ways in which words leave the store, by id, by mode, by forgetting a recent stretch
 * of time and by expiry, and also pinning, which protects words from some of them. The tests set
 * up words, move the fixture's clock with `advance`, and compare the store's answers with the file
 * as read through `inspect`. `changes` counts the store's announcements, so its exact values
 * matter as much as the words. Triggers and a held lock make writes fail, after which memory and
 * file must both be as before.
 */
#include <gtest/gtest.h>

#include "core/log.h"
#include "learning/tests/store_fixture.h"
#include "platform/log.h"

namespace ravo {
namespace {
using Kind = LearnedWord::Kind;

class StoreDeletionTest : public testing::StoreTest {
protected:
    std::int64_t idOf(const std::string& reading, InputMode mode = InputMode::english) {
        // `at` throws if nothing was found, so a word missing by mistake fails the test instead of
        // reading past the end.
        return store->lookup(reading, mode).at(0).id;
    }
    void learnTimes(const std::string& reading, int times, InputMode mode = InputMode::english) {
        // The text is the reading with "!" added, so "a" is stored as "a!"; each round adds one
        // use and one event.
        for (int i = 0; i < times; ++i) store->learn(word(reading, reading + "!"), mode, std::nullopt);
    }
};

TEST_F(StoreDeletionTest, PinsKnownWordsOnly) {
    LearnedStore& s = open();
    learnTimes("a", 1);
    s.setPinned(true, 12345);
    // The one change comes from the learning; pinning an unknown id announces nothing.
    EXPECT_EQ(changes, 1);
    s.setPinned(true, idOf("a"));
    s.setPinned(true, idOf("a"));  // already pinned: saved and announced again
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(inspect().number("SELECT pinned FROM words"), 1);
    s.setPinned(false, idOf("a"));
    EXPECT_FALSE(s.lookup("a", InputMode::english)[0].pinned);
    // A pin that cannot be saved changes nothing and announces nothing.
    inspect().exec("CREATE TRIGGER fail_pin BEFORE UPDATE ON words BEGIN SELECT RAISE(ABORT, 'no'); END;");
    s.setPinned(true, idOf("a"));
    EXPECT_FALSE(s.lookup("a", InputMode::english)[0].pinned);
    // Three before, one for the unpinning, none for the failed pin.
    EXPECT_EQ(changes, 4);
}

TEST_F(StoreDeletionTest, DeletesWithTombstonesDatedNow) {
    LearnedStore& s = open();
    learnTimes("a", 2);
    s.addUserWord("b", "Beta", InputMode::english, std::nullopt);
    changes = 0;
    s.deleteWords({});
    EXPECT_EQ(changes, 0);
    s.deleteWords({777});
    // Unlike the empty list, a list with an unknown id is announced although no word goes.
    EXPECT_EQ(changes, 1);
    // Separates the deletion from the last use, so the check of `deletedAt` below can tell the two
    // times apart.
    advance(30);
    s.deleteWords({idOf("a"), idOf("b")});
    EXPECT_EQ(s.count(), 0u);
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), 0);
    // Kinds are stored as integers: 0 for the learned word, 1 for the user's.
    EXPECT_EQ(inspect().rows("SELECT reading, kind FROM deletions ORDER BY reading"),
              (std::vector<std::string>{"a|0", "b|1"}));
    for (const auto& d : s.allDeletions()) EXPECT_EQ(d.deletedAt, now());
    // A later merge of the user word, last used at that moment, is refused.
    EXPECT_EQ(s.merge({LearnedWord::make(0, InputMode::english, "b", "Beta", Kind::user, 1, false, now(), now())}), 0);
}

TEST_F(StoreDeletionTest, ForgetsTheLastHour) {
    LearnedStore& s = open();
    learnTimes("a", 1);
    // Puts the first use of "a" a day back, well outside the 3600 seconds forgotten later.
    advance(86400);
    learnTimes("a", 2);   // 3 uses, 2 in the hour
    learnTimes("b", 1);   // only in the hour
    learnTimes("c", 1);
    s.setPinned(true, idOf("c"));
    // Copied now because the word is gone after the forgetting, while its first use is still
    // needed to check the tombstone.
    const LearnedWord b = s.lookup("b", InputMode::english)[0];
    advance(60);
    EXPECT_TRUE(s.forget(3600));
    // Three uses less the two within the hour.
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
    EXPECT_TRUE(s.lookup("b", InputMode::english).empty());
    // "c" lost its only use just as "b" did, but being pinned it stays, with a count of 0.
    EXPECT_EQ(s.lookup("c", InputMode::english).at(0).count, 0);
    ASSERT_EQ(s.allDeletions().size(), 1u);
    // The tombstone carries the word's first use, not the time of forgetting, unlike one left by
    // `deleteWords`.
    EXPECT_EQ(s.allDeletions()[0], (WordDeletion{InputMode::english, "b", "b!", Kind::learned, b.firstUsed}));
    // The window's events are gone: forgetting again changes nothing but still announces.
    const int before = changes;
    EXPECT_TRUE(s.forget(3600));
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 1);
}

TEST_F(StoreDeletionTest, AFailedForgetKeepsItsEvidenceAndSaysSo) {
    LearnedStore& s = open();
    learnTimes("a", 2);
    // The deletions of this forgetting cannot be written.
    failInserts("deletions");
    // The log is shared by the process, so it is emptied first; the message found below then comes
    // from this forgetting.
    platform::LogStore::shared().clear();
    EXPECT_FALSE(s.forget(3600));
    EXPECT_EQ(s.lookup("a", InputMode::english).at(0).count, 2);
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), 2);
    bool logged = false;
    for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
        logged = logged || e.message.rfind("Forgetting not saved: ", 0) == 0;
    EXPECT_TRUE(logged);
    // A busy database: the events are not read, so none are deleted.
    stopFailingInserts("deletions");
    // Takes the file's write lock on the inspecting connection and keeps it until COMMIT, so the
    // store cannot start its own write.
    inspect().exec("BEGIN IMMEDIATE");
    EXPECT_FALSE(s.forget(3600));
    inspect().exec("COMMIT");
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM events"), 2);
    // The same call succeeds once the lock is gone, because the failed attempts left the events in
    // place.
    EXPECT_TRUE(s.forget(3600));
    EXPECT_TRUE(s.lookup("a", InputMode::english).empty());
}

TEST_F(StoreDeletionTest, ExpiresUnusedLearnedWords) {
    LearnedStore& s = open();
    learnTimes("old", 1);
    learnTimes("pinned", 1);
    s.setPinned(true, idOf("pinned"));
    s.addUserWord("user", "User", InputMode::english, std::nullopt);
    advance(86400);
    learnTimes("edge", 1);
    // In days, "old", "pinned" and "user" date from 0, "edge" from 1 and "new" from 31. Expiring
    // after 30 days puts the cut-off at 31 - 30 = 1, so "old" alone goes: "edge" lies on the
    // cut-off, and the other two are spared as pinned and as a user word.
    advance(30 * 86400.0);
    learnTimes("new", 1);
    // Zero days means that nothing expires, however old.
    EXPECT_EQ(s.expiringCount(0), 0u);
    EXPECT_EQ(s.expiringCount(30), 1u);  // "edge" was used exactly at the cut-off
    changes = 0;
    EXPECT_EQ(s.expire(30), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(s.lookup("old", InputMode::english).empty());
    // Five words less "old".
    EXPECT_EQ(s.count(), 4u);
    EXPECT_TRUE(s.allDeletions().empty());  // expiry leaves no tombstones
    EXPECT_EQ(s.expiryDays(), 30);
    EXPECT_EQ(s.expire(30), 0u);
    EXPECT_EQ(changes, 1);  // nothing expired: no notification
    EXPECT_EQ(s.expire(0), 0u);
    EXPECT_EQ(s.expiryDays(), 0);
}

TEST_F(StoreDeletionTest, DeletesAllWordsOfAModeOrEveryMode) {
    LearnedStore& s = open();
    learnTimes("a", 1, InputMode::english);
    learnTimes("か", 1, InputMode::japanese);
    learnTimes("ni", 1, InputMode::chinese);
    changes = 0;
    s.deleteAll(InputMode::japanese);
    // Deleting the words of a mode announces twice here, and so does deleting the rest below; with
    // nothing left, the last call announces once, giving 5.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(s.count(), 2u);
    ASSERT_EQ(s.allDeletions().size(), 1u);
    EXPECT_EQ(s.allDeletions()[0].mode, InputMode::japanese);
    s.deleteAll();
    EXPECT_EQ(s.count(), 0u);
    // The Japanese tombstone from before and one for each of the two words that were left.
    EXPECT_EQ(s.allDeletions().size(), 3u);
    EXPECT_EQ(changes, 4);
    s.deleteAll();
    EXPECT_EQ(changes, 5);
}

TEST_F(StoreDeletionTest, AFailedDeletionIsRolledBackAndMemoryReadBack) {
    LearnedStore& s = open();
    learnTimes("a", 1);
    learnTimes("b", 1);
    failInserts("deletions");
    s.deleteWords({idOf("a"), idOf("b")});
    EXPECT_TRUE(s.lastFailureReadBack());
    // Neither word may go, since both belong to one transaction; the count in memory and the rows
    // in the file are checked apart because memory is restored by a separate step.
    EXPECT_EQ(s.count(), 2u);
    EXPECT_EQ(inspect().number("SELECT COUNT(*) FROM words"), 2);
}

}  // namespace
}  // namespace ravo
