/*
 * Enumerates the readings of a span of typed input, depth first, each with the summed weight of
 * the corrections on its path. The constructor lists the alternatives at each position and seeds a
 * stack with those that do not merge with the text before the span. Each call to next() pops
 * states, pushes their continuations and returns once a state ends in the requested range with
 * text the following element leaves intact. All progress lives in the stack, so a caller can erase
 * states between calls, using stableTextHasPrefix to choose them.
 */
#include "kanakanji/composing/typo_correction_generator.h"

#include <algorithm>

namespace kanakanji {
namespace {

using InputElement = ComposingText::InputElement;
using Runs = ComposingText::ConvertTargetElements;

// Works on its own copy of the runs, so callers that still need the original pass it as is and the
// others move it in.
Runs extended(Runs runs, std::span<const InputElement> elements) {
    for (const auto& element : elements) ComposingText::appendToConvertTargetElements(runs, element);
    return runs;
}

CharacterList textOf(const Runs& runs) {
    CharacterList out;
    for (const auto& run : runs) out.insert(out.end(), run.string.begin(), run.string.end());
    return out;
}

// The cached table is left out of the comparison; only style and text count.
bool sameRun(const ComposingText::ConvertTargetElement& a, const ComposingText::ConvertTargetElement& b) {
    return a.inputStyle == b.inputStyle && a.string == b.string;
}

// How many leading characters of a run no later element can rewrite: all of a
// direct run; for a table run, all but its longest tail that is the start of
// some rule of the table.
std::size_t stableCount(const ComposingText::ConvertTargetElement& run) {
    const std::size_t n = run.string.size();
    if (run.inputStyle.kind() == InputStyle::Kind::direct || n == 0) return n;
    const InputTable table = run.cachedTable ? *run.cachedTable : *ComposingText::table(run.inputStyle);
    const auto maxLength = table.maxUnstableSuffixLength();
    if (maxLength <= 0) return n;
    // Longest tail first, since a shorter match would report too much as stable. For かn the tail n
    // can still become な, so one of the two characters is stable.
    for (auto length = std::min<std::size_t>(n, static_cast<std::size_t>(maxLength)); length >= 1; --length) {
        const CharacterList tail(run.string.end() - static_cast<std::ptrdiff_t>(length), run.string.end());
        if (table.unstableSuffixes().contains(tail)) return n - length;
    }
    return n;
}

// The runs of the elements before a span. A build's lookups ask for them at
// each position of one input in turn, so the runs of the elements last asked
// for are kept and extended while the input goes on as it did; they are made
// afresh when it does not, or when a run's table was registered anew since.
const Runs& runsOf(std::span<const InputElement> elements) {
    struct Kept {
        std::vector<InputElement> elements;
        Runs runs;
    };
    // One list per thread. The returned reference is valid only until the next call on the same
    // thread, which may extend or clear it.
    thread_local Kept kept;
    bool extends = kept.elements.size() <= elements.size() &&
                   std::equal(kept.elements.begin(), kept.elements.end(), elements.begin());
    for (std::size_t r = 0; extends && r < kept.runs.size(); ++r) {
        const auto& run = kept.runs[r];
        const auto current = ComposingText::table(run.inputStyle);
        // A table counts as unchanged only if it is the same trie object, so registering it anew
        // drops the kept runs even when its rules are equal.
        extends = current.has_value() == run.cachedTable.has_value() &&
                  (!current || &current->trieRoot() == &run.cachedTable->trieRoot());
    }
    if (!extends) {
        kept.elements.clear();
        kept.runs.clear();
    }
    for (std::size_t i = kept.elements.size(); i < elements.size(); ++i) {
        ComposingText::appendToConvertTargetElements(kept.runs, elements[i]);
        kept.elements.push_back(elements[i]);
    }
    return kept.runs;
}

}  // namespace

// The upper bound is excluded, so count is the number of elements a path may use: left 2 with an
// upper bound of 5 gives three. The bound may not exceed the input size, since elements are read
// up to it.
TypoCorrectionGenerator::TypoCorrectionGenerator(std::vector<InputElement> inputs_, ProcessRange range_,
                                                 const Table& table)
    : inputs(std::move(inputs_)), range(range_), count(range_.rightIndexRange.upperBound - range_.leftIndex) {
    const std::span<const InputElement> all(inputs);
    const auto left = static_cast<std::size_t>(range.leftIndex);
    nodes.resize(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        auto& node = nodes[static_cast<std::size_t>(i)];
        // Runs that would reach past the span are not looked up, so near its end only shorter keys
        // apply.
        for (int length = 1; length <= table.maxKeyLength && i + length <= count; ++length) {
            auto alternatives = typoCandidates(all.subspan(left + static_cast<std::size_t>(i),
                                                           static_cast<std::size_t>(length)), table);
            node.insert(node.end(), std::make_move_iterator(alternatives.begin()),
                        std::make_move_iterator(alternatives.end()));
        }
    }

    // The run lists that may stand before the span: the previous element as
    // typed, then each of its corrections.
    std::vector<Runs> contexts;
    if (left == 0) {
        contexts.emplace_back();
    } else {
        const Runs& base = runsOf(all.first(left - 1));
        contexts.push_back(extended(base, all.subspan(left - 1, 1)));
        // The as-typed alternative has weight 0 and is already the first context, so only real
        // corrections are added. With left at 3 in kana and a rule from n to nn, the contexts are
        // かn and かん.
        for (const auto& alternative : typoCandidates(all.subspan(left - 1, 1), table))
            if (alternative.weight != 0) contexts.push_back(extended(base, alternative.inputElements));
    }

    if (nodes.empty()) return;
    for (const auto& alternative : nodes.front())
        if (auto state = initialState(alternative, contexts)) stack.push_back(std::move(*state));
}

// One context that keeps the alternative apart is enough. For a after k, the joined text か differs
// from kあ, so that context fails; after かん it gives かんあ and passes. The state starts with the
// alternative's own runs and weight, without the context's text or penalty.
std::optional<TypoCorrectionGenerator::State> TypoCorrectionGenerator::initialState(
    const TypoCandidate& candidate, const std::vector<Runs>& contexts) {
    const Runs own = extended({}, candidate.inputElements);
    const CharacterList ownText = textOf(own);
    for (const auto& context : contexts) {
        // The alternative may not merge with what stands before the span.
        CharacterList expected = textOf(context);
        expected.insert(expected.end(), ownText.begin(), ownText.end());
        if (textOf(extended(context, candidate.inputElements)) == expected)
            return State{own, candidate.consumedCount, candidate.weight};
    }
    return std::nullopt;
}

std::optional<TypoCorrectionGenerator::Reading> TypoCorrectionGenerator::next() {
    const auto nodeCount = static_cast<int>(nodes.size());
    while (!stack.empty()) {
        State state = std::move(stack.back());
        stack.pop_back();
        const int end = range.leftIndex + state.count;
        const int last = end - 1;

        // The reading has to be built before the branching below, which moves the state's runs
        // into its successors.
        std::optional<Reading> result;
        if (range.rightIndexRange.contains(last)) {
            const auto typed = [&] {
                CharacterList chars;
                for (const auto& run : state.convertTargetElements)
                    for (const auto& c : run.string) chars.push_back(c.toKatakana());
                return Reading{std::move(chars), LatticeIndex::input(last), state.penalty};
            };
            if (end >= static_cast<int>(inputs.size())) {
                result = typed();
            } else {
                const InputElement& following = inputs[static_cast<std::size_t>(end)];
                const Runs after = extended(state.convertTargetElements, std::span(&following, 1));
                // A reading is given only if the next element leaves its text standing or merely
                // settles its last character. か before n is kept, but k before a is not, because
                // it becomes か.
                if (isRunPrefix(state.convertTargetElements, after)) {
                    result = typed();
                } else if (auto settled = finalizedReading(state.convertTargetElements, following, after)) {
                    result = Reading{std::move(*settled), LatticeIndex::input(last), state.penalty};
                }
            }
        }

        if (state.count < nodeCount) {
            // This keeps the number of paths from growing with every further position. The test
            // uses the penalty so far, so the correction that crosses the limit is still made and
            // the ones after it are not.
            if (state.penalty >= maxPenalty) {
                // Expensive paths are no longer branched: the input as typed, in katakana.
                InputElement element = inputs[static_cast<std::size_t>(end)];
                if (const Character* c = element.piece.producedCharacter()) element.piece = InputPiece(c->toKatakana());
                stack.push_back(State{extended(std::move(state.convertTargetElements), std::span(&element, 1)),
                                      state.count + 1, state.penalty});
            } else {
                // Pushed in table order and popped from the back, so the as-typed alternative,
                // listed after the corrections of its element, is followed before them.
                const auto& alternatives = nodes[static_cast<std::size_t>(state.count)];
                for (std::size_t i = 0; i < alternatives.size(); ++i) {
                    const auto& alternative = alternatives[i];
                    const int newCount = state.count + alternative.consumedCount;
                    if (newCount > nodeCount) continue;
                    // The last alternative takes the state's runs instead of a copy.
                    Runs runs = i + 1 == alternatives.size() ? std::move(state.convertTargetElements)
                                                             : state.convertTargetElements;
                    stack.push_back(State{extended(std::move(runs), alternative.inputElements), newCount,
                                          state.penalty + alternative.weight});
                }
            }
        }
        // The successors are already on the stack at this point, so a caller that rejects this
        // reading can still drop them before the next call.
        if (result) return result;
    }
    return std::nullopt;
}

// Earlier runs must be identical. The last one may have grown if no new run was opened, as when かn
// follows か.
bool TypoCorrectionGenerator::isRunPrefix(const Runs& old, const Runs& updated) {
    if (updated.size() < old.size()) return false;
    if (updated.size() == old.size()) {
        if (old.empty()) return true;
        for (std::size_t i = 0; i + 1 < old.size(); ++i)
            if (!sameRun(old[i], updated[i])) return false;
        const auto& a = old.back();
        const auto& b = updated.back();
        return a.inputStyle == b.inputStyle && b.string.size() >= a.string.size() &&
               std::equal(a.string.begin(), a.string.end(), b.string.begin());
    }
    for (std::size_t i = 0; i < old.size(); ++i)
        if (!sameRun(old[i], updated[i])) return false;
    return true;
}

// Handles a pending last character that the next element settles without merging with it. The text
// the next element would give by itself is cut from the end of the updated text, and the rest must
// match the old text in length and in all but its last character. For かn and k, cutting k from かんk
// leaves かん.
std::optional<CharacterList> TypoCorrectionGenerator::finalizedReading(const Runs& old, const InputElement& next,
                                                                       const Runs& updated) {
    CharacterList own;
    if (!next.piece.isCompositionSeparator()) {
        const auto table = ComposingText::table(next.inputStyle);
        own = ComposingText::initialConvertTargetString(next.piece, table ? &*table : nullptr);
    }
    const CharacterList after = textOf(updated);
    const CharacterList before = textOf(old);
    // An empty old text has no last character to settle, and the steps below read the last
    // character of both texts.
    if (before.empty()) return std::nullopt;
    if (after.size() < own.size() || !std::equal(own.begin(), own.end(), after.end() - static_cast<std::ptrdiff_t>(own.size())))
        return std::nullopt;
    CharacterList settled(after.begin(), after.end() - static_cast<std::ptrdiff_t>(own.size()));
    if (settled.size() != before.size()) return std::nullopt;
    if (!std::equal(settled.begin(), settled.end() - 1, before.begin())) return std::nullopt;
    // Nothing was settled, or the small tsu belongs to the next syllable.
    if (settled.back() == before.back() || settled.back() == Character("っ")) return std::nullopt;
    // Converted only now, because the comparisons above are made on the text as the runs hold it,
    // including the hiragana small tsu.
    for (auto& c : settled) c = c.toKatakana();
    return settled;
}

// True only if the whole prefix lies in text that later input cannot rewrite, so every
// continuation of these runs starts with it. Both sides are compared in katakana. For きゃn the
// prefix キャ is covered and gives true, while a third character would fall on the pending n and
// give false.
bool TypoCorrectionGenerator::stableTextHasPrefix(const Runs& runs, std::span<const Character> prefix) {
    if (runs.empty()) return false;
    std::size_t matched = 0;
    for (const auto& run : runs) {
        const std::size_t n = run.string.size();
        const std::size_t stable = stableCount(run);
        if (stable > 0 && matched < prefix.size()) {
            const std::size_t k = std::min(prefix.size() - matched, stable);
            for (std::size_t i = 0; i < k; ++i)
                if (!(run.string[i].toKatakana() == prefix[matched + i].toKatakana())) return false;
            matched += k;
            if (matched == prefix.size()) return true;
        }
        // Text beyond an unstable tail cannot be relied on, so matching does not go on into the
        // next run.
        if (stable < n) return false;
    }
    return false;
}

}  // namespace kanakanji
