/*
 * Replays each named script through the real Chinese engines and compares the transcript with the
 * checked one. The engine kinds are registered first, since the scripts ask for them by name.
 */
#include <gtest/gtest.h>

#include "tools/chinese_replay/chinese_engine_kinds.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

namespace fs = std::filesystem;

const fs::path scripts = fs::path(RAVO_SOURCE_DIR) / "tools" / "chinese_replay" / "tests";

class ChineseReplay : public ::testing::TestWithParam<const char*> {
protected:
    // Runs once before the suite's first test, so the kinds are not added again for each script.
    static void SetUpTestSuite() { addChineseEngineKinds(RAVO_RIME_ENGINE_SHARED); }
};

// Each script's transcript is checked against its ".expected" file.
TEST_P(ChineseReplay, ScriptGivesTheCheckedTranscript) {
    const auto transcripts = replayScript(scripts, GetParam());
    // Stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(transcripts) << GetParam();
    EXPECT_EQ(transcripts->actual, transcripts->expected) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Scripts, ChineseReplay,
                         ::testing::Values("full_pinyin", "double_pinyin", "fuzzy_pinyin", "zhuyin_standard",
                                           "zhuyin_eten", "zhuyin_ibm", "traditional", "learned_word"));

}  // namespace
}  // namespace ravo::replay
