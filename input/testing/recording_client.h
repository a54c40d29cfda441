#pragma once
// A client text view in memory: text with a caret, a selection and marked
// text, recording every insertion.

#include <optional>
#include <string>
#include <vector>

#include "input/input_client.h"

namespace ravo::testing {

class RecordingClient final : public InputClient {
public:
    std::optional<std::string> bundle;
    std::string text;             // the document, marked text excluded
    int caret = 0;                // in characters
    int selectionLength = 0;      // characters selected, starting at the caret
    std::vector<CompositionSegment> marked;
    int markedCaret = 0;
    std::vector<std::string> inserted;  // every insertText, in order
    bool refusesDeletion = false;

    // Puts text in the document and selects it.
    void select(const std::string& selected);

    std::optional<std::string> bundleIdentifier() const override { return bundle; }
    void insertText(const std::string& t) override;
    void setMarkedText(const std::vector<CompositionSegment>& segments, int caret) override;
    std::optional<std::string> textBefore(int count) const override;
    std::optional<std::string> textAfter(int count) const override;
    bool deleteBefore(int count) override;
    std::optional<std::string> selectedText() const override;
};

}  // namespace ravo::testing
