// Typed keys into the zhuyin buffer: symbols, tones, literals, deletion,
// caret moves and the overflow of a full buffer.

#include <algorithm>

#include "platform/text.h"
#include "rime/zhuyin_engine.h"

namespace ravo {

void ZhuyinEngine::closeList() {
    choices_.clear();
    highlighted_.reset();
}

// Mirrors the branches of insert() without changing state: a symbol key is taken at once, a tone
// key needs pending symbols or, unless it is the space, a position before the caret to retone.
// With an empty pending syllable and the caret at 0, a tone key is refused.
bool ZhuyinEngine::accepts(std::string_view character) const {
    const std::string key(character);
    if (Zhuyin::keyboard().contains(key)) return true;
    if (!Zhuyin::toneKeys().contains(key)) return false;
    if (!pending_.isEmpty()) return true;
    return key != " " && caret_ > 0;
}

void ZhuyinEngine::insert(std::string_view typed) {
    if (!session_.open()) return;
    closeList();
    for (const auto& character : platform::text::characters(typed)) {
        // The keyboard map is asked first, so a key found in both maps counts as a symbol and not
        // as a tone.
        if (auto symbol = Zhuyin::keyboard().find(character); symbol != Zhuyin::keyboard().end()) {
            pending_.type(symbol->second);
        } else if (auto tone = Zhuyin::toneKeys().find(character); tone != Zhuyin::toneKeys().end()) {
            if (!pending_.isEmpty()) completePending(tone->second);
            else if (character != " " && caret_ > 0) retone(caret_ - 1, tone->second);
        }
    }
    refreshState();
}

bool ZhuyinEngine::completePending(Zhuyin::Tone tone) {
    // Works on a copy, so when the code or the sentence check fails, the pending symbols stay as
    // typed and can still be corrected.
    Zhuyin::Syllable syllable = pending_;
    syllable.tone = tone;
    const auto c = syllable.code();
    if (!c || !sentence(*c)) return false;
    pending_ = Zhuyin::Syllable{};
    insertSyllable(syllable, std::nullopt);
    return true;
}

void ZhuyinEngine::retone(int position, Zhuyin::Tone tone) {
    // A literal has no syllable behind it to retone, and an unchanged tone would only drop fixed
    // ranges for nothing.
    if (literals_[position] || syllables_[position].tone == tone) return;
    Zhuyin::Syllable syllable = syllables_[position];
    syllable.tone = tone;
    const auto c = syllable.code();
    if (!c || !sentence(*c)) return;
    syllables_[position] = syllable;
    std::erase_if(fixed_, [&](const Fixed& f) { return f.contains(position); });
    reconvert();
}

void ZhuyinEngine::insertSyllable(const Zhuyin::Syllable& syllable, std::optional<std::string> literal) {
    // The comparison is strict on both sides, so only a range that the new position would split is
    // dropped. With a range 2 to 4, caret 3 drops it, caret 2 shifts it to 3 to 5, and caret 4
    // leaves it alone.
    std::erase_if(fixed_, [&](const Fixed& f) { return f.lower < caret_ && caret_ < f.upper; });
    for (auto& f : fixed_)
        if (f.lower >= caret_) {
            ++f.lower;
            ++f.upper;
        }
    // syllables_, texts_ and literals_ run in parallel and must grow at the same index. The
    // literal is moved last because texts_ still reads it one line earlier.
    syllables_.insert(syllables_.begin() + caret_, syllable);
    texts_.insert(texts_.begin() + caret_, literal.value_or(""));
    literals_.insert(literals_.begin() + caret_, std::move(literal));
    ++caret_;
    reconvert();
    flushOverflow();
}

bool ZhuyinEngine::insertLiteral(std::string_view literal) {
    if (literal.empty() || !session_.open()) return false;
    closeList();
    // A literal ends the syllable being typed, which is tried with the first tone. It goes in at
    // the caret and advances it, so the literal lands after it. If no valid syllable results, the
    // literal is refused and the symbols remain.
    if (!pending_.isEmpty()) completePending(Zhuyin::Tone::first);
    if (!pending_.isEmpty()) {
        refreshState();
        return false;
    }
    insertSyllable(Zhuyin::Syllable{}, std::string(literal));
    refreshState();
    return true;
}

bool ZhuyinEngine::clearPending() {
    if (pending_.isEmpty()) return false;
    pending_ = Zhuyin::Syllable{};
    refreshState();
    return true;
}

void ZhuyinEngine::deleteBackward() {
    closeList();
    // While symbols are pending, backspace takes back one of them and leaves the finished
    // syllables untouched.
    if (!pending_.isEmpty()) {
        pending_.deleteLast();
    } else if (caret_ > 0) {
        removePosition(caret_ - 1);
        --caret_;
        reconvert();
    }
    refreshState();
}

void ZhuyinEngine::deleteForward() {
    closeList();
    if (pending_.isEmpty() && caret_ < length()) {
        removePosition(caret_);
        reconvert();
    }
    refreshState();
}

// Takes one position out of the three parallel vectors and realigns fixed_. The caret and the
// reconversion are left to the caller.
void ZhuyinEngine::removePosition(int position) {
    syllables_.erase(syllables_.begin() + position);
    literals_.erase(literals_.begin() + position);
    texts_.erase(texts_.begin() + position);
    std::erase_if(fixed_, [&](const Fixed& f) { return f.contains(position); });
    // Ranges behind the gap move down by one: after removing position 1, a range 2 to 4 becomes 1
    // to 3.
    for (auto& f : fixed_)
        if (f.lower > position) {
            --f.lower;
            --f.upper;
        }
}

void ZhuyinEngine::moveCaret(CaretMotion motion) {
    // completePending() inserts at caret_, so moving it now would put the unfinished syllable
    // somewhere else.
    if (!pending_.isEmpty()) return;
    closeList();
    switch (motion) {
        case CaretMotion::left: caret_ = std::max(caret_ - 1, 0); break;
        case CaretMotion::right: caret_ = std::min(caret_ + 1, length()); break;
        case CaretMotion::start: caret_ = 0; break;
        case CaretMotion::end: caret_ = length(); break;
    }
    refreshState();
}

void ZhuyinEngine::flushOverflow() {
    const int n = length();
    if (n <= capacity) return;
    // The cut starts at the excess and grows to the end of a fixed range it would split. One
    // position over capacity gives cut 1, and a fixed range 0 to 3 widens it to 3.
    int cut = n - capacity;
    for (const auto& f : fixed_)
        if (f.lower < cut && cut < f.upper) cut = f.upper;
    // With the caret inside the part to be cut, nothing is committed. The buffer stays over
    // capacity until a later call finds the caret at or past the cut.
    if (caret_ < cut) return;
    Commit c = commit(0, cut);
    c.mayBeWord = false;
    // Overflow that has not been taken yet is extended, not replaced, so its text is kept.
    overflow_ = overflow_ ? joined(*overflow_, c) : c;
    leftContext_ += c.text;
    syllables_.erase(syllables_.begin(), syllables_.begin() + cut);
    literals_.erase(literals_.begin(), literals_.begin() + cut);
    texts_.erase(texts_.begin(), texts_.begin() + cut);
    caret_ -= cut;
    std::vector<Fixed> kept;
    // After the widening above, a range that starts before the cut also ends by it and goes with
    // the committed text. The rest shift down: with cut 3, 3 to 5 becomes 0 to 2.
    for (const auto& f : fixed_)
        if (f.lower >= cut) kept.push_back({f.lower - cut, f.upper - cut, f.text});
    fixed_ = std::move(kept);
    reconvert();
}

// The exchange empties overflow_, so the same text is handed out once.
std::optional<Commit> ZhuyinEngine::takeOverflow() { return std::exchange(overflow_, std::nullopt); }

}  // namespace ravo
