// Writes the default Japanese dictionary from MeCab's IPADIC sources.
//   ipadic_dictionary --source /usr/share/mecab/dic/ipadic [--word-counts words.tsv] [--kanjidic kanjidic]
//                     [--compounds compounds.tsv] [--edict edict] [--skkdic SKK-JISYO.L]
//                     [--pair-counts pairs.tsv [--start-weight X]] [--model data.arpa]
//                     --output resources/Dictionary
// The start weight defaults to the one measured on the tuning split.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "tools/ipadic_dictionary/ipadic_dictionary.h"

namespace {
// Turns an option left at its empty default into nullopt, which is how generate is told that an
// optional input was not given. An option passed with an empty value counts as not given too.
std::optional<std::filesystem::path> optionalPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return path;
}
}  // namespace

// Exit status is 2 when no output folder is given, 1 when generation throws a standard exception,
// and 0 once the summary is printed.
int main(int argc, char** argv) {
    std::string source = "/usr/share/mecab/dic/ipadic", output, counts, kanjidic, compounds, edict, skkdic, pairs, model;
    float startWeight = ipadic::measuredStartWeight;
    // Arguments are read as name and value pairs, and the i + 1 bound keeps argv[i + 1] a real
    // argument. With "--output out --model", argc is 4: i = 1 takes the folder, and at i = 3 the
    // loop ends, so the lone name has no effect. A repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--source") == 0) source = argv[i + 1];
        else if (std::strcmp(argv[i], "--output") == 0) output = argv[i + 1];
        else if (std::strcmp(argv[i], "--word-counts") == 0) counts = argv[i + 1];
        else if (std::strcmp(argv[i], "--kanjidic") == 0) kanjidic = argv[i + 1];
        else if (std::strcmp(argv[i], "--compounds") == 0) compounds = argv[i + 1];
        else if (std::strcmp(argv[i], "--edict") == 0) edict = argv[i + 1];
        else if (std::strcmp(argv[i], "--skkdic") == 0) skkdic = argv[i + 1];
        else if (std::strcmp(argv[i], "--pair-counts") == 0) pairs = argv[i + 1];
        else if (std::strcmp(argv[i], "--model") == 0) model = argv[i + 1];
        else if (std::strcmp(argv[i], "--start-weight") == 0) startWeight = std::strtof(argv[i + 1], nullptr);
    }
    // Only the output folder is required, since the source has a default and the other inputs are
    // optional.
    if (output.empty()) {
        std::fprintf(stderr, "usage: %s [--source IPADIC-FOLDER] [--word-counts WORDS.tsv] [--kanjidic FILE] [--compounds COMPOUNDS.tsv] [--edict FILE] [--skkdic FILE] [--pair-counts PAIRS.tsv [--start-weight X]] [--model DATA.arpa] --output DICTIONARY-FOLDER\n", argv[0]);
        return 2;
    }
    // A steady clock keeps the elapsed time right even if the system time is changed during the
    // run.
    const auto start = std::chrono::steady_clock::now();
    try {
        // The optional paths share one type, so the compiler accepts them in any order; they must
        // follow generate's parameter order, with startWeight before the model.
        const auto s = ipadic::generate(source, output, optionalPath(counts), optionalPath(kanjidic), optionalPath(compounds), optionalPath(edict), optionalPath(skkdic), optionalPath(pairs), startWeight, optionalPath(model));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The arguments must match the text by position. Kana spellings come before supporting
        // forms here, the reverse of their order in Summary.
        std::printf("ipadic_dictionary: %zu words (%zu skipped), %zu characters, %zu cost rows, %zu follow-on lists, %zu counted words, %zu compounds, %zu common words, %zu rare forms, %zu rare homophones, %zu skkdic leads, %zu katakana particles, %zu katakana words, %zu model-priced words, %zu model nouns, %zu unseen spellings, %zu katakana nouns behind, %zu kana spellings added and %zu supporting kana forms raised in %.1f s\n",
                    s.words, s.skippedWords, s.characters, s.costRows, s.predictionTables, s.countedWords, s.compounds, s.commonWords, s.rareForms, s.rareHomophones, s.skkRaised, s.katakanaParticles, s.katakanaWords, s.modelWords, s.modelNouns, s.unseenSpellings, s.katakanaNouns, s.kanaSpellings, s.supportingForms, seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ipadic_dictionary: %s\n", e.what());
        return 1;
    }
    return 0;
}
