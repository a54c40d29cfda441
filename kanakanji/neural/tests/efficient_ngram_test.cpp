/*
 * Checks the n-gram model against probabilities worked out by hand. Lines are tokenized and
 * counted by the trainer, which saves tries under a common path start; EfficientNGram opens these,
 * and bulkPredict mixes discounted counts with the next lower order, down to 1/6000 for each id.
 * The key tests cover the byte format of the tries, and some tries are written by hand to hold
 * entries out of range. A query that cannot be answered gives an empty vector, not an exception.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <sstream>

#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/ngram_trainer.h"
#include "kanakanji/neural/tests/tokenizer_fixture.h"
#include "platform/testing/temporary_folder.h"

using namespace kanakanji;
using namespace kanakanji::testing;
using platform::testing::TemporaryFolder;

namespace {

// By default each of the four words can be a piece of its own, which lets the tests reason about
// one id per word.
std::shared_ptr<const PellTokenizer> tokenizer(const std::vector<std::string>& words = {"今日", "は", "晴れ", "雨"}) {
    return std::make_shared<const PellTokenizer>(PellTokenizer::fromJSON(tokenizerConfigJSON(), byteLevelTokenizerJSON(words)));
}

// Saves the given keys as they are, without the trainer, so a test can store ids and counts
// outside the normal ranges. Lengths are passed along because keys are byte strings, not text.
void writeTrie(const std::filesystem::path& path, const std::vector<std::string>& keys) {
    marisa::Keyset keyset;
    for (const auto& key : keys) keyset.push_back(key.data(), key.size());
    marisa::Trie trie;
    trie.build(keyset);
    trie.save(path.string().c_str());
}

struct NGramTest : ::testing::Test {
    TemporaryFolder folder;
    std::shared_ptr<const PellTokenizer> words = tokenizer();
    // Returns the path start that EfficientNGram expects, not the path of a file. Two models in
    // one test need different names, or the second overwrites the first.
    std::string train(const std::vector<std::string>& lines, int n, const std::string& name = "lm") {
        std::ostringstream out;
        trainGram(lines, n, name, folder.path(), std::nullopt, words, out);
        return (folder.path() / name).string();
    }
};

}  // namespace

TEST(NGramKeys, CountsAndTokensUseDigitsOneTo127) {
    std::string zero, largest;
    ngram_keys::appendCount(zero, 0);
    // Counts are five digits in base 126, most significant first, each stored one higher so that
    // no byte is zero. The largest, 126^5 - 1, is therefore five bytes of 126.
    ngram_keys::appendCount(largest, 126ull * 126 * 126 * 126 * 126 - 1);
    EXPECT_EQ(zero, std::string(5, '\x01'));
    EXPECT_EQ(largest, std::string(5, '\x7E'));
    const std::vector<std::int32_t> tokens{0, 125, 126, 16001};
    for (const bool marked : {false, true}) {
        const auto key = ngram_keys::encodeKey(tokens, 123456789, marked);
        // The byte 0x80 separates tokens from count, so it must not occur among the tokens; 0x81
        // is the one other high byte allowed there.
        for (unsigned char b : key.substr(0, key.find('\x80'))) EXPECT_TRUE((b >= 1 && b <= 127) || b == 0x81);
        const auto decoded = ngram_keys::decodeKey(key);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->first, tokens);
        EXPECT_EQ(decoded->second, 123456789u);
    }
    // Without tokens the key starts at the separator, and the count 3 is stored as the digits 0,
    // 0, 0, 0, 3, each raised by one.
    EXPECT_EQ(ngram_keys::encodeKey({}, 3, false), std::string("\x80\x01\x01\x01\x01\x04", 6));
    // Malformed keys: an odd token part, a short count, no count at all.
    for (const auto& bad : {std::string("\x01\x80\x01\x01\x01\x01\x01", 7), std::string("\x01\x01\x80\x01\x01", 5),
                            std::string("\x01\x01")})
        EXPECT_FALSE(ngram_keys::decodeKey(bad));
}

TEST_F(NGramTest, UnseenContextsFallToTheUniformFloor) {
    const auto base = train({"今日は晴れ"}, 3);
    EfficientNGram model(base, 3, 0.75, words);
    EXPECT_EQ(model.n(), 3);
    // A context never seen at any level: 1/6000 for every id.
    const auto unseen = model.bulkPredict(std::vector<std::int32_t>{5000, 5001});
    ASSERT_EQ(unseen.size(), 6000u);
    for (const double p : unseen) EXPECT_DOUBLE_EQ(p, 1.0 / 6000);
    // An empty context is padded with two start ids: the first token of the line is likely.
    const auto start = model.bulkPredict(std::vector<std::int32_t>{});
    const auto first = words->encode("今日").front();
    // The padded context was seen once with one follower. Its own share is (1 - 0.75) / 1 = 0.25,
    // and 0.75 passes to the lower order, which has the same counts and passes 0.75 on to the
    // floor. The result is about 0.4376.
    EXPECT_NEAR(start[static_cast<std::size_t>(first)], 0.25 + 0.75 * (0.25 + 0.75 / 6000), 1e-12);
    EXPECT_NEAR(std::accumulate(start.begin(), start.end(), 0.0), 1.0, 1e-9);
    // Ids past 16001 are no query.
    EXPECT_TRUE(model.bulkPredict(std::vector<std::int32_t>{16002}).empty());
    EXPECT_TRUE(model.bulkPredict(std::vector<std::int32_t>{-1}).empty());
}

TEST_F(NGramTest, DiscountedCountsInterpolateWithTheLowerOrder) {
    // Bigrams: after 今日 comes は twice and 雨 once.
    const auto base = train({"今日は", "今日は", "今日雨"}, 2);
    EfficientNGram model(base, 2, 0.5, words);
    const auto kyou = words->encode("今日").front(), wa = words->encode("は").front(), ame = words->encode("雨").front();
    const auto p = model.bulkPredict(std::vector<std::int32_t>{kyou});
    // T = 3, two distinct followers: λ = 0.5 · 2 / 3; the floor is 1/6000.
    const double lambda = 0.5 * 2 / 3;
    // This gives 1.5 / 3 plus a third of the floor, about 0.50006; the count of 1 below gives
    // about 0.16672.
    EXPECT_NEAR(p[static_cast<std::size_t>(wa)], (2 - 0.5) / 3 + lambda / 6000, 1e-12);
    EXPECT_NEAR(p[static_cast<std::size_t>(ame)], (1 - 0.5) / 3 + lambda / 6000, 1e-12);
    EXPECT_NEAR(p[0], lambda / 6000, 1e-12);
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1.0, 1e-9);

    // A discount above a count leaves the token only its share of the lower order.
    EfficientNGram steep(base, 2, 1.5, words);
    const auto q = steep.bulkPredict(std::vector<std::int32_t>{kyou});
    // 1 - 1.5 is taken as 0, not as a negative share. λ is 1.5 · 2 / 3 = 1, so the token gets the
    // full floor of 1/6000.
    EXPECT_NEAR(q[static_cast<std::size_t>(ame)], 1.5 * 2 / 3 / 6000, 1e-12);
}

TEST_F(NGramTest, IdsAndCountsOutsideTheirRangesAreSkipped) {
    // Hand-written tries: after token 7 come 8 (count 3), an id past the
    // vocabulary, and a count beyond 32 bits.
    const std::vector<std::int32_t> seven{7}, eight{7, 8}, outside{7, 6500}, huge{7, 9};
    const auto base = (folder.path() / "bad").string();
    writeTrie(base + "_c_abc.marisa", {ngram_keys::encodeKey(eight, 3, true), ngram_keys::encodeKey(outside, 5, true),
                                        ngram_keys::encodeKey(huge, 1ull << 33, true)});
    writeTrie(base + "_u_abx.marisa", {ngram_keys::encodeKey(seven, 3, false)});
    writeTrie(base + "_u_xbc.marisa", {ngram_keys::encodeKey(seven, 1, true)});
    writeTrie(base + "_r_xbx.marisa", {ngram_keys::encodeKey({}, 1, false)});
    EfficientNGram model(base, 2, 0.5, words);
    marisa::Trie trie;
    trie.load((base + "_c_abc.marisa").c_str());
    const auto next = EfficientNGram::nextTokenCounts(trie, seven);
    // Id 6500 is past the 6000 ids, and 2^33 does not fit 32 bits. Both entries are left out of
    // the total as well, which stays 3.
    EXPECT_EQ(next.counts[8], 3u);
    EXPECT_EQ(next.total, 3u);
    EXPECT_EQ(next.counts[9], 0u);
    const auto p = model.bulkPredict(seven);
    ASSERT_EQ(p.size(), 6000u);
    // The number of followers, 3, is read from the u_abx trie and not recounted from the usable
    // entries, so λ is 0.5 · 3 / 3 = 0.5.
    EXPECT_NEAR(p[8], 2.5 / 3 + 0.5 * 3 / 3 / 6000, 1e-12);

    // Totals past 32 bits make the level unseen.
    writeTrie(base + "_c_abc.marisa", {ngram_keys::encodeKey(eight, 0xFFFFFFF0u, true), ngram_keys::encodeKey(huge, 0x20, true)});
    trie.load((base + "_c_abc.marisa").c_str());
    EXPECT_EQ(EfficientNGram::nextTokenCounts(trie, seven).total, 0u);
}

TEST_F(NGramTest, MissingFilesAndBadSettingsAreErrors) {
    EXPECT_THROW(EfficientNGram((folder.path() / "none").string(), 3, 0.75, words), EfficientNGramError);
    const auto base = train({"今日は"}, 2);
    EXPECT_THROW(EfficientNGram(base, 1, 0.75, words), EfficientNGramError);
    // Without a start id a short context cannot be padded.
    const auto noStart = std::make_shared<const PellTokenizer>(
        PellTokenizer::fromJSON(tokenizerConfigJSON(""), byteLevelTokenizerJSON({})));
    // Order 3 needs two context ids. One id would need padding and gives an empty answer; two ids
    // need none and are answered.
    EfficientNGram model(base, 3, 0.75, noStart);
    EXPECT_TRUE(model.bulkPredict(std::vector<std::int32_t>{5}).empty());
    EXPECT_EQ(model.bulkPredict(std::vector<std::int32_t>{5, 6}).size(), 6000u);
}

TEST_F(NGramTest, GenerationMixesBothModelsUntilTheEnd) {
    const auto base = train({"今日は晴れ", "今日は晴れ", "今日は雨"}, 3, "base");
    const auto personal = train({"今日は雨", "今日は雨"}, 3, "personal");
    EfficientNGram lmBase(base, 3, 0.75, words), lmPerson(personal, 3, 0.75, words);
    // The second argument is the personal model's weight. At 0 the base model decides, where 晴れ
    // follows twice and 雨 once; at 1 the personal model decides, which has seen 雨 alone.
    EXPECT_EQ(generateText("今日", 0, lmBase, lmPerson, *words), "今日は晴れ");
    EXPECT_EQ(generateText("今日", 1, lmBase, lmPerson, *words), "今日は雨");
    // At maxCount the input's own tokens come back.
    EXPECT_EQ(generateText("今日は雨", 0, lmBase, lmPerson, *words, 1), "今日は雨");
    // The limit counts the input's tokens too: 今日 is one, so a limit of 2 leaves room for は and no
    // more.
    EXPECT_EQ(generateText("今日", 0, lmBase, lmPerson, *words, 2), "今日は");
}
