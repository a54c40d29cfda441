// The neural package's files as damage leaves them: a GGUF model llama.cpp
// would stop the program on, marisa tries with a changed byte, and tokenizer
// files nested past any real one. None of them may end the process; a model or
// trie that fails is set aside.

#include <gtest/gtest.h>
#include <gguf.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/ngram_trainer.h"
#include "kanakanji/neural/pell_model_check.h"
#include "kanakanji/neural/tests/neural_fixture.h"
#include "kanakanji/neural/tests/tokenizer_fixture.h"
#include "kanakanji/neural/trie_file.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"

using namespace kanakanji;
using namespace kanakanji::testing;
namespace fs = std::filesystem;

namespace {

// Finds what was set aside for a file: entries in its folder named after it with ".damaged-" and a
// further ending. Tests count them because the ending is not known here. The order is that of the
// directory and not fixed, and the parent folder must exist or the iterator throws.
std::vector<fs::path> setAsideBeside(const fs::path& file) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-"))
            out.push_back(entry.path());
    return out;
}

// Opens a model that is expected to fail and returns the code it failed with. If it opens after
// all, the failure is recorded without throwing, and the code returned differs from the
// couldNotLoadModel the callers expect. Exceptions other than PellError pass through and fail the
// test.
PellErrorCode openError(const std::string& path) {
    try {
        openCheckedModel(path);
    } catch (const PellError& error) {
        return error.code();
    }
    ADD_FAILURE() << "opened " << path;
    return PellErrorCode::couldNotLoadContext;
}

// The sample goes to a name of its own, so it does not disturb the pellorn.gguf that a test
// damages in the same folder.
std::string tinyModelBytes(const TemporaryFolder& folder, TinyModelSpec spec = {}) {
    const auto path = folder.path() / "sample.gguf";
    TinyModelWriter(std::move(spec)).write(path);
    return platform::readFile(path);
}

}  // namespace

