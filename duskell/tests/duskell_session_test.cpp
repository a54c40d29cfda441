// The engine on the generated default dictionary, typed through the input session.

#include <gtest/gtest.h>

#include <algorithm>

#include "duskell/duskell_engine.h"
#include "duskell/tests/engine_fixture.h"
#include "platform/testing/temporary_folder.h"
#include "input/testing/session_rig.h"

namespace ravo {
namespace {

class DuskellSession : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_shared<DuskellEngine>(DuskellEngine::Configuration(folder.path()));
        rig.source->engines[InputMode::japanese] = engine;
        // As the hub does after every change of the learned words.
        rig.source->learnedWordsListeners.push_back([this] { engine->setUserWords(testing::userWords(*rig.store)); });
        rig.start();
        rig.session->setMode(InputMode::japanese, true);
    }

    std::string marked() const {
        std::string out;
        for (const auto& segment : rig.session->display().segments) out += segment.text;
        return out;
    }

    std::vector<std::string> candidates() const {
        std::vector<std::string> out;
        if (const auto& shown = rig.session->display().candidates)
            for (const auto& c : shown->candidates) out.push_back(c.text);
        return out;
    }

    platform::testing::TemporaryFolder folder{"duskell-session"};
    testing::SessionRig rig;
    std::shared_ptr<DuskellEngine> engine;
};

// The converter's best path for this reading starts with 教は; 今日は is its
// second first clause, and the whole sentence is its second conversion.
TEST_F(DuskellSession, SpaceConvertsASentenceIntoItsClauses) {
    rig.press("kyouhaiitenkidesu");
    EXPECT_EQ(engine->state().reading, "きょうはいいてんきです");
    const auto predicted = candidates();
    const auto whole = std::find(predicted.begin(), predicted.end(), "今日はいい天気です");
    EXPECT_TRUE(whole != predicted.end() && whole - predicted.begin() < 3) << ::testing::PrintToString(predicted);

    rig.press("space");
    auto state = engine->state();
    ASSERT_EQ(state.phase, CompositionState::Phase::converting);
    // The focused first clause is followed by the preview of the rest; the caret sits after the focus.
    ASSERT_EQ(state.segments.size(), 2u);
    EXPECT_EQ(state.segments[0].role, CompositionSegment::Role::focused);
    EXPECT_EQ(state.segments[1].text, "いい天気です");
    EXPECT_EQ(state.caret, static_cast<int>(platform::text::characterCount(state.segments[0].text)));
    const auto clauses = testing::texts(engine->focusCandidates());
    const auto today = std::find(clauses.begin(), clauses.end(), "今日は");
    ASSERT_TRUE(today != clauses.end() && today - clauses.begin() < 3) << ::testing::PrintToString(clauses);
    for (int i = 0; i < 10 && marked() != "今日はいい天気です"; ++i) rig.press("space");
    EXPECT_EQ(marked(), "今日はいい天気です");
    rig.press("return");
    ASSERT_FALSE(rig.client->inserted.empty());
    EXPECT_EQ(rig.client->inserted.back(), "今日はいい天気です");
    ASSERT_FALSE(rig.store->storedWords.empty());
}

TEST_F(DuskellSession, LiveConversionShowsTheBestConversionInline) {
    auto configuration = engine->configuration();
    configuration.liveConversion = true;
    engine->update(configuration);
    rig.press("kyouhaiitenkidesu");
    const auto state = engine->state();
    ASSERT_EQ(state.segments.size(), 1u);
    EXPECT_EQ(state.segments[0].role, CompositionSegment::Role::input);
    EXPECT_EQ(state.markedText(), engine->predictions().front().text);
    EXPECT_EQ(state.caret, static_cast<int>(platform::text::characterCount(state.markedText())));
    const std::string shown = marked();
    rig.press("return");
    ASSERT_FALSE(rig.client->inserted.empty());
    EXPECT_EQ(rig.client->inserted.back(), shown);
}

// A clause chosen over the converter's first is learned at once; the session
// offers it right after the engine's first, and first once it is established
// (used twice).
TEST_F(DuskellSession, ACommittedClauseIsLearnedAndRankedFirstOnceEstablished) {
    // The candidates of きしょう after two Spaces, then the composition dropped.
    const auto offered = [&] {
        rig.press("kishou");
        rig.press("space");
        rig.press("space");
        const auto shown = candidates();
        rig.press("escape");
        rig.press("escape");
        return shown;
    };
    const auto choose = [&](const std::string& wanted) {
        rig.press("kishou");
        rig.press("space");
        for (int i = 0; i < 10 && marked() != wanted; ++i) rig.press("space");
        ASSERT_EQ(marked(), wanted);
        rig.press("return");
        ASSERT_EQ(rig.client->inserted.back(), wanted);
        // The document would rank its own words first; only learning is tested here.
        rig.clearDocument();
    };
    const auto first = offered();
    ASSERT_GE(first.size(), 2u);
    const std::string wanted = first[1];

    choose(wanted);
    auto shown = offered();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[1], wanted);

    choose(wanted);
    shown = offered();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0], wanted);
    // The engine holds it as an established user word.
    ASSERT_EQ(engine->userWords().size(), 1u);
    EXPECT_EQ(engine->userWords()[0].word, wanted);
    EXPECT_EQ(engine->userWords()[0].baseValue, -5.0f);
}

// A word the dictionary does not know, committed once, is the engine's first
// conversion of its reading the next time.
TEST_F(DuskellSession, ALearnedNewWordIsTheFirstConversionNextTime) {
    rig.press("morihanakou");
    rig.press("space");
    const std::string before = engine->state().markedText();
    rig.press("escape");
    rig.press("escape");
    rig.store->add(InputMode::japanese, "もりはなこう", "森花光");
    rig.source->learnedWordsDidChange();
    rig.press("morihanakou");
    rig.press("space");
    EXPECT_NE(before, "森花光");
    ASSERT_FALSE(engine->focusCandidates().empty());
    EXPECT_EQ(engine->focusCandidates().front().text, "森花光");
}

}  // namespace
}  // namespace ravo
