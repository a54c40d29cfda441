/*
 * Pins down the arithmetic, identity and printed form of a dictionary word, and the class tables
 * that decide how words are treated. The element tests build words directly and need no files. The
 * class tests call static functions of the store, so no dictionary is loaded, and they mostly
 * probe ids at the edges of ranges, where a wrong bound would show.
 */
#include "kanakanji/dictionary/dicdata_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "kanakanji/dictionary/dicdata_store.h"

using namespace kanakanji;

TEST(DicdataElement, ValueIsCappedAtZero) {
    struct Case {
        float base, adjust, expected;
    } cases[] = {{-3.5f, 5.0f, 0.0f}, {-3.5f, 1.0f, -2.5f}, {-7.5f, 0.0f, -7.5f}, {0.0f, 0.0f, 0.0f}};
    for (const auto& c : cases) {
        DicdataElement e("a", "ア", 1, 1, 501, c.base, c.adjust);
        EXPECT_FLOAT_EQ(e.value(), c.expected) << c.base << "+" << c.adjust;
    }
    // Comparisons with NaN are false, so the form of the cap matters: "below 0, else 0" turns NaN
    // into 0, while "above 0, else the sum" would let it through.
    DicdataElement nan("a", "ア", 1, 1, 501, std::nanf(""));
    EXPECT_EQ(nan.value(), 0.0f);
}

TEST(DicdataElement, EqualityAndHashIgnoreValues) {
    DicdataElement a("今日", "キョウ", 1285, 1285, 501, -7.5f);
    DicdataElement b = a;
    b.baseValue = -3;
    b.adjust = 2;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<DicdataElement>{}(a), std::hash<DicdataElement>{}(b));
    std::unordered_set<DicdataElement> set{a, b};
    // Words that differ just in value collapse into one, so a set cannot be relied on to keep the
    // better value.
    EXPECT_EQ(set.size(), 1u);

    // Meaning id takes part in equality but not in the hash.
    DicdataElement c = a;
    // Unequal words may share a hash, but equal words must not differ in theirs. A field added to
    // the hash therefore has to take part in equality too.
    c.mid = 40;
    EXPECT_NE(a, c);
    EXPECT_EQ(std::hash<DicdataElement>{}(a), std::hash<DicdataElement>{}(c));
    DicdataElement d = a;
    d.metadata = DicdataElementMetadata::isLearned;
    EXPECT_NE(a, d);
}

TEST(DicdataElement, ConstructorsAndAdjustment) {
    // One string fills both the word and its reading, and one class id fills both sides.
    const auto e = DicdataElement::withRuby("キョウ", 1285, 501, -5);
    EXPECT_EQ(e.word, "キョウ");
    EXPECT_EQ(e.ruby, "キョウ");
    EXPECT_EQ(e.lcid, 1285);
    EXPECT_EQ(e.rcid, 1285);
    // Adjustments add up, 0 + 1 + 1 = 2, and leave the base at -5, so the value becomes -3.
    const auto twice = e.adjustedData(1.0f).adjustedData(1.0f);
    EXPECT_FLOAT_EQ(twice.adjust, 2.0f);
    EXPECT_FLOAT_EQ(twice.baseValue, -5.0f);

    EXPECT_EQ(DicdataElement::eosElement().lcid, 1316);
    EXPECT_EQ(DicdataElement::eosElement().mid, 500);
    EXPECT_EQ(DicdataElement::bosElement().rcid, 0);
}

TEST(DicdataElement, DebugDescription) {
    DicdataElement e("今日", "キョウ", 1285, 1285, 501, -7.5f);
    EXPECT_EQ(e.debugDescription(),
              "(ruby: キョウ, word: 今日, cid: (1285, 1285), mid: 501, value: -7.5+0.0=-7.5, "
              "metadata: (isLearned: false, isFromUserDictionary: false))");
    // Whole numbers keep one decimal, -12.0, and 0.1f prints as 0.1 rather than with the extra
    // digits it would show when widened to double.
    e.baseValue = -12;
    e.adjust = 0.1f;
    e.metadata = {DicdataElementMetadata::isLearned, DicdataElementMetadata::isFromUserDictionary};
    EXPECT_EQ(e.debugDescription(),
              "(ruby: キョウ, word: 今日, cid: (1285, 1285), mid: 501, value: -12.0+0.1=-11.9, "
              "metadata: (isLearned: true, isFromUserDictionary: true))");
}

