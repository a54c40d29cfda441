/*
 * Turns a Rime dictionary, an English word list and EDICT into the word lists and binary tables of
 * a lexicon folder. Each source is read, converted and written in turn by `generate`. The
 * loanwords take the longest path: EDICT is decoded to UTF-8, cut into pairs of spelling and
 * katakana, stripped of translations by comparing consonant outlines, and grouped by spelling.
 * Both outlines are strings over one set of class letters, so the Latin and the kana side have to
 * change together. The katakana trainer calls the decoding, the pairs and the comparison too, so a
 * change to them also alters what its model learns.
 */
#include "tools/lexicon/lexicon_generator.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "core/text_analysis/lexicon.h"
#include "core/text_analysis/loanword_spelling.h"
#include "core/text_analysis/romaji_reading.h"
#include "platform/files.h"
#include "platform/text.h"
#include "rime/pinyin_words.h"
#include "tools/rime_data/opencc_simplifier.h"

namespace lexicon_generator {
namespace {

using ravo::LoanwordTable;

// Consonant classes of the outline. 'G' (a g before e, i, y) and 'X' (ツ, ヂ, ヅ)
// stand between two classes and match either; 'C' (ch: チ in chocolate, キ in
// character, シ in chef) matches any of three.
bool sameClass(char a, char b) {
    if (a == b) return true;
    // The mixed letter may stand on either side, so the test is asked both ways. The relation is
    // not transitive: G matches K and S, yet K does not match S. Two different mixed letters, such
    // as C and X, do not match either.
    auto between = [](char mixed, char other) {
        return (mixed == 'G' && (other == 'K' || other == 'S')) || (mixed == 'X' && (other == 'T' || other == 'S')) ||
               (mixed == 'C' && (other == 'T' || other == 'K' || other == 'S'));
    };
    return between(a, b) || between(b, a);
}

// Collapses repeats of a class, also across the vowels that leave no mark: mama and ママ are both
// just N. The two outlines have to share this rule, or doubled consonants would count against a
// match.
void push(std::string& outline, char c) {
    if (outline.empty() || outline.back() != c) outline.push_back(c);
}

// One pass with a letter of lookahead. For knight the k is silent before n, n gives N, the vowel
// nothing, gh inside a word nothing, and t gives T: NT, the same as ナイト.
std::string latinOutline(std::string_view s) {
    std::string out;
    // Reading past the end gives a zero, which is neither h nor a soft vowel, so a final c comes
    // out as K without a check of its own.
    auto at = [&](std::size_t i) { return i < s.size() ? s[i] : '\0'; };
    auto soft = [](char c) { return c == 'e' || c == 'i' || c == 'y'; };
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        char next = at(i + 1);
        if (i == 0 && ((c == 'k' && next == 'n') || (c == 'w' && next == 'r'))) continue;  // silent k, w
        if (next == 'h') {
            bool digraph = true;
            // Left at zero, this marks a digraph that is written but not heard; its two letters
            // are still consumed.
            char sound = '\0';
            switch (c) {
                case 'c': sound = 'C'; break;           // チ, キ, シ
                case 's': case 't': sound = 'S'; break;  // シ, ス
                case 'p': sound = 'H'; break;           // フ
                case 'w': sound = 'W'; break;
                case 'g': sound = i == 0 ? 'K' : '\0'; break;  // ghost; night
                // An h after another letter is no digraph: both are classed on their own, so rhyme
                // gives R, H, N.
                default: digraph = false;
            }
            if (digraph) {
                if (sound) push(out, sound);
                // Together with the loop's own step this passes the h, which would otherwise add
                // an H.
                ++i;
                continue;
            }
        }
        switch (c) {
            case 'a': case 'e': case 'i': case 'o': case 'u': break;
            // A later y is a vowel, as in party パーティー; only at the start does it sound like ヤ.
            case 'y': if (i == 0) push(out, 'Y'); break;
            case 'c': push(out, soft(next) ? 'S' : 'K'); break;
            // A soft g may be ジ as in gentleman or ギ as in gear, so it gets the mixed class
            // instead of a choice.
            case 'g': push(out, soft(next) ? 'G' : 'K'); break;
            case 'q': push(out, 'K'); if (next == 'u') ++i; break;
            case 'x': push(out, 'K'); push(out, 'S'); break;
            case 'k': push(out, 'K'); break;
            case 'j': case 's': case 'z': push(out, 'S'); break;
            case 'b': case 'v': push(out, 'B'); break;
            case 'd': case 't': push(out, 'T'); break;
            case 'f': case 'h': push(out, 'H'); break;
            case 'p': push(out, 'P'); break;
            case 'l': case 'r': push(out, 'R'); break;
            // m and n share a class because ン writes either: computer has an m where コンピューター has
            // ン.
            case 'm': case 'n': push(out, 'N'); break;
            case 'w': push(out, 'W'); break;
            default: break;  // digits
        }
    }
    return out;
}

// Vowels, ー, ッ and the small vowels and ャュョ are in no list and give zero, which the outline leaves
// out. Voiced and unvoiced kana share a class except in the ハ row, where ハ, バ and パ stand for
// different Latin consonants. The map is built on the first call and only read afterwards.
char kanaClass(char32_t k) {
    static const std::unordered_map<char32_t, char> classes = [] {
        std::unordered_map<char32_t, char> m;
        auto add = [&m](std::u32string_view kana, char c) {
            for (char32_t k : kana) m[k] = c;
        };
        add(U"カキクケコガギグゲゴヵヶ", 'K');
        add(U"サシスセソザジズゼゾ", 'S');
        add(U"タテトダデドチ", 'T');
        add(U"ツヂヅ", 'X');
        add(U"ナニヌネノンマミムメモ", 'N');
        add(U"ハヒフヘホ", 'H');
        add(U"バビブベボヴ", 'B');
        add(U"パピプペポ", 'P');
        add(U"ヤユヨ", 'Y');
        add(U"ラリルレロ", 'R');
        add(U"ワヰヱヲ", 'W');
        return m;
    }();
    auto it = classes.find(k);
    return it == classes.end() ? '\0' : it->second;
}

std::string kanaOutline(std::string_view katakana) {
    std::string out;
    for (char32_t k : platform::text::scalars(katakana))
        if (char c = kanaClass(k)) push(out, c);
    return out;
}

// Longest common subsequence under `sameClass`, in one row instead of a table. After each letter
// of `a`, row[j] is the best length against the first j letters of `b`; row[0] stays 0, so an
// empty `b` gives 0.
std::size_t commonSubsequence(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1, 0);
    for (char x : a) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // row[j] is about to be overwritten, and its old value is the diagonal of the next
            // column. On a match the neighbours need no look, as neither can exceed the diagonal
            // by more than one.
            std::size_t up = row[j];
            row[j] = sameClass(x, b[j - 1]) ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = up;
        }
    }
    return row.back();
}

