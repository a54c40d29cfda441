/*
 * Checks how a PinyinDecoder turns typed keys into syllables and syllables back into keys. A
 * decoder is built from a set of syllables and algebra rules; the rules give a syllable further
 * spellings, marked as derived, and the lookups tested here (syllables, syllableEnds and keys)
 * rest on those spellings. Small handmade decoders cover the splitting and the ranking first. The
 * last test builds its decoders with PinyinDecoder::make, from a schema and the shared data
 * folder.
 */
#include <gtest/gtest.h>

#include "core/text_analysis/lexicon.h"
#include "rime/pinyin_decoder.h"
#include "rime/tests/support/rime_test_data.h"

using namespace ravo;
using Syllables = std::vector<std::string>;
using Readings = std::vector<Syllables>;
using Ends = std::optional<std::vector<int>>;

namespace {

// Without rules a syllable is spelled as itself. The set is ambiguous on purpose: "fangan" is
// fan+gan or fang+an, and "xian" is one syllable or two.
const PinyinDecoder& plain() {
    static const PinyinDecoder decoder({"xi", "an", "xian", "fan", "fang", "gan"}, {});
    return decoder;
}

// The rule adds "zi" to the spellings of zhi and keeps "zhi", so "zi" reads as zi or as a derived
// zhi, while "zhi" reads as zhi alone.
const PinyinDecoder& fuzzy() {
    static const PinyinDecoder decoder({"zi", "zhi"}, {"derive/^zh/z/"});
    return decoder;
}

}  // namespace

TEST(PinyinDecoderTest, BuildsReadingsAndCanonicalSpellings) {
    EXPECT_EQ(plain().longestSpelling(), 4);
    EXPECT_EQ(plain().spellings().at("xian"), "xian");
    EXPECT_EQ(fuzzy().readings().at("zi"),
              (std::vector<PinyinDecoder::Reading>{{"zi", false}, {"zhi", true}}));
    EXPECT_EQ(fuzzy().spellings().at("zhi"), "zhi");

    const PinyinDecoder empty({}, {});
    EXPECT_TRUE(empty.readings().empty());
    EXPECT_EQ(empty.longestSpelling(), 0);
    // Only derived spellings: no canonical one.
    const PinyinDecoder erased({"zhi"}, {"derive/^zh/z/", "erase/zhi/"});
    EXPECT_FALSE(erased.spellings().contains("zhi"));
    // The derived "zi" is still there, but keys does not fall back on it.
    EXPECT_EQ(erased.keys({"zhi"}), std::nullopt);
}

