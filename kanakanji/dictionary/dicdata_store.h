#pragma once
// The shared, read-mostly half of the Japanese dictionary of one folder: system
// tries and entry files, connection costs, the meaning matrix, the character
// ids, and the class tables that everything handling words consults.

#include <array>
#include <deque>
#include <map>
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

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/composing/keyboard_language.h"
#include "kanakanji/dictionary/dicdata_element.h"
#include "kanakanji/dictionary/dicdata_store_state.h"
#include "kanakanji/dictionary/dictionary_builder.h"
#include "kanakanji/dictionary/lattice_node.h"
#include "kanakanji/dictionary/louds.h"
#include "platform/files.h"

namespace kanakanji {

// Where a span lookup starts, and the ends it may take (half-open; by default
// every end up to the text's end).
struct SpanWindow {
    std::int64_t startIndex = 0;
    std::optional<std::pair<std::int64_t, std::int64_t>> endIndexRange;
};

class DicdataStore {
public:
    // A preloaded store maps every system trie and entry file at once (read
    // in place and paged in as lookups touch them), so it needs the files no
    // more; otherwise each is mapped on its first lookup.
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

    std::shared_ptr<DicdataStoreState> prepareState() const;

    const std::filesystem::path& dictionaryURL() const { return dictionaryURL_; }
    const CharIDMap& charsID() const { return charsID_; }
    // The id of a reading character, or 255.
    std::uint8_t characterID(const Character& character) const;

    // Connection cost from a word of right class `left` to one of left class
    // `right`; −25 when the row has no entries.
    float getCCValue(std::int64_t left, std::int64_t right);
    // The whole row of a left word's right class, or null when it has no entries.
    const std::vector<float>* connectionCostRow(std::int64_t left);
    float getMMValue(std::int64_t left, std::int64_t right) const;

    bool shouldBeRemoved(const DicdataElement& data) const {
        const float d = data.value() - threshold;
        if (d < 0) return true;
        // The length penalty is never below −2: only words close to the threshold need their length.
        if (d >= 2.0f && !data.word.empty()) return false;
        return getPenalty(data) < -d;
    }
    static float getPenalty(const DicdataElement& data);

    // The trie of an identifier: "user", "user_shortcuts" and "memory" from the
    // state's folders, any other (a first reading character) from the system
    // dictionary, looked for once per store.
    std::optional<LOUDS> loadLOUDS(const std::string& identifier, DicdataStoreState& state);
    // The words of those trie nodes.
    std::vector<DicdataElement> getDicdataFromLoudstxt3(const std::string& identifier,
                                                        std::span<const std::int64_t> indices,
                                                        DicdataStoreState& state);
    // The words of those nodes of a system trie, as getDicdataFromLoudstxt3
    // gives them, read in place; words that need repair are kept in `repaired`.
    void systemWordViews(const std::string& identifier, std::span<const std::int64_t> indices,
                         std::vector<LOUDS::WordView>& out, std::deque<DicdataElement>& repaired);
    // The node whose path is exactly the ids, as a list of at most one.
    std::vector<std::int64_t> perfectMatchNodeIndex(const std::string& identifier,
                                                    std::span<const std::uint8_t> chars, DicdataStoreState& state);

    // Every word that can begin at one start position of the composition, as
    // lattice nodes.
    std::vector<LatticeNodeRef> lookupDicdata(const ComposingText& composingText,
                                              const std::optional<SpanWindow>& inputRange,
                                              const std::optional<SpanWindow>& surfaceRange, bool needTypoCorrection,
                                              DicdataStoreState& state);
    // Words made on the spot for a surface span [start, end) of the katakana
    // characters `text`: numbers, digits, English, single kana, symbol widths
    // and variant characters.
    std::vector<DicdataElement> spanFallbackWords(const std::string& reading, std::int64_t start, std::int64_t end,
                                                  const CharacterList& text, KeyboardLanguage language);

