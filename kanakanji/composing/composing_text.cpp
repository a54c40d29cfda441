/*
 * Keeps typed elements, the text converted from them and a cursor counted in characters of that
 * text in step. Conversion folds the elements from left to right into runs of one input style, so
 * a table sees only its own run. Edits at the cursor get an input index from forceSplitInput,
 * which may rewrite elements as literals; then `input` changes, and the text and cursor follow.
 * Literal separators mark places where neighbouring elements must not convert together, and edits
 * move or drop them as needed.
 */
#include "kanakanji/composing/composing_text.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "kanakanji/composing/input_style_manager.h"
#include "platform/text.h"

namespace kanakanji {

// Style given to characters that are already converted text and to the separators inserted here;
// isLiteralSeparator relies on it to leave separators of another style alone.
InputStyle ComposingText::literalStyle() { return InputStyle::mapped(InputTableID::empty()); }

bool ComposingText::isLiteralSeparator(const InputElement& element) {
    return element.piece.isCompositionSeparator() && element.inputStyle == literalStyle();
}

int ComposingText::convertTargetLength() const { return static_cast<int>(characterCount(convertTarget)); }

bool ComposingText::isAtEndIndex() const { return convertTargetCursorPosition == convertTargetLength(); }

std::string ComposingText::convertTargetBeforeCursor() const {
    return convertTarget.substr(
        0, characterOffset(convertTarget, static_cast<std::size_t>(std::max(convertTargetCursorPosition, 0))));
}

bool operator==(const ComposingText& a, const ComposingText& b) {
    return a.convertTargetCursorPosition == b.convertTargetCursorPosition && a.input == b.input &&
           platform::text::canonicallyEqual(a.convertTarget, b.convertTarget);
}

std::optional<InputTable> ComposingText::table(const InputStyle& inputStyle) {
    if (auto id = inputStyle.tableID()) return InputStyleManager::shared().table(*id);
    return std::nullopt;
}

CharacterList ComposingText::initialConvertTargetString(const InputPiece& piece, const InputTable* table) {
    CharacterList string;
    if (table) {
        table->apply(piece, string);
    } else if (const Character* c = piece.producedCharacter()) {
        string.push_back(*c);
    }
    return string;
}

int ComposingText::updateConvertTargetString(CharacterList& string, const InputPiece& piece, const InputTable* table) {
    // The result is used as the number of characters the table took back from the end of the run;
    // a plain append takes back none.
    if (table) return table->apply(piece, string);
    if (const Character* c = piece.producedCharacter()) string.push_back(*c);
    return 0;
}

int ComposingText::appendToConvertTargetElements(ConvertTargetElements& runs, const InputElement& element) {
    // A separator before the first run has nothing to part and makes no run.
    if (runs.empty() && element.piece.isCompositionSeparator()) return 0;
    if (runs.empty() || !(runs.back().inputStyle == element.inputStyle)) {
        auto cached = table(element.inputStyle);
        // The table is looked up once for each run and used here before it is moved into the run.
        // A new run reports 0, since the characters of earlier runs stay as they are.
        auto string = initialConvertTargetString(element.piece, cached ? &*cached : nullptr);
        runs.push_back(ConvertTargetElement{std::move(string), element.inputStyle, std::move(cached)});
        return 0;
    }
    auto& run = runs.back();
    return updateConvertTargetString(run.string, element.piece, run.cachedTable ? &*run.cachedTable : nullptr);
}

ComposingText::ConvertTargetElements ComposingText::makeConvertTargetElements(std::span<const InputElement> elements) {
    ConvertTargetElements runs;
    for (const auto& element : elements) appendToConvertTargetElements(runs, element);
    return runs;
}

std::string ComposingText::text(const ConvertTargetElements& runs) {
    std::string out;
    for (const auto& run : runs) out += joined(run.string);
    return out;
}

std::string ComposingText::makeConvertTarget(std::span<const InputElement> elements) {
    return text(makeConvertTargetElements(elements));
}

// Each pair says that the first inputIndex elements yield the first surfaceIndex characters, and
// remains only while later input leaves those characters alone. With a table that turns k, a into
// か, k gives (1, 1); a takes back one character, which removes that pair, and adds (2, 1). Left
// are (0, 0) and (2, 1): no split exists inside か.
std::vector<ComposingText::IndexPair> ComposingText::alignedIndexPairs() const {
    std::vector<IndexPair> pairs{{0, 0}};
    ConvertTargetElements runs;
    int total = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const int previousTotal = total;
        const std::size_t runCount = runs.size();
        const int lastRunBefore = runs.empty() ? 0 : static_cast<int>(runs.back().string.size());
        const int takenBack = appendToConvertTargetElements(runs, input[i]);
        if (runs.size() != runCount)
            total += static_cast<int>(runs.back().string.size());
        else if (!runs.empty())
            total += static_cast<int>(runs.back().string.size()) - lastRunBefore;
        while (pairs.size() > 1 && pairs.back().surfaceIndex > previousTotal - takenBack) pairs.pop_back();
        pairs.push_back({static_cast<int>(i) + 1, total});
    }
    return pairs;
}

