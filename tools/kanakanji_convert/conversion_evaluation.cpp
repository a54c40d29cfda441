/*
 * Reads a test set and scores a converter on it. parseTestSet turns the text into cases, each with
 * at least one answer; evaluate calls the converter once for each case, in order, and adds up
 * weighted hits, edits and answer lengths, with characterDistance measuring the edits. The sums
 * become rates only in Evaluation's own methods.
 */
#include "tools/kanakanji_convert/conversion_evaluation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "platform/text.h"

namespace kanakanji_convert {

std::vector<TestCase> parseTestSet(std::string_view text) {
    std::vector<TestCase> cases;
    std::size_t start = 0, lineNumber = 0;
    bool weighted = false;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') {
            if (cases.empty() && line.starts_with("# weighted")) weighted = true;
            if (end == text.size()) break;
            continue;
        }
        TestCase c;
        std::size_t fieldStart = 0;
        bool first = true;
        while (true) {
            const auto tab = line.find('\t', fieldStart);
            const auto field = line.substr(fieldStart, tab == std::string_view::npos ? std::string_view::npos : tab - fieldStart);
            if (first) c.reading = std::string(field);
            else if (!field.empty()) c.answers.emplace_back(field);
            first = false;
            if (tab == std::string_view::npos) break;
            fieldStart = tab + 1;
        }
        // The weight was collected as the last answer: the fields きょう, 今日, 12 first give the
        // answers 今日 and 12, then weight 12 and the one answer 今日.
        if (weighted && !c.answers.empty()) {
            const std::string& field = c.answers.back();
            double weight = 0;
            const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), weight);
            // from_chars stops at the first character it cannot use, so 12x is caught by ptr; it
            // also accepts nan and inf, which the last two tests refuse.
            if (ec != std::errc{} || ptr != field.data() + field.size() || !(weight > 0) || !std::isfinite(weight))
                throw std::invalid_argument("line " + std::to_string(lineNumber) + " needs a positive weight");
            c.weight = weight;
            c.answers.pop_back();
        }
        // Checked after the weight is taken off, so a weighted line of only a reading and a weight
        // is refused too.
        if (c.reading.empty() || c.answers.empty())
            throw std::invalid_argument("line " + std::to_string(lineNumber) + " needs a reading and an answer");
        cases.push_back(std::move(c));
        if (end == text.size()) break;
    }
    return cases;
}

// Keeps one row of the edit table: after i rounds, row[j] is the distance from the first i
// characters of a to the first j of b. 今日は against 京は goes from 0 1 2 through 1 1 2 and 2 2 2 to 3
// 3 2, so the distance is 2.
std::size_t characterDistance(std::string_view a, std::string_view b) {
    const auto x = platform::text::characters(a);
    const auto y = platform::text::characters(b);
    std::vector<std::size_t> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const std::size_t above = row[j];
            // diagonal is the previous round's row[j - 1], saved before it was overwritten.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

// Each case needs an answer; with none, best would stay at its huge starting value and swamp the
// errors.
Evaluation evaluate(const std::vector<TestCase>& cases,
                    const std::function<std::vector<std::string>(const std::string&)>& convert,
                    const std::function<void(const TestCase&, const std::vector<std::string>&)>& onMiss) {
    Evaluation result;
    for (const auto& c : cases) {
        const auto candidates = convert(c.reading);
        auto accepted = [&](const std::string& text) {
            return std::find(c.answers.begin(), c.answers.end(), text) != c.answers.end();
        };
        ++result.cases;
        result.weight += c.weight;
        const bool top1 = !candidates.empty() && accepted(candidates.front());
        if (top1) result.top1 += c.weight;
        const auto top10End = candidates.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(10, candidates.size()));
        if (std::any_of(candidates.begin(), top10End, accepted)) result.top10 += c.weight;
        // The nearest accepted answer to the first candidate (an empty one when there is none).
        std::size_t best = std::numeric_limits<std::size_t>::max(), length = 0;
        const std::string first = candidates.empty() ? std::string() : candidates.front();
        for (const auto& answer : c.answers) {
            const auto d = characterDistance(first, answer);
            if (d < best) {
                best = d;
                length = platform::text::characterCount(answer);
            }
        }
        // The rate is total edits over total characters, not a mean of rates: at equal weights, 1
        // edit in 2 characters and 0 in 8 give 0.1, not 0.25.
        result.errors += c.weight * static_cast<double>(best);
        result.characters += c.weight * static_cast<double>(length);
        if (!top1 && onMiss) onMiss(c, candidates);
    }
    return result;
}

}  // namespace kanakanji_convert