// The first sounds agree: both vowels (a w or y may stand for a vowel, as in
// window ウインドウ and uniform ユニフォーム), or consonants of one class.
bool initialsAgree(std::string_view spelling, std::string_view katakana) {
    // Nothing to compare, or a digit whose reading the letters do not show: the outlines alone
    // decide.
    if (spelling.empty() || katakana.empty() || (spelling[0] >= '0' && spelling[0] <= '9')) return true;
    const bool latinVowel = std::string_view("aeiou").find(spelling[0]) != std::string_view::npos;
    const std::string latin = latinOutline(spelling);
    const char kana = kanaClass(platform::text::scalars(katakana).front());
    auto semivowel = [](char c) { return c == 'W' || c == 'Y'; };
    // Zero means the katakana starts with a vowel. The semivowels cover uniform, whose ユ is class
    // Y; the mirrored case below covers window, whose W meets the vowel ウ.
    if (latinVowel) return kana == '\0' || semivowel(kana);
    if (latin.empty()) return true;
    if (kana == '\0') return semivowel(latin[0]);
    return sameClass(latin[0], kana);
}

bool isKatakana(std::string_view word) {
    std::u32string s = platform::text::scalars(word);
    // The first character must be a kana proper: a middle dot or ー is accepted only after one.
    if (s.empty() || s[0] < 0x30A1 || s[0] > 0x30FA) return false;
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FB || c == 0x30FC; });
}

