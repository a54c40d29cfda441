/*
 * Presents a fixed text and its alternatives through the composition engine interface. Typing,
 * deletion and caret calls do nothing, so the content changes only through setResults(), clear()
 * and a commit. A caller supplies the results, then either selects an index or commits, which
 * yields the original.
 */
#pragma once
// Shows the assistant's rewrites or translations of a selected text; choosing
// one commits it in place of the selection.

#include <string>
#include <vector>

#include "core/composition_engine.h"
#include "core/language_assistant.h"

namespace ravo {

class RevisionEngine final : public CompositionEngine {
public:
    RevisionEngine(std::string original, TextTask task);

    const std::string& original() const { return original_; }
    const TextTask& task() const { return task_; }
    const std::vector<std::string>& results() const { return results_; }

    // Keeps the answers that differ from the original, in order.
    void setResults(const std::vector<std::string>& results);
    // Call this to show the original alone before any results arrive.
    void rebuildState();

    const EngineTraits& traits() const override { return traits_; }
    CompositionState state() const override { return state_; }
    bool accepts(std::string_view) const override { return false; }
    void insert(std::string_view) override {}
    void deleteBackward() override {}
    void deleteForward() override {}
    void moveCaret(CaretMotion) override {}
    bool convert() override { return false; }
    void highlight(int) override {}
    SelectionResult select(int index) override;
    // Both commits ignore the results and return the original; taking a result requires select().
    std::optional<Commit> commitConverted() override { return commitOriginal(); }
    std::optional<Commit> commitRaw() override { return commitOriginal(); }
    void clear() override;
    void restore(std::string_view) override {}

private:
    // Gives nothing once the state is empty, so a second commit cannot repeat the text.
    std::optional<Commit> commitOriginal();
    std::vector<std::string> options() const;

    // Const, so one engine serves one selection; another text needs a new engine.
    const std::string original_;
    const TextTask task_;
    const EngineTraits traits_{EngineTraits::Composition::live, false, false, true};
    CompositionState state_;
    std::vector<std::string> results_;
};

}  // namespace ravo
