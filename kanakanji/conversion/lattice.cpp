/*
 * Keeps word nodes in two sets of lists, one counted in input elements and one in convert-target
 * characters, and gives the order for visiting both. LatticeDualIndexMap::indices interleaves the
 * two counts, and nodeArray turns each resulting index into the nodes listed there. Nodes enter
 * through file, while prefix and merge build or extend a lattice by copying node references, so
 * paths cleared by resetPaths are cleared for every lattice that shares those nodes.
 */
#include "kanakanji/conversion/lattice.h"

namespace kanakanji {

RegisteredNodeRef beginningOfSentenceEntry() { return RegisteredNode::beginningOfSentence(); }

// Walks the input positions and, before each mapped one, emits the surface positions not yet
// passed. With 3 inputs, 3 surfaces and the map {0:0, 2:2} the order is both(0,0), input(1),
// surface(1), both(2,2).
std::vector<LatticeDualIndexMap::DualIndex> LatticeDualIndexMap::indices(int inputCount, int surfaceCount) const {
    std::vector<DualIndex> result;
    int next = 0;
    for (int j = 0; j < inputCount; ++j) {
        const auto found = inputIndexToSurfaceIndexMap.find(j);
        if (found == inputIndexToSurfaceIndexMap.end()) {
            result.push_back(DualIndex::input(j));
            continue;
        }
        const int s = found->second;
        for (int k = next; k < s; ++k) result.push_back(DualIndex::surface(k));
        // A second input mapped to the same surface position, or one mapped to the end (s ==
        // surfaceCount), is emitted as input only, so the surface list is neither visited twice
        // nor read past its end.
        if (s < surfaceCount && next <= s) result.push_back(DualIndex::both(j, s));
        else result.push_back(DualIndex::input(j));
        next = s + 1;
    }
    for (int k = next; k < surfaceCount; ++k) result.push_back(DualIndex::surface(k));
    return result;
}

std::optional<int> LatticeDualIndexMap::surfaceIndex(int inputIndex) const {
    const auto found = inputIndexToSurfaceIndexMap.find(inputIndex);
    if (found == inputIndexToSurfaceIndexMap.end()) return std::nullopt;
    return found->second;
}

// The reverse table is filled only here, so later changes to the public map do not reach
// inputIndex.
LatticeDualIndexMap::LatticeDualIndexMap(std::map<int, int> map) : inputIndexToSurfaceIndexMap(std::move(map)) {
    for (const auto& [input, surface] : inputIndexToSurfaceIndexMap) {
        if (surface < 0) continue;
        const auto at = static_cast<std::size_t>(surface);
        if (at >= firstInputIndex_.size()) firstInputIndex_.resize(at + 1, -1);
        // The map iterates in ascending input order, so the first writer of a slot is the smallest
        // input position.
        if (firstInputIndex_[at] < 0) firstInputIndex_[at] = input;
    }
}

std::optional<int> LatticeDualIndexMap::inputIndex(int surfaceIndex) const {
    if (surfaceIndex < 0 || static_cast<std::size_t>(surfaceIndex) >= firstInputIndex_.size()) {
        // Negative surface positions are not indexed: look them up.
        if (surfaceIndex < 0)
            for (const auto& [input, surface] : inputIndexToSurfaceIndexMap)
                if (surface == surfaceIndex) return input;
        return std::nullopt;
    }
    const int input = firstInputIndex_[static_cast<std::size_t>(surfaceIndex)];
    // A gap in the table: no input position maps to this surface position.
    if (input < 0) return std::nullopt;
    return input;
}

// Indexes without a bounds check, so the index must come from counts no larger than this
// lattice's. The result points into the lattice's lists and must not outlive them.
Lattice::Position Lattice::nodeArray(const LatticeDualIndexMap::DualIndex& index) const {
    const auto* input = index.hasInput() ? &inputIndexedNodes[static_cast<std::size_t>(index.inputIndex)] : nullptr;
    const auto* surface =
        index.hasSurface() ? &surfaceIndexedNodes[static_cast<std::size_t>(index.surfaceIndex)] : nullptr;
    const bool isHead = index.kind == LatticeDualIndexMap::DualIndex::Kind::bothIndex && index.inputIndex == 0 &&
                        index.surfaceIndex == 0;
    return {isHead, LatticeNodeArray(input, surface)};
}

Lattice Lattice::prefix(int inputCount, int surfaceCount) const {
    Lattice result;
    auto keep = [](const std::vector<std::vector<LatticeNodeRef>>& lists, int count, int inputLimit,
                   int surfaceLimit) {
        std::vector<std::vector<LatticeNodeRef>> kept;
        const auto n = std::min(lists.size(), static_cast<std::size_t>(std::max(count, 0)));
        kept.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto& list = kept.emplace_back();
            for (const auto& node : lists[i]) {
                // Each node's end is compared in its own unit: with prefix(3, 2), an input node
                // ending at 3 stays and a surface node ending at 3 goes.
                const auto limit = node->range.isInput() ? inputLimit : surfaceLimit;
                if (node->range.to <= limit) list.push_back(node);
            }
        }
        return kept;
    };
    result.inputIndexedNodes = keep(inputIndexedNodes, inputCount, inputCount, surfaceCount);
    result.surfaceIndexedNodes =
        keep(surfaceIndexedNodes, surfaceCount, inputCount, surfaceCount);
    return result;
}

