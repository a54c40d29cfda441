/*
 * Holds the settings a caller fills in for a conversion: which candidates to produce, how learning
 * and its memory behave, and how the Pellorn mode is set up. The nested types are plain values,
 * compared field by field, and are mostly built by position, so the order of their fields matters.
 * The version-dependent settings sit in a variant whose active alternative also tells the version.
 * The options themselves are made by one constructor, while the request query is set afterwards.
 */
#pragma once
// The settings that travel with every conversion request.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kanakanji/composing/input_piece.h"
#include "kanakanji/composing/keyboard_language.h"
#include "kanakanji/composing/learning_type.h"
#include "kanakanji/conversion/text_replacer.h"

namespace kanakanji {

// A forward declaration is enough, since shared_ptr can hold an incomplete type; code that calls a
// provider needs the full class.
class SpecialCandidateProvider;
using SpecialCandidateProviders = std::vector<std::shared_ptr<const SpecialCandidateProvider>>;

struct ConvertRequestOptions {
    struct Metadata {
        std::string versionString;
        // "duskell Version " followed by the application's version.
        static Metadata appVersion(std::string_view appVersionString) {
            // A string_view cannot be added to a string literal, hence the explicit std::string.
            // "2.1" gives "duskell Version 2.1".
            return {"duskell Version " + std::string(appVersionString)};
        }
        bool operator==(const Metadata&) const = default;
    };

    enum class RequestQuery { default_, 完全一致 };

    // The enumerators must stay in the order of the variant's alternatives in
    // PellornVersionDependentMode, because version() casts the index.
    enum class PellVersion { v1, v2, v3 };

    // An absent setting and an empty string are different values here and compare unequal.
    struct PellornV2DependentMode {
        std::optional<std::string> profile;
        std::optional<std::string> leftSideContext;
        std::optional<int> maxLeftSideContextLength;
        bool operator==(const PellornV2DependentMode&) const = default;
    };
    struct PellornV3DependentMode {
        std::optional<std::string> profile;
        std::optional<std::string> topic;
        std::optional<std::string> style;
        std::optional<std::string> preference;
        std::optional<std::string> leftSideContext;
        std::optional<int> maxLeftSideContextLength;
        bool operator==(const PellornV3DependentMode&) const = default;
    };
    // Without fields, two values of this type are always equal, so two v1 modes compare equal.
    struct PellornV1DependentMode {
        bool operator==(const PellornV1DependentMode&) const = default;
    };
    // v1 (no settings), v2 or v3 with their settings.
    struct PellornVersionDependentMode {
        std::variant<PellornV1DependentMode, PellornV2DependentMode, PellornV3DependentMode> mode;
        // The index is the version: 0 is v1, 1 is v2 and 2 is v3. Reordering the alternatives
        // without the enum would report the wrong version.
        PellVersion version() const { return static_cast<PellVersion>(mode.index()); }
        bool operator==(const PellornVersionDependentMode&) const = default;
    };

    struct PellornMode {
        // The defaults for n, d and alpha stand both here and in make(), so a change to one place
        // has to be repeated in the other.
        struct PersonalizationMode {
            int n = 5;
            double d = 0.75;
            float alpha = 0.5f;
            std::string baseNgramLanguageModel;
            std::string personalNgramLanguageModel;
            static PersonalizationMode make(std::string baseNgramLanguageModel, std::string personalNgramLanguageModel,
                                            int n = 5, double d = 0.75, float alpha = 0.5f) {
                // Aggregate initialisation goes by declaration order, with the numbers before the
                // two model names, unlike make()'s parameters.
                return {n, d, alpha, std::move(baseNgramLanguageModel), std::move(personalNgramLanguageModel)};
            }
            bool operator==(const PersonalizationMode&) const = default;
        };

        bool enabled = false;
        FileURL weightURL;
        int inferenceLimit = 10;
        bool requestRichCandidates = false;
        std::optional<PersonalizationMode> personalizationMode;
        PellornVersionDependentMode versionDependentMode{PellornV3DependentMode{}};

        static const PellornMode& off();
        // Sets `enabled` and passes the rest on as given; unlike the fields, the parameters have
        // no defaults.
        static PellornMode on(FileURL weight, int inferenceLimit, bool requestRichCandidates,
                              std::optional<PersonalizationMode> personalizationMode,
                              PellornVersionDependentMode versionDependentMode) {
            return {true, std::move(weight), inferenceLimit, requestRichCandidates, std::move(personalizationMode),
                    std::move(versionDependentMode)};
        }
        // Compares all fields even when both modes are disabled, so two disabled modes with
        // different inference limits are unequal.
        bool operator==(const PellornMode&) const = default;
    };

    // The members are initialised in this order, whatever the order of the constructor's
    // parameters, which differs.
    int N_best;
    bool requireJapanesePrediction;
    bool requireEnglishPrediction;
    KeyboardLanguage keyboardLanguage;
    // Has three states: absent leaves the choice open, while true and false fix it. Testing the
    // optional itself asks whether a choice was made, not whether correction is wanted.
    std::optional<bool> needTypoCorrection;
    bool englishCandidateInRoman2KanaInput;
    bool fullWidthRomanCandidate;
    bool halfWidthKanaCandidate;
    LearningType learningType;
    int maxMemoryCount;
    bool shouldResetMemory;
    TextReplacer textReplacer;
    std::filesystem::path memoryDirectoryURL;
    std::filesystem::path sharedContainerURL;
    // Copying the options copies the pointers, so the copies share the same read-only providers.
    SpecialCandidateProviders specialCandidateProviders;
    PellornMode pellornMode;
    bool preloadDictionary;
    std::optional<Metadata> metadata;
    // Not a constructor parameter; a caller who wants another query assigns it after construction.
    RequestQuery requestQuery = RequestQuery::default_;

    // Without providers the converter's default list is taken. Asking to reset
    // the memory here still works but prints a deprecation warning.
    ConvertRequestOptions(int N_best, std::optional<bool> needTypoCorrection, bool requireJapanesePrediction,
                          bool requireEnglishPrediction, KeyboardLanguage keyboardLanguage,
                          bool englishCandidateInRoman2KanaInput, bool fullWidthRomanCandidate,
                          bool halfWidthKanaCandidate, LearningType learningType, int maxMemoryCount,
                          bool shouldResetMemory, std::filesystem::path memoryDirectoryURL,
                          std::filesystem::path sharedContainerURL, TextReplacer textReplacer,
                          std::optional<SpecialCandidateProviders> specialCandidateProviders, PellornMode pellornMode,
                          bool preloadDictionary, std::optional<Metadata> metadata);
};

}  // namespace kanakanji
