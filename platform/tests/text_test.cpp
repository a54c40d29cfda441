#include "platform/text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <array>
#include <unordered_set>

namespace pt = platform::text;

namespace {
const std::string eAcute = "e\xCC\x81";      // e + combining acute
const std::string eAcuteNFC = "\xC3\xA9";    // é
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string flag = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // regional indicators J P
}  // namespace

TEST(Text, CountsExtendedGraphemeClusters) {
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},           {"abc", 3},         {eAcute, 1},      {"a" + eAcute + "b", 3},
        {family, 1},       {flag + flag, 2},   {"\r\n", 1},      {"\xE6\x97\xA5\xE6\x9C\xAC", 2},
        {"\xF0\x9F\x98\x80", 1},
        // Counted without ICU (kana, ideographs, CJK and general punctuation,
        // arrows, full-width forms, tab and LF), and their neighbours that combine.
        {"かな漢字、。", 6}, {"\u2026\u2190\uFF01\uFFE6\t\n", 6}, {"か\u3099", 1}, {"日本\r\n", 3},
        {"\u30FC\u3099", 1}, {"a\u0308", 1}, {"漢\uFE00", 1}, {"\xE3\x81", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pt::characterCount(c.text), c.count) << c.text;
        EXPECT_EQ(pt::characterBoundaries(c.text).size(), c.count + 1) << c.text;
        EXPECT_EQ(pt::isSingleCharacter(c.text), c.count == 1) << c.text;
        EXPECT_EQ(pt::characterOffset(c.text, c.count), c.text.size()) << c.text;
    }
}

TEST(Text, SplitsAndSlicesByCharacter) {
    const std::string text = "a" + eAcute + family + "z";
    EXPECT_EQ(pt::characters(text), (std::vector<std::string>{"a", eAcute, family, "z"}));
    EXPECT_EQ(pt::slice(text, 1, 2), eAcute + family);
    EXPECT_EQ(pt::slice(text, 3), "z");
    EXPECT_EQ(pt::slice(text, 9), "");
    EXPECT_EQ(pt::slice(text, 2, 100), family + "z");
    EXPECT_EQ(pt::prefix(text, 2), "a" + eAcute);
    EXPECT_EQ(pt::suffix(text, 2), family + "z");
    EXPECT_EQ(pt::suffix(text, 10), text);
}

TEST(Text, NormalisationForms) {
    EXPECT_EQ(pt::nfc(eAcute), eAcuteNFC);
    EXPECT_EQ(pt::nfd(eAcuteNFC), eAcute);
    // NFKD unfolds compatibility forms: full-width A and the "ﬁ" ligature.
    EXPECT_EQ(pt::nfkd("\xEF\xBC\xA1\xEF\xAC\x81"), "Afi");
    // NFKC folds what is not normal and hands the rest back as it is.
    const std::pair<const char*, const char*> nfkc[] = {
        {"\xEF\xBC\xA1\xEF\xAC\x81", "Afi"}, {"e\u0301", "\u00E9"}, {"\uFF76\uFF9E", "\u30AC"},
        {"\u3231", "(\u682A)"}, {"漢字とかな", "漢字とかな"}, {"plain ASCII", "plain ASCII"}, {"", ""}};
    for (const auto& [text, folded] : nfkc) EXPECT_EQ(pt::nfkc(text), folded) << text;
    EXPECT_TRUE(pt::isNFC(eAcuteNFC));
    EXPECT_FALSE(pt::isNFC(eAcute));
    // Kana, ideographs and the ends of the ranges decided without ICU, and
    // their neighbours that are not NFC (the Angstrom sign, a compatibility
    // ideograph, a decomposed kana) or need ICU (tone and sound marks).
    for (const char* text : {"漢字とかなとカナ", "\u3000\u3029\u302A\u3030\u3096\u3097\u3099\u309B\u30FF",
                             "\u4DFF\u4E00\u9FFF\uA000", "\uFF01\uFFEF\uFFF0", "\u00C0\u02FF\u0300", "A\u212B",
                             "\uF900", "か\u3099", "\u30AB\u3099\u3002", "\U00020BB7"})
        EXPECT_EQ(pt::isNFC(text), pt::nfc(text) == text) << text;
}

