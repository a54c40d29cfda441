// The composing phase: typing, deleting, caret motion, clearing, the left
// context, predictions, live conversion and the published state.

#include <algorithm>
#include <set>

#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"
#include "duskell/clause_text.h"
#include "duskell/duskell_engine.h"
#include "platform/text.h"

namespace ravo {

namespace kk = kanakanji;
namespace text = platform::text;
using clause_text::characterCount;

namespace {

constexpr std::size_t predictionLimit = 9;

// Romaji letters not yet turned into kana: the ASCII characters at the end.
int trailingASCII(const std::string& convertTarget) {
    // Counted in whole characters, not bytes: かn gives 1, and a target made only of ASCII gives
    // its full length, which liveConversionText takes as nothing to convert yet.
    const auto characters = text::characters(convertTarget);
    int count = 0;
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        // A CR LF pair is one character of two bytes, so the single-byte test alone would miss it.
        // Digits and ASCII punctuation count as well as letters.
        const bool ascii = (it->size() == 1 && static_cast<unsigned char>((*it)[0]) < 0x80) || *it == "\r\n";
        if (!ascii) break;
        ++count;
    }
    return count;
}

// The two narrower sets below lie inside this one. 1288 and 1292 are in neither of them, so a
// candidate with one of those ids ends as Name::other.
const std::set<std::int64_t>& properNouns() {
    static const std::set<std::int64_t> ids{1288, 1289, 1290, 1291, 1292, 1293};
    return ids;
}
const std::set<std::int64_t>& personNames() {
    static const std::set<std::int64_t> ids{1289, 1290, 1291};
    return ids;
}
const std::set<std::int64_t>& placeNames() {
    static const std::set<std::int64_t> ids{1293};
    return ids;
}

// std::includes needs both ranges sorted, which std::set guarantees. An empty `ids` is a subset of
// anything, so nameKind rules that out first.
bool subset(const std::set<std::int64_t>& ids, const std::set<std::int64_t>& of) {
    return std::includes(of.begin(), of.end(), ids.begin(), ids.end());
}

}  // namespace

bool DuskellEngine::accepts(std::string_view character) const {
    const auto scalars = text::scalars(character);
    // Exactly one scalar: a letter followed by a separate combining mark is refused, as is empty
    // text.
    if (scalars.size() != 1) return false;
    const char32_t c = scalars[0];
    if (configuration_.kanaInput) return c > 0x20 && !text::isWhitespace(c);
    return c >= 0x21 && c <= 0x7E;
}

kk::InputStyle DuskellEngine::typingStyle() const {
    return configuration_.kanaInput ? kk::InputStyle::direct() : kk::InputStyle::roman2kana();
}

std::optional<std::string> DuskellEngine::voicedCombination(std::string_view typed) const {
    // With the caret at 0 there is no character for the mark to join, and the slice below would
    // start at -1. On nullopt, insert enters the mark as a character of its own.
    if (!configuration_.kanaInput || composing_.convertTargetCursorPosition <= 0) return std::nullopt;
    if (typed != KanaLayout::voicedMark && typed != KanaLayout::semiVoicedMark) return std::nullopt;
    const std::string before =
        text::slice(composing_.convertTarget, static_cast<std::size_t>(composing_.convertTargetCursorPosition - 1), 1);
    return KanaLayout::applying(typed, before);
}

void DuskellEngine::insert(std::string_view typed) {
    // Must come before composing_ is touched: the highlighted clause is fixed first, and the new
    // text then joins what is left unconverted.
    if (converting_) settleConversion();
    if (const auto combined = voicedCombination(typed)) {
        // The combined kana replaces the one before the caret, so that one has to go first.
        composing_.deleteBackwardFromCursorPosition(1);
        composing_.insertAtCursorPosition(*combined, typingStyle());
    } else {
        composing_.insertAtCursorPosition(typed, typingStyle());
    }
    refreshComposing();
}

void DuskellEngine::settleConversion() {
    stopConverter();
    // Cached results are found by their input alone, yet fixing a clause lengthens the context
    // returned by conversionContext. Results from before must not be found again.
    recentRequests_.reset();
    if (highlighted_ >= 0 && static_cast<std::size_t>(highlighted_) < focusCandidates_.size()) {
        // A copy, so that fixClause is not handed a reference into focusCandidates_, a member it
        // is free to change.
        const kk::Candidate chosen = focusCandidates_[static_cast<std::size_t>(highlighted_)];
        fixClause(chosen);
    }
    converting_ = false;
}

