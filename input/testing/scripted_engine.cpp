/*
 * Composes text from a word table. typed_ holds the keys still open, and chosenText_ with
 * chosenKeys_ holds what a partial choice has already settled. Candidates are not stored:
 * matches() works them out from typed_ at each call, and state, highlight and select all index
 * into that same order. caret_ counts characters within typed_ alone. The methods that return a
 * finished commit build it first and then call clear, which resets all of this.
 */
#include "input/testing/scripted_engine.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo::testing {

namespace text = platform::text;
using Role = CompositionSegment::Role;
using Phase = CompositionState::Phase;

ScriptedEngine::ScriptedEngine(EngineTraits traits) : engineTraits(traits) {}

std::string ScriptedEngine::reading() const { return readingOf ? readingOf(typed_) : typed_; }

// Table order is kept within each group. In the live style the keys "nihao" also offer a word read
// "ni", which select can take as a partial choice.
std::vector<ScriptedEngine::Word> ScriptedEngine::matches() const {
    const auto keys = typed_;
    std::vector<Word> exact, longer;
    for (const auto& w : words) {
        if (w.reading == keys) exact.push_back(w);
        else if (!keys.empty() && w.reading.starts_with(keys)) longer.push_back(w);
        else if (!keys.empty() && keys.starts_with(w.reading) && engineTraits.composition == EngineTraits::Composition::live)
            longer.push_back(w);  // a word for the first keys only
    }
    exact.insert(exact.end(), longer.begin(), longer.end());
    return exact;
}

CompositionState ScriptedEngine::state() const {
    if (typed_.empty() && chosenText_.empty()) return CompositionState::empty();
    std::vector<Candidate> candidates;
    const auto found = matches();
    // The source index is the position in matches(), the number select expects back.
    for (std::size_t i = 0; i < found.size(); ++i)
        candidates.emplace_back(found[i].text, Candidate::Source::engine(static_cast<int>(i)), found[i].annotation,
                                found[i].name);
    const auto shown = reading();
    std::vector<CompositionSegment> segments;
    if (!chosenText_.empty()) segments.emplace_back(chosenText_, Role::converted);
    int caret = static_cast<int>(text::characterCount(chosenText_));
    const bool staged = engineTraits.composition == EngineTraits::Composition::staged;
    // Only the staged style puts the focused candidate in place of the input; the other styles go
    // on showing the reading while converting.
    if (converting_ && staged && !candidates.empty()) {
        // Deleting keys changes the matches but leaves highlighted_ alone, so the index is held to
        // the last candidate.
        const auto& focused = candidates[static_cast<std::size_t>(std::min<int>(highlighted_, candidates.size() - 1))];
        segments.emplace_back(focused.text, Role::focused);
        caret += static_cast<int>(text::characterCount(focused.text));
    } else if (!shown.empty()) {
        segments.emplace_back(shown, Role::input);
        // caret_ counts keys. Once readingOf has turned them into other text, say two keys into
        // one kana, that count has no matching place, so the caret goes to the end.
        caret += readingOf ? static_cast<int>(text::characterCount(shown)) : caret_;
    }
    std::optional<int> highlight;
    if (converting_ && !candidates.empty()) highlight = highlighted_;
    return CompositionState(std::move(segments), caret, std::move(candidates), highlight,
                            converting_ ? Phase::converting : Phase::composing, chosenKeys_ + shown,
                            readingOf ? chosenKeys_ + typed_ : "");
}

bool ScriptedEngine::accepts(std::string_view c) const {
    // Decided before the table of accepted characters is looked at, so that table has no say over
    // the apostrophe.
    if (c == "'") return !typed_.empty();
    return c.size() == 1 && acceptedCharacters.find(c[0]) != std::string::npos;
}

void ScriptedEngine::insert(std::string_view t) {
    // The boundaries are byte offsets with the end included, so "abc" has four: 0, 1, 2 and 3.
    // They turn the character caret into the byte position that std::string needs.
    const auto bounds = text::characterBoundaries(typed_);
    typed_.insert(bounds[static_cast<std::size_t>(std::clamp<int>(caret_, 0, bounds.size() - 1))], t);
    caret_ += static_cast<int>(text::characterCount(t));
    converting_ = false;
    highlighted_ = 0;
}

void ScriptedEngine::deleteBackward() {
    // With no key before the caret, a partial choice is dropped as a whole, but only once no open
    // keys are left.
    if (caret_ <= 0) {
        if (!chosenText_.empty() && typed_.empty()) chosenText_.clear(), chosenKeys_.clear();
        return;
    }
    const auto bounds = text::characterBoundaries(typed_);
    typed_.erase(bounds[caret_ - 1], bounds[caret_] - bounds[caret_ - 1]);
    --caret_;
}

