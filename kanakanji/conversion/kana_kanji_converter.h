#pragma once
// The stateful conversion facade, one per Japanese engine: every request of a
// composition goes through it, and it keeps the last input and lattice so that
// a key press updates the lattice instead of rebuilding it.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/composing/keyboard_language.h"
#include "kanakanji/composing/roman2kana_typo_rule.h"
#include "kanakanji/conversion/candidate.h"
#include "kanakanji/conversion/convert_request_options.h"
#include "kanakanji/conversion/kana2kanji.h"
#include "kanakanji/conversion/neural_conversion.h"
#include "kanakanji/conversion/post_composition_prediction_candidate.h"
#include "kanakanji/conversion/special_candidate_provider.h"
#include "kanakanji/dictionary/learning_manager.h"
#include "platform/spell_checker.h"
#include "platform/text.h"

namespace platform {
class Clock;
}

namespace kanakanji {

class DicdataStoreState;

// The platform spell checker the converter asks for English and Greek completions.
struct SpellChecker {
    std::shared_ptr<platform::SpellChecker> checker;
};

// How a request came by its lattice.
enum class LatticeBuild {
    none,                // nothing to convert
    neural,              // the neural conversion built it
    fromScratch,         // no kept lattice to start from
    reusedForSameInput,  // the input did not change
    updatedAfterCommit,  // the kept lattice lost the committed head
    updatedAfterEdit,    // the kept lattice was edited to the new input
};

class KanaKanjiConverter {
public:
    explicit KanaKanjiConverter(std::shared_ptr<DicdataStore> dicdataStore,
                                std::shared_ptr<platform::SpellChecker> checker = platform::SpellChecker::shared());
    KanaKanjiConverter(const std::filesystem::path& dictionaryURL, bool preloadDictionary);
    // Over the shipped default dictionary; throws DefaultDictionaryError when it is missing.
    static std::unique_ptr<KanaKanjiConverter> withDefaultDictionary(bool preloadDictionary);
    ~KanaKanjiConverter();
    KanaKanjiConverter(const KanaKanjiConverter&) = delete;
    KanaKanjiConverter& operator=(const KanaKanjiConverter&) = delete;

    // Calendar, e-mail address, Unicode, version, time and grouped-number providers, in this order.
    static const SpecialCandidateProviders& defaultSpecialCandidateProviders();

    ConversionResult requestCandidates(const ComposingText& inputData, const ConvertRequestOptions& options);
    // The words of the candidates requestCandidates would give (its main list,
    // then its first-clause list, repeats kept) whose words' readings join to
    // `reading` and whose words join to their text, without making the
    // candidates that cannot; the converter is left as requestCandidates leaves it.
    std::vector<std::vector<DicdataElement>> requestSpellings(const ComposingText& inputData, std::string_view reading,
                                                              const ConvertRequestOptions& options);
    std::vector<PostCompositionPredictionCandidate> requestPostCompositionPredictionCandidates(
        const Candidate& leftSideCandidate, const ConvertRequestOptions& options);
    Candidate mergeCandidates(const Candidate& left, const Candidate& right) const;
    static std::vector<CompleteAction> getAppropriateActions(const Candidate& candidate);
    std::vector<std::pair<std::string, float>> predictNextCharacter(const std::string& leftSideContext, int count,
                                                                    const ConvertRequestOptions& options);
    void stopComposition();

    // The loaded model for the file, loaded when needed; nothing when it cannot be opened.
    Pell* getModel(const FileURL& modelURL);
    void takePellornModel(KanaKanjiConverter& other);
    const std::string& pellStatus() const { return pellStatus_; }

    void setKeyboardLanguage(KeyboardLanguage language);
    void importDynamicUserDictionary(std::vector<DicdataElement> words);
    void setAdditionalRoman2KanaTypoRules(const std::vector<Roman2KanaTypoRule>& rules);
    void updateUserDictionaryURL(const std::filesystem::path& url);
    void updateLearningConfig(const LearningConfig& config);

    void setCompletedData(const Candidate& candidate) { completedData_ = candidate; }
    void updateLearningData(const Candidate& candidate);
    void updateLearningData(const Candidate& candidate, const PostCompositionPredictionCandidate& prediction);
    void commitUpdateLearningData();
    void forgetMemory(const Candidate& candidate);
    void resetMemory();

    // The clock template previews read; the system clock unless set (tests).
    void setClock(const platform::Clock* clock) { clock_ = clock; }
    // The word model the search scores paths with; a change drops the kept lattice.
    void setWordLinks(Kana2Kanji::WordLinks links) {
        if (links == converter_.wordLinks) return;
        converter_.wordLinks = std::move(links);
        previousInputData_.reset();
        lattice_ = Lattice();
    }

