// Long runs of mixed writes, checking after each that what memory answers
// agrees with the file: the lookup index points at the current words and the
// personal n-gram counts match the ngrams table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "learning/tests/store_fixture.h"

namespace ravo {
namespace {

// A fixed sequence of choices, the same on every run.
class Choices {
public:
    explicit Choices(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next(std::uint64_t n) {
        // One step of a linear congruential generator; the unsigned product wraps modulo 2^64 by
        // definition, so the sequence is the same everywhere.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The low bits of such a generator repeat after short periods, so the upper 31 are used.
        // The result lies from 0 to n - 1, and n must not be 0.
        return (state_ >> 33) % n;
    }

private:
    std::uint64_t state_;
};

class StoreConsistencyTest : public testing::StoreTest {};

// Rebuilds the expected ranking from `allWords` after each step and compares it with `lookup`, so
// an index entry left stale by some write shows up at the step that caused it.
TEST_F(StoreConsistencyTest, LookupsRankTheCurrentWordsAfterEveryKindOfWrite) {
    open();
    // Three readings and four texts give just 12 pairs, so the writes keep meeting words that
    // exist already, were deleted or compete for one reading.
    const std::vector<std::string> readings = {"a", "b", "c"};
    const std::vector<std::string> texts = {"X", "Y", "Z", "W"};
    Choices choose(12345);
    for (int step = 0; step < 3000; ++step) {
        // Bound anew in each step, since case 12 may replace the store; after the switch the code
        // goes through `store` again for the same reason.
        LearnedStore& s = *store;
        const std::string r = readings[choose.next(readings.size())];
        const std::string t = texts[choose.next(texts.size())];
        const auto anyId = [&]() -> std::int64_t {
            const auto all = s.allWords();
            // With no words stored, 999 stands for an unknown id.
            return all.empty() ? 999 : all[choose.next(all.size())].id;
        };
        // From 50 seconds before now to 49 after it, so merged words and deletions fall on either
        // side of what the store holds.
        const auto someTime = [&] { return now().adding(static_cast<double>(choose.next(100)) - 50); };
        switch (choose.next(13)) {
            case 0: case 1: case 2: s.learn(word(r, t), InputMode::english, std::nullopt); break;
            case 3: s.unlearn(word(r, t), InputMode::english); break;
            case 4: s.addUserWord(r, t, InputMode::english, std::nullopt); break;
            case 5: s.setPinned(choose.next(2) == 0, anyId()); break;
            case 6: s.deleteWords({anyId()}); break;
            case 7:
                // The count runs from 0 to 4 and about one word in three is pinned. The first
                // date, 100 seconds back, is earlier than any that `someTime` gives.
                s.merge({LearnedWord::make(0, InputMode::english, r, t, LearnedWord::Kind::learned,
                                           static_cast<std::int64_t>(choose.next(5)), choose.next(3) == 0,
                                           now().adding(-100), someTime())});
                break;
            case 8:
                s.applyDeletions({WordDeletion{InputMode::english, r, t, LearnedWord::Kind::learned, someTime()}});
                break;
            case 9: s.forget(static_cast<double>(choose.next(4000))); break;
            case 10:
                // Failed writes read memory back from the file.
                failInserts("events");
                s.learn(word(r, t), InputMode::english, std::nullopt);
                stopFailingInserts("events");
                failInserts("deletions");
                s.deleteWords({anyId()});
                stopFailingInserts("deletions");
                // Moves the clock past `learningPause`, so that a pause begun by the failed
                // learning does not swallow the learnings of later steps.
                advance(LearnedStore::learningPause + 1);
                break;
            case 11: s.expire(static_cast<int>(choose.next(3))); break;
            case 12:
                // Reopens in about one step of 130, some 23 times in the run, which also checks
                // the index as built from the file.
                if (choose.next(10) == 0) open();
                break;
        }
        // Scores depend on the time, so the ranking has to hold at a later moment than the write.
        advance(static_cast<double>(choose.next(2000)));
        for (const auto& reading : readings) {
            // Best score first; equal scores in the order the words were added.
            std::vector<LearnedWord> expected;
            for (const auto& w : store->allWords(InputMode::english))
                if (w.reading == reading) expected.push_back(w);
            // One moment serves all comparisons of the sort; scores taken at different times could
            // contradict each other.
            const Date at = now();
            std::sort(expected.begin(), expected.end(), [&](const LearnedWord& a, const LearnedWord& b) {
                const double x = a.score(at), y = b.score(at);
                return x > y || (x == y && a.id < b.id);
            });
            ASSERT_EQ(store->lookup(reading, InputMode::english), expected) << "step " << step;
        }
    }
}

TEST_F(StoreConsistencyTest, NGramCountsFollowTheTableThroughCapsUndoForgettingAndExpiry) {
    open();
    // A cap this small is reached early, so trimming happens again and again during the run.
    store->setMaximumNGrams(20);
    // The texts share characters, so the same n-grams come from different words, and undoing one
    // learning must leave the counts of the others.
    const std::vector<std::string> texts = {"日本", "本日", "語学", "学校", "校門", "日"};
    Choices choose(777);
    for (int step = 0; step < 1500; ++step) {
        LearnedStore& s = *store;
        const InputMode mode = choose.next(2) ? InputMode::japanese : InputMode::chinese;
        const std::string t = texts[choose.next(texts.size())];
        const std::string context = texts[choose.next(texts.size())];
        switch (choose.next(9)) {
            case 0: case 1: case 2: case 3: s.learn(word("x", t, context), mode, std::nullopt); break;
            case 4: s.unlearn(word("x", t, context), mode); break;
            case 5: s.forget(static_cast<double>(choose.next(4000))); break;
            case 6: s.expire(static_cast<int>(choose.next(2))); break;
            case 7:
                // About one step in 180, so that the table has time to fill between deletions.
                if (choose.next(20) == 0) s.deleteAll(mode);
                break;
            case 8:
                if (choose.next(10) == 0) {
                    open();
                    // The reopened store gets the small cap again, which the limit of 22 below
                    // relies on.
                    store->setMaximumNGrams(20);
                }
                break;
        }
        advance(static_cast<double>(choose.next(3000)));
        std::map<std::string, std::int64_t> rows;
        for (const auto& row : inspect().rows("SELECT mode, gram, count FROM ngrams")) {
            // A row reads like "japanese|日本|3": the first bar is at byte 8 and the last at 15, so
            // the gram is the 15 - 8 - 1 = 6 bytes between them. Searching from both ends keeps a
            // gram whole even if it contains a bar.
            const auto first = row.find('|'), last = row.rfind('|');
            const std::string m = row.substr(0, first), gram = row.substr(first + 1, last - first - 1);
            ++rows[m];
            ASSERT_EQ(store->personalNGrams(*fromRaw<InputMode>(m))->count(gram), std::stoll(row.substr(last + 1)))
                << "step " << step << ": " << row;
        }
        for (const InputMode m : {InputMode::chinese, InputMode::japanese}) {
            // A mode without rows is missing from the map, and the lookup then yields 0.
            const std::int64_t n = rows[std::string(rawValue(m))];
            ASSERT_LE(n, 22) << "step " << step;  // the cap with its slack
            // The loop above visits existing rows only, so an empty table needs this check that
            // memory is empty too.
            if (n == 0) {
                ASSERT_TRUE(store->personalNGrams(m)->isEmpty()) << "step " << step;
            }
        }
        ASSERT_EQ(store->hasNGrams(), rows["chinese"] + rows["japanese"] > 0) << "step " << step;
    }
}

}  // namespace
}  // namespace ravo
