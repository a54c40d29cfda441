/*
 * Records what the user commits and hands it on to the memory files of a folder. The manager turns
 * a commit into single words, pairs of neighbouring phrases and the whole text, and files each
 * under the character ids of its reading in an in-memory trie. The trie's nodes hold indices into
 * two parallel arrays, words and use data, which must grow together. Saving and forgetting merge
 * the trie into the folder and empty it only when that succeeds, so a failed write keeps the words
 * for the next try. Learning stays off until updateConfig has set a learning type.
 */
#include "kanakanji/dictionary/learning_manager.h"

#include <algorithm>
#include <cmath>

#include "kanakanji/composing/character.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "kanakanji/dictionary/long_term_learning_memory.h"

namespace kanakanji {
namespace fs = std::filesystem;

std::uint16_t learningDayNumber(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Clamped before the narrowing cast: a clock set before day 0 would otherwise wrap round to a
    // late day.
    const std::int64_t day = seconds / 86400 - 19000;
    return static_cast<std::uint16_t>(std::clamp<std::int64_t>(day, 0, 0xFFFF));
}

// Rises with longer readings and more uses, count running from 0 to 255. A reading of 4 characters
// gets about −4.96 after one use and −2 after 255. The reading must not be empty, since n is a
// divisor.
float learnedValue(std::size_t readingLength, int count) {
    const double n = static_cast<double>(readingLength);
    const double remaining = 1.0 - static_cast<double>(count) / 255.0;
    return static_cast<float>(-1.0 - 4.0 / n - 3.0 * remaining * remaining * remaining);
}

std::string MetadataElement::debugDescription() const {
    return "(lastUsedDay: " + std::to_string(lastUsedDay) + ", lastUpdatedDay: " + std::to_string(lastUpdatedDay) +
           ", count: " + std::to_string(count) + ")";
}

// MARK: - Temporary trie

std::size_t TemporalLearningMemoryTrie::walkCreating(std::span<const std::uint8_t> ids) {
    std::size_t current = 0;
    for (std::uint8_t id : ids) {
        const auto it = nodes[current].children.find(id);
        if (it != nodes[current].children.end()) {
            current = it->second;
        } else {
            const std::size_t next = nodes.size();
            // Children are linked by index, not by pointer or reference, because emplace_back may
            // move the whole node array.
            nodes[current].children.emplace(id, next);
            nodes.emplace_back();
            current = next;
        }
    }
    return current;
}

// Two words under one reading are the same when surface and both class ids agree; meaning id and
// value may differ.
std::optional<std::size_t> TemporalLearningMemoryTrie::findSame(const Node& node, const DicdataElement& word) const {
    for (std::size_t index : node.dataIndices) {
        const auto& stored = dicdata[index];
        if (stored.lcid == word.lcid && stored.rcid == word.rcid && stored.word == word.word) return index;
    }
    return std::nullopt;
}

void TemporalLearningMemoryTrie::memorize(const DicdataElement& word, std::span<const std::uint8_t> ids,
                                          std::uint16_t day) {
    const std::size_t n = characterCount(word.ruby);
    const std::size_t node = walkCreating(ids);
    if (const auto found = findSame(nodes[node], word)) {
        auto& m = metadata[*found];
        // Stops at 255, the most the byte holds, where one more use would wrap to 0.
        if (m.count < 255) ++m.count;
        // lastUpdatedDay stays as it was: it dates the last halving of the count, not the last
        // use.
        m.lastUsedDay = day;
        auto& stored = dicdata[*found];
        stored.adjust = learnedValue(n, m.count) - word.baseValue;
        stored.metadata = DicdataElementMetadata::isLearned;
        return;
    }
    DicdataElement copy = word;
    // Base value plus adjust gives the learned value, and the word's own base is kept. A base of
    // −12 with a reading of 4 characters gets an adjust of about 7.04.
    copy.adjust = learnedValue(n, 1) - word.baseValue;
    copy.metadata = DicdataElementMetadata::isLearned;
    // The index is taken before the push, so it names the slot that both arrays fill next.
    nodes[node].dataIndices.push_back(dicdata.size());
    dicdata.push_back(std::move(copy));
    metadata.push_back({day, day, 1});
}

void TemporalLearningMemoryTrie::forget(const DicdataElement& word, std::span<const std::uint8_t> ids) {
    std::size_t current = 0;
    for (std::uint8_t id : ids) {
        const auto it = nodes[current].children.find(id);
        if (it == nodes[current].children.end()) return;
        current = it->second;
    }
    // Matches the surface alone, so every class of that word goes. Only the indices are erased;
    // the entries stay in the arrays, because removing them would shift the indices held by other
    // nodes.
    std::erase_if(nodes[current].dataIndices, [&](std::size_t i) { return dicdata[i].word == word.word; });
}

std::pair<std::map<int, std::vector<DicdataElement>>, std::size_t> TemporalLearningMemoryTrie::throughMatch(
    std::span<const std::uint8_t> ids, int lowestDepth, int depthBound) const {
    std::map<int, std::vector<DicdataElement>> result;
    std::size_t current = 0;
    std::size_t lastStepFrom = 0;
    for (std::size_t d = 0; d < ids.size(); ++d) {
        const auto it = nodes[current].children.find(ids[d]);
        if (it == nodes[current].children.end()) break;
        lastStepFrom = current;
        current = it->second;
        const int depth = static_cast<int>(d);
        if (depth >= lowestDepth && depth < depthBound) {
            // Depth 0 is the node after the first id, not the root. Each depth reached within the
            // bounds gets a key, even when its node has no words.
            auto& words = result[depth];
            for (std::size_t i : nodes[current].dataIndices) words.push_back(dicdata[i]);
        }
    }
    return {std::move(result), lastStepFrom};
}

std::vector<DicdataElement> TemporalLearningMemoryTrie::prefixMatch(std::span<const std::uint8_t> ids) const {
    std::size_t current = 0;
    for (std::uint8_t id : ids) {
        const auto it = nodes[current].children.find(id);
        if (it == nodes[current].children.end()) return {};
        current = it->second;
    }
    std::vector<DicdataElement> result;
    for (std::size_t i : nodes[current].dataIndices) result.push_back(dicdata[i]);
    std::vector<std::size_t> stack;
    for (const auto& [id, child] : nodes[current].children) stack.push_back(child);
    // Walks the subtree with its own stack. The words of the start node come first, the rest in no
    // order of value; empty ids start at the root and return every word still linked.
    while (!stack.empty()) {
        const std::size_t node = stack.back();
        stack.pop_back();
        for (const auto& [id, child] : nodes[node].children) stack.push_back(child);
        for (std::size_t i : nodes[node].dataIndices) result.push_back(dicdata[i]);
    }
    return result;
}

void TemporalLearningMemoryTrie::merge(const std::vector<std::pair<DicdataElement, MetadataElement>>& words,
                                       std::span<const std::uint8_t> ids) {
    const std::size_t node = walkCreating(ids);
    for (const auto& [word, m] : words) {
        if (const auto found = findSame(nodes[node], word)) {
            auto& stored = metadata[*found];
            stored.lastUsedDay = std::max(stored.lastUsedDay, m.lastUsedDay);
            stored.lastUpdatedDay = std::max(stored.lastUpdatedDay, m.lastUpdatedDay);
            // Added as int and capped, so 200 and 100 uses give 255 instead of wrapping to 44.
            stored.count = static_cast<std::uint8_t>(std::min(255, int{stored.count} + int{m.count}));
            DicdataElement replaced = word;
            // The merged count gives a new value, written into the base value here, unlike
            // memorize, which goes through adjust. LongTermLearningMemory::update clears adjust
            // before it merges.
            replaced.baseValue = learnedValue(characterCount(word.ruby), stored.count);
            replaced.metadata = DicdataElementMetadata::isLearned;
            dicdata[*found] = std::move(replaced);
        } else {
            DicdataElement copy = word;
            copy.metadata = DicdataElementMetadata::isLearned;
            nodes[node].dataIndices.push_back(dicdata.size());
            dicdata.push_back(std::move(copy));
            metadata.push_back(m);
        }
    }
}

// MARK: - Manager

LearningManager::LearningManager(const fs::path& dictionaryURL, LearningClock clock)
    : char2UInt8_(readCharacterIDTable(dictionaryURL / "louds" / "charID.chid")), clock_(std::move(clock)) {}

bool LearningManager::pauseFileExists() const {
    std::error_code ec;
    return config_.memoryURL && fs::exists(*config_.memoryURL / ".pause", ec);
}

void LearningManager::updateConfig(const LearningConfig& config) {
    config_ = config;
    if (config_.learningType == LearningType::nothing || !config_.memoryURL) return;
    memoryCollapsed_ = pauseFileExists();
    // A .pause file means that an earlier move into the folder did not finish. Updating with an
    // empty trie completes that move and rewrites the memory with nothing new learned. Errors are
    // swallowed, and the second look for the file tells whether the repair worked.
    if (memoryCollapsed_) {
        try {
            LongTermLearningMemory::update(TemporalLearningMemoryTrie{}, {}, *config_.memoryURL,
                                           config_.maxMemoryCount, char2UInt8_, today());
        } catch (const std::exception&) {
        }
        memoryCollapsed_ = pauseFileExists();
    }
}

void LearningManager::memorizeIfKeyed(const DicdataElement& word) {
    const auto ids = DictionaryBuilder::charIDs(word.ruby, char2UInt8_);
    // A word without a reading can never be looked up.
    if (!ids || ids->empty()) return;
    temporaryMemory_.memorize(word, *ids, today());
}

void LearningManager::learn(const std::vector<DicdataElement>& context, const std::vector<DicdataElement>& data) {
    if (config_.learningType != LearningType::inputAndOutput) return;
    for (const auto& word : data)
        if (DicdataStore::needWValueMemory(word)) memorizeIfKeyed(word);
    // With a single word and no context, the whole text would only be that word again.
    if (context.size() + data.size() == 1) return;

    const auto& types = DicdataStore::wordTypes();
    auto kind = [&types](std::int64_t id) {
        return id >= 0 && id < classTableCount ? types[static_cast<std::size_t>(id)] : std::uint8_t{2};
    };
    // True when the word continues the phrase instead of starting a new one. A class id outside
    // the table has kind 2, so a word with such an lcid is joined to what stands before it.
    auto noBoundary = [&](const DicdataElement& phrase, const DicdataElement& e) {
        return kind(e.lcid) == 3 || kind(phrase.rcid) == 3 || kind(e.lcid) == 2 || kind(phrase.rcid) == 0;
    };
    // The phrase keeps its left class and takes the right class of the word added, so it connects
    // on both sides like its outer words.
    auto join = [](DicdataElement& phrase, const DicdataElement& e) {
        phrase.word += e.word;
        phrase.ruby += e.ruby;
        phrase.rcid = e.rcid;
        if (DicdataStore::includeMMValueCalculation(e)) phrase.mid = e.mid;
        phrase.baseValue += e.baseValue;
    };
    auto compound = [](const DicdataElement& a, const DicdataElement& b) {
        return DicdataElement(a.word + b.word, a.ruby + b.ruby, a.lcid, b.rcid, b.mid, a.baseValue + b.baseValue);
    };

    // Pointers into the two arguments, which outlive this call; context comes first.
    std::vector<const DicdataElement*> sequence;
    for (const auto& e : context) sequence.push_back(&e);
    for (const auto& e : data) sequence.push_back(&e);
    std::optional<DicdataElement> first, second;
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        const DicdataElement& e = *sequence[i];
        if (!first) {
            first = e;
        } else if (!second) {
            if (noBoundary(*first, e)) join(*first, e);
            else second = e;
        } else if (noBoundary(*first, e)) {
            join(*second, e);
        } else if (i < context.size()) {
            continue;
        } else {
            // Pairs slide along by one phrase: with A, B and C in the new data, A+B is stored when
            // C begins, then B becomes the first of the next pair.
            memorizeIfKeyed(compound(*first, *second));
            first = std::move(second);
            second = e;
        }
    }
    // The last pair has no following phrase to trigger it in the loop.
    if (first && second) memorizeIfKeyed(compound(*first, *second));

