#pragma once
// The Japanese composition engine: a stateful adapter over one kana-kanji
// converter. While composing it shows the kana (or their live conversion)
// after any clauses already fixed, with predictions as candidates; while
// converting it cuts the composition into clauses confirmed one at a time.
// Main thread only; every request runs synchronously.

#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/composition_engine.h"
#include "duskell/model_words.h"
#include "duskell/sentence_scores.h"
#include "kanakanji/composing/composing_text.h"
#include "kanakanji/composing/roman2kana_typo_rule.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/conversion/text_replacer.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/word_model.h"

namespace ravo {

class BlendedLanguageModel;
class HomophoneRefiner;

class DuskellEngine final : public CompositionEngine {
public:
    struct Configuration {
        bool kanaInput = false;
        bool predictions = true;
        bool liveConversion = false;
        bool typoCorrection = true;
        bool phoneticRomaji = false;
        bool contextualN = false;
        // The neural model file requests name; none is neural conversion off.
        std::optional<std::filesystem::path> pellornModel;
        // Learning-memory and user-dictionary folder of the conversion package.
        std::filesystem::path workingDirectory;

        Configuration() = default;
        explicit Configuration(std::filesystem::path workingDirectory)
            : workingDirectory(std::move(workingDirectory)) {}
        bool operator==(const Configuration&) const = default;
    };

    struct UserWord {
        std::string reading;  // as typed, hiragana or katakana
        std::string text;
        bool isEstablished = false;

        UserWord(std::string reading, std::string text, bool isEstablished)
            : reading(std::move(reading)), text(std::move(text)), isEstablished(isEstablished) {}
        bool operator==(const UserWord&) const = default;
    };

    // A converter of its own that has answered one request with the model
    // loaded; lives from loadPellorn until adopt.
    struct PellornConverter {
        std::shared_ptr<kanakanji::KanaKanjiConverter> converter;
        std::filesystem::path modelFile;
        const std::filesystem::path& model() const { return modelFile; }
    };

    // The default dictionary read into memory.
    struct MemoryDictionary {
        std::shared_ptr<kanakanji::DicdataStore> store;
    };

    // What the engine asks of its converter; the real converter unless a test
    // scripts the results.
    class Requests {
    public:
        virtual ~Requests() = default;
        virtual kanakanji::ConversionResult requestCandidates(const kanakanji::ComposingText& input,
                                                              const kanakanji::ConvertRequestOptions& options) = 0;
        virtual void stopComposition() = 0;
    };

    // Over the default dictionary, not preloaded; throws
    // kanakanji::DefaultDictionaryError when the dictionary is not installed.
    explicit DuskellEngine(Configuration configuration);
    // Over a given store (a small dictionary, an in-memory one); with
    // `requests`, conversions come from it instead of the converter.
    DuskellEngine(Configuration configuration, std::shared_ptr<kanakanji::DicdataStore> dictionary,
                  std::shared_ptr<Requests> requests = nullptr);
    ~DuskellEngine() override;
    DuskellEngine(const DuskellEngine&) = delete;
    DuskellEngine& operator=(const DuskellEngine&) = delete;

    // Configuration, user words, neural model, in-memory dictionary.
    void update(const Configuration& configuration);
    const Configuration& configuration() const { return configuration_; }
    void setUserWords(const std::vector<UserWord>& words);
    const std::vector<kanakanji::DicdataElement>& userWords() const { return userWords_; }
    static kanakanji::DicdataElement dictionaryForm(const UserWord& word);
    // Both run on a thread of their own and touch no engine; like every
    // std::async future, one dropped unread waits for its thread. loadPellorn
    // gives none when the model did not load and answer once (any failure);
    // loadMemoryDictionary's get() rethrows kanakanji::DefaultDictionaryError
    // when the dictionary is not installed.
    static std::future<std::optional<PellornConverter>> loadPellorn(std::filesystem::path model,
                                                                   std::filesystem::path workingDirectory);
    static std::future<MemoryDictionary> loadMemoryDictionary();
    // Both only while nothing is composed (the caller checks state().isEmpty()).
    void adopt(PellornConverter pellorn);
    void adopt(MemoryDictionary dictionary);
    bool holdsPellorn() const { return loadedPellorn_.has_value(); }
    const std::optional<std::filesystem::path>& loadedPellorn() const { return loadedPellorn_; }

