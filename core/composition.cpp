/*
 * Implements equality, hashing and small queries for the values that engines pass to the session.
 * Text fields are compared through the canonical comparison in platform::text, while kinds, roles,
 * indices and flags are compared exactly. The two hash functors use the canonical hash for the
 * same text fields, so equality and hashing must change together or equal candidates could land in
 * different buckets.
 */
#include "core/composition.h"

#include <functional>

#include "platform/text.h"

namespace ravo {
namespace {
bool same(const std::string& a, const std::string& b) { return platform::text::canonicallyEqual(a, b); }
// Two absent values are equal, but an absent value differs from an empty string.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.has_value() == b.has_value() && (!a || same(*a, *b));
}
// The result depends on the order of the calls, so the hash functors must mix their fields in a
// fixed order.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
}  // namespace

bool Candidate::Source::ForeignWord::operator==(const ForeignWord& o) const { return same(spelling, o.spelling); }

// Source::engine(3) gives 3, while Source::learned() gives none.
std::optional<int> Candidate::Source::engineIndex() const {
    if (auto* e = std::get_if<Engine>(&value)) return e->index;
    return std::nullopt;
}

// The pointer leads into the variant and is valid only while this Source lives and keeps its
// value.
const std::string* Candidate::Source::foreignSpelling() const {
    if (auto* f = std::get_if<ForeignWord>(&value)) return &f->spelling;
    return nullptr;
}

std::optional<bool> Candidate::Source::modelLearns() const {
    if (auto* m = std::get_if<Model>(&value)) return m->learns;
    return std::nullopt;
}

bool Candidate::operator==(const Candidate& other) const {
    return source == other.source && name == other.name && same(text, other.text) &&
           same(annotation, other.annotation);
}

bool Commit::Clause::operator==(const Clause& other) const {
    return same(reading, other.reading) && same(text, other.text);
}

bool Commit::operator==(const Commit& other) const {
    return mayBeWord == other.mayBeWord && same(text, other.text) && same(reading, other.reading) &&
           clauses == other.clauses && same(context, other.context);
}

bool CompositionSegment::operator==(const CompositionSegment& other) const {
    return role == other.role && same(text, other.text);
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const CompositionState& CompositionState::empty() {
    static const CompositionState state;
    return state;
}

bool CompositionState::isEmpty() const {
    for (const auto& s : segments)
        if (!s.text.empty()) return false;
    return true;
}

std::string CompositionState::markedText() const {
    std::string out;
    for (const auto& s : segments) out += s.text;
    return out;
}

// The reading and the typed text are compared as stored, without the fallback of typedText().
bool CompositionState::operator==(const CompositionState& other) const {
    return caret == other.caret && highlightedIndex == other.highlightedIndex && phase == other.phase &&
           segments == other.segments && candidates == other.candidates && same(reading, other.reading) &&
           same(typed, other.typed);
}

}  // namespace ravo

std::size_t std::hash<ravo::Candidate::Source>::operator()(const ravo::Candidate::Source& s) const noexcept {
    std::size_t h = s.value.index();
    if (auto index = s.engineIndex()) h = ravo::combine(h, std::hash<int>{}(*index));
    if (auto* spelling = s.foreignSpelling()) h = ravo::combine(h, platform::text::canonicalHash(*spelling));
    if (auto learns = s.modelLearns()) h = ravo::combine(h, *learns ? 1 : 2);
    return h;
}

std::size_t std::hash<ravo::Candidate>::operator()(const ravo::Candidate& c) const noexcept {
    std::size_t h = platform::text::canonicalHash(c.text);
    // Adding 1 separates a present annotation whose hash is 0 from an absent one; the name below
    // follows the same scheme, where person becomes 1.
    h = ravo::combine(h, c.annotation ? platform::text::canonicalHash(*c.annotation) + 1 : 0);
    h = ravo::combine(h, std::hash<ravo::Candidate::Source>{}(c.source));
    h = ravo::combine(h, c.name ? static_cast<std::size_t>(*c.name) + 1 : 0);
    return h;
}