void Lattice::merge(const Lattice& other) {
    auto mergeLists = [](std::vector<std::vector<LatticeNodeRef>>& self,
                         const std::vector<std::vector<LatticeNodeRef>>& more) {
        // Taken before anything is appended, so positions that self lacked are copied whole
        // exactly once.
        const auto former = self.size();
        for (std::size_t i = 0; i < more.size() && i < former; ++i)
            self[i].insert(self[i].end(), more[i].begin(), more[i].end());
        for (std::size_t i = former; i < more.size(); ++i) self.push_back(more[i]);
    };
    mergeLists(inputIndexedNodes, other.inputIndexedNodes);
    mergeLists(surfaceIndexedNodes, other.surfaceIndexedNodes);
}

// Const only for the lists: the nodes themselves are changed.
void Lattice::resetPaths() const {
    auto reset = [](const std::vector<std::vector<LatticeNodeRef>>& lists) {
        for (const auto& list : lists)
            for (const auto& node : list) {
                node->prevs.clear();
                node->values.clear();
                if (node->range.from == 0) node->prevs.push_back(beginningOfSentenceEntry());
            }
    };
    reset(inputIndexedNodes);
    reset(surfaceIndexedNodes);
}

// The first node decides the list for the whole batch, so all nodes must share its unit and start.
// A start outside the lattice drops the batch silently.
void Lattice::file(std::vector<LatticeNodeRef> nodes) {
    if (nodes.empty()) return;
    const auto& first = nodes.front()->range;
    auto& lists = first.isInput() ? inputIndexedNodes : surfaceIndexedNodes;
    const auto at = static_cast<std::size_t>(first.from);
    if (at >= lists.size()) return;
    auto& list = lists[at];
    if (list.empty()) list = std::move(nodes);
    else list.insert(list.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
}

// Yields one unit at a time, unlike nodeArray: with 2 surface positions, position 2 is input
// position 0. The end position must not be dereferenced.
LatticeNodeArray Lattice::Iterator::operator*() const {
    const auto surfaceCount = lattice_->surfaceIndexedNodes.size();
    if (position_ < surfaceCount) return LatticeNodeArray(nullptr, &lattice_->surfaceIndexedNodes[position_]);
    return LatticeNodeArray(&lattice_->inputIndexedNodes[position_ - surfaceCount], nullptr);
}

}  // namespace kanakanji
