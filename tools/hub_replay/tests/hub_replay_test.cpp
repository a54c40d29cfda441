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
    std::istringstream script("!source hub\n!prefs {\"candidatesPerPage\": 9}\n!mode japanese\npaintbrush\n8\n");
    const std::string transcript = run(script);
    const std::size_t typed = transcript.rfind("candidates page 0");
    ASSERT_NE(typed, std::string::npos) << transcript;
    const std::string page = transcript.substr(typed, transcript.find('\n', typed) - typed);
    EXPECT_NE(page.find("8.ペイントブラシ"), std::string::npos) << page;
    EXPECT_NE(transcript.find("committed \"ペイントブラシ\""), std::string::npos) << transcript;
}

}  // namespace
}  // namespace ravo::replay
