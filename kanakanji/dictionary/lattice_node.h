#pragma once
// The pieces of the conversion lattice that the dictionary lookup makes: a word
// with its span, and the shared back-pointer chains of kept paths.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/dictionary/dicdata_element.h"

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

using SharedDicdataElement = std::shared_ptr<const DicdataElement>;

// One step of a kept path; never changed once made and shared by every path
// that contains it. The word is the lattice node's own, shared, not copied:
// a build makes path entries by the ten thousand.
struct RegisteredNode {
    SharedDicdataElement data;
    std::shared_ptr<const RegisteredNode> prev;
    float totalValue = 0;
    LatticeRange range;
    int rubyCount = -1;  // characters of the word's reading; -1: not counted

    // The start entry of every path from the beginning of the sentence.
    static std::shared_ptr<const RegisteredNode> beginningOfSentence() {
        // The element lives as long as the program: nothing owns it.
        static const SharedDicdataElement bos(std::shared_ptr<void>(), &DicdataElement::bosElement());
        return std::make_shared<const RegisteredNode>(RegisteredNode{bos, nullptr, 0, LatticeRange::input(0, 0)});
    }
};

using RegisteredNodeRef = std::shared_ptr<const RegisteredNode>;

// A word found at some place of the composition; shared by the lattice and its copies.
class LatticeNode {
public:
    LatticeNode(DicdataElement data, LatticeRange range)
        : sharedData(std::make_shared<const DicdataElement>(std::move(data))), values{this->data.value()}, range(range) {}
    LatticeNode(DicdataElement data, std::vector<RegisteredNodeRef> prevs, std::vector<float> values,
                LatticeRange range)
        : sharedData(std::make_shared<const DicdataElement>(std::move(data))),
          prevs(std::move(prevs)),
          values(std::move(values)),
          range(range) {}

    // The word, held for the path entries made from this node too.
    const SharedDicdataElement sharedData;
    const DicdataElement& data = *sharedData;
    std::vector<RegisteredNodeRef> prevs;
    std::vector<float> values;
    LatticeRange range;

    // Characters of the word's reading, counted once for all the paths through the node.
    int rubyCount() const {
        if (rubyCount_ < 0) rubyCount_ = static_cast<int>(characterCount(data.ruby));
        return rubyCount_;
    }

private:
    mutable int rubyCount_ = -1;
};

using LatticeNodeRef = std::shared_ptr<LatticeNode>;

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
