#pragma once
// Re-spells the words of a converted candidate with other spellings of the
// same reading, keeping a change only when the blended character model and
// the dictionary path together score the sentence higher. The lattice alone
// ranks by dictionary values and connection costs. Main thread only.

#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/generational_cache.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/dicdata_store.h"

namespace ravo {

class BlendedLanguageModel;

class HomophoneRefiner {
public:
    // One spelling of a reading, with what scoring it needs worked out once.
    struct Spelling {
        std::vector<kanakanji::DicdataElement> words;
        std::string text;   // the words joined
        float own = 0;      // their clamped values summed
        // The path cost's terms between its two outer connections, in the
        // order they are added: each word's clamped value, and between
        // neighbours their connection cost.
        std::vector<float> inner;
    };
    using Spellings = std::vector<Spelling>;
    // Generations of this many readings: a Japanese text of a few pages.
    static constexpr int cacheGeneration = 1024;
    static constexpr int localScoreGeneration = 4096;
    // Left class ids of particles and auxiliaries, never re-spelled.
    static constexpr std::int64_t functionClassFirst = 147;
    static constexpr std::int64_t functionClassLast = 554;

    HomophoneRefiner(std::shared_ptr<kanakanji::DicdataStore> dictionary, kanakanji::ConvertRequestOptions options);

    kanakanji::Candidate refine(const kanakanji::Candidate& candidate, const std::string& leftContext,
                                const BlendedLanguageModel& model);
    // With the model's score of the candidate's text after the context, when
    // the caller has it already.
    kanakanji::Candidate refine(const kanakanji::Candidate& candidate, const std::string& leftContext,
                                const BlendedLanguageModel& model, float textScore);

    // A re-spelling is taken only when it scores `margin` above the current
    // spelling, and never when its words' own value falls more than `rareGap`
    // below the word it replaces (a common word is not traded for a rare one).
    struct Guards {
        float margin = 0;
        float rareGap = std::numeric_limits<float>::infinity();
        float modelWeight = 1;  // the character model's share of a total
    };
    void setGuards(Guards guards) {
        if (guards.modelWeight != guards_.modelWeight) localScores_.removeAll();
        guards_ = guards;
    }
    const Guards& guards() const { return guards_; }

    void setUserWords(const std::vector<kanakanji::DicdataElement>& words);
    std::unordered_set<std::string> userWords() const;
    int longestUserWord() const { return longestUserWord_; }
    const kanakanji::ConvertRequestOptions& options() const { return options_; }
    const GenerationalCache<std::string, std::shared_ptr<const Spellings>>& spellingCache() const { return spellings_; }

    // The pieces of refine, for the tests.
    std::optional<std::pair<std::vector<kanakanji::DicdataElement>, bool>> splitLeadingKana(
        const kanakanji::DicdataElement& element);
    std::set<std::pair<int, int>> protectedRanges(const std::string& text) const;
    float pathCost(const std::vector<kanakanji::DicdataElement>& words, std::int64_t leftRcid, std::int64_t rightLcid);
    // Looked up once per reading, then shared from the cache.
    std::shared_ptr<const Spellings> spellings(const std::string& reading);
    Spelling spelling(std::vector<kanakanji::DicdataElement> words) const;

private:
    kanakanji::Candidate refine(const kanakanji::Candidate& candidate, const std::string& leftContext,
                                const BlendedLanguageModel& model, const std::optional<float>& textScore);
    float pathCost(const Spelling& spelling, std::int64_t leftRcid, std::int64_t rightLcid);
    float localScore(const BlendedLanguageModel& model, const std::string& window, const std::string& before);

    // A text scored in a local window, after the characters before it.
    struct LocalWindow {
        std::string before;
        std::string text;
        bool operator==(const LocalWindow&) const = default;
    };
    struct LocalWindowHash {
        std::size_t operator()(const LocalWindow& w) const {
            return std::hash<std::string>()(w.before) * 31 + std::hash<std::string>()(w.text);
        }
    };

    std::shared_ptr<kanakanji::DicdataStore> dictionary_;
    kanakanji::KanaKanjiConverter lookup_;
    kanakanji::ConvertRequestOptions options_;
    GenerationalCache<std::string, std::shared_ptr<const Spellings>> spellings_{2 * cacheGeneration};
    // The texts of the user words, each with the round of setUserWords that
    // last saw it: a new round keeps the entries of unchanged words.
    std::unordered_map<std::string, std::uint64_t> userWords_;
    std::uint64_t round_ = 0;
    int longestUserWord_ = 0;
    Guards guards_;
    // Local scores under the model (identity and version) they were made with.
    GenerationalCache<LocalWindow, float, LocalWindowHash> localScores_{2 * localScoreGeneration};
    std::uint64_t scoredBy_ = 0;
    std::uint64_t scoredVersion_ = 0;
};

}  // namespace ravo
