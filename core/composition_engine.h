#pragma once
// The one interface through which the session drives every composition.

#include <optional>
#include <string_view>

#include "core/composition.h"

namespace ravo {

class CompositionEngine {
public:
    virtual ~CompositionEngine() = default;

    // Constant for the engine's lifetime.
    virtual const EngineTraits& traits() const = 0;
    // The complete current state; CompositionState::empty() when nothing is composed.
    virtual CompositionState state() const = 0;
    // Whether this typed character is composition input now; changes nothing.
    virtual bool accepts(std::string_view character) const = 0;
    virtual void insert(std::string_view text) = 0;
    virtual void deleteBackward() = 0;
    virtual void deleteForward() = 0;
    virtual void moveCaret(CaretMotion motion) = 0;
    // Starts a conversion or moves to the next candidate; true when there was something to convert.
    virtual bool convert() = 0;
    // Leaves the converting phase; engines without a converting phase keep the default.
    virtual void cancelConversion() {}
    virtual void highlight(int index) = 0;
    virtual SelectionResult select(int index) = 0;
    // Clause focus while converting; only engines with clauses have one.
    virtual void moveFocus(bool /*forward*/) {}
    virtual void resizeFocus(int /*by*/) {}
    // What is shown, as a commit; none when there is nothing to commit.
    virtual std::optional<Commit> commitConverted() = 0;
    // The composition as typed; none when there is nothing.
    virtual std::optional<Commit> commitRaw() = 0;
    // Afterwards `state()` is CompositionState::empty().
    virtual void clear() = 0;
    virtual void restore(std::string_view reading) = 0;
    // The text before the caret, for engines that rank by it.
    virtual void setLeftContext(std::string_view /*text*/) {}
    // Drops a partly typed unit; true when something was dropped.
    virtual bool clearPending() { return false; }
    // A commit the engine produced by itself, handed over once.
    virtual std::optional<Commit> takeOverflow() { return std::nullopt; }
    // Offers a literal to the composition buffer; true when taken.
    virtual bool insertLiteral(std::string_view) { return false; }
};

}  // namespace ravo
