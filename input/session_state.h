#pragma once
// What the session shows and is composing, as one value: the mode, the active
// engine, the candidate list and what the session lays over the engine's
// composition, and the display built from them.

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/composition_engine.h"
#include "core/key_input.h"
#include "input/candidate_list.h"
#include "input/session_display.h"
#include "platform/text.h"

namespace ravo {

struct SessionState {
    InputMode mode = InputMode::english;
    bool typesKatakana = false;
    // The mode English switches back to.
    InputMode lastCJKMode = InputMode::chinese;

    // The engine composing now; none when nothing is composed.
    std::shared_ptr<CompositionEngine> engine;
    CandidateList list;
    // The F6 to F10 form shown in place of the composition.
    std::optional<std::string> transformed;
    // The staged scheme shows candidates while converting only after the user asked for them.
    bool showsConversionWindow = false;
    // The typed text of the composition, kept for the commit that empties the engine first.
    std::string composedTyped;
    // The selection a reconversion took; Escape puts it back.
    std::optional<std::string> reconverted;
    // Candidates forgotten (Shift+Delete) while this composition lasts.
    std::unordered_set<std::string, platform::text::CanonicalHash, platform::text::CanonicalEqual> forgotten;

    SessionDisplay display;

    // What belongs to one composition ends with it; the list's page size stays.
    void endComposition() {
        forgotten.clear();
        composedTyped.clear();
        reconverted.reset();
        engine.reset();
    }
};

}  // namespace ravo
