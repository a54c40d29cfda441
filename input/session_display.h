#pragma once
// Everything the session publishes to the front end after a change.

#include <optional>
#include <vector>

#include "core/composition.h"
#include "core/key_input.h"
#include "input/candidate_list.h"

namespace ravo {

struct SessionDisplay {
    InputMode mode = InputMode::english;
    std::vector<CompositionSegment> segments;
    int caret = 0;
    // None hides the candidate window.
    std::optional<CandidatePresentation> candidates;

    static SessionDisplay idle(InputMode mode) { return SessionDisplay{mode, {}, 0, std::nullopt}; }

    // Character offset where the candidate window attaches: before the focused
    // segment, else before the first one that is not converted.
    int candidateAnchor() const;

    bool operator==(const SessionDisplay&) const = default;
};

}  // namespace ravo
