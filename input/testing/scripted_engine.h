#pragma once
// A composition engine driven by a small word table, in any of the three
// composition styles: what the replay tool and the session tests type into
// until the real engines are plugged in.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/composition_engine.h"

namespace ravo::testing {

class ScriptedEngine final : public CompositionEngine {
public:
    struct Word {
        std::string reading;  // the keys that type it
        std::string text;
        std::optional<std::string> annotation = std::nullopt;
        std::optional<Candidate::Name> name = std::nullopt;
        bool operator==(const Word&) const = default;
    };

    explicit ScriptedEngine(EngineTraits traits);

    EngineTraits engineTraits;
    std::vector<Word> words;
    // Characters the engine takes as input; the apostrophe only after a key.
    std::string acceptedCharacters = "abcdefghijklmnopqrstuvwxyz";
    // Turns the typed keys into the reading shown (romaji to kana in tests).
    std::function<std::string(const std::string&)> readingOf;
    // Handed to the session once by takeOverflow.
    std::optional<Commit> overflow;
    // Literals kept in the buffer by insertLiteral.
    bool takesLiterals = false;
    std::string leftContext;
    // Clause moves and resizes asked for, in order (+1 forward or grow, -1 back or shrink).
    std::vector<int> focusMoves;
    std::vector<int> resizes;

    const EngineTraits& traits() const override { return engineTraits; }
    CompositionState state() const override;
    bool accepts(std::string_view character) const override;
    void insert(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void moveCaret(CaretMotion motion) override;
    bool convert() override;
    void cancelConversion() override;
    void highlight(int index) override;
    SelectionResult select(int index) override;
    void moveFocus(bool forward) override;
    void resizeFocus(int by) override;
    std::optional<Commit> commitConverted() override;
    std::optional<Commit> commitRaw() override;
    void clear() override;
    void restore(std::string_view reading) override;
    void setLeftContext(std::string_view text) override { leftContext = std::string(text); }
    bool clearPending() override;
    std::optional<Commit> takeOverflow() override;
    bool insertLiteral(std::string_view text) override;

private:
    std::string reading() const;
    // Words for the keys not yet chosen: exact readings first, then longer ones.
    std::vector<Word> matches() const;

    std::string typed_;
    int caret_ = 0;
    bool converting_ = false;
    int highlighted_ = 0;
    // A partial choice: the chosen text and the keys it consumed.
    std::string chosenText_;
    std::string chosenKeys_;
};

}  // namespace ravo::testing
