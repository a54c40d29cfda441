// Builds a character language model ("RVLM") from a packaged word list:
//   ravo-lm-builder chinese <essay.txt> <output.lm>
//   ravo-lm-builder japanese <ipadic folder> <output.lm> [sentences.txt]
#include <cstdio>
#include <exception>
#include <iterator>
#include <string_view>

#include "platform/files.h"
#include "tools/lm_builder/word_lists.h"

namespace {
// Long enough for most words of the lists, short enough to keep the files small.
constexpr int modelOrder = 4;
// A counted sentence weighs as much as a common dictionary word.
constexpr std::int64_t sentenceTimes = 4;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s chinese|japanese <source> <output.lm> [sentences.txt]\n", argv[0]);
        return 2;
    }
    const std::string_view language = argv[1];
    try {
        std::vector<ravo::lmbuilder::WeightedWord> words;
        if (language == "chinese") words = ravo::lmbuilder::readEssay(argv[2]);
        else if (language == "japanese") {
            words = ravo::lmbuilder::readIpadic(argv[2]);
            if (argc == 5) {
                auto sentences = ravo::lmbuilder::readSentences(argv[4], sentenceTimes);
                words.insert(words.end(), std::make_move_iterator(sentences.begin()),
                             std::make_move_iterator(sentences.end()));
            }
        }
        else {
            std::fprintf(stderr, "unknown language %s\n", argv[1]);
            return 2;
        }
        const auto model = ravo::lmbuilder::buildModel(words, modelOrder);
        platform::atomicWrite(argv[3], model.data);
        std::printf("%s: %zu words, %u entries\n", argv[3], words.size(), model.entries);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravo-lm-builder: %s\n", e.what());
        return 1;
    }
    return 0;
}
