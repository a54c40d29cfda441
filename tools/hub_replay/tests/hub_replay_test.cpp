#include <gtest/gtest.h>


#include "tools/hub_replay/hub_source.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

namespace fs = std::filesystem;

const fs::path scripts = fs::path(RAVO_SOURCE_DIR) / "tools" / "hub_replay" / "tests";

class HubReplay : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        addHubSource({RAVO_RIME_ENGINE_SHARED, fs::path(RAVO_RESOURCE_DIR) / "Lexicon", std::nullopt});
    }
};

// Each script's transcript is checked against its ".expected" file.
TEST_P(HubReplay, ScriptGivesTheCheckedTranscript) {
    const auto transcripts = replayScript(scripts, GetParam());
    ASSERT_TRUE(transcripts) << GetParam();
    EXPECT_EQ(transcripts->actual, transcripts->expected) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Scripts, HubReplay, ::testing::Values("chinese_and_japanese"));

}  // namespace
}  // namespace ravo::replay
