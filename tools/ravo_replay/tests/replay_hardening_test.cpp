// Directive numbers outside every range, and a short seeded fuzz of the script reader.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/testing/mutation.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

// Feeds the text to run through an in-memory stream, so a test needs no script file and compares
// only the returned transcript.
std::string transcript(const std::string& script) {
    std::istringstream in(script);
    return run(in);
}

// "!page 99999999999" once aborted the tool (an uncaught std::stoi exception).
TEST(ReplayDirectives, NumbersThatDoNotFitAreReportedAndTheScriptGoesOn) {
    // 2147483648 is one more than a 32-bit int holds. "1.5" and "3x" begin with a readable
    // integer, so they pass only if the whole argument is checked and not just its leading digits.
    const char* const unreadable[] = {
        "!page 99999999999", "!page -99999999999", "!click 2147483648", "!page x", "!click 1.5", "!page 3x",
        "!advance 1e300",    "!advance inf",       "!advance nan",      "!advance -1", "!advance 40000000", "!advance ..",
    };
    for (const char* line : unreadable) {
        const auto out = transcript(std::string("!engine chinese scripted live\n") + line + "\nni\n");
        EXPECT_NE(out.find("unreadable number"), std::string::npos) << line;
        EXPECT_NE(out.find("ni"), std::string::npos) << line;  // the script went on
    }
    // These show that the limits are not too tight: negative pages, position 0 and fractions of a
    // second are read, and 86400 seconds is accepted where 40000000 above is refused.
    for (const char* line : {"!page 1", "!page -1", "!click 0", "!advance 0.45", "!advance 86400"})
        EXPECT_EQ(transcript(line).find("unreadable number"), std::string::npos) << line;
}

TEST(ReaderFuzz, MutatedScriptsRunToTheirEnd) {
    std::ifstream in(RAVO_SOURCE_DIR "/tools/ravo_replay/example.replay");
    std::stringstream example;
    example << in.rdbuf();
    // The second sample keeps the numeric directives and the JSON of !prefs among the mutated
    // input, whatever the example script contains.
    const std::vector<std::string> samples = {example.str(), "!page 1\n!click 2\n!advance 0.5\n!prefs {\"a\": 1}\n"};
    platform::testing::fuzz(samples, 120, 7, [](const std::string& bytes, int) {
        std::istringstream script(bytes);
        (void)run(script);
    });
}

}  // namespace
}  // namespace ravo::replay
