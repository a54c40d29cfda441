/*
 * Checks the candidates that are calculated from the typed text instead of looked up: numerals,
 * sums, dates, times and weekdays. The tables pair an input and a mode with the complete list
 * expected, and texts() runs the query at a fixed moment, so the results do not depend on the
 * clock. Calendar and time zone are given explicitly too. The last test changes the zone of a live
 * object to show what copies share.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/computed_candidates/computed_candidates.h"

using namespace ravo;
using namespace std::chrono;

namespace {

// 2026-01-05 (a Monday) 09:05 in Tokyo.
const platform::TimePoint mondayMorning = sys_days{year{2026} / January / 5} + hours(0) + minutes(5);

// Returns the texts in the order offered, and on the way checks that each candidate is marked as
// computed and carries neither annotation nor name. Comparing the returned vector therefore tests
// order and completeness too.
std::vector<std::string> texts(const ComputedCandidates& c, std::string_view text, InputMode mode,
                               platform::TimePoint now = mondayMorning) {
    std::vector<std::string> out;
    for (const auto& candidate : c.candidates(text, mode, now)) {
        EXPECT_EQ(candidate.source, Candidate::Source::computed());
        EXPECT_FALSE(candidate.annotation);
        EXPECT_FALSE(candidate.name);
        out.push_back(candidate.text);
    }
    return out;
}

using Texts = std::vector<std::string>;

struct Case {
    const char* text;
    InputMode mode;
    Texts expected;
};

}  // namespace

// Chinese input needs a leading v in either case; Japanese takes bare digits, and English offers
// nothing. Forms that coincide appear once: １ is 一 both as a number and digit by digit. Money has
// at most two decimals here, so 12.5 gives 5 jiao while 1.234 gets no amount. The 17-digit number
// keeps its digit forms alone. A sum offers the result first, then the full equation.
TEST(ComputedCandidates, NumbersAndExpressions) {
    const ComputedCandidates computed("gregorian", "Asia/Tokyo");
    const Case cases[] = {
        {"v123", InputMode::chinese, {"一百二十三", "壹佰贰拾叁", "壹佰贰拾叁元整", "１２３", "123"}},
        {"v12.5", InputMode::chinese, {"壹拾贰元伍角", "１２．５", "12.5"}},
        {"v1+2", InputMode::chinese, {"3", "1+2=3"}},
        {"V10", InputMode::chinese, {"十", "壹拾", "壹拾元整", "１０", "10"}},
        {"v0", InputMode::chinese, {"零", "零元整", "０", "0"}},
        {"v1.234", InputMode::chinese, {"１．２３４", "1.234"}},
        {"v", InputMode::chinese, {}},
        {"v1.2.3", InputMode::chinese, {}},
        {"v12a", InputMode::chinese, {}},
        {"v12345678901234567", InputMode::chinese, {"１２３４５６７８９０１２３４５６７", "12345678901234567"}},
        {"１２３", InputMode::japanese, {"百二十三", "一二三", "１２３"}},
        {"１", InputMode::japanese, {"一", "１"}},
        {"１＋２", InputMode::japanese, {"3", "1+2=3"}},
        {"3×4", InputMode::japanese, {"12", "3×4=12"}},
        {"10ー3", InputMode::japanese, {"7", "10ー3=7"}},
        {"1.5", InputMode::japanese, {"１．５"}},
        {"ー", InputMode::japanese, {}},
        {"(", InputMode::japanese, {}},
        {"", InputMode::japanese, {}},
        {"123", InputMode::english, {}},
        {"jintian", InputMode::english, {}},
        {"nihao", InputMode::chinese, {}},
        {"ねこ", InputMode::japanese, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(computed, c.text, c.mode), c.expected) << c.text;
}

// Offsets count from Monday the 5th: qiantian is two days back, Saturday the 3rd, and houtian two
// days on, Wednesday the 7th. Pinyin is matched without regard to case, but katakana キョウ does not
// stand for hiragana きょう. The Japanese era year of 2026 is 2026 - 2019 + 1 = 8.
TEST(ComputedCandidates, DatesTimesAndWeekdays) {
    const ComputedCandidates computed("gregorian", "Asia/Tokyo");
    const Case cases[] = {
        {"jintian", InputMode::chinese, {"2026年1月5日", "2026-01-05", "二〇二六年一月五日", "1月5日 星期一"}},
        {"JinTian", InputMode::chinese, {"2026年1月5日", "2026-01-05", "二〇二六年一月五日", "1月5日 星期一"}},
        {"qiantian", InputMode::chinese, {"2026年1月3日", "2026-01-03", "二〇二六年一月三日", "1月3日 星期六"}},
        {"zuotian", InputMode::chinese, {"2026年1月4日", "2026-01-04", "二〇二六年一月四日", "1月4日 星期日"}},
        {"houtian", InputMode::chinese, {"2026年1月7日", "2026-01-07", "二〇二六年一月七日", "1月7日 星期三"}},
        {"shijian", InputMode::chinese, {"09:05", "9点05分", "2026-01-05 09:05"}},
        {"xingqi", InputMode::chinese, {"星期一", "周一"}},
        {"きょう", InputMode::japanese, {"2026年1月5日", "2026/01/05", "令和8年1月5日", "1月5日(月)"}},
        {"おととい", InputMode::japanese, {"2026年1月3日", "2026/01/03", "令和8年1月3日", "1月3日(土)"}},
        {"いま", InputMode::japanese, {"9:05", "9時5分"}},
        {"ようび", InputMode::japanese, {"月曜日"}},
        {"キョウ", InputMode::japanese, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(computed, c.text, c.mode), c.expected) << c.text;

    // Day arithmetic crosses month, year and era boundaries.
    const auto newYear = sys_days{year{2019} / January / 1} + hours(3);  // 12:00 in Tokyo
    EXPECT_EQ(texts(computed, "zuotian", InputMode::chinese, newYear),
              (Texts{"2018年12月31日", "2018-12-31", "二〇一八年十二月三十一日", "12月31日 星期一"}));
    // Noon in Tokyo on the last day of Heisei, so today and tomorrow fall in different eras.
    const auto eraChange = sys_days{year{2019} / April / 30} + hours(3);
    // Entry 2 is the era form, and its first six bytes are the two era characters at three bytes
    // each in UTF-8. The year after them is left unchecked.
    EXPECT_EQ(texts(computed, "あした", InputMode::japanese, eraChange)[2].substr(0, 6), "令和");
    EXPECT_EQ(texts(computed, "きょう", InputMode::japanese, eraChange)[2], "平成31年4月30日");
}

TEST(ComputedCandidates, TimeZoneAndCalendarChoices) {
    ComputedCandidates computed("gregorian", "Asia/Tokyo");
    // Taken before the zone changes, so it keeps Tokyo as its own zone while sharing the formatter
    // cache.
    const ComputedCandidates copy = computed;
    EXPECT_EQ(texts(computed, "いま", InputMode::japanese), (Texts{"9:05", "9時5分"}));
    const std::size_t before = computed.cachedFormatterCount();
    // One formatter for each of the two time forms.
    EXPECT_EQ(before, 2u);
    EXPECT_EQ(texts(computed, "いま", InputMode::japanese), (Texts{"9:05", "9時5分"}));
    EXPECT_EQ(computed.cachedFormatterCount(), before);  // reused

    // Takes effect at the next query. London is on UTC in January, which puts the fixed moment at
    // 0:05 on the same date.
    computed.timeZone = "Europe/London";
    EXPECT_EQ(texts(computed, "いま", InputMode::japanese), (Texts{"0:05", "0時5分"}));
    EXPECT_EQ(texts(computed, "jintian", InputMode::chinese)[0], "2026年1月5日");
    // Eight hours behind UTC in January, so the moment falls at 16:05 on the previous day.
    computed.timeZone = "America/Los_Angeles";
    EXPECT_EQ(texts(computed, "jintian", InputMode::chinese)[0], "2026年1月4日");
    EXPECT_EQ(copy.cachedFormatterCount(), computed.cachedFormatterCount());  // one shared cache
    EXPECT_GT(computed.cachedFormatterCount(), before + 2);                   // old ones kept

    // Tokyo times still come out right after formatters for other zones joined the shared cache.
    EXPECT_EQ(texts(copy, "いま", InputMode::japanese), (Texts{"9:05", "9時5分"}));
    // The zone of the machine varies, so the test asks just for a name.
    EXPECT_FALSE(ComputedCandidates::currentTimeZone().empty());
}
