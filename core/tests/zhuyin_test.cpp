/*
 * Checks the path from a key press to a toned syllable and on to pinyin. A layout maps the typed
 * key to a key of the standard layout, which then gives a symbol or a tone; symbols fill the
 * initial, medial and final slots of a syllable. A syllable in turn converts to marked text, to a
 * code such as "ma3" and back to keys, and codes convert to and from tone-marked pinyin. Many
 * cases are round trips, so a change to one direction usually needs the matching change in the
 * other.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/keyboard/tone_marked_pinyin.h"
#include "core/keyboard/zhuyin.h"
#include "core/keyboard/zhuyin_syllable.h"

using namespace ravo;
using namespace ravo::Zhuyin;

namespace {
// Leaving out the tone means none has been typed, which is not the same as Tone::first.
Syllable syl(std::optional<std::string> i, std::optional<std::string> m, std::optional<std::string> f,
             std::optional<Tone> t = std::nullopt) {
    return Syllable{std::move(i), std::move(m), std::move(f), t};
}
}  // namespace

TEST(ZhuyinLayouts, EachLayoutHas42DistinctKeysMappedToStandardKeys) {
    ASSERT_EQ(keyboard().size(), 37u);
    ASSERT_EQ(toneKeys().size(), 5u);
    std::set<std::string> standard;
    for (const auto& [k, _] : keyboard()) standard.insert(k);
    for (const auto& [k, _] : toneKeys()) standard.insert(k);
    // 37 symbol keys and 5 tone keys give 42 only if the two maps share no key.
    ASSERT_EQ(standard.size(), 42u);
    for (ZhuyinLayout layout : allCases<ZhuyinLayout>()) {
        const auto& map = standardKeys(layout);
        EXPECT_EQ(map.size(), 42u) << rawValue(layout);
        std::set<std::string> targets;
        for (const auto& [k, v] : map) targets.insert(v);
        // With 42 entries and 42 different targets, each layout is a one-to-one mapping: no symbol
        // or tone is out of reach and no two keys give the same one.
        EXPECT_EQ(targets, standard) << rawValue(layout);
        EXPECT_EQ(map.at(" "), " ");
        for (const char* none : {"Q", "`", "[", "]", "\\", "A", "中"}) EXPECT_FALSE(map.contains(none)) << none;
    }
    for (const auto& [k, v] : standardKeys(ZhuyinLayout::standard)) EXPECT_EQ(k, v);
}

TEST(ZhuyinLayouts, LayoutKeys) {
    // Finding a symbol takes two steps: "q" goes to a standard key, and keyboard() turns that key
    // into ㄟ.
    const auto& eten = standardKeys(ZhuyinLayout::eten);
    EXPECT_EQ(keyboard().at(eten.at("q")), "ㄟ");
    EXPECT_EQ(keyboard().at(eten.at("'")), "ㄘ");
    EXPECT_EQ(keyboard().at(eten.at("=")), "ㄦ");
    EXPECT_EQ(eten.at("b"), "1");
    EXPECT_EQ(eten.at("1"), "7");
    EXPECT_EQ(eten.at("2"), "6");
    EXPECT_EQ(eten.at("7"), "f");
    EXPECT_FALSE(eten.contains("5"));
    EXPECT_FALSE(eten.contains("6"));
    EXPECT_FALSE(standardKeys(ZhuyinLayout::standard).contains("="));

    const auto& ibm = standardKeys(ZhuyinLayout::ibm);
    const std::vector<std::string> digits = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-"};
    const std::vector<std::string> initials = {"ㄅ", "ㄆ", "ㄇ", "ㄈ", "ㄉ", "ㄊ", "ㄋ", "ㄌ", "ㄍ", "ㄎ", "ㄏ"};
    // The two lists run in parallel, so the eleven keys from 1 to - must give ㄅ to ㄏ in order.
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(keyboard().at(ibm.at(digits[i])), initials[i]);
    EXPECT_EQ(toneKeys().at(ibm.at("m")), Tone::second);
    EXPECT_EQ(toneKeys().at(ibm.at(",")), Tone::third);
    EXPECT_EQ(toneKeys().at(ibm.at(".")), Tone::fourth);
    EXPECT_EQ(toneKeys().at(ibm.at("/")), Tone::neutral);
    EXPECT_EQ(ibm.at("q"), "r");
    EXPECT_EQ(ibm.at("n"), "-");
}

TEST(ZhuyinLayouts, SlotsAndTones) {
    EXPECT_EQ(slot("ㄩ"), Slot::medial);
    EXPECT_EQ(slot("ㄦ"), Slot::final);
    EXPECT_EQ(slot("ㄅ"), Slot::initial);
    for (const char* none : {"ˊ", "a", " ", ""}) EXPECT_EQ(slot(none), std::nullopt) << none;
    // Raw tones run from 1 to 5; 0 and 6 fall just outside.
    EXPECT_EQ(toneFromRaw(0), std::nullopt);
    EXPECT_EQ(toneFromRaw(6), std::nullopt);
    EXPECT_EQ(toneFromRaw(5), Tone::neutral);
    // The first tone has no mark, so text alone cannot tell it from a missing tone.
    EXPECT_EQ(mark(Tone::first), std::nullopt);
    EXPECT_EQ(mark(Tone::third), "ˇ");
}

TEST(ZhuyinSyllable, TypingDeletingAndText) {
    Syllable s;
    s.type("ㄨ");
    // ㄩ and ㄨ share the medial slot, so the later one replaces the earlier.
    s.type("ㄩ");
    // A tone mark belongs to no slot, so type() ignores it and the tone stays unset.
    s.type("ˊ");
    EXPECT_EQ(s, syl({}, "ㄩ", {}));

    Syllable z = syl("ㄓ", "ㄨ", "ㄥ", Tone::fourth);
    // Deleting goes final, medial, initial, whatever order they were typed in. The tone is left
    // alone, and isEmpty() does not count it.
    z.deleteLast();
    EXPECT_EQ(z, syl("ㄓ", "ㄨ", {}, Tone::fourth));
    z.deleteLast();
    EXPECT_EQ(z, syl("ㄓ", {}, {}, Tone::fourth));
    z.deleteLast();
    EXPECT_TRUE(z.isEmpty());
    EXPECT_EQ(z.tone, Tone::fourth);

    // The neutral mark goes in front of the symbols and the other marks behind them.
    const std::pair<std::optional<Tone>, const char*> texts[] = {
        {Tone::first, "ㄇㄚ"}, {Tone::second, "ㄇㄚˊ"}, {Tone::third, "ㄇㄚˇ"},
        {Tone::fourth, "ㄇㄚˋ"}, {Tone::neutral, "˙ㄇㄚ"}, {std::nullopt, "ㄇㄚ"},
    };
    for (const auto& [tone, text] : texts) EXPECT_EQ(syl("ㄇ", {}, "ㄚ", tone).text(), text);
}

TEST(ZhuyinSyllable, SpellingRule) {
    struct Case {
        Syllable syllable;
        std::optional<std::string> pinyin;
    };
    // Spelling depends on the whole combination: ㄨㄥ is "weng" alone but "dong" after ㄉ, and ㄩ is
    // written u after ㄐ but v after ㄌ. ㄓ can stand alone as "zhi", while ㄅ alone has no spelling.
    const Case cases[] = {
        {syl("ㄓ", {}, {}), "zhi"},     {syl("ㄙ", {}, {}), "si"},       {syl("ㄅ", {}, {}), {}},
        {syl("ㄐ", {}, {}), {}},        {syl("ㄐ", "ㄨ", {}), {}},       {syl("ㄐ", "ㄩ", {}), "ju"},
        {syl("ㄌ", "ㄩ", {}), "lv"},    {syl("ㄌ", "ㄩ", "ㄝ"), "lve"},  {syl("ㄋ", "ㄩ", "ㄝ"), "nve"},
        {syl("ㄅ", "ㄩ", {}), {}},      {syl({}, {}, "ㄝ"), {}},         {syl({}, "ㄧ", {}), "yi"},
        {syl({}, "ㄨ", "ㄥ"), "weng"},  {syl("ㄉ", "ㄨ", "ㄥ"), "dong"}, {syl({}, "ㄩ", "ㄥ"), "yong"},
        {syl("ㄐ", "ㄩ", "ㄥ"), "jiong"}, {syl("ㄓ", "ㄧ", {}), {}},     {syl({}, {}, "ㄦ"), "er"},
        {syl("ㄒ", "ㄩ", "ㄢ"), "xuan"}, {syl("ㄌ", "ㄧ", "ㄡ"), "liu"},  {syl("ㄍ", "ㄨ", "ㄟ"), "gui"},
        {syl("ㄌ", "ㄨ", "ㄣ"), "lun"},  {syl("ㄅ", "ㄧ", "ㄚ"), "bia"},  {syl("ㄈ", "ㄨ", "ㄥ"), "fong"},
        {syl("ㄅ", {}, "ㄜ"), "be"},    {syl("ㄉ", {}, "ㄦ"), "der"},    {syl("ㄓ", "ㄨ", "ㄥ"), "zhong"},
        {syl("ㄅ", {}, "ㄝ"), {}},      {syl({}, "ㄧ", "ㄝ"), "ye"},     {syl({}, "ㄩ", "ㄝ"), "yue"},
        {syl({}, {}, {}), {}},          {syl("x", {}, "ㄚ"), {}},        {syl("ㄇ", {}, "x"), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.syllable.pinyin(), c.pinyin) << c.syllable.symbols();
    EXPECT_EQ(syl("ㄇ", {}, "ㄚ", Tone::third).code(), "ma3");
    // A code needs both a spelling and a tone; lacking either gives nothing.
    EXPECT_EQ(syl("ㄇ", {}, "ㄚ").code(), std::nullopt);
    EXPECT_EQ(syl("ㄅ", {}, {}, Tone::first).code(), std::nullopt);
}

TEST(ZhuyinSyllable, TableHoldsEverySpelledCombinationOnce) {
    const auto& table = syllableTable();
    EXPECT_EQ(table.size(), 595u);
    for (const auto& [spelling, s] : table) {
        // Each entry must spell its own key, so two combinations can never compete for one
        // spelling.
        EXPECT_EQ(s.pinyin(), spelling);
        EXPECT_EQ(s.tone, std::nullopt);
    }
    // Repeats collapse and unknown spellings are skipped, so three inputs leave one entry.
    auto some = syllablesOf(std::vector<std::string>{"ma", "ma", "xyz"});
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some.at("ma"), syl("ㄇ", {}, "ㄚ"));
}

TEST(ZhuyinSyllable, ReadingFromText) {
    EXPECT_EQ(Syllable::fromText("ㄇㄚˇ"), syl("ㄇ", {}, "ㄚ", Tone::third));
    // Text without a mark reads as first tone, not as an unset tone.
    EXPECT_EQ(Syllable::fromText("ㄇㄚ"), syl("ㄇ", {}, "ㄚ", Tone::first));
    // Symbols are sorted by slot, so their order in the text does not matter.
    EXPECT_EQ(Syllable::fromText("ㄚㄇ"), syl("ㄇ", {}, "ㄚ", Tone::first));
    EXPECT_EQ(Syllable::fromText("˙ㄇㄚ"), syl("ㄇ", {}, "ㄚ", Tone::neutral));
    EXPECT_EQ(Syllable::fromText("ㄇㄚ˙"), syl("ㄇ", {}, "ㄚ", Tone::neutral));
    // Refused are a mark without symbols, a slot filled twice, two marks, a foreign letter and
    // empty text.
    for (const char* none : {"ˇ", "ㄇㄇ", "ㄇㄚˇˊ", "ㄇa", ""}) EXPECT_EQ(Syllable::fromText(none), std::nullopt) << none;
    // Both samples carry a tone because an untoned syllable would come back with the first tone
    // and compare unequal.
    for (const auto& s : {syl("ㄓ", "ㄨ", "ㄥ", Tone::fourth), syl({}, "ㄩ", {}, Tone::neutral)})
        EXPECT_EQ(Syllable::fromText(s.text()), s);
}

TEST(ZhuyinSyllable, ParsingCodes) {
    auto zhongguo = syllablesOfCodes("zhong1guo2");
    ASSERT_TRUE(zhongguo);
    EXPECT_EQ(*zhongguo, (std::vector<Syllable>{syl("ㄓ", "ㄨ", "ㄥ", Tone::first), syl("ㄍ", "ㄨ", "ㄛ", Tone::second)}));
    EXPECT_EQ(syllablesOfCodes("lv4"), (std::vector<Syllable>{syl("ㄌ", "ㄩ", {}, Tone::fourth)}));
    // One bad part rejects the whole string: a missing or out-of-range tone, a capital, ü in place
    // of v, a space, or letters left over after the last digit.
    for (const char* none : {"", "zhong", "zhong6", "Zhong1", "lü4", "zhong1 guo2", "1", "zhong1x", "xyz1"})
        EXPECT_EQ(syllablesOfCodes(none), std::nullopt) << none;
}

TEST(ZhuyinSyllable, KeysOnEachLayout) {
    Syllable zhong = syl("ㄓ", "ㄨ", "ㄥ", Tone::fourth);
    // Keys come out as initial, medial, final, tone: 5 for ㄓ, j for ㄨ, / for ㄥ and 4 for the
    // fourth tone.
    EXPECT_EQ(keys(zhong, ZhuyinLayout::standard), "5j/4");
    EXPECT_EQ(keys(zhong, ZhuyinLayout::eten), ",x-4");
    EXPECT_EQ(keys(zhong, ZhuyinLayout::ibm), "rsb.");
    // The first tone is typed with the space bar, while an unset tone adds no key.
    EXPECT_EQ(keys(syl("ㄇ", {}, "ㄚ", Tone::first), ZhuyinLayout::standard), "a8 ");
    EXPECT_EQ(keys(syl("ㄇ", {}, "ㄚ"), ZhuyinLayout::eten), "ma");
}

TEST(TonedPinyin, CodesToMarks) {
    // The mark goes on a or e if there is one, on the o of "ou", and otherwise on the last vowel:
    // "liu2" marks the u, "gui4" the i. Tone 5 adds no mark, yet v still becomes ü.
    const std::pair<const char*, const char*> cases[] = {
        {"zhong1", "zhōng"}, {"hao3", "hǎo"}, {"liu2", "liú"}, {"gui4", "guì"}, {"ou1", "ōu"},
        {"xiong2", "xióng"}, {"lv3", "lǚ"},   {"lve4", "lüè"}, {"lv5", "lü"},   {"ma5", "ma"},
        {"nv3", "nǚ"},       {"er5", "er"},  {"guo2", "guó"}, {"yue4", "yuè"},
    };
    for (const auto& [code, toned] : cases) EXPECT_EQ(tonedPinyin(code), toned) << code;
    for (const char* none : {"", "5", "ma", "ma0", "ma6", "Ma1", "m2", "lü3", "ma１"})
        EXPECT_EQ(tonedPinyin(none), std::nullopt) << none;
}

TEST(TonedPinyin, MarksToCodes) {
    // This direction accepts more than tonedPinyin produces: decomposed accents, a bare ḿ, and
    // even empty text, which becomes just "5". Without a mark the tone is 5.
    const std::pair<const char*, const char*> cases[] = {
        {"zhōng", "zhong1"}, {"lǜ", "lv4"},          {"lü", "lv5"},  {"ma", "ma5"},
        {"ḿ", "m2"},         {"", "5"},              {"nǚ", "nv3"},  {"m\xCC\x80", "m4"},
        {"zhong", "zhong5"}, {"lu\xCC\x88", "lv5"},  {"la\xCC\x84", "la1"}, {"ń", "n2"},
    };
    for (const auto& [toned, code] : cases) EXPECT_EQ(codeOfTonedPinyin(toned), code) << toned;
    // Every code round-trips through its marked spelling.
    for (const auto& [spelling, _] : syllableTable())
        for (int tone = 1; tone <= 5; ++tone) {
            std::string code = spelling + std::to_string(tone);
            auto toned = tonedPinyin(code);
            // Has to be an ASSERT, since the next line dereferences the result.
            ASSERT_TRUE(toned) << code;
            EXPECT_EQ(codeOfTonedPinyin(*toned), code);
        }
}

TEST(TonedPinyin, ToneRules) {
    const auto& rules = toneRules();
    // Positions are pinned along with the text because such rewriting rules run in sequence: ü
    // becomes v only after the rules for marked letters, and the rule that adds 5 comes last.
    ASSERT_EQ(rules.size(), 33u);
    EXPECT_EQ(rules.front(), "xform/m\xCC\x80/m4/");
    EXPECT_EQ(rules[1], "xform/à/a4/");
    EXPECT_EQ(rules[11], "xform/ā/a1/");
    EXPECT_EQ(rules[27], "xform/ǹ/n4/");
    EXPECT_EQ(rules[28], "xform/ḿ/m2/");
    EXPECT_EQ(rules[29], "xlit/ü/v/");
    EXPECT_EQ(rules.back(), "xform/_$/5/");
}
