/*
 * Explains a run of letters as romaji in two passes. The first goes from the last letter to the
 * first and picks, at each position, the step that leaves the fewest stray letters; the second
 * follows those steps forward and spells the hiragana. Both rest on tables built at the first
 * call: the kana for each key, and the unfinished beginnings of keys. A separate scan then looks
 * for foreign letters, whatever the reading gave. The keys are lower-case only.
 */
#include "core/text_analysis/romaji_reading.h"

#include <array>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/text_analysis/lexicon.h"

namespace ravo {
namespace {

struct Tables {
    std::unordered_map<std::string, std::string, StringViewHash, std::equal_to<>> romaji;
    WordSet pending;
};

const Tables& tables() {
    static const Tables t = [] {
        Tables t;
        auto add = [&t](std::string key, std::string kana) { t.romaji.emplace(std::move(key), std::move(kana)); };
        // clang-format off
        static const std::string keys[] = {"", "k", "g", "s", "z", "t", "d", "n", "h", "b", "p", "m", "r"};
        // Row r belongs to `keys[r]` and column v to `vowels[v]`, in the order a, i, u, e, o; the
        // three arrays must be changed together.
        static const std::array<std::array<const char*, 5>, 13> rows = {{
            {"あ", "い", "う", "え", "お"}, {"か", "き", "く", "け", "こ"}, {"が", "ぎ", "ぐ", "げ", "ご"},
            {"さ", "し", "す", "せ", "そ"}, {"ざ", "じ", "ず", "ぜ", "ぞ"}, {"た", "ち", "つ", "て", "と"},
            {"だ", "ぢ", "づ", "で", "ど"}, {"な", "に", "ぬ", "ね", "の"}, {"は", "ひ", "ふ", "へ", "ほ"},
            {"ば", "び", "ぶ", "べ", "ぼ"}, {"ぱ", "ぴ", "ぷ", "ぺ", "ぽ"}, {"ま", "み", "む", "め", "も"},
            {"ら", "り", "る", "れ", "ろ"},
        }};
        // clang-format on
        const char vowels[] = {'a', 'i', 'u', 'e', 'o'};
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t v = 0; v < 5; ++v) add(keys[r] + vowels[v], rows[r][v]);
        for (auto [key, kana] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"ya", "や"},   {"yu", "ゆ"},   {"yo", "よ"},   {"wa", "わ"},   {"wo", "を"},   {"shi", "し"},
                 {"chi", "ち"},  {"tsu", "つ"},  {"fu", "ふ"},   {"ji", "じ"},   {"fa", "ふぁ"}, {"fi", "ふぃ"},
                 {"fe", "ふぇ"}, {"fo", "ふぉ"}, {"wi", "うぃ"}, {"we", "うぇ"}, {"tsa", "つぁ"}, {"thi", "てぃ"},
                 {"dhi", "でぃ"}, {"va", "ゔぁ"}, {"vi", "ゔぃ"}, {"vu", "ゔ"},   {"ve", "ゔぇ"}, {"vo", "ゔぉ"}})
            add(key, kana);
        // Stem and vowel combine with a small kana: "ky" and "a" give きゃ. There is no i among the
        // vowels, so "shi", "chi" and "ji" come from the list above.
        for (auto [stem, kana] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"ky", "き"}, {"gy", "ぎ"}, {"sh", "し"}, {"sy", "し"}, {"j", "じ"},  {"zy", "じ"},
                 {"jy", "じ"}, {"ch", "ち"}, {"ty", "ち"}, {"dy", "ぢ"}, {"ny", "に"}, {"hy", "ひ"},
                 {"by", "び"}, {"py", "ぴ"}, {"my", "み"}, {"ry", "り"}})
            for (auto [vowel, small] : std::initializer_list<std::pair<char, const char*>>{
                     {'a', "ゃ"}, {'u', "ゅ"}, {'o', "ょ"}, {'e', "ぇ"}})
                add(std::string(stem) + vowel, std::string(kana) + small);
        // Proper prefixes of the keys of two or more letters.
        for (const auto& [key, _] : t.romaji)
            for (std::size_t length = 1; length < key.size(); ++length) t.pending.emplace(key.substr(0, length));
        return t;
    }();
    return t;
}

