#pragma once
// Replaces a stretch of one to three words of a sentence by another spelling of
// the same syllables when the language model clearly prefers it in the
// surrounding text. Works on simplified Chinese; never touches the user's words.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/generational_cache.h"
#include "rime/pinyin_words.h"

namespace ravo {

class BlendedLanguageModel;

class SentenceRespeller {
public:
    // What the respeller scores with: the Chinese character model (with the
    // personal n-grams blended in) in the program.
    class Model {
    public:
        virtual ~Model() = default;
        virtual int order() const = 0;
        // Changes whenever the scores may change.
        virtual std::uint64_t version() const = 0;
        // Natural-log probability of the text's characters after the context.
        virtual float logProbability(std::string_view text, std::string_view context) const = 0;
        // True when logProbability is the in-order sum of scalarLogProbability
        // over scalars(text), each after the order() - 1 scalars before it (the
        // last of scalars(context), start-of-text marks for an empty context):
        // the respeller then scores a text by going on from what it scored of
        // its beginning, so that a sentence that grew by a letter costs what
        // changed at its end.
        virtual bool sumsScalars() const { return false; }
        virtual std::u32string scalars(std::string_view) const { return {}; }
        virtual float scalarLogProbability(char32_t, std::span<const char32_t>) const { return 0; }
    };
    static std::shared_ptr<const Model> model(std::shared_ptr<const BlendedLanguageModel> blended);

    // How much a respelling must beat the text it replaces (natural log).
    struct Margins {
        float window = 4.0f;        // a window, but for a one-word sentence after preceding text
        float afterContext = 1.0f;  // the one word of a sentence after preceding text
        // When set, the whole respelled sentence must also beat the engine's by
        // this much (but for a one-word sentence after preceding text); the
        // evaluation tries it, the input method does not.
        std::optional<float> sentence;
        bool operator==(const Margins&) const = default;
    };
    static constexpr float wordWeight = 0.3f;
    static constexpr int longestWord = 3;
    static constexpr int longestWindow = 3;
    static constexpr std::size_t candidateLimit = 400;
    static constexpr std::size_t keptCandidates = 32;

    SentenceRespeller(std::shared_ptr<const Model> model, std::shared_ptr<const PinyinWords> words);

    const Margins& margins() const { return margins_; }
    void setMargins(Margins margins) { margins_ = margins; }

    // Characters of preceding text the model looks at.
    int contextLength() const;

    const std::unordered_set<std::string>& userWords() const { return userWords_; }
    void setUserWords(std::unordered_set<std::string> words);
    int longestUserWord() const { return longestUserWord_; }

    // `readings` hold one syllable per character each, preferred first. None
    // when nothing can or need be changed.
    std::optional<std::string> respelled(std::string_view sentence, const std::vector<std::vector<std::string>>& readings,
                                         std::string_view after);
    // A user word, or a table word under exactly these syllables.
    bool knows(std::string_view text, std::span<const std::string> syllables) const;
    // Where the words of a sentence end (character offsets, the last one n),
    // split as respelling splits it; a character the table does not know under
    // its syllable (an empty one for a syllable not known) is a word of its
    // own, and no end falls inside a user word. Empty when the syllables do not
    // match the characters.
    std::vector<std::size_t> wordEnds(std::string_view sentence, const std::vector<std::string>& syllables) const;
    // What a window scores: the model's log-probability of the text and the
    // right context after the left one (cut and padded to contextLength()).
    float score(const std::string& text, std::string_view left, std::string_view right);

    const Model& languageModel() const { return *model_; }
    const PinyinWords& words() const { return *words_; }

private:
    struct Piece {
        std::string text;
        std::vector<std::string> syllables;  // one per character
        float logProbability = 0;
    };

    static constexpr float unknownCharacter = -30.0f;
    std::optional<std::vector<std::size_t>> split(const std::vector<std::string>& characters,
                                                  const std::vector<std::string>& syllables,
                                                  std::optional<float> unknown) const;
    std::optional<std::vector<Piece>> segment(const std::vector<std::string>& characters,
                                              const std::vector<std::string>& syllables) const;
    float scoreByScalars(std::string_view text, std::string_view context);
    std::vector<PinyinWords::Spelling> candidates(const std::vector<std::string>& syllables);

    std::shared_ptr<const Model> model_;
    std::shared_ptr<const PinyinWords> words_;
    Margins margins_;
    GenerationalCache<std::uint64_t, float> scores_{50'000};
    // Sums over the beginnings of scored texts, by context and scalars.
    GenerationalCache<std::uint64_t, float> prefixScores_{100'000};
    std::uint64_t scoredVersion_ = 0;
    GenerationalCache<std::uint64_t, std::vector<PinyinWords::Spelling>> spellingCache_{2'048};
    std::unordered_set<std::string> userWords_;
    int longestUserWord_ = 0;
};

}  // namespace ravo
