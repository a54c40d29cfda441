#pragma once
// The rules every reader shares, with the reason a line gives no entry, and
// the collector that removes duplicates and enforces the size limit as the
// entries arrive, so a huge file fails as soon as it is too large instead of
// after all of it has become entries.

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dictionaries/dictionary_entry.h"

namespace ravo::ImportRules {

// White space of the entry rule: the space separators and the tab.
std::string_view trimmed(std::string_view text);

// The mode a reading belongs to (DictionaryEntry::modeForReading).
std::optional<InputMode> modeOf(std::string_view reading);

struct Outcome {
    std::optional<DictionaryEntry> entry;
    SkipReason reason = SkipReason::malformedLine;  // when there is no entry
};

Outcome makeEntry(std::string_view reading, std::string_view text);
Outcome wordListEntry(std::string_view line);

class EntryCollector {
public:
    explicit EntryCollector(ReadReport* report) : report_(report), seen_(64, Hash{this}, Equal{this}) {}
    EntryCollector(const EntryCollector&) = delete;
    EntryCollector& operator=(const EntryCollector&) = delete;

    void add(Outcome outcome);
    // Throws DictionaryImporter::ImportError(tooLarge) past the limit.
    void add(DictionaryEntry entry);
    void skip(SkipReason reason) {
        if (report_) report_->skip(reason);
    }
    std::vector<DictionaryEntry> take() { return std::move(entries_); }

private:
    struct Hash {
        const EntryCollector* owner;
        std::size_t operator()(std::size_t i) const { return std::hash<DictionaryEntry>{}(owner->entries_[i]); }
    };
    struct Equal {
        const EntryCollector* owner;
        bool operator()(std::size_t a, std::size_t b) const { return owner->entries_[a] == owner->entries_[b]; }
    };

    ReadReport* report_;
    std::vector<DictionaryEntry> entries_;
    std::unordered_set<std::size_t, Hash, Equal> seen_;  // positions in entries_
};

}  // namespace ravo::ImportRules