    // Installed by the hub; scores the re-ranking and the refiner.
    const std::shared_ptr<BlendedLanguageModel>& languageModel() const { return languageModel_; }
    void setLanguageModel(std::shared_ptr<BlendedLanguageModel> model) {
        languageModel_ = std::move(model);
        scores_.clear();
    }
    // The word model the re-ranking scores words with; the default
    // dictionary's (when built) for an engine made on it.
    const std::shared_ptr<const kanakanji::WordModel>& wordModel() const { return wordModel_; }
    void setWordModel(std::shared_ptr<const kanakanji::WordModel> model) {
        wordModel_ = std::move(model);
        linkWordModel();
    }
    HomophoneRefiner& refiner();
    bool hasRefiner() const { return loadedRefiner_ != nullptr; }
    // How far the language model must carry a conversion before it moves the
    // converter's first: measured on the tuning split of the held-out text.
    struct Reranking {
        float margin = 0;
        float refinerMargin = 0;
        float refinerRareGap = std::numeric_limits<float>::infinity();
        // Each conversion's words priced by the word model: this many times
        // its log10 probability joins the score (0 leaves the model out).
        float wordWeight = 0;
        // The word model inside the converter's search: each word's bigram
        // lift times `searchWeight`, its unigram times `searchUnigram`, and
        // `searchUnknown` for a word the model lacks.
        float searchWeight = 0, searchUnigram = 0, searchUnknown = 0;
        // A re-spelling of the refiner that the word model scores more than
        // `refinerWordGate` (log10) below the conversion it replaces is taken
        // only when it clears `refinerSureMargin` in place of the refiner's
        // margin: the character model alone trades common words for
        // homophones of the counted prose.
        float refinerWordGate = std::numeric_limits<float>::infinity();
        float refinerSureMargin = std::numeric_limits<float>::infinity();
        // The character model's share of every score, in the re-ranking and
        // the refiner; 0 leaves it out, and the refiner with it.
        float modelWeight = 1;
        // A re-spelling of a sentence by the refiner is taken only when it
        // scores, as the re-ranking scores a conversion before the margin,
        // `respelledLead` above the one it replaces (whether the converter
        // offered it or not), or when it is the converter's own first: the
        // refiner weighs the character model around one word against a margin
        // of its own and would otherwise undo what the re-ranking chose.
        float respelledLead = -std::numeric_limits<float>::infinity();
        bool operator==(const Reranking&) const = default;
    };
    static Reranking measuredReranking();
    void setReranking(const Reranking& reranking);
    const Reranking& reranking() const { return reranking_; }

    kanakanji::KanaKanjiConverter& converter() { return *converter_; }
    const std::shared_ptr<kanakanji::DicdataStore>& dictionary() const { return dictionary_; }
    // The options of every engine request.
    kanakanji::ConvertRequestOptions requestOptions(bool prediction) const;

