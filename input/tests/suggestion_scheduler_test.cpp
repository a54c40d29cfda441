#include "input/suggestion_scheduler.h"

#include <gtest/gtest.h>

#include "input/testing/scripted_assistant.h"

namespace ravo {
namespace {

// A scheduler whose composition is a reading the test sets.
class SchedulerTest : public ::testing::Test {
protected:
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    std::shared_ptr<testing::ScriptedAssistant> assistant = std::make_shared<testing::ScriptedAssistant>();
    std::optional<std::string> reading;
    int arrivals = 0;
    SuggestionScheduler scheduler{loop, SuggestionScheduler::Hooks{
                                            .currentRequest = [this] { return request(); },
                                            .assistant = [this] { return assistant; },
                                            .composes = [this](const std::string& r) { return reading == r; },
                                            .arrived = [this] { ++arrivals; },
                                        }};

    // As the session's: none without a reading or without an assistant.
    std::optional<CompositionRequest> request() const {
        if (!reading || !assistant) return std::nullopt;
        return CompositionRequest(InputMode::chinese, *reading, *reading, "", true, {AssistLanguage::english});
    }
    void type(const std::string& r) {
        reading = r;
        scheduler.update();
    }
    void wait(double s) { loop.advance(platform::seconds(s)); }
    static CompositionSuggestions answer() { return CompositionSuggestions{{"中国人们"}, {}}; }
};

TEST_F(SchedulerTest, AsksOnceAfterTheReadingStoodStill) {
    type("zhongguor");
    wait(0.3);
    type("zhongguore");  // the wait starts again
    wait(0.3);
    EXPECT_TRUE(assistant->suggestions.empty());
    wait(0.2);
    ASSERT_EQ(assistant->suggestions.size(), 1u);
    EXPECT_EQ(assistant->suggestions[0].request.reading, "zhongguore");
    scheduler.update();  // the same reading is not asked again while pending
    wait(1);
    EXPECT_EQ(assistant->suggestions.size(), 1u);

    assistant->answer(0, answer());
    EXPECT_EQ(arrivals, 1);
    ASSERT_TRUE(scheduler.suggestions());
    EXPECT_EQ(scheduler.suggestions()->reading, "zhongguore");
    EXPECT_FALSE(scheduler.pendingReading());
    scheduler.update();  // nor once answered
    wait(1);
    EXPECT_EQ(assistant->suggestions.size(), 1u);
}

TEST_F(SchedulerTest, AnAnswerForAReadingNoLongerComposedIsDropped) {
    type("zhongguoren");
    wait(0.5);
    ASSERT_EQ(assistant->suggestions.size(), 1u);
    reading = "zhongguo";  // changed without an update: the answer no longer fits
    assistant->answer(0, answer());
    EXPECT_EQ(arrivals, 0);
    EXPECT_FALSE(scheduler.suggestions());
}

TEST_F(SchedulerTest, ARequestThatNoLongerHoldsWhenTheWaitEndsIsNotSent) {
    type("zhongguoren");
    reading.reset();  // the composition ended without an update
    wait(0.5);
    EXPECT_TRUE(assistant->suggestions.empty());
    EXPECT_FALSE(scheduler.pendingReading());

    type("zhongguoren");
    assistant.reset();  // the assistant went away during the wait
    wait(0.5);
    EXPECT_FALSE(scheduler.pendingReading());
}

TEST_F(SchedulerTest, DroppingCancelsThePendingRequestAndForgetsTheAnswer) {
    type("zhongguoren");
    wait(0.5);
    assistant->answer(0, answer());
    ASSERT_TRUE(scheduler.suggestions());
    type("nihaoshijie");
    wait(0.5);
    ASSERT_EQ(assistant->suggestions.size(), 2u);
    scheduler.drop();
    EXPECT_FALSE(scheduler.suggestions());
    assistant->answer(1, answer());  // cancelled: never answered
    EXPECT_EQ(arrivals, 1);
    type("nihaoshijie");
    wait(0.5);
    EXPECT_EQ(assistant->suggestions.size(), 3u);  // dropped, so asked again
}

}  // namespace
}  // namespace ravo
