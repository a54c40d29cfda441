/*
 * Recognizes the format of a dictionary file and holds the small helpers the import shares: entry
 * creation through ImportRules, tab splitting, skip totals and entry hashing. Detection goes from
 * the firmest evidence to the loosest: the file name, a banner on the first line, then the shape
 * of the first line that is not a comment. That order matters, because a later test could also
 * accept a line meant for an earlier one.
 */
#include "dictionaries/dictionary_entry.h"

#include <algorithm>

#include "dictionaries/import_rules.h"
#include "platform/files.h"
#include "platform/text.h"

namespace ravo {
namespace {

constexpr std::size_t detectionBytes = 4096;

bool endsWith(const std::string& name, std::string_view suffix) { return name.ends_with(suffix); }

}  // namespace

std::optional<InputMode> DictionaryEntry::modeForReading(std::string_view reading) {
    return ImportRules::modeOf(reading);
}

std::optional<DictionaryEntry> DictionaryEntry::make(std::string_view reading, std::string_view text) {
    return ImportRules::makeEntry(reading, text).entry;
}

std::size_t ReadReport::total() const {
    // Comments and duplicates are included, so this is not a count of faulty lines alone.
    std::size_t sum = 0;
    for (std::size_t n : skipped) sum += n;
    return sum;
}

namespace DictionaryImporter {

ImportError::ImportError(Error error)
    : std::runtime_error("dictionary import: " + std::string(rawValue(error))), error_(error) {}

std::optional<DictionaryEntry> wordListEntry(std::string_view line) {
    return ImportRules::wordListEntry(line).entry;
}

}  // namespace DictionaryImporter

// The fields are views into `line` and last only as long as its text. With a limit of 2, "a\tb\tc"
// gives "a" and "b" and the rest is dropped; "a\t" gives "a" and an empty field.
void DictionaryLines::tabFields(std::string_view line, std::vector<std::string_view>& fields, std::size_t limit) {
    fields.clear();
    std::size_t start = 0;
    while (fields.size() < limit) {
        const std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::optional<DictionaryFormat> detectFormat(const std::filesystem::path& file) {
    const std::string name = platform::text::lowercased(file.filename().string());
    // These three names settle the format without opening the file. The name was lower-cased, so
    // ".SCEL" matches too.
    if (endsWith(name, ".scel")) return DictionaryFormat::sogouCell;
    if (endsWith(name, ".plist")) return DictionaryFormat::textReplacements;
    if (endsWith(name, ".dict.yaml")) return DictionaryFormat::rime;

    // Opened without blocking, so a pipe or a device never stalls detection.
    const auto prefix = platform::readRegularFilePrefix(file, detectionBytes);
    if (!prefix) return std::nullopt;
    // The cut at 4096 bytes can fall inside a character, so the decoder is told whether the prefix
    // was truncated.
    const auto text = DictionaryText::decode(prefix->bytes, std::nullopt, prefix->truncated);
    if (!text) return std::nullopt;

    // `first` is the first non-empty line, comment or not; `content` is the first that starts with
    // neither # nor !. Both can be the same line, and both point into `text`.
    std::optional<std::string_view> first, content;
    DictionaryLines::forEach(*text, [&](std::string_view line) {
        if (!first) first = line;
        if (!line.starts_with('#') && !line.starts_with('!')) {
            content = line;
            return false;
        }
        return true;
    });
    if (!first) return std::nullopt;
    if (first->starts_with("# Ravo dictionary")) return DictionaryFormat::ravo;
    if (first->starts_with("!!ATOK_TANGO_TEXT_HEADER")) return DictionaryFormat::atok;
    if (first->starts_with("!Microsoft IME")) return DictionaryFormat::googleJapaneseInput;
    if (first->starts_with("!Google")) return DictionaryFormat::googleJapaneseInput;
    // Reached when the prefix holds only comment lines without a known banner.
    if (!content) return std::nullopt;

    if (content->starts_with('\'')) return DictionaryFormat::sogouText;
    std::vector<std::string_view> fields;
    DictionaryLines::tabFields(*content, fields, 2);
    if (fields.size() >= 2) {
        // The column holding the reading decides: "にほん\t日本" has kana first and is taken for this
        // format, while "你好\tni hao" has its reading second and falls to the next test.
        if (DictionaryEntry::modeForReading(fields[0]) == InputMode::japanese) return DictionaryFormat::googleJapaneseInput;
        if (DictionaryEntry::modeForReading(fields[1])) return DictionaryFormat::rime;
    }
    // Left for last, since this rule takes either column order and several separators.
    if (DictionaryImporter::wordListEntry(*content)) return DictionaryFormat::wordList;
    return std::nullopt;
}

}  // namespace ravo

// Covers the same three fields that equality compares, so equal entries hash alike. The seed is
// mixed in at each step, which makes the order of reading and text count; `std::cref` keeps the
// list from copying the strings.
std::size_t std::hash<ravo::DictionaryEntry>::operator()(const ravo::DictionaryEntry& e) const noexcept {
    const std::hash<std::string_view> h;
    std::size_t seed = static_cast<std::size_t>(e.mode);
    for (const std::string& part : {std::cref(e.reading), std::cref(e.text)})
        seed ^= h(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
