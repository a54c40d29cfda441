/*
 * Checks the generator that turns mecab-ipadic sources into a kana-kanji dictionary, in two ways.
 * The fixture tests write a tiny source folder, run generate on it and read the result back from
 * the written files, through the dictionary store or through a full conversion. The other tests
 * hand a small table or word list to one reader or pricing pass and compare what it leaves. A
 * word's value starts as its source cost divided by the cost factor and negated, so nearer 0 is
 * better, and the passes change it in place. Base forms and conjugation flags run parallel to the
 * words by index.
 */
#include "tools/ipadic_dictionary/ipadic_dictionary.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cmath>

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "tools/kanakanji_convert/request_options.h"
#include "kanakanji/dictionary/louds.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using kanakanji::DicdataElement;

namespace {

// The sample dicrc declares EUC-JP, so CSV rows written here as UTF-8 literals must be converted
// before they reach the disk.
std::string eucJP(const std::string& utf8) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("EUC-JP", &status);
    const auto text = icu::UnicodeString::fromUTF8(utf8);
    // EUC-JP needs at most three bytes for a character, so four per UTF-16 unit and four spare
    // always hold the result. extract returns the bytes it wrote, and the resize below cuts the
    // padding off; left in, the zero bytes would end up in the source files.
    std::string out(static_cast<std::size_t>(text.length()) * 4 + 4, '\0');
    const int32_t n = text.extract(out.data(), static_cast<int32_t>(out.size()), converter, status);
    ucnv_close(converter);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Gives each test a fresh source folder and an output folder that already exists. SetUp writes a
// complete, valid sample; a test that needs other data overwrites single files before it calls
// generate.
class IpadicSample : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests in one
        // process share the path, so whatever an aborted run left there is removed first.
        root = fs::temp_directory_path() / ("ipadic-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "src");
        // With a cost factor of 800 a source cost of 4000 becomes the value -5.0; the expected
        // numbers in the fixture tests follow from this.
        platform::atomicWrite(root / "src/dicrc", "; sample\ncost-factor = 800\nconfig-charset = EUC-JP\n");
        // Sparse matrix: unlisted pairs cost 0.
        platform::atomicWrite(root / "src/matrix.def",
                              "1296 1296\n0 0 -434\n0 1285 800\n1285 261 -1600\n1285 0 400\n1290 261 -800\n");
        // The two 京 rows differ in nothing but their cost, so they must fold into one word. かほる
        // has its reading in hiragana, where the other rows use katakana.
        platform::atomicWrite(root / "src/Noun.csv",
                              eucJP("今日,1285,1285,4000,名詞,一般,*,*,*,*,今日,キョウ,キョー\n"
                                    "京,1290,1290,8000,名詞,固有名詞,人名,姓,*,*,京,キョウ,キョー\n"
                                    "京,1290,1290,9000,名詞,固有名詞,人名,姓,*,*,京,キョウ,キョー\n"
                                    "かほる,1291,1291,9387,名詞,固有名詞,人名,名,*,*,かほる,かほる,カホル\n"
                                    "十,1295,1295,3000,名詞,数,*,*,*,*,十,ジュウ,ジュー\n"));
        // This row ends in CRLF where the nouns end in LF, and its cost is negative; both have to
        // be read.
        platform::atomicWrite(root / "src/Postp.csv",
                              eucJP("は,261,261,-3000,助詞,係助詞,*,*,*,*,は,ハ,ワ\r\n"));
        // Stands for an older dictionary in the output folder: a run that succeeds must remove it,
        // a run that fails must keep it.
        fs::create_directories(root / "out/stale");
    }
    void TearDown() override { fs::remove_all(root); }

    // Reads a reading's entries straight from the written files, so a test sees the stored values
    // without a converter's scoring. The reading is given in katakana, as the generator keys its
    // words. Gives an empty list when no file exists for the first character or the reading has no
    // node.
    std::vector<DicdataElement> lookup(const std::string& reading) {
        const auto dictionary = root / "out";
        const auto map = kanakanji::readCharacterIDTable(dictionary / "louds/charID.chid");
        const auto first = platform::text::prefix(reading, 1);
        // The first character of the reading, not its first byte, names the LOUDS file, in escaped
        // form.
        const auto louds = kanakanji::LOUDS::load(kanakanji::escapedIdentifier(first), dictionary);
        if (!louds) return {};
        const auto node = louds->searchNodeIndex(*kanakanji::DictionaryBuilder::charIDs(reading, map));
        if (!node) return {};
        // Entries are split over files of 2048 nodes each: the upper bits of the node index choose
        // the file, the lower eleven the place in it. Node 5000 is in file 2 (5000 >> 11) at place
        // 904 (5000 & 2047).
        const auto file = platform::readFile(dictionary / "louds" /
                                             (kanakanji::escapedIdentifier(first) + std::to_string(*node >> 11) + ".loudstxt3"));
        return kanakanji::LOUDS::parseEntries(kanakanji::detail::byteSpan(file), std::vector<std::int64_t>{*node & 2047});
    }

    fs::path root;
};

}  // namespace

