/*
 * Checks how single typed keys turn into Chinese or Japanese marks. One Chinese punctuator is kept
 * across several calls because its quote state carries from one output to the next, so the order
 * of the expectations in a block matters. The second argument is the text before the key, which
 * only automatic width is shown reacting to. The Japanese cases take the style as an argument
 * instead.
 */
#include <gtest/gtest.h>

#include "core/keyboard/punctuation.h"

using namespace ravo;

TEST(ChinesePunctuator, QuotesPairAcrossCallsUntilReset) {
    ChinesePunctuator p(PunctuationWidth::full);
    EXPECT_EQ(p.output("\"", std::nullopt), "“");
    EXPECT_EQ(p.output("\"", std::string("a")), "”");
    EXPECT_EQ(p.output("\"", std::nullopt), "“");
    // The quote just above opened a pair, so without the reset the next one would come out as the
    // closing mark.
    p.reset();
    EXPECT_EQ(p.output("\"", std::nullopt), "“");

    ChinesePunctuator tw(PunctuationWidth::full);
    tw.script = ChineseScript::traditionalTaiwan;
    EXPECT_EQ(tw.output("'", std::nullopt), "『");
    EXPECT_EQ(tw.output("'", std::nullopt), "』");
    EXPECT_EQ(tw.output("\"", std::nullopt), "「");
    EXPECT_EQ(tw.output("$", std::nullopt), "＄");
    // The pair opened by 「 is still open when the script changes, so the next quote closes it, now
    // in the Japanese form.
    tw.script = ChineseScript::japanese;
    EXPECT_EQ(tw.output("\"", std::nullopt), "”");
    EXPECT_EQ(tw.output("$", std::nullopt), "￥");
}

TEST(ChinesePunctuator, WidthDecidesWhichMarksStayASCII) {
    ChinesePunctuator automatic(PunctuationWidth::automatic);
    EXPECT_EQ(automatic.output(",", std::string("a")), ",");
    EXPECT_EQ(automatic.output(",", std::string("中")), "，");
    EXPECT_EQ(automatic.output(",", std::nullopt), "，");
    // A quote left as ASCII must not count as opening a pair, otherwise the next expectation would
    // get ”.
    EXPECT_EQ(automatic.output("\"", std::string("1")), "\"");
    EXPECT_EQ(automatic.output("\"", std::string("中")), "“");  // the quote was not opened before
    EXPECT_EQ(automatic.output("[", std::string("a")), "【");

    ChinesePunctuator half(PunctuationWidth::half);
    EXPECT_EQ(half.output("(", std::nullopt), "(");
    EXPECT_EQ(half.output("[", std::nullopt), "【");
    EXPECT_EQ(half.output("^", std::nullopt), "……");
    EXPECT_EQ(half.output("_", std::nullopt), "——");
    EXPECT_EQ(half.output("#", std::nullopt), "#");

    ChinesePunctuator full(PunctuationWidth::full);
    EXPECT_EQ(full.output(",", std::string("a")), "，");
    EXPECT_EQ(full.output("\\", std::nullopt), "、");
    EXPECT_EQ(full.output("`", std::nullopt), "·");
}

TEST(ChinesePunctuator, Handles) {
    int handled = 0;
    // Walks printable ASCII, 0x20 to 0x7E; each true result adds 1.
    for (int c = 0x20; c < 0x7F; ++c) handled += ChinesePunctuator::handles(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(handled, 22);
    EXPECT_FALSE(ChinesePunctuator::handles("#"));
    EXPECT_FALSE(ChinesePunctuator::handles("，"));
}

TEST(JapanesePunctuation, StylesAndRomajiInput) {
    using namespace JapanesePunctuation;
    EXPECT_EQ(comma(JapanesePunctuationStyle::touten), "、");
    EXPECT_EQ(period(JapanesePunctuationStyle::commaPeriod), "．");
    EXPECT_EQ(period(JapanesePunctuationStyle::commaMaru), "。");
    EXPECT_EQ(comma(JapanesePunctuationStyle::toutenPeriod), "、");
    EXPECT_EQ(period(JapanesePunctuationStyle::toutenPeriod), "．");

    const std::pair<const char*, const char*> cases[] = {
        {"a", "a"}, {"5", "5"}, {"!", "！"}, {"~", "〜"}, {"-", "ー"}, {"[", "「"}, {"]", "」"},
        {"/", "・"}, {" ", "\u3000"}, {"#", "＃"}, {"あ", "あ"}, {"é", "é"}, {",", "，"}, {".", "。"},
    };
    for (const auto& [typed, input] : cases)
        EXPECT_EQ(romajiInput(JapanesePunctuationStyle::commaMaru, typed), input) << typed;
    EXPECT_EQ(zSymbols().at("."), "…");
    EXPECT_EQ(zSymbols().at("["), "『");
    EXPECT_FALSE(zSymbols().contains("a"));
}
