/*
 * Checks PellTokenizer on models built in memory and on files in a temporary folder. Byte-level
 * and byte-fallback vocabularies are encoded, compared by token count or exact ids, and decoded
 * back to the input. The last test feeds malformed JSON and expects PellTokenizerError.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kanakanji/neural/tests/tokenizer_fixture.h"
#include "platform/testing/temporary_folder.h"

using namespace kanakanji;
using namespace kanakanji::testing;

TEST(PellTokenizer, ByteLevelPairsMergeAndDecodeBack) {
    const auto tokenizer = PellTokenizer::fromJSON(tokenizerConfigJSON(), byteLevelTokenizerJSON({"今日", "は", " the"}));
    EXPECT_EQ(tokenizer.bosTokenId(), 0);
    EXPECT_EQ(tokenizer.eosTokenId(), 1);
    const auto kyou = tokenizer.encode("今日");
    ASSERT_EQ(kyou.size(), 1u);
    // Ids 0 to 2 are the special tokens and 3 to 258 the single bytes, so an id from 259 up proves
    // that merges were applied.
    EXPECT_GE(kyou[0], 259);
    const struct {
        std::string text;
        std::size_t tokens;
    } cases[] = {{"今日は", 2}, {"今日は晴れ", 2 + 6}, {"the the", 2 + 2}, {"", 0}, {"a\nb", 3}, {"é", 2}};
    for (const auto& c : cases) {
        const auto tokens = tokenizer.encode(c.text);
        EXPECT_EQ(tokens.size(), c.tokens) << c.text;
        EXPECT_EQ(tokenizer.decode(tokens), c.text) << c.text;
    }
    // Added tokens are matched as a whole and left out of the decoded text when special.
    const auto marked = tokenizer.encode("<s>今日</s>");
    EXPECT_EQ(marked, (std::vector<std::int32_t>{0, kyou[0], 1}));
    EXPECT_EQ(tokenizer.decode(marked), "今日");
}

TEST(PellTokenizer, ByteFallbackModelsSpellUnknownCharactersInBytes) {
    nlohmann::json vocab{{"<unk>", 0}, {"<s>", 1}, {"</s>", 2}, {"日", 3}, {"本", 4}, {"日本", 5}};
    for (int b = 0; b < 256; ++b) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", b);
        // Byte b has id 6 + b, which the expected ids below rely on: 猫 is E7 8C AB in UTF-8 and
        // has no piece of its own.
        vocab[name] = 6 + b;
    }
    const auto data = nlohmann::json{{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", {"日 本"}}, {"byte_fallback", true}, {"unk_token", "<unk>"}}}};
    // The start token is given as an object and the end token as a plain string; both forms have
    // to be accepted.
    const auto tokenizer = PellTokenizer::fromJSON(R"({"bos_token": {"content": "<s>"}, "eos_token": "</s>"})", data.dump());
    EXPECT_EQ(tokenizer.bosTokenId(), 1);
    EXPECT_EQ(tokenizer.encode("日本"), std::vector<std::int32_t>{5});
    const auto cat = tokenizer.encode("日猫");
    EXPECT_EQ(cat, (std::vector<std::int32_t>{3, 6 + 0xE7, 6 + 0x8C, 6 + 0xAB}));
    EXPECT_EQ(tokenizer.decode(cat), "日猫");
}

TEST(PellTokenizer, FilesAreReadFromAFolderAndBadOnesRejected) {
    platform::testing::TemporaryFolder folder;
    EXPECT_THROW(PellTokenizer::fromFolder(folder.path()), PellTokenizerError);
    // Each temporary stream closes at the end of its statement, so the contents are on disk before
    // fromFolder reads them.
    std::ofstream(folder.path() / "tokenizer_config.json") << tokenizerConfigJSON();
    std::ofstream(folder.path() / "tokenizer.json") << byteLevelTokenizerJSON({"今日"});
    EXPECT_EQ(PellTokenizer::fromFolder(folder.path()).encode("今日").size(), 1u);
    // Each entry fails for its own reason: no JSON, another model type, no vocabulary, a negative
    // id, a merge that is a number, an unsupported pre-tokenizer.
    const char* bad[] = {"not json", R"({"model": {"type": "Unigram", "vocab": []}})", R"({"model": {"type": "BPE"}})",
                         R"({"model": {"type": "BPE", "vocab": {"a": -4}}})",
                         R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": [3]}})",
                         R"({"model": {"type": "BPE", "vocab": {"a": 0}}, "pre_tokenizer": {"type": "Whitespace"}})"};
    for (const char* data : bad) EXPECT_THROW(PellTokenizer::fromJSON("{}", data), PellTokenizerError) << data;
    EXPECT_THROW(PellTokenizer::fromJSON("[", byteLevelTokenizerJSON({})), PellTokenizerError);
}