// A gloss without its tags and notes in parentheses or braces.
std::string cleanGloss(std::string_view gloss) {
    std::string out;
    // Counts nesting without telling the two kinds of bracket apart. Text after a bracket that is
    // never closed is dropped, while a stray closing one at depth 0 is kept as text.
    int depth = 0;
    for (char c : gloss) {
        if (c == '(' || c == '{') ++depth;
        else if ((c == ')' || c == '}') && depth > 0) --depth;
        else if (depth == 0) {
            // Removing a note leaves its spaces behind: "(n) computer" would start with one and
            // "ice (cold) cream" would hold two in a row. `isShortGloss` counts spaces as word
            // gaps and needs them single.
            if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
            out.push_back(c);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool isShortGloss(const std::string& gloss) {
    if (gloss.empty() || gloss.starts_with("to ") || gloss.starts_with("EntL")) return false;
    // Two spaces, so at most three words.
    return std::count(gloss.begin(), gloss.end(), ' ') <= 2;
}

void writeLines(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + '\n';
    platform::atomicWrite(file, text);
}

}  // namespace

std::string decode(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> from(ucnv_open(charset, &status), ucnv_close);
    std::unique_ptr<UConverter, decltype(&ucnv_close)> to(ucnv_open("UTF-8", &status), ucnv_close);
    // One check serves both converters: ICU calls return at once when the status already holds a
    // failure.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("no converter for ") + charset);
    // Two bytes out for each byte in are enough for EUC-JP, where a two-byte kana becomes three
    // bytes of UTF-8. A charset that grows more would run out of room and end in the exception
    // below.
    std::string out(bytes.size() * 2 + 16, '\0');
    char* target = out.data();
    const char* source = bytes.data();
    // The null pivot arguments let ICU use its own buffer, which it permits only when the whole
    // input goes through in one call, hence reset and flush are both true. `target` is left at the
    // end of the output and gives the length.
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("cannot decode ") + charset + ": " + u_errorName(status));
    out.resize(static_cast<std::size_t>(target - out.data()));
    return out;
}

std::string wordListAsRimeDictionary(std::string_view wordList) {
    std::string out;
    out.reserve(wordList.size() * 2 + wordList.size() / 4);
    // Each word becomes its own code with weight 0, so cat turns into cat, tab, cat, tab, 0, and
    // the reader of Rime dictionaries can take the plain list.
    for (std::string_view word : ravo::Lexicon::lines(wordList)) {
        out.append(word).append("\t").append(word).append("\t0\n");
    }
    return out;
}

bool soundsAlike(std::string_view spelling, std::string_view katakana) {
    std::string latin = latinOutline(spelling);
    std::string kana = kanaOutline(katakana);
    if (!initialsAgree(spelling, katakana)) return false;
    // Words of vowels alone have nothing to compare and pass on their initials; an outline on one
    // side only is a mismatch.
    if (latin.empty() || kana.empty()) return latin.empty() && kana.empty();
    // The common part must be at least half of the longer outline. computer gives KNPTR and
    // コンピューター KNPT, 4 in common, and 8 is at least 5.
    return 2 * commonSubsequence(latin, kana) >= std::max(latin.size(), kana.size());
}

std::vector<LoanwordPair> loanwordPairs(std::string_view edict) {
    std::vector<LoanwordPair> pairs;
    std::set<std::pair<std::string, std::string>> seen;
    for (std::string_view line : ravo::Lexicon::lines(edict)) {
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        // Searching from the space itself lets the glosses follow the headword directly, with no
        // reading between.
        std::size_t slash = line.find(" /", space);
        if (slash == std::string_view::npos) continue;
        // A katakana headword, or the katakana readings of another (珈琲 [コーヒー]).
        std::vector<std::string> forms;
        std::string_view headword = line.substr(0, space);
        if (isKatakana(headword)) {
            forms.emplace_back(headword);
        } else if (line.substr(space + 1, 1) == "[") {
            std::string_view readings = line.substr(space + 2, line.find(']', space) - space - 2);
            // The bound includes the size so that the last reading, which has no semicolon after
            // it, is taken too; `from` then becomes size + 1 and ends the loop. Tags on a reading,
            // as in コーヒー(P), go before the katakana test, which they would fail.
            for (std::size_t from = 0; from <= readings.size();) {
                std::size_t semicolon = std::min(readings.find(';', from), readings.size());
                std::string reading = cleanGloss(readings.substr(from, semicolon - from));
                if (isKatakana(reading)) forms.push_back(std::move(reading));
                from = semicolon + 1;
            }
        }
        if (forms.empty()) continue;
        std::string_view glosses = line.substr(slash + 2);
        // Looked up in the raw glosses, because `cleanGloss` empties the (P) field and
        // `isShortGloss` then skips it.
        const bool common = glosses.find("/(P)/") != std::string_view::npos || glosses.starts_with("(P)/");
        std::size_t start = 0;
        while (start < glosses.size()) {
            std::size_t end = glosses.find('/', start);
            if (end == std::string_view::npos) end = glosses.size();
            std::string gloss = cleanGloss(glosses.substr(start, end - start));
            start = end + 1;
            if (!isShortGloss(gloss)) continue;
            auto spelling = ravo::LoanwordSpelling::key(gloss);
            if (!spelling || spelling->size() > 40) continue;
            // Only the first occurrence of a spelling with a form is kept, in EDICT's order, and
            // with it the common mark of that line. One gloss pairs with every form of its entry.
            for (const std::string& form : forms)
                if (seen.emplace(*spelling, form).second) pairs.push_back({*spelling, form, common});
        }
    }
    return pairs;
}

std::vector<LoanwordTable::Entry> loanwordEntries(std::string_view edict) {
    struct Word {
        bool common;
        std::string text;
    };
    // The ordered map makes the entries come out sorted by spelling.
    std::map<std::string, std::vector<Word>> bySpelling;
    for (auto& pair : loanwordPairs(edict))
        if (soundsAlike(pair.spelling, pair.katakana))
            bySpelling[pair.spelling].push_back({pair.common, std::move(pair.katakana)});

    std::vector<LoanwordTable::Entry> entries;
    entries.reserve(bySpelling.size());
    for (auto& [spelling, words] : bySpelling) {
        // Common words move to the front before the list is cut to `wordsPerSpelling`, so they are
        // the last to be lost. The sort is stable, which keeps EDICT's order within each group.
        std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.common > b.common; });
        LoanwordTable::Entry entry{spelling, {}, ravo::RomajiReading(spelling).kana.has_value()};
        for (std::size_t i = 0; i < words.size() && i < wordsPerSpelling; ++i) entry.words.push_back(words[i].text);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string simplifiedDictionary(std::string_view rimeDictionary) {
    // Only the word field goes through OpenCC.
    std::vector<std::string_view> lines;
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < rimeDictionary.size()) {
        std::size_t end = rimeDictionary.find('\n', start);
        if (end == std::string_view::npos) end = rimeDictionary.size();
        const std::string_view line = rimeDictionary.substr(start, end - start);
        lines.push_back(line);
        const std::size_t tab = line.find('\t');
        // The tab stays with the rest of the line, so joining word and rest restores the line as
        // it was. A line without a tab is kept whole beside an empty word, which keeps the two
        // lists in step for the join by index.
        lines.back().remove_prefix(tab == std::string_view::npos ? 0 : tab);
        words.push_back(tab == std::string_view::npos ? std::string() : std::string(line.substr(0, tab)));
        start = end + 1;
    }
    // All words go through in one call; the result is taken to hold one entry per word, in the
    // same order.
    const auto simplified = ravo::simplifiedWithOpenCC(words);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += simplified[i];
        out += lines[i];
        out += '\n';
    }
    return out;
}

