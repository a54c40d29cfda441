#pragma once
// The emoji table: which emoji belong to a reading, and which other
// variations of an emoji could replace it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kanakanji/composing/converter_behavior_semantics.h"

namespace kanakanji {

struct ReplacementCandidate {
    std::string target;   // the emoji to be replaced
    std::string replace;  // the emoji offered in its place
    std::string base;     // the base emoji of their group
    ConverterBehaviorSemantics::ReplacementTarget targetType = ConverterBehaviorSemantics::ReplacementTarget::emoji;

    static constexpr bool inputable = true;
    std::string getDebugInformation() const { return "ReplacementCandidate(" + target + "->" + replace + ")"; }
    bool operator==(const ReplacementCandidate&) const = default;
};

class TextReplacer {
public:
    struct SearchResultItem {
        std::string query;  // the normalised query
        std::string text;   // one emoji

        static constexpr bool inputable = true;
        std::string getDebugInformation() const { return "SearchResultItem(" + text + ")"; }
        bool operator==(const SearchResultItem&) const = default;
    };

    // Reads the table the provider names; an unreadable file gives an empty table.
    explicit TextReplacer(const std::function<std::filesystem::path()>& emojiDataProvider);
    static TextReplacer empty();
    // The newest emoji table among the program's resources.
    static TextReplacer withDefaultEmojiDictionary();

    std::vector<SearchResultItem> getSearchResult(std::string_view query,
                                                  const std::vector<ConverterBehaviorSemantics::ReplacementTarget>& target,
                                                  bool ignoreNonBaseEmoji) const;
    std::vector<ReplacementCandidate> getReplacementCandidate(
        std::string_view left, std::string_view center, std::string_view right,
        const std::vector<ConverterBehaviorSemantics::ReplacementTarget>& target) const;

private:
    struct EmojiGroup {
        std::string base;
        std::vector<std::string> variations;
    };
    struct Table {
        // A key's emoji are the base and variations of its groups, in file order:
        // one line's keys share its group instead of each holding a copy.
        std::unordered_map<std::string, std::vector<std::uint32_t>> emojiSearchDict;
        std::vector<EmojiGroup> emojiGroups;
        std::unordered_set<std::string> nonBaseEmojis;
    };
    explicit TextReplacer(std::shared_ptr<const Table> table) : table_(std::move(table)) {}
    // The other members of the first group holding the emoji; nothing when no group does.
    std::optional<std::vector<ReplacementCandidate>> replacements(const std::string& target) const;

    // Never changed once read, so copies share it.
    std::shared_ptr<const Table> table_;
};

}  // namespace kanakanji
