/*
 * Reads a tab-separated emoji file into groups of one base and its variations, and answers two
 * questions from them. A search goes from a normalised reading through an index of group numbers
 * to the emoji. A replacement scans the groups for an emoji and offers the other members.
 * Everything is read in the constructor, and the table is then shared and constant. Input that
 * cannot be read leads to an empty table, not an exception, so the lookups always have one to work
 * on.
 */
#include "kanakanji/conversion/text_replacer.h"

#include <algorithm>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/character_utils.h"
#include "kanakanji/dictionary/default_dictionary.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

// Splits at every newline character: LF, CR (and CR LF), VT, FF, NEL, LS, PS.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The lines are views into the text, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    // Moves both the scan position and the start of the next line past the newline, so its bytes
    // end up in neither line.
    auto cut = [&](std::size_t end, std::size_t width) {
        lines.push_back(text.substr(start, end - start));
        i = end + width;
        start = i;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            cut(i, 1);
        } else if (c == '\r') {
            // CR LF is one newline of two bytes. Cut separately, every such line would be followed
            // by an empty one.
            cut(i, i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // C2 85 is NEL in UTF-8; E2 80 A8 and E2 80 A9 below are LS and PS.
            cut(i, 2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, 3);
        } else {
            ++i;
        }
    }
    // Keeps a last line that has no newline. Text that ends in a newline gets no extra empty line.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Gives one piece more than there are separators, so "👌\tいいね\t" has three fields, the last one
// empty. The field count in the constructor relies on this. Empty input gives one empty piece.
std::vector<std::string> splitKeepingEmpty(std::string_view s, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = s.find(separator, start);
        out.emplace_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// "いいね,,ぐっど" gives two pieces, and an empty field gives none.
std::vector<std::string> splitDroppingEmpty(std::string_view s, char separator) {
    auto pieces = splitKeepingEmpty(s, separator);
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}

// Any non-empty list counts as a request for emoji, whichever targets it names.
bool wantsEmoji(const std::vector<ConverterBehaviorSemantics::ReplacementTarget>& target) {
    return !target.empty();
}

}  // namespace

// The provider is called once, inside the try block, so an exception from finding the path is
// treated like one from reading the file.
TextReplacer::TextReplacer(const std::function<std::filesystem::path()>& emojiDataProvider) {
    auto table = std::make_shared<Table>();
    std::optional<std::string> text;
    try {
        text = platform::readFileIfPresent(emojiDataProvider());
    } catch (const std::exception&) {
        text.reset();
    }
    if (text && isValidUTF8(*text)) {
        for (auto line : splitLines(*text)) {
            // An empty line has one field and would otherwise end the reading at the check below.
            if (line.empty()) continue;
            const auto fields = splitKeepingEmpty(line, '\t');
            // A line with another number of fields ends the reading; the groups before it stay.
            if (fields.size() != 3) break;
            // The number the group will have once it is appended at the end of this pass. Nothing
            // may be appended to the groups in between, or the index would point to the wrong one.
            const auto group = static_cast<std::uint32_t>(table->emojiGroups.size());
            auto variations = splitDroppingEmpty(fields[2], ',');
            for (const auto& key : splitDroppingEmpty(fields[1], ',')) table->emojiSearchDict[key].push_back(group);
            // Copies the variations, so it has to come before they are moved into the group.
            table->nonBaseEmojis.insert(variations.begin(), variations.end());
            table->emojiGroups.push_back({fields[0], std::move(variations)});
        }
    }
    table_ = std::move(table);
}

TextReplacer TextReplacer::empty() {
    static const auto table = std::make_shared<const Table>();
    return TextReplacer(table);
}

TextReplacer TextReplacer::withDefaultEmojiDictionary() {
    return TextReplacer([] { return DefaultDictionary::emojiDictionaryURL(); });
}

// Keys are stored as the file has them and only the query is normalised. A key is therefore found
// only if it is already written in lower case and hiragana.
std::vector<TextReplacer::SearchResultItem> TextReplacer::getSearchResult(
    std::string_view query, const std::vector<ConverterBehaviorSemantics::ReplacementTarget>& target,
    bool ignoreNonBaseEmoji) const {
    const auto normalized = toHiragana(platform::text::lowercased(query));
    std::vector<SearchResultItem> result;
    if (!wantsEmoji(target)) return result;
    const auto found = table_->emojiSearchDict.find(normalized);
    if (found == table_->emojiSearchDict.end()) return result;
    const auto add = [&](const std::string& emoji) {
        // The set covers the whole table, so a group's base is left out too when another group
        // lists it as a variation.
        if (!(ignoreNonBaseEmoji && table_->nonBaseEmojis.contains(emoji))) result.push_back({normalized, emoji});
    };
    // Groups come in file order. An emoji that belongs to two of them appears twice in the result.
    for (const std::uint32_t index : found->second) {
        const EmojiGroup& group = table_->emojiGroups[index];
        add(group.base);
        for (const auto& variation : group.variations) add(variation);
    }
    return result;
}

// An empty list and nullopt mean different things to the caller: the emoji was found but stands
// alone, or no group has it.
std::optional<std::vector<ReplacementCandidate>> TextReplacer::replacements(const std::string& target) const {
    std::vector<ReplacementCandidate> result;
    for (const auto& group : table_->emojiGroups) {
        if (group.base != target &&
            std::find(group.variations.begin(), group.variations.end(), target) == group.variations.end())
            continue;
        auto add = [&](const std::string& member) {
            if (member != target)
                result.push_back({target, member, group.base, ConverterBehaviorSemantics::ReplacementTarget::emoji});
        };
        add(group.base);
        for (const auto& variation : group.variations) add(variation);
        return result;
    }
    return std::nullopt;
}

// The centre is tried first, and only when it is exactly one character. If a group holds it, that
// answer is final even when empty. Otherwise the last character of the left side is looked up.
std::vector<ReplacementCandidate> TextReplacer::getReplacementCandidate(
    std::string_view left, std::string_view center, std::string_view /*right*/,
    const std::vector<ConverterBehaviorSemantics::ReplacementTarget>& target) const {
    if (!wantsEmoji(target)) return {};
    if (platform::text::characterCount(center) == 1) {
        if (auto result = replacements(std::string(center))) return *result;
    }
    if (left.empty()) return {};
    return replacements(platform::text::suffix(left, 1)).value_or(std::vector<ReplacementCandidate>{});
}

}  // namespace kanakanji
