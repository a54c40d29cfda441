// The tones that type a selected text: librime is asked which code of each
// character, and of words of three or two characters, offers the text.

#include <algorithm>
#include <tuple>

#include "platform/text.h"
#include "rime/zhuyin_engine.h"

namespace ravo {
namespace {

bool isCode(const std::string& code) { return Zhuyin::syllablesOfCodes(code).has_value(); }
bool isNeutral(const std::string& code) { return code.ends_with('5'); }

}  // namespace

// Finds where librime ranks the text among its candidates for the codes. A single character, or a
// text with another candidate of the same length beside it, is strong. A longer text that stands
// alone is weak, and if a respelling is set it must also be known there. None means not offered or
// not known. The input stays in the session until the next call or the end of codes() clears it.
std::optional<ZhuyinEngine::Position> ZhuyinEngine::position(const std::string& t, const std::vector<std::string>& codes) {
    clearComposition();
    std::string input;
    for (const auto& c : codes) input += (input.empty() ? "" : "'") + c;
    session_.setInput(input);
    const auto list = session_.candidates(codes.size() == 1 ? singleCandidates : wordCandidates);
    const auto found = std::find_if(list.begin(), list.end(), [&](const Candidate& c) { return c.text == t; });
    if (found == list.end()) return std::nullopt;
    const int index = static_cast<int>(found - list.begin());
    const auto sameLength = std::count_if(list.begin(), list.end(), [&](const Candidate& c) {
        return platform::text::characterCount(c.text) == codes.size();
    });
    if (codes.size() == 1 || sameLength > 1) return Position{index, Strength::strong};
    if (!respelling_) return Position{index, Strength::weak};
    std::vector<std::string> syllables;
    for (const auto& c : codes)
        if (auto parsed = Zhuyin::syllablesOfCodes(c); parsed && parsed->size() == 1)
            if (auto p = parsed->front().pinyin()) syllables.push_back(*p);
    if (respelling_->knows(t, syllables)) return Position{index, Strength::weak};
    return std::nullopt;
}

// Works in two passes: first the tones librime accepts for each character are ranked, then words
// of three or two characters choose among them from left to right. The state must be empty,
// because this types into the engine's own session.
std::optional<std::string> ZhuyinEngine::codes(std::string_view typed, const std::vector<std::string>& readings) {
    if (!state_.isEmpty()) return std::nullopt;
    const auto characters = platform::text::characters(typed);
    if (characters.size() != readings.size() || !session_.open()) return std::nullopt;

    std::vector<std::vector<std::string>> ordered(characters.size());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        std::vector<std::pair<int, std::string>> kept;
        for (Zhuyin::Tone tone : Zhuyin::allTones) {
            const std::string code = readings[i] + std::to_string(Zhuyin::rawValue(tone));
            if (!isCode(code)) continue;
            if (auto found = position(characters[i], {code})) kept.emplace_back(found->index, code);
        }
        // One character offered under no tone ends the whole lookup, so every ordered[i] used
        // below has at least one code.
        if (kept.empty()) {
            clearComposition();
            return std::nullopt;
        }
        // The best candidate rank comes first; on a tie a neutral tone goes behind the others,
        // then the code itself decides.
        std::sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) {
            return std::tuple(x.first, isNeutral(x.second), x.second) < std::tuple(y.first, isNeutral(y.second), y.second);
        });
        for (auto& [index, code] : kept) ordered[i].push_back(std::move(code));
    }

    std::vector<std::string> result;
    std::size_t e = 0;
    while (e < characters.size()) {
        bool advanced = false;
        // Three characters are tried before two, and the first width with a match wins with no
        // going back: of five characters, a match on the first three leaves one pair.
        for (std::size_t w : {3u, 2u}) {
            if (e + w > characters.size()) continue;
            // Per character its first two codes, and the neutral one after the first character.
            std::vector<std::vector<std::string>> options;
            std::string window;
            for (std::size_t j = e; j < e + w; ++j) {
                window += characters[j];
                std::vector<std::string> choices(ordered[j].begin(),
                                                 ordered[j].begin() + std::min<std::size_t>(2, ordered[j].size()));
                const std::string neutral = readings[j] + "5";
                if (j > e && std::find(choices.begin(), choices.end(), neutral) == choices.end() && isCode(neutral))
                    choices.push_back(neutral);
                options.push_back(std::move(choices));
            }
            // Compared field by field: strong before weak, then the lower index, then fewer
            // neutral tones, so (0, 4, 1) beats (1, 0, 0). Equal keys keep the earlier
            // combination.
            std::optional<std::tuple<int, int, long>> bestKey;
            std::vector<std::string> best;
            std::vector<std::size_t> at(w, 0);
            while (true) {
                std::vector<std::string> combination;
                for (std::size_t j = 0; j < w; ++j) combination.push_back(options[j][at[j]]);
                if (auto found = position(window, combination)) {
                    const auto key = std::tuple(found->strength == Strength::strong ? 0 : 1, found->index,
                                                std::count_if(combination.begin(), combination.end(), isNeutral));
                    if (!bestKey || key < *bestKey) {
                        bestKey = key;
                        best = combination;
                    }
                }
                // The last character varies fastest.
                std::size_t j = w;
                while (j > 0 && ++at[j - 1] == options[j - 1].size()) at[--j] = 0;
                // j gets to 0 once every index has wrapped. Options of sizes 2 and 3 run (0,0),
                // (0,1), (0,2), (1,0), (1,1), (1,2); three characters take at most 2 x 3 x 3 = 18
                // queries.
                if (j == 0) break;
            }
            if (bestKey) {
                result.insert(result.end(), best.begin(), best.end());
                e += w;
                advanced = true;
                break;
            }
        }
        if (!advanced) {
            // No word was found starting at this character, so its best single code stands.
            result.push_back(ordered[e].front());
            ++e;
        }
    }
    clearComposition();
    std::string joinedCodes;
    // No separator is needed, as each code ends in its tone digit.
    for (const auto& c : result) joinedCodes += c;
    return joinedCodes;
}

}  // namespace ravo