// Each of these stops llama.cpp at an assertion when it opens the model: the
// checks find them first, or the trial in the helper ravo-file-check does.
TEST(PellModelCheck, ModelsLlamaWouldAbortOnAreSetAsideNotOpened) {
    runOneThread();
    // Each edit changes the metadata of an otherwise sound tiny model before it is written, so one
    // fault is tried at a time. headerFault says who finds it: true for checkModelFile on its own,
    // false where the fault shows when llama.cpp tries the file.
    struct Case {
        const char* name;
        std::function<void(gguf_context*, const std::vector<std::string>&)> edit;
        bool headerFault;  // found without llama.cpp
    };
    const Case cases[] = {
        {"a token text given twice",
         [](gguf_context* g, const std::vector<std::string>& vocabulary) {
             // The array borrows the strings of vocabulary, which outlives the call. The last
             // entry is replaced by its neighbour, so the token count stays right and the repeated
             // text is the one fault.
             std::vector<const char*> tokens;
             for (const auto& piece : vocabulary) tokens.push_back(piece.c_str());
             tokens[tokens.size() - 1] = tokens[tokens.size() - 2];
             gguf_set_arr_str(g, "tokenizer.ggml.tokens", tokens.data(), tokens.size());
         },
         true},
        {"no blocks", [](gguf_context* g, const std::vector<std::string>&) { gguf_set_val_u32(g, "llama.block_count", 0); },
         true},
        {"an end token past the vocabulary",
         [](gguf_context* g, const std::vector<std::string>&) { gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", 1 << 20); },
         true},
        // Passes the header check; llama.cpp asserts there are as many experts as it uses.
        {"experts in use but none there",
         [](gguf_context* g, const std::vector<std::string>&) { gguf_set_val_u32(g, "llama.expert_used_count", 2); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the count of files set aside at that case's own.
        TemporaryFolder folder;
        TinyModelSpec spec;
        spec.edit = c.edit;
        const auto path = folder.path() / "pellorn.gguf";
        TinyModelWriter(spec).write(path);
        // The check must come before the opening, because opening moves the damaged file away and
        // would leave nothing here to check.
        EXPECT_EQ(checkModelFile(path.string()).has_value(), c.headerFault);
        EXPECT_EQ(openError(path.string()), PellErrorCode::couldNotLoadModel);
        EXPECT_FALSE(fs::exists(path)) << "set aside";
        EXPECT_EQ(setAsideBeside(path).size(), 1u);
        // Never tried again: the next start finds no model.
        EXPECT_EQ(openError(path.string()), PellErrorCode::couldNotLoadModel);
        // Still one: the second attempt fails because the file is missing, and a missing file is
        // not set aside again.
        EXPECT_EQ(setAsideBeside(path).size(), 1u);
    }
}

TEST(PellModelCheck, AWholeModelOpensAndAMissingOneIsNotSetAside) {
    runOneThread();
    TemporaryFolder folder;
    const auto path = folder.path() / "pellorn.gguf";
    TinyModelWriter({}).write(path);
    EXPECT_EQ(checkModelFile(path.string()), std::nullopt);
    // The second round shows that a successful opening leaves the file in place and usable.
    for (int round = 0; round < 2; ++round) {
        const auto context = openCheckedModel(path.string());
        ASSERT_TRUE(context);
        EXPECT_FALSE(context->tokenizeText("あ", true, false).empty());
    }
    EXPECT_TRUE(setAsideBeside(path).empty());
    try {
        // The message is compared in full, path included, so rewording it breaks this test.
        openCheckedModel((folder.path() / "absent.gguf").string());
        ADD_FAILURE();
    } catch (const PellError& error) {
        EXPECT_EQ(std::string(error.what()), "could not load model weight at " + (folder.path() / "absent.gguf").string());
    }
    // A folder at the model's path is refused with the same code as a damaged file, but it is not
    // moved away.
    fs::create_directory(folder.path() / "folder.gguf");
    EXPECT_EQ(openError((folder.path() / "folder.gguf").string()), PellErrorCode::couldNotLoadModel);
    EXPECT_TRUE(fs::is_directory(folder.path() / "folder.gguf"));
}

TEST(PellModelCheck, AHeaderLargerThanTheFirstPieceReadIsReadOnToItsEnd) {
    TemporaryFolder folder;
    TinyModelSpec spec;
    // About 3000 × 404 bytes, or 1.2 million for the token texts alone. The number in front keeps
    // the texts distinct, since a token text given twice is itself a fault.
    for (int i = 0; i < 3000; ++i) spec.pieces.push_back(std::to_string(i) + std::string(400, 'x'));
    const auto path = folder.path() / "large.gguf";
    TinyModelWriter(spec).write(path);
    EXPECT_EQ(checkModelFile(path.string()), std::nullopt);
    // Cut inside the header, the same file is damage.
    const std::string bytes = platform::readFile(path);
    platform::atomicWrite(path, bytes.substr(0, 1'500'000));
    EXPECT_TRUE(checkModelFile(path.string()));
}

TEST(ReaderFuzz, GGUFHeadersAreCheckedWithoutLlama) {
    TemporaryFolder folder;
    const std::string whole = tinyModelBytes(folder);
    // The header and the first tensor bytes: where the mutations matter.
    const std::vector<std::string> samples = {whole.substr(0, 16 << 10)};
    // Each damaged header is checked against two file sizes: the whole model's, as if the tensors
    // followed, and its own, as if the file ended there. The answers are dropped, because either
    // is acceptable; what counts is that the check returns for any bytes.
    platform::testing::fuzz(samples, 2000, 20261223, [&](const std::string& bytes, int) {
        (void)ggufHeaderFault(bytes, whole.size());
        (void)ggufHeaderFault(bytes, bytes.size());
    });
}

TEST(ReaderFuzz, DamagedModelsOpenOrAreSetAside) {
    runOneThread();
    TemporaryFolder folder;
    const std::string whole = tinyModelBytes(folder);
    const std::string header = whole.substr(0, 16 << 10);
    const auto path = folder.path() / "pellorn.gguf";
    platform::testing::fuzz({header}, 24, 20261224, [&](const std::string& damaged, int round) {
        // The file is written again in each round, as the round before may have set it aside.
        // Damage is confined to the first 16 KiB, and the rest of the model is appended unchanged.
        platform::atomicWrite(path, damaged + whole.substr(std::min(whole.size(), header.size())));
        // Two outcomes are accepted. Either the model opens, tokenizes and computes logits, and
        // its file is still there, or a PellError is thrown, and then the file is gone or its
        // header passes the check. Any other exception fails the test.
        try {
            const auto context = openCheckedModel(path.string());
            const auto tokens = context->tokenizeText("日本", true, false);
            (void)context->computeLogits(tokens, static_cast<int>(tokens.size()) - 1);
            EXPECT_TRUE(fs::exists(path)) << round;
        } catch (const PellError&) {
            // Set aside, or a whole header that llama.cpp refused without harm.
            EXPECT_TRUE(!fs::exists(path) || !checkModelFile(path.string())) << round;
        }
    });
}

namespace {

struct TrieFiles : ::testing::Test {
    TemporaryFolder folder;
    // The same tokenizer trains the tries and reads them, so the ids in the files mean the same
    // pieces on both sides.
    std::shared_ptr<const PellTokenizer> words = std::make_shared<const PellTokenizer>(
        PellTokenizer::fromJSON(tokenizerConfigJSON(), byteLevelTokenizerJSON({"今日", "は", "晴れ", "雨"})));
    // Not a file but the common start of the trie names; suffixes such as "_c_abc.marisa" are
    // added to it.
    std::string pattern() const { return (folder.path() / "lm").string(); }
    void train() {
        std::ostringstream out;
        trainGram({"今日は晴れ", "今日は雨", "晴れ"}, 3, "lm", folder.path(), std::nullopt, words, out);
    }
};

}  // namespace

TEST_F(TrieFiles, ADamagedTrieIsSetAsideAndTheResumeStopsBeforeWriting) {
    train();
    const auto c_abc = folder.path() / "lm_c_abc.marisa";
    const std::string good = platform::readFile(c_abc);
    // Shows that the trie is readable while whole, so the failures below come from the cut.
    EXPECT_FALSE(trie_file::keys(c_abc).empty());
    // Cut short: no trie libmarisa could map.
    platform::atomicWrite(c_abc, good.substr(0, good.size() / 2));
    std::ostringstream out;
    // Resuming from the damaged set must fail before the first output file is written; otherwise a
    // partial "again" set would be left behind.
    EXPECT_THROW(trainGram({"雨"}, 3, "again", folder.path(), pattern(), words, out), NGramTrainingError);
    EXPECT_FALSE(fs::exists(folder.path() / "again_c_abc.marisa"));
    EXPECT_TRUE(fs::exists(c_abc)) << "the trainer's own input is not moved";
    // Opening the model, unlike resuming the training, does move the damaged trie away.
    try {
        EfficientNGram model(pattern(), 3, 0.75, words);
        ADD_FAILURE();
    } catch (const EfficientNGramError&) {
    }
    EXPECT_FALSE(fs::exists(c_abc));
    EXPECT_EQ(setAsideBeside(c_abc).size(), 1u);
    // A missing file is no damage.
    EXPECT_THROW(EfficientNGram(pattern(), 3, 0.75, words), EfficientNGramError);
    EXPECT_EQ(setAsideBeside(c_abc).size(), 1u);
    // damaged() tells the two failures apart: the trie was moved away above, so this error reports
    // a missing file.
    try {
        trie_file::keys(c_abc);
        ADD_FAILURE();
    } catch (const TrieFileError& error) {
        EXPECT_FALSE(error.damaged());
    }
}

// One changed byte in a trie made libmarisa read out of bounds; it now reads
// only in the helper, and the model answers from a trie built anew.
TEST_F(TrieFiles, ReaderFuzzNGramTriesLoadOrAreRefused) {
    train();
    const std::string suffixes[] = {"_c_abc.marisa", "_u_abx.marisa", "_u_xbc.marisa", "_r_xbx.marisa"};
    std::vector<std::string> samples;
    // samples[i] holds the good bytes of the file with suffixes[i]; the loop below depends on this
    // pairing to restore the files.
    for (const auto& suffix : suffixes) samples.push_back(platform::readFile(pattern() + suffix));
    const auto context = words->encode("今日は");
    platform::testing::fuzz(samples, 48, 20261225, [&](const std::string& damaged, int round) {
        const std::string target = pattern() + suffixes[round % 4];
        // All four tries are restored first, since the last round left a damaged file or a gap.
        // With the other three good, a refusal can be put down to the target.
        for (std::size_t i = 0; i < 4; ++i) platform::atomicWrite(pattern() + suffixes[i], samples[i]);
        platform::atomicWrite(target, damaged);
        try {
            EfficientNGram model(pattern(), 3, 0.75, words);
            const auto p = model.bulkPredict(context);
            // A damaged trie that still loads may change the probabilities, so only their number
            // is checked: one for each of the 6000 ids.
            EXPECT_EQ(p.size(), 6000u) << round;
        } catch (const EfficientNGramError&) {
            EXPECT_FALSE(fs::exists(target)) << round;
        }
        // What resuming reads: the keys, through the same child.
        platform::atomicWrite(target, damaged);
        try {
            (void)loadCountTrie(target);
        } catch (const NGramTrainingError&) {
        }
    });
}

TEST(PellTokenizerFiles, DeepOrWronglyTypedFilesAreRefused) {
    const std::string config = tokenizerConfigJSON();
    // The model part is sound and the nesting, 400,000 deep, sits under a key of no meaning, so
    // the refusal is due to the depth alone.
    const std::string deep = R"({"model":{"type":"BPE","vocab":{"<s>":0,"</s>":1}},"x":)" + std::string(400'000, '[') +
                             std::string(400'000, ']') + "}";
    EXPECT_THROW(PellTokenizer::fromJSON(config, deep), PellTokenizerError);
    EXPECT_THROW(PellTokenizer::fromJSON(std::string(400'000, '[') + std::string(400'000, ']'), controlTokensJSON(0, 1)),
                 PellTokenizerError);
    // Each text has one value of the wrong type: a number as the model type, a number among the
    // merges, a string for the list of pre-tokenizers and a string for a boolean. The JSON
    // library's own exceptions must not get through; callers see PellTokenizerError.
    for (const char* wrong : {R"({"model":{"type":5,"vocab":{"<s>":0}}})",
                              R"({"model":{"vocab":{"<s>":0},"merges":[1]}})",
                              R"({"model":{"vocab":{"<s>":0}},"pre_tokenizer":{"type":"Sequence","pretokenizers":"x"}})",
                              R"({"model":{"vocab":{"<s>":0},"byte_fallback":"yes"}})"})
        EXPECT_THROW(PellTokenizer::fromJSON(config, wrong), PellTokenizerError) << wrong;
    // An added token whose id does not fit 32 bits is left out, not wrapped onto another id.
    const auto tokenizer = PellTokenizer::fromJSON(
        config, R"({"model":{"vocab":{"<s>":0,"</s>":1}},"added_tokens":[{"id":4294967297,"content":"!"},7,{"id":2}]})");
    // 4294967297 is 2^32 + 1 and would wrap to 1, the id of </s>. The entry 7 is no object and the
    // last has no content, so none of the three is added and the two vocabulary pieces remain.
    EXPECT_EQ(tokenizer.vocabularySize(), 2u);
}

TEST(ReaderFuzz, TokenizerFilesLoadOrAreRefused) {
    const std::vector<std::string> samples = {byteLevelTokenizerJSON({"今日", "は"}), controlTokensJSON(0, 1),
                                              tokenizerConfigJSON()};
    const std::string config = tokenizerConfigJSON();
    platform::testing::fuzz(samples, 300, 20261226, [&](const std::string& damaged, int round) {
        // The damaged text is tried in both places, as the data beside a good configuration and as
        // the configuration beside good data. What loads must also survive encoding and decoding,
        // with a special token's text in the input.
        for (const auto& [c, d] : {std::pair{config, damaged}, std::pair{damaged, samples[0]}}) {
            try {
                const auto tokenizer = PellTokenizer::fromJSON(c, d);
                (void)tokenizer.decode(tokenizer.encode("今日は晴れ<s>"));
            } catch (const PellTokenizerError&) {
            }
        }
        (void)round;
    });
}