TEST(PinyinDecoderTest, ReadsTypedKeysBestFirst) {
    // The count must be met exactly: "xian" gives one syllable or two, never three. Apostrophes
    // end a syllable, and extra ones are skipped. Readings with fewer derived spellings come
    // first: for "zizi" that is none, one, one, two. With fewestDerivedOnly just the first of
    // these ranks is kept, so "zizhi" loses zhi+zhi.
    struct Case {
        const PinyinDecoder& decoder;
        const char* typed;
        int count;
        int limit;
        bool fewestDerivedOnly;
        Readings expected;
    } cases[] = {
        {plain(), "fangan", 2, 16, false, {{"fan", "gan"}, {"fang", "an"}}},
        {plain(), "fangan", 2, 1, false, {{"fan", "gan"}}},
        {plain(), "xi'an", 2, 16, false, {{"xi", "an"}}},
        {plain(), "xian", 2, 16, false, {{"xi", "an"}}},
        {plain(), "xian", 1, 16, false, {{"xian"}}},
        {plain(), "'xi''an'", 2, 16, false, {{"xi", "an"}}},
        {plain(), "xian", 3, 16, false, {}},
        {plain(), "xian", 0, 16, false, {}},
        {plain(), "xian", -1, 16, false, {}},
        {plain(), "xian", 5, 16, false, {}},
        {plain(), "xian", 2, 0, false, {}},
        {plain(), "xyz", 1, 16, false, {}},
        {fuzzy(), "zi", 1, 16, false, {{"zi"}, {"zhi"}}},
        {fuzzy(), "zi", 1, 16, true, {{"zi"}}},
        {fuzzy(), "zizi", 2, 16, false, {{"zi", "zi"}, {"zi", "zhi"}, {"zhi", "zi"}, {"zhi", "zhi"}}},
        {fuzzy(), "zizhi", 2, 16, true, {{"zi", "zhi"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.decoder.syllables(c.typed, c.count, c.limit, c.fewestDerivedOnly), c.expected)
            << c.typed << " " << c.count;
}

TEST(PinyinDecoderTest, FindsWhereSyllablesEnd) {
    // Ends are offsets into the typed keys with their apostrophes: in "xi'an" the syllables end at
    // 2 and 5. An apostrophe after the last syllable is not counted in.
    struct Case {
        const PinyinDecoder& decoder;
        const char* typed;
        int count;
        Ends expected;
    } cases[] = {
        {plain(), "xi'an", 2, Ends({2, 5})},
        {plain(), "fangan", 2, Ends({3, 6})},
        {plain(), "xian", 3, std::nullopt},
        {plain(), "xian", 0, std::nullopt},
        {plain(), "xi'an'", 2, Ends({2, 5})},
        {plain(), "'xian", 1, Ends(std::vector<int>{5})},
        {fuzzy(), "zi", 1, Ends(std::vector<int>{2})},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decoder.syllableEnds(c.typed, c.count), c.expected) << c.typed;

    // Fewest all-derived spellings beat a shorter first syllable.
    const PinyinDecoder decoder({"a", "xb", "bc", "c"}, {"derive/^a$/x/"});
    // "xbc" splits as x+bc, where x is a derived spelling of a and ends at 1, or as xb+c, which
    // needs no derived spelling and ends at 2.
    EXPECT_EQ(decoder.syllableEnds("xbc", 2), Ends({2, 3}));
    EXPECT_EQ(decoder.syllables("xbc", 2, 16, false), (Readings{{"xb", "c"}, {"a", "bc"}}));
}

TEST(PinyinDecoderTest, SpellsSyllablesWithDelimitersWhereNeeded) {
    // An apostrophe goes in where the bare keys would be read otherwise: fang+an would come back
    // as fan+gan, and xi+an as the single xian. Fan+gan needs none. No syllables give empty keys,
    // an unknown syllable gives none at all.
    struct Case {
        const PinyinDecoder& decoder;
        Syllables syllables;
        std::optional<std::string> expected;
    } cases[] = {
        {plain(), {"xi", "an"}, "xi'an"},
        {plain(), {"xian"}, "xian"},
        {plain(), {"fang", "an"}, "fang'an"},
        {plain(), {"fan", "gan"}, "fangan"},
        {plain(), {}, ""},
        {plain(), {"zhong"}, std::nullopt},
        {fuzzy(), {"zhi"}, "zhi"},
        {fuzzy(), {"zi", "zhi"}, "zizhi"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decoder.keys(c.syllables), c.expected);
}

TEST(PinyinDecoderTest, UsesTheSchemaAlgebraOfTheSharedData) {
    WordSet syllables;
    for (const char* s : {"zhong", "zong", "guo", "ni", "hao", "xi", "an", "xian", "shi"}) syllables.emplace(s);

    RimeSchema full;
    full.fuzzy = {FuzzyPinyin::zZh};
    const auto decoder = PinyinDecoder::make(full, syllables, test::sharedData());
    ASSERT_TRUE(decoder);
    // The fuzzy rule works in both directions, and the syllable as typed is ranked first.
    EXPECT_EQ(decoder->syllables("zongguo", 2, 16, false), (Readings{{"zong", "guo"}, {"zhong", "guo"}}));
    EXPECT_EQ(decoder->syllables("zhongguo", 2, 16, false), (Readings{{"zhong", "guo"}, {"zong", "guo"}}));
    EXPECT_EQ(decoder->syllables("zhongguo", 2, 16, true), (Readings{{"zhong", "guo"}}));
    EXPECT_EQ(decoder->keys({"xi", "an"}), "xi'an");

    RimeSchema xiaohe;
    xiaohe.scheme = PinyinScheme::xiaohe;
    const auto doublePinyin = PinyinDecoder::make(xiaohe, syllables, test::sharedData());
    ASSERT_TRUE(doublePinyin);
    // Xiaohe takes two keys a syllable: "vs" is zhong and "go" is guo.
    EXPECT_EQ(doublePinyin->syllables("vsgo", 2, 16, true), (Readings{{"zhong", "guo"}}));
    EXPECT_EQ(doublePinyin->keys({"ni", "hao"}), "nihc");

    RimeSchema zhuyin;
    zhuyin.keyboard = ChineseKeyboard::zhuyin;
    const auto toned = PinyinDecoder::make(zhuyin, syllables, test::sharedData());
    ASSERT_TRUE(toned);
    // Spellings for the zhuyin keyboard carry a tone digit, even for a syllable given without one.
    EXPECT_EQ(toned->keys({"ni"}), "ni5");

    // A missing data folder gives no decoder instead of an exception.
    EXPECT_EQ(PinyinDecoder::make(full, syllables, test::sharedData() / "nowhere"), std::nullopt);
}
