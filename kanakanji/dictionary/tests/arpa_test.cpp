// The ARPA section reader both the word model's builder and the dictionary
// generator read their n-grams with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kanakanji/dictionary/arpa.h"

using namespace kanakanji;

namespace {

std::string joined(const arpa::Gram& g) {
    std::string out;
    for (const auto w : g.words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

TEST(ArpaReader, ReadsEachSectionsWellFormedLinesOnly) {
    const std::string text =
        "\\data\\\nngram 1=3\n\n"
        "\\1-grams:\n"
        "-99\t<s>\t-0.5\n"
        "-1.5\tき/機\t-0.2\r\n"
        "-2.0\tか/買\n"
        "0.5\tあ/亜\t-0.1\n"      // a probability above 0
        "nan\tい/以\n"             // not finite
        "-1x\tう/宇\n"             // not a number
        "-1.0 え/絵\n"             // no tab
        "-1.0\tお/尾 か/可\n"      // two words in the 1-grams
        "-1.0\t\xff\xfe\n"         // not UTF-8
        "-3.0\tく/句\tjunk\n"      // an unreadable back-off reads as 0
        "\n\\2-grams:\n"
        "-0.3\tき/機  が/が\t-0.25\n"  // two spaces still make two words
        "-0.4\tき/機\n"
        "\\end\\\n"
        "-0.1\tけ/毛\n";
    struct Case {
        int n;
        std::vector<std::string> words;
        std::vector<float> probabilities, backoffs;
    };
    const std::vector<Case> cases = {
        {1, {"<s>", "き/機", "か/買", "く/句"}, {-99, -1.5f, -2.0f, -3.0f}, {-0.5f, -0.2f, 0, 0}},
        {2, {"き/機 が/が"}, {-0.3f}, {-0.25f}},
        {3, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const auto grams = arpa::readSection(text, c.n);
        ASSERT_EQ(grams.size(), c.words.size());
        for (std::size_t i = 0; i < grams.size(); ++i) {
            EXPECT_EQ(joined(grams[i]), c.words[i]);
            EXPECT_FLOAT_EQ(grams[i].probability, c.probabilities[i]);
            EXPECT_FLOAT_EQ(grams[i].backoff, c.backoffs[i]);
        }
    }
    EXPECT_TRUE(arpa::hasSection(text, 2));
    EXPECT_FALSE(arpa::hasSection(text, 3));
}

TEST(ArpaReader, ATextWithoutTheSectionGivesNothing) {
    for (const std::string text : {"", "\\data\\\nngram 1=1\n", "\\1-grams:", "\\1-grams:\n\\2-grams:\n-1\tあ/あ い/い\n"})
        EXPECT_TRUE(arpa::readSection(text, 1).empty()) << text;
}

}  // namespace
