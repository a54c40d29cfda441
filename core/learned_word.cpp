/*
 * Puts readings into one comparable form, ranks learned words by use and age, and hashes words and
 * deletions for unordered containers. `normalize` picks a rule by input mode, and
 * `normalizeEntered` strips Chinese apostrophes before handing over to it. `score` reads a word's
 * counters and dates without changing them, so the result depends on the time passed in. The JSON
 * functions store a kind as its integer and check it through `kindFromRaw` on the way back.
 */
#include "core/learned_word.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/keyboard/width_conversion.h"
#include "platform/text.h"

namespace ravo {
namespace {
// Shifting the seed makes the result depend on order, so a word with its reading and text swapped
// normally hashes differently. The arithmetic is unsigned and wraps on overflow.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// log2(count + 1). Lookups score every word of a reading, so the usual
// counts come from a table of the same values.
double useBase(std::int64_t count) {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> values{};
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::log2(static_cast<double>(i) + 1);
        return values;
    }();
    // The count must not be negative, since the cast would turn it into a huge index; `score`
    // clamps it first. A count of 255 takes the last table entry, 8, and 256 is computed.
    if (count < static_cast<std::int64_t>(table.size())) return table[static_cast<std::size_t>(count)];
    return std::log2(static_cast<double>(count) + 1);
}

// Katakana folded to hiragana and spaces removed.
std::string normalizeJapanese(std::string_view reading) {
    std::u32string out;
    for (char32_t c : platform::text::scalars(WidthConversion::hiragana(reading)))
        if (c != U' ' && c != U'\u3000') out.push_back(c);
    return platform::text::fromScalars(out);
}

// An apostrophe survives only where it separates syllables that would
// otherwise read differently: before a, o or e, or between n and g.
std::string normalizeChinese(std::string_view reading) {
    // Typed and imported readings are plain ASCII letters: each byte is a
    // character (but CR LF, one character), lowered as ICU lowers it.
    if (std::all_of(reading.begin(), reading.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; })) {
        // `ni'hao` becomes `nihao`, while `Xi'an` becomes `xi'an` and `dan'gao` keeps its mark.
        std::string out;
        out.reserve(reading.size());
        for (std::size_t i = 0; i < reading.size(); ++i) {
            char c = reading[i];
            if (c == ' ') continue;
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c == '\'') {
                const char last = out.empty() ? '\0' : out.back();
                // Spaces are dropped from the result, so the look-ahead passes over them: `xi' an`
                // also gives `xi'an`.
                std::size_t next = i + 1;
                while (next < reading.size() && reading[next] == ' ') ++next;
                // A leading or trailing apostrophe separates nothing and is dropped. In `xi''an`
                // the first is dropped because another apostrophe follows it, and the second
                // stays.
                if (last == '\0' || last == '\'' || next >= reading.size()) continue;
                char following = reading[next];
                if (following >= 'A' && following <= 'Z') following = static_cast<char>(following - 'A' + 'a');
                const bool vowel = following == 'a' || following == 'o' || following == 'e';
                if (!vowel && !(last == 'n' && following == 'g')) continue;
            }
            out += c;
        }
        return out;
    }
    std::string lowered = platform::text::lowercased(reading);
    // With the spaces gone before the split, the next element is already the next kept character,
    // and the loop below needs no skipping.
    std::erase(lowered, ' ');
    const std::vector<std::string> characters = platform::text::characters(lowered);
    std::string out;
    std::string last;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& c = characters[i];
        if (c == "'") {
            if (last.empty() || last == "'" || i + 1 >= characters.size()) continue;
            const std::string& following = characters[i + 1];
            const bool vowel = following == "a" || following == "o" || following == "e";
            if (!vowel && !(last == "n" && following == "g")) continue;
        }
        out += c;
        last = c;
    }
    return out;
}
}  // namespace

std::optional<LearnedWord::Kind> LearnedWord::kindFromRaw(std::int64_t raw) {
    if (raw == 0) return Kind::learned;
    if (raw == 1) return Kind::user;
    return std::nullopt;
}

