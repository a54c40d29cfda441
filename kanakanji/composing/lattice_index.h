#pragma once
// A position in the conversion lattice: counted in convert-target characters
// (surface) or in input elements (input).

#include <cstddef>
#include <functional>

namespace kanakanji {

struct LatticeIndex {
    enum class Kind { surface, input };
    Kind kind;
    int index;

    static LatticeIndex surface(int index) { return {Kind::surface, index}; }
    static LatticeIndex input(int index) { return {Kind::input, index}; }
    friend bool operator==(const LatticeIndex&, const LatticeIndex&) = default;
};

}  // namespace kanakanji

template <>
struct std::hash<kanakanji::LatticeIndex> {
    std::size_t operator()(const kanakanji::LatticeIndex& i) const {
        return std::hash<int>{}(i.index) * 2 + (i.kind == kanakanji::LatticeIndex::Kind::input);
    }
};
