// Deeply nested settings at launch, and short seeded fuzz loops over the
// readers of this module: settings, the loanword table, the katakana guesser
// and the lexicon's word lists. Under the sanitizers every stray read shows.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text_analysis/katakana_guesser.h"
#include "core/text_analysis/lexicon.h"
#include "core/text_analysis/loanword_table.h"
#include "core/text_analysis/pinyin_syllabary.h"
#include "core/preferences_store.h"
#include "core/tests/text_analysis_fixtures.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "platform/testing/temporary_folder.h"

using namespace ravo;
namespace fs = std::filesystem;
using platform::testing::Mutator;

namespace {
const std::string domain = "com.vessmark.inputmethod.Ravo";

// Gives balanced brackets, so nested(2) is [[]]: the text is well formed and depth is the only
// thing wrong with it.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
}  // namespace

// A settings file nested 90,000 deep crashed every launch as the store wrote
// its first values; 40,000 deep, one change wrote gigabytes.
TEST(SettingsAtLaunch, ADeeplyNestedFileIsDamageAndStaysSmall) {
    for (std::size_t depth : {40'000u, 90'000u}) {
        platform::testing::TemporaryFolder folder;
        const fs::path file = folder / (domain + ".json");
        // The file has to be on disk before the defaults are built on this folder, as it stands
        // for what an earlier run left behind.
        platform::atomicWrite(file, "{\"ModesByApp\": {\"a\": " + nested(depth) + "}}");
        platform::NotificationCenter center;
        platform::UserDefaults defaults(domain, folder.path());
        PreferencesStore store(defaults, {"ja-JP"}, center);
        // Nothing usable comes from the file, so the modes follow the language list, and ja-JP
        // puts Japanese first.
        EXPECT_EQ(store.preferences().enabledModes.front(), InputMode::japanese);
        store.update([](Preferences& p) { p.candidatesPerPage = 9; });
        // Even the smaller depth starts from more than 80,000 bytes of brackets, so a result below
        // 8,000 shows that the nested value was not carried into the rewritten file.
        EXPECT_LT(fs::file_size(file), 8'000u) << depth;
        // A second defaults object on the same folder has to get the value from disk, so reading 9
        // proves that the update was saved and not just held in memory.
        platform::UserDefaults next(domain, folder.path());
        EXPECT_EQ(PreferencesStore(next, {}, center).preferences().candidatesPerPage, 9);
    }
    // The stored settings value itself nested too deep: the first values, and the bytes kept.
    platform::testing::TemporaryFolder folder;
    platform::UserDefaults defaults(domain, folder.path());
    // Here the brackets sit inside a stored string, so the surrounding settings file stays shallow
    // and only decoding the value meets the depth.
    const std::string deep = "{\"appRules\": " + nested(50'000) + "}";
    defaults.set(std::string(PreferencesStore::key), deep);
    platform::NotificationCenter center;
    PreferencesStore store(defaults, {"zh-TW"}, center);
    EXPECT_EQ(store.preferences().chineseScript, ChineseScript::traditionalTaiwan);
    // Falling back to first values must not overwrite what could not be decoded: the stored string
    // stays byte for byte the same.
    EXPECT_EQ(defaults.string(std::string(PreferencesStore::key)), deep);
    EXPECT_THROW(Preferences::decode(deep), DecodingError);
}

TEST(ReaderFuzz, SettingsDecodeToNormalisedValuesOrFail) {
    const std::string full = Preferences().encode();
    const std::vector<std::string> samples = {
        full,
        R"({"enabledModes":["japanese","english"],"candidatesPerPage":9,"candidateFontSize":13.5,)"
        R"("learnedWordExpiryDays":45,"fuzzyPinyin":["zZh"],"appRules":{"com.a":{"defaultMode":"english",)"
        R"("escapeSwitchesToEnglish":true,"chineseScript":"traditional"}},"syncFolderPath":"/tmp/x"})",
    };
    platform::testing::fuzz(samples, 1500, 1, [](const std::string& bytes, int) {
        // A mutated sample may end in two ways: a DecodingError, or a value that meets every
        // expectation below. Any other exception leaves the lambda and fails the test.
        try {
            const Preferences p = Preferences::decode(bytes);
            EXPECT_GE(p.candidatesPerPage, 5);
            EXPECT_LE(p.candidatesPerPage, 10);
            // English has to close the list whatever the mutated bytes name or leave out.
            EXPECT_EQ(p.enabledModes.back(), InputMode::english);
            // Encoding and decoding a decoded value must change nothing, so normalising has to
            // settle in a single pass.
            EXPECT_EQ(Preferences::decode(p.encode()), p);
        } catch (const DecodingError&) {
        }
    });
}

TEST(ReaderFuzz, LoanwordTableAndKatakanaGuesserLoadOrRefuse) {
    std::vector<LoanwordTable::Entry> entries;
    for (int i = 0; i < 40; ++i) entries.push_back({"word" + std::to_string(i), {"ワード", "ことば"}, i % 2 == 0});
    const std::vector<std::string> tables = {LoanwordTable::encode(entries), LoanwordTable::encode({})};
    const std::vector<std::string> models = {KatakanaGuesser::encode(ravo::testing::smallGuesserModel())};
    Mutator mutate(2);
    for (int round = 0; round < 600; ++round) {
        try {
            // Even rounds start from the 40-entry table and odd rounds from the empty one.
            LoanwordTable table(mutate(tables[round % 2], tables));
            // Lookups follow each successful load because damage that passes the loader would show
            // only when entries are read. The results are dropped, since a mutated table may
            // rightly hold other words or none.
            for (const auto& e : entries) (void)table.entry(e.key);
            (void)table.entry("");
        } catch (const BinaryFormatError&) {
        }
        // Only rounds divisible by 3 go on, so 200 of the 600 reach the guesser.
        if (round % 3 != 0) continue;  // the guesser's model is large: fewer, dearer rounds
        try {
            KatakanaGuesser guesser(mutate(models[0]));
            for (const char* word : {"cafe", "a", "cacafe"}) (void)guesser.guesses(word, 5);
        } catch (const BinaryFormatError&) {
        }
    }
}

TEST(ReaderFuzz, LexiconListsAndRimeDictionaryText) {
    ravo::testing::TempFolder folder;
    // The first sample mixes LF, CRLF, the U+2028 line separator and an empty line. The second has
    // a header, tab-separated columns, a percentage weight and a comment line.
    const std::vector<std::string> samples = {
        "zhong\nguo\r\nren\xe2\x80\xa8min\n\nlv\n",
        "---\nname: x\n...\n中\tzhōng\t100\n国\tguó\t90%\n中国\tzhōng guó\t80\nhello\thello\t5\n# c\n",
    };
    platform::testing::fuzz(samples, 400, 3, [&](const std::string& bytes, int) {
        // load takes a file name and folder, so the mutated bytes go to disk first; the static
        // parsers further down get the same bytes directly.
        platform::atomicWrite(folder.path / Lexicon::syllablesFile, bytes);
        const WordSet words = Lexicon::load(Lexicon::syllablesFile, folder.path);
        PinyinSyllabary syllabary(words);
        (void)Lexicon::syllables(bytes);
        (void)Lexicon::syllableCharacters(bytes);
        (void)Lexicon::pinyinWords({bytes}, 0);
        (void)Lexicon::englishWords(bytes, 10);
        // Blank lines must be dropped whichever separators the mutation leaves.
        for (auto line : Lexicon::lines(bytes)) EXPECT_FALSE(line.empty());
    });
}