TEST_F(IpadicSample, WritesEveryPartOfTheDictionary) {
    const auto summary = ipadic::generate(root / "src", root / "out");
    // Six rows go in, five nouns and one particle.
    EXPECT_EQ(summary.words, 5u);  // the duplicate 京 is folded
    EXPECT_EQ(summary.skippedWords, 0u);
    // One row more than the 1296 that matrix.def declares.
    EXPECT_EQ(summary.costRows, 1297u);
    EXPECT_FALSE(fs::exists(root / "out/stale"));

    // The order is checked as well as the content: 今日 at -5.0 comes before 京, although both share
    // one reading and one node.
    const auto kyou = lookup("キョウ");
    ASSERT_EQ(kyou.size(), 2u);
    EXPECT_EQ(kyou[0].word, "今日");
    EXPECT_FLOAT_EQ(kyou[0].baseValue, -5.0f);
    EXPECT_EQ(kyou[0].mid, 501);
    EXPECT_EQ(kyou[1].word, "京");
    // The rows cost 8000 and 9000, which give -10.0 and -11.25. The better one is kept, and the
    // penalty for person names then comes off it once.
    EXPECT_FLOAT_EQ(kyou[1].baseValue, -10.0f - ipadic::personNamePenalty);  // the better of the two costs
    EXPECT_EQ(kyou[1].mid, 344);
    EXPECT_EQ(kyou[1].lcid, 1290);

    // A hiragana reading is keyed in katakana; a negative cost gives value 0.
    ASSERT_EQ(lookup("カホル").size(), 1u);
    EXPECT_EQ(lookup("カホル")[0].mid, 370);
    ASSERT_EQ(lookup("ハ").size(), 1u);
    // A cost of -3000 would give +3.75; values stop at 0.
    EXPECT_EQ(lookup("ハ")[0].baseValue, 0.0f);
    EXPECT_EQ(lookup("ジュウ")[0].mid, 452);

    // Kana first, then the ASCII letters and digits.
    const auto map = kanakanji::readCharacterIDTable(root / "out/louds/charID.chid");
    // The position in the table is the character's id, so the order matters and not just the
    // presence of each character.
    EXPECT_EQ(map.at(kanakanji::Character("ァ")), 0);
    for (const char* c : {"a", "Z", "0", "ー", "ヴ"}) EXPECT_TRUE(map.contains(kanakanji::Character(c))) << c;
}

TEST_F(IpadicSample, ConnectionCostsAndFollowOnLists) {
    // The store opens the written folder, so generate has to run before it is constructed.
    ipadic::generate(root / "src", root / "out");
    kanakanji::DicdataStore store(root / "out", false);
    // Connection costs are negated and divided by the cost factor like word costs: -434 becomes
    // 0.5425, and 800 becomes -1.0.
    EXPECT_FLOAT_EQ(store.getCCValue(0, 0), 434.0f / 800.0f);
    EXPECT_FLOAT_EQ(store.getCCValue(0, 1285), -1.0f);
    EXPECT_FLOAT_EQ(store.getCCValue(1285, 261), 2.0f);
    // matrix.def has no line for this pair, so it must read as 0 and not as a missing value.
    EXPECT_FLOAT_EQ(store.getCCValue(1285, 7), 0.0f);
    // The end of the sentence takes IPADIC's id 0 column; its row copies row 0.
    EXPECT_FLOAT_EQ(store.getCCValue(1285, 1316), -0.5f);
    EXPECT_FLOAT_EQ(store.getCCValue(1316, 1285), -1.0f);
    // No line of matrix.def sets this id; its value is a fixed one from the generator or the
    // store.
    EXPECT_FLOAT_EQ(store.getCCValue(1317, 0), -25.0f);
    // A square table of 502 by 502 floats, four bytes each.
    EXPECT_EQ(fs::file_size(root / "out/mm.binary"), 502u * 502u * 4u);
    EXPECT_FLOAT_EQ(store.getMMValue(344, 501), 0.0f);

    // After a common noun the particle scores best: 2.0 + 0.
    const auto next = store.postCompositionPredictionEntries(1285);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next[0].word, "は");
    EXPECT_EQ(next[0].lcid, 261);
    EXPECT_LE(next.size(), ipadic::predictionWordsPerClass);
    // The family name class has a follow-on list too: its one listed pair, with the particle,
    // costs -800 and so is worth +1.0.
    EXPECT_FALSE(store.postCompositionPredictionEntries(1290).empty());
}

// Each broken source must stop the run with GenerationError before the output folder is touched.
TEST_F(IpadicSample, RefusesBrokenSources) {
    platform::atomicWrite(root / "src/dicrc", "config-charset = EUC-JP\n");
    EXPECT_THROW(ipadic::generate(root / "src", root / "out"), ipadic::GenerationError);
    // Puts the cost factor back, so that the next run is not stopped for want of it. The row added
    // below has class ids of 5000, outside the 1296 by 1296 matrix.
    platform::atomicWrite(root / "src/dicrc", "cost-factor = 800\n");
    platform::atomicWrite(root / "src/Bad.csv", eucJP("語,5000,5000,1,名詞,*,*,*,*,*,語,ゴ,ゴ\n"));
    EXPECT_THROW(ipadic::generate(root / "src", root / "out"), ipadic::GenerationError);
    // A failed run leaves the old folder alone.
    EXPECT_TRUE(fs::exists(root / "out/stale"));
}

