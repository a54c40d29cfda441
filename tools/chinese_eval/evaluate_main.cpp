// Types each clause of the development set key by key through the pinyin
// engine (full pinyin, simplified, no learned words), taking what it commits
// of a long composition as the session does, and scores the first candidate
// and the first ten against the clause, for bare librime (the clause typed
// whole into a session of its own) and for what the engine shows after what it
// committed; the clauses longer than the engine's overflow bound are also
// scored on their own:
//   ravo-chinese-eval <resources> <dev set.tsv> [<zh.lm> [<pinyin-words.txt>]]
//                     [--margins <window>,<after context>,<sentence>] [--show] [--sample N] [--min-top1 X]
//                     [--bound N]
// --margins tries the respeller with other margins (on the tuning set), --bound
// another number of keys past which the oldest words are committed; --show
// prints each clause whose first candidate is wrong: clause, librime's, shown.
// --sample N types every Nth clause only. Exits 1 when the engine makes the set
// worse than librime's sentence alone (more clauses broken than fixed, a higher
// character error rate, or long clauses right less often) or its first
// candidate is right less often than X.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>

#include "core/text_analysis/lexicon.h"
#include "lm/blended_language_model.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "platform/testing/temporary_folder.h"
#include "rime/rime_engine.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"

namespace {
namespace fs = std::filesystem;
using namespace ravo;

void print(const std::string& name, const kanakanji_convert::Evaluation& e) {
    std::printf("%-10s clauses %zu  top-1 %.1f %%  top-10 %.1f %%  CER %.2f %%\n", name.c_str(), e.cases,
                100 * e.top1Accuracy(), 100 * e.top10Recall(), 100 * e.characterErrorRate());
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    SentenceRespeller::Margins margins;
    bool show = false;
    std::size_t sample = 1;
    double minTop1 = 0;
    std::size_t bound = RimeEngine::overflowBound;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--show") show = true;
        else if (a == "--sample" && i + 1 < argc) sample = std::max<std::size_t>(1, std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--min-top1" && i + 1 < argc) minTop1 = std::strtod(argv[++i], nullptr);
        else if (a == "--bound" && i + 1 < argc) bound = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--margins" && i + 1 < argc) {
            char* p = argv[++i];
            margins.window = std::strtof(p, &p);
            if (*p == ',') margins.afterContext = std::strtof(p + 1, &p);
            if (*p == ',') margins.sentence = std::strtof(p + 1, &p);
        } else positional.emplace_back(a);
    }
    if (positional.size() < 2 || positional.size() > 4) {
        std::fprintf(stderr,
                     "usage: %s <resources> <dev set.tsv> [<zh.lm> [<pinyin-words.txt>]] "
                     "[--margins <window>,<after context>,<sentence>] [--show] [--sample N] [--min-top1 X] [--bound N]\n",
                     argv[0]);
        return 2;
    }
    try {
        const fs::path resources = positional[0];
        const fs::path shared = resources / "Rime";
        auto clauses = kanakanji_convert::parseTestSet(platform::readFile(positional[1]));
        if (sample > 1) {
            decltype(clauses) kept;
            for (std::size_t i = 0; i < clauses.size(); i += sample) kept.push_back(std::move(clauses[i]));
            clauses = std::move(kept);
        }
        const fs::path modelFile = positional.size() > 2 ? fs::path(positional[2]) : resources / "LM" / "zh.lm";
        const fs::path wordsFile =
            positional.size() > 3 ? fs::path(positional[3]) : resources / "Lexicon" / "pinyin-words.txt";

        platform::testing::TemporaryFolder user{"ravo-chinese-eval"};
        platform::MainLoop loop;
        auto runtime = std::make_unique<RimeRuntime>(RimeRuntime::Directories{shared, user.path()}, loop);
        bool done = false;
        std::exception_ptr error;
        runtime->prepare(RimeSchema{}, "eval", [&](std::exception_ptr e) {
            error = e;
            done = true;
            loop.quit();
        });
        if (!done) loop.run();
        if (error) std::rethrow_exception(error);

        auto words = std::make_shared<const PinyinWords>(PinyinWords::fromFile(wordsFile));
        auto model = std::make_shared<const BlendedLanguageModel>(std::make_shared<const CharacterLanguageModel>(modelFile));
        auto decoder = PinyinDecoder::make(RimeSchema{}, Lexicon::load(Lexicon::syllablesFile, resources / "Lexicon"), shared);
        if (!decoder) throw std::runtime_error("no pinyin decoder");
        auto simplifier = ScriptConverter::toScript(ChineseScript::simplified, shared / "opencc");
        const ScriptConverter* converter = simplifier.get();

        auto engine = std::make_shared<RimeEngine>(*runtime, ChineseScript::simplified, 30);
        if (!engine->openSession()) throw std::runtime_error("no librime session");
        engine->setOverflowBound(bound);
        auto respeller = std::make_shared<SentenceRespeller>(SentenceRespeller::model(model), words);
        respeller->setMargins(margins);
        if (margins.sentence)
            std::printf("margins: window %.2f, after context %.2f, sentence %.2f\n", margins.window,
                        margins.afterContext, *margins.sentence);
        else
            std::printf("margins: window %.2f, after context %.2f\n", margins.window, margins.afterContext);
        engine->setRespelling(ChineseRespelling{
            respeller,
            std::make_shared<const PinyinDecoder>(std::move(*decoder)),
            [converter](ChineseScript script) -> const ScriptConverter* {
                return script == ChineseScript::simplified ? converter : nullptr;
            }});

        RimeSession bare(*runtime, ChineseScript::simplified);
        if (!bare.open()) throw std::runtime_error("no librime session");
        const RimeApi& api = rimeAPI().rime;

        // Each clause typed once through the engine and once into bare librime.
        std::map<std::string, std::vector<std::string>> shownLists, librimeLists;
        std::size_t replaced = 0, fixed = 0, broken = 0;
        std::vector<kanakanji_convert::TestCase> longClauses;
        for (const auto& clause : clauses) {
            const std::string& target = clause.answers.front();
            engine->clear();
            engine->setLeftContext("");
            api.clear_composition(bare.id());
            std::string committed, keys;
            for (char c : clause.reading) {
                if (c == ' ') continue;
                keys += c;
                engine->insert(std::string(1, c));
                if (auto overflow = engine->takeOverflow()) committed += overflow->text;
                api.process_key(bare.id(), c, 0);
            }
            std::vector<std::string> shown, own;
            for (const auto& c : engine->state().candidates) shown.push_back(committed + c.text);
            for (const auto& c : bare.candidates(10)) own.push_back(c.text);
            if (keys.size() > bound) longClauses.push_back(clause);
            if (!shown.empty() && (own.empty() || shown.front() != own.front())) {
                ++replaced;
                const bool librimeRight = !own.empty() && own.front() == target;
                fixed += !librimeRight && shown.front() == target;
                broken += librimeRight;
            }
            if (show && (shown.empty() || shown.front() != target))
                std::printf("%s\t%s\t%s\n", target.c_str(), own.empty() ? "" : own.front().c_str(),
                            shown.empty() ? "" : shown.front().c_str());
            librimeLists[clause.reading] = std::move(own);
            shownLists[clause.reading] = std::move(shown);
        }
        engine->clear();
        api.clear_composition(bare.id());
        auto librimeList = [&](const std::string& r) { return librimeLists[r]; };
        auto shownList = [&](const std::string& r) { return shownLists[r]; };
        const auto alone = kanakanji_convert::evaluate(clauses, librimeList);
        const auto respelled = kanakanji_convert::evaluate(clauses, shownList);
        print("librime", alone);
        print("respelled", respelled);
        std::printf("respelled %zu clauses: %zu fixed, %zu broken\n", replaced, fixed, broken);
        const auto longAlone = kanakanji_convert::evaluate(longClauses, librimeList);
        const auto longShown = kanakanji_convert::evaluate(longClauses, shownList);
        const std::string over = " > " + std::to_string(bound);
        print("librime" + over, longAlone);
        print("shown" + over, longShown);
        bare.close();
        engine.reset();
        runtime.reset();
        if (broken > fixed || respelled.characterErrorRate() > alone.characterErrorRate() ||
            respelled.top1Accuracy() < minTop1 || longShown.top1Accuracy() < longAlone.top1Accuracy()) {
            std::fprintf(stderr, "ravo-chinese-eval: the respeller does worse than asked\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravo-chinese-eval: %s\n", e.what());
        return 1;
    }
    return 0;
}