// The files are written one after another, so an exception from a later source leaves the earlier
// files already replaced.
Summary generate(const Sources& sources, const std::filesystem::path& output) {
    namespace Lexicon = ravo::Lexicon;
    Summary summary;
    const std::string rime = platform::readFile(sources.rimeDictionary);

    std::vector<std::string> syllables;
    for (const auto& s : Lexicon::syllables(rime)) syllables.push_back(s);
    std::sort(syllables.begin(), syllables.end());
    writeLines(output / Lexicon::syllablesFile, syllables);
    summary.syllables = syllables.size();

    // The words come from the simplified text, while the syllables above were taken from the
    // dictionary as read.
    const auto pinyinWords = Lexicon::pinyinWords({simplifiedDictionary(rime)}, pinyinWordMinimumWeight);
    writeLines(output / Lexicon::pinyinWordsFile, pinyinWords);
    // The program reads the same table in place, without parsing it at start.
    platform::atomicWrite(output / Lexicon::pinyinWordsTableFile, ravo::PinyinWords::fromLines(pinyinWords).binary());
    summary.pinyinWords = pinyinWords.size();

    const auto english = Lexicon::englishWords(wordListAsRimeDictionary(platform::readFile(sources.wordList)),
                                               std::numeric_limits<std::int64_t>::max());
    writeLines(output / Lexicon::englishWordsFile, english);
    summary.englishWords = english.size();

    const auto loanwords = loanwordEntries(decode(platform::readFile(sources.edict), "EUC-JP"));
    platform::atomicWrite(output / "loanwords.bin", LoanwordTable::encode(loanwords));
    summary.loanwordKeys = loanwords.size();

    for (const auto& [name, source] : sources.notices) platform::atomicWrite(output / name, platform::readFile(source));
    return summary;
}

}  // namespace lexicon_generator
