// kanakanji_convert [--dictionary DIR] [--romaji] [--count N] [--words] [--clauses] READING...
//     Converts each reading and prints its ranked candidates with their values
//     (--words: and each candidate's words with their class ids and values;
//     --clauses: then the first-clause candidates).
// kanakanji_convert [--dictionary DIR] [--romaji] --evaluate TESTSET.tsv [--sample N] [--min-top1 X] [--min-top10 X]
// Both take --search WEIGHT UNIGRAM UNKNOWN: the dictionary's word model joins
// the search with these weights (see Kana2Kanji::WordLinks); --context X sets
// the share of the word before the last in a word's lift, --per-word X the
// price of each word, --cut PRICE MARGIN what cutting a word the model knows
// pays (the shipped values when not given).
//     Reads lines of a reading and its accepted answers (tab-separated; see
//     conversion_evaluation.h for weighted sets) and prints top-1 accuracy,
//     top-10 recall and the character error rate of the conversions, the
//     predictions left out as the Japanese engine leaves them out; with a
//     minimum given, exits 1 when the set scores below it. --sample N keeps
//     every N-th case (a quick run over a large set).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/dictionary/default_dictionary.h"
#include "platform/files.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"
#include "tools/kanakanji_convert/request_options.h"

using namespace kanakanji;

namespace {

ComposingText composing(const std::string& reading, bool romaji) {
    ComposingText text;
    text.insertAtCursorPosition(reading, romaji ? InputStyle::roman2kana() : InputStyle::direct());
    return text;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kanakanji_convert [--dictionary DIR] [--romaji] [--count N] [--words] [--clauses] READING...\n"
                 "       kanakanji_convert [--dictionary DIR] [--romaji] --evaluate FILE [--sample N] [--min-top1 X] [--min-top10 X]\n"
                 "       either with --search WEIGHT UNIGRAM UNKNOWN [--context X] [--per-word X] [--cut PRICE MARGIN]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> dictionary, testSet;
    bool romaji = false, words = false, clauses = false;
    std::size_t count = 10, sample = 1;
    double minTop1 = 0, minTop10 = 0;
    std::vector<std::string> readings;
    std::optional<std::array<float, 3>> search;
    float context = 1, perWord = Kana2Kanji::WordLinks{}.perWord;
    float cut = Kana2Kanji::WordLinks{}.cut, cutMargin = Kana2Kanji::WordLinks{}.cutMargin;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--dictionary") {
            if (!(dictionary = value())) return usage();
        } else if (arg == "--evaluate") {
            if (!(testSet = value())) return usage();
        } else if (arg == "--search") {
            if (i + 3 >= argc) return usage();
            search = {std::strtof(argv[i + 1], nullptr), std::strtof(argv[i + 2], nullptr),
                      std::strtof(argv[i + 3], nullptr)};
            i += 3;
        } else if (arg == "--context" || arg == "--per-word") {
            const auto v = value();
            if (!v) return usage();
            (arg == "--context" ? context : perWord) = std::strtof(v->c_str(), nullptr);
        } else if (arg == "--cut") {
            if (i + 2 >= argc) return usage();
            cut = std::strtof(argv[i + 1], nullptr);
            cutMargin = std::strtof(argv[i + 2], nullptr);
            i += 2;
        } else if (arg == "--romaji") {
            romaji = true;
        } else if (arg == "--words") {
            words = true;
        } else if (arg == "--clauses") {
            clauses = true;
        } else if (arg == "--count" || arg == "--sample" || arg == "--min-top1" || arg == "--min-top10") {
            const auto v = value();
            if (!v) return usage();
            if (arg == "--count") count = std::strtoul(v->c_str(), nullptr, 10);
            else if (arg == "--sample") sample = std::max<std::size_t>(1, std::strtoul(v->c_str(), nullptr, 10));
            else if (arg == "--min-top1") minTop1 = std::strtod(v->c_str(), nullptr);
            else minTop10 = std::strtod(v->c_str(), nullptr);
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            readings.push_back(arg);
        }
    }
    if (!testSet && readings.empty()) return usage();
    try {
        auto converter = dictionary ? std::make_unique<KanaKanjiConverter>(*dictionary, false)
                                    : KanaKanjiConverter::withDefaultDictionary(false);
        if (search) {
            const auto folder = dictionary ? std::filesystem::path(*dictionary) : DefaultDictionary::dictionaryURL();
            converter->setWordLinks(
                {WordModel::open(folder / "word_model.bin"), (*search)[0], (*search)[1], (*search)[2], context, perWord, cut, cutMargin});
        }
        const auto requestOptions = kanakanji_convert::requestOptions();
        auto request = [&](const std::string& reading) {
            converter->stopComposition();
            return converter->requestCandidates(composing(reading, romaji), requestOptions);
        };
        auto convert = [&](const std::string& reading) { return request(reading).mainResults; };
        if (!testSet) {
            auto print = [&](const std::vector<Candidate>& candidates) {
                for (std::size_t i = 0; i < candidates.size() && i < count; ++i) {
                    std::printf("%3zu\t%s\t%.3f\n", i + 1, candidates[i].text.c_str(), candidates[i].value);
                    if (!words) continue;
                    for (const auto& w : candidates[i].data)
                        std::printf("\t\t%s\t%s\t%lld\t%lld\t%.3f\n", w.word.c_str(), w.ruby.c_str(),
                                    static_cast<long long>(w.lcid), static_cast<long long>(w.rcid), w.value());
                }
            };
            for (const auto& reading : readings) {
                std::printf("%s\n", reading.c_str());
                const auto result = request(reading);
                print(result.mainResults);
                if (!clauses) continue;
                std::printf("first clauses\n");
                print(result.firstClauseResults);
            }
            return 0;
        }
        auto cases = kanakanji_convert::parseTestSet(platform::readFile(*testSet));
        if (sample > 1) {
            std::vector<kanakanji_convert::TestCase> kept;
            for (std::size_t i = 0; i < cases.size(); i += sample) kept.push_back(std::move(cases[i]));
            cases = std::move(kept);
        }
        const auto result = kanakanji_convert::evaluate(
            cases,
            [&](const std::string& reading) {
                std::vector<std::string> texts;
                for (const auto& c : convert(reading))
                    if (!c.isPrediction) texts.push_back(c.text);
                return texts;
            },
            [](const kanakanji_convert::TestCase& c, const std::vector<std::string>& candidates) {
                std::printf("miss\t%s\t%s\t(%s)\n", c.reading.c_str(), candidates.empty() ? "" : candidates[0].c_str(),
                            c.answers.front().c_str());
            });
        std::printf("cases\t%zu\ntop-1 accuracy\t%.4f\ntop-10 recall\t%.4f\ncharacter error rate\t%.4f\n", result.cases,
                    result.top1Accuracy(), result.top10Recall(), result.characterErrorRate());
        if (result.top1Accuracy() < minTop1 || result.top10Recall() < minTop10) {
            std::fprintf(stderr, "kanakanji_convert: below the required scores\n");
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kanakanji_convert: %s\n", error.what());
        return 1;
    }
    return 0;
}
