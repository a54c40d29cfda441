#pragma once
// The per-converter, mutable half of the dictionary: keyboard language, words
// given at run time, extra typo rules and their tables, the learning manager,
// the user-dictionary folder and the lazily loaded user, shortcut and memory tries.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/composing/keyboard_language.h"
#include "kanakanji/composing/roman2kana_typo_rule.h"
#include "kanakanji/composing/typo_correction_generator.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/learning_manager.h"
#include "kanakanji/dictionary/louds.h"

namespace kanakanji {

namespace detail {
// A folder setting: an empty path is no folder (never the current directory).
inline std::optional<std::filesystem::path> folderOrNone(const std::optional<std::filesystem::path>& folder) {
    if (!folder || folder->empty()) return std::nullopt;
    return folder;
}
}  // namespace detail

// The dynamic user dictionary's words by reading. Sorted once when the words
// are set, so a lookup costs a binary search whatever the number of words.
class DynamicUserIndex {
public:
    void rebuild(const std::vector<DicdataElement>& words);
    // Positions, in stored order, of the words whose reading starts with
    // `reading`, character by character (canonically equivalent characters
    // match). `words` are those the index was built from.
    std::vector<std::uint32_t> withPrefix(const std::vector<DicdataElement>& words, std::string_view reading) const;
    // Positions, in stored order, of the words whose reading is exactly these
    // bytes; `longer` is set when another word's reading goes on past them.
    std::vector<std::uint32_t> exactly(const std::vector<DicdataElement>& words, std::string_view reading,
                                       bool& longer) const;

private:
    std::vector<std::uint32_t> byBytes_;      // positions by reading bytes, then position
    std::vector<std::uint32_t> unnormalized_; // positions of readings not in NFC, compared one by one
};

class DicdataStoreState {
public:
    explicit DicdataStoreState(const std::filesystem::path& dictionaryURL,
                               LearningClock clock = std::chrono::system_clock::now);

    // Takes the request's keyboard language, user-dictionary folder
    // (`sharedContainerURL`) and learning settings (`learningType`,
    // `maxMemoryCount`, `memoryDirectoryURL`).
    template <typename Options>
    void updateFromOptions(const Options& options) {
        if (keyboardLanguage != options.keyboardLanguage) keyboardLanguage = options.keyboardLanguage;
        updateUserDictionaryURL(detail::folderOrNone(options.sharedContainerURL));
        updateLearningConfig(LearningConfig{options.learningType, options.maxMemoryCount,
                                            detail::folderOrNone(options.memoryDirectoryURL)});
    }

    // A different folder, or the first one, makes the next lookup read the user
    // dictionary and the shortcuts from it.
    void updateUserDictionaryURL(const std::optional<std::filesystem::path>& url);
    // A different configuration goes to the learning manager, and the memory
    // trie is read again from the (possibly new or repaired) folder.
    void updateLearningConfig(const LearningConfig& config);
    void setDynamicUserDictionary(std::vector<DicdataElement> words);
    // False when the rules are those already set.
    bool setAdditionalTypoRules(const std::vector<Roman2KanaTypoRule>& rules);

    // Learns a committed candidate (with `isLearningTarget` and its words in
    // `data`), after the last word of the previous commit when there is one.
    template <typename CommittedCandidate>
    void learnCommittedCandidate(const CommittedCandidate& candidate, const std::optional<DicdataElement>& previous) {
        if (!candidate.isLearningTarget) return;
        std::vector<DicdataElement> data;
        if (previous) data.push_back(*previous);
        data.insert(data.end(), candidate.data.begin(), candidate.data.end());
        learningMemoryManager.learn({}, data);
    }

    void clearUserDictionary();
    void clearUserShortcuts();
    void clearMemory();

    // Words given at run time, each marked as coming from the user dictionary.
    const std::vector<DicdataElement>& dynamicUserDictionary() const { return dynamicUserDictionary_; }
    const DynamicUserIndex& dynamicUserIndex() const { return dynamicUserIndex_; }

    KeyboardLanguage keyboardLanguage = KeyboardLanguage::ja_JP;
    std::vector<Roman2KanaTypoRule> additionalRoman2KanaTypoRules;
    TypoCorrectionGenerator::Table typoCorrectionTable;
    std::optional<TypoCorrectionGenerator::Table> additionalTypoCorrectionTable;
    LearningManager learningMemoryManager;
    std::optional<std::filesystem::path> userDictionaryURL;
    bool userDictionaryHasLoaded = false;
    std::optional<LOUDS> userDictionaryLOUDS;
    bool userShortcutsHasLoaded = false;
    std::optional<LOUDS> userShortcutsLOUDS;
    bool memoryHasLoaded = false;
    std::optional<LOUDS> memoryLOUDS;

private:
    // Set only together, by `setDynamicUserDictionary`: the index points into the words.
    std::vector<DicdataElement> dynamicUserDictionary_;
    DynamicUserIndex dynamicUserIndex_;
};

}  // namespace kanakanji
