/*
 * Reads word lists and Rime dictionary text into the sets and lists used for text analysis. File
 * loading goes through readWordList(), which turns an unusable file into one log entry and an
 * empty result. The dictionary functions take text already in memory, split it with lines() and
 * columns(), and skip rows that do not parse, so header lines do no harm. PackedWordSet, at the
 * end, keeps a large set as one sorted string with offsets.
 */
#include "core/text_analysis/lexicon.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <unicode/utf8.h>

#include "core/core_utilities.h"
#include "core/log.h"
#include "platform/files.h"
#include "platform/text.h"

namespace ravo::Lexicon {
namespace {

bool isValidUTF8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i past one character and sets c below zero for an ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Columns at tabs; with `keepEmpty` false a run of tabs is one separator.
std::vector<std::string_view> columns(std::string_view line, bool keepEmpty) {
    // "a", two tabs and "b" give three columns with `keepEmpty` and two without. The pieces are
    // views into `line`.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        std::size_t tab = line.find('\t', start);
        std::string_view piece = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (keepEmpty || !piece.empty()) out.push_back(piece);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return out;
}

// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> weight(std::string_view column) {
    std::string_view digits = column;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars takes a minus sign but no plus, so only the plus is cut off. "+-5" has
    // already failed the digit test above.
    std::string_view number = column[0] == '+' ? column.substr(1) : column;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits that overflow 64 bits end up here as an error and not as a clipped value.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// True for an empty word as well; the caller checks the length itself.
bool isLowercaseWord(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

// Returns views into `text`, which must outlive them. Empty lines are dropped and CR LF counts as
// one break, so "a\r\n\nb" gives "a" and "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    auto emit = [&](std::size_t end, std::size_t breakLength) {
        if (end > start) out.push_back(text.substr(start, end - start));
        i = end + breakLength;
        start = i;
    };
    while (i < text.size()) {
        // In UTF-8 the lead bytes C2 and E2 never occur inside another character, so comparing
        // bytes cannot match in the middle of one.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            emit(i, 1);
        } else if (c == '\r') {
            emit(i, i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            emit(i, 2);  // NEL
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            emit(i, 3);  // LINE SEPARATOR, PARAGRAPH SEPARATOR
        } else {
            ++i;
        }
    }
    // The last line need not end with a break.
    if (text.size() > start) out.push_back(text.substr(start));
    return out;
}

// Logs a file once in the life of the process, whatever the later reasons, and may be called from
// several threads. The lock covers only the set, not the logging.
void reportUnusable(const std::filesystem::path& file, std::string_view reason) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.insert(file).second) return;
    }
    Log::app().error("Lexicon file %{public}s not used: %{public}s", file.string(), reason);
}

namespace {

// The file's text when it can be read and is UTF-8; reported once otherwise.
std::optional<std::string> readWordList(std::string_view fileName, const std::filesystem::path& folder) {
    std::filesystem::path file = folder / fileName;
    std::string contents;
    try {
        contents = platform::readFile(file);
    } catch (const std::exception&) {
        reportUnusable(file, std::filesystem::exists(file) ? "unreadable" : "missing");
        return std::nullopt;
    }
    if (!isValidUTF8(contents)) {
        reportUnusable(file, "not UTF-8");
        return std::nullopt;
    }
    return contents;
}

}  // namespace

// An unusable file gives an empty set, not an error. The lines are copied because they point into
// `contents`, which ends with this call.
WordSet load(std::string_view fileName, const std::filesystem::path& folder) {
    const auto contents = readWordList(fileName, folder);
    if (!contents) return {};
    const auto all = lines(*contents);
    WordSet out;
    out.reserve(all.size());
    for (std::string_view line : all) out.emplace(line);
    return out;
}

PackedWordSet loadPacked(std::string_view fileName, const std::filesystem::path& folder) {
    const auto contents = readWordList(fileName, folder);
    if (!contents) return {};
    // The views only have to last through the constructor, which copies their bytes.
    return PackedWordSet(lines(*contents));
}

// Decomposes the letters so that tone marks stand alone and can be dropped, and writes ü as v:
// "lǜ" becomes l, u, diaeresis, grave and comes out as "lv". Anything left outside a-z, such as a
// capital, a digit or a space, gives nullopt.
std::optional<std::string> plainSyllable(std::string_view written) {
    std::u32string out;
    for (char32_t c : platform::text::scalars(platform::text::nfd(written))) {
        // Has to come before the range test, which includes the diaeresis and would turn ü into a
        // plain u.
        if (c == 0x0308 && !out.empty() && out.back() == U'u') {
            out.back() = U'v';
        } else if (c >= 0x0300 && c <= 0x036F) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    if (out.empty() || !std::all_of(out.begin(), out.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; }))
        return std::nullopt;
    return std::string(out.begin(), out.end());
}

WordSet syllables(std::string_view rimeDictionary) {
    WordSet out;
    for (std::string_view line : lines(rimeDictionary)) {
        // Empty columns are kept so that index 1 is the second column even when the first is
        // empty.
        auto cols = columns(line, true);
        if (cols.size() < 2) continue;
        for (std::string_view piece : spaceSeparated(cols[1]))
            if (auto s = plainSyllable(piece)) out.insert(std::move(*s));
    }
    return out;
}

