#include <gtest/gtest.h>

#include "learning/tests/store_fixture.h"
#include "platform/main_loop.h"

namespace ravo {
namespace {

class StoreNGramsTest : public testing::StoreTest {
protected:
    std::int64_t rows(const std::string& where = "1") {
        return inspect().number("SELECT COUNT(*) FROM ngrams WHERE " + where);
    }
    std::int64_t events(const std::string& where = "1") {
        return inspect().number("SELECT COUNT(*) FROM ngram_events WHERE " + where);
    }
    Commit phrase(std::string text, std::string context) {
        Commit c(text, text, {}, false);
        c.context = std::move(context);
        return c;
    }
};

TEST_F(StoreNGramsTest, RecordsTheGramsOfCommitsWithAContext) {
    LearnedStore& s = open();
    auto grams = s.personalNGrams(InputMode::japanese);
    EXPECT_EQ(grams, s.personalNGrams(InputMode::japanese));  // one object for the store's life
    s.learn(word("a", "abc"), InputMode::japanese, std::nullopt);  // no context
    s.learn(phrase("abc", "x"), InputMode::english, std::nullopt);  // English
    EXPECT_FALSE(s.hasNGrams());
    EXPECT_EQ(events(), 0);

    s.learn(phrase("bcb", "a"), InputMode::japanese, std::nullopt);
    EXPECT_TRUE(s.hasNGrams());
    EXPECT_EQ(grams->count("ab"), 1);
    EXPECT_EQ(grams->count("abcb"), 1);
    // A gram twice in one commit: count 2, two events, one row.
    s.learn(phrase("aa", "a"), InputMode::japanese, std::nullopt);  // aa, aa, aaa
    EXPECT_EQ(grams->count("aa"), 2);
    EXPECT_EQ(events("gram = 'aa'"), 2);
    EXPECT_EQ(rows("gram = 'aa'"), 1);
    EXPECT_EQ(inspect().number("SELECT count FROM ngrams WHERE gram = 'aa'"), 2);

    // Undo takes one of each back, and every gram's newest event.
    const auto before = grams->version();
    s.unlearn(phrase("aa", "a"), InputMode::japanese);
    EXPECT_EQ(grams->count("aa"), 0);
    EXPECT_EQ(grams->count("aaa"), 0);
    EXPECT_EQ(rows("gram = 'aa'"), 0);
    EXPECT_EQ(events("gram = 'aa'"), 0);
    EXPECT_GT(grams->version(), before);

    // Reopening reads the same counts into the same objects.
    s.learn(phrase("学校", "中国"), InputMode::chinese, std::nullopt);
    const auto chinese = s.personalNGrams(InputMode::chinese);
    const auto count = chinese->count("国学");
    open();
    EXPECT_EQ(store->personalNGrams(InputMode::chinese)->count("国学"), count);
    EXPECT_EQ(store->personalNGrams(InputMode::japanese)->count("ab"), 1);
}

TEST_F(StoreNGramsTest, TraditionalAndSimplifiedPhrasesShareCounts) {
    LearnedStore& s = open();
    auto forms = std::make_shared<testing::FakeChineseForms>();
    s.setChineseForms(forms);
    s.learn(phrase("學校", "中國"), InputMode::chinese, std::nullopt);
    s.learn(phrase("学校", "中国"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(s.personalNGrams(InputMode::chinese)->count("国学"), 2);
}

TEST_F(StoreNGramsTest, CapsEachModeAtItsMaximumWithSlack) {
    LearnedStore& s = open();
    s.setMaximumNGrams(10);  // pruned above 11 rows, back to 10
    // Every commit of two new letters after a context adds distinct grams.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz";
    std::size_t i = 0;
    auto learnPair = [&] {
        s.learn(phrase(std::string(1, letters[i % 26]) + "!", std::string(1, static_cast<char>('A' + i % 26))),
                InputMode::japanese, std::nullopt);
        ++i;
        advance(1);
    };
    s.learn(phrase("z", "Z"), InputMode::chinese, std::nullopt);  // another mode, untouched
    // Each commit adds 3 grams ("Xa", "a!", "Xa!").
    learnPair();
    learnPair();
    learnPair();
    EXPECT_EQ(rows("mode = 'japanese'"), 9);
    learnPair();  // 12 rows > 11: the 2 oldest go
    EXPECT_EQ(rows("mode = 'japanese'"), 10);
    EXPECT_EQ(rows("mode = 'japanese' AND gram = 'Aa'"), 0);
    EXPECT_EQ(s.personalNGrams(InputMode::japanese)->count("Aa"), 0);
    EXPECT_EQ(s.personalNGrams(InputMode::japanese)->count("Dd!"), 1);
    EXPECT_EQ(rows("mode = 'chinese'"), 1);
    // Memory agrees with the table after more pruning.
    learnPair();
    learnPair();
    const auto stored = rows("mode = 'japanese'");
    open();
    EXPECT_EQ(rows("mode = 'japanese'"), stored);
}

TEST_F(StoreNGramsTest, ForgettingExpiryAndClearing) {
    LearnedStore& s = open();
    s.learn(phrase("bc", "a"), InputMode::japanese, std::nullopt);  // ab, bc, abc
    advance(2 * 86400.0);
    s.learn(phrase("bc", "a"), InputMode::japanese, std::nullopt);
    s.learn(phrase("xy", "w"), InputMode::chinese, std::nullopt);
    auto japanese = s.personalNGrams(InputMode::japanese);
    EXPECT_EQ(japanese->count("bc"), 2);

    // The last hour: lowered by its events, which go.
    EXPECT_TRUE(s.forget(3600));
    EXPECT_EQ(japanese->count("bc"), 1);
    EXPECT_EQ(s.personalNGrams(InputMode::chinese)->count("xy"), 0);
    EXPECT_EQ(rows("mode = 'chinese'"), 0);
    EXPECT_EQ(events("at >= " + std::to_string(now().adding(-3600).secondsSinceReferenceDate)), 0);
    // Forgetting again finds nothing to lower.
    s.forget(3600);
    EXPECT_EQ(japanese->count("bc"), 1);

    // Expiry: rows last used before the cut-off, events untouched.
    advance(2 * 86400.0);
    s.learn(phrase("q", "p"), InputMode::chinese, std::nullopt);
    const auto eventsBefore = events();
    s.expire(1);
    EXPECT_EQ(japanese->count("bc"), 0);
    EXPECT_EQ(rows("mode = 'japanese'"), 0);
    EXPECT_EQ(s.personalNGrams(InputMode::chinese)->count("pq"), 1);
    EXPECT_EQ(events(), eventsBefore);

    // Clearing one mode, then all.
    s.learn(phrase("bc", "a"), InputMode::japanese, std::nullopt);
    s.deleteAll(InputMode::japanese);
    EXPECT_TRUE(japanese->isEmpty());
    EXPECT_EQ(events("mode = 'japanese'"), 0);
    EXPECT_EQ(rows("mode = 'chinese'"), 1);
    EXPECT_TRUE(s.hasNGrams());
    s.deleteAll();
    EXPECT_FALSE(s.hasNGrams());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(events(), 0);
    EXPECT_TRUE(s.personalNGrams(InputMode::chinese)->isEmpty());
}

TEST_F(StoreNGramsTest, LoadingSkipsUnknownModes) {
    open();
    store.reset();
    inspect().exec(
        "INSERT INTO ngrams VALUES ('klingon', 'ab', 4, 1), ('japanese', 'ab', 3, 1), ('english', 'xy', 2, 1);");
    LearnedStore& s = open();
    EXPECT_EQ(s.personalNGrams(InputMode::japanese)->count("ab"), 3);
    EXPECT_EQ(s.personalNGrams(InputMode::english)->count("xy"), 2);
    EXPECT_TRUE(s.hasNGrams());
}

// Read on a worker, the counts are those an eager open reads, in the objects
// handed out before; a change made before the read ended waits for it and is
// counted once, and the read arriving after it changes nothing.
TEST_F(StoreNGramsTest, ABackgroundReadGivesTheCountsOfAnEagerOne) {
    open();
    const std::pair<const char*, const char*> phrases[] = {{"学校", "中国"}, {"国学", "中"}, {"ab", "x"}, {"bcb", "a"}};
    for (const auto& [text, context] : phrases)
        for (InputMode mode : {InputMode::chinese, InputMode::japanese})
            store->learn(phrase(text, context), mode, std::nullopt);
    const Commit extra = phrase("学国", "中");
    const auto grams = PersonalNGrams::grams(extra.text, *extra.context, LearnedStore::nGramOrder);
    std::vector<std::string> all = grams;
    for (const auto& [text, context] : phrases)
        for (auto& g : PersonalNGrams::grams(text, context, LearnedStore::nGramOrder)) all.push_back(g);
    struct Case {
        const char* name;
        bool learnBeforeTheReadEnds;
    };
    for (const Case c : {Case{"untouched", false}, Case{"learned at once", true}}) {
        SCOPED_TRACE(c.name);
        // What an eager open reads now, and after the learning.
        open();
        if (c.learnBeforeTheReadEnds) store->learn(extra, InputMode::chinese, std::nullopt);
        std::map<std::pair<InputMode, std::string>, std::int64_t> expected;
        for (InputMode mode : {InputMode::chinese, InputMode::japanese})
            for (const auto& g : all) expected[{mode, g}] = store->personalNGrams(mode)->count(g);
        if (c.learnBeforeTheReadEnds) store->unlearn(extra, InputMode::chinese);
        store.reset();

        platform::MainLoop loop(clock);
        store = std::make_unique<LearnedStore>(path, testing::syllabary(), clock, &loop);
        const auto chinese = store->personalNGrams(InputMode::chinese);
        const auto japanese = store->personalNGrams(InputMode::japanese);
        if (c.learnBeforeTheReadEnds) {
            store->learn(extra, InputMode::chinese, std::nullopt);
            EXPECT_FALSE(store->loadingNGrams());
        }
        loop.waitForWorkers();
        loop.runUntilIdle();
        EXPECT_FALSE(store->loadingNGrams());
        EXPECT_EQ(store->personalNGrams(InputMode::chinese), chinese);
        EXPECT_EQ(store->personalNGrams(InputMode::japanese), japanese);
        for (const auto& [key, count] : expected)
            EXPECT_EQ(store->personalNGrams(key.first)->count(key.second), count) << key.second;
        EXPECT_TRUE(store->hasNGrams());
        // The row counts came along: undo takes the learning back to the start's counts.
        if (c.learnBeforeTheReadEnds) store->unlearn(extra, InputMode::chinese);
        for (const auto& g : grams)
            EXPECT_EQ(chinese->count(g), inspect().number("SELECT COALESCE(SUM(count), 0) FROM ngrams WHERE mode = "
                                                          "'chinese' AND gram = '" + g + "'"));
        store.reset();
        inspector.reset();
    }
}

// Rows as other builds and devices may have written them: compatibility
// forms, two forms of one gram, grams too long once normalised, ill-formed
// bytes. Read on a worker they count as an eager open counts them, and the
// row totals the cap goes by agree as well.
TEST_F(StoreNGramsTest, RowsInEveryFormReadOnAWorkerAsAnEagerOpenReadsThem) {
    open();
    store.reset();
    inspect().exec(
        "INSERT INTO ngrams VALUES ('chinese', '学校', 3, 1), ('chinese', 'ＡＢ', 2, 1), ('chinese', 'AB', 1, 1),"
        " ('chinese', '㈱㈱', 5, 1), ('chinese', 'abcdef', 6, 1), ('japanese', 'ｶﾞｯｺｳ', 4, 1),"
        " ('japanese', 'か' || char(0x3099) || 'き', 7, 1), ('japanese', '㍿', 8, 1),"
        " ('chinese', CAST(X'61FF62' AS TEXT), 9, 1), ('chinese', '学校在', 0, 1), ('chinese', '在学', -4, 1);");
    const std::pair<InputMode, const char*> grams[] = {
        {InputMode::chinese, "学校"},     {InputMode::chinese, "AB"},         {InputMode::chinese, "ＡＢ"},
        {InputMode::chinese, "(株)(株)"}, {InputMode::chinese, "abcdef"},     {InputMode::japanese, "ガッコウ"},
        {InputMode::japanese, "がき"},    {InputMode::japanese, "株式会社"}, {InputMode::chinese, "a\xFF" "b"},
        {InputMode::chinese, "学校在"},   {InputMode::chinese, "在学"}};
    std::map<std::pair<InputMode, std::string>, std::int64_t> eager;
    {
        LearnedStore& s = open();
        for (const auto& [mode, gram] : grams) eager[{mode, gram}] = s.personalNGrams(mode)->count(gram);
        store.reset();
    }
    EXPECT_EQ((eager[{InputMode::chinese, "AB"}]), 3);
    EXPECT_EQ((eager[{InputMode::japanese, "株式会社"}]), 8);
    platform::MainLoop loop(clock);
    store = std::make_unique<LearnedStore>(path, testing::syllabary(), clock, &loop);
    loop.waitForWorkers();
    loop.runUntilIdle();
    ASSERT_FALSE(store->loadingNGrams());
    for (const auto& [mode, gram] : grams)
        EXPECT_EQ(store->personalNGrams(mode)->count(gram), (eager[{mode, gram}])) << gram;
    // Eleven rows in all: with a cap of 8 (slack to 8), the next learning cuts back to 8.
    store->setMaximumNGrams(8);
    store->learn(phrase("的", "我"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(rows("mode = 'chinese'"), 8);
}

// The start's expiry comes while the n-grams are still read on a worker. It
// does not wait for the read; once the read is in, the counts are those of an
// eager open that expired the same rows, whether the read saw them or not,
// and so are the row totals the cap goes by.
TEST_F(StoreNGramsTest, AnExpiryDuringTheBackgroundReadGivesTheCountsOfAnEagerOne) {
    open();
    const std::pair<const char*, const char*> old[] = {{"学校", "中国"}, {"ab", "x"}};
    const std::pair<const char*, const char*> fresh[] = {{"国学", "中"}, {"bcb", "a"}};
    clock.set(testing::day(1, 1).timePoint());
    for (const auto& [text, context] : old)
        for (InputMode mode : {InputMode::chinese, InputMode::japanese}) store->learn(phrase(text, context), mode, std::nullopt);
    clock.set(testing::day(6, 1).timePoint());
    for (const auto& [text, context] : fresh)
        for (InputMode mode : {InputMode::chinese, InputMode::japanese}) store->learn(phrase(text, context), mode, std::nullopt);
    // Enough rows of another mode that the worker is still reading when the expiry comes.
    inspect().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                   "INSERT INTO ngrams (mode, gram, count, last_used) SELECT 'english', 'g' || i, 1, " +
                   std::to_string(now().secondsSinceReferenceDate) + " FROM n;" +
                   "INSERT INTO ngrams VALUES ('klingon', 'ab', 4, 1), ('klingon', 'cd', 4, " +
                   std::to_string(now().secondsSinceReferenceDate) + ");");
    std::vector<std::string> all;
    for (const auto& [text, context] : {old[0], old[1], fresh[0], fresh[1]})
            for (auto& g : PersonalNGrams::grams(text, context, LearnedStore::nGramOrder)) all.push_back(g);
    store.reset();
    inspector.reset();
    // What an eager open of a copy of the file holds after the expiry.
    const auto copy = folder / "copy" / "learned.sqlite";
    std::filesystem::create_directories(copy.parent_path());
    for (const char* suffix : {"", "-wal"})
        if (std::filesystem::exists(path.string() + suffix))
            std::filesystem::copy_file(path.string() + suffix, copy.string() + suffix);
    std::map<std::pair<InputMode, std::string>, std::int64_t> expected;
    {
        LearnedStore eager(copy, testing::syllabary(), clock);
        eager.expire(30);
        for (InputMode mode : {InputMode::chinese, InputMode::japanese})
            for (const auto& g : all) expected[{mode, g}] = eager.personalNGrams(mode)->count(g);
    }
    ASSERT_EQ(expected[std::pair(InputMode::chinese, std::string("学校"))], 0);
    ASSERT_GT(expected[std::pair(InputMode::chinese, std::string("国学"))], 0);

    platform::MainLoop loop(clock);
    store = std::make_unique<LearnedStore>(path, testing::syllabary(), clock, &loop);
    store->expire(30);
    EXPECT_TRUE(store->loadingNGrams());
    loop.waitForWorkers();
    loop.runUntilIdle();
    EXPECT_FALSE(store->loadingNGrams());
    for (const auto& [key, count] : expected)
        EXPECT_EQ(store->personalNGrams(key.first)->count(key.second), count) << key.second;
    EXPECT_EQ(store->personalNGrams(InputMode::english)->count("g1"), 1);
    // Rows of every mode go, those of modes the store does not read too.
    EXPECT_EQ(rows("last_used < " + std::to_string(testing::day(5, 1).secondsSinceReferenceDate)), 0);
    EXPECT_EQ(rows("mode = 'klingon'"), 1);
    // The cap keeps exactly the maximum only when the row total is right.
    const std::int64_t kept = rows("mode = 'chinese'");
    store->setMaximumNGrams(kept);
    store->learn(phrase("安西方", "中"), InputMode::chinese, std::nullopt);
    EXPECT_EQ(rows("mode = 'chinese'"), kept);
}

}  // namespace
}  // namespace ravo
