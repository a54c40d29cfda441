// Lookups and ranking, answered from memory.
#include <algorithm>
#include <numeric>
#include <set>

#include "learning/learned_store.h"
#include "platform/text.h"

namespace ravo {
namespace text = platform::text;

// Keeps two parallel vectors: textHashes[i] always belongs to words[i], which findWord relies on.
// The hash is taken once here, so a word's text must stay canonically the same for as long as the
// word is indexed. The entry holds bare pointers and owns no word.
void LearnedStore::IndexEntry::add(LearnedWord* word) {
    words.push_back(word);
    textHashes.push_back(text::canonicalHash(word->text));
}

void LearnedStore::IndexEntry::remove(const LearnedWord* word) {
    // Walks from the back so that an erase shifts only slots already checked. The test before the
    // decrement stops the unsigned index at zero, and an empty entry skips the loop.
    for (std::size_t i = words.size(); i-- > 0;) {
        if (words[i] != word) continue;
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
        // Erased at the same position as the word, or each later hash would stand beside the wrong
        // word.
        textHashes.erase(textHashes.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

LearnedStore::IndexEntry* LearnedStore::indexEntry(InputMode mode, std::string_view reading) {
    auto entry = index_.find(IndexKeyView{mode, reading});
    return entry == index_.end() ? nullptr : &entry->second;
}

// Expects the reading normalised and the text in its stored form, as the index compares them
// without converting either. Null means no such word.
LearnedWord* LearnedStore::findWord(InputMode mode, std::string_view reading, std::string_view stored,
                                    IndexEntry** entryFound) {
    IndexEntry* entry = indexEntry(mode, reading);
    // Set before the early return, so the caller learns of an existing entry even when the text is
    // not in it, and gets null when the reading has no entry.
    if (entryFound) *entryFound = entry;
    if (!entry) return nullptr;
    // The hash only rules words out cheaply; canonicallyEqual still decides, because different
    // texts can share a hash.
    const std::size_t hash = text::canonicalHash(stored);
    for (std::size_t i = 0; i < entry->words.size(); ++i)
        if (entry->textHashes[i] == hash && text::canonicallyEqual(entry->words[i]->text, stored))
            return entry->words[i];
    return nullptr;
}

// Scores every word of the entry at one moment, then orders positions rather than words. The
// result holds copies, so callers may change or move them without touching the store. A null entry
// gives an empty list.
std::vector<LearnedWord> LearnedStore::rankedWords(IndexEntry* entry, Date now) {
    if (!entry) return {};
    const std::vector<LearnedWord*>& words = entry->words;
    // The words lie apart in the map's nodes, and ranked out of their memory
    // order: each is asked for a few words ahead of its use.
    constexpr std::size_t ahead = 8;
    // Touches a word in steps of 64 bytes, so one that spans several cache lines is asked for
    // whole. A prefetch is only a hint and changes no result.
    const auto prefetch = [](const LearnedWord* word) {
        const char* start = reinterpret_cast<const char*>(word);
        for (std::size_t line = 0; line < sizeof(LearnedWord); line += 64) __builtin_prefetch(start + line);
    };
    std::vector<double> scores;
    scores.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + ahead < words.size()) prefetch(words[i + ahead]);
        scores.push_back(words[i]->score(now));
    }
    // Best first; ties keep the order the words were added in.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return scores[a] > scores[b] || (scores[a] == scores[b] && a < b);
    };
    // The order stays in the entry between calls, so the next lookup starts from the last ranking
    // instead of from nothing.
    std::vector<std::uint32_t>& ranking = entry->ranking;
    // A changed number of words starts again from the order of adding. With an equal number, the
    // old ranking is still a permutation of 0 to n-1, so each position in it stays valid even if
    // the words themselves have changed.
    if (ranking.size() != words.size()) {
        ranking.resize(words.size());
        std::iota(ranking.begin(), ranking.end(), 0u);
    }
    // One pass is enough when the scores have kept their order. For scores 2, 5, 5 the ranking
    // becomes 1, 2, 0.
    if (!std::is_sorted(ranking.begin(), ranking.end(), before))
        std::stable_sort(ranking.begin(), ranking.end(), before);
    std::vector<LearnedWord> result;
    result.reserve(ranking.size());
    for (std::size_t i = 0; i < ranking.size(); ++i) {
        if (i + ahead < ranking.size()) prefetch(words[ranking[i + ahead]]);
        result.push_back(*words[ranking[i]]);
    }
    return result;
}

std::vector<LearnedWord> LearnedStore::lookup(const std::string& reading, InputMode mode) {
    const std::string key = LearnedWord::normalize(reading, mode);
    // Taken once so that both rankings below are scored at the same moment.
    const Date now = Date::now(clock_);
    std::vector<LearnedWord> result = rankedWords(indexEntry(mode, key), now);
    // Only a Chinese reading with a typed apostrophe goes on to a second search, and
    // fitsApostrophes needs the syllabary, so its absence ends here too.
    if (mode != InputMode::chinese || key.find('\'') == std::string::npos || !syllabary_) return result;
    std::string stripped = key;
    std::erase(stripped, '\'');
    // Words stored without the apostrophes come after the exact matches, whatever their scores.
    // Typing xi'an lists the words under xi'an first, then the fitting ones under xian.
    for (LearnedWord& word : rankedWords(indexEntry(mode, stripped), now)) {
        if (fitsApostrophes(key, text::characterCount(word.text))) result.push_back(std::move(word));
    }
    return result;
}

// The typed apostrophes must fall on the cuts of the only way to read the
// letters as one syllable per character.
bool LearnedStore::fitsApostrophes(const std::string& key, std::size_t characterCount) const {
    // Cuts are counted in letters before the apostrophe: xi'an gives the letters xian and the cut
    // 2. As a set it holds a doubled apostrophe once.
    std::set<int> cuts;
    std::string stripped;
    int length = 0;
    for (const std::string& c : text::characters(key)) {
        if (c == "'") {
            cuts.insert(length);
        } else {
            stripped += c;
            ++length;
        }
    }
    const auto ways = syllabary_->splits(stripped, static_cast<int>(characterCount), 2);
    // No way and more than one way both refuse the word, since only a single reading says where
    // its syllables meet.
    if (ways.size() != 1) return false;
    // Each typed cut must be among those of the split, but not the reverse: a reading may have
    // cuts where no apostrophe was typed.
    return std::all_of(cuts.begin(), cuts.end(), [&](int cut) {
        return std::find(ways[0].begin(), ways[0].end(), cut) != ways[0].end();
    });
}

// Goes through all words, since the index is by reading and cannot be searched by text. Gives the
// reading of the best scored match, or nothing.
std::optional<std::string> LearnedStore::reading(const std::string& text, InputMode mode) {
    const Date now = Date::now(clock_);
    const std::string stored = storedText(text, mode);
    const LearnedWord* best = nullptr;
    double bestScore = 0;
    for (const auto& [id, word] : words_) {
        if (word.mode != mode || !text::canonicallyEqual(word.text, stored)) continue;
        const double score = word.score(now);
        // The first match is taken whatever its score, even zero or less. After that only a
        // strictly higher score replaces it, so a tie keeps the one met first.
        if (!best || score > bestScore) {
            best = &word;
            bestScore = score;
        }
    }
    if (!best) return std::nullopt;
    return best->reading;
}

std::vector<LearnedWord> LearnedStore::allWords(std::optional<InputMode> mode) const {
    std::vector<LearnedWord> result;
    for (const auto& [id, word] : words_)
        if (!mode || word.mode == *mode) result.push_back(word);
    // Latest use first; words last used at the same moment keep the order of words_.
    std::stable_sort(result.begin(), result.end(),
                     [](const LearnedWord& a, const LearnedWord& b) { return a.lastUsed > b.lastUsed; });
    return result;
}

std::string LearnedStore::text(const LearnedWord& word, ChineseScript script) {
    // A Chinese word with no script recorded also differs from the one asked for, so it too goes
    // to conversion.
    if (word.mode == InputMode::chinese && word.script != script) {
        if (auto forms = chineseForms_.lock()) {
            // If the forms are gone or have no conversion, the shown text is returned as it is.
            if (auto converted = forms->text(word.shown, script)) return *std::move(converted);
        }
    }
    return word.shown;
}

// Normalises the reading the same way as addUserWord and the import do, so a word entered by hand
// is found under the key it was stored with.
bool LearnedStore::contains(std::string_view reading, std::string_view text, InputMode mode) const {
    const std::string key = LearnedWord::normalizeEntered(reading, mode);
    const std::string stored = storedText(text, mode);
    auto entry = index_.find(IndexKeyView{mode, key});
    if (entry == index_.end()) return false;
    return std::any_of(entry->second.words.begin(), entry->second.words.end(),
                       [&](const LearnedWord* word) { return text::canonicallyEqual(word->text, stored); });
}

// One text can stand under several readings, so there may be several results, in the order of
// words_ and not ranked.
std::vector<LearnedWord> LearnedStore::words(const std::string& showing, InputMode mode) {
    const std::string stored = storedText(showing, mode);
    std::vector<LearnedWord> result;
    for (const auto& [id, word] : words_)
        if (word.mode == mode && text::canonicallyEqual(word.text, stored)) result.push_back(word);
    return result;
}

std::vector<WordDeletion> LearnedStore::allDeletions() const {
    std::vector<WordDeletion> result;
    result.reserve(deletions_.size());
    for (const auto& [key, deletion] : deletions_) result.push_back(deletion);
    return result;
}

}  // namespace ravo
