/*
 * Checks the mapping from key codes to kana, the joining of sound marks, the character classes and
 * the conversions between widths and kana scripts. Most cases sit on the edge of a range or on a
 * character without a counterpart, because there a conversion must pass its input through
 * unchanged. The last test walks the katakana block and uses NFKC as an independent way back from
 * half width.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"
#include "platform/text.h"

using namespace ravo;

TEST(KanaLayout, KeysOnBothKeyboards) {
    // An empty kana stands for a key that types none. It is compared as an optional, so a layout
    // returning an empty string would fail.
    struct Case {
        std::uint16_t code;
        bool shift;
        bool jis;
        std::optional<std::string> kana;
    };
    // The same code can give different kana on the two keyboards: 24 is へ with jis and ゜ without.
    // Shift matters for some keys only: 42 turns from む to 」 with jis but stays へ without. Code 93
    // has kana on the jis keyboard alone.
    const Case cases[] = {
        {0, false, true, "ち"},   {0, false, false, "ち"},  {0, true, true, "ち"},   {0, true, false, "ち"},
        {93, false, true, "ー"},  {93, true, true, "ー"},   {93, false, false, {}},  {93, true, false, {}},
        {42, false, true, "む"},  {42, false, false, "へ"}, {42, true, true, "」"},  {42, true, false, "へ"},
        {24, false, true, "へ"},  {24, false, false, "゜"}, {24, true, true, "へ"},  {24, true, false, "「"},
        {29, false, true, "わ"},  {29, true, false, "を"},  {6, false, false, "つ"}, {6, true, true, "っ"},
        {30, false, true, "゜"},  {30, false, false, "む"}, {30, true, true, "「"},  {30, true, false, "ー"},
        {33, true, false, "」"},  {39, true, false, "ろ"},  {39, true, true, "け"},  {94, false, true, "ろ"},
        {47, true, true, "。"},   {36, false, true, {}},    {36, true, false, {}},   {10, false, true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KanaLayout::kana(c.code, c.shift, c.jis), c.kana)
            << "code " << c.code << " shift " << c.shift << " jis " << c.jis;
}

TEST(KanaLayout, SoundMarks) {
    using KanaLayout::applying;
    using KanaLayout::semiVoicedMark;
    using KanaLayout::voicedMark;
    EXPECT_EQ(applying(voicedMark, "か"), "が");
    EXPECT_EQ(applying(semiVoicedMark, "は"), "ぱ");
    EXPECT_EQ(applying(voicedMark, "う"), "ゔ");
    EXPECT_EQ(applying(voicedMark, "カ"), "ガ");
    // A mark that does not fit its base gives no value, so a caller can tell this from a character
    // that was changed. か takes the voiced mark but not the semi-voiced one.
    EXPECT_EQ(applying(semiVoicedMark, "か"), std::nullopt);
    EXPECT_EQ(applying(voicedMark, "a"), std::nullopt);
    EXPECT_EQ(applying(voicedMark, ""), std::nullopt);
}

TEST(CharacterClasses, ScalarsAndCharacters) {
    EXPECT_TRUE(isHiragana(U'ぁ'));
    EXPECT_TRUE(isHiragana(U'ゟ'));
    EXPECT_FALSE(isHiragana(U'ア'));
    EXPECT_TRUE(isKana(U'ア'));
    EXPECT_TRUE(isKana(U'ヿ'));
    // Half-width katakana lie in another Unicode block and do not count as kana here.
    EXPECT_FALSE(isKana(U'ｱ'));
    EXPECT_TRUE(isHan(U'中'));
    EXPECT_TRUE(isHan(U'〇'));
    EXPECT_FALSE(isHan(U'あ'));
    // The string forms want exactly one scalar, so a lone character with a combining mark fails
    // just as two characters do.
    EXPECT_TRUE(isHan("字"));
    EXPECT_FALSE(isHan("字\xCC\x81"));  // with a combining mark: two scalars
    EXPECT_FALSE(isHan("中国"));
    EXPECT_TRUE(isASCIILetterOrDigit("a"));
    EXPECT_TRUE(isASCIILetterOrDigit("7"));
    EXPECT_FALSE(isASCIILetterOrDigit("e\xCC\x81"));
    EXPECT_FALSE(isASCIILetterOrDigit("ａ"));
    EXPECT_FALSE(isASCIILetterOrDigit("_"));
    EXPECT_FALSE(isASCIILetterOrDigit(""));

    EXPECT_FALSE(isHiraganaReading(""));
    // The long mark ー belongs to the katakana block but is accepted in a hiragana reading; real
    // katakana and spaces are not.
    EXPECT_TRUE(isHiraganaReading("ひらがなー"));
    EXPECT_FALSE(isHiraganaReading("ひらカな"));
    EXPECT_FALSE(isHiraganaReading("ひら がな"));
}

TEST(WidthConversion, WidthAndKana) {
    using namespace WidthConversion;
    EXPECT_EQ(halfWidth("ＡＢＣ１２３\u3000！"), "ABC123 !");
    // ￥ is outside the full-width copy of ASCII and ｱ is half width already, so both stay.
    EXPECT_EQ(halfWidth("￥ｱ"), "￥ｱ");
    EXPECT_EQ(fullWidth("a b~"), "ａ\u3000ｂ～");
    EXPECT_EQ(fullWidth("あｱ"), "あｱ");
    EXPECT_EQ(fullWidth("e\xCC\x81"), "ｅ\xCC\x81");  // per scalar: the accent stays
    // ゟ has no katakana partner, so it stays, as ー and the combining mark do. In the other
    // direction ヷ and ヿ stay for the same reason.
    EXPECT_EQ(katakana("ゝゞゔゟー\u3099"), "ヽヾヴゟー\u3099");
    EXPECT_EQ(katakana("ぁゖ"), "ァヶ");
    EXPECT_EQ(hiragana("ヵヶヷ・ーヿヽ"), "ゕゖヷ・ーヿゝ");
    // Beside the kana block: other scripts, and damaged bytes read as U+FFFD.
    EXPECT_EQ(katakana("aあ漢かé"), "aア漢カé");
    // A cut-off sequence becomes one U+FFFD, and the text around it is still converted.
    EXPECT_EQ(hiragana("ア\xE3\x82"), "あ\uFFFD");
    EXPECT_EQ(katakana("\xFFか"), "\uFFFDカ");
    // A voiced kana becomes two characters, its base and a separate mark: が gives ｶﾞ. The result
    // can therefore have more characters than the input.
    EXPECT_EQ(halfWidthKatakana("がっこう"), "ｶﾞｯｺｳ");
    EXPECT_EQ(halfWidthKatakana("パーティー。"), "ﾊﾟｰﾃｨｰ｡");
    EXPECT_EQ(halfWidthKatakana("ヰヱヮヵヶヴヲ"), "ｲｴﾜｶｹｳﾞｦ");
    EXPECT_EQ(halfWidthKatakana("「ヽ」、・Ａa"), "｢ヽ｣､･Ａa");
    for (auto f : {halfWidth, fullWidth, katakana, hiragana, halfWidthKatakana}) EXPECT_EQ(f(""), "");
}

TEST(WidthConversion, EveryKatakanaHasAHalfWidthFormThatNormalisesBack) {
    for (char32_t k = 0x30A1; k <= 0x30F6; ++k) {
        std::string kana = platform::text::fromScalar(k);
        std::string half = WidthConversion::halfWidthKatakana(kana);
        EXPECT_NE(half, kana) << std::hex << static_cast<unsigned>(k);
        // These five have no half-width form of their own and take the nearest one. ヮ becomes ﾜ,
        // which normalises to ワ, so the way back cannot be exact.
        bool nearest = k == U'ヮ' || k == U'ヰ' || k == U'ヱ' || k == U'ヵ' || k == U'ヶ';
        if (!nearest) {
            EXPECT_EQ(platform::text::nfkc(half), kana) << std::hex << static_cast<unsigned>(k);
        }
    }
}