    // Words of "p/pc_" + r + ".csv": the words that typically follow class r.
    std::vector<DicdataElement> postCompositionPredictionEntries(std::int64_t rcid) const;

    static std::vector<DicdataElement> numberDicdata(std::string_view reading);

    // Class tables, one entry per class id 0 to 1319.
    static const std::array<std::uint8_t, classTableCount>& wordTypes();
    static const std::array<bool, classTableCount>& canEndPrediction();
    static const std::array<float, classTableCount>& typoPenaltyWeights();
    static bool includeMMValueCalculation(const DicdataElement& data) { return includeMMValueCalculation(data.lcid, data.rcid); }
    static bool includeMMValueCalculation(std::int64_t lcid, std::int64_t rcid);
    static bool isClause(std::int64_t leftRcid, std::int64_t rightLcid);
    static bool needWValueMemory(const DicdataElement& data);

    // Symbol width pairs and variant characters of the span fallback.
    static const std::unordered_map<std::string, std::string>& fullwidthToHalfwidthSymbols();
    static const std::unordered_map<std::string, std::string>& halfwidthToFullwidthSymbols();
    static const std::unordered_map<std::string, std::vector<std::string>>& characterVariants();

    // Whether a system trie has been looked for, and the count of entry-file
    // reads from disk; for tests and benchmarks.
    bool hasLookedFor(const std::string& fileForm) const { return importedLoudses_.contains(fileForm); }
    std::size_t preloadedEntryFileCount() const { return loudstxts_.size(); }
    std::size_t mappedEntryFileCount() const { return mappedEntryFiles_.size(); }
    std::size_t systemTrieCount() const { return loudses_.size() + preloadedTries_.size(); }

private:
    void preload();
    void loadConnectionRow(std::int64_t row);
    struct EntryFile {
        platform::MappedFile file;
        LOUDS::EntryTable table;
        explicit EntryFile(platform::MappedFile f) : file(std::move(f)), table({file.data(), file.size()}) {}
    };
    static std::shared_ptr<const EntryFile> mapEntryFile(const std::filesystem::path& file);
    // A system entry file, or the user or memory file given.
    void appendEntries(const std::string& fileName, const std::optional<std::filesystem::path>& userFile,
                       const std::vector<std::int64_t>& localIndices, std::vector<DicdataElement>& result);
    std::optional<std::string> spellOut(std::int64_t n);
    // The indices grouped by entry file, files in order, local indices as given.
    static std::map<std::int64_t, std::vector<std::int64_t>> entryBlocks(std::span<const std::int64_t> indices);
    const LOUDS::EntryTable* systemEntryTable(const std::string& fileName);

    std::vector<bool> ccParsed_;
    std::vector<std::vector<float>> ccLines_;  // empty: no row
    platform::MappedFile mmValue_;  // floats in place; empty when absent
    std::unordered_map<std::string, LOUDS> loudses_;
    // The system tries a preload mapped, until their first lookup builds them.
    struct TrieFiles {
        platform::MappedFile chars, louds;
    };
    std::unordered_map<std::string, std::shared_ptr<const TrieFiles>> preloadedTries_;
    std::unordered_map<std::string, std::shared_ptr<const EntryFile>> loudstxts_;
    // System entry files stay mapped once read (null: missing), so a lookup
    // pays no mapping or table check per block.
    std::unordered_map<std::string, std::shared_ptr<const EntryFile>> mappedEntryFiles_;
    std::unordered_set<std::string> importedLoudses_;
    CharIDMap charsID_;
    std::filesystem::path dictionaryURL_;
    struct NumberSpeller;
    std::unique_ptr<NumberSpeller> numberFormatter_;  // made on first use
    struct KatakanaTarget {
        std::string source;
        CharacterList characters;
        bool made = false;
    };
    // The characters of a convert target in katakana, made once for the lookups of one build.
    const CharacterList& katakanaCharacters(const std::string& convertTarget);
    KatakanaTarget katakanaTarget_;  // the convert target of the last lookup, in katakana
};

}  // namespace kanakanji
