/*
 * Turns message catalogues and a dictionary into lines of pinyin and clause. A caller passes the
 * strings read from a catalogue through the clause cutter, asks a Readings object for the pinyin
 * of each clause and formats the pairs that got one. The word table inside Readings is the only
 * lasting state: the constructor fills and sorts it, and lookups depend on that order. Unusable
 * dictionary lines are skipped, a damaged catalogue yields what came before the damage, and a
 * clause that known words cannot cover gets an empty reading.
 */
#include "tools/chinese_eval/dev_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/text.h"

namespace ravo::chineseeval {
namespace {

// Keeps empty pieces, so n separators give n + 1 pieces and empty text gives one. The pieces are
// views and must not outlive the text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Covers the basic CJK block and Extension A; other characters, such as U+3007, end a run.
bool isHan(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF);
}

}  // namespace

std::vector<std::string> moTranslations(std::string_view bytes) {
    // Copies the bytes because an offset need not be aligned, and gives nothing when the four
    // bytes would pass the end.
    auto word = [&](std::size_t offset, bool swap) -> std::optional<std::uint32_t> {
        if (offset + 4 > bytes.size()) return std::nullopt;
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + offset, 4);
        return swap ? __builtin_bswap32(v) : v;
    };
    std::vector<std::string> out;
    const auto magic = word(0, false);
    if (!magic) return out;
    bool swap = false;
    // The magic number read backwards means the file has the other byte order, so each later word
    // is swapped.
    if (*magic == 0xde120495u) swap = true;
    else if (*magic != 0x950412deu) return out;
    const auto count = word(8, swap), table = word(16, swap);
    if (!count || !table) return out;
    for (std::uint32_t i = 0; i < *count; ++i) {
        // An entry is eight bytes, length then offset: with the table at 100, entry 2 has its
        // length at 116 and its offset at 120.
        const auto length = word(*table + 8 * std::size_t(i), swap), offset = word(*table + 8 * std::size_t(i) + 4, swap);
        if (!length || !offset || std::size_t(*offset) + *length > bytes.size()) break;
        // Plural forms are separated by NUL; the header (empty message id) holds no prose but is skipped by callers.
        for (auto form : split(bytes.substr(*offset, *length), '\0'))
            if (!form.empty()) out.emplace_back(form);
    }
    return out;
}

// A run outside the limits is dropped whole, not cut: 13 characters with a longest of 12 give
// nothing. The shortest must be at least 1, since flush also meets empty runs.
std::vector<std::string> clauses(std::string_view text, std::size_t shortest, std::size_t longest) {
    std::vector<std::string> out;
    std::u32string run;
    auto flush = [&] {
        if (run.size() >= shortest && run.size() <= longest) out.push_back(platform::text::fromScalars(run));
        run.clear();
    };
    for (char32_t c : platform::text::scalars(text)) {
        if (isHan(c)) run += c;
        else flush();
    }
    // The last run has no following character to end it.
    flush();
    return out;
}

Readings::Readings(std::string_view rimeDictionary) {
    for (auto line : split(rimeDictionary, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto fields = split(line, '\t');
        if (fields.size() < 3 || fields[0].empty()) continue;
        double weight = 0;
        auto [end, error] = std::from_chars(fields[2].data(), fields[2].data() + fields[2].size(), weight);
        if (error != std::errc() || weight < 0) continue;
        const std::size_t characters = platform::text::characterCount(fields[0]);
        // Each character needs one syllable, so a two-character word with "ni hao" stays and one
        // with three syllables is dropped.
        if (characters != split(fields[1], ' ').size()) continue;
        longest_ = std::max(longest_, characters);
        // Adding 1 keeps a weight of 0 finite: its logarithm becomes 0.
        sorted_.push_back({std::string(fields[0]), {std::string(fields[1]), std::log(weight + 1)}});
    }
    // The likeliest reading of a word first, so that lookups find it.
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // For equal weights the stable sort leaves the earlier dictionary line first.
        return a.second.logWeight > b.second.logWeight;
    });
}

// The lower bound lands on the first entry of a word, its heaviest reading. The pointer leads into
// the table and is null for an unknown word.
const Readings::Reading* Readings::find(std::string_view word) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), word,
                               [](const auto& entry, std::string_view w) { return entry.first < w; });
    return it != sorted_.end() && it->first == word ? &it->second : nullptr;
}

std::string Readings::pinyin(std::string_view clause) const {
    const auto characters = platform::text::characters(clause);
    const std::size_t n = characters.size();
    // Fewest words first (longer words settle polyphones), then the likelier words.
    struct Best {
        int words = std::numeric_limits<int>::max();
        double logWeight = 0;
        std::size_t length = 0;
        const Reading* reading = nullptr;
    };
    std::vector<Best> best(n + 1);
    best[n].words = 0;
    // Works from the end, so that best[i + k], the best split of the rest, is final before it is
    // used. If A, AB, BC and C are known, ABC can be A+BC or AB+C, two words each, and the larger
    // sum of log weights decides.
    for (std::size_t i = n; i-- > 0;) {
        std::string word;
        for (std::size_t k = 1; k <= std::min(longest_, n - i); ++k) {
            word += characters[i + k - 1];
            // The rest cannot be covered from there; adding 1 to this marker would also overflow.
            if (best[i + k].words == std::numeric_limits<int>::max()) continue;
            const Reading* r = find(word);
            if (!r) continue;
            const int words = best[i + k].words + 1;
            const double logWeight = best[i + k].logWeight + r->logWeight;
            if (words < best[i].words || (words == best[i].words && logWeight > best[i].logWeight))
                best[i] = {words, logWeight, k, r};
        }
    }
    if (best[0].words == std::numeric_limits<int>::max()) return {};
    std::string out;
    // Follows the chosen words from the front; each has a length of at least 1, so the walk
    // reaches the end.
    for (std::size_t i = 0; i < n; i += best[i].length) {
        if (!out.empty()) out += ' ';
        out += best[i].reading->pinyin;
    }
    return out;
}

std::string format(const std::vector<Clause>& clauses) {
    std::string out;
    for (const auto& c : clauses) out += c.pinyin + '\t' + c.text + '\n';
    return out;
}

}  // namespace ravo::chineseeval
