/*
 * Holds the settings and loaded tries of one converter and drops what a changed setting makes
 * stale. The update methods compare the new value with the stored one, return early when they are
 * equal, and otherwise store it and clear the tries read under the old one. Words given at run
 * time are kept in a vector with an index of positions into it. Building the index sorts those
 * positions by reading bytes, and both lookups binary search that order, so they must be given the
 * same vector, unchanged since.
 */
#include "kanakanji/dictionary/dicdata_store_state.h"

#include <algorithm>
#include <utility>

#include "kanakanji/composing/character.h"

namespace kanakanji {

namespace {
// Whether `ruby` starts with `prefix`, character by character.
bool startsWithCharacters(std::string_view ruby, const CharacterList& prefix) {
    const auto characters = kanakanji::characters(ruby);
    // The size test comes first because std::equal would read past the end of a shorter reading.
    return characters.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), characters.begin());
}
}  // namespace

void DynamicUserIndex::rebuild(const std::vector<DicdataElement>& words) {
    // Sorted beside their first 16 bytes, big-endian: most comparisons end
    // there, without a call to compare the strings (which are often shorter).
    struct Key {
        std::uint64_t high = 0, low = 0;
        std::string_view ruby;
        std::uint32_t position;
        bool operator<(const Key& other) const {
            if (high != other.high) return high < other.high;
            if (low != other.low) return low < other.low;
            if (ruby != other.ruby) return ruby < other.ruby;
            // std::sort is not stable, so the position keeps words with one reading in stored
            // order, which exactly() relies on.
            return position < other.position;
        }
    };
    std::vector<Key> sorted;
    sorted.reserve(words.size());
    unnormalized_.clear();
    for (std::size_t i = 0; i < words.size(); ++i) {
        Key key;
        key.ruby = words[i].ruby;
        key.position = static_cast<std::uint32_t>(i);
        for (std::size_t b = 0; b < 16; ++b) {
            // The unsigned cast keeps bytes above 0x7F in the order string_view uses, which the
            // binary searches expect. Missing bytes count as 0: "ab" gives high 0x6162000000000000
            // and low 0.
            const std::uint64_t byte = b < key.ruby.size() ? static_cast<unsigned char>(key.ruby[b]) : 0;
            (b < 8 ? key.high : key.low) |= byte << (56 - 8 * (b % 8));
        }
        sorted.push_back(key);
        // Such a word is also in byBytes_, where exactly() finds it by its bytes; withPrefix()
        // skips it there and takes it from this list.
        if (!platform::text::isNFC(words[i].ruby)) unnormalized_.push_back(static_cast<std::uint32_t>(i));
    }
    std::sort(sorted.begin(), sorted.end());
    byBytes_.resize(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) byBytes_[i] = sorted[i].position;
}

std::vector<std::uint32_t> DynamicUserIndex::withPrefix(const std::vector<DicdataElement>& words,
                                                        std::string_view reading) const {
    std::vector<std::uint32_t> found;
    if (!platform::text::isNFC(reading)) {
        // Rare: compared one by one.
        const auto prefix = characters(reading);
        for (std::size_t i = 0; i < words.size(); ++i)
            if (startsWithCharacters(words[i].ruby, prefix)) found.push_back(static_cast<std::uint32_t>(i));
        return found;
    }
    // NFC readings: the same bytes, cut where the word's reading has a
    // character boundary (a prefix's characters are the word's first ones).
    auto it = std::lower_bound(byBytes_.begin(), byBytes_.end(), reading, [&words](std::uint32_t p, std::string_view r) {
        return std::string_view(words[p].ruby) < r;
    });
    // Readings that start with the same bytes are neighbours in byte order, so the first mismatch
    // ends the run.
    for (; it != byBytes_.end() && words[*it].ruby.starts_with(reading); ++it) {
        const std::string& ruby = words[*it].ruby;
        if (!platform::text::isNFC(ruby)) continue;  // compared below
        // A byte prefix may end inside a character: あ followed by a combining mark is one
        // character of six bytes, so the three bytes of あ do not match it. Equal sizes and an
        // empty reading need no count.
        if (ruby.size() == reading.size() || reading.empty() ||
            platform::text::characterOffset(ruby, platform::text::characterCount(reading)) == reading.size())
            found.push_back(*it);
    }
    // Readings not in NFC may match canonically (カ with a combining mark for ガ).
    if (!unnormalized_.empty()) {
        const auto prefix = characters(reading);
        for (const auto position : unnormalized_)
            if (startsWithCharacters(words[position].ruby, prefix)) found.push_back(position);
    }
    // The two passes never add the same word twice, but their results are in different orders;
    // sorting restores the stored one.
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
    // The first reading after the equal run is the smallest larger one, so if any reading
    // continues these bytes, this one does. The flag is only ever raised here; the caller sets its
    // starting value.
    if (it != byBytes_.end() && words[*it].ruby.starts_with(reading)) longer = true;
    return found;
}

DicdataStoreState::DicdataStoreState(const std::filesystem::path& dictionaryURL, LearningClock clock)
    : typoCorrectionTable(TypoCorrectionGenerator::Table::defaultTable()),
      learningMemoryManager(dictionaryURL, std::move(clock)) {}

void DicdataStoreState::clearUserDictionary() {
    // Trie and flag go together: a flag left true would report a dropped trie as loaded.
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
    // The manager takes the new configuration before the trie is dropped, so a later load cannot
    // see the old one.
    learningMemoryManager.updateConfig(config);
    clearMemory();
}

void DicdataStoreState::setDynamicUserDictionary(std::vector<DicdataElement> words) {
    // Assigned, not combined: metadata the caller had set is replaced.
    for (auto& w : words) w.metadata = DicdataElementMetadata::isFromUserDictionary;
    dynamicUserDictionary_ = std::move(words);
    // Built from the member, since the parameter has been moved from.
    dynamicUserIndex_.rebuild(dynamicUserDictionary_);
}

bool DicdataStoreState::setAdditionalTypoRules(const std::vector<Roman2KanaTypoRule>& rules) {
    if (rules == additionalRoman2KanaTypoRules) return false;
    additionalRoman2KanaTypoRules = rules;
    // Starts from the default table each time, so new rules replace the earlier extra ones instead
    // of adding to them.
    typoCorrectionTable = TypoCorrectionGenerator::Table::defaultTable().addingRules(rules);
    if (rules.empty()) {
        additionalTypoCorrectionTable.reset();
    } else {
        additionalTypoCorrectionTable = TypoCorrectionGenerator::Table::emptyTable().addingRules(rules);
    }
    return true;
}

}  // namespace kanakanji
