#pragma once
// The lattice of one composition: word nodes by start position, counted in
// input elements or in characters of the convert target, with the positions a
// build visits and the whole-lattice operations of the builds and updates.

#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kanakanji/dictionary/lattice_node.h"

namespace kanakanji {

struct LatticeDualIndexMap {
    // One position as a build visits it.
    struct DualIndex {
        enum class Kind { inputIndex, surfaceIndex, bothIndex };
        Kind kind;
        int inputIndex = -1;    // inputIndex and bothIndex
        int surfaceIndex = -1;  // surfaceIndex and bothIndex

        static DualIndex input(int i) { return {Kind::inputIndex, i, -1}; }
        static DualIndex surface(int s) { return {Kind::surfaceIndex, -1, s}; }
        static DualIndex both(int i, int s) { return {Kind::bothIndex, i, s}; }
        bool hasInput() const { return kind != Kind::surfaceIndex; }
        bool hasSurface() const { return kind != Kind::inputIndex; }
        bool operator==(const DualIndex&) const = default;
    };

    // Input position → the surface position where the kana before it are settled.
    std::map<int, int> inputIndexToSurfaceIndexMap;

    LatticeDualIndexMap() = default;
    explicit LatticeDualIndexMap(std::map<int, int> map);

    std::vector<DualIndex> indices(int inputCount, int surfaceCount) const;
    std::optional<int> surfaceIndex(int inputIndex) const;
    // The first input position paired with a surface position.
    std::optional<int> inputIndex(int surfaceIndex) const;

private:
    // Surface position → its first input position, or −1; a build asks for every surface node.
    std::vector<int> firstInputIndex_;
};

// The nodes of one position: the input-indexed ones, then the surface-indexed ones.
class LatticeNodeArray {
public:
    using List = std::vector<LatticeNodeRef>;
    LatticeNodeArray(const List* inputIndexedNodes, const List* surfaceIndexedNodes)
        : input_(inputIndexedNodes), surface_(surfaceIndexedNodes) {}

    const List& inputIndexedNodes() const { return input_ ? *input_ : empty(); }
    const List& surfaceIndexedNodes() const { return surface_ ? *surface_ : empty(); }

    template <typename F>
    void forEach(F&& f) const {
        for (const auto& node : inputIndexedNodes()) f(node);
        for (const auto& node : surfaceIndexedNodes()) f(node);
    }
    std::size_t size() const { return inputIndexedNodes().size() + surfaceIndexedNodes().size(); }

private:
    static const List& empty() {
        static const List none;
        return none;
    }
    const List* input_;
    const List* surface_;
};

struct Lattice {
    std::vector<std::vector<LatticeNodeRef>> inputIndexedNodes;
    std::vector<std::vector<LatticeNodeRef>> surfaceIndexedNodes;

    Lattice() = default;
    Lattice(int inputCount, int surfaceCount)
        : inputIndexedNodes(static_cast<std::size_t>(inputCount)),
          surfaceIndexedNodes(static_cast<std::size_t>(surfaceCount)) {}

    bool isEmpty() const { return inputIndexedNodes.empty() && surfaceIndexedNodes.empty(); }

    struct Position {
        bool isHead;
        LatticeNodeArray nodes;
    };
    Position nodeArray(const LatticeDualIndexMap::DualIndex& index) const;

    // The lists of the first positions, keeping the nodes that end within them.
    Lattice prefix(int inputCount, int surfaceCount) const;
    // Appends the other lattice's nodes position by position; nodes are shared.
    void merge(const Lattice& other);
    // Drops every kept path; nodes that start at 0 get the beginning-of-sentence entry again.
    void resetPaths() const;
    // Appends a lookup result to the list of its first node's range and start.
    void file(std::vector<LatticeNodeRef> nodes);

    // Every surface position in order, then every input position.
    class Iterator {
    public:
        using value_type = LatticeNodeArray;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const Lattice* lattice, std::size_t position) : lattice_(lattice), position_(position) {}
        LatticeNodeArray operator*() const;
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        Iterator operator++(int) {
            auto copy = *this;
            ++position_;
            return copy;
        }
        bool operator==(const Iterator& o) const { return position_ == o.position_; }

    private:
        const Lattice* lattice_ = nullptr;
        std::size_t position_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, surfaceIndexedNodes.size() + inputIndexedNodes.size()); }
};

// The start entry of every path from the beginning of the sentence.
RegisteredNodeRef beginningOfSentenceEntry();

}  // namespace kanakanji