TEST(DicdataElement, MetadataAlgebra) {
    using M = DicdataElementMetadata;
    M both{M::isLearned, M::isFromUserDictionary};
    // The flags are separate bits, so both together read 1 + 2 = 3.
    EXPECT_EQ(both.rawValue, 3u);
    EXPECT_TRUE(M::isLearned.isSubset(both));
    EXPECT_TRUE(M::isLearned.isDisjoint(M::isFromUserDictionary));
    EXPECT_EQ(both.symmetricDifference(M::isLearned), M::isFromUserDictionary);
    both.remove(M::isLearned);
    EXPECT_EQ(both, M::isFromUserDictionary);
    EXPECT_TRUE(M::empty.isEmpty());
}

TEST(ClassIds, NamedIds) {
    EXPECT_EQ(cid(CIDData::係助詞ハ), 261);
    EXPECT_EQ(cid(CIDData::EOS), 1316);
    // Two names share one meaning id yet compare as different, so the enumerators cannot simply
    // carry the ids as their values.
    EXPECT_EQ(mid(MIDData::EOS), mid(MIDData::BOS));
    EXPECT_NE(MIDData::EOS, MIDData::BOS);
    EXPECT_EQ(mid(MIDData::人名姓), 344);
    // These four ids sit on the edges of the particle range: 147 and 368 are inside, 146 and 369
    // outside.
    EXPECT_FALSE(isJoshi(146));
    EXPECT_TRUE(isJoshi(147));
    EXPECT_TRUE(isJoshi(368));
    EXPECT_FALSE(isJoshi(369));
}

TEST(ClassTables, WordTypesAndPredictionEnds) {
    // The clause test below gives samples of the types: 0 and 1316, the sentence ends, have 3;
    // 1315, which attaches to the next word, has 0; the noun 1285 has 1 and the particle 261 has
    // 2.
    const auto& types = DicdataStore::wordTypes();
    struct Case {
        int id, type;
    } cases[] = {{0, 3}, {1316, 3}, {1315, 0}, {6, 0}, {557, 0}, {560, 0}, {1, 1}, {5, 1}, {9, 1},
                 {10, 2}, {1285, 1}, {261, 2}, {555, 1}, {867, 1}, {868, 2}, {1314, 1}, {1319, 2}};
    for (const auto& c : cases) EXPECT_EQ(types[c.id], c.type) << c.id;

    const auto& ends = DicdataStore::canEndPrediction();
    int falseCount = 0;
    for (bool b : ends) falseCount += b ? 0 : 1;
    // The total guards the ids not spelled out here: a single flipped entry changes it.
    EXPECT_EQ(falseCount, 583);
    EXPECT_FALSE(ends[13]);
    EXPECT_FALSE(ends[1278]);
    EXPECT_TRUE(ends[1285]);
    EXPECT_TRUE(ends[1319]);
}

TEST(ClassTables, ClauseBoundaries) {
    EXPECT_TRUE(DicdataStore::isClause(261, 1285));    // particle, then noun
    EXPECT_FALSE(DicdataStore::isClause(1315, 1285));  // attaches to the next word
    EXPECT_FALSE(DicdataStore::isClause(1285, 261));   // particle attaches back
    EXPECT_FALSE(DicdataStore::isClause(0, 1285));
    EXPECT_FALSE(DicdataStore::isClause(1285, 1316));
    EXPECT_TRUE(DicdataStore::isClause(1285, 1285));
}

TEST(ClassTables, MeaningAndLearningTests) {
    auto word = [](int l, int r) { return DicdataElement("w", "ワ", l, r, 501, -1); };
    EXPECT_TRUE(DicdataStore::includeMMValueCalculation(word(900, 10)));
    EXPECT_TRUE(DicdataStore::includeMMValueCalculation(word(10, 1300)));
    EXPECT_TRUE(DicdataStore::includeMMValueCalculation(word(1285, 261)));
    // Compared with the check above, just the left class differs, 261 for 1285, and that alone
    // turns the answer.
    EXPECT_FALSE(DicdataStore::includeMMValueCalculation(word(261, 261)));

    // The right class stays 1285 in both loops, so the left class decides.
    for (int id : {0, 1316, 6, 9, 147, 554, 557, 560, 1297, 1305})
        EXPECT_FALSE(DicdataStore::needWValueMemory(word(id, 1285))) << id;
    for (int id : {5, 10, 555, 1285, 1306})
        EXPECT_TRUE(DicdataStore::needWValueMemory(word(id, 1285))) << id;
}
