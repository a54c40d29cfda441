#include "kanakanji/dictionary/dicdata_store_state.h"

#include <algorithm>

#include "kanakanji/composing/character.h"

namespace kanakanji {

namespace {
// A reading as the prediction compares it: each character in NFC, and where each ends.
void splitReading(std::string_view reading, std::string& key, std::vector<std::uint32_t>& ends) {
    key.clear();
    ends.clear();
    if (platform::text::isNFC(reading)) {
        // Each character of an NFC text is itself in NFC: no copy per character.
        key.assign(reading);
        const auto bounds = platform::text::characterBoundaries(reading);
        for (std::size_t i = 1; i < bounds.size(); ++i) ends.push_back(static_cast<std::uint32_t>(bounds[i]));
        return;
    }
    for (const auto& c : characters(reading)) {
        key += c.normalized();
        ends.push_back(static_cast<std::uint32_t>(key.size()));
    }
}
}  // namespace

void DynamicUserIndex::rebuild(const std::vector<DicdataElement>& words) {
    byCharacters_.clear();
    byCharacters_.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        Entry entry;
        splitReading(words[i].ruby, entry.key, entry.ends);
        entry.position = static_cast<std::uint32_t>(i);
        byCharacters_.push_back(std::move(entry));
    }
    std::sort(byCharacters_.begin(), byCharacters_.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.position < b.position;
    });
    byBytes_.resize(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) byBytes_[i] = static_cast<std::uint32_t>(i);
    std::sort(byBytes_.begin(), byBytes_.end(), [&words](std::uint32_t a, std::uint32_t b) {
        return words[a].ruby != words[b].ruby ? words[a].ruby < words[b].ruby : a < b;
    });
}

std::vector<std::uint32_t> DynamicUserIndex::withPrefix(std::string_view reading) const {
    std::string key;
    std::vector<std::uint32_t> ends;
    splitReading(reading, key, ends);
    std::vector<std::uint32_t> found;
    // Every key that starts with these bytes follows the first not below them.
    auto it = std::lower_bound(byCharacters_.begin(), byCharacters_.end(), key,
                               [](const Entry& e, const std::string& k) { return e.key < k; });
    for (; it != byCharacters_.end() && it->key.starts_with(key); ++it) {
        // The same bytes cut into the same characters: a prefix character by character.
        if (it->ends.size() < ends.size() || !std::equal(ends.begin(), ends.end(), it->ends.begin())) continue;
        found.push_back(it->position);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::uint32_t> DynamicUserIndex::exactly(const std::vector<DicdataElement>& words,
                                                     std::string_view reading, bool& longer) const {
    std::vector<std::uint32_t> found;
    auto it = std::lower_bound(byBytes_.begin(), byBytes_.end(), reading, [&words](std::uint32_t p, std::string_view r) {
        return std::string_view(words[p].ruby) < r;
    });
    // Sorted by position within one reading.
    for (; it != byBytes_.end() && words[*it].ruby == reading; ++it) found.push_back(*it);
    if (it != byBytes_.end() && words[*it].ruby.starts_with(reading)) longer = true;
    return found;
}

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
    dynamicUserDictionary_ = std::move(words);
    dynamicUserIndex_.rebuild(dynamicUserDictionary_);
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