    // For the lattice updates and their tests.
    const std::optional<ComposingText>& previousInputData() const { return previousInputData_; }
    const Lattice& lattice() const { return lattice_; }
    const std::optional<Candidate>& completedData() const { return completedData_; }
    DicdataStoreState& dicdataStoreState() { return *dicdataStoreState_; }
    const Kana2Kanji& converter() const { return converter_; }
    // How the last request built its lattice.
    LatticeBuild lastBuild() const { return lastBuild_; }
    const std::map<KeyboardLanguage, bool>& checkerInitialized() const { return checkerInitialized_; }

    // Pieces of result assembly, shared with post-composition prediction and tests.
    static std::vector<Candidate> uniqueCandidates(const std::vector<Candidate>& candidates,
                                                   std::unordered_set<std::string, platform::text::CanonicalHash,
                                                                      platform::text::CanonicalEqual> seen = {});
    std::vector<Candidate> makeKanaVariants(const ComposingText& inputData, const ConvertRequestOptions& options) const;
    std::vector<Candidate> foreignWordCandidates(const std::vector<ComposingText::InputElement>& input,
                                                 std::string_view language, float baseValue) const;
    std::vector<Candidate> topLevelEnglishCandidates(const std::vector<ComposingText::InputElement>& input,
                                                     const ConvertRequestOptions& options) const;
    std::vector<Candidate> userShortcutCandidates(const std::string& convertTarget);
    std::vector<Candidate> collectSpecialCandidates(const ComposingText& inputData,
                                                    const ConvertRequestOptions& options) const;

private:
    std::optional<Kana2Kanji::Result> buildLatticeForInput(const ComposingText& inputData,
                                                          const ConvertRequestOptions& options);
    std::optional<PellornPersonalization> loadPersonalizationModels(
        const std::optional<ConvertRequestOptions::PellornMode::PersonalizationMode>& mode);
    std::optional<Kana2Kanji::Result> startRequest(const ComposingText& inputData, const ConvertRequestOptions& options);
    // Keeps the lattice for the next request.
    ConversionResult assembleConversionResult(const ComposingText& inputData, const LatticeNode& result,
                                              Lattice lattice, const ConvertRequestOptions& options);
    std::vector<std::vector<DicdataElement>> assembleSpellings(const ComposingText& inputData, const LatticeNode& result,
                                                               Lattice lattice, const ConvertRequestOptions& options,
                                                               std::string_view reading);
    struct RankedLists;
    void rankPaths(RankedLists& lists, bool wantBest) const;
    bool rankTopPaths(RankedLists& lists, bool wantBest) const;
    void rankCandidates(RankedLists& lists, const ComposingText& inputData, const ConvertRequestOptions& options,
                        const std::vector<Candidate>& shortcuts);
    std::optional<std::string> leadWithWholeReading(std::vector<Candidate>& main, RankedLists& lists,
                                                    const ComposingText& inputData) const;
    Candidate firstClauseCandidate(const CandidateData& data) const;
    std::vector<Candidate> clausePredictionCandidates(const CandidateData& best, const ComposingText& inputData);
    void runLearningOperation();

    Kana2Kanji converter_;
    SpellChecker checker_;
    std::map<KeyboardLanguage, bool> checkerInitialized_;
    std::optional<ComposingText> previousInputData_;
    Lattice lattice_;
    std::optional<Candidate> completedData_;
    std::optional<DicdataElement> lastData_;
    std::unique_ptr<Pell> pell_;
    std::optional<PellornCache> pellornCache_;
    std::optional<PellornPersonalization> pellornPersonalization_;
    std::string pellStatus_;
    std::shared_ptr<DicdataStoreState> dicdataStoreState_;
    const platform::Clock* clock_ = nullptr;
    LatticeBuild lastBuild_ = LatticeBuild::none;
};

// The stable top k: by value, or by reading length and then value.
enum class CandidateOrder { value, readingLength };
std::vector<Candidate> topCandidates(std::vector<Candidate> candidates, std::size_t count, CandidateOrder order);
bool matchesWholeReading(const Candidate& candidate, std::string_view convertTarget);
// Loanword-like katakana get a better katakana variant.
float katakanaScore(std::string_view text);
// UTF-16 units with U+30A1..U+30F6 lowered by 0x60.
std::u16string katakanaToHiraganaCodeUnits(std::string_view text);

}  // namespace kanakanji