    // Composition engine.
    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view character) const override;
    void insert(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void moveCaret(CaretMotion motion) override;
    bool convert() override;
    void cancelConversion() override;
    void highlight(int index) override;
    SelectionResult select(int index) override;
    void moveFocus(bool forward) override;
    void resizeFocus(int by) override;
    std::optional<Commit> commitConverted() override;
    std::optional<Commit> commitRaw() override;
    void clear() override;
    void restore(std::string_view reading) override;
    void setLeftContext(std::string_view text) override;

    // Read-outs of the composition, for the hub and the tests.
    const kanakanji::ComposingText& composing() const { return composing_; }
    const std::vector<kanakanji::Candidate>& predictions() const { return predictions_; }
    const std::vector<kanakanji::Candidate>& focusCandidates() const { return focusCandidates_; }
    const std::optional<std::string>& liveText() const { return liveText_; }
    const std::string& followingText() const { return followingText_; }
    const std::string& leftContext() const { return leftContext_; }
    bool isConverting() const { return converting_; }

    // Words typed as pronounced (は read ワ) and the penalty their value takes.
    struct PhoneticSpelling {
        std::string word;
        std::string pronounced;  // katakana
        float penalty;
    };
    static const std::vector<PhoneticSpelling>& phoneticSpellings();
    static const std::vector<kanakanji::Roman2KanaTypoRule>& singleNTypoRules();
    // Built on first need, kept for the engine's life.
    const std::vector<kanakanji::DicdataElement>& phoneticWordList();

private:
    // Hands the word model and the search's weights to the converter.
    void linkWordModel();
    struct FixedClause {
        std::string text;
        std::string reading;
        std::string typed;
        kanakanji::ComposingText before;  // the unconverted composition before this clause was cut off
        kanakanji::Candidate chosen;      // what was confirmed, offered first when the clause is reopened
    };
    struct Following {
        int length = 0;
        std::string text;
        std::string reading;
        std::optional<kanakanji::Candidate> candidate;  // the words of `text`, when known
    };
    struct Request {
        kanakanji::ComposingText input;
        kanakanji::ConversionResult result;
    };
    // The last two requests, the most recent last. A romaji key asks for the
    // composition (predictions) and for its kana before the pending letters
    // (live text), which is what a key before asked for: one conversion a key.
    class RecentRequests {
    public:
        const kanakanji::ConversionResult* find(const kanakanji::ComposingText& input) {
            if (newest_ && newest_->input == input) return &newest_->result;
            if (older_ && older_->input == input) {
                std::swap(older_, newest_);
                return &newest_->result;
            }
            return nullptr;
        }
        const kanakanji::ConversionResult& add(kanakanji::ComposingText input, kanakanji::ConversionResult result) {
            older_ = std::move(newest_);
            newest_ = Request{std::move(input), std::move(result)};
            return newest_->result;
        }
        void reset() {
            newest_.reset();
            older_.reset();
        }

    private:
        std::optional<Request> newest_;
        std::optional<Request> older_;
    };
    // The clause the automatic cut chose for a composition, so that resizing
    // back to its length shows it again as it was.
    struct AutomaticClause {
        kanakanji::ComposingText input;
        kanakanji::Candidate first;
        Following following;
    };

    // Requests and the cache.
    const kanakanji::ConversionResult& conversionResult(const kanakanji::ComposingText& input);
    kanakanji::ConversionResult conversions(const kanakanji::ComposingText& input);
    // The first `count` conversions of the request's main results, predictions left out.
    std::vector<kanakanji::Candidate> leadingConversions(const kanakanji::ComposingText& input, std::size_t count);
    kanakanji::ConversionResult request(const kanakanji::ComposingText& input,
                                        const kanakanji::ConvertRequestOptions& options);
    void stopConverter();
    void applyUserDictionary();
    void dropStalePellorn();
    void replaceConverter(std::shared_ptr<kanakanji::KanaKanjiConverter> converter);

    // Composing.
    kanakanji::InputStyle typingStyle() const;
    std::optional<std::string> voicedCombination(std::string_view text) const;
    void settleConversion();
    void settleTrailingN();
    void refreshComposing();
    std::optional<std::string> liveConversionText();
    std::string conversionContext() const;
    std::string compositionReading() const;
    std::string typedKeys() const;
    static std::string typedText(const std::vector<kanakanji::ComposingText::InputElement>& elements,
                                 std::size_t count);
    std::vector<Candidate> sessionCandidates(const std::vector<kanakanji::Candidate>& candidates) const;
    static std::optional<std::string> annotation(const kanakanji::Candidate& candidate);
    static std::optional<Candidate::Name> nameKind(const kanakanji::Candidate& candidate);

    // Converting. `shown` is what the user saw for the composition from the
    // focus on (or, with a focus length, for the text after the focus).
    void convertFocus(std::optional<Following> shown = std::nullopt);
    std::optional<Following> shownFrom(const kanakanji::Candidate& focus) const;
    std::optional<Following> restOf(std::optional<Following> shown, const kanakanji::Candidate& focus) const;
    // `remaining` is the composition left once `first` is completed.
    static std::optional<kanakanji::Candidate> trailingWords(const kanakanji::Candidate& best,
                                                             const kanakanji::Candidate& first,
                                                             const kanakanji::ComposingText& remaining);
    void updateFollowing();
    void refreshConverting();
    void fixClause(const kanakanji::Candidate& candidate);
    Commit makeCommit(const kanakanji::Candidate* candidate);
    std::optional<kanakanji::Candidate> firstClause(const kanakanji::Candidate& best,
                                                    const std::vector<kanakanji::Candidate>& firstClauses) const;
    static std::optional<kanakanji::Candidate> leadingWords(const kanakanji::Candidate& best,
                                                            const kanakanji::Candidate& clause);
    std::string clauseReading(const kanakanji::Candidate& candidate, const std::string& typed) const;
    static bool containsNonHiragana(std::string_view text);
    // The re-ranking weighs the first `rerankLimit` candidates; its first is
    // one of them or a re-spelling of theirs.
    static constexpr std::size_t rerankLimit = 5;
    std::vector<kanakanji::Candidate> rerank(std::vector<kanakanji::Candidate> candidates,
                                             const kanakanji::ComposingText& input, const std::string& leftContext);
    int consumedLength(const kanakanji::Candidate& candidate, const kanakanji::ComposingText& input);
    // As rest, kept with the consumed length it gives.
    const kanakanji::ComposingText& remainder(const kanakanji::Candidate& candidate, const kanakanji::ComposingText& input);
    static kanakanji::ComposingText rest(const kanakanji::Candidate& candidate, const kanakanji::ComposingText& input);

    std::shared_ptr<kanakanji::KanaKanjiConverter> converter_;
    std::shared_ptr<Requests> requests_;  // scripted results; null for the converter
    RecentRequests recentRequests_;
    // Lengths of clauses worked out for a composition: a Space asks for the
    // first clause's several times, and each is the composition redone. A
    // count is kept flattened: comparing composite counts flattens them.
    struct ConsumedLength {
        std::vector<kanakanji::ComposingCount::Flat> count;
        kanakanji::ComposingText input;
        std::optional<kanakanji::ComposingText> rest;  // made when asked for
        int length;
    };
    std::vector<ConsumedLength> consumedLengths_;
    ConsumedLength& completed(std::vector<kanakanji::ComposingCount::Flat> flat,
                                    const kanakanji::Candidate& candidate, const kanakanji::ComposingText& input);
    std::shared_ptr<kanakanji::DicdataStore> dictionary_;
    std::unique_ptr<HomophoneRefiner> loadedRefiner_;
    std::shared_ptr<BlendedLanguageModel> languageModel_;
    std::shared_ptr<const kanakanji::WordModel> wordModel_;
    std::optional<std::filesystem::path> loadedPellorn_;
    Configuration configuration_;
    std::vector<kanakanji::DicdataElement> userWords_;
    std::optional<std::vector<kanakanji::DicdataElement>> phoneticWords_;
    kanakanji::ComposingText composing_;
    std::string leftContext_;
    bool converting_ = false;
    std::vector<FixedClause> fixed_;
    std::size_t conversionStart_ = 0;
    std::vector<kanakanji::Candidate> focusCandidates_;
    int highlighted_ = 0;
    std::optional<int> focusLength_;
    std::vector<kanakanji::Candidate> predictions_;
    std::string followingText_;
    std::optional<std::string> liveText_;
    std::optional<Following> bestFollowing_;
    std::string followingReading_;
    std::optional<kanakanji::Candidate> followingCandidate_;  // the words of followingText_, when known
    std::optional<kanakanji::Candidate> preferredFocus_;
    std::optional<AutomaticClause> automatic_;
    Reranking reranking_;
    SentenceScores scores_;  // the re-ranking's model scores, kept across keys
    ModelWords modelWords_;  // the re-ranking's word-model words, kept across keys
    EngineTraits traits_{EngineTraits::Composition::staged, true, true, false};
    CompositionState state_;
    kanakanji::TextReplacer textReplacer_;
};

}  // namespace ravo
