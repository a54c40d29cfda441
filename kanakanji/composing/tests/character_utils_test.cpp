/*
 * Pins down the behaviour of characters, kana conversions, text classes, line escaping and the
 * generic collection helpers. The tests share no state, only the shorthand C for building a
 * Character, and can run in any order. Many run a table of inputs through one function and print
 * the input when a row fails. The edge cases carry most of the weight: combining marks, ill-formed
 * bytes, empty texts and the borders of the kana ranges.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "kanakanji/composing/converter_utils.h"

using namespace kanakanji;

namespace {
Character C(const char* s) { return Character(s); }
}  // namespace

// Equal characters must hash alike, or hashed lookups break: the input table's trie searches its
// character edges by hash first, so a decomposed が would miss the edge of the composed one.
TEST(Character, EqualityIsCanonicalAndHashAgrees) {
    const Character composed("が");           // U+304C
    const Character decomposed("か\u3099");   // か + combining voiced mark
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<Character>{}(composed), std::hash<Character>{}(decomposed));
    EXPECT_EQ(decomposed.text(), "か\u3099");  // the typed form is kept
    EXPECT_NE(C("か"), C("カ"));

    // A small kana is a character of its own, whereas a combining mark joins its base and CR LF
    // counts as one.
    EXPECT_EQ(characters("きゃa"), (CharacterList{C("き"), C("ゃ"), C("a")}));
    EXPECT_EQ(characters("か\u3099き").size(), 2u);
    EXPECT_EQ(characterCount("か\u3099き"), 2u);
    EXPECT_EQ(characterCount("\r\nx"), 2u);
    // The skin tone modifier belongs to the emoji before it, which leaves the emoji, a and b.
    EXPECT_EQ(characterCount("👍🏽ab"), 3u);
    // Offsets are in UTF-8 bytes: two kana of three bytes each give 6.
    EXPECT_EQ(characterOffset("きゃな", 2), 6u);
    // One character as counted, also where two scalars make it.
    EXPECT_TRUE(isSingleCharacter("か\u3099"));
    EXPECT_FALSE(isSingleCharacter("かな"));
    // isSingleCharacter has to agree with the full count on every sample, including the empty
    // text, ill-formed bytes and a character outside the 16-bit range.
    for (const char* text : {"", "か", "a", "か\u3099", "\r\n", "👍🏽", "\U00020BB7", "\xFF", "かな", "か\u3099き",
                             "\r\nx", "👍🏽a", "aか\u3099", "\xFF\xFF", "か\xFF"})
        EXPECT_EQ(isSingleCharacter(text), characterCount(text) == 1) << text;
    EXPECT_EQ(joined(characters("きゃな")), "きゃな");
}

// A character without the requested form comes back unchanged, as ン does for kogaki and ゝ for
// dakuten. The voiced and semi-voiced marks are separate classes, so ぱ is not dakuten.
TEST(CharacterUtils, KanaForms) {
    EXPECT_EQ(CharacterUtils::kogaki(C("か")), C("ゕ"));
    EXPECT_EQ(CharacterUtils::kogaki(C("カ")), C("ヵ"));
    EXPECT_EQ(CharacterUtils::kogaki(C("ン")), C("ン"));
    EXPECT_EQ(CharacterUtils::ogaki(C("ヮ")), C("ワ"));
    EXPECT_EQ(CharacterUtils::dakuten(C("う")), C("ゔ"));
    EXPECT_EQ(CharacterUtils::dakuten(C("ウ")), C("ヴ"));
    EXPECT_EQ(CharacterUtils::dakuten(C("ゝ")), C("ゝ"));
    EXPECT_EQ(CharacterUtils::mudakuten(C("ボ")), C("ホ"));
    EXPECT_TRUE(CharacterUtils::isDakuten(C("ヴ")));
    EXPECT_FALSE(CharacterUtils::isDakuten(C("ぱ")));
    EXPECT_TRUE(CharacterUtils::isHandakuten(C("ぱ")));
    EXPECT_EQ(CharacterUtils::handakuten(C("ヘ")), C("ペ"));
    EXPECT_EQ(CharacterUtils::muhandakuten(C("ぽ")), C("ほ"));
}

// Repeated requests run through the forms a kana has and return to the start: つ, っ, づ, つ or は, ば,
// ぱ, は. Katakana, ん and digits stay as they are.
TEST(CharacterUtils, ChangeCycle) {
    const struct {
        const char* from;
        const char* to;
    } cases[] = {
        {"a", "A"}, {"A", "a"}, {"ß", "SS"}, {"あ", "ぁ"}, {"ぁ", "あ"}, {"か", "が"}, {"が", "か"},
        {"つ", "っ"}, {"っ", "づ"}, {"づ", "つ"}, {"う", "ぅ"}, {"ぅ", "ゔ"}, {"ゔ", "う"},
        {"は", "ば"}, {"ば", "ぱ"}, {"ぱ", "は"}, {"ぽ", "ほ"}, {"カ", "カ"}, {"ん", "ん"}, {"1", "1"},
    };
    // The result is compared as text, because one character can become two, as ß becomes SS.
    for (const auto& c : cases) EXPECT_EQ(CharacterUtils::requestChange(C(c.from)), c.to) << c.from;
}

// Covers both the conversion of a single character and that of a whole text, which differ for a
// kana followed by a combining mark.
TEST(CharacterUtils, HiraganaAndKatakana) {
    EXPECT_EQ(C("ゔ").toKatakana(), C("ヴ"));
    EXPECT_EQ(C("ゖ").toKatakana(), C("ヶ"));
    EXPECT_EQ(C("ゝ").toKatakana(), C("ゝ"));
    EXPECT_EQ(C("ヶ").toHiragana(), C("ゖ"));
    // A kana with a combining mark is more than one scalar: the character stays.
    EXPECT_EQ(Character("か\u3099").toKatakana().text(), "か\u3099");
    // The long vowel mark has no hiragana counterpart and stays.
    EXPECT_EQ(toHiragana("カー"), "かー");
    EXPECT_EQ(toKatakana("きゃa"), "キャa");
    // The text function maps code units, so a combining mark's base shifts too.
    EXPECT_EQ(toKatakana("か\u3099"), "カ\u3099");
}

// Each row is converted in both directions. For か followed by the byte FF, the katakana direction
// shifts か and so replaces the bad byte with U+FFFD, while the hiragana direction has nothing to
// shift and returns the bytes untouched.
TEST(CharacterUtils, KanaShiftsOfTexts) {
    const struct {
        std::string text, katakana, hiragana;
    } cases[] = {
        // The ends of both ranges, and the kana just outside them.
        {"ぁゖ\u3097ゝ", "ァヶ\u3097ゝ", "ぁゖ\u3097ゝ"},
        {"ァヶヷ\u30A0", "ァヶヷ\u30A0", "ぁゖヷ\u30A0"},
        {"\U00020BB7か漢a", "\U00020BB7カ漢a", "\U00020BB7か漢a"},
        {"", "", ""},
        // Ill-formed bytes stay when nothing shifts and are replaced when something does.
        {"か\xFF", "カ\uFFFD", "か\xFF"},
        {"カ\xE3\x81", "カ\xE3\x81", "か\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toKatakana(c.text), c.katakana) << c.text;
        EXPECT_EQ(toHiragana(c.text), c.hiragana) << c.text;
    }
}

// The empty text belongs to none of these classes. Other borders fixed here: the long vowel mark
// is not kana, full-width letters are not roman, and an English sentence may hold a newline or a
// curly apostrophe but no tab.
TEST(CharacterUtils, TextClasses) {
    EXPECT_FALSE(isKana("カー"));
    EXPECT_FALSE(isKana(""));
    EXPECT_TRUE(isKana("かなカナ"));
    EXPECT_FALSE(isEnglishSentence("a\tb"));
    EXPECT_TRUE(isEnglishSentence("don\u2019t stop, @me!\n"));
    EXPECT_FALSE(isEnglishSentence("ｆｕｌｌ"));
    EXPECT_FALSE(isEnglishSentence(""));
    EXPECT_FALSE(onlyRomanAlphabet("ａｂｃ"));
    EXPECT_TRUE(onlyRomanAlphabet("abcXYZ"));
    EXPECT_FALSE(onlyRomanAlphabet("abc1"));
    EXPECT_TRUE(onlyRomanAlphabetOrNumber("abc1"));
    EXPECT_FALSE(onlyRomanAlphabetOrNumber(""));
    EXPECT_TRUE(containsRomanAlphabet("かなaかな"));
    EXPECT_FALSE(containsRomanAlphabet(""));
}

// The backslash itself is escaped as \b, so a literal \s in the text becomes \bs and cannot be
// read back as the space that \s stands for.
TEST(CharacterUtils, TextLineEscapingRoundTrips) {
    EXPECT_EQ(escapeForTextLine("\\s"), "\\bs");
    EXPECT_EQ(unescapeTextLine("\\bs"), "\\s");
    EXPECT_EQ(escapeForTextLine("a, b"), "a\\c\\sb");
    // The length is explicit because the text contains a NUL. The literal has twelve characters,
    // so 13 also takes in its terminating NUL and the text ends with one too.
    const std::string all = std::string("x\\\0\n\t, \"\\d\\b", 13);
    const std::string escaped = escapeForTextLine(all);
    // None of the characters that would disturb a line or its fields may survive unescaped.
    for (char c : std::string("\0\n\t, \"", 6)) EXPECT_EQ(escaped.find(c), std::string::npos);
    EXPECT_EQ(unescapeTextLine(escaped), all);
    EXPECT_EQ(templateDataSpecificUnescaped(templateDataSpecificEscaped(all)), all);
}

// Ten bytes hold two whole 32-bit values, and the two left over are dropped. The bytes 2, 1, 0, 0
// read as 2 + 256 = 0x102, so the expected values assume little-endian order.
TEST(ConverterUtils, TypedArraysFromData) {
    const std::uint8_t bytes[10] = {1, 0, 0, 0, 2, 1, 0, 0, 9, 9};
    EXPECT_EQ(dataToTypedArray<std::uint32_t>(std::span<const std::uint8_t>(bytes)),
              (std::vector<std::uint32_t>{1, 0x102}));
    EXPECT_TRUE(dataToTypedArray<std::uint64_t>(std::string_view()).empty());
    struct Row {
        std::int32_t id;
        float value;
    };
    const float half = 0.5f;
    // Eight bytes for one Row: the id in the first four, with 7 as its lowest byte, and the float
    // copied in at offset 4.
    std::string buffer(8, '\0');
    buffer[0] = 7;
    std::memcpy(buffer.data() + 4, &half, 4);
    const auto rows = dataToTypedArray<Row>(std::string_view(buffer));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 7);
    EXPECT_EQ(rows[0].value, 0.5f);
}

TEST(ConverterUtils, CollectionHelpers) {
    const std::vector<int> v{1, 2, 3};
    EXPECT_EQ(suffixWhile(v, [](int) { return true; }), v);
    // The scan starts at the end, so the failing 3 stops it at once although 1 and 2 would pass.
    EXPECT_TRUE(suffixWhile(v, [](int x) { return x < 3; }).empty());
    EXPECT_EQ(suffixWhile(v, [](int x) { return x > 1; }), (std::vector<int>{2, 3}));
    EXPECT_EQ(commonPrefix(v, std::vector<int>{1, 2, 4}), (std::vector<int>{1, 2}));
    EXPECT_EQ(commonPrefix(v, std::vector<int>{}), std::vector<int>{});
    EXPECT_TRUE(hasPrefix(v, std::vector<int>{}));
    EXPECT_TRUE(hasPrefix(v, std::vector<int>{1, 2}));
    EXPECT_FALSE(hasPrefix(v, std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(hasSuffix(v, std::vector<int>{2, 3}));
    EXPECT_TRUE(hasSuffix(v, std::vector<int>{}));
    // A candidate longer than the sequence is no suffix, even though its last three elements
    // match.
    EXPECT_FALSE(hasSuffix(v, std::vector<int>{0, 1, 2, 3}));

    // Results are collected into sets, so duplicates merge: 1 and 3 both give 1, and the pairs 1
    // 2, 2 3 and 3 4 leave four values.
    EXPECT_EQ(mapSet(v, [](int x) { return x % 2; }), (std::unordered_set<int>{0, 1}));
    EXPECT_EQ(flatMapSet(v, [](int x) { return std::vector<int>{x, x + 1}; }), (std::unordered_set<int>{1, 2, 3, 4}));
    EXPECT_EQ(compactMapSet(v, [](int x) { return x == 2 ? std::nullopt : std::optional<int>(x); }),
              (std::unordered_set<int>{1, 3}));

    // Elements are changed in place, so the work done before an exception stays: 1 and 2 are
    // already multiplied when 3 throws ahead of its own update.
    std::vector<int> w{1, 2, 3};
    EXPECT_THROW(mutatingForEach(w,
                                 [](int& x) {
                                     if (x == 3) throw std::runtime_error("stop");
                                     x *= 10;
                                 }),
                 std::runtime_error);
    EXPECT_EQ(w, (std::vector<int>{10, 20, 3}));
}

TEST(ConverterUtils, LazyChainAndFirstSeenViews) {
    std::vector<int> a{1, 2};
    const std::list<int> b{3};
    std::vector<int> seen;
    // The two sources may be different container types.
    for (int x : chainSequences(a, b)) seen.push_back(x);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    a[0] = 9;  // the chain refers to its sources
    auto chain = chainSequences(a, std::vector<int>{});
    EXPECT_EQ(*chain.begin(), 9);
    seen.clear();
    // An empty first source is skipped and iteration begins in the second.
    for (int x : chainSequences(std::vector<int>{}, b)) seen.push_back(x);
    EXPECT_EQ(seen, std::vector<int>{3});

    std::vector<std::string> words{"b", "a", "b", "c", "a"};
    std::vector<std::string> unique;
    // Repeats are dropped and the order of first appearance is kept.
    for (const auto& w : uniqued(words)) unique.push_back(w);
    EXPECT_EQ(unique, (std::vector<std::string>{"b", "a", "c"}));
    unique.clear();
    // Values seen in the first part of the chain also count for the second, so d is new and c is
    // not.
    for (const auto& w : uniqued(chainSequences(words, std::vector<std::string>{"d", "c"}))) unique.push_back(w);
    EXPECT_EQ(unique, (std::vector<std::string>{"b", "a", "c", "d"}));

    // Nothing is evaluated by the diagnostics.
    bool evaluated = false;
    debug("x", 1, [&] { evaluated = true; return 0; });
    EXPECT_FALSE(evaluated);
}
