// The zhuyin engine's candidate list and choices, its commits, clearing and
// restoring, and what the engine hub asks of it.

#include <algorithm>

#include "core/ideograph.h"
#include "platform/text.h"
#include "rime/zhuyin_engine.h"

namespace ravo {
namespace {

namespace text = platform::text;

bool allIdeographs(const std::string& t) {
    const auto characters = text::characters(t);
    return std::all_of(characters.begin(), characters.end(), [](const std::string& c) { return isSingleIdeograph(c); });
}

}  // namespace

// With k above 0 the spans end at k; at 0 they start there. A literal stops them: with k = 3 and a
// literal at 0, room is 2 and the spans are [1, 3) and [2, 3). Longer spans come first in the
// list.
std::vector<ZhuyinEngine::Fixed> ZhuyinEngine::choicesAt(int k) {
    const int n = length();
    int room = 0;
    if (k > 0) {
        while (room < k && !literals_[k - 1 - room]) ++room;
    } else {
        while (room < n && !literals_[room]) ++room;
    }
    std::vector<Fixed> list;
    for (int d = std::min(room, longestSpan); d >= 1; --d) {
        const int a = k > 0 ? k - d : 0;
        const int b = k > 0 ? k : d;
        clearComposition();
        session_.setInput(code(a, b));
        std::vector<std::string> fromLibrime;
        // Texts with fewer or more characters than the span has positions are dropped, so a choice
        // always fits one character to each position.
        for (const auto& c : session_.candidates(d == 1 ? singleCandidates : wordCandidates))
            if (static_cast<int>(text::characterCount(c.text)) == d && allIdeographs(c.text))
                fromLibrime.push_back(c.text);
        std::vector<std::string> learned;
        if (learnedWords_)
            for (auto& word : learnedWords_(reading(a, b)))
                if (static_cast<int>(text::characterCount(word)) == d) learned.push_back(std::move(word));
        // Learned words lead, and librime's copies of them are left out.
        std::vector<std::string> texts = learned;
        for (const auto& t : fromLibrime)
            if (std::find(learned.begin(), learned.end(), t) == learned.end()) texts.push_back(t);
        // A lone librime text for two or more syllables, with no learned word beside it, needs
        // isKnownWord() to agree. Skipping affects this length only; shorter spans are still
        // tried.
        if (d >= 2 && learned.empty() && fromLibrime.size() == 1 && !isKnownWord(fromLibrime.front(), a, b)) continue;
        for (auto& t : texts) list.push_back({a, b, std::move(t)});
    }
    clearComposition();
    return list;
}

bool ZhuyinEngine::isKnownWord(const std::string& t, int a, int b) const {
    // Without a respelling there is nothing to ask, so the text stays in the list.
    if (!respelling_) return true;
    return respelling_->knows(t, toneless(a, b));
}

bool ZhuyinEngine::convert() {
    if (!pending_.isEmpty() || length() == 0) return false;
    choices_ = choicesAt(caret_);
    if (choices_.empty()) return false;
    // Starts on the first choice equal to the text already shown, so that opening the list leaves
    // that text as it was; if none matches, the first entry is highlighted.
    highlighted_ = 0;
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        std::string shown;
        for (int p = choices_[i].lower; p < choices_[i].upper; ++p) shown += texts_[p];
        if (shown == choices_[i].text) {
            highlighted_ = static_cast<int>(i);
            break;
        }
    }
    refreshState();
    return true;
}

void ZhuyinEngine::highlight(int index) {
    if (index < 0 || index >= static_cast<int>(choices_.size())) return;
    highlighted_ = index;
    refreshState();
}

SelectionResult ZhuyinEngine::select(int index) {
    if (index < 0 || index >= static_cast<int>(choices_.size())) return SelectionResult::continued();
    // A copy, so it stays valid whatever closeList() does to choices_.
    const Fixed chosen = choices_[index];
    // Fixed segments must not overlap, as reconvert() stores them one after another. Choosing [1,
    // 3) removes [0, 2) and [2, 4), while [3, 5) only touches it and stays.
    std::erase_if(fixed_, [&](const Fixed& f) {
        return f.lower < f.upper && chosen.lower < chosen.upper && f.lower < chosen.upper && chosen.lower < f.upper;
    });
    fixed_.push_back(chosen);
    std::stable_sort(fixed_.begin(), fixed_.end(), [](const Fixed& x, const Fixed& y) { return x.lower < y.lower; });
    closeList();
    reconvert();
    refreshState();
    return SelectionResult::continued();
}

