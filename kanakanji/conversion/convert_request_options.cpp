/*
 * Fills in conversion request settings: the constructor stores its arguments, falls back to the
 * converter's special candidate providers and warns about the deprecated memory reset, while off()
 * supplies a ready disabled mode.
 */
#include "kanakanji/conversion/convert_request_options.h"

#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/log.h"

namespace kanakanji {

const ConvertRequestOptions::PellornMode& ConvertRequestOptions::PellornMode::off() {
    // One shared instance, built on the first call. The initialisers follow the field order of
    // PellornMode, so a field inserted there shifts them.
    static const PellornMode mode{false, FileURL::fromPath(""), 10, false, std::nullopt,
                                  PellornVersionDependentMode{PellornV3DependentMode{}}};
    return mode;
}

// Only an absent provider list takes the converter's default; a list that is present but empty
// stays empty and so turns the special candidates off. requestQuery is no parameter and starts as
// default_.
ConvertRequestOptions::ConvertRequestOptions(
    int N_best, std::optional<bool> needTypoCorrection, bool requireJapanesePrediction, bool requireEnglishPrediction,
    KeyboardLanguage keyboardLanguage, bool englishCandidateInRoman2KanaInput, bool fullWidthRomanCandidate,
    bool halfWidthKanaCandidate, LearningType learningType, int maxMemoryCount, bool shouldResetMemory,
    std::filesystem::path memoryDirectoryURL, std::filesystem::path sharedContainerURL, TextReplacer textReplacer,
    std::optional<SpecialCandidateProviders> specialCandidateProviders, PellornMode pellornMode,
    bool preloadDictionary, std::optional<Metadata> metadata)
    : N_best(N_best),
      requireJapanesePrediction(requireJapanesePrediction),
      requireEnglishPrediction(requireEnglishPrediction),
      keyboardLanguage(keyboardLanguage),
      needTypoCorrection(needTypoCorrection),
      englishCandidateInRoman2KanaInput(englishCandidateInRoman2KanaInput),
      fullWidthRomanCandidate(fullWidthRomanCandidate),
      halfWidthKanaCandidate(halfWidthKanaCandidate),
      learningType(learningType),
      maxMemoryCount(maxMemoryCount),
      shouldResetMemory(shouldResetMemory),
      textReplacer(std::move(textReplacer)),
      memoryDirectoryURL(std::move(memoryDirectoryURL)),
      sharedContainerURL(std::move(sharedContainerURL)),
      specialCandidateProviders(specialCandidateProviders ? std::move(*specialCandidateProviders)
                                                          : KanaKanjiConverter::defaultSpecialCandidateProviders()),
      pellornMode(std::move(pellornMode)),
      preloadDictionary(preloadDictionary),
      metadata(std::move(metadata)) {
    // This only logs. The flag is stored in the options all the same, for whoever reads it.
    if (shouldResetMemory) {
        log().notice("Warning: Passing `shouldResetMemory: true` in `ConvertRequestOptions` is deprecated. "
                     "Use `KanaKanjiConverter.resetMemory` instead.");
    }
}

}  // namespace kanakanji
