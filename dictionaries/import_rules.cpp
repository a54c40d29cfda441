/*
 * Splits word-list lines into a reading and a word, normalizes the pair into an entry and collects
 * the distinct ones. wordListEntry() chooses a separator, classifies the pieces with modeOf() and
 * passes the chosen pair to makeEntry(), whose Outcome holds either an entry or the reason for
 * skipping the line. EntryCollector takes these outcomes, passes skips to the report and keeps the
 * first of equal entries.
 */
#include "dictionaries/import_rules.h"

#include <unicode/uchar.h>

#include "core/keyboard/width_conversion.h"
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
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3 and
    // 4. E3 81 82 gives 3, then 0xC1, then 0x3042.
    char32_t c = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    return {c, length};
}

bool isSpace(char32_t c) { return c == U'\t' || (c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR) || c == U' '; }

// The last scalar's start, stepping back over continuation bytes.
std::size_t lastScalarStart(std::string_view text) {
    // Needs a non-empty text, or the subtraction wraps. Three steps back are enough to reach the
    // lead byte of a four-byte character.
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
        // In a damaged tail the scalar found may end before the text does: in E3 80 80 80 the
        // ideographic space covers three of the four bytes. Stopping there keeps remove_suffix
        // from cutting in the wrong place.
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

// Calls `piece` with each piece between separators, trimmed of white space and
// then of straight quotation marks, empty ones dropped. Nothing is collected:
// a line of millions of pieces costs no more memory than the line.
template <typename PieceFunction>
void forEachPiece(std::string_view line, Separators separators, PieceFunction&& piece) {
    const auto keep = [&](std::string_view text) {
        text = trimmedOf(trimmedOf(text, isSpace), isStraightQuote);
        // Empty pieces vanish, so "a,,b" yields two, and the positions a caller counts are those
        // of the kept pieces.
        if (!text.empty()) piece(text);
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
    // The piece after the last separator, or the whole line when there was none.
    keep(line.substr(start));
}

}  // namespace

std::string_view trimmed(std::string_view text) { return trimmedOf(text, isSpace); }

std::optional<InputMode> modeOf(std::string_view reading) {
    // Characters can only clear the two flags, and spaces and apostrophes touch neither: "ni'hao"
    // is chinese, "かな" is japanese, and "aか" clears both and gives none. any catches a reading
    // made up of spaces and apostrophes, which would otherwise pass as kana.
    bool any = false, kana = true, letters = true;
    for (std::size_t i = 0; i < reading.size();) {
        const auto [c, length] = scalarAt(reading, i);
        i += length;
        if (c == U' ' || c == U'\'') continue;
        any = true;
        if (c < 0x3041 || c > 0x30FF) kana = false;
        if (!((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))) letters = false;
        if (!kana && !letters) return std::nullopt;
    }
    if (!any) return std::nullopt;
    return kana ? InputMode::japanese : InputMode::chinese;
}

Outcome makeEntry(std::string_view reading, std::string_view text) {
    reading = trimmed(reading);
    text = trimmed(text);
    // Checked before the reading, so a pair that fails both ways is reported as emptyText.
    if (text.empty()) return {std::nullopt, SkipReason::emptyText};
    const std::optional<InputMode> mode = modeOf(reading);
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
    // The reason is a filler here; EntryCollector::add() reads it only when there is no entry.
    return {std::move(entry), SkipReason::malformedLine};
}

Outcome wordListEntry(std::string_view line) {
    // A tab outranks a comma and a comma outranks a space, so words that contain spaces stay whole
    // in tab and comma files.
    Separators separators = Separators::spaces;
    if (line.find('\t') != std::string_view::npos) separators = Separators::tab;
    else if (line.find(',') != std::string_view::npos || line.find("\uFF0C") != std::string_view::npos)
        separators = Separators::commas;
    struct Field {
        std::string_view text;
        bool isReading = false;
    };
    Field first, second;
    std::size_t count = 0, others = 0, textAt = 0;  // others: fields that are not readings
    forEachPiece(line, separators, [&](std::string_view piece) {
        const Field field{piece, modeOf(piece).has_value()};
        if (count == 0) first = field;
        if (count == 1) second = field;
        if (!field.isReading && others++ == 0) textAt = count;
        ++count;
    });
    if (count < 2) return {std::nullopt, SkipReason::malformedLine};

    // With spaces a reading may come in syllables around the one word.
    if (separators == Separators::spaces && others == 1) {
        std::string reading;
        std::string_view text;
        std::size_t index = 0;
        // A second pass over the same pieces, so the positions match the first. "ni hao 你好" has
        // others = 1 and textAt = 2 and gives the reading "nihao". Syllables that mix letters and
        // kana fail in makeEntry() as unknownReading.
        forEachPiece(line, separators, [&](std::string_view piece) {
            if (index++ == textAt) text = piece;
            else reading += piece;
        });
        return makeEntry(reading, text);
    }
    // From here on the first two pieces decide and later ones are ignored: in "nihao", "你好", "100"
    // separated by tabs, the 100 plays no part.
    if (first.isReading && !second.isReading) return makeEntry(first.text, second.text);
    if (!first.isReading && second.isReading) return makeEntry(second.text, first.text);
    if (first.isReading && second.isReading) {
        // Both columns could be readings. "かんじ" and "カンジ" go in as reading and word, but a second
        // column in ASCII, as in "apple" and "pingguo", leaves open which one is the word.
        if (hasOnlyASCII(second.text)) return {std::nullopt, SkipReason::ambiguousColumns};
        return makeEntry(first.text, second.text);
    }
    return {std::nullopt, SkipReason::unknownReading};
}

void EntryCollector::add(Outcome outcome) {
    if (outcome.entry) add(std::move(*outcome.entry));
    else skip(outcome.reason);
}

void EntryCollector::add(DictionaryEntry entry) {
    // The entry goes in first because seen_ holds positions, and its hash and equality read
    // entries_ at them. A refused duplicate leaves the set unchanged, so removing the last entry
    // restores both. Positions survive a reallocation of the vector but not take(), so nothing may
    // be added after that.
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