bool isVowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

// How the letter at a position is explained. A syllable takes one to three letters, `syllabicN`
// and `doubled` take one, and `pending` takes all the rest; only `stray` adds to the cost.
enum class Step { syllable, stray, pending, syllabicN, doubled };

}  // namespace

RomajiReading::RomajiReading(std::string_view b) {
    const Tables& t = tables();
    const std::size_t n = b.size();
    // `cost[i]` is the fewest stray letters in the text from i on, with 0 for the empty rest.
    // Every step looks only at later positions, hence the backward loop.
    std::vector<int> cost(n + 1, 0);
    std::vector<Step> step(n, Step::stray);
    std::vector<std::uint8_t> length(n, 0);
    for (std::size_t i = n; i-- > 0;) {
        int best = cost[i + 1] + 1;
        Step chosen = Step::stray;
        // No key is longer than three letters. Since a candidate must be strictly cheaper, the
        // longest syllable wins a tie, and any syllable wins over the steps tried below.
        for (std::size_t d = std::min<std::size_t>(3, n - i); d >= 1; --d) {
            if (t.romaji.contains(b.substr(i, d)) && cost[i + d] < best) {
                best = cost[i + d];
                chosen = Step::syllable;
                length[i] = static_cast<std::uint8_t>(d);
            }
        }
        // In "kanpai" the n before p becomes ん, while in "kana" and "nya" it belongs to the
        // syllable that follows. In "konna" the first n becomes ん and the second starts "na".
        if (b[i] == 'n' && (i + 1 == n || (!isVowel(b[i + 1]) && b[i + 1] != 'y')) && cost[i + 1] < best) {
            best = cost[i + 1];
            chosen = Step::syllabicN;
        }
        // Only the first of the two letters is used up: "kitte" gives き, っ for one t, then て from
        // "te".
        if (i + 1 < n && b[i + 1] == b[i] && !isVowel(b[i]) && b[i] != 'n' && cost[i + 1] < best) {
            best = cost[i + 1];
            chosen = Step::doubled;
        }
        // A text that stops inside a syllable has no stray letters there: "toky" costs 0 because
        // "ky" begins "kya", yet it gets no kana. A final n does not come here, as ん already
        // explains it at no cost.
        if (best > 0 && t.pending.contains(b.substr(i))) {
            best = 0;
            chosen = Step::pending;
        }
        cost[i] = best;
        step[i] = chosen;
    }
    strayLetters = cost[0];

    std::string reading;
    std::size_t i = 0;
    bool complete = true;
    while (i < n) {
        switch (step[i]) {
            case Step::syllable:
                // The find cannot fail: this step is chosen only after the same letters were found
                // in the table.
                reading += t.romaji.find(b.substr(i, length[i]))->second;
                i += length[i];
                break;
            case Step::syllabicN:
                reading += "ん";
                ++i;
                break;
            case Step::doubled:
                reading += "っ";
                ++i;
                break;
            case Step::stray:
            case Step::pending:
                complete = false;
                // Ends the walk; the kana gathered so far are discarded, so `kana` never holds a
                // partial reading.
                i = n;
                break;
        }
    }
    if (complete) kana = std::move(reading);

    for (std::size_t j = 0; j < n; ++j) {
        char c = b[j];
        // Independent of the cost: "vu" is fully read as ゔ and still counts as foreign because of
        // its v.
        if (c == 'l' || c == 'q' || c == 'v' || c == 'x' || (c == 'c' && j + 1 < n && b[j + 1] != 'h')) {
            hasForeignLetter = true;
            break;
        }
    }
}

}  // namespace ravo
