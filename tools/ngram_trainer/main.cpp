// Counts token n-grams of a corpus into the five tries the n-gram models read:
//   ravo-ngram-trainer --corpus <lines.txt> [--n 5] [--pattern lm] [--output <folder>]
//                      [--resume <path prefix>] [--tokenizer <folder>]
// Without --output the tries go to "marisa" in the trainer's application-support
// folder; without --tokenizer the n-gram module's own tokenizer is used.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kanakanji/neural/ngram_trainer.h"

int main(int argc, char** argv) {
    std::optional<std::string> corpus, output, resume, tokenizerFolder;
    std::string pattern = "lm";
    int n = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--corpus") corpus = value;
        else if (flag == "--n") n = std::atoi(value.c_str());
        else if (flag == "--pattern") pattern = value;
        else if (flag == "--output") output = value;
        else if (flag == "--resume") resume = value;
        else if (flag == "--tokenizer") tokenizerFolder = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (!corpus || argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: %s --corpus <lines.txt> [--n 5] [--pattern lm] [--output <folder>] [--resume <prefix>] "
                     "[--tokenizer <folder>]\n",
                     argv[0]);
        return 2;
    }
    try {
        std::shared_ptr<const kanakanji::PellTokenizer> tokenizer;
        if (tokenizerFolder)
            tokenizer = std::make_shared<const kanakanji::PellTokenizer>(kanakanji::PellTokenizer::fromFolder(*tokenizerFolder));
        const auto lines = kanakanji::readLinesFromFile(*corpus);
        if (!lines) return 1;
        std::optional<std::filesystem::path> folder;
        if (output) folder = *output;
        kanakanji::trainGram(*lines, n, pattern, folder, resume, tokenizer);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravo-ngram-trainer: %s\n", e.what());
        return 1;
    }
    return 0;
}
