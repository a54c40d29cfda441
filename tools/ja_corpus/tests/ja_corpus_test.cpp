/*
 * Feeds small hand-written inputs to the corpus functions and compares the results with exact text
 * or with ranges. The reader tests start from roff, plain text and HTML and check the paragraphs
 * and runs cut from them. The later stages get hand-built tokens in place of an analyser's output,
 * so no MeCab dictionary is needed and readings, ids and costs are exact. Tokens are filled by
 * position, so a change to the order of the Token fields changes what these tests mean. The tests
 * share no state.
 */
#include "tools/ja_corpus/ja_corpus.h"

#include <gtest/gtest.h>

#include "platform/testing/mutation.h"

namespace {

TEST(JaCorpus, RoffTextKeepsMacroArgumentsAndDropsEscapes) {
    const auto text = jacorpus::roffText(
        ".\\\" a comment\n.TH GREP 1\n.SH 名前\ngrep \\- パターンに\\fBマッチ\\fRする行\n.B \"grep\"\n"
        "は\\(em入力を読む。\\\" trailing comment\n.br\n");
    // Font switches vanish without leaving a space, \- turns into a plain hyphen and \(em is
    // dropped. The comment line and .br have no text to keep, so they yield no entry, not an empty
    // one.
    const std::vector<std::string> expected = {"GREP 1", "名前", "grep - パターンにマッチする行", "grep", "は入力を読む。"};
    EXPECT_EQ(text, expected);
}

TEST(JaCorpus, PlainTextJoinsWrappedLines) {
    const auto text = jacorpus::plainText("  最初の\n  段落です。\n\n次の段落\n");
    // Wrapped lines join without a space, since Japanese puts none between words; the blank line
    // is what ends a paragraph.
    const std::vector<std::string> expected = {"最初の段落です。", "次の段落"};
    EXPECT_EQ(text, expected);
}

TEST(JaCorpus, JapaneseRunsStopAtSentenceEndsAndOtherScripts) {
    const auto runs = jacorpus::japaneseRuns("grep は、ファイルを読み込みます。次に行々を表示する (FILE)、");
    // 々 counts as Japanese and 、 stays inside a run, but the 、 left alone after (FILE) does not
    // make a run of its own.
    const std::vector<std::string> expected = {"は、ファイルを読み込みます", "次に行々を表示する"};
    EXPECT_EQ(runs, expected);
}

TEST(JaCorpus, HeldOutSplitIsStableAndTakesAShare) {
    int held = 0;
    for (int i = 0; i < 1000; ++i) held += jacorpus::heldOut("man1/page" + std::to_string(i) + ".1.gz");
    // One in five of 1000 names would be 200; the wide bounds allow for the unevenness of a hash.
    EXPECT_GT(held, 120);
    EXPECT_LT(held, 280);
    EXPECT_EQ(jacorpus::heldOut("man1/ls.1.gz"), jacorpus::heldOut("man1/ls.1.gz"));
}

TEST(JaCorpus, DevelopmentCasesNeedKnownWordsWithKanaReadings) {
    using jacorpus::Token;
    // The part of speech stays empty here, and an empty one does not stop a word from starting a
    // sentence.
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
    // は晴れ still has kanji, kana and known readings, so the particle at the start is the reason
    // left for refusing it.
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
    // Unknown katakana words count under their own spelling; a lone katakana or other unknown text does not.
    counts.add({{"ダイアログ", "", 1285, 1285, false}, {"ヴ", "", 1285, 1285, false}, {"ｘｙ", "", 1285, 1285, false}});
    // Rows follow the byte order of the surface, not the frequency: 今日 comes last although it was
    // counted twice.
    EXPECT_EQ(counts.wordTable(),
              "は\tハ\t261\t261\t1\nダイアログ\tダイアログ\t1285\t1285\t1\n今日\tキョウ\t1285\t1285\t2\n");
    // All three added lines begin with a word of left id 1285. Reading through [] gives 0 for an
    // absent pair, so a lost pair shows up as a failed comparison.
    EXPECT_EQ((counts.pairs[{0, 1285}]), 3);
    EXPECT_EQ((counts.pairs[{1285, 261}]), 1);
    EXPECT_EQ((counts.pairs[{261, 0}]), 1);
    // ＸＹ is missing from the word table, yet its class still counts in the pairs.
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
    // A run's cost is the path cost at its last word, less that at its first, plus the first
    // word's own cost, which leaves out the connection into the run: 7500 - 3100 + 3000 = 7400 and
    // 13500 - 13000 + 5000 = 5500. The left id comes from the first noun and the right id from the
    // last, hence 1285 and 1301. The pronoun これ does not extend 高齢者.
    const std::string expected = "初期値\tショキアタイ\t1285\t1285\t1\t7400\n高齢者\tコウレイシャ\t1285\t1301\t1\t5500\n";
    EXPECT_EQ(counts.compoundTable(), expected);
}

namespace {

using jacorpus::Token;

// Builds a token for tests that depend on class, reading and known flag; the ids are the same for
// every token and the costs stay 0.
Token token(const char* surface, const char* reading, const char* pos, bool known = true, const char* base = "") {
    Token t{surface, reading, 1285, 1285, known, pos};
    t.baseForm = base;
    return t;
}

TEST(JaCorpus, HtmlParagraphsJoinInlineMarkupAndSplitAtBlocks) {
    const auto paragraphs = jacorpus::htmlParagraphs(
        "<html><head><title>見出し</title><style>p { color: red }</style></head><body>"
        "<p>ファイルを<b>保存</b>します。<br>次の行</p><!-- <p>隠れた</p> -->"
        "<script>var s = \"<p>スクリプト</p>\";</script><div>&lt;タグ&gt;と&amp;</div></body></html>");
    // The <p> inside the script and the one inside the comment open no paragraph. Entities must be
    // decoded after the markup is recognised, or &lt;タグ&gt; would be lost as a tag.
    EXPECT_EQ(paragraphs, (std::vector<std::string>{"見出し", "ファイルを保存します。", "次の行", "<タグ>と&"}));
    EXPECT_TRUE(jacorpus::htmlParagraphs("").empty());
    // A tag cut off by the end of the input is dropped, while the text before it is kept.
    EXPECT_EQ(jacorpus::htmlParagraphs("<p>終わらない<b"), (std::vector<std::string>{"終わらない"}));
}

TEST(JaCorpus, SentenceRunsKeepDigitsAndDropQuotes) {
    // The brackets go without a cut and ３ becomes 3, but spaces and Latin letters do cut, so 12
    // stands as a run of its own.
    EXPECT_EQ(jacorpus::sentenceRuns("「保存」を３回押す。grep で 12 行を見る"),
              (std::vector<std::string>{"保存を3回押す", "で", "12", "行を見る"}));
}

TEST(JaCorpus, SplitsHoldOutDevelopmentAndTuningDocuments) {
    int development = 0, tuning = 0;
    for (int i = 0; i < 3000; ++i) {
        const auto split = jacorpus::splitOf("page" + std::to_string(i) + ".html");
        development += split == jacorpus::Split::development;
        tuning += split == jacorpus::Split::tuning;
    }
    // A fifth of 3000 names is 600 held out; a third of those go to tuning and the rest to
    // development.
    EXPECT_GT(development, 300);  // about 400
    EXPECT_LT(development, 500);
    EXPECT_GT(tuning, 130);  // about 200
    EXPECT_LT(tuning, 270);
}

TEST(JaCorpus, EverydaySentencesKeepUnknownKatakanaAndDigits) {
    const std::vector<Token> tokens = {token("ブラウザ", "", "名詞,一般", false), token("で", "デ", "助詞,格助詞"),
                                       token("3", "", "名詞,数", false), token("回", "カイ", "名詞,接尾"),
                                       token("開く", "ヒラク", "動詞,自立")};
    const auto c = jacorpus::sentenceCase(tokens);
    ASSERT_TRUE(c);
    // ブラウザ has no reading, so its own katakana is turned into hiragana.
    EXPECT_EQ(c->first, "ぶらうざで3かいひらく");
    EXPECT_EQ(c->second, "ブラウザで3回開く");
    auto unknownKanji = tokens;
    unknownKanji[0] = token("鑢", "", "名詞,一般", false);
    EXPECT_FALSE(jacorpus::sentenceCase(unknownKanji));
    auto particleFirst = tokens;
    particleFirst.erase(particleFirst.begin());
    particleFirst.front().partOfSpeech = "助詞,格助詞";
    EXPECT_FALSE(jacorpus::sentenceCase(particleFirst));
    EXPECT_FALSE(jacorpus::developmentCase(tokens));  // the known-word set refuses it
}

TEST(JaCorpus, ClausesAreContentWordsWithWhatAttaches) {
    // 設定ファイルを指定します。この値は3つ: 設定ファイルを | 指定します | この | 値は; 3つ has a digit.
    const std::vector<Token> tokens = {
        token("設定", "セッテイ", "名詞,サ変接続"), token("ファイル", "ファイル", "名詞,一般"),
        token("を", "ヲ", "助詞,格助詞"),           token("指定", "シテイ", "名詞,サ変接続"),
        token("し", "シ", "動詞,自立", true, "する"), token("ます", "マス", "助動詞"),
        token("。", "。", "記号,句点"),             token("この", "コノ", "連体詞"),
        token("値", "アタイ", "名詞,一般"),          token("は", "ハ", "助詞,係助詞"),
        token("3", "", "名詞,数", false),            token("つ", "ツ", "名詞,接尾")};
    const auto found = jacorpus::clauses(tokens);
    // The token 3 has no reading, which drops 3つ as a whole but leaves the finished clause 値は
    // before it intact.
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"せっていふぁいるを", "設定ファイルを"}, {"この", "この"}, {"あたいは", "値は"}}));
    // A run that begins with an attached word gives no clause for it.
    const std::vector<Token> cut = {token("を", "ヲ", "助詞,格助詞"), token("見る", "ミル", "動詞,自立")};
    EXPECT_EQ(jacorpus::clauses(cut), (std::vector<std::pair<std::string, std::string>>{{"みる", "見る"}}));
}

