/*
 * Checks the record of a word the user has typed or added: how its reading becomes a lookup key,
 * how it is scored, and how it is compared and stored. The key depends on the input mode, and for
 * Chinese a second form serves text entered without apostrophes. The score adds fixed bonuses to a
 * use count that fades with time, with the current time passed in so that results can be repeated.
 * Dates count seconds from 2001 as a double and must survive the way through a clock's time point.
 */
#include "core/learned_word.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_set>

namespace ravo {
namespace {

TEST(LearnedWord, NormalisesReadingsPerMode) {
    struct Case {
        InputMode mode;
        const char* reading;
        const char* normalized;
        const char* entered;
    };
    const Case cases[] = {
        {InputMode::chinese, "Xi'An", "xi'an", "xian"},
        {InputMode::chinese, "ni'hao", "nihao", "nihao"},
        {InputMode::chinese, "fan'ge", "fan'ge", "fange"},
        {InputMode::chinese, "'an", "an", "an"},
        {InputMode::chinese, "xi'", "xi", "xi"},
        {InputMode::chinese, "xi''an", "xi'an", "xian"},
        {InputMode::chinese, "zhong guo", "zhongguo", "zhongguo"},
        {InputMode::japanese, "カーナビ", "かーなび", "かーなび"},
        {InputMode::japanese, "\u30F4", "\u3094", "\u3094"},
        {InputMode::japanese, "ｶﾅ", "ｶﾅ", "ｶﾅ"},  // half-width katakana stay
        {InputMode::japanese, "とう\u3000きょう る", "とうきょうる", "とうきょうる"},
        {InputMode::japanese, "Tokyo", "Tokyo", "Tokyo"},
        {InputMode::english, "New York", "new york", "new york"},
        {InputMode::english, "ÉCOLE", "école", "école"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LearnedWord::normalize(c.reading, c.mode), c.normalized) << c.reading;
        EXPECT_EQ(LearnedWord::normalizeEntered(c.reading, c.mode), c.entered) << c.reading;
    }
}

// Plain ASCII readings take a shorter road; spaces, capitals, runs and ends of
// apostrophes, controls and CR LF come out of it as out of the general one.
TEST(LearnedWord, NormalisesASCIIChineseReadingsAsAnyOther) {
    const std::pair<const char*, const char*> cases[] = {
        {"XI ' AN", "xi'an"}, {"n ' g", "n'g"}, {"a'  ", "a"},       {"''a", "a"},
        {"a''o", "a'o"},     {"\n'a", "\n'a"},  {"tab\t'e", "tab\t'e"}, {"", ""},
        {" ' ", ""},         {"Zhong'E", "zhong'e"}, {"A\r\n'e", "a\r\n'e"}, {"x'\r\n", "x\r\n"},
        {"b'\x7f", "b\x7f"}, {"\xC3\x89'a", "\xC3\xA9'a"},
    };
    for (const auto& [reading, normalized] : cases)
        EXPECT_EQ(LearnedWord::normalize(reading, InputMode::chinese), normalized) << reading;
}

TEST(LearnedWord, ScoresPinnedThenUserWordsThenUseFadingWithTime) {
    const Date now{800'000'000};
    // Builds a word last used the given number of days before now, so that a negative number puts
    // the use in the future.
    auto word = [&](std::int64_t count, double daysAgo, bool pinned = false,
                    LearnedWord::Kind kind = LearnedWord::Kind::learned) {
        return LearnedWord::make(1, InputMode::chinese, "ni", "你", kind, count, pinned, now,
                                 now.adding(-daysAgo * 86400));
    };
    EXPECT_DOUBLE_EQ(word(0, 0).score(now), 0);
    // log2(3 + 1) = 2, not yet faded on the day of use. After 30 days the factor is exp(-1).
    EXPECT_DOUBLE_EQ(word(3, 0).score(now), 2);
    EXPECT_NEAR(word(3, 30).score(now), 2 * std::exp(-1.0), 1e-12);
    // A negative age counts as zero. Otherwise a clock set back would let the score grow above its
    // unfaded value.
    EXPECT_DOUBLE_EQ(word(3, -1).score(now), 2);  // used "in the future"
    // 1000 for the pin and 100 for a user word. The count is 0 and adds nothing.
    EXPECT_DOUBLE_EQ(word(0, 0, true, LearnedWord::Kind::user).score(now), 1100);
    EXPECT_DOUBLE_EQ(word(0, 0, true).score(now), 1000);
    // Counts from foreign files never give NaN.
    EXPECT_DOUBLE_EQ(word(-50, 0).score(now), 0);
    EXPECT_FALSE(std::isnan(word(INT64_MAX, 0).score(now)));

    // One use may be an accident. Two uses, a pin or the user's own entry establish a word.
    EXPECT_FALSE(word(1, 0).isEstablished());
    EXPECT_TRUE(word(2, 0).isEstablished());
    EXPECT_TRUE(word(0, 0, true).isEstablished());
    EXPECT_TRUE(word(0, 0, false, LearnedWord::Kind::user).isEstablished());
}

TEST(LearnedWord, ScoresEveryCountByLog2OfCountPlusOne) {
    const Date now{800'000'000};
    // The counts run across a power of two without a gap and then far beyond, so a shortcut for
    // small counts must agree with the formula on both sides of its limit.
    const std::int64_t counts[] = {1, 2, 7, 100, 254, 255, 256, 257, 4096, 1'000'000'000'000};
    for (std::int64_t count : counts) {
        const auto word = LearnedWord::make(1, InputMode::english, "a", "a", LearnedWord::Kind::learned, count, false,
                                            now, now.adding(-86400));
        // One day of fading gives the factor exp(-1/30), the same for each count.
        EXPECT_DOUBLE_EQ(word.score(now), std::log2(static_cast<double>(count) + 1) * std::exp(1.0 / -30)) << count;
    }
}

TEST(LearnedWord, ValuesCompareAndHashEveryField) {
    const LearnedWord a = LearnedWord::make(7, InputMode::chinese, "zhongguo", "中国", LearnedWord::Kind::learned, 1,
                                            false, Date{1}, Date{2});
    EXPECT_EQ(a.shown, "中国");
    EXPECT_FALSE(a.script);
    LearnedWord b = a;
    b.lastUsed = Date{3};
    LearnedWord c = a;
    c.count = 2;
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    const std::unordered_set<LearnedWord> set = {a, b, c, a};
    // Four insertions leave three values, because a is given twice. b and c differ from it in one
    // field each, and that suffices.
    EXPECT_EQ(set.size(), 3u);
    const WordDeletion d{InputMode::japanese, "かな", "仮名", LearnedWord::Kind::user, Date{5}};
    EXPECT_EQ(std::unordered_set<WordDeletion>({d, d}).size(), 1u);

    // The numbers 0 and 1 are the stored form, so they must not be reassigned. An unknown number
    // gives no kind here and an exception when decoded from JSON.
    EXPECT_EQ(LearnedWord::kindFromRaw(0), LearnedWord::Kind::learned);
    EXPECT_EQ(LearnedWord::kindFromRaw(1), LearnedWord::Kind::user);
    EXPECT_FALSE(LearnedWord::kindFromRaw(2));
    EXPECT_FALSE(LearnedWord::kindFromRaw(-1));
    EXPECT_EQ(nlohmann::json(LearnedWord::Kind::user).dump(), "1");
    EXPECT_EQ(nlohmann::json::parse("0").get<LearnedWord::Kind>(), LearnedWord::Kind::learned);
    EXPECT_THROW(nlohmann::json::parse("2").get<LearnedWord::Kind>(), DecodingError);
}

TEST(Date, CountsSecondsSince2001AndRoundTripsStoredValues) {
    using namespace std::chrono;
    // 1 January 2001, 00:00 UTC, in Unix seconds.
    const platform::TimePoint reference{seconds(978307200)};
    EXPECT_EQ(Date::from(reference).secondsSinceReferenceDate, 0);
    EXPECT_EQ(Date::from(reference + milliseconds(1500)).secondsSinceReferenceDate, 1.5);
    EXPECT_EQ(Date::from(reference - seconds(1)).secondsSinceReferenceDate, -1);
    // Near 8e8 neighbouring doubles are about 1.2e-7 seconds apart, so the time point must resolve
    // finer steps than that to give back the identical value. The negative date lies before 1970.
    for (double stored : {0.0, 788918400.123456789, -1e9, 1.5e9 + 1.0 / 3}) {
        const Date d{stored};
        EXPECT_EQ(Date::from(d.timePoint()), d) << stored;
    }
    // Converting a double that is too large for the integer is undefined in C++, so such a date is
    // held at the latest time point.
    EXPECT_EQ(Date{1e300}.timePoint(), platform::TimePoint::max());
    platform::ManualClock clock(reference + hours(24));
    EXPECT_EQ(Date::now(clock), Date{86400});
}

}  // namespace
}  // namespace ravo
