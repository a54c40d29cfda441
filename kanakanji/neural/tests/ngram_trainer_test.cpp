/*
 * Checks n-gram training from token windows to files: counting, saving five tries, resuming from
 * them and reading them as a model. Two tests drive the trainer object directly, while the others
 * call the functions that take lines or a corpus file and do the counting and saving in one go.
 * Files are named by a base name plus a suffix in a temporary folder, and messages go to a stream
 * that the tests search.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/ngram_trainer.h"
#include "kanakanji/neural/tests/tokenizer_fixture.h"
#include "platform/testing/temporary_folder.h"

using namespace kanakanji;
using namespace kanakanji::testing;
using platform::testing::TemporaryFolder;

namespace {

struct TrainerTest : ::testing::Test {
    TemporaryFolder folder;
    // The three words are single pieces of the vocabulary, so each encodes to one token and window
    // counts can be worked out by hand.
    std::shared_ptr<const PellTokenizer> words = std::make_shared<const PellTokenizer>(
        PellTokenizer::fromJSON(tokenizerConfigJSON(), byteLevelTokenizerJSON({"今日", "は", "晴れ"})));
    std::int32_t id(const std::string& word) const { return words->encode(word).at(0); }
};

// Each base name gives these five files; a resumed training reads the same set.
const char* const suffixes[] = {"_c_abc.marisa", "_c_bc.marisa", "_u_abx.marisa", "_u_xbc.marisa", "_r_xbx.marisa"};

}  // namespace

TEST_F(TrainerTest, WindowsArePaddedAndCountedOncePerFirstSight) {
    NGramTrainer trainer(3, words);
    const auto bos = *words->bosTokenId(), eos = *words->eosTokenId();
    const std::vector<std::int32_t> line{id("今日"), id("は")};
    // A window of n tokens is padded with n-1 start tokens and one end token, so the order 3 pass
    // sees two starts, 今日, は and one end.
    trainer.countNGrams(2, line);
    trainer.countNGrams(3, line);
    // Two tokens give three windows of each order.
    const std::vector<std::vector<std::int32_t>> windows{{bos, id("今日")}, {id("今日"), id("は")}, {id("は"), eos},
                                                         {bos, bos, id("今日")}, {bos, id("今日"), id("は")},
                                                         {id("今日"), id("は"), eos}};
    // The sizes must match as well, or an extra window would go unnoticed by the loop below.
    EXPECT_EQ(trainer.c_abc().size(), windows.size());
    for (const auto& w : windows) EXPECT_EQ(trainer.c_abc().at(w), 1u);

    // The same window again: c_abc and c_bc grow, the distinct-neighbour counts do not.
    trainer.countWindow({id("今日"), id("は")});
    EXPECT_EQ(trainer.c_abc().at({id("今日"), id("は")}), 2u);
    // This key is the window without its first token, and it grows with each sighting.
    EXPECT_EQ(trainer.c_bc().at({id("は")}), 2u);
    // The key is the window without its last token, and the count is how many different tokens
    // followed it: は alone so far.
    EXPECT_EQ(trainer.u_abx().at({id("今日")}), 1u);
    EXPECT_EQ(trainer.u_xbc().at({id("は")}), 1u);
    // A two-token window has no middle, so the three different ones share the empty key. The
    // repeat did not make it four.
    EXPECT_EQ(trainer.r_xbx().at({}), 3u);
    // A new follower of 今日 counts as a second distinct one.
    trainer.countWindow({id("今日"), id("晴れ")});
    EXPECT_EQ(trainer.u_abx().at({id("今日")}), 2u);
}

TEST_F(TrainerTest, TrainingWritesFiveTriesThatResumeToTheSameCounts) {
    std::ostringstream out;
    std::vector<std::string> lines(205, "今日は晴れ");
    // One line of spaces among 205 leaves 204 that count.
    lines[3] = "   ";
    trainGram(lines, 3, "lm", folder.path(), std::nullopt, words, out);
    const auto log = out.str();
    // Progress is written every 100 lines from 0, so 205 lines report at 0, 100 and 200.
    for (const char* progress : {"0 / 205\n", "100 / 205\n", "200 / 205\n"}) EXPECT_NE(log.find(progress), std::string::npos);
    EXPECT_EQ(log.find("300 / 205"), std::string::npos);
    EXPECT_NE(log.find("All saved files (absolute paths):\n"), std::string::npos);
    for (const char* suffix : suffixes) {
        const auto path = (folder.path() / (std::string("lm") + suffix)).string();
        EXPECT_NE(log.find("Saved " + path + ": "), std::string::npos) << suffix;
        EXPECT_NE(log.find("\n" + path + "\n"), std::string::npos) << suffix;
    }
    const auto counts = loadCountTrie(folder.path() / "lm_c_abc.marisa");
    EXPECT_EQ(counts.at({id("今日"), id("は")}), 204u);  // the line of spaces made no windows

    // Resuming on no lines writes the same entries again; resuming on more adds up.
    const auto pattern = (folder.path() / "lm").string();
    trainGram({}, 3, "again", folder.path(), pattern, words, out);
    for (const char* suffix : suffixes)
        EXPECT_EQ(loadCountTrie(folder.path() / (std::string("again") + suffix)),
                  loadCountTrie(folder.path() / (std::string("lm") + suffix)))
            << suffix;
    trainGram({"今日は晴れ"}, 3, "more", folder.path(), pattern, words, out);
    // The 204 sightings loaded from the files plus one new line make 205.
    EXPECT_EQ(loadCountTrie(folder.path() / "more_c_abc.marisa").at({id("今日"), id("は")}), 205u);

    // The tries read as a model.
    EfficientNGram model(pattern, 3, 0.75, words);
    // は is the only word that follows 今日 in the corpus, so it must take nearly all of the
    // probability.
    const auto p = model.bulkPredict(std::vector<std::int32_t>{id("今日")});
    EXPECT_GT(p[static_cast<std::size_t>(id("は"))], 0.9);
}

TEST_F(TrainerTest, InvalidInputStopsBeforeAnythingIsWritten) {
    std::ostringstream out;
    // An order of 1 is refused, since its windows would have no context.
    EXPECT_THROW(trainGram({"今日"}, 1, "lm", folder.path(), std::nullopt, words, out), NGramTrainingError);
    // A resume path without tries is an error, not a fresh start.
    EXPECT_THROW(trainGram({"今日"}, 3, "lm", folder.path(), (folder.path() / "absent").string(), words, out),
                 NGramTrainingError);
    // This tokenizer has a start token but no end token, so lines cannot be padded.
    const auto noEnd = std::make_shared<const PellTokenizer>(
        PellTokenizer::fromJSON(R"({"bos_token": "<s>"})", byteLevelTokenizerJSON({})));
    EXPECT_THROW(trainGram({"今日"}, 3, "lm", folder.path(), std::nullopt, noEnd, out), NGramTrainingError);
    // An id past 16001 in the middle of the corpus: nothing at all is saved.
    std::vector<std::string> big = {"{\"model\": {\"type\": \"BPE\", \"vocab\": {\"<s>\": 0, \"</s>\": 1, \"a\": 20000}, \"merges\": []}}"};
    const auto wide = std::make_shared<const PellTokenizer>(PellTokenizer::fromJSON(tokenizerConfigJSON(), big[0]));
    EXPECT_THROW(trainGram({"", "a"}, 2, "lm", folder.path(), std::nullopt, wide, out), NGramTrainingError);
    // The failed trainings above all used the base name lm, so this check covers each of them.
    for (const char* suffix : suffixes) EXPECT_FALSE(std::filesystem::exists(folder.path() / (std::string("lm") + suffix)));

    // A folder that cannot be made is reported and nothing is written.
    std::ofstream(folder.path() / "file") << "x";
    NGramTrainer trainer(2, words);
    // The parent is a regular file, so the folder cannot be made. Saving reports this to the
    // stream instead of throwing.
    trainer.saveAll("lm", folder.path() / "file" / "sub", out);
    EXPECT_NE(out.str().find("ディレクトリ作成エラー: "), std::string::npos);
}

TEST_F(TrainerTest, CorpusFilesAreReadAsNonEmptyUTF8Lines) {
    // Covers a blank line, both newline forms, the Unicode line separator and a last line without
    // an ending.
    std::ofstream(folder.path() / "corpus.txt") << "今日は\n\n晴れ\r\nです\u2028終わり";
    std::ostringstream out;
    EXPECT_EQ(readLinesFromFile(folder.path() / "corpus.txt", out),
              (std::vector<std::string>{"今日は", "晴れ", "です", "終わり"}));
    // The last byte opens a longer UTF-8 sequence that never comes, so the whole file is refused
    // rather than read in part.
    std::ofstream(folder.path() / "latin1.txt") << "caf\xe9";
    EXPECT_FALSE(readLinesFromFile(folder.path() / "latin1.txt", out));
    EXPECT_FALSE(readLinesFromFile(folder.path() / "absent.txt", out));
    EXPECT_NE(out.str().find("[Error] UTF-8 で読み込めませんでした: " + (folder.path() / "latin1.txt").string()), std::string::npos);
    EXPECT_NE(out.str().find("[Error] ファイルを開けませんでした: " + (folder.path() / "absent.txt").string()), std::string::npos);
    // A file that cannot be read trains nothing.
    trainGramFromFile(folder.path() / "absent.txt", 2, "lm", folder.path(), std::nullopt, words, out);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "lm_c_abc.marisa"));
    trainGramFromFile(folder.path() / "corpus.txt", 2, "lm", folder.path(), std::nullopt, words, out);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "lm_c_abc.marisa"));
}
