#pragma once
// The shared, read-mostly half of the Japanese dictionary of one folder: system
// tries and entry files, connection costs, the meaning matrix, the character
// ids, and the class tables every Part handling words consults.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/dictionary_builder.h"
#include "kanakanji/dictionary/louds.h"

namespace platform {
class MappedFile;
}

namespace kanakanji {

class DicdataStore {
public:
    DicdataStore(std::filesystem::path dictionaryURL, bool preloadDictionary);
    ~DicdataStore();
    DicdataStore(const DicdataStore&) = delete;
    DicdataStore& operator=(const DicdataStore&) = delete;

    // A store over the shipped default dictionary; throws DefaultDictionaryError
    // when it is missing.
    static std::shared_ptr<DicdataStore> withDefaultDictionary(bool preloadDictionary);

    static constexpr int maxlength = 20;
    static constexpr float threshold = -17.0f;
    static constexpr int midCount = 502;
    static constexpr int cidCount = 1319;

    const std::filesystem::path& dictionaryURL() const { return dictionaryURL_; }
    const CharIDMap& charsID() const { return charsID_; }
    // The id of a reading character, or 255.
    std::uint8_t characterID(const std::string& character) const;

    // Connection cost from a word of right class `left` to one of left class
    // `right`; −25 when the row has no entries.
    float getCCValue(std::int64_t left, std::int64_t right);
    // The whole row of a left word's right class, or null when it has no entries.
    const std::vector<float>* connectionCostRow(std::int64_t left);
    float getMMValue(std::int64_t left, std::int64_t right) const;

    bool shouldBeRemoved(const DicdataElement& data) const;
    static float getPenalty(const DicdataElement& data);

    // Words of "p/pc_" + r + ".csv": the words that typically follow class r.
    std::vector<DicdataElement> postCompositionPredictionEntries(std::int64_t rcid) const;

    static std::vector<DicdataElement> numberDicdata(std::string_view reading);

    // Class tables, one entry per class id 0 to 1319.
    static const std::array<std::uint8_t, classTableCount>& wordTypes();
    static const std::array<bool, classTableCount>& canEndPrediction();
    static const std::array<float, classTableCount>& typoPenaltyWeights();
    static bool includeMMValueCalculation(const DicdataElement& data);
    static bool isClause(std::int64_t leftRcid, std::int64_t rightLcid);
    static bool needWValueMemory(const DicdataElement& data);

    // Whether a system trie has been looked for, and the count of entry-file
    // reads from disk; for tests and benchmarks.
    bool hasLookedFor(const std::string& fileForm) const { return importedLoudses_.contains(fileForm); }
    std::size_t preloadedEntryFileCount() const { return loudstxts_.size(); }
    std::size_t systemTrieCount() const { return loudses_.size(); }

private:
    void preload();
    void loadConnectionRow(std::int64_t row);

    std::vector<bool> ccParsed_;
    std::vector<std::vector<float>> ccLines_;  // empty: no row
    std::vector<float> mmValue_;
    std::unordered_map<std::string, LOUDS> loudses_;
    std::unordered_map<std::string, std::shared_ptr<const platform::MappedFile>> loudstxts_;
    std::unordered_set<std::string> importedLoudses_;
    CharIDMap charsID_;
    std::filesystem::path dictionaryURL_;
};

}  // namespace kanakanji
