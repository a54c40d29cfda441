// Writes the word trigram model the Japanese engine scores conversions with,
// from an ARPA model over reading/spelling pairs (libkkc-data's data.arpa).
//   word_model --model data.arpa --output resources/Dictionary/word_model.bin [--prune LOG10]
// --prune leaves out the bigrams and trigrams that backing off predicts within LOG10.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "kanakanji/dictionary/word_model.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    std::string model, output;
    float prune = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--model") == 0) model = argv[i + 1];
        else if (std::strcmp(argv[i], "--output") == 0) output = argv[i + 1];
        else if (std::strcmp(argv[i], "--prune") == 0) prune = std::strtof(argv[i + 1], nullptr);
    }
    if (model.empty() || output.empty()) {
        std::fprintf(stderr, "usage: word_model --model data.arpa --output word_model.bin [--prune LOG10]\n");
        return 2;
    }
    try {
        const auto arpa = platform::MappedFile::open(model);
        const std::string bytes = kanakanji::WordModel::build(arpa.bytes(), prune);
        // Read back as the engine reads it before it replaces the old file.
        const auto check = kanakanji::WordModel::fromBytes(bytes);
        platform::atomicWrite(output, bytes);
        std::printf("word model: %zu words, %zu bigrams, %zu trigrams, %zu bytes\n", check->wordCount(),
                    check->bigramCount(), check->trigramCount(), bytes.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "word_model: %s\n", error.what());
        return 1;
    }
    return 0;
}