void ScriptedEngine::deleteForward() {
    const auto bounds = text::characterBoundaries(typed_);
    // The last boundary is the end of the text, so a caret there has nothing after it to delete.
    if (caret_ >= static_cast<int>(bounds.size()) - 1) return;
    typed_.erase(bounds[caret_], bounds[caret_ + 1] - bounds[caret_]);
}

void ScriptedEngine::moveCaret(CaretMotion motion) {
    const int count = static_cast<int>(text::characterCount(typed_));
    switch (motion) {
        case CaretMotion::left: caret_ = std::max(caret_ - 1, 0); break;
        case CaretMotion::right: caret_ = std::min(caret_ + 1, count); break;
        case CaretMotion::start: caret_ = 0; break;
        case CaretMotion::end: caret_ = count; break;
    }
}

bool ScriptedEngine::convert() {
    if (typed_.empty()) return false;
    // The first call only starts converting; later calls step the highlight and wrap, so with 3
    // matches 2 is followed by 0. The check on n avoids a modulo by zero when nothing matches.
    if (converting_) {
        const int n = static_cast<int>(matches().size());
        if (n > 0) highlighted_ = (highlighted_ + 1) % n;
    }
    converting_ = true;
    return true;
}

void ScriptedEngine::cancelConversion() {
    converting_ = false;
    highlighted_ = 0;
}

void ScriptedEngine::highlight(int index) {
    if (index >= 0 && index < static_cast<int>(matches().size())) highlighted_ = index;
}

SelectionResult ScriptedEngine::select(int index) {
    const auto found = matches();
    if (index < 0 || index >= static_cast<int>(found.size())) return SelectionResult::continued();
    const auto& word = found[static_cast<std::size_t>(index)];
    // The word covers only the first keys: choosing "ni" from "nihao" settles "ni", leaves "hao"
    // open with the caret at 3, and composition continues. Any other word commits everything.
    if (word.reading.size() < typed_.size() && typed_.starts_with(word.reading)) {
        chosenText_ += word.text;
        chosenKeys_ += word.reading;
        typed_.erase(0, word.reading.size());
        caret_ = static_cast<int>(text::characterCount(typed_));
        converting_ = false;
        highlighted_ = 0;
        return SelectionResult::continued();
    }
    Commit commit(chosenText_ + word.text, chosenKeys_ + reading(),
                  {Commit::Clause{chosenKeys_ + reading(), chosenText_ + word.text}}, true);
    clear();
    return SelectionResult::committed(std::move(commit));
}

// Moves and resizes are only recorded; the composition stays as it is.
void ScriptedEngine::moveFocus(bool forward) { focusMoves.push_back(forward ? 1 : -1); }
void ScriptedEngine::resizeFocus(int by) { resizes.push_back(by); }

std::optional<Commit> ScriptedEngine::commitConverted() {
    const auto s = state();
    if (s.isEmpty()) return std::nullopt;
    std::string committed = s.markedText();
    // After a partial choice the open keys are committed as their first match, wherever the
    // highlight stands, or as the plain reading when nothing matches.
    if (!chosenText_.empty() && !typed_.empty()) {
        const auto found = matches();
        committed = chosenText_ + (found.empty() ? reading() : found.front().text);
    }
    Commit commit(committed, s.reading, {}, true);
    clear();
    return commit;
}

// Text already chosen stays converted; only the open keys are committed as their reading.
std::optional<Commit> ScriptedEngine::commitRaw() {
    if (typed_.empty() && chosenText_.empty()) return std::nullopt;
    Commit commit(chosenText_ + reading(), chosenKeys_ + reading(), {}, true);
    clear();
    return commit;
}

void ScriptedEngine::clear() {
    typed_.clear();
    caret_ = 0;
    converting_ = false;
    highlighted_ = 0;
    chosenText_.clear();
    chosenKeys_.clear();
}

void ScriptedEngine::restore(std::string_view r) {
    clear();
    typed_ = std::string(r);
    caret_ = static_cast<int>(text::characterCount(typed_));
}

bool ScriptedEngine::clearPending() {
    // A sentence engine drops the keys after the last tone (a space closes a syllable).
    if (engineTraits.composition != EngineTraits::Composition::sentence || typed_.empty() || typed_.back() == ' ')
        return false;
    // "ni hao" keeps "ni " with its space; without a space all keys go.
    const auto cut = typed_.rfind(' ');
    typed_.erase(cut == std::string::npos ? 0 : cut + 1);
    caret_ = static_cast<int>(text::characterCount(typed_));
    return true;
}

std::optional<Commit> ScriptedEngine::takeOverflow() {
    auto out = std::move(overflow);
    // A moved-from optional still holds a value, so without the reset a second call would return a
    // commit again.
    overflow.reset();
    return out;
}

bool ScriptedEngine::insertLiteral(std::string_view t) {
    if (!takesLiterals) return false;
    // Goes in at the caret without asking accepts, and ends a conversion as typed keys do.
    insert(t);
    return true;
}

}  // namespace ravo::testing
