// Damaged "RVLM" files load as malformed or score within their own bytes
// (run under the sanitizers); the mutations come from the shared helper.

#include <gtest/gtest.h>

#include "lm/character_language_model.h"
#include "lm/character_language_model_builder.h"
#include "lm/tests/model_files.h"
#include "platform/testing/mutation.h"

namespace ravo {
namespace {

class ModelFuzz : public testing::TemporaryFolderTest {};

TEST_F(ModelFuzz, MutatedLanguageModelsAreRefusedOrScoreWithinTheirBytes) {
    CharacterLanguageModelBuilder builder(3);
    for (const char* sentence : {"我们一起去", "今天天气很好", "中国人民"}) builder.add(sentence);
    const std::vector<std::string> samples = {builder.build()->data, testing::modelBytes({}, {{U"a", -100}, {U"ab", -50, -3}})};
    platform::testing::fuzz(samples, 400, 8, [&](const std::string& bytes, int) {
        platform::atomicWrite(folder / "model.lm", bytes);
        try {
            const CharacterLanguageModel model(folder / "model.lm");
            for (const char* text : {"我们", "天气很好", "ab", ""}) (void)model.logProbability(text, "中国");
            for (std::size_t i = 0; i < model.count(); i += 7) (void)model.logProbability(static_cast<std::uint32_t>(i));
        } catch (const CharacterLanguageModel::ModelError&) {
        }
    });
}

}  // namespace
}  // namespace ravo
