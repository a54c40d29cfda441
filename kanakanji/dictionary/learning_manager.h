#pragma once
// Learning from commits: learned words in a small in-memory trie that lookups
// read at once, merged into the long-term memory files of a folder on save.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kanakanji/composing/learning_type.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/dictionary_builder.h"

namespace kanakanji {

// Where "now" comes from, so tests can set the day.
using LearningClock = std::function<std::chrono::system_clock::time_point()>;

struct LearningConfig {
    LearningType learningType = LearningType::nothing;
    std::int64_t maxMemoryCount = 0;
    std::optional<std::filesystem::path> memoryURL;
    bool operator==(const LearningConfig&) const = default;
};

// Whole days since 1970-01-01 UTC minus 19000 (day 0 is 2022-01-07), clamped
// to 0 … 65535 for clocks outside that range.
std::uint16_t learningDayNumber(std::chrono::system_clock::time_point now);

// The value of a learned word with a reading of n characters used c times:
// −1 − 4/n − 3·(1 − c/255)³.
float learnedValue(std::size_t readingLength, int count);

struct MetadataElement {
    std::uint16_t lastUsedDay = 0;
    std::uint16_t lastUpdatedDay = 0;
    std::uint8_t count = 0;
    bool operator==(const MetadataElement&) const = default;
    std::string debugDescription() const;
};

struct TemporalLearningMemoryTrie {
    struct Node {
        std::vector<std::size_t> dataIndices;
        std::map<std::uint8_t, std::size_t> children;
    };

    std::vector<Node> nodes{Node{}};
    std::vector<DicdataElement> dicdata;
    std::vector<MetadataElement> metadata;

    // Learns one use of the word on `day`.
    void memorize(const DicdataElement& word, std::span<const std::uint8_t> ids, std::uint16_t day);
    // Removes every word of that surface under that reading.
    void forget(const DicdataElement& word, std::span<const std::uint8_t> ids);
    // The words of every node on the path, by depth (lowest ≤ depth < bound),
    // and the node from which the last successful step was taken.
    std::pair<std::map<int, std::vector<DicdataElement>>, std::size_t> throughMatch(
        std::span<const std::uint8_t> ids, int lowestDepth, int depthBound) const;
    // The words of the node the ids lead to and of every node below it.
    std::vector<DicdataElement> prefixMatch(std::span<const std::uint8_t> ids) const;
    // Words read from the long-term memory, all under one reading.
    void merge(const std::vector<std::pair<DicdataElement, MetadataElement>>& words,
               std::span<const std::uint8_t> ids);

    std::size_t wordCount() const { return dicdata.size(); }

private:
    std::size_t walkCreating(std::span<const std::uint8_t> ids);
    std::optional<std::size_t> findSame(const Node& node, const DicdataElement& word) const;
};

class LearningManager {
public:
    // Reads the character-id table of the dictionary folder; learning starts off.
    explicit LearningManager(const std::filesystem::path& dictionaryURL,
                             LearningClock clock = std::chrono::system_clock::now);

    void updateConfig(const LearningConfig& config);
    void learn(const std::vector<DicdataElement>& context, const std::vector<DicdataElement>& data);
    void save();
    void forgetMemory(const std::vector<DicdataElement>& data);
    void reset();

    const LearningConfig& config() const { return config_; }
    bool memoryCollapsed() const { return memoryCollapsed_; }
    const TemporalLearningMemoryTrie& temporaryMemory() const { return temporaryMemory_; }
    const CharIDMap& char2UInt8() const { return char2UInt8_; }
    std::uint16_t today() const { return learningDayNumber(clock_()); }
    void setClock(LearningClock clock) { clock_ = std::move(clock); }

private:
    void memorizeIfKeyed(const DicdataElement& word);
    bool pauseFileExists() const;

    CharIDMap char2UInt8_;
    TemporalLearningMemoryTrie temporaryMemory_;
    LearningConfig config_;
    bool memoryCollapsed_ = false;
    LearningClock clock_;
};

}  // namespace kanakanji
