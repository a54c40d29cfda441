#pragma once
// Holds the keys typed in Chinese while the real engine gets ready, so that
// none are lost; the session moves them into the engine once it is.

#include <string>

#include "core/composition_engine.h"

namespace ravo {

class LoadingEngine final : public CompositionEngine {
public:
    // The held keys are zhuyin keys of the standard layout.
    bool holdsZhuyin = false;

    const std::string& text() const { return text_; }
    int caret() const { return caret_; }

    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view character) const override;
    void insert(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void moveCaret(CaretMotion motion) override;
    bool convert() override { return false; }
    void highlight(int) override {}
    SelectionResult select(int) override { return SelectionResult::continued(); }
    std::optional<Commit> commitConverted() override { return takeText(); }
    std::optional<Commit> commitRaw() override { return takeText(); }
    void clear() override;
    void restore(std::string_view reading) override;

private:
    void rebuildState();
    std::optional<Commit> takeText();

    const EngineTraits traits_{EngineTraits::Composition::live, false, false, false};
    std::string text_;
    int caret_ = 0;
    CompositionState state_;
};

}  // namespace ravo
