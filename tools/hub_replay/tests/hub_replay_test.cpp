#include <gtest/gtest.h>

#include <sstream>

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

// An English word that no loanword table knows: the shipped katakana guesser
// offers its rendering on the first page, and choosing it commits it. Checked
// by line rather than by transcript, as the engine's own candidates move with
// its dictionary.
TEST_F(HubReplay, AnEnglishWordNoTableKnowsIsOfferedInKatakana) {
    const std::string typing = "!source hub\n!prefs {\"candidatesPerPage\": 9}\n!mode japanese\npaintbrush\n";
    std::istringstream script(typing);
    const std::string transcript = run(script);
    const std::size_t shown = transcript.rfind("candidates page 0");
    ASSERT_NE(shown, std::string::npos) << transcript;
    const std::string page = transcript.substr(shown, transcript.find('\n', shown) - shown);
    const std::size_t guess = page.find(".ペイントブラシ");
    ASSERT_NE(guess, std::string::npos) << page;
    ASSERT_GT(guess, 0u);
    const char number = page[guess - 1];
    ASSERT_TRUE(number >= '1' && number <= '9') << page;

    std::istringstream choosing(typing + number + "\n");
    EXPECT_NE(run(choosing).find("committed \"ペイントブラシ\""), std::string::npos);
}

}  // namespace
}  // namespace ravo::replay
