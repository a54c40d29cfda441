/*
 * Turns the Unicode emoji list and annotation XML into a tab-separated table of emoji, search keys
 * and variations. The list is parsed into entries in file order, and annotations are collected
 * from one or more XML texts into a shared map. The table step then joins the two by emoji, drops
 * entries newer than the wanted version and folds variants into their base emoji. File order
 * matters throughout, as a variant is folded only if its base came earlier.
 */
#include "tools/emoji_tables/emoji_table_generator.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "platform/text.h"

namespace emoji_tables {

namespace {

// Returns a view into the same text, so the source must outlive it. The carriage return is
// stripped only at the end, which takes care of CRLF lines.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A final newline adds no empty line: "a\nb\n" gives two lines. Blank lines in between are kept.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Pieces are trimmed and empty ones dropped, so repeated separators do no harm. The separator must
// not be empty, or start would never advance.
std::vector<std::string> split(std::string_view s, std::string_view separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto end = s.find(separator, start);
        const auto piece = trim(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (end == std::string_view::npos) break;
        start = end + separator.size();
    }
    return out;
}

// Reads "15.1" as 15 and 1. Without a dot both outputs are left as they were, but major may
// already be set when the minor part fails.
bool parseVersion(std::string_view text, int& major, int& minor) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    const auto a = std::from_chars(text.data(), text.data() + dot, major);
    const auto b = std::from_chars(text.data() + dot + 1, text.data() + text.size(), minor);
    return a.ec == std::errc{} && b.ec == std::errc{};
}

// Works in a single pass, so the output is not decoded again: "&amp;lt;" becomes "&lt;" and not
// "<". Entities outside the list are copied as they stand.
std::string decodeEntities(std::string_view s) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == '&') {
            for (const auto& [entity, c] : entities) {
                if (s.substr(i).starts_with(entity)) {
                    out.push_back(c);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(s[i++]);
    }
    return out;
}

// U+FE0F asks for emoji presentation. Without it, two spellings of the same emoji compare equal.
std::string withoutVariationSelectors(std::string_view emoji) {
    std::u32string scalars = platform::text::scalars(emoji);
    std::erase(scalars, U'\uFE0F');
    return platform::text::fromScalars(scalars);
}

void appendUnique(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

EmojiTest parseEmojiTest(std::string_view text) {
    EmojiTest data;
    for (auto line : lines(text)) {
        // Has to come before the comment check below, which would skip this line for its leading
        // '#'.
        if (line.starts_with("# Version:")) {
            parseVersion(trim(line.substr(10)), data.major, data.minor);
            continue;
        }
        if (line.empty() || line.front() == '#') continue;
        const auto semicolon = line.find(';');
        const auto hash = line.find('#');
        if (semicolon == std::string_view::npos || hash == std::string_view::npos || hash < semicolon) continue;
        // Leaves out the list's other spellings of an emoji, such as those lacking a variation
        // selector, so that each one is entered in its full form.
        if (trim(line.substr(semicolon + 1, hash - semicolon - 1)) != "fully-qualified") continue;
        std::u32string scalars;
        for (const auto& code : split(line.substr(0, semicolon), " ")) {
            unsigned value = 0;
            if (std::from_chars(code.data(), code.data() + code.size(), value, 16).ec != std::errc{}) {
                // One unreadable code drops the whole line; keeping the codes before it would
                // produce a different emoji.
                scalars.clear();
                break;
            }
            scalars.push_back(static_cast<char32_t>(value));
        }
        if (scalars.empty()) continue;
        // "# 😀 E1.0 grinning face"
        auto comment = trim(line.substr(hash + 1));
        // For the line above, the text after " E" is "1.0 grinning face". The first space then
        // separates the version 1.0 from the name.
        const auto versionStart = comment.find(" E");
        if (versionStart == std::string_view::npos) continue;
        comment = comment.substr(versionStart + 2);
        const auto space = comment.find(' ');
        if (space == std::string_view::npos) continue;
        EmojiEntry entry{platform::text::fromScalars(scalars), std::string(trim(comment.substr(space + 1))), 0, 0};
        if (!parseVersion(comment.substr(0, space), entry.major, entry.minor)) continue;
        data.entries.push_back(std::move(entry));
    }
    return data;
}

void addAnnotations(std::string_view xml, Annotations& annotations) {
    // Collected apart from the caller's map, so that several annotations for one emoji in this
    // text merge before the result is added.
    Annotations found;
    constexpr std::string_view open = "<annotation cp=\"";
    for (std::size_t at = xml.find(open); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        const auto cpStart = at + open.size();
        const auto cpEnd = xml.find('"', cpStart);
        const auto tagEnd = xml.find('>', cpEnd);
        const auto close = xml.find("</annotation>", tagEnd);
        // A search that starts from npos gives npos again, so a failure in any of the steps above
        // shows up here.
        if (cpEnd == std::string_view::npos || tagEnd == std::string_view::npos || close == std::string_view::npos)
            break;
        const auto cp = decodeEntities(xml.substr(cpStart, cpEnd - cpStart));
        const bool tts = xml.substr(cpEnd, tagEnd - cpEnd).find("type=\"tts\"") != std::string_view::npos;
        const auto body = decodeEntities(xml.substr(tagEnd + 1, close - tagEnd - 1));
        // The keyword list and the spoken name of one emoji share this entry, in the order they
        // appear and without duplicates.
        auto& keys = found[cp];
        // A spoken name such as "旗: 日本" names the flag by both parts.
        for (auto& key : split(body, tts ? ":" : "|")) appendUnique(keys, std::move(key));
    }
    // emplace leaves an existing entry alone, so for an emoji found in several texts the one added
    // first wins. Callers decide the priority by the order of their calls.
    for (auto& [cp, keys] : found) annotations.emplace(cp, std::move(keys));
}

// Lowercases the key and moves katakana to hiragana, which lies 0x60 lower: ア at 0x30A2 becomes あ
// at 0x3042. Surrogates lie outside the tested range, so working on UTF-16 units does not break
// characters beyond the BMP.
std::string normalizedKey(std::string_view key) {
    std::u16string units = platform::text::toUTF16(platform::text::lowercased(key));
    for (auto& u : units)
        if (u >= 0x30A1 && u <= 0x30F6) u = static_cast<char16_t>(u - 0x60);
    return platform::text::fromUTF16(units);
}

std::string makeTable(const EmojiTest& data, const Annotations& annotations, int major, int minor) {
    struct Group {
        std::string base;
        std::vector<std::string> keys;
        std::vector<std::string> variations;
    };
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> groupOfName;
    for (const auto& entry : data.entries) {
        // With 15.0 as the limit, 14.9 is kept and 15.1 is skipped. A skipped base is not recorded
        // either, so it cannot gather variations.
        if (entry.major > major || (entry.major == major && entry.minor > minor)) continue;
        const auto colon = entry.name.find(": ");
        if (colon != std::string::npos) {
            // "waving hand: light skin tone" joins "waving hand" if that entry was seen before. A
            // name such as "flag: Japan" with no earlier "flag" falls through and gets a group of
            // its own.
            if (auto base = groupOfName.find(entry.name.substr(0, colon)); base != groupOfName.end()) {
                appendUnique(groups[base->second].variations, entry.emoji);
                continue;
            }
        }
        Group group{entry.emoji, {}, {}};
        auto keysOf = annotations.find(entry.emoji);
        // Annotations may name the emoji without its variation selector, so the exact spelling is
        // tried first and the bare one second.
        if (keysOf == annotations.end()) keysOf = annotations.find(withoutVariationSelectors(entry.emoji));
        if (keysOf != annotations.end())
            for (const auto& key : keysOf->second) {
                auto normalized = normalizedKey(key);
                // Commas and tabs are the table's separators.
                if (normalized.find_first_of(",\t\n") == std::string::npos) appendUnique(group.keys, std::move(normalized));
            }
        // Stores the index the group is about to take, so this must run before the push_back.
        // Indexes stay valid when the vector grows, where pointers would not.
        groupOfName.emplace(entry.name, groups.size());
        groups.push_back(std::move(group));
    }
    std::string out;
    auto join = [&out](const std::vector<std::string>& items) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out.push_back(',');
            out += items[i];
        }
    };
    for (const auto& group : groups) {
        // Both tabs are written even when a list is empty, so every row has three columns.
        out += group.base;
        out.push_back('\t');
        join(group.keys);
        out.push_back('\t');
        join(group.variations);
        out.push_back('\n');
    }
    return out;
}

}  // namespace emoji_tables