void DuskellEngine::deleteBackward() {
    // While converting, the key only cancels the conversion; no character is deleted.
    if (converting_) {
        cancelConversion();
        return;
    }
    if (composing_.convertTarget.empty()) return;
    composing_.deleteBackwardFromCursorPosition(1);
    refreshComposing();
}

void DuskellEngine::deleteForward() {
    if (converting_) {
        cancelConversion();
        return;
    }
    // Deleting forward is stepping over the next character and deleting backward: in かな with the
    // caret at 1, it moves to 2, な goes and the caret is at 1 again. At the end nothing is
    // deleted.
    if (composing_.convertTargetCursorPosition < characterCount(composing_.convertTarget)) {
        composing_.convertTargetCursorPosition += 1;
        composing_.deleteBackwardFromCursorPosition(1);
    }
    refreshComposing();
}

void DuskellEngine::moveCaret(CaretMotion motion) {
    if (converting_) return;
    const int count = characterCount(composing_.convertTarget);
    // A reference into composing_, so each case moves the real caret. It counts characters and
    // stays within 0 and `count`.
    int& caret = composing_.convertTargetCursorPosition;
    switch (motion) {
        case CaretMotion::left: caret = std::max(caret - 1, 0); break;
        case CaretMotion::right: caret = std::min(caret + 1, count); break;
        case CaretMotion::start: caret = 0; break;
        case CaretMotion::end: caret = count; break;
    }
    // The caret decides whether live text may show: away from the end the plain kana come back, at
    // the end the conversion returns.
    refreshComposing();
}

void DuskellEngine::clear() {
    composing_ = kk::ComposingText();
    converting_ = false;
    fixed_.clear();
    conversionStart_ = 0;
    focusCandidates_.clear();
    predictions_.clear();
    highlighted_ = 0;
    focusLength_.reset();
    followingText_.clear();
    followingReading_.clear();
    followingCandidate_.reset();
    bestFollowing_.reset();
    preferredFocus_.reset();
    automatic_.reset();
    liveText_.reset();
    stopConverter();
    recentRequests_.reset();
    state_ = CompositionState::empty();
    dropStalePellorn();
}

void DuskellEngine::setLeftContext(std::string_view context) {
    // The cache compares inputs only, so the same kana under a new context would otherwise get the
    // result made for the old one.
    if (context != leftContext_) recentRequests_.reset();
    leftContext_ = std::string(context);
}

std::string DuskellEngine::conversionContext() const {
    std::string context = leftContext_;
    // Fixed clauses are not committed yet but stand before the rest of the composition, so they
    // count as its left context.
    for (const auto& clause : fixed_) context += clause.text;
    return context;
}

void DuskellEngine::refreshComposing() {
    converting_ = false;
    if (composing_.convertTarget.empty() && fixed_.empty()) {
        predictions_.clear();
        state_ = CompositionState::empty();
        dropStalePellorn();
        return;
    }
    predictions_.clear();
    if (!composing_.convertTarget.empty() && configuration_.predictions) {
        // `main` points into the request cache, whose entries move when another request is added,
        // as liveConversionText may do next. The predictions are therefore copied out here.
        const auto& main = conversionResult(composing_).mainResults;
        predictions_.assign(main.begin(), main.begin() + static_cast<std::ptrdiff_t>(std::min(main.size(), predictionLimit)));
    }
    liveText_ = configuration_.liveConversion ? liveConversionText() : std::nullopt;

    std::vector<CompositionSegment> segments;
    int caret = 0;
    for (const auto& clause : fixed_) {
        segments.emplace_back(clause.text, CompositionSegment::Role::converted);
        caret += characterCount(clause.text);
    }
    const std::string& shown = liveText_ ? *liveText_ : composing_.convertTarget;
    if (!shown.empty()) segments.emplace_back(shown, CompositionSegment::Role::input);
    // Live text can differ in length from its kana, so the kana caret does not fit it. It exists
    // only with the caret at the end, hence its full length: fixed clauses of 2 and 3 characters
    // and live text of 4 put the caret at 9.
    caret += liveText_ ? characterCount(*liveText_) : composing_.convertTargetCursorPosition;

    state_ = CompositionState(std::move(segments), caret, sessionCandidates(predictions_), std::nullopt,
                              CompositionState::Phase::composing, compositionReading(), typedKeys());
}

