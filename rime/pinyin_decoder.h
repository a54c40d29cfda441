#pragma once
// Every spelling of every pinyin syllable in the user's keyboard scheme, made
// with the schema's own spelling algebra, and the readings of typed keys over it:
// the syllable sequences keys can stand for, where the best one's syllables
// end, and the keys that type a syllable sequence.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/text_analysis/lexicon.h"
#include "rime/rime_schema.h"
#include "rime/rime_user_dictionary.h"

namespace ravo {

class PinyinDecoder : public SyllableDecoder {
public:
    struct Reading {
        std::string syllable;
        bool isDerived = false;
        bool operator==(const Reading&) const = default;
    };

    // None when a rule reference of the schema cannot be resolved.
    static std::optional<PinyinDecoder> make(const RimeSchema& schema, const WordSet& syllables,
                                             const std::filesystem::path& sharedData);
    // The syllables in the order given; texts that are no rule are left out.
    PinyinDecoder(const std::vector<std::string>& syllables, const std::vector<std::string>& rules);
    PinyinDecoder() = default;

    // Up to `limit` syllable sequences of exactly `count` syllables, fewest derived spellings first.
    std::vector<std::vector<std::string>> syllables(std::string_view typed, int count, int limit,
                                                    bool fewestDerivedOnly) const override;
    // Character offsets just after each syllable of one segmentation; none when there is none.
    std::optional<std::vector<int>> syllableEnds(std::string_view typed, int count) const;
    // The keys that type the syllables, with "'" where they would read otherwise.
    std::optional<std::string> keys(const std::vector<std::string>& syllables) const;

    const std::unordered_map<std::string, std::vector<Reading>, StringViewHash, std::equal_to<>>& readings() const {
        return readings_;
    }
    int longestSpelling() const { return longestSpelling_; }
    const std::unordered_map<std::string, std::string>& spellings() const { return spellings_; }

private:
    struct Entry {
        int syllable = 0;
        bool isDerived = false;
    };
    struct Found {
        int derived = 0;
        std::vector<int> syllables;
    };
    class Search;

    std::vector<Found> search(std::string_view typed, int count, int limit) const;

    std::unordered_map<std::string, std::vector<Reading>, StringViewHash, std::equal_to<>> readings_;
    int longestSpelling_ = 0;
    std::unordered_map<std::string, std::string> spellings_;
    // The readings again, by syllable number, for the search.
    std::vector<std::string> syllableNames_;
    std::unordered_map<std::string, std::vector<Entry>, StringViewHash, std::equal_to<>> entries_;
};

}  // namespace ravo
