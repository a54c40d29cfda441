#pragma once
// Measures conversion quality on a test set: lines of a reading and its
// accepted answers, tab-separated.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kanakanji_convert {

struct TestCase {
    std::string reading;
    std::vector<std::string> answers;
    bool operator==(const TestCase&) const = default;
};

// Blank lines and lines starting with "#" are skipped; a line without an answer is refused.
std::vector<TestCase> parseTestSet(std::string_view text);

// Levenshtein distance in characters (grapheme clusters).
std::size_t characterDistance(std::string_view a, std::string_view b);

struct Evaluation {
    std::size_t cases = 0;
    std::size_t top1 = 0;
    std::size_t top10 = 0;
    std::size_t errors = 0;      // edits from the first candidate to the nearest answer
    std::size_t characters = 0;  // characters of those answers
    double top1Accuracy() const { return cases ? static_cast<double>(top1) / static_cast<double>(cases) : 0; }
    double top10Recall() const { return cases ? static_cast<double>(top10) / static_cast<double>(cases) : 0; }
    double characterErrorRate() const {
        return characters ? static_cast<double>(errors) / static_cast<double>(characters) : 0;
    }
};

// `convert` gives the ranked candidate texts of a reading.
Evaluation evaluate(const std::vector<TestCase>& cases,
                    const std::function<std::vector<std::string>(const std::string&)>& convert,
                    const std::function<void(const TestCase&, const std::vector<std::string>&)>& onMiss = {});

}  // namespace kanakanji_convert
