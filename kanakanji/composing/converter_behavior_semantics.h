/*
 * Carries a request as a plain value made of a kind and, for a replacement, its list of targets.
 * The two factories build it and the defaulted equality compares both fields.
 */
#pragma once
// The kind of behaviour a front end asks of the converter, and what a
// replacement candidate replaces.

#include <cstdint>
#include <vector>

#include "kanakanji/coding.h"

namespace kanakanji {

struct ConverterBehaviorSemantics {
    enum class ReplacementTarget : std::uint8_t { emoji = 0 };
    enum class Kind { replacement, conversion };

    Kind kind = Kind::conversion;
    // Stays empty for a conversion. Equality compares it as a sequence, so the order of targets
    // matters.
    std::vector<ReplacementTarget> targets;  // replacement

    static ConverterBehaviorSemantics replacement(std::vector<ReplacementTarget> targets) {
        return {Kind::replacement, std::move(targets)};
    }
    // The member initialisers already give the conversion kind with no targets.
    static ConverterBehaviorSemantics conversion() { return {}; }
    friend bool operator==(const ConverterBehaviorSemantics&, const ConverterBehaviorSemantics&) = default;
};

KANAKANJI_RAW_VALUES(ConverterBehaviorSemantics::ReplacementTarget, std::uint8_t,
                     {ConverterBehaviorSemantics::ReplacementTarget::emoji, 0});

}  // namespace kanakanji

template <>
struct std::hash<kanakanji::ConverterBehaviorSemantics::ReplacementTarget> {
    // Hashes by underlying value, so emoji gives 0.
    std::size_t operator()(kanakanji::ConverterBehaviorSemantics::ReplacementTarget t) const {
        return static_cast<std::size_t>(t);
    }
};