TEST(PreferCommonKanjiSpellings, KatakanaGivesWayOnlyToCommonKanjiOfTheSameReadingAndClass) {
    // The rows form small groups by reading, and each group covers one case. A kanji is common
    // when enough words of this same list contain it, so 電車, 印刷 and 犬小屋 are here to give 車, 刷 and
    // 犬 their second word.
    std::vector<DicdataElement> words = {
        DicdataElement("クルマ", "クルマ", 1285, 1285, 501, -4.5f),
        DicdataElement("車", "クルマ", 1285, 1285, 501, -8.5f),
        DicdataElement("電車", "デンシャ", 1285, 1285, 501, -5.0f),   // a second word with 車: 車 is common
        DicdataElement("クルマ", "クルマ", 1300, 1300, 501, -6.0f),   // another class keeps its value
        DicdataElement("くるま", "クルマ", 1285, 1285, 501, -9.0f),   // hiragana is not katakana
        DicdataElement("コーヒー", "コーヒー", 1285, 1285, 501, -3.9f),
        DicdataElement("珈琲", "コーヒー", 1285, 1285, 501, -6.9f),   // rare kanji: the loanword keeps its katakana
        DicdataElement("スる", "スル", 772, 772, 501, -7.0f),
        DicdataElement("刷る", "スル", 772, 772, 501, -9.4f),
        DicdataElement("印刷", "インサツ", 1285, 1285, 501, -5.0f),
        DicdataElement("イヌ", "イヌ", 1285, 1285, 501, -9.0f),       // already behind: unchanged
        DicdataElement("犬", "イヌ", 1285, 1285, 501, -6.2f),
        DicdataElement("犬小屋", "イヌゴヤ", 1285, 1285, 501, -9.0f),
    };
    // The 2 is the number of words a kanji must occur in to be common. 珈 and 琲 occur in one word
    // each, so コーヒー stays ahead of 珈琲.
    ipadic::preferCommonKanjiSpellings(words, 2);
    // A katakana spelling that gives way lands one below the kanji: クルマ at -8.5 - 1 = -9.5, スる at
    // -9.4 - 1 = -10.4. イヌ at -9.0 is already under -6.2 - 1 = -7.2, so it must not rise to that.
    const std::vector<float> expected = {-9.5f, -8.5f, -5.0f, -6.0f, -9.0f, -3.9f, -6.9f, -10.4f, -9.4f, -5.0f, -9.0f, -6.2f, -9.0f};
    ASSERT_EQ(words.size(), expected.size());
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_FLOAT_EQ(words[i].baseValue, expected[i]) << words[i].word;
}

TEST(PriceAnalysisOnlySpellings, SymbolsDigitsSingleKatakanaNumeralsAndNamesFallBehind) {
    struct Case {
        const char* word;
        const char* ruby;
        std::int64_t cid;
        float penalty;
    };
    // The spelling and the class decide together: 二 pays as a numeral in class 1295 but not as a
    // place name in 1293. ５ is in the numeral class too and pays the symbol penalty alone, so the
    // penalties do not add up.
    const Case cases[] = {
        {"＆", "ト", 5, ipadic::analysisOnlyPenalty},      // a symbol read as a particle
        {"５", "ゴ", 1295, ipadic::analysisOnlyPenalty},   // a digit read as a kana word
        {"χ", "カイ", 4, ipadic::analysisOnlyPenalty},
        {"デ", "デ", 158, ipadic::analysisOnlyPenalty},    // one katakana character
        {"ン", "ン", 1310, ipadic::analysisOnlyPenalty},
        {"二", "ニ", 1295, ipadic::numeralPenalty},        // a single numeral
        {"で", "デ", 158, 0},                              // hiragana particles stay
        {"二", "フタ", 1293, 0},                           // a place name, not a numeral
        {"二十", "ニジュウ", 1295, 0},
        {"デモ", "デモ", 1285, 0},                         // katakana words stay
        {"今日", "キョウ", 1285, 0},
        {"愛", "アイ", 1291, ipadic::personNamePenalty},   // a given name
        {"佐藤", "サトウ", 1290, ipadic::personNamePenalty},
        {"京都", "キョウト", 1293, 0},                     // place names stay
    };
    // Each case is priced in a list of its own, so no other spelling of the reading can have a
    // part in the result.
    for (const auto& c : cases) {
        std::vector<DicdataElement> words = {DicdataElement(c.word, c.ruby, c.cid, c.cid, 501, -4.0f)};
        ipadic::priceAnalysisOnlySpellings(words);
        EXPECT_FLOAT_EQ(words[0].baseValue, -4.0f - c.penalty) << c.word;
    }
}

TEST(RaiseCountedWords, TheMostCountedSpellingLeadsItsReadingAndClassAndNoneGetsCheaper) {
    // Three groups of reading and class: キョウ as a common noun, キョウ as a name, and イッ. A raise in
    // one must not reach the others.
    std::vector<DicdataElement> words = {
        DicdataElement("教", "キョウ", 1285, 1285, 501, -5.0f),
        DicdataElement("今日", "キョウ", 1285, 1285, 501, -7.0f),
        DicdataElement("京", "キョウ", 1290, 1290, 344, -9.0f),
        DicdataElement("凶", "キョウ", 1285, 1285, 501, -8.0f),   // not counted: unchanged
        DicdataElement("行っ", "イッ", 600, 600, 501, -6.0f),
        DicdataElement("逝っ", "イッ", 600, 600, 501, -4.0f),
        DicdataElement("言っ", "イッ", 600, 600, 501, -3.0f),     // already the best: unchanged
    };
    // The two lines for 京 are the same word and must sum to 4. The line without tabs and the one
    // with x for a class id are skipped, which leaves 逝っ uncounted.
    const auto counts = ipadic::readWordCounts(
        "今日\tキョウ\t1285\t1285\t9\n京\tキョウ\t1290\t1290\t2\n京\tキョウ\t1290\t1290\t2\n"
        "行っ\tイッ\t600\t600\t4\n言っ\tイッ\t600\t600\t1\nbroken line\n逝っ\tイッ\tx\t600\t3\n");
    // The result is the number of counted words found, not of values changed: 今日, 京, 行っ and 言っ
    // make 4, though 言っ keeps its value.
    EXPECT_EQ(ipadic::raiseCountedWords(words, counts), 4u);
    const float lead = ipadic::countedLead, w = ipadic::countWeight;
    EXPECT_FLOAT_EQ(words[1].baseValue, -5.0f + lead);                               // 今日 above 教
    EXPECT_FLOAT_EQ(words[0].baseValue, -5.0f);
    EXPECT_FLOAT_EQ(words[2].baseValue, -9.0f + lead);  // its own class: the counts add up, and it leads there
    EXPECT_FLOAT_EQ(words[3].baseValue, -8.0f);
    // The lead is taken from the best value of the group, here -3.0 of 言っ, and not from the word's
    // own -6.0.
    EXPECT_FLOAT_EQ(words[4].baseValue, -3.0f + lead);                               // 行っ above 逝っ and 言っ
    EXPECT_FLOAT_EQ(words[5].baseValue, -4.0f);
    EXPECT_FLOAT_EQ(words[6].baseValue, -3.0f);  // max(-3, -3 + lead + ln(2/5)) keeps its own value
}

