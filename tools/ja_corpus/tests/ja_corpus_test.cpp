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
