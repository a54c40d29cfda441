/*
 * Adds the engine kind "duskell" to the replay tool. The factory turns a script's options into a
 * configuration, starts a DuskellEngine in its own temporary folder with a manual clock, and hands
 * it the stored Japanese words; a listener on the source repeats that handover when the learned
 * words change. The engine and what it depends on live in one Setup, which the returned pointer
 * keeps alive.
 */
#include "tools/japanese_replay/japanese_engine_kinds.h"

#include <iostream>

#include "lm/blended_language_model.h"
#include "lm/character_language_model.h"
#include "platform/clock.h"
#include "platform/testing/temporary_folder.h"
#include "input/testing/memory_learned_store.h"
#include "input/testing/scripted_engine_source.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

namespace fs = std::filesystem;

// The engine, the working folder it writes into and the fixed day its date
// candidates show; the engine goes first.
struct Setup {
    platform::testing::TemporaryFolder folder{"ravo-replay-duskell"};
    platform::ManualClock clock;
    std::shared_ptr<DuskellEngine> engine;
    // Members are destroyed in reverse order, so the engine goes first already; the reset keeps
    // that true if the fields are reordered.
    ~Setup() { engine.reset(); }
};

// False means an unknown option. lm has no configuration field: it comes back through
// languageModel because the model is installed only after the engine exists.
bool configure(DuskellEngine::Configuration& configuration, bool& languageModel, const std::string& option) {
    if (option == "live") configuration.liveConversion = true;
    else if (option == "kana") configuration.kanaInput = true;
    else if (option == "phonetic") configuration.phoneticRomaji = true;
    else if (option == "contextualN") configuration.contextualN = true;
    else if (option == "noPredictions") configuration.predictions = false;
    else if (option == "noTypos") configuration.typoCorrection = false;
    else if (option == "lm") languageModel = true;
    else return false;
    return true;
}

EngineFactory factory(fs::path languageModels) {
    return [languageModels](InputMode, const std::vector<std::string>& options,
                            EngineContext& context) -> std::shared_ptr<CompositionEngine> {
        auto setup = std::make_shared<Setup>();
        DuskellEngine::Configuration configuration(setup->folder.path());
        bool languageModel = false;
        for (const auto& option : options)
            if (!configure(configuration, languageModel, option)) {
                std::cerr << "ravo-replay: unknown Japanese engine option " << option << "\n";
                return nullptr;
            }
        try {
            setup->engine = std::make_shared<DuskellEngine>(configuration);
        } catch (const std::exception& error) {
            std::cerr << "ravo-replay: the Japanese engine could not start: " << error.what() << "\n";
            return nullptr;
        }
        setup->engine->converter().setClock(&setup->clock);
        if (languageModel) {
            try {
                auto base = std::make_shared<const CharacterLanguageModel>(languageModels / "ja.lm");
                setup->engine->setLanguageModel(std::make_shared<BlendedLanguageModel>(std::move(base)));
            } catch (const std::exception& error) {
                // Unlike an unknown option or a failed start, an unreadable model is only
                // reported, and the engine is returned without it.
                std::cerr << "ravo-replay: the Japanese model could not be read: " << error.what() << "\n";
            }
        }
        setup->engine->setUserWords(japaneseUserWords(context.store.storedWords));

        // The replay's source and store outlive its engines.
        std::weak_ptr<Setup> weak = setup;
        const testing::MemoryLearnedStore* store = &context.store;
        // The weak pointer keeps the listener from holding the engine and its folder alive; once
        // they are gone the call does nothing.
        context.source.learnedWordsListeners.push_back([weak, store] {
            if (auto s = weak.lock()) s->engine->setUserWords(japaneseUserWords(store->storedWords));
        });
        // Points at the engine but shares ownership of the whole Setup; returning setup->engine
        // itself would let the clock and folder go when this function returns.
        return std::shared_ptr<CompositionEngine>(setup, setup->engine.get());
    };
}

}  // namespace

// A word that is neither pinned nor of kind user is passed with false at count 1 and with true
// from count 2.
std::vector<DuskellEngine::UserWord> japaneseUserWords(const std::vector<LearnedWord>& words) {
    std::vector<DuskellEngine::UserWord> out;
    for (const auto& w : words)
        if (w.mode == InputMode::japanese)
            out.emplace_back(w.reading, w.shown, w.pinned || w.kind == LearnedWord::Kind::user || w.count > 1);
    return out;
}

void addJapaneseEngineKind(fs::path languageModels) {
    EngineKinds::shared().add("duskell", factory(std::move(languageModels)));
}

}  // namespace ravo::replay
