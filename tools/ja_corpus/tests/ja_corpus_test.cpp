#include "tools/ja_corpus/ja_corpus.h"

#include <gtest/gtest.h>

namespace {

TEST(JaCorpus, RoffTextKeepsMacroArgumentsAndDropsEscapes) {
    const auto text = jacorpus::roffText(
        ".\\\" a comment\n.TH GREP 1\n.SH 名前\ngrep \\- パターンに\\fBマッチ\\fRする行\n.B \"grep\"\n"
        "は\\(em入力を読む。\\\" trailing comment\n.br\n");
    const std::vector<std::string> expected = {"GREP 1", "名前", "grep - パターンにマッチする行", "grep", "は入力を読む。"};
    EXPECT_EQ(text, expected);
}

TEST(JaCorpus, PlainTextJoinsWrappedLines) {
    const auto text = jacorpus::plainText("  最初の\n  段落です。\n\n次の段落\n");
    const std::vector<std::string> expected = {"最初の段落です。", "次の段落"};
    EXPECT_EQ(text, expected);
}

TEST(JaCorpus, JapaneseRunsStopAtSentenceEndsAndOtherScripts) {
    const auto runs = jacorpus::japaneseRuns("grep は、ファイルを読み込みます。次に行々を表示する (FILE)、");
    const std::vector<std::string> expected = {"は、ファイルを読み込みます", "次に行々を表示する"};
    EXPECT_EQ(runs, expected);
}

TEST(JaCorpus, HeldOutSplitIsStableAndTakesAShare) {
    int held = 0;
    for (int i = 0; i < 1000; ++i) held += jacorpus::heldOut("man1/page" + std::to_string(i) + ".1.gz");
    EXPECT_GT(held, 120);
    EXPECT_LT(held, 280);
    EXPECT_EQ(jacorpus::heldOut("man1/ls.1.gz"), jacorpus::heldOut("man1/ls.1.gz"));
}

TEST(JaCorpus, DevelopmentCasesNeedKnownWordsWithKanaReadings) {
    using jacorpus::Token;
    const std::vector<Token> good = {{"今日", "キョウ", 1285, 1285, true}, {"は", "ハ", 261, 261, true},
                                     {"晴れ", "ハレ", 1285, 1285, true}};
    const auto c = jacorpus::developmentCase(good);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->first, "きょうははれ");
    EXPECT_EQ(c->second, "今日は晴れ");
    auto unknown = good;
    unknown[2].known = false;
    EXPECT_FALSE(jacorpus::developmentCase(unknown));
    auto particleFirst = good;
    particleFirst.erase(particleFirst.begin());
    particleFirst.front().partOfSpeech = "助詞,係助詞";
    EXPECT_FALSE(jacorpus::developmentCase(particleFirst));
    const std::vector<Token> kanaOnly = {{"これ", "コレ", 1, 1, true}, {"は", "ハ", 261, 261, true}};
    EXPECT_FALSE(jacorpus::developmentCase(kanaOnly));
}

TEST(JaCorpus, CountsWordsAndClassPairsWithBothEnds) {
    jacorpus::Counts counts;
    counts.add({{"今日", "キョウ", 1285, 1285, true}, {"は", "ハ", 261, 261, true}});
    counts.add({{"今日", "キョウ", 1285, 1285, true}, {"ＸＹ", "", 5, 5, false}});
    EXPECT_EQ(counts.wordTable(), "は\tハ\t261\t261\t1\n今日\tキョウ\t1285\t1285\t2\n");
    EXPECT_EQ((counts.pairs[{0, 1285}]), 2);
    EXPECT_EQ((counts.pairs[{1285, 261}]), 1);
    EXPECT_EQ((counts.pairs[{261, 0}]), 1);
    EXPECT_EQ((counts.pairs[{5, 0}]), 1);
}

}  // namespace

TEST(JaCorpus, CompoundsAreRunsOfTwoToFourNounsWithTheirInnerCost) {
    using jacorpus::Token;
    jacorpus::Counts counts;
    // 初期値を高齢者の: 初期 値 | を | 高齢 者 | の
    counts.add({{"初期", "ショキ", 1285, 1285, true, "名詞,一般", 3000, 3100},
                {"値", "アタイ", 1285, 1285, true, "名詞,一般", 4000, 7500},
                {"を", "ヲ", 156, 156, true, "助詞,格助詞", 100, 7000},
                {"者", "シャ", 1301, 1301, true, "名詞,接尾", 900, 8000},  // a suffix cannot start one
                {"高齢", "コウレイ", 1285, 1285, true, "名詞,一般", 5000, 13000},
                {"者", "シャ", 1301, 1301, true, "名詞,接尾", 900, 13500},
                {"これ", "コレ", 59, 59, true, "名詞,代名詞", 100, 14000}});
    const std::string expected = "初期値\tショキアタイ\t1285\t1285\t1\t7400\n高齢者\tコウレイシャ\t1285\t1301\t1\t5500\n";
    EXPECT_EQ(counts.compoundTable(), expected);
}
