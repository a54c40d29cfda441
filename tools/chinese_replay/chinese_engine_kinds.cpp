/*
 * Registers factories that build a working Chinese engine for a replay script. A factory parses
 * the script's options, deploys the engine data into a temporary user folder, makes the decoders,
 * opens the engine's session and subscribes to the source's changes. All that the engine depends
 * on lives in one shared Setup, and the pointer handed to the replay keeps that Setup alive.
 * Changes to learned words or script reach the engine through listeners that hold the Setup
 * weakly.
 */
#include "tools/chinese_replay/chinese_engine_kinds.h"

#include <algorithm>
#include <iostream>

#include "core/text_analysis/lexicon.h"
#include "input/testing/memory_learned_store.h"
#include "input/testing/scripted_engine_source.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "platform/testing/temporary_folder.h"
#include "rime/pinyin_decoder.h"
#include "rime/rime_engine.h"
#include "rime/rime_runtime.h"
#include "rime/rime_user_dictionary.h"
#include "rime/zhuyin_engine.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

using testing::MemoryLearnedStore;

namespace fs = std::filesystem;

// Everything one engine needs; the engine goes first, then its runtime.
struct Setup {
    // The folder and the loop are declared first so that they are destroyed last: the runtime is
    // built on both.
    platform::testing::TemporaryFolder user{"ravo-replay"};
    platform::MainLoop loop;
    std::unique_ptr<RimeRuntime> runtime;
    RimeSchema schema;
    std::optional<PinyinDecoder> decoder;
    // Set only for the pinyin keyboard with a scheme other than full pinyin; otherwise the table
    // is written with a null second decoder.
    std::optional<PinyinDecoder> fullPinyin;
    std::shared_ptr<ChineseEngine> engine;

    // The engine was constructed on *runtime, so it has to be gone before the runtime is.
    ~Setup() {
        engine.reset();
        runtime.reset();
    }

    // Turns the asynchronous prepare into a blocking call. The callback refers to locals of this
    // function, which stay in place because the loop runs until the callback quits it.
    bool deploy(const fs::path& shared) {
        runtime = std::make_unique<RimeRuntime>(RimeRuntime::Directories{shared, user.path()}, loop);
        bool done = false;
        std::exception_ptr error;
        runtime->prepare(schema, "replay", [&](std::exception_ptr e) {
            error = e;
            done = true;
            loop.quit();
        });
        // The callback may already have run inside prepare. Running the loop then would wait for a
        // quit that has already been asked for.
        if (!done) loop.run();
        return !error;
    }