    // With no words at all this has an empty reading, which memorizeIfKeyed drops.
    DicdataElement whole("", "", sequence.empty() ? 1285 : sequence.front()->lcid,
                         sequence.empty() ? 1285 : sequence.back()->rcid, sequence.empty() ? 501 : sequence.back()->mid, 0);
    for (const DicdataElement* e : sequence) {
        whole.word += e->word;
        whole.ruby += e->ruby;
        whole.baseValue += e->baseValue;
    }
    memorizeIfKeyed(whole);
}

void LearningManager::save() {
    if (config_.learningType != LearningType::inputAndOutput || !config_.memoryURL) return;
    try {
        LongTermLearningMemory::update(temporaryMemory_, {}, *config_.memoryURL, config_.maxMemoryCount, char2UInt8_,
                                       today());
        // Reached only if update did not throw. Emptying the trie matters, as its uses are now in
        // the files and would be added a second time by the next save.
        temporaryMemory_ = TemporalLearningMemoryTrie{};
    } catch (const std::exception&) {
    }
    memoryCollapsed_ = pauseFileExists();
}

void LearningManager::forgetMemory(const std::vector<DicdataElement>& data) {
    if (config_.learningType != LearningType::inputAndOutput) return;
    // Taken out of the trie first, since update starts from this trie and applies the forget list
    // only to words read from the files.
    for (const auto& word : data)
        if (const auto ids = DictionaryBuilder::charIDs(word.ruby, char2UInt8_)) temporaryMemory_.forget(word, *ids);
    if (!config_.memoryURL) return;
    try {
        LongTermLearningMemory::update(temporaryMemory_, data, *config_.memoryURL, config_.maxMemoryCount, char2UInt8_,
                                       today());
        temporaryMemory_ = TemporalLearningMemoryTrie{};
    } catch (const std::exception&) {
    }
    memoryCollapsed_ = pauseFileExists();
}

void LearningManager::reset() {
    // Cleared before the folder is touched, so the words in memory go even when there is no folder
    // or its files cannot be removed.
    temporaryMemory_ = TemporalLearningMemoryTrie{};
    if (!config_.memoryURL) return;
    try {
        LongTermLearningMemory::reset(*config_.memoryURL);
    } catch (const std::exception&) {
    }
}

}  // namespace kanakanji
