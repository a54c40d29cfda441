// Best-path search over a filled lattice and the updates that need no lookup.
#include "kanakanji/conversion/kana2kanji.h"

#include "platform/text.h"

namespace kanakanji {

namespace {

constexpr float missingConnectionCost = -25.0f;

LatticeNodeRef makeEndOfSentenceNode() {
    return std::make_shared<LatticeNode>(DicdataElement::eosElement(), LatticeRange::input(0, 0));
}

int surfaceCountOf(const ComposingText& text) { return static_cast<int>(platform::text::characterCount(text.convertTarget)); }
int inputCountOf(const ComposingText& text) { return static_cast<int>(text.input.size()); }

void addEnds(const LatticeNode& node, LatticeNode& eos) {
    for (std::size_t i = 0; i < node.prevs.size() && i < node.values.size(); ++i)
        eos.prevs.push_back(std::make_shared<const RegisteredNode>(
            RegisteredNode{node.data, node.prevs[i], node.values[i], node.range}));
}

}  // namespace

void Kana2Kanji::extend(LatticeNode& node, bool isHead) const {
    const float own = node.data.value();
    node.values.resize(node.prevs.size());
    for (std::size_t i = 0; i < node.prevs.size(); ++i) {
        const auto& p = *node.prevs[i];
        node.values[i] = p.totalValue + own + (isHead ? dicdataStore->getCCValue(p.data.rcid, node.data.lcid) : 0.0f);
    }
}

void Kana2Kanji::connectNextNodes(const LatticeNode& node, const std::vector<LatticeNodeRef>& inputFollowers,
                                  const std::vector<LatticeNodeRef>& surfaceFollowers, int N_best) const {
    const std::vector<float>* row = dicdataStore->connectionCostRow(node.data.rcid);
    auto connect = [&](const LatticeNodeRef& next) {
        if (dicdataStore->shouldBeRemoved(next->data)) return;
        const float cost = row ? (*row)[static_cast<std::size_t>(next->data.lcid)] : missingConnectionCost;
        auto& prevs = next->prevs;
        for (std::size_t i = 0; i < node.values.size() && i < node.prevs.size(); ++i) {
            const float total = node.values[i] + cost;
            std::size_t k = prevs.size();
            while (k > 0 && prevs[k - 1]->totalValue < total) --k;
            if (k >= static_cast<std::size_t>(N_best)) continue;
            if (prevs.size() >= static_cast<std::size_t>(N_best)) prevs.pop_back();
            prevs.insert(prevs.begin() + static_cast<std::ptrdiff_t>(k),
                         std::make_shared<const RegisteredNode>(RegisteredNode{node.data, node.prevs[i], total, node.range}));
        }
    };
    for (const auto& next : inputFollowers) connect(next);
    for (const auto& next : surfaceFollowers) connect(next);
}

void Kana2Kanji::advance(const LatticeNode& node, const Lattice& lattice, const LatticeDualIndexMap& map,
                         int inputCount, int surfaceCount, int N_best, LatticeNode& eos) const {
    static const std::vector<LatticeNodeRef> none;
    const auto to = static_cast<int>(node.range.to);
    const std::vector<LatticeNodeRef>* inputFollowers = &none;
    const std::vector<LatticeNodeRef>* surfaceFollowers = &none;
    if (node.range.isInput()) {
        const auto surface = map.surfaceIndex(to);
        if (to == inputCount || (surface && *surface == surfaceCount)) {
            addEnds(node, eos);
            return;
        }
        if (to < static_cast<int>(lattice.inputIndexedNodes.size()))
            inputFollowers = &lattice.inputIndexedNodes[static_cast<std::size_t>(to)];
        if (surface && *surface < static_cast<int>(lattice.surfaceIndexedNodes.size()))
            surfaceFollowers = &lattice.surfaceIndexedNodes[static_cast<std::size_t>(*surface)];
    } else {
        const auto input = map.inputIndex(to);
        if (to == surfaceCount || (input && *input == inputCount)) {
            addEnds(node, eos);
            return;
        }
        if (to < static_cast<int>(lattice.surfaceIndexedNodes.size()))
            surfaceFollowers = &lattice.surfaceIndexedNodes[static_cast<std::size_t>(to)];
        if (input && *input < static_cast<int>(lattice.inputIndexedNodes.size()))
            inputFollowers = &lattice.inputIndexedNodes[static_cast<std::size_t>(*input)];
    }
    connectNextNodes(node, *inputFollowers, *surfaceFollowers, N_best);
}

LatticeNodeRef Kana2Kanji::forwardPass(const ComposingText& inputData, const Lattice& lattice, int N_best) const {
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};
    auto eos = makeEndOfSentenceNode();
    for (const auto& index : map.indices(inputCount, surfaceCount)) {
        const auto position = lattice.nodeArray(index);
        position.nodes.forEach([&](const LatticeNodeRef& node) {
            if (node->prevs.empty() || dicdataStore->shouldBeRemoved(node->data)) return;
            extend(*node, position.isHead);
            advance(*node, lattice, map, inputCount, surfaceCount, N_best, *eos);
        });
    }
    return eos;
}

Kana2Kanji::Result Kana2Kanji::reuseLatticeForSameInput(const ComposingText& previousInputData, Lattice lattice) const {
    const int inputCount = inputCountOf(previousInputData);
    const int surfaceCount = surfaceCountOf(previousInputData);
    auto eos = makeEndOfSentenceNode();
    for (const auto& nodes : lattice) {
        nodes.forEach([&](const LatticeNodeRef& node) {
            const bool isEnd = node->range.isInput() ? node->range.to == inputCount : node->range.to == surfaceCount;
            if (!isEnd || node->prevs.empty() || dicdataStore->shouldBeRemoved(node->data)) return;
            addEnds(*node, *eos);
        });
    }
    return {eos, std::move(lattice)};
}

Kana2Kanji::Result Kana2Kanji::updateLatticeAfterCommit(const ComposingText& inputData, const Candidate& completedData,
                                                        int N_best, const ComposingText& previousInputData,
                                                        Lattice lattice) const {
    const int inputCount = inputCountOf(inputData);
    const int surfaceCount = surfaceCountOf(inputData);
    const int droppedInput = inputCountOf(previousInputData) - inputCount;
    const int droppedSurface = surfaceCountOf(previousInputData) - surfaceCount;
    auto keepLast = [](std::vector<std::vector<LatticeNodeRef>>& lists, int count) {
        const auto drop = lists.size() > static_cast<std::size_t>(count) ? lists.size() - static_cast<std::size_t>(count) : 0;
        lists.erase(lists.begin(), lists.begin() + static_cast<std::ptrdiff_t>(drop));
    };
    keepLast(lattice.inputIndexedNodes, inputCount);
    keepLast(lattice.surfaceIndexedNodes, surfaceCount);

    const auto start = committedStartEntry(completedData);
    const LatticeDualIndexMap map{inputData.inputIndexToSurfaceIndexMap()};
    const auto indices = map.indices(inputCount, surfaceCount);
    for (const auto& index : indices) {
        const auto position = lattice.nodeArray(index);
        position.nodes.forEach([&](const LatticeNodeRef& node) {
            node->prevs.clear();
            if (position.isHead) node->prevs.push_back(start);
            const int shift = node->range.isInput() ? droppedInput : droppedSurface;
            node->range.from -= shift;
            node->range.to -= shift;
        });
    }
    return {forwardPass(inputData, lattice, N_best), std::move(lattice)};
}

}  // namespace kanakanji
