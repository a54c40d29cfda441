#include "dictionaries/import_rules.h"

#include <unicode/uchar.h>

#include "core/width_conversion.h"
#include "platform/text.h"

namespace ravo::ImportRules {
namespace {

// The scalar that starts at `i` and its length; ill-formed bytes count as one
// byte that is not white space.
std::pair<char32_t, std::size_t> scalarAt(std::string_view text, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(i);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > text.size()) return {0xFFFD, 1};
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (b(i + k) & 0x3F);
    return {c, length};
}

bool isSpace(char32_t c) { return c == U'\t' || (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR) || c == U' '; }

// The last scalar's start, stepping back over continuation bytes.
std::size_t lastScalarStart(std::string_view text) {
    std::size_t i = text.size() - 1;
    for (std::size_t steps = 0; i > 0 && steps < 3 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; ++steps) --i;
    return i;
}

std::string_view trimmedOf(std::string_view text, bool (*drop)(char32_t)) {
    while (!text.empty()) {
        const auto [c, length] = scalarAt(text, 0);
        if (!drop(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t start = lastScalarStart(text);
        const auto [c, length] = scalarAt(text, start);
        if (!drop(c) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

bool isStraightQuote(char32_t c) { return c == U'"' || c == U'\''; }

bool hasOnlyASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

enum class Separators { tab, commas, spaces };

// The pieces between separators, trimmed of white space and then of straight
// quotation marks, empty ones dropped.
std::vector<std::string_view> wordListFields(std::string_view line, Separators separators) {
    std::vector<std::string_view> fields;
    const auto keep = [&](std::string_view piece) {
        piece = trimmedOf(trimmedOf(piece, isSpace), isStraightQuote);
        if (!piece.empty()) fields.push_back(piece);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size();) {
        std::size_t length = 0;
        switch (separators) {
        case Separators::tab: length = line[i] == '\t' ? 1 : 0; break;
        case Separators::commas:
            length = line[i] == ',' ? 1 : line.substr(i).starts_with("\uFF0C") ? 3 : 0;
            break;
        case Separators::spaces:
            length = line[i] == ' ' ? 1 : line.substr(i).starts_with("\u3000") ? 3 : 0;
            break;
        }
        if (length == 0) {
            ++i;
            continue;
        }
        keep(line.substr(start, i - start));
        i += length;
        start = i;
    }
    keep(line.substr(start));
    return fields;
}

}  // namespace

std::string_view trimmed(std::string_view text) { return trimmedOf(text, isSpace); }

Outcome makeEntry(std::string_view reading, std::string_view text) {
    reading = trimmed(reading);
    text = trimmed(text);
    if (text.empty()) return {std::nullopt, SkipReason::emptyText};
    const std::optional<InputMode> mode = DictionaryEntry::modeForReading(reading);
    if (!mode) return {std::nullopt, SkipReason::unknownReading};
    DictionaryEntry entry;
    entry.mode = *mode;
    entry.text = std::string(text);
    if (*mode == InputMode::japanese) {
        entry.reading = WidthConversion::hiragana(reading);
    } else {
        // Letters, spaces and apostrophes only.
        entry.reading = std::string(reading);
        for (char& c : entry.reading)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return {std::move(entry), SkipReason::malformedLine};
}

Outcome wordListEntry(std::string_view line) {
    Separators separators = Separators::spaces;
    if (line.find('\t') != std::string_view::npos) separators = Separators::tab;
    else if (line.find(',') != std::string_view::npos || line.find("\uFF0C") != std::string_view::npos)
        separators = Separators::commas;
    const std::vector<std::string_view> fields = wordListFields(line, separators);
    if (fields.size() < 2) return {std::nullopt, SkipReason::malformedLine};
    std::vector<bool> isReading(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) isReading[i] = DictionaryEntry::modeForReading(fields[i]).has_value();

    if (separators == Separators::spaces) {
        const auto text = std::find(isReading.begin(), isReading.end(), false);
        if (text != isReading.end() && std::find(text + 1, isReading.end(), false) == isReading.end()) {
            const std::size_t at = static_cast<std::size_t>(text - isReading.begin());
            std::string reading;
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (i != at) reading += fields[i];
            return makeEntry(reading, fields[at]);
        }
    }
    if (isReading[0] && !isReading[1]) return makeEntry(fields[0], fields[1]);
    if (!isReading[0] && isReading[1]) return makeEntry(fields[1], fields[0]);
    if (isReading[0] && isReading[1]) {
        if (hasOnlyASCII(fields[1])) return {std::nullopt, SkipReason::ambiguousColumns};
        return makeEntry(fields[0], fields[1]);
    }
    return {std::nullopt, SkipReason::unknownReading};
}

void EntryCollector::add(Outcome outcome) {
    if (outcome.entry) add(std::move(*outcome.entry));
    else skip(outcome.reason);
}

void EntryCollector::add(DictionaryEntry entry) {
    entries_.push_back(std::move(entry));
    if (!seen_.insert(entries_.size() - 1).second) {
        entries_.pop_back();
        skip(SkipReason::duplicate);
        return;
    }
    // More distinct entries than allowed: no later line can bring the count back.
    if (entries_.size() > DictionaryImporter::maximumEntries)
        throw DictionaryImporter::ImportError(DictionaryImporter::Error::tooLarge);
}

}  // namespace ravo::ImportRules