std::optional<std::string> DuskellEngine::liveConversionText() {
    const std::string& target = composing_.convertTarget;
    const int count = characterCount(target);
    if (target.empty() || composing_.convertTargetCursorPosition != count) return std::nullopt;
    const int pending = trailingASCII(target);
    if (pending == count) return std::nullopt;
    kk::ComposingText kana = composing_;
    // The prefix is cut at the cursor, so the cursor is set first, on a copy that leaves
    // composing_ alone. For きょうh, `count` is 4 and `pending` 1: きょう is converted and the h is put
    // back after it.
    kana.convertTargetCursorPosition = count - pending;
    kana = kana.prefixToCursorPosition();
    // Only the re-ranking's first is shown: the candidates it weighs are all it needs.
    const auto ranked = rerank(leadingConversions(kana, rerankLimit), kana, conversionContext());
    if (ranked.empty()) return std::nullopt;
    return ranked.front().text + text::suffix(target, static_cast<std::size_t>(pending));
}

void DuskellEngine::settleTrailingN() {
    if (configuration_.kanaInput) return;
    const std::string& target = composing_.convertTarget;
    // Comparing the last byte is enough, since no byte of a multi-byte UTF-8 character equals an
    // ASCII letter.
    if (composing_.convertTargetCursorPosition != characterCount(target) || target.empty() || target.back() != 'n')
        return;
    // A final n could still begin な; the separator after it marks that no further letter belongs
    // to it.
    composing_.insertAtCursorPosition(
        {kk::ComposingText::InputElement(kk::InputPiece::compositionSeparator(), kk::InputStyle::roman2kana())});
}

// Readings and typed keys.

std::string DuskellEngine::compositionReading() const {
    std::string reading;
    for (const auto& clause : fixed_) reading += clause.reading;
    return reading + composing_.convertTarget;
}

std::string DuskellEngine::typedText(const std::vector<kk::ComposingText::InputElement>& elements, std::size_t count) {
    std::string typed;
    // Pieces that are not characters, such as the separator from settleTrailingN, were not typed
    // and are left out. A `count` beyond the elements takes them all.
    for (std::size_t i = 0; i < std::min(count, elements.size()); ++i)
        if (elements[i].piece.isCharacter()) typed += elements[i].piece.character().text();
    return typed;
}

std::string DuskellEngine::typedKeys() const {
    std::string typed;
    for (const auto& clause : fixed_) typed += clause.typed;
    return typed + typedText(composing_.input, composing_.input.size());
}

// Session candidates.

std::optional<std::string> DuskellEngine::annotation(const kk::Candidate& candidate) {
    std::string ruby;
    for (const auto& element : candidate.data) ruby += element.ruby;
    std::string reading = WidthConversion::hiragana(ruby);
    // Compared in hiragana, so a candidate identical to its reading gets no annotation while a
    // katakana one does.
    if (reading.empty() || reading == candidate.text) return std::nullopt;
    return reading;
}

std::optional<Candidate::Name> DuskellEngine::nameKind(const kk::Candidate& candidate) {
    std::set<std::int64_t> ids;
    // Every element has to qualify: 1289 with 1291 is a person, 1289 with 1293 is Name::other, and
    // one id outside properNouns makes the candidate no name at all.
    for (const auto& element : candidate.data) ids.insert(element.lcid);
    if (ids.empty() || !subset(ids, properNouns())) return std::nullopt;
    if (subset(ids, personNames())) return Candidate::Name::person;
    if (subset(ids, placeNames())) return Candidate::Name::place;
    return Candidate::Name::other;
}

std::vector<Candidate> DuskellEngine::sessionCandidates(const std::vector<kk::Candidate>& candidates) const {
    std::vector<Candidate> out;
    // The order must be kept: each Source::engine index is the position in the list passed in,
    // which is predictions_ while composing.
    out.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        out.emplace_back(candidates[i].text, Candidate::Source::engine(static_cast<int>(i)), annotation(candidates[i]),
                         nameKind(candidates[i]));
    return out;
}

}  // namespace ravo
