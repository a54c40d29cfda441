#include "kanakanji/dictionary/dicdata_store_state.h"

namespace kanakanji {

DicdataStoreState::DicdataStoreState(const std::filesystem::path& dictionaryURL, LearningClock clock)
    : typoCorrectionTable(TypoCorrectionGenerator::Table::defaultTable()),
      learningMemoryManager(dictionaryURL, std::move(clock)) {}

void DicdataStoreState::clearUserDictionary() {
    userDictionaryLOUDS.reset();
    userDictionaryHasLoaded = false;
}

void DicdataStoreState::clearUserShortcuts() {
    userShortcutsLOUDS.reset();
    userShortcutsHasLoaded = false;
}

void DicdataStoreState::clearMemory() {
    memoryLOUDS.reset();
    memoryHasLoaded = false;
}

void DicdataStoreState::updateUserDictionaryURL(const std::optional<std::filesystem::path>& url) {
    if (url == userDictionaryURL) return;
    userDictionaryURL = url;
    // Both lists live in that folder.
    clearUserDictionary();
    clearUserShortcuts();
}

void DicdataStoreState::updateLearningConfig(const LearningConfig& config) {
    if (config == learningMemoryManager.config()) return;
    learningMemoryManager.updateConfig(config);
    clearMemory();
}

void DicdataStoreState::setDynamicUserDictionary(std::vector<DicdataElement> words) {
    for (auto& w : words) w.metadata = DicdataElementMetadata::isFromUserDictionary;
    dynamicUserDictionary = std::move(words);
}

bool DicdataStoreState::setAdditionalTypoRules(const std::vector<Roman2KanaTypoRule>& rules) {
    if (rules == additionalRoman2KanaTypoRules) return false;
    additionalRoman2KanaTypoRules = rules;
    typoCorrectionTable = TypoCorrectionGenerator::Table::defaultTable().addingRules(rules);
    if (rules.empty()) {
        additionalTypoCorrectionTable.reset();
    } else {
        additionalTypoCorrectionTable = TypoCorrectionGenerator::Table::emptyTable().addingRules(rules);
    }
    return true;
}

}  // namespace kanakanji