std::map<int, int> ComposingText::inputIndexToSurfaceIndexMap() const {
    std::map<int, int> map;
    for (const auto& pair : alignedIndexPairs()) map[pair.inputIndex] = pair.surfaceIndex;
    return map;
}

// Returns the input index whose prefix yields `position` characters, rewriting `input` when there
// is none, while convertTarget stays the same. A rewrite can change the number of elements, so
// indexes taken earlier may no longer fit.
int ComposingText::forceSplitInput(int position) {
    if (position <= 0) return 0;
    const int length = convertTargetLength();
    if (position >= length) return static_cast<int>(input.size());

    const auto pairs = alignedIndexPairs();
    IndexPair right{static_cast<int>(input.size()), length};
    IndexPair left{0, 0};
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        // Walking from the end picks the last of several pairs at one position, so elements that
        // yield nothing stay left of the split.
        if (it->surfaceIndex == position) return it->inputIndex;
        if (it->surfaceIndex > position) {
            if (it->surfaceIndex < right.surfaceIndex) right = *it;
        } else {
            left = *it;
            break;
        }
    }

    const CharacterList all = characters(convertTarget);
    const auto from = static_cast<std::size_t>(std::clamp(left.surfaceIndex, 0, static_cast<int>(all.size())));
    const auto to = static_cast<std::size_t>(std::clamp(right.surfaceIndex, static_cast<int>(from), static_cast<int>(all.size())));
    std::vector<InputElement> literals;
    literals.reserve(to - from);
    // For k, y, o giving きょ and a split at 1, left is (0, 0) and right is (3, 2): the three
    // elements become literal き and ょ, and 0 + (1 - 0) = 1 is returned. The typed keys are lost.
    for (std::size_t k = from; k < to; ++k) literals.emplace_back(all[k], literalStyle());
    input.erase(input.begin() + left.inputIndex, input.begin() + right.inputIndex);
    input.insert(input.begin() + left.inputIndex, literals.begin(), literals.end());
    return left.inputIndex + (position - left.surfaceIndex);
}

void ComposingText::insertAtCursorPosition(std::string_view string, const InputStyle& inputStyle) {
    std::vector<InputElement> elements;
    for (auto& c : characters(string)) elements.emplace_back(std::move(c), inputStyle);
    insertAtCursorPosition(std::move(elements));
}

void ComposingText::insertAtCursorPosition(std::vector<InputElement> elements) {
    if (elements.empty()) return;
    const int length = convertTargetLength();
    const bool atEnd = convertTargetCursorPosition == length;
    int i = convertTargetCursorPosition >= length ? static_cast<int>(input.size())
                                                  : forceSplitInput(convertTargetCursorPosition);
    // Keeps the new elements from converting together with those after the cursor.
    if (!atEnd) elements.emplace_back(InputPiece::compositionSeparator(), literalStyle());
    // The separator on the left goes, so that typing can continue a conversion: with k, separator,
    // あ and the cursor after k, inserting a gives k, a, separator, あ, which reads かあ.
    if (i > 0 && isLiteralSeparator(input[static_cast<std::size_t>(i - 1)])) {
        input.erase(input.begin() + (i - 1));
        --i;
    }
    const int inserted = static_cast<int>(elements.size());
    input.insert(input.begin() + i, std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));

    // Only the part up to the inserted elements is converted again; the rest is copied from the
    // old text, so convertTarget and the cursor must keep their old values until then.
    std::string prefix = makeConvertTarget(std::span(input).first(static_cast<std::size_t>(i + inserted)));
    const int prefixLength = static_cast<int>(characterCount(prefix));
    if (!atEnd)
        prefix += std::string_view(convertTarget).substr(
            characterOffset(convertTarget, static_cast<std::size_t>(std::max(convertTargetCursorPosition, 0))));
    convertTarget = std::move(prefix);
    convertTargetCursorPosition = prefixLength;
}

void ComposingText::deleteBackwardFromCursorPosition(int count) {
    const int n = std::min(count, convertTargetCursorPosition);
    if (n <= 0) return;
    // The earlier place is split first: that split can change the number of elements, which would
    // make a `to` taken before it wrong.
    int from = forceSplitInput(convertTargetCursorPosition - n);
    int to = forceSplitInput(convertTargetCursorPosition);
    if (from > 0 && isLiteralSeparator(input[static_cast<std::size_t>(from - 1)])) {
        input.erase(input.begin() + (from - 1));
        --from;
        --to;
    }
    // Elements remain on both sides, and without a separator they could convert together, as k and
    // a would once the text between them is gone.
    if (from > 0 && to < static_cast<int>(input.size())) {
        input.erase(input.begin() + from, input.begin() + to);
        input.insert(input.begin() + from, InputElement(InputPiece::compositionSeparator(), literalStyle()));
    } else {
        input.erase(input.begin() + from, input.begin() + to);
    }
    convertTarget = makeConvertTarget(input);
    convertTargetCursorPosition = std::clamp(convertTargetCursorPosition - n, 0, convertTargetLength());
}

