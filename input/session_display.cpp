/*
 * Finds the anchor by adding up the character counts of the segments before the first match.
 */
#include "input/session_display.h"

#include "platform/text.h"

namespace ravo {

int SessionDisplay::candidateAnchor() const {
    using Role = CompositionSegment::Role;
    auto anchorBefore = [&](auto matches) -> std::optional<int> {
        int offset = 0;
        for (const auto& s : segments) {
            if (matches(s.role)) return offset;
            offset += static_cast<int>(platform::text::characterCount(s.text));
        }
        return std::nullopt;
    };
    // A focused segment wins even when an unconverted one precedes it. Converted text of three
    // characters followed by a focused segment gives 3; all converted gives 0.
    if (auto at = anchorBefore([](Role r) { return r == Role::focused; })) return *at;
    if (auto at = anchorBefore([](Role r) { return r != Role::converted; })) return *at;
    return 0;
}

}  // namespace ravo