    // The learned Chinese words, most used first, as the user dictionary's words.
    static std::vector<RimeUserDictionary::Word> words(const MemoryLearnedStore& store) {
        std::vector<LearnedWord> chinese;
        for (const auto& w : store.storedWords)
            if (w.mode == InputMode::chinese) chinese.push_back(w);
        // The stable sort leaves words with equal counts in the store's order, so the same store
        // gives the same table each time.
        std::stable_sort(chinese.begin(), chinese.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
        std::vector<RimeUserDictionary::Word> out;
        for (const auto& w : chinese) out.push_back({w.reading, w.text, w.count});
        return out;
    }

    // Rewrites the whole table from the store rather than adding the changed word. The file is
    // written before the reload, so that the engine reads the new contents.
    void learnedWordsDidChange(const MemoryLearnedStore& store) {
        if (!decoder) return;
        const auto text = RimeUserDictionary::table(words(store), *decoder, fullPinyin ? &*fullPinyin : nullptr,
                                                    schema.keyboard);
        RimeUserDictionary::write(text, user.path());
        // A refused reload is only reported. The written table stays in the user folder.
        if (!engine->reloadUserDictionary()) std::cerr << "ravo-replay: the user dictionary waits for an idle engine\n";
    }
};

struct Options {
    RimeSchema schema;
    ChineseScript script = ChineseScript::simplified;
    bool valid = true;
};

// Without a script option the engine starts in the script the session last gave the source.
Options parse(const std::vector<std::string>& options, ChineseKeyboard keyboard, std::optional<ChineseScript> script) {
    Options out;
    out.schema.keyboard = keyboard;
    out.script = script.value_or(ChineseScript::simplified);
    for (const auto& option : options) {
        // An option without an equals sign keeps its whole text as the name and gets an empty
        // value.
        const auto equals = option.find('=');
        const std::string name = option.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
        if (name == "scheme") {
            if (auto scheme = fromRaw<PinyinScheme>(value)) out.schema.scheme = *scheme;
            else out.valid = false;
        } else if (name == "script") {
            if (auto script = fromRaw<ChineseScript>(value)) out.script = *script;
            else out.valid = false;
        } else if (name == "fuzzy") {
            std::size_t start = 0;
            // The bound is inclusive, so an empty value still has one empty piece checked. For
            // "x,y" the pieces start at 0 and 2, then start becomes 4, past the size of 3, and the
            // loop ends.
            while (start <= value.size()) {
                std::size_t comma = value.find(',', start);
                if (comma == std::string::npos) comma = value.size();
                if (auto pair = fromRaw<FuzzyPinyin>(value.substr(start, comma - start))) out.schema.fuzzy.insert(*pair);
                else out.valid = false;
                start = comma + 1;
            }
        } else {
            // One bad option makes the whole set invalid, and the factory then gives no engine at
            // all.
            out.valid = false;
        }
    }
    return out;
}

EngineFactory factory(fs::path shared, ChineseKeyboard keyboard) {
    // Captures the folder and keyboard by value, because the returned function is called after
    // factory has returned.
    return [shared, keyboard](InputMode, const std::vector<std::string>& options,
                              EngineContext& context) -> std::shared_ptr<CompositionEngine> {
        const auto parsed = parse(options, keyboard, context.source.script);
        if (!parsed.valid) {
            std::cerr << "ravo-replay: unknown Chinese engine options\n";
            return nullptr;
        }
        auto setup = std::make_shared<Setup>();
        setup->schema = parsed.schema;
        if (!setup->deploy(shared)) {
            std::cerr << "ravo-replay: the Chinese engine data could not be deployed from " << shared << "\n";
            return nullptr;
        }
        // A missing syllable file counts as empty text here and does not stop the engine from
        // being made.
        const WordSet syllables =
            Lexicon::syllables(platform::readFileIfPresent(shared / "dicts" / "ravo_syllables.dict.yaml").value_or(""));
        setup->decoder = PinyinDecoder::make(setup->schema, syllables, shared);
        // A default RimeSchema stands for full pinyin here, whatever scheme the script chose.
        if (keyboard == ChineseKeyboard::pinyin && setup->schema.scheme != PinyinScheme::fullPinyin)
            setup->fullPinyin = PinyinDecoder::make(RimeSchema{}, syllables, shared);

        if (keyboard == ChineseKeyboard::zhuyin) {
            auto zhuyin = std::make_shared<ZhuyinEngine>(*setup->runtime, parsed.script);
            MemoryLearnedStore* store = &context.store;
            // Asks the store at each lookup, so newly learned words show up for zhuyin without any
            // reload.
            zhuyin->setLearnedWords([store](const std::string& reading) {
                std::vector<std::string> texts;
                for (const auto& word : store->lookup(reading, InputMode::chinese)) texts.push_back(word.shown);
                return texts;
            });
            setup->engine = zhuyin;
        } else {
            setup->engine = std::make_shared<RimeEngine>(*setup->runtime, parsed.script, 30);
        }
        setup->engine->openSession();

        // The replay's source and store outlive its engines.
        std::weak_ptr<Setup> weak = setup;
        const MemoryLearnedStore* store = &context.store;
        // The listeners stay in the source's lists after the engine is dropped. A strong pointer
        // here would keep the Setup, its runtime and its user folder alive with them; once the
        // weak one has expired, the call does nothing.
        context.source.learnedWordsListeners.push_back([weak, store] {
            if (auto s = weak.lock()) s->learnedWordsDidChange(*store);
        });
        context.source.scriptListeners.push_back([weak](ChineseScript script) {
            if (auto s = weak.lock()) s->engine->setScript(script);
        });
        // The aliasing constructor returns a pointer to the engine that shares ownership of the
        // Setup. When the last copy goes, the Setup's destructor takes down the engine and the
        // runtime in order.
        return std::shared_ptr<CompositionEngine>(setup, setup->engine.get());
    };
}

}  // namespace

void addChineseEngineKinds(fs::path sharedData) {
    EngineKinds::shared().add("rime", factory(sharedData, ChineseKeyboard::pinyin));
    EngineKinds::shared().add("zhuyin", factory(sharedData, ChineseKeyboard::zhuyin));
}

}  // namespace ravo::replay
