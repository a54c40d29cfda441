/*
 * Builds, edits and spells zhuyin syllables, and leads from pinyin codes back to them. Spelling
 * runs one way only: pinyin combines the initial's letters with a cell of the medial table or a
 * plain final. The reverse direction has no rules of its own; syllableTable runs pinyin over every
 * combination and indexes the results, and syllablesOfCodes looks spellings up there. A change to
 * the spelling rules therefore also changes which codes can be parsed.
 */
#include "core/keyboard/zhuyin_syllable.h"

#include <array>

#include "platform/text.h"

namespace ravo::Zhuyin {
namespace {

const std::unordered_map<std::string_view, std::string_view>& initialSpellings() {
    static const std::unordered_map<std::string_view, std::string_view> map = {
        {"ㄅ", "b"}, {"ㄆ", "p"}, {"ㄇ", "m"},  {"ㄈ", "f"},  {"ㄉ", "d"},  {"ㄊ", "t"}, {"ㄋ", "n"},
        {"ㄌ", "l"}, {"ㄍ", "g"}, {"ㄎ", "k"},  {"ㄏ", "h"},  {"ㄐ", "j"},  {"ㄑ", "q"}, {"ㄒ", "x"},
        {"ㄓ", "zh"}, {"ㄔ", "ch"}, {"ㄕ", "sh"}, {"ㄖ", "r"}, {"ㄗ", "z"}, {"ㄘ", "c"}, {"ㄙ", "s"},
    };
    return map;
}

// The finals in order; row 0 of the medial table is "no final", row i + 1 is finals[i].
constexpr std::array<std::string_view, 13> finals = {"ㄚ", "ㄛ", "ㄜ", "ㄝ", "ㄞ", "ㄟ", "ㄠ",
                                                     "ㄡ", "ㄢ", "ㄣ", "ㄤ", "ㄥ", "ㄦ"};
// Runs parallel to finals, index by index. ㄜ and ㄝ share "e", which is why pinyin refuses ㄝ
// without a medial.
constexpr std::array<std::string_view, 13> finalSpellings = {"a",  "o",  "e",   "e",   "ai", "ei", "ao",
                                                             "ou", "an", "en", "ang", "eng", "er"};

// Columns: (1)–(3) no initial with ㄧ ㄨ ㄩ; (4) initial + ㄧ; (5) initial + ㄨ;
// (6) ㄐㄑㄒ + ㄩ; (7) ㄋㄌ + ㄩ. Empty means no spelling.
constexpr std::array<std::array<std::string_view, 7>, 14> medialTable = {{
    {"yi", "wu", "yu", "i", "u", "u", "v"},
    {"ya", "wa", "", "ia", "ua", "", ""},
    {"yo", "wo", "", "io", "uo", "", ""},
    {"", "", "", "", "", "", ""},
    {"ye", "", "yue", "ie", "", "ue", "ve"},
    {"yai", "wai", "", "iai", "uai", "", ""},
    {"", "wei", "", "", "ui", "", ""},
    {"yao", "", "", "iao", "", "", ""},
    {"you", "", "", "iu", "", "", ""},
    {"yan", "wan", "yuan", "ian", "uan", "uan", ""},
    {"yin", "wen", "yun", "in", "un", "un", ""},
    {"yang", "wang", "", "iang", "uang", "", ""},
    {"ying", "weng", "yong", "ing", "ong", "iong", ""},
    {"", "", "", "", "", "", ""},
}};

constexpr std::string_view ie = "ㄝ";

// Row of the medial table for a final slot; none for a character that is no final.
std::optional<std::size_t> finalRow(const std::optional<std::string>& final) {
    // Row 0 is a valid answer for an absent final, so callers must tell it apart from no row at
    // all.
    if (!final) return 0;
    for (std::size_t i = 0; i < finals.size(); ++i)
        if (finals[i] == *final) return i + 1;
    return std::nullopt;
}

// The bounds are not checked: row must be at most 13 and column at most 6.
std::optional<std::string> cell(std::size_t row, std::size_t column) {
    std::string_view s = medialTable[row][column];
    if (s.empty()) return std::nullopt;
    return std::string(s);
}

bool isOneOf(const std::string& s, std::initializer_list<std::string_view> set) {
    for (auto v : set)
        if (s == v) return true;
    return false;
}

// Cannot return the first tone, which has no mark; fromText supplies that tone itself.
std::optional<Tone> toneOfMark(std::string_view character) {
    for (Tone t : allTones)
        if (auto m = mark(t); m && *m == character) return t;
    return std::nullopt;
}

}  // namespace

std::optional<Syllable> Syllable::fromText(std::string_view text) {
    Syllable s;
    bool toneTaken = false;
    // Composing first lets a mark or symbol match the literals it is compared with.
    for (const std::string& c : platform::text::characters(platform::text::nfc(text))) {
        if (auto t = toneOfMark(c)) {
            if (toneTaken) return std::nullopt;
            toneTaken = true;
            s.tone = t;
            continue;
        }
        auto place = slot(c);
        if (!place) return std::nullopt;
        std::optional<std::string>& field =
            *place == Slot::initial ? s.initial : *place == Slot::medial ? s.medial : s.final;
        // A second symbol for a slot already filled rejects the whole text, unlike type, which
        // replaces the earlier one.
        if (field) return std::nullopt;
        field = c;
    }
    // A tone mark alone is not a syllable.
    if (s.isEmpty()) return std::nullopt;
    if (!toneTaken) s.tone = Tone::first;
    return s;
}

void Syllable::type(std::string_view character) {
    auto place = slot(character);
    if (!place) return;
    std::optional<std::string>& field = *place == Slot::initial ? initial : *place == Slot::medial ? medial : final;
    // Replaces what the slot held and leaves the other slots and the tone as they are.
    field = std::string(character);
}

// Goes by slot and not by typing order. The tone stays, and an empty syllable is left unchanged.
void Syllable::deleteLast() {
    if (final) final.reset();
    else if (medial) medial.reset();
    else initial.reset();
}

std::string Syllable::symbols() const {
    return initial.value_or("") + medial.value_or("") + final.value_or("");
}

std::string Syllable::text() const {
    if (!tone || *tone == Tone::first) return symbols();
    if (*tone == Tone::neutral) return *mark(Tone::neutral) + symbols();
    return symbols() + *mark(*tone);
}

// Handles syllables without an initial first, then an initial with no medial, then an initial with
// a medial. Each combination that the rules exclude ends in none.
std::optional<std::string> Syllable::pinyin() const {
    auto row = finalRow(final);
    if (!row) return std::nullopt;

    if (!initial) {
        if (!medial) {
            // Row 0 here means that all three slots are empty.
            if (*row == 0 || *final == ie) return std::nullopt;
            return std::string(finalSpellings[*row - 1]);
        }
        if (*medial == "ㄧ") return cell(*row, 0);
        if (*medial == "ㄨ") return cell(*row, 1);
        if (*medial == "ㄩ") return cell(*row, 2);
        return std::nullopt;
    }

    const auto& initials = initialSpellings();
    auto it = initials.find(*initial);
    if (it == initials.end()) return std::nullopt;
    std::string head(it->second);

    bool palatal = isOneOf(*initial, {"ㄐ", "ㄑ", "ㄒ"});
    bool sibilant = isOneOf(*initial, {"ㄓ", "ㄔ", "ㄕ", "ㄖ", "ㄗ", "ㄘ", "ㄙ"});
    // ㄐ, ㄑ and ㄒ are spelled only together with ㄧ or ㄩ.
    if (palatal && (!medial || *medial == "ㄨ")) return std::nullopt;

    if (!medial) {
        if (*row > 0) {
            if (*final == ie) return std::nullopt;
            return head + std::string(finalSpellings[*row - 1]);
        }
        // ㄓ alone becomes "zhi"; the other initials have no spelling on their own.
        if (sibilant) return head + "i";
        return std::nullopt;
    }
    if (sibilant && (*medial == "ㄧ" || *medial == "ㄩ")) return std::nullopt;

    std::optional<std::string> tail;
    // ㄓㄨㄥ has the head "zh"; ㄥ is row 12, and column 4 holds "ong", which gives "zhong".
    if (*medial == "ㄧ") tail = cell(*row, 3);
    else if (*medial == "ㄨ") tail = cell(*row, 4);
    else if (*medial == "ㄩ") {
        // ㄐㄩ is written "ju" but ㄋㄩ "nv", so they use different columns. Other initials before ㄩ
        // leave the tail unset and get no spelling.
        if (palatal) tail = cell(*row, 5);
        else if (isOneOf(*initial, {"ㄋ", "ㄌ"})) tail = cell(*row, 6);
    }
    if (!tail) return std::nullopt;
    return head + *tail;
}

std::optional<std::string> Syllable::code() const {
    if (!tone) return std::nullopt;
    auto spelling = pinyin();
    if (!spelling) return std::nullopt;
    // The raw tone is 1 to 5, so it fits one digit: ㄌㄩˇ gives "lv3".
    return *spelling + static_cast<char>('0' + rawValue(*tone));
}

const std::unordered_map<std::string, Syllable>& syllableTable() {
    static const auto table = [] {
        std::vector<std::optional<std::string>> initials{std::nullopt}, medials{std::nullopt}, finalSlots{std::nullopt};
        for (const char* s : {"ㄅ", "ㄆ", "ㄇ", "ㄈ", "ㄉ", "ㄊ", "ㄋ", "ㄌ", "ㄍ", "ㄎ", "ㄏ",
                              "ㄐ", "ㄑ", "ㄒ", "ㄓ", "ㄔ", "ㄕ", "ㄖ", "ㄗ", "ㄘ", "ㄙ"})
            initials.emplace_back(s);
        for (const char* s : {"ㄧ", "ㄨ", "ㄩ"}) medials.emplace_back(s);
        for (auto f : finals) finalSlots.emplace_back(std::string(f));
        std::unordered_map<std::string, Syllable> t;
        // Tries 22 × 4 × 14 combinations, counting the empty choice of each slot. An entry only
        // means that the rules yield a spelling: ㄈㄧㄤ is listed as "fiang".
        for (const auto& i : initials)
            for (const auto& m : medials)
                for (const auto& f : finalSlots) {
                    Syllable s{i, m, f, std::nullopt};
                    if (s.isEmpty()) continue;
                    // If two combinations had the same spelling, emplace would keep the first.
                    if (auto spelling = s.pinyin()) t.emplace(*spelling, s);
                }
        return t;
    }();
    return table;
}

// Letters collect in pending until a digit closes the syllable: "zhong1guo2" looks up "zhong",
// then "guo". The first character or spelling that does not fit rejects the whole reading.
std::optional<std::vector<Syllable>> syllablesOfCodes(std::string_view codes) {
    const auto& table = syllableTable();
    std::vector<Syllable> out;
    std::string pending;
    for (const std::string& c : platform::text::characters(codes)) {
        if (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') {
            pending += c;
            continue;
        }
        if (c.size() != 1 || c[0] < '1' || c[0] > '5') return std::nullopt;
        // A digit with no letters before it fails here too, since no table entry has an empty
        // spelling.
        auto it = table.find(pending);
        if (it == table.end()) return std::nullopt;
        // Works on a copy, because the shared entry has no tone and must stay that way.
        Syllable s = it->second;
        s.tone = toneFromRaw(c[0] - '0');
        out.push_back(std::move(s));
        pending.clear();
    }
    // Rejects letters left without a closing digit, and empty input.
    if (!pending.empty() || out.empty()) return std::nullopt;
    return out;
}

// Finds the standard keys first and then translates them: ㄇㄚˇ is "a83" in the standard layout and
// "ma3" in eten. A symbol without a key is skipped, and an absent tone adds nothing.
std::string keys(const Syllable& syllable, ZhuyinLayout layout) {
    static const auto symbolKeys = [] {
        std::unordered_map<std::string, std::string> m;
        for (const auto& [key, symbol] : keyboard()) m[symbol] = key;
        return m;
    }();
    std::string standard;
    for (const std::string& c : platform::text::characters(syllable.symbols()))
        if (auto it = symbolKeys.find(c); it != symbolKeys.end()) standard += it->second;
    if (syllable.tone)
        for (const auto& [key, tone] : toneKeys())
            if (tone == *syllable.tone) standard += key;
    if (layout == ZhuyinLayout::standard) return standard;

    std::unordered_map<std::string, std::string> layoutKeys;
    // standardKeys leads from layout key to standard key, so it is inverted here, on each call for
    // a layout other than the standard one.
    for (const auto& [key, standardKey] : standardKeys(layout)) layoutKeys[standardKey] = key;
    std::string out;
    for (const std::string& c : platform::text::characters(standard)) {
        auto it = layoutKeys.find(c);
        out += it != layoutKeys.end() ? it->second : c;
    }
    return out;
}

}  // namespace ravo::Zhuyin

// Covers the same four fields as the defaulted equality, so equal syllables hash alike; a new
// field belongs in both.
std::size_t std::hash<ravo::Zhuyin::Syllable>::operator()(const ravo::Zhuyin::Syllable& s) const noexcept {
    std::size_t h = 0;
    auto mix = [&h](std::size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    for (const auto* field : {&s.initial, &s.medial, &s.final}) {
        // Mixing in the presence flag separates an absent slot from one holding an empty string.
        mix(field->has_value());
        if (*field) mix(std::hash<std::string>{}(**field));
    }
    mix(s.tone.has_value());
    if (s.tone) mix(static_cast<std::size_t>(ravo::Zhuyin::rawValue(*s.tone)));
    return h;
}