// Grams are decoded in place when they are short, well-formed and NFKC; the
// scalars it decides on without ICU are NFKC by ICU's own reckoning.
TEST(Text, ShortNFKCScalarsDecodeOnlyShortNormalWellFormedText) {
    std::array<char32_t, 4> out{};
    struct Case {
        const char* text;
        std::size_t count;  // npos: left to nfkc and scalars
    };
    const Case cases[] = {
        {"", 0}, {"ab", 2}, {"学校", 2}, {"がっこう", 4}, {"\u30AC\u30FC\u3002", 3}, {"\u00E9t\u00E9", 3},
        {"abcde", std::string_view::npos},                   // longer than the room
        {"\uFF76\uFF9E", std::string_view::npos},            // half-width katakana
        {"\uFF21B", std::string_view::npos},                  // a full-width letter
        {"e\u0301", std::string_view::npos},                  // decomposed
        {"\u304B\u3099", std::string_view::npos},            // kana and a combining sound mark
        // Neighbours of the ranges decided without ICU: a spacing sound mark,
        // the digraphs, a compatibility ideograph, a full-width comma.
        {"\u309B", std::string_view::npos}, {"\u309F", std::string_view::npos}, {"\u30FF", std::string_view::npos},
        {"\u3000", std::string_view::npos}, {"\uF900", std::string_view::npos}, {"\uFF0C", std::string_view::npos},
        {"a\xFF", std::string_view::npos},                    // ill-formed
        {"\xED\xA0\x80", std::string_view::npos},           // a surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::size_t count = pt::shortNFKCScalars(c.text, out);
        ASSERT_EQ(count, c.count);
        if (count != std::string_view::npos)
            EXPECT_EQ(std::u32string(out.data(), count), pt::scalars(pt::nfkc(c.text)));
    }
    const std::pair<char32_t, char32_t> plain[] = {
        {0x00, 0x7F}, {0x3001, 0x3002}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x30FC, 0x30FC}, {0x4E00, 0x9FFF}};
    for (const auto& [first, last] : plain)
        for (char32_t c = first; c <= last; ++c) {
            const std::string text = pt::fromScalar(c) + "\u4E2D" + pt::fromScalar(c);
            ASSERT_EQ(pt::nfkc(text), text) << static_cast<unsigned>(c);
            ASSERT_EQ(pt::shortNFKCScalars(text, out), 3u) << static_cast<unsigned>(c);
        }
}

TEST(Text, CanonicalEquivalenceForEqualityAndHashing) {
    EXPECT_TRUE(pt::canonicallyEqual(eAcute, eAcuteNFC));
    EXPECT_FALSE(pt::canonicallyEqual(eAcuteNFC, "e"));
    EXPECT_EQ(pt::canonicalHash(eAcute), pt::canonicalHash(eAcuteNFC));
    // Compatibility forms are not canonically equivalent.
    EXPECT_FALSE(pt::canonicallyEqual("\xEF\xBC\xA1", "A"));

    std::unordered_set<std::string, pt::CanonicalHash, pt::CanonicalEqual> set;
    set.insert(eAcute);
    EXPECT_TRUE(set.contains(eAcuteNFC));
    EXPECT_EQ(set.size(), 1u);
}

TEST(Text, ScalarProperties) {
    EXPECT_TRUE(pt::isIdeographic(U'\u65E5'));
    EXPECT_TRUE(pt::isIdeographic(U'\u3007'));  // 〇 is ideographic
    EXPECT_FALSE(pt::isIdeographic(U'\u3042'));  // hiragana あ
    EXPECT_TRUE(pt::isEmojiPresentation(U'\U0001F600'));
    EXPECT_FALSE(pt::isEmojiPresentation(U'\u2764'));  // ❤ defaults to text
    EXPECT_EQ(pt::generalCategory(U'A'), U_UPPERCASE_LETTER);
    EXPECT_EQ(pt::generalCategory(U'\u3001'), U_OTHER_PUNCTUATION);
}

TEST(Text, UTF16Units) {
    const std::string text = "a\xF0\x9F\x98\x80" + eAcute + "b";  // a 😀 é b
    EXPECT_EQ(pt::utf16Length(text), 6u);
    EXPECT_EQ(pt::utf16Offset(text, 0), 0u);
    EXPECT_EQ(pt::utf16Offset(text, 1), 1u);
    EXPECT_EQ(pt::utf16Offset(text, 2), 3u);
    EXPECT_EQ(pt::utf16Offset(text, 3), 5u);
    EXPECT_EQ(pt::utf16Offset(text, 99), 6u);
    EXPECT_EQ(pt::characterIndex(text, 2), 1u);  // inside the surrogate pair
    EXPECT_EQ(pt::characterIndex(text, 4), 2u);
    EXPECT_EQ(pt::characterIndex(text, 6), 4u);
    EXPECT_EQ(pt::fromUTF16(pt::toUTF16(text)), text);
}

TEST(Text, ScalarsRoundTripAndRepairIllFormedBytes) {
    EXPECT_EQ(pt::scalars("a\xE6\x97\xA5"), (std::u32string{U'a', U'\u65E5'}));
    EXPECT_EQ(pt::scalars("\xFF"), std::u32string{U'\uFFFD'});
    EXPECT_EQ(pt::fromScalars(U"a\u65E5\U0001F600"), "a\xE6\x97\xA5\xF0\x9F\x98\x80");
    EXPECT_EQ(pt::fromScalar(0xD800), "\xEF\xBF\xBD");
}