TEST(PriceRareKanjiSpellings, EachRareOrUnrankedKanjiCostsAStep) {
    // The rank is the number after F. 耶 has no such field and is stored with rank 0, which means
    // unranked and must not be taken for the most frequent kanji.
    const auto ranks = ipadic::readKanjiRanks(
        "# kanjidic\n山 3B33 U5c71 B46 G1 S3 F131 N1427\n耶 4C6D U8036 B128 G9 S9 J1 N3698\n麻 4B63 U9ebb B200 G8 S11 F1202\n"
        "瑞 3F70 U745e B96 G9 S13 F2873 J1\n");
    EXPECT_EQ(ranks.at(U'山'), 131);
    EXPECT_EQ(ranks.at(U'耶'), 0);
    std::vector<DicdataElement> words = {
        DicdataElement("山", "ヤマ", 1285, 1285, 501, -5.0f), DicdataElement("耶麻", "ヤマ", 1285, 1285, 501, -5.0f),
        DicdataElement("瑞", "ミズ", 1285, 1285, 501, -5.0f), DicdataElement("鬱々", "ウツウツ", 1285, 1285, 501, -5.0f),
        DicdataElement("やま", "ヤマ", 1285, 1285, 501, -5.0f)};
    ipadic::priceRareKanjiSpellings(words, ranks);
    const float step = ipadic::rareKanjiPenalty;
    // 耶麻 pays one step, for 耶: 麻 at rank 1202 is still common enough, while 瑞 at 2873 is not. In
    // 鬱々 the repeat mark costs nothing, so that word pays one step as well.
    const std::vector<float> expected = {-5.0f, -5.0f - step, -5.0f - step, -5.0f - step, -5.0f};  // 鬱 is unknown
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_FLOAT_EQ(words[i].baseValue, expected[i]) << words[i].word;
}

TEST(AddCompounds, FrequentRunsOfNounsBecomeWordsAStepAboveTheirParts) {
    std::vector<DicdataElement> words = {DicdataElement("初期", "ショキ", 1285, 1285, 501, -4.0f),
                                         DicdataElement("文字列", "モジレツ", 1285, 1285, 501, -6.0f)};
    // The fields are spelling, reading, left and right class, times seen, and cost. The reader
    // drops just the malformed line and so returns three; leaving out rare compounds and words
    // that already exist is the work of addCompounds.
    const auto compounds = ipadic::readCompounds(
        "初期値\tショキアタイ\t1285\t1285\t5\t8000\n"
        "高齢者\tコウレイシャ\t1285\t1301\t1\t5500\n"      // seen once: not a word
        "文字列\tモジレツ\t1285\t1285\t9\t4000\n"          // already a word: left alone
        "broken\tline\n");
    ASSERT_EQ(compounds.size(), 3u);
    EXPECT_EQ(ipadic::addCompounds(words, compounds, 800), 1u);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2].word, "初期値");
    EXPECT_EQ(words[2].ruby, "ショキアタイ");
    // The cost of 8000 over the factor of 800 passed in gives -10.0, and the step lifts the
    // compound above that.
    EXPECT_FLOAT_EQ(words[2].baseValue, -10.0f + ipadic::compoundStep);
    EXPECT_FLOAT_EQ(words[1].baseValue, -6.0f);
}

TEST(RaiseCommonWords, EdictCommonWordsAndTheirConjugatedFormsRise) {
    // The (P) mark decides what is common: 教 has none and is left out, as is the header. ほら has no
    // reading in brackets and still counts.
    const auto common = ipadic::readEdictCommonWords(
        "　？？？ /EDICT header/\n今日 [きょう] /(n-t) today/(P)/\n教 [きょう] /(n) teaching/\n"
        "書く [かく] /(v5k,vt) to write/(P)/\nほら /(int) look!/(P)/\n");
    EXPECT_EQ(common.size(), 3u);
    std::vector<DicdataElement> words = {
        DicdataElement("今日", "キョウ", 1314, 1314, 501, -7.0f),
        DicdataElement("教", "キョウ", 1285, 1285, 501, -6.5f),
        DicdataElement("書か", "カカ", 600, 600, 501, -5.0f),   // a conjugated form of 書く
        DicdataElement("書", "ショ", 1285, 1285, 501, -5.0f),   // not a common word on its own
        DicdataElement("ほら", "ホラ", 10, 10, 501, -0.5f),      // capped at 0
        DicdataElement("斯か", "カカ", 600, 600, 501, -5.0f),
    };
    // A conjugated form is looked up through its base form: 書か rises because 書く is listed, while
    // 斯か, with the same reading and class, stays since 斯く is not.
    const std::vector<std::string> baseForms = {"今日", "教", "書く", "書", "ほら", "斯く"};
    EXPECT_EQ(ipadic::raiseCommonWords(words, baseForms, common), 3u);
    const float step = ipadic::commonWordStep;
    const std::vector<float> expected = {-7.0f + step, -6.5f, -5.0f + step, -5.0f, 0.0f, -5.0f};
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_FLOAT_EQ(words[i].baseValue, expected[i]) << words[i].word;
}

