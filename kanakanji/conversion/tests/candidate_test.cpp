/*
 * Checks the value types a conversion result is built from: how much input a candidate covers, its
 * reading length, its clause data, and the expansion of template tags in its text. Words are made
 * by hand and no dictionary is opened, so expected values follow from the literals in each test.
 * The template tests stay predictable through a manual clock or random tags with a single possible
 * outcome.
 */
#include <gtest/gtest.h>

#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/template_literal.h"
#include "kanakanji/conversion/tests/conversion_fixture.h"
#include "platform/clock.h"

using namespace kanakanji;
using kanakanji::testing::word;

TEST(ComposingCount, EqualityIsByTheFlattenedRuns) {
    using C = ComposingCount;
    // Neighbouring runs of one kind merge, so 2 and 3 input elements equal 5.
    EXPECT_EQ(C::composite(C::inputCount(2), C::inputCount(3)), C::inputCount(5));
    // A zero run vanishes when flattened, which leaves both sides empty and makes their kinds
    // irrelevant.
    EXPECT_EQ(C::inputCount(0), C::surfaceCount(0));
    EXPECT_EQ(C::composite(C::inputCount(0), C::surfaceCount(3)), C::surfaceCount(3));
    EXPECT_NE(C::composite(C::surfaceCount(1), C::inputCount(1)), C::composite(C::inputCount(1), C::surfaceCount(1)));
    // Nesting is undone before merging: input 1, surface 1, surface 2 becomes input 1, surface 3.
    EXPECT_EQ(C::composite(C::composite(C::inputCount(1), C::surfaceCount(1)), C::surfaceCount(2)),
              C::composite(C::inputCount(1), C::surfaceCount(3)));
    EXPECT_NE(C::inputCount(2), C::surfaceCount(2));
}

TEST(Candidate, RubyCountIsFixedWhenMade) {
    Candidate c("今日は", -10, ComposingCount::inputCount(4), 501, {word("今日", "キョウ", 1285, -5), word("は", "ハ", 261, -2)});
    // キョウ has three characters and ハ one; clearing the words afterwards must not change the 4.
    EXPECT_EQ(c.rubyCount(), 4);
    c.data.clear();
    EXPECT_EQ(c.rubyCount(), 4);
    EXPECT_TRUE(c.inputable());
}

TEST(ClauseDataUnit, DataEndIndexTakesNoPartInEquality) {
    ClauseDataUnit a{12, 1316, "今日", {LatticeRange::input(0, 3)}, 0};
    ClauseDataUnit b = a;
    b.dataEndIndex = 4;
    EXPECT_EQ(a, b);
    b.mid = 13;
    EXPECT_NE(a, b);
}

TEST(Candidate, PrefixClauseStopsAtTheFirstClauseBoundary) {
    // A noun (type 1), a particle (type 2), then a noun: a boundary lies before the second noun.
    const auto c = Candidate::makePrefixClauseCandidate(
        {word("今日", "キョウ", 1285, -5, 30), word("は", "ハ", 261, -2, 500), word("晴れ", "ハレ", 1285, -6, 40)});
    EXPECT_EQ(c.text, "今日は");
    // The value is a fixed -5, not the words' sum of -7; the empty list below gets it too.
    EXPECT_EQ(c.value, -5);
    EXPECT_EQ(c.composingCount, ComposingCount::surfaceCount(4));
    // The particle's 500 does not replace the meaning id 30 of 今日; with no words at all the id is
    // 501.
    EXPECT_EQ(c.lastMid, 30);
    EXPECT_EQ(c.data.size(), 2u);
    EXPECT_EQ(c.rubyCount(), 4);

    const auto empty = Candidate::makePrefixClauseCandidate({});
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.value, -5);
    EXPECT_EQ(empty.composingCount, ComposingCount::surfaceCount(0));
    EXPECT_EQ(empty.lastMid, 501);
}

TEST(Candidate, ParseTemplateExpandsDateAndRandomTagsAndStopsLearning) {
    // 2024-03-05 00:00:00 UTC plus twelve hours, so the day is the same in every time zone near UTC.
    platform::ManualClock clock(platform::TimePoint{} + std::chrono::seconds(1709640000 + 12 * 3600));
    const std::string tag =
        R"(<date format="yyyy" type="western" language="ja_JP" delta="0" deltaunit="1">)";
    EXPECT_EQ(Candidate::parseTemplate(tag + "年と" + tag + "年", clock), "2024年と2024年");
    // Equal bounds leave the draw only one result.
    EXPECT_EQ(Candidate::parseTemplate(R"(<random type="int" value="7,7">)", clock), "7");
    // A tag that does not match the pattern stays as it is.
    EXPECT_EQ(Candidate::parseTemplate(R"(<date format="yyyy">)", clock), R"(<date format="yyyy">)");

    // A lone "<" is not a tag, so both the text and the learning flag must survive.
    Candidate plain("a<b", -1, ComposingCount::inputCount(3), 501, {});
    plain.isLearningTarget = true;
    plain.parseTemplate(clock);
    EXPECT_EQ(plain.text, "a<b");
    EXPECT_TRUE(plain.isLearningTarget);
    Candidate templated(R"(<random type="string" value="吉">)", -1, ComposingCount::inputCount(3), 501, {});
    templated.parseTemplate(clock);
    EXPECT_EQ(templated.text, "吉");
    EXPECT_FALSE(templated.isLearningTarget);
}

TEST(Candidate, ParseTemplateExpandsATagThatAValueProduces) {
    // The random pick is itself a random tag (escaped once more inside the outer one).
    const RandomTemplateLiteral inner(RandomTemplateLiteral::IntRange{3, 3});
    const RandomTemplateLiteral outer(std::vector<std::string>{inner.exportText()});
    // The first expansion yields the inner tag's text, which must be expanded again to reach 3,
    // with the brackets around it kept.
    EXPECT_EQ(Candidate::parseTemplate("[" + outer.exportText() + "]"), "[3]");
}
