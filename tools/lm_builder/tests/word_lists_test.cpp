/*
 * Checks the way from word lists to a working character model. The fixture tests write small lists
 * into a temporary folder, read them back as weighted words, and in two cases build a model, save
 * it and load it again to compare probabilities. The GeneratedChineseModel tests instead load the
 * zh.lm among the resources, so they need that model to be built first. Scores are compared with
 * each other, never with fixed values, so a change of weights breaks a test only when it changes a
 * ranking or narrows a required margin.
 */
#include "tools/lm_builder/word_lists.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <filesystem>

#include "lm/character_language_model.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"

namespace ravo::lmbuilder {
namespace {
namespace fs = std::filesystem;

std::string eucJp(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    // The first extract has no buffer and only returns the length needed; the second fills a
    // string of exactly that size. The samples can thus be written in UTF-8 here and reach the
    // reader as EUC-JP.
    std::string bytes(static_cast<std::size_t>(text.extract(0, text.length(), nullptr, 0, "EUC-JP")), '\0');
    text.extract(0, text.length(), bytes.data(), static_cast<uint32_t>(bytes.size()), "EUC-JP");
    return bytes;
}

class WordListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ravo-lm-builder-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

TEST_F(WordListsTest, ReadsTheEssaysWeightedWords) {
    // Two lines survive: 4000 gives 12, the bit width of 4001, and the zero weight before a \r\n
    // still gives 1. The others have no tab, no word, or no number.
    platform::atomicWrite(folder / "essay.txt", "中国\t4000\n中\t0\r\nbroken line\n\t12\n人民\tmany\n");
    const auto words = readEssay(folder / "essay.txt");
    EXPECT_EQ(words, (std::vector<WeightedWord>{{"中国", timesForEssayWeight(4000)}, {"中", 1}}));
    EXPECT_EQ(timesForEssayWeight(1), 2);
    EXPECT_EQ(timesForEssayWeight(255), 9);
    // The weight plus one is 2^62, 63 bits wide, so this reaches the cap of 32.
    EXPECT_EQ(timesForEssayWeight(INT64_MAX / 2), 32);
}

TEST_F(WordListsTest, SimplifiesTheEssaysWords) {
    EXPECT_EQ(simplified({{"網絡", 3}, {"中国", 2}, {"數據", 1}, {"薴", 1}}),
              (std::vector<WeightedWord>{{"网络", 3}, {"中国", 2}, {"数据", 1}, {"苎", 1}}));  // 薴 → 苧 → 苎
}

// The model the build generated from the essay scores simplified text.
TEST(GeneratedChineseModel, RanksSimplifiedWordsAboveTheirTraditionalForms) {
    CharacterLanguageModel model(fs::path(RAVO_RESOURCE_DIR) / "LM" / "zh.lm");
    // The essay is simplified before it is counted, so a build that skipped that step would lose
    // this margin.
    for (const auto& [simple, traditional] : std::vector<std::pair<std::string, std::string>>{
             {"网络", "網絡"}, {"数据", "數據"}, {"对", "對"}, {"来说", "來說"}, {"以后", "以後"}})
        EXPECT_GT(model.logProbability(simple, ""), model.logProbability(traditional, "") + 3) << simple;
}

// Counted prose teaches what follows a word, which a word list cannot.
TEST(GeneratedChineseModel, KnowsTransitionsBetweenWords) {
    CharacterLanguageModel model(fs::path(RAVO_RESOURCE_DIR) / "LM" / "zh.lm");
    // The two candidates of a case differ in one character, so the margin has to come from how
    // that character fits its neighbours.
    struct Case {
        const char* context;
        const char* likely;
        const char* unlikely;
    } cases[] = {{"设置", "的", "得"}, {"\x02\x02\x02", "是否保存", "是否保持"}, {"\x02请", "再试一次", "在试一次"},
                 {"文件", "不存在", "不存再"}};
    for (const auto& c : cases)
        EXPECT_GT(model.logProbability(c.likely, c.context), model.logProbability(c.unlikely, c.context) + 2)
            << c.likely;
}

TEST_F(WordListsTest, ReadsIpadicSurfacesWithTheirLowestCost) {
    const fs::path dic = folder / "ipadic";
    platform::atomicWrite(dic / "Noun.csv", eucJp("東京,1285,1285,3000,名詞,固有名詞,*,*,*,*,東京,トウキョウ,トーキョー\n"
                                                 "東京,1293,1293,9000,名詞,一般,*,*,*,*,東京,トウキョウ,トーキョー\n"
                                                 "不正な行\n"));
    platform::atomicWrite(dic / "Verb.csv", eucJp("走る,772,772,11500,動詞,自立,*,*,五段・ラ行,基本形,走る,ハシル,ハシル\n"));
    platform::atomicWrite(dic / "notes.txt", eucJp("東京,1,1,1\n"));
    // 東京 appears with costs 3000 and 9000 and keeps the lower: (12000 - 3000) / 1000 = 9. For 走る,
    // 500 / 1000 is 0 and is raised to 1. The line without commas and the .txt file add nothing.
    const auto words = readIpadic(dic);
    EXPECT_EQ(words, (std::vector<WeightedWord>{{"東京", timesForCost(3000)}, {"走る", 1}}));
    EXPECT_EQ(timesForCost(3000), 9);
    EXPECT_EQ(timesForCost(-5000), 16);
}

TEST_F(WordListsTest, SentencesTeachTransitionsBetweenWords) {
    platform::atomicWrite(folder / "sentences.txt", "ファイルを開く\r\n\nファイルを開く\n設定を保存する\n");
    const auto sentences = readSentences(folder / "sentences.txt", 3);
    // The blank line is dropped, but the repeated sentence stays as two entries, so it counts 6
    // times in all.
    EXPECT_EQ(sentences, (std::vector<WeightedWord>{{"ファイルを開く", 3}, {"ファイルを開く", 3}, {"設定を保存する", 3}}));
    auto words = sentences;
    words.push_back({"ファイル", 1});
    words.push_back({"開く", 1});
    words.push_back({"明く", 1});
    words.push_back({"空く", 1});
    const auto model = buildModel(words, 4);
    platform::atomicWrite(folder / "ja.lm", model.data);
    // An order of 4 looks at three characters of context, which is just what イルを gives. 空 is
    // counted only at the start of its own word, never after を.
    CharacterLanguageModel loaded(folder / "ja.lm");
    // After ファイルを the counted sentence's 開 is likelier than the other spellings' kanji.
    EXPECT_GT(loaded.logProbability("開", "イルを"), loaded.logProbability("空", "イルを"));
    EXPECT_GT(loaded.logProbability("を", "ファイル"), loaded.logProbability("開", "ファイル"));
}

TEST_F(WordListsTest, BuildsAModelThatPrefersFrequentWords) {
    const std::vector<WeightedWord> words = {
        {"今日", 16}, {"今月", 1}, {"明日", 8}, {"日本", 16}, {"本日", 2}, {"今日は", 4}};
    const auto model = buildModel(words, 4);
    platform::atomicWrite(folder / "ja.lm", model.data);
    CharacterLanguageModel loaded(folder / "ja.lm");
    EXPECT_EQ(loaded.order(), 4);
    EXPECT_GT(loaded.logProbability("今日", ""), loaded.logProbability("今月", ""));
    EXPECT_GT(loaded.logProbability("日本", ""), loaded.logProbability("本日", ""));
    // With no words the builder has no model to return, and buildModel turns that into an
    // exception.
    EXPECT_THROW(buildModel({}, 4), std::runtime_error);
}

TEST_F(WordListsTest, FuzzedWordListsGiveTheirReadableLines) {
    const std::vector<std::string> samples = {"中国\t4000\n中\t0\r\nbroken line\n\t12\n人民\tmany\n",
                                              eucJp("東京,1285,1285,3000,名詞,固有名詞,*,*,*,*,東京,トウキョウ,トーキョー\n")};
    platform::testing::fuzz(samples, 200, 15, [&](const std::string& bytes, int) {
        // Both readers get each mutated sample, so each also meets the other's format. Damaged
        // lines may be skipped, but nothing may throw, and no essay word may have times below 1.
        platform::atomicWrite(folder / "essay.txt", bytes);
        platform::atomicWrite(folder / "ipadic" / "Noun.csv", bytes);
        for (const auto& word : readEssay(folder / "essay.txt")) EXPECT_GE(word.times, 1);
        (void)readIpadic(folder / "ipadic");
    });
}

}  // namespace
}  // namespace ravo::lmbuilder