TEST(PreferCommonKanjiSpellings, KatakanaProperNounsGiveWayToTheCommonNounOfTheirReading) {
    std::vector<DicdataElement> words = {
        DicdataElement("本", "ホン", 1285, 1285, 501, -7.0f),
        DicdataElement("日本", "ニホン", 1293, 1293, 501, -5.0f),
        DicdataElement("ホン", "ホン", 1290, 1290, 344, -6.0f),     // a family name
        DicdataElement("ホン", "ホン", 1300, 1300, 501, -6.0f),     // a counter: not a proper noun, no kanji of its class
        DicdataElement("ニホン", "ニホン", 1288, 1288, 501, -4.0f),  // no common noun ニホン
    };
    ipadic::preferCommonKanjiSpellings(words, 2);
    // ホン the family name goes one below the common noun 本, to -7.0 - 1 = -8.0. ニホン stays at -4.0,
    // because 日本 is itself a proper noun here and not a common one.
    const std::vector<float> expected = {-7.0f, -5.0f, -8.0f, -6.0f, -4.0f};
    for (std::size_t i = 0; i < words.size(); ++i) EXPECT_FLOAT_EQ(words[i].baseValue, expected[i]) << words[i].word;
}

TEST(PriceRareClasses, ConjugatedFormsOfSeldomCountedClassesFallBehind) {
    // Class 31 (the form before ございます) is never counted, class 817 often.
    std::vector<DicdataElement> words = {DicdataElement("重う", "オモウ", 31, 31, 501, -5.0f),
                                         DicdataElement("思う", "オモウ", 817, 817, 501, -7.0f),
                                         DicdataElement("重", "オモ", 40, 40, 501, -5.0f),
                                         DicdataElement("主", "オモ", 1287, 1287, 501, -5.0f)};
    const std::vector<bool> conjugated = {true, true, true, false};
    // Times are summed by class, not by word: class 817 has 100, class 40 has 9 and class 31 none.
    ipadic::WordCounts counts;
    counts[{"思う", "オモウ", 817, 817}] = 100;
    counts[{"重", "オモ", 40, 40}] = 9;
    EXPECT_EQ(ipadic::priceRareClasses(words, conjugated, counts), 2u);
    // The penalty is the weight times ln((rareClassTimes + 1) / (times + 1)). The added one keeps
    // a class with no counts finite: it divides by 1, and class 40 with its 9 divides by 10.
    const float never = ipadic::classRarityWeight * std::log(static_cast<float>(ipadic::rareClassTimes + 1));
    const float seldom = ipadic::classRarityWeight * std::log(static_cast<float>(ipadic::rareClassTimes + 1) / 10.0f);
    EXPECT_FLOAT_EQ(words[0].baseValue, -5.0f - never);
    EXPECT_FLOAT_EQ(words[1].baseValue, -7.0f);
    EXPECT_FLOAT_EQ(words[2].baseValue, -5.0f - seldom);
    EXPECT_FLOAT_EQ(words[3].baseValue, -5.0f);  // not a conjugated form
    // Without counts nothing changes.
    EXPECT_EQ(ipadic::priceRareClasses(words, conjugated, {}), 0u);
}

TEST(PriceRareConjugatedHomophones, FormsOfUncountedVerbsFallBehindCountedHomophones) {
    std::vector<DicdataElement> words = {DicdataElement("重っ", "オモッ", 786, 786, 501, -6.0f),
                                         DicdataElement("思っ", "オモッ", 829, 829, 501, -7.0f),
                                         DicdataElement("思う", "オモウ", 817, 817, 501, -7.0f),
                                         DicdataElement("縒っ", "ヨッ", 786, 786, 501, -6.0f)};
    // Counts reach a form through its base form. 思っ itself is not counted, but it shares 思う with a
    // counted form; 重る and 縒る have none. 重っ therefore falls behind 思っ, its homophone.
    const std::vector<std::string> baseForms = {"重る", "思う", "思う", "縒る"};
    const std::vector<bool> conjugated = {true, true, true, true};
    ipadic::WordCounts counts;
    counts[{"思う", "オモウ", 817, 817}] = 3;  // any counted form makes 思う usual
    EXPECT_EQ(ipadic::priceRareConjugatedHomophones(words, baseForms, conjugated, counts), 1u);
    EXPECT_FLOAT_EQ(words[0].baseValue, -6.0f - ipadic::rareHomophonePenalty);
    EXPECT_FLOAT_EQ(words[1].baseValue, -7.0f);
    EXPECT_FLOAT_EQ(words[3].baseValue, -6.0f);  // no counted homophone: left alone
}

