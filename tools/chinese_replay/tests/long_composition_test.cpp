// A pinyin composition at its longest, typed through the session: the next
// letter is refused as any letter the engine cannot take is, so the
// composition is committed and the key passes on to the application.

#include <gtest/gtest.h>

#include <sstream>

#include "rime/rime_engine.h"
#include "tools/chinese_replay/chinese_engine_kinds.h"
#include "tools/ravo_replay/replay.h"

namespace ravo::replay {
namespace {

TEST(LongComposition, TheLetterPastTheBoundCommitsWhatWasTypedAndPassesOn) {
    addChineseEngineKinds(RAVO_RIME_ENGINE_SHARED);
    std::string letters;
    while (letters.size() < RimeEngine::maximumInput) letters += "nihao";
    std::istringstream script("!engine chinese rime\n" + letters + "\nn\n");
    const std::string transcript = run(script);
    const auto last = transcript.rfind("> n\n");
    ASSERT_NE(last, std::string::npos);
    const std::string tail = transcript.substr(last);
    std::string expected;
    for (std::size_t i = 0; i < letters.size() / 5; ++i) expected += "你好";
    EXPECT_NE(tail.find("  passed on\n"), std::string::npos) << tail;
    EXPECT_NE(tail.find("marked none"), std::string::npos) << tail;
    EXPECT_NE(tail.find("committed \"" + expected + "\""), std::string::npos) << tail;
    // Every letter before it was taken into the composition.
    EXPECT_EQ(transcript.substr(0, last).find("passed on"), std::string::npos);
}

}  // namespace
}  // namespace ravo::replay
