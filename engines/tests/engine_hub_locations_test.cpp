/*
 * Checks how the hub's folders become file paths, how installed data is found in them, and how a
 * schema and a syllable list become pinyin decoders. Paths are worked out without touching the
 * disk, while the probes and the decoders read it at each call, so a test creates or removes files
 * and simply asks again. The decoder tests extend the same fixture and write their own syllable
 * list.
 */
#include "engines/engine_hub_locations.h"

#include <gtest/gtest.h>

#include "engines/pinyin_decoders.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

namespace fs = std::filesystem;
using platform::testing::TemporaryFolder;

class HubLocationsTest : public ::testing::Test {
protected:
    HubLocationsTest() {
        // The one folder outside the temporary root: the decoders read the schema's spelling rules
        // from it, so it has to hold real Rime data.
        locations.rimeShared = RAVO_RIME_ENGINE_SHARED;
        locations.rimeUser = root / "Rime";
        locations.duskell = root / "Duskell";
        locations.models = root / "Models";
        locations.lexicon = root / "Lexicon";
    }
    // The content does not matter, as the probes look only for presence. The write also makes
    // missing parent folders, which the tests rely on.
    void touch(const fs::path& path) { platform::atomicWrite(path, "x"); }

    TemporaryFolder root;
    EngineHubLocations locations;
};

// The fixture leaves the language-model folder unset, and then no mode has a file. Once it is set,
// only Japanese has a file of its own; English shares the Chinese one.
TEST_F(HubLocationsTest, LanguageModelFilesFollowTheMode) {
    EXPECT_FALSE(locations.languageModel(InputMode::japanese));
    EXPECT_FALSE(locations.languageModel(InputMode::chinese));
    locations.languageModels = root / "LM";
    EXPECT_EQ(locations.languageModel(InputMode::japanese), root / "LM" / "ja.lm");
    EXPECT_EQ(locations.languageModel(InputMode::chinese), root / "LM" / "zh.lm");
    EXPECT_EQ(locations.languageModel(InputMode::english), root / "LM" / "zh.lm");
}

TEST_F(HubLocationsTest, DerivedFilesNeedNoFiles) {
    EXPECT_EQ(locations.pellornModel(), root / "Models" / "pellorn.gguf");
    EXPECT_EQ(locations.loanwordDictionary(), root / "Models" / "loanwords-extended.bin");
    EXPECT_EQ(locations.rimeIceManifest(), root / "Rime" / "ravo_ice.dict.yaml");
    EXPECT_EQ(locations.rimeIceTables().parent_path(), root / "Rime" / "rime-ice");
    EXPECT_EQ(locations.grammarModel("any name"), root / "Rime" / "any name.gram");
}

// Two names match and four do not: a capital extension, a capital first letter, another prefix,
// and a partial download whose last extension differs. Matching is therefore case-sensitive at
// both ends of the name. The first listed model is the one used.
TEST_F(HubLocationsTest, GrammarModelsAreListedBySmallestFileName) {
    EXPECT_TRUE(locations.grammarModels().empty()) << "a missing folder lists nothing";
    EXPECT_FALSE(locations.hasGrammarModel());
    touch(locations.rimeUser / "wanxiang-lts-zh-hans.gram");
    touch(locations.rimeUser / "wanxiang-lts-zh-hans-v2.gram");
    for (const char* ignored : {"wanxiang-lts-zh-hans.GRAM", "Wanxiang-lts-zh-hans-a.gram", "other.gram",
                                "wanxiang-lts-zh-hans.gram.partial"})
        touch(locations.rimeUser / ignored);
    const auto models = locations.grammarModels();
    ASSERT_EQ(models.size(), 2u);
    // A hyphen sorts before a full stop.
    EXPECT_EQ(models[0].filename(), "wanxiang-lts-zh-hans-v2.gram");
    EXPECT_EQ(locations.grammarModel(), models[0]);
    EXPECT_TRUE(locations.hasGrammarModel());
}