LearnedWord LearnedWord::make(std::int64_t id, InputMode mode, std::string reading, std::string text, Kind kind,
                              std::int64_t count, bool pinned, Date firstUsed, Date lastUsed,
                              std::optional<std::string> shown, std::optional<ChineseScript> script) {
    LearnedWord word;
    word.id = id;
    word.mode = mode;
    word.reading = std::move(reading);
    // This must come before `text` is moved from on the next line, or an absent `shown` would copy
    // an emptied string.
    word.shown = shown ? std::move(*shown) : text;
    word.text = std::move(text);
    word.script = script;
    word.kind = kind;
    word.count = count;
    word.pinned = pinned;
    word.firstUsed = firstUsed;
    word.lastUsed = lastUsed;
    return word;
}

// The bonuses are added after the fading, so they never wear off. The use part is at most 63, even
// for the largest count, so it cannot lift a learned word over a user word or a user word over a
// pinned one. A count of 3 last used 30 days ago scores 2 / e, about 0.74.
double LearnedWord::score(Date at) const {
    const double days = (at - lastUsed) / 86400;
    // A negative count (from a foreign file) counts as none rather than giving NaN.
    double base = useBase(std::max<std::int64_t>(count, 0));
    // A last use later than `at` is left unfaded; the factor would otherwise exceed 1 and raise
    // the score.
    if (days >= 0) base *= std::exp(days / -30);
    return base + (pinned ? 1000 : 0) + (kind == Kind::user ? 100 : 0);
}

std::string LearnedWord::normalize(std::string_view reading, InputMode mode) {
    switch (mode) {
        case InputMode::english:
            return platform::text::lowercased(reading);
        case InputMode::japanese:
            return normalizeJapanese(reading);
        case InputMode::chinese:
            return normalizeChinese(reading);
    }
    return std::string(reading);
}

std::string LearnedWord::normalizeEntered(std::string_view reading, InputMode mode) {
    if (mode != InputMode::chinese) return normalize(reading, mode);
    std::string stripped(reading);
    // A form entry of `xi'an` therefore becomes `xian`, where `normalize` alone would keep the
    // mark.
    std::erase(stripped, '\'');
    return normalize(stripped, mode);
}

void to_json(nlohmann::json& j, const LearnedWord::Kind& kind) { j = static_cast<std::int64_t>(kind); }

// Both checks throw before `kind` is assigned, so a failed read leaves it unchanged. A
// floating-point 1.0 is refused too.
void from_json(const nlohmann::json& j, LearnedWord::Kind& kind) {
    if (!j.is_number_integer()) throw DecodingError("expected an integer for a word kind");
    auto decoded = LearnedWord::kindFromRaw(j.get<std::int64_t>());
    if (!decoded) throw DecodingError("unknown word kind " + j.dump());
    kind = *decoded;
}

}  // namespace ravo

std::size_t std::hash<ravo::Date>::operator()(const ravo::Date& d) const noexcept {
    return std::hash<double>{}(d.secondsSinceReferenceDate);
}

// Equality compares the same fields that are hashed here. A word whose count or last use changes
// gets another hash, so it must not be altered while it is a key in an unordered container.
std::size_t std::hash<ravo::LearnedWord>::operator()(const ravo::LearnedWord& w) const noexcept {
    using ravo::combine;
    std::size_t h = std::hash<std::int64_t>{}(w.id);
    h = combine(h, static_cast<std::size_t>(w.mode));
    h = combine(h, std::hash<std::string>{}(w.reading));
    h = combine(h, std::hash<std::string>{}(w.text));
    h = combine(h, std::hash<std::string>{}(w.shown));
    // Adding 1 keeps a script whose value is 0 apart from an absent one.
    h = combine(h, w.script ? static_cast<std::size_t>(*w.script) + 1 : 0);
    h = combine(h, static_cast<std::size_t>(w.kind));
    h = combine(h, std::hash<std::int64_t>{}(w.count));
    h = combine(h, w.pinned);
    h = combine(h, std::hash<ravo::Date>{}(w.firstUsed));
    return combine(h, std::hash<ravo::Date>{}(w.lastUsed));
}

// The deletion time takes part, so two deletions of one word at different times are separate keys.
std::size_t std::hash<ravo::WordDeletion>::operator()(const ravo::WordDeletion& d) const noexcept {
    using ravo::combine;
    std::size_t h = static_cast<std::size_t>(d.mode);
    h = combine(h, std::hash<std::string>{}(d.reading));
    h = combine(h, std::hash<std::string>{}(d.text));
    h = combine(h, static_cast<std::size_t>(d.kind));
    return combine(h, std::hash<ravo::Date>{}(d.deletedAt));
}
