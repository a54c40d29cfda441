// Measures the Japanese engine as it ships: each reading of a development set
// typed as romaji into an input session over DuskellEngine (with the Japanese
// character model installed, as the hub installs it), then Space; the first
// candidate is the marked text shown, the others the focused clause's list
// when the focus covers everything. Readings the session does not take as
// typed (the reading shown differs) are reported and left out.
//   ravo-japanese-eval RESOURCES SET.tsv [--sample N] [--min-top1 X] [--max-cer X] [--no-lm] [--misses]
//                      [--reranking MARGIN REFINER-MARGIN RARE-GAP] [--word-weight X]
//                      [--search WEIGHT UNIGRAM UNKNOWN] [--refiner-word-gate X] [--refiner-sure-margin X] [--record FILE]
//                      [--model-weight X] [--respelled-lead X] [--candidates FILE]
// --reranking measures other margins than the engine's own (on the tuning split);
// --word-weight and --search other weights of the word model in the re-ranking
// and in the converter's search; --refiner-word-gate and --refiner-sure-margin
// how far the word model holds back the refiner (inf turns either off);
// --model-weight the character model's share of the re-ranking and the
// refiner's scores (0 ranks by the converter and the word model alone);
// --respelled-lead how far a re-spelled sentence, scored as the re-ranking
// scores a conversion, must lead the best for the refiner to give it (-inf:
// always).
// --candidates writes, for each case before its Space, the converter's
// candidates (at most 30) with what the re-ranking can weigh: text, whether
// it covers the whole reading, value, the character model's and the word
// model's scores, its words, the word model's words and how many it lacks;
// then the text the session showed.
// --record writes a line per typed case (reading, the romaji typed, the first
// candidate, the Space's time through the session in microseconds) and prints
// the Space's 50th and 99th percentiles: what the peers are measured against.
// SET.tsv as kanakanji_convert --evaluate reads it (weighted sets too).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "duskell/duskell_engine.h"
#include "input/testing/session_rig.h"
#include "lm/blended_language_model.h"
#include "lm/character_language_model.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"
#include "platform/text.h"
#include "tools/japanese_eval/romaji_keys.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"
#include "kanakanji/dictionary/word_model.h"

namespace {

using namespace ravo;
namespace fs = std::filesystem;

struct Rig : testing::SessionRig {
    platform::testing::TemporaryFolder folder{"ravo-japanese-eval"};
    std::shared_ptr<DuskellEngine> engine;

