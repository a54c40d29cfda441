/*
 * Checks the lexicon generator first piece by piece on small strings in memory, then in a full run
 * on disk. The samples are shared: the loanword and fuzz tests read the EDICT sample as UTF-8,
 * while the full run encodes it to EUC-JP first, the form generate() takes that source in. The
 * full run writes its inputs to a temporary folder and reads the results back through the ravo
 * loaders, so the written format and its readers are checked together. The last test feeds damaged
 * text to the readers.
 */
#include <gtest/gtest.h>

#include <unicode/ucnv.h>

#include "core/text_analysis/foreign_words.h"
#include "core/tests/text_analysis_fixtures.h"
#include "core/text_analysis/lexicon.h"
#include "platform/files.h"
#include "tools/lexicon/lexicon_generator.h"
#include "platform/testing/mutation.h"

namespace fs = std::filesystem;
using namespace lexicon_generator;
using Entry = ravo::LoanwordTable::Entry;
using ravo::testing::TempFolder;

namespace {

// The buffer starts larger than the result can be, since kana take three bytes in UTF-8 and two in
// EUC-JP; the length ICU returns then cuts off the unused zeros.
std::string eucJP(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out(utf8.size() * 2 + 16, '\0');
    int32_t length = ucnv_convert("EUC-JP", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                  static_cast<int32_t>(utf8.size()), &status);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The eight entries after the "..." line use six different syllables: zhong, guo, lü, nv, ni and
// hao. Two characters share zhong, and lü is written with its umlaut so that the full run can show
// it stored as lv.
const char* rimeSample =
    "# Rime dictionary\n---\nname: sample\n...\n"
    "中\tzhong\t100\n钟\tzhong\t40\n国\tguo\t80\n中国\tzhong guo\t500\n绿\tlü\t3\n女\tnv\t9\n"
    "你好\tni hao\t20\n你\tni\t70\n";

// Each line brings its own case: two headwords with one gloss, notes in brackets inside a gloss, a
// gloss with a space or apostrophes, a headword mixing kana kinds, a kanji headword whose reading
// is hiragana or katakana, a full-width Latin headword, and a lone iteration mark.
const char* edictSample =
    "　？？？ /EDICT, EDICT_SUB(P), EDICT2 Japanese-English Electronic Dictionary Files/\n"
    "カフェ /(n) (1) cafe (fre:)/coffeehouse/(n) (2) hostess bar (serving western alcoholic beverages)/(P)/\n"
    "キャフェ /(n) cafe/\n"
    "パン /(n) bread (por: pão)/pan/(P)/\n"
    "コンピューター /(n) computer/(P)/\n"
    "アイスクリーム /(n) ice cream/icecream/(P)/\n"
    "ロックンロール /(n) rock'n'roll/rock and roll/\n"
    "サボる /(v5r) to skip class/\n"
    "喫茶店 [きっさてん] /(n) coffee shop/cafe/\n"
    "珈琲 [コーヒー] /(ateji) (n,adj-no) (uk) coffee (eng: coffee, dut: koffie)/(P)/\n"
    "ＯＫ [オーケー] /(int,n,vs) OK/okay/\n"
    "テレビ /(n) (abbr) television/TV/(P)/\n"
    "ヽ /(unc) repetition mark in katakana/\n";

}  // namespace

// The verdict rests on sound, not meaning: bread is the right gloss of パン and still fails, while
// pan passes. Both television and tv must pass for the shortened テレビ, so neither side has to cover
// the other in full.
TEST(LexiconGenerator, OutlinesTellTransliterationsFromTranslations) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"cafe", "カフェ", true},          {"coffeehouse", "カフェ", true},  {"hostessbar", "カフェ", false},
        {"computer", "コンピューター", true}, {"icecream", "アイスクリーム", true}, {"bread", "パン", false},
        {"pan", "パン", true},             {"television", "テレビ", true},   {"tv", "テレビ", true},
        {"party", "パーティー", true},      {"chocolate", "チョコレート", true}, {"pizza", "ピッツァ", true},
        {"gentleman", "ジェントルマン", true}, {"king", "キング", true},     {"ok", "オーケー", true},
        {"ai", "アイ", true},              {"ear", "イヤー", false},        {"counter", "バー", false},
        {"energy", "エネルギー", true},     {"energy", "テンション", false},  {"energy", "ノリ", false},
        {"window", "ウインドウ", true},     {"uniform", "ユニフォーム", true}, {"star", "アイドル", false},
        {"taxi", "ハイタク", false},        {"coffee", "コーヒー", true},
        {"character", "キャラクター", true}, {"chef", "シェフ", true},      {"christmas", "クリスマス", true},
        {"chair", "イス", false},          {"chest", "ムネ", false},
    };
    for (const auto& [spelling, katakana, alike] : cases) EXPECT_EQ(soundsAlike(spelling, katakana), alike) << spelling;
}