// For rime-ice the manifest decides, not the tables folder. The removal at the end shows that an
// earlier yes is not kept.
TEST_F(HubLocationsTest, ProbesLookAtTheFileSystemEachTime) {
    EXPECT_FALSE(locations.hasRimeIce());
    fs::create_directories(locations.rimeIceTables());
    EXPECT_FALSE(locations.hasRimeIce()) << "the tables folder alone is not an installation";
    touch(locations.rimeIceManifest());
    EXPECT_TRUE(locations.hasRimeIce());

    EXPECT_FALSE(locations.hasPellornModel());
    fs::create_directories(locations.pellornModel());
    EXPECT_TRUE(locations.hasPellornModel()) << "a folder of that name counts";

    EXPECT_FALSE(locations.hasLoanwordDictionary());
    touch(locations.loanwordDictionary());
    EXPECT_TRUE(locations.hasLoanwordDictionary());
    fs::remove(locations.loanwordDictionary());
    EXPECT_FALSE(locations.hasLoanwordDictionary());
}

class HubDecodersTest : public HubLocationsTest {
protected:
    void writeSyllables(const std::string& text) {
        platform::atomicWrite(locations.lexicon / "pinyin-syllables.txt", text);
    }
    static RimeSchema schema(ChineseKeyboard keyboard, PinyinScheme scheme) {
        RimeSchema s;
        s.keyboard = keyboard;
        s.scheme = scheme;
        return s;
    }
};

// Covers both ways to have no syllables: first the list is missing, then it exists but is empty.
TEST_F(HubDecodersTest, NoSyllablesNoDecoders) {
    EXPECT_FALSE(makeDecoders({}, locations));
    writeSyllables("");
    EXPECT_FALSE(makeDecoders({}, locations));
}

TEST_F(HubDecodersTest, FullPinyinDecoderOnlyBesideAnotherScheme) {
    writeSyllables("ni\nhao\nzhong\nguo\n");
    struct Case {
        ChineseKeyboard keyboard;
        PinyinScheme scheme;
        bool fullPinyin;
    };
    // The keyboard makes no difference to the outcome. Only a scheme other than full pinyin gets
    // the second decoder, for zhuyin as well.
    for (const Case& c : {Case{ChineseKeyboard::pinyin, PinyinScheme::fullPinyin, false},
                          Case{ChineseKeyboard::pinyin, PinyinScheme::xiaohe, true},
                          Case{ChineseKeyboard::zhuyin, PinyinScheme::xiaohe, true},
                          Case{ChineseKeyboard::zhuyin, PinyinScheme::fullPinyin, false}}) {
        const auto decoders = makeDecoders(schema(c.keyboard, c.scheme), locations);
        ASSERT_TRUE(decoders) << rawValue(c.scheme);
        EXPECT_EQ(decoders->schema, schema(c.keyboard, c.scheme));
        ASSERT_TRUE(decoders->scheme);
        EXPECT_EQ(decoders->fullPinyin != nullptr, c.fullPinyin) << rawValue(c.scheme);
    }
    const auto xiaohe = makeDecoders(schema(ChineseKeyboard::pinyin, PinyinScheme::xiaohe), locations);
    // In xiaohe each syllable takes two keys: zh is v and ong is s, then g and uo is o, giving
    // vsgo. The decoder beside it spells the same syllables out in full.
    EXPECT_EQ(xiaohe->scheme->keys({"zhong", "guo"}), "vsgo");
    EXPECT_EQ(xiaohe->fullPinyin->keys({"zhong", "guo"}), "zhongguo");
}

// The syllable list is valid here, so the missing spelling rules are the only reason for getting
// none.
TEST_F(HubDecodersTest, UnreadableSpellingRulesGiveNone) {
    writeSyllables("ni\nhao\n");
    locations.rimeShared = root / "no such folder";
    EXPECT_FALSE(makeDecoders(schema(ChineseKeyboard::pinyin, PinyinScheme::xiaohe), locations));
}

}  // namespace
}  // namespace ravo
