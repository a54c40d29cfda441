#pragma once
// The Japanese input while it is composed: the typed elements, the kana they
// produce through the input tables (the convert target) and a cursor in it.
// The text is always recomputed from the elements run by run, so pieces typed
// apart (around an insertion or a deletion) never join into another kana.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/composing_count.h"
#include "kanakanji/composing/input_piece.h"
#include "kanakanji/composing/input_table.h"

namespace kanakanji {

struct ComposingText {
    struct InputElement {
        InputPiece piece;
        InputStyle inputStyle;

        InputElement(InputPiece piece, InputStyle inputStyle)
            : piece(std::move(piece)), inputStyle(std::move(inputStyle)) {}
        InputElement(Character character, InputStyle inputStyle)
            : piece(std::move(character)), inputStyle(std::move(inputStyle)) {}
        friend bool operator==(const InputElement&, const InputElement&) = default;
    };

    // One run of neighbouring elements of one style and the characters it produced.
    struct ConvertTargetElement {
        CharacterList string;
        InputStyle inputStyle;
        std::optional<InputTable> cachedTable;  // resolved when the run opened; none for direct

        friend bool operator==(const ConvertTargetElement& a, const ConvertTargetElement& b) {
            return a.string == b.string && a.inputStyle == b.inputStyle;
        }
    };
    using ConvertTargetElements = std::vector<ConvertTargetElement>;

    // The first inputIndex elements produce exactly the first surfaceIndex
    // characters, and no later element rewrites them.
    struct IndexPair {
        int inputIndex;
        int surfaceIndex;
        friend bool operator==(const IndexPair&, const IndexPair&) = default;
    };

    int convertTargetCursorPosition = 0;
    std::vector<InputElement> input;
    std::string convertTarget;

    ComposingText() = default;
    ComposingText(int convertTargetCursorPosition, std::vector<InputElement> input, std::string convertTarget)
        : convertTargetCursorPosition(convertTargetCursorPosition),
          input(std::move(input)),
          convertTarget(std::move(convertTarget)) {}

    bool isEmpty() const { return convertTarget.empty(); }
    bool isAtStartIndex() const { return convertTargetCursorPosition == 0; }
    bool isAtEndIndex() const;
    std::string convertTargetBeforeCursor() const;

    // One character piece per character of the text, all in the given style.
    void insertAtCursorPosition(std::string_view text, const InputStyle& inputStyle);
    void insertAtCursorPosition(std::vector<InputElement> elements);
    void deleteBackwardFromCursorPosition(int count);
    void deleteForwardFromCursorPosition(int count);
    // Returns how far the cursor really moved.
    int moveCursorFromCursorPosition(int count);
    // Drops from the front what a committed candidate consumed.
    void prefixComplete(const ComposingCount& composingCount);
    // The text up to the cursor, with the input split there; the receiver is unchanged.
    ComposingText prefixToCursorPosition() const;
    void stopComposition();
    std::map<int, int> inputIndexToSurfaceIndexMap() const;

    friend bool operator==(const ComposingText& a, const ComposingText& b);

    // The style of the separators and literal characters the edits insert
    // themselves: the empty table reproduces characters and drops separators.
    static InputStyle literalStyle();
    static bool isLiteralSeparator(const InputElement& element);

    // The table a style reads through, looked up in the shared registry.
    static std::optional<InputTable> table(const InputStyle& inputStyle);
    // The convert target of a sequence of elements, and its runs.
    static std::string makeConvertTarget(std::span<const InputElement> elements);
    static ConvertTargetElements makeConvertTargetElements(std::span<const InputElement> elements);
    // Extends a run list by one element; returns how many characters the
    // element took back from the last run (0 when it opened a run or was skipped).
    static int appendToConvertTargetElements(ConvertTargetElements& runs, const InputElement& element);
    static std::string text(const ConvertTargetElements& runs);
    static CharacterList initialConvertTargetString(const InputPiece& piece, const InputTable* table);
    static int updateConvertTargetString(CharacterList& string, const InputPiece& piece, const InputTable* table);

    std::vector<IndexPair> alignedIndexPairs() const;
    // The input index for a convert-target position, splitting the input into
    // literal characters there when no alignment point falls on it.
    int forceSplitInput(int position);

private:
    int convertTargetLength() const;
    // One input or surface count (a composite goes back to prefixComplete).
    void completeRun(const ComposingCount& composingCount);
};

}  // namespace kanakanji
