#pragma once
// librime deployed over the engine tests' word sample, a fresh user folder per
// test, and a respelling service over a scripted model, a word table, the
// sample's syllables and the sample's OpenCC configurations.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/composition.h"
#include "core/text_analysis/lexicon.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "rime/chinese_respelling.h"
#include "rime/rime_runtime.h"
#include "rime/tests/support/rime_test_data.h"
#include "rime/tests/support/scripted_model.h"
#include "rime/tests/support/test_folder.h"

namespace ravo::test {

inline const std::filesystem::path& engineSharedData() {
    static const std::filesystem::path folder = RAVO_RIME_ENGINE_SHARED;
    return folder;
}

// The sample's syllables, as the lexicon's syllable list would hold them.
inline const WordSet& sampleSyllables() {
    static const WordSet syllables = [] {
        WordSet all;
        for (const char* table : {"zi", "ci"}) {
            const auto text = platform::readFile(engineSharedData() / "dicts" / (std::string(table) + ".dict.yaml"));
            auto some = Lexicon::syllables(text);
            all.insert(some.begin(), some.end());
        }
        return all;
    }();
    return syllables;
}

// Opening OpenCC configurations is slow: one converter per script per process.
inline const ScriptConverter* sampleConverter(ChineseScript script) {
    static std::map<ChineseScript, std::unique_ptr<ScriptConverter>> made;
    auto& slot = made[script];
    if (!slot) slot = ScriptConverter::toScript(script, engineSharedData() / "opencc");
    return slot.get();
}

class EngineTest : public ::testing::Test {
protected:
    EngineTest() : runtime(RimeRuntime::Directories{engineSharedData(), user.path()}, loop) {}

    void deployOrFail(const RimeSchema& schema = {}) {
        auto error = deploy(runtime, loop, schema);
        ASSERT_FALSE(error) << "deployment failed";
    }

    // A respelling service whose model gives each occurrence of a word its bonus.
    ChineseRespelling respelling(const RimeSchema& schema, std::vector<std::string> words,
                                 std::vector<std::pair<std::string, float>> bonuses) {
        model = std::make_shared<ScriptedModel>(test::bonuses(std::move(bonuses)));
        auto decoder = PinyinDecoder::make(schema, sampleSyllables(), engineSharedData());
        EXPECT_TRUE(decoder);
        return ChineseRespelling{
            std::make_shared<SentenceRespeller>(model, std::make_shared<const PinyinWords>(PinyinWords::fromLines(words))),
            decoder ? std::make_shared<const PinyinDecoder>(std::move(*decoder)) : nullptr, sampleConverter};
    }

    TemporaryFolder user;
    platform::MainLoop loop;
    RimeRuntime runtime;
    std::shared_ptr<ScriptedModel> model;
};

inline std::vector<std::string> texts(const std::vector<Candidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.text);
    return out;
}

}  // namespace ravo::test