    Rig(const fs::path& resources, bool languageModel, const std::optional<DuskellEngine::Reranking>& reranking) {
        engine = std::make_shared<DuskellEngine>(DuskellEngine::Configuration(folder.path()));
        if (reranking) engine->setReranking(*reranking);
        if (languageModel) {
            auto base = std::make_shared<const CharacterLanguageModel>(resources / "LM" / "ja.lm");
            engine->setLanguageModel(std::make_shared<BlendedLanguageModel>(std::move(base)));
        }
        source->engines[InputMode::japanese] = engine;
        // Digits are typed as digits, not taken as choices of a prediction.
        Preferences preferences;
        preferences.japaneseNumberKeysChoose = false;
        start(preferences);
        session->setMode(InputMode::japanese, true);
    }
};

std::string narrow(std::string_view text) {
    std::string out;
    for (char32_t c : platform::text::scalars(text))
        out += platform::text::fromScalar(c >= U'０' && c <= U'９' ? c - U'０' + U'0' : c);
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: ravo-japanese-eval RESOURCES SET.tsv [--sample N] [--min-top1 X] [--max-cer X] "
                         "[--no-lm] [--misses] [--reranking MARGIN REFINER-MARGIN RARE-GAP] [--word-weight X] "
                         "[--search WEIGHT UNIGRAM UNKNOWN] [--refiner-word-gate X] [--refiner-sure-margin X] [--record FILE] "
                         "[--model-weight X] [--respelled-lead X] [--candidates FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const fs::path resources = argv[1];
    std::size_t sample = 1;
    double minTop1 = 0, maxCER = 1;
    bool languageModel = true, misses = false;
    std::optional<DuskellEngine::Reranking> reranking;
    std::optional<fs::path> record, candidatesFile;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-lm") languageModel = false;
        else if (arg == "--misses") misses = true;
        else if (i + 3 < argc && arg == "--reranking") {
            // The word model's weights stay the engine's.
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->margin = std::strtof(argv[i + 1], nullptr);
            reranking->refinerMargin = std::strtof(argv[i + 2], nullptr);
            reranking->refinerRareGap = std::strtof(argv[i + 3], nullptr);
            i += 3;
        } else if (i + 1 < argc && arg == "--word-weight") {
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->wordWeight = std::strtof(argv[++i], nullptr);
        } else if (i + 3 < argc && arg == "--search") {
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->searchWeight = std::strtof(argv[i + 1], nullptr);
            reranking->searchUnigram = std::strtof(argv[i + 2], nullptr);
            reranking->searchUnknown = std::strtof(argv[i + 3], nullptr);
            i += 3;
        } else if (i + 1 < argc && arg == "--refiner-word-gate") {
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->refinerWordGate = std::strtof(argv[++i], nullptr);
        } else if (i + 1 < argc && arg == "--refiner-sure-margin") {
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->refinerSureMargin = std::strtof(argv[++i], nullptr);
        } else if (i + 1 < argc && arg == "--respelled-lead") {
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->respelledLead = std::strtof(argv[++i], nullptr);
        } else if (i + 1 < argc && arg == "--model-weight") {
            if (!reranking) reranking = DuskellEngine::measuredReranking();
            reranking->modelWeight = std::strtof(argv[++i], nullptr);
        } else if (i + 1 < argc && arg == "--record") record = argv[++i];
        else if (i + 1 < argc && arg == "--candidates") candidatesFile = argv[++i];
        else if (i + 1 < argc && arg == "--sample") sample = std::max(1ul, std::strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && arg == "--min-top1") minTop1 = std::strtod(argv[++i], nullptr);
        else if (i + 1 < argc && arg == "--max-cer") maxCER = std::strtod(argv[++i], nullptr);
        else return usage();
    }
    try {
        ::setenv("RAVO_RESOURCES", resources.c_str(), 0);
        auto all = kanakanji_convert::parseTestSet(platform::readFile(argv[2]));
        std::vector<kanakanji_convert::TestCase> cases;
        std::size_t untypable = 0;
        for (std::size_t i = 0; i < all.size(); i += sample) {
            if (!japaneseeval::romajiKeys(all[i].reading)) {
                ++untypable;
                continue;
            }
            cases.push_back(std::move(all[i]));
        }
        Rig rig(resources, languageModel, reranking);
        std::vector<kanakanji_convert::TestCase> typable;
        std::size_t mistyped = 0;
        for (auto& c : cases) {
            rig.press(*japaneseeval::romajiKeys(c.reading));
            const std::string shown = rig.engine->state().reading;
            rig.press("escape");
            rig.press("escape");
            rig.clearDocument();
            if (narrow(shown) != narrow(c.reading)) {
                ++mistyped;
                std::fprintf(stderr, "mistyped\t%s\t%s\n", c.reading.c_str(), shown.c_str());
                continue;
            }
            typable.push_back(std::move(c));
        }
        std::ofstream recorded;
        if (record) {
            recorded.open(*record);
            if (!recorded) throw std::runtime_error("cannot write " + record->string());
        }
        std::vector<double> spaceMicros;
        std::ofstream candidatesOut;
        std::shared_ptr<BlendedLanguageModel> dumpModel;
        if (candidatesFile) {
            candidatesOut.open(*candidatesFile);
            if (!candidatesOut) throw std::runtime_error("cannot write " + candidatesFile->string());
            // Scored by the character model also when the session runs without it.
            dumpModel = rig.engine->languageModel();
            if (!dumpModel)
                dumpModel = std::make_shared<BlendedLanguageModel>(
                    std::make_shared<const CharacterLanguageModel>(resources / "LM" / "ja.lm"));
        }
        const auto result = kanakanji_convert::evaluate(
            typable,
            [&](const std::string& reading) {
                std::vector<std::string> shown;
                const std::string romaji = *japaneseeval::romajiKeys(reading);
                rig.press(romaji);
                if (candidatesFile) {
                    const auto input = rig.engine->composing();
                    const auto result = rig.engine->converter().requestCandidates(input, rig.engine->requestOptions(true));
                    const auto whole = platform::text::characterCount(input.convertTarget);
                    const auto& words = rig.engine->wordModel();
                    candidatesOut << "case\t" << reading << '\n';
                    int n = 0;
                    for (const auto& c : result.mainResults) {
                        if (c.isPrediction) continue;
                        if (n++ == 30) break;
                        const bool covers = static_cast<std::size_t>(c.rubyCount()) == whole;
                        const auto ids = words ? words->words(c.data) : std::vector<std::int32_t>{};
                        int unknown = 0;
                        for (auto id : ids) unknown += id == kanakanji::WordModel::unknown;
                        candidatesOut << c.text << '\t' << covers << '\t' << c.value << '\t'
                                      << dumpModel->logProbability(c.text, "") << '\t'
                                      << (words ? words->score(ids, true) : 0.f) << '\t' << c.data.size() << '\t'
                                      << ids.size() << '\t' << unknown << '\n';
                    }
                }
                const auto begin = std::chrono::steady_clock::now();
                rig.press("space");
                const double micros =
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
                std::string marked;
                for (const auto& segment : rig.client->marked) marked += segment.text;
                shown.push_back(marked);
                if (candidatesFile) candidatesOut << "shown\t" << marked << '\n';
                if (record) {
                    spaceMicros.push_back(micros);
                    recorded << reading << '\t' << romaji << '\t' << marked << '\t' << micros << '\n';
                }
                if (rig.client->marked.size() == 1)
                    for (const auto& c : rig.engine->focusCandidates())
                        if (c.text != marked) shown.push_back(c.text);
                rig.press("escape");
                rig.press("escape");
                rig.clearDocument();
                return shown;
            },
            [&](const kanakanji_convert::TestCase& c, const std::vector<std::string>& shown) {
                if (misses)
                    std::printf("miss\t%s\t%s\t(%s)\n", c.reading.c_str(), shown.empty() ? "" : shown[0].c_str(),
                                c.answers.front().c_str());
            });
        std::printf("cases\t%zu (untypable %zu, mistyped %zu)\ntop-1 accuracy\t%.4f\ntop-10 recall\t%.4f\n"
                    "character error rate\t%.4f\n",
                    result.cases, untypable, mistyped, result.top1Accuracy(), result.top10Recall(),
                    result.characterErrorRate());
        if (record && !spaceMicros.empty()) {
            std::sort(spaceMicros.begin(), spaceMicros.end());
            const auto at = [&](std::size_t p) { return spaceMicros[std::min(spaceMicros.size() - 1, spaceMicros.size() * p / 100)]; };
            std::printf("space p50 us\t%.1f\nspace p99 us\t%.1f\n", at(50), at(99));
        }
        if (result.top1Accuracy() < minTop1 || result.characterErrorRate() > maxCER) {
            std::fprintf(stderr, "ravo-japanese-eval: below the required scores\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravo-japanese-eval: %s\n", e.what());
        return 1;
    }
    return 0;
}
