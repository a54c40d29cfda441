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
    ASSERT_TRUE(script);
    EXPECT_EQ(run(script), read(RAVO_SOURCE_DIR "/tools/ravo_replay/example.expected"));
}

TEST(Replay, KeyLinesCarryNamesTextAndModifiers) {
    auto keys = parseKeys("delete control");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].keyCode, VirtualKey::deleteKey);
    EXPECT_EQ((*keys)[0].modifiers, KeyModifiers::control);

    keys = parseKeys("ab shift");
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->size(), 2u);
    EXPECT_EQ((*keys)[0].characters, "A");
    EXPECT_EQ((*keys)[0].charactersIgnoringModifiers, "a");
    EXPECT_EQ((*keys)[1].keyCode, 11);

    EXPECT_FALSE(parseKeys("a hyper"));
}

TEST(Replay, UnknownDirectivesAndKindsAreReported) {
    std::istringstream script("!bogus\n!engine chinese nosuch\n");
    const auto out = run(script);
    EXPECT_NE(out.find("unknown directive"), std::string::npos);
    EXPECT_NE(out.find("unknown engine kind"), std::string::npos);
}

}  // namespace
}  // namespace ravo::replay
