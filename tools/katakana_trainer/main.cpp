// Trains the katakana guesser on EDICT's loanwords, or evaluates one on the
// spellings held out of its training:
//   katakana-trainer --edict edict --output katakana-guesser.bin [--unfiltered] [--report]
//   katakana-trainer --edict edict --evaluate katakana-guesser.bin [--sample N]
//                    [--minimum-first PERCENT] [--minimum-five PERCENT]
// --unfiltered trains on every pair, translations too; --report evaluates the
// model it wrote on the held-out transliterations and on every held-out pair.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/files.h"
#include "tools/katakana_trainer/katakana_trainer.h"
#include "tools/lexicon/lexicon_generator.h"

namespace {

using namespace katakana_trainer;

struct Split {
    std::vector<Pair> training, heldOut;
};

// Every rendering of a spelling lands in the same half, because the choice hangs on the letters
// alone: were cafe in both, the evaluation would score a word the model had learned. Pairs that
// `trainable` refuses go to neither half and are missing from the counts printed later.
Split readPairs(const std::string& edict) {
    Split split;
    const auto text = lexicon_generator::decode(platform::readFile(edict), "EUC-JP");
    for (const auto& pair : lexicon_generator::loanwordPairs(text)) {
        auto usable = trainable(pair.spelling, pair.katakana);
        // std::move is only a cast here; the pair is emptied inside push_back, after `heldOut` has
        // read its spelling.
        if (usable) (heldOut(usable->spelling) ? split.heldOut : split.training).push_back(std::move(*usable));
    }
    return split;
}

// The rates arrive as fractions and are scaled here. The character error can pass 100 %: a guess
// of four characters against a rendering of one that it does not contain is an edit distance of 4
// over a length of 1, printed as 400.0 %.
void print(const char* name, const Evaluation& e) {
    std::printf("%s: %zu spellings, top-1 %.1f %%, top-5 %.1f %%, character error %.1f %%\n", name, e.spellings,
                100 * e.firstRate(), 100 * e.fiveRate(), 100 * e.characterError);
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s --edict FILE --output FILE [--unfiltered] [--report]\n"
                 "       %s --edict FILE --evaluate FILE [--sample N] [--minimum-first PERCENT] "
                 "[--minimum-five PERCENT]\n",
                 program, program);
    // 2 marks a wrong command line, apart from the 1 of a failed run or a missed floor.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string edict, output, evaluated;
    std::size_t sample = 0;
    double minimumFirst = 0, minimumFive = 0;
    bool report = false;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--report") {
            report = true;
        } else if (option == "--unfiltered") {
            options.transliterationsOnly = false;
        } else if (i + 1 < argc) {
            // Reached only when another argument follows, so a trailing --edict ends in the usage
            // text. Of an option given twice the last value stands.
            const char* value = argv[++i];
            if (option == "--edict") edict = value;
            else if (option == "--output") output = value;
            else if (option == "--evaluate") evaluated = value;
            else if (option == "--sample") sample = std::strtoull(value, nullptr, 10);
            else if (option == "--minimum-first") minimumFirst = std::strtod(value, nullptr);
            else if (option == "--minimum-five") minimumFive = std::strtod(value, nullptr);
            else return usage(argv[0]);
        } else {
            return usage(argv[0]);
        }
    }
    // Exactly one of --output and --evaluate must be given: the two emptiness tests are equal when
    // both or neither is.
    if (edict.empty() || output.empty() == evaluated.empty()) return usage(argv[0]);
    try {
        const auto start = std::chrono::steady_clock::now();
        const Split split = readPairs(edict);
        if (!evaluated.empty()) {
            const auto guesser = ravo::KatakanaGuesser::contentsOf(evaluated);
            const Evaluation e = evaluate(guesser, transliterations(split.heldOut), sample);
            print("held out", e);
            // Floors are percentages and rates fractions, so 45 right of 100 is compared as 45 and
            // fails a floor of 50. The default floors of 0 cannot fail. The figures are printed
            // before this test, so a failing run shows them too.
            if (100 * e.firstRate() < minimumFirst || 100 * e.fiveRate() < minimumFive) {
                std::fprintf(stderr, "katakana-trainer: below the floors of top-1 %.1f %% and top-5 %.1f %%\n",
                             minimumFirst, minimumFive);
                return 1;
            }
            return 0;
        }
        const Training training = train(split.training, options);
        const std::string bytes = ravo::KatakanaGuesser::encode(training.model);
        platform::atomicWrite(output, bytes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("katakana-trainer: %zu pairs (%zu more held out), %zu learned from, %zu graphones, %zu bigrams, "
                    "%zu trigrams, %zu bytes in %.1f s\n",
                    split.training.size(), split.heldOut.size(), training.pairs, training.model.graphones.size(),
                    training.model.bigrams.size(), training.model.trigrams.size(), bytes.size(), seconds);
        if (report) {
            // Reads back the encoded bytes rather than using training.model, so the report
            // measures what the written file can do.
            const ravo::KatakanaGuesser guesser(bytes);
            print("held out, transliterations", evaluate(guesser, transliterations(split.heldOut)));
            print("held out, every pair", evaluate(guesser, split.heldOut));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "katakana-trainer: %s\n", e.what());
        return 1;
    }
    return 0;
}
