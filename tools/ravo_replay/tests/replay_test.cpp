/*
 * Runs whole scripts through run and compares the returned text: one against a stored transcript,
 * one for its error messages.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Replay, ExampleScriptGivesTheCheckedTranscript) {
    std::ifstream script(RAVO_SOURCE_DIR "/tools/ravo_replay/example.replay");
    // Stops here when the script is missing, before an empty run is compared.
    ASSERT_TRUE(script);
    EXPECT_EQ(run(script), read(RAVO_SOURCE_DIR "/tools/ravo_replay/example.expected"));
}

TEST(Replay, UnknownDirectivesAndKindsAreReported) {
    // The bogus directive comes first, so the second message also proves that the script
    // continued.
    std::istringstream script("!bogus\n!engine chinese nosuch\n");
    const auto out = run(script);
    EXPECT_NE(out.find("unknown directive"), std::string::npos);
    EXPECT_NE(out.find("unknown engine kind"), std::string::npos);
}

}  // namespace
}  // namespace ravo::replay
