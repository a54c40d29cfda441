#pragma once
// Positions and spans in the lattice, counted in typed input elements or in
// characters of the convert target: what the dictionary lookup and the typo
// correction share.

#include <cstdint>
#include <functional>

namespace kanakanji {

// A position counted in input elements or in characters of the convert target.
struct LatticeIndex {
    enum class Kind { surface, input };
    Kind kind = Kind::surface;
    std::int64_t value = 0;

    static LatticeIndex surface(std::int64_t i) { return {Kind::surface, i}; }
    static LatticeIndex input(std::int64_t i) { return {Kind::input, i}; }
    bool isSurface() const { return kind == Kind::surface; }
    bool isInput() const { return kind == Kind::input; }
    bool operator==(const LatticeIndex&) const = default;
};

// The span of one word: positions from ..< to of one sequence.
struct LatticeRange {
    enum class Kind { surface, input };
    Kind kind = Kind::input;
    std::int64_t from = 0;
    std::int64_t to = 0;

    static LatticeRange surface(std::int64_t from, std::int64_t to) { return {Kind::surface, from, to}; }
    static LatticeRange input(std::int64_t from, std::int64_t to) { return {Kind::input, from, to}; }
    bool isSurface() const { return kind == Kind::surface; }
    bool isInput() const { return kind == Kind::input; }
    bool operator==(const LatticeRange&) const = default;
};

}  // namespace kanakanji

template <>
struct std::hash<kanakanji::LatticeIndex> {
    std::size_t operator()(const kanakanji::LatticeIndex& i) const noexcept {
        return std::hash<std::int64_t>{}(i.value * 2 + (i.isInput() ? 1 : 0));
    }
};

template <>
struct std::hash<kanakanji::LatticeRange> {
    std::size_t operator()(const kanakanji::LatticeRange& r) const noexcept {
        return std::hash<std::int64_t>{}((r.from * 1000003 + r.to) * 2 + (r.isInput() ? 1 : 0));
    }
};
