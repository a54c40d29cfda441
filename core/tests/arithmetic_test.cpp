/*
 * Pins down the arithmetic evaluator and its number formatter through tables of input and expected
 * output. Evaluation gives an optional number, where no value means that the text is not an
 * expression or has no finite result. The tests go from accepted grammar to refused text, then to
 * extreme nesting, and end with display text, where one check runs both steps in a row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "core/computed_candidates/arithmetic.h"

using namespace ravo;

// The less obvious rules: powers group from the right, so 2^3^2 is 2^9 = 512; a leading minus
// binds tighter than a power, so -2^2 is (-2)^2 = 4; a remainder takes the sign of the dividend,
// so -7%3 is -1. In 1/10^400 the power overflows to infinity, and dividing by that gives 0.
TEST(Arithmetic, EvaluatesPrecedenceAssociativityAndSigns) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1+2*3", 7},       {"(1+2)*3", 9},   {"2^3^2", 512},     {"-2^2", 4},     {"2^-1", 0.5},
        {"--3", 3},         {"3--2", 5},      {"3*-2", -6},       {"1-2-3", -4},   {"8/4/2", 1},
        {"7%3", 1},         {"-7%3", -1},     {"7.5%2", 1.5},     {"-5", -5},      {".5+.5", 1},
        {"5.+1", 6},        {"1 + 2", 3},     {"1/10^400", 0},    {"((((2))))*3", 6},
        // Full-width digits and marks, multiplication and division signs, the long-vowel minus.
        {"２×（３＋４）", 14}, {"８÷２", 4},      {"５ー３", 2},       {"１\u3000＋\u3000２", 3},
    };
    for (const auto& c : cases) {
        auto value = Arithmetic::evaluate(c.text);
        // Stops the test before the next line reads an empty optional.
        ASSERT_TRUE(value) << c.text;
        EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
    }
}

// A lone number is refused because it has no operator. There is no unary plus, no implied
// multiplication as in 2(3), and no exponent notation. Infinite or undefined final results are
// refused too: 10^400 overflows, and 10^400-10^400 is infinity minus infinity.
TEST(Arithmetic, RefusesWhatIsNotPlainlyArithmetic) {
    for (const char* text : {
             "42", "4.2", "+", "1,000+1", "2e3+1", "1\t+2", "abc", "", "1+x", "1\xCC\x81+2",  // gate
             "5/0", "5%0", "0/0", "5/0.0", "5/(1-1)", "5/-0",                              // by zero
             "1.5.2+1", ".+1", "2(3)", "(2)(3)", "1+2)", "(1+2", "()", "(+)", "+5", "5+", "1++2",
             "10^400", "10^400-10^400", "(-8)^(1/3)", "9999999999999999999999999999999999999999"
             "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
             "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
             "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
             "999999999999999999999999999999999999999*1"})
        EXPECT_EQ(Arithmetic::evaluate(text), std::nullopt) << text;
}

TEST(Arithmetic, DeepInputGivesNoResultInsteadOfOverflowingTheStack) {
    const std::size_t n = 200000;
    const std::string cases[] = {
        std::string(n, '(') + "1" + std::string(n, ')') + "+1",
        std::string(n, '-') + "1",
        [&] {
            // Powers group from the right, so a chain of them nests as deeply as brackets do.
            std::string s;
            for (std::size_t i = 0; i < n; ++i) s += "1^";
            return s + "1";
        }(),
        std::string(n, '(') + "1+1",
    };
    for (const auto& text : cases) EXPECT_EQ(Arithmetic::evaluate(text), std::nullopt) << text.substr(0, 20);

    // Ordinary nesting still works, and long flat input is fine.
    EXPECT_EQ(Arithmetic::evaluate(std::string(50, '(') + "1" + std::string(50, ')') + "+1"), 2);
    // Together with the 50 brackets above, this keeps a depth limit from being set too low for
    // ordinary input.
    EXPECT_EQ(Arithmetic::evaluate(std::string(100, '-') + "1"), 1);
    std::string flat = "0";
    // A chain of additions groups from the left and adds no depth, so its length must not count
    // against the nesting limit.
    for (int i = 0; i < 100000; ++i) flat += "+1";
    EXPECT_EQ(Arithmetic::evaluate(flat), 100000);
}

// At most ten decimals are shown and trailing zeros are dropped, so 2/3 ends in a rounded 7 and
// 2.5 stays short. A value that rounds to zero loses its minus sign, as -1e-12 shows.
TEST(Arithmetic, FormatsForDisplay) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {7.0, "7"},
        {-12.0, "-12"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.3333333333"},
        {2.0 / 3, "0.6666666667"},
        {1e15, "1000000000000000"},
        {123.456, "123.456"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {0.00000000001, "0"},
        {-1e-12, "0"},
        {0.00000000005, "0"},   // half to even at the tenth digit
        {0.00000000015, "0.0000000002"},
        {999999999999999.0, "999999999999999"},
        {1e16 + 2, "10000000000000002"},
    };
    for (const auto& c : cases) EXPECT_EQ(Arithmetic::format(c.value), c.text) << c.value;
    EXPECT_EQ(Arithmetic::format(*Arithmetic::evaluate("0.1+0.2")), "0.3");
}
