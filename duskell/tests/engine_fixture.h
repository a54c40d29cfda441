/*
 * Builds the inputs of engine tests by hand and flattens their outputs for comparison. A test
 * makes elements, joins them into candidates and files these under a convert target; an engine
 * given the scripted requests then receives them in place of a real conversion. Readings are
 * passed in hiragana and stored in katakana. Tests that need real lookups write their words to a
 * folder and open it as a store.
 */
#pragma once
// Scripted conversion results, small dictionaries and candidates for the engine tests.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/keyboard/width_conversion.h"
#include "duskell/duskell_engine.h"
#include "kanakanji/dictionary/dictionary_builder.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tools/japanese_replay/japanese_engine_kinds.h"
#include "input/testing/memory_learned_store.h"

namespace ravo::testing {

namespace kk = kanakanji;

// The conversion results of each convert target, as a converter would give them.
class ScriptedRequests final : public DuskellEngine::Requests {
public:
    std::map<std::string, kk::ConversionResult> results;
    std::vector<std::string> asked;  // convert targets in request order
    std::vector<kk::ConvertRequestOptions> options;
    int stops = 0;

    kk::ConversionResult requestCandidates(const kk::ComposingText& input,
                                           const kk::ConvertRequestOptions& o) override {
        // Logged before the lookup, so a target with no script is recorded too; asked[i] and
        // options[i] belong to the same request.
        asked.push_back(input.convertTarget);
        options.push_back(o);
        auto it = results.find(input.convertTarget);
        // An unscripted target yields an empty result, not a failure. The options never affect
        // which result is returned.
        return it == results.end() ? kk::ConversionResult{} : it->second;
    }
    void stopComposition() override { ++stops; }
};

inline kk::DicdataElement element(std::string word, std::string hiraganaReading, std::int64_t cid = 1285,
                                  float value = -5) {
    // The one cid serves as both the left and the right class.
    return kk::DicdataElement(std::move(word), WidthConversion::katakana(hiraganaReading), cid, cid, 501, value);
}

// A candidate of the given words consuming the first `count` input elements.
inline kk::Candidate candidate(std::vector<kk::DicdataElement> words, int count, float value = -10,
                               bool prediction = false) {
    // Joined before the call below, which moves the words away.
    std::string text;
    for (const auto& w : words) text += w.word;
    return kk::Candidate(text, value, kk::ComposingCount::inputCount(count), 501, std::move(words), {}, true, true,
                         prediction);
}

inline kk::Candidate candidate(std::string text, std::string hiraganaReading, float value = -10, bool prediction = false,
                               std::int64_t cid = 1285) {
    // Counts one input element per kana, so はしで consumes 3. It must be taken before the reading is
    // moved from.
    const int count = static_cast<int>(platform::text::characterCount(hiraganaReading));
    return candidate({element(std::move(text), std::move(hiraganaReading), cid)}, count, value, prediction);
}

// The characters a small test dictionary spells its readings with.
inline const std::string smallDictionaryCharacters =
    "ァアィイゥウェエォオカガキギクグケゲコゴサザシジスズセゼソゾタダチヂッツヅテデトドナニヌネノ"
    "ハバパヒビピフブプヘベペホボポマミムメモャヤュユョヨラリルレロヮワヰヱヲンヴヵヶー";

// A dictionary folder of the words, written with the project's builder.
inline std::shared_ptr<kk::DicdataStore> smallDictionary(const std::filesystem::path& folder,
                                                         const std::vector<kk::DicdataElement>& words) {
    std::filesystem::create_directories(folder / "louds");
    platform::atomicWrite(folder / "louds" / "charID.chid", smallDictionaryCharacters);
    // Parses the same string that was just written to charID.chid, so the exported files and the
    // store agree on the character IDs.
    kk::DictionaryBuilder::exportDictionary(words, folder / "louds", "", true,
                                            *kk::parseCharacterIDTable(smallDictionaryCharacters));
    return std::make_shared<kk::DicdataStore>(folder, false);
}

inline std::vector<DuskellEngine::UserWord> userWords(const MemoryLearnedStore& store) {
    return replay::japaneseUserWords(store.storedWords);
}

// Order and duplicates are kept, so an index here is the candidate's rank.
inline std::vector<std::string> texts(const std::vector<kk::Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.text);
    return out;
}

}  // namespace ravo::testing
