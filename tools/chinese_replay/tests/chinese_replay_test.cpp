#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "tools/chinese_replay/chinese_engine_kinds.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

namespace fs = std::filesystem;

const fs::path scripts = fs::path(RAVO_SOURCE_DIR) / "tools" / "chinese_replay" / "tests";

class ChineseReplay : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() { addChineseEngineKinds(RAVO_RIME_ENGINE_SHARED); }
};

// Each script's transcript is checked against its ".expected" file
// (RAVO_WRITE_TRANSCRIPTS=1 writes them afresh after a reviewed change).
TEST_P(ChineseReplay, ScriptGivesTheCheckedTranscript) {
    const fs::path script = scripts / (std::string(GetParam()) + ".replay");
    const fs::path expected = scripts / (std::string(GetParam()) + ".expected");
    std::ifstream in(script);
    ASSERT_TRUE(in) << script;
    const std::string transcript = run(in);
    if (std::getenv("RAVO_WRITE_TRANSCRIPTS")) platform::atomicWrite(expected, transcript);
    EXPECT_EQ(transcript, platform::readFileIfPresent(expected).value_or("")) << script;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ChineseReplay,
                         ::testing::Values("full_pinyin", "double_pinyin", "fuzzy_pinyin", "zhuyin_standard",
                                           "zhuyin_eten", "zhuyin_ibm", "traditional", "learned_word"));

}  // namespace
}  // namespace ravo::replay