TEST(SkkFirstCandidates, OkuriNasiHeadsWithoutAnnotations) {
    // One line for each rule: entries before the okuri-nasi mark are ignored, a note after a
    // semicolon is cut, and a head that is not kana is skipped. When the first candidate is a Lisp
    // expression the entry gives nothing, since a later candidate would not be a first one.
    // Readings come back in katakana.
    const auto firsts = ipadic::readSkkFirstCandidates(
        ";; -*- coding: euc-jp -*-\n;; okuri-ari entries.\nおもu /思/重/\n;; okuri-nasi entries.\n"
        "いじょう /以上/異常;†abnormal/\nにほん /日本/二本/\nこんと /(concat \"x\")/\nabc /ABC/\nきょう /今日/京/\n");
    EXPECT_EQ(firsts, (ipadic::SkkFirsts{{"イジョウ", "以上"}, {"ニホン", "日本"}, {"キョウ", "今日"}}));
}

TEST(SkkWords, EveryOkuriNasiCandidateUnderItsReading) {
    const auto words = ipadic::readSkkWords(
        ";; okuri-ari entries.\nおもu /思/重/\n;; okuri-nasi entries.\n"
        "のみかい /飲み会/呑み会;†drinking party/\nこんと /(concat \"x\")/コント/\nabc /ABC/\n");
    // Unlike the reader of first candidates, this one skips the Lisp expression and keeps コント
    // behind it. The keys join the katakana reading and the spelling with a tab.
    EXPECT_EQ(words, (std::unordered_set<std::string>{"ノミカイ\t飲み会", "ノミカイ\t呑み会", "コント\tコント"}));
}

TEST_F(IpadicSample, SkkdicsFirstSpellingLeadsItsReadingTypedAlone) {
    // 以上 is written less cheaply than 異常; skkdic lists 以上 first, edict marks both.
    platform::atomicWrite(root / "src/Noun.csv",
                          eucJP("異常,1285,1285,4000,名詞,一般,*,*,*,*,異常,イジョウ,イジョー\n"
                                "以上,1285,1285,6000,名詞,一般,*,*,*,*,以上,イジョウ,イジョー\n"
                                "胃,1285,1285,5000,名詞,一般,*,*,*,*,胃,イ,イ\n"
                                "以上値,1285,1285,9000,名詞,一般,*,*,*,*,以上値,イジョウチ,イジョーチ\n"));
    platform::atomicWrite(root / "skk", eucJP(";; okuri-nasi entries.\nいじょう /以上/異常/\n"));
    platform::atomicWrite(root / "edict", eucJP("以上 [いじょう] /(n) not less than/(P)/\n異常 [いじょう] /(n) abnormal/(P)/\n"));
    const auto summary =
        ipadic::generate(root / "src", root / "out", std::nullopt, std::nullopt, std::nullopt, root / "edict", root / "skk");
    EXPECT_EQ(summary.skkRaised, 1u);
    // Opened after generate, as it reads the folder that generate has just written.
    auto converter = kanakanji::KanaKanjiConverter(root / "out", false);
    kanakanji::ComposingText text;
    text.insertAtCursorPosition("いじょう", kanakanji::InputStyle::direct());
    const auto result = converter.requestCandidates(text, kanakanji_convert::requestOptions());
    ASSERT_FALSE(result.mainResults.empty());
    EXPECT_EQ(result.mainResults.front().text, "以上");
    // The raise carries to the noun written on 以上 (edict's step lifted 以上 from -7.5 first).
    const auto raised = lookup("イジョウ"), compound = lookup("イジョウチ");
    // Values never exceed 0, so the 1.0 returned for a missing word cannot be mistaken for one;
    // the two checks below it rely on this.
    const auto spelled = [](const std::vector<DicdataElement>& entries, const std::string& word) {
        for (const auto& e : entries)
            if (e.word == word) return e.baseValue;
        return 1.0f;
    };
    ASSERT_LT(spelled(raised, "以上"), 0.5f);
    ASSERT_LT(spelled(compound, "以上値"), 0.5f);
    // Adding the source cost back leaves how far each word rose. 以上 rose by edict's step of 1.0
    // and by skkdic's raise; 以上値 is not in edict and got the second part alone, so the 1.0 is
    // taken off before comparing.
    EXPECT_NEAR(spelled(compound, "以上値") + 9000.0f / 800, spelled(raised, "以上") + 6000.0f / 800 - 1.0f, 1e-3);

    // When the counted text spells the reading otherwise, it stands.
    platform::atomicWrite(root / "counts", "異常\tイジョウ\t1285\t1285\t5\n");
    // Both edict and skkdic are given as before, so the counts file is the one thing that can turn
    // the raise off.
    const auto counted = ipadic::generate(root / "src", root / "out", root / "counts", std::nullopt, std::nullopt,
                                          root / "edict", root / "skk");
    EXPECT_EQ(counted.skkRaised, 0u);
}

TEST(PriceKatakanaParticles, OneKatakanaCharacterStaysBehindItsHiragana) {
    std::vector<DicdataElement> words = {DicdataElement("ン", "ン", 1310, 1310, 501, -8.0f),
                                         DicdataElement("ん", "ン", 1310, 1310, 501, -8.3f),
                                         DicdataElement("ん", "ン", 515, 515, 501, -7.0f),
                                         DicdataElement("ヲ", "ヲ", 161, 161, 501, -12.0f),
                                         DicdataElement("を", "ヲ", 156, 156, 501, -5.0f),
                                         DicdataElement("ヌ", "ヌ", 1285, 1285, 501, -6.0f),  // no hiragana word
                                         DicdataElement("ンー", "ンー", 1285, 1285, 501, -6.0f)};
    EXPECT_EQ(ipadic::priceKatakanaParticles(words), 1u);
    // The limit comes from the best hiragana spelling in any class: ん at -7.0 in class 515, not
    // the -8.3 of ン's own class.
    EXPECT_FLOAT_EQ(words[0].baseValue, -7.0f - ipadic::katakanaParticleStep);
    EXPECT_FLOAT_EQ(words[3].baseValue, -12.0f);  // already far behind
    EXPECT_FLOAT_EQ(words[5].baseValue, -6.0f);
    EXPECT_FLOAT_EQ(words[6].baseValue, -6.0f);
}

