#pragma once
// Measures conversion quality on a test set: lines of a reading and its
// accepted answers, tab-separated. A set whose comment lines before its first
// case include one starting with "# weighted" gives each case a weight in its
// last field (how often the case occurs); every figure is then weighted.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kanakanji_convert {

struct TestCase {
    std::string reading;
    std::vector<std::string> answers;
    double weight = 1;
    bool operator==(const TestCase&) const = default;
};

// Blank lines and lines starting with "#" are skipped; a line without an
// answer, or with a weight that is not a positive number, is refused.
std::vector<TestCase> parseTestSet(std::string_view text);

// Levenshtein distance in characters (grapheme clusters).
std::size_t characterDistance(std::string_view a, std::string_view b);

struct Evaluation {
    std::size_t cases = 0;
    double weight = 0;      // the cases' weights summed
    double top1 = 0;
    double top10 = 0;
    double errors = 0;      // edits from the first candidate to the nearest answer
    double characters = 0;  // characters of those answers
    double top1Accuracy() const { return weight > 0 ? top1 / weight : 0; }
    double top10Recall() const { return weight > 0 ? top10 / weight : 0; }
    double characterErrorRate() const { return characters > 0 ? errors / characters : 0; }
};

// `convert` gives the ranked candidate texts of a reading.
Evaluation evaluate(const std::vector<TestCase>& cases,
                    const std::function<std::vector<std::string>(const std::string&)>& convert,
                    const std::function<void(const TestCase&, const std::vector<std::string>&)>& onMiss = {});

}  // namespace kanakanji_convert
