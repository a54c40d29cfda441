/*
 * Runs the named replay scripts against the Japanese engine and compares each transcript with the
 * stored one beside the script.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "tools/japanese_replay/japanese_engine_kinds.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

namespace fs = std::filesystem;

const fs::path scripts = fs::path(RAVO_SOURCE_DIR) / "tools" / "japanese_replay" / "tests";

class JapaneseReplay : public ::testing::TestWithParam<const char*> {
protected:
    // Runs once, before any script can name the engine kind.
    static void SetUpTestSuite() { addJapaneseEngineKind(fs::path(RAVO_RESOURCE_DIR) / "LM"); }
};

// Each script's transcript is checked against its ".expected" file
// (RAVO_WRITE_TRANSCRIPTS=1 writes them afresh after a reviewed change).
TEST_P(JapaneseReplay, ScriptGivesTheCheckedTranscript) {
    const fs::path script = scripts / (std::string(GetParam()) + ".replay");
    const fs::path expected = scripts / (std::string(GetParam()) + ".expected");
    std::ifstream in(script);
    // Stops here, so that a script that cannot be opened does not overwrite its expected file.
    ASSERT_TRUE(in) << script;
    const std::string transcript = run(in);
    // Any value of the variable counts, even an empty one. Writing comes first, so the comparison
    // below reads the new file back.
    if (std::getenv("RAVO_WRITE_TRANSCRIPTS")) platform::atomicWrite(expected, transcript);
    // A missing expected file counts as empty text, so a new script with output fails until its
    // transcript is written.
    EXPECT_EQ(transcript, platform::readFileIfPresent(expected).value_or("")) << script;
}

INSTANTIATE_TEST_SUITE_P(Scripts, JapaneseReplay,
                         ::testing::Values("romaji", "live_conversion", "clauses", "learning", "transformations",
                                           "kana_input", "focus"));

}  // namespace
}  // namespace ravo::replay
