// The lexicon the build generated from the packaged data.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/text_analysis/foreign_words.h"
#include "core/text_analysis/latin_inference.h"
#include "core/text_analysis/lexicon.h"
#include "core/text_analysis/pinyin_syllabary.h"
#include "platform/files.h"
#include "rime/pinyin_words.h"
#include "tools/rime_data/opencc_simplifier.h"

namespace fs = std::filesystem;
using namespace ravo;

namespace {
// The tests below read the installed resources through this one folder, so they need a build that
// has already generated the lexicon.
fs::path lexiconFolder() { return platform::Locations::standard().resources / "Lexicon"; }
}  // namespace

// Every spelling the respeller can offer comes from this table: in simplified
// mode none may hold a character that t2s would still change.
TEST(LexiconResources, PinyinWordsAreSimplified) {
    // The words are cut from their rows at the first tab and converted in one batch, then compared
    // by index, so each result must stand at the place of its input.
    const std::string table = platform::readFile(lexiconFolder() / Lexicon::pinyinWordsFile);
    std::vector<std::string> texts;
    for (const auto line : Lexicon::lines(table)) texts.emplace_back(line.substr(0, line.find('\t')));
    // Without this floor an empty table would pass, since it holds no word that could change.
    ASSERT_GT(texts.size(), 10000u);
    const auto converted = ravo::convertWithOpenCC("t2s.json", texts);
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (converted[i] != texts[i]) changed.push_back(texts[i]);
    // The message is built only when the check fails, that is when changed has an element, so
    // front() is not called on an empty vector.
    EXPECT_TRUE(changed.empty()) << changed.size() << " words, the first " << changed.front();
}

// The program reads the binary table; the tools read the text one.
TEST(LexiconResources, TheBinaryWordTableHoldsTheTextTable) {
    // Both files come from the same generated words, and every part of the two loaded tables is
    // compared, not just the words.
    const auto text = PinyinWords::fromFile(lexiconFolder() / Lexicon::pinyinWordsFile);
    const auto binary = PinyinWords::fromBinaryFile(lexiconFolder() / Lexicon::pinyinWordsTableFile);
    ASSERT_GT(binary.words().size(), 10000u);
    // The form of std::equal with both ends compares lengths too, so a table that is merely a
    // prefix of the other fails.
    EXPECT_TRUE(std::equal(text.words().begin(), text.words().end(), binary.words().begin(), binary.words().end()));
    EXPECT_TRUE(std::equal(text.readings().begin(), text.readings().end(), binary.readings().begin(),
                           binary.readings().end()));
    EXPECT_TRUE(std::equal(text.spellingRows().begin(), text.spellingRows().end(), binary.spellingRows().begin(),
                           binary.spellingRows().end()));
    EXPECT_EQ(text.spellingText(), binary.spellingText());
    const std::vector<std::string> zhongGuo = {"zhong", "guo"};
    EXPECT_TRUE(binary.logProbability("中国", zhongGuo));
}

