/*
 * Splits a Chinese text into the word-list words that make it most probable and joins their
 * syllables. One scan of the list collects the words that occur in the text, together with the sum
 * of the weights; a pass over the character positions then builds the best split from them. There
 * is no result unless words cover the whole text.
 */
#include "rime/chinese_readings.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"
#include "rime/word_list_line.h"

namespace ravo::ChineseReadings {
namespace {

namespace text = platform::text;

struct Entry {
    std::vector<std::string> syllables;
    double count = 0;
    std::size_t length = 0;
};

std::size_t scalarLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::optional<std::vector<std::string>> syllables(std::string_view input, std::string_view wordList) {
    const auto characters = text::characters(input);
    const std::size_t n = characters.size();
    if (n == 0) return std::nullopt;
    // The first scalar of every character, to reject most lines before decoding them.
    std::unordered_set<std::string_view> firsts;
    for (const auto& character : characters)
        firsts.insert(std::string_view(character).substr(0, scalarLength(character[0])));

    std::unordered_map<std::string, Entry> entries;
    double total = 0;
    forEachLine(wordList, [&](std::string_view raw) {
        const auto line = WordListLine::parse(raw);
        if (!line) return;
        // Added before the filters below, so that a word's probability relates to the whole list
        // and not just to the words found in the text.
        total += line->weight;
        if (line->word.empty()) return;
        const std::size_t first = scalarLength(static_cast<unsigned char>(line->word[0]));
        if (line->word.size() < first || !firsts.contains(line->word.substr(0, first))) return;
        const std::string word = text::fromScalars(text::scalars(line->word));
        if (input.find(word) == std::string_view::npos) return;
        auto found = entries.find(word);
        // Strictly greater: of several usable lines for one word the heaviest stays, the first on
        // a tie, and a weight of 0 is never stored, which keeps the logarithm below finite.
        if (!(line->weight > (found == entries.end() ? 0.0 : found->second.count))) return;
        const auto pieces = line->syllables();
        const std::size_t length = text::characterCount(word);
        if (pieces.size() != length) return;
        entries[word] = Entry{{pieces.begin(), pieces.end()}, line->weight, length};
    });
    if (!(total > 0)) return std::nullopt;
    std::size_t longest = 0;
    for (const auto& [word, entry] : entries) longest = std::max(longest, entry.length);

    struct Best {
        double score = 0;
        std::vector<std::string> syllables;
    };
    // best[i] is the best reading of the first i characters, none when no words cover them
    // exactly. With a total of 1000, a two-character word of weight 50 scores log 0.05, about
    // -3.0, and beats two single characters of weight 100 each, log 0.01, about -4.6.
    std::vector<std::optional<Best>> best(n + 1);
    best[0] = Best{};
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t k = i > longest ? i - longest : 0; k < i; ++k) {
            if (!best[k]) continue;
            std::string word;
            for (std::size_t j = k; j < i; ++j) word += characters[j];
            auto found = entries.find(word);
            if (found == entries.end()) continue;
            const double score = best[k]->score + std::log(found->second.count / total);
            // k rises, so on equal scores the split with the longer last word, found first, stays.
            if (best[i] && !(best[i]->score < score)) continue;
            Best next{score, best[k]->syllables};
            next.syllables.insert(next.syllables.end(), found->second.syllables.begin(), found->second.syllables.end());
            best[i] = std::move(next);
        }
    }
    if (!best[n]) return std::nullopt;
    return best[n]->syllables;
}

}  // namespace ravo::ChineseReadings