TEST(AddCountedKatakanaWords, CountedKatakanaWordsTheSourceLacksBecomeNounsBehindTheUsualSpellingOfTheirReading) {
    std::vector<DicdataElement> words = {DicdataElement("ファイル", "ファイル", 1285, 1285, 501, -4.0f),
                                         DicdataElement("ログ", "ログ", 1285, 1285, 501, -5.0f),
                                         DicdataElement("メモ", "メモ", 1285, 1285, 501, -6.0f),
                                         DicdataElement("なる", "ナル", 599, 599, 501, -9.0f)};
    // Counts of one spelling are summed over its classes, so ダイアログ reaches 2 + 3 = 5 and is added,
    // while ブラウザ with 2 is not. ッチ and ーション begin with characters that cannot start a word.
    const ipadic::WordCounts counts = {{{"ファイル", "ファイル", 1285, 1285}, 40},
                                       {{"ログ", "ログ", 1285, 1285}, 3},
                                       {{"メモ", "メモ", 1285, 1285}, 1},
                                       {{"なる", "ナル", 599, 599}, 500},
                                       {{"ダイアログ", "ダイアログ", 1285, 1285}, 2},  // two classes, five times
                                       {{"ダイアログ", "ダイアログ", 1288, 1288}, 3},
                                       {{"ナル", "ナル", 1285, 1285}, 12},
                                       {{"ブラウザ", "ブラウザ", 1285, 1285}, 2},  // too rare
                                       {{"ヴ", "ヴ", 1285, 1285}, 9},              // one character
                                       {{"ッチ", "ッチ", 1285, 1285}, 9},          // a piece of スイッチ
                                       {{"ーション", "ーション", 1285, 1285}, 9},
                                       {{"ＸＹ", "ＸＹ", 1285, 1285}, 9}};
    EXPECT_EQ(ipadic::addCountedKatakanaWords(words, counts), 2u);
    ASSERT_EQ(words.size(), 6u);
    // The median of the counted katakana nouns (ファイル, ログ, メモ): -5.
    EXPECT_EQ(words[4], DicdataElement("ダイアログ", "ダイアログ", 1285, 1285, 501, 0));
    EXPECT_FLOAT_EQ(words[4].baseValue, -5.0f);
    EXPECT_EQ(words[5].word, "ナル");
    // The median of -5.0 would put ナル ahead of なる, which is counted far more often. It goes one
    // below that word's -9.0 instead.
    EXPECT_FLOAT_EQ(words[5].baseValue, -10.0f);
    EXPECT_EQ(ipadic::addCountedKatakanaWords(words, counts), 0u);  // present now
}

TEST(CountedPairs, TheStartMovesTowardsTheCountedClauseStarts) {
    // Rows: the start (0), a noun (1285), a particle (261); a verb (599) follows nouns and particles.
    ipadic::CostMatrix costs(1300, std::vector<float>(kanakanji::classIDCount, 0.0f));
    costs[0][599] = -1.0f;
    costs[1285][599] = 3.0f;
    costs[261][599] = 1.0f;
    // Four lines are sound. The others fail on a class that is no number, a missing field, a class
    // id of 1400 that is out of range, and a negative count.
    const auto pairs = ipadic::readPairCounts("0\t599\t100\n1285\t599\t300\n261\t599\t600\n261\t1285\t5\n"
                                              "bad\t1\t2\n1\t2\n5\t1400\t3\n1285\t0\t-4\n");
    EXPECT_EQ(pairs.size(), 4u);
    // Pricing works in place, so each run gets its own copy and costs stays as the reference.
    auto started = costs;
    ipadic::priceCompositionStarts(started, pairs, 0.5f);
    // The mean cost into the verb over the counted line starts and clause starts (after the noun
    // and after the particle), weighted by the counts.
    const double mean = (100 * -1.0 + 300 * 3.0 + 600 * 1.0) / 1000.0;
    // The more starts are counted, the nearer this comes to 1, so a class seen a few times hardly
    // moves.
    const double trust = 1000.0 / (1000.0 + ipadic::startSmoothing);
    // The mean is (-100 + 900 + 600) / 1000 = 1.4, which is 2.4 above the start's own -1.0. The
    // start moves by that distance times the weight of 0.5 and the trust.
    EXPECT_NEAR(started[0][599], -1.0 + 0.5 * trust * (mean + 1.0), 1e-5);
    EXPECT_FLOAT_EQ(started[1285][599], 3.0f);  // only the start moves
    EXPECT_FLOAT_EQ(started[0][1285], 0.0f);    // its one counted start (after the particle) costs what the start does
    auto unchanged = costs;
    ipadic::priceCompositionStarts(unchanged, pairs, 0.0f);
    EXPECT_EQ(unchanged, costs);
}