TEST(JaCorpus, ClauseTablesWeighAndRankByFrequency) {
    jacorpus::ClauseCounts counts;
    const auto kaita = std::vector<Token>{token("書い", "カイ", "動詞,自立"), token("た", "タ", "助動詞")};
    const auto egaita = std::vector<Token>{token("描い", "カイ", "動詞,自立"), token("た", "タ", "助動詞")};
    const auto kyou = std::vector<Token>{token("今日", "キョウ", "名詞,副詞可能")};
    for (int i = 0; i < 3; ++i) counts.add(kaita);
    counts.add(egaita);
    for (int i = 0; i < 2; ++i) counts.add(kyou);
    // Two spellings of one reading keep separate rows, so かいた appears with 3 and again with 1, on
    // either side of きょう.
    EXPECT_EQ(counts.weightedTable(),
              "# weighted: reading, text, times in the held-out text\nかいた\t書いた\t3\nきょう\t今日\t2\nかいた\t描いた\t1\n");
    const auto table = counts.firstCandidateTable(1);
    // Only the spelling seen more often represents the reading. The header line is skipped so that
    // its wording is not fixed here.
    EXPECT_EQ(table.substr(table.find('\n') + 1), "かいた\t書いた\n");
}

}  // namespace

// Damaged pages and catalogues never break the readers (a short seeded fuzz loop).
TEST(JaCorpus, DamagedHtmlIsReadWithoutFaults) {
    // Covers the constructs where damage matters: a tag inside a script, nested inline markup, a
    // comment, an unknown entity, and one character (あ) written as both a hexadecimal and a
    // decimal reference.
    const std::string page =
        "<html><head><title>見出し</title><script>x = '<p>';</script></head><body><p>ファイルを<b>保存</b>"
        "します。&amp;&#x3042;&#12354;&bogus;</p><!-- c --><div>「３回」押す</div></body></html>";
    // Nothing is expected of the output; the calls only have to return. Paragraphs also go through
    // both run splitters, because damaged bytes can survive the HTML reader.
    platform::testing::fuzz({page}, 300, 34, [](const std::string& bytes, int) {
        for (const auto& paragraph : jacorpus::htmlParagraphs(bytes)) {
            (void)jacorpus::sentenceRuns(paragraph);
            (void)jacorpus::japaneseRuns(paragraph);
        }
    });
}
