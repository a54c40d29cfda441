/*
 * Decides whether typed letters can be cut into pinyin syllables and, from that and two word
 * lists, whether they go before or after the engine's candidates. The constructor derives the
 * syllable prefixes and the longest syllable length, and segments() uses both to end its search
 * early. Changing `syllables` afterwards would leave those two out of date.
 */
#include "core/text_analysis/latin_inference.h"

#include <algorithm>
#include <vector>

#include "platform/text.h"

namespace ravo {
namespace {

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lowercased(std::string_view text) {
    if (!isASCII(text)) return platform::text::lowercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

LatinInference::LatinInference(WordSet syllables_, WordSet englishWords_, WordSet allowList_)
    : LatinInference(std::move(syllables_), PackedWordSet(englishWords_), std::move(allowList_)) {}

LatinInference::LatinInference(WordSet syllables_, PackedWordSet englishWords_, WordSet allowList_)
    : syllables(std::move(syllables_)), englishWords(std::move(englishWords_)), allowList(std::move(allowList_)) {
    for (const auto& s : syllables) {
        auto bounds = platform::text::characterBoundaries(s);
        longestSyllable = std::max(longestSyllable, static_cast<int>(bounds.size()) - 1);
        // Starts at 1 to leave out the empty prefix and includes the whole syllable: "hao" adds
        // "h", "ha" and "hao".
        for (std::size_t i = 1; i < bounds.size(); ++i) syllablePrefixes.emplace(s.substr(0, bounds[i]));
    }
}

// marked[i] means the first i characters can be cut. With "ni" and "hao" as syllables, "nih" marks
// 2, and the "h" left over passes only as an unfinished last syllable. Without any syllables every
// text passes.
bool LatinInference::segments(std::string_view text, bool unfinishedLast) const {
    if (syllables.empty() || text.empty()) return true;
    const std::vector<std::size_t> bounds = platform::text::characterBoundaries(text);
    const int n = static_cast<int>(bounds.size()) - 1;
    auto character = [&](int i) { return text.substr(bounds[i], bounds[i + 1] - bounds[i]); };
    std::vector<bool> marked(n + 1, false);
    marked[0] = true;
    for (int i = 0; i < n; ++i) {
        if (!marked[i]) continue;
        if (character(i) == "'") {
            marked[i + 1] = true;
            continue;
        }
        for (int j = i; j < n && j - i < longestSyllable; ++j) {
            if (character(j) == "'") break;
            std::string_view piece = text.substr(bounds[i], bounds[j + 1] - bounds[i]);
            if (syllables.contains(piece)) marked[j + 1] = true;
            bool prefix = syllablePrefixes.contains(piece);
            if (unfinishedLast && j == n - 1 && prefix) return true;
            // No syllable starts with this piece, so longer pieces cannot match either.
            if (!prefix) break;
        }
    }
    return marked[n];
}

bool LatinInference::isPinyin(std::string_view text) const { return segments(text, true); }

bool LatinInference::isFullSyllables(std::string_view text) const { return segments(text, false); }

bool LatinInference::isEnglishWord(std::string_view text) const {
    std::string lower = lowercased(text);
    if (allowList.contains(lower)) return true;
    return platform::text::characterCount(lower) >= 3 && englishWords.contains(lower);
}

LatinInference::Placement LatinInference::placement(std::string_view typed) const {
    std::string lower = lowercased(typed);
    if (allowList.contains(lower)) return Placement::first;
    for (const std::string& c : platform::text::characters(typed)) {
        bool letter = c.size() == 1 && ((c[0] >= 'a' && c[0] <= 'z') || (c[0] >= 'A' && c[0] <= 'Z'));
        if (!letter && c != "'") return Placement::first;
        if (c[0] >= 'A' && c[0] <= 'Z') return Placement::first;
    }
    if (!segments(lower, true)) return Placement::first;
    // Words of up to three characters go last even when they are English, since the letters also
    // read as pinyin.
    if (!englishWords.contains(lower) || platform::text::characterCount(lower) <= 3) return Placement::last;
    // A longer English word goes last only if it cuts into complete syllables, as "women" does
    // with "wo" and "men".
    return segments(lower, false) ? Placement::last : Placement::first;
}

}  // namespace ravo