TEST(LexiconResources, WordListsLoad) {
    const WordSet syllables = Lexicon::load(Lexicon::syllablesFile, lexiconFolder());
    const WordSet english = Lexicon::load(Lexicon::englishWordsFile, lexiconFolder());
    const WordSet pinyinWords = Lexicon::load(Lexicon::pinyinWordsFile, lexiconFolder());
    // Sizes are checked against floors instead of exact counts, so another release of the packaged
    // data still passes while an empty or cut-off list does not.
    EXPECT_GT(syllables.size(), 350u);
    for (const char* s : {"zhong", "guo", "lv", "a", "shuang"}) EXPECT_TRUE(syllables.contains(s)) << s;
    EXPECT_GT(english.size(), 50000u);
    EXPECT_TRUE(english.contains("cafeteria"));
    EXPECT_FALSE(english.contains("café"));  // accented words are dropped, not folded
    EXPECT_GT(pinyinWords.size(), 10000u);
    // The set holds whole rows, so two rows for this word and reading with different weights would
    // count as 2. The tab that ends the prefix keeps out longer readings that begin with zhong
    // guo.
    EXPECT_EQ(std::count_if(pinyinWords.begin(), pinyinWords.end(),
                            [](const std::string& line) { return line.starts_with("中国\tzhong guo\t"); }),
              1);

    PinyinSyllabary syllabary(syllables);
    EXPECT_EQ(syllabary.splits("xian", 2, 2).size(), 1u);  // xi'an only: "xia" + "n" has no vowel
    // Takes both lists, as the placement of a spelling weighs pinyin against English: nihao splits
    // into the syllables ni and hao, while cafeteria is in the English list.
    LatinInference inference(syllables, english);
    EXPECT_EQ(inference.placement("nihao"), LatinInference::Placement::last);
    EXPECT_EQ(inference.placement("cafeteria"), LatinInference::Placement::first);
    EXPECT_TRUE(inference.isEnglishWord("Cafeteria"));
}

TEST(LexiconResources, LicenceNoticesStandBesideTheData) {
    // The names are those the build gives with --notice, so renaming one there must be followed
    // here.
    for (const char* notice : {"rime-data-pinyin-simp.copyright", "wamerican.copyright", "edict.copyright"})
        EXPECT_TRUE(fs::exists(lexiconFolder() / notice)) << notice;
}

TEST(LexiconResources, LoanwordTableFindsCafe) {
    auto foreign = ForeignWords::load(lexiconFolder(), std::nullopt);
    ASSERT_TRUE(foreign);
    // With no second source given, the bundled table must be the only one, so the matches below
    // can come from nowhere else.
    ASSERT_EQ(foreign->tables().size(), 1u);
    EXPECT_TRUE(foreign->guesser());  // tools/katakana_trainer
    auto cafe = foreign->match("cafe");
    ASSERT_TRUE(cafe);
    // Searches the words instead of comparing the whole list, since the real data may hold other
    // spellings beside this one.
    EXPECT_NE(std::find(cafe->words.begin(), cafe->words.end(), "カフェ"), cafe->words.end());
    EXPECT_FALSE(cafe->alsoJapanese);
    auto computer = foreign->match("Computer");
    ASSERT_TRUE(computer);
    EXPECT_FALSE(computer->words.empty());
}

// Corrupted copies of the shipped table fail cleanly or answer from inside their bytes.
TEST(LexiconResources, CorruptedCopiesOfTheLoanwordTable) {
    const std::string good = platform::readFile(lexiconFolder() / ForeignWords::bundledDictionaryFile);
    ASSERT_GT(good.size(), 64u);
    // The count is taken from the undamaged table, so the range of the damage stays the same in
    // every round.
    const std::uint32_t count = LoanwordTable(good).count();
    // Bounds the bytes that may be hit: the first 16 and 8 more for each entry, so a count of 1000
    // gives 8016.
    const std::uint64_t offsetArea = 16 + 8 * std::uint64_t(count);
    // The fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(99);
    const char* keys[] = {"cafe", "computer", "icecream", "a", "zzzz", "television"};
    for (int round = 0; round < 200; ++round) {
        std::string copy = good;
        for (int f = 0; f < 3; ++f) {
            // Odd rounds hit only the first 16 bytes, even rounds the whole range. In a large
            // table a hit on those 16 would otherwise be rare.
            std::uint64_t at = round % 2 ? random() % 16 : random() % offsetArea;
            copy[at] = static_cast<char>(random());
        }
        try {
            // Loading and lookups share the try block, because damage may be noticed at either
            // point. An exception of another type is not caught and fails the test.
            LoanwordTable table(copy);
            for (const char* key : keys) (void)table.entry(key);
        } catch (const LoanwordTable::LoadError& e) {
            EXPECT_EQ(e.code(), LoanwordTable::LoadErrorCode::invalidFormat);
        }
    }
}
