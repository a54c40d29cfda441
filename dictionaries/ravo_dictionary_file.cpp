/*
 * Writes learned words and deletions as tab-separated lines and reads them back. encode() puts two
 * heading lines first, then the words, then the deletions, each group sorted by mode, reading and
 * text. decodeRows() does the reading: it checks a line cell by cell, reports why it skips one and
 * hands each good row to one of two callbacks, on which decodeContents() and decode() build their
 * lists. Both directions depend on the same column order and kind names, so a change to one needs
 * the same change in the other.
 */
#include "dictionaries/ravo_dictionary_file.h"

#include <algorithm>
#include <charconv>

#include "dictionaries/internet_date.h"
#include "platform/text.h"

namespace ravo::RavoDictionaryFile {
namespace {

// The trailing space belongs to the prefix, so what follows is exactly a kind name: "deleted user"
// leaves "user".
constexpr std::string_view deletedPrefix = "deleted ";

std::string_view kindName(LearnedWord::Kind kind) { return kind == LearnedWord::Kind::user ? "user" : "learned"; }

std::optional<LearnedWord::Kind> kindNamed(std::string_view name) {
    if (name == "user") return LearnedWord::Kind::user;
    if (name == "learned") return LearnedWord::Kind::learned;
    return std::nullopt;
}

// Tabs and line breaks (CR LF as one) become one space each; bytes that are
// not UTF-8 become U+FFFD, so one damaged word cannot make the whole file
// unreadable as UTF-8.
void appendCleaned(std::string& out, std::string_view cell) {
    if (!platform::text::isValidUTF8(cell)) {
        // Recurses once: the rebuilt text is valid UTF-8, so the inner call goes straight to the
        // loop.
        appendCleaned(out, platform::text::fromScalars(platform::text::scalars(cell)));
        return;
    }
    for (std::size_t i = 0; i < cell.size();) {
        const std::size_t breakLength = DictionaryText::lineBreakLength(cell, i);
        if (breakLength > 0 || cell[i] == '\t') {
            out += ' ';
            // A tab has break length 0 but must still advance by one byte. "a\r\nb\tc" becomes "a
            // b c"; left as they are, such characters would split the row or shift its cells.
            i += std::max<std::size_t>(breakLength, 1);
        } else {
            out += cell[i++];
        }
    }
}

// Each part compared by scalar values after canonical composition; UTF-8 byte
// order is scalar order, and the modes' names sort as their ranks below.
struct SortKey {
    int mode;
    std::string reading;
    std::string text;
    std::size_t index;
    // index takes no part, so rows with equal keys compare as equal and the stable sort keeps
    // their input order.
    bool operator<(const SortKey& other) const {
        if (mode != other.mode) return mode < other.mode;
        if (const int c = reading.compare(other.reading); c != 0) return c < 0;
        return text < other.text;
    }
};

// Follows the alphabetical order of the mode names; a value outside the three sorts last.
int nameRank(InputMode mode) {
    switch (mode) {
    case InputMode::chinese: return 0;
    case InputMode::english: return 1;
    case InputMode::japanese: return 2;
    }
    return 3;
}

// Serves the comparison only: encode() writes the row's own strings, not the composed ones.
std::string composed(const std::string& text) {
    return platform::text::isNFC(text) ? text : platform::text::nfc(text);
}

template <typename Row>
std::vector<std::size_t> sortedOrder(std::span<const Row> rows) {
    std::vector<SortKey> keys;
    keys.reserve(rows.size());
    // Each string is composed once here instead of in every comparison of the sort.
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.push_back({nameRank(rows[i].mode), composed(rows[i].reading), composed(rows[i].text), i});
    std::stable_sort(keys.begin(), keys.end());
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const SortKey& key : keys) order.push_back(key.index);
    return order;
}

void appendStart(std::string& out, InputMode mode, const std::string& reading, const std::string& text) {
    out += rawValue(mode);
    out += '\t';
    appendCleaned(out, reading);
    out += '\t';
    appendCleaned(out, text);
    out += '\t';
}

std::optional<std::int64_t> integer(std::string_view cell) {
    std::string_view digits = cell;
    // One sign may lead and the rest must be digits, so "+-5" fails. from_chars accepts a minus
    // but not a plus, which is why a plus is removed below. "+5" gives 5, "-5" gives -5, and a
    // number too large for 64 bits gives none.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    if (cell[0] == '+') cell.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    if (error != std::errc() || end != cell.data() + cell.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string encode(std::span<const LearnedWord> words, std::span<const WordDeletion> deletions) {
    std::string out;
    out.reserve(128 + (words.size() + deletions.size()) * 96);
    out += header;
    out += '\n';
    out += columns;
    out += '\n';
    for (std::size_t i : sortedOrder(words)) {
        const LearnedWord& word = words[i];
        appendStart(out, word.mode, word.reading, word.text);
        out += kindName(word.kind);
        out += word.pinned ? "\t1\t" : "\t0\t";
        out += std::to_string(word.count);
        out += '\t';
        out += InternetDate::format(word.firstUsed);
        out += '\t';
        out += InternetDate::format(word.lastUsed);
        out += '\t';
        appendCleaned(out, word.shown);
        out += '\t';
        // A word without a script gets an empty last cell, so the row still has ten cells.
        if (word.script) out += rawValue(*word.script);
        out += '\n';
    }
    for (std::size_t i : sortedOrder(deletions)) {
        const WordDeletion& deletion = deletions[i];
        appendStart(out, deletion.mode, deletion.reading, deletion.text);
        out += deletedPrefix;
        out += kindName(deletion.kind);
        // Pinned 0, count 0 and the same date twice bring the row to the eight cells decodeRows()
        // asks for; it parses the count and both dates before it looks at the kind. The second
        // date is the one read back as deletedAt.
        out += "\t0\t0\t";
        const std::string date = InternetDate::format(deletion.deletedAt);
        out += date;
        out += '\t';
        out += date;
        out += '\n';
    }
    return out;
}

void decodeRows(std::string_view bytes, const std::function<bool(LearnedWord&&)>& word,
                const std::function<bool(WordDeletion&&)>& deletion, ReadReport* report) {
    const auto text = DictionaryText::decode(bytes, std::nullopt, false);
    // Undecodable bytes end the read with no callback and nothing in the report.
    if (!text) return;
    // Gives DictionaryLines::forEach the same true as the collectors' callbacks, so a skipped line
    // looks to it like a stored one.
    const auto skip = [&](SkipReason reason) {
        if (report) report->skip(reason);
        return true;
    };
    std::vector<std::string_view> cells;
    DictionaryLines::forEach(*text, [&](std::string_view line) {
        if (line.starts_with('#')) return skip(SkipReason::comment);
        DictionaryLines::tabFields(line, cells, 10);  // cells past the tenth are ignored
        // Eight is the minimum because deletion rows end after the second date, without a shown
        // form or a script.
        if (cells.size() < 8) return skip(SkipReason::malformedLine);
        const auto mode = fromRaw<InputMode>(cells[0]);
        if (!mode) return skip(SkipReason::malformedLine);
        if (cells[1].empty() || cells[2].empty()) return skip(SkipReason::emptyText);
        const auto count = integer(cells[5]);
        const auto firstUsed = InternetDate::parse(cells[6]);
        const auto lastUsed = InternetDate::parse(cells[7]);
        if (!count || !firstUsed || !lastUsed) return skip(SkipReason::malformedLine);

        // Must come before the plain kind lookup, which knows just "user" and "learned" and would
        // refuse "deleted user" as malformed.
        if (cells[3].starts_with(deletedPrefix)) {
            const auto kind = kindNamed(cells[3].substr(deletedPrefix.size()));
            if (!kind) return skip(SkipReason::malformedLine);
            return deletion(WordDeletion{*mode, std::string(cells[1]), std::string(cells[2]), *kind, *lastUsed});
        }
        const auto kind = kindNamed(cells[3]);
        if (!kind) return skip(SkipReason::malformedLine);
        LearnedWord out;
        out.mode = *mode;
        // The cells are views into the decoded text, which is gone when this function returns, so
        // the word needs its own copies.
        out.reading = std::string(cells[1]);
        out.text = std::string(cells[2]);
        out.kind = *kind;
        out.count = *count;
        out.pinned = cells[4] == "1";
        out.firstUsed = *firstUsed;
        out.lastUsed = *lastUsed;
        // The ninth cell counts only with a tenth beside it. In a shorter row, or with the ninth
        // empty, the shown form falls back to the text and no script is read.
        if (cells.size() >= 10 && !cells[8].empty()) {
            out.shown = std::string(cells[8]);
            out.script = fromRaw<ChineseScript>(cells[9]);
        } else {
            out.shown = out.text;
        }
        return word(std::move(out));
    });
}

Contents decodeContents(std::string_view bytes) {
    Contents contents;
    decodeRows(
        bytes,
        [&](LearnedWord&& w) {
            contents.words.push_back(std::move(w));
            return true;
        },
        [&](WordDeletion&& d) {
            contents.deletions.push_back(std::move(d));
            return true;
        });
    return contents;
}

std::vector<LearnedWord> decode(std::string_view bytes, ReadReport* report) {
    std::vector<LearnedWord> words;
    // Deletion rows are accepted and dropped by the second callback, so they do not appear in the
    // report as skipped lines.
    decodeRows(
        bytes,
        [&](LearnedWord&& w) {
            words.push_back(std::move(w));
            return true;
        },
        [&](WordDeletion&&) { return true; }, report);
    return words;
}

}  // namespace ravo::RavoDictionaryFile