// Maps each syllable to the single character with the greatest weight. On equal weights the
// earlier line stays, and negative weights never enter.
std::unordered_map<std::string, std::string> syllableCharacters(std::string_view rimeDictionary) {
    std::unordered_map<std::string, std::pair<std::string, std::int64_t>> best;
    for (std::string_view line : lines(rimeDictionary)) {
        auto cols = columns(line, false);
        if (cols.size() < 3 || platform::text::characterCount(cols[0]) != 1) continue;
        auto w = weight(cols[2]);
        // A reading of several syllables contains a space and is refused here, so only
        // single-syllable rows count.
        auto s = plainSyllable(cols[1]);
        if (!w || !s) continue;
        auto it = best.find(*s);
        if (it == best.end()) {
            if (*w >= 0) best.emplace(std::move(*s), std::pair{std::string(cols[0]), *w});
        } else if (*w > it->second.second) {
            it->second = {std::string(cols[0]), *w};
        }
    }
    std::unordered_map<std::string, std::string> out;
    for (auto& [syllable, entry] : best) out.emplace(syllable, std::move(entry.first));
    return out;
}

// Collects words of one to three characters as "text, tab, reading, tab, weight", sorted by
// reading and then by falling weight. The minimum weight applies only to words of two or three
// characters; single characters need just a weight of 1.
std::vector<std::string> pinyinWords(const std::vector<std::string_view>& rimeDictionaries, std::int64_t minimumWeight) {
    struct Key {
        std::string text;
        std::string reading;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return std::hash<std::string>{}(k.text) * 31 + std::hash<std::string>{}(k.reading);
        }
    };
    std::unordered_map<Key, std::int64_t, KeyHash> weights;
    for (std::string_view dictionary : rimeDictionaries) {
        for (std::string_view line : lines(dictionary)) {
            auto cols = columns(line, false);
            if (cols.size() < 3) continue;
            auto w = weight(cols[2]);
            if (!w || *w < 1) continue;
            std::string reading;
            std::size_t count = 0;
            for (std::string_view piece : spaceSeparated(cols[1])) {
                auto s = plainSyllable(piece);
                if (!s) continue;
                if (count++) reading += ' ';
                reading += *s;
            }
            std::size_t characters = platform::text::characterCount(cols[0]);
            // A piece that is no plain syllable was left out of the count, so a two-character word
            // with one bad piece has 2 against 1 and is dropped.
            if (characters != count || characters < 1 || characters > 3) continue;
            if (characters > 1 && *w < minimumWeight) continue;
            auto [it, inserted] = weights.try_emplace(Key{std::string(cols[0]), std::move(reading)}, *w);
            // The same text and reading may occur in several dictionaries; the highest weight
            // wins. One text with two readings stays as two entries.
            if (!inserted) it->second = std::max(it->second, *w);
        }
    }

    struct Entry {
        std::string normalisedText;
        // Points into `weights`, which must not change or go away before the output is built.
        const Key* key;
        std::int64_t weight;
    };
    std::vector<Entry> entries;
    entries.reserve(weights.size());
    for (const auto& [key, w] : weights) entries.push_back({platform::text::nfc(key.text), &key, w});
    // NFC UTF-8 bytes order as the code points of the normalised forms.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key->reading != b.key->reading) return a.key->reading < b.key->reading;
        if (a.weight != b.weight) return a.weight > b.weight;
        if (a.normalisedText != b.normalisedText) return a.normalisedText < b.normalisedText;
        return a.key->text < b.key->text;
    });
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        out.push_back(e.key->text + '\t' + e.key->reading + '\t' + std::to_string(e.weight));
    return out;
}

// The `limit` heaviest distinct words of at least two letters, all a-z. A limit of 0 or less gives
// none.
std::vector<std::string> englishWords(std::string_view rimeDictionary, std::int64_t limit) {
    if (limit <= 0) return {};
    std::vector<std::pair<std::string_view, std::int64_t>> words;
    for (std::string_view line : lines(rimeDictionary)) {
        auto cols = columns(line, false);
        if (cols.size() < 3) continue;
        auto w = weight(cols[2]);
        if (!w || cols[0].size() < 2 || !isLowercaseWord(cols[0])) continue;
        words.emplace_back(cols[0], *w);
    }
    // Stable, so words of equal weight keep their order in the dictionary.
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> out;
    std::unordered_set<std::string_view> taken;
    for (const auto& [word, _] : words) {
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        // The words come heaviest first, so a repeated word keeps its best place and does not use
        // up the limit.
        if (taken.insert(word).second) out.emplace_back(word);
    }
    return out;
}

}  // namespace ravo::Lexicon

namespace ravo {

PackedWordSet::PackedWordSet(const WordSet& words)
    : PackedWordSet(std::vector<std::string_view>(words.begin(), words.end())) {}

// Sorts the words, drops duplicates and joins them without separators. A last offset marks the
// end, so a word runs from its own offset to the next: "ab" and "c" become "abc" with 0, 2, 3.
PackedWordSet::PackedWordSet(std::vector<std::string_view> words) {
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::size_t bytes = 0;
    for (std::string_view w : words) bytes += w.size();
    // Offsets are stored in 32 bits, and a longer text would wrap them.
    if (bytes > UINT32_MAX) throw std::length_error("a packed word set holds at most 4 GB");
    text_.reserve(bytes);
    starts_.reserve(words.size() + 1);
    for (std::string_view w : words) {
        starts_.push_back(static_cast<std::uint32_t>(text_.size()));
        text_ += w;
    }
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
}

// Binary search that relies on the constructor having sorted with the same string_view comparison;
// another order there would make words unfindable.
bool PackedWordSet::contains(std::string_view word) const {
    std::size_t low = 0, high = size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view w = at(middle);
        if (w == word) return true;
        if (w < word) low = middle + 1;
        else high = middle;
    }
    return false;
}

}  // namespace ravo
