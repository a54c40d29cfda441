#pragma once
// The calculator and number mode of Chinese input: after the prefix "v" the
// text is an arithmetic expression or a number, and its candidates are the
// computed ones.

#include <string>

#include "core/composition_engine.h"
#include "core/computed_candidates/computed_candidates.h"
#include "platform/clock.h"

namespace ravo {

class ExpressionEngine final : public CompositionEngine {
public:
    // The clock outlives the engine (the session's main loop owns it).
    ExpressionEngine(ComputedCandidates computed, const platform::Clock& clock);

    const std::string& text() const { return text_; }
    int caret() const { return caret_; }

    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view character) const override;
    void insert(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void moveCaret(CaretMotion motion) override;
    bool convert() override { return !text_.empty(); }
    void highlight(int index) override;
    SelectionResult select(int index) override;
    std::optional<Commit> commitConverted() override;
    std::optional<Commit> commitRaw() override;
    void clear() override;
    void restore(std::string_view reading) override;

private:
    void refresh();
    int count() const;

    const ComputedCandidates computed_;
    const platform::Clock& clock_;
    const EngineTraits traits_{EngineTraits::Composition::live, false, false, false};
    std::string text_;
    int caret_ = 0;
    CompositionState state_;
};

}  // namespace ravo