void ZhuyinEngine::cancelConversion() {
    closeList();
    refreshState();
}

Commit ZhuyinEngine::joined(const Commit& first, const Commit& then) {
    std::vector<Commit::Clause> clauses = first.clauses;
    clauses.insert(clauses.end(), then.clauses.begin(), then.clauses.end());
    return Commit(first.text + then.text, first.reading + then.reading, std::move(clauses), false);
}

Commit ZhuyinEngine::withOverflow(Commit c) {
    if (!overflow_) return c;
    Commit merged = joined(*overflow_, c);
    overflow_.reset();
    return merged;
}

// The order matters: the pending syllable is completed first, then the highlighted choice is
// stored, and only then is the text read. clear() comes last because it empties everything read
// here.
std::optional<Commit> ZhuyinEngine::commitConverted() {
    if (!pending_.isEmpty()) completePending(Zhuyin::Tone::first);
    const int n = length();
    if (n == 0) return std::nullopt;
    if (highlighted_) select(*highlighted_);
    // Symbols are still pending if the first tone did not complete them; they are then committed
    // as typed, behind the converted text.
    if (!pending_.isEmpty()) {
        std::string shown;
        for (const auto& t : texts_) shown += t;
        shown += pending_.symbols();
        Commit c = withOverflow(Commit(shown, shown, {}, true));
        clear();
        return c;
    }
    Commit c = commit(0, n);
    lastCommit_ = LastCommit{c.reading, syllables_, literals_, fixed_};
    if (overflow_) {
        c = withOverflow(std::move(c));
        // The commit now holds more than the saved buffer, so that buffer must not be restored for
        // it.
        lastCommit_.reset();
    }
    clear();
    return c;
}

std::optional<Commit> ZhuyinEngine::commitRaw() {
    if (state_.isEmpty()) return std::nullopt;
    std::string raw;
    for (int i = 0; i < length(); ++i) raw += literals_[i] ? *literals_[i] : syllables_[i].text();
    raw += pending_.symbols();
    Commit c = withOverflow(Commit(raw, raw, {}, true));
    clear();
    return c;
}

// Also discards a waiting overflow, so the commit methods merge it before calling this.
// lastCommit_, the caches and the left context survive.
void ZhuyinEngine::clear() {
    clearComposition();
    overflow_.reset();
    syllables_.clear();
    literals_.clear();
    texts_.clear();
    fixed_.clear();
    choices_.clear();
    pending_ = Zhuyin::Syllable{};
    caret_ = 0;
    highlighted_.reset();
    state_ = CompositionState::empty();
}

void ZhuyinEngine::restore(std::string_view codes) {
    clear();
    if (!session_.open()) return;
    // The saved buffer brings back literals and chosen segments, which the parsed codes below do
    // not supply.
    if (lastCommit_ && lastCommit_->reading == codes) {
        syllables_ = lastCommit_->syllables;
        literals_ = lastCommit_->literals;
        fixed_ = lastCommit_->fixed;
    } else {
        auto parsed = Zhuyin::syllablesOfCodes(codes);
        if (!parsed) return;
        syllables_ = std::move(*parsed);
        literals_.assign(syllables_.size(), std::nullopt);
    }
    // reconvert() writes by index, so texts_ needs its full length first.
    texts_.assign(syllables_.size(), "");
    caret_ = length();
    reconvert();
    refreshState();
}

bool ZhuyinEngine::reloadUserDictionary() {
    if (!state_.isEmpty()) return false;
    session_.close();
    sentences_.removeAll();
    return session_.open();
}

bool ZhuyinEngine::adoptUserDictionary(RavoLearnedWords& words) {
    if (!state_.isEmpty()) return false;
    sentences_.removeAll();
    return session_.adoptUserDictionary(words);
}

void ZhuyinEngine::setScript(ChineseScript script) {
    if (script == session_.script()) return;
    session_.setScript(script);
    applyScriptOptions(session_);
    sentences_.removeAll();
    // Respellings are cached in the script they were made for.
    respelled_.removeAll();
    // Chosen texts and the last commit were made in the old script, so they go before anything is
    // reconverted.
    fixed_.clear();
    lastCommit_.reset();
    if (length() > 0) {
        reconvert();
        refreshState();
    }
}

void ZhuyinEngine::setRespelling(std::optional<ChineseRespelling> respelling) {
    // The buffer is not reconverted here, so text already shown stays until the next reconvert().
    respelling_ = std::move(respelling);
    respelled_.removeAll();
}

}  // namespace ravo