void ComposingText::deleteForwardFromCursorPosition(int count) {
    const int n = std::min(count, convertTargetLength() - convertTargetCursorPosition);
    if (n <= 0) return;
    // Stepping over the characters and deleting them backward brings the cursor back: at 2 of 5, a
    // count of 2 goes to 4 and returns to 2.
    convertTargetCursorPosition += n;
    deleteBackwardFromCursorPosition(n);
}

int ComposingText::moveCursorFromCursorPosition(int count) {
    // The bounds hold the cursor within the text, and the distance really moved is returned: at 1
    // of 3, a count of -4 moves by -1.
    const int move = std::clamp(count, -convertTargetCursorPosition, convertTargetLength() - convertTargetCursorPosition);
    convertTargetCursorPosition += move;
    return move;
}

namespace {

void collectLeaves(const ComposingCount& count, std::vector<const ComposingCount*>& leaves) {
    if (count.kind() != ComposingCount::Kind::composite) {
        leaves.push_back(&count);
        return;
    }
    collectLeaves(count.lhs(), leaves);
    collectLeaves(count.rhs(), leaves);
}

}  // namespace

void ComposingText::prefixComplete(const ComposingCount& composingCount) {
    if (composingCount.kind() != ComposingCount::Kind::composite) {
        completeRun(composingCount);
        return;
    }
    // Neighbouring input counts are taken as one: the convert target is then
    // made once from what remains instead of once for each of them.
    std::vector<const ComposingCount*> leaves;
    collectLeaves(composingCount, leaves);
    // Summed in a wider type and capped at INT_MAX by flush, so that large counts cannot overflow
    // an int.
    std::optional<long long> inputRun;
    const auto flush = [&] {
        if (!inputRun) return;
        completeRun(ComposingCount::inputCount(static_cast<int>(std::min<long long>(*inputRun, INT_MAX))));
        inputRun.reset();
    };
    for (const ComposingCount* leaf : leaves) {
        if (leaf->kind() == ComposingCount::Kind::inputCount) {
            inputRun = inputRun.value_or(0) + std::max(leaf->count(), 0);
            continue;
        }
        // A surface count applies to the text left by the counts before it, so waiting input is
        // completed first: input 2, input 1, surface 1 runs as input 3, then surface 1.
        flush();
        completeRun(*leaf);
    }
    flush();
}

void ComposingText::completeRun(const ComposingCount& composingCount) {
    switch (composingCount.kind()) {
        case ComposingCount::Kind::inputCount: {
            const auto n = static_cast<std::size_t>(std::clamp(composingCount.count(), 0, static_cast<int>(input.size())));
            const int oldLength = convertTargetLength();
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(n));
            // Converted anew, since the remaining elements may read differently without those
            // before them; the cursor then moves by the change in length.
            convertTarget = makeConvertTarget(input);
            const int newLength = convertTargetLength();
            convertTargetCursorPosition -= oldLength - newLength;
            break;
        }
        case ComposingCount::Kind::surfaceCount: {
            const int n = std::max(composingCount.count(), 0);
            // The split reads convertTarget, so it has to come before the text is cut.
            const int i = forceSplitInput(n);
            input.erase(input.begin(), input.begin() + i);
            convertTarget = convertTarget.substr(characterOffset(convertTarget, static_cast<std::size_t>(n)));
            convertTargetCursorPosition -= n;
            break;
        }
        // The leaves have already adjusted the cursor, hence the return past the step below.
        case ComposingCount::Kind::composite:
            prefixComplete(composingCount);
            return;
    }
    // A cursor at (or, for a caller completing past it, before) the start goes to the end.
    const int length = convertTargetLength();
    if (convertTargetCursorPosition <= 0 || convertTargetCursorPosition > length) convertTargetCursorPosition = length;
}

ComposingText ComposingText::prefixToCursorPosition() const {
    ComposingText copy = *this;
    // Split on the copy, because a split may rewrite elements. The copied cursor stays as it is
    // and now marks the end of the shortened text.
    const int i = copy.forceSplitInput(convertTargetCursorPosition);
    copy.input.erase(copy.input.begin() + i, copy.input.end());
    copy.convertTarget = convertTargetBeforeCursor();
    return copy;
}

void ComposingText::stopComposition() {
    input.clear();
    convertTarget.clear();
    convertTargetCursorPosition = 0;
}

}  // namespace kanakanji