// Damaged pair tables never break the reader nor give a pair the store cannot hold.
TEST(CountedPairs, DamagedPairTablesGiveOnlyHoldablePairs) {
    // The last count is the largest a signed 64-bit integer holds. The doubled table lists that
    // pair twice, so a plain sum would overflow, and the check for positive times would notice a
    // wrapped result.
    const std::string table = "0\t599\t100\n1285\t599\t300\n261\t0\t5\n599\t261\t9223372036854775807\n";
    constexpr std::int64_t lineEnd = 1316;  // the store's id of a line's end, never counted as a class
    platform::testing::fuzz({table, table + table}, 300, 34, [&](const std::string& bytes, int) {
        for (const auto& [pair, times] : ipadic::readPairCounts(bytes)) {
            // Class ids serve as indexes into the cost matrix, so a damaged digit or sign must not
            // let one through that is negative or too large.
            EXPECT_GE(pair.first, 0);
            EXPECT_GE(pair.second, 0);
            EXPECT_LT(pair.first, lineEnd);
            EXPECT_LT(pair.second, lineEnd);
            EXPECT_GT(times, 0);
        }
    });
}

TEST(PriceSupportingKanaForms, KanaFormsOfSupportingVerbsComeToTheirReadingsKanjiVerbForms) {
    std::vector<DicdataElement> words = {
        DicdataElement("置き", "オキ", 689, 689, 0, -6.0f),
        DicdataElement("おき", "オキ", 979, 979, 0, -11.5f),  // supporting, far behind: rises
        DicdataElement("来", "キ", 904, 904, 0, -7.0f),       // supporting but in kanji: stays
        DicdataElement("き", "キ", 904, 904, 0, -4.0f),       // ahead already: stays
        DicdataElement("着", "キ", 620, 620, 0, -5.0f),
        DicdataElement("しまい", "シマイ", 1273, 1273, 0, -9.0f),  // no kanji verb of its reading: stays
        DicdataElement("姉妹", "シマイ", 1285, 1285, 0, -5.0f),    // a noun, not a verb form
        DicdataElement("おき", "オキ", 689, 689, 0, -10.0f),       // the kana of the verb itself: stays
        DicdataElement("オキ", "オキ", 979, 979, 0, -12.0f),       // katakana: stays
    };
    // 姉妹 is the one word here that is no conjugated form, so it cannot serve as the kanji verb
    // that しまい would be lifted to.
    const std::vector<bool> conjugated = {true, true, true, true, true, true, false, true, true};
    // The second おき is a conjugated form but not marked as supporting, which keeps it at -10.0
    // beside the one that rises.
    const std::vector<bool> supporting = {false, true, true, true, false, true, false, false, true};
    const auto before = words;
    EXPECT_EQ(ipadic::priceSupportingKanaForms(words, conjugated, supporting), 1u);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // おき takes the value of 置き, -6.0, plus the lead. き at -4.0 is already above what 着 at -5.0
        // would give it, and must not be lowered.
        const float expected = i == 1 ? -6.0f + ipadic::supportingLead : before[i].baseValue;
        EXPECT_FLOAT_EQ(words[i].baseValue, expected) << i << " " << words[i].word;
    }
}

TEST_F(IpadicSample, TheModelsKanaSpellingIsConvertedBeforeTheKanjiItLacksAClassOf) {
    // ipadic has 流石 as a noun and an adverb, さすが as an adverb only; a
    // noun takes に, an adverb hardly.
    platform::atomicWrite(root / "src/matrix.def", "1316 1316\n1285 151 -1000\n1281 151 2000\n");
    // Without the model the noun wins through its connection to に: 流石 scores -7.28 + 1.25 = -6.03
    // as a noun and -6.50 - 2.5 = -9.00 as an adverb, and さすが, an adverb alone, -7.56 - 2.5 =
    // -10.06.
    platform::atomicWrite(root / "src/Noun.csv", eucJP("流石,1285,1285,5825,名詞,一般,*,*,*,*,流石,サスガ,サスガ\n"));
    platform::atomicWrite(root / "src/Adverb.csv", eucJP("流石,1281,1281,5202,副詞,一般,*,*,*,*,流石,サスガ,サスガ\n"
                                                         "さすが,1281,1281,6044,副詞,一般,*,*,*,*,さすが,サスガ,サスガ\n"));
    platform::atomicWrite(root / "src/Postp.csv", eucJP("に,151,151,4000,助詞,格助詞,一般,*,*,*,に,ニ,ニ\n"));
    // The model gives the kana -4.9 and the kanji -5.3 as log10, so the kana is the likelier
    // spelling, which is the condition for offering it in the kanji's classes.
    platform::atomicWrite(root / "model.arpa", "\\1-grams:\n-4.9\tさすが/さすが\n-5.3\tさすが/流石\n");
    // Builds a new converter on each call, because the output folder is generated anew between the
    // calls.
    const auto convert = [&] {
        auto converter = kanakanji::KanaKanjiConverter(root / "out", false);
        kanakanji::ComposingText text;
        text.insertAtCursorPosition("さすがに", kanakanji::InputStyle::direct());
        std::vector<std::string> texts;
        for (const auto& c : converter.requestCandidates(text, kanakanji_convert::requestOptions()).mainResults)
            texts.push_back(c.text);
        return texts;
    };
    ipadic::generate(root / "src", root / "out");
    ASSERT_FALSE(convert().empty());
    EXPECT_EQ(convert().front(), "流石に");  // ipadic alone
    // The empty options leave the counts, edict and skkdic out, so the model alone accounts for
    // the change. The start weight is passed because it stands before the model's path in the
    // argument list.
    const auto summary = ipadic::generate(root / "src", root / "out", std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, ipadic::measuredStartWeight,
                                          root / "model.arpa");
    // One entry is added, さすが as a noun. The adverb class already has the kana and gets no second
    // one.
    EXPECT_EQ(summary.kanaSpellings, 1u);
    const auto texts = convert();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "さすがに");
    EXPECT_EQ(texts[1], "流石に");  // the kanji one candidate away
}