TEST(LexiconGenerator, LoanwordEntriesFromKatakanaHeadwords) {
    auto entries = loanwordEntries(edictSample);
    std::map<std::string, Entry> byKey;
    // emplace keeps the first entry of a key, so the checks below see one entry for each spelling.
    for (const auto& e : entries) byKey.emplace(e.key, e);
    // Two headwords with the same gloss are gathered under one key, in file order.
    EXPECT_EQ(byKey.at("cafe"), (Entry{"cafe", {"カフェ", "キャフェ"}, false}));
    EXPECT_EQ(byKey.at("pan"), (Entry{"pan", {"パン"}, true}));
    EXPECT_EQ(byKey.at("icecream").words, std::vector<std::string>{"アイスクリーム"});
    EXPECT_EQ(byKey.at("rocknroll").words, std::vector<std::string>{"ロックンロール"});
    EXPECT_EQ(byKey.at("tv").words, std::vector<std::string>{"テレビ"});
    EXPECT_TRUE(byKey.contains("coffeehouse"));
    EXPECT_EQ(byKey.at("coffee").words, std::vector<std::string>{"コーヒー"});  // the reading of an ateji headword
    EXPECT_EQ(byKey.at("ok"), (Entry{"ok", {"オーケー"}, false}));
    EXPECT_FALSE(byKey.contains("bread"));       // a translation
    EXPECT_FALSE(byKey.contains("hostessbar"));  // long note, and a translation
    EXPECT_FALSE(byKey.contains("coffeeshop"));  // a kanji headword
    EXPECT_FALSE(byKey.contains("skipclass"));
    EXPECT_FALSE(byKey.contains("repetitionmarkinkatakana"));
}

TEST(LexiconGenerator, WritesLoadableListsAndTable) {
    TempFolder dir;
    platform::atomicWrite(dir.path / "dict.yaml", rimeSample);
    // Of these seven lines only cafe and zoo may survive: the accented word, the one with an
    // apostrophe, the single letter and the repeats add nothing to the English list.
    platform::atomicWrite(dir.path / "words", "cafe\nCafe\ncafé\ncat's\nzoo\na\nzoo\n");
    platform::atomicWrite(dir.path / "edict", eucJP(edictSample));
    platform::atomicWrite(dir.path / "copyright", "licence text\n");
    const fs::path out = dir.path / "Lexicon";
    Summary s = generate({dir.path / "dict.yaml", dir.path / "words", dir.path / "edict", {{"edict.copyright", dir.path / "copyright"}}},
                         out);
    EXPECT_EQ(s.syllables, 6u);
    EXPECT_EQ(s.englishWords, 2u);

    using ravo::Lexicon::load;
    EXPECT_EQ(load(ravo::Lexicon::syllablesFile, out), (ravo::WordSet{"zhong", "guo", "lv", "nv", "ni", "hao"}));
    EXPECT_EQ(load(ravo::Lexicon::englishWordsFile, out), (ravo::WordSet{"cafe", "zoo"}));
    // The rows are ordered by reading, not by the order of the sample: guo, lv, ni, ni hao, nv,
    // zhong, zhong, zhong guo. Single characters and longer words share the one table.
    EXPECT_EQ(platform::readFile(out / ravo::Lexicon::pinyinWordsFile),
              "国\tguo\t80\n绿\tlv\t3\n你\tni\t70\n你好\tni hao\t20\n女\tnv\t9\n中\tzhong\t100\n钟\tzhong\t40\n"
              "中国\tzhong guo\t500\n");
    EXPECT_EQ(platform::readFile(out / "edict.copyright"), "licence text\n");

    auto foreign = ravo::ForeignWords::load(out, std::nullopt);
    ASSERT_TRUE(foreign);
    // The capital in the query must not matter, as the key was stored folded.
    EXPECT_EQ(foreign->match("Cafe")->words, (std::vector<std::string>{"カフェ", "キャフェ"}));
}

TEST(LexiconGenerator, TraditionalEntriesJoinTheirSimplifiedTwins) {
    // Conversion works line by line and merges nothing: both 钟 rows remain, with 60 and 40. The
    // reading, the weight and the leading comment line stay as they were, and the last line gains
    // the newline it lacked.
    const auto simplified = simplifiedDictionary("# 詞典\n鐘\tzhong\t60\n钟\tzhong\t40\n對\tdui\t5\n中国\tzhong guo\t9");
    EXPECT_EQ(simplified, "# 詞典\n钟\tzhong\t60\n钟\tzhong\t40\n对\tdui\t5\n中国\tzhong guo\t9\n");
    // The twins become one row only here, where the larger weight, 60, stands for the pair rather
    // than the sum of 100.
    EXPECT_EQ(ravo::Lexicon::pinyinWords({simplified}, 1),
              (std::vector<std::string>{"对\tdui\t5", "钟\tzhong\t60", "中国\tzhong guo\t9"}));
}

TEST(LexiconGenerator, WordListBecomesWeightlessDictionaryText) {
    // The carriage return has to go, or it would become part of both the word and its reading.
    EXPECT_EQ(wordListAsRimeDictionary("cat\r\ndog\n"), "cat\tcat\t0\ndog\tdog\t0\n");
    EXPECT_EQ(decode(eucJP("カフェ"), "EUC-JP"), "カフェ");
}

// Damaged text may give fewer entries or none, but an entry that does come out must have a key.
TEST(ReaderFuzz, DamagedEdictAndWordListsGiveWhatTheyCan) {
    const std::vector<std::string> samples = {edictSample, "cat\r\ndog\nbird\n"};
    platform::testing::fuzz(samples, 300, 14, [](const std::string& bytes, int) {
        for (const auto& entry : loanwordEntries(bytes)) EXPECT_FALSE(entry.key.empty());
        (void)wordListAsRimeDictionary(bytes);
    });
}
