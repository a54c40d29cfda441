/*
 * Turns word lists into weighted words, and weighted words into a character model. Each reader
 * loads its whole file, cuts it with lines() and skips the lines it cannot use, so a damaged line
 * costs one word and not the build. Essay weights and ipadic costs run in opposite directions;
 * both are mapped to small repeat counts, which buildModel passes to the builder with the text.
 * Failures of the whole input, such as an empty list, are thrown instead.
 */
#include "tools/lm_builder/word_lists.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <map>
#include <stdexcept>
#include <string_view>

#include "platform/files.h"
#include "tools/rime_data/opencc_simplifier.h"

namespace ravo::lmbuilder {
namespace {
namespace fs = std::filesystem;

// The number must fill the field: "12x", " 12", an empty field and a value too large for 64 bits
// all give nullopt.
std::optional<std::int64_t> integer(std::string_view field) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

std::string fromEucJp(std::string_view bytes) {
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), "EUC-JP");
    // ICU marks the string as bogus when it cannot open the converter; without this check every
    // file would read as empty.
    if (text.isBogus()) throw std::runtime_error("ICU has no EUC-JP converter");
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}
}  // namespace

// The views point into the caller's text, which must outlive them; that is why the readers keep
// the file in a named string. A blank line gives an empty view, but a final "\n" adds no line
// after it: "a\n\nb\n" gives a, an empty line and b.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

std::int64_t timesForEssayWeight(std::int64_t weight) {
    const auto w = static_cast<std::uint64_t>(std::max<std::int64_t>(weight, 0));
    // This is the bit width of w + 1, at most 32: 0 gives 1, 255 gives 9, 4000 gives 12. Adding
    // one keeps a zero weight countable, and the unsigned type keeps the largest weight from
    // overflowing.
    return std::min<std::int64_t>(1 + std::bit_width(w + 1) - 1, 32);
}

// Each 1000 less in cost is one more count, between 1 and 16: 3000 gives 9, 11500 gives 1, -5000
// gives 16.
std::int64_t timesForCost(std::int64_t cost) { return std::clamp<std::int64_t>((12000 - cost) / 1000, 1, 16); }

std::vector<WeightedWord> readEssay(const fs::path& file) {
    const std::string text = platform::readFile(file);
    std::vector<WeightedWord> words;
    for (std::string_view line : lines(text)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0) continue;
        const auto weight = integer(line.substr(tab + 1));
        if (!weight) continue;
        words.push_back({std::string(line.substr(0, tab)), timesForEssayWeight(*weight)});
    }
    return words;
}

std::vector<WeightedWord> simplified(std::vector<WeightedWord> words) {
    std::vector<std::string> texts;
    texts.reserve(words.size());
    for (const auto& w : words) texts.push_back(w.text);
    const auto converted = simplifiedWithOpenCC(texts);
    // Relies on one converted text for each word, in the same order. Words that become equal are
    // not merged; each keeps its own times.
    for (std::size_t i = 0; i < words.size(); ++i) words[i].text = converted[i];
    return words;
}

std::vector<WeightedWord> readIpadic(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".csv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    // Keyed by surface, so the words come out sorted by their bytes, and taking the minimum makes
    // the order of files and lines irrelevant.
    std::map<std::string, std::int64_t> lowestCost;
    for (const auto& file : files) {
        const std::string text = fromEucJp(platform::readFile(file));
        for (std::string_view line : lines(text)) {
            // surface, left id, right id, cost, features...
            std::string_view fields[4];
            std::size_t found = 0;
            std::string_view rest = line;
            for (; found < 4; ++found) {
                const std::size_t comma = rest.find(',');
                if (comma == std::string_view::npos) break;
                fields[found] = rest.substr(0, comma);
                rest.remove_prefix(comma + 1);
            }
            // A field counts only when a comma ends it, so a line that stops right after its cost
            // is skipped too.
            if (found < 4 || fields[0].empty()) continue;
            const auto cost = integer(fields[3]);
            if (!cost) continue;
            auto [it, inserted] = lowestCost.try_emplace(std::string(fields[0]), *cost);
            if (!inserted) it->second = std::min(it->second, *cost);
        }
    }
    std::vector<WeightedWord> words;
    words.reserve(lowestCost.size());
    for (const auto& [surface, cost] : lowestCost) words.push_back({surface, timesForCost(cost)});
    return words;
}

std::vector<WeightedWord> readSentences(const fs::path& file, std::int64_t times) {
    const std::string text = platform::readFile(file);
    std::vector<WeightedWord> sentences;
    for (std::string_view line : lines(text))
        if (!line.empty()) sentences.push_back({std::string(line), times});
    return sentences;
}

CharacterLanguageModelBuilder::Model buildModel(const std::vector<WeightedWord>& words, int order, double prune) {
    CharacterLanguageModelBuilder builder(order);
    builder.pruneThreshold = prune;
    for (const auto& word : words) builder.add(word.text, word.times);
    auto model = builder.build();
    if (!model) throw std::runtime_error("the word list is empty");
    return std::move(*model);
}

}  // namespace ravo::lmbuilder
